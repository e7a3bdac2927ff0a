/*
 * Checks SensorChain, a fixed number of positions that each hold a sensor number and a
 * temperature, either of which may be unread, and the colour bands that ZI30RU::getStyle gives to
 * a temperature. No window and no device take part: values go in through the setters and come back
 * as lists, as the text of one position or as a listing with register addresses. The size is fixed
 * at construction, while the count says how many leading positions are in use and limits access,
 * moves and listing.
 */
#include <QtTest>

#include "chainsensor.h"
#include "sensorchain.h"
#include "zi30ru.h"

// The chain of a thermal-chain channel and the colour bands of its views.
class tst_sensorchain : public QObject
{
    Q_OBJECT

private slots:
    void newChain();
    void moveNumber_data();
    void moveNumber();
    void positionsOutsideCount();
    void listing();
    void bands_data();
    void bands();
};

namespace {

// Builds a chain with as many positions in use as there are numbers. Temperatures 100, 101, 102
// and so on fill the whole size, so each position has its own and a temperature that moved would
// be noticed.
SensorChain chainOf(const QVector<quint16> &numbers, int size = 30)
{
    SensorChain chain(size);
    chain.setNumbers(numbers);
    QVector<qint16> temps;
    for (int i = 0; i < size; ++i)
        temps << qint16(100 + i);
    chain.setTemperatures(temps);
    chain.setCount(numbers.size());
    return chain;
}

} // namespace

void tst_sensorchain::newChain()
{
    // An unread position still returns a value in the lists, 0 as number and 2000 as temperature.
    // Read or unread is kept apart from that: contains(0) is false although the list is full of
    // zeros.
    SensorChain chain(30);
    QCOMPARE(chain.count(), 30);
    QCOMPARE(chain.numbers(), QVector<quint16>(30, 0));
    QCOMPARE(chain.temperatures(), QVector<qint16>(30, 2000));
    // Nothing of a new chain is read.
    QCOMPARE(chain.at(0)->text(), QStringLiteral("Номер: - Температура: -"));
    QVERIFY(!chain.contains(0));
    QVERIFY(!chain.numbersRead());

    // Values go as far as both lists do; the positions past the values are
    // unread; the whole list is always returned.
    chain.setCount(3);
    // The first call gives position 2 the value 100 and the shorter second call takes it away
    // again, back to 2000. A short reply must not leave old values behind it.
    chain.setTemperatures({235, -55, 100});
    chain.setTemperatures({235, -55});
    // Forty numbers for thirty positions: the surplus is dropped and the chain does not grow.
    chain.setNumbers(QVector<quint16>(40, 7));
    QCOMPARE(chain.temperatures().size(), 30);
    QCOMPARE(chain.temperatures().mid(0, 3), (QVector<qint16>{235, -55, 2000}));
    QCOMPARE(chain.numbers(), QVector<quint16>(30, 7));
    QCOMPARE(chain.at(1)->text(), QStringLiteral("Номер: 7 Температура: -5.5"));
    QCOMPARE(chain.at(2)->text(), QStringLiteral("Номер: 7 Температура: -"));
    QVERIFY(chain.numbersRead());
    QVERIFY(chain.contains(7));
    QVERIFY(!chain.contains(8));
    // Two numbers for a count of three, so position 2 is unread again and numbersRead turns false.
    // It looks at the positions in use, not at the whole chain.
    chain.setNumbers({1, 2});
    QVERIFY(!chain.numbersRead());
    QCOMPARE(chain.at(2)->text(), QStringLiteral("Номер: - Температура: -"));
    chain.forgetTemperatures();
    QCOMPARE(chain.at(0)->text(), QStringLiteral("Номер: 1 Температура: -"));

    // A count never exceeds the positions the chain has.
    chain.setCount(45);
    QCOMPARE(chain.count(), 30);
    chain.setCount(-1);
    QCOMPARE(chain.count(), 0);
    QCOMPARE(SensorChain(0).count(), 0);
}

void tst_sensorchain::moveNumber_data()
{
    QTest::addColumn<QVector<quint16>>("numbers");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("direction");
    QTest::addColumn<QVector<quint16>>("expected");

    const QVector<quint16> five = {10, 11, 12, 13, 14};
    QVector<quint16> thirty;
    for (int i = 0; i < 30; ++i)
        thirty << quint16(i);
    // The number at the row is taken out and those between close up: moving row 3 to the front
    // turns 10 11 12 13 14 into 13 10 11 12 14. The directions that act are -30 and 30; the rows
    // with 0 and 1 expect no change.
    QTest::newRow("row 3 to the beginning") << five << 3 << -30 << QVector<quint16>{13, 10, 11, 12, 14};
    QTest::newRow("row 1 to the end") << five << 1 << 30 << QVector<quint16>{10, 12, 13, 14, 11};
    QTest::newRow("row 3 to the end") << five << 3 << 30 << QVector<quint16>{10, 11, 12, 14, 13};
    QTest::newRow("row 0 to the beginning") << five << 0 << -30 << five;
    QTest::newRow("last of 30 to the end") << thirty << 29 << 30 << thirty;
    QTest::newRow("direction 0") << five << 2 << 0 << five;
    QTest::newRow("direction 1") << five << 2 << 1 << five;
    // Row 5 exists among the thirty positions but lies outside the count of five, whose last row
    // is 4, so nothing moves.
    QTest::newRow("row past count") << five << 5 << -30 << five;
    QTest::newRow("negative row") << five << -1 << 30 << five;
}

void tst_sensorchain::moveNumber()
{
    QFETCH(QVector<quint16>, numbers);
    QFETCH(int, row);
    QFETCH(int, direction);
    QFETCH(QVector<quint16>, expected);

    SensorChain chain = chainOf(numbers);
    // Temperatures belong to the place on the chain, so they must stay where they are while the
    // numbers change places.
    const QVector<qint16> temps = chain.temperatures();
    chain.moveNumber(row, direction);
    QCOMPARE(chain.numbers().mid(0, chain.count()), expected);
    QCOMPARE(chain.temperatures(), temps);
    QVERIFY(chain.numbersRead());
}

void tst_sensorchain::positionsOutsideCount()
{
    SensorChain chain = chainOf({10, 11, 12, 13, 14});
    // at() hands out a pointer that is null outside the count, so callers have to test it before
    // use.
    QVERIFY(chain.at(4));
    QVERIFY(!chain.at(5));
    QVERIFY(!chain.at(-1));

    ChainSensor sensor;
    sensor.setNumber(99);
    sensor.setTemperature(-10);
    // Writing outside the count is ignored without an error, even at position 5, which the chain
    // does have.
    chain.setAt(5, sensor);
    chain.setAt(-1, sensor);
    QCOMPARE(chain.numbers().at(5), quint16(0));
    QVERIFY(!chain.contains(99));
    chain.setAt(4, sensor);
    QCOMPARE(chain.at(4)->number(), quint16(99));
    QCOMPARE(chain.at(4)->temperature(), qint16(-10));
}

void tst_sensorchain::listing()
{
    SensorChain chain(30);
    chain.at(5)->setNumber(7);
    chain.at(5)->setTemperature(235);
    // The address is 0x1000 plus 0x100 per channel plus the position, in hex: channel 2 and
    // position 5 give 1205, channel 0 and position 29 give 101D.
    const QStringList lines = chain.listing(2);
    QCOMPARE(lines.size(), 30);
    // The first letter of the address is a Latin A.
    QCOMPARE(lines.at(5), QStringLiteral("Aдрес 1205 Номер: 7 Температура: 23.5"));
    QVERIFY(lines.at(5).startsWith(QLatin1Char('A')));
    QCOMPARE(SensorChain(30).listing(0).constLast(), QStringLiteral("Aдрес 101D Номер: - Температура: -"));
    // An unread number moves as unread.
    chain.setCount(6);
    // Number 7 goes to the front while its 23.5 stays at position 5, so the first line pairs the
    // number with the unread temperature of position 0.
    chain.moveNumber(5, SensorChain::ToBeginning);
    QCOMPARE(chain.listing(2).first(), QStringLiteral("Aдрес 1200 Номер: 7 Температура: -"));
    QCOMPARE(chain.listing(2).at(1), QStringLiteral("Aдрес 1201 Номер: - Температура: -"));
    QVERIFY(!chain.numbersRead());

    chain.setCount(0);
    QVERIFY(chain.listing(2).isEmpty());
}

void tst_sensorchain::bands_data()
{
    QTest::addColumn<int>("temp");
    QTest::addColumn<QString>("colour");   // empty: the grey no-value style

    // Temperatures are in tenths of a degree, and each entry tests both sides of a border: 99
    // (9.9) still has the lower colour and 100 (10.0) the next one.
    const struct { int below; int from; const char *colourBelow; const char *colourFrom; } borders[] = {
        {-1, 0, "rgb(0,138,213)", "rgb(65,189,255)"},   {99, 100, "rgb(65,189,255)", "rgb(1,197,2)"},
        {199, 200, "rgb(1,197,2)", "rgb(65,254,65)"},   {299, 300, "rgb(65,254,65)", "rgb(246,246,2)"},
        {349, 350, "rgb(246,246,2)", "rgb(254,210,129)"}, {399, 400, "rgb(254,210,129)", "rgb(243,156,1)"},
        {449, 450, "rgb(243,156,1)", "rgb(255,113,113)"}, {499, 500, "rgb(255,113,113)", "rgb(243,1,0)"},
    };
    for (const auto &b : borders) {
        QTest::addRow("%d", b.below) << b.below << QString::fromLatin1(b.colourBelow);
        QTest::addRow("%d", b.from) << b.from << QString::fromLatin1(b.colourFrom);
    }
    // The lowest 16-bit value still gets the coldest colour. The upper end is closed: 1400 is the
    // last value with a colour, and 1401 is treated as no value, like the 2000 of an unread
    // position.
    QTest::newRow("-32768") << -32768 << QStringLiteral("rgb(0,138,213)");
    QTest::newRow("1400") << 1400 << QStringLiteral("rgb(243,1,0)");
    QTest::newRow("1401") << 1401 << QString();
    QTest::newRow("2000") << 2000 << QString();
}

void tst_sensorchain::bands()
{
    QFETCH(int, temp);
    QFETCH(QString, colour);
    if (colour.isEmpty())
        QCOMPARE(ZI30RU::getStyle(temp), QStringLiteral("color:black; background-color:rgb(200,200,200)"));
    else
        QCOMPARE(ZI30RU::getStyle(temp), QStringLiteral("color:black;font:bold;  background-color:") + colour);
}

QTEST_MAIN(tst_sensorchain)
#include "tst_sensorchain.moc"
