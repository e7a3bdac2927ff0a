#include "moduledebts.h"

#include <algorithm>

#include "rtupdu.h"

namespace {
// The most tries a module is held to owe: far more than fit in the bound
// of lateness at any time-out a user sets.
const int MaxOwed = 1024;
// The reads remembered as ways to settle.
const int MaxKnown = 8;
// Reads by which a module may be asked when nothing owed used them: bit
// reads first, for panels seldom read bits.
const QModbusPdu::FunctionCode ReadFunctions[] = {QModbusPdu::ReadDiscreteInputs, QModbusPdu::ReadCoils,
                                                  QModbusPdu::ReadInputRegisters, QModbusPdu::ReadHoldingRegisters};

bool readsBits(int function)
{
    return function == QModbusPdu::ReadCoils || function == QModbusPdu::ReadDiscreteInputs;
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

bool ModuleDebts::couldGive(const Try &tried, const QModbusResponse &answer)
{
    if (!fits(tried, answer))
        return false;
    // A write's or an echo's answer repeats what was asked.
    if (tried.answerBytes < 0 && !answer.isException())
        return answer.data() == tried.pdu.data().left(4);
    return true;
}

void ModuleDebts::owe(const Try &timedOut)
{
    owed.append(timedOut);
    while (owed.size() > MaxOwed)
        owed.removeFirst();
}

void ModuleDebts::expire(qint64 now, int maxLateMs)
{
    while (!owed.isEmpty() && now - owed.first().sentAt > maxLateMs)
        owed.removeFirst();
}

bool ModuleDebts::owesOf(int function, int answerBytes) const
{
    return std::any_of(owed.cbegin(), owed.cend(), [&](const Try &owedTry) {
        return owedTry.function == function && (answerBytes < 0 || owedTry.answerBytes == answerBytes);
    });
}

bool ModuleDebts::needsSettling(const Try &request) const
{
    return doubt || std::any_of(owed.cbegin(), owed.cend(), [&](const Try &owedTry) {
               return owedTry.function == request.function && owedTry.pdu.data() != request.pdu.data();
           });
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

// True when the answer the module is known to give to `way` would be its
// own alone.
bool ModuleDebts::proves(const Way &way) const
{
    if (way.function == QModbusPdu::Diagnostics)
        return !echoRefused || !owesOf(way.function);   // an echoed number is its own
    if (!owesOf(way.function))
        return true;   // even an exception is proof
    return known.contains(way) && !owesOf(way.function, bytesOf(way));
}

// The ways to settle the module before a request of `requestFunction`,
// best first.
QList<ModuleDebts::Way> ModuleDebts::ways(int requestFunction) const
{
    const Way echo{QModbusPdu::Diagnostics, 0, 0};
    QList<Way> all;
    const auto add = [&all](const Way &way) {
        if (!all.contains(way))
            all << way;
    };
    // The echo first to a module that echoes, or has answered no read yet.
    if (echoes || known.isEmpty())
        add(echo);
    for (const Way &way : known)
        add(way);
    // A function other than the request's first: an owed settling try of
    // it stands in the way of requests of its own function alone.
    for (const bool other : {true, false}) {
        for (const QModbusPdu::FunctionCode function : ReadFunctions) {
            if ((function != requestFunction) != other)
                continue;
            const auto at = std::find_if(known.cbegin(), known.cend(),
                                         [function](const Way &way) { return way.function == function; });
            add({function, at == known.cend() ? 0 : at->address, 1});
        }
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
    heardInSettling = false;
}

bool ModuleDebts::settleTry(const Try &request, quint16 echoNumber, Try *settling)
{
    const QList<Way> list = ways(request.function);
    const auto untried = [this](const Way &way) { return !tried.contains(way); };
    // A silent module is asked again what it was asked in its silence.
    auto way = std::find_if(silentWays.cbegin(), silentWays.cend(), untried);
    bool found = silent && way != silentWays.cend();
    if (!found) {
        way = std::find_if(list.cbegin(), list.cend(), [&](const Way &way) { return untried(way) && proves(way); });
        found = way != list.cend();
    }
    if (!found)
        return false;
    const Way chosen = *way;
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
    const auto first = std::find_if(owed.cbegin(), owed.cend(),
                                    [&answer](const Try &owedTry) { return couldGive(owedTry, answer); });
    if (first == owed.cend()) {
        // Its own answer: all that was asked before has been answered.
        owed.clear();
        doubt = false;
        return true;
    }
    // Its own or an owed one: whichever it is, the module has answered all
    // it owed up to the first that could have given it, and `tried` may
    // still be answered.
    owed.erase(owed.begin(), owed.begin() + (first - owed.cbegin()) + 1);
    owe(tried);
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
    // Once it answered in this settling, it lacks the way: it is not off.
    if (heardInSettling)
        return;
    silent = true;
    if (!silentWays.contains(way))
        silentWays << way;
}

void ModuleDebts::heard()
{
    heardInSettling = true;
    if (!silent)
        return;
    // What it left unanswered while silent counts again, but for the way
    // whose silence began it: the module may lack that one.
    for (int i = 1; i < silentWays.size(); ++i)
        quiet.removeAll(silentWays.at(i));
    silentWays.clear();
    silent = false;
}

void ModuleDebts::answered(const Try &asked, const QModbusResponse &answer)
{
    Way way;
    if (!wayOf(asked, &way))
        return;
    quiet.removeAll(way);
    if (asked.function == QModbusPdu::Diagnostics) {
        if (answer.isException())
            echoRefused = true;
        else
            echoes = true;
        return;
    }
    if (answer.isException())
        return;
    // One way a function and count: the newest address answered.
    known.erase(std::remove_if(known.begin(), known.end(),
                               [&](const Way &old) { return old.function == way.function && old.count == way.count; }),
                known.end());
    known.prepend(way);
    while (known.size() > MaxKnown)
        known.removeLast();
}

ModuleDebts::Paid ModuleDebts::pay(const QModbusResponse &answer, Try *paid)
{
    const auto gives = [&answer](const Try &owedTry) { return couldGive(owedTry, answer); };
    const auto first = std::find_if(owed.cbegin(), owed.cend(), gives);
    if (first == owed.cend()) {
        doubt = true;
        return Paid::Nothing;
    }
    // Whichever owed try it answers, the module has answered all it owed up
    // to the first that could have given it. It is told by name when all
    // that could have given it asked the one question.
    const Try oldest = *first;
    const bool named = std::all_of(first, owed.cend(), [&](const Try &owedTry) {
        return !gives(owedTry) || (owedTry.function == oldest.function && owedTry.pdu.data() == oldest.pdu.data());
    });
    owed.erase(owed.begin(), owed.begin() + (first - owed.cbegin()) + 1);
    *paid = oldest;
    return named ? Paid::Named : Paid::Unnamed;
}
