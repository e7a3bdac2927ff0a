/*
 * Answers Modbus TCP requests with frames put together by hand, so that each part of one can be
 * made wrong on purpose. The bytes of a connection gather in its own buffer, from which serve()
 * cuts whole requests and logs them. It echoes writes itself and passes other functions to
 * reply(), which picks the kind of answer by unit. Register values follow from the address, so an
 * answer for other registers can be told by its values.
 */
#include "faultpeer.h"

#include <QDataStream>
#include <QTcpSocket>

namespace {

// The length field counts the unit byte as well as the PDU, hence the + 1: a 5-byte PDU is
// announced as 6. A claimedPdu of 0 or more is announced in place of the real size; the bytes sent
// stay the same.
QByteArray adu(quint16 transaction, quint8 unit, const QByteArray &pdu, int claimedPdu = -1)
{
    QByteArray frame;
    QDataStream out(&frame, QIODevice::WriteOnly);
    out << transaction << quint16(0) << quint16((claimedPdu < 0 ? pdu.size() : claimedPdu) + 1) << unit;
    return frame + pdu;
}

} // namespace

FaultPeer::FaultPeer()
{
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // Not at the disconnect: a hang-up happens inside serve(),
            // which still holds the socket's buffer.
            connect(socket, &QObject::destroyed, this, [this, socket] { pending.remove(socket); });
        }
    });
}

QByteArray FaultPeer::goodPdu(quint16 address, quint16 count)
{
    QByteArray pdu;
    // The byte count is one byte wide, so it is right for up to 127 registers (254 bytes).
    pdu.append(char(3)).append(char(count * 2));
    for (quint16 i = 0; i < count; ++i) {
        const quint16 value = 0x4B58 + address + i - 200;
        pdu.append(char(value >> 8)).append(char(value & 0xFF));
    }
    return pdu;
}

void FaultPeer::serve(QTcpSocket *socket)
{
    QByteArray &buffer = pending[socket];
    buffer += socket->readAll();
    // Twelve bytes are the 7-byte header, the function and two 16-bit fields, the least that the
    // reads below need.
    while (buffer.size() >= 12) {
        QDataStream in(buffer);
        quint16 transaction, protocol, length;
        quint8 unit, function;
        quint16 address, count;
        in >> transaction >> protocol >> length >> unit >> function >> address >> count;
        // The length counts from the unit byte, so the frame takes 6 bytes more. A frame still
        // incomplete stays buffered until the next readyRead.
        if (buffer.size() < 6 + length)
            break;
        const QByteArray pdu = buffer.mid(7, length - 1);
        buffer.remove(0, 6 + length);
        ++requests;
        const QString at = QStringLiteral("fn%1 %2").arg(function).arg(address, 4, 16, QLatin1Char('0'));
        if (function == 6 || function == 16) {
            // The values: after address and value (6), or address, count
            // and byte count (16).
            QString values;
            const int first = function == 6 ? 3 : 6;
            const int end = function == 6 ? qMin(5, int(pdu.size())) : int(pdu.size());
            for (int i = first; i + 1 < end; i += 2)
                values += QStringLiteral("=%1").arg(quint16(uchar(pdu.at(i)) << 8 | uchar(pdu.at(i + 1))), 4, 16,
                                                    QLatin1Char('0'));
            received << at + values;
            QByteArray echo = pdu.left(5);
            // Address at bytes 1-2, value (6) or count (16) at 3-4.
            if (echo.size() == 5 && writeEcho != AsWritten) {
                // Index 2 is the low byte of the address, index 4 that of the value or count: 0005
                // is echoed as 0006. There is no carry, so 00ff becomes 0000.
                const int at = writeEcho == OtherRegister ? 2 : 4;
                echo[at] = char(echo.at(at) + 1);
            }
            socket->write(adu(transaction, unit, echo));
            continue;
        }
        received << at + QStringLiteral(" x%1").arg(count);
        reply(socket, transaction, unit, address, count);
    }
}

void FaultPeer::reply(QTcpSocket *socket, quint16 transaction, quint8 unit, quint16 address, quint16 count)
{
    const QByteArray good = goodPdu(address, count);
    // A unit without an entry of its own falls back to the mode of the whole peer.
    switch (unitModes.value(unit, mode)) {
    case Good:
        socket->write(adu(transaction, unit, good));
        break;
    case FewerValues: {
        // A consistent frame that carries half the registers asked for.
        const quint16 half = count / 2;
        // The faulty answers take their values from 100 registers further on, so that a caller who
        // accepts one ends up with values that differ from the right ones.
        socket->write(adu(transaction, unit, goodPdu(address + 100, half)));
        break;
    }
    // For two registers the header announces the 6-byte PDU, and 3 bytes of it follow.
    case CutFrame:
        // The header announces the whole answer; half of it comes.
        socket->write(adu(transaction, unit, good.left(good.size() / 2), good.size()));
        break;
    case WrongByteCount: {
        QByteArray pdu = goodPdu(address + 100, count);
        // Only the count inside the PDU is off: for two registers it says 6 where 4 bytes follow,
        // while the header length matches what is sent.
        pdu[1] = char(pdu.at(1) + 2);
        socket->write(adu(transaction, unit, pdu));
        break;
    }
    case WrongFunction: {
        QByteArray pdu = goodPdu(address + 100, count);
        pdu[0] = char(4);
        socket->write(adu(transaction, unit, pdu));
        break;
    }
    case OtherTransaction:
        socket->write(adu(transaction + 1, unit, goodPdu(address + 100, count)));
        break;
    case Garbage:
        socket->write(QByteArray::fromHex("deadbeef00ff13370102030405060708"));
        break;
    case Hangup:
        socket->disconnectFromHost();
        break;
    case MoreValues:
        socket->write(adu(transaction, unit, goodPdu(address, count + 3)));
        break;
    }
}
