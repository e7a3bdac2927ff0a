#include <QtTest>

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QModbusClient>
#include <QModbusReply>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "readings.h"
#include "registerpoll.h"
#include "registerwalk.h"
#include "simprocess.h"
#include "windowfixture.h"

// Every module frame of the openers' tables against a simulated module
// whose registers all hold values of their own: before a read no display
// shows a number, after a read the displays show the module's values,
// and a read that fails leaves what it should have filled unread and is
// named on the frame's status line.

namespace {

// The module every frame reads: an address other than 1, so that a
// panel that talks to address 1 of its own accord is caught.
constexpr int Unit = 7;
// An address nobody answers.
constexpr int SilentUnit = 9;
// The copies of Unit with one read failing, from this address on.
constexpr int FaultUnits = 20;

// What a register holds unless a row says otherwise: a value that tells
// the register it came from.
int holdingValue(int address) { return 1000 + address % 4000; }
int inputValue(int address) { return 5000 + address % 4000; }
bool bitValue(int address) { return address % 3 != 0; }

constexpr int BankSize = 0x1000;

// A register override of a row: "H 0x202=8", "I 0=16384", "C 3=1".
struct Override
{
    char bank;
    int address;
    int value;
};

// A display that a read fills: its key in readings() and the register
// it shows, with the text it shows for the values above.
struct Shown
{
    const char *key;
    char bank;   // 'H', 'I', 'C', 'D'
    int address;
    const char *text;
};

struct Row
{
    const char *opener;
    QList<Override> registers;
    QList<Shown> shown;
    // Displays that show a number before any read, with the reason.
    QList<QPair<const char *, const char *>> captions;
    bool silentFaults;   // the failures are time-outs instead of exceptions
};

// The frame's own fields: the name, version and address the frame reads.
const QList<Shown> FrameShown = {
    {"frame/edModulName", 'H', 200, "KXTEST"},
    {"frame/edVersion", 'H', 212, nullptr},
    {"frame/edAddr", 'H', 512, "7"},
};

// Captions every frame has: the address the frame talks to and its name.
const QList<QPair<const char *, const char *>> FrameCaptions = {
    {"frame/lbName", "the module type the frame is for, not a reading"},
    {"frame/lbCaption", "the frame's caption"},
};

// The analog input modules: a range of its own for each channel (0x700 +
// n, codes 8..13 in turn), all channels on, single-ended, every input
// "Нормально" but channel 2 "Разрыв".
const QList<Override> AnalogRegisters = {
    {'H', 0x202, 0x08}, {'H', 0x600, 0xFFFF}, {'H', 0x601, 1},
    {'H', 0x700, 8}, {'H', 0x701, 9}, {'H', 0x702, 10}, {'H', 0x703, 11}, {'H', 0x704, 12}, {'H', 0x705, 13}, {'H', 0x706, 8}, {'H', 0x707, 9}, {'H', 0x708, 10}, {'H', 0x709, 11}, {'H', 0x70A, 12}, {'H', 0x70B, 13}, {'H', 0x70C, 8}, {'H', 0x70D, 9}, {'H', 0x70E, 10}, {'H', 0x70F, 11},
    {'H', 0x900, 0}, {'H', 0x901, 0}, {'H', 0x902, 1}, {'H', 0x903, 0}, {'H', 0x904, 0}, {'H', 0x905, 0}, {'H', 0x906, 0}, {'H', 0x907, 0}, {'H', 0x908, 0}, {'H', 0x909, 0}, {'H', 0x90A, 0}, {'H', 0x90B, 0}, {'H', 0x90C, 0}, {'H', 0x90D, 0}, {'H', 0x90E, 0}, {'H', 0x90F, 0},
};

// A channel of the analog input grid: its value at row n + 1, column 1,
// the input register n scaled by the channel's range.
const QList<Shown> AnalogShown = {
    {"[Входы AI]/gridLayout[1,1]", 'I', 0, "1.525925474"},
    {"[Входы AI]/gridLayout[2,1]", 'I', 1, "0.7631153294"},
    {"[Входы AI]/gridLayout[6,1]", 'I', 5, "3.054902799"},
    {"[Входы AI]/gridLayout[11,1]", 'I', 10, "0.02293465987"},
    {"[Входы AI]/gridLayout[16,1]", 'I', 15, "0.07652516251"},
    {"[Входы AI]/gridLayout[3,3]", 'H', 0x902, "Разрыв"},
    {"[Входы AI]/gridLayout[11,3]", 'H', 0x90A, "Нормально"},
};

// The thermocouple inputs: ranges 0..5 in turn, all channels on.
const QList<Override> ThermocoupleRegisters = {
    {'H', 0x600, 0xFF},
    {'H', 0x700, 0}, {'H', 0x701, 1}, {'H', 0x702, 2}, {'H', 0x703, 3}, {'H', 0x704, 4}, {'H', 0x705, 5}, {'H', 0x706, 0}, {'H', 0x707, 1},
};

// Input register n scaled by the channel's range; the cold junction in
// tenths of a degree.
QList<Shown> thermocoupleShown(const char *tab, int chanels)
{
    static const char *const values[] = {"2.288888211", "7.631153294", "15.26535844", "76.34205145", "0.1527146214", "0.3818628498", "2.291634877", "7.640308847"};
    QList<Shown> out;
    for (int n = 0; n < chanels; ++n)
        out << Shown{qstrdup(qPrintable(QStringLiteral("%1/lcd%2").arg(QString::fromUtf8(tab)).arg(n))), 'I', n, values[n]};
    out << Shown{qstrdup(qPrintable(QString::fromUtf8(tab) + QStringLiteral("/edHS"))), 'I', 0x10, "501.6"};
    return out;
}

const QList<Row> &rows()
{
    static const QList<Row> table{
        {"openZRT4AI",
         AnalogRegisters,
         {
             {"Входы ZRT_AI/gridLayout[1,1]", 'I', 0, "1.525878906"},
             {"Входы ZRT_AI/gridLayout[2,1]", 'I', 1, "0.763092041"},
             {"Входы ZRT_AI/gridLayout[4,1]", 'I', 3, "0.07633972168"},
             {"Входы ZRT_AI/gridLayout[6,1]", 'I', 5, "3.05480957"},
             {"Входы ZRT_AI/gridLayout[3,3]", 'H', 0x902, "Разрыв"},
         },
         {},
         true},
        {"open1SG", {}, {{"KX1SG/lcdInput", 'I', 0, "5000"}, {"KX1SG/lcdCounter", 'I', 0x60, "5096"}}, {}, false},
        {"open12TS", {}, {}, {}, false},
        {"open1S111", {}, {}, {}, false},
        {"open1W485A", {}, {}, {}, false},
        {"open8TI", ThermocoupleRegisters, thermocoupleShown("[Входы термопар]", 8), {}, true},
        {"open8AI", AnalogRegisters, AnalogShown, {}, false},
        {"openZRT4TI", ThermocoupleRegisters, thermocoupleShown("Tермопары", 4), {}, false},
        {"openZRT2RTD", {}, {}, {}, true},
        {"open8TIn2", ThermocoupleRegisters, thermocoupleShown("[Входы термопар]", 8), {}, false},
        {"open8AIn3", AnalogRegisters, AnalogShown, {}, false},
        {"open4AO",
         {},
         {{"[Аналоговые выходы]/lcd0", 'I', 0x10, "5.016"}, {"[Аналоговые выходы]/lcd3", 'I', 0x13, "5.019"}},
         {{"[Сторож. таймер]/lbTime", "the limits of the time-out"}},
         true},
        {"open2C", {}, {}, {}, true},
        {"open4C",
         {},
         {{"[Счетчики]/lcd0", 'H', 0, "65537001"}, {"[Счетчики]/lcd3", 'H', 6, "65930223"}},
         {},
         false},
        {"openHV16", {}, {}, {}, true},
        {"openHV18", {}, {}, {}, false},
        {"open16DO", {}, {}, {}, true},
        {"open16DO3", {}, {}, {}, false},
        {"open8R", {}, {}, {}, false},
        {"open20HV2", {}, {}, {}, false},
        {"open16DI", {}, {}, {}, false},
        {"openZRT8DIN", {}, {}, {}, true},
        {"open8D2R2O", {}, {}, {{"[Сторож. таймер]/lbTime", "the limits of the time-out"}}, false},
        {"open4RTD", {}, {}, {}, false},
        {"open4RTDDisplay", {}, {}, {}, false},
        {"open4RTDn3", {}, {}, {}, false},
        {"open3THP",
         {},
         {{"KX_3THP/lcdNumber", 'H', 0, "1000"},
          {"KX_3THP/lcdNumber_2", 'H', 1, "1001"},
          {"KX_3THP/lcdNumber_3", 'H', 2, "1002"}},
         {},
         true},
        {"openPowerSupply",
         {},
         {{"Блок питания/lcdVolum", 'H', 0, "100"},
          {"Блок питания/lcdCurent", 'H', 1, "1.001"},
          {"Блок питания/lcdTemp", 'H', 2, "100.2"}},
         {},
         true},
        {"openPowerSupplyBattery",
         {},
         {{"Блок питания/lcdVolum", 'H', 1, "100.1"},
          {"Блок питания/lcdCurent", 'H', 2, "1.002"},
          {"Блок питания/lcdAkk", 'H', 3, "1003"},
          {"Блок питания/lcdTemp", 'H', 4, "100.4"}},
         {},
         false},
    };
    return table;
}

const Row &rowOf(const QString &opener)
{
    for (const Row &row : rows()) {
        if (opener == QLatin1String(row.opener))
            return row;
    }
    qFatal("no row for %s", qPrintable(opener));
}

QString bankName(char bank)
{
    switch (bank) {
    case 'H': return QStringLiteral("holding");
    case 'I': return QStringLiteral("input");
    case 'C': return QStringLiteral("coils");
    default: return QStringLiteral("discrete");
    }
}

char bankOfFunction(int function)
{
    switch (function) {
    case 1: return 'C';
    case 2: return 'D';
    case 3: return 'H';
    default: return 'I';
    }
}

// One module: the values above, the common block of the module at Unit,
// the row's overrides, and `faults`.
QJsonObject unitProfile(const Row &row, const QJsonArray &faults = QJsonArray())
{
    QJsonArray holding, input, coils, discrete;
    for (int a = 0; a < BankSize; ++a) {
        holding << holdingValue(a);
        input << inputValue(a);
        coils << int(bitValue(a));
        discrete << int(bitValue(a + 1));
    }
    holding[200] = 0x4B58;   // "KXTEST"
    holding[201] = 0x5445;
    holding[202] = 0x5354;
    holding[203] = 0;
    holding[212] = 0x312E;   // "1.00"
    holding[213] = 0x3030;
    holding[214] = 0;
    holding[215] = 0;
    holding[512] = Unit;   // the copies say they are the module they copy
    holding[513] = 6;
    holding[517] = 1;
    holding[522] = 0;
    for (const Override &o : row.registers) {
        QJsonArray *bank = o.bank == 'H' ? &holding : o.bank == 'I' ? &input : o.bank == 'C' ? &coils : &discrete;
        (*bank)[o.address] = o.value;
    }
    QJsonObject unit{{"holding", QJsonObject{{"0", holding}}},
                     {"input", QJsonObject{{"0", input}}},
                     {"coils", QJsonObject{{"0", coils}}},
                     {"discrete", QJsonObject{{"0", discrete}}}};
    if (!faults.isEmpty())
        unit.insert("faults", faults);
    return unit;
}

// A read the frame made, and what made it: "frame", "button <tab> <name>"
// or "poll <n>".
struct Read
{
    int function;
    int address;
    int count;
    QString action;

    bool covers(char bank, int a) const
    {
        return bankOfFunction(function) == bank && a >= address && a < address + count;
    }
    QString text() const
    {
        return QStringLiteral("%1 %2 0x%3 x%4 (%5)")
            .arg(function)
            .arg(bankName(bankOfFunction(function)))
            .arg(address, 4, 16, QLatin1Char('0'))
            .arg(count)
            .arg(action)
            .toUpper()
            .replace(QLatin1String("0X"), QLatin1String("0x"));
    }
};

QTabWidget *frameTabWidget(ModulForm *frame)
{
    return frame->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
}

// The frame's own widget `name`, not a namesake inside a tab.
template <class T>
T *frameWidget(ModulForm *frame, const QString &name)
{
    QTabWidget *tabs = frameTabWidget(frame);
    const QList<T *> found = frame->findChildren<T *>(name);
    for (T *w : found) {
        if (!tabs->isAncestorOf(w))
            return w;
    }
    return nullptr;
}

// No read is out: the frame's walks and polls wait for nothing and the
// client has no reply pending.
bool idle(MainWindow &w, ModulForm *frame)
{
    for (RegisterWalk *walk : frame->findChildren<RegisterWalk *>()) {
        if (walk->isRunning())
            return false;
    }
    for (RegisterPoll *poll : frame->findChildren<RegisterPoll *>()) {
        if (poll->pending().isValid())
            return false;
    }
    if (QModbusClient *client = w.modbusDevice()) {
        for (QModbusReply *reply : client->findChildren<QModbusReply *>()) {
            if (!reply->isFinished())
                return false;
        }
    }
    return true;
}

// Runs the event loop until `done` holds, looking every few milliseconds
// (QTest::qWaitFor sleeps between its looks, with the replies waiting).
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer look;
    look.setTimerType(Qt::PreciseTimer);
    look.setInterval(2);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    look.start();
    loop.exec();
    return done();
}

bool waitIdle(MainWindow &w, ModulForm *frame)
{
    // Thrice: a walk may start the next one from its last answer, a
    // moment later.
    for (int round = 0; round < 3; ++round) {
        if (!waitUntil([&] { return idle(w, frame); }, 30000))
            return false;
        QCoreApplication::processEvents();
    }
    return true;
}

// The read buttons of tab `index`: every push button named btRead...
QList<QPushButton *> readButtons(QWidget *panel)
{
    QList<QPushButton *> out;
    for (QPushButton *b : panel->findChildren<QPushButton *>()) {
        if (b->objectName().startsWith(QStringLiteral("btRead")) && b->isEnabled() && b->isVisibleTo(panel))
            out << b;
    }
    return out;
}

// The actions that read: the frame's block read, each read button of each
// tab, each poll (ten ticks: a poll may read a channel a tick).
QStringList readActions(ModulForm *frame)
{
    QStringList actions{QStringLiteral("frame")};
    QTabWidget *tabs = frameTabWidget(frame);
    for (int i = 0; i < tabs->count(); ++i) {
        for (QPushButton *b : readButtons(tabs->widget(i)))
            actions << QStringLiteral("button %1 %2").arg(i).arg(b->objectName());
    }
    const QList<RegisterPoll *> polls = frame->findChildren<RegisterPoll *>();
    for (int i = 0; i < polls.size(); ++i)
        actions << QStringLiteral("poll %1").arg(i);
    return actions;
}

bool runAction(MainWindow &w, ModulForm *frame, const QString &action, int ticks = 10)
{
    const QStringList words = action.split(QLatin1Char(' '));
    if (words.at(0) == QLatin1String("frame")) {
        QMetaObject::invokeMethod(frame, "on_btRead_clicked");
        return waitIdle(w, frame);
    }
    if (words.at(0) == QLatin1String("button")) {
        QWidget *panel = frameTabWidget(frame)->widget(words.at(1).toInt());
        for (QPushButton *b : readButtons(panel)) {
            if (b->objectName() == words.at(2))
                b->click();
        }
        return waitIdle(w, frame);
    }
    QList<RegisterPoll *> polls = frame->findChildren<RegisterPoll *>();
    RegisterPoll *poll = polls.value(words.at(1).toInt());
    for (int tick = 0; poll && tick < ticks; ++tick) {
        poll->tick();
        if (!waitIdle(w, frame))
            return false;
    }
    return true;
}

QList<Read> readsOf(const SimProcess &sim, int unit, int from, const QString &action)
{
    QList<Read> out;
    const QList<SimRequest> requests = sim.requests({1, 2, 3, 4});
    for (int i = 0; i < requests.size(); ++i) {
        const SimRequest &r = requests.at(i);
        if (i < from || r.unit != unit)
            continue;
        out << Read{r.function, r.address, r.count, action};
    }
    return out;
}

// Runs every read action of the frame twice (what one read shows may
// depend on another one: values on a range), and returns the reads each
// made (a read made twice is kept once, with its first action).
QList<Read> readEverything(MainWindow &w, ModulForm *frame, const SimProcess &sim, bool *done, int ticks = 10)
{
    QList<Read> out;
    *done = true;
    for (const QString &action : readActions(frame) + readActions(frame)) {
        const int from = sim.requests({1, 2, 3, 4}).size();
        if (!runAction(w, frame, action, ticks))
            *done = false;
        for (const Read &r : readsOf(sim, Unit, from, action)) {
            bool seen = false;
            for (const Read &o : out)
                seen = seen || (o.function == r.function && o.address == r.address && o.count == r.count);
            if (!seen)
                out << r;
        }
    }
    return out;
}

// Two numbers equal to their last digits, or two texts alike.
bool sameText(const QString &shown, const QString &expected)
{
    bool shownNumber = false, expectedNumber = false;
    const double a = shown.toDouble(&shownNumber);
    const double b = expected.toDouble(&expectedNumber);
    if (shownNumber && expectedNumber)
        return qAbs(a - b) <= 1e-6 * qMax(1.0, qAbs(b));
    return shown == expected;
}

QStringList exceptionsOf(const Row &row)
{
    QStringList out;
    for (const auto &c : FrameCaptions + row.captions)
        out << QString::fromUtf8(c.first);
    return out;
}

QList<Shown> shownOf(const Row &row)
{
    return FrameShown + row.shown;
}

QStringList keysOf(const Row &row)
{
    QStringList out;
    for (const Shown &s : shownOf(row))
        out << QString::fromUtf8(s.key);
    return out;
}

// Makes the frame of `opener` for `address`, shown.
ModulForm *openFrame(MainWindow &w, const QString &opener, int address)
{
    w.onSetCurrentID(address);
    ModulForm *frame = w.buildFrame(opener);
    if (frame)
        frame->show();
    return frame;
}

// A status line of the frame or of a tab names `address`.
bool statusNames(ModulForm *frame, const QString &address)
{
    for (QLabel *label : frame->findChildren<QLabel *>()) {
        if (label->objectName().contains(QLatin1String("tatus"), Qt::CaseInsensitive) && label->text().contains(address))
            return true;
    }
    return false;
}

std::unique_ptr<MainWindow> window(SimProcess &sim, const QString &folder, const QJsonObject &units, int timeoutMs)
{
    const QJsonObject profile{{"unknown_unit", "silent"}, {"units", units}};
    return std::unique_ptr<MainWindow>(
        newTcpWindow(sim, folder, profile, {{"Port/TimeOut", timeoutMs}, {"Port/Retries", 0}}, true));
}

// What the frame of an opener reads and shows when the module answers
// everything (kept for the failures that follow).
struct GoodRead
{
    QList<Read> reads;
    QMap<QString, Reading> shown;
    bool done = false;
};

QMap<QString, GoodRead> g_good;

GoodRead goodRead(const QString &opener)
{
    GoodRead good;
    QTemporaryDir dir;
    SimProcess sim;
    auto w = window(sim, dir.path(), QJsonObject{{QString::number(Unit), unitProfile(rowOf(opener))}}, 5000);
    if (!w)
        return good;
    std::unique_ptr<ModulForm> frame(openFrame(*w, opener, Unit));
    good.reads = readEverything(*w, frame.get(), sim, &good.done);
    good.shown = readings(frame.get());
    g_good.insert(opener, good);
    return good;
}

} // namespace

class tst_honestreadings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void beforeRead_data();
    void beforeRead();
    void afterRead_data();
    void afterRead();
    void failedRead_data();
    void failedRead();

private:
    void addRows();
    QTemporaryDir m_dir;
    SimProcess m_quietSim;
    std::unique_ptr<MainWindow> m_quietWindow;
};

void tst_honestreadings::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.path());
    kxInitResources();
}

void tst_honestreadings::init()
{
    clearSettingsStore();
}

void tst_honestreadings::cleanupTestCase()
{
    m_quietWindow.reset();
}

void tst_honestreadings::addRows()
{
    QTest::addColumn<QString>("opener");
    for (const Row &row : rows())
        QTest::newRow(row.opener) << QString::fromLatin1(row.opener);
}

void tst_honestreadings::beforeRead_data()
{
    addRows();
}

// Nothing shows a number before the module has answered: neither the
// frame just made nor the frame of a module that never answers, after
// every read it has.
void tst_honestreadings::beforeRead()
{
    QFETCH(QString, opener);
    const Row &row = rowOf(opener);
    ModalDialogHelper dialogs;
    // One window for all frames, with a short time-out: nothing answers
    // the reads whose time-outs are waited for.
    if (!m_quietWindow)
        m_quietWindow = window(m_quietSim, m_dir.path(), QJsonObject{{QString::number(Unit), unitProfile(Row{})}}, 100);
    QVERIFY(m_quietWindow);
    MainWindow *w = m_quietWindow.get();
    const SimProcess &sim = m_quietSim;

    QStringList made;
    {
        std::unique_ptr<ModulForm> frame(openFrame(*w, opener, Unit));
        QVERIFY(frame);
        made = numbersShown(readings(frame.get()), exceptionsOf(row), keysOf(row));
    }
    QStringList silent;
    {
        std::unique_ptr<ModulForm> frame(openFrame(*w, opener, SilentUnit));
        bool done = false;
        readEverything(*w, frame.get(), sim, &done, 2);
        QVERIFY(done);
        silent = numbersShown(readings(frame.get()), exceptionsOf(row), keysOf(row));
    }
    QStringList problems;
    if (!made.isEmpty())
        problems << QStringLiteral("frame made: ") + made.join(QStringLiteral("; "));
    if (!silent.isEmpty())
        problems << QStringLiteral("silent module: ") + silent.join(QStringLiteral("; "));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_honestreadings::afterRead_data()
{
    addRows();
}

// After a read each display the table names shows its register's value.
void tst_honestreadings::afterRead()
{
    QFETCH(QString, opener);
    const Row &row = rowOf(opener);
    ModalDialogHelper dialogs;
    const GoodRead good = goodRead(opener);
    QVERIFY(good.done);
    const QList<Read> &reads = good.reads;
    const QMap<QString, Reading> &shown = good.shown;
    if (qEnvironmentVariableIsSet("KX_SHOW_READS")) {
        for (const QString &line : numbersShown(shown))
            qDebug().noquote() << "SHOWN" << line;
    }
    QStringList problems;
    for (const Shown &s : shownOf(row)) {
        if (!s.text)
            continue;
        const QString key = QString::fromUtf8(s.key);
        if (!shown.contains(key)) {
            problems << key + QStringLiteral(": no such display");
            continue;
        }
        bool read = false;
        for (const Read &r : reads)
            read = read || r.covers(s.bank, s.address);
        if (!read)
            problems << key + QStringLiteral(": its register %1 %2 was not read").arg(bankName(s.bank)).arg(s.address);
        if (!sameText(shown.value(key).text, QString::fromUtf8(s.text)))
            problems << key + QStringLiteral(": shows \"%1\" instead of \"%2\"").arg(shown.value(key).text, QString::fromUtf8(s.text));
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_honestreadings::failedRead_data()
{
    addRows();
}

// A good read, then each read in turn fails (the frame is switched to a
// copy of the module whose that read fails): what that read fills is
// unread, everything else shows the module's value or is unread, and the
// frame's status line names the register.
void tst_honestreadings::failedRead()
{
    QFETCH(QString, opener);
    const Row &row = rowOf(opener);
    ModalDialogHelper dialogs;
    const QList<Read> reads = g_good.contains(opener) ? g_good.value(opener).reads : goodRead(opener).reads;
    QVERIFY(!reads.isEmpty());
    if (qEnvironmentVariableIsSet("KX_SHOW_READS")) {
        for (const Read &r : reads)
            qDebug().noquote() << "READ" << r.text();
    }

    QJsonObject units{{QString::number(Unit), unitProfile(row)}};
    for (int i = 0; i < reads.size(); ++i) {
        const Read &r = reads.at(i);
        QJsonObject fault{{"function", r.function}, {"address", r.address}};
        if (row.silentFaults)
            fault.insert("silent", true);
        else
            fault.insert("exception", 2);
        units.insert(QString::number(FaultUnits + i), unitProfile(row, QJsonArray{fault}));
    }
    SimProcess sim;
    auto w = window(sim, m_dir.path(), units, row.silentFaults ? 400 : 5000);
    QVERIFY(w);
    std::unique_ptr<ModulForm> frame(openFrame(*w, opener, Unit));
    bool done = false;
    readEverything(*w, frame.get(), sim, &done);
    QVERIFY(done);
    const QMap<QString, Reading> good = readings(frame.get());

    QStringList problems;
    auto *altId = frameWidget<QLineEdit>(frame.get(), QStringLiteral("edAltID"));
    auto *status = frameWidget<QLabel>(frame.get(), QStringLiteral("lbStatus"));
    QVERIFY(altId && status);
    for (int i = 0; i < reads.size(); ++i) {
        const Read &r = reads.at(i);
        const int unit = FaultUnits + i;
        altId->setText(QString::number(unit));
        QMetaObject::invokeMethod(frame.get(), "on_btID_clicked");
        if (!runAction(*w, frame.get(), r.action)) {
            problems << r.text() + QStringLiteral(": the reads did not end");
            continue;
        }
        const QMap<QString, Reading> shown = readings(frame.get());
        for (const Shown &s : shownOf(row)) {
            if (!r.covers(s.bank, s.address))
                continue;
            const Reading now = shown.value(QString::fromUtf8(s.key));
            if (now.number)
                problems << r.text() + QStringLiteral(": %1 shows \"%2\"").arg(QString::fromUtf8(s.key), now.text);
        }
        for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
            const Reading before = good.value(it.key());
            if (it->editable && !keysOf(row).contains(it.key()))
                continue;
            if (it->number && it->text != before.text)
                problems << r.text() + QStringLiteral(": %1 shows \"%2\", the module's read showed \"%3\"")
                                           .arg(it.key(), it->text, before.text);
        }
        const QString address = QStringLiteral("0x%1").arg(r.address, 4, 16, QLatin1Char('0')).toUpper().replace(
            QLatin1String("0X"), QLatin1String("0x"));
        if (!statusNames(frame.get(), address))
            problems << r.text() + QStringLiteral(": the frame's status says \"%1\"").arg(status->text());
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

QTEST_MAIN(tst_honestreadings)
#include "tst_honestreadings.moc"
