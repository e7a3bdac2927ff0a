#pragma once

#include <QModbusClient>
#include <QModbusDataUnit>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

class QModbusReply;

// Talks to one module straight through a Modbus client that its owner lends
// it, without the main window's request road: reads the module's coils,
// discrete inputs, input and holding registers, keeps the states of the
// last coil and discrete-input replies, and writes single coils, a coil
// mask and single holding registers. Failures come out as `errorString`.
//
// The client is not owned; once it is gone the slots send nothing. Each
// reply is taken by its own register type, so several reads (and writes)
// may be pending at once.
class ModulProvider : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxCoils = 32;
    static constexpr int MinServerAddress = 1;
    static constexpr int MaxServerAddress = 247;

    explicit ModulProvider(QModbusClient *client);

    // Slave address of every request, 1..247 (1 until set). False, and
    // nothing changed, for any other value.
    bool setServerAddress(int address);
    int serverAddress() const { return m_serverAddress; }

    // Number of coils, 0..32 (coilBits() holds 32). False, and nothing
    // changed, for any other value.
    bool setCoilCount(int count);
    int coilCount() const { return m_coilCount; }
    void setInputCount(quint8 count) { m_inputCount = count; }
    int inputCount() const { return m_inputCount; }
    void setAnalogInputCount(quint8 count) { m_analogInputCount = count; }
    int analogInputCount() const { return m_analogInputCount; }

    // Discrete input states of the last discrete-input reply, in address
    // order.
    QVector<quint16> inputs() const { return m_inputs; }
    // Coil states of the last coil reply: bit i is coil i.
    quint32 coilBits() const { return m_coilBits; }

    QModbusClient *client() const { return m_client; }

signals:
    void readFinished();
    void writeFinished();
    void errorString(QString str);
    void errorRead(int error);
    void errorWrite(int error);

public slots:
    void onReadPorperty();
    void onReadHoldingRegs(uint reg, uint count);
    void onReadAllCoils();
    void onReadInputs();
    void onReadAnalogInputs();
    void onReadReady(QModbusReply *reply);
    void onWriteOneCoil(uint index, uint data);
    void onWriteAllCoils(uint32_t data);
    void onWriteHoldingRegs(uint reg, uint data);

private:
    void onWriteReady(QModbusReply *reply, const QModbusDataUnit &unit);
    void sendRead(const QModbusDataUnit &unit, const QString &errorPrefix);
    void sendWrite(const QModbusDataUnit &unit);

    QPointer<QModbusClient> m_client;
    quint8 m_coilCount = 0;
    quint8 m_inputCount = 0;
    quint8 m_analogInputCount = 0;
    QVector<quint16> m_inputs;
    quint32 m_coilBits = 0;
    quint8 m_serverAddress = MinServerAddress;
};
