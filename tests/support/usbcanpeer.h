#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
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
//     aborts with the object's abort code. An object that has a value
//     holds that many bytes: a download that gives its size must give that
//     one (else 0x06070012, too long, or 0x06070013, too short); one that
//     gives none (0x22) has the object's low bytes taken, as a node that
//     cuts a value to its object does.
//   - a node's next SDO requests may be answered as scripted
//     (scriptAnswers): late, refused, or carried out with the answer lost.
//   - NMT reset node (0x81, 0x82) to a node or to all: a boot-up message
//     from each node reset, in the order the nodes were added.
//   - LSS switch global, configure node-ID (every node in configuration
//     mode takes the new ID), configure bit timing and store: the LSS
//     answer 0x7E4 of each node in configuration mode, with error code 0,
//     or as setLssAnswer() says.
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
    // How a node answers one SDO request: after delayMs; with the abort
    // code `abort` (the request not carried out); when lost, carried out
    // with no answer; when late, its answer held back until the node's
    // next request comes, and sent just before that one's, or until
    // releaseLate().
    struct Answer
    {
        int delayMs = 5;
        quint32 abort = 0;
        bool lost = false;
        bool late = false;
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
    // The node's next SDO requests are answered one each by these, in
    // turn; then as usual.
    void scriptAnswers(int id, const QList<Answer> &answers);
    // Sends the late answers held back, now.
    void releaseLate();
    // The LSS service `cs` (0x11, 0x13, 0x17) is answered by each node with
    // `error` (and the maker's `code` for 0xFF), a refusal taking nothing;
    // error -1: not answered, the service carried out.
    void setLssAnswer(quint8 cs, int error, quint8 code = 0);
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
        QList<Answer> script;
        QList<QByteArray> held;   // late answers
    };

    QList<SerialPeer::Piece> onBytes(const QByteArray &bytes, qint64 msecs);
    // The replies to `frame`, and how long after it they start.
    QList<QByteArray> answer(const QByteArray &frame, int *delayMs);
    QList<QByteArray> answerSdo(Node *n, const QByteArray &frame, int *delayMs);
    QList<SerialPeer::Piece> deliver(const QList<QByteArray> &replies, int delayMs) const;
    Node *node(int id);

    SerialPeer m_peer;
    mutable std::mutex m_mutex;
    QList<Node> m_nodes;
    QByteArray m_input;
    QList<Received> m_received;
    Delivery m_delivery = Whole;
    QMap<quint8, QPair<int, quint8>> m_lssAnswers;
    bool m_silent = false;
    QTimer m_heartbeat;
};
