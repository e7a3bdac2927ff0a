/*
 * Opens resistance-thermometer frames in a real main window and checks both what they show and
 * what they send over the wire to a simulator process. A test builds the simulator and window,
 * hands over a lambda to work the frame while it is open, then triggers the opener. The lambda
 * stores widget states and request logs in the test's local variables, and these are compared
 * after the frame has closed. Clearing the simulator's log before a step ties the requests found
 * afterwards to that step.
 */
#include <QtTest>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLCDNumber>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "dialogfixture.h"
#include "display.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "pid_modul.h"
#include "pid_ploter.h"
#include "rtd_modul.h"
#include "simlog.h"
#include "simprocess.h"
#include "windowfixture.h"

// The four-input resistance-thermometer frames opened by the real openers
// of the main window (menu and module list), against simulated modules
// over Modbus TCP.
class tst_rtd_e2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void menuModule();
    void scannedModuleWithDisplay();
    void scannedChartModule();

private:
    MainWindow *connectedWindow(SimProcess &sim);

    // Shared by the tests for the settings folder and the windows' files; Qt removes the directory
    // when the test object is destroyed.
    QTemporaryDir m_dir;
};

namespace {

// The order matters, since the log is compared as a list: 0x202, 0x203 and the mask 0x600 first,
// then four ranges from 0x700 and four wire states from 0x900. The first argument is the Modbus
// function, 3 for holding registers.
const QStringList SettingsReads = {simRead(3, 0x202, 1), simRead(3, 0x203, 1), simRead(3, 0x600, 1),
                                   simRead(3, 0x700, 1), simRead(3, 0x701, 1), simRead(3, 0x702, 1),
                                   simRead(3, 0x703, 1), simRead(3, 0x900, 1), simRead(3, 0x901, 1),
                                   simRead(3, 0x902, 1), simRead(3, 0x903, 1)};

// Inputs 0 and 2 on, ranges [28], [23], [20], [2C], display in host mode.
QJsonObject rtdUnit(const char *name)
{
    // An array fills consecutive registers, so 0x202 holds 0x21 and 0x203 holds 0. Mask 0x0005 has
    // bits 0 and 2 set, and the 1 at 0x901 is the broken wire that menuModule() expects on input
    // 1.
    return QJsonObject{{"name", name},
                       {"input", QJsonObject{{"0", QJsonArray{16384, -16384, 0, 32767}}}},
                       {"holding", QJsonObject{{"0x202", QJsonArray{0x21, 0}}, {"0x600", 0x0005},
                                               {"0x700", QJsonArray{0x28, 0x23, 0x20, 0x2C}},
                                               {"0x900", QJsonArray{0, 1, 0, 0}}, {"0x806", 2}}}};
}

// Runs the settings read of the frame's panel and waits until it is shown.
bool readSettings(RTD_Modul *panel)
{
    child<QPushButton>(panel, QStringLiteral("btReadSettings"))->click();
    // Box 2 stands for mask bit 2, which both units have set. Callers take the log straight after
    // this wait, so they rely on the box being checked after the last of the eleven reads, not as
    // soon as the mask arrives. A timeout returns false.
    return QTest::qWaitFor([&] { return child<QCheckBox>(panel, QStringLiteral("chkBL2"))->isChecked(); }, 20000);
}

} // namespace

void tst_rtd_e2e::initTestCase()
{
    kxInitResources();
    // A failure here makes Qt Test skip the test functions, so none runs without its settings
    // folder.
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_rtd_e2e::init()
{
    // Qt Test calls this before each test function, so settings stored by one window do not reach
    // the next test.
    clearSettingsStore();
}

MainWindow *tst_rtd_e2e::connectedWindow(SimProcess &sim)
{
    // Both units hold the same registers and differ in name and address, so the frames that open
    // differ by module name alone.
    const QJsonObject units{{"2", rtdUnit("KXS-4RTD")}, {"3", rtdUnit("4RTDn3")}};
    // The caller owns the window and must check it for null. It declares the simulator first, so
    // that the window is destroyed before it. Zero retries keep repeated requests out of the logs,
    // which are compared exactly.
    return newTcpWindow(sim, m_dir.path(), QJsonObject{{"unknown_unit", "exception"}, {"units", units}},
                        {{"Port/TimeOut", 2000}, {"Port/Retries", 0}, {"Port/TimeWrite", 20}});
}

// "KXS-4RTD" from the menu: no display tab; the settings read and one
// input written back through the frame.
void tst_rtd_e2e::menuModule()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(connectedWindow(sim));
    QVERIFY(w);
    // A menu entry carries no module address, so it has to be set before the trigger. The tests
    // that open a module list line need no such call.
    w->onSetCurrentID(2);
    ModalDialogHelper dialogs;

    QString wire1;
    QStringList reads, writes;
    bool shown = false, valueShown = false, written = false, registered = false;
    double value0 = 0;
    FrameLook seen;
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        seen = lookAtFrame(frame);
        auto *panel = frame->findChild<RTD_Modul *>();
        // Leaving early keeps the flags false, so the checks after the frame fail instead of a
        // null pointer being used.
        if (!panel || !frame->findChild<PID_Modul *>())
            return;
        registered = w->receiverFor(RTD_Modul::PanelCode) == panel && !w->receiverFor(Display::PanelCode);

        sim.clearLog();
        shown = readSettings(panel);
        reads = simReads(sim, 2);
        wire1 = child<QLineEdit>(panel, QStringLiteral("edStatus1"))->text();
        child<QPushButton>(panel, QStringLiteral("btReadValue"))->click();
        // The expected value is about 50.0015, so a threshold of 49 ends the wait once the scaled
        // reading is on the display.
        valueShown = QTest::qWaitFor(
            [&] { return child<QLCDNumber>(panel, QStringLiteral("lcd0"))->value() > 49; }, 20000);
        value0 = child<QLCDNumber>(panel, QStringLiteral("lcd0"))->value();

        sim.clearLog();
        // Input 1 is off in the mask, yet its range can still be set from code. Item 2 is code
        // 0x22, and the write sends that range first and then the unchanged mask 0x0005.
        child<QComboBox>(panel, QStringLiteral("cbChanels"))->setCurrentIndex(1);
        child<QComboBox>(panel, QStringLiteral("cbRange1"))->setCurrentIndex(2);
        child<QPushButton>(panel, QStringLiteral("btWriteChanel"))->click();
        written = waitSimWrites(sim, 2, 2, &writes);
    }));
    action(*w, QStringLiteral("KXS-4RTD"))->trigger();
    QVERIFY(dialogs.waitAnswered());

    QCOMPARE(seen.name, QStringLiteral("DA4VUZ"));
    QCOMPARE(seen.caption, QStringLiteral("Форма:  4-х входов термосопротивлений"));
    QCOMPARE(seen.tabs, (QStringList{" [Входы термосопротивлений] ", " [ПИД]"}));
    QVERIFY(registered);
    QVERIFY(shown);
    QCOMPARE(reads, SettingsReads);
    QCOMPARE(wire1, QStringLiteral("Разрыв"));
    QVERIFY(valueShown);
    // Range 0x28 runs from -80 to 100. The word is scaled by the upper bound alone, with 32767 as
    // full scale, so the lower bound plays no part.
    QCOMPARE(value0, 100.0 * 16384 / 32767);
    QVERIFY(written);
    QCOMPARE(writes, (QStringList{simWrite(6, 0x701, {0x22}), simWrite(6, 0x600, {0x0005})}));
    QCOMPARE(dialogs.unexpected(), QStringList());
    // Once the frame has closed, the window must no longer route answers to its panel.
    QVERIFY(!w->receiverFor(RTD_Modul::PanelCode));
}

// "KXS-4RTD" from the module list: the display tab comes third, reads the
// display mode with the channel formats and sends the display a number.
void tst_rtd_e2e::scannedModuleWithDisplay()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(connectedWindow(sim));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    QString mode, hex;
    QStringList reads, displayReads, writes;
    bool shown = false, modeRead = false, written = false;
    FrameLook seen;
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        seen = lookAtFrame(frame);
        auto *panel = frame->findChild<RTD_Modul *>();
        auto *display = frame->findChild<Display *>();
        if (!panel || !display)
            return;
        sim.clearLog();
        shown = readSettings(panel);
        reads = simReads(sim, 2);

        sim.clearLog();
        auto *cbMode = child<QComboBox>(display, QStringLiteral("cbMode"));
        child<QPushButton>(display, QStringLiteral("btRead"))->click();
        // Register value 2 at 0x806 selects item 1 of the list, so the index is not the register's
        // value.
        modeRead = QTest::qWaitFor([&] { return cbMode->currentIndex() == 1; }, 20000);
        mode = cbMode->currentText();
        displayReads = simReads(sim, 2);

        // Typed by the user: the number is all the user's.
        auto *edValue = child<QLineEdit>(display, QStringLiteral("edValue"));
        // Selecting the old text lets the typed digits replace it. 40000 is 0x9C40, above 32767,
        // so it also shows that the word is taken as unsigned.
        edValue->selectAll();
        QTest::keyClicks(edValue, QStringLiteral("40000"));
        hex = child<QLabel>(display, QStringLiteral("lbHex"))->text();
        child<QPushButton>(display, QStringLiteral("btOut"))->click();
        written = waitSimWrites(sim, 2, 1, &writes);
    }));
    openListedModule(*w, QStringLiteral("KXS-4RTD ID:2"));
    QVERIFY(dialogs.waitAnswered());

    QCOMPARE(seen.name, QStringLiteral("DA4VUZ"));
    QCOMPARE(seen.tabs, (QStringList{" [Входы термосопротивлений] ", " [ПИД]", " [Дисплей] "}));
    QVERIFY(shown);
    QCOMPARE(reads, SettingsReads);
    QVERIFY(modeRead);
    QCOMPARE(mode, QStringLiteral("Ведомый ПК"));
    QCOMPARE(displayReads, (QStringList{simRead(3, 0x806, 1), simRead(3, 0x800, 4)}));
    QCOMPARE(hex, QStringLiteral("0x9C40"));
    QVERIFY(written);
    QCOMPARE(writes, QStringList{simWrite(6, 0x808, {0x9C40})});
    QCOMPARE(dialogs.unexpected(), QStringList());
    QVERIFY(!w->receiverFor(Display::PanelCode));
}

// "4RTDn3" from the module list: the regulator chart of four channels
// takes input 0's range, read or chosen.
void tst_rtd_e2e::scannedChartModule()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(connectedWindow(sim));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    QStringList reads, writes;
    int chanels = 0;
    bool shown = false, written = false;
    QList<double> readBounds, chosenBounds;
    FrameLook seen;
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        seen = lookAtFrame(frame);
        auto *panel = frame->findChild<RTD_Modul *>();
        auto *ploter = frame->findChild<PID_Ploter *>();
        if (!panel || !ploter)
            return;
        chanels = child<QComboBox>(ploter, QStringLiteral("cbChanel"))->count();
        // Reads the boxes anew at each call, so the same lambda gives the bounds after the read
        // and again after the pick.
        auto bounds = [ploter] {
            return QList<double>{child<QDoubleSpinBox>(ploter, QStringLiteral("edMIN"))->value(),
                                 child<QDoubleSpinBox>(ploter, QStringLiteral("edMAX"))->value()};
        };
        sim.clearLog();
        shown = readSettings(panel);
        reads = simReads(sim, 3);
        readBounds = bounds();
        // Item 10 is code 0x2A, -200 to 600. The bounds are taken before any write, so the chart
        // has to follow the choice itself.
        child<QComboBox>(panel, QStringLiteral("cbRange0"))->setCurrentIndex(10);
        chosenBounds = bounds();

        sim.clearLog();
        child<QPushButton>(panel, QStringLiteral("btWriteAll"))->click();
        // Ten writes are two common settings plus a range and a mask for each of four inputs.
        written = waitSimWrites(sim, 3, 10, &writes);
    }));
    openListedModule(*w, QStringLiteral("KXS-4RTDn3 ID:3"));
    QVERIFY(dialogs.waitAnswered());

    QCOMPARE(seen.name, QStringLiteral("DA4DUDa3"));
    QCOMPARE(seen.tabs, (QStringList{" [Входы термосопротивлений] ", " [ПИД-N]"}));
    QCOMPARE(chanels, 4);
    QVERIFY(shown);
    QCOMPARE(reads, SettingsReads);
    QCOMPARE(readBounds, (QList<double>{-80, 100}));
    QCOMPARE(chosenBounds, (QList<double>{-200, 600}));
    QVERIFY(written);
    // Single writes, each as it comes: they may reach the module in any order.
    QStringList expected = {simWrite(6, 0x202, {0x21}), simWrite(6, 0x203, {0}), simWrite(6, 0x700, {0x2A}),
                            simWrite(6, 0x701, {0x23}), simWrite(6, 0x702, {0x20}), simWrite(6, 0x703, {0x2C})};
    // The mask goes out once per input, so the same write is expected four times. Sorting keeps
    // duplicates, and a missing or extra one still fails the comparison.
    for (int i = 0; i < 4; ++i)
        expected << simWrite(6, 0x600, {0x0005});
    QStringList got = writes;
    got.sort();
    expected.sort();
    QCOMPARE(got, expected);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

QTEST_MAIN(tst_rtd_e2e)
#include "tst_rtd_e2e.moc"
