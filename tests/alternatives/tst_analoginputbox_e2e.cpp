#include <QtTest>

#include <QCheckBox>
#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

#include "analogchanel.h"
#include "analoginputbox.h"
#include "dialogfixture.h"
#include "mainwindow.h"
#include "registerpoll.h"
#include "simprocess.h"
#include "windowfixture.h"

// The analog input box owned the way an owner wires it to the real main
// window, against a simulated module over Modbus TCP.
class tst_analoginputbox_e2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readWriteAndPoll();

private:
    QTemporaryDir m_dir;
};

static QString req(int function, int address, int count)
{
    return QStringLiteral("%1 %2 x%3").arg(function).arg(address, 4, 16, QLatin1Char('0')).arg(count);
}

static QStringList requestsOf(const SimProcess &sim, int unit)
{
    QStringList list;
    for (const SimRequest &r : sim.requests())
        list << (r.unit == unit ? req(r.function, r.address, r.count) : QStringLiteral("unit %1").arg(r.unit));
    return list;
}

static QString ledText(AnalogInputBox *box, int n)
{
    return box->chanel(n)->findChild<QLabel *>("ledValue")->text();
}

void tst_analoginputbox_e2e::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_analoginputbox_e2e::readWriteAndPoll()
{
    const QJsonObject unit{
        {"name", "KX-4AI"},
        {"holding", QJsonObject{{"0x202", 0x08}, {"0x600", QJsonArray{0x000A, 0}},
                                {"0x700", QJsonArray{0x08, 0x09, 0x16, 0x0D}}, {"0x900", QJsonArray{0, 1, 2, 3}}}},
        {"input", QJsonObject{{"0", QJsonArray{100, 0xFFFF, 2, 3}}}}};
    SimProcess sim;
    std::unique_ptr<MainWindow> w(newTcpWindow(sim, m_dir.path(), QJsonObject{{"units", QJsonObject{{"2", unit}}}},
                                               {{"Port/TimeOut", 2000}, {"Port/Retries", 0}}));
    QVERIFY(w);

    // The owner shows the box in a window of its own: what it read there
    // is what its writes may carry (outside any window nothing counts).
    QDialog holder(w.get());
    auto *box = new AnalogInputBox("AI", 4, false, &holder);
    w->connectPanel(box);
    w->setReceiver(AnalogInputBox::PanelCode, box);
    w->onSetCurrentID(2);
    sim.clearLog();

    // The settings: eleven reads, one after the other.
    child<QPushButton>(box, "btReadParams")->click();
    QStringList sweep{req(3, 0x202, 1), req(3, 0x600, 1), req(3, 0x601, 1)};
    for (int n = 0; n < 4; ++n)
        sweep << req(3, 0x700 + n, 1);
    for (int n = 0; n < 4; ++n)
        sweep << req(3, 0x900 + n, 1);
    QTRY_COMPARE_WITH_TIMEOUT(requestsOf(sim, 2), sweep, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(box->chanel(3)->findChild<QLineEdit *>("edStatus")->text(),
                              QStringLiteral(" Недоступен "), 20000);
    QVERIFY(box->chanel(1)->isBlocked() && box->chanel(3)->isBlocked());

    // Write all: six single writes, paced by the window; 0x16 goes back.
    sim.clearLog();
    child<QPushButton>(box, "btWriteAll")->click();
    QTRY_COMPARE_WITH_TIMEOUT(sim.requests().size(), 6, 20000);
    QStringList written;
    for (const SimRequest &r : sim.requests()) {
        QCOMPARE(r.unit, 2);
        written << QStringLiteral("%1=%2").arg(r.address, 0, 16).arg(r.values.value(0), 0, 16);
    }
    QCOMPARE(written, QStringList({"600=a", "700=8", "701=9", "702=16", "703=d", "601=0"}));

    // The values.
    sim.clearLog();
    child<QPushButton>(box, "btReadData")->click();
    QTRY_COMPARE_WITH_TIMEOUT(ledText(box, 0), QStringLiteral("100"), 20000);
    QCOMPARE(ledText(box, 2), QStringLiteral("2"));
    QCOMPARE(requestsOf(sim, 2), QStringList({req(4, 0, 4)}));
    // Rows 1 and 3 are blocked: their lamps say so and keep it.
    QCOMPARE(ledText(box, 1), QStringLiteral("Block"));
    QTest::mouseClick(box->chanel(1)->findChild<QCheckBox *>("chkBlock"), Qt::LeftButton);
    child<QPushButton>(box, "btReadData")->click();
    QTRY_COMPARE_WITH_TIMEOUT(ledText(box, 1), QStringLiteral("-1"), 20000);

    // Polling follows the module, and stops when unticked.
    child<QLineEdit>(box, "edInterval")->setText("100");
    QCheckBox *autoRead = child<QCheckBox>(box, "chkAutoRead");
    QTest::mouseClick(autoRead, Qt::LeftButton);
    QVERIFY2(sim.setRegisters(2, "input", 0, {1234}), qPrintable(sim.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(ledText(box, 0), QStringLiteral("1234"), 20000);
    QTest::mouseClick(autoRead, Qt::LeftButton);
    QVERIFY(!box->findChild<RegisterPoll *>()->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(!box->findChild<RegisterPoll *>()->pending().isValid(), 20000);
    for (const SimRequest &r : sim.requests())
        QCOMPARE(req(r.function, r.address, r.count), req(4, 0, 4));

    w->setReceiver<AnalogInputBox>(AnalogInputBox::PanelCode, nullptr);
}

QTEST_MAIN(tst_analoginputbox_e2e)
#include "tst_analoginputbox_e2e.moc"
