/*
 * Builds Modbus data units for fixed and computed register addresses, checks whether a unit may be
 * sent, and renders one as a log line. The builders end in makeUnit, except holdingValueUnit,
 * which carries a given value instead of zeros. Nothing here sends anything, and the builders do
 * not call requestRefusal: a caller fills in the values, asks it with the direction of the
 * request, and sends only when the text is empty.
 */
#include "dataunits.h"

#include "convert.h"
#include "regdefs.h"

namespace {

// The unit takes its value count from the vector's size, so count and values agree from the start:
// count 4 gives four zeros and a value count of 4.
QModbusDataUnit makeUnit(QModbusDataUnit::RegisterType type, int address, int count)
{
    return QModbusDataUnit(type, address, QVector<quint16>(count, 0));
}

QModbusDataUnit holding(int address, int count = 1)
{
    return makeUnit(QModbusDataUnit::HoldingRegisters, address, count);
}

} // namespace

// `count` is a quint8 here and in the three builders below, so a larger argument wraps: 300
// arrives as 44.
QModbusDataUnit coilsUnit(quint16 address, quint8 count)
{
    return makeUnit(QModbusDataUnit::Coils, address, count);
}

QModbusDataUnit discreteInputsUnit(quint16 address, quint8 count)
{
    return makeUnit(QModbusDataUnit::DiscreteInputs, address, count);
}

QModbusDataUnit inputRegistersUnit(quint16 address, quint8 count)
{
    return makeUnit(QModbusDataUnit::InputRegisters, address, count);
}

QModbusDataUnit holdingRegistersUnit(quint16 address, quint8 count)
{
    return holding(address, count);
}

// The checks run in order and the first that fails gives the text: a write of zero input registers
// is reported as read-only, not as empty.
QString requestRefusal(const QModbusDataUnit &unit, bool write)
{
    const QModbusDataUnit::RegisterType type = unit.registerType();
    const bool bits = type == QModbusDataUnit::Coils || type == QModbusDataUnit::DiscreteInputs;
    const bool words = type == QModbusDataUnit::HoldingRegisters || type == QModbusDataUnit::InputRegisters;
    // This has to come before the limits, which treat whatever is not `bits` as registers.
    if (!bits && !words)
        return QStringLiteral("неверный тип регистра");
    if (write && type != QModbusDataUnit::Coils && type != QModbusDataUnit::HoldingRegisters)
        return QStringLiteral("регистры этого типа только для чтения");
    const int count = int(unit.valueCount());
    if (count == 0)
        return QStringLiteral("число регистров 0");
    // A write gets the lower limits because its request spends more of the frame on address and
    // count fields beside the values.
    const int limit = write ? (bits ? 1968 : 123) : (bits ? 2000 : 125);
    if (count > limit)
        return QStringLiteral("число регистров %1 больше %2").arg(count).arg(limit);
    // The last address counts, not the one after it: 16 registers from 0xFFF0 end at 0xFFFF and
    // pass, 17 are refused. A count of 0 has already been turned away, so count - 1 is not
    // negative.
    if (unit.startAddress() < 0 || unit.startAddress() + count - 1 > 0xFFFF)
        return QStringLiteral("адрес вне 0x0000..0xFFFF");
    // A read needs no values, so only a write is held to one for each register.
    if (write && unit.values().size() != count)
        return QStringLiteral("число значений не равно числу регистров");
    return QString();
}

QModbusDataUnit inputReg10Unit() { return makeUnit(QModbusDataUnit::InputRegisters, 0x10, 1); }

QModbusDataUnit modulNameUnit() { return holding(0xC8, 4); }
QModbusDataUnit modulVersionUnit() { return holding(0xD4, 4); }
QModbusDataUnit slaveAddressUnit() { return holding(0x200); }
QModbusDataUnit baudCodeUnit() { return holding(0x201); }
QModbusDataUnit protocolUnit() { return holding(0x205); }

QModbusDataUnit holdingReg206Unit() { return holding(0x206); }
QModbusDataUnit holdingReg207Unit() { return holding(0x207); }
QModbusDataUnit holdingReg208Unit() { return holding(0x208); }
QModbusDataUnit holdingReg209Unit() { return holding(0x209); }
QModbusDataUnit holdingReg210Unit() { return holding(0x210); }
// Channel blocks lie 0x10 apart, so n must stay within 0..15: n = 16 here gives 0x220, the first
// register of the next builder.
QModbusDataUnit holdingReg210ChannelUnit(int n) { return holding(0x210 + n); }
QModbusDataUnit holdingReg220ChannelUnit(int n) { return holding(0x220 + n); }
QModbusDataUnit holdingReg230ChannelUnit(int n) { return holding(0x230 + n); }

QModbusDataUnit powerOnValueUnit(int n) { return holding(0x300 + n); }
QModbusDataUnit safeValueUnit(int n) { return holding(0x310 + n); }

QModbusDataUnit pidKpUnit() { return holding(0x400); }
QModbusDataUnit pidKiUnit() { return holding(0x401); }
QModbusDataUnit pidPwmUnit() { return holding(0x403); }
QModbusDataUnit pidTimeUnit() { return holding(0x404); }
QModbusDataUnit pidSetpointUnit() { return holding(0x405, 2); }
QModbusDataUnit pidModeUnit() { return holding(0x406); }

QModbusDataUnit holdingReg500ChannelUnit(int n) { return holding(0x500 + n); }

QModbusDataUnit channelMaskUnit() { return holding(0x600); }
QModbusDataUnit channelRangeUnit(int n) { return holding(0x700 + n); }

QModbusDataUnit displaySourceUnit(int n) { return holding(0x800 + n); }
QModbusDataUnit holdingReg804Unit() { return holding(0x804); }
QModbusDataUnit displayConfigUnit() { return holding(0x806); }
QModbusDataUnit displayValueUnit() { return holding(0x808); }
QModbusDataUnit holdingReg810Unit() { return holding(0x810); }
QModbusDataUnit holdingReg811Unit() { return holding(0x811); }
QModbusDataUnit holdingReg812Unit() { return holding(0x812); }

QModbusDataUnit channelStateUnit(int n) { return holding(0x900 + n); }

QString dataUnitToString(const QModbusDataUnit &unit)
{
    const int type = unit.registerType();
    // The register type serves as the index into RegTypeList; a number outside 0..4 falls back to
    // entry 0, the place of Invalid.
    const QString typeName = (type >= 0 && type < 5) ? RegTypeList[type] : RegTypeList[0];
    const uint count = unit.valueCount();

    // toHex pads to four digits but does not cut, so an unset start address of -1 prints as
    // FFFFFFFFh.
    QString text = QStringLiteral("REG: ") + typeName
            + QStringLiteral(" A: ") + toHex(quint32(unit.startAddress()), 4) + QLatin1Char('h')
            + QStringLiteral(" L: ") + QString::number(count);
    if (count == 1) {
        // The value count can be set apart from the values, so a unit of count 1 may hold none; it
        // is then logged as 0x0.
        const quint16 value = unit.values().isEmpty() ? 0 : unit.values().constFirst();
        text += QStringLiteral(" DATA: 0x") + QString::number(value, 16).toUpper();
    } else {
        // registersToHex puts a space before each byte, so two spaces follow the colon: values 1
        // and 2 give " BUF:  00 01 00 02".
        text += QStringLiteral(" BUF: ") + registersToHex(unit.values());
    }
    return text;
}

QModbusDataUnit holdingValueUnit(quint16 address, quint16 value)
{
    return QModbusDataUnit(QModbusDataUnit::HoldingRegisters, address, QVector<quint16>{value});
}

// A unit with a value count of 4 that holds two values gives 2, which makes the result a proper
// bound for indexing values().
int unitLength(const QModbusDataUnit &unit)
{
    return qMin(int(unit.valueCount()), unit.values().size());
}
