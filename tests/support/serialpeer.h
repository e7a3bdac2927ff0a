#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class PtyPair;

// The device at the far end of a serial line, for tests of the program's
// serial tools. It opens one end of a PtyPair (the other end is the
// program's port) in a thread of its own, so it answers while the test's
// event loop runs or waits:
//
//     PtyPair pty;
//     QVERIFY2(pty.open(), qPrintable(pty.errorString()));
//     SerialPeer peer;
//     QVERIFY2(peer.open(pty.simEnd()), qPrintable(peer.errorString()));
//     peer.answer("$012", {{0, "!01400600\r"}});          // one reply piece
//     peer.answer("^01M", {{0, "!01"}, {50, "7017\r"}});  // two, 50 ms apart
//     ... the program sends "$012\r" ...
//     QTRY_COMPARE(peer.lines(), QList<QByteArray>{"$012"});
//
// openLine() makes the PtyPair itself and lists its program end as the
// only serial port the program sees; programEnd() is then the port the
// tool opens.
//
// Every byte received is recorded with the time it came. A received line
// is the bytes up to a CR, without the CR; a line with a scripted answer
// is answered each time it comes, with the pieces written in order, each
// after its gap. write() sends bytes on demand. The peer understands no
// protocol: the script is all it knows.
class SerialPeer
{
public:
    // One piece of a reply: written gapMs milliseconds after the previous
    // piece (the first: after the line came).
    struct Piece
    {
        int gapMs = 0;
        QByteArray bytes;
    };
    // One byte received, with the milliseconds since open() when it came.
    struct Byte
    {
        char value = 0;
        qint64 msecs = 0;
    };

    SerialPeer();
    ~SerialPeer();
    SerialPeer(const SerialPeer &) = delete;
    SerialPeer &operator=(const SerialPeer &) = delete;

    // Opens the pty end `path` (raw, no echo) and starts the peer's thread.
    bool open(const QString &path);
    // Stops the thread and closes the end; unsent pieces are dropped.
    void close();
    bool isOpen() const;

    // Makes a PtyPair of the peer's own, makes its program end the only
    // serial port the program lists (the system's are hidden) and opens
    // the other end. When the peer goes, so does the pair, and the program
    // lists the system's ports again.
    bool openLine();
    // The program's end of the pair openLine() made.
    QString programEnd() const;
    // Closes that pair: the line goes away under the program, as when an
    // adapter is pulled; the peer stays as it is.
    void closeLine();
    QString errorString() const;

    // Answers each received `line` (without its CR) with `reply`.
    void answer(const QByteArray &line, const QList<Piece> &reply);
    // Forgets every scripted answer.
    void clearAnswers();
    // For devices that do not talk in CR-ended lines: `responder` gets the
    // bytes of every read, with the milliseconds since open(), in the
    // peer's thread, and returns the reply pieces to queue (none: no
    // reply). It must not call back into the peer.
    using Responder = std::function<QList<Piece>(const QByteArray &bytes, qint64 msecs)>;
    void setResponder(Responder responder);
    // Writes `bytes` after `gapMs` milliseconds (after pieces still queued).
    void write(const QByteArray &bytes, int gapMs = 0);

    // Everything received since open() or clear(), byte by byte with times.
    QList<Byte> receivedBytes() const;
    // The same bytes, in one array.
    QByteArray received() const;
    // The lines received (each ended by a CR, the CR left out), in order.
    QList<QByteArray> lines() const;
    // Forgets what was received (the script stays).
    void clear();

private:
    struct Shared;
    void run();

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
    std::unique_ptr<PtyPair> m_line;
    int m_fd = -1;
    int m_wake[2] = {-1, -1};
    QString m_error;
};

// Reply scripts can be columns of data-driven tests.
Q_DECLARE_METATYPE(SerialPeer::Piece)
Q_DECLARE_METATYPE(QList<SerialPeer::Piece>)
