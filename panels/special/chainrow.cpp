/*
 * Formats the sensor's stored words on request; a value reads as NoReadingText until its setter
 * has run.
 */
#include "chainrow.h"

#include "convert.h"
#include "lcdstyles.h"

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
    return numberRead ? QString::number(number) : NoReadingText;
}

QString ChainRow::hex() const
{
    return numberRead ? toHex(number, 4) : NoReadingText;
}

QString ChainRow::bin() const
{
    return numberRead ? toBin(number, 16) : NoReadingText;
}

QString ChainRow::temperatureText() const
{
    // Cast to signed before scaling: 0xFF9C is -100 and shows as -10, not 6543.6.
    return temperatureRead ? floatToString(qint16(temperature) / 10.0f, 4) : NoReadingText;
}
