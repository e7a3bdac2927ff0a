// A module that waits for its late answers holds only its requests of the
// function it waits for: through the real main window on a scripted line
// of independent modules, the multimeter goes on reading the other modules
// at its pace and marks the rows of the module that waits as unread, and a
// write to that module by another function goes at once. A module back
// from an outage is read again at once.

#include <QCheckBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>

#include "dialogfixture.h"
#include "linegate.h"
#include "mainwindow.h"
#include "moduledebts.h"
#include "multimeterpoll.h"
#include "roadprobe.h"
#include "rs485line.h"
#include "rtuclient.h"
#include "serialports.h"
#include "userwrite.h"
#include "wdtimer.h"
#include "windowfixture.h"

namespace {

const int TimeoutMs = 300;
const int Retries = 3;
const int ProbeCode = 79;
// The gate's bound of lateness, shortened so that a wait is a few seconds.
const int BoundMs = 8000;
// The write goes this long into the wait: its echo, which no owed read can
// give, settles the module, and the wait ends.
const int WriteIntoWaitMs = 4000;

bool readOf(const Rs485Line::Entry &e, int unit, int address)
{
    return e.unit == unit && e.function == 3 && e.address == address && e.count == 1;
}

// The longest time from `from` to `to` (line times) in which the line
// heard no frame of which `is` holds.
qint64 longestGap(const Rs485Line::Log &log, const std::function<bool(const Rs485Line::Entry &)> &is, qint64 from,
                  qint64 to)
{
    qint64 last = from, longest = 0;
    for (const Rs485Line::Entry &e : log) {
        if (!is(e) || e.msSinceStart < from || e.msSinceStart > to)
            continue;
        longest = qMax(longest, e.msSinceStart - last);
        last = e.msSinceStart;
    }
    return qMax(longest, to - last);
}

// The same for reads of one register of `unit` at `address`.
qint64 longestUnread(const Rs485Line::Log &log, int unit, int address, qint64 from, qint64 to)
{
    return longestGap(log, [&](const Rs485Line::Entry &e) { return readOf(e, unit, address); }, from, to);
}

// Loses the next read of unit 1 at 0x600 once `loseNext` is set, and
// every frame while `off`; `lostAt` is when (line time), -1 before.
struct OneLoss
{
    std::atomic<bool> loseNext{false}, off{false};
    std::atomic<qint64> lostAt{-1};

    void onto(Rs485Line &line)
    {
        line.setChooser([this](const Rs485Line::Entry &request, Rs485Rule &effect) {
            if (off)
                effect.drop = true;
            else if (readOf(request, 1, 0x600) && loseNext.exchange(false)) {
                lostAt = request.msSinceStart;
                effect.drop = true;
            }
        });
    }
};

// The main window on `line`, at the tests' time-out and retries.
MainWindow *lineWindow(const Rs485Line &line)
{
    return newSerialWindow(line.programEnd(), {{QStringLiteral("Port/TimeOut"), TimeoutMs},
                                               {QStringLiteral("Port/Retries"), Retries}});
}

} // namespace

class tst_linewait : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void multimeterWhileOneModuleWaits();
    void multimeterAfterOutage();
    void multimeterOtherModuleAtWaitedRegister();
    void watchdogFeedWhileOneModuleWaits();
    void readBackWaitsForAWriteThatWaits();

private:
    QTemporaryDir m_dir;
};

void tst_linewait::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_linewait::init()
{
    clearSettingsStore();
    useAddedSerialPortsOnly();
}

void tst_linewait::cleanup()
{
    useSystemSerialPorts();
}

// Unit 1 reads one register at a time by function 3, writes by function 6
// and ignores all else (function 8 included); unit 2 answers everything.
// The multimeter polls (1, 0x600), (1, 0x601) and (2, 0x602) every 200 ms;
// one frame of (1, 0x600) is lost (its retry answered), and unit 1 waits
// for its late answers of function 3. Meanwhile unit 2 is read at the
// poll's pace, the rows of unit 1 show "-", not their last value, the run
// log says until when the module waits, and a frame's write to unit 1 by
// function 6, four seconds into the wait, goes at once and is confirmed.
// Its echo, which no owed read could give, settles the module: unit 1 is
// read again.
void tst_linewait::multimeterWhileOneModuleWaits()
{
    Rs485Line line;
    line.addModule(1);
    line.addModule(2);
    line.answerOnly(1, {3, 6}, {1});
    OneLoss loss;
    loss.onto(line);
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    std::unique_ptr<MainWindow> w(lineWindow(line));
    QVERIFY(w);
    auto *gate = w->findChild<LineGate *>();
    QVERIFY(gate);
    gate->setMaxLateMs(BoundMs);
    RoadProbe probe(ProbeCode);
    probe.wire(*w);

    // The wait of unit 1, in line time.
    qint64 waitFrom = -1, waitTo = -1;
    QObject::connect(gate, &LineGate::waitingForLate, w.get(), [&](int server, int ms) {
        if (server == 1 && waitFrom < 0) {
            waitFrom = line.now();
            waitTo = waitFrom + ms;
        }
    });

    const QList<MultimeterRow> rows{{1, 0x600}, {1, 0x601}, {2, 0x602}};
    MultimeterPlan plan;
    plan.periodMs = 200;
    // Until the read after the write has had its time, however late a
    // loaded machine brings the loss.
    plan.ms = 4 * ModuleDebts::MaxLateMs;
    qint64 writeAskedAt = -1;
    plan.until = [&] { return writeAskedAt >= 0 && line.now() > writeAskedAt + 4000; };
    QStringList unmarked;
    plan.atLook = [&](int ms, const QStringList &shown) {
        const qint64 now = line.now();
        if (ms >= 1500 && loss.lostAt < 0 && !shown.contains(QString()))
            loss.loseNext = true;
        if (waitFrom < 0)
            return;
        if (writeAskedAt < 0 && now >= waitFrom + WriteIntoWaitMs) {
            writeAskedAt = now;
            w->onSetCurrentID(1);
            const UserWrite typed;
            probe.write(0x610, 77);
        }
        // By then the poll has come to each row of unit 1 in the wait.
        if (now > waitFrom + 1500 && writeAskedAt < 0) {
            for (int i = 0; i < 2; ++i)
                if (!shown.at(i).isEmpty())
                    unmarked << QStringLiteral("%1 ms: row %2 shows %3").arg(now).arg(i + 1).arg(shown.at(i));
        }
    };
    MultimeterSeen seen;
    QVERIFY(pollMultimeter(*w, m_dir.filePath(QStringLiteral("multi.json")), rows, plan, &seen));
    const Rs485Line::Log log = line.log();
    QVERIFY2(waitFrom >= 0, qPrintable(line.logText()));
    QVERIFY2(seen.wrong.isEmpty(), qPrintable(seen.wrong.join('\n') + '\n' + line.logText()));
    QVERIFY2(unmarked.isEmpty(), qPrintable(QStringLiteral("the wait %1–%2 ms\n").arg(waitFrom).arg(waitTo)
                                            + unmarked.mid(0, 4).join('\n') + '\n' + line.logText()));
    QVERIFY2(!w->runLog().filter(QStringLiteral("ждем запоздалых ответов модуля, до")).isEmpty(),
             qPrintable(w->runLog().join('\n')));

    // The write went at once, well before the wait ended, and was confirmed.
    QTRY_VERIFY_WITH_TIMEOUT(probe.written.contains(0x610), 10000);
    QCOMPARE(probe.written.value(0x610), QString());
    QCOMPARE(line.holding(1, 0x610), quint16(77));
    qint64 writtenAt = -1;
    for (const Rs485Line::Entry &e : log)
        if (e.unit == 1 && e.function == 6 && e.address == 0x610 && writtenAt < 0)
            writtenAt = e.msSinceStart;
    QVERIFY2(writeAskedAt >= 0 && writtenAt >= writeAskedAt && writtenAt < waitTo - 1000,
             qPrintable(QStringLiteral("asked at %1 ms, written at %2 ms, the wait %3–%4 ms\n")
                            .arg(writeAskedAt)
                            .arg(writtenAt)
                            .arg(waitFrom)
                            .arg(waitTo)
                        + line.logText()));

    // Unit 2 was read all through the wait, at the poll's pace.
    qint64 last = waitFrom, longest = 0;
    for (const Rs485Line::Entry &e : log) {
        if (!readOf(e, 2, 0x602) || e.msSinceStart < waitFrom || e.msSinceStart > writeAskedAt)
            continue;
        longest = qMax(longest, e.msSinceStart - last);
        last = e.msSinceStart;
    }
    longest = qMax(longest, writeAskedAt - last);
    QVERIFY2(longest < WriteIntoWaitMs / 3,
             qPrintable(QStringLiteral("unit 2 not read for %1 ms in the wait's first %2 ms\n")
                            .arg(longest)
                            .arg(WriteIntoWaitMs)
                        + line.logText()));

    // Settled by the write's echo, unit 1 was read again.
    bool again = false;
    for (const Rs485Line::Entry &e : log)
        again = again || (readOf(e, 1, 0x601) && e.msSinceStart > writtenAt && e.outcome == QLatin1String("answered"));
    QVERIFY2(again, qPrintable(line.logText()));
}

// Unit 1 answers reads by function 3 at any count and ignores all else
// (function 8 included). The multimeter polls (1, 0x600) and (1, 0x601)
// every 200 ms; one frame of 0x600 is lost, and a while later the module
// is off for 3 s. Once it is back, 0x601 is read and shown again within a
// few polls, not after the bound of lateness, and nothing says that the
// module did not answer.
void tst_linewait::multimeterAfterOutage()
{
    Rs485Line line;
    line.addModule(1);
    line.answerOnly(1, {3});
    OneLoss loss;
    loss.onto(line);
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    std::unique_ptr<MainWindow> w(lineWindow(line));
    QVERIFY(w);

    const QList<MultimeterRow> rows{{1, 0x600}, {1, 0x601}};
    MultimeterPlan plan;
    plan.periodMs = 200;
    plan.ms = 4 * ModuleDebts::MaxLateMs;
    qint64 offFrom = -1, backAt = -1;
    plan.until = [&] { return backAt >= 0 && line.now() > backAt + 6000; };
    // The run log from when the program first heard the module again: a
    // request whose frames all went while it was off may end and be blamed
    // after the return (however late a loaded machine runs it), but none
    // that ends once the module was heard.
    int logAtBack = -1;
    auto *client = w->findChild<RtuClient *>();
    QVERIFY(client);
    QObject::connect(client, &RtuClient::answerReceived, w.get(), [&] {
        if (backAt >= 0 && logAtBack < 0)
            logAtBack = w->runLog().size();
    });
    plan.atLook = [&](int ms, const QStringList &shown) {
        const qint64 now = line.now();
        if (ms >= 1500 && loss.lostAt < 0 && !shown.contains(QString()))
            loss.loseNext = true;
        if (loss.lostAt >= 0 && offFrom < 0 && now > loss.lostAt + 3000) {
            offFrom = now;
            loss.off = true;
        }
        if (offFrom >= 0 && backAt < 0 && now > offFrom + 3000) {
            loss.off = false;
            backAt = now;
        }
    };
    MultimeterSeen seen;
    QVERIFY(pollMultimeter(*w, m_dir.filePath(QStringLiteral("multi.json")), rows, plan, &seen));
    QVERIFY2(backAt >= 0, qPrintable(line.logText()));
    QVERIFY2(seen.wrong.isEmpty(), qPrintable(seen.wrong.join('\n') + '\n' + line.logText()));
    // 0x601 answered again within a few polls of the return: its read,
    // the one before it, and their settling frames.
    qint64 again = -1;
    for (const Rs485Line::Entry &e : line.log())
        if (again < 0 && readOf(e, 1, 0x601) && e.msSinceStart > backAt && e.outcome == QLatin1String("answered"))
            again = e.msSinceStart;
    QVERIFY2(again >= 0 && again - backAt < 3000,
             qPrintable(QStringLiteral("back at %1 ms, 0x601 answered at %2 ms\n").arg(backAt).arg(again) + line.logText()));
    QVERIFY2(logAtBack >= 0, qPrintable(line.logText()));
    const QStringList blamed = w->runLog().mid(logAtBack).filter(QStringLiteral("не ответил на проверку связи"));
    QVERIFY2(blamed.isEmpty(), qPrintable(blamed.join('\n')));
}

// Unit 1 reads one register at a time by function 3 and ignores all else;
// unit 2 answers everything. The multimeter polls (1, 0x600), (1, 0x601)
// and (2, 0x600) every 200 ms; one frame of (1, 0x600) is lost, and unit 1
// waits for its late answers of function 3. All through the wait unit 2 is
// read at 0x600 at the poll's pace, its row shows its own value, never
// unit 1's, and the rows of unit 1 show "-". The wait, at the gate's own
// bound of lateness so that it lasts several seconds, is from where the
// line's log stood when the gate began it to the next request unit 1
// hears; the gaps are measured in the line's own times.
void tst_linewait::multimeterOtherModuleAtWaitedRegister()
{
    Rs485Line line;
    line.addModule(1);
    line.addModule(2);
    line.answerOnly(1, {3}, {1});
    std::atomic<bool> loseNext{false}, lost{false};
    line.setChooser([&](const Rs485Line::Entry &request, Rs485Rule &effect) {
        if (readOf(request, 1, 0x600) && loseNext.exchange(false)) {
            lost = true;
            effect.drop = true;
        }
    });
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    std::unique_ptr<MainWindow> w(lineWindow(line));
    QVERIFY(w);
    auto *gate = w->findChild<LineGate *>();
    QVERIFY(gate);

    int waitIndex = -1;
    QObject::connect(gate, &LineGate::waitingForLate, w.get(), [&](int server, int) {
        if (server == 1 && waitIndex < 0)
            waitIndex = line.log().size();
    });
    // The first request unit 1 heard from `index` of the log on, or -1.
    auto unitOneFrom = [](const Rs485Line::Log &log, int index) {
        for (int i = qMax(0, index); i < log.size(); ++i)
            if (log.at(i).unit == 1)
                return i;
        return -1;
    };

    const QList<MultimeterRow> rows{{1, 0x600}, {1, 0x601}, {2, 0x600}};
    MultimeterPlan plan;
    plan.periodMs = 200;
    plan.ms = 4 * ModuleDebts::MaxLateMs + 10000;
    bool over = false;
    int otherShown = 0;
    QStringList unmarked;
    plan.atLook = [&](int ms, const QStringList &shown) {
        if (ms >= 1500 && !lost && !shown.contains(QString()))
            loseNext = true;
        if (waitIndex < 0 || over)
            return;
        if (unitOneFrom(line.log(), waitIndex) >= 0) {
            over = true;
            return;
        }
        for (int i = 0; i < 2; ++i)
            if (!shown.at(i).isEmpty())
                unmarked << QStringLiteral("%1 ms: row %2 shows %3").arg(ms).arg(i + 1).arg(shown.at(i));
        if (shown.at(2) == multimeterOwn(rows.at(2)))
            ++otherShown;
    };
    plan.until = [&over] { return over; };
    MultimeterSeen seen;
    QVERIFY(pollMultimeter(*w, m_dir.filePath(QStringLiteral("multi.json")), rows, plan, &seen));
    const Rs485Line::Log log = line.log();
    QVERIFY2(over, qPrintable(QStringLiteral("the wait began at log entry %1 and did not end\n").arg(waitIndex)
                              + line.logText()));
    QVERIFY2(seen.wrong.isEmpty(), qPrintable(seen.wrong.join('\n') + '\n' + line.logText()));
    QVERIFY2(unmarked.isEmpty(), qPrintable(unmarked.mid(0, 4).join('\n') + '\n' + line.logText()));

    const qint64 waitFrom = log.at(waitIndex - 1).msSinceStart;
    const qint64 waitTo = log.at(unitOneFrom(log, waitIndex)).msSinceStart;
    // Long enough that a row of unit 2 left for the wait shows.
    const int slowest = 10 * plan.periodMs;
    QVERIFY2(waitTo - waitFrom > 2 * slowest,
             qPrintable(QStringLiteral("the wait %1–%2 ms\n").arg(waitFrom).arg(waitTo) + line.logText()));
    const qint64 longest = longestUnread(log, 2, 0x600, waitFrom, waitTo);
    QVERIFY2(longest < slowest && otherShown > 0,
             qPrintable(QStringLiteral("unit 2 not read at 0x600 for %1 ms of the wait %2–%3 ms, shown at %4 looks\n")
                            .arg(longest)
                            .arg(waitFrom)
                            .arg(waitTo)
                            .arg(otherShown)
                        + line.logText()));
}

// Unit 1 reads one register at a time by function 3, writes by function 6
// and ignores all else; unit 2 answers everything, and its watchdog tab
// feeds the line (" Хост <ОК> ", a broadcast every second, its time 2 s).
// The multimeter polls (1, 0x600), (1, 0x601) and (2, 0x602) every 200 ms;
// one frame of (1, 0x600) is lost, and unit 1 waits for its late answers
// of function 3. All through the wait the feed goes on at its pace, and
// unit 2 is read: a read of unit 1 that waits holds neither.
void tst_linewait::watchdogFeedWhileOneModuleWaits()
{
    const int fedMs = 1000;
    // How long into the wait the feed is looked at: well before its end.
    const int watchedMs = 5000;
    Rs485Line line;
    line.addModule(1);
    line.addModule(2);
    line.answerOnly(1, {3, 6}, {1});
    line.setHolding(2, WDTimer::ConfigRegister, 2 * fedMs / 100);
    OneLoss loss;
    loss.onto(line);
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    std::unique_ptr<MainWindow> w(lineWindow(line));
    QVERIFY(w);
    auto *gate = w->findChild<LineGate *>();
    QVERIFY(gate);
    gate->setMaxLateMs(BoundMs);
    qint64 waitFrom = -1;
    QObject::connect(gate, &LineGate::waitingForLate, w.get(), [&](int server) {
        if (server == 1 && waitFrom < 0)
            waitFrom = line.now();
    });

    // As the output frames' opener makes it.
    WDTimer tab(2);
    tab.setModbusDevice(w->modbusDevice());
    QTRY_COMPARE_WITH_TIMEOUT(child<QLineEdit>(&tab, "edTime")->text(), QStringLiteral("2"), 10000);
    child<QCheckBox>(&tab, "chkHost")->setChecked(true);

    const QList<MultimeterRow> rows{{1, 0x600}, {1, 0x601}, {2, 0x602}};
    MultimeterPlan plan;
    plan.periodMs = 200;
    plan.ms = 4 * ModuleDebts::MaxLateMs;
    plan.until = [&] { return waitFrom >= 0 && line.now() > waitFrom + watchedMs; };
    plan.atLook = [&](int ms, const QStringList &shown) {
        if (ms >= 1500 && loss.lostAt < 0 && !shown.contains(QString()))
            loss.loseNext = true;
    };
    MultimeterSeen seen;
    QVERIFY(pollMultimeter(*w, m_dir.filePath(QStringLiteral("multi.json")), rows, plan, &seen));
    child<QCheckBox>(&tab, "chkHost")->setChecked(false);
    const qint64 watchedTo = waitFrom + watchedMs;
    QVERIFY2(waitFrom >= 0 && line.now() > watchedTo, qPrintable(line.logText()));
    QVERIFY2(seen.wrong.isEmpty(), qPrintable(seen.wrong.join('\n') + '\n' + line.logText()));

    const Rs485Line::Log log = line.log();
    const qint64 fed = longestGap(
        log,
        [](const Rs485Line::Entry &e) {
            return e.unit == 0 && e.function == 6 && e.address == WDTimer::HostOkRegister;
        },
        waitFrom, watchedTo);
    const qint64 read = longestUnread(log, 2, 0x602, waitFrom, watchedTo);
    QVERIFY2(fed < 2 * fedMs + fedMs / 2 && read < 2 * fedMs + fedMs / 2,
             qPrintable(QStringLiteral("in the wait's first %1 ms no feed for %2 ms, unit 2 unread for %3 ms\n")
                            .arg(watchedMs)
                            .arg(fed)
                            .arg(read)
                        + line.logText()));
}

// Unit 1 answers reads and writes and nothing else (no echo). A write to
// 0x610 loses its first try (its retry answered); a write to 0x611 then
// finds no way to settle the module (the echo and a read by function 1
// go unanswered) and waits for the late answers of function 6. A read of
// 0x611 its window hands over after it is no request of that function,
// and the gate would let it go first: it waits on the road until the
// write has ended, and brings what the write put there.
void tst_linewait::readBackWaitsForAWriteThatWaits()
{
    Rs485Line line;
    line.addModule(1);
    line.answerOnly(1, {3, 6});
    std::atomic<bool> loseNext{false};
    line.setChooser([&loseNext](const Rs485Line::Entry &request, Rs485Rule &effect) {
        if (request.function == 6 && loseNext.exchange(false))
            effect.drop = true;
    });
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    std::unique_ptr<MainWindow> w(newSerialWindow(line.programEnd(), {{QStringLiteral("Port/TimeOut"), TimeoutMs},
                                                                       {QStringLiteral("Port/Retries"), 1}}));
    QVERIFY(w);
    auto *gate = w->findChild<LineGate *>();
    QVERIFY(gate);
    gate->setMaxLateMs(3000);
    QSignalSpy waits(gate, &LineGate::waitingForLate);
    RoadProbe probe(ProbeCode);
    probe.wire(*w);
    w->onSetCurrentID(1);
    const UserWrite typed;

    loseNext = true;
    probe.write(0x610, 1);
    QTRY_VERIFY_WITH_TIMEOUT(probe.written.contains(0x610), 10000);
    QCOMPARE(probe.written.value(0x610), QString());

    probe.write(0x611, 2);
    probe.read(0x611);
    QTRY_COMPARE_WITH_TIMEOUT(probe.ended(), 1, 20000);
    QVERIFY2(std::any_of(waits.cbegin(), waits.cend(), [](const QList<QVariant> &told) { return told.value(2).toInt() == 6; }),
             qPrintable(line.logText()));
    QVERIFY2(probe.replies.size() == 1, qPrintable(line.logText()));
    QCOMPARE(probe.replies.first().value(0), quint16(2));
    QCOMPARE(probe.written.value(0x611), QString());
}

QTEST_MAIN(tst_linewait)
#include "tst_linewait.moc"
