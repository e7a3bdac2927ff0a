/*
 * Drives a Modbus RTU master window through its own fields and buttons and checks both ends: the
 * texts it shows, and the requests a simulated module logged at the other end of a pty pair.
 * init() sets up folder, pair and simulator anew for each run of a test, so the log can be
 * compared whole. Results of line traffic are waited for with the event loop running, while
 * refusals are read straight after the press. Where nothing must be sent, a later read serves as a
 * marker in the log.
 */
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSerialPort>
#include <QTemporaryDir>

#include "gatedline.h"
#include "connectsettings.h"
#include "dialogfixture.h"
#include "modbustester.h"
#include "ptypair.h"
#include "simprocess.h"

// The Modbus RTU tester with its own client against kxsim on a pty pair.
class tst_modbustester : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readsBlock();
    void registerTypes_data();
    void registerTypes();
    void typedFields_data();
    void typedFields();
    void startInTwoNotations_data();
    void startInTwoNotations();
    void failedRead();
    void pollWaitsAndStops();
    void portFailures_data();
    void portFailures();
    void lostLine();

private:
    ModbusTester *newTester(const QString &port = QString());
    bool connectTester(ModbusTester *tester);

    QTemporaryDir *dir = nullptr;
    PtyPair *pty = nullptr;
    SimProcess *sim = nullptr;
    QList<ModbusTester *> testers;
};

namespace {

// Unit 1 answers reads at 10 to 12 and refuses a read (exception 2) and a write (exception 3) at
// 20. Address 2 holds 1 in the three other register types. Unit 2 answers address 30 only after
// 300 ms, longer than the 50 ms poll interval that pollWaitsAndStops() sets.
const QJsonObject Profile = QJsonDocument::fromJson(R"({
    "units": {"1": {"holding": {"10": [1, 2, 255]},
                    "coils": {"2": 1}, "discrete": {"2": 1}, "input": {"2": 1},
                    "faults": [{"function": 3, "address": 20, "exception": 2},
                               {"function": 6, "address": 20, "exception": 3}]},
              "2": {"holding": {"30": 7},
                    "faults": [{"address": 30, "delay_ms": 300}]}}
})").object();

// The name is tried as a line edit, a label and a button in turn. One that fits none gives a
// warning and an empty string, so a comparison with a real text fails.
QString fieldText(ModbusTester *t, const char *name)
{
    QObject *o = t->findChild<QObject *>(QLatin1String(name));
    if (auto *e = qobject_cast<QLineEdit *>(o))
        return e->text();
    if (auto *l = qobject_cast<QLabel *>(o))
        return l->text();
    if (auto *b = qobject_cast<QPushButton *>(o))
        return b->text();
    qWarning() << "no field" << name;
    return QString();
}

// setText() also puts in text that a validator would keep a user from typing, so the window's own
// checks see it.
void setField(ModbusTester *t, const char *name, const QString &text)
{
    child<QLineEdit>(t, QLatin1String(name))->setText(text);
}

void press(ModbusTester *t, const char *button)
{
    child<QPushButton>(t, QLatin1String(button))->click();
}

QStringList lines(ModbusTester *t)
{
    QStringList all;
    auto *list = child<QListWidget>(t, "listWidget");
    for (int i = 0; i < list->count(); ++i)
        all << list->item(i)->text();
    return all;
}

// Three registers read from address 10 give "unit 1 fn 3 10 x3", the address in decimal. Values
// and outcome are left out; tests that need them read the request itself.
QString describe(const SimRequest &r)
{
    return QStringLiteral("unit %1 fn %2 %3 x%4").arg(r.unit).arg(r.function).arg(r.address).arg(r.count);
}

QStringList described(const QList<SimRequest> &requests)
{
    QStringList all;
    for (const SimRequest &r : requests)
        all << describe(r);
    return all;
}

} // namespace

// The order matters: the simulator opens its end of the pair and reads its profile from the
// folder, so both have to be there before it starts.
void tst_modbustester::init()
{
    dir = new QTemporaryDir;
    QVERIFY(dir->isValid());
    pty = new PtyPair;
    QVERIFY2(pty->open(), qPrintable(pty->errorString()));
    sim = new SimProcess;
    QVERIFY2(sim->startRtu(SimProcess::writeProfile(dir->path(), Profile), pty->simEnd()),
             qPrintable(sim->errorString()));
}

// Taken down in reverse: windows first, since they may still hold the program's end of the pair,
// then the simulator, the pair and the folder. The pointers are cleared so that nothing stale is
// left for the next run.
void tst_modbustester::cleanup()
{
    qDeleteAll(testers);
    testers.clear();
    delete sim;
    sim = nullptr;
    delete pty;
    pty = nullptr;
    delete dir;
    dir = nullptr;
}

// An empty port stands for the program's end of the pair. The window is only made here, not
// connected, and belongs to the testers list, so callers must not delete it.
ModbusTester *tst_modbustester::newTester(const QString &port)
{
    ConnectSettings settings;
    settings.NamePort = port.isEmpty() ? pty->programEnd() : port;
    settings.BaudRate = 9600;
    auto *tester = new ModbusTester(settings);
    testers << tester;
    return tester;
}

// The same button connects and disconnects, so this is for a window not yet connected. Gives false
// after 10 seconds without a connection.
bool tst_modbustester::connectTester(ModbusTester *tester)
{
    press(tester, "connectButton");
    return QTest::qWaitFor([tester] { return tester->state() == QModbusDevice::ConnectedState; }, 10000);
}

void tst_modbustester::readsBlock()
{
    ModbusTester *t = newTester();
    QCOMPARE(fieldText(t, "connectButton"), QStringLiteral("Подключить ") + pty->programEnd());
    QVERIFY(!child<QPushButton>(t, "btRead")->isEnabled());
    QVERIFY(connectTester(t));
    QCOMPARE(fieldText(t, "connectButton"), QStringLiteral("Отключить ") + pty->programEnd());
    QVERIFY(child<QPushButton>(t, "btRead")->isEnabled());

    child<QComboBox>(t, "cbReg")->setCurrentIndex(3);
    QCOMPARE(child<QComboBox>(t, "cbReg")->currentText(), QStringLiteral("Holding Registers"));
    setField(t, "edStart", QStringLiteral("10"));
    setField(t, "edCount", QStringLiteral("3"));
    press(t, "btRead");
    QTRY_COMPARE_WITH_TIMEOUT(lines(t), (QStringList{"REG: 0xa  DATA: 0x1", "REG: 0xb  DATA: 0x2",
                                                     "REG: 0xc  DATA: 0xff"}),
                              10000);
    QCOMPARE(fieldText(t, "lbReg"), QStringLiteral("REGISTER READ COUNT: 3"));
    QCOMPARE(fieldText(t, "statusLine"), QStringLiteral("OK reading"));
    // The whole log is compared: the block goes out as one request for three registers, to unit 1,
    // the address the window starts with.
    QCOMPARE(described(sim->requests()), QStringList{"unit 1 fn 3 10 x3"});

    // Disconnected by the button: reads and writes are off again.
    press(t, "connectButton");
    QTRY_COMPARE(t->state(), QModbusDevice::UnconnectedState);
    QCOMPARE(fieldText(t, "connectButton"), QStringLiteral("Подключить ") + pty->programEnd());
    QVERIFY(!child<QPushButton>(t, "btRead")->isEnabled());
    QVERIFY(!child<QPushButton>(t, "btSave")->isEnabled());
}

// The index is the place in cbReg. Discrete inputs and input registers are read-only in Modbus, so
// they have no write function; a single coil is written with 5 and a single holding register with
// 6.
void tst_modbustester::registerTypes_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("readFunction");
    QTest::addColumn<int>("writeFunction");   // 0: refused

    QTest::newRow("Discrete Inputs") << 0 << 2 << 0;
    QTest::newRow("Coils") << 1 << 1 << 5;
    QTest::newRow("Inputs") << 2 << 4 << 0;
    QTest::newRow("Holding Registers") << 3 << 3 << 6;
}

void tst_modbustester::registerTypes()
{
    QFETCH(int, index);
    QFETCH(int, readFunction);
    QFETCH(int, writeFunction);

    ModbusTester *t = newTester();
    QVERIFY(connectTester(t));
    child<QComboBox>(t, "cbReg")->setCurrentIndex(index);
    setField(t, "edStart", QStringLiteral("2"));
    setField(t, "edData", QStringLiteral("1"));
    press(t, "btSave");
    if (writeFunction == 0)
        QCOMPARE(fieldText(t, "statusLine"), QStringLiteral(" Функции не приминима к регистрам"));
    // Pressed without waiting for the write to end; the log must still hold the write first and
    // the read second.
    press(t, "btRead");
    QTRY_COMPARE_WITH_TIMEOUT(fieldText(t, "statusLine"), QStringLiteral("OK reading"), 10000);

    // For Coils this is fn 5 then fn 1, for Inputs fn 4 alone: a refused write must leave no trace
    // in the log.
    QStringList expected;
    if (writeFunction)
        expected << QStringLiteral("unit 1 fn %1 2 x1").arg(writeFunction);
    expected << QStringLiteral("unit 1 fn %1 2 x1").arg(readFunction);
    QCOMPARE(described(sim->requests()), expected);
    // The 1 comes from the profile for the read-only types; the profile has none at holding
    // register 2, so there it is what the write put in.
    QCOMPARE(lines(t), QStringList{"REG: 0x2  DATA: 0x1"});
}

// A row has either a refusal or a request, and the other one is empty. Limits are tried on both
// sides: 125 registers go out and 126 do not, 2000 coils go out and 2001 do not, so the range
// depends on the type picked in cbReg.
void tst_modbustester::typedFields_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");           // cbReg
    QTest::addColumn<QString>("action");      // read, write or poll
    QTest::addColumn<QString>("refusal");     // empty: the request goes out
    QTest::addColumn<QString>("request");

    const QString address = QStringLiteral("Адрес устройства: ");
    QTest::newRow("address empty") << "edAddr" << "" << 3 << "read" << address + "Данные не число" << "";
    QTest::newRow("address 0 (broadcast)") << "edAddr" << "0" << 3 << "write"
                                           << address + "Значение вне диапазона 1..247" << "";
    QTest::newRow("address 248") << "edAddr" << "248" << 3 << "read" << address + "Значение вне диапазона 1..247"
                                 << "";
    QTest::newRow("address x") << "edAddr" << "x" << 3 << "read" << address + "Данные не число" << "";
    QTest::newRow("data 70000") << "edData" << "70000" << 3 << "write"
                                << "Данные: Значение вне диапазона 0..65535" << "";
    QTest::newRow("data 65535") << "edData" << "65535" << 3 << "write" << "" << "unit 1 fn 6 0 x1";
    QTest::newRow("count 0") << "edCount" << "0" << 3 << "read" << "Кол-во регистров: Значение вне диапазона 1..125"
                             << "";
    QTest::newRow("count 126 holding") << "edCount" << "126" << 3 << "read"
                                       << "Кол-во регистров: Значение вне диапазона 1..125" << "";
    QTest::newRow("count 125 holding") << "edCount" << "125" << 3 << "read" << "" << "unit 1 fn 3 0 x125";
    QTest::newRow("count 2000 coils") << "edCount" << "2000" << 1 << "read" << "" << "unit 1 fn 1 0 x2000";
    QTest::newRow("count 2001 coils") << "edCount" << "2001" << 1 << "read"
                                      << "Кол-во регистров: Значение вне диапазона 1..2000" << "";
    QTest::newRow("interval x") << "edInterval" << "x" << 3 << "poll" << "Интервал (ms): Данные не число" << "";
    QTest::newRow("interval 10") << "edInterval" << "10" << 3 << "poll"
                                 << "Интервал (ms): Значение вне диапазона 50..60000" << "";
    QTest::newRow("poll, count 0") << "edCount" << "0" << 3 << "poll"
                                   << "Кол-во регистров: Значение вне диапазона 1..125" << "";
}

void tst_modbustester::typedFields()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(int, index);
    QFETCH(QString, action);
    QFETCH(QString, refusal);
    QFETCH(QString, request);

    ModbusTester *t = newTester();
    QVERIFY(connectTester(t));
    child<QComboBox>(t, "cbReg")->setCurrentIndex(index);
    setField(t, qPrintable(field), text);
    if (action == QLatin1String("read"))
        press(t, "btRead");
    else if (action == QLatin1String("write"))
        press(t, "btSave");
    else
        child<QCheckBox>(t, "chkTimer")->setChecked(true);

    if (refusal.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(described(sim->requests()), QStringList{request}, 10000);
        if (field == QLatin1String("edData"))
            QCOMPARE(sim->requests().value(0).values, QVector<quint16>{quint16(text.toUInt())});
        return;
    }
    QCOMPARE(fieldText(t, "statusLine"), refusal);
    QVERIFY(!child<QCheckBox>(t, "chkTimer")->isChecked());
    // Nothing went out: the first request kxsim sees is a good read after it.
    setField(t, qPrintable(field), field == QLatin1String("edAddr") ? QStringLiteral("1")
                                   : field == QLatin1String("edCount") ? QStringLiteral("1")
                                                                        : text);
    // Only the address and the count had to be put right: the read goes out with a bad value still
    // in edData or edInterval.
    child<QComboBox>(t, "cbReg")->setCurrentIndex(3);
    setField(t, "edStart", QStringLiteral("11"));
    press(t, "btRead");
    // The refused rows would have asked at 0, so a request at 11 standing alone in the log shows
    // that nothing went out before it.
    QTRY_COMPARE_WITH_TIMEOUT(described(sim->requests()), QStringList{"unit 1 fn 3 11 x1"}, 10000);
}

void tst_modbustester::startInTwoNotations_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("decimal");
    QTest::addColumn<QString>("hexText");

    QTest::newRow("40000") << "edStart" << "40000" << "40000" << "0x9C40";
    // Addresses are 16 bits wide: 70000 - 65536 = 4464, which is 0x1170.
    QTest::newRow("70000 wraps") << "edStart" << "70000" << "4464" << "0x1170";
    QTest::newRow("letters") << "edStart" << "abc" << "0" << "0x0";
    QTest::newRow("hex 0x1f") << "edStartHex" << "0x1f" << "31" << "0x1F";
}

// Needs no connection: a text put into either field rewrites both, the one typed in included, so
// 70000 turns into 4464 in place.
void tst_modbustester::startInTwoNotations()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, decimal);
    QFETCH(QString, hexText);

    ModbusTester *t = newTester();
    setField(t, qPrintable(field), typed);
    QCOMPARE(fieldText(t, "edStart"), decimal);
    QCOMPARE(fieldText(t, "edStartHex"), hexText);
    setField(t, "edData", typed);
    // Only the rows typed into edStart are compared; for these the label shows the same hex text
    // as edStartHex, the wrapped value included.
    if (field == QLatin1String("edStart"))
        QCOMPARE(fieldText(t, "labWriteData"), hexText);
}

void tst_modbustester::failedRead()
{
    ModbusTester *t = newTester();
    QVERIFY(connectTester(t));
    child<QComboBox>(t, "cbReg")->setCurrentIndex(3);
    setField(t, "edStart", QStringLiteral("10"));
    press(t, "btRead");
    QTRY_COMPARE_WITH_TIMEOUT(lines(t), QStringList{"REG: 0xa  DATA: 0x1"}, 10000);

    setField(t, "edStart", QStringLiteral("20"));
    press(t, "btRead");
    QTRY_VERIFY_WITH_TIMEOUT(fieldText(t, "statusLine").startsWith(QStringLiteral("Ошибка чтения: ")), 10000);
    QVERIFY(fieldText(t, "statusLine").size() > QStringLiteral("Ошибка чтения: ").size());
    // A failed read leaves the lines of the last good one in place.
    QCOMPARE(lines(t), QStringList{"REG: 0xa  DATA: 0x1"});
    QCOMPARE(sim->requests().value(1).outcome, QStringLiteral("exception:2"));

    // A write the module refuses says so as well.
    press(t, "btSave");
    QTRY_VERIFY_WITH_TIMEOUT(fieldText(t, "statusLine").startsWith(QStringLiteral("Не записано: ID:")), 10000);
    QVERIFY2(fieldText(t, "statusLine").contains(QStringLiteral("регистр 0x0014 - Write response error: Modbus-Ошибка протокола")),
             qPrintable(fieldText(t, "statusLine")));
}

void tst_modbustester::pollWaitsAndStops()
{
    ModbusTester *t = newTester();
    QVERIFY(connectTester(t));
    child<QComboBox>(t, "cbReg")->setCurrentIndex(3);
    setField(t, "edAddr", QStringLiteral("2"));
    setField(t, "edStart", QStringLiteral("30"));
    setField(t, "edInterval", QStringLiteral("50"));
    child<QCheckBox>(t, "chkTimer")->setChecked(true);
    // Each answer takes 300 ms, six times the interval. A poll that did not wait would pile up
    // about six reads per answer, and these would still come after the box is unticked.
    QTRY_VERIFY_WITH_TIMEOUT(sim->requests().size() >= 3, 10000);
    QCOMPARE(lines(t), QStringList{"REG: 0x1e  DATA: 0x7"});

    // Unticked: at most the read in flight follows, then only our marker.
    child<QCheckBox>(t, "chkTimer")->setChecked(false);
    const int atStop = sim->requests().size();
    setField(t, "edAddr", QStringLiteral("1"));
    setField(t, "edStart", QStringLiteral("12"));
    press(t, "btRead");
    QTRY_VERIFY_WITH_TIMEOUT(described(sim->requests()).contains(QStringLiteral("unit 1 fn 3 12 x1")), 10000);
    const QStringList all = described(sim->requests());
    // One read may have been on its way, plus the marker at 12, which makes two.
    QVERIFY2(all.size() - atStop <= 2, qPrintable(all.join(QLatin1Char('\n'))));
    for (const QString &r : all.mid(0, all.size() - 1))
        QCOMPARE(r, QStringLiteral("unit 2 fn 3 30 x1"));

    // Left with "Выход" while polling: nothing more goes out.
    setField(t, "edAddr", QStringLiteral("2"));
    setField(t, "edStart", QStringLiteral("30"));
    // Emptied so that the wait below is met only by a read of the new poll.
    sim->clearLog();
    child<QCheckBox>(t, "chkTimer")->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(!sim->requests().isEmpty(), 10000);
    press(t, "btExit");
    QVERIFY(!t->isVisible());
    const int atExit = sim->requests().size();
    // The marker now comes from a second client on the same port, because the window has been
    // left; a port still held would not open, see portFailures().
    GatedLine own(pty->programEnd());
    QVERIFY2(own.open(), qPrintable(own.client.errorString()));
    askAndWait(&own.client, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 13, 1), 1);
    const QStringList after = described(sim->requests()).mid(atExit);
    QVERIFY2(after.size() <= 2 && after.last() == QStringLiteral("unit 1 fn 3 13 x1"),
             qPrintable(after.join(QLatin1Char('\n'))));
}

void tst_modbustester::portFailures_data()
{
    QTest::addColumn<bool>("held");
    QTest::newRow("port held by another") << true;
    QTest::newRow("no such port") << false;
}

void tst_modbustester::portFailures()
{
    QFETCH(bool, held);

    // Made in both rows but opened only for the held one; it stays open until the function
    // returns, so the window's attempt meets a port in use.
    QSerialPort holder(pty->programEnd());
    if (held)
        QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));
    ModbusTester *t = newTester(held ? QString() : dir->filePath(QStringLiteral("ttyUSB-none")));
    press(t, "connectButton");
    QTRY_COMPARE(t->state(), QModbusDevice::UnconnectedState);
    // The reason stays on the status line.
    const QString status = fieldText(t, "statusLine");
    // Neither the port's name nor the plain text for a closed port may have replaced the reason
    // for the failure.
    QVERIFY2(!status.isEmpty() && status != pty->programEnd() && status != QStringLiteral("Порт закрыт"),
             qPrintable(status));
    QVERIFY(!child<QPushButton>(t, "btRead")->isEnabled());
    QVERIFY(fieldText(t, "connectButton").startsWith(QStringLiteral("Подключить ")));
}

void tst_modbustester::lostLine()
{
    ModbusTester *t = newTester();
    QVERIFY(connectTester(t));
    QStringList shown;
    // Connected only after the line is up, so that shown holds just the texts that the loss
    // brings.
    connect(child<QLineEdit>(t, "statusLine"), &QLineEdit::textChanged, [&](const QString &s) { shown << s; });
    sim->stop();
    pty->close();
    QTRY_COMPARE_WITH_TIMEOUT(t->state(), QModbusDevice::UnconnectedState, 15000);
    QTRY_VERIFY(!shown.isEmpty());
    QCoreApplication::processEvents();
    // The events still queued have run first, so that a second message right behind the first
    // would be counted.
    QCOMPARE(shown.size(), 1);
    QVERIFY(!shown.first().isEmpty());
    QCOMPARE(fieldText(t, "connectButton"), QStringLiteral("Подключить ") + pty->programEnd());
    QVERIFY(!child<QPushButton>(t, "btRead")->isEnabled());
    QVERIFY(!child<QPushButton>(t, "btSave")->isEnabled());
}

QTEST_MAIN(tst_modbustester)
#include "tst_modbustester.moc"
