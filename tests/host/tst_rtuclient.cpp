// Over a serial line an answer names its module and function, not its
// register: the serial client and its gate tell an answer from another by
// what it is. Runs a gated client on a scripted RS-485 line whose modules
// answer independently of each other, each register holding a value of its
// own, with answers later than any wait, lost and broken frames.

#include <algorithm>
#include <functional>
#include <limits>

#include <QDir>
#include <QDirIterator>
#include <QModbusReply>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include "gatedline.h"
#include "linegate.h"
#include "modbuserrors.h"
#include "rs485line.h"
#include "rtuclient.h"

namespace {

const int TimeoutMs = 500;

struct Read
{
    int unit;
    int address;
    int count = 0;   // registers; 0: as many as the row reads
};

QString readText(const Read &read)
{
    return QStringLiteral("ID:%1 0x%2").arg(read.unit).arg(read.address, 0, 16);
}

// The framing table's line speed, and the silence that ends a frame there
// (3.5 characters of 10 bits, 29.2 ms, kept as 30 ms): well above what a
// pty adds to each frame's way (some ms), so that the line sees whether
// the client kept it.
const int SlowBaud = 1200;
const int GapMs = 30;

// Every request the program sent (all but `foreign`) against the end of
// the last answer before it: what kept less than `leastMs` of silence, or
// (`mostMs` > 0) waited `mostMs` or more.
QString silencesBeforeRequests(const Rs485Line::Log &log, const QByteArray &foreign, int leastMs, int mostMs)
{
    QStringList wrong;
    for (int i = 0; i < log.size(); ++i) {
        const Rs485Line::Entry &request = log.at(i);
        if (request.frame == foreign)
            continue;
        qint64 lastAnswer = -1;
        for (int j = 0; j < i; ++j) {
            if (log.at(j).answeredMs <= request.msSinceStart)
                lastAnswer = qMax(lastAnswer, log.at(j).answeredMs);
        }
        if (lastAnswer < 0)
            continue;
        const qint64 silence = request.msSinceStart - lastAnswer;
        // The line notes times in whole ms: a silence of 4 ms may show as 3.
        if (silence < leastMs - 1 || (mostMs > 0 && silence >= mostMs))
            wrong << QStringLiteral("%1 ms of silence before: %2").arg(silence).arg(Rs485Line::entryText(request));
    }
    return wrong.join(QLatin1Char('\n'));
}

// When the program's port took bytes in, on the line's clock: how the
// line's answers came to the program past the pty pair, whose relay and
// the system may hold bytes up on a loaded machine where a wire would
// carry them on.
class Arrivals
{
public:
    Arrivals(const Rs485Line &line, RtuClient &client)
    {
        QSerialPort *port = client.findChild<QSerialPort *>();
        Q_ASSERT(port);
        m_connection = QObject::connect(port, &QSerialPort::readyRead, [this, &line] { times << line.now(); });
    }
    ~Arrivals() { QObject::disconnect(m_connection); }
    Arrivals(const Arrivals &) = delete;
    Arrivals &operator=(const Arrivals &) = delete;

    QList<qint64> times;

private:
    QMetaObject::Connection m_connection;
};

// What broke the premise of a table row that the bytes of an answer come
// closer than the silence that ends a frame, and that the program sends
// a request after the answers before it: the answers whose bytes came to
// the program with a silence of `frameEndMs` or more among them (one of
// them was there, and the next came before the line put anything else on
// it, or while it was still putting that answer on; a split answer's own
// pause, up to `splitPauseMs`, left out), and the requests
// (all but `foreign`) that went before anything of the answer before them
// had come, crossing it. Empty when the premise held.
QString heldUp(const Rs485Line::Log &log, const QList<qint64> &arrivals, const QByteArray &foreign, int frameEndMs,
               int splitPauseMs)
{
    QStringList broken;
    for (const Rs485Line::Entry &e : log) {
        if (e.firstByteMs < 0)
            continue;
        qint64 nextOut = std::numeric_limits<qint64>::max();
        for (const Rs485Line::Entry &other : log) {
            if (other.firstByteMs > e.answeredMs)
                nextOut = qMin(nextOut, other.firstByteMs);
        }
        const int ownPauseMs = e.outcome.contains(QLatin1String("split")) ? splitPauseMs : 0;
        for (int i = 1; i < arrivals.size(); ++i) {
            const qint64 from = arrivals.at(i - 1), to = arrivals.at(i);
            if (to - from >= frameEndMs + ownPauseMs && from >= e.firstByteMs && (from < e.answeredMs || to < nextOut))
                broken << QStringLiteral("nothing came from %1 to %2 ms within: %3").arg(from).arg(to)
                              .arg(Rs485Line::entryText(e));
        }
    }
    for (int i = 0; i < log.size(); ++i) {
        const Rs485Line::Entry &request = log.at(i);
        if (request.frame == foreign)
            continue;
        const Rs485Line::Entry *before = nullptr;
        for (int j = 0; j < i; ++j) {
            const Rs485Line::Entry &e = log.at(j);
            if (e.firstByteMs >= 0 && e.answeredMs <= request.msSinceStart
                && (!before || e.answeredMs > before->answeredMs))
                before = &e;
        }
        if (before && std::none_of(arrivals.begin(), arrivals.end(), [&](qint64 at) {
                return at >= before->firstByteMs && at <= request.msSinceStart;
            }))
            broken << QStringLiteral("sent before the answer before it came: %1").arg(Rs485Line::entryText(request));
    }
    return broken.join(QLatin1Char('\n'));
}

// When the program's thread turned its event loop, on the line's clock: a
// timer of its own ticks there every 2 ms while the thread is free.
class Turns
{
public:
    explicit Turns(const Rs485Line &line)
    {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this, &line] { times << line.now(); });
        timer.start(2);
    }

    QList<qint64> times;

private:
    QTimer timer;
};

// The requests that came late to the line for what the program did: its
// thread turned no event loop (`turns`) for `heldMs` or more between the
// answer before a request and the line hearing that request, or the line
// heard it `heldMs` or more after the program last sent a frame (`sent`).
// The silence before such a request tells nothing of the program's waits.
QString requestsHeldUp(const Rs485Line::Log &log, const QList<qint64> &turns, const QList<qint64> &sent,
                       const QByteArray &foreign, int heldMs)
{
    QStringList broken;
    for (int i = 0; i < log.size(); ++i) {
        const Rs485Line::Entry &request = log.at(i);
        if (request.frame == foreign)
            continue;
        qint64 sentAt = -1;
        for (const qint64 at : sent)
            if (at <= request.msSinceStart)
                sentAt = qMax(sentAt, at);
        if (sentAt >= 0 && request.msSinceStart - sentAt >= heldMs) {
            broken << QStringLiteral("heard %1 ms after it was sent: %2")
                          .arg(request.msSinceStart - sentAt)
                          .arg(Rs485Line::entryText(request));
            continue;
        }
        qint64 lastAnswer = -1;
        for (int j = 0; j < i; ++j)
            if (log.at(j).answeredMs >= 0 && log.at(j).answeredMs <= request.msSinceStart)
                lastAnswer = qMax(lastAnswer, log.at(j).answeredMs);
        if (lastAnswer < 0)
            continue;
        qint64 last = lastAnswer;
        for (const qint64 at : turns) {
            if (at <= lastAnswer)
                continue;
            const qint64 to = qMin(at, request.msSinceStart);
            if (to - last >= heldMs) {
                broken << QStringLiteral("the program's thread held from %1 to %2 ms before: %3")
                              .arg(last)
                              .arg(to)
                              .arg(Rs485Line::entryText(request));
                break;
            }
            if (at >= request.msSinceStart)
                break;
            last = at;
        }
    }
    return broken.join(QLatin1Char('\n'));
}

// The answers paused in the middle whose pause the program could not see:
// it ends a part-frame once it finds, `frameEndMs` after the last bytes it
// took, that nothing more has come; from then (`arrivals`) until the
// second part was put on the line its thread turned no event loop
// (`turns`), and it rightly read the two parts as one answer. Empty when
// it could see every pause.
QString pauseUnseen(const Rs485Line::Log &log, const QList<qint64> &arrivals, const QList<qint64> &turns,
                    int frameEndMs)
{
    QStringList unseen;
    for (const Rs485Line::Entry &e : log) {
        if (!e.outcome.contains(QLatin1String("split")) || e.firstByteMs < 0)
            continue;
        qint64 lastTaken = -1;
        for (const qint64 at : arrivals)
            if (at >= e.firstByteMs && at < e.answeredMs)
                lastTaken = at;
        // Whole ms either way.
        const qint64 due = lastTaken + frameEndMs + 1;
        if (lastTaken < 0 || std::none_of(turns.cbegin(), turns.cend(), [&](qint64 at) {
                return at >= due && at < e.answeredMs;
            }))
            unseen << QStringLiteral("the program took the first part at %1 ms and turned no event loop from %2 ms "
                                     "to the second part at %3 ms: %4")
                          .arg(lastTaken)
                          .arg(due)
                          .arg(e.answeredMs)
                          .arg(Rs485Line::entryText(e));
    }
    return unseen.join(QLatin1Char('\n'));
}

// Runs `go` (empty: all held, else what did not) until it holds, again
// while it failed in a go whose premise the machine broke (it tells what
// of it in `held`), a few times at most: empty when a go held, else the
// last go's failure with what held the gos up.
QString goAgainWhileHeldUp(const std::function<QString(QString *held)> &go)
{
    const int gos = 3;
    QStringList heldGos;
    for (int n = 1;; ++n) {
        QString held;
        const QString wrong = go(&held);
        if (wrong.isEmpty())
            return QString();
        if (held.isEmpty() || n == gos)
            return wrong + (held.isEmpty() ? QString() : QStringLiteral("\nheld up:\n") + held)
                   + (heldGos.isEmpty() ? QString() : QStringLiteral("\ngos before:\n") + heldGos.join('\n'));
        heldGos << QStringLiteral("go %1 held up: %2").arg(n).arg(held);
        qInfo().noquote() << QStringLiteral("go %1 held up, gone again:").arg(n) << held;
    }
}

// A request of unit 2 for 0x600..0x601 whose answer (`value` ^ 1 in each)
// is no answer of unit 2: the bytes unit 1's registers from 0x700 hold.
const int InnerAddress = 0x700;
QByteArray innerFrame()
{
    QByteArray frame("\x02\x03\x04", 3);
    for (int address : {0x600, 0x601}) {
        const quint16 wrong = Rs485Line::defaultValue(2, address) ^ 1;
        frame += char(wrong >> 8);
        frame += char(wrong & 0xFF);
    }
    return Rs485Line::withCrc(frame);
}

} // namespace

Q_DECLARE_METATYPE(QList<Read>)

class tst_rtuclient : public QObject
{
    Q_OBJECT

private slots:
    void answerIsItsOwn_data();
    void answerIsItsOwn();
    void lossyLineCostsOneTimeout_data();
    void lossyLineCostsOneTimeout();
    void framingKeepsEveryAnswer_data();
    void framingKeepsEveryAnswer();
    void answerBehindCutAnswer_data();
    void answerBehindCutAnswer();
    void strayByteHoldsTheLineBriefly_data();
    void strayByteHoldsTheLineBriefly();
    void busyEventLoop_data();
    void busyEventLoop();
    void closeEndsWaitingAtOnce();
    void wireTime_data();
    void wireTime();
    void everySerialClientIsGated();
};

void tst_rtuclient::answerIsItsOwn_data()
{
    QTest::addColumn<QList<Rs485Rule>>("rules");
    QTest::addColumn<bool>("echo");
    QTest::addColumn<int>("retries");
    QTest::addColumn<QList<Read>>("reads");
    // Reads that must show their value (the others may fail, as long as
    // none shows another register's).
    QTest::addColumn<QList<int>>("mustAnswer");
    QTest::addColumn<bool>("lateTold");
    // The gate's bound of lateness (0: the program's own). A module whose
    // delays add up answers as late as the line's threads were held up on
    // the way: such a row's bound leaves room for a loaded machine's holds
    // (seconds), so that every late answer comes within it however late
    // the machine runs the line, as a module keeping the bound would.
    QTest::addColumn<int>("boundMs");
    const int stackedBoundMs = 3 * ModuleDebts::MaxLateMs;

    const auto delay = [](int unit, int address, int ms, int times = -1) {
        Rs485Rule rule;
        rule.unit = unit;
        rule.firstAddress = rule.lastAddress = address;
        rule.delayMs = ms;
        rule.times = times;
        return rule;
    };
    // Within the silence that ends a frame, and past it.
    Rs485Rule split;
    split.firstAddress = split.lastAddress = 0x600;
    split.splitPauseMs = 5;
    Rs485Rule splitLong = split;
    splitLong.splitPauseMs = 200;
    Rs485Rule badCrc;
    badCrc.firstAddress = badCrc.lastAddress = 0x600;
    badCrc.badCrc = true;
    badCrc.times = 1;
    Rs485Rule shortAnswer;
    shortAnswer.firstAddress = shortAnswer.lastAddress = 0x600;
    shortAnswer.countDelta = -1;
    Rs485Rule longAnswer = shortAnswer;
    longAnswer.countDelta = 1;
    Rs485Rule refused;
    refused.firstAddress = refused.lastAddress = 0x601;
    refused.exception = 2;

    const QList<Read> oneThenTwo{{1, 0x601}, {2, 0x600}, {1, 0x600}, {2, 0x601}, {1, 0x601}, {2, 0x600}, {1, 0x600}};
    QTest::newRow("a second module pays no debt") << QList<Rs485Rule>{delay(1, 0x601, 1200)} << true << 3
                                                  << oneThenTwo << QList<int>{1, 3, 5} << true << 0;
    QTest::newRow("a second module, no retry") << QList<Rs485Rule>{delay(1, 0x601, 1200)} << true << 0
                                               << oneThenTwo << QList<int>{1, 3, 5} << true << 0;
    // (Each try of 0x602 waits for those before it: the last answers 8 s
    // after it was sent on a quiet machine, more when the line's thread is
    // held up, within the row's bound of lateness.)
    QTest::newRow("two latenesses on one module")
        << QList<Rs485Rule>{delay(1, 0x601, 700), delay(1, 0x602, 2000)} << true << 3
        << QList<Read>{{1, 0x601}, {1, 0x602}, {1, 0x600}, {1, 0x603}, {1, 0x600}, {1, 0x603}} << QList<int>{0}
        << true << stackedBoundMs;
    // (Each try of 0x601 waits for those before it: the fourth answers 10 s
    // after it was sent on a quiet machine, close to the program's own
    // bound, and the read of 0x600 after it, as like it as the module's
    // answers tell, waits for it.)
    QTest::newRow("no retry, past seven time-outs")
        << QList<Rs485Rule>{delay(1, 0x601, 3500)} << true << 0
        << QList<Read>{{1, 0x601}, {1, 0x600}, {1, 0x601}, {1, 0x600}, {1, 0x601}, {1, 0x600}} << QList<int>{}
        << true << stackedBoundMs;
    // The module holds every answer from a read of 0x601 on, and lets them
    // go, in order, when the line hears a read of 0x600 alone: a late
    // answer of 0x601 comes within any such read the program sends while
    // it owes one, however late a loaded machine runs the line, and is not
    // its answer. (The program sends none: the module answers nothing it
    // could settle by. The test lets the module go at the end.)
    Rs485Rule heldAt601;
    heldAt601.function = 3;
    heldAt601.firstAddress = heldAt601.lastAddress = 0x601;
    heldAt601.holdOn = true;
    Rs485Rule goneAt600 = heldAt601;
    goneAt600.holdOn = false;
    goneAt600.firstAddress = goneAt600.lastAddress = 0x600;
    goneAt600.letGo = true;
    QTest::newRow("held until a read of 0x600") << QList<Rs485Rule>{heldAt601, goneAt600} << true << 0
                                                << QList<Read>{{1, 0x601}, {1, 0x600}, {1, 0x601}, {1, 0x600}}
                                                << QList<int>{} << true << 6 * ModuleDebts::MaxLateMs;
    QTest::newRow("late on the first try only") << QList<Rs485Rule>{delay(1, 0x601, 2500, 1)} << true << 3
                                                << QList<Read>{{1, 0x601}, {1, 0x600}, {1, 0x602}}
                                                << QList<int>{1, 2} << true << 0;
    QTest::newRow("late, module without echo")
        << QList<Rs485Rule>{delay(1, 0x601, 1200)} << false << 3
        << QList<Read>{{1, 0x600}, {1, 0x601}, {1, 0x600}, {1, 0x602}, {1, 0x600}} << QList<int>{0, 4} << true << 0;
    QTest::newRow("an answer split by a pause") << QList<Rs485Rule>{split} << true << 3
                                                << QList<Read>{{1, 0x600}, {1, 0x601}, {1, 0x600}}
                                                << QList<int>{0, 1, 2} << false << 0;
    QTest::newRow("an answer split by a long pause is none") << QList<Rs485Rule>{splitLong} << true << 1
                                                             << QList<Read>{{1, 0x600}, {1, 0x601}, {1, 0x600}}
                                                             << QList<int>{1} << false << 0;
    QTest::newRow("a broken answer") << QList<Rs485Rule>{badCrc} << true << 3
                                     << QList<Read>{{1, 0x600}, {1, 0x601}} << QList<int>{0, 1} << false << 0;
    QTest::newRow("a short answer is never taken") << QList<Rs485Rule>{shortAnswer} << true << 1
                                                   << QList<Read>{{1, 0x600}, {1, 0x601}} << QList<int>{1} << false << 0;
    QTest::newRow("a long answer is never taken") << QList<Rs485Rule>{longAnswer} << true << 1
                                                  << QList<Read>{{1, 0x600}, {1, 0x601}} << QList<int>{1} << false << 0;
    QTest::newRow("an exception, then the next read") << QList<Rs485Rule>{refused} << true << 3
                                                      << QList<Read>{{1, 0x601}, {1, 0x600}} << QList<int>{1}
                                                      << false << 0;
}

// Each read shows its own register's value or fails; a late answer is told
// as late, naming the module, and only when one came after its time-out.
void tst_rtuclient::answerIsItsOwn()
{
    QFETCH(QList<Rs485Rule>, rules);
    QFETCH(bool, echo);
    QFETCH(int, retries);
    QFETCH(QList<Read>, reads);
    QFETCH(QList<int>, mustAnswer);
    QFETCH(bool, lateTold);
    QFETCH(int, boundMs);

    Rs485Line line;
    line.addModule(1);
    line.addModule(2);
    line.setDiagnostics(1, echo);
    for (const Rs485Rule &rule : rules)
        line.addRule(rule);
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    GatedLine gated(line.programEnd(), TimeoutMs, retries);
    if (boundMs > 0)
        gated.gate.setMaxLateMs(boundMs);
    QVERIFY2(gated.open(), qPrintable(gated.client.errorString()));
    QStringList late;
    connect(&gated.gate, &LineGate::answeredLate, this, [&late](int server, const QString &what, int ms) {
        late << QStringLiteral("ID:%1 %2 %3").arg(server).arg(what).arg(ms);
    });

    for (int i = 0; i < reads.size(); ++i) {
        const Read &read = reads.at(i);
        QModbusDataUnit shown;
        const QModbusDevice::Error error = askAndWait(
            &gated.client, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, read.address, 1), read.unit, false,
            &shown, 60000);
        QVERIFY2(error != QModbusDevice::UnknownError, qPrintable(readText(read) + " never ended"));
        if (error == QModbusDevice::NoError) {
            QCOMPARE(shown.startAddress(), read.address);
            QCOMPARE(shown.valueCount(), 1u);
            QVERIFY2(shown.value(0) == Rs485Line::defaultValue(read.unit, read.address),
                     qPrintable(QStringLiteral("%1 shows %2\n").arg(readText(read)).arg(shown.value(0))
                                + line.logText()));
        } else {
            QVERIFY2(!mustAnswer.contains(i), qPrintable(QStringLiteral("%1 failed: %2\n").arg(readText(read)).arg(error)
                                                         + line.logText()));
        }
    }
    // The late answers still to come (a held module let go) are drained
    // and told.
    line.hold(1, false);
    QVERIFY(line.waitIdle(qMax(15000, boundMs)));
    QTest::qWait(100);
    if (lateTold) {
        QVERIFY2(!late.isEmpty(), qPrintable(line.logText()));
        for (const QString &text : qAsConst(late))
            QVERIFY2(text.startsWith(QStringLiteral("ID:1 ")), qPrintable(text));
    } else {
        QVERIFY2(late.isEmpty(), qPrintable(late.join('\n')));
    }
}

void tst_rtuclient::lossyLineCostsOneTimeout_data()
{
    QTest::addColumn<int>("dropNth");
    QTest::addColumn<int>("corruptNth");
    QTest::addColumn<int>("retries");
    QTest::newRow("every 10th request lost") << 10 << 0 << 3;
    QTest::newRow("every 10th answer broken") << 0 << 10 << 3;
    QTest::newRow("every 10th request lost, no retry") << 10 << 0 << 0;
}

// One go of a lossy line's row: empty when all held, else what did not;
// `held` gets the answers the machine held up past the time-out (the
// line's thread, the pty pair's relay or the program's own thread), which
// a lossless line would have given in time.
static QString lossyGo(int dropNth, int corruptNth, int retries, QString *held)
{
    Rs485Line line;
    line.addModule(1);
    if (!line.open())
        return line.errorString();
    line.dropEveryNthRequest(dropNth);
    line.corruptEveryNthAnswer(corruptNth);
    GatedLine gated(line.programEnd(), TimeoutMs, retries);
    if (!gated.open())
        return gated.client.errorString();
    const Arrivals arrivals(line, gated.client);
    int late = 0;
    QObject::connect(&gated.gate, &LineGate::answeredLate, &gated.gate, [&late] { ++late; });
    const auto failed = [&](const QString &what) {
        QStringList slow;
        for (const Rs485Line::Entry &e : line.log()) {
            if (e.firstByteMs < 0)
                continue;
            const auto came = std::lower_bound(arrivals.times.begin(), arrivals.times.end(), e.firstByteMs);
            if (came == arrivals.times.end() || *came - e.msSinceStart >= TimeoutMs)
                slow << QStringLiteral("came to the program at %1 ms: %2")
                            .arg(came == arrivals.times.end() ? QStringLiteral("no time") : QString::number(*came))
                            .arg(Rs485Line::entryText(e));
        }
        *held = slow.join(QLatin1Char('\n'));
        return what + QLatin1Char('\n') + line.logText();
    };

    int failedReads = 0;
    for (int i = 0; i < 40; ++i) {
        const int address = 0x600 + i % 4;
        QModbusDataUnit shown;
        bool heard = false;
        const QModbusDevice::Error error = askAndWait(
            &gated.client, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, address, 1), 1, false, &shown, 20000,
            &heard);
        if (!heard)
            return failed(QStringLiteral("read %1 told as unanswered").arg(i));
        if (error != QModbusDevice::NoError) {
            if (retries > 0)
                return failed(QStringLiteral("read %1 failed: %2").arg(i).arg(error));
            ++failedReads;
            continue;
        }
        if (shown.value(0) != Rs485Line::defaultValue(1, address))
            return failed(QStringLiteral("read %1 shows %2").arg(i).arg(shown.value(0), 4, 16));
    }
    if (late > 0)
        return failed(QStringLiteral("%1 answers told late").arg(late));
    // The time-outs waited show as requests that went as many time-outs
    // after the one before them; a lost frame (a request lost or an answer
    // broken) costs one, not more.
    const Rs485Line::Log log = line.log();
    int lost = 0;
    qint64 timeouts = 0;
    QStringList waited;
    for (int i = 0; i < log.size(); ++i) {
        const Rs485Line::Entry &e = log.at(i);
        if (e.outcome == QLatin1String("lineDropped") || e.outcome.contains(QLatin1String("corrupted")))
            ++lost;
        const qint64 gap = i + 1 < log.size() ? log.at(i + 1).msSinceStart - e.msSinceStart : 0;
        if (gap >= TimeoutMs) {
            timeouts += gap / TimeoutMs;
            waited << QStringLiteral("%1 ms after: %2").arg(gap).arg(Rs485Line::entryText(e));
        }
    }
    if (timeouts > lost)
        return failed(QStringLiteral("%1 time-outs waited for %2 frames lost:\n%3").arg(timeouts).arg(lost)
                          .arg(waited.join(QLatin1Char('\n'))));
    return QString();
}

// Forty reads on a line that loses frames: each is answered right (with
// its retries), nothing is told late, and a read that fails without a
// retry is told apart from a module that does not answer. A lost frame
// costs its time-out and one settling round trip, not more (the benchmark
// measures it: here only that each loss costs no second time-out). A go
// in which the machine held an answer up past the time-out, and that
// failed, is gone again.
void tst_rtuclient::lossyLineCostsOneTimeout()
{
    QFETCH(int, dropNth);
    QFETCH(int, corruptNth);
    QFETCH(int, retries);
    const QString wrong = goAgainWhileHeldUp([&](QString *held) { return lossyGo(dropNth, corruptNth, retries, held); });
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

void tst_rtuclient::framingKeepsEveryAnswer_data()
{
    QTest::addColumn<QList<Rs485Rule>>("rules");
    QTest::addColumn<int>("retries");
    QTest::addColumn<QList<Read>>("reads");
    // While this read is on the line, the line hears a request of unit 1
    // from elsewhere (-1: none).
    QTest::addColumn<int>("foreignDuring");
    QTest::addColumn<QByteArray>("foreign");
    // Each read is answered by its first try, and every request follows
    // the last answer within less than a time-out.
    QTest::addColumn<bool>("nothingLost");
    // Registers a read asks; the line's time a byte (0: a frame at once).
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("byteMs");

    const auto rule = &Rs485Line::rule;
    const auto noise = [&](int unit, const QByteArray &bytes) {
        return rule(unit, -1, [bytes](Rs485Rule &r) { r.noiseBefore = bytes; });
    };
    const auto stray = [&](int unit, const QByteArray &bytes) {
        return rule(unit, -1, [bytes](Rs485Rule &r) { r.strayAfter = bytes; });
    };
    const auto cutOnce = [&](int bytes) {
        return rule(1, 0x600, [bytes](Rs485Rule &r) { r.cutAfter = bytes; r.times = 1; });
    };
    const QList<Read> both{{1, 0x600}, {2, 0x600}, {1, 0x602}, {2, 0x602}, {1, 0x600}};
    const QByteArray none;

    // A noise byte read as the address makes the real address a function
    // and its function a byte count: a frame of a length of its own whose
    // CRC fails; the answer starts one byte on.
    QTest::newRow("noise 00 before every answer")
        << QList<Rs485Rule>{noise(1, QByteArray(1, '\0')), noise(2, QByteArray(1, '\0'))} << 0 << both << -1
        << none << true << 2 << 0.0;
    QTest::newRow("noise FF before every answer")
        << QList<Rs485Rule>{noise(1, "\xFF"), noise(2, "\xFF")} << 0 << both << -1 << none << true << 2 << 0.0;
    QTest::newRow("noise 03, a function code, before every answer")
        << QList<Rs485Rule>{noise(1, "\x03"), noise(2, "\x03")} << 0 << both << -1 << none << true << 2 << 0.0;
    QTest::newRow("noise 01 03 before every answer")
        << QList<Rs485Rule>{noise(1, "\x01\x03"), noise(2, "\x01\x03")} << 0 << both << -1 << none << true << 2 << 0.0;
    // The start of an answer cut short (its byte count large) right before
    // a whole one: the whole one lies behind a frame still coming, found
    // once silence has ended that.
    QTest::newRow("a cut answer right before a whole one")
        << QList<Rs485Rule>{noise(1, QByteArray("\x01\x03\x04\xF0\xF1", 5))} << 0 << both << -1 << none << true << 2 << 0.0;
    // The retries are answered within 5 ms of the cut answer's time-out.
    QTest::newRow("an answer cut after 5 of 9 bytes, then retries")
        << QList<Rs485Rule>{cutOnce(5)} << 3 << both << -1 << none << false << 2 << 0.0;
    QTest::newRow("an answer cut after 7 of 9 bytes, then retries")
        << QList<Rs485Rule>{cutOnce(7)} << 3 << both << -1 << none << false << 2 << 0.0;
    QTest::newRow("a stray 00 after every answer")
        << QList<Rs485Rule>{stray(1, QByteArray(1, '\0')), stray(2, QByteArray(1, '\0'))} << 0 << both << -1 << none
        << true << 2 << 0.0;
    QTest::newRow("a stray 01 after every answer")
        << QList<Rs485Rule>{stray(1, "\x01"), stray(2, "\x01")} << 0 << both << -1 << none << true << 2 << 0.0;
    // Unit 1 answers a request heard from elsewhere in two parts 5 ms
    // apart, while unit 2 works on its read; the first part holds a whole
    // answer of unit 2 with other values.
    const QByteArray innerRead = Rs485Line::withCrc(QByteArray("\x01\x03\x07\x00\x00\x0A", 6));
    QTest::newRow("another module's frame inside a split answer")
        << QList<Rs485Rule>{rule(2, 0x600, [](Rs485Rule &r) { r.delayMs = 300; }),
                            rule(1, InnerAddress, [](Rs485Rule &r) { r.delayMs = 50; r.splitPauseMs = 5; })}
        << 0 << QList<Read>{{1, 0x602}, {2, 0x600}, {1, 0x600}, {2, 0x602}} << 1 << innerRead << true << 2 << 0.0;
    // The same answer broken, to a read the program itself sent before
    // (its first): paused right after the inner frame past the silence,
    // cut there, or with a wrong CRC. Unit 1's second request is the one
    // from elsewhere.
    const auto brokenInner = [&](const std::function<void(Rs485Rule &)> &broken) {
        return QList<Rs485Rule>{rule(2, 0x600, [](Rs485Rule &r) { r.delayMs = 300; }),
                                rule(1, InnerAddress, [broken](Rs485Rule &r) {
                                    r.delayMs = 50;
                                    r.everyNth = 2;
                                    r.times = 1;
                                    broken(r);
                                })};
    };
    const QList<Read> innerAsked{{1, InnerAddress, 10}, {2, 0x600}, {2, 0x602}, {1, 0x600}};
    QTest::newRow("another module's frame inside an answer paused past the silence")
        << brokenInner([](Rs485Rule &r) { r.splitPauseMs = 3 * GapMs; }) << 0 << innerAsked << 1 << innerRead
        << true << 2 << 0.0;
    QTest::newRow("another module's frame inside an answer cut after it")
        << brokenInner([](Rs485Rule &r) { r.cutAfter = 3 + innerFrame().size(); }) << 0 << innerAsked << 1
        << innerRead << true << 2 << 0.0;
    QTest::newRow("another module's frame inside an answer with a wrong CRC")
        << brokenInner([](Rs485Rule &r) { r.badCrc = true; }) << 0 << innerAsked << 1 << innerRead << true << 2
        << 0.0;
    // With retries, unit 2's next try goes as soon as the frame inside is
    // dropped: the answer to the first try is taken for it.
    QTest::newRow("another module's frame inside an answer cut after it, retries")
        << brokenInner([](Rs485Rule &r) { r.cutAfter = 3 + innerFrame().size(); }) << 3 << innerAsked << 1
        << innerRead << false << 2 << 0.0;
    QTest::newRow("another module's frame inside an answer with a wrong CRC, retries")
        << brokenInner([](Rs485Rule &r) { r.badCrc = true; }) << 3 << innerAsked << 1 << innerRead << false << 2
        << 0.0;
    // A data byte broken, the CRC of the unbroken answer kept.
    QTest::newRow("a data byte broken")
        << QList<Rs485Rule>{rule(1, 0x600, [](Rs485Rule &r) { r.corruptData = true; r.times = 1; })} << 3 << both
        << -1 << none << false << 2 << 0.0;
    // The longest answers, 255 bytes a millisecond apart: no pause within
    // one ends it.
    QTest::newRow("125 registers a read, 1 ms a byte")
        << QList<Rs485Rule>{} << 0 << QList<Read>{{1, 0x600}, {2, 0x600}, {1, 0x680}} << -1 << none << true << 125
        << 1.0;
}

// One go of a framing row: empty when all held, else what did not; `held`
// gets what of the row's premise the machine broke (heldUp).
static QString framingGo(const QList<Rs485Rule> &rules, int retries, const QList<Read> &reads, int foreignDuring,
                         const QByteArray &foreign, bool nothingLost, int count, double byteMs, QString *held)
{
    Rs485Line line;
    line.setByteMs(byteMs);
    line.addModule(1);
    line.addModule(2);
    const QByteArray inner = innerFrame() + char(0);
    for (int i = 0; i < 5; ++i)
        line.setHolding(1, InnerAddress + i, quint16(quint8(inner.at(2 * i)) << 8 | quint8(inner.at(2 * i + 1))));
    for (const Rs485Rule &rule : rules)
        line.addRule(rule);
    // Heard by the line's own thread as soon as the read is, however late
    // the test's thread would look.
    if (foreignDuring >= 0) {
        const Read &during = reads.at(foreignDuring);
        line.addRule(Rs485Line::rule(during.unit, during.address, [&](Rs485Rule &r) {
            r.alsoHeard = foreign;
            r.times = 1;
        }));
    }
    if (!line.open())
        return line.errorString();
    GatedLine gated(line.programEnd(), TimeoutMs, retries);
    gated.client.setConnectionParameter(QModbusDevice::SerialBaudRateParameter, SlowBaud);
    if (!gated.open())
        return gated.client.errorString();
    const Arrivals arrivals(line, gated.client);
    const Turns turns(line);
    QList<qint64> sent;
    QObject::connect(&gated.client, &RtuClient::requestSent, &gated.client, [&] { sent << line.now(); });
    const auto failed = [&](const QString &what) {
        int splitPauseMs = 0;
        for (const Rs485Rule &rule : rules)
            splitPauseMs = qMax(splitPauseMs, rule.splitPauseMs);
        QStringList broken{heldUp(line.log(), arrivals.times, foreign, GapMs, splitPauseMs),
                           requestsHeldUp(line.log(), turns.times, sent, foreign, TimeoutMs / 4)};
        // A pause the row means the program to see.
        if (splitPauseMs >= gated.client.frameEndMs())
            broken << pauseUnseen(line.log(), arrivals.times, turns.times, gated.client.frameEndMs());
        broken.removeAll(QString());
        *held = broken.join(QLatin1Char('\n'));
        return what + QLatin1Char('\n') + line.logText();
    };

    // All asked at once, so that each goes out as soon as the line lets it.
    QObject owner;
    QVector<QModbusDevice::Error> errors(reads.size(), QModbusDevice::UnknownError);
    QVector<QModbusDataUnit> shown(reads.size());
    const auto countOf = [count](const Read &read) { return read.count > 0 ? read.count : count; };
    for (int i = 0; i < reads.size(); ++i) {
        const QModbusDataUnit asked(QModbusDataUnit::HoldingRegisters, reads.at(i).address,
                                    quint16(countOf(reads.at(i))));
        if (!LineGate::send(&gated.client, &owner, {asked, reads.at(i).unit}, [&, i](QModbusReply *reply) {
                errors[i] = reply ? reply->error() : QModbusDevice::ConnectionError;
                if (reply) {
                    shown[i] = reply->result();
                    reply->deleteLater();
                }
            }))
            return QStringLiteral("%1 not sent").arg(readText(reads.at(i)));
    }
    if (!QTest::qWaitFor([&] { return !errors.contains(QModbusDevice::UnknownError); }, 60000))
        return failed(QStringLiteral("the reads never ended"));
    for (int i = 0; i < reads.size(); ++i) {
        const Read &read = reads.at(i);
        if (errors.at(i) != QModbusDevice::NoError)
            return failed(QStringLiteral("%1 failed: %2").arg(readText(read)).arg(errors.at(i)));
        if (shown.at(i).startAddress() != read.address || int(shown.at(i).valueCount()) != countOf(read))
            return failed(QStringLiteral("%1 shows %2 x%3").arg(readText(read)).arg(shown.at(i).startAddress(), 0, 16)
                              .arg(shown.at(i).valueCount()));
        for (int r = 0; r < countOf(read); ++r) {
            if (shown.at(i).value(r) != line.holding(read.unit, read.address + r))
                return failed(QStringLiteral("%1 + %2 shows %3").arg(readText(read)).arg(r)
                                  .arg(shown.at(i).value(r), 4, 16));
        }
    }
    if (!line.waitIdle(10000))
        return failed(QStringLiteral("the line never fell idle"));
    const Rs485Line::Log log = line.log();
    if (nothingLost) {
        // A whole answer to a request heard from elsewhere is one nothing
        // asked: its module is settled before its next request.
        const bool foreignBroken = std::any_of(rules.cbegin(), rules.cend(), [](const Rs485Rule &r) {
            return r.badCrc || r.cutAfter > 0 || r.splitPauseMs >= GapMs;
        });
        const int settled = foreign.isEmpty() || foreignBroken ? 0 : 1;
        const int expected = reads.size() + (foreign.isEmpty() ? 0 : 1) + settled;
        if (log.size() != expected)
            return failed(QStringLiteral("%1 requests on the line, not %2").arg(log.size()).arg(expected));
        const QString waited = silencesBeforeRequests(log, foreign, 0, TimeoutMs);
        if (!waited.isEmpty())
            return failed(waited);
    }
    const QString hurried = silencesBeforeRequests(log, foreign, GapMs, 0);
    if (!hurried.isEmpty())
        return failed(hurried);
    return QString();
}

// Two modules, every register a value of its own, and a line that puts
// noise before answers, cuts them short, leaves a stray byte after them or
// a frame of one module inside the data of another: every read shows its
// own registers' values, none is lost to what came before or after it,
// and every request keeps the silence that ends a frame (at 1200 baud,
// where a pty's own delay cannot stand in for it). A go in which the
// machine broke the row's premise, holding an answer's bytes up past that
// silence or a request past the answer it should follow, and that failed,
// is gone again, a few times at most.
void tst_rtuclient::framingKeepsEveryAnswer()
{
    QFETCH(QList<Rs485Rule>, rules);
    QFETCH(int, retries);
    QFETCH(QList<Read>, reads);
    QFETCH(int, foreignDuring);
    QFETCH(QByteArray, foreign);
    QFETCH(bool, nothingLost);
    QFETCH(int, count);
    QFETCH(double, byteMs);

    const QString wrong = goAgainWhileHeldUp([&](QString *held) {
        return framingGo(rules, retries, reads, foreignDuring, foreign, nothingLost, count, byteMs, held);
    });
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

void tst_rtuclient::answerBehindCutAnswer_data()
{
    QTest::addColumn<int>("retries");
    // What goes on the line right before unit 2's first answer: the start
    // of unit 1's answer to a read of ten registers the program sent
    // before (25 bytes), or noise that reads like its header.
    QTest::addColumn<int>("cutAfter");
    QTest::addColumn<QByteArray>("noise");
    for (int retries : {0, 3}) {
        QTest::addRow("cut after 6 bytes, %d retries", retries) << retries << 6 << QByteArray();
        QTest::addRow("cut after 15 bytes, %d retries", retries) << retries << 15 << QByteArray();
        QTest::addRow("noise 01 03 14, %d retries", retries) << retries << 0 << QByteArray("\x01\x03\x14", 3);
    }
}

// Unit 2's answer comes right behind unit 1's answer cut short (a late
// one, as after a time-out) and ends within the length unit 1's header
// claims: it cannot be told from unit 1's data and is not taken. Its
// request's next try goes at once, not after the time-out, and is
// answered; the last try tells what became of its answer. No read shows
// another register's value.
void tst_rtuclient::answerBehindCutAnswer()
{
    QFETCH(int, retries);
    QFETCH(int, cutAfter);
    QFETCH(QByteArray, noise);
    // Long, so that a retry after it cannot pass for one at once, however
    // loaded the machine.
    const int timeoutMs = 3000;
    const int soonMs = timeoutMs / 2;
    const int tenAddress = 0x700;

    Rs485Line line;
    line.addModule(1);
    line.addModule(2);
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    GatedLine gated(line.programEnd(), timeoutMs, retries);
    QVERIFY2(gated.open(), qPrintable(gated.client.errorString()));

    QModbusDataUnit shown;
    QCOMPARE(askAndWait(&gated.client, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, tenAddress, 10), 1, false,
                        &shown),
             QModbusDevice::NoError);
    QCOMPARE(shown.value(9), line.holding(1, tenAddress + 9));
    if (noise.isEmpty()) {
        QByteArray ten("\x01\x03\x14", 3);
        for (int i = 0; i < 10; ++i) {
            const quint16 value = line.holding(1, tenAddress + i);
            ten += char(value >> 8);
            ten += char(value & 0xFF);
        }
        noise = Rs485Line::withCrc(ten).left(cutAfter);
    }
    line.addRule(Rs485Line::rule(2, 0x600, [noise](Rs485Rule &r) {
        r.noiseBefore = noise;
        r.times = 1;
    }));

    QObject owner;
    bool ended = false;
    QModbusDevice::Error error = QModbusDevice::UnknownError;
    QString told;
    bool heard = false;
    QVERIFY(LineGate::send(&gated.client, &owner, {QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x600, 1), 2},
                           [&](QModbusReply *reply) {
                               ended = true;
                               if (!reply)
                                   return;
                               error = reply->error();
                               told = modbusErrorText(reply);
                               heard = LineGate::heard(reply);
                               shown = reply->result();
                               reply->deleteLater();
                           }));
    QVERIFY2(QTest::qWaitFor([&ended] { return ended; }, 30000), qPrintable(line.logText()));
    QVERIFY(line.waitIdle(10000));
    const QString log = line.logText();
    Rs485Line::Log tries;
    for (const Rs485Line::Entry &e : line.heard(2)) {
        if (e.function == QModbusPdu::ReadHoldingRegisters && e.address == 0x600)
            tries << e;
    }
    QVERIFY2(!tries.isEmpty() && tries.first().outcome.contains(QStringLiteral("noise")), qPrintable(log));
    QVERIFY2(heard, qPrintable(log));
    if (retries == 0) {
        QCOMPARE(tries.size(), 1);
        QCOMPARE(error, QModbusDevice::TimeoutError);
        QCOMPARE(told, QStringLiteral("Modbus-Ответ не принят: он пришел внутри оборванного кадра, начатого как "
                                      "ответ модуля ID:1"));
        return;
    }
    QVERIFY2(error == QModbusDevice::NoError, qPrintable(told + '\n' + log));
    QCOMPARE(shown.startAddress(), 0x600);
    QCOMPARE(shown.value(0), line.holding(2, 0x600));
    QVERIFY2(tries.size() == 2, qPrintable(log));
    QVERIFY2(tries.at(1).msSinceStart - tries.at(0).msSinceStart < soonMs, qPrintable(log));
}

void tst_rtuclient::strayByteHoldsTheLineBriefly_data()
{
    QTest::addColumn<QByteArray>("stray");
    // How long the line stays held after it: the silence that ends a
    // frame, and for what may start a frame 20 ms more.
    QTest::addColumn<int>("holdMs");
    QTest::newRow("00, no frame starts with it") << QByteArray(1, '\0') << GapMs;
    QTest::newRow("01, a frame of unit 1 may") << QByteArray("\x01") << GapMs + 20;
}

// A stray byte after every answer, the reads asked at once at 1200 baud:
// the requests go out once the byte has held the line as long as it must,
// and not much later. The hold is a floor under every silence the line
// sees and a loaded machine only lengthens some: the shortest of them
// tells the hold (a hold of 100 ms more is some 150 ms).
void tst_rtuclient::strayByteHoldsTheLineBriefly()
{
    QFETCH(QByteArray, stray);
    QFETCH(int, holdMs);
    // What the pty and the line's threads add (some 20 ms here), and more.
    const int marginMs = 60;

    Rs485Line line;
    line.addModule(1);
    line.strayAfter(1, -1, stray);
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    GatedLine gated(line.programEnd(), TimeoutMs, 0);
    gated.client.setConnectionParameter(QModbusDevice::SerialBaudRateParameter, SlowBaud);
    QVERIFY2(gated.open(), qPrintable(gated.client.errorString()));
    QObject owner;
    const int reads = 9;
    int ended = 0;
    for (int i = 0; i < reads; ++i) {
        const QModbusDataUnit asked(QModbusDataUnit::HoldingRegisters, 0x600 + i, 1);
        QVERIFY(LineGate::send(&gated.client, &owner, {asked, 1}, [&ended](QModbusReply *reply) {
            ++ended;
            if (reply)
                reply->deleteLater();
        }));
    }
    QVERIFY2(QTest::qWaitFor([&] { return ended == reads; }, 30000), qPrintable(line.logText()));
    QVERIFY(line.waitIdle(10000));
    const Rs485Line::Log log = line.log();
    QCOMPARE(log.size(), reads);
    QList<qint64> silences;
    for (int i = 1; i < log.size(); ++i)
        silences << log.at(i).msSinceStart - log.at(i - 1).answeredMs;
    std::sort(silences.begin(), silences.end());
    QStringList ms;
    for (qint64 silence : qAsConst(silences))
        ms << QString::number(silence);
    const QString seen = QStringLiteral("silences %1 ms\n").arg(ms.join(' ')) + line.logText();
    // The line notes times in whole ms.
    QVERIFY2(silences.first() >= holdMs - 1, qPrintable(seen));
    QVERIFY2(silences.first() < holdMs + marginMs, qPrintable(seen));
}

void tst_rtuclient::busyEventLoop_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("busyAtMs");
    QTest::addColumn<int>("busyMs");
    QTest::addColumn<bool>("timersOnly");
    // The answer comes in time while the event loop is busy past the
    // try's time-out, running its timers but not yet handing over what
    // came on the port: the bytes the system holds are looked at first.
    QTest::newRow("answer in time, loop busy past the wait") << 50 << 10 << 1500 << true;
    QTest::newRow("answer in time, loop blocked past the wait") << 50 << 10 << 1500 << false;
    // The module answers later than any wait (2 tries and the settling
    // request), and its answers come while the loop is busy.
    QTest::newRow("answer later than any wait, loop busy") << 3000 << 1600 << 2500 << false;
}

void tst_rtuclient::busyEventLoop()
{
    QFETCH(int, delayMs);
    QFETCH(int, busyAtMs);
    QFETCH(int, busyMs);
    QFETCH(bool, timersOnly);

    Rs485Line line;
    line.addModule(1);
    line.delay(1, 0x601, delayMs);
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    GatedLine gated(line.programEnd(), TimeoutMs, delayMs < TimeoutMs ? 0 : 1);
    QVERIFY2(gated.open(), qPrintable(gated.client.errorString()));

    QTimer::singleShot(busyAtMs, [busyMs, timersOnly] {
        if (!timersOnly) {
            QThread::msleep(ulong(busyMs));
            return;
        }
        QElapsedTimer busy;
        busy.start();
        while (busy.elapsed() < busyMs)
            QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers, 10);
    });
    QModbusDataUnit shown;
    const QModbusDevice::Error first = askAndWait(
        &gated.client, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x601, 1), 1, false, &shown, 30000);
    if (delayMs < TimeoutMs) {
        QCOMPARE(first, QModbusDevice::NoError);
        QCOMPARE(shown.value(0), Rs485Line::defaultValue(1, 0x601));
    }
    for (int address : {0x600, 0x602}) {
        const QModbusDevice::Error error = askAndWait(
            &gated.client, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, address, 1), 1, false, &shown, 30000);
        if (error == QModbusDevice::NoError)
            QVERIFY2(shown.value(0) == Rs485Line::defaultValue(1, address), qPrintable(line.logText()));
    }
    // Once the module has caught up, its reads answer again.
    QVERIFY(line.waitIdle(15000));
    QCOMPARE(askAndWait(&gated.client, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x603, 1), 1, false, &shown),
             QModbusDevice::NoError);
    QCOMPARE(shown.value(0), Rs485Line::defaultValue(1, 0x603));
}

// Closing the line ends the request on it and those waiting at once.
void tst_rtuclient::closeEndsWaitingAtOnce()
{
    Rs485Line line;
    line.addModule(1);
    line.delay(1, 0x600, 3000);
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    GatedLine gated(line.programEnd(), 2000, 3);
    QVERIFY2(gated.open(), qPrintable(gated.client.errorString()));
    QObject owner;
    QList<QModbusDevice::Error> ends;
    for (int address : {0x600, 0x601, 0x602}) {
        QVERIFY(LineGate::send(&gated.client, &owner, {QModbusDataUnit(QModbusDataUnit::HoldingRegisters, address, 1), 1},
                               [&ends](QModbusReply *reply) {
                                   ends << (reply ? reply->error() : QModbusDevice::ConnectionError);
                                   if (reply)
                                       reply->deleteLater();
                               }));
    }
    QTest::qWait(100);
    QElapsedTimer clock;
    clock.start();
    gated.client.disconnectDevice();
    QCOMPARE(ends, (QList<QModbusDevice::Error>{QModbusDevice::ReplyAbortedError, QModbusDevice::ConnectionError,
                                                 QModbusDevice::ConnectionError}));
    QVERIFY(clock.elapsed() < 100);
    QCOMPARE(gated.gate.isBusy(), false);
}

void tst_rtuclient::wireTime_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("ms");
    // 125 registers answered: 255 bytes of 10 bits (11 with parity or a second stop bit).
    QTest::newRow("9600 8N1, 255 bytes") << 9600 << int(QSerialPort::NoParity) << 1 << 255 << 266;
    QTest::newRow("1200 8N1, 255 bytes") << 1200 << int(QSerialPort::NoParity) << 1 << 255 << 2125;
    QTest::newRow("9600 8E1, 255 bytes") << 9600 << int(QSerialPort::EvenParity) << 1 << 255 << 293;
    QTest::newRow("9600 8N2, 8 bytes") << 9600 << int(QSerialPort::NoParity) << 2 << 8 << 10;
    QTest::newRow("115200 8N1, one byte, at least 1 ms") << 115200 << int(QSerialPort::NoParity) << 1 << 1 << 1;
}

// The time an answer takes on the wire, rounded up.
void tst_rtuclient::wireTime()
{
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(int, bytes);
    QFETCH(int, ms);
    RtuClient client;
    client.setConnectionParameter(QModbusDevice::SerialBaudRateParameter, baud);
    client.setConnectionParameter(QModbusDevice::SerialDataBitsParameter, QSerialPort::Data8);
    client.setConnectionParameter(QModbusDevice::SerialParityParameter, parity);
    client.setConnectionParameter(QModbusDevice::SerialStopBitsParameter, stopBits);
    QCOMPARE(client.wireMs(bytes), ms);
}

// Every place of the program that makes a serial Modbus client makes ours
// and puts a gate before it; nothing else sends on a client past the gate.
void tst_rtuclient::everySerialClientIsGated()
{
    const QDir root(QStringLiteral(KX_TEST_SOURCE_DIR "/.."));
    QStringList makers;
    QStringList ungated;
    QStringList pastTheGate;
    const QRegularExpression send(QStringLiteral("\\bsend(Read|Write|Raw|ReadWrite)Request\\s*\\("));
    for (const QString &folder : {"app", "host", "window", "panels", "rtu", "serial", "update", "framework",
                                  "testers", "alternatives"}) {
        QDirIterator it(root.filePath(folder), {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            const QString name = QFileInfo(path).fileName();
            QVERIFY2(!text.contains(QStringLiteral("QModbusRtuSerialMaster")), qPrintable(name));
            if (text.contains(QStringLiteral("new RtuClient"))) {
                makers << name;
                if (!text.contains(QStringLiteral("->attach(")))
                    ungated << name;
            }
            if (name != QStringLiteral("linegate.cpp") && text.contains(send))
                pastTheGate << name;
        }
    }
    QCOMPARE(makers, (QStringList{"mainwindow_connection.cpp", "modbustester.cpp"}));
    QCOMPARE(ungated, QStringList());
    QCOMPARE(pastTheGate, QStringList());

    // A serial client without a gate sends nothing.
    Rs485Line line;
    line.addModule(1);
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    RtuClient bare;
    bare.setConnectionParameter(QModbusDevice::SerialPortNameParameter, line.programEnd());
    bare.setConnectionParameter(QModbusDevice::SerialBaudRateParameter, 9600);
    bare.setConnectionParameter(QModbusDevice::SerialDataBitsParameter, 8);
    bare.setConnectionParameter(QModbusDevice::SerialParityParameter, 0);
    bare.setConnectionParameter(QModbusDevice::SerialStopBitsParameter, 1);
    QVERIFY(bare.connectDevice());
    QObject owner;
    QVERIFY(!LineGate::send(&bare, &owner, {QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x600, 1), 1},
                            [](QModbusReply *) {}));
    QTest::qWait(200);
    QCOMPARE(line.log().size(), 0);
}

// Without glib the event loop hands a timer over before the bytes a port
// has got meanwhile: a wait that ends while the loop was busy must look at
// what the system holds itself (the glib loop happens to hand the bytes
// over first, and would hide a gate that does not).
int main(int argc, char *argv[])
{
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    tst_rtuclient test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_rtuclient.moc"
