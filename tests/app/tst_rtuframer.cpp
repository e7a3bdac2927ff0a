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
// Unit 2's answer to a read of one register, and unit 1's answer to a
// read of five whose data starts with it but for one bit, as a module's
// registers may hold it.
const QByteArray TwoOwn = readAnswer(2, QByteArray("\x26\x00", 2));
const QByteArray Inner = readAnswer(2, QByteArray("\x26\x01", 2));
const QByteArray Outer = readAnswer(1, Inner + QByteArray(3, '\0'));
const int InnerEnd = 3 + 7;

// A read of `count` holding registers from 0 of `unit`, as sent (no CRC).
QByteArray readOf(int unit, int count)
{
    return QByteArray(1, char(unit)) + char(3) + QByteArray(2, '\0') + char(count >> 8) + char(count & 0xFF);
}

QByteArray brokenData(QByteArray frame)
{
    frame[3] = char(frame.at(3) ^ 0x01);
    return frame;
}

QByteArray brokenCrc(QByteArray frame)
{
    frame[frame.size() - 1] = char(frame.at(frame.size() - 1) ^ 0xFF);
    return frame;
}

// Unit 1's answer to a read of ten registers (25 bytes), and one whose
// data starts with unit 2's own answer.
const QByteArray Ten = readAnswer(1, QByteArray("\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19"
                                                "\x1A\x1B\x1C\x1D\x1E\x1F\x20\x21\x22\x23", 20));
const QByteArray TenHolding = readAnswer(1, TwoOwn + QByteArray(13, '\x44'));

} // namespace

// A read is some bytes, or "|" for the silence that ends a frame.
const QByteArray Silence("|");

class tst_rtuframer : public QObject
{
    Q_OBJECT

private slots:
    void frames_data();
    void frames();
    void hiddenFrames_data();
    void hiddenFrames();
};

void tst_rtuframer::frames_data()
{
    QTest::addColumn<Frames>("reads");
    // Per read, what it hands on.
    QTest::addColumn<QList<Frames>>("handed");
    // The requests the program sent (readOf).
    QTest::addColumn<Frames>("asked");
    const Frames twoEach{readOf(1, 2), readOf(2, 2)};

    QTest::newRow("two answers in one read") << Frames{One + Two} << QList<Frames>{{One, Two}} << twoEach;
    QTest::newRow("an answer a byte at a time")
        << Frames{One.left(1), One.mid(1, 2), One.mid(3, 5), One.mid(8)} << QList<Frames>{{}, {}, {}, {One}} << twoEach;
    QTest::newRow("noise 00 before an answer") << Frames{QByteArray(1, '\0') + One} << QList<Frames>{{One}} << twoEach;
    QTest::newRow("noise FF before an answer") << Frames{"\xFF" + One} << QList<Frames>{{One}} << twoEach;
    // Read as unit 3 with function 1 and byte count 3: 8 bytes whose CRC fails.
    QTest::newRow("noise 03 before an answer") << Frames{"\x03" + One} << QList<Frames>{{One}} << twoEach;
    // Read as unit 1's function 1 with 0x83 bytes: the exception waits for the silence.
    QTest::newRow("noise 01 before an exception")
        << Frames{"\x01" + Refused, Silence} << QList<Frames>{{}, {Refused}} << twoEach;
    // A byte on, the answer's function and first data byte read as a
    // function 4 answer longer than what came: the next answer is found
    // once the silence has ended that.
    QTest::newRow("a broken data byte, then an answer")
        << Frames{brokenData(One) + Two, Silence} << QList<Frames>{{}, {Two}} << twoEach;
    QTest::newRow("a cut answer, the silence, the answer again")
        << Frames{One.left(5), Silence, One} << QList<Frames>{{}, {}, {One}} << twoEach;
    QTest::newRow("a cut answer right before a whole one")
        << Frames{One.left(7) + Two, Silence} << QList<Frames>{{}, {Two}} << twoEach;
    QTest::newRow("a cut answer whose count hides the next one")
        << Frames{QByteArray("\x01\x03\xF0\x00", 4) + Two, Silence} << QList<Frames>{{}, {Two}} << twoEach;
    QTest::newRow("a stray 00 after an answer") << Frames{One + QByteArray(1, '\0'), Two}
                                                << QList<Frames>{{One}, {Two}} << twoEach;
    QTest::newRow("a stray 01 after an answer, the silence")
        << Frames{One + "\x01", Silence, Two} << QList<Frames>{{One}, {}, {Two}} << twoEach;
    // The frame inside is not taken while the rest is still to come.
    QTest::newRow("another unit's answer inside one still coming")
        << Frames{Holding.left(12), Holding.mid(12)} << QList<Frames>{{}, {Holding}} << twoEach;
    // Cut short, the answer to a read of six registers the program sent:
    // what is left of it is its data. Sent by another master, it is
    // bytes like any others.
    QTest::newRow("another unit's answer inside one asked, cut short")
        << Frames{Holding.left(12), Silence} << QList<Frames>{{}, {}} << (twoEach + Frames{readOf(1, 6)});
    QTest::newRow("another unit's answer inside one not asked, cut short")
        << Frames{Holding.left(12), Silence} << QList<Frames>{{}, {Two}} << twoEach;
    // Noise that reads as the header of an answer asked: the answer
    // behind it ends past the length that header gives.
    QTest::newRow("noise of a header asked before an answer")
        << Frames{QByteArray("\x01\x03\x04", 3) + One} << QList<Frames>{{One}} << twoEach;

    // Unit 1's answer to its read of five registers, whose data holds a
    // whole answer of unit 2 to a read of one, and unit 2's own answer
    // after it.
    const Frames caseAsked{readOf(1, 5), readOf(2, 1)};
    QTest::newRow("inner frame, the rest within the silence")
        << Frames{Outer.left(InnerEnd), Outer.mid(InnerEnd), TwoOwn} << QList<Frames>{{}, {Outer}, {TwoOwn}}
        << caseAsked;
    QTest::newRow("inner frame, the rest after the silence")
        << Frames{Outer.left(InnerEnd), Silence, Outer.mid(InnerEnd), Silence, TwoOwn}
        << QList<Frames>{{}, {}, {}, {}, {TwoOwn}} << caseAsked;
    QTest::newRow("inner frame, cut after it")
        << Frames{Outer.left(InnerEnd), Silence, TwoOwn} << QList<Frames>{{}, {}, {TwoOwn}} << caseAsked;
    QTest::newRow("inner frame, the outer one's CRC broken")
        << Frames{brokenCrc(Outer), Silence, TwoOwn} << QList<Frames>{{}, {}, {TwoOwn}} << caseAsked;
}

// Each read hands on what the row says; fed a byte at a time, the same
// frames come by each silence.
void tst_rtuframer::frames()
{
    QFETCH(Frames, reads);
    QFETCH(QList<Frames>, handed);
    QFETCH(Frames, asked);
    QCOMPARE(reads.size(), handed.size());
    RtuFramer framer;
    RtuFramer byBytes;
    for (const QByteArray &request : qAsConst(asked)) {
        const QModbusRequest pdu(QModbusPdu::FunctionCode(request.at(1)), request.mid(2));
        framer.expectAnswerTo(request.at(0), pdu);
        byBytes.expectAnswerTo(request.at(0), pdu);
    }
    Frames expected;
    Frames got;
    for (int i = 0; i < reads.size(); ++i) {
        const bool silence = reads.at(i) == Silence;
        QCOMPARE(silence ? framer.endFrame() : framer.take(reads.at(i)), handed.at(i));
        expected += handed.at(i);
        if (silence) {
            got += byBytes.endFrame();
            QCOMPARE(got, expected);
            continue;
        }
        for (char c : reads.at(i))
            got += byBytes.take(QByteArray(1, c));
    }
    QCOMPARE(got, expected);
    QVERIFY(framer.endFrame().isEmpty());
    QVERIFY(framer.isEmpty());
}

void tst_rtuframer::hiddenFrames_data()
{
    QTest::addColumn<Frames>("reads");
    QTest::addColumn<QList<Frames>>("handed");
    // Per read, the frames told as hidden.
    QTest::addColumn<QList<Frames>>("hidden");
    // The address of the broken answer that hid them.
    QTest::addColumn<int>("under");
    QTest::addColumn<Frames>("asked");
    // The program asked unit 1 for ten registers and unit 2 for one.
    const Frames askedTen{readOf(1, 10), readOf(2, 1)};

    // Unit 2's answer right behind unit 1's, cut short, ends within the
    // 25 bytes unit 1's header claims.
    QTest::newRow("behind an answer cut after 6 bytes")
        << Frames{Ten.left(6) + TwoOwn, Silence} << QList<Frames>{{}, {}} << QList<Frames>{{}, {TwoOwn}} << 1 << askedTen;
    QTest::newRow("behind an answer cut after 15 bytes")
        << Frames{Ten.left(15), TwoOwn, Silence} << QList<Frames>{{}, {}, {}} << QList<Frames>{{}, {}, {TwoOwn}} << 1
        << askedTen;
    QTest::newRow("behind noise 01 03 14")
        << Frames{QByteArray("\x01\x03\x14", 3) + TwoOwn, Silence} << QList<Frames>{{}, {}}
        << QList<Frames>{{}, {TwoOwn}} << 1 << askedTen;
    // Whole, its CRC wrong: what lies in its data is told once it has come.
    QTest::newRow("inside an answer with a wrong CRC")
        << Frames{TenHolding.left(12), brokenCrc(TenHolding).mid(12), Silence} << QList<Frames>{{}, {}, {}}
        << QList<Frames>{{}, {TwoOwn}, {}} << 1 << askedTen;
    // An answer that ends past the claimed length is found, and nothing
    // is hidden; nor is anything behind a broken answer nothing asked.
    QTest::newRow("behind an answer cut after 20 bytes")
        << Frames{Ten.left(20) + TwoOwn, Silence} << QList<Frames>{{}, {TwoOwn}} << QList<Frames>{{}, {}} << 0 << askedTen;
    QTest::newRow("behind an answer cut short nothing asked")
        << Frames{Ten.left(6) + TwoOwn, Silence} << QList<Frames>{{}, {TwoOwn}} << QList<Frames>{{}, {}} << 0
        << Frames{readOf(1, 2), readOf(2, 1)};
}

// A whole answer within the length a broken answer asked claims is never
// handed on, but told as hidden, with the address of the answer that hid
// it, by the take or endFrame that dropped it; fed a byte at a time, the
// same frames are hidden.
void tst_rtuframer::hiddenFrames()
{
    QFETCH(Frames, reads);
    QFETCH(QList<Frames>, handed);
    QFETCH(QList<Frames>, hidden);
    QFETCH(int, under);
    QFETCH(Frames, asked);
    QCOMPARE(reads.size(), handed.size());
    QCOMPARE(reads.size(), hidden.size());
    RtuFramer framer;
    RtuFramer byBytes;
    for (const QByteArray &request : qAsConst(asked)) {
        const QModbusRequest pdu(QModbusPdu::FunctionCode(request.at(1)), request.mid(2));
        framer.expectAnswerTo(request.at(0), pdu);
        byBytes.expectAnswerTo(request.at(0), pdu);
    }
    const auto framesOf = [](const QList<RtuFramer::Hidden> &told, int *by) {
        Frames frames;
        for (const RtuFramer::Hidden &h : told) {
            frames << h.frame;
            *by = h.under;
        }
        return frames;
    };
    Frames allHidden;
    Frames hiddenByBytes;
    Frames handedByBytes;
    for (int i = 0; i < reads.size(); ++i) {
        const bool silence = reads.at(i) == Silence;
        QCOMPARE(silence ? framer.endFrame() : framer.take(reads.at(i)), handed.at(i));
        int by = 0;
        QCOMPARE(framesOf(framer.hidden(), &by), hidden.at(i));
        if (!hidden.at(i).isEmpty())
            QCOMPARE(by, under);
        allHidden += hidden.at(i);
        if (silence) {
            handedByBytes += byBytes.endFrame();
            hiddenByBytes += framesOf(byBytes.hidden(), &by);
            continue;
        }
        for (char c : reads.at(i)) {
            handedByBytes += byBytes.take(QByteArray(1, c));
            hiddenByBytes += framesOf(byBytes.hidden(), &by);
        }
    }
    QCOMPARE(hiddenByBytes, allHidden);
    for (const QByteArray &frame : qAsConst(allHidden))
        QVERIFY(!handedByBytes.contains(frame));
    // A later take tells only what it hid itself.
    QVERIFY(framer.take(TwoOwn) == Frames{TwoOwn});
    QVERIFY(framer.hidden().isEmpty());
}

QTEST_APPLESS_MAIN(tst_rtuframer)
#include "tst_rtuframer.moc"
