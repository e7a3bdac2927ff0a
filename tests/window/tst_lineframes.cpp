// The program on a scripted RS-485 line of independent modules, through the
// real main window: a frame that lies in the data of another module's
// broken answer is that module's data, never an answer of its own; an
// answer right behind a broken one costs its request one try.

#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <iterator>
#include <memory>

#include "mainwindow.h"
#include "multimeterpoll.h"
#include "roadprobe.h"
#include "rs485line.h"
#include "serialports.h"
#include "windowfixture.h"

namespace {

const int ProbeCode = 78;
// Unit 1's registers from here hold a whole answer of unit 2 to a read of
// one register (its 0x600 but for one bit); the program reads eight of
// them, so that the answer's first half ends with that frame.
const int InnerAddress = 0x700;
const int InnerCount = 8;
// Unit 1 answers the read heard again this long after it, while unit 2
// (this slow on every read) works on a read of the multimeter.
const int AnswerMs = 50;
const int SlowMs = 300;

QByteArray innerFrame()
{
    const quint16 wrong = Rs485Line::defaultValue(2, 0x600) ^ 1;
    return Rs485Line::withCrc(QByteArray("\x02\x03\x02", 3) + char(wrong >> 8) + char(wrong & 0xFF));
}

} // namespace

class tst_lineframes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void frameInsideBrokenAnswer_data();
    void frameInsideBrokenAnswer();
    void answerBehindCutAnswer_data();
    void answerBehindCutAnswer();

private:
    QTemporaryDir m_dir;
};

void tst_lineframes::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_lineframes::init()
{
    clearSettingsStore();
    useAddedSerialPortsOnly();
}

void tst_lineframes::cleanup()
{
    useSystemSerialPorts();
}

void tst_lineframes::frameInsideBrokenAnswer_data()
{
    QTest::addColumn<Rs485Rule>("broken");
    const auto rule = [](const std::function<void(Rs485Rule &)> &how) {
        return Rs485Line::rule(1, InnerAddress, [how](Rs485Rule &r) {
            r.delayMs = AnswerMs;
            how(r);
        });
    };
    // The answer's two halves 5 ms apart, within the silence that ends a
    // frame (22 ms at 115200 baud): one frame.
    QTest::newRow("split after it within the silence") << rule([](Rs485Rule &r) { r.splitPauseMs = 5; });
    // Past it: some 40 ms would do, had a loaded machine never taken as
    // long to look at the line.
    QTest::newRow("paused 100 ms after it") << rule([](Rs485Rule &r) { r.splitPauseMs = 100; });
    QTest::newRow("cut after it") << rule([](Rs485Rule &r) { r.cutAfter = 3 + innerFrame().size(); });
    QTest::newRow("whole with its CRC broken") << rule([](Rs485Rule &r) { r.badCrc = true; });
}

// The window reads unit 1's registers (on its road); then the multimeter
// polls unit 2's 0x600 and 0x601, and unit 1 answers that read again,
// broken, while unit 2 works on a read (as a module answers a request heard
// before, or from another master). Neither row ever shows another value
// than its register's, and both show their own after it.
void tst_lineframes::frameInsideBrokenAnswer()
{
    QFETCH(Rs485Rule, broken);
    Rs485Line line;
    line.addModule(1);
    line.addModule(2);
    const QByteArray inner = innerFrame() + QByteArray(3, '\0');
    for (int i = 0; i < inner.size() / 2; ++i)
        line.setHolding(1, InnerAddress + i, quint16(quint8(inner.at(2 * i)) << 8 | quint8(inner.at(2 * i + 1))));
    line.addRule(Rs485Line::rule(2, -1, [](Rs485Rule &r) { r.delayMs = SlowMs; }));
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    std::unique_ptr<MainWindow> w(
        newSerialWindow(line.programEnd(), {{QStringLiteral("Port/Retries"), 0}}, 115200));
    QVERIFY(w);
    w->onSetCurrentID(1);
    RoadProbe probe(ProbeCode);
    probe.wire(*w);
    emit probe.setCurrentModul(ProbeCode);
    emit probe.readDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, InnerAddress, InnerCount));
    QTRY_COMPARE_WITH_TIMEOUT(probe.replies.size(), 1, 10000);
    line.addRule(broken);

    const QByteArray again = Rs485Line::withCrc(QByteArray("\x01\x03", 2) + char(InnerAddress >> 8)
                                                + char(InnerAddress & 0xFF) + char(0) + char(InnerCount));
    MultimeterSeen seen;
    const int lateFromMs = 1000;
    QVERIFY(pollMultimeter(*w, m_dir.filePath(QStringLiteral("multi.json")), {{2, 0x600}, {2, 0x601}},
                           lateFromMs + 2500, &seen, lateFromMs, [&] {
                               // As the next read of unit 2 has come.
                               const int before = line.log().size();
                               line.waitHeard([before](const Rs485Line::Log &log) {
                                   return log.size() > before && log.last().unit == 2
                                       && log.last().outcome == QStringLiteral("pending");
                               }, 5000);
                               line.hearRequest(again);
                           }));
    QVERIFY(line.waitIdle(10000));
    const QString log = line.logText();
    QVERIFY2(seen.wrong.isEmpty(), qPrintable(seen.wrong.join('\n') + '\n' + log));
    QVERIFY2(seen.shownLate.at(0) > 0 && seen.shownLate.at(1) > 0, qPrintable(log));

    // Unit 1's second answer came while a read of unit 2 was on the line.
    Rs485Line::Log ofUnit1;
    const Rs485Line::Log entries = line.log();
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(ofUnit1),
                 [&again](const Rs485Line::Entry &e) { return e.frame == again; });
    QVERIFY2(ofUnit1.size() == 2, qPrintable(log));
    const qint64 answered = ofUnit1.last().answeredMs;
    QVERIFY2(std::any_of(entries.begin(), entries.end(), [answered](const Rs485Line::Entry &e) {
                 return e.unit == 2 && e.msSinceStart < answered && e.answeredMs > answered;
             }),
             qPrintable(log));
}

void tst_lineframes::answerBehindCutAnswer_data()
{
    QTest::addColumn<int>("retries");
    // Bytes of unit 1's answer to the read of ten registers that go out
    // right before unit 2's answer (0: noise that starts like it).
    QTest::addColumn<int>("cutAfter");
    for (int retries : {0, 3}) {
        QTest::addRow("cut after 6 bytes, %d retries", retries) << retries << 6;
        QTest::addRow("cut after 15 bytes, %d retries", retries) << retries << 15;
        QTest::addRow("noise 01 03 14, %d retries", retries) << retries << 0;
    }
}

// The window reads ten registers of unit 1, then one of unit 2, whose
// answer comes right behind the start of unit 1's answer to that read
// again, cut short (or behind noise that starts like it). With retries the
// read shows its own value, its retry sent at once; without, it fails, and
// the status bar and the run log say where its answer went.
void tst_lineframes::answerBehindCutAnswer()
{
    QFETCH(int, retries);
    QFETCH(int, cutAfter);
    // Long, so that a retry after it cannot pass for one at once.
    const int timeoutMs = 3000;
    const int tenAddress = 0x700;
    Rs485Line line;
    line.addModule(1);
    line.addModule(2);
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    std::unique_ptr<MainWindow> w(newSerialWindow(
        line.programEnd(), {{QStringLiteral("Port/TimeOut"), timeoutMs}, {QStringLiteral("Port/Retries"), retries}}));
    QVERIFY(w);
    w->onSetCurrentID(1);
    RoadProbe probe(ProbeCode);
    probe.wire(*w);
    emit probe.setCurrentModul(ProbeCode);
    emit probe.readDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, tenAddress, 10));
    QTRY_COMPARE_WITH_TIMEOUT(probe.replies.size(), 1, 10000);

    QByteArray ten("\x01\x03\x14", 3);
    for (int i = 0; i < 10; ++i) {
        const quint16 value = line.holding(1, tenAddress + i);
        ten += char(value >> 8);
        ten += char(value & 0xFF);
    }
    const QByteArray before = cutAfter > 0 ? Rs485Line::withCrc(ten).left(cutAfter) : ten.left(3);
    line.addRule(Rs485Line::rule(2, 0x600, [before](Rs485Rule &r) {
        r.noiseBefore = before;
        r.times = 1;
    }));
    w->onSetCurrentID(2);
    emit probe.readDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x600, 1));
    QTRY_COMPARE_WITH_TIMEOUT(probe.ended(), 2, 20000);
    QVERIFY(line.waitIdle(10000));
    const QString log = line.logText();
    Rs485Line::Log tries;
    for (const Rs485Line::Entry &e : line.heard(2)) {
        if (e.function == 3 && e.address == 0x600)
            tries << e;
    }
    QVERIFY2(!tries.isEmpty() && tries.first().outcome.contains(QStringLiteral("noise")), qPrintable(log));
    const QString told = QStringLiteral("Modbus-Ответ не принят: он пришел внутри оборванного кадра, начатого как "
                                        "ответ модуля ID:1");
    if (retries == 0) {
        QCOMPARE(probe.failures.size(), 1);
        QVERIFY2(w->statusBar()->currentMessage().contains(told), qPrintable(w->statusBar()->currentMessage()));
        QVERIFY2(!w->runLog().filter(told).isEmpty(), qPrintable(w->runLog().join('\n')));
        return;
    }
    QVERIFY2(probe.failures.isEmpty(), qPrintable(w->runLog().join('\n') + '\n' + log));
    QCOMPARE(probe.replies.size(), 2);
    QCOMPARE(probe.replies.last().startAddress(), 0x600);
    QCOMPARE(probe.replies.last().value(0), line.holding(2, 0x600));
    QVERIFY2(tries.size() == 2 && tries.at(1).msSinceStart - tries.at(0).msSinceStart < timeoutMs / 2,
             qPrintable(log));
}

QTEST_MAIN(tst_lineframes)
#include "tst_lineframes.moc"
