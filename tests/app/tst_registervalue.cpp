/*
 * Checks how typed text becomes Modbus register words, and how a refusal reaches the user. Each
 * row of a table pairs a field name and a text with the words or the error expected; the test body
 * turns the name into a RegisterField, passes both to readRegisterValue and compares the whole
 * result. A second test hands a refused and an accepted result to acceptRegisterValue, which is
 * where the warning box appears. Rows and the name lookup share plain strings, so a new kind of
 * field needs a branch in the lookup before a row can use it.
 */
#include <QtTest>
#include <QWidget>

#include "modaldialoghelper.h"
#include "registervalue.h"

using Words = QVector<quint16>;
// Qt Test carries table cells as QVariant, so the column type has to be known to the meta-type
// system.
Q_DECLARE_METATYPE(Words)

namespace {

// Lets a row name its field by a string, so a failing row stays readable. The match is exact,
// including case and blanks.
RegisterField fieldNamed(const QString &name)
{
    if (name == QLatin1String("word"))
        return RegisterField::word();
    if (name == QLatin1String("signed"))
        return RegisterField::signedWord();
    // The true argument selects hexadecimal input: "1A" gives 26 here, while the decimal field
    // above refuses "0x10" as not a number.
    if (name == QLatin1String("hex word"))
        return RegisterField::word(true);
    if (name == QLatin1String("hex signed"))
        return RegisterField::signedWord(true);
    if (name == QLatin1String("pair high"))
        return RegisterField::pair(WordOrder::HighFirst);
    if (name == QLatin1String("pair low"))
        return RegisterField::pair(WordOrder::LowFirst);
    if (name == QLatin1String("hex pair low"))
        return RegisterField::pair(WordOrder::LowFirst, true);
    if (name == QLatin1String("float low"))
        return RegisterField::float32(WordOrder::LowFirst);
    if (name == QLatin1String("float high"))
        return RegisterField::float32(WordOrder::HighFirst);
    if (name == QLatin1String("0..255"))
        return RegisterField::limits(0, 255);
    // The upper limit does not fit 16 bits, hence the count of two registers and the word order.
    if (name == QLatin1String("-1000..1000000 pair"))
        return RegisterField::limits(-1000, 1000000, 2, WordOrder::HighFirst);
    // The first two arguments are limits in register counts and the third is counts per unit:
    // 1/100 and 999/100 give 0.01..9.99.
    if (name == QLatin1String("0.01..9.99"))
        return RegisterField::scaled(1, 999, 100);
    if (name == QLatin1String("1..99.9"))
        return RegisterField::scaled(10, 999, 10);
    if (name == QLatin1String("-1.5..1.5"))
        return RegisterField::scaled(-15, 15, 10);
    // A mistyped field name aborts the whole run here instead of quietly testing a default field.
    qFatal("no field %s", qPrintable(name));
    return {};
}

// Expected for text that does not parse. Text that parses but does not fit gets a range message
// instead, and the rows keep the two apart.
const QString NotNumber = QStringLiteral("Данные не число");

} // namespace

class tst_registervalue : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this slot with read() by the _data suffix and calls it first; read() then runs
    // once per row.
    void read_data();
    void read();
    void refusalIsShown();
};

void tst_registervalue::read_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Words>("words");     // empty: refused
    QTest::addColumn<QString>("error");

    const QString word = QStringLiteral("Значение вне диапазона 0..65535");
    // The range joins both readings of 16 bits: the lowest signed value up to the highest unsigned
    // one. The pair range below does the same for 32 bits.
    const QString signedWord = QStringLiteral("Значение вне диапазона -32768..65535");
    const QString pair = QStringLiteral("Значение вне диапазона -2147483648..4294967295");

    // One register, decimal.
    QTest::newRow("word 0") << "word" << "0" << Words{0} << "";
    QTest::newRow("word max") << "word" << "65535" << Words{65535} << "";
    QTest::newRow("word blanks around") << "word" << "  250 " << Words{250} << "";
    QTest::newRow("word plus sign") << "word" << "+7" << Words{7} << "";
    QTest::newRow("word above") << "word" << "65536" << Words{} << word;
    QTest::newRow("word negative") << "word" << "-1" << Words{} << word;
    // Too many digits for a 64-bit integer must still give the range message, not the "not a
    // number" one.
    QTest::newRow("word huge") << "word" << "99999999999999999999999" << Words{} << word;
    QTest::newRow("word empty") << "word" << "" << Words{} << NotNumber;
    QTest::newRow("word blank") << "word" << "   " << Words{} << NotNumber;
    QTest::newRow("word letters") << "word" << "abc" << Words{} << NotNumber;
    QTest::newRow("word comma") << "word" << "1,5" << Words{} << NotNumber;
    QTest::newRow("word point") << "word" << "1.5" << Words{} << NotNumber;
    QTest::newRow("word exponent") << "word" << "1e3" << Words{} << NotNumber;
    QTest::newRow("word inner blank") << "word" << "1 2" << Words{} << NotNumber;
    QTest::newRow("decimal field refuses 0x") << "word" << "0x10" << Words{} << NotNumber;
    QTest::newRow("word sign alone") << "word" << "-" << Words{} << NotNumber;

    // Signed input: two's complement.
    QTest::newRow("signed -100") << "signed" << "-100" << Words{0xFF9C} << "";
    QTest::newRow("signed min") << "signed" << "-32768" << Words{0x8000} << "";
    // 65535 gives the same register pattern that -1 has in two's complement; a signed field takes
    // the unsigned spelling too.
    QTest::newRow("signed max unsigned") << "signed" << "65535" << Words{0xFFFF} << "";
    QTest::newRow("signed below") << "signed" << "-32769" << Words{} << signedWord;

    // Hexadecimal fields: with or without 0x, either case, no sign.
    QTest::newRow("hex 1A") << "hex word" << "1A" << Words{26} << "";
    QTest::newRow("hex 0x1a") << "hex word" << "0x1a" << Words{26} << "";
    QTest::newRow("hex 0XFFFF") << "hex word" << "0XFFFF" << Words{0xFFFF} << "";
    // Hexadecimal 10000 is 65536, one past the top. The message states the limits in decimal even
    // for a hexadecimal field.
    QTest::newRow("hex too long") << "hex word" << "10000" << Words{} << word;
    QTest::newRow("hex no digits") << "hex word" << "0x" << Words{} << NotNumber;
    QTest::newRow("hex not hex") << "hex word" << "1G" << Words{} << NotNumber;
    // Even a signed field takes no minus in hexadecimal; a negative value is typed as its pattern,
    // as FF9C for -100 in the next row.
    QTest::newRow("hex sign") << "hex signed" << "-1" << Words{} << NotNumber;
    QTest::newRow("hex signed pattern") << "hex signed" << "FF9C" << Words{0xFF9C} << "";
    QTest::newRow("hex beyond 64 bits") << "hex word" << "FFFFFFFFFFFFFFFFF" << Words{} << word;

    // Pairs in both word orders.
    QTest::newRow("pair high first") << "pair high" << "305419896" << Words{0x1234, 0x5678} << "";
    // 305419896 is 0x12345678, so low first puts 0x5678 ahead of 0x1234.
    QTest::newRow("pair low first") << "pair low" << "305419896" << Words{0x5678, 0x1234} << "";
    QTest::newRow("pair -1") << "pair high" << "-1" << Words{0xFFFF, 0xFFFF} << "";
    QTest::newRow("pair min") << "pair low" << "-2147483648" << Words{0, 0x8000} << "";
    QTest::newRow("pair max") << "pair high" << "4294967295" << Words{0xFFFF, 0xFFFF} << "";
    QTest::newRow("pair above") << "pair high" << "4294967296" << Words{} << pair;
    QTest::newRow("pair below") << "pair low" << "-2147483649" << Words{} << pair;
    QTest::newRow("hex pair low first") << "hex pair low" << "0x00010002" << Words{2, 1} << "";

    // IEEE 754 single precision in two registers.
    const QString floatRange = QStringLiteral("Значение вне диапазона -3.40282e+38..3.40282e+38");
    QTest::newRow("float 1 low first") << "float low" << "1" << Words{0x0000, 0x3F80} << "";
    QTest::newRow("float 1 high first") << "float high" << "1" << Words{0x3F80, 0x0000} << "";
    QTest::newRow("float -2.5") << "float high" << "-2.5" << Words{0xC020, 0x0000} << "";
    // Exponents are accepted for floats, unlike in the integer and scaled fields: 1000 is
    // 0x447A0000.
    QTest::newRow("float exponent") << "float high" << "1e3" << Words{0x447A, 0x0000} << "";
    QTest::newRow("float point only") << "float high" << ".5" << Words{0x3F00, 0x0000} << "";
    QTest::newRow("float beyond range") << "float high" << "1e39" << Words{} << floatRange;
    QTest::newRow("float comma") << "float low" << "1,5" << Words{0x0000, 0x3FC0} << "";
    // A float holds about seven significant digits: a value it does not
    // hold to the digits typed is refused with the value it would hold.
    QTest::newRow("float 0.1") << "float high" << "0.1" << Words{0x3DCC, 0xCCCD} << "";
    QTest::newRow("float 16777216") << "float high" << "16777216" << Words{0x4B80, 0x0000} << "";
    // 16777216 is 2^24; above it neighbouring floats are 2 apart, so 16777217 has no float of its
    // own.
    QTest::newRow("float 16777217") << "float high" << "16777217" << Words{}
                                    << "Регистр float не хранит 16777217 точно: ближайшее значение 16777216";
    // Smaller than the least subnormal float, so it would be stored as 0 and the typed value lost.
    QTest::newRow("float 1e-50") << "float high" << "1e-50" << Words{}
                                 << "Регистр float не хранит 1e-50 точно: ближайшее значение 0";
    // A subnormal has fewer significant bits, yet it still holds the single digit typed here, so
    // it is accepted.
    QTest::newRow("float 1e-40 subnormal") << "float high" << "1e-40" << Words{0x0001, 0x16C2} << "";
    // Typed zero is no loss of precision, and the minus survives as the sign bit 0x8000 in the
    // high word.
    QTest::newRow("float zero") << "float high" << "-0.000" << Words{0x8000, 0x0000} << "";
    QTest::newRow("float two commas") << "float low" << "1,5,0" << Words{} << NotNumber;
    QTest::newRow("float text") << "float low" << "nan" << Words{} << NotNumber;
    QTest::newRow("float empty") << "float low" << "" << Words{} << NotNumber;

    // A field's own limits.
    QTest::newRow("own limits top") << "0..255" << "255" << Words{255} << "";
    QTest::newRow("own limits above")
        << "0..255" << "256" << Words{} << QStringLiteral("Значение вне диапазона 0..255");
    // -1000 is 0xFFFFFC18 in 32 bits: the sign extends through the high word.
    QTest::newRow("own pair limits") << "-1000..1000000 pair" << "-1000" << Words{0xFFFF, 0xFC18} << "";
    QTest::newRow("own pair limits below") << "-1000..1000000 pair" << "-1001" << Words{}
                                           << QStringLiteral("Значение вне диапазона -1000..1000000");

    // Decimal fields: exact counts, a value between two steps refused; ","
    // as the point.
    const QString kp = QStringLiteral("Значение вне диапазона 0.01..9.99");
    // 9.99 has no exact binary form, so a conversion that truncated a scaled double could land one
    // count short of 999.
    QTest::newRow("scaled top exact") << "0.01..9.99" << "9.99" << Words{999} << "";
    QTest::newRow("scaled bottom") << "0.01..9.99" << "0.01" << Words{1} << "";
    QTest::newRow("scaled comma") << "0.01..9.99" << "0,5" << Words{50} << "";
    QTest::newRow("scaled whole") << "0.01..9.99" << "3" << Words{300} << "";
    QTest::newRow("scaled point only") << "0.01..9.99" << ".7" << Words{70} << "";
    QTest::newRow("scaled trailing point") << "0.01..9.99" << "2." << Words{200} << "";
    // 1.25 times 10 is 12.5 counts, inside the limits but not whole. The next row's 1.20 gives 12
    // and passes.
    QTest::newRow("scaled between steps") << "1..99.9" << "1.25" << Words{} << "Значение не кратно шагу 0.1";
    QTest::newRow("scaled trailing zeros") << "1..99.9" << "1.20" << Words{12} << "";
    QTest::newRow("scaled top") << "1..99.9" << "99.9" << Words{999} << "";
    QTest::newRow("scaled just above") << "0.01..9.99" << "9.991" << Words{} << kp;
    // 0.005 is half a count, so it is both below the limit and between steps; the range message
    // takes precedence, as it does for 9.991 above.
    QTest::newRow("scaled below") << "0.01..9.99" << "0.005" << Words{} << kp;
    QTest::newRow("scaled 10") << "0.01..9.99" << "10" << Words{} << kp;
    QTest::newRow("scaled huge") << "0.01..9.99" << "1" + QString(60, '0') << Words{} << kp;
    QTest::newRow("scaled letters") << "0.01..9.99" << "abc" << Words{} << NotNumber;
    QTest::newRow("scaled point alone") << "0.01..9.99" << "." << Words{} << NotNumber;
    QTest::newRow("scaled two points") << "0.01..9.99" << "1.2.3" << Words{} << NotNumber;
    QTest::newRow("scaled exponent") << "0.01..9.99" << "1e0" << Words{} << NotNumber;
    QTest::newRow("scaled negative between steps") << "-1.5..1.5" << "-1.29" << Words{} << "Значение не кратно шагу 0.1";
    // -1.2 times 10 is -12, stored as 0xFFF4.
    QTest::newRow("scaled negative") << "-1.5..1.5" << "-1.2" << Words{0xFFF4} << "";
    QTest::newRow("scaled negative limit") << "-1.5..1.5" << "-1.51" << Words{}
                                           << QStringLiteral("Значение вне диапазона -1.5..1.5");
}

void tst_registervalue::read()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(Words, words);
    QFETCH(QString, error);

    const RegisterValue v = readRegisterValue(text, fieldNamed(field));
    // Success is derived from the words column, so a row that expects success must list at least
    // one word.
    QCOMPARE(v.ok, !words.isEmpty());
    // Compared for refused rows too: a refusal must carry no words, and an accepted value no error
    // text.
    QCOMPARE(v.words, words);
    QCOMPARE(v.error, error);
}

// The refusal reaches the user as a warning with the caller's caption; an
// accepted value shows nothing.
void tst_registervalue::refusalIsShown()
{
    QWidget parent;
    ModalDialogHelper dialogs;
    // The answer is registered before the call that may open the box.
    dialogs.answerMessageBox(QMessageBox::Ok);
    // Reading alone shows nothing; it returns the verdict, and acceptRegisterValue turns that into
    // a warning and a false result.
    const RegisterValue refused = readRegisterValue(QStringLiteral("70000"), RegisterField::word());
    QVERIFY(!acceptRegisterValue(&parent, QStringLiteral("Запись данных"), refused));
    QVERIFY(dialogs.waitAnswered(1));
    QCOMPARE(dialogs.titles(), QStringList{QStringLiteral("Запись данных")});
    QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Значение вне диапазона 0..65535")});

    const RegisterValue accepted = readRegisterValue(QStringLiteral("7"), RegisterField::word());
    QVERIFY(acceptRegisterValue(&parent, QStringLiteral("Запись данных"), accepted));
    // Still the one title from the refusal, so accepting 7 opened no second box.
    QCOMPARE(dialogs.titles().size(), 1);
    QVERIFY(dialogs.unexpected().isEmpty());
}

// The QWidget above needs a QApplication, which this macro creates in a widgets build. The moc
// include follows because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_registervalue)
#include "tst_registervalue.moc"
