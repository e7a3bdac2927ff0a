/*
 * Builds the thermocouple panel, attaches a PanelRecorder that plays the module from two register
 * maps, presses the panel's own buttons and compares the widgets and the recorded traffic with
 * what is expected. A test fills the recorder's holding and input maps first, changes single
 * registers next and only then starts a read, because the panel sees the maps as they stand when
 * it asks. After a click that starts reads it waits for the link to go idle before it looks at a
 * widget. Grouped writes are logged in packets, one list for each click, and single ones in
 * writes, so a test can tell which way a value went out.
 */
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLCDNumber>
#include <QLineEdit>
#include <QPushButton>

#include "dataunits.h"
#include "dialogfixture.h"
#include "lcdstyles.h"
#include "modaldialoghelper.h"
#include "panelrecorder.h"
#include "ti_modul.h"

// The thermocouple input panel against a recorded module: the settings
// read, the values and their scales, the mask and the writes, and what
// broken, foreign and late replies do to them.
class tst_ti_modul : public QObject
{
    Q_OBJECT

private slots:
    void newPanel_data();
    void newPanel();
    void settingsRead_data();
    void settingsRead();
    void writesAfterRead();
    void rangeCodes_data();
    void rangeCodes();
    void values_data();
    void values();
    void shortValueReply();
    void changeRange_data();
    void changeRange();
    void valueUnderModulRange();
    void maskClickKeepsOtherBits();
    void failedReadsShowUnread();
    void lateReplyAfterRestart();
    void foreignReplyChangesNothing();
    void absentInputWritesNothing();
    void singleWrites();
};

namespace {

// Gives a register write in the form the recorder logs it, so that expected writes compare as
// plain text: hr(0x600, 0x0105) is "HR 0600=0105".
QString hr(int address, int value)
{
    return QStringLiteral("HR %1=%2").arg(hex4(address), hex4(value));
}

// A module with `channels` inputs: mask 0x0105, ranges J, ±50 mV, K, ...,
// wire states 0, 1, 2, 3, ..., cold junction -2.5 and the float 23.5.
void fillModule(PanelRecorder &link, int channels)
{
    // The cold junction is a signed count of tenths: -25 is stored as 0xFFE7 and has to show as
    // -2.5. The float lies low word first, so 0x0000 and 0x41BC join to 0x41BC0000, which is 23.5.
    link.input = {{0x10, quint16(-25)}, {0x11, 0x0000}, {0x12, 0x41BC}};
    // 0x0105 has bits 0, 2 and 8 set: inputs 0 and 2 are on, and bit 8 belongs to no input, which
    // lets a later write prove that it is kept. The 2 in 0x505 differs from the 1 that the panel
    // writes for a checked box.
    link.holding = {{0x600, 0x0105}, {0x505, 2}};
    // Eight codes, so `channels` must not exceed 8. settingsRead() holds the same table and has to
    // change together with this one.
    const int codes[] = {0x0E, 0x01, 0x0F, 0x17, 0x00, 0x05, 0x14, 0x06};
    for (int i = 0; i < channels; ++i) {
        link.holding.insert(0x700 + i, quint16(codes[i]));
        link.holding.insert(0x900 + i, quint16(i % 4));
    }
    // 1000, 2000 and so on up to 8000 stay positive as signed words, so an input that is on shows
    // in the positive tone. The keys 0 to 7 stay clear of the input registers at 0x10 to 0x12.
    for (int i = 0; i < channels; ++i)
        link.input.insert(i, quint16(1000 * (i + 1)));
}

// The walk in the order the panel must keep: two input reads, the mask, 0x505, all the ranges,
// then all the wire states. That makes 4 + 2 * channels reads, 20 for eight inputs and 12 for
// four.
QStringList settingsReads(int channels)
{
    QStringList reads = {"IR 0010 x1", "IR 0011 x2", "HR 0600 x1", "HR 0505 x1"};
    for (int i = 0; i < channels; ++i)
        reads << QStringLiteral("HR %1 x1").arg(hex4(0x700 + i));
    for (int i = 0; i < channels; ++i)
        reads << QStringLiteral("HR %1 x1").arg(hex4(0x900 + i));
    return reads;
}

// click() does nothing on a disabled button, so a button that is wrongly disabled shows up as
// missing traffic in the test that pressed it.
void click(QWidget *panel, const char *name)
{
    child<QPushButton>(panel, QLatin1String(name))->click();
}

QComboBox *range(QWidget *panel, int i)
{
    return child<QComboBox>(panel, QStringLiteral("cbRange%1").arg(i));
}

QLCDNumber *lcd(QWidget *panel, int i)
{
    return child<QLCDNumber>(panel, QStringLiteral("lcd%1").arg(i));
}

// The result tells only that the link came to rest, not that the registers were read:
// failedReadsShowUnread() gets true here with a reply dropped.
bool readSettings(TI_Modul &panel, PanelRecorder &link)
{
    click(&panel, "btReadSettings");
    return link.waitIdle();
}

// The tone a value display shows in: "red" (a value), "blue" (a negative
// one), "gray" (none, or a channel off); its style sheet else.
QString colour(QWidget *w)
{
    // The sheets to compare with are built for the same widget, because lcdStyle() takes the
    // widget into account.
    const QString style = w->styleSheet();
    if (style == lcdStyle(LcdTone::Positive, w))
        return QStringLiteral("red");
    if (style == lcdStyle(LcdTone::Negative, w))
        return QStringLiteral("blue");
    if (style == lcdStyle(LcdTone::Off, w))
        return QStringLiteral("gray");
    // An unknown sheet goes back as it is, so a failing comparison prints it.
    return style;
}

} // namespace

void tst_ti_modul::newPanel_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("calibration");

    QTest::newRow("8 inputs") << 8 << 123 << false;
    QTest::newRow("4 inputs") << 4 << 132 << true;
}

void tst_ti_modul::newPanel()
{
    QFETCH(int, channels);
    QFETCH(int, code);
    QFETCH(bool, calibration);

    TI_Modul panel(nullptr, quint8(channels));
    QCOMPARE(panel.panelCode(), code);
    QCOMPARE(child<QGroupBox>(&panel, "grCalib")->isEnabled(), calibration);
    // The loop covers eight inputs on the small panel too: it has the widgets of inputs 4 to 7,
    // and they must be hidden, not missing.
    for (int i = 0; i < 8; ++i) {
        // isHidden() tells whether the widget itself was hidden. isVisible() would be false for
        // every input here, as the panel is never shown.
        QCOMPARE(range(&panel, i)->isHidden(), i >= channels);
        QCOMPARE(lcd(&panel, i)->isHidden(), i >= channels);
        QCOMPARE(range(&panel, i)->count(), 16);
        // Nothing read, nothing that looks like a reading.
        QCOMPARE(range(&panel, i)->currentIndex(), -1);
        QVERIFY(!lcdShowsValue(lcd(&panel, i)));
        QCOMPARE(colour(lcd(&panel, i)), QStringLiteral("gray"));
        QCOMPARE(child<QCheckBox>(&panel, QStringLiteral("chkBL%1").arg(i))->text(), NoReadingText);
        QCOMPARE(child<QLineEdit>(&panel, QStringLiteral("edStatus%1").arg(i))->text(), NoReadingText);
    }
    QCOMPARE(child<QLineEdit>(&panel, "edHS")->text(), NoReadingText);
    QCOMPARE(child<QLineEdit>(&panel, "edFHS")->text(), NoReadingText);
    // The blanks around the text belong to the item. The item's position and the code in brackets
    // differ: item 7 has 0E and item 15 has 17.
    QCOMPARE(range(&panel, 0)->itemText(7), QStringLiteral(" [0E] J -210 +1200°C "));
    QCOMPARE(range(&panel, 0)->itemText(15), QStringLiteral(" [17] L -100 +800°C  "));
    QCOMPARE(child<QComboBox>(&panel, "cbChanels")->currentText(), QStringLiteral("Вход 0"));
}

void tst_ti_modul::settingsRead_data()
{
    QTest::addColumn<int>("channels");
    QTest::newRow("8 inputs") << 8;
    QTest::newRow("4 inputs") << 4;
}

void tst_ti_modul::settingsRead()
{
    QFETCH(int, channels);

    TI_Modul panel(nullptr, quint8(channels));
    PanelRecorder link(&panel);
    fillModule(link, channels);
    QVERIFY(readSettings(panel, link));

    // A read that is skipped, repeated or out of place makes the lists differ. The event log holds
    // a code entry before each read, so the loop that follows steps by two and looks at the even
    // entries.
    QCOMPARE(link.reads, settingsReads(channels));
    // The panel code goes before every read.
    for (int i = 0; i < link.events.size(); i += 2)
        QCOMPARE(link.events.at(i), QStringLiteral("code %1").arg(panel.panelCode()));

    QCOMPARE(child<QLineEdit>(&panel, "edHS")->text(), QStringLiteral("-2.5"));
    QCOMPARE(child<QLineEdit>(&panel, "edFHS")->text(), QStringLiteral("23.5"));
    // The position in this list is the state the module reports. fillModule() hands out i % 4, so
    // four inputs are enough to meet each text once.
    const QStringList wires = {"Нормально", "Разрыв", "Корт.зам.", "Недоступен"};
    const int codes[] = {0x0E, 0x01, 0x0F, 0x17, 0x00, 0x05, 0x14, 0x06};
    for (int i = 0; i < channels; ++i) {
        // Input 2: 0x0105 >> 2 is 0x41, whose lowest bit is 1, so it is on. Input 1: 0x0105 >> 1
        // is 0x82, so it is off.
        const bool on = (0x0105 >> i) & 1;
        auto *box = child<QCheckBox>(&panel, QStringLiteral("chkBL%1").arg(i));
        QCOMPARE(box->isChecked(), on);
        QCOMPARE(box->text(), on ? QStringLiteral("Вкл.") : QStringLiteral("Выкл."));
        QCOMPARE(range(&panel, i)->isEnabled(), on);
        // The item's data is the module's code, while its index is only the place in the list:
        // code 0x0E sits at index 7.
        QCOMPARE(range(&panel, i)->currentData().toInt(), codes[i]);
        QCOMPARE(child<QLineEdit>(&panel, QStringLiteral("edStatus%1").arg(i))->text(), wires.at(i % 4));
        // The values are not part of the settings: no value yet.
        QVERIFY(!lcdShowsValue(lcd(&panel, i)));
        QCOMPARE(colour(lcd(&panel, i)), QStringLiteral("gray"));
    }
    auto *junction = child<QCheckBox>(&panel, "checkBox");
    // The 2 read from 0x505 shows as checked. writesAfterRead() then makes sure that showing it so
    // does not turn it into 1.
    QVERIFY(junction->isChecked());
    QCOMPARE(junction->text(), QStringLiteral("Холодный спай включен"));

    click(&panel, "btReadValue");
    QVERIFY(link.waitIdle());
    for (int i = 0; i < channels; ++i) {
        QVERIFY(lcdShowsValue(lcd(&panel, i)));
        // Whether a display has a value and which tone it shows in are separate matters: an input
        // that is off still gets its number, but in gray.
        QCOMPARE(colour(lcd(&panel, i)), (0x0105 >> i) & 1 ? QStringLiteral("red") : QStringLiteral("gray"));
    }
}

void tst_ti_modul::writesAfterRead()
{
    TI_Modul panel(nullptr, 8);
    PanelRecorder link(&panel);
    fillModule(link, 8);
    QVERIFY(readSettings(panel, link));

    // J on input 2, then everything: the mask keeps bit 8, 0x505 = 2 goes back as read.
    range(&panel, 2)->setCurrentIndex(7);
    click(&panel, "btWriteAll");
    // One click gives one packet with all its registers in order, the mask first. Of the ranges
    // only 0x702 differs from what was read, 0x0E in place of 0x0F.
    QCOMPARE(link.packets.size(), 1);
    QCOMPARE(link.packets.at(0), (QStringList{hr(0x600, 0x0105), hr(0x505, 2), hr(0x700, 0x0E), hr(0x701, 0x01),
                                              hr(0x702, 0x0E), hr(0x703, 0x17), hr(0x704, 0x00), hr(0x705, 0x05),
                                              hr(0x706, 0x14), hr(0x707, 0x06)}));

    child<QComboBox>(&panel, "cbChanels")->setCurrentIndex(2);
    click(&panel, "btWriteChanel");
    QCOMPARE(link.packets.size(), 2);
    // The write of one input carries the mask and that input's range. 0x505 is not part of it.
    QCOMPARE(link.packets.at(1), (QStringList{hr(0x600, 0x0105), hr(0x702, 0x0E)}));
    // Neither button may fall back on single writes, which the recorder keeps in this other list.
    QVERIFY(link.writes.isEmpty());
}

void tst_ti_modul::rangeCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("item");   // -1: no item

    // The codes with an item run from 0x00 to 0x06 (items 0 to 6), from 0x0E to 0x15 (items 7 to
    // 14), and end with 0x17 (item 15). The rows test the edges of these runs and the gaps beside
    // them.
    QTest::newRow("±15 mV") << 0x00 << 0;
    QTest::newRow("20 mA") << 0x06 << 6;
    QTest::newRow("J") << 0x0E << 7;
    QTest::newRow("N") << 0x15 << 14;
    QTest::newRow("L") << 0x17 << 15;
    QTest::newRow("0x07 has no item") << 0x07 << -1;
    QTest::newRow("0x0D has no item") << 0x0D << -1;
    QTest::newRow("0x16 has no item") << 0x16 << -1;
    QTest::newRow("0x18 has no item") << 0x18 << -1;
    QTest::newRow("0xFFFF has no item") << 0xFFFF << -1;
}

// A code read back selects exactly its item; one without an item leaves no
// choice, shows no number and goes back to the module unchanged.
void tst_ti_modul::rangeCodes()
{
    QFETCH(int, code);
    QFETCH(int, item);

    TI_Modul panel(nullptr, 4);
    PanelRecorder link(&panel);
    fillModule(link, 4);
    // The changes come after fillModule(), which would overwrite them, and before the read that
    // has to see them.
    link.holding[0x700] = quint16(code);
    link.holding[0x600] = 0x000F;
    // About half of full scale, so a range that has an item must give a number above zero. A raw 0
    // would show 0 under any range and prove nothing.
    link.input[0] = 16384;
    // The spy is there before the read, because the signal comes while the settings arrive.
    QSignalSpy ranges(&panel, &TI_Modul::changeRange);
    QVERIFY(readSettings(panel, link));
    click(&panel, "btReadValue");
    QVERIFY(link.waitIdle());

    QCOMPARE(range(&panel, 0)->currentIndex(), item);
    if (item < 0) {
        QVERIFY(!lcdShowsValue(lcd(&panel, 0)));
        QVERIFY(ranges.isEmpty());
    } else {
        QVERIFY(lcd(&panel, 0)->value() > 0.0);
        QVERIFY(!ranges.isEmpty());
    }
    click(&panel, "btWriteChanel");
    // Input 0 is the one chosen in a new panel, so entry 1 of the packet, after the mask, is
    // register 0x700. value() gives an empty string when there is no packet, and the comparison
    // then fails without an assert.
    QCOMPARE(link.packets.value(0).value(1), hr(0x700, code));
}

void tst_ti_modul::values_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("word");
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<double>("shown");
    QTest::addColumn<QString>("colour");

    // The word is taken as signed and scaled by the upper end of the range over 32767, so 32767 on
    // J is exactly 1200.
    QTest::newRow("full scale J") << 0x0E << 32767 << true << false << 1200.0 << QStringLiteral("red");
    QTest::newRow("half J") << 0x0E << 16384 << true << false << 16384 * 1200.0 / 32767 << QStringLiteral("red");
    // The lowest word goes a little beyond the negative full scale, to about -1200.04, and must
    // not be clamped to -1200.
    QTest::newRow("-32768 on J") << 0x0E << 0x8000 << true << false << -32768 * 1200.0 / 32767 << QStringLiteral("blue");
    QTest::newRow("negative ±50 mV") << 0x01 << 0xC000 << true << false << -16384 * 50.0 / 32767 << QStringLiteral("blue");
    QTest::newRow("full scale ±15 mV") << 0x00 << 32767 << true << false << 15.0 << QStringLiteral("red");
    QTest::newRow("off stays gray") << 0x01 << 0xC000 << false << false << -16384 * 50.0 / 32767 << QStringLiteral("gray");
    // In HEX the word is shown unsigned and unscaled: 0xFFFF is 65535 in the positive tone, though
    // it would be -1 as a signed word.
    QTest::newRow("HEX raw word") << 0x0E << 0xFFFF << true << true << 65535.0 << QStringLiteral("red");
    QTest::newRow("HEX off") << 0x0E << 0xFFFF << false << true << 65535.0 << QStringLiteral("gray");
}

void tst_ti_modul::values()
{
    QFETCH(int, code);
    QFETCH(int, word);
    QFETCH(bool, on);
    QFETCH(bool, hex);
    QFETCH(double, shown);
    QFETCH(QString, colour);

    TI_Modul panel(nullptr, 8);
    PanelRecorder link(&panel);
    fillModule(link, 8);
    link.holding[0x703] = quint16(code);
    link.holding[0x600] = on ? 0x0008 : 0x0000;
    link.input[3] = quint16(word);
    QVERIFY(readSettings(panel, link));
    // The mode is set before the values are read, so the reply is shown in it from the start.
    child<QCheckBox>(&panel, "chkHex")->setChecked(hex);
    click(&panel, "btReadValue");
    QVERIFY(link.waitIdle());

    QCOMPARE(link.reads.last(), QStringLiteral("IR 0000 x8"));
    QCOMPARE(lcd(&panel, 3)->mode(), hex ? QLCDNumber::Hex : QLCDNumber::Dec);
    // QCOMPARE compares doubles with a relative tolerance, so the quotients in the table need no
    // rounding.
    QCOMPARE(lcd(&panel, 3)->value(), shown);
    // The fetched variable `colour` hides the helper of that name, hence the leading colons.
    QCOMPARE(::colour(lcd(&panel, 3)), colour);
}

void tst_ti_modul::shortValueReply()
{
    TI_Modul panel(nullptr, 8);
    PanelRecorder link(&panel);
    fillModule(link, 8);
    link.holding[0x702] = 0x00;   // ±15 mV
    QVERIFY(readSettings(panel, link));
    // All eight displays get a value first. Without it the check on inputs 4 to 7 below would pass
    // on displays that never had one.
    link.reply(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, {0, 0, 0, 0, 0, 0, 0, 0}));
    QVERIFY(lcdShowsValue(lcd(&panel, 7)));
    link.reply(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, {0, 16384, 32767, 0}));
    QCOMPARE(lcd(&panel, 2)->value(), 15.0);
    QCOMPARE(lcd(&panel, 3)->value(), 0.0);
    // The inputs the reply does not carry show no value, not the last one.
    QVERIFY(!lcdShowsValue(lcd(&panel, 4)));
    QVERIFY(!lcdShowsValue(lcd(&panel, 7)));
    // Another start address, or an empty reply, shows nothing.
    link.reply(QModbusDataUnit(QModbusDataUnit::InputRegisters, 1, {0, 0, 0}));
    link.reply(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, QVector<quint16>()));
    link.reply(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0, {0, 0, 0, 0, 0, 0, 0, 0}));
    // The 15.0 of the short reply still stands, so none of the three units above was taken for
    // input values: a zero from any of them would have replaced it.
    QCOMPARE(lcd(&panel, 2)->value(), 15.0);
    // A value read that fails leaves no value shown.
    link.fail(inputRegistersUnit(0, 8));
    for (int i = 0; i < 8; ++i)
        QVERIFY(!lcdShowsValue(lcd(&panel, i)));
}

void tst_ti_modul::changeRange_data()
{
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("item");
    QTest::addColumn<int>("max");   // -1: no signal

    QTest::newRow("J on input 3, input 0 not read") << 3 << 7 << -1;
    // The signal carries the upper end as an integer, so 2.5 arrives as 2.
    QTest::newRow("±2.5 V on input 0") << 0 << 5 << 2;
    QTest::newRow("J on input 0") << 0 << 7 << 1200;
    QTest::newRow("K on input 0") << 0 << 8 << 1372;
}

void tst_ti_modul::changeRange()
{
    QFETCH(int, input);
    QFETCH(int, item);
    QFETCH(int, max);

    // There is no link in this test: the pick alone has to raise the signal, before
    // setCurrentIndex() returns.
    TI_Modul panel(nullptr, 8);
    QSignalSpy spy(&panel, &TI_Modul::changeRange);
    range(&panel, input)->setCurrentIndex(item);
    if (max < 0) {
        QVERIFY(spy.isEmpty());
        return;
    }
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0), (QVariantList{0, max}));
}

// A value is scaled by the range the module has for its input, never by
// one picked with the keys and not written: beside that one it shows no
// number, also when read anew, and its own once the module's range is
// picked back.
void tst_ti_modul::valueUnderModulRange()
{
    TI_Modul panel(nullptr, 8);
    PanelRecorder link(&panel);
    fillModule(link, 8);
    QVERIFY(readSettings(panel, link));
    click(&panel, "btReadValue");
    QVERIFY(link.waitIdle());
    QVERIFY(lcdShowsValue(lcd(&panel, 0)));
    // Input 0 holds 1000 and has range J, so this is 1000 * 1200 / 32767, about 36.6.
    const double own = lcd(&panel, 0)->value();

    QComboBox *box = range(&panel, 0);
    const int read = box->currentIndex();
    // The keys go through the box as a user's would. Down moves from J at item 7 to K at item 8,
    // and nothing is written.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Down);
    QVERIFY(box->currentIndex() != read);
    QVERIFY(!lcdShowsValue(lcd(&panel, 0)));
    // A new reading must not bring the number back either, as the module still measures in J while
    // the box names K.
    click(&panel, "btReadValue");
    QVERIFY(link.waitIdle());
    QVERIFY(!lcdShowsValue(lcd(&panel, 0)));
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(box->currentIndex(), read);
    QVERIFY(lcdShowsValue(lcd(&panel, 0)));
    QCOMPARE(lcd(&panel, 0)->value(), own);
}

void tst_ti_modul::maskClickKeepsOtherBits()
{
    TI_Modul panel(nullptr, 8);
    PanelRecorder link(&panel);
    fillModule(link, 8);
    // The low byte 0xF3 has bit 0 set and bit 2 clear, so the two clicks below change one bit each
    // way.
    link.holding[0x600] = 0xA5F3;
    QVERIFY(readSettings(panel, link));

    child<QCheckBox>(&panel, "chkBL0")->click();
    child<QCheckBox>(&panel, "chkBL2")->click();
    QCOMPARE(child<QCheckBox>(&panel, "chkBL2")->text(), QStringLiteral("Вкл."));
    QCOMPARE(colour(lcd(&panel, 0)), QStringLiteral("gray"));
    click(&panel, "btWriteAll");
    // Bit 0 cleared makes 0xA5F2 and bit 2 set makes 0xA5F6. The high byte and the bits of the
    // other inputs come back as read.
    QCOMPARE(link.packets.value(0).value(0), hr(0x600, 0xA5F6));
}

// A read that never comes or fails leaves what it should have filled
// unread, also where an earlier read had filled it (the main window
// refuses a write that carries it: tst_temperature_e2e).
void tst_ti_modul::failedReadsShowUnread()
{
    TI_Modul panel(nullptr, 4);
    PanelRecorder link(&panel);
    fillModule(link, 4);
    // Drop and Fail lead to different ends: without a reply the walk stops at that register, after
    // a failure it goes on to the next.
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x600, PanelRecorder::Drop);
    QVERIFY(readSettings(panel, link));
    QCOMPARE(link.reads.last(), QStringLiteral("HR 0600 x1"));
    QCOMPARE(link.reads.size(), 3);
    // The cold junction came before; the mask never did.
    QCOMPARE(child<QLineEdit>(&panel, "edHS")->text(), QStringLiteral("-2.5"));
    QVERIFY(!child<QCheckBox>(&panel, "chkBL0")->isChecked());
    QCOMPARE(child<QCheckBox>(&panel, "chkBL0")->text(), NoReadingText);

    // A module without state registers, and a range that fails: the walk
    // goes on, names the failed registers and shows everything else.
    link.clearReplies();
    // A complete read first, so that the next walk has old ranges and wire states to clear.
    QVERIFY(readSettings(panel, link));
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x701, PanelRecorder::Fail);
    for (int i = 0; i < 4; ++i)
        link.holding.remove(0x900 + i);
    // The log is emptied so that the comparison below sees the last walk alone.
    link.reads.clear();
    QVERIFY(readSettings(panel, link));
    QCOMPARE(link.reads, settingsReads(4));
    QVERIFY(link.statuses.last().contains(QStringLiteral("0x0701")));
    QVERIFY(link.statuses.last().contains(QStringLiteral("0x0903")));
    QCOMPARE(range(&panel, 0)->currentData().toInt(), 0x0E);
    // The walk before had filled this box with code 0x01. The failed read must take the choice
    // away.
    QCOMPARE(range(&panel, 1)->currentIndex(), -1);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(child<QLineEdit>(&panel, QStringLiteral("edStatus%1").arg(i))->text(), NoReadingText);
    QVERIFY(child<QCheckBox>(&panel, "chkBL0")->isChecked());
    click(&panel, "btWriteChanel");
    QCOMPARE(link.packets, (QList<QStringList>{{hr(0x600, 0x0105), hr(0x700, 0x0E)}}));
}

void tst_ti_modul::lateReplyAfterRestart()
{
    TI_Modul panel(nullptr, 4);
    PanelRecorder link(&panel);
    fillModule(link, 4);
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x600, PanelRecorder::Late);
    QVERIFY(readSettings(panel, link));
    // The answer to the mask read is held back, not lost, and is released later into a walk it
    // does not belong to.
    QCOMPARE(link.lateCount(), 1);

    // Restarted: the first read of the new walk is out when the old answer comes.
    link.clearReplies();
    // The recorder stops answering, so the new walk stays at its first read while the old answer
    // arrives.
    link.answering = false;
    link.reads.clear();
    click(&panel, "btReadSettings");
    QTRY_COMPARE(link.reads, QStringList{"IR 0010 x1"});
    link.releaseLate();
    QVERIFY(link.waitIdle());
    // Had the old answer been taken for the one awaited, the walk would have moved on and a second
    // read would be in the list.
    QCOMPARE(link.reads, QStringList{"IR 0010 x1"});

    link.answering = true;
    // The read left open is answered by hand, after which the walk must run to its end as if
    // nothing had come between.
    link.answer(link.readUnits.last());
    QVERIFY(link.waitIdle());
    QCOMPARE(link.reads, settingsReads(4));
}

void tst_ti_modul::foreignReplyChangesNothing()
{
    TI_Modul panel(nullptr, 4);
    PanelRecorder link(&panel);
    fillModule(link, 4);
    link.setReply(QModbusDataUnit::InputRegisters, 0x10, PanelRecorder::Foreign);
    QVERIFY(readSettings(panel, link));
    // An answer that does not match the read ends the walk at once: the second read is not sent.
    QCOMPARE(link.reads, QStringList{"IR 0010 x1"});
    QCOMPARE(child<QLineEdit>(&panel, "edHS")->text(), NoReadingText);
    QCOMPARE(child<QLineEdit>(&panel, "edFHS")->text(), NoReadingText);

    link.clearReplies();
    link.setReply(QModbusDataUnit::InputRegisters, 0x10, PanelRecorder::OtherType);
    link.reads.clear();
    QVERIFY(readSettings(panel, link));
    QCOMPARE(link.reads, QStringList{"IR 0010 x1"});
    QCOMPARE(child<QLineEdit>(&panel, "edHS")->text(), NoReadingText);
}

void tst_ti_modul::absentInputWritesNothing()
{
    TI_Modul panel(nullptr, 4);
    PanelRecorder link(&panel);
    fillModule(link, 4);
    QVERIFY(readSettings(panel, link));

    ModalDialogHelper dialogs;
    // The answer is queued before the index changes, because the message box blocks inside that
    // call.
    dialogs.answerMessageBox(QMessageBox::Ok);
    child<QComboBox>(&panel, "cbChanels")->setCurrentIndex(5);
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList{"Индекс канала"});
    QCOMPARE(dialogs.texts(), QStringList{"Неверный индекс!"});
    // Index 5 stays chosen after the warning on a panel with inputs 0 to 3, so the write button
    // has no input to write.
    click(&panel, "btWriteChanel");
    QVERIFY(link.packets.isEmpty());
    QVERIFY(dialogs.unexpected().isEmpty());
}

void tst_ti_modul::singleWrites()
{
    TI_Modul panel(nullptr, 4);
    PanelRecorder link(&panel);
    // Nothing has been read, so the text lacks the word for "on" that settingsRead() finds after a
    // read, although the box is checked.
    child<QCheckBox>(&panel, "checkBox")->setChecked(true);
    QCOMPARE(child<QCheckBox>(&panel, "checkBox")->text(), QStringLiteral("Холодный спай"));
    click(&panel, "btXC");
    // The calibrations go out once the user said "Да".
    ModalDialogHelper dialogs;
    // One answer for each calibration button. Both must be waiting before the first click.
    dialogs.answerMessageBox(QMessageBox::Yes);
    dialogs.answerMessageBox(QMessageBox::Yes);
    click(&panel, "btCalib0");
    click(&panel, "btCalib1");
    QVERIFY(dialogs.waitAnswered(2));
    // The order is that of the clicks. The checked box goes out as 1, and each calibration as a 0
    // written to its own register.
    QCOMPARE(link.writes, (QStringList{hr(0x505, 1), hr(0x2480, 0), hr(0x24A0, 0)}));
    QVERIFY(link.packets.isEmpty());
}

// QTEST_MAIN gives a QApplication, which the widgets need. The moc file is included because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(tst_ti_modul)
#include "tst_ti_modul.moc"
