/*
 * Drives the output panel by mouse and checks the Modbus requests that arrive at a simulated TCP
 * module. A click goes from the panel through BaseModul and MainWindow to SimProcess, whose
 * request log is what the writes are judged by. The log is cleared once after the set-up, so each
 * expected size is a running total, from 2 up to 4. The steps build on each other: the register
 * write and the last click depend on the outputs switched before them.
 */
#include <QtTest>

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QModbusClient>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

#include "basemodul.h"
#include "dialogfixture.h"
#include "do_modul.h"
#include "qledlabel.h"
#include "mainwindow.h"
#include "modulview.h"
#include "simprocess.h"
#include "windowfixture.h"

// The discrete output panel in a module view, writing through a base module
// whose parent is the real main window, to a simulated module over TCP.
class tst_do_modul_e2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writesThroughMainWindow();

private:
    QTemporaryDir m_dir;
};

// Puts a request in the form unit:function address=values, with the values in hex and the rest in
// decimal. "2:6 0=8001" is function 6 (write single register) on unit 2, address 0, value 0x8001.
static QString line(const SimRequest &r)
{
    QStringList values;
    for (quint16 v : r.values)
        values << QString::number(v, 16);
    return QStringLiteral("%1:%2 %3=%4").arg(r.unit).arg(r.function).arg(r.address).arg(values.join(','));
}

void tst_do_modul_e2e::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_do_modul_e2e::writesThroughMainWindow()
{
    const QString mapPath = m_dir.filePath(QStringLiteral("map.xml"));
    {
        // The inner block closes the file at its end, so the whole map is on disk before the base
        // module lists it.
        QFile f(mapPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<MODULS><Modul Name=\"KX-16DO\"><RTU Name=\"Выходы\" Addr=\"0x0000\" Len=\"16\" Reg=\"2\"/>"
                "<RTU Name=\"Слово\" Addr=\"0x0000\" Len=\"1\" Reg=\"4\"/></Modul></MODULS>");
    }
    const QJsonObject unit{{"name", "KX-16DO"},
                           {"coils", QJsonObject{{"0", QJsonArray{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}}},
                           {"holding", QJsonObject{{"0", 0}}}};
    SimProcess sim;
    std::unique_ptr<MainWindow> w(newTcpWindow(sim, m_dir.path(), QJsonObject{{"units", QJsonObject{{"2", unit}}}},
                                               {{"Port/TimeOut", 2000}, {"Port/Retries", 0}}));
    QVERIFY(w);
    writeStore({{QStringLiteral("Main/PathRtuFile"), mapPath}});
    w->onSetCurrentID(2);

    // The owner: a view for the module, a base module on the main window
    // listing the map the settings name, and the panel.
    auto *view = new ModulView(QStringLiteral("KXS-16DO"), w.get());
    connect(view, &ModulView::reconnect, w.get(), &MainWindow::on_Connect);
    auto *modul = new BaseModul(QString(), QStringLiteral("KX-16DO"), w.get());
    QCOMPARE(modul->rtuLines(), QStringList({"Список RTU команд модуля KX-16DO", "Выходы; A:0x0000; L:16",
                                             "Слово; A:0x0000; L:1"}));
    auto *panel = new DO_Modul;
    panel->setBaseModul(modul);
    view->addTab(panel, QStringLiteral(" [Выходы] "));
    view->showFirstTab();
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    sim.clearLog();

    QTest::mouseClick(child<QCheckBox>(panel, "chkClick"), Qt::LeftButton);
    QTest::mouseClick(panel->outputLed(0), Qt::LeftButton);
    QTest::mouseClick(panel->outputLed(15), Qt::LeftButton);
    // The writes are asynchronous, so the log is polled until the count is reached, for at most 20
    // seconds.
    QTRY_COMPARE_WITH_TIMEOUT(sim.requests().size(), 2, 20000);
    QCOMPARE(line(sim.requests().at(0)), QStringLiteral("2:5 0=1"));
    QCOMPARE(line(sim.requests().at(1)), QStringLiteral("2:5 15=1"));

    child<QPushButton>(panel, "btWriteOut")->click();
    QTRY_COMPARE_WITH_TIMEOUT(sim.requests().size(), 3, 20000);
    // Outputs 0 and 15 are on from the two clicks: bit 0 is 0x0001 and bit 15 is 0x8000, together
    // 0x8001.
    QCOMPARE(line(sim.requests().at(2)), QStringLiteral("2:6 0=8001"));

    // "Восстановить связь..." brings a dropped connection back.
    QVERIFY(disconnectAndWait(*w));
    child<QPushButton>(view, "btReconnect")->click();
    QTRY_VERIFY_WITH_TIMEOUT(w->modbusDevice() && w->modbusDevice()->state() == QModbusDevice::ConnectedState, 20000);
    QTest::mouseClick(panel->outputLed(15), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(sim.requests().size(), 4, 20000);
    // Output 15 was on before the connection dropped and the panel still holds that state, so this
    // click switches it off and writes 0.
    QCOMPARE(line(sim.requests().at(3)), QStringLiteral("2:5 15=0"));
}

QTEST_MAIN(tst_do_modul_e2e)
#include "tst_do_modul_e2e.moc"
