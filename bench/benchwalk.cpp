// The register walk: the parameter read of the four-channel analog panel
// (19 one-register reads) against the simulator, over a bare Qt Modbus
// client wired as the main window wires a panel. Its floor is what the walk
// cannot go below: per read one round trip and one step.
#include "benchutil.h"

#include <QJsonArray>
#include <QModbusTcpClient>
#include <QPushButton>

#include "ai4_modul.h"
#include "registerwalk.h"
#include "simprocess.h"

namespace bench {

namespace {

const int Slave = 3;
const int Sweeps = 20;   // parameter reads per batch

} // namespace

Section panelWalk(int repeats)
{
    Section section;
    section.title = QStringLiteral("5. Register walk: a panel's parameter read against its floor");

    QJsonObject holding{{"514", 0x08}, {"1536", 0xFF}, {"1537", 1}};
    for (int n = 0; n < 8; ++n) {
        holding.insert(QString::number(0x700 + n), 0x08);
        holding.insert(QString::number(0x900 + n), 0);
    }
    const QJsonObject unit{{"name", "ZRT-4AI"}, {"holding", holding}};
    SimProcess sim;
    if (!sim.startTcp(SimProcess::writeProfile(workDir(), QJsonObject{{"units", QJsonObject{{"3", unit}}}}))) {
        section.summary = QStringLiteral("simulator did not start");
        return section;
    }
    QObject owner;
    QModbusTcpClient *client = connectClient(sim.port(), &owner);
    if (!client) {
        section.summary = QStringLiteral("client did not connect");
        return section;
    }

    AI4_Modul panel(nullptr);
    RegisterWalk *walk = panel.findChild<RegisterWalk *>();
    QObject::connect(&panel, &AI4_Modul::readDataUnit, &panel, [&](QModbusDataUnit request) {
        QModbusReply *reply = client->sendReadRequest(request, Slave);
        if (!reply) {
            panel.readFailed(request);
            return;
        }
        QObject::connect(reply, &QModbusReply::finished, &panel, [&panel, reply, request] {
            if (reply->error() == QModbusDevice::NoError)
                panel.setDataUnit(reply->result());
            else
                panel.readFailed(request);
            reply->deleteLater();
        });
    });
    auto *button = panel.findChild<QPushButton *>(QStringLiteral("btReadParam"));
    // The sweep ends with its last answer; what the panel then shows is the
    // panel's work, not the walk's.
    int done = 0;
    QElapsedTimer clock;
    double spent = 0.0;   // ms in sweeps, summed
    QObject::connect(walk, &RegisterWalk::progress, &panel, [&](int answered, int total) {
        if (answered == total) {
            spent += msSince(clock);
            ++done;
        }
    });
    auto sweep = [&] {
        const int before = done;
        clock.start();
        button->click();
        return waitUntil([&] { return done > before; }, 10000);
    };
    if (!walk || !sweep()) {
        section.summary = QStringLiteral("warm-up read failed");
        return section;
    }
    const int reads = int(sim.requests().size());
    QVector<QPair<int, QPair<int, int>>> bareReads;
    for (const SimRequest &r : sim.requests())
        bareReads.append(qMakePair(Slave, qMakePair(r.address, r.count)));

    QVector<double> sweepMs, roundTrip;
    for (int r = 0; r < repeats; ++r) {
        spent = 0.0;
        for (int i = 0; i < Sweeps; ++i) {
            if (!sweep()) {
                section.summary = QStringLiteral("a parameter read failed");
                return section;
            }
        }
        sweepMs.append(spent / Sweeps);
        roundTrip.append(sequentialReads(client, bareReads));
        sim.clearLog();
    }

    const double sweepMedian = median(sweepMs);
    const double rtt = median(roundTrip);
    const double step = walk->stepInterval();
    const double floorMs = reads * (rtt + step);
    section.lines << QStringLiteral("The four-channel analog panel (AI4_Modul) reads its parameters through its "
                                    "RegisterWalk: %1 one-register reads, one at a time, %2 ms step, over a bare "
                                    "QModbusTcpClient wired as the main window wires a panel. A read is timed "
                                    "from the button to the answer of its last read (the panel's view after it left out), %3 reads per batch; the round trip is "
                                    "the mean of the same %1 reads sent back to back on the same client. "
                                    "%4 batches, in turns; medians.")
                         .arg(reads).arg(step).arg(Sweeps).arg(repeats)
                  << QString()
                  << QStringLiteral("| case | parameter read | round trip | floor: reads × (round trip + step) | ratio to floor |")
                  << QStringLiteral("|---|---|---|---|---|")
                  << QStringLiteral("| %1 reads, step %2 ms | %3 | %4 | %5 | %6 |")
                         .arg(reads).arg(step).arg(ms(sweepMedian), ms(rtt), ms(floorMs), ratio(sweepMedian / floorMs));
    section.summary = QStringLiteral("parameter read %1, floor %2 (%3)")
                          .arg(ms(sweepMedian), ms(floorMs), ratio(sweepMedian / floorMs));
    return section;
}

} // namespace bench
