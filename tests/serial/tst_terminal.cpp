/*
 * Runs the terminal on one end of a pty and compares bytes and text with a scripted device on the
 * other, in both directions. Keys go to the console as hand-made events; the console gathers a
 * line and sends it on Enter. Received bytes come through the port or, where the cut into reads
 * matters, straight into showData(). The settings dialog is tested alone and through the terminal,
 * and its choices count once they are applied. The last tests cover a port that cannot be opened,
 * a line lost while open, and the terminal started from the main window.
 */
#include <QtTest>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QModbusClient>
#include <QPushButton>
#include <QSerialPort>
#include <QTemporaryDir>

#include "console.h"
#include "dialogfixture.h"
#include "kxresources.h"
#include "mainterminal.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "serialpeer.h"
#include "serialports.h"
#include "settingsdialog.h"
#include "simprocess.h"
#include "windowfixture.h"

// The COM terminal and its port settings against a scripted device on a
// pty pair, and its opener in the real main window.
class tst_terminal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keysReachThePeer_data();
    void keysReachThePeer();
    void keysBeforeOpenDoNothing();
    void receivedBytesShown_data();
    void receivedBytesShown();
    void receivedThroughPort();
    void oldLinesDropped();
    void storeSettings_data();
    void storeSettings();
    void closingWithoutApplyKeepsRecord();
    void portList();
    void statusAndActions();
    void openFails_data();
    void openFails();
    void lostLineClosesOnce();
    void openerFromMenu();

private:
    // Holds the settings folder and lends a path for a port that does not exist.
    QTemporaryDir m_dir;
    // The device end of the line, new for each row, so bytes received in one row are not counted
    // in the next.
    SerialPeer *peer = nullptr;
};

namespace {

// A key as the keyboard gives it: its code and the text it types.
struct Key
{
    // The Qt key code, or 0 where the key is known by its text alone.
    int code;
    // Empty for the arrow keys, which type nothing.
    QString text;
};
using Keys = QList<Key>;

const Key A{Qt::Key_A, QStringLiteral("A")};
const Key B{Qt::Key_B, QStringLiteral("B")};
// Two bytes in UTF-8, D0 94, but one character on the screen; the rows that take it back or send
// it depend on the difference.
const Key De{0, QStringLiteral("Д")};
const Key Backspace{Qt::Key_Backspace, QStringLiteral("\b")};
const Key Enter{Qt::Key_Return, QStringLiteral("\r")};
const Key Tab{Qt::Key_Tab, QStringLiteral("\t")};
// The control code is in the text. press() sends no modifier, so Ctrl shows nowhere else in the
// event.
const Key CtrlC{Qt::Key_C, QStringLiteral("\x03")};
const Key CtrlZ{Qt::Key_Z, QStringLiteral("\x1A")};
const Key Left{Qt::Key_Left, QString()};
const Key Up{Qt::Key_Up, QString()};
const Key Right{Qt::Key_Right, QString()};
const Key Down{Qt::Key_Down, QString()};

// Sends the events straight to the widget, whether or not it has the focus. sendEvent() returns
// after the widget has handled them, so a local echo can be compared at once. A disabled widget
// ignores key events, as keysBeforeOpenDoNothing() expects.
void press(QWidget *w, const Keys &keys)
{
    for (const Key &k : keys) {
        QKeyEvent down(QEvent::KeyPress, k.code, Qt::NoModifier, k.text);
        QApplication::sendEvent(w, &down);
        QKeyEvent up(QEvent::KeyRelease, k.code, Qt::NoModifier, k.text);
        QApplication::sendEvent(w, &up);
    }
}

QAction *terminalAction(MainTerminal *t, const char *name)
{
    return child<QAction>(t, QLatin1String(name));
}

Console *consoleOf(MainTerminal *t)
{
    return child<Console>(t, QStringLiteral("console"));
}

QString statusOf(MainTerminal *t)
{
    return child<QLabel>(t, QStringLiteral("statusLabel"))->text();
}

// Takes the enabled console as the sign of an open port. A failed open shows a message box, so a
// test that expects one must queue its answer before calling this.
bool openTerminal(MainTerminal *t)
{
    terminalAction(t, "openAction")->trigger();
    return consoleOf(t)->isEnabled();
}

} // namespace

// Lets the key lists travel through a test data column. The macro specialises a Qt template and so
// has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Keys)

void tst_terminal::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    // Set once for the whole run, and only after the directory it lies in has proved valid.
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_terminal::init()
{
    peer = new SerialPeer;
    // From here on peer's end is the first port the dialogs list, and a terminal with untouched
    // settings opens it.
    QVERIFY2(peer->openLine(), qPrintable(peer->errorString()));
}

void tst_terminal::cleanup()
{
    delete peer;
    peer = nullptr;
}

// Each row gives what the device sent first, the keys, the bytes that must arrive and the text
// that must stand in the view. Sent and shown differ on purpose: Enter goes out as a CR but is
// shown as a line feed.
void tst_terminal::keysReachThePeer_data()
{
    QTest::addColumn<QByteArray>("before");   // what the device sent first
    QTest::addColumn<bool>("localEcho");
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("shown");

    QTest::newRow("A B Enter") << QByteArray() << true << Keys{A, B, Enter} << QByteArray("AB\r")
                               << QStringLiteral("AB\n");
    // The A never reaches the device: the line is held back until Enter, and Backspace takes its
    // last character out again.
    QTest::newRow("A Backspace B Enter")
        << QByteArray() << true << Keys{A, Backspace, B, Enter} << QByteArray("B\r") << QStringLiteral("B\n");
    // The xy came from the device and is not part of the typed line, so Backspace must leave it
    // alone.
    QTest::newRow("Backspace on an empty line")
        << QByteArray("xy") << true << Keys{Backspace, A, Enter} << QByteArray("A\r") << QStringLiteral("xyA\n");
    // Both bytes of the letter must go. Taking back a single byte would leave D0 in front of the
    // CR.
    QTest::newRow("two-byte character taken back")
        << QByteArray() << true << Keys{De, Backspace, Enter} << QByteArray("\r") << QStringLiteral("\n");
    QTest::newRow("two-byte character sent") << QByteArray() << true << Keys{De, Enter}
                                             << QByteArray("\xD0\x94\r") << QStringLiteral("Д\n");
    // The arrows neither send anything nor move the place of typing: the A still lands behind xy.
    QTest::newRow("arrow keys") << QByteArray("xy") << true << Keys{Left, Up, A, Right, Down, Enter}
                                << QByteArray("A\r") << QStringLiteral("xyA\n");
    // Without local echo even the line feed of Enter stays out of the view, while the bytes go out
    // as before.
    QTest::newRow("no local echo") << QByteArray() << false << Keys{A, B, Enter} << QByteArray("AB\r")
                                   << QString();
    // The literal is split after \x03 because a hexadecimal escape takes in all hex digits that
    // follow; joined, the B would become part of the escape.
    QTest::newRow("control characters sent, Tab shown")
        << QByteArray() << true << Keys{A, Tab, CtrlC, B, CtrlZ, Enter} << QByteArray("A\t\x03" "B\x1A\r")
        << QStringLiteral("A\tB\n");
    // Ctrl+C is in the line but not in the view, so taking it back must not remove the visible A.
    QTest::newRow("control character taken back")
        << QByteArray() << true << Keys{A, CtrlC, Backspace, Enter} << QByteArray("A\r") << QStringLiteral("A\n");
}

void tst_terminal::keysReachThePeer()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, localEcho);
    QFETCH(Keys, keys);
    QFETCH(QByteArray, sent);
    QFETCH(QString, shown);

    MainTerminal terminal;
    child<QCheckBox>(terminal.settings(), "localEchoCheckBox")->setChecked(localEcho);
    // The terminal opens with the applied record, so a changed check box has to be applied before
    // the port is opened.
    terminal.settings()->apply();
    QVERIFY(openTerminal(&terminal));
    Console *console = consoleOf(&terminal);
    if (!before.isEmpty()) {
        peer->write(before);
        // Waits until the device's text is in the view; keys pressed earlier could be echoed in
        // front of it.
        QTRY_COMPARE(console->toPlainText(), QString::fromUtf8(before));
    }
    press(console, keys);
    // The bytes have to cross the line, so this comparison waits; the view below was already
    // changed while the keys were handled.
    QTRY_COMPARE(peer->received(), sent);
    QCOMPARE(console->toPlainText(), shown);
    // The cursor is at the end of the text, also after the arrow keys and Backspace.
    QCOMPARE(console->textCursor().position(), shown.size());
}

// Keys pressed while the port is closed leave no trace in the view and none in the line sent
// later. Had they been kept, the device would get ABB and not B.
void tst_terminal::keysBeforeOpenDoNothing()
{
    MainTerminal terminal;
    Console *console = consoleOf(&terminal);
    QVERIFY(!console->isEnabled());
    press(console, {A, B, Enter});
    QVERIFY(console->toPlainText().isEmpty());

    // Nothing was kept for later either: the first line after the open is
    // only what is typed then.
    QVERIFY(openTerminal(&terminal));
    press(console, {B, Enter});
    QTRY_COMPARE(peer->received(), QByteArray("B\r"));
}

// Each list entry is one read, so the rows fix where the bytes are cut. The decoder and the line
// counter must carry their state from one read to the next.
void tst_terminal::receivedBytesShown_data()
{
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QString>("shown");

    // The length is given because a plain literal would end at the zero byte; 7 counts that byte
    // too.
    QTest::newRow("zero byte left out") << QList<QByteArray>{QByteArray("abc\0def", 7)} << QStringLiteral("abcdef");
    // The first read ends inside the letter. Its byte must wait for the next read and must not be
    // shown as a broken character.
    QTest::newRow("character split over two reads")
        << QList<QByteArray>{"\xD0", "\x94"} << QStringLiteral("Д");
    QTest::newRow("three-byte character in three reads")
        << QList<QByteArray>{"a\xE2", "\x82", "\xAC"} << QStringLiteral("a€");
    // FF cannot occur in UTF-8 and becomes U+FFFD, while the text around it stays.
    QTest::newRow("invalid byte") << QList<QByteArray>{"a\xFF" "b"} << QStringLiteral("a\uFFFDb");
    QTest::newRow("lines") << QList<QByteArray>{"one\r\ntwo\n"} << QStringLiteral("one\ntwo\n");
    // The CR ends the line at once, so the LF that opens the next read must not end it again. The
    // last CR follows another CR and gives an empty line of its own.
    QTest::newRow("CR LF split over two reads") << QList<QByteArray>{"one\r", "\ntwo\r", "\r"}
                                                << QStringLiteral("one\ntwo\n\n");
    // Decoding each read on its own with QString::fromUtf8() would lose the mark at the start of
    // the second read; in the middle of a stream it is a character like others.
    QTest::newRow("byte order mark at the start of a read")
        << QList<QByteArray>{"a", "\xEF\xBB\xBF" "b"} << QStringLiteral("a\uFEFFb");
    // C5 expects a second byte, but D0 cannot be one: C5 turns into U+FFFD, and D0 starts a new
    // character that waits for 94.
    QTest::newRow("broken character before a split one")
        << QList<QByteArray>{"a\xC5", "\xD0", "\x94"} << QStringLiteral("a\uFFFD\u0414");
    // A line without an end goes on on the next line every 512 characters,
    // however the bytes were cut into reads; a line end starts the count
    // afresh, and a character beyond U+FFFF is never cut in two.
    const QString a512(Console::MaxLineChars, QLatin1Char('A'));
    // 1030 is 512 + 512 + 6, so there are two breaks and a rest of six characters.
    QTest::newRow("no line end, broken every 512 characters")
        << QList<QByteArray>{QByteArray(1030, 'A')} << a512 + "\n" + a512 + "\n" + QString(6, 'A');
    // The first read leaves 188 characters on the second line; 324 of the next 330 fill it up to
    // 512, and 6 remain, the same picture as in a single read.
    QTest::newRow("no line end, in reads of 700 and 330")
        << QList<QByteArray>{QByteArray(700, 'A'), QByteArray(330, 'A')}
        << a512 + "\n" + a512 + "\n" + QString(6, 'A');
    // A full line followed by its own line end gets one line feed; a break made already at the
    // 512th character would add an empty line.
    QTest::newRow("exactly 512, then a line end") << QList<QByteArray>{QByteArray(512, 'A') + "\r\nB"}
                                                  << a512 + "\nB";
    // The 500 characters before the CR no longer count: of the 600 after it 512 fill a line and 88
    // go on the next.
    QTest::newRow("a line end starts the count afresh")
        << QList<QByteArray>{QByteArray(500, 'A') + "\r" + QByteArray(600, 'A')}
        << QString(500, 'A') + "\n" + a512 + "\n" + QString(88, 'A');
    // The character takes two UTF-16 units, so after 511 letters it reaches 513. It stays whole on
    // the first line, and the break comes before the B.
    QTest::newRow("character beyond U+FFFF at the break")
        << QList<QByteArray>{QByteArray(511, 'A') + "\xF0\x9F\x98\x80" "B"}
        << QString(511, 'A') + QString::fromUtf8("\xF0\x9F\x98\x80") + "\nB";
    // The break belongs in front of the whole letter, although its first byte comes in the read
    // that fills the line.
    QTest::newRow("a character of two bytes past 512")
        << QList<QByteArray>{QByteArray(512, 'A') + "\xD0", "\x94"} << a512 + "\n\u0414";
}

void tst_terminal::receivedBytesShown()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QString, shown);

    // A console without a terminal or a port, fed directly: a real port could join the reads and
    // blur the cuts the rows describe.
    Console console;
    for (const QByteArray &bytes : reads)
        console.showData(bytes);
    QCOMPARE(console.toPlainText(), shown);
}

void tst_terminal::receivedThroughPort()
{
    MainTerminal terminal;
    QVERIFY(openTerminal(&terminal));
    // Three bytes with the zero byte in the middle, hence the length; the last one is the first
    // half of the letter.
    peer->write(QByteArray("r\0\xD0", 3));
    // The second half of the letter goes out in a later write, so the split is also tried through
    // the port.
    peer->write("\x94!", 50);
    QTRY_COMPARE(consoleOf(&terminal)->toPlainText(), QStringLiteral("rД!"));
}

void tst_terminal::oldLinesDropped()
{
    Console console;
    for (int i = 0; i < 150; ++i)
        console.showData(QByteArray("line ") + QByteArray::number(i) + '\n');
    QVERIFY(console.blockCount() <= 100);
    const QStringList lines = console.toPlainText().split(QLatin1Char('\n'));
    QVERIFY(!lines.contains(QStringLiteral("line 49")));
    QVERIFY(lines.contains(QStringLiteral("line 149")));
}

// A row gives the items to choose and the texts to type, then the numbers expected in the record.
// Texts for "Custom" items may be empty.
void tst_terminal::storeSettings_data()
{
    QTest::addColumn<QString>("baudItem");
    QTest::addColumn<QString>("typedBaud");
    QTest::addColumn<QString>("parityItem");
    QTest::addColumn<QString>("stopItem");
    QTest::addColumn<QString>("typedPort");   // empty: the first port stays
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");

    QTest::newRow("defaults") << "9600" << "" << "None" << "1" << "" << 9600 << int(QSerialPort::NoParity)
                              << int(QSerialPort::OneStop);
    QTest::newRow("typed baud") << "Custom" << "57600" << "None" << "1" << "" << 57600
                                << int(QSerialPort::NoParity) << int(QSerialPort::OneStop);
    // Nothing typed under "Custom" gives the number 0, which the record also holds as the text
    // "0".
    QTest::newRow("empty baud") << "Custom" << "" << "None" << "1" << "" << 0 << int(QSerialPort::NoParity)
                                << int(QSerialPort::OneStop);
    QTest::newRow("1.5 stop bits") << "115200" << "" << "None" << "1.5" << "" << 115200
                                   << int(QSerialPort::NoParity) << int(QSerialPort::OneAndHalfStop);
    QTest::newRow("mark parity") << "19200" << "" << "Mark" << "2" << "" << 19200 << int(QSerialPort::MarkParity)
                                 << int(QSerialPort::TwoStop);
    QTest::newRow("typed port") << "38400" << "" << "Space" << "1" << "/dev/ttyUSB7" << 38400
                                << int(QSerialPort::SpaceParity) << int(QSerialPort::OneStop);
}

void tst_terminal::storeSettings()
{
    QFETCH(QString, baudItem);
    QFETCH(QString, typedBaud);
    QFETCH(QString, parityItem);
    QFETCH(QString, stopItem);
    QFETCH(QString, typedPort);
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(int, stopBits);

    SettingsDialog dialog;
    auto *baudBox = child<QComboBox>(&dialog, "baudRateBox");
    // In a box that is not editable setCurrentText() selects the item with that text; choosing
    // "Custom" then makes the box editable and empty for typing.
    baudBox->setCurrentText(baudItem);
    if (baudItem == QLatin1String("Custom")) {
        QVERIFY(baudBox->isEditable());
        QVERIFY(baudBox->currentText().isEmpty());
        QTest::keyClicks(baudBox->lineEdit(), typedBaud);
    }
    child<QComboBox>(&dialog, "parityBox")->setCurrentText(parityItem);
    child<QComboBox>(&dialog, "stopBitsBox")->setCurrentText(stopItem);
    auto *portBox = child<QComboBox>(&dialog, "serialPortInfoListBox");
    if (!typedPort.isEmpty()) {
        portBox->setCurrentText(QStringLiteral("Custom"));
        QVERIFY(portBox->isEditable());
        QTest::keyClicks(portBox->lineEdit(), typedPort);
    }
    // The record follows the widgets only on this click, so it is read afterwards.
    child<QPushButton>(&dialog, "applyButton")->click();

    const SerialSettings s = dialog.portSettings();
    QCOMPARE(s.portName, typedPort.isEmpty() ? peer->programEnd() : typedPort);
    QCOMPARE(s.baud, baud);
    // The text is made from the number: for the typed baud it is "57600", not the item's name
    // "Custom".
    QCOMPARE(s.baudText, QString::number(baud));
    QCOMPARE(int(s.parity), parity);
    QCOMPARE(s.parityText, parityItem);
    QCOMPARE(int(s.stopBits), stopBits);
    QCOMPARE(s.stopBitsText, stopItem);
    QCOMPARE(s.dataBits, QSerialPort::Data8);
    QCOMPARE(s.dataBitsText, QStringLiteral("8"));
    QCOMPARE(s.flowControlText, QStringLiteral("None"));
    QVERIFY(s.localEcho);
}

void tst_terminal::closingWithoutApplyKeepsRecord()
{
    SettingsDialog dialog;
    // Changes three widgets and leaves by reject(), so that the record must still hold the
    // defaults while the widgets keep what was set.
    const int result = execWith(dialog, [](SettingsDialog *d) {
        child<QComboBox>(d, "baudRateBox")->setCurrentText(QStringLiteral("115200"));
        child<QComboBox>(d, "flowControlBox")->setCurrentText(QStringLiteral("RTS/CTS"));
        child<QCheckBox>(d, "localEchoCheckBox")->setChecked(false);
        d->reject();
    });
    QCOMPARE(result, int(QDialog::Rejected));
    const SerialSettings s = dialog.portSettings();
    QCOMPARE(s.baud, 9600);
    QCOMPARE(s.flowControl, QSerialPort::NoFlowControl);
    QVERIFY(s.localEcho);
    // The widgets keep the choice for the next run.
    QCOMPARE(child<QComboBox>(&dialog, "baudRateBox")->currentText(), QStringLiteral("115200"));
}

void tst_terminal::portList()
{
    SettingsDialog dialog;
    auto *box = child<QComboBox>(&dialog, "serialPortInfoListBox");
    QCOMPARE(comboItems(box), (QStringList{peer->programEnd(), "Custom"}));
    QVERIFY(!box->isEditable());
    const QStringList details = box->itemData(0).toStringList();
    // The list stored with the item begins with the port name; the six labels checked further down
    // show the other details.
    QCOMPARE(details.size(), 7);
    QCOMPARE(details.value(0), peer->programEnd());
    QCOMPARE(child<QLabel>(&dialog, "descriptionLabel")->text(), QStringLiteral("Description: N/A"));
    QCOMPARE(child<QLabel>(&dialog, "vidLabel")->text(), QStringLiteral("Vendor Identifier: N/A"));

    // A port that came meanwhile is listed by the refresh, the first one selected.
    box->setCurrentIndex(1);
    addSerialPortName(QStringLiteral("/dev/ttyUSB42"));
    child<QPushButton>(&dialog, "refreshport1")->click();
    QCOMPARE(comboItems(box), (QStringList{peer->programEnd(), "/dev/ttyUSB42", "Custom"}));
    // The box stood on "Custom" before the refresh, so the first index and the lost edit field
    // show that the refresh reset it.
    QCOMPARE(box->currentIndex(), 0);
    QVERIFY(!box->isEditable());

    // No port at all: only "Custom", editable and empty, details "N/A".
    clearSerialPortNames();
    child<QPushButton>(&dialog, "refreshport1")->click();
    QCOMPARE(comboItems(box), QStringList{"Custom"});
    QVERIFY(box->isEditable());
    QCOMPARE(box->currentText(), QString());
    const char *labels[] = {"descriptionLabel", "manufacturerLabel", "serialNumberLabel",
                            "locationLabel", "vidLabel", "pidLabel"};
    // The labels must not keep the details of the port that was listed before.
    for (const char *name : labels)
        QVERIFY2(child<QLabel>(&dialog, name)->text().endsWith(QLatin1String(": N/A")), name);
    // Applying without a port is allowed and stores an empty name.
    dialog.apply();
    QCOMPARE(dialog.portSettings().portName, QString());
}

// Follows one terminal from closed to open and back, checking the status text and that the open
// and close actions are never enabled together.
void tst_terminal::statusAndActions()
{
    MainTerminal terminal;
    QVERIFY(terminalAction(&terminal, "openAction")->isEnabled());
    QVERIFY(!terminalAction(&terminal, "closeAction")->isEnabled());
    QVERIFY(!terminalAction(&terminal, "clearAction")->icon().isNull());

    QVERIFY(openTerminal(&terminal));
    // After the port name come baud rate, data bits, parity, stop bits and flow control, here all
    // at their defaults.
    QCOMPARE(statusOf(&terminal),
             QStringLiteral("Connected to %1 : 9600, 8, None, 1, None").arg(peer->programEnd()));
    QVERIFY(!terminalAction(&terminal, "openAction")->isEnabled());
    QVERIFY(terminalAction(&terminal, "closeAction")->isEnabled());

    // Clearing the view keeps a half-typed line, which Enter sends whole.
    Console *console = consoleOf(&terminal);
    press(console, {A, B});
    terminalAction(&terminal, "clearAction")->trigger();
    QVERIFY(console->toPlainText().isEmpty());
    press(console, {A, Enter});
    // A and B were typed before the view was cleared and the second A after it: the device gets
    // all three, the view shows the last one alone.
    QTRY_COMPARE(peer->received(), QByteArray("ABA\r"));
    QCOMPARE(console->toPlainText(), QStringLiteral("A\n"));

    terminalAction(&terminal, "closeAction")->trigger();
    QCOMPARE(statusOf(&terminal), QStringLiteral("Порт закрыт"));
    QVERIFY(!console->isEnabled());
    QVERIFY(terminalAction(&terminal, "openAction")->isEnabled());

    // Closing a closed port changes nothing.
    child<QLabel>(&terminal, "statusLabel")->setText(QStringLiteral("marker"));
    // The label was overwritten by hand, so a second run of the closing code would show as "Порт
    // закрыт" in place of the marker.
    terminal.closeSerialPort();
    QCOMPARE(statusOf(&terminal), QStringLiteral("marker"));
}

void tst_terminal::openFails_data()
{
    QTest::addColumn<bool>("held");
    QTest::newRow("port held by another") << true;
    QTest::newRow("port missing") << false;
}

void tst_terminal::openFails()
{
    QFETCH(bool, held);

    // QSerialPort opens a port for exclusive use, so while holder has it open the terminal cannot
    // get it. In the other row holder is never opened.
    QSerialPort holder(peer->programEnd());
    if (held)
        QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));
    MainTerminal terminal;
    if (!held) {
        auto *box = child<QComboBox>(terminal.settings(), "serialPortInfoListBox");
        box->setCurrentText(QStringLiteral("Custom"));
        // A path inside the test's own directory where no such device exists.
        QTest::keyClicks(box->lineEdit(), m_dir.filePath(QStringLiteral("ttyUSB-none")));
        terminal.settings()->apply();
    }
    ModalDialogHelper dialogs;
    // Has to be queued before the open, which shows the error box while the action is still being
    // handled.
    dialogs.answerMessageBox(QMessageBox::Ok);
    QVERIFY(!openTerminal(&terminal));
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList{"Отказано в доступе"});
    // The box's text is checked for being there, not word by word, as the reason differs between
    // the two rows.
    QVERIFY(!dialogs.texts().value(0).isEmpty());
    QCOMPARE(statusOf(&terminal), QStringLiteral("Ошибка открытия COM порта"));
    QVERIFY(terminalAction(&terminal, "openAction")->isEnabled());
    QVERIFY(!terminalAction(&terminal, "closeAction")->isEnabled());
}

void tst_terminal::lostLineClosesOnce()
{
    MainTerminal terminal;
    QVERIFY(openTerminal(&terminal));
    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Ok);
    // The device lets go of its end first, then the line itself is taken away, as when an adapter
    // is pulled out.
    peer->close();
    peer->closeLine();
    // One answer is awaited, with a longer limit, because the loss is noticed by the port and not
    // by a call of the test.
    QVERIFY(dialogs.waitAnswered(1, 15000));
    QTRY_COMPARE(statusOf(&terminal), QStringLiteral("Порт закрыт"));
    QCOMPARE(dialogs.titles(), QStringList{"Сообщение об ошибке"});
    QVERIFY(!dialogs.texts().value(0).isEmpty());
    QVERIFY(!consoleOf(&terminal)->isEnabled());
    QVERIFY(terminalAction(&terminal, "openAction")->isEnabled());
    // No second box: the next turns of the event loop bring nothing.
    QCoreApplication::processEvents();
    // A second error box would turn up here, since just one answer was queued.
    QVERIFY(dialogs.unexpected().isEmpty());
    QCOMPARE(dialogs.titles().size(), 1);
}

// Opens the terminal twice from the menu of a window connected over TCP and leaves it in two ways,
// by Escape and by its quit action. After each the test opens the port itself to see that it was
// released.
void tst_terminal::openerFromMenu()
{
    const QJsonObject profile =
        QJsonDocument::fromJson(R"({"units": {"3": {"name": "KXS-16DI", "holding": {"512": 3}}}})").object();
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), profile, {}));
    QVERIFY(w);
    QVERIFY(w->modbusDevice() && w->modbusDevice()->state() == QModbusDevice::ConnectedState);
    peer->answer("hello", {{0, "world\r\n"}});

    // The first terminal: a line out, the answer in, left with Escape.
    bool linkClosed = false;
    QString shown, title;
    QSize minimum;
    ModalDialogHelper dialogs;
    dialogs.answerWith([&](QWidget *widget) {
        // The terminal sits inside the window that the menu opens, so it is looked up among the
        // children and not by casting the window.
        auto *terminal = widget->findChild<MainTerminal *>();
        if (!terminal) {
            widget->close();
            return;
        }
        // Looked at while the terminal is open; afterwards the link could already have been made
        // again.
        linkClosed = !w->modbusDevice() || w->modbusDevice()->state() == QModbusDevice::UnconnectedState;
        title = widget->windowTitle();
        minimum = widget->minimumSize();
        if (!openTerminal(terminal))
            return;
        Console *console = consoleOf(terminal);
        QTest::keyClicks(console, QStringLiteral("hello"));
        QTest::keyClick(console, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(console->toPlainText().contains(QLatin1String("world")), 10000);
        // Copied before Escape, which closes the window and the console with it.
        shown = console->toPlainText();
        QTest::keyClick(console, Qt::Key_Escape);
    });
    action(*w, QStringLiteral("&COM терминал"))->trigger();
    QVERIFY(dialogs.waitAnswered());
    // A TCP link shares no port with the terminal: it stays up.
    QVERIFY(!linkClosed);
    QCOMPARE(title, QStringLiteral("COM порт терминал"));
    QVERIFY(minimum.width() >= 800 && minimum.height() >= 500);
    QCOMPARE(peer->lines(), QList<QByteArray>{"hello"});
    // The first line is the local echo with Enter as a line feed, the second is the reply, whose
    // CR LF counts as one line end.
    QCOMPARE(shown, QStringLiteral("hello\nworld\n"));
    QVERIFY(dialogs.unexpected().isEmpty());

    // The port was released with the window.
    {
        // This exclusive open would fail if the terminal still had the port. The block closes the
        // port again, so that the second terminal can open it.
        QSerialPort own(peer->programEnd());
        QVERIFY2(own.open(QIODevice::ReadWrite), qPrintable(own.errorString()));
    }

    // A second terminal opens the same port, and its quit action releases it.
    QString status;
    dialogs.answerWith([&](QWidget *widget) {
        auto *terminal = widget->findChild<MainTerminal *>();
        if (!terminal) {
            widget->close();
            return;
        }
        openTerminal(terminal);
        // The status is read before the quit action; it proves that the second terminal did open
        // the port it is then expected to release.
        status = statusOf(terminal);
        terminalAction(terminal, "quitAction")->trigger();
    });
    action(*w, QStringLiteral("&COM терминал"))->trigger();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(status, QStringLiteral("Connected to %1 : 9600, 8, None, 1, None").arg(peer->programEnd()));
    QSerialPort own(peer->programEnd());
    QVERIFY2(own.open(QIODevice::ReadWrite), qPrintable(own.errorString()));
    QVERIFY(dialogs.unexpected().isEmpty());
}

QTEST_MAIN(tst_terminal)
#include "tst_terminal.moc"
