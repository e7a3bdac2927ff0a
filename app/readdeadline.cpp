#include "readdeadline.h"

#include <QModbusReply>
#include <QModbusTcpClient>
#include <QPointer>
#include <QTimer>

namespace {

// Added to the client's own time-outs, so that the client always has the
// first word on a reply that is merely slow.
const int DeadlineMarginMs = 1000;

} // namespace

int readDeadline(const QModbusClient *client)
{
    if (!qobject_cast<const QModbusTcpClient *>(client))
        return -1;
    return qMax(client->timeout(), 0) * (qMax(client->numberOfRetries(), 0) + 1) + DeadlineMarginMs;
}

bool watchReadDeadline(QModbusReply *reply, const QModbusClient *client, QObject *context,
                       std::function<void()> stalled)
{
    const int deadline = readDeadline(client);
    if (deadline < 0 || !reply || !context)
        return false;
    // The reply is the timer's context: the watch goes with it.
    const QPointer<QObject> owner(context);
    QTimer::singleShot(deadline, reply, [reply, owner, stalled] {
        if (owner && !reply->isFinished())
            stalled();
    });
    return true;
}
