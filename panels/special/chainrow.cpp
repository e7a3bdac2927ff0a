#include "chainrow.h"

#include "convert.h"

void ChainRow::setNumber(quint16 word)
{
    dec = QString::number(word);
    hex = toHex(word, 4);
    bin = toBin(word, 16);
}

QString ChainRow::temperatureText() const
{
    return floatToString(qint16(temperature) / 10.0f, 4);
}
