// Runs the thirteen benchmarks and prints their comparisons; with --results
// FILE also writes them as markdown with the date, the machine, its load
// and the command. The file is written whole, but what it holds from a
// heading "## Build and test time" or "## Fuzzing" on (figures measured
// by other means) is kept as it was, at its end.
// Usage: kxbench [--results FILE] [--quick] [--only 1..13]
// kxbench --memory-probe chart|poll is the child process of benchmark 7.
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

// Path of the run's temporary folder, which workDir() hands to the benchmarks. main sets it before
// any benchmark or the memory probe starts; the map probe returns with it still empty. It is only
// the path: the QTemporaryDir in main owns the folder and removes it when main returns.
static QString g_workDir;

QString workDir()
{
    return g_workDir;
}

} // namespace bench

namespace {

// Drops debug, info and warning messages, so that stderr carries only critical and fatal ones. Qt
// still aborts after a fatal message once the handler returns.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// Takes the first "model name" line, since the file repeats it for each logical CPU. Without the
// file or such a line the result is "unknown".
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

// Asks the nproc command and falls back on Qt's own count when the command cannot start, takes
// over five seconds or exits with an error.
QString nproc()
{
    QProcess process;
    process.start(QStringLiteral("nproc"), QStringList());
    if (process.waitForFinished(5000) && process.exitCode() == 0)
        return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return QString::number(QThread::idealThreadCount());
}

// The load average of the last minute, five and fifteen minutes.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    // The file is one line such as "0.52 0.58 0.59 1/467 12345"; the first three words are the
    // averages. value() yields an empty string for a missing word, where at() would assert.
    const QList<QByteArray> words = file.readAll().split(' ');
    return QStringLiteral("%1 / %2 / %3").arg(QString::fromLatin1(words.value(0)), QString::fromLatin1(words.value(1)),
                                                QString::fromLatin1(words.value(2)));
}

// The part of an earlier results file that other runs wrote: from the
// first kept heading to the end; empty when there is none.
QString keptTail(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    const QString text = QString::fromUtf8(file.readAll());
    int from = -1;
    for (const char *heading : {"## Build and test time", "## Fuzzing"}) {
        const QString h = QLatin1String(heading);
        // A heading counts only at the start of a line. The search then finds the newline before
        // it, so the offset moves on by one: in "a\n## Fuzzing" the match is at 1 and the heading
        // at 2.
        int at = text.startsWith(h) ? 0 : text.indexOf(QLatin1Char('\n') + h);
        if (at > 0)
            ++at;
        // Keeps the smaller offset, so both sections survive in whichever order they stand: with
        // build times at 1400 and fuzzing at 900, the tail starts at 900.
        if (at >= 0 && (from < 0 || at < from))
            from = at;
    }
    return from < 0 ? QString() : text.mid(from);
}

void print(const QString &text)
{
    std::fputs(qPrintable(text + QLatin1Char('\n')), stdout);
    // Flushed at once, so that the progress lines appear as they happen even when stdout is a pipe
    // or a file.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    // Must come before QApplication is built, which picks its platform plugin then. Offscreen
    // needs no display; a platform already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kxInitResources();
    qInstallMessageHandler(quietMessages);

    // The probe modes are recognised only as the first argument and return before the ordinary
    // options are read.
    if (app.arguments().value(1) == QLatin1String("--memory-probe")) {
        // The probe gets a folder and settings of its own, apart from those of the process that
        // started it. The folder lives until memoryProbe has returned.
        QTemporaryDir work;
        if (!work.isValid())
            return 1;
        bench::g_workDir = work.path();
        QDir::setCurrent(work.path());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work.filePath(QStringLiteral("config")));
        return bench::memoryProbe(app.arguments().value(2));
    }
    if (app.arguments().value(1) == QLatin1String("--map-probe"))
        return bench::mapProbe(app.arguments().value(2), app.arguments().value(3));

    QString resultsPath;
    bool quick = false;
    int only = 0;   // 1..13 runs that benchmark alone (no results file)
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        // Made absolute here, while the caller's directory is still current. After setCurrent
        // below, a relative path would point into the temporary folder and vanish with it. An
        // option lacking its value is passed over.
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
    // Must run before the benchmarks create their QSettings, because setPath does not affect
    // objects that already exist.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work.filePath(QStringLiteral("config")));

    const QString date = QDateTime::currentDateTime().toString(Qt::ISODate);
    const QString machine = QStringLiteral("%1 cores (nproc), %2, %3")
                                .arg(nproc(), cpuModel(), QSysInfo::prettyProductName());
    const QString command = QStringLiteral("make bench, which runs ") + args.mid(0).join(QLatin1Char(' '));
    const QString loadBefore = loadAverage();
    print(QStringLiteral("KXConfig benchmarks, %1, %2, load %3").arg(date, machine, loadBefore));

    const int repeats = quick ? 1 : 3;
    QList<bench::Section> sections;
    // An absolute path, so it stays valid after the change of directory.
    const QString self = QCoreApplication::applicationFilePath();
    const int Count = 13;
    // The lambdas only defer the calls; nothing runs until the loop below. Their order is the
    // numbering of --only and must match names.
    const std::function<bench::Section()> runs[Count] = {
        [&] { return bench::busScan(repeats); },
        [&] { return bench::requestRoad(repeats); },
        [&] { return bench::startUp(quick ? 3 : 15); },
        [&] { return bench::files(quick ? 3 : 11); },
        [&] { return bench::panelWalk(repeats); },
        [&] { return bench::eventLoopStall(repeats); },
        [&] { return bench::memoryFlat(self); },
        [&] { return bench::rtuRoad(repeats); },
        [&] { return bench::mapEditor(self, repeats); },
        [&] { return bench::longLines(repeats); },
        [&] { return bench::lossyLine(repeats); },
        [&] { return bench::multiList(repeats); },
        [&] { return bench::waitingModule(repeats); },
    };
    const char *const names[Count] = {"bus scan", "request road", "start-up", "files", "register walk",
                                      "event-loop stall", "memory", "RTU road",
                                      "map editor", "long lines", "lossy serial line", "multimeter list",
                                      "waiting module"};
    for (int i = 0; i < Count; ++i) {
        // Zero runs everything. With --only 5 just index 4 passes, the register walk.
        if (only && only != i + 1)
            continue;
        print(QStringLiteral("running %1/%2: %3 ...").arg(i + 1).arg(Count).arg(QLatin1String(names[i])));
        sections << runs[i]();
    }
    const QString loadAfter = loadAverage();
    // A single benchmark must not replace a results file that holds the full set.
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
             << QStringLiteral("- Load average (1 / 5 / 15 min) at the start: %1; at the end: %2. The machine "
                               "is shared; each comparison is measured in turns, so both sides see the same load.")
                    .arg(loadBefore, loadAfter)
             << QStringLiteral("- Command: `%1`").arg(command)
             << QStringLiteral("- Peer: the module simulator kxsim on 127.0.0.1 (loopback only)");
    print(QString());
    print(QStringLiteral("== Comparisons"));
    // Summaries come first, together; the full tables follow in a second pass over the same
    // sections.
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
        // Read before the file is opened below, since Truncate empties it.
        const QString tail = keptTail(resultsPath);
        // Trimmed because the tail ends with the newline of the previous write; otherwise blank
        // lines would pile up from run to run.
        if (!tail.isEmpty())
            markdown << QString() << tail.trimmed();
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
