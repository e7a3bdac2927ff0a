/*
 * Owns the serial port of a CAN adapter and cuts its byte stream into frames. readData() appends
 * what arrives to buffer, takeFrame() takes whole frames off the front, and each goes out as
 * frameReceived; pieceTimer drops a remainder that never completes. Packets are written straight
 * to the port without checking their layout. A read or resource error closes the port before
 * portLost is emitted, and static helpers put SDO abort codes into words.
 */
#include "can_open.h"

#include <QDebug>

#include "convert.h"
#include "serialports.h"

CAN_Open::CAN_Open(QObject *parent)
    : QObject(parent)
    , port(new QSerialPort(this))
{
    pieceTimer.setSingleShot(true);
    pieceTimer.setInterval(pieceTimeoutMs());
    connect(&pieceTimer, &QTimer::timeout, this, &CAN_Open::onPieceTimeout);
    connect(port, &QSerialPort::readyRead, this, &CAN_Open::readData);
    connect(port, &QSerialPort::errorOccurred, this, &CAN_Open::onError);
}

CAN_Open::~CAN_Open()
{
    // Closing can raise signals, which must not call back into an object that is being destroyed.
    port->disconnect(this);
    if (port->isOpen())
        port->close();
}

bool CAN_Open::openPort(const QString &portName)
{
    if (port->isOpen())
        port->close();
    // Bytes left from the previous link must not join the first bytes of the new one and form a
    // false frame.
    buffer.clear();
    pieceTimer.stop();
    port->setPortName(portName);
    port->setBaudRate(QSerialPort::Baud115200, QSerialPort::AllDirections);
    port->setDataBits(QSerialPort::Data8);
    port->setStopBits(QSerialPort::OneStop);
    port->setParity(QSerialPort::NoParity);
    port->setFlowControl(QSerialPort::NoFlowControl);
    if (!port->open(QIODevice::ReadWrite))
        return false;
    qDebug() << "Connected " << portName;
    return true;
}

void CAN_Open::closePort()
{
    pieceTimer.stop();
    buffer.clear();
    if (!port->isOpen())
        return;
    port->close();
    qDebug() << "Disconnected " << port->portName();
}

bool CAN_Open::isOpen() const
{
    return port->isOpen();
}

QString CAN_Open::portName() const
{
    return port->portName();
}

QString CAN_Open::errorString() const
{
    return port->errorString();
}

bool CAN_Open::writePacket(const QByteArray &packet)
{
    if (!port->isOpen())
        return false;
    // True means the port accepted the whole packet into its queue, not that the bytes have left
    // the machine.
    return port->write(packet) == packet.size();
}

void CAN_Open::readData()
{
    buffer.append(port->readAll());
    QByteArray frame;
    while (takeFrame(buffer, &frame)) {
        emit frameReceived(frame);
        if (!port->isOpen())
            return;   // a receiver closed the link
    }
    // Each read that leaves a remainder restarts the timer, so the limit counts from the last
    // bytes received and not from the start marker.
    if (buffer.isEmpty())
        pieceTimer.stop();
    else
        pieceTimer.start();
}

bool CAN_Open::takeFrame(QByteArray &buffer, QByteArray *frame)
{
    for (;;) {
        const int start = buffer.indexOf(Marker);
        if (start < 0) {
            buffer.clear();
            return false;
        }
        buffer.remove(0, start);
        if (buffer.size() < FrameSize)
            return false;
        // Only the marker is dropped on a mismatch, since the real start may lie among the bytes
        // after it. With a stray AE before a frame, this test looks at that frame's last data
        // byte; unless that is AE too, one byte goes and the next round finds the frame.
        if (buffer.at(FrameSize - 1) != Marker) {
            buffer.remove(0, 1);   // no frame here: look for the next start
            continue;
        }
        *frame = buffer.left(FrameSize);
        buffer.remove(0, FrameSize);
        return true;
    }
}

void CAN_Open::onError(QSerialPort::SerialPortError error)
{
    // A failed opening is told by openPort() through its result and must not be reported as a lost
    // port.
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError)
        return;
    // A further error from the same failure finds the port already closed and is not reported
    // twice.
    if (!port->isOpen())
        return;
    // The text is copied first because closing a QIODevice resets it. The signal comes last, so
    // receivers see a closed port.
    const QString reason = port->errorString();
    closePort();
    emit portLost(reason);
}

void CAN_Open::onPieceTimeout()
{
    // Taken out before the signal, so that the bytes after it start a new frame search.
    const QByteArray piece = buffer;
    buffer.clear();
    if (!piece.isEmpty())
        emit pieceDropped(piece);
}

QString CAN_Open::getErrorStr(const QByteArray &frame)
{
    // Frame bytes 8 to 11 are data bytes 4 to 7. The bytes 00 00 02 06 give 0x06020000, the code
    // for an object that does not exist.
    quint32 code = 0;
    for (int i = 0; i < 4; ++i)
        code |= quint32(quint8(frame.size() > 8 + i ? frame.at(8 + i) : 0)) << (8 * i);
    qDebug() << "Error code :" << code;
    return errorText(code);
}

QString CAN_Open::errorText(quint32 code)
{
    struct Row
    {
        quint32 code;
        const char *text;
    };
    // Every abort code of the CANopen SDO protocol.
    static const Row rows[] = {
        {0x05030000, "Не изменился мерцающий (toggle) бит"},
        {0x05040000, "Тайм-аут SDO протокола"},
        {0x05040001, "Неверная или неизвестная команда протокола"},
        {0x05040002, "Неверный размер блока (только для блочной передачи)"},
        {0x05040003, "Неверный номер последовательности (только для блочной передачи)"},
        {0x05040004, "Ошибка CRC (только для блочной передачи)"},
        {0x05040005, "Недостаточно памяти"},
        {0x06010000, "Запрашиваемый доступ к объекту не поддерживается"},
        {0x06010001, "Попытка чтения объекта доступного только для записи"},
        {0x06010002, "Попытка записи объекта доступного только для чтения"},
        {0x06020000, "Объект не существует"},
        {0x06040041, "Объект не может быть отображен в PDO"},
        {0x06040042, "Полная длина отображаемых объектов превышает максимальный размер PDO (64 бита)"},
        {0x06040043, "Общая несовместимость параметров"},
        {0x06040047, "Общая внутренняя несовместимость в устройстве"},
        {0x06060000, "Отказ в доступе из-за аппаратной ошибки"},
        {0x06070010, "Неподходящий тип данных или длина сервисного параметра"},
        {0x06070012, "Неподходящий тип данных: длина сервисного параметра слишком велика"},
        {0x06070013, "Неподходящий тип данных: длина сервисного параметра слишком мала"},
        {0x06090011, "Субиндекс не существует"},
        {0x06090030, "Значение параметра вне диапазона (только для записи данных)"},
        {0x06090031, "Значение параметра превышает верхний предел"},
        {0x06090032, "Значение параметра превышает нижний предел"},
        {0x06090036, "Максимальное значение меньше минимального"},
        {0x060A0023, "Ресурс недоступен: SDO соединение"},
        {0x08000000, "Общая ошибка"},
        {0x08000020, "Данные не могут быть переданы приложению"},
        {0x08000021, "Данные не могут быть переданы приложению из-за особенностей локального управления"},
        {0x08000022, "Данные не могут быть переданы приложению вследствие текущего состояния устройства"},
        {0x08000023, "Не удалось динамически сгенерировать объектный словарь или нет объектного словаря"},
        {0x08000024, "Нет данных"},
    };
    for (const Row &row : rows) {
        if (row.code == code)
            return QString::fromUtf8(row.text);
    }
    return QStringLiteral("Неизвестный код ошибки 0x") + toHex(code, 8);
}

QString CAN_Open::openFailure() const
{
    // Built from the port's last error, so it has to be asked before another opening replaces that
    // error.
    return QStringLiteral("порт ") + serialPortFailure(port->error(), QStringLiteral("не открывается"));
}
