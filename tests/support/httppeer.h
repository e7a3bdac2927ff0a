#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 at a free port, for tests of code
// that downloads. It answers GET requests from a table of path -> status,
// body and headers (404 for a path not in the table), logs the path of each
// request, and can hold the replies to a path until the test releases them.
//
//     HttpPeer peer;
//     QVERIFY(peer.start());
//     peer.serve("/update.json", 200, body);
//     setUpdateBaseUrl(peer.baseUrl());          // "http://127.0.0.1:<port>/"
//     ...
//     QCOMPARE(peer.requests(), QStringList{"/update.json"});
class HttpPeer : public QObject
{
    Q_OBJECT
public:
    explicit HttpPeer(QObject *parent = nullptr);
    ~HttpPeer() override;

    bool start();
    quint16 port() const;
    // "http://127.0.0.1:<port>/"
    QString baseUrl() const;

    // What a GET of `path` gets. `headers` are extra header lines such as
    // "Location: https://...".
    void serve(const QString &path, int status, const QByteArray &body,
               const QList<QByteArray> &headers = {});
    // The reply to `path` (served before) announces `missing` bytes more
    // than its body and closes the connection after the body: a download
    // cut short.
    void cutShort(const QString &path, int missing);
    // The reply to `path` (served before) names no length: the end of the
    // connection ends its body.
    void unsized(const QString &path);
    // The reply to `path` names no length and sends bytes ('x') without
    // end: as fast as the client takes them, never more than a few hundred
    // KB ahead of it, until the client closes the connection or `bound`
    // bytes have gone (then it closes it itself).
    void endless(const QString &path, qint64 bound = qint64(1) << 31);
    // The body bytes sent so far to endless replies.
    qint64 endlessSent() const;
    // The reply to `path` (served before) sends its head at once and its
    // body `piece` bytes at a time, one piece every `intervalMs`, then
    // closes the connection: a slow line.
    void trickle(const QString &path, int piece, int intervalMs);
    // Replies to `path` wait until release() is called.
    void hold(const QString &path);
    // Replies to `path` send their head and the first `bytes` of their body
    // at once, the rest when release() is called.
    void stall(const QString &path, int bytes);
    // Sends the replies held so far, and the rest of those stalled, and
    // holds nothing any more.
    void release();
    // The number of requests now waiting for release().
    int heldCount() const;

    // The paths requested, in order of arrival.
    QStringList requests() const;
    void clearRequests();

signals:
    void requestArrived(QString path);

private:
    struct Answer
    {
        int status = 404;
        QByteArray body;
        QList<QByteArray> headers;
        int missing = 0;
        bool unsized = false;
        int stallAt = -1;
        qint64 endless = -1;   // the bound of an endless body; -1: not endless
        int tricklePiece = 0;  // 0: the body at once
        int trickleMs = 0;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const QString &path);
    void feedEndless(QTcpSocket *socket, qint64 bound);
    void startTrickle(QTcpSocket *socket, const QByteArray &body, int piece, int intervalMs);

    QTcpServer m_server;
    QHash<QString, Answer> m_answers;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QSet<QString> m_held;
    QList<QPair<QPointer<QTcpSocket>, QString>> m_waiting;
    QList<QPair<QPointer<QTcpSocket>, QByteArray>> m_stalled;
    QStringList m_requests;
    QHash<QTcpSocket *, qint64> m_endlessSent;
    qint64 m_endlessTotal = 0;
};
