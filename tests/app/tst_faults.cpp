#include <QtTest>

#include <QComboBox>
#include <QDialog>
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QModbusClient>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <atomic>
#include <memory>

#include "gatedline.h"
#include "ai4_modul.h"
#include "analogchanel.h"
#include "analoginputbox.h"
#include "dialogfixture.h"
#include "faultpeer.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "ptypair.h"
#include "registerpoll.h"
#include "registerwalk.h"
#include "rs485line.h"
#include "serialpeer.h"
#include "serialports.h"
#include "shownstate.h"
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

// How the RTU peer answers a read of holding registers.
enum RtuMode { RtuGood, RtuOtherUnit, RtuFewerValues, RtuBadCrc, RtuSplit, RtuGarbage, RtuNeverEnds };

// An RTU module on the far end of a pty pair that answers reads of holding
// registers as FaultPeer does (register a is 0x4B58 + a - 200), well or in
// the way `mode` says.
void rtuResponder(SerialPeer &peer, std::shared_ptr<std::atomic<int>> mode)
{
    auto buffer = std::make_shared<QByteArray>();
    peer.setResponder([mode, buffer](const QByteArray &bytes, qint64) {
        QList<SerialPeer::Piece> pieces;
        *buffer += bytes;
        while (buffer->size() >= 8) {
            const QByteArray request = buffer->left(8);
            buffer->remove(0, 8);
            const quint8 unit = quint8(request.at(0));
            if (request.at(1) == 8) {
                // The diagnostic echo is answered as it came, whatever the mode.
                pieces << SerialPeer::Piece{0, request};
                continue;
            }
            const quint16 address = quint16(quint8(request.at(2)) << 8 | quint8(request.at(3)));
            quint16 count = quint16(quint8(request.at(4)) << 8 | quint8(request.at(5)));
            const int how = mode->load();
            const quint16 first = how == RtuFewerValues ? address + 100 : address;
            if (how == RtuFewerValues)
                count /= 2;
            QByteArray frame;
            frame.append(char(how == RtuOtherUnit ? unit + 1 : unit)).append(char(3)).append(char(count * 2));
            for (quint16 i = 0; i < count; ++i) {
                const quint16 value = quint16(0x4B58 + first + i - 200);
                frame.append(char(value >> 8)).append(char(value & 0xFF));
            }
            frame = Rs485Line::withCrc(frame);
            if (how == RtuBadCrc)
                frame[frame.size() - 1] = char(frame.at(frame.size() - 1) ^ 0x55);
            if (how == RtuSplit) {
                // Reads of a few bytes, 2 ms apart: well within the silence
                // that ends a frame at the line's 1200 baud (50 ms with the
                // adapter's allowance), however late a loaded machine
                // wakes the peer.
                for (int at = 0; at < frame.size(); at += 3)
                    pieces << SerialPeer::Piece{2, frame.mid(at, 3)};
            } else if (how == RtuGarbage) {
                pieces << SerialPeer::Piece{0, QByteArray::fromHex("deadbeef00ff1337")};
            } else if (how == RtuNeverEnds) {
                // The start of the answer, then bytes that fit no frame, on and on.
                pieces << SerialPeer::Piece{0, frame.left(3)};
                for (int i = 0; i < 100; ++i)
                    pieces << SerialPeer::Piece{10, QByteArray(8, char(0xA5))};
            } else {
                pieces << SerialPeer::Piece{0, frame};
            }
        }
        return pieces;
    });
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
    void brokenRtuReplies_data();
    void brokenRtuReplies();
    void peerKilled_data();
    void peerKilled();

private:
    void connectWindow(quint16 port, int timeOut);
    void openFrame();
    void selectID(int id);
    // Reads the frame's block from slave id; true when the read ran through.
    bool readFrame(int id, int timeoutMs = 15000);
    bool sweepPanel();
    // Starts kxsim on `port` again with `profile`; false when it did not listen.
    bool restartSim(QProcess &process, quint16 port, const QJsonObject &profile);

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
    // At another address the tabs are made afresh.
    m_panel = m_frame->findChild<AI4_Modul *>();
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

bool tst_faults::restartSim(QProcess &process, quint16 port, const QJsonObject &profile)
{
    process.start(SimProcess::executablePath(),
                  {QStringLiteral("--tcp"), QString::number(port), QStringLiteral("--profile"),
                   SimProcess::writeProfile(m_dir.path(), profile)});
    if (!process.waitForStarted(10000))
        return false;
    QDeadlineTimer deadline(15000);
    while (!process.canReadLine() && process.state() == QProcess::Running && !deadline.hasExpired())
        QTest::qWait(10);
    return process.readLine().trimmed() == QByteArray("LISTENING ") + QByteArray::number(port);
}

void tst_faults::moduleFaults_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<QString>("detail");   // what the message names besides

    // Unit 4 fails at the name (first read of the frame) and at the range
    // of channel 0 (in the middle of the panel's read).
    const QJsonObject exception{{"function", 3}, {"exception", 2}};
    const QJsonObject silent{{"silent", true}};
    const QJsonObject late{{"delay_ms", 1500}};
    const QString frameError = ReadErrorPrefix + QStringLiteral("модуль ID:4 регистр 0x00C8 - ");
    const QString panelError = ReadErrorPrefix + QStringLiteral("модуль ID:4 регистр 0x0700 - ");
    const QString code = QStringLiteral("(Mobus exception: 0x%1)");
    QTest::newRow("frame, exception") << "frame" << exception << frameError << code.arg(2);
    QTest::newRow("frame, no answer") << "frame" << silent << frameError << QString();
    QTest::newRow("frame, late answer") << "frame" << late << frameError << QString();
    QTest::newRow("panel, exception") << "panel" << exception << panelError << code.arg(2);
    // A module that answered no try is told as the frame's walk tells it.
    const QString silentModule = QStringLiteral("Modbus-Ошибка таймаута: Модуль ID:4 не отвечает");
    QTest::newRow("panel, no answer") << "panel" << silent << panelError << silentModule;
    QTest::newRow("panel, late answer") << "panel" << late << panelError << silentModule;
    // Every exception a module may answer, each named by its code.
    for (int n : {1, 3, 4, 5, 6, 7, 8, 10, 11}) {
        QTest::addRow("panel, exception %d", n)
            << "panel" << QJsonObject{{"function", 3}, {"exception", n}} << panelError << code.arg(n, 0, 16);
    }
}

void tst_faults::moduleFaults()
{
    QFETCH(QString, reader);
    QFETCH(QJsonObject, fault);
    QFETCH(QString, errorText);
    QFETCH(QString, detail);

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
        return l.startsWith(errorText) && l.size() > errorText.size() && l.contains(detail);
    }));
    if (reader == "frame") {
        // The frame reads on past a register the module refused and names
        // it, with the address, when it is through; a module that did not
        // answer at all is asked nothing more in that pass. The name it
        // could not read shows no value, never unit 3's.
        const QString said = detail.isEmpty() ? QStringLiteral("Ошибка: Модуль ID:4 не отвечает, ошибка чтения, регистр")
                                              : QStringLiteral("Ошибка: ошибка чтения, регистр");
        QTRY_VERIFY(frameStatus(m_frame).startsWith(said)
                    && frameStatus(m_frame).contains(QStringLiteral("0x00C8"))
                    && frameStatus(m_frame).endsWith(QStringLiteral("(ID: 4)")));
        QCOMPARE(frameName(m_frame), QStringLiteral("-"));
        // The tab was made afresh at unit 4: nothing of unit 3 stands.
        QCOMPARE(child<QComboBox>(m_panel, QStringLiteral("cbRangeAll"))->currentIndex(), -1);
        QCOMPARE(child<QComboBox>(m_panel, QStringLiteral("combo_7"))->currentIndex(), -1);
    } else {
        QTRY_VERIFY(frameStatus(m_frame).startsWith(QStringLiteral("Ошибка: ") + errorText));
        QVERIFY2(frameStatus(m_frame).endsWith(detail), qPrintable(frameStatus(m_frame)));
        // Unit 3's name went with the address; unit 4's block is not read.
        QCOMPARE(frameName(m_frame), QStringLiteral("-"));
        // The panel's read goes on past a refused range: it shows unit 4's
        // settings, and channel 0's range unread, never unit 3's. After a
        // read the module did not answer at all it asks nothing more, and
        // what it did not read shows unread.
        QTRY_COMPARE(panelRange(m_panel), 0x0B);
        if (!fault.contains(QStringLiteral("exception")))
            QCOMPARE(child<QComboBox>(m_panel, QStringLiteral("combo_7"))->currentIndex(), -1);
        else
            QCOMPARE(panelRange(m_panel, 7), 0x0C);
        QCOMPARE(child<QComboBox>(m_panel, QStringLiteral("combo_0"))->currentIndex(), -1);
    }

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
    if (reader == "frame") {
        QCOMPARE(panelRange(m_panel), 0x09);
        QCOMPARE(panelRange(m_panel, 7), 0x0A);
    } else {
        // The panel's pass shows what came before the link went (the
        // common range), and the ranges it never got unread.
        QTRY_VERIFY_WITH_TIMEOUT(!m_panel->findChild<RegisterWalk *>()->isRunning(), 10000);
        QCOMPARE(panelRange(m_panel), 0x09);
        QCOMPARE(child<QComboBox>(m_panel, QStringLiteral("combo_7"))->currentIndex(), -1);
    }

    // The module comes back on the same port with other settings; the
    // frame's reconnect button brings the link up again.
    const QJsonObject after{{"units", QJsonObject{{"3", analogModule("KX-4AJ", 0x0C)}}}};
    QProcess restarted;
    QVERIFY(restartSim(restarted, port, after));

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
    // The name shows the module's answer or nothing, never a broken one.
    QTRY_VERIFY2(frameName(m_frame) == name || frameName(m_frame) == QStringLiteral("-"),
                 qPrintable(frameName(m_frame)));
    if (mode == FaultPeer::FewerValues)
        QTRY_COMPARE(frameName(m_frame), QStringLiteral("-"));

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

void tst_faults::brokenRtuReplies_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("taken");   // the reply is whole and for the read asked
    QTest::newRow("reply for another unit") << int(RtuOtherUnit) << false;
    QTest::newRow("fewer values than asked") << int(RtuFewerValues) << false;
    QTest::newRow("wrong CRC") << int(RtuBadCrc) << false;
    QTest::newRow("garbage") << int(RtuGarbage) << false;
    QTest::newRow("answer that never ends") << int(RtuNeverEnds) << false;
    QTest::newRow("answer split over many reads") << int(RtuSplit) << true;
}

// The same frame over Modbus RTU, against a module on a pty pair whose
// answers go wrong: a broken answer is told and changes nothing, and the
// next good answer is read as before, on the same open port.
void tst_faults::brokenRtuReplies()
{
    QFETCH(int, mode);
    QFETCH(bool, taken);

    PtyPair pty;
    QVERIFY2(pty.open(), qPrintable(pty.errorString()));
    SerialPeer peer;
    QVERIFY2(peer.open(pty.simEnd()), qPrintable(peer.errorString()));
    auto how = std::make_shared<std::atomic<int>>(RtuGood);
    rtuResponder(peer, how);
    addSerialPortName(pty.programEnd());
    writeStore({{"Port/NamePort", pty.programEnd()}, {"Port/BaudRate", 1200}, {"Port/TimeOut", 800},
                {"Port/Retries", 0}, {"Port/TimeWrite", 50}, {"Port/TimeWait", 5000}});
    m_win.reset(new MainWindow);
    QVERIFY(connectAndWait(*m_win));
    QVERIFY(qobject_cast<RtuClient *>(m_win->modbusDevice()));
    openFrame();
    QVERIFY(readFrame(3));
    const QString name = frameName(m_frame);
    QCOMPARE(name, QStringLiteral("KXKYKZK["));

    how->store(mode);
    child<QLineEdit>(m_frame, QStringLiteral("edModulName"))->clear();
    const int logBefore = m_win->runLog().size();
    const bool ok = readFrame(3, 5000);
    const QStringList log = m_win->runLog().mid(logBefore);
    if (taken) {
        QVERIFY(ok);
        QCOMPARE(frameName(m_frame), name);
    } else {
        // Told as in brokenTcpReplies: an error, or a reply line that is
        // not the one asked for.
        const QString asked = QStringLiteral("Ответ модуля MID: 20 SlaveID: 3 REG: HL_REG ADDR: 0x00C8 LEN: 4");
        const bool told = anyLine(log, [&](const QString &l) {
            return l.startsWith(ReadErrorPrefix) || l.startsWith(QStringLiteral("Modbus-Ошибка"))
                || (l.startsWith(QStringLiteral("Ответ модуля")) && l.contains(QStringLiteral("ADDR: 0x00C8"))
                    && l != asked);
        });
        QVERIFY2(told, qPrintable(log.join(QLatin1Char('\n'))));
        QVERIFY2(!ok || mode == RtuFewerValues, qPrintable(frameStatus(m_frame)));
        QTRY_COMPARE(frameName(m_frame), QStringLiteral("-"));
    }

    // The frame's walk goes on past the failure it shows first, settling
    // the module and reading the rest of the block: the good answers start
    // once the line has been idle a while.
    LineGate *gate = LineGate::of(m_win->modbusDevice());
    QVERIFY(gate);
    QElapsedTimer idle;
    idle.start();
    QDeadlineTimer walkEnds(30000);
    while (idle.elapsed() < 500 && !walkEnds.hasExpired()) {
        if (gate->isBusy())
            idle.restart();
        QTest::qWait(10);
    }
    QVERIFY(!walkEnds.hasExpired());

    // Good answers again, on the port as it is.
    how->store(RtuGood);
    bool again = false;
    for (int attempt = 0; attempt < 3 && !again; ++attempt)
        again = readFrame(3, 5000);
    const QString told = m_win->runLog().mid(logBefore).join(QLatin1Char('\n'));
    QVERIFY2(again, qPrintable(told));
    QVERIFY2(frameName(m_frame) == name, qPrintable(frameName(m_frame) + '\n' + told));
    QCOMPARE(m_win->modbusDevice()->state(), QModbusDevice::ConnectedState);
    QCOMPARE(m_dialogs->unexpected(), QStringList());
}

void tst_faults::peerKilled_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("in the middle of a walk") << "walk";
    QTest::newRow("in the middle of a poll") << "poll";
    QTest::newRow("in the middle of a paced write list") << "write list";
}

// The analog input box, wired to the real window as its owner wires it,
// reads its settings in a walk, polls its values and writes a paced list.
// The module goes away while one of them is under way: the lost link is
// told (not once per request), nothing shown or typed is lost, and after
// the module is back and the link is opened again, the same thing runs
// through.
void tst_faults::peerKilled()
{
    QFETCH(QString, path);

    QJsonObject unit{
        {"name", "KX-4AI"},
        {"holding", QJsonObject{{"0x202", 0x08}, {"0x600", QJsonArray{0x000A, 0}},
                                {"0x700", QJsonArray{0x08, 0x09, 0x16, 0x0D}}, {"0x900", QJsonArray{0, 1, 2, 3}}}},
        {"input", QJsonObject{{"0", QJsonArray{100, 200, 300, 400}}}}};
    // The module comes back with a new value in its third input (rows 1
    // and 3 are blocked by the mask 0x000A).
    QJsonObject back = unit;
    back.insert("input", QJsonObject{{"0", QJsonArray{100, 200, 500, 400}}});
    const QJsonObject profile{{"units", QJsonObject{{"2", back}}}};
    // Slow answers keep each path under way when the module goes.
    QJsonArray slow;
    for (int address : {0, 0x202, 0x600, 0x601, 0x700, 0x701, 0x702, 0x703, 0x900, 0x901, 0x902, 0x903})
        slow.append(QJsonObject{{"address", address}, {"delay_ms", 150}});
    unit.insert("faults", slow);
    const QJsonObject slowProfile{{"units", QJsonObject{{"2", unit}}}};

    SimProcess sim;
    QVERIFY(startTcpSim(sim, m_dir.path(), slowProfile));
    const quint16 port = sim.port();
    writeTcpStore(port, {{"Port/TimeOut", 2000}, {"Port/Retries", 0}, {"Port/TimeWrite", 200},
                         {"Port/TimeWait", 5000}});
    m_win.reset(new MainWindow);
    QVERIFY(connectAndWait(*m_win));

    // Shown in a window of its own, as its owner shows it.
    auto *box = new AnalogInputBox(QStringLiteral("AI"), 4, false, new QDialog(m_win.get()));
    m_win->connectPanel(box);
    m_win->setReceiver(AnalogInputBox::PanelCode, box);
    m_win->onSetCurrentID(2);
    auto *walk = box->findChild<RegisterWalk *>();
    auto *poll = box->findChild<RegisterPoll *>();
    QVERIFY(walk && poll);
    auto value = [box](int n) { return box->chanel(n)->findChild<QLabel *>("ledValue")->text(); };

    // Settings and values read; a period typed in.
    child<QPushButton>(box, "btReadParams")->click();
    QTRY_VERIFY_WITH_TIMEOUT(sim.requests().size() == 11 && !walk->isRunning(), 20000);
    child<QPushButton>(box, "btReadData")->click();
    QTRY_COMPARE_WITH_TIMEOUT(value(2), QStringLiteral("300"), 20000);
    child<QLineEdit>(box, "edInterval")->setText(QStringLiteral("100"));
    const QStringList before = shownState(box);

    // What each path sends, and how to start it.
    auto run = [&] {
        if (path == "walk")
            child<QPushButton>(box, "btReadParams")->click();
        else if (path == "poll")
            QTest::mouseClick(child<QCheckBox>(box, "chkAutoRead"), Qt::LeftButton);
        else
            child<QPushButton>(box, "btWriteAll")->click();
    };
    const int wholePath = path == "walk" ? 11 : path == "poll" ? 3 : 6;

    sim.clearLog();
    const int logBefore = m_win->runLog().size();
    QSignalSpy ticks(poll, &RegisterPoll::ticked);
    run();
    QTRY_VERIFY_WITH_TIMEOUT(!sim.requests().isEmpty(), 20000);
    sim.stop();
    QTRY_COMPARE_WITH_TIMEOUT(m_win->modbusDevice()->state(), QModbusDevice::UnconnectedState, 10000);
    // The path runs into the lost link: the walk ends, the poll ticks on,
    // the list comes to its end.
    auto logSince = [this](int from) { return m_win->runLog().mid(from); };
    if (path == "walk") {
        QTRY_VERIFY_WITH_TIMEOUT(!walk->isRunning(), 10000);
    } else if (path == "poll") {
        const int ticked = ticks.size();
        QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= ticked + 10, 10000);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(logSince(logBefore).filter(QStringLiteral("Write error")).size()
                                     + logSince(logBefore).filter(QStringLiteral("Обработка регистров закончена")).size() > 0,
                                 10000);
    }

    const QStringList log = m_win->runLog().mid(logBefore);
    const auto failures = std::count_if(log.cbegin(), log.cend(), [](const QString &l) {
        return l.startsWith(ReadErrorPrefix) || l.startsWith(QStringLiteral("Ошибка запроса!"))
            || l.startsWith(QStringLiteral("Write error")) || l.startsWith(QStringLiteral("Modbus-Ошибка"));
    });
    // Told; a poll that ticks on into the lost link has each of its
    // refused reads told, never one and then silence.
    QVERIFY2(failures >= 1, qPrintable(log.join(QLatin1Char('\n'))));
    if (path == "poll")
        QVERIFY2(log.filter(QStringLiteral("Ошибка запроса!")).size() >= 10, qPrintable(log.join(QLatin1Char('\n'))));
    QVERIFY2(!log.contains(QStringLiteral("Обработка регистров закончена, ОК!")), qPrintable(log.join(QLatin1Char('\n'))));
    QVERIFY(!walk->isRunning());
    // Values whose reads failed show unread.
    const QStringList after = unreadAsBefore(before, shownState(box));
    if (path == "poll") {
        // The poll stays on (ticked), nothing else changed.
        QCOMPARE(stateDifference(before, after).size(), 2);
    } else {
        QVERIFY2(before == after, qPrintable(stateDifference(before, after).join(QLatin1Char('\n'))));
    }

    // The module is back, the link is opened again, and the path runs through.
    QProcess restarted;
    QVERIFY(restartSim(restarted, port, profile));
    m_win->on_Connect();
    QTRY_COMPARE_WITH_TIMEOUT(m_win->modbusDevice()->state(), QModbusDevice::ConnectedState, 10000);
    if (path == "poll") {
        // The poll goes on by itself.
        QTRY_VERIFY_WITH_TIMEOUT(poll->isActive() && !poll->pending().isValid(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(value(2), QStringLiteral("500"), 10000);
        QTest::mouseClick(child<QCheckBox>(box, "chkAutoRead"), Qt::LeftButton);
    } else {
        const int logAgain = m_win->runLog().size();
        run();
        if (path == "walk") {
            QTRY_VERIFY_WITH_TIMEOUT(!walk->isRunning(), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(m_win->runLog().mid(logAgain).filter(QStringLiteral("Ответ модуля")).size() == wholePath, 20000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(m_win->runLog().mid(logAgain).contains(QStringLiteral("Обработка регистров закончена, ОК!")), 20000);
            QCOMPARE(m_win->runLog().mid(logAgain).filter(QStringLiteral("Запись в модуль")).size(), wholePath);
        }
    }
    // A list written changes nothing shown (a walk that ran through shows
    // what it read).
    if (path == "write list")
        QCOMPARE(shownState(box), before);
    m_win->setReceiver<AnalogInputBox>(AnalogInputBox::PanelCode, nullptr);
    restarted.kill();
    restarted.waitForFinished(5000);
    QCOMPARE(m_dialogs->unexpected(), QStringList());
}

QTEST_MAIN(tst_faults)
#include "tst_faults.moc"
