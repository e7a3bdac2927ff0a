/*
 * Checks a RangeData widget through its child widgets, which are found by object name, and through
 * its getters and its signal. Three of the four tests are tables: the slot ending in _data fills
 * the rows, and QtTest runs the slot of the same name once for each row, with a new widget each
 * time. The tables tie a kind to its list of ranges, a raw count and a range to the shown text and
 * colour, and a range to its raw limits. A range is picked by its code, the item data of the list,
 * since codes and positions differ.
 */
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "dialogfixture.h"
#include "lcdstyles.h"
#include "rangedata.h"

// The range selector: its lists, the value it shows for a raw count, and
// the raw limits it reports.
class tst_rangedata : public QObject
{
    Q_OBJECT

private slots:
    void comboItems_data();
    void comboItems();
    void shownValue_data();
    void shownValue();
    void rawValueIsSixteenBits();
    void rawLimits_data();
    void rawLimits();

private:
    static void choose(RangeData &r, int code);
};

// Looks the code up in the item data, so the caller need not know the position. The check stands
// before setCurrentIndex() because findData() gives -1 for a code the list lacks, and -1 would
// clear the selection; the failure message names the code in hex.
void tst_rangedata::choose(RangeData &r, int code)
{
    QComboBox *box = child<QComboBox>(&r, "rangeBox");
    const int index = box->findData(code);
    QVERIFY2(index >= 0, qPrintable(QString::number(code, 16)));
    box->setCurrentIndex(index);
}

// Texts are compared whole, with their padding spaces, and texts and codes must come in the same
// order.
void tst_rangedata::comboItems_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<int>>("codes");

    QTest::newRow("kind 3") << 3
        << QStringList{QStringLiteral(" [08] -/+ 10 В   "),
                       QStringLiteral(" [09] -/+ 5 В    "),
                       QStringLiteral(" [0A] -/+ 1 В    "),
                       QStringLiteral(" [0B] -/+ 500 мВ "),
                       QStringLiteral(" [0C] -/+ 150 мВ "),
                       QStringLiteral(" [0D] -/+ 20 мА  ")}
        << QList<int>{0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D};
    QTest::newRow("kind 4") << 4
        << QStringList{QStringLiteral("[2F] 0...24 mA"),
                       QStringLiteral("[30] 0...20 mA"),
                       QStringLiteral("[31] 4...20 mA"),
                       QStringLiteral("[32] 0...+10 В"),
                       QStringLiteral("[33] -10...+10 В"),
                       QStringLiteral("[34] 0...+5 В"),
                       QStringLiteral("[35] -5...+5 В")}
        << QList<int>{0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35};
    // The codes have gaps here: 0x06 is followed by 0x0E and 0x15 by 0x17. So 0x0E sits at
    // position 7, and a code cannot serve as an index.
    QTest::newRow("kind 7") << 7
        << QStringList{QStringLiteral(" [00] -/+ 15 мВ      "),
                       QStringLiteral(" [01] -/+ 50 мВ      "),
                       QStringLiteral(" [02] -/+ 100 мВ     "),
                       QStringLiteral(" [03] -/+ 500 мВ     "),
                       QStringLiteral(" [04] -/+ 1 В        "),
                       QStringLiteral(" [05] -/+ 2.5 В      "),
                       QStringLiteral(" [06] -/+ 20 мА      "),
                       QStringLiteral(" [0E] J -210 +1200°C "),
                       QStringLiteral(" [0F] K -100 +1200°C "),
                       QStringLiteral(" [10] T -100 +400°C  "),
                       QStringLiteral(" [11] E -100 +1000°C "),
                       QStringLiteral(" [12] R +500 +1750°C "),
                       QStringLiteral(" [13] S -500 +1750°C "),
                       QStringLiteral(" [14] B 0 +1820°C    "),
                       QStringLiteral(" [15] N -100 +1300°C "),
                       QStringLiteral(" [17] L -100 +800°C  ")}
        << QList<int>{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x17};
    QTest::newRow("kind 8") << 8
        << QStringList{QStringLiteral("[20] Pt100  a = 0.00385 -/+ 100°С "),
                       QStringLiteral("[21] Pt100  a = 0.00385 0-100°С   "),
                       QStringLiteral("[22] Pt100  a = 0.00385 0-200°С   "),
                       QStringLiteral("[23] Pt100  a = 0.00385 0-600°С   "),
                       QStringLiteral("[24] Pt100  a = 0.003916 -/+ 100°С"),
                       QStringLiteral("[25] Pt100  a = 0.003916 0-100°С  "),
                       QStringLiteral("[26] Pt100  a = 0.003916 0-200°С  "),
                       QStringLiteral("[27] Pt100  a = 0.003916 0-600°С  "),
                       QStringLiteral("[28] Ni120  a = 0.003916 -80 +100°С"),
                       QStringLiteral("[29] Ni120  a = 0.003916 0-100°С  "),
                       QStringLiteral("[2A] Pt100  a = 0.00385 -200+600°С"),
                       QStringLiteral("[2B] Cu50  a = 0.00428 -200+200°С "),
                       QStringLiteral("[2C] Cu50  a = 0.00426 -50+200°С  ")}
        << QList<int>{0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C};
    QTest::newRow("other kind") << 5 << QStringList() << QList<int>();
}

void tst_rangedata::comboItems()
{
    QFETCH(int, kind);
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, codes);
    RangeData r(QStringLiteral(" Канал 0: "), kind);
    QComboBox *box = child<QComboBox>(&r, "rangeBox");
    // The leading :: is needed: inside the class the plain name means this test slot, which hides
    // the free function that reads the texts.
    QCOMPARE(::comboItems(box), texts);
    QList<int> data;
    for (int i = 0; i < box->count(); ++i)
        data << box->itemData(i).toInt();
    QCOMPARE(data, codes);
    QCOMPARE(child<QLabel>(&r, "captionLabel")->text(), QStringLiteral(" Канал 0: "));
    QCOMPARE(child<QCheckBox>(&r, "hexBox")->text(), QStringLiteral("Hex"));
}

void tst_rangedata::shownValue_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("code");      // -1: the first range of the list
    QTest::addColumn<QVariant>("raw");  // invalid: nothing set
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("colour");  // of the field's style; "" none yet

    const QVariant none;
    // With nothing set the raw count is 16666. On the first range of kind 7, -/+ 15 mV, that is
    // 16666 * 15 / 32768 = 7.629, shown as 7.63; on the 10 V range of kind 3 it is 5.086, shown as
    // 5.09. Kind 4 counts in thousandths, so 16.666 mA is shown as 16.7.
    QTest::newRow("initial kind 7") << 7 << -1 << none << false << "7.63" << "red";
    QTest::newRow("initial kind 3") << 3 << -1 << none << false << "5.09" << "red";
    QTest::newRow("initial kind 4") << 4 << -1 << none << false << "16.7" << "red";
    QTest::newRow("initial kind 8") << 8 << -1 << none << false << "50.9" << "red";
    // With no range to scale by, the field keeps its first text and gets no style.
    QTest::newRow("other kind untouched") << 5 << -1 << none << false << "0.0" << "";
    // 16666 * 1200 / 32768 = 610.327: this range shows six significant digits where the rows above
    // show three.
    QTest::newRow("J, six digits") << 7 << 0x0E << QVariant(16666) << false << "610.327" << "red";
    // A count outside the range is shown as the nearest end: 0 lies below 4000 and gives 4, 24000
    // lies above 20000 and gives 20.
    QTest::newRow("4-20 mA below") << 4 << 0x31 << QVariant(0) << false << "4" << "red";
    QTest::newRow("4-20 mA above") << 4 << 0x31 << QVariant(24000) << false << "20" << "red";
    QTest::newRow("4-20 mA top") << 4 << 0x31 << QVariant(20000) << false << "20" << "red";
    QTest::newRow("4-20 mA middle") << 4 << 0x31 << QVariant(12000) << false << "12" << "red";
    QTest::newRow("R from 500") << 7 << 0x12 << QVariant(0) << false << "500" << "red";
    // -1 * 15 / 32768 = -0.000458. In hex the same count is shown as its 16-bit pattern, 0xFFFF,
    // and the colour still follows the sign.
    QTest::newRow("negative") << 7 << 0x00 << QVariant(-1) << false << "-0.000458" << "blue";
    QTest::newRow("negative hex") << 7 << 0x00 << QVariant(-1) << true << "0xFFFF" << "blue";
    QTest::newRow("hex") << 3 << 0x08 << QVariant(16666) << true << "0x411A" << "red";
    QTest::newRow("hex zero") << 3 << 0x08 << QVariant(0) << true << "0x0" << "red";
    QTest::newRow("-10 V") << 4 << 0x33 << QVariant(-10000) << false << "-10" << "blue";
}

void tst_rangedata::shownValue()
{
    QFETCH(int, kind);
    QFETCH(int, code);
    QFETCH(QVariant, raw);
    QFETCH(bool, hex);
    QFETCH(QString, text);
    QFETCH(QString, colour);

    RangeData r(QStringLiteral("x"), kind);
    if (code >= 0)
        choose(r, code);
    if (raw.isValid())
        r.setData(raw.toInt());
    // Ticked last, after range and count are set, so the text must be made anew from the stored
    // count.
    if (hex)
        child<QCheckBox>(&r, "hexBox")->setChecked(true);
    QLineEdit *edit = child<QLineEdit>(&r, "valueEdit");
    QCOMPARE(edit->text(), text);
    if (colour.isEmpty())
        QCOMPARE(edit->styleSheet(), QString());
    else
        QCOMPARE(edit->styleSheet(), lcdStyle(colour == "blue" ? LcdTone::Negative : LcdTone::Positive, edit));

    // Ticking "Hex" off again shows the same value in units.
    if (hex) {
        child<QCheckBox>(&r, "hexBox")->setChecked(false);
        QVERIFY(!edit->text().startsWith("0x"));
    }
}

// setData() takes an int but the low 16 bits count, read as signed: 65535 is 0xFFFF and comes back
// as -1, 0x12345 loses its top digit and comes back as 0x2345.
void tst_rangedata::rawValueIsSixteenBits()
{
    RangeData r(QStringLiteral("x"), 3);
    QCOMPARE(r.rawValue(), qint16(16666));
    r.setData(65535);
    QCOMPARE(r.rawValue(), qint16(-1));
    r.setData(0x12345);
    QCOMPARE(r.rawValue(), qint16(0x2345));
}

void tst_rangedata::rawLimits_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("unit");

    // Two ways of scaling meet here. Kinds 7 and 8 put the upper end of the range at 32768, one
    // more than a qint16 holds, so the limits are ints. Kind 4 counts thousandths of its unit, so
    // 4-20 mA is 4000..20000.
    QTest::newRow("2.5 V") << 7 << 0x05 << -32768 << 32768 << "В";
    QTest::newRow("4-20 mA") << 4 << 0x31 << 4000 << 20000 << "мА";
    QTest::newRow("0-24 mA") << 4 << 0x2F << 0 << 24000 << "мА";
    QTest::newRow("-10..10 V") << 4 << 0x33 << -10000 << 10000 << "В";
    // The lower limit is lower end / upper end * 32768 as a whole number: 500 / 1750 gives 9362.3
    // and so 9362, -210 / 1200 gives -5734.4 and so -5734, -50 / 200 gives exactly -8192.
    QTest::newRow("R 500..1750") << 7 << 0x12 << 9362 << 32768 << "C";
    QTest::newRow("J -210..1200") << 7 << 0x0E << -5734 << 32768 << "C";
    QTest::newRow("Cu 50") << 8 << 0x2C << -8192 << 32768 << "C";
}

void tst_rangedata::rawLimits()
{
    QFETCH(int, kind);
    QFETCH(int, code);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(QString, unit);

    RangeData r(QStringLiteral("x"), kind);
    QComboBox *box = child<QComboBox>(&r, "rangeBox");
    // Start from another range, so that choosing `code` is a change.
    box->setCurrentIndex(box->findData(code) == 0 ? 1 : 0);
    // The spy starts after the first move, so the single signal it must count comes from choose().
    // Code 0x2F sits at position 0, and there the test starts from position 1; setting the current
    // index again would send nothing.
    QSignalSpy spy(&r, &RangeData::changeMinMax);
    choose(r, code);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), min);
    QCOMPARE(spy.at(0).at(1).toInt(), max);
    QCOMPARE(r.getMin(), min);
    QCOMPARE(r.getMax(), max);
    QCOMPARE(r.rangeCode(), uint(code));
    QCOMPARE(r.unitText(), unit);
}

QTEST_MAIN(tst_rangedata)
#include "tst_rangedata.moc"
