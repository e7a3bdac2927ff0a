#include "modulprovider.h"

#include "linegate.h"

#include "dataunits.h"
#include "modbuserrors.h"
#include "packetoutcome.h"

#include <QDebug>
#include <QModbusClient>
#include <QModbusReply>

namespace {
// One past the last Modbus address: a request must end at or before it,
// or the address would wrap round to the start of the bank.
const uint AddressSpace = 0x10000;

const QString OutOfRange = QStringLiteral("адрес вне диапазона");
const QString WriteError = QStringLiteral("Ошибка записи: ");
} // namespace

ModulProvider::ModulProvider(QModbusClient *client)
    : QObject(nullptr)
    , m_client(client)
{
}

bool ModulProvider::setServerAddress(int address)
{
    if (address < MinServerAddress || address > MaxServerAddress)
        return false;
    m_serverAddress = quint8(address);
    return true;
}

bool ModulProvider::setCoilCount(int count)
{
    if (count < 0 || count > MaxCoils)
        return false;
    m_coilCount = quint8(count);
    return true;
}

void ModulProvider::onReadPorperty()
{
}

void ModulProvider::onReadHoldingRegs(uint reg, uint count)
{
    const QString prefix = QStringLiteral("Ошибка чтения регистров");
    count %= AddressSpace;
    if (!m_client || count == 0)
        return;
    if (reg >= AddressSpace || reg + count > AddressSpace) {
        emit errorString(prefix + QStringLiteral(": ") + OutOfRange);
        return;
    }
    sendRead(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, int(reg), quint16(count)), prefix);
}

void ModulProvider::onReadAllCoils()
{
    // A read of no coils is not sent: a module answers it with an exception.
    if (!m_client || m_coilCount == 0)
        return;
    sendRead(coilsUnit(0, m_coilCount), QStringLiteral("Ошибка чтения выходов"));
}

void ModulProvider::onReadInputs()
{
    if (!m_client || m_inputCount == 0)
        return;
    sendRead(discreteInputsUnit(0, m_inputCount), QStringLiteral("Ошибка чтения дискретных входов"));
}

void ModulProvider::onReadAnalogInputs()
{
    if (!m_client || m_analogInputCount == 0)
        return;
    sendRead(inputRegistersUnit(0, m_analogInputCount), QStringLiteral("Ошибка чтения аналоговых входов"));
}

void ModulProvider::sendRead(const QModbusDataUnit &unit, const QString &errorPrefix)
{
    if (!LineGate::send(m_client, this, {unit, m_serverAddress, false}, [this](QModbusReply *reply) {
            if (reply)
                onReadReady(reply);
        }))
        emit errorString(errorPrefix + modbusErrorText(m_client));
}

void ModulProvider::onReadReady(QModbusReply *reply)
{
    reply->deleteLater();

    const QModbusDataUnit unit = reply->result();
    const int length = unitLength(unit);
    qDebug() << "reply OK" << "count" << unit.valueCount();

    // A Modbus exception is as much a failed read as a time-out: the owner
    // hears of both.
    if (reply->error() != QModbusDevice::NoError) {
        emit errorString(QStringLiteral("Ошибка чтения: ") + modbusErrorText(reply));
        return;
    }
    if (length == 0)
        return;

    // The reply says itself what it holds: with several reads pending, the
    // type of the latest request says nothing about this one.
    switch (unit.registerType()) {
    case QModbusDataUnit::DiscreteInputs:
        m_inputs.clear();
        for (int i = 0; i < length; ++i)
            m_inputs.append(unit.value(i));
        break;
    case QModbusDataUnit::Coils:
        m_coilBits = 0;
        for (int i = 0; i < length && i < MaxCoils; ++i) {
            if (unit.value(i) != 0)
                m_coilBits |= quint32(1) << i;
        }
        break;
    case QModbusDataUnit::InputRegisters:
    case QModbusDataUnit::HoldingRegisters:
        break;
    default:
        emit errorString(QStringLiteral("Неверный регистр"));
        break;
    }
}

void ModulProvider::onWriteOneCoil(uint index, uint data)
{
    if (!m_client)
        return;
    if (index >= AddressSpace) {
        emit errorString(WriteError + OutOfRange);
        return;
    }
    QModbusDataUnit unit(QModbusDataUnit::Coils, int(index), 1);
    unit.setValue(0, quint16(data & 0xFFFF) != 0 ? 1 : 0);
    sendWrite(unit);
}

void ModulProvider::onWriteAllCoils(uint32_t data)
{
    for (int i = 0; i < m_coilCount; ++i)
        onWriteOneCoil(uint(i), (data >> (i % MaxCoils)) & 1u);
}

void ModulProvider::onWriteHoldingRegs(uint reg, uint data)
{
    if (!m_client)
        return;
    if (reg >= AddressSpace) {
        emit errorString(WriteError + OutOfRange);
        return;
    }
    sendWrite(holdingValueUnit(quint16(reg), quint16(data & 0xFFFF)));
}

void ModulProvider::sendWrite(const QModbusDataUnit &unit)
{
    if (!LineGate::send(m_client, this, {unit, m_serverAddress, true}, [this, unit](QModbusReply *reply) {
            if (reply)
                onWriteReady(reply, unit);
        }))
        emit errorString(WriteError + modbusErrorText(m_client));
}

// A write is confirmed only by an echo that names what was written.
void ModulProvider::onWriteReady(QModbusReply *reply, const QModbusDataUnit &unit)
{
    reply->deleteLater();
    PacketOutcome::End end = PacketOutcome::End::Confirmed;
    const QString error = PacketOutcome::replyError(reply, unit, &end);
    if (!error.isEmpty())
        emit errorString(PacketOutcome::outcomeText(m_serverAddress, {unit}, {error}, {end}));
}
