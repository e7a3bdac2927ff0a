#include "scanermodulname.h"

#include <QModbusClient>
#include <QModbusReply>
#include <QTimer>

#include "convert.h"
#include "dataunits.h"
#include "linegate.h"
#include "modbuserrors.h"
#include "moduleorder.h"
#include "readdeadline.h"
#include "regdefs.h"

namespace {

const int SeriaAddress = 0x2001; // series code in bits 0..3

QString seriaName(quint16 word)
{
    const int code = word & 0x0F;
    if (code <= 8)
        return SeriaList[code];
    return QStringLiteral("Серия ХХ");
}

} // namespace

ScanerModulName::ScanerModulName(QModbusClient *client, QObject *parent)
    : QObject(parent)
    , client(client)
{
}

int ScanerModulName::setRange(int start, int count, int intervalMs, bool alt)
{
    if (!timer) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &ScanerModulName::onTimeOut);
    }
    timer->setInterval(intervalMs);

    requests.clear();
    keys.clear();

    // Only unicast addresses are asked: the range is cut to 1..247.
    const int first = qMax(start, MinAddress);
    const int last = count > 0 ? qMin(start + count - 1, MaxAddress) : first - 1;
    for (int a = first; a <= last; ++a) {
        requests.insert(a, modulNameUnit());
        keys.append(a);
        if (alt) {
            requests.insert(a + altOffset, holdingRegistersUnit(SeriaAddress, 1));
            keys.append(a + altOffset);
        }
    }
    return keys.size();
}

QStringList ScanerModulName::getFoundList() const
{
    return foundList;
}

bool ScanerModulName::isLinkLost() const
{
    return linkLost;
}

bool ScanerModulName::isComplete() const
{
    return !stopped && index >= keys.size();
}

void ScanerModulName::onStartScaner()
{
    if (!timer)
        return;
    emit setCurrentModul(8);
    foundList.clear();
    index = 0;
    stopped = false;
    linkLost = false;
    timer->start();
    emit startScaner();
    emit sendStatus(QStringLiteral("Старт, поиска модулей"));
}

void ScanerModulName::onStopScaner()
{
    if (!timer)
        return;
    timer->stop();
    stopped = true;
    emit stopScaner(0);
    emit sendStatus(QStringLiteral("Поиск модулей остановлен"));
}

void ScanerModulName::onTimeOut()
{
    timer->stop();

    if (index >= keys.size()) {
        emit sendStatus(QStringLiteral("Поиск закончен"));
        emit stopScaner(foundList.size());
        return;
    }

    const int key = keys.at(index);
    const QModbusDataUnit unit = requests.value(key);
    currentId = key < altOffset ? key : key - altOffset;
    emit sendStatus(QStringLiteral("Поиск модуля ID: 0x") + toHex(currentId, 4)
                    + QStringLiteral(" REG: 0x") + toHex(unit.startAddress(), 4));

    // Each address is asked once. Over a serial line the line's gate sends
    // it, after the line has fallen silent from a time-out before: a late
    // answer of one address is never taken for the next request.
    const LineGate::Ask ask{unit, currentId, false, true};
    bool sent = false;
    if (LineGate *gate = LineGate::of(client)) {
        sent = gate->submit(
            ask,
            [this](QModbusReply *reply) {
                if (!reply) {
                    refused();
                    return;
                }
                inFlight = reply;
                handleReply(reply);
            },
            0, this);
    } else if (ModuleOrder *order = ModuleOrder::of(client)) {
        // Over TCP once nothing else to that address is in flight.
        const QPointer<ScanerModulName> self(this);
        sent = order->send(ask, [self](QModbusReply *reply) {
            if (!self) {
                if (reply)
                    reply->deleteLater();
                return;
            }
            if (reply)
                self->issued(reply);
            else
                self->refused();
        });
    }
    if (!sent)
        refused();
}

// A request over TCP is on its way.
void ScanerModulName::issued(QModbusReply *reply)
{
    inFlight = reply;
    watchReadDeadline(reply, client, this, [this, reply] { onReadStalled(reply); });
    if (reply->isFinished())
        QMetaObject::invokeMethod(this, [this, reply] { handleReply(reply); }, Qt::QueuedConnection);
    else
        connect(reply, &QModbusReply::finished, this, [this, reply] { handleReply(reply); });
}

// The client refused the request (the connection has gone, for example):
// every later address would fail the same way, and counting them as empty
// would pass for a scan that found nothing.
void ScanerModulName::refused()
{
    emit sendStatus(QStringLiteral("Ошибка! Чтение имени: ") + (client ? modbusErrorText(client) : QString()));
    endOnLinkLost();
}

// A TCP reply cut short leaves the connection's byte stream out of step:
// the address counts as not found, the connection is closed and opened
// again, and the scan goes on once it is back (or has failed to come back).
void ScanerModulName::onReadStalled(QModbusReply *reply)
{
    // Its end, whenever it comes, counts no more.
    inFlight = nullptr;
    connect(reply, &QModbusReply::finished, reply, &QObject::deleteLater);
    emit sendStatus(QStringLiteral("Модуль не найден или неверный адрес %1").arg(currentId));

    reopening = true;
    connect(client, &QModbusDevice::stateChanged, this, &ScanerModulName::onReopenState, Qt::UniqueConnection);
    if (client->state() == QModbusDevice::UnconnectedState)
        onReopenState(QModbusDevice::UnconnectedState);
    else
        client->disconnectDevice();
}

void ScanerModulName::onReopenState(QModbusDevice::State state)
{
    if (!reopening)
        return;
    if (state == QModbusDevice::UnconnectedState && !reconnectSent) {
        reconnectSent = true;
        if (client->connectDevice())
            return;
    } else if (state != QModbusDevice::ConnectedState && state != QModbusDevice::UnconnectedState) {
        return;
    }
    reopening = false;
    reconnectSent = false;
    disconnect(client, &QModbusDevice::stateChanged, this, &ScanerModulName::onReopenState);
    stepNext();
}

void ScanerModulName::handleReply(QModbusReply *reply)
{
    // Each reply counts once: a reply given up as stalled is only released.
    if (reply != inFlight) {
        reply->deleteLater();
        return;
    }
    inFlight = nullptr;
    const QModbusDevice::Error error = reply->error();
    const bool linkGone = error == QModbusDevice::ReplyAbortedError || error == QModbusDevice::ConnectionError
                          || (error != QModbusDevice::NoError
                              && (!client || client->state() != QModbusDevice::ConnectedState));
    if (linkGone && !stopped) {
        // The connection went while the request was in flight: the
        // address is not known to be empty, and neither is the rest.
        reply->deleteLater();
        endOnLinkLost();
        return;
    }
    if (error != QModbusDevice::NoError) {
        emit sendStatus(QStringLiteral("Модуль не найден или неверный адрес %1").arg(currentId));
    } else {
        const QModbusDataUnit result = reply->result();
        const QVector<quint16> values = result.values();
        if (!values.isEmpty()) {
            const QString id = QStringLiteral(" ID:%1").arg(currentId);
            if (result.startAddress() > altOffset)
                foundList.append(seriaName(values.first()) + id);
            else
                foundList.append(registersToText(values) + id);
        }
    }
    reply->deleteLater();
    stepNext();
}

void ScanerModulName::stepNext()
{
    ++index;
    emit nextAddress();
    // A reply that was in flight when the scan was stopped ends it there.
    if (!stopped)
        timer->start();
}

void ScanerModulName::endOnLinkLost()
{
    if (timer)
        timer->stop();
    stopped = true;
    linkLost = true;
    emit sendStatus(QStringLiteral("Поиск модулей прерван: соединение потеряно"));
    emit stopScaner(foundList.size());
}
