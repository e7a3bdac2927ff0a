/*
 * Checks conversions between numbers, registers, bits and text, the functions that build Modbus
 * data units, and the constant tables the program shows or indexes. Most tests come in pairs: a
 * function ending in _data fills a table of rows, and its partner runs once per row, fetches the
 * columns by name and compares. A new case is therefore usually just a new row, but the type in
 * addColumn, the value streamed in and the type in QFETCH have to agree. The tests share no state
 * and can run in any order.
 */
#include <QtTest>
#include <QModbusDevice>

#include <cstddef>

#include "convert.h"
#include "dataunits.h"
#include "modulcolumns.h"
#include "candefs.h"
#include "updatedefs.h"

// Makes the type known to Qt's meta-type system, which addColumn and QFETCH need for a column of
// data units. It has to stand before their first use.
Q_DECLARE_METATYPE(QModbusDataUnit)

class tst_convert : public QObject
{
    Q_OBJECT

private slots:
    void hexPadding_data();
    void hexPadding();
    void binPadding_data();
    void binPadding();
    void hexParsing_data();
    void hexParsing();
    void registersToText_data();
    void registersToText();
    void dumps();
    void byteArrayKeepsEveryByte();
    void setBit_data();
    void setBit();
    void numberTexts();
    void decimalCounts_data();
    void decimalCounts();
    void floatWords_data();
    void floatWords();

    void builders_data();
    void builders();
    void replyLengthIsBounded();
    void dataUnitText_data();
    void dataUnitText();

    void tablesFilled();
    void tableEntries_data();
    void tableEntries();
    void updateLocation();
};

// The count is the number of whole units of the given decimal place, with the rest cut toward
// zero. For example, 1.25 with places 1 is 12.5 tenths and gives 12.
void tst_convert::decimalCounts_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<int>("places");
    QTest::addColumn<qint64>("count");

    // Values whose binary form lies just below the decimal one.
    QTest::newRow("1.15 in hundredths") << 1.15 << 2 << 2 << qint64(115);
    // In double arithmetic 0.29 * 100 is slightly less than 29, so a plain cast to an integer
    // would give 28.
    QTest::newRow("0.29 in hundredths") << 0.29 << 2 << 2 << qint64(29);
    QTest::newRow("0.007 in thousandths") << 0.007 << 3 << 3 << qint64(7);
    QTest::newRow("9.99 in hundredths") << 9.99 << 2 << 2 << qint64(999);
    QTest::newRow("1.25 in tenths") << 1.25 << 2 << 1 << qint64(12);
    QTest::newRow("2.3 in tenths") << 2.3 << 2 << 1 << qint64(23);
    QTest::newRow("12.5 whole") << 12.5 << 2 << 0 << qint64(12);
    QTest::newRow("0.5 whole") << 0.5 << 2 << 0 << qint64(0);
    // -3.57 is -35.7 tenths; cutting toward zero gives -35, where rounding down would give -36.
    QTest::newRow("negative toward zero") << -3.57 << 2 << 1 << qint64(-35);
}

void tst_convert::decimalCounts()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(int, places);
    QFETCH(qint64, count);
    QCOMPARE(decimalCount(value, decimals, places), count);
}

// The low word comes first in the pair: 25.0f has the bits 0x41C80000, which split into low 0x0000
// and high 0x41C8.
void tst_convert::floatWords_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<quint16>("low");
    QTest::addColumn<quint16>("high");

    QTest::newRow("25") << 25.0f << quint16(0x0000) << quint16(0x41C8);
    QTest::newRow("-12.5") << -12.5f << quint16(0x0000) << quint16(0xC148);
    QTest::newRow("23.5") << 23.5f << quint16(0x0000) << quint16(0x41BC);
    // The one row with a low word other than zero, so it alone shows a low word that gets lost.
    QTest::newRow("999.99") << 999.99f << quint16(0xFF5C) << quint16(0x4479);
}

void tst_convert::floatWords()
{
    QFETCH(float, value);
    QFETCH(quint16, low);
    QFETCH(quint16, high);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(floatToWords(value), (QVector<quint16>{low, high}));
    // QCOMPARE allows floats a small tolerance; the exact bits are settled by the comparison of
    // words above.
    QCOMPARE(wordsToFloat(low, high), value);
}

void tst_convert::hexPadding_data()
{
    QTest::addColumn<quint32>("value");
    QTest::addColumn<uint>("width");
    QTest::addColumn<QString>("expected");

    QTest::newRow("address") << quint32(200) << 4u << "00C8";
    QTest::newRow("zero") << quint32(0) << 2u << "00";
    QTest::newRow("zero width") << quint32(255) << 0u << "FF";
    // The width is a minimum, not a limit: extra digits stay, so no part of the value is dropped.
    QTest::newRow("more digits than width") << quint32(0x12345) << 4u << "12345";
    QTest::newRow("negative as unsigned") << quint32(-1) << 4u << "FFFFFFFF";
    // Padding stops at sixteen zeros. Width 20 would need 19 zeros before the "1", but the result
    // is 17 characters long.
    QTest::newRow("at most sixteen zeros") << quint32(1) << 20u << QString(16, '0') + "1";
    QTest::newRow("upper case") << quint32(0xabcdef) << 8u << "00ABCDEF";
}

void tst_convert::hexPadding()
{
    QFETCH(quint32, value);
    QFETCH(uint, width);
    QFETCH(QString, expected);
    QCOMPARE(toHex(value, width), expected);
}

void tst_convert::binPadding_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("expected");

    QTest::newRow("padded") << 5 << 8 << "00000101";
    QTest::newRow("zero") << 0 << 0 << "0";
    // The cast to quint16 in binPadding() cuts 0x1FFFF to 0xFFFF, which leaves sixteen ones; width
    // 4 does not shorten them.
    QTest::newRow("low 16 bits only") << 0x1FFFF << 4 << QString(16, '1');
    // A negative width means no padding and is not an error.
    QTest::newRow("negative width") << 2 << -3 << "10";
    QTest::newRow("at most sixteen zeros") << 1 << 40 << QString(16, '0') + "1";
}

void tst_convert::binPadding()
{
    QFETCH(int, value);
    QFETCH(int, width);
    QFETCH(QString, expected);
    QCOMPARE(toBin(quint16(value), width), expected);
}

void tst_convert::hexParsing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("n");   // -1: hexToUInt on the whole text
    QTest::addColumn<quint32>("expected");

    QTest::newRow("plain") << "00C8" << -1 << quint32(200);
    QTest::newRow("lower case") << "c8" << -1 << quint32(200);
    // Text that cannot be read gives 0, so a caller cannot tell it from a real zero by the result
    // alone.
    QTest::newRow("not hex") << "zz" << -1 << quint32(0);
    QTest::newRow("empty") << "" << -1 << quint32(0);
    // Nine hex digits do not fit into 32 bits. The result is 0, not the low 32 bits of the number.
    QTest::newRow("too big for 32 bits") << "123456789" << -1 << quint32(0);
    QTest::newRow("right with prefix") << "0x00C8" << 4 << quint32(200);
    // Only the last four characters count, so "12345" is read as "2345".
    QTest::newRow("right cuts first digit") << "12345" << 4 << quint32(0x2345);
    QTest::newRow("right shorter than n") << "C8" << 4 << quint32(200);
    // The last four characters are the whole text here, prefix included, and the prefix must still
    // be accepted.
    QTest::newRow("right short prefix") << "0xC8" << 4 << quint32(200);
    // Digits are read as hex even when they look decimal: "200" gives 0x200, which is 512.
    QTest::newRow("right decimal looking") << "200" << 4 << quint32(0x200);
    QTest::newRow("right garbage") << "0xZZZZ" << 4 << quint32(0);
}

void tst_convert::hexParsing()
{
    QFETCH(QString, text);
    QFETCH(int, n);
    QFETCH(quint32, expected);
    if (n < 0)
        QCOMPARE(hexToUInt(text), expected);
    else
        QCOMPARE(hexRightToUInt(text, n), expected);
}

// Each register gives two characters, high byte first, and bytes outside 0x20 to 0x7F add nothing
// to the text. So 0x4142, 0x4300 becomes "A", "B", "C", and the closing zero disappears.
void tst_convert::registersToText_data()
{
    QTest::addColumn<QVector<quint16>>("words");
    QTest::addColumn<QString>("expected");

    QTest::newRow("name padded with zero") << QVector<quint16>{0x4142, 0x4300} << "ABC";
    // 0x41 is "A", while 0xC8 lies above 0x7F and is left out.
    QTest::newRow("high byte above 0x7F") << QVector<quint16>{0x41C8} << "A";
    QTest::newRow("only zeros") << QVector<quint16>{0x0000} << "";
    QTest::newRow("empty") << QVector<quint16>{} << "";
    QTest::newRow("control bytes skipped") << QVector<quint16>{0x0A41, 0x1F42} << "AB";
    QTest::newRow("bounds 0x20 and 0x7F kept") << QVector<quint16>{0x207F} << QString(" ") + QChar(0x7F);
    QTest::newRow("module name") << QVector<quint16>{0x4B58, 0x2D38, 0x4149, 0x0000} << "KX-8AI";
}

void tst_convert::registersToText()
{
    QFETCH(QVector<quint16>, words);
    QFETCH(QString, expected);
    // The leading :: is needed because the test function has the same name and would hide the free
    // function.
    QCOMPARE(::registersToText(words), expected);
}

void tst_convert::dumps()
{
    // The two dumps place their blanks differently: registersToHex puts one before each byte,
    // bytesToHex one after. Texts built around them depend on this.
    QCOMPARE(registersToHex({0x1234, 0x00AB}), QString(" 12 34 00 AB"));
    QCOMPARE(registersToHex({}), QString());
    QCOMPARE(bytesToHex(QByteArray("\x01\xA0", 2)), QString("01 A0 "));
    QCOMPARE(bytesToHex(QByteArray()), QString());
}

void tst_convert::byteArrayKeepsEveryByte()
{
    // The length is given because the second byte is zero, and the array would otherwise end after
    // "A". Each byte becomes the character with the same code, so 0xE9 is not treated as part of a
    // UTF-8 sequence.
    const QString text = byteArrayToString(QByteArray("\x41\x00\xE9", 3));
    QCOMPARE(text.size(), 3);
    QCOMPARE(text.at(0), QChar('A'));
    QCOMPARE(text.at(1).unicode(), ushort(0));
    QCOMPARE(text.at(2).unicode(), ushort(0xE9));
}

void tst_convert::setBit_data()
{
    QTest::addColumn<quint32>("word");
    QTest::addColumn<int>("bit");
    QTest::addColumn<bool>("on");
    QTest::addColumn<quint32>("expected");

    // 0xF is 1111 in binary; clearing bit 1 leaves 1101, which is 0xD.
    QTest::newRow("clear") << quint32(0xF) << 1 << false << quint32(0xD);
    // Bit numbers are taken modulo 32, so 33 means bit 1 and the result is 2.
    QTest::newRow("bit number wraps at 32") << quint32(0) << 33 << true << quint32(0x2);
    QTest::newRow("top bit") << quint32(0) << 31 << true << quint32(0x80000000);
    QTest::newRow("set already set") << quint32(0x4) << 2 << true << quint32(0x4);
    QTest::newRow("clear already clear") << quint32(0xA) << 0 << false << quint32(0xA);
}

void tst_convert::setBit()
{
    // QFETCH makes a local copy, and ::setBit changes that copy in place; the result is read back
    // from word.
    QFETCH(quint32, word);
    QFETCH(int, bit);
    QFETCH(bool, on);
    QFETCH(quint32, expected);
    ::setBit(word, bit, on);
    QCOMPARE(word, expected);
}

void tst_convert::numberTexts()
{
    QCOMPARE(intToString(-5), QString("-5"));
    QCOMPARE(intToString(0), QString("0"));
    // The second argument is an upper limit on digits: with 6 allowed, 2.5 gets no trailing zeros.
    QCOMPARE(floatToString(2.5f, 6), QString("2.5"));
    // the single-precision value is widened before it is formatted
    QCOMPARE(floatToString(0.1f, 10), QString("0.1000000015"));
}

void tst_convert::builders_data()
{
    QTest::addColumn<QModbusDataUnit>("unit");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");

    // Plain int copies, because the "type" column holds int and a streamed value must have exactly
    // the column's type.
    const int CO = QModbusDataUnit::Coils;
    const int DI = QModbusDataUnit::DiscreteInputs;
    const int IR = QModbusDataUnit::InputRegisters;
    const int HR = QModbusDataUnit::HoldingRegisters;

    QTest::newRow("coils") << coilsUnit(0x1234, 255) << CO << 0x1234 << 255;
    QTest::newRow("discrete") << discreteInputsUnit(7, 3) << DI << 7 << 3;
    QTest::newRow("input empty") << inputRegistersUnit(0x10, 0) << IR << 0x10 << 0;
    QTest::newRow("holding top address") << holdingRegistersUnit(0xFFFF, 1) << HR << 0xFFFF << 1;
    QTest::newRow("inputReg10") << inputReg10Unit() << IR << 0x10 << 1;
    // 200 and 212 are decimal addresses, while rows named by a number mean hex: "206" is 0x206, or
    // 518, the register right after 517.
    QTest::newRow("name") << modulNameUnit() << HR << 200 << 4;
    QTest::newRow("version") << modulVersionUnit() << HR << 212 << 4;
    QTest::newRow("slave address") << slaveAddressUnit() << HR << 512 << 1;
    QTest::newRow("baud") << baudCodeUnit() << HR << 513 << 1;
    QTest::newRow("protocol") << protocolUnit() << HR << 517 << 1;
    QTest::newRow("206") << holdingReg206Unit() << HR << 0x206 << 1;
    QTest::newRow("207") << holdingReg207Unit() << HR << 0x207 << 1;
    QTest::newRow("208") << holdingReg208Unit() << HR << 0x208 << 1;
    QTest::newRow("209") << holdingReg209Unit() << HR << 0x209 << 1;
    QTest::newRow("210") << holdingReg210Unit() << HR << 0x210 << 1;
    // The channel number is added to a base address: channel 2 on 0x210 gives 0x212, and channel 4
    // on 0x230 gives 0x234.
    QTest::newRow("210 channel") << holdingReg210ChannelUnit(2) << HR << 0x212 << 1;
    QTest::newRow("220 channel") << holdingReg220ChannelUnit(3) << HR << 0x223 << 1;
    QTest::newRow("230 channel") << holdingReg230ChannelUnit(4) << HR << 0x234 << 1;
    QTest::newRow("power-on value") << powerOnValueUnit(5) << HR << 0x305 << 1;
    QTest::newRow("safe value") << safeValueUnit(6) << HR << 0x316 << 1;
    QTest::newRow("kp") << pidKpUnit() << HR << 0x400 << 1;
    QTest::newRow("ki") << pidKiUnit() << HR << 0x401 << 1;
    QTest::newRow("pwm") << pidPwmUnit() << HR << 0x403 << 1;
    QTest::newRow("time") << pidTimeUnit() << HR << 0x404 << 1;
    QTest::newRow("setpoint") << pidSetpointUnit() << HR << 0x405 << 2;
    QTest::newRow("mode") << pidModeUnit() << HR << 0x406 << 1;
    QTest::newRow("500 channel") << holdingReg500ChannelUnit(1) << HR << 0x501 << 1;
    QTest::newRow("mask") << channelMaskUnit() << HR << 0x600 << 1;
    QTest::newRow("range") << channelRangeUnit(3) << HR << 0x703 << 1;
    QTest::newRow("display source") << displaySourceUnit(0) << HR << 0x800 << 1;
    QTest::newRow("804") << holdingReg804Unit() << HR << 0x804 << 1;
    QTest::newRow("display config") << displayConfigUnit() << HR << 0x806 << 1;
    QTest::newRow("display value") << displayValueUnit() << HR << 0x808 << 1;
    QTest::newRow("810") << holdingReg810Unit() << HR << 0x810 << 1;
    QTest::newRow("811") << holdingReg811Unit() << HR << 0x811 << 1;
    QTest::newRow("812") << holdingReg812Unit() << HR << 0x812 << 1;
    QTest::newRow("channel state") << channelStateUnit(7) << HR << 0x907 << 1;
    // The channel is added without a range check, so -1 on 0x700 gives 0x6FF. Keeping it in range
    // is up to the caller.
    QTest::newRow("negative channel unchecked") << channelRangeUnit(-1) << HR << 0x6FF << 1;
}

void tst_convert::builders()
{
    QFETCH(QModbusDataUnit, unit);
    QFETCH(int, type);
    QFETCH(int, address);
    QFETCH(int, count);

    QCOMPARE(int(unit.registerType()), type);
    QCOMPARE(unit.startAddress(), address);
    QCOMPARE(int(unit.valueCount()), count);
    // A built unit carries as many zeros as its count. The setValue(0, ...) calls in
    // dataUnitText_data rely on this, since QModbusDataUnit ignores an index beyond its values.
    QCOMPARE(unit.values(), QVector<quint16>(count, 0));
}

void tst_convert::replyLengthIsBounded()
{
    const QModbusDataUnit write = holdingValueUnit(0x700, 0xABCD);
    QCOMPARE(write.registerType(), QModbusDataUnit::HoldingRegisters);
    QCOMPARE(write.startAddress(), 0x700);
    QCOMPARE(write.values(), QVector<quint16>{0xABCD});

    // A reply can claim more values than it carries, or fewer.
    QModbusDataUnit claimsMore(QModbusDataUnit::InputRegisters, 0, QVector<quint16>{1, 2});
    // setValueCount() changes the count but not the vector. unitLength() takes the smaller of the
    // two, here 2 of a claimed 8, so a loop up to it stays inside the vector.
    claimsMore.setValueCount(8);
    QCOMPARE(unitLength(claimsMore), 2);
    QModbusDataUnit claimsFewer(QModbusDataUnit::InputRegisters, 0, QVector<quint16>{1, 2, 3});
    claimsFewer.setValueCount(1);
    QCOMPARE(unitLength(claimsFewer), 1);
    QCOMPARE(unitLength(QModbusDataUnit()), 0);
}

void tst_convert::dataUnitText_data()
{
    QTest::addColumn<QModbusDataUnit>("unit");
    QTest::addColumn<QString>("expected");

    QModbusDataUnit config = displayConfigUnit();
    config.setValue(0, 2);
    // A count of one gives the short "DATA: 0x" form; other counts give "BUF: " and a register
    // dump. The address is padded to at least four digits.
    QTest::newRow("one value") << config << "REG: HL A: 0806h L: 1 DATA: 0x2";

    QModbusDataUnit setpoint = pidSetpointUnit();
    setpoint.setValues({0x0001, 0x86A0});
    // Two blanks follow "BUF:" because the label ends with one and registersToHex starts with
    // another.
    QTest::newRow("two values") << setpoint << "REG: HL A: 0405h L: 2 BUF:  00 01 86 A0";

    QTest::newRow("no values") << inputRegistersUnit(0x10, 0) << "REG: IR A: 0010h L: 0 BUF: ";
    // A default unit has start address -1, shown as unsigned hex, and the type Invalid, shown as
    // "ER".
    QTest::newRow("default unit") << QModbusDataUnit() << "REG: ER A: FFFFFFFFh L: 0 BUF: ";

    QModbusDataUnit big = holdingRegistersUnit(0, 1);
    big.setValue(0, 0xABCD);
    QTest::newRow("upper case value") << big << "REG: HL A: 0000h L: 1 DATA: 0xABCD";

    QModbusDataUnit small = coilsUnit(0x12345 & 0xFFFF, 1);
    small.setValue(0, 0x000A);
    QTest::newRow("no leading zeros") << small << "REG: CO A: 2345h L: 1 DATA: 0xA";

    // The start address is an int, so five hex digits are kept and not cut to 16 bits.
    QModbusDataUnit wide(QModbusDataUnit::DiscreteInputs, 0x12345, 0);
    QTest::newRow("five digit address") << wide << "REG: DI A: 12345h L: 0 BUF: ";

    // count and vector disagree: the count decides
    QModbusDataUnit countOnly(QModbusDataUnit::HoldingRegisters, 1, 0);
    // The vector stays empty while the count is 1, and a value that is not there reads as 0, hence
    // "0x0".
    countOnly.setValueCount(1);
    QTest::newRow("count without values") << countOnly << "REG: HL A: 0001h L: 1 DATA: 0x0";

    QModbusDataUnit shortCount(QModbusDataUnit::HoldingRegisters, 1, QVector<quint16>{5, 6});
    shortCount.setValueCount(1);
    QTest::newRow("count smaller than vector") << shortCount << "REG: HL A: 0001h L: 1 DATA: 0x5";
}

void tst_convert::dataUnitText()
{
    QFETCH(QModbusDataUnit, unit);
    QFETCH(QString, expected);
    QCOMPARE(dataUnitToString(unit), expected);
}

// Each table is sized in its header; an initializer list that falls short
// leaves null texts at the end. Returns the first entry that is empty
// though it should not be (or the other way round), or an empty text.
template <std::size_t N>
static QString misfilledEntry(const char *name, const QString (&table)[N], std::size_t emptyAt = N)
{
    for (std::size_t i = 0; i < N; ++i) {
        // By default emptyAt is N, which no index reaches, so each entry must be filled. With
        // emptyAt 3, entry 3 must be empty and the others must not be.
        if (table[i].isEmpty() != (i == emptyAt))
            return QStringLiteral("%1[%2]").arg(QLatin1String(name)).arg(i);
    }
    return QString();
}

void tst_convert::tablesFilled()
{
    // Comparing texts rather than a bool lets a failure name the entry, for example "BaudList[9]".
    QCOMPARE(misfilledEntry("SeriesList", SeriesList), QString());
    QCOMPARE(misfilledEntry("ModulKindList", ModulKindList), QString());
    QCOMPARE(misfilledEntry("ProtocolList", ProtocolList), QString());
    QCOMPARE(misfilledEntry("ParityList", ParityList), QString());
    QCOMPARE(misfilledEntry("StateList", StateList), QString());
    QCOMPARE(misfilledEntry("BaudList", BaudList), QString());
    // Only the unused protocol kind is empty.
    QCOMPARE(misfilledEntry("ProtocolKindList", ProtocolKindList, 3), QString());
    QCOMPARE(misfilledEntry("AccessList", AccessList), QString());
    QCOMPARE(misfilledEntry("RegTypeList", RegTypeList), QString());
    QCOMPARE(misfilledEntry("SeriaList", SeriaList), QString());
    QCOMPARE(misfilledEntry("ModulColumns", ModulColumns), QString());
    QCOMPARE(misfilledEntry("CanModulNames", CanModulNames), QString());

    // The baud rates are numbers, in rising order from 1200.
    int previous = 1199;
    // previous starts at 1199 so that 1200 passes the strict comparison. A repeated rate fails as
    // well as a falling one, and so does an entry that is not a number.
    for (const QString &entry : BaudList) {
        bool ok = false;
        const int baud = entry.toInt(&ok);
        QVERIFY2(ok && baud > previous, qPrintable(entry));
        previous = baud;
    }
}

void tst_convert::tableEntries_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("expected");

    // RegTypeList and StateList are indexed with Qt's own enum values, so their entries must keep
    // the order of those enums.
    QTest::newRow("HL") << RegTypeList[QModbusDataUnit::HoldingRegisters] << "HL";
    QTest::newRow("ER") << RegTypeList[QModbusDataUnit::Invalid] << "ER";
    QTest::newRow("IR") << RegTypeList[QModbusDataUnit::InputRegisters] << "IR";
    QTest::newRow("connected") << StateList[QModbusDevice::ConnectedState] << "Соединение установленно";
    QTest::newRow("closing") << StateList[QModbusDevice::ClosingState] << "Порт закрыт";
    // The first entry is a single blank, not an empty text, so tablesFilled() counts it as filled.
    // Entry 3 of ProtocolKindList, by contrast, is really empty.
    QTest::newRow("series blank") << SeriesList[0] << " ";
    QTest::newRow("kind blank") << ModulKindList[0] << " ";
    QTest::newRow("protocol blank") << ProtocolList[0] << " ";
    QTest::newRow("protocol kind empty") << ProtocolKindList[3] << "";
    QTest::newRow("counters two blanks") << ModulKindList[5] << "C  Счетчики";
    QTest::newRow("relays two blanks") << ModulKindList[6] << "R  Реле";
    // Rows that read the last index catch an entry dropped or inserted earlier in the list, which
    // would shift those behind it.
    QTest::newRow("last kind") << ModulKindList[14] << "THP Датчик ТДВ";
    QTest::newRow("WR not RW") << AccessList[0] << "WR";
    QTest::newRow("RO") << AccessList[2] << "RO";
    QTest::newRow("first baud") << BaudList[0] << "1200";
    QTest::newRow("last baud") << BaudList[9] << "256000";
    QTest::newRow("last seria") << SeriaList[8] << "XP seria";
    QTest::newRow("last column") << ModulColumns[14] << "Тригеры";
    QTest::newRow("last CAN name") << CanModulNames[7] << "KXS-8TI-CAN";
}

void tst_convert::tableEntries()
{
    QFETCH(QString, entry);
    QFETCH(QString, expected);
    QCOMPARE(entry, expected);
}

void tst_convert::updateLocation()
{
    // The two parts are joined with nothing between them, so UpdateUrl has to end with a slash;
    // the path check below fails if it does not.
    const QUrl url(UpdateUrl + UpdateFile);
    QVERIFY(url.isValid());
    QCOMPARE(url.scheme(), QString("https"));
    QVERIFY(!url.host().isEmpty());
    QCOMPARE(url.path(), QString("/images/editor/downloads/software/updates/update.json"));
    QCOMPARE(UpdateFile, QString("update.json"));
}

// Runs without an application object, as these tests need no event loop. The .moc file is included
// below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_APPLESS_MAIN(tst_convert)
#include "tst_convert.moc"
