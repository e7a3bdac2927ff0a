#include <algorithm>
#include <QtTest>

#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QModbusClient>
#include <QPushButton>
#include <QTemporaryDir>

#include "dialogfixture.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "simprocess.h"
#include "windowfixture.h"

// A module frame on a simulated module, through the real main window: the
// frame reads the common register block, shows it and writes it back.
class tst_modulform_e2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void readAndWriteBlock();
    void readErrorMarksTheFieldAndGoesOn();
    void replyAfterTheFrameClosed();

private:
    // Starts the simulator with unit 3 and returns a main window that
    // connects to it.
    MainWindow *connectedWindow(SimProcess &sim, const QJsonArray &faults = QJsonArray());
    // What an opener does with a frame before running it.
    static ModulForm *openFrame(MainWindow *w, bool autoRead);

    QTemporaryDir m_dir;
};

void tst_modulform_e2e::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_modulform_e2e::init()
{
    clearSettingsStore();
}

MainWindow *tst_modulform_e2e::connectedWindow(SimProcess &sim, const QJsonArray &faults)
{
    QJsonObject unit{{"name", "KX-8AI"},
                     {"holding", QJsonObject{{"212", QJsonArray{0x312E, 0x3035, 0, 0}},   // "1.05"
                                             {"512", 3}, {"513", 6}, {"517", 1}, {"522", 0x0201}}},
                     {"faults", faults}};
    return newTcpWindow(sim, m_dir.path(), QJsonObject{{"units", QJsonObject{{"3", unit}}}},
                        {{"Port/TimeOut", 2000}, {"Port/Retries", 0}, {"Port/TimeWrite", 50}});
}

ModulForm *tst_modulform_e2e::openFrame(MainWindow *w, bool autoRead)
{
    auto *f = newWiredFrame(w, QStringLiteral("DE8VE"), QStringLiteral("8(16) аналоговых входов"), autoRead);
    // The module sits at address 3.
    f->setID(3);
    child<QPushButton>(f, "btID")->click();
    return f;
}

void tst_modulform_e2e::readAndWriteBlock()
{
    SimProcess sim;
    ModalDialogHelper dialogs;
    QScopedPointer<MainWindow> w(connectedWindow(sim));
    QVERIFY(w);
    QVERIFY(w->modbusDevice());
    QTRY_COMPARE_WITH_TIMEOUT(w->modbusDevice()->state(), QModbusDevice::ConnectedState, 10000);
    QCOMPARE(w->currentID(), 1);

    ModulForm *f = openFrame(w.data(), true);
    QCOMPARE(w->currentID(), 3);

    // The frame reads the block by itself.
    QTRY_COMPARE_WITH_TIMEOUT(frameStatus(f), QStringLiteral("Чтение параметров соединения, завершено"), 20000);
    QList<QPair<int, int>> reads;
    for (const SimRequest &r : sim.requests({3})) {
        QCOMPARE(r.unit, 3);
        reads << qMakePair(r.address, r.count);
    }
    const QList<QPair<int, int>> block = {{200, 4}, {212, 4}, {512, 1}, {513, 1}, {517, 1}, {522, 1}};
    QCOMPARE(reads, block);
    QCOMPARE(w->currentModul(), 20);
    QVERIFY(w->runLog().contains(
        QStringLiteral("Ответ модуля MID: 20 SlaveID: 3 REG: HL_REG ADDR: 0x00C8 LEN: 4")));

    QCOMPARE(child<QLineEdit>(f, "edModulName")->text(), QStringLiteral("KX-8AI"));
    QCOMPARE(child<QLineEdit>(f, "edVersion")->text(), QStringLiteral("1.05"));
    QCOMPARE(child<QLineEdit>(f, "edAddr")->text(), QStringLiteral("3"));
    QCOMPARE(child<QComboBox>(f, "cbSpeed")->currentText(), QStringLiteral("9600"));
    QCOMPARE(child<QComboBox>(f, "cbProtocol")->currentText(), QStringLiteral("Modbus"));
    QCOMPARE(child<QComboBox>(f, "cbStop")->currentText(), QStringLiteral("1"));
    QCOMPARE(child<QComboBox>(f, "cbParity")->currentText(), QStringLiteral("Event"));

    // Change the settings and write the block back as a packet list.
    sim.clearLog();
    child<QLineEdit>(f, "edAddr")->setText(QStringLiteral("4"));
    child<QComboBox>(f, "cbSpeed")->setCurrentIndex(7);      // 115200
    child<QComboBox>(f, "cbParity")->setCurrentIndex(0);     // No
    child<QComboBox>(f, "cbStop")->setCurrentIndex(2);       // 2
    dialogs.answerMessageBox(QMessageBox::Ok);
    child<QPushButton>(f, "btWrite")->click();
    QVERIFY(dialogs.waitAnswered());
    QTRY_VERIFY_WITH_TIMEOUT(w->runLog().contains(QStringLiteral("Обработка регистров закончена, ОК!")), 20000);

    QList<QPair<int, int>> writes;
    for (const SimRequest &r : sim.requests({6, 16})) {
        QCOMPARE(r.unit, 3);
        QCOMPARE(r.values.size(), 1);
        writes << qMakePair(r.address, int(r.values.first()));
    }
    const QList<QPair<int, int>> written = {{512, 4}, {513, 10}, {517, 1}, {522, 0x0002}};
    QCOMPARE(writes, written);
    QVERIFY(w->runLog().contains(QStringLiteral("Запись в модуль 20 ID:3 REG:0x4 ADDR:0200 LEN:1")));

    // The module keeps what was written: a new read shows it.
    child<QPushButton>(f, "btRead")->click();
    QTRY_COMPARE_WITH_TIMEOUT(frameStatus(f), QStringLiteral("Чтение параметров соединения, завершено"), 20000);
    QCOMPARE(child<QLineEdit>(f, "edAddr")->text(), QStringLiteral("4"));
    QCOMPARE(child<QComboBox>(f, "cbSpeed")->currentText(), QStringLiteral("115200"));
    QCOMPARE(child<QComboBox>(f, "cbStop")->currentText(), QStringLiteral("2"));
    QCOMPARE(child<QComboBox>(f, "cbParity")->currentText(), QStringLiteral("No"));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_modulform_e2e::readErrorMarksTheFieldAndGoesOn()
{
    SimProcess sim;
    ModalDialogHelper dialogs;
    QScopedPointer<MainWindow> w(
        connectedWindow(sim, QJsonArray{QJsonObject{{"function", 3}, {"address", 512}, {"exception", 2}}}));
    QVERIFY(w);
    QVERIFY(w->modbusDevice());
    QTRY_COMPARE_WITH_TIMEOUT(w->modbusDevice()->state(), QModbusDevice::ConnectedState, 10000);

    ModulForm *f = openFrame(w.data(), false);
    child<QPushButton>(f, "btRead")->click();
    // The read goes on past the failed register and names it, with the
    // address, when it is through; the address field shows no value.
    QTRY_COMPARE_WITH_TIMEOUT(frameStatus(f), QStringLiteral("Ошибка: ошибка чтения, регистр 0x0200 (ID: 3)"), 20000);
    const QStringList log = w->runLog();
    QVERIFY(std::any_of(log.cbegin(), log.cend(), [](const QString &l) {
        return l.startsWith(QStringLiteral("Ошибка чтения рагистра: модуль ID:3 регистр 0x0200 - "));
    }));
    QCOMPARE(child<QLineEdit>(f, "edModulName")->text(), QStringLiteral("KX-8AI"));
    QCOMPARE(child<QLineEdit>(f, "edAddr")->text(), QStringLiteral("-"));
    QList<int> reads;
    for (const SimRequest &r : sim.requests({3}))
        reads << r.address;
    QCOMPARE(reads, (QList<int>{200, 212, 512, 513, 517, 522}));

    // The unread address keeps the frame's refusal of a write, which says why.
    child<QPushButton>(f, "btWrite")->click();
    QCOMPARE(frameStatus(f), QStringLiteral("Запись отменена: адрес модуля не считан, сначала считайте параметры"));
    QVERIFY(sim.requests({6, 16}).isEmpty());
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_modulform_e2e::replyAfterTheFrameClosed()
{
    SimProcess sim;
    ModalDialogHelper dialogs;
    QScopedPointer<MainWindow> w(connectedWindow(sim, QJsonArray{QJsonObject{{"address", 200}, {"delay_ms", 300}}}));
    QVERIFY(w);
    QVERIFY(w->modbusDevice());
    QTRY_COMPARE_WITH_TIMEOUT(w->modbusDevice()->state(), QModbusDevice::ConnectedState, 10000);

    ModulForm *f = openFrame(w.data(), false);
    child<QPushButton>(f, "btRead")->click();
    QTRY_COMPARE_WITH_TIMEOUT(sim.requests({3}).size(), 1, 10000);
    delete f;
    QVERIFY(!w->currentModulForm());

    // The late reply is reported and reaches no frame.
    const QString line = QStringLiteral("Ответ модуля MID: 20 SlaveID: 3 REG: HL_REG ADDR: 0x00C8 LEN: 4");
    QTRY_VERIFY_WITH_TIMEOUT(w->runLog().contains(line), 10000);
    QCOMPARE(sim.requests({3}).size(), 1);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

QTEST_MAIN(tst_modulform_e2e)
#include "tst_modulform_e2e.moc"
