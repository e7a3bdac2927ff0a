#include "linegate.h"

#include <QModbusClient>
#include <QModbusReply>
#include <QSerialPort>
#include <QTimer>

namespace {
// The shortest silence that counts as a quiet line.
const int MinQuietMs = 100;
} // namespace

LineGate::LineGate(QObject *parent)
    : QObject(parent)
    , quietTimer(new QTimer(this))
{
    quietTimer->setSingleShot(true);
    connect(quietTimer, &QTimer::timeout, this, &LineGate::pump);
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

bool LineGate::submit(const Send &send, const Done &done)
{
    Job job{send, done, retries};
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
    if (reply->isFinished())
        QMetaObject::invokeMethod(this, [this, reply, job] { onFinished(reply, job); }, Qt::QueuedConnection);
    else
        connect(reply, &QModbusReply::finished, this, [this, reply, job] { onFinished(reply, job); });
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
