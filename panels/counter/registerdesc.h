#pragma once

#include <QModbusDataUnit>
#include <QString>
#include <QVector>

// One named block of a module's holding registers, with the values last
// read from it.
class RegisterDesc
{
public:
    RegisterDesc(const QString &name, const QString &text, quint16 address, quint8 count);

    QVector<quint16> values;
    QString name;
    QString text;
    quint16 address = 0;
    quint8 count = 0;

    // A read of the block: holding registers, `count` zero values.
    QModbusDataUnit dataUnit() const;
    // "0x" and two lower-case digits per byte, high byte first: 0x0102 gives "0x0102".
    QString hexText() const;
    // The bytes 32..127 as characters, high byte first; other bytes left out.
    QString asciiText() const;
};
