// Runs the five benchmarks and prints their comparisons; with --results
// FILE also writes them as markdown with the date, the machine and the
// command. Usage: kxbench [--results FILE] [--quick] [--only 1..5]
#include "benchutil.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <cstdio>
#include <functional>

#include "kxresources.h"

namespace bench {

static QString g_workDir;

QString workDir()
{
    return g_workDir;
}

} // namespace bench

namespace {

void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

QString cpuModel()
{
    QFile file(QStringLiteral("/proc/cpuinfo"));
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith("model name"))
                return QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
        }
    }
    return QStringLiteral("unknown");
}

QString nproc()
{
    QProcess process;
    process.start(QStringLiteral("nproc"), QStringList());
    if (process.waitForFinished(5000) && process.exitCode() == 0)
        return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return QString::number(QThread::idealThreadCount());
}

void print(const QString &text)
{
    std::fputs(qPrintable(text + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kxInitResources();
    qInstallMessageHandler(quietMessages);

    QString resultsPath;
    bool quick = false;
    int only = 0;   // 1..5 runs that benchmark alone (no results file)
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--results") && i + 1 < args.size())
            resultsPath = QFileInfo(args.at(++i)).absoluteFilePath();
        else if (args.at(i) == QLatin1String("--quick"))
            quick = true;
        else if (args.at(i) == QLatin1String("--only") && i + 1 < args.size())
            only = args.at(++i).toInt();
    }

    // Settings, run log and generated files of this run stay in a
    // temporary folder.
    QTemporaryDir work;
    if (!work.isValid())
        return 1;
    bench::g_workDir = work.path();
    QDir::setCurrent(work.path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work.filePath(QStringLiteral("config")));

    const QString date = QDateTime::currentDateTime().toString(Qt::ISODate);
    const QString machine = QStringLiteral("%1 cores (nproc), %2, %3")
                                .arg(nproc(), cpuModel(), QSysInfo::prettyProductName());
    const QString command = QStringLiteral("make bench, which runs ") + args.mid(0).join(QLatin1Char(' '));
    print(QStringLiteral("KXConfig benchmarks, %1, %2").arg(date, machine));

    const int repeats = quick ? 1 : 3;
    QList<bench::Section> sections;
    const std::function<bench::Section()> runs[5] = {
        [&] { return bench::busScan(repeats); },
        [&] { return bench::requestRoad(repeats); },
        [&] { return bench::startUp(quick ? 3 : 15); },
        [&] { return bench::files(quick ? 3 : 11); },
        [&] { return bench::panelWalk(repeats); },
    };
    const char *const names[5] = {"bus scan", "request road", "start-up", "files", "register walk"};
    for (int i = 0; i < 5; ++i) {
        if (only && only != i + 1)
            continue;
        print(QStringLiteral("running %1/5: %2 ...").arg(i + 1).arg(QLatin1String(names[i])));
        sections << runs[i]();
    }
    if (only)
        resultsPath.clear();

    QStringList markdown;
    markdown << QStringLiteral("# Benchmark results") << QString()
             << QStringLiteral("Written by `make bench`; every figure below comes from this one run. "
                               "Each comparison is measured side by side, in turns, and given as a ratio, "
                               "because absolute times on shared machines drift.")
             << QString()
             << QStringLiteral("- Date: %1").arg(date)
             << QStringLiteral("- Machine: %1").arg(machine)
             << QStringLiteral("- Build: Release, Qt %1, %2").arg(QLatin1String(qVersion()), QStringLiteral(
#if defined(__clang__)
                    "clang " __clang_version__
#elif defined(__GNUC__)
                    "gcc " __VERSION__
#else
                    "unknown compiler"
#endif
                    ))
             << QStringLiteral("- Command: `%1`").arg(command)
             << QStringLiteral("- Peer: the module simulator kxsim on 127.0.0.1 (loopback only)");
    print(QString());
    print(QStringLiteral("== Comparisons"));
    for (const bench::Section &s : sections) {
        markdown << QString() << QStringLiteral("## ") + s.title << QString() << s.lines;
        print(s.title + QStringLiteral(": ") + s.summary);
    }
    print(QString());
    for (const bench::Section &s : sections) {
        print(QStringLiteral("## ") + s.title);
        print(s.lines.join(QLatin1Char('\n')));
        print(QString());
    }

    if (!resultsPath.isEmpty()) {
        QFile file(resultsPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            print(QStringLiteral("cannot write ") + resultsPath);
            return 1;
        }
        file.write(markdown.join(QLatin1Char('\n')).toUtf8() + '\n');
        print(QStringLiteral("written to ") + resultsPath);
    }
    return 0;
}
