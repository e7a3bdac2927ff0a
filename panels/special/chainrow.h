#pragma once

#include <QString>
#include <QtGlobal>

// One sensor of a single chain as the chain dialog shows it: the number
// word in decimal, hexadecimal (4 digits) and binary (16 digits), and the
// temperature word in tenths of a degree, signed. Each is "-" until the
// module has reported it.
class ChainRow
{
public:
    void setNumber(quint16 word);
    void setTemperature(quint16 word);
    bool hasNumber() const { return numberRead; }
    bool hasTemperature() const { return temperatureRead; }

    QString dec() const;
    QString hex() const;
    QString bin() const;
    // The temperature in degrees, for the table and the report: "23.5", "-10".
    QString temperatureText() const;

private:
    quint16 number = 0;
    quint16 temperature = 0;
    bool numberRead = false;
    bool temperatureRead = false;
};
