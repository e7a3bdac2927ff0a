/*
 * Checks two lamp-row widgets by setting a value, reading the lamp colours back as a string and
 * clicking single lamps. In Tools a click on an active lamp flips its bit and the value is
 * composed again from the lamps, while Di_Tools only displays: it shows the value as lamps and as
 * a number and ignores clicks. The data-driven tests take their rows from the function with the
 * _data suffix, which Qt Test runs first.
 */
#include <QtTest>

#include <QComboBox>
#include <QGridLayout>
#include <QLCDNumber>

#include "di_tools.h"
#include "qledlabel.h"
#include "tools.h"

// The colours of a lamp row, one letter per lamp: g green, b blue, - gray.
template <class W>
static QString lamps(const W &w, int count)
{
    // Character i stands for bit i, so the string reads from the lowest bit: 0x05 in eight bits
    // gives gbgbbbbb.
    QString s;
    for (int i = 0; i < count; ++i) {
        QLedLabel *led = w.led(unsigned(i));
        // A missing lamp ends the string with a question mark, so the comparison fails with a
        // readable text instead of a null pointer being used.
        if (!led)
            return s + QLatin1Char('?');
        s += led->state() == QLedLabel::StateOn ? QLatin1Char('g')
             : led->state() == QLedLabel::StateOff ? QLatin1Char('b') : QLatin1Char('-');
    }
    return s;
}

// Returns the cell as x = column, y = row, or (-1, -1) when the grid is missing or does not hold
// the lamp.
static QPoint gridCell(QWidget *w, QWidget *led)
{
    auto *grid = w->findChild<QGridLayout *>(QStringLiteral("grLeds"));
    if (!grid || grid->indexOf(led) < 0)
        return QPoint(-1, -1);
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(grid->indexOf(led), &row, &column, &rowSpan, &columnSpan);
    return QPoint(column, row);
}

class tst_bitvalue : public QObject
{
    Q_OBJECT

private slots:
    void toolsForm();
    void toolsEightBits();
    void toolsWidths_data();
    void toolsWidths();
    void diToolsShowsEveryValue_data();
    void diToolsShowsEveryValue();
    void diToolsIgnoresClicks();
};

void tst_bitvalue::toolsForm()
{
    Tools tools(8);
    QCOMPARE(tools.objectName(), QStringLiteral("tools"));
    QCOMPARE(tools.maximumWidth(), 500);
    QCOMPARE(tools.maximumHeight(), 80);
    QCOMPARE(tools.led(3)->text(), QStringLiteral("3"));
    QCOMPARE(tools.led(3)->id(), 3u);
    QCOMPARE(tools.led(3)->size(), QSize(25, 25));

    Di_Tools di(16);
    QCOMPARE(di.objectName(), QStringLiteral("di_tools"));
    QCOMPARE(di.maximumHeight(), 120);
    QVERIFY(di.findChild<QComboBox *>(QStringLiteral("comboBox")));
    QCOMPARE(di.display()->intValue(), 0);
}

void tst_bitvalue::toolsEightBits()
{
    Tools tools(8);
    // Eight bits still get a full row of sixteen lamps; the unused upper eight are gray.
    QCOMPARE(lamps(tools, 16), QStringLiteral("bbbbbbbb--------"));
    QVERIFY(!tools.led(16));

    QSignalSpy changed(&tools, &Tools::changeDataValue);
    tools.setDataValue(0x05);
    QCOMPARE(lamps(tools, 16), QStringLiteral("gbgbbbbb--------"));
    QCOMPARE(tools.value(), 0x05u);
    // Setting the value from code is silent; the signal comes from clicks.
    QCOMPARE(changed.count(), 0);

    QTest::mouseClick(tools.led(1), Qt::LeftButton);
    // Lamp 1 adds 2 to 0x05.
    QCOMPARE(tools.value(), 0x07u);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(lamps(tools, 16), QStringLiteral("gggbbbbb--------"));

    // A gray lamp is not a bit: it stays gray, the value stays, the owner is
    // told all the same.
    QTest::mouseClick(tools.led(12), Qt::LeftButton);
    QCOMPARE(tools.led(12)->state(), int(QLedLabel::StateDisabled));
    QCOMPARE(tools.value(), 0x07u);
    QCOMPARE(changed.count(), 2);

    // Bits above the width never reach the value composed from the lamps.
    tools.setDataValue(0xF01);
    QTest::mouseClick(tools.led(7), Qt::LeftButton);
    // Of 0xF01 only bit 0 has an active lamp; the click on lamp 7 adds 0x80, which makes 0x81.
    QCOMPARE(tools.value(), 0x81u);
}

void tst_bitvalue::toolsWidths_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("lampCount");
    QTest::addColumn<QString>("look");
    // The streamed values must have exactly the column's type, hence the u suffix on the numbers
    // below.
    QTest::addColumn<uint>("data");
    QTest::addColumn<QString>("lookAfter");

    QTest::newRow("0 bits") << 0 << 16 << QString(16, '-') << 0xFFFFu << QString(16, '-');
    // Lamps come in rows of sixteen, so 20 bits give 32 lamps with the last 12 gray. 0x80000 is
    // bit 19, the highest active one.
    QTest::newRow("20 bits") << 20 << 32 << QString(20, 'b') + QString(12, '-') << 0x80000u
                             << QString(19, 'b') + "g" + QString(12, '-');
    QTest::newRow("32 bits") << 32 << 32 << QString(32, 'b') << 0x80000001u
                             << "g" + QString(30, 'b') + "g";
    QTest::newRow("above 32 is 32") << 40 << 32 << QString(32, 'b') << 0xFFFFFFFFu << QString(32, 'g');
    QTest::newRow("negative is 0") << -3 << 16 << QString(16, '-') << 1u << QString(16, '-');
}

void tst_bitvalue::toolsWidths()
{
    QFETCH(int, bits);
    QFETCH(int, lampCount);
    QFETCH(QString, look);
    QFETCH(uint, data);
    QFETCH(QString, lookAfter);

    Tools tools(bits);
    QCOMPARE(lamps(tools, lampCount), look);
    // Indexes start at 0, so lampCount is the first index without a lamp.
    QVERIFY(!tools.led(unsigned(lampCount)));
    // Every lamp sits in the grid: bit i in row i / 16, column i % 16.
    for (int i = 0; i < lampCount; ++i)
        QCOMPARE(gridCell(&tools, tools.led(unsigned(i))), QPoint(i % 16, i / 16));
    QCOMPARE(tools.maximumHeight(), lampCount > 16 ? 80 + 31 : 80);

    tools.setDataValue(data);
    QCOMPARE(lamps(tools, lampCount), lookAfter);

    // A click composes the value from the lamps of the active bits alone.
    QSignalSpy changed(&tools, &Tools::changeDataValue);
    QTest::mouseClick(tools.led(0), Qt::LeftButton);
    // The signal is expected even for the rows with no active bits, where lamp 0 is gray.
    QCOMPARE(changed.count(), 1);
    const int active = qBound(0, bits, 32);
    // Shifting a 32-bit number by 32 is undefined, so the full width gets its mask directly. For
    // 20 bits the mask is 0xFFFFF.
    const quint32 mask = active >= 32 ? 0xFFFFFFFFu : (quint32(1) << active) - 1;
    // The click flips bit 0 if it is active: 0x80000 becomes 0x80001 with 20 bits, and 0x80000001
    // becomes 0x80000000 with 32. With no active bits the mask is 0, and so is the value.
    QCOMPARE(tools.value(), (data ^ (active > 0 ? 1u : 0u)) & mask);
}

void tst_bitvalue::diToolsShowsEveryValue_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<uint>("data");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("look");

    QTest::newRow("0xFFFF") << 16 << 0xFFFFu << 65535 << QString(16, 'g');
    // The display takes the value as a signed int, so all ones read as -1.
    QTest::newRow("all ones") << 16 << 0xFFFFFFFFu << -1 << QString(16, 'g');
    // 100000 is 0x186A0: the number shows all of it, the sixteen lamps only the low 0x86A0.
    QTest::newRow("100000") << 16 << 100000u << 100000 << QStringLiteral("bbbbbgbgbggbbbbg"); // 0x86A0
    // Written as a subtraction because 2147483648 does not fit an int.
    QTest::newRow("most negative") << 32 << 0x80000000u << int(-2147483647 - 1)
                                   << QString(31, 'b') + "g";
    // The width limits the lamps, not the number: 0x1F lights four lamps but reads 31.
    QTest::newRow("4 bits") << 4 << 0x1Fu << 31 << "gggg" + QString(12, '-');
}

void tst_bitvalue::diToolsShowsEveryValue()
{
    QFETCH(int, bits);
    QFETCH(uint, data);
    QFETCH(int, shown);
    QFETCH(QString, look);

    Di_Tools di(bits);
    // Something else first, so a number that did not fit would leave it.
    di.setDataValue(7);
    di.setDataValue(data);
    // The value is kept whole, including bits that have no active lamp.
    QCOMPARE(di.value(), quint32(data));
    QCOMPARE(di.display()->intValue(), shown);
    QCOMPARE(lamps(di, look.size()), look);
}

void tst_bitvalue::diToolsIgnoresClicks()
{
    Di_Tools di(20);
    QCOMPARE(gridCell(&di, di.led(16)), QPoint(0, 1));
    QCOMPARE(di.maximumHeight(), 120 + 31);

    di.setDataValue(0x5);
    // One lamp of each kind: lit, dark, dark in the second row, and gray beyond the 20 bits.
    for (unsigned bit : {0u, 1u, 16u, 25u}) {
        QTest::mouseClick(di.led(bit), Qt::LeftButton);
        QTest::mouseDClick(di.led(bit), Qt::LeftButton);
    }
    QCOMPARE(lamps(di, 32), "gbg" + QString(17, 'b') + QString(12, '-'));
    QCOMPARE(di.value(), 0x5u);
    QCOMPARE(di.display()->intValue(), 5);
}

QTEST_MAIN(tst_bitvalue)
#include "tst_bitvalue.moc"
