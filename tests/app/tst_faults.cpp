#include <QtTest>

#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QModbusClient>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

#include "ai4_modul.h"
#include "dialogfixture.h"
#include "faultpeer.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "simprocess.h"
#include "windowfixture.h"

namespace {

const QString ReadErrorPrefix = QStringLiteral("Ошибка чтения рагистра: ");

QString frameName(ModulForm *f)
{
    return child<QLineEdit>(f, QStringLiteral("edModulName"))->text();
}

template <typename Pred> bool anyLine(const QStringList &lines, Pred pred)
{
    return std::any_of(lines.cbegin(), lines.cend(), pred);
}

// Range code the panel shows for the common range and for channel n.
int panelRange(AI4_Modul *p, int n = -1)
{
    const QString name = n < 0 ? QStringLiteral("cbRangeAll") : QStringLiteral("combo_%1").arg(n);
    return child<QComboBox>(p, name)->currentData().toInt();
}

// Registers of the common block and of the 4-channel analog panel;
// `range` is the common range code, each channel range is range + 1.
QJsonObject analogModule(const QString &name, int range, const QJsonArray &faults = QJsonArray())
{
    QJsonArray channelRanges;
    for (int n = 0; n < 8; ++n)
        channelRanges.append(range + 1);
    return QJsonObject{
        {"name", name},
        {"holding", QJsonObject{{"212", QJsonArray{0x312E, 0x3030, 0, 0}},
                                {"512", 3}, {"513", 6}, {"517", 1}, {"522", 0x0201},
                                {"0x202", range}, {"0x600", 0x00F0}, {"0x601", 1},
                                {"0x700", channelRanges},
                                {"0x900", QJsonArray{0, 1, 2, 0, 0, 0, 0, 0}}}},
        {"faults", faults},
    };
}

} // namespace

// The main window with a module frame and an analog panel against modules
// that fail: Modbus exceptions, no answer, late answers, a simulator that
// dies part-way, and broken TCP frames. Nothing may crash, the failure is
// told, the data shown before stays, and the next read after the fault
// (after reconnecting where the link went down) works again.
class tst_faults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void moduleFaults_data();
    void moduleFaults();
    void simulatorDies_data();
    void simulatorDies();
    void brokenTcpReplies_data();
    void brokenTcpReplies();

private:
    void connectWindow(quint16 port, int timeOut);
    void openFrame();
    void selectID(int id);
    // Reads the frame's block from slave id; true when the read ran through.
    bool readFrame(int id, int timeoutMs = 15000);
    bool sweepPanel();

    QTemporaryDir m_dir;
    std::unique_ptr<ModalDialogHelper> m_dialogs;
    std::unique_ptr<MainWindow> m_win;
    ModulForm *m_frame = nullptr;
    AI4_Modul *m_panel = nullptr;
};

void tst_faults::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_faults::init()
{
    clearSettingsStore();
    m_dialogs.reset(new ModalDialogHelper);
}

void tst_faults::cleanup()
{
    m_win.reset();
    m_frame = nullptr;
    m_panel = nullptr;
    m_dialogs.reset();
}

void tst_faults::connectWindow(quint16 port, int timeOut)
{
    writeTcpStore(port, {{"Port/TimeOut", timeOut}, {"Port/Retries", 0}, {"Port/TimeWrite", 50},
                         {"Port/TimeWait", 5000}});
    m_win.reset(new MainWindow);
    QVERIFY(connectAndWait(*m_win));
}

// The frame and panel that the opener of the 4-channel analog module
// builds and wires. The frame reads its block by itself a second after
// opening; that read (from unit 3) is over before the test goes on.
void tst_faults::openFrame()
{
    m_win->onSetCurrentID(3);
    m_frame = m_win->buildFrame(QStringLiteral("openZRT4AI"));
    QVERIFY(m_frame);
    m_panel = m_frame->findChild<AI4_Modul *>();
    QVERIFY(m_panel);
    QTRY_COMPARE_WITH_TIMEOUT(frameStatus(m_frame), FrameReadDone, 15000);
}

void tst_faults::selectID(int id)
{
    child<QLineEdit>(m_frame, QStringLiteral("edAltID"))->setText(QString::number(id));
    child<QPushButton>(m_frame, QStringLiteral("btID"))->click();
}

bool tst_faults::readFrame(int id, int timeoutMs)
{
    selectID(id);
    // The status line keeps the last text until the read says more.
    child<QLabel>(m_frame, QStringLiteral("lbStatus"))->clear();
    child<QPushButton>(m_frame, QStringLiteral("btRead"))->click();
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const QString status = frameStatus(m_frame);
        if (status == FrameReadDone)
            return true;
        if (status.startsWith(QStringLiteral("Ошибка: ")))
            return false;
        QTest::qWait(10);
    }
    return false;
}

// Runs the panel's configuration read; true when it ran through (its last
// read, the state of channel 7, answered).
bool tst_faults::sweepPanel()
{
    const int logBefore = m_win->runLog().size();
    child<QPushButton>(m_panel, QStringLiteral("btReadParam"))->click();
    const QString last = QStringLiteral("Ответ модуля MID: 131 SlaveID: %1 REG: HL_REG ADDR: 0x0907 LEN: 1")
                             .arg(m_win->currentID());
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        const QStringList log = m_win->runLog().mid(logBefore);
        if (log.contains(last))
            return true;
        for (const QString &line : log) {
            if (line.startsWith(ReadErrorPrefix))
                return false;
        }
        QTest::qWait(10);
    }
    return false;
}

void tst_faults::moduleFaults_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("errorText");

    // Unit 4 fails at the name (first read of the frame) and at the range
    // of channel 0 (in the middle of the panel's read).
    const QJsonObject exception{{"function", 3}, {"exception", 2}};
    const QJsonObject silent{{"silent", true}};
    const QJsonObject late{{"delay_ms", 1500}};
    const QString frameError = ReadErrorPrefix + QStringLiteral("модуль 20 регистр 0x00C8 - ");
    const QString panelError = ReadErrorPrefix + QStringLiteral("модуль 131 регистр 0x0700 - ");
    QTest::newRow("frame, exception") << "frame" << exception << frameError;
    QTest::newRow("frame, no answer") << "frame" << silent << frameError;
    QTest::newRow("frame, late answer") << "frame" << late << frameError;
    QTest::newRow("panel, exception") << "panel" << exception << panelError;
    QTest::newRow("panel, no answer") << "panel" << silent << panelError;
    QTest::newRow("panel, late answer") << "panel" << late << panelError;
}

void tst_faults::moduleFaults()
{
    QFETCH(QString, reader);
    QFETCH(QJsonObject, fault);
    QFETCH(QString, errorText);

    QJsonObject atName = fault;
    atName.insert("address", 200);
    QJsonObject atRange = fault;
    atRange.insert("address", 0x700);
    const QJsonObject profile{{"units", QJsonObject{
        {"3", analogModule("KX-4AI", 0x09)},
        {"4", analogModule("ZZ-BAD", 0x0B, QJsonArray{atName, atRange})}}}};
    SimProcess sim;
    QVERIFY(startTcpSim(sim, m_dir.path(), profile));
    connectWindow(sim.port(), 800);
    openFrame();

    // Good data from unit 3 first.
    QVERIFY(readFrame(3));
    QCOMPARE(frameName(m_frame), QStringLiteral("KX-4AI"));
    QVERIFY(sweepPanel());
    QTRY_COMPARE(panelRange(m_panel), 0x09);
    QCOMPARE(panelRange(m_panel, 7), 0x0A);

    // Unit 4 fails; the failure is told in the run log and on the frame.
    if (reader == "frame") {
        QVERIFY(!readFrame(4));
    } else {
        selectID(4);
        QVERIFY(!sweepPanel());
    }
    QTRY_VERIFY(anyLine(m_win->runLog(), [&](const QString &l) {
        return l.startsWith(errorText) && l.size() > errorText.size();
    }));
    QTRY_VERIFY(frameStatus(m_frame).startsWith(QStringLiteral("Ошибка: ") + errorText));

    // What was shown stays.
    QCOMPARE(frameName(m_frame), QStringLiteral("KX-4AI"));
    QCOMPARE(panelRange(m_panel), 0x09);
    QCOMPARE(panelRange(m_panel, 7), 0x0A);

    // A late answer that comes after the time-out reaches nobody, and unit
    // 3 reads again as before. The simulator serves one request at a time,
    // so the first read after a late answer may still time out.
    bool again = false;
    for (int attempt = 0; attempt < 5 && !again; ++attempt)
        again = readFrame(3);
    QVERIFY(again);
    QCOMPARE(frameName(m_frame), QStringLiteral("KX-4AI"));
    QVERIFY(sweepPanel());
    QTRY_COMPARE(panelRange(m_panel, 7), 0x0A);
    QCOMPARE(m_win->modbusDevice()->state(), QModbusDevice::ConnectedState);
    QCOMPARE(m_dialogs->unexpected(), QStringList());
}

void tst_faults::simulatorDies_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<int>("slowAddress");
    // The slow register answers late, so the read is surely under way
    // when the simulator goes.
    QTest::newRow("during the frame's read") << "frame" << 512;
    QTest::newRow("during the panel's read") << "panel" << 0x703;
}

void tst_faults::simulatorDies()
{
    QFETCH(QString, reader);
    QFETCH(int, slowAddress);

    const QJsonArray slow{QJsonObject{{"address", slowAddress}, {"delay_ms", 400}}};
    const QJsonObject before{{"units", QJsonObject{{"3", analogModule("KX-4AI", 0x09, slow)}}}};
    SimProcess sim;
    QVERIFY(startTcpSim(sim, m_dir.path(), before));
    const quint16 port = sim.port();
    connectWindow(port, 3000);
    openFrame();
    QVERIFY(readFrame(3));
    QVERIFY(sweepPanel());
    QTRY_COMPARE(panelRange(m_panel), 0x09);

    sim.clearLog();
    const QString button = reader == "frame" ? QStringLiteral("btRead") : QStringLiteral("btReadParam");
    child<QPushButton>(reader == "frame" ? static_cast<QWidget *>(m_frame) : m_panel, button)->click();
    auto slowReadSent = [&sim, slowAddress] {
        const QList<SimRequest> requests = sim.requests();
        return std::any_of(requests.cbegin(), requests.cend(),
                           [slowAddress](const SimRequest &r) { return r.address == slowAddress; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(slowReadSent(), 10000);
    sim.stop();

    // The dropped link is told, and nothing shown is lost.
    QTRY_VERIFY_WITH_TIMEOUT(m_win->modbusDevice()->state() == QModbusDevice::UnconnectedState, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(anyLine(m_win->runLog(), [](const QString &l) {
        return l == QStringLiteral("Modbus-Ошибка соединения") || l.startsWith(ReadErrorPrefix);
    }), 10000);
    QCOMPARE(frameName(m_frame), QStringLiteral("KX-4AI"));
    QCOMPARE(panelRange(m_panel), 0x09);
    QCOMPARE(panelRange(m_panel, 7), 0x0A);

    // The module comes back on the same port with other settings; the
    // frame's reconnect button brings the link up again.
    const QJsonObject after{{"units", QJsonObject{{"3", analogModule("KX-4AJ", 0x0C)}}}};
    QProcess restarted;
    restarted.start(SimProcess::executablePath(),
                    {QStringLiteral("--tcp"), QString::number(port), QStringLiteral("--profile"),
                     SimProcess::writeProfile(m_dir.path(), after)});
    QVERIFY(restarted.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(restarted.canReadLine() || restarted.state() != QProcess::Running, 15000);
    QCOMPARE(restarted.readLine().trimmed(), QByteArray("LISTENING ") + QByteArray::number(port));

    child<QPushButton>(m_frame, QStringLiteral("btReconnect"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_win->modbusDevice()->state(), QModbusDevice::ConnectedState, 10000);
    QVERIFY(readFrame(3));
    QCOMPARE(frameName(m_frame), QStringLiteral("KX-4AJ"));
    QVERIFY(sweepPanel());
    QTRY_COMPARE(panelRange(m_panel), 0x0C);
    QCOMPARE(panelRange(m_panel, 7), 0x0D);

    restarted.kill();
    restarted.waitForFinished(5000);
    QCOMPARE(m_dialogs->unexpected(), QStringList());
}

void tst_faults::brokenTcpReplies_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("fewer values than asked") << int(FaultPeer::FewerValues);
    QTest::newRow("frame cut short") << int(FaultPeer::CutFrame);
    QTest::newRow("byte count does not fit") << int(FaultPeer::WrongByteCount);
    QTest::newRow("other function code") << int(FaultPeer::WrongFunction);
    QTest::newRow("other transaction") << int(FaultPeer::OtherTransaction);
    QTest::newRow("garbage") << int(FaultPeer::Garbage);
    QTest::newRow("peer hangs up") << int(FaultPeer::Hangup);
}

void tst_faults::brokenTcpReplies()
{
    QFETCH(int, mode);

    FaultPeer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
    connectWindow(peer.serverPort(), 800);
    openFrame();
    QVERIFY(readFrame(3));
    const QString name = frameName(m_frame);
    QCOMPARE(name, QStringLiteral("KXKYKZK["));

    peer.mode = FaultPeer::Mode(mode);
    const int logBefore = m_win->runLog().size();
    const bool ok = readFrame(3, 3000);
    const QStringList log = m_win->runLog().mid(logBefore);

    // Told: a read error, a link error, or a reply line that shows the
    // answer is not what was asked for (4 holding registers at 200).
    const QString asked = QStringLiteral("Ответ модуля MID: 20 SlaveID: 3 REG: HL_REG ADDR: 0x00C8 LEN: 4");
    const bool told = anyLine(log, [&](const QString &l) {
        return l.startsWith(ReadErrorPrefix) || l.startsWith(QStringLiteral("Modbus-Ошибка"))
            || (l.startsWith(QStringLiteral("Ответ модуля")) && l.contains(QStringLiteral("ADDR: 0x00C8"))
                && l != asked);
    });
    QVERIFY2(told, qPrintable(log.join(QLatin1Char('\n'))));
    QVERIFY2(!ok || mode == FaultPeer::FewerValues || mode == FaultPeer::WrongFunction,
             qPrintable(frameStatus(m_frame)));
    QCOMPARE(frameName(m_frame), name);

    // Back to good answers. A link that went down, or one whose byte
    // stream is out of step, is closed and opened again, as a user would.
    peer.mode = FaultPeer::Good;
    child<QLineEdit>(m_frame, QStringLiteral("edModulName"))->clear();
    if (m_win->modbusDevice()->state() != QModbusDevice::ConnectedState || !readFrame(3, 3000)) {
        QVERIFY(disconnectAndWait(*m_win));
        child<QPushButton>(m_frame, QStringLiteral("btReconnect"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(m_win->modbusDevice()->state(), QModbusDevice::ConnectedState, 10000);
        QVERIFY(readFrame(3));
    }
    QCOMPARE(frameName(m_frame), name);
    QCOMPARE(m_dialogs->unexpected(), QStringList());
}

QTEST_MAIN(tst_faults)
#include "tst_faults.moc"
