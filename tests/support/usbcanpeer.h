#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QTimer>

#include <mutex>

#include "serialpeer.h"

// A USB-CAN adapter with CANopen nodes behind it, at the far end of a
// PtyPair, for tests of the CANopen configurator. It takes the adapter's
// 13-byte frames (AE, COB-ID high, low, DLC, 8 data bytes, AE) and its
// bit-rate command F1 xx F1, logs each with the time it came, and answers
// as the nodes a test names would:
//
//   - SDO upload (0x40): the object's value in an expedited reply sized to
//     it, or its abort code; an object it does not have: 0x06020000. A
//     value longer than 4 bytes starts a segmented upload instead (0x41,
//     the size in data bytes 4..7); no segment follows. A client's abort
//     (0x80) gets no answer.
//   - SDO download (0x2x): takes the value and acknowledges (0x60), or
//     aborts with the object's abort code.
//   - NMT reset node (0x81, 0x82) to a node or to all: a boot-up message
//     from each node reset, in the order the nodes were added.
//   - LSS switch global, configure node-ID (every node in configuration
//     mode takes the new ID), configure bit timing and store: the LSS
//     answer 0x7E4 where the service has one.
//
//     PtyPair pty;
//     UsbCanPeer can;
//     QVERIFY2(can.open(pty.simEnd()), qPrintable(can.errorString()));
//     can.addNode(5);
//     can.setObject(5, 0x1008, 0, "ABCD");
//     ... the program reads 0x1008 of node 5 ...
//     QTRY_COMPARE(can.frames().size(), 1);
class UsbCanPeer
{
public:
    // How reply frames are written: each in one write, each split into 7
    // and 6 bytes with a gap, or two frames to a write.
    enum Delivery { Whole, Split, Paired };

    // One frame or adapter command received, with the milliseconds since
    // open() when its last byte came.
    struct Received
    {
        QByteArray bytes;
        qint64 msecs = 0;
    };

    UsbCanPeer();
    ~UsbCanPeer();
    UsbCanPeer(const UsbCanPeer &) = delete;
    UsbCanPeer &operator=(const UsbCanPeer &) = delete;

    bool open(const QString &path);
    void close();
    QString errorString() const;

    void addNode(int id);
    // The value an upload of the object gives (1 to 4 bytes, least
    // significant first; a longer one starts a segmented upload).
    void setObject(int id, quint16 index, quint8 subIndex, const QByteArray &value);
    void setAbort(int id, quint16 index, quint8 subIndex, quint32 code);
    // What a download wrote last to the object (empty: nothing).
    QByteArray object(int id, quint16 index, quint8 subIndex) const;
    // No answers at all while set (the frames are still logged).
    void setSilent(bool silent);
    void setDelivery(Delivery delivery);
    // A heartbeat (0x700 + ID, state 5) from every node every 200 ms while
    // the test's event loop runs.
    void setHeartbeat(bool on);
    // Writes raw bytes to the program, after gapMs.
    void write(const QByteArray &bytes, int gapMs = 0);

    QList<Received> received() const;
    QList<QByteArray> frames() const;
    QList<int> nodeIds() const;
    void clear();

    static QByteArray frame(int cobId, const QByteArray &data);

private:
    struct Node
    {
        int id = 0;
        bool configuring = false;
        QMap<quint32, QByteArray> values;   // key: index << 8 | subindex
        QMap<quint32, quint32> aborts;
    };

    QList<SerialPeer::Piece> onBytes(const QByteArray &bytes, qint64 msecs);
    QList<QByteArray> answer(const QByteArray &frame);
    QList<SerialPeer::Piece> deliver(const QList<QByteArray> &replies) const;
    Node *node(int id);

    SerialPeer m_peer;
    mutable std::mutex m_mutex;
    QList<Node> m_nodes;
    QByteArray m_input;
    QList<Received> m_received;
    Delivery m_delivery = Whole;
    bool m_silent = false;
    QTimer m_heartbeat;
};
