/*
 * Opens module frames on the real main window, through menu actions, the module list or
 * buildFrame, and checks both what the frame shows and which Modbus requests the simulated module
 * logged. A frame opened by an action or from the list is modal, so the steps inside it are handed
 * to ModalDialogHelper as a lambda before it is opened, and the simulator's log is compared after
 * waitAnswered. Log lines read as unit, function, hex address and count, with written values after
 * "=". Each test starts its own simulator and window.
 */
#include <QtTest>

#include <QAction>
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include "dataunits.h"
#include "dialogfixture.h"
#include "dinputbox.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "outputbox.h"
#include "qledlabel.h"
#include "simlog.h"
#include "simprocess.h"
#include "windowfixture.h"

// The discrete output and input boxes in the frames their openers build,
// on the real main window against a simulated module over Modbus TCP.
class tst_discrete_e2e : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this once before all tests, and init() before each test function and each of
    // its data rows.
    void initTestCase();
    void init();

    void outputsWithInputsTab();
    void highVoltagePollStopsWithFrame();
    void relaysFromModuleList();
    void moduleListRows_data();
    void moduleListRows();
    void outputsUnreadWriteNothing_data();
    void outputsUnreadWriteNothing();

private:
    MainWindow *window(SimProcess &sim);

    // Holds the settings folder and is also handed to every test window; it is deleted together
    // with the test object.
    QTemporaryDir m_dir;
};

namespace {

// Builds one simulated unit. The register keys are decimal addresses: 768 is 0x300, so its list
// puts 0x0005 at 0x300 and 0x00A0 at 0x301, the mask that outputsWithInputsTab reads. Only the
// name and the discrete inputs differ between units.
QJsonObject unit(const char *name, const QJsonArray &discrete)
{
    return QJsonObject{{"name", name},
                       {"holding", QJsonObject{{"0", 0}, {"212", QJsonArray{0x312E, 0x3030, 0, 0}},
                                               {"512", 1}, {"513", 6}, {"517", 1}, {"522", 0},
                                               {"768", QJsonArray{0x0005, 0x00A0}}}},
                       {"coils", QJsonObject{{"0", QJsonArray{0, 0, 0, 0}}}},
                       {"discrete", QJsonObject{{"0", discrete}}}};
}

} // namespace

void tst_discrete_e2e::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_discrete_e2e::init()
{
    // Settings left by one window would otherwise carry over into the next test's window.
    clearSettingsStore();
}

// Gives a window connected to the simulator, which must outlive it; hence sim is declared before
// the window in each test. The caller owns the result and checks it for null.
MainWindow *tst_discrete_e2e::window(SimProcess &sim)
{
    QJsonArray sixteen;
    // Inputs 0 and 15 are on, which the box must later show as 0x8001.
    for (int n = 0; n < 16; ++n)
        sixteen << (n == 0 || n == 15 ? 1 : 0);
    const QJsonObject profile{{"unknown_unit", "exception"},
                              {"units", QJsonObject{{"1", unit("KXS-16DO", QJsonArray{1, 0, 1})},
                                                    {"2", unit("KXS-16HV", sixteen)},
                                                    {"4", unit("KXS-8R", QJsonArray{0})}}}};
    return newTcpWindow(sim, m_dir.path(), profile, {{"Port/TimeOut", 2000}, {"Port/Retries", 0}});
}

// "KXS-16DO": the output box and the inputs tab; each reply reaches the
// tab that read.
void tst_discrete_e2e::outputsWithInputsTab()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(window(sim));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    QAction *a = action(*w, QStringLiteral("KXS-16DO"));
    QVERIFY(a && a->isEnabled());

    QString name;
    QStringList tabs;
    // A failed check inside the lambda returns only from the lambda. This flag, set as its last
    // step, tells the test that the steps ran to the end.
    bool done = false;
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        name = child<QLabel>(frame, "lbName")->text();
        tabs = frameTabs(frame);
        auto *outputs = frame->findChild<OutputBox *>();
        auto *inputs = frame->findChild<DInputBox *>();
        QVERIFY(outputs && inputs);
        // While the frame is open, replies under 100 go to the outputs and those under 102 to the
        // inputs. After it closes, neither code may have a receiver left.
        QCOMPARE(w->receiverFor(100), outputs);
        QCOMPARE(w->receiverFor(102), inputs);

        // The emergency mask: 0x00A0 in HR 0x301.
        child<QRadioButton>(outputs, "rbSafe")->setChecked(true);
        child<QPushButton>(outputs, "btRead")->click();
        QTRY_COMPARE_WITH_TIMEOUT(outputs->currentMask(), quint32(0x00A0), 20000);

        child<QRadioButton>(outputs, "rbSet")->setChecked(true);
        // Switching all outputs on goes out as one whole-word write of 0xFFFF (function 6), while
        // a click on a single lamp writes just that coil (function 5).
        child<QPushButton>(outputs, "btOne")->click();
        QTest::mouseClick(child<QLedLabel>(outputs, "led0"), Qt::LeftButton);   // off
        QTest::mouseClick(child<QLedLabel>(outputs, "led0"), Qt::LeftButton);   // on
        QTest::mouseClick(child<QLedLabel>(outputs, "led2"), Qt::LeftButton);   // off
        QTest::mouseClick(child<QLedLabel>(outputs, "led2"), Qt::LeftButton);   // on
        // One word write and four coil writes make five. Waiting for them here keeps the input
        // read that follows from mixing with writes still on their way.
        QTRY_COMPARE_WITH_TIMEOUT(simLines(sim, {5, 6}).size(), 5, 20000);

        child<QTabWidget>(frame, "tabWidget")->setCurrentWidget(inputs);
        child<QPushButton>(inputs, "btPoll")->click();
        // The unit's inputs are 1, 0, 1, so bits 0 and 2 give 5.
        QTRY_COMPARE_WITH_TIMEOUT(inputs->inputs(), quint32(5), 20000);
        // The output mask is still 0xFFFF: each lamp was clicked off and on again, and the inputs'
        // reply did not reach this tab.
        QCOMPARE(outputs->currentMask(), quint32(0xFFFF));
        done = true;
    }));
    a->trigger();
    QVERIFY(dialogs.waitAnswered());
    QVERIFY(done);
    QCOMPARE(name, QStringLiteral("KX16DO"));
    QCOMPARE(tabs, QStringList({"KXS16DO", "Входы"}));
    QCOMPARE(simLines(sim, {2}), QStringList{"1 fn2 0000 x3"});
    // Uses contains, since this list may hold other register reads, while the input reads and the
    // writes are compared in full.
    QVERIFY(simLines(sim, {3}).contains(QStringLiteral("1 fn3 0301 x1")));
    QCOMPARE(simLines(sim, {5, 6}), QStringList({"1 fn6 0000 x1=ffff", "1 fn5 0000 x1=0000", "1 fn5 0000 x1=0001",
                                                 "1 fn5 0002 x1=0000", "1 fn5 0002 x1=0001"}));
    QCOMPARE(dialogs.unexpected(), QStringList());
    QVERIFY(!w->receiverFor(100) && !w->receiverFor(102));
}

// "KXS-16HV" polls its inputs under 110; the poll ends with the frame.
void tst_discrete_e2e::highVoltagePollStopsWithFrame()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(window(sim));
    QVERIFY(w);
    // The menu action opens its frame on the current unit, so unit 2 has to be chosen first.
    w->onSetCurrentID(2);
    ModalDialogHelper dialogs;
    // Turns null by itself when the box is destroyed, which lets the test check after closing that
    // the box is really gone.
    QPointer<DInputBox> box;
    QString name;
    QString shown;
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        name = child<QLabel>(frame, "lbName")->text();
        box = frame->findChild<DInputBox *>();
        QVERIFY(box);
        // The box receives all three codes, although with 16 inputs it reads under 110 only; the
        // run log is searched for that code below.
        QCOMPARE(w->receiverFor(110), box.data());
        QCOMPARE(w->receiverFor(111), box.data());
        QCOMPARE(w->receiverFor(112), box.data());
        child<QLineEdit>(box, "edInterval")->setText(QStringLiteral("50"));
        child<QCheckBox>(box, "chkAuto")->click();
        QVERIFY(box->polling());
        // One read could come from a single request, so three are awaited as proof that the poll
        // repeats.
        QTRY_VERIFY_WITH_TIMEOUT(simLines(sim, {2}).size() >= 3, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(box->inputs(), quint32(0x8001), 20000);
        shown = child<QLabel>(box, "lbTitle")->text();
    }));
    action(*w, QStringLiteral("KXS-16HV"))->trigger();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(name, QStringLiteral("KX 16 HV"));
    QCOMPARE(shown, QStringLiteral("   (Discrete Input 16) Дискретныe входы  (32769)  0x8001"));
    for (const QString &r : simLines(sim, {2}))
        QCOMPARE(r, QStringLiteral("2 fn2 0000 x16"));
    bool underCode = false;
    // A single matching line is enough; the other log lines may be about anything.
    for (const QString &line : w->runLog())
        underCode |= line.startsWith(QStringLiteral("Ответ модуля MID: 110 SlaveID: 2"));
    QVERIFY(underCode);

    // The box went with its frame; a read sent now is the last thing the
    // module sees. A poll the box sent before it went may still be on its
    // way: it is counted once the road has ended it.
    QVERIFY(!box);
    QTRY_VERIFY_WITH_TIMEOUT(roadIdle(*w), 20000);
    // Counted only once the road is idle, so a poll already sent when the frame closed is not
    // mistaken for a new one.
    const int polls = simLines(sim, {2}).size();
    w->onSetCurrentModul(0);
    // This read serves as a marker. Once it shows up in the simulator's log, a poll still alive
    // would have had time to add lines, so an unchanged count means it stopped.
    w->onReadDataUnit(holdingRegistersUnit(0x200, 1));
    QTRY_VERIFY_WITH_TIMEOUT(simLines(sim, {3}).contains(QStringLiteral("2 fn3 0200 x1")), 20000);
    QCOMPARE(simLines(sim, {2}).size(), polls);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// "KXS-8R ID:4" in the module list: the relay box on unit 4.
void tst_discrete_e2e::relaysFromModuleList()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(window(sim));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    QString name;
    QStringList tabs;
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        name = child<QLabel>(frame, "lbName")->text();
        tabs = frameTabs(frame);
        auto *box = frame->findChild<OutputBox *>();
        QVERIFY(box);
        QCOMPARE(child<QLabel>(box, "lbTitle")->text(), QStringLiteral("   (Coils 8) Дискретныe выходы  (-)  -"));
        // The register is changed after the frame has opened and while its title still shows "-",
        // so mask 0x81 (relays 0 and 7) can only come from the click on btRead.
        QVERIFY(sim.setRegisters(4, "holding", 0, {0x0081}));
        child<QPushButton>(box, "btRead")->click();
        QTRY_COMPARE_WITH_TIMEOUT(box->currentMask(), quint32(0x81), 20000);
        child<QPushButton>(box, "btZero")->click();
        QTRY_COMPARE_WITH_TIMEOUT(simLines(sim, {6}).size(), 1, 20000);
    }));
    openListedModule(*w, QStringLiteral("KXS-8R ID:4"));
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(name, QStringLiteral("KX8R"));
    QCOMPARE(tabs, QStringList{"KXS8R"});
    // Opening an entry from the list makes its ID the current unit, with no onSetCurrentID call as
    // in the menu tests.
    QCOMPARE(w->currentID(), 4);
    QVERIFY(simLines(sim, {3}).contains(QStringLiteral("4 fn3 0000 x1")));
    QCOMPARE(simLines(sim, {6}), QStringList{"4 fn6 0000 x1=0000"});
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_discrete_e2e::moduleListRows_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("tabs");

    // The first two rows share a frame name and differ only in the inputs tab, so the tab list is
    // what tells the variants apart.
    QTest::newRow("16DO: outputs only") << "KXS-16DO ID:1" << "KX16DO" << QStringList{"KXS16DO"};
    QTest::newRow("16DO3: with inputs") << "KXS-16DO3 ID:1" << "KX16DO" << QStringList{"KXS16DO", "Входы"};
    QTest::newRow("16HV") << "KXS-16HV ID:2" << "KX 16 HV" << QStringList{" [Высоковольтные входы] "};
    // Unit 2 simulates only 16 inputs, which does no harm here: the row checks the name, the tabs
    // and the count in the title, and clicks no read.
    QTest::newRow("18HV") << "KXS-18HV ID:2" << "KX 18 HV" << QStringList{" [Высоковольтные входы] "};
}

// The list rows pick the opener and its variant.
void tst_discrete_e2e::moduleListRows()
{
    QFETCH(QString, line);
    QFETCH(QString, name);
    QFETCH(QStringList, tabs);

    SimProcess sim;
    QScopedPointer<MainWindow> w(window(sim));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    QString seenName;
    QStringList seenTabs;
    int inputs = 0;
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        seenName = child<QLabel>(frame, "lbName")->text();
        seenTabs = frameTabs(frame);
        // Cuts the count out of the title: "   (Discrete Input 16) ..." up to the first ")" ends
        // in "16", the last piece after a space. Without an input box the count stays 0.
        if (auto *box = frame->findChild<DInputBox *>())
            inputs = child<QLabel>(box, "lbTitle")->text().section(QLatin1Char(')'), 0, 0).section(QLatin1Char(' '), -1).toInt();
    }));
    openListedModule(*w, line);
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(seenName, name);
    QCOMPARE(seenTabs, tabs);
    // The count is compared for the high voltage frames only; for 16DO3 the tab list is the check.
    if (name.contains(QLatin1String("HV")))
        QCOMPARE(inputs, name.contains(QLatin1String("18")) ? 18 : 16);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_discrete_e2e::outputsUnreadWriteNothing_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<int>("unit");
    QTest::newRow("KX-16DO") << "open16DO" << 1;
    QTest::newRow("KX-8R") << "open8R" << 4;
    QTest::newRow("2 relays 2 outputs") << "open8D2R2O" << 4;
}

// A frame just opened by its opener: Enter and " Записать " write
// nothing (the outputs are unknown: gray lamps, no word), "x0" is the
// user's command and goes; after a read the pattern goes as shown.
void tst_discrete_e2e::outputsUnreadWriteNothing()
{
    QFETCH(QString, opener);
    QFETCH(int, unit);

    SimProcess sim;
    QScopedPointer<MainWindow> w(window(sim));
    QVERIFY(w);
    w->onSetCurrentID(unit);
    // buildFrame hands the frame back without running it as a modal dialog, so the test can drive
    // it directly, with no helper. The test deletes it at the end, while the window still exists.
    ModulForm *frame = w->buildFrame(opener);
    QVERIFY(frame);
    frame->show();
    auto *box = frame->findChild<OutputBox *>();
    QVERIFY(box);
    // A widget on a hidden tab cannot take the focus, so the box is brought to the front before
    // the key presses.
    frame->findChild<QTabWidget *>()->setCurrentWidget(box);
    QVERIFY(child<QLabel>(box, "lbTitle")->text().endsWith(QStringLiteral("(-)  -")));
    QCOMPARE(child<QLedLabel>(box, "led0")->state(), int(QLedLabel::StateDisabled));

    auto *write = child<QPushButton>(box, "btWrite");
    write->setFocus();
    // Three ways to set off a write: Return on the focused button, Enter sent to the frame, and a
    // plain click. With the outputs unread, all must end in the status message asking for a read
    // first.
    QTest::keyClick(write, Qt::Key_Return);
    QTest::keyClick(frame, Qt::Key_Enter);
    write->click();
    QCOMPARE(frameStatus(frame), QStringLiteral("Статус: : Сначала считайте параметры модуля"));
    child<QPushButton>(box, "btZero")->click();
    QStringList writes;
    // The first write the module sees must be the zero from "x0". Had one of the three attempts
    // before it gone out, it would appear in this list.
    QVERIFY(waitSimWrites(sim, unit, 1, &writes));
    QCOMPARE(writes, QStringList{simWrite(6, 0, {0})});

    // 0x0009 means outputs 0 and 3, and differs from the zero just written, so mask 9 proves that
    // the read fetched the new value.
    QVERIFY(sim.setRegisters(unit, QStringLiteral("holding"), 0, {0x0009}));
    child<QPushButton>(box, "btRead")->click();
    QTRY_COMPARE_WITH_TIMEOUT(box->currentMask(), quint32(9), 20000);
    write->click();
    QVERIFY(waitSimWrites(sim, unit, 2, &writes));
    // The list holds all writes since the simulator started, so the zero from before is expected
    // again ahead of the 9.
    QCOMPARE(writes, (QStringList{simWrite(6, 0, {0}), simWrite(6, 0, {9})}));
    delete frame;
}

QTEST_MAIN(tst_discrete_e2e)
#include "tst_discrete_e2e.moc"
