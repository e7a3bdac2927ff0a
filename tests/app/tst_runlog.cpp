#include <QtTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "runlog.h"
#include "testfiles.h"

// The run log's file in a folder of the test's own: started afresh at
// each start, with the log of the run before kept beside it.
class tst_runlog : public QObject
{
    Q_OBJECT

private slots:
    void oldFileName_data();
    void oldFileName();
    void runBeforeIsKept_data();
    void runBeforeIsKept();
    void logThatCannotGoAsideIsContinued();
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

QTEST_GUILESS_MAIN(tst_runlog)
#include "tst_runlog.moc"
