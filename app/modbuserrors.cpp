#include "modbuserrors.h"

#include <QModbusPdu>
#include <QModbusReply>

QString modbusErrorText(QModbusDevice::Error error)
{
    switch (error) {
    case QModbusDevice::NoError: return QStringLiteral("Modbus-Ошибок нет");
    case QModbusDevice::ReadError: return QStringLiteral("Modbus-Ошибка чтения");
    case QModbusDevice::WriteError: return QStringLiteral("Modbus-Ошибка записи");
    case QModbusDevice::ConnectionError: return QStringLiteral("Modbus-Ошибка соединения");
    case QModbusDevice::ConfigurationError: return QStringLiteral("Modbus-Ошибка конфигурации");
    case QModbusDevice::TimeoutError: return QStringLiteral("Modbus-Ошибка таймаута");
    case QModbusDevice::ProtocolError: return QStringLiteral("Modbus-Ошибка протокола");
    case QModbusDevice::ReplyAbortedError: return QStringLiteral("Modbus-Ошибка! ответ прерван");
    case QModbusDevice::UnknownError: return QStringLiteral("Modbus-Неизвесная ошибка");
    }
    return QStringLiteral("Ошибки порта");
}

QString modbusErrorText(const QModbusReply *reply)
{
    const QString text = modbusErrorText(reply->error());
    if (reply->error() != QModbusDevice::ProtocolError)
        return text;
    const QModbusResponse response = reply->rawResult();
    quint8 code = 0xff;
    if (response.isException() && response.dataSize() > 0)
        code = quint8(response.data().at(0));
    return QStringLiteral("%1 (Mobus exception: 0x%2)").arg(text).arg(int(code), 0, 16);
}

QString modbusErrorText(const QModbusDevice *device)
{
    return modbusErrorText(device->error());
}

QString withQtText(const QString &text, const QString &qtText)
{
    if (qtText.isEmpty())
        return text;
    return text + QStringLiteral(" (Qt: ") + qtText + QLatin1Char(')');
}
