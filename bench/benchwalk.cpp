// The register walk: two panels' parameter sweeps against the simulator,
// over a bare Qt Modbus client wired as the main window wires a panel: the
// four-channel analog panel's parameter read (19 one-register reads) and
// the long one, the twelve-channel chain panel's data walk (24 reads of 30
// registers). Their floor is what a walk cannot go below: per read one
// round trip and one step.
#include "benchutil.h"

#include <QJsonArray>
#include <QModbusTcpClient>
#include <QPushButton>
#include <QTimer>

#include <memory>

#include "ai4_modul.h"
#include "registerwalk.h"
#include "simprocess.h"
#include "zi30ru.h"

namespace bench {

namespace {

const int Slave = 3;
const int Sweeps = 20;   // sweeps per batch

// One panel under test: it is built on the client, its sweep is started
// by `start` and ends when one of its walks reports its last answer.
struct WalkCase
{
    QString name;
    std::unique_ptr<QWidget> panel;
    std::function<void()> start;
    int reads = 0;
    int step = 0;
    QList<QModbusDataUnit> units;   // the sweep's reads, as the simulator saw them
    int done = 0;
    QElapsedTimer clock;
    double spent = 0.0;
    QVector<double> sweepMs, roundTrip, stepMs;

    bool sweep()
    {
        const int before = done;
        clock.start();
        start();
        return waitUntil([&] { return done > before; }, 20000);
    }
};

// Wires `panel` (a widget with readDataUnit, setDataUnit and readFailed) to
// `client` as the main window does, and counts the end of its walks' sweeps.
template <class Panel>
void wire(WalkCase &c, Panel *panel, QModbusTcpClient *client)
{
    QObject::connect(panel, &Panel::readDataUnit, panel, [panel, client](QModbusDataUnit request) {
        QModbusReply *reply = client->sendReadRequest(request, Slave);
        if (!reply) {
            panel->readFailed(request);
            return;
        }
        QObject::connect(reply, &QModbusReply::finished, panel, [panel, reply, request] {
            if (reply->error() == QModbusDevice::NoError)
                panel->setDataUnit(reply->result());
            else
                panel->readFailed(request);
            reply->deleteLater();
        });
    });
    // The sweep ends with its last answer; what the panel then shows is the
    // panel's work, not the walk's.
    for (RegisterWalk *walk : panel->template findChildren<RegisterWalk *>()) {
        QObject::connect(walk, &RegisterWalk::progress, panel, [&c, walk](int answered, int total) {
            if (answered == total) {
                c.spent += msSince(c.clock);
                ++c.done;
                c.step = walk->stepInterval();
            }
        });
    }
}

QModbusDataUnit::RegisterType typeOf(int function)
{
    return function == 4 ? QModbusDataUnit::InputRegisters : QModbusDataUnit::HoldingRegisters;
}

// The pause the event loop actually gives: the mean time from starting a
// precise single-shot timer of `step` ms to its timeout, `n` times in a
// row, as the walk starts its step timer.
double measuredStep(int step, int n)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(step);
    int fired = 0;
    QObject::connect(&timer, &QTimer::timeout, [&fired] { ++fired; });
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < n; ++i) {
        timer.start();
        waitUntil([&fired, i] { return fired > i; }, 1000);
    }
    return msSince(clock) / n;
}

} // namespace

Section panelWalk(int repeats)
{
    Section section;
    section.title = QStringLiteral("5. Register walk: a panel's parameter sweep against its floor");

    QJsonObject ai4{{"514", 0x08}, {"1536", 0xFF}, {"1537", 1}};
    for (int n = 0; n < 8; ++n) {
        ai4.insert(QString::number(0x700 + n), 0x08);
        ai4.insert(QString::number(0x900 + n), 0);
    }
    QJsonObject chain;
    for (int ch = 0; ch < 12; ++ch) {
        QJsonArray temps, numbers;
        for (int i = 0; i < 30; ++i) {
            temps.append(200 + ch + i);
            numbers.append(i + 1);
        }
        chain.insert(QString::number(0x100 * ch), temps);
        chain.insert(QString::number(0x1000 + 0x100 * ch), numbers);
    }
    const QJsonObject units{{"3", QJsonObject{{"name", "ZRT-4AI"}, {"holding", ai4}, {"input", chain}}}};
    SimProcess sim;
    if (!sim.startTcp(SimProcess::writeProfile(workDir(), QJsonObject{{"units", units}}))) {
        section.summary = QStringLiteral("simulator did not start");
        return section;
    }
    QObject owner;
    QModbusTcpClient *client = connectClient(sim.port(), &owner);
    if (!client) {
        section.summary = QStringLiteral("client did not connect");
        return section;
    }

    WalkCase cases[2];
    {
        auto *panel = new AI4_Modul(nullptr);
        cases[0].name = QStringLiteral("four-channel analog panel (AI4_Modul), parameter read");
        cases[0].panel.reset(panel);
        wire(cases[0], panel, client);
        auto *button = panel->findChild<QPushButton *>(QStringLiteral("btReadParam"));
        cases[0].start = [button] { button->click(); };
    }
    {
        auto *panel = new ZI30RU(nullptr);
        cases[1].name = QStringLiteral("twelve-channel chain panel (ZI30RU), data walk of all channels");
        cases[1].panel.reset(panel);
        wire(cases[1], panel, client);
        auto *button = panel->findChild<QPushButton *>(QStringLiteral("btReadAll"));
        button->setEnabled(true);
        cases[1].start = [button] { button->click(); };
    }

    // A warm-up sweep of each gives the reads the simulator sees.
    for (WalkCase &c : cases) {
        sim.clearLog();
        if (!c.sweep()) {
            section.summary = QStringLiteral("warm-up sweep failed: ") + c.name;
            return section;
        }
        for (const SimRequest &r : sim.requests())
            c.units.append(QModbusDataUnit(typeOf(r.function), r.address, quint16(r.count)));
        c.reads = c.units.size();
    }

    // In turns: a batch of sweeps of each case, then the same reads back
    // to back on the bare client.
    for (int r = 0; r < repeats; ++r) {
        for (WalkCase &c : cases) {
            c.spent = 0.0;
            for (int i = 0; i < Sweeps; ++i) {
                if (!c.sweep()) {
                    section.summary = QStringLiteral("a sweep failed: ") + c.name;
                    return section;
                }
            }
            c.sweepMs.append(c.spent / Sweeps);
            c.roundTrip.append(sequentialUnitReads(client, Slave, c.units));
            c.stepMs.append(measuredStep(c.step, c.reads * Sweeps));
            sim.clearLog();
        }
    }

    section.lines << QStringLiteral("Each panel reads through its RegisterWalk, one read at a time with the "
                                    "walk's step between an answer and the next read, over a bare "
                                    "QModbusTcpClient wired as the main window wires a panel. A sweep is timed "
                                    "from the button to the answer of its last read (the panel's view after it "
                                    "left out), %1 sweeps per batch; the round trip is the mean of the same reads "
                                    "sent back to back on the same client. %2 batches of each case, in turns; "
                                    "medians. The floor is reads × (round trip + step); the aim is within 1.05×. "
                                    "The step as given is the pause the walk asks for; the step as measured is "
                                    "what a precise single-shot timer of that length takes in this event loop, "
                                    "started and awaited as often as the batch has reads, right after the batch.")
                         .arg(Sweeps).arg(repeats)
                  << QString()
                  << QStringLiteral("| case | reads | step given / measured | sweep | round trip | floor | ratio to "
                                    "floor | floor with the measured step | ratio to it |")
                  << QStringLiteral("|---|---|---|---|---|---|---|---|---|");
    QStringList summary;
    for (WalkCase &c : cases) {
        const double sweepMedian = median(c.sweepMs);
        const double rtt = median(c.roundTrip);
        const double floorMs = c.reads * (rtt + c.step);
        const double stepMedian = median(c.stepMs);
        const double timerFloor = c.reads * (rtt + stepMedian);
        section.lines << QStringLiteral("| %1 | %2 | %3 ms / %4 | %5 | %6 | %7 | %8 | %9 | %10 |")
                             .arg(c.name)
                             .arg(c.reads)
                             .arg(c.step)
                             .arg(ms(stepMedian), ms(sweepMedian), ms(rtt), ms(floorMs), ratio(sweepMedian / floorMs),
                                  ms(timerFloor), ratio(sweepMedian / timerFloor));
        summary << QStringLiteral("%1 reads: %2, floor %3 (%4)")
                       .arg(c.reads)
                       .arg(ms(sweepMedian), ms(floorMs), ratio(sweepMedian / floorMs));
    }
    section.lines << QString()
                  << QStringLiteral("The time beyond the floor is mostly the event loop's 1 ms timer, which "
                                    "takes longer than 1 ms: Qt's GLib event dispatcher sleeps in whole "
                                    "milliseconds, rounded up, and on a loaded machine the process waits for a CPU "
                                    "after each wake-up. The last column is what is left beyond the timer as it "
                                    "comes: the walk's and the panel's handling of each answer, and the load's "
                                    "noise. A walk that did not sleep between an answer and the next read would "
                                    "have to spin or give up the step the modules need.");
    section.summary = summary.join(QStringLiteral("; "));
    return section;
}

} // namespace bench
