#pragma once

#include <QString>
#include <QVector>

class QWidget;

// A value the user typed for one register or a pair of registers, checked
// against the field's range before anything is sent.
//
//     const RegisterValue v = readRegisterValue(ui->edLimit->text(), RegisterField::signedWord());
//     if (!acceptRegisterValue(this, QStringLiteral("Запись данных"), v))
//         return;                      // refused and shown: send nothing
//     emit writeDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0xE0, v.words));
//
// Reading the text:
// - Leading and trailing blanks are ignored. A decimal field takes an
//   optional sign and decimal digits, nothing else ("0x10", "1,5", "1e3"
//   and the empty text are not numbers).
// - A hexadecimal field (`hex`) takes hexadecimal digits of either case,
//   with or without a "0x"/"0X" prefix, and no sign: the text is the bit
//   pattern of the register(s), so "FFFF" is 65535 and fits a signed word.
// - A number too long for any register is out of range, not "not a number".
// - A float field (`real`) takes a decimal number with an optional
//   fraction and exponent ("1", "-0.5", "-0,5", "1e3"; "," is the decimal
//   point as well as "."); it goes out as its IEEE 754
//   single-precision bit pattern in two registers. A number beyond the
//   float range is out of range; a number the float does not hold to as
//   many significant digits as were typed ("16777217", "1e-50") is
//   refused with the value it would hold.
// The refusal texts name the limits in decimal.
enum class WordOrder {
    HighFirst,   // the high word in the first register
    LowFirst     // the low word in the first register
};

struct RegisterField
{
    qint64 minimum = 0;
    qint64 maximum = 65535;
    int registers = 1;           // 1 or 2
    bool hex = false;
    bool real = false;
    WordOrder order = WordOrder::HighFirst;
    // Counts per unit of the text: 1 for whole numbers; 10, 100, ... for a
    // field typed with decimals (see scaled()).
    int scale = 1;

    // 0..65535
    static RegisterField word(bool hex = false);
    // -32768..65535: a negative number goes out as its two's complement.
    static RegisterField signedWord(bool hex = false);
    // -2147483648..4294967295 in two registers.
    static RegisterField pair(WordOrder order, bool hex = false);
    // An IEEE 754 single-precision number in two registers.
    static RegisterField float32(WordOrder order);
    // The field's own limits, in one register or two.
    static RegisterField limits(qint64 minimum, qint64 maximum, int registers = 1,
                                WordOrder order = WordOrder::HighFirst, bool hex = false);
    // A decimal field in its own unit, stored as value x `scale` (10, 100,
    // 1000, ...) in one register: "9.99" at scale 100 is 999. The text may
    // use "." or "," as its decimal point. A value between two steps is
    // refused, naming the step ("1.25" at scale 10: "Значение не кратно
    // шагу 0.1"); "1.20" is 12. `minimum` and `maximum` are counts, and
    // the typed value itself must lie within them ("9.999" is above 999 at
    // scale 100); a refusal names them in the field's unit ("0.01..9.99").
    static RegisterField scaled(qint64 minimum, qint64 maximum, int scale);
};

struct RegisterValue
{
    bool ok = false;
    qint64 value = 0;            // the number as typed (hex and float: its bit pattern)
    QVector<quint16> words;      // what to write, in the field's word order
    QString error;               // the refusal text when !ok
};

RegisterValue readRegisterValue(const QString &text, const RegisterField &field);

// The refusals of a decimal value, shared with the fields that check as
// the user types: "Значение вне диапазона 0.01..9.99" for counts 1..999 at
// scale 100, "Значение не кратно шагу 0.01" for scale 100.
QString rangeRefusalText(qint64 minimum, qint64 maximum, int scale);
QString stepRefusalText(int scale);
// The refusal of a text that is no number: "Данные не число".
extern const QString NotNumberText;

// The refusal of a value for a register block that is neither one nor two
// registers long: the register tools write a word or a pair, nothing longer.
extern const QString RegisterCountText;

// True when `value` was accepted; otherwise shows its refusal as a warning
// box with `caption` over `parent` and returns false.
bool acceptRegisterValue(QWidget *parent, const QString &caption, const RegisterValue &value);
