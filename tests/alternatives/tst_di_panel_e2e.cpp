/*
 * Follows one register read from the button click through MainWindow and Modbus TCP to a simulated
 * module and back to the displays, then repeats it on a register that answers with an exception.
 * The settings folder is chosen in initTestCase(), before the window is made.
 */
#include <QtTest>

#include <QJsonArray>
#include <QJsonObject>
#include <QLCDNumber>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

#include "dialogfixture.h"
#include "di_panel.h"
#include "mainwindow.h"
#include "simprocess.h"
#include "windowfixture.h"

// The discrete input panel owned the way an owner wires it to the real main
// window under code 80, against a simulated module over Modbus TCP.
class tst_di_panel_e2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsThroughMainWindow();

private:
    QTemporaryDir m_dir;
};

void tst_di_panel_e2e::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_di_panel_e2e::readsThroughMainWindow()
{
    // Register 0x102 is set to fail reads (function 3) with exception 2, the Modbus code for an
    // illegal data address.
    const QJsonObject unit{{"name", "KX-16DI"},
                           {"holding", QJsonObject{{"0x100", 0x8001}, {"0x101", 0x0F0F}}},
                           {"faults", QJsonArray{QJsonObject{{"function", 3}, {"address", 0x102}, {"exception", 2}}}}};
    // Declared before the window, so it is destroyed after it.
    SimProcess sim;
    std::unique_ptr<MainWindow> w(newTcpWindow(sim, m_dir.path(), QJsonObject{{"units", QJsonObject{{"4", unit}}}},
                                               {{"Port/TimeOut", 2000}, {"Port/Retries", 0}}));
    QVERIFY(w);
    auto *panel = new DI_Panel(QStringLiteral("Входы"), 0, 16, w.get());
    w->connectPanel(panel);
    w->setReceiver(DI_Panel::PanelCode, panel);
    w->onSetCurrentID(4);
    // Cleared after the wiring, so that request 0 below is the first click's read and request 1
    // the second's.
    sim.clearLog();

    child<QLineEdit>(panel, "edAddr")->setText("0100");
    child<QPushButton>(panel, "btRead")->click();
    QTRY_COMPARE_WITH_TIMEOUT(panel->inputWord(), quint16(0x8001), 20000);
    QCOMPARE(child<QLCDNumber>(panel, "lcdDec")->intValue(), 32769);
    QCOMPARE(sim.requests().size(), 1);
    const SimRequest r = sim.requests().at(0);
    QCOMPARE(r.unit, 4);
    QCOMPARE(r.function, 3);
    // The typed "0100" is hexadecimal, hence 256.
    QCOMPARE(r.address, 256);
    QCOMPARE(r.count, 1);

    // An exception: named by the window, and the display stays as it was.
    child<QLineEdit>(panel, "edAddr")->setText("0102");
    child<QPushButton>(panel, "btRead")->click();
    const QString failure = QStringLiteral("Ошибка чтения рагистра: модуль ID:4 регистр 0x0102");
    // The log is what the test waits on, since a failed read changes nothing on the panel.
    QTRY_VERIFY_WITH_TIMEOUT(!w->runLog().filter(failure).isEmpty(), 20000);
    QCOMPARE(panel->inputWord(), quint16(0x8001));
    QCOMPARE(child<QLCDNumber>(panel, "lcdDec")->intValue(), 32769);
    QVERIFY(sim.requests().at(1).outcome.startsWith("exception"));

    // Takes the panel out of the window's receivers before both are destroyed. The type is spelled
    // out because nullptr gives the template nothing to deduce it from.
    w->setReceiver<DI_Panel>(DI_Panel::PanelCode, nullptr);
}

QTEST_MAIN(tst_di_panel_e2e)
#include "tst_di_panel_e2e.moc"
