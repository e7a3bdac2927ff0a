/*
 * Pairs each connection from the program with one of its own to the peer and passes whole Modbus
 * TCP frames between them. A request that matches a hold has its transaction id noted, and the
 * answer with that id is then written later by a timer. The holds belong to the relay and serve
 * all its connections, while buffers and noted ids belong to one connection.
 */
#include "tcprelay.h"

#include <QHash>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace {

// The first whole Modbus TCP frame (MBAP header and PDU) taken off
// `buffer`, or an empty one while it has not all come.
QByteArray takeFrame(QByteArray &buffer)
{
    if (buffer.size() < 7)
        return QByteArray();
    // The length field counts the bytes after itself, so a frame is 6 + length long: a length of 6
    // means 12 bytes. uchar keeps bytes above 127 from turning negative.
    const int length = uchar(buffer.at(4)) << 8 | uchar(buffer.at(5));
    if (buffer.size() < 6 + length)
        return QByteArray();
    const QByteArray frame = buffer.left(6 + length);
    buffer.remove(0, 6 + length);
    return frame;
}

quint16 transactionOf(const QByteArray &frame)
{
    return quint16(uchar(frame.at(0)) << 8 | uchar(frame.at(1)));
}

} // namespace

TcpRelay::TcpRelay(quint16 peer, QObject *parent)
    : QTcpServer(parent)
    , peerPort(peer)
{
    connect(this, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket *program = nextPendingConnection())
            relay(program);
    });
}

void TcpRelay::holdNext(int unit, int function, int address, int ms)
{
    // Each entry serves one request, and the oldest match goes first; two equal calls hold back
    // two answers.
    holds.append({unit, function, address, ms});
}

void TcpRelay::relay(QTcpSocket *program)
{
    // As a child of `program`, the peer socket is deleted along with it.
    auto *peer = new QTcpSocket(program);
    // Requests and answers on their way, and the hold of each transaction
    // whose answer is held back.
    struct Link
    {
        QByteArray fromProgram, fromPeer;
        QHash<quint16, int> holdMs;
    };
    auto link = std::make_shared<Link>();
    const QPointer<QTcpSocket> back(program);

    const auto passRequests = [this, program, peer, link] {
        link->fromProgram += program->readAll();
        // The program may send before the peer is connected. Its bytes wait in fromProgram until
        // the connected signal runs this again.
        if (peer->state() != QAbstractSocket::ConnectedState)
            return;
        for (QByteArray frame = takeFrame(link->fromProgram); !frame.isEmpty();
             frame = takeFrame(link->fromProgram)) {
            const int unit = frame.size() > 6 ? uchar(frame.at(6)) : -1;
            const int function = frame.size() > 7 ? uchar(frame.at(7)) : -1;
            const int address = frame.size() > 9 ? uchar(frame.at(8)) << 8 | uchar(frame.at(9)) : -1;
            for (int i = 0; i < holds.size(); ++i) {
                const Hold &h = holds.at(i);
                if (h.unit == unit && h.function == function && h.address == address) {
                    // `h` refers into `holds`, so its ms must be read before removeAt().
                    link->holdMs.insert(transactionOf(frame), h.ms);
                    holds.removeAt(i);
                    break;
                }
            }
            peer->write(frame);
        }
    };
    connect(program, &QTcpSocket::readyRead, this, passRequests);
    connect(peer, &QTcpSocket::connected, this, passRequests);
    connect(peer, &QTcpSocket::readyRead, this, [this, peer, link, back] {
        link->fromPeer += peer->readAll();
        for (QByteArray frame = takeFrame(link->fromPeer); !frame.isEmpty(); frame = takeFrame(link->fromPeer)) {
            // take() also forgets the id, so a later request reusing it is not delayed; an id
            // without a hold gives 0.
            const int ms = link->holdMs.take(transactionOf(frame));
            if (ms <= 0) {
                back->write(frame);
                continue;
            }
            ++heldCount;
            // With `back` as its context the timer does not fire once the program's socket is
            // gone. Later answers pass meanwhile.
            QTimer::singleShot(ms, back, [back, frame] { back->write(frame); });
        }
    });
    connect(program, &QTcpSocket::disconnected, program, &QObject::deleteLater);
    connect(peer, &QTcpSocket::disconnected, program, &QTcpSocket::disconnectFromHost);
    peer->connectToHost(QHostAddress::LocalHost, peerPort);
}
