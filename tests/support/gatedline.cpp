/*
 * Builds a serial Modbus RTU client with its gate and turns the gate's callback style into calls
 * that block until the request has ended. The event loop keeps running during the waits.
 */
#include "gatedline.h"

#include <QModbusReply>
#include <QSerialPort>
#include <QTest>

GatedLine::GatedLine(const QString &name, int timeoutMs, int retries, const std::function<void(RtuClient &)> &watch)
{
    client.setConnectionParameter(QModbusDevice::SerialPortNameParameter, name);
    client.setConnectionParameter(QModbusDevice::SerialBaudRateParameter, QSerialPort::Baud9600);
    client.setConnectionParameter(QModbusDevice::SerialDataBitsParameter, QSerialPort::Data8);
    client.setConnectionParameter(QModbusDevice::SerialParityParameter, QSerialPort::NoParity);
    client.setConnectionParameter(QModbusDevice::SerialStopBitsParameter, QSerialPort::OneStop);
    client.setTimeout(timeoutMs);
    if (watch)
        watch(client);
    gate.attach(&client, true, retries);
}

bool GatedLine::open()
{
    // connectDevice() only starts the opening, so the connected state is waited for, up to 10 s.
    return client.connectDevice()
           && QTest::qWaitFor([this] { return client.state() == QModbusDevice::ConnectedState; }, 10000);
}

QModbusDevice::Error askAndWait(QModbusClient *client, const QModbusDataUnit &unit, int server, bool write,
                                QModbusDataUnit *result, int waitMs, bool *heard)
{
    QObject owner;
    bool ended = false;
    // This value stands when the callback comes without a reply.
    QModbusDevice::Error error = QModbusDevice::ConnectionError;
    const bool sent = LineGate::send(client, &owner, {unit, server, write}, [&](QModbusReply *reply) {
        ended = true;
        if (!reply)
            return;
        error = reply->error();
        if (heard)
            *heard = LineGate::heard(reply);
        // Error, heard flag and result are all taken before the reply is given up for deletion.
        if (result)
            *result = reply->result();
        reply->deleteLater();
    });
    if (!sent)
        return QModbusDevice::ConnectionError;
    // UnknownError here means that no end came within waitMs, not that a reply reported it.
    if (!QTest::qWaitFor([&ended] { return ended; }, waitMs))
        return QModbusDevice::UnknownError;
    return error;
}
