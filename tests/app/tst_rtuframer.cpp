// The RTU framer on its own: bytes in reads as a port hands them over,
// and the silence that ends a frame, against the answers it hands on.

#include <QtTest>

#include "rtuframe.h"
#include "rtuframer.h"

namespace {

using Frames = QList<QByteArray>;

QByteArray framed(const QByteArray &body)
{
    const quint16 crc = rtuCrc(body.constData(), body.size());
    return body + char(crc & 0xFF) + char(crc >> 8);
}

// A read answer of `unit` holding `data`.
QByteArray readAnswer(int unit, const QByteArray &data)
{
    return framed(QByteArray(1, char(unit)) + char(3) + char(data.size()) + data);
}

const QByteArray One = readAnswer(1, QByteArray("\x12\x34\x56\x78", 4));
const QByteArray Two = readAnswer(2, QByteArray("\x0A\x0B\x0C\x0D", 4));
// Unit 1's answer whose data holds unit 2's whole answer.
const QByteArray Holding = readAnswer(1, Two + QByteArray(3, '\x55'));
const QByteArray Refused = framed(QByteArray("\x01\x83\x02", 3));

QByteArray brokenData(QByteArray frame)
{
    frame[3] = char(frame.at(3) ^ 0x01);
    return frame;
}

} // namespace

// A read is some bytes, or "|" for the silence that ends a frame.
const QByteArray Silence("|");

class tst_rtuframer : public QObject
{
    Q_OBJECT

private slots:
    void frames_data();
    void frames();
};

void tst_rtuframer::frames_data()
{
    QTest::addColumn<Frames>("reads");
    // Per read, what it hands on.
    QTest::addColumn<QList<Frames>>("handed");

    QTest::newRow("two answers in one read") << Frames{One + Two} << QList<Frames>{{One, Two}};
    QTest::newRow("an answer a byte at a time")
        << Frames{One.left(1), One.mid(1, 2), One.mid(3, 5), One.mid(8)} << QList<Frames>{{}, {}, {}, {One}};
    QTest::newRow("noise 00 before an answer") << Frames{QByteArray(1, '\0') + One} << QList<Frames>{{One}};
    QTest::newRow("noise FF before an answer") << Frames{"\xFF" + One} << QList<Frames>{{One}};
    // Read as unit 3 with function 1 and byte count 3: 8 bytes whose CRC fails.
    QTest::newRow("noise 03 before an answer") << Frames{"\x03" + One} << QList<Frames>{{One}};
    // Read as unit 1's function 1 with 0x83 bytes: the exception waits for the silence.
    QTest::newRow("noise 01 before an exception")
        << Frames{"\x01" + Refused, Silence} << QList<Frames>{{}, {Refused}};
    // A byte on, the answer's function and first data byte read as a
    // function 4 answer longer than what came: the next answer is found
    // once the silence has ended that.
    QTest::newRow("a broken data byte, then an answer")
        << Frames{brokenData(One) + Two, Silence} << QList<Frames>{{}, {Two}};
    QTest::newRow("a cut answer, the silence, the answer again")
        << Frames{One.left(5), Silence, One} << QList<Frames>{{}, {}, {One}};
    QTest::newRow("a cut answer right before a whole one")
        << Frames{One.left(7) + Two, Silence} << QList<Frames>{{}, {Two}};
    QTest::newRow("a cut answer whose count hides the next one")
        << Frames{QByteArray("\x01\x03\xF0\x00", 4) + Two, Silence} << QList<Frames>{{}, {Two}};
    QTest::newRow("a stray 00 after an answer") << Frames{One + QByteArray(1, '\0'), Two}
                                                << QList<Frames>{{One}, {Two}};
    QTest::newRow("a stray 01 after an answer, the silence")
        << Frames{One + "\x01", Silence, Two} << QList<Frames>{{One}, {}, {Two}};
    // The frame inside is not taken while the rest is still to come.
    QTest::newRow("another unit's answer inside one still coming")
        << Frames{Holding.left(12), Holding.mid(12)} << QList<Frames>{{}, {Holding}};
    QTest::newRow("another unit's answer inside one cut short")
        << Frames{Holding.left(12), Silence} << QList<Frames>{{}, {Two}};
}

void tst_rtuframer::frames()
{
    QFETCH(Frames, reads);
    QFETCH(QList<Frames>, handed);
    QCOMPARE(reads.size(), handed.size());
    RtuFramer framer;
    for (int i = 0; i < reads.size(); ++i) {
        const Frames got = reads.at(i) == Silence ? framer.endFrame() : framer.take(reads.at(i));
        QCOMPARE(got, handed.at(i));
    }
    QVERIFY(framer.endFrame().isEmpty());
    QVERIFY(framer.isEmpty());
}

QTEST_APPLESS_MAIN(tst_rtuframer)
#include "tst_rtuframer.moc"
