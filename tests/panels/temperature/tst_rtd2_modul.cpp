/*
 * Checks a two-channel panel that scales raw input words by each channel's range and writes
 * ranges, format and channel mask back. fillModule() loads a standard register image into the
 * recorder, the helper read() clicks btRead and waits, and the tests then look at the widgets or
 * at the packets sent. Raw inputs are signed words in which 32768 would stand for the top of the
 * range. Codes that the combo boxes do not offer select nothing, but are kept and written back.
 */
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QLCDNumber>
#include <QLineEdit>
#include <QPushButton>

#include "dialogfixture.h"
#include "lcdstyles.h"
#include "modaldialoghelper.h"
#include "panelrecorder.h"
#include "rtd2_modul.h"

// The two-channel resistance-thermometer transmitter against a recorded
// module.
class tst_rtd2_modul : public QObject
{
    Q_OBJECT

private slots:
    void read();
    void scaling_data();
    void scaling();
    void writes();
    void unknownCodesGoBack();
    void maskBits();
    void newPanelShowsNothing();
    void failedReadShowsUnread();
};

namespace {

QString hr(int address, int value)
{
    return QStringLiteral("HR %1=%2").arg(hex4(address), hex4(value));
}

// The inputs are half scale, positive for channel 0 and negative for channel 1. The mask 0x00F1
// has bit 0 set and bit 1 clear, so channel 0 is on and channel 1 off. Tests change single
// registers after this call and before the read.
void fillModule(PanelRecorder &link)
{
    link.input = {{0, 0x4000}, {1, 0xC000}};
    link.holding = {{0x202, 0x20}, {0x203, 1}, {0x600, 0x00F1}, {0x700, 0x23}, {0x701, 0x2A},
                    {0x900, 1}, {0x901, 3}};
}

// Inside the test class the slot read() hides this name, so the tests call it as ::read.
bool read(RTD2_Modul &panel, PanelRecorder &link)
{
    child<QPushButton>(&panel, QStringLiteral("btRead"))->click();
    return link.waitIdle();
}

double lcd(QWidget *panel, int n)
{
    return child<QLCDNumber>(panel, QStringLiteral("lcd%1").arg(n))->value();
}

// Asked separately from lcd(), because the value of a display does not tell whether a number is
// shown at all.
bool lcdShows(QWidget *panel, int n)
{
    return lcdShowsValue(child<QLCDNumber>(panel, QStringLiteral("lcd%1").arg(n)));
}

} // namespace

void tst_rtd2_modul::read()
{
    RTD2_Modul panel;
    PanelRecorder link(&panel);
    fillModule(link);
    QVERIFY(::read(panel, link));

    // Each register is requested on its own, the two inputs first, then the settings and at the
    // end the two status words.
    QCOMPARE(link.reads, (QStringList{"IR 0000 x1", "IR 0001 x1", "HR 0202 x1", "HR 0203 x1", "HR 0600 x1",
                                      "HR 0700 x1", "HR 0701 x1", "HR 0900 x1", "HR 0901 x1"}));
    QCOMPARE(link.events.count(QStringLiteral("code 130")), 9);
    // Each channel on its own range (0..600 both), not on the common one.
    QCOMPARE(lcd(&panel, 0), 300.0);
    // 0xC000 is -16384 as a signed word, and -16384 / 32768 * 600 gives -300. The common range
    // 0x20, which ends at 100, would give -50.
    QCOMPARE(lcd(&panel, 1), -300.0);
    QCOMPARE(child<QComboBox>(&panel, "cbFormat")->currentText(), QStringLiteral("Сопротивление"));
    // The range code is stored as item data, so the check does not depend on the order of the
    // entries.
    QCOMPARE(child<QComboBox>(&panel, "cbRange0")->currentData().toInt(), 0x23);
    QCOMPARE(child<QComboBox>(&panel, "cbRange1")->currentData().toInt(), 0x2A);
    QVERIFY(child<QCheckBox>(&panel, "chkB0")->isChecked());
    QCOMPARE(child<QCheckBox>(&panel, "chkB0")->text(), QStringLiteral("Вкл"));
    QVERIFY(!child<QCheckBox>(&panel, "chkB1")->isChecked());
    // Status word 1 shows as the first text and word 3, on the other channel, as the second.
    QCOMPARE(child<QLineEdit>(&panel, "edStatus0")->text(), QStringLiteral("Разрыв"));
    QCOMPARE(child<QLineEdit>(&panel, "edStatus1")->text(), QStringLiteral("Недоступен"));
}

void tst_rtd2_modul::scaling_data()
{
    // The expected value is the signed raw word / 32768 * the top of the range. For code 0x23,
    // 16384 / 32768 * 600 is 300.
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("raw");
    QTest::addColumn<double>("shown");

    QTest::newRow("half") << 0x20 << 0x4000 << 50.0;
    QTest::newRow("negative half") << 0x20 << 0xC000 << -50.0;
    // 0x8000 is -32768 and reaches the full -100. The positive side stops one step short of 100,
    // as the next row shows.
    QTest::newRow("most negative") << 0x20 << 0x8000 << -100.0;
    QTest::newRow("top") << 0x20 << 0x7FFF << 100.0 * 32767 / 32768;
    QTest::newRow("0..600") << 0x23 << 0x4000 << 300.0;
    QTest::newRow("Cu50") << 0x2C << 0x4000 << 100.0;
    // -1 is a marker for "no number shown". It works because no other row expects that value.
    QTest::newRow("unknown range: no number") << 0x2D << 0x4000 << -1.0;
}

void tst_rtd2_modul::scaling()
{
    QFETCH(int, range);
    QFETCH(int, raw);
    QFETCH(double, shown);

    RTD2_Modul panel;
    PanelRecorder link(&panel);
    fillModule(link);
    // Each channel is scaled by its own range, whatever the common one.
    link.holding[0x700] = quint16(range);
    link.holding[0x701] = quint16(range);
    // Both channels get the same raw word and range, so one row checks both displays.
    link.input = {{0, quint16(raw)}, {1, quint16(raw)}};
    QVERIFY(::read(panel, link));
    for (int n = 0; n < 2; ++n) {
        QCOMPARE(lcdShows(&panel, n), shown != -1.0);
        // A blank display has no meaningful value, so the number is compared only where one is
        // expected.
        if (shown != -1.0)
            QCOMPARE(lcd(&panel, n), shown);
    }
}

void tst_rtd2_modul::writes()
{
    RTD2_Modul panel;
    PanelRecorder link(&panel);
    fillModule(link);
    QVERIFY(::read(panel, link));
    child<QPushButton>(&panel, "btWrite1")->click();
    // A channel's own button sends the channel mask and that channel's range, and leaves the other
    // range alone.
    QCOMPARE(link.packets.value(0), (QStringList{hr(0x600, 0x00F1), hr(0x701, 0x2A)}));
    child<QPushButton>(&panel, "btWriteAll")->click();
    // The common range at 0x202 goes last, after the ranges of the single channels.
    QCOMPARE(link.packets.value(1), (QStringList{hr(0x203, 1), hr(0x600, 0x00F1), hr(0x700, 0x23), hr(0x701, 0x2A),
                                                 hr(0x202, 0x20)}));
    QCOMPARE(link.events.mid(link.events.size() - 2), (QStringList{"code 130", "packets"}));

    // The calibrations go out once the user said "Да".
    ModalDialogHelper dialogs;
    // Two answers are queued, one for each calibration button clicked below.
    dialogs.answerMessageBox(QMessageBox::Yes);
    dialogs.answerMessageBox(QMessageBox::Yes);
    child<QPushButton>(&panel, "btCalib0")->click();
    child<QPushButton>(&panel, "btCalib1")->click();
    QVERIFY(dialogs.waitAnswered(2));
    // Calibrations are recorded as single writes, not as packets: the value 0 goes to 0x2480 for
    // channel 0 and to 0x24A0 for channel 1.
    QCOMPARE(link.writes, (QStringList{hr(0x2480, 0), hr(0x24A0, 0)}));
}

void tst_rtd2_modul::unknownCodesGoBack()
{
    RTD2_Modul panel;
    PanelRecorder link(&panel);
    fillModule(link);
    // None of the three codes set here has an entry in its combo box.
    link.holding[0x202] = 0x1F;
    link.holding[0x203] = 2;
    link.holding[0x701] = 0x2D;
    QVERIFY(::read(panel, link));
    QCOMPARE(child<QComboBox>(&panel, "cbRangeAll")->currentIndex(), -1);
    QCOMPARE(child<QComboBox>(&panel, "cbFormat")->currentIndex(), -1);
    QCOMPARE(child<QComboBox>(&panel, "cbRange1")->currentIndex(), -1);
    child<QPushButton>(&panel, "btWriteAll")->click();
    // The packet holds the words as read, although the combo boxes stand at -1. Writing everything
    // therefore does not alter settings the panel cannot show.
    QCOMPARE(link.packets.value(0), (QStringList{hr(0x203, 2), hr(0x600, 0x00F1), hr(0x700, 0x23), hr(0x701, 0x2D),
                                                 hr(0x202, 0x1F)}));
}

void tst_rtd2_modul::maskBits()
{
    RTD2_Modul panel;
    PanelRecorder link(&panel);
    fillModule(link);
    // Bits 0 and 1 are both set, so both channels start switched on.
    link.holding[0x600] = 0x00F3;
    QVERIFY(::read(panel, link));
    QVERIFY(child<QCheckBox>(&panel, "chkB1")->isChecked());
    child<QCheckBox>(&panel, "chkB1")->click();
    QCOMPARE(child<QCheckBox>(&panel, "chkB1")->text(), QStringLiteral("Выкл"));
    // Channel 0's button also carries the change made to channel 1, because both share the one
    // mask word.
    child<QPushButton>(&panel, "btWrite0")->click();
    // Clearing bit 1 turns 0x00F3 into 0x00F1. The bits above the two channels keep the value that
    // was read.
    QCOMPARE(link.packets.value(0).value(0), hr(0x600, 0x00F1));
}

void tst_rtd2_modul::newPanelShowsNothing()
{
    RTD2_Modul panel;
    for (int n = 0; n < 2; ++n) {
        QVERIFY(!lcdShows(&panel, n));
        QCOMPARE(child<QLineEdit>(&panel, QStringLiteral("edStatus%1").arg(n))->text(), NoReadingText);
        QCOMPARE(child<QComboBox>(&panel, QStringLiteral("cbRange%1").arg(n))->currentIndex(), -1);
        // The text is checked because an unchecked box alone could also mean a channel that is
        // switched off.
        QCOMPARE(child<QCheckBox>(&panel, QStringLiteral("chkB%1").arg(n))->text(), NoReadingText);
    }
    QCOMPARE(child<QComboBox>(&panel, "cbRangeAll")->currentIndex(), -1);
    QCOMPARE(child<QComboBox>(&panel, "cbFormat")->currentIndex(), -1);
}

void tst_rtd2_modul::failedReadShowsUnread()
{
    RTD2_Modul panel;
    PanelRecorder link(&panel);
    fillModule(link);
    QVERIFY(::read(panel, link));
    // The read goes on past a failed register, shows what came and marks
    // the rest unread (the main window refuses a write that carries it).
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x203, PanelRecorder::Fail);
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x901, PanelRecorder::Fail);
    link.reads.clear();
    QVERIFY(::read(panel, link));
    // All nine requests are still sent, although two of them fail.
    QCOMPARE(link.reads.size(), 9);
    QCOMPARE(lcd(&panel, 0), 300.0);
    QCOMPARE(child<QComboBox>(&panel, "cbFormat")->currentIndex(), -1);
    QCOMPARE(child<QLineEdit>(&panel, "edStatus0")->text(), QStringLiteral("Разрыв"));
    QCOMPARE(child<QLineEdit>(&panel, "edStatus1")->text(), NoReadingText);
    child<QPushButton>(&panel, "btWrite0")->click();
    // The write for channel 0 goes out because the mask and its range were both read. The failed
    // format and status are not part of it.
    QCOMPARE(link.packets, (QList<QStringList>{{hr(0x600, 0x00F1), hr(0x700, 0x23)}}));

    // A foreign reply changes nothing and does not step the read; what it
    // should have filled shows no value.
    link.clearReplies();
    link.reads.clear();
    link.setReply(QModbusDataUnit::InputRegisters, 0, PanelRecorder::Foreign);
    QVERIFY(::read(panel, link));
    // The read stays at its first request, so no further register is asked for.
    QCOMPARE(link.reads, QStringList{"IR 0000 x1"});
    // This display showed 300 before, so the old number has been removed.
    QVERIFY(!lcdShows(&panel, 0));
}

QTEST_MAIN(tst_rtd2_modul)
#include "tst_rtd2_modul.moc"
