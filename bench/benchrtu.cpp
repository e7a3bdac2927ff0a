// The request road over Modbus RTU: the common register block of one module
// read through the real main window over a pseudo-terminal pair at
// 115200 baud, against mbpoll on the same line and the same simulator.
#include "benchutil.h"

#include <QModbusClient>
#include <QPushButton>

#include "mainwindow.h"
#include "modulform.h"
#include "ptypair.h"
#include "serialports.h"
#include "simprocess.h"
#include "windowfixture.h"

namespace bench {

namespace {

// The simulator's profile spells this address out as the key "3", and the report text names slave
// 3 as well, so a change here has to be made in both places too.
const int Slave = 3;
const int Baud = 115200;
// With the six reads that the report lists for the block, one batch comes to 50 × 6 = 300
// requests.
const int Rounds = 50;   // block reads per batch
// The report divides the difference between a run of this many reads and a run of one by
// MbpollReads - 1, here 99, so the value has to stay above 1.
const int MbpollReads = 100;   // reads per mbpoll process

} // namespace

// Runs the four clients in turns on one line and compares their medians. On a failure it returns
// early with the reason in the summary and no table lines; the title is set first, so the section
// can still be told apart.
Section rtuRoad(int repeats)
{
    Section section;
    section.title = QStringLiteral("8. Request road over Modbus RTU: a pty pair at 115200 baud");

    const QJsonObject unit = commonBlockUnit(Slave);
    // Declared before the simulator and the window, so it is destroyed after both: the two ends of
    // the line outlive the programs that hold them open.
    PtyPair pty;
    if (!pty.open()) {
        section.summary = QStringLiteral("no pty pair: ") + pty.errorString();
        return section;
    }
    SimProcess sim;
    // The simulator takes one end of the pair without parity; the window's settings and the mbpoll
    // arguments below have to agree with that and with the baud rate, or the frames would not be
    // understood.
    if (!sim.startRtu(SimProcess::writeProfile(workDir(), QJsonObject{{"units", QJsonObject{{"3", unit}}}}),
                      pty.simEnd(), Baud, 'N')) {
        section.summary = QStringLiteral("simulator did not start");
        return section;
    }
    addSerialPortName(pty.programEnd());
    // The store is emptied before the port settings go in, and both happen before the window is
    // made, so that nothing an earlier section wrote can mix with this connection.
    clearSettingsStore();
    writeStore({{QStringLiteral("Port/ConnectSerial"), true},
                {QStringLiteral("Port/NamePort"), pty.programEnd()},
                {QStringLiteral("Port/BaudRate"), Baud},
                {QStringLiteral("Port/Parity"), 0},
                {QStringLiteral("Port/Stop"), 1},
                {QStringLiteral("Port/DataBits"), 8},
                {QStringLiteral("Port/TimeOut"), 1000},
                {QStringLiteral("Port/Retries"), 0}});

    MainWindow window;
    if (!connectAndWait(window)) {
        section.summary = QStringLiteral("main window did not connect over RTU");
        return section;
    }
    ModulForm *frame = newWiredFrame(&window, QStringLiteral("KX-8AI"));
    frame->setID(Slave);
    frame->findChild<QPushButton *>(QStringLiteral("btID"))->click();
    // One read outside the timing: it proves that the frame, the window and the simulator work
    // together, and it keeps first-time costs out of the first batch.
    if (!frameRead(frame)) {
        section.summary = QStringLiteral("warm-up read failed");
        return section;
    }

    // The code ties the direct reader to the window: the number registered with setReceiver and
    // the one given to direct.run have to be the same for replies to find their way back.
    const int DirectCode = 99;
    DirectReader direct;
    direct.window = &window;
    direct.block = Block;
    window.setReceiver(DirectCode, &direct);
    QList<QModbusDataUnit> bareUnits;
    // Lays the block out Rounds times in one flat list, so the bare client gets the same reads, in
    // the same order and number, as the road: 50 × 6 = 300 units.
    for (int r = 0; r < Rounds; ++r) {
        for (const auto &block : Block)
            bareUnits << QModbusDataUnit(QModbusDataUnit::HoldingRegisters, block.first, quint16(block.second));
    }
    // The same 115200 baud, 8 data bits, no parity and 1 stop bit as in the window's settings, put
    // as mbpoll's command-line options.
    const QStringList mbpollLine = {QStringLiteral("-m"), QStringLiteral("rtu"), QStringLiteral("-b"),
                                    QString::number(Baud), QStringLiteral("-P"), QStringLiteral("none"),
                                    QStringLiteral("-d"), QStringLiteral("8"), QStringLiteral("-s"),
                                    QStringLiteral("1")};

    // In turns: the road through the frame, the main window alone and the
    // window's client bare; then the window lets the line go for mbpoll.
    QVector<double> road, alone, bare, mbpoll;
    for (int r = 0; r < repeats; ++r) {
        // The first round uses the connection made for the warm-up. Later rounds have to connect
        // again, because each round ends with the port given up to mbpoll.
        if (r > 0 && !connectAndWait(window)) {
            section.summary = QStringLiteral("main window did not connect again");
            return section;
        }
        // Set anew in each round, after the connection is up and before the timer starts, so that
        // the slave is chosen outside the measured time.
        window.onSetCurrentID(Slave);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < Rounds; ++i) {
            // A failed read ends the whole section, since a batch with a read missing would still
            // be divided by the full number of requests and look too fast.
            if (!frameRead(frame)) {
                section.summary = QStringLiteral("a road read failed");
                return section;
            }
        }
        // Batch time over the number of single requests, not blocks: 600 ms for 50 rounds of 6
        // reads would give 600 / 300 = 2 ms per request.
        road.append(msSince(timer) / (Rounds * Block.size()));
        alone.append(direct.run(DirectCode, Rounds, 120000));
        bare.append(sequentialUnitReads(window.modbusDevice(), Slave, bareUnits));
        // mbpoll opens the same device itself, so the window must have let it go before the next
        // step; two readers on one line would take each other's bytes.
        if (!disconnectAndWait(window)) {
            section.summary = QStringLiteral("main window did not let the line go");
            return section;
        }
        mbpoll.append(mbpollPerRequest(mbpollLine, pty.programEnd(), Slave, MbpollReads));
        // Done after the four measurements of the round, so clearing costs none of them time and
        // the log does not pile up from batch to batch.
        sim.clearLog();
    }
    // This median is the divisor of the ratios in the table and the summary, so a zero or negative
    // value has to stop here.
    if (median(mbpoll) <= 0) {
        section.summary = QStringLiteral("mbpoll failed on the line");
        return section;
    }

    const double roadMs = median(road), aloneMs = median(alone), bareMs = median(bare), mbMs = median(mbpoll);
    // One request and its answer on a real line: 8N1 is 10 bits a byte.
    // Read request 8 bytes; answer 5 + 2 × count bytes; the block's mean.
    double wireBytes = 0.0;
    // Worked through for the listed block: a read of 4 registers takes 8 + 5 + 8 = 21 bytes and a
    // read of one takes 15, so the sum is 2 × 21 + 4 × 15 = 102 and the mean 17 bytes.
    for (const auto &block : Block)
        wireBytes += 8 + 5 + 2 * block.second;
    wireBytes /= Block.size();
    // Bytes to bits, then seconds to milliseconds: 17 × 10 × 1000 / 115200 is about 1.48 ms. The
    // value is only quoted in the closing text; it is not added to a measured time.
    const double wireMs = wireBytes * 10.0 * 1000.0 / Baud;
    // Each arg call fills the lowest placeholder still left, so the calls have to stay in the
    // order of %1 to %5. The arg after a literal belongs to that literal alone, which is why each
    // table row starts again from %1.
    section.lines << QStringLiteral("The program's end of a socat pty pair, the simulator on the other, both set "
                                    "to %1 baud 8N1. The road: a ModulForm wired to the real MainWindow reads the "
                                    "common block (6 reads: 200×4, 212×4, 512, 513, 517, 522) of slave 3, %2 times "
                                    "per batch. The main window alone: the same reads sent straight to the window, "
                                    "each when the last reply has been handed over (no frame step). Bare: the "
                                    "window's own RtuClient behind its gate, the same reads sent one after the "
                                    "other through LineGate::send, each when the last has ended. mbpoll (libmodbus) "
                                    "reads each block %3 times in one process and once (three processes of each, "
                                    "the fastest counting), on the same device once "
                                    "the window has let it go; the difference, divided by %4, drops process start "
                                    "and port opening. %5 batches, in turns; medians.")
                         .arg(Baud).arg(Rounds).arg(MbpollReads).arg(MbpollReads - 1).arg(repeats)
                  << QString()
                  << QStringLiteral("| client | per request | ratio to mbpoll |")
                  << QStringLiteral("|---|---|---|")
                  << QStringLiteral("| main window + module frame (the road) | %1 | %2 |").arg(ms(roadMs), ratio(roadMs / mbMs))
                  << QStringLiteral("| main window alone (no frame step) | %1 | %2 |").arg(ms(aloneMs), ratio(aloneMs / mbMs))
                  << QStringLiteral("| bare RtuClient behind its gate, back to back | %1 | %2 |").arg(ms(bareMs), ratio(bareMs / mbMs))
                  << QStringLiteral("| mbpoll (libmodbus), %1 reads per process | %2 | 1.00× |").arg(MbpollReads).arg(ms(mbMs))
                  << QString()
                  << QStringLiteral("A pty pair passes bytes as fast as they come, whatever baud rate is set, so "
                                    "there is no wire time here; on a real line a read of the block would take "
                                    "some %1 more on the wire (%2 bytes on average, 10 bits each), for every "
                                    "client alike. Most of what stands between the bare client and mbpoll is the "
                                    "gate's wait for a free line: it keeps the silence between frames (1.75 ms at "
                                    "this rate, counted in whole milliseconds: 2 ms) after the last byte of an "
                                    "answer before the next request goes out, on a timer of the event loop, where "
                                    "mbpoll sends at once; the rest is the event loop's turns between the answer, "
                                    "the reply's hand-over and the next write. Main window alone less bare: %3; the road less the main window alone (the frame's 1 ms "
                                    "step and status texts): %4. The frame's step runs out while the gate keeps "
                                    "the silence after the answer, so it hardly shows; a difference below the "
                                    "batches' spread is noise.")
                         .arg(ms(wireMs), QString::number(wireBytes, 'f', 1), ms(aloneMs - bareMs),
                              ms(roadMs - aloneMs));
    // The ratio at the end sets the road against mbpoll; the other two clients appear here with
    // their times only.
    section.summary = QStringLiteral("RTU road %1 per request, alone %2, bare RtuClient %3, mbpoll %4 (%5)")
                          .arg(ms(roadMs), ms(aloneMs), ms(bareMs), ms(mbMs), ratio(roadMs / mbMs));
    return section;
}

} // namespace bench
