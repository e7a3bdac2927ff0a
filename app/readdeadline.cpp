#include "readdeadline.h"

#include <QModbusReply>
#include <QModbusTcpClient>
#include <QPointer>
#include <QTimer>

namespace {

// Added to the client's own time-outs, so that the client always has the
// first word on a reply that is merely slow.
const int DeadlineMarginMs = 1000;

int tryMs(const QModbusClient *client)
{
    return qMax(client->timeout(), 0);
}

int tries(const QModbusClient *client)
{
    return qMax(client->numberOfRetries(), 0) + 1;
}

} // namespace

int readDeadline(const QModbusClient *client)
{
    if (!qobject_cast<const QModbusTcpClient *>(client))
        return -1;
    return tryMs(client) * tries(client) + DeadlineMarginMs;
}

bool watchReadDeadline(QModbusReply *reply, const QModbusClient *client, QObject *context,
                       std::function<void()> stalled)
{
    if (readDeadline(client) < 0 || !reply || !context)
        return false;
    // The reply owns the timer: the watch goes with it. A step never ends
    // early (a precise timer), so the client's tries, whose timers may end
    // a little early, always end first.
    auto *step = new QTimer(reply);
    step->setSingleShot(true);
    step->setTimerType(Qt::PreciseTimer);
    step->setInterval(tryMs(client));
    int triesLeft = tries(client);
    const QPointer<QObject> owner(context);
    QObject::connect(step, &QTimer::timeout, reply, [step, reply, owner, stalled, triesLeft]() mutable {
        if (!owner || reply->isFinished())
            return;
        if (--triesLeft > 0) {
            step->start();
        } else if (triesLeft == 0) {
            step->start(DeadlineMarginMs);
        } else {
            stalled();
        }
    });
    step->start();
    return true;
}
