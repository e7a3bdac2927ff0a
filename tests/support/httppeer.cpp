/*
 * Serves canned HTTP answers from a table keyed by path, with marks on an entry that shorten, slow
 * or withhold its body. A request gathers in the buffer of its socket up to the empty line, is
 * logged and signalled, then goes to answer() or, for a held path, onto a waiting list. release()
 * works off that list and the one of stalled bodies. Each reply is meant for one connection, which
 * is closed after the body.
 */
#include "httppeer.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

HttpPeer::HttpPeer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &HttpPeer::onNewConnection);
}

HttpPeer::~HttpPeer()
{
    m_server.close();
}

bool HttpPeer::start()
{
    // Port 0 lets the system pick a free one, so port() and baseUrl() are of use only after this.
    return m_server.listen(QHostAddress(QHostAddress::LocalHost), 0);
}

quint16 HttpPeer::port() const
{
    return m_server.serverPort();
}

QString HttpPeer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(port());
}

void HttpPeer::serve(const QString &path, int status, const QByteArray &body,
                     const QList<QByteArray> &headers)
{
    // This replaces the whole entry, so marks such as cutShort() or stall() have to be set after
    // it.
    m_answers.insert(path, Answer{status, body, headers});
}

void HttpPeer::cutShort(const QString &path, int missing)
{
    // For a path not served before, this creates an entry with status 404 and an empty body.
    m_answers[path].missing = missing;
}

void HttpPeer::unsized(const QString &path)
{
    m_answers[path].unsized = true;
}

void HttpPeer::endless(const QString &path, qint64 bound)
{
    Answer &a = m_answers[path];
    a.unsized = true;
    a.endless = bound;
}

qint64 HttpPeer::endlessSent() const
{
    return m_endlessTotal;
}

// Tops the socket's unsent bytes up to a few chunks, each time the client
// has taken some.
void HttpPeer::feedEndless(QTcpSocket *socket, qint64 bound)
{
    static const QByteArray chunk(64 * 1024, 'x');
    // This count is per connection and is held against the bound; m_endlessTotal adds up all
    // connections.
    qint64 &sent = m_endlessSent[socket];
    while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * chunk.size()) {
        if (sent >= bound) {
            socket->disconnectFromHost();
            return;
        }
        // The last piece is cut to the bound: with 100000 bytes allowed, 65536 go first and then
        // 34464.
        const QByteArray piece = chunk.left(int(std::min<qint64>(chunk.size(), bound - sent)));
        socket->write(piece);
        sent += piece.size();
        m_endlessTotal += piece.size();
    }
}

void HttpPeer::trickle(const QString &path, int piece, int intervalMs)
{
    Answer &a = m_answers[path];
    a.tricklePiece = piece;
    a.trickleMs = intervalMs;
}

// The timer belongs to the socket: it ends with the connection.
void HttpPeer::startTrickle(QTcpSocket *socket, const QByteArray &body, int piece, int intervalMs)
{
    auto *timer = new QTimer(socket);
    auto sent = std::make_shared<int>(0);
    connect(timer, &QTimer::timeout, socket, [socket, timer, body, piece, sent] {
        if (socket->state() != QAbstractSocket::ConnectedState) {
            timer->stop();
            return;
        }
        // mid() stops at the end of the body: 10 bytes in pieces of 4 go out as 4, 4 and 2. An
        // empty body closes the connection on the first tick.
        socket->write(body.mid(*sent, piece));
        *sent += piece;
        if (*sent >= body.size()) {
            timer->stop();
            socket->disconnectFromHost();
        }
    });
    timer->start(intervalMs);
}

void HttpPeer::hold(const QString &path)
{
    m_held.insert(path);
}

void HttpPeer::stall(const QString &path, int bytes)
{
    m_answers[path].stallAt = bytes;
}

void HttpPeer::release()
{
    // The stall marks go first, so a reply that was both held and stalled is sent whole below.
    for (Answer &a : m_answers)
        a.stallAt = -1;
    // The list is copied and emptied before anything is written, so that nothing set off by the
    // writes can change it during the walk.
    const auto stalled = m_stalled;
    m_stalled.clear();
    for (const auto &s : stalled) {
        // The pointer is null when the client has left and its socket was deleted.
        if (s.first) {
            s.first->write(s.second);
            s.first->disconnectFromHost();
        }
    }
    m_held.clear();
    const auto waiting = m_waiting;
    m_waiting.clear();
    for (const auto &w : waiting) {
        if (w.first)
            answer(w.first, w.second);
    }
}

int HttpPeer::heldCount() const
{
    return m_waiting.size();
}

QStringList HttpPeer::requests() const
{
    return m_requests;
}

void HttpPeer::clearRequests()
{
    m_requests.clear();
}

void HttpPeer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // The tables are keyed by the bare pointer, so the entries must go with the socket: a
        // later one at the same address would take them over.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            m_endlessSent.remove(socket);
            socket->deleteLater();
        });
    }
}

void HttpPeer::onReadyRead(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    // A GET has no body: the request ends with its empty line.
    const int end = buffer.indexOf("\r\n\r\n");
    // The head may come in several pieces; what has come so far stays in the buffer.
    if (end < 0)
        return;
    const QByteArray requestLine = buffer.left(buffer.indexOf("\r\n"));
    buffer.remove(0, end + 4);
    const QList<QByteArray> words = requestLine.split(' ');
    const QString path = QString::fromLatin1(words.value(1));
    m_requests << path;
    // The signal comes before the look at m_held, so a directly connected slot can still hold this
    // very request.
    emit requestArrived(path);
    if (m_held.contains(path))
        m_waiting.append({QPointer<QTcpSocket>(socket), path});
    else
        answer(socket, path);
}

void HttpPeer::answer(QTcpSocket *socket, const QString &path)
{
    // A path not in the table yields a default Answer, which is a 404 with no body.
    const Answer a = m_answers.value(path);
    static const QHash<int, QByteArray> reasons = {
        {200, "OK"}, {301, "Moved Permanently"}, {302, "Found"}, {403, "Forbidden"},
        {404, "Not Found"}, {500, "Internal Server Error"}};
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(a.status) + ' '
            + reasons.value(a.status, "Status") + "\r\n";
    reply += "Content-Type: application/octet-stream\r\n";
    // A body of 100 bytes with 20 missing is announced as 120.
    if (!a.unsized)
        reply += "Content-Length: " + QByteArray::number(a.body.size() + a.missing) + "\r\n";
    for (const QByteArray &h : a.headers)
        reply += h + "\r\n";
    reply += "Connection: close\r\n\r\n";
    // When several marks are set, endless wins over trickle, and trickle over stall.
    if (a.endless >= 0) {
        socket->write(reply);
        const qint64 bound = a.endless;
        // Each time bytes have left the socket, the next ones are topped up.
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket, bound] { feedEndless(socket, bound); });
        feedEndless(socket, bound);
        return;
    }
    if (a.tricklePiece > 0) {
        socket->write(reply);
        startTrickle(socket, a.body, a.tricklePiece, a.trickleMs);
        return;
    }
    if (a.stallAt >= 0) {
        socket->write(reply + a.body.left(a.stallAt));
        m_stalled.append({QPointer<QTcpSocket>(socket), a.body.mid(a.stallAt)});
        return;
    }
    reply += a.body;
    socket->write(reply);
    // The socket closes only after its pending bytes have been written.
    socket->disconnectFromHost();
}
