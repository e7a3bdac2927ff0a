// The request road: the common register block of one module read through
// the real main window and a module frame, against mbpoll (a C client on
// libmodbus) and a bare Qt Modbus client reading the same registers from
// the same simulator. The road's own overhead is the road's time per
// request less the bare Qt client's. The block handed over whole at once
// shows what one request in flight per module costs over TCP: the bare
// client has all six in flight together.
#include "benchutil.h"

#include <QLineEdit>
#include <QModbusReply>
#include <QModbusTcpClient>
#include <QProcess>
#include <QPushButton>

#include <memory>

#include "mainwindow.h"
#include "modulform.h"
#include "simprocess.h"
#include "windowfixture.h"

namespace bench {

namespace {

// Times one register block read in six ways from the same simulator and reports the medians.
// requestRoad() sets everything up, then has each batch run the frame, DirectReader, the
// sequential bare client, BurstReader, burstReads() and mbpoll in turn. Each way yields a mean
// time per request in ms, so the results can be subtracted and divided directly. The readers that
// go through the window depend on its dispatch: each must be registered under its code before its
// run() selects that code, and its answers come back while waitUntil() waits.
const int Slave = 3;
// With the six reads of Block this makes 600 requests per batch for each way of reading except
// mbpoll.
const int Rounds = 100;       // block reads per batch
// The report divides by one less than this, 999, because the time of a process with a single read
// is taken off first.
const int MbpollReads = 1000; // reads per mbpoll process

// Hands the whole block to the main window at once, `rounds` times, each
// round once every read of the last one has been answered.
struct BurstReader : QObject
{
    MainWindow *window = nullptr;
    // Answers still to come in the current round.
    int left = 0;
    // Rounds not yet begun; sendBlock() lowers it before it sends, so it is already 0 throughout
    // the last round.
    int roundsLeft = 0;

    double run(int code, int rounds, int timeoutMs)
    {
        // Selects the code whose receiver gets the answers; this object must already be registered
        // under it, or left would never fall.
        window->onSetCurrentModul(code);
        roundsLeft = rounds;
        QElapsedTimer timer;
        timer.start();
        sendBlock();
        // Both counters are needed: roundsLeft alone is 0 as soon as the last round is sent. With
        // two rounds it goes 1, then 0, and only the twelfth answer brings left to 0 with no round
        // to follow. A timeout gives -1.
        if (!waitUntil([this] { return roundsLeft == 0 && left == 0; }, timeoutMs))
            return -1.0;
        // The mean over all requests: 300 ms for 100 rounds of six is 0.5 ms each.
        return msSince(timer) / (rounds * Block.size());
    }
    void sendBlock()
    {
        --roundsLeft;
        // Set to the full count before the first read is handed over, so that no answer can bring
        // it to 0 while the round is still being sent.
        left = Block.size();
        for (const auto &read : Block)
            window->onReadDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, read.first, quint16(read.second)));
    }
    void setDataUnit(QModbusDataUnit)
    {
        // The last answer of a round starts the next one from within its own dispatch, so no idle
        // wait falls between rounds. This counts answers without looking at their data.
        if (--left == 0 && roundsLeft > 0)
            sendBlock();
    }
};

// The bare client sends the block's six reads at once, `rounds` times;
// the mean time per read in ms, -1 when a round did not end.
double burstReads(QModbusTcpClient *client, int rounds)
{
    QElapsedTimer timer;
    timer.start();
    for (int r = 0; r < rounds; ++r) {
        int left = Block.size();
        // The loop does not return to the event loop between requests, so no reply is handled
        // before all six have been handed to the client.
        for (const auto &read : Block) {
            QModbusReply *reply = client->sendReadRequest(
                QModbusDataUnit(QModbusDataUnit::HoldingRegisters, read.first, quint16(read.second)), Slave);
            // A null reply means the request could not be sent.
            if (!reply)
                return -1.0;
            // finished is emitted for failed replies as well, so left counts replies that have
            // ended, whatever their result. The reply belongs to the caller, and deleteLater()
            // frees it only after its own signal has been handled.
            QObject::connect(reply, &QModbusReply::finished, reply, [reply, &left] {
                --left;
                reply->deleteLater();
            });
        }
        // The 10 s limit is for one round, not for the whole call.
        if (!waitUntil([&left] { return left == 0; }, 10000))
            return -1.0;
    }
    return msSince(timer) / (rounds * Block.size());
}

} // namespace

// When setup or a road read fails, the section comes back with its title and a summary naming the
// failure, but with no table.
Section requestRoad(int repeats)
{
    Section section;
    section.title = QStringLiteral("2. Request road: the common block of one module, read repeatedly");

    const QJsonObject unit = commonBlockUnit(Slave);
    SimProcess sim;
    // The key "3" is Slave written out, as is "slave 3" in the report text; all of them have to
    // change together.
    if (!sim.startTcp(SimProcess::writeProfile(workDir(), QJsonObject{{"units", QJsonObject{{"3", unit}}}}))) {
        section.summary = QStringLiteral("simulator did not start");
        return section;
    }

    writeTcpSettings(sim.port(), 1000);
    MainWindow window;
    if (!connectAndWait(window)) {
        section.summary = QStringLiteral("main window did not connect");
        return section;
    }
    ModulForm *frame = newWiredFrame(&window, QStringLiteral("KX-8AI"));
    frame->setID(Slave);
    frame->findChild<QPushButton *>(QStringLiteral("btID"))->click();

    QObject owner;
    QModbusTcpClient *bare = connectClient(sim.port(), &owner);
    // The block repeated Rounds times as (slave, (address, count)), 600 entries in the order of
    // Block, so that the bare client reads what the road reads.
    QVector<QPair<int, QPair<int, int>>> bareReads;
    for (int r = 0; r < Rounds; ++r) {
        for (const auto &block : Block)
            bareReads.append(qMakePair(Slave, block));
    }
    // This first frame read is not timed, so one-time costs stay out of the first batch.
    if (!bare || !frameRead(frame)) {
        section.summary = QStringLiteral("warm-up read failed");
        return section;
    }

    // The road alone: reads sent straight to the main window under a code
    // of their own, each as soon as the last reply has been dispatched.
    const int DirectCode = 99;
    DirectReader direct;
    direct.window = &window;
    direct.block = Block;
    window.setReceiver(DirectCode, &direct);
    // A code of its own keeps the two readers apart: answers to the direct reads cannot count down
    // the burst's left.
    const int BurstCode = 98;
    BurstReader burst;
    burst.window = &window;
    window.setReceiver(BurstCode, &burst);

    QVector<double> road, direct1, qt, mbpoll, roadBurst, qtBurst;
    // Every way is run once in each batch, so that a slow spell of the machine falls on all of
    // them and not on one alone.
    for (int r = 0; r < repeats; ++r) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < Rounds; ++i) {
            // A failed read ends the section, because the division below assumes that all 600
            // requests were made.
            if (!frameRead(frame)) {
                section.summary = QStringLiteral("a road read failed");
                return section;
            }
        }
        road.append(msSince(timer) / (Rounds * Block.size()));
        // 60 s for 600 requests allows 100 ms each on average before the batch is given up.
        direct1.append(direct.run(DirectCode, Rounds, 60000));
        qt.append(sequentialReads(bare, bareReads));
        roadBurst.append(burst.run(BurstCode, Rounds, 60000));
        qtBurst.append(burstReads(bare, Rounds));
        mbpoll.append(mbpollPerRequest({QStringLiteral("-m"), QStringLiteral("tcp"), QStringLiteral("-p"),
                                         QString::number(sim.port())},
                                        QStringLiteral("127.0.0.1"), Slave, MbpollReads));
        // Done after the last timing of the batch, so that it counts in no figure.
        sim.clearLog();
    }

    // The median keeps one disturbed batch from moving the result: 0.5, 0.6 and 3.0 ms give 0.6,
    // where the mean would be about 1.4.
    const double roadMs = median(road);
    const double directMs = median(direct1);
    const double qtMs = median(qt);
    const double mbpollMs = median(mbpoll);
    const double roadBurstMs = median(roadBurst);
    const double qtBurstMs = median(qtBurst);
    // With road 1.9, main window alone 0.5 and bare client 0.3 ms, the overhead is 1.6 ms, 0.6 ms
    // of it beyond the frame's 1 ms step, and the road's own work is 0.2 ms. The closing paragraph
    // is chosen by the burst medians: if the window's is lower or equal, both of its times are
    // given; if it is higher, say 0.9 against 0.4, the cost is given as the difference, 0.5 ms.
    section.lines << QStringLiteral("The road: a ModulForm wired to the real MainWindow reads the common block "
                                    "(6 reads: 200×4, 212×4, 512, 513, 517, 522) of slave 3, %1 times per batch, "
                                    "each read sent when the last has answered. The bare Qt client sends the same "
                                    "reads back to back. mbpoll reads each block %2 times in one process (a slave "
                                    "list of 3 repeated) and once, three processes of each, the fastest counting; "
                                    "the difference, divided by %3, drops process "
                                    "start and connect. %4 batches, in turns; medians.")
                         .arg(Rounds).arg(MbpollReads).arg(MbpollReads - 1).arg(repeats)
                  << QString()
                  << QStringLiteral("| client | per request | ratio to mbpoll |")
                  << QStringLiteral("|---|---|---|")
                  << QStringLiteral("| main window + module frame (the road) | %1 | %2 |").arg(ms(roadMs), ratio(roadMs / mbpollMs))
                  << QStringLiteral("| main window alone (the road without the frame's 1 ms step) | %1 | %2 |").arg(ms(directMs), ratio(directMs / mbpollMs))
                  << QStringLiteral("| bare QModbusTcpClient, back to back | %1 | %2 |").arg(ms(qtMs), ratio(qtMs / mbpollMs))
                  << QStringLiteral("| mbpoll (libmodbus), %1 reads per process | %2 | 1.00× |").arg(MbpollReads).arg(ms(mbpollMs))
                  << QString()
                  << QStringLiteral("The road's own overhead per request (road less bare Qt client): %1. "
                                    "It holds the frame's 1 ms step timer between a reply and the next read "
                                    "(a wait, not work) and, for the rest (%2), the status bar and run-log "
                                    "texts, the frame's status line and the reply dispatch.")
                         .arg(ms(roadMs - qtMs), ms(roadMs - qtMs - 1.0))
                  << QString()
                  << QStringLiteral("The road's own work per request, without the frame's step (main window alone "
                                    "less bare Qt client): %1. It is the two status-bar texts and run-log entries "
                                    "of each read (\"читаем данные\" and the reply line), the request's routing "
                                    "record and its TCP read deadline timer.")
                         .arg(ms(directMs - qtMs))
                  << QString()
                  << QStringLiteral("Over TCP the road has one request to a module in flight at a time, so that "
                                    "no answer asked before a write to the module comes after it. The block "
                                    "handed over whole, %1 times per batch:")
                         .arg(Rounds)
                  << QString()
                  << QStringLiteral("| client | per request | ratio to the bare client |")
                  << QStringLiteral("|---|---|---|")
                  << QStringLiteral("| main window, six reads at once, one in flight | %1 | %2 |")
                         .arg(ms(roadBurstMs), ratio(roadBurstMs / qtBurstMs))
                  << QStringLiteral("| bare QModbusTcpClient, six reads in flight together | %1 | 1.00× |").arg(ms(qtBurstMs))
                  << QString()
                  << (roadBurstMs <= qtBurstMs
                          ? QStringLiteral("Handed over at once, the six reads go one after another, each once the "
                                           "answer before it has come: %1 per request, against %2 read one at a "
                                           "time (main window alone, above). The bare client's six in flight "
                                           "together take longer on this loopback, most likely because Qt's Modbus "
                                           "TCP client leaves Nagle's algorithm on, so that the requests written "
                                           "after the first wait for the peer's acknowledgement. One request in "
                                           "flight costs nothing "
                                           "measurable here; on a link with a long round trip it costs that round "
                                           "trip for each request that would have gone beside another.")
                                .arg(ms(roadBurstMs), ms(directMs))
                          : QStringLiteral("One request in flight costs a block handed over at once %1 per request "
                                           "(main window at once less bare client at once); read one at a time, as "
                                           "the frames and walks read, the main window takes %2 per request.")
                                .arg(ms(roadBurstMs - qtBurstMs), ms(directMs)));
    // All seven texts go into one arg() call, which replaces the markers in a single pass, so
    // their order here must follow %1 to %7.
    section.summary = QStringLiteral("road %1 per request, mbpoll %2 (%3); road's own overhead %4, %5 without the "
                                     "step; a block at once %6 per request, bare client %7")
                          .arg(ms(roadMs), ms(mbpollMs), ratio(roadMs / mbpollMs), ms(roadMs - qtMs),
                               ms(directMs - qtMs), ms(roadBurstMs), ms(qtBurstMs));
    return section;
}

} // namespace bench
