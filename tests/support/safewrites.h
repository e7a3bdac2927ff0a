#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "simprocess.h"
#include "windowfixture.h"

class MainWindow;
class ModalDialogHelper;
class PtyPair;
class QPushButton;
class QTabWidget;
class QWidget;

// The write-safety checks of the module windows against the simulator,
// shared by the tests that run them (tests/window/tst_safewrites_*.cpp).
// A frame of every opener is built by MainWindow::buildFrame, as its opener
// builds it (a dialog is run by its opener), and its push buttons are
// pressed in turn; kxsim's log shows what reached the module.

// --- The simulated module
//
// Every register holds a value of its own, derived from its address, so
// that a write of anything but what the module holds shows in the log:
// holding register a holds 3 + (7a mod 251), input register a 3 + (11a mod
// 241), coil a holds a mod 2 and discrete input a (a + 1) mod 2. The
// frame's block is a module's: the name "KXSAFE" at 200..203, the version
// "2.10" at 212..215, its own address at 512, 9600 baud (6) at 513, Modbus
// (1) at 517 and one stop bit, no parity (1) at 522.
//
// OtherUnit is another module: every register but the name and the
// version holds another value (holding 3 + ((7a + 100) mod 251), input
// 3 + ((11a + 100) mod 241), the bits inverted, 19200 baud (7), DCON (0),
// odd parity and two stop bits (0x0102)), so that what one module
// reported, written to the other, shows in the log.

// The unit a frame opens on, and the one "Установить  ID" moves it to.
constexpr int SafeUnit = 7;
constexpr int OtherUnit = 9;

// What the registers of `unit` hold before anything is written.
quint16 heldHolding(int unit, int address);
quint16 heldInput(int unit, int address);
bool heldCoil(int unit, int address);

// kxsim's commands ("set ...") that make `unit` hold other values than it
// held before anything was written: every bit of every register, coil and
// discrete input inverted (a flag the module reports takes its other
// state), but the frame's block (name, version, address and line
// settings) as it was; with `inverted` false, back to what it held.
QStringList valueCommands(int unit, bool inverted);
// An output module's outputs are both register 0, bit by bit, and coils 0
// to OutputCoils - 1; the simulator keeps the two banks apart. The coils
// as register 0's bits, for a module that reads the outputs both ways
// (valueCommands holds them so too).
constexpr int OutputCoils = 16;
QVector<int> heldOutputs(int unit);

// The writes (functions 5, 6, 15, 16) of `requests` that carry a value
// other than the one the register held, as simLine with the values the
// module held after "held".
QStringList changingWrites(const QList<SimRequest> &requests);
// The writes of `requests` to `unit` that carry, in some register, the
// value `other` holds there where `unit` holds another, as simLine.
QStringList writesCarrying(const QList<SimRequest> &requests, int unit, int other);
// The requests of `requests` that went to another unit than `unit`, as simLine.
QStringList requestsOutside(const QList<SimRequest> &requests, int unit);

// Waits until the module has been asked nothing new (no read it had not
// got since the last clearLog(), no write) while `dialogs` looked for
// dialogs a few times: while a register walk of `window` runs, longer than
// a read's time-out; else long enough for the units of a packet list;
// and no main window's road has a request out or waiting. A poll that
// repeats its reads does not keep it waiting. False when that did not
// come within `timeoutMs`.
bool settle(const SimProcess &sim, const ModalDialogHelper &dialogs, const QObject *window = nullptr,
            int timeoutMs = 30000);

// The time-out of a read the windows of these tests have: settle() waits
// longer than that while a walk runs. 300 ms over TCP with faults
// (newSafeWindow).
void setSafeReadTimeOut(int ms);

// --- The frames

// The rows of a data-driven test over the frames table: a column
// "opener" and one row per name that MainWindow::buildFrame knows.
void frameOpenerRows();

// How the module a frame of `opener` stands for keeps registers otherwise
// than in flat words, as keys of kxsim's unit: KX-1SG keeps each scaling
// border as one object of two words at its own address, 0xA0..0xA3
// ("double_words"). Empty for the others.
QJsonObject moduleKeys(const QString &opener);

// Starts `sim` on a profile of `units` (with `faults`, by unit), each
// holding those values and with `keys` (moduleKeys), makes a main window
// with a store for these tests (no retries, a time-out of 300 ms where
// `faults` leave reads unanswered and of 2 s else, no pause between the
// units of a packet list, the tests' register map) and `more`, connects
// it and makes SafeUnit its address. Null when the simulator did not start
// or the window did not connect.
MainWindow *newSafeWindow(SimProcess &sim, const QString &folder, const QList<int> &units,
                          const QMap<int, QJsonArray> &faults = {}, const StoreValues &more = {},
                          const QJsonObject &keys = {});

// The same over Modbus RTU: `sim` runs on one end of `pty` (115200 baud),
// the window on the other, with the road's defaults for a serial line (a
// time-out of 500 ms, 3 retries). Null when something did not start.
MainWindow *newSafeRtuWindow(SimProcess &sim, PtyPair &pty, const QString &folder, const QList<int> &units,
                             const QMap<int, QJsonArray> &faults = {});

// A command that carries only what the user types or chooses: the test
// types its value first, and it may write to a fresh frame. `panel` is the
// class of the tab, `button` the object name of the button.
struct UserCommand
{
    const char *panel;
    const char *button;
    // Types the value into the tab (null: nothing to type).
    void (*type)(QWidget *tab);
    // It asks for a confirmation, answered Yes.
    bool confirm;
};

// A frame of an opener, built by the window and shown, or a dialog that
// its opener runs, with its push buttons in a fixed order: its own (but
// those that leave or reconnect), then those of every tab in turn; only
// the enabled and visible ones.
class FrameUnderTest
{
public:
    FrameUnderTest(MainWindow *w, const QString &opener);
    explicit FrameUnderTest(QWidget *window);
    ~FrameUnderTest();

    QWidget *window() const { return m_window; }
    int count() const { return m_buttons.size(); }
    // Makes the tab of button `i` current and returns the button (null
    // when it has gone; a button of a tab made afresh is found again).
    QPushButton *button(int i);
    // The tab of button `i`: null for the window's own.
    QWidget *tab(int i) const;
    // "tab title/objectName" (the window's class for its own buttons; the
    // text where the button has no name).
    QString label(int i) const;
    const UserCommand *command(int i) const;

    // Looks again for buttons that have been enabled or shown since; they
    // come after those found before.
    void refresh();
    // The main window the window belongs to.
    MainWindow *mainWindow() const;

    // Enter on the window, on every tab made current and on every button
    // given the focus.
    void pressEnterEverywhere();
    // Sets the frame's address field to `id` and presses "Установить  ID".
    void setId(int id);

private:
    void findButtons();
    // Where a button is found again once its tab has been made afresh
    // ("Установить  ID" rebuilds every tab): its name, or its text where
    // it has none, and how many alike come before it in its tab.
    QString keyOf(QPushButton *b, int tab) const;
    QPushButton *findAgain(int i);

    QPointer<QWidget> m_window;
    bool m_owned = false;
    QPointer<QTabWidget> m_tabWidget;
    QList<QPointer<QPushButton>> m_buttons;
    QList<int> m_tabs;
    QStringList m_keys;
};

// What pressing one button showed: the reads it sent and the writes, as
// simLine, since the press (a tab's press leaves out the frame's block
// reads, which the frame's auto-read sends at any time).
struct Press
{
    int index = -1;               // the button
    int pass = 0;
    QString label;
    QStringList reads;
    QStringList writes;
    QList<SimRequest> requests;   // all of them
    QList<SimRequest> readUnits;  // the reads of `reads`, once each
    bool command = false;         // a user command (typed and confirmed)
    bool own = false;             // one of the window's own buttons
    bool refused = false;         // the road refused a write as unread
    // A write button: its text says it writes (and no row of WritesNothing
    // in safewrites.cpp says why it may not), or a command with a typed
    // value; once everything has been read its write reaches the module.
    bool writer = false;
    // A read button: it read and wrote nothing.
    bool readOnly() const { return !reads.isEmpty() && writes.isEmpty(); }
};

// Clicks button `i` of `frame` (typing a user command's value first and
// confirming it); false when it has gone, or is hidden or disabled.
bool click(FrameUnderTest &frame, int i, ModalDialogHelper &dialogs);
// Presses button `i` of `frame` (typing a user command's value first and
// confirming it), waits until the module has settled, and tells what the
// press sent. The log is cleared before the press.
Press press(FrameUnderTest &frame, int i, SimProcess &sim, ModalDialogHelper &dialogs);

// Reads and writes everything that a frame of `opener` offers, as a user
// who changes nothing does: the frame opens on the window's current
// address (moved to `moveTo` with "Установить  ID" when not 0) and every
// button is pressed in turn, twice, so that the second pass writes what
// the first has read (a user command with its value typed); buttons that
// the first pass enabled are pressed in the second. The presses of both
// passes.
QList<Press> pressAllTwice(MainWindow *w, const QString &opener, SimProcess &sim, ModalDialogHelper &dialogs,
                           int moveTo = 0);
// The same in a window that is open.
QList<Press> pressAllTwice(FrameUnderTest &frame, SimProcess &sim, ModalDialogHelper &dialogs, int moveTo = 0);

// The address round trip in `frame`, whose presses `read` (pressAllTwice
// at SafeUnit) have read everything there: "Установить  ID" OtherUnit and
// every button pressed once (the frame reads the other module and writes
// it back), "Установить  ID" SafeUnit again and every button that wrote
// or is a write button pressed, no read button first. SafeUnit's registers
// stay as they were and no write there carries OtherUnit's values; every
// request goes to the address the frame shows. The faults found.
QStringList roundTrip(FrameUnderTest &frame, const QList<Press> &read, SimProcess &sim, ModalDialogHelper &dialogs);

// "label: write, write" when `p` wrote and is no user command; else "".
QString writesOfPress(const Press &p);
// changingWrites of every press but the user commands, and
// requestsOutside of every press, each line after the button's label,
// once each.
QStringList changedBy(const QList<Press> &presses);
QStringList outsideBy(const QList<Press> &presses, int unit);
// The presses of the second pass of `presses` that the road refused as
// unread: once everything has been read, a panel has read what it writes,
// and a command carries only what the user set.
QStringList refusedAfterReading(const QList<Press> &presses);

// The write buttons pressed in the second pass of `presses` whose write
// never reached the module: a refusal that only the panel shows (on its
// own status line, in a box) is seen as well as one in the run log.
QStringList unwrittenAfterReading(const QList<Press> &presses);

// The late answer over RTU in a frame of `opener`: the first, a middle and
// the last register of each settings sweep answer `delayMs` late, past the
// time-out of 500 ms, every time they are asked (every register holds a
// value of its own). Each sweep's read button is pressed in a frame just
// built; every display then shows what a clean read over TCP showed, or no
// number, never another register's value; the tab's write buttons, pressed
// untouched, change nothing. The faults found; `skipped` says why nothing
// was tried when the frame has no settings sweep.
QStringList lateAnswerFaults(const QString &opener, const QString &folder, QString *skipped, int delayMs = 1200);
// Why the presses `clean` of a frame (pressAllTwice) show no settings
// sweep: what its tabs read and write.
QString noSweepReason(const QList<Press> &clean);
// The rows of frameOpenerRows, part `part` (0-based) of `parts`.
void frameOpenerRows(int part, int parts);

// A read of a settings sweep: the read of a read button whose reads
// cover a register that a press of `presses` wrote.
struct SweepRead
{
    int button;         // the read button
    SimRequest read;
};
// The reads of the settings sweeps of the tabs in the first pass of
// `presses`, once each.
QList<SweepRead> settingsReads(const QList<Press> &presses);
