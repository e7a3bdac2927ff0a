#include "packetoutcome.h"

#include <QMetaMethod>

PacketOutcome::PacketOutcome(QObject *listWriter, int count, QObject *parent)
    : QObject(parent)
    , writer(listWriter)
    , total(count)
{
}

void PacketOutcome::writeFinished(QModbusDataUnit unit, QString error)
{
    Q_UNUSED(unit)
    if (!error.isEmpty() && firstError.isEmpty())
        firstError = error;
    if (++ended == total)
        finish();
}

void PacketOutcome::giveUp(int handedOut, const QString &error)
{
    if (firstError.isEmpty())
        firstError = error;
    total = handedOut;
    if (ended >= total)
        finish();
}

void PacketOutcome::finish()
{
    if (writer) {
        const int index = writer->metaObject()->indexOfMethod("packetsWritten(QString)");
        if (index >= 0)
            writer->metaObject()->method(index).invoke(writer.data(), Qt::DirectConnection, Q_ARG(QString, firstError));
    }
    deleteLater();
}
