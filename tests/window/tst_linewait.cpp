// A module that waits for its late answers holds only its requests of the
// function it waits for: through the real main window on a scripted line
// of independent modules, the multimeter goes on reading the other modules
// at its pace and marks the rows of the module that waits as unread, and a
// write to that module by another function goes at once. A module back
// from an outage is read again at once.

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>

#include "dialogfixture.h"
#include "linegate.h"
#include "mainwindow.h"
#include "multimeterpoll.h"
#include "roadprobe.h"
#include "rs485line.h"
#include "serialports.h"
#include "userwrite.h"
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
    std::atomic<bool> loseNext{false};
    std::atomic<qint64> lostAt{-1};
    line.setChooser([&](const Rs485Line::Entry &request, Rs485Rule &effect) {
        if (readOf(request, 1, 0x600) && loseNext.exchange(false)) {
            lostAt = request.msSinceStart;
            effect.drop = true;
        }
    });
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    std::unique_ptr<MainWindow> w(newSerialWindow(line.programEnd(), {{QStringLiteral("Port/TimeOut"), TimeoutMs},
                                                                       {QStringLiteral("Port/Retries"), Retries}}));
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
    plan.ms = 2000 + 4 * TimeoutMs * 2 + WriteIntoWaitMs + 4000;
    qint64 writeAskedAt = -1;
    QStringList unmarked;
    plan.atLook = [&](int ms, const QStringList &shown) {
        const qint64 now = line.now();
        if (ms >= 1500 && lostAt < 0 && !shown.contains(QString()))
            loseNext = true;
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
    std::atomic<bool> loseNext{false}, off{false};
    std::atomic<qint64> lostAt{-1};
    line.setChooser([&](const Rs485Line::Entry &request, Rs485Rule &effect) {
        if (off)
            effect.drop = true;
        else if (readOf(request, 1, 0x600) && loseNext.exchange(false)) {
            lostAt = request.msSinceStart;
            effect.drop = true;
        }
    });
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    std::unique_ptr<MainWindow> w(newSerialWindow(line.programEnd(), {{QStringLiteral("Port/TimeOut"), TimeoutMs},
                                                                       {QStringLiteral("Port/Retries"), Retries}}));
    QVERIFY(w);

    const QList<MultimeterRow> rows{{1, 0x600}, {1, 0x601}};
    MultimeterPlan plan;
    plan.periodMs = 200;
    plan.ms = 1500 + 3000 + 3000 + 6000;
    qint64 offFrom = -1, backAt = -1;
    int logAtBack = 0;
    plan.atLook = [&](int ms, const QStringList &shown) {
        const qint64 now = line.now();
        if (ms >= 1500 && lostAt < 0 && !shown.contains(QString()))
            loseNext = true;
        if (lostAt >= 0 && offFrom < 0 && now > lostAt + 3000) {
            offFrom = now;
            off = true;
        }
        if (offFrom >= 0 && backAt < 0 && now > offFrom + 3000) {
            off = false;
            backAt = now;
            logAtBack = w->runLog().size();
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
    const QStringList blamed = w->runLog().mid(logAtBack).filter(QStringLiteral("не ответил на проверку связи"));
    QVERIFY2(blamed.isEmpty(), qPrintable(blamed.join('\n')));
}

QTEST_MAIN(tst_linewait)
#include "tst_linewait.moc"
