#pragma once

#include <QString>
#include <QtGlobal>

// One position of a thermal chain: the temperature measured there, in
// tenths of a degree Celsius, and the number of the sensor that the module
// found at that position. A new position holds 2000 (200.0 °C, above every
// colour band: "no reading") and number 0.
class ChainSensor
{
public:
    ChainSensor() = default;

    qint16 temperature() const { return temp; }
    quint16 number() const { return num; }
    void setTemperature(qint16 value) { temp = value; }
    void setNumber(quint16 value) { num = value; }

    // "Номер: 7 Температура: 23.5"
    QString text() const;

private:
    qint16 temp = 2000;
    quint16 num = 0;
};
