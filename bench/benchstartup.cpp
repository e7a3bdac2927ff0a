// Start-up: time from process start to the main window shown, and peak
// resident memory, against a minimal Qt Widgets program with one empty
// QMainWindow built with the same flags. Both run on the offscreen
// platform, in turns.
#include "benchutil.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

namespace bench {

namespace {

// The negative values mark a failed run: they stay in place unless the program has printed a
// proper answer line.
struct Probe
{
    double ms = -1.0;
    double peakMb = -1.0;
};

// Starts the program and times it up to its first full line of output, which has to be "SHOWN" and
// a number. The time is taken out here, so it also covers the loading of the program before its
// own code runs.
Probe runProbe(const QString &program)
{
    const QString home = workDir() + QStringLiteral("/startup-home");
    QDir().mkpath(home);
    // Starts from the present environment, so that library paths and the like still hold, and
    // changes only the three entries below.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Home and configuration directory both point into the work directory, so a program that finds
    // its files through them does not touch those of the user who runs the benchmark.
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(home);
    // Keeps warnings on the error channel out of the output, where they could come first and be
    // taken for the answer line.
    process.setProcessChannelMode(QProcess::SeparateChannels);

    Probe probe;
    QElapsedTimer timer;
    // Started before the process, so that creating it is part of the figure.
    timer.start();
    process.start(program, QStringList(), QIODevice::ReadOnly);
    // Data may arrive in pieces, so the loop goes on until a whole line is there. If the program
    // ends or stays silent for 30 s first, the wait fails and the probe goes back with its -1
    // values.
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(30000))
            return probe;
    }
    // Taken before the line is parsed and before the wait for the program's end, neither of which
    // belongs to the start.
    const double shown = msSince(timer);
    const QList<QByteArray> words = process.readLine().trimmed().split(' ');
    // Lets the program quit by itself before the next one starts, so that the two do not compete
    // for the processor.
    process.waitForFinished(30000);
    // Any other first line, an error text for instance, leaves the probe marked as failed.
    if (words.size() == 2 && words.at(0) == "SHOWN") {
        probe.ms = shown;
        // The number comes in kilobytes: "SHOWN 25088" gives 25088 / 1024 = 24.5 MB.
        probe.peakMb = words.at(1).toDouble() / 1024.0;
    }
    return probe;
}

} // namespace

// Runs both programs in pairs and reports the medians with the ratio of the first to the second.
// The figures are kept only when both runs of a pair have worked, so the four lists stay equally
// long.
Section startUp(int repeats)
{
    Section section;
    section.title = QStringLiteral("3. Start-up to the main window shown, and peak resident memory");

    QVector<double> kxMs, kxMb, minMs, minMb;
    for (int r = 0; r < repeats; ++r) {
        // The build has to define both paths as string literals, since QStringLiteral does not
        // take a variable.
        const Probe kx = runProbe(QStringLiteral(STARTUP_KX_PATH));
        const Probe min = runProbe(QStringLiteral(STARTUP_MIN_PATH));
        // One failed run gives up the whole section, and the pairs measured until then are not
        // reported.
        if (kx.ms < 0 || min.ms < 0) {
            section.summary = QStringLiteral("a start-up probe failed");
            return section;
        }
        kxMs << kx.ms;
        kxMb << kx.peakMb;
        minMs << min.ms;
        minMb << min.peakMb;
    }
    // One decimal, as in 24.53 to "24.5 MB"; used for the table and the summary alike.
    const auto mb = [](double v) { return QString::number(v, 'f', 1) + QStringLiteral(" MB"); };
    section.lines << QStringLiteral("Each probe is started as a process and timed until it prints that its "
                                    "window has been exposed and painted; it then reports its peak resident set "
                                    "(VmHWM) and quits. The KXConfig probe starts as app/main.cpp does "
                                    "(QApplication, resources, MainWindow, show, showMaximized); the other shows "
                                    "an empty QMainWindow. Same build flags, offscreen platform, fresh settings. "
                                    "%1 starts of each, in turns; medians.").arg(repeats)
                  << QString()
                  << QStringLiteral("| program | start to window shown | peak resident memory |")
                  << QStringLiteral("|---|---|---|")
                  << QStringLiteral("| KXConfig main window | %1 | %2 |").arg(ms(median(kxMs), 1), mb(median(kxMb)))
                  << QStringLiteral("| empty QMainWindow | %1 | %2 |").arg(ms(median(minMs), 1), mb(median(minMb)))
                  << QStringLiteral("| ratio | %1 | %2 |").arg(ratio(median(kxMs) / median(minMs)),
                                                            ratio(median(kxMb) / median(minMb)));
    // The figures in this part are fixed text. They do not follow the medians above, so after a
    // change to the program's start they have to be measured again by hand and written in here.
    section.lines << QString()
                  << QStringLiteral("Of the 54 action icons only the nine of the visible tool bars are read before "
                                    "the first paint; the menus' and the hidden tool bar's icons are read when a menu "
                                    "opens, and the dark style sheet only when it is chosen. What the first paint "
                                    "still does is what it shows: the tool bars' icons, the logo page, the module "
                                    "list and the parameter table. The 1.5× aimed at for the start is not reached, "
                                    "and what stands between is not work the first paint could skip (measured by "
                                    "hand on 2026-12-14, Release build):")
                  << QString()
                  << QStringLiteral("- The program links six Qt libraries that an empty window does not (Charts, "
                                    "PrintSupport, Network, SerialBus, SerialPort, Xml). An empty QMainWindow linked "
                                    "with the same libraries, loaded and relocated at start, peaks at 24.5 MB instead "
                                    "of 21.9 MB (same probe, 7 starts each in turns, two rounds) and starts 2% and "
                                    "21% later in the two rounds.")
                  << QStringLiteral("- A profile of the program's start (perf, 1,300 samples) is three quarters "
                                    "library loading, relocation and page faults (`_dl_relocate_object`, "
                                    "`exc_page_fault`); the program's own code (the actions, menus, the module "
                                    "list, the parameter table, the logo page) stays under 2% of it. The heap peaks "
                                    "at 4.7 MB (valgrind massif), most of it fontconfig's.")
                  << QStringLiteral("- The rest of the memory is the program itself (1.5 MB of code and resources) "
                                    "and the font files its texts need (the parameter table's Arial, Cyrillic "
                                    "glyphs).")
                  << QString()
                  << QStringLiteral("Getting to 1.5× would mean loading the libraries of the tools (charts, "
                                    "printing, the XML map) only when a tool is first opened, which the build does "
                                    "not do today.");
    // The bracketed ratios are the main window's figure over the empty one's, so 1.5 would mean
    // half as much again in time or memory.
    section.summary = QStringLiteral("start %1 vs %2 (%3), peak memory %4 vs %5 (%6)")
                          .arg(ms(median(kxMs), 1), ms(median(minMs), 1), ratio(median(kxMs) / median(minMs)),
                               mb(median(kxMb)), mb(median(minMb)), ratio(median(kxMb) / median(minMb)));
    return section;
}

} // namespace bench
