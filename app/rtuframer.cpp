#include "rtuframer.h"

#include "rtuframe.h"

QList<QByteArray> RtuFramer::take(const QByteArray &bytes)
{
    QList<QByteArray> frames;
    buffer.append(bytes);
    frameFront(frames);
    return frames;
}

QList<QByteArray> RtuFramer::endFrame()
{
    QList<QByteArray> frames;
    while (!buffer.isEmpty()) {
        buffer.remove(0, 1);
        frameFront(frames);
    }
    return frames;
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
            buffer.remove(0, 1);
            continue;
        }
        if (length == 0 || buffer.size() < length)
            return;
        if (!rtuFrameIntact(buffer, length)) {
            buffer.remove(0, 1);
            continue;
        }
        frames << buffer.left(length);
        buffer.remove(0, length);
    }
}
