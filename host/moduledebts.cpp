#include "moduledebts.h"

#include <algorithm>
#include <iterator>

#include "rtupdu.h"

namespace {
// The most tries a module is held to owe.
const int MaxOwed = 64;
// The reads remembered as ways to settle.
const int MaxKnown = 8;
// Reads by which a module may be asked when nothing owed used them: bit
// reads first, for panels seldom read bits, and a settling answer still
// owed stands in the way only of requests of its own function.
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
    // What is older is told late no more.
    while (owed.size() > MaxOwed)
        owed.removeFirst();
}

bool ModuleDebts::owesOf(int function, int answerBytes) const
{
    return std::any_of(owed.cbegin(), owed.cend(), [&](const Try &owedTry) {
        return !owedTry.paid && owedTry.function == function
               && (answerBytes < 0 || owedTry.answerBytes == answerBytes);
    });
}

bool ModuleDebts::needsSettling(const Try &request) const
{
    return std::any_of(owed.cbegin(), owed.cend(), [&](const Try &owedTry) {
        return !owedTry.paid && owedTry.function == request.function && owedTry.pdu.data() != request.pdu.data();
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

// A way whose every answer, as far as the module is known, is its own.
bool ModuleDebts::useful(const Way &way) const
{
    if (way.function == QModbusPdu::Diagnostics)
        return echoes || !echoRefused || !owesOf(way.function);
    if (!owesOf(way.function))
        return true;   // even an exception is proof
    // Data of a count nothing owed has, where the module answers with data.
    return known.contains(way) && !owesOf(way.function, bytesOf(way));
}

// A way whose answer may be an owed one, but only a settling try's.
bool ModuleDebts::usefulLater(const Way &way) const
{
    return std::none_of(owed.cbegin(), owed.cend(), [&way](const Try &owedTry) {
        return !owedTry.paid && !owedTry.settle && owedTry.function == way.function;
    });
}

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
    // A function other than the request's first: a settling answer still
    // owed then stands in its way no more.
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
    QList<Way> list;
    std::copy_if(all.cbegin(), all.cend(), std::back_inserter(list), [this](const Way &way) { return useful(way); });
    // Of the ways earlier settling tries used, the one whose first owed try
    // is the newest first: its answer forgets the most.
    QList<Way> later;
    std::copy_if(all.cbegin(), all.cend(), std::back_inserter(later),
                 [this](const Way &way) { return !useful(way) && usefulLater(way); });
    const auto firstOwed = [this](const Way &way) {
        const auto at = std::find_if(owed.cbegin(), owed.cend(), [&way](const Try &owedTry) {
            return !owedTry.paid && owedTry.function == way.function;
        });
        return int(at - owed.cbegin());
    };
    std::stable_sort(later.begin(), later.end(),
                     [&firstOwed](const Way &a, const Way &b) { return firstOwed(a) > firstOwed(b); });
    list << later;
    // What the module left unanswered goes last, what it left unanswered
    // longest ago first of those.
    const auto rank = [this](const Way &way) { return int(quiet.indexOf(way)) + 1; };   // 0: answered
    std::stable_sort(list.begin(), list.end(), [&rank](const Way &a, const Way &b) { return rank(a) < rank(b); });
    return list;
}

void ModuleDebts::startSettling()
{
    tried.clear();
}

ModuleDebts::Try ModuleDebts::settleTry(const Try &request, quint16 echoNumber)
{
    const QList<Way> list = ways(request.function);
    auto way = std::find_if(list.cbegin(), list.cend(), [this](const Way &candidate) { return !tried.contains(candidate); });
    if (way == list.cend()) {
        tried.clear();
        way = list.cbegin();
    }
    Try settling;
    settling.server = request.server;
    settling.settle = true;
    settling.what = QStringLiteral("проверка связи");
    if (way == list.cend() || way->function == QModbusPdu::Diagnostics) {
        QByteArray data;
        data.append(char(0)).append(char(0));   // return query data
        data.append(char(echoNumber >> 8)).append(char(echoNumber & 0xFF));
        settling.pdu = QModbusRequest(QModbusPdu::Diagnostics, data);
        tried << Way{QModbusPdu::Diagnostics, 0, 0};
    } else {
        settling.pdu = rtuReadRequest(QModbusPdu::FunctionCode(way->function), way->address, way->count);
        settling.answerBytes = bytesOf(*way);
        tried << *way;
    }
    settling.function = settling.pdu.functionCode();
    return settling;
}

bool ModuleDebts::settle(const Try &settling, const QModbusResponse &answer)
{
    if (!couldGive(settling, answer))
        return false;
    int first = -1;
    for (int i = 0; i < owed.size(); ++i) {
        const Try &owedTry = owed.at(i);
        if (owedTry.paid || !couldGive(owedTry, answer))
            continue;
        if (!owedTry.settle)
            return false;   // it may be the answer of a request
        if (first < 0)
            first = i;
    }
    answered(settling, answer);
    tried.clear();
    if (first < 0) {
        // Its own answer: all that was asked before has been answered.
        owed.clear();
        return true;
    }
    // The answer of one of the settling tries from `first` on, or its own:
    // what was owed before `first` is done; what was asked after it may
    // still be answered.
    owed.erase(owed.begin(), owed.begin() + first + 1);
    owe(settling);
    return true;
}

void ModuleDebts::unanswered(const Try &settling)
{
    Way way;
    if (!wayOf(settling, &way))
        return;
    quiet.removeAll(way);
    quiet << way;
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

const ModuleDebts::Try *ModuleDebts::pay(const QModbusResponse &answer)
{
    for (Try &owedTry : owed) {
        if (owedTry.paid || !couldGive(owedTry, answer))
            continue;
        owedTry.paid = true;
        return &owedTry;
    }
    return nullptr;
}
