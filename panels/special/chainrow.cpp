#include "chainrow.h"

#include "convert.h"

namespace {

const QString Unread = QStringLiteral("-");

} // namespace

void ChainRow::setNumber(quint16 word)
{
    number = word;
    numberRead = true;
}

void ChainRow::setTemperature(quint16 word)
{
    temperature = word;
    temperatureRead = true;
}

QString ChainRow::dec() const
{
    return numberRead ? QString::number(number) : Unread;
}

QString ChainRow::hex() const
{
    return numberRead ? toHex(number, 4) : Unread;
}

QString ChainRow::bin() const
{
    return numberRead ? toBin(number, 16) : Unread;
}

QString ChainRow::temperatureText() const
{
    return temperatureRead ? floatToString(qint16(temperature) / 10.0f, 4) : Unread;
}
