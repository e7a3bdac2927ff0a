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
#include <QRadioButton>
#include <QTemporaryDir>

#include <algorithm>

#include "ai_modul.h"
#include "dialogfixture.h"
#include "kxresources.h"
#include "lcdstyles.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "pid_modul.h"
#include "pid_ploter.h"
#include "rangetables.h"
#include "registerwalk.h"
#include "rtd2_modul.h"
#include "rtd_modul.h"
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
    void moduleWithoutStateRegisters();
    void unreadSettingsNotWritten_data();
    void unreadSettingsNotWritten();
    void rangeAfterFailedWrite_data();
    void rangeAfterFailedWrite();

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

QStringList regulatorReads()
{
    return {simRead(3, 0x400, 1), simRead(3, 0x401, 1), simRead(3, 0x402, 1), simRead(3, 0x404, 1),
            simRead(3, 0x403, 1), simRead(3, 0x405, 2), simRead(3, 0x407, 1)};
}

int chartPoints(QWidget *panel)
{
    auto *view = child<QtCharts::QChartView>(panel, QStringLiteral("chartView"));
    auto *line = view ? qobject_cast<QtCharts::QLineSeries *>(view->chart()->series().value(1)) : nullptr;
    return line ? line->count() : -1;
}

// The regulator block as read from the profile's units, written back.
QStringList ploterWrites(quint16 ki, quint16 high, quint16 low, int mode, int chanel)
{
    return {simWrite(6, 0x400, {150}), simWrite(6, 0x401, {ki}), simWrite(6, 0x402, {5}), simWrite(6, 0x403, {123}),
            simWrite(6, 0x404, {60}), simWrite(16, 0x405, {high, low}), simWrite(6, 0x407, {quint16(mode)}),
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
                       {"holding", QJsonObject{{"0x400", QJsonArray{150, 25, 5, 123, 60, 0, 25, 'R'}}, {"0x505", 0},
                                               {"0x410", 2}, {"0x600", 0x0105}, {"0x700", ranges}, {"0x900", wires}}}};
}

// The panel of `frame` whose inputs have range boxes.
QWidget *rangePanel(ModulForm *frame)
{
    if (auto *panel = frame->findChild<TI_Modul *>())
        return panel;
    if (auto *panel = frame->findChild<RTD2_Modul *>())
        return panel;
    return frame->findChild<RTD_Modul *>();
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
    // Ki 1.5 lies beyond its field's limits; the setpoint pair is -3 as a
    // whole number and no float; the regulator runs as PID.
    QJsonObject analog{{"name", "KX-8AI"},
                       {"holding", QJsonObject{{"0x400", QJsonArray{150, 1500, 5, 123, 60, 0xFFFF, 0xFFFD, 'P'}},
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
    bool shown = false, written = false, pidUnread = false, pidStopped = false, pidFailed = false,
         valuesRead = false;
    QList<bool> checked;
    QString range0, junction, wire1, kd, kp;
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

        // Nothing read yet: the regulator's write sends nothing.
        sim.clearLog();
        child<QPushButton>(pid, QStringLiteral("btWrite"))->click();
        pidUnread = frameStatus(frame).contains(QStringLiteral("Сначала считайте параметры модуля"));

        // The module refuses 0x402: the read goes on past it and leaves
        // Kd unread, and the write is refused for it.
        const QString error = QStringLiteral("Ошибка чтения рагистра: модуль ID:");
        child<QPushButton>(pid, QStringLiteral("btRead"))->click();
        pidStopped = QTest::qWaitFor([&] {
            return child<QPushButton>(pid, QStringLiteral("btWrite"))->isEnabled();
        }, 20000);
        for (const QString &line : w->runLog())
            pidFailed = pidFailed || (line.startsWith(error) && line.contains(QStringLiteral(" регистр 0x0402 - ")));
        pidReads = simReads(sim, 1);
        walkStopped = !pid->findChild<RegisterWalk *>()->isRunning();
        kd = child<QDoubleSpinBox>(pid, QStringLiteral("edKd"))->text();
        kp = child<QDoubleSpinBox>(pid, QStringLiteral("edKp"))->text();
        child<QDoubleSpinBox>(pid, QStringLiteral("edKp"))->setValue(2);
        child<QPushButton>(pid, QStringLiteral("btWrite"))->click();
        // The refusal is seen; a read of the values later shows nothing went out before it.
        child<QPushButton>(panel, QStringLiteral("btReadValue"))->click();
        valuesRead = QTest::qWaitFor([&] { return simReads(sim, 1).contains(simRead(4, 0, 8)); }, 20000);
        pidWrites = simWrites(sim, 1);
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
    QVERIFY(pidUnread);
    QVERIFY(pidStopped);
    QVERIFY(pidFailed);
    QCOMPARE(pidReads, regulatorReads());
    QVERIFY(walkStopped);
    QCOMPARE(kp, QStringLiteral("1.50"));
    QCOMPARE(kd, NoReadingText);
    QVERIFY(valuesRead);
    QCOMPARE(pidWrites, QStringList());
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
    dialogs.answerMessageBox(QMessageBox::Yes);   // the calibration's question
    openListedModule(*w, QStringLiteral("ZRT4TI-M ID:3"));
    QVERIFY(dialogs.waitAnswered(2));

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

    QStringList reads, writes, shownBefore, shown;
    bool read = false, written = false;
    QString mode;
    FrameLook seen;
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        seen = lookAtFrame(frame);
        auto *pid = frame->findChild<PID_Modul *>();
        if (!pid || !frame->findChild<AI_Modul *>())
            return;
        const QStringList names = {"edKp", "edKi", "edKd", "edPwm", "edTReg", "edValue"};
        for (const QString &name : names)
            shownBefore << child<QDoubleSpinBox>(pid, name)->text();
        sim.clearLog();
        child<QPushButton>(pid, QStringLiteral("btRead"))->click();
        read = QTest::qWaitFor([&] { return child<QPushButton>(pid, QStringLiteral("btWrite"))->isEnabled(); },
                               20000);
        reads = simReads(sim, 4);
        for (const QString &name : names)
            shown << child<QDoubleSpinBox>(pid, name)->text();
        for (const char *name : {"rbOff", "rbRele", "rbPid"}) {
            if (child<QRadioButton>(pid, QLatin1String(name))->isChecked())
                mode = QLatin1String(name);
        }

        // Only Kp changes: the regulator keeps running, Ki goes back as read.
        child<QDoubleSpinBox>(pid, QStringLiteral("edKp"))->setValue(2.5);
        child<QPushButton>(pid, QStringLiteral("btWrite"))->click();
        written = waitSimWrites(sim, 4, 7, &writes);
    }));
    action(*w, QStringLiteral("KXS-8AI(I)"))->trigger();
    QVERIFY(dialogs.waitAnswered());

    QCOMPARE(seen.name, QStringLiteral("DE8VE"));
    QCOMPARE(seen.tabs, (QStringList{" [Входы AI] ", " [ПИД] "}));
    QCOMPARE(shownBefore, (QStringList{NoReadingText, NoReadingText, NoReadingText, NoReadingText, NoReadingText,
                                       NoReadingText}));
    QVERIFY(read);
    QCOMPARE(reads, regulatorReads());
    QCOMPARE(shown, (QStringList{"1.50", "1.500", "0.05", "12.3", "60", "-3"}));
    QCOMPARE(mode, QStringLiteral("rbPid"));
    QVERIFY(written);
    QCOMPARE(writes, (QStringList{simWrite(6, 0x400, {250}), simWrite(6, 0x401, {1500}), simWrite(6, 0x402, {5}),
                                  simWrite(6, 0x403, {123}), simWrite(6, 0x404, {60}),
                                  simWrite(16, 0x405, {0xFFFF, 0xFFFD}), simWrite(6, 0x407, {'P'})}));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// "Модуль RE8DId2": input 0's range presets the chart, a plot runs over
// the line, and nothing is read once the frame has closed.
void tst_temperature_e2e::thermocoupleChartModule()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(connectedWindow(sim));
    QVERIFY(w);
    w->onSetCurrentID(3);
    ModalDialogHelper dialogs;

    QStringList passReads, writes;
    int chanels = 0;
    double chartMin = 1, chartMax = 0;
    bool plotted = false, ploterRead = false, written = false, plottedAgain = false;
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
        passReads = simReads(sim, 3);

        // What was read goes back as it came.
        child<QPushButton>(ploter, QStringLiteral("btRead"))->click();
        ploterRead = QTest::qWaitFor(
            [&] { return child<QPushButton>(ploter, QStringLiteral("btWrite"))->isEnabled(); }, 20000);
        sim.clearLog();
        child<QPushButton>(ploter, QStringLiteral("btWrite"))->click();
        written = waitSimWrites(sim, 3, 8, &writes);

        // Closed while plotting.
        child<QPushButton>(ploter, QStringLiteral("btTStart"))->click();
        plottedAgain = QTest::qWaitFor([&] { return chartPoints(ploter) >= 1; }, 20000);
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
    QVERIFY(ploterRead);
    QVERIFY(written);
    QCOMPARE(writes, ploterWrites(25, 0, 25, 'R', 2));
    QVERIFY(plottedAgain);

    QVERIFY(w->findChildren<PID_Ploter *>().isEmpty());
    QVERIFY(!w->receiverFor(PID_Ploter::PanelCode));
    sim.clearLog();
    w->onSetCurrentModul(0);
    w->onReadDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x300, 1));
    QVERIFY(QTest::qWaitFor([&] { return !sim.requests().isEmpty(); }, 10000));
    QCOMPARE(simReads(sim, 3), QStringList{simRead(3, 0x300, 1)});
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
    QString setpoint;
    int chanels = 0;
    bool preset = false, ploterRead = false, written = false;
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

        child<QPushButton>(ploter, QStringLiteral("btRead"))->click();
        ploterRead = QTest::qWaitFor(
            [&] { return child<QPushButton>(ploter, QStringLiteral("btWrite"))->isEnabled(); }, 20000);
        // The setpoint pair is no float: "-", and it goes back as it came.
        setpoint = child<QDoubleSpinBox>(ploter, QStringLiteral("edValue"))->text();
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
    QVERIFY(ploterRead);
    QCOMPARE(setpoint, NoReadingText);
    QVERIFY(written);
    QCOMPARE(writes, ploterWrites(1500, 0xFFFF, 0xFFFD, 'P', 15));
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
    // Each channel on its own range: 0x21 (100) and 0x2A (600).
    QCOMPARE(value0, 50.0);
    QCOMPARE(value1, -300.0);
    QVERIFY(written);
    QCOMPARE(writes, (QStringList{simWrite(6, 0x203, {1}), simWrite(6, 0x600, {3}), simWrite(6, 0x700, {0x21}),
                                  simWrite(6, 0x701, {0x2A}), simWrite(6, 0x202, {0x20})}));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// A thermocouple module without input state registers: the settings
// read goes on past them, shows the mask and the ranges it read and marks
// the states unread, and a write carries the module's own settings.
void tst_temperature_e2e::moduleWithoutStateRegisters()
{
    QJsonObject unit = thermocoupleUnit("KXS-8TI", 8);
    QJsonArray faults;
    for (int i = 0; i < 8; ++i)
        faults << QJsonObject{{"function", 3}, {"address", 0x900 + i}, {"exception", 2}};
    unit.insert("faults", faults);
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(),
                                              QJsonObject{{"unknown_unit", "exception"},
                                                          {"units", QJsonObject{{"1", unit}}}},
                                              {{"Port/TimeOut", 2000}, {"Port/Retries", 0}, {"Port/TimeWrite", 20}}));
    QVERIFY(w);
    w->onSetCurrentID(1);
    ModulForm *frame = w->buildFrame(QStringLiteral("open8TI"));
    QVERIFY(frame);
    QScopedPointer<ModulForm> owner(frame);
    auto *panel = frame->findChild<TI_Modul *>();
    QVERIFY(panel);
    QVERIFY(waitFrameRead(frame));

    // Before a read: no number, no range, no state.
    for (int i = 0; i < 8; ++i) {
        QVERIFY(!lcdShowsValue(child<QLCDNumber>(panel, QStringLiteral("lcd%1").arg(i))));
        QCOMPARE(child<QComboBox>(panel, QStringLiteral("cbRange%1").arg(i))->currentIndex(), -1);
        QCOMPARE(child<QLineEdit>(panel, QStringLiteral("edStatus%1").arg(i))->text(), NoReadingText);
    }
    QCOMPARE(child<QLineEdit>(panel, QStringLiteral("edHS"))->text(), NoReadingText);

    sim.clearLog();
    child<QPushButton>(panel, QStringLiteral("btReadSettings"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!panel->findChild<RegisterWalk *>()->isRunning(), 30000);
    QCOMPARE(simReads(sim, 1), settingsReads(8));
    QVERIFY(child<QCheckBox>(panel, QStringLiteral("chkBL0"))->isChecked());
    QCOMPARE(child<QComboBox>(panel, QStringLiteral("cbRange1"))->currentData().toInt(), 0x0F);
    for (int i = 0; i < 8; ++i)
        QCOMPARE(child<QLineEdit>(panel, QStringLiteral("edStatus%1").arg(i))->text(), NoReadingText);
    QVERIFY(frameStatus(frame).contains(QStringLiteral("0x0907")));

    sim.clearLog();
    child<QPushButton>(panel, QStringLiteral("btWriteAll"))->click();
    QStringList writes;
    QVERIFY(waitSimWrites(sim, 1, 10, &writes));
    QStringList expected = {simWrite(6, 0x600, {0x0105}), simWrite(6, 0x505, {0}), simWrite(6, 0x700, {0x01})};
    for (int i = 1; i < 8; ++i)
        expected << simWrite(6, 0x700 + i, {0x0F});
    QCOMPARE(writes, expected);
}

void tst_temperature_e2e::unreadSettingsNotWritten_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<int>("refused");   // register the module refuses to read, 0: none
    QTest::addColumn<QString>("readButton");   // empty: no read
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("written");

    const QStringList none;
    QTest::newRow("8TI all, nothing read") << "open8TI" << 0 << "" << "btWriteAll" << none;
    QTest::newRow("8TI input, nothing read") << "open8TI" << 0 << "" << "btWriteChanel" << none;
    QTest::newRow("8TI all, range 1 refused") << "open8TI" << 0x701 << "btReadSettings" << "btWriteAll" << none;
    QTest::newRow("8TI input 0, range 1 refused")
        << "open8TI" << 0x701 << "btReadSettings" << "btWriteChanel"
        << QStringList{simWrite(6, 0x600, {0x0105}), simWrite(6, 0x700, {0x01})};
    QTest::newRow("ZRT2RTD all, nothing read") << "openZRT2RTD" << 0 << "" << "btWriteAll" << none;
    QTest::newRow("ZRT2RTD all, format refused") << "openZRT2RTD" << 0x203 << "btRead" << "btWriteAll" << none;
    QTest::newRow("ZRT2RTD channel 0, format refused")
        << "openZRT2RTD" << 0x203 << "btRead" << "btWrite0"
        << QStringList{simWrite(6, 0x600, {3}), simWrite(6, 0x700, {0x21})};
    QTest::newRow("4RTD all, nothing read") << "open4RTD" << 0 << "" << "btWriteAll" << none;
    // One register per write: the range goes, the mask that was not read stays.
    QTest::newRow("4RTD input 0, mask refused") << "open4RTD" << 0x600 << "btReadSettings" << "btWriteChanel"
                                                << QStringList{simWrite(6, 0x700, {0x21})};
}

// A write of settings carries only what the module reported in this frame;
// the main window refuses the rest and says so on the frame.
void tst_temperature_e2e::unreadSettingsNotWritten()
{
    QFETCH(QString, opener);
    QFETCH(int, refused);
    QFETCH(QString, readButton);
    QFETCH(QString, button);
    QFETCH(QStringList, written);

    QJsonObject unit = thermocoupleUnit("KXS-8TI", 8);
    if (opener != QLatin1String("open8TI"))
        unit = QJsonObject{{"name", "ZR2RTD-M"},
                           {"holding", QJsonObject{{"0x202", QJsonArray{0x20, 1}}, {"0x600", 3},
                                                   {"0x700", QJsonArray{0x21, 0x2A, 0x20, 0x20}},
                                                   {"0x900", QJsonArray{0, 1, 0, 0}}}}};
    if (refused)
        unit.insert("faults", QJsonArray{QJsonObject{{"function", 3}, {"address", refused}, {"exception", 2}}});
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(),
                                              QJsonObject{{"units", QJsonObject{{"1", unit}}}},
                                              {{"Port/TimeOut", 2000}, {"Port/Retries", 0}, {"Port/TimeWrite", 20}}));
    QVERIFY(w);
    w->onSetCurrentID(1);
    QScopedPointer<ModulForm> frame(w->buildFrame(opener));
    QVERIFY(frame);
    QVERIFY(waitFrameRead(frame.data()));
    QWidget *panel = rangePanel(frame.data());
    QVERIFY(panel);

    if (!readButton.isEmpty()) {
        child<QPushButton>(panel, readButton)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!panel->findChild<RegisterWalk *>()->isRunning(), 30000);
    }
    sim.clearLog();
    child<QPushButton>(panel, button)->click();
    if (written.size() < 2)
        QCOMPARE(frameStatus(frame.data()), QStringLiteral("Статус: : Сначала считайте параметры модуля"));
    QStringList got;
    if (written.isEmpty()) {
        // A read after the write shows that it had its chance.
        w->onSetCurrentModul(0);
        w->onReadDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x300, 1));
        QTRY_VERIFY_WITH_TIMEOUT(!sim.requests().isEmpty(), 10000);
        got = simWrites(sim, 1);
    } else {
        QVERIFY(waitSimWrites(sim, 1, written.size(), &got));
    }
    QCOMPARE(got, written);
}

void tst_temperature_e2e::rangeAfterFailedWrite_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("readButton");
    QTest::addColumn<QString>("writeButton");   // writes input 0's range with the mask
    QTest::addColumn<QString>("valueButton");   // reads the values alone; empty: they come with the settings
    QTest::addColumn<int>("own");               // input 0's range before the write
    QTest::addColumn<int>("picked");
    QTest::addColumn<QJsonObject>("fault");     // of a write of the click
    QTest::addColumn<QString>("told");          // the outcome (a pattern) that names input 0's range
    QTest::addColumn<int>("held");              // the range the module holds after the write
    QTest::addColumn<bool>("readBack");         // a write of the click went out unconfirmed: the range is read again
    QTest::addColumn<int>("retries");           // of the port set-up

    const auto write = [](const char *what, const QJsonValue &value, int address = 0x700) {
        return QJsonObject{{"function", 6}, {"address", address}, {what, value}};
    };
    const auto firstTry = [](QJsonObject fault) {
        fault.insert("times", 1);
        return fault;
    };
    // `cutter` writes a setting before input 0's range, whose write `cut`
    // is: the list frames write the mask first; the four-input panel
    // writes the range before the mask, and the format before both when
    // it writes all. A confirmed click ends in `confirmed` (a pattern):
    // the list's one word, or the single writes' naming the range.
    const char *const listDone = "Обработка регистров закончена, ОК!";
    const char *const rangeWritten = "Записано: ID:1 регистры? 0x0700";
    const struct
    {
        const char *opener, *read, *write, *values;
        int own, picked;
        const char *cutter;
        int cut;
        const char *confirmed;
        bool allRows;
    } frames[] = {{"open8TI", "btReadSettings", "btWriteChanel", "btReadValue", 0x01, 0x0E, "btWriteChanel", 0x600,
                   listDone, true},
                  {"openZRT2RTD", "btRead", "btWrite0", "", 0x21, 0x22, "btWrite0", 0x600, listDone, true},
                  {"open4RTD", "btReadSettings", "btWriteChanel", "btReadValue", 0x21, 0x22, "btWriteAll", 0x203,
                   rangeWritten, true},
                  // The same panel in the regulator's frame.
                  {"open4RTDn3", "btReadSettings", "btWriteChanel", "btReadValue", 0x21, 0x22, "btWriteAll", 0x203,
                   rangeWritten, false}};
    for (const auto &f : frames) {
        const auto row = [&](const char *how, const char *button, const QJsonObject &fault, const QString &told,
                             int held, bool readBack, int retries = 0) {
            QTest::addRow("%s, %s", f.opener, how) << f.opener << f.read << button << f.values << f.own << f.picked
                                                   << fault << told << held << readBack << retries;
        };
        // A failed range is named under its headline, alone or with others.
        const auto named = [](const char *headline) {
            return QString::fromUtf8(headline) + QStringLiteral(": ID:1 регистры? 0x0700");
        };
        row("refused", f.write, write("exception", 2), named("Не записано"), f.own, true);
        if (!f.allRows)
            continue;
        row("not answered", f.write, write("silent", true), named("Не подтверждено"), f.own, true);
        // Written, its answer after the time-out.
        row("answered late", f.write, write("delay_ms", 2500), named("Не подтверждено"), f.picked, true);
        // The module answered no try of a setting written before the
        // range: the range is not sent and the module keeps its own; the
        // setting may have been written, so the tab reads its settings
        // again, the range among them.
        row("not sent", f.cutter, write("silent", true, f.cut), named("Не записано"), f.own, true);
        // With a retry: the retry's answer, or the first try's late one,
        // confirms the range, which is kept with no read.
        const QString confirmed = QString::fromUtf8(f.confirmed);
        row("first try lost, retry answered", f.write, firstTry(write("silent", true)), confirmed, f.picked, false, 1);
        row("first try answered late, retried", f.write, firstTry(write("delay_ms", 2500)), confirmed, f.picked, false,
            1);
    }
}

// A range whose write the module refused or did not confirm: its box shows
// the range the module holds, read back after the write; the values read
// then are scaled by it. One that a retry confirmed is kept, with no read.
void tst_temperature_e2e::rangeAfterFailedWrite()
{
    QFETCH(QString, opener);
    QFETCH(QString, readButton);
    QFETCH(QString, writeButton);
    QFETCH(QString, valueButton);
    QFETCH(int, own);
    QFETCH(int, picked);
    QFETCH(QJsonObject, fault);
    QFETCH(QString, told);
    QFETCH(int, held);
    QFETCH(bool, readBack);
    QFETCH(int, retries);

    QJsonObject unit = thermocoupleUnit("KXS-8TI", 8);
    const RangeTable *table = &ThermocoupleRanges;
    if (opener == QLatin1String("open8TI")) {
        QJsonObject input = unit.value("input").toObject();
        input.insert("0", QJsonArray{16384, 0, 0, 0, 0, 0, 0, 0});
        unit.insert("input", input);
    } else if (opener.startsWith(QLatin1String("open4RTD"))) {
        unit = QJsonObject{{"name", "DA4VUZ"},
                           {"input", QJsonObject{{"0", QJsonArray{16384, 0, 0, 0}}}},
                           {"holding", QJsonObject{{"0x202", QJsonArray{0x20, 1}}, {"0x600", 0x0F},
                                                   {"0x700", QJsonArray{own, 0x2A, 0x2A, 0x2A}},
                                                   {"0x900", QJsonArray{0, 0, 0, 0}}}}};
        table = &RtdRanges;
    } else {
        unit = QJsonObject{{"name", "ZR2RTD-M"},
                           {"input", QJsonObject{{"0", QJsonArray{16384, 0}}}},
                           {"holding", QJsonObject{{"0x202", QJsonArray{0x20, 1}}, {"0x600", 3},
                                                   {"0x700", QJsonArray{own, 0x2A}}, {"0x900", QJsonArray{0, 0}}}}};
        table = &Rtd2Ranges;
    }
    unit.insert("faults", QJsonArray{fault});
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), QJsonObject{{"units", QJsonObject{{"1", unit}}}},
                                              {{"Port/TimeOut", 2000}, {"Port/Retries", retries}, {"Port/TimeWrite", 20}}));
    QVERIFY(w);
    w->onSetCurrentID(1);
    QScopedPointer<ModulForm> frame(w->buildFrame(opener));
    QVERIFY(frame && waitFrameRead(frame.data()));
    QWidget *panel = rangePanel(frame.data());
    QVERIFY(panel);
    frame->show();
    const auto walksIdle = [panel] {
        const auto walks = panel->findChildren<RegisterWalk *>();
        return std::none_of(walks.cbegin(), walks.cend(), [](RegisterWalk *walk) { return walk->isRunning(); });
    };
    child<QPushButton>(panel, readButton)->click();
    QTRY_VERIFY_WITH_TIMEOUT(walksIdle(), 30000);
    auto *combo = child<QComboBox>(panel, QStringLiteral("cbRange0"));
    QCOMPARE(combo->currentData().toInt(), own);

    combo->setCurrentIndex(combo->findData(picked));
    sim.clearLog();
    child<QPushButton>(panel, writeButton)->click();
    QTRY_VERIFY2_WITH_TIMEOUT(frameStatus(frame.data()).contains(QRegularExpression(told)),
                              qPrintable(frameStatus(frame.data())), 30000);
    if (retries > 0) {
        // A lost first try was tried again; a late one at most once more.
        const QList<SimRequest> asked = sim.requests();
        const auto tries = std::count_if(asked.cbegin(), asked.cend(), [](const SimRequest &r) {
            return r.function == 6 && r.address == 0x700;
        });
        QVERIFY2(fault.value("silent").toBool() ? tries == 2 : tries >= 1 && tries <= 2,
                 qPrintable(QString::number(tries)));
    }
    const QString rangeRead = simRead(3, 0x700, 1);
    if (readBack) {
        // The box shows what the module holds once its read back came.
        QTRY_VERIFY_WITH_TIMEOUT(simReads(sim, 1).contains(rangeRead) && walksIdle(), 30000);
    } else {
        // At once, with no read: a read back would be out, or done.
        QVERIFY(walksIdle());
        QVERIFY(!simReads(sim, 1).contains(rangeRead));
    }
    QCOMPARE(combo->currentData().toInt(), held);
    if (valueButton.isEmpty()) {
        // The values come with the settings: a read of them reads the range once.
        sim.clearLog();
        child<QPushButton>(panel, readButton)->click();
        QTRY_VERIFY_WITH_TIMEOUT(simReads(sim, 1).contains(simRead(3, 0x901, 1)) && walksIdle(), 30000);
        QCOMPARE(simReads(sim, 1).count(rangeRead), 1);
        QCOMPARE(combo->currentData().toInt(), held);
        return;
    }
    // A value read now is scaled by that range: 16384 is half its scale;
    // it goes after any read handed over before it.
    child<QPushButton>(panel, valueButton)->click();
    auto *value = child<QLCDNumber>(panel, QStringLiteral("lcd0"));
    QTRY_VERIFY_WITH_TIMEOUT(lcdShowsValue(value), 30000);
    const double half = findRangeItem(*table, held)->fullScale / 2;
    QVERIFY2(qAbs(value->value() - half) < half / 1000, qPrintable(QString::number(value->value())));
    QCOMPARE(simReads(sim, 1).count(rangeRead), readBack ? 1 : 0);
}

QTEST_MAIN(tst_temperature_e2e)
#include "tst_temperature_e2e.moc"
