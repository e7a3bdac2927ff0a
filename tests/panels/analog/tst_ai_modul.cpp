#include <QtTest>

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "ai_modul.h"
#include "modulform.h"
#include "channelgrid.h"
#include "dataunits.h"
#include "lcdstyles.h"
#include "panelrecorder.h"
#include "registerpoll.h"
#include "registerwalk.h"

namespace {

// The sweep's addresses in the order the module must see them.
QStringList sweepReads()
{
    QStringList list;
    list << "HR 0202 x1" << "HR 0600 x1" << "HR 0601 x1";
    for (int n = 0; n < 16; ++n)
        list << "HR " + hex4(0x700 + n) + " x1";
    for (int n = 0; n < 16; ++n)
        list << "HR " + hex4(0x900 + n) + " x1";
    return list;
}

// Every register the sweep reads, as a module fresh from the factory has
// them: single-ended, all ranges 10 V, every channel enabled.
QMap<int, quint16> moduleRegisters(const QMap<int, quint16> &changes = {})
{
    QMap<int, quint16> map = {{0x202, 0x08}, {0x600, 0xFFFF}, {0x601, 1}};
    for (int n = 0; n < 16; ++n)
        map.insert(0x700 + n, 0x08);
    for (int n = 0; n < 16; ++n)
        map.insert(0x900 + n, 0);
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

// The panel's recorder: a holding register missing from `holding` fails
// the way a Modbus exception does and reaches the panel's readFailed. The
// scales the panel reports for channel 0 are kept in `ranges`.
class FakeLink : public PanelRecorder
{
public:
    explicit FakeLink(AI_Modul *panel)
        : PanelRecorder(panel)
    {
        connect(panel, &AI_Modul::changeRange, this, [this](int min, int max) {
            ranges << qMakePair(min, max);
        });
    }

    // Lets the sweep run as far as it goes; false when it stops short of
    // its end.
    bool step()
    {
        return waitIdle() && !walking();
    }

    // Clicks "Считать параметры" and steps the sweep to its end.
    bool sweep()
    {
        reads.clear();
        events.clear();
        child<QPushButton>(static_cast<QWidget *>(panel()), "btReadParam")->click();
        return step();
    }

    QList<QPair<int, int>> ranges;
};

} // namespace

class tst_AI_Modul : public QObject
{
    Q_OBJECT

private slots:
    void construction()
    {
        AI_Modul panel(nullptr);
        QCOMPARE(rowCount(&panel), 16);
        QCOMPARE(child<QComboBox>(&panel, "cbChanel")->count(), 16);
        QCOMPARE(child<QGroupBox>(&panel, "grMode")->title(), QString("Режим одиночный"));
        QCOMPARE(child<QSpinBox>(&panel, "edTimeAuto")->value(), 2000);

        const QStringList texts = {" [08] -/+ 10 В   ", " [09] -/+ 5 В    ", " [0A] -/+ 1 В    ",
                                   " [0B] -/+ 500 мВ ", " [0C] -/+ 150 мВ ", " [0D] -/+ 20 мА  "};
        for (QComboBox *box : {rangeAll(&panel), combo(&panel, 0), combo(&panel, 15)}) {
            QCOMPARE(box->count(), 6);
            for (int i = 0; i < 6; ++i) {
                QCOMPARE(box->itemText(i), texts.at(i));
                QCOMPARE(box->itemData(i).toInt(), 8 + i);
            }
            // Nothing read: no range.
            QCOMPARE(box->currentIndex(), -1);
        }
        QCOMPARE(state(&panel, 0)->text(), NoReadingText);
        QVERIFY(!lcdShowsValue(lcd(&panel, 0)));
        QVERIFY(!check(&panel, 7)->isChecked());
        QVERIFY(!check(&panel, 7)->isEnabled());
        QCOMPARE(check(&panel, 7)->text(), NoReadingText);
    }

    void valueRead_data()
    {
        QTest::addColumn<bool>("diff");
        QTest::addColumn<int>("count");
        QTest::newRow("single-ended") << false << 16;
        QTest::newRow("differential") << true << 8;
    }
    void valueRead()
    {
        QFETCH(bool, diff);
        QFETCH(int, count);
        AI_Modul panel(nullptr);
        FakeLink link(&panel);
        link.answering = false;
        setDifferential(&panel, diff);
        QCOMPARE(rowCount(&panel), count);
        QCOMPARE(child<QComboBox>(&panel, "cbChanel")->count(), count);
        QCOMPARE(child<QGroupBox>(&panel, "grMode")->title(),
                 QString(diff ? "Режим дифференцифальный" : "Режим одиночный"));

        child<QPushButton>(&panel, "btReadData")->click();
        QCOMPARE(link.events, QStringList({"code 120", QString("read IR 0000 x%1").arg(count)}));
    }

    void autoRead()
    {
        AI_Modul panel(nullptr);
        FakeLink link(&panel);
        link.holding = moduleRegisters();
        QVERIFY(link.sweep());
        link.reads.clear();
        link.events.clear();
        link.input = {{0, 0x7FFF}};
        for (int n = 1; n < 16; ++n)
            link.input.insert(n, 0);
        child<QSpinBox>(&panel, "edTimeAuto")->setValue(500);
        child<QCheckBox>(&panel, "chkAuto")->setChecked(true);
        QCOMPARE(child<QLabel>(&panel, "lbStatus")->text(), QString("Статус: Таймер чтения включен"));
        RegisterPoll *poll = panel.findChild<RegisterPoll *>();
        QVERIFY(poll);
        QCOMPARE(poll->period(), 500);
        QTRY_VERIFY_WITH_TIMEOUT(link.reads.size() >= 2, 20000);
        QCOMPARE(link.reads.first(), QString("IR 0000 x16"));
        QCOMPARE(link.events.mid(0, 2), QStringList({"code 120", "read IR 0000 x16"}));
        QTRY_COMPARE_WITH_TIMEOUT(lcd(&panel, 0)->value(), 10.0, 20000);
        child<QCheckBox>(&panel, "chkAuto")->setChecked(false);
        QVERIFY(!poll->isActive());
        QCOMPARE(child<QLabel>(&panel, "lbStatus")->text(), QString("Статус: Таймер чтения выключен"));
    }

    // The sweep reads the same 27 registers, one at a time and in address
    // order, whatever the mode; each read goes out under the panel's code.
    // One run goes by the panel's own timer with replies that come later.
    void sweepSequence_data()
    {
        QTest::addColumn<bool>("diff");
        QTest::addColumn<bool>("realTime");
        QTest::newRow("single-ended, timer") << false << true;
        QTest::newRow("differential") << true << false;
    }
    void sweepSequence()
    {
        QFETCH(bool, diff);
        QFETCH(bool, realTime);
        AI_Modul panel(nullptr);
        FakeLink link(&panel);
        setDifferential(&panel, diff);
        link.holding = {{0x202, 0x08}, {0x600, 0xFFFF}, {0x601, diff ? 0 : 1}};
        for (int n = 0; n < 16; ++n)
            link.holding.insert(0x700 + n, 0x08);
        for (int n = 0; n < 16; ++n)
            link.holding.insert(0x900 + n, 0);
        if (realTime) {
            child<QPushButton>(&panel, "btReadParam")->click();
            QTRY_COMPARE_WITH_TIMEOUT(link.ranges.size(), 1, 120000);
        } else {
            QVERIFY(link.sweep());
        }
        QVERIFY(!link.walking());
        QCOMPARE(link.reads, sweepReads());
        QCOMPARE(link.events.count("code 120"), link.reads.size());
        for (int i = 0; i < link.events.size(); i += 2)
            QCOMPARE(link.events.mid(i, 2), QStringList({"code 120", "read " + link.reads.at(i / 2)}));
        QVERIFY(link.writes.isEmpty());
    }

    void sweepShowsParameters()
    {
        AI_Modul panel(nullptr);
        FakeLink link(&panel);
        link.holding = {{0x202, 0x0A}, {0x600, 0x00F5}, {0x601, 1}};
        const int codes[16] = {0x0D, 0x09, 0x0A, 0x0B, 0x0C, 0x08, 0x08, 0x08,
                               0x09, 0x09, 0x09, 0x09, 0x0C, 0x0C, 0x0C, 0x0B};
        for (int n = 0; n < 16; ++n)
            link.holding.insert(0x700 + n, codes[n]);
        const quint16 wire[16] = {0, 1, 2, 3, 0, 0, 0xFFFF, 2, 0, 0, 1, 0, 0, 0, 0, 2};
        for (int n = 0; n < 16; ++n)
            link.holding.insert(0x900 + n, wire[n]);
        QVERIFY(link.sweep());

        QCOMPARE(rowCount(&panel), 16);
        QVERIFY(child<QRadioButton>(&panel, "rbOne")->isChecked());
        QCOMPARE(rangeAll(&panel)->currentData().toInt(), 0x0A);
        for (int n = 0; n < 16; ++n)
            QCOMPARE(combo(&panel, n)->currentData().toInt(), codes[n]);
        // Every channel's state, the break on channel 10 too.
        const QStringList wireTexts = {"Нормально", "Разрыв",    "Корт.зам.", "Недоступен", "Нормально", "Нормально",
                                       "Недоступен", "Корт.зам.", "Нормально", "Нормально",  "Разрыв",    "Нормально",
                                       "Нормально",  "Нормально", "Нормально", "Корт.зам."};
        for (int n = 0; n < 16; ++n)
            QCOMPARE(state(&panel, n)->text(), wireTexts.at(n));
        for (int n = 0; n < 16; ++n) {
            const bool on = (0x00F5 >> n) & 1;
            QCOMPARE(check(&panel, n)->isChecked(), on);
            QCOMPARE(check(&panel, n)->text(), QString(on ? "Разблокирован" : "Блокирован"));
        }
        // Channel 0 on the 20 mA range.
        QCOMPARE(link.ranges.last(), qMakePair(0, 20));
    }

    // The mode register decides the rows before the ranges are applied.
    void sweepMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("rows");
        QTest::newRow("0 differential") << 0 << 8;
        QTest::newRow("1 single-ended") << 1 << 16;
        QTest::newRow("2 single-ended") << 2 << 16;
    }
    void sweepMode()
    {
        QFETCH(int, mode);
        QFETCH(int, rows);
        AI_Modul panel(nullptr);
        FakeLink link(&panel);
        setDifferential(&panel, rows == 16); // start from the other mode
        link.holding = {{0x601, quint16(mode)}};
        for (int n = 0; n < 16; ++n)
            link.holding.insert(0x700 + n, 0x09);
        QVERIFY(link.sweep());
        QCOMPARE(rowCount(&panel), rows);
        QCOMPARE(child<QComboBox>(&panel, "cbChanel")->count(), rows);
        QCOMPARE(child<QRadioButton>(&panel, "rbDiff")->isChecked(), rows == 8);
        QCOMPARE(child<QGroupBox>(&panel, "grMode")->title(),
                 QString(rows == 8 ? "Режим дифференцифальный" : "Режим одиночный"));
        for (int n = 0; n < rows; ++n)
            QCOMPARE(combo(&panel, n)->currentData().toInt(), 0x09);
        QCOMPARE(link.ranges.last(), qMakePair(0, 5));
    }

    // A register that fails (exception, time-out, no reply object) does not
    // stop the sweep: every other register is still read, what arrived is
    // shown and the status names the register that failed.
    void sweepGoesOnAfterFailure_data()
    {
        QTest::addColumn<int>("failing");
        QTest::newRow("first 0x202") << 0x202;
        QTest::newRow("mode 0x601") << 0x601;
        QTest::newRow("range 0x700") << 0x700;
        QTest::newRow("state 0x906") << 0x906;
        QTest::newRow("last 0x907") << 0x907;
    }
    void sweepGoesOnAfterFailure()
    {
        QFETCH(int, failing);
        AI_Modul panel(nullptr);
        FakeLink link(&panel);
        link.holding = {{0x202, 0x0B}, {0x600, 0x0003}, {0x601, 1}};
        for (int n = 0; n < 16; ++n)
            link.holding.insert(0x700 + n, 0x0C);
        for (int n = 0; n < 16; ++n)
            link.holding.insert(0x900 + n, 1);
        link.holding.remove(failing);

        QVERIFY(link.sweep());
        QCOMPARE(link.reads, sweepReads());
        QCOMPARE(child<QLabel>(&panel, "lbStatus")->text(),
                 "Статус: ошибка чтения, регистр 0x" + hex4(failing));
        QCOMPARE(check(&panel, 1)->isChecked(), true);
        QCOMPARE(check(&panel, 2)->isChecked(), false);
        QCOMPARE(combo(&panel, 15)->currentData().toInt(), 0x0C);
        QCOMPARE(state(&panel, 5)->text(), QString("Разрыв"));
        // What failed shows unread.
        QCOMPARE(rangeAll(&panel)->currentIndex() < 0, failing == 0x202);
        QCOMPARE(combo(&panel, 0)->currentIndex() < 0, failing == 0x700);
        QCOMPARE(state(&panel, 7)->text(), failing == 0x907 ? NoReadingText : QString("Разрыв"));
        QCOMPARE(state(&panel, 6)->text(), failing == 0x906 ? NoReadingText : QString("Разрыв"));
    }

    // A register that fails on a later sweep shows unread, not the value
    // an earlier sweep read; so do rows a sweep that stopped never reached.
    void failedRegisterShowsUnread()
    {
        AI_Modul panel(nullptr);
        FakeLink link(&panel);
        link.holding = moduleRegisters({{0x700, 0x0D}, {0x90A, 1}});
        QVERIFY(link.sweep());
        QCOMPARE(combo(&panel, 0)->currentData().toInt(), 0x0D);
        QCOMPARE(state(&panel, 10)->text(), QString("Разрыв"));
        link.holding.remove(0x700);
        QVERIFY(link.sweep());
        QCOMPARE(link.reads, sweepReads());
        QCOMPARE(combo(&panel, 0)->currentIndex(), -1);
        QCOMPARE(combo(&panel, 1)->currentData().toInt(), 0x08);

        // The link dies at range 5: every read from there fails, and
        // nothing past it shows.
        link.holding = moduleRegisters();
        for (int address = 0x705; address < 0x910; ++address)
            link.holding.remove(address);
        QVERIFY(link.sweep());
        QCOMPARE(combo(&panel, 4)->currentData().toInt(), 0x08);
        for (int n = 5; n < 16; ++n)
            QCOMPARE(combo(&panel, n)->currentIndex(), -1);
        for (int n = 0; n < 16; ++n)
            QCOMPARE(state(&panel, n)->text(), NoReadingText);
    }

    // Replies the sweep did not ask for neither count as its answer nor
    // store anything; an empty reply to the right register moves the sweep
    // on without changing the panel.
    void sweepIgnoresForeignReplies()
    {
        AI_Modul panel(nullptr);
        FakeLink link(&panel);
        RegisterWalk *walk = panel.findChild<RegisterWalk *>();
        QVERIFY(walk);
        link.answering = false;
        child<QPushButton>(&panel, "btReadParam")->click();
        QVERIFY(!link.step());
        QCOMPARE(link.reads, QStringList({"HR 0202 x1"}));

        panel.setDataUnit(holdingReply(0x203, 0x0D));
        panel.setDataUnit(QModbusDataUnit(QModbusDataUnit::Coils, 0x202, QVector<quint16>{1}));
        panel.setDataUnit(QModbusDataUnit());
        QVERIFY(!link.step());
        QCOMPARE(link.reads.size(), 1);
        QCOMPARE(describeRead(walk->pending()), QString("HR 0202 x1"));

        panel.setDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x202, 0));
        QVERIFY(!link.step());
        QCOMPARE(link.reads.size(), 2);
        QCOMPARE(link.reads.at(1), QString("HR 0600 x1"));

        // The mask comes back longer than asked; the rest are answered plainly.
        link.answering = true;
        panel.setDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x600,
                                          QVector<quint16>{0x0001, 0x0000, 0x1234}));
        link.holding = {{0x601, 0}};
        QVERIFY(link.step());
        QCOMPARE(link.reads, sweepReads());
        // The empty answer brought no range.
        QCOMPARE(rangeAll(&panel)->currentIndex(), -1);
        QCOMPARE(rowCount(&panel), 8);
        QVERIFY(check(&panel, 0)->isChecked());
        QVERIFY(!check(&panel, 1)->isChecked());
    }

    // Another read's failure (here an automatic value read) leaves the
    // sweep waiting for its own read.
    void otherFailureLeavesSweepWaiting()
    {
        AI_Modul panel(nullptr);
        FakeLink link(&panel);
        link.answering = false;
        child<QPushButton>(&panel, "btReadParam")->click();
        QVERIFY(!link.step());
        panel.readFailed(inputRegistersUnit(0, 16));
        QCoreApplication::processEvents();
        QVERIFY(!link.step());
        QCOMPARE(link.reads, QStringList({"HR 0202 x1"}));
        QCOMPARE(child<QLabel>(&panel, "lbStatus")->text(), QString("Статус:"));
    }

    // A failure reported while no sweep read is out starts nothing.
    void errorWithoutSweepIsIgnored()
    {
        AI_Modul panel(nullptr);
        FakeLink link(&panel);
        panel.readFailed(holdingRegistersUnit(0x202, 1));
        QVERIFY(!link.walking());
        QVERIFY(link.reads.isEmpty());
        QVERIFY(link.ranges.isEmpty());
    }

    void scaling_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<quint16>("raw");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("color");
        QTest::addColumn<int>("max");
        QTest::newRow("10 V full") << 0x08 << quint16(0x7FFF) << 10.0 << RedColor << 10;
        QTest::newRow("10 V negative full") << 0x08 << quint16(0x8000) << -32768 * 10.0 / 32767 << BlueColor << 10;
        QTest::newRow("5 V half") << 0x09 << quint16(16384) << 5.0 * 16384 / 32767 << RedColor << 5;
        QTest::newRow("1 V") << 0x0A << quint16(0xC000) << -16384 * 1.0 / 32767 << BlueColor << 1;
        QTest::newRow("500 mV") << 0x0B << quint16(0x7FFF) << 0.5 << RedColor << 0;
        QTest::newRow("150 mV") << 0x0C << quint16(0x7FFF) << 0.15 << RedColor << 0;
        QTest::newRow("20 mA") << 0x0D << quint16(1000) << 20.0 * 1000 / 32767 << RedColor << 20;
        QTest::newRow("zero") << 0x0D << quint16(0) << 0.0 << RedColor << 20;
        QTest::newRow("no range chosen") << -1 << quint16(0x7FFF) << 0.0 << GrayColor << -1;
    }
    void scaling()
    {
        QFETCH(int, code);
        QFETCH(quint16, raw);
        QFETCH(double, value);
        QFETCH(QString, color);
        QFETCH(int, max);
        AI_Modul panel(nullptr);
        FakeLink link(&panel);
        // The module's own range: none read when its read fails; another
        // channel's range plays no part.
        link.holding = moduleRegisters({{0x701, 0x0D}});
        if (code < 0)
            link.holding.remove(0x700);
        else
            link.holding.insert(0x700, quint16(code));
        QVERIFY(link.sweep());
        link.ranges.clear();
        panel.setDataUnit(inputReply({raw, raw}));
        QCOMPARE(lcd(&panel, 0)->mode(), QLCDNumber::Dec);
        if (max < 0) {
            // No range, no scale: no number, no chart range.
            QVERIFY(!lcdShowsValue(lcd(&panel, 0)));
            QVERIFY(lcd(&panel, 0)->styleSheet().startsWith(GrayColor));
            QVERIFY(link.ranges.isEmpty());
            return;
        }
        QVERIFY2(qAbs(lcd(&panel, 0)->value() - value) < 1e-9,
                 qPrintable(QString::number(lcd(&panel, 0)->value(), 'g', 12)));
        QVERIFY(lcd(&panel, 0)->styleSheet().startsWith(color));
        QCOMPARE(link.ranges.size(), 1);
        QCOMPARE(link.ranges.first(), qMakePair(0, max));
    }

    void hexDisplay()
    {
        AI_Modul panel(nullptr);
        FakeLink link(&panel);
        link.holding = moduleRegisters();
        QVERIFY(link.sweep());
        check(&panel, 2)->setChecked(false);
        panel.setDataUnit(inputReply({0x7FFF, 0x8000, 0x1234}));
        QVERIFY(lcd(&panel, 1)->styleSheet().startsWith(BlueColor));
        QVERIFY(lcd(&panel, 2)->styleSheet().startsWith(GrayColor));

        child<QCheckBox>(&panel, "chkHex")->setChecked(true);
        QCOMPARE(lcd(&panel, 0)->mode(), QLCDNumber::Hex);
        QCOMPARE(lcd(&panel, 5)->mode(), QLCDNumber::Hex);
        QCOMPARE(lcd(&panel, 0)->intValue(), 0x7FFF);
        QCOMPARE(lcd(&panel, 1)->intValue(), 0x8000);
        QCOMPARE(lcd(&panel, 2)->intValue(), 0x1234);
        QVERIFY(lcd(&panel, 0)->styleSheet().startsWith(RedColor));
        QVERIFY(lcd(&panel, 1)->styleSheet().startsWith(RedColor));
        QVERIFY(lcd(&panel, 2)->styleSheet().startsWith(GrayColor));

        child<QCheckBox>(&panel, "chkHex")->setChecked(false);
        QCOMPARE(lcd(&panel, 1)->mode(), QLCDNumber::Dec);
        QVERIFY(qAbs(lcd(&panel, 1)->value() + 32768 * 10.0 / 32767) < 1e-9);
        QVERIFY(lcd(&panel, 1)->styleSheet().startsWith(BlueColor));
    }

    // Short, long, misplaced and inconsistent replies are shown as far as
    // they go and never read past their end.
    void valueRepliesBounded()
    {
        AI_Modul panel(nullptr);
        FakeLink link(&panel);
        link.holding = moduleRegisters();
        QVERIFY(link.sweep());
        panel.setDataUnit(inputReply({0x7FFF, 0x7FFF, 0x7FFF}));
        QCOMPARE(lcd(&panel, 2)->value(), 10.0);
        QVERIFY(!lcdShowsValue(lcd(&panel, 3)));
        QVERIFY(lcd(&panel, 3)->styleSheet().startsWith(GrayColor));

        // Not at address 0: stored, not shown.
        panel.setDataUnit(inputReply(QVector<quint16>(16, 0x4000), 8));
        QCOMPARE(lcd(&panel, 0)->value(), 10.0);
        QCOMPARE(lcd(&panel, 8)->value(), 0.0);

        // A count larger than the values carried.
        QModbusDataUnit odd = inputReply({0x8000, 0x8000});
        odd.setValueCount(16);
        panel.setDataUnit(odd);
        QVERIFY(lcd(&panel, 1)->value() < 0);
        QVERIFY(!lcdShowsValue(lcd(&panel, 2)));

        // More values than rows, in the 8-row mode.
        setDifferential(&panel, true);
        panel.setDataUnit(inputReply(QVector<quint16>(40, 0x7FFF)));
        QCOMPARE(rowCount(&panel), 8);
        QCOMPARE(lcd(&panel, 7)->value(), 10.0);

        // Empty and invalid units change nothing.
        panel.setDataUnit(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, 0));
        panel.setDataUnit(QModbusDataUnit());
        QCOMPARE(lcd(&panel, 7)->value(), 10.0);

        // A value read that fails leaves no value shown.
        panel.readFailed(inputRegistersUnit(0, 8));
        QVERIFY(!lcdShowsValue(lcd(&panel, 7)));
    }

    void writeAll_data()
    {
        QTest::addColumn<bool>("diff");
        QTest::newRow("single-ended") << false;
        QTest::newRow("differential") << true;
    }
    void writeAll()
    {
        QFETCH(bool, diff);
        AI_Modul panel(nullptr);
        FakeLink link(&panel);
        link.holding = moduleRegisters({{0x601, diff ? 0 : 1}});
        QVERIFY(link.sweep());
        link.reads.clear();
        link.events.clear();
        const int rows = diff ? 8 : 16;
        rangeAll(&panel)->setCurrentIndex(3);
        for (int n = 0; n < rows; ++n)
            combo(&panel, n)->setCurrentIndex(n % 6);
        check(&panel, 2)->setChecked(false);
        QVERIFY(link.writes.isEmpty());

        child<QPushButton>(&panel, "btWriteAll")->click();
        QStringList expected = {"HR 0202=000B", diff ? "HR 0601=0000" : "HR 0601=0001"};
        for (int n = 0; n < rows; ++n)
            expected << "HR " + hex4(0x700 + n) + "=" + hex4(8 + n % 6);
        expected << "HR 0600=FFFB";
        QCOMPARE(link.writes, expected);
        QVERIFY(!link.events.join(',').contains("code"));
        QVERIFY(link.reads.isEmpty());
    }

    // After a parameter read, switching the mode by hand rebuilds the rows;
    // they show the mask and the ranges read from the module, never a new
    // row's defaults, and both writes send what was read.
    void writeAfterModeSwitch_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("toDiff");
        QTest::addColumn<QStringList>("writes");
        QTest::newRow("all channels, to differential")
            << "btWriteAll" << true
            << QStringList{"HR 0202=0008", "HR 0601=0000", "HR 0700=000B", "HR 0701=000B", "HR 0702=000B",
                           "HR 0703=000B", "HR 0704=000B", "HR 0705=000B", "HR 0706=000B", "HR 0707=000B",
                           "HR 0600=0005"};
        QTest::newRow("one channel, to differential") << "btWriteOne" << true
                                                      << QStringList{"HR 0700=000B", "HR 0600=0005"};
        // The sweep reads all 16 ranges, whatever the mode.
        QTest::newRow("one channel, to single-ended") << "btWriteOne" << false
                                                      << QStringList{"HR 0700=000B", "HR 0600=0005"};
    }
    void writeAfterModeSwitch()
    {
        QFETCH(QString, button);
        QFETCH(bool, toDiff);
        QFETCH(QStringList, writes);
        AI_Modul panel(nullptr);
        FakeLink link(&panel);
        QMap<int, quint16> changes = {{0x601, quint16(toDiff ? 1 : 0)}, {0x600, 0x0005}};
        for (int n = 0; n < 16; ++n)
            changes.insert(0x700 + n, 0x0B);
        link.holding = moduleRegisters(changes);
        QVERIFY(link.sweep());
        QVERIFY(!check(&panel, 1)->isChecked());

        setDifferential(&panel, toDiff);
        QCOMPARE(rowCount(&panel), toDiff ? 8 : 16);
        QVERIFY(!check(&panel, 1)->isChecked());
        QCOMPARE(check(&panel, 1)->text(), QString("Блокирован"));
        QCOMPARE(combo(&panel, 7)->currentData().toInt(), 0x0B);
        link.writes.clear();
        child<QPushButton>(&panel, button)->click();
        QCOMPARE(link.writes, writes);
    }

    // A code the panel has no item for is shown as no choice and written
    // back as it was read, never as 0.
    void unknownRangeCodeKept()
    {
        AI_Modul panel(nullptr);
        FakeLink link(&panel);
        link.holding = moduleRegisters({{0x601, 1}, {0x202, 0x30}, {0x703, 0x07}, {0x704, 0x0A}});
        QVERIFY(link.sweep());
        QCOMPARE(rangeAll(&panel)->currentIndex(), -1);
        QCOMPARE(combo(&panel, 3)->currentIndex(), -1);
        QCOMPARE(combo(&panel, 4)->currentData().toInt(), 0x0A);

        // No scale for it: no number.
        panel.setDataUnit(inputReply({0, 0, 0, 0x7FFF}));
        QVERIFY(!lcdShowsValue(lcd(&panel, 3)));

        child<QPushButton>(&panel, "btWriteAll")->click();
        QCOMPARE(link.writes.at(0), QString("HR 0202=0030"));
        QCOMPARE(link.writes.at(2 + 3), QString("HR 0703=0007"));
        QCOMPARE(link.writes.at(2 + 4), QString("HR 0704=000A"));

        link.writes.clear();
        child<QComboBox>(&panel, "cbChanel")->setCurrentIndex(3);
        child<QPushButton>(&panel, "btWriteOne")->click();
        QCOMPARE(link.writes.first(), QString("HR 0703=0007"));

        // Once the user picks a range, that range is written.
        link.writes.clear();
        combo(&panel, 3)->setCurrentIndex(1);
        child<QPushButton>(&panel, "btWriteOne")->click();
        QCOMPARE(link.writes.first(), QString("HR 0703=0009"));
    }

    void blockAndWriteOne()
    {
        AI_Modul panel(nullptr);
        FakeLink link(&panel);
        link.holding = moduleRegisters();
        QVERIFY(link.sweep());
        link.events.clear();
        QLabel *status = child<QLabel>(&panel, "lbStatus");

        check(&panel, 5)->setChecked(false);
        QCOMPARE(status->text(), QString("Статус: Mask FFDF"));
        QCOMPARE(check(&panel, 5)->text(), QString("Блокирован"));
        for (int n = 8; n < 16; ++n)
            check(&panel, n)->setChecked(false);
        QCOMPARE(status->text(), QString("Статус: Mask 00DF"));
        check(&panel, 5)->setChecked(true);
        QCOMPARE(status->text(), QString("Статус: Mask 00FF"));
        QCOMPARE(check(&panel, 5)->text(), QString("Разблокирован"));
        QVERIFY(link.writes.isEmpty());

        check(&panel, 6)->setChecked(false);
        combo(&panel, 6)->setCurrentIndex(5);
        child<QComboBox>(&panel, "cbChanel")->setCurrentIndex(6);
        child<QPushButton>(&panel, "btWriteOne")->click();
        QCOMPARE(link.writes, QStringList({"HR 0706=000D", "HR 0600=00BF"}));
        QVERIFY(!link.events.join(',').contains("code"));
    }
};

QTEST_MAIN(tst_AI_Modul)
#include "tst_ai_modul.moc"
