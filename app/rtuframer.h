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
//     (an answer behind noise) is. A whole answer so dropped is told
//     (hidden): it may be the answer of a module that answered right
//     behind the broken one, which is then lost to its request.
// The frames found, and those hidden, do not depend on how the bytes were
// cut into reads.
class RtuFramer
{
public:
    // The longest RTU frame, and the highest address a module answers from.
    static const int MaxFrame = 256;
    static const int MaxServer = 247;
    // How many kinds of answer (address, function, length) are kept as
    // asked, the latest.
    static const int MaxAsked = 256;

    // A whole answer with a right CRC dropped as the data of a broken
    // answer asked: the frame (address .. CRC), the address that broken
    // answer started with, and how many of the frames its take or endFrame
    // returned came before it.
    struct Hidden
    {
        QByteArray frame;
        int under = 0;
        int after = 0;
    };

    // The program sent `request` to `server`: its answer may come, now or
    // late.
    void expectAnswerTo(int server, const QModbusPdu &request);

    QList<QByteArray> take(const QByteArray &bytes);
    QList<QByteArray> endFrame();
    // What the last take or endFrame dropped as hidden, in the order it
    // came.
    const QList<Hidden> &hidden() const { return dropped; }
    // Bytes of a frame still coming (or of noise not yet ended).
    bool isEmpty() const { return buffer.isEmpty(); }
    int size() const { return buffer.size(); }
    // Forgets the bytes, not the answers asked.
    void clear();

private:
    void frameFront(QList<QByteArray> &frames);
    // The front's header is that of an answer asked, `length` bytes long.
    bool frontAsked(int length) const;
    // The front, `length` bytes, is a broken answer asked.
    void frontBroken(int length);
    void drop(int bytes);

    QByteArray buffer;
    // Bytes at the front that are the data of a broken answer asked, and
    // the address that answer started with.
    int broken = 0;
    int brokenUnder = 0;
    QList<Hidden> dropped;
    // Address << 24 | function << 16 | length (0: any), the latest last.
    QVector<quint32> asked;
};
