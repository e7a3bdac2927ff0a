// A module that waits for its late answers, through the real main window
// on a scripted line of two modules: the multimeter reads two rows of a
// module that answers reads of one register by function 3 and writes by
// function 6 and nothing else (so that no way can prove an answer not a
// late one) and one row of an ordinary module, and the line loses a frame
// of the first module every 15 s, so that it waits for its late answers.
// The ordinary module should be read on at the poll's pace, a broadcast
// beside the poll (the watchdog tab's feed) at its own, and a write to the
// module that waits go at once.
#include "benchutil.h"

#include <QFile>
#include <QModbusReply>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>

#include "linegate.h"
#include "mainwindow.h"
#include "multimeterpoll.h"
#include "roadprobe.h"
#include "rs485line.h"
#include "userwrite.h"
#include "windowfixture.h"

namespace bench {

namespace {

const int UnitA = 1;   // answers functions 3 (one register) and 6 only
const int UnitB = 2;   // answers everything
const int Retries = 3;
const int PeriodMs = 200;
const int WarmUpMs = 3000;
const int LossEveryMs = 15000;
const int Losses = 4;
const int PollMs = WarmUpMs + Losses * LossEveryMs;
// The window's time-out for a serial line, then a short one.
const int TimeoutsMs[] = {500, 100};
// The write: its time-out, when it is asked into the wait, and its register.
const int WriteTimeoutMs = 100;
const int WriteIntoWaitMs = 500;
const int WriteAddress = 0x610;
const int FloorWriteAddress = 0x611;
// The broadcast beside the poll, as the watchdog tab feeds the line.
const int BroadcastEveryMs = 1000;
const int BroadcastAddress = 0xA02;
const int ProbeCode = 79;

const QList<MultimeterRow> Rows{{UnitA, 0x600}, {UnitA, 0x601}, {UnitB, 0x602}};
// A module that is off beside two that answer every frame: A goes off from
// OffFromMs to OffToMs into a poll of OffPollMs, and the multimeter reads
// one row of each.
const int UnitC = 3;
const int OffFromMs = 3000;
const int OffToMs = 20000;
const int OffPollMs = 23000;
const QList<MultimeterRow> OffRows{{UnitA, 0x600}, {UnitB, 0x602}, {UnitC, 0x603}};
// B's row at the register A waits on: several modules of one kind read at
// one register.
const int SharedAddress = 0x600;

bool readOf(const Rs485Line::Entry &e, int unit, int address)
{
    return e.unit == unit && e.function == 3 && e.address == address && e.count == 1;
}

bool isLost(const Rs485Line::Entry &e)
{
    return readOf(e, UnitA, 0x600) && e.outcome == QLatin1String("dropped");
}

// The line: module A answers reads of one register by function 3 and
// writes by function 6 and ignores all else (function 8 included); the
// next read of its 0x600 is lost whenever `loseNext` is set.
void setUpLine(Rs485Line &line, std::atomic<bool> &loseNext)
{
    line.addModule(UnitA);
    line.addModule(UnitB);
    line.answerOnly(UnitA, {3, 6}, {1});
    line.setChooser([&loseNext](const Rs485Line::Entry &request, Rs485Rule &effect) {
        if (readOf(request, UnitA, 0x600) && loseNext.exchange(false))
            effect.drop = true;
    });
}

// The line of A and B and the window on it, its settings afresh.
struct LineRig
{
    Rs485Line line;
    std::atomic<bool> loseNext{false};
    std::unique_ptr<MainWindow> w;
    LineGate *gate = nullptr;

    // Opens it all at `timeoutMs`; what failed, or empty.
    QString open(int timeoutMs)
    {
        setUpLine(line, loseNext);
        if (!line.open())
            return QStringLiteral("no RS-485 line: ") + line.errorString();
        clearSettingsStore();
        w.reset(newSerialWindow(line.programEnd(), {{QStringLiteral("Port/TimeOut"), timeoutMs},
                                                    {QStringLiteral("Port/Retries"), Retries}}));
        if (!w)
            return QStringLiteral("the window did not connect");
        gate = w->findChild<LineGate *>();
        return gate ? QString() : QStringLiteral("no gate");
    }
};

// The multimeter's list, afresh for each run.
QString listFile()
{
    const QString path = workDir() + QStringLiteral("/multi-wait.json");
    QFile::remove(path);
    return path;
}

// Runs the event loop between the multimeter's looks, sleeping until the
// next event.
void sleepingWait(int ms)
{
    waitUntil([] { return false; }, ms);
}

// One run of the poll.
struct PollRun
{
    QString failure;
    int lost = 0;              // frames of A lost
    int waits = 0;             // waits of A told
    double cycleMs = 0;        // B's period with every row read: median gap before the first loss
    double medianGapMs = 0;    // median gap between reads of B, from the first loss on
    double longestMs = 0;      // the longest gap between reads of B, from the first loss on
    double lossToEndMs = -1;   // from the lost frame within the longest gap to its end; -1: none within
    QString longestFrames;     // the frames on the line within the longest gap
    int longGaps = 0;          // gaps of B longer than a second
    QVector<double> againMs;   // from each lost frame to A's 0x601 answered again, before the next loss
    int wrong = 0;             // values shown that were not the register's
    int broadcasts = 0;        // broadcasts heard from the first loss on
    double broadcastLongestMs = 0;   // the longest gap between them, from the first loss to the end
};

// Sends a broadcast on the window's client every `ms`, as the watchdog tab
// feeds the line, while it lives.
class Feed : public QObject
{
public:
    Feed(MainWindow *w, int ms)
    {
        QObject::connect(&timer, &QTimer::timeout, this, [this, w] {
            QModbusDataUnit unit(QModbusDataUnit::HoldingRegisters, BroadcastAddress, 1);
            unit.setValue(0, 1);
            LineGate::send(w->modbusDevice(), this, {unit, 0, true}, [](QModbusReply *reply) {
                if (reply)
                    reply->deleteLater();
            });
        });
        timer.start(ms);
    }

private:
    QTimer timer;
};

// `broadcastMs` > 0: a broadcast that often beside the poll; B's row at
// `addressOfB` (its own 0x602 by default).
PollRun runPoll(int timeoutMs, int broadcastMs = 0, int addressOfB = Rows.at(2).address)
{
    QList<MultimeterRow> rows = Rows;
    rows[2].address = addressOfB;
    PollRun run;
    LineRig rig;
    run.failure = rig.open(timeoutMs);
    if (!run.failure.isEmpty())
        return run;
    Rs485Line &line = rig.line;
    std::atomic<bool> &loseNext = rig.loseNext;
    MainWindow *w = rig.w.get();
    LineGate *gate = rig.gate;
    QObject::connect(gate, &LineGate::waitingForLate, w, [&run](int server) {
        if (server == UnitA)
            ++run.waits;
    });

    std::unique_ptr<Feed> feed(broadcastMs > 0 ? new Feed(w, broadcastMs) : nullptr);
    MultimeterPlan plan;
    plan.periodMs = PeriodMs;
    plan.ms = PollMs;
    plan.wait = sleepingWait;
    int asked = 0;
    plan.atLook = [&](int ms, const QStringList &) {
        if (asked < Losses && ms >= WarmUpMs + asked * LossEveryMs) {
            loseNext = true;
            ++asked;
        }
    };
    MultimeterSeen seen;
    if (!pollMultimeter(*w, listFile(), rows, plan, &seen)) {
        run.failure = QStringLiteral("no multimeter");
        return run;
    }
    feed.reset();
    run.wrong = seen.wrong.size();
    const Rs485Line::Log log = line.log();

    QVector<qint64> lostAt, readsOfB, broadcasts;
    for (const Rs485Line::Entry &e : log) {
        if (isLost(e))
            lostAt << e.msSinceStart;
        else if (readOf(e, UnitB, addressOfB))
            readsOfB << e.msSinceStart;
        else if (e.unit == 0)
            broadcasts << e.msSinceStart;
    }
    run.lost = lostAt.size();
    if (lostAt.isEmpty() || readsOfB.size() < 3) {
        run.failure = QStringLiteral("no frame lost, or B hardly read");
        return run;
    }
    // From the first loss to the last frame on the line.
    qint64 lastBroadcast = lostAt.first();
    for (const qint64 at : broadcasts) {
        if (at < lostAt.first())
            continue;
        ++run.broadcasts;
        run.broadcastLongestMs = qMax(run.broadcastLongestMs, double(at - lastBroadcast));
        lastBroadcast = at;
    }
    if (broadcastMs > 0)
        run.broadcastLongestMs = qMax(run.broadcastLongestMs, double(log.last().msSinceStart - lastBroadcast));
    QVector<double> before, after;
    for (int i = 1; i < readsOfB.size(); ++i) {
        const double gap = double(readsOfB.at(i) - readsOfB.at(i - 1));
        if (readsOfB.at(i) <= lostAt.first()) {
            before << gap;
            continue;
        }
        after << gap;
        if (gap > 1000)
            ++run.longGaps;
        if (gap > run.longestMs) {
            run.longestMs = gap;
            run.lossToEndMs = -1;
            for (qint64 at : lostAt)
                if (at > readsOfB.at(i - 1) && at < readsOfB.at(i))
                    run.lossToEndMs = double(readsOfB.at(i) - at);
            QStringList frames;
            for (const Rs485Line::Entry &e : log)
                if (e.msSinceStart > readsOfB.at(i - 1) && e.msSinceStart < readsOfB.at(i))
                    frames << (e.unit == UnitA ? QStringLiteral("A ") : QStringLiteral("B ")) + frameText(e);
            run.longestFrames = frames.join(QStringLiteral(", "));
        }
    }
    run.cycleMs = median(before);
    run.medianGapMs = median(after);
    for (int i = 0; i < lostAt.size(); ++i) {
        const qint64 until = i + 1 < lostAt.size() ? lostAt.at(i + 1) : std::numeric_limits<qint64>::max();
        const auto again = std::find_if(log.cbegin(), log.cend(), [&](const Rs485Line::Entry &e) {
            return readOf(e, UnitA, 0x601) && e.outcome == QLatin1String("answered") && e.msSinceStart > lostAt.at(i)
                   && e.msSinceStart < until;
        });
        if (again != log.cend())
            run.againMs << double(again->msSinceStart - lostAt.at(i));
    }
    return run;
}

// One run of the write.
struct WriteRun
{
    QString failure;
    double floorMs = -1;       // the same write before the loss, A not waiting
    double inWaitMs = -1;      // asked WriteIntoWaitMs into the wait, to its end
    int waitMs = 0;            // how long the gate said A waits
    bool confirmed = false;    // its echo came and the register holds it
    bool beforeWaitEnd = false;
};

WriteRun runWrite()
{
    WriteRun run;
    LineRig rig;
    run.failure = rig.open(WriteTimeoutMs);
    if (!run.failure.isEmpty())
        return run;
    Rs485Line &line = rig.line;
    std::atomic<bool> &loseNext = rig.loseNext;
    MainWindow *w = rig.w.get();
    LineGate *gate = rig.gate;
    RoadProbe probe(ProbeCode);
    probe.wire(*w);
    double waitFrom = -1;
    QObject::connect(gate, &LineGate::waitingForLate, w, [&](int server, int ms) {
        if (server == UnitA && waitFrom < 0) {
            waitFrom = RoadProbe::steadyMs();
            run.waitMs = ms;
        }
    });
    // The time it was handed over.
    const auto write = [&](int address) {
        w->onSetCurrentID(UnitA);
        const UserWrite typed;
        const double at = RoadProbe::steadyMs();
        probe.write(address, 77);
        return at;
    };

    MultimeterPlan plan;
    plan.periodMs = PeriodMs;
    // Past the wait's end: a write held until then still ends within the
    // poll.
    plan.ms = WarmUpMs + 4 * Retries * WriteTimeoutMs + ModuleDebts::MaxLateMs + 3000;
    plan.wait = sleepingWait;
    double floorAsked = -1, asked = -1;
    bool lossAsked = false;
    plan.atLook = [&](int ms, const QStringList &shown) {
        if (floorAsked < 0 && ms >= WarmUpMs / 2 && !shown.contains(QString()))
            floorAsked = write(FloorWriteAddress);
        if (!lossAsked && probe.writtenAt.contains(FloorWriteAddress) && ms >= WarmUpMs) {
            lossAsked = true;
            loseNext = true;
        }
        if (asked < 0 && waitFrom >= 0 && RoadProbe::steadyMs() >= waitFrom + WriteIntoWaitMs)
            asked = write(WriteAddress);
    };
    MultimeterSeen seen;
    if (!pollMultimeter(*w, listFile(), Rows, plan, &seen)) {
        run.failure = QStringLiteral("no multimeter");
        return run;
    }
    if (floorAsked < 0 || !probe.writtenAt.contains(FloorWriteAddress)) {
        run.failure = QStringLiteral("the write before the loss did not end");
        return run;
    }
    run.floorMs = probe.writtenAt.value(FloorWriteAddress) - floorAsked;
    if (waitFrom < 0 || asked < 0) {
        run.failure = QStringLiteral("module A did not wait");
        return run;
    }
    if (!probe.writtenAt.contains(WriteAddress)) {
        run.failure = QStringLiteral("the write in the wait did not end within the poll");
        return run;
    }
    const double ended = probe.writtenAt.value(WriteAddress);
    run.inWaitMs = ended - asked;
    run.confirmed = probe.written.value(WriteAddress).isEmpty() && line.holding(UnitA, WriteAddress) == 77;
    run.beforeWaitEnd = ended < waitFrom + run.waitMs;
    return run;
}

// One run of a module that is off beside two that answer.
struct OffRun
{
    QString failure;
    double longestMs = 0;      // the longest gap between reads of B or C while A is off, its first request left out
    double findingMs = 0;      // the longest gap of B or C across A's first request that found it off
    double framesOfA = 0;      // A's frames a second while it is off, its first request left out
    double backMs = -1;        // from A's return to its row read again
    int wrong = 0;
};

// Module A goes off from OffFromMs to OffToMs into the poll, beside B and C,
// which answer every frame; the multimeter polls one row of each.
OffRun runOff(int timeoutMs)
{
    OffRun run;
    Rs485Line line;
    std::atomic<bool> off{false};
    for (const int unit : {UnitA, UnitB, UnitC})
        line.addModule(unit);
    line.setChooser([&off](const Rs485Line::Entry &request, Rs485Rule &effect) {
        if (off && request.unit == UnitA)
            effect.drop = true;
    });
    if (!line.open()) {
        run.failure = QStringLiteral("no RS-485 line: ") + line.errorString();
        return run;
    }
    clearSettingsStore();
    std::unique_ptr<MainWindow> w(newSerialWindow(
        line.programEnd(), {{QStringLiteral("Port/TimeOut"), timeoutMs}, {QStringLiteral("Port/Retries"), Retries}}));
    if (!w) {
        run.failure = QStringLiteral("the window did not connect");
        return run;
    }
    qint64 offAt = -1, backAt = -1;
    MultimeterPlan plan;
    plan.periodMs = PeriodMs;
    plan.ms = OffPollMs;
    plan.wait = sleepingWait;
    plan.atLook = [&](int ms, const QStringList &) {
        if (offAt < 0 && ms >= OffFromMs) {
            off = true;
            offAt = line.now();
        }
        if (backAt < 0 && ms >= OffToMs) {
            off = false;
            backAt = line.now();
        }
    };
    MultimeterSeen seen;
    if (!pollMultimeter(*w, listFile(), OffRows, plan, &seen)) {
        run.failure = QStringLiteral("no multimeter");
        return run;
    }
    run.wrong = seen.wrong.size();
    if (offAt < 0 || backAt < 0) {
        run.failure = QStringLiteral("the poll ended before A was back");
        return run;
    }
    const Rs485Line::Log log = line.log();
    // From the end of A's first request that found it off (its first frame
    // of another module's after the first lost one) to its return.
    qint64 from = -1;
    for (const Rs485Line::Entry &e : log) {
        if (from < 0 && e.unit == UnitA && e.msSinceStart >= offAt && e.outcome == QLatin1String("dropped"))
            from = 0;
        else if (from == 0 && e.unit != UnitA)
            from = e.msSinceStart;
    }
    if (from <= 0) {
        run.failure = QStringLiteral("A was never asked while off");
        return run;
    }
    int framesOfA = 0;
    for (const int unit : {UnitB, UnitC}) {
        qint64 last = -1;
        for (const Rs485Line::Entry &e : log) {
            if (e.unit != unit || e.msSinceStart > backAt)
                continue;
            if (e.msSinceStart < offAt) {
                last = e.msSinceStart;
                continue;
            }
            if (last >= 0 && last >= from)
                run.longestMs = qMax(run.longestMs, double(e.msSinceStart - last));
            else if (last >= 0)
                run.findingMs = qMax(run.findingMs, double(e.msSinceStart - last));
            last = e.msSinceStart;
        }
    }
    for (const Rs485Line::Entry &e : log)
        if (e.unit == UnitA && e.msSinceStart >= from && e.msSinceStart < backAt)
            ++framesOfA;
    run.framesOfA = framesOfA * 1000.0 / double(qMax<qint64>(1, backAt - from));
    const auto again = std::find_if(log.cbegin(), log.cend(), [&](const Rs485Line::Entry &e) {
        return readOf(e, UnitA, OffRows.at(0).address) && e.msSinceStart >= backAt
               && e.outcome == QLatin1String("answered");
    });
    if (again != log.cend())
        run.backMs = double(again->msSinceStart - backAt);
    return run;
}

} // namespace

Section waitingModule(int repeats)
{
    Section section;
    section.title = QStringLiteral(
        "13. A module that waits for its late answers: the multimeter's other module, and a write");

    const int cases = int(sizeof(TimeoutsMs) / sizeof(TimeoutsMs[0]));
    QVector<PollRun> polls[cases], fed[cases];
    QStringList failures;
    for (int r = 0; r < repeats; ++r) {
        for (int c = 0; c < cases; ++c) {
            for (const int broadcastMs : {0, BroadcastEveryMs}) {
                const PollRun run = runPoll(TimeoutsMs[c], broadcastMs);
                if (!run.failure.isEmpty())
                    failures << QStringLiteral("%1 ms%2: %3")
                                    .arg(TimeoutsMs[c])
                                    .arg(broadcastMs ? QStringLiteral(", with the broadcast") : QString())
                                    .arg(run.failure);
                else
                    (broadcastMs ? fed[c] : polls[c]) << run;
            }
        }
    }
    QVector<PollRun> shared[cases];
    for (int r = 0; r < repeats; ++r) {
        for (int c = 0; c < cases; ++c) {
            const PollRun run = runPoll(TimeoutsMs[c], 0, SharedAddress);
            if (!run.failure.isEmpty())
                failures << QStringLiteral("B at 0x%1, %2 ms: %3").arg(SharedAddress, 0, 16).arg(TimeoutsMs[c]).arg(run.failure);
            else
                shared[c] << run;
        }
    }
    QVector<OffRun> offs[cases];
    for (int r = 0; r < repeats; ++r) {
        for (int c = 0; c < cases; ++c) {
            const OffRun run = runOff(TimeoutsMs[c]);
            if (!run.failure.isEmpty())
                failures << QStringLiteral("A off, %1 ms: %2").arg(TimeoutsMs[c]).arg(run.failure);
            else
                offs[c] << run;
        }
    }
    QVector<WriteRun> writes;
    for (int r = 0; r < repeats; ++r) {
        const WriteRun run = runWrite();
        if (!run.failure.isEmpty())
            failures << QStringLiteral("write: ") + run.failure;
        else
            writes << run;
    }

    section.lines
        << QStringLiteral("The real main window on a scripted line (Rs485Line) of two modules: A answers reads of "
                          "one register by function 3 and writes by function 6 and ignores all else (function 8 "
                          "included: no answer, no exception), so that no settling way can prove an answer of it "
                          "not a late one; B answers everything. The multimeter polls (A, 0x600), (A, 0x601) and "
                          "(B, 0x602) every %1 ms (its interval after each answer), at the window's time-out for a "
                          "serial line (%9 ms) and at %10 ms, %2 retries. After %3 ms, and "
                          "every %4 ms from then on, the line loses the next frame of (A, 0x600) (its retry is "
                          "answered), %5 times in a run of %6 ms: the next request of A finds no way to settle it "
                          "and A waits for its late answers of function 3 (the bound of lateness, %7 ms). The gaps "
                          "are those between reads of B heard on the line, from the first lost frame to the end; "
                          "B's period with every row read is the median gap before the first loss. Each time-out "
                          "in a run of its own, in turns; %8 runs of each.")
               .arg(PeriodMs).arg(Retries).arg(WarmUpMs).arg(LossEveryMs).arg(Losses).arg(PollMs)
               .arg(ModuleDebts::MaxLateMs).arg(repeats).arg(TimeoutsMs[0]).arg(TimeoutsMs[1])
        << QString()
        << QStringLiteral("| time-out | B's period, every row read | median gap of B from the first loss | longest "
                          "gap of B: median (least–most) | longest against the %1 ms interval / against B's period | "
                          "from a lost frame within the longest to its end: median (each run) | gaps of B over 1 s "
                          "per run | lost frames / waits of A told | a lost frame to A's 0x601 answered again: median "
                          "(read again after) | wrong values |")
               .arg(PeriodMs)
        << QStringLiteral("|---|---|---|---|---|---|---|---|---|---|");
    QStringList summary, longestFrames;
    for (int c = 0; c < cases; ++c) {
        if (polls[c].isEmpty())
            continue;
        QVector<double> cycle, medianGap, longest, lossToEnd;
        QStringList gapsOver, lostWaits, lossToEndEach;
        QVector<double> again;
        int losses = 0;
        int wrong = 0;
        for (const PollRun &run : polls[c]) {
            cycle << run.cycleMs;
            medianGap << run.medianGapMs;
            longest << run.longestMs;
            if (run.lossToEndMs >= 0)
                lossToEnd << run.lossToEndMs;
            lossToEndEach << (run.lossToEndMs >= 0 ? QString::number(run.lossToEndMs, 'f', 0) : QStringLiteral("none"));
            gapsOver << QString::number(run.longGaps);
            lostWaits << QStringLiteral("%1 / %2").arg(run.lost).arg(run.waits);
            again << run.againMs;
            losses += run.lost;
            wrong += run.wrong;
        }
        const auto range = std::minmax_element(longest.begin(), longest.end());
        const double longestMs = median(longest);
        section.lines << QStringLiteral("| %1 ms | %2 | %3 | %4 (%5–%6) | %7 | %8 | %9 |")
                             .arg(TimeoutsMs[c])
                             .arg(ms(median(cycle), 0), ms(median(medianGap), 0), ms(longestMs, 0))
                             .arg(*range.first, 0, 'f', 0)
                             .arg(*range.second, 0, 'f', 0)
                             .arg(QStringLiteral("%1 / %2").arg(ratio(longestMs / PeriodMs),
                                                               ratio(longestMs / median(cycle))))
                             .arg(QStringLiteral("%1 (%2)").arg(lossToEnd.isEmpty() ? QStringLiteral("—")
                                                                                    : ms(median(lossToEnd), 0),
                                                               lossToEndEach.join(QStringLiteral(", "))))
                             .arg(QStringLiteral("%1 | %2 | %3 | %4")
                                      .arg(gapsOver.join(QStringLiteral(", ")), lostWaits.join(QStringLiteral(", ")),
                                           QStringLiteral("%1 (%2 of %3 losses)")
                                               .arg(again.isEmpty() ? QStringLiteral("never") : ms(median(again), 0))
                                               .arg(again.size())
                                               .arg(losses))
                                      .arg(wrong));
        longestFrames << QStringLiteral("- %1 ms: %2").arg(TimeoutsMs[c]).arg(polls[c].first().longestFrames);
        summary << QStringLiteral("%1 ms: longest gap of B %2 (%3 the interval)")
                       .arg(TimeoutsMs[c])
                       .arg(ms(longestMs, 0), ratio(longestMs / PeriodMs));
    }

    section.lines << QString()
                  << QStringLiteral("The frames on the line within the longest gap of B of the first run "
                                    "(function@register×count; ✓ answered, ! exception, – unanswered):")
                  << longestFrames;

    section.lines
        << QString()
        << QStringLiteral("B at the register A waits on: the same runs with B's row at (B, 0x%1), so that A and B "
                          "are read at one register; %2 runs of each time-out.")
               .arg(SharedAddress, 0, 16).arg(repeats)
        << QString()
        << QStringLiteral("| time-out | B's period, every row read | median gap of B from the first loss | longest "
                          "gap of B: median (least–most) | longest against the %1 ms interval / against B's period | "
                          "gaps of B over 1 s per run | wrong values |")
               .arg(PeriodMs)
        << QStringLiteral("|---|---|---|---|---|---|---|");
    for (int c = 0; c < cases; ++c) {
        if (shared[c].isEmpty())
            continue;
        QVector<double> cycle, medianGap, longest;
        QStringList gapsOver;
        int wrong = 0;
        for (const PollRun &run : shared[c]) {
            cycle << run.cycleMs;
            medianGap << run.medianGapMs;
            longest << run.longestMs;
            gapsOver << QString::number(run.longGaps);
            wrong += run.wrong;
        }
        const auto range = std::minmax_element(longest.begin(), longest.end());
        const double longestMs = median(longest);
        section.lines << QStringLiteral("| %1 ms | %2 | %3 | %4 (%5–%6) | %7 / %8 | %9 |")
                             .arg(TimeoutsMs[c])
                             .arg(ms(median(cycle), 0), ms(median(medianGap), 0), ms(longestMs, 0))
                             .arg(*range.first, 0, 'f', 0)
                             .arg(*range.second, 0, 'f', 0)
                             .arg(ratio(longestMs / PeriodMs), ratio(longestMs / median(cycle)))
                             .arg(QStringLiteral("%1 | %2").arg(gapsOver.join(QStringLiteral(", "))).arg(wrong));
        summary << QStringLiteral("%1 ms, B at A's register: longest gap of B %2")
                       .arg(TimeoutsMs[c])
                       .arg(ms(longestMs, 0));
    }

    section.lines
        << QString()
        << QStringLiteral("With a broadcast every %1 ms beside the poll (a write of 0x%2 to address 0, sent on the "
                          "window's client as the watchdog tab feeds the line): the same line, losses and poll, each "
                          "time-out in a run of its own, in turns with the runs above; the gaps are those between "
                          "broadcasts heard on the line from the first lost frame to the end of the run.")
               .arg(BroadcastEveryMs)
               .arg(BroadcastAddress, 0, 16)
        << QString()
        << QStringLiteral("| time-out | broadcasts heard from the first loss (each run) | longest gap of the "
                          "broadcast: median (least–most) | against its %1 ms period | longest gap of B: median | "
                          "wrong values |")
               .arg(BroadcastEveryMs)
        << QStringLiteral("|---|---|---|---|---|---|");
    for (int c = 0; c < cases; ++c) {
        if (fed[c].isEmpty())
            continue;
        QVector<double> longest, longestB;
        QStringList heard;
        int wrong = 0;
        for (const PollRun &run : fed[c]) {
            longest << run.broadcastLongestMs;
            longestB << run.longestMs;
            heard << QString::number(run.broadcasts);
            wrong += run.wrong;
        }
        const auto range = std::minmax_element(longest.begin(), longest.end());
        section.lines << QStringLiteral("| %1 ms | %2 | %3 (%4–%5) | %6 | %7 | %8 |")
                             .arg(TimeoutsMs[c])
                             .arg(heard.join(QStringLiteral(", ")), ms(median(longest), 0))
                             .arg(*range.first, 0, 'f', 0)
                             .arg(*range.second, 0, 'f', 0)
                             .arg(ratio(median(longest) / BroadcastEveryMs), ms(median(longestB), 0))
                             .arg(wrong);
        summary << QStringLiteral("%1 ms: longest gap of the broadcast %2 (%3 its period)")
                       .arg(TimeoutsMs[c])
                       .arg(ms(median(longest), 0), ratio(median(longest) / BroadcastEveryMs));
    }

    section.lines
        << QString()
        << QStringLiteral("A module that is off: a line of three modules that answer everything, A, B and C; the "
                          "multimeter polls (A, 0x600), (B, 0x602) and (C, 0x603) every %1 ms, %2 retries, for %3 ms, "
                          "and A is off (the line drops every frame of it) from %4 ms to %5 ms into the poll. The "
                          "gaps are those between reads of B, and of C, heard on the line while A is off, from the end of "
                          "its first request that found it off (its tries and the settling after them); A's frames "
                          "a second are counted from the end of its first request that found it off to its return; "
                          "%6 runs of each time-out.")
               .arg(PeriodMs).arg(Retries).arg(OffPollMs).arg(OffFromMs).arg(OffToMs).arg(repeats)
        << QString()
        << QStringLiteral("| time-out | longest gap of B or C while A is off, its first request left out: median "
                          "(least–most) | against the time-out | longest gap across A's first request that found it "
                          "off | A's frames a second while off | A's row read again after its return | wrong values |")
        << QStringLiteral("|---|---|---|---|---|---|---|");
    for (int c = 0; c < cases; ++c) {
        if (offs[c].isEmpty())
            continue;
        QVector<double> longest, finding, frames, back;
        int wrong = 0;
        for (const OffRun &run : offs[c]) {
            longest << run.longestMs;
            finding << run.findingMs;
            frames << run.framesOfA;
            if (run.backMs >= 0)
                back << run.backMs;
            wrong += run.wrong;
        }
        const auto range = std::minmax_element(longest.begin(), longest.end());
        section.lines << QStringLiteral("| %1 ms | %2 (%3–%4) | %5 | %6 | %7 | %8 | %9 |")
                             .arg(TimeoutsMs[c])
                             .arg(ms(median(longest), 0))
                             .arg(*range.first, 0, 'f', 0)
                             .arg(*range.second, 0, 'f', 0)
                             .arg(ratio(median(longest) / TimeoutsMs[c]))
                             .arg(ms(median(finding), 0))
                             .arg(median(frames), 0, 'f', 1)
                             .arg(back.isEmpty() ? QStringLiteral("never") : ms(median(back), 0))
                             .arg(wrong);
        summary << QStringLiteral("%1 ms, A off: longest gap of the others %2")
                       .arg(TimeoutsMs[c])
                       .arg(ms(median(longest), 0));
    }

    section.lines
        << QString()
        << QStringLiteral("The write: the same line, the window's time-out %1 ms, %2 retries, the same poll. A "
                          "write of one register of A by function 6 (a RoadProbe wired to the window, the value "
                          "typed), asked %3 ms into A's wait (from the gate's waitingForLate), timed from the "
                          "hand-over to the window to its outcome (writeFinished). Its floor: the same write asked "
                          "in the same run before the loss, while A did not wait (each asked while the multimeter "
                          "polls, so that a read may be on the line before it). %4 runs.")
               .arg(WriteTimeoutMs).arg(Retries).arg(WriteIntoWaitMs).arg(repeats)
        << QString()
        << QStringLiteral("| write | to its end: median (least–most) | floor: the write while A does not wait | "
                          "ratio to floor | A's wait as told | ended before the wait's end | confirmed |")
        << QStringLiteral("|---|---|---|---|---|---|---|");
    if (!writes.isEmpty()) {
        QVector<double> times, floors, waits;
        int before = 0, confirmed = 0;
        for (const WriteRun &run : writes) {
            times << run.inWaitMs;
            floors << run.floorMs;
            waits << run.waitMs;
            before += run.beforeWaitEnd ? 1 : 0;
            confirmed += run.confirmed ? 1 : 0;
        }
        const auto range = std::minmax_element(times.begin(), times.end());
        const auto floorRange = std::minmax_element(floors.begin(), floors.end());
        section.lines << QStringLiteral(
                             "| function 6 to A, %1 ms into its wait | %2 (%3–%4) | %5 (%6–%7) | %8 | %9 |")
                             .arg(WriteIntoWaitMs)
                             .arg(ms(median(times), 1))
                             .arg(*range.first, 0, 'f', 1)
                             .arg(*range.second, 0, 'f', 1)
                             .arg(ms(median(floors), 1))
                             .arg(*floorRange.first, 0, 'f', 1)
                             .arg(*floorRange.second, 0, 'f', 1)
                             .arg(ratio(median(times) / median(floors)))
                             .arg(QStringLiteral("%1 | %2 of %4 | %3 of %4")
                                      .arg(ms(median(waits), 0))
                                      .arg(before)
                                      .arg(confirmed)
                                      .arg(writes.size()));
        summary << QStringLiteral("write in the wait %1 (floor %2)").arg(ms(median(times), 1), ms(median(floors), 1));
    }
    if (!failures.isEmpty()) {
        section.lines << QString() << QStringLiteral("Runs that failed: ") + failures.join(QStringLiteral("; "));
        summary << QStringLiteral("%1 runs failed").arg(failures.size());
    }
    section.summary = summary.join(QStringLiteral("; "));
    return section;
}

} // namespace bench
