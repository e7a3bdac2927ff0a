/*
 * Sends a list of register writes one at a time and reports how they ended. The constructor
 * registers the units with a PacketOutcome, start() sends the first, and each reply is recorded in
 * that outcome before the next unit goes. Refusals, stops and failed sends go through the same
 * outcome, whose ended signal sets m_stopped, passes the result on and schedules this object's
 * deletion.
 */
#include "lentclick.h"

#include <QModbusClient>
#include <QModbusReply>

#include "linegate.h"
#include "modbuserrors.h"
#include "packetoutcome.h"
#include "registerwalk.h"

LentClick::LentClick(QModbusClient *client, int server, const QList<QModbusDataUnit> &units, QObject *owner)
    : QObject(owner)
    , m_client(client)
    , m_server(server)
    , m_units(units)
{
    auto *outcome = new PacketOutcome(owner, server, this);
    m_outcome = outcome;
    for (const QModbusDataUnit &unit : units)
        outcome->add(owner, unit);
    connect(outcome, &PacketOutcome::unitEnded, this,
            [this](QObject *, const QModbusDataUnit &unit, const QString &error, PacketOutcome::End end) {
                emit unitEnded(unit, error, end);
            });
    connect(outcome, &PacketOutcome::ended, this, [this](const QString &text, bool ok) {
        m_stopped = true;
        emit ended(text, ok);
        deleteLater();
    });
}

bool LentClick::start()
{
    if (!m_outcome)
        return false;
    m_outcome->close();
    return sendNext();
}

void LentClick::refuse(const QString &why)
{
    if (!m_outcome)
        return;
    m_outcome->close();
    m_outcome->giveUp(why);
}

void LentClick::stop()
{
    // The object lives on after ended() until the event loop deletes it, so a call in that gap
    // must do nothing.
    if (m_stopped || !m_outcome)
        return;
    m_outcome->close();
    m_outcome->giveUp(QString());
}

bool LentClick::sendNext()
{
    if (m_stopped || m_next >= m_units.size())
        return false;
    // m_next moves on before the text is made, so it serves as a number counted from 1: index 0 of
    // three units is told as 1 of 3.
    const QModbusDataUnit unit = m_units.at(m_next++);
    emit progress(PacketOutcome::progressText(m_next, m_units.size(), m_server, unit));
    // On a serial line a request accepted into the queue comes back as null if the line closes
    // while it waits, whereas one refused outright only returns false; both lead to notSent().
    const bool sent = LineGate::send(m_client, this, {unit, m_server, true}, [this, unit](QModbusReply *reply) {
        if (reply)
            onReply(reply, unit);
        else
            notSent();
    });
    if (!sent)
        notSent();
    return sent;
}

void LentClick::onReply(QModbusReply *reply, const QModbusDataUnit &unit)
{
    // The reply is this receiver's to free, even when the click has already ended; the deletion is
    // deferred, so it can still be read below.
    reply->deleteLater();
    if (m_stopped || !m_outcome)
        return;
    PacketOutcome::End end = PacketOutcome::End::Confirmed;
    const QString error = PacketOutcome::replyError(reply, unit, &end);
    // Every try timed out and the module answered nothing else for it.
    if (reply->error() == QModbusDevice::TimeoutError && !LineGate::heard(reply)) {
        m_outcome->writeFinished(unit, error, end, RegisterWalk::moduleSilentText(m_server));
        return;
    }
    m_outcome->writeFinished(unit, error, end);
    if (m_stepwise && end != PacketOutcome::End::Confirmed) {
        if (m_outcome)
            m_outcome->giveUp(QStringLiteral("запись не отправлена: не подтверждена предыдущая запись (")
                              + PacketOutcome::registersText(unit) + QLatin1Char(')'));
        return;
    }
    sendNext();
}

// The client took nothing (the link is down, or gone): the rest would fail
// the same way.
void LentClick::notSent()
{
    if (m_stopped || !m_outcome)
        return;
    m_outcome->giveUp(QStringLiteral("Write error: ")
                      + (m_client ? modbusErrorText(m_client.data()) : QStringLiteral("Порт не активен!!!")));
}
