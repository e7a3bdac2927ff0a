// Programs: 4
// Rules of the serial line's gate. The settling of a module is tried
// against a model module at random: a module that answers in the order it
// heard, each request at most once and never later than the bound of
// lateness, but is off for a while, loses requests and answers, and
// answers late. For each of functions 1, 2, 3, 4, 6, 8 and 16 it answers,
// refuses or ignores; its map holds one register or many, and it may read
// no more than one register at a time. Every run holds each class of
// module that decides how it can be settled: one that echoes, one with a
// read that proves, one that answers its reads at any count and nothing
// else (only a read of another count proves), one that refuses everything
// else, one with no way to prove at all (only the bound of lateness
// settles it), and one at random.
// The program's requests are a random mix of reads and writes through the
// real gate, with two registers read in turn as a multimeter polls them,
// and a register read, written and read again: a read of it shows what
// the module held when it answered a frame of that read.
// Fixed scripts besides lead the gate, by frames lost or answered late
// on purpose, to the cases chance reaches seldom. Some rows run beside a
// second module read at the same register and a broadcast sender, which
// no wait of the module under test may hold.
// In every scenario:
//   - no answer is taken for another request (a read shows the register's
//     own values, a write is confirmed by its own echo);
//   - no request puts more settling frames on the line than each part of
//     the bound allows: time-outs before its tries and after them, and the
//     answered ones in each;
//   - a request never sent says why, as the model knows: "did not answer"
//     only when nothing came from it meanwhile nor within the bound before,
//     "did not answer, its last answer N s ago" only when something came
//     within the bound before, "answers late" only when something came
//     within the bound before, "answered late" only when something came,
//     "answers, but cannot be told from late ones" only when something
//     came during the request;
//   - a late notice names a request whose answer came that late, and no
//     answer is told as one that nothing asked explains;
//   - once the module answers again every request succeeds: at once where
//     a way proves (and nothing waits), within the bound of lateness
//     where none does.
// A fixed set of seeds runs in the suite; KX_SETTLE_SEED=n replays one,
// KX_SETTLE_SEEDS=n runs the first n.

#include <QModbusReply>
#include <QRandomGenerator>
#include <QSerialPort>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "gatedline.h"
#include "moduledebts.h"
#include "modbuserrors.h"
#include "rs485line.h"
#include "rtupdu.h"

namespace {

const int TimeoutMs = 100;
// The bound of lateness the gate is given on this scale: the model never
// answers later, and every request succeeds once it has passed.
const int MaxLateMs = 2000;
// The model's answers come this much sooner than the bound at the latest,
// for a loaded machine's threads to be late by.
const int LateMarginMs = 700;
// Once the module is back it answers at once: a long time-out there keeps
// a loaded machine's pauses from passing for a lost answer.
const int BackTimeoutMs = 500;
// By then what was asked before the module came back, and the settling
// tries of the first request after it (four at most), are past the bound of
// lateness.
const int BackBoundMs = MaxLateMs + 5 * BackTimeoutMs;
const int DefaultSeeds = 4;
// The time-out of the reads that set a test up: they must be answered.
const int SetUpTimeoutMs = 5000;
const int Unit = 1;
const int Register = 0x600;       // the register of a one-register map
const int WriteRegister = 0x610;  // writes go here; read only around a write
// The gate's bound, in its parts, as README states it.
const int TimeoutsAfter = 2;
const int AnsweredAPhase = 3;
int timeoutsBefore(int retries)
{
    return qMax(2, retries + 1);
}

const int Functions[] = {1, 2, 3, 4, 6, 8, 16};
enum class Does { Answers, Refuses, Ignores };

// The classes of module that decide how it can be settled.
enum class Kind { Echoes, ReadProves, CountProves, RefusesElse, BoundOnly, Random };

struct Shape
{
    QHash<int, Does> does;        // per function
    bool oneRegister = false;     // holding registers: Register and WriteRegister alone
    bool singleCount = false;     // a read of more than one value: exception 3
    bool ignoresCounts = false;   // with singleCount: such a read goes unanswered
    int retries = 0;
    Does of(int function) const { return does.value(function, Does::Answers); }
};

struct Request
{
    QModbusDataUnit unit;
    bool write = false;
};

QString shapeText(const Shape &shape)
{
    QStringList parts;
    for (int function : Functions) {
        const char *how[] = {"answers", "refuses", "ignores"};
        parts << QStringLiteral("%1 %2").arg(function).arg(QLatin1String(how[int(shape.of(function))]));
    }
    return QStringLiteral("%1%2%3, %4 retries")
        .arg(parts.join(QStringLiteral(", ")))
        .arg(shape.oneRegister ? QStringLiteral(", one register") : QString())
        .arg(shape.singleCount ? QStringLiteral(", one value a read") : QString())
        .arg(shape.retries);
}

// A script's fate for a hearing of a frame: its answer held until the
// program's next frame the script does not lose is on the line, or until
// the gate begins to wait for late answers, whichever comes first. Late
// by what the program does, not by a time: a loaded machine that holds
// the program up holds the answer up with it.
const int Held = -2;

// What the model does with the requests it hears: the test's phase and
// its random fate for each, within the contract (answers in order, at
// most once, none later than MaxLateMs).
class Model
{
public:
    Model(const Shape &shape, quint32 seed)
        : shape(shape)
        , random(seed)
    {
    }

    void choose(const Rs485Line::Entry &request, Rs485Rule &effect)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const qint64 heardAt = request.msSinceStart;
        int delay = 0;
        bool drop = false;
        // A script's fate for this hearing of the frame.
        int fate = 0;
        if (!fates[request.frame].isEmpty())
            fate = fates[request.frame].takeFirst();
        const Does does = shape.of(request.function);
        const bool read = request.function <= 4;
        if (does == Does::Ignores) {
            drop = true;
        } else if (does == Does::Refuses) {
            effect.exception = 1;
        } else if (read && shape.singleCount && request.count > 1) {
            drop = shape.ignoresCounts;
            effect.exception = shape.ignoresCounts ? 0 : 3;
        } else if (shape.oneRegister && request.function != 8
                   && !(request.address == Register && request.count == 1)
                   && !(request.address == WriteRegister && (!read || request.count == 1))) {
            effect.exception = 2;
        }
        // What was held goes once a frame comes that the script does not
        // lose (the module off loses it all the same); a frame held, or
        // heard in a slow spell, is held in turn.
        if (holding && fate != -1) {
            effect.letGo = true;
            holding = false;
        }
        if (!off && (fate == Held || (slow && fate == 0))) {
            effect.holdOn = true;
            holding = true;
        }
        int late = 0;
        if (off || fate == -1) {
            drop = true;
        } else if (fate > 0) {
            delay = fate;
        } else if (holding) {
            // Its time is the program's.
        } else if (chaos) {
            const int dice = int(random.bounded(100));
            if (dice < 12)
                drop = true;   // the request or its answer lost
            else if (dice < 30)
                delay = int(random.bounded(TimeoutMs * 3 / 2, (MaxLateMs - LateMarginMs) / 2));
        }
        // In the order heard: the answer waits for those before it.
        const qint64 answerAt = std::max(std::max(heardAt, busyUntil) + delay, heardAt + late);
        if (answerAt - heardAt > MaxLateMs - LateMarginMs) {
            delay = 0;
            late = 0;
            drop = true;
        }
        busyUntil = std::max(std::max(heardAt, busyUntil) + delay, heardAt + late);
        effect.delayMs = delay;
        effect.lateMs = late;
        effect.drop = effect.drop || drop;
    }
    // Off, at random, or slow: every answer held (as Held).
    void setPhase(bool isOff, bool isChaos, bool isSlow = false)
    {
        std::lock_guard<std::mutex> lock(mutex);
        off = isOff;
        chaos = isChaos;
        slow = isSlow;
    }
    // Whether an answer was held; from now on none is.
    bool release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(holding, false);
    }
    // What becomes of the next hearings of `frame`, in turn: lost (-1),
    // held (Held), answered at once (0) or this many ms late (in order all
    // the same).
    void setFates(const QByteArray &frame, const QList<int> &hearings)
    {
        std::lock_guard<std::mutex> lock(mutex);
        fates[frame] = hearings;
    }

private:
    const Shape shape;
    QRandomGenerator random;
    mutable std::mutex mutex;
    bool off = false;
    bool chaos = false;
    bool slow = false;
    bool holding = false;   // an answer held until the next frame not lost
    qint64 busyUntil = 0;
    QHash<QByteArray, QList<int>> fates;
};

Does anyDoes(QRandomGenerator &random)
{
    return Does(random.bounded(3));
}

Shape shapeOf(Kind kind, QRandomGenerator &random)
{
    Shape shape;
    for (int function : Functions)
        shape.does[function] = anyDoes(random);
    shape.does[3] = Does::Answers;   // what the program reads
    shape.oneRegister = random.bounded(3) == 0;
    shape.singleCount = random.bounded(4) == 0;
    shape.retries = int(random.bounded(4));
    switch (kind) {
    case Kind::Echoes:
        shape.does[8] = Does::Answers;
        break;
    case Kind::ReadProves:
        // No echo; input registers or a second register read with another
        // count prove.
        shape.does[8] = random.bounded(2) ? Does::Ignores : Does::Refuses;
        shape.does[4] = Does::Answers;
        shape.oneRegister = false;
        shape.singleCount = false;
        break;
    case Kind::CountProves:
        // Function 3 at any count, and nothing else: no echo, no other
        // function, not even an exception.
        for (int function : Functions)
            shape.does[function] = function == 3 ? Does::Answers : Does::Ignores;
        shape.oneRegister = false;
        shape.singleCount = false;
        break;
    case Kind::RefusesElse:
        for (int function : Functions)
            shape.does[function] = function == 3 ? Does::Answers : Does::Refuses;
        break;
    case Kind::BoundOnly:
        // Two registers read one at a time, nothing else answered: no
        // request of another function, no count nor echo proves.
        for (int function : Functions)
            shape.does[function] = function == 3 ? Does::Answers : Does::Ignores;
        shape.oneRegister = false;
        shape.singleCount = true;
        break;
    case Kind::Random:
        break;
    }
    return shape;
}

QString kindText(Kind kind)
{
    const char *names[] = {"echoes", "a read proves", "a count proves", "refuses all else", "only the bound",
                           "at random"};
    return QLatin1String(names[int(kind)]);
}

// A module proved at once whatever it owes: one that echoes (each echo
// has a number of its own), or reads input registers as well. One that
// reads holding registers alone, at any count, is not: after a while off,
// the settling reads lost then may leave every count it answered owed.
bool provesAtOnce(Kind kind, const Shape &shape)
{
    return shape.of(8) == Does::Answers || kind == Kind::ReadProves;
}

// Requests the module of `shape` answers with data: two registers read in
// turn (a multimeter's rows), or one request at random.
QList<Request> requestsOf(const Shape &shape, QRandomGenerator &random, quint16 *written)
{
    const Request first{QModbusDataUnit(QModbusDataUnit::HoldingRegisters, Register, 1), false};
    const Request second{QModbusDataUnit(QModbusDataUnit::HoldingRegisters, Register + 1, 1), false};
    if (!shape.oneRegister && random.bounded(3) == 0)
        return {first, second};
    // A register read, written and read again: the second read shows what
    // the module held when it answered that read.
    if (shape.of(6) == Does::Answers && random.bounded(5) == 0) {
        QModbusDataUnit write(QModbusDataUnit::HoldingRegisters, WriteRegister, 1);
        write.setValue(0, ++*written);
        const Request read{QModbusDataUnit(QModbusDataUnit::HoldingRegisters, WriteRegister, 1), false};
        return {read, Request{write, true}, read};
    }
    QList<Request> choices{first};
    if (!shape.oneRegister) {
        choices << second;
        for (int address : {Register + 2, Register + 3})
            choices << Request{QModbusDataUnit(QModbusDataUnit::HoldingRegisters, address, 1), false};
    }
    if (!shape.oneRegister && !shape.singleCount)
        choices << Request{QModbusDataUnit(QModbusDataUnit::HoldingRegisters, Register, 2), false};
    if (shape.of(4) == Does::Answers) {
        if (!shape.oneRegister)
            choices << Request{QModbusDataUnit(QModbusDataUnit::InputRegisters, Register + 2, 1), false};
        if (!shape.oneRegister && !shape.singleCount)
            choices << Request{QModbusDataUnit(QModbusDataUnit::InputRegisters, Register + 2, 2), false};
    }
    if (shape.of(1) == Does::Answers && !shape.singleCount && !shape.oneRegister)
        choices << Request{QModbusDataUnit(QModbusDataUnit::Coils, Register, 3), false};
    if (shape.of(6) == Does::Answers) {
        QModbusDataUnit write(QModbusDataUnit::HoldingRegisters, WriteRegister, 1);
        write.setValue(0, ++*written);
        choices << Request{write, true};
    }
    if (shape.of(16) == Does::Answers && !shape.singleCount && !shape.oneRegister) {
        QModbusDataUnit write(QModbusDataUnit::HoldingRegisters, WriteRegister, 2);
        write.setValue(0, ++*written);
        write.setValue(1, ++*written);
        choices << Request{write, true};
    }
    return {choices.at(int(random.bounded(choices.size())))};
}

Request readOf(int address)
{
    return Request{QModbusDataUnit(QModbusDataUnit::HoldingRegisters, address, 1), false};
}

// A fixed scenario that leads the gate to a case the random ones reach
// seldom: a module of one shape, asked in turn, with what becomes of
// some of the frames it hears. Then the requests of `back` are asked in
// turn, as the random scenarios ask theirs once the module is back.
struct Step
{
    Request request;
    // The next hearings of each frame (-1: lost, Held, or late by that
    // many ms).
    QList<QPair<Request, QList<int>>> fates;
    bool answers = false;   // it must succeed
    int pauseMs = 0;        // the line is left this long before it
    // When above 0, it must succeed with at most this many frames on the
    // line (settling ones and its own tries), at most `maxLost` of them
    // left unanswered, its module made to wait by none unless it `mayWait`.
    int maxFrames = 0;
    int maxLost = 0;
    bool mayWait = false;
    // The module is off, or slow (every answer held, as Held), from the
    // pause before it on.
    bool off = false;
    bool slow = false;
    // Frames that must not go on the line while it is asked.
    QList<Request> absent;
    // The module hears it and what follows but answers nothing until the
    // first frame of the next step that does not hold it is on the line.
    bool hold = false;
};

struct Script
{
    QString name;
    Kind kind;
    Shape shape;
    QList<Step> steps;
    QList<Request> back;
    bool company = false;   // module 2 read at its register, and a broadcast sender, beside it
    int boundMs = 0;        // the gate's bound of lateness, when not MaxLateMs
    // The client's time-out, when not BackTimeoutMs. Every frame the script
    // has answered must be answered within it, however long a loaded
    // machine holds the line's threads up (they were seen held up 0.9 s):
    // a script's frames are answered at once, lost, or held until the
    // program's next frame (Held), never late by a time, so a script runs
    // at a time-out no such hold passes, its bound of lateness as many
    // time-outs as MaxLateMs is of BackTimeoutMs.
    int timeoutMs = 0;
};

// The time-out a loaded machine's holds do not pass, for the scripts.
const int HeldUpTimeoutMs = 3000;
// How many times the scripts' time-out and bound are those of the random
// scenarios: a pause a script makes against them grows as much.
const int ScriptScale = HeldUpTimeoutMs / BackTimeoutMs;

QList<Script> scripts()
{
    Shape boundOnly;
    for (int function : Functions)
        boundOnly.does[function] = function == 3 ? Does::Answers : Does::Ignores;
    boundOnly.singleCount = true;
    Shape answersAll;
    answersAll.retries = 1;
    const Request first = readOf(Register), second = readOf(Register + 1);
    const Request firstPair{QModbusDataUnit(QModbusDataUnit::HoldingRegisters, Register, 2), false};
    const auto step = [](const Request &request, bool answers, QList<QPair<Request, QList<int>>> fates = {},
                         int pauseMs = 0) { return Step{request, fates, answers, pauseMs, 0, 0}; };
    const auto atOnce = [](const Request &request, int maxFrames, int maxLost,
                           QList<QPair<Request, QList<int>>> fates = {}) {
        return Step{request, fates, true, 0, maxFrames, maxLost};
    };
    const auto lost = [](const Request &request) { return QPair<Request, QList<int>>(request, {-1}); };
    // A module with no way to prove but its own reads: a read lost, then
    // asked again, leaves it owing that read (the answer may have been
    // the lost one's). Another read settles by a count it refuses (an
    // exception the owed read could have given, so that read is done)
    // and then by a count it answers. Once it has refused every such
    // count, another read finds nothing to try but ways it lacks: a
    // while later it ends unsent, the module answering, nothing heard
    // meanwhile; at once, it waits for the bound and goes. The pauses are
    // times against the bound, grown with it (a loaded machine makes them
    // only longer).
    Script renewed{QStringLiteral("script, only the bound, a lost read asked again"),
                   Kind::BoundOnly,
                   boundOnly,
                   {step(first, true), step(second, true), step(first, false, {lost(first)}), step(first, true),
                    step(second, true, {}, 1000 * ScriptScale),
                    step(second, false, {lost(second)}), step(second, true), step(first, true),
                    step(first, false, {lost(first)}), step(first, true), step(second, false, {}, 1500 * ScriptScale),
                    step(first, false, {lost(first)}), step(first, true), step(second, true)},
                   {first, second}};
    // The same, the refusal of the settling read held until the next frame
    // is on the line, after its time-out: it could be the owed read's as
    // well as its own.
    Script lateRefusal{QStringLiteral("script, only the bound, a settling read refused late"),
                       Kind::BoundOnly,
                       boundOnly,
                       {step(first, true), step(second, true), step(first, false, {lost(first)}), step(first, true),
                        step(second, true, {{firstPair, {Held}}})},
                       {first, second}};
    // The same, the read that settles after the refusal held until the
    // next frame, after its time-out: it stays owed, so that no other
    // settling read of that count goes (the next known one, held in turn),
    // whose answer would pass for the request's once the late one had
    // passed for its own. Once all that was owed has come, the request
    // goes.
    const Request third = readOf(Register + 2);
    Script lateSettling{QStringLiteral("script, only the bound, a settling read answered late"),
                        Kind::BoundOnly,
                        boundOnly,
                        {step(first, true), step(second, true), step(first, false, {lost(first)}), step(first, true),
                         step(third, true, {{first, {Held}}, {second, {Held}}})},
                        {first, third}};
    // A try held until its retry is on the line, the retry until the next
    // request's frame is: the retry takes the first answer, and its own
    // must not pass for the next request's.
    Script retryLate{QStringLiteral("script, echoes, a retry takes its question's late answer"),
                     Kind::Echoes,
                     answersAll,
                     {step(first, true), step(second, true), step(first, false, {{first, {Held, Held}}}),
                      step(second, true)},
                     {first, second}};
    // A module that reads function 3 at any count and answers nothing
    // else (no echo, no other function): a read of another count where it
    // answered proves. A read's first try lost, its retry answered, leaves
    // that read owed: the next read is settled by such a read and goes,
    // one settling frame before it. With no retry the read fails, and its
    // settling tries by other functions go unanswered: the next read is
    // settled by another count all the same, after one more of them. Were
    // no count tried, only the bound of lateness would settle it.
    Shape countAny;
    for (int function : Functions)
        countAny.does[function] = function == 3 ? Does::Answers : Does::Ignores;
    countAny.retries = 1;
    Script countRetried{QStringLiteral("script, a count proves, a read's first try lost"),
                        Kind::CountProves,
                        countAny,
                        {step(first, true), step(second, true), atOnce(first, 2, 1, {lost(first)}),
                         atOnce(second, 2, 0), atOnce(first, 1, 0)},
                        {first, second}};
    countAny.retries = 0;
    Script countLost{QStringLiteral("script, a count proves, a read lost"),
                     Kind::CountProves,
                     countAny,
                     {step(first, true), step(second, true), step(first, false, {lost(first)}),
                      atOnce(second, 3, 1), atOnce(first, 1, 0)},
                     {first, second}};
    // A module that reads one value a read by functions 1 to 4 (a read of
    // more refused), writes by function 6 and ignores all else (no echo),
    // read by functions 1 and 2 at 0x600 and by function 4 at 0x600 and
    // 0x601, never by function 3. A read's first try lost, its retry
    // answered, leaves that read owed:
    //   - of 0x601: the read of 0x600 after it is settled by a read of two
    //     at 0x601, refused (the owed read could have refused it), then by
    //     a read of 0x601, which proves now;
    //   - of 0x600: the read of 0x601 after it is settled by a read of
    //     coils, lost, a read of 0x600 (which the owed read could have
    //     answered), a read of two there, refused (which that settling
    //     read could have refused), and a read of 0x601, which proves: the
    //     three answers the bound allows, the first two proving nothing.
    // Then a write's first try lost, its retry answered, leaves that write
    // owed, and the next write, of another value, is settled: the reads of
    // 0x601 by function 4, and of 0x600 by functions 2 and 1, are lost
    // (each leaves its function owed; time-outs the request may spend);
    // the read of 0x600 by function 4 (the first of them could have
    // answered it) shows the write done; then a read of nine bits by
    // function 2, and one by function 1, are refused, as the lost read of
    // that function could have been (a read of two by function 4 proves
    // nothing more: it was refused while that function was owed). Those
    // three answers, none of which proves, are all the request may put on
    // the line before its own (a fourth, by function 3, would prove), which
    // then goes: it owes no write any more.
    Shape oneValue;
    for (int function : Functions)
        oneValue.does[function] = function <= 4 || function == 6 ? Does::Answers : Does::Ignores;
    oneValue.singleCount = true;
    oneValue.retries = 3;
    const auto readOne = [](QModbusDataUnit::RegisterType type, int address) {
        return Request{QModbusDataUnit(type, address, 1), false};
    };
    const auto write = [](quint16 value) {
        QModbusDataUnit unit(QModbusDataUnit::HoldingRegisters, WriteRegister, 1);
        unit.setValue(0, value);
        return Request{unit, true};
    };
    const Request coil = readOne(QModbusDataUnit::Coils, Register),
                  discrete = readOne(QModbusDataUnit::DiscreteInputs, Register),
                  input = readOne(QModbusDataUnit::InputRegisters, Register),
                  inputNext = readOne(QModbusDataUnit::InputRegisters, Register + 1);
    Script unprovedInTurn{QStringLiteral("script, refusals an owed read could give, one function after another"),
                          Kind::ReadProves,
                          oneValue,
                          {step(input, true), step(inputNext, true), step(inputNext, true, {lost(inputNext)}),
                           atOnce(input, 3, 0), step(coil, true), step(input, true, {lost(input)}),
                           atOnce(inputNext, 5, 1, {lost(coil)}), step(discrete, true), step(inputNext, true),
                           step(write(1), true, {lost(write(1))}),
                           atOnce(write(2), 7, 3, {lost(inputNext), lost(discrete), lost(coil)})},
                          {coil, discrete, input}};
    // A module that reads input registers at any count and answers nothing
    // else: another count where it answered proves. It is slow a while
    // (each answer held until the program's next frame), or answers one
    // read so late, then off, the outage beginning within the
    // bound of its late answers; back, and prompt, its first read goes in
    // that request, each frame answered: what it left unanswered while
    // slow or off is no way it lacks.
    Shape inputAny;
    for (int function : Functions)
        inputAny.does[function] = function == 4 ? Does::Answers : Does::Ignores;
    inputAny.retries = 1;
    const Request input0 = Request{QModbusDataUnit(QModbusDataUnit::InputRegisters, Register, 1), false};
    const Request input1 = Request{QModbusDataUnit(QModbusDataUnit::InputRegisters, Register + 1, 1), false};
    const auto spell = [](const Request &request, bool off, bool slow) {
        Step step{request, {}, false};
        step.off = off;
        step.slow = slow;
        return step;
    };
    QList<Step> slowSteps{step(input0, true), step(input1, true), step(input0, true), step(input1, true)};
    for (int n = 0; n < 3; ++n)
        slowSteps << spell(n % 2 ? input1 : input0, false, true);
    QList<Step> lateSteps{step(input0, true), step(input1, true), step(input0, true, {{input0, {Held}}})};
    for (QList<Step> *steps : {&slowSteps, &lateSteps}) {
        for (int n = 0; n < 3; ++n)
            *steps << spell(n % 2 ? input0 : input1, true, false);
        *steps << atOnce(input1, 3, 0) << atOnce(input0, 1, 0);
    }
    Script slowThenOff{QStringLiteral("script, a count proves, slow, then off"), Kind::CountProves, inputAny,
                       slowSteps, {input0, input1}};
    Script lateThenOff{QStringLiteral("script, a count proves, off after a late answer"), Kind::CountProves,
                       inputAny, lateSteps, {input0, input1}};
    // The same module, with two retries, knowing a read of one register:
    // the first try of a read is held until the third is on the line,
    // after the second one's time-out; the second is lost and the third
    // takes the first one's answer; its own answer comes next, late. The module owes that third try, and is
    // off from the next read on: that read's settling frames are all left
    // unanswered, within the bound of its late answers. A slow module may
    // be off: what it left unanswered then is no way it lacks. Back, and
    // prompt, the first read after its outage goes in that request, each
    // frame answered, another count where it answered proving.
    Shape inputTwice = inputAny;
    inputTwice.retries = 2;
    QList<Step> offWhileOwing{step(input0, true), step(input0, true, {{input0, {Held, -1}}})};
    for (int n = 0; n < 3; ++n)
        offWhileOwing << spell(n % 2 ? input0 : input1, true, false);
    offWhileOwing << atOnce(input1, 3, 0) << atOnce(input0, 1, 0);
    Script offAfterLate{QStringLiteral("script, a count proves, off while it owes a read after late answers"),
                        Kind::CountProves, inputTwice, offWhileOwing, {input0, input1}};
    // A module that reads one register a read by function 3 and ignores
    // all else, another count too: no way proves. A read's first try lost,
    // its retry answered, leaves that read owed, and the next read, which
    // no settling proves, waits for the bound and goes. A way the module
    // left unanswered in two settlings is asked no more: from the fourth
    // loss on, the read after it puts no settling frame on the line. No
    // read by function 3 it lacks (another count) goes before a read of
    // function 3, whose wait it would renew.
    Shape oneRead = boundOnly;
    oneRead.ignoresCounts = true;
    oneRead.retries = 3;
    QList<Step> losses{step(first, true), step(second, true)};
    for (int loss = 1; loss <= 5; ++loss) {
        Step after = loss >= 4 ? atOnce(second, 1, 0) : step(second, true);
        after.mayWait = true;
        if (loss > 1)
            after.absent = {firstPair};
        losses << step(first, true, {lost(first)}) << after;
    }
    Script lossesRepeated{QStringLiteral("script, only the bound, lost again and again"), Kind::BoundOnly, oneRead,
                          losses, {first, second}};
    // A module that answers everything, with three retries, goes off beside
    // module 2 and a broadcast sender. The read that finds it off spends its
    // tries and a settling; from then on each request puts one frame on the
    // line, whatever it asks (a read settled first, the same read again, a
    // write of a function it owes nothing), so that module 2 waits one
    // time-out at a time.
    Shape answersAllThrice = answersAll;
    answersAllThrice.retries = 3;
    const auto offOneFrame = [](const Request &request) {
        Step step{request, {}, false, 0, 1, 1};
        step.off = true;
        return step;
    };
    Script offBeside{QStringLiteral("script, echoes, off beside another module"),
                     Kind::Echoes,
                     answersAllThrice,
                     {step(first, true), step(second, true), spell(first, true, false), offOneFrame(second),
                      offOneFrame(second), offOneFrame(write(1)), offOneFrame(first)},
                     {first, second},
                     true};
    // A module that answers everything answers late but within the bound:
    // a read of 0x610 and a write of a new value there time out, their
    // answers held until the same read is on the line again, the first
    // read's answer (the value before the write) coming first. The read
    // again shows what the module holds after the write. Held from its
    // first frame, the module is settled after the first read by the echo
    // and reads of other functions (it answered no read yet): the read
    // again owes no other read of its function.
    const Request readWritten = readOf(WriteRegister);
    const auto held = [](const Request &request) {
        Step step{request, {}, false};
        step.hold = true;
        return step;
    };
    QList<Script> heldAcrossWrite;
    for (const int retries : {0, 3}) {
        Shape shape = answersAll;
        shape.retries = retries;
        Script script{QStringLiteral("script, echoes, %1 retries, a read, a write there and the read again, "
                                     "answered late")
                          .arg(retries),
                      Kind::Echoes,
                      shape,
                      {held(readWritten), held(write(0x2222)), step(readWritten, true)},
                      {first, readWritten}};
        script.boundMs = 60000;
        heldAcrossWrite << script;
    }
    QList<Script> all{renewed,        lateRefusal, lateSettling, retryLate,    countRetried,   countLost,
                      unprovedInTurn, slowThenOff, lateThenOff,  offAfterLate, lossesRepeated, offBeside};
    all += heldAcrossWrite;
    for (Script &script : all) {
        script.timeoutMs = HeldUpTimeoutMs;
        if (script.boundMs == 0)
            script.boundMs = MaxLateMs * ScriptScale;
    }
    return all;
}

// What the model's register holds.
quint16 ownValue(QModbusDataUnit::RegisterType type, int address)
{
    switch (type) {
    case QModbusDataUnit::Coils: return Rs485Line::defaultCoil(Unit, address);
    case QModbusDataUnit::DiscreteInputs: return Rs485Line::defaultDiscrete(Unit, address);
    case QModbusDataUnit::InputRegisters: return Rs485Line::defaultInput(Unit, address);
    default: return Rs485Line::defaultValue(Unit, address);
    }
}

struct Outcome
{
    bool ended = false;
    QModbusDevice::Error error = QModbusDevice::UnknownError;
    QModbusDataUnit result;
    QModbusResponse raw;
    QString text;
    int notSent = 0;   // NotSentWhy, 0: sent
    int hiddenUnder = 0;   // told hidden in a broken answer of that module
};

// Fills `outcome` from `reply`, the end of a request.
void takeOutcome(QModbusReply *reply, Outcome *outcome)
{
    outcome->ended = true;
    if (!reply) {
        outcome->error = QModbusDevice::ConnectionError;
        outcome->text = QStringLiteral("never sent");
        return;
    }
    outcome->error = reply->error();
    outcome->result = reply->result();
    outcome->raw = reply->rawResult();
    outcome->text = modbusErrorText(reply);
    if (!LineGate::sent(reply))
        outcome->notSent = reply->property(ReplyNotSentProperty).toInt();
    outcome->hiddenUnder = reply->property(ReplyHiddenProperty).toInt();
    reply->deleteLater();
}

Outcome ask(GatedLine &gated, const Request &request, int retries = -1, int server = Unit)
{
    QObject owner;
    Outcome outcome;
    const bool taken = LineGate::send(&gated.client, &owner, {request.unit, server, request.write},
                                      [&outcome](QModbusReply *reply) { takeOutcome(reply, &outcome); },
                                      retries);
    if (!taken || !QTest::qWaitFor([&outcome] { return outcome.ended; }, 60000))
        outcome.text = QStringLiteral("not ended");
    return outcome;
}

QByteArray frameOf(const Request &request, int server = Unit)
{
    const QModbusRequest pdu = rtuRequest(request.unit, request.write);
    return Rs485Line::withCrc(char(server) + QByteArray(1, char(pdu.functionCode())) + pdu.data());
}

// What module Unit held at WriteRegister when it answered the entry at
// `at` of `log`: it does the requests it heard in order, a write unless
// it dropped or refused it.
quint16 writtenAt(const Rs485Line::Log &log, int at)
{
    for (int i = at - 1; i >= 0; --i) {
        const Rs485Line::Entry &entry = log.at(i);
        if (entry.unit != Unit || (entry.function != 6 && entry.function != 16) || entry.address > WriteRegister
            || entry.address + qMax(1, entry.count) <= WriteRegister || entry.values.isEmpty())
            continue;
        if (entry.outcome == QLatin1String("dropped") || entry.outcome.contains(QLatin1String("exception")))
            continue;
        return entry.values.value(WriteRegister - entry.address);
    }
    return Rs485Line::defaultValue(Unit, WriteRegister);
}

// As ask(), module Unit of `line` being held: it is let go once the
// request's first frame is on the line.
Outcome askLettingGo(GatedLine &gated, const Request &request, Rs485Line &line)
{
    QObject owner;
    Outcome outcome;
    const int from = line.log().size();
    const bool taken = LineGate::send(&gated.client, &owner, {request.unit, Unit, request.write},
                                      [&outcome](QModbusReply *reply) { takeOutcome(reply, &outcome); });
    if (taken)
        line.waitHeard([from](const Rs485Line::Log &log) { return log.size() > from; }, 60000);
    line.hold(Unit, false);
    if (!taken || !QTest::qWaitFor([&outcome] { return outcome.ended; }, 60000))
        outcome.text = QStringLiteral("not ended");
    return outcome;
}

// Why `outcome` is not the answer `request` asked for, or an empty text.
// A read of WriteRegister shows what the module held when it answered one
// of the frames of that read in `log` asked in the request (from `from` on)
// or after the last write before it.
QString wrongAnswer(const Request &request, const Outcome &outcome, const Rs485Line::Log *log = nullptr,
                    int from = 0)
{
    if (request.write) {
        const QModbusRequest pdu = rtuRequest(request.unit, true);
        const QByteArray echo = pdu.data().left(4);
        return outcome.raw.data() == echo ? QString()
                                          : QStringLiteral("write confirmed by %1").arg(QString(outcome.raw.data().toHex()));
    }
    if (outcome.error == QModbusDevice::ProtocolError)
        return QStringLiteral("refused with %1, which the module answers with data")
            .arg(QString(outcome.raw.data().toHex()));
    if (outcome.result.valueCount() != request.unit.valueCount())
        return QStringLiteral("%1 values").arg(outcome.result.valueCount());
    if (log && request.unit.registerType() == QModbusDataUnit::HoldingRegisters
        && request.unit.startAddress() == WriteRegister && request.unit.valueCount() == 1) {
        // A frame of the same read asked since the last write went out
        // asks the same question: its answer may be the request's.
        QStringList held;
        for (int i = log->size() - 1; i >= 0; --i) {
            const Rs485Line::Entry &entry = log->at(i);
            if (i < from && entry.unit == Unit && (entry.function == 6 || entry.function == 16))
                break;
            if (entry.frame == frameOf(request) && entry.answeredMs >= 0)
                held << QString::number(writtenAt(*log, i));
        }
        return held.contains(QString::number(outcome.result.value(0)))
                   ? QString()
                   : QStringLiteral("0x%1 read %2, held %3 as its frames since the last write were answered")
                         .arg(WriteRegister, 0, 16)
                         .arg(outcome.result.value(0))
                         .arg(held.join(QStringLiteral(", ")));
    }
    for (int i = 0; i < int(request.unit.valueCount()); ++i) {
        const int address = request.unit.startAddress() + i;
        if (outcome.result.value(i) != ownValue(request.unit.registerType(), address))
            return QStringLiteral("0x%1 read %2, holds %3")
                .arg(address, 0, 16)
                .arg(outcome.result.value(i))
                .arg(ownValue(request.unit.registerType(), address));
    }
    return QString();
}

// Reads module `server` at each of `addresses` in turn, as a test begins:
// at a time-out no loaded machine's pause passes, so that the module owes
// nothing when the test's own time-out is back. False when a read failed.
bool readAtFirst(GatedLine &gated, const QList<int> &addresses, int server = Unit)
{
    const int timeoutMs = gated.client.timeout();
    gated.client.setTimeout(SetUpTimeoutMs);
    bool read = true;
    for (const int address : addresses)
        read = read && ask(gated, readOf(address), -1, server).error == QModbusDevice::NoError;
    gated.client.setTimeout(timeoutMs);
    return read;
}

// Opens `gated` with the bound of lateness `boundMs`, sets `*waits` once
// a request is made to wait for late answers (while `owner` lives), and
// reads unit 1 at 0x600 and 0x601: false when either failed.
bool openAndReadTwo(GatedLine &gated, int boundMs, QObject *owner, bool *waits)
{
    gated.gate.setMaxLateMs(boundMs);
    if (!gated.open())
        return false;
    QObject::connect(&gated.gate, &LineGate::waitingForLate, owner, [waits] { *waits = true; });
    return readAtFirst(gated, {Register, Register + 1});
}

// Each late notice of `gate`, while `owner` lives, into `late` as
// "ID:n what, ms".
void collectLate(LineGate &gate, QObject *owner, QStringList *late)
{
    QObject::connect(&gate, &LineGate::answeredLate, owner, [late](int server, const QString &what, int ms) {
        *late << QStringLiteral("ID:%1 %2, %3 ms").arg(server).arg(what).arg(ms);
    });
}

QString requestText(const Request &request)
{
    return QStringLiteral("%1 type %2 at 0x%3 x%4")
        .arg(request.write ? QStringLiteral("write") : QStringLiteral("read"))
        .arg(int(request.unit.registerType()))
        .arg(request.unit.startAddress(), 0, 16)
        .arg(request.unit.valueCount());
}

// How long the answer to `entry` took; -1: none came.
qint64 tookMs(const Rs485Line::Entry &entry)
{
    return entry.answeredMs < 0 ? -1 : entry.answeredMs - entry.msSinceStart;
}

// What the program's side of the line did, on the line's clock: when it
// handed each frame to its port, and when an answer of each module reached
// the client. The gate decides by what reached it and when; a loaded
// machine may hold bytes up on their way between the program and the
// line, and the line's own times then tell another story.
class ProgramSide
{
public:
    ProgramSide(RtuClient &client, const Rs485Line &line)
    {
        QObject::connect(&client, &RtuClient::requestSent, &owner, [this, &line](int) { sent << line.now(); });
        QObject::connect(&client, &RtuClient::answerReceived, &owner,
                         [this, &line](int server, const QModbusResponse &) { received << qMakePair(server, line.now()); });
    }
    // When the program sent the frame of log entry `index`: the line hears
    // every frame the program sends, in turn. The line's own time where
    // the program has not sent as many.
    qint64 sentAt(const Rs485Line::Log &log, int index) const
    {
        return index < sent.size() ? sent.at(index) : log.at(index).msSinceStart;
    }
    // How many frames the program has sent.
    int sentCount() const { return sent.size(); }
    // When the program sent the frame after that of `index`; -1: none yet.
    qint64 sentNext(int index) const { return index + 1 < sent.size() ? sent.at(index + 1) : -1; }
    // Whether an answer of `server` reached the client from `fromMs` to
    // `toMs` (-1: till now).
    bool receivedWithin(int server, qint64 fromMs, qint64 toMs) const
    {
        return std::any_of(received.cbegin(), received.cend(), [&](const QPair<int, qint64> &answer) {
            return answer.first == server && answer.second >= fromMs && (toMs < 0 || answer.second <= toMs);
        });
    }

private:
    QObject owner;
    QList<qint64> sent;
    QList<QPair<int, qint64>> received;   // the module, when
};

// The settling frames of one request, in their parts, as the program's
// side met them: those before its first own try and after its last, each
// answered within the time-out or timed out (one answered near the
// time-out counts as neither, as a loaded machine may have taken it either
// way).
struct Settling
{
    int timedOutBefore = 0, answeredBefore = 0;
    int timedOutAfter = 0, answeredAfter = 0;
    int all = 0;
};

Settling settlingOf(const Rs485Line::Log &log, int from, const QByteArray &ownFrame, int timeoutMs,
                    const ProgramSide &program)
{
    Settling settling;
    int lastOwn = -1;
    for (int i = from; i < log.size(); ++i) {
        if (log.at(i).unit == Unit && log.at(i).frame == ownFrame)
            lastOwn = i;
    }
    for (int i = from; i < log.size(); ++i) {
        const Rs485Line::Entry &entry = log.at(i);
        if (entry.unit != Unit || entry.frame == ownFrame)
            continue;
        ++settling.all;
        const bool after = lastOwn >= 0 && i > lastOwn;
        // Whatever answer of the module came while a frame waited answered
        // it (an owed one may come in its place); none came if nothing did
        // before the program sent its next frame.
        const qint64 went = program.sentAt(log, i);
        if (program.receivedWithin(Unit, went, went + timeoutMs * 8 / 10))
            ++(after ? settling.answeredAfter : settling.answeredBefore);
        else if (!program.receivedWithin(Unit, went, program.sentNext(i)))
            ++(after ? settling.timedOutAfter : settling.timedOutBefore);
    }
    return settling;
}

// An answer the gate told as one nothing explains, and when it reached
// the program (line time).
struct Unexplained
{
    QString what;
    qint64 atMs = 0;
};

// Those of `told` that reached the program within the bound of lateness
// of the frame they answer, as "what at N ms": the module answers in turn,
// so the last answer it put on the line before one reached the program is
// that one. Past the bound (a loaded machine may hold bytes up on their
// way) the gate rightly explains it by nothing.
QStringList withinBound(const QList<Unexplained> &told, const Rs485Line::Log &log, const ProgramSide &program)
{
    QStringList faults;
    for (const Unexplained &answer : told) {
        int answered = -1;
        for (int i = 0; i < log.size(); ++i)
            if (log.at(i).unit == Unit && log.at(i).answeredMs >= 0 && log.at(i).answeredMs <= answer.atMs
                && (answered < 0 || log.at(i).answeredMs > log.at(answered).answeredMs))
                answered = i;
        if (answered < 0 || answer.atMs - program.sentAt(log, answered) <= MaxLateMs - 100)
            faults << QStringLiteral("%1 at %2 ms").arg(answer.what).arg(answer.atMs);
    }
    return faults;
}

// Why the parts of `settling` break the bound at `retries`, or an empty text.
QString beyondBound(const Settling &settling, int retries)
{
    QStringList over;
    if (settling.timedOutBefore > timeoutsBefore(retries))
        over << QStringLiteral("%1 settling frames timed out before its tries").arg(settling.timedOutBefore);
    if (settling.answeredBefore > AnsweredAPhase)
        over << QStringLiteral("%1 settling frames answered before its tries").arg(settling.answeredBefore);
    if (settling.timedOutAfter > TimeoutsAfter)
        over << QStringLiteral("%1 settling frames timed out after its tries").arg(settling.timedOutAfter);
    if (settling.answeredAfter > AnsweredAPhase)
        over << QStringLiteral("%1 settling frames answered after its tries").arg(settling.answeredAfter);
    if (settling.all > timeoutsBefore(retries) + TimeoutsAfter + 2 * AnsweredAPhase)
        over << QStringLiteral("%1 settling frames in all").arg(settling.all);
    return over.join(QStringLiteral("; "));
}

// Answers of the model that came between `fromMs` and `toMs` (line time).
int answersBetween(const Rs485Line::Log &log, qint64 fromMs, qint64 toMs)
{
    return int(std::count_if(log.cbegin(), log.cend(), [&](const Rs485Line::Entry &entry) {
        return entry.unit == Unit && entry.answeredMs >= 0 && entry.answeredMs >= fromMs && entry.answeredMs <= toMs;
    }));
}

// Why the reason a request was never sent is not what the model did, or
// an empty text. The request ran from `startMs` to `endMs` (line time), the
// gate's bound of lateness `boundMs`.
QString wrongReason(int why, const Rs485Line::Log &log, qint64 startMs, qint64 endMs, int boundMs = MaxLateMs)
{
    // Whole milliseconds of the line's clock, an answer's time taken as
    // its last byte goes: a few either way tell nothing.
    const int slack = 30;
    switch (NotSentWhy(why)) {
    case NotSentWhy::Silent:
        // The gate counts the bound back from when it took the request,
        // which a loaded machine may have done a while after `startMs`.
        if (answersBetween(log, startMs - boundMs + 300, endMs - slack) > 0)
            return QStringLiteral("told \"did not answer\" though the module answered meanwhile or within the "
                                  "bound before");
        break;
    case NotSentWhy::Unanswered:
        // The gate hears an answer a little after the line sent it, or
        // under load a while after.
        if (answersBetween(log, startMs - boundMs - 500, endMs + slack) == 0)
            return QStringLiteral("told when it last answered though it answered nothing within the bound before");
        break;
    case NotSentWhy::Late:
        if (answersBetween(log, startMs - slack, endMs + slack) == 0)
            return QStringLiteral("told \"answered late\" though nothing came meanwhile");
        break;
    case NotSentWhy::Slow:
        if (answersBetween(log, startMs - boundMs - 500, endMs + slack) == 0)
            return QStringLiteral("told \"answers late\" though it answered nothing within the bound before");
        break;
    case NotSentWhy::Unproved:
        if (answersBetween(log, startMs - slack, endMs + slack) == 0)
            return QStringLiteral("told \"answers\" though nothing came from it during the request");
        break;
    case NotSentWhy::Waiting:
        if (answersBetween(log, startMs - 2 * boundMs, endMs + slack) == 0)
            return QStringLiteral("told \"cannot be told from late ones\" or \"waits\" though it answered nothing "
                                  "within the bound");
        break;
    }
    return QString();
}

// A late notice as the gate gave it, in line time.
struct Notice
{
    int server = Unit;
    QString what;
    int tookMs = 0;
    qint64 atMs = 0;
};

// Why a late notice does not name a request of its module the model
// answered, sent by the program that long before the notice, or an empty
// text. `whats` names each frame the test sent. The send and the notice are
// both taken on the program's side, as the gate takes them: how late a
// loaded machine ran the line's threads or brought the bytes over changes
// neither.
QString wrongNotice(const Notice &notice, const Rs485Line::Log &log, const QHash<QByteArray, QString> &whats,
                    const ProgramSide &program)
{
    // The gate's clock and the line's, read a few statements apart.
    const int slack = 50;
    const qint64 sentAt = notice.atMs - notice.tookMs;
    for (int i = 0; i < log.size(); ++i) {
        const Rs485Line::Entry &entry = log.at(i);
        // Its answer began before the gate told of it.
        if (entry.unit != notice.server || entry.firstByteMs < 0 || entry.firstByteMs > notice.atMs)
            continue;
        // Any frame may have been a settling one.
        const bool named = notice.what == QStringLiteral("проверка связи") || whats.value(entry.frame) == notice.what;
        if (named && qAbs(program.sentAt(log, i) - sentAt) <= slack)
            return QString();
    }
    return QStringLiteral("late notice \"ID:%1 %2, %3 ms\" names no answer to a frame sent that long before")
        .arg(notice.server)
        .arg(notice.what)
        .arg(notice.tookMs);
}

// Beside the requests of the module under test, as a tab and the watchdog
// tab send theirs (LineGate::send): module 2, which answers everything, is
// read at the same register every OtherEveryMs, and a broadcast goes every
// BroadcastEveryMs. No wait of the module under test holds them.
const int Other = 2;
const int OtherEveryMs = 100;
const int BroadcastEveryMs = 250;
const int BroadcastRegister = 0x630;   // nothing reads it
// A broadcast asked (or still queued) at least this long before the
// request of the module that waited goes is on the line before it.
const int BroadcastGoesWithinMs = 1000;

class Company : public QObject
{
public:
    Company(GatedLine &gated, const Rs485Line &line)
        : gated(gated)
        , line(line)
    {
        connect(&gated.gate, &LineGate::waitingForLate, this, [this](int server) {
            if (server == Unit)
                holds << this->line.now();
        });
        broadcastTimer.setInterval(BroadcastEveryMs);
        connect(&broadcastTimer, &QTimer::timeout, this, &Company::broadcast);
        otherTimer.setSingleShot(true);
        otherTimer.setInterval(OtherEveryMs);
        connect(&otherTimer, &QTimer::timeout, this, &Company::readOther);
        broadcastTimer.start();
        otherTimer.start();
    }
    void stop()
    {
        stopped = true;
        broadcastTimer.stop();
        otherTimer.stop();
    }
    // What went wrong, from the line's log: a read of module 2 that showed
    // another value, or a broadcast that a request of the module under
    // test held while it waited.
    QString fault(const Rs485Line::Log &log) const
    {
        if (!wrong.isEmpty())
            return wrong.join(QStringLiteral(", "));
        for (const qint64 heldAt : holds) {
            const auto goes = std::find_if(log.cbegin(), log.cend(), [heldAt](const Rs485Line::Entry &entry) {
                return entry.unit == Unit && entry.msSinceStart > heldAt;
            });
            if (goes == log.cend())
                continue;
            // Each broadcast asked before that request went, and not gone
            // when it began to wait.
            for (auto asked = broadcasts.cbegin(); asked != broadcasts.cend(); ++asked) {
                if (qMax(asked.value(), heldAt) > goes->msSinceStart - BroadcastGoesWithinMs)
                    continue;
                const auto sent = std::find_if(log.cbegin(), log.cend(), [&asked](const Rs485Line::Entry &entry) {
                    return entry.unit == 0 && entry.values.value(0) == asked.key();
                });
                if (sent != log.cend() && sent->msSinceStart < heldAt)
                    continue;
                if (sent == log.cend() || sent->msSinceStart > goes->msSinceStart)
                    return QStringLiteral("a broadcast asked at %1 ms, still to go when a request of unit %2 began "
                                          "to wait at %3 ms, went after that request went at %4 ms")
                        .arg(asked.value())
                        .arg(Unit)
                        .arg(heldAt)
                        .arg(goes->msSinceStart);
            }
        }
        return QString();
    }

private:
    void broadcast()
    {
        if (broadcasting)
            return;
        QModbusDataUnit unit(QModbusDataUnit::HoldingRegisters, BroadcastRegister, 1);
        unit.setValue(0, ++broadcastNumber);
        broadcasting = LineGate::send(&gated.client, this, {unit, 0, true}, [this](QModbusReply *reply) {
            broadcasting = false;
            if (reply)
                reply->deleteLater();
        });
        if (broadcasting)
            broadcasts.insert(broadcastNumber, line.now());
    }
    void readOther()
    {
        const Request read = readOf(Register);
        const bool taken = LineGate::send(&gated.client, this, {read.unit, Other, false}, [this](QModbusReply *reply) {
            Outcome outcome;
            takeOutcome(reply, &outcome);
            const quint16 own = Rs485Line::defaultValue(Other, Register);
            if (outcome.error == QModbusDevice::NoError
                && (outcome.result.valueCount() != 1 || outcome.result.value(0) != own))
                wrong << QStringLiteral("module %1 read %2 at 0x%3, holds %4")
                             .arg(Other)
                             .arg(outcome.result.value(0))
                             .arg(Register, 0, 16)
                             .arg(own);
            if (!stopped)
                otherTimer.start();
        });
        if (!taken && !stopped)
            otherTimer.start();
    }

    GatedLine &gated;
    const Rs485Line &line;
    QTimer broadcastTimer, otherTimer;
    bool stopped = false;
    bool broadcasting = false;
    quint16 broadcastNumber = 0;
    QMap<quint16, qint64> broadcasts;   // each broadcast's value, and when it was asked
    QList<qint64> holds;                // when a request of the module under test began to wait
    QStringList wrong;
};

// Unit 1 reads one register at a time by function 3, writes by function 6
// and ignores all else; unit 2 answers everything. One frame of (1, 0x600)
// is lost, its retry answered: the read of (1, 0x601) after it, "held",
// finds no way to prove and waits for unit 1's late answers, which the
// bound of lateness given ends. Each request ends in `outcomes` under its
// name, and its name goes to `ended` in the order they end.
class WaitingLine
{
public:
    static const int WaitingTimeoutMs = 1000;

    // Every answer on the line comes at once, so it runs at a time-out a
    // loaded machine's hold does not pass, and `boundMs` grows as much:
    // the settling frames unit 1 leaves unanswered before it is told to
    // wait (five or so, a time-out each) stay well within the bound.
    explicit WaitingLine(int boundMs)
        : boundMs(boundMs * WaitingTimeoutMs / TimeoutMs)
    {
        line.addModule(Unit);
        line.addModule(Other);
        line.answerOnly(Unit, {3, 6}, {1});
        line.setChooser([this](const Rs485Line::Entry &request, Rs485Rule &effect) {
            if (request.unit == Unit && request.function == 3 && request.address == Register && loseNext.exchange(false))
                effect.drop = true;
        });
    }
    // Opens the line and leads unit 1 into its wait; false when it did not
    // come to it.
    bool start()
    {
        if (!line.open())
            return false;
        gated.reset(new GatedLine(line.programEnd(), WaitingTimeoutMs, 3));
        gated->gate.setMaxLateMs(boundMs);
        if (!gated->open())
            return false;
        QObject::connect(&gated->gate, &LineGate::waitingForLate, &owner, [this](int server, int ms, int function) {
            if (server != Unit)
                return;
            told << function;
            const qint64 now = line.now();
            toldWhen << qMakePair(now, now + ms);
        });
        for (const int address : {Register, Register + 1})
            if (ask(*gated, readOf(address)).error != QModbusDevice::NoError)
                return false;
        loseNext = true;
        return ask(*gated, readOf(Register)).error == QModbusDevice::NoError
               && submit(QStringLiteral("held"), readOf(Register + 1), Unit)
               && QTest::qWaitFor([this] { return !told.isEmpty(); }, boundMs / 2)
               && !ended.contains(QStringLiteral("held"));
    }
    // Hands `request` of `server` to the gate as a tab does (`once`: as the
    // bus scan asks), owned by `receiver` (the line's own when null).
    bool submit(const QString &name, const Request &request, int server, bool once = false, int retries = -1,
                QObject *receiver = nullptr)
    {
        return LineGate::send(&gated->client, receiver ? receiver : &owner, {request.unit, server, request.write, once},
                              [this, name](QModbusReply *reply) {
                                  takeOutcome(reply, &outcomes[name]);
                                  ended << name;
                              },
                              retries);
    }
    bool hasEnded(const QString &name) const { return ended.contains(name); }

    const int boundMs;
    Rs485Line line;
    std::atomic<bool> loseNext{false};
    std::unique_ptr<GatedLine> gated;
    QObject owner;
    QHash<QString, Outcome> outcomes;
    QStringList ended;
    QList<int> told;   // the functions of unit 1's requests told to wait, in turn
    QList<QPair<qint64, qint64>> toldWhen;   // when each was told, and until when (line time)
};

} // namespace

class tst_gaterules : public QObject
{
    Q_OBJECT

    // The model module at random in the first program, the rules one by
    // one in the second, the model module's scripts in the third and the
    // fourth (every other one each: they spend their time-outs whole).
#if KX_PROGRAM != 2
private slots:
#else
private:
#endif
    void modelModule_data();
    void modelModule();
#if KX_PROGRAM != 2
private:
#else
private slots:
#endif
    void broadcastTurnFromFrameEnd();
    void unaskedAnswerSettles();
    void readsAndWritesReturnAfterLosses();
    void waitHoldsItsFunctionOnly();
    void backFromOutageReachedAtOnce_data();
    void backFromOutageReachedAtOnce();
    void answeredWithinTheBoundNeverSilent_data();
    void answeredWithinTheBoundNeverSilent();
    void readAgainOnceCaughtUp();
    void answerPastTheBoundTold();
    void ownTryPastTheBoundNeverNamesAnother();
    void cutAnswerHidesOnlyItsOwn_data();
    void cutAnswerHidesOnlyItsOwn();
    void backAfterLossAndOutage_data();
    void backAfterLossAndOutage();
    void waitHoldsNothingBehindIt_data();
    void waitHoldsNothingBehindIt();
    void toldAtOnceOnABusyLine_data();
    void toldAtOnceOnABusyLine();
    void notAnsweredCountsFromTheAsking_data();
    void notAnsweredCountsFromTheAsking();
    void slowModuleNeverTakenAsOff();
    void offModuleCostsOneTryARequest();
    void lateNeighbourLeavesOffModuleUnheard();
    void readAfterLateAnswers_data();
    void readAfterLateAnswers();
    void answersCountedInTurn();
    void readAfterWriteTakesNoOlderAnswer_data();
    void readAfterWriteTakesNoOlderAnswer();
    void lossRightAfterReturnCostsNoWait_data();
    void lossRightAfterReturnCostsNoWait();
    void slowModuleToldSlow_data();
    void slowModuleToldSlow();
    void ownFrameSentIsNoRequestUnsent();
};

void tst_gaterules::modelModule_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("script");   // -1: at random
    QTest::addColumn<bool>("company"); // module 2 read at its register, and a broadcast sender, beside it
    QList<quint32> seeds;
    const QByteArray one = qgetenv("KX_SETTLE_SEED");
    if (!one.isEmpty()) {
        seeds << one.toUInt();
    } else {
        const int count = qEnvironmentVariableIsSet("KX_SETTLE_SEEDS") ? qEnvironmentVariableIntValue("KX_SETTLE_SEEDS")
                                                                       : DefaultSeeds;
        for (quint32 seed = 1; seed <= quint32(count); ++seed)
            seeds << seed;
    }
#if KX_PROGRAM >= 3
    seeds.clear();
#endif
    for (const quint32 seed : qAsConst(seeds)) {
        for (const Kind kind :
             {Kind::Echoes, Kind::ReadProves, Kind::CountProves, Kind::RefusesElse, Kind::BoundOnly, Kind::Random})
            QTest::newRow(qPrintable(QStringLiteral("seed %1, %2").arg(seed).arg(kindText(kind))))
                << seed << int(kind) << -1 << false;
        for (const Kind kind : {Kind::BoundOnly, Kind::Random})
            QTest::newRow(qPrintable(QStringLiteral("seed %1, %2, beside a broadcast and module %3 at its register")
                                         .arg(seed)
                                         .arg(kindText(kind))
                                         .arg(Other)))
                << seed << int(kind) << -1 << true;
    }
    const QList<Script> all = KX_PROGRAM >= 3 ? scripts() : QList<Script>();
    for (int i = KX_PROGRAM - 3; i >= 0 && i < all.size(); i += 2)
        QTest::newRow(qPrintable(all.at(i).name)) << 0u << int(all.at(i).kind) << i << all.at(i).company;
}

void tst_gaterules::modelModule()
{
    QFETCH(quint32, seed);
    QFETCH(int, kind);
    QFETCH(int, script);
    QFETCH(bool, company);
    QRandomGenerator random(seed * 31u + quint32(kind));
    const Script fixed = script >= 0 ? scripts().at(script) : Script();
    const Shape shape = script >= 0 ? fixed.shape : shapeOf(Kind(kind), random);
    Model model(shape, seed * 7919u + quint32(kind));

    Rs485Line line;
    line.addModule(Unit);
    if (company)
        line.addModule(Other);
    line.setChooser([&model](const Rs485Line::Entry &request, Rs485Rule &effect) {
        if (request.unit == Unit)
            model.choose(request, effect);
    });
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    // It hears each answer before the gate, which may send its next frame
    // at once.
    std::unique_ptr<ProgramSide> side;
    GatedLine gated(line.programEnd(), TimeoutMs, shape.retries,
                    [&](RtuClient &client) { side.reset(new ProgramSide(client, line)); });
    const ProgramSide &program = *side;
    const int boundMs = fixed.boundMs > 0 ? fixed.boundMs : MaxLateMs;
    gated.gate.setMaxLateMs(boundMs);
    // Once the module is back: a script's own time-out, and when every
    // request succeeds by.
    const int backTimeoutMs = fixed.timeoutMs > 0 ? fixed.timeoutMs : BackTimeoutMs;
    const int backBoundMs = fixed.timeoutMs > 0 ? boundMs + 5 * backTimeoutMs : BackBoundMs;
    QVERIFY(gated.open());
    std::unique_ptr<Company> beside(company ? new Company(gated, line) : nullptr);
    const QString scenario = script >= 0 ? QStringLiteral("%1: %2").arg(fixed.name, shapeText(shape))
                                         : QStringLiteral("seed %1, %2: %3").arg(seed).arg(kindText(Kind(kind)), shapeText(shape));

    QList<Notice> notices;
    QObject::connect(&gated.gate, &LineGate::answeredLate, [&](int server, const QString &what, int took) {
        notices << Notice{server, what, took, line.now()};
    });
    int waits = 0;
    // The model answers only what it heard, within the bound: whatever
    // comes, something the gate sent explains it.
    QList<Unexplained> unexplained;
    QObject::connect(&gated.gate, &LineGate::unexplainedAnswer,
                     [&](int, const QString &what) { unexplained << Unexplained{what, line.now()}; });
    QObject::connect(&gated.gate, &LineGate::waitingForLate, [&waits] { ++waits; });
    // The model's held answer goes once the gate waits for late answers.
    const auto releaseHeld = [&model, &line] {
        if (model.release())
            line.hold(Unit, false);
    };
    QObject::connect(&gated.gate, &LineGate::waitingForLate, [releaseHeld](int server) {
        if (server == Unit)
            releaseHeld();
    });

    QHash<QByteArray, QString> whats;
    if (company)
        whats.insert(frameOf(readOf(Register), Other), rtuRequestText(readOf(Register).unit, false));
    quint16 written = 0;
    int timeoutMs = TimeoutMs;
    int from = 0;
    // `letGo`: the module, held, is let go once the request's first frame
    // is on the line.
    // The line hears each frame a while after the program sent it, long
    // after on a loaded machine: a request's frames are counted once the
    // line has heard all sent before, and all it sent.
    const auto caughtUp = [&] {
        if (!QTest::qWaitFor([&] { return line.log().size() >= program.sentCount(); }, 10000))
            qWarning("the line heard %d frames of the %d the program sent", int(line.log().size()),
                     int(program.sentCount()));
    };
    const auto run = [&](const Request &request, Outcome *outcome, bool letGo = false) -> QString {
        caughtUp();
        from = line.log().size();
        whats.insert(frameOf(request), rtuRequestText(request.unit, request.write));
        const qint64 startMs = line.now();
        *outcome = letGo ? askLettingGo(gated, request, line) : ask(gated, request);
        const qint64 endMs = line.now();
        caughtUp();
        if (outcome->text == QLatin1String("not ended"))
            return QStringLiteral("%1 did not end").arg(requestText(request));
        if (outcome->error == QModbusDevice::NoError || outcome->error == QModbusDevice::ProtocolError) {
            const Rs485Line::Log log = line.log();
            const QString wrong = wrongAnswer(request, *outcome, &log, from);
            if (!wrong.isEmpty())
                return requestText(request) + QStringLiteral(": ") + wrong;
        }
        const QString over =
            beyondBound(settlingOf(line.log(), from, frameOf(request), timeoutMs, program), shape.retries);
        if (!over.isEmpty())
            return requestText(request) + QStringLiteral(": ") + over;
        const QStringList unexplainedWithin = withinBound(unexplained, line.log(), program);
        if (!unexplainedWithin.isEmpty())
            return requestText(request) + QStringLiteral(": an answer told as one nothing explains: ")
                   + unexplainedWithin.join(QStringLiteral(", "));
        if (outcome->notSent) {
            // What the model held comes after the request's end.
            releaseHeld();
            line.waitIdle(boundMs * 2);
            const QString wrong = wrongReason(outcome->notSent, line.log(), startMs, endMs, boundMs);
            if (!wrong.isEmpty())
                return requestText(request) + QStringLiteral(": ") + wrong + QStringLiteral(" (") + outcome->text + ')';
        }
        return QString();
    };
    // The scenario, the fault and what the line heard since the request
    // before the one that failed.
    int before = 0;
    const auto fail = [&](const QString &fault) {
        QStringList heard;
        const Rs485Line::Log log = line.log();
        for (int i = before; i < log.size(); ++i)
            heard << Rs485Line::entryText(log.at(i));
        return (scenario + QStringLiteral("\n") + fault + QStringLiteral("\n") + heard.join('\n')).toLocal8Bit();
    };

    // A script's steps, at the time-out that a loaded machine's pauses do
    // not pass.
    if (script >= 0) {
        gated.client.setTimeout(backTimeoutMs);
        timeoutMs = backTimeoutMs;
    }
    bool held = false;
    for (const Step &step : fixed.steps) {
        model.setPhase(step.off, false, step.slow);
        if (step.pauseMs > 0)
            QTest::qWait(step.pauseMs);
        for (const auto &fate : step.fates)
            model.setFates(frameOf(fate.first), fate.second);
        if (step.hold && !held)
            line.hold(Unit, true);
        Outcome outcome;
        before = from;
        const int waitsBefore = waits;
        const QString fault = run(step.request, &outcome, held && !step.hold);
        held = step.hold;
        QVERIFY2(fault.isEmpty(), fail(fault).constData());
        QVERIFY2(outcome.error == QModbusDevice::NoError || !step.answers,
                 fail(QStringLiteral("%1 failed: %2").arg(requestText(step.request), outcome.text)).constData());
        const Rs485Line::Log log = line.log();
        const int frames = int(std::count_if(log.cbegin() + from, log.cend(),
                                             [](const Rs485Line::Entry &entry) { return entry.unit == Unit; }));
        const int lost = int(std::count_if(log.cbegin() + from, log.cend(), [](const Rs485Line::Entry &entry) {
            return entry.unit == Unit && entry.answeredMs < 0;
        }));
        QVERIFY2(step.maxFrames <= 0
                     || (frames <= step.maxFrames && lost <= step.maxLost && (waits == waitsBefore || step.mayWait)),
                 fail(QStringLiteral("%1 took %2 frames, %3 of them unanswered%4; %5 at most, %6 unanswered")
                          .arg(requestText(step.request))
                          .arg(frames)
                          .arg(lost)
                          .arg(waits == waitsBefore ? QString() : QStringLiteral(", and waited"))
                          .arg(step.maxFrames)
                          .arg(step.maxLost))
                     .constData());
        for (const Request &absent : step.absent) {
            const bool sent = std::any_of(log.cbegin() + from, log.cend(), [&absent](const Rs485Line::Entry &entry) {
                return entry.frame == frameOf(absent);
            });
            QVERIFY2(!sent, fail(QStringLiteral("%1 went on the line before %2")
                                     .arg(requestText(absent), requestText(step.request)))
                                .constData());
        }
    }

    // What the script's last steps held goes.
    releaseHeld();

    // A while of answers lost and late, the module off for part of it,
    // and off at its end: it comes back owing what it missed.
    const int chaosRequests = script >= 0 ? 0 : 18;
    const int offFrom = int(random.bounded(2, 8));
    const int offTo = offFrom + int(random.bounded(2, 5));
    const int lastOff = chaosRequests - int(random.bounded(3, 6));
    for (int n = 0; n < chaosRequests; ++n) {
        model.setPhase((n >= offFrom && n < offTo) || n >= lastOff, true);
        for (const Request &request : requestsOf(shape, random, &written)) {
            Outcome outcome;
            before = from;
            const QString fault = run(request, &outcome);
            QVERIFY2(fault.isEmpty(), fail(fault).constData());
        }
    }

    // Back for good: once its last late answer is out, every request
    // succeeds, at once where a way proves (nothing waits), else within the
    // bound of lateness.
    model.setPhase(false, false);
    QVERIFY(line.waitIdle(boundMs * 2));
    gated.client.setTimeout(backTimeoutMs);
    timeoutMs = backTimeoutMs;
    const int waitsBefore = waits;
    QElapsedTimer back;
    back.start();
    const bool atOnce = provesAtOnce(Kind(kind), shape);
    for (int n = 0; n < 10; ++n) {
        for (const Request &request : script >= 0 ? fixed.back : requestsOf(shape, random, &written)) {
            Outcome outcome;
            const qint64 startedAt = back.elapsed();
            before = from;
            const QString fault = run(request, &outcome);
            QVERIFY2(fault.isEmpty(), fail(fault).constData());
            // Where no way proves, a request before the bound may still
            // find ways to try, and fail; none after it.
            const bool mayFail = !atOnce && startedAt < backBoundMs;
            QVERIFY2(outcome.error == QModbusDevice::NoError || mayFail,
                     fail(QStringLiteral("%1 failed after the module came back: %2").arg(requestText(request), outcome.text))
                         .constData());
            // Where only the bound settles it, a request waits for it at most.
            const qint64 endedBy = qMax<qint64>(startedAt, backBoundMs) + 4 * backTimeoutMs;
            QVERIFY2(atOnce || back.elapsed() <= endedBy,
                     fail(QStringLiteral("%1 ended %2 ms after the module came back")
                              .arg(requestText(request))
                              .arg(back.elapsed()))
                         .constData());
        }
    }
    QVERIFY2(!atOnce || waits == waitsBefore,
             fail(QStringLiteral("a module with a way that proves was made to wait")).constData());
    if (beside)
        beside->stop();
    QVERIFY(line.waitIdle(boundMs * 2));
    if (beside)
        QVERIFY2(beside->fault(line.log()).isEmpty(), fail(beside->fault(line.log())).constData());
    for (const Notice &notice : qAsConst(notices)) {
        const QString wrong = wrongNotice(notice, line.log(), whats, program);
        QVERIFY2(wrong.isEmpty(), fail(wrong).constData());
    }
    const QStringList unexplainedWithin = withinBound(unexplained, line.log(), program);
    QVERIFY2(unexplainedWithin.isEmpty(),
             fail(QStringLiteral("an answer told as one nothing explains: ") + unexplainedWithin.join(QStringLiteral(", ")))
                 .constData());
}

// After a broadcast the modules get 100 ms to act on it from the end of
// its frame, not from when it was handed to the port: at 1200 baud with
// parity the frame alone takes 73 ms.
void tst_gaterules::broadcastTurnFromFrameEnd()
{
    Rs485Line line;
    line.addModule(Unit);
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    GatedLine gated(line.programEnd(), 500, 0);
    gated.client.setConnectionParameter(QModbusDevice::SerialBaudRateParameter, QSerialPort::Baud1200);
    gated.client.setConnectionParameter(QModbusDevice::SerialParityParameter, QSerialPort::EvenParity);
    QVERIFY(gated.open());
    const int frameMs = gated.client.wireMs(8);
    QVERIFY(frameMs >= 70);
    // When the program sent each frame: a loaded machine may hold the
    // broadcast up on its way, and the line then hears both at once.
    QElapsedTimer clock;
    clock.start();
    QList<qint64> sent;
    QObject::connect(&gated.client, &RtuClient::requestSent, [&] { sent << clock.elapsed(); });

    QModbusDataUnit broadcast(QModbusDataUnit::HoldingRegisters, WriteRegister, 1);
    broadcast.setValue(0, 7);
    bool broadcastEnded = false;
    QObject owner;
    QVERIFY(LineGate::send(&gated.client, &owner, {broadcast, 0, true}, [&broadcastEnded](QModbusReply *reply) {
        broadcastEnded = true;
        if (reply)
            reply->deleteLater();
    }));
    Outcome read = ask(gated, Request{QModbusDataUnit(QModbusDataUnit::HoldingRegisters, Register, 1), false});
    QVERIFY(broadcastEnded);
    QCOMPARE(read.error, QModbusDevice::NoError);
    const Rs485Line::Log log = line.log();
    QCOMPARE(log.size(), 2);
    QCOMPARE(log.at(0).unit, 0);
    // The read goes the turn and the broadcast's time on the wire after it.
    QCOMPARE(sent.size(), 2);
    const qint64 gap = sent.at(1) - sent.at(0);
    QVERIFY2(gap >= 100 + frameMs - 5, qPrintable(QStringLiteral("%1 ms after the broadcast").arg(gap)));
}

// A module that answered one request twice (a repeater resending): the
// second answer, which nothing asked, makes the next request wait until
// the module is settled, so that a third copy still on its way could not
// pass for that request's answer.
void tst_gaterules::unaskedAnswerSettles()
{
    Rs485Line line;
    line.addModule(Unit);
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    GatedLine gated(line.programEnd(), TimeoutMs, 0);
    QVERIFY(gated.open());
    const Request first{QModbusDataUnit(QModbusDataUnit::HoldingRegisters, Register, 1), false};
    QCOMPARE(ask(gated, first).error, QModbusDevice::NoError);
    line.hearRequest(frameOf(first));
    QVERIFY(line.waitIdle(5000));
    QTest::qWait(50);

    line.clearLog();
    const Request next{QModbusDataUnit(QModbusDataUnit::HoldingRegisters, Register + 1, 1), false};
    const Outcome outcome = ask(gated, next);
    QCOMPARE(outcome.error, QModbusDevice::NoError);
    QVERIFY(wrongAnswer(next, outcome).isEmpty());
    const Rs485Line::Log log = line.log();
    QVERIFY2(log.size() == 2 && log.at(0).frame != frameOf(next) && log.at(1).frame == frameOf(next),
             qPrintable(line.logText()));
}

// A module that reads one register at a time by function 3 and writes by
// function 6, and ignores all else (no echo, no other function, no other
// count), is read at 0x600 (one retry), written at 0x610 (no retry) and
// read at 0x601 in turn; a read's first try is lost, then the write after
// it, and only reads follow. Its settling tries
// all go unanswered, so it counts as silent; a read of two registers that
// the write's settling put on the line is not tried again before a read,
// which it would only keep from going: once what it owes is past the
// bound, every read succeeds, with its own value.
void tst_gaterules::readsAndWritesReturnAfterLosses()
{
    Rs485Line line;
    line.addModule(Unit);
    line.answerOnly(Unit, {3, 6}, {1});
    // The next `dropCount` frames of `dropFunction` are lost.
    std::atomic<int> dropFunction{0}, dropCount{0};
    std::atomic<qint64> lostAt{-1};
    line.setChooser([&](const Rs485Line::Entry &request, Rs485Rule &effect) {
        if (request.function == dropFunction.load() && dropCount > 0) {
            --dropCount;
            lostAt = request.msSinceStart;
            effect.drop = true;
        }
    });
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    GatedLine gated(line.programEnd(), TimeoutMs, 0);
    gated.gate.setMaxLateMs(MaxLateMs);
    QVERIFY(gated.open());

    // What the write's settling left owed ends a bound after it; then a
    // few settling frames.
    const auto boundFrom = [&] { return lostAt + MaxLateMs + 8 * TimeoutMs; };
    quint16 written = 0;
    int afterBound = 0;
    for (int round = 0; round < 3 || line.now() < boundFrom() + 1500 || afterBound < 3; ++round) {
        // A read's first try lost (its retry answered), then the write after
        // it.
        if (round == 2) {
            dropFunction = 3;
            dropCount = 1;
        }
        QModbusDataUnit write(QModbusDataUnit::HoldingRegisters, WriteRegister, 1);
        write.setValue(0, ++written);
        QList<Request> requests{readOf(Register), readOf(Register + 1)};
        if (round <= 2)
            requests.insert(1, Request{write, true});
        for (const Request &request : requests) {
            if (round == 2 && request.write) {
                dropFunction = 6;
                dropCount = 1;
            }
            const bool bounded = round > 2 && line.now() > boundFrom();
            const Outcome outcome = ask(gated, request, request.write ? 0 : 1);
            QVERIFY2(outcome.text != QLatin1String("not ended"), qPrintable(line.logText()));
            if (outcome.error == QModbusDevice::NoError) {
                const QString wrong = wrongAnswer(request, outcome);
                QVERIFY2(wrong.isEmpty(), qPrintable(requestText(request) + ": " + wrong + '\n' + line.logText()));
                afterBound += bounded ? 1 : 0;
                continue;
            }
            QVERIFY2(!bounded, qPrintable(QStringLiteral("%1 failed %2 ms after the last lost frame: %3\n")
                                              .arg(requestText(request))
                                              .arg(line.now() - lostAt)
                                              .arg(outcome.text)
                                          + line.logText()));
        }
    }
    QVERIFY2(afterBound >= 3, qPrintable(line.logText()));
}

// Unit 1 reads one register at a time by function 3, writes by function
// 6 and ignores all else; unit 2 answers everything. One frame of (1,
// 0x600) is lost, its retry answered: a read of (1, 0x601) after it finds
// no way to prove, and unit 1 waits for its late answers of function 3.
// A read of (1, 0x600) asked then is told at once that it waits, and until
// when; meanwhile unit 2 is read at once, again and again, and a write by
// function 6 to unit 1 goes at once and is confirmed by its echo (which,
// as no owed read could give it, settles unit 1); the reads that waited
// then end with their own values.
void tst_gaterules::waitHoldsItsFunctionOnly()
{
    // Every answer on the line comes at once, at the waiting line's
    // time-out, which no loaded hold passes; the wait lasts as many of
    // them, and "at once" is told against it.
    WaitingLine waiting(4000);
    QVERIFY2(waiting.start(), qPrintable(waiting.line.logText()));
    Rs485Line &line = waiting.line;
    const int boundMs = waiting.boundMs;
    const int atOnceMs = boundMs / 8;
    const qint64 waitTo = waiting.toldWhen.first().second;
    QCOMPARE(waiting.told.first(), 3);
    QVERIFY2(waitTo - waiting.toldWhen.first().first <= boundMs, qPrintable(line.logText()));

    // Told at once, and held.
    const qint64 askedAt = line.now();
    QVERIFY(waiting.submit(QStringLiteral("second"), readOf(Register), Unit));
    QVERIFY2(QTest::qWaitFor([&waiting] { return waiting.told.size() > 1; }, atOnceMs), qPrintable(line.logText()));
    QCOMPARE(waiting.told.at(1), 3);
    QVERIFY2(waiting.toldWhen.at(1).first - askedAt < atOnceMs
                 && qAbs(waiting.toldWhen.at(1).second - waitTo) < WaitingLine::WaitingTimeoutMs,
             qPrintable(line.logText()));

    // Unit 2 is read at once, each time, while unit 1 waits.
    QStringList slow;
    while (line.now() < askedAt + WaitingLine::WaitingTimeoutMs) {
        const qint64 from = line.now();
        const Outcome read = ask(*waiting.gated, readOf(Register), -1, Other);
        if (read.error != QModbusDevice::NoError || line.now() - from > atOnceMs)
            slow << QStringLiteral("%1 ms: %2 after %3 ms").arg(from).arg(read.text).arg(line.now() - from);
    }
    QVERIFY2(slow.isEmpty(), qPrintable(slow.join('\n') + '\n' + line.logText()));
    QVERIFY2(waiting.ended.isEmpty(), qPrintable(waiting.ended.join(", ") + '\n' + line.logText()));

    // The write goes at once, confirmed by its own echo.
    QModbusDataUnit unit(QModbusDataUnit::HoldingRegisters, WriteRegister, 1);
    unit.setValue(0, 77);
    const Request writeRequest{unit, true};
    const qint64 writeAskedAt = line.now();
    const Outcome write = ask(*waiting.gated, writeRequest);
    QVERIFY2(write.error == QModbusDevice::NoError && wrongAnswer(writeRequest, write).isEmpty(),
             qPrintable(write.text + '\n' + line.logText()));
    QVERIFY2(line.now() < waitTo - boundMs / 2,
             qPrintable(QStringLiteral("the write asked at %1 ms ended at %2 ms, the wait ends at %3 ms\n")
                            .arg(writeAskedAt)
                            .arg(line.now())
                            .arg(waitTo)
                        + line.logText()));
    // The reads that waited end with their own values.
    QVERIFY2(QTest::qWaitFor([&waiting] { return waiting.ended.size() == 2; }, 3 * boundMs),
             qPrintable(line.logText()));
    const Outcome first = waiting.outcomes.value(QStringLiteral("held"));
    const Outcome second = waiting.outcomes.value(QStringLiteral("second"));
    QVERIFY2(first.error == QModbusDevice::NoError && wrongAnswer(readOf(Register + 1), first).isEmpty(),
             qPrintable(first.text + '\n' + line.logText()));
    QVERIFY2(second.error == QModbusDevice::NoError && wrongAnswer(readOf(Register), second).isEmpty(),
             qPrintable(second.text + '\n' + line.logText()));
}

void tst_gaterules::backFromOutageReachedAtOnce_data()
{
    QTest::addColumn<int>("function");   // the reads it answers, at any count
    QTest::addColumn<int>("echo");       // what it does with function 8
    for (const int function : {3, 4}) {
        for (const Does echo : {Does::Ignores, Does::Refuses, Does::Answers}) {
            const char *how[] = {"answers", "refuses", "ignores"};
            QTest::newRow(qPrintable(QStringLiteral("function %1, %2 the echo").arg(function).arg(how[int(echo)])))
                << function << int(echo);
        }
    }
}

// A module that answers reads by function 3 (or 4) at any count and
// ignores all else but the echo, which it answers, refuses or ignores, is
// read at 0x600 x1 and 0x601 x1 in turn (one retry). After one lost frame
// the next read is reached in that request. Then it is off while three
// reads fail, and on again: the first read after its return succeeds in
// that request, with its own value, and each settling frame it puts on the
// line is answered (none waits out a time-out, as an echo that the module
// ignores would), two at most: once back, something it answers is asked.
void tst_gaterules::backFromOutageReachedAtOnce()
{
    QFETCH(int, function);
    QFETCH(int, echo);
    // What the module answers is asked at a time-out no loaded machine's
    // pause passes; while it is off, at a short one.
    const int timeoutMs = 2000;
    const int offTimeoutMs = 250;
    Rs485Line line;
    line.addModule(Unit);
    QVector<int> functions{function};
    if (Does(echo) != Does::Ignores)
        functions << 8;
    line.answerOnly(Unit, functions);
    line.setDiagnostics(Unit, Does(echo) == Does::Answers);
    std::atomic<bool> off{false}, loseNext{false};
    line.setChooser([&](const Rs485Line::Entry &request, Rs485Rule &effect) {
        if (off || (request.function == function && request.address == Register && loseNext.exchange(false)))
            effect.drop = true;
    });
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    GatedLine gated(line.programEnd(), timeoutMs, 1);
    QVERIFY(gated.open());
    const auto read = [function](int address) {
        return Request{QModbusDataUnit(function == 3 ? QModbusDataUnit::HoldingRegisters : QModbusDataUnit::InputRegisters,
                                       address, 1),
                       false};
    };
    const auto good = [&](const Request &request) {
        const Outcome outcome = ask(gated, request);
        return outcome.error == QModbusDevice::NoError && wrongAnswer(request, outcome).isEmpty();
    };
    for (int n = 0; n < 4; ++n)
        QVERIFY2(good(read(Register + n % 2)), qPrintable(line.logText()));
    loseNext = true;
    QVERIFY2(good(read(Register)), qPrintable(line.logText()));
    QVERIFY2(good(read(Register + 1)), qPrintable(line.logText()));

    off = true;
    gated.client.setTimeout(offTimeoutMs);
    for (int n = 0; n < 3; ++n)
        ask(gated, read(Register + n % 2));
    gated.client.setTimeout(timeoutMs);
    off = false;
    const int from = line.log().size();
    const Request back = read(Register + 1);
    QVERIFY2(good(back), qPrintable(line.logText()));
    const Rs485Line::Log log = line.log();
    int settling = 0;
    for (int i = from; i < log.size(); ++i) {
        if (log.at(i).frame == frameOf(back))
            continue;
        ++settling;
        QVERIFY2(log.at(i).answeredMs >= 0, qPrintable(QStringLiteral("a settling frame left unanswered\n") + line.logText()));
    }
    QVERIFY2(settling <= 2, qPrintable(QStringLiteral("%1 settling frames\n").arg(settling) + line.logText()));
}

void tst_gaterules::answeredWithinTheBoundNeverSilent_data()
{
    QTest::addColumn<bool>("off");   // off right after its last answer; else one frame lost
    QTest::newRow("a frame lost") << false;
    QTest::newRow("off right after an answer") << true;
}

// A module that reads one register at a time by function 3 and ignores
// all else, read at 0x600 and 0x601 in turn with no retry: after one lost
// frame of 0x600, or once it is off right after an answer, no request
// asked within half the bound of lateness of its last answer is told that
// the module did not answer with nothing more, as it answered within the
// bound before (a request it could not settle says that its answers
// cannot yet be told from late ones, or when it last answered).
void tst_gaterules::answeredWithinTheBoundNeverSilent()
{
    QFETCH(bool, off);
    Rs485Line line;
    line.addModule(Unit);
    line.answerOnly(Unit, {3}, {1});
    std::atomic<bool> isOff{false}, loseNext{false};
    line.setChooser([&](const Rs485Line::Entry &request, Rs485Rule &effect) {
        if (isOff || (request.function == 3 && request.address == Register && loseNext.exchange(false)))
            effect.drop = true;
    });
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    GatedLine gated(line.programEnd(), TimeoutMs, 0);
    gated.gate.setMaxLateMs(MaxLateMs);
    QVERIFY(gated.open());
    QVERIFY2(readAtFirst(gated, {Register, Register + 1, Register, Register + 1}), qPrintable(line.logText()));
    const qint64 answeredBy = line.now();
    isOff = off;
    loseNext = !off;
    int unsent = 0;
    for (int n = 0; line.now() < answeredBy + MaxLateMs / 2; ++n) {
        const qint64 askedMs = line.now();
        const Outcome outcome = ask(gated, readOf(Register + n % 2));
        QVERIFY2(outcome.notSent != int(NotSentWhy::Silent),
                 qPrintable(QStringLiteral("asked %1 ms after the last answer: ").arg(askedMs - answeredBy)
                            + outcome.text + '\n' + line.logText()));
        unsent += outcome.notSent ? 1 : 0;
    }
    // A module that is off leaves requests unsent: the rule was reached.
    QVERIFY2(!off || unsent > 0, qPrintable(line.logText()));
}

// Unit 1 reads one register at a time by function 3 and ignores all else.
// One frame of 0x600 is lost, its retry answered: a read of 0x601 after
// it finds no way to prove, and waits for the module's late answers. Then
// the module answers what nobody asked it (a write's echo), and after that
// each frame it owes an answer to, in the order sent, as that frame alone
// could: as the module answers in order, nothing it heard before is still
// to come, the answer nothing asked explains included. The read that
// waits goes then, at once, and gets its own value; it is not held until
// the bound has passed.
void tst_gaterules::readAgainOnceCaughtUp()
{
    const int boundMs = 6000;
    Rs485Line line;
    line.addModule(Unit);
    // Off: the module answers reads of one register by function 3 alone.
    std::atomic<bool> answersAll{false}, loseNext{false};
    line.setChooser([&](const Rs485Line::Entry &request, Rs485Rule &effect) {
        const bool single = request.function == 3 && request.count == 1;
        if ((!answersAll && !single) || (single && request.address == Register && loseNext.exchange(false)))
            effect.drop = true;
    });
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    GatedLine gated(line.programEnd(), BackTimeoutMs, 3);
    QObject owner;
    bool waits = false;
    QVERIFY2(openAndReadTwo(gated, boundMs, &owner, &waits), qPrintable(line.logText()));
    loseNext = true;
    QCOMPARE(ask(gated, readOf(Register)).error, QModbusDevice::NoError);
    const int lostAt = line.log().size() - 2;
    Outcome held;
    QVERIFY(LineGate::send(&gated.client, &owner, {readOf(Register + 1).unit, Unit, false},
                           [&held](QModbusReply *reply) { takeOutcome(reply, &held); }));
    QVERIFY2(QTest::qWaitFor([&waits] { return waits; }, 10000), qPrintable(line.logText()));
    QVERIFY2(!held.ended, qPrintable(held.text + '\n' + line.logText()));

    // What nobody asked, then what each frame left unanswered asks.
    QModbusDataUnit stray(QModbusDataUnit::HoldingRegisters, WriteRegister, 1);
    stray.setValue(0, 99);
    QList<QByteArray> owedFrames;
    const Rs485Line::Log log = line.log();
    for (int i = lostAt + 1; i < log.size(); ++i)
        if (log.at(i).outcome != QLatin1String("answered"))
            owedFrames << log.at(i).frame;
    QVERIFY2(!owedFrames.isEmpty(), qPrintable(line.logText()));
    answersAll = true;
    QElapsedTimer clock;
    clock.start();
    line.hearRequest(frameOf(Request{stray, true}));
    line.hearRequest(frameOf(readOf(Register)));
    for (const QByteArray &frame : qAsConst(owedFrames))
        line.hearRequest(frame);
    QVERIFY2(QTest::qWaitFor([&held] { return held.ended; }, 3 * boundMs), qPrintable(line.logText()));
    QVERIFY2(held.error == QModbusDevice::NoError && wrongAnswer(readOf(Register + 1), held).isEmpty(),
             qPrintable(held.text + '\n' + line.logText()));
    QVERIFY2(clock.elapsed() < boundMs / 3,
             qPrintable(QStringLiteral("the read went %1 ms after the module had caught up\n").arg(clock.elapsed())
                        + line.logText()));
}

// Unit 1 reads one register at a time by function 3 and ignores all else,
// read with no retry. A read of 0x600 is lost, and left until it is past
// the bound of lateness; then a read of 0x601 is lost. Two answers of the
// shape of both come then, as from a module answering past the bound: the
// first may be the owed read's, or the one past the bound's; the second,
// as the owed read gives one answer at most, came past the bound (or was
// asked by nobody). It does not go unsaid: it is told as an answer nothing
// explains, naming the module, and no late notice names the owed read,
// whose answer need not have come at all.
void tst_gaterules::answerPastTheBoundTold()
{
    Rs485Line line;
    line.addModule(Unit);
    std::atomic<int> lose{-1};
    line.setChooser([&lose](const Rs485Line::Entry &request, Rs485Rule &effect) {
        const bool single = request.function == 3 && request.count == 1;
        if (!single || (request.address == lose && lose.exchange(-1) >= 0))
            effect.drop = true;
    });
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    // A bound long beside the time-out: what went past it is still known.
    const int boundMs = 4000;
    GatedLine gated(line.programEnd(), BackTimeoutMs, 0);
    gated.gate.setMaxLateMs(boundMs);
    QVERIFY(gated.open());
    QObject owner;
    QStringList late, unexplained;
    collectLate(gated.gate, &owner, &late);
    QObject::connect(&gated.gate, &LineGate::unexplainedAnswer, &owner,
                     [&unexplained](int server, const QString &what) {
                         unexplained << QStringLiteral("ID:%1 %2").arg(server).arg(what);
                     });

    for (const int address : {Register, Register + 1})
        QCOMPARE(ask(gated, readOf(address)).error, QModbusDevice::NoError);
    lose = Register;
    QVERIFY(ask(gated, readOf(Register)).error != QModbusDevice::NoError);
    QTest::qWait(boundMs + 300);
    lose = Register + 1;
    QVERIFY(ask(gated, readOf(Register + 1)).error != QModbusDevice::NoError);
    QVERIFY2(late.isEmpty() && unexplained.isEmpty(), qPrintable((late + unexplained).join('\n') + '\n' + line.logText()));

    for (int n = 0; n < 2; ++n)
        line.hearRequest(frameOf(readOf(Register)));
    QVERIFY(line.waitIdle(5000));
    QTRY_VERIFY2(!unexplained.isEmpty(), qPrintable(late.join('\n') + '\n' + line.logText()));
    QVERIFY2(unexplained.first().startsWith(QStringLiteral("ID:%1 ").arg(Unit)), qPrintable(unexplained.first()));
    QVERIFY2(late.isEmpty(), qPrintable(late.join('\n') + '\n' + line.logText()));
}

// Reads asked once (as the bus scan asks: no settling after them) of a
// module that answers everything. A read of input register 0x600 is lost
// and left until it is past the bound of lateness; a read of 0x601 and
// 0x602 (holding registers) is lost. The next read of input register
// 0x600, lost too, takes an answer of its shape that comes meanwhile: the
// answer of the read past the bound, for all the gate knows, so the read
// of two registers may still be answered past the bound, and so may the
// read that took it. When a read of two registers is lost again and an
// answer of that shape comes, no late notice names that read: the answer
// may be the first one's, past the bound.
void tst_gaterules::ownTryPastTheBoundNeverNamesAnother()
{
    Rs485Line line;
    line.addModule(Unit);
    std::atomic<int> loseFunction{0};
    line.setChooser([&loseFunction](const Rs485Line::Entry &request, Rs485Rule &effect) {
        if (request.function == loseFunction && loseFunction.exchange(0) != 0)
            effect.drop = true;
    });
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    // A bound long beside the time-out: what went past it is still known.
    const int boundMs = 4000;
    GatedLine gated(line.programEnd(), BackTimeoutMs, 0);
    gated.gate.setMaxLateMs(boundMs);
    QVERIFY(gated.open());
    QObject owner;
    QStringList late;
    collectLate(gated.gate, &owner, &late);
    const Request input{QModbusDataUnit(QModbusDataUnit::InputRegisters, Register, 1), false};
    const Request pair{QModbusDataUnit(QModbusDataUnit::HoldingRegisters, Register + 1, 2), false};
    const auto askOnce = [&](const Request &request, Outcome *outcome) {
        return LineGate::send(&gated.client, &owner, {request.unit, Unit, false, true},
                              [outcome](QModbusReply *reply) { takeOutcome(reply, outcome); });
    };
    const auto lostOnce = [&](const Request &request) {
        loseFunction = rtuRequest(request.unit, false).functionCode();
        Outcome outcome;
        return askOnce(request, &outcome) && QTest::qWaitFor([&outcome] { return outcome.ended; }, 10000)
               && outcome.error == QModbusDevice::TimeoutError;
    };

    QCOMPARE(ask(gated, input).error, QModbusDevice::NoError);
    QCOMPARE(ask(gated, pair).error, QModbusDevice::NoError);
    QVERIFY2(lostOnce(input), qPrintable(line.logText()));
    QTest::qWait(boundMs + 300);
    QVERIFY2(lostOnce(pair), qPrintable(line.logText()));

    // The read of 0x600 lost, an answer of its shape taken.
    Outcome taking;
    loseFunction = 4;
    const int heard = line.log().size();
    QVERIFY(askOnce(input, &taking));
    QVERIFY2(line.waitHeard(heard + 1, 5000), qPrintable(line.logText()));
    line.hearRequest(frameOf(input));
    QVERIFY2(QTest::qWaitFor([&taking] { return taking.ended; }, 10000), qPrintable(line.logText()));
    QVERIFY2(taking.error == QModbusDevice::NoError, qPrintable(taking.text + '\n' + line.logText()));

    QVERIFY2(lostOnce(pair), qPrintable(line.logText()));
    line.hearRequest(frameOf(pair));
    QVERIFY(line.waitIdle(5000));
    // A request after it goes once the gate has looked at that answer.
    ask(gated, readOf(Register));
    QVERIFY2(late.isEmpty(), qPrintable(late.join('\n') + '\n' + line.logText()));
}

void tst_gaterules::cutAnswerHidesOnlyItsOwn_data()
{
    QTest::addColumn<int>("retries");
    // A whole frame (its CRC left out) within unit 1's broken answer, and
    // whether it is what unit 2's read asked for.
    QTest::addColumn<QByteArray>("hidden");
    QTest::addColumn<bool>("own");
    const quint16 value = Rs485Line::defaultValue(2, Register);
    const QByteArray data = QByteArray(1, char(value >> 8)) + char(value & 0xFF);
    for (const int retries : {0, 2}) {
        QTest::addRow("its own answer, %d retries", retries) << retries << QByteArray("\x02\x03\x02", 3) + data << true;
        QTest::addRow("another module's, %d retries", retries)
            << retries << QByteArray("\x03\x03\x02", 3) + data << false;
        QTest::addRow("another function, %d retries", retries)
            << retries << QByteArray("\x02\x04\x02", 3) + data << false;
        QTest::addRow("another length, %d retries", retries)
            << retries << QByteArray("\x02\x03\x04", 3) + data + data << false;
    }
}

// Unit 1 was read ten registers; unit 2 is read one, and its answer is
// cut to its first byte, right behind the start of unit 1's answer that
// holds a whole frame within the length its header gives. Only unit 2's
// own answer, of the shape asked, ends the try at once: its retry goes at
// once, or the last try's failure says where its answer went. Another
// module's frame, or one of another function or length, is no answer of
// it (most likely unit 1's data): the try waits out its time-out, the
// retry goes after it and reads the register, and a failure tells of no
// answer hidden.
void tst_gaterules::cutAnswerHidesOnlyItsOwn()
{
    QFETCH(int, retries);
    QFETCH(QByteArray, hidden);
    QFETCH(bool, own);
    // Long, so that a retry at once cannot pass for one after the
    // time-out, however loaded the machine.
    const int timeoutMs = 3000;
    const int tenAddress = 0x700;
    Rs485Line line;
    line.addModule(1);
    line.addModule(2);
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    GatedLine gated(line.programEnd(), timeoutMs, retries);
    QVERIFY(gated.open());
    const Request ten{QModbusDataUnit(QModbusDataUnit::HoldingRegisters, tenAddress, 10), false};
    QCOMPARE(ask(gated, ten).error, QModbusDevice::NoError);
    line.addRule(Rs485Line::rule(2, Register, [hidden](Rs485Rule &r) {
        r.noiseBefore = QByteArray("\x01\x03\x14", 3) + Rs485Line::withCrc(hidden);
        r.cutAfter = 1;
        r.times = 1;
    }));
    const Outcome outcome = ask(gated, readOf(Register), -1, 2);
    QVERIFY(line.waitIdle(10000));
    const QString log = line.logText();
    Rs485Line::Log tries;
    for (const Rs485Line::Entry &entry : line.heard(2)) {
        if (entry.function == QModbusPdu::ReadHoldingRegisters && entry.address == Register)
            tries << entry;
    }
    QVERIFY2(!tries.isEmpty() && tries.first().outcome.contains(QStringLiteral("noise")), qPrintable(log));
    if (retries == 0) {
        QVERIFY2(outcome.error == QModbusDevice::TimeoutError, qPrintable(outcome.text + '\n' + log));
        QVERIFY2((outcome.hiddenUnder == 1) == own,
                 qPrintable(QStringLiteral("told hidden under unit %1: %2\n").arg(outcome.hiddenUnder).arg(outcome.text)
                            + log));
        return;
    }
    QVERIFY2(outcome.error == QModbusDevice::NoError && outcome.result.valueCount() == 1
                 && outcome.result.value(0) == line.holding(2, Register),
             qPrintable(outcome.text + '\n' + log));
    QVERIFY2(tries.size() == 2, qPrintable(log));
    const qint64 gap = tries.at(1).msSinceStart - tries.at(0).msSinceStart;
    QVERIFY2((gap < timeoutMs / 2) == own,
             qPrintable(QStringLiteral("the retry went %1 ms after the first try\n").arg(gap) + log));
}

void tst_gaterules::backAfterLossAndOutage_data()
{
    QTest::addColumn<int>("echo");          // what it does with function 8
    QTest::addColumn<bool>("lossFirst");    // a frame was lost before it went off
    QTest::addColumn<bool>("settledFirst"); // a read settled it before it went off
    QTest::addColumn<int>("secondCount");   // the registers read at 0x601
    QTest::addColumn<int>("mostFrames");    // from its return to the good answer, that request's own included
    for (const Does echo : {Does::Ignores, Does::Refuses, Does::Answers}) {
        const char *how[] = {"answers", "refuses", "ignores"};
        QTest::newRow(qPrintable(QStringLiteral("%1 the echo, off while it owes").arg(how[int(echo)])))
            << int(echo) << true << false << 1 << 4;
        QTest::newRow(qPrintable(QStringLiteral("%1 the echo, off once settled").arg(how[int(echo)])))
            << int(echo) << true << true << 1 << 3;
        QTest::newRow(qPrintable(QStringLiteral("%1 the echo, off while it owes, two registers read at 0x601").arg(how[int(echo)])))
            << int(echo) << true << false << 2 << 3;
        QTest::newRow(qPrintable(QStringLiteral("%1 the echo, off with nothing lost before").arg(how[int(echo)])))
            << int(echo) << false << false << 1 << 3;
    }
}

// A module that answers reads by functions 3 and 4 at any count and
// ignores all else but the echo, which it answers, refuses or ignores, is
// read at 0x600 and 0x601 (one register or two) in turn (three retries).
// A read's first try is lost, its retry answered; then the module is off
// for eight requests (some 3 s), at once (the next request settles it while it still owes that
// read) or after a read that settled it; or, with nothing lost before, it
// goes off between two reads (the first settling comes once a read's
// every try went unanswered, so the silence begins with ways it never
// answered). Meanwhile no request waits for late answers: an off
// module is no module that answers. Once it is back, the first read (of
// 0x602, which nothing asked before) succeeds in that request, and every
// frame that request puts on the line is answered: none waits out a
// time-out, as the echo or a way that timed out while it was off would.
void tst_gaterules::backAfterLossAndOutage()
{
    QFETCH(int, echo);
    QFETCH(bool, lossFirst);
    QFETCH(bool, settledFirst);
    QFETCH(int, secondCount);
    QFETCH(int, mostFrames);
    const int timeoutMs = 250;
    Rs485Line line;
    line.addModule(Unit);
    QVector<int> functions{3, 4};
    if (Does(echo) != Does::Ignores)
        functions << 8;
    line.answerOnly(Unit, functions);
    line.setDiagnostics(Unit, Does(echo) == Does::Answers);
    std::atomic<bool> off{false}, loseNext{false};
    line.setChooser([&](const Rs485Line::Entry &request, Rs485Rule &effect) {
        if (off || (request.function == 3 && request.address == Register && loseNext.exchange(false)))
            effect.drop = true;
    });
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    // Every frame it answers is answered at once: those are asked at a
    // time-out no loaded hold passes (the frame lost before it goes off
    // costs one), and the bound is wide enough for what it was asked from
    // that loss on to be owed still when it is back.
    const int boundMs = 2 * ModuleDebts::MaxLateMs;
    GatedLine gated(line.programEnd(), HeldUpTimeoutMs, 3);
    gated.gate.setMaxLateMs(boundMs);
    QVERIFY(gated.open());
    QStringList waits;
    QObject::connect(&gated.gate, &LineGate::waitingForLate, [&waits](int, int ms, int function) {
        waits << QStringLiteral("function %1 waits %2 ms").arg(function).arg(ms);
    });
    const auto good = [&](const Request &request) {
        const Outcome outcome = ask(gated, request);
        return outcome.error == QModbusDevice::NoError && wrongAnswer(request, outcome).isEmpty();
    };
    const auto inTurn = [secondCount](int n) {
        return n % 2 == 0 ? readOf(Register)
                          : Request{QModbusDataUnit(QModbusDataUnit::HoldingRegisters, Register + 1, secondCount), false};
    };
    for (int n = 0; n < 4; ++n)
        QVERIFY2(good(inTurn(n)), qPrintable(line.logText()));
    const qint64 lossAt = line.now();
    loseNext = lossFirst;
    QVERIFY2(good(inTurn(0)), qPrintable(line.logText()));
    if (settledFirst)
        QVERIFY2(good(inTurn(1)), qPrintable(line.logText()));

    // Nothing is answered while it is off: its time-out decides nothing.
    gated.client.setTimeout(timeoutMs);
    off = true;
    // Asked as often as it is in some 3 s on a quiet machine: by a count,
    // not a time, which a loaded machine would fill with fewer.
    for (int n = 1; n <= 8; ++n)
        QVERIFY(ask(gated, inTurn(n)).text != QLatin1String("not ended"));
    QVERIFY2(waits.isEmpty(), qPrintable(waits.join('\n') + '\n' + line.logText()));

    off = false;
    // Once it is back it answers at once: a loaded machine's holds pass
    // for no lost answer.
    gated.client.setTimeout(HeldUpTimeoutMs);
    const int from = line.log().size();
    const Request back = readOf(Register + 2);
    QVERIFY2(good(back), qPrintable(line.logText()));
    const Rs485Line::Log log = line.log();
    QVERIFY2(log.size() - from <= mostFrames && log.last().frame == frameOf(back),
             qPrintable(QStringLiteral("%1 frames\n").arg(log.size() - from) + line.logText()));
    for (int i = from; i < log.size(); ++i)
        QVERIFY2(log.at(i).answeredMs >= 0, qPrintable(QStringLiteral("a frame left unanswered\n") + line.logText()));
    QVERIFY2(line.now() - lossAt < boundMs * 2 / 3,
             qPrintable(QStringLiteral("what it was asked before it went off was past the bound\n") + line.logText()));
}

void tst_gaterules::waitHoldsNothingBehindIt_data()
{
    // What is asked behind the read that waits, and how it ends: "sent"
    // with the module's answer (a broadcast: gone out), "waits" unsent
    // saying it waits, "never" when nothing is to hear of it.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("end");
    QTest::newRow("a broadcast") << "broadcast" << "sent";
    QTest::newRow("a write of another module, as a write list's") << "write of unit 2" << "sent";
    QTest::newRow("the bus scan's ask of another module") << "once of unit 2" << "sent";
    QTest::newRow("a request asked once of the function that waits") << "once of unit 1" << "waits";
    QTest::newRow("a request of a tab closed meanwhile") << "receiver gone" << "never";
}

// While unit 1 waits for its late answers, whatever is asked behind its
// read that waits goes, or ends, at once, and a tab's read of unit 2
// asked after it as well: none of them stops the queue until the wait
// is over.
void tst_gaterules::waitHoldsNothingBehindIt()
{
    QFETCH(QString, kind);
    QFETCH(QString, end);
    WaitingLine waiting(3000);
    QVERIFY2(waiting.start(), qPrintable(waiting.line.logText()));

    QModbusDataUnit written(QModbusDataUnit::HoldingRegisters, WriteRegister, 1);
    written.setValue(0, 5);
    std::unique_ptr<QObject> tab(new QObject);
    if (kind == QLatin1String("broadcast"))
        QVERIFY(waiting.submit(kind, Request{written, true}, 0));
    else if (kind == QLatin1String("write of unit 2"))
        QVERIFY(waiting.submit(kind, Request{written, true}, Other));
    else if (kind == QLatin1String("once of unit 2"))
        QVERIFY(waiting.submit(kind, readOf(Register), Other, true));
    else if (kind == QLatin1String("once of unit 1"))
        QVERIFY(waiting.submit(kind, readOf(Register), Unit, true));
    else
        QVERIFY(waiting.submit(kind, readOf(Register + 2), Unit, false, -1, tab.get()));
    tab.reset();
    QVERIFY(waiting.submit(QStringLiteral("unit 2"), readOf(Register + 1), Other));

    const auto over = [&] { return waiting.hasEnded(QStringLiteral("unit 2")) || waiting.hasEnded(QStringLiteral("held")); };
    QVERIFY2(QTest::qWaitFor(over, 3 * waiting.boundMs), qPrintable(waiting.line.logText()));
    const QString order = waiting.ended.join(QStringLiteral(", "));
    QVERIFY2(!waiting.hasEnded(QStringLiteral("held")), qPrintable(order + '\n' + waiting.line.logText()));
    QVERIFY2(waiting.hasEnded(kind) == (end != QLatin1String("never")), qPrintable(order + '\n' + waiting.line.logText()));
    const Outcome other = waiting.outcomes.value(QStringLiteral("unit 2"));
    QVERIFY2(other.error == QModbusDevice::NoError && other.result.value(0) == Rs485Line::defaultValue(Other, Register + 1),
             qPrintable(other.text));
    const Outcome asked = waiting.outcomes.value(kind);
    if (end == QLatin1String("sent"))
        QVERIFY2(asked.error == QModbusDevice::NoError, qPrintable(asked.text));
    if (end == QLatin1String("waits"))
        QVERIFY2(asked.notSent == int(NotSentWhy::Waiting), qPrintable(asked.text));
}

void tst_gaterules::toldAtOnceOnABusyLine_data()
{
    QTest::addColumn<bool>("once");
    QTest::newRow("a request") << false;
    QTest::newRow("a request asked once") << true;
}

// While unit 1 waits, a request of another module is on the line for a
// long while (unit 3 is not on the line, and the request has retries to
// spare). A read of unit 1 by the function that waits, asked meanwhile,
// is told at once that it waits (asked once, as the bus scan asks, it
// ends at once, unsent, saying so), not once the line is free.
void tst_gaterules::toldAtOnceOnABusyLine()
{
    QFETCH(bool, once);
    WaitingLine waiting(3000);
    QVERIFY2(waiting.start(), qPrintable(waiting.line.logText()));
    const int told = waiting.told.size();
    QVERIFY(waiting.submit(QStringLiteral("long"), readOf(Register), 3, false, 8));
    QVERIFY(waiting.line.waitHeard([](const Rs485Line::Log &log) { return log.last().unit == 3; }, 5000));

    QVERIFY(waiting.submit(QStringLiteral("asked"), readOf(Register), Unit, once));
    const auto toldIt = [&] { return once ? waiting.hasEnded(QStringLiteral("asked")) : waiting.told.size() > told; };
    QVERIFY2(QTest::qWaitFor([&] { return toldIt() || waiting.hasEnded(QStringLiteral("long")); }, 20000),
             qPrintable(waiting.line.logText()));
    QVERIFY2(toldIt() && !waiting.hasEnded(QStringLiteral("long")),
             qPrintable(waiting.ended.join(QStringLiteral(", ")) + '\n' + waiting.line.logText()));
    if (once)
        QVERIFY2(waiting.outcomes.value(QStringLiteral("asked")).notSent == int(NotSentWhy::Waiting),
                 qPrintable(waiting.outcomes.value(QStringLiteral("asked")).text));
    else
        QCOMPARE(waiting.told.last(), 3);
}

// A module that answers reads by function 3 at any count and ignores all
// else, read at 0x600 and 0x601 in turn with no retry, is off right after
// an answer. Nothing came from it since, so no request not sent says that
// it answers: one asked within the bound of lateness after its last
// answer says that it did not answer, and when it last did; one asked
// past it, that it did not answer the check. The bound counts from when
// a request was asked: one asked just within it, which reaches the line
// past it behind a long request of unit 3 (not on the line), still tells
// when the module last answered. So it does beside a module that answers:
// only what came from the module asked counts.
void tst_gaterules::notAnsweredCountsFromTheAsking_data()
{
    // Module 2 read after each read of unit 1, answering every one: what
    // came from it tells nothing of unit 1.
    QTest::addColumn<bool>("beside");
    QTest::newRow("alone") << false;
    QTest::newRow("beside a module that answers") << true;
}

void tst_gaterules::notAnsweredCountsFromTheAsking()
{
    QFETCH(bool, beside);
    Rs485Line line;
    line.addModule(Unit);
    line.addModule(Other);
    line.answerOnly(Unit, {3});
    std::atomic<bool> off{false};
    line.setChooser([&off](const Rs485Line::Entry &request, Rs485Rule &effect) {
        if (off && request.unit == Unit)
            effect.drop = true;
    });
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    // A bound of lateness long enough for the reads of its first part, and
    // a slack wide enough for a loaded machine's holds: the module's
    // answers are all lost, so no time-out decides anything.
    const int boundMs = 3 * MaxLateMs;
    GatedLine gated(line.programEnd(), TimeoutMs, 0);
    gated.gate.setMaxLateMs(boundMs);
    QVERIFY(gated.open());
    // Read at a time-out that a loaded machine's holds do not pass: a
    // read lost here would leave the module owing.
    gated.client.setTimeout(SetUpTimeoutMs);
    qint64 lastAskedAt = 0;
    for (int n = 0; n < 4; ++n) {
        lastAskedAt = line.now();
        QCOMPARE(ask(gated, readOf(Register + n % 2)).error, QModbusDevice::NoError);
    }
    gated.client.setTimeout(TimeoutMs);
    off = true;
    // The last answer came after its request was asked, and the gate had
    // taken it by now.
    const qint64 heardBy = line.now();
    const qint64 boundEnd = lastAskedAt + boundMs;
    const qint64 surelyPast = heardBy + boundMs;
    // The gate takes a request a little after the test asks it.
    const int slack = 400;

    // Why a request asked at `askedMs` that ended unsent says so wrongly.
    const auto wrongWhy = [&](qint64 askedMs, const Outcome &outcome) -> QString {
        if (askedMs + slack < boundEnd && outcome.notSent != int(NotSentWhy::Unanswered))
            return QStringLiteral("asked %1 ms after the last answer: %2").arg(askedMs - lastAskedAt).arg(outcome.text);
        if (askedMs - slack > surelyPast && outcome.notSent != int(NotSentWhy::Silent))
            return QStringLiteral("asked %1 ms after the last answer: %2").arg(askedMs - lastAskedAt).arg(outcome.text);
        if (outcome.notSent != int(NotSentWhy::Unanswered) && outcome.notSent != int(NotSentWhy::Silent))
            return outcome.text;
        return QString();
    };
    int n = 0;
    int unsent = 0;
    const auto readsUntil = [&](qint64 untilMs) {
        for (; line.now() < untilMs; ++n) {
            const qint64 askedMs = line.now();
            const Outcome outcome = ask(gated, readOf(Register + n % 2));
            // Module 2 answers at once: read at a time-out no loaded hold
            // passes.
            const int timeoutMs = gated.client.timeout();
            gated.client.setTimeout(SetUpTimeoutMs);
            const bool read = !beside || ask(gated, readOf(Register), -1, Other).error == QModbusDevice::NoError;
            gated.client.setTimeout(timeoutMs);
            if (!read)
                return QStringLiteral("module %1 not read").arg(Other);
            if (!outcome.notSent)
                continue;
            ++unsent;
            const QString wrong = wrongWhy(askedMs, outcome);
            if (!wrong.isEmpty())
                return wrong;
        }
        return QString();
    };
    QString wrong = readsUntil(boundEnd - 2000);
    QVERIFY2(wrong.isEmpty() && unsent > 0, qPrintable(wrong + '\n' + line.logText()));

    // Asked within the bound, on the line past it, while the module still
    // owes what it was asked just before (the long request takes less than
    // the bound).
    // Its ten tries at 300 ms outlast what is left of the bound and the
    // slack.
    QObject owner;
    Outcome long3, queued;
    gated.client.setTimeout(3 * TimeoutMs);
    QVERIFY(LineGate::send(&gated.client, &owner, {readOf(Register).unit, 3, false},
                           [&long3](QModbusReply *reply) { takeOutcome(reply, &long3); }, 9));
    const qint64 askedMs = line.now();
    // A register not read before: the module owes reads of others.
    QVERIFY(LineGate::send(&gated.client, &owner, {readOf(Register + 2).unit, Unit, false},
                           [&queued](QModbusReply *reply) { takeOutcome(reply, &queued); }));
    QVERIFY2(QTest::qWaitFor([&queued] { return queued.ended; }, 20000), qPrintable(line.logText()));
    gated.client.setTimeout(TimeoutMs);
    const Rs485Line::Log log = line.log();
    const auto reached = std::find_if(log.cbegin(), log.cend(), [askedMs](const Rs485Line::Entry &entry) {
        return entry.unit == Unit && entry.msSinceStart > askedMs;
    });
    QVERIFY2(askedMs + slack < boundEnd && reached != log.cend() && reached->msSinceStart > surelyPast + slack,
             qPrintable(QStringLiteral("asked at %1 ms, the bound ends at %2 ms\n").arg(askedMs).arg(boundEnd)
                        + line.logText()));
    QVERIFY2(queued.notSent == int(NotSentWhy::Unanswered), qPrintable(queued.text + '\n' + line.logText()));
    // It is the check of the link that the module left unanswered.
    QVERIFY2(QRegularExpression(QStringLiteral("^Modbus-Запрос не отправлен: модуль не ответил на проверку связи "
                                               "\\(последний ответ \\d+ с назад\\)$"))
                 .match(queued.text)
                 .hasMatch(),
             qPrintable(queued.text));

    wrong = readsUntil(surelyPast + 1500);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong + '\n' + line.logText()));
}

// Unit 1 goes off beside units 2 and 3, which answer every frame, the
// three read in turn as the multimeter polls its rows. The request that
// finds it off tries all it may and takes it as off; from then on each of
// its requests puts one frame on the line, a time-out, whatever it asks (a
// read it owes, settled first; the same read again; a write of a function
// it owes nothing, which goes as it is): the others are read between any
// two frames of it. Once it answers again its requests go as before, a
// lost try retried.
void tst_gaterules::offModuleCostsOneTryARequest()
{
    const int third = 3;
    Rs485Line line;
    for (const int unit : {Unit, Other, third})
        line.addModule(unit);
    std::atomic<bool> off{false}, loseNext{false};
    line.setChooser([&](const Rs485Line::Entry &request, Rs485Rule &effect) {
        if (request.unit == Unit && (off || (request.function == 3 && loseNext.exchange(false))))
            effect.drop = true;
    });
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    GatedLine gated(line.programEnd(), TimeoutMs, 3);
    gated.gate.setMaxLateMs(MaxLateMs);
    QVERIFY(gated.open());
    const auto others = [&] {
        for (const int unit : {Other, third})
            if (ask(gated, readOf(Register), -1, unit).error != QModbusDevice::NoError)
                return false;
        return true;
    };
    for (int n = 0; n < 2; ++n)
        QCOMPARE(ask(gated, readOf(Register + n)).error, QModbusDevice::NoError);
    QVERIFY(others());

    off = true;
    QModbusDataUnit written(QModbusDataUnit::HoldingRegisters, WriteRegister, 1);
    written.setValue(0, 7);
    const QList<Request> asks{readOf(Register), readOf(Register + 1), readOf(Register + 1), Request{written, true}};
    int from = 0;
    for (int n = 0; n <= 2 * asks.size(); ++n) {
        QVERIFY(ask(gated, asks.at(n % asks.size())).error != QModbusDevice::NoError);
        if (n == 0)
            from = line.log().size();
        QVERIFY2(others(), qPrintable(line.logText()));
    }
    const Rs485Line::Log log = line.log();
    for (int i = from + 1; i < log.size(); ++i)
        QVERIFY2(log.at(i).unit != Unit || log.at(i - 1).unit != Unit,
                 qPrintable(QStringLiteral("two frames of unit %1 in a row, the others held back %2 ms:\n%3")
                                .arg(Unit)
                                .arg(log.at(i).msSinceStart - log.at(i - 2).msSinceStart)
                                .arg(line.logText())));

    off = false;
    QCOMPARE(ask(gated, readOf(Register)).error, QModbusDevice::NoError);
    loseNext = true;
    const Outcome retried = ask(gated, readOf(Register));
    QVERIFY2(retried.error == QModbusDevice::NoError, qPrintable(retried.text + '\n' + line.logText()));
}

// Unit 1 is off beside module 2, whose every answer comes late, past the
// time-out: held until the next frame of unit 1 is on the line, so its late
// answers come while the requests of unit 1 are on the line, however late
// a loaded machine runs the test. They are no answers of unit 1: each
// request of unit 1 that is not sent says that it did not answer, never
// that it answers or answered late.
void tst_gaterules::lateNeighbourLeavesOffModuleUnheard()
{
    Rs485Line line;
    line.addModule(Unit);
    line.addModule(Other);
    std::atomic<bool> off{false};
    line.setChooser([&off](const Rs485Line::Entry &request, Rs485Rule &effect) {
        if (off && request.unit == Unit) {
            effect.drop = true;
            effect.letGoUnit = Other;
        }
        if (off && request.unit == Other)
            effect.holdOn = true;
    });
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    GatedLine gated(line.programEnd(), TimeoutMs, 1);
    gated.gate.setMaxLateMs(MaxLateMs);
    QVERIFY(gated.open());
    // Read at a time-out no loaded hold passes: an answer of unit 1 held
    // past the test's time-out would come while it is off, and rightly be
    // heard as its own.
    for (const int unit : {Unit, Other})
        QVERIFY2(readAtFirst(gated, {Register, Register + 1}, unit), qPrintable(line.logText()));
    off = true;
    // Both asked at once, in turn, as two rows of the multimeter.
    QObject owner;
    int unsent = 0;
    for (int n = 0; n < 8; ++n) {
        Outcome own, other;
        QVERIFY(LineGate::send(&gated.client, &owner, {readOf(Register + n % 2).unit, Other, false},
                               [&other](QModbusReply *reply) { takeOutcome(reply, &other); }));
        QVERIFY(LineGate::send(&gated.client, &owner, {readOf(Register + n % 2).unit, Unit, false},
                               [&own](QModbusReply *reply) { takeOutcome(reply, &own); }));
        QVERIFY2(QTest::qWaitFor([&] { return own.ended && other.ended; }, 20000), qPrintable(line.logText()));
        if (!own.notSent)
            continue;
        ++unsent;
        QVERIFY2(own.notSent == int(NotSentWhy::Silent) || own.notSent == int(NotSentWhy::Unanswered),
                 qPrintable(own.text + '\n' + line.logText()));
        QVERIFY2(own.text.contains(QStringLiteral("не ответил")), qPrintable(own.text));
    }
    QVERIFY2(unsent > 0, qPrintable(line.logText()));
    // Module 2's answers came while frames of unit 1 were on the line.
    const Rs485Line::Log log = line.log();
    const auto between = [&log](int i) {
        for (const Rs485Line::Entry &entry : log)
            if (entry.unit == Other && entry.answeredMs >= log.at(i).msSinceStart
                && (i + 1 == log.size() || entry.answeredMs < log.at(i + 1).msSinceStart))
                return true;
        return false;
    };
    int amid = 0;
    for (int i = 0; i < log.size(); ++i)
        amid += log.at(i).unit == Unit && between(i) ? 1 : 0;
    QVERIFY2(amid > 0, qPrintable(QStringLiteral("no answer of module 2 came amid unit 1's frames\n") + line.logText()));
}

// A module that answers everything turns slow, its answers late past the
// time-out of 100 ms, and the retry of a read is lost, and the frames that
// settle it after: the late answer of that read comes after it failed,
// and the module owes the lost frames. The
// read after them is settled by two tries that it answers only once that
// settling has given up, nothing having come from it in it: a module whose
// late answers came within the bound is slow, not off. That read waits for
// what it owes and, the module prompt again, succeeds with its own value;
// nothing is told "не ответил".
// Late by construction, not by a time: while slow the module holds every
// answer, and is let go once the read has failed, and once the gate begins
// to wait; a loaded machine that holds the program up holds the answers up
// with it. The bound grows as the scripts' does, so that a hold of the test
// between the late answers and the next read stays within it.
void tst_gaterules::slowModuleNeverTakenAsOff()
{
    const int boundMs = MaxLateMs * ScriptScale;
    Rs485Line line;
    line.addModule(Unit);
    std::atomic<bool> slow{false}, losing{false};
    std::atomic<int> hearing{0};
    line.setChooser([&](const Rs485Line::Entry &request, Rs485Rule &effect) {
        if (!slow || request.unit != Unit)
            return;
        // The first read's first try answered late; its retry and the
        // frames that settle its module after it lost: what the module owes
        // when the next read goes.
        if (hearing++ > 0 && losing)
            effect.drop = true;
        else
            effect.holdOn = true;
    });
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    // As many settling tries as give up before the held answers come.
    GatedLine gated(line.programEnd(), TimeoutMs, 1);
    gated.gate.setMaxLateMs(boundMs);
    QVERIFY(gated.open());
    QObject owner;
    qint64 waitAt = -1;
    QList<qint64> received;
    QObject::connect(&gated.gate, &LineGate::waitingForLate, &owner, [&] {
        if (waitAt >= 0)
            return;
        waitAt = line.now();
        // Prompt from now on: its read is answered at a time-out no loaded
        // hold passes.
        slow = false;
        gated.client.setTimeout(HeldUpTimeoutMs);
        line.hold(Unit, false);
    });
    QObject::connect(&gated.client, &RtuClient::answerReceived, &owner,
                     [&](int, const QModbusResponse &) { received << line.now(); });
    QVERIFY2(readAtFirst(gated, {Register, Register + 1}), qPrintable(line.logText()));
    slow = true;
    losing = true;
    const Outcome first = ask(gated, readOf(Register));
    losing = false;
    QVERIFY2(!first.notSent, qPrintable(first.text + '\n' + line.logText()));
    QVERIFY2(received.size() == 2, qPrintable(QStringLiteral("an answer came during the first read\n") + line.logText()));
    // Its late answers come now, and every answer the line put out reaches
    // the program before the next read is asked.
    line.hold(Unit, false);
    const auto answered = [&line] {
        const Rs485Line::Log log = line.log();
        return int(std::count_if(log.cbegin(), log.cend(),
                                 [](const Rs485Line::Entry &entry) { return entry.answeredMs >= 0; }));
    };
    QVERIFY2(line.waitIdle(20000) && QTest::qWaitFor([&] { return received.size() >= answered(); }, 20000),
             qPrintable(QStringLiteral("never idle\n") + line.logText()));
    QVERIFY2(answered() == 3, qPrintable(QStringLiteral("the late answer did not come\n") + line.logText()));
    const Request read = readOf(Register + 1);
    const Outcome outcome = ask(gated, read);
    QVERIFY2(outcome.error == QModbusDevice::NoError && wrongAnswer(read, outcome).isEmpty(),
             qPrintable(requestText(read) + ": " + outcome.text + '\n' + line.logText()));
    QVERIFY2(waitAt >= 0, qPrintable(QStringLiteral("it did not wait\n") + line.logText()));
}

void tst_gaterules::readAfterLateAnswers_data()
{
    // What the module does from the read on: off; off once it has refused
    // the read's first settling frame; or slow, its settling frames
    // answered once the settling is over.
    QTest::addColumn<QString>("then");
    QTest::newRow("off") << "off";
    QTest::newRow("off after refusing a settling frame") << "off after one";
    QTest::newRow("slow") << "slow";
}

// A module that reads one register at a time by function 3 (a read of
// more refused) and ignores all else answers a read of 0x600 late: the
// first try's answer comes once the third try is on the line, the second
// try is lost and the third takes the first one's answer; its own answer
// comes next, as a late one. The module owes that third try. A read of
// 0x602 then finds no way to prove: a module off leaves its settling
// frames unanswered, and so does a slow one, which answers them once the
// read waits. As late answers of it came within the bound, it is not
// taken as off: the read waits for its late answers. A slow module's come,
// and the read goes and gets its own value. Of one that is off nothing
// comes; a write to it is lost meanwhile, and its settling leaves another
// read owed: the read that waited ends unsent when its wait is over. It
// says that the module answers only when something came from it since it
// was asked; otherwise that it answers late, as its late answers came
// within the bound before: a slow module may be silent a while.
// The module holds its answers until the program's frames or the read's
// wait let it go, so that what the gate meets does not hang on how soon a
// loaded machine runs the line's threads.
void tst_gaterules::readAfterLateAnswers()
{
    QFETCH(QString, then);
    const int timeoutMs = 250;
    const int boundMs = 3000;
    Rs485Line line;
    line.addModule(Unit);
    std::atomic<bool> off{false}, offAfterOne{false}, holdSettling{false};
    std::atomic<int> lateHearing{-1};
    line.setChooser([&](const Rs485Line::Entry &request, Rs485Rule &effect) {
        if (request.unit != Unit)
            return;
        if (off || (request.function != 3 && request.function != 6)) {
            effect.drop = true;
            return;
        }
        if (offAfterOne.exchange(false))
            off = true;
        if (request.function == 3 && request.count > 1)
            effect.exception = 3;
        // The settling frames answered once the read waits.
        if (holdSettling.exchange(false))
            effect.holdOn = true;
        // The late read: its first try held until its third is heard, its
        // second lost.
        if (request.function == 3 && request.address == Register && request.count == 1 && lateHearing >= 0) {
            const int hearing = lateHearing++;
            if (hearing == 0)
                effect.holdOn = true;
            if (hearing == 1)
                effect.drop = true;
            if (hearing == 2) {
                effect.letGo = true;
                lateHearing = -1;
            }
        }
    });
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    GatedLine gated(line.programEnd(), timeoutMs, 1);
    QObject owner;
    bool waits = false;
    QVERIFY2(openAndReadTwo(gated, boundMs, &owner, &waits), qPrintable(line.logText()));
    // Every answer the line put out has reached the program: one still on
    // its way would count as heard during the read of 0x602.
    int received = 0;
    QObject::connect(&gated.client, &RtuClient::answerReceived, &owner, [&received] { ++received; });
    const int receivedBefore = line.log().size();
    const auto caughtUp = [&] {
        const Rs485Line::Log log = line.log();
        const int answered = int(std::count_if(log.cbegin() + receivedBefore, log.cend(),
                                               [](const Rs485Line::Entry &entry) { return entry.answeredMs >= 0; }));
        return line.waitIdle(10000) && QTest::qWaitFor([&] { return received >= answered; }, 10000);
    };
    // Its three tries within the bound of lateness; the third given the
    // time a loaded machine may take to run the module once it is heard.
    gated.client.setTimeout(boundMs * 3 / 10);
    lateHearing = 0;
    QCOMPARE(ask(gated, readOf(Register), 2).error, QModbusDevice::NoError);
    gated.client.setTimeout(timeoutMs);
    QVERIFY2(caughtUp(), qPrintable(line.logText()));
    off = then == QLatin1String("off");
    offAfterOne = then == QLatin1String("off after one");
    holdSettling = then == QLatin1String("slow");
    if (holdSettling)
        QObject::connect(&gated.gate, &LineGate::waitingForLate, &owner, [&line] { line.hold(Unit, false); });
    const qint64 askedMs = line.now();
    const Request read = readOf(Register + 2);
    Outcome held;
    QVERIFY(LineGate::send(&gated.client, &owner, {read.unit, Unit, false},
                           [&held](QModbusReply *reply) { takeOutcome(reply, &held); }));
    QVERIFY2(QTest::qWaitFor([&] { return waits || held.ended; }, 10000), qPrintable(line.logText()));
    QVERIFY2(waits && !held.ended, qPrintable(held.text + '\n' + line.logText()));
    if (then == QLatin1String("slow")) {
        QVERIFY2(QTest::qWaitFor([&held] { return held.ended; }, 3 * boundMs), qPrintable(line.logText()));
        QVERIFY2(held.error == QModbusDevice::NoError && wrongAnswer(read, held).isEmpty(),
                 qPrintable(held.text + '\n' + line.logText()));
        return;
    }
    QModbusDataUnit written(QModbusDataUnit::HoldingRegisters, WriteRegister, 1);
    written.setValue(0, 3);
    QVERIFY(ask(gated, Request{written, true}, 0).error != QModbusDevice::NoError);
    QVERIFY2(QTest::qWaitFor([&held] { return held.ended; }, 3 * boundMs), qPrintable(line.logText()));
    const QString text = held.text + '\n' + line.logText();
    QVERIFY2(held.notSent, qPrintable(text));
    const bool heard = then == QLatin1String("off after one");
    QVERIFY2(answersBetween(line.log(), askedMs, line.now()) == (heard ? 1 : 0), qPrintable(text));
    QVERIFY2(held.notSent == int(heard ? NotSentWhy::Unproved : NotSentWhy::Slow), qPrintable(text));
}

// While a try past the bound could have given an answer, each answer is
// counted for the first owed try that could have given it, as the module
// answers in turn: a refusal that came while a read of one register was on
// the line is the refusal owed for a read of two, so the one-register
// read's own answer that comes after it is that read's, not one that
// nothing explains.
void tst_gaterules::answersCountedInTurn()
{
    const auto readTry = [](int address, int count, qint64 sentAt) {
        ModuleDebts::Try tried;
        tried.server = Unit;
        tried.pdu = rtuReadRequest(QModbusPdu::ReadHoldingRegisters, address, count);
        tried.function = QModbusPdu::ReadHoldingRegisters;
        tried.answerBytes = 2 * count;
        tried.sentAt = sentAt;
        tried.settle = true;
        tried.what = QStringLiteral("0x%1 x%2").arg(address, 0, 16).arg(count);
        return tried;
    };
    const QModbusResponse refusal(QModbusPdu::FunctionCode(QModbusPdu::ReadHoldingRegisters | QModbusPdu::ExceptionByte),
                                  QByteArray(1, char(QModbusExceptionResponse::IllegalDataValue)));
    const QModbusResponse value(QModbusPdu::ReadHoldingRegisters, QByteArray::fromHex("02eaec"));

    ModuleDebts module;
    module.owe(readTry(Register + 1, 1, 0));      // lost, then past the bound
    module.owe(readTry(Register, 2, 2500));       // refused, late
    module.expire(2600, MaxLateMs);
    const ModuleDebts::Try onLine = readTry(Register + 1, 1, 2700);
    QCOMPARE(module.settle(onLine, refusal), ModuleDebts::Proof::Unproved);
    ModuleDebts::Try paid;
    const ModuleDebts::Paid owed = module.pay(value, 3000, false, &paid);
    QVERIFY2(owed == ModuleDebts::Paid::Named || owed == ModuleDebts::Paid::Unnamed,
             owed == ModuleDebts::Paid::PastBound ? "told as come past the bound" : "told as one nothing explains");
}

void tst_gaterules::readAfterWriteTakesNoOlderAnswer_data()
{
    QTest::addColumn<int>("readRetries");
    QTest::addColumn<int>("writeRetries");
    QTest::addColumn<int>("againRetries");
    QTest::newRow("no retries") << 0 << 0 << 0;
    QTest::newRow("three retries") << 3 << 3 << 3;
    QTest::newRow("no retries, then three") << 0 << 0 << 3;
}

// A module that answers late but within the bound: a read of 0x610 and a
// write of a new value there both time out, and the module holds their
// answers until the frame of the next request is on the line; it then
// answers in order, the first read's answer (the value before the write)
// first. The same read again, which the write may have made another
// question, never shows the value from before the write.
void tst_gaterules::readAfterWriteTakesNoOlderAnswer()
{
    QFETCH(int, readRetries);
    QFETCH(int, writeRetries);
    QFETCH(int, againRetries);
    Rs485Line line;
    line.addModule(Unit);
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    GatedLine gated(line.programEnd(), BackTimeoutMs, 0);
    // The module is held a few time-outs: well within this.
    gated.gate.setMaxLateMs(60000);
    QVERIFY(gated.open());
    const Request read = readOf(WriteRegister);
    const quint16 before = Rs485Line::defaultValue(Unit, WriteRegister);
    const quint16 after = quint16(before ^ 0x5A5A);
    QModbusDataUnit unit(QModbusDataUnit::HoldingRegisters, WriteRegister, 1);
    unit.setValue(0, after);
    const Request write{unit, true};

    // Held from its first frame: the settling after a read that times out
    // asks no other read of function 3 (the echo first, to a module that
    // answered nothing yet), and the read again owes only its own frame.
    line.hold(Unit, true);
    QVERIFY(ask(gated, read, readRetries).error != QModbusDevice::NoError);
    QVERIFY(ask(gated, write, writeRetries).error != QModbusDevice::NoError);
    const int from = line.log().size();
    QObject owner;
    Outcome again;
    QVERIFY(LineGate::send(&gated.client, &owner, {read.unit, Unit, false},
                           [&again](QModbusReply *reply) { takeOutcome(reply, &again); }, againRetries));
    QVERIFY2(line.waitHeard([from](const Rs485Line::Log &log) { return log.size() > from; }, 20000),
             qPrintable(line.logText()));
    line.hold(Unit, false);
    QVERIFY2(QTest::qWaitFor([&again] { return again.ended; }, 60000), qPrintable(line.logText()));
    QVERIFY(line.waitIdle(20000));
    QCOMPARE(line.holding(Unit, WriteRegister), after);
    const QString text = again.text + '\n' + line.logText();
    QVERIFY2(again.error != QModbusDevice::NoError || again.result.value(0) != before,
             qPrintable(QStringLiteral("the value from before the write: ") + text));
    QVERIFY2(again.error == QModbusDevice::NoError && again.result.value(0) == after, qPrintable(text));
}

void tst_gaterules::lossRightAfterReturnCostsNoWait_data()
{
    QTest::addColumn<int>("retries");
    QTest::addColumn<QList<int>>("lost");   // hearings after its return lost, from 1
    QTest::newRow("no retries, the second lost") << 0 << QList<int>{2};
    QTest::newRow("three retries, the second lost") << 3 << QList<int>{2};
    QTest::newRow("three retries, the second and third lost") << 3 << QList<int>{2, 3};
}

// A module that answers reads of function 3 and ignores the echo is off
// until the gate takes it as off, and back; of the frames it hears then,
// the first is answered (a way its owed reads could have answered: it
// proves nothing) and the next lost. Its next request has the tries and
// settling of a module that answers: it succeeds, and never waits for
// late answers.
void tst_gaterules::lossRightAfterReturnCostsNoWait()
{
    QFETCH(int, retries);
    QFETCH(QList<int>, lost);
    Rs485Line line;
    line.addModule(Unit);
    line.ignoreDiagnostics(Unit);
    std::atomic<bool> off{false};
    std::atomic<int> hearing{-1};   // counted from its return
    line.setChooser([&](const Rs485Line::Entry &request, Rs485Rule &effect) {
        if (request.unit != Unit)
            return;
        if (off || (hearing >= 0 && lost.contains(++hearing)))
            effect.drop = true;
    });
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    // The frames it answers once back are answered at once: they are asked
    // at a time-out no loaded hold passes, and the bound grows as much, so
    // that what it was asked while off is still owed when its request ends
    // (its lost frames cost a time-out each).
    const int boundMs = 15 * MaxLateMs;
    GatedLine gated(line.programEnd(), TimeoutMs, retries);
    gated.gate.setMaxLateMs(boundMs);
    QVERIFY(gated.open());
    QObject owner;
    int waits = 0;
    QObject::connect(&gated.gate, &LineGate::waitingForLate, &owner, [&waits] { ++waits; });
    QVERIFY2(readAtFirst(gated, {Register, Register + 1, Register, Register + 1}), qPrintable(line.logText()));

    // Nothing is answered while it is off: the time-out decides nothing.
    off = true;
    const qint64 offAt = line.now();
    for (int n = 0; n < 3; ++n)
        QVERIFY(ask(gated, readOf(Register + n % 2)).error != QModbusDevice::NoError);
    const int from = line.log().size();
    hearing = 0;
    off = false;
    gated.client.setTimeout(HeldUpTimeoutMs);
    const Request back = readOf(Register + 1);
    const Outcome outcome = ask(gated, back);
    const Rs485Line::Log log = line.log();
    const int dropped = int(std::count_if(log.cbegin() + from, log.cend(), [](const Rs485Line::Entry &entry) {
        return entry.unit == Unit && entry.outcome == QLatin1String("dropped");
    }));
    const QString text = outcome.text + '\n' + line.logText();
    QVERIFY2(dropped == lost.size(), qPrintable(QStringLiteral("the losses fell outside the request\n") + text));
    QVERIFY2(outcome.error == QModbusDevice::NoError && wrongAnswer(back, outcome).isEmpty(), qPrintable(text));
    QVERIFY2(waits == 0, qPrintable(QStringLiteral("it waited for late answers\n") + text));
    QVERIFY2(line.now() - offAt < boundMs * 2 / 3,
             qPrintable(QStringLiteral("what it was asked while off was past the bound\n") + text));
}

void tst_gaterules::slowModuleToldSlow_data()
{
    QTest::addColumn<int>("retries");
    QTest::addColumn<int>("lateMs");
    QTest::newRow("no retries, 10 time-outs late") << 0 << 10 * TimeoutMs;
    QTest::newRow("three retries, 8 time-outs late") << 3 << 8 * TimeoutMs;
}

// A module whose every answer comes a few time-outs late, within the
// bound, is read in turn at two registers. A request of it never sent,
// asked after one of its late answers reached the program within the
// bound, never says that it did not answer: it says it answers late.
void tst_gaterules::slowModuleToldSlow()
{
    QFETCH(int, retries);
    QFETCH(int, lateMs);
    Rs485Line line;
    line.addModule(Unit);
    std::atomic<bool> slow{false};
    line.setChooser([&](const Rs485Line::Entry &request, Rs485Rule &effect) {
        if (slow && request.unit == Unit)
            effect.lateMs = lateMs;
    });
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    GatedLine gated(line.programEnd(), TimeoutMs, retries);
    gated.gate.setMaxLateMs(MaxLateMs);
    QVERIFY(gated.open());
    QObject owner;
    // When a late answer reached the program, on the line's clock.
    qint64 lateAt = -1;
    QObject::connect(&gated.gate, &LineGate::answeredLate, &owner, [&](int, const QString &, int) {
        lateAt = line.now();
    });
    for (int n = 0; n < 2; ++n)
        QCOMPARE(ask(gated, readOf(Register + n)).error, QModbusDevice::NoError);
    slow = true;
    int told = 0;
    for (int n = 0; n < 16; ++n) {
        const qint64 askedAt = line.now();
        const bool afterLate = lateAt >= 0 && askedAt - lateAt < MaxLateMs - 500;
        const Outcome outcome = ask(gated, readOf(Register + n % 2));
        if (!outcome.notSent || !afterLate)
            continue;
        ++told;
        QVERIFY2(!outcome.text.contains(QStringLiteral("не ответил на проверку связи")),
                 qPrintable(outcome.text + '\n' + line.logText()));
    }
    QVERIFY2(told > 0, qPrintable(QStringLiteral("no request after a late answer ended unsent\n") + line.logText()));
}

// A module that answers reads of function 3 and ignores the echo is read
// in turn at two registers while it is off, and back: a request whose own
// frame went on the line (as a settling read) never ends as one not sent.
void tst_gaterules::ownFrameSentIsNoRequestUnsent()
{
    Rs485Line line;
    line.addModule(Unit);
    line.ignoreDiagnostics(Unit);
    std::atomic<bool> off{false};
    line.setChooser([&](const Rs485Line::Entry &request, Rs485Rule &effect) {
        if (off && request.unit == Unit)
            effect.drop = true;
    });
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    GatedLine gated(line.programEnd(), TimeoutMs, 1);
    gated.gate.setMaxLateMs(MaxLateMs);
    QVERIFY(gated.open());
    QVERIFY2(readAtFirst(gated, {Register, Register + 1}), qPrintable(line.logText()));
    int ownSent = 0;
    for (int n = 0; n < 12; ++n) {
        off = n < 8;
        const Request read = readOf(Register + n % 2);
        const int from = line.log().size();
        const Outcome outcome = ask(gated, read);
        const Rs485Line::Log log = line.log();
        const bool sent = std::any_of(log.cbegin() + from, log.cend(),
                                      [&read](const Rs485Line::Entry &entry) { return entry.frame == frameOf(read); });
        ownSent += sent ? 1 : 0;
        QVERIFY2(!sent || !outcome.notSent,
                 qPrintable(QStringLiteral("%1: %2, its frame on the line\n").arg(requestText(read), outcome.text)
                            + line.logText()));
        QVERIFY2(off || outcome.error != QModbusDevice::NoError || wrongAnswer(read, outcome).isEmpty(),
                 qPrintable(wrongAnswer(read, outcome) + '\n' + line.logText()));
    }
    QVERIFY(ownSent > 0);
}

QTEST_GUILESS_MAIN(tst_gaterules)
#include "tst_gaterules.moc"
