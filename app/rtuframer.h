#pragma once

#include <QByteArray>
#include <QList>

// Tells RTU answers apart in the bytes that come from a serial line, by
// the length their function gives and their CRC, whoever they are from.
// Fed the bytes as they come (take) and told when the line has been silent
// long enough to end a frame (endFrame); each returns the whole answers
// with a right CRC it found, in the order they came, as they came
// (address .. CRC).
//   - A frame whose CRC is wrong, or a byte no answer starts with (an
//     address no module has, a function no answer of ours has), costs one
//     byte: the buffer is looked at again from the next.
//   - A frame still coming waits for the rest of its bytes: nothing is
//     looked for inside it, for its data may hold the bytes of another
//     answer.
//   - Once silence has ended it, what is left was never a whole frame: it
//     is dropped a byte at a time, and any whole answer behind or inside it
//     is found.
// The frames found do not depend on how the bytes were cut into reads.
class RtuFramer
{
public:
    // The longest RTU frame, and the highest address a module answers from.
    static const int MaxFrame = 256;
    static const int MaxServer = 247;

    QList<QByteArray> take(const QByteArray &bytes);
    QList<QByteArray> endFrame();
    // Bytes of a frame still coming (or of noise not yet ended).
    bool isEmpty() const { return buffer.isEmpty(); }
    int size() const { return buffer.size(); }
    void clear() { buffer.clear(); }

private:
    void frameFront(QList<QByteArray> &frames);

    QByteArray buffer;
};
