#include "linegate.h"

#include <QModbusClient>
#include <QModbusReply>
#include <QSerialPort>
#include <QTimer>

#include <memory>

namespace {
// The shortest silence that counts as a quiet line.
const int MinQuietMs = 100;

// Every gate alive, so that a sender holding only the client finds its gate.
QList<LineGate *> &gates()
{
    static QList<LineGate *> list;
    return list;
}
} // namespace

LineGate::LineGate(QObject *parent)
    : QObject(parent)
    , quietTimer(new QTimer(this))
{
    quietTimer->setSingleShot(true);
    connect(quietTimer, &QTimer::timeout, this, &LineGate::pump);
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
        if (gate->serial && gate->client == device)
            return gate;
    return nullptr;
}

bool LineGate::send(QModbusClient *device, QObject *receiver, const Send &request, const Done &done, int retries)
{
    const QPointer<QObject> owner(receiver);
    const Done handOver = [owner, done](QModbusReply *reply) {
        if (owner)
            done(reply);
        else if (reply)
            reply->deleteLater();
    };
    if (LineGate *gate = of(device))
        return gate->submit([owner, request]() -> QModbusReply * { return owner ? request() : nullptr; }, handOver,
                            retries);
    QModbusReply *reply = owner ? request() : nullptr;
    if (!reply)
        return false;
    whenFinished(reply, reply, [reply, handOver] { handOver(reply); });
    return true;
}

void LineGate::whenFinished(QModbusReply *reply, QObject *context, const std::function<void()> &fn)
{
    if (reply->isFinished()) {
        QMetaObject::invokeMethod(context, fn, Qt::QueuedConnection);
        return;
    }
    // A reply finished again (a connection closed while it is handled) is
    // not handled twice.
    auto link = std::make_shared<QMetaObject::Connection>();
    *link = connect(reply, &QModbusReply::finished, context, [link, fn] {
        QObject::disconnect(*link);
        fn();
    });
}

void LineGate::attach(QModbusClient *device, bool serialLine, int retryCount)
{
    if (port)
        disconnect(port, nullptr, this, nullptr);
    quietTimer->stop();
    onLine = nullptr;
    failWaiting();
    client = device;
    serial = serialLine && device;
    retries = qMax(0, retryCount);
    // The client reads the line itself; the gate only hears that bytes came.
    port = serial ? device->findChild<QSerialPort *>() : nullptr;
    if (port) {
        connect(port, &QSerialPort::readyRead, this, [this] {
            if (quietTimer->isActive())
                quietTimer->start();
        });
    }
}

bool LineGate::isQuieting() const
{
    return quietTimer->isActive();
}

bool LineGate::submit(const Send &send, const Done &done, int retryCount)
{
    Job job{send, done, retryCount < 0 ? retries : retryCount};
    if (onLine || isQuieting() || !queue.isEmpty()) {
        queue.append(job);
        return true;
    }
    return sendJob(job);
}

// Puts a job on the line; false when the client took nothing.
bool LineGate::sendJob(Job job)
{
    QModbusReply *reply = job.send();
    if (!reply)
        return false;
    onLine = reply;
    whenFinished(reply, this, [this, reply, job] { onFinished(reply, job); });
    return true;
}

// A request of a client the gate no longer serves is still told its end,
// but neither retried nor waited for.
void LineGate::onFinished(QModbusReply *reply, Job job)
{
    const bool line = reply == onLine;
    if (line)
        onLine = nullptr;
    if (line && reply->error() == QModbusDevice::TimeoutError) {
        // The answer may still come: nothing goes out before the line is
        // silent, so that it is never taken for another request's.
        quiet();
        if (job.retriesLeft > 0) {
            --job.retriesLeft;
            reply->deleteLater();
            queue.prepend(job);
            return;
        }
    }
    job.done(reply);
    if (line)
        pump();
}

void LineGate::pump()
{
    while (!onLine && !isQuieting() && !queue.isEmpty()) {
        Job job = queue.takeFirst();
        if (!sendJob(job))
            job.done(nullptr);
    }
}

void LineGate::quiet()
{
    const int timeout = client ? client->timeout() : 0;
    quietTimer->start(qMax(MinQuietMs, timeout));
}

// Requests that wait for a client that is gone were never sent.
void LineGate::failWaiting()
{
    const QList<Job> dropped = queue;
    queue.clear();
    for (const Job &job : dropped)
        job.done(nullptr);
}
