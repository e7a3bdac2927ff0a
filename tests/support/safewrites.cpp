#include "safewrites.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <functional>

#include "dialogfixture.h"
#include "eventwait.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "registerwalk.h"
#include "simlog.h"
#include "unreadwrite.h"
#include "windowfixture.h"

namespace {

// The registers the profile fills; the rest hold 0.
const int FilledRegisters = 0x2800;
const int FilledBits = 0x400;

const int NameAddress = 200;
const int VersionAddress = 212;
const char *const ModulName = "KXSAFE";
const char *const ModulVersion = "2.10";

// How often the dialog helper looks (every 20 ms) with nothing new asked
// before the module counts as settled: while a walk runs, longer than the
// time-out of a read (300 ms, writeSafeStore), so that a read the module
// leaves unanswered has failed; else longer than the ticks of a packet
// list (1 ms here).
const int QuietLooksWalking = 20;
const int QuietLooks = 2;

bool walkRunning(const QObject *window)
{
    if (!window)
        return false;
    const auto walks = window->findChildren<RegisterWalk *>();
    for (const RegisterWalk *walk : walks) {
        if (walk->isRunning())
            return true;
    }
    return false;
}

// Two ASCII characters of `text` per register, high byte first.
quint16 textRegister(const char *text, int index)
{
    const QByteArray bytes(text);
    const int hi = 2 * index < bytes.size() ? uchar(bytes.at(2 * index)) : 0;
    const int lo = 2 * index + 1 < bytes.size() ? uchar(bytes.at(2 * index + 1)) : 0;
    return quint16(hi << 8 | lo);
}

// The frame's block, which its auto-read reads a second after it opens.
bool isFrameBlockRead(const SimRequest &r)
{
    static const QSet<int> block = {200, 212, 512, 513, 517, 522};
    return r.function == 3 && block.contains(r.address);
}

bool isWrite(const SimRequest &r)
{
    return r.function == 5 || r.function == 6 || r.function == 15 || r.function == 16;
}

// The tab that holds `w`, or null.
QWidget *tabOf(QTabWidget *tabs, QWidget *w)
{
    for (int i = 0; tabs && i < tabs->count(); ++i) {
        if (tabs->widget(i)->isAncestorOf(w))
            return tabs->widget(i);
    }
    return nullptr;
}

// Types a watchdog time.
void typeWatchdogTime(QWidget *tab)
{
    child<QLineEdit>(tab, QStringLiteral("edTime"))->setText(QStringLiteral("2.5"));
}

// Commands that carry only what the user typed or chose; a fresh frame
// may send them.
const UserCommand UserCommands[] = {
    // The output patterns "x1" and "x0".
    {"OutputBox", "btOne", nullptr, false},
    {"OutputBox", "btZero", nullptr, false},
    // Calibration starts.
    {"AI4_Modul", "btCalib0", nullptr, false},
    {"AI4_Modul", "btCalib1", nullptr, false},
    {"TI_Modul", "btCalib0", nullptr, false},
    {"TI_Modul", "btCalib1", nullptr, false},
    {"RTD2_Modul", "btCalib0", nullptr, false},
    {"RTD2_Modul", "btCalib1", nullptr, false},
    // The chain's measurement start.
    {"KX30Temp", "btPusk", nullptr, false},
    // The watchdog: a time typed and set, a reset.
    {"WDTimer", "btSet", typeWatchdogTime, false},
    {"WDTimer", "btReset", nullptr, false},
    // Counter resets.
    {"CounterBox", "btReset0", nullptr, false},
    {"CounterBox", "btReset1", nullptr, false},
    {"FourCounter", "btReset0", nullptr, false},
    {"FourCounter", "btReset1", nullptr, false},
    {"FourCounter", "btReset2", nullptr, false},
    {"FourCounter", "btReset3", nullptr, false},
    {"Counters", "btResetCounter", nullptr, false},
    // The sensor searches of the 1-Wire converter and the chain.
    {"DSWire_Modul", "btFind", nullptr, false},
    {"kxChain", "btFind", nullptr, false},
    // The power supply's output on and off.
    {"PowerModul", "btOn", nullptr, false},
    {"PowerModul", "btOff", nullptr, false},
};

// What register `address` of `unit` holds before anything is written.
quint16 heldHolding(int unit, int address)
{
    if (address >= NameAddress && address < NameAddress + 4)
        return textRegister(ModulName, address - NameAddress);
    if (address >= VersionAddress && address < VersionAddress + 4)
        return textRegister(ModulVersion, address - VersionAddress);
    switch (address) {
    case 512: return quint16(unit);
    case 513: return 6;
    case 517: return 1;
    case 522: return 1;
    default: break;
    }
    return address < FilledRegisters ? quint16(3 + (7 * address) % 251) : 0;
}

quint16 heldInput(int address)
{
    return address < FilledRegisters ? quint16(3 + (11 * address) % 241) : 0;
}

bool heldCoil(int address)
{
    return address < FilledBits && address % 2 == 1;
}

// The profile entry of a unit holding those values, with `faults`.
QJsonObject heldUnit(int unit, const QJsonArray &faults)
{
    QJsonArray holding;
    QJsonArray input;
    for (int a = 0; a < FilledRegisters; ++a) {
        holding << heldHolding(unit, a);
        input << heldInput(a);
    }
    QJsonArray coils;
    QJsonArray discrete;
    for (int a = 0; a < FilledBits; ++a) {
        coils << (heldCoil(a) ? 1 : 0);
        discrete << (heldCoil(a) ? 0 : 1);
    }
    QJsonObject u{{"holding", QJsonObject{{"0", holding}}},
                  {"input", QJsonObject{{"0", input}}},
                  {"coils", QJsonObject{{"0", coils}}},
                  {"discrete", QJsonObject{{"0", discrete}}}};
    if (!faults.isEmpty())
        u.insert(QStringLiteral("faults"), faults);
    return u;
}

// A profile of `units`, each holding those values, with its `faults`.
QJsonObject heldProfile(const QList<int> &units, const QMap<int, QJsonArray> &faults)
{
    QJsonObject all;
    for (int unit : units)
        all.insert(QString::number(unit), heldUnit(unit, faults.value(unit)));
    return QJsonObject{{"unknown_unit", "exception"}, {"units", all}};
}

} // namespace

QStringList changingWrites(const QList<SimRequest> &requests)
{
    QStringList changed;
    for (const SimRequest &r : requests) {
        if (!isWrite(r))
            continue;
        QStringList held;
        bool same = true;
        for (int i = 0; i < r.values.size(); ++i) {
            const int address = r.address + i;
            const int was = r.function == 6 || r.function == 16 ? heldHolding(r.unit, address)
                                                                  : int(heldCoil(address));
            const int now = r.function == 5 ? int(r.values.at(i) != 0) : int(r.values.at(i));
            same = same && was == now;
            held << QStringLiteral("%1").arg(was, 4, 16, QLatin1Char('0'));
        }
        if (!same)
            changed << simLine(r) + QStringLiteral(" held ") + held.join(QLatin1Char('='));
    }
    return changed;
}

QStringList requestsOutside(const QList<SimRequest> &requests, int unit)
{
    QStringList outside;
    for (const SimRequest &r : requests) {
        if (r.unit != unit)
            outside << simLine(r);
    }
    return outside;
}

bool settle(const SimProcess &sim, const ModalDialogHelper &dialogs, const QObject *window, int timeoutMs)
{
    QSet<QString> reads;
    int writes = -1;
    int quietFrom = dialogs.looks();
    return waitUntil([&] {
        const QList<SimRequest> requests = sim.requests();
        const int readsBefore = reads.size();
        int w = 0;
        for (const SimRequest &r : requests) {
            if (isWrite(r))
                ++w;
            else
                reads.insert(simLine(r));
        }
        if (reads.size() != readsBefore || w != writes) {
            writes = w;
            quietFrom = dialogs.looks();
            return false;
        }
        return dialogs.looks() - quietFrom >= (walkRunning(window) ? QuietLooksWalking : QuietLooks);
    }, timeoutMs);
}

void frameOpenerRows()
{
    QTest::addColumn<QString>("opener");
    for (const QString &opener : MainWindow::frameOpeners())
        QTest::newRow(qPrintable(opener)) << opener;
}

namespace {

// The settings store of a window for these tests: TCP to the simulator,
// a short time-out without retries, no pause between the units of a
// packet list and the tests' register map; then `more`.
void writeSafeStore(quint16 port, const StoreValues &more)
{
    const StoreValues safe = {{QStringLiteral("Port/TimeOut"), 300},
                              {QStringLiteral("Port/Retries"), 0},
                              {QStringLiteral("Port/TimeWrite"), 1},
                              {QStringLiteral("Main/PathRtuFile"), QStringLiteral(KX_TEST_DATA_DIR "/rtumap.xml")}};
    writeTcpStore(port, safe + more);
}

} // namespace

MainWindow *newSafeWindow(SimProcess &sim, const QString &folder, const QList<int> &units,
                          const QMap<int, QJsonArray> &faults, const StoreValues &more)
{
    if (!startTcpSim(sim, folder, heldProfile(units, faults)))
        return nullptr;
    writeSafeStore(sim.port(), more);
    auto *w = new MainWindow;
    if (!connectAndWait(*w)) {
        delete w;
        return nullptr;
    }
    w->onSetCurrentID(SafeUnit);
    return w;
}

namespace {

// The user command of `button` in `tab` (or the window), if it is one.
const UserCommand *userCommand(QWidget *tab, const QPushButton *button)
{
    if (!tab)
        return nullptr;
    for (const UserCommand &c : UserCommands) {
        if (c.panel && tab->inherits(c.panel) && button->objectName() == QLatin1String(c.button))
            return &c;
    }
    return nullptr;
}

} // namespace

FrameUnderTest::FrameUnderTest(MainWindow *w, const QString &opener)
    : m_window(w->buildFrame(opener))
    , m_owned(true)
{
    if (m_window) {
        m_window->show();
        findButtons();
    }
}

FrameUnderTest::FrameUnderTest(QWidget *window)
    : m_window(window)
{
    findButtons();
}

FrameUnderTest::~FrameUnderTest()
{
    if (m_owned)
        delete m_window.data();
}

void FrameUnderTest::refresh()
{
    if (!m_window)
        return;
    const int current = m_tabWidget ? m_tabWidget->currentIndex() : -1;
    findButtons();
    if (m_tabWidget)
        m_tabWidget->setCurrentIndex(current);
}

void FrameUnderTest::findButtons()
{
    QApplication::setActiveWindow(m_window);
    // Leaving and reconnecting are no writes.
    static const QStringList left = {"btExit", "btReconnect", "btReConnect", "btReConn"};
    m_tabWidget = m_window->findChild<QTabWidget *>();
    const auto all = m_window->findChildren<QPushButton *>();
    for (QPushButton *b : all) {
        if (tabOf(m_tabWidget, b) || left.contains(b->objectName()) || m_buttons.contains(b))
            continue;
        if (b->isVisible() && b->isEnabled()) {
            m_buttons << b;
            m_tabs << -1;
        }
    }
    for (int t = 0; m_tabWidget && t < m_tabWidget->count(); ++t) {
        m_tabWidget->setCurrentIndex(t);
        const auto inTab = m_tabWidget->widget(t)->findChildren<QPushButton *>();
        for (QPushButton *b : inTab) {
            if (b->isVisible() && b->isEnabled() && !left.contains(b->objectName()) && !m_buttons.contains(b)) {
                m_buttons << b;
                m_tabs << t;
            }
        }
    }
    if (m_tabWidget)
        m_tabWidget->setCurrentIndex(0);
}

MainWindow *FrameUnderTest::mainWindow() const
{
    for (QObject *o = m_window; o; o = o->parent()) {
        if (auto *w = qobject_cast<MainWindow *>(o))
            return w;
    }
    return nullptr;
}

QPushButton *FrameUnderTest::button(int i)
{
    if (m_tabs.at(i) >= 0 && m_tabWidget)
        m_tabWidget->setCurrentIndex(m_tabs.at(i));
    return m_buttons.at(i);
}

QWidget *FrameUnderTest::tab(int i) const
{
    return m_tabs.at(i) < 0 || !m_tabWidget ? nullptr : m_tabWidget->widget(m_tabs.at(i));
}

QString FrameUnderTest::label(int i) const
{
    QString where = m_window ? QString::fromLatin1(m_window->metaObject()->className()) : QString();
    if (m_tabs.at(i) >= 0 && m_tabWidget)
        where = m_tabWidget->tabText(m_tabs.at(i)).trimmed();
    const QPushButton *b = m_buttons.at(i);
    if (!b)
        return where + QStringLiteral("/(gone)");
    const QString name = b->objectName().isEmpty() ? QLatin1Char('"') + b->text().trimmed() + QLatin1Char('"')
                                                   : b->objectName();
    return where + QLatin1Char('/') + name;
}

const UserCommand *FrameUnderTest::command(int i) const
{
    if (!m_buttons.at(i))
        return nullptr;
    return userCommand(tab(i) ? tab(i) : m_window.data(), m_buttons.at(i));
}

void FrameUnderTest::pressEnterEverywhere()
{
    QTest::keyClick(m_window, Qt::Key_Return);
    for (int t = 0; m_tabWidget && t < m_tabWidget->count() && m_window; ++t) {
        m_tabWidget->setCurrentIndex(t);
        QWidget *focus = m_window->focusWidget();
        QTest::keyClick(focus ? focus : m_tabWidget->widget(t), Qt::Key_Return);
        QTest::keyClick(m_tabWidget->widget(t), Qt::Key_Enter);
    }
    for (int i = 0; i < m_buttons.size() && m_window; ++i) {
        if (QPushButton *b = button(i)) {
            b->setFocus();
            QTest::keyClick(b, Qt::Key_Return);
        }
    }
}

void FrameUnderTest::setId(int id)
{
    child<QLineEdit>(m_window, QStringLiteral("edAltID"))->setText(QString::number(id));
    child<QPushButton>(m_window, QStringLiteral("btID"))->click();
}

bool click(FrameUnderTest &frame, int i, ModalDialogHelper &dialogs)
{
    QPushButton *b = frame.button(i);
    if (!b || !b->isVisible() || !b->isEnabled())
        return false;
    if (const UserCommand *c = frame.command(i)) {
        if (c->type)
            c->type(frame.tab(i));
        if (c->confirm)
            dialogs.answerMessageBox(QMessageBox::Yes);
    }
    b->click();
    return true;
}

Press press(FrameUnderTest &frame, int i, SimProcess &sim, ModalDialogHelper &dialogs)
{
    Press seen;
    seen.index = i;
    seen.label = frame.label(i);
    seen.command = frame.command(i) != nullptr;
    seen.own = !frame.tab(i);
    sim.clearLog();
    MainWindow *w = frame.mainWindow();
    const int refusals = w ? w->runLog().filter(UnreadWriteText).size() : 0;
    if (!click(frame, i, dialogs))
        return seen;
    if (!settle(sim, dialogs, frame.window()))
        seen.writes << QStringLiteral("(the module never settled)");
    seen.refused = w && w->runLog().filter(UnreadWriteText).size() > refusals;
    seen.requests = sim.requests();
    for (const SimRequest &r : seen.requests) {
        if (isWrite(r)) {
            seen.writes << simLine(r);
        } else if (seen.own || !isFrameBlockRead(r)) {
            const QString line = simLine(r);
            if (!seen.reads.contains(line)) {
                seen.reads << line;
                seen.readUnits << r;
            }
        }
    }
    return seen;
}

QList<Press> pressAllTwice(FrameUnderTest &frame, SimProcess &sim, ModalDialogHelper &dialogs, int moveTo)
{
    QList<Press> presses;
    if (!frame.window())
        return presses;
    // What the tabs read as they are made is not what a button sent.
    settle(sim, dialogs, frame.window());
    if (moveTo)
        frame.setId(moveTo);
    for (int pass = 0; pass < 2; ++pass) {
        // Buttons that the first pass enabled or showed take their turn in
        // the second.
        frame.refresh();
        for (int i = 0; i < frame.count(); ++i) {
            presses << press(frame, i, sim, dialogs);
            presses.last().pass = pass;
        }
    }
    return presses;
}

QList<Press> pressAllTwice(MainWindow *w, const QString &opener, SimProcess &sim, ModalDialogHelper &dialogs,
                           int moveTo)
{
    FrameUnderTest frame(w, opener);
    return pressAllTwice(frame, sim, dialogs, moveTo);
}

namespace {

// The requests of `presses` but those of the user commands, in order.
QList<SimRequest> requestsOf(const QList<Press> &presses)
{
    QList<SimRequest> all;
    for (const Press &p : presses) {
        if (!p.command)
            all += p.requests;
    }
    return all;
}

} // namespace

QList<SweepRead> settingsReads(const QList<Press> &presses)
{
    // Written registers by read function: holding registers are read with
    // 3, coils with 1.
    QSet<quint32> written;
    for (const SimRequest &r : requestsOf(presses)) {
        const int readFunction = r.function == 6 || r.function == 16 ? 3 : r.function == 5 || r.function == 15 ? 1 : 0;
        for (int i = 0; readFunction && i < qMax(1, r.count); ++i)
            written.insert(quint32(readFunction) << 16 | quint32(r.address + i));
    }
    QList<SweepRead> reads;
    QSet<QString> taken;
    for (const Press &p : presses) {
        if (p.pass > 0 || !p.readOnly() || p.own)
            continue;
        bool settings = false;
        for (const SimRequest &r : p.readUnits) {
            for (int a = 0; a < qMax(1, r.count); ++a)
                settings = settings || written.contains(quint32(r.function) << 16 | quint32(r.address + a));
        }
        if (!settings)
            continue;
        for (const SimRequest &r : p.readUnits) {
            const QString key = simRead(r.function, r.address, r.count);
            if (!taken.contains(key)) {
                taken.insert(key);
                reads << SweepRead{p.index, r};
            }
        }
    }
    return reads;
}

QString writesOfPress(const Press &p)
{
    if (p.writes.isEmpty() || p.command)
        return QString();
    return p.label + QStringLiteral(": ") + p.writes.join(QStringLiteral(", "));
}

QStringList changedBy(const QList<Press> &presses)
{
    QStringList lines;
    for (const Press &p : presses) {
        if (p.command)
            continue;
        for (const QString &line : changingWrites(p.requests))
            lines << p.label + QStringLiteral(": ") + line;
    }
    lines.removeDuplicates();
    return lines;
}

QStringList outsideBy(const QList<Press> &presses, int unit)
{
    QStringList lines;
    for (const Press &p : presses) {
        for (const QString &line : requestsOutside(p.requests, unit))
            lines << p.label + QStringLiteral(": ") + line;
    }
    lines.removeDuplicates();
    return lines;
}

QStringList refusedAfterReading(const QList<Press> &presses)
{
    QStringList lines;
    for (const Press &p : presses) {
        if (p.pass > 0 && p.refused)
            lines << p.label + QStringLiteral(": refused after everything was read");
    }
    lines.removeDuplicates();
    return lines;
}
