/*
 * Drives the main window through the ways of opening a module frame, from a menu action, a line of
 * the module list or a bus scan, and checks the frame on screen as well as the requests the
 * simulator logged. Openers block in a modal dialog, so a test first queues its answers in a
 * ModalDialogHelper, then triggers the opener; the queued callbacks do their work while the frame
 * is open. What they see is copied into local variables and compared after the frame has closed.
 * Request lists are compared whole and in order, so an extra or reordered request fails a test.
 */
#include <algorithm>
#include <QtTest>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageBox>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>

#include <functional>

#include "dialogfixture.h"
#include "findmoduldialog.h"
#include "genmodul.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "registerwalk.h"
#include "powermodul.h"
#include "simprocess.h"
#include "windowfixture.h"

// The panel openers of the main window, the scanned module list (double
// click and pictures) and the way from a bus scan to an open module frame,
// against the simulator.
class tst_openers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs this before each test function and each data row, so a row starts without
    // settings left by the one before.
    void init();

    void actionOpensFrame_data();
    void actionOpensFrame();
    void writesThroughOpenedFrame_data();
    void writesThroughOpenedFrame();
    void promptCancelledOpensNothing();
    void nameTable_data();
    void nameTable();
    void doubleClickRefused_data();
    void doubleClickRefused();
    void pictures_data();
    void pictures();
    void closingLastTabShowsLogo();
    void scannedPanelReads_data();
    void scannedPanelReads();
    void scannedModuleOpensOnItsAddress();
    void framesWireQuietly_data();
    void framesWireQuietly();
    void powerSupply_data();
    void powerSupply();
    void sensorReadsAndFrameWrites();
    void generatorDialog();

private:
    // A main window on the simulator; connected when asked.
    MainWindow *window(SimProcess &sim, bool connect);
    // A connected main window on a simulator with the special modules:
    // power supplies at 3 (mains) and 4 (battery), the KX-3THP sensor at 5
    // and the pulse generator at 6.
    MainWindow *specialWindow(SimProcess &sim);

    // Holds the settings folder and the module list file for the whole run; the folder is deleted
    // together with the test object.
    QTemporaryDir m_dir;
};

namespace {

// What a module frame showed while it ran.
struct FrameSeen
{
    // Stays false when the opener ran no frame, which tells "nothing opened" apart from a frame
    // with empty texts.
    bool seen = false;
    bool modal = false;
    bool isOpenFrame = false;   // the main window's open frame, reached under code 20
    QString name;
    QString caption;
    QStringList tabs;
    QString receiverClass;      // of the frame's panel code
    // The main window's current address while the frame is open, not a value read from the module.
    int slaveId = 0;
    QString altId;              // the frame's own address field
    bool blockRead = false;
};

// Looks at the frame that an opener runs, lets `inside` act on it, and
// closes it with its exit button.
std::function<void(QWidget *)> frameVisit(MainWindow *w, int code, FrameSeen *seen,
                                          std::function<void(ModulForm *)> inside = {})
{
    // Captures by value, so the callback may outlive this call, but `seen` is copied as a pointer
    // and the struct must live until the dialog has been answered.
    return inFrame([=](ModulForm *frame) {
        seen->seen = true;
        seen->modal = frame->isModal();
        // The frame has to be found both as the current frame and through the dispatch by code;
        // one without the other leaves isOpenFrame false.
        seen->isOpenFrame = w->currentModulForm() == frame && w->receiverFor(ModulForm::PanelCode) == frame;
        seen->name = child<QLabel>(frame, "lbName")->text();
        seen->caption = child<QLabel>(frame, "lbCaption")->text();
        auto *tabs = child<QTabWidget>(frame, "tabWidget");
        for (int i = 0; i < tabs->count(); ++i)
            seen->tabs << tabs->tabText(i);
        // Without a receiver under `code` the class name stays empty, which is what the VE-1D485O
        // row expects.
        if (QObject *receiver = w->receiverFor(code))
            seen->receiverClass = QString::fromLatin1(receiver->metaObject()->className());
        // Noted before `inside` runs, so an address changed by that callback does not show here.
        seen->slaveId = w->currentID();
        seen->altId = child<QLineEdit>(frame, "edAltID")->text();
        if (inside)
            inside(frame);
    });
}

// Lists the whole request log, not just reads. Function 3 gives {unit, address}; another function
// puts its negated number in place of the unit, so a write of register 512 with function 6 appears
// as {-6, 512} and cannot pass for a read.
QList<QPair<int, int>> holdingReads(const SimProcess &sim)
{
    QList<QPair<int, int>> reads;
    for (const SimRequest &r : sim.requests())
        reads << qMakePair(r.function == 3 ? r.unit : -r.function, r.address);
    return reads;
}

// The list widget owns the new item. Returning the last row relies on the list not being sorted,
// since then a new line is appended at the end.
QListWidgetItem *addLine(MainWindow &w, const QString &line)
{
    auto *list = child<QListWidget>(&w, "modulList");
    list->addItem(line);
    return list->item(list->count() - 1);
}

} // namespace

void tst_openers::initTestCase()
{
    kxInitResources();
    // Checked before the path is used: without a valid folder the settings path below would point
    // nowhere.
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_openers::init()
{
    clearSettingsStore();
}

// The caller owns the window. Callers declare the SimProcess before the scoped pointer, so the
// window is destroyed first and the simulator is still there while it goes.
MainWindow *tst_openers::window(SimProcess &sim, bool connect)
{
    // Register 212 starts four words of text, two characters to a word: 0x312E is "1." and 0x3030
    // is "00". Register 512 repeats the unit's own address, so the address a frame reads agrees
    // with the one it asked.
    auto unit = [](const char *name, int address) {
        return QJsonObject{{"name", name},
                           {"holding", QJsonObject{{"212", QJsonArray{0x312E, 0x3030, 0, 0}},   // "1.00"
                                                   {"512", address}, {"513", 6}, {"517", 1}, {"522", 0},
                                                   {"2560", QJsonArray{0, 0x1E}}}}};
    };
    // Units 1, 3, 5 and 8 are defined here. Tests that wait for a frame's block must use one of
    // them; a test that merely opens a frame may use another address, such as 9 in
    // nameTable_data().
    const QJsonObject profile{{"unknown_unit", "exception"},
                              {"units", QJsonObject{{"1", unit("ZRT4AI-M", 1)},
                                                    {"3", unit("ZRT4AI-M", 3)},
                                                    {"8", unit("KX-2C", 8)},
                                                    {"5", unit("KX7016", 5)}}}};
    // The tests compare request logs exactly, so retries are set to 0: a repeated request would
    // appear as an additional entry.
    return newTcpWindow(sim, m_dir.path(), profile,
                        {{"Port/TimeOut", 2000}, {"Port/Retries", 0},
                         {"Main/PathListModul", m_dir.filePath(QStringLiteral("list.txt"))},
                         // The universal module's chooser opens only on a map.
                         {"Main/PathRtuFile", QStringLiteral(KX_TEST_DATA_DIR "/rtumap.xml")}},
                        connect);
}

void tst_openers::actionOpensFrame_data()
{
    QTest::addColumn<QString>("actionText");
    // Decides two things: whether an address is queued for the prompt, and how many dialogs the
    // test waits for.
    QTest::addColumn<int>("promptAnswer");   // -1: no prompt
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("tabs");
    QTest::addColumn<QString>("panelClass");
    QTest::addColumn<int>("unit");
    // Registers in the order they are read, before the reconnect button is pressed. A row without
    // 517 and 522 belongs to a frame that leaves those two out.
    QTest::addColumn<QList<int>>("block");

    // Without a prompt the frame works on the current slave address (1).
    QTest::newRow("ZRT-4AI-M") << QStringLiteral("ZRT-4AI-M") << -1 << 131
                               << QStringLiteral("Конфигурация модуля ZRT4AI")
                               << QStringLiteral("Форма: Измерительного преобразователя ZRT-4AI-M")
                               << QStringList{"Входы ZRT_AI"} << QStringLiteral("AI4_Modul") << 1
                               << QList<int>{200, 212, 512, 513};
    // The prompt is answered with 5, and from then on the frame, its address field and the
    // requests must use 5 in place of the current address 1.
    QTest::newRow("ZO-1VI") << QStringLiteral("ZO-1VI") << 5 << 200 << QStringLiteral("Конфигурация модуля KX1SG")
                            << QStringLiteral("Форма: Модуль ввода сигналов тензодатчиков") << QStringList{"KX1SG"}
                            << QStringLiteral("SG_Modul") << 5 << QList<int>{200, 212, 512, 513, 517, 522};
    QTest::newRow("VE-12ZU") << QStringLiteral("Модуль VE-12ZU") << -1 << 300 << QStringLiteral("ZI30RU")
                             << QStringLiteral("Форма: 12-ти каналов термоподвесок") << QStringList{"Подвески"}
                             << QStringLiteral("ZI30RU") << 1 << QList<int>{200, 212, 512, 513, 517, 522};
    QTest::newRow("DI-1Z111") << QStringLiteral("DI-1Z111") << 5 << 201 << QStringLiteral("Конфигурация модуля DI1Z111")
                              << QStringLiteral("TextLabel") << QStringList{"DI1Z111"} << QStringLiteral("KX30Temp")
                              << 5 << QList<int>{200, 212, 512, 513, 517, 522};
    // The converter's tab sends nothing: only the frame's block is read.
    QTest::newRow("VE-1D485O") << QStringLiteral("VE-1D485O") << -1 << 203
                               << QStringLiteral("Конфигурация модуля VE-1D485O")
                               << QStringLiteral("Форма: Преобразователь интерфейса 1-Wire в RS-485")
                               << QStringList{"VE-1D485O"} << QString() << 1
                               << QList<int>{200, 212, 512, 513, 517, 522};
    // The watchdog tab reads its registers on its own as it is made.
    QTest::newRow("KXS-4AO") << QStringLiteral("KXS-4AO") << -1 << 125 << QStringLiteral("VI4VE")
                             << QStringLiteral("Форма: 4х аналоговых выходов")
                             << QStringList{"[Аналоговые выходы]", "  [Сторож. таймер] "} << QStringLiteral("AO_Modul")
                             << 1 << QList<int>{0xA01, 0xA00, 200, 212, 512, 513, 517, 522};
    // The panel class is looked up under the row's code, here 150, while the frame itself is
    // registered under ModulForm::PanelCode.
    QTest::newRow("ZO-2Z") << QStringLiteral("ZO-2Z") << -1 << 150 << QStringLiteral("ZO2Z")
                           << QStringLiteral("Форма: счетчиков") << QStringList{"[Счетчики]"}
                           << QStringLiteral("CounterBox") << 1 << QList<int>{200, 212, 512, 513, 517, 522};
    QTest::newRow("KXS-4C") << QStringLiteral("KXS-4C") << -1 << 151 << QStringLiteral("DA4R")
                            << QStringLiteral("Форма: счетчиков") << QStringList{" [Счетчики] "}
                            << QStringLiteral("FourCounter") << 1 << QList<int>{200, 212, 512, 513, 517, 522};
    QTest::newRow("KX-3THP") << QStringLiteral("KX-3THP") << 5 << 204 << QStringLiteral("Конфигурация модуля KX-3THP")
                             << QStringLiteral("Форма: Модуль ввода температуры, давления и влажности")
                             << QStringList{"KX_3THP"} << QStringLiteral("KX_3THP") << 5
                             << QList<int>{200, 212, 512, 513, 517, 522};
}

// Opens one frame from its menu action and compares its texts, tabs, dispatch entries and block
// read with the row, then checks that closing it leaves none of that behind.
void tst_openers::actionOpensFrame()
{
    QFETCH(QString, actionText);
    QFETCH(int, promptAnswer);
    QFETCH(int, code);
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QStringList, tabs);
    QFETCH(QString, panelClass);
    QFETCH(int, unit);
    QFETCH(QList<int>, block);

    SimProcess sim;
    QScopedPointer<MainWindow> w(window(sim, true));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    QAction *a = action(*w, actionText);
    QVERIFY(a);
    QVERIFY(a->isEnabled());

    FrameSeen seen;
    bool blockRead = false;
    // The address prompt opens before the frame, so its answer has to be queued ahead of the
    // frame's.
    if (promptAnswer >= 0)
        dialogs.answerInputInt(promptAnswer);
    dialogs.answerWith(frameVisit(w.data(), code, &seen, [&](ModulForm *frame) {
        // The block must be in before the reconnect button is pressed. The answer to the notice is
        // queued from inside the frame's callback, because that box opens on top of the frame.
        blockRead = waitFrameRead(frame);
        // The reconnect button reaches on_Connect once: one notice that
        // the connection is already up.
        dialogs.answerMessageBox(QMessageBox::Ok);
        child<QPushButton>(frame, "btReconnect")->click();
    }));
    // Does not return until the frame has closed, so the callback above has already run when the
    // waiting starts.
    a->trigger();
    // Three dialogs with a prompt: the prompt, the frame and the notice. Without one, the last
    // two.
    QVERIFY(dialogs.waitAnswered(promptAnswer >= 0 ? 3 : 2));

    QVERIFY(seen.seen);
    QVERIFY(seen.modal);
    QVERIFY(seen.isOpenFrame);
    QCOMPARE(seen.name, name);
    QCOMPARE(seen.caption, caption);
    QCOMPARE(seen.tabs, tabs);
    QCOMPARE(seen.receiverClass, panelClass);
    QCOMPARE(seen.slaveId, unit);
    QCOMPARE(seen.altId, QString::number(unit));
    QVERIFY(blockRead);

    // The frame read the common registers of its module, and only those
    // that its caption's flags leave in.
    QList<QPair<int, int>> expected;
    for (int address : block)
        expected << qMakePair(unit, address);
    // Equality covers writes as well: holdingReads() marks them with a negative first number, so
    // opening a frame must send nothing but these reads.
    QCOMPARE(holdingReads(sim), expected);

    // Titles are listed in the order the dialogs opened, so the frame stands before the notice
    // raised from within it, and the prompt before both.
    QStringList titles = {"Конфигурация модуля", "Открытие порта Modbus"};
    if (promptAnswer >= 0) {
        titles.prepend(QStringLiteral("Текущий адрес модуля"));
        QVERIFY(w->runLog().contains(QStringLiteral("Текущий ID: %1").arg(promptAnswer)));
    }
    QCOMPARE(dialogs.titles(), titles);
    QCOMPARE(dialogs.texts().last(), QStringLiteral("Соединение уже установленно!!!"));
    QCOMPARE(dialogs.unexpected(), QStringList());

    // The frame and its panels are gone, and so are their dispatch entries.
    QVERIFY(!w->currentModulForm());
    QVERIFY(!w->receiverFor(ModulForm::PanelCode));
    QVERIFY(!w->receiverFor(code));
    // Searches the window's children at any depth, so a frame that was hidden but not deleted
    // would be found.
    QVERIFY(w->findChildren<ModulForm *>().isEmpty());
}

void tst_openers::writesThroughOpenedFrame_data()
{
    QTest::addColumn<QString>("actionText");
    QTest::addColumn<int>("promptAnswer");   // -1: no prompt
    // Addresses alone, because the frame writes its registers with function 6; the test adds that
    // number when it builds the expected list.
    QTest::addColumn<QList<int>>("frameWrites");
    QTest::addColumn<QString>("panelButton");
    QTest::addColumn<QList<QPair<int, int>>>("panelWrites");   // function, address

    using Writes = QList<QPair<int, int>>;
    // The order of the panel's writes is part of the check: 0x600 comes last although its address
    // is lower than those before it.
    QTest::newRow("ZRT-4AI-M") << QStringLiteral("ZRT-4AI-M") << -1 << QList<int>{512, 513}
                               << QStringLiteral("btWriteAll")
                               << Writes{{6, 0x202}, {6, 0x601}, {6, 0x700}, {6, 0x701}, {6, 0x702},
                                         {6, 0x703}, {6, 0x704}, {6, 0x705}, {6, 0x706}, {6, 0x707},
                                         {6, 0x600}};
    // Function 5 writes a single coil, so 0x110 is a coil address and not a register.
    QTest::newRow("ZO-1VI") << QStringLiteral("ZO-1VI") << 5 << QList<int>{512, 513, 517, 522}
                            << QStringLiteral("btResetAlarm") << Writes{{5, 0x110}};
    QTest::newRow("DI-1Z111") << QStringLiteral("DI-1Z111") << 5 << QList<int>{512, 513, 517, 522}
                              << QStringLiteral("btPusk") << Writes{{6, 0x500}};
    // An empty panel list: the button has to exist, and the log must hold no more than the frame's
    // four writes.
    QTest::newRow("VE-1D485O") << QStringLiteral("VE-1D485O") << -1 << QList<int>{512, 513, 517, 522}
                               << QStringLiteral("btInit") << Writes{};
    // The address is decimal here, unlike the hexadecimal rows above: 602 is 0x25A. The KXS-4C row
    // is decimal as well, with 516 for 0x204.
    QTest::newRow("ZO-2Z") << QStringLiteral("ZO-2Z") << -1 << QList<int>{512, 513, 517, 522}
                           << QStringLiteral("btReset0") << Writes{{6, 602}};
    QTest::newRow("KXS-4C") << QStringLiteral("KXS-4C") << -1 << QList<int>{512, 513, 517, 522}
                            << QStringLiteral("btResetAlarm") << Writes{{6, 516}};
}

// The frame and the panel that the real opener built and wired: the
// frame's "Установить  ID" and "Установить параметры" and a write button
// of the panel reach the module.
void tst_openers::writesThroughOpenedFrame()
{
    QFETCH(QString, actionText);
    QFETCH(int, promptAnswer);
    QFETCH(QList<int>, frameWrites);
    QFETCH(QString, panelButton);
    using Writes = QList<QPair<int, int>>;
    // QFETCH is a macro, and the comma inside QPair<int, int> would split its argument in two,
    // hence the alias.
    QFETCH(Writes, panelWrites);

    SimProcess sim;
    QScopedPointer<MainWindow> w(window(sim, true));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    const QString done = QStringLiteral("Обработка регистров закончена, ОК!");
    // Collects the writes one unit received, as single or multiple coils (5, 15) or registers (6,
    // 16), in log order. It reads the log afresh at each call, so it can be polled.
    auto writesTo = [&sim](int unit) {
        Writes writes;
        for (const SimRequest &r : sim.requests({5, 6, 15, 16})) {
            if (r.unit == unit)
                writes << qMakePair(r.function, r.address);
        }
        return writes;
    };

    // A failed QVERIFY inside the callback returns from the callback alone. These flags then stay
    // false, and the checks after the dialog has closed fail the test with the writes seen so far.
    bool blockRead = false;
    bool frameWritten = false;
    bool panelWritten = false;
    Writes expected;
    for (int address : frameWrites)
        expected << qMakePair(6, address);
    if (promptAnswer >= 0)
        dialogs.answerInputInt(promptAnswer);
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        blockRead = waitFrameRead(frame);
        // Unit 3 exists in the simulator and differs from the addresses the frames open on, 1 and
        // 5, so a write still sent to the old address is noticed.
        child<QLineEdit>(frame, "edAltID")->setText(QStringLiteral("3"));
        QCOMPARE(child<QPushButton>(frame, "btID")->text(), QStringLiteral("Установить  ID"));
        child<QPushButton>(frame, "btID")->click();
        // The block is written back only once the module at the new
        // address has answered it.
        child<QLabel>(frame, "lbStatus")->clear();
        // The label was emptied just before, so a status shown from here on comes from this second
        // read and not from the one at the old address.
        child<QPushButton>(frame, "btRead")->click();
        QVERIFY(waitFrameRead(frame));
        // Queued before the click, since the write ends in a message box that would otherwise stay
        // open with nobody to answer it.
        dialogs.answerMessageBox(QMessageBox::Ok);
        QCOMPARE(child<QPushButton>(frame, "btWrite")->text(), QStringLiteral("Установить параметры"));
        child<QPushButton>(frame, "btWrite")->click();
        // Two waits for two different things: the simulator has logged the writes in the expected
        // order, and the window has reported the end of its own processing.
        frameWritten = QTest::qWaitFor([&] { return writesTo(3) == expected; }, 20000)
                       && QTest::qWaitFor([&] { return w->runLog().contains(done); }, 20000);

        // A panel that writes back settings it reads has to read them first.
        if (auto *read = frame->findChild<QPushButton *>(QStringLiteral("btReadParam"))) {
            // Sets the register before the panel reads it, so that the panel loads 1 from 0x601
            // and not whatever the profile gives.
            QVERIFY2(sim.setRegisters(3, "holding", 0x601, {1}), qPrintable(sim.errorString()));
            read->click();
            // A logged read of 0x907 shows how far the requests have come, not that the panel has
            // handled the answers; the second wait covers that.
            QVERIFY(QTest::qWaitFor([&sim] {
                for (const SimRequest &r : sim.requests({3}))
                    if (r.unit == 3 && r.address == 0x907)
                        return true;
                return false;
            }, 20000));
            // The panel shows its settings once its walk is through.
            QVERIFY(QTest::qWaitFor([frame] {
                // An empty list of walks counts as finished, since none_of is true for it. This is
                // why the wait for register 0x907 has to come first.
                const QList<RegisterWalk *> walks = frame->findChildren<RegisterWalk *>();
                return std::none_of(walks.cbegin(), walks.cend(), [](RegisterWalk *w) { return w->isRunning(); });
            }, 20000));
        }
        // Looked up as QAbstractButton, so it works for whatever kind of button the panel uses.
        auto *button = frame->findChild<QAbstractButton *>(panelButton);
        QVERIFY(button);
        // The panel's writes are appended to the frame's, and the whole sequence is compared. A
        // late or repeated frame write would therefore fail this step too.
        expected += panelWrites;
        button->click();
        panelWritten = QTest::qWaitFor([&] { return writesTo(3) == expected; }, 20000);
    }));
    action(*w, actionText)->trigger();
    QVERIFY(dialogs.waitAnswered(promptAnswer >= 0 ? 3 : 2));

    QVERIFY(blockRead);
    QVERIFY2(frameWritten, qPrintable(QTest::toString(writesTo(3))));
    QVERIFY2(panelWritten, qPrintable(QTest::toString(writesTo(3))));
    // Everything went to the address set with the frame's button.
    QCOMPARE(writesTo(3).size(), sim.requests({5, 6, 15, 16}).size());
    QVERIFY(w->runLog().contains(QStringLiteral("Текущий ID: 3")));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_openers::promptCancelledOpensNothing()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(window(sim, true));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    // Remembered before the prompt, because a cancelled prompt must leave the address as it was.
    const int before = w->currentID();
    dialogs.cancel();
    action(*w, QStringLiteral("ZO-1VI"))->trigger();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList{"Текущий адрес модуля"});
    QCOMPARE(w->currentID(), before);
    QVERIFY(w->findChildren<ModulForm *>().isEmpty());
    for (const QString &line : w->runLog())
        QVERIFY(!line.startsWith(QStringLiteral("Текущий ID")));
    // The window is connected all this time, so an empty log shows that neither connecting nor the
    // cancelled opener sent a request.
    QVERIFY(sim.requests().isEmpty());
}

void tst_openers::nameTable_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("name");    // the module name of the line
    // The title expected in the frame's name label, or one of the markers "<chain>" and
    // "<chooser>" for lines that open another kind of dialog.
    QTest::addColumn<QString>("frame");
    QTest::addColumn<int>("slaveId");

    const QString ai4 = QStringLiteral("Конфигурация модуля ZRT4AI");
    const QString sg = QStringLiteral("Конфигурация модуля KX1SG");
    QTest::newRow("ZRT4AI") << "ZRT4AI-M ID:3" << "ZRT4AI-M" << ai4 << 3;
    QTest::newRow("7016 without prompt") << "KX7016 ID:5" << "KX7016" << sg << 5;
    // The name contains both "ZRT4AI" and "7016". It opens the same frame as the 7016 row, so the
    // match on "7016" has to win.
    QTest::newRow("earlier row first") << "ZRT4AI7016 ID:6" << "ZRT4AI7016" << sg << 6;
    // The simulator has no unit 9. The row works because the visit looks at the frame without
    // waiting for its registers.
    QTest::newRow("4AO") << "KXS-4AO ID:9" << "KXS-4AO" << QStringLiteral("VI4VE") << 9;
    // Contains "ZRT4AI" and "2C" at once; the 2C frame has to open.
    QTest::newRow("2C before ZRT4AI") << "ZRT4AI-2C ID:6" << "ZRT4AI-2C" << QStringLiteral("ZO2Z") << 6;
    QTest::newRow("2C") << "KX-2C ID:4" << "KX-2C" << QStringLiteral("ZO2Z") << 4;
    QTest::newRow("4C") << "KXS-4C ID:5" << "KXS-4C" << QStringLiteral("DA4R") << 5;
    QTest::newRow("8TI") << "KXS-8TI ID:3" << "KXS-8TI" << "KX8TI" << 3;
    QTest::newRow("8AI") << "KXS-8AI ID:1" << "KXS-8AI" << "DE8VE" << 1;
    QTest::newRow("ZRT4TI") << "ZRT4TI-M ID:3" << "ZRT4TI-M" << "Конфигурация модуля ZRT-4TI-M" << 3;
    // "KXS-8TIn2" also contains "8TI", which has a frame of its own, so the longer name must be
    // recognised before the shorter one. The 8AIn3 and 4RTDn3 rows check the same for their
    // families.
    QTest::newRow("8TIn2") << "KXS-8TIn2 ID:3" << "KXS-8TIn2" << "RE8DId2" << 3;
    QTest::newRow("8AIn3") << "KXS-8AIn3 ID:1" << "KXS-8AIn3" << "VA8VIv3" << 1;
    QTest::newRow("ZR2RTD") << "ZR2RTD-M ID:3" << "ZR2RTD-M" << "Конфигурация модуля ZRT-2RTD" << 3;
    QTest::newRow("4RTD") << "KXS-4RTD ID:3" << "KXS-4RTD" << "DA4VUZ" << 3;
    QTest::newRow("4RTDn3") << "KXS-4RTDn3 ID:8" << "KXS-4RTDn3" << "DA4DUDa3" << 8;
    QTest::newRow("refined row") << "KXS-16DO3 ID:7" << "KXS-16DO3" << QStringLiteral("KX16DO") << 7;
    // A chain module asks which of the family it is first.
    QTest::newRow("chain module") << "ZI30RU ID:2" << "ZI30RU" << "<chain>" << 2;
    // The menu's spelling is no scanned name: the universal module row,
    // whose chooser (cancelled here) leaves no address.
    // The chooser starts at the line's address; cancelled, it changes none.
    QTest::newRow("any other name") << "ZRT-4AI-M ID:3" << "ZRT-4AI-M" << "<chooser>" << 3;
}

void tst_openers::nameTable()
{
    QFETCH(QString, line);
    QFETCH(QString, name);
    QFETCH(QString, frame);
    QFETCH(int, slaveId);

    SimProcess sim;
    QScopedPointer<MainWindow> w(window(sim, true));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    auto *list = child<QListWidget>(w.data(), "modulList");
    QListWidgetItem *item = addLine(*w, line);

    FrameSeen seen;
    // Three kinds of dialog can follow a double click, and each needs its own callback: the
    // chooser and the chain dialog are rejected after a look, a frame is visited and closed.
    const bool chooser = frame == QLatin1String("<chooser>");
    QString chainTitle;
    int chooserId = -1;
    if (chooser)
        dialogs.answerWith([&chooserId](QWidget *dialog) {
            // The address is read before the dialog is rejected. If the box is not found,
            // chooserId stays -1, which matches no row.
            if (auto *id = dialog->findChild<QSpinBox *>(QStringLiteral("edID")))
                chooserId = id->value();
            static_cast<QDialog *>(dialog)->reject();
        });
    else if (frame == QLatin1String("<chain>"))
        dialogs.answerWith([&chainTitle](QWidget *dialog) {
            chainTitle = dialog->windowTitle();
            static_cast<QDialog *>(dialog)->reject();
        });
    else
        dialogs.answerWith(frameVisit(w.data(), 0, &seen));
    // Emitting the signal calls the window's handler without having to aim a mouse event at the
    // row.
    emit list->itemDoubleClicked(item);
    QVERIFY(dialogs.waitAnswered());

    // Holds for the rejected dialogs too: the line's address becomes current before the dialog
    // opens, and rejecting it does not undo that.
    QCOMPARE(w->currentID(), slaveId);
    QVERIFY(w->runLog().contains(QStringLiteral(" Модуль ") + name));
    if (chooser) {
        QCOMPARE(dialogs.titles(), QStringList{"Выбор модуля и ID"});
        QCOMPARE(chooserId, slaveId);
        QVERIFY(!w->currentModulForm());
    } else if (frame == QLatin1String("<chain>")) {
        QCOMPARE(chainTitle, QStringLiteral("Модули ЗЕЛИКС"));
        // The rejected chain dialog must be deleted and not just hidden, or it would still be
        // among the window's children.
        QVERIFY(w->findChildren<QDialog *>().isEmpty());
    } else {
        QVERIFY(seen.seen);
        QCOMPARE(seen.name, frame);
        QCOMPARE(seen.slaveId, slaveId);
        QCOMPARE(seen.altId, QString::number(slaveId));
    }
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_openers::doubleClickRefused_data()
{
    QTest::addColumn<bool>("connect");
    QTest::addColumn<QString>("line");   // "<none>": no item
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    // The current address expected afterwards. It is 1 before the double click, so 1 means the
    // line's address was not taken.
    QTest::addColumn<int>("slaveId");

    // Stands for a null item, which the handler has to refuse with a message instead of reading
    // its text.
    QTest::newRow("no item") << true << "<none>" << "Модули и устройства" << "Неверно выбран модуль!" << 1;
    // The address of the line is taken all the same.
    QTest::newRow("not connected") << false << "ZRT4AI-M ID:7" << "Modbus устройства"
                                   << "Необходимо установить ModBus соединение!" << 7;
    // The address is taken before the name is looked at, so 5 becomes current although nothing
    // opens.
    QTest::newRow("empty name") << true << " ID:5" << "Открытие формы модулей" << "Модуль не выбран!" << 5;
    // Lines that name no single module: nothing opens, the address stays.
    QTest::newRow("broadcast address") << true << "ZRT4AI-M ID:0" << "Модули и устройства"
                                       << "Неверный адрес модуля: ZRT4AI-M ID:0" << 1;
    QTest::newRow("address not a number") << true << "ZRT4AI-M ID:x" << "Модули и устройства"
                                          << "Неверный адрес модуля: ZRT4AI-M ID:x" << 1;
    // 248 is the first value above 247, the highest address a module can have; together with the
    // row for 0 it marks both ends of the range.
    QTest::newRow("reserved address") << true << "ZRT4AI-M ID:248" << "Модули и устройства"
                                      << "Неверный адрес модуля: ZRT4AI-M ID:248" << 1;
    QTest::newRow("no address") << true << "ZRT4AI-M" << "Модули и устройства"
                                << "Неверный адрес модуля: ZRT4AI-M" << 1;
    // Refused because of the second colon, although "ID:3" alone would be valid; address 3 is not
    // taken over.
    QTest::newRow("two addresses") << true << "ZRT4AI-M ID:3 extra:field" << "Модули и устройства"
                                   << "Неверный адрес модуля: ZRT4AI-M ID:3 extra:field" << 1;
}

void tst_openers::doubleClickRefused()
{
    QFETCH(bool, connect);
    QFETCH(QString, line);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(int, slaveId);

    SimProcess sim;
    QScopedPointer<MainWindow> w(window(sim, connect));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    auto *list = child<QListWidget>(w.data(), "modulList");
    QListWidgetItem *item = line == QLatin1String("<none>") ? nullptr : addLine(*w, line);

    dialogs.answerMessageBox(QMessageBox::Ok);
    emit list->itemDoubleClicked(item);
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList{title});
    QCOMPARE(dialogs.texts(), QStringList{text});
    QCOMPARE(w->currentID(), slaveId);
    QVERIFY(w->findChildren<ModulForm *>().isEmpty());
    // A refusal is decided before the bus is used, whether or not the window is connected.
    QVERIFY(sim.requests().isEmpty());
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_openers::pictures_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("picture");

    const QString moduls = QStringLiteral(":/image/images/Moduls/");
    QTest::newRow("DO") << "KXS-16DO ID:1" << moduls + "JT16DO.jpg";
    // The name contains both "AI" and "DO", and the picture for DO has to win.
    QTest::newRow("DO before AI") << "ZRT4AI-DO ID:1" << moduls + "JT16DO.jpg";
    QTest::newRow("DI") << "KXS-16DI ID:2" << moduls + "JT16DI.jpg";
    QTest::newRow("AI") << "ZRT4AI-M ID:3" << moduls + "JT8AI.jpg";
    QTest::newRow("4C") << "KXS-4C ID:4" << moduls + "DA4R.jpg";
    // Shares its picture with the 4C row above: both counter names lead to DA4R.jpg.
    QTest::newRow("2C") << "ZO-2C ID:5" << moduls + "DA4R.jpg";
    QTest::newRow("RTD") << "KXS-4RTD ID:6" << moduls + "JT4RTD.jpg";
    QTest::newRow("8R") << "KXS-8R ID:7" << moduls + "JT8R.jpg";
    QTest::newRow("TI") << "KXS-8TI ID:8" << moduls + "JT8TI.jpg";
    QTest::newRow("AO") << "KXS-4AO ID:9" << moduls + "JT4AO.jpg";
    QTest::newRow("HV") << "KXS-16HV ID:10" << moduls + "KX16HV.png";
    QTest::newRow("6024") << "ZO-6024 ID:11" << moduls + "KXS6024.jpg";
    // None of the name parts tested above occurs in "8D2R2O", so the logo is shown instead.
    QTest::newRow("no picture") << "KXS-8D2R2O ID:12" << QStringLiteral(":/image/images/logo.png");
}

void tst_openers::pictures()
{
    QFETCH(QString, line);
    QFETCH(QString, picture);

    // A single click needs neither the simulator nor a connection; the picture is chosen from the
    // text of the line.
    MainWindow w;
    auto *list = child<QListWidget>(&w, "modulList");
    QListWidgetItem *item = addLine(w, line);
    emit list->itemClicked(item);

    auto *tabs = w.findChild<QTabWidget *>();
    // The picture takes the place of the tab that was there, so the count stays at one.
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->tabText(0), line);
    auto *view = qobject_cast<QGraphicsView *>(tabs->widget(0));
    QVERIFY(view && view->scene());
    QGraphicsPixmapItem *shown = nullptr;
    // The scene may hold other kinds of item; the cast returns null for them, which leaves `shown`
    // on a pixmap item.
    for (QGraphicsItem *i : view->scene()->items()) {
        if (auto *p = qgraphicsitem_cast<QGraphicsPixmapItem *>(i))
            shown = p;
    }
    QVERIFY(shown);
    const QPixmap expected(picture);
    // A wrong resource path gives a null pixmap. Without this check a null picture in the window
    // would equal a null expectation and the row would pass.
    QVERIFY2(!expected.isNull(), qPrintable(picture));
    // Compared as images, because QPixmap has no equality operator.
    QCOMPARE(shown->pixmap().toImage(), expected.toImage());
    // The scene is exactly as large as the picture, so no scroll area is left over from a larger
    // one.
    QCOMPARE(view->scene()->sceneRect(), QRectF(expected.rect()));
}

void tst_openers::scannedPanelReads_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QList<int>>("reads");   // holding registers, in order

    // Button names are the object names in the panels and must match letter for letter,
    // "bntReadParams" included.
    QTest::newRow("2C") << "KX-2C ID:8" << 8 << "bntReadParams"
                        << QList<int>{0, 2, 16, 18, 32, 33, 48, 49, 64, 100, 102, 150, 152, 514, 516, 518, 519,
                                      520, 600, 601};
    // The simulated unit 5 calls itself KX7016, yet the 4C frame opens: the name in the line
    // decides, not the one the module would report.
    QTest::newRow("4C") << "KXS-4C ID:5" << 5 << "btReadParams"
                        << QList<int>{16, 32, 48, 64, 80, 96, 112, 150, 514, 516, 528, 532, 533, 534, 600, 1024,
                                      1040, 1056, 1072};
}

// A double click on a scanned module opens its frame on the module's
// address, and the panel's read goes through the real main window there.
void tst_openers::scannedPanelReads()
{
    QFETCH(QString, line);
    QFETCH(int, unit);
    QFETCH(QString, button);
    QFETCH(QList<int>, reads);

    SimProcess sim;
    QScopedPointer<MainWindow> w(window(sim, true));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    auto *list = child<QListWidget>(w.data(), "modulList");
    QListWidgetItem *item = addLine(*w, line);

    QList<QPair<int, int>> seen;
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        // The frame's own block must have been read before the log is cleared. Otherwise its last
        // reads would land among the panel's.
        QVERIFY(waitFrameRead(frame));
        sim.clearLog();
        auto *read = frame->findChild<QAbstractButton *>(button);
        QVERIFY(read);
        read->click();
        // Waits for the number of requests alone; the order and the addresses are compared later,
        // so a wrong read gives a readable difference and not a timeout.
        QVERIFY(QTest::qWaitFor([&] { return holdingReads(sim).size() >= reads.size(); }, 30000));
        seen = holdingReads(sim);
    }));
    emit list->itemDoubleClicked(item);
    QVERIFY(dialogs.waitAnswered());

    QList<QPair<int, int>> expected;
    for (int address : reads)
        expected << qMakePair(unit, address);
    QCOMPARE(seen, expected);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_openers::closingLastTabShowsLogo()
{
    MainWindow w;
    auto *list = child<QListWidget>(&w, "modulList");
    emit list->itemClicked(addLine(w, QStringLiteral("KXS-16HV ID:10")));
    auto *tabs = w.findChild<QTabWidget *>();
    QCOMPARE(tabs->tabText(0), QStringLiteral("KXS-16HV ID:10"));

    // Calls the slot by name, which works even when it is not public. The call returns false if no
    // such slot exists, so a renamed slot fails here.
    QVERIFY(QMetaObject::invokeMethod(&w, "onTabClose", Q_ARG(int, 0)));
    // Closing the last tab does not leave the widget empty: a start tab takes its place, so the
    // count is still one.
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Corvane"));
}

void tst_openers::scannedModuleOpensOnItsAddress()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(window(sim, true));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    // Scan 2..4: unit 3 answers with its name.
    dialogs.answerWith(runScanDialog([](FindModulDialog *dialog) {
        // Start 2 with a range of 3 covers addresses 2, 3 and 4. Of these the simulator knows just
        // unit 3, hence the single line expected in the list.
        dialog->findChild<QSpinBox *>(QStringLiteral("spStart"))->setValue(2);
        dialog->findChild<QSpinBox *>(QStringLiteral("spRange"))->setValue(3);
        // The inner runScanDialog() returns the standard callback, which is called on the same
        // dialog once the two fields are set.
        runScanDialog()(dialog);
    }));
    action(*w, QStringLiteral("&Старт поиска Modbus"))->trigger();
    QVERIFY(dialogs.waitAnswered());
    auto *list = child<QListWidget>(w.data(), "modulList");
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), QStringLiteral("ZRT4AI-M ID:3"));
    QCOMPARE(w->currentID(), 1);   // the scan leaves the current address alone

    // Drops the scan's requests, so the comparison at the end sees nothing but the opened frame's
    // reads.
    sim.clearLog();
    FrameSeen seen;
    QString shownName;
    bool blockRead = false;
    dialogs.answerWith(frameVisit(w.data(), 131, &seen, [&](ModulForm *frame) {
        blockRead = waitFrameRead(frame);
        shownName = child<QLineEdit>(frame, "edModulName")->text();
    }));
    emit list->itemDoubleClicked(list->item(0));
    QVERIFY(dialogs.waitAnswered());

    QVERIFY(seen.seen);
    QCOMPARE(seen.name, QStringLiteral("Конфигурация модуля ZRT4AI"));
    QCOMPARE(seen.receiverClass, QStringLiteral("AI4_Modul"));
    QCOMPARE(seen.altId, QStringLiteral("3"));
    QVERIFY(blockRead);
    QCOMPARE(shownName, QStringLiteral("ZRT4AI-M"));
    // The same four registers as for the menu action ZRT-4AI-M, now at address 3: both ways in
    // must lead to the same block.
    const QList<QPair<int, int>> expected = {{3, 200}, {3, 212}, {3, 512}, {3, 513}};
    QCOMPARE(holdingReads(sim), expected);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

namespace {

// A Qt message handler is a plain function and cannot capture anything, so the collected texts and
// the previous handler have to live at file scope.
QStringList g_messages;
QtMessageHandler g_previousHandler = nullptr;

void collectMessages(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Debug output is left out; information, warnings and worse are collected, among them the
    // warnings Qt prints when a connect names an unknown signal.
    if (type != QtDebugMsg)
        g_messages << text;
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

} // namespace

void tst_openers::framesWireQuietly_data()
{
    QTest::addColumn<QString>("opener");
    // The opener's name serves as the row name as well, so a failing row tells which frame is
    // wired wrongly.
    for (const char *opener : {"open12TS", "open16DI", "open16DO", "open16DO3", "open1S111", "open1SG", "open1W485A",
                               "open20HV2", "open2C", "open4AO", "open8AI", "open8R", "open8TI", "openHV16",
                               "openHV18", "openZRT4AI", "openZRT4TI", "openZRT8DIN", "open3THP", "openPowerSupply",
                               "openPowerSupplyBattery"})
        QTest::newRow(opener) << QString::fromLatin1(opener);
}

// Every frame and tab is wired with the signals it declares, and Qt has
// nothing to say about signals they lack.
void tst_openers::framesWireQuietly()
{
    QFETCH(QString, opener);
    MainWindow w;
    g_messages.clear();
    // Installed just around buildFrame(), so messages from creating the window or deleting the
    // frame do not count.
    g_previousHandler = qInstallMessageHandler(collectMessages);
    ModulForm *frame = w.buildFrame(opener);
    // Put back before the check below, since a failing QVERIFY leaves the function at once and
    // would otherwise leave the collector installed for the tests that follow.
    qInstallMessageHandler(g_previousHandler);
    QVERIFY(frame);
    // Deleted while the window still exists, so the frame is taken out of its parent before the
    // window goes.
    delete frame;
    QCOMPARE(g_messages, QStringList());
}

MainWindow *tst_openers::specialWindow(SimProcess &sim)
{
    // The common block of a module at `address` (9600 baud, Modbus), and
    // the registers of its kind.
    auto unit = [](int address, const QJsonObject &registers) {
        QJsonObject bank{{"212", QJsonArray{0x312E, 0x3030, 0, 0}},   // "1.00"
                         {"512", address}, {"513", 6}, {"517", 1}, {"522", 0}};
        // Inserting under an existing key replaces its value. Unit 6 uses this: its 513 becomes 9
        // in place of the common 6.
        for (auto it = registers.begin(); it != registers.end(); ++it)
            bank.insert(it.key(), it.value());
        return QJsonObject{{"holding", bank}};
    };
    // The raw values are chosen to show scaling and sign. At unit 3 the words 245, 1234 and 356
    // must appear as 24.5, 1.234 and 35.6; at unit 5 the word 0xFFFF must appear as -1.
    const QJsonObject profile{
        {"unknown_unit", "exception"},
        {"units", QJsonObject{
                      {"3", unit(3, {{"0", QJsonArray{245, 1234, 356}}, {"16", 0}, {"32", 4}})},
                      {"4", unit(4, {{"0", QJsonArray{1, 120, 500, 123, 250}}, {"16", 1}, {"1024", 0}})},
                      {"5", unit(5, {{"0", QJsonArray{0xFFFF, 1013, 45}}})},
                      {"6", unit(6, {{"513", 9}, {"518", 2}, {"521", 17}})},
                  }}};
    return newTcpWindow(sim, m_dir.path(), profile, {{"Port/TimeOut", 2000}, {"Port/Retries", 0}}, true);
}

namespace {

// What a unit was asked outside the common register block (200..522):
// "r 16" for a read, "w 16=1" for a write.
QStringList panelRequests(const SimProcess &sim, int unit)
{
    QStringList seen;
    for (const SimRequest &r : sim.requests()) {
        // Both ends of the range belong to the common block, so 200 and 522 are skipped while 16
        // and 1024 are kept.
        if (r.unit != unit || (r.address >= 200 && r.address <= 522))
            continue;
        // Whatever is not function 3 is listed as a write, with its first value. A request without
        // values shows 0, which is what value(0) gives for an empty list.
        if (r.function == 3)
            seen << QStringLiteral("r %1").arg(r.address);
        else
            seen << QStringLiteral("w %1=%2").arg(r.address).arg(r.values.value(0));
    }
    return seen;
}

QStringList reads(const QList<int> &addresses)
{
    QStringList list;
    for (int address : addresses)
        list << QStringLiteral("r %1").arg(address);
    return list;
}

} // namespace

void tst_openers::powerSupply_data()
{
    QTest::addColumn<QString>("opener");   // an action, or a line of the module list
    // Also tells what `opener` is: with -1 it is a line for the module list, otherwise the text of
    // a menu action.
    QTest::addColumn<int>("promptAnswer"); // -1: no prompt
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("checksAfterRead");
    QTest::addColumn<QStringList>("checksAfterSwitch");

    // Follows from unit 3's registers: 245 gives 24.5, 1234 gives 1.234, 356 gives 35.6, and the 4
    // in register 32 gives error code 04. Register 16 is 0, so the supply is off and the "on"
    // button is the one enabled.
    const QStringList mainsRead = {"lcdVolum.value=24.5", "lcdCurent.value=1.234", "lcdTemp.value=35.6",
                                   "lbStatus.text=Статус: Ошибка код 0х04", "btOn.enabled=true"};
    // From unit 4: 120 gives 12, 123 stays 123 and 250 gives 25. Register 16 is 1, so "off" is the
    // button enabled.
    const QStringList batteryRead = {"edStInput.text=Аккумулятор", "lcdVolum.value=12", "lcdAkk.value=123",
                                     "lcdTemp.value=25", "lbStatus.text=Статус: Ошибок нет", "btOff.enabled=true"};
    QTest::newRow("Мощная серия") << "Мощная серия" << 3 << 3 << "btOn" << mainsRead
                                  << QStringList{"btOn.enabled=false", "btOff.enabled=true"};
    QTest::newRow("Серия KXSXX12,KXSXX24") << "Серия KXSXX12,KXSXX24" << 4 << 4 << "btOff" << batteryRead
                                           << QStringList{"btOn.enabled=true", "btOff.enabled=false"};
    // The same supply as in the first row, reached from the module list, where the address comes
    // from the line and there is no prompt.
    QTest::newRow("GZB-300") << "GZB-300 ID:3" << -1 << 3 << "btOn" << mainsRead
                             << QStringList{"btOn.enabled=false", "btOff.enabled=true"};
    QTest::newRow("ZO-6024") << "ZO-6024 ID:4" << -1 << 4 << "btOff" << batteryRead
                             << QStringList{"btOn.enabled=true", "btOff.enabled=false"};
}

// A power supply frame reads its supply by itself a while after it opens;
// the output switch goes to the supply, and the read that follows shows
// what the supply then reports.
void tst_openers::powerSupply()
{
    QFETCH(QString, opener);
    QFETCH(int, promptAnswer);
    QFETCH(int, unit);
    QFETCH(QString, button);
    QFETCH(QStringList, checksAfterRead);
    QFETCH(QStringList, checksAfterSwitch);

    SimProcess sim;
    QScopedPointer<MainWindow> w(specialWindow(sim));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    const bool battery = unit == 4;
    // The registers one full read of the panel asks for, in order. The battery supply at 4 has
    // seven of them, the mains supply at 3 has five.
    const QStringList walk = reads(battery ? QList<int>{0, 1, 2, 3, 4, 16, 1024} : QList<int>{0, 1, 2, 16, 32});
    // The opposite of what register 16 holds at the start: the mains supply is off and gets 1, the
    // battery supply is on and gets 0.
    const int switched = battery ? 0 : 1;

    FrameSeen seen;
    // failedCheck() returns an empty text when the checks hold. If the callback leaves early,
    // these texts remain and the comparisons below tell how far it got.
    QString afterRead = QStringLiteral("not read");
    QString afterSwitch = QStringLiteral("not switched");
    QStringList requests;
    if (promptAnswer >= 0)
        dialogs.answerInputInt(promptAnswer);
    dialogs.answerWith(frameVisit(w.data(), battery ? 141 : 140, &seen, [&](ModulForm *frame) {
        auto *panel = frame->findChild<PowerModul *>();
        if (!panel)
            return;
        // Nothing pressed: the first read comes by itself.
        if (!QTest::qWaitFor([&] { return panelRequests(sim, unit) == walk; }, 30000))
            return;
        // The request is logged before its answer reaches the screen, so the display gets time to
        // follow. The result is taken once more afterwards, to keep the text of a check that still
        // fails.
        QTest::qWaitFor([&] { return failedCheck(panel, checksAfterRead).isEmpty(); }, 10000);
        afterRead = failedCheck(panel, checksAfterRead);
        child<QPushButton>(panel, button)->click();
        // One read, the switch, then a second full read: for the mains supply r 0, 1, 2, 16, 32,
        // then w 16=1, then the same five reads again.
        const QStringList expected = walk + QStringList{QStringLiteral("w 16=%1").arg(switched)} + walk;
        QTest::qWaitFor([&] { return panelRequests(sim, unit) == expected; }, 30000);
        requests = panelRequests(sim, unit);
        QTest::qWaitFor([&] { return failedCheck(panel, checksAfterSwitch).isEmpty(); }, 10000);
        afterSwitch = failedCheck(panel, checksAfterSwitch);
    }));
    if (promptAnswer >= 0) {
        action(*w, opener)->trigger();
    } else {
        auto *list = child<QListWidget>(w.data(), "modulList");
        emit list->itemDoubleClicked(addLine(*w, opener));
    }
    // The waits inside the callback can add up to 80 seconds (30 + 10 + 30 + 10), so the limit
    // here has to be longer.
    QVERIFY(dialogs.waitAnswered(promptAnswer >= 0 ? 2 : 1, 120000));

    QVERIFY(seen.seen);
    QCOMPARE(seen.name, QStringLiteral("KXS-30(60)-(12)24"));
    QCOMPARE(seen.caption, QStringLiteral("Форма: источника питания с удаленным контролем"));
    QCOMPARE(seen.tabs, QStringList{"Блок питания"});
    QCOMPARE(seen.receiverClass, QStringLiteral("PowerModul"));
    QCOMPARE(seen.slaveId, unit);
    QCOMPARE(afterRead, QString());
    QCOMPARE(requests, walk + QStringList{QStringLiteral("w 16=%1").arg(switched)} + walk);
    QCOMPARE(afterSwitch, QString());
    // The frame left out the protocol register of the common block.
    for (const SimRequest &r : sim.requests())
        QVERIFY(r.address != 517);
    if (promptAnswer >= 0)
        QVERIFY(w->runLog().contains(QStringLiteral("Текущий ID: %1").arg(promptAnswer)));
    QCOMPARE(dialogs.unexpected(), QStringList());
    // Both codes are looked up, so an entry left under the code of the other kind of supply would
    // be found too.
    QVERIFY(!w->receiverFor(140) && !w->receiverFor(141));
}

// The sensor reads on its button; the frame around it writes the
// module's common registers.
void tst_openers::sensorReadsAndFrameWrites()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(specialWindow(sim));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    QString shown = QStringLiteral("not read");
    bool written = false;
    dialogs.answerInputInt(5);
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        // Leaving early keeps "not read" in `shown`, and the comparison after the dialog then
        // fails with that text.
        if (!waitFrameRead(frame))
            return;
        child<QPushButton>(frame, "btReadSensors")->click();
        // The first register holds 0xFFFF, which read as a signed 16-bit number is 65535 - 65536 =
        // -1; shown unsigned it would be 65535.
        const QStringList checks = {"lcdNumber.value=-1", "lcdNumber_2.value=1013", "lcdNumber_3.value=45"};
        QTest::qWaitFor([&] { return failedCheck(frame, checks).isEmpty(); }, 30000);
        shown = failedCheck(frame, checks);
        dialogs.answerMessageBox(QMessageBox::Ok);
        child<QPushButton>(frame, "btWrite")->click();
        // Four writes are expected, one for each of the registers 512, 513, 517 and 522; their
        // order is compared further down.
        written = QTest::qWaitFor([&] { return sim.requests({6}).size() == 4; }, 20000);
        // The note comes once the module confirmed the last register.
        QTest::qWaitFor([&] { return dialogs.titles().contains(QStringLiteral("Параметры модуль")); }, 20000);
    }));
    action(*w, QStringLiteral("KX-3THP"))->trigger();
    // Three dialogs: the address prompt, the frame and the note after writing.
    QVERIFY(dialogs.waitAnswered(3, 60000));

    QCOMPARE(shown, QString());
    // The writes do not appear in this list, because panelRequests() leaves out the common block
    // they belong to.
    QCOMPARE(panelRequests(sim, 5), reads({0, 1, 2}));
    QVERIFY(written);
    QList<int> writes;
    for (const SimRequest &r : sim.requests({6})) {
        QCOMPARE(r.unit, 5);
        writes << r.address;
    }
    QCOMPARE(writes, (QList<int>{512, 513, 517, 522}));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// The generator's dialog, opened from its action on the address entered:
// it reads under the code its opener made current and writes the
// communication and generator registers.
void tst_openers::generatorDialog()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(specialWindow(sim));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    bool seen = false;
    int codeAtOpening = 0;
    bool registered = false;
    QString title;
    QString shown = QStringLiteral("not read");
    dialogs.answerInputInt(6);
    dialogs.answerWith([&](QWidget *widget) {
        // This dialog is no ModulForm, so inFrame() does not fit. Another dialog in its place is
        // closed, which lets the blocked action return.
        auto *dialog = qobject_cast<GenModul *>(widget);
        if (!dialog) {
            widget->close();
            return;
        }
        seen = true;
        codeAtOpening = w->currentModul();
        registered = w->receiverFor(GenModul::PanelCode) == dialog;
        title = dialog->windowTitle();
        // Taken before the first click, to show that opening the dialog alone sends nothing.
        const bool quiet = sim.requests().isEmpty();
        child<QPushButton>(dialog, "btRead")->click();
        // The fields come from unit 6's registers: 512 is 6, 513 is 9 and appears as 56700, 518 is
        // 2 and 521 is 17. The write button is among the checks because it is pressed next.
        const QStringList checks = {"edID.value=6", "cbSpeed.currentText=56700", "cbProtocol.currentText=Modbus",
                                    "edSR.text=2", "edAnsw.text=17", "brWriteMain.enabled=true"};
        QTest::qWaitFor([&] { return failedCheck(dialog, checks).isEmpty(); }, 30000);
        // If the dialog had already sent something by itself, that text replaces the result and
        // the comparison fails with the reason.
        shown = quiet ? failedCheck(dialog, checks) : QStringLiteral("sent before Считать");
        child<QComboBox>(dialog, "cbSpeed")->setCurrentIndex(3);   // 9600
        child<QPushButton>(dialog, "brWriteMain")->click();
        // The length 5 and the index 3 chosen below go into the generator's registers; the 83
        // expected at 0x800 equals 5 * 16 + 3.
        child<QLineEdit>(dialog, "edLenNul")->setText(QStringLiteral("5"));
        child<QComboBox>(dialog, "cbNul")->setCurrentIndex(3);
        child<QPushButton>(dialog, "btWrite")->click();
        // Eight writes from two buttons: three communication registers, then five of the
        // generator. The dialog stays open until they are logged, because closing it first could
        // cut them short.
        QTest::qWaitFor([&] { return sim.requests({6}).size() == 8; }, 20000);
        child<QPushButton>(dialog, "btExit")->click();
    });
    action(*w, QStringLiteral("RI-ZIR"))->trigger();
    QVERIFY(dialogs.waitAnswered(2, 60000));

    QVERIFY(seen);
    QCOMPARE(title, QStringLiteral("Конфигурация модуля RI-ZIR"));
    QCOMPARE(codeAtOpening, GenModul::PanelCode);
    QVERIFY(registered);
    QCOMPARE(shown, QString());
    QList<QPair<int, int>> readsSent;
    for (const SimRequest &r : sim.requests({3}))
        readsSent << qMakePair(r.unit, r.address);
    // In decimal these are registers 512, 513, 517, 518 and 521, read once and in this order.
    QCOMPARE(readsSent, (QList<QPair<int, int>>{{6, 0x200}, {6, 0x201}, {6, 0x205}, {6, 0x206}, {6, 0x209}}));
    QStringList writes;
    // The address is printed in hexadecimal and the value in decimal: "6 201=6" is unit 6,
    // register 0x201 (513), value 6, which is the 9600 baud chosen above.
    for (const SimRequest &r : sim.requests({6}))
        writes << QStringLiteral("%1 %2=%3").arg(r.unit).arg(r.address, 0, 16).arg(r.values.value(0));
    // The generator's program, all of it as the grid shows it.
    QCOMPARE(writes, (QStringList{"6 200=6", "6 201=6", "6 205=1", "6 700=0", "6 701=10000", "6 800=83", "6 801=160",
                                  "6 900=15985"}));
    QVERIFY(w->runLog().contains(QStringLiteral("Текущий ID: 6")));
    // Closing the dialog removes its dispatch entry but leaves the current code set, so the two
    // are checked separately.
    QCOMPARE(w->currentModul(), GenModul::PanelCode);
    QVERIFY(!w->receiverFor(GenModul::PanelCode));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

QTEST_MAIN(tst_openers)
#include "tst_openers.moc"
