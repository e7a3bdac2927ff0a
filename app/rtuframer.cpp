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
        const int length = rtuAnswerLength(buffer);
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
