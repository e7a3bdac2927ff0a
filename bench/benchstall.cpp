// Event-loop stalls: the longest gap between two ticks of a 10 ms probe
// timer while the program works against the simulator through the real main
// window (a bus scan, a panel's register walk, the PID trend chart at its
// fastest period, the register plotter), beside the same window left idle.
#include "benchutil.h"

#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonArray>
#include <QListWidget>
#include <QModbusClient>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <functional>
#include <memory>

#include "findmoduldialog.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "pid_ploter.h"
#include "plotterdialog.h"
#include "registerwalk.h"
#include "scanermodulname.h"
#include "simprocess.h"
#include "windowfixture.h"
#include "zi30ru.h"

namespace bench {

namespace {

// The interval is part of each gap: about 10 ms is what a free event loop shows, and a gap of 35
// ms means that the loop was held up for some 25 ms.
const int ProbeMs = 10;
const int WindowMs = 3000;   // measured time of each activity but the scan
// The address that gets the full register set in the profile, that the window is set to and that
// the plotter's address question is answered with.
const int Slave = 3;

// The map that the plotter loads. Its three registers 0x10 to 0x12 are 16 to 18 in decimal, where
// the simulator's holding registers carry 5, 6 and 7, and each of them becomes one plotted
// channel.
const char MapXml[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<MODULS>
 <Modul Name="KX-4T">
  <RTU Name="A" Addr="0x0010" Len="1" Reg="4" RW="2" DataT="int16"/>
  <RTU Name="B" Addr="0x0011" Len="1" Reg="4" RW="2" DataT="int16"/>
  <RTU Name="C" Addr="0x0012" Len="1" Reg="4" RW="2" DataT="uint16"/>
 </Modul>
</MODULS>
)";

// A 10 ms timer that keeps the longest gap between two of its ticks.
class StallProbe : public QObject
{
public:
    StallProbe()
    {
        // Qt's default coarse timer may be off by 5 percent of the interval; the precise type
        // keeps that play out of the measured gaps.
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(ProbeMs);
        QObject::connect(&timer, &QTimer::timeout, this, [this] {
            const qint64 now = clock.nsecsElapsed();
            // Nanoseconds to milliseconds: a tick 23,500,000 ns after the last one makes a gap of
            // 23.5 ms. Only the longest is kept, so one long stall is not averaged away by many
            // short gaps.
            longest = qMax(longest, double(now - last) / 1e6);
            last = now;
            ++ticks;
        });
    }
    // Resets the figures and restarts the clock, so one probe serves all activities in turn. With
    // last at 0 the first gap runs from this call and not from an earlier tick.
    void start()
    {
        longest = 0.0;
        ticks = 0;
        clock.start();
        last = 0;
        timer.start();
    }
    // The longest gap, the time since the last tick counted as one.
    double stop()
    {
        timer.stop();
        // Without this last stretch a stall that lasts to the end of an activity would be lost, as
        // no tick follows it: with the last tick at 3000 ms and the stop at 3040 ms, 40 ms count.
        return qMax(longest, double(clock.nsecsElapsed() - last) / 1e6);
    }

    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    double longest = 0.0;
    int ticks = 0;
};

void runFor(int msTotal)
{
    // The condition is never true, so the wait lasts its full time. It has to be a wait that
    // handles events, not a plain sleep, or the probe and the program's own timers would stand
    // still.
    waitUntil([] { return false; }, msTotal);
}

struct Activity
{
    QString name;
    // Returns false when the activity did not come to its proper end, which ends the whole
    // section.
    std::function<bool()> run;   // runs the activity while the probe ticks
    // The longest gap of each round, one entry per round.
    QVector<double> gaps;
};

} // namespace

// Builds one simulator, one window and its panels, then runs the five activities in turns against
// them, each between a start and a stop of the probe. A failure on the way returns a section with
// only its title and the reason.
Section eventLoopStall(int repeats)
{
    Section section;
    section.title = QStringLiteral("6. Event loop: the longest stall while the program works");

    // Every address answers the scan; slave 3 also carries the chain
    // panel's temperatures, the regulator's registers and the plotted ones.
    QJsonObject units;
    for (int id = 1; id <= 247; ++id)
        units.insert(QString::number(id), QJsonObject{{"name", "KX-8AI"}});
    QJsonObject input;
    // Twelve channels with two blocks of 30 registers each make the 24 × 30 registers of the chain
    // panel's walk. Keys are decimal text: channel 1 has its first block at 0x100, key "256", with
    // values from 201 up, and its second at 0x1100, key "4352", numbered 1 to 30.
    for (int ch = 0; ch < 12; ++ch) {
        QJsonArray temps, numbers;
        for (int i = 0; i < 30; ++i) {
            temps.append(200 + ch + i);
            numbers.append(i + 1);
        }
        input.insert(QString::number(0x100 * ch), temps);
        input.insert(QString::number(0x1000 + 0x100 * ch), numbers);
    }
    // The pairs are 32-bit floats with the low word first: 0 and 0x4248 make 0x42480000, which is
    // 50.0, and 0x4220 in the high word makes 40.0. Swapping the words would give quite different
    // numbers.
    const QJsonObject holding{{"16", QJsonArray{5, 6, 7}},
                              {"1029", QJsonArray{0, 0x4248}},    // 0x405 setpoint 50.0
                              {"1041", QJsonArray{0, 0x4220}},    // 0x411 input 40.0
                              {"1056", QJsonArray{0, 0x4200}}};   // 0x420
    // Inserting under a key that exists replaces its value, so the plain entry that the loop made
    // for slave 3 gives way to this fuller one. It has to come after the loop.
    units.insert(QString::number(Slave), QJsonObject{{"name", "KX-8AI"},
                                                     {"holding", holding},
                                                     {"input", input},
                                                     {"coils", QJsonObject{{"0", QJsonArray{1, 0}}}}});
    SimProcess sim;
    if (!sim.startTcp(SimProcess::writeProfile(workDir(), QJsonObject{{"units", units}}))) {
        section.summary = QStringLiteral("simulator did not start");
        return section;
    }
    // The port is known only once the simulator runs, and the settings have to be stored before
    // the window that connects with them.
    writeTcpSettings(sim.port(), 1000);
    MainWindow window;
    window.show();
    if (!connectAndWait(window)) {
        section.summary = QStringLiteral("main window did not connect");
        return section;
    }
    window.onSetCurrentID(Slave);

    // The panels, made by the openers' own tables and shown.
    std::unique_ptr<ModulForm> chainFrame(window.buildFrame(QStringLiteral("open12TS")));
    std::unique_ptr<ModulForm> pidFrame(window.buildFrame(QStringLiteral("open8TIn2")));
    // A frame that was not built gives a null panel here instead of a call through a null pointer,
    // and one check then covers a missing frame and a missing panel alike.
    ZI30RU *chain = chainFrame ? chainFrame->findChild<ZI30RU *>() : nullptr;
    PID_Ploter *ploter = pidFrame ? pidFrame->findChild<PID_Ploter *>() : nullptr;
    if (!chain || !ploter) {
        section.summary = QStringLiteral("a panel was not built");
        return section;
    }
    chainFrame->show();
    pidFrame->show();

    // The register plotter, owned as an owner wires it, with three channels.
    const QString mapPath = workDir() + QStringLiteral("/stall-map.xml");
    {
        // The braces close the file before the plotter opens it; until then the text could still
        // sit in the write buffer.
        QFile f(mapPath);
        if (!f.open(QIODevice::WriteOnly) || f.write(MapXml) < 0) {
            section.summary = QStringLiteral("cannot write the register map");
            return section;
        }
    }
    auto *plotter = new PlotterDialog(&window);
    window.connectPanel(plotter);
    // Registered under the plotter's own code, so that the window can hand it the replies to its
    // requests. The entry is taken back before the plotter is deleted at the end.
    window.setReceiver(PlotterDialog::PanelCode, plotter);
    plotter->openFile(mapPath);
    plotter->show();
    {
        ModalDialogHelper dialogs;
        dialogs.ignoreWidget(plotter);
        // The answer is laid ready before the double click is sent, because the question for the
        // slave address comes up in answer to that signal. The plotter is a dialog itself and is
        // named as one to leave alone.
        dialogs.answerInputInt(Slave);
        auto *moduls = plotter->findChild<QListWidget *>(QStringLiteral("listModuls"));
        emit moduls->itemDoubleClicked(moduls->item(0));
        if (!dialogs.waitAnswered(1, 10000)) {
            section.summary = QStringLiteral("the plotter asked for no address");
            return section;
        }
        auto *regs = plotter->findChild<QListWidget *>(QStringLiteral("listReg"));
        // Picks each register of the map and presses the add button, as a user would; the three
        // rows of the map give the three channels named in the table.
        for (int row = 0; row < regs->count(); ++row) {
            emit regs->itemClicked(regs->item(row));
            plotter->findChild<QPushButton *>(QStringLiteral("btAdd"))->click();
        }
        plotter->findChild<QSpinBox *>(QStringLiteral("edTime"))->setValue(PlotterDialog::MinInterval);
    }
    window.onSetCurrentID(Slave);

    auto *readAll = chain->findChild<QPushButton *>(QStringLiteral("btReadAll"));
    // A click on a disabled button does nothing in Qt, and the walk activity would then wait for
    // an end that cannot come.
    readAll->setEnabled(true);
    RegisterWalk *dataWalk = nullptr;
    for (RegisterWalk *walk : chain->findChildren<RegisterWalk *>())
        dataWalk = walk;   // the data walk is made after the search walk
    int walks = 0;
    // Counts finished walks; the walk activity compares the count before and after its click to
    // know that its own walk is over.
    QObject::connect(dataWalk, &RegisterWalk::finished, [&walks] { ++walks; });

    StallProbe probe;
    // The idle window has to stay first, since entry 0 is the base of the ratios. The lambdas hold
    // references to locals of this function, so they are good only while it runs.
    Activity activities[5];
    activities[0].name = QStringLiteral("idle window (connected, frames shown)");
    activities[0].run = [] {
        runFor(WindowMs);
        return true;
    };
    activities[1].name = QStringLiteral("bus scan of 247 addresses, 10 ms step");
    activities[1].run = [&] {
        // Made while the probe is already ticking, so the cost of building and showing the dialog
        // counts towards the stall of this activity.
        FindModulDialog dialog(window.modbusDevice(), &window);
        dialog.setInterval(10);
        dialog.setRange(1, 247);
        dialog.show();
        bool ended = false;
        QObject::connect(dialog.getScaner(), &ScanerModulName::stopScaner, [&ended](int) { ended = true; });
        dialog.findChild<QPushButton *>(QStringLiteral("btStart"))->click();
        const bool ok = waitUntil([&ended] { return ended; }, 120000);
        // The scan goes through the addresses 1 to 247, so the window is set back to slave 3 for
        // the activities that follow.
        window.onSetCurrentID(Slave);
        return ok;
    };
    activities[2].name = QStringLiteral("chain panel's data walk (24 × 30 registers), over and over");
    activities[2].run = [&] {
        QElapsedTimer t;
        t.start();
        // The time is checked only between walks. One begun at 2990 ms is still waited for, so
        // this activity may run past 3000 ms but does not leave a walk half done.
        while (t.elapsed() < WindowMs) {
            const int before = walks;
            readAll->click();
            if (!waitUntil([&] { return walks > before; }, 20000))
                return false;
        }
        return true;
    };
    activities[3].name = QStringLiteral("PID trend chart at its fastest period (100 ms)");
    activities[3].run = [&] {
        // The field takes seconds: 0.1 is the 100 ms of the activity's name.
        ploter->findChild<QDoubleSpinBox *>(QStringLiteral("edTTime"))->setValue(0.1);
        ploter->findChild<QPushButton *>(QStringLiteral("btTStart"))->click();
        runFor(WindowMs);
        ploter->findChild<QPushButton *>(QStringLiteral("btTStop"))->click();
        return true;
    };
    activities[4].name = QStringLiteral("register plotter, 3 channels at its fastest period (300 ms)");
    activities[4].run = [&] {
        plotter->findChild<QPushButton *>(QStringLiteral("btStart"))->click();
        runFor(WindowMs);
        plotter->findChild<QPushButton *>(QStringLiteral("btStop"))->click();
        // Fails the activity if sampling goes on after the stop button, as it would then load the
        // loop during the activities that come after.
        return plotter->isSampling() == false;
    };

    for (int r = 0; r < repeats; ++r) {
        // Taking all activities once per round, rather than one activity many times in a row,
        // spreads slow changes of the machine's load over all of them.
        for (Activity &a : activities) {
            runFor(200);   // what the last one left behind settles first
            probe.start();
            const bool ok = a.run();
            // The probe is stopped before the result is looked at, so the checks below are not
            // part of the gap.
            a.gaps.append(probe.stop());
            if (!ok) {
                section.summary = QStringLiteral("an activity failed: ") + a.name;
                return section;
            }
        }
    }
    sim.clearLog();
    // The window must forget the plotter before it is deleted, or it would keep a pointer to a
    // dead object. The type is spelled out because it cannot be deduced from nullptr.
    window.setReceiver<PlotterDialog>(PlotterDialog::PanelCode, nullptr);
    delete plotter;

    const double idle = median(activities[0].gaps);
    section.lines << QStringLiteral("The real main window, connected to the simulator over loopback TCP, with the "
                                    "chain panel's frame, the regulator frame with its trend chart and the register "
                                    "plotter open and shown (offscreen, painted). A %1 ms probe timer (precise) "
                                    "ticks in the same event loop; each activity is timed with it, the idle "
                                    "window for %2 ms, the scan for its whole run, the others for %2 ms each. "
                                    "%3 rounds, in turns; the table gives the median of the rounds' longest gaps "
                                    "and the longest of all. Aim: under 30 ms.")
                         .arg(ProbeMs).arg(WindowMs).arg(repeats)
                  << QString()
                  << QStringLiteral("| activity | longest gap (median of %1) | longest gap (all rounds) | "
                                    "ratio to idle (medians) |").arg(repeats)
                  << QStringLiteral("|---|---|---|---|");
    QStringList summary;
    for (Activity &a : activities) {
        const double med = median(a.gaps);
        // Needs at least one round: with no gaps there would be no element to read. The median
        // shows the usual round, this one the worst.
        const double worst = *std::max_element(a.gaps.constBegin(), a.gaps.constEnd());
        section.lines << QStringLiteral("| %1 | %2 | %3 | %4 |").arg(a.name, ms(med, 1), ms(worst, 1), ratio(med / idle));
        // The first two words of the name serve as a short label, so "bus scan of 247 addresses,
        // 10 ms step" becomes "bus scan".
        summary << QStringLiteral("%1 %2").arg(a.name.section(QLatin1Char(' '), 0, 1), ms(worst, 1));
    }
    section.summary = QStringLiteral("longest gaps: ") + summary.join(QStringLiteral(", "));
    return section;
}

} // namespace bench
