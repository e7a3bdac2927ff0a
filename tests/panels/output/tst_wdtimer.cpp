#include <QtTest>

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QModbusTcpClient>
#include <QPointer>
#include <QPushButton>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTimer>

#include "gatedline.h"
#include "dialogfixture.h"
#include "modaldialoghelper.h"
#include "moduleorder.h"
#include "ptypair.h"
#include "simprocess.h"
#include "wdtimer.h"
#include "windowfixture.h"

// The watchdog tab on a client of its own against the simulator: what it
// reads on opening, what each of its controls writes (and refuses to
// write), the host-OK broadcast, and the failures it shows.
class tst_wdtimer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void opening_data();
    void opening();
    void controls_data();
    void controls();
    void hostOk_data();
    void hostOk();
    void hostOkBroadcastsUntilStopped();
    void failuresShown();
    void refusedEnableGoesBack_data();
    void refusedEnableGoesBack();
    void refusedTimeKeepsItsMark();
    void unreadNotWritten();
    void followsFrameAddress_data();
    void followsFrameAddress();
    void noClient();
    void rtuBroadcastUnanswered();

private:
    QTemporaryDir m_dir;
};

namespace {

const int Unit = 7;
const QString BadTime = QStringLiteral("Неверно установлен таймаут!!!");

QJsonObject profile(int config, int status, bool failConfig = false)
{
    QJsonObject unit{{"name", "KXS-4AO"}, {"holding", QJsonObject{{"2560", QJsonArray{status, config, 0}}}}};
    if (failConfig)
        unit.insert("faults", QJsonArray{QJsonObject{{"function", 3}, {"address", 0xA01}, {"exception", 2}}});
    return QJsonObject{{"units", QJsonObject{{QString::number(Unit), unit},
                                             {"0", QJsonObject{{"holding", QJsonObject{{"2562", 0}}}}}}}};
}

// profile() whose module answers a write of 0x0A01 with the exception `code`.
QJsonObject profileRefusingA01(int config, int status, int code)
{
    QJsonObject sim = profile(config, status);
    QJsonObject units = sim["units"].toObject();
    QJsonObject unit = units[QString::number(Unit)].toObject();
    unit.insert("faults", QJsonArray{QJsonObject{{"function", 6}, {"address", 0xA01}, {"exception", code}}});
    units.insert(QString::number(Unit), unit);
    sim.insert("units", units);
    return sim;
}

// "r A01" for a read, "w A01=011E" for a write, "@0 w A02=0032" at another unit.
QStringList requestsOf(const SimProcess &sim, int skipUnit = -1)
{
    QStringList list;
    for (const SimRequest &r : sim.requests()) {
        if (r.unit == skipUnit)
            continue;
        QString line = r.unit == Unit ? QString() : QStringLiteral("@%1 ").arg(r.unit);
        line += (r.function == 3 ? QStringLiteral("r ") : QStringLiteral("w "))
                + QString::number(r.address, 16).toUpper();
        for (quint16 v : r.values)
            line += QStringLiteral("=%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
        list << line;
    }
    return list;
}

// A read at unit 99 on the same connection, once the client's keeper
// holds nothing of the module for its turn: once it is answered, every
// request sent before it is in the simulator's log.
bool settle(QModbusClient &client)
{
    ModuleOrder *order = ModuleOrder::of(&client);
    if (!QTest::qWaitFor([order] { return order->waiting(Unit) == 0; }, 10000))
        return false;
    QModbusReply *reply = client.sendReadRequest(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0, 1), 99);
    if (!reply)
        return false;
    const bool done = reply->isFinished() || QSignalSpy(reply, &QModbusReply::finished).wait(10000);
    reply->deleteLater();
    return done;
}

struct Tab
{
    QCheckBox *enable;
    QCheckBox *host;
    QLineEdit *time;
    QLabel *status;
    QLabel *error;
    QPushButton *set;
    QPushButton *reset;
    QTimer *hostTimer;
};

Tab widgets(WDTimer *tab)
{
    return {child<QCheckBox>(tab, "chkEnable"), child<QCheckBox>(tab, "chkHost"),
            child<QLineEdit>(tab, "edTime"),    child<QLabel>(tab, "lbStatus"),
            child<QLabel>(tab, "lbError"),      child<QPushButton>(tab, "btSet"),
            child<QPushButton>(tab, "btReset"), child<QTimer>(tab, "hostTimer")};
}

// The simulator and a client connected to it.
struct Bench
{
    SimProcess sim;
    QModbusTcpClient client;
};

bool startBench(Bench &bench, const QString &folder, const QJsonObject &profile)
{
    return startTcpSim(bench.sim, folder, profile) && connectTcpClient(bench.client, bench.sim.port(), 3000);
}

// Opens a tab on the bench and waits for its two opening reads.
bool openTab(Bench &bench, QScopedPointer<WDTimer> &tab)
{
    tab.reset(new WDTimer(Unit));
    tab->setModbusDevice(&bench.client);
    if (!settle(bench.client))
        return false;
    const bool read = requestsOf(bench.sim, 99) == QStringList{"r A01", "r A00"};
    bench.sim.clearLog();
    return read;
}

} // namespace

void tst_wdtimer::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void tst_wdtimer::opening_data()
{
    QTest::addColumn<int>("config");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("time");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("line");

    QTest::newRow("enabled 3 s") << 0x011E << 0 << "3" << true << "Режим: Вкл.   Статус: Не сраб.";
    QTest::newRow("2.5 s, triggered") << 0x0019 << 4 << "2.5" << false << "Режим: Выкл.   Статус: Сраб.";
    QTest::newRow("25.5 s, status 5") << 0x01FF << 5 << "25.5" << true << "Режим: Вкл.   Статус: Не сраб.";
    // A time the module holds is shown as it is, without a box.
    QTest::newRow("no time") << 0x0000 << 3 << "0" << false << "Режим: Выкл.   Статус: Не сраб.";
}

void tst_wdtimer::opening()
{
    QFETCH(int, config);
    QFETCH(int, status);
    QFETCH(QString, time);
    QFETCH(bool, enabled);
    QFETCH(QString, line);

    Bench bench;
    QVERIFY(startBench(bench, m_dir.path(), profile(config, status)));
    ModalDialogHelper dialogs;
    QScopedPointer<WDTimer> tab;
    QVERIFY(openTab(bench, tab));
    const Tab w = widgets(tab.data());

    QTRY_COMPARE(w.status->text(), line);
    QCOMPARE(w.time->text(), time);
    QCOMPARE(w.enable->isChecked(), enabled);
    QVERIFY(w.error->text().isEmpty());
    // Showing what was read writes nothing.
    QVERIFY(settle(bench.client));
    QCOMPARE(requestsOf(bench.sim, 99), QStringList());
    QCOMPARE(dialogs.titles(), QStringList());
}

void tst_wdtimer::controls_data()
{
    QTest::addColumn<int>("config");        // read on opening
    QTest::addColumn<QString>("time");      // typed before the press
    QTest::addColumn<QString>("press");     // set, enable, reset
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<bool>("refused");      // the time box came
    QTest::addColumn<bool>("enabledAfter");

    const QString set = QStringLiteral("set");
    const QString enable = QStringLiteral("enable");
    const QString reset = QStringLiteral("reset");
    QTest::newRow("set 2.5") << 0x0019 << "2.5" << set << QStringList{"w A01=0019"} << false << false;
    QTest::newRow("set 2.5 enabled") << 0x011E << "2.5" << set << QStringList{"w A01=0119"} << false << true;
    QTest::newRow("set 2,5") << 0x0019 << "2,5" << set << QStringList{"w A01=0019"} << false << false;
    QTest::newRow("enable 0,5") << 0x001E << "0,5" << enable << QStringList{"w A01=0105", "r A01", "r A00"} << false << true;
    QTest::newRow("set 2.3") << 0x0019 << "2.3" << set << QStringList{"w A01=0017"} << false << false;
    QTest::newRow("set 2.35 refused") << 0x0019 << "2.35" << set << QStringList() << true << false;
    QTest::newRow("set 2.30") << 0x0019 << "2.30" << set << QStringList{"w A01=0017"} << false << false;
    QTest::newRow("set 0.1") << 0x0019 << "0.1" << set << QStringList{"w A01=0001"} << false << false;
    QTest::newRow("set 25.5") << 0x0019 << "25.5" << set << QStringList{"w A01=00FF"} << false << false;
    QTest::newRow("set 30 refused") << 0x0019 << "30" << set << QStringList() << true << false;
    QTest::newRow("set 25.6 refused") << 0x0019 << "25.6" << set << QStringList() << true << false;
    QTest::newRow("set 0.05 refused") << 0x0019 << "0.05" << set << QStringList() << true << false;
    QTest::newRow("set letters refused") << 0x0019 << "abc" << set << QStringList() << true << false;
    QTest::newRow("set empty refused") << 0x0019 << "" << set << QStringList() << true << false;
    QTest::newRow("set negative refused") << 0x0019 << "-1" << set << QStringList() << true << false;
    QTest::newRow("enable 3.0") << 0x001E << "3.0" << enable << QStringList{"w A01=011E", "r A01", "r A00"} << false << true;
    QTest::newRow("disable 3.0") << 0x011E << "3.0" << enable << QStringList{"w A01=001E", "r A01", "r A00"} << false << false;
    QTest::newRow("enable 30 refused") << 0x001E << "30" << enable << QStringList() << true << false;
    QTest::newRow("disable 0.05 refused") << 0x011E << "0.05" << enable << QStringList() << true << true;
    // The enable goes off with the reset, and both are read back.
    QTest::newRow("reset enabled") << 0x011E << "3.0" << reset
                                   << QStringList{"w A00=0000", "w A01=001E", "r A01", "r A00"} << false << false;
    QTest::newRow("reset disabled") << 0x001E << "3.0" << reset << QStringList{"w A00=0000", "r A00"} << false
                                    << false;
}

void tst_wdtimer::controls()
{
    QFETCH(int, config);
    QFETCH(QString, time);
    QFETCH(QString, press);
    QFETCH(QStringList, sent);
    QFETCH(bool, refused);
    QFETCH(bool, enabledAfter);

    Bench bench;
    QVERIFY(startBench(bench, m_dir.path(), profile(config, 0)));
    ModalDialogHelper dialogs;
    QScopedPointer<WDTimer> tab;
    QVERIFY(openTab(bench, tab));
    const Tab w = widgets(tab.data());
    QTRY_COMPARE(w.enable->isChecked(), (config & 0x100) != 0);

    if (refused)
        dialogs.answerMessageBox(QMessageBox::Ok);
    w.time->setText(time);
    if (press == QLatin1String("set"))
        w.set->click();
    else if (press == QLatin1String("enable"))
        w.enable->click();
    else
        w.reset->click();
    QVERIFY(settle(bench.client));

    // The enable box's write is read back, with the status; nothing more
    // follows once those have been answered.
    QTRY_COMPARE(requestsOf(bench.sim, 99), sent);
    QVERIFY(settle(bench.client));
    QCOMPARE(requestsOf(bench.sim, 99), sent);
    QCOMPARE(w.enable->isChecked(), enabledAfter);
    QTRY_VERIFY(w.status->text().startsWith(enabledAfter ? QStringLiteral("Режим: Вкл.")
                                                         : QStringLiteral("Режим: Выкл.")));
    if (refused) {
        QCOMPARE(dialogs.titles(), QStringList{"Установка таймера"});
        QCOMPARE(dialogs.texts().size(), 1);
        QVERIFY2(dialogs.texts().value(0).startsWith(BadTime + "\n"), qPrintable(dialogs.texts().value(0)));
    } else {
        QCOMPARE(dialogs.titles(), QStringList());
    }
    QCOMPARE(dialogs.unexpected(), QStringList());
    QVERIFY(w.error->text().isEmpty());
}

void tst_wdtimer::hostOk_data()
{
    QTest::addColumn<QString>("time");
    QTest::addColumn<int>("period");   // 0: refused

    QTest::newRow("0.1") << "0.1" << 50;
    QTest::newRow("3.0") << "3.0" << 1500;
    QTest::newRow("25.5") << "25.5" << 12750;
    QTest::newRow("30") << "30" << 0;
    QTest::newRow("0.05") << "0.05" << 0;
    QTest::newRow("0.15") << "0.15" << 0;
    QTest::newRow("-1") << "-1" << 0;
    QTest::newRow("letters") << "x" << 0;
}

// The period of the host-OK ticks, or the refusal of a time out of range.
void tst_wdtimer::hostOk()
{
    QFETCH(QString, time);
    QFETCH(int, period);

    Bench bench;
    QVERIFY(startBench(bench, m_dir.path(), profile(0x1E, 0)));
    ModalDialogHelper dialogs;
    QScopedPointer<WDTimer> tab;
    QVERIFY(openTab(bench, tab));
    const Tab w = widgets(tab.data());

    if (!period)
        dialogs.answerMessageBox(QMessageBox::Ok);
    w.time->setText(time);
    w.host->click();
    QCOMPARE(w.host->isChecked(), period != 0);
    QCOMPARE(w.hostTimer->isActive(), period != 0);
    if (period) {
        QCOMPARE(w.hostTimer->interval(), period);
        QVERIFY(!w.hostTimer->isSingleShot());
        QCOMPARE(dialogs.titles(), QStringList());
    } else {
        QCOMPARE(dialogs.texts().size(), 1);
        QVERIFY2(dialogs.texts().value(0).startsWith(BadTime + "\n"), qPrintable(dialogs.texts().value(0)));
        QVERIFY(settle(bench.client));
        QCOMPARE(requestsOf(bench.sim, 99), QStringList());
    }
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_wdtimer::hostOkBroadcastsUntilStopped()
{
    Bench bench;
    QVERIFY(startBench(bench, m_dir.path(), profile(0x1E, 0)));
    QScopedPointer<WDTimer> tab;
    QVERIFY(openTab(bench, tab));
    const Tab w = widgets(tab.data());
    auto broadcasts = [&bench] { return requestsOf(bench.sim, 99).count(QStringLiteral("@0 w A02=0032")); };

    w.time->setText(QStringLiteral("0.1"));
    w.host->click();
    QTRY_VERIFY_WITH_TIMEOUT(broadcasts() >= 3, 20000);
    for (const SimRequest &r : bench.sim.requests()) {
        if (r.unit == 0)
            QCOMPARE(r.function, 6);   // a single-register write
    }
    // Switched off: the ticks stop and the status is read.
    w.host->click();
    QVERIFY(!w.hostTimer->isActive());
    QVERIFY(settle(bench.client));
    QCOMPARE(requestsOf(bench.sim, 99).last(), QStringLiteral("r A00"));
    QVERIFY(w.error->text().isEmpty());

    // Switched on again, then the tab goes with its frame: so do the ticks.
    bench.sim.clearLog();
    w.host->click();
    QTRY_VERIFY_WITH_TIMEOUT(broadcasts() >= 1, 20000);
    QPointer<QTimer> timer = w.hostTimer;
    tab.reset();
    QVERIFY(!timer);
    QVERIFY(settle(bench.client));
    const int sent = broadcasts();
    QVERIFY(settle(bench.client));
    QCOMPARE(broadcasts(), sent);
}

void tst_wdtimer::failuresShown()
{
    Bench bench;
    QVERIFY(startBench(bench, m_dir.path(), profile(0x11E, 4, true)));
    QScopedPointer<WDTimer> tab;
    QVERIFY(openTab(bench, tab));
    const Tab w = widgets(tab.data());

    // The exception at 0xA01 is named with the module's address; the
    // status read still shows, the configuration shows nothing.
    const QString failedA01 = QStringLiteral("Ошибка: ID:7 регистр 0x0A01 - ");
    QTRY_COMPARE(w.status->text(), QStringLiteral("Режим: -   Статус: Сраб."));
    QVERIFY2(w.error->text().startsWith(failedA01), qPrintable(w.error->text()));
    QVERIFY(w.error->text().size() > failedA01.size());
    QCOMPARE(w.time->text(), QString());
    QCOMPARE(w.enable->checkState(), Qt::PartiallyChecked);

    // The user's own time and enable go out and are read back; the read
    // back fails as every read of 0xA01 does: the line says it was the
    // read after the write, and the box shows nothing known.
    QTest::keyClicks(w.time, QStringLiteral("3.0"));
    w.enable->click();
    QVERIFY(settle(bench.client));
    QTRY_COMPARE(requestsOf(bench.sim, 99), (QStringList{"w A01=011E", "r A01", "r A00"}));
    QTRY_VERIFY2(w.error->text().startsWith(failedA01 + QStringLiteral("чтение после записи: ")),
                 qPrintable(w.error->text()));
    QTRY_COMPARE(w.status->text(), QStringLiteral("Режим: -   Статус: Сраб."));
    QCOMPARE(w.enable->checkState(), Qt::PartiallyChecked);

    // The connection drops: requests that cannot be sent are named too.
    bench.client.disconnectDevice();
    QTRY_COMPARE(bench.client.state(), QModbusDevice::UnconnectedState);
    w.reset->click();
    QVERIFY2(w.error->text().startsWith(QStringLiteral("Ошибка: ID:7 регистр 0x0A00 - ")), qPrintable(w.error->text()));
}

void tst_wdtimer::refusedEnableGoesBack_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("why");
    QTest::newRow("0x03 refuses") << 3 << "Write response error: Modbus-Ошибка протокола (Mobus exception: 0x3)";
    QTest::newRow("0x04 leaves it open")
        << 4
        << "Write response error: запись не подтверждена, Modbus-Ошибка протокола (Mobus exception: 0x4): сбой "
           "модуля, его состояние неизвестно";
}

// The module answers the enable bit's write with an exception: the box
// goes back to what the module has, read back after the write, and the
// error line says why, by what the code means (a refusal, or a write the
// module may have taken).
void tst_wdtimer::refusedEnableGoesBack()
{
    QFETCH(int, code);
    QFETCH(QString, why);
    Bench bench;
    QVERIFY(startBench(bench, m_dir.path(), profileRefusingA01(0x01E, 0, code)));
    QScopedPointer<WDTimer> tab;
    QVERIFY(openTab(bench, tab));
    const Tab w = widgets(tab.data());
    QTRY_COMPARE(w.time->text(), QStringLiteral("3"));
    QCOMPARE(w.enable->checkState(), Qt::Unchecked);

    w.enable->click();
    QTRY_COMPARE(requestsOf(bench.sim, 99), (QStringList{"w A01=011E", "r A01", "r A00"}));
    QTRY_COMPARE(w.enable->checkState(), Qt::Unchecked);
    QCOMPARE(w.error->text(), QStringLiteral("Ошибка: ID:7 регистр 0x0A01 - ") + why);
    QCOMPARE(w.status->text(), QStringLiteral("Режим: Выкл.   Статус: Не сраб."));
}

// A typed time the module refused stays marked on the error line until a
// write of it is confirmed: the reset confirmed after it, and the good
// read of the status, do not end it.
void tst_wdtimer::refusedTimeKeepsItsMark()
{
    Bench bench;
    QVERIFY(startBench(bench, m_dir.path(), profileRefusingA01(0x01E, 4, 2)));
    QScopedPointer<WDTimer> tab;
    QVERIFY(openTab(bench, tab));
    const Tab w = widgets(tab.data());
    QTRY_COMPARE(w.time->text(), QStringLiteral("3"));

    const QString refused = QStringLiteral("Ошибка: ID:7 регистр 0x0A01 - Write response error: Modbus-Ошибка "
                                           "протокола (Mobus exception: 0x2)");
    w.time->selectAll();
    QTest::keyClicks(w.time, QStringLiteral("5.5"));
    w.set->click();
    QTRY_COMPARE(w.error->text(), refused);
    QCOMPARE(w.time->text(), QStringLiteral("5.5"));

    w.reset->click();
    QVERIFY(settle(bench.client));
    QTRY_COMPARE(requestsOf(bench.sim, 99), (QStringList{"w A01=0037", "w A00=0000", "r A00"}));
    QTRY_COMPARE(w.status->text(), QStringLiteral("Режим: Выкл.   Статус: Не сраб."));
    QCOMPARE(w.error->text(), refused);
}

// With the configuration unread, nothing of it is written: not the time
// shown before, not an enable bit nobody set. The reset, a command, goes.
void tst_wdtimer::unreadNotWritten()
{
    Bench bench;
    QVERIFY(startBench(bench, m_dir.path(), profile(0x11E, 0, true)));
    ModalDialogHelper dialogs;
    QScopedPointer<WDTimer> tab;
    QVERIFY(openTab(bench, tab));
    const Tab w = widgets(tab.data());
    const QString refused = QStringLiteral("Ошибка: ID:7 регистр 0x0A01 - Сначала считайте параметры модуля");

    QTRY_COMPARE(w.status->text(), QStringLiteral("Режим: -   Статус: Не сраб."));
    w.set->click();
    QCOMPARE(w.error->text(), refused);
    // Host feeding needs a time read or typed.
    w.host->click();
    QVERIFY(!w.host->isChecked());
    QCOMPARE(w.error->text(), QStringLiteral("Ошибка: ID:7 регистр 0x0A02 - Сначала считайте параметры модуля"));
    w.reset->click();
    QVERIFY(settle(bench.client));
    QTRY_COMPARE(requestsOf(bench.sim, 99), (QStringList{"w A00=0000", "r A00"}));
    QCOMPARE(w.enable->checkState(), Qt::PartiallyChecked);
    // A time typed, the enable bit still unknown.
    QTest::keyClicks(w.time, QStringLiteral("2.0"));
    w.set->click();
    QCOMPARE(w.error->text(), refused);
    QVERIFY(settle(bench.client));
    QTRY_COMPARE(requestsOf(bench.sim, 99), (QStringList{"w A00=0000", "r A00"}));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_wdtimer::followsFrameAddress_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QStringList>("sent");   // after the change and a press of " Установить "
    QTest::newRow("module 8") << 8 << QStringList{"@8 r A01", "@8 r A00", "@8 w A01=0005"};
    QTest::newRow("broadcast 0 refused") << 0 << QStringList();
    QTest::newRow("248 refused") << 248 << QStringList();
}

// The frame's "Установить  ID": the tab reads the module at the new
// address and writes there; an address outside 1..247 gets nothing.
void tst_wdtimer::followsFrameAddress()
{
    QFETCH(int, id);
    QFETCH(QStringList, sent);

    QJsonObject p = profile(0x11E, 0);
    QJsonObject units = p.value("units").toObject();
    units.insert("8", QJsonObject{{"holding", QJsonObject{{"2560", QJsonArray{4, 0x0005, 0}}}}});
    p.insert("units", units);
    Bench bench;
    QVERIFY(startBench(bench, m_dir.path(), p));
    QScopedPointer<WDTimer> tab;
    QVERIFY(openTab(bench, tab));
    const Tab w = widgets(tab.data());
    QTRY_COMPARE(w.status->text(), QStringLiteral("Режим: Вкл.   Статус: Не сраб."));

    tab->onModulIDChanged(id);
    if (id == 8)
        QTRY_COMPARE(w.status->text(), QStringLiteral("Режим: Выкл.   Статус: Сраб."));
    else
        QCOMPARE(w.status->text(), QStringLiteral("Режим: -   Статус: -"));
    w.set->click();
    QVERIFY(settle(bench.client));
    QCOMPARE(requestsOf(bench.sim, 99), sent);
    if (id != 8)
        QVERIFY2(w.error->text().contains(QStringLiteral("ID:%1").arg(id)), qPrintable(w.error->text()));
}

void tst_wdtimer::noClient()
{
    ModalDialogHelper dialogs;
    WDTimer tab(Unit);
    const Tab w = widgets(&tab);
    tab.setModbusDevice(nullptr);
    QCOMPARE(w.error->text(), QStringLiteral("Ошибка: ID:7 регистр 0x0A00 - Порт не активен!"));
    QCOMPARE(w.status->text(), QStringLiteral("Режим: -   Статус: -"));

    // A client that goes away is never used again.
    auto *client = new QModbusTcpClient;
    tab.setModbusDevice(client);
    delete client;
    w.error->clear();
    QTest::keyClicks(w.time, QStringLiteral("3.0"));
    w.enable->click();
    QCOMPARE(w.error->text(), QStringLiteral("Ошибка: ID:7 регистр 0x0A01 - Порт не активен!"));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// On a serial line nobody answers the broadcast; the tab does not take
// that for a failure.
void tst_wdtimer::rtuBroadcastUnanswered()
{
    PtyPair pty;
    QVERIFY2(pty.open(), qPrintable(pty.errorString()));
    SimProcess sim;
    QVERIFY2(sim.startRtu(SimProcess::writeProfile(m_dir.path(), profile(0x1E, 0)), pty.simEnd()),
             qPrintable(sim.errorString()));
    GatedLine line(pty.programEnd());
    RtuClient &client = line.client;
    QVERIFY2(line.open(), qPrintable(client.errorString()));

    WDTimer tab(Unit);
    const Tab w = widgets(&tab);
    tab.setModbusDevice(&client);
    QTRY_COMPARE_WITH_TIMEOUT(requestsOf(sim), (QStringList{"r A01", "r A00"}), 20000);
    QTRY_COMPARE(w.time->text(), QStringLiteral("3"));

    w.host->click();   // 3.0 s: every 1500 ms
    QVERIFY(w.hostTimer->isActive());
    QVERIFY(QMetaObject::invokeMethod(w.hostTimer, "timeout"));
    QTRY_VERIFY_WITH_TIMEOUT(sim.requests().size() == 3, 20000);
    const SimRequest broadcast = sim.requests().last();
    QCOMPARE(broadcast.unit, 0);
    QCOMPARE(broadcast.function, 6);
    QCOMPARE(broadcast.address, 0xA02);
    QCOMPARE(broadcast.values, QVector<quint16>{1500});
    QCOMPARE(broadcast.outcome, QStringLiteral("silent"));
    w.host->click();
    // The status read after it is answered: the line is still good, and no
    // failure was shown for the broadcast.
    QTRY_COMPARE_WITH_TIMEOUT(requestsOf(sim).last(), QStringLiteral("r A00"), 20000);
    QVERIFY2(w.error->text().isEmpty(), qPrintable(w.error->text()));
}

QTEST_MAIN(tst_wdtimer)
#include "tst_wdtimer.moc"
