/*
 * Tests a channel row alone and then the whole analog input box, working them by mouse clicks, by
 * their public methods and by replies. A PanelRecorder plays the main window's part: it logs
 * reads, writes, packets and status texts as strings and answers from its register maps, or only
 * when told to once `answering` is off. fillModule loads a four-channel module that many of the
 * box tests share. A typical box test presses a button by its object name, waits for the link to
 * go idle and compares the log and the rows.
 */
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "analogchanel.h"
#include "analoginputbox.h"
#include "dialogfixture.h"
#include "modaldialoghelper.h"
#include "panelrecorder.h"
#include "qleddata.h"
#include "qledpasive.h"
#include "registerpoll.h"
#include "unreadwrite.h"

// The channel rows and the analog input box built of them, at signal level.
class tst_analoginputbox : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests, and uses a slot ending in _data to supply the rows
    // for the test of the same name.
    void rowRanges_data();
    void rowRanges();
    void rowKeepsUnknownRange();
    void rowStatusAndValue();
    void rowBlock();

    void sweepOrder_data();
    void sweepOrder();
    void readThenWriteAll();
    void writeAllKeepsOtherMaskBits();
    void writeChanelCarriesItsBlock();
    void writesRefusedBeforeRead();
    void modeBoxRebuilds();
    void failedReadNamedSweepGoesOn();
    void repliesThatDoNotFit();
    void valueReplies();
    void pollInterval_data();
    void pollInterval();
    void pollHoldsWhileUnanswered();

private:
    // Replaces both register maps of the link, so a test that wants another register value sets it
    // after this call.
    static void fillModule(PanelRecorder &link);
};

using HR = QMap<int, quint16>;

static QString rowText(AnalogChanel *row, const char *name)
{
    if (auto *edit = row->findChild<QLineEdit *>(name))
        return edit->text();
    // Finds ledValue as well as lbNumber, which works because QLedData is a QLabel. A name that
    // fits neither class gives a null pointer here, so a misspelt one crashes the test.
    return row->findChild<QLabel *>(name)->text();
}

static void press(QWidget *box, const char *name)
{
    // A real click, so a disabled button would do nothing and the test would notice.
    QTest::mouseClick(child<QPushButton>(box, name), Qt::LeftButton);
}

// mask 0x000A; ranges 0x08, 0x09, 0x16, 0x0D; mode 0; wire states 0..3.
void tst_analoginputbox::fillModule(PanelRecorder &link)
{
    // 0x202 is the common range, 0x600 the block mask with bit n for channel n, 0x601 the mode,
    // 0x700 + n the range and 0x900 + n the wire state of channel n. 0x000A has bits 1 and 3 set,
    // so channels 1 and 3 are blocked.
    link.holding = {{0x202, 0x08}, {0x600, 0x000A}, {0x601, 0},
                    {0x700, 0x08}, {0x701, 0x09}, {0x702, 0x16}, {0x703, 0x0D},
                    {0x900, 0}, {0x901, 1}, {0x902, 2}, {0x903, 3}};
    // The value of channel n is input register n; 0xFFFF is there to show that values are signed.
    link.input = {{0, 100}, {1, 0xFFFF}, {2, 2}, {3, 3}};
}

// --- the row ------------------------------------------------------------------

void tst_analoginputbox::rowRanges_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("firstCode");
    QTest::newRow("AI") << "AI" << 6 << 0x08;
    QTest::newRow("TI") << "TI" << 16 << 0x00;
    QTest::newRow("RTD") << "RTD" << 13 << 0x20;
    // 16 thermocouple entries and then 6 analog ones make 22, so the first code is that of TI, and
    // item 16, checked in rowRanges, is the first AI range.
    QTest::newRow("TIAI: both lists") << "TIAI" << 22 << 0x00;
    // The kind is compared with its case: "ai" names no list, so the box stays empty and the code
    // is 0.
    QTest::newRow("lower case") << "ai" << 0 << 0;
}

void tst_analoginputbox::rowRanges()
{
    QFETCH(QString, kind);
    QFETCH(int, count);
    QFETCH(int, firstCode);
    AnalogChanel row(kind, 3);
    QComboBox *box = child<QComboBox>(&row, "cbRange");
    QCOMPARE(box->count(), count);
    QCOMPARE(row.rangeCode(), firstCode);
    QCOMPARE(rowText(&row, "lbNumber"), QStringLiteral("3"));
    if (kind == "RTD")
        QCOMPARE(box->itemText(8), QStringLiteral("[28] Ni120  a = 0.003916 -80 +100°С"));
    if (kind == "TIAI")
        QCOMPARE(box->itemText(16), QStringLiteral(" [08] -/+ 10 В   "));
}

void tst_analoginputbox::rowKeepsUnknownRange()
{
    AnalogChanel row("TI", 0);
    QSignalSpy selected(&row, &AnalogChanel::selected);
    QComboBox *box = child<QComboBox>(&row, "cbRange");
    // Index 7 for code 0x0E shows that a code is not its index in the TI list.
    row.setRange(0x0E);
    QCOMPARE(box->currentIndex(), 7);
    // 0x16 is not in the TI list: nothing is selected, yet the row must keep the code so that a
    // later write does not change it.
    row.setRange(0x16);
    QCOMPARE(box->currentIndex(), -1);
    QCOMPARE(row.rangeCode(), 0x16);
    // The user's pick replaces it; setRange itself reported nothing.
    QCOMPARE(selected.count(), 0);
    box->setCurrentIndex(15);
    // setCurrentIndex does not emit activated, the signal of a user's pick, so the test emits it.
    emit box->activated(15);
    QCOMPARE(row.rangeCode(), 0x17);
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(0).toInt(), 0);
}

void tst_analoginputbox::rowStatusAndValue()
{
    AnalogChanel row("AI", 1);
    QCOMPARE(rowText(&row, "edStatus"), QStringLiteral(" Нормально  "));
    // Nothing read yet: no number, and an owner's setBlocked(false) on a
    // row that was not blocked changes nothing.
    auto *lamp = child<QLedData>(&row, "ledValue");
    QCOMPARE(lamp->text(), QStringLiteral("-"));
    row.setBlocked(false);
    QCOMPARE(lamp->text(), QStringLiteral("-"));
    // 1 and 2 come before 0, so the normal text is seen to replace another one. 3 and -1 share one
    // text.
    const QList<QPair<int, QString>> states = {{1, " Разрыв     "}, {2, " Корот.замк."}, {0, " Нормально  "},
                                               {3, " Недоступен "}, {-1, " Недоступен "}};
    for (const auto &s : states) {
        row.setStatus(s.first);
        QCOMPARE(rowText(&row, "edStatus"), s.second);
    }
    auto *led = child<QLedData>(&row, "ledValue");
    // The register is shown as a signed 16-bit number: 0xFFFF is -1, and 0x7FFF is the largest
    // value, 32767.
    row.setValue(0xFFFF);
    QCOMPARE(led->text(), QStringLiteral("-1"));
    row.setValue(0x7FFF);
    QCOMPARE(led->text(), QStringLiteral("32767"));
}

void tst_analoginputbox::rowBlock()
{
    AnalogChanel row("AI", 5);
    QSignalSpy selected(&row, &AnalogChanel::selected);
    auto *led = child<QLedData>(&row, "ledValue");

    // A click by the user, unlike setBlocked further down, must report the row by its number, 5.
    QTest::mouseClick(child<QCheckBox>(&row, "chkBlock"), Qt::LeftButton);
    QVERIFY(row.isBlocked());
    QVERIFY(!child<QComboBox>(&row, "cbRange")->isEnabled());
    QVERIFY(!child<QLineEdit>(&row, "edStatus")->isEnabled());
    QCOMPARE(led->text(), QStringLiteral("Block"));
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(0).toInt(), 5);
    // A value that arrives for a blocked row must not replace the word "Block".
    row.setValue(42);
    QCOMPARE(led->text(), QStringLiteral("Block"));

    // The owner's setBlocked changes the row and reports nothing.
    row.setBlocked(false);
    QVERIFY(!row.isBlocked());
    QVERIFY(child<QComboBox>(&row, "cbRange")->isEnabled());
    QVERIFY(!child<QCheckBox>(&row, "chkBlock")->isChecked());
    row.setBlocked(true);
    QVERIFY(child<QCheckBox>(&row, "chkBlock")->isChecked());
    QCOMPARE(selected.count(), 1);
}

// --- the box ------------------------------------------------------------------

void tst_analoginputbox::sweepOrder_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("rows");
    QTest::newRow("4 single-ended") << 4 << 0 << 4;
    // Differential mode pairs the inputs, so 8 of them leave 4 rows, and the sweep must read
    // ranges and wire states for those 4 only.
    QTest::newRow("8, module differential") << 8 << 1 << 4;
    QTest::newRow("8, mode 2 counts as differential") << 8 << 2 << 4;
}

void tst_analoginputbox::sweepOrder()
{
    QFETCH(int, count);
    QFETCH(int, mode);
    QFETCH(int, rows);
    AnalogInputBox box("AI", unsigned(count), false);
    PanelRecorder link(&box);
    // More registers than the rows need, so a sweep that ran too far would find values there too
    // and show up in the reads.
    for (int a = 0; a < 16; ++a) {
        link.holding.insert(0x700 + a, 0x09);
        link.holding.insert(0x900 + a, 0);
    }
    link.holding.insert(0x202, 0x08);
    link.holding.insert(0x600, 0);
    link.holding.insert(0x601, quint16(mode));
    // Each answer is given by hand in the loop below, which makes an early second read visible.
    link.answering = false;

    // The mode comes before the ranges and wire states because it settles how many rows there are.
    // With 4 rows the sweep makes 3 + 4 + 4 = 11 reads.
    QStringList expected = {"HR 0202 x1", "HR 0600 x1", "HR 0601 x1"};
    for (int n = 0; n < rows; ++n)
        expected << "HR " + hex4(0x700 + n) + " x1";
    for (int n = 0; n < rows; ++n)
        expected << "HR " + hex4(0x900 + n) + " x1";

    press(&box, "btReadParams");
    // One read at a time: the next goes out only after the answer.
    for (int i = 0; i < expected.size(); ++i) {
        // QTRY_COMPARE runs the event loop until the next read is out; had two gone out together,
        // the size would pass i + 1 and the check would fail.
        QTRY_COMPARE(link.reads.size(), i + 1);
        QCOMPARE(link.reads.last(), expected.at(i));
        // The last event is the read itself, so the one before it must be the panel code.
        QCOMPARE(link.events.at(link.events.size() - 2), QStringLiteral("code 131"));
        link.answer(link.readUnits.last());
    }
    QVERIFY(link.waitIdle());
    QCOMPARE(link.reads, expected);
    QCOMPARE(box.rowCount(), rows);
    QCOMPARE(child<QComboBox>(&box, "cbChanel")->count(), rows);
    // One past the last row gives null.
    QCOMPARE(box.chanel(rows), nullptr);
}

void tst_analoginputbox::readThenWriteAll()
{
    AnalogInputBox box("AI", 4, false);
    PanelRecorder link(&box);
    fillModule(link);
    press(&box, "btReadParams");
    QVERIFY(link.waitIdle());
    QCOMPARE(link.reads.size(), 11);
    QCOMPARE(box.blockMask(), quint16(0x000A));
    QCOMPARE(box.commonRangeValue(), 0x08);
    const QList<bool> blocked = {false, true, false, true};
    for (int n = 0; n < 4; ++n)
        QCOMPARE(box.chanel(n)->isBlocked(), blocked.at(n));
    QCOMPARE(rowText(box.chanel(1), "edStatus"), QStringLiteral(" Разрыв     "));
    QCOMPARE(rowText(box.chanel(3), "edStatus"), QStringLiteral(" Недоступен "));
    // 0x16 is not in the AI list, so the box shows no choice.
    QCOMPARE(box.chanel(2)->findChild<QComboBox *>("cbRange")->currentIndex(), -1);

    press(&box, "btWriteAll");
    QCOMPARE(link.packets.size(), 1);
    // One packet holds the mask, the four ranges and the mode, in that order. Channel 2 sends back
    // 0x16 as it was read, although its box shows nothing selected.
    QCOMPARE(link.packets.at(0), QStringList({"HR 0600=000A", "HR 0700=0008", "HR 0701=0009", "HR 0702=0016",
                                              "HR 0703=000D", "HR 0601=0000"}));
    QVERIFY(link.statuses.contains("Analog inputs modul write parametrs"));
}

void tst_analoginputbox::writeAllKeepsOtherMaskBits()
{
    AnalogInputBox box("AI", 4, false);
    PanelRecorder link(&box);
    fillModule(link);
    // The upper twelve bits belong to no row of this box. Blocking channels 1 and 3 adds 0x000A,
    // so 0xFFFA must be written with the upper bits untouched.
    link.holding[0x600] = 0xFFF0;
    press(&box, "btReadParams");
    QVERIFY(link.waitIdle());
    for (int n = 0; n < 4; ++n)
        QVERIFY(!box.chanel(n)->isBlocked());
    QTest::mouseClick(box.chanel(1)->findChild<QCheckBox *>("chkBlock"), Qt::LeftButton);
    QTest::mouseClick(box.chanel(3)->findChild<QCheckBox *>("chkBlock"), Qt::LeftButton);
    // Blocking a row also picks it in the channel chooser; row 3 was clicked last.
    QCOMPARE(child<QComboBox>(&box, "cbChanel")->currentIndex(), 3);
    press(&box, "btWriteAll");
    QCOMPARE(link.packets.value(0).value(0), QStringLiteral("HR 0600=FFFA"));
    QCOMPARE(box.blockMask(), quint16(0xFFFA));
}

void tst_analoginputbox::writeChanelCarriesItsBlock()
{
    AnalogInputBox box("AI", 4, false);
    PanelRecorder link(&box);
    fillModule(link);
    press(&box, "btReadParams");
    QVERIFY(link.waitIdle());
    QTest::mouseClick(box.chanel(2)->findChild<QCheckBox *>("chkBlock"), Qt::LeftButton);
    QCOMPARE(child<QComboBox>(&box, "cbChanel")->currentIndex(), 2);
    // The log of the sweep is dropped, so the comparison below covers the write alone.
    link.events.clear();
    press(&box, "btWriteChanel");
    // Channel 2 adds bit 2 to the mask that was read: 0x000A with 0x0004 makes 0x000E. One channel
    // is sent as two single writes, mask first and then its range, and not as a packet.
    QCOMPARE(link.events, QStringList({"code 131", "write HR 0600=000E", "write HR 0702=0016"}));
    QVERIFY(link.packets.isEmpty());
}

// Nothing the box has not read goes back to the module.
void tst_analoginputbox::writesRefusedBeforeRead()
{
    AnalogInputBox box("AI", 4, false);
    PanelRecorder link(&box);
    fillModule(link);
    // Takes effect only in the sweep further down; the first two presses are refused because
    // nothing has been read at all.
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x702, PanelRecorder::Fail);
    press(&box, "btWriteAll");
    press(&box, "btWriteChanel");
    QVERIFY(link.writes.isEmpty() && link.packets.isEmpty());
    // One refusal text for each of the two presses.
    QCOMPARE(link.statuses.count(UnreadWriteText), 2);

    // A read with a failed range: channel 2 and "write all" stay refused.
    press(&box, "btReadParams");
    QVERIFY(link.waitIdle());
    press(&box, "btWriteAll");
    QVERIFY(link.packets.isEmpty());
    // Channel 1 can be written: the mask and its own range were both read, and the failed range of
    // channel 2 does not concern it.
    child<QComboBox>(&box, "cbChanel")->setCurrentIndex(1);
    press(&box, "btWriteChanel");
    QCOMPARE(link.writes, QStringList({"HR 0600=000A", "HR 0701=0009"}));
}

void tst_analoginputbox::modeBoxRebuilds()
{
    AnalogInputBox box("AI", 16, false);
    PanelRecorder link(&box);
    QComboBox *chooser = child<QComboBox>(&box, "cbChanel");
    QCOMPARE(box.rowCount(), 16);
    QCOMPARE(chooser->count(), 16);
    // Sets bits 0 and 2 before the rows are rebuilt; the new rows have to take their block state
    // from this stored mask.
    box.setMask(0x0005);
    // A QPointer becomes null when its object is destroyed, which is how the test sees that the
    // old rows are gone.
    QPointer<AnalogChanel> old = box.chanel(15);

    QTest::mouseClick(child<QCheckBox>(&box, "chkMode"), Qt::LeftButton);
    QCOMPARE(box.rowCount(), 8);
    QVERIFY(box.isDiffMode());
    QCOMPARE(comboItems(chooser), QStringList({"0", "1", "2", "3", "4", "5", "6", "7"}));
    QVERIFY(old.isNull());
    QCOMPARE(box.chanel(8), nullptr);
    for (int n = 0; n < 8; ++n)
        QCOMPARE(box.chanel(n)->isBlocked(), n == 0 || n == 2);

    // A mode reply with the same row count keeps the rows.
    QPointer<AnalogChanel> kept = box.chanel(0);
    // Mode 3 is differential too, so the 8 rows fit and the same row objects must live on; mode 0
    // below brings back 16.
    box.setModeDiff(3);
    QVERIFY(!kept.isNull());
    box.setModeDiff(0);
    QCOMPARE(box.rowCount(), 16);

    // Built differential: no mode box; a mode reply only stores the mode.
    AnalogInputBox diff("AI", 8, true);
    // The third constructor argument fixes the row count: 8 stays 8, while the same count switched
    // by mode would be halved to 4.
    QCOMPARE(diff.findChild<QCheckBox *>("chkMode"), nullptr);
    QCOMPARE(diff.rowCount(), 8);
    diff.setModeDiff(0);
    QCOMPARE(diff.rowCount(), 8);
    QVERIFY(!diff.isDiffMode());

    // The count is cut to what the mask and the registers hold.
    QCOMPARE(AnalogInputBox("AI", 40, false).rowCount(), 16);
    // A count of zero is raised to one row.
    QCOMPARE(AnalogInputBox("AI", 0, false).rowCount(), 1);
}

void tst_analoginputbox::failedReadNamedSweepGoesOn()
{
    AnalogInputBox box("AI", 4, false);
    PanelRecorder link(&box);
    fillModule(link);
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x700, PanelRecorder::Fail);
    press(&box, "btReadParams");
    QVERIFY(link.waitIdle());
    // The first seven reads are the three common registers and the four ranges. The wire states
    // after them prove that the failure at 0x0700 did not end the sweep.
    QCOMPARE(link.reads.mid(7), QStringList({"HR 0900 x1", "HR 0901 x1", "HR 0902 x1", "HR 0903 x1"}));
    QVERIFY2(link.statuses.join('|').contains("0x0700"), qPrintable(link.statuses.join('|')));
    // The range after the failed one and the wire states still reach their rows.
    QCOMPARE(box.chanel(1)->rangeCode(), 0x09);
    QCOMPARE(rowText(box.chanel(2), "edStatus"), QStringLiteral(" Корот.замк."));
}

void tst_analoginputbox::repliesThatDoNotFit()
{
    AnalogInputBox box("AI", 4, false);
    PanelRecorder link(&box);
    fillModule(link);
    // Differs from 0x08, the code a new AI row starts with, so taking the wrong answer would
    // change rangeCode().
    link.holding[0x700] = 0x0D;
    link.synchronous = true;
    // An empty answer moves on and changes nothing; an answer of another
    // type is no answer, and the sweep waits for its own.
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x600, PanelRecorder::Short);
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x700, PanelRecorder::OtherType);
    press(&box, "btReadParams");
    // The reads are 0x202, 0x600, 0x601 and 0x700. The fourth stays open, since its answer came
    // with another register type.
    QTRY_COMPARE(link.reads.size(), 4);
    // The module holds 0x000A, but the empty answer left the mask at its starting 0.
    QCOMPARE(box.blockMask(), quint16(0));
    for (int n = 0; n < 4; ++n)
        QVERIFY(!box.chanel(n)->isBlocked());
    QCOMPARE(box.chanel(0)->rangeCode(), 0x08);
    // Nor does an answer for a register the sweep is not reading.
    link.reply(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x701, {0x0B}));
    QCOMPARE(box.chanel(1)->rangeCode(), 0x08);
    QCOMPARE(link.reads.size(), 4);
    link.synchronous = false;

    // Start over; the late answer of the old sweep's 0x903 is dropped.
    link.clearReplies();
    // Holds back the answer for 0x903 until releaseLate(), which lets a new sweep start in
    // between.
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x903, PanelRecorder::Late);
    press(&box, "btReadParams");
    QTRY_COMPARE(link.reads.last(), QStringLiteral("HR 0903 x1"));
    press(&box, "btReadParams");
    // The module now gives 1 where the old sweep would have seen 3, so the text in the row tells
    // which answer was taken.
    link.holding[0x903] = 1;
    link.clearReplies();
    link.releaseLate();
    // Neither the 3 nor the 1 has been taken: the row still has the text it started with.
    QCOMPARE(rowText(box.chanel(3), "edStatus"), QStringLiteral(" Нормально  "));
    QVERIFY(link.waitIdle());
    QCOMPARE(rowText(box.chanel(3), "edStatus"), QStringLiteral(" Разрыв     "));
}

void tst_analoginputbox::valueReplies()
{
    AnalogInputBox box("AI", 4, false);
    PanelRecorder link(&box);
    fillModule(link);
    // New rows show no number (and no "UnBlock") before the first read.
    for (int n = 0; n < 4; ++n)
        QCOMPARE(rowText(box.chanel(n), "ledValue"), QStringLiteral("-"));
    press(&box, "btReadData");
    // Checked right after the press: all four values are asked for in a single read, sent within
    // the click.
    QCOMPARE(link.events, QStringList({"code 131", "read IR 0000 x4"}));
    QVERIFY(link.waitIdle());
    QCOMPARE(rowText(box.chanel(0), "ledValue"), QStringLiteral("100"));
    QCOMPARE(rowText(box.chanel(1), "ledValue"), QStringLiteral("-1"));
    QCOMPARE(rowText(box.chanel(3), "ledValue"), QStringLiteral("3"));

    // Not asked for: nothing changes.
    link.reply(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, {7, 7, 7, 7}));
    link.reply(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0, {7}));
    QCOMPARE(rowText(box.chanel(0), "ledValue"), QStringLiteral("100"));

    // A short answer updates the rows it reaches; an empty one none.
    link.answering = false;
    press(&box, "btReadData");
    // Two values for four rows: rows 0 and 1 take them, the others lose their old numbers.
    link.reply(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, {5, 6}));
    QCOMPARE(rowText(box.chanel(0), "ledValue"), QStringLiteral("5"));
    QCOMPARE(rowText(box.chanel(1), "ledValue"), QStringLiteral("6"));
    QCOMPARE(rowText(box.chanel(2), "ledValue"), QStringLiteral("-"));   // not in the answer: unread
    press(&box, "btReadData");
    // Row 0 loses its 5, as an answer that holds nothing for a row leaves that row unread.
    link.reply(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, QVector<quint16>()));
    QCOMPARE(rowText(box.chanel(0), "ledValue"), QStringLiteral("-"));
    // A failed read after a good one: its rows show unread.
    press(&box, "btReadData");
    link.reply(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, {1, 2, 3, 4}));
    QCOMPARE(rowText(box.chanel(3), "ledValue"), QStringLiteral("4"));
    press(&box, "btReadData");
    // The failure is reported for the read just sent; the numbers 1 to 4 of the answer before it
    // must not stay on show.
    link.fail(link.readUnits.last());
    for (int n = 0; n < 4; ++n)
        QCOMPARE(rowText(box.chanel(n), "ledValue"), QStringLiteral("-"));
    // A longer one than the rows: the rows there are.
    press(&box, "btReadData");
    link.reply(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, {1, 2, 3, 4, 5, 6}));
    QCOMPARE(rowText(box.chanel(3), "ledValue"), QStringLiteral("4"));
}

void tst_analoginputbox::pollInterval_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("taken");
    QTest::newRow("0") << "0" << false;
    QTest::newRow("-5") << "-5" << false;
    // 49 and 50 lie on either side of the lowest interval the box takes.
    QTest::newRow("49") << "49" << false;
    QTest::newRow("abc") << "abc" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("50") << "50" << true;
    QTest::newRow("1000") << "1000" << true;
}

void tst_analoginputbox::pollInterval()
{
    QFETCH(QString, text);
    QFETCH(bool, taken);
    AnalogInputBox box("AI", 4, false);
    PanelRecorder link(&box);
    ModalDialogHelper dialogs;
    // Set up before the click, because a modal message box would hold the test inside mouseClick
    // until something answers it.
    if (!taken)
        dialogs.answerMessageBox(QMessageBox::Ok);
    child<QLineEdit>(&box, "edInterval")->setText(text);
    QCheckBox *autoRead = child<QCheckBox>(&box, "chkAutoRead");
    QTest::mouseClick(autoRead, Qt::LeftButton);
    auto *poll = box.findChild<RegisterPoll *>();
    QCOMPARE(poll->isActive(), taken);
    // A refused interval also takes the tick back off, so the box never shows a poll that is not
    // running.
    QCOMPARE(autoRead->isChecked(), taken);
    if (taken) {
        QCOMPARE(poll->period(), text.toInt());
    } else {
        QVERIFY(dialogs.waitAnswered());
        QCOMPARE(dialogs.titles(), QStringList({"Авто опрос"}));
        QCOMPARE(dialogs.texts(), QStringList({"Интервал опроса должен быть целым числом не меньше 50 мс"}));
    }
    // With a good interval this means that no dialog came up at all.
    QVERIFY(dialogs.unexpected().isEmpty());
    // Unticking stops the poll.
    if (taken) {
        QTest::mouseClick(autoRead, Qt::LeftButton);
        QVERIFY(!poll->isActive());
    }
}

void tst_analoginputbox::pollHoldsWhileUnanswered()
{
    // On the heap, as the test deletes the box at the end to see what becomes of its poll.
    auto *box = new AnalogInputBox("AI", 4, false);
    PanelRecorder link(box);
    fillModule(link);
    link.answering = false;
    auto *led = child<QLedPasive>(box, "ledPoll");
    QCOMPARE(led->state(), int(QLedPasive::StateOff));
    QTest::mouseClick(child<QCheckBox>(box, "chkAutoRead"), Qt::LeftButton);
    auto *poll = box->findChild<RegisterPoll *>();
    QVERIFY(poll->isActive());

    // Ticks are made by hand, so the test does not wait for the interval to pass.
    poll->tick();
    QCOMPARE(link.reads, QStringList({"IR 0000 x4"}));
    QCOMPARE(led->state(), int(QLedPasive::StateOn));
    poll->tick();
    poll->tick();
    // The two extra ticks sent nothing, as the first read is still unanswered.
    QCOMPARE(link.reads.size(), 1);
    QCOMPARE(led->state(), int(QLedPasive::StateOn));

    link.answer(link.readUnits.last());
    QCOMPARE(rowText(box->chanel(1), "ledValue"), QStringLiteral("-1"));
    poll->tick();
    QCOMPARE(link.reads.size(), 2);
    // The lamp changes over with each read sent and not with each tick: on after the first read,
    // the same through the two held ticks, off after the second read.
    QCOMPARE(led->state(), int(QLedPasive::StateOff));

    // The poll must go with its box, or it would go on ticking for a box that no longer exists.
    QPointer<RegisterPoll> gone = poll;
    delete box;
    QVERIFY(gone.isNull());
}

// QTEST_MAIN supplies main() and the application object that widgets need. The moc output is
// included after it because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(tst_analoginputbox)
#include "tst_analoginputbox.moc"
