// Memory over long runs: the peak resident set of a process with the real
// main window before and after a 100-second trend chart run, and before and
// after 10,000 poll cycles of a panel. Each run is a process of its own
// (kxbench --memory-probe chart|poll), so that what the other benchmarks
// left behind does not count; it prints its figures and quits.
#include "benchutil.h"

#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QChartView>
#include <QLineSeries>
#include <QProcess>
#include <QPushButton>

#include <cstdio>
#include <memory>

#include "ai_modul.h"
#include "mainwindow.h"
#include "modulform.h"
#include "pid_ploter.h"
#include "registerpoll.h"
#include "runlog.h"
#include "simprocess.h"
#include "windowfixture.h"

namespace bench {

namespace {

// Measures memory growth in child processes and turns their figures into one report section.
// memoryFlat() has runMemoryProbe() start the program once for the chart and once for the poll; in
// the child, memoryProbe() sets up the simulator, window and frame, drives the load and prints
// marks such as BEFORE and AFTER. The two sides share only that text: each line is a keyword and
// its values, separated by single spaces. A change to what say() prints must therefore be matched
// in the parser in runMemoryProbe().
const int Slave = 3;
// The report text spells out 5,000 and 10,000 cycles, so a new value here needs new text in
// memoryFlat(). Keep it even: the probe runs PollCycles / 2 twice, and an odd count would lose a
// cycle to the integer division.
const int PollCycles = 10000;

void say(const QString &line)
{
    // The text goes through %s, so that a percent sign in it is not taken for a format.
    std::printf("%s\n", qPrintable(line));
    // In the child, stdout is a pipe and so fully buffered; flushing each line keeps the marks
    // already printed even if the process dies later.
    std::fflush(stdout);
}

// Prints three words, because the parser takes memory figures only from a line of exactly three;
// the mark itself must hold no space. VmHWM and VmRSS are fields of Linux's /proc/self/status: the
// first does not fall as memory is released, the second may.
void sayMemory(const char *when)
{
    say(QStringLiteral("%1 %2 %3").arg(QLatin1String(when)).arg(statusKb("VmHWM")).arg(statusKb("VmRSS")));
}

// The unit's key is Slave written as a string, since JSON keys are strings; it has to be the same
// id that memoryProbe() hands to the window.
QJsonObject profile()
{
    QJsonArray inputs;
    for (int i = 0; i < 16; ++i)
        inputs.append(1000 + i);
    const QJsonObject holding{{"1029", QJsonArray{0, 0x4248}}, {"1041", QJsonArray{0, 0x4220}}};
    return QJsonObject{{"units", QJsonObject{{QString::number(Slave),
                                              QJsonObject{{"name", "KX-8AI"},
                                                          {"holding", holding},
                                                          {"input", QJsonObject{{"0", inputs}}},
                                                          {"coils", QJsonObject{{"0", QJsonArray{1, 0}}}}}}}}};
}

// One trend chart run at the fastest period, until the chart ends it.
bool chartRun(PID_Ploter *ploter, int timeoutMs)
{
    // The start button is both the trigger and the end signal. The click has to disable it before
    // returning, or the wait below would find it enabled and end at once with nothing measured.
    auto *start = ploter->findChild<QPushButton *>(QStringLiteral("btTStart"));
    ploter->findChild<QDoubleSpinBox *>(QStringLiteral("edTTime"))->setValue(0.1);
    start->click();
    return waitUntil([start] { return start->isEnabled(); }, timeoutMs);
}

// Returns -1 when there is no chart view, which keeps that case apart from an empty chart, whose
// sum is 0.
int chartPoints(PID_Ploter *ploter)
{
    int points = 0;
    auto *view = ploter->findChild<QtCharts::QChartView *>(QStringLiteral("chartView"));
    if (!view)
        return -1;
    for (QtCharts::QAbstractSeries *series : view->chart()->series()) {
        // The cast gives null for other kinds of series, so only line series are counted: four
        // lines of 1000 points give 4000.
        if (auto *line = qobject_cast<QtCharts::QLineSeries *>(series))
            points += line->count();
    }
    return points;
}

} // namespace

// Runs in the child and returns its exit code: 0 once the figures are printed, 1 after an ERROR
// line. Any kind other than "chart" falls through to the poll. Locals are destroyed in reverse
// order: the frame goes before the window, and the window before the simulator it is connected to.
int memoryProbe(const QString &kind)
{
    SimProcess sim;
    // The simulator has to start first, because the settings written below need its port, and the
    // window connects by those settings.
    if (!sim.startTcp(SimProcess::writeProfile(workDir(), profile()))) {
        say(QStringLiteral("ERROR simulator did not start"));
        return 1;
    }
    writeTcpSettings(sim.port(), 1000);
    MainWindow window;
    window.show();
    if (!connectAndWait(window)) {
        say(QStringLiteral("ERROR main window did not connect"));
        return 1;
    }
    window.onSetCurrentID(Slave);

    if (kind == QLatin1String("chart")) {
        std::unique_ptr<ModulForm> frame(window.buildFrame(QStringLiteral("open8TIn2")));
        PID_Ploter *ploter = frame ? frame->findChild<PID_Ploter *>() : nullptr;
        if (!ploter) {
            say(QStringLiteral("ERROR no trend chart"));
            return 1;
        }
        frame->show();
        // A first short run makes what every run needs (fonts, the chart's
        // items); it is stopped after 3 s.
        ploter->findChild<QDoubleSpinBox *>(QStringLiteral("edTTime"))->setValue(0.1);
        ploter->findChild<QPushButton *>(QStringLiteral("btTStart"))->click();
        // The condition never holds, so this simply lets the run go on for the full 3 s.
        waitUntil([] { return false; }, 3000);
        ploter->findChild<QPushButton *>(QStringLiteral("btTStop"))->click();
        waitUntil([] { return false; }, 500);
        sayMemory("BEFORE");
        say(QStringLiteral("LOG %1").arg(window.runLog().size()));
        // The chart must end its 100 s span by itself; 150 s leaves half as much again before the
        // run counts as failed.
        if (!chartRun(ploter, 150000)) {
            say(QStringLiteral("ERROR the chart did not end"));
            return 1;
        }
        sayMemory("AFTER");
        say(QStringLiteral("POINTS %1").arg(chartPoints(ploter)));
        say(QStringLiteral("LOG %1").arg(window.runLog().size()));
        // A second run replaces the first one's points.
        if (!chartRun(ploter, 150000)) {
            say(QStringLiteral("ERROR the chart did not end"));
            return 1;
        }
        // A chart that kept the first run's points would grow here by about one more run's worth;
        // one that replaces them should stay near the AFTER figures.
        sayMemory("AGAIN");
        say(QStringLiteral("LOG %1").arg(window.runLog().size()));
        return 0;
    }

    std::unique_ptr<ModulForm> frame(window.buildFrame(QStringLiteral("open8AI")));
    AI_Modul *panel = frame ? frame->findChild<AI_Modul *>() : nullptr;
    RegisterPoll *poll = panel ? panel->findChild<RegisterPoll *>() : nullptr;
    if (!poll) {
        say(QStringLiteral("ERROR no poll"));
        return 1;
    }
    frame->show();
    // Each cycle is a tick of the panel's own poll, sent as soon as the
    // last one has been answered and shown.
    auto cycles = [&](int n) {
        for (int i = 0; i < n; ++i) {
            // pending() has to be valid by the time tick() returns. Otherwise the wait would end
            // at once and the cycle would count without a read. The 10 s limit is for each read,
            // not for all n.
            poll->tick();
            if (!waitUntil([poll] { return !poll->pending().isValid(); }, 10000))
                return false;
        }
        return true;
    };
    // What the first reads allocate once is taken before BEFORE, so that it does not pass for
    // growth.
    if (!cycles(200)) {
        say(QStringLiteral("ERROR a poll read was not answered"));
        return 1;
    }
    sayMemory("BEFORE");
    say(QStringLiteral("LOG %1").arg(window.runLog().size()));
    // Two equal halves tell a one-time rise from a steady one: a loss of 1 kB per cycle would add
    // about 5000 kB, or 4.9 MB, to each half, while a late one-time allocation shows in one half
    // only.
    if (!cycles(PollCycles / 2)) {
        say(QStringLiteral("ERROR a poll read was not answered"));
        return 1;
    }
    sayMemory("HALF");
    if (!cycles(PollCycles / 2)) {
        say(QStringLiteral("ERROR a poll read was not answered"));
        return 1;
    }
    sayMemory("AFTER");
    say(QStringLiteral("LOG %1").arg(window.runLog().size()));
    return 0;
}

namespace {

struct ProbeResult
{
    QMap<QString, QPair<qint64, qint64>> memory;   // BEFORE/HALF/AFTER/AGAIN -> peak, resident kB
    QList<qint64> log;
    // Stays -1 for the poll probe, which prints no POINTS line.
    qint64 points = -1;
    QString error;
};

ProbeResult runMemoryProbe(const QString &self, const QString &kind)
{
    ProbeResult result;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(self, {QStringLiteral("--memory-probe"), kind});
    // The chart probe's own timed waits add up to at most 303.5 s (3 + 0.5 + 150 + 150), well
    // within these 600 s.
    if (!process.waitForFinished(600000)) {
        process.kill();
        process.waitForFinished();
        result.error = QStringLiteral("timed out");
        return result;
    }
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.trimmed().split(' ');
        const QString key = QString::fromLatin1(words.value(0));
        // ERROR is tested before the word count: "ERROR no poll" also has three words and would
        // otherwise be stored as a memory mark. The empty piece after the last newline has one
        // word and matches nothing.
        if (key == QLatin1String("ERROR"))
            result.error = QString::fromUtf8(line.mid(6));
        else if (key == QLatin1String("LOG"))
            result.log << words.value(1).toLongLong();
        else if (key == QLatin1String("POINTS"))
            result.points = words.value(1).toLongLong();
        else if (words.size() == 3)
            result.memory.insert(key, qMakePair(words.value(1).toLongLong(), words.value(2).toLongLong()));
    }
    // An ERROR line says more than the exit code, so the code is used only when no such line came.
    if (result.error.isEmpty() && process.exitCode() != 0)
        result.error = QStringLiteral("exit code %1").arg(process.exitCode());
    return result;
}

QString mb(qint64 kb)
{
    return QString::number(double(kb) / 1024.0, 'f', 1) + QStringLiteral(" MB");
}

// Adds the plus sign by hand, as number() writes only a minus: 1536 gives "+1.5 MB", -512 gives
// "-0.5 MB".
QString growth(qint64 kb)
{
    return (kb >= 0 ? QStringLiteral("+") : QString()) + QString::number(double(kb) / 1024.0, 'f', 1)
           + QStringLiteral(" MB");
}

} // namespace

Section memoryFlat(const QString &self)
{
    Section section;
    section.title = QStringLiteral("7. Memory over long runs: trend chart and panel poll");

    const ProbeResult chart = runMemoryProbe(self, QStringLiteral("chart"));
    const ProbeResult poll = runMemoryProbe(self, QStringLiteral("poll"));
    if (!chart.error.isEmpty() || !poll.error.isEmpty()) {
        section.summary = QStringLiteral("a memory probe failed: ") + chart.error + poll.error;
        return section;
    }
    // With from at 51200 / 49152 kB and to at 52224 / 48640 kB the row shows 50.0 / 48.0 MB, 51.0
    // / 47.5 MB, then +1.0 MB and -0.5 MB. A mark that was never printed reads as 0 / 0.
    auto row = [](const QString &name, const ProbeResult &r, const QString &from, const QString &to) {
        const auto a = r.memory.value(from);
        const auto b = r.memory.value(to);
        return QStringLiteral("| %1 | %2 / %3 | %4 / %5 | %6 | %7 |")
            .arg(name, mb(a.first), mb(a.second), mb(b.first), mb(b.second), growth(b.first - a.first),
                 growth(b.second - a.second));
    };
    // Chained arg() calls fill the lowest marker left, so the order of the calls counts, not the
    // order in the text: RunLog::Limit comes last and lands in %6, although %6 stands before %4.
    // Each log figure is the last LOG line of its probe, or 0 if there was none.
    section.lines << QStringLiteral("Each run is a process of its own: the real main window connected to the "
                                    "simulator over loopback TCP, and a module frame made by its opener's tables, "
                                    "shown (offscreen, painted). Peak is the peak resident set (VmHWM), resident "
                                    "the resident set at that moment (VmRSS). The trend chart (PID_Ploter of the "
                                    "thermocouple frame) runs at its fastest period, 100 ms, after a first run of "
                                    "3 s, until it ends its 100-second span itself; then a second whole run. The "
                                    "poll is the 8/16-channel analog panel's own RegisterPoll, ticked as soon as "
                                    "its last read has been answered and shown, after 200 cycles to warm up.")
                  << QString()
                  << QStringLiteral("| run | before: peak / resident | after: peak / resident | growth of peak | "
                                    "growth of resident |")
                  << QStringLiteral("|---|---|---|---|---|")
                  << row(QStringLiteral("trend chart, 100 s run"), chart, QStringLiteral("BEFORE"), QStringLiteral("AFTER"))
                  << row(QStringLiteral("trend chart, a second 100 s run"), chart, QStringLiteral("AFTER"),
                         QStringLiteral("AGAIN"))
                  << row(QStringLiteral("panel poll, first 5,000 cycles"), poll, QStringLiteral("BEFORE"),
                         QStringLiteral("HALF"))
                  << row(QStringLiteral("panel poll, next 5,000 cycles"), poll, QStringLiteral("HALF"),
                         QStringLiteral("AFTER"))
                  << row(QStringLiteral("panel poll, 10,000 cycles"), poll, QStringLiteral("BEFORE"),
                         QStringLiteral("AFTER"))
                  << QString()
                  << QStringLiteral("The chart holds %1 points (four lines) at the end of a run; %2 bytes each "
                                    "(a QPointF) make %3 of chart data, plus the samples kept beside them. The "
                                    "main window's run log takes two entries per read (the request and the answer) "
                                    "and keeps the last %6 of them in memory (all go to logfile.txt): it held %4 entries after the chart runs and %5 "
                                    "after the poll cycles.")
                         .arg(chart.points)
                         .arg(int(sizeof(QPointF)))
                         .arg(QString::number(double(chart.points) * sizeof(QPointF) / 1024.0, 'f', 0)
                              + QStringLiteral(" kB"))
                         .arg(chart.log.value(chart.log.size() - 1))
                         .arg(poll.log.value(poll.log.size() - 1))
                         .arg(RunLog::Limit);
    section.summary = QStringLiteral("chart run: peak %1, poll 10,000 cycles: peak %2")
                          .arg(growth(chart.memory.value(QStringLiteral("AFTER")).first
                                      - chart.memory.value(QStringLiteral("BEFORE")).first),
                               growth(poll.memory.value(QStringLiteral("AFTER")).first
                                      - poll.memory.value(QStringLiteral("BEFORE")).first));
    return section;
}

} // namespace bench
