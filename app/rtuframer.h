#pragma once

#include <QByteArray>
#include <QList>
#include <QModbusPdu>
#include <QVector>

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
//     is dropped a byte at a time, and any whole answer behind it is found.
//   - A broken frame (its CRC wrong, or cut short by silence) that starts
//     as the answer to a request the program sent (expectAnswerTo: its
//     address, function and byte count) is that answer: a frame lying
//     wholly within the length its header gives is its data, and is not
//     handed on. A whole answer that starts within it and ends past it
//     (an answer behind noise) is.
// The frames found do not depend on how the bytes were cut into reads.
class RtuFramer
{
public:
    // The longest RTU frame, and the highest address a module answers from.
    static const int MaxFrame = 256;
    static const int MaxServer = 247;
    // How many kinds of answer (address, function, length) are kept as
    // asked, the latest.
    static const int MaxAsked = 256;

    // The program sent `request` to `server`: its answer may come, now or
    // late.
    void expectAnswerTo(int server, const QModbusPdu &request);

    QList<QByteArray> take(const QByteArray &bytes);
    QList<QByteArray> endFrame();
    // Bytes of a frame still coming (or of noise not yet ended).
    bool isEmpty() const { return buffer.isEmpty(); }
    int size() const { return buffer.size(); }
    // Forgets the bytes, not the answers asked.
    void clear();

private:
    void frameFront(QList<QByteArray> &frames);
    // The front's header is that of an answer asked, `length` bytes long.
    bool frontAsked(int length) const;
    void drop(int bytes);

    QByteArray buffer;
    // Bytes at the front that are the data of a broken answer asked.
    int broken = 0;
    // Address << 24 | function << 16 | length (0: any), the latest last.
    QVector<quint32> asked;
};
