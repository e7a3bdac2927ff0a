/*
 * Runs the counter panel against a simulated Modbus unit and compares what its widgets show with
 * the registers behind them, and what its buttons send with the writes in the simulator's log.
 * Most tests build a Bench, fill the unit's holding registers, drive child widgets found by object
 * name and then call settle(), so that an empty write list means nothing was sent rather than
 * nothing yet. shortReplies() puts a recorder in place of the simulator, and throughOpener()
 * builds the frame through the main window. The tests share one temporary folder, and the settings
 * store is emptied before each.
 */
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include "dialogfixture.h"
#include "fourcounter.h"
#include "framedpanel.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "panelrecorder.h"
#include "qledpasive.h"
#include "registerpoll.h"
#include "registerwalk.h"
#include "simlog.h"
#include "simprocess.h"
#include "unreadwrite.h"
#include "windowfixture.h"

// The four-channel counter panel in a frame of the real main window
// against the simulator: its walk and view, the counters and their poll,
// and every writer.
class tst_fourcounter : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the tests; a failed check here keeps the tests from running.
    void initTestCase();
    // Qt Test runs this before each test function and again before each data row.
    void init();

    void walkShowsAndNeverWrites();
    void counters_data();
    void counters();
    void writers_data();
    void writers();
    void poll();
    void pollRefused_data();
    void pollRefused();
    void shortReplies();
    void failedWalkShowsNothing();
    void codeWithoutItemWantsChoice();
    void throughOpener();

private:
    // Holds the settings folder and is handed to each Bench; it is removed from disk when the test
    // object is destroyed.
    QTemporaryDir m_dir;
};

namespace {

// The simulated unit's number: the benches open their panel for it, the write waits filter by it,
// and the frame's status line repeats it as "ID:4".
const int Unit = 4;

// Each entry is a start address and a register count. walkShowsAndNeverWrites() compares the list
// in this order, so a regrouped or reordered walk needs the same change here; shortReplies() uses
// just its size.
const QStringList WalkReads = {"16 x8",  "32 x4",  "48 x4",  "64 x4",   "80 x4",   "96 x1",   "112 x1",
                               "150 x8", "514 x2", "516 x1", "528 x4",  "532 x1",  "533 x1",  "534 x1",
                               "600 x4", "1024 x2", "1040 x2", "1056 x1", "1072 x1"};

// What the panel shows before any read and after a walk that failed.
const QStringList Unread = {"edMax0.text=",          "edMin3.text=",           "edFilter02.text=",
                            "edReadLevel1.text=",    "edLowLevelCount.text=",  "edHighFreq.text=",
                            "cbRange.currentIndex=-1", "cbTimeCount.currentIndex=-1", "cbChanel.currentIndex=-1",
                            "rbG00.checked=false",   "rbG01.checked=false",    "rbG02.checked=false",
                            "chkStFilter2.tristate=true", "chkStFilter2.text=-", "chkStCount0.text=-",
                            "chkModeFix.text=-",     "lbOwer1.styleSheet="};

// The simulator, a connected main window and the panel in a frame wired
// as the opener wires it.
struct Bench : FramedPanel<FourCounter>
{
    // The unit argument is the simulated unit's content; an empty object gives a unit whose
    // registers read as 0, which the "gates as read" row relies on.
    bool start(const QString &folder, const QJsonObject &unit)
    {
        // The base class name is spelled out because this start() hides the inherited one. The
        // lambda makes the frame the parent of the panel.
        return FramedPanel::start(folder, Unit, unit, QStringLiteral("DA4R"), QStringLiteral(" [Счетчики] "),
                                  [](ModulForm *frame) { return new FourCounter(frame); });
    }

    // True means the walk has stopped within 30 seconds, not that it succeeded:
    // failedWalkShowsNothing() gets true for a walk broken off by an exception. Success has to be
    // checked on the widgets.
    bool readParams()
    {
        child<QPushButton>(panel, "btReadParams")->click();
        auto *walk = panel->findChild<RegisterWalk *>();
        return QTest::qWaitFor([walk] { return !walk->isRunning(); }, 30000);
    }

    // A counter read goes out after everything sent before it; once lcd3
    // shows its answer, the simulator has logged all of that.
    bool settle()
    {
        // Channel 3 is the last of the four counters in the read. The read itself lands in the log
        // as "0 x8", so tests that compare the list of reads do it before this call or count that
        // entry in.
        auto *lcd = child<QLCDNumber>(panel, "lcd3");
        // The marker must differ from the value the unit holds for channel 3: a counter that
        // really stood at -7 would look like a missing answer and end in the 20 second timeout.
        lcd->display(-7);
        child<QPushButton>(panel, "btReadCounters")->click();
        return QTest::qWaitFor([lcd] { return lcd->intValue() != -7; }, 20000);
    }
};

// Compared character by character with the label's styleSheet(), so a change in spacing in the
// panel's style needs the same change here. A channel whose register at 528 to 531 is 1 gets this
// style, one with 0 gets the green one.
const QString Red = QStringLiteral(
    "color:red; border-style: outset;border-width: 1px; border-color:red;border-radius:3;font:bold; "
    "background-color:red");
const QString Green = QStringLiteral(
    "color:green;border-style: outset;border-width: 1px; border-color:green;border-radius:3;font:bold; "
    "background-color:rgb(184,240,150)");

} // namespace

// The folder is checked first because the settings path is built inside it.
void tst_fourcounter::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

// Without this, settings stored by one test or data row would carry over into the next and make
// the results depend on their order.
void tst_fourcounter::init()
{
    clearSettingsStore();
}

void tst_fourcounter::walkShowsAndNeverWrites()
{
    Bench bench;
    // Each pair is a start address and the values from there on. Two-register numbers have the
    // high word first: 0xFFFF, 0xFFFF at 16 is -1 for channel 0, and 0, 9 at 18 is 9 for channel
    // 1. The five values at 528 run over into 532, which is given the same 2 again below.
    // Registers not listed, such as 1040, read as 0.
    const QJsonObject unit{{"holding", simBank({{16, {0xFFFF, 0xFFFF, 0, 9}},
                                                {32, {5, 6, 7, 8}},
                                                {66, {1}},
                                                {80, {3, 1, 0, 2}},
                                                {96, {12, 0}},
                                                {150, {0, 70}},
                                                {514, {0x51, 1}},
                                                {516, {1}},
                                                {528, {0, 1, 0, 0, 2}},
                                                {532, {2}},
                                                {600, {1, 0, 0, 0}},
                                                {1024, {1, 19}},
                                                {1072, {77}}})}};
    QVERIFY(bench.start(m_dir.path(), unit));
    // Lets events queued while opening run, so a request sent on opening would be in the log
    // before the next check expects none.
    QCoreApplication::processEvents();
    QCOMPARE(bench.sim.requests().size(), 0);
    const QString unread = failedCheck(bench.panel, Unread);
    QVERIFY2(unread.isEmpty(), qPrintable(unread));
    QCOMPARE(child<QLedPasive>(bench.panel, "ledAlarm")->state(), int(QLedPasive::StateDisabled));

    QVERIFY(bench.readParams());
    // Compared before settle(), which adds a counter read of its own to the log.
    QCOMPARE(simHoldingReads(bench.sim), WalkReads);
    QVERIFY(bench.settle());
    // Showing values sets check boxes, radio buttons and combo boxes; this proves that doing so
    // does not trigger their writers.
    QCOMPARE(simValueWrites(bench.sim), QStringList());

    // The expected values follow from the bank: 1, 19 at 1024 is 1 * 65536 + 19 = 65555; 0x51 at
    // 514 is item 1 of cbRange. In rbG11 the first digit is the channel and the second the gate
    // value, so 3, 1, 0, 2 at 80 checks rbG11, rbG20 and rbG32.
    const QString failed = failedCheck(
        bench.panel, {"edMax0.text=-1", "edMax1.text=9", "edMin0.text=70", "edFilter02.text=7",
                      "edReadLevel0.text=12", "edLowLevelCount.text=65555", "edHighFreq.text=77",
                      // gate 3 is no choice: channel 0 shows none
                      "rbG00.checked=false", "rbG01.checked=false", "rbG02.checked=false", "rbG11.checked=true",
                      "rbG20.checked=true", "rbG32.checked=true", "chkStFilter2.checked=true",
                      "chkStFilter2.text=Вкл.", "chkStFilter1.text=Выкл.", "chkStCount0.checked=true",
                      "chkStCount0.text=Вкл.", "chkModeFix.text=Выкл.", "lbOwer1.styleSheet=" + Red,
                      "lbOwer0.styleSheet=" + Green,
                      // every register read is shown: the alarm channel, quantity and time
                      "cbChanel.currentIndex=2", "cbRange.currentIndex=1", "cbTimeCount.currentIndex=1"});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    // Register 1040 is not in the bank, so a 0 that was read appears as "0", unlike the empty text
    // of an unread field.
    QCOMPARE(child<QLineEdit>(bench.panel, "edHighLevelCount")->text(), QStringLiteral("0"));
    // The lamp leaves its disabled state once the walk has succeeded, so "off" is distinct from
    // "not read".
    QCOMPARE(child<QLedPasive>(bench.panel, "ledAlarm")->state(), int(QLedPasive::StateOff));
}

// The two words form one signed 32-bit number, high word first: 0x05F5 * 65536 + 0xE100 = 99942400
// + 57600 = 100000000. From 0x8000 in the high word on, the value is negative.
void tst_fourcounter::counters_data()
{
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("shown");

    QTest::newRow("65536") << 1 << 0 << 65536;
    QTest::newRow("100000000") << 0x05F5 << 0xE100 << 100000000;
    QTest::newRow("-1") << 0xFFFF << 0xFFFF << -1;
    // Written as a subtraction because 2147483648 does not fit an int, so its negative cannot be
    // written as a plain int literal.
    QTest::newRow("lowest") << 0x8000 << 0 << int(-2147483647 - 1);
}

void tst_fourcounter::counters()
{
    QFETCH(int, high);
    QFETCH(int, low);
    QFETCH(int, shown);

    Bench bench;
    QVERIFY(bench.start(m_dir.path(), QJsonObject{{"holding", simBank({{0, {high, low, 0, 3}}})}}));
    auto *led = child<QLedPasive>(bench.panel, "ledPoll");
    QCOMPARE(led->state(), int(QLedPasive::StateOff));
    child<QPushButton>(bench.panel, "btReadCounters")->click();
    // Checked right after click() with no event loop in between: the lamp switches as the read is
    // sent, not when the answer comes.
    QCOMPARE(led->state(), int(QLedPasive::StateOn));
    auto *lcd0 = child<QLCDNumber>(bench.panel, "lcd0");
    QTRY_COMPARE(lcd0->intValue(), shown);
    // intValue() can be right while the display has too few digits to show it; the lowest value
    // needs eleven places with its sign.
    QVERIFY(!lcd0->checkOverflow(double(shown)));
    QCOMPARE(child<QLCDNumber>(bench.panel, "lcd1")->intValue(), 3);
    // One read of eight registers serves all four channels; the 0, 3 in the third and fourth
    // registers is the 3 on lcd1.
    QCOMPARE(simHoldingReads(bench.sim), QStringList{"0 x8"});
    QCOMPARE(bench.window->currentModul(), FourCounter::PanelCode);
}

// Each row is a script of steps split at semicolons, run by writers() on a fresh panel. Rows
// without "read" start with everything unread, which is how they test what a writer needs to know
// before it may send.
void tst_fourcounter::writers_data()
{
    // "read"; "edName=text" typed; "click:name"; "index:name=n" set by the
    // program, "choose:name=n" chosen by the user
    QTest::addColumn<QString>("script");
    // Expected writes in the order sent, as "address=value,value"; an empty list means that
    // nothing may be sent.
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<QString>("refusal");  // the warning's text, "" when none
    // Widget states to check after the script, in the same "name.property=value" form as the
    // Unread list.
    QTest::addColumn<QStringList>("checks");

    const QString notNumber = QStringLiteral("Данные не число");
    const QString word = QStringLiteral("Значение вне диапазона 0..65535");
    const QString reset = QString::number(FourCounter::CounterResetValue);
    // 70000 is split as 1 * 65536 + 4464, and 4294967295 fills both words. The minimum goes out
    // before the maximum.
    QTest::newRow("min and max") << "edMin0=70000;edMax0=4294967295;click:btMM0"
                                 << QStringList{"150=1,4464", "16=65535,65535"} << "" << QStringList();
    // Channel 3 lies two registers per channel further on: 150 + 6 = 156 and 16 + 6 = 22. -1 gives
    // the same words as 4294967295 above, so both the signed and the unsigned spelling are
    // accepted.
    QTest::newRow("max -1") << "edMin3=0;edMax3=-1;click:btMM3" << QStringList{"156=0,0", "22=65535,65535"} << ""
                            << QStringList();
    QTest::newRow("min letters") << "edMin1=abc;click:btMM1" << QStringList() << notNumber << QStringList();
    const QString filterRange = QStringLiteral("Значение вне диапазона 3..255");
    const QString levelRange = QStringLiteral("Значение вне диапазона 0..50");
    // Both limits belong to the range. The addresses are 32 + 1 and 48 + 1 for channel 1.
    QTest::newRow("filters at their limits") << "edFilter01=3;edFilter11=255;click:btSetFilter1"
                                             << QStringList{"33=3", "49=255"} << "" << QStringList();
    // Out of range is refused as typed, never bent to fit.
    QTest::newRow("filter below 3") << "edFilter01=1;edFilter11=100;click:btSetFilter1" << QStringList()
                                    << filterRange << QStringList{"edFilter01.text=1"};
    // The first filter is valid, yet it is not sent either: both fields are checked before
    // anything is written.
    QTest::newRow("filter above 255") << "edFilter02=5;edFilter12=1000;click:btSetFilter2" << QStringList()
                                      << filterRange << QStringList{"edFilter12.text=1000"};
    // Too large even for one register, but the warning still names the filter's own range and not
    // 0..65535.
    QTest::newRow("filter too large") << "edFilter02=70000;click:btSetFilter2" << QStringList() << filterRange
                                      << QStringList();
    // Empty text is refused as no number; it is not taken as 0.
    QTest::newRow("filter empty") << "edFilter10=;click:btSetFilter0" << QStringList() << notNumber
                                  << QStringList();
    QTest::newRow("read levels") << "edReadLevel0=50;edReadLevel1=7;click:btSetReadLevel"
                                 << QStringList{"96=50", "112=7"} << "" << QStringList();
    // The valid level 7 is held back together with the refused 60.
    QTest::newRow("read level above 50") << "edReadLevel0=60;edReadLevel1=7;click:btSetReadLevel"
                                         << QStringList() << levelRange << QStringList{"edReadLevel0.text=60"};
    QTest::newRow("read level negative") << "edReadLevel0=-1;edReadLevel1=7;click:btSetReadLevel"
                                         << QStringList() << levelRange << QStringList();
    // The four gates go out as one write of four registers, not one write per channel.
    QTest::newRow("gates off") << "read;click:rbG02;click:rbG12;click:rbG22;click:rbG32;click:btSetGate"
                               << QStringList{"80=2,2,2,2"} << "" << QStringList();
    // The unit holds zeros, so the gates go back unchanged: a read alone is enough for this
    // writer.
    QTest::newRow("gates as read") << "read;click:btSetGate" << QStringList{"80=0,0,0,0"} << "" << QStringList();
    // No gate is known yet, so nothing is sent; writers() then expects the frame to ask for a
    // read.
    QTest::newRow("gates before a read") << "click:btSetGate" << QStringList() << "" << QStringList();
    // The quantity and the counting time: each as read or as chosen; a
    // change of one sends the other as the module has it.
    QTest::newRow("mode after a read") << "read;choose:cbRange=1;click:btSetMode" << QStringList{"515=0", "514=81"}
                                       << "" << QStringList();
    // Two choices by the user replace the read. The time at 515 is sent before the quantity at
    // 514, where item 1 is 81, that is 0x51.
    QTest::newRow("mode chosen") << "choose:cbRange=1;choose:cbTimeCount=1;click:btSetMode"
                                 << QStringList{"515=1", "514=81"} << "" << QStringList();
    // One known half is not enough: the chosen quantity is not sent while the time is unknown.
    QTest::newRow("mode, time unknown") << "choose:cbRange=1;click:btSetMode" << QStringList() << ""
                                        << QStringList();
    // A current index by itself does not count as known. Without the activated() signal or a read,
    // the panel treats both boxes as unset.
    QTest::newRow("mode set by the program") << "index:cbRange=1;index:cbTimeCount=0;click:btSetMode"
                                             << QStringList() << "" << QStringList();
    // The channel goes first, then the two frequencies of one register each, then the two counts
    // of two registers each, 65555 being 1, 19.
    QTest::newRow("alarm") << "choose:cbChanel=3;edLowFreq=1000;edHighFreq=1;edLowLevelCount=65555;"
                              "edHighLevelCount=65555;click:btSetAlarm"
                           << QStringList{"532=3", "1056=1000", "1072=1", "1024=1,19", "1040=1,19"} << ""
                           << QStringList();
    // Four valid numbers are not sent without a channel; there is no partial alarm setting.
    QTest::newRow("alarm, channel unknown") << "edLowFreq=1000;edHighFreq=1;edLowLevelCount=65555;"
                                               "edHighLevelCount=65555;click:btSetAlarm"
                                            << QStringList() << "" << QStringList();
    // The channel is unknown here too, yet the user gets the range warning: the number is judged
    // before the missing channel.
    QTest::newRow("alarm frequency too large") << "edLowFreq=70000;click:btSetAlarm" << QStringList() << word
                                               << QStringList();
    // Needs neither a read nor a typed value, as the button sends a fixed 0.
    QTest::newRow("alarm reset") << "click:btResetAlarm" << QStringList{"516=0"} << "" << QStringList();
    QTest::newRow("counter reset 2") << "click:btReset2" << QStringList{"610=" + reset} << "" << QStringList();
    // The box writes as soon as it is clicked, with no read needed. Its address is 600 plus the
    // channel, and the first click from the unread state means on.
    QTest::newRow("counter 1 on") << "click:chkStCount1" << QStringList{"601=1"} << ""
                                  << QStringList{"chkStCount1.text=Вкл."};
    // Each click sends its own write, in click order; the two are not merged into the final state.
    QTest::newRow("counter 1 on and off") << "click:chkStCount1;click:chkStCount1" << QStringList{"601=1", "601=0"}
                                          << "" << QStringList{"chkStCount1.text=Выкл."};
    // The filter switches start at 64, so channel 3 is 67.
    QTest::newRow("filter 3 on") << "click:chkStFilter3" << QStringList{"67=1"} << ""
                                 << QStringList{"chkStFilter3.text=Вкл."};
    // Clicking this box sends nothing by itself; btSetFix sends both values, first 534 for
    // chkStatusFix as read, then 533 for chkModeFix as clicked.
    QTest::newRow("fix") << "read;click:chkModeFix;click:btSetFix" << QStringList{"534=0", "533=1"} << ""
                         << QStringList{"chkModeFix.text=Вкл.", "chkStatusFix.text=Выкл."};
    // The clicked box changes its text, but chkStatusFix is still unread, so neither of the two
    // registers is written.
    QTest::newRow("fix before a read") << "click:chkModeFix;click:btSetFix" << QStringList() << ""
                                       << QStringList{"chkModeFix.text=Вкл."};
}

// Runs the steps of one row, then compares the writes, the warning and the widgets. The same
// checks run whether the row expects a write, a refusal or silence.
void tst_fourcounter::writers()
{
    QFETCH(QString, script);
    QFETCH(QStringList, writes);
    QFETCH(QString, refusal);
    QFETCH(QStringList, checks);

    Bench bench;
    QVERIFY(bench.start(m_dir.path(), QJsonObject()));
    ModalDialogHelper dialogs;
    // The answer is set up before the script runs, because the warning comes up during one of its
    // clicks.
    if (!refusal.isEmpty())
        dialogs.answerMessageBox(QMessageBox::Ok);
    bool read = false;
    for (const QString &step : script.split(QLatin1Char(';'))) {
        if (step == QLatin1String("read")) {
            QVERIFY(bench.readParams());
            read = true;
        } else if (step.startsWith(QLatin1String("click:"))) {
            // QAbstractButton covers push buttons, radio buttons and check boxes alike; 6 is the
            // length of "click:".
            auto *button = child<QAbstractButton>(bench.panel, step.mid(6));
            QVERIFY(button);
            button->click();
        } else if (step.startsWith(QLatin1String("index:")) || step.startsWith(QLatin1String("choose:"))) {
            // Cuts off the prefix up to the colon, so "choose:cbRange=1" gives "cbRange" and "1".
            const QStringList parts = step.mid(step.indexOf(QLatin1Char(':')) + 1).split(QLatin1Char('='));
            auto *combo = child<QComboBox>(bench.panel, parts.at(0));
            combo->setCurrentIndex(parts.at(1).toInt());
            // setCurrentIndex() does not emit activated(), which Qt reserves for a choice by the
            // user, so the signal is sent by hand.
            if (step.startsWith(QLatin1String("choose:")))
                emit combo->activated(combo->currentIndex());
        } else {
            // The text may be empty: "edFilter10=" clears the field.
            const int eq = step.indexOf(QLatin1Char('='));
            auto *edit = child<QLineEdit>(bench.panel, step.left(eq));
            edit->setText(step.mid(eq + 1));
            // This has to follow setText(), which resets the modified flag.
            edit->setModified(true);   // as typed
        }
    }
    // Covers the rows where a writer keeps silent for want of known values: instead of a dialog,
    // the frame's status line asks for a read.
    if (writes.isEmpty() && refusal.isEmpty() && !read)
        QCOMPARE(frameStatus(bench.frame), QStringLiteral("Статус: : Сначала считайте параметры модуля"));
    // Without this wait, a write still under way would be missed and a row expecting none would
    // pass too early.
    QVERIFY(bench.settle());
    QCOMPARE(simValueWrites(bench.sim), writes);
    if (refusal.isEmpty()) {
        QCOMPARE(dialogs.titles(), QStringList());
    } else {
        QCOMPARE(dialogs.titles(), QStringList{"Запись в регистр модуля"});
        QCOMPARE(dialogs.texts(), QStringList{refusal});
    }
    const QString failed = failedCheck(bench.panel, checks);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    // Catches a message box that no answer was set up for.
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// Follows one poll from switching on through its reads to switching off, then checks that closing
// the frame stops a running poll.
void tst_fourcounter::poll()
{
    Bench bench;
    QVERIFY(bench.start(m_dir.path(), QJsonObject()));
    auto *led = child<QLedPasive>(bench.panel, "ledPoll");
    auto *box = child<QCheckBox>(bench.panel, "checkBox");
    auto *poll = bench.panel->findChild<RegisterPoll *>();
    QVERIFY(poll);
    // Counts the counter reads in the log, which has an entry per request.
    auto counterReads = [&bench] { return simHoldingReads(bench.sim).count(QStringLiteral("0 x8")); };

    // The interval is in place before the box is clicked, since the poll starts with the text it
    // finds then.
    child<QLineEdit>(bench.panel, "edReadTime")->setText(QStringLiteral("300"));
    box->click();
    QVERIFY(poll->isActive());
    QCOMPARE(poll->period(), 300);
    // The lamp flips with every read sent.
    QTRY_COMPARE_WITH_TIMEOUT(led->state(), int(QLedPasive::StateOn), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(led->state(), int(QLedPasive::StateOff), 20000);
    // Three reads show that the poll goes on by itself, beyond one full on and off of the lamp.
    QTRY_VERIFY_WITH_TIMEOUT(counterReads() >= 3, 20000);
    // The poll must ask for the counters alone; a parameter read in between would show here by its
    // address.
    for (const SimRequest &r : bench.sim.requests())
        QCOMPARE(r.address, 0);

    box->click();
    QVERIFY(!poll->isActive());
    // The lamp may be lit at the moment of switching off, depending on how many reads went out, so
    // it has to be put out explicitly.
    QCOMPARE(led->state(), int(QLedPasive::StateOff));

    // On again; the frame closes: the poll ends with it.
    bench.frame->show();
    box->click();
    QVERIFY(poll->isActive());
    // A QPointer turns null when its object is destroyed, which makes the deletion visible below.
    QPointer<RegisterPoll> alive = poll;
    bench.frame->close();
    // Closing is enough to stop the poll; it does not wait for the frame to be deleted.
    QVERIFY(!poll->isActive());
    delete bench.frame;
    QVERIFY(!alive);
}

void tst_fourcounter::pollRefused_data()
{
    QTest::addColumn<QString>("interval");
    QTest::addColumn<QString>("text");

    QTest::newRow("50") << "50" << "Значение вне диапазона 100..3600000";
    QTest::newRow("letters") << "abc" << "Данные не число";
    QTest::newRow("empty") << "" << "Данные не число";
    // One above the upper limit of 3600000.
    QTest::newRow("too long") << "3600001" << "Значение вне диапазона 100..3600000";
}

void tst_fourcounter::pollRefused()
{
    QFETCH(QString, interval);
    QFETCH(QString, text);

    Bench bench;
    QVERIFY(bench.start(m_dir.path(), QJsonObject()));
    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Ok);
    // The text is set before the click, which is when the interval is judged.
    child<QLineEdit>(bench.panel, "edReadTime")->setText(interval);
    auto *box = child<QCheckBox>(bench.panel, "checkBox");
    box->click();
    // The click had checked the box; a refusal takes that back, so the box does not claim a poll
    // that is not running.
    QVERIFY(!box->isChecked());
    QVERIFY(!bench.panel->findChild<RegisterPoll *>()->isActive());
    QCOMPARE(dialogs.texts(), QStringList{text});
    QVERIFY(bench.settle());
    QCOMPARE(simHoldingReads(bench.sim), QStringList{"0 x8"});   // the settling read alone
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// Replies that fall short leave the widgets of their missing registers
// unread; a reply the walk did not ask for moves nothing.
void tst_fourcounter::shortReplies()
{
    // No frame and no simulator here: the recorder stands at the panel's other end, answers its
    // requests from link.holding and can shorten or fail the reply for a given address.
    FourCounter panel;
    PanelRecorder link(&panel);
    // With each register at 1, a two-register number reads 1 * 65536 + 1 = 65537, which tells a
    // shown value from a blank one.
    for (int a = 0; a < 1100; ++a)
        link.holding[a] = 1;
    link.setReply(QModbusDataUnit::HoldingRegisters, 16, PanelRecorder::Short);
    link.setReply(QModbusDataUnit::HoldingRegisters, 528, PanelRecorder::Short);
    link.setReply(QModbusDataUnit::HoldingRegisters, 0, PanelRecorder::Short);
    child<QPushButton>(&panel, "btReadParams")->click();
    QVERIFY(link.waitIdle());
    // A short reply does not stop the walk: the blocks after 16 and 528 are still asked for.
    QCOMPARE(link.reads.size(), WalkReads.size());
    QCOMPARE(child<QLineEdit>(&panel, "edMax2")->text(), QStringLiteral("65537"));
    // The short reply lacks part of channel 3 at its end, so that field stays empty while channel
    // 2 before it is complete.
    QCOMPARE(child<QLineEdit>(&panel, "edMax3")->text(), QString());
    QCOMPARE(child<QLabel>(&panel, "lbOwer0")->styleSheet(), Red);
    QCOMPARE(child<QLabel>(&panel, "lbOwer3")->styleSheet(), QString());
    QVERIFY(link.writes.isEmpty());

    // A known number is put in first, so the change to the "-" of a missing value can be seen;
    // QLCDNumber gives 0 for text that is no number.
    child<QLCDNumber>(&panel, "lcd3")->display(5);
    child<QPushButton>(&panel, "btReadCounters")->click();
    QVERIFY(link.waitIdle());
    QCOMPARE(child<QLCDNumber>(&panel, "lcd2")->intValue(), 65537);
    QCOMPARE(child<QLCDNumber>(&panel, "lcd3")->intValue(), 0);   // "-"

    // A holding reply at 16 while no walk waits: nothing changes.
    link.reply(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 16, {0, 4, 0, 4, 0, 4, 0, 4}));
    // Had the reply been taken, this field would now show 4.
    QCOMPARE(child<QLineEdit>(&panel, "edMax0")->text(), QStringLiteral("65537"));

    // A later walk that stops leaves nothing of this one standing.
    link.clearReplies();
    // 600 comes late in the walk, so many blocks have been answered by then; none of their values
    // may appear, and those of the earlier walk must go too.
    link.setReply(QModbusDataUnit::HoldingRegisters, 600, PanelRecorder::Fail);
    child<QPushButton>(&panel, "btReadParams")->click();
    QVERIFY(link.waitIdle());
    const QString unread = failedCheck(&panel, Unread);
    QVERIFY2(unread.isEmpty(), qPrintable(unread));
    // So does a failed counter read.
    link.setReply(QModbusDataUnit::HoldingRegisters, 0, PanelRecorder::Fail);
    child<QPushButton>(&panel, "btReadCounters")->click();
    QVERIFY(link.waitIdle());
    // The display showed 65537 from the earlier read; the failure blanks it rather than leaving an
    // outdated count.
    QCOMPARE(child<QLCDNumber>(&panel, "lcd2")->intValue(), 0);
}

// A walk that stops shows nothing of it; the frame names the failed
// register; the writers have nothing read to send.
void tst_fourcounter::failedWalkShowsNothing()
{
    Bench bench;
    // The fault answers function 3, read holding registers, at 528 with exception 2. The blocks at
    // 16 and 514 are answered before that, so the panel has received values that it must not show.
    QVERIFY(bench.start(m_dir.path(),
                        QJsonObject{{"holding", simBank({{16, {0, 9}}, {514, {0x50, 1}}, {532, {3}}})},
                                    {"faults", QJsonArray{QJsonObject{{"function", 3}, {"address", 528},
                                                                      {"exception", 2}}}}}));
    QVERIFY(bench.readParams());
    // 528 is the last request: the walk breaks off at the exception and asks for nothing after it.
    QCOMPARE(simHoldingReads(bench.sim).last(), QStringLiteral("528 x4"));
    const QString unread = failedCheck(bench.panel, Unread);
    QVERIFY2(unread.isEmpty(), qPrintable(unread));
    QCOMPARE(child<QLedPasive>(bench.panel, "ledAlarm")->state(), int(QLedPasive::StateDisabled));
    // 0x0210 is 528 in hexadecimal.
    QVERIFY2(frameStatus(bench.frame).contains(QStringLiteral("0x0210")), qPrintable(frameStatus(bench.frame)));

    bench.sim.clearLog();
    child<QPushButton>(bench.panel, "btSetGate")->click();
    // Registers 514 and 515 were read before the walk failed, yet the mode writer does not use
    // them.
    child<QPushButton>(bench.panel, "btSetMode")->click();
    QCOMPARE(frameStatus(bench.frame), QStringLiteral("Статус: : Сначала считайте параметры модуля"));
    QVERIFY(bench.settle());
    QCOMPARE(simValueWrites(bench.sim), QStringList());
}

// A counting time the module holds that the list has no item for: the
// read leaves the box empty, and "Установить" asks for a choice (the
// read is done). Once chosen, the write goes, and the frame's status line
// tells the module's answer instead of the refusal.
void tst_fourcounter::codeWithoutItemWantsChoice()
{
    Bench bench;
    // 0x50 is item 0 of cbRange, while 94 has no item in cbTimeCount.
    QVERIFY(bench.start(m_dir.path(), QJsonObject{{"holding", simBank({{514, {0x50, 94}}})}}));
    QVERIFY(bench.readParams());
    auto *time = child<QComboBox>(bench.panel, "cbTimeCount");
    QCOMPARE(time->currentIndex(), -1);
    bench.sim.clearLog();
    child<QPushButton>(bench.panel, "btSetMode")->click();
    // Not the request to read the parameters first: the read was done, and what is missing is a
    // choice in the box.
    QCOMPARE(frameStatus(bench.frame), QStringLiteral("Статус: : ") + NoChoiceText);
    QVERIFY(bench.settle());
    QCOMPARE(simValueWrites(bench.sim), QStringList());

    time->setCurrentIndex(1);
    // Stands for the user's choice; setting the index alone would leave the time unknown.
    emit time->activated(1);
    child<QPushButton>(bench.panel, "btSetMode")->click();
    QStringList writes;
    QVERIFY(waitSimWrites(bench.sim, Unit, 2, &writes));
    // The chosen time goes first, then the quantity as read. Function 6 writes a single register.
    QCOMPARE(writes, (QStringList{simWrite(6, 515, {1}), simWrite(6, 514, {0x50})}));
    // The registers are named in the order written: 515 is 0x0203 and 514 is 0x0202.
    const QString confirmed = QStringLiteral("Статус: : Записано: ID:%1 регистры 0x0203, 0x0202").arg(Unit);
    // Waited for, as the simulator logs a write before its answer has come back to the frame.
    QTRY_VERIFY2_WITH_TIMEOUT(frameStatus(bench.frame) == confirmed, qPrintable(frameStatus(bench.frame)), 20000);
}

// The frame of the real opener: the walk shows the quantity, the
// counting time and the alarm channel; a change of the range sends the
// time as read; a typed filter out of range is refused, not bent.
void tst_fourcounter::throughOpener()
{
    SimProcess sim;
    // Declared after the simulator, so the window is destroyed first, while the simulator still
    // exists.
    QScopedPointer<MainWindow> w(newTcpWindow(
        sim, m_dir.path(),
        QJsonObject{{"units", QJsonObject{{QString::number(Unit),
                                           QJsonObject{{"holding", simBank({{514, {0x50, 1}}, {532, {2}}})}}}}}},
        {{"Port/TimeOut", 2000}, {"Port/Retries", 0}}));
    QVERIFY(w);
    // buildFrame() below is given no unit, so the current one is set beforehand.
    w->onSetCurrentID(Unit);
    ModulForm *frame = w->buildFrame(QStringLiteral("open4C"));
    QVERIFY(frame);
    auto *panel = frame->findChild<FourCounter *>();
    QVERIFY(panel);
    ModalDialogHelper dialogs;

    child<QPushButton>(panel, "btReadParams")->click();
    auto *walk = panel->findChild<RegisterWalk *>();
    QVERIFY(QTest::qWaitFor([walk] { return !walk->isRunning(); }, 30000));
    const QString failed = failedCheck(panel, {"cbRange.currentIndex=0", "cbTimeCount.currentIndex=1",
                                               "cbChanel.currentIndex=2"});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));

    dialogs.answerMessageBox(QMessageBox::Ok);
    auto *filter = child<QLineEdit>(panel, "edFilter00");
    filter->clear();
    // Key events pass through the field's own input checks, which setText() in writers() bypasses;
    // the 1 must get in and be refused by the button.
    QTest::keyClicks(filter, QStringLiteral("1"));
    child<QPushButton>(panel, "btSetFilter0")->click();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.texts(), QStringList{"Значение вне диапазона 3..255"});
    // The refused text stays as typed and is not raised to 3.
    QCOMPARE(filter->text(), QStringLiteral("1"));

    auto *range = child<QComboBox>(panel, "cbRange");
    range->setCurrentIndex(1);
    emit range->activated(1);
    child<QPushButton>(panel, "btSetMode")->click();
    QStringList writes;
    QVERIFY(waitSimWrites(sim, Unit, 2, &writes));
    // The time goes out as read, 1, though the user changed just the range, now 0x51.
    QCOMPARE(writes, (QStringList{simWrite(6, 515, {1}), simWrite(6, 514, {0x51})}));
    QCOMPARE(dialogs.unexpected(), QStringList());
    delete frame;
}

QTEST_MAIN(tst_fourcounter)
#include "tst_fourcounter.moc"
