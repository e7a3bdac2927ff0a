/*
 * Sends Modbus RTU requests as raw bytes into the port of a scripted line and checks both the
 * bytes that come back and what the line logged. Small helpers build requests with their CRC and
 * expected answers without it, while ProgramEnd plays the program, keeping what it reads in pieces
 * with their times. QTest calls init before each test and each data row, so rules, registers and
 * the log start afresh on a new line. Rules go in before the requests they shape are sent. Where a
 * test must show that nothing more came, it sends a closing request to unit 7 and compares
 * everything up to that answer.
 */
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QtTest>

#include "rs485line.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Frames = QList<QByteArray>;

// Each value becomes two bytes, high byte first, as the protocol sends them: {0x40, 0x1234} gives
// 00 40 12 34. Bits above the sixteenth are dropped.
QByteArray words(std::initializer_list<int> values)
{
    // One side of the sum below has to be a QByteArray, since two plain chars would be added as
    // integers instead of joined.
    QByteArray bytes;
    for (int v : values)
        bytes += char((v >> 8) & 0xFF) + QByteArray(1, char(v & 0xFF));
    return bytes;
}

// Request frames, CRC included.
QByteArray request(int unit, int function, const QByteArray &rest)
{
    return Rs485Line::withCrc(QByteArray(1, char(unit)) + char(function) + rest);
}
// Functions 1 to 4 share this layout of start address and count, so read(1, 3, 0x10, 2) gives 01
// 03 00 10 00 02 and the CRC.
QByteArray read(int unit, int function, int address, int count)
{
    return request(unit, function, words({address, count}));
}
QByteArray write6(int unit, int address, int value)
{
    return request(unit, 6, words({address, value}));
}
// On is FF00 and off is 0000; a write with another value has to be built with request() directly,
// as the refused row does.
QByteArray write5(int unit, int address, bool on)
{
    return request(unit, 5, words({address, on ? 0xFF00 : 0}));
}
// The count of registers is followed by the count of data bytes, twice as large: write16(1, 0x40,
// {5, 6}) gives 01 10 00 40 00 02 04 00 05 00 06 and the CRC. Both counts come from the list, so a
// frame that contradicts itself cannot be made here.
QByteArray write16(int unit, int address, std::initializer_list<int> values)
{
    return request(unit, 16, words({address, int(values.size())}) + char(2 * values.size()) + words(values));
}
// The bits come already packed, lowest address in the lowest bit: a count of 2 with the byte 02
// turns the first coil off and the second on. The count is not checked against the bytes given.
QByteArray write15(int unit, int address, int count, const QByteArray &bits)
{
    return request(unit, 15, words({address, count}) + char(bits.size()) + bits);
}
QByteArray diagnostics(int unit, int subfunction, int data)
{
    return request(unit, 8, words({subfunction, data}));
}
// Works on its own copy and flips some bits of the last byte. XOR with a non-zero value changes
// the byte whatever it was, so the CRC cannot match by chance.
QByteArray withBadCrc(QByteArray frame)
{
    frame[frame.size() - 1] = char(frame.at(frame.size() - 1) ^ 0x5A);
    return frame;
}

// Expected answers, without CRC.
QByteArray answer(int unit, int function, const QByteArray &rest)
{
    return QByteArray(1, char(unit)) + char(function) + rest;
}
// Expected answer to a read of registers nobody has written: function 3 takes the default holding
// values, anything else the default inputs. After a write or setHolding the expected words have to
// be spelled out instead. The byte count is 2 * count, so 4 registers make 11 bytes, or 13 with
// the CRC.
QByteArray registers(int unit, int function, int address, int count)
{
    QByteArray values;
    for (int i = 0; i < count; ++i)
        values += words({function == 3 ? Rs485Line::defaultValue(unit, address + i)
                                       : Rs485Line::defaultInput(unit, address + i)});
    return answer(unit, function, char(2 * count) + values);
}
// A refusal carries the function with its top bit set and one code byte: fails(1, 6, 4) is 01 86
// 04.
QByteArray fails(int unit, int function, int code)
{
    return answer(unit, function | 0x80, QByteArray(1, char(code)));
}

constexpr auto rule = &Rs485Line::rule;

// The program's end of the line, as a plain file: what is written goes
// out at once, what comes is kept in the pieces read, with their times.
class ProgramEnd
{
public:
    // One successful read: its bytes and the time since the port was opened. The time is when this
    // end read them, which may be later than when they arrived, and a piece need not match a
    // frame.
    struct Chunk
    {
        qint64 ms = 0;
        QByteArray bytes;
    };

    explicit ProgramEnd(const QString &path)
    {
        // O_NOCTTY keeps the port from becoming the test's controlling terminal, and O_NONBLOCK
        // keeps reads and writes from waiting. A failed open leaves -1, which isOpen() reports.
        m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios tio{};
        if (m_fd >= 0 && tcgetattr(m_fd, &tio) == 0) {
            // Raw mode, so that the terminal layer passes every byte value as it is, without echo,
            // line buffering or carriage-return translation.
            cfmakeraw(&tio);
            tcsetattr(m_fd, TCSANOW, &tio);
        }
        m_clock.start();
    }
    ~ProgramEnd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }
    // Until the port hangs up (the line is gone); false after `ms`.
    bool waitHangUp(int ms)
    {
        QElapsedTimer waited;
        waited.start();
        do {
            // Just input is asked for, as poll reports a hang-up or an error unasked. The loop
            // tests its time limit at the end, so there is at least one look even when `ms` is 0.
            pollfd in{m_fd, POLLIN, 0};
            if (::poll(&in, 1, 20) > 0 && (in.revents & (POLLHUP | POLLERR)))
                return true;
            // Bytes still waiting are read and thrown away, otherwise poll would keep returning at
            // once for them. End of file or a failed read counts as the hang-up too.
            char buffer[512];
            if ((in.revents & POLLIN) && ::read(m_fd, buffer, sizeof buffer) <= 0)
                return true;
        } while (!waited.hasExpired(ms));
        return false;
    }

    // True if the whole of `bytes` was taken in one write; a partial write counts as failure and
    // is not continued.
    bool send(const QByteArray &bytes)
    {
        return ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }
    // Reads until what came ends with `tail` (holds `done`); false after 10 s.
    bool readUntilEnd(const QByteArray &tail)
    {
        return readUntil([&](const QByteArray &got) { return got.endsWith(tail); });
    }
    // The condition sees everything received since the port was opened and is asked before
    // reading, so it returns at once if enough is already there. The 10 s cover the whole wait and
    // do not start again with new bytes.
    bool readUntil(const std::function<bool(const QByteArray &)> &done)
    {
        QElapsedTimer waited;
        waited.start();
        while (!done(received())) {
            if (waited.hasExpired(10000))
                return false;
            // The short poll time lets the loop come back to its time limit while the line is
            // silent.
            pollfd in{m_fd, POLLIN, 0};
            if (::poll(&in, 1, 20) <= 0)
                continue;
            char buffer[512];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0)
                chunks.append({m_clock.elapsed(), QByteArray(buffer, int(n))});
        }
        return true;
    }
    QByteArray received() const
    {
        QByteArray all;
        for (const Chunk &c : chunks)
            all += c.bytes;
        return all;
    }
    // The longest silence between two pieces that broke the first `length` bytes.
    qint64 longestPauseWithin(int length) const
    {
        // Stays -1 if the bytes came unbroken, which no positive limit accepts.
        qint64 longest = -1;
        int at = 0;
        for (int i = 0; i < chunks.size(); ++i) {
            // `at` is the offset where piece i begins. For 13 bytes read as 6 at 100 ms and 7 at
            // 1100 ms, the second piece begins at 6 and the pause is 1000 ms. A break at `length`
            // itself lies between two answers and is not counted.
            if (i > 0 && at > 0 && at < length)
                longest = std::max(longest, chunks.at(i).ms - chunks.at(i - 1).ms);
            at += chunks.at(i).bytes.size();
        }
        return longest;
    }

    QList<Chunk> chunks;

private:
    int m_fd = -1;
    QElapsedTimer m_clock;
};

} // namespace

// The scripted RS-485 line, seen from a plain file on the program's end.
class tst_rs485line : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void exchange_data();
    void exchange();
    void registersAndLog();
    void bytesAroundAnswers();
    void pacedAtBaudRate();
    void answersOnlySomeAndLate();
    void portReopened();
    void closeCutsDelaysShort();

private:
    // Owned by the test object, made in init and deleted in cleanup. A test that deletes it early
    // has to set it to null, so that cleanup does not delete it again.
    Rs485Line *line = nullptr;
};

// Units 1, 2 and 7 (7 answers the closing request of each row); unit 2
// has its diagnostics off.
void tst_rs485line::init()
{
    line = new Rs485Line;
    line->addModule(1);
    line->addModule(2);
    QVERIFY2(line->open(), qPrintable(line->errorString()));
    line->addModule(7);   // a module added to an open line works as well
    // Unit 2 still knows its other functions; its diagnostics requests get exception 1, which
    // tells this setting from silence.
    line->setDiagnostics(2, false);
}

void tst_rs485line::cleanup()
{
    delete line;
    line = nullptr;
}

// Each row gives a script, the requests sent in one burst and what has to come of them. Answers
// are listed in the order they arrive, outcomes in the order of the requests, so the two lists may
// differ in both order and length.
void tst_rs485line::exchange_data()
{
    QTest::addColumn<QList<Rs485Rule>>("rules");
    // Both counters are line-wide, over whatever units are addressed, and 0 turns them off.
    QTest::addColumn<int>("dropNth");
    QTest::addColumn<int>("corruptNth");
    QTest::addColumn<Frames>("requests");
    QTest::addColumn<Frames>("answers");     // in the order they come, without CRC
    // Positions in the list of answers, not of requests.
    QTest::addColumn<QList<int>>("badCrcAt");
    QTest::addColumn<QStringList>("outcomes");
    QTest::addColumn<int>("splitPauseMs");   // the first answer comes in two, this far apart

    const QStringList answered3{"answered", "answered", "answered"};

    // The delay sits on 0x601 of unit 1. Its request for 0x602 has none but still waits its turn
    // behind the first, while unit 2, asked last, answers first.
    QTest::newRow("module 2 answers while module 1 works; module 1 in order")
        << QList<Rs485Rule>{rule(1, 0x601, [](Rs485Rule &r) { r.delayMs = 800; })} << 0 << 0
        << Frames{read(1, 3, 0x601, 1), read(1, 3, 0x602, 1), read(2, 3, 0x601, 1)}
        << Frames{registers(2, 3, 0x601, 1), registers(1, 3, 0x601, 1), registers(1, 3, 0x602, 1)}
        << QList<int>{} << answered3 << 0;
    // times = 1 uses the rule up on the first request, so the same request repeated is answered.
    QTest::newRow("dropped the first time")
        << QList<Rs485Rule>{rule(1, 0x10, [](Rs485Rule &r) { r.drop = true; r.times = 1; })} << 0 << 0
        << Frames{read(1, 3, 0x10, 2), read(1, 3, 0x10, 2)}
        << Frames{registers(1, 3, 0x10, 2)}
        << QList<int>{} << QStringList{"dropped", "answered"} << 0;
    // Address -1 matches any address. With everyNth = 2 the rule strikes the second of the three
    // requests and spares the first and third.
    QTest::newRow("every second request of the module dropped")
        << QList<Rs485Rule>{rule(1, -1, [](Rs485Rule &r) { r.drop = true; r.everyNth = 2; })} << 0 << 0
        << Frames{read(1, 4, 0, 1), read(1, 4, 1, 1), read(1, 4, 2, 1)}
        << Frames{registers(1, 4, 0, 1), registers(1, 4, 2, 1)}
        << QList<int>{} << QStringList{"answered", "dropped", "answered"} << 0;
    // Requests are counted across units: the second and fourth are lost, and both happen to be for
    // unit 2. The log tells a loss on the line from one by a module's rule.
    QTest::newRow("the line loses every second request")
        << QList<Rs485Rule>{} << 2 << 0
        << Frames{read(1, 3, 0, 1), read(2, 3, 0, 1), read(1, 3, 1, 1), read(2, 3, 1, 1)}
        << Frames{registers(1, 3, 0, 1), registers(1, 3, 1, 1)}
        << QList<int>{} << QStringList{"answered", "lineDropped", "answered", "lineDropped"} << 0;
    QTest::newRow("bad CRC on one register")
        << QList<Rs485Rule>{rule(1, 0x20, [](Rs485Rule &r) { r.badCrc = true; })} << 0 << 0
        << Frames{read(1, 3, 0x20, 1), read(1, 3, 0x21, 1)}
        << Frames{registers(1, 3, 0x20, 1), registers(1, 3, 0x21, 1)}
        << QList<int>{0} << QStringList{"badcrc", "answered"} << 0;
    QTest::newRow("the line corrupts every second answer")
        << QList<Rs485Rule>{} << 0 << 2
        << Frames{read(1, 3, 0, 1), read(1, 3, 1, 1), read(1, 3, 2, 1)}
        << Frames{registers(1, 3, 0, 1), registers(1, 3, 1, 1), registers(1, 3, 2, 1)}
        << QList<int>{1} << QStringList{"answered", "corrupted", "answered"} << 0;
    // Unit 2 is ready after 250 ms, in the middle of unit 1's pause of 1000 ms. Its answer has to
    // wait for the second half, or it would land inside the first frame.
    QTest::newRow("a split answer holds the line")
        << QList<Rs485Rule>{rule(1, 0x30, [](Rs485Rule &r) { r.splitPauseMs = 1000; }),
                            rule(2, -1, [](Rs485Rule &r) { r.delayMs = 250; })} << 0 << 0
        << Frames{read(1, 3, 0x30, 4), read(2, 3, 0x30, 1)}
        << Frames{registers(1, 3, 0x30, 4), registers(2, 3, 0x30, 1)}
        << QList<int>{} << QStringList{"split", "answered"} << 1000;
    // A wrong echo differs in one field: value 0x1235 for 0x1234, start 0x41 for 0x40, off for on.
    // The register reads between them return 0x1234 and then 5 and 6, which shows that the
    // register writes took effect. The rule matches those reads as well but leaves them as they
    // are.
    QTest::newRow("wrong echoes; the writes done as asked")
        << QList<Rs485Rule>{rule(1, 0x40, [](Rs485Rule &r) { r.wrongEcho = true; })} << 0 << 0
        << Frames{write6(1, 0x40, 0x1234), read(1, 3, 0x40, 1), write16(1, 0x40, {5, 6}),
                  write5(1, 0x40, true), read(1, 3, 0x40, 2), read(1, 1, 0x40, 1)}
        << Frames{answer(1, 6, words({0x40, 0x1235})), answer(1, 3, "\x02" + words({0x1234})),
                  answer(1, 16, words({0x41, 2})), answer(1, 5, words({0x40, 0})),
                  answer(1, 3, "\x04" + words({5, 6})), answer(1, 1, QByteArray("\x01\x01", 2))}
        << QList<int>{} << QStringList{"wrongEcho", "answered", "wrongEcho", "wrongEcho", "answered", "answered"}
        << 0;
    // The rule is limited to function 6, so the read of the same register goes through and returns
    // the default value, proof that 9 was not stored.
    QTest::newRow("exception on one function; the write not done")
        << QList<Rs485Rule>{rule(1, 0x50, [](Rs485Rule &r) { r.function = 6; r.exception = 4; })} << 0 << 0
        << Frames{write6(1, 0x50, 9), read(1, 3, 0x50, 1)}
        << Frames{fails(1, 6, 4), registers(1, 3, 0x50, 1)}
        << QList<int>{} << QStringList{"exception:4", "answered"} << 0;
    // For registers countDelta counts registers: 3 asked and 2 sent, 2 asked and 3 sent. For coils
    // it counts bytes: 8 coils fill one byte, and the answer holds two. The byte count in each
    // answer fits what is sent, not what was asked.
    QTest::newRow("short and long answers")
        << QList<Rs485Rule>{rule(1, 0x60, [](Rs485Rule &r) { r.countDelta = -1; }),
                            rule(1, 0x70, [](Rs485Rule &r) { r.countDelta = 1; }),
                            rule(1, 0x80, [](Rs485Rule &r) { r.countDelta = 1; })} << 0 << 0
        << Frames{read(1, 3, 0x60, 3), read(1, 4, 0x70, 2), read(1, 1, 0x80, 8)}
        << Frames{registers(1, 3, 0x60, 2), registers(1, 4, 0x70, 3), answer(1, 1, "\x02\x55\x55")}
        << QList<int>{} << QStringList{"short", "long", "long"} << 0;
    // The 300 ms delay on unit 1 lets unit 2's refusal overtake it. Subfunction 0 is echoed with
    // its data; subfunction 1 is refused with exception 1 even where diagnostics are on.
    QTest::newRow("diagnostics echoed, or refused where off")
        << QList<Rs485Rule>{rule(1, -1, [](Rs485Rule &r) { r.delayMs = 300; })} << 0 << 0
        << Frames{diagnostics(1, 0, 0xA537), diagnostics(2, 0, 0xA537), diagnostics(1, 1, 0)}
        << Frames{fails(2, 8, 1), answer(1, 8, words({0, 0xA537})), fails(1, 8, 1)}
        << QList<int>{} << QStringList{"answered", "exception:1", "exception:1"} << 0;
    // Three requests that get no bytes back still leave an entry each, with the reason for the
    // silence. The fourth shows that the line has kept its place in the stream after them.
    QTest::newRow("unknown unit, broadcast, bad request CRC: silence")
        << QList<Rs485Rule>{} << 0 << 0
        << Frames{read(9, 3, 0, 1), write6(0, 0, 1), withBadCrc(read(1, 3, 0, 1)), read(1, 3, 0, 1)}
        << Frames{registers(1, 3, 0, 1)}
        << QList<int>{} << QStringList{"noModule", "broadcast", "badRequestCrc", "answered"} << 0;
    // By default the even coils are on and the odd discrete inputs are, so ten bits read 55 01 and
    // AA 02. Turning coil 3 on makes 55 into 5D; the packed write turns coil 8 off and 9 on,
    // making 01 into 02. 0xFFFF is the last address and still valid.
    QTest::newRow("bits, inputs and writes")
        << QList<Rs485Rule>{} << 0 << 0
        << Frames{read(1, 1, 0, 10), read(1, 2, 0, 10), read(1, 4, 0x10, 2), write5(1, 3, true),
                  write15(1, 8, 2, "\x02"), read(1, 1, 0, 10), write16(1, 0x100, {1, 2}),
                  read(1, 3, 0x100, 3), write6(1, 0xFFFF, 0x77), read(1, 3, 0xFFFF, 1)}
        << Frames{answer(1, 1, "\x02\x55\x01"), answer(1, 2, "\x02\xAA\x02"), registers(1, 4, 0x10, 2),
                  answer(1, 5, words({3, 0xFF00})), answer(1, 15, words({8, 2})), answer(1, 1, "\x02\x5D\x02"),
                  answer(1, 16, words({0x100, 2})),
                  answer(1, 3, "\x06" + words({1, 2, Rs485Line::defaultValue(1, 0x102)})),
                  answer(1, 6, words({0xFFFF, 0x77})), answer(1, 3, "\x02" + words({0x77}))}
        << QList<int>{} << QStringList(QVector<QString>(10, "answered").toList()) << 0;
    // In turn: a range running past 0xFFFF, one register more than the 125 allowed, one bit more
    // than 2000, an unknown function, a coil value neither on nor off, and a count of 2 registers
    // with data for one.
    QTest::newRow("refused requests")
        << QList<Rs485Rule>{} << 0 << 0
        << Frames{read(1, 3, 0xFFFF, 2), read(1, 3, 0, 126), read(1, 1, 0, 2001), request(1, 7, {}),
                  request(1, 5, words({0, 0x1234})), request(1, 16, words({0, 2}) + char(2) + words({1}))}
        << Frames{fails(1, 3, 2), fails(1, 3, 3), fails(1, 1, 3), fails(1, 7, 1), fails(1, 5, 3), fails(1, 16, 3)}
        << QList<int>{}
        << QStringList{"exception:2", "exception:3", "exception:3", "exception:1", "exception:3", "exception:3"} << 0;
}

void tst_rs485line::exchange()
{
    QFETCH(QList<Rs485Rule>, rules);
    QFETCH(int, dropNth);
    QFETCH(int, corruptNth);
    QFETCH(Frames, requests);
    QFETCH(Frames, answers);
    QFETCH(QList<int>, badCrcAt);
    QFETCH(QStringList, outcomes);
    QFETCH(int, splitPauseMs);

    for (const Rs485Rule &r : rules)
        line->addRule(r);
    line->dropEveryNthRequest(dropNth);
    line->corruptEveryNthAnswer(corruptNth);
    ProgramEnd program(line->programEnd());
    QVERIFY(program.isOpen());
    // The frames go out back to back without waiting for answers. This is what lets the rows see a
    // module queue its work and two modules overlap.
    for (const QByteArray &frame : requests)
        QVERIFY(program.send(frame));
    // Read while the answers come, to see how they come.
    int answerBytes = 0;
    // Two more bytes for each answer's CRC, which the expected frames leave out.
    for (const QByteArray &a : answers)
        answerBytes += a.size() + 2;
    // The result is not checked here: if bytes are missing, the comparison further down names the
    // answer that lacks them.
    program.readUntil([&](const QByteArray &got) { return got.size() >= answerBytes; });

    // The byte count cannot tell when a dropped request has been dealt with, so the log is asked
    // too. Checking its size matters, because an empty log has no pending entry either.
    QVERIFY2(line->waitHeard([&](const Rs485Line::Log &log) {
        return log.size() >= outcomes.size()
               && std::none_of(log.begin(), log.end(), [](const Rs485Line::Entry &e) { return e.outcome == "pending"; });
    }, 15000), qPrintable(line->logText()));
    QStringList got;
    for (const Rs485Line::Entry &e : line->log())
        got << e.outcome;
    QCOMPARE(got, outcomes);

    // A last request, answered after all the others: what came before it is all there is.
    line->clearRules();
    // The rules name units 1 and 2, and unit 7 is used nowhere else in the table, so its answer
    // marks the end of the stream without being mistaken for an earlier one.
    const QByteArray last = Rs485Line::withCrc(registers(7, 3, 0, 1));
    QVERIFY(program.send(read(7, 3, 0, 1)));
    QVERIFY2(program.readUntilEnd(last), qPrintable(program.received().toHex(' ') + '\n' + line->logText()));
    QByteArray rest = program.received();
    rest.chop(last.size());
    for (int i = 0; i < answers.size(); ++i) {
        const QByteArray expected = answers.at(i);
        // left() returns fewer bytes when too few remain, so the length check has to come before
        // the contents are compared.
        const QByteArray frame = rest.left(expected.size() + 2);
        QVERIFY2(frame.size() == expected.size() + 2, qPrintable(QStringLiteral("answer %1 missing").arg(i)));
        QCOMPARE(frame.left(expected.size()).toHex(' '), expected.toHex(' '));
        // Checked in both directions: a good CRC where a bad one was scripted fails just as a bad
        // one elsewhere does.
        QCOMPARE(Rs485Line::crcOk(frame), !badCrcAt.contains(i));
        rest.remove(0, frame.size());
    }
    // Anything left over is an answer that should not have been sent, such as one to a dropped
    // request.
    QCOMPARE(rest.toHex(' '), QByteArray());

    // Half the pause is enough, since the times are those of this end's reads: for 1000 ms the gap
    // must be at least 500. The length includes the CRC, so a silence after the first answer does
    // not count.
    if (splitPauseMs > 0)
        QVERIFY2(program.longestPauseWithin(answers.first().size() + 2) >= splitPauseMs / 2,
                 qPrintable(QString::number(program.longestPauseWithin(answers.first().size() + 2))));
}

void tst_rs485line::registersAndLog()
{
    // 8 units, 0x1000 addresses and two kinds of register make 65536 values, as many as 16 bits
    // can hold, and no two may be equal. A value from the wrong unit, address or kind therefore
    // cannot pass for the right one in this range.
    QSet<quint16> values;
    for (int unit = 1; unit <= 8; ++unit) {
        for (int address = 0; address < 0x1000; ++address)
            values << Rs485Line::defaultValue(unit, address) << Rs485Line::defaultInput(unit, address);
    }
    QCOMPARE(values.size(), 8 * 0x1000 * 2);

    line->setHolding(1, 5, 0xBEEF);
    line->setInput(2, 5, 0xCAFE);
    // The defaults are off and on; each is set to the opposite below, so the answers show that the
    // setting counts.
    QVERIFY(!Rs485Line::defaultCoil(1, 5) && Rs485Line::defaultDiscrete(1, 5));
    line->setCoil(1, 5, true);
    line->setDiscrete(1, 5, false);
    line->delay(1, 0x200, 1500);
    ProgramEnd program(line->programEnd());
    QVERIFY(program.isOpen());
    const QByteArray first = Rs485Line::withCrc(answer(2, 4, "\x02" + words({0xCAFE})));
    // Sent alone and read to its end first, since unit 2 could otherwise answer anywhere among
    // unit 1's answers and the stream would have no fixed order.
    QVERIFY(program.send(read(2, 4, 5, 1)));
    QVERIFY(program.readUntilEnd(first));
    // Four frames in a single write, which the line has to take apart. They are for one unit, so
    // the answers keep this order, and the delayed write comes last.
    QVERIFY(program.send(read(1, 3, 4, 2) + read(1, 1, 5, 1) + read(1, 2, 5, 1) + write16(1, 0x200, {7, 8})));
    QVERIFY2(line->waitHeard(5, 10000), qPrintable(line->logText()));
    // The write is heard but not done while its module works.
    QCOMPARE(line->holding(1, 0x200), Rs485Line::defaultValue(1, 0x200));
    QVERIFY(program.readUntilEnd(Rs485Line::withCrc(answer(1, 16, words({0x200, 2})))));
    // Lengths are given for the coil and input answers because a literal holding a zero byte would
    // otherwise end there.
    QCOMPARE(program.received().toHex(' '),
             (first + Rs485Line::withCrc(answer(1, 3, "\x04" + words({Rs485Line::defaultValue(1, 4), 0xBEEF})))
              + Rs485Line::withCrc(answer(1, 1, QByteArray("\x01\x01", 2)))
              + Rs485Line::withCrc(answer(1, 2, QByteArray("\x01\x00", 2)))
              + Rs485Line::withCrc(answer(1, 16, words({0x200, 2})))).toHex(' '));
    QCOMPARE(line->holding(1, 0x200), quint16(7));
    QCOMPARE(line->holding(1, 0x201), quint16(8));
    QVERIFY(line->coil(1, 5));
    QCOMPARE(line->input(2, 5), quint16(0xCAFE));

    // The log is read once nothing is pending, so the outcomes and answer times in it are final.
    QVERIFY2(line->waitIdle(10000), qPrintable(line->logText()));
    const Rs485Line::Log log = line->log();
    QCOMPARE(log.size(), 5);
    const Rs485Line::Entry &write = log.last();
    QCOMPARE(write.unit, 1);
    QCOMPARE(write.function, 16);
    QCOMPARE(write.address, 0x200);
    QCOMPARE(write.count, 2);
    QCOMPARE(write.values, (QVector<quint16>{7, 8}));
    QVERIFY(write.answeredMs - write.msSinceStart >= 1500);
    QVERIFY2(line->logText().contains("unit 1 fn16 0200 x2=0007=0008 -> answered"), qPrintable(line->logText()));
    QCOMPARE(line->heard(1).size(), 4);
    // Counts by the address a request starts at: the read of 4 and 5 counts for 4 and not for 5.
    // Leaving out function and address counts everything for the unit.
    QCOMPARE(line->countOf(1, 3, 4), 1);
    QCOMPARE(line->countOf(1, 3, 5), 0);
    QCOMPARE(line->countOf(2), 1);

    // A request still pending when the log is cleared stays out of the new log.
    line->delay(1, 0x300, 1500);
    QVERIFY(program.send(read(1, 3, 0x300, 1)));
    // The sixth request has to be in the log before it is cleared; cleared too early, the log
    // would take the request in afterwards and the test would show nothing.
    QVERIFY(line->waitHeard(6, 10000));
    line->clearLog();
    QVERIFY(line->log().isEmpty());
    QVERIFY(program.send(read(2, 3, 0x300, 1)));
    const QByteArray late = Rs485Line::withCrc(registers(1, 3, 0x300, 1));
    QVERIFY(program.readUntilEnd(late));
    QVERIFY(program.send(read(1, 3, 0x301, 1)));
    QVERIFY(program.readUntilEnd(Rs485Line::withCrc(registers(1, 3, 0x301, 1))));
    QVERIFY2(line->waitIdle(10000), qPrintable(line->logText()));
    QStringList got;
    for (const Rs485Line::Entry &e : line->log()) {
        // Cuts the text before "unit" and from " at " on, leaving the part that is the same on
        // every run.
        const QString text = Rs485Line::entryText(e);
        got << text.mid(text.indexOf("unit")).section(" at ", 0, 0);
    }
    QCOMPARE(got, (QStringList{"unit 2 fn3 0300 x1 -> answered", "unit 1 fn3 0301 x1 -> answered"}));
}

// Noise before an answer, a stray byte after it, an answer cut short, a
// data byte broken under the old CRC, an echo heard and never answered,
// and a request heard from elsewhere: byte for byte as they go out.
void tst_rs485line::bytesAroundAnswers()
{
    // The length is given because the noise starts with a zero byte.
    line->noiseBefore(1, 0x90, QByteArray("\x00\xFF", 2));
    line->strayAfter(1, 0x98, QByteArray(1, '\0'));
    line->cutAfter(1, 0xA0, 5);
    line->corruptData(1, 0xA8);
    // Silence, unlike setDiagnostics(unit, false), which makes the module refuse with an
    // exception.
    line->ignoreDiagnostics(1);
    ProgramEnd program(line->programEnd());
    QVERIFY(program.isOpen());
    QVERIFY(program.send(read(1, 3, 0x90, 2) + read(1, 3, 0x98, 2) + read(1, 3, 0xA0, 2) + read(1, 3, 0xA8, 2)
                         + diagnostics(1, 0, 0x1234)));
    // The line has to be idle before the next request, which goes to another unit and could
    // otherwise be answered between these.
    QVERIFY2(line->waitHeard(5, 10000) && line->waitIdle(10000), qPrintable(line->logText()));
    // This request does not come through the program's port, but its answer does go out there and
    // it gets a log entry like the others.
    line->hearRequest(read(2, 4, 0x94, 1));
    QVERIFY(program.readUntilEnd(Rs485Line::withCrc(registers(2, 4, 0x94, 1))));
    const QByteArray last = Rs485Line::withCrc(registers(7, 3, 0, 1));
    QVERIFY(program.send(read(7, 3, 0, 1)));
    QVERIFY2(program.readUntilEnd(last), qPrintable(program.received().toHex(' ') + '\n' + line->logText()));

    // The CRC is worked out over the right bytes first and one bit is flipped after. Byte 3
    // follows unit, function and byte count, so it is the high byte of the first register.
    QByteArray broken = Rs485Line::withCrc(registers(1, 3, 0xA8, 2));
    broken[3] = char(broken.at(3) ^ 0x01);
    QVERIFY(!Rs485Line::crcOk(broken));
    // The cut answer would be 9 bytes long: 3 of header, 4 of data and 2 of CRC. The first 5
    // remain, so it ends after one register.
    const QByteArray expected = QByteArray("\x00\xFF", 2) + Rs485Line::withCrc(registers(1, 3, 0x90, 2))
                                + Rs485Line::withCrc(registers(1, 3, 0x98, 2)) + QByteArray(1, '\0')
                                + Rs485Line::withCrc(registers(1, 3, 0xA0, 2)).left(5) + broken
                                + Rs485Line::withCrc(registers(2, 4, 0x94, 1)) + last;
    QCOMPARE(program.received().toHex(' '), expected.toHex(' '));
    QVERIFY2(line->waitIdle(10000), qPrintable(line->logText()));
    QStringList got;
    for (const Rs485Line::Entry &e : line->log())
        got << e.outcome;
    QCOMPARE(got, (QStringList{"noise", "stray", "cut", "badData", "dropped", "answered", "answered"}));
    // A stray byte is the answer's last.
    const Rs485Line::Log log = line->log();
    QVERIFY(log.at(1).answeredMs >= log.at(0).answeredMs);
}

// Paced at 1200 baud, an answer goes a byte at a time, a character time
// (9.2 ms) apart: its 25 bytes over at least 24 of them.
void tst_rs485line::pacedAtBaudRate()
{
    line->setBaud(1200);
    ProgramEnd program(line->programEnd());
    QVERIFY(program.isOpen());
    const QByteArray answer = Rs485Line::withCrc(registers(1, 3, 0x10, 10));
    QVERIFY(program.send(read(1, 3, 0x10, 10)));
    QVERIFY(program.readUntilEnd(answer));
    QCOMPARE(program.received().toHex(' '), answer.toHex(' '));
    QVERIFY2(program.chunks.size() > 10, qPrintable(QString::number(program.chunks.size())));
    // How far apart the bytes went, on the line's clock: on a loaded
    // machine this end may read late and take several bytes at once, so
    // the times they came tell less.
    QVERIFY2(line->waitIdle(10000), qPrintable(line->logText()));
    const Rs485Line::Entry sent = line->log().value(0);
    // At 11 bits a character, 24 gaps take 24 * 11000 / 1200 = 220 ms, and 1 ms is let go for
    // rounding. Multiplying first keeps the integer division from losing the fraction of each gap.
    QVERIFY2(sent.firstByteMs >= sent.msSinceStart && sent.answeredMs - sent.firstByteMs >= 24 * 11000 / 1200 - 1
                 && sent.longestPauseMs > 0,
             qPrintable(line->logText()));
}

// Unit 1 answers reads by function 3 of one register only: a read of two,
// a read by function 4 and the echo get nothing, not even an exception.
// Unit 2 answers each request 1 s after it heard it: the second of two
// requests sent together is answered 1 s after its own, not after the
// first's answer plus 1 s.
void tst_rs485line::answersOnlySomeAndLate()
{
    // The first list holds the functions answered, the second the counts.
    line->answerOnly(1, {3}, {1});
    Rs485Rule late;
    late.unit = 2;
    late.lateMs = 1000;
    line->addRule(late);
    ProgramEnd program(line->programEnd());
    QVERIFY(program.isOpen());
    QVERIFY(program.send(read(1, 3, 0x10, 2) + read(1, 4, 0x10, 1) + diagnostics(1, 0, 0x1234) + read(1, 3, 0x10, 1)
                         + read(2, 3, 0x20, 1) + read(2, 3, 0x21, 1)));
    const QByteArray expected = Rs485Line::withCrc(registers(1, 3, 0x10, 1)) + Rs485Line::withCrc(registers(2, 3, 0x20, 1))
                                + Rs485Line::withCrc(registers(2, 3, 0x21, 1));
    QVERIFY2(program.readUntilEnd(expected), qPrintable(program.received().toHex(' ') + '\n' + line->logText()));
    QVERIFY2(line->waitIdle(10000), qPrintable(line->logText()));
    const Rs485Line::Log log = line->log();
    QStringList got;
    for (const Rs485Line::Entry &e : log)
        got << e.outcome;
    QCOMPARE(got, (QStringList{"dropped", "dropped", "dropped", "answered", "answered", "answered"}));
    // Entries 4 and 5 are unit 2's. If the second waited for the first and then its own second, it
    // would take about 2000 ms; the limit of 1800 excludes that and still leaves 800 ms for a slow
    // machine.
    for (int i = 4; i < 6; ++i) {
        const qint64 took = log.at(i).answeredMs - log.at(i).msSinceStart;
        QVERIFY2(took >= 1000 && took < 1800, qPrintable(line->logText()));
    }
}

// The program's port as the program finds it: raw, no echo, whether it
// is open or not. The program closes it and opens it again (a serial port
// puts back the settings it found when it closes); meanwhile the line goes
// on, and what a module answers while the port is closed does not come
// back to the line as a request or as garbage.
void tst_rs485line::portReopened()
{
    {
        // Opened directly, not through ProgramEnd, whose constructor sets raw mode and would hide
        // what the line itself left there.
        const int fd = ::open(line->programEnd().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY2(fd >= 0, qPrintable(line->programEnd()));
        termios tio{};
        const bool got = ::tcgetattr(fd, &tio) == 0;
        ::close(fd);
        QVERIFY(got);
        // With echo on, answers would go back into the line as if sent by the program; in
        // canonical mode a read would wait for a line end that no frame has to contain.
        QVERIFY2(!(tio.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)), qPrintable(QString::number(tio.c_lflag, 8)));
        // These flags would alter or swallow byte values that occur in frames: 0D turned into 0A,
        // 11 and 13 taken as flow control, the top bit stripped.
        QVERIFY2(!(tio.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP)), qPrintable(QString::number(tio.c_iflag, 8)));
        QVERIFY2(!(tio.c_oflag & OPOST), qPrintable(QString::number(tio.c_oflag, 8)));
        QCOMPARE(int(tio.c_cflag & CSIZE), int(CS8));
    }
    // Heard from elsewhere before the program opens its port: answered to
    // no one, and not heard back.
    line->hearRequest(read(1, 3, 0x40, 1));
    QVERIFY2(line->waitIdle(10000), qPrintable(line->logText()));
    {
        ProgramEnd program(line->programEnd());
        QVERIFY(program.isOpen());
        const QByteArray answer = Rs485Line::withCrc(registers(1, 3, 0x41, 1));
        QVERIFY(program.send(read(1, 3, 0x41, 1)));
        QVERIFY2(program.readUntilEnd(answer), qPrintable(program.received().toHex(' ') + '\n' + line->logText()));
    }
    line->hearRequest(read(2, 4, 0x42, 1));
    QVERIFY2(line->waitIdle(10000), qPrintable(line->logText()));
    // Longer than the line keeps bytes that make no frame.
    QTest::qWait(400);
    {
        // The earlier ProgramEnd closed its port at the end of its block, so this is a true
        // reopening. Just the end of the stream is checked, so bytes left from the closed time do
        // not matter here.
        ProgramEnd program(line->programEnd());
        QVERIFY(program.isOpen());
        const QByteArray answer = Rs485Line::withCrc(registers(7, 3, 0x43, 2));
        QVERIFY(program.send(read(7, 3, 0x43, 2)));
        QVERIFY2(program.readUntilEnd(answer), qPrintable(program.received().toHex(' ') + '\n' + line->logText()));
    }
    // Gives bytes wrongly returned to the line time to be logged. They would show below as a fifth
    // entry.
    QTest::qWait(400);
    QVERIFY2(line->waitIdle(10000), qPrintable(line->logText()));
    QStringList got;
    for (const Rs485Line::Entry &e : line->log())
        got << QStringLiteral("%1:%2").arg(e.unit).arg(e.outcome);
    QCOMPARE(got, (QStringList{"1:answered", "1:answered", "2:answered", "7:answered"}));

    // Closing the line hangs the program's port up and takes it away.
    ProgramEnd program(line->programEnd());
    QVERIFY(program.isOpen());
    // Kept before close(), after which programEnd() is empty.
    const QString path = line->programEnd();
    line->close();
    QVERIFY(program.waitHangUp(5000));
    // exists() follows links and is false for one whose target is gone, so a link left behind is
    // asked for separately.
    QVERIFY(!QFileInfo(path).isSymLink() && !QFileInfo::exists(path));
    QVERIFY(line->programEnd().isEmpty());
}

void tst_rs485line::closeCutsDelaysShort()
{
    // Ten minutes on any address, far beyond what the test allows, so closing in time means that
    // the waits were broken off.
    line->delay(1, -1, 600000);
    line->split(2, -1, 600000);
    ProgramEnd program(line->programEnd());
    QVERIFY(program.send(read(1, 3, 0, 1) + read(2, 3, 0, 1)));
    // Unit, function and byte count are the first three of the answer's seven bytes. Seeing them
    // and nothing after means that the line is inside the pause of the split when it is deleted.
    QVERIFY(program.readUntilEnd(Rs485Line::withCrc(registers(2, 3, 0, 1)).left(3)));
    QElapsedTimer closing;
    closing.start();
    delete line;
    line = nullptr;
    QVERIFY2(closing.elapsed() < 60000, qPrintable(QString::number(closing.elapsed())));
}

// No widgets are used, so the test runs on a core application and needs no display.
QTEST_GUILESS_MAIN(tst_rs485line)
#include "tst_rs485line.moc"
