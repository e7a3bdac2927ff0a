/*
 * Drives the serial tools through their own widgets, as a user would, and judges them by what
 * arrives at the other end of the line. Before each test row a fresh scripted device is put on a
 * pty, and the main window, where one is needed, talks to a simulated Modbus device over TCP while
 * its stored serial port is that pty. The two paths can therefore be told apart: serial traffic
 * shows in peer, Modbus traffic in the simulator's request log. Answers to dialogs are queued
 * before the action that opens them, since a modal dialog can run its own event loop inside that
 * call.
 */
#include <QtTest>

#include <QAction>
#include <QContextMenuEvent>
#include <QInputDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QModbusClient>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "calibrator.h"
#include "can_win.h"
#include "console.h"
#include "dconform.h"
#include "dialogfixture.h"
#include "kxresources.h"
#include "mainterminal.h"
#include "mainwindow.h"
#include "userwrite.h"
#include "modaldialoghelper.h"
#include "ptypair.h"
#include "serialpeer.h"
#include "serialports.h"
#include "settingsdialog.h"
#include "setupport.h"
#include "simprocess.h"
#include "windowfixture.h"

// The DCON tools opened from the real main window, and the module list's
// switch of a Modbus module to DCON, against kxsim and a scripted DCON
// device.
class tst_dcontools : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs initTestCase() once before the first test, and init() and cleanup() around each
    // test function, which for a data-driven test means around each row.
    void initTestCase();
    void init();
    void cleanup();

    void scannerFromMenu();
    void calibratorFromMenu();
    // QtTest finds the rows of a test by name: the function with _data added runs first, then the
    // test once for each row it added.
    void switchToDcon_data();
    void switchToDcon();
    void portAddedInSetupListed();
    void typedPortName_data();
    void typedPortName();

private:
    MainWindow *newWindow(SimProcess &sim, const QByteArray &list = QByteArray());
    bool openLine();

    // Holds the settings folder and the module list file, and is removed with its contents when
    // the test object goes.
    QTemporaryDir m_dir;
    // Made in init() and deleted in cleanup(), so answers scripted and lines received in one row
    // cannot show up in the next.
    SerialPeer *peer = nullptr;
};

namespace {

// The simulated units by unit number, each with its holding registers by address. Unit 3 starts
// with 1 in register 517, the register a switch to DCON sets to 0. Unit 5 has no such entry, which
// does not matter to the test: it looks at the requests received, not at the register afterwards.
const QJsonObject Profile = QJsonDocument::fromJson(R"({
    "units": {"3": {"name": "KXS-16DI", "holding": {"512": 3, "517": 1}},
              "5": {"name": "KX-8AI", "holding": {"512": 1}}}
})").object();

// A null list gives no items, because the loop tests the pointer before it asks for the count.
QStringList listItems(QListWidget *list)
{
    QStringList items;
    for (int i = 0; list && i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

// A window without a Modbus device counts as not connected, and so does a link that is still
// connecting or closing.
bool isConnected(MainWindow &w)
{
    return w.modbusDevice() && w.modbusDevice()->state() == QModbusDevice::ConnectedState;
}

} // namespace

void tst_dcontools::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    // The path lies inside m_dir, so the directory is checked first. Windows are built later, in
    // the tests, when the folder is already set.
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_dcontools::init()
{
    // The rows share the one settings folder, so what an earlier row stored has to go before this
    // row builds its windows.
    clearSettingsStore();
    peer = new SerialPeer;
    // When init() fails, QtTest does not run the test function, so the tests can use
    // peer->programEnd() without checking the line again.
    QVERIFY2(peer->openLine(), qPrintable(peer->errorString()));
}

void tst_dcontools::cleanup()
{
    // The test function has returned by now and its local windows are destroyed, so the tools have
    // let go of the line before the device does.
    delete peer;
    peer = nullptr;
}

// Builds the connected main window with peer's line as its stored serial port. A list that is not
// empty is first written to a file whose path goes into the settings; a failed write gives
// nullptr, which the callers catch with QVERIFY(w). The caller owns the window.
MainWindow *tst_dcontools::newWindow(SimProcess &sim, const QByteArray &list)
{
    // The port name and 19200 are what the scanner must show preselected later. The time-out and
    // retries go with them, zero retries in keeping with switchToDcon(), which counts requests
    // exactly.
    StoreValues more{{"Port/NamePort", peer->programEnd()}, {"Port/BaudRate", 19200},
                     {"Port/TimeOut", 2000}, {"Port/Retries", 0}};
    if (!list.isEmpty()) {
        // All rows use the same file name; opening it with WriteOnly truncates what an earlier row
        // left there.
        const QString path = m_dir.filePath(QStringLiteral("list.txt"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(list) != list.size())
            return nullptr;
        // QFile buffers its writes, so the file is closed before the window gets the path to read.
        file.close();
        more << qMakePair(QStringLiteral("Main/PathListModul"), QVariant(path));
    }
    return newTcpWindow(sim, m_dir.path(), Profile, more);
}

// Scans addresses 0 to 2 in the form opened from the menu and switches the one module found, all
// inside the dialog callback. What the form showed is copied into locals there and compared after
// the form has closed.
void tst_dcontools::scannerFromMenu()
{
    SimProcess sim;
    // Locals are destroyed in reverse order, so the window goes before the simulator it is
    // connected to.
    QScopedPointer<MainWindow> w(newWindow(sim));
    QVERIFY(w);
    QVERIFY(isConnected(*w));
    // Only address 01 is given an answer; 00 and 02 run into the scan's time-out and must not be
    // listed.
    peer->answer("^01M", {{0, "!017017\r"}});
    // "7017" ends in two hexadecimal digits: the scanner lists it once the
    // configuration says the module works without checksums.
    peer->answer("$012", {{0, "!01400600\r"}});
    peer->answer("~01P1", {{0, "!01\r"}});

    bool linkClosed = false;
    QString toldWhileOpen;
    QStringList found;
    QString preselected;
    ModalDialogHelper dialogs;
    dialogs.answerWith([&](QWidget *widget) {
        auto *form = qobject_cast<DconForm *>(widget);
        // A window of another type is closed at once so that it cannot hold up the test; found
        // then stays empty and the comparison at the end fails.
        if (!form) {
            widget->close();
            return;
        }
        // Sampled while the form is open: a link dropped for the form and restored after it would
        // look untouched later.
        linkClosed = !isConnected(*w);
        toldWhileOpen = w->statusBar()->currentMessage();
        // Read before any widget is touched, so it is the form's own choice of port and speed.
        preselected = child<QComboBox>(form, "cbPortName")->currentText() + QLatin1Char(' ')
                      + child<QComboBox>(form, "cbBaudRate")->currentText();
        child<QPushButton>(form, "btOpenPort")->click();
        // Both ends belong to the range: 0 to 2 sends ^00M, ^01M and ^02M.
        child<QSpinBox>(form, "edBegin")->setValue(0);
        child<QSpinBox>(form, "edEnd")->setValue(2);
        child<QLineEdit>(form, "edScaneTime")->setText(QStringLiteral("100"));
        auto *log = child<QListWidget>(form, "listWidget");
        // An answer sent at once misses its 100 ms only on a machine that
        // stalled: then it is logged as late, not listed, and the scan is
        // run again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            // Lines of an attempt that listed nothing are dropped, otherwise a repeated scan would
            // double them in the exact list compared at the end.
            peer->clear();
            child<QPushButton>(form, "btFind")->click();
            // The scan ends with this log line. While the log is empty the index is -1, for which
            // value() gives an empty string instead of failing.
            QTRY_COMPARE_WITH_TIMEOUT(listItems(log).value(log->count() - 1), QStringLiteral("End Scane"), 20000);
            if (child<QListWidget>(form, "listName")->count() > 0)
                break;
            qWarning() << "nothing listed on a loaded machine, scanned again:" << listItems(log);
        }
        auto *modules = child<QListWidget>(form, "listName");
        found = listItems(modules);
        // With no module listed there is no item(0) to pass on, so the switch is skipped and the
        // comparison of found reports the failed scan.
        if (modules->count() == 1) {
            emit modules->itemClicked(modules->item(0));
            // Queued before the click, because the confirmation box opens while the click is being
            // handled.
            dialogs.answerMessageBox(QMessageBox::Yes);
            child<QPushButton>(form, "btChangeProtocol")->click();
            // The form is left only when the command has reached the device; leaving earlier could
            // close the port under it.
            QTRY_VERIFY(peer->lines().contains("~01P1"));
        }
        child<QPushButton>(form, "btExit")->click();
    });
    // Drops the requests made while the window connected, so that the empty log checked at the end
    // speaks for the scanner alone.
    sim.clearLog();
    action(*w, QStringLiteral("&Сканировать в DCONe"))->trigger();
    QVERIFY(dialogs.waitAnswered());
    QVERIFY(dialogs.unexpected().isEmpty());

    // The Modbus link is over TCP and shares no port with the scanner: it
    // stays up, and nothing says otherwise.
    QVERIFY(!linkClosed);
    QVERIFY(isConnected(*w));
    QVERIFY(!toldWhileOpen.contains(QStringLiteral("занял порт")));
    QCOMPARE(w->runLog().filter(QStringLiteral("занял порт")), QStringList());
    QCOMPARE(preselected, peer->programEnd() + QStringLiteral(" 19200"));
    // The reply !017017 is address 01 followed by the name 7017. Were the last two digits taken
    // for a checksum, the name would be cut to 70.
    QCOMPARE(found, QStringList{"7017 ID:1"});
    // The configuration is asked with $012 right after address 01 has answered, before the scan
    // moves on to 02; the silent addresses get one line each.
    QCOMPARE(peer->lines(), (QList<QByteArray>{"^00M", "^01M", "$012", "^02M", "~01P1"}));
    QVERIFY(sim.requests().isEmpty());   // nothing went over Modbus
}

// Sends one command from the calibrator opened by the menu, then checks the bytes on the line and
// the log entry made from the reply.
void tst_dcontools::calibratorFromMenu()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(newWindow(sim));
    QVERIFY(w);
    peer->answer("$011", {{0, "!01\r"}});

    bool linkClosed = false;
    QString toldWhileOpen;
    QStringList log;
    ModalDialogHelper dialogs;
    dialogs.answerWith([&](QWidget *widget) {
        auto *dialog = qobject_cast<Calibrator *>(widget);
        if (!dialog) {
            widget->close();
            return;
        }
        linkClosed = !isConnected(*w);
        toldWhileOpen = w->statusBar()->currentMessage();
        child<QPushButton>(dialog, "btOpenPort")->click();
        // The entry at index 4 is the command that goes out as $011, for which the device was
        // given its answer above.
        child<QComboBox>(dialog, "cbCommands")->setCurrentIndex(4);
        child<QPushButton>(dialog, "btSendStCom")->click();
        auto *list = child<QListWidget>(dialog, "listWidget");
        // The reply is the third log entry, so waiting for three entries waits for the reply; it
        // is read back at index 2.
        QTRY_COMPARE(list->count(), 3);
        log = listItems(list);
        child<QPushButton>(dialog, "btExit")->click();
    });
    action(*w, QStringLiteral("&Калибратор"))->trigger();
    QVERIFY(dialogs.waitAnswered());
    QVERIFY(dialogs.unexpected().isEmpty());

    // A TCP link shares no port with the calibrator: it stays up.
    QVERIFY(!linkClosed);
    QVERIFY(isConnected(*w));
    QVERIFY(!toldWhileOpen.contains(QStringLiteral("занял порт")));
    QCOMPARE(w->runLog().filter(QStringLiteral("занял порт")), QStringList());
    QCOMPARE(peer->received(), QByteArray("$011\r"));
    // Just the fixed start is compared, as the text after the arrow is not known beforehand.
    QVERIFY2(log.value(2).startsWith(QStringLiteral("Read: !01 -> ")), qPrintable(log.join('\n')));
}

// The rows separate the line clicked first from the line the menu is asked on, because the switch
// must go to the second. Where no menu is offered, the unit expected is 1, even if KXS-16DI ID:3
// was clicked before.
void tst_dcontools::switchToDcon_data()
{
    QTest::addColumn<QString>("clicked");         // the line left-clicked first, "" for none
    QTest::addColumn<QString>("asked");           // the line the menu is asked on, "" below the lines
    QTest::addColumn<bool>("keys");               // asked by Down arrows and the menu key
    QTest::addColumn<int>("answer");              // -1: no menu is offered
    QTest::addColumn<int>("slaveAfter");          // the unit written to on Yes

    const QString sixteen = QStringLiteral("KXS-16DI ID:3");
    const QString eight = QStringLiteral("KX-8AI ID:5");
    const int yes = QMessageBox::Yes;
    const int no = QMessageBox::No;
    QTest::newRow("yes") << sixteen << sixteen << false << yes << 3;
    QTest::newRow("no") << sixteen << sixteen << false << no << 3;
    QTest::newRow("right click on another line") << sixteen << eight << false << yes << 5;
    // Asking for the menu already selects unit 5; the answer No holds back the write, not the
    // selection.
    QTest::newRow("right click on another line, no") << sixteen << eight << false << no << 5;
    QTest::newRow("right click, nothing clicked") << "" << eight << false << yes << 5;
    QTest::newRow("Down arrow, then the menu key") << sixteen << eight << true << yes << 5;
    QTest::newRow("menu key on the line clicked") << eight << eight << true << yes << 5;
    // In Modbus 0 is the broadcast address and 247 the highest unit address, so neither 0 nor 248
    // names a single module to switch.
    QTest::newRow("broadcast address") << "KX-8AI ID:0" << "KX-8AI ID:0" << false << -1 << 1;
    QTest::newRow("address out of range") << "KX-8AI ID:248" << "KX-8AI ID:248" << false << -1 << 1;
    QTest::newRow("line without an address") << "ZO-2Z" << "ZO-2Z" << false << -1 << 1;
    QTest::newRow("right click on a line without an address") << sixteen << "ZO-2Z" << false << -1 << 1;
    QTest::newRow("menu key on a line without an address") << sixteen << "ZO-2Z" << true << -1 << 1;
    QTest::newRow("right click below the lines") << sixteen << "" << false << -1 << 1;
}

// Clicks one line, asks for the menu on another by key or by mouse, answers the menu and the box
// behind it, then reads from the simulator's log which unit was written to.
void tst_dcontools::switchToDcon()
{
    QFETCH(QString, clicked);
    QFETCH(QString, asked);
    QFETCH(bool, keys);
    QFETCH(int, answer);
    QFETCH(int, slaveAfter);

    SimProcess sim;
    // One list serves all rows: a text used as clicked or asked in the data must be one of these
    // lines, or rowOf() does not find it.
    QScopedPointer<MainWindow> w(newWindow(sim, "KXS-16DI ID:3\nKX-8AI ID:5\nKX-8AI ID:0\nKX-8AI ID:248\nZO-2Z\n"));
    QVERIFY(w);
    QVERIFY(isConnected(*w));
    w->show();
    // A widget gets the keyboard focus only in an active window, and the arrow keys need it on the
    // list.
    QVERIFY(QTest::qWaitForWindowActive(w.data()));
    auto *list = w->findChild<QListWidget *>(QStringLiteral("modulList"));
    QVERIFY(list);
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    // The starting unit, which the rows without a menu expect again at the end.
    QCOMPARE(w->currentID(), 1);
    // Matches the whole text and gives -1 for a line that is not in the list.
    auto rowOf = [list](const QString &line) {
        QListWidgetItem *item = list->findItems(line, Qt::MatchExactly).value(0);
        return item ? list->row(item) : -1;
    };

    if (!clicked.isEmpty()) {
        QVERIFY(rowOf(clicked) >= 0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(rowOf(clicked))).center());
    }

    ModalDialogHelper dialogs;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    if (answer >= 0) {
        // Queued in the order they appear, the menu first and the box second; the indexes 0 and 1
        // into texts() and titles() below follow that order.
        dialogs.answerMenu(QStringLiteral("Перевести в DCON -> ") + asked);
        dialogs.answerWith([&](QWidget *widget) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            // A failed check here returns from the lambda, not from the test function, but the
            // test is still marked as failed.
            QVERIFY(box);
            defaultButton = box->standardButton(box->defaultButton());
            box->button(QMessageBox::StandardButton(answer))->click();
        });
    }
    sim.clearLog();
    if (keys) {
        // Goes down one row per key: from KXS-16DI ID:3 in row 0 to ZO-2Z in row 4 takes four
        // presses, and the same line twice takes none. The line asked on must not lie above the
        // one clicked.
        for (int row = rowOf(clicked); row < rowOf(asked); ++row)
            QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentItem()->text(), asked);
        // What the window system makes of the menu key: a request at the
        // focus widget's cursor, in the widget's own coordinates.
        const QPoint at = list->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent event(QContextMenuEvent::Keyboard, at, list->mapToGlobal(at));
        // Goes to the list itself, since the point is in the list's coordinates; the mouse request
        // below goes to the viewport.
        QApplication::sendEvent(list, &event);
    } else {
        // A point just above the lower edge, for the row that asks below the lines. It works as
        // long as the five lines do not fill the viewport.
        QPoint at(list->viewport()->width() / 2, list->viewport()->height() - 2);
        if (!asked.isEmpty())
            at = list->visualItemRect(list->item(rowOf(asked))).center();
        // Makes sure the point is what the row means: over an item when a line is named, over none
        // when asked is empty.
        QVERIFY(asked.isEmpty() != bool(list->itemAt(at)));
        // QTest sends the bare mouse events and no menu request, so the request is sent by hand
        // between press and release.
        QTest::mousePress(list->viewport(), Qt::RightButton, {}, at);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &event);
        QTest::mouseRelease(list->viewport(), Qt::RightButton, {}, at);
    }
    if (answer >= 0) {
        QVERIFY(dialogs.waitAnswered(2));
        QCOMPARE(dialogs.texts().value(0), QStringLiteral("Перевести в DCON -> ") + asked);
        QCOMPARE(dialogs.titles().value(1), QStringLiteral("Перевод в DCON"));
        QCOMPARE(dialogs.texts().value(1),
                 QStringLiteral("Модуль: %1\nТребуется выключение питания!").arg(asked));
        // With No as the default, an Enter pressed without reading leaves the module as it is.
        QCOMPARE(defaultButton, QMessageBox::No);
    }
    QVERIFY2(dialogs.unexpected().isEmpty(), qPrintable(dialogs.unexpected().join('|')));
    QCOMPARE(dialogs.titles().size(), answer >= 0 ? 2 : 0);
    QCOMPARE(w->currentID(), slaveAfter);

    // A write of our own behind whatever the menu sent: once it has come,
    // everything before it has too.
    QModbusDataUnit marker(QModbusDataUnit::HoldingRegisters, 600, 1);
    marker.setValue(0, 77);
    {
        // The block ends the life of typed right after this one write.
        UserWrite typed;
        w->onWriteDataUnit(marker);
    }
    // The test for an empty log comes first, as last() must not be called on an empty list.
    QTRY_VERIFY(!sim.requests().isEmpty() && sim.requests().last().address == 600);
    const QList<SimRequest> sent = sim.requests();
    if (answer == QMessageBox::Yes) {
        // For "right click on another line" these are a function 6 write of 0 to register 517 of
        // unit 5, then the marker at 600. In the other rows the marker stands alone.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(0).unit, slaveAfter);
        QCOMPARE(sent.at(0).function, 6);
        QCOMPARE(sent.at(0).address, 517);
        QCOMPARE(sent.at(0).values, QVector<quint16>{0});
    } else {
        QCOMPARE(sent.size(), 1);
    }
}

// A port added by name in the port set-up is listed by every serial tool,
// and the DCON scanner reaches the device on it.
void tst_dcontools::portAddedInSetupListed()
{
    PtyPair other;
    QVERIFY2(other.open(), qPrintable(other.errorString()));
    SerialPeer device;
    QVERIFY2(device.open(other.simEnd()), qPrintable(device.errorString()));
    device.answer("^01M", {{0, "!017017\r"}});
    device.answer("$012", {{0, "!01400600\r"}});   // no checksums: "7017" is listed whole
    const QString added = other.programEnd();
    // Without this the lists compared below could hold the name for another reason than the set-up
    // dialog.
    QVERIFY(!serialPortNames().contains(added));

    {
        // The set-up dialog is destroyed at the end of this block, and the tools are built after
        // it, so they find the new name without its help.
        ConnectSettings cs;
        cs.ConnectSerial = true;
        cs.NamePort = peer->programEnd();
        SetupPort setup;
        setup.setSettings(cs);
        setup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&setup));
        ModalDialogHelper dialogs;
        dialogs.answerInputText(added);
        QTest::keyClick(child<QComboBox>(&setup, "serialPortCombo"), Qt::Key_End);   // "Add port..."
        QVERIFY(dialogs.waitAnswered());
        QVERIFY(dialogs.unexpected().isEmpty());
    }
    // The stored port comes first and the added one after it; each tool then puts its own last
    // item behind them.
    const QStringList listed{peer->programEnd(), added};

    DconForm scanner;
    QCOMPARE(comboItems(child<QComboBox>(&scanner, "cbPortName")), listed + QStringList{"Custom"});
    Calibrator calibrator;
    QCOMPARE(comboItems(child<QComboBox>(&calibrator, "cbPortName")), listed + QStringList{"Custom"});
    CAN_Win can(m_dir.filePath(QStringLiteral("none.xml")));
    QCOMPARE(comboItems(child<QComboBox>(&can, "cbPorts")), listed + QStringList{"Add com..."});
    SettingsDialog terminal;
    QCOMPARE(comboItems(child<QComboBox>(&terminal, "serialPortInfoListBox")), listed + QStringList{"Custom"});

    ConnectSettings cs;
    cs.NamePort = added;
    scanner.setPortSettings(cs);
    child<QPushButton>(&scanner, "btOpenPort")->click();
    // The button now offers to close the port, which shows that the open succeeded.
    QCOMPARE(child<QPushButton>(&scanner, "btOpenPort")->text(), QStringLiteral("Закрыть порт"));
    child<QLineEdit>(&scanner, "edComm")->setText(QStringLiteral("^01M"));
    // A command typed by hand lists the module that answers, just as a scan does.
    child<QPushButton>(&scanner, "btSendCommand")->click();
    QTRY_COMPARE(listItems(child<QListWidget>(&scanner, "listName")), QStringList{"7017 ID:1"});
}

// The strings pick the branch in typedPortName(); one that matches no comparison there ends up in
// the terminal's branch.
void tst_dcontools::typedPortName_data()
{
    QTest::addColumn<QString>("tool");
    QTest::newRow("DCON scanner") << "scanner";
    QTest::newRow("calibration console") << "calibrator";
    QTest::newRow("CAN configurator") << "can";
    QTest::newRow("terminal") << "terminal";
    QTest::newRow("port set-up") << "setup";
}

// Every serial tool opens a port the machine does not list by the name
// typed under its last item ("Custom", "Add com..."), as typed: a listed
// name that begins with it is not taken instead. The port set-up asks for
// the name in a dialog of its own.
void tst_dcontools::typedPortName()
{
    QFETCH(QString, tool);
    PtyPair other;
    QVERIFY2(other.open(), qPrintable(other.errorString()));
    SerialPeer device;
    QVERIFY2(device.open(other.simEnd()), qPrintable(device.errorString()));
    // With /dev/pts/7 as the program end this is /dev/pts/70, a listed name that completion could
    // put in place of the shorter one typed.
    const QString longer = other.programEnd() + QLatin1Char('0');
    addSerialPortName(longer);

    if (tool == QLatin1String("setup")) {
        SetupPort setup;
        ConnectSettings cs;
        cs.ConnectSerial = true;
        cs.NamePort = peer->programEnd();
        setup.setSettings(cs);
        setup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&setup));
        auto *combo = child<QComboBox>(&setup, "serialPortCombo");
        QVERIFY(comboItems(combo).contains(longer));
        ModalDialogHelper dialogs;
        dialogs.answerWith([&](QWidget *dialog) {
            auto *input = qobject_cast<QInputDialog *>(dialog);
            QVERIFY(input);
            QTest::keyClicks(input->findChild<QLineEdit *>(), other.programEnd());
            input->accept();
        });
        QTest::keyClick(combo, Qt::Key_End);   // "Add port..."
        QVERIFY(dialogs.waitAnswered());
        QVERIFY(dialogs.unexpected().isEmpty());
        QCOMPARE(combo->currentText(), other.programEnd());
        return;
    }

    // Owns whichever tool the row builds; ports and the pointers captured by openAndSend are valid
    // as long as it lives.
    std::unique_ptr<QWidget> window;
    QComboBox *ports = nullptr;
    // Opens the port and makes the tool send something. What is sent differs from tool to tool and
    // is not compared; that it arrives proves the right port was opened.
    std::function<void()> openAndSend;
    if (tool == QLatin1String("scanner")) {
        auto *form = new DconForm;
        window.reset(form);
        ports = child<QComboBox>(form, "cbPortName");
        openAndSend = [form] {
            child<QPushButton>(form, "btOpenPort")->click();
            child<QLineEdit>(form, "edComm")->setText(QStringLiteral("$01M"));
            child<QPushButton>(form, "btSendCommand")->click();
        };
    } else if (tool == QLatin1String("calibrator")) {
        auto *dialog = new Calibrator;
        window.reset(dialog);
        ports = child<QComboBox>(dialog, "cbPortName");
        openAndSend = [dialog] {
            child<QPushButton>(dialog, "btOpenPort")->click();
            child<QPushButton>(dialog, "btSendStCom")->click();
        };
    } else if (tool == QLatin1String("can")) {
        auto *win = new CAN_Win(m_dir.filePath(QStringLiteral("none.xml")));
        window.reset(win);
        ports = child<QComboBox>(win, "cbPorts");
        openAndSend = [win] {
            child<QPushButton>(win, "btOpen")->click();
            child<QLineEdit>(win, "edID")->setText(QStringLiteral("5"));   // node 0 would ask first
            child<QPushButton>(win, "btStopMode")->click();
        };
    } else {
        auto *terminal = new MainTerminal;
        window.reset(terminal);
        ports = child<QComboBox>(terminal->settings(), "serialPortInfoListBox");
        openAndSend = [terminal] {
            // Comes before openAction, because the terminal opens the port of the applied
            // settings, not of the widgets.
            terminal->settings()->apply();
            child<QAction>(terminal, "openAction")->trigger();
            QTest::keyClicks(child<Console>(terminal, "console"), QStringLiteral("x"));
            QTest::keyClick(child<Console>(terminal, "console"), Qt::Key_Return);
        };
    }
    QVERIFY(!comboItems(ports).contains(other.programEnd()));
    QVERIFY(!ports->isEditable());
    // The item for typing a name is the last one in each tool, so it is reached by position,
    // whatever its caption.
    ports->setCurrentIndex(ports->count() - 1);
    QVERIFY(ports->isEditable());
    QCOMPARE(ports->currentText(), QString());
    QVERIFY(comboItems(ports).contains(longer));
    // Typed as a user types, into the field that has the focus (a line
    // edit completes only while it has it).
    ports->window()->show();
    QApplication::setActiveWindow(ports->window());
    ports->lineEdit()->setFocus();
    QTRY_VERIFY(ports->lineEdit()->hasFocus());
    QTest::keyClicks(ports->lineEdit(), other.programEnd());
    // Had the listed longer name been completed, the text would end in an extra 0 here.
    QCOMPARE(ports->currentText(), other.programEnd());
    ModalDialogHelper dialogs;   // a refusal would fail the test, not hang it
    openAndSend();
    QTRY_VERIFY(!device.received().isEmpty());
    QVERIFY(dialogs.unexpected().isEmpty());

    // A listed port again: the list is no field to type into.
    ports->setCurrentIndex(0);
    QVERIFY(!ports->isEditable());
    QCOMPARE(ports->currentText(), peer->programEnd());
}

// The class is declared in this source file, so its moc output has to be included below for the
// test to link.
QTEST_MAIN(tst_dcontools)
#include "tst_dcontools.moc"
