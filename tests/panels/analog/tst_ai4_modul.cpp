#include <QtTest>
#include <QRegularExpression>

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "ai4_modul.h"
#include "modulform.h"
#include "channelgrid.h"
#include "dataunits.h"
#include "lcdstyles.h"
#include "modaldialoghelper.h"
#include "panelrecorder.h"
#include "registerwalk.h"

namespace {

QStringList queueReads(int channels)
{
    QStringList list = {"HR 0202 x1", "HR 0601 x1", "HR 0600 x1"};
    for (int n = 0; n < channels; ++n)
        list << "HR " + hex4(0x700 + n) + " x1";
    for (int n = 0; n < channels; ++n)
        list << "HR " + hex4(0x900 + n) + " x1";
    return list;
}

// A module in single-ended mode with every channel enabled on 10 V.
QMap<int, quint16> moduleRegisters()
{
    QMap<int, quint16> map = {{0x202, 0x08}, {0x600, 0xFFFF}, {0x601, 1}};
    for (int n = 0; n < 8; ++n) {
        map.insert(0x700 + n, 0x08);
        map.insert(0x900 + n, 0);
    }
    return map;
}

// The panel's recorder: a holding register missing from `holding` fails
// the way a Modbus exception does.
class FakeLink : public PanelRecorder
{
public:
    explicit FakeLink(AI4_Modul *panel)
        : PanelRecorder(panel)
    {
    }

    // Clicks "Считать параметры" and lets the walk run as far as it goes.
    void readParams()
    {
        reads.clear();
        events.clear();
        child<QPushButton>(static_cast<QWidget *>(panel()), "btReadParam")->click();
        QVERIFY(waitIdle());
    }

    // Every read went out right after the panel's code.
    bool codeBeforeEachRead() const
    {
        for (int i = 0; i < events.size(); ++i) {
            if (events.at(i).startsWith("read ") && (i == 0 || events.at(i - 1) != "code 131"))
                return false;
        }
        return true;
    }
};

} // namespace

class tst_AI4_Modul : public QObject
{
    Q_OBJECT

private slots:
    void construction()
    {
        AI4_Modul panel(nullptr);
        QCOMPARE(rowCount(&panel), 8);
        QCOMPARE(child<QComboBox>(&panel, "cbChanel")->count(), 8);
        QCOMPARE(child<QGroupBox>(&panel, "grMode")->title(), QString("Режим одиночный"));
        QVERIFY(!panel.findChild<QCheckBox *>("chkAuto"));
        QCOMPARE(lcd(&panel, 0)->digitCount(), 5);
        // Nothing read: no value, no range, no state, no mask.
        QVERIFY(!lcdShowsValue(lcd(&panel, 0)));
        QCOMPARE(combo(&panel, 0)->currentIndex(), -1);
        QCOMPARE(rangeAll(&panel)->currentIndex(), -1);
        QCOMPARE(check(&panel, 0)->text(), NoReadingText);
        QCOMPARE(state(&panel, 7)->text(), NoReadingText);
        QCOMPARE(rangeAll(&panel)->count(), 6);
        QCOMPARE(rangeAll(&panel)->itemText(5), QString(" [0D] -/+ 20 мА  "));
        QCOMPARE(combo(&panel, 7)->itemData(5).toInt(), 0x0D);
    }

    void valueRead_data()
    {
        QTest::addColumn<bool>("diff");
        QTest::addColumn<int>("count");
        QTest::newRow("single-ended") << false << 8;
        QTest::newRow("differential") << true << 4;
    }
    void valueRead()
    {
        QFETCH(bool, diff);
        QFETCH(int, count);
        AI4_Modul panel(nullptr);
        FakeLink link(&panel);
        link.answering = false;
        setDifferential(&panel, diff);
        QCOMPARE(rowCount(&panel), count);
        QCOMPARE(child<QComboBox>(&panel, "cbChanel")->count(), count);
        child<QPushButton>(&panel, "btReadData")->click();
        QCOMPARE(link.events, QStringList({"code 131", QString("read IR 0000 x%1").arg(count)}));
    }

    // The queue asks for one register at a time: 0x202, 0x601 before 0x600,
    // then the ranges and the input states of the rows the mode has.
    void paramQueue_data()
    {
        QTest::addColumn<bool>("diff");
        QTest::addColumn<bool>("realTime");
        QTest::newRow("differential, timer") << true << true;
        QTest::newRow("single-ended") << false << false;
    }
    void paramQueue()
    {
        QFETCH(bool, diff);
        QFETCH(bool, realTime);
        const int channels = diff ? 4 : 8;
        AI4_Modul panel(nullptr);
        FakeLink link(&panel);
        setDifferential(&panel, diff);
        link.holding = {{0x202, 0x09}, {0x601, diff ? 0 : 1}, {0x600, 0x0005}};
        for (int n = 0; n < channels; ++n) {
            link.holding.insert(0x700 + n, 0x0A);
            link.holding.insert(0x900 + n, 1);
        }
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QString("read param %1").arg(3 + 2 * channels)));
        if (realTime) {
            child<QPushButton>(&panel, "btReadParam")->click();
            QTRY_VERIFY_WITH_TIMEOUT(check(&panel, 0)->isChecked(), 30000);
        } else {
            link.readParams();
        }
        QVERIFY(!link.walking());
        QCOMPARE(link.reads, queueReads(channels));
        QVERIFY(link.codeBeforeEachRead());
        QCOMPARE(link.events.count("code 131"), link.reads.size());
        QCOMPARE(rowCount(&panel), channels);
        QCOMPARE(rangeAll(&panel)->currentData().toInt(), 0x09);
        for (int n = 0; n < channels; ++n) {
            QCOMPARE(combo(&panel, n)->currentData().toInt(), 0x0A);
            QCOMPARE(state(&panel, n)->text(), QString("Разрыв"));
            const bool on = (0x0005 >> n) & 1;
            QCOMPARE(check(&panel, n)->isChecked(), on);
            QCOMPARE(check(&panel, n)->text(), QString(on ? "Канал включен" : "Блокирован"));
        }
    }

    // A mode read from the module rebuilds the rows before the ranges and
    // states are applied to the rows of that mode.
    void paramsChangeMode()
    {
        AI4_Modul panel(nullptr);
        FakeLink link(&panel);
        link.holding = moduleRegisters();
        link.holding.insert(0x601, 0);
        const quint16 wire[8] = {0, 1, 2, 7, 1, 1, 1, 1};
        for (int n = 0; n < 8; ++n) {
            link.holding.insert(0x700 + n, 0x08 + n % 6);
            link.holding.insert(0x900 + n, wire[n]);
        }
        QTest::ignoreMessage(QtDebugMsg, "read param 19");
        link.readParams();
        QCOMPARE(link.reads.size(), 19);
        QCOMPARE(rowCount(&panel), 4);
        QVERIFY(child<QRadioButton>(&panel, "rbDiff")->isChecked());
        QCOMPARE(child<QGroupBox>(&panel, "grMode")->title(), QString("Режим дифференцифальный"));
        const QStringList wireTexts = {"Нормально", "Разрыв", "Корт.зам.", "Недоступен"};
        for (int n = 0; n < 4; ++n) {
            QCOMPARE(combo(&panel, n)->currentData().toInt(), 0x08 + n);
            QCOMPARE(state(&panel, n)->text(), wireTexts.at(n));
        }

        // The next read follows the new mode.
        QTest::ignoreMessage(QtDebugMsg, "read param 11");
        link.readParams();
        QCOMPARE(link.reads, queueReads(4));
    }

    // A read that fails does not stop the queue: what came is shown, what
    // failed shows unread and the status names it; a new click starts
    // over and shows nothing of the read before.
    void queueGoesOnPastFailure()
    {
        AI4_Modul panel(nullptr);
        FakeLink link(&panel);
        link.holding = moduleRegisters();
        link.holding.insert(0x202, 0x0D);
        link.holding.insert(0x701, 0x09);
        link.holding.remove(0x600);
        link.holding.remove(0x703);
        link.holding.insert(0x905, 1);
        QTest::ignoreMessage(QtDebugMsg, "read param 17");
        link.readParams();
        QCOMPARE(link.reads, queueReads(8));
        QVERIFY(!link.walking());
        const QString failed = "ошибка чтения, регистры 0x0600, 0x0703";
        QCOMPARE(child<QLabel>(&panel, "lbStatus")->text(), "Статус: " + failed);
        QCOMPARE(link.statuses.last(), failed);
        QCOMPARE(rangeAll(&panel)->currentData().toInt(), 0x0D);
        QCOMPARE(combo(&panel, 1)->currentData().toInt(), 0x09);
        QCOMPARE(combo(&panel, 3)->currentIndex(), -1);
        QCOMPARE(state(&panel, 5)->text(), QString("Разрыв"));
        QCOMPARE(check(&panel, 0)->text(), NoReadingText);

        // Read again: the range that came before is not shown as read now.
        link.holding.insert(0x600, 0x000E);
        link.holding.remove(0x701);
        link.holding.insert(0x703, 0x0B);
        QTest::ignoreMessage(QtDebugMsg, "read param 18");
        link.readParams();
        QCOMPARE(combo(&panel, 1)->currentIndex(), -1);
        QCOMPARE(combo(&panel, 3)->currentData().toInt(), 0x0B);
        QVERIFY(!check(&panel, 0)->isChecked());
        QVERIFY(check(&panel, 3)->isChecked());
    }

    // A read that fails in the middle of the queue, or a unit that stays
    // silent until the read times out, puts the register on the status
    // line and in the status sent to the main window; the rest is read.
    void failedReadNamesRegister_data()
    {
        QTest::addColumn<int>("failing");
        QTest::addColumn<bool>("silent");
        QTest::newRow("exception at range 3") << 0x703 << false;
        QTest::newRow("exception at the last state") << 0x907 << false;
        QTest::newRow("silent unit") << 0x202 << true;
    }
    void failedReadNamesRegister()
    {
        QFETCH(int, failing);
        QFETCH(bool, silent);
        AI4_Modul panel(nullptr);
        FakeLink link(&panel);
        link.holding = moduleRegisters();
        link.holding.insert(0x202, 0x0D);
        if (silent)
            link.setReply(QModbusDataUnit::HoldingRegisters, failing, PanelRecorder::Drop);
        else
            link.holding.remove(failing);
        link.readParams();
        if (silent) {
            // The main window's time-out.
            QCOMPARE(describeRead(link.walks().value(0)->pending()), "HR " + hex4(failing) + " x1");
            link.fail(link.readUnits.last());
            QVERIFY(link.waitIdle());
        }
        QVERIFY(!link.walking());
        QCOMPARE(link.reads, queueReads(8));
        const QString text = "ошибка чтения, регистр 0x" + hex4(failing);
        QCOMPARE(child<QLabel>(&panel, "lbStatus")->text(), "Статус: " + text);
        QCOMPARE(link.statuses, (QStringList{text, text}));
        QCOMPARE(rangeAll(&panel)->currentIndex(), failing == 0x202 ? -1 : 5);
        QCOMPARE(combo(&panel, 3)->currentIndex(), failing == 0x703 ? -1 : 0);
        QCOMPARE(state(&panel, 7)->text(), failing == 0x907 ? NoReadingText : QString("Нормально"));
    }

    // Only the answer to the read that is out moves the queue on.
    void queueIgnoresForeignReplies()
    {
        AI4_Modul panel(nullptr);
        FakeLink link(&panel);
        RegisterWalk *walk = link.walks().value(0);
        QVERIFY(walk);
        link.answering = false;
        link.readParams();
        QCOMPARE(link.reads, QStringList({"HR 0202 x1"}));

        panel.setDataUnit(holdingReply(0x601, 0));
        panel.setDataUnit(QModbusDataUnit(QModbusDataUnit::Coils, 0x202, QVector<quint16>{1}));
        panel.setDataUnit(QModbusDataUnit());
        QVERIFY(link.waitIdle());
        QCOMPARE(link.reads.size(), 1);
        QCOMPARE(describeRead(walk->pending()), QString("HR 0202 x1"));

        // An empty answer moves on without storing anything; the mask is
        // left unanswered for now.
        link.answering = true;
        link.holding = {{0x601, 1}};
        for (int n = 0; n < 8; ++n) {
            link.holding.insert(0x700 + n, 0x0C);
            link.holding.insert(0x900 + n, 2);
        }
        link.setReply(QModbusDataUnit::HoldingRegisters, 0x600, PanelRecorder::Drop);
        panel.setDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x202, 0));
        QVERIFY(link.waitIdle());
        QCOMPARE(link.reads.size(), 3);
        QCOMPARE(describeRead(walk->pending()), QString("HR 0600 x1"));

        // The mask comes back longer than asked.
        QTest::ignoreMessage(QtDebugMsg, "read param 18");
        panel.setDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x600,
                                          QVector<quint16>{0x00FE, 0xFFFF, 0x0001}));
        QVERIFY(link.waitIdle());
        QCOMPARE(link.reads, queueReads(8));
        // The empty answer brought no range.
        QCOMPARE(rangeAll(&panel)->currentIndex(), -1);
        QVERIFY(!check(&panel, 0)->isChecked());
        QVERIFY(check(&panel, 7)->isChecked());
        QCOMPARE(combo(&panel, 7)->currentData().toInt(), 0x0C);
    }

    // Each channel is scaled by its own range, divisor 32768; the common
    // range plays no part.
    void scaling_data()
    {
        QTest::addColumn<int>("own");
        QTest::addColumn<quint16>("raw");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("color");
        QTest::newRow("20 mA") << 0x0D << quint16(16384) << 10.0 << RedColor;
        QTest::newRow("10 V negative full") << 0x08 << quint16(0x8000) << -10.0 << BlueColor;
        QTest::newRow("10 V full") << 0x08 << quint16(0x7FFF) << 10.0 * 32767 / 32768 << RedColor;
        QTest::newRow("5 V") << 0x09 << quint16(0xE000) << -1.25 << BlueColor;
        QTest::newRow("1 V") << 0x0A << quint16(8192) << 0.25 << RedColor;
        QTest::newRow("500 mV") << 0x0B << quint16(0x4000) << 0.25 << RedColor;
        QTest::newRow("150 mV") << 0x0C << quint16(0x7FFF) << 0.15 * 32767 / 32768 << RedColor;
        QTest::newRow("no range: no number") << -1 << quint16(0x8000) << 0.0 << GrayColor;
    }
    void scaling()
    {
        QFETCH(int, own);
        QFETCH(quint16, raw);
        QFETCH(double, value);
        QFETCH(QString, color);
        AI4_Modul panel(nullptr);
        FakeLink link(&panel);
        link.holding = moduleRegisters();
        link.holding.insert(0x202, 0x0B);
        // The module's own ranges: none read for a channel whose range
        // read fails.
        for (int n : {0, 2}) {
            if (own < 0)
                link.holding.remove(0x700 + n);
            else
                link.holding.insert(0x700 + n, quint16(own));
        }
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("read param 1[79]"));
        link.readParams();
        panel.setDataUnit(inputReply({raw, 0, raw}));
        for (int n : {0, 2}) {
            QCOMPARE(lcdShowsValue(lcd(&panel, n)), own >= 0);
            QVERIFY2(qAbs(lcd(&panel, n)->value() - value) < 1e-9,
                     qPrintable(QString::number(lcd(&panel, n)->value(), 'g', 12)));
            QVERIFY(lcd(&panel, n)->styleSheet().startsWith(color));
        }
        QCOMPARE(lcd(&panel, 1)->value(), 0.0);
        QVERIFY(lcd(&panel, 1)->styleSheet().startsWith(RedColor));
    }

    void valueFollowsItsRange_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<double>("value");   // NaN: no number
        const double none = qQNaN();
        QTest::newRow("another range picked") << "down" << none;
        QTest::newRow("picked back") << "down up" << 5.0;
        // Read anew, the value is the module's range's (10 V), not the
        // picked one's: no number beside the range picked, its own once
        // the module's range is picked back.
        QTest::newRow("another range picked, value read anew") << "down data" << none;
        QTest::newRow("picked, read anew, picked back") << "down data up" << 5.0;
        QTest::newRow("a read shows another range") << "0x09" << none;
        QTest::newRow("a read shows the same range") << "0x08" << 5.0;
        QTest::newRow("value read before the ranges") << "early" << 5.0;
    }
    // Channel 0's value, raw 16384 read under 10 V, is shown only while the
    // row shows that range: a range picked with the keys (not written) or
    // shown by a later read takes the number away until the next value
    // read under the range shown; a value is scaled by the module's range,
    // never by one picked and not written.
    void valueFollowsItsRange()
    {
        QFETCH(QString, step);
        QFETCH(double, value);
        AI4_Modul panel(nullptr);
        FakeLink link(&panel);
        link.holding = moduleRegisters();
        for (int n = 0; n < 8; ++n)
            link.input.insert(n, n == 0 ? 16384 : 0);
        auto readData = [&] {
            child<QPushButton>(&panel, "btReadData")->click();
            QVERIFY(link.waitIdle());
        };
        if (step == "early")
            readData();
        QTest::ignoreMessage(QtDebugMsg, "read param 19");
        link.readParams();
        if (step != "early") {
            readData();
            QCOMPARE(lcd(&panel, 0)->value(), 5.0);
        }
        QComboBox *range = combo(&panel, 0);
        for (const QString &key : step.split(' ')) {
            if (key == "down" || key == "up") {
                range->setFocus();
                QTest::keyClick(range, key == "down" ? Qt::Key_Down : Qt::Key_Up);
            } else if (key == "data") {
                readData();
            } else if (key.startsWith("0x")) {
                link.holding.insert(0x700, quint16(key.toInt(nullptr, 16)));
                QTest::ignoreMessage(QtDebugMsg, "read param 19");
                link.readParams();
            }
        }
        QCOMPARE(lcdShowsValue(lcd(&panel, 0)), !qIsNaN(value));
        if (!qIsNaN(value))
            QCOMPARE(lcd(&panel, 0)->value(), value);
        else
            QVERIFY(lcd(&panel, 0)->styleSheet().startsWith(GrayColor));
    }

    // Channel 1 on its own ±5 V range beside the common 10 V: raw -8192 is
    // -1.25 V, not the -2.5 the common range would make of it.
    void ownRangeBesideCommonRange()
    {
        AI4_Modul panel(nullptr);
        FakeLink link(&panel);
        link.holding = moduleRegisters();
        link.holding.insert(0x701, 0x09);
        link.input = {{0, 0}, {1, quint16(-8192)}};
        for (int n = 2; n < 8; ++n)
            link.input.insert(n, 0);
        QTest::ignoreMessage(QtDebugMsg, "read param 19");
        link.readParams();
        child<QPushButton>(&panel, "btReadData")->click();
        QVERIFY(link.waitIdle());
        QCOMPARE(lcd(&panel, 1)->value(), -1.25);
    }

    // "HEX" switches the LCDs only; the scaled value stays, and rows built
    // by a later mode change start decimal.
    void hexDisplay()
    {
        AI4_Modul panel(nullptr);
        FakeLink link(&panel);
        link.holding = moduleRegisters();
        link.holding.insert(0x700, 0x0D);
        QTest::ignoreMessage(QtDebugMsg, "read param 19");
        link.readParams();
        check(&panel, 1)->setChecked(false);
        child<QCheckBox>(&panel, "chkHex")->setChecked(true);
        panel.setDataUnit(inputReply({0x7FFF, 0x7FFF}));
        QCOMPARE(lcd(&panel, 0)->mode(), QLCDNumber::Hex);
        QCOMPARE(lcd(&panel, 7)->mode(), QLCDNumber::Hex);
        QVERIFY(qAbs(lcd(&panel, 0)->value() - 20.0 * 32767 / 32768) < 1e-9);
        QVERIFY(lcd(&panel, 0)->styleSheet().startsWith(RedColor));
        QVERIFY(lcd(&panel, 1)->styleSheet().startsWith(GrayColor));

        child<QCheckBox>(&panel, "chkHex")->setChecked(false);
        QCOMPARE(lcd(&panel, 0)->mode(), QLCDNumber::Dec);

        child<QCheckBox>(&panel, "chkHex")->setChecked(true);
        setDifferential(&panel, true);
        QCOMPARE(lcd(&panel, 0)->mode(), QLCDNumber::Dec);
    }

    // Short, misplaced and inconsistent replies are shown as far as they go.
    void valueRepliesBounded()
    {
        AI4_Modul panel(nullptr);
        FakeLink link(&panel);
        link.holding = moduleRegisters();
        QTest::ignoreMessage(QtDebugMsg, "read param 19");
        link.readParams();
        panel.setDataUnit(inputReply({0x4000, 0x4000}));
        QCOMPARE(lcd(&panel, 1)->value(), 5.0);
        QVERIFY(!lcdShowsValue(lcd(&panel, 2)));

        panel.setDataUnit(inputReply(QVector<quint16>(8, 0x2000), 4));
        QCOMPARE(lcd(&panel, 0)->value(), 5.0);
        QVERIFY(!lcdShowsValue(lcd(&panel, 4)));

        QModbusDataUnit odd = inputReply({0xC000});
        odd.setValueCount(8);
        panel.setDataUnit(odd);
        QCOMPARE(lcd(&panel, 0)->value(), -5.0);
        QVERIFY(!lcdShowsValue(lcd(&panel, 1)));

        setDifferential(&panel, true);
        panel.setDataUnit(inputReply(QVector<quint16>(30, 0x4000)));
        QCOMPARE(rowCount(&panel), 4);
        QCOMPARE(lcd(&panel, 3)->value(), 5.0);

        panel.setDataUnit(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, 0));
        QCOMPARE(lcd(&panel, 3)->value(), 5.0);

        // A value read that fails leaves no value shown.
        panel.readFailed(inputRegistersUnit(0, 4));
        QVERIFY(!lcdShowsValue(lcd(&panel, 3)));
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
        const int channels = diff ? 4 : 8;
        AI4_Modul panel(nullptr);
        FakeLink link(&panel);
        setDifferential(&panel, diff);
        link.holding = moduleRegisters();
        link.holding.insert(0x601, diff ? 0 : 1);
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QString("read param %1").arg(3 + 2 * channels)));
        link.readParams();
        link.events.clear();
        rangeAll(&panel)->setCurrentIndex(4);
        for (int n = 0; n < channels; ++n)
            combo(&panel, n)->setCurrentIndex(5 - n % 6);
        check(&panel, 3)->setChecked(false);

        child<QPushButton>(&panel, "btWriteAll")->click();
        QStringList expected = {"HR 0202=000C", diff ? "HR 0601=0000" : "HR 0601=0001"};
        for (int n = 0; n < channels; ++n)
            expected << "HR " + hex4(0x700 + n) + "=" + hex4(0x0D - n % 6);
        expected << "HR 0600=FFF7";
        QCOMPARE(link.packets, QList<QStringList>({expected}));
        QCOMPARE(link.events, QStringList({"code 131", "packets"}));
    }

    // Rows rebuilt by a mode switched by hand show the mask and the ranges
    // read from the module, never a new row's defaults. A row the read did
    // not cover (the read before the switch had fewer rows) shows no range:
    // the main window refuses a write that carries it (see
    // tst_analog_e2e).
    void writeAfterModeSwitch_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("toDiff");
        QTest::addColumn<int>("chanel");
        QTest::addColumn<QStringList>("packet");   // empty: refused
        QTest::newRow("all channels, to differential")
            << "btWriteAll" << true << 0
            << QStringList{"HR 0202=0008", "HR 0601=0000", "HR 0700=000B", "HR 0701=000B", "HR 0702=000B",
                           "HR 0703=000B", "HR 0600=0001"};
        QTest::newRow("one channel, to differential") << "btWriteOne" << true << 2
                                                      << QStringList{"HR 0702=000B", "HR 0600=0001"};
        QTest::newRow("all channels, to single-ended") << "btWriteAll" << false << 0 << QStringList();
        QTest::newRow("read channel, to single-ended") << "btWriteOne" << false << 3
                                                       << QStringList{"HR 0703=000B", "HR 0600=0001"};
        QTest::newRow("unread channel, to single-ended") << "btWriteOne" << false << 6 << QStringList();
    }
    void writeAfterModeSwitch()
    {
        QFETCH(QString, button);
        QFETCH(bool, toDiff);
        QFETCH(int, chanel);
        QFETCH(QStringList, packet);
        ModulForm frame(QStringLiteral("ZRT4AI"), false);
        auto *panel = new AI4_Modul;
        frame.addPanel(panel, QStringLiteral("Входы ZRT_AI"));
        FakeLink link(panel);
        link.holding = moduleRegisters();
        link.holding.insert(0x600, 0x0001);
        link.holding.insert(0x601, toDiff ? 1 : 0);
        for (int n = 0; n < 8; ++n)
            link.holding.insert(0x700 + n, 0x0B);
        // The read covers the rows of the mode the panel shows: 8 or 4.
        setDifferential(panel, !toDiff);
        QTest::ignoreMessage(QtDebugMsg, toDiff ? "read param 19" : "read param 11");
        link.readParams();
        QVERIFY(!check(panel, 2)->isChecked());

        setDifferential(panel, toDiff);
        QCOMPARE(rowCount(panel), toDiff ? 4 : 8);
        QVERIFY(!check(panel, 2)->isChecked());
        QCOMPARE(check(panel, 2)->text(), QString("Блокирован"));
        QCOMPARE(combo(panel, 3)->currentData().toInt(), 0x0B);
        child<QComboBox>(panel, "cbChanel")->setCurrentIndex(chanel);
        if (packet.isEmpty()) {
            QCOMPARE(combo(panel, 6)->currentIndex(), -1);
            QVERIFY(!check(panel, 6)->isChecked());
            return;
        }
        link.events.clear();
        child<QPushButton>(panel, button)->click();
        QCOMPARE(link.packets, QList<QStringList>({packet}));
    }

    void writeOneAndBlock()
    {
        AI4_Modul panel(nullptr);
        FakeLink link(&panel);
        link.holding = moduleRegisters();
        QTest::ignoreMessage(QtDebugMsg, "read param 19");
        link.readParams();
        link.events.clear();
        QLabel *status = child<QLabel>(&panel, "lbStatus");
        check(&panel, 6)->setChecked(false);
        QCOMPARE(status->text(), QString("Статус: Mask FFBF"));
        QCOMPARE(check(&panel, 6)->text(), QString("Блокирован"));
        check(&panel, 6)->setChecked(true);
        QCOMPARE(status->text(), QString("Статус: Mask FFFF"));
        QCOMPARE(check(&panel, 6)->text(), QString("Канал включен"));
        QVERIFY(link.events.isEmpty());

        check(&panel, 5)->setChecked(false);
        combo(&panel, 5)->setCurrentIndex(3);
        child<QComboBox>(&panel, "cbChanel")->setCurrentIndex(5);
        child<QPushButton>(&panel, "btWriteOne")->click();
        QCOMPARE(link.packets, QList<QStringList>({{"HR 0705=000B", "HR 0600=FFDF"}}));
        QCOMPARE(link.events, QStringList({"code 131", "packets"}));
    }

    void calibration_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("unit");
        QTest::newRow("offset") << "btCalib0" << "HR 2480=0000";
        QTest::newRow("gain") << "btCalib1" << "HR 24A0=0000";
    }
    void calibration()
    {
        QFETCH(QString, button);
        QFETCH(QString, unit);
        AI4_Modul panel(nullptr);
        FakeLink link(&panel);
        child<QComboBox>(&panel, "cbChanel")->setCurrentIndex(3);
        // The command goes out once the user said "Да".
        ModalDialogHelper dialogs;
        dialogs.answerMessageBox(QMessageBox::Yes);
        child<QPushButton>(&panel, button)->click();
        QVERIFY(dialogs.waitAnswered());
        QCOMPARE(link.events, QStringList({"write " + unit}));
    }

    // A code the panel has no item for is shown as no choice and written
    // back as it was read, never as 0.
    void unknownRangeCodeKept()
    {
        AI4_Modul panel(nullptr);
        FakeLink link(&panel);
        link.holding = moduleRegisters();
        link.holding.insert(0x202, 0x40);
        link.holding.insert(0x702, 0x03);
        QTest::ignoreMessage(QtDebugMsg, "read param 19");
        link.readParams();
        QCOMPARE(rangeAll(&panel)->currentIndex(), -1);
        QCOMPARE(combo(&panel, 2)->currentIndex(), -1);

        // Channel 2 has no scale: no number; channel 1 has its own range.
        panel.setDataUnit(inputReply({0x7FFF, 0x8000, 0x4000}));
        QCOMPARE(lcd(&panel, 1)->value(), -10.0);
        QVERIFY(!lcdShowsValue(lcd(&panel, 2)));
        QVERIFY(lcd(&panel, 2)->styleSheet().startsWith(GrayColor));

        child<QPushButton>(&panel, "btWriteAll")->click();
        const QStringList all = link.packets.last();
        QCOMPARE(all.at(0), QString("HR 0202=0040"));
        QCOMPARE(all.at(2 + 2), QString("HR 0702=0003"));
        QCOMPARE(all.at(2 + 1), QString("HR 0701=0008"));

        child<QComboBox>(&panel, "cbChanel")->setCurrentIndex(2);
        child<QPushButton>(&panel, "btWriteOne")->click();
        QCOMPARE(link.packets.last().first(), QString("HR 0702=0003"));
    }
};

QTEST_MAIN(tst_AI4_Modul)
#include "tst_ai4_modul.moc"
