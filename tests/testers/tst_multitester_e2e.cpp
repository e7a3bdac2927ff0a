/*
 * Runs two measuring dialogs end to end: a simulated module set answers Modbus requests, a real
 * main window is opened on it, and the tool is started by triggering its menu action. The script
 * for a dialog is handed to ModalDialogHelper before the trigger, because it has to run while the
 * dialog is open; what it saw is checked once the trigger returns. Results are then read from
 * three places: the simulator's request log, the window's run log and the saved row list. That
 * list lives at one fixed path shared by the tests, so it is removed before and after each of
 * them.
 */
#include <QtTest>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonValue>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLCDNumber>
#include <QLineEdit>
#include <QMessageBox>
#include <QModbusClient>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>

#include "dialogfixture.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "multitester.h"
#include "ptypair.h"
#include "simprocess.h"
#include "testerdialog.h"
#include "windowfixture.h"

// "Мультиметр..." and "Тестер (Вольтметр)..." through the real main window
// and their openers, on simulated modules over Modbus TCP.
class tst_multitester_e2e : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test, while init() and cleanup() surround each test
    // function and, for the data-driven ones, each data row.
    void initTestCase();
    void init();
    void cleanup();

    void multimeterReadsAndKeepsItsRows();
    void multimeterShowsSavedRows_data();
    void multimeterShowsSavedRows();
    void multimeterKeepsEveryRow();
    void multimeterRowSaysWhyItIsNotRead();
    void multimeterClosedWhileReading_data();
    void multimeterClosedWhileReading();
    void testerReads();
    void notConnected_data();
    void notConnected();

private:
    // The list sits beside the test executable, not in m_dir, so the temporary folder's removal
    // does not take it away and two runs from one build folder would share it.
    QString listPath() const { return QCoreApplication::applicationDirPath() + "/multi.json"; }
    void removeList();

    // Outlives the separate tests: it holds the settings folder set in initTestCase() and is
    // passed to each window the tests build. Its contents go when the test object is destroyed.
    QTemporaryDir m_dir;
};

namespace {

// Two modules: unit 1 has one input register for the tester, unit 2 a pair of holding registers
// for the multimeter. No other unit exists, which is why the tests use 9 as the absent module.
QJsonObject profile()
{
    // Keys are decimal here while the dialog's address field is hexadecimal: "16" is the register
    // a row reaches with "10", that is 0x10. Two registers are needed because a float row reads
    // two.
    const QJsonObject two{{"name", "KX-8AI"}, {"holding", QJsonObject{{"16", QJsonArray{0, 0}}}}};
    // The tester shows this raw 0x7FFF as 10.0, the value testerReads() waits for.
    const QJsonObject one{{"name", "KX-8AI"}, {"input", QJsonObject{{"0", 0x7FFF}}}};
    return QJsonObject{{"units", QJsonObject{{"1", one}, {"2", two}}}};
}

// With no retries a read of an absent module puts one request in the simulator's log, which the
// exact count in testerReads() relies on.
const StoreValues Link{{"Port/TimeOut", 2000}, {"Port/Retries", 0}};

} // namespace

// The settings folder must be redirected before the first init(), since init() clears the settings
// store.
void tst_multitester_e2e::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

// A list left behind would open as extra rows and shift the row numbers the tests address, such as
// row(1) after one click on "btAdd".
void tst_multitester_e2e::init()
{
    clearSettingsStore();
    removeList();
}

// Qt Test runs this after a failed test too, so a broken run leaves no list beside the executable.
void tst_multitester_e2e::cleanup()
{
    removeList();
}

// Removing a file that does not exist merely returns false, so this may run whether or not a test
// wrote the list or its backup.
void tst_multitester_e2e::removeList()
{
    QFile::remove(listPath());
    QFile::remove(listPath() + ".bak");
}

// Follows one float row through polling, loss of its module, closing and saving, then opens the
// tool again to see that the closed multimeter left the window disconnected.
void tst_multitester_e2e::multimeterReadsAndKeepsItsRows()
{
    // Declared before the window so that it is destroyed after it: the simulator is still there
    // while the window shuts down.
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), profile(), Link));
    QVERIFY(w);
    QAction *open = action(*w, QStringLiteral("Мультиметр..."));
    QVERIFY(open && open->isEnabled());

    ModalDialogHelper dialogs;
    // A failed QVERIFY inside the lambda returns from the lambda alone, and a lambda that never
    // ran would fail nothing. This flag, checked after the trigger, shows that the expected dialog
    // really came up.
    bool seen = false;
    dialogs.answerWith([&](QWidget *widget) {
        auto *dialog = qobject_cast<MultiTester *>(widget);
        QVERIFY(dialog);
        seen = true;
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Чтение аналоговых регистров"));
        QCOMPARE(w->receiverFor(MultiTester::PanelCode), dialog);
        child<QPushButton>(dialog, "btAdd")->click();
        // Rows are numbered from 1. With no saved list the first click on "btAdd" creates row 1.
        TestRegister *row = dialog->row(1);
        row->spRowId->setValue(2);
        row->cbRowReg->setCurrentText("HLREG");
        row->edRowAddr->setText("10");
        row->cbRowUnit->setCurrentText("float");
        child<QSpinBox>(dialog, "edTime")->setValue(50);
        child<QPushButton>(dialog, "btStart")->click();

        // The value is changed after two requests have been seen, so the 1.0 below has to come
        // from repeated polling and not from a first read. The low word comes first: 0x0000,
        // 0x3F80 joins to 0x3F800000, which is 1.0 as a 32-bit float.
        QTRY_VERIFY_WITH_TIMEOUT(sim.requests().size() >= 2, 10000);
        QVERIFY(sim.setRegisters(2, "holding", 0x10, {0x0000, 0x3F80}));
        QTRY_COMPARE_WITH_TIMEOUT(row->lcdRow->value(), 1.0, 10000);
        // The row's module goes away (unit 9 is on no line): the row shows
        // unread, never the last module's value.
        row->spRowId->setValue(9);
        QTRY_COMPARE_WITH_TIMEOUT(row->shownText(), QString(), 10000);
        QCOMPARE(row->lcdRow->value(), 0.0);
        child<QPushButton>(dialog, "btStop")->click();
        // Polling is stopped first, so putting the unit back sends nothing; it is done because
        // closing saves the row, and the expected file below has "ID": 2.
        row->spRowId->setValue(2);
        child<QPushButton>(dialog, "btCancel")->click();
    });
    open->trigger();
    QVERIFY(seen);
    QVERIFY(dialogs.unexpected().isEmpty());
    // The receiver is registered for as long as the dialog is open; after closing, the lookup must
    // give null and not a dangling dialog.
    QVERIFY(!w->receiverFor(MultiTester::PanelCode));
    QVERIFY(w->modbusDevice()->state() != QModbusDevice::ConnectedState);
    // Closing it dropped the connection, and that is told where the next
    // tool's "Необходимо установить соединение!" will be looked into.
    const QString dropped = QStringLiteral("Мультиметр закрыт, соединение разорвано: установите соединение заново");
    QCOMPARE(w->statusBar()->currentMessage(), dropped);
    QCOMPARE(w->runLog().count(dropped), 1);
    dialogs.answerMessageBox(QMessageBox::Ok);
    open->trigger();
    // Index 1, because the multimeter answered first holds entry 0 in the helper's list.
    QCOMPARE(dialogs.texts().value(1), QStringLiteral("Необходимо установить соединение!"));
    QVERIFY(dialogs.unexpected().isEmpty());

    const QList<SimRequest> log = sim.requests();
    QVERIFY(log.size() >= 2);
    // Unit 9 appears from the moment the row pointed at the absent module. Function 3 reads
    // holding registers, and a count of 2 is the width of one float.
    for (const SimRequest &request : log) {
        QVERIFY(request.unit == 2 || request.unit == 9);
        QCOMPARE(request.function, 3);
        QCOMPARE(request.address, 0x10);
        QCOMPARE(request.count, 2);
    }

    QFile file(listPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Parsed objects are compared, not bytes, so key order and spacing in the file do not matter.
    // "Reg": 1 and "Unit": 2 are what HLREG and float are saved as, and "Addr" stays the
    // hexadecimal text.
    const QJsonObject expected = QJsonDocument::fromJson(
        R"({"Tests": [{"Addr": "10", "Enb": true, "ID": 2, "Len": 2, "Max": 10, "Reg": 1, "Unit": 2}]})").object();
    QCOMPARE(QJsonDocument::fromJson(file.readAll()).object(), expected);
    QVERIFY(w->runLog().contains("Запись " + listPath()));
}

// The multimeter shows the rows kept in multi.json when it opens and
// writes them back, with those added, when it closes. Left as they were,
// the file stays as it was. A file that is no list is said at the opening
// and kept as multi.json.bak before rows are written over it.
void tst_multitester_e2e::multimeterShowsSavedRows_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("load");
    QTest::addColumn<bool>("add");
    QTest::addColumn<QStringList>("shown");     // the addresses of the rows at the opening
    QTest::addColumn<QStringList>("written");   // the addresses in the file after; empty: the file as it was
    // This row lacks "Enb" and "Max", which the multimeter writes for its rows, so a needless
    // rewrite would show in the byte comparison of the "nothing added" case.
    const QByteArray list = "{\"Tests\": [{\"ID\": 7, \"Addr\": \"20\", \"Reg\": 1, \"Unit\": 0, \"Len\": 1}]}";
    QTest::newRow("nothing added") << list << false << false << QStringList{"20"} << QStringList();
    QTest::newRow("one added") << list << false << true << QStringList{"20"} << QStringList({"20", "30"});
    // Loading again must replace the rows already shown: appending them would give 20, 20, 30 in
    // place of 20, 30.
    QTest::newRow("read again, one added") << list << true << true << QStringList{"20"} << QStringList({"20", "30"});
    // Cut off in the middle of the array, so it does not parse as JSON.
    QTest::newRow("no list, one added") << QByteArray("{\"Tests\": [") << false << true << QStringList()
                                        << QStringList{"30"};
}

// Writes the case's body as the list, opens and closes the multimeter once, then compares the
// shown rows, the file afterwards and the backup with the case.
void tst_multitester_e2e::multimeterShowsSavedRows()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, load);
    QFETCH(bool, add);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, written);
    {
        // The inner scope closes the file, which flushes it to disk before the multimeter opens
        // it.
        QFile file(listPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(body);
    }
    // An empty "shown" doubles as the mark of an unreadable list. A case with a valid list of no
    // rows would be taken for malformed here and wait for a message box.
    const bool malformed = shown.isEmpty();
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), profile(), Link));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    // Queued ahead of the dialog's answer because the format error is told first; it is therefore
    // also entry 0 of the texts below.
    if (malformed)
        dialogs.answerMessageBox(QMessageBox::Ok);
    QStringList seen;
    dialogs.answerWith([&seen, load, add](QWidget *widget) {
        auto *dialog = qobject_cast<MultiTester *>(widget);
        QVERIFY(dialog);
        // Addresses are collected before "btLoad" or "btAdd" is pressed, so they are the rows as
        // opened.
        for (int n = 1; n <= dialog->rowCount(); ++n)
            seen << dialog->row(n)->edRowAddr->text();
        if (load)
            child<QPushButton>(dialog, "btLoad")->click();
        if (add) {
            child<QPushButton>(dialog, "btAdd")->click();
            dialog->row(dialog->rowCount())->edRowAddr->setText("30");
        }
        child<QPushButton>(dialog, "btCancel")->click();
    });
    action(*w, QStringLiteral("Мультиметр..."))->trigger();
    QVERIFY(dialogs.waitAnswered(malformed ? 2 : 1));
    QVERIFY(dialogs.unexpected().isEmpty());
    QCOMPARE(seen, shown);
    if (malformed)
        QCOMPARE(dialogs.texts().value(0), QStringLiteral("Ошибка формата файла ") + listPath());
    // "btStart" is never pressed here, so showing, loading and adding rows must send nothing to
    // the modules.
    QVERIFY(sim.requests().isEmpty());

    QFile file(listPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray after = file.readAll();
    const QString backup = listPath() + ".bak";
    const QString told = QStringLiteral("Мультиметр, прежний файл сохранён как ") + backup;
    // Nothing was to be written: the file has to match byte for byte, and no backup may appear.
    if (written.isEmpty()) {
        QCOMPARE(after, body);
        QVERIFY(!QFile::exists(backup));
        return;
    }
    QStringList addresses;
    for (const QJsonValue &row : QJsonDocument::fromJson(after).object().value("Tests").toArray())
        addresses << row.toObject().value("Addr").toString();
    QCOMPARE(addresses, written);
    // The backup must hold the unreadable text unchanged, and its path must be told in the run
    // log; a list that could be read gets neither.
    if (malformed) {
        QFile kept(backup);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), body);
        QVERIFY(w->runLog().contains(told));
    } else {
        QVERIFY(!QFile::exists(backup));
        QVERIFY(!w->runLog().contains(told));
    }
}

// Opened three times with rows added each time, the list keeps every row
// in the order added, and nothing asks.
void tst_multitester_e2e::multimeterKeepsEveryRow()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), profile(), Link));
    QVERIFY(w);
    QStringList expected;
    // Runs on across the passes so that each row gets its own address: 1 and 2, then 3, then 4 to
    // 6.
    int next = 1;
    for (const int added : {2, 1, 3}) {
        // Closing the multimeter drops the connection, so the second and third passes have to
        // connect again before the tool will open.
        if (w->modbusDevice()->state() != QModbusDevice::ConnectedState)
            QVERIFY(connectAndWait(*w));
        ModalDialogHelper dialogs;
        QStringList seen;
        dialogs.answerWith([&](QWidget *widget) {
            auto *dialog = qobject_cast<MultiTester *>(widget);
            QVERIFY(dialog);
            for (int n = 1; n <= dialog->rowCount(); ++n)
                seen << dialog->row(n)->edRowAddr->text();
            for (int i = 0; i < added; ++i) {
                child<QPushButton>(dialog, "btAdd")->click();
                dialog->row(dialog->rowCount())->edRowAddr->setText(QString::number(next++, 16).toUpper());
            }
            child<QPushButton>(dialog, "btCancel")->click();
        });
        action(*w, QStringLiteral("Мультиметр..."))->trigger();
        QVERIFY(dialogs.waitAnswered(1));
        QVERIFY(dialogs.unexpected().isEmpty());
        // Compared before this pass's rows are appended, so "expected" still holds what the
        // earlier passes saved; on the first pass it is empty.
        QCOMPARE(seen, expected);
        // "next" has already moved past the new rows, so they are counted back from it: after the
        // first pass next is 3 and added is 2, giving 1 and 2.
        for (int i = 0; i < added; ++i)
            expected << QString::number(next - added + i, 16).toUpper();

        QFile file(listPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList addresses;
        for (const QJsonValue &row : QJsonDocument::fromJson(file.readAll()).object().value("Tests").toArray())
            addresses << row.toObject().value("Addr").toString();
        QCOMPARE(addresses, expected);
        QVERIFY(!QFile::exists(listPath() + ".bak"));
    }
    QCOMPARE(expected.size(), 6);
}

// An address typed wrong while the rows are polled: the row says why it is
// not read on itself, poll after poll, long after the status line has
// said it once; once it holds an address again and has been read, the mark
// is gone.
void tst_multitester_e2e::multimeterRowSaysWhyItIsNotRead()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), profile(), Link));
    QVERIFY(w);
    // Two different values at neighbouring addresses, so the text shown tells which one was read:
    // "AB" for 10 and "CD" for 11.
    QVERIFY(sim.setRegisters(2, "holding", 0x10, {0x00AB, 0x00CD}));
    const QString reason = QStringLiteral("Мультиметр: неверный адрес в строке 2, строка не читается");
    const QString mark = QStringLiteral("Строка не читается: неверный адрес");
    ModalDialogHelper dialogs;
    bool seen = false;
    dialogs.answerWith([&](QWidget *widget) {
        auto *dialog = qobject_cast<MultiTester *>(widget);
        QVERIFY(dialog);
        seen = true;
        // Row 1 keeps its defaults and serves as a clock: it goes on being read from unit 1 while
        // row 2 is being spoiled and repaired.
        child<QPushButton>(dialog, "btAdd")->click();
        child<QPushButton>(dialog, "btAdd")->click();
        TestRegister *row = dialog->row(2);
        row->spRowId->setValue(2);
        row->cbRowReg->setCurrentText("HLREG");
        row->cbRowUnit->setCurrentText("16HEX");
        QLineEdit *address = row->edRowAddr;
        // Types as a user would: Ctrl+A selects the old text and the keys replace it. Unlike
        // setText(), this passes through the field's input checks and emits textEdited; the
        // comparison confirms that no character was refused.
        auto type = [address](const QString &text) {
            QTest::keyClick(address, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(address, text);
            QCOMPARE(address->text(), text);
        };
        type("10");
        child<QSpinBox>(dialog, "edTime")->setValue(50);
        child<QPushButton>(dialog, "btStart")->click();
        QTRY_COMPARE_WITH_TIMEOUT(row->shownText(), QStringLiteral("AB"), 10000);
        QCOMPARE(address->toolTip(), QString());

        type("zzz");
        // Counts requests to unit 1, which belong to row 1 since row 2 is set to unit 2.
        auto firstRowReads = [&sim] {
            int n = 0;
            for (const SimRequest &r : sim.requests())
                n += r.unit == 1;
            return n;
        };
        // Marked at its next turn; row 1 is read between two turns of row
        // 2, and the mark holds at each.
        QTRY_COMPARE_WITH_TIMEOUT(address->toolTip(), mark, 10000);
        // Each pass waits for one more read of row 1, which proves that polling went on, and then
        // looks at the mark on row 2 again. Four passes show that it is not a message that fades
        // after one turn.
        for (int turn = 0; turn < 4; ++turn) {
            const int reads = firstRowReads();
            QTRY_VERIFY_WITH_TIMEOUT(firstRowReads() > reads, 10000);
            QCOMPARE(address->toolTip(), mark);
            QCOMPARE(row->lcdRow->toolTip(), mark);
            QVERIFY(address->styleSheet().startsWith(QStringLiteral("color:")));
            QCOMPARE(row->shownText(), QString());
        }
        // Counted after several turns with the bad address: the log gets the reason once, not once
        // per poll.
        QCOMPARE(w->runLog().count(reason), 1);

        // A different valid address, so "CD" can come only from a fresh read and not from the "AB"
        // shown earlier.
        type("11");
        QTRY_COMPARE_WITH_TIMEOUT(row->shownText(), QStringLiteral("CD"), 10000);
        QCOMPARE(address->toolTip(), QString());
        QCOMPARE(row->lcdRow->toolTip(), QString());
        QCOMPARE(address->styleSheet(), QString());
        child<QPushButton>(dialog, "btStop")->click();
        child<QPushButton>(dialog, "btCancel")->click();
    });
    action(*w, QStringLiteral("Мультиметр..."))->trigger();
    QVERIFY(seen);
    QVERIFY(dialogs.unexpected().isEmpty());
}

void tst_multitester_e2e::multimeterClosedWhileReading_data()
{
    QTest::addColumn<bool>("rtu");
    QTest::newRow("Modbus TCP") << false;
    QTest::newRow("Modbus RTU") << true;
}

// Closed while its read waits for a slow module: the read the user ended
// is no read error; the run log tells only that the link was closed.
void tst_multitester_e2e::multimeterClosedWhileReading()
{
    QFETCH(bool, rtu);
    // QJsonObject hands out values as copies, so each changed level must be put back: the fault
    // into module 2, module 2 into the units, the units into the new profile.
    QJsonObject units = profile().value("units").toObject();
    QJsonObject two = units.value("2").toObject();
    two.insert("faults", QJsonArray{QJsonObject{{"address", 0x10}, {"delay_ms", 3000}}});
    units.insert("2", two);
    const QJsonObject slow{{"units", units}};
    // The time-out is longer than the module's 3000 ms delay, so the read cannot time out by
    // itself first and write an error of its own.
    const StoreValues link{{"Port/TimeOut", 6000}, {"Port/Retries", 0}};
    SimProcess sim;
    PtyPair pty;
    // Both the simulator and the pty pair are declared ahead of the window and so outlive it,
    // whichever transport the case uses.
    QScopedPointer<MainWindow> w(rtu ? newRtuWindow(sim, pty, m_dir.path(), slow, link)
                                     : newTcpWindow(sim, m_dir.path(), slow, link));
    QVERIFY(w);
    // Marks where the log stood after connecting, so that lines from the set-up are not counted
    // below.
    const int logged = w->runLog().size();

    ModalDialogHelper dialogs;
    dialogs.answerWith([&](QWidget *widget) {
        auto *dialog = qobject_cast<MultiTester *>(widget);
        QVERIFY(dialog);
        child<QPushButton>(dialog, "btAdd")->click();
        TestRegister *row = dialog->row(1);
        row->spRowId->setValue(2);
        row->cbRowReg->setCurrentText("HLREG");
        row->edRowAddr->setText("10");
        child<QSpinBox>(dialog, "edTime")->setValue(50);
        child<QPushButton>(dialog, "btStart")->click();
        // Once the simulator has logged the request the read is under way, and its answer is held
        // back for 3 seconds, so the cancel falls in the middle of it.
        QTRY_VERIFY_WITH_TIMEOUT(!sim.requests().isEmpty(), 10000);
        child<QPushButton>(dialog, "btCancel")->click();
    });
    action(*w, QStringLiteral("Мультиметр..."))->trigger();
    QVERIFY(dialogs.waitAnswered());
    QVERIFY(dialogs.unexpected().isEmpty());
    QVERIFY(w->modbusDevice()->state() != QModbusDevice::ConnectedState);
    // Every reply has ended, the cut-short one too.
    QTRY_VERIFY_WITH_TIMEOUT(roadIdle(*w), 10000);
    // Taken after the replies have ended, since a cut-short reply could still log something until
    // then.
    const QStringList after = w->runLog().mid(logged);
    const QString dropped = QStringLiteral("Мультиметр закрыт, соединение разорвано: установите соединение заново");
    QCOMPARE(after.count(dropped), 1);
    // Neither filter matches the line about the dropped connection, so that line may stay while an
    // error or an "interrupted" message fails the test.
    QCOMPARE(after.filter(QStringLiteral("Ошибка")), QStringList());
    QCOMPARE(after.filter(QStringLiteral("прерван")), QStringList());
}

// Reads a present and an absent module, first by button and then under automatic reading, and
// checks that a failed read returns the display to zero.
void tst_multitester_e2e::testerReads()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), profile(), Link));
    QVERIFY(w);
    QAction *open = action(*w, QStringLiteral("Тестер (Вольтметр)..."));
    QVERIFY(open && open->isEnabled());

    ModalDialogHelper dialogs;
    bool seen = false;
    dialogs.answerWith([&](QWidget *widget) {
        auto *dialog = qobject_cast<TesterDialog *>(widget);
        QVERIFY(dialog);
        seen = true;
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Тестер (Вольтметр)"));
        QCOMPARE(w->receiverFor(TesterDialog::PanelCode), dialog);
        auto *lcd = child<QLCDNumber>(dialog, "lcdNumber");
        QCOMPARE(lcd->value(), 0.0);   // "-" before a read
        child<QPushButton>(dialog, "btRead")->click();
        QTRY_COMPARE_WITH_TIMEOUT(lcd->value(), 10.0, 10000);
        // An absent module after a good read: unread, once and under "Авто"
        // (the switch itself clears the display; its read fails).
        auto readsOf = [&sim](int unit) {
            int n = 0;
            for (const SimRequest &r : sim.requests())
                n += r.unit == unit ? 1 : 0;
            return n;
        };
        // The display still shows 10.0 here, so the zero awaited below is a real change. The
        // request count is awaited as well, to show that the button sent one read to unit 9.
        auto *id = child<QSpinBox>(dialog, "edID");
        id->setValue(9);
        child<QPushButton>(dialog, "btRead")->click();
        QTRY_COMPARE_WITH_TIMEOUT(readsOf(9), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(lcd->value(), 0.0, 10000);
        id->setValue(1);
        child<QCheckBox>(dialog, "chcAuto")->setChecked(true);
        QTRY_COMPARE_WITH_TIMEOUT(lcd->value(), 10.0, 10000);
        id->setValue(9);
        // One of these reads came from the button earlier, so reaching two means that automatic
        // reading has tried the absent module too.
        QTRY_VERIFY_WITH_TIMEOUT(readsOf(9) >= 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(lcd->value(), 0.0, 10000);
        child<QCheckBox>(dialog, "chcAuto")->setChecked(false);
        child<QPushButton>(dialog, "btExit")->click();
    });
    open->trigger();
    QVERIFY(seen);
    QVERIFY(dialogs.unexpected().isEmpty());
    QVERIFY(!w->receiverFor(TesterDialog::PanelCode));
    // Unlike the multimeter, the tester leaves the connection open when it closes.
    QCOMPARE(w->modbusDevice()->state(), QModbusDevice::ConnectedState);

    const QList<SimRequest> log = sim.requests();
    // One request at least for each step: unit 1 and unit 9 by button, then both again under
    // automatic reading. The first two have a fixed order because each was awaited before the next
    // began.
    QVERIFY(log.size() >= 4);
    QCOMPARE(log.at(0).unit, 1);
    QCOMPARE(log.at(1).unit, 9);
    for (const SimRequest &request : log) {
        // Function 4 reads input registers, and a count of 1 fits the tester's single value.
        QCOMPARE(request.function, 4);
        QCOMPARE(request.address, 0);
        QCOMPARE(request.count, 1);
    }
}

void tst_multitester_e2e::notConnected_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("code");
    QTest::newRow("multimeter") << "Мультиметр..." << "Мультиметр Модуль" << MultiTester::PanelCode;
    QTest::newRow("tester") << "Тестер (Вольтметр)..." << "Тестер Модуль" << TesterDialog::PanelCode;
}

void tst_multitester_e2e::notConnected()
{
    // This local hides the helper function of the same name, so the call below has to be written
    // with a leading "::".
    QFETCH(QString, action);
    QFETCH(QString, caption);
    QFETCH(int, code);
    SimProcess sim;
    // The last argument keeps the window from being connected, which is the state under test.
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), profile(), Link, false));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Ok);
    ::action(*w, action)->trigger();
    // Comparing whole lists also proves that just one box appeared.
    QCOMPARE(dialogs.titles(), QStringList{caption});
    QCOMPARE(dialogs.texts(), QStringList{"Необходимо установить соединение!"});
    QVERIFY(dialogs.unexpected().isEmpty());
    QVERIFY(!w->receiverFor(code));
    // The refusal comes before the multimeter has touched its list, so no file may have been
    // created.
    QVERIFY(!QFile::exists(listPath()));
}

// Creates the application object before the tests run, which listPath() needs for the executable's
// folder. The .moc file is included below because a Q_OBJECT class defined in a .cpp file needs
// its generated code in the same unit.
QTEST_MAIN(tst_multitester_e2e)
#include "tst_multitester_e2e.moc"
