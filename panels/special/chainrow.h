#pragma once

#include <QString>
#include <QtGlobal>

// One sensor of a single chain as the chain dialog shows it: the number
// word in decimal, hexadecimal (4 digits) and binary (16 digits), and the
// temperature word in tenths of a degree, signed.
class ChainRow
{
public:
    QString dec = QStringLiteral("0");
    QString hex = QStringLiteral("0000");
    QString bin = QStringLiteral("0000000000000000");
    quint16 temperature = 0;

    void setNumber(quint16 word);
    // The temperature in degrees, for the table and the report: "23.5", "-10".
    QString temperatureText() const;
};
