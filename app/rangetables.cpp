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
