// The program on a scripted RS-485 line of independent modules, through the
// real main window: a frame that lies in the data of another module's
// broken answer is that module's data, never an answer of its own.

#include <QTemporaryDir>
#include <QtTest>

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
const int TimeoutMs = 500;
// Unit 1 answers that read this late, while unit 2 (this slow on every
// read) works on the read the multimeter sent after it.
const int LateMs = 650;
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
    const auto late = [](const std::function<void(Rs485Rule &)> &how) {
        return Rs485Line::rule(1, InnerAddress, [how](Rs485Rule &r) {
            r.delayMs = LateMs;
            how(r);
        });
    };
    // The answer's two halves 5 ms apart, within the silence that ends a
    // frame (22 ms at 115200 baud): one frame.
    QTest::newRow("split after it within the silence") << late([](Rs485Rule &r) { r.splitPauseMs = 5; });
    QTest::newRow("paused 40 ms after it") << late([](Rs485Rule &r) { r.splitPauseMs = 40; });
    QTest::newRow("cut after it") << late([](Rs485Rule &r) { r.cutAfter = 3 + innerFrame().size(); });
    QTest::newRow("whole with its CRC broken") << late([](Rs485Rule &r) { r.badCrc = true; });
}

// The multimeter polls unit 2's 0x600 and 0x601; a read of unit 1's
// registers (sent on the window's road) times out, and its answer comes,
// broken, while unit 2 works on its next read. Neither row ever shows
// another value than its register's, and both show their own again.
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
    line.addRule(broken);
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    std::unique_ptr<MainWindow> w(newSerialWindow(
        line.programEnd(), {{QStringLiteral("Port/TimeOut"), TimeoutMs}, {QStringLiteral("Port/Retries"), 0}},
        115200));
    QVERIFY(w);
    RoadProbe probe(ProbeCode);
    probe.wire(*w);

    MultimeterSeen seen;
    const int lateFromMs = 1000;
    QVERIFY(pollMultimeter(*w, m_dir.filePath(QStringLiteral("multi.json")), {{2, 0x600}, {2, 0x601}},
                           lateFromMs + 3000, &seen, lateFromMs, [&] {
                               w->onSetCurrentID(1);
                               emit probe.setCurrentModul(ProbeCode);
                               emit probe.readDataUnit(
                                   QModbusDataUnit(QModbusDataUnit::HoldingRegisters, InnerAddress, InnerCount));
                           }));
    QVERIFY(line.waitIdle(10000));
    const QString log = line.logText();
    QVERIFY2(seen.wrong.isEmpty(), qPrintable(seen.wrong.join('\n') + '\n' + log));
    QVERIFY2(seen.shownLate.at(0) > 0 && seen.shownLate.at(1) > 0, qPrintable(log));

    // Unit 1's answer came while a read of unit 2 was on the line.
    const Rs485Line::Log entries = line.log();
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [](const Rs485Line::Entry &e) { return e.unit == 1 && e.address == InnerAddress; });
    QVERIFY2(it != entries.end(), qPrintable(log));
    const qint64 answered = it->answeredMs;
    QVERIFY2(std::any_of(entries.begin(), entries.end(), [answered](const Rs485Line::Entry &e) {
                 return e.unit == 2 && e.msSinceStart < answered && e.answeredMs > answered;
             }),
             qPrintable(log));
}

QTEST_MAIN(tst_lineframes)
#include "tst_lineframes.moc"
