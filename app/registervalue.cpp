/*
 * Turns text typed for a register into the 16-bit words to write, or into a refusal to show. A
 * RegisterField made by one of the factory methods sets the limits, register count, word order and
 * notation. readRegisterValue() picks the reader by that field: float, scaled decimal, hexadecimal
 * or whole decimal. Results other than floats then pass one common range check, and splitWords()
 * lays out the bits. `ok` is set last, after the words, and acceptRegisterValue() shows the error
 * otherwise.
 */
#include "registervalue.h"

#include "convert.h"

#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>

#include <cmath>
#include <cstring>
#include <limits>

const QString RegisterCountText = QStringLiteral("Запись возможна в 1 или 2 регистра");
const QString NotNumberText = QStringLiteral("Данные не число");

namespace {

// Shows a raw count as the user would type it: count 125 at scale 10 reads 12.5.
QString limitText(qint64 count, int scale)
{
    if (scale <= 1)
        return QString::number(count);
    return QString::number(double(count) / scale, 'g', 15);
}

QString outOfRangeText(const RegisterField &field)
{
    return rangeRefusalText(field.minimum, field.maximum, field.scale);
}

// A decimal text at `field.scale`: the count, checked exactly against the
// limits and the step (no binary fractions on the way).
bool readScaled(const QString &text, const RegisterField &field, RegisterValue *result)
{
    // Both digit groups may be empty, so "5." and ".5" pass, but a lone "." or sign matches too
    // and needs the separate check below.
    static const QRegularExpression number(QStringLiteral("^([+-]?)([0-9]*)(?:[.,]([0-9]*))?$"));
    const QRegularExpressionMatch m = number.match(text);
    const QString whole = m.captured(2);
    const QString fraction = m.captured(3);
    if (!m.hasMatch() || (whole.isEmpty() && fraction.isEmpty())) {
        result->error = NotNumberText;
        return false;
    }
    // value = digits / 10^decimals, with digits of at most 36 places.
    const QString digits = whole + fraction;
    // Counts typed digits, leading zeros included, so that the digit loop stays within __int128.
    if (digits.size() > 36) {
        result->error = outOfRangeText(field);
        return false;
    }
    __int128 numerator = 0;
    for (const QChar c : digits)
        numerator = numerator * 10 + (c.unicode() - '0');
    __int128 denominator = 1;
    for (int i = 0; i < fraction.size(); ++i)
        denominator *= 10;
    if (m.captured(1) == QLatin1String("-"))
        numerator = -numerator;
    // value x scale within [minimum, maximum], compared exactly.
    const __int128 scaled = numerator * field.scale;
    // With scale 10 and limits 0 to 1000, "12.5" gives 125 over 10: scaled is 1250, inside 0 to
    // 10000, with no remainder, so the count is 125. "12.55" gives 12550 over 100, which leaves 50
    // and is refused.
    if (scaled < __int128(field.minimum) * denominator || scaled > __int128(field.maximum) * denominator) {
        result->error = outOfRangeText(field);
        return false;
    }
    // A value between two steps is refused, never cut to one of them.
    if (scaled % denominator != 0) {
        result->error = stepRefusalText(field.scale);
        return false;
    }
    result->value = qint64(scaled / denominator);
    return true;
}

// Splits a 32-bit pattern into the field's registers.
QVector<quint16> splitWords(quint32 bits, const RegisterField &field)
{
    // A one-register field takes the low word and ignores the order. For two, 0x12345678 becomes
    // 0x1234, 0x5678 with HighFirst and the reverse otherwise.
    if (field.registers != 2)
        return {quint16(bits & 0xFFFF)};
    const quint16 high = quint16(bits >> 16);
    const quint16 low = quint16(bits & 0xFFFF);
    return field.order == WordOrder::HighFirst ? QVector<quint16>{high, low} : QVector<quint16>{low, high};
}

// The shortest text that reads back as `value`.
QString floatText(float value)
{
    for (int digits = 1; digits < 9; ++digits) {
        const QString text = QString::number(double(value), 'g', digits);
        if (float(QLocale::c().toDouble(text)) == value)
            return text;
    }
    // Nine significant digits are enough to bring any finite float back unchanged, so the loop
    // need not try more.
    return QString::number(double(value), 'g', 9);
}

// Empty when `single` is `number` as typed in `typed`, to as many
// significant digits as were typed ("0.1" is held, "16777217" and
// "1e-50" are not); else the refusal, with the value the register holds.
QString floatHolds(const QString &typed, double number, float single)
{
    // Counts the significant digits typed: the exponent, sign, point and leading zeros go. "0.10"
    // leaves "10", so the float is printed to two digits and compared as 0.1. A typed zero leaves
    // nothing, hence the lower bound of 1.
    QString mantissa = typed.section(QRegularExpression(QStringLiteral("[eE]")), 0, 0);
    mantissa.remove(QRegularExpression(QStringLiteral("[^0-9]")));
    mantissa.remove(QRegularExpression(QStringLiteral("^0+")));
    const int digits = qBound(1, int(mantissa.size()), 17);
    if (QLocale::c().toDouble(QString::number(double(single), 'g', digits)) == number)
        return QString();
    return QStringLiteral("Регистр float не хранит %1 точно: ближайшее значение %2")
        .arg(typed, floatText(single));
}

// "," is the decimal point as well as ".".
RegisterValue readFloatValue(const QString &typed, const RegisterField &field)
{
    static const QRegularExpression real(
        QStringLiteral("^[+-]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][+-]?[0-9]+)?$"));
    RegisterValue result;
    if (!real.match(QString(typed).replace(QLatin1Char(','), QLatin1Char('.'))).hasMatch()) {
        result.error = NotNumberText;
        return result;
    }
    double number = 0;
    const bool converted = decimalFromText(typed, &number);
    const double largest = double(std::numeric_limits<float>::max());
    // Must come before the cast, since converting a double beyond the float range is undefined.
    if (!converted || std::fabs(number) > largest) {
        result.error = QStringLiteral("Значение вне диапазона %1..%2")
                           .arg(QString::number(-largest, 'g', 6), QString::number(largest, 'g', 6));
        return result;
    }
    const float single = float(number);
    const QString held = floatHolds(typed, number, single);
    if (!held.isEmpty()) {
        result.error = held;
        return result;
    }
    quint32 bits = 0;
    // Copies the bit pattern, not the number: 1.0 becomes 0x3F800000. `value` then holds that
    // pattern too.
    std::memcpy(&bits, &single, sizeof bits);
    result.value = qint64(bits);
    result.words = splitWords(bits, field);
    result.ok = true;
    return result;
}

} // namespace

QString rangeRefusalText(qint64 minimum, qint64 maximum, int scale)
{
    return QStringLiteral("Значение вне диапазона %1..%2").arg(limitText(minimum, scale), limitText(maximum, scale));
}

QString stepRefusalText(int scale)
{
    return QStringLiteral("Значение не кратно шагу %1").arg(limitText(1, scale));
}

RegisterField RegisterField::word(bool hex)
{
    return limits(0, 65535, 1, WordOrder::HighFirst, hex);
}

RegisterField RegisterField::signedWord(bool hex)
{
    // Takes both readings of a word: -1 and 65535 pass and give the same register content, 0xFFFF.
    return limits(-32768, 65535, 1, WordOrder::HighFirst, hex);
}

RegisterField RegisterField::pair(WordOrder order, bool hex)
{
    return limits(-2147483648LL, 4294967295LL, 2, order, hex);
}

RegisterField RegisterField::float32(WordOrder order)
{
    // The zero limits are placeholders; a float field leaves readRegisterValue() before they are
    // compared.
    RegisterField field = limits(0, 0, 2, order, false);
    field.real = true;
    return field;
}

RegisterField RegisterField::limits(qint64 minimum, qint64 maximum, int registers, WordOrder order,
                                    bool hex)
{
    RegisterField field;
    field.minimum = minimum;
    field.maximum = maximum;
    field.registers = registers == 2 ? 2 : 1;
    field.order = order;
    field.hex = hex;
    return field;
}

// The limits are raw counts, not typed values: a maximum of 1000 at scale 10 admits up to 100.
RegisterField RegisterField::scaled(qint64 minimum, qint64 maximum, int scale)
{
    RegisterField field = limits(minimum, maximum);
    field.scale = scale > 1 ? scale : 1;
    return field;
}

RegisterValue readRegisterValue(const QString &text, const RegisterField &field)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    static const QRegularExpression hexadecimal(QStringLiteral("^(0[xX])?([0-9A-Fa-f]+)$"));

    RegisterValue result;
    const QString trimmed = text.trimmed();
    bool converted = false;
    // Comes first because a float field has neither usable limits nor a step.
    if (field.real)
        return readFloatValue(trimmed, field);
    if (field.scale > 1 && !field.hex) {
        if (!readScaled(trimmed, field, &result)) {
            result.value = 0;
            return result;
        }
        converted = true;
    } else if (field.hex) {
        const QRegularExpressionMatch m = hexadecimal.match(trimmed);
        if (!m.hasMatch()) {
            result.error = NotNumberText;
            return result;
        }
        // Unsigned, so a pattern with the top bit set is refused as too
        // large rather than read as negative.
        const quint64 v = m.captured(2).toULongLong(&converted, 16);
        // Without this check the cast to qint64 could turn a large pattern negative and slip it
        // past the upper limit.
        converted = converted && v <= quint64(std::numeric_limits<qint64>::max());
        result.value = converted ? qint64(v) : 0;
    } else {
        if (!decimal.match(trimmed).hasMatch()) {
            result.error = NotNumberText;
            return result;
        }
        result.value = trimmed.toLongLong(&converted, 10);
    }
    // Digits only, yet not convertible: longer than any register holds.
    if (!converted || result.value < field.minimum || result.value > field.maximum) {
        result.value = 0;
        result.error = outOfRangeText(field);
        return result;
    }

    // Negative values become two's complement here: -2 gives 0xFFFFFFFE. Higher bits are dropped,
    // so a field's limits must fit its registers.
    result.words = splitWords(quint32(quint64(result.value) & 0xFFFFFFFFu), field);
    result.ok = true;
    return result;
}

// The warning box is modal, so the call returns after the user closes it; write nothing on false.
bool acceptRegisterValue(QWidget *parent, const QString &caption, const RegisterValue &value)
{
    if (value.ok)
        return true;
    QMessageBox::warning(parent, caption, value.error);
    return false;
}
