#include "chainsensor.h"

QString ChainSensor::text() const
{
    return QStringLiteral("Номер: ") + QString::number(int(num)) + QStringLiteral(" Температура: ")
           + QString::number(double(temp) / 10.0, 'g', 6);
}
