/*
 * Checks the translations between module codes and their captions, the caption lists for each kind
 * of module, and the rules that the rows of the range table keep. Each row of translations()
 * carries its call as a function object, so that lookups with different arguments share one test
 * body, and the call runs there rather than while the rows are built. codeTable() walks the table
 * itself instead of going through a lookup.
 */
#include <QtTest>

#include "rangecodes.h"
#include "rangetables.h"

// The code vocabulary: captions, caption lists and the code translations.
class tst_rangecodes : public QObject
{
    Q_OBJECT

private slots:
    void translations_data();
    void translations();
    void rangeLists_data();
    void rangeLists();
    void codeTable();
};

using Translate = std::function<QString()>;
// std::function is not a type Qt's meta-object system knows by itself; addColumn() and QFETCH need
// this declaration to carry it.
Q_DECLARE_METATYPE(Translate)

void tst_rangecodes::translations_data()
{
    QTest::addColumn<Translate>("call");
    QTest::addColumn<QString>("expected");

    QTest::newRow("name 51") << Translate([] { return rangeName(0x51); })
                             << "[51] Частота следования импульсов";
    QTest::newRow("name 16 (no caption)") << Translate([] { return rangeName(0x16); }) << "";
    QTest::newRow("name 2F (limits only)") << Translate([] { return rangeName(0x2F); }) << "";
    QTest::newRow("name 0E latin C") << Translate([] { return rangeName(0x0E); }) << "[0E] J -210 +1200°C";
    QTest::newRow("name 2C cyrillic С") << Translate([] { return rangeName(0x2C); })
                                        << "[2C] Cu 50  a = 0.00426 -50+200°С";
    // The code must not be cut to its low byte: 0x100 would become 0x00, and the TI list has a
    // caption for [00].
    QTest::newRow("name past a byte") << Translate([] { return rangeName(0x100); }) << "";

    QTest::newRow("baud 1200") << Translate([] { return baudRateCode(1200); }) << "03";
    QTest::newRow("baud 9600") << Translate([] { return baudRateCode(9600); }) << "06";
    QTest::newRow("baud 115200") << Translate([] { return baudRateCode(115200); }) << "0A";
    QTest::newRow("baud 256000") << Translate([] { return baudRateCode(256000); }) << "";
    // A rate without a code gives an empty string, not a default code.
    QTest::newRow("baud 0") << Translate([] { return baudRateCode(0); }) << "";

    // The same function works both ways: a caption gives its code, and a code gives its caption.
    QTest::newRow("format text") << Translate([] { return dataFormatCode("2-байтный щеснадцатиричный"); })
                                 << "10";
    QTest::newRow("format code") << Translate([] { return dataFormatCode("01"); }) << "% от шкалы";
    QTest::newRow("format miss") << Translate([] { return dataFormatCode("омы"); }) << "";
    QTest::newRow("filter text") << Translate([] { return filterCode("50 Гц"); }) << "1";
    QTest::newRow("filter code") << Translate([] { return filterCode("0"); }) << "60 Гц";
    QTest::newRow("filter miss") << Translate([] { return filterCode("2"); }) << "";

    // The table number decides what a code means: 1024.0 is 1111 in table 1 but 1110 in table 2,
    // and 0001 stands for 0.0625 in the first and 0.125 in the second.
    QTest::newRow("rise 1024 t1") << Translate([] { return riseRateCode("1024.0", 1); }) << "1111";
    QTest::newRow("rise 1024 t2") << Translate([] { return riseRateCode("1024.0", 2); }) << "1110";
    QTest::newRow("rise 0001 t2") << Translate([] { return riseRateCode("0001", 2); }) << "0.125";
    QTest::newRow("rise 0001 t1") << Translate([] { return riseRateCode("0001", 1); }) << "0.0625";
    QTest::newRow("rise 0000 any table") << Translate([] { return riseRateCode("0000", 5); }) << "Мгновенно";
    QTest::newRow("rise immediate") << Translate([] { return riseRateCode("Мгновенно", 2); }) << "0000";
    // A miss gives "-1" here, where the other lookups give an empty string. Values are matched as
    // text, so "1" does not find "1.0".
    QTest::newRow("rise 0.0625 t2") << Translate([] { return riseRateCode("0.0625", 2); }) << "-1";
    QTest::newRow("rise 1 (not 1.0)") << Translate([] { return riseRateCode("1", 1); }) << "-1";
    QTest::newRow("rise table 3") << Translate([] { return riseRateCode("1.0", 3); }) << "-1";
}

void tst_rangecodes::translations()
{
    QFETCH(Translate, call);
    QFETCH(QString, expected);
    QCOMPARE(call(), expected);
}

void tst_rangecodes::rangeLists_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("text");

    // The captions are compared with their leading and trailing blanks, which are part of the
    // text.
    QTest::newRow("TI") << "TI" << 16 << 7 << " [0E] J -210 +1200°C ";
    QTest::newRow("AI") << "AI" << 6 << 5 << " [0D] -/+ 20 мА  ";
    QTest::newRow("RTD") << "RTD" << 13 << 8 << " [28] Ni 120  a = 0.003916 -80 +100°С";
    QTest::newRow("AO") << "AO" << 6 << 0 << " [30] 0...20 mA  ";
    QTest::newRow("counter 4C") << "XX4C" << 2 << 0 << "[50] Количество импульсов        ";
    QTest::newRow("counter 2C") << "KXS-2C" << 2 << 1 << "[51] Частота следования импульсов";
    // The kind is looked for inside a longer name. Where both TI and AI occur, the 16 TI ranges
    // win over the 6 AI ranges.
    QTest::newRow("TI before AI") << "AITI" << 16 << 0 << " [00] -/+ 15 мВ      ";
    QTest::newRow("lower case") << "ti" << 0 << 0 << "";
}

void tst_rangecodes::rangeLists()
{
    QFETCH(QString, kind);
    QFETCH(int, count);
    QFETCH(int, item);
    QFETCH(QString, text);
    const QStringList list = rangeList(kind);
    QCOMPARE(list.size(), count);
    // value() gives an empty string past the end, so the row that expects an empty list needs no
    // case of its own.
    QCOMPARE(list.value(item), text);
}

// A code read from a module finds one row; captions begin with their code.
void tst_rangecodes::codeTable()
{
    QSet<int> codes;
    for (const RangeCodeRow &row : RangeCodeTable) {
        // Two rows with the same code would make the result of a lookup depend on their order.
        QVERIFY2(!codes.contains(row.code), qPrintable(QString::number(row.code, 16)));
        codes << row.code;
        // A row may have no caption. For code 0x0E the expected beginning is built as "[0e]",
        // padded to two digits, and raised to "[0E]".
        if (!row.caption.isEmpty())
            QVERIFY2(row.caption.startsWith(QStringLiteral("[%1]").arg(row.code, 2, 16, QLatin1Char('0')).toUpper()),
                     qPrintable(row.caption));
        if (row.hasLimits)
            QVERIFY(row.minimum < row.maximum && row.fullScaleCount > 0);
    }
}

QTEST_MAIN(tst_rangecodes)
#include "tst_rangecodes.moc"
