#pragma once

#include <QList>
#include <QMap>
#include <QModbusDataUnit>
#include <QString>

class QDoubleSpinBox;
class QRadioButton;
class QWidget;

// The register block the PID regulator tabs share: coefficients, PWM
// period and regulation time (0x400..0x404), the setpoint (0x405/0x406)
// and the mode letter (0x407).
//
// A spin box of the block shows "-" until a read has filled it and then
// the module's value as read, also where it lies beyond the field's
// limits. A write takes a box still showing what was read as the words
// read, and a value the user typed only within the field's limits; a box
// showing "-" is not written at all.

// How a regulator keeps its setpoint: the first generation a whole number
// whose bits 23..16 are the low byte of 0x405 (sign-extended) and bits
// 15..0 are 0x406; the second an IEEE 754 float, low word in 0x405.
enum class PidSetpoint { Whole, Float };

// The mode letters of 0x407.
const quint16 PidModeOff = 'L';
const quint16 PidModeRelay = 'R';
const quint16 PidModePid = 'P';

// The widgets of a regulator tab that show the block.
struct PidBoxes
{
    QDoubleSpinBox *kp;
    QDoubleSpinBox *ki;
    QDoubleSpinBox *kd;
    QDoubleSpinBox *pwm;
    QDoubleSpinBox *time;
    QDoubleSpinBox *setpoint;
    QRadioButton *off;
    QRadioButton *relay;
    QRadioButton *pid;
};

// The reads of the settings: 0x400, 0x401, 0x402, 0x404, 0x403 (one
// register each), 0x405 with two registers, then the mode 0x407.
QList<QModbusDataUnit> pidSettingsReads();

// Gives the boxes the ranges they need to show any register value, and
// shows the block unread.
void preparePidBoxes(const PidBoxes &boxes, PidSetpoint kind);
// Every box "-", no mode button checked.
void showPidUnread(const PidBoxes &boxes);
// Shows the stored replies (by start address) on the boxes and returns the
// mode word read, or -1; what has no reply shows unread.
int showPidSettings(const QMap<int, QModbusDataUnit> &replies, const PidBoxes &boxes, PidSetpoint kind);

// Checks the button of a mode word; a word of no known mode checks none.
void showPidMode(const PidBoxes &boxes, int word);
// The mode word of the checked button; `current` while none is checked.
int checkedPidMode(const PidBoxes &boxes, int current);

// The writes of the block, in address order: 0x400..0x404 one register
// each, the setpoint pair, the mode `mode`. Empty when a value is refused:
// a box or the mode unread (`*error` is then UnreadWriteText), or a typed
// value that does not fit its field (`*error` names the field and the
// limits or the step: "Интегральный: Значение вне диапазона
// 0.001..0.999").
QList<QModbusDataUnit> pidSettingsUnits(const PidBoxes &boxes, PidSetpoint kind, int mode, QString *error);

// A refused write told where the user looks: on the status line of the
// module frame that holds `panel`, and a typed value's refusal in a
// warning box over the panel too.
void showPidRefusal(QWidget *panel, const QString &error);

// A spin box that shows a module value of its own (the input value, the
// calculated value of the trend tab): "-" while `unit` holds no float
// (low word first), else the float as read.
void showPidFloat(QDoubleSpinBox *box, const QModbusDataUnit &unit);
void showPidBoxUnread(QDoubleSpinBox *box);
