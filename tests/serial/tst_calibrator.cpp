/*
 * Drives the calibration dialog through its named widgets while a scripted serial peer plays the
 * module at the other end of the line. Each test starts with a fresh peer and a fresh dialog that
 * knows the name of that line; the port stays closed until the test opens it. Tests choose or type
 * a command, click, and compare three views of the outcome: the composed command label, the log
 * list and the commands the peer received. Answers are scripted on the peer, and message box
 * answers queued, before the click that needs them. Replies come later than the click, so checks
 * on them poll.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QtTest>

#include "calibrator.h"
#include "connectsettings.h"
#include "dialogfixture.h"
#include "modaldialoghelper.h"
#include "serialpeer.h"

using Pieces = QList<SerialPeer::Piece>;

// The DCON calibration console: command composition, and its exchange with
// a scripted device over a pseudo-terminal pair.
class TestCalibrator : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsWithNameQuery();
    void composesCommands_data();
    void composesCommands();
    void sendsAndLogsWithTime();
    void silentModuleLogged();
    void rangeKeepsAddressAndBaud_data();
    void rangeKeepsAddressAndBaud();
    void rangeAsksEachTime();
    void closedPortWarns_data();
    void closedPortWarns();
    void portButtons();

private:
    // Looks a widget up by object name at run time, so a widget renamed in the dialog breaks these
    // tests when they run, not when they are compiled.
    template <typename T>
    T *get(const char *name) { return child<T>(dialog, QLatin1String(name)); }
    QStringList log();
    bool openPort();

    // Both objects are made in init() and deleted in cleanup(), so no log line, scripted answer or
    // known baud-rate code passes from one data row to the next.
    SerialPeer *peer = nullptr;
    Calibrator *dialog = nullptr;
};

void TestCalibrator::init()
{
    peer = new SerialPeer;
    QVERIFY2(peer->openLine(), qPrintable(peer->errorString()));
    dialog = new Calibrator;
    ConnectSettings settings;
    // Names the program's end of the line and leaves the other settings as ConnectSettings builds
    // them. The port is not opened here: closedPortWarns() and portButtons() need it closed.
    settings.NamePort = peer->programEnd();
    dialog->setPortSettings(settings);
}

void TestCalibrator::cleanup()
{
    // The dialog goes first, so it no longer uses the line when the peer is taken down. The
    // pointers return to null because init() can stop at its check before making a dialog, and
    // deleting null does nothing.
    delete dialog;
    dialog = nullptr;
    delete peer;
    peer = nullptr;
}

QStringList TestCalibrator::log()
{
    QListWidget *list = get<QListWidget>("listWidget");
    QStringList lines;
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

// Judges success by the close button, which a failed open leaves disabled; a test that expects a
// failure therefore clicks the open button itself.
bool TestCalibrator::openPort()
{
    get<QPushButton>("btOpenPort")->click();
    return get<QPushButton>("btClosePort")->isEnabled();
}

void TestCalibrator::startsWithNameQuery()
{
    QCOMPARE(dialog->windowTitle(), QStringLiteral("DCON Калибратор"));
    QCOMPARE(get<QLabel>("lbCommand")->text(), QStringLiteral("^01M"));
    QCOMPARE(get<QComboBox>("cbRange")->count(), 42);
    QCOMPARE(get<QComboBox>("cbRange")->currentData().toInt(), 0);
    QCOMPARE(get<QComboBox>("cbFormat")->currentText(), QStringLiteral("80"));
    // The nine commands are the indexes 0 to 8 that composesCommands_data() picks by number; an
    // entry inserted among them would shift the rows after it.
    QCOMPARE(get<QComboBox>("cbCommands")->count(), 9);
}

void TestCalibrator::composesCommands_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("range");     // code, -1 keeps the first
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("composed");

    // The address goes out as two hexadecimal digits: 10 becomes 0A, and 99 becomes 63, that is 6
    // * 16 + 3.
    QTest::newRow("name, address 10") << 10 << 0 << -1 << "80" << "^0AM";
    QTest::newRow("name, address 99") << 99 << 0 << -1 << "80" << "^63M";
    QTest::newRow("name ignores range and format") << 1 << 0 << 0x2B << "83" << "^01M";
    QTest::newRow("values 0-7") << 1 << 1 << -1 << "80" << "#01";
    QTest::newRow("values 8-15") << 1 << 2 << -1 << "80" << "^01";
    // The module keeps its address; its baud-rate code is not known yet.
    QTest::newRow("range") << 5 << 3 << 0x2B << "83" << "%05052B??83";
    QTest::newRow("range, defaults") << 1 << 3 << -1 << "80" << "%010100??80";
    QTest::newRow("range, address 10") << 10 << 3 << 0x09 << "80" << "%0A0A09??80";
    QTest::newRow("calibration 0") << 1 << 4 << -1 << "80" << "$011";
    QTest::newRow("calibration 1") << 1 << 5 << -1 << "80" << "$010";
    QTest::newRow("calibration enable") << 1 << 6 << -1 << "80" << "^01E100000000";
    QTest::newRow("cold junction") << 1 << 7 << -1 << "80" << "$013";
    QTest::newRow("to Modbus") << 1 << 8 << -1 << "80" << "~01P1";
}

void TestCalibrator::composesCommands()
{
    QFETCH(int, id);
    QFETCH(int, command);
    QFETCH(int, range);
    QFETCH(QString, format);
    QFETCH(QString, composed);

    get<QSpinBox>("spID")->setValue(id);
    get<QComboBox>("cbCommands")->setCurrentIndex(command);
    if (range >= 0) {
        QComboBox *ranges = get<QComboBox>("cbRange");
        // Ranges are found by the code stored as the entry's data, not by position. findData()
        // gives -1 for a code no entry has, which would silently clear the selection if it were
        // not checked.
        const int index = ranges->findData(range);
        QVERIFY(index >= 0);
        ranges->setCurrentIndex(index);
    }
    get<QComboBox>("cbFormat")->setCurrentText(format);
    QCOMPARE(get<QLabel>("lbCommand")->text(), composed);
}

void TestCalibrator::sendsAndLogsWithTime()
{
    QVERIFY(openPort());
    // The carriage return is a separate piece, 30 ms apart. The dialog must wait for it and log
    // one "Read:" line, or the count of three lines below would not hold.
    peer->answer("$011", {{0, "!01"}, {30, "\r"}});
    get<QComboBox>("cbCommands")->setCurrentIndex(4);
    get<QPushButton>("btSendStCom")->click();
    QTRY_COMPARE(peer->received(), QByteArray("$011\r"));

    const QRegularExpression timed(QStringLiteral("^(.*) -> \\d\\d:\\d\\d:\\d\\d$"));
    QTRY_COMPARE(log().size(), 3);
    QStringList texts;
    for (const QString &line : log()) {
        // Splits off the time, which differs from run to run, so that the rest of each line can be
        // compared exactly.
        const QRegularExpressionMatch m = timed.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        texts << m.captured(1);
    }
    QCOMPARE(texts, (QStringList{QStringLiteral("Open ") + peer->programEnd(), "Send: $011",
                                 "Read: !01"}));

    // A typed command goes out as typed, and the field is emptied.
    peer->clear();
    peer->answer("$01M", {{0, "!01KX\r"}});
    get<QLineEdit>("edComm")->setText(QStringLiteral("$01M"));
    get<QPushButton>("btSendCommand")->click();
    QCOMPARE(get<QLineEdit>("edComm")->text(), QString());
    // These bytes are $01M and one carriage return, so the terminator is added to typed commands
    // as well.
    QTRY_COMPARE(peer->received(), QByteArray::fromHex("2430314D0D"));
    QTRY_VERIFY(log().last().startsWith(QStringLiteral("Read: !01KX -> ")));

    // An empty field sends nothing.
    const int lines = log().size();
    get<QPushButton>("btSendCommand")->click();
    QCOMPARE(log().size(), lines);

    get<QPushButton>("pushButton")->click();
    QVERIFY(log().isEmpty());
}

void TestCalibrator::closedPortWarns_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("standard command") << "btSendStCom";
    QTest::newRow("typed command") << "btSendCommand";
}

void TestCalibrator::closedPortWarns()
{
    QFETCH(QString, button);
    // Filled in for both rows, so the last check also shows that a refused standard command leaves
    // the typed text alone.
    get<QLineEdit>("edComm")->setText(QStringLiteral("$01M"));
    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Ok);
    get<QPushButton>(button.toLatin1().constData())->click();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList{"Команда DCON"});
    QCOMPARE(dialogs.texts(), QStringList{"Порт зыкрыт!!!"});
    QVERIFY(log().isEmpty());
    QCOMPARE(get<QLineEdit>("edComm")->text(), QStringLiteral("$01M"));   // kept for another try
}

// A command no module answers says so with the address, also after one
// that was answered.
void TestCalibrator::silentModuleLogged()
{
    QVERIFY(openPort());
    peer->answer("^01M", {{0, "!017017\r"}});
    get<QPushButton>("btSendStCom")->click();
    QTRY_VERIFY(log().last().startsWith(QStringLiteral("Read: !017017 -> ")));

    get<QComboBox>("cbCommands")->setCurrentIndex(5);
    get<QPushButton>("btSendStCom")->click();
    QTRY_VERIFY_WITH_TIMEOUT(log().last().startsWith(QStringLiteral("Модуль 01: нет ответа на $010 -> ")), 5000);

    get<QLineEdit>("edComm")->setText(QStringLiteral("#XY"));
    get<QPushButton>("btSendCommand")->click();
    QTRY_VERIFY_WITH_TIMEOUT(log().last().startsWith(QStringLiteral("Нет ответа на #XY -> ")), 5000);
    // filter() minds the case here, and the two messages differ in their first letter, so both
    // spellings are counted: one line for each unanswered command and none for the answered one.
    QCOMPARE(log().filter(QStringLiteral("Нет ответа")).size() + log().filter(QStringLiteral("нет ответа")).size(),
             2);
}

void TestCalibrator::rangeKeepsAddressAndBaud_data()
{
    QTest::addColumn<QString>("typed");        // typed first, answered with "!0A090580"
    QTest::addColumn<Pieces>("config");        // the module's answer to "$0A2"
    QTest::addColumn<QList<QByteArray>>("sent");
    QTest::addColumn<QString>("refusal");      // the message, if any

    // Made of address 0A twice, the chosen range 0B, code 05 out of the reply !0A090580, and
    // format 80. The reply also holds range 09, which must not replace the chosen one.
    const QByteArray set("%0A0A0B0580");
    const QString fail = QStringLiteral("Не удалось считать скорость обмена модуля 0A ($0A2): %1.\n"
                                        "Команда установки диапазона не отправлена.");
    QTest::newRow("code read first") << "" << Pieces{{0, "!0A090580\r"}}
                                     << QList<QByteArray>{"$0A2", set} << "";
    QTest::newRow("code read first, answer in pieces")
        << "" << Pieces{{0, "!0A09"}, {30, "0580\r"}} << QList<QByteArray>{"$0A2", set} << "";
    QTest::newRow("code shown from a typed $AA2, asked again")
        << "$0A2" << Pieces{{0, "!0A090580\r"}} << QList<QByteArray>{"$0A2", "$0A2", set} << "";
    QTest::newRow("typed configuration change: read again")
        << "%0A0A090580" << Pieces{{0, "!0A090580\r"}} << QList<QByteArray>{"%0A0A090580", "$0A2", set} << "";
    QTest::newRow("refused") << "" << Pieces{{0, "?0A\r"}} << QList<QByteArray>{"$0A2"}
                             << fail.arg("модуль ответил ?0A");
    QTest::newRow("short answer") << "" << Pieces{{0, "!0A09\r"}} << QList<QByteArray>{"$0A2"}
                                  << fail.arg("модуль ответил !0A09");
    QTest::newRow("no answer") << "" << Pieces{} << QList<QByteArray>{"$0A2"} << fail.arg("нет ответа");
    // A well-formed reply from module 0B is no answer from 0A, so this row must end just like
    // silence.
    QTest::newRow("another module answers only")
        << "" << Pieces{{0, "!0B090580\r"}} << QList<QByteArray>{"$0A2"} << fail.arg("нет ответа");
}

// "Установка диапазона" sends the module's own address as the new address
// and the baud-rate code the module reported; without that code it sends
// nothing and says why.
void TestCalibrator::rangeKeepsAddressAndBaud()
{
    QFETCH(QString, typed);
    QFETCH(Pieces, config);
    QFETCH(QList<QByteArray>, sent);
    QFETCH(QString, refusal);

    QVERIFY(openPort());
    get<QSpinBox>("spID")->setValue(10);
    get<QComboBox>("cbCommands")->setCurrentIndex(3);
    QComboBox *ranges = get<QComboBox>("cbRange");
    ranges->setCurrentIndex(ranges->findData(0x0B));
    QCOMPARE(get<QLabel>("lbCommand")->text(), QStringLiteral("%0A0A0B??80"));
    if (!config.isEmpty())
        peer->answer("$0A2", config);
    // Scripted in the refusal rows too; there the comparison with sent at the end shows that the
    // command did not go out.
    peer->answer("%0A0A0B0580", {{0, "!0A\r"}});
    if (!typed.isEmpty()) {
        peer->answer(typed.toLatin1(), {{0, "!0A090580\r"}});
        get<QLineEdit>("edComm")->setText(typed);
        get<QPushButton>("btSendCommand")->click();
        QTRY_VERIFY(log().last().startsWith(QStringLiteral("Read: !0A090580")));
        QCOMPARE(get<QLabel>("lbCommand")->text(),
                 typed.startsWith('$') ? QStringLiteral("%0A0A0B0580") : QStringLiteral("%0A0A0B??80"));
    }

    ModalDialogHelper dialogs;
    if (!refusal.isEmpty())
        dialogs.answerMessageBox(QMessageBox::Ok);
    get<QPushButton>("btSendStCom")->click();
    if (refusal.isEmpty()) {
        QTRY_VERIFY(log().last().startsWith(QStringLiteral("Read: !0A -> ")));
        QCOMPARE(get<QLabel>("lbCommand")->text(), QStringLiteral("%0A0A0B0580"));
    } else {
        QVERIFY(dialogs.waitAnswered());
        QCOMPARE(dialogs.titles(), QStringList{"Установка диапазона"});
        QCOMPARE(dialogs.texts(), QStringList{refusal});
        QVERIFY(log().last().startsWith(QStringLiteral("Установка диапазона: модуль 0A, команда не отправлена")));
    }
    // The whole exchange in order: in the refusal rows it ends with the query, in the others the
    // set-up command follows it.
    QCOMPARE(peer->lines(), sent);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// The module at an address is asked its baud-rate code before each range
// set-up: one swapped for another at another baud rate gets its own code,
// not the one its predecessor reported.
void TestCalibrator::rangeAsksEachTime()
{
    QVERIFY(openPort());
    get<QComboBox>("cbCommands")->setCurrentIndex(3);
    QComboBox *ranges = get<QComboBox>("cbRange");
    ranges->setCurrentIndex(ranges->findData(0x01));
    // The first module reports range 00 and code 06, so the set-up for range 01 must read
    // %0101010680.
    peer->answer("$012", {{0, "!01000680\r"}});
    peer->answer("%0101010680", {{0, "!01\r"}});
    get<QPushButton>("btSendStCom")->click();
    QTRY_VERIFY(log().last().startsWith(QStringLiteral("Read: !01 -> ")));

    // Another module at 01, working at 19200.
    get<QPushButton>("btClosePort")->click();
    QCOMPARE(get<QLabel>("lbCommand")->text(), QStringLiteral("%010101??80"));
    QComboBox *baud = get<QComboBox>("cbBaudRate");
    baud->setCurrentIndex(baud->findText(QStringLiteral("19200")));
    QVERIFY(openPort());
    peer->clear();
    // With the old script left in place, a command carrying the predecessor's code 06 would still
    // be answered with !01.
    peer->clearAnswers();
    peer->answer("$012", {{0, "!01000780\r"}});
    peer->answer("%0101010780", {{0, "!01\r"}});
    get<QPushButton>("btSendStCom")->click();
    QTRY_VERIFY(log().last().startsWith(QStringLiteral("Read: !01 -> ")));
    QCOMPARE(peer->lines(), (QList<QByteArray>{"$012", "%0101010780"}));

    // Asked again on the same line too.
    peer->clear();
    get<QPushButton>("btSendStCom")->click();
    QTRY_VERIFY(log().last().startsWith(QStringLiteral("Read: !01 -> ")));
    QCOMPARE(peer->lines(), (QList<QByteArray>{"$012", "%0101010780"}));
}

void TestCalibrator::portButtons()
{
    QPushButton *open = get<QPushButton>("btOpenPort");
    QPushButton *close = get<QPushButton>("btClosePort");
    QVERIFY(open->isEnabled());
    QVERIFY(!close->isEnabled());

    // A failed open keeps the buttons; the reason is logged.
    get<QComboBox>("cbPortName")->setCurrentText(QStringLiteral("Custom"));
    open->click();
    QVERIFY(open->isEnabled());
    QVERIFY(!close->isEnabled());
    QVERIFY2(log().value(0).startsWith(QStringLiteral("Port error: не указано имя порта -> ")), qPrintable(log().value(0)));

    get<QComboBox>("cbPortName")->setCurrentText(peer->programEnd());
    QVERIFY(openPort());
    QVERIFY(!open->isEnabled());
    close->click();
    QVERIFY(open->isEnabled());
    QVERIFY(!close->isEnabled());
    QVERIFY(log().last().startsWith(QStringLiteral("Port close -> ")));

    // The peer going away closes the port with one line.
    QVERIFY(openPort());
    peer->close();
    peer->closeLine();
    QTRY_VERIFY_WITH_TIMEOUT(open->isEnabled(), 10000);
    // Two in all: the open without a name earlier in this test and the lost line here. A third
    // would mean the loss was reported twice.
    QCOMPARE(log().filter(QRegularExpression(QStringLiteral("^Port error: "))).size(), 2);
}

QTEST_MAIN(TestCalibrator)
#include "tst_calibrator.moc"
