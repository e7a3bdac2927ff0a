/*
 * Drives the counter panels through their own widgets, then compares what the module was asked for
 * and what the widgets show. A test builds its own Bench, or opens the panel through the main
 * window's opener, presses buttons, waits for the traffic to end and only then compares the
 * request log with expected text lists; looked at too early, the log could still lack a late
 * write. Data rows hold registers, user steps and expectations as short strings which the test
 * bodies parse. One test replaces the simulator with an in-process recorder, so that it can hand
 * over replies that do not fit the request. Between tests only the temporary folder is shared.
 */
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include "counterbox.h"
#include "dialogfixture.h"
#include "fourcounter.h"
#include "framedpanel.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "panelrecorder.h"
#include "registerwalk.h"
#include "simlog.h"
#include "simprocess.h"
#include "unreadwrite.h"
#include "windowfixture.h"

// The two-channel counter panel in a frame of the real main window against
// the simulator: its walk and view, every writer, the outputs and a failed
// read; and the controls of both counter panels that write at once, which
// show the module's state after their write.
class tst_counterbox : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds the tests through the meta-object, as private slots. This one runs once before
    // all of them, init() before every test function and again before every data row.
    void initTestCase();
    void init();

    void walkReadsAndNeverWrites();
    // A slot named like a test plus _data fills that test's table. It runs before the test, which
    // then runs once for each row.
    void view_data();
    void view();
    void writers_data();
    void writers();
    void rangeCodeWithoutItem();
    void outputs();
    void outputsShowModuleAfterWrite_data();
    void outputsShowModuleAfterWrite();
    void exceptionStopsWalk();
    void followsFrameAddress();
    void throughOpener();
    void shortAndForeignReplies();
    void writeAtOnceShowsModule_data();
    void writeAtOnceShowsModule();

private:
    // Holds the settings folder and serves as the working folder of every simulator start. It is
    // deleted with everything in it when the test object goes.
    QTemporaryDir m_dir;
};

namespace {

// The module address given both to the simulator and to the window. It also appears in the
// expected log texts as "ID:3", and followsFrameAddress() needs it to differ from 9.
const int Unit = 3;

// The walk's reads in the order sent, as "address xcount". A 32-bit value is read as one pair
// (x2), so that its halves come from the same reply. The order matters beyond the full comparison:
// exceptionStopsWalk() takes the first six entries, the sixth being register 33, and
// shortAndForeignReplies() counts on five reads up to register 32 and twenty in all.
const QStringList WalkReads = {"0 x2",   "2 x2",   "16 x2",  "18 x2",  "32 x1",  "33 x1",  "48 x1",
                               "49 x1",  "64 x1",  "100 x2", "102 x2", "150 x2", "152 x2", "514 x1",
                               "516 x1", "518 x1", "519 x1", "520 x1", "600 x1", "601 x1"};

// What the panel shows before any read and after a walk that failed.
const QStringList Unread = {"edMax0.text=",           "edAlramLevel0.text=",      "edPreValue1.text=",
                            "edFilter0.text=",        "edTrigerHigh.text=",       "cbRange.currentIndex=-1",
                            "cbPins0.currentIndex=-1", "cbPins1.currentIndex=-1", "rbGate0.checked=false",
                            "rbGate1.checked=false",  "rbGate2.checked=false",    "rbAlarmMode0.checked=false",
                            "rbAlarmMode1.checked=false", "chkAlarm0.tristate=true", "chkAlarm1.tristate=true",
                            "chkStatusFilter.tristate=true", "chkStatusCount0.tristate=true",
                            "chkStatusFilter.text=Статус", "lcdCount0.intValue=0"};

// The simulator, a connected main window and the panel in a frame wired
// as the opener wires it.
struct Bench : FramedPanel<CounterBox>
{
    // Must succeed before any other member is used, since they all need the panel and window it
    // creates. The folder is where the simulator works, and unit describes the module's registers,
    // coils and faults; an empty object gives a module whose registers read as 0.
    bool start(const QString &folder, const QJsonObject &unit)
    {
        // The factory makes the two-channel panel as a child of the frame it is handed, so the
        // frame owns it.
        return FramedPanel::start(folder, Unit, unit, QStringLiteral("ZO2Z"), QStringLiteral("[Счетчики]"),
                                  [](ModulForm *frame) { return new CounterBox(2, frame); });
    }

    // The walk is found as a child object of the panel, so this needs no access to the panel's
    // private members.
    RegisterWalk *walk() const { return panel->findChild<RegisterWalk *>(); }

    // Presses the read button and waits until the walk has ended.
    bool readParams()
    {
        // The walk has to be running by the time click() returns: the wait below tests its
        // condition at once and would otherwise take the idle state before the start for the end.
        child<QPushButton>(panel, "bntReadParams")->click();
        // True means that the walk has ended, not that it succeeded. A walk stopped by an
        // exception also gives true, which exceptionStopsWalk() relies on; false means 30 seconds
        // were not enough.
        return QTest::qWaitFor([this] { return !walk()->isRunning(); }, 30000);
    }

    // The outputs' read goes out after everything sent before it; once the
    // caption shows an answer and the road is idle (a read back of the
    // outputs may fill the caption first), the simulator has logged all of
    // that.
    bool settle()
    {
        // Settling has side effects: it adds a coil read to the log and overwrites the lamps and
        // caption with the module's outputs. Compare lists of reads before calling it, or clear
        // the log afterwards.
        auto *caption = child<QLabel>(panel, "lbOutData");
        // Without this the text of an earlier answer would satisfy the wait below before the new
        // answer has come.
        caption->clear();
        child<QPushButton>(panel, "btGetOut")->click();
        return QTest::qWaitFor([this, caption] { return !caption->text().isEmpty() && roadIdle(*window); }, 20000);
    }
};

} // namespace

// If a check here fails, Qt Test runs none of the tests, so none of them works with settings
// outside the temporary folder.
void tst_counterbox::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

// Empties the settings before each test and each data row, so that nothing stored by one run can
// change how the next window starts.
void tst_counterbox::init()
{
    clearSettingsStore();
}

// Every listed register, in order, one read at a time; the view changes
// every widget it shows and sends nothing back.
void tst_counterbox::walkReadsAndNeverWrites()
{
    Bench bench;
    // Nonzero values make a widget that was never filled stand out. The run from 516 covers
    // several registers: 516=1 is the alarm mode, 518=0 the gate, 519=2 the input modes (first box
    // 0, second box 1) and 520=3 both alarm enables.
    const QJsonObject unit{{"holding", simBank({{0, {0, 5}},
                                                {16, {0, 100}},
                                                {32, {7, 8, 0}},
                                                {48, {2, 3}},
                                                {64, {1}},
                                                {150, {0, 9}},
                                                {514, {0x51}},
                                                {516, {1, 0, 0, 2, 3, 0}},
                                                {600, {1, 1}}})}};
    QVERIFY(bench.start(m_dir.path(), unit));
    // Lets queued events run first, so that a read posted while the panel was being made would be
    // seen by the count below.
    QCoreApplication::processEvents();
    QCOMPARE(bench.sim.requests().size(), 0);   // made, nothing read yet
    const QString unread = failedCheck(bench.panel, Unread);
    QVERIFY2(unread.isEmpty(), qPrintable(unread));

    // The list of reads is compared before settle(), the list of writes after it: only once later
    // traffic has gone through does an empty list show that filling the widgets sent nothing.
    QVERIFY(bench.readParams());
    QCOMPARE(simHoldingReads(bench.sim), WalkReads);
    QVERIFY(bench.settle());
    QCOMPARE(simValueWrites(bench.sim), QStringList());

    // The result is empty when every "widget.property=value" holds; otherwise it is used as the
    // failure message, so the report shows which check went wrong.
    const QString failed = failedCheck(bench.panel, {"lcdCount0.intValue=5", "edMax0.text=100", "edFilter0.text=7",
                                                     "edFilter1.text=8", "edTrigerLow.text=2", "edTrigerHigh.text=3",
                                                     "edPreValue0.text=9", "rbAlarmMode1.checked=true",
                                                     "group0.enabled=false", "group1.enabled=true",
                                                     "rbGate0.checked=true", "cbPins1.currentIndex=1",
                                                     "cbPins0.currentIndex=0", "chkStatusCount0.checked=true",
                                                     "chkStatusCount1.text=Счетчик включен",
                                                     // every register read is shown
                                                     "chkStatusFilter.checked=true",
                                                     "chkStatusFilter.text=Фильтр включен",
                                                     "cbRange.currentIndex=1", "chkAlarm0.checked=true",
                                                     "chkAlarm1.checked=true"});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

// Registers are given as "address=value,value", one run of consecutive registers per string. A
// "before" is there where an old value must be seen to go: without it, a widget left empty from
// the start would pass the check as well.
void tst_counterbox::view_data()
{
    QTest::addColumn<QString>("before");   // registers of a first walk ("" none)
    QTest::addColumn<QString>("after");    // registers of the walk looked at
    QTest::addColumn<QStringList>("checks");

    // A 32-bit value has its high word first. Here 65535 * 65536 + 65535 = 4294967295, which as a
    // signed count is -1.
    QTest::newRow("count -1") << "" << "0=65535,65535" << QStringList{"lcdCount0.intValue=-1"};
    // 1525 * 65536 = 99942400, plus 57600 gives 100000000, a count of nine digits. With the two
    // words swapped the number would be quite different.
    QTest::newRow("count 100000000") << "" << "2=1525,57600" << QStringList{"lcdCount1.intValue=100000000"};
    QTest::newRow("count lowest") << "" << "0=32768,0" << QStringList{"lcdCount0.intValue=-2147483648"};
    // A read shows the full 32 bits, 1 * 65536 + 0, although the writer of the same box refuses
    // anything above 65535.
    QTest::newRow("max 65536") << "" << "16=1,0" << QStringList{"edMax0.text=65536"};
    // The same pair of words that gives -1 for a count is shown here as 4294967295, because alarm
    // levels are displayed unsigned.
    QTest::newRow("alarm level unsigned") << "" << "102=65535,65535" << QStringList{"edAlarmLevel1.text=4294967295"};
    // Register 519 codes both boxes together. Bit 0 is the index of cbPins0; cbPins1 is 1 when
    // bits 0 and 1 differ. So 0 gives 0 and 0, 1 gives 1 and 1, 2 gives 0 and 1, 3 gives 1 and 0.
    // The same coding is used for writing.
    QTest::newRow("pins 0") << "519=1" << "519=0" << QStringList{"cbPins0.currentIndex=0", "cbPins1.currentIndex=0"};
    QTest::newRow("pins 1") << "" << "519=1" << QStringList{"cbPins0.currentIndex=1", "cbPins1.currentIndex=1"};
    QTest::newRow("pins 2") << "" << "519=2" << QStringList{"cbPins0.currentIndex=0", "cbPins1.currentIndex=1"};
    QTest::newRow("pins 3") << "" << "519=3" << QStringList{"cbPins0.currentIndex=1", "cbPins1.currentIndex=0"};
    // A value the panel has no choice for shows none, not the last read.
    QTest::newRow("pins 4 shows none") << "519=1" << "519=4"
                                       << QStringList{"cbPins0.currentIndex=-1", "cbPins1.currentIndex=-1"};
    QTest::newRow("gate 1") << "" << "518=1" << QStringList{"rbGate1.checked=true", "rbGate2.checked=false"};
    // Gate 1 is selected first, so the row fails if the old radio button stays checked when a code
    // without a button arrives.
    QTest::newRow("gate 3 shows none") << "518=1" << "518=3"
                                       << QStringList{"rbGate0.checked=false", "rbGate1.checked=false",
                                                      "rbGate2.checked=false"};
    // 81 (0x51) selects an item in the first walk and 82 (0x52) has none, so the box must go back
    // to index -1 instead of keeping the old choice.
    QTest::newRow("range 0x52 shows none") << "514=81" << "514=82" << QStringList{"cbRange.currentIndex=-1"};
    // Bit 0 enables the alarm of counter 0 and bit 1 that of counter 1, so 2 checks the second box
    // alone.
    QTest::newRow("alarm enables") << "" << "520=2"
                                   << QStringList{"chkAlarm0.checked=false", "chkAlarm1.checked=true"};
    // A mode other than 0 and 1: 5 is shown as mode 1, and the enabled group follows the radio
    // button.
    QTest::newRow("alarm mode 5") << "" << "516=5"
                                  << QStringList{"rbAlarmMode1.checked=true", "rbAlarmMode0.checked=false",
                                                 "group0.enabled=false", "group1.enabled=true"};
    // Mode 1 comes first so that the way back is tested as well: mode 0 must enable group0 again
    // and disable group1.
    QTest::newRow("alarm mode back to 0") << "516=1" << "516=0"
                                          << QStringList{"rbAlarmMode0.checked=true", "group0.enabled=true",
                                                         "group1.enabled=false"};
    // Text and colour belong to the state and have to change together with the check mark, as the
    // next row tests for switching off.
    QTest::newRow("counter 0 on") << "" << "600=1"
                                  << QStringList{"chkStatusCount0.checked=true",
                                                 "chkStatusCount0.text=Счетчик включен",
                                                 "chkStatusCount0.styleSheet=color:#c00000"};
    QTest::newRow("counter 1 off again") << "601=1" << "601=0"
                                         << QStringList{"chkStatusCount1.checked=false",
                                                        "chkStatusCount1.text=Счетчик выключен",
                                                        "chkStatusCount1.styleSheet=color:#0000ff"};
}

// Each row starts its own simulator and panel, so rows do not depend on each other. The registers
// are changed in the module directly, and the panel learns of them only through a walk.
void tst_counterbox::view()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QStringList, checks);

    Bench bench;
    QVERIFY(bench.start(m_dir.path(), QJsonObject()));
    // Splits one register string: "2=1525,57600" has its "=" at position 1, which gives address 2
    // and the values 1525 and 57600.
    auto apply = [&bench](const QString &registers) {
        const int eq = registers.indexOf(QLatin1Char('='));
        QVector<int> values;
        for (const QString &v : registers.mid(eq + 1).split(QLatin1Char(',')))
            values << v.toInt();
        return bench.sim.setRegisters(Unit, QStringLiteral("holding"), registers.left(eq).toInt(), values);
    };
    if (!before.isEmpty()) {
        QVERIFY(apply(before));
        QVERIFY(bench.readParams());
    }
    QVERIFY(apply(after));
    QVERIFY(bench.readParams());
    const QString failed = failedCheck(bench.panel, checks);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    // Setting boxes and radio buttons from code can fire the same signals as a user's action. This
    // shows that filling them in from a walk wrote nothing back.
    QVERIFY(bench.settle());
    QCOMPARE(simValueWrites(bench.sim), QStringList());
}

// The expected writes are compared exactly and in the order sent. "49=49" is address and value; a
// pair such as "150=1,4464" is one write of two registers, high word first.
void tst_counterbox::writers_data()
{
    // "read"; "reg:address=value" in the module; "edName=text" typed;
    // "click:name"; "index:name=n" set by the program, "choose:name=n"
    // chosen by the user
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<QString>("refusal");     // the warning's text, "" when none

    const QString notNumber = QStringLiteral("Данные не число");
    const QString word = QStringLiteral("Значение вне диапазона 0..65535");
    const QString threshold = QStringLiteral("Значение вне диапазона 0..49");
    // 49 is the highest threshold accepted; the row after it tries 50.
    QTest::newRow("high threshold") << "edTrigerHigh=49;click:btSetHTr" << QStringList{"49=49"} << "";
    // Out of range is refused as typed, never bent to fit.
    QTest::newRow("high threshold 50 refused") << "edTrigerHigh=50;click:btSetHTr" << QStringList() << threshold;
    QTest::newRow("low threshold") << "edTrigerLow=7;click:btSetLTr" << QStringList{"48=7"} << "";
    QTest::newRow("threshold letters") << "edTrigerHigh=abc;click:btSetHTr" << QStringList() << notNumber;
    QTest::newRow("threshold negative") << "edTrigerLow=-1;click:btSetLTr" << QStringList() << threshold;
    QTest::newRow("threshold empty") << "click:btSetLTr" << QStringList() << notNumber;
    QTest::newRow("filter") << "edFilter1=65535;click:btSetFilter1" << QStringList{"33=65535"} << "";
    QTest::newRow("filter negative") << "edFilter0=-1;click:btSetFilter0" << QStringList() << word;
    // 70000 = 1 * 65536 + 4464, so a preset needs both words. The same number in a maximum box is
    // refused further down.
    QTest::newRow("preset past 16 bits") << "edPreValue0=70000;click:btSetBegin0" << QStringList{"150=1,4464"} << "";
    // Negative presets go out in two's complement: -1 becomes 65535,65535.
    QTest::newRow("preset -1") << "edPreValue1=-1;click:btSetBegin1" << QStringList{"152=65535,65535"} << "";
    QTest::newRow("alarm level -1") << "edAlramLevel0=-1;click:btSetLevel0" << QStringList{"100=65535,65535"} << "";
    // Alarm levels accept the signed and the unsigned 32-bit range together, so 4294967295 and -1
    // lead to the same two words.
    QTest::newRow("alarm level top") << "edAlarmLevel1=4294967295;click:btSetLevel1" << QStringList{"102=65535,65535"}
                                     << "";
    QTest::newRow("alarm level too large") << "edAlramLevel0=4294967296;click:btSetLevel0" << QStringList()
                                           << "Значение вне диапазона -2147483648..4294967295";
    // The maximum takes two registers but only numbers up to 65535, so the high word written is 0.
    QTest::newRow("max") << "edMax0=65535;click:btSetMax0" << QStringList{"16=0,65535"} << "";
    QTest::newRow("max 1") << "edMax1=12;click:btSetMax1" << QStringList{"18=0,12"} << "";
    QTest::newRow("max past 16 bits") << "edMax0=70000;click:btSetMax0" << QStringList() << word;
    // A box filled by a read and not edited can be sent as it stands: 321 comes from the module
    // and goes back unchanged.
    QTest::newRow("value as read") << "reg:33=321;read;click:btSetFilter1" << QStringList{"33=321"} << "";
    // The alarm enables: register 520 alone (521 is not the panel's), as
    // read or as the user set both boxes.
    QTest::newRow("alarm enables set") << "click:chkAlarm0;click:chkAlarm1;click:btSetAlarm" << QStringList{"520=3"}
                                       << "";
    // Register 520 holds both enables. With chkAlarm0 still unread its bit is unknown, and writing
    // the register would mean inventing it, so nothing is sent.
    QTest::newRow("alarm enables, one unknown") << "click:chkAlarm1;click:btSetAlarm" << QStringList() << "";
    // The read gives bit 0 and the click adds bit 1: 1 + 2 = 3. A write of 2 would switch off the
    // other counter's alarm.
    QTest::newRow("alarm of counter 1 keeps counter 0's") << "reg:520=1;read;click:chkAlarm1;click:btSetAlarm"
                                                          << QStringList{"520=3"} << "";
    QTest::newRow("alarm enables as read") << "reg:520=2;read;click:btSetAlarm" << QStringList{"520=2"} << "";
    // Register 519 holds both inputs: not written with one unknown.
    QTest::newRow("inputs before a read") << "index:cbPins0=1" << QStringList() << "";
    // The read leaves both boxes at index 0. Changing the first gives 1 and 0, which is code 3.
    QTest::newRow("inputs isolated, not") << "read;index:cbPins0=1" << QStringList{"519=3"} << "";
    // Each change is written at once with the state of that moment: 1 and 0 gives 3, then 1 and 1
    // gives 1, hence two writes.
    QTest::newRow("inputs both") << "read;index:cbPins0=1;index:cbPins1=1" << QStringList{"519=3", "519=1"} << "";
    // Item 1 stands for code 81 (0x51). No read is needed before this, because the choice alone
    // determines the whole register.
    QTest::newRow("frequency chosen") << "choose:cbRange=1;click:btSetRange" << QStringList{"514=81"} << "";
    QTest::newRow("range unknown") << "click:btSetRange" << QStringList() << "";
    // 80 (0x50) has an item in the list, so the code that was read can be sent back without a new
    // choice.
    QTest::newRow("range as read") << "reg:514=80;read;click:btSetRange" << QStringList{"514=80"} << "";
    QTest::newRow("gate") << "click:rbGate1" << QStringList{"518=1"} << "";
    // One click toggles two radios: one write.
    QTest::newRow("gate changed after a read") << "read;click:rbGate1" << QStringList{"518=1"} << "";
    QTest::newRow("alarm mode") << "click:rbAlarmMode1" << QStringList{"516=1"} << "";
    QTest::newRow("alarm mode changed after a read") << "read;click:rbAlarmMode1" << QStringList{"516=1"} << "";
    QTest::newRow("filter on") << "click:chkStatusFilter" << QStringList{"64=1"} << "";
    QTest::newRow("counter 1 on") << "click:chkStatusCount1" << QStringList{"601=1"} << "";
    // The reset buttons write 1 and need no read beforehand, since the value does not depend on
    // the module's state.
    QTest::newRow("reset 0") << "click:btReset0" << QStringList{"602=1"} << "";
    QTest::newRow("reset 1") << "click:btReset1" << QStringList{"603=1"} << "";
}

// Plays the steps of a script in order on a fresh panel, then compares the writes, the warnings
// and, where nothing could be sent, the frame's status text.
void tst_counterbox::writers()
{
    QFETCH(QString, script);
    QFETCH(QStringList, writes);
    QFETCH(QString, refusal);

    Bench bench;
    QVERIFY(bench.start(m_dir.path(), QJsonObject()));
    ModalDialogHelper dialogs;
    // The answer is arranged before the steps run, because the warning comes up in the middle of
    // one of their clicks.
    if (!refusal.isEmpty())
        dialogs.answerMessageBox(QMessageBox::Ok);
    // Remembers whether the script read the module. The hint to read the parameters first is
    // expected only without a read, when there is neither a write nor a refusal.
    bool read = false;
    for (const QString &step : script.split(QLatin1Char(';'))) {
        if (step == QLatin1String("read")) {
            QVERIFY(bench.readParams());
            read = true;
        } else if (step.startsWith(QLatin1String("reg:"))) {
            const QStringList parts = step.mid(4).split(QLatin1Char('='));
            // Changes the module alone; the panel keeps what it shows until a "read" step follows.
            QVERIFY(bench.sim.setRegisters(Unit, QStringLiteral("holding"), parts.at(0).toInt(), {parts.at(1).toInt()}));
        } else if (step.startsWith(QLatin1String("click:"))) {
            // The common base class lets one step type serve push buttons, check boxes and radio
            // buttons.
            auto *button = child<QAbstractButton>(bench.panel, step.mid(6));
            QVERIFY(button);
            button->click();
        } else if (step.startsWith(QLatin1String("index:")) || step.startsWith(QLatin1String("choose:"))) {
            const QStringList parts = step.mid(step.indexOf(QLatin1Char(':')) + 1).split(QLatin1Char('='));
            auto *combo = child<QComboBox>(bench.panel, parts.at(0));
            combo->setCurrentIndex(parts.at(1).toInt());
            // QComboBox emits activated only for a choice by the user, not for setCurrentIndex().
            // Emitting it by hand makes this step count as the user's choice.
            if (step.startsWith(QLatin1String("choose:")))
                emit combo->activated(combo->currentIndex());
        } else {
            const int eq = step.indexOf(QLatin1Char('='));
            auto *edit = child<QLineEdit>(bench.panel, step.left(eq));
            edit->setText(step.mid(eq + 1));
            // setText() clears the modified flag, so without this line the text would look like
            // one set by the program.
            edit->setModified(true);   // as typed
        }
    }
    // Nothing sent, nothing wrong with a number: nothing read to send.
    if (writes.isEmpty() && refusal.isEmpty() && !read)
        QCOMPARE(frameStatus(bench.frame), QStringLiteral("Статус: : Сначала считайте параметры модуля"));
    QVERIFY(bench.settle());
    QCOMPARE(simValueWrites(bench.sim), writes);

    if (refusal.isEmpty()) {
        QCOMPARE(dialogs.titles(), QStringList());
    } else {
        QCOMPARE(dialogs.titles(), QStringList{"Запись в регистр модуля"});
        QCOMPARE(dialogs.texts(), QStringList{refusal});
    }
    // Catches any dialog that no answer was prepared for, also in the rows where a refusal is
    // expected.
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// A range code the list has no item for: the read leaves the box empty,
// and "Установить" asks for a choice, not for a read; nothing goes out.
void tst_counterbox::rangeCodeWithoutItem()
{
    Bench bench;
    QVERIFY(bench.start(m_dir.path(), QJsonObject()));
    // 99 has no item in the list, so after the walk the register has been read although the box is
    // empty. That differs from the unread state and leads to another message.
    QVERIFY(bench.sim.setRegisters(Unit, QStringLiteral("holding"), 514, {99}));
    QVERIFY(bench.readParams());
    QCOMPARE(child<QComboBox>(bench.panel, "cbRange")->currentIndex(), -1);
    child<QPushButton>(bench.panel, "btSetRange")->click();
    QCOMPARE(frameStatus(bench.frame), QStringLiteral("Статус: : ") + NoChoiceText);
    QVERIFY(bench.settle());
    QCOMPARE(simValueWrites(bench.sim), QStringList());
}

// Follows the four outputs from unknown, through a single lamp set by the user, to a full read and
// a write of all four. The states build on each other, so the order of the steps matters.
void tst_counterbox::outputs()
{
    Bench bench;
    QVERIFY(bench.start(m_dir.path(), QJsonObject{{"coils", QJsonObject{{"0", QJsonArray{1, 0, 1, 1}}}}}));
    auto *caption = child<QLabel>(bench.panel, "lbOutData");
    QCOMPARE(caption->text(), QStringLiteral("Данные на выходах: -"));

    // Before any read the outputs are unknown: "Задать" sends nothing; a
    // lamp the user turns on is sent alone.
    child<QPushButton>(bench.panel, "btSetOut")->click();
    // The lamp is a label, so it gets a mouse event instead of click(). From unknown, the first
    // click turns it to 1.
    QTest::mouseClick(child<QLabel>(bench.panel, "ledOut2"), Qt::LeftButton);
    QCOMPARE(child<QLabel>(bench.panel, "ledOut2")->text(), QStringLiteral("1"));
    // The other three outputs are still unknown, so there is no common value to show and the dash
    // stays.
    QCOMPARE(caption->text(), QStringLiteral("Данные на выходах: -"));
    child<QPushButton>(bench.panel, "btSetOut")->click();
    QVERIFY(bench.settle());
    QCOMPARE(simValueWrites(bench.sim), (QStringList{"c2=1"}));

    QVERIFY(bench.sim.setRegisters(Unit, QStringLiteral("coils"), 0, {1, 0, 1, 1}));
    // settle() has itself read the coils. Without clearing the log, the count of exactly one read
    // below would be wrong.
    bench.sim.clearLog();
    caption->clear();
    child<QPushButton>(bench.panel, "btGetOut")->click();
    // Output 0 is the lowest bit: 1, 0, 1, 1 is 1 + 4 + 8 = 13, shown as 0xD.
    QTRY_COMPARE(caption->text(), QStringLiteral("Данные на выходах: 0xD"));
    const QList<SimRequest> reads = bench.sim.requests({1});
    QCOMPARE(reads.size(), 1);
    QCOMPARE(reads.at(0).address, 0);
    QCOMPARE(reads.at(0).count, 4);
    QStringList texts;
    for (int i = 0; i < 4; ++i)
        texts << child<QLabel>(bench.panel, QStringLiteral("ledOut%1").arg(i))->text();
    QCOMPARE(texts, (QStringList{"1", "0", "1", "1"}));

    // The coils' reply went nowhere else: the walk reads register 0 itself.
    QVERIFY(bench.readParams());
    QCOMPARE(child<QLCDNumber>(bench.panel, "lcdCount0")->intValue(), 0);

    // Read outputs go back as read, the clicked one as set.
    bench.sim.clearLog();
    QTest::mouseClick(child<QLabel>(bench.panel, "ledOut1"), Qt::LeftButton);
    child<QPushButton>(bench.panel, "btSetOut")->click();
    QVERIFY(bench.settle());
    // All four go out, one write per coil, although only output 1 was clicked; the other three
    // carry the values read before.
    QCOMPARE(simValueWrites(bench.sim), (QStringList{"c0=1", "c1=1", "c2=1", "c3=1"}));
}

// The module starts with 1, 0, 1, 0, that is 1 + 4 = 0x5, and the clicks turn this into 0, 1, 0,
// 1, that is 2 + 8 = 0xA. Function 5 is the single-coil write, so a fault on it leaves the outputs
// as they were and reading them still works.
void tst_counterbox::outputsShowModuleAfterWrite_data()
{
    QTest::addColumn<QJsonObject>("fault"); // on the coil writes, or none
    QTest::addColumn<QString>("shown");     // the caption once the click has ended
    QTest::addColumn<QStringList>("lamps");
    QTest::newRow("refused") << QJsonObject{{"function", 5}, {"exception", 2}} << "0x5"
                             << QStringList{"1", "0", "1", "0"};
    QTest::newRow("unanswered") << QJsonObject{{"function", 5}, {"silent", true}} << "0x5"
                                << QStringList{"1", "0", "1", "0"};
    QTest::newRow("taken") << QJsonObject() << "0xA" << QStringList{"0", "1", "0", "1"};
}

// Every lamp clicked, then "Задать": once the writes have ended, the lamps
// and their caption show what the module's outputs are, not the clicks
// the module did not take.
void tst_counterbox::outputsShowModuleAfterWrite()
{
    QFETCH(QJsonObject, fault);
    QFETCH(QString, shown);
    QFETCH(QStringList, lamps);
    Bench bench;
    QJsonObject unit{{"coils", QJsonObject{{"0", QJsonArray{1, 0, 1, 0}}}}};
    if (!fault.isEmpty())
        unit.insert(QStringLiteral("faults"), QJsonArray{fault});
    QVERIFY(bench.start(m_dir.path(), unit));
    auto *caption = child<QLabel>(bench.panel, "lbOutData");
    // Here settle() serves to load the lamps: once all four outputs are known, each click inverts
    // one and the caption can follow.
    QVERIFY(bench.settle());
    QCOMPARE(caption->text(), QStringLiteral("Данные на выходах: 0x5"));
    for (int i = 0; i < 4; ++i)
        QTest::mouseClick(child<QLabel>(bench.panel, QStringLiteral("ledOut%1").arg(i)), Qt::LeftButton);
    QCOMPARE(caption->text(), QStringLiteral("Данные на выходах: 0xA"));
    bench.sim.clearLog();
    child<QPushButton>(bench.panel, "btSetOut")->click();
    // The road may be idle before the first write has gone out, so at least one logged coil write
    // is required too. The long limit leaves room for writes that are never answered.
    QVERIFY(QTest::qWaitFor([&] { return !bench.sim.requests({5}).isEmpty() && roadIdle(*bench.window); }, 30000));
    // In the two fault rows the caption has to change from 0xA back to 0x5, which takes the read
    // after the writes; therefore it is polled.
    QTRY_COMPARE_WITH_TIMEOUT(caption->text(), QStringLiteral("Данные на выходах: ") + shown, 10000);
    QStringList texts;
    for (int i = 0; i < 4; ++i)
        texts << child<QLabel>(bench.panel, QStringLiteral("ledOut%1").arg(i))->text();
    QCOMPARE(texts, lamps);
}

// Register 33 answers with an exception, so the walk must stop at its sixth read and drop
// everything it has collected.
void tst_counterbox::exceptionStopsWalk()
{
    Bench bench;
    // Registers 0 and 16 lie before the failing one and hold 42 and 7. Values shown too early
    // would therefore appear in lcdCount0 and edMax0 and fail the check.
    const QJsonObject unit{{"holding", simBank({{0, {0, 42}}, {16, {0, 7}}})},
                           {"faults", QJsonArray{QJsonObject{{"function", 3}, {"address", 33}, {"exception", 2}}}}};
    QVERIFY(bench.start(m_dir.path(), unit));
    QVERIFY(bench.readParams());
    QCOMPARE(simHoldingReads(bench.sim), WalkReads.mid(0, 6));
    // Nothing shown, not even what was read before the failure; the
    // frame names the register.
    const QString unread = failedCheck(bench.panel, Unread);
    QVERIFY2(unread.isEmpty(), qPrintable(unread));
    QVERIFY2(frameStatus(bench.frame).contains(QStringLiteral("0x0021")), qPrintable(frameStatus(bench.frame)));

    // A second press starts again at register 0. It neither continues at the failed register nor
    // skips it.
    bench.sim.clearLog();
    QVERIFY(bench.readParams());
    QCOMPARE(simHoldingReads(bench.sim), WalkReads.mid(0, 6));
}

// Another address: what the panel showed was another module's.
void tst_counterbox::followsFrameAddress()
{
    Bench bench;
    QVERIFY(bench.start(m_dir.path(), QJsonObject{{"holding", simBank({{33, {5}}, {514, {0x50}}})}}));
    QVERIFY(bench.readParams());
    // Makes sure that something of the old module is on view; otherwise the empty panel checked
    // below would prove nothing.
    QCOMPARE(child<QLineEdit>(bench.panel, "edFilter1")->text(), QStringLiteral("5"));
    // The slot is called directly with an address other than Unit. No read follows, so the panel
    // has to clear itself on the change alone.
    bench.panel->onModulIDChanged(9);
    const QString unread = failedCheck(bench.panel, Unread);
    QVERIFY2(unread.isEmpty(), qPrintable(unread));
    QCOMPARE(child<QLabel>(bench.panel, "lbOutData")->text(), QStringLiteral("Данные на выходах: -"));
}

// Replies the walk did not ask for change nothing; a short one leaves the
// widgets of its missing registers unread.
void tst_counterbox::shortAndForeignReplies()
{
    CounterBox panel(2);
    PanelRecorder link(&panel);
    // Zeros for every address the walk can ask for, the highest being 601, so that the replies
    // prepared below are the only irregular ones.
    for (int a = 0; a < 700; ++a)
        link.holding[a] = 0;
    // Registers 17 and 19 are the low words of the two maxima. With the reply for 16 cut short, 33
    // must not appear, while 44 from the complete reply for 18 must.
    link.holding[17] = 33;
    link.holding[18] = 0;
    link.holding[19] = 44;
    link.setReply(QModbusDataUnit::HoldingRegisters, 16, PanelRecorder::Short);
    link.setReply(QModbusDataUnit::HoldingRegisters, 32, PanelRecorder::Foreign);
    child<QPushButton>(&panel, "bntReadParams")->click();
    QVERIFY(link.waitIdle());
    QCOMPARE(link.reads.size(), 5);   // waits at 32: its answer came for 33

    // A coil reply at another address and a holding reply nobody waits for.
    link.reply(QModbusDataUnit(QModbusDataUnit::Coils, 1, {1, 1, 1}));
    link.reply(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0, {0, 99}));
    QCOMPARE(child<QLabel>(&panel, "lbOutData")->text(), QStringLiteral("Данные на выходах: -"));
    // This removes both prepared replies, so the short one for 16 has to be set again. Register 32
    // is now answered properly and the walk can finish.
    link.clearReplies();
    link.setReply(QModbusDataUnit::HoldingRegisters, 16, PanelRecorder::Short);
    child<QPushButton>(&panel, "bntReadParams")->click();
    QVERIFY(link.waitIdle());
    // The list of reads was not cleared: five from the stalled walk and twenty from the new one. A
    // read set off by the stray replies would make the number larger.
    QCOMPARE(link.reads.size(), 5 + 20);
    QCOMPARE(child<QLineEdit>(&panel, "edMax0")->text(), QString());
    QCOMPARE(child<QLineEdit>(&panel, "edMax1")->text(), QStringLiteral("44"));
    QCOMPARE(child<QLCDNumber>(&panel, "lcdCount0")->intValue(), 0);
    QVERIFY(link.writes.isEmpty());
}

// The frame of the real opener: nothing of the module before a read;
// ticking counter 1's alarm after it keeps counter 0's; an input mode
// changed before a read resets nothing.
void tst_counterbox::throughOpener()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(
        sim, m_dir.path(),
        QJsonObject{{"units", QJsonObject{{QString::number(Unit),
                                           QJsonObject{{"holding", simBank({{0, {0, 10}}, {2, {0, 11}}, {519, {2}},
                                                                            {520, {1, 0x55}}})}}}}}},
        {{"Port/TimeOut", 2000}, {"Port/Retries", 0}}));
    QVERIFY(w);
    // The address is set before the frame is built, so the panel starts out with the module that
    // the simulator answers for.
    w->onSetCurrentID(Unit);
    ModulForm *frame = w->buildFrame(QStringLiteral("open2C"));
    QVERIFY(frame);
    auto *panel = frame->findChild<CounterBox *>();
    QVERIFY(panel);
    const QString unread = failedCheck(panel, Unread);
    QVERIFY2(unread.isEmpty(), qPrintable(unread));

    // Changed while register 519 is still unread. The walk then has to show the module's own 2
    // again, which puts cbPins1 at index 1.
    child<QComboBox>(panel, "cbPins0")->setCurrentIndex(1);
    child<QPushButton>(panel, "bntReadParams")->click();
    auto *walk = panel->findChild<RegisterWalk *>();
    QVERIFY(QTest::qWaitFor([walk] { return !walk->isRunning(); }, 30000));
    QCOMPARE(child<QLCDNumber>(panel, "lcdCount1")->intValue(), 11);
    QCOMPARE(child<QComboBox>(panel, "cbPins1")->currentIndex(), 1);
    QVERIFY(child<QCheckBox>(panel, "chkAlarm0")->isChecked());
    child<QCheckBox>(panel, "chkAlarm1")->click();
    child<QPushButton>(panel, "btSetAlarm")->click();
    QStringList writes;
    QVERIFY(waitSimWrites(sim, Unit, 1, &writes));
    // The read gave 1 and the click adds 2, so 3 is written with function 6 to register 520 alone.
    // The 0x55 next to it in 521 is left untouched.
    QCOMPARE(writes, QStringList{simWrite(6, 520, {3})});
    // The frame goes while the window and the simulator still exist; those two are destroyed only
    // at the end of the scope.
    delete frame;
}

// The Modbus function in "refused" selects the case: 6 refuses the write, so the old value must
// return; 3 lets the write through but fails the read after it, so the control must look unread; 0
// refuses nothing.
void tst_counterbox::writeAtOnceShowsModule_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<int>("reg");           // what the control writes
    QTest::addColumn<int>("held");          // what the module holds there
    QTest::addColumn<int>("refused");       // the function refused there (exception 4), or 0
    QTest::addColumn<QString>("script");    // "click:name", "index:name=n", "read:button", by ";"
    QTest::addColumn<QString>("written");   // as simValueWrites
    QTest::addColumn<QStringList>("shown"); // once read back

    const QString two = QStringLiteral("open2C");
    const QString four = QStringLiteral("open4C");
    QTest::newRow("counter 1, refused") << two << 601 << 0 << 6 << "click:chkStatusCount1" << "601=1"
                                        << QStringList{"chkStatusCount1.checked=false",
                                                       "chkStatusCount1.text=Счетчик выключен"};
    QTest::newRow("counter 1, taken") << two << 601 << 0 << 0 << "click:chkStatusCount1" << "601=1"
                                      << QStringList{"chkStatusCount1.checked=true",
                                                     "chkStatusCount1.text=Счетчик включен"};
    QTest::newRow("counter 1, read back refused") << two << 601 << 0 << 3 << "click:chkStatusCount1" << "601=1"
                                                  << QStringList{"chkStatusCount1.tristate=true",
                                                                 "chkStatusCount1.text=Счетчик 1"};
    QTest::newRow("counter 0, refused") << two << 600 << 0 << 6 << "click:chkStatusCount0" << "600=1"
                                        << QStringList{"chkStatusCount0.checked=false",
                                                       "chkStatusCount0.text=Счетчик выключен"};
    QTest::newRow("filter, refused") << two << 64 << 0 << 6 << "click:chkStatusFilter" << "64=1"
                                     << QStringList{"chkStatusFilter.checked=false",
                                                    "chkStatusFilter.text=Фильтр выключен"};
    // The module holds 1, so after the refused 2 the first gate button must be checked again,
    // although the click had already moved the selection.
    QTest::newRow("gate, refused") << two << 518 << 1 << 6 << "click:rbGate2" << "518=2"
                                   << QStringList{"rbGate1.checked=true", "rbGate2.checked=false"};
    QTest::newRow("alarm mode, refused") << two << 516 << 0 << 6 << "click:rbAlarmMode1" << "516=1"
                                         << QStringList{"rbAlarmMode0.checked=true", "rbAlarmMode1.checked=false",
                                                        "group0.enabled=true", "group1.enabled=false"};
    // The read is needed because register 519 codes both boxes. It holds 2, indexes 0 and 1; the
    // change gives 1 and 1, which is code 1, and the refusal must bring 0 and 1 back.
    QTest::newRow("input modes, refused") << two << 519 << 2 << 6 << "read:bntReadParams;index:cbPins0=1" << "519=1"
                                          << QStringList{"cbPins0.currentIndex=0", "cbPins1.currentIndex=1"};
    // In this panel register 602 switches counter 2, while the two-channel panel uses the same
    // address for a reset. An address therefore means something only together with its opener.
    QTest::newRow("four: counter 2, refused") << four << 602 << 0 << 6 << "click:chkStCount2" << "602=1"
                                              << QStringList{"chkStCount2.checked=false", "chkStCount2.text=Выкл."};
    QTest::newRow("four: counter 2, taken") << four << 602 << 0 << 0 << "click:chkStCount2" << "602=1"
                                            << QStringList{"chkStCount2.checked=true", "chkStCount2.text=Вкл."};
    QTest::newRow("four: filter 1, refused") << four << 65 << 0 << 6 << "click:chkStFilter1" << "65=1"
                                             << QStringList{"chkStFilter1.checked=false", "chkStFilter1.text=Выкл."};
    QTest::newRow("four: filter 1, read back refused") << four << 65 << 0 << 3 << "click:chkStFilter1" << "65=1"
                                                       << QStringList{"chkStFilter1.tristate=true",
                                                                      "chkStFilter1.text=-"};
}

// A control that writes at once, in the frame of the real opener: what it
// wrote reaches the module, the write is told as it ended on the frame's
// status line and in the run log, and once the register has been read back
// the control shows what the module holds (the module's own value when it
// refused the write; nothing when the read back failed).
void tst_counterbox::writeAtOnceShowsModule()
{
    QFETCH(QString, opener);
    QFETCH(int, reg);
    QFETCH(int, held);
    QFETCH(int, refused);
    QFETCH(QString, script);
    QFETCH(QString, written);
    QFETCH(QStringList, shown);

    QJsonObject unit{{"holding", simBank({{reg, {held}}})}};
    if (refused)
        unit.insert("faults", QJsonArray{QJsonObject{{"function", refused}, {"address", reg}, {"exception", 3}}});
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(),
                                              QJsonObject{{"units", QJsonObject{{QString::number(Unit), unit}}}},
                                              {{"Port/TimeOut", 2000}, {"Port/Retries", 0}}));
    QVERIFY(w);
    w->onSetCurrentID(Unit);
    // Declared after the window and the simulator, so it is destroyed before them, also when a
    // check ends the test early.
    QScopedPointer<ModulForm> frame(w->buildFrame(opener));
    QVERIFY(frame);
    // The two panels are different classes; the casts give both branches the common type that the
    // rest of the test works with.
    QWidget *panel = opener == QLatin1String("open2C") ? static_cast<QWidget *>(frame->findChild<CounterBox *>())
                                                       : static_cast<QWidget *>(frame->findChild<FourCounter *>());
    QVERIFY(panel);
    // The frame reads its block a second after it opens: that read is done
    // and forgotten before the script, so that only the control's own
    // reads are logged.
    QVERIFY(waitFrameRead(frame.data()));
    const QList<RegisterWalk *> walks = panel->findChildren<RegisterWalk *>();
    // A walk can still be running between two requests while the road is empty for a moment, so
    // both conditions are needed.
    auto idle = [&w, &walks] {
        return roadIdle(*w) && std::none_of(walks.cbegin(), walks.cend(), [](RegisterWalk *k) { return k->isRunning(); });
    };
    QVERIFY(QTest::qWaitFor(idle, 30000));
    sim.clearLog();

    for (const QString &step : script.split(QLatin1Char(';'))) {
        // Takes the widget name from any kind of step: "index:cbPins0=1" gives "cbPins0=1" after
        // the colon and "cbPins0" before the equals sign.
        const QString name = step.section(QLatin1Char(':'), 1).section(QLatin1Char('='), 0, 0);
        if (step.startsWith(QLatin1String("read:"))) {
            child<QPushButton>(panel, name)->click();
            QVERIFY(QTest::qWaitFor(idle, 30000));
            // The walk has logged all its reads. They are dropped so that the single read expected
            // at the end can only be the one after the write.
            sim.clearLog();
        } else if (step.startsWith(QLatin1String("index:"))) {
            child<QComboBox>(panel, name)->setCurrentIndex(step.section(QLatin1Char('='), 1).toInt());
        } else {
            child<QAbstractButton>(panel, name)->click();
        }
    }
    QStringList writes;
    QVERIFY(waitSimWrites(sim, Unit, 1, &writes));
    // waitSimWrites() covers the write alone. The read back comes after it, and the control shows
    // its final state only once that has ended.
    QVERIFY(QTest::qWaitFor(idle, 20000));
    const QString wrong = failedCheck(panel, shown);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    // What was written, and the register read back after it.
    QCOMPARE(simValueWrites(sim), QStringList{written});
    // Exactly one register is read back with function 3, not the whole list of the walk.
    QCOMPARE(simReads(sim, Unit), QStringList{simRead(3, reg, 1)});

    // toUpper() applies to the digits alone, so the "0x" stays in lower case: register 602 gives
    // "0x025A" and 601 gives "0x0259".
    const QString where = QStringLiteral("ID:%1 регистр 0x").arg(Unit) + QStringLiteral("%1").arg(reg, 4, 16, QLatin1Char('0')).toUpper();
    // Only a refused write is reported as not written. When the read back fails (function 3) the
    // write itself has succeeded, and the log must still say so.
    const QString told = refused == 6 ? QStringLiteral("Не записано: ") + where
                                            + QStringLiteral(" - Write response error: Modbus-Ошибка протокола (Mobus exception: 0x3)")
                                      : QStringLiteral("Записано: ") + where;
    QVERIFY2(w->runLog().contains(told), qPrintable(w->runLog().join(QLatin1Char('\n'))));
    if (refused == 6)
        QCOMPARE(frameStatus(frame.data()), QStringLiteral("Ошибка: ") + told);
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(tst_counterbox)
#include "tst_counterbox.moc"
