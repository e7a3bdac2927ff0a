#pragma once

#include <QList>
#include <QMap>
#include <QModbusDataUnit>
#include <QString>
#include <QStringList>

#include <functional>

#include "packetoutcome.h"
#include "rangetables.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLCDNumber;
class QLineEdit;
class QObject;
class QWidget;
class ReadBack;

// The channel grid of the analog input panels and what they do alike with
// it: one row per channel (number, value LCD, range combo, input state,
// enable check box) under a header row, the range items, the value styles,
// the channel enable mask and the configuration writes.

// The widgets of one channel row.
struct ChannelRow
{
    QLCDNumber *lcd;
    QComboBox *range;
    QLineEdit *state;
    QCheckBox *check;
};

// Deletes every item of the grid and its widget.
void clearGridLayout(QGridLayout *grid);
// The header row ("Канал", "Значение", ...) in row 0.
void addGridHeader(QGridLayout *grid, QWidget *parent);
// Builds the row of channel `index` in grid row index + 1, showing nothing
// read (no value, no range, input state "-"): the combo is named
// "combo_<index>" and reaches the receiver's onSetRange(int), the check
// box, checked and showing `checkText`, is named "check_<index>" and
// reaches its onSetBlock(int). The LCD keeps the default digit count.
ChannelRow addChannelRow(QGridLayout *grid, QWidget *parent, int index, const QString &checkText,
                         QObject *receiver);

// Group title of the input mode.
QString modeTitle(bool diff);
// Checks the radio of the mode without letting either radio signal it.
void checkModeRadio(QAbstractButton *rbDiff, QAbstractButton *rbOne, bool diff);

// The six range items, with the range code as item data.
void addRangeItems(QComboBox *combo);

// The value that the raw word 32767 stands for on the range `code`;
// `fallback` for a code that has no item.
double rangeFullScale(int code, double fallback);

// Text of an input state register: "Нормально", "Разрыв", "Корт.зам.",
// "Недоступен" above 2.
QString wireStateText(quint16 value);

// First word of the stored reply under `address`, when there is a valid one.
bool storedWord(const QMap<int, QModbusDataUnit> &units, int address, quint16 *value);
// Shows the stored common range code 0x202 and the stored range codes
// 0x700 + n in the combos of the rows (a null `rangeAll`: the rows only);
// a combo without a stored reply shows none.
void showStoredRanges(const QMap<int, QModbusDataUnit> &units, QComboBox *rangeAll,
                      const QMap<int, QComboBox *> &ranges);

// The channel check boxes show texts[1] when checked, texts[0] when not.
// Shows `mask` on the check boxes of the rows; while the mask is not
// `read` they show "-", unchecked and disabled.
void showMask(quint32 mask, bool read, const QMap<int, QCheckBox *> &checks, const QString (&texts)[2]);
// Shows the stored input states 0x900 + n on the lines of the rows; a row
// without a stored reply shows "-".
void showStoredStates(const QMap<int, QModbusDataUnit> &units, const QMap<int, QLineEdit *> &states);
// A check box of `checks` toggled to `arg`: its text and its bit of the
// mask follow. False when `box` is not one of them.
bool toggleChannel(const QObject *box, int arg, const QMap<int, QCheckBox *> &checks,
                   const QString (&texts)[2], quint32 &mask);

// Shows the input-register reply `unit` on the LCDs of the rows, "-" on
// those it has no value for. `show` puts raw word n on the LCD (or shows
// no value, lacking a scale) and tells whether the value is negative
// (blue) or not (red); an unchecked channel and one without a value are
// gray.
void showChannelValues(const QModbusDataUnit &unit, const QMap<int, QLCDNumber *> &lcds,
                       const QMap<int, QCheckBox *> &checks,
                       const std::function<bool(QLCDNumber *lcd, int n, quint16 raw)> &show);
// A channel's value is scaled by the range the module has for the channel
// when the value comes: the range a configuration read showed, or one a
// write the module confirmed put there, never one picked and not written.
// It shows only while its row shows that range: a row set to another
// range (by the user, not yet written, or by a later read) shows no number
// for it until the row shows it again or a value is read under the range
// the row shows. A value that came while the module's range was not known
// is scaled by the range the next configuration read shows.
//
// The range codes the module has, channel by channel, as the stored
// replies of 0x700 + n give them; a channel without one is not in it.
QMap<int, int> moduleRangeCodes(const QMap<int, QModbusDataUnit> &units);
// The ends of a configuration write (the units and, for each, how it
// ended; PacketOutcome::packetsEnded): a range 0x700 + n confirmed is the
// module's now, one that may or may not have been written is known no
// more, a refused one stays as it was.
void takeWrittenRanges(QMap<int, int> &moduleCodes, const QList<QModbusDataUnit> &units,
                       const QList<PacketOutcome::End> &ends);
// The reads of the ranges 0x700 + n whose write among `units` failed
// (refused, or not confirmed), one per register: what the module holds
// there is to be read back.
QList<QModbusDataUnit> failedRangeReads(const QList<QModbusDataUnit> &units, const QList<PacketOutcome::End> &ends);
// The ends of range writes (as takeWrittenRanges takes them), for a panel
// whose range boxes `ranges` (channel n: its box) never keep a range the
// module did not take: the module's codes follow the ends; a range whose
// write reached the module and failed is read back through `back` (the
// box shows it on the pass's end, showReadBackRanges); one never sent
// shows again the range the module is known to have, or none, and sends
// nothing: a link that took no write would take no read either.
void readBackFailedRanges(ReadBack *back, const QList<QModbusDataUnit> &units, const QList<PacketOutcome::End> &ends,
                          const QMap<int, QComboBox *> &ranges, QMap<int, int> &moduleCodes);
// The read back of `back` has ended: each box whose range it read shows
// the range the module answered, or none when the read failed, and the
// module's codes take what it brought (a range whose read failed is not
// known).
void showReadBackRanges(const ReadBack *back, const QMap<int, QComboBox *> &ranges, QMap<int, int> &moduleCodes);
// After a configuration read: the values read while their channel's range
// was not known take the range the module has now.
void takeReadRanges(QMap<int, int> &codes, const QMap<int, int> &moduleCodes);
// The range to scale channel n's value by: the row's range (an item of
// `table`) while it is the one in `codes`; null otherwise.
const RangeItem *valueRange(const QMap<int, int> &codes, const QMap<int, QComboBox *> &ranges, int n);
const RangeItem *valueRange(const QMap<int, int> &codes, const QMap<int, QComboBox *> &ranges, int n,
                            const RangeTable &table);
// Every LCD to hexadecimal or decimal mode.
void setLcdMode(const QMap<int, QLCDNumber *> &lcds, bool hex);

// The word to write to the mode register 0x601 for the mode shown: the
// word stored for it while it stands for that mode (any word but 0 is
// single-ended), else 0 (differential) or 1.
quint16 modeWord(const QMap<int, QModbusDataUnit> &units, bool diff);

// The whole configuration to write, in this order: common range 0x202,
// mode 0x601 (`mode`, see modeWord), the ranges 0x700 + n of the rows,
// the mask 0x600 brought in line with the check boxes first.
QList<QModbusDataUnit> allChannelsUnits(int rangeAll, quint16 mode, const QMap<int, QComboBox *> &ranges,
                                        const QMap<int, QCheckBox *> &checks, quint32 &mask);
// Channel n: its range 0x700 + n, then the mask 0x600 brought in line with
// the check boxes. Empty when the channel has no row.
QList<QModbusDataUnit> oneChannelUnits(int n, const QMap<int, QComboBox *> &ranges,
                                       const QMap<int, QCheckBox *> &checks, quint32 &mask);
