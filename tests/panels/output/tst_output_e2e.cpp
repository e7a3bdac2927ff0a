#include <QtTest>

#include <algorithm>

#include <QAction>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include "ao_modul.h"
#include "outputbox.h"
#include "panelrecorder.h"
#include "qledlabel.h"
#include "registerwalk.h"
#include "dialogfixture.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "simlog.h"
#include "simprocess.h"
#include "wdtimer.h"
#include "windowfixture.h"

// The output module frames opened by the real main window's action,
// against a simulated module over Modbus TCP.
class tst_output_e2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void analogOutputs();
    void watchdogFollowsFrameID();
    void userPatternWritten_data();
    void userPatternWritten();
    void trimsReadAndNudged();
    void stepsWriteNoMadeUpValue();
    void valuesKeepToTheRange_data();
    void valuesKeepToTheRange();
    void watchdogWritesTold_data();
    void watchdogWritesTold();
    void outputButtonTold_data();
    void outputButtonTold();
    void readFailureGoesOnceAnswered();

private:
    QTemporaryDir m_dir;
};

namespace {

// "3 0010 x4" for a read, "6 0011=0031" for a write.
QStringList requestsOf(const SimProcess &sim, int unit)
{
    QStringList list;
    for (const SimRequest &r : sim.requests()) {
        if (r.unit != unit)
            continue;
        QString line = QStringLiteral("%1 %2").arg(r.function).arg(r.address, 4, 16, QLatin1Char('0')).toUpper();
        if (r.values.isEmpty())
            line += QStringLiteral(" x%1").arg(r.count);
        for (quint16 v : r.values)
            line += QStringLiteral("=%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
        list << line;
    }
    return list;
}

// "KXS-4AO" at unit 5, holding `values` at 0x0000 and `ranges` at 0x0010,
// its frame opened by a window connected to it over TCP, its block read.
struct AnalogOutputs
{
    QScopedPointer<MainWindow> window;
    QScopedPointer<ModulForm> frame;
    AO_Modul *panel = nullptr;

    bool open(SimProcess &sim, const QString &folder, const QJsonArray &values, const QJsonArray &ranges)
    {
        const QJsonObject unit{{"name", "KXS-4AO"},
                               {"holding", QJsonObject{{"0", values},
                                                       {"16", ranges},
                                                       {"32", QJsonArray{1, 2, 3, 4}},
                                                       {"512", QJsonArray{5, 6}},
                                                       {"514", QJsonArray{0x33, 5, 0, 1}},
                                                       {"768", QJsonArray{0, 0, 0, 0}},
                                                       {"784", QJsonArray{0, 0, 0, 0}},
                                                       {"2560", QJsonArray{4, 0x119}}}},
                               {"input", QJsonObject{{"16", QJsonArray{0, 0, 0, 0}}}}};
        window.reset(newTcpWindow(sim, folder,
                                  QJsonObject{{"unknown_unit", "exception"}, {"units", QJsonObject{{"5", unit}}}},
                                  {{"Port/TimeOut", 2000}, {"Port/Retries", 0}}));
        if (!window)
            return false;
        window->onSetCurrentID(5);
        frame.reset(window->buildFrame(QStringLiteral("open4AO")));
        panel = frame ? frame->findChild<AO_Modul *>() : nullptr;
        return panel && waitFrameRead(frame.data());
    }
};

// A discrete output module at unit 4, its frame made by `opener` on a
// window connected to it over TCP, its block read and kxsim's log cleared.
struct DiscreteOutputs
{
    QScopedPointer<MainWindow> window;
    QScopedPointer<ModulForm> frame;
    OutputBox *box = nullptr;

    bool open(SimProcess &sim, const QString &folder, const QString &opener, const QJsonObject &unit)
    {
        window.reset(newTcpWindow(sim, folder,
                                  QJsonObject{{"unknown_unit", "exception"}, {"units", QJsonObject{{"4", unit}}}},
                                  {{"Port/TimeOut", 2000}, {"Port/Retries", 0}}));
        if (!window)
            return false;
        window->onSetCurrentID(4);
        frame.reset(window->buildFrame(opener));
        box = frame ? frame->findChild<OutputBox *>() : nullptr;
        if (!box || !waitFrameRead(frame.data()))
            return false;
        sim.clearLog();
        return true;
    }
};

} // namespace

void tst_output_e2e::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

// "KXS-4AO": the watchdog tab reads its registers at once; the settings
// read and a write of output 1 go through the main window to the module.
void tst_output_e2e::analogOutputs()
{
    const QJsonObject unit{{"name", "KXS-4AO"},
                           {"holding", QJsonObject{{"0", QJsonArray{1000, 2000, 3000, 4000}},
                                                   {"16", QJsonArray{0x2F, 0x31, 0x33, 0x35}},
                                                   {"32", QJsonArray{0, 0, 0, 0}},
                                                   {"512", QJsonArray{1, 6}},
                                                   {"514", QJsonArray{0x33, 5, 0, 1}},
                                                   {"522", 0},
                                                   {"768", QJsonArray{0, 0, 0, 0}},
                                                   {"784", QJsonArray{0, 0, 0, 0}},
                                                   {"2560", QJsonArray{4, 0x119}}}},
                           {"input", QJsonObject{{"16", QJsonArray{24000, 0xD8F0, 0, 0}}}}};
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(),
                                              QJsonObject{{"unknown_unit", "exception"},
                                                          {"units", QJsonObject{{"1", unit}}}},
                                              {{"Port/TimeOut", 2000}, {"Port/Retries", 0}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    QString watchdog, time;
    QStringList edits;
    QString rise;
    double present = 0;
    QStringList afterWrite;
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        auto *tab = frame->findChild<WDTimer *>();
        auto *panel = frame->findChild<AO_Modul *>();
        QVERIFY(tab && panel);
        auto *status = child<QLabel>(tab, "lbStatus");
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Режим: Вкл.   Статус: Сраб."), 20000);
        watchdog = status->text();
        time = child<QLineEdit>(tab, "edTime")->text();

        child<QPushButton>(panel, "btReadAll")->click();
        auto *edit3 = child<QLineEdit>(panel, "edWriteData3");
        QTRY_COMPARE_WITH_TIMEOUT(edit3->text(), QStringLiteral("4000"), 20000);
        for (int n = 0; n < 4; ++n)
            edits << child<QLineEdit>(panel, QStringLiteral("edWriteData%1").arg(n))->text();
        rise = child<QComboBox>(panel, "cbRiseRange")->currentText();

        // The frame reads its own block a second after it opens: under
        // load that read may come this late, and it ends before the
        // write's requests are taken.
        auto *block = frame->findChild<RegisterWalk *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(block);
        QVERIFY(!frame->readsOnOpen() || QTest::qWaitFor([&] {
            const QList<SimRequest> asked = sim.requests();
            return !block->isRunning() && std::any_of(asked.cbegin(), asked.cend(), [](const SimRequest &r) {
                       return r.function == 3 && r.address == 512;
                   });
        }, 20000));
        QVERIFY(QTest::qWaitFor([&] { return roadIdle(*w); }, 20000));
        sim.clearLog();
        child<QComboBox>(panel, "cbChanels")->setCurrentIndex(2);   // "Выход 1"
        child<QLineEdit>(panel, "edWriteData1")->setText(QStringLiteral("4500"));
        child<QSpinBox>(panel, "sbSV1")->setValue(5);   // the trim goes only once changed
        child<QPushButton>(panel, "btWriteChanel")->click();
        auto *lcd0 = child<QLCDNumber>(panel, "lcd0");
        QTRY_COMPARE_WITH_TIMEOUT(lcd0->value(), 24.0, 20000);
        present = child<QLCDNumber>(panel, "lcd1")->value();
        afterWrite = requestsOf(sim, 1);
    }));
    action(*w, QStringLiteral("KXS-4AO"))->trigger();
    QVERIFY(dialogs.waitAnswered());

    QCOMPARE(watchdog, QStringLiteral("Режим: Вкл.   Статус: Сраб."));
    QCOMPARE(time, QStringLiteral("2.5"));
    QCOMPARE(edits, (QStringList{"1000", "2000", "3000", "4000"}));
    QCOMPARE(rise, QStringLiteral("1.0"));   // code 5; the last row's range is a voltage one
    QCOMPARE(present, -10.0);
    QCOMPARE(afterWrite, (QStringList{"6 0001=1194", "6 0021=0005", "6 0011=0031", "4 0010 x4"}));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// The last module was at 11; the KXS-4AO frame opens there and
// "Установить  ID" moves it to 10: the watchdog tab reads and writes at
// 10 from then on.
void tst_output_e2e::watchdogFollowsFrameID()
{
    auto watchdog = [](int config) {
        return QJsonObject{{"name", "KXS-4AO"}, {"holding", QJsonObject{{"2560", QJsonArray{0, config, 0}}}}};
    };
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(
        sim, m_dir.path(),
        QJsonObject{{"unknown_unit", "exception"},
                    {"units", QJsonObject{{"10", watchdog(0x0005)}, {"11", watchdog(0x011E)}}}},
        {{"Port/TimeOut", 2000}, {"Port/Retries", 0}}));
    QVERIFY(w);
    w->onSetCurrentID(11);
    ModulForm *frame = w->buildFrame(QStringLiteral("open4AO"));
    QVERIFY(frame);
    auto *tab = frame->findChild<WDTimer *>();
    QVERIFY(tab);
    auto *status = child<QLabel>(tab, "lbStatus");
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Режим: Вкл.   Статус: Не сраб."), 20000);

    child<QLineEdit>(frame, "edAltID")->setText(QStringLiteral("10"));
    child<QPushButton>(frame, "btID")->click();
    QCOMPARE(w->currentID(), 10);
    // Another module: the tabs are made afresh.
    tab = frame->findChild<WDTimer *>();
    QVERIFY(tab);
    status = child<QLabel>(tab, "lbStatus");
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Режим: Выкл.   Статус: Не сраб."), 20000);
    QCOMPARE(child<QLineEdit>(tab, "edTime")->text(), QStringLiteral("0.5"));
    child<QPushButton>(tab, "btSet")->click();
    QTRY_VERIFY_WITH_TIMEOUT(requestsOf(sim, 10).contains(QStringLiteral("6 0A01=0005")), 20000);
    for (const QString &line : requestsOf(sim, 11))
        QVERIFY2(!line.startsWith(QStringLiteral("6 ")), qPrintable(line));
    delete frame;
}

void tst_output_e2e::userPatternWritten_data()
{
    QTest::addColumn<QString>("radio");
    QTest::addColumn<bool>("readFirst");   // " Считать " before the rest
    QTest::addColumn<QString>("all");      // "btZero", "btOne" or "" for none
    QTest::addColumn<QStringList>("writes");

    // The pattern set in full by the user goes out unread; lamp clicks in
    // "Установить" mode switch their coils as they come.
    QTest::newRow("x0, two lamps") << "rbSet" << false << "btZero"
                                   << QStringList{"6 0000=0000", "5 0001=0001", "5 0003=0001", "6 0000=000A"};
    QTest::newRow("x1, two lamps") << "rbSet" << false << "btOne"
                                   << QStringList{"6 0000=FFFF", "5 0001=0000", "5 0003=0000", "6 0000=FFF5"};
    QTest::newRow("after power-on: x0, two lamps") << "rbPowerOn" << false << "btZero"
                                                   << QStringList{"6 0300=0000", "6 0300=000A"};
    QTest::newRow("emergency: x1, two lamps") << "rbSafe" << false << "btOne"
                                              << QStringList{"6 0301=FFFF", "6 0301=FFF5"};
    // Partly read, partly clicked: it goes as read here (0x8005 read).
    QTest::newRow("read, two lamps") << "rbPowerOn" << true << "" << QStringList{"6 0300=800F"};
}

// KXS-16DO3 through the real frame and the window's request road: a
// pattern whose every bit the user set is written, where nothing was read.
void tst_output_e2e::userPatternWritten()
{
    QFETCH(QString, radio);
    QFETCH(bool, readFirst);
    QFETCH(QString, all);
    QFETCH(QStringList, writes);

    const QJsonObject unit{{"name", "KXS-16DO3"},
                           {"holding", QJsonObject{{"0", 0x8005}, {"768", 0x8005}, {"769", 0x8005}}}};
    SimProcess sim;
    DiscreteOutputs outputs;
    QVERIFY(outputs.open(sim, m_dir.path(), QStringLiteral("open16DO3"), unit));
    OutputBox *box = outputs.box;
    ModulForm *frame = outputs.frame.data();

    child<QRadioButton>(box, radio)->setChecked(true);
    if (readFirst) {
        child<QPushButton>(box, "btRead")->click();
        QTRY_COMPARE_WITH_TIMEOUT(box->currentMask(), quint32(0x8005), 20000);
    }
    if (!all.isEmpty())
        child<QPushButton>(box, all)->click();
    for (int n : {1, 3})
        QTest::mouseClick(child<QLedLabel>(box, QStringLiteral("led%1").arg(n)), Qt::LeftButton);
    child<QPushButton>(box, "btWrite")->click();

    auto written = [&sim] {
        QStringList got;
        for (const SimRequest &r : sim.requests({5, 6}))
            got << QStringLiteral("%1 %2=%3").arg(r.function).arg(hex4(r.address)).arg(hex4(r.values.value(0)));
        return got;
    };
    QTRY_COMPARE_WITH_TIMEOUT(written(), writes, 20000);
    QCOMPARE(requestsOf(sim, 4).size(), sim.requests().size());   // nothing elsewhere
    QVERIFY2(!frameStatus(frame).contains(QStringLiteral("Сначала считайте")), qPrintable(frameStatus(frame)));
}

// KXS-4AO: the trims are read with the settings and shown; before that
// they show "-" and a nudge sends nothing; after the read a nudge writes
// the trim read plus the step (a failed read is tst_ao_modul's).
void tst_output_e2e::trimsReadAndNudged()
{
    SimProcess sim;
    AnalogOutputs ao;
    QVERIFY(ao.open(sim, m_dir.path(), {1000, 2000, 3000, 4000}, {0x2F, 0x31, 0x33, 0x35}));
    AO_Modul *panel = ao.panel;
    auto trim = [panel](int n) { return child<QSpinBox>(panel, QStringLiteral("sbSV%1").arg(n)); };
    auto trimTexts = [&] {
        QStringList texts;
        for (int n = 0; n < 4; ++n)
            texts << trim(n)->text();
        return texts;
    };
    auto *status = child<QLabel>(panel, "lbStatus");

    // Nothing read: "-", and a nudge is refused where it was made.
    QCOMPARE(trimTexts(), (QStringList{"-", "-", "-", "-"}));
    child<QComboBox>(panel, "cbChanels")->setCurrentIndex(2);   // "Выход 1"
    child<QLineEdit>(panel, "edWriteData1")->setText(QStringLiteral("100"));
    child<QLineEdit>(panel, "edWriteData1")->setModified(true);   // typed
    trim(1)->stepUp();
    QCOMPARE(trim(1)->text(), QStringLiteral("-"));
    QCOMPARE(status->text(), QStringLiteral("Подстройка выхода 1 не считана. Сначала считайте параметры модуля"));
    sim.clearLog();
    child<QPushButton>(panel, "btWriteChanel")->click();
    QTRY_VERIFY_WITH_TIMEOUT(simReads(sim, 5).contains(simRead(4, 0x10, 4)), 20000);
    QCOMPARE(simWrites(sim, 5), QStringList{"6 0001=0064"});

    // Read: the module's trims; a step goes from there.
    child<QPushButton>(panel, "btReadAll")->click();
    QTRY_COMPARE_WITH_TIMEOUT(trimTexts(), (QStringList{"1", "2", "3", "4"}), 20000);
    QVERIFY(simReads(sim, 5).contains(simRead(3, 0x20, 4)));
    trim(1)->stepUp();
    QCOMPARE(trim(1)->value(), 3);
    // A value of the range the row now shows, 4...20 mA.
    child<QLineEdit>(panel, "edWriteData1")->setText(QStringLiteral("4100"));
    sim.clearLog();
    child<QPushButton>(panel, "btWriteChanel")->click();
    QTRY_VERIFY_WITH_TIMEOUT(simReads(sim, 5).contains(simRead(4, 0x10, 4)), 20000);
    QCOMPARE(simWrites(sim, 5), (QStringList{"6 0001=1004", "6 0021=0003", "6 0011=0031"}));

    // All outputs: a step of the first trim steps each from its own value.
    child<QComboBox>(panel, "cbChanels")->setCurrentIndex(0);
    trim(0)->stepDown();
    QCOMPARE(trimTexts(), (QStringList{"0", "2", "2", "3"}));
}

// The user's order of a slow machine, where a settings read comes back in
// time: "Считать", then "<<" and ">>", then "Записать все". The steps go
// from the values read (the slider stood at a value no read gave it), and
// what is written is what the module holds; the range codes go back as
// read.
void tst_output_e2e::stepsWriteNoMadeUpValue()
{
    SimProcess sim;
    AnalogOutputs ao;
    QVERIFY(ao.open(sim, m_dir.path(), {3, 10, 17, 24}, {0x33, 0x35, 0x33, 0x35}));
    AO_Modul *panel = ao.panel;
    auto *edit0 = child<QLineEdit>(panel, "edWriteData0");

    child<QPushButton>(panel, "btReadAll")->click();
    QTRY_COMPARE_WITH_TIMEOUT(edit0->text(), QStringLiteral("3"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(simReads(sim, 5).contains(simRead(3, 0x310, 4)), 20000);
    child<QPushButton>(panel, "pushButton")->click();     // "<<"
    child<QPushButton>(panel, "pushButton_2")->click();   // ">>"
    sim.clearLog();
    child<QPushButton>(panel, "btWriteAll")->click();
    QStringList writes;
    QVERIFY(waitSimWrites(sim, 5, 10, &writes));
    QCOMPARE(writes, (QStringList{"6 0000=0003", "6 0010=0033", "6 0001=000a", "6 0011=0035", "6 0002=0011",
                                  "6 0012=0033", "6 0003=0018", "6 0013=0035", "6 0203=0005", "6 0202=0033"}));
}

void tst_output_e2e::valuesKeepToTheRange_data()
{
    QTest::addColumn<int>("range");          // the range code of output 0
    QTest::addColumn<int>("held");           // its value in the module
    QTest::addColumn<QString>("typed");      // keys into its field after the read (empty: none)
    QTest::addColumn<QList<int>>("steps");   // ">>" (+) and "<<" (-) pressed then
    QTest::addColumn<QString>("shown");      // what the field shows then
    QTest::addColumn<QString>("refusal");    // empty: written

    const QList<int> none;
    QTest::newRow("[32] 20000 typed") << 0x32 << 1000 << "20000" << none << "20000"
                                      << "Выход 0: значение 20000 вне диапазона 0...10000 мВ ([32] 0...+10 В)";
    QTest::newRow("[31] 24 read") << 0x31 << 24 << "" << none << "24"
                                  << "Выход 0: значение 24 вне диапазона 4000...20000 мкА ([31] 4...20 mA)";
    QTest::newRow("[33] -10001 typed") << 0x33 << 0 << "-10001" << none << "-10001"
                                       << "Выход 0: значение -10001 вне диапазона -10000...10000 мВ ([33] -10...+10 В)";
    QTest::newRow("[32] 10000 typed") << 0x32 << 1000 << "10000" << none << "10000" << "";
    // A step stops at the limit; from beyond one it goes to it.
    QTest::newRow("[31] 24 read, >>") << 0x31 << 24 << "" << QList<int>{10} << "4000" << "";
    QTest::newRow("[31] 24 read, <<") << 0x31 << 24 << "" << QList<int>{-10} << "4000" << "";
    QTest::newRow("[33] 9995 typed, >> twice") << 0x33 << 0 << "9995" << QList<int>{10, 10} << "10000" << "";
    QTest::newRow("[30] 5 typed, <<") << 0x30 << 100 << "5" << QList<int>{-10} << "0" << "";
    QTest::newRow("[2F] 24000 read, >>, <<") << 0x2F << 24000 << "" << QList<int>{10, -10} << "23990" << "";
    // A range the program knows no limits of: no value goes, the code named.
    const QString unknown =
        QStringLiteral("Выход 0: неизвестный код диапазона [%1], пределы значения не известны; выберите диапазон");
    QTest::newRow("[40] 25000 typed") << 0x40 << 1000 << "25000" << none << "25000" << unknown.arg("40");
    QTest::newRow("[2E] 1000 read") << 0x2E << 1000 << "" << none << "1000" << unknown.arg("2E");
}

// KXS-4AO: keys typed into output 0's field, then "Записать" of output 0:
// a value outside the range the row shows is refused, naming the output
// and the limits (or the range code it has no limits for), in the run log
// too, and nothing is written; "<<" and ">>" keep to the range.
void tst_output_e2e::valuesKeepToTheRange()
{
    QFETCH(int, range);
    QFETCH(int, held);
    QFETCH(QString, typed);
    QFETCH(QList<int>, steps);
    QFETCH(QString, shown);
    QFETCH(QString, refusal);

    SimProcess sim;
    AnalogOutputs ao;
    QVERIFY(ao.open(sim, m_dir.path(), {held, 1000, 1000, 1000}, {range, 0x32, 0x32, 0x32}));
    AO_Modul *panel = ao.panel;
    ao.frame->show();
    auto *edit = child<QLineEdit>(panel, "edWriteData0");
    child<QPushButton>(panel, "btReadAll")->click();
    QTRY_COMPARE_WITH_TIMEOUT(edit->text(), QString::number(held), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(simReads(sim, 5).contains(simRead(3, 0x310, 4)), 20000);
    child<QComboBox>(panel, "cbChanels")->setCurrentIndex(1);   // "Выход 0"
    if (!typed.isEmpty()) {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, typed);
    }
    for (int step : steps)
        QTest::mouseClick(child<QPushButton>(panel, step > 0 ? "pushButton_2" : "pushButton"), Qt::LeftButton);
    QCOMPARE(edit->text(), shown);

    ModalDialogHelper dialogs;
    if (!refusal.isEmpty())
        dialogs.answerMessageBox(QMessageBox::Ok);
    sim.clearLog();
    QTest::mouseClick(child<QPushButton>(panel, "btWriteChanel"), Qt::LeftButton);
    if (refusal.isEmpty()) {
        QStringList writes;
        QVERIFY(waitSimWrites(sim, 5, 1, &writes));
        QCOMPARE(writes.first(), simWrite(6, 0, {quint16(shown.toInt())}));
    } else {
        QVERIFY(dialogs.waitAnswered());
        QCOMPARE(dialogs.texts(), QStringList{refusal});
        QCOMPARE(child<QLabel>(panel, "lbStatus")->text(), refusal);
        QCOMPARE(frameStatus(ao.frame.data()), QStringLiteral("Статус: : ") + refusal);
        // Told in the run log as every other refusal is, once.
        QCOMPARE(ao.window->runLog().count(refusal), 1);
        // A read after it: had anything been written, the module would
        // have logged it first.
        child<QPushButton>(panel, "btReadValue")->click();
        QTRY_VERIFY_WITH_TIMEOUT(simReads(sim, 5).contains(simRead(4, 0x10, 4)), 20000);
        QCOMPARE(simWrites(sim, 5), QStringList());
    }
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_output_e2e::watchdogWritesTold_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("confirmed") << false;
    QTest::newRow("refused") << true;
}

// The watchdog tab, which sends on the lent client: a write's outcome,
// a confirmed one too, is told on the frame's status line and in the run
// log, as the road tells its own.
void tst_output_e2e::watchdogWritesTold()
{
    QFETCH(bool, refused);
    QJsonObject unit{{"name", "KXS-4AO"}, {"holding", QJsonObject{{"2560", QJsonArray{0, 0x011E, 0}}}}};
    if (refused)
        unit.insert("faults", QJsonArray{QJsonObject{{"function", 6}, {"address", 0xA01}, {"exception", 2}}});
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(
        sim, m_dir.path(), QJsonObject{{"unknown_unit", "exception"}, {"units", QJsonObject{{"5", unit}}}},
        {{"Port/TimeOut", 2000}, {"Port/Retries", 0}}));
    QVERIFY(w);
    w->onSetCurrentID(5);
    QScopedPointer<ModulForm> frame(w->buildFrame(QStringLiteral("open4AO")));
    QVERIFY(frame);
    auto *tab = frame->findChild<WDTimer *>();
    QVERIFY(tab);
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(tab, "lbStatus")->text(), QStringLiteral("Режим: Вкл.   Статус: Не сраб."),
                              20000);

    child<QPushButton>(tab, "btSet")->click();
    const QString error = QStringLiteral("Write response error: Modbus-Ошибка протокола (Mobus exception: 0x2)");
    const QString told = refused ? QStringLiteral("Не записано: ID:5 регистр 0x0A01 - ") + error
                                 : QStringLiteral("Записано: ID:5 регистр 0x0A01");
    QTRY_COMPARE_WITH_TIMEOUT(frameStatus(frame.data()),
                              (refused ? QStringLiteral("Ошибка: ") : QStringLiteral("Статус: : ")) + told, 20000);
    QVERIFY(w->runLog().contains(told));
    QCOMPARE(child<QLabel>(tab, "lbError")->text(),
             refused ? QStringLiteral("Ошибка: ID:5 регистр 0x0A01 - ") + error : QString());
}

void tst_output_e2e::outputButtonTold_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("confirmed") << false;
    QTest::newRow("refused") << true;
}

// KXS-16DO: an output lamp in "Установить" mode writes its coil at once
// (function 5). The write is told as the road tells every write, on the
// frame's status line and in the run log; the coil is then read back and
// the lamp shows the output as the module has it.
void tst_output_e2e::outputButtonTold()
{
    QFETCH(bool, refused);
    QJsonObject unit{{"name", "KXS-16DO"}, {"holding", QJsonObject{{"0", 0x8005}}}};
    if (refused)
        unit.insert("faults", QJsonArray{QJsonObject{{"function", 5}, {"address", 1}, {"exception", 3}}});
    SimProcess sim;
    DiscreteOutputs outputs;
    QVERIFY(outputs.open(sim, m_dir.path(), QStringLiteral("open16DO"), unit));
    MainWindow *w = outputs.window.data();
    ModulForm *frame = outputs.frame.data();

    auto *lamp = child<QLedLabel>(outputs.box, "led1");
    QTest::mouseClick(lamp, Qt::LeftButton);
    const QString told = refused ? QStringLiteral("Не записано: ID:4 выход 0x0001 - Write response error: "
                                                  "Modbus-Ошибка протокола (Mobus exception: 0x3)")
                                 : QStringLiteral("Записано: ID:4 выход 0x0001");
    QTRY_VERIFY_WITH_TIMEOUT(w->runLog().contains(told), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(simLines(sim, {1, 3, 5, 6, 15, 16}),
                              QStringList({"4 fn5 0001 x1=0001", "4 fn1 0001 x1"}), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(roadIdle(*w), 20000);
    QCOMPARE(lamp->styleSheet(), refused ? QLedLabel::styleBlue() : QLedLabel::styleGreen());
    // A failure stays where the user looks; the read back's reply line
    // does not hide it.
    if (refused)
        QCOMPARE(frameStatus(frame), QStringLiteral("Ошибка: ") + told);
}

// KXS-16DO: a read of the mask the road could not send (the link was
// down) stays on the frame's status line until the mask is read again;
// the good read that follows takes it off.
void tst_output_e2e::readFailureGoesOnceAnswered()
{
    SimProcess sim;
    DiscreteOutputs outputs;
    QVERIFY(outputs.open(sim, m_dir.path(), QStringLiteral("open16DO"),
                         QJsonObject{{"name", "KXS-16DO"}, {"holding", QJsonObject{{"0", 0x8005}}}}));
    MainWindow *w = outputs.window.data();
    ModulForm *frame = outputs.frame.data();
    auto *read = child<QPushButton>(outputs.box, "btRead");

    QVERIFY(disconnectAndWait(*w));
    read->click();
    QTRY_VERIFY_WITH_TIMEOUT(frameStatus(frame).contains(QStringLiteral("Modbus-Ошибка соединения")), 20000);
    QVERIFY(connectAndWait(*w));
    read->click();
    QTRY_COMPARE_WITH_TIMEOUT(outputs.box->currentMask(), quint32(0x8005), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(roadIdle(*w), 20000);
    QVERIFY2(!frameStatus(frame).contains(QStringLiteral("Ошибка")), qPrintable(frameStatus(frame)));
}

QTEST_MAIN(tst_output_e2e)
#include "tst_output_e2e.moc"
