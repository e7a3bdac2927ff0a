#pragma once

#include <QString>
#include <QVector>

// Range-code tables and state texts of the module families, in one place.
// A panel fills its combo boxes and shows its states from here; a family
// that gets a panel adds its tables here, next to the others.
//
// A range table lists the range codes of one family, or of one kind of
// channel, in the order the user sees them. `text` is the item text exactly
// as shown (the blanks that line the items up included); one code may have
// different texts in different lists, so every list is a table of its own.
// `fullScale` is the engineering value that the top raw count (32767 for
// the analog inputs) stands for, in the unit the panel shows; 0 where the
// code has no scale (a counter mode, say).

struct RangeItem
{
    int code;
    QString text;
    double fullScale;
};

using RangeTable = QVector<RangeItem>;

// The item of `code` in `table`, or null.
const RangeItem *findRangeItem(const RangeTable &table, int code);
// The text of `code`; empty for a code the table does not have.
QString rangeText(const RangeTable &table, int code);
// The full scale of `code`; `fallback` for a code the table does not have.
double rangeFullScale(const RangeTable &table, int code, double fallback);

// --- range codes ------------------------------------------------------------

// What one range code stands for: the caption that names it, and the
// engineering limits, unit and raw full-scale count that a raw channel value
// is converted with. Some codes have a caption but no limits (the counter
// modes), one has limits but no caption (0x2F); `caption` is then empty or
// `hasLimits` false.
struct RangeCodeRow
{
    int code;
    QString caption;
    bool hasLimits;
    float minimum;
    float maximum;
    QString unit;
    int fullScaleCount;
};

// Every range code the program knows, by code.
extern const QVector<RangeCodeRow> RangeCodeTable;
// The row of `code`, or null.
const RangeCodeRow *findRangeCode(int code);

// State texts are arrays indexed by the state value the module reports.
// The text of `value`, or `other` when the array has no text for it.
template <int N>
QString stateText(const QString (&texts)[N], int value, const QString &other = QString())
{
    return value >= 0 && value < N ? texts[value] : other;
}

// --- analog inputs (voltage and current) ----------------------------------

// Ranges of the analog input channels (register 0x202 for all channels,
// 0x700 + n per channel); full scale in volts or milliamperes.
extern const RangeTable AnalogInputRanges;
// Input state of a channel (0x900 + n): normal, open wire, short circuit.
extern const QString AnalogWireStateList[3];
// Shown for a state value past the list.
extern const QString AnalogWireStateOther;
// The enable check box of a channel: [0] unchecked, [1] checked. The
// 8-channel and the 4-channel modules word the enabled state differently.
extern const QString AiChanelStateList[2];
extern const QString Ai4ChanelStateList[2];

// --- thermocouple inputs ---------------------------------------------------

// Ranges of the thermocouple input channels (0x700 + n); full scale as
// shown: millivolts for the millivolt ranges, volts, milliamperes or
// degrees Celsius for the others. The K, R and S items name other limits
// than the full scale the module uses.
extern const RangeTable ThermocoupleRanges;
// The temperature inputs report the wire state (0x900 + n) as the analog
// inputs do and show it with AnalogWireStateList and AnalogWireStateOther.

// --- analog outputs -------------------------------------------------------

// A range of an analog output (0x10 + n per output, 0x202 for all): its
// limits in µA for the current ranges and mV for the voltage ranges.
struct OutputRangeItem
{
    int code;
    QString text;
    int minimum;
    int maximum;
    bool current;
};
extern const QVector<OutputRangeItem> AnalogOutputRanges;
// The item of `code`, or null.
const OutputRangeItem *findOutputRange(int code);

// A rise-rate code of the analog outputs (0x203) with its captions: the
// current ranges and the voltage ranges show one code with different rates.
struct RiseRateItem
{
    int code;
    QString current;
    QString voltage;
};
extern const QVector<RiseRateItem> AnalogOutputRiseRates;

// Input state as the channel rows of the analog input box word it (the
// blanks line the texts up in the row's field).
// --- caption lists of the range-code vocabulary -----------------------------

extern const QString AnalogChanelStateList[3];
extern const QString AnalogChanelStateOther;

// --- thermocouple and millivolt inputs ---------------------------------------

// Ranges of the thermocouple modules' channels; full scale in millivolts,
// volts, milliamperes or degrees (the range's maximum).
extern const RangeTable CaptionListTI;

// --- resistance thermometers ------------------------------------------------

// Two wordings of the same codes: the module-wide list and the channel row's
// combo box ("Pt 100" against "Pt100").
extern const RangeTable CaptionListRTD;
extern const RangeTable CaptionListRTDCombo;

// --- analog outputs ---------------------------------------------------------

// Output ranges; full scale in milliamperes or volts. The output selector's
// combo box also offers 0x2F (0 to 24 mA).
extern const RangeTable CaptionListAO;
extern const RangeTable CaptionListAOCombo;

// --- counters ---------------------------------------------------------------

// Counting modes of the counter channels (no scale).
extern const RangeTable CounterModeRanges;

// --- resistance-thermometer inputs ------------------------------------------

// Ranges of the four-input resistance-thermometer modules (0x202, 0x700 + n);
// full scale in degrees Celsius, the value a raw word of 32767 stands for.
extern const RangeTable RtdRanges;
// The lower bound of a range of RtdRanges in degrees Celsius, by its code;
// 0 for a code the table does not have.
int rtdRangeMinimum(int code);
// Ranges of the two-channel transmitter (0x202, 0x700, 0x701); full scale
// in degrees Celsius, the value a raw word of 32768 stands for.
extern const RangeTable Rtd2Ranges;

// --- power supplies -----------------------------------------------------------

// Input source of the battery-backed supplies (register 0): 0 the mains,
// any other value the battery.
extern const QString PowerInputStateList[2];
// Fault status codes of the supplies (register 32, or 1024 on the
// battery-backed series) that the supplies document.
extern const RangeTable PowerFaultStates;
// The text of a fault status code: that of PowerFaultStates, or for a code
// it lacks "Ошибка код 0х" and the code in (at least) two upper-case
// hexadecimal digits, so that an unknown fault never reads as none.
QString powerFaultText(int code);
