#pragma once

#include <QModbusDataUnit>
#include <QObject>
#include <QPointer>
#include <QString>

// The outcome of one packet list: it hears the end of each of its writes
// and, once the last has ended (or the rest were given up), tells the
// writer of the list through its slot packetsWritten(QString error),
// when the writer declares it: an empty error when the module confirmed
// every write, else the first failure. It deletes itself then.
class PacketOutcome : public QObject
{
    Q_OBJECT

public:
    PacketOutcome(QObject *writer, int count, QObject *parent = nullptr);

public slots:
    // One write of the list ended; `error` is empty when it was confirmed.
    void writeFinished(QModbusDataUnit unit, QString error);
    // Only the first `handedOut` writes of the list were sent; the rest
    // never will be.
    void giveUp(int handedOut, const QString &error);

private:
    void finish();

    QPointer<QObject> writer;
    int total = 0;
    int ended = 0;
    QString firstError;
};
