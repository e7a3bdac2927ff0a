#include <QtTest>

#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "mainwindow.h"

// A file-size limit (`ulimit -f`) in a process whose SIGXFSZ is at its
// default, as a program started from a shell has it: once the main window
// is up, a write past the limit fails and is reported like a full disk
// (the file is kept whole, the reason given) instead of ending the
// program.
class tst_filesizelimit : public QObject
{
    Q_OBJECT

private slots:
    void writePastTheLimit_data();
    void writePastTheLimit();
};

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

    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // The child: the signal at its default, a limit of 4 KB, a plain
        // write of 4.2 KB (as the run log writes; the whole-file write holds
        // the signal back by itself). Exit 0: the write failed with a
        // reason; 1: anything else.
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &limit);
        if (started)
            MainWindow window;
        QFile file(path);
        const bool written = file.open(QIODevice::WriteOnly) && file.write(QByteArray(4300, 'x')) == 4300
                             && file.flush();
        _exit(!written && !file.errorString().isEmpty() ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    if (started) {
        QVERIFY2(WIFEXITED(status), qPrintable(QStringLiteral("ended by signal %1").arg(WTERMSIG(status))));
        QCOMPARE(WEXITSTATUS(status), 0);
    } else {
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), SIGXFSZ);
    }
}

QTEST_MAIN(tst_filesizelimit)
#include "tst_filesizelimit.moc"
