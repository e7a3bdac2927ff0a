#include <QtTest>

#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QModbusTcpClient>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include "dialogfixture.h"
#include "dswire_modul.h"
#include "modaldialoghelper.h"
#include "registerpoll.h"
#include "registerwalk.h"
#include "simprocess.h"
#include "windowfixture.h"

// The RA-1Z485OV dialog on a client of its own against the simulated
// converter at address 5: settings, sensor search, temperatures and order.
class tst_dswire_modul : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void settingsShown_data();
    void settingsShown();
    void settingsWrite();
    void writeException();
    void failedReadEndsWalk();
    void search_data();
    void search();
    void countReadFails_data();
    void countReadFails();
    void closedBeforeFirstRead();
    void closedDuringSearch();
    void closedDuringWrite();
    void order();
    void failedSaveStaysNamed();
    void nextSearchForgets();
    void failedSensorReads();
    void addressOutsideRange();
    void anotherAddress();
    void clientGone();

private:
    // The simulator with unit 5 and a client connected to it.
    bool start(const QJsonObject &unit);

    QTemporaryDir m_dir;
    QScopedPointer<SimProcess> sim;
    QScopedPointer<QModbusTcpClient> client;
};

namespace {

const int Unit = 5;

QJsonObject converter(int address = 5, int speed = 6, int protocol = 1, const QJsonArray &faults = {})
{
    QJsonObject unit{{"name", "1Z485OV"},
                     {"holding", QJsonObject{{"0x200", address}, {"0x201", speed}, {"0x205", protocol}}}};
    if (!faults.isEmpty())
        unit.insert("faults", faults);
    return unit;
}

QString status(DSWire_Modul &d)
{
    return child<QLabel>(&d, "lbStatus")->text();
}

void click(DSWire_Modul &d, const char *name)
{
    child<QPushButton>(&d, QLatin1String(name))->click();
}

QStringList items(QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// "fn address xcount" or "fn address =v,v" of unit 5.
QStringList requests(const SimProcess &s)
{
    QStringList list;
    for (const SimRequest &r : s.requests()) {
        if (r.unit != Unit) {
            list << QStringLiteral("unit %1").arg(r.unit);
            continue;
        }
        QString text = QStringLiteral("%1 %2").arg(r.function).arg(r.address, 0, 16);
        if (r.function == 6 || r.function == 16) {
            QStringList values;
            for (quint16 v : r.values)
                values << QString::number(v);
            text += QLatin1String(" =") + values.join(QLatin1Char(','));
        } else {
            text += QStringLiteral(" x%1").arg(r.count);
        }
        list << text;
    }
    return list;
}

bool settingsRead(DSWire_Modul &d)
{
    return QTest::qWaitFor([&] { return status(d) == QStringLiteral("Статус: Считано: ID:5 регистры 0x200, 0x201, 0x205"); },
                           20000);
}

bool idle(DSWire_Modul &d)
{
    for (QTimer *t : d.findChildren<QTimer *>()) {
        if (t->isActive())
            return false;
    }
    return true;
}

} // namespace

void tst_dswire_modul::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

bool tst_dswire_modul::start(const QJsonObject &unit)
{
    sim.reset(new SimProcess);
    client.reset(new QModbusTcpClient);
    const QJsonObject profile{{"unknown_unit", "exception"}, {"units", QJsonObject{{QString::number(Unit), unit}}}};
    return startTcpSim(*sim, m_dir.path(), profile) && connectTcpClient(*client, sim->port(), 3000);
}

void tst_dswire_modul::settingsShown_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("shownAddress");
    QTest::addColumn<QString>("shownSpeed");
    QTest::addColumn<QString>("shownProtocol");

    QTest::newRow("9600 Modbus") << 5 << 6 << 1 << 5 << "9600" << "Modbus";
    // An address no module can have is shown unread, never as another one.
    QTest::newRow("no speed, protocol 3") << 0 << 11 << 3 << 0 << "нет" << "";
    QTest::newRow("code 2, DCON") << 300 << 2 << 0 << 0 << "" << "DCON";
    QTest::newRow("code 12") << 7 << 12 << 2 << 7 << "" << "нет";
}

void tst_dswire_modul::settingsShown()
{
    QFETCH(int, address);
    QFETCH(int, speed);
    QFETCH(int, protocol);
    QFETCH(int, shownAddress);
    QFETCH(QString, shownSpeed);
    QFETCH(QString, shownProtocol);

    QVERIFY(start(converter(address, speed, protocol)));
    DSWire_Modul d(Unit);
    d.setModbusDevice(client.data());
    QCOMPARE(status(d), QStringLiteral("Статус: State: 2"));
    QVERIFY(settingsRead(d));
    QCOMPARE(requests(*sim), (QStringList{"3 200 x1", "3 201 x1", "3 205 x1"}));
    QCOMPARE(child<QSpinBox>(&d, "edRegID")->value(), shownAddress);
    if (shownAddress == 0)
        QCOMPARE(child<QSpinBox>(&d, "edRegID")->text(), QStringLiteral("-"));
    QCOMPARE(child<QComboBox>(&d, "cbSpeed")->currentText(), shownSpeed);
    QCOMPARE(child<QComboBox>(&d, "cbProtocol")->currentText(), shownProtocol);
}

void tst_dswire_modul::settingsWrite()
{
    QVERIFY(start(converter()));
    DSWire_Modul d(Unit);
    d.setModbusDevice(client.data());
    // Before the settings are read, nothing looks like them, and nothing is written.
    QCOMPARE(child<QSpinBox>(&d, "edRegID")->text(), QStringLiteral("-"));
    QCOMPARE(child<QComboBox>(&d, "cbSpeed")->currentIndex(), -1);
    QCOMPARE(child<QComboBox>(&d, "cbProtocol")->currentIndex(), -1);
    QCOMPARE(child<QSpinBox>(&d, "edCount")->text(), QStringLiteral("-"));
    click(d, "btWriteParams");
    QCOMPARE(status(d), QStringLiteral("Статус: Сначала считайте параметры модуля"));
    QVERIFY(settingsRead(d));
    QCOMPARE(sim->requests({6}).size(), 0);
    sim->clearLog();

    // A blank combo (as a failed read leaves it) writes nothing.
    child<QComboBox>(&d, "cbSpeed")->setCurrentIndex(-1);
    click(d, "btWriteParams");
    QCOMPARE(status(d), QStringLiteral("Статус: Скорость или протокол не выбраны, запись отменена"));
    QVERIFY(idle(d));

    child<QSpinBox>(&d, "edRegID")->setValue(10);
    child<QComboBox>(&d, "cbSpeed")->setCurrentText(QStringLiteral("19200"));
    child<QComboBox>(&d, "cbProtocol")->setCurrentText(QStringLiteral("Modbus"));
    click(d, "btWriteParams");
    // One after another, and one outcome once the module confirmed all.
    QTRY_COMPARE_WITH_TIMEOUT(status(d), QStringLiteral("Статус: Записано: ID:5 регистры 0x0200, 0x0201, 0x0205"),
                              20000);
    QCOMPARE(requests(*sim), (QStringList{"6 200 =10", "6 201 =7", "6 205 =1"}));
    QTRY_VERIFY(idle(d));
}

void tst_dswire_modul::writeException()
{
    QVERIFY(start(converter(5, 6, 1, QJsonArray{QJsonObject{{"function", 6}, {"address", 0x205}, {"exception", 2}}})));
    DSWire_Modul d(Unit);
    d.setModbusDevice(client.data());
    QVERIFY(settingsRead(d));
    click(d, "btWriteParams");
    QTRY_COMPARE_WITH_TIMEOUT(status(d),
                              QStringLiteral("Статус: Не записано: ID:5 регистр 0x0205 - Write response error: "
                                             "Modbus-Ошибка протокола (Mobus exception: 0x2)"),
                              20000);
}

void tst_dswire_modul::failedReadEndsWalk()
{
    QVERIFY(start(converter(5, 6, 1, QJsonArray{QJsonObject{{"function", 3}, {"address", 0x201}, {"exception", 2}}})));
    DSWire_Modul d(Unit);
    d.setModbusDevice(client.data());
    QTRY_VERIFY_WITH_TIMEOUT(status(d).startsWith(QStringLiteral("Статус: Ошибка чтения: ID:5 регистр 0x201 - ")), 20000);
    QVERIFY(!d.findChild<RegisterWalk *>()->isRunning());
    QCOMPARE(child<QSpinBox>(&d, "edRegID")->value(), 5);
    QCOMPARE(requests(*sim), (QStringList{"3 200 x1", "3 201 x1"}));
    QCOMPARE(child<QComboBox>(&d, "cbSpeed")->currentIndex(), -1);
    QCOMPARE(child<QComboBox>(&d, "cbProtocol")->currentIndex(), -1);
}

void tst_dswire_modul::search_data()
{
    QTest::addColumn<int>("found");
    QTest::addColumn<QStringList>("expected");   // after the write of 1 and the count read
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("three") << 3 << QStringList{"3 1 x3"} << QStringList{"Temp_1 23.5", "Temp_2 -5.5", "Temp_3 100"};
    QTest::newRow("none") << 0 << QStringList{} << QStringList{};
    QTest::newRow("more than one read") << 200 << QStringList{"3 1 x125"} << QStringList();
}

void tst_dswire_modul::search()
{
    QFETCH(int, found);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, lines);

    QVERIFY(start(converter()));
    DSWire_Modul d(Unit);
    d.setModbusDevice(client.data());
    QVERIFY(settingsRead(d));
    sim->clearLog();

    click(d, "btFind");
    QTRY_COMPARE_WITH_TIMEOUT(requests(*sim), QStringList{"6 100 =1"}, 20000);
    // The converter's search finds `found` sensors.
    QVERIFY2(sim->setRegisters(Unit, "holding", 0x100, {found}), qPrintable(sim->errorString()));
    QVERIFY2(sim->setRegisters(Unit, "holding", 1, {235, -55, 1000}), qPrintable(sim->errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(requests(*sim).size() >= 2 && idle(d) && child<QSpinBox>(&d, "edCount")->value() == found
                                 && (found == 0 || child<QListWidget>(&d, "dList")->count() > 0),
                             20000);
    QCOMPARE(requests(*sim), QStringList({"6 100 =1", "3 100 x1"}) + expected);
    QCOMPARE(child<QSpinBox>(&d, "edCount")->value(), found);
    if (!lines.isEmpty())
        QCOMPARE(items(child<QListWidget>(&d, "dList")), lines);

    // "Считать температуры" without sensors reads nothing.
    if (found == 0) {
        click(d, "pushButton_2");
        QCOMPARE(status(d), QStringLiteral("Статус: Нет датчиков, выполните поиск"));
        QVERIFY(idle(d));
        QCOMPARE(requests(*sim).size(), 2);
    }
}

// A count read that fails ends there: no temperature read follows, and the
// next search reads the count again.
void tst_dswire_modul::countReadFails_data()
{
    QTest::addColumn<QJsonObject>("fault");

    QTest::newRow("exception") << QJsonObject{{"function", 3}, {"address", 0x100}, {"exception", 2}};
    QTest::newRow("time-out") << QJsonObject{{"function", 3}, {"address", 0x100}, {"silent", true}};
}

void tst_dswire_modul::countReadFails()
{
    QFETCH(QJsonObject, fault);

    QVERIFY(start(converter(5, 6, 1, QJsonArray{fault})));
    DSWire_Modul d(Unit);
    d.setModbusDevice(client.data());
    QVERIFY(settingsRead(d));
    // The short time-out only for the count's read: a loaded machine may
    // hold the settings' answers up longer.
    client->setTimeout(300);
    client->setNumberOfRetries(0);
    QVERIFY(sim->setRegisters(Unit, "holding", 0x100, {3}));
    sim->clearLog();

    click(d, "btFind");
    QTRY_VERIFY_WITH_TIMEOUT(status(d).startsWith(QStringLiteral("Статус: Ошибка чтения: ID:5 регистр 0x100 - ")), 20000);
    QCOMPARE(requests(*sim), (QStringList{"6 100 =1", "3 100 x1"}));
    QCOMPARE(child<QSpinBox>(&d, "edCount")->text(), QStringLiteral("-"));
    QTRY_VERIFY(!child<RegisterPoll>(&d, "countRead")->pending().isValid());
    QVERIFY(!child<RegisterPoll>(&d, "sensorsRead")->isActive());

    click(d, "btFind");
    QTRY_COMPARE_WITH_TIMEOUT(requests(*sim), (QStringList{"6 100 =1", "3 100 x1", "6 100 =1", "3 100 x1"}), 20000);
}

// Closed before its first second, the dialog reads nothing, not even when
// its first read comes due.
void tst_dswire_modul::closedBeforeFirstRead()
{
    QVERIFY(start(converter()));
    ModalDialogHelper dialogs;
    DSWire_Modul d(Unit);
    d.setModbusDevice(client.data());
    d.show();
    auto *first = child<RegisterPoll>(&d, "startRead");
    QVERIFY(first->isActive());
    click(d, "btExit");
    QVERIFY(!first->isActive());
    QVERIFY(idle(d));

    first->tick();
    auto *walk = d.findChild<RegisterWalk *>();
    QTRY_VERIFY(!walk->isRunning());
    // A read of the test's own, answered after anything the dialog sent.
    QModbusReply *marker = client->sendReadRequest(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x205, 1), Unit);
    QVERIFY(marker);
    QTRY_VERIFY_WITH_TIMEOUT(marker->isFinished(), 20000);
    delete marker;
    QCOMPARE(requests(*sim), QStringList{"3 205 x1"});
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_dswire_modul::closedDuringSearch()
{
    QVERIFY(start(converter()));
    DSWire_Modul d(Unit);
    d.setModbusDevice(client.data());
    d.show();
    QVERIFY(settingsRead(d));
    sim->clearLog();
    click(d, "btFind");
    QTRY_COMPARE_WITH_TIMEOUT(requests(*sim), QStringList{"6 100 =1"}, 20000);
    click(d, "btExit");
    QVERIFY(d.isHidden());
    // Nothing is left to send the count read.
    QVERIFY(idle(d));
    auto *count = child<RegisterPoll>(&d, "countRead");
    count->tick();
    QCOMPARE(requests(*sim), QStringList{"6 100 =1"});
    // The refused read does not hold the poll.
    QTRY_VERIFY(!count->pending().isValid());
}

// "Выход" while the settings go out: the write on the line is not
// waited for, the rest is not sent, and the click is told as cut short,
// naming what it did not write.
void tst_dswire_modul::closedDuringWrite()
{
    QVERIFY(start(converter(5, 6, 1, QJsonArray{QJsonObject{{"function", 6}, {"address", 0x201}, {"silent", true}}})));
    client->setTimeout(3000);
    DSWire_Modul d(Unit);
    QStringList told;
    connect(&d, &DSWire_Modul::sendStatus, this, [&told](const QString &text) { told << text; });
    d.setModbusDevice(client.data());
    d.show();
    QVERIFY(settingsRead(d));
    // The read's good end is told as well; what follows is the click's.
    QCOMPARE(told, QStringList{"Считано: ID:5 регистры 0x200, 0x201, 0x205"});
    told.clear();
    sim->clearLog();
    click(d, "btWriteParams");
    QTRY_COMPARE_WITH_TIMEOUT(status(d), QStringLiteral("Статус: Запись 2 из 3: ID:5 регистр 0x0201"), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(requests(*sim).size(), 2, 20000);
    click(d, "btExit");
    QVERIFY(d.isHidden());
    const QString cut = QStringLiteral("Не записано: ID:5 регистры 0x0201, 0x0205 - запись прервана");
    QCOMPARE(told, QStringList{cut});
    QCOMPARE(status(d), QStringLiteral("Статус: ") + cut);
    QCOMPARE(requests(*sim), (QStringList{"6 200 =5", "6 201 =6"}));
}

void tst_dswire_modul::order()
{
    QVERIFY(start(converter()));
    QVERIFY(sim->setRegisters(Unit, "holding", 0x101, {3, 1, 2}));
    DSWire_Modul d(Unit);
    d.setModbusDevice(client.data());
    QVERIFY(settingsRead(d));
    click(d, "btFind");
    QTRY_VERIFY_WITH_TIMEOUT(!sim->requests({6}).isEmpty(), 20000);
    QVERIFY(sim->setRegisters(Unit, "holding", 0x100, {3}));
    QVERIFY(sim->setRegisters(Unit, "holding", 1, {235, -55, 1000}));
    auto *current = child<QListWidget>(&d, "dList");
    auto *fresh = child<QListWidget>(&d, "newList");
    QTRY_COMPARE_WITH_TIMEOUT(current->count(), 3, 20000);

    // A temperature line is no sensor index: nothing is selected or moved.
    emit current->itemClicked(current->item(0));
    click(d, "btAdd");
    QCOMPARE(fresh->count(), 0);

    sim->clearLog();
    click(d, "pushButton_3");
    QTRY_COMPARE_WITH_TIMEOUT(items(current), (QStringList{"Sensor 3", "Sensor 1", "Sensor 2"}), 20000);
    QCOMPARE(requests(*sim), QStringList{"3 101 x3"});

    emit current->itemClicked(current->item(1));
    QCOMPARE(status(d), QStringLiteral("Статус: Sensor 1"));
    click(d, "btAdd");
    QCOMPARE(items(fresh), QStringList{"NewSensor 1"});
    QCOMPARE(items(current), (QStringList{"Sensor 3", "Sensor 2"}));
    click(d, "btAdd");   // the move used up the selection
    QCOMPARE(items(fresh), QStringList{"NewSensor 1"});
    click(d, "pushButton");
    QCOMPARE(items(fresh), (QStringList{"NewSensor 1", "NewSensor 3", "NewSensor 2"}));
    QCOMPARE(current->count(), 0);

    click(d, "btSave");
    QTRY_COMPARE_WITH_TIMEOUT(requests(*sim).size(), 2, 20000);
    QCOMPARE(requests(*sim).last(), QStringLiteral("16 101 =1,3,2"));

    click(d, "btClear");
    QCOMPARE(current->count(), 0);
    QCOMPARE(fresh->count(), 0);
    click(d, "btSave");
    QCOMPARE(status(d), QStringLiteral("Статус: Новый порядок пуст"));
    QCOMPARE(requests(*sim).size(), 2);
}

// A save the module refused stays named on the line when the reads the
// dialog makes by itself (the count a search asks for, then the
// temperatures) end after it: "Считано" never takes its place until the
// user's next command.
void tst_dswire_modul::failedSaveStaysNamed()
{
    QVERIFY(start(converter(5, 6, 1, QJsonArray{QJsonObject{{"function", 6}, {"address", 0x101}, {"exception", 2}}})));
    QVERIFY(sim->setRegisters(Unit, "holding", 0x100, {2}));
    QVERIFY(sim->setRegisters(Unit, "holding", 0x101, {2, 1}));
    DSWire_Modul d(Unit);
    d.setModbusDevice(client.data());
    QVERIFY(settingsRead(d));
    // The count read a search starts a while after it, here at once.
    auto *countRead = child<RegisterPoll>(&d, "countRead");
    countRead->start();
    QTRY_VERIFY_WITH_TIMEOUT(status(d).contains(QStringLiteral("температуры датчиков: 2")), 20000);
    auto *current = child<QListWidget>(&d, "dList");
    click(d, "pushButton_3");
    QTRY_COMPARE_WITH_TIMEOUT(items(current), (QStringList{"Sensor 2", "Sensor 1"}), 20000);
    emit current->itemClicked(current->item(0));
    click(d, "btAdd");
    click(d, "btSave");
    const QString refused = QStringLiteral("Не записано: ID:5 регистр 0x0101");
    QTRY_VERIFY2_WITH_TIMEOUT(status(d).contains(refused), qPrintable(status(d)), 20000);

    countRead->start();
    QTRY_VERIFY_WITH_TIMEOUT(status(d).contains(QStringLiteral("найдено датчиков: 2")), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(status(d).contains(QStringLiteral("температуры датчиков: 2")), 20000);
    QVERIFY2(status(d).startsWith(QStringLiteral("Статус: ") + refused), qPrintable(status(d)));

    // The user's own read is the next command: the line tells it alone.
    click(d, "pushButton_3");
    QTRY_VERIFY_WITH_TIMEOUT(status(d).startsWith(QStringLiteral("Статус: Считано: ")), 20000);
}

// The lists of one search never carry over into the next: after a search
// that found five sensors and one that found three, the new order holds
// the three read after the second search.
void tst_dswire_modul::nextSearchForgets()
{
    QVERIFY(start(converter()));
    QVERIFY(sim->setRegisters(Unit, "holding", 1, {100, 101, 102, 103, 104}));
    DSWire_Modul d(Unit);
    d.setModbusDevice(client.data());
    QVERIFY(settingsRead(d));
    auto *current = child<QListWidget>(&d, "dList");
    auto *fresh = child<QListWidget>(&d, "newList");

    click(d, "btFind");
    QTRY_VERIFY_WITH_TIMEOUT(sim->requests({6}).size() == 1, 20000);
    QVERIFY(sim->setRegisters(Unit, "holding", 0x100, {5, 5, 4, 3, 2, 1}));
    QTRY_COMPARE_WITH_TIMEOUT(current->count(), 5, 20000);
    click(d, "pushButton_3");
    QTRY_COMPARE_WITH_TIMEOUT(items(current),
                              (QStringList{"Sensor 5", "Sensor 4", "Sensor 3", "Sensor 2", "Sensor 1"}), 20000);
    click(d, "pushButton");
    QCOMPARE(fresh->count(), 5);

    click(d, "btFind");
    QCOMPARE(current->count(), 0);
    QCOMPARE(fresh->count(), 0);
    QCOMPARE(child<QSpinBox>(&d, "edCount")->text(), QStringLiteral("-"));
    QTRY_VERIFY_WITH_TIMEOUT(sim->requests({6}).size() == 2, 20000);
    QVERIFY(sim->setRegisters(Unit, "holding", 0x100, {3, 3, 1, 2}));
    QTRY_COMPARE_WITH_TIMEOUT(items(current), (QStringList{"Temp_1 10", "Temp_2 10.1", "Temp_3 10.2"}), 20000);
    click(d, "btSave");
    QCOMPARE(status(d), QStringLiteral("Статус: Новый порядок пуст"));

    click(d, "pushButton_3");
    QTRY_COMPARE_WITH_TIMEOUT(items(current), (QStringList{"Sensor 3", "Sensor 1", "Sensor 2"}), 20000);
    click(d, "pushButton");
    QCOMPARE(items(fresh), (QStringList{"NewSensor 3", "NewSensor 1", "NewSensor 2"}));
    sim->clearLog();
    click(d, "btSave");
    QTRY_COMPARE_WITH_TIMEOUT(requests(*sim), QStringList{"16 101 =3,1,2"}, 20000);
}

// A failed temperature or order read empties its list, never leaving the
// lines of the read before; the status names the address.
void tst_dswire_modul::failedSensorReads()
{
    // Reads of five sensors fail, reads of three do not.
    QVERIFY(start(converter(5, 6, 1, QJsonArray{QJsonObject{{"function", 3}, {"address", 4}, {"exception", 2}},
                                                QJsonObject{{"function", 3}, {"address", 0x104}, {"exception", 2}}})));
    QVERIFY(sim->setRegisters(Unit, "holding", 1, {100, 101, 102}));
    QVERIFY(sim->setRegisters(Unit, "holding", 0x101, {3, 1, 2}));
    DSWire_Modul d(Unit);
    d.setModbusDevice(client.data());
    QVERIFY(settingsRead(d));
    auto *current = child<QListWidget>(&d, "dList");

    click(d, "btFind");
    QTRY_VERIFY_WITH_TIMEOUT(sim->requests({6}).size() == 1, 20000);
    QVERIFY(sim->setRegisters(Unit, "holding", 0x100, {3}));
    QTRY_COMPARE_WITH_TIMEOUT(current->count(), 3, 20000);
    click(d, "pushButton_3");
    QTRY_COMPARE_WITH_TIMEOUT(items(current), (QStringList{"Sensor 3", "Sensor 1", "Sensor 2"}), 20000);
    click(d, "pushButton_2");
    QTRY_COMPARE_WITH_TIMEOUT(items(current), (QStringList{"Temp_1 10", "Temp_2 10.1", "Temp_3 10.2"}), 20000);

    // The next search finds five: their temperatures and order fail.
    click(d, "btFind");
    QTRY_VERIFY_WITH_TIMEOUT(sim->requests({6}).size() == 2, 20000);
    QVERIFY(sim->setRegisters(Unit, "holding", 0x100, {5}));
    QTRY_VERIFY_WITH_TIMEOUT(status(d).startsWith(QStringLiteral("Статус: Ошибка чтения: ID:5 регистр 0x1 - ")), 20000);
    QCOMPARE(child<QSpinBox>(&d, "edCount")->value(), 5);
    QCOMPARE(current->count(), 0);
    click(d, "pushButton_3");
    QTRY_VERIFY_WITH_TIMEOUT(status(d).startsWith(QStringLiteral("Статус: Ошибка чтения: ID:5 регистр 0x101 - ")), 20000);
    click(d, "pushButton");
    QCOMPARE(current->count(), 0);
    QCOMPARE(child<QListWidget>(&d, "newList")->count(), 0);
    click(d, "btSave");
    QCOMPARE(status(d), QStringLiteral("Статус: Новый порядок пуст"));
}

// An address no module can have is never asked: not the one the dialog
// was opened with, and the field shows it unread.
void tst_dswire_modul::addressOutsideRange()
{
    QVERIFY(start(converter()));
    DSWire_Modul d(250);
    d.setModbusDevice(client.data());
    QCOMPARE(child<QSpinBox>(&d, "edCURID")->text(), QStringLiteral("-"));
    auto *first = child<RegisterPoll>(&d, "startRead");
    first->tick();
    QTRY_COMPARE(status(d), QStringLiteral("Статус: Неверный адрес модуля: 250, запрос не отправлен"));
    click(d, "btFind");
    QCOMPARE(status(d), QStringLiteral("Статус: Неверный адрес модуля: 250, запрос не отправлен"));
    QTRY_VERIFY(!d.findChild<RegisterWalk *>()->isRunning());

    child<QSpinBox>(&d, "edCURID")->setValue(Unit);
    click(d, "btReadParams");
    QVERIFY(settingsRead(d));
    QCOMPARE(requests(*sim), (QStringList{"3 200 x1", "3 201 x1", "3 205 x1"}));
}

// Another address: the settings read from the module before are not
// shown and not written to the next one.
void tst_dswire_modul::anotherAddress()
{
    QVERIFY(start(converter()));
    DSWire_Modul d(Unit);
    d.setModbusDevice(client.data());
    QVERIFY(settingsRead(d));
    QCOMPARE(child<QComboBox>(&d, "cbSpeed")->currentText(), QStringLiteral("9600"));
    child<QSpinBox>(&d, "edCURID")->setValue(6);
    QCOMPARE(child<QSpinBox>(&d, "edRegID")->text(), QStringLiteral("-"));
    QCOMPARE(child<QComboBox>(&d, "cbSpeed")->currentIndex(), -1);
    QCOMPARE(child<QComboBox>(&d, "cbProtocol")->currentIndex(), -1);
    child<QSpinBox>(&d, "edRegID")->setValue(10);
    child<QComboBox>(&d, "cbSpeed")->setCurrentIndex(0);
    child<QComboBox>(&d, "cbProtocol")->setCurrentIndex(0);
    click(d, "btWriteParams");
    QCOMPARE(status(d), QStringLiteral("Статус: Сначала считайте параметры модуля"));
    QVERIFY(idle(d));
    QCOMPARE(sim->requests({6}).size(), 0);
}

void tst_dswire_modul::clientGone()
{
    auto *lent = new QModbusTcpClient;
    DSWire_Modul d(Unit);
    d.setModbusDevice(lent);
    QCOMPARE(status(d), QStringLiteral("Статус: State: 0"));
    delete lent;

    // The write of the search and the settings read of the first second:
    // each is refused with a notice. A search never started is not
    // counted.
    ModalDialogHelper dialogs;
    for (int i = 0; i < 2; ++i)
        dialogs.answerMessageBox(QMessageBox::Ok);
    click(d, "btFind");
    QVERIFY(dialogs.waitAnswered(2, 20000));
    QCOMPARE(dialogs.titles(), (QStringList{"1-Wire устройство", "1-Wire устройство"}));
    QCOMPARE(dialogs.texts(), (QStringList{"Порт не активен!!!", "Порт не активен!!!"}));
    // The refused read ends its walk from the event loop.
    QTRY_VERIFY(!d.findChild<RegisterWalk *>()->isRunning());
    QTRY_VERIFY(idle(d));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

QTEST_MAIN(tst_dswire_modul)
#include "tst_dswire_modul.moc"
