/*
 * Sets up main windows for tests, from the settings store to a live Modbus connection, and helps
 * to drive what they open. The store has to be written before the window is made, so the
 * new...Window() functions start the simulator if they use one, write the store, create the window
 * and then connect. The waiting functions run the event loop until a state is reached or time is
 * up, and report which by their result. The frame and dialog helpers find widgets by object name
 * and act on them as a user would.
 */
#include "windowfixture.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QModbusReply>
#include <QModbusTcpClient>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QtDebug>

#include "dialogfixture.h"
#include "findmoduldialog.h"
#include "linegate.h"
#include "mainwindow.h"
#include "modulform.h"
#include "packetoutcome.h"
#include "ptypair.h"
#include "serialports.h"
#include "simprocess.h"

namespace {

// The store the main window reads and writes.
const QString StoreOrganization = QStringLiteral("Corvane");
const QString StoreApplication = QStringLiteral("KXConfigV22");

bool waitForState(MainWindow &w, QModbusDevice::State state, int timeoutMs)
{
    // Asks the window for its client on every pass, so a client created or replaced during the
    // wait is seen. Without one the wait runs its full time and fails, also when waiting for the
    // unconnected state.
    const bool reached = QTest::qWaitFor([&w, state] {
        return w.modbusDevice() && w.modbusDevice()->state() == state;
    }, timeoutMs);
    if (!reached && !w.modbusDevice())
        qWarning() << "the main window has no Modbus client";
    else if (!reached)
        qWarning() << "the connection is" << w.modbusDevice()->state() << "instead of" << state;
    return reached;
}

} // namespace

void useSettingsFolder(const QString &folder)
{
    // QSettings objects that already exist keep their old path, so this must run before the first
    // one is made. Qt ignores the path for NativeFormat on Windows and macOS.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
}

void clearSettingsStore()
{
    QSettings(StoreOrganization, StoreApplication).clear();
}

void writeStore(const StoreValues &values)
{
    QSettings store(StoreOrganization, StoreApplication);
    // Values are set in order, so the last one wins when a key comes twice. Keys not named here
    // keep what they had; only clearSettingsStore() removes them.
    for (const auto &v : values)
        store.setValue(v.first, v.second);
    // Writes the values out before returning, so a window made next finds them.
    store.sync();
}

void writeTcpStore(quint16 port, const StoreValues &more)
{
    // `more` follows the defaults and can therefore override them, the port and address included.
    writeStore(StoreValues{{QStringLiteral("Port/ConnectSerial"), false},
                           {QStringLiteral("Port/TcpAddress"), QStringLiteral("127.0.0.1")},
                           {QStringLiteral("Port/TcpPort"), port}}
               + more);
}

void useAddedSerialPortsOnly()
{
    clearSerialPortNames();
    setSystemSerialPortsHidden(true);
}

void useSystemSerialPorts()
{
    clearSerialPortNames();
    setSystemSerialPortsHidden(false);
}

bool startTcpSim(SimProcess &sim, const QString &folder, const QJsonObject &profile)
{
    return sim.startTcp(SimProcess::writeProfile(folder, profile));
}

MainWindow *newTcpWindow(SimProcess &sim, const QString &folder, const QJsonObject &profile,
                         const StoreValues &more, bool connect)
{
    // The simulator must run first, because its port goes into the store.
    if (!startTcpSim(sim, folder, profile))
        return nullptr;
    writeTcpStore(sim.port(), more);
    auto *w = new MainWindow;
    // The result is not passed on: the window is returned even when the connection fails, and a
    // caller that depends on it has to check the state. Null means only that the simulator did not
    // start. The caller owns the window.
    if (connect)
        connectAndWait(*w);
    return w;
}

MainWindow *newRtuWindow(SimProcess &sim, PtyPair &pty, const QString &folder, const QJsonObject &profile,
                         const StoreValues &more, int baud)
{
    // The pair must be open before the simulator and the window are given its two ends.
    if (!pty.open()) {
        qWarning("%s", qPrintable(pty.errorString()));
        return nullptr;
    }
    // The simulator gets the same baud rate that newSerialWindow() stores for the window.
    if (!sim.startRtu(SimProcess::writeProfile(folder, profile), pty.simEnd(), baud)) {
        qWarning("%s", qPrintable(sim.errorString()));
        return nullptr;
    }
    return newSerialWindow(pty.programEnd(), more, baud);
}

MainWindow *newSerialWindow(const QString &port, const StoreValues &more, int baud)
{
    addSerialPortName(port);
    writeStore({{QStringLiteral("Port/ConnectSerial"), true},
                {QStringLiteral("Port/NamePort"), port},
                {QStringLiteral("Port/BaudRate"), baud},
                {QStringLiteral("Port/TimeOut"), 500},
                {QStringLiteral("Port/Retries"), 3}});
    // A second pass over the same store, so that the caller's values replace the defaults just
    // written.
    writeStore(more);
    auto *w = new MainWindow;
    // Unlike newTcpWindow(), this one deletes a window that did not connect and returns null, so a
    // window returned here has reached the connected state.
    if (!connectAndWait(*w)) {
        qWarning("the window did not connect to %s", qPrintable(port));
        delete w;
        return nullptr;
    }
    return w;
}

bool connectTcpClient(QModbusTcpClient &client, quint16 port, int timeoutMs, int waitMs)
{
    client.setConnectionParameter(QModbusDevice::NetworkAddressParameter, QStringLiteral("127.0.0.1"));
    client.setConnectionParameter(QModbusDevice::NetworkPortParameter, int(port));
    client.setTimeout(timeoutMs);
    // A request without an answer then fails after a single timeout instead of being sent again.
    client.setNumberOfRetries(0);
    if (!client.connectDevice())
        return false;
    // connectDevice() only starts the connection. waitMs limits the wait for it, while timeoutMs
    // is how long the client later waits for each response.
    return QTest::qWaitFor([&client] { return client.state() == QModbusDevice::ConnectedState; }, waitMs);
}

bool connectAndWait(MainWindow &w, int timeoutMs)
{
    w.on_Connect();
    return waitForState(w, QModbusDevice::ConnectedState, timeoutMs);
}

// Looks at one moment only and does not wait, so a test calls it repeatedly until it holds. A
// window without a client has no replies to check, but its packet outcomes and line gates still
// count.
bool roadIdle(const MainWindow &w)
{
    if (const QModbusClient *client = w.modbusDevice()) {
        const auto replies = client->findChildren<QModbusReply *>();
        for (const QModbusReply *reply : replies) {
            // A finished reply may remain a child of the client until it is deleted, so its mere
            // presence does not mean traffic.
            if (!reply->isFinished())
                return false;
        }
    }
    // A list's outcome lives until its last write has ended.
    if (!w.findChildren<PacketOutcome *>().isEmpty())
        return false;
    const auto gates = w.findChildren<LineGate *>();
    for (const LineGate *gate : gates) {
        if (gate->isBusy())
            return false;
    }
    return true;
}

bool disconnectAndWait(MainWindow &w, int timeoutMs)
{
    w.on_Disconnect();
    return waitForState(w, QModbusDevice::UnconnectedState, timeoutMs);
}

QAction *action(MainWindow &w, const QString &text)
{
    // Only actions that are direct children of the window are searched, not those of widgets
    // inside it. The text must match exactly, including any & for a shortcut; the first match is
    // returned, or null.
    const auto actions = w.findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly);
    for (QAction *a : actions) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

QString frameStatus(ModulForm *frame)
{
    return child<QLabel>(frame, QStringLiteral("lbStatus"))->text();
}

ModulForm *newWiredFrame(MainWindow *w, const QString &type, const QString &caption, bool autoRead)
{
    ModulForm *frame = w->createFrame(type, autoRead);
    // An empty caption leaves the title that createFrame() gave.
    if (!caption.isEmpty())
        frame->setTitle(caption, false, false);
    return frame;
}

QStringList frameTabs(ModulForm *frame)
{
    QStringList titles;
    auto *tabs = child<QTabWidget>(frame, QStringLiteral("tabWidget"));
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    return titles;
}

bool waitFrameRead(ModulForm *frame, int timeoutMs)
{
    // Compares the text shown now, so a frame whose label already says done returns at once,
    // without waiting for a new read.
    return QTest::qWaitFor([frame] { return frameStatus(frame) == FrameReadDone; }, timeoutMs);
}

FrameLook lookAtFrame(ModulForm *frame)
{
    FrameLook look;
    look.name = child<QLabel>(frame, QStringLiteral("lbName"))->text();
    look.caption = child<QLabel>(frame, QStringLiteral("lbCaption"))->text();
    look.tabs = frameTabs(frame);
    // Read last, since it can wait: the name, caption and tabs above are those from before the
    // wait.
    look.blockRead = waitFrameRead(frame);
    return look;
}

void openListedModule(MainWindow &w, const QString &line)
{
    auto *list = child<QListWidget>(&w, QStringLiteral("modulList"));
    // Emptied first, so that item 0 below is the line just added.
    list->clear();
    list->addItem(line);
    emit list->itemDoubleClicked(list->item(0));
}

std::function<void(QWidget *)> inFrame(std::function<void(ModulForm *)> inside)
{
    // Captured by value, because the handler is called after this function has returned. `inside`
    // must not be empty: it is called without a check, unlike `drive` in runScanDialog().
    return [inside](QWidget *widget) {
        auto *frame = qobject_cast<ModulForm *>(widget);
        if (!frame) {
            // A widget of another type is closed, so that it does not stay open and hold up the
            // test.
            widget->close();
            return;
        }
        inside(frame);
        // Clicked after `inside` returns, so `inside` must leave the frame alive.
        child<QPushButton>(frame, QStringLiteral("btExit"))->click();
    };
}

std::function<void(QWidget *)> runScanDialog(std::function<void(FindModulDialog *)> drive)
{
    return [drive](QWidget *w) {
        auto *dialog = qobject_cast<FindModulDialog *>(w);
        if (!dialog) {
            w->close();
            return;
        }
        // A given `drive` takes over completely: it has to start the scan and close the dialog
        // itself. Only without one is the scan started and awaited here, for up to 60 s.
        if (drive) {
            drive(dialog);
            return;
        }
        child<QPushButton>(dialog, QStringLiteral("btStart"))->click();
        if (!QTest::qWaitFor([dialog] { return !dialog->isVisible(); }, 60000))
            dialog->reject();   // the test then fails on what the scan left
    };
}
