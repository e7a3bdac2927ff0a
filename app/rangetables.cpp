/*
 * Turns the numeric range, state and fault codes of I/O modules into the texts, scales and limits
 * shown for them. A range or fault code is found by linear search: findRangeItem() serves the
 * RangeTable lists, while findOutputRange() and findRangeCode() run the same loop over row types
 * of their own. State texts are plain arrays indexed by the value itself. One code, 0x20 for
 * instance, stands in several tables and nothing ties the copies together, so a changed range has
 * to be followed through them. The tables are built during static initialization, so static
 * initializers in other source files must not read them.
 */
#include "rangetables.h"

// Walks the table from the front, so of two items with one code the first would win. The pointer
// leads into the table's own storage: it holds only while that table lives and is not modified, so
// do not keep the result of a search in a temporary table. Codes have gaps (in ThermocoupleRanges
// 0x06 is followed by 0x0E), which is why the code is compared and never used as an index.
const RangeItem *findRangeItem(const RangeTable &table, int code)
{
    for (const RangeItem &item : table) {
        if (item.code == code)
            return &item;
    }
    // Null is the sign of an unknown code; a zero code could not serve, since 0x00 is a real range
    // and 0 a real fault status.
    return nullptr;
}

// Returns the text by value, so unlike the item pointer it may outlive the table. The blanks that
// pad an item come along: 0x09 in AnalogInputRanges starts with one blank and ends with four,
// which matters to a caller that compares or joins texts.
QString rangeText(const RangeTable &table, int code)
{
    const RangeItem *item = findRangeItem(table, code);
    return item ? item->text : QString();
}

// The fallback stands in for a missing item, not for a missing scale. With CounterModeRanges, code
// 0x50 is found and gives its stored 0.0 whatever the fallback is, so a caller that divides by the
// result must check for zero. With AnalogInputRanges and a fallback of 1.0, 0x0B gives 0.5 and
// 0x0E, which is not listed there, gives 1.0.
double rangeFullScale(const RangeTable &table, int code, double fallback)
{
    const RangeItem *item = findRangeItem(table, code);
    return item ? item->fullScale : fallback;
}

// --- analog inputs --------------------------------------------------------

const RangeTable AnalogInputRanges = {
    {0x08, QStringLiteral(" [08] -/+ 10 В   "), 10.0},
    {0x09, QStringLiteral(" [09] -/+ 5 В    "), 5.0},
    {0x0A, QStringLiteral(" [0A] -/+ 1 В    "), 1.0},
    {0x0B, QStringLiteral(" [0B] -/+ 500 мВ "), 0.5},
    {0x0C, QStringLiteral(" [0C] -/+ 150 мВ "), 0.15},
    {0x0D, QStringLiteral(" [0D] -/+ 20 мА  "), 20.0},
};

// The order is the meaning here: stateText() uses the state value as the index and takes the array
// size as its bound. State 1 gives "Разрыв"; 3 or -1 falls outside and gives the text passed as
// `other`. Inserting an entry in the middle would shift the texts after it.
const QString AnalogWireStateList[3] = {
    QStringLiteral("Нормально"), QStringLiteral("Разрыв"), QStringLiteral("Корт.зам.")};

// Has to be passed to stateText() as `other`; without it a state outside the list shows as an
// empty string.
const QString AnalogWireStateOther = QStringLiteral("Недоступен");

// A bool converts straight to the index: false gives entry 0, true entry 1.
const QString AiChanelStateList[2] = {
    QStringLiteral("Блокирован"), QStringLiteral("Разблокирован")};

// Entry 0 matches AiChanelStateList and entry 1 does not, so the two arrays cannot be swapped for
// each other.
const QString Ai4ChanelStateList[2] = {
    QStringLiteral("Блокирован"), QStringLiteral("Канал включен")};

// --- thermocouple inputs ----------------------------------------------------

const RangeTable ThermocoupleRanges = {
    {0x00, QStringLiteral(" [00] -/+ 15 мВ      "), 15.0},
    {0x01, QStringLiteral(" [01] -/+ 50 мВ      "), 50.0},
    {0x02, QStringLiteral(" [02] -/+ 100 мВ     "), 100.0},
    {0x03, QStringLiteral(" [03] -/+ 500 мВ     "), 500.0},
    {0x04, QStringLiteral(" [04] -/+ 1 В        "), 1.0},
    {0x05, QStringLiteral(" [05] -/+ 2.5 В      "), 2.5},
    {0x06, QStringLiteral(" [06] -/+ 20 мА      "), 20.0},
    {0x0E, QStringLiteral(" [0E] J -210 +1200°C "), 1200.0},
    {0x0F, QStringLiteral(" [0F] K -100 +1200°C "), 1372.0},
    {0x10, QStringLiteral(" [10] T -100 +400°C  "), 400.0},
    {0x11, QStringLiteral(" [11] E -100 +1000°C "), 1000.0},
    {0x12, QStringLiteral(" [12] R +500 +1750°C "), 1768.0},
    {0x13, QStringLiteral(" [13] S -500 +1750°C "), 1768.0},
    {0x14, QStringLiteral(" [14] B 0 +1820°C    "), 1820.0},
    {0x15, QStringLiteral(" [15] N -100 +1300°C "), 1300.0},
    {0x17, QStringLiteral(" [17] L -100 +800°C  "), 800.0},
};

// --- analog outputs -------------------------------------------------------

// The voltage captions end in a Cyrillic "В"; "mA" is Latin.
const QVector<OutputRangeItem> AnalogOutputRanges = {
    {0x2F, QStringLiteral("[2F] 0...24 mA"), 0, 24000, true},
    {0x30, QStringLiteral("[30] 0...20 mA"), 0, 20000, true},
    {0x31, QStringLiteral("[31] 4...20 mA"), 4000, 20000, true},
    {0x32, QStringLiteral("[32] 0...+10 В"), 0, 10000, false},
    {0x33, QStringLiteral("[33] -10...+10 В"), -10000, 10000, false},
    {0x34, QStringLiteral("[34] 0...+5 В"), 0, 5000, false},
    {0x35, QStringLiteral("[35] -5...+5 В"), -5000, 5000, false},
};

// Needs its own loop because OutputRangeItem is not a RangeItem. The limits of the item found are
// integers a thousand times finer than the caption: 0x31 reads "4...20 mA" and carries 4000 and
// 20000 with `current` set, 0x34 reads "0...+5 В" and carries 0 and 5000 with it clear. The
// pointer refers to the constant table and stays valid as long as the table does.
const OutputRangeItem *findOutputRange(int code)
{
    for (const OutputRangeItem &item : AnalogOutputRanges) {
        if (item.code == code)
            return &item;
    }
    return nullptr;
}

// Codes 1 to 4 have no row, so the position in this list is not the code: code 5 stands at index
// 1. A combo box filled from here must keep the code with each item. From code 5 on the rate
// doubles with each code, and the voltage rate is half the current rate: code 7 is 8.0 for current
// and 4.0 for voltage.
const QVector<RiseRateItem> AnalogOutputRiseRates = {
    {0, QStringLiteral("Мгновенно"), QStringLiteral("Мгновенно")},
    {5, QStringLiteral("2.0"), QStringLiteral("1.0")},
    {6, QStringLiteral("4.0"), QStringLiteral("2.0")},
    {7, QStringLiteral("8.0"), QStringLiteral("4.0")},
    {8, QStringLiteral("16.0"), QStringLiteral("8.0")},
    {9, QStringLiteral("32.0"), QStringLiteral("16.0")},
    {10, QStringLiteral("64.0"), QStringLiteral("32.0")},
    {11, QStringLiteral("128.0"), QStringLiteral("64.0")},
    {12, QStringLiteral("256.0"), QStringLiteral("128.0")},
    {13, QStringLiteral("512.0"), QStringLiteral("256.0")},
    {14, QStringLiteral("1024.0"), QStringLiteral("512.0")},
    {15, QStringLiteral("2048.0"), QStringLiteral("1024.0")},
};

// Each text is padded to 12 characters, the leading blank included, and a changed wording should
// keep that width. The states stand in the same order as in AnalogWireStateList; the wording and
// padding differ.
const QString AnalogChanelStateList[3] = {
    QStringLiteral(" Нормально  "), QStringLiteral(" Разрыв     "), QStringLiteral(" Корот.замк.")};

// Padded to the same 12 characters as the list above, because it appears in the same place when
// stateText() gets it as `other`.
const QString AnalogChanelStateOther = QStringLiteral(" Недоступен ");

// --- range codes ------------------------------------------------------------

namespace {
// Builds a row whose limits may be used. The caption and unit arrive as plain char strings and are
// decoded as UTF-8, so the Cyrillic literals of the table must reach the program in that encoding.
// Limits are in the row's own unit, not in a common one: 0x03 runs from -500 to 500 in "мВ", 0x04
// from -1 to 1 in "В".
RangeCodeRow limited(int code, const char *caption, float minimum, float maximum, const char *unit,
                     int count)
{
    return {code, QString::fromUtf8(caption), true, minimum, maximum, QString::fromUtf8(unit), count};
}

// Builds a row that has a caption and nothing to convert with. The limits and the full-scale count
// are filled with zeros, so test `hasLimits` before using them; dividing by the count of such a
// row would divide by zero.
RangeCodeRow named(int code, const char *caption)
{
    return {code, QString::fromUtf8(caption), false, 0.0f, 0.0f, QString(), 0};
}
} // namespace

// The thermocouple captions end in a Latin "C", the resistance-thermometer
// captions in a Cyrillic "С".
const QVector<RangeCodeRow> RangeCodeTable = {
    limited(0x00, "[00] -/+ 15 мВ", -15, 15, "мВ", 32768),
    limited(0x01, "[01] -/+ 50 мВ", -50, 50, "мВ", 32768),
    limited(0x02, "[02] -/+ 100 мВ", -100, 100, "мВ", 32768),
    limited(0x03, "[03] -/+ 500 мВ", -500, 500, "мВ", 32768),
    limited(0x04, "[04] -/+ 1 В", -1, 1, "В", 32768),
    limited(0x05, "[05] -/+ 2.5 В", -2.5f, 2.5f, "В", 32768),
    limited(0x06, "[06] -/+ 20 мА", -20, 20, "мА", 32768),
    limited(0x08, "[08] -/+ 10 В", -10, 10, "В", 32768),
    limited(0x09, "[09] -/+ 5 В", -5, 5, "В", 32768),
    limited(0x0A, "[0A] -/+ 1 В", -1, 1, "В", 32768),
    limited(0x0B, "[0B] -/+ 500 мВ", -500, 500, "мВ", 32768),
    limited(0x0C, "[0C] -/+ 150 мВ", -150, 150, "мВ", 32768),
    limited(0x0D, "[0D] -/+ 20 мА", -20, 20, "мА", 32768),
    limited(0x0E, "[0E] J -210 +1200°C", -210, 1200, "C", 32768),
    limited(0x0F, "[0F] K -100 +1200°C", -100, 1200, "C", 32768),
    limited(0x10, "[10] T -100 +400°C", -100, 400, "C", 32768),
    limited(0x11, "[11] E -100 +1000°C", -100, 1000, "C", 32768),
    limited(0x12, "[12] R +500 +1750°C", 500, 1750, "C", 32768),
    limited(0x13, "[13] S -500 +1750°C", -500, 1750, "C", 32768),
    limited(0x14, "[14] B 0 +1820°C", 0, 1820, "C", 32768),
    limited(0x15, "[15] N -100 +1300°C", -100, 1300, "C", 32768),
    limited(0x17, "[17] L -100 +800°C", -100, 800, "C", 32768),
    limited(0x20, "[20] Pt 100  a = 0.00385 -/+ 100°С", -100, 100, "C", 32768),
    limited(0x21, "[21] Pt 100  a = 0.00385 0-100°С", 0, 100, "C", 32768),
    limited(0x22, "[22] Pt 100  a = 0.00385 0-200°С", 0, 200, "C", 32768),
    limited(0x23, "[23] Pt 100  a = 0.00385 0-600°С", 0, 600, "C", 32768),
    limited(0x24, "[24] Pt 100  a = 0.003916 -/+ 100°С", -100, 100, "C", 32768),
    limited(0x25, "[25] Pt 100  a = 0.003916 0-100°С", 0, 100, "C", 32768),
    limited(0x26, "[26] Pt 100  a = 0.003916 0-200°С", 0, 200, "C", 32768),
    limited(0x27, "[27] Pt 100  a = 0.003916 0-600°С", 0, 600, "C", 32768),
    limited(0x28, "[28] Ni 120  a = 0.003916 -80 +100°С", -80, 100, "C", 32768),
    limited(0x29, "[29] Ni 120  a = 0.003916 0-100°С", 0, 100, "C", 32768),
    limited(0x2A, "[2A] Pt 100  a = 0.00385 -200+600°С", -200, 600, "C", 32768),
    limited(0x2B, "[2B] Cu 50  a = 0.00428 -200+200°С", -200, 200, "C", 32768),
    limited(0x2C, "[2C] Cu 50  a = 0.00426 -50+200°С", -50, 200, "C", 32768),
    limited(0x2F, "", 0, 24, "мА", 24000),
    limited(0x30, "[30] 0...20 mA", 0, 20, "мА", 20000),
    limited(0x31, "[31] 4...20 mA", 4, 20, "мА", 20000),
    limited(0x32, "[32] 0...+10 В", 0, 10, "В", 10000),
    limited(0x33, "[33] -10...+10 В", -10, 10, "В", 10000),
    limited(0x34, "[34] 0...+5 В", 0, 5, "В", 10000),
    limited(0x35, "[35] -5...+5 В", -5, 5, "В", 10000),
    named(0x50, "[50] Количество импульсов"),
    named(0x51, "[51] Частота следования импульсов"),
};

// A result has three cases to tell apart. Null means the code is not listed, as for 0x07. A row
// with `hasLimits` false, as for 0x50, can be named but not scaled. The row of 0x2F can be scaled
// from 0 to 24 but has an empty caption, so a caller that shows captions needs a text from
// elsewhere, such as AnalogOutputRanges.
const RangeCodeRow *findRangeCode(int code)
{
    for (const RangeCodeRow &row : RangeCodeTable) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}

// --- thermocouple and millivolt inputs ---------------------------------------

const RangeTable CaptionListTI = {
    {0x00, QStringLiteral(" [00] -/+ 15 мВ      "), 15.0},
    {0x01, QStringLiteral(" [01] -/+ 50 мВ      "), 50.0},
    {0x02, QStringLiteral(" [02] -/+ 100 мВ     "), 100.0},
    {0x03, QStringLiteral(" [03] -/+ 500 мВ     "), 500.0},
    {0x04, QStringLiteral(" [04] -/+ 1 В        "), 1.0},
    {0x05, QStringLiteral(" [05] -/+ 2.5 В      "), 2.5},
    {0x06, QStringLiteral(" [06] -/+ 20 мА      "), 20.0},
    {0x0E, QStringLiteral(" [0E] J -210 +1200°C "), 1200.0},
    {0x0F, QStringLiteral(" [0F] K -100 +1200°C "), 1200.0},
    {0x10, QStringLiteral(" [10] T -100 +400°C  "), 400.0},
    {0x11, QStringLiteral(" [11] E -100 +1000°C "), 1000.0},
    {0x12, QStringLiteral(" [12] R +500 +1750°C "), 1750.0},
    {0x13, QStringLiteral(" [13] S -500 +1750°C "), 1750.0},
    {0x14, QStringLiteral(" [14] B 0 +1820°C    "), 1820.0},
    {0x15, QStringLiteral(" [15] N -100 +1300°C "), 1300.0},
    {0x17, QStringLiteral(" [17] L -100 +800°C  "), 800.0},
};

// --- resistance thermometers ------------------------------------------------

const RangeTable CaptionListRTD = {
    {0x20, QStringLiteral(" [20] Pt 100  a = 0.00385 -/+ 100°С  "), 100.0},
    {0x21, QStringLiteral(" [21] Pt 100  a = 0.00385 0-100°С    "), 100.0},
    {0x22, QStringLiteral(" [22] Pt 100  a = 0.00385 0-200°С    "), 200.0},
    {0x23, QStringLiteral(" [23] Pt 100  a = 0.00385 0-600°С    "), 600.0},
    {0x24, QStringLiteral(" [24] Pt 100  a = 0.003916 -/+ 100°С "), 100.0},
    {0x25, QStringLiteral(" [25] Pt 100  a = 0.003916 0-100°С   "), 100.0},
    {0x26, QStringLiteral(" [26] Pt 100  a = 0.003916 0-200°С   "), 200.0},
    {0x27, QStringLiteral(" [27] Pt 100  a = 0.003916 0-600°С   "), 600.0},
    {0x28, QStringLiteral(" [28] Ni 120  a = 0.003916 -80 +100°С"), 100.0},
    {0x29, QStringLiteral(" [29] Ni 120  a = 0.003916 0-100°С   "), 100.0},
    {0x2A, QStringLiteral(" [2A] Pt 100  a = 0.00385 -200+600°С "), 600.0},
    {0x2B, QStringLiteral(" [2B] Cu 50  a = 0.00428 -200+200°С  "), 200.0},
    {0x2C, QStringLiteral(" [2C] Cu 50  a = 0.00426 -50+200°С   "), 200.0},
};

// Carries the codes and full scales of CaptionListRTD, with texts that have no leading blank. A
// range changed in one of the two lists has to be changed in the other, or the same code would get
// two scales.
const RangeTable CaptionListRTDCombo = {
    {0x20, QStringLiteral("[20] Pt100  a = 0.00385 -/+ 100°С "), 100.0},
    {0x21, QStringLiteral("[21] Pt100  a = 0.00385 0-100°С   "), 100.0},
    {0x22, QStringLiteral("[22] Pt100  a = 0.00385 0-200°С   "), 200.0},
    {0x23, QStringLiteral("[23] Pt100  a = 0.00385 0-600°С   "), 600.0},
    {0x24, QStringLiteral("[24] Pt100  a = 0.003916 -/+ 100°С"), 100.0},
    {0x25, QStringLiteral("[25] Pt100  a = 0.003916 0-100°С  "), 100.0},
    {0x26, QStringLiteral("[26] Pt100  a = 0.003916 0-200°С  "), 200.0},
    {0x27, QStringLiteral("[27] Pt100  a = 0.003916 0-600°С  "), 600.0},
    {0x28, QStringLiteral("[28] Ni120  a = 0.003916 -80 +100°С"), 100.0},
    {0x29, QStringLiteral("[29] Ni120  a = 0.003916 0-100°С  "), 100.0},
    {0x2A, QStringLiteral("[2A] Pt100  a = 0.00385 -200+600°С"), 600.0},
    {0x2B, QStringLiteral("[2B] Cu50  a = 0.00428 -200+200°С "), 200.0},
    {0x2C, QStringLiteral("[2C] Cu50  a = 0.00426 -50+200°С  "), 200.0},
};

// --- analog outputs ---------------------------------------------------------

const RangeTable CaptionListAO = {
    {0x30, QStringLiteral(" [30] 0...20 mA  "), 20.0},
    {0x31, QStringLiteral(" [31] 4...20 mA  "), 20.0},
    {0x32, QStringLiteral(" [32] 0...+10 В  "), 10.0},
    {0x33, QStringLiteral(" [33] -10...+10 В"), 10.0},
    {0x34, QStringLiteral(" [34] 0...+5 В   "), 5.0},
    {0x35, QStringLiteral(" [35] -5...+5 В  "), 5.0},
};

// Full scales here are in the units of the captions, while AnalogOutputRanges holds thousandths of
// them: 0x31 is 20.0 here and 20000 there. Mixing the two tables puts a value off by a factor of
// 1000. For the two-sided ranges 0x33 and 0x35 the full scale is the upper limit alone.
const RangeTable CaptionListAOCombo = {
    {0x2F, QStringLiteral("[2F] 0...24 mA"), 24.0},
    {0x30, QStringLiteral("[30] 0...20 mA"), 20.0},
    {0x31, QStringLiteral("[31] 4...20 mA"), 20.0},
    {0x32, QStringLiteral("[32] 0...+10 В"), 10.0},
    {0x33, QStringLiteral("[33] -10...+10 В"), 10.0},
    {0x34, QStringLiteral("[34] 0...+5 В"), 5.0},
    {0x35, QStringLiteral("[35] -5...+5 В"), 5.0},
};

// --- counters ---------------------------------------------------------------

const RangeTable CounterModeRanges = {
    {0x50, QStringLiteral("[50] Количество импульсов        "), 0.0},
    {0x51, QStringLiteral("[51] Частота следования импульсов"), 0.0},
};

// --- resistance-thermometer input panels ------------------------------------

const RangeTable RtdRanges = {
    {0x20, QStringLiteral(" [20] Pt 100  a = 0.00385 -/+ 100°С  "), 100.0},
    {0x21, QStringLiteral(" [21] Pt 100  a = 0.00385 0-100°С    "), 100.0},
    {0x22, QStringLiteral(" [22] Pt 100  a = 0.00385 0-200°С    "), 200.0},
    {0x23, QStringLiteral(" [23] Pt 100  a = 0.00385 0-600°С    "), 600.0},
    {0x24, QStringLiteral(" [24] Pt 100  a = 0.003916 -/+ 100°С "), 100.0},
    {0x25, QStringLiteral(" [25] Pt 100  a = 0.003916 0-100°С   "), 100.0},
    {0x26, QStringLiteral(" [26] Pt 100  a = 0.003916 0-200°С   "), 200.0},
    {0x27, QStringLiteral(" [27] Pt 100  a = 0.003916 0-600°С   "), 600.0},
    {0x28, QStringLiteral(" [28] Ni 120  a = 0.003916 -80 +100°С"), 100.0},
    {0x29, QStringLiteral(" [29] Ni 120  a = 0.003916 0-100°С   "), 100.0},
    {0x2A, QStringLiteral(" [2A] Pt 1000  a = 0.00385 -200+600°С "), 600.0},
    {0x2B, QStringLiteral(" [2B] Cu 50  a = 0.00428 -200+200°С  "), 200.0},
    {0x2C, QStringLiteral(" [2C] Cu50  a = 0.00426 -50+200°С  "), 200.0},
};

// Supplies the half of a range that RangeItem has no field for. The lower bound cannot be derived
// by negating the full scale: 0x20 runs from -100 to 100, but 0x28 from -80 to 100 and 0x2A from
// -200 to 600. A new range that starts below zero needs a case here as well as its table row.
int rtdRangeMinimum(int code)
{
    switch (code) {
    case 0x20:
    case 0x24:
        return -100;
    case 0x28:
        return -80;
    case 0x2A:
    case 0x2B:
        return -200;
    case 0x2C:
        return -50;
    // Covers the ranges that start at zero, such as 0x21 and 0x29, together with unknown codes. A
    // result of 0 therefore does not show that the code exists; findRangeItem() does.
    default:
        return 0;
    }
}

// Uses the same codes and full scales as RtdRanges, so rtdRangeMinimum() gives the right lower
// bounds for these items too.
const RangeTable Rtd2Ranges = {
    {0x20, QStringLiteral("[20] Pt100  a = 0.00385 -/+ 100°С "), 100.0},
    {0x21, QStringLiteral("[21] Pt100  a = 0.00385 0-100°С   "), 100.0},
    {0x22, QStringLiteral("[22] Pt100  a = 0.00385 0-200°С   "), 200.0},
    {0x23, QStringLiteral("[23] Pt100  a = 0.00385 0-600°С   "), 600.0},
    {0x24, QStringLiteral("[24] Pt100  a = 0.003916 -/+ 100°С"), 100.0},
    {0x25, QStringLiteral("[25] Pt100  a = 0.003916 0-100°С  "), 100.0},
    {0x26, QStringLiteral("[26] Pt100  a = 0.003916 0-200°С  "), 200.0},
    {0x27, QStringLiteral("[27] Pt100  a = 0.003916 0-600°С  "), 600.0},
    {0x28, QStringLiteral("[28] Ni120  a = 0.003916 -80 +100°С"), 100.0},
    {0x29, QStringLiteral("[29] Ni120  a = 0.003916 0-100°С  "), 100.0},
    {0x2A, QStringLiteral("[2A] Pt100  a = 0.00385 -200+600°С"), 600.0},
    {0x2B, QStringLiteral("[2B] Cu50  a = 0.00428 -200+200°С "), 200.0},
    {0x2C, QStringLiteral("[2C] Cu50  a = 0.00426 -50+200°С  "), 200.0},
};

// Two entries cover a value that may be larger than 1. Passed to stateText() as it is, a 2 would
// give `other`, so a caller has to reduce the value to zero or non-zero first, or pass the battery
// text as `other`.
const QString PowerInputStateList[2] = {QStringLiteral("Сеть"), QStringLiteral("Аккумулятор")};

// The letter between "0" and the digits is the Cyrillic "х".
const RangeTable PowerFaultStates = {
    {0, QStringLiteral("Ошибок нет"), 0},
    {1, QStringLiteral("Ошибка код 0х01"), 0},
    {4, QStringLiteral("Ошибка код 0х04"), 0},
    {8, QStringLiteral("Ошибка код 0х08"), 0},
};

// Looks for a listed text first and builds one from the number otherwise. Code 0 gives "Ошибок
// нет" from the table; code 2 is not listed and becomes "Ошибка код 0х02".
QString powerFaultText(int code)
{
    if (const RangeItem *item = findRangeItem(PowerFaultStates, code))
        return item->text;
    // The mask keeps the 16 bits of a register, so a negative int does not print as eight digits:
    // -1 shows as FFFF. Two is a minimum width, padded with zeros, so 0x1A shows as 1A and 0x100
    // as 100. toUpper() applies to the digits alone and leaves the Cyrillic prefix as written.
    return QStringLiteral("Ошибка код 0х")
           + QStringLiteral("%1").arg(uint(code) & 0xFFFF, 2, 16, QLatin1Char('0')).toUpper();
}
