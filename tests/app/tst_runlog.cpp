#include <QtTest>

#include <QDir>
#include <QFile>
#include <QStatusBar>
#include <QTemporaryDir>

#include <memory>

#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "runlog.h"
#include "testfiles.h"

// The run log's file in a folder of the test's own: started afresh at
// each start, with the log of the run before kept beside it; copies of
// the program in one folder, and a folder that cannot be written.
class tst_runlog : public QObject
{
    Q_OBJECT

private slots:
    void oldFileName_data();
    void oldFileName();
    void runBeforeIsKept_data();
    void runBeforeIsKept();
    void logThatCannotGoAsideIsContinued();
    void copiesInOneFolder();
    void unwritableFolder_data();
    void unwritableFolder();
    void windowSaysWhereItsLogWent();
};

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

void tst_runlog::oldFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("old");
    QTest::newRow("the program's log") << "logfile.txt" << "logfile.old.txt";
    QTest::newRow("in a folder") << "/a.b/run.log" << "/a.b/run.old.log";
    QTest::newRow("no suffix") << "/a.b/runlog" << "/a.b/runlog.old";
    QTest::newRow("two dots") << "run.2.txt" << "run.2.old.txt";
}

void tst_runlog::oldFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, old);
    QCOMPARE(RunLog::oldFileName(name), old);
}

// The log a crashed run left is kept as logfile.old.txt, replacing an
// older one; the new log starts empty. Without a log before, nothing is
// kept (and an older .old stays).
void tst_runlog::runBeforeIsKept_data()
{
    QTest::addColumn<bool>("before");
    QTest::newRow("a run before") << true;
    QTest::newRow("the first run") << false;
}

void tst_runlog::runBeforeIsKept()
{
    QFETCH(bool, before);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("logfile.txt");
    const QString old = dir.filePath("logfile.old.txt");
    const QByteArray crashed = "Modbus-Ошибка соединения\nчтение: модуль 3\n";
    writeTestFile(dir, "logfile.old.txt", "older run\n");
    if (before)
        writeTestFile(dir, "logfile.txt", crashed);
    {
        RunLog log(path);
        QCOMPARE(readAll(path), QByteArray());
        QCOMPARE(readAll(old), before ? crashed : QByteArray("older run\n"));
        log.append(QStringLiteral("новый"));
        QTRY_COMPARE(readAll(path), QByteArray("новый\n"));
    }
    // The next start keeps this run's log in its turn.
    RunLog next(path);
    QCOMPARE(readAll(old), QByteArray("новый\n"));
    QCOMPARE(readAll(path), QByteArray());
}

// Where the log before cannot be put aside (a folder that is not empty
// holds the old name), the new entries follow it instead of wiping it out.
void tst_runlog::logThatCannotGoAsideIsContinued()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = writeTestFile(dir, "logfile.txt", "crashed run\n");
    QVERIFY(QDir().mkpath(dir.filePath("logfile.old.txt/inside")));
    {
        RunLog log(path);
        log.append(QStringLiteral("new run"));
    }
    QCOMPARE(readAll(path), QByteArray("crashed run\nnew run\n"));
}

// A second and a third copy started while the first runs never move,
// replace or delete the first's log: each writes a file of its own and
// says where. Once the first has ended, the next start takes the log and
// keeps the first's as the run before.
void tst_runlog::copiesInOneFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("logfile.txt");
    const QString own = RunLog::copyFileName(path, QCoreApplication::applicationPid());
    writeTestFile(dir, "logfile.old.txt", "older run\n");
    auto first = std::make_unique<RunLog>(path);
    QCOMPARE(first->notice(), QString());
    QCOMPARE(first->filePath(), path);
    first->append(QStringLiteral("первая"));
    {
        RunLog second(path);
        QCOMPARE(second.filePath(), own);
        QVERIFY2(second.notice().contains(own), qPrintable(second.notice()));
        second.append(QStringLiteral("вторая"));
        second.clear();
        second.append(QStringLiteral("вторая снова"));
        QTRY_COMPARE(readAll(own), QByteArray("вторая снова\n"));
    }
    RunLog third(path);
    QCOMPARE(third.filePath(), own);
    first->append(QStringLiteral("после третьей"));
    QTRY_COMPARE(readAll(path), QByteArray("первая\nпосле третьей\n"));
    QCOMPARE(readAll(RunLog::oldFileName(path)), QByteArray("older run\n"));

    first.reset();
    RunLog next(path);
    QCOMPARE(next.filePath(), path);
    QCOMPARE(next.notice(), QString());
    QCOMPARE(readAll(RunLog::oldFileName(path)), QByteArray("первая\nпосле третьей\n"));
}

// A working folder that cannot be written (here: a path below a plain
// file, which no one can write, root included) sends the log to the
// user's data folder, or nowhere; either way it is said once, and the
// entries are kept for the viewer.
void tst_runlog::unwritableFolder_data()
{
    QTest::addColumn<bool>("dataFolderWritable");
    QTest::newRow("log in the data folder") << true;
    QTest::newRow("no folder to write") << false;
}

void tst_runlog::unwritableFolder()
{
    QFETCH(bool, dataFolderWritable);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString blocker = writeTestFile(dir, "plain", "x");
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataFolderWritable ? dir.filePath("data") : blocker + "/data"));
    const QString path = blocker + QStringLiteral("/logfile.txt");
    {
        RunLog log(path);
        const QString notice = log.notice();
        QVERIFY2(notice.contains(QDir::toNativeSeparators(blocker)), qPrintable(notice));
        log.append(QStringLiteral("запись"));
        QCOMPARE(log.entries(), QStringList{"запись"});
        if (dataFolderWritable) {
            const QString kept = dir.filePath("data/Corvane/logfile.txt");
            QCOMPARE(log.filePath(), kept);
            QVERIFY2(notice.contains(kept), qPrintable(notice));
            QTRY_COMPARE(readAll(kept), QByteArray("запись\n"));
        } else {
            QCOMPARE(log.filePath(), QString());
            QVERIFY2(notice.startsWith(QStringLiteral("Файл логирования не записывается")), qPrintable(notice));
        }
    }
    if (dataHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", dataHome);
}

// The main window says where its log went on the status bar, as the first
// line of its log and in the log viewer's title: here a second window in
// the test's folder, as a second copy of the program would be.
void tst_runlog::windowSaysWhereItsLogWent()
{
    MainWindow first;
    QVERIFY(first.runLog().isEmpty());
    MainWindow second;
    const QString own = QDir::toNativeSeparators(
            RunLog::copyFileName(QDir::current().absoluteFilePath("logfile.txt"), QCoreApplication::applicationPid()));
    QVERIFY2(second.statusBar()->currentMessage().contains(own), qPrintable(second.statusBar()->currentMessage()));
    QCOMPARE(second.runLog().value(0), second.statusBar()->currentMessage());

    ModalDialogHelper dialogs;
    dialogs.cancel();
    QVERIFY(QMetaObject::invokeMethod(&second, "onShowLoger"));
    QVERIFY(dialogs.waitAnswered());
    QVERIFY2(dialogs.titles().value(0).contains(own), qPrintable(dialogs.titles().value(0)));
}

QTEST_MAIN(tst_runlog)
#include "tst_runlog.moc"
