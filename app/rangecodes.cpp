/*
 * Looks up module codes and display texts in fixed tables, mostly in both directions with one
 * function: the argument is compared with texts and codes alike, and the other half of the
 * matching row is returned. Range captions and baud rates come from tables defined elsewhere;
 * formats, filters and rise rates are held here. Nothing is changed at run time.
 */
#include "rangecodes.h"

#include "convert.h"
#include "portdefs.h"
#include "rangetables.h"

namespace {
struct CodeText
{
    const char *text;
    const char *code;
};

const CodeText DataFormats[] = {
    {"Инженерные Единицы", "00"},
    {"% от шкалы", "01"},
    {"2-байтный щеснадцатиричный", "10"},
    {"Омы", "11"},
};

const CodeText Filters[] = {
    {"60 Гц", "0"},
    {"50 Гц", "1"},
};

// Kept outside the rate tables, because its code 0000 comes before the code of their first entry.
const char Immediate[] = "Мгновенно";
const char ImmediateCode[] = "0000";

// Codes "0001".."1111" in order; each doubles the rate of the one before.
const char *const RiseRates1[15] = {"0.0625", "0.125", "0.25", "0.5",  "1.0",   "2.0",   "4.0",  "8.0",
                                    "16.0",   "32.0",  "64.0", "128.0", "256.0", "512.0", "1024.0"};
const char *const RiseRates2[15] = {"0.125", "0.25",  "0.5",   "1.0",   "2.0",    "4.0",    "8.0",  "16.0",
                                    "32.0",  "64.0",  "128.0", "256.0", "512.0",  "1024.0", "2048.0"};

const char *const *riseRates(int table)
{
    return table == 1 ? RiseRates1 : table == 2 ? RiseRates2 : nullptr;
}

// The code is the index plus one in four binary digits: index 0 gives "0001", 4 gives "0101" and
// 14 gives "1111". A larger index would need a fifth digit.
QString riseCode(int index)
{
    return QString::number(index + 1, 2).rightJustified(4, QLatin1Char('0'));
}

// Searches both columns row by row. Texts are UTF-8 because of the Cyrillic, codes plain Latin-1.
template <int N>
QString translate(const CodeText (&table)[N], const QString &text)
{
    for (const CodeText &row : table) {
        if (text == QString::fromUtf8(row.text))
            return QString::fromLatin1(row.code);
        if (text == QLatin1String(row.code))
            return QString::fromUtf8(row.text);
    }
    return QString();
}

QStringList texts(const RangeTable &table)
{
    QStringList list;
    for (const RangeItem &item : table)
        list << item.text;
    return list;
}
} // namespace

QString rangeName(uint code)
{
    // The bound is tested before the cast, so a large value cannot become a negative int.
    const RangeCodeRow *row = code <= 0xFF ? findRangeCode(int(code)) : nullptr;
    return row ? row->caption : QString();
}

QStringList rangeList(const QString &kind)
{
    if (kind.contains(QLatin1String("TI")))
        return texts(CaptionListTI);
    if (kind.contains(QLatin1String("AI")))
        return texts(AnalogInputRanges);
    if (kind.contains(QLatin1String("RTD")))
        return texts(CaptionListRTD);
    if (kind.contains(QLatin1String("AO")))
        return texts(CaptionListAO);
    if (kind.contains(QLatin1String("2C")) || kind.contains(QLatin1String("4C")))
        return texts(CounterModeRanges);
    return {};
}

QString baudRateCode(int baudRate)
{
    // The modules count their rates from code 03 (1200) up to 0A (115200).
    const int ModulRates = 8;
    // Position and code are tied by a fixed offset of 3: 9600 at index 3 gives "06". Reordering
    // BaudList would change the codes, and entries past the eighth are not searched.
    for (int i = 0; i < ModulRates; ++i) {
        if (BaudList[i].toInt() == baudRate)
            return toHex(quint32(i + 3), 2);
    }
    return QString();
}

QString dataFormatCode(const QString &text)
{
    return translate(DataFormats, text);
}

QString filterCode(const QString &text)
{
    return translate(Filters, text);
}

QString riseRateCode(const QString &text, int table)
{
    // Tested before the table is chosen, so this pair is translated even for an unknown table
    // number.
    if (text == QString::fromUtf8(Immediate))
        return QString::fromLatin1(ImmediateCode);
    if (text == QLatin1String(ImmediateCode))
        return QString::fromUtf8(Immediate);
    if (const char *const *rates = riseRates(table)) {
        for (int i = 0; i < 15; ++i) {
            // Rates contain a decimal point and codes do not, so one argument cannot match both.
            if (text == QLatin1String(rates[i]))
                return riseCode(i);
            if (text == riseCode(i))
                return QString::fromLatin1(rates[i]);
        }
    }
    return QStringLiteral("-1");
}

QStringList riseRateTexts(int table)
{
    QStringList list;
    if (const char *const *rates = riseRates(table)) {
        for (int i = 0; i < 15; ++i)
            list << QString::fromLatin1(rates[i]);
        list << QString::fromUtf8(Immediate);
    }
    return list;
}
