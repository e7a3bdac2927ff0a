#include <QtTest>

#include "analoggrid.h"
#include "rangetables.h"

class tst_rangetables : public QObject
{
    Q_OBJECT

private slots:
    void analogRanges_data();
    void analogRanges();
    void codesAreUnique();
    void stateTexts_data();
    void stateTexts();
};

void tst_rangetables::analogRanges_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("fullScale");
    QTest::newRow("first") << 0x08 << " [08] -/+ 10 В   " << 10.0;
    QTest::newRow("millivolts") << 0x0B << " [0B] -/+ 500 мВ " << 0.5;
    QTest::newRow("last") << 0x0D << " [0D] -/+ 20 мА  " << 20.0;
    // Codes of other families, and codes no family has, are not analog
    // input ranges: no text, the caller's fallback.
    QTest::newRow("thermocouple code") << 0x0E << "" << -1.0;
    QTest::newRow("gap") << 0x07 << "" << -1.0;
    QTest::newRow("negative") << -1 << "" << -1.0;
}

void tst_rangetables::analogRanges()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(double, fullScale);
    QCOMPARE(rangeText(AnalogInputRanges, code), text);
    QCOMPARE(rangeFullScale(AnalogInputRanges, code, -1.0), fullScale);
    QCOMPARE(findRangeItem(AnalogInputRanges, code) != nullptr, !text.isEmpty());
    // The panels' own lookup reads the same table.
    QCOMPARE(rangeFullScale(code, -1.0), fullScale);
}

// A duplicated code would make a combo show the first of two items for a
// code read from the module.
void tst_rangetables::codesAreUnique()
{
    QSet<int> codes;
    for (const RangeItem &item : AnalogInputRanges) {
        QVERIFY2(!codes.contains(item.code), qPrintable(QString::number(item.code, 16)));
        codes << item.code;
    }
}

void tst_rangetables::stateTexts_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("wire");
    QTest::newRow("normal") << 0 << "Нормально";
    QTest::newRow("open") << 1 << "Разрыв";
    QTest::newRow("short") << 2 << "Корт.зам.";
    QTest::newRow("past the list") << 3 << "Недоступен";
    QTest::newRow("top") << 0xFFFF << "Недоступен";
}

void tst_rangetables::stateTexts()
{
    QFETCH(int, value);
    QFETCH(QString, wire);
    QCOMPARE(stateText(AnalogWireStateList, value, AnalogWireStateOther), wire);
    QCOMPARE(wireStateText(quint16(value)), wire);
    QCOMPARE(stateText(AnalogWireStateList, -1), QString());
}

QTEST_MAIN(tst_rangetables)
#include "tst_rangetables.moc"
