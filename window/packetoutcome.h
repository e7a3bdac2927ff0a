#pragma once

#include <QList>
#include <QModbusDataUnit>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

// The outcome of one packet list: it hears the end of each of its writes
// and, once every write has been confirmed or has failed (or the rest
// were given up), says how the list ended (ended()) and then tells the
// writer of the list through its slot packetsWritten(QString error), when
// the writer declares it: an empty error when the module confirmed every
// write, else the end text, which names the registers not written and
// why. It deletes itself then.
class PacketOutcome : public QObject
{
    Q_OBJECT

public:
    // The list `units`, written to the module at `id` for `writer`.
    PacketOutcome(QObject *writer, const QList<QModbusDataUnit> &units, int id, QObject *parent = nullptr);

    QObject *writer() const { return m_writer.data(); }
    // Why the write at `index` of the list failed; empty while it has not
    // ended and when it was confirmed.
    QString failure(int index) const { return m_errors.value(index); }

    // "регистр 0x0601", "регистры 0x0600-0x0603": what a unit writes.
    static QString registersText(const QModbusDataUnit &unit);

signals:
    // The list has ended: `ok` when the module confirmed every write;
    // `text` is the end message ("Обработка регистров закончена, ОК!", or
    // which registers were not written and why).
    void ended(const QString &text, bool ok);

public slots:
    // One write of the list ended; `error` is empty when it was confirmed.
    void writeFinished(QModbusDataUnit unit, QString error);
    // Only the first `handedOut` writes of the list were sent; the rest
    // never will be, for `error`.
    void giveUp(int handedOut, const QString &error);

private:
    void finishIfDone();
    QString endText() const;

    QPointer<QObject> m_writer;
    QList<QModbusDataUnit> m_units;
    int m_id = 0;
    // Per unit: whether it has ended, and why it failed (empty: confirmed).
    QVector<bool> m_ended;
    QVector<QString> m_errors;
    bool m_finished = false;
};
