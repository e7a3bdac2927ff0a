#pragma once

#include <QList>
#include <QModbusDataUnit>
#include <QObject>
#include <QPointer>
#include <QString>

#include "packetoutcome.h"

class QModbusClient;
class QModbusReply;

// The writes of one click that a window sends on a client it was lent
// (the watchdog tab, the DS converter's dialog), told as the road tells a
// frame's click: written one unit at a time, in order, to one module,
// through the line's gate (LineGate::send); the next goes once the one
// before has been confirmed or has failed. A module that answered nothing
// for a unit (every try timed out, and over a serial line the settling
// request too: LineGate::heard) is not asked the rest: that unit and the
// rest fail at once, "Модуль ID:N не отвечает"; an exception is an answer,
// and the rest go. While they go, progress() says how far they are
// ("Запись 2 из 3: ID:5 регистр 0x0201"); once every unit has ended,
// ended() says how, once, with PacketOutcome's words: "Записано: ..." only
// when the module confirmed them all, else which registers were not
// written and why. The click deletes itself then.
//
// A click whose every unit makes sense only once the one before has been
// done (setStepwise()) sends a unit only after the module confirmed the
// one before: once one has failed, the rest fail unsent, each naming the
// register that was not confirmed.
//
// Make it, connect to it, then start() it (or refuse() it). It belongs to
// `owner`: once the owner is gone nothing more is sent and nothing is told.
class LentClick : public QObject
{
    Q_OBJECT

public:
    LentClick(QModbusClient *client, int server, const QList<QModbusDataUnit> &units, QObject *owner);

    int server() const { return m_server; }
    // Each unit goes only once the module confirmed the one before.
    void setStepwise(bool stepwise) { m_stepwise = stepwise; }
    // Sends the first unit; false when the client took nothing (the click
    // has then ended, every unit failed for why).
    bool start();
    // Nothing was sent, for `why` (refused before sending): the click ends
    // at once, every unit named.
    void refuse(const QString &why);
    // Nothing more is sent: the units that have not ended fail, "запись
    // прервана" (the window closed, or moved to another module).
    void stop();

signals:
    void progress(const QString &text);
    // One unit has ended `end`, as its reply told it: `error` is empty
    // when the module confirmed it.
    void unitEnded(const QModbusDataUnit &unit, const QString &error, PacketOutcome::End end);
    // Every unit has ended: `ok` when the module confirmed all of them.
    void ended(const QString &text, bool ok);

private:
    // Sends the next unit; false when none went.
    bool sendNext();
    void onReply(QModbusReply *reply, const QModbusDataUnit &unit);
    void notSent();

    QPointer<QModbusClient> m_client;
    int m_server = 0;
    QList<QModbusDataUnit> m_units;
    int m_next = 0;
    bool m_stopped = false;
    bool m_stepwise = false;
    QPointer<PacketOutcome> m_outcome;
};
