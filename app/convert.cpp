/*
 * Converts between register words, bytes, numbers and text without keeping any state between
 * calls. The hexadecimal dumps are all built on toHex, which pads through padLeft. Floats cross to
 * register words by their bit pattern, low word first, and decimal counts are cut from printed
 * text rather than computed by multiplication.
 */
#include "convert.h"

#include <QLocale>

#include <cmath>
#include <cstring>

namespace {

const QString zeros = QStringLiteral("0000000000000000");

// Takes its zeros from a string of sixteen, so one digit at width 20 comes out 17 characters long.
QString padLeft(const QString &digits, uint width)
{
    const uint length = uint(digits.length());
    if (length < width)
        return zeros.left(int(width - length)) + digits;
    return digits;
}

} // namespace

QString toHex(quint32 value, uint width)
{
    return padLeft(QString::number(value, 16).toUpper(), width);
}

QString toBin(quint16 value, int width)
{
    return padLeft(QString::number(value, 2), width < 0 ? 0u : uint(width));
}

quint32 hexToUInt(const QString &text)
{
    bool ok = false;
    const quint32 value = text.toUInt(&ok, 16);
    return ok ? value : 0;
}

quint32 hexRightToUInt(const QString &text, int n)
{
    return hexToUInt(n < text.length() ? text.right(n) : text);
}

QString registersToText(const QVector<quint16> &words)
{
    QString text;
    for (quint16 word : words) {
        for (quint8 byte : { quint8(word >> 8), quint8(word & 0xFF) }) {
            if (byte >= 0x20 && byte <= 0x7F)
                text.append(QChar(byte));
        }
    }
    return text;
}

QString registersToHex(const QVector<quint16> &words)
{
    QString text;
    for (quint16 word : words)
        text += QLatin1Char(' ') + toHex(word >> 8, 2) + QLatin1Char(' ') + toHex(word & 0xFF, 2);
    return text;
}

QString bytesToHex(const QByteArray &bytes)
{
    QString text;
    // The cast to quint8 stops a signed char from being sign-extended: byte 0x80 would otherwise
    // print as FFFFFF80.
    for (char byte : bytes)
        text += toHex(quint8(byte), 2) + QLatin1Char(' ');
    return text;
}

QString byteArrayToString(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (char byte : bytes)
        text.append(QChar(ushort(quint8(byte))));
    return text;
}

void setBit(quint32 &word, int bit, bool on)
{
    // The & 31 keeps the shift within the word, where a larger one is undefined; bit 33 therefore
    // acts on bit 1.
    const quint32 mask = quint32(1) << (bit & 31);
    if (on)
        word |= mask;
    else
        word &= ~mask;
}

QString intToString(qint32 value)
{
    return QString::number(value, 10);
}

QString floatToString(float value, int precision)
{
    return QString::number(double(value), 'g', precision);
}

bool decimalFromText(const QString &text, double *value)
{
    // Both marks become a point, so a number with a thousands separator, such as "1,234.5", has
    // two points and is refused.
    const QString point = text.trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = QLocale::c().toDouble(point, &ok);
    // "inf" and "nan" parse successfully, hence the separate test. On failure `*value` keeps what
    // it held.
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

qint64 decimalCount(double value, int decimals, int places)
{
    decimals = qBound(0, decimals, 15);
    // Keeping places within decimals means the chop below never gets a negative length.
    places = qBound(0, places, decimals);
    // For 1.25 with decimals 2 and places 1: "1.25" becomes "125", one digit is chopped, and "12"
    // gives 12. The sign is taken off first and put back at the end.
    QString text = QString::number(value, 'f', decimals);
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative)
        text.remove(0, 1);
    text.remove(QLatin1Char('.'));
    // Dropping the digits past `places` cuts toward zero.
    text.chop(decimals - places);
    const qint64 count = text.isEmpty() ? 0 : text.toLongLong();
    return negative ? -count : count;
}

float wordsToFloat(quint16 low, quint16 high)
{
    const quint32 bits = (quint32(high) << 16) | low;
    float value;
    // Copying the bytes keeps the bit pattern, where a cast would convert the number: high 0x3F80
    // and low 0 give 1.0.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

QVector<quint16> floatToWords(float value)
{
    quint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return {quint16(bits & 0xFFFF), quint16(bits >> 16)};
}
