// Over a serial line an answer carries no register address: nothing that
// sends on the main window's client may take a late answer for the next
// request. Runs the real main window over a pty pair against the
// simulator, whose register answers late: the road's own reads, and what
// sends on the lent client itself (the watchdog tab, the DS converter's
// dialog, the bus scan).

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

#include "dialogfixture.h"
#include "dswire_modul.h"
#include "findmoduldialog.h"
#include "linegate.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "ptypair.h"
#include "roadprobe.h"
#include "rtuclient.h"
#include "scanermodulname.h"
#include "simprocess.h"
#include "userwrite.h"
#include "wdtimer.h"
#include "windowfixture.h"

namespace {

const int ProbeCode = 77;

// The late answer: past the window's time-out of 500 ms.
const int LateMs = 700;

QJsonObject lateFault(int address, int times = 0)
{
    QJsonObject fault{{"function", 3}, {"address", address}, {"delay_ms", LateMs}};
    if (times > 0)
        fault.insert("times", times);
    return fault;
}

// "r A01" for a read of unit 1, "w 100=1" for a write; "@2 r C8" at another
// unit. The requests that settle a module (function 8, a read of input
// registers or bits) are left out; so are, when the code under test reads
// `readCount` registers a time, reads of holding registers of another
// count: the gate settles a module that answers by a read of a count no
// owed read has, where it answered before. Whether it must settle depends
// on when the answer owed by a timed-out try comes, so such reads are no
// part of what the test compares.
QStringList requestsOf(const SimProcess &sim, int readCount = 0)
{
    QStringList list;
    for (const SimRequest &r : sim.requests()) {
        const bool write = r.function == 5 || r.function == 6 || r.function == 15 || r.function == 16;
        // The program reads holding registers only: other requests settle a module.
        if (r.function != 3 && !write)
            continue;
        if (r.function == 3 && readCount > 0 && r.count != readCount)
            continue;
        QString line = r.unit == 1 ? QString() : QStringLiteral("@%1 ").arg(r.unit);
        line += (r.function == 3 ? QStringLiteral("r ") : QStringLiteral("w "))
                + QString::number(r.address, 16).toUpper();
        QStringList values;
        for (quint16 v : r.values)
            values << QString::number(v);
        if (!values.isEmpty())
            line += QLatin1Char('=') + values.join(QLatin1Char(','));
        list << line;
    }
    return list;
}

// `requests` are the tries of `late` (its first, and the retries its
// time-outs called for), then `rest`. A loaded machine that holds the
// event loop past a try's time-out lets the late answer in before the
// time-out is seen: the gate takes it, and no retry goes.
bool triesThen(const QStringList &requests, const QString &late, const QStringList &rest, int retries)
{
    int tries = 0;
    while (tries < requests.size() && requests.at(tries) == late)
        ++tries;
    return tries >= 1 && tries <= retries + 1 && requests.mid(tries) == rest;
}

QStringList items(QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

} // namespace

class tst_linegate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void lateAnswerIsNoOtherRegisters_data();
    void lateAnswerIsNoOtherRegisters();
    void lateEchoConfirmsNoOtherWrite();
    void reconnectWaitsOutTheOwedAnswer();
    void silentModuleEndsTheSweep();
    void silentModuleEndsTheClick();
    void lateModuleToldOnce();
    void goneReceiverSendsNothing();
    void watchdogTabWaitsForTheLine();
    void dsDialogWaitsForTheLine();
    void scanWaitsForTheLine_data();
    void scanWaitsForTheLine();

private:
    // The simulator on a pty pair with `units`, and a main window connected
    // to it over RTU (time-out 500 ms, `retries` retries); unit 1 is current.
    bool startWindow(const QJsonObject &units, int retries = 2);
    bool connectWindow();

    QTemporaryDir m_dir;
    std::unique_ptr<PtyPair> pty;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<ModalDialogHelper> dialogs;
    std::unique_ptr<MainWindow> w;
};

void tst_linegate::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_linegate::init()
{
    clearSettingsStore();
    useAddedSerialPortsOnly();
}

void tst_linegate::cleanup()
{
    w.reset();
    dialogs.reset();
    sim.reset();
    pty.reset();
    useSystemSerialPorts();
}

bool tst_linegate::startWindow(const QJsonObject &units, int retries)
{
    pty.reset(new PtyPair);
    sim.reset(new SimProcess);
    dialogs.reset(new ModalDialogHelper);
    w.reset(newRtuWindow(*sim, *pty, m_dir.path(), QJsonObject{{"units", units}}, {{"Port/Retries", retries}}));
    if (!w || !qobject_cast<RtuClient *>(w->modbusDevice()))
        return false;
    w->onSetCurrentID(1);
    return true;
}

bool tst_linegate::connectWindow()
{
    w->on_Connect();
    return qobject_cast<RtuClient *>(w->modbusDevice())
           && QTest::qWaitFor([this] { return w->modbusDevice()->state() == QModbusDevice::ConnectedState; }, 10000);
}

void tst_linegate::lateAnswerIsNoOtherRegisters_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("retries");
    // The time-out is 500 ms. The module answers one request at a time, so
    // each try of 0x601 holds up the answers to those after it. A retry
    // goes at once and takes whichever answer to 0x601 comes first.
    QTest::newRow("in time") << 150 << 2;
    QTest::newRow("700 ms") << 700 << 2;
    QTest::newRow("1200 ms, 3 retries") << 1200 << 3;
    QTest::newRow("1200 ms, no retry") << 1200 << 0;
    QTest::newRow("1700 ms, 2 retries") << 1700 << 2;
    QTest::newRow("1700 ms, no retry") << 1700 << 0;
    QTest::newRow("2500 ms, 3 retries") << 2500 << 3;
    QTest::newRow("2500 ms, no retry") << 2500 << 0;
}

// 0x601 answers after `delayMs`; 0x600 and 0x602, read right after it,
// hold 11 and 5, and 0x601 holds 1. A late 0x601 fails (after its retries)
// or shows its own value, and the answers it still owes never show as
// 0x600's or 0x602's: the module is settled first.
void tst_linegate::lateAnswerIsNoOtherRegisters()
{
    QFETCH(int, delayMs);
    QFETCH(int, retries);

    const QJsonObject unit{{"name", "ZRT4AI-M"},
                           {"holding", QJsonObject{{"0x600", QJsonArray{11, 1}}, {"0x602", 5}}},
                           {"faults", QJsonArray{QJsonObject{{"address", 0x601}, {"delay_ms", delayMs}}}}};
    QVERIFY(startWindow(QJsonObject{{"1", unit}}, retries));

    RoadProbe probe(ProbeCode);
    probe.wire(*w);
    probe.read(0x601);
    probe.read(0x600);
    probe.read(0x602);
    QTRY_COMPARE_WITH_TIMEOUT(probe.ended(), 3, 60000);

    QMap<int, quint16> shown;
    for (const QModbusDataUnit &reply : qAsConst(probe.replies)) {
        QVERIFY(!shown.contains(reply.startAddress()));
        shown.insert(reply.startAddress(), reply.value(0));
    }
    // A read of a module still settling may fail, but never shows another
    // register's value.
    for (int address : shown.keys())
        QCOMPARE(shown.value(address), quint16(address == 0x600 ? 11 : address == 0x601 ? 1 : 5));
    if (delayMs < 500)
        QCOMPARE(shown.size(), 3);

    // Tried as often as it took, one try after another; 0x600 and 0x602
    // went out only after a settling request of another count or function
    // (a settling read may also ask 0x601 again once nothing of its count
    // is owed).
    const QList<SimRequest> sent = sim->requests();
    QStringList heard;
    for (const SimRequest &r : sent)
        heard << QStringLiteral("fn%1 0x%2 x%3 %4").arg(r.function).arg(r.address, 0, 16).arg(r.count).arg(r.outcome);
    const auto isTry = [](const SimRequest &r) { return r.function == 3 && r.address == 0x601 && r.count == 1; };
    const auto isRead = [](const SimRequest &r) {
        return r.function == 3 && r.count == 1 && r.address >= 0x600 && r.address <= 0x602;
    };
    const int tries = int(std::find_if_not(sent.cbegin(), sent.cend(), isTry) - sent.cbegin());
    QVERIFY2(tries >= 1 && tries <= retries + 1, qPrintable(heard.join('\n')));
    const auto firstOther = std::find_if(sent.cbegin() + tries, sent.cend(),
                                         [](const SimRequest &r) { return r.function == 3 && r.address != 0x601; });
    if (delayMs > 500 && firstOther != sent.cend())
        QVERIFY2(std::any_of(sent.cbegin() + tries, firstOther, [&](const SimRequest &r) { return !isRead(r); }),
                 qPrintable(QStringLiteral("0x600 went out without a settling request\n") + heard.join('\n')));
    QCOMPARE(dialogs->unexpected(), QStringList());
}

// Without retries 0x601 is written and its echo comes 1200 ms late; 0x602,
// written by the next click while 0x601 is out, is refused with exception
// 2. The late echo confirms neither: the writer hears that 0x601 timed out
// and 0x602 was refused.
void tst_linegate::lateEchoConfirmsNoOtherWrite()
{
    const QJsonObject unit{{"holding", QJsonObject{{"0x600", QJsonArray{11, 1, 5}}}},
                           {"faults", QJsonArray{QJsonObject{{"function", 6}, {"address", 0x601}, {"delay_ms", 1200}},
                                                 QJsonObject{{"function", 6}, {"address", 0x602}, {"exception", 2}}}}};
    QVERIFY(startWindow(QJsonObject{{"1", unit}}, 0));

    RoadProbe probe(ProbeCode);
    probe.wire(*w);
    const UserWrite typed;
    probe.write(0x601, 7);
    QTRY_COMPARE_WITH_TIMEOUT(requestsOf(*sim), QStringList{"w 601=7"}, 10000);
    probe.write(0x602, 8);
    QTRY_COMPARE_WITH_TIMEOUT(probe.written.size(), 2, 30000);
    QCOMPARE(probe.written.value(0x601).isEmpty(), false);
    QVERIFY2(probe.written.value(0x601).contains(QStringLiteral("таймаута")), qPrintable(probe.written.value(0x601)));
    QVERIFY2(probe.written.value(0x602).contains(QStringLiteral("exception")), qPrintable(probe.written.value(0x602)));
    QCOMPARE(requestsOf(*sim), (QStringList{"w 601=7", "w 602=8"}));
    QCOMPARE(dialogs->unexpected(), QStringList());
}

// A new connection on the same line waits out the answer the old one
// still owes: 0x601 times out (no retry), the window disconnects and
// connects again at once, and 0x600, read then, shows its own 11.
void tst_linegate::reconnectWaitsOutTheOwedAnswer()
{
    const QJsonObject unit{{"holding", QJsonObject{{"0x600", QJsonArray{11, 1}}}},
                           {"faults", QJsonArray{QJsonObject{{"address", 0x601}, {"delay_ms", 1200}}}}};
    QVERIFY(startWindow(QJsonObject{{"1", unit}}, 0));

    RoadProbe probe(ProbeCode);
    probe.wire(*w);
    probe.read(0x601);
    QTRY_COMPARE_WITH_TIMEOUT(probe.failures.size(), 1, 10000);
    w->on_Disconnect();
    QTRY_COMPARE_WITH_TIMEOUT(w->modbusDevice()->state(), QModbusDevice::UnconnectedState, 10000);
    QVERIFY(connectWindow());
    probe.read(0x600);
    QTRY_COMPARE_WITH_TIMEOUT(probe.ended(), 2, 30000);
    QCOMPARE(probe.replies.size(), 1);
    QCOMPARE(probe.replies.first().startAddress(), 0x600);
    QCOMPARE(probe.replies.first().value(0), quint16(11));
}

// A module that is not on the line: the frame's first read waits for its
// tries, and the rest of the block is not asked; the frame says so.
void tst_linegate::silentModuleEndsTheSweep()
{
    QVERIFY(startWindow(QJsonObject{{"1", QJsonObject{{"name", "KX-8AI"}}}}, 3));
    w->onSetCurrentID(5);   // nobody there
    sim->clearLog();
    std::unique_ptr<QWidget> frame(w->buildFrame(QStringLiteral("open8AI")));
    QVERIFY(frame);
    frame->show();
    auto *status = child<QLabel>(frame.get(), "lbStatus");
    QTRY_VERIFY_WITH_TIMEOUT(status->text().contains(QStringLiteral("Модуль ID:5 не отвечает")), 30000);
    // One read, tried four times, and two settling requests (the echo,
    // then a read by another function), before the message.
    QList<int> addresses;
    int settling = 0;
    for (const SimRequest &request : sim->requests()) {
        if (request.function == 3)
            addresses << request.address;
        else
            ++settling;
    }
    QCOMPARE(addresses.size(), 4);
    QCOMPARE(QSet<int>(addresses.cbegin(), addresses.cend()).size(), 1);
    QCOMPARE(settling, 2);
}

// The writes of one click to a module that answers none of the tries of
// the first: that one is tried as often as the settings say, the rest are
// not sent and fail at once, named.
void tst_linegate::silentModuleEndsTheClick()
{
    QJsonArray silent;
    for (int address : {0x601, 0x602, 0x603})
        silent << QJsonObject{{"function", 6}, {"address", address}, {"silent", true}};
    // Nor does it answer the settling requests after them (the echo, a
    // read at 0).
    silent << QJsonObject{{"address", 0}, {"silent", true}};
    QVERIFY(startWindow(QJsonObject{{"1", QJsonObject{{"faults", silent}}}}, 2));

    RoadProbe probe(ProbeCode);
    probe.wire(*w);
    {
        const UserWrite typed;
        probe.write(0x601, 1);
        probe.write(0x602, 2);
        probe.write(0x603, 3);
    }
    QTRY_COMPARE_WITH_TIMEOUT(probe.written.size(), 3, 30000);
    QVERIFY2(probe.written.value(0x601).contains(QStringLiteral("таймаута")), qPrintable(probe.written.value(0x601)));
    QCOMPARE(probe.written.value(0x602), QStringLiteral("Модуль ID:1 не отвечает"));
    QCOMPARE(probe.written.value(0x603), QStringLiteral("Модуль ID:1 не отвечает"));
    QCOMPARE(requestsOf(*sim), (QStringList{"w 601=1", "w 601=1", "w 601=1"}));
    QVERIFY(w->runLog().contains(QStringLiteral("Не подтверждено: ID:1 регистр 0x0601 - ") + probe.written.value(0x601)
                                 + QStringLiteral(". Не записано: ID:1 регистры 0x0602, 0x0603 - Модуль ID:1 не отвечает")));
    QCOMPARE(dialogs->unexpected(), QStringList());
}

// A register that answers after its try has timed out: the frame's tab
// says that the module did not answer, until its answer comes late; then
// both the tab and the frame say that it answered late, and neither that
// it did not answer. (Without retries: an answer to a question asked twice
// could be either try's, and is told late by no try's time.)
void tst_linegate::lateModuleToldOnce()
{
    const QJsonObject unit{{"name", "KX-8AI"},
                           {"faults", QJsonArray{QJsonObject{{"function", 3}, {"address", 0x600}, {"delay_ms", 2500}}}}};
    QVERIFY(startWindow(QJsonObject{{"1", unit}}, 0));
    std::unique_ptr<ModulForm> frame(w->buildFrame(QStringLiteral("open8AI")));
    QVERIFY(frame);
    frame->show();
    auto *tab = frame->findChild<QTabWidget *>(QStringLiteral("tabWidget"))->widget(0);
    auto *tabStatus = child<QLabel>(tab, "lbStatus");
    child<QPushButton>(tab, "btReadParam")->click();
    QTRY_VERIFY_WITH_TIMEOUT(tabStatus->text().contains(QStringLiteral("Модуль ID:1 не отвечает")), 30000);
    const QString late = QStringLiteral("позже таймаута");
    QTRY_VERIFY_WITH_TIMEOUT(tabStatus->text().contains(late) && frameStatus(frame.get()).contains(late), 30000);
    QVERIFY2(tabStatus->text().startsWith(QStringLiteral("Статус: Ответ модуля ID:1 пришел через ")),
             qPrintable(tabStatus->text()));
    QVERIFY2(!tabStatus->text().contains(QStringLiteral("не отвечает")), qPrintable(tabStatus->text()));
    QVERIFY2(!frameStatus(frame.get()).contains(QStringLiteral("не отвечает")), qPrintable(frameStatus(frame.get())));
    QCOMPARE(dialogs->unexpected(), QStringList());
}

// A request waiting for the line whose receiver is gone (a dialog closed
// meanwhile) is never sent.
void tst_linegate::goneReceiverSendsNothing()
{
    const QJsonObject unit{{"holding", QJsonObject{{"0x600", QJsonArray{11, 1, 5}}}},
                           {"faults", QJsonArray{QJsonObject{{"address", 0x601}, {"delay_ms", 300}}}}};
    QVERIFY(startWindow(QJsonObject{{"1", unit}}));

    RoadProbe probe(ProbeCode);
    probe.wire(*w);
    probe.read(0x601);   // the line is busy for 300 ms
    QModbusClient *client = w->modbusDevice();
    auto *receiver = new QObject;
    bool heard = false;
    QVERIFY(LineGate::send(
        client, receiver, {QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x602, 1), 1},
        [&heard](QModbusReply *reply) {
            heard = true;
            reply->deleteLater();
        }));
    delete receiver;
    probe.read(0x600);
    QTRY_COMPARE_WITH_TIMEOUT(probe.ended(), 2, 10000);
    QCOMPARE(requestsOf(*sim), (QStringList{"r 601", "r 600"}));
    QVERIFY(!heard);
}

// The watchdog tab, lent the window's client, reads its configuration
// (0x0004: off, 0.4 s), whose first answer comes late, and then its status
// (0, not triggered): the late answer is not the status, and the tab takes
// the answer to its configuration once.
void tst_linegate::watchdogTabWaitsForTheLine()
{
    const QJsonObject unit{{"holding", QJsonObject{{"0xA00", QJsonArray{0, 4}}}},
                           {"faults", QJsonArray{lateFault(WDTimer::ConfigRegister, 1)}}};
    QVERIFY(startWindow(QJsonObject{{"1", unit}}));

    // As the output frames' opener makes it.
    WDTimer tab(1);
    tab.setModbusDevice(w->modbusDevice());
    auto *status = child<QLabel>(&tab, "lbStatus");
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Режим: Выкл.   Статус: Не сраб."), 20000);
    QVERIFY2(triesThen(requestsOf(*sim, 1), "r A01", {"r A00"}, 2), qPrintable(requestsOf(*sim).join(", ")));
    QCOMPARE(child<QLineEdit>(&tab, "edTime")->text(), QStringLiteral("0.4"));
    QCOMPARE(child<QCheckBox>(&tab, "chkEnable")->checkState(), Qt::Unchecked);
    QCOMPARE(child<QLabel>(&tab, "lbError")->text(), QString());
    QCOMPARE(dialogs->unexpected(), QStringList());
}

// The DS converter's dialog, lent the window's client, has found three
// sensors; the sensor order (3, 1, 2) is read, its first answer late, and
// the temperatures right after it: the late order is not taken for the
// temperatures, and the order taken once is the one composed anew.
void tst_linegate::dsDialogWaitsForTheLine()
{
    const QJsonObject unit{{"holding", QJsonObject{{"0x200", QJsonArray{1, 4, 0, 0, 0, 1}},
                                                   {"0x101", QJsonArray{3, 1, 2}}}},
                           {"faults", QJsonArray{lateFault(0x101, 1)}}};
    QVERIFY(startWindow(QJsonObject{{"1", unit}}));

    // As the window's opener lends it.
    DSWire_Modul d(1);
    d.setModbusDevice(w->modbusDevice());
    auto *status = child<QLabel>(&d, "lbStatus");
    auto *list = child<QListWidget>(&d, "dList");
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Статус: Считано: ID:1 регистры 0x200, 0x201, 0x205"), 20000);
    child<QPushButton>(&d, "btFind")->click();
    QTRY_VERIFY_WITH_TIMEOUT(requestsOf(*sim).contains(QStringLiteral("w 100=1")), 20000);
    // The converter's search found three sensors.
    QVERIFY2(sim->setRegisters(1, "holding", 0x100, {3}), qPrintable(sim->errorString()));
    QVERIFY2(sim->setRegisters(1, "holding", 1, {235, -55, 1000}), qPrintable(sim->errorString()));
    const QStringList temps{"Temp_1 23.5", "Temp_2 -5.5", "Temp_3 100"};
    QTRY_COMPARE_WITH_TIMEOUT(items(list), temps, 20000);

    sim->clearLog();
    list->clear();
    d.printStatus(QString());
    child<QPushButton>(&d, "pushButton_3")->click();   // the order
    child<QPushButton>(&d, "pushButton_2")->click();   // the temperatures
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Статус: Считано: ID:1 регистр 0x1 - температуры датчиков: 3"), 20000);
    QCOMPARE(items(list), temps);
    QVERIFY2(triesThen(requestsOf(*sim, 3), "r 101", {"r 1"}, 2), qPrintable(requestsOf(*sim).join(", ")));
    child<QPushButton>(&d, "pushButton")->click();     // ">>": the whole order
    QCOMPARE(items(child<QListWidget>(&d, "newList")), (QStringList{"NewSensor 3", "NewSensor 1", "NewSensor 2"}));
    QCOMPARE(dialogs->unexpected(), QStringList());
}

void tst_linegate::scanWaitsForTheLine_data()
{
    QTest::addColumn<bool>("alt");
    QTest::addColumn<QStringList>("reads");
    QTest::addColumn<QStringList>("found");

    // Unit 1's name answers late; unit 2 is not on the line. The scan asks
    // each once, without the settings' retries (an answer of another slave
    // address the client refuses by itself).
    QTest::newRow("next address") << false << QStringList{"r C8", "@2 r C8"} << QStringList();
    // Its series (0x31) comes next; the name's first word would pass for
    // series 8. Unit 2, which answered nothing, is settled first, and as
    // it does not answer that either its series is not asked.
    QTest::newRow("series after the name") << true << QStringList{"r C8", "r 2001", "@2 r C8"}
                                           << QStringList{"KX seria ID:1"};
}

// The bus scan on the window's client: a late answer is never taken for
// the next request of the scan.
void tst_linegate::scanWaitsForTheLine()
{
    QFETCH(bool, alt);
    QFETCH(QStringList, reads);
    QFETCH(QStringList, found);

    const QJsonObject unit{{"name", "KX-8AI"},
                           {"holding", QJsonObject{{"0x2001", 0x31}}},
                           {"faults", QJsonArray{lateFault(200)}}};
    QVERIFY(startWindow(QJsonObject{{"1", unit}}));

    // As the window's scan makes it.
    FindModulDialog dialog(w->modbusDevice());
    dialog.setInterval(10);
    dialog.setRange(1, 2);
    child<QCheckBox>(&dialog, "chkAlt")->setChecked(alt);
    dialogs->answerWith(runScanDialog());
    dialog.exec();
    QVERIFY(dialogs->waitAnswered());
    QVERIFY(dialog.isScaneComplete());
    QCOMPARE(requestsOf(*sim), reads);
    QCOMPARE(dialog.getScaner()->getFoundList(), found);
    QCOMPARE(dialogs->unexpected(), QStringList());
}

QTEST_MAIN(tst_linegate)
#include "tst_linegate.moc"
