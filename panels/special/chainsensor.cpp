/*
 * Keeps two readings with separate read flags; text() goes by the flags, so a reported number 0
 * still prints as 0.
 */
#include "chainsensor.h"

#include "lcdstyles.h"

void ChainSensor::setTemperature(qint16 value)
{
    temp = value;
    tempRead = true;
}

void ChainSensor::setNumber(quint16 value)
{
    num = value;
    numRead = true;
}

void ChainSensor::forgetTemperature()
{
    temp = 2000;
    tempRead = false;
}

void ChainSensor::forgetNumber()
{
    num = 0;
    numRead = false;
}

void ChainSensor::takeNumber(const ChainSensor &other)
{
    num = other.num;
    // The flag goes with the number: taking from an unread position makes this one unread too.
    numRead = other.numRead;
}

QString ChainSensor::text() const
{
    return QStringLiteral("Номер: ") + (numRead ? QString::number(int(num)) : NoReadingText)
           + QStringLiteral(" Температура: ") + (tempRead ? QString::number(double(temp) / 10.0, 'g', 6) : NoReadingText);
}
