/*
 * Turns a register block into a read request and its stored values into text; the texts follow the
 * length of values, not count.
 */
#include "registerdesc.h"

RegisterDesc::RegisterDesc(const QString &name, const QString &text, quint16 address, quint8 count)
    : name(name)
    , text(text)
    , address(address)
    , count(count)
{
}

QModbusDataUnit RegisterDesc::dataUnit() const
{
    return QModbusDataUnit(QModbusDataUnit::HoldingRegisters, address, count);
}

QString RegisterDesc::hexText() const
{
    QString text = QStringLiteral("0x");
    // Padding to four digits keeps register borders readable: 0x000A and 0x0100 give "0x000a0100".
    for (quint16 v : values)
        text += QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0'));
    return text;
}

QString RegisterDesc::asciiText() const
{
    QString text;
    for (quint16 v : values) {
        for (int byte : {v >> 8, v & 0xFF}) {
            if (byte >= 32 && byte <= 127)
                text += QChar(byte);
        }
    }
    return text;
}
