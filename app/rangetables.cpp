#include "rangetables.h"

const RangeItem *findRangeItem(const RangeTable &table, int code)
{
    for (const RangeItem &item : table) {
        if (item.code == code)
            return &item;
    }
    return nullptr;
}

QString rangeText(const RangeTable &table, int code)
{
    const RangeItem *item = findRangeItem(table, code);
    return item ? item->text : QString();
}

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

const QString AnalogWireStateList[3] = {
    QStringLiteral("Нормально"), QStringLiteral("Разрыв"), QStringLiteral("Корт.зам.")};

const QString AnalogWireStateOther = QStringLiteral("Недоступен");

const QString AiChanelStateList[2] = {
    QStringLiteral("Блокирован"), QStringLiteral("Разблокирован")};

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

const OutputRangeItem *findOutputRange(int code)
{
    for (const OutputRangeItem &item : AnalogOutputRanges) {
        if (item.code == code)
            return &item;
    }
    return nullptr;
}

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
