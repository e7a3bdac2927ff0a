#include "moduledebts.h"

#include <algorithm>
#include <functional>

#include "rtupdu.h"

namespace {
// The most tries a module is held to owe: far more than fit in the bound
// of lateness at any time-out a user sets.
const int MaxOwed = 1024;
// The reads remembered as ways to settle, and as refused.
const int MaxKnown = 8;
const int MaxRefused = 32;
// A way a module left unanswered in two settlings is asked again after this.
const qint64 SpentForMs = 5 * 60 * 1000;
// Reads by which a module may be asked when nothing owed used them: bit
// reads first, for panels seldom read bits.
const QModbusPdu::FunctionCode ReadFunctions[] = {QModbusPdu::ReadDiscreteInputs, QModbusPdu::ReadCoils,
                                                  QModbusPdu::ReadInputRegisters, QModbusPdu::ReadHoldingRegisters};

bool readsBits(int function)
{
    return function == QModbusPdu::ReadCoils || function == QModbusPdu::ReadDiscreteInputs;
}

// The most values one read may ask.
int maxCount(int function)
{
    return readsBits(function) ? 2000 : 125;
}
} // namespace

bool ModuleDebts::fits(const Try &tried, const QModbusResponse &answer)
{
    if (answer.functionCode() != tried.function)
        return false;
    if (answer.isException())
        return answer.dataSize() == 1;
    if (tried.answerBytes >= 0)
        return answer.dataSize() == 1 + tried.answerBytes && quint8(answer.data().at(0)) == tried.answerBytes;
    return answer.dataSize() == 4;
}

// The tries of `tries` up to the first that could have given `answer`
// (all when none could): as the module answers in order, they are done
// whichever gave it. False when none could have.
bool ModuleDebts::anyCouldGive(const QList<Try> &tries, const QModbusResponse &answer)
{
    return std::any_of(tries.cbegin(), tries.cend(), [&answer](const Try &tried) { return couldGive(tried, answer); });
}

bool ModuleDebts::dropThroughGiver(QList<Try> &tries, const QModbusResponse &answer)
{
    const auto giver = std::find_if(tries.begin(), tries.end(),
                                    [&answer](const Try &tried) { return couldGive(tried, answer); });
    const bool found = giver != tries.end();
    tries.erase(tries.begin(), found ? giver + 1 : tries.end());
    return found;
}

QList<ModuleDebts::Try>::iterator ModuleDebts::firstUncounted(QList<Try> &tries, const QModbusResponse &answer)
{
    return std::find_if(tries.begin(), tries.end(),
                        [&answer](const Try &tried) { return !tried.claimed && couldGive(tried, answer); });
}

bool ModuleDebts::couldGive(const Try &tried, const QModbusResponse &answer)
{
    if (!fits(tried, answer))
        return false;
    // A write's or an echo's answer repeats what was asked.
    if (tried.answerBytes < 0 && !answer.isException())
        return answer.data() == tried.pdu.data().left(4);
    return true;
}

void ModuleDebts::owe(const Try &timedOut, bool missed)
{
    if (missed)
        lastMissAt = qMax(lastMissAt, timedOut.sentAt);
    owed.append(timedOut);
    while (owed.size() > MaxOwed)
        owed.removeFirst();
}

void ModuleDebts::expire(qint64 now, int maxLateMs)
{
    while (!owed.isEmpty() && now - owed.first().sentAt > maxLateMs)
        lapsed.append(owed.takeFirst());
    // An answer past the bound is told as one; older ones are forgotten.
    while (!lapsed.isEmpty() && (now - lapsed.first().sentAt > 2 * maxLateMs || lapsed.size() > MaxOwed))
        lapsed.removeFirst();
    while (!overdue.isEmpty() && (now - overdue.first().sentAt > 2 * maxLateMs || overdue.size() > MaxOwed))
        overdue.removeFirst();
    if (doubt && now - doubtAt > maxLateMs)
        doubt = false;
    spent.erase(std::remove_if(spent.begin(), spent.end(),
                               [now](const Spent &each) { return now - each.at > SpentForMs; }),
                spent.end());
    if (owed.isEmpty() && !doubt)
        forgetDebts();
    // A wait ends at its time, or once nothing is left that could pass for
    // what waits.
    for (auto wait = waits.begin(); wait != waits.end();) {
        if (now >= wait.value() || (!doubt && !owesOf(wait.key())))
            wait = waits.erase(wait);
        else
            ++wait;
    }
}

// Owes nothing: nothing to wait for.
void ModuleDebts::forgetDebts()
{
    owed.clear();
    doubt = false;
    waits.clear();
}

// The first moment at which expire() finds it all past the bound.
qint64 ModuleDebts::waitEndsAt(int function, int maxLateMs) const
{
    qint64 end = doubt ? doubtAt + maxLateMs + 1 : 0;
    for (const Try &owedTry : owed)
        if (owedTry.function == function)
            end = qMax(end, owedTry.sentAt + maxLateMs + 1);
    return end;
}

bool ModuleDebts::answering() const
{
    return heardInSettling || (answeringAtStart && !silent);
}

bool ModuleDebts::owesOf(int function, int answerBytes) const
{
    return std::any_of(owed.cbegin(), owed.cend(), [&](const Try &owedTry) {
        return owedTry.function == function && (answerBytes < 0 || owedTry.answerBytes == answerBytes);
    });
}

bool ModuleDebts::needsSettling(const Try &request) const
{
    if (doubt)
        return true;
    // An owed try of the same frame asked the same question, unless a write
    // went out after it: its answer may hold what the registers held
    // before that write. A write that was answered for its own leaves
    // nothing owed before it, as the module answers in order, so a write
    // after an owed try is owed itself.
    bool writtenSince = false;
    for (auto owedTry = owed.crbegin(); owedTry != owed.crend(); ++owedTry) {
        if (owedTry->function == request.function
            && (owedTry->pdu.data() != request.pdu.data() || writtenSince))
            return true;
        writtenSince = writtenSince || writes(*owedTry);
    }
    return false;
}

bool ModuleDebts::writes(const Try &tried)
{
    return tried.answerBytes < 0 && tried.function != QModbusPdu::Diagnostics;
}

int ModuleDebts::bytesOf(const Way &way)
{
    return readsBits(way.function) ? (way.count + 7) / 8 : 2 * way.count;
}

// The echo, or a read's function, address and count.
bool ModuleDebts::wayOf(const Try &tried, Way *way)
{
    *way = Way{tried.function, 0, 0};
    if (tried.function == QModbusPdu::Diagnostics)
        return true;
    const QByteArray data = tried.pdu.data();
    if (tried.answerBytes < 0 || data.size() < 4)
        return false;
    way->address = quint8(data.at(0)) << 8 | quint8(data.at(1));
    way->count = quint8(data.at(2)) << 8 | quint8(data.at(3));
    return true;
}

// True when the module's answer to `way` would be its own alone.
bool ModuleDebts::proves(const Way &way) const
{
    if (way.function == QModbusPdu::Diagnostics)
        return !echoRefused || !owesOf(way.function);   // an echoed number is its own
    if (!owesOf(way.function))
        return true;   // even an exception is proof
    // Data of a count nothing owed asked; an exception proves nothing.
    return !refused.contains(way) && !owesOf(way.function, bytesOf(way));
}

// The ways to settle the module before a request of `requestFunction`,
// best first. The echo first to a module known to echo, or that has
// answered no read yet; then the reads it answered. To a module that
// `answering` (it answered since its debts began), another count of a read
// it answered next; otherwise a function other than the request's before
// its own: an owed settling try of it stands in the way of requests of its
// own function alone, as a module that is off leaves every settling try
// owed.
QList<ModuleDebts::Way> ModuleDebts::ways(int requestFunction, bool answering) const
{
    const Way echo{QModbusPdu::Diagnostics, 0, 0};
    QList<Way> all;
    const auto add = [&all](const Way &way) {
        if (!all.contains(way))
            all << way;
    };
    // An echo that a module ignores costs a whole time-out.
    if (echoes || known.isEmpty())
        add(echo);
    for (const Way &way : known)
        add(way);
    // Another count where it answered: one less, which it surely has, then
    // one more (bit reads: a byte more or less).
    const auto addCounts = [&](bool own) {
        for (const Way &way : known) {
            if ((way.function == requestFunction) != own)
                continue;
            const int step = readsBits(way.function) ? 8 : 1;
            if (way.count > step)
                add({way.function, way.address, way.count - step});
            if (way.count + step <= maxCount(way.function) && way.address + way.count + step <= 0x10000)
                add({way.function, way.address, way.count + step});
        }
    };
    if (answering)
        addCounts(true);
    addCounts(false);
    // A read by a function it may not have, the request's own last.
    for (const bool other : {true, false}) {
        for (const QModbusPdu::FunctionCode function : ReadFunctions) {
            if ((function != requestFunction) != other)
                continue;
            const auto at = std::find_if(known.cbegin(), known.cend(),
                                         [function](const Way &way) { return way.function == function; });
            add({function, at == known.cend() ? 0 : at->address, 1});
        }
        if (other && !answering)
            addCounts(true);
    }
    add(echo);
    // What the module left unanswered goes last, what it left unanswered
    // longest ago first of those.
    const auto rank = [this](const Way &way) { return int(quiet.indexOf(way)) + 1; };   // 0: answered
    std::stable_sort(all.begin(), all.end(), [&rank](const Way &a, const Way &b) { return rank(a) < rank(b); });
    return all;
}

void ModuleDebts::startSettling()
{
    tried.clear();
    lackUnsure();
    heardInSettling = false;
    returned = false;
    // Heard since its last try that went unanswered: it answers.
    answeringAtStart = lastHeardAt >= 0 && lastHeardAt > lastMissAt;
}

// True when the module has answered `way`, with data or an exception.
bool ModuleDebts::answers(const Way &way) const
{
    if (way.function == QModbusPdu::Diagnostics)
        return echoes || echoRefused;
    return known.contains(way) || refused.contains(way);
}

// True when `way` reads where the module answered a read by its function.
bool ModuleDebts::nearAnswered(const Way &way) const
{
    return std::any_of(known.cbegin(), known.cend(), [&way](const Way &read) {
        return read.function == way.function && read.address == way.address;
    });
}

bool ModuleDebts::settleTry(const Try &request, quint16 echoNumber, Try *settling, bool waited)
{
    const QList<Way> list = ways(request.function, answering() && !silent);
    // A way the module lacks is not tried before a request of its own
    // function, whose debts it would renew; nor, once it was left
    // unanswered in two settlings, before a request's wait.
    const auto untried = [&](const Way &way) {
        return !tried.contains(way) && !(!waited && isSpent(way))
               && !(way.function == request.function && lacking.contains(way));
    };
    const Way echo{QModbusPdu::Diagnostics, 0, 0};
    Way chosen;
    bool found = false;
    // The first untried way of `list` that is `wanted`, into `chosen`.
    const auto pick = [&](const std::function<bool(const Way &)> &wanted) {
        const auto at = std::find_if(list.cbegin(), list.cend(),
                                     [&](const Way &way) { return untried(way) && wanted(way); });
        if (at != list.cend())
            chosen = *at;
        return at != list.cend();
    };
    Way own;   // a write's matches no way asked
    wayOf(request, &own);
    const auto answered = [this](const Way &way) { return answers(way); };
    const auto answeredProving = [this](const Way &way) { return answers(way) && proves(way); };
    if (silent) {
        // A silent module is asked what it is sure to answer once it is
        // back: the echo, whose fresh number proves whenever it answers,
        // when it is known to echo; or else again a way it answered that
        // was asked in its silence, so that fresh ways are left to prove
        // in the same request once it answers. Once one it answered is
        // asked, the request asks no more.
        if (echoes && untried(echo) && usable(echo)) {
            chosen = echo;
            found = true;
        } else {
            // Of a module that has answered nothing yet, any of them.
            const bool answeredAny = echoes || echoRefused || !known.isEmpty() || !refused.isEmpty();
            const auto way = std::find_if(silentWays.cbegin(), silentWays.cend(), [&](const Way &way) {
                return untried(way) && (answers(way) || !answeredAny);
            });
            found = way != silentWays.cend();
            if (found) {
                chosen = *way;
                // The next request asks the next of them: a way the module
                // lacks (an echo it ignores) is not asked over and over.
                silentWays.removeAt(int(way - silentWays.cbegin()));
                silentWays << chosen;
            } else if (std::any_of(tried.cbegin(), tried.cend(), [this](const Way &way) { return answers(way); })) {
                return false;
            } else {
                // None it answered was asked in this silence yet: one of a
                // shape it owes first, which proves nothing now, so that no
                // way that proves is spent while it is off; never the
                // request's own frame, which would be a retry.
                found = pick([&](const Way &way) { return !(way == own) && answered(way) && !proves(way); })
                        || pick([&](const Way &way) { return !(way == own) && answered(way); });
            }
        }
    } else if (!unsure.isEmpty() && !heardInSettling) {
        // It answered before this settling but nothing in it: it lacks what
        // it left unanswered, a frame was lost, or it is off. A way it
        // answered tells which, first; then the others, other counts where
        // it answered last, so that they still prove once it is back.
        found = pick(answeredProving) || pick(answered)
                || pick([this](const Way &way) { return !nearAnswered(way) && usable(way); });
    } else if (returned) {
        // Back from its silence: what it answered, or another count where
        // it answered, that proves; else the echo, when it left it
        // unanswered only while it answered (a frame may have been lost
        // then), as its fresh number proves; else what it answered, whose
        // answer, owed or not, shows that all owed before the first try
        // that could have given it is done, so that one of those proves
        // next.
        found = pick(answeredProving) || pick([this](const Way &way) { return nearAnswered(way) && usable(way); })
                || pick([&](const Way &way) { return way == echo && lacking.contains(echo) && proves(echo); })
                || pick(answered);
    }
    // A way it lacks is tried last: it may have been a lost frame.
    for (const bool lacks : {false, true}) {
        if (found)
            break;
        const auto way = std::find_if(list.cbegin(), list.cend(), [&](const Way &way) {
            return untried(way) && proves(way) && lacking.contains(way) == lacks;
        });
        found = way != list.cend();
        if (found)
            chosen = *way;
    }
    if (!found)
        return false;
    tried << chosen;
    *settling = Try();
    settling->server = request.server;
    settling->settle = true;
    settling->what = QStringLiteral("проверка связи");
    if (chosen.function == QModbusPdu::Diagnostics) {
        QByteArray data;
        data.append(char(0)).append(char(0));   // return query data
        data.append(char(echoNumber >> 8)).append(char(echoNumber & 0xFF));
        settling->pdu = QModbusRequest(QModbusPdu::Diagnostics, data);
    } else {
        settling->pdu = rtuReadRequest(QModbusPdu::FunctionCode(chosen.function), chosen.address, chosen.count);
        settling->answerBytes = bytesOf(chosen);
    }
    settling->function = settling->pdu.functionCode();
    return true;
}

bool ModuleDebts::take(const Try &tried, const QModbusResponse &answer)
{
    answered(tried, answer);
    if (anyCouldGive(lapsed, answer) && anyCouldGive(owed, answer)) {
        // One past the bound or one owed could have given it: what is owed
        // may all still come. It is counted for the first owed try that
        // could have given it and had none counted, as the module answers
        // in order; for `tried` when none is left.
        dropThroughGiver(lapsed, answer);
        Try answeredTry = tried;
        const auto open = firstUncounted(owed, answer);
        (open != owed.end() ? open->claimed : answeredTry.claimed) = true;
        owe(answeredTry, false);
        return false;
    }
    const QList<Try> wasOwed = owed;
    if (!dropThroughGiver(owed, answer)) {
        // Its own answer: all that was asked before has been answered. Were
        // it one past the bound, those past the bound up to the first that
        // could have given it are done, but those after it may still come,
        // and so may the answers of what was owed and of `tried` itself: no
        // answer they could have given is named for another try.
        const bool maybeLate = anyCouldGive(overdue, answer);
        if (dropThroughGiver(lapsed, answer) || maybeLate)
            overdue << wasOwed << tried;
        else
            overdue.clear();
        forgetDebts();
        return true;
    }
    // Its own or an owed one: whichever it is, the module has answered all
    // it owed up to the first that could have given it, and `tried` may
    // still be answered.
    owe(tried, false);
    return false;
}

ModuleDebts::Proof ModuleDebts::settle(const Try &settling, const QModbusResponse &answer)
{
    if (!couldGive(settling, answer))
        return Proof::NotItsShape;
    return take(settling, answer) ? Proof::Proved : Proof::Unproved;
}

void ModuleDebts::unanswered(const Try &settling)
{
    Way way;
    if (!wayOf(settling, &way))
        return;
    quiet.removeAll(way);
    quiet << way;
    if (answering()) {
        // A module that answers lacks the way, or the frame was lost, or it
        // is off: what it leaves unanswered with nothing from it in this
        // settling is told once the settling ends.
        if (heardInSettling)
            noteLacking(way);
        else if (!unsure.contains(way))
            unsure << way;
        return;
    }
    fallSilent(way);
}

// Nothing from the module since the settling began: it is off, and `way`
// (with what it left unanswered in this settling) was asked in its silence.
void ModuleDebts::fallSilent(const Way &way)
{
    silent = true;
    const bool began = silentWays.isEmpty();
    for (const Way &each : qAsConst(unsure))
        if (!silentWays.contains(each))
            silentWays << each;
    unsure.clear();
    if (!silentWays.contains(way))
        silentWays << way;
    if (began)
        silenceBegan = silentWays.first();
}

// Two left unanswered in this settling with nothing from it, one a way it
// answered.
bool ModuleDebts::seemsOff() const
{
    const auto answered = [this](const Way &each) { return answers(each); };
    return !silent && !heardInSettling && unsure.size() >= 2 && std::any_of(unsure.cbegin(), unsure.cend(), answered);
}

void ModuleDebts::endSettling(qint64 now, int maxLateMs)
{
    // Two left unanswered with nothing from it in this settling, one a way
    // it answered: it is off, not short of them, and none of its requests
    // waits for it. Unless late answers of it came within the bound: a
    // slow module is no module that is off; but it may be off, so what it
    // left unanswered is no way it lacks either.
    if (!seemsOff())
        return;
    if (lateAt >= 0 && now - lateAt <= maxLateMs) {
        unsure.clear();
        return;
    }
    const Way last = unsure.takeLast();
    fallSilent(last);
}

// A module that answers lacks `way`, unless it answered it before: then
// that frame was lost. Left unanswered so in a second settling, the way is
// spent.
void ModuleDebts::noteLacking(const Way &way)
{
    const bool had = way.function == QModbusPdu::Diagnostics ? echoes : known.contains(way);
    if (had)
        return;
    if (!lacking.contains(way))
        lacking << way;
    else if (!isSpent(way))
        spent << Spent{way, lastMissAt};
}

bool ModuleDebts::isSpent(const Way &way) const
{
    return std::any_of(spent.cbegin(), spent.cend(), [&way](const Spent &each) { return each.way == way; });
}

// What it left unanswered in a settling with nothing from it is what it
// lacks, once it is heard or the settling ended without showing it off.
void ModuleDebts::lackUnsure()
{
    for (const Way &way : qAsConst(unsure))
        noteLacking(way);
    unsure.clear();
}

void ModuleDebts::heard(qint64 now)
{
    lastHeardAt = now;
    heardInSettling = true;
    lackUnsure();
    if (!silent)
        return;
    returned = true;
    // What it left unanswered while silent counts again, but for the way
    // whose silence began it: the module may lack that one.
    for (const Way &way : qAsConst(silentWays))
        if (!(way == silenceBegan))
            quiet.removeAll(way);
    silentWays.clear();
    silent = false;
}

void ModuleDebts::answered(const Try &asked, const QModbusResponse &answer)
{
    Way way;
    if (!wayOf(asked, &way))
        return;
    quiet.removeAll(way);
    lacking.removeAll(way);
    spent.erase(std::remove_if(spent.begin(), spent.end(), [&way](const Spent &each) { return each.way == way; }),
                spent.end());
    if (asked.function == QModbusPdu::Diagnostics) {
        if (answer.isException())
            echoRefused = true;
        else
            echoes = true;
        return;
    }
    if (answer.isException()) {
        if (!refused.contains(way))
            refused << way;
        while (refused.size() > MaxRefused)
            refused.removeFirst();
        return;
    }
    refused.removeAll(way);
    known.removeAll(way);
    known.prepend(way);
    while (known.size() > MaxKnown)
        known.removeLast();
}

ModuleDebts::Paid ModuleDebts::pay(const QModbusResponse &answer, qint64 now, bool asked, Try *paid)
{
    const auto gives = [&answer](const Try &owedTry) { return couldGive(owedTry, answer); };
    const auto first = std::find_if(owed.begin(), owed.end(), gives);
    // One past the bound could have given it: then what is owed may all
    // still come.
    const bool pastBound = anyCouldGive(lapsed, answer);
    if (pastBound || first != owed.end())
        dropThroughGiver(lapsed, answer);
    if (first == owed.end()) {
        if (!asked) {
            doubt = true;
            doubtAt = now;
        }
        return Paid::Nothing;
    }
    *paid = *first;
    lateAt = now;
    // Each owed try gives one answer at most: an answer that only owed
    // tries whose answer may have come already could have given came past
    // the bound (or unasked). What is owed may all still come.
    const auto open = firstUncounted(owed, answer);
    if (open == owed.end()) {
        doubt = true;
        doubtAt = now;
        return Paid::PastBound;
    }
    // It is counted for the first of them that has none counted.
    open->claimed = true;
    if (pastBound)
        return Paid::Unnamed;
    // Whichever owed try it answers, the module has answered all it owed up
    // to the first that could have given it. It is told by name, and with
    // its time, when that try alone could have given it: of two tries of
    // one question either may have been lost, and one whose answer may have
    // come past the bound may have had it.
    const bool named =
        open == first && std::count_if(first, owed.end(), gives) == 1 && !anyCouldGive(overdue, answer);
    dropThroughGiver(owed, answer);
    // That try's own answer: as the module answers in order, all it heard
    // before that try has been answered, what nothing explained too; and
    // the module answers that way, however late.
    if (named) {
        doubt = false;
        answered(*paid, answer);
    }
    if (owed.isEmpty() && !doubt)
        forgetDebts();
    return named ? Paid::Named : Paid::Unnamed;
}
