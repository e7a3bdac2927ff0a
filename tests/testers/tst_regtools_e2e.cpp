/*
 * Drives a request dialog and a register sweep widget through the real main window, and checks
 * both the lines they list and the requests a simulated Modbus module logs. The simulator and the
 * window are built anew before each test and torn down after it, while the settings folder is set
 * once for the run. A test hooks its widget up to the window, clicks its buttons and waits with a
 * timeout, because the answers come in through the event loop. The simulator's log is cleared
 * before the clicks, so the whole log can be compared with the expected requests.
 */
#include <QtTest>

#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

#include "dialogfixture.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "readtest.h"
#include "simprocess.h"
#include "testdialog.h"
#include "windowfixture.h"

// The test request dialog and the read test widget owned the way an owner
// wires them to the real main window, against a simulated module over
// Modbus TCP.
class tst_regtools_e2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void testDialogReads();
    void readTestSweepsAndWrites();

private:
    QTemporaryDir m_dir;
    SimProcess *sim = nullptr;
    std::unique_ptr<MainWindow> w;
};

namespace {

// The read test's owner registers it under a code of its own.
const int ReadTestCode = 901;

// Takes the first list widget found below the given one, so the widget passed in must contain one.
QStringList listLines(QWidget *widget)
{
    QStringList lines;
    auto *list = widget->findChild<QListWidget *>();
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

// One line per request in the form unit:function address xcount, with "=value" added for each
// value written. A read of one register at 200 from unit 1 gives "1:3 200 x1", a write of 255 to
// 1792 gives "1:6 1792 x1=255".
QStringList logged(const QList<SimRequest> &requests)
{
    QStringList lines;
    for (const SimRequest &r : requests) {
        QString line = QStringLiteral("%1:%2 %3 x%4").arg(r.unit).arg(r.function).arg(r.address).arg(r.count);
        for (quint16 v : r.values)
            line += QStringLiteral("=%1").arg(v);
        lines << line;
    }
    return lines;
}

// Compares the whole caption, so "Read" would not find "Read array".
QPushButton *button(QWidget *widget, const QString &text)
{
    for (QPushButton *b : widget->findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    qWarning() << "no button" << text;
    return nullptr;
}

} // namespace

void tst_regtools_e2e::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Has to come before the first window is built, so that its settings go to the temporary
    // folder.
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_regtools_e2e::init()
{
    sim = new SimProcess;
    // Input registers 0 and 1 hold 100 and 200, holding registers 0x405 and 0x406 hold 7 and 8. A
    // function 3 read at address 300 is answered with exception 2, which the failure check below
    // relies on.
    const QJsonObject unit{{"name", "KX-8AI"},
                           {"input", QJsonObject{{"0", QJsonArray{100, 200}}}},
                           {"holding", QJsonObject{{"0x405", QJsonArray{7, 8}}}},
                           {"faults", QJsonArray{QJsonObject{{"function", 3}, {"address", 300}, {"exception", 2}}}}};
    // Retries are set to 0 because the tests compare the log exactly: the refused read at 300 may
    // appear only once.
    w.reset(newTcpWindow(*sim, m_dir.path(), QJsonObject{{"units", QJsonObject{{"1", unit}}}},
                         {{"Port/TimeOut", 2000}, {"Port/Retries", 0}}));
    QVERIFY(w);
}

void tst_regtools_e2e::cleanup()
{
    // The window goes before the simulator it is connected to.
    w.reset();
    delete sim;
    sim = nullptr;
}

void tst_regtools_e2e::testDialogReads()
{
    auto *dialog = new TestDialog(w.get());
    w->connectPanel(dialog);
    connect(dialog, &TestDialog::setCurrentId, w.get(), &MainWindow::onSetCurrentID);
    connect(dialog, &TestDialog::requestUnit, w.get(), &MainWindow::onRequestUnit);
    w->setReceiver(TestDialog::PanelCode, dialog);
    // Starts from an ID other than the dialog's own, so that finding 1 further down proves the
    // dialog's signal changed it.
    w->onSetCurrentID(5);
    dialog->show();

    sim->clearLog();
    child<QPushButton>(dialog, QStringLiteral("pushButton"))->click();
    // 19288 is 0x4b58, the value the sweep test expects at the same register, 0xc8.
    QTRY_COMPARE_WITH_TIMEOUT(listLines(dialog), QStringList({"A: 200 L: 1 Data: 19288"}), 20000);
    QCOMPARE(logged(sim->requests()), QStringList({"1:3 200 x1"}));
    QCOMPARE(w->currentID(), 1);

    // A register the module refuses: the failure reaches the dialog.
    child<QLineEdit>(dialog, QStringLiteral("lineEdit"))->setText(QStringLiteral("300"));
    child<QLineEdit>(dialog, QStringLiteral("lineEdit_2"))->setText(QStringLiteral("2"));
    child<QPushButton>(dialog, QStringLiteral("pushButton"))->click();
    // New lines are added below the old ones, so the failure is the second line.
    QTRY_COMPARE_WITH_TIMEOUT(listLines(dialog).size(), 2, 20000);
    QCOMPARE(listLines(dialog).last(), QStringLiteral("A: 300 L: 2 Ошибка чтения"));

    // "Request" goes to the main window, which sends nothing.
    child<QPushButton>(dialog, QStringLiteral("pushButton_2"))->click();
    // The two are the reads at 200 and 300 made since the log was cleared.
    QCOMPARE(sim->requests().size(), 2);

    // The window must forget the dialog before it is deleted. The type is spelled out because it
    // cannot be deduced from nullptr.
    w->setReceiver<TestDialog>(TestDialog::PanelCode, nullptr);
    delete dialog;
}

void tst_regtools_e2e::readTestSweepsAndWrites()
{
    auto *test = new ReadTest(w.get());
    w->connectPanel(test);
    w->setReceiver(ReadTestCode, test);
    w->onSetCurrentID(1);
    w->onSetCurrentModul(ReadTestCode);
    test->show();

    sim->clearLog();
    button(test, "Read array")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!test->isReading(), 60000);

    // The expected log is built from the widget's own table of reads, with function 4 for input
    // registers and 3 for holding registers.
    QStringList expected;
    for (const QModbusDataUnit &unit : ReadTest::sweepReads(0, 0x907))
        expected << QStringLiteral("1:%1 %2 x%3")
                        .arg(unit.registerType() == QModbusDataUnit::InputRegisters ? 4 : 3)
                        .arg(unit.startAddress())
                        .arg(unit.valueCount());
    // Since the list comes from the code under test, its size is pinned too; an empty table would
    // otherwise match an empty log.
    QCOMPARE(expected.size(), 54);
    QCOMPARE(logged(sim->requests()), expected);

    const QStringList lines = listLines(test);
    QCOMPARE(lines.size(), 54);
    // 0x64 and 0xc8 are the 100 and 200 given to the simulator in init().
    QCOMPARE(lines.value(0), QStringLiteral("0x0=0x64"));
    QCOMPARE(lines.value(1), QStringLiteral("0x1=0xc8"));
    QVERIFY(lines.contains(QStringLiteral("0xc8=0x4b58")));
    QVERIFY(lines.contains(QStringLiteral("0x405=0x7")));
    // No value was set for this register, and it reads as 0.
    QCOMPARE(lines.last(), QStringLiteral("0x907=0x0"));

    sim->clearLog();
    button(test, "Write")->click();
    // Sixteen single register writes (function 6) are expected, 0x700 to 0x70F. The value 255 is
    // what the field holds when the test leaves it alone.
    QStringList writes;
    for (int address = 0x700; address <= 0x70F; ++address)
        writes << QStringLiteral("1:6 %1 x1=255").arg(address);
    QTRY_COMPARE_WITH_TIMEOUT(sim->requests().size(), 16, 20000);
    QCOMPARE(logged(sim->requests()), writes);

    w->setReceiver<ReadTest>(ReadTestCode, nullptr);
    delete test;
}

QTEST_MAIN(tst_regtools_e2e)
#include "tst_regtools_e2e.moc"
