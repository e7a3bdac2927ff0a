#pragma once

#include <QList>
#include <QMap>
#include <QModbusDataUnit>
#include <QVector>

class QDoubleSpinBox;

// The register block the PID regulator tabs share: coefficients, PWM
// period and regulation time (0x400..0x404), and the setpoint of the
// first-generation regulator (0x405/0x406).

// The reads of the settings: 0x400, 0x401, 0x402, 0x404, 0x403 (one
// register each), then 0x405 with two registers.
QList<QModbusDataUnit> pidSettingsReads();

// Shows the stored replies of 0x400..0x404 (by start address) on the spin
// boxes; a register without a reply leaves its box alone.
void showPidSettings(const QMap<int, QModbusDataUnit> &replies, QDoubleSpinBox *kp, QDoubleSpinBox *ki,
                     QDoubleSpinBox *kd, QDoubleSpinBox *pwm, QDoubleSpinBox *time);

// The count a spin box stands for in 10^-places units of its shown value,
// limited to 1..999 (Kp 0.02 -> 2, PWM 1.25 s in tenths -> 12, time 0 -> 1).
int pidCount(const QDoubleSpinBox *box, int places);

// One-register writes of 0x400..0x404, in address order.
QList<QModbusDataUnit> pidSettingsUnits(const QDoubleSpinBox *kp, const QDoubleSpinBox *ki,
                                        const QDoubleSpinBox *kd, const QDoubleSpinBox *pwm,
                                        const QDoubleSpinBox *time);

// The first-generation setpoint: a signed whole number whose bits 23..16
// are the low byte of 0x405 (sign-extended) and bits 15..0 are 0x406. A
// missing word reads as 0.
int pidSetpointValue(const QModbusDataUnit &pair);
// The setpoint to write: the whole part of `value`, high word first.
QVector<quint16> pidSetpointWords(double value);
