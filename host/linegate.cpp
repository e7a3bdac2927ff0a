#include "linegate.h"

#include <QModbusClient>
#include <QModbusReply>
#include <QSerialPort>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#endif

#include <algorithm>
#include <memory>

namespace {
// The shortest silence that counts as a quiet line.
const int MinQuietMs = 100;
// Bytes that come after this long a pause start another answer: within an
// RTU frame a pause of 1.5 characters already ends it.
const int FrameGapMs = 50;
// No answer is taken for later than this (ten minutes).
const qint64 MaxLateMs = 10 * 60 * 1000;

// Every gate alive, so that a sender holding only the client finds its gate.
QList<LineGate *> &gates()
{
    static QList<LineGate *> list;
    return list;
}

// A reply that carries an answer the module sent (values, or an exception).
bool answered(const QModbusReply *reply)
{
    return reply->error() == QModbusDevice::NoError || reply->error() == QModbusDevice::ProtocolError;
}
} // namespace

LineGate::LineGate(QObject *parent)
    : QObject(parent)
    , quietTimer(new QTimer(this))
{
    quietTimer->setSingleShot(true);
    connect(quietTimer, &QTimer::timeout, this, &LineGate::onQuiet);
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
        if (gate->serial && gate->client == device)
            return gate;
    return nullptr;
}

bool LineGate::send(QModbusClient *device, QObject *receiver, const Send &request, const Done &done, int retries,
                    int server)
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
                            retries, server);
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
    // The try on the old connection may still be answered on the line.
    if (onLine)
        debts.append({onLineSentAt, onLineJob.id, onLineJob.server});
    onLine = nullptr;
    quietTimer->stop();
    betweenTries = false;
    failWaiting();
    client = device;
    serial = serialLine && device;
    retries = qMax(0, retryCount);
    // The client reads the line itself; the gate only hears that bytes came.
    port = serial ? device->findChild<QSerialPort *>() : nullptr;
    if (port)
        connect(port, &QSerialPort::readyRead, this, &LineGate::onBytes);
    // What the old connection left owed is waited out on the new one.
    if (serial && !debts.isEmpty())
        quiet();
    else
        debts.clear();
}

bool LineGate::isQuieting() const
{
    return quietTimer->isActive();
}

bool LineGate::submit(const Send &send, const Done &done, int retryCount, int server)
{
    Job job{send, done, retryCount < 0 ? retries : retryCount, ++lastJob, server};
    if (onLine || !queue.isEmpty() || mustWait(job)) {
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
    onLineSentAt = clock.elapsed();
    onLineJob = job;
    whenFinished(reply, this, [this, reply, job] { onFinished(reply, job); });
    return true;
}

// A request of a client the gate no longer serves is still told its end,
// but neither retried nor waited for.
void LineGate::onFinished(QModbusReply *reply, Job job)
{
    if (reply != onLine) {
        job.done(reply);
        return;
    }
    onLine = nullptr;
    const qint64 now = clock.elapsed();
    if (answered(reply)) {
        lastByteAt = now;
        if (!debts.isEmpty()) {
            // The answer pays the oldest try owed, a try of this request
            // (what is owed is given up before another request goes out):
            // this try now owes its own, and the line falls silent for it.
            payOldest(now);
            debts.append({onLineSentAt, job.id, job.server});
        }
        lastAnswerAt = now;
    } else if (reply->error() == QModbusDevice::TimeoutError || reply->error() == QModbusDevice::ReplyAbortedError) {
        debts.append({onLineSentAt, job.id, job.server});
        if (reply->error() == QModbusDevice::TimeoutError && job.retriesLeft > 0) {
            --job.retriesLeft;
            reply->deleteLater();
            queue.prepend(job);
            betweenTries = true;
            quiet();
            return;
        }
    }
    betweenTries = false;
    if (!debts.isEmpty())
        quiet();
    job.done(reply);
    pump();
}

// Bytes on the line. Those that come while no request is on it are an
// owed answer, drained by the client; each restarts the silence.
void LineGate::onBytes()
{
    const qint64 now = clock.elapsed();
    const bool newAnswer = lastByteAt < 0 || now - lastByteAt > FrameGapMs;
    lastByteAt = now;
    if (!onLine && newAnswer) {
        if (!debts.isEmpty())
            payOldest(now);
        lastAnswerAt = now;
    }
    if (quietTimer->isActive())
        quiet();
}

// An answer came for the oldest try owed: the module answers one request
// at a time, so it took from that try, or from the answer before it when
// that came later.
void LineGate::payOldest(qint64 now)
{
    const Debt debt = debts.takeFirst();
    const int took = int(qMin<qint64>(now - qMax(debt.sentAt, lastAnswerAt), MaxLateMs));
    lateMs = qMax(lateMs, took);
    emit answeredLate(took);
}

int LineGate::quietMs() const
{
    const int timeout = qMax(MinQuietMs, client ? client->timeout() : 0);
    if (betweenTries || debts.isEmpty())
        return timeout;
    if (lateMs > 0)
        return qMax(timeout, lateMs + timeout / 2);
    return UnknownLatenessTimeouts * timeout;
}

void LineGate::quiet()
{
    quietTimer->start(quietMs());
}

// The line has been silent long enough: between the tries of a request the
// next try may go; after a request, what it still owed will not come.
void LineGate::onQuiet()
{
    // Bytes that came in just as the silence ended, not yet handed on (the
    // event loop was busy), restart it.
    if (bytesWaiting()) {
        quiet();
        return;
    }
    if (!betweenTries)
        debts.clear();
    pump();
}

// Bytes the system holds for the port that it has not read yet.
bool LineGate::bytesWaiting() const
{
    if (!port || !port->isOpen())
        return false;
    if (port->bytesAvailable() > 0)
        return true;
#ifdef Q_OS_UNIX
    int pending = 0;
    if (ioctl(int(port->handle()), FIONREAD, &pending) == 0)
        return pending > 0;
#endif
    return false;
}

// While the line falls silent, only a request to a module that owes it
// nothing goes out.
bool LineGate::mustWait(const Job &job) const
{
    if (!isQuieting())
        return false;
    if (betweenTries || job.server < 0)
        return true;
    return std::any_of(debts.cbegin(), debts.cend(),
                       [&job](const Debt &debt) { return debt.server < 0 || debt.server == job.server; });
}

void LineGate::pump()
{
    while (!onLine && !queue.isEmpty() && !mustWait(queue.first())) {
        Job job = queue.takeFirst();
        if (!sendJob(job)) {
            betweenTries = false;
            job.done(nullptr);
        }
    }
}

// Requests that wait for a client that is gone were never sent.
void LineGate::failWaiting()
{
    const QList<Job> dropped = queue;
    queue.clear();
    for (const Job &job : dropped)
        job.done(nullptr);
}
