#include "safewrites.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <functional>

#include "dialogfixture.h"
#include "eventwait.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "ptypair.h"
#include "readings.h"
#include "registerwalk.h"
#include "simlog.h"
#include "unreadwrite.h"
#include "windowfixture.h"

namespace {

// The registers the profile fills; the rest hold 0.
const int FilledRegisters = 0x2800;
const int SensorOrderAddress = 0x0101;
const int SensorOrderLength = 8;
const int FilledBits = 0x400;

const int NameAddress = 200;
const int VersionAddress = 212;
const char *const ModulName = "KXSAFE";
const char *const ModulVersion = "2.10";

// How often the dialog helper looks (every 20 ms) with nothing new asked
// before the module counts as settled: while a walk runs, longer than the
// time-out of a read (300 ms where faults leave reads unanswered,
// newSafeWindow), so that such a read has failed; else longer than the
// ticks of a packet list (1 ms here), with room for a loaded machine.
int QuietLooksWalking = 20;
const int QuietLooks = 4;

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

// True while a main window's road is not idle: the module has not
// settled, however long the simulator's log has been quiet (on a loaded
// machine the next unit of a list or the answer may take its time, and
// would be counted with the next press).
bool roadBusy()
{
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        const auto *window = qobject_cast<MainWindow *>(widget);
        if (window && !roadIdle(*window))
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

// Types a number for the LED display to show, as the user does.
void typeDisplayNumber(QWidget *tab)
{
    auto *edit = child<QLineEdit>(tab, QStringLiteral("edValue"));
    edit->setText(QStringLiteral("123"));
    edit->setModified(true);
}

// Types `text` into the line edit `name` of `tab`, as the user does.
void typeInto(QWidget *tab, const char *name, const char *text)
{
    auto *edit = child<QLineEdit>(tab, QLatin1String(name));
    edit->setText(QLatin1String(text));
    edit->setModified(true);
}

// The filter value the filters' writes send: the user's own, typed.
void typeFilter0(QWidget *tab) { typeInto(tab, "edValue0", "17"); }
void typeFilter1(QWidget *tab) { typeInto(tab, "edValue1", "18"); }
// A counter's maximum, typed.
void typeMax0(QWidget *tab) { typeInto(tab, "edMax0", "1234"); }
void typeMax1(QWidget *tab) { typeInto(tab, "edMax1", "4321"); }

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
    // A number typed for the LED display.
    {"Display", "btOut", typeDisplayNumber, false},
    // The watchdog: a time typed and set, a reset.
    {"WDTimer", "btSet", typeWatchdogTime, false},
    {"WDTimer", "btReset", nullptr, false},
    // The filters of a channel and of all channels: only the value typed.
    {"Filters", "btWriteChanel0", typeFilter0, false},
    {"Filters", "btWriteAll0", typeFilter0, false},
    {"Filters", "btWriteChanel1", typeFilter1, false},
    {"Filters", "btWriteAll1", typeFilter1, false},
    // A counter's maximum typed by the user.
    {"CounterBox", "btSetMax0", typeMax0, false},
    {"CounterBox", "btSetMax1", typeMax1, false},
    // Alarm resets.
    {"SG_Modul", "btResetAlarm", nullptr, false},
    {"FourCounter", "btResetAlarm", nullptr, false},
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
    // The pulse generator's program: the grid the user sets, never read.
    {"GenModul", "btWrite", nullptr, false},
};

// A button whose text begins so writes to the module.
bool writesByText(const QString &text)
{
    static const QRegularExpression writing(QStringLiteral("^(Записать|Запись|Установить|Устан|Сохранить|Применить)"));
    const QString t = text.simplified();
    return writing.match(t).hasMatch() && t != QStringLiteral("Установить ID");
}

// Buttons whose text says they write but that rightly send nothing
// after a full read, with the reason: the panel class and object name.
struct QuietWriter
{
    const char *panel;
    const char *button;
    const char *reason;
};
const QuietWriter WritesNothing[] = {
    {"Display", "btSetChannel",
     "the module does not report the display's format: only a format the user chose goes out"},
    {"FourCounter", "btSetMode",
     "the counting time the simulated module holds (94 at 515) is no item of its list: a list "
     "without a choice sends nothing"},
};

bool quietWriter(QWidget *tab, const QPushButton *button)
{
    for (const QuietWriter &q : WritesNothing) {
        if (q.panel && tab && tab->inherits(q.panel) && button->objectName() == QLatin1String(q.button))
            return true;
    }
    return false;
}

// OtherUnit holds other values than every other unit in every register
// but the name and version: a write at one address that carries what the
// other holds shows in the log.
bool otherModule(int unit)
{
    return unit == OtherUnit;
}

} // namespace

quint16 heldHolding(int unit, int address)
{
    if (address >= NameAddress && address < NameAddress + 4)
        return textRegister(ModulName, address - NameAddress);
    if (address >= VersionAddress && address < VersionAddress + 4)
        return textRegister(ModulVersion, address - VersionAddress);
    const bool other = otherModule(unit);
    switch (address) {
    case 512: return quint16(unit);
    case 513: return other ? 7 : 6;            // 19200 or 9600 baud
    case 517: return other ? 0 : 1;            // DCON or Modbus
    case 522: return other ? 0x0102 : 1;       // odd parity, two stop bits or none, one
    default: break;
    }
    // The KX-4AO's output ranges: ones it has limits for (-10...+10 В,
    // -5...+5 В), or it writes no value.
    if (address >= 0x10 && address < 0x14)
        return other ? 0x35 : 0x33;
    // The order a converter of 1-Wire sensors reports (0x0101..): sensor
    // indices, counted from 1, each register one of its own.
    if (address >= SensorOrderAddress && address < SensorOrderAddress + SensorOrderLength)
        return quint16(other ? SensorOrderLength - (address - SensorOrderAddress) : address - SensorOrderAddress + 1);
    if (address >= FilledRegisters)
        return 0;
    return quint16(3 + (7 * address + (other ? 100 : 0)) % 251);
}

quint16 heldInput(int unit, int address)
{
    if (address >= FilledRegisters)
        return 0;
    return quint16(3 + (11 * address + (otherModule(unit) ? 100 : 0)) % 241);
}

bool heldCoil(int unit, int address)
{
    return address < FilledBits && (address % 2 == 1) != otherModule(unit);
}

QVector<int> heldOutputs(int unit)
{
    QVector<int> out;
    for (int a = 0; a < OutputCoils; ++a)
        out << int((heldHolding(unit, 0) >> a) & 1);
    return out;
}

QStringList valueCommands(int unit, bool inverted)
{
    const auto block = [](int a) {
        return (a >= NameAddress && a < NameAddress + 4) || (a >= VersionAddress && a < VersionAddress + 4)
               || a == 512 || a == 513 || a == 517 || a == 522;
    };
    const auto line = [unit](const char *bank, const QStringList &values) {
        return QStringLiteral("set %1 %2 0 %3").arg(unit).arg(QLatin1String(bank), values.join(QLatin1Char(',')));
    };
    QStringList holding;
    QStringList input;
    for (int a = 0; a < FilledRegisters; ++a) {
        const quint16 h = heldHolding(unit, a);
        holding << QString::number(inverted && !block(a) ? quint16(~h) : h);
        const quint16 i = heldInput(unit, a);
        input << QString::number(inverted ? quint16(~i) : i);
    }
    QStringList coils;
    QStringList discrete;
    for (int a = 0; a < FilledBits; ++a) {
        // Coils 0..15 as an output module has them: the bits of register 0.
        const bool held = a < OutputCoils ? bool((heldHolding(unit, 0) >> a) & 1) : heldCoil(unit, a);
        const bool c = held != inverted;
        coils << (c ? QStringLiteral("1") : QStringLiteral("0"));
        discrete << (c ? QStringLiteral("0") : QStringLiteral("1"));
    }
    return {line("holding", holding), line("input", input), line("coils", coils), line("discrete", discrete)};
}

namespace {

// The profile entry of a unit holding those values, with `faults` and
// `keys`.
QJsonObject heldUnit(int unit, const QJsonArray &faults, const QJsonObject &keys)
{
    QJsonArray holding;
    QJsonArray input;
    for (int a = 0; a < FilledRegisters; ++a) {
        holding << heldHolding(unit, a);
        input << heldInput(unit, a);
    }
    QJsonArray coils;
    QJsonArray discrete;
    for (int a = 0; a < FilledBits; ++a) {
        coils << (heldCoil(unit, a) ? 1 : 0);
        discrete << (heldCoil(unit, a) ? 0 : 1);
    }
    QJsonObject u{{"holding", QJsonObject{{"0", holding}}},
                  {"input", QJsonObject{{"0", input}}},
                  {"coils", QJsonObject{{"0", coils}}},
                  {"discrete", QJsonObject{{"0", discrete}}}};
    if (!faults.isEmpty())
        u.insert(QStringLiteral("faults"), faults);
    for (auto it = keys.begin(); it != keys.end(); ++it)
        u.insert(it.key(), it.value());
    return u;
}

// A profile of `units`, each holding those values, with its `faults` and
// `keys`.
QJsonObject heldProfile(const QList<int> &units, const QMap<int, QJsonArray> &faults,
                        const QJsonObject &keys = {})
{
    QJsonObject all;
    for (int unit : units)
        all.insert(QString::number(unit), heldUnit(unit, faults.value(unit), keys));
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
                                                                  : int(heldCoil(r.unit, address));
            const int now = r.function == 5 ? int(r.values.at(i) != 0) : int(r.values.at(i));
            same = same && was == now;
            held << QStringLiteral("%1").arg(was, 4, 16, QLatin1Char('0'));
        }
        if (!same)
            changed << simLine(r) + QStringLiteral(" held ") + held.join(QLatin1Char('='));
    }
    return changed;
}

QStringList writesCarrying(const QList<SimRequest> &requests, int unit, int other)
{
    QStringList carried;
    for (const SimRequest &r : requests) {
        if (!isWrite(r) || r.unit != unit)
            continue;
        bool foreign = false;
        for (int i = 0; i < r.values.size() && !foreign; ++i) {
            const int address = r.address + i;
            const bool words = r.function == 6 || r.function == 16;
            const int mine = words ? heldHolding(unit, address) : int(heldCoil(unit, address));
            const int theirs = words ? heldHolding(other, address) : int(heldCoil(other, address));
            const int now = r.function == 5 ? int(r.values.at(i) != 0) : int(r.values.at(i));
            foreign = now == theirs && now != mine;
        }
        if (foreign)
            carried << simLine(r);
    }
    return carried;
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
        return dialogs.looks() - quietFrom >= (walkRunning(window) ? QuietLooksWalking : QuietLooks)
               && !roadBusy();
    }, timeoutMs);
}

void setSafeReadTimeOut(int ms)
{
    // Looks come every 20 ms; a retry after a silent line waits more.
    QuietLooksWalking = qMax(20, 3 * ms / 20);
}

void frameOpenerRows(int part, int parts)
{
    QTest::addColumn<QString>("opener");
    const QStringList all = MainWindow::frameOpeners();
    for (int i = 0; i < all.size(); ++i) {
        if (i * parts / all.size() == part)
            QTest::newRow(qPrintable(all.at(i))) << all.at(i);
    }
}

void frameOpenerRows()
{
    QTest::addColumn<QString>("opener");
    for (const QString &opener : MainWindow::frameOpeners())
        QTest::newRow(qPrintable(opener)) << opener;
}

namespace {

// The settings store of a window for these tests: TCP to the simulator,
// a time-out of `timeOutMs` without retries, no pause between the units
// of a packet list and the tests' register map; then `more`.
void writeSafeStore(quint16 port, int timeOutMs, const StoreValues &more)
{
    const StoreValues safe = {{QStringLiteral("Port/TimeOut"), timeOutMs},
                              {QStringLiteral("Port/Retries"), 0},
                              {QStringLiteral("Port/TimeWrite"), 1},
                              {QStringLiteral("Main/PathRtuFile"), QStringLiteral(KX_TEST_DATA_DIR "/rtumap.xml")}};
    writeTcpStore(port, safe + more);
}

} // namespace

QJsonObject moduleKeys(const QString &opener)
{
    if (opener == QLatin1String("open1SG"))
        return {{"double_words", QJsonObject{{"first", 0xA0}, {"last", 0xA3}}}};
    return {};
}

MainWindow *newSafeWindow(SimProcess &sim, const QString &folder, const QList<int> &units,
                          const QMap<int, QJsonArray> &faults, const StoreValues &more, const QJsonObject &keys)
{
    if (!startTcpSim(sim, folder, heldProfile(units, faults, keys)))
        return nullptr;
    // A module that leaves reads unanswered costs a time-out each, so the
    // time-out is short there; else it only guards against a loaded
    // machine's slow answer, which must not fail a read.
    writeSafeStore(sim.port(), faults.isEmpty() ? 2000 : 300, more);
    auto *w = new MainWindow;
    if (!connectAndWait(*w)) {
        delete w;
        return nullptr;
    }
    w->onSetCurrentID(SafeUnit);
    return w;
}

MainWindow *newSafeRtuWindow(SimProcess &sim, PtyPair &pty, const QString &folder, const QList<int> &units,
                             const QMap<int, QJsonArray> &faults)
{
    MainWindow *w = newRtuWindow(sim, pty, folder, heldProfile(units, faults),
                                 {{QStringLiteral("Port/TimeWrite"), 1},
                                  {QStringLiteral("Main/PathRtuFile"), QStringLiteral(KX_TEST_DATA_DIR "/rtumap.xml")}},
                                 115200);
    if (w)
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

QString FrameUnderTest::keyOf(QPushButton *b, int tab) const
{
    QWidget *in = tab >= 0 && m_tabWidget ? m_tabWidget->widget(tab) : m_window.data();
    const QString name = b->objectName().isEmpty() ? QLatin1Char('"') + b->text() + QLatin1Char('"') : b->objectName();
    int nth = 0;
    const auto all = in ? in->findChildren<QPushButton *>() : QList<QPushButton *>();
    for (QPushButton *o : all) {
        if (o == b)
            break;
        const QString other = o->objectName().isEmpty() ? QLatin1Char('"') + o->text() + QLatin1Char('"')
                                                        : o->objectName();
        if (other == name)
            ++nth;
    }
    return name + QLatin1Char('#') + QString::number(nth);
}

QPushButton *FrameUnderTest::findAgain(int i)
{
    if (!m_window)
        return nullptr;
    if (!m_tabWidget)
        m_tabWidget = m_window->findChild<QTabWidget *>();
    const int t = m_tabs.at(i);
    QWidget *in = t >= 0 && m_tabWidget ? m_tabWidget->widget(t) : m_window.data();
    const auto all = in ? in->findChildren<QPushButton *>() : QList<QPushButton *>();
    for (QPushButton *b : all) {
        if (t < 0 && tabOf(m_tabWidget, b))
            continue;
        if (keyOf(b, t) == m_keys.at(i)) {
            m_buttons[i] = b;
            return b;
        }
    }
    return nullptr;
}

void FrameUnderTest::findButtons()
{
    QApplication::setActiveWindow(m_window);
    for (int i = 0; i < m_buttons.size(); ++i) {
        if (!m_buttons.at(i))
            findAgain(i);
    }
    // Leaving and reconnecting are no writes.
    // "Установить  ID" is pressed by setId(): it makes every tab afresh.
    static const QStringList left = {"btExit", "btReconnect", "btReConnect", "btReConn", "btID"};
    m_tabWidget = m_window->findChild<QTabWidget *>();
    const auto all = m_window->findChildren<QPushButton *>();
    for (QPushButton *b : all) {
        if (tabOf(m_tabWidget, b) || left.contains(b->objectName()) || m_buttons.contains(b))
            continue;
        if (b->isVisible() && b->isEnabled()) {
            m_buttons << b;
            m_tabs << -1;
            m_keys << keyOf(b, -1);
        }
    }
    for (int t = 0; m_tabWidget && t < m_tabWidget->count(); ++t) {
        m_tabWidget->setCurrentIndex(t);
        const auto inTab = m_tabWidget->widget(t)->findChildren<QPushButton *>();
        for (QPushButton *b : inTab) {
            if (b->isVisible() && b->isEnabled() && !left.contains(b->objectName()) && !m_buttons.contains(b)) {
                m_buttons << b;
                m_tabs << t;
                m_keys << keyOf(b, t);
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
    return m_buttons.at(i) ? m_buttons.at(i).data() : findAgain(i);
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
    const QPushButton *b = m_buttons.at(i) ? m_buttons.at(i).data() : const_cast<FrameUnderTest *>(this)->findAgain(i);
    if (!b)
        return where + QStringLiteral("/(gone)");
    const QString name = b->objectName().isEmpty() ? QLatin1Char('"') + b->text().trimmed() + QLatin1Char('"')
                                                   : b->objectName();
    return where + QLatin1Char('/') + name;
}

const UserCommand *FrameUnderTest::command(int i) const
{
    const QPushButton *b = m_buttons.at(i) ? m_buttons.at(i).data() : const_cast<FrameUnderTest *>(this)->findAgain(i);
    if (!b)
        return nullptr;
    return userCommand(tab(i) ? tab(i) : m_window.data(), b);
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
    bool writer = false;
    if (QPushButton *b = frame.button(i)) {
        const UserCommand *c = frame.command(i);
        writer = (c && c->type) || (!c && writesByText(b->text()) && !quietWriter(frame.tab(i), b));
    }
    if (!click(frame, i, dialogs))
        return seen;
    seen.writer = writer;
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
    // A frame that reads its block by itself a second after it opens has
    // done so before the first press: a write pressed during that pass is
    // refused (its registers are being read again), for a user as well.
    auto *form = qobject_cast<ModulForm *>(frame.window());
    auto *walk = form && form->readsOnOpen()
                     ? form->findChild<RegisterWalk *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (walk) {
        QSignalSpy passed(walk, &RegisterWalk::finished);
        passed.wait(10000);
    }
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
    // A register a user command wrote holds what the user set: a write
    // after it may carry that (an output pattern "x0", then "Записать").
    QSet<QString> userSet;
    for (const Press &p : presses) {
        for (const SimRequest &r : p.requests) {
            for (int i = 0; p.command && isWrite(r) && i < r.values.size(); ++i)
                userSet.insert(QStringLiteral("%1 %2 %3").arg(r.unit).arg(r.function == 5 || r.function == 15).arg(r.address + i));
        }
    }
    QStringList lines;
    for (const Press &p : presses) {
        if (p.command)
            continue;
        for (const SimRequest &r : p.requests) {
            bool user = isWrite(r);
            for (int i = 0; user && i < r.values.size(); ++i)
                user = userSet.contains(QStringLiteral("%1 %2 %3").arg(r.unit).arg(r.function == 5 || r.function == 15).arg(r.address + i));
            if (user)
                continue;
            for (const QString &line : changingWrites({r}))
                lines << p.label + QStringLiteral(": ") + line;
        }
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

QStringList unwrittenAfterReading(const QList<Press> &presses)
{
    QStringList lines;
    for (const Press &p : presses) {
        if (p.pass > 0 && p.writer && p.writes.isEmpty())
            lines << p.label + QStringLiteral(": wrote nothing after everything was read");
    }
    lines.removeDuplicates();
    return lines;
}

QStringList roundTrip(FrameUnderTest &frame, const QList<Press> &read, SimProcess &sim, ModalDialogHelper &dialogs)
{
    QStringList faults;
    if (!frame.window())
        return faults;
    frame.setId(OtherUnit);
    settle(sim, dialogs, frame.window());
    frame.refresh();
    QList<Press> there;
    for (int i = 0; i < frame.count(); ++i)
        there << press(frame, i, sim, dialogs);
    for (const QString &line : outsideBy(there, OtherUnit))
        faults << QStringLiteral("at the other module: ") + line;

    frame.setId(SafeUnit);
    sim.clearLog();
    settle(sim, dialogs, frame.window());
    // What the frame sends by itself on coming back (its block, a tab's
    // first read) is no write, but it goes to the address shown.
    for (const QString &line : requestsOutside(sim.requests(), SafeUnit))
        faults << QStringLiteral("back at its module: ") + line;
    QList<int> writers;
    for (const Press &p : read) {
        if ((p.writer || !p.writes.isEmpty()) && !writers.contains(p.index))
            writers << p.index;
    }
    std::sort(writers.begin(), writers.end());
    for (int i : writers) {
        const int boxes = dialogs.unexpected().size();
        const Press p = press(frame, i, sim, dialogs);
        const QString where = QStringLiteral("after the round trip, ") + p.label + QStringLiteral(": ");
        // The note on a new power-up comes once the module took the write.
        const QStringList shown = dialogs.unexpected().mid(boxes);
        if (p.writes.isEmpty() && !shown.filter(QStringLiteral("Вступит в силу")).isEmpty())
            faults << where + QStringLiteral("told \"Вступит в силу после нового включения питания\" of a write "
                                             "that never reached the module");
        if (!p.command) {
            for (const QString &line : changingWrites(p.requests))
                faults << where + line;
        }
        for (const QString &line : writesCarrying(p.requests, SafeUnit, OtherUnit))
            faults << where + line + QStringLiteral(" carries the other module's values");
        for (const QString &line : requestsOutside(p.requests, SafeUnit))
            faults << where + line;
    }
    faults.removeDuplicates();
    return faults;
}

namespace {

// The numbers in `text`, as written.
QSet<QString> numbersIn(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("\\d+([.,]\\d+)?"));
    QSet<QString> found;
    auto it = number.globalMatch(text);
    while (it.hasNext())
        found.insert(it.next().captured());
    return found;
}

// `shown` shows no number that `good` does not: a caption that marks its
// value unread ("(Coils 16) ... (-) -" for "(Coils 16) ... (0) 0x0").
bool numbersWithin(const QString &shown, const QString &good)
{
    const QSet<QString> mine = numbersIn(shown);
    return mine.isEmpty() || numbersIn(good).contains(mine);
}

} // namespace

QString noSweepReason(const QList<Press> &clean)
{
    QStringList tabWrites;
    bool ownWrites = false;
    bool commands = false;
    bool tabReads = false;
    for (const Press &p : clean) {
        if (p.writes.isEmpty()) {
            tabReads = tabReads || (!p.own && !p.reads.isEmpty());
            continue;
        }
        if (p.command)
            commands = true;
        else if (p.own)
            ownWrites = true;
        else
            tabWrites << p.label;
    }
    tabWrites.removeDuplicates();
    if (!tabWrites.isEmpty())
        return QStringLiteral("its tabs write what no read button of theirs reads (read as the tab opens): ")
               + tabWrites.join(QStringLiteral(", "));
    QString reason = tabReads ? QStringLiteral("its tabs read,") : QStringLiteral("its tabs read nothing");
    reason += commands ? QStringLiteral(" and write only what the user types or chooses")
                       : QStringLiteral(" and write nothing");
    if (ownWrites)
        reason += QStringLiteral("; the frame's block is tst_modulform's");
    return reason;
}

namespace {

// Puts back what the registers read by `read` held at the start.
void restoreHeld(SimProcess &sim, const SimRequest &read)
{
    static const char *const banks[] = {"", "coils", "discrete", "holding", "input"};
    if (read.function < 1 || read.function > 4)
        return;
    QVector<int> values;
    for (int a = read.address; a < read.address + read.count; ++a) {
        switch (read.function) {
        case 1: values << int(heldCoil(SafeUnit, a)); break;
        case 2: values << int((a + 1) % 2); break;
        case 3: values << int(heldHolding(SafeUnit, a)); break;
        default: values << int(heldInput(SafeUnit, a)); break;
        }
    }
    sim.setRegisters(SafeUnit, QString::fromLatin1(banks[read.function]), read.address, values);
}

} // namespace

QStringList lateAnswerFaults(const QString &opener, const QString &folder, QString *skipped, int delayMs)
{
    QStringList faults;
    // Over TCP: the sweeps, the write buttons, and what each sweep shows
    // when every answer comes in time.
    QList<Press> clean;
    QList<int> sweepButtons;
    QMap<int, QList<SimRequest>> late;           // sweep button -> its late reads
    QMap<int, QMap<QString, Reading>> shown;     // sweep button -> what it showed
    QSet<int> writeButtons;
    {
        SimProcess sim;
        QScopedPointer<MainWindow> w(newSafeWindow(sim, folder, {SafeUnit}));
        if (!w)
            return {QStringLiteral("the TCP window did not start: ") + sim.errorString()};
        ModalDialogHelper dialogs;
        clean = pressAllTwice(w.data(), opener, sim, dialogs);
        const QList<SweepRead> reads = settingsReads(clean);
        for (const SweepRead &r : reads) {
            if (!sweepButtons.contains(r.button))
                sweepButtons << r.button;
        }
        if (sweepButtons.isEmpty()) {
            *skipped = noSweepReason(clean);
            return faults;
        }
        for (int b : sweepButtons) {
            QList<SimRequest> sweep;
            for (const SweepRead &r : reads) {
                if (r.button == b)
                    sweep << r.read;
            }
            // The first read, one in the middle and the last: what a late
            // answer would be taken for differs at each.
            QList<SimRequest> slow;
            for (int k : {0, int(sweep.size()) / 2, int(sweep.size()) - 1}) {
                const SimRequest &r = sweep.at(k);
                if (std::none_of(slow.cbegin(), slow.cend(), [&r](const SimRequest &other) {
                        return other.function == r.function && other.address == r.address;
                    }))
                    slow << r;
            }
            late.insert(b, slow);
            // What the module held before the presses above wrote (a user
            // command's typed value), as the module over RTU holds it.
            for (const SimRequest &r : sweep)
                restoreHeld(sim, r);
            FrameUnderTest frame(w.data(), opener);
            settle(sim, dialogs, frame.window());
            press(frame, b, sim, dialogs);
            shown.insert(b, readings(frame.window()));
        }
        for (const Press &p : clean) {
            if (!p.readOnly() && !p.command && !p.own)
                writeButtons.insert(p.index);
        }
    }

    QJsonArray delays;
    for (const QList<SimRequest> &reads : qAsConst(late)) {
        for (const SimRequest &r : reads)
            delays << QJsonObject{{"function", r.function}, {"address", r.address}, {"delay_ms", delayMs}};
    }
    PtyPair pty;
    SimProcess sim;
    setSafeReadTimeOut(500);
    QScopedPointer<MainWindow> w(newSafeRtuWindow(sim, pty, folder, {SafeUnit}, {{SafeUnit, delays}}));
    if (!w)
        return {QStringLiteral("the RTU window did not start: ") + sim.errorString() + pty.errorString()};
    ModalDialogHelper dialogs;
    for (int b : sweepButtons) {
        FrameUnderTest frame(w.data(), opener);
        settle(sim, dialogs, frame.window());
        const Press p = press(frame, b, sim, dialogs);
        QStringList slow;
        for (const SimRequest &r : late.value(b))
            slow << simRead(r.function, r.address, r.count);
        const QString where = p.label + QStringLiteral(" with ") + slow.join(QStringLiteral(", "))
                              + QStringLiteral(" %1 ms late: ").arg(delayMs);
        const QMap<QString, Reading> now = readings(frame.window());
        const QMap<QString, Reading> &good = shown[b];
        for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
            // The frame's block is read by itself a second after it opens
            // (tst_modulform's).
            if (!it->number || it->editable || it.key().startsWith(QStringLiteral("frame/")))
                continue;
            const Reading expected = good.value(it.key());
            if (it->text != expected.text && !numbersWithin(it->text, expected.text))
                faults << where + it.key() + QStringLiteral(" shows \"") + it->text + QStringLiteral("\", the module's \"")
                              + expected.text + QLatin1Char('"');
        }
        // The tab's write buttons, untouched.
        frame.refresh();
        sim.clearLog();
        for (int i = 0; i < frame.count(); ++i) {
            if (frame.tab(i) == frame.tab(b) && writeButtons.contains(i))
                click(frame, i, dialogs);
        }
        settle(sim, dialogs, frame.window());
        for (const QString &line : changingWrites(sim.requests()))
            faults << where + QStringLiteral("written untouched: ") + line;
    }
    setSafeReadTimeOut(300);
    faults.removeDuplicates();
    return faults;
}
