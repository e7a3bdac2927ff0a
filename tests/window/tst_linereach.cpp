// A module that answers reads stays reachable on a serial line: after a
// lost frame, a late answer or a time when it was off, the program settles
// it by what it answers, whether or not it has function 8 or the register
// a settling read would ask, and then reads and writes it again. On a
// scripted line of independent modules whose every register holds a value
// of its own, through the real main window: what the multimeter shows,
// what the writes of a click end with, what the bus scan finds, and what
// the line carried.

#include <QAction>
#include <QListWidget>
#include <QPushButton>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <memory>

#include "dialogfixture.h"
#include "gatedline.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "multimeterpoll.h"
#include "roadprobe.h"
#include "rs485line.h"
#include "serialports.h"
#include "userwrite.h"
#include "windowfixture.h"

namespace {

const int ProbeCode = 79;
const int TimeoutMs = 500;

// What a module does with function 8.
enum class Echo { Answers, Refuses, Ignores };

Rs485Rule ruleOf(int unit, int first, int last = -1)
{
    Rs485Rule rule;
    rule.unit = unit;
    rule.firstAddress = first;
    rule.lastAddress = last < 0 ? first : last;
    return rule;
}

Rs485Rule dropped(int unit, int first, int last, int times, int function = -1)
{
    Rs485Rule rule = ruleOf(unit, first, last);
    rule.function = function;
    rule.drop = true;
    rule.times = times;
    return rule;
}

void setUp(Rs485Line &line, Echo echo, const QList<Rs485Rule> &rules)
{
    line.addModule(1);
    line.addModule(2);
    line.setDiagnostics(1, echo != Echo::Ignores);
    if (echo == Echo::Ignores)
        line.addRule(dropped(1, 0, 0xFFFF, -1, 8));
    else if (echo == Echo::Refuses)
        line.setDiagnostics(1, false);
    for (const Rs485Rule &rule : rules)
        line.addRule(rule);
}

// The requests of `unit` by `function` that the module heard after the
// log's entry `from` (its reads or writes, not the settling requests).
int heardSince(const Rs485Line::Log &log, int from, int unit, int function)
{
    int count = 0;
    for (int i = from; i < log.size(); ++i)
        if (log.at(i).unit == unit && log.at(i).function == function && log.at(i).outcome == QLatin1String("answered"))
            ++count;
    return count;
}

// True when the module dropped a request of `function` at `address`
// heard after the log's entry `from`: the line lost a frame of its own.
bool ownFrameLost(const Rs485Line::Log &log, int from, int function, int address)
{
    for (int i = from; i < log.size(); ++i)
        if (log.at(i).function == function && log.at(i).address == address
            && log.at(i).outcome == QLatin1String("dropped"))
            return true;
    return false;
}

} // namespace

class tst_linereach : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void multimeterReadsAgain_data();
    void multimeterReadsAgain();
    void settlingAsksWhatTheModuleAnswers_data();
    void settlingAsksWhatTheModuleAnswers();
    void lateTwiceWithoutEcho();
    void slowThenPromptWithoutEcho_data();
    void slowThenPromptWithoutEcho();
    void timeoutMeasuresTheModule_data();
    void timeoutMeasuresTheModule();
    void lostWriteFrameStopsNoClick();
    void unsentWriteToldUnsent();
    void answerThatDoesNotFitIsTold();
    void rescanFindsTheModule_data();
    void rescanFindsTheModule();

private:
    MainWindow *lineWindow(Rs485Line &line, int retries);
    // Opens `line`, and a window on it whose current module is unit 1,
    // with `probe` wired to its road.
    MainWindow *probedWindow(Rs485Line &line, int retries, RoadProbe &probe);

    QTemporaryDir m_dir;
};

void tst_linereach::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_linereach::init()
{
    clearSettingsStore();
    useAddedSerialPortsOnly();
}

void tst_linereach::cleanup()
{
    useSystemSerialPorts();
}

MainWindow *tst_linereach::lineWindow(Rs485Line &line, int retries)
{
    return newSerialWindow(line.programEnd(), {{QStringLiteral("Port/TimeOut"), TimeoutMs},
                                               {QStringLiteral("Port/Retries"), retries},
                                               {QStringLiteral("Main/ScaneBegin"), 1},
                                               {QStringLiteral("Main/ScaneEnd"), 5}});
}

MainWindow *tst_linereach::probedWindow(Rs485Line &line, int retries, RoadProbe &probe)
{
    if (!line.open()) {
        qWarning("%s", qPrintable(line.errorString()));
        return nullptr;
    }
    MainWindow *w = lineWindow(line, retries);
    if (w) {
        probe.wire(*w);
        w->onSetCurrentID(1);
    }
    return w;
}

void tst_linereach::multimeterReadsAgain_data()
{
    QTest::addColumn<int>("echo");
    QTest::addColumn<QList<Rs485Rule>>("rules");
    QTest::addColumn<int>("retries");
    // The module has a way to be proved at once once it answers again: a
    // row that has shown its own value keeps showing it.
    QTest::addColumn<bool>("staysShown");

    // The map of unit 1 ends at 0x601: a read past it is refused.
    Rs485Rule mapEnds = ruleOf(1, 0x602, 0xFFFF);
    mapEnds.function = 3;
    mapEnds.exception = 2;
    Rs485Rule everyFifthLost = dropped(1, 0x601, 0x601, 2);
    everyFifthLost.everyNth = 5;
    Rs485Rule lateTwice = ruleOf(1, 0x601);
    lateTwice.delayMs = 1200;
    lateTwice.times = 2;

    QTest::newRow("ignores function 8, one lost frame")
        << int(Echo::Ignores) << QList<Rs485Rule>{dropped(1, 0x601, 0x601, 1)} << 3 << true;
    QTest::newRow("ignores function 8, one lost frame, no retry")
        << int(Echo::Ignores) << QList<Rs485Rule>{dropped(1, 0x601, 0x601, 1)} << 0 << true;
    QTest::newRow("ignores function 8, off at first")
        << int(Echo::Ignores) << QList<Rs485Rule>{dropped(1, 0, 0xFFFF, 8)} << 3 << true;
    QTest::newRow("ignores function 8, off until every way is owed, no retry")
        << int(Echo::Ignores) << QList<Rs485Rule>{dropped(1, 0, 0xFFFF, 12)} << 0 << false;
    QTest::newRow("refuses function 8, map ends at the polled register, two lost frames")
        << int(Echo::Refuses) << QList<Rs485Rule>{mapEnds, everyFifthLost} << 3 << true;
    QTest::newRow("refuses function 8, late twice, no retry")
        << int(Echo::Refuses) << QList<Rs485Rule>{mapEnds, lateTwice} << 0 << false;
}

// The multimeter polls (1, 0x601), (2, 0x600) and (1, 0x600) for 10 s: no
// row ever shows another register's value, and in the last 3 s, the fault
// long over, every row shows its own again, read again and again on the
// line; where the module can be proved at once, a row that has shown its
// value never fails again. Then a click's two writes to unit 1 go out and
// are confirmed.
void tst_linereach::multimeterReadsAgain()
{
    QFETCH(int, echo);
    QFETCH(QList<Rs485Rule>, rules);
    QFETCH(int, retries);
    QFETCH(bool, staysShown);

    Rs485Line line;
    setUp(line, Echo(echo), rules);
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    std::unique_ptr<MainWindow> w(lineWindow(line, retries));
    QVERIFY(w);

    int logAtLate = 0;
    const QList<MultimeterRow> rows{{1, 0x601}, {2, 0x600}, {1, 0x600}};
    QVector<bool> shownOnce(rows.size(), false);
    QStringList failedAgain;
    QVector<int> shownLate(rows.size(), 0);
    MultimeterPlan plan;
    // 10 s at least, and on until the last 3 s have seen what they watch:
    // a slow build on a loaded machine takes longer over the same frames.
    plan.ms = 20000;
    int lookedAt = 0;
    plan.until = [&] {
        return lookedAt >= 10000 && heardSince(line.log(), logAtLate, 1, 3) >= 4
               && std::all_of(shownLate.cbegin(), shownLate.cend(), [](int looks) { return looks > 0; });
    };
    plan.atLook = [&](int ms, const QStringList &shown) {
        lookedAt = ms;
        if (ms >= 7000 && logAtLate == 0)
            logAtLate = line.log().size();
        for (int i = 0; i < rows.size(); ++i) {
            const bool own = shown.at(i) == multimeterOwn(rows.at(i));
            if (own && ms >= 7000)
                ++shownLate[i];
            if (shownOnce[i] && shown.at(i).isEmpty())
                failedAgain << QStringLiteral("row %1 failed again at %2 ms").arg(i + 1).arg(ms);
            shownOnce[i] = shownOnce[i] || own;
        }
    };
    MultimeterSeen seen;
    QVERIFY(pollMultimeter(*w, m_dir.filePath(QStringLiteral("multi.json")), rows, plan, &seen));
    QVERIFY2(seen.wrong.isEmpty(), qPrintable(seen.wrong.join('\n') + '\n' + line.logText()));
    for (int i = 0; i < shownLate.size(); ++i)
        QVERIFY2(shownLate.at(i) > 0,
                 qPrintable(QStringLiteral("row %1 no longer read\n").arg(i + 1) + line.logText()));
    failedAgain.removeDuplicates();
    if (staysShown)
        QVERIFY2(failedAgain.isEmpty(), qPrintable(failedAgain.join('\n') + '\n' + line.logText()));
    // Unit 1's own reads went out again, not only settling requests.
    QVERIFY2(heardSince(line.log(), logAtLate, 1, 3) >= 4, qPrintable(line.logText()));

    // The multimeter closed the connection: connect again and write.
    QVERIFY(connectAndWait(*w));
    line.clearLog();
    RoadProbe probe(ProbeCode);
    probe.wire(*w);
    w->onSetCurrentID(1);
    {
        const UserWrite typed;
        probe.write(0x600, 7);
        probe.write(0x601, 8);
    }
    QTRY_COMPARE_WITH_TIMEOUT(probe.written.size(), 2, 30000);
    QCOMPARE(probe.written.value(0x600), QString());
    QCOMPARE(probe.written.value(0x601), QString());
    QCOMPARE(line.holding(1, 0x600), quint16(7));
    QCOMPARE(line.holding(1, 0x601), quint16(8));
    QCOMPARE(heardSince(line.log(), 0, 2, 6), 0);
}

void tst_linereach::settlingAsksWhatTheModuleAnswers_data()
{
    QTest::addColumn<int>("echo");
    QTest::addColumn<QList<Rs485Rule>>("rules");
    QTest::addColumn<int>("retries");
    // Requests in turn, "r1 10" (function and address, one item) or "w6 100".
    QTest::addColumn<QStringList>("requests");
    // How many of the last requests must end answered, their own.
    QTest::addColumn<int>("lastAnswered");

    const QStringList bits{"r1 10", "r2 20", "r1 10", "r2 20", "r1 11", "r2 21", "r1 10", "r2 20"};
    QTest::newRow("read by functions 1 and 2 only, ignores function 8")
        << int(Echo::Ignores) << QList<Rs485Rule>{dropped(1, 0x10, 0x10, 1)} << 0 << bits << 5;
    QTest::newRow("read by functions 1 and 2 only, refuses function 8")
        << int(Echo::Refuses) << QList<Rs485Rule>{dropped(1, 0x10, 0x10, 1), dropped(1, 0x20, 0x20, 1)} << 0
        << bits << 5;
    const QStringList writes{"w6 100", "w6 101", "w6 102", "w6 100", "w6 103", "w6 101"};
    QTest::newRow("only written, ignores function 8")
        << int(Echo::Ignores) << QList<Rs485Rule>{dropped(1, 0x100, 0x100, 1)} << 0 << writes << 4;
    QTest::newRow("only written, refuses function 8")
        << int(Echo::Refuses) << QList<Rs485Rule>{dropped(1, 0x100, 0x100, 1), dropped(1, 0x102, 0x102, 1)} << 0
        << writes << 3;
    // Off for its first 12 frames: the request that finds it off puts
    // four on the line, each one after it one.
    QTest::newRow("ignores function 8, off for a while")
        << int(Echo::Ignores) << QList<Rs485Rule>{dropped(1, 0, 0xFFFF, 12)} << 1
        << QStringList{"r3 600", "r3 601", "r4 600", "w6 602", "r3 600", "r3 601", "r4 601", "w6 603", "r3 600",
                       "r3 601", "r4 600", "w6 602", "r3 601", "r4 600", "w6 603", "r3 600"}
        << 4;
}

// Straight on the gate: a module owing answers is settled by a way it
// answers, and its requests go out and end with their own answers again:
// once it has answered anything, every request succeeds unless a frame of
// its own is lost; no answer is ever taken for another register's.
void tst_linereach::settlingAsksWhatTheModuleAnswers()
{
    QFETCH(int, echo);
    QFETCH(QList<Rs485Rule>, rules);
    QFETCH(int, retries);
    QFETCH(QStringList, requests);
    QFETCH(int, lastAnswered);

    Rs485Line line;
    setUp(line, Echo(echo), rules);
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    GatedLine gated(line.programEnd(), TimeoutMs, retries);
    QVERIFY(gated.open());

    QStringList failed;
    quint16 written = 1;
    bool answeredOnce = false;
    for (int n = 0; n < requests.size(); ++n) {
        const QString &request = requests.at(n);
        const int function = request.mid(1, 1).toInt();
        const int address = request.mid(3).toInt(nullptr, 16);
        const bool write = request.startsWith(QLatin1Char('w'));
        const auto type = function == 1 ? QModbusDataUnit::Coils
                          : function == 2 ? QModbusDataUnit::DiscreteInputs
                          : function == 4 ? QModbusDataUnit::InputRegisters
                                          : QModbusDataUnit::HoldingRegisters;
        QModbusDataUnit unit(type, address, 1);
        if (write)
            unit.setValue(0, ++written);
        QModbusDataUnit result;
        const int logFrom = line.log().size();
        bool heard = false;
        const QModbusDevice::Error error = askAndWait(&gated.client, unit, 1, write, &result, 20000, &heard);
        const bool wasAnswered = answeredOnce;
        answeredOnce = answeredOnce || heard;
        if (error != QModbusDevice::NoError) {
            failed << request;
            QVERIFY2(n < requests.size() - lastAnswered,
                     qPrintable(QStringLiteral("%1 failed\n").arg(request) + line.logText()));
            // Once the module has answered, a request fails only when the
            // line lost a frame of its own.
            QVERIFY2(!wasAnswered || ownFrameLost(line.log(), logFrom, function, address),
                     qPrintable(QStringLiteral("%1 failed after the module answered\n").arg(request) + line.logText()));
            continue;
        }
        if (write) {
            QCOMPARE(line.holding(1, address), written);
            continue;
        }
        QCOMPARE(result.valueCount(), 1u);
        const quint16 own = function == 1   ? quint16(Rs485Line::defaultCoil(1, address))
                            : function == 2 ? quint16(Rs485Line::defaultDiscrete(1, address))
                            : function == 4 ? Rs485Line::defaultInput(1, address)
                                            : line.holding(1, address);
        QVERIFY2(result.value(0) == own, qPrintable(QStringLiteral("%1 read %2, holds %3\n")
                                                        .arg(request)
                                                        .arg(result.value(0))
                                                        .arg(own)
                                                    + line.logText()));
    }
    // The module was asked its own requests again, not only settled.
    int asked = 0;
    for (const Rs485Line::Entry &entry : line.log())
        if (entry.function != 8 && entry.outcome == QLatin1String("answered"))
            ++asked;
    QVERIFY2(asked >= lastAnswered, qPrintable(line.logText()));
}

// A module without the echo has answered reads of 0x600 and 0x601; then
// 0x601 answers 0.8 s late, past the time-out, and in 0.3 s the next time:
// the owed answer comes while the module is being settled, and a read of
// 0x601 that would settle it is answered after it. An
// owed answer never passes for the settling one, and no read shows another
// register's value.
void tst_linereach::lateTwiceWithoutEcho()
{
    Rs485Line line;
    line.addModule(1);
    line.setDiagnostics(1, false);
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    GatedLine gated(line.programEnd(), TimeoutMs, 0);
    QVERIFY(gated.open());
    const auto read = [&](int address, QModbusDataUnit *result) {
        return askAndWait(&gated.client, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, address, 1), 1, false,
                          result);
    };
    for (const int address : {0x600, 0x601}) {
        QModbusDataUnit result;
        QCOMPARE(read(address, &result), QModbusDevice::NoError);
    }
    Rs485Rule late = ruleOf(1, 0x601);
    late.delayMs = 500;
    late.times = 1;
    line.addRule(late);
    Rs485Rule slow = late;
    slow.delayMs = 300;
    slow.times = 2;
    line.addRule(slow);
    const QList<int> reads{0x601, 0x600, 0x601, 0x600, 0x602, 0x600};
    for (int n = 0; n < reads.size(); ++n) {
        QModbusDataUnit result;
        const QModbusDevice::Error error = read(reads.at(n), &result);
        if (error != QModbusDevice::NoError) {
            QVERIFY2(n < reads.size() - 2, qPrintable(line.logText()));
            continue;
        }
        QVERIFY2(result.value(0) == Rs485Line::defaultValue(1, reads.at(n)),
                 qPrintable(QStringLiteral("0x%1 read %2\n").arg(reads.at(n), 0, 16).arg(result.value(0))
                            + line.logText()));
    }
}

void tst_linereach::slowThenPromptWithoutEcho_data()
{
    QTest::addColumn<int>("echo");
    // It answers reads of one register by function 3 only, nothing else,
    // and the first such read once it is prompt is lost: no way proves that
    // an answer after it is not that read's, only the bound of lateness
    // settles it.
    QTest::addColumn<bool>("readsOnly");
    QTest::newRow("refuses function 8") << int(Echo::Refuses) << false;
    QTest::newRow("ignores function 8") << int(Echo::Ignores) << false;
    QTest::newRow("ignores function 8 and every other read, then one lost") << int(Echo::Ignores) << true;
}

// A module without the echo answers every request 1.5 time-outs late for
// ten requests, then promptly again; it is read at 0x600 and 0x601 in turn
// with no retry. Its late answers pass for no other read: no read shows
// the other register's value; and once it is prompt, every read that
// starts after the bound of lateness (counted from the read it lost last,
// where it lost one) succeeds. (It answers in order, so its answers fall
// further behind while it is slow: a shorter bound than the gate's would
// not hold for it.)
void tst_linereach::slowThenPromptWithoutEcho()
{
    QFETCH(int, echo);
    QFETCH(bool, readsOnly);
    const int maxLateMs = ModuleDebts::MaxLateMs;
    Rs485Line line;
    setUp(line, Echo(echo), {});
    if (readsOnly)
        line.answerOnly(1, {3}, {1});
    std::atomic<bool> slow{false}, loseNext{false};
    line.setChooser([&slow, &loseNext](const Rs485Line::Entry &request, Rs485Rule &effect) {
        if (request.unit != 1 || effect.drop)
            return;
        if (slow)
            effect.delayMs += TimeoutMs * 3 / 2;
        else if (loseNext && request.function == 3 && request.count == 1) {
            loseNext = false;
            effect.drop = true;
        }
    });
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    GatedLine gated(line.programEnd(), TimeoutMs, 0);
    QVERIFY(gated.open());

    // From when on every read must succeed (ms since the line opened).
    const auto boundFrom = [&](qint64 promptAt) {
        qint64 from = promptAt;
        for (const Rs485Line::Entry &e : line.log())
            if (e.unit == 1 && e.function == 3 && e.count == 1 && e.outcome == QLatin1String("dropped"))
                from = qMax(from, e.msSinceStart);
        return from + maxLateMs;
    };
    qint64 promptAt = -1;
    int afterBound = 0;
    // Past the bound: the requests that find the module answering but
    // cannot settle it (a few time-outs), and reads after that.
    for (int n = 0; promptAt < 0 || line.now() < boundFrom(promptAt) + 6 * TimeoutMs + 3000; ++n) {
        if (n == 2)
            slow = true;
        if (n == 12) {
            slow = false;
            loseNext = readsOnly;
            promptAt = line.now();
        }
        const int address = n % 2 == 0 ? 0x600 : 0x601;
        const bool bounded = promptAt >= 0 && line.now() > boundFrom(promptAt);
        QModbusDataUnit result;
        const QModbusDevice::Error error = askAndWait(
            &gated.client, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, address, 1), 1, false, &result);
        if (error != QModbusDevice::NoError) {
            QVERIFY2(!bounded && n >= 2, qPrintable(QStringLiteral("read %1 of 0x%2 failed, %3 ms after the module was prompt\n")
                                                        .arg(n + 1)
                                                        .arg(address, 0, 16)
                                                        .arg(promptAt < 0 ? -1 : line.now() - promptAt)
                                                    + line.logText()));
            continue;
        }
        QVERIFY2(result.value(0) == Rs485Line::defaultValue(1, address),
                 qPrintable(QStringLiteral("read %1 of 0x%2 shows %3\n").arg(n + 1).arg(address, 0, 16).arg(result.value(0))
                            + line.logText()));
        if (bounded)
            ++afterBound;
    }
    QVERIFY2(afterBound >= 2, qPrintable(line.logText()));
    QVERIFY2(!loseNext, qPrintable(QStringLiteral("no read lost once the module was prompt\n") + line.logText()));
}

void tst_linereach::timeoutMeasuresTheModule_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("timeoutMs");
    // 125 registers are 255 bytes: 2.3 s on the wire at 1200 baud 8E1,
    // 290 ms at 9600.
    QTest::newRow("1200 baud, 500 ms") << 1200 << 500;
    QTest::newRow("9600 baud, 50 ms") << 9600 << 50;
}

// The time-out is the module's time to answer: a read of 125 registers
// succeeds at a speed where its answer alone takes longer on the wire.
void tst_linereach::timeoutMeasuresTheModule()
{
    QFETCH(int, baud);
    QFETCH(int, timeoutMs);
    Rs485Line line;
    line.addModule(1);
    line.setBaud(baud);
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    GatedLine gated(line.programEnd(), timeoutMs, 0);
    gated.client.setConnectionParameter(QModbusDevice::SerialBaudRateParameter, baud);
    gated.client.setConnectionParameter(QModbusDevice::SerialParityParameter, QSerialPort::EvenParity);
    QVERIFY(gated.open());
    // When the program sent each request and heard each answer, on the
    // line's clock.
    QList<qint64> sent, heard;
    QObject::connect(&gated.client, &RtuClient::requestSent, [&] { sent << line.now(); });
    QObject::connect(&gated.client, &RtuClient::answerReceived, [&] { heard << line.now(); });
    // When bytes reached the program's port.
    auto *port = gated.client.findChild<QSerialPort *>();
    QVERIFY(port);
    QList<qint64> arrived;
    QObject::connect(port, &QSerialPort::readyRead, [&] { arrived << line.now(); });
    int asked = 0;
    for (const int start : {0x000, 0x07D}) {
        QModbusDataUnit result;
        QModbusDevice::Error error = QModbusDevice::UnknownError;
        // A loaded machine may hold the line's thread up in the middle of
        // the answer, for longer than the silence that ends a frame: the
        // client then rightly gives the frame up. Or it may hold the bytes
        // up on their way between the program and the line, so that the
        // answer reaches the program later than the line put it out by more
        // than the time-out leaves. Such an answer tells nothing of the
        // time-out; or, the system's pseudo-terminal held up, the bytes may
        // reach the program with a pause within the answer that the line
        // never made, which ends the frame as a wire's silence would. Such
        // an answer tells nothing of the time-out; it is asked again.
        for (int held = 0; held < 10; ++held) {
            const int from = line.log().size();
            const int sentBefore = sent.size();
            ++asked;
            error = askAndWait(&gated.client, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, start, 125), 1,
                               false, &result);
            if (error == QModbusDevice::NoError)
                break;
            if (sent.size() <= sentBefore)
                break;
            const qint64 sentAt = sent.at(sentBefore);
            const auto firstHeard = [&] {
                return std::find_if(heard.cbegin(), heard.cend(), [sentAt](qint64 at) { return at > sentAt; });
            };
            // Its answer, late, still comes.
            QTest::qWaitFor([&] { return firstHeard() != heard.cend(); }, 3000);
            const auto answerHeard = firstHeard();
            const Rs485Line::Log log = line.log();
            if (from >= log.size())
                break;
            const bool lineHeld = log.at(from).longestPauseMs >= gated.client.frameEndMs();
            const bool wayHeld = answerHeard != heard.cend() && log.at(from).answeredMs >= 0
                                 && (*answerHeard - sentAt) - (log.at(from).answeredMs - log.at(from).msSinceStart)
                                        > timeoutMs / 2;
            // The longest pause between two arrivals of the answer's bytes.
            qint64 pause = 0, last = -1;
            for (const qint64 at : qAsConst(arrived)) {
                if (at < sentAt)
                    continue;
                if (last >= 0)
                    pause = qMax(pause, at - last);
                last = at;
            }
            const bool bytesHeld = pause >= gated.client.frameEndMs();
            if (!lineHeld && !wayHeld && !bytesHeld)
                break;
        }
        QVERIFY2(error == QModbusDevice::NoError, qPrintable(line.logText()));
        QCOMPARE(result.valueCount(), 125u);
        for (int i = 0; i < 125; ++i)
            QCOMPARE(result.value(i), Rs485Line::defaultValue(1, start + i));
    }
    // One frame a read: the time-out let no try go again. (After a failed
    // go the gate may settle the module by reads of another count.)
    const Rs485Line::Log log = line.log();
    QCOMPARE(int(std::count_if(log.cbegin(), log.cend(),
                               [](const Rs485Line::Entry &e) { return e.function == 3 && e.count == 125; })),
             asked);
}

// One lost write frame, with no retry: the module answers the settling
// request after it, so the write is told as not confirmed, and the rest of
// the click goes out and is confirmed.
void tst_linereach::lostWriteFrameStopsNoClick()
{
    Rs485Line line;
    setUp(line, Echo::Answers, {dropped(1, 0x601, 0x601, 1, 6)});
    RoadProbe probe(ProbeCode);
    std::unique_ptr<MainWindow> w(probedWindow(line, 0, probe));
    QVERIFY(w);
    {
        const UserWrite typed;
        probe.write(0x601, 1);
        probe.write(0x602, 2);
        probe.write(0x603, 3);
    }
    QTRY_COMPARE_WITH_TIMEOUT(probe.written.size(), 3, 30000);
    QVERIFY2(probe.written.value(0x601).contains(QStringLiteral("не подтверждена")),
             qPrintable(probe.written.value(0x601)));
    QCOMPARE(probe.written.value(0x602), QString());
    QCOMPARE(probe.written.value(0x603), QString());
    QCOMPARE(line.holding(1, 0x602), quint16(2));
    QCOMPARE(line.holding(1, 0x603), quint16(3));
    QVERIFY(w->runLog().filter(QStringLiteral("не отвечает")).isEmpty());
}

// A module that stopped answering after a write timed out: the next click's
// write waits for the module to be settled, which it never is, so it never
// goes out, and says so, not that it was not confirmed.
void tst_linereach::unsentWriteToldUnsent()
{
    Rs485Line line;
    setUp(line, Echo::Answers, {dropped(1, 0, 0xFFFF, -1)});
    RoadProbe probe(ProbeCode);
    std::unique_ptr<MainWindow> w(probedWindow(line, 0, probe));
    QVERIFY(w);
    {
        const UserWrite typed;
        probe.write(0x601, 1);
    }
    QTRY_COMPARE_WITH_TIMEOUT(probe.written.size(), 1, 30000);
    const int before = line.countOf(1, 6);
    {
        const UserWrite typed;
        probe.write(0x602, 2);
    }
    QTRY_COMPARE_WITH_TIMEOUT(probe.written.size(), 2, 30000);
    QCOMPARE(line.countOf(1, 6), before);
    const QString told = probe.written.value(0x602);
    QVERIFY2(told.contains(QStringLiteral("не отправлена")), qPrintable(told));
    QVERIFY2(!told.contains(QStringLiteral("не подтверждена")), qPrintable(told));
}

// A read of one register answered with two: the read fails, and the run
// log says what came, not that the module did not answer in time.
void tst_linereach::answerThatDoesNotFitIsTold()
{
    Rs485Line line;
    setUp(line, Echo::Answers, {});
    line.longAnswer(1, 0x601);
    RoadProbe probe(ProbeCode);
    std::unique_ptr<MainWindow> w(probedWindow(line, 1, probe));
    QVERIFY(w);
    probe.read(0x601);
    probe.read(0x600);
    QTRY_COMPARE_WITH_TIMEOUT(probe.ended(), 2, 30000);
    QCOMPARE(probe.failures.size(), 1);
    QCOMPARE(probe.replies.size(), 1);
    QCOMPARE(probe.replies.first().value(0), Rs485Line::defaultValue(1, 0x600));
    const QStringList told = w->runLog().filter(QStringLiteral("0x0601"));
    QVERIFY2(!told.filter(QStringLiteral("Ответ не подходит к запросу: в ответе 4 байт данных вместо 2")).isEmpty(),
             qPrintable(told.join('\n')));
    QVERIFY2(told.filter(QStringLiteral("таймаут")).isEmpty(), qPrintable(told.join('\n')));
}

void tst_linereach::rescanFindsTheModule_data()
{
    QTest::addColumn<int>("echo");
    QTest::newRow("ignores function 8") << int(Echo::Ignores);
    QTest::newRow("refuses function 8") << int(Echo::Refuses);
}

// Scan 1…5 with nobody at 4, then with a module there: the second scan,
// and every one after, asks address 4 its name and finds it; every scan
// asks each address its name once, whether it answered the scan before
// or not.
void tst_linereach::rescanFindsTheModule()
{
    QFETCH(int, echo);
    Rs485Line line;
    line.addModule(2);
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    std::unique_ptr<MainWindow> w(lineWindow(line, 0));
    QVERIFY(w);

    const auto scan = [&] {
        ModalDialogHelper dialogs;
        dialogs.answerWith(runScanDialog());
        w->onScaneName();
        QStringList found{QStringLiteral("no scan")};
        if (dialogs.waitAnswered()) {
            auto *list = child<QListWidget>(w.get(), "modulList");
            found.clear();
            for (int i = 0; i < list->count(); ++i)
                found << list->item(i)->text();
        }
        return found;
    };
    // How often each address of the scan was asked its name.
    const auto names = [&] {
        QMap<int, int> asked;
        for (int unit = 1; unit <= 5; ++unit)
            asked.insert(unit, 0);
        for (const Rs485Line::Entry &entry : line.log())
            if (entry.function == 3 && entry.address == 200)
                ++asked[entry.unit];
        return asked;
    };
    const QMap<int, int> onceEach{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}};
    QVERIFY(scan().filter(QStringLiteral("ID:4")).isEmpty());
    QVERIFY2(names() == onceEach, qPrintable(line.logText()));

    line.addModule(4);
    for (int n = 0; n < 4; ++n) {
        line.setHolding(4, 200 + n, quint16(QByteArray("KX-8AI  ").mid(2 * n, 2).toHex().toUInt(nullptr, 16)));
    }
    if (Echo(echo) == Echo::Ignores)
        line.addRule(dropped(4, 0, 0xFFFF, -1, 8));
    else
        line.setDiagnostics(4, false);
    for (int n = 0; n < 2; ++n) {
        line.clearLog();
        const QStringList found = scan();
        QVERIFY2(!found.filter(QStringLiteral("ID:4")).isEmpty(), qPrintable(found.join('\n') + '\n' + line.logText()));
        QVERIFY2(names() == onceEach, qPrintable(line.logText()));
    }
}

QTEST_MAIN(tst_linereach)
#include "tst_linereach.moc"
