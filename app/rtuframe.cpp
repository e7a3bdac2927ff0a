/*
 * Builds serial frames for requests and measures and checks the answers. A caller takes a length
 * from rtuAnswerLength, waits until that many bytes are there, then hands the same length to
 * rtuFrameIntact. Sending and checking share rtuCrc, and no state is kept between calls.
 */
#include "rtuframe.h"

quint16 rtuCrc(const char *data, int size)
{
    quint16 crc = 0xFFFF;
    for (int i = 0; i < size; ++i) {
        // Without the cast, a byte from 0x80 up would sign-extend where char is signed and flip
        // the high half of the CRC too.
        crc ^= quint8(data[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

QByteArray rtuFrame(int server, const QModbusPdu &pdu)
{
    QByteArray frame;
    // pdu.size() counts the function code and the data; the address and two CRC bytes make 3 more.
    frame.reserve(pdu.size() + 3);
    frame.append(char(quint8(server)));
    frame.append(char(quint8(pdu.functionCode())));
    frame.append(pdu.data());
    const quint16 crc = rtuCrc(frame.constData(), frame.size());
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

int rtuAnswerLength(const QByteArray &bytes)
{
    if (bytes.size() < 2)
        return 0;
    const quint8 function = quint8(bytes.at(1));
    if (function & 0x80)
        return 5;   // address, function, exception code, CRC
    switch (function) {
    case QModbusPdu::ReadCoils:
    case QModbusPdu::ReadDiscreteInputs:
    case QModbusPdu::ReadHoldingRegisters:
    case QModbusPdu::ReadInputRegisters:
    case QModbusPdu::ReportServerId:
    case QModbusPdu::ReadWriteMultipleRegisters:
        // The third byte counts the data bytes: two registers give 4, so the frame is 5 + 4 = 9
        // bytes.
        return bytes.size() < 3 ? 0 : 5 + quint8(bytes.at(2));
    case QModbusPdu::WriteSingleCoil:
    case QModbusPdu::WriteSingleRegister:
    case QModbusPdu::WriteMultipleCoils:
    case QModbusPdu::WriteMultipleRegisters:
    case QModbusPdu::Diagnostics:   // we ask only the echo of one word
        return 8;
    case QModbusPdu::ReadExceptionStatus:
        return 5;
    case QModbusPdu::MaskWriteRegister:
        return 10;
    default:
        return -1;
    }
}

int rtuAnswerLengthTo(const QModbusPdu &request)
{
    const QByteArray data = request.data();
    // The count of items a read asks (for function 0x17, of the registers
    // it reads): the two bytes after its first address.
    const int count = data.size() >= 4 ? quint8(data.at(2)) << 8 | quint8(data.at(3)) : -1;
    switch (request.functionCode()) {
    case QModbusPdu::ReadCoils:
    case QModbusPdu::ReadDiscreteInputs:
        // Bits are rounded up to whole bytes: 10 coils take 2, a frame of 7.
        return count < 0 ? -1 : 5 + (count + 7) / 8;
    case QModbusPdu::ReadHoldingRegisters:
    case QModbusPdu::ReadInputRegisters:
    case QModbusPdu::ReadWriteMultipleRegisters:
        return count < 0 ? -1 : 5 + 2 * count;
    case QModbusPdu::ReportServerId:
        return 0;
    // Two bytes suffice, as the functions whose length needs the third are handled above.
    default:
        // A fixed length, told by the address and the function alone.
        return rtuAnswerLength(QByteArray(1, '\x01') + char(quint8(request.functionCode())));
    }
}

bool rtuFrameIntact(const QByteArray &bytes, int length)
{
    // Also turns away the lengths 0 and -1, which would index before the start below.
    if (length < 4 || bytes.size() < length)
        return false;
    const quint16 crc = quint16(quint8(bytes.at(length - 2)) | quint8(bytes.at(length - 1)) << 8);
    return rtuCrc(bytes.constData(), length - 2) == crc;
}
