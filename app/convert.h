#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// Small conversions between register words, bytes, numbers and the texts
// shown in status lines, logs, edit fields and tables.

// Upper-case hexadecimal, left-padded with "0" to width (at most sixteen
// zeros are added); a value with more digits than width keeps them all.
QString toHex(quint32 value, uint width);
// Binary text of the low 16 bits, padded like toHex.
QString toBin(quint16 value, int width);
// Hexadecimal text as a number; 0 when the text does not parse.
quint32 hexToUInt(const QString &text);
// The last n characters of text read as by hexToUInt.
quint32 hexRightToUInt(const QString &text, int n);
// Two characters per register, high byte first; only bytes 0x20..0x7F kept.
QString registersToText(const QVector<quint16> &words);
// " HH LL" for every register.
QString registersToHex(const QVector<quint16> &words);
// "HH " for every byte.
QString bytesToHex(const QByteArray &bytes);
// One character per byte, the unsigned byte value as character code.
QString byteArrayToString(const QByteArray &bytes);
// Sets or clears bit (bit & 31) of word.
void setBit(quint32 &word, int bit, bool on);
QString intToString(qint32 value);
// 'g' format with precision significant digits, of the value widened to double.
QString floatToString(float value, int precision);

// The whole number of 10^-places units in `value` as shown with `decimals`
// decimals (places <= decimals), taken from its decimal text so that no
// binary rounding makes it one lower: 1.15 with 2 decimals is 115 in
// hundredths, 1.25 is 12 in tenths; cut toward zero.
qint64 decimalCount(double value, int decimals, int places);
// A decimal number typed by the user, "." or "," as its point ("2,5" is
// 2.5), blanks around it ignored; false for anything else or a number
// that is not finite.
bool decimalFromText(const QString &text, double *value);
// The single-precision number whose bit pattern is high:low.
float wordsToFloat(quint16 low, quint16 high);
// The low and the high word of the bit pattern of `value`.
QVector<quint16> floatToWords(float value);
