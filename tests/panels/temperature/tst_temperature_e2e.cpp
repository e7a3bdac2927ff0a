#include <QtTest>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include "ai_modul.h"
#include "dialogfixture.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "pid_modul.h"
#include "registerwalk.h"
#include "simprocess.h"
#include "ti_modul.h"
#include "windowfixture.h"

// The thermocouple and regulator frames opened by the real openers of the
// main window, against simulated modules over Modbus TCP.
class tst_temperature_e2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void thermocoupleModule();
    void intrinsicallySafeModule();
    void analogModuleWithRegulator();

private:
    MainWindow *connectedWindow(SimProcess &sim);

    QTemporaryDir m_dir;
};

namespace {

// "fn address xcount", or "fn address=v=v" for a write.
QString req(int function, int address, int count)
{
    return QStringLiteral("%1 %2 x%3").arg(function).arg(address, 4, 16, QLatin1Char('0')).arg(count);
}

QString wr(int function, int address, const QVector<quint16> &values)
{
    QString s = QStringLiteral("%1 %2").arg(function).arg(address, 4, 16, QLatin1Char('0'));
    for (quint16 v : values)
        s += QStringLiteral("=%1").arg(v, 4, 16, QLatin1Char('0'));
    return s;
}

QStringList readsOf(const SimProcess &sim, int unit)
{
    QStringList list;
    for (const SimRequest &r : sim.requests({3, 4})) {
        if (r.unit == unit)
            list << req(r.function, r.address, r.count);
    }
    return list;
}

QStringList writesOf(const SimProcess &sim, int unit)
{
    QStringList list;
    for (const SimRequest &r : sim.requests({6, 16})) {
        if (r.unit == unit)
            list << wr(r.function, r.address, r.values);
    }
    return list;
}

QStringList tabTitles(ModulForm *frame)
{
    QStringList titles;
    auto *tabs = child<QTabWidget>(frame, QStringLiteral("tabWidget"));
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    return titles;
}

bool waitBlockRead(ModulForm *frame)
{
    return QTest::qWaitFor([frame] { return frameStatus(frame) == FrameReadDone; }, 20000);
}

QStringList settingsReads(int channels)
{
    QStringList reads = {req(4, 0x10, 1), req(4, 0x11, 2), req(3, 0x600, 1), req(3, 0x505, 1)};
    for (int i = 0; i < channels; ++i)
        reads << req(3, 0x700 + i, 1);
    for (int i = 0; i < channels; ++i)
        reads << req(3, 0x900 + i, 1);
    return reads;
}

QStringList regulatorWrites()
{
    return {wr(6, 0x400, {1}), wr(6, 0x401, {1}), wr(6, 0x402, {1}), wr(6, 0x403, {10}), wr(6, 0x404, {1}),
            wr(16, 0x405, {0x0000, 0x0019}), wr(6, 0x407, {0x4C})};
}

QStringList regulatorReads()
{
    return {req(3, 0x400, 1), req(3, 0x401, 1), req(3, 0x402, 1), req(3, 0x404, 1), req(3, 0x403, 1),
            req(3, 0x405, 2)};
}

QJsonObject thermocoupleUnit(const char *name, int channels)
{
    QJsonArray ranges, wires;
    for (int i = 0; i < channels; ++i) {
        ranges << (i == 0 ? 0x01 : 0x0F);
        wires << i % 3;
    }
    return QJsonObject{{"name", name},
                       {"input", QJsonObject{{"0x10", 235}, {"0x11", QJsonArray{0, 0x41BC}}}},
                       {"holding", QJsonObject{{"0x400", QJsonArray{150, 25, 5, 123, 60, 0, 25}}, {"0x505", 0},
                                               {"0x600", 0x0105}, {"0x700", ranges}, {"0x900", wires}}}};
}

} // namespace

void tst_temperature_e2e::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_temperature_e2e::init()
{
    clearSettingsStore();
}

MainWindow *tst_temperature_e2e::connectedWindow(SimProcess &sim)
{
    QJsonObject analog{{"name", "KX-8AI"}, {"holding", QJsonObject{{"0x400", QJsonArray{150, 25, 5, 123, 60, 0xFFFF, 0xFFFD}}}}};
    QJsonObject eight = thermocoupleUnit("KXS-8TI", 8);
    // The regulator of unit 1 cannot be read past its differential coefficient.
    eight.insert("faults", QJsonArray{QJsonObject{{"function", 3}, {"address", 0x402}, {"exception", 2}}});
    const QJsonObject units{{"1", eight}, {"3", thermocoupleUnit("ZRT4TI-M", 4)}, {"4", analog}};
    return newTcpWindow(sim, m_dir.path(), QJsonObject{{"unknown_unit", "exception"}, {"units", units}},
                        {{"Port/TimeOut", 2000}, {"Port/Retries", 0}, {"Port/TimeWrite", 20}});
}

// "KXS-8TI" from the menu: the inputs read and written, then the regulator.
void tst_temperature_e2e::thermocoupleModule()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(connectedWindow(sim));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    QString name;
    QStringList tabs, settingsLog, inputWrites, pidWrites, pidReads;
    bool blockRead = false, shown = false, written = false, pidWritten = false, pidStopped = false;
    QList<bool> checked;
    QString range0, junction, wire1;
    bool writeEnabled = true;
    bool walkStopped = false;
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        name = child<QLabel>(frame, QStringLiteral("lbName"))->text();
        tabs = tabTitles(frame);
        blockRead = waitBlockRead(frame);
        auto *panel = frame->findChild<TI_Modul *>();
        auto *pid = frame->findChild<PID_Modul *>();
        if (!panel || !pid)
            return;

        sim.clearLog();
        child<QPushButton>(panel, QStringLiteral("btReadSettings"))->click();
        shown = QTest::qWaitFor([&] { return child<QCheckBox>(panel, QStringLiteral("chkBL0"))->isChecked(); },
                                20000);
        settingsLog = readsOf(sim, 1);
        for (int i = 0; i < 8; ++i)
            checked << child<QCheckBox>(panel, QStringLiteral("chkBL%1").arg(i))->isChecked();
        range0 = child<QComboBox>(panel, QStringLiteral("cbRange0"))->currentText();
        junction = child<QLineEdit>(panel, QStringLiteral("edHS"))->text();
        wire1 = child<QLineEdit>(panel, QStringLiteral("edStatus1"))->text();

        // J on input 2, then every setting, paced by the packet writer.
        sim.clearLog();
        child<QComboBox>(panel, QStringLiteral("cbRange2"))->setCurrentIndex(7);
        child<QPushButton>(panel, QStringLiteral("btWriteAll"))->click();
        written = QTest::qWaitFor([&] { return writesOf(sim, 1).size() >= 10; }, 20000);
        inputWrites = writesOf(sim, 1);

        sim.clearLog();
        child<QPushButton>(pid, QStringLiteral("btWrite"))->click();
        pidWritten = QTest::qWaitFor([&] { return writesOf(sim, 1).size() >= 7; }, 20000);
        pidWrites = writesOf(sim, 1);

        // The module refuses 0x402: the read stops there.
        sim.clearLog();
        const QString error = QStringLiteral("Ошибка чтения рагистра: модуль 40 регистр 0x0402 - ");
        child<QPushButton>(pid, QStringLiteral("btRead"))->click();
        pidStopped = QTest::qWaitFor([&] {
            for (const QString &line : w->runLog())
                if (line.startsWith(error))
                    return true;
            return false;
        }, 20000);
        pidReads = readsOf(sim, 1);
        walkStopped = !pid->findChild<RegisterWalk *>()->isRunning();
        writeEnabled = child<QPushButton>(pid, QStringLiteral("btWrite"))->isEnabled();
    }));
    action(*w, QStringLiteral("KXS-8TI"))->trigger();
    QVERIFY(dialogs.waitAnswered());

    QCOMPARE(name, QStringLiteral("KX8TI"));
    QCOMPARE(tabs, (QStringList{" [Входы термопар] ", " [ПИД] "}));
    QVERIFY(blockRead);
    QVERIFY(shown);
    QCOMPARE(settingsLog, settingsReads(8));
    QCOMPARE(checked, (QList<bool>{true, false, true, false, false, false, false, false}));
    QCOMPARE(range0, QStringLiteral(" [01] -/+ 50 мВ      "));
    QCOMPARE(junction, QStringLiteral("23.5"));
    QCOMPARE(wire1, QStringLiteral("Разрыв"));

    QVERIFY(written);
    QCOMPARE(inputWrites, (QStringList{wr(6, 0x600, {0x0105}), wr(6, 0x505, {0}), wr(6, 0x700, {0x01}),
                                       wr(6, 0x701, {0x0F}), wr(6, 0x702, {0x0E}), wr(6, 0x703, {0x0F}),
                                       wr(6, 0x704, {0x0F}), wr(6, 0x705, {0x0F}), wr(6, 0x706, {0x0F}),
                                       wr(6, 0x707, {0x0F})}));
    QVERIFY(pidWritten);
    QCOMPARE(pidWrites, regulatorWrites());
    QVERIFY(pidStopped);
    QCOMPARE(pidReads, (QStringList{req(3, 0x400, 1), req(3, 0x401, 1), req(3, 0x402, 1)}));
    QVERIFY(walkStopped);
    QVERIFY(!writeEnabled);
    QCOMPARE(dialogs.unexpected(), QStringList());
    QVERIFY(!w->receiverFor(123));
    QVERIFY(!w->receiverFor(40));
}

// The 4-input module from the module list: it works on the line's address.
void tst_temperature_e2e::intrinsicallySafeModule()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(connectedWindow(sim));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    auto *list = child<QListWidget>(w.data(), QStringLiteral("modulList"));
    list->clear();
    list->addItem(QStringLiteral("ZRT4TI-M ID:3"));

    QString name;
    QStringList tabs, reads, writes;
    bool shown = false, written = false;
    int rows = 0;
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        name = child<QLabel>(frame, QStringLiteral("lbName"))->text();
        tabs = tabTitles(frame);
        waitBlockRead(frame);
        auto *panel = frame->findChild<TI_Modul *>();
        if (!panel)
            return;
        for (int i = 0; i < 8; ++i)
            rows += child<QComboBox>(panel, QStringLiteral("cbRange%1").arg(i))->isVisibleTo(panel);

        sim.clearLog();
        child<QPushButton>(panel, QStringLiteral("btReadSettings"))->click();
        shown = QTest::qWaitFor([&] { return child<QCheckBox>(panel, QStringLiteral("chkBL2"))->isChecked(); },
                                20000);
        reads = readsOf(sim, 3);
        child<QCheckBox>(panel, QStringLiteral("checkBox"))->setChecked(true);
        child<QPushButton>(panel, QStringLiteral("btXC"))->click();
        child<QPushButton>(panel, QStringLiteral("btCalib0"))->click();
        written = QTest::qWaitFor([&] { return writesOf(sim, 3).size() >= 2; }, 20000);
        writes = writesOf(sim, 3);
    }));
    emit list->itemDoubleClicked(list->item(0));
    QVERIFY(dialogs.waitAnswered());

    QCOMPARE(name, QStringLiteral("Конфигурация модуля ZRT-4TI-M"));
    QCOMPARE(tabs, QStringList{"Tермопары"});
    QCOMPARE(rows, 4);
    QVERIFY(shown);
    QCOMPARE(reads, settingsReads(4));
    QVERIFY(written);
    QCOMPARE(writes, (QStringList{wr(6, 0x505, {1}), wr(6, 0x2480, {0})}));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// "KXS-8AI(I)" from the menu: the analog input panel and the regulator.
void tst_temperature_e2e::analogModuleWithRegulator()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(connectedWindow(sim));
    QVERIFY(w);
    w->onSetCurrentID(4);
    ModalDialogHelper dialogs;

    QString name;
    QStringList tabs, reads, writes;
    bool read = false, written = false;
    double setpoint = 0;
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        name = child<QLabel>(frame, QStringLiteral("lbName"))->text();
        tabs = tabTitles(frame);
        waitBlockRead(frame);
        auto *pid = frame->findChild<PID_Modul *>();
        if (!pid || !frame->findChild<AI_Modul *>())
            return;
        sim.clearLog();
        child<QPushButton>(pid, QStringLiteral("btRead"))->click();
        read = QTest::qWaitFor([&] { return child<QPushButton>(pid, QStringLiteral("btWrite"))->isEnabled(); },
                               20000);
        reads = readsOf(sim, 4);
        setpoint = child<QDoubleSpinBox>(pid, QStringLiteral("edValue"))->value();

        child<QDoubleSpinBox>(pid, QStringLiteral("edValue"))->setValue(25);
        child<QDoubleSpinBox>(pid, QStringLiteral("edKp"))->setValue(0.01);
        child<QDoubleSpinBox>(pid, QStringLiteral("edKi"))->setValue(0.001);
        child<QDoubleSpinBox>(pid, QStringLiteral("edKd"))->setValue(0.01);
        child<QDoubleSpinBox>(pid, QStringLiteral("edPwm"))->setValue(1);
        child<QDoubleSpinBox>(pid, QStringLiteral("edTReg"))->setValue(1);
        child<QPushButton>(pid, QStringLiteral("btWrite"))->click();
        written = QTest::qWaitFor([&] { return writesOf(sim, 4).size() >= 7; }, 20000);
        writes = writesOf(sim, 4);
    }));
    action(*w, QStringLiteral("KXS-8AI(I)"))->trigger();
    QVERIFY(dialogs.waitAnswered());

    QCOMPARE(name, QStringLiteral("DE8VE"));
    QCOMPARE(tabs, (QStringList{" [Входы AI] ", " [ПИД] "}));
    QVERIFY(read);
    QCOMPARE(reads, regulatorReads());
    QCOMPARE(setpoint, -3.0);
    QVERIFY(written);
    QCOMPARE(writes, regulatorWrites());
    QCOMPARE(dialogs.unexpected(), QStringList());
}

QTEST_MAIN(tst_temperature_e2e)
#include "tst_temperature_e2e.moc"
