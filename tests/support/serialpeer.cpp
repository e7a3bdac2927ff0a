/*
 * Plays the far end of a serial line from a thread of its own: it records the bytes that arrive
 * with their times, splits them into lines, and sends scripted or computed replies in timed
 * pieces. The caller's thread and run() meet in Shared, whose mutex guards the script, the records
 * and the queue going out. run() sleeps in poll() until bytes come, a piece falls due or a byte in
 * the m_wake pipe rouses it. open() starts the clock and the thread; close() joins the thread
 * before it closes the descriptors.
 */
#include "serialpeer.h"

#include "ptypair.h"
#include "serialports.h"
#include "windowfixture.h"

#include <QElapsedTimer>

#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

struct SerialPeer::Shared
{
    struct Pending
    {
        qint64 due = 0;      // milliseconds since open
        QByteArray bytes;
    };

    mutable std::mutex mutex;
    QElapsedTimer clock;
    QHash<QByteArray, QList<Piece>> script;
    Responder responder;
    QList<Byte> bytes;
    QList<QByteArray> lines;
    QByteArray partial;
    std::deque<Pending> outgoing;
    // Atomic because the loop in run() tests it without the mutex.
    std::atomic<bool> stop{false};

    // Queues pieces after whatever is queued; caller holds the mutex.
    void queue(const QList<Piece> &pieces)
    {
        qint64 due = clock.elapsed();
        // Due times never fall along the queue, so run() looks only at its front. With the clock
        // at 100 and the last piece due at 150, gaps of 20 and 30 give 170 and 200.
        if (!outgoing.empty())
            due = std::max(due, outgoing.back().due);
        for (const Piece &piece : pieces) {
            due += std::max(0, piece.gapMs);
            outgoing.push_back({due, piece.bytes});
        }
    }
};

SerialPeer::SerialPeer()
    : m_shared(std::make_shared<Shared>())
{
}

SerialPeer::~SerialPeer()
{
    close();
    if (m_line) {
        m_line.reset();
        useSystemSerialPorts();
    }
}

bool SerialPeer::openLine()
{
    close();
    m_line.reset(new PtyPair);
    if (!m_line->open()) {
        m_error = m_line->errorString();
        return false;
    }
    // Undone by the destructor, not by close().
    useAddedSerialPortsOnly();
    addSerialPortName(m_line->programEnd());
    return open(m_line->simEnd());
}

QString SerialPeer::programEnd() const
{
    return m_line ? m_line->programEnd() : QString();
}

void SerialPeer::closeLine()
{
    if (m_line)
        m_line->close();
}

bool SerialPeer::open(const QString &path)
{
    close();
    m_error.clear();
    m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0) {
        m_error = QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    termios tio{};
    // Raw mode keeps the terminal layer from echoing, turning '\r' into '\n' or holding bytes back
    // until a line is complete.
    if (tcgetattr(m_fd, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(m_fd, TCSANOW, &tio);
    }
    if (::pipe(m_wake) != 0) {
        m_error = QStringLiteral("no wake-up pipe: ") + QString::fromLocal8Bit(std::strerror(errno));
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    // run() drains this end until a read finds nothing; a blocking read would hang there.
    fcntl(m_wake[0], F_SETFL, O_NONBLOCK);
    m_shared->stop = false;
    m_shared->clock.start();
    m_thread = std::thread(&SerialPeer::run, this);
    return true;
}

void SerialPeer::close()
{
    if (m_thread.joinable()) {
        // Set before the wake-up byte, so that the thread finds it when poll() returns, even from
        // a wait without limit.
        m_shared->stop = true;
        const char c = 'x';
        (void)!::write(m_wake[1], &c, 1);
        m_thread.join();
    }
    for (int &fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool SerialPeer::isOpen() const
{
    return m_fd >= 0;
}

QString SerialPeer::errorString() const
{
    return m_error;
}

// `line` is matched without its '\r'. A second answer for the same line replaces the first.
void SerialPeer::answer(const QByteArray &line, const QList<Piece> &reply)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->script.insert(line, reply);
}

void SerialPeer::clearAnswers()
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->script.clear();
}

// The responder runs on the peer's thread with the mutex held, so it must not call methods here
// that lock it.
void SerialPeer::setResponder(Responder responder)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->responder = std::move(responder);
}

void SerialPeer::write(const QByteArray &bytes, int gapMs)
{
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->queue({{gapMs, bytes}});
    }
    // run() may be in a wait worked out before this piece was queued, so it has to be roused to
    // work it out again.
    if (m_wake[1] >= 0) {
        const char c = 'w';
        (void)!::write(m_wake[1], &c, 1);
    }
}

QList<SerialPeer::Byte> SerialPeer::receivedBytes() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->bytes;
}

QByteArray SerialPeer::received() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    QByteArray all;
    for (const Byte &b : m_shared->bytes)
        all.append(b.value);
    return all;
}

QList<QByteArray> SerialPeer::lines() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->lines;
}

// Drops a half-received line too, so the next byte starts a new one; the script and the queued
// pieces stay.
void SerialPeer::clear()
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->bytes.clear();
    m_shared->lines.clear();
    m_shared->partial.clear();
}

void SerialPeer::run()
{
    Shared &s = *m_shared;
    while (!s.stop) {
        int timeout = -1;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            const qint64 now = s.clock.elapsed();
            // Write what is due, in order.
            while (!s.outgoing.empty() && s.outgoing.front().due <= now) {
                const QByteArray bytes = s.outgoing.front().bytes;
                s.outgoing.pop_front();
                qint64 done = 0;
                // A write may take only part: if 4 of 10 bytes go, the next turn offers the other
                // 6.
                while (done < bytes.size()) {
                    const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
                    if (n > 0) {
                        done += n;
                    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                        pollfd out{m_fd, POLLOUT, 0};
                        ::poll(&out, 1, 100);
                    } else {
                        break;
                    }
                }
            }
            if (!s.outgoing.empty())
                timeout = int(std::max<qint64>(0, s.outgoing.front().due - now));
        }
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR)
            break;
        // Several calls may each have left a byte; one left behind would make the next poll()
        // return at once.
        if (fds[1].revents & POLLIN) {
            char drain[64];
            while (::read(m_wake[0], drain, sizeof drain) > 0) {
            }
        }
        if (fds[0].revents & (POLLHUP | POLLERR) && !(fds[0].revents & POLLIN)) {
            // The other end is not open (yet or any more): wait for a wake-up
            // or a due piece instead of spinning on the hang-up.
            pollfd wake{m_wake[0], POLLIN, 0};
            ::poll(&wake, 1, timeout < 0 ? 50 : std::min(timeout, 50));
            continue;
        }
        if (!(fds[0].revents & POLLIN))
            continue;
        char buffer[256];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        std::lock_guard<std::mutex> lock(s.mutex);
        const qint64 now = s.clock.elapsed();
        for (ssize_t i = 0; i < n; ++i) {
            s.bytes.append({buffer[i], now});
            if (buffer[i] != '\r') {
                s.partial.append(buffer[i]);
                continue;
            }
            // "AB\rC" yields the line "AB" and keeps "C" for the next read; a lone '\r' yields an
            // empty line.
            const QByteArray line = s.partial;
            s.partial.clear();
            s.lines.append(line);
            const auto found = s.script.constFind(line);
            if (found != s.script.constEnd())
                s.queue(found.value());
        }
        // Gets the chunk as read, not whole lines, so a message may be spread over several calls.
        // Its pieces go out after the scripted replies to the same chunk.
        if (s.responder)
            s.queue(s.responder(QByteArray(buffer, int(n)), now));
    }
}
