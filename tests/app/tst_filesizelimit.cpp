#include <QtTest>

#include <QMessageBox>
#include <QStatusBar>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "rtuxml.h"
#include "wholefile.h"

// A file-size limit (`ulimit -f`) in a process whose SIGXFSZ is at its
// default, as a program started from a shell has it: once the main window
// is up, a write past the limit fails and is reported like a full disk
// (the file is kept whole, the system's reason given) instead of ending
// the program. The run log that meets the limit ends on a whole line and
// says so once.
class tst_filesizelimit : public QObject
{
    Q_OBJECT

private slots:
    void writePastTheLimit_data();
    void writePastTheLimit();
    void reasonGiven_data();
    void reasonGiven();
    void runLogEndsOnAWholeLine();
};

namespace {

const qint64 Limit = 4096;

// Runs `body` in a child process with the signal at its default and a
// file-size limit of 4 KB, in `folder`; what it returns (empty: all
// well) comes back through a pipe. A child that dies says by what.
QString limitedChild(const QString &folder, const std::function<QString()> &body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return QStringLiteral("no pipe");
    const pid_t child = fork();
    if (child < 0)
        return QStringLiteral("no child");
    if (child == 0) {
        close(fds[0]);
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = rlim_t(Limit);
        setrlimit(RLIMIT_FSIZE, &limit);
        QDir::setCurrent(folder);
        const QByteArray said = body().toUtf8();
        qint64 done = 0;
        while (done < said.size()) {
            const ssize_t n = write(fds[1], said.constData() + done, size_t(said.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        _exit(0);
    }
    close(fds[1]);
    QByteArray said;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        said.append(buffer, int(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status))
        return QStringLiteral("ended by signal %1").arg(WTERMSIG(status));
    return QString::fromUtf8(said);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QString writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? path : QString();
}

// What the system says of a write past the limit.
QString tooLarge()
{
    return QString::fromLocal8Bit(std::strerror(EFBIG));
}

} // namespace

void tst_filesizelimit::writePastTheLimit_data()
{
    QTest::addColumn<bool>("started");   // a main window made before the write
    QTest::newRow("the program") << true;
    // Without it the signal ends the process: the case the program mends.
    QTest::newRow("signal at its default") << false;
}

void tst_filesizelimit::writePastTheLimit()
{
    QFETCH(bool, started);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    // A plain write of 4.2 KB (as the run log writes; the whole-file
    // write holds the signal back by itself).
    const QString said = limitedChild(dir.path(), [&] {
        if (started)
            MainWindow window;
        QFile file(path);
        const bool written = file.open(QIODevice::WriteOnly) && file.write(QByteArray(4300, 'x')) == 4300
                             && file.flush();
        return !written && !file.errorString().isEmpty() ? QString() : QStringLiteral("written");
    });
    if (started)
        QVERIFY2(said.isEmpty(), qPrintable(said));
    else
        QCOMPARE(said, QStringLiteral("ended by signal %1").arg(SIGXFSZ));
}

// Past the limit a save fails with the system's reason, whether the bytes
// cross it in one write of the system or in the file's buffer, and the old
// file keeps what it held: the whole-file write, the scan list's
// "Сохранить" and the register map's save.
void tst_filesizelimit::reasonGiven_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("bytes");
    QTest::newRow("whole file, one write past the limit") << "whole" << 10000;
    QTest::newRow("whole file, past the limit in the buffer") << "whole" << 5000;
    QTest::newRow("scan list") << "list" << 400;
    QTest::newRow("register map") << "map" << 60;
}

void tst_filesizelimit::reasonGiven()
{
    QFETCH(QString, what);
    QFETCH(int, bytes);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray old = "old content\n";
    const QString target = writeAll(dir.filePath(QStringLiteral("target")), old);
    QVERIFY(!target.isEmpty());
    // What the child reads is written before the limit.
    QString source;
    if (what == QLatin1String("list")) {
        QByteArray list;
        for (int i = 0; i < bytes; ++i)
            list += "KX-8AI ID:" + QByteArray::number(1 + i % 247) + '\n';
        source = writeAll(dir.filePath(QStringLiteral("list.txt")), list);
    } else if (what == QLatin1String("map")) {
        QByteArray map = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MODULS>\n <Modul Name=\"KX-8AI\">\n";
        for (int i = 0; i < bytes; ++i)
            map += "  <RTU Name=\"Канал " + QByteArray::number(i) + "\" Addr=\"0x" + QByteArray::number(0x100 + i, 16)
                   + "\" Len=\"1\" Reg=\"4\" RW=\"0\" DataT=\"uint16\"/>\n";
        map += " </Modul>\n</MODULS>\n";
        source = writeAll(dir.filePath(QStringLiteral("map.xml")), map);
    }
    QVERIFY(what == QLatin1String("whole") || !source.isEmpty());

    const QString said = limitedChild(dir.path(), [&]() -> QString {
        QString reason;
        if (what == QLatin1String("whole")) {
            if (writeWholeFile(target, QByteArray(bytes, 'x'), &reason))
                return QStringLiteral("written");
            return reason == tooLarge() ? QString() : QStringLiteral("reason: ") + reason;
        }
        if (what == QLatin1String("map")) {
            RTUXML map;
            if (!map.openXmlFile(source))
                return QStringLiteral("map not read");
            if (map.saveToFile(target, map.getMap(), {}, &reason))
                return QStringLiteral("written");
            return reason == tooLarge() ? QString() : QStringLiteral("reason: ") + reason;
        }
        MainWindow window;
        if (!window.onLoadFileList(source))
            return QStringLiteral("list not read");
        ModalDialogHelper dialogs;
        dialogs.answerMessageBox(QMessageBox::Ok);
        if (window.saveListTo(target))
            return QStringLiteral("written");
        const QString expected = QStringLiteral("Ошибка записи файла ") + target + QStringLiteral(": ") + tooLarge();
        if (!dialogs.waitAnswered() || dialogs.texts().value(0) != expected)
            return QStringLiteral("box: ") + dialogs.texts().value(0);
        if (window.statusBar()->currentMessage() != expected)
            return QStringLiteral("status bar: ") + window.statusBar()->currentMessage();
        return QString();
    });
    QVERIFY2(said.isEmpty(), qPrintable(said));
    QCOMPARE(readAll(target), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).filter(QStringLiteral("target")), QStringList{"target"});
}

// Messages of two-byte letters past the limit: the file ends on the last
// whole line that went out (never inside a letter), the status bar says
// once that the log is no longer written and why, and the messages after
// are still kept for the viewer.
void tst_filesizelimit::runLogEndsOnAWholeLine()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString said = limitedChild(dir.path(), []() -> QString {
        MainWindow window;
        const auto message = [](int i) { return QStringLiteral("Сообщение %1: чтение регистра").arg(i); };
        for (int i = 0; i < 200; ++i)
            window.onStatusShow(message(i));
        const QString stopped = QStringLiteral("Файл логирования %1 больше не записывается: %2")
                                        .arg(QDir::toNativeSeparators(QDir::current().absoluteFilePath("logfile.txt")),
                                             tooLarge());
        if (!QTest::qWaitFor([&] { return window.statusBar()->currentMessage() == stopped; }, 10000))
            return QStringLiteral("status bar: ") + window.statusBar()->currentMessage();
        for (int i = 200; i < 210; ++i)
            window.onStatusShow(message(i));
        QTest::qWait(1500);   // a second flush, which must say nothing more
        const QStringList log = window.runLog();
        if (log.count(stopped) != 1)
            return QStringLiteral("told %1 times").arg(log.count(stopped));
        if (log.last() != message(209))
            return QStringLiteral("last kept: ") + log.last();
        return QString();
    });
    QVERIFY2(said.isEmpty(), qPrintable(said));
    const QByteArray file = readAll(dir.filePath(QStringLiteral("logfile.txt")));
    QVERIFY2(file.size() > Limit / 2 && file.size() <= Limit, qPrintable(QString::number(file.size())));
    QVERIFY(file.endsWith('\n'));
    QCOMPARE(QString::fromUtf8(file).toUtf8(), file);   // no letter cut
    const QStringList lines = QString::fromUtf8(file).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(lines.at(i), QStringLiteral("Сообщение %1: чтение регистра").arg(i));
}

QTEST_MAIN(tst_filesizelimit)
#include "tst_filesizelimit.moc"
