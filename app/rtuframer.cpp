#include "rtuframer.h"

#include "rtuframe.h"

namespace {

quint32 answerKey(int server, int function, int length)
{
    return quint32(quint8(server)) << 24 | quint32(quint8(function)) << 16 | quint32(length & 0xFFFF);
}

} // namespace

void RtuFramer::expectAnswerTo(int server, const QModbusPdu &request)
{
    const int length = rtuAnswerLengthTo(request);
    if (server < 1 || server > MaxServer || length < 0 || length > MaxFrame)
        return;
    const quint32 key = answerKey(server, request.functionCode(), length);
    asked.removeOne(key);
    asked.append(key);
    if (asked.size() > MaxAsked)
        asked.removeFirst();
}

QList<QByteArray> RtuFramer::take(const QByteArray &bytes)
{
    QList<QByteArray> frames;
    dropped.clear();
    buffer.append(bytes);
    frameFront(frames);
    return frames;
}

QList<QByteArray> RtuFramer::endFrame()
{
    QList<QByteArray> frames;
    dropped.clear();
    while (!buffer.isEmpty()) {
        // What is at the front was cut short: when it is an answer asked,
        // the rest of the buffer is its data.
        const int length = rtuAnswerLength(buffer);
        if (length > 0 && frontAsked(length))
            frontBroken(length);
        drop(1);
        frameFront(frames);
    }
    broken = 0;
    return frames;
}

void RtuFramer::clear()
{
    buffer.clear();
    broken = 0;
    dropped.clear();
}

bool RtuFramer::frontAsked(int length) const
{
    if (buffer.size() < 2)
        return false;
    const int server = quint8(buffer.at(0));
    const int function = quint8(buffer.at(1));
    return asked.contains(answerKey(server, function, length)) || asked.contains(answerKey(server, function, 0));
}

void RtuFramer::frontBroken(int length)
{
    if (length <= broken)
        return;
    broken = length;
    brokenUnder = quint8(buffer.at(0));
}

void RtuFramer::drop(int bytes)
{
    buffer.remove(0, bytes);
    broken = qMax(0, broken - bytes);
}

// Takes every whole answer at the front of the buffer, a byte at a time
// past what is none, and stops at a frame still coming.
void RtuFramer::frameFront(QList<QByteArray> &frames)
{
    while (!buffer.isEmpty()) {
        // No answer comes from address 0 (a broadcast) or 248-255: such a
        // byte (a transmitter letting go of the line leaves 00 or FF) is
        // dropped at once, not held while a frame could still follow it.
        const int server = quint8(buffer.at(0));
        const int length = server < 1 || server > MaxServer ? -1 : rtuAnswerLength(buffer);
        if (length < 0 || length > MaxFrame) {
            drop(1);
            continue;
        }
        if (length == 0 || buffer.size() < length)
            return;
        if (!rtuFrameIntact(buffer, length)) {
            if (frontAsked(length))
                frontBroken(length);
            drop(1);
            continue;
        }
        // Within a broken answer's data: bytes of a module's registers, or
        // the answer of a module that answered right behind it. Not taken,
        // but told.
        if (length <= broken) {
            dropped << Hidden{buffer.left(length), brokenUnder, frames.size()};
            drop(1);
            continue;
        }
        frames << buffer.left(length);
        drop(length);
    }
}
