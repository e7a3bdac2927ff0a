/*
 * Drives the discrete input frames as a user would and compares what the panels show with what the
 * simulator logged. A test typically starts a SimProcess, gets a connected window from window(),
 * and hands ModalDialogHelper a lambda before it opens the frame. The lambda works the panels
 * while the frame is open and copies its findings into locals, because the panels do not outlast
 * the frame. After waitAnswered() the locals and the request log are checked. The expected values
 * come from the register contents set up in unit() and window(), so those have to change together
 * with the tests.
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
#include <QTemporaryDir>

#include "counters.h"
#include "dataunits.h"
#include "dialogfixture.h"
#include "din_modul.h"
#include "dinputbox.h"
#include "filters.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "qleddata.h"
#include "qledpasive.h"
#include "qtagbutton.h"
#include "simlog.h"
#include "simprocess.h"
#include "windowfixture.h"

// The frames of the discrete input modules with their filters, counters
// and NAMUR inputs, opened by their openers on the real main window
// against simulated modules over Modbus TCP.
class tst_input_e2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void highVoltageWithTwoInputs();
    void sixteenInputsCountersPoll();
    void combinedModule();
    void namurNeedsClient();
    void namurInputs();
    void moduleListRows_data();
    void moduleListRows();
    void filterReadoutAfterWrite_data();
    void filterReadoutAfterWrite();

private:
    MainWindow *window(SimProcess &sim);

    // One folder for the whole run: the settings go into its "config" and newTcpWindow gets its
    // path. QTemporaryDir deletes it at the end.
    QTemporaryDir m_dir;
};

namespace {

// kxsim's log of the given functions, written values in decimal.
QStringList requestsOf(const SimProcess &sim, const QList<int> &functions)
{
    // A line is unit, function, hexadecimal address and count, then the written values: "4 fn16
    // 0220 x2=7=7" is unit 4 writing 7 into 0x220 and 0x221.
    return simLines(sim, functions, SimValues::Decimal);
}

// A simulated unit with the holding registers the modules share, plus the entries of `more`.
// Counters start at 0x210 and the filter banks at 0x220 and 0x230. The banks hold 5 and 9
// throughout, so a mix-up of the two shows. Counter 2 holds 4660, which the tests expect on its
// lamp as 0x1234.
QJsonObject unit(const char *name, const QJsonObject &more)
{
    QJsonObject u{{"name", name},
                  {"holding", QJsonObject{{"212", QJsonArray{0x312E, 0x3030, 0, 0}}, {"512", 1}, {"513", 6},
                                          {"517", 1}, {"522", 0}, {"0xA00", QJsonArray{0, 0x0105}},
                                          {"0x210", QJsonArray{1, 2, 4660, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
                                          {"0x220", QJsonArray{5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}},
                                          {"0x230", QJsonArray{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}}}}};
    // insert() replaces a key that is already there, so a "holding" in `more` would drop all the
    // shared registers instead of adding to them.
    for (auto it = more.begin(); it != more.end(); ++it)
        u.insert(it.key(), it.value());
    return u;
}

QString title(QWidget *box)
{
    return child<QLabel>(box, "lbTitle")->text();
}

} // namespace

void tst_input_e2e::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    // Done before a test makes a window, and only after the folder is known to exist.
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

// QtTest runs this before each test function and each data row, so settings stored by one do not
// reach the next.
void tst_input_e2e::init()
{
    clearSettingsStore();
}

// Starts the simulator with four units and returns a window connected to it, which the caller
// owns. The tests check the pointer before use, and declare the SimProcess ahead of it so that the
// window is destroyed first.
MainWindow *tst_input_e2e::window(SimProcess &sim)
{
    QJsonArray high;
    // Only the first and the last of the 20 inputs are on: bit 0 and bit 19 make 0x80001, or
    // 524289.
    for (int n = 0; n < 20; ++n)
        high << (n == 0 || n == 19 ? 1 : 0);
    const QJsonObject profile{
        {"unknown_unit", "exception"},
        {"units", QJsonObject{{"1", unit("KXS-16DI", QJsonObject{{"discrete", QJsonObject{{"0", QJsonArray{1, 1}}}}})},
                              {"5", unit("KX8D2R2O", QJsonObject{{"discrete", QJsonObject{{"0", QJsonArray{1, 0, 0, 0, 0, 0, 0, 1}}}}})},
                              {"3", unit("ZRT8DIN-M", QJsonObject{{"input", QJsonObject{{"0", 0x0381}}}})},
                              {"4", unit("KXS-20HV2", QJsonObject{{"discrete", QJsonObject{{"0", QJsonArray{0, 1}},
                                                                                           {"32", high}}}})}}}};
    // Without retries a request is not sent again after a timeout, which would upset the exact
    // request lists the tests compare.
    return newTcpWindow(sim, m_dir.path(), profile, {{"Port/TimeOut", 2000}, {"Port/Retries", 0}});
}

// "KXS-20HV2 ID:4": two input boxes that each get their own answer, and
// the filters of its two discrete inputs.
void tst_input_e2e::highVoltageWithTwoInputs()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(window(sim));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    QString name;
    QStringList tabs;
    QString highShown, lowShown;
    QString filterShown;
    // A failed check inside the lambda returns from the lambda only. The test function goes on,
    // and its own checks after waitAnswered() then find the locals unfilled.
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        name = child<QLabel>(frame, "lbName")->text();
        tabs = frameTabs(frame);
        const QList<DInputBox *> boxes = frame->findChildren<DInputBox *>();
        QCOMPARE(boxes.size(), 2);
        // The boxes are told apart by panel code, so the test does not depend on the order in
        // which findChildren() returns them.
        DInputBox *high = boxes.at(0)->panelCode() == 112 ? boxes.at(0) : boxes.at(1);
        DInputBox *low = high == boxes.at(0) ? boxes.at(1) : boxes.at(0);
        // Both boxes read at once: neither takes the other's answer.
        child<QPushButton>(high, "btPoll")->click();
        child<QPushButton>(low, "btPoll")->click();
        // The two answers cannot be confused: the high box gets inputs 0 and 19, the low box input
        // 1 alone, which is bit 1 and so the value 2.
        QTRY_COMPARE_WITH_TIMEOUT(high->inputs(), quint32(0x80001), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(low->inputs(), quint32(2), 20000);
        highShown = title(high);
        lowShown = title(low);

        auto *filters = frame->findChild<Filters *>();
        QVERIFY(filters);
        child<QLineEdit>(filters, "edValue0")->setText(QStringLiteral("7"));
        child<QTagButton>(filters, "btWriteAll0")->click();
        // Lamp 1 is the bank's last on this two-input module, so lamp 0 is looked at only after it
        // has changed. The module held 5 before, so 0x7 can come only from the write.
        QTRY_COMPARE_WITH_TIMEOUT(child<QLedData>(filters, "led0_1")->text(), QStringLiteral("0x7"), 20000);
        filterShown = child<QLedData>(filters, "led0_0")->text();
    }));
    openListedModule(*w, QStringLiteral("KXS-20HV2 ID:4"));
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(name, QStringLiteral("KX20HV2"));
    QCOMPARE(tabs, QStringList({" [Высоковольтные входы] ", " [Дискретные входы] ", " [Фильтры] "}));
    QCOMPARE(highShown, QStringLiteral("   (Discrete Input 20) Дискретныe входы  (524289)  0x80001"));
    QCOMPARE(lowShown, QStringLiteral("   (Discrete Input 2) Дискретныe входы  (2)  0x2"));
    QCOMPARE(filterShown, QStringLiteral("0x7"));
    // The high box was clicked first, so its read leads the log; its inputs start at 0x20, the
    // "32" of the profile.
    QCOMPARE(requestsOf(sim, {2}), QStringList({"4 fn2 0020 x20", "4 fn2 0000 x2"}));
    // Writing the whole bank takes one request for both registers, not one for each channel.
    QCOMPARE(requestsOf(sim, {16}), QStringList{"4 fn16 0220 x2=7=7"});
    QVERIFY(requestsOf(sim, {3}).contains(QStringLiteral("4 fn3 0220 x2")));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// "KXS-16DI": its three tabs; the counters polled every 500 ms until the
// frame closes, and a counter reset.
void tst_input_e2e::sixteenInputsCountersPoll()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(window(sim));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    QStringList tabs;
    QString counter2;
    // A QPointer turns null when the panel is deleted, which is how the test sees below that the
    // counters went with the frame.
    QPointer<Counters> counters;
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        tabs = frameTabs(frame);
        counters = frame->findChild<Counters *>();
        QVERIFY(counters);
        QCOMPARE(w->receiverFor(60), counters.data());
        // The lamp picks the counter that the reset applies to: 0x210 + 5 = 0x215, the address
        // expected in the log after the frame has closed.
        QTest::mouseClick(child<QLedData>(counters, "led5"), Qt::LeftButton);
        child<QTagButton>(counters, "btResetCounter")->click();
        // The interval is typed before polling is switched on, so the polling starts with 500.
        child<QLineEdit>(counters, "edPollTime")->setText(QStringLiteral("500"));
        child<QCheckBox>(counters, "chkAutoPoll")->click();
        QVERIFY(counters->polling());
        // One read could come from a single request; three show that the reading repeats.
        QTRY_VERIFY_WITH_TIMEOUT(requestsOf(sim, {3}).count(QStringLiteral("1 fn3 0210 x16")) >= 3, 20000);
        counter2 = child<QLedData>(counters, "led2")->text();
    }));
    action(*w, QStringLiteral("KXS-16DI"))->trigger();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(tabs, QStringList({" [Дискретные входы] ", " [Фильтры] ", " [Счетчики] "}));
    QCOMPARE(counter2, QStringLiteral("0x1234"));
    QCOMPARE(requestsOf(sim, {6}), QStringList{"1 fn6 0215 x1=0"});

    // The counters went with the frame: nothing more is polled.
    QVERIFY(!counters);
    // The count is taken after the frame has closed, so the last polls made while it was open are
    // part of it.
    const int polls = requestsOf(sim, {3}).count(QStringLiteral("1 fn3 0210 x16"));
    w->onSetCurrentModul(0);
    // An unrelated read serves as a marker: once 0200 is in the log, a counter poll sent ahead of
    // it would be there too, and the count would have grown.
    w->onReadDataUnit(holdingRegistersUnit(0x200, 1));
    QTRY_VERIFY_WITH_TIMEOUT(requestsOf(sim, {3}).contains(QStringLiteral("1 fn3 0200 x1")), 20000);
    QCOMPARE(requestsOf(sim, {3}).count(QStringLiteral("1 fn3 0210 x16")), polls);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// "KX8D2R2O ID:5": five tabs and no read of the frame's own; the inputs
// tab reads and shows its eight inputs, a counter is reset, and the
// watchdog reads its registers from unit 5.
void tst_input_e2e::combinedModule()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(window(sim));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    QStringList tabs;
    QString inputsShown;
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        tabs = frameTabs(frame);
        auto *inputs = frame->findChild<DInputBox *>();
        auto *counters = frame->findChild<Counters *>();
        QVERIFY(inputs && counters);
        QCOMPARE(w->receiverFor(102), inputs);
        // The watchdog's own reads come first.
        QTRY_COMPARE_WITH_TIMEOUT(requestsOf(sim, {3}), QStringList({"5 fn3 0a01 x1", "5 fn3 0a00 x1"}), 20000);

        child<QPushButton>(inputs, "btPoll")->click();
        // Inputs 0 and 7 are on: 1 + 128 = 129, or 0x81.
        QTRY_COMPARE_WITH_TIMEOUT(inputs->inputs(), quint32(0x81), 20000);
        inputsShown = title(inputs);

        // Counter 3 is the one reset, at 0x210 + 3 = 0x213. Counter 2 is watched afterwards, so
        // its 0x1234 also shows that the reset left its neighbour alone.
        QTest::mouseClick(child<QLedData>(counters, "led3"), Qt::LeftButton);
        child<QTagButton>(counters, "btResetCounter")->click();
        QTRY_VERIFY_WITH_TIMEOUT(requestsOf(sim, {3}).contains(QStringLiteral("5 fn3 0210 x8")), 20000);
        // The log has the request before the panel has the answer, so the lamp needs a wait of its
        // own.
        QTRY_COMPARE_WITH_TIMEOUT(child<QLedData>(counters, "led2")->text(), QStringLiteral("0x1234"), 20000);
    }));
    openListedModule(*w, QStringLiteral("KX8D2R2O ID:5"));
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(tabs, QStringList({" [Входы] ", " [Фильтры] ", " [Счетчик импульсов] ", " [2 Реле 2 Выхода] ",
                                "  [Сторож. таймер] "}));
    QCOMPARE(inputsShown, QStringLiteral("   (Discrete Input 8) Дискретныe входы  (129)  0x81"));
    QCOMPARE(requestsOf(sim, {2}), QStringList{"5 fn2 0000 x8"});
    // The full list is compared here: two watchdog reads and the read of eight counters after the
    // reset. A read of the frame's own block would make it longer.
    QCOMPARE(requestsOf(sim, {3}), QStringList({"5 fn3 0a01 x1", "5 fn3 0a00 x1", "5 fn3 0210 x8"}));
    QCOMPARE(requestsOf(sim, {6}), QStringList{"5 fn6 0213 x1=0"});
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// The window is made directly, with no simulator and no connection. The action is enabled all the
// same, so the refusal comes only when it is triggered: a message box appears and no frame is left
// behind.
void tst_input_e2e::namurNeedsClient()
{
    MainWindow w;
    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Ok);
    QAction *a = action(w, QStringLiteral("ZRT-8DIN-M"));
    QVERIFY(a && a->isEnabled());
    a->trigger();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList{"Модуль ZRT8DIM"});
    QCOMPARE(dialogs.texts(), QStringList{"Порт не активен!"});
    QVERIFY(w.findChildren<ModulForm *>().isEmpty());
}

void tst_input_e2e::namurInputs()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(window(sim));
    QVERIFY(w);
    // The action carries no unit number, so the current ID is set before the frame opens; the log
    // then shows unit 3.
    w->onSetCurrentID(3);
    ModalDialogHelper dialogs;
    QString name, caption;
    QStringList tabs;
    QStringList alarms;
    bool input7 = false;
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        name = child<QLabel>(frame, "lbName")->text();
        caption = child<QLabel>(frame, "lbCaption")->text();
        tabs = frameTabs(frame);
        auto *panel = frame->findChild<DIN_Modul *>();
        QVERIFY(panel);
        child<QPushButton>(panel, "btRead")->click();
        // The register holds 0x0381. Bits 8 and 9 go with the alarms expected on channels 0 and 1,
        // bit 7 with the lit input 7. Waiting for one lamp to say ERR means the answer has been
        // shown before the rest are read.
        QTRY_VERIFY_WITH_TIMEOUT(child<QLedPasive>(panel, "ledAlarm0")->text() == QStringLiteral("ERR"), 20000);
        input7 = child<QLedPasive>(panel, "ledInput7")->isOn();
        for (int n = 0; n < 8; ++n)
            alarms << child<QLedPasive>(panel, QStringLiteral("ledAlarm%1").arg(n))->text();
    }));
    action(*w, QStringLiteral("ZRT-8DIN-M"))->trigger();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(name, QStringLiteral("Конфигурация модуля ZRT8DIM"));
    QCOMPARE(caption, QStringLiteral("Форма: Дискретные входы NAMUR"));
    QCOMPARE(tabs, QStringList{"Входы"});
    QVERIFY(input7);
    // A lamp without an alarm shows its channel number, so "2" to "7" mean no alarm.
    QCOMPARE(alarms, QStringList({"ERR", "ERR", "2", "3", "4", "5", "6", "7"}));
    // Inputs and alarms come out of the same register, so a single read is enough for both.
    QCOMPARE(requestsOf(sim, {4}), QStringList{"3 fn4 0000 x1"});
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// The name in the list and the name on the frame need not agree: "KXS-16DI" and "KXS-16DI2" both
// open as "KX16DI" with three tabs. The IDs have to be units that window() sets up, here 1 and 3.
void tst_input_e2e::moduleListRows_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("tabs");

    QTest::newRow("16DI") << "KXS-16DI ID:1" << "KX16DI" << 3;
    QTest::newRow("16DI2") << "KXS-16DI2 ID:1" << "KX16DI" << 3;
    QTest::newRow("ZRT8DIN") << "ZRT8DIN-M ID:3" << "Конфигурация модуля ZRT8DIM" << 1;
}

void tst_input_e2e::moduleListRows()
{
    QFETCH(QString, line);
    QFETCH(QString, name);
    QFETCH(int, tabs);

    SimProcess sim;
    QScopedPointer<MainWindow> w(window(sim));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    QString seenName;
    // Starts at a count no row expects, so a lambda that stops early cannot pass for a frame with
    // the right tabs.
    int seenTabs = 0;
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        seenName = child<QLabel>(frame, "lbName")->text();
        seenTabs = frameTabs(frame).size();
    }));
    openListedModule(*w, line);
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(seenName, name);
    QCOMPARE(seenTabs, tabs);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// `before` comes from the values in unit(), 5 for bank 0 and 9 for bank 1. `written` has the
// address in hexadecimal and the value in decimal: channel 15 of bank 1 is 0x230 + 15 = 0x23f.
// That row also covers the last lamp of the last bank.
void tst_input_e2e::filterReadoutAfterWrite_data()
{
    QTest::addColumn<int>("bank");
    QTest::addColumn<int>("chanel");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("before");   // the read-out once the bank is read
    QTest::addColumn<QString>("after");    // once the filter is written and read back
    QTest::addColumn<QString>("written");

    QTest::newRow("logic 0, channel 3") << 0 << 3 << "12" << "  Фильтр 0: 5" << "  Фильтр 0: 12" << "1 fn6 0223 x1=12";
    QTest::newRow("logic 1, channel 15") << 1 << 15 << "200" << "  Фильтр 1: 9" << "  Фильтр 1: 200"
                                         << "1 fn6 023f x1=200";
}

// "KXS-16DI": the read-out of a filter picked on its lamp shows the value
// the module holds, also after "Записать канал" and the bank's read that
// follows it.
void tst_input_e2e::filterReadoutAfterWrite()
{
    QFETCH(int, bank);
    QFETCH(int, chanel);
    QFETCH(QString, typed);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, written);

    SimProcess sim;
    QScopedPointer<MainWindow> w(window(sim));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    QString shownBefore, shownAfter;
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        auto *filters = frame->findChild<Filters *>();
        QVERIFY(filters);
        auto *readout = child<QLabel>(filters, "lbFilter");
        // The lamp is clicked once, before anything is read. From then on the read-out has to
        // follow the picked filter by itself, as no later click renews it.
        QTest::mouseClick(child<QLedData>(filters, QStringLiteral("led%1_%2").arg(bank).arg(chanel)), Qt::LeftButton);
        child<QTagButton>(filters, QStringLiteral("btRead%1").arg(bank))->click();
        QTRY_COMPARE_WITH_TIMEOUT(readout->text(), before, 20000);
        shownBefore = readout->text();
        // The keys are added to what the field holds, so `typed` is the whole value only because
        // the field starts empty.
        QTest::keyClicks(child<QLineEdit>(filters, QStringLiteral("edValue%1").arg(bank)), typed);
        child<QTagButton>(filters, QStringLiteral("btWriteChanel%1").arg(bank))->click();
        // The write has to be seen in the log first: the road could still be idle just after the
        // click. Idle after that means the bank's read that follows the write is over too, and the
        // read-out can be taken.
        QTRY_VERIFY_WITH_TIMEOUT(requestsOf(sim, {6}).contains(written), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(roadIdle(*w), 20000);
        shownAfter = readout->text();
    }));
    action(*w, QStringLiteral("KXS-16DI"))->trigger();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(shownBefore, before);
    QCOMPARE(shownAfter, after);
    QCOMPARE(requestsOf(sim, {6}), QStringList{written});
    // 20 and 30 are decimal numbers used for their digits: they complete "02%1" to the hexadecimal
    // addresses 0220 and 0230. The two reads are the one asked for by the read button and the one
    // after the write.
    QCOMPARE(requestsOf(sim, {3}).count(QStringLiteral("1 fn3 02%1 x16").arg(bank ? 30 : 20)), 2);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

QTEST_MAIN(tst_input_e2e)
#include "tst_input_e2e.moc"
