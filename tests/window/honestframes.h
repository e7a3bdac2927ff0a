#pragma once

#include <QtTest>

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "eventwait.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "readings.h"
#include "registerpoll.h"
#include "registerwalk.h"
#include "safewrites.h"
#include "simprocess.h"
#include "windowfixture.h"

// The frames of the openers' tables against a simulated module whose
// registers all hold values of their own, for the tests of what they show
// before, after and without a read (tst_honestreadings, tst_honestfaults_*):
// the table of frames with the displays that matter, and the reads.

namespace honest {

// The module every frame reads: an address other than 1, so that a
// panel that talks to address 1 of its own accord is caught.
constexpr int Unit = 7;
// An address nobody answers.
constexpr int SilentUnit = 9;
// The copies of Unit with one read failing, from this address on.
constexpr int FaultUnits = 20;

// What a register holds unless a row says otherwise: a value that tells
// the register it came from.
inline int holdingValue(int address) { return 1000 + address % 4000; }
inline int inputValue(int address) { return 5000 + address % 4000; }
inline bool bitValue(int address) { return address % 3 != 0; }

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
    QString key;
    char bank;   // 'H', 'I', 'C', 'D'
    int address;
    QString text;
};

struct Row
{
    const char *opener;
    QList<Override> registers;
    QList<Shown> shown;
    // Displays that show a number before any read, with the reason.
    QList<QPair<const char *, const char *>> captions;
    bool silentFaults;   // every third failure is a time-out instead of an exception
};

// The frame's own fields: the name, version and address the frame reads.
inline const QList<Shown> FrameShown = {
    {"frame/edModulName", 'H', 200, "KXTEST"},
    {"frame/edVersion", 'H', 212, "1.00"},
    {"frame/edAddr", 'H', 512, "7"},
};

// Displays of every frame that show a number as a caption (patterns of
// keys, or "keys=texts"; see markCaptions), with the reason.
inline const QList<QPair<const char *, const char *>> CommonCaptions = {
    {"frame/lbName", "the module type the frame is for"},
    {"frame/lbCaption", "the frame's caption"},
    {".*/gridLayout\\[\\d+,0\\]", "the channel numbers of a channel grid"},
    {".*/lbTitle=\\s*\\((Discrete Input|Coils) \\d+\\) .*\\(-\\)\\s+-\\s*",
     "the number of inputs or outputs of a discrete box; its value shows \"(-) -\" until read"},
    // The user's own choices, which no read fills.
    {".*/chkHex", "the user's choice to show the values in hexadecimal"},
    {".*/cb(Chanel|Chanels|CurChanel|ChanelNo|Channel)", "the channel the user picks to write or to look at"},
    {".*/(chkAuto|chkAutoPoll|edTimeAuto)", "the automatic poll and its period"},
    {"\\[ПИД-N\\]/(chkCalc|edMIN|edMAX|edTTime)", "the trend chart's scale, period and sum: the user's"},
    {".*/rb(Set|PowerOn|Safe)", "which bank of the outputs the user sets"},
};

// The filters and counters tabs: the numbers of the channels beside their
// fields.
inline const QList<QPair<const char *, const char *>> ChanelNumbers = {
    {"(Фильтры \\[\\d\\] 0\\.\\.15|\\[Счетчики\\]|\\[Счетчик импульсов\\])"
     "/.*\\.QLabel#\\d+=\\d+",
     "the numbers of the channels beside the filters and counters"},
};

// The resistance thermometers: ranges of their own (0x20, 0x22, 0x23,
// 0x27), all channels on; input register n scaled by the channel's range.
inline const QList<Override> RtdRegisters = {
    {'H', 0x600, 0xF}, {'H', 0x700, 0x20}, {'H', 0x701, 0x22}, {'H', 0x702, 0x23}, {'H', 0x703, 0x27},
};
inline const QList<Shown> RtdShown = {
    {"[Входы термосопротивлений]/lcd0", 'I', 0, "15.25925474"},
    {"[Входы термосопротивлений]/lcd1", 'I', 1, "30.52461318"},
    {"[Входы термосопротивлений]/lcd3", 'I', 3, "91.61046175"},
};

// The watchdog tab: the limits of its time-out.
inline const QList<QPair<const char *, const char *>> WatchdogCaptions = {
    {"\\[Сторож\\. таймер\\]/lbTime", "the limits of the time-out"},
    {"\\[Сторож\\. таймер\\]/chkHost", "the user's switch that sends \"host OK\" in turn"},
};

// The analog input modules: a range of its own for each channel (0x700 +
// n, codes 8..13 in turn), all channels on, single-ended, every input
// "Нормально" but channel 2 "Разрыв".
inline const QList<Override> AnalogRegisters = {
    {'H', 0x202, 0x08}, {'H', 0x600, 0xFFFF}, {'H', 0x601, 1},
    {'H', 0x700, 8}, {'H', 0x701, 9}, {'H', 0x702, 10}, {'H', 0x703, 11}, {'H', 0x704, 12},
    {'H', 0x705, 13}, {'H', 0x706, 8}, {'H', 0x707, 9}, {'H', 0x708, 10}, {'H', 0x709, 11},
    {'H', 0x70A, 12}, {'H', 0x70B, 13}, {'H', 0x70C, 8}, {'H', 0x70D, 9}, {'H', 0x70E, 10},
    {'H', 0x70F, 11},
    {'H', 0x900, 0}, {'H', 0x901, 0}, {'H', 0x902, 1}, {'H', 0x903, 0}, {'H', 0x904, 0},
    {'H', 0x905, 0}, {'H', 0x906, 0}, {'H', 0x907, 0}, {'H', 0x908, 0}, {'H', 0x909, 0},
    {'H', 0x90A, 0}, {'H', 0x90B, 0}, {'H', 0x90C, 0}, {'H', 0x90D, 0}, {'H', 0x90E, 0},
    {'H', 0x90F, 0},
};

// A channel of the analog input grid: its value at row n + 1, column 1,
// the input register n scaled by the channel's range.
inline const QList<Shown> AnalogShown = {
    {"[Входы AI]/gridLayout[1,1]", 'I', 0, "1.525925474"},
    {"[Входы AI]/gridLayout[2,1]", 'I', 1, "0.7631153294"},
    {"[Входы AI]/gridLayout[6,1]", 'I', 5, "3.054902799"},
    {"[Входы AI]/gridLayout[11,1]", 'I', 10, "0.02293465987"},
    {"[Входы AI]/gridLayout[16,1]", 'I', 15, "0.07652516251"},
    {"[Входы AI]/gridLayout[3,3]", 'H', 0x902, "Разрыв"},
    {"[Входы AI]/gridLayout[11,3]", 'H', 0x90A, "Нормально"},
};

// The thermocouple inputs: ranges 0..5 in turn, all channels on.
inline const QList<Override> ThermocoupleRegisters = {
    {'H', 0x600, 0xFF},
    {'H', 0x700, 0}, {'H', 0x701, 1}, {'H', 0x702, 2}, {'H', 0x703, 3}, {'H', 0x704, 4},
    {'H', 0x705, 5}, {'H', 0x706, 0}, {'H', 0x707, 1},
};

// Input register n scaled by the channel's range; the cold junction in
// tenths of a degree.
inline QList<Shown> thermocoupleShown(const char *tab, int chanels)
{
    static const char *const values[] = {"2.288888211", "7.631153294", "15.26535844",  "76.34205145",
                                         "0.1527146214", "0.3818628498", "2.291634877", "7.640308847"};
    QList<Shown> out;
    for (int n = 0; n < chanels; ++n)
        out << Shown{QStringLiteral("%1/lcd%2").arg(QString::fromUtf8(tab)).arg(n), 'I', n, values[n]};
    out << Shown{QString::fromUtf8(tab) + QStringLiteral("/edHS"), 'I', 0x10, "501.6"};
    return out;
}

inline const QList<Row> &rows()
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
        {"open1SG",
         {},
         {{"KX1SG/lcdInput", 'I', 0, "5000"}, {"KX1SG/lcdCounter", 'I', 0x60, "5096"}},
         {{"Входы/Выходы/ledDI[01]", "the names of the discrete inputs by the lamps"},
          {"Входы/Выходы/rb(Value|Power|SaveMode)", "which bank of the outputs the user views"}},
         false},
        {"open12TS",
         {},
         {},
         {{"Карта температур/.*\\.QLabel#\\d+=CH\\d+", "the names of the chains over the map"},
          {"Поиск/layChain\\[\\d+,0\\]", "the numbers of the chain rows"},
          {"Карта температур/checkBox", "the automatic poll, on or off"}},
         false},
        {"open1S111", {}, {}, {}, false},
        {"open1W485A",
         {},
         {},
         {{"VE-1D485O/lbA[0-7]", "the numbers of the registers in the window"},
          {"VE-1D485O/chkEnable", "the user's switch that unlocks the settings for editing"}},
         false},
        {"open8TI", ThermocoupleRegisters, thermocoupleShown("[Входы термопар]", 8), {}, false},
        {"open8AI", AnalogRegisters, AnalogShown, {}, false},
        {"openZRT4TI", ThermocoupleRegisters, thermocoupleShown("Tермопары", 4), {}, false},
        {"openZRT2RTD",
         {{'H', 0x600, 3}, {'H', 0x700, 0x21}, {'H', 0x701, 0x23}, {'H', 0x900, 0}, {'H', 0x901, 1}},
         {{"[Термосопротивления]/lcd0", 'I', 0, "15.25878906"},
          {"[Термосопротивления]/lcd1", 'I', 1, "91.57104492"},
          {"[Термосопротивления]/edStatus1", 'H', 0x901, "Разрыв"}},
         {},
         true},
        {"open8TIn2", ThermocoupleRegisters, thermocoupleShown("[Входы термопар]", 8), {}, false},
        {"open8AIn3", AnalogRegisters, AnalogShown, {}, false},
        {"open4AO",
         {},
         {{"[Аналоговые выходы]/lcd0", 'I', 0x10, "5.016"},
          {"[Аналоговые выходы]/lcd3", 'I', 0x13, "5.019"}},
         WatchdogCaptions
             + QList<QPair<const char *, const char *>>{
                 {"\\[Аналоговые выходы\\]/(rbData|rbPower|rbSave)", "which bank of the outputs the user views"},
                 {"\\[Аналоговые выходы\\]/cbFormat", "the unit the user reads the outputs in"}},
         false},
        {"open2C",
         {},
         {{"[Счетчики]/lcdCount0", 'H', 0, "65537001"},
          {"[Счетчики]/lcdCount1", 'H', 2, "65668075"},
          {"Счетчик/edMax0", 'H', 16, "66585593"}},
         {},
         true},
        {"open4C",
         {},
         {{"[Счетчики]/lcd0", 'H', 0, "65537001"}, {"[Счетчики]/lcd3", 'H', 6, "65930223"}},
         {{"\\[Счетчики\\]/checkBox", "the automatic poll, on or off"}},
         false},
        {"openHV16",
         {},
         {{"[Высоковольтные входы]/lbTitle", 'D', 0, "   (Discrete Input 16) Дискретныe входы  (46811)  0xB6DB"}},
         {},
         true},
        {"openHV18",
         {},
         {{"[Высоковольтные входы]/lbTitle", 'D', 0, "   (Discrete Input 18) Дискретныe входы  (112347)  0x1B6DB"}},
         {},
         false},
        {"open16DO",
         {},
         {{"KXS16DO/lbTitle", 'H', 0, "   (Coils 16) Дискретныe выходы  (1000)  0x3E8"}},
         {},
         true},
        {"open16DO3",
         {},
         {{"KXS16DO/lbTitle", 'H', 0, "   (Coils 16) Дискретныe выходы  (1000)  0x3E8"}},
         {},
         false},
        {"open8R",
         {},
         {{"KXS8R/lbTitle", 'H', 0, "   (Coils 8) Дискретныe выходы  (1000)  0x3E8"}},
         {},
         false},
        {"open20HV2",
         {},
         {{"[Высоковольтные входы]/lbTitle", 'D', 32, "   (Discrete Input 20) Дискретныe входы  (748982)  0xB6DB6"}},
         ChanelNumbers,
         false},
        {"open16DI",
         {},
         {{"[Дискретные входы]/lbTitle", 'D', 0, "   (Discrete Input 16) Дискретныe входы  (46811)  0xB6DB"}},
         ChanelNumbers,
         false},
        {"openZRT8DIN", {}, {}, {}, false},
        {"open8D2R2O", {}, {}, ChanelNumbers + WatchdogCaptions, false},
        {"open4RTD", RtdRegisters, RtdShown, {}, false},
        {"open4RTDDisplay",
         RtdRegisters,
         RtdShown,
         {{"\\[Дисплей\\]/lbHex", "the bits the output button would send, from the value typed"}},
         false},
        {"open4RTDn3", RtdRegisters, RtdShown, {}, false},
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

// The row of `opener`; a frame the table does not name yet is still
// checked before a read and with its reads failing, with no display named.
inline const Row &rowOf(const QString &opener)
{
    static const Row unnamed{};
    for (const Row &row : rows()) {
        if (opener == QLatin1String(row.opener))
            return row;
    }
    return unnamed;
}

inline QString bankName(char bank)
{
    switch (bank) {
    case 'H': return QStringLiteral("holding");
    case 'I': return QStringLiteral("input");
    case 'C': return QStringLiteral("coils");
    default: return QStringLiteral("discrete");
    }
}

inline char bankOfFunction(int function)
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
inline QJsonObject unitProfile(const Row &row, const QJsonArray &faults = QJsonArray())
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

// "0x0A01", as the status lines name a register.
inline QString hexAddress(int address)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(address, 4, 16, QLatin1Char('0')).toUpper();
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
        return QStringLiteral("%1 %2 x%3 (%4)")
            .arg(bankName(bankOfFunction(function)), hexAddress(address))
            .arg(count)
            .arg(action);
    }
};

inline QTabWidget *frameTabWidget(ModulForm *frame)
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
// road is idle.
inline bool idle(MainWindow &w, ModulForm *frame)
{
    for (RegisterWalk *walk : frame->findChildren<RegisterWalk *>()) {
        if (walk->isRunning())
            return false;
    }
    for (RegisterPoll *poll : frame->findChildren<RegisterPoll *>()) {
        if (poll->pending().isValid())
            return false;
    }
    return roadIdle(w);
}

inline bool waitIdle(MainWindow &w, ModulForm *frame)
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

// The buttons that read: "btRead...", "btGet...", "bntRead...", "...Read".
inline const QRegularExpression ReadButton(QStringLiteral("^(bn?t(Read|Get)|bt.*Read$)"));

// The read buttons of a tab.
inline QList<QPushButton *> readButtons(QWidget *panel)
{
    QList<QPushButton *> out;
    for (QPushButton *b : panel->findChildren<QPushButton *>()) {
        if (ReadButton.match(b->objectName()).hasMatch() && b->isEnabled() && b->isVisibleTo(panel))
            out << b;
    }
    return out;
}

// The actions that read: the frame's block read, each read button of each
// tab, each poll (twelve ticks: a poll may read one of twelve channels a tick).
inline QStringList readActions(ModulForm *frame)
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

inline bool runAction(MainWindow &w, ModulForm *frame, const QString &action, int ticks = 12)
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

inline QList<Read> readsOf(const SimProcess &sim, int unit, int from, const QString &action)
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

// Runs every read action of the frame, twice by default (what one read
// shows may depend on another one: values on a range), and returns the reads each
// made (a read made twice is kept once, with its first action).
inline QList<Read> readEverything(MainWindow &w, ModulForm *frame, const SimProcess &sim, bool *done, int ticks = 12,
                                  int passes = 2)
{
    QList<Read> out;
    *done = true;
    QStringList actions;
    for (int pass = 0; pass < passes; ++pass)
        actions += readActions(frame);
    for (const QString &action : actions) {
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
inline bool sameText(const QString &shown, const QString &expected)
{
    bool shownNumber = false, expectedNumber = false;
    const double a = shown.toDouble(&shownNumber);
    const double b = expected.toDouble(&expectedNumber);
    if (shownNumber && expectedNumber)
        return qAbs(a - b) <= 1e-6 * qMax(1.0, qAbs(b));
    return shown == expected;
}

inline QStringList exceptionsOf(const Row &row)
{
    QStringList out;
    for (const auto &c : CommonCaptions + row.captions)
        out << QString::fromUtf8(c.first);
    return out;
}

// What the frame shows, with the row's captions marked as no number.
inline QMap<QString, Reading> shownIn(ModulForm *frame, const Row &row)
{
    QMap<QString, Reading> shown = readings(frame);
    markCaptions(&shown, exceptionsOf(row));
    return shown;
}

inline QList<Shown> shownOf(const Row &row)
{
    return FrameShown + row.shown;
}

// Fails the test with `problems`, each on a line of its own (a test's
// message is cut short).
inline bool reportProblems(const QStringList &problems)
{
    for (const QString &line : problems)
        qWarning().noquote() << line;
    return problems.isEmpty();
}

inline QStringList keysOf(const Row &row)
{
    QStringList out;
    for (const Shown &s : shownOf(row))
        out << s.key;
    return out;
}

// Makes the frame of `opener` for `address`, shown.
inline ModulForm *openFrame(MainWindow &w, const QString &opener, int address)
{
    w.onSetCurrentID(address);
    ModulForm *frame = w.buildFrame(opener);
    if (frame)
        frame->show();
    return frame;
}

// A status line of the frame or of a tab names one of `addresses`.
inline bool statusNames(ModulForm *frame, const QStringList &addresses)
{
    for (QLabel *label : frame->findChildren<QLabel *>()) {
        if (!isStatusLine(label->objectName()))
            continue;
        for (const QString &address : addresses) {
            if (label->text().contains(address))
                return true;
        }
    }
    return false;
}

// The frame's own block (name, version, address, speed, protocol,
// format): the same in every frame, so its failures are made in the
// first row only.
inline bool isFrameBlock(const Read &r)
{
    static const QList<int> block = {200, 212, 512, 513, 517, 522};
    return r.action == QLatin1String("frame") && r.function == 3 && block.contains(r.address);
}

inline std::unique_ptr<MainWindow> window(SimProcess &sim, const QString &folder, const QJsonObject &units,
                                          int timeoutMs)
{
    const QJsonObject profile{{"unknown_unit", "silent"}, {"units", units}};
    return std::unique_ptr<MainWindow>(
        newTcpWindow(sim, folder, profile, {{"Port/TimeOut", timeoutMs}, {"Port/Retries", 0}}, true));
}

// What the frame of an opener reads and shows when the module answers
// everything.
struct GoodRead
{
    QList<Read> reads;
    QMap<QString, Reading> shown;
    bool done = false;
};

inline GoodRead goodRead(const QString &opener)
{
    GoodRead good;
    QTemporaryDir dir;
    SimProcess sim;
    auto w = window(sim, dir.path(), QJsonObject{{QString::number(Unit), unitProfile(rowOf(opener))}}, 5000);
    if (!w)
        return good;
    std::unique_ptr<ModulForm> frame(openFrame(*w, opener, Unit));
    good.reads = readEverything(*w, frame.get(), sim, &good.done);
    good.shown = shownIn(frame.get(), rowOf(opener));
    return good;
}

} // namespace honest

using namespace honest;
