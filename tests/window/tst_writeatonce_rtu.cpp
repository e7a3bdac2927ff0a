#include "writeatonce.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>
#include <memory>

#include "linegate.h"
#include "roadprobe.h"
#include "rs485line.h"
#include "userwrite.h"

namespace {

const int TimeoutMs = 300;
const int ProbeCode = 79;
// The writes before the click, to registers no panel shows: the first
// one's first answer comes this late (after its try's time-out, within its
// retry's), the second one's first try is lost.
const int LateMs = 480;
const int LateAt = 0x7F0;
const int LostAt = 0x7F1;

} // namespace

// The controls that write at once (writeatonce.h) over a serial line: what
// each shows after its write and read back, whatever the module made of
// the write.
class tst_writeatonce_rtu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
    }
    void init() { clearSettingsStore(); }
    void showsWhatTheModuleHolds_data() { writeatonce::holdsRows(writeatonce::Link::Rtu); }
    void showsWhatTheModuleHolds() { writeatonce::showsWhatTheModuleHolds(m_dir.path()); }
    void readBackWaitsForAWriteThatWaits_data();
    void readBackWaitsForAWriteThatWaits();

private:
    QTemporaryDir m_dir;
};

void tst_writeatonce_rtu::readBackWaitsForAWriteThatWaits_data()
{
    QTest::addColumn<int>("row");
    const QStringList controls{QStringLiteral("click:chkStatusFilter"), QStringLiteral("lamp:led1")};
    for (int r = 0; r < writeatonce::table().size(); ++r) {
        const writeatonce::AtOnce &at = writeatonce::table().at(r);
        if (controls.contains(at.act))
            QTest::newRow(qPrintable(at.panel + QLatin1Char(' ') + at.act.section(QLatin1Char(':'), 1))) << r;
    }
}

// A module on a scripted line that writes by the control's function and
// reads, and is slow now and then: one write before the click is answered
// late, the first try of another is lost. Then the module leaves all but
// writes unanswered for a while: the click's write finds no way to settle
// it, and waits for the late answers of its function. Its read back is no
// request of that function, and the line's gate would let it go first: it
// waits on the road until the write has ended, and the control shows what
// the write put there.
void tst_writeatonce_rtu::readBackWaitsForAWriteThatWaits()
{
    using namespace writeatonce;
    QFETCH(int, row);
    const AtOnce &at = table().at(row);
    const bool coil = at.type == QModbusDataUnit::Coils;
    const int writeFunction = coil ? 5 : 6;

    Rs485Line line;
    line.addModule(SimUnitId);
    if (coil)
        line.setCoil(SimUnitId, at.address, at.held != 0);
    else
        line.setHolding(SimUnitId, at.address, quint16(at.held));
    for (auto it = at.also.cbegin(); it != at.also.cend(); ++it) {
        for (int i = 0; i < it.value().size(); ++i)
            line.setHolding(SimUnitId, it.key() + i, quint16(it.value().at(i)));
    }
    std::atomic<bool> lateNext{false}, loseNext{false}, onlyWrites{false};
    line.setChooser([&](const Rs485Line::Entry &request, Rs485Rule &effect) {
        if (request.unit != SimUnitId)
            return;
        if (request.function == writeFunction && request.address == LateAt && lateNext.exchange(false))
            effect.lateMs = LateMs;
        else if (request.function == writeFunction && request.address == LostAt && loseNext.exchange(false))
            effect.drop = true;
        else if (request.function != writeFunction && onlyWrites)
            effect.drop = true;
    });
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    std::unique_ptr<MainWindow> w(newSerialWindow(line.programEnd(), {{QStringLiteral("Port/TimeOut"), TimeoutMs},
                                                                       {QStringLiteral("Port/Retries"), 3}}));
    QVERIFY(w);
    auto *gate = w->findChild<LineGate *>();
    QVERIFY(gate);
    bool waited = false;
    QObject::connect(gate, &LineGate::waitingForLate, w.get(), [&](int server, int, int function) {
        if (server == SimUnitId && function == writeFunction) {
            waited = true;
            onlyWrites = false;
        }
    });
    w->onSetCurrentID(SimUnitId);
    std::unique_ptr<ModulForm> frame(w->buildFrame(at.opener));
    QVERIFY(frame);
    QVERIFY(!frame->readsOnOpen() || waitFrameRead(frame.get()));
    QWidget *panel = nullptr;
    for (QWidget *c : frame->findChildren<QWidget *>()) {
        if (QLatin1String(c->metaObject()->className()) == at.panel)
            panel = c;
    }
    QVERIFY(panel);
    const QList<RegisterWalk *> walks = frame->findChildren<RegisterWalk *>();
    const auto idle = [&w, &walks] {
        return roadIdle(*w) && std::none_of(walks.cbegin(), walks.cend(), [](RegisterWalk *k) { return k->isRunning(); });
    };
    QVERIFY(QTest::qWaitFor(idle, 20000));

    // The writes before the click, each confirmed. The late answer is
    // tried again until it has come after its try's time-out: an event
    // loop held up past both may take it for the try's own.
    RoadProbe probe(ProbeCode);
    probe.wire(*w);
    const auto prime = [&](int address) {
        probe.written.remove(address);
        const UserWrite typed;
        emit probe.setCurrentModul(ProbeCode);
        emit probe.writeDataUnit(coil ? QModbusDataUnit(QModbusDataUnit::Coils, address, QVector<quint16>{1})
                                      : QModbusDataUnit(QModbusDataUnit::HoldingRegisters, address, QVector<quint16>{1}));
        QTRY_VERIFY_WITH_TIMEOUT(probe.written.contains(address), 10000);
        QVERIFY2(probe.written.value(address).isEmpty(), qPrintable(probe.written.value(address) + '\n' + line.logText()));
        QVERIFY(QTest::qWaitFor(idle, 20000));
    };
    QSignalSpy late(gate, &LineGate::answeredLate);
    for (int i = 0; i < 5 && late.isEmpty(); ++i) {
        lateNext = true;
        prime(LateAt);
        if (QTest::currentTestFailed())
            return;
        if (late.isEmpty())
            late.wait(2000);
    }
    QVERIFY2(!late.isEmpty(), qPrintable(line.logText()));
    loseNext = true;
    prime(LostAt);
    if (QTest::currentTestFailed())
        return;

    const int logged = line.log().size();
    onlyWrites = true;
    const QString control = at.act.section(QLatin1Char(':'), 1);
    if (coil)
        QTest::mouseClick(child<QWidget>(panel, control), Qt::LeftButton);
    else
        child<QAbstractButton>(panel, control)->click();

    const QString where = (coil ? QStringLiteral("выход ") : QStringLiteral("регистр ")) + hex(at.address);
    QTRY_VERIFY2_WITH_TIMEOUT(waited, qPrintable(line.logText()), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(idle(), 30000);
    const Rs485Line::Log log = line.log().mid(logged);
    // The write answered, and the read back after it.
    int written = -1;
    int readBack = -1;
    for (int i = 0; i < log.size(); ++i) {
        const Rs485Line::Entry &e = log.at(i);
        if (e.function == writeFunction && e.address == at.address && e.outcome == QLatin1String("answered"))
            written = i;
        if (readBack < 0 && e.function == (coil ? 1 : 3) && e.address <= at.address && at.address < e.address + e.count
            && e.outcome == QLatin1String("answered"))
            readBack = i;
    }
    QVERIFY2(written >= 0, qPrintable(line.logText()));
    QVERIFY2(readBack > written, qPrintable(QStringLiteral("a read back before the write ended:\n") + line.logText()));
    QVERIFY2(failedCheck(panel, at.accepted).isEmpty(), qPrintable(failedCheck(panel, at.accepted)));
    const QString told = QStringLiteral("Записано: ID:%1 ").arg(SimUnitId) + where;
    QVERIFY2(frameStatus(frame.get()).contains(told), qPrintable(frameStatus(frame.get())));
}

QTEST_MAIN(tst_writeatonce_rtu)
#include "tst_writeatonce_rtu.moc"
