#pragma once

#include <QString>
#include <QStringList>

// Translations between the one-byte codes the analog modules keep in their
// registers and the texts the user sees. The range data itself lives in
// rangetables.h; these functions only look it up.

// The caption of a range code ("[0E] J -210 +1200°C"); empty for a code
// without one. A widget showing a code read from a module marks an unknown
// code itself.
QString rangeName(uint code);

// The padded caption list of a channel kind, chosen by the first of "TI",
// "AI", "RTD", "AO", "2C"/"4C" that `kind` contains (case-sensitive);
// empty when it contains none.
QStringList rangeList(const QString &kind);

// The two-digit code of a baud rate (9600 -> "06"); empty for a rate the
// modules do not have.
QString baudRateCode(int baudRate);

// Data format and mains filter: a text gives its code, a code its text;
// anything else gives an empty text.
QString dataFormatCode(const QString &text);
QString filterCode(const QString &text);

// Output rise rate in rate table 1 or 2: a rate text gives its four-digit
// code, a code its text ("Мгновенно" and "0000" in both tables); "-1" when
// nothing matches.
QString riseRateCode(const QString &text, int table);

// The rate texts of table 1 or 2 from the slowest rise up, "Мгновенно" last;
// empty for another table.
QStringList riseRateTexts(int table);
