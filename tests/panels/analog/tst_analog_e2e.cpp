#include <QtTest>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>
#include <functional>

#include "ai4_modul.h"
#include "ai_modul.h"
#include "convert.h"
#include "dialogfixture.h"
#include "kxresources.h"
#include "lcdstyles.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "qledlabel.h"
#include "rangetables.h"
#include "registerwalk.h"
#include "sg_modul.h"
#include "simlog.h"
#include "simprocess.h"
#include "windowfixture.h"

// The analog panels in their frames on the real main window, against a
// simulated module: they read its values and configuration over Modbus TCP,
// and the simulator sees exactly the requests the panels stand for.
class tst_analog_e2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void aiModul_data();
    void aiModul();
    void valueFollowsItsRange();
    void valueScaledByModulRange_data();
    void valueScaledByModulRange();
    void ai4Modul_data();
    void ai4Modul();
    void rangeAfterFailedWrite_data();
    void rangeAfterFailedWrite();
    void sgModul();
    void sgOutputsAsTheModuleHolds_data();
    void sgOutputsAsTheModuleHolds();
    void sgSettingAfterFailedWrite_data();
    void sgSettingAfterFailedWrite();
    void unreadSettingsNotWritten_data();
    void unreadSettingsNotWritten();

private:
    MainWindow *connectedWindow(SimProcess &sim, const QJsonObject &units);
    AI_Modul *read8AI(SimProcess &sim, const QJsonObject &unit, QScopedPointer<MainWindow> &window,
                      QScopedPointer<ModulForm> &frame);

    QTemporaryDir m_dir;
};

namespace {

// One request as "fn address xcount".
QString req(int function, int address, int count)
{
    return QStringLiteral("%1 %2 x%3").arg(function).arg(address, 4, 16, QLatin1Char('0')).arg(count);
}

QStringList requestsOf(const SimProcess &sim, int unit)
{
    QStringList list;
    for (const SimRequest &r : sim.requests())
        list << (r.unit == unit ? req(r.function, r.address, r.count) : QStringLiteral("unit %1").arg(r.unit));
    return list;
}

QWidget *cell(QWidget *panel, int row, int column)
{
    QLayoutItem *item = child<QGridLayout>(panel, QStringLiteral("gridLayout"))->itemAtPosition(row, column);
    return item ? item->widget() : nullptr;
}

QLCDNumber *lcd(QWidget *panel, int n)
{
    return qobject_cast<QLCDNumber *>(cell(panel, n + 1, 1));
}

QLineEdit *wireState(QWidget *panel, int n)
{
    return qobject_cast<QLineEdit *>(cell(panel, n + 1, 3));
}

int rowCount(QWidget *panel)
{
    int rows = 0;
    while (lcd(panel, rows))
        ++rows;
    return rows;
}

QComboBox *rangeCombo(QWidget *panel, int n)
{
    return child<QComboBox>(panel, QStringLiteral("combo_%1").arg(n));
}

QCheckBox *channelCheck(QWidget *panel, int n)
{
    return child<QCheckBox>(panel, QStringLiteral("check_%1").arg(n));
}

// The configuration registers of an analog input module, from 0x202 on.
QJsonObject analogHolding(int mode, int rangeAll, int mask, const QList<int> &ranges, const QList<int> &wires)
{
    QJsonArray r, s;
    for (int code : ranges)
        r << code;
    for (int state : wires)
        s << state;
    return QJsonObject{{"0x202", rangeAll}, {"0x600", QJsonArray{mask, mode}}, {"0x700", r}, {"0x900", s}};
}

// A module named `name`, single-ended, every channel on and on `range`
// with its input state normal; input registers from 0 hold `inputs`.
QJsonObject analogUnit(const QString &name, int range, const QJsonArray &inputs)
{
    QList<int> ranges, wires;
    for (int n = 0; n < 16; ++n) {
        ranges << range;
        wires << 0;
    }
    return QJsonObject{{"name", name},
                       {"holding", analogHolding(1, range, 0xFFFF, ranges, wires)},
                       {"input", QJsonObject{{"0", inputs}}}};
}

// The sweep reads every configuration register of the 16 channels, the
// input states too, whatever the mode.
QStringList sweepOf()
{
    QStringList list{req(3, 0x202, 1), req(3, 0x600, 1), req(3, 0x601, 1)};
    for (int n = 0; n < 16; ++n)
        list << req(3, 0x700 + n, 1);
    for (int n = 0; n < 16; ++n)
        list << req(3, 0x900 + n, 1);
    return list;
}

// Runs the event loop until `done` holds. Unlike QTest::qWait, which naps
// between its turns, it lets the panels' 1 ms step timers run at their pace.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 20000)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start(5);
    loop.exec();
    return done();
}

bool waitBlockRead(ModulForm *frame)
{
    return waitFor([frame] { return frameStatus(frame) == FrameReadDone; });
}

} // namespace

void tst_analog_e2e::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_analog_e2e::init()
{
    clearSettingsStore();
}

MainWindow *tst_analog_e2e::connectedWindow(SimProcess &sim, const QJsonObject &units)
{
    return newTcpWindow(sim, m_dir.path(), QJsonObject{{"unknown_unit", "exception"}, {"units", units}},
                        {{"Port/TimeOut", 2000}, {"Port/Retries", 0}});
}

// The KX-8AI frame of the opener on a window connected to `unit` at
// address 3, once its block is read, and its panel; null when it cannot
// be had.
AI_Modul *tst_analog_e2e::read8AI(SimProcess &sim, const QJsonObject &unit, QScopedPointer<MainWindow> &window,
                                  QScopedPointer<ModulForm> &frame)
{
    window.reset(connectedWindow(sim, QJsonObject{{"3", unit}}));
    if (!window)
        return nullptr;
    window->onSetCurrentID(3);
    frame.reset(window->buildFrame(QStringLiteral("open8AI")));
    return frame && waitBlockRead(frame.data()) ? frame->findChild<AI_Modul *>() : nullptr;
}

// ---------------------------------------------------------------------------
// 8/16-channel analog inputs, reached under panel code 120

void tst_analog_e2e::aiModul_data()
{
    QTest::addColumn<int>("mode");       // register 0x601
    QTest::addColumn<int>("channels");

    QTest::newRow("single-ended") << 1 << 16;
    QTest::newRow("differential") << 0 << 8;
}

void tst_analog_e2e::aiModul()
{
    QFETCH(int, mode);
    QFETCH(int, channels);

    QList<int> ranges;
    for (int n = 0; n < 16; ++n)
        ranges << (n == 0 ? 0x0D : 0x08);
    // Channel 10 reports a break.
    const QList<int> wires = {0, 1, 2, 0, 0, 0, 1, 2, 0, 0, 1, 0, 0, 0, 0, 2};
    QJsonArray raw;
    for (int n = 0; n < 16; ++n)
        raw << (n == 0 ? 0x7FFF : n == 1 ? 0x8000 : 1000 * n);
    // Registers that fail on the way do not stop the sweep.
    const QJsonObject unit{{"name", "KX-8AI"},
                           {"holding", analogHolding(mode, 0x09, 0x00F7, ranges, wires)},
                           {"input", QJsonObject{{"0", raw}}},
                           {"faults", QJsonArray{QJsonObject{{"function", 3}, {"address", 0x906}, {"exception", 2}},
                                                 QJsonObject{{"function", 3}, {"address", 0x705}, {"exception", 4}}}}};
    SimProcess sim;
    ModalDialogHelper dialogs;
    // The frame of the module's opener.
    QScopedPointer<MainWindow> w;
    QScopedPointer<ModulForm> frame;
    AI_Modul *panel = read8AI(sim, unit, w, frame);
    QVERIFY(panel);

    // Before a read: no value, range, state or mask.
    for (int n = 0; n < 16; ++n) {
        QVERIFY(!lcdShowsValue(lcd(panel, n)));
        QCOMPARE(rangeCombo(panel, n)->currentIndex(), -1);
        QCOMPARE(wireState(panel, n)->text(), NoReadingText);
        QCOMPARE(channelCheck(panel, n)->text(), NoReadingText);
    }

    sim.clearLog();
    child<QPushButton>(panel, QStringLiteral("btReadParam"))->click();
    QVERIFY(waitFor([&] { return !panel->findChild<RegisterWalk *>()->isRunning(); }));
    QCOMPARE(rowCount(panel), channels);
    QCOMPARE(requestsOf(sim, 3), sweepOf());
    QCOMPARE(w->currentModul(), 120);

    // The configuration the module holds; the failed registers show unread.
    QCOMPARE(child<QComboBox>(panel, QStringLiteral("cbRangeAll"))->currentData().toInt(), 0x09);
    QCOMPARE(child<QRadioButton>(panel, QStringLiteral("rbDiff"))->isChecked(), mode == 0);
    for (int n = 0; n < channels; ++n) {
        if (n == 5)
            QCOMPARE(rangeCombo(panel, n)->currentIndex(), -1);
        else
            QCOMPARE(rangeCombo(panel, n)->currentData().toInt(), ranges.at(n));
        QCOMPARE(channelCheck(panel, n)->isChecked(), bool((0x00F7 >> n) & 1));
    }
    const QStringList wireTexts = {"Нормально", "Разрыв",    "Корт.зам.", "Нормально", "Нормально", "Нормально",
                                   NoReadingText, "Корт.зам.", "Нормально", "Нормально", "Разрыв",    "Нормально",
                                   "Нормально",   "Нормально", "Нормально", "Корт.зам."};
    for (int n = 0; n < channels; ++n)
        QCOMPARE(wireState(panel, n)->text(), wireTexts.at(n));
    bool errorShown = false;
    for (const QString &line : w->runLog())
        errorShown |= line.startsWith(QStringLiteral("Ошибка чтения рагистра: модуль ID:3 регистр 0x0906 - "));
    QVERIFY(errorShown);
    QCOMPARE(child<QLabel>(panel, QStringLiteral("lbStatus"))->text(),
             QStringLiteral("Статус: ошибка чтения, регистры 0x0705, 0x0906"));

    // The values: input registers from 0, one per channel of the mode.
    sim.clearLog();
    child<QPushButton>(panel, QStringLiteral("btReadData"))->click();
    QVERIFY(waitFor([&] { return lcd(panel, 0)->value() != 0.0; }));
    QCOMPARE(requestsOf(sim, 3), QStringList{req(4, 0, channels)});
    QCOMPARE(lcd(panel, 0)->value(), 20.0);
    QCOMPARE(lcd(panel, 1)->value(), -32768 * 10.0 / 32767);
    QCOMPARE(lcd(panel, channels - 1)->value(), 1000 * (channels - 1) * 10.0 / 32767);
    // Channel 5's range was not read: no scale, no number.
    QVERIFY(!lcdShowsValue(lcd(panel, 5)));

    // No register that was not read is written: "all" leaves range 5 as
    // the module has it.
    sim.clearLog();
    child<QPushButton>(panel, QStringLiteral("btWriteAll"))->click();
    QStringList all{req(6, 0x202, 1), req(6, 0x601, 1)};
    for (int n = 0; n < channels; ++n) {
        if (n != 5)
            all << req(6, 0x700 + n, 1);
    }
    all << req(6, 0x600, 1);
    QVERIFY(waitFor([&] { return sim.requests().size() >= all.size(); }));
    QCOMPARE(requestsOf(sim, 3), all);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// KX-8AI: a value is shown only under the range it was read with. The
// user picks another range for channel 0 with the keys: the value goes
// ("-"); picked back, it shows again; written and read anew, it is scaled
// by the new range.
void tst_analog_e2e::valueFollowsItsRange()
{
    const QJsonObject unit = analogUnit(QStringLiteral("KX-8AI"), 0x09, QJsonArray{-8192, 16384});
    SimProcess sim;
    ModalDialogHelper dialogs;
    QScopedPointer<MainWindow> w;
    QScopedPointer<ModulForm> frame;
    AI_Modul *panel = read8AI(sim, unit, w, frame);
    QVERIFY(panel);
    frame->show();

    child<QPushButton>(panel, QStringLiteral("btReadParam"))->click();
    QVERIFY(waitFor([&] { return !panel->findChild<RegisterWalk *>()->isRunning(); }));
    QCOMPARE(rangeCombo(panel, 0)->currentData().toInt(), 0x09);
    child<QPushButton>(panel, QStringLiteral("btReadData"))->click();
    QVERIFY(waitFor([&] { return lcdShowsValue(lcd(panel, 0)); }));
    const double fiveVolts = -8192 * 5.0 / 32767;
    QCOMPARE(lcd(panel, 0)->value(), fiveVolts);

    // [0B] -/+ 500 мВ: the value read under 5 V is no value of it.
    QComboBox *combo = rangeCombo(panel, 0);
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(combo->currentData().toInt(), 0x0B);
    QVERIFY(!lcdShowsValue(lcd(panel, 0)));
    QCOMPARE(lcd(panel, 0)->styleSheet(), lcdStyle(LcdTone::Off, lcd(panel, 0)));
    QCOMPARE(lcd(panel, 1)->value(), 16384 * 5.0 / 32767);
    QTest::keyClick(combo, Qt::Key_Up);
    QTest::keyClick(combo, Qt::Key_Up);
    QCOMPARE(lcd(panel, 0)->value(), fiveVolts);
    QTest::keyClick(combo, Qt::Key_Down);
    QTest::keyClick(combo, Qt::Key_Down);
    QVERIFY(!lcdShowsValue(lcd(panel, 0)));

    // Written, then read under the new range.
    sim.clearLog();
    child<QPushButton>(panel, QStringLiteral("btWriteOne"))->click();
    QVERIFY(waitFor([&] { return simWrites(sim, 3).size() >= 2; }));
    QCOMPARE(simWrites(sim, 3).first(), simWrite(6, 0x700, {0x0B}));
    child<QPushButton>(panel, QStringLiteral("btReadData"))->click();
    QVERIFY(waitFor([&] { return lcdShowsValue(lcd(panel, 0)); }));
    QCOMPARE(lcd(panel, 0)->value(), -8192 * 0.5 / 32767);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_analog_e2e::valueScaledByModulRange_data()
{
    QTest::addColumn<QString>("opener");
    // Of the range picked: "" none, "confirmed" (after a failed write the
    // frames read the range back and show the module's again:
    // rangeAfterFailedWrite).
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("picked");  // what channel 0 shows after a value read under the range picked
    QTest::addColumn<QString>("back");    // and after the module's own range is picked back

    // Raw -8192: -1.25 on "[09] -/+ 5 В", -0.125 on "[0B] -/+ 500 мВ".
    for (const char *opener : {"openZRT4AI", "open8AI"}) {
        QTest::addRow("%s, picked, not written", opener) << opener << "" << "-" << "-1.25";
        QTest::addRow("%s, written", opener) << opener << "confirmed" << "-0.125" << "-";
    }
}

// A value is scaled by the range the module has for its channel (read, or
// written and confirmed), never by a range picked and not written: it
// shows while its row shows that range, and no number beside another.
void tst_analog_e2e::valueScaledByModulRange()
{
    QFETCH(QString, opener);
    QFETCH(QString, write);
    QFETCH(QString, picked);
    QFETCH(QString, back);

    const QJsonObject unit = analogUnit(opener == QLatin1String("open8AI") ? "KX-8AI" : "ZRT4AI-M", 0x09,
                                        QJsonArray{-8192, 16384, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    SimProcess sim;
    QScopedPointer<MainWindow> w(connectedWindow(sim, QJsonObject{{"3", unit}}));
    QVERIFY(w);
    w->onSetCurrentID(3);
    QScopedPointer<ModulForm> frame(w->buildFrame(opener));
    QVERIFY(frame && waitBlockRead(frame.data()));
    QWidget *panel = frame->findChild<AI_Modul *>();
    if (!panel)
        panel = frame->findChild<AI4_Modul *>();
    QVERIFY(panel);
    frame->show();

    // What channel 0 shows, to the thousandth.
    auto shown = [&] {
        QLCDNumber *value = lcd(panel, 0);
        return lcdShowsValue(value) ? QString::number(value->value(), 'f', 3).remove(QRegularExpression("0+$"))
                                    : QStringLiteral("-");
    };
    // A value read: channel 1 (on its own 5 V, never picked) brings a new
    // one each time, and shows it once the answer has been taken.
    int reads = 0;
    auto readData = [&] {
        const int raw = 1000 * ++reads;
        if (!sim.setRegisters(3, "input", 1, {raw}))
            return false;
        child<QPushButton>(panel, QStringLiteral("btReadData"))->click();
        return waitFor([&] { return lcdShowsValue(lcd(panel, 1)) && qAbs(lcd(panel, 1)->value() - raw * 5.0 / 32768) < 0.001; });
    };
    child<QPushButton>(panel, QStringLiteral("btReadParam"))->click();
    QVERIFY(waitFor([&] { return !panel->findChild<RegisterWalk *>()->isRunning(); }));
    QVERIFY(readData());
    QCOMPARE(shown(), QStringLiteral("-1.25"));

    QComboBox *combo = rangeCombo(panel, 0);
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(combo->currentData().toInt(), 0x0B);
    if (!write.isEmpty()) {
        child<QPushButton>(panel, QStringLiteral("btWriteOne"))->click();
        // Its end, as a list ("Обработка регистров закончена ...") or as
        // single writes ("Записано ...", "Не записано ...", "Не
        // подтверждено ...") tell it.
        const QStringList ends{"закончена", "Записано", "Не записано", "Не подтверждено"};
        QVERIFY2(waitFor([&] {
                     const QString line = frameStatus(frame.data());
                     return std::any_of(ends.cbegin(), ends.cend(), [&](const QString &end) { return line.contains(end); });
                 }),
                 qPrintable(frameStatus(frame.data())));
    }
    QVERIFY(readData());
    QCOMPARE(shown(), picked);
    QTest::keyClick(combo, Qt::Key_Up);
    QTest::keyClick(combo, Qt::Key_Up);
    QCOMPARE(combo->currentData().toInt(), 0x09);
    QCOMPARE(shown(), back);
}

// ---------------------------------------------------------------------------
// 4-channel analog inputs, opened from the module list

void tst_analog_e2e::ai4Modul_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("channels");

    QTest::newRow("single-ended") << 1 << 8;
    QTest::newRow("differential") << 0 << 4;
}

void tst_analog_e2e::ai4Modul()
{
    QFETCH(int, mode);
    QFETCH(int, channels);

    const QList<int> ranges = {0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x08, 0x09};
    const QList<int> wires = {0, 1, 2, 0, 0, 1, 0, 2};
    // Range 2 is refused: the read goes on past it.
    const QJsonObject unit{{"name", "ZRT4AI-M"},
                           {"holding", analogHolding(mode, 0x0D, 0x00F5, ranges, wires)},
                           {"input", QJsonObject{{"0", QJsonArray{16384, 0x8000, 0x4000, 100, 200, 300, 400, 500}}}},
                           {"faults", QJsonArray{QJsonObject{{"function", 3}, {"address", 0x702}, {"exception", 2}}}}};
    SimProcess sim;
    QScopedPointer<MainWindow> w(connectedWindow(sim, QJsonObject{{"3", unit}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    auto *list = child<QListWidget>(w.data(), QStringLiteral("modulList"));
    list->clear();
    list->addItem(QStringLiteral("ZRT4AI-M ID:3"));

    bool blockRead = false;
    QStringList firstQueue, secondQueue, valueRead;
    bool firstShown = false, secondShown = false, valueShown = false;
    int rows = 0;
    bool differential = false;
    QList<int> shownRanges;
    QStringList shownWires;
    QList<bool> shownChecks;
    QList<double> values;
    bool unscaled = false;
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        blockRead = waitBlockRead(frame);
        auto *panel = frame->findChild<AI4_Modul *>();
        if (!panel)
            return;

        // The queue of the panel's current (single-ended) mode; the module's
        // mode then decides the rows.
        sim.clearLog();
        child<QPushButton>(panel, QStringLiteral("btReadParam"))->click();
        firstShown = waitFor([&] { return !panel->findChild<RegisterWalk *>()->isRunning(); }, 20000);
        firstQueue = requestsOf(sim, 3);
        rows = rowCount(panel);
        differential = child<QRadioButton>(panel, QStringLiteral("rbDiff"))->isChecked();
        for (int n = 0; n < rows; ++n) {
            shownRanges << rangeCombo(panel, n)->currentData().toInt();
            shownWires << wireState(panel, n)->text();
            shownChecks << channelCheck(panel, n)->isChecked();
        }

        // Now in the module's mode. Showing the parameters builds the rows
        // anew.
        sim.clearLog();
        QPointer<QLCDNumber> oldRow = lcd(panel, 0);
        child<QPushButton>(panel, QStringLiteral("btReadParam"))->click();
        secondShown = waitFor([&] { return !oldRow; }, 20000);
        secondQueue = requestsOf(sim, 3);

        sim.clearLog();
        child<QPushButton>(panel, QStringLiteral("btReadData"))->click();
        valueShown = waitFor([&] { return lcd(panel, 0)->value() != 0.0; }, 10000);
        valueRead = requestsOf(sim, 3);
        for (int n = 0; n < 2; ++n)
            values << lcd(panel, n)->value();
        unscaled = !lcdShowsValue(lcd(panel, 2));
    }));
    emit list->itemDoubleClicked(list->item(0));
    QVERIFY(dialogs.waitAnswered());
    QVERIFY(blockRead);

    QStringList queue19{req(3, 0x202, 1), req(3, 0x601, 1), req(3, 0x600, 1)};
    for (int n = 0; n < 8; ++n)
        queue19 << req(3, 0x700 + n, 1);
    for (int n = 0; n < 8; ++n)
        queue19 << req(3, 0x900 + n, 1);
    QVERIFY(firstShown);
    QCOMPARE(firstQueue, queue19);

    QCOMPARE(rows, channels);
    QCOMPARE(differential, mode == 0);
    for (int n = 0; n < channels; ++n) {
        QCOMPARE(shownRanges.at(n), n == 2 ? 0 : ranges.at(n));
        QCOMPARE(shownWires.at(n), QStringList({"Нормально", "Разрыв", "Корт.зам."}).at(wires.at(n)));
        QCOMPARE(shownChecks.at(n), bool((0x00F5 >> n) & 1));
    }

    QStringList queue{req(3, 0x202, 1), req(3, 0x601, 1), req(3, 0x600, 1)};
    for (int n = 0; n < channels; ++n)
        queue << req(3, 0x700 + n, 1);
    for (int n = 0; n < channels; ++n)
        queue << req(3, 0x900 + n, 1);
    QVERIFY(secondShown);
    QCOMPARE(secondQueue, queue);

    // Each channel on its own range (10 V, 5 V), not the common 20 mA;
    // channel 2, its range unread, shows no number.
    QVERIFY(valueShown);
    QCOMPARE(valueRead, QStringList{req(4, 0, channels)});
    QCOMPARE(values, (QList<double>{5.0, -5.0}));
    QVERIFY(unscaled);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_analog_e2e::rangeAfterFailedWrite_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QJsonObject>("fault");   // of the write of channel 0's range
    QTest::addColumn<QString>("headline");
    QTest::addColumn<int>("held");            // the range the module holds after the write

    const auto write = [](const char *what, const QJsonValue &value) {
        return QJsonObject{{"function", 6}, {"address", 0x700}, {what, value}};
    };
    // The four-channel panel writes a packet list, the eight-channel one
    // single writes.
    for (const char *opener : {"openZRT4AI", "open8AI"}) {
        QTest::addRow("%s, refused", opener) << opener << write("exception", 2) << "Не записано" << 0x08;
        QTest::addRow("%s, not answered", opener) << opener << write("silent", true) << "Не подтверждено" << 0x08;
        // Written, its answer after the time-out.
        QTest::addRow("%s, answered late", opener) << opener << write("delay_ms", 2500) << "Не подтверждено" << 0x0C;
    }
}

// A range whose write the module refused or did not confirm: its box shows
// the range the module holds, read back after the write, as the controls
// that write at once do; the values read then are scaled by it.
void tst_analog_e2e::rangeAfterFailedWrite()
{
    QFETCH(QString, opener);
    QFETCH(QJsonObject, fault);
    QFETCH(QString, headline);
    QFETCH(int, held);

    QJsonObject unit = analogUnit(opener == QLatin1String("open8AI") ? "KX-8AI" : "ZRT4AI-M", 0x08,
                                  QJsonArray{16384, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    unit.insert("faults", QJsonArray{fault});
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), QJsonObject{{"unknown_unit", "exception"}, {"units", QJsonObject{{"3", unit}}}},
                                              {{"Port/TimeOut", 2000}, {"Port/Retries", 0}}));
    QVERIFY(w);
    w->onSetCurrentID(3);
    QScopedPointer<ModulForm> frame(w->buildFrame(opener));
    QVERIFY(frame && waitBlockRead(frame.data()));
    QWidget *panel = frame->findChild<AI_Modul *>();
    if (!panel)
        panel = frame->findChild<AI4_Modul *>();
    QVERIFY(panel);
    frame->show();
    const auto walksIdle = [panel] {
        const auto walks = panel->findChildren<RegisterWalk *>();
        return std::none_of(walks.cbegin(), walks.cend(), [](RegisterWalk *walk) { return walk->isRunning(); });
    };
    child<QPushButton>(panel, QStringLiteral("btReadParam"))->click();
    QVERIFY(waitFor(walksIdle));
    QComboBox *combo = rangeCombo(panel, 0);
    QCOMPARE(combo->currentData().toInt(), 0x08);

    // Channel 0 to "[0C] -/+ 150 мВ", "Установить индивидуально".
    combo->setCurrentIndex(combo->findData(0x0C));
    QCOMPARE(combo->currentText().trimmed(), QStringLiteral("[0C] -/+ 150 мВ"));
    auto *writeOne = child<QPushButton>(panel, QStringLiteral("btWriteOne"));
    QCOMPARE(writeOne->text(), QStringLiteral("Установить индивидуально"));
    sim.clearLog();
    writeOne->click();
    QVERIFY2(waitFor([&] { return frameStatus(frame.data()).contains(headline + QStringLiteral(": ID:3 регистр 0x0700")); }),
             qPrintable(frameStatus(frame.data())));
    // The box shows what the module holds once its read back came.
    QVERIFY(waitFor([&] { return requestsOf(sim, 3).contains(req(3, 0x700, 1)) && walksIdle(); }));
    QCOMPARE(combo->currentData().toInt(), held);
    // A value read now is scaled by that range: 16384 is half its scale.
    sim.clearLog();
    child<QPushButton>(panel, QStringLiteral("btReadData"))->click();
    QVERIFY(waitFor([&] { return lcdShowsValue(lcd(panel, 0)); }));
    const double half = findRangeItem(AnalogInputRanges, held)->fullScale / 2;
    QVERIFY2(qAbs(lcd(panel, 0)->value() - half) < half / 1000, qPrintable(QString::number(lcd(panel, 0)->value())));
}

// ---------------------------------------------------------------------------
// Strain-gauge module, opened from its menu action

void tst_analog_e2e::sgModul()
{
    const QJsonObject unit{
        {"name", "KX7016"},
        {"input", QJsonObject{{"0", 1234}, {"0x60", 77}}},
        {"holding", QJsonObject{{"0x20", 5000}, {"0xA0", QJsonArray{12345, 0x0203}}, {"0xC0", 4000},
                                {"0xE0", 0xFF9C}, {"0x202", 3}}},
        {"coils", QJsonObject{{"0x20", QJsonArray{0, 1, 0, 0}}, {"0x108", 1}}},
        {"discrete", QJsonObject{{"0", QJsonArray{1, 0}}}}};
    SimProcess sim;
    QScopedPointer<MainWindow> w(connectedWindow(sim, QJsonObject{{"5", unit}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    bool blockRead = false;
    QStringList registerSweep, coilSweep;
    QString input, counter, genValue, lowBord, sign, power, lowAlarm, outData;
    int range = -1;
    bool registersShown = false, coilsShown = false;
    dialogs.answerInputInt(5);
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        blockRead = waitBlockRead(frame);
        auto *panel = frame->findChild<SG_Modul *>();
        if (!panel)
            return;

        sim.clearLog();
        child<QPushButton>(panel, QStringLiteral("btReadInp"))->click();
        registersShown = waitFor(
            [&] { return child<QComboBox>(panel, QStringLiteral("cbRange"))->currentIndex() == 3; }, 20000);
        registerSweep = requestsOf(sim, 5);
        input = QString::number(child<QLCDNumber>(panel, QStringLiteral("lcdInput"))->intValue());
        counter = QString::number(child<QLCDNumber>(panel, QStringLiteral("lcdCounter"))->intValue());
        genValue = child<QLineEdit>(panel, QStringLiteral("edGenValue"))->text();
        lowBord = child<QLineEdit>(panel, QStringLiteral("edLowBord"))->text();
        sign = child<QComboBox>(panel, QStringLiteral("cbSigBegLow"))->currentText();
        power = child<QComboBox>(panel, QStringLiteral("cbPowBLow"))->currentText();
        lowAlarm = child<QLineEdit>(panel, QStringLiteral("edLowAlarm"))->text();
        range = child<QComboBox>(panel, QStringLiteral("cbRange"))->currentIndex();

        sim.clearLog();
        child<QPushButton>(panel, QStringLiteral("btReadParams"))->click();
        coilsShown = waitFor(
            [&] { return child<QCheckBox>(panel, QStringLiteral("chkMashtab"))->checkState() == Qt::Checked; },
            20000);
        coilSweep = requestsOf(sim, 5);
        outData = child<QLabel>(panel, QStringLiteral("lbOutData"))->text();
    }));
    action(*w, QStringLiteral("ZO-1VI"))->trigger();
    QVERIFY(dialogs.waitAnswered(2));
    QVERIFY(blockRead);

    const QStringList registers = {
        req(4, 0, 1),      req(3, 0x20, 1),   req(4, 0x60, 1),   req(3, 0xA0, 2),   req(3, 0xA1, 2),
        req(3, 0xA2, 2),   req(3, 0xA3, 2),   req(3, 0xC0, 1),   req(3, 0xE0, 1),   req(3, 0xE1, 1),
        req(3, 0x1E7, 1),  req(3, 0x1E8, 1),  req(3, 0x1EB, 1),  req(3, 0x1EE, 1),  req(3, 0x1F1, 1),
        req(3, 0x202, 1),  req(3, 0x204, 1)};
    QVERIFY(registersShown);
    QCOMPARE(registerSweep, registers);
    QCOMPARE(input, QStringLiteral("1234"));
    QCOMPARE(counter, QStringLiteral("77"));
    QCOMPARE(genValue, QStringLiteral("5000"));
    QCOMPARE(lowBord, QStringLiteral("12345"));
    QCOMPARE(sign, QStringLiteral("-"));
    QCOMPARE(power, QStringLiteral("0.001"));
    QCOMPARE(lowAlarm, QStringLiteral("-100"));
    QCOMPARE(range, 3);

    QStringList coils = {req(2, 0, 1), req(2, 1, 1)};
    for (int base : {0x20, 0x60, 0xC0})
        for (int i = 0; i < 4; ++i)
            coils << req(1, base + i, 1);
    for (int address : {0x102, 0x104, 0x108, 0x10C, 0x10D, 0x110})
        coils << req(1, address, 1);
    // Linear scaling on, and output DO 1 set.
    QVERIFY(coilsShown);
    QCOMPARE(coilSweep, coils);
    QCOMPARE(outData, QStringLiteral("Данные: 0x2"));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// The four output lamps of the strain-gauge panel: "1" lit, "0" dark, "?"
// gray (not known).
QString sgLamps(QWidget *panel)
{
    QStringList lamps;
    for (int i = 0; i < 4; ++i) {
        const QString style = child<QWidget>(panel, QStringLiteral("ledOut%1").arg(i))->styleSheet();
        lamps << (style == QLedLabel::styleGreen() ? QStringLiteral("1")
                  : style == QLedLabel::styleBlue() ? QStringLiteral("0")
                  : style == QLedLabel::styleGray() ? QStringLiteral("?")
                                                    : style);
    }
    return lamps.join(QLatin1Char(' '));
}

void tst_analog_e2e::sgOutputsAsTheModuleHolds_data()
{
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<QString>("told");
    QTest::addColumn<QString>("lamps");
    QTest::addColumn<QString>("data");
    QTest::addColumn<int>("tries");   // of the write to DO 1

    const QJsonObject write{{"function", 5}, {"address", 0x21}};
    auto with = [](QJsonObject fault, const char *key, const QJsonValue &value) {
        fault.insert(QLatin1String(key), value);
        return fault;
    };
    QTest::newRow("accepted") << QJsonArray() << "Записано: ID:5 " << "1 1 0 0" << "Данные: 0x3" << 1;
    QTest::newRow("refused") << QJsonArray{with(write, "exception", 3)} << "Не записано: ID:5 выход 0x0021 - "
                             << "1 0 0 0" << "Данные: 0x1" << 1;
    QTest::newRow("first try lost, retry taken") << QJsonArray{with(with(write, "silent", true), "times", 1)}
                                                 << "Записано: ID:5 " << "1 1 0 0" << "Данные: 0x3" << 2;
    // The read back waits for the retry of the last write.
    const QJsonObject lastLost{{"function", 5}, {"address", 0x23}, {"silent", true}, {"times", 1}};
    QTest::newRow("last write's first try lost") << QJsonArray{lastLost} << "Записано: ID:5 " << "1 1 0 0"
                                                 << "Данные: 0x3" << 1;
    // The outputs after it are not sent: DO 3 stays on.
    QTest::newRow("write unconfirmed") << QJsonArray{with(write, "silent", true)}
                                       << "Не подтверждено: ID:5 выход 0x0021 - " << "1 0 0 1" << "Данные: 0x9" << 4;
    // The sweep reads DO 1 once; then it answers nothing, and the read
    // back stops there.
    QTest::newRow("output silent") << QJsonArray{QJsonObject{{"address", 0x21}, {"times", 1}},
                                                 QJsonObject{{"address", 0x21}, {"silent", true}}}
                                   << "Не подтверждено: ID:5 выход 0x0021 - " << "1 ? ? ?" << "Данные: -" << 4;
}

// "Установить выходы" over Modbus TCP with the default retries: the module
// holds DO 3 on; the user lights DO 0 and DO 1 and puts DO 3 out. Once the
// writes have ended, the lamps and "Данные" show what the module holds,
// gray where that is not known, and the click is told as it ended.
void tst_analog_e2e::sgOutputsAsTheModuleHolds()
{
    QFETCH(QJsonArray, faults);
    QFETCH(QString, told);
    QFETCH(QString, lamps);
    QFETCH(QString, data);
    QFETCH(int, tries);

    QJsonObject unit{{"name", "KX7016"}, {"coils", QJsonObject{{"0x20", QJsonArray{0, 0, 0, 1}}}}};
    if (!faults.isEmpty())
        unit.insert("faults", faults);
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), QJsonObject{{"units", QJsonObject{{"5", unit}}}},
                                              {{"Port/TimeOut", 500}}));
    QVERIFY(w);
    w->onSetCurrentID(5);
    QScopedPointer<ModulForm> frame(w->buildFrame(QStringLiteral("open1SG")));
    QVERIFY(frame);
    QVERIFY(waitBlockRead(frame.data()));
    auto *panel = frame->findChild<SG_Modul *>();
    QVERIFY(panel);
    const QList<RegisterWalk *> walks = panel->findChildren<RegisterWalk *>();
    auto idle = [&] {
        return roadIdle(*w) && std::none_of(walks.cbegin(), walks.cend(), [](RegisterWalk *k) { return k->isRunning(); });
    };
    auto *outData = child<QLabel>(panel, QStringLiteral("lbOutData"));

    child<QPushButton>(panel, QStringLiteral("btReadParams"))->click();
    QVERIFY(waitFor(idle, 30000));
    QCOMPARE(sgLamps(panel), QStringLiteral("0 0 0 1"));
    QCOMPARE(outData->text(), QStringLiteral("Данные: 0x8"));
    for (const char *lamp : {"ledOut0", "ledOut1", "ledOut3"})
        child<QToolButton>(panel, QLatin1String(lamp))->click();
    QCOMPARE(outData->text(), QStringLiteral("Данные: 0x3"));

    sim.clearLog();
    child<QPushButton>(panel, QStringLiteral("btSetOut"))->click();
    const auto toldInLog = [&] {
        const QStringList log = w->runLog();
        return std::any_of(log.cbegin(), log.cend(), [&told](const QString &l) { return l.startsWith(told); });
    };
    QVERIFY2(waitFor(toldInLog, 30000), qPrintable(w->runLog().mid(w->runLog().size() - 8).join(QLatin1Char('\n'))));
    QVERIFY(waitFor(idle, 30000));

    QCOMPARE(sgLamps(panel), lamps);
    QCOMPARE(outData->text(), data);
    // The outputs were read back after their writes.
    const QStringList lines = simLines(sim, {1, 5});
    int lastWrite = -1, firstRead = -1;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).startsWith(QStringLiteral("5 fn5 ")))
            lastWrite = i;
        else if (firstRead < 0)
            firstRead = i;
    }
    QVERIFY2(lastWrite >= 0 && firstRead > lastWrite, qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(lines.filter(QStringLiteral("5 fn5 0021")).size(), tries);
    if (!told.startsWith(QStringLiteral("Записано")))
        QVERIFY2(frameStatus(frame.data()).startsWith(QStringLiteral("Ошибка: ") + told),
                 qPrintable(frameStatus(frame.data())));
}

void tst_analog_e2e::sgSettingAfterFailedWrite_data()
{
    QTest::addColumn<int>("address");       // of the write that fails
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("held");          // the item of what the module holds
    QTest::addColumn<bool>("boxRead");      // the box's register read back

    const QJsonObject refused{{"exception", 2}};
    const QJsonObject silent{{"silent", true}};
    QTest::newRow("range refused") << 0x202 << refused << "Не записано" << "btWriteBord" << "cbRange" << 3 << true;
    QTest::newRow("range not answered") << 0x202 << silent << "Не подтверждено" << "btWriteBord" << "cbRange" << 3
                                        << true;
    QTest::newRow("alarm mode refused") << 0x204 << refused << "Не записано" << "btSetAlarm" << "cbAlarmMode" << 1
                                        << true;
    // The module answered nothing: the border after the range is never sent.
    QTest::newRow("border power not sent") << 0x202 << silent << "Не подтверждено" << "btWriteBord" << "cbPowBLow"
                                           << 3 << false;
}

// A setting box whose write the module refused or did not confirm shows
// what the module holds, read back after the write; one whose write was
// never sent shows what the module was known to hold, and is not read.
void tst_analog_e2e::sgSettingAfterFailedWrite()
{
    QFETCH(int, address);
    QFETCH(QJsonObject, fault);
    QFETCH(QString, headline);
    QFETCH(QString, button);
    QFETCH(QString, box);
    QFETCH(int, held);
    QFETCH(bool, boxRead);

    fault.insert("function", 6);
    fault.insert("address", address);
    const QJsonObject unit{{"name", "KX7016"},
                           {"holding", QJsonObject{{"0xA0", QJsonArray{12345, 0x0203}}, {"0x202", 3}, {"0x204", 1}}},
                           {"faults", QJsonArray{fault}}};
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), QJsonObject{{"units", QJsonObject{{"3", unit}}}},
                                              {{"Port/TimeOut", 2000}, {"Port/Retries", 0}}));
    QVERIFY(w);
    w->onSetCurrentID(3);
    QScopedPointer<ModulForm> frame(w->buildFrame(QStringLiteral("open1SG")));
    QVERIFY(frame && waitBlockRead(frame.data()));
    auto *panel = frame->findChild<SG_Modul *>();
    QVERIFY(panel);
    frame->show();
    const QList<RegisterWalk *> walks = panel->findChildren<RegisterWalk *>();
    const auto idle = [&] {
        return roadIdle(*w) && std::none_of(walks.cbegin(), walks.cend(), [](RegisterWalk *k) { return k->isRunning(); });
    };
    child<QPushButton>(panel, QStringLiteral("btReadInp"))->click();
    QVERIFY(waitFor(idle, 30000));
    auto *combo = child<QComboBox>(panel, box);
    QCOMPARE(combo->currentIndex(), held);

    combo->setCurrentIndex(0);
    sim.clearLog();
    child<QPushButton>(panel, button)->click();
    // Its end names the register under its headline.
    const QString told = QStringLiteral("%1: ID:3 регистр").arg(headline);
    const QString named = QStringLiteral("0x") + toHex(address, 4) + QStringLiteral(" - ");
    QVERIFY2(waitFor([&] {
                 const QString line = frameStatus(frame.data());
                 return line.contains(told) && line.mid(line.indexOf(told)).contains(named);
             }, 30000),
             qPrintable(frameStatus(frame.data())));
    QVERIFY(waitFor([&] { return requestsOf(sim, 3).contains(req(3, address, 1)) && idle(); }, 30000));
    QCOMPARE(combo->currentIndex(), held);
    // The border's sign and power word 0xA0, never written, is not read.
    if (!boxRead)
        QVERIFY2(requestsOf(sim, 3).filter(QStringLiteral("3 00a0")).isEmpty(), qPrintable(requestsOf(sim, 3).join(", ")));
}

// ---------------------------------------------------------------------------
// Writes of settings the module did not report in this frame

void tst_analog_e2e::unreadSettingsNotWritten_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<int>("refused");       // register the module refuses to read, 0: none
    QTest::addColumn<bool>("read");         // "Считать параметры" first
    QTest::addColumn<bool>("diffFirst");    // the panel in 4 rows, the module in 8
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("written");

    const QStringList none;
    QTest::newRow("8AI all, nothing read") << "open8AI" << 0 << false << false << "btWriteAll" << none;
    QTest::newRow("8AI one, nothing read") << "open8AI" << 0 << false << false << "btWriteOne" << none;
    // One register per write: the mask that was not read stays as it is.
    QStringList allButMask{simWrite(6, 0x202, {0x09}), simWrite(6, 0x601, {0})};
    for (int n = 0; n < 8; ++n)
        allButMask << simWrite(6, 0x700 + n, {0x08});
    QTest::newRow("8AI all, mask refused") << "open8AI" << 0x600 << true << false << "btWriteAll" << allButMask;
    QTest::newRow("ZRT4AI all, nothing read") << "openZRT4AI" << 0 << false << false << "btWriteAll" << none;
    QTest::newRow("ZRT4AI one, nothing read") << "openZRT4AI" << 0 << false << false << "btWriteOne" << none;
    // A packet list goes whole or not at all.
    QTest::newRow("ZRT4AI all, range 0 refused") << "openZRT4AI" << 0x700 << true << false << "btWriteAll" << none;
    QTest::newRow("ZRT4AI one, its range refused") << "openZRT4AI" << 0x700 << true << false << "btWriteOne"
                                                  << none;
    QTest::newRow("ZRT4AI one, read") << "openZRT4AI" << 0 << true << false << "btWriteOne"
                                      << QStringList{simWrite(6, 0x700, {0x08}), simWrite(6, 0x600, {0x00F5})};
    // Read with 4 rows, the module has 8: the panel reads the rows of the
    // mode read, and row 5's range the module refuses, so it stays unread.
    QTest::newRow("ZRT4AI all, rows the read did not cover") << "openZRT4AI" << 0x705 << true << true << "btWriteAll"
                                                            << none;
}

void tst_analog_e2e::unreadSettingsNotWritten()
{
    QFETCH(QString, opener);
    QFETCH(int, refused);
    QFETCH(bool, read);
    QFETCH(bool, diffFirst);
    QFETCH(QString, button);
    QFETCH(QStringList, written);

    QList<int> ranges, wires;
    for (int n = 0; n < 16; ++n) {
        ranges << 0x08;
        wires << 0;
    }
    QJsonObject unit{{"name", "KX-8AI"}, {"holding", analogHolding(diffFirst ? 1 : 0, 0x09, 0x00F5, ranges, wires)}};
    if (refused)
        unit.insert("faults", QJsonArray{QJsonObject{{"function", 3}, {"address", refused}, {"exception", 2}}});
    SimProcess sim;
    QScopedPointer<MainWindow> w(connectedWindow(sim, QJsonObject{{"3", unit}}));
    QVERIFY(w);
    w->onSetCurrentID(3);
    QScopedPointer<ModulForm> frame(w->buildFrame(opener));
    QVERIFY(frame);
    QVERIFY(waitBlockRead(frame.data()));
    QWidget *panel = frame->findChild<AI_Modul *>();
    if (!panel)
        panel = frame->findChild<AI4_Modul *>();
    QVERIFY(panel);

    if (diffFirst)
        child<QRadioButton>(panel, QStringLiteral("rbDiff"))->setChecked(true);
    if (read) {
        child<QPushButton>(panel, QStringLiteral("btReadParam"))->click();
        // A pass built for fewer rows than the mode read has is followed by
        // one for the rows of that mode: wait for its read of row 7 too.
        const auto rowsRead = [&] {
            if (!diffFirst)
                return true;
            const QList<SimRequest> requests = sim.requests();
            return std::any_of(requests.begin(), requests.end(),
                               [](const SimRequest &r) { return r.function == 3 && r.address == 0x707; });
        };
        QVERIFY(waitFor([&] { return rowsRead() && !panel->findChild<RegisterWalk *>()->isRunning(); }));
    }
    if (diffFirst) {
        QCOMPARE(rowCount(panel), 8);
        QCOMPARE(rangeCombo(panel, 5)->currentIndex(), -1);
    }
    sim.clearLog();
    child<QPushButton>(panel, button)->click();
    if (written.isEmpty() || refused == 0x600)
        QCOMPARE(frameStatus(frame.data()), QStringLiteral("Статус: : Сначала считайте параметры модуля"));
    QStringList got;
    if (!written.isEmpty()) {
        QVERIFY(waitSimWrites(sim, 3, written.size(), &got));
    } else {
        // A read after the write shows that it had its chance.
        child<QPushButton>(panel, QStringLiteral("btReadData"))->click();
        QVERIFY(waitFor([&] { return !sim.requests().isEmpty(); }));
        got = simWrites(sim, 3);
    }
    QCOMPARE(got, written);
}

QTEST_MAIN(tst_analog_e2e)
#include "tst_analog_e2e.moc"
