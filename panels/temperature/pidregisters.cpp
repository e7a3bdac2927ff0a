#include "pidregisters.h"

#include <QDoubleSpinBox>

#include <cmath>

#include "convert.h"
#include "dataunits.h"

QList<QModbusDataUnit> pidSettingsReads()
{
    return {pidKpUnit(), pidKiUnit(), holdingRegistersUnit(0x402, 1), pidTimeUnit(), pidPwmUnit(),
            pidSetpointUnit()};
}

void showPidSettings(const QMap<int, QModbusDataUnit> &replies, QDoubleSpinBox *kp, QDoubleSpinBox *ki,
                     QDoubleSpinBox *kd, QDoubleSpinBox *pwm, QDoubleSpinBox *time)
{
    const struct
    {
        int address;
        QDoubleSpinBox *box;
        double divisor;
    } rows[] = {{0x400, kp, 100.0}, {0x401, ki, 1000.0}, {0x402, kd, 100.0}, {0x404, time, 1.0}, {0x403, pwm, 10.0}};
    for (const auto &row : rows) {
        const auto it = replies.constFind(row.address);
        if (it == replies.constEnd() || unitLength(*it) == 0)
            continue;
        row.box->setValue(it->value(0) / row.divisor);
    }
}

int pidCount(const QDoubleSpinBox *box, int places)
{
    return int(qBound<qint64>(1, decimalCount(box->value(), box->decimals(), places), 999));
}

QList<QModbusDataUnit> pidSettingsUnits(const QDoubleSpinBox *kp, const QDoubleSpinBox *ki,
                                        const QDoubleSpinBox *kd, const QDoubleSpinBox *pwm,
                                        const QDoubleSpinBox *time)
{
    return {holdingValueUnit(0x400, quint16(pidCount(kp, 2))), holdingValueUnit(0x401, quint16(pidCount(ki, 3))),
            holdingValueUnit(0x402, quint16(pidCount(kd, 2))), holdingValueUnit(0x403, quint16(pidCount(pwm, 1))),
            holdingValueUnit(0x404, quint16(pidCount(time, 0)))};
}

int pidSetpointValue(const QModbusDataUnit &pair)
{
    const int length = unitLength(pair);
    const quint16 high = length > 0 ? pair.value(0) : 0;
    const quint16 low = length > 1 ? pair.value(1) : 0;
    return qint8(quint8(high & 0xFF)) * 65536 + low;
}

QVector<quint16> pidSetpointWords(double value)
{
    const qint32 whole = qint32(std::trunc(value));
    const quint32 bits = quint32(whole);
    return {quint16(bits >> 16), quint16(bits & 0xFFFF)};
}
