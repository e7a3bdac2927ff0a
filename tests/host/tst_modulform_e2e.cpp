#include <algorithm>
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QModbusClient>
#include <QPushButton>
#include <QSpinBox>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>

#include "ai_modul.h"
#include "dialogfixture.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "registerwalk.h"
#include "simprocess.h"
#include "userwrite.h"
#include "windowfixture.h"

namespace {

// A tab that writes one typed value, as a panel's write button does.
class WritingTab : public QWidget
{
    Q_OBJECT
public:
    void write(int address, quint16 value)
    {
        emit setCurrentModul(77);
        UserWrite typed;
        emit writeDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, address, QVector<quint16>{value}));
    }

    // One click: typed values written to `addresses` in turn, then a read
    // of `readBack`, all handed over at once.
    void writeThenRead(const QList<int> &addresses, int readBack)
    {
        emit setCurrentModul(77);
        UserWrite typed;
        for (int address : addresses)
            emit writeDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, address, QVector<quint16>{7}));
        emit readDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, readBack, 1));
    }

signals:
    void setCurrentModul(int code);
    void writeDataUnit(QModbusDataUnit unit);
    void readDataUnit(QModbusDataUnit unit);
};

} // namespace

// A module frame on a simulated module, through the real main window: the
// frame reads the common register block, shows it and writes it back.
class tst_modulform_e2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void readAndWriteBlock();
    void readClickedBeforeOwnRead();
    void readErrorMarksTheFieldAndGoesOn();
    void replyAfterTheFrameClosed();
    void blockWriteThatFails_data();
    void blockWriteThatFails();
    void tabWriteOutcomeOnTheStatusLine();
    void clickWritesInTurn();
    void switchedOffModuleToldAlike();

private:
    // Starts the simulator with unit 3 and returns a main window that
    // connects to it.
    MainWindow *connectedWindow(SimProcess &sim, const QJsonArray &faults = QJsonArray());
    // What an opener does with a frame before running it.
    static ModulForm *openFrame(MainWindow *w, bool autoRead);
    // Reads the frame's block and waits until the frame has shown all the
    // read says (its last note comes from the event loop).
    static void readBlockThrough(ModulForm *f);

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

void tst_modulform_e2e::readBlockThrough(ModulForm *f)
{
    auto *walk = f->findChild<RegisterWalk *>();
    QVERIFY(walk);
    QSignalSpy finished(walk, &RegisterWalk::finished);
    child<QPushButton>(f, "btRead")->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    QCoreApplication::processEvents();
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

// "Считать" pressed before the frame's own read of its block (a second
// after it opens) stands for that read: the block is read once, and what
// it read stays shown.
void tst_modulform_e2e::readClickedBeforeOwnRead()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(connectedWindow(sim));
    QVERIFY(w);
    QTRY_COMPARE_WITH_TIMEOUT(w->modbusDevice()->state(), QModbusDevice::ConnectedState, 10000);
    ModulForm *f = openFrame(w.data(), true);
    readBlockThrough(f);
    QCOMPARE(child<QLineEdit>(f, "edModulName")->text(), QStringLiteral("KX-8AI"));
    // Well past the second the frame's own read waits.
    QTest::qWait(2500);
    QCOMPARE(sim.requests({3}).size(), 6);
    QCOMPARE(child<QLineEdit>(f, "edModulName")->text(), QStringLiteral("KX-8AI"));
    QCOMPARE(frameStatus(f), QStringLiteral("Чтение параметров соединения, завершено"));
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

void tst_modulform_e2e::blockWriteThatFails_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("notWritten");   // the start of the registers named, under their headline
    QTest::newRow("module stopped before") << "stopped" << "Не записано: ID:3 регистры 0x0200, 0x0201, 0x0205, 0x020A - ";
    // The module may have taken the write it did not answer.
    QTest::newRow("silent in the middle") << "silent" << "Не подтверждено: ID:3 регистр 0x0201 - ";
    // The write the cut caught may have been written; those held behind it
    // never went out.
    QTest::newRow("line cut") << "cut" << "Не записано: ID:3 регистры 0x0201, 0x0205, 0x020A - ";
}

// The block's write fails whole or in part: the frame's status line names
// the registers not written and keeps them through the reads after it;
// nothing says "ОК".
void tst_modulform_e2e::blockWriteThatFails()
{
    QFETCH(QString, how);
    QFETCH(QString, notWritten);

    SimProcess sim;
    ModalDialogHelper dialogs;
    QJsonArray faults;
    if (how == "silent")
        faults << QJsonObject{{"function", 6}, {"address", 513}, {"silent", true}};
    QScopedPointer<MainWindow> w(connectedWindow(sim, faults));
    QVERIFY(w);
    QTRY_COMPARE_WITH_TIMEOUT(w->modbusDevice()->state(), QModbusDevice::ConnectedState, 10000);
    ModulForm *f = openFrame(w.data(), false);
    child<QPushButton>(f, "btRead")->click();
    QTRY_COMPARE_WITH_TIMEOUT(frameStatus(f), FrameReadDone, 20000);

    // The connection goes with `cutter`, before what it reads.
    bool stopped = false;
    QObject cutter;
    if (how == "stopped") {
        sim.stop();
        QTRY_COMPARE_WITH_TIMEOUT(w->modbusDevice()->state(), QModbusDevice::UnconnectedState, 10000);
    } else if (how == "cut") {
        connect(w->statusBar(), &QStatusBar::messageChanged, &cutter, [&](const QString &message) {
            if (!stopped && message.startsWith(QStringLiteral("Запись в модуль"))) {
                stopped = true;
                sim.stop();
            }
        });
    }
    child<QPushButton>(f, "btWrite")->click();
    const QString failed = QStringLiteral("Ошибка: Обработка регистров закончена с ошибкой. ");
    QTRY_VERIFY_WITH_TIMEOUT(frameStatus(f).startsWith(failed), 20000);
    const QString status = frameStatus(f);
    QVERIFY2(how == "cut" ? status.contains(notWritten) : status.mid(failed.size()).startsWith(notWritten),
             qPrintable(status));
    // Whatever was cut off is named: the last register of the block at least.
    QVERIFY2(how == "silent" || status.contains(QStringLiteral("0x020A")), qPrintable(status));
    QVERIFY(!w->runLog().contains(QStringLiteral("Обработка регистров закончена, ОК!")));
    QCOMPARE(w->statusBar()->currentMessage(), status.mid(QStringLiteral("Ошибка: ").size()));

    if (how == "silent") {
        // A read after it does not hide it.
        readBlockThrough(f);
        QCOMPARE(frameStatus(f), status);
    }
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// A tab's single write is told on the frame's status line as it ended,
// not with a read's reply line; a failure stays until a write is confirmed.
void tst_modulform_e2e::tabWriteOutcomeOnTheStatusLine()
{
    SimProcess sim;
    ModalDialogHelper dialogs;
    QScopedPointer<MainWindow> w(
        connectedWindow(sim, QJsonArray{QJsonObject{{"function", 6}, {"address", 0x300}, {"exception", 2}}}));
    QVERIFY(w);
    QTRY_COMPARE_WITH_TIMEOUT(w->modbusDevice()->state(), QModbusDevice::ConnectedState, 10000);
    ModulForm *f = openFrame(w.data(), false);
    auto *tab = new WritingTab;
    w->connectPanel(tab);
    f->addPanel(tab, QStringLiteral("[Тест]"));

    tab->write(0x300, 1);
    const QString refused =
        QStringLiteral("Ошибка: Не записано: ID:3 регистр 0x0300 - Write response error: Modbus-Ошибка протокола");
    QTRY_VERIFY_WITH_TIMEOUT(frameStatus(f).startsWith(refused), 20000);
    const QString status = frameStatus(f);
    readBlockThrough(f);
    QCOMPARE(frameStatus(f), status);

    tab->write(0x301, 2);
    QTRY_COMPARE_WITH_TIMEOUT(frameStatus(f), QStringLiteral("Статус: : Записано: ID:3 регистр 0x0301"), 20000);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// A click's writes go out one after another, the read the tab handed over
// after them last; while they go, the frame says how far they are, the
// outcome of the click before gone; at the end one outcome names them all.
void tst_modulform_e2e::clickWritesInTurn()
{
    SimProcess sim;
    ModalDialogHelper dialogs;
    QScopedPointer<MainWindow> w(
        connectedWindow(sim, QJsonArray{QJsonObject{{"function", 6}, {"address", 0x300}, {"exception", 2}},
                                        QJsonObject{{"function", 6}, {"address", 0x302}, {"delay_ms", 800}}}));
    QVERIFY(w);
    QTRY_COMPARE_WITH_TIMEOUT(w->modbusDevice()->state(), QModbusDevice::ConnectedState, 10000);
    ModulForm *f = openFrame(w.data(), false);
    auto *tab = new WritingTab;
    w->connectPanel(tab);
    f->addPanel(tab, QStringLiteral("[Тест]"));

    tab->write(0x300, 1);
    QTRY_VERIFY_WITH_TIMEOUT(frameStatus(f).startsWith(QStringLiteral("Ошибка: Не записано: ID:3 регистр 0x0300")),
                             20000);
    sim.clearLog();
    tab->writeThenRead({0x301, 0x302, 0x303}, 0x310);
    QTRY_COMPARE_WITH_TIMEOUT(frameStatus(f), QStringLiteral("Статус: : Запись 2 из 3: ID:3 регистр 0x0302"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(
        w->runLog().contains(QStringLiteral("Записано: ID:3 регистры 0x0301, 0x0302, 0x0303")), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(sim.requests().size(), 4, 20000);
    QStringList order;
    for (const SimRequest &r : sim.requests())
        order << QStringLiteral("%1 %2").arg(r.function).arg(r.address, 0, 16);
    QCOMPARE(order, (QStringList{"6 301", "6 302", "6 303", "3 310"}));
    QVERIFY(!frameStatus(f).startsWith(QStringLiteral("Ошибка")));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// A module switched off (no unit at the address): the frame's "Считать
// параметры" and its tab's "Авто" poll tell it in one wording, each on the
// frame's status line and in the run log.
void tst_modulform_e2e::switchedOffModuleToldAlike()
{
    SimProcess sim;
    const QJsonObject unit{{"name", "KX-8AI"}, {"holding", QJsonObject{{"512", 3}, {"513", 6}}}};
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(),
                                              QJsonObject{{"unknown_unit", "silent"}, {"units", QJsonObject{{"3", unit}}}},
                                              {{"Port/TimeOut", 500}, {"Port/Retries", 0}}));
    QVERIFY(w);
    w->onSetCurrentID(3);
    QScopedPointer<ModulForm> f(w->buildFrame(QStringLiteral("open8AI")));
    QVERIFY(f);
    child<QLineEdit>(f.data(), "edAltID")->setText(QStringLiteral("9"));
    child<QPushButton>(f.data(), "btID")->click();
    const QString silent = QStringLiteral("Модуль ID:9 не отвечает");

    const int logged = w->runLog().size();
    child<QPushButton>(f.data(), "btRead")->click();
    QTRY_VERIFY2_WITH_TIMEOUT(frameStatus(f.data()).startsWith(QStringLiteral("Ошибка: ") + silent),
                              qPrintable(frameStatus(f.data())), 10000);
    QVERIFY2(!w->runLog().mid(logged).filter(silent).isEmpty(), qPrintable(w->runLog().mid(logged).join('\n')));

    auto *panel = f->findChild<AI_Modul *>();
    QVERIFY(panel);
    const int polled = w->runLog().size();
    child<QSpinBox>(panel, "edTimeAuto")->setValue(200);
    child<QCheckBox>(panel, "chkAuto")->setChecked(true);
    const QString pollFailed = QStringLiteral("Ошибка чтения рагистра: модуль ID:9 регистр 0x0000 - Modbus-Ошибка таймаута: ")
                               + silent;
    const auto toldInLog = [&] {
        const QStringList log = w->runLog().mid(polled);
        return std::any_of(log.cbegin(), log.cend(), [&](const QString &l) { return l.startsWith(pollFailed); });
    };
    QTRY_VERIFY2_WITH_TIMEOUT(toldInLog(), qPrintable(w->runLog().mid(polled).join(QLatin1Char('\n'))), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(frameStatus(f.data()), QStringLiteral("Ошибка: ") + pollFailed, 10000);
    child<QCheckBox>(panel, "chkAuto")->setChecked(false);
}

QTEST_MAIN(tst_modulform_e2e)
#include "tst_modulform_e2e.moc"
