/*
 * Turns reads and writes of data units into Modbus request PDUs, unpacks the values of read
 * answers and words both for messages. rtuRequest picks the function from the register type and
 * the count, and rtuReadResult uses the unit that was asked to interpret the answer, since the
 * answer names neither address nor type. Registers pass through appendWord and wordAt, high byte
 * first, while coils are packed eight to a byte, lowest bit first.
 */
#include "rtupdu.h"

#include "convert.h"

namespace {

bool isBits(QModbusDataUnit::RegisterType type)
{
    return type == QModbusDataUnit::Coils || type == QModbusDataUnit::DiscreteInputs;
}

void appendWord(QByteArray &data, quint16 word)
{
    data.append(char(word >> 8));
    data.append(char(word & 0xFF));
}

quint16 wordAt(const QByteArray &data, int at)
{
    // The caller makes sure that at + 1 is within the data. The casts keep a low byte from 0x80 up
    // from sign-extending over the high one.
    return quint16(quint8(data.at(at)) << 8 | quint8(data.at(at + 1)));
}

} // namespace

QModbusPdu::FunctionCode rtuReadFunction(QModbusDataUnit::RegisterType type)
{
    switch (type) {
    case QModbusDataUnit::Coils: return QModbusPdu::ReadCoils;
    case QModbusDataUnit::DiscreteInputs: return QModbusPdu::ReadDiscreteInputs;
    case QModbusDataUnit::HoldingRegisters: return QModbusPdu::ReadHoldingRegisters;
    case QModbusDataUnit::InputRegisters: return QModbusPdu::ReadInputRegisters;
    default: return QModbusPdu::Invalid;
    }
}

int rtuAnswerBytes(QModbusDataUnit::RegisterType type, int count)
{
    // Ten coils take 2 bytes, ten registers 20.
    return isBits(type) ? (count + 7) / 8 : 2 * count;
}

QModbusRequest rtuReadRequest(QModbusPdu::FunctionCode function, int address, int count)
{
    QByteArray data;
    appendWord(data, quint16(address));
    appendWord(data, quint16(count));
    return QModbusRequest(function, data);
}

QModbusRequest rtuRequest(const QModbusDataUnit &unit, bool write)
{
    const quint16 start = quint16(unit.startAddress());
    const int count = int(unit.valueCount());
    if (!write)
        return rtuReadRequest(rtuReadFunction(unit.registerType()), start, count);
    // A unit's count can be set apart from its values, so a count larger than the values held is
    // refused here.
    if (count < 1 || unit.values().size() < count)
        return QModbusRequest();
    QByteArray data;
    appendWord(data, start);
    if (unit.registerType() == QModbusDataUnit::Coils) {
        if (count == 1) {
            // Modbus writes a single coil as a whole word, 0xFF00 for on.
            appendWord(data, unit.value(0) ? 0xFF00 : 0x0000);
            return QModbusRequest(QModbusPdu::WriteSingleCoil, data);
        }
        appendWord(data, quint16(count));
        // Starts all zero, so coils that are off and the spare bits of the last byte need no step
        // of their own.
        QByteArray bits((count + 7) / 8, 0);
        for (int i = 0; i < count; ++i) {
            // Coil 9 of the unit lands in byte 1, bit 1.
            if (unit.value(i))
                bits[i / 8] = char(quint8(bits.at(i / 8)) | (1 << (i % 8)));
        }
        data.append(char(bits.size()));
        data.append(bits);
        return QModbusRequest(QModbusPdu::WriteMultipleCoils, data);
    }
    if (unit.registerType() != QModbusDataUnit::HoldingRegisters)
        return QModbusRequest();
    if (count == 1) {
        appendWord(data, unit.value(0));
        return QModbusRequest(QModbusPdu::WriteSingleRegister, data);
    }
    appendWord(data, quint16(count));
    data.append(char(2 * count));
    for (int i = 0; i < count; ++i)
        appendWord(data, unit.value(i));
    return QModbusRequest(QModbusPdu::WriteMultipleRegisters, data);
}

QModbusDataUnit rtuReadResult(const QModbusDataUnit &asked, const QModbusResponse &answer)
{
    // Drops the leading byte count, so that item 0 starts at index 0.
    const QByteArray data = answer.data().mid(1);
    const int count = int(asked.valueCount());
    const bool bits = isBits(asked.registerType());
    QVector<quint16> values;
    values.reserve(count);
    for (int i = 0; i < count; ++i) {
        // A word needs both its bytes: with 3 bytes here and two registers asked, only the first
        // is returned. The resulting unit is then shorter than the one asked.
        if (bits ? i / 8 >= data.size() : 2 * i + 1 >= data.size())
            break;   // never past what came
        values << (bits ? quint16((quint8(data.at(i / 8)) >> (i % 8)) & 1) : wordAt(data, 2 * i));
    }
    return QModbusDataUnit(asked.registerType(), asked.startAddress(), values);
}

QString rtuRequestText(const QModbusDataUnit &unit, bool write)
{
    return (write ? QStringLiteral("запись ") : QStringLiteral("чтение ")) + QStringLiteral("0x")
           + toHex(quint16(unit.startAddress()), 4);
}

QString rtuAnswerText(const QModbusResponse &answer)
{
    // Qt strips the exception bit here, so an answer 0x83 is told as function 3.
    const int function = int(answer.functionCode());
    const QByteArray data = answer.data();
    if (answer.isException())
        return QStringLiteral("исключение %1 на функцию %2").arg(data.isEmpty() ? 0 : quint8(data.at(0))).arg(function);
    // The four read functions have the consecutive codes 1 to 4, and their data starts with the
    // byte count shown below.
    const bool read = function >= QModbusPdu::ReadCoils && function <= QModbusPdu::ReadInputRegisters;
    if (read && !data.isEmpty())
        return QStringLiteral("функция %1, %2 байт данных").arg(function).arg(quint8(data.at(0)));
    return QStringLiteral("функция %1").arg(function);
}
