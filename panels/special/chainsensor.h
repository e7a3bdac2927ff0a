#pragma once

#include <QString>
#include <QtGlobal>

// One position of a thermal chain: the temperature measured there, in
// tenths of a degree Celsius, and the number of the sensor that the module
// found at that position. Each of the two is unread until the module has
// reported it; an unread temperature is 2000 (200.0 °C, above every colour
// band: "no reading") and an unread number 0.
class ChainSensor
{
public:
    ChainSensor() = default;

    qint16 temperature() const { return temp; }
    quint16 number() const { return num; }
    bool hasTemperature() const { return tempRead; }
    bool hasNumber() const { return numRead; }
    void setTemperature(qint16 value);
    void setNumber(quint16 value);
    void forgetTemperature();
    void forgetNumber();
    // The number of `other`, read or not.
    void takeNumber(const ChainSensor &other);

    // "Номер: 7 Температура: 23.5"; "-" for what is unread.
    QString text() const;

private:
    qint16 temp = 2000;
    quint16 num = 0;
    bool tempRead = false;
    bool numRead = false;
};
