/*
 * Runs a register map reader and a register table dialog, both connected to one real main window,
 * and compares the requests that reach the simulated unit. Each of the two is registered with the
 * window under its own code. The reader makes a full pass first, then the dialog reads and writes
 * single registers, and finally the reader's data and finish count must be unchanged. The request
 * log is cleared before each phase, so the expected lists start from zero.
 */
#include <QtTest>

#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>

#include <memory>

#include "basemoduldialog.h"
#include "childbasemodul.h"
#include "convert.h"
#include "dialogfixture.h"
#include "mainwindow.h"
#include "rtubasemodul.h"
#include "simprocess.h"
#include "windowfixture.h"

namespace {

const QString Fixture = QStringLiteral(KX_TEST_DATA_DIR "/rtumap.xml");
// Codes this owner registers its reader and dialog under.
const int ReaderCode = 700;
const int DialogCode = 701;

// The address is printed in decimal, so register 0x600 appears as addr=1536 in the expected
// strings.
QString request(const SimRequest &r)
{
    return QStringLiteral("unit=%1 fn=%2 addr=%3 count=%4").arg(r.unit).arg(r.function).arg(r.address).arg(r.count);
}

// Keeps the order of the simulator's log, so comparing the list checks sequence and number of
// requests, not just presence.
QStringList requests(const SimProcess &sim)
{
    QStringList lines;
    for (const SimRequest &r : sim.requests())
        lines << request(r);
    return lines;
}

bool clickHolding(BaseModulDialog *d, const QString &name)
{
    return clickTableItem(child<QTableWidget>(d, "tableHlRegs"), name);
}

} // namespace

// The map reader with its face and the register table dialog, owned the
// way an owner wires them to the real main window, against a simulated
// "KX-8AI" at unit 3 over Modbus TCP.
class tst_registermap_e2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsAndWritesThroughMainWindow();

private:
    QTemporaryDir m_dir;
};

// Settings go to the temporary folder before a window is created, which keeps the test off the
// user's own configuration.
void tst_registermap_e2e::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_registermap_e2e::readsAndWritesThroughMainWindow()
{
    const QJsonObject unit{{"name", "KX-8AI"},
                           {"holding", QJsonObject{{"0x200", 3}, {"0x201", 5}, {"0x600", 0x0F}}}};
    SimProcess sim;
    // Declared after sim, so the window is destroyed while the simulator still exists.
    std::unique_ptr<MainWindow> w(newTcpWindow(sim, m_dir.path(), QJsonObject{{"units", QJsonObject{{"3", unit}}}},
                                               {{"Port/TimeOut", 2000}, {"Port/Retries", 0}}));
    QVERIFY(w);

    // The reader and its face.
    auto *reader = new RTUBaseModul(w.get());
    w->connectPanel(reader);
    w->setReceiver(ReaderCode, reader);
    reader->setModulParam(3, ReaderCode, QStringLiteral("KX-8AI"), Fixture);
    QCOMPARE(w->currentID(), 3);
    ChildBaseModul face(reader);
    // The spy must exist before the click, or a quick pass could end unseen.
    QSignalSpy ends(reader, &RTUBaseModul::endRead);
    // Another module made current between set-up and pass.
    w->onSetCurrentID(5);
    // The pass must still address unit 3: the expected requests below say unit=3 although 5 is now
    // current.
    w->onSetCurrentModul(20);
    sim.clearLog();

    QPushButton *readHL = nullptr;
    for (QPushButton *b : face.findChildren<QPushButton *>()) {
        if (b->text() == QStringLiteral("Read HL"))
            readHL = b;
    }
    QVERIFY(readHL);
    readHL->click();
    QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, 30000);
    // These are the decimal forms of the keys checked below, for example 200 is 0xC8 and 522 is
    // 0x20A. Neighbours 512 and 513 are expected as two requests, not one joined read.
    QCOMPARE(requests(sim), (QStringList{"unit=3 fn=3 addr=200 count=4", "unit=3 fn=3 addr=212 count=4",
                                         "unit=3 fn=3 addr=512 count=1", "unit=3 fn=3 addr=513 count=1",
                                         "unit=3 fn=3 addr=517 count=1", "unit=3 fn=3 addr=522 count=1",
                                         "unit=3 fn=3 addr=1536 count=1"}));
    const QMap<int, QModbusDataUnit> read = reader->readUnits();
    QCOMPARE(read.keys(), (QList<int>{0xC8, 0xD4, 0x200, 0x201, 0x205, 0x20A, 0x600}));
    QCOMPARE(registersToText(read.value(0xC8).values()), QStringLiteral("KX-8AI"));
    QCOMPARE(read.value(0x600).values(), QVector<quint16>{0x0F});
    auto *list = face.findChild<QListWidget *>();
    QCOMPARE(list->count(), 7);
    QCOMPARE(list->item(6)->text(), QStringLiteral("REG: HL A: 0600h L: 1 DATA: 0xF"));

    // The register table dialog.
    auto *dialog = new BaseModulDialog(QStringLiteral("Регистры модуля"), QStringLiteral("KX-8AI"), w.get());
    QVERIFY(dialog->loadMap(Fixture));
    w->connectPanel(dialog);
    w->setReceiver(DialogCode, dialog);
    // Unit 5 was left current above, and the dialog has been given no unit number, so 3 is
    // restored here.
    w->onSetCurrentID(3);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    sim.clearLog();

    QVERIFY(clickHolding(dialog, QStringLiteral("Имя модуля")));
    QTRY_COMPARE_WITH_TIMEOUT(child<QLineEdit>(dialog, "edHLText")->text(), QStringLiteral("KX-8AI"), 20000);
    QCOMPARE(requests(sim), QStringList{"unit=3 fn=3 addr=200 count=4"});

    QVERIFY(clickHolding(dialog, QStringLiteral("Маска каналов")));
    QTRY_COMPARE_WITH_TIMEOUT(child<QLineEdit>(dialog, "edDLo")->text(), QStringLiteral("15"), 20000);
    child<QLineEdit>(dialog, "edWriteHL")->setText(QStringLiteral("255"));
    child<QPushButton>(dialog, "btWriteHL")->click();
    // Two reads and one write since the log was cleared make three requests, so the write is at
    // index 2.
    QTRY_COMPARE_WITH_TIMEOUT(sim.requests().size(), 3, 20000);
    const SimRequest write = sim.requests().at(2);
    QCOMPARE(request(write), QStringLiteral("unit=3 fn=6 addr=1536 count=1"));
    QCOMPARE(write.values, QVector<quint16>{255});
    // The reader was not handed the dialog's answers.
    QCOMPARE(ends.count(), 1);
    QCOMPARE(reader->readUnits().value(0xC8).values(), read.value(0xC8).values());

    // The template argument is spelled out because it cannot be deduced from nullptr.
    w->setReceiver<RTUBaseModul>(ReaderCode, nullptr);
    w->setReceiver<BaseModulDialog>(DialogCode, nullptr);
}

QTEST_MAIN(tst_registermap_e2e)
#include "tst_registermap_e2e.moc"
