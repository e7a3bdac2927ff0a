/*
 * Drives the port set-up dialog the way a user would and checks what it shows and what it stores.
 * Most tests take one path: a ConnectSettings record goes in through setSettings(), widgets are
 * found by object name and operated, and the outcome is read from the dialog's result code and its
 * public connectSettings. The port names offered come from a list that init() refills before a
 * test runs, and a test that needs other ports changes it before building the dialog.
 * unwritableStoreIsSaid() goes through the main window instead, with a settings file in a
 * temporary folder. Where a further dialog is expected, its answer has to be queued before the
 * step that opens it.
 */
#include <QtTest>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <QMessageBox>
#include <QSettings>
#include <QStatusBar>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>

#include <functional>

#include "dialogfixture.h"
#include "eventwait.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "optiondialog.h"
#include "serialports.h"
#include "setupport.h"
#include "testfonts.h"
#include "windowfixture.h"

using Fill = std::function<void(QWidget *)>;
// QtTest keeps table cells in QVariant, so the function type has to be a known metatype before
// addColumn<Fill>() and QFETCH can carry it.
Q_DECLARE_METATYPE(Fill)

namespace {

// A record in which every field differs from its default.
ConnectSettings customSettings()
{
    ConnectSettings cs;
    cs.ConnectSerial = true;
    // This is the second of the two names init() adds. A fresh dialog stands on the first, so
    // seeing this one proves that the record was loaded.
    cs.NamePort = QStringLiteral("ttyUSB0");
    cs.Parity = 2;
    cs.Stop = 3;
    // Held in a QVariant as an unsigned number; the checks compare it through toInt().
    cs.BaudRate = 115200u;
    cs.DataBits = 7;
    cs.FlowControl = 1;
    cs.Reserved = 4;
    cs.TcpPort = 1502;
    cs.TcpAddress = QStringLiteral("10.1.2.3");
    cs.TimeOut = 1200;
    cs.TimeWrite = 750;
    cs.TimeWait = 4000;
    cs.Retries = 7;
    cs.AutoConnect = true;
    cs.PathListModul = QStringLiteral("/data/list.txt");
    cs.PathRtuFile = QStringLiteral("/data/rtu.xml");
    cs.PathCanFile = QStringLiteral("/data/can.xml");
    cs.ScaneBegin = 17;
    cs.ScaneEnd = 40;
    cs.MainTeam = true;
    cs.PrintPortData = true;
    cs.SaveScane = true;
    return cs;
}

} // namespace

// QtTest runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name without the ending, which then runs once per row.
class tst_SetupPort : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void portListFromSystem();
    void noPortPresent();
    void loadsEveryField();
    void acceptUnchangedKeepsRecord();
    void acceptStoresEditedCopy();
    void spinValuesClamped_data();
    void spinValuesClamped();
    void comboValuesNotInList_data();
    void comboValuesNotInList();
    void absentPortIsKept_data();
    void absentPortIsKept();
    void otherPortReplacesAbsentOne();
    void addPortByName_data();
    void addPortByName();
    void addedPortNameShowsWhole_data();
    void addedPortNameShowsWhole();
    void unwritableStoreIsSaid_data();
    void unwritableStoreIsSaid();
    void exitAndEscapeReturnZero_data();
    void exitAndEscapeReturnZero();
    void tcpRadioUnchecksAutoConnect();
    void backToSerialRestoresLoadedAutoConnect();
    void tcpModeLoaded();
    void labelsFollowTheirFields_data();
    void labelsFollowTheirFields();
};

// QtTest calls this before each test function and again before each data row, so a test may clear
// or extend the port list without upsetting the next. The order of the names counts:
// portListFromSystem() expects ttyS0 at index 0.
void tst_SetupPort::init()
{
    useAddedSerialPortsOnly();
    addSerialPortName(QStringLiteral("ttyS0"));
    addSerialPortName(QStringLiteral("ttyUSB0"));
}

void tst_SetupPort::portListFromSystem()
{
    SetupPort dialog;
    QComboBox *combo = child<QComboBox>(&dialog, "serialPortCombo");
    // The ports come first, then a separator, which reads as an empty text, then the entry for
    // adding a port. With two ports the separator is at index 2 and "Add port..." at index 3.
    QCOMPARE(comboItems(combo),
             QStringList({"ttyS0", "ttyUSB0", QString(), "Add port..."}));
    // The item data tells the entries apart without comparing texts: false on a port, true on "Add
    // port...".
    QCOMPARE(combo->itemData(0), QVariant(false));
    QCOMPARE(combo->itemData(1), QVariant(false));
    // The separator is not enabled, so it cannot be picked as a port.
    QVERIFY(!(combo->model()->flags(combo->model()->index(2, 0)) & Qt::ItemIsEnabled));
    QCOMPARE(combo->itemData(3), QVariant(true));
    QCOMPARE(combo->currentIndex(), 0);
}

void tst_SetupPort::noPortPresent()
{
    // The box is filled while the dialog is constructed, so the names have to be cleared first.
    clearSerialPortNames();

    // With an empty saved name there is nothing to keep: the box holds only
    // the separator and "Add port...", and the record keeps its empty name.
    SetupPort dialog;
    QComboBox *combo = child<QComboBox>(&dialog, "serialPortCombo");
    QCOMPARE(comboItems(combo), QStringList({QString(), "Add port..."}));

    ConnectSettings cs;
    cs.NamePort.clear();
    dialog.setSettings(cs);
    // Reads the widgets into connectSettings without closing the dialog. The text "Add port..."
    // must not end up as the port name here.
    dialog.changeValue();
    QCOMPARE(dialog.connectSettings.NamePort, QString());
}

void tst_SetupPort::loadsEveryField()
{
    SetupPort dialog;
    dialog.setSettings(customSettings());

    QVERIFY(child<QRadioButton>(&dialog, "serialRadio")->isChecked());
    QVERIFY(!child<QRadioButton>(&dialog, "tcpRadio")->isChecked());
    QCOMPARE(child<QComboBox>(&dialog, "serialPortCombo")->currentText(), QString("ttyUSB0"));
    // Parity and stop bits are codes in the record and words in the box: Parity 2 shows as "Even"
    // and Stop 3 as "1,5". Baud rate and data bits show as their own digits.
    QCOMPARE(child<QComboBox>(&dialog, "parityCombo")->currentText(), QString("Even"));
    QCOMPARE(child<QComboBox>(&dialog, "stopBitsCombo")->currentText(), QString("1,5"));
    QCOMPARE(child<QComboBox>(&dialog, "baudRateCombo")->currentText(), QString("115200"));
    QCOMPARE(child<QComboBox>(&dialog, "dataBitsCombo")->currentText(), QString("7"));
    QCOMPARE(child<QSpinBox>(&dialog, "spTcpPort")->value(), 1502);
    QCOMPARE(child<QLineEdit>(&dialog, "tcpAddressEdit")->text(), QString("10.1.2.3"));
    QCOMPARE(child<QSpinBox>(&dialog, "timeoutSpin")->value(), 1200);
    QCOMPARE(child<QSpinBox>(&dialog, "edWriteTime")->value(), 750);
    QCOMPARE(child<QSpinBox>(&dialog, "spWait")->value(), 4000);
    QCOMPARE(child<QSpinBox>(&dialog, "retriesSpin")->value(), 7);
    QVERIFY(child<QCheckBox>(&dialog, "chkAuto")->isChecked());

    // Serial mode: the serial fields are editable, the TCP fields are not.
    QVERIFY(child<QComboBox>(&dialog, "serialPortCombo")->isEnabled());
    QVERIFY(child<QComboBox>(&dialog, "baudRateCombo")->isEnabled());
    QVERIFY(!child<QSpinBox>(&dialog, "spTcpPort")->isEnabled());
    QVERIFY(!child<QLineEdit>(&dialog, "tcpAddressEdit")->isEnabled());
}

void tst_SetupPort::acceptUnchangedKeepsRecord()
{
    const ConnectSettings in = customSettings();
    SetupPort dialog;
    dialog.setSettings(in);

    // The function passed in works on the dialog while it runs, and its click on setButton ends
    // the run. The expected 1 equals QDialog::Accepted.
    const int result = execWith(dialog, [](SetupPort *d) {
        child<QPushButton>(d, "setButton")->click();
    });
    QCOMPARE(result, 1);

    const ConnectSettings &out = dialog.connectSettings;
    QCOMPARE(out.ConnectSerial, in.ConnectSerial);
    QCOMPARE(out.NamePort, in.NamePort);
    // The variant fields are compared as integers, so a value that comes back with another type,
    // such as int for the unsigned 115200, still counts as unchanged.
    QCOMPARE(out.Parity.toInt(), in.Parity.toInt());
    QCOMPARE(out.Stop.toInt(), in.Stop.toInt());
    QCOMPARE(out.BaudRate.toInt(), in.BaudRate.toInt());
    QCOMPARE(out.DataBits.toInt(), in.DataBits.toInt());
    QCOMPARE(out.TcpPort.toInt(), in.TcpPort.toInt());
    QCOMPARE(out.TcpAddress, in.TcpAddress);
    QCOMPARE(out.TimeOut, in.TimeOut);
    QCOMPARE(out.TimeWrite, in.TimeWrite);
    QCOMPARE(out.TimeWait, in.TimeWait);
    QCOMPARE(out.Retries, in.Retries);
    QCOMPARE(out.AutoConnect, in.AutoConnect);
    // Fields the dialog does not edit pass through unchanged.
    QCOMPARE(out.FlowControl, in.FlowControl);
    QCOMPARE(out.Reserved, in.Reserved);
    QCOMPARE(out.PathListModul, in.PathListModul);
    QCOMPARE(out.PathRtuFile, in.PathRtuFile);
    QCOMPARE(out.PathCanFile, in.PathCanFile);
    QCOMPARE(out.ScaneBegin, in.ScaneBegin);
    QCOMPARE(out.ScaneEnd, in.ScaneEnd);
    QCOMPARE(out.MainTeam, in.MainTeam);
    QCOMPARE(out.PrintPortData, in.PrintPortData);
    QCOMPARE(out.SaveScane, in.SaveScane);
}

void tst_SetupPort::acceptStoresEditedCopy()
{
    const ConnectSettings in; // defaults: serial, 9600 8N1, no auto-connect
    SetupPort dialog;
    dialog.setSettings(in);

    const int result = execWith(dialog, [](SetupPort *d) {
        // The default record names COM3, which is not among the ports here, so this is a real
        // change. On a box that is not editable, setCurrentText() selects the entry with that text
        // and does nothing if there is none.
        child<QComboBox>(d, "serialPortCombo")->setCurrentText("ttyUSB0");
        // The position is what gets stored: index 1 comes back as Parity 1, and index 2 below as
        // Stop 2.
        child<QComboBox>(d, "parityCombo")->setCurrentIndex(1);
        child<QComboBox>(d, "stopBitsCombo")->setCurrentIndex(2);
        child<QComboBox>(d, "baudRateCombo")->setCurrentText("256000");
        child<QComboBox>(d, "dataBitsCombo")->setCurrentText("5");
        // The TCP fields are disabled in serial mode, but code can still set them. The checks
        // below expect them to be stored too, so the settings of the link not in use are kept.
        child<QSpinBox>(d, "spTcpPort")->setValue(5020);
        // The address is taken as typed: the dialog does not reject or alter text that is no
        // address.
        child<QLineEdit>(d, "tcpAddressEdit")->setText("not an address");
        child<QSpinBox>(d, "retriesSpin")->setValue(0);
        child<QSpinBox>(d, "timeoutSpin")->setValue(2500);
        // Zero is a valid write interval, the lower end of its range, and must not be replaced by
        // a default.
        child<QSpinBox>(d, "edWriteTime")->setValue(0);
        child<QSpinBox>(d, "spWait")->setValue(12300);
        child<QCheckBox>(d, "chkAuto")->setChecked(true);
        child<QPushButton>(d, "setButton")->click();
    });
    QCOMPARE(result, 1);

    const ConnectSettings &out = dialog.connectSettings;
    QCOMPARE(out.ConnectSerial, true);
    QCOMPARE(out.NamePort, QString("ttyUSB0"));
    QCOMPARE(out.Parity.toInt(), 1);
    QCOMPARE(out.Stop.toInt(), 2);
    QCOMPARE(out.BaudRate.toInt(), 256000);
    QCOMPARE(out.DataBits.toInt(), 5);
    QCOMPARE(out.TcpPort.toInt(), 5020);
    QCOMPARE(out.TcpAddress, QString("not an address"));
    QCOMPARE(out.Retries, 0);
    QCOMPARE(out.TimeOut, 2500);
    QCOMPARE(out.TimeWrite, 0);
    QCOMPARE(out.TimeWait, 12300);
    QCOMPARE(out.AutoConnect, true);
}

// The rows pin the limits of the spin boxes: 1000 to 20000 for TimeWait, 50 to 100000 for TimeOut,
// 0 to 3000 for TimeWrite, and upper ends of 99 for Retries and 65535 for TcpPort. A change of
// range in the dialog has to be matched here.
void tst_SetupPort::spinValuesClamped_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("loaded");
    QTest::addColumn<int>("shown");

    QTest::newRow("watchdog below range") << "TimeWait" << 500 << 1000;
    QTest::newRow("watchdog above range") << "TimeWait" << 60000 << 20000;
    QTest::newRow("time-out below range") << "TimeOut" << 20 << 50;
    QTest::newRow("time-out above range") << "TimeOut" << 200000 << 100000;
    QTest::newRow("write interval above range") << "TimeWrite" << 5000 << 3000;
    QTest::newRow("write interval negative") << "TimeWrite" << -1 << 0;
    QTest::newRow("retries above range") << "Retries" << 150 << 99;
    // The value must reach the spin box whole. Cut to 16 bits first, 70000 would become 4464,
    // which is in range and would be shown instead of 65535.
    QTest::newRow("TCP port beyond 65535") << "TcpPort" << 70000 << 65535;
}

void tst_SetupPort::spinValuesClamped()
{
    QFETCH(QString, field);
    QFETCH(int, loaded);
    QFETCH(int, shown);

    // Ties a field name to its spin box and its place in the record. TcpPort is a QVariant and not
    // an int, so it has no matching member pointer; its null pointer selects the separate branches
    // below.
    struct Binding { const char *widget; int ConnectSettings::*member; };
    const QMap<QString, Binding> bindings = {
        {"TimeWait", {"spWait", &ConnectSettings::TimeWait}},
        {"TimeOut", {"timeoutSpin", &ConnectSettings::TimeOut}},
        {"TimeWrite", {"edWriteTime", &ConnectSettings::TimeWrite}},
        {"Retries", {"retriesSpin", &ConnectSettings::Retries}},
        {"TcpPort", {"spTcpPort", nullptr}},
    };
    // value() returns an empty Binding for an unknown key, so a new row in the table needs its
    // field listed above.
    const Binding b = bindings.value(field);

    ConnectSettings cs;
    if (b.member)
        cs.*b.member = loaded;
    else
        cs.TcpPort = loaded;

    SetupPort dialog;
    dialog.setSettings(cs);
    QCOMPARE(child<QSpinBox>(&dialog, b.widget)->value(), shown);

    // Accepting stores what the dialog showed.
    child<QPushButton>(&dialog, "setButton")->click();
    // The dialog was not run with exec(), so the code is read from result(). The click works on a
    // dialog that has not been shown.
    QCOMPARE(dialog.result(), 1);
    const int stored = b.member ? dialog.connectSettings.*b.member
                                : dialog.connectSettings.TcpPort.toInt();
    // Accepting therefore alters a record that was out of range: a TimeWait loaded as 500 is
    // stored as 1000.
    QCOMPARE(stored, shown);
}

void tst_SetupPort::comboValuesNotInList_data()
{
    // The columns are variants, like the record fields, so that a row can hold a number, a text or
    // nothing.
    QTest::addColumn<QVariant>("baudRate");
    QTest::addColumn<QVariant>("dataBits");
    QTest::addColumn<QString>("baudShown");
    QTest::addColumn<QString>("dataBitsShown");

    // A value missing from the list falls back to 9600 or 8. Each box falls back by itself: here
    // the 8 data bits are valid and stay.
    QTest::newRow("baud rate not in list") << QVariant(14400u) << QVariant(8) << "9600" << "8";
    QTest::newRow("data bits not in list") << QVariant(9600u) << QVariant(9) << "9600" << "8";
    // 19200 and 6 differ from the fallback values, so this row shows that a text is matched by its
    // content and not replaced.
    QTest::newRow("values held as text") << QVariant("19200") << QVariant("6") << "19200" << "6";
    QTest::newRow("empty variants") << QVariant() << QVariant() << "9600" << "8";
}

void tst_SetupPort::comboValuesNotInList()
{
    QFETCH(QVariant, baudRate);
    QFETCH(QVariant, dataBits);
    QFETCH(QString, baudShown);
    QFETCH(QString, dataBitsShown);

    ConnectSettings cs;
    cs.BaudRate = baudRate;
    cs.DataBits = dataBits;
    SetupPort dialog;
    dialog.setSettings(cs);
    QCOMPARE(child<QComboBox>(&dialog, "baudRateCombo")->currentText(), baudShown);
    QCOMPARE(child<QComboBox>(&dialog, "dataBitsCombo")->currentText(), dataBitsShown);

    // The fallback is stored, not merely shown: a loaded 14400 leaves the dialog as 9600.
    dialog.changeValue();
    QCOMPARE(dialog.connectSettings.BaudRate.toInt(), baudShown.toInt());
    QCOMPARE(dialog.connectSettings.DataBits.toInt(), dataBitsShown.toInt());
}

// The saved name COM3 is put after the ports that are present and before the separator. It is
// listed even when there is no port at all, unlike the empty name in noPortPresent().
void tst_SetupPort::absentPortIsKept_data()
{
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QStringList>("items");

    QTest::newRow("other ports present")
        << QStringList({"ttyS0", "ttyUSB0"})
        << QStringList({"ttyS0", "ttyUSB0", "COM3", QString(), "Add port..."});
    QTest::newRow("no port present")
        << QStringList()
        << QStringList({"COM3", QString(), "Add port..."});
}

void tst_SetupPort::absentPortIsKept()
{
    QFETCH(QStringList, ports);
    QFETCH(QStringList, items);

    // Drops the two names init() added, so that the list holds just the ports of the row.
    clearSerialPortNames();
    for (const QString &p : ports)
        addSerialPortName(p);

    ConnectSettings cs; // "COM3"
    SetupPort dialog;
    dialog.setSettings(cs);
    QComboBox *combo = child<QComboBox>(&dialog, "serialPortCombo");
    QCOMPARE(comboItems(combo), items);
    QCOMPARE(combo->currentText(), QString("COM3"));

    child<QPushButton>(&dialog, "setButton")->click();
    QCOMPARE(dialog.result(), 1);
    QCOMPARE(dialog.connectSettings.NamePort, QString("COM3"));
}

// The absent port is offered but not forced: once a present port is chosen, that one is stored.
void tst_SetupPort::otherPortReplacesAbsentOne()
{
    SetupPort dialog;
    dialog.setSettings(ConnectSettings()); // "COM3", not present
    child<QComboBox>(&dialog, "serialPortCombo")->setCurrentText("ttyS0");
    child<QPushButton>(&dialog, "setButton")->click();
    QCOMPARE(dialog.connectSettings.NamePort, QString("ttyS0"));
}

void tst_SetupPort::addPortByName_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("items");

    const QString add = QStringLiteral("Add port...");
    QTest::newRow("device path")
        << true << "/dev/ttyUSB7" << "/dev/ttyUSB7"
        << QStringList({"ttyS0", "ttyUSB0", "/dev/ttyUSB7", QString(), add});
    // Blanks at the ends are cut before the name is listed, so "  COM12 " is added and stored as
    // "COM12".
    QTest::newRow("blanks around the name")
        << true << "  COM12 " << "COM12"
        << QStringList({"ttyS0", "ttyUSB0", "COM12", QString(), add});
    // A name already in the list is selected and not added again: the choice moves from ttyUSB0 to
    // ttyS0 while the list stays the same.
    QTest::newRow("name already listed")
        << true << "ttyS0" << "ttyS0"
        << QStringList({"ttyS0", "ttyUSB0", QString(), add});
    // With nothing typed the box must go back to the port chosen before and not stay on "Add
    // port...".
    QTest::newRow("empty name")
        << true << "" << "ttyUSB0"
        << QStringList({"ttyS0", "ttyUSB0", QString(), add});
    QTest::newRow("cancelled")
        << false << "" << "ttyUSB0"
        << QStringList({"ttyS0", "ttyUSB0", QString(), add});
}

void tst_SetupPort::addPortByName()
{
    QFETCH(bool, answer);
    QFETCH(QString, typed);
    QFETCH(QString, current);
    QFETCH(QStringList, items);

    ConnectSettings cs;
    cs.NamePort = QStringLiteral("ttyUSB0");
    SetupPort dialog;
    dialog.setSettings(cs);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // The answer has to be in place before the key press below, since that press brings up the
    // input dialog.
    ModalDialogHelper helper;
    if (answer)
        helper.answerInputText(typed);
    else
        helper.cancel();
    QComboBox *combo = child<QComboBox>(&dialog, "serialPortCombo");
    // End moves a closed combo box to its last item, "Add port...".
    QTest::keyClick(combo, Qt::Key_End);
    QVERIFY(helper.waitAnswered());
    QVERIFY(helper.unexpected().isEmpty());

    QCOMPARE(comboItems(combo), items);
    QCOMPARE(combo->currentText(), current);

    // Saving checks that the name under the box reaches the record, also after an empty or
    // cancelled input, where it must still be ttyUSB0.
    child<QPushButton>(&dialog, "setButton")->click();
    QCOMPARE(dialog.connectSettings.NamePort, current);
}

// A long name added with "Add port..." shows whole in the port box, in two
// fonts: the box grows to the name.
void tst_SetupPort::addedPortNameShowsWhole_data()
{
    QTest::addColumn<QString>("family");
    for (const QString &family : testFontFamilies())
        QTest::newRow(qPrintable(family)) << family;
}

void tst_SetupPort::addedPortNameShowsWhole()
{
    QFETCH(QString, family);
    // The application font is shared by the whole run, so it is kept here and put back after the
    // measurement. The new font is set before the dialog is built, so that the dialog is laid out
    // with it.
    const QFont before = QApplication::font();
    const QString failed = useTestFont(family);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));

    const QString name = QStringLiteral("/tmp/kx-test-ports-of-a-long-folder/kx-ports-1/ttyUSB-kx-1");
    SetupPort dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    ModalDialogHelper helper;
    helper.answerInputText(name);
    QComboBox *combo = child<QComboBox>(&dialog, "serialPortCombo");
    QTest::keyClick(combo, Qt::Key_End);
    QVERIFY(helper.waitAnswered());
    QCOMPARE(combo->currentText(), name);

    // The room inside the box, and none where the box runs past the window.
    auto room = [combo, &dialog] {
        // Compares the right edge of the box with the width of the dialog. A box cut off by the
        // window counts as having no room, so growing the box without the window does not pass.
        if (combo->mapTo(&dialog, QPoint(combo->width(), 0)).x() > dialog.width())
            return 0;
        // The box's own initStyleOption() is protected, so the option is filled by hand. The style
        // then gives the rectangle left for the text, without frame and arrow.
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.frame = combo->hasFrame();
        option.currentText = combo->currentText();
        return combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo).width();
    };
    const int needed = combo->fontMetrics().horizontalAdvance(name);
    // The window takes its new size as the layout settles.
    waitUntil([&] { return room() >= needed; }, 2000);
    // The wait above may run out without its condition being met, so the room is measured once
    // more and this number is both checked and reported.
    const int shown = room();
    // The font goes back before the check, because a failing QVERIFY2 leaves the function at once.
    QApplication::setFont(before);
    QVERIFY2(shown >= needed, qPrintable(QStringLiteral("%1 of %2 px").arg(shown).arg(needed)));
}

// "Сохранить" in the port set-up and in the options, and the close of the
// main window, with a folder where the settings file should be: a warning
// names the file and the reason, the status bar and the run log say it,
// and the choice holds for this run. Once the file can be written again,
// the next save goes through without a word.
void tst_SetupPort::unwritableStoreIsSaid_data()
{
    QTest::addColumn<QString>("command");   // the action, or "" for closing the window
    QTest::addColumn<Fill>("fill");         // what the user does in its dialog
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("key");       // the key the user changes ...
    QTest::addColumn<QString>("value");     // ... and the value stored for it

    // Runs while the dialog is open. A failed QVERIFY leaves just this function, so nothing is
    // clicked in a dialog of the wrong type. 1234 differs from the 700 in the prepared store, so
    // the change can be told apart.
    const Fill port = [](QWidget *widget) {
        auto *d = qobject_cast<SetupPort *>(widget);
        QVERIFY(d);
        child<QSpinBox>(d, "timeoutSpin")->setValue(1234);
        child<QPushButton>(d, "setButton")->click();
    };
    const Fill options = [](QWidget *widget) {
        auto *d = qobject_cast<OptionDialog *>(widget);
        QVERIFY(d);
        child<QCheckBox>(d, "chkSaveScane")->setChecked(true);
        child<QPushButton>(d, "btSave")->click();
    };
    QTest::newRow("port set-up") << "&Настройка портов" << port << "Настройка порта" << "Port/TimeOut" << "1234";
    QTest::newRow("options") << "&Параметры" << options << "Параметры" << "Main/SaveScane" << "true";
    // The empty Fill marks the row that has no dialog of its own; the test then expects one
    // message box instead of two dialogs.
    QTest::newRow("closing the window") << "" << Fill() << "Настройки" << "Port/NamePort" << "ttyS0";
}

void tst_SetupPort::unwritableStoreIsSaid()
{
    QFETCH(QString, command);
    QFETCH(Fill, fill);
    QFETCH(QString, title);
    QFETCH(QString, key);
    QFETCH(QString, value);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    // Must come before the store is written and the window is built, so that both use the
    // temporary folder.
    useSettingsFolder(home.path());
    writeStore({{"Port/ConnectSerial", true}, {"Port/NamePort", "ttyS0"}, {"Port/TimeOut", 700}});
    // The object is built just to ask where the settings file lies; the organisation and
    // application names have to match those the program uses.
    const QString file = QSettings(QStringLiteral("Corvane"), QStringLiteral("KXConfigV22")).fileName();
    QVERIFY(QFile::exists(file));

    kxInitResources();
    MainWindow w;
    // The window is built first, so it loads a normal file, and only then does a folder take the
    // file's place. The file has to go first, as mkpath() cannot make a folder over it. A folder
    // stops the write even for a user whom file permissions do not stop.
    QVERIFY(QFile::remove(file) && QDir().mkpath(file));
    const QString said = QStringLiteral("Настройки не сохранены в файл ") + file + QStringLiteral(": на месте файла папка");
    ModalDialogHelper dialogs;
    auto run = [&] {
        if (command.isEmpty())
            w.close();
        else
            action(w, command)->trigger();
    };

    if (fill)
        dialogs.answerWith(fill);
    // Answers are queued in the order the dialogs appear: the dialog with the settings, if the row
    // has one, then the warning.
    dialogs.answerMessageBox(QMessageBox::Ok);
    run();
    QVERIFY(dialogs.waitAnswered(fill ? 2 : 1));
    QCOMPARE(dialogs.titles().last(), title);
    // The second sentence, that the choice holds until the program is closed, belongs to the two
    // dialogs. When the window itself is closing it is left out.
    QCOMPARE(dialogs.texts().last(),
             fill ? said + QStringLiteral("\nВыбранные настройки действуют до закрытия программы.") : said);
    QVERIFY(w.runLog().contains(said));
    QCOMPARE(w.statusBar()->currentMessage(), said);
    // The failed save must leave the folder as it was and not clear it away to make room for the
    // file.
    QVERIFY(QFileInfo(file).isDir());
    QVERIFY(dialogs.unexpected().isEmpty());
    // The row that closes the window ends here, as it made no choice to follow up.
    if (!fill)
        return;
    // The choice holds for this run.
    if (key == QLatin1String("Port/TimeOut"))
        QCOMPARE(w.currentSettings().TimeOut, 1234);
    else
        QCOMPARE(w.currentSettings().SaveScane, true);

    // The file can be written again: the next save says nothing.
    QVERIFY(QDir(file).removeRecursively());
    // A copy of the log, so that the comparison after the second save shows any line added to it.
    const QStringList logged = w.runLog();
    // Just the settings dialog is answered this time; no answer is queued for a warning, as none
    // may come.
    dialogs.answerWith(fill);
    run();
    QVERIFY(dialogs.waitAnswered(1));
    // The titles add up over both runs: two from the first, the settings dialog and the warning,
    // and one from the second.
    QCOMPARE(dialogs.titles().size(), 3);
    QCOMPARE(w.runLog(), logged);
    QVERIFY(dialogs.unexpected().isEmpty());
    // Opens the file afresh by its path, so the value comes from what was saved and not from the
    // window. Read as text, the stored true gives "true".
    QCOMPARE(QSettings(file, QSettings::NativeFormat).value(key).toString(), value);
}

void tst_SetupPort::exitAndEscapeReturnZero_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Выход") << false;
    QTest::newRow("Escape") << true;
}

void tst_SetupPort::exitAndEscapeReturnZero()
{
    QFETCH(bool, escape);

    const ConnectSettings in = customSettings();
    SetupPort dialog;
    dialog.setSettings(in);
    const int result = execWith(dialog, [escape](SetupPort *d) {
        // The loaded record has 7 retries, so a 1 found afterwards would mean that the widgets
        // were read on leaving.
        child<QSpinBox>(d, "retriesSpin")->setValue(1);
        child<QRadioButton>(d, "tcpRadio")->click();
        if (escape)
            QTest::keyClick(d, Qt::Key_Escape);
        else
            child<QPushButton>(d, "disconnectButton")->click();
    });
    // 0 equals QDialog::Rejected, the code QDialog gives for Escape; the button has to return the
    // same.
    QCOMPARE(result, 0);
    QVERIFY(dialog.isHidden());
    // Nothing typed was read into the copy.
    QCOMPARE(dialog.connectSettings.Retries, in.Retries);
}

void tst_SetupPort::tcpRadioUnchecksAutoConnect()
{
    ConnectSettings cs;
    cs.AutoConnect = true;
    SetupPort dialog;
    dialog.setSettings(cs);
    QCheckBox *chkAuto = child<QCheckBox>(&dialog, "chkAuto");
    QVERIFY(chkAuto->isChecked());

    child<QRadioButton>(&dialog, "tcpRadio")->click();
    QVERIFY(!child<QRadioButton>(&dialog, "serialRadio")->isChecked());
    QVERIFY(!chkAuto->isChecked());
    // The box is cleared but stays enabled, so the user can still tick it in TCP mode.
    QVERIFY(chkAuto->isEnabled());
    QVERIFY(child<QSpinBox>(&dialog, "spTcpPort")->isEnabled());
    QVERIFY(child<QLineEdit>(&dialog, "tcpAddressEdit")->isEnabled());
    for (const char *name : {"serialPortCombo", "parityCombo", "stopBitsCombo",
                             "dataBitsCombo", "baudRateCombo"})
        QVERIFY2(!child<QComboBox>(&dialog, name)->isEnabled(), name);

    child<QPushButton>(&dialog, "setButton")->click();
    QCOMPARE(dialog.connectSettings.ConnectSerial, false);
    // The record came in with AutoConnect set, so the cleared box is stored and the loaded value
    // does not survive.
    QCOMPARE(dialog.connectSettings.AutoConnect, false);
}

void tst_SetupPort::backToSerialRestoresLoadedAutoConnect()
{
    ConnectSettings cs;
    cs.AutoConnect = true;
    SetupPort dialog;
    dialog.setSettings(cs);
    QCheckBox *chkAuto = child<QCheckBox>(&dialog, "chkAuto");

    chkAuto->click(); // unticked by the user in serial mode
    QVERIFY(!chkAuto->isChecked());
    child<QRadioButton>(&dialog, "tcpRadio")->click();
    child<QRadioButton>(&dialog, "serialRadio")->click();
    // The box returns to the loaded value, not to the user's last choice. It goes from ticked to
    // unticked by the click, stays unticked in TCP mode and is ticked again in serial mode.
    QVERIFY(chkAuto->isChecked());
    QVERIFY(child<QComboBox>(&dialog, "serialPortCombo")->isEnabled());
    QVERIFY(!child<QSpinBox>(&dialog, "spTcpPort")->isEnabled());
}

void tst_SetupPort::tcpModeLoaded()
{
    ConnectSettings cs;
    cs.ConnectSerial = false;
    // TCP together with auto-connect: loading such a record must clear the box just as clicking
    // the TCP radio does, and saving then stores false.
    cs.AutoConnect = true;
    SetupPort dialog;
    dialog.setSettings(cs);

    QVERIFY(child<QRadioButton>(&dialog, "tcpRadio")->isChecked());
    QVERIFY(!child<QRadioButton>(&dialog, "serialRadio")->isChecked());
    QVERIFY(!child<QCheckBox>(&dialog, "chkAuto")->isChecked());
    QVERIFY(!child<QComboBox>(&dialog, "baudRateCombo")->isEnabled());
    QVERIFY(child<QLineEdit>(&dialog, "tcpAddressEdit")->isEnabled());

    child<QPushButton>(&dialog, "setButton")->click();
    QCOMPARE(dialog.connectSettings.ConnectSerial, false);
    QCOMPARE(dialog.connectSettings.AutoConnect, false);
}

void tst_SetupPort::labelsFollowTheirFields_data()
{
    QTest::addColumn<bool>("serial");
    QTest::newRow("serial") << true;
    QTest::newRow("TCP") << false;
}

// Each label is drawn enabled or disabled as its field is, whichever kind
// of link is chosen, also after switching to it.
void tst_SetupPort::labelsFollowTheirFields()
{
    QFETCH(bool, serial);
    ConnectSettings cs;
    // Loads the opposite kind of link, so that the line choosing the wanted one makes a real
    // switch. Starting from the wanted kind, setChecked() would change nothing.
    cs.ConnectSerial = !serial;
    SetupPort dialog;
    dialog.setSettings(cs);
    // setChecked() emits toggled() but not clicked(), so the fields and labels have to follow the
    // state of the radio and not the mouse click.
    child<QRadioButton>(&dialog, serial ? "serialRadio" : "tcpRadio")->setChecked(true);
    struct Pair
    {
        const char *label;
        const char *field;
        bool tcp;   // a field of the TCP link
    };
    const Pair pairs[] = {{"serialPortLabel", "serialPortCombo", false}, {"parityLabel", "parityCombo", false},
                          {"dataBitsLabel", "dataBitsCombo", false},     {"stopBitsLabel", "stopBitsCombo", false},
                          {"baudRateLabel", "baudRateCombo", false},     {"tcpPortLabel", "spTcpPort", true},
                          {"tcpAddressLabel", "tcpAddressEdit", true}};
    for (const Pair &pair : pairs) {
        // Looked up as a plain QWidget because the fields are combo boxes, a spin box and a line
        // edit.
        auto *field = child<QWidget>(&dialog, pair.field);
        // A field is enabled when its link is the chosen one. With serial true, a serial field
        // gives false != true, so enabled, and a TCP field true != true, so disabled.
        QCOMPARE(field->isEnabled(), pair.tcp != serial);
        QVERIFY2(child<QLabel>(&dialog, pair.label)->isEnabled() == field->isEnabled(), pair.label);
    }
}

// Supplies main() with an application object. The test class is declared in a .cpp file, so the
// moc output has to be included after it for Q_OBJECT to link.
QTEST_MAIN(tst_SetupPort)
#include "tst_setupport.moc"
