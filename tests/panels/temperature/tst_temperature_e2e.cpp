#include <QtTest>

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLCDNumber>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "ai_modul.h"
#include "dialogfixture.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "pid_modul.h"
#include "pid_ploter.h"
#include "registerwalk.h"
#include "rtd2_modul.h"
#include "simlog.h"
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
    void thermocoupleChartModule();
    void analogChartModule();
    void transmitterModule();

private:
    MainWindow *connectedWindow(SimProcess &sim);

    QTemporaryDir m_dir;
};

namespace {

QStringList settingsReads(int channels)
{
    QStringList reads = {simRead(4, 0x10, 1), simRead(4, 0x11, 2), simRead(3, 0x600, 1), simRead(3, 0x505, 1)};
    for (int i = 0; i < channels; ++i)
        reads << simRead(3, 0x700 + i, 1);
    for (int i = 0; i < channels; ++i)
        reads << simRead(3, 0x900 + i, 1);
    return reads;
}

QStringList regulatorWrites()
{
    return {simWrite(6, 0x400, {1}), simWrite(6, 0x401, {1}), simWrite(6, 0x402, {1}), simWrite(6, 0x403, {10}),
            simWrite(6, 0x404, {1}), simWrite(16, 0x405, {0x0000, 0x0019}), simWrite(6, 0x407, {0x4C})};
}

QStringList regulatorReads()
{
    return {simRead(3, 0x400, 1), simRead(3, 0x401, 1), simRead(3, 0x402, 1),
            simRead(3, 0x404, 1), simRead(3, 0x403, 1), simRead(3, 0x405, 2)};
}

int chartPoints(QWidget *panel)
{
    auto *view = child<QtCharts::QChartView>(panel, QStringLiteral("chartView"));
    auto *line = view ? qobject_cast<QtCharts::QLineSeries *>(view->chart()->series().value(1)) : nullptr;
    return line ? line->count() : -1;
}

QStringList ploterWrites(int chanel)
{
    return {simWrite(6, 0x400, {1}), simWrite(6, 0x401, {1}), simWrite(6, 0x402, {1}), simWrite(6, 0x403, {10}),
            simWrite(6, 0x404, {1}), simWrite(16, 0x405, {0x0000, 0x41C8}), simWrite(6, 0x407, {0x4C}),
            simWrite(6, 0x410, {quint16(chanel)})};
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
    QJsonObject analog{{"name", "KX-8AI"},
                       {"holding", QJsonObject{{"0x400", QJsonArray{150, 25, 5, 123, 60, 0xFFFF, 0xFFFD}},
                                               {"0x202", 0x0D}, {"0x600", QJsonArray{0xFFFF, 1}}, {"0x700", 0x0D}}}};
    QJsonObject eight = thermocoupleUnit("KXS-8TI", 8);
    // The regulator of unit 1 cannot be read past its differential coefficient.
    eight.insert("faults", QJsonArray{QJsonObject{{"function", 3}, {"address", 0x402}, {"exception", 2}}});
    const QJsonObject transmitter{{"name", "ZR2RTD-M"},
                                  {"input", QJsonObject{{"0", QJsonArray{0x4000, 0xC000}}}},
                                  {"holding", QJsonObject{{"0x202", QJsonArray{0x20, 1}}, {"0x600", 3},
                                                          {"0x700", QJsonArray{0x21, 0x2A}}, {"0x900", QJsonArray{0, 1}}}}};
    const QJsonObject units{{"1", eight}, {"3", thermocoupleUnit("ZRT4TI-M", 4)}, {"4", analog}, {"5", transmitter}};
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

    QStringList settingsLog, inputWrites, pidWrites, pidReads;
    bool shown = false, written = false, pidWritten = false, pidStopped = false;
    QList<bool> checked;
    QString range0, junction, wire1;
    bool writeEnabled = true;
    bool walkStopped = false;
    FrameLook seen;
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        seen = lookAtFrame(frame);
        auto *panel = frame->findChild<TI_Modul *>();
        auto *pid = frame->findChild<PID_Modul *>();
        if (!panel || !pid)
            return;

        sim.clearLog();
        child<QPushButton>(panel, QStringLiteral("btReadSettings"))->click();
        shown = QTest::qWaitFor([&] { return child<QCheckBox>(panel, QStringLiteral("chkBL0"))->isChecked(); },
                                20000);
        settingsLog = simReads(sim, 1);
        for (int i = 0; i < 8; ++i)
            checked << child<QCheckBox>(panel, QStringLiteral("chkBL%1").arg(i))->isChecked();
        range0 = child<QComboBox>(panel, QStringLiteral("cbRange0"))->currentText();
        junction = child<QLineEdit>(panel, QStringLiteral("edHS"))->text();
        wire1 = child<QLineEdit>(panel, QStringLiteral("edStatus1"))->text();

        // J on input 2, then every setting, paced by the packet writer.
        sim.clearLog();
        child<QComboBox>(panel, QStringLiteral("cbRange2"))->setCurrentIndex(7);
        child<QPushButton>(panel, QStringLiteral("btWriteAll"))->click();
        written = waitSimWrites(sim, 1, 10, &inputWrites);

        sim.clearLog();
        child<QPushButton>(pid, QStringLiteral("btWrite"))->click();
        pidWritten = waitSimWrites(sim, 1, 7, &pidWrites);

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
        pidReads = simReads(sim, 1);
        walkStopped = !pid->findChild<RegisterWalk *>()->isRunning();
        writeEnabled = child<QPushButton>(pid, QStringLiteral("btWrite"))->isEnabled();
    }));
    action(*w, QStringLiteral("KXS-8TI"))->trigger();
    QVERIFY(dialogs.waitAnswered());

    QCOMPARE(seen.name, QStringLiteral("KX8TI"));
    QCOMPARE(seen.tabs, (QStringList{" [Входы термопар] ", " [ПИД] "}));
    QVERIFY(seen.blockRead);
    QVERIFY(shown);
    QCOMPARE(settingsLog, settingsReads(8));
    QCOMPARE(checked, (QList<bool>{true, false, true, false, false, false, false, false}));
    QCOMPARE(range0, QStringLiteral(" [01] -/+ 50 мВ      "));
    QCOMPARE(junction, QStringLiteral("23.5"));
    QCOMPARE(wire1, QStringLiteral("Разрыв"));

    QVERIFY(written);
    QCOMPARE(inputWrites,
             (QStringList{simWrite(6, 0x600, {0x0105}), simWrite(6, 0x505, {0}), simWrite(6, 0x700, {0x01}),
                          simWrite(6, 0x701, {0x0F}), simWrite(6, 0x702, {0x0E}), simWrite(6, 0x703, {0x0F}),
                          simWrite(6, 0x704, {0x0F}), simWrite(6, 0x705, {0x0F}), simWrite(6, 0x706, {0x0F}),
                          simWrite(6, 0x707, {0x0F})}));
    QVERIFY(pidWritten);
    QCOMPARE(pidWrites, regulatorWrites());
    QVERIFY(pidStopped);
    QCOMPARE(pidReads, (QStringList{simRead(3, 0x400, 1), simRead(3, 0x401, 1), simRead(3, 0x402, 1)}));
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

    QStringList reads, writes;
    bool shown = false, written = false;
    int rows = 0;
    FrameLook seen;
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        seen = lookAtFrame(frame);
        auto *panel = frame->findChild<TI_Modul *>();
        if (!panel)
            return;
        for (int i = 0; i < 8; ++i)
            rows += child<QComboBox>(panel, QStringLiteral("cbRange%1").arg(i))->isVisibleTo(panel);

        sim.clearLog();
        child<QPushButton>(panel, QStringLiteral("btReadSettings"))->click();
        shown = QTest::qWaitFor([&] { return child<QCheckBox>(panel, QStringLiteral("chkBL2"))->isChecked(); },
                                20000);
        reads = simReads(sim, 3);
        child<QCheckBox>(panel, QStringLiteral("checkBox"))->setChecked(true);
        child<QPushButton>(panel, QStringLiteral("btXC"))->click();
        child<QPushButton>(panel, QStringLiteral("btCalib0"))->click();
        written = waitSimWrites(sim, 3, 2, &writes);
    }));
    openListedModule(*w, QStringLiteral("ZRT4TI-M ID:3"));
    QVERIFY(dialogs.waitAnswered());

    QCOMPARE(seen.name, QStringLiteral("Конфигурация модуля ZRT-4TI-M"));
    QCOMPARE(seen.tabs, QStringList{"Tермопары"});
    QCOMPARE(rows, 4);
    QVERIFY(shown);
    QCOMPARE(reads, settingsReads(4));
    QVERIFY(written);
    QCOMPARE(writes, (QStringList{simWrite(6, 0x505, {1}), simWrite(6, 0x2480, {0})}));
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

    QStringList reads, writes;
    bool read = false, written = false;
    double setpoint = 0;
    FrameLook seen;
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        seen = lookAtFrame(frame);
        auto *pid = frame->findChild<PID_Modul *>();
        if (!pid || !frame->findChild<AI_Modul *>())
            return;
        sim.clearLog();
        child<QPushButton>(pid, QStringLiteral("btRead"))->click();
        read = QTest::qWaitFor([&] { return child<QPushButton>(pid, QStringLiteral("btWrite"))->isEnabled(); },
                               20000);
        reads = simReads(sim, 4);
        setpoint = child<QDoubleSpinBox>(pid, QStringLiteral("edValue"))->value();

        child<QDoubleSpinBox>(pid, QStringLiteral("edValue"))->setValue(25);
        child<QDoubleSpinBox>(pid, QStringLiteral("edKp"))->setValue(0.01);
        child<QDoubleSpinBox>(pid, QStringLiteral("edKi"))->setValue(0.001);
        child<QDoubleSpinBox>(pid, QStringLiteral("edKd"))->setValue(0.01);
        child<QDoubleSpinBox>(pid, QStringLiteral("edPwm"))->setValue(1);
        child<QDoubleSpinBox>(pid, QStringLiteral("edTReg"))->setValue(1);
        child<QPushButton>(pid, QStringLiteral("btWrite"))->click();
        written = waitSimWrites(sim, 4, 7, &writes);
    }));
    action(*w, QStringLiteral("KXS-8AI(I)"))->trigger();
    QVERIFY(dialogs.waitAnswered());

    QCOMPARE(seen.name, QStringLiteral("DE8VE"));
    QCOMPARE(seen.tabs, (QStringList{" [Входы AI] ", " [ПИД] "}));
    QVERIFY(read);
    QCOMPARE(reads, regulatorReads());
    QCOMPARE(setpoint, -3.0);
    QVERIFY(written);
    QCOMPARE(writes, regulatorWrites());
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// "Модуль RE8DId2": input 0's range presets the chart, a plot runs over
// the line, and nothing is read once the frame has closed.
void tst_temperature_e2e::thermocoupleChartModule()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(connectedWindow(sim));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    QStringList passReads, writes;
    int chanels = 0;
    double chartMin = 1, chartMax = 0;
    bool plotted = false, written = false;
    FrameLook seen;
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        seen = lookAtFrame(frame);
        auto *panel = frame->findChild<TI_Modul *>();
        auto *ploter = frame->findChild<PID_Ploter *>();
        if (!panel || !ploter)
            return;
        chanels = child<QComboBox>(ploter, QStringLiteral("cbChanel"))->count();
        child<QComboBox>(panel, QStringLiteral("cbRange0"))->setCurrentIndex(7);
        chartMin = child<QDoubleSpinBox>(ploter, QStringLiteral("edMIN"))->value();
        chartMax = child<QDoubleSpinBox>(ploter, QStringLiteral("edMAX"))->value();

        sim.clearLog();
        child<QDoubleSpinBox>(ploter, QStringLiteral("edTTime"))->setValue(0.1);
        child<QPushButton>(ploter, QStringLiteral("btTStart"))->click();
        plotted = QTest::qWaitFor([&] { return chartPoints(ploter) >= 3; }, 20000);
        child<QPushButton>(ploter, QStringLiteral("btTStop"))->click();
        passReads = simReads(sim, 1);

        sim.clearLog();
        child<QPushButton>(ploter, QStringLiteral("btWrite"))->click();
        written = waitSimWrites(sim, 1, 8, &writes);

        // Closed while plotting.
        child<QPushButton>(ploter, QStringLiteral("btTStart"))->click();
        QTest::qWaitFor([&] { return chartPoints(ploter) >= 1; }, 20000);
    }));
    action(*w, QStringLiteral("Модуль RE8DId2"))->trigger();
    QVERIFY(dialogs.waitAnswered());

    QCOMPARE(seen.name, QStringLiteral("RE8DId2"));
    QCOMPARE(seen.tabs, (QStringList{" [Входы термопар] ", " [ПИД-N] "}));
    QCOMPARE(chanels, 8);
    QCOMPARE(chartMin, 0.0);
    QCOMPARE(chartMax, 1200.0);
    QVERIFY(plotted);
    // Passes in order, each from its start; a pass the line was too slow
    // for was dropped, and Stop may have cut the last one short.
    const QStringList pass = {simRead(1, 0, 1), simRead(1, 1, 1), simRead(3, 0x405, 2), simRead(3, 0x411, 2),
                              simRead(3, 0x411, 2)};
    int whole = 0;
    for (int i = 0; i < passReads.size();) {
        int n = 0;
        while (i < passReads.size() && n < pass.size() && (n == 0 || passReads.at(i) != pass.first())) {
            QCOMPARE(passReads.at(i), pass.at(n));
            ++i;
            ++n;
        }
        whole += n == pass.size();
    }
    QVERIFY(whole >= 3);
    QVERIFY(written);
    QCOMPARE(writes, ploterWrites(0));

    QVERIFY(w->findChildren<PID_Ploter *>().isEmpty());
    QVERIFY(!w->receiverFor(PID_Ploter::PanelCode));
    sim.clearLog();
    w->onSetCurrentModul(0);
    w->onReadDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x300, 1));
    QVERIFY(QTest::qWaitFor([&] { return !sim.requests().isEmpty(); }, 10000));
    QCOMPARE(simReads(sim, 1), QStringList{simRead(3, 0x300, 1)});
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// "Модуль VA8VIv3": 16 channels, and the analog panel's range of channel 0
// reaches the chart bounds.
void tst_temperature_e2e::analogChartModule()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(connectedWindow(sim));
    QVERIFY(w);
    w->onSetCurrentID(4);
    ModalDialogHelper dialogs;

    QStringList writes;
    int chanels = 0;
    bool preset = false, written = false;
    FrameLook seen;
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        seen = lookAtFrame(frame);
        auto *panel = frame->findChild<AI_Modul *>();
        auto *ploter = frame->findChild<PID_Ploter *>();
        if (!panel || !ploter)
            return;
        chanels = child<QComboBox>(ploter, QStringLiteral("cbChanel"))->count();
        child<QPushButton>(panel, QStringLiteral("btReadParam"))->click();
        preset = QTest::qWaitFor(
            [&] { return child<QDoubleSpinBox>(ploter, QStringLiteral("edMAX"))->value() == 20.0; }, 20000);

        sim.clearLog();
        child<QComboBox>(ploter, QStringLiteral("cbChanel"))->setCurrentIndex(15);
        child<QPushButton>(ploter, QStringLiteral("btWrite"))->click();
        written = waitSimWrites(sim, 4, 8, &writes);
    }));
    action(*w, QStringLiteral("Модуль VA8VIv3"))->trigger();
    QVERIFY(dialogs.waitAnswered());

    QCOMPARE(seen.name, QStringLiteral("VA8VIv3"));
    QCOMPARE(seen.tabs, (QStringList{" [Входы AI] ", " [ПИД-N] "}));
    QCOMPARE(chanels, 16);
    QVERIFY(preset);
    QVERIFY(written);
    QCOMPARE(writes, ploterWrites(15));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// "ZRT-2RTD-M" from the menu: one read of values and settings, then
// every setting written back, paced by the packet writer.
void tst_temperature_e2e::transmitterModule()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(connectedWindow(sim));
    QVERIFY(w);
    w->onSetCurrentID(5);
    ModalDialogHelper dialogs;

    QStringList reads, writes;
    bool shown = false, written = false;
    double value0 = 0, value1 = 0;
    FrameLook seen;
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        seen = lookAtFrame(frame);
        auto *panel = frame->findChild<RTD2_Modul *>();
        if (!panel)
            return;
        sim.clearLog();
        child<QPushButton>(panel, QStringLiteral("btRead"))->click();
        shown = QTest::qWaitFor([&] { return child<QCheckBox>(panel, QStringLiteral("chkB1"))->isChecked(); }, 20000);
        reads = simReads(sim, 5);
        value0 = child<QLCDNumber>(panel, QStringLiteral("lcd0"))->value();
        value1 = child<QLCDNumber>(panel, QStringLiteral("lcd1"))->value();

        sim.clearLog();
        child<QPushButton>(panel, QStringLiteral("btWriteAll"))->click();
        written = waitSimWrites(sim, 5, 5, &writes);
    }));
    action(*w, QStringLiteral("ZRT-2RTD-M"))->trigger();
    QVERIFY(dialogs.waitAnswered());

    QCOMPARE(seen.name, QStringLiteral("Конфигурация модуля ZRT-2RTD"));
    QCOMPARE(seen.tabs, QStringList{" [Термосопротивления] "});
    QVERIFY(shown);
    QCOMPARE(reads, (QStringList{simRead(4, 0, 1), simRead(4, 1, 1), simRead(3, 0x202, 1), simRead(3, 0x203, 1),
                                 simRead(3, 0x600, 1), simRead(3, 0x700, 1), simRead(3, 0x701, 1), simRead(3, 0x900, 1),
                                 simRead(3, 0x901, 1)}));
    QCOMPARE(value0, 50.0);
    QCOMPARE(value1, -50.0);
    QVERIFY(written);
    QCOMPARE(writes, (QStringList{simWrite(6, 0x203, {1}), simWrite(6, 0x600, {3}), simWrite(6, 0x700, {0x21}),
                                  simWrite(6, 0x701, {0x2A}), simWrite(6, 0x202, {0x20})}));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

QTEST_MAIN(tst_temperature_e2e)
#include "tst_temperature_e2e.moc"
