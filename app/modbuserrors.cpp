/*
 * Turns Modbus errors and failed replies into the texts the user reads, and judges what the answer
 * to a write proves. For a reply, the properties attached to it are consulted before Qt's error
 * value, since they give a closer reason; the plain error text is the fallback, extended by the
 * exception code for a protocol error. Exception codes are split into those that refuse a request
 * and those that leave its outcome open. A write that finished without error is checked
 * separately, by comparing its raw answer with what was written. Nothing is kept between calls.
 */
#include "modbuserrors.h"

#include <QModbusPdu>
#include <QModbusReply>
#include <QVariant>

#include "convert.h"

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
    // Reached by an error value that none of the cases names.
    return QStringLiteral("Ошибки порта");
}

// The order of the tests decides the text: a mismatch wins over any error value, then come the
// reasons tied to a time-out, then the error itself. A property that was not set reads as empty,
// false or 0, so an ordinary reply falls through to the last part.
QString modbusErrorText(const QModbusReply *reply)
{
    const QString mismatch = reply->property(ReplyMismatchProperty).toString();
    if (!mismatch.isEmpty())
        return QStringLiteral("Modbus-Ответ не подходит к запросу: ") + mismatch;
    // The reasons are numbered from 1, so any of them reads as true here and an unset property as
    // false.
    if (reply->error() == QModbusDevice::TimeoutError && reply->property(ReplyNotSentProperty).toBool()) {
        switch (NotSentWhy(reply->property(ReplyNotSentProperty).toInt())) {
        case NotSentWhy::Late:
            return QStringLiteral("Modbus-Запрос не отправлен: модуль ответил на проверку связи позже таймаута: "
                                  "увеличьте таймаут");
        // Milliseconds are rounded up to whole seconds: 2000 gives 2 and 2001 gives 3.
        case NotSentWhy::Waiting:
            return QStringLiteral("Modbus-Запрос не отправлен: ждем запоздалых ответов модуля, до %1 с")
                .arg((reply->property(ReplyWaitMsProperty).toInt() + 999) / 1000);
        // Rounded up as above, but at least 1, so an answer that came just now is not told as 0
        // seconds ago.
        case NotSentWhy::Unanswered:
            return QStringLiteral("Modbus-Запрос не отправлен: модуль не ответил на проверку связи "
                                  "(последний ответ %1 с назад)")
                .arg(qMax(1, (reply->property(ReplyLastAnswerMsProperty).toInt() + 999) / 1000));
        case NotSentWhy::Slow:
            return QStringLiteral("Modbus-Запрос не отправлен: модуль отвечает позже таймаута (последний "
                                  "запоздалый ответ %1 с назад): увеличьте таймаут")
                .arg(qMax(1, (reply->property(ReplyLastAnswerMsProperty).toInt() + 999) / 1000));
        case NotSentWhy::Unproved:
            return QStringLiteral("Modbus-Запрос не отправлен: модуль отвечает, но его ответы пока нельзя "
                                  "отличить от запоздалых");
        // Takes NotSentWhy::Silent and any number outside the enumeration.
        default:
            return QStringLiteral("Modbus-Запрос не отправлен: модуль не ответил на проверку связи");
        }
    }
    const int hiddenUnder = reply->property(ReplyHiddenProperty).toInt();
    if (reply->error() == QModbusDevice::TimeoutError && hiddenUnder > 0)
        return QStringLiteral("Modbus-Ответ не принят: он пришел внутри оборванного кадра, начатого как ответ "
                              "модуля ID:%1")
            .arg(hiddenUnder);
    const QString text = modbusErrorText(reply->error());
    if (reply->error() != QModbusDevice::ProtocolError)
        return text;
    // A refused address reads "Modbus-Ошибка протокола (Mobus exception: 0x2)". The code cannot be
    // -1 here, since both conditions for that were ruled out above.
    return QStringLiteral("%1 (Mobus exception: 0x%2)").arg(text).arg(modbusExceptionCode(reply), 0, 16);
}

int modbusExceptionCode(const QModbusReply *reply)
{
    // A mismatch is not an exception from the module, even when the reply is marked as a protocol
    // error, so it has no code to give.
    if (reply->error() != QModbusDevice::ProtocolError || !reply->property(ReplyMismatchProperty).toString().isEmpty())
        return -1;
    const QModbusResponse response = reply->rawResult();
    // The cast to quint8 keeps a byte above 0x7F from turning negative where char is signed.
    return response.isException() && response.dataSize() > 0 ? quint8(response.data().at(0)) : 0xff;
}

// False does not mean that the request was carried out, only that the code does not rule it out;
// 0xff and -1 also give false.
bool exceptionRefuses(int code)
{
    switch (code) {
    case QModbusPdu::IllegalFunction:
    case QModbusPdu::IllegalDataAddress:
    case QModbusPdu::IllegalDataValue:
    case QModbusPdu::ServerDeviceBusy:
    case QModbusPdu::GatewayPathUnavailable: return true;
    default: return false;
    }
}

QString exceptionMeaning(int code)
{
    if (exceptionRefuses(code))
        return QString();
    switch (code) {
    case QModbusPdu::ServerDeviceFailure: return QStringLiteral("сбой модуля, его состояние неизвестно");
    case QModbusPdu::Acknowledge: return QStringLiteral("модуль принял запрос и еще выполняет его");
    case QModbusPdu::GatewayTargetDeviceFailedToRespond:
        return QStringLiteral("шлюз не получил ответа от модуля, модуль мог принять запрос");
    // Also the answer for 0xff and -1, so ask only about a reply that really was an exception.
    default: return QStringLiteral("неизвестный код, модуль мог выполнить запрос");
    }
}

QString modbusErrorText(const QModbusDevice *device)
{
    return modbusErrorText(device->error());
}

QString withQtText(const QString &text, const QString &qtText)
{
    // Avoids an empty "(Qt: )" at the end of the text.
    if (qtText.isEmpty())
        return text;
    return text + QStringLiteral(" (Qt: ") + qtText + QLatin1Char(')');
}

namespace {

// "0x0602 = 5" of a single write, "0x0600 x4" of a write of several.
QString echoText(quint16 address, quint16 second, bool single)
{
    return QStringLiteral("0x") + toHex(address, 4)
           + (single ? QStringLiteral(" = %1") : QStringLiteral(" x%1")).arg(second);
}

} // namespace

// Rebuilds the function, address and second word that a confirming answer must carry, then
// compares them with the raw response.
QString writeEchoMismatch(const QModbusReply *reply, const QModbusDataUnit &written)
{
    // Nobody answers a broadcast.
    if (reply->type() == QModbusReply::Broadcast)
        return QString();
    const bool coils = written.registerType() == QModbusDataUnit::Coils;
    // One value goes out with the single-write function and several with the multiple one, as Qt
    // chooses for a write request. The expected function and the meaning of the second word both
    // hang on this.
    const bool single = written.valueCount() == 1;
    const QModbusPdu::FunctionCode function =
        coils ? (single ? QModbusPdu::WriteSingleCoil : QModbusPdu::WriteMultipleCoils)
              : (single ? QModbusPdu::WriteSingleRegister : QModbusPdu::WriteMultipleRegisters);
    const quint16 value = written.values().isEmpty() ? 0 : written.value(0);
    // What the request carried after the address, as Qt builds it.
    const quint16 second = !single ? quint16(written.valueCount()) : coils ? (value ? 0xFF00 : 0x0000) : value;
    const quint16 address = quint16(written.startAddress());
    // A single coil travels as 0xFF00 or 0x0000 but is shown as 1 or 0: setting coil 0x0010 reads
    // "0x0010 = 1", while four registers from 0x0600 read "0x0600 x4".
    const QString asked = echoText(address, coils && single ? quint16(value ? 1 : 0) : second, single);

    const QModbusResponse echo = reply->rawResult();
    quint16 echoAddress = 0;
    quint16 echoSecond = 0;
    // The size is checked before decoding, because exactly two 16-bit words are read below.
    if (echo.functionCode() != function || echo.dataSize() != 4)
        return QStringLiteral("ответ не подтверждает запись %1 (ответ функции %2, %3 байт)")
            .arg(asked)
            .arg(int(echo.functionCode()))
            .arg(echo.dataSize());
    echo.decodeData(&echoAddress, &echoSecond);
    if (echoAddress == address && echoSecond == second)
        return QString();
    // A coil word other than 0xFF00 is shown as the number it is, so an odd answer stays visible.
    const quint16 shown = coils && single ? quint16(echoSecond == 0xFF00 ? 1 : echoSecond) : echoSecond;
    return QStringLiteral("ответ не подтверждает запись %1 (в ответе %2)")
        .arg(asked, echoText(echoAddress, shown, single));
}
