#include <QtTest>

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QModbusReply>
#include <QModbusTcpClient>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <memory>

#include "faultpeer.h"
#include "findmoduldialog.h"
#include "modaldialoghelper.h"
#include "scanermodulname.h"
#include "simprocess.h"
#include "windowfixture.h"

namespace {

const int NameAddress = 200;
const int SeriaAddress = 0x2001;

// Everything a scan run through the dialog left behind.
struct ScanRun
{
    int result = -1;
    QStringList statuses;
    // For every request: how many replies the scanner had handled and how
    // many of the client's replies were still open when it was sent.
    QList<int> handledBeforeSend;
    QList<int> openBeforeSend;
    QStringList unexpectedDialogs;
};

QJsonObject unitWithName(const QString &name, int seria = -1)
{
    QJsonObject unit{{"name", name}};
    if (seria >= 0)
        unit.insert("holding", QJsonObject{{QString::number(SeriaAddress), seria}});
    return unit;
}

int openReplies(QModbusClient *client)
{
    int open = 0;
    for (QModbusReply *reply : client->findChildren<QModbusReply *>())
        if (!reply->isFinished())
            ++open;
    return open;
}

struct Req
{
    int unit;
    int address;
    int count;
    bool operator==(const Req &o) const
    {
        return unit == o.unit && address == o.address && count == o.count;
    }
};

char *toString(const Req &r)
{
    return QTest::toString(QStringLiteral("unit %1 addr %2 count %3").arg(r.unit).arg(r.address).arg(r.count));
}

// The name read of every address, each followed by its series read when
// the series option is on.
QList<Req> expectedReads(int first, int last, bool alt)
{
    QList<Req> reads;
    for (int a = first; a <= last; ++a) {
        reads << Req{a, NameAddress, 4};
        if (alt)
            reads << Req{a, SeriaAddress, 1};
    }
    return reads;
}

QList<Req> loggedReads(const SimProcess &sim)
{
    QList<Req> reads;
    for (const SimRequest &r : sim.requests())
        if (r.function == 3)
            reads << Req{r.unit, r.address, r.count};
    return reads;
}

} // namespace

class tst_BusScan : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void scanFindsModules_data();
    void scanFindsModules();
    void entriesOfNamesAndSeries();
    void rangeIsCutAtLastAddress_data();
    void rangeIsCutAtLastAddress();
    void scanNearLastAddress();
    void dialogFieldsStayWithinAddresses();
    void refusedRequestEndsScan();
    void lostConnectionEndsScan_data();
    void lostConnectionEndsScan();
    void replyCutShortDoesNotStopScan();
    void closeDuringScanIsNotComplete();

private:
    bool startSim(const QJsonObject &units, const QString &unknownUnit = QStringLiteral("exception"));
    bool connectClient(int timeoutMs);
    ScanRun runScan(FindModulDialog *dialog, bool alt,
                    std::function<void(FindModulDialog *, const QString &)> onStatus = {});

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<QModbusTcpClient> client;
};

void tst_BusScan::init()
{
    dir.reset(new QTemporaryDir);
    QVERIFY(dir->isValid());
    client.reset(new QModbusTcpClient);
}

void tst_BusScan::cleanup()
{
    client.reset();
    sim.reset();
    dir.reset();
}

bool tst_BusScan::startSim(const QJsonObject &units, const QString &unknownUnit)
{
    sim.reset(new SimProcess);
    return startTcpSim(*sim, dir->path(), {{"unknown_unit", unknownUnit}, {"units", units}});
}

bool tst_BusScan::connectClient(int timeoutMs)
{
    return connectTcpClient(*client, sim->port(), timeoutMs);
}

// Runs the dialog modally as the main window does, pressing Start once it
// is up. A dialog that never closes is rejected after a generous safety
// time so a broken scan fails the test instead of hanging it.
ScanRun tst_BusScan::runScan(FindModulDialog *dialog, bool alt,
                             std::function<void(FindModulDialog *, const QString &)> onStatus)
{
    ScanRun run;
    ModalDialogHelper dialogs;
    dialogs.ignoreWidget(dialog);

    int handled = 0;
    ScanerModulName *scaner = dialog->getScaner();
    connect(scaner, &ScanerModulName::nextAddress, dialog, [&handled] { ++handled; });
    connect(dialog, &FindModulDialog::sendStatus, dialog, [&](const QString &status) {
        run.statuses << status;
        if (status.startsWith(QStringLiteral("Поиск модуля ID:"))) {
            run.handledBeforeSend << handled;
            run.openBeforeSend << openReplies(client.get());
        }
        if (onStatus)
            onStatus(dialog, status);
    });

    dialog->findChild<QCheckBox *>("chkAlt")->setChecked(alt);
    QTimer::singleShot(0, dialog, [dialog] {
        QTest::mouseClick(dialog->findChild<QPushButton *>("btStart"), Qt::LeftButton);
    });
    QTimer safety;
    safety.setSingleShot(true);
    connect(&safety, &QTimer::timeout, dialog, &QDialog::reject);
    safety.start(120000);

    run.result = dialog->exec();
    run.unexpectedDialogs = dialogs.unexpected();
    disconnect(scaner, nullptr, dialog, nullptr);
    disconnect(dialog, &FindModulDialog::sendStatus, dialog, nullptr);
    return run;
}

void tst_BusScan::scanFindsModules_data()
{
    QTest::addColumn<QString>("unknownUnit");
    QTest::addColumn<bool>("alt");
    QTest::addColumn<QJsonArray>("faultsOf5");
    QTest::addColumn<QStringList>("found");

    // 0x31: only bits 0..3 carry the series code.
    QTest::newRow("names, absent units answer with exceptions")
        << "exception" << false << QJsonArray()
        << QStringList{"KXS-16DI ID:3", "ZRT4AI ID:5"};
    QTest::newRow("names, absent units stay silent")
        << "silent" << false << QJsonArray()
        << QStringList{"KXS-16DI ID:3", "ZRT4AI ID:5"};
    QTest::newRow("names and series")
        << "exception" << true << QJsonArray()
        << QStringList{"KXS-16DI ID:3", "KX seria ID:3", "ZRT4AI ID:5", "ZRT seria ID:5"};
    QTest::newRow("series read refused by one module")
        << "exception" << true
        << QJsonArray{QJsonObject{{"function", 3}, {"address", SeriaAddress}, {"exception", 2}}}
        << QStringList{"KXS-16DI ID:3", "KX seria ID:3", "ZRT4AI ID:5"};
    QTest::newRow("name read of one module unanswered")
        << "exception" << false
        << QJsonArray{QJsonObject{{"address", NameAddress}, {"silent", true}}}
        << QStringList{"KXS-16DI ID:3"};
}

void tst_BusScan::scanFindsModules()
{
    QFETCH(QString, unknownUnit);
    QFETCH(bool, alt);
    QFETCH(QJsonArray, faultsOf5);
    QFETCH(QStringList, found);

    QJsonObject unit5 = unitWithName("ZRT4AI", 3);
    unit5.insert("faults", faultsOf5);
    QVERIFY(startSim({{"3", unitWithName("KXS-16DI", 0x31)}, {"5", unit5}}, unknownUnit));
    QVERIFY(connectClient(300));

    FindModulDialog dialog(client.get());
    dialog.setInterval(10);
    dialog.setRange(1, 5);
    const ScanRun run = runScan(&dialog, alt);

    QCOMPARE(run.result, 1);
    QVERIFY(dialog.isScaneComplete());
    QCOMPARE(dialog.getScaner()->getFoundList(), found);
    QCOMPARE(run.unexpectedDialogs, QStringList());

    // Units 1..5 in order, one request at a time: each goes out only after
    // the reply before it was handled.
    const QList<Req> reads = expectedReads(1, 5, alt);
    QCOMPARE(loggedReads(*sim), reads);
    QCOMPARE(run.handledBeforeSend.size(), reads.size());
    for (int i = 0; i < reads.size(); ++i) {
        QCOMPARE(run.handledBeforeSend.at(i), i);
        QCOMPARE(run.openBeforeSend.at(i), 0);
    }

    QCOMPARE(run.statuses.first(), QStringLiteral("Старт, поиска модулей"));
    QCOMPARE(run.statuses.last(), QStringLiteral("Поиск закончен"));
    QVERIFY(run.statuses.contains(QStringLiteral("Поиск модуля ID: 0x0003 REG: 0x00C8")));
    QCOMPARE(run.statuses.contains(QStringLiteral("Поиск модуля ID: 0x0003 REG: 0x2001")), alt);
    for (const int absent : {1, 2, 4})
        QVERIFY(run.statuses.contains(QStringLiteral("Модуль не найден или неверный адрес %1").arg(absent)));

    auto *bar = dialog.findChild<QProgressBar *>("prBar");
    QCOMPARE(bar->maximum(), reads.size());
    QCOMPARE(bar->value(), reads.size());
    QVERIFY(!dialog.findChild<QPushButton *>("btStart")->isEnabled());
    QVERIFY(dialog.isHidden());
}

void tst_BusScan::entriesOfNamesAndSeries()
{
    // Name registers are rendered as text (bytes outside 0x20..0x7F left
    // out); the series code is bits 0..3 of register 0x2001.
    const auto unit = [](const QJsonArray &name, int seria) {
        return QJsonObject{{"holding", QJsonObject{{QString::number(NameAddress), name},
                                                  {QString::number(SeriaAddress), seria}}}};
    };
    QVERIFY(startSim({
        {"1", unit({0x4B58, 0x2D38, 0x4149, 0x00C8}, 0)},
        {"2", unit({0, 0, 0, 0}, 8)},
        {"3", unit({0x4B58, 0x3300, 0, 0}, 9)},
        {"4", unit({0x4B58, 0x3400, 0, 0}, 0xFFF3)},
        {"5", unit({0x4B58, 0x3500, 0, 0}, 15)},
    }));
    QVERIFY(connectClient(1000));

    FindModulDialog dialog(client.get());
    dialog.setInterval(10);
    dialog.setRange(1, 5);
    const ScanRun run = runScan(&dialog, true);

    QCOMPARE(run.result, 1);
    const QStringList expected{
        "KX-8AI ID:1", "Not seria ID:1",
        " ID:2", "XP seria ID:2",
        "KX3 ID:3", QStringLiteral("Серия ХХ ID:3"),
        "KX4 ID:4", "ZRT seria ID:4",
        "KX5 ID:5", QStringLiteral("Серия ХХ ID:5"),
    };
    QCOMPARE(dialog.getScaner()->getFoundList(), expected);
}

void tst_BusScan::rangeIsCutAtLastAddress_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("alt");
    QTest::addColumn<int>("requests");

    QTest::newRow("whole range") << 1 << 247 << false << 247;
    QTest::newRow("ends past 247") << 240 << 20 << false << 8;
    QTest::newRow("ends past 247, with series") << 240 << 20 << true << 16;
    QTest::newRow("last address only") << 247 << 1 << false << 1;
    QTest::newRow("starts past 247") << 248 << 5 << false << 0;
    QTest::newRow("starts at broadcast address") << 0 << 3 << false << 2;
    QTest::newRow("empty count") << 5 << 0 << false << 0;
    QTest::newRow("negative count") << 5 << -3 << true << 0;
}

void tst_BusScan::rangeIsCutAtLastAddress()
{
    QFETCH(int, start);
    QFETCH(int, count);
    QFETCH(bool, alt);
    QFETCH(int, requests);

    ScanerModulName scaner(client.get());
    QCOMPARE(scaner.setRange(start, count, 10, alt), requests);
}

void tst_BusScan::scanNearLastAddress()
{
    QVERIFY(startSim({{"247", unitWithName("KX-8AI")}}));
    QVERIFY(connectClient(1000));

    FindModulDialog dialog(client.get());
    dialog.setInterval(10);
    dialog.setRange(245, 10);
    QCOMPARE(dialog.findChild<QSpinBox *>("spRange")->value(), 3);
    const ScanRun run = runScan(&dialog, false);

    QCOMPARE(run.result, 1);
    QCOMPARE(loggedReads(*sim), expectedReads(245, 247, false));
    QCOMPARE(dialog.getScaner()->getFoundList(), QStringList{"KX-8AI ID:247"});
    // A scan that ran to its end reports what the fields showed.
    QCOMPARE(dialog.getStart(), 245);
    QCOMPARE(dialog.getRange(), 3);
}

void tst_BusScan::dialogFieldsStayWithinAddresses()
{
    FindModulDialog dialog(client.get());
    auto *spStart = dialog.findChild<QSpinBox *>("spStart");
    auto *spRange = dialog.findChild<QSpinBox *>("spRange");
    QCOMPARE(spStart->minimum(), 1);
    QCOMPARE(spStart->maximum(), 247);
    QCOMPARE(spRange->maximum(), 247);
    // Three digits show whole at the dialog's own size.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    for (QSpinBox *box : {spStart, spRange})
        QVERIFY2(box->width() >= box->minimumSizeHint().width(), qPrintable(box->objectName()));

    // The members keep what the caller passed; the fields are clamped.
    dialog.setRange(240, 20);
    QCOMPARE(dialog.getStart(), 240);
    QCOMPARE(dialog.getRange(), 20);
    QCOMPARE(spStart->value(), 240);
    QCOMPARE(spRange->maximum(), 8);
    QCOMPARE(spRange->value(), 8);
    QCOMPARE(dialog.findChild<QProgressBar *>("prBar")->maximum(), 8);

    spStart->setValue(247);
    QCOMPARE(spRange->value(), 1);
    spStart->setValue(100);
    QCOMPARE(spRange->maximum(), 148);
    spRange->setValue(200);
    QCOMPARE(spStart->value() + spRange->value() - 1, 247);
}

void tst_BusScan::refusedRequestEndsScan()
{
    // A client that was never connected refuses every request: the scan
    // ends at the first one, as cut short, not as a scan that found nothing.
    FindModulDialog dialog(client.get());
    dialog.setInterval(10);
    dialog.setRange(1, 3);
    const ScanRun run = runScan(&dialog, true);

    QCOMPARE(run.result, 0);
    QVERIFY(!dialog.isScaneComplete());
    QVERIFY(dialog.getScaner()->isLinkLost());
    QVERIFY(dialog.getScaner()->getFoundList().isEmpty());
    const QString prefix = QStringLiteral("Ошибка! Чтение имени: ");
    const QStringList refused = run.statuses.filter(prefix);
    QCOMPARE(refused.size(), 1);
    // The client's own error text follows the prefix.
    QVERIFY(refused.first().size() > prefix.size());
    QCOMPARE(run.statuses.last(), QStringLiteral("Поиск модулей прерван: соединение потеряно"));
    QVERIFY(!run.statuses.contains(QStringLiteral("Поиск закончен")));
    QCOMPARE(dialog.findChild<QProgressBar *>("prBar")->value(), 0);
}

// A reply whose header comes without its body would leave the read
// pending for good: past the read deadline the address counts as not
// found, the link is opened again and the scan goes on.
void tst_BusScan::replyCutShortDoesNotStopScan()
{
    FaultPeer peer;
    peer.unitModes.insert(2, FaultPeer::CutFrame);
    QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
    QVERIFY(connectTcpClient(*client, peer.serverPort(), 300));

    FindModulDialog dialog(client.get());
    dialog.setInterval(10);
    dialog.setRange(1, 3);
    const ScanRun run = runScan(&dialog, false);

    QCOMPARE(run.result, 1);
    QVERIFY(dialog.isScaneComplete());
    QCOMPARE(dialog.getScaner()->getFoundList(), (QStringList{"KXKYKZK[ ID:1", "KXKYKZK[ ID:3"}));
    QVERIFY(run.statuses.contains(QStringLiteral("Модуль не найден или неверный адрес 2")));
    QCOMPARE(run.statuses.last(), QStringLiteral("Поиск закончен"));
    QCOMPARE(peer.requests, 3);
    QCOMPARE(client->state(), QModbusDevice::ConnectedState);
    QVERIFY(run.unexpectedDialogs.isEmpty());
}

void tst_BusScan::lostConnectionEndsScan_data()
{
    QTest::addColumn<bool>("inFlight");   // the line goes while a request waits for its reply

    QTest::newRow("between requests") << false;
    QTest::newRow("request in flight") << true;
}

void tst_BusScan::lostConnectionEndsScan()
{
    QFETCH(bool, inFlight);

    QJsonObject second = unitWithName("KX-8AI");
    if (inFlight)
        second.insert("faults", QJsonArray{QJsonObject{{"address", NameAddress}, {"delay_ms", 3000}}});
    QVERIFY(startSim({{"1", unitWithName("KXS-16DI")}, {"2", second}, {"3", unitWithName("KX-8AI")}}));
    QVERIFY(connectClient(20000));

    FindModulDialog dialog(client.get());
    dialog.setInterval(10);
    dialog.setRange(1, 3);
    if (inFlight) {
        // The peer goes away while unit 2 is being asked.
        connect(&dialog, &FindModulDialog::sendStatus, client.get(), [this](const QString &status) {
            if (status == QStringLiteral("Поиск модуля ID: 0x0002 REG: 0x00C8"))
                QTimer::singleShot(0, client.get(), [this] { sim->stop(); });
        });
    } else {
        // The line goes down once the first reply has been handled.
        connect(dialog.getScaner(), &ScanerModulName::nextAddress, client.get(), [this] {
            if (client->state() == QModbusDevice::ConnectedState)
                client->disconnectDevice();
        });
    }
    const ScanRun run = runScan(&dialog, false);

    QVERIFY(!dialog.isScaneComplete());
    QVERIFY(dialog.getScaner()->isLinkLost());
    QCOMPARE(dialog.getScaner()->getFoundList(), QStringList{"KXS-16DI ID:1"});
    QCOMPARE(run.statuses.last(), QStringLiteral("Поиск модулей прерван: соединение потеряно"));
    QVERIFY(!run.statuses.contains(QStringLiteral("Поиск модуля ID: 0x0003 REG: 0x00C8")));
    QVERIFY(!run.statuses.contains(QStringLiteral("Поиск закончен")));
    // The closed line does not turn a module into a missing one.
    QVERIFY(run.statuses.filter(QStringLiteral("Модуль не найден")).isEmpty());
    QCOMPARE(dialog.findChild<QProgressBar *>("prBar")->value(), 1);
}

void tst_BusScan::closeDuringScanIsNotComplete()
{
    QJsonObject slow = unitWithName("KX-8AI");
    slow.insert("faults", QJsonArray{QJsonObject{{"address", NameAddress}, {"delay_ms", 3000}}});
    QVERIFY(startSim({{"2", slow}}));
    QVERIFY(connectClient(20000));

    auto *dialog = new FindModulDialog(client.get());
    dialog->setInterval(10);
    dialog->setRange(1, 5);
    // The user changes the count before pressing Start, then presses
    // Escape while the second module is being asked.
    dialog->findChild<QSpinBox *>("spRange")->setValue(4);
    const ScanRun run = runScan(dialog, false, [](FindModulDialog *d, const QString &status) {
        if (status == QStringLiteral("Поиск модуля ID: 0x0002 REG: 0x00C8"))
            QTimer::singleShot(0, d, [d] { QTest::keyClick(d, Qt::Key_Escape); });
    });

    QCOMPARE(run.result, 0);
    QVERIFY(!dialog->isScaneComplete());
    QVERIFY(!run.statuses.contains(QStringLiteral("Поиск закончен")));
    QCOMPARE(dialog->getStart(), 1);
    QCOMPARE(dialog->getRange(), 5);

    // The dialog goes while the reply of unit 2 is still on its way; the
    // reply must then reach nobody, and nothing more is asked.
    QCOMPARE(openReplies(client.get()), 1);
    delete dialog;
    QTRY_COMPARE_WITH_TIMEOUT(openReplies(client.get()), 0, 30000);
    QCOMPARE(loggedReads(*sim), expectedReads(1, 2, false));
}

QTEST_MAIN(tst_BusScan)
#include "tst_busscan.moc"
