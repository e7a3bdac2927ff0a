#include "pidregisters.h"

#include <QDoubleSpinBox>
#include <QMessageBox>
#include <QRadioButton>

#include <cmath>

#include "convert.h"
#include "dataunits.h"
#include "decimalpointvalidator.h"
#include "lcdstyles.h"
#include "modulform.h"
#include "registervalue.h"
#include "unreadwrite.h"

namespace {

const int ModeRegister = 0x407;

// What a box showed when a read filled it, and the words it came from.
const char ReadTextProperty[] = "pidReadText";
const char ReadWordsProperty[] = "pidReadWords";

// The coefficients, the PWM period and the time: counts of 1/scale of the
// shown unit in one register, typed within 1..999 counts. A refusal names
// the field as its caption does.
struct Field
{
    int address;
    int scale;
    QDoubleSpinBox *PidBoxes::*box;
    const char *name;
};

const Field Fields[] = {{0x400, 100, &PidBoxes::kp, "Пропорциональный"},
                        {0x401, 1000, &PidBoxes::ki, "Интегральный"},
                        {0x402, 100, &PidBoxes::kd, "Дифференциальный"},
                        {0x403, 10, &PidBoxes::pwm, "Период ШИМ"},
                        {0x404, 1, &PidBoxes::time, "Время регулирования"}};

const char SetpointName[] = "Уставка";

const qint64 FieldMinimum = 1;
const qint64 FieldMaximum = 999;

// The whole setpoint: 24 bits read, -999..999 typed.
const double WholeSetpointLimit = 8388608;
// The float setpoint as far as the box goes before a read widens it.
const double FloatSetpointLimit = 1000000;

// One step below the lowest value a box shows is its "-".
void setBoxRange(QDoubleSpinBox *box, double minimum, double maximum)
{
    box->setSpecialValueText(NoReadingText);
    box->setRange(minimum - std::pow(10.0, -box->decimals()), maximum);
}

// The box shows `value` as read (widening its range where the value lies
// beyond it) and keeps `words` for a write that leaves it so.
void showBoxValue(QDoubleSpinBox *box, double value, const QVector<quint16> &words)
{
    if (value > box->maximum())
        box->setMaximum(value);
    if (value - std::pow(10.0, -box->decimals()) < box->minimum())
        setBoxRange(box, value, box->maximum());
    box->setValue(value);
    box->setProperty(ReadTextProperty, box->text());
    box->setProperty(ReadWordsProperty, QVariant::fromValue(words));
}

// The words to write for `box`: those read while it shows what was read,
// else its value through `field`. A typed value refused names the field
// (`name`).
bool boxWords(const QDoubleSpinBox *box, const RegisterField &field, const char *name, QVector<quint16> *words,
              QString *error)
{
    const QString named = QString::fromUtf8(name) + QStringLiteral(": ");
    // A text the box could not take gives it no value: nothing of it goes.
    if (!box->hasAcceptableInput()) {
        *error = named + DecimalPointValidator::refusalText(box, box->cleanText());
        return false;
    }
    const QVariant read = box->property(ReadWordsProperty);
    if (read.isValid() && box->text() == box->property(ReadTextProperty).toString()) {
        *words = read.value<QVector<quint16>>();
        return true;
    }
    if (box->value() <= box->minimum()) {
        *error = UnreadWriteText;
        return false;
    }
    const RegisterValue v = readRegisterValue(QString::number(box->value(), 'f', box->decimals()), field);
    if (!v.ok) {
        *error = named + v.error;
        return false;
    }
    *words = v.words;
    return true;
}

// The whole setpoint of a pair: the low byte of the first word,
// sign-extended, above the second word.
int wholeSetpoint(const QModbusDataUnit &pair)
{
    return qint8(quint8(pair.value(0) & 0xFF)) * 65536 + pair.value(1);
}

void showSetpoint(const QModbusDataUnit &unit, QDoubleSpinBox *box, PidSetpoint kind)
{
    // Half of a pair is no number.
    if (unitLength(unit) < 2) {
        showPidBoxUnread(box);
        return;
    }
    const QVector<quint16> words = unit.values().mid(0, 2);
    if (kind == PidSetpoint::Whole) {
        showBoxValue(box, wholeSetpoint(unit), words);
        return;
    }
    const float value = wordsToFloat(words.at(0), words.at(1));
    if (std::isfinite(value)) {
        showBoxValue(box, double(value), words);
        return;
    }
    // No number a box can show: "-", and the words go back as they came.
    showPidBoxUnread(box);
    box->setProperty(ReadTextProperty, box->text());
    box->setProperty(ReadWordsProperty, QVariant::fromValue(words));
}

} // namespace

QList<QModbusDataUnit> pidSettingsReads()
{
    return {pidKpUnit(), pidKiUnit(), holdingRegistersUnit(0x402, 1), pidTimeUnit(), pidPwmUnit(),
            pidSetpointUnit(), holdingRegistersUnit(ModeRegister, 1)};
}

void preparePidBoxes(const PidBoxes &boxes, PidSetpoint kind)
{
    for (const Field &field : Fields) {
        // A box takes as many decimals as the register keeps, so that
        // nothing typed is cut off on the way.
        QDoubleSpinBox *box = boxes.*field.box;
        box->setDecimals(int(std::lround(std::log10(field.scale))));
        setBoxRange(box, 0, 65535.0 / field.scale);
    }
    if (kind == PidSetpoint::Whole) {
        // The module keeps a whole number.
        boxes.setpoint->setDecimals(0);
        setBoxRange(boxes.setpoint, -WholeSetpointLimit, WholeSetpointLimit - 1);
    } else {
        setBoxRange(boxes.setpoint, -FloatSetpointLimit, FloatSetpointLimit);
    }
    showPidUnread(boxes);
}

void showPidBoxUnread(QDoubleSpinBox *box)
{
    if (box->specialValueText() != NoReadingText)
        setBoxRange(box, box->minimum(), box->maximum());
    box->setValue(box->minimum());
    box->setProperty(ReadTextProperty, QVariant());
    box->setProperty(ReadWordsProperty, QVariant());
}

void showPidUnread(const PidBoxes &boxes)
{
    for (const Field &field : Fields)
        showPidBoxUnread(boxes.*field.box);
    showPidBoxUnread(boxes.setpoint);
    showPidMode(boxes, -1);
}

int showPidSettings(const QMap<int, QModbusDataUnit> &replies, const PidBoxes &boxes, PidSetpoint kind)
{
    for (const Field &field : Fields) {
        const QModbusDataUnit unit = replies.value(field.address);
        if (unitLength(unit) > 0)
            showBoxValue(boxes.*field.box, double(unit.value(0)) / field.scale, {unit.value(0)});
        else
            showPidBoxUnread(boxes.*field.box);
    }
    showSetpoint(replies.value(0x405), boxes.setpoint, kind);
    const QModbusDataUnit mode = replies.value(ModeRegister);
    const int word = unitLength(mode) > 0 ? mode.value(0) : -1;
    showPidMode(boxes, word);
    return word;
}

void showPidMode(const PidBoxes &boxes, int word)
{
    QRadioButton *button = word == PidModePid     ? boxes.pid
                           : word == PidModeRelay ? boxes.relay
                           : word == PidModeOff   ? boxes.off
                                                  : nullptr;
    if (button) {
        button->setChecked(true);
        return;
    }
    for (QRadioButton *rb : {boxes.off, boxes.relay, boxes.pid}) {
        rb->setAutoExclusive(false);
        rb->setChecked(false);
        rb->setAutoExclusive(true);
    }
}

int checkedPidMode(const PidBoxes &boxes, int current)
{
    if (boxes.off->isChecked())
        return PidModeOff;
    if (boxes.relay->isChecked())
        return PidModeRelay;
    if (boxes.pid->isChecked())
        return PidModePid;
    return current;
}

QList<QModbusDataUnit> pidSettingsUnits(const PidBoxes &boxes, PidSetpoint kind, int mode, QString *error)
{
    QList<QModbusDataUnit> list;
    QVector<quint16> words;
    for (const Field &field : Fields) {
        if (!boxWords(boxes.*field.box, RegisterField::scaled(FieldMinimum, FieldMaximum, field.scale), field.name,
                      &words, error))
            return {};
        list.append(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, field.address, words));
    }
    const RegisterField setpoint = kind == PidSetpoint::Whole
                                       ? RegisterField::limits(-999, 999, 2, WordOrder::HighFirst)
                                       : RegisterField::float32(WordOrder::LowFirst);
    if (!boxWords(boxes.setpoint, setpoint, SetpointName, &words, error))
        return {};
    list.append(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x405, words));
    if (mode < 0) {
        *error = UnreadWriteText;
        return {};
    }
    list.append(holdingValueUnit(ModeRegister, quint16(mode)));
    return list;
}

void showPidRefusal(QWidget *panel, const QString &error)
{
    ModulForm::statusShowFor(panel, error);
    if (error != UnreadWriteText)
        QMessageBox::warning(panel, QStringLiteral("Запись данных"), error);
}

void showPidFloat(QDoubleSpinBox *box, const QModbusDataUnit &unit)
{
    const float value = unitLength(unit) >= 2 ? wordsToFloat(unit.value(0), unit.value(1)) : NAN;
    if (std::isfinite(value))
        showBoxValue(box, double(value), unit.values().mid(0, 2));
    else
        showPidBoxUnread(box);
}
