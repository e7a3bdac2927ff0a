/*
 * Plays a USB-CAN adapter with CANopen nodes behind it, on top of a SerialPeer. Bytes from the
 * program reach onBytes() in the peer's thread, which cuts them into frames, logs them and passes
 * the 13-byte ones to answer(); SDO requests go on to answerSdo(), and deliver() turns the replies
 * into timed pieces. Meanwhile the test sets up nodes, scripts and refusals from its own thread.
 * m_mutex guards the state the two share and is not recursive: answer(), answerSdo(), deliver()
 * and node() run with it held and must not take it again.
 */
#include "usbcanpeer.h"

namespace {

const char Marker = char(0xAE);

quint8 at(const QByteArray &bytes, int i)
{
    // The cast to quint8 keeps bytes from 0x80 up from turning negative where char is signed. Past
    // the end the byte reads as 0.
    return i < bytes.size() ? quint8(bytes.at(i)) : 0;
}

quint32 key(quint16 index, quint8 subIndex)
{
    // The subindex fills the low 8 bits, so no two objects share a key: 0x1008 with subindex 0
    // gives 0x100800.
    return (quint32(index) << 8) | subIndex;
}

QByteArray sdoReply(int node, quint8 cs, const QByteArray &request, const QByteArray &data)
{
    QByteArray bytes;
    // Bytes 5 to 7 of the request frame are the index, low byte first, and the subindex. The reply
    // repeats them so that the client can match it to its request.
    bytes.append(char(cs)).append(request.mid(5, 3));
    bytes.append(data.left(4));
    // Fills up to 8 data bytes: an acknowledgement without data gets four zeros after the command
    // byte and the object's address.
    bytes.append(QByteArray(8 - bytes.size(), '\0'));
    return UsbCanPeer::frame(0x580 + node, bytes);
}

QByteArray le32(quint32 value)
{
    QByteArray bytes;
    // Low byte first: the abort code 0x06020000 goes out as 00 00 02 06.
    for (int i = 0; i < 4; ++i)
        bytes.append(char(value >> (8 * i)));
    return bytes;
}

} // namespace

UsbCanPeer::UsbCanPeer()
{
    m_heartbeat.setInterval(200);
    QObject::connect(&m_heartbeat, &QTimer::timeout, [this] {
        QByteArray bytes;
        // nodeIds() takes the mutex itself, so this handler must not hold it. The frames of all
        // nodes go out in one write, whatever setDelivery() and setSilent() say.
        for (int id : nodeIds())
            bytes += frame(0x700 + id, QByteArray(1, char(0x05)));
        m_peer.write(bytes);
    });
}

UsbCanPeer::~UsbCanPeer()
{
    // m_peer is declared first and so destroyed last, after the mutex and the node list its
    // responder uses. It is therefore closed here, while they still exist.
    close();
}

bool UsbCanPeer::open(const QString &path)
{
    // Set before the port opens, so that the first bytes already find their responder.
    m_peer.setResponder([this](const QByteArray &bytes, qint64 msecs) { return onBytes(bytes, msecs); });
    return m_peer.open(path);
}

void UsbCanPeer::close()
{
    m_heartbeat.stop();
    m_peer.close();
}

QString UsbCanPeer::errorString() const
{
    return m_peer.errorString();
}

void UsbCanPeer::addNode(int id)
{
    // The same ID added twice makes two nodes: both answer a reset, but SDO requests and the
    // setters reach only the first.
    std::lock_guard<std::mutex> lock(m_mutex);
    Node n;
    n.id = id;
    m_nodes.append(n);
}

void UsbCanPeer::setObject(int id, quint16 index, quint8 subIndex, const QByteArray &value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Node *n = node(id)) {
        n->values.insert(key(index, subIndex), value);
        // A new value lifts an abort set earlier for the object. setAbort() in turn leaves the
        // value in place, and the abort wins while it stands. Both ignore an unknown node ID.
        n->aborts.remove(key(index, subIndex));
    }
}

void UsbCanPeer::setAbort(int id, quint16 index, quint8 subIndex, quint32 code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Node *n = node(id))
        n->aborts.insert(key(index, subIndex), code);
}

QByteArray UsbCanPeer::object(int id, quint16 index, quint8 subIndex) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Node &n : m_nodes) {
        if (n.id == id)
            return n.values.value(key(index, subIndex));
    }
    return QByteArray();
}

void UsbCanPeer::scriptAnswers(int id, const QList<Answer> &answers)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces what is left of an earlier script rather than adding to it.
    if (Node *n = node(id))
        n->script = answers;
}

void UsbCanPeer::releaseLate()
{
    QByteArray bytes;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Node &n : m_nodes) {
            for (const QByteArray &f : qAsConst(n.held))
                bytes += f;
            n.held.clear();
        }
    }
    // Written after the lock's block has ended, so the peer's thread can enter onBytes() while
    // this call runs.
    m_peer.write(bytes);
}

void UsbCanPeer::setLssAnswer(quint8 cs, int error, quint8 code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lssAnswers.insert(cs, {error, code});
}

void UsbCanPeer::setSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_silent = silent;
}

void UsbCanPeer::setDelivery(Delivery delivery)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_delivery = delivery;
}

void UsbCanPeer::setHeartbeat(bool on)
{
    if (on)
        m_heartbeat.start();
    else
        m_heartbeat.stop();
}

void UsbCanPeer::write(const QByteArray &bytes, int gapMs)
{
    m_peer.write(bytes, gapMs);
}

QList<UsbCanPeer::Received> UsbCanPeer::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

QList<QByteArray> UsbCanPeer::frames() const
{
    QList<QByteArray> all;
    // received() locks and returns a copy, so the loop runs without the mutex. Taking it here as
    // well would lock it twice.
    for (const Received &r : received())
        all.append(r.bytes);
    return all;
}

QList<int> UsbCanPeer::nodeIds() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<int> ids;
    for (const Node &n : m_nodes)
        ids.append(n.id);
    return ids;
}

void UsbCanPeer::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Empties only the log. Nodes, scripts, held answers and a frame received in part stay as they
    // are.
    m_received.clear();
}

QByteArray UsbCanPeer::frame(int cobId, const QByteArray &data)
{
    QByteArray bytes;
    bytes.append(Marker).append(char(cobId >> 8)).append(char(cobId & 0xFF)).append(char(data.size()));
    bytes.append(data.left(8));
    // The marker and three header bytes plus 8 data bytes make 12, so short data is padded with
    // zeros and the closing marker is always byte 13. The DLC still gives the unpadded size.
    bytes.append(QByteArray(12 - bytes.size(), '\0'));
    bytes.append(Marker);
    return bytes;
}

// The caller must hold m_mutex. The pointer leads into m_nodes, so it must not be kept past the
// lock: a later addNode() may move the nodes.
UsbCanPeer::Node *UsbCanPeer::node(int id)
{
    for (Node &n : m_nodes) {
        if (n.id == id)
            return &n;
    }
    return nullptr;
}

// Runs in the serial peer's thread.
QList<SerialPeer::Piece> UsbCanPeer::onBytes(const QByteArray &bytes, qint64 msecs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_input.append(bytes);
    QList<SerialPeer::Piece> pieces;
    while (!m_input.isEmpty()) {
        if (m_input.at(0) == Marker) {
            // A frame may arrive in several reads. Its beginning stays in m_input until the rest
            // has come, and the frame is logged with the time of that last read.
            if (m_input.size() < 13)
                break;
            const QByteArray f = m_input.left(13);
            m_input.remove(0, 13);
            m_received.append({f, msecs});
            int delayMs = 5;
            const QList<QByteArray> replies = answer(f, &delayMs);
            pieces += deliver(replies, delayMs);
        } else if (m_input.at(0) == char(0xF1)) {
            if (m_input.size() < 3)
                break;
            m_received.append({m_input.left(3), msecs});
            m_input.remove(0, 3);
        } else {
            // A byte that starts neither a frame nor a command is dropped alone, so the search for
            // the next start goes on right behind it.
            m_input.remove(0, 1);
        }
    }
    // Checked only after the frames are handled: while silent, downloads still store their values
    // and scripted answers are still used up.
    if (m_silent)
        return {};
    return pieces;
}

QList<QByteArray> UsbCanPeer::answer(const QByteArray &f, int *delayMs)
{
    const int cob = (at(f, 1) << 8) | at(f, 2);
    const quint8 cs = at(f, 4);
    QList<QByteArray> out;
    if (cob == 0) {   // NMT
        const int target = at(f, 5);
        if (cs != 0x81 && cs != 0x82)
            return out;
        for (const Node &n : qAsConst(m_nodes)) {
            if (target == 0 || target == n.id)
                out.append(frame(0x700 + n.id, QByteArray(1, '\0')));
        }
    } else if (cob > 0x600 && cob < 0x680) {   // SDO request
        // Requests carry 0x600 plus the node ID, so 0x605 goes to node 5. An ID that no node has
        // gets no reply.
        if (Node *n = node(cob - 0x600))
            out = answerSdo(n, f, delayMs);
    } else if (cob == 0x7E5) {   // LSS
        const QPair<int, quint8> told = m_lssAnswers.value(cs, {0, 0});
        QByteArray reply(8, '\0');
        reply[0] = char(cs);
        reply[1] = char(told.first);
        reply[2] = char(told.second);
        if (cs == 0x04) {
            for (Node &n : m_nodes)
                n.configuring = at(f, 5) == 1;
        } else if (cs == 0x11 || cs == 0x13 || cs == 0x17) {
            for (Node &n : m_nodes) {
                if (!n.configuring)
                    continue;
                // With error 0 the node takes the ID and answers; with -1 it takes the ID and
                // stays quiet; with a positive error it keeps its old ID and answers with the
                // refusal.
                if (cs == 0x11 && told.first <= 0)
                    n.id = at(f, 5);
                if (told.first >= 0)
                    out.append(frame(0x7E4, reply));
            }
        }
    }
    return out;
}

QList<QByteArray> UsbCanPeer::answerSdo(Node *n, const QByteArray &f, int *delayMs)
{
    const quint8 cs = at(f, 4);
    const quint32 k = key(quint16(at(f, 5) | (at(f, 6) << 8)), at(f, 7));
    QList<QByteArray> out;
    if (cs == 0x80)
        return out;   // the client ended the transfer
    Answer scripted;
    // Each request uses up one scripted answer, whatever its object. With the script empty, the
    // defaults of Answer apply: 5 ms, no abort, neither lost nor late.
    if (!n->script.isEmpty())
        scripted = n->script.takeFirst();
    *delayMs = scripted.delayMs;
    // Comes before the upload and download branches, so a refused download leaves the value
    // unchanged. A scripted code takes precedence over the object's own.
    if (scripted.abort != 0 || n->aborts.contains(k)) {
        out.append(sdoReply(n->id, 0x80, f, le32(scripted.abort != 0 ? scripted.abort : n->aborts.value(k))));
    } else if (cs == 0x40) {
        if (!n->values.contains(k)) {
            out.append(sdoReply(n->id, 0x80, f, le32(0x06020000)));
        } else if (n->values.value(k).size() > 4) {
            out.append(sdoReply(n->id, 0x41, f, le32(quint32(n->values.value(k).size()))));
        } else {
            const QByteArray value = n->values.value(k).left(4);
            // Bits 2 and 3 tell how many of the four data bytes are unused: a 2-byte value gives
            // 0x43 | (2 << 2) = 0x4B.
            const quint8 reply = quint8(0x43 | ((4 - value.size()) << 2));
            out.append(sdoReply(n->id, reply, f, value));
        }
    } else if ((cs & 0xE0) == 0x20) {
        const int held = n->values.value(k).size();
        const bool sized = (cs & 0x03) == 0x03;
        // The same bits read backwards: 0x2F leaves 3 bytes unused and gives 1, 0x2B gives 2, 0x23
        // gives 4. Without a size all four count.
        const int given = sized ? 4 - ((cs >> 2) & 0x03) : 4;
        if (sized && held > 0 && given != held) {
            out.append(sdoReply(n->id, 0x80, f, le32(given > held ? 0x06070012 : 0x06070013)));
        } else {
            // For an object holding 2 bytes, a download with 0x22 stores only the first two of its
            // four. An object without a value takes all that is given.
            n->values.insert(k, f.mid(8, held > 0 && held < given ? held : given));
            out.append(sdoReply(n->id, 0x60, f, QByteArray()));
        }
    }
    // Only the answer to this request is dropped, after its work is done. Late answers held from
    // earlier requests still go out below.
    if (scripted.lost)
        out.clear();
    if (scripted.late) {
        n->held += out;
        return {};
    }
    out = n->held + out;
    n->held.clear();
    return out;
}

QList<SerialPeer::Piece> UsbCanPeer::deliver(const QList<QByteArray> &replies, int delayMs) const
{
    QList<SerialPeer::Piece> pieces;
    for (int i = 0; i < replies.size(); ++i) {
        const QByteArray &f = replies.at(i);
        switch (m_delivery) {
        case Whole:
            // The first reply waits the request's delay, each further one 20 ms.
            pieces.append({i == 0 ? delayMs : 20, f});
            break;
        case Split:
            pieces.append({i == 0 ? delayMs : 20, f.left(7)});
            pieces.append({60, f.mid(7)});
            break;
        case Paired:
            if (i % 2 == 0)
                pieces.append({i == 0 ? delayMs : 20, f});
            else
                pieces.last().bytes += f;
            break;
        }
    }
    return pieces;
}
