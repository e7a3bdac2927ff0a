#include "linegate.h"

#include <QModbusClient>
#include <QModbusReply>
#include <QTimer>
#include <QVariant>
#include <QtEndian>

#include <algorithm>
#include <memory>

#include "convert.h"
#include "rtuclient.h"

namespace {
// The most tries a module is held to owe.
const int MaxOwed = 64;
// After a broadcast the modules take this long to act on it before the
// line is used again.
const int BroadcastTurnaroundMs = 100;

// Set on a failed reply whose module answered something for it.
const char HeardProperty[] = "kxModuleHeard";

// Every gate alive, so that a sender holding only the client finds its gate.
QList<LineGate *> &gates()
{
    static QList<LineGate *> list;
    return list;
}

bool isBits(QModbusDataUnit::RegisterType type)
{
    return type == QModbusDataUnit::Coils || type == QModbusDataUnit::DiscreteInputs;
}

// The bytes of values a read of `count` items of `type` is answered with.
int answerBytes(QModbusDataUnit::RegisterType type, int count)
{
    return isBits(type) ? (count + 7) / 8 : 2 * count;
}

void appendWord(QByteArray &data, quint16 word)
{
    data.append(char(word >> 8));
    data.append(char(word & 0xFF));
}

quint16 wordAt(const QByteArray &data, int at)
{
    return quint16(quint8(data.at(at)) << 8 | quint8(data.at(at + 1)));
}

QModbusPdu::FunctionCode readFunction(QModbusDataUnit::RegisterType type)
{
    switch (type) {
    case QModbusDataUnit::Coils: return QModbusPdu::ReadCoils;
    case QModbusDataUnit::DiscreteInputs: return QModbusPdu::ReadDiscreteInputs;
    case QModbusDataUnit::HoldingRegisters: return QModbusPdu::ReadHoldingRegisters;
    case QModbusDataUnit::InputRegisters: return QModbusPdu::ReadInputRegisters;
    default: return QModbusPdu::Invalid;
    }
}

// The request of a read or a write, as Qt's clients build it: one value
// is written with the single-item functions.
QModbusRequest requestOf(const LineGate::Ask &ask)
{
    const QModbusDataUnit &unit = ask.unit;
    const quint16 start = quint16(unit.startAddress());
    const int count = int(unit.valueCount());
    QByteArray data;
    appendWord(data, start);
    if (!ask.write) {
        appendWord(data, quint16(count));
        return QModbusRequest(readFunction(unit.registerType()), data);
    }
    if (count < 1 || unit.values().size() < count)
        return QModbusRequest();
    if (unit.registerType() == QModbusDataUnit::Coils) {
        if (count == 1) {
            appendWord(data, unit.value(0) ? 0xFF00 : 0x0000);
            return QModbusRequest(QModbusPdu::WriteSingleCoil, data);
        }
        appendWord(data, quint16(count));
        QByteArray bits((count + 7) / 8, 0);
        for (int i = 0; i < count; ++i) {
            if (unit.value(i))
                bits[i / 8] = char(quint8(bits.at(i / 8)) | (1 << (i % 8)));
        }
        data.append(char(bits.size()));
        data.append(bits);
        return QModbusRequest(QModbusPdu::WriteMultipleCoils, data);
    }
    if (unit.registerType() != QModbusDataUnit::HoldingRegisters)
        return QModbusRequest();
    if (count == 1) {
        appendWord(data, unit.value(0));
        return QModbusRequest(QModbusPdu::WriteSingleRegister, data);
    }
    appendWord(data, quint16(count));
    data.append(char(2 * count));
    for (int i = 0; i < count; ++i)
        appendWord(data, unit.value(i));
    return QModbusRequest(QModbusPdu::WriteMultipleRegisters, data);
}

// What a try asked, for the messages: "чтение 0x0601", "запись 0x0601".
QString whatOf(const LineGate::Ask &ask)
{
    return (ask.write ? QStringLiteral("запись ") : QStringLiteral("чтение ")) + QStringLiteral("0x")
           + toHex(quint16(ask.unit.startAddress()), 4);
}
} // namespace

LineGate::LineGate(QObject *parent)
    : QObject(parent)
    , tryTimer(new QTimer(this))
    , freeTimer(new QTimer(this))
{
    tryTimer->setSingleShot(true);
    freeTimer->setSingleShot(true);
    // A time-out is the user's setting: not a coarse timer's 5 % either way.
    tryTimer->setTimerType(Qt::PreciseTimer);
    freeTimer->setTimerType(Qt::PreciseTimer);
    connect(tryTimer, &QTimer::timeout, this, &LineGate::onTryTimeout);
    connect(freeTimer, &QTimer::timeout, this, &LineGate::pump);
    clock.start();
    gates().append(this);
}

LineGate::~LineGate()
{
    gates().removeOne(this);
}

LineGate *LineGate::of(const QModbusClient *device)
{
    if (!device)
        return nullptr;
    for (LineGate *gate : qAsConst(gates()))
        if (gate->serial && gate->rtu == device)
            return gate;
    return nullptr;
}

bool LineGate::heard(const QModbusReply *reply)
{
    return reply
           && (reply->error() == QModbusDevice::NoError || reply->error() == QModbusDevice::ProtocolError
               || reply->property(HeardProperty).toBool());
}

QModbusReply *LineGate::issue(QModbusClient *device, const Ask &ask)
{
    // A serial client of ours matches no answer by itself.
    if (!device || qobject_cast<RtuClient *>(device))
        return nullptr;
    return ask.write ? device->sendWriteRequest(ask.unit, ask.server) : device->sendReadRequest(ask.unit, ask.server);
}

bool LineGate::send(QModbusClient *device, QObject *receiver, const Ask &ask, const Done &done, int retryCount)
{
    const QPointer<QObject> owner(receiver);
    const Done handOver = [owner, done](QModbusReply *reply) {
        if (owner)
            done(reply);
        else if (reply)
            reply->deleteLater();
    };
    if (!owner)
        return false;
    if (LineGate *gate = of(device))
        return gate->submit(ask, handOver, retryCount, receiver);
    QModbusReply *reply = issue(device, ask);
    if (!reply)
        return false;
    if (reply->isFinished()) {
        QMetaObject::invokeMethod(reply, [reply, handOver] { handOver(reply); }, Qt::QueuedConnection);
        return true;
    }
    // A reply finished again (a connection closed while it is handled) is
    // not handled twice.
    auto link = std::make_shared<QMetaObject::Connection>();
    *link = connect(reply, &QModbusReply::finished, reply, [link, reply, handOver] {
        QObject::disconnect(*link);
        handOver(reply);
    });
    return true;
}

void LineGate::attach(QModbusClient *device, bool serialLine, int retryCount)
{
    if (rtu)
        disconnect(rtu, nullptr, this, nullptr);
    abortOnLine();
    failWaiting();
    client = device;
    rtu = serialLine ? qobject_cast<RtuClient *>(device) : nullptr;
    serial = rtu != nullptr;
    retries = qMax(0, retryCount);
    if (!serial) {
        modules.clear();
        return;
    }
    connect(rtu, &RtuClient::answerReceived, this, &LineGate::onAnswer);
    connect(rtu, &QModbusDevice::stateChanged, this, [this](QModbusDevice::State state) { onStateChanged(state); });
}

bool LineGate::isBusy() const
{
    return phase != Phase::Idle || !queue.isEmpty();
}

int LineGate::owed(int server) const
{
    if (server >= 0)
        return modules.value(server).owed.size();
    int all = 0;
    for (const Module &module : modules)
        all += module.owed.size();
    return all;
}

bool LineGate::submit(const Ask &ask, const Done &done, int retryCount, QObject *receiver)
{
    if (!rtu || rtu->state() != QModbusDevice::ConnectedState)
        return false;
    Job queued;
    queued.ask = ask;
    queued.done = done;
    queued.retriesLeft = retryCount < 0 ? retries : retryCount;
    queued.owner = receiver;
    queued.owned = receiver != nullptr;
    queue.append(queued);
    pump();
    return true;
}

LineGate::Try LineGate::tryOf(const Ask &ask)
{
    Try tried;
    tried.server = ask.server;
    tried.pdu = requestOf(ask);
    tried.function = tried.pdu.functionCode();
    if (!ask.write)
        tried.answerBytes = answerBytes(ask.unit.registerType(), int(ask.unit.valueCount()));
    tried.what = whatOf(ask);
    return tried;
}

// A request the module cannot take for an earlier one's answer: the echo
// of a number of its own, or, from a module that does not echo, a read of
// a count that no read it owes has.
LineGate::Try LineGate::settleTry(int server)
{
    const Module &module = modules[server];
    Try tried;
    tried.server = server;
    tried.settle = true;
    tried.what = QStringLiteral("проверка связи");
    if (module.noEcho && module.readFunction) {
        int count = 1;
        while (count < 125 && std::any_of(module.owed.cbegin(), module.owed.cend(), [&](const Try &owedTry) {
                   return owedTry.function == module.readFunction && owedTry.answerBytes == 2 * count;
               }))
            ++count;
        QByteArray data;
        appendWord(data, quint16(module.readAddress));
        appendWord(data, quint16(count));
        tried.pdu = QModbusRequest(QModbusPdu::FunctionCode(module.readFunction), data);
        tried.answerBytes = 2 * count;
    } else {
        QByteArray data;
        appendWord(data, 0x0000);   // return query data
        appendWord(data, ++lastEcho);
        tried.pdu = QModbusRequest(QModbusPdu::Diagnostics, data);
    }
    tried.function = tried.pdu.functionCode();
    return tried;
}

bool LineGate::fits(const Try &tried, const QModbusResponse &answer)
{
    if (answer.functionCode() != tried.function)
        return false;
    if (answer.isException())
        return answer.dataSize() == 1;
    if (tried.answerBytes >= 0)
        return answer.dataSize() == 1 + tried.answerBytes && quint8(answer.data().at(0)) == tried.answerBytes;
    return answer.dataSize() == 4;
}

// Puts the next try on the line once it is free: the settling request or
// the job's own try, or else the next job.
void LineGate::pump()
{
    if (!rtu || rtu->state() != QModbusDevice::ConnectedState || onLineOpen)
        return;
    if (phase == Phase::Idle) {
        while (!queue.isEmpty() && queue.first().owned && !queue.first().owner)
            queue.removeFirst();   // its receiver is gone: nothing is sent
        if (queue.isEmpty())
            return;
    }
    rtu->pull();
    if (onLineOpen)
        return;
    const int turnaround = lastBroadcastAt < 0 ? 0
                                               : int(lastBroadcastAt + BroadcastTurnaroundMs - clock.elapsed());
    if (const int wait = qMax(rtu->busyForMs(), turnaround)) {
        freeTimer->start(wait);
        return;
    }
    if (phase == Phase::Idle) {
        if (queue.isEmpty())
            return;
        job = queue.takeFirst();
        jobHeard = false;
        settleAfter = false;
        if (job.ask.server != 0 && !modules.value(job.ask.server).owed.isEmpty()) {
            phase = Phase::Settling;
            settleTriesLeft = job.retriesLeft + 1;
            next = settleTry(job.ask.server);
        } else {
            phase = Phase::Asking;
            next = tryOf(job.ask);
        }
    }
    if (next.function == QModbusPdu::Invalid) {
        // Nothing a module could be asked (a write to input registers).
        finishJob(nullptr);
        return;
    }
    startTry(next);
}

void LineGate::startTry(const Try &tried)
{
    if (!rtu->transmit(tried.server, tried.pdu)) {
        finishJob(failedReply(job, QModbusDevice::WriteError, QStringLiteral("Write error"), jobHeard));
        return;
    }
    onLine = tried;
    onLine.sentAt = clock.elapsed();
    onLineOpen = true;
    ++tryNumber;
    if (tried.server == 0) {
        // Nobody answers a broadcast.
        onLineOpen = false;
        lastBroadcastAt = clock.elapsed();
        auto *reply = new QModbusReply(QModbusReply::Broadcast, 0, rtu);
        reply->setFinished(true);
        finishJob(reply);
        return;
    }
    tryTimer->start(qMax(1, client ? client->timeout() : 1000));
}

void LineGate::onAnswer(int server, const QModbusResponse &answer)
{
    if (phase != Phase::Idle && server == job.ask.server)
        jobHeard = true;
    if (!onLineOpen || server != onLine.server || !fits(onLine, answer)) {
        drained(server, answer);
        return;
    }
    Module &module = modules[server];
    if (onLine.settle) {
        bool proof = true;
        if (answer.isException()) {
            if (onLine.function == QModbusPdu::Diagnostics)
                module.noEcho = true;
            // An exception names no try: it is this one's only when no
            // earlier try of the function is still owed.
            proof = std::none_of(module.owed.cbegin(), module.owed.cend(),
                                 [this](const Try &owedTry) { return owedTry.function == onLine.function && !owedTry.paid; });
        } else if (onLine.function == QModbusPdu::Diagnostics) {
            proof = answer.data() == onLine.pdu.data();
        }
        if (!proof) {
            drained(server, answer);
            return;
        }
        tryTimer->stop();
        onLineOpen = false;
        module.owed.clear();
        if (settleAfter) {
            finishJob(failedReply(job, QModbusDevice::TimeoutError, QStringLiteral("Request timeout."), true));
            return;
        }
        phase = Phase::Asking;
        next = tryOf(job.ask);
        pump();
        return;
    }
    tryTimer->stop();
    onLineOpen = false;
    if (!answer.isException() && !job.ask.write
        && (job.ask.unit.registerType() == QModbusDataUnit::HoldingRegisters
            || job.ask.unit.registerType() == QModbusDataUnit::InputRegisters)) {
        module.readFunction = onLine.function;
        module.readAddress = job.ask.unit.startAddress();
    }
    finishJob(replyOf(job, answer));
}

// An answer no try on the line takes: an owed one is told as late.
void LineGate::drained(int server, const QModbusResponse &answer)
{
    auto it = modules.find(server);
    if (it == modules.end())
        return;
    for (Try &owedTry : it->owed) {
        if (owedTry.paid || !fits(owedTry, answer))
            continue;
        // A write's or an echo's answer repeats what was asked.
        const bool echo = owedTry.answerBytes < 0 && !answer.isException();
        const QByteArray asked = owedTry.pdu.data().left(4);
        if (echo && answer.data() != asked)
            continue;
        owedTry.paid = true;
        emit answeredLate(server, owedTry.what, int(clock.elapsed() - owedTry.sentAt));
        return;
    }
}

// A module keeps the newest tries it owes: what is older is told late no
// more, and a settling request clears them all anyway.
void LineGate::owe(const Try &tried)
{
    QList<Try> &owed = modules[tried.server].owed;
    owed.append(tried);
    while (owed.size() > MaxOwed)
        owed.removeFirst();
}

void LineGate::onTryTimeout()
{
    const quint64 number = tryNumber;
    // Bytes that came while the event loop was busy are looked at first.
    if (rtu)
        rtu->pull();
    if (!onLineOpen || tryNumber != number)
        return;
    onLineOpen = false;
    owe(onLine);
    if (onLine.settle) {
        if (--settleTriesLeft > 0) {
            next = settleTry(onLine.server);
            pump();
            return;
        }
        finishJob(failedReply(job, QModbusDevice::TimeoutError, QStringLiteral("Request timeout."), jobHeard));
        return;
    }
    if (job.retriesLeft > 0) {
        --job.retriesLeft;
        next = tryOf(job.ask);
        pump();
        return;
    }
    if (job.ask.once) {
        finishJob(failedReply(job, QModbusDevice::TimeoutError, QStringLiteral("Request timeout."), jobHeard));
        return;
    }
    // No try answered: one settling request tells a module that does not
    // answer from a frame lost on the line.
    phase = Phase::Settling;
    settleAfter = true;
    settleTriesLeft = 1;
    next = settleTry(onLine.server);
    pump();
}

QModbusReply *LineGate::replyOf(const Job &ended, const QModbusResponse &answer) const
{
    auto *reply = new QModbusReply(QModbusReply::Common, ended.ask.server, rtu);
    reply->setProperty(HeardProperty, true);
    reply->setRawResult(answer);
    if (answer.isException()) {
        reply->setError(QModbusDevice::ProtocolError, QStringLiteral("Modbus Exception Response."));
        return reply;
    }
    if (ended.ask.write) {
        reply->setResult(ended.ask.unit);
    } else {
        const QModbusDataUnit &asked = ended.ask.unit;
        const QByteArray data = answer.data().mid(1);
        QVector<quint16> values;
        const int count = int(asked.valueCount());
        values.reserve(count);
        for (int i = 0; i < count; ++i) {
            if (isBits(asked.registerType()))
                values << quint16((quint8(data.at(i / 8)) >> (i % 8)) & 1);
            else
                values << wordAt(data, 2 * i);
        }
        reply->setResult(QModbusDataUnit(asked.registerType(), asked.startAddress(), values));
    }
    reply->setFinished(true);
    return reply;
}

QModbusReply *LineGate::failedReply(const Job &ended, int error, const QString &text, bool moduleHeard) const
{
    auto *reply = new QModbusReply(QModbusReply::Common, ended.ask.server, rtu);
    reply->setProperty(HeardProperty, moduleHeard);
    reply->setError(QModbusDevice::Error(error), text);
    return reply;
}

// Ends the job on the line: `done` hears of it (null: never sent), and the
// next one goes.
void LineGate::finishJob(QModbusReply *reply)
{
    tryTimer->stop();
    onLineOpen = false;
    phase = Phase::Idle;
    settleAfter = false;
    const Job ended = job;
    job = Job();
    if (ended.owned && !ended.owner) {
        if (reply)
            reply->deleteLater();
    } else if (ended.done) {
        ended.done(reply);
    }
    pump();
}

void LineGate::onStateChanged(int state)
{
    if (state != QModbusDevice::UnconnectedState && state != QModbusDevice::ClosingState)
        return;
    abortOnLine();
    failWaiting();
}

// The request on the line ends as cut short; its try may still be
// answered on the line.
void LineGate::abortOnLine()
{
    freeTimer->stop();
    if (phase == Phase::Idle)
        return;
    if (onLineOpen)
        owe(onLine);
    onLineOpen = false;
    tryTimer->stop();
    const Job ended = job;
    job = Job();
    phase = Phase::Idle;
    settleAfter = false;
    QModbusReply *reply = failedReply(ended, QModbusDevice::ReplyAbortedError, QStringLiteral("Reply aborted."), jobHeard);
    if (ended.owned && !ended.owner)
        reply->deleteLater();
    else if (ended.done)
        ended.done(reply);
}

// Requests that wait for a line that closed were never sent.
void LineGate::failWaiting()
{
    const QList<Job> dropped = queue;
    queue.clear();
    for (const Job &waitingJob : dropped) {
        if (waitingJob.done && (!waitingJob.owned || waitingJob.owner))
            waitingJob.done(nullptr);
    }
}
