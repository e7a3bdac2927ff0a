#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QLCDNumber>
#include <QLineEdit>
#include <QPushButton>

#include "dialogfixture.h"
#include "lcdstyles.h"
#include "modulform.h"
#include "panelrecorder.h"
#include "rtd_modul.h"
#include "unreadwrite.h"

Q_DECLARE_METATYPE(QModbusDataUnit)

// The four-input resistance-thermometer panel against a recorded module:
// the settings read, the values and their scales, the mask, the writes,
// and what unknown codes and broken or foreign replies do to them.
class tst_rtd_modul : public QObject
{
    Q_OBJECT

private slots:
    void settingsRead();
    void valueReadLeavesReadAlone();
    void values_data();
    void values();
    void shortAndForeignValueReplies();
    void changeRange();
    void unknownCodesGoBack();
    void maskBitsKept();
    void writes();
    void failedReadShowsUnread();
    void requestsGoOutOfThePanel();
};

namespace {

QString hr(int address, int value)
{
    return QStringLiteral("HR %1=%2").arg(hex4(address), hex4(value));
}

const QStringList SettingsReads = {"HR 0202 x1", "HR 0203 x1", "HR 0600 x1", "HR 0700 x1", "HR 0701 x1",
                                   "HR 0702 x1", "HR 0703 x1", "HR 0900 x1", "HR 0901 x1", "HR 0902 x1",
                                   "HR 0903 x1"};

// Mask 0x0005 (inputs 0 and 2 on), ranges [20], [23], [2A], [2C], common
// range [21], format Om, wire states 0, 1, 2, 3.
void fillModule(PanelRecorder &link)
{
    link.input = {{0, 16384}, {1, quint16(-16384)}, {2, 0}, {3, 32767}};
    link.holding = {{0x202, 0x21}, {0x203, 1}, {0x600, 0x0005}, {0x700, 0x20}, {0x701, 0x23},
                    {0x702, 0x2A}, {0x703, 0x2C}, {0x900, 0}, {0x901, 1}, {0x902, 2}, {0x903, 3}};
}

bool readSettings(RTD_Modul &panel, PanelRecorder &link)
{
    child<QPushButton>(&panel, "btReadSettings")->click();
    return link.waitIdle();
}

bool readValues(RTD_Modul &panel, PanelRecorder &link)
{
    child<QPushButton>(&panel, "btReadValue")->click();
    return link.waitIdle();
}

QLCDNumber *lcd(QWidget *panel, int n)
{
    return child<QLCDNumber>(panel, QStringLiteral("lcd%1").arg(n));
}

QComboBox *range(QWidget *panel, int n)
{
    return child<QComboBox>(panel, QStringLiteral("cbRange%1").arg(n));
}

QCheckBox *box(QWidget *panel, int n)
{
    return child<QCheckBox>(panel, QStringLiteral("chkBL%1").arg(n));
}

} // namespace

void tst_rtd_modul::settingsRead()
{
    RTD_Modul panel;
    PanelRecorder link(&panel);
    fillModule(link);
    QVERIFY(link.events.isEmpty());
    QVERIFY(readSettings(panel, link));

    QCOMPARE(link.reads, SettingsReads);
    QCOMPARE(link.events.count(QStringLiteral("code 124")), 11);
    QCOMPARE(child<QComboBox>(&panel, "cbRangeAll")->currentData().toInt(), 0x21);
    QCOMPARE(child<QComboBox>(&panel, "cbFormat")->currentText(), QStringLiteral("Om"));
    const int codes[] = {0x20, 0x23, 0x2A, 0x2C};
    const QStringList wires = {"Нормально", "Разрыв", "Корт.зам.", "Недоступен"};
    for (int i = 0; i < 4; ++i) {
        const bool on = i % 2 == 0;
        QCOMPARE(range(&panel, i)->currentData().toInt(), codes[i]);
        QCOMPARE(child<QLineEdit>(&panel, QStringLiteral("edStatus%1").arg(i))->text(), wires.at(i));
        QCOMPARE(box(&panel, i)->isChecked(), on);
        QCOMPARE(box(&panel, i)->text(), on ? QStringLiteral("Вкл") : QStringLiteral("Выкл"));
        QCOMPARE(range(&panel, i)->isEnabled(), on);
        QCOMPARE(child<QLineEdit>(&panel, QStringLiteral("edStatus%1").arg(i))->isEnabled(), on);
    }

    // Inputs that are off stay gray when values come.
    QVERIFY(readValues(panel, link));
    QCOMPARE(link.reads.last(), QStringLiteral("IR 0000 x4"));
    QCOMPARE(lcd(&panel, 0)->styleSheet(), lcdStyle(LcdTone::Positive, lcd(&panel, 0)));
    QCOMPARE(lcd(&panel, 1)->styleSheet(), lcdStyle(LcdTone::Off, lcd(&panel, 1)));
    QCOMPARE(lcd(&panel, 3)->styleSheet(), lcdStyle(LcdTone::Off, lcd(&panel, 3)));
    QCOMPARE(lcd(&panel, 2)->value(), 0.0);
    QCOMPARE(lcd(&panel, 3)->value(), 200.0);
}

// A value read while the settings read waits for an answer is answered
// and shown, and the settings read goes on where it was.
void tst_rtd_modul::valueReadLeavesReadAlone()
{
    RTD_Modul panel;
    PanelRecorder link(&panel);
    fillModule(link);
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x600, PanelRecorder::Late);
    child<QPushButton>(&panel, "btReadSettings")->click();
    QTRY_COMPARE_WITH_TIMEOUT(link.lateCount(), 1, 10000);
    QCOMPARE(link.reads, SettingsReads.mid(0, 3));

    child<QPushButton>(&panel, "btReadValue")->click();
    QTRY_COMPARE_WITH_TIMEOUT(link.reads.size(), 4, 10000);
    // No range read yet: the value has no scale.
    QVERIFY(!lcdShowsValue(lcd(&panel, 0)));

    link.releaseLate();
    QVERIFY(link.waitIdle());
    QCOMPARE(link.reads, SettingsReads.mid(0, 3) + QStringList{"IR 0000 x4"} + SettingsReads.mid(3));
    QVERIFY(box(&panel, 2)->isChecked());
    QCOMPARE(lcd(&panel, 0)->value(), 100.0 * 16384 / 32767);
}

void tst_rtd_modul::values_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QList<double>>("shown");
    QTest::addColumn<QList<bool>>("blue");

    const double top = 100.0 * 16384 / 32767;
    QTest::newRow("scaled") << false << QList<double>{top, -top, 0.0, 100.0} << QList<bool>{false, true, false, false};
    QTest::newRow("hex") << true << QList<double>{16384, 0xC000, 0, 32767} << QList<bool>{false, false, false, false};
}

// Range item 0 on every input, every input on.
void tst_rtd_modul::values()
{
    QFETCH(bool, hex);
    QFETCH(QList<double>, shown);
    QFETCH(QList<bool>, blue);

    RTD_Modul panel;
    PanelRecorder link(&panel);
    fillModule(link);
    link.holding[0x600] = 0x000F;
    for (int i = 0; i < 4; ++i)
        link.holding[0x700 + i] = 0x20;
    QVERIFY(readSettings(panel, link));
    child<QCheckBox>(&panel, "chkHex")->setChecked(hex);
    QVERIFY(readValues(panel, link));
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(lcd(&panel, i)->mode(), hex ? QLCDNumber::Hex : QLCDNumber::Dec);
        QCOMPARE(lcd(&panel, i)->value(), shown.at(i));
        QCOMPARE(lcd(&panel, i)->styleSheet(), lcdStyle(blue.at(i) ? LcdTone::Negative : LcdTone::Positive, lcd(&panel, i)));
    }

    // The word -1 shows as FFFF; back in decimal it is a negative value.
    link.input[0] = 0xFFFF;
    QVERIFY(readValues(panel, link));
    child<QCheckBox>(&panel, "chkHex")->setChecked(true);
    QCOMPARE(lcd(&panel, 0)->intValue(), 0xFFFF);
    QCOMPARE(lcd(&panel, 0)->styleSheet(), lcdStyle(LcdTone::Positive, lcd(&panel, 0)));
    child<QCheckBox>(&panel, "chkHex")->setChecked(false);
    QCOMPARE(lcd(&panel, 0)->value(), -100.0 / 32767);
    QCOMPARE(lcd(&panel, 0)->styleSheet(), lcdStyle(LcdTone::Negative, lcd(&panel, 0)));
}

void tst_rtd_modul::shortAndForeignValueReplies()
{
    RTD_Modul panel;
    PanelRecorder link(&panel);
    fillModule(link);
    for (int i = 0; i < 4; ++i)
        link.holding[0x700 + i] = 0x20;
    QVERIFY(readSettings(panel, link));
    QVERIFY(readValues(panel, link));
    QVERIFY(lcdShowsValue(lcd(&panel, 3)));

    // Two values: inputs 0 and 1 change, 2 and 3 show no value.
    link.reply(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, QVector<quint16>{0, 32767}));
    QCOMPARE(lcd(&panel, 0)->value(), 0.0);
    QCOMPARE(lcd(&panel, 1)->value(), 100.0);
    QVERIFY(!lcdShowsValue(lcd(&panel, 3)));

    // Input registers elsewhere, holding registers at 0, nothing at all.
    link.reply(QModbusDataUnit(QModbusDataUnit::InputRegisters, 1, QVector<quint16>{1, 2, 3, 4}));
    link.reply(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0, QVector<quint16>{1, 2, 3, 4}));
    link.reply(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, 0));
    QCOMPARE(lcd(&panel, 0)->value(), 0.0);
    QCOMPARE(lcd(&panel, 1)->value(), 100.0);
    QVERIFY(!lcdShowsValue(lcd(&panel, 3)));

    // A value read that fails leaves no value shown.
    link.setReply(QModbusDataUnit::InputRegisters, 0, PanelRecorder::Fail);
    QVERIFY(readValues(panel, link));
    QVERIFY(!lcdShowsValue(lcd(&panel, 0)));
}

void tst_rtd_modul::changeRange()
{
    RTD_Modul panel;
    PanelRecorder link(&panel);
    fillModule(link);
    QVERIFY(readValues(panel, link));
    QSignalSpy spy(&panel, &RTD_Modul::changeRange);

    range(&panel, 2)->setCurrentIndex(10);
    QCOMPARE(spy.count(), 0);
    range(&panel, 0)->setCurrentIndex(10);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0), (QList<QVariant>{-200, 600}));
    // A range picked and not written scales no value: the module's is not
    // known yet.
    QVERIFY(!lcdShowsValue(lcd(&panel, 0)));

    // A read brings the module's range of input 0: one notice, and the
    // value read before is scaled by it.
    spy.clear();
    link.holding[0x700] = 0x28;
    QVERIFY(readSettings(panel, link));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0), (QList<QVariant>{-80, 100}));
    QVERIFY(lcdShowsValue(lcd(&panel, 0)));
    QCOMPARE(lcd(&panel, 0)->value(), 100.0 * 16384 / 32767);
}

// Codes the lists do not have leave their combos without a choice, show
// no value, and go back to the module as they came.
void tst_rtd_modul::unknownCodesGoBack()
{
    RTD_Modul panel;
    PanelRecorder link(&panel);
    fillModule(link);
    link.holding[0x202] = 0x1F;
    link.holding[0x203] = 2;
    link.holding[0x600] = 0x000F;
    link.holding[0x701] = 0x2D;
    QVERIFY(readSettings(panel, link));
    QVERIFY(readValues(panel, link));
    QSignalSpy spy(&panel, &RTD_Modul::changeRange);

    QCOMPARE(child<QComboBox>(&panel, "cbRangeAll")->currentIndex(), -1);
    QCOMPARE(child<QComboBox>(&panel, "cbFormat")->currentIndex(), -1);
    QCOMPARE(range(&panel, 1)->currentIndex(), -1);
    // Not the value scaled by the range the combo showed before.
    QCOMPARE(lcd(&panel, 1)->value(), 0.0);
    QCOMPARE(lcd(&panel, 0)->value(), 100.0 * 16384 / 32767);

    child<QPushButton>(&panel, "btWriteAll")->click();
    QCOMPARE(link.writes, (QStringList{hr(0x202, 0x1F), hr(0x203, 2), hr(0x700, 0x20), hr(0x600, 0x0F),
                                       hr(0x701, 0x2D), hr(0x600, 0x0F), hr(0x702, 0x2A), hr(0x600, 0x0F),
                                       hr(0x703, 0x2C), hr(0x600, 0x0F)}));

    // An unknown range on input 0 gives the chart nothing.
    link.holding[0x700] = 0x30;
    QVERIFY(readSettings(panel, link));
    QCOMPARE(range(&panel, 0)->currentIndex(), -1);
    QCOMPARE(spy.count(), 0);
}

void tst_rtd_modul::maskBitsKept()
{
    RTD_Modul panel;
    PanelRecorder link(&panel);
    fillModule(link);
    link.holding[0x600] = 0x00F3;
    QVERIFY(readSettings(panel, link));
    QVERIFY(box(&panel, 0)->isChecked());
    QVERIFY(box(&panel, 1)->isChecked());
    QVERIFY(!box(&panel, 2)->isChecked());

    box(&panel, 0)->click();
    QCOMPARE(box(&panel, 0)->text(), QStringLiteral("Выкл"));
    QVERIFY(!range(&panel, 0)->isEnabled());
    QCOMPARE(lcd(&panel, 0)->styleSheet(), lcdStyle(LcdTone::Off, lcd(&panel, 0)));
    child<QPushButton>(&panel, "btWriteChanel")->click();
    QCOMPARE(link.writes, (QStringList{hr(0x700, 0x20), hr(0x600, 0x00F2)}));

    box(&panel, 2)->click();
    child<QPushButton>(&panel, "btWriteChanel")->click();
    QCOMPARE(link.writes.last(), hr(0x600, 0x00F6));
}

void tst_rtd_modul::writes()
{
    RTD_Modul panel;
    PanelRecorder link(&panel);
    fillModule(link);

    // Nothing read yet: the mask boxes show none and take no click (the
    // main window refuses writes of what was not read: tst_temperature_e2e).
    QVERIFY(!box(&panel, 1)->isEnabled());

    QVERIFY(readSettings(panel, link));
    link.events.clear();
    child<QPushButton>(&panel, "btWriteAll")->click();
    QCOMPARE(link.writes, (QStringList{hr(0x202, 0x21), hr(0x203, 1), hr(0x700, 0x20), hr(0x600, 5),
                                       hr(0x701, 0x23), hr(0x600, 5), hr(0x702, 0x2A), hr(0x600, 5),
                                       hr(0x703, 0x2C), hr(0x600, 5)}));
    // Writes name no panel code.
    QVERIFY(link.events.filter(QStringLiteral("code")).isEmpty());

    link.writes.clear();
    child<QComboBox>(&panel, "cbChanels")->setCurrentText(QStringLiteral("Вход 2"));
    range(&panel, 2)->setCurrentIndex(3);
    child<QPushButton>(&panel, "btWriteChanel")->click();
    QCOMPARE(link.writes, (QStringList{hr(0x702, 0x23), hr(0x600, 5)}));
}

void tst_rtd_modul::failedReadShowsUnread()
{
    RTD_Modul panel;
    PanelRecorder link(&panel);
    fillModule(link);
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x600, PanelRecorder::Fail);
    QVERIFY(readSettings(panel, link));
    QCOMPARE(link.reads, SettingsReads);
    QVERIFY(link.statuses.last().contains(QStringLiteral("0x0600")));
    // What came is shown; the mask that was not read shows none.
    QCOMPARE(child<QComboBox>(&panel, "cbFormat")->currentIndex(), 1);
    QCOMPARE(box(&panel, 0)->text(), NoReadingText);
    QVERIFY(!box(&panel, 0)->isEnabled());

    // Read again, the whole way.
    link.clearReplies();
    link.reads.clear();
    QVERIFY(readSettings(panel, link));
    QCOMPARE(link.reads, SettingsReads);
    QCOMPARE(child<QComboBox>(&panel, "cbFormat")->currentIndex(), 1);

    // An answer for another register or of another type does not step
    // the read and changes nothing.
    for (PanelRecorder::Reply how : {PanelRecorder::Foreign, PanelRecorder::OtherType}) {
        link.clearReplies();
        link.reads.clear();
        link.holding[0x203] = 0;
        link.setReply(QModbusDataUnit::HoldingRegisters, 0x202, how);
        QVERIFY(readSettings(panel, link));
        QCOMPARE(link.reads, SettingsReads.mid(0, 1));
        // The pass that started shows nothing of the one before.
        QCOMPARE(child<QComboBox>(&panel, "cbFormat")->currentIndex(), -1);
    }
}

// Every request goes out through the panel's own signals, which the opener
// wires to the road as it wires the other panels (so the outcome of each
// write comes back to the panel); nothing goes through the frame's.
void tst_rtd_modul::requestsGoOutOfThePanel()
{
    qRegisterMetaType<QModbusDataUnit>();
    ModulForm frame(QStringLiteral("DA4VUZ"), false);
    auto *panel = new RTD_Modul(&frame);
    QSignalSpy codes(panel, &RTD_Modul::setCurrentModul);
    QSignalSpy reads(panel, &RTD_Modul::readDataUnit);
    QSignalSpy writes(panel, &RTD_Modul::writeDataUnit);
    QSignalSpy statuses(panel, &RTD_Modul::sendStatus);
    QSignalSpy frameReads(&frame, &ModulForm::readDataUnit);
    QSignalSpy frameWrites(&frame, &ModulForm::writeDataUnit);

    child<QPushButton>(panel, "btReadValue")->click();
    QCOMPARE(codes.count(), 1);
    QCOMPARE(codes.at(0).at(0).toInt(), 124);
    QCOMPARE(reads.count(), 1);
    QCOMPARE(describeRead(reads.at(0).at(0).value<QModbusDataUnit>()), QStringLiteral("IR 0000 x4"));

    child<QPushButton>(panel, "btReadSettings")->click();
    QTRY_COMPARE_WITH_TIMEOUT(reads.count(), 2, 10000);
    QCOMPARE(describeRead(reads.at(1).at(0).value<QModbusDataUnit>()), QStringLiteral("HR 0202 x1"));
    QCOMPARE(codes.count(), 2);

    // The panel hands the writes over; the main window decides (it refuses
    // them: nothing was read).
    child<QPushButton>(panel, "btWriteAll")->click();
    QCOMPARE(writes.count(), 10);
    QCOMPARE(statuses.count(), 0);

    // Answered, the read goes on and a write goes out the same way.
    const quint16 values[] = {0x20, 0, 1, 0x20, 0x20, 0x20, 0x20, 0, 0, 0, 0};
    for (int i = 0; i < SettingsReads.size(); ++i) {
        QTRY_COMPARE_WITH_TIMEOUT(reads.count(), i + 2, 10000);
        const QModbusDataUnit asked = reads.at(i + 1).at(0).value<QModbusDataUnit>();
        QCOMPARE(describeRead(asked), SettingsReads.at(i));
        panel->setDataUnit(QModbusDataUnit(asked.registerType(), asked.startAddress(), QVector<quint16>{values[i]}));
    }
    // The writes went while 0x202 was being read: the walk reads it again.
    QTRY_COMPARE_WITH_TIMEOUT(reads.count(), SettingsReads.size() + 2, 10000);
    const QModbusDataUnit again = reads.last().at(0).value<QModbusDataUnit>();
    QCOMPARE(describeRead(again), QStringLiteral("HR 0202 x1"));
    panel->setDataUnit(QModbusDataUnit(again.registerType(), again.startAddress(), QVector<quint16>{values[0]}));
    QTRY_VERIFY_WITH_TIMEOUT(child<QCheckBox>(panel, "chkBL0")->isChecked(), 10000);
    child<QPushButton>(panel, "btWriteChanel")->click();
    QCOMPARE(writes.count(), 12);
    QCOMPARE(describeWrite(writes.at(11).at(0).value<QModbusDataUnit>()), hr(0x600, 1));
    QCOMPARE(frameReads.count(), 0);
    QCOMPARE(frameWrites.count(), 0);
}

QTEST_MAIN(tst_rtd_modul)
#include "tst_rtd_modul.moc"
