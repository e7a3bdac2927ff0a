/*
 * Opens the connection set-up and the general options from a real main window, fills them in as a
 * user would and compares the window before and after. The dialogs are modal, so each test hands
 * its clicks to a helper as a callback and only then triggers the opener. Afterwards the same
 * outcome is looked for in the window's settings record, the stored keys and what the window
 * shows. The store is emptied before each test, so any key found in it was written by that test.
 */
#include <QtTest>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonObject>
#include <QLineEdit>
#include <QModbusClient>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>

#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "optiondialog.h"
#include "serialports.h"
#include "setupport.h"
#include "simprocess.h"
#include "windowfixture.h"

// The openers of the connection set-up and the general options: an accepted
// dialog replaces the settings record, writes the store and shows the new
// values; a cancelled one changes nothing.
class tst_openers_dialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void setupPort_data();
    void setupPort();
    void setupPortClosesTheConnection();
    void options_data();
    void options();
    void darkThemeFromTheNextStart();

private:
    static QStringList paramValues(MainWindow &w);
    static QStringList storedKeys();

    QTemporaryDir m_dir;
};

void tst_openers_dialogs::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_openers_dialogs::init()
{
    clearSettingsStore();
    useAddedSerialPortsOnly();
}

// The style sheet belongs to the application and outlives the window. Without the reset, the dark
// theme of one test would break the checks for an empty sheet in another.
void tst_openers_dialogs::cleanup()
{
    qApp->setStyleSheet(QString());
    useSystemSerialPorts();
}

// Collects the second column of the parameter table from top to bottom, so an index in the list is
// a row number. The list is empty if the table has a model of another type.
QStringList tst_openers_dialogs::paramValues(MainWindow &w)
{
    auto *model = qobject_cast<QStandardItemModel *>(w.findChild<QTableView *>(QStringLiteral("tableView"))->model());
    QStringList values;
    for (int row = 0; model && row < model->rowCount(); ++row)
        values << model->item(row, 1)->text();
    return values;
}

// Opens the store anew by its names, so the result is what has been written and not the window's
// copy in memory.
QStringList tst_openers_dialogs::storedKeys()
{
    return QSettings(QStringLiteral("Corvane"), QStringLiteral("KXConfigV22")).allKeys();
}

void tst_openers_dialogs::setupPort_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("saved") << true;
    QTest::newRow("left with Выход") << false;
}

void tst_openers_dialogs::setupPort()
{
    QFETCH(bool, save);

    addSerialPortName(QStringLiteral("ttyUSB0"));
    MainWindow w;
    // Taken before the dialog opens, for the cancelled case to compare with.
    const QStringList before = paramValues(w);
    const QString statusBefore = w.statusBar()->currentMessage();

    ModalDialogHelper dialogs;
    bool sawSetup = false;
    // Runs while the trigger below is still waiting for the dialog, which is why it captures local
    // variables by reference. A failing QCOMPARE in here leaves only the callback, not the test
    // function.
    dialogs.answerWith([&](QWidget *widget) {
        auto *dialog = qobject_cast<SetupPort *>(widget);
        sawSetup = dialog;
        // An unexpected widget is closed so that the trigger can return; the flag then fails the
        // test.
        if (!dialog) {
            widget->close();
            return;
        }
        // The dialog edits the main window's current settings.
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("tcpAddressEdit"))->text(),
                 QStringLiteral("192.168.0.100"));
        // The edits are made in both rows. In the cancelled one they must vanish with the dialog.
        dialog->findChild<QRadioButton *>(QStringLiteral("tcpRadio"))->click();
        dialog->findChild<QLineEdit *>(QStringLiteral("tcpAddressEdit"))->setText(QStringLiteral("127.0.0.2"));
        dialog->findChild<QSpinBox *>(QStringLiteral("spTcpPort"))->setValue(1502);
        dialog->findChild<QSpinBox *>(QStringLiteral("retriesSpin"))->setValue(1);
        dialog->findChild<QSpinBox *>(QStringLiteral("timeoutSpin"))->setValue(750);
        const char *button = save ? "setButton" : "disconnectButton";
        dialog->findChild<QPushButton *>(QString::fromLatin1(button))->click();
    });
    QAction *a = action(w, QStringLiteral("&Настройка портов"));
    QVERIFY(a);
    a->trigger();
    QVERIFY(dialogs.waitAnswered());
    QVERIFY(sawSetup);
    QVERIFY(dialogs.unexpected().isEmpty());

    const ConnectSettings &cs = w.currentSettings();
    if (!save) {
        QCOMPARE(cs.ConnectSerial, true);
        QCOMPARE(cs.TcpAddress, QStringLiteral("192.168.0.100"));
        QCOMPARE(cs.Retries, 3);
        QCOMPARE(storedKeys(), QStringList());
        QCOMPARE(paramValues(w), before);
        QCOMPARE(w.statusBar()->currentMessage(), statusBefore);
        return;
    }

    // The record, the store and the table hold the edited copy.
    QCOMPARE(cs.ConnectSerial, false);
    QCOMPARE(cs.TcpAddress, QStringLiteral("127.0.0.2"));
    QCOMPARE(cs.TcpPort.toInt(), 1502);
    QCOMPARE(cs.Retries, 1);
    QCOMPARE(cs.TimeOut, 750);
    // Not touched in the dialog, so it has to come through the replacement of the record
    // unchanged.
    QCOMPARE(cs.AutoConnect, false);
    QSettings store(QStringLiteral("Corvane"), QStringLiteral("KXConfigV22"));
    // Five values were edited but 21 keys are stored: saving writes the whole record, defaults
    // such as COM3 included.
    QCOMPARE(store.allKeys().size(), 21);
    QCOMPARE(store.value(QStringLiteral("Port/ConnectSerial")).toBool(), false);
    QCOMPARE(store.value(QStringLiteral("Port/TcpAddress")).toString(), QStringLiteral("127.0.0.2"));
    QCOMPARE(store.value(QStringLiteral("Port/TcpPort")).toInt(), 1502);
    QCOMPARE(store.value(QStringLiteral("Port/Retries")).toInt(), 1);
    QCOMPARE(store.value(QStringLiteral("Port/TimeOut")).toInt(), 750);
    QCOMPARE(store.value(QStringLiteral("Port/NamePort")).toString(), QStringLiteral("COM3"));
    QCOMPARE(paramValues(w),
             (QStringList{"COM3", "9600", "8/N/1", "127.0.0.2", "1502", "1", "750", "500", "Нет", "3000"}));
    // The TCP rows are the bold ones now.
    auto *model = qobject_cast<QStandardItemModel *>(w.findChild<QTableView *>(QStringLiteral("tableView"))->model());
    // Row 3 is the TCP address and row 0 the serial port name, so bold type moves with the chosen
    // connection.
    QCOMPARE(model->item(3, 1)->font().bold(), true);
    QCOMPARE(model->item(0, 1)->font().bold(), false);
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("TCP RTU Addr: 127.0.0.2   Port: 1502"));
    // The connection is not opened by the dialog.
    QVERIFY(!w.modbusDevice());
}

void tst_openers_dialogs::setupPortClosesTheConnection()
{
    SimProcess sim;
    // The profile has no units, which is enough here: the test needs a link but sends no request.
    QVERIFY(startTcpSim(sim, m_dir.path(), QJsonObject{{"units", QJsonObject{}}}));
    writeTcpStore(sim.port());
    MainWindow w;
    QVERIFY(connectAndWait(w));

    ModalDialogHelper dialogs;
    // Starts as connected, so the check below fails if the callback never gets to read the real
    // state.
    QModbusDevice::State whileOpen = QModbusDevice::ConnectedState;
    dialogs.answerWith([&](QWidget *widget) {
        // Read while the dialog is open, which shows that the connection is given up before the
        // user can edit anything.
        whileOpen = w.modbusDevice()->state();
        if (auto *dialog = qobject_cast<SetupPort *>(widget))
            dialog->findChild<QPushButton *>(QStringLiteral("disconnectButton"))->click();
        else
            widget->close();
    });
    w.onSetupPort();
    QVERIFY(dialogs.waitAnswered());
    // The close may still be under way when the dialog appears, so the test asks for not connected
    // here and waits for the final state afterwards.
    QVERIFY(whileOpen != QModbusDevice::ConnectedState);
    // Left with "Выход": the settings stay, the connection stays closed.
    QTRY_COMPARE_WITH_TIMEOUT(w.modbusDevice()->state(), QModbusDevice::UnconnectedState, 10000);
    QVERIFY(action(w, QStringLiteral("&Открыть порт Modbus"))->isEnabled());
    // The simulator's port is still set: closing the connection for the dialog does not touch the
    // settings.
    QCOMPARE(w.currentSettings().TcpPort.toInt(), int(sim.port()));
}

void tst_openers_dialogs::options_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("saved") << true;
    QTest::newRow("left with Выход") << false;
}

void tst_openers_dialogs::options()
{
    QFETCH(bool, save);

    MainWindow w;
    const QStringList table = paramValues(w);

    ModalDialogHelper dialogs;
    // Copied out inside the callback, because the dialog may no longer exist when the flags are
    // checked.
    Qt::WindowFlags flags;
    dialogs.answerWith([&](QWidget *widget) {
        auto *dialog = qobject_cast<OptionDialog *>(widget);
        if (!dialog) {
            widget->close();
            return;
        }
        flags = dialog->windowFlags();
        // Entry 1 is the theme that is stored as MainTeam being true.
        dialog->findChild<QComboBox *>(QStringLiteral("teamCombo"))->setCurrentIndex(1);
        dialog->findChild<QLineEdit *>(QStringLiteral("edPathListFile"))->setText(QStringLiteral("/nowhere/list.txt"));
        dialog->findChild<QCheckBox *>(QStringLiteral("chkPrintPort"))->setChecked(true);
        const char *button = save ? "btSave" : "btCancel";
        dialog->findChild<QPushButton *>(QString::fromLatin1(button))->click();
    });
    // The new theme, once saved, is told to come with the next start.
    if (save)
        dialogs.answerMessageBox(QMessageBox::Ok);
    // Both answers have to be arranged by now, since the options dialog and the message after it
    // appear within this one trigger.
    QAction *a = action(w, QStringLiteral("&Параметры"));
    QVERIFY(a);
    a->trigger();
    // Saving brings two dialogs, the options and the message about the restart; cancelling brings
    // only the first.
    QVERIFY(dialogs.waitAnswered(save ? 2 : 1));
    QVERIFY(dialogs.unexpected().isEmpty());
    QCOMPARE(dialogs.texts().count(QStringLiteral("Тема оформления изменится после перезапуска программы")),
             save ? 1 : 0);
    // A title bar without the help and close buttons.
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));

    const ConnectSettings &cs = w.currentSettings();
    // The flag can stand for the expected value because the default is false: saved gives true,
    // cancelled leaves false.
    QCOMPARE(cs.MainTeam, save);
    QCOMPARE(cs.PathListModul, save ? QStringLiteral("/nowhere/list.txt") : QString());
    QCOMPARE(cs.PrintPortData, save);
    if (save) {
        QSettings store(QStringLiteral("Corvane"), QStringLiteral("KXConfigV22"));
        QCOMPARE(store.allKeys().size(), 21);
        QCOMPARE(store.value(QStringLiteral("Main/MainTeam")).toBool(), true);
        QCOMPARE(store.value(QStringLiteral("Main/PathListModul")).toString(), QStringLiteral("/nowhere/list.txt"));
        QCOMPARE(store.value(QStringLiteral("Main/PrintPortData")).toBool(), true);
    } else {
        QCOMPARE(storedKeys(), QStringList());
    }
    // Nothing changes on the screen: the theme comes with the next start.
    QCOMPARE(qApp->styleSheet(), QString());
    QCOMPARE(paramValues(w), table);
}

void tst_openers_dialogs::darkThemeFromTheNextStart()
{
    {
        // The inner block destroys the first window before the next is built, which imitates a
        // restart within one process. Only the store carries the choice across.
        MainWindow w;
        ModalDialogHelper dialogs;
        dialogs.answerWith([](QWidget *widget) {
            if (auto *dialog = qobject_cast<OptionDialog *>(widget)) {
                dialog->findChild<QComboBox *>(QStringLiteral("teamCombo"))->setCurrentIndex(1);
                dialog->findChild<QPushButton *>(QStringLiteral("btSave"))->click();
            } else {
                widget->close();
            }
        });
        action(w, QStringLiteral("&Параметры"))->trigger();
        QVERIFY(dialogs.waitAnswered());
        QCOMPARE(qApp->styleSheet(), QString());
    }
    MainWindow next;
    // Checked right after construction, so the sheet is applied while the window is being built,
    // from the stored setting.
    QVERIFY(!qApp->styleSheet().isEmpty());
}

QTEST_MAIN(tst_openers_dialogs)
#include "tst_openers_dialogs.moc"
