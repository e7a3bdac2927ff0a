// Over a serial line an answer carries no register address: the road must
// never take a late answer for the next request. Runs the real main window
// over a pty pair against the simulator, whose register answers late.

#include <QJsonArray>
#include <QJsonObject>
#include <QModbusRtuSerialMaster>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "ptypair.h"
#include "serialports.h"
#include "simprocess.h"
#include "windowfixture.h"

namespace {

const int ProbeCode = 77;

// A panel of one read at a time, as the register walk sends them.
class Probe : public QObject
{
    Q_OBJECT

public:
    QList<QModbusDataUnit> replies;
    QList<QModbusDataUnit> failures;

    void read(int address)
    {
        emit setCurrentModul(ProbeCode);
        emit readDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, address, 1));
    }
    int ended() const { return replies.size() + failures.size(); }

signals:
    void setCurrentModul(int code);
    void readDataUnit(QModbusDataUnit unit);

public slots:
    void setDataUnit(QModbusDataUnit unit) { replies << unit; }
    void readFailed(QModbusDataUnit request) { failures << request; }
};

} // namespace

class tst_linegate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void lateAnswerIsNoOtherRegisters_data();
    void lateAnswerIsNoOtherRegisters();

private:
    QTemporaryDir m_dir;
};

void tst_linegate::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_linegate::init()
{
    clearSettingsStore();
    useAddedSerialPortsOnly();
}

void tst_linegate::cleanup()
{
    useSystemSerialPorts();
}

void tst_linegate::lateAnswerIsNoOtherRegisters_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("answered");
    // The time-out is 500 ms.
    QTest::newRow("in time") << 150 << true;
    QTest::newRow("late") << 700 << false;
}

// 0x601 answers after `delayMs`; 0x600, read right after it, holds 11 and
// 0x601 holds 1. A late 0x601 fails (after its retries) and its answers,
// drained while the line falls silent, never show as 0x600's.
void tst_linegate::lateAnswerIsNoOtherRegisters()
{
    QFETCH(int, delayMs);
    QFETCH(bool, answered);

    PtyPair pty;
    QVERIFY2(pty.open(), qPrintable(pty.errorString()));
    const QJsonObject unit{{"name", "ZRT4AI-M"},
                           {"holding", QJsonObject{{"0x600", QJsonArray{11, 1}}, {"0x602", 5}}},
                           {"faults", QJsonArray{QJsonObject{{"address", 0x601}, {"delay_ms", delayMs}}}}};
    SimProcess sim;
    QVERIFY2(sim.startRtu(SimProcess::writeProfile(m_dir.path(), QJsonObject{{"units", QJsonObject{{"1", unit}}}}),
                          pty.simEnd()),
             qPrintable(sim.errorString()));
    addSerialPortName(pty.programEnd());
    writeStore({{"Port/NamePort", pty.programEnd()}, {"Port/TimeOut", 500}, {"Port/Retries", 2}});

    ModalDialogHelper dialogs;
    MainWindow w;
    w.on_Connect();
    QVERIFY(qobject_cast<QModbusRtuSerialMaster *>(w.modbusDevice()));
    QTRY_COMPARE_WITH_TIMEOUT(w.modbusDevice()->state(), QModbusDevice::ConnectedState, 10000);
    w.onSetCurrentID(1);

    Probe probe;
    w.connectPanel(&probe);
    w.setReceiver(ProbeCode, &probe);
    probe.read(0x601);
    probe.read(0x600);
    probe.read(0x602);
    QTRY_COMPARE_WITH_TIMEOUT(probe.ended(), 3, 30000);

    QMap<int, quint16> shown;
    for (const QModbusDataUnit &reply : qAsConst(probe.replies)) {
        QVERIFY(!shown.contains(reply.startAddress()));
        shown.insert(reply.startAddress(), reply.value(0));
    }
    QCOMPARE(shown.value(0x600), quint16(11));
    QCOMPARE(shown.value(0x602), quint16(5));
    QCOMPARE(shown.contains(0x601), answered);
    if (answered)
        QCOMPARE(shown.value(0x601), quint16(1));
    else
        QCOMPARE(probe.failures.size(), 1);

    // Tried once and twice again, and nothing else sent before the last
    // try had its time.
    QList<int> order;
    for (const SimRequest &request : sim.requests())
        order << request.address;
    const int tries = answered ? 1 : 3;
    QCOMPARE(order, (QList<int>() << QVector<int>(tries, 0x601).toList() << 0x600 << 0x602));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

QTEST_MAIN(tst_linegate)
#include "tst_linegate.moc"
