#pragma once

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class FindModulDialog;
class MainWindow;
class ModulForm;
class PtyPair;
class QAction;
class QModbusTcpClient;
class QWidget;
class SimProcess;

// Set-up of the tests that run the real main window: its settings store,
// a Modbus TCP connection to the simulator, its commands, and the module
// frames and dialogs it opens.

// Keys and values for the settings store, e.g. {{"Port/TimeOut", 2000}}.
using StoreValues = QList<QPair<QString, QVariant>>;
Q_DECLARE_METATYPE(StoreValues)

// Keeps the settings of this test process in `folder` (for initTestCase).
void useSettingsFolder(const QString &folder);
// Empties the main window's settings store.
void clearSettingsStore();
// Writes `values` into the main window's settings store.
void writeStore(const StoreValues &values);
// Writes the settings of a Modbus TCP connection to 127.0.0.1:port, then
// `more`.
void writeTcpStore(quint16 port, const StoreValues &more = StoreValues());

// The serial port list reports only the names the test adds.
void useAddedSerialPortsOnly();
// The serial port list is the machine's again, without added names.
void useSystemSerialPorts();

// Writes `profile` into `folder` and starts `sim` on it over TCP. False
// when the simulator did not start (it has warned why).
bool startTcpSim(SimProcess &sim, const QString &folder, const QJsonObject &profile);
// Starts `sim` on `profile`, writes the TCP settings for it and `more`,
// and makes a main window that reads them; when `connect`, the window
// connects and the call waits until it is connected (a warning if not).
// Null when the simulator did not start.
MainWindow *newTcpWindow(SimProcess &sim, const QString &folder, const QJsonObject &profile,
                         const StoreValues &more, bool connect = true);

// Opens `pty`, starts `sim` on `profile` at its one end (`baud` baud) and
// lists the other as a serial port; writes the settings of a Modbus RTU
// connection to it with the defaults of a serial line (a time-out of
// 500 ms, 3 retries), then `more`; makes a main window that reads them and
// connects it. Null, with a warning, when something did not start or the
// window did not connect.
MainWindow *newRtuWindow(SimProcess &sim, PtyPair &pty, const QString &folder, const QJsonObject &profile,
                         const StoreValues &more = StoreValues(), int baud = 9600);
// Lists `port` as a serial port, writes the settings of a Modbus RTU
// connection to it as newRtuWindow does, then `more`, and makes a main
// window that reads them and connects it. Null, with a warning, when the
// window did not connect.
MainWindow *newSerialWindow(const QString &port, const StoreValues &more = StoreValues(), int baud = 9600);

// Points `client` at the simulator on 127.0.0.1:port, with `timeoutMs` for
// a reply and no retries, connects it and waits up to `waitMs` until it is
// connected.
bool connectTcpClient(QModbusTcpClient &client, quint16 port, int timeoutMs, int waitMs = 15000);

// Opens the window's connection and waits until it is up.
bool connectAndWait(MainWindow &w, int timeoutMs = 30000);
// Closes the window's connection and waits until it is down.
bool disconnectAndWait(MainWindow &w, int timeoutMs = 10000);
// The window's request road has no request out, no packet list to write
// and nothing waiting for its turn on a serial line.
bool roadIdle(const MainWindow &w);

// The window's own command (not a menu's or a tool bar's) with `text`.
QAction *action(MainWindow &w, const QString &text);

// What a module frame's status line says once it has read its block.
inline const QString FrameReadDone = QStringLiteral("Чтение параметров соединения, завершено");
QString frameStatus(ModulForm *frame);
// A bare module frame of `w`, made and wired by the openers' own
// MainWindow::createFrame: its requests go to the window and its reconnect
// button to on_Connect. The caption is set when given. A frame with the
// tabs of a module comes from MainWindow::buildFrame (the opener's tables).
ModulForm *newWiredFrame(MainWindow *w, const QString &type, const QString &caption = QString(),
                         bool autoRead = false);

// The titles of a module frame's tabs, in order.
QStringList frameTabs(ModulForm *frame);
// Waits until the frame has read its block (FrameReadDone on its status).
bool waitFrameRead(ModulForm *frame, int timeoutMs = 20000);
// What a module frame shows once it has opened: its name and caption,
// its tabs, and whether it read its block (lookAtFrame waits for that).
struct FrameLook
{
    QString name;
    QString caption;
    QStringList tabs;
    bool blockRead = false;
};
FrameLook lookAtFrame(ModulForm *frame);

// Puts `line` ("KXS-4RTD ID:2") alone into the window's module list and
// double-clicks it, as a user opens a scanned module.
void openListedModule(MainWindow &w, const QString &line);

// Answers (for ModalDialogHelper::answerWith) for the windows that the
// main window runs modally; anything else that shows up is closed.
// A module frame: `inside` works with it, then its exit button closes it.
std::function<void(QWidget *)> inFrame(std::function<void(ModulForm *)> inside);
// The bus scan dialog: presses Start and waits until the scan has ended,
// or hands the dialog to `drive` instead.
std::function<void(QWidget *)> runScanDialog(std::function<void(FindModulDialog *)> drive = {});
