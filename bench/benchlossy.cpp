// A lossy serial line: forty reads of one module through the serial client
// and its gate, on a clean line, on one that loses every tenth request, on
// the same after an answer that came seconds late, and on lines that put a
// noise byte before or a stray byte after every tenth answer, and of a
// module without function 8 that the line lost one request of; a module
// that was off for twenty requests and answers again, one that echoes
// function 8, one that ignores it and one that refuses it; and a module
// that answers function 3 only, after one lost frame. A lost frame should
// cost its time-out and one settling round trip, whatever came before, and
// whatever function the module lacks; a noise or stray byte no answer and
// no time-out; a module back from its silence one settling round trip,
// whatever it does with function 8; a module that no way can prove is
// reached again within the bound of lateness.
#include "benchutil.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "gatedline.h"
#include "rs485line.h"

namespace bench {

namespace {

const int Unit = 1;
const int Reads = 40;
const int TimeoutMs = 500;
const int Retries = 3;
const int DropNth = 10;
const int LateAddress = 0x610;   // not one of the forty reads' registers
const int LateMs = 5000;
const int ByteNth = 10;          // every n-th answer has a noise or stray byte

// Opens `line` and the program's client with its gate on it (its
// time-out `timeoutMs`): the failure, or an empty text.
QString openGated(Rs485Line &line, std::unique_ptr<GatedLine> &gated, int timeoutMs = TimeoutMs)
{
    if (!line.open())
        return QStringLiteral("no RS-485 line: ") + line.errorString();
    gated = std::make_unique<GatedLine>(line.programEnd(), timeoutMs, Retries);
    if (!gated->open())
        return QStringLiteral("the serial client did not open: ") + gated->client.errorString();
    return QString();
}

// What one case of one batch measured.
struct Case
{
    QString failure;     // empty when the case ran
    double totalMs = 0;  // the forty reads
    int lost = 0;        // requests the line lost during them
    int echoes = 0;      // settling requests (the echo, or a read) during them
    int tries = 0;       // requests the line carried during them
    int failed = 0;      // reads that ended with an error
    int wrong = 0;       // reads that showed another register's value
    int late = 0;        // answers told late during them
    QVector<double> waits;   // from each lost request to the next request
};

// Forty reads of registers 0x600..0x603 in turn, each sent when the last
// has ended, on a line of its own; `dropNth` 0 for a clean line; with
// `lateFirst` one read of another register is answered LateMs late first
// and the line has answered everything before the forty start, so that
// the module owes the gate those answers and the gate settles it itself;
// `noise` goes onto the line before, `stray` after every ByteNth-th answer;
// with `noEchoLostOnce` the module ignores function 8 and the line loses
// the first request of 0x601.
Case runCase(int dropNth, bool lateFirst, const QByteArray &noise = {}, const QByteArray &stray = {},
             bool noEchoLostOnce = false)
{
    Case result;
    Rs485Line line;
    line.addModule(Unit);
    if (noEchoLostOnce) {
        line.ignoreDiagnostics(Unit);
        line.drop(Unit, 0x601, 1);
    }
    if (!noise.isEmpty() || !stray.isEmpty()) {
        Rs485Rule bytes;
        bytes.unit = Unit;
        bytes.noiseBefore = noise;
        bytes.strayAfter = stray;
        bytes.everyNth = ByteNth;
        line.addRule(bytes);
    }
    if (lateFirst) {
        Rs485Rule late;
        late.unit = Unit;
        late.firstAddress = late.lastAddress = LateAddress;
        late.delayMs = LateMs;
        late.times = 1;
        line.addRule(late);
    }
    std::unique_ptr<GatedLine> client;
    result.failure = openGated(line, client);
    if (!result.failure.isEmpty())
        return result;
    GatedLine &gated = *client;
    int late = 0;
    QObject::connect(&gated.gate, &LineGate::answeredLate, &gated.gate, [&late] { ++late; });

    if (lateFirst) {
        // Every try of it and the settling echo time out; the module
        // answers them all once its 5 s are over.
        gatedAsk(&gated.client, Unit, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, LateAddress, 1),
                 4 * LateMs);
        if (!line.waitIdle(4 * LateMs)
            || !waitUntil([&] { return late >= gated.gate.owed(Unit); }, 2000)) {
            result.failure = QStringLiteral("the late answers did not all come");
            return result;
        }
        // Each late answer paid the tries up to its own: nothing is owed,
        // and the forty reads need no settling for it.
        if (gated.gate.owed(Unit) != 0) {
            result.failure = QStringLiteral("the late answers left tries owed");
            return result;
        }
    }
    late = 0;
    line.clearLog();
    line.dropEveryNthRequest(dropNth);

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < Reads; ++i) {
        const int address = 0x600 + i % 4;
        QModbusDataUnit shown;
        const QModbusDevice::Error error = gatedAsk(
            &gated.client, Unit, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, address, 1), 30000, &shown);
        if (error == QModbusDevice::UnknownError) {
            result.failure = QStringLiteral("read %1 never ended").arg(i);
            return result;
        }
        if (error != QModbusDevice::NoError)
            ++result.failed;
        else if (shown.startAddress() != address || shown.valueCount() != 1
                 || shown.value(0) != Rs485Line::defaultValue(Unit, address))
            ++result.wrong;
    }
    result.totalMs = msSince(timer);
    result.late = late;
    const Rs485Line::Log log = line.log();
    for (int i = 0; i < log.size(); ++i) {
        const Rs485Line::Entry &entry = log.at(i);
        ++result.tries;
        if (entry.outcome == QLatin1String("lineDropped") || entry.outcome == QLatin1String("dropped")) {
            ++result.lost;
            if (i + 1 < log.size())
                result.waits << double(log.at(i + 1).msSinceStart - entry.msSinceStart);
        } else if (entry.function != 3 || entry.count != 1 || entry.address < 0x600 || entry.address > 0x603) {
            ++result.echoes;   // none of the forty reads: a settling request
        }
    }
    return result;
}

// What (g) measured in one batch: a module off for OffRequests reads, then
// on again.
struct Return
{
    QString failure;
    QString frames;           // the frames from the first read after the return to the first good one
    double backMs = 0;        // from the start of the first read after its return to the end of the first good one
                              // (or of the last before the give-up)
    double floorMs = 0;       // a settling round trip and a read's, after an idle line (median of FloorSamples)
    double roundTripMs = 0;   // a prompt read's, after it was back (median)
    int backFrames = 0;       // frames on the line from the first read after the return to the first good one
    int backUnanswered = 0;   // of them, those the module left unanswered
    int settling = 0;         // settling frames on the line from its return on
    int mostInOne = 0;        // the most settling frames one request put on the line, off or back
    int firstGood = 0;        // reads after its return until the first good one (1: the first); 0: none
    int backReads = 0;        // reads from its return to the first good one, or to the give-up
    int failed = 0;           // reads that failed after the first good one
    int wrong = 0;            // reads that showed another register's value
};

const int OffRequests = 20;
const int BackReads = 20;
// (g) at a short time-out, where a settling try that waits one out costs
// many times the round trip.
const int ReturnTimeoutMs = 100;
// Each batch of (g) times a single read: more of them than of the others.
const int ReturnBatches = 5;
// Reads of a module not reached again go on this long after its return.
const int ReturnGiveUpMs = 2 * ModuleDebts::MaxLateMs + 5000;
// The frames shown of the first request after the return, at most.
const int ShownFrames = 8;
// How the module of (g) takes the diagnostic echo (function 8): it echoes
// it, ignores it (no answer) or refuses it (exception 1).
enum class Echo { Echoes, Ignores, Refuses };
const int EchoKindCount = 3;
const Echo EchoKinds[EchoKindCount] = {Echo::Echoes, Echo::Ignores, Echo::Refuses};

QString echoName(Echo echo)
{
    switch (echo) {
    case Echo::Echoes:
        return QStringLiteral("echoes function 8");
    case Echo::Ignores:
        return QStringLiteral("ignores function 8");
    case Echo::Refuses:
        return QStringLiteral("refuses function 8 (exception 1)");
    }
    return QString();
}

// The first read after the return asks a register that no try of the
// silence asked, so that an owed answer could be taken for it: the module
// has to be settled first.
const int FreshAddress = 0x618;
// The floor's reads: two other registers, the first as long on the wire as
// a settling frame.
const int FloorAddress = 0x620;
const int IdleMs = 700;
const int FloorSamples = 3;

// Reads of 0x600..0x603 in turn (as in the other cases) of a module that
// answers nothing for OffRequests reads and then answers everything but
// the echo as `echo` says; the first read after its return is of
// FreshAddress.
Return runReturn(Echo echo)
{
    Return result;
    Rs485Line line;
    line.addModule(Unit);
    if (echo == Echo::Ignores)
        line.ignoreDiagnostics(Unit);
    else if (echo == Echo::Refuses)
        line.setDiagnostics(Unit, false);
    std::atomic<bool> off{false};
    line.setChooser([&off](const Rs485Line::Entry &, Rs485Rule &effect) {
        if (off)
            effect.drop = true;
    });
    std::unique_ptr<GatedLine> client;
    result.failure = openGated(line, client, ReturnTimeoutMs);
    if (!result.failure.isEmpty())
        return result;
    GatedLine &gated = *client;
    const auto isSettling = [](const Rs485Line::Entry &entry) {
        return entry.function != 3 || entry.count != 1 || entry.address < 0x600
               || (entry.address > 0x603 && entry.address != FreshAddress);
    };
    int read = 0;
    const auto readAt = [&](int address, double *tookMs, bool *good) {
        const int logFrom = line.log().size();
        QElapsedTimer timer;
        timer.start();
        QModbusDataUnit shown;
        const QModbusDevice::Error error = gatedAsk(
            &gated.client, Unit, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, address, 1), 60000, &shown);
        *tookMs = msSince(timer);
        *good = error == QModbusDevice::NoError;
        if (*good && (shown.valueCount() != 1 || shown.value(0) != Rs485Line::defaultValue(Unit, address))) {
            ++result.wrong;
            *good = false;
        }
        const Rs485Line::Log log = line.log();
        int settling = 0;
        for (int i = logFrom; i < log.size(); ++i)
            settling += isSettling(log.at(i)) ? 1 : 0;
        result.mostInOne = qMax(result.mostInOne, settling);
        return error;
    };
    const auto readNext = [&](double *tookMs, bool *good) { return readAt(0x600 + read++ % 4, tookMs, good); };
    double tookMs = 0;
    bool good = false;
    // The module has answered before it goes off.
    for (int i = 0; i < 4; ++i)
        readNext(&tookMs, &good);
    // The floor: after an idle line, a read as long as a settling frame and
    // the read after it, each sent when the last has ended, as a settled
    // request sends its settling try and then its own.
    QVector<double> floors;
    for (int i = 0; i < FloorSamples; ++i) {
        waitUntil([] { return false; }, IdleMs);
        QElapsedTimer timer;
        timer.start();
        double settleMs = 0, readMs = 0;
        bool settled = false, readGood = false;
        readAt(FloorAddress, &settleMs, &settled);
        readAt(FloorAddress + 1, &readMs, &readGood);
        if (!settled || !readGood) {
            result.failure = QStringLiteral("a read of the floor failed");
            return result;
        }
        floors << msSince(timer);
    }
    result.floorMs = median(floors);
    result.mostInOne = 0;
    off = true;
    for (int i = 0; i < OffRequests; ++i) {
        if (readNext(&tookMs, &good) == QModbusDevice::UnknownError) {
            result.failure = QStringLiteral("a read never ended while the module was off");
            return result;
        }
    }
    off = false;
    const int backFrom = line.log().size();
    // Read until the first good read (or the give-up), then BackReads more.
    QElapsedTimer back;
    back.start();
    QVector<double> trips;
    for (int i = 0, after = 0; after < BackReads; ++i) {
        if (result.firstGood == 0 && back.elapsed() > ReturnGiveUpMs)
            break;
        const QModbusDevice::Error error = i == 0 ? readAt(FreshAddress, &tookMs, &good) : readNext(&tookMs, &good);
        if (error == QModbusDevice::UnknownError) {
            result.failure = QStringLiteral("a read never ended once the module was back");
            return result;
        }
        if (result.firstGood == 0) {
            result.backMs += tookMs;
            result.backReads = i + 1;
        }
        if (good && result.firstGood == 0) {
            result.firstGood = i + 1;
            result.backFrames = line.log().size() - backFrom;
        } else if (result.firstGood > 0) {
            ++after;
            if (good)
                trips << tookMs;
            else
                ++result.failed;
        }
    }
    const Rs485Line::Log log = line.log();
    if (result.firstGood == 0)
        result.backFrames = log.size() - backFrom;
    QStringList frames;
    for (int e = backFrom; e < backFrom + result.backFrames; ++e) {
        const QString text = frameText(log.at(e));
        if (text.endsWith(QStringLiteral(" –")))
            ++result.backUnanswered;
        if (frames.size() < ShownFrames)
            frames << text;
    }
    if (result.backFrames > ShownFrames)
        frames << QStringLiteral("… (%1 in all)").arg(result.backFrames);
    result.frames = frames.join(QStringLiteral(", "));
    result.roundTripMs = median(trips);
    for (int e = backFrom; e < log.size(); ++e)
        result.settling += isSettling(log.at(e)) ? 1 : 0;
    return result;
}

// What (h) measured in one batch: a module that answers function 3 only
// (of one register only, with `oneRegister`), read at 0x600 and 0x601 in
// turn, loses one frame of 0x600.
struct Held
{
    QString failure;
    double reachedMs = -1;    // from the lost frame to the answer of the first good read of 0x601; -1: none
    double retryMs = -1;      // from the lost frame to its retry, whose answer may still be owed
    double unsettledMs = -1;  // from the lost frame to the end of the last settling try before 0x601 was reached
    int notSent = 0;          // reads of 0x601 not sent or failed meanwhile
    int settling = 0;         // settling frames on the line meanwhile (once 0x601 was reached)
    int wrong = 0;            // reads that showed another register's value
};

// How long (h) waits for 0x601 at most.
const int HeldWaitMs = 2 * ModuleDebts::MaxLateMs + 5000;

Held runHeld(bool oneRegister)
{
    Held result;
    Rs485Line line;
    line.addModule(Unit);
    line.answerOnly(Unit, {3}, oneRegister ? QVector<int>{1} : QVector<int>{});
    std::atomic<bool> lose{false};
    line.setChooser([&lose](const Rs485Line::Entry &request, Rs485Rule &effect) {
        if (lose && request.function == 3 && request.address == 0x600 && request.count == 1) {
            lose = false;
            effect.drop = true;
        }
    });
    std::unique_ptr<GatedLine> client;
    result.failure = openGated(line, client);
    if (!result.failure.isEmpty())
        return result;
    GatedLine &gated = *client;
    const auto readOf = [&](int address, bool *good) {
        QModbusDataUnit shown;
        const QModbusDevice::Error error = gatedAsk(
            &gated.client, Unit, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, address, 1), 60000, &shown);
        *good = error == QModbusDevice::NoError;
        if (*good && (shown.valueCount() != 1 || shown.value(0) != Rs485Line::defaultValue(Unit, address))) {
            ++result.wrong;
            *good = false;
        }
        return error;
    };
    bool good = false;
    for (int i = 0; i < 4; ++i)
        readOf(0x600 + i % 2, &good);
    lose = true;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; timer.elapsed() < HeldWaitMs; ++i) {
        const int address = 0x600 + i % 2;
        const int logFrom = line.log().size();
        if (readOf(address, &good) == QModbusDevice::UnknownError) {
            result.failure = QStringLiteral("a read never ended");
            return result;
        }
        if (address != 0x601)
            continue;
        if (!good) {
            ++result.notSent;
            continue;
        }
        const Rs485Line::Log log = line.log();
        qint64 lostAt = -1;
        for (const Rs485Line::Entry &entry : log)
            if (entry.outcome == QLatin1String("dropped") && entry.function == 3 && entry.address == 0x600
                && entry.count == 1)
                lostAt = entry.msSinceStart;
        if (lostAt < 0)
            continue;   // the lost frame is still to come
        for (const Rs485Line::Entry &entry : log) {
            if (entry.msSinceStart > lostAt && entry.function == 3 && entry.address == 0x600 && entry.count == 1) {
                result.retryMs = double(entry.msSinceStart - lostAt);
                break;
            }
        }
        for (int e = logFrom; e < log.size(); ++e)
            if (log.at(e).function == 3 && log.at(e).address == 0x601 && log.at(e).count == 1
                && log.at(e).outcome == QLatin1String("answered"))
                result.reachedMs = double(log.at(e).answeredMs - lostAt);
        for (const Rs485Line::Entry &entry : log) {
            if (entry.msSinceStart >= lostAt
                && (entry.function != 3 || entry.count != 1 || (entry.address != 0x600 && entry.address != 0x601))) {
                ++result.settling;
                // The request that could not settle it ended with this
                // try: answered, or once its time-out was waited out.
                const qint64 end = entry.answeredMs >= 0 ? entry.answeredMs : entry.msSinceStart + TimeoutMs;
                result.unsettledMs = qMax(result.unsettledMs, double(end - lostAt));
            }
        }
        break;
    }
    return result;
}

// "4" when every batch had the same, "4–5" otherwise.
QString spread(const QVector<int> &values)
{
    if (values.isEmpty())
        return QStringLiteral("—");
    const auto minMax = std::minmax_element(values.begin(), values.end());
    if (*minMax.first == *minMax.second)
        return QString::number(*minMax.first);
    return QStringLiteral("%1–%2").arg(*minMax.first).arg(*minMax.second);
}

// Rows (g), `returnBatches` batches of each module, and (h): the lines of
// their tables, and their summary.
QStringList returnLines(int repeats, int returnBatches, QString *summary)
{
    QStringList lines;
    lines
        << QString()
        << QStringLiteral("(g) a module off for %1 requests, then on: the same reads on a line of its own, at a "
                          "time-out of %9 ms (%10 retries); the module has answered four reads, then answers nothing "
                          "(every frame it hears is dropped) during %1 reads, and answers everything from the next "
                          "read on (read until the first good read and %2 reads more), but the diagnostic echo "
                          "(function 8) as its kind says: it echoes it, ignores it (no answer) or refuses it "
                          "(exception 1). The first read after its return is of register 0x%4, which no try of the "
                          "silence asked: an answer owed to those tries could be taken for it, so the module must first be settled by a way "
                          "that proves. Timed from the start of that read (the module's first answer comes within "
                          "it) to the end of the first good read. The floor is measured the same way, before the "
                          "module goes off: after %5 ms of an idle line, a read of 0x%6 (its frames as long as a "
                          "settling frame's at 9600 baud) and a read of 0x%7 sent when it has ended, timed from the "
                          "start of the first to the end of the second (the median of %8 per batch). Aim: within "
                          "one request, at most 1.2× the floor. A module not reached is read on until %11 ms after "
                          "its return. %3 batches of each module, the modules in turns; medians. The frames are those "
                          "of the line's log from that read to the end of the first good one (or to the give-up), the "
                          "first %12 shown (function@register×count; ✓ answered, ! exception, – unanswered).")
               .arg(OffRequests).arg(BackReads).arg(returnBatches)
               .arg(FreshAddress, 0, 16).arg(IdleMs).arg(FloorAddress, 0, 16).arg(FloorAddress + 1, 0, 16)
               .arg(FloorSamples).arg(ReturnTimeoutMs).arg(Retries).arg(ReturnGiveUpMs)
               .arg(ShownFrames)
        << QString()
        << QStringLiteral("| module | first read after the return to the first good read: median (least–most) | frames "
                          "on the line meanwhile: all / unanswered | those frames | floor (settling + read round trip "
                          "after an idle line) | ratio to floor | reads to the first good one | prompt read round "
                          "trip | settling frames from the return / most in one request, off or back (bound) | "
                          "failed / wrong reads after the first good one |")
        << QStringLiteral("|---|---|---|---|---|---|---|---|---|---|");
    QVector<Return> returns[EchoKindCount];
    QString failures[EchoKindCount];
    for (int r = 0; r < returnBatches; ++r) {
        for (int k = 0; k < EchoKindCount; ++k) {
            if (!failures[k].isEmpty())
                continue;
            const Return run = runReturn(EchoKinds[k]);
            if (!run.failure.isEmpty())
                failures[k] = run.failure;
            else
                returns[k] << run;
        }
    }
    QStringList summaries, eachLines;
    for (int k = 0; k < EchoKindCount; ++k) {
        const QString name = QStringLiteral("(g) a module that %1").arg(echoName(EchoKinds[k]));
        if (!failures[k].isEmpty() || returns[k].isEmpty()) {
            lines << QStringLiteral("| %1 | %2 | | | | | | | | |").arg(name, failures[k]);
            summaries << QStringLiteral("(g) %1: %2").arg(echoName(EchoKinds[k]), failures[k]);
            continue;
        }
        QVector<double> backs, trips, floors;
        QVector<int> settling, most, reads, frames, unanswered;
        QStringList sequences, each;
        int failed = 0, wrong = 0, never = 0;
        for (const Return &run : returns[k]) {
            floors << run.floorMs;
            most << run.mostInOne;
            reads << run.backReads;
            frames << run.backFrames;
            unanswered << run.backUnanswered;
            if (!sequences.contains(run.frames))
                sequences << run.frames;
            if (run.firstGood == 0) {
                ++never;
                each << QStringLiteral("never");
                continue;
            }
            backs << run.backMs;
            trips << run.roundTripMs;
            settling << run.settling;
            failed += run.failed;
            wrong += run.wrong;
            each << ratio(run.backMs / run.floorMs);
        }
        const double floorMs = median(floors);
        QString back = QStringLiteral("never within %1 ms").arg(ReturnGiveUpMs);
        QString backRatio = QStringLiteral("—");
        if (!backs.isEmpty()) {
            const auto minMax = std::minmax_element(backs.begin(), backs.end());
            back = QStringLiteral("%1 (%2–%3)").arg(ms(median(backs), 1)).arg(*minMax.first, 0, 'f', 1)
                       .arg(*minMax.second, 0, 'f', 1);
            backRatio = ratio(median(backs) / floorMs);
            if (never > 0)
                back += QStringLiteral("; %1 of %2 batches never within %3 ms").arg(never).arg(returns[k].size())
                            .arg(ReturnGiveUpMs);
        }
        lines << QStringLiteral("| %1 | %2 | %3 / %4 | %5 | %6 | %7 | %8 |")
                     .arg(name, back)
                     .arg(spread(frames), spread(unanswered), sequences.join(QStringLiteral("; ")), ms(floorMs, 1))
                     .arg(backRatio)
                     .arg(QStringLiteral("%1 | %2 | %3 / %4 (%5) | %6 / %7")
                              .arg(spread(reads), trips.isEmpty() ? QStringLiteral("—") : ms(median(trips), 1))
                              .arg(spread(settling), spread(most))
                              .arg(LineGate::maxSettleFrames(Retries))
                              .arg(failed)
                              .arg(wrong));
        eachLines << QStringLiteral("- %1: %2").arg(name, each.join(QStringLiteral(", ")));
        summaries << QStringLiteral("(g) %1 %2").arg(echoName(EchoKinds[k]).section(QLatin1Char(' '), 0, 0),
                                                     backs.isEmpty() ? QStringLiteral("never") : backRatio);
    }
    lines << QString() << QStringLiteral("Each batch's own ratio to its floor:") << eachLines;

    lines << QString()
          << QStringLiteral("(h) a module that answers reads by function 3 only and ignores every other request "
                            "(function 8 included: no answer, no exception), read at 0x600 and 0x601 in turn, each "
                            "read sent when the last has ended, on a line of its own; after four reads the line loses "
                            "the next frame of 0x600 (its retry is answered). Timed from that lost frame to the answer "
                            "of the first good read of 0x601, against the bound of lateness (ModuleDebts::MaxLateMs, "
                            "%1 ms): the module answers, and no way left may prove, so the gate may have to wait "
                            "until its owed tries pass the bound. The retry's answer may still be owed (the answer it "
                            "took may have been the lost frame's), so no rule can read 0x601 sooner than the bound "
                            "after the retry. README's bound: at most the bound after the end of the first request "
                            "that found the module answering but could not settle it (its last settling try, "
                            "answered or timed out), and the read then takes up to one time-out (%4 ms) of its "
                            "own. In the second case it answers reads of one register "
                            "only, so that no read of another count can prove either. Given up %2 ms after the lost "
                            "frame. Aim: within the bound. %3 batches; medians.")
                 .arg(ModuleDebts::MaxLateMs).arg(HeldWaitMs).arg(repeats).arg(TimeoutMs)
          << QString()
          << QStringLiteral("| case | lost frame to the first good read of 0x601: median (least–most) | lost "
                            "frame to its retry | lost frame to the end of the request that could not settle it | within "
                            "README's bound (after that end) and a read's time-out | reads of "
                            "0x601 not sent or failed meanwhile | settling frames meanwhile | wrong reads |")
          << QStringLiteral("|---|---|---|---|---|---|---|---|");
    for (const bool oneRegister : {false, true}) {
        const QString name = oneRegister ? QStringLiteral("(h) the same, reads of one register only")
                                         : QStringLiteral("(h) function 3 only, one frame of 0x600 lost");
        QVector<double> reached, retries, unsettled;
        QVector<int> notSent, settlingFrames;
        int wrongReads = 0, never = 0, beyond = 0;
        for (int r = 0; r < repeats; ++r) {
            const Held run = runHeld(oneRegister);
            if (!run.failure.isEmpty()) {
                lines << QStringLiteral("| %1 | %2 | | | | | | |").arg(name, run.failure);
                continue;
            }
            if (run.reachedMs < 0) {
                ++never;
            } else {
                reached << run.reachedMs;
                retries << run.retryMs;
                // A module settled without a wait was reached within its request.
                const double from = run.unsettledMs >= 0 ? run.unsettledMs : run.reachedMs;
                unsettled << from;
                if (run.reachedMs > from + ModuleDebts::MaxLateMs + TimeoutMs)
                    ++beyond;
            }
            notSent << run.notSent;
            if (run.reachedMs >= 0)
                settlingFrames << run.settling;
            wrongReads += run.wrong;
        }
        QString when = QStringLiteral("never within %1 ms").arg(HeldWaitMs);
        QString within = QStringLiteral("no");
        if (!reached.isEmpty()) {
            const auto range = std::minmax_element(reached.begin(), reached.end());
            when = QStringLiteral("%1 (%2–%3)").arg(ms(median(reached), 0)).arg(*range.first, 0, 'f', 0)
                       .arg(*range.second, 0, 'f', 0);
            if (never > 0)
                when += QStringLiteral("; %1 of %2 batches never within %3 ms").arg(never).arg(repeats).arg(HeldWaitMs);
            within = never == 0 && beyond == 0 ? QStringLiteral("yes") : QStringLiteral("no");
        }
        lines << QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 |")
                     .arg(name, when)
                     .arg(retries.isEmpty() ? QStringLiteral("—") : ms(median(retries), 0))
                     .arg(unsettled.isEmpty() ? QStringLiteral("—") : ms(median(unsettled), 0))
                     .arg(within, spread(notSent), spread(settlingFrames))
                     .arg(wrongReads);
        summaries << QStringLiteral("%1 %2").arg(oneRegister ? QStringLiteral("(h2)") : QStringLiteral("(h)"),
                                                 reached.isEmpty() ? QStringLiteral("never") : ms(median(reached), 0));
    }
    *summary = summaries.join(QStringLiteral(", "));
    return lines;
}

} // namespace

Section lossyLine(int repeats)
{
    Section section;
    section.title = QStringLiteral("11. A lossy serial line: 40 reads of one module over a pty at 500 ms time-out");

    const int CaseCount = 6;
    const char *const names[CaseCount] = {"(a) clean line", "(b) every 10th request lost",
                                          "(c) as (b), after one answer 5 s late",
                                          "(d) a noise byte 00 before every 10th answer",
                                          "(e) a stray byte 00 after every 10th answer",
                                          "(f) a module without function 8, one request lost"};
    const int drops[CaseCount] = {0, DropNth, DropNth, 0, 0, 0};
    const bool lateFirst[CaseCount] = {false, false, true, false, false, false};
    const QByteArray zero(1, '\0');
    const QByteArray noise[CaseCount] = {{}, {}, {}, zero, {}, {}};
    const QByteArray stray[CaseCount] = {{}, {}, {}, {}, zero, {}};
    const bool noEcho[CaseCount] = {false, false, false, false, false, true};
    // (g) first: a failure of the cases before it leaves its figures.
    QString returnSummary;
    const QStringList returnLines = bench::returnLines(repeats, repeats > 1 ? ReturnBatches : 1, &returnSummary);
    QVector<Case> runs[CaseCount];
    for (int r = 0; r < repeats; ++r) {
        for (int c = 0; c < CaseCount; ++c) {
            const Case run = runCase(drops[c], lateFirst[c], noise[c], stray[c], noEcho[c]);
            if (!run.failure.isEmpty()) {
                section.summary = QLatin1String(names[c]) + QStringLiteral(": ") + run.failure + QStringLiteral("; ")
                                  + returnSummary;
                section.lines << returnLines;
                return section;
            }
            runs[c].append(run);
        }
    }

    QVector<double> cleanTimes;
    for (const Case &run : runs[0])
        cleanTimes << run.totalMs;
    const double cleanMs = median(cleanTimes);

    section.lines
        << QStringLiteral("One module (Rs485Line, unit 1) on the far end of a pty pair; the program's serial client "
                          "with its gate (GatedLine: RtuClient and LineGate, %1 ms time-out, %2 retries) reads "
                          "holding registers 0x600..0x603 in turn, %3 reads, each sent through LineGate::send when "
                          "the last has ended. (a) a clean line; (b) the line loses every %4th request frame (the "
                          "retries and settling echoes count) before the module hears it; (c) as (b), after one "
                          "read of register 0x%5 answered %6 ms late (an Rs485Rule with delayMs %6, times 1): its "
                          "tries and the settling after them time out, the module answers them all once its time "
                          "is over, and each late answer pays the tries up to its own, so that the forty reads "
                          "start owing nothing; "
                          "(d) the module puts a byte 00 on the line right before every %8th answer (an Rs485Rule "
                          "with noiseBefore and everyNth %8), (e) right after it (strayAfter): nothing is lost, "
                          "and the floor is the clean time; (f) the module ignores function 8 (no answer) and "
                          "loses the first request of 0x601 (a rule's drop, times 1): the gate settles it by a "
                          "read it answers. "
                          "Each case on a line and a client of its own, timed from the first of the forty reads to "
                          "the end of the last. A lost frame is a request of the line's log with the outcome "
                          "\"lineDropped\" or \"dropped\"; the floor is the clean line's time and one time-out per lost frame: "
                          "clean + %1 ms × lost. Aim: at most 1.2× the floor in (b) to (f). %7 batches, the six "
                          "cases in turns; medians.")
               .arg(TimeoutMs).arg(Retries).arg(Reads).arg(DropNth).arg(LateAddress, 0, 16).arg(LateMs).arg(repeats)
               .arg(ByteNth)
        << QString()
        << QStringLiteral("| case | 40 reads | requests on the line: all / lost / settling | floor | ratio "
                          "to floor | lost request to the next request: median (least–most) | beyond the clean time "
                          "and those waits, per lost frame | failed / wrong reads | told late |")
        << QStringLiteral("|---|---|---|---|---|---|---|---|---|");
    QStringList summary;
    for (int c = 0; c < CaseCount; ++c) {
        QVector<double> times, lostCounts, waits, beyond;
        QVector<int> lost, echoes, tries;
        int failed = 0, wrong = 0, late = 0;
        for (const Case &run : runs[c]) {
            times << run.totalMs;
            lostCounts << run.lost;
            lost << run.lost;
            echoes << run.echoes;
            tries << run.tries;
            waits << run.waits;
            if (run.lost > 0) {
                double waited = 0;
                for (double wait : run.waits)
                    waited += wait;
                beyond << (run.totalMs - cleanMs - waited) / run.lost;
            }
            failed += run.failed;
            wrong += run.wrong;
            late += run.late;
        }
        const double totalMs = median(times);
        const double floorMs = cleanMs + TimeoutMs * median(lostCounts);
        QString waited = QStringLiteral("—");
        if (!waits.isEmpty()) {
            const auto minMax = std::minmax_element(waits.begin(), waits.end());
            waited = QStringLiteral("%1 (%2–%3)")
                         .arg(ms(median(waits), 0))
                         .arg(*minMax.first, 0, 'f', 0)
                         .arg(*minMax.second, 0, 'f', 0);
        }
        const QStringList cells = {
            QLatin1String(names[c]),
            ms(totalMs, 1),
            QStringLiteral("%1 / %2 / %3").arg(spread(tries), spread(lost), spread(echoes)),
            ms(floorMs, 1),
            ratio(totalMs / floorMs),
            waited,
            beyond.isEmpty() ? QStringLiteral("—") : ms(median(beyond), 1),
            QStringLiteral("%1 / %2").arg(failed).arg(wrong),
            QString::number(late)};
        section.lines << QStringLiteral("| ") + cells.join(QStringLiteral(" | ")) + QStringLiteral(" |");
        summary << QStringLiteral("%1 %2").arg(QLatin1String(names[c]).left(3), ratio(totalMs / floorMs));
    }
    section.lines
        << QString()
        << QStringLiteral("The ratio is that of the medians; the failed, wrong and late reads are summed over the "
                          "batches. The settling requests are the gate's: after a lost frame its retry is answered, "
                          "and the module's next request first settles the try the line lost. The wait from a lost request to "
                          "the next is the gate's time-out as its timer keeps it (a precise Qt timer) and the event "
                          "loop's wake-up, with the frames' time on the wire, which the gate adds to each try's "
                          "time-out (some 10 ms at 9600 baud). What a batch took beyond the clean time and those waits, "
                          "per lost frame, is the rest of what a loss costs: the settling round trip and the "
                          "load's noise (median of the batches). Each batch's own ratio to the floor (its time "
                          "against the clean median and its own lost frames):");
    for (int c = 1; c < CaseCount; ++c) {
        QStringList each;
        for (const Case &run : runs[c])
            each << ratio(run.totalMs / (cleanMs + TimeoutMs * run.lost));
        section.lines << QStringLiteral("- %1: %2").arg(QLatin1String(names[c]), each.join(QStringLiteral(", ")));
    }

    section.lines << returnLines;
    summary << returnSummary;
    section.summary = QStringLiteral("clean %1; ").arg(ms(cleanMs, 1)) + summary.join(QStringLiteral(", "));
    return section;
}

} // namespace bench
