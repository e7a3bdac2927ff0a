/*
 * Builds the rows of an analog input grid and moves data between their widgets and holding
 * registers, 0x700 + n being the range of channel n. Stored replies flow through storedWord into
 * the combos, check boxes and state lines, while the unit builders go the other way and return
 * writes for the caller to send. The caller owns the maps of widgets, codes and the mask, and
 * functions here change them through references. After a write its ends go to
 * readBackFailedRanges, and once that read has ended, showReadBackRanges settles the boxes and
 * codes.
 */
#include "analoggrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

#include "convert.h"
#include "dataunits.h"
#include "lcdstyles.h"
#include "packetoutcome.h"
#include "rangecombo.h"
#include "rangetables.h"
#include "readback.h"

namespace {

void showCheck(QCheckBox *check, bool on, const QString (&texts)[2])
{
    // Showing the mask is no click on the box.
    const QSignalBlocker blocker(check);
    check->setChecked(on);
    check->setText(texts[on ? 1 : 0]);
}

void maskFromChecks(quint32 &mask, const QMap<int, QCheckBox *> &checks)
{
    // A rebuilt grid shows every channel enabled; channels without a row
    // keep their bit.
    for (auto it = checks.constBegin(); it != checks.constEnd(); ++it)
        setBit(mask, it.key(), it.value()->isChecked());
}

} // namespace

void clearGridLayout(QGridLayout *grid)
{
    // takeAt hands over the item and shifts the rest down, so index 0 is right until it returns
    // null. Deleting an item does not delete its widget, hence the two deletes. Pointers to these
    // widgets held in the caller's maps dangle afterwards and must be dropped there.
    while (QLayoutItem *item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

void addGridHeader(QGridLayout *grid, QWidget *parent)
{
    const QStringList headers = {QStringLiteral("Канал"), QStringLiteral("Значение"),
                                 QStringLiteral("Диапазон"), QStringLiteral("Сост. входа"),
                                 QStringLiteral("Статус канала")};
    for (int column = 0; column < headers.size(); ++column)
        grid->addWidget(new QLabel(headers.at(column), parent), 0, column);
}

ChannelRow addChannelRow(QGridLayout *grid, QWidget *parent, int index, const QString &checkText,
                         QObject *receiver)
{
    // Row 0 holds the header, so channel 0 sits in row 1 and channel 15 in row 16.
    const int row = index + 1;

    auto *number = new QLabel(QString::number(index), parent);
    number->setMaximumHeight(25);
    number->setStyleSheet(channelNumberStyle(number));
    number->setAlignment(Qt::AlignCenter);
    grid->addWidget(number, row, 0);

    auto *lcd = new QLCDNumber(parent);
    lcd->setMode(QLCDNumber::Dec);
    // Digits in the value's own colour, as the thermocouple panel draws
    // them: a shaded segment this low shows little but its shading.
    lcd->setSegmentStyle(QLCDNumber::Flat);
    lcd->setMinimumHeight(25);
    lcd->setMaximumWidth(150);
    showLcdNoValue(lcd);
    lcd->setStyleSheet(lcdStyle(LcdTone::Off, lcd));
    grid->addWidget(lcd, row, 1);

    auto *combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("combo_") + QString::number(index));
    addRangeItems(combo);
    // Qt selects the first item added to an empty combo, which would look like a range read from
    // the module. The selection is cleared before the connect below, so building a row does not
    // call onSetRange.
    showComboNoCode(combo);
    // The slot is looked up by name at run time: a receiver without onSetRange(int) still
    // compiles, but the combo then reaches nothing.
    QObject::connect(combo, SIGNAL(currentIndexChanged(int)), receiver, SLOT(onSetRange(int)));
    grid->addWidget(combo, row, 2);

    auto *state = new QLineEdit(parent);
    state->setReadOnly(true);
    state->setAlignment(Qt::AlignCenter);
    state->setMaximumWidth(120);
    state->setText(NoReadingText);
    grid->addWidget(state, row, 3);

    auto *check = new QCheckBox(checkText, parent);
    check->setChecked(true);
    // toggleChannel takes the channel number from the part after the last underscore, so the name
    // has to keep this form.
    check->setObjectName(QStringLiteral("check_") + QString::number(index));
    QObject::connect(check, SIGNAL(stateChanged(int)), receiver, SLOT(onSetBlock(int)));
    grid->addWidget(check, row, 4);

    return {lcd, combo, state, check};
}

QString modeTitle(bool diff)
{
    return diff ? QStringLiteral("Режим дифференцифальный") : QStringLiteral("Режим одиночный");
}

void checkModeRadio(QAbstractButton *rbDiff, QAbstractButton *rbOne, bool diff)
{
    // Radios that exclude each other change together: checking one unchecks the other. Both are
    // therefore blocked, not just the one being checked.
    const QSignalBlocker blockDiff(rbDiff);
    const QSignalBlocker blockOne(rbOne);
    (diff ? rbDiff : rbOne)->setChecked(true);
}

void addRangeItems(QComboBox *combo)
{
    for (const RangeItem &item : AnalogInputRanges)
        combo->addItem(item.text, item.code);
}

double rangeFullScale(int code, double fallback)
{
    return rangeFullScale(AnalogInputRanges, code, fallback);
}

QString wireStateText(quint16 value)
{
    return stateText(AnalogWireStateList, value, AnalogWireStateOther);
}

bool storedWord(const QMap<int, QModbusDataUnit> &units, int address, quint16 *value)
{
    // On false `*value` is left as it was, so callers must test the result first. A valid reply
    // without words counts as stored and gives 0.
    const auto it = units.constFind(address);
    if (it == units.constEnd() || !it->isValid())
        return false;
    *value = unitLength(*it) > 0 ? it->value(0) : 0;
    return true;
}

void showStoredRanges(const QMap<int, QModbusDataUnit> &units, QComboBox *rangeAll,
                      const QMap<int, QComboBox *> &ranges)
{
    quint16 value = 0;
    const auto show = [&units, &value](QComboBox *combo, int address) {
        if (storedWord(units, address, &value))
            showComboCode(combo, value);
        else
            showComboNoCode(combo);
    };
    if (rangeAll)
        show(rangeAll, 0x202);
    // Channel 3, for example, takes its code from the reply stored under 0x703.
    for (auto it = ranges.constBegin(); it != ranges.constEnd(); ++it)
        show(it.value(), 0x700 + it.key());
}

void showMask(quint32 mask, bool read, const QMap<int, QCheckBox *> &checks, const QString (&texts)[2])
{
    for (auto it = checks.constBegin(); it != checks.constEnd(); ++it) {
        QCheckBox *check = it.value();
        check->setEnabled(read);
        if (read) {
            // Bit n stands for channel n: mask 0x0005 checks channels 0 and 2 and unchecks the
            // others.
            showCheck(check, (mask >> it.key()) & 1u, texts);
            continue;
        }
        // Unchecking here only means the state is unknown. Were the signal let through, the
        // connected onSetBlock would take it for a click by the user.
        const QSignalBlocker blocker(check);
        check->setChecked(false);
        check->setText(NoReadingText);
    }
}

void showStoredStates(const QMap<int, QModbusDataUnit> &units, const QMap<int, QLineEdit *> &states)
{
    quint16 value = 0;
    for (auto it = states.constBegin(); it != states.constEnd(); ++it)
        it.value()->setText(storedWord(units, 0x900 + it.key(), &value) ? wireStateText(value) : NoReadingText);
}

bool toggleChannel(const QObject *box, int arg, const QMap<int, QCheckBox *> &checks,
                   const QString (&texts)[2], quint32 &mask)
{
    if (!box)
        return false;
    bool ok = false;
    // "check_12" gives 12. A name without a number gives 0 as well, which is why `ok` is tested
    // and not the number alone.
    const int n = box->objectName().section(QLatin1Char('_'), -1).toInt(&ok);
    // An unknown number gives null, which cannot equal `box`. Comparing the pointers also turns
    // away a widget that merely has a matching name but is not the one in the map.
    QCheckBox *check = checks.value(n);
    if (!ok || check != box)
        return false;
    // `arg` is a Qt::CheckState, where 0 is unchecked and 2 is checked.
    const bool on = arg != 0;
    showCheck(check, on, texts);
    setBit(mask, n, on);
    return true;
}

void showChannelValues(const QModbusDataUnit &unit, const QMap<int, QLCDNumber *> &lcds,
                       const QMap<int, QCheckBox *> &checks,
                       const std::function<bool(QLCDNumber *lcd, int n, quint16 raw)> &show)
{
    // An invalid unit counts as empty, so every row loses its value.
    const int length = unit.isValid() ? unitLength(unit) : 0;
    for (auto it = lcds.constBegin(); it != lcds.constEnd(); ++it) {
        const int n = it.key();
        QLCDNumber *lcd = it.value();
        // Word n is taken as channel n whatever the start address, so the reply has to begin at
        // channel 0. The length test comes first and keeps `show` from being called for a word the
        // reply lacks.
        const bool negative = n < length && show(lcd, n, unit.value(n));
        if (n >= length)
            showLcdNoValue(lcd);
        const QCheckBox *check = checks.value(n);
        // Tested after `show`, since that may itself have left the LCD without a value. An
        // unchecked channel keeps its number and only loses its colour.
        if (!lcdShowsValue(lcd) || (check && !check->isChecked()))
            setStyleSheetIfChanged(lcd, lcdStyle(LcdTone::Off, lcd));
        else
            setStyleSheetIfChanged(lcd, lcdStyle(negative ? LcdTone::Negative : LcdTone::Positive, lcd));
    }
}

QMap<int, int> moduleRangeCodes(const QMap<int, QModbusDataUnit> &units)
{
    QMap<int, int> codes;
    for (auto it = units.constBegin(); it != units.constEnd(); ++it) {
        // Key 0x703 gives channel 3. Other configuration registers in the same map, such as 0x202
        // or 0x601, come out negative and are passed over.
        const int n = it.key() - 0x700;
        quint16 code = 0;
        if (n >= 0 && n < 0x100 && storedWord(units, it.key(), &code))
            codes.insert(n, code);
    }
    return codes;
}

void takeWrittenRanges(QMap<int, int> &moduleCodes, const QList<QModbusDataUnit> &units,
                       const QList<PacketOutcome::End> &ends)
{
    for (int i = 0; i < units.size(); ++i) {
        const QModbusDataUnit &unit = units.at(i);
        if (unit.registerType() != QModbusDataUnit::HoldingRegisters)
            continue;
        // A unit with no matching entry in `ends` counts as not sent, which leaves its codes
        // untouched.
        const PacketOutcome::End end = ends.value(i, PacketOutcome::End::NotSent);
        // A unit may span several registers: one starting at 0x702 with two words covers channels
        // 2 and 3. The check is made per word, so a block reaching beyond the ranges still counts
        // for the part inside.
        for (int k = 0; k < unitLength(unit); ++k) {
            const int n = int(unit.startAddress()) + k - 0x700;
            if (n < 0 || n >= 0x100)
                continue;
            if (end == PacketOutcome::End::Confirmed)
                moduleCodes.insert(n, unit.value(k));
            else if (end == PacketOutcome::End::Unconfirmed)
                moduleCodes.remove(n);
        }
    }
}

QList<QModbusDataUnit> failedRangeReads(const QList<QModbusDataUnit> &units, const QList<PacketOutcome::End> &ends)
{
    // Keeps the order of the writes and holds each register once, so a range that failed in two
    // units is read back once.
    QList<int> addresses;
    for (int i = 0; i < units.size(); ++i) {
        const QModbusDataUnit &unit = units.at(i);
        const PacketOutcome::End end = ends.value(i, PacketOutcome::End::NotSent);
        if (unit.registerType() != QModbusDataUnit::HoldingRegisters
            || (end != PacketOutcome::End::Refused && end != PacketOutcome::End::Unconfirmed))
            continue;
        for (int k = 0; k < unitLength(unit); ++k) {
            const int address = int(unit.startAddress()) + k;
            if (address >= 0x700 && address < 0x800 && !addresses.contains(address))
                addresses << address;
        }
    }
    QList<QModbusDataUnit> reads;
    for (int address : qAsConst(addresses))
        reads << holdingRegistersUnit(quint16(address), 1);
    return reads;
}

void readBackFailedRanges(ReadBack *back, const QList<QModbusDataUnit> &units, const QList<PacketOutcome::End> &ends,
                          const QMap<int, QComboBox *> &ranges, QMap<int, int> &moduleCodes)
{
    // Done first because the loop below shows boxes from these codes: a channel confirmed by one
    // unit and not sent in another then shows the confirmed code.
    takeWrittenRanges(moduleCodes, units, ends);
    for (int i = 0; i < units.size(); ++i) {
        const QModbusDataUnit &unit = units.at(i);
        if (ends.value(i, PacketOutcome::End::NotSent) != PacketOutcome::End::NotSent
            || unit.registerType() != QModbusDataUnit::HoldingRegisters)
            continue;
        for (int k = 0; k < unitLength(unit); ++k) {
            const int n = int(unit.startAddress()) + k - 0x700;
            // Registers that are not ranges give an `n` without a box, for instance -0x100 for
            // 0x600, and are skipped here.
            QComboBox *box = ranges.value(n);
            if (!box)
                continue;
            if (moduleCodes.contains(n))
                showComboCode(box, moduleCodes.value(n));
            else
                showComboNoCode(box);
        }
    }
    const QList<QModbusDataUnit> reads = failedRangeReads(units, ends);
    if (!reads.isEmpty())
        back->read(reads);
}

void showReadBackRanges(const ReadBack *back, const QMap<int, QComboBox *> &ranges, QMap<int, int> &moduleCodes)
{
    const QMap<int, QModbusDataUnit> answered = back->answered();
    // Only the rows that were read go in. showStoredRanges blanks a combo without a stored reply,
    // so passing all of `ranges` would wipe boxes this pass never asked about.
    QMap<int, QComboBox *> rows;
    for (const QModbusDataUnit &read : back->reads()) {
        const int n = int(read.startAddress()) - 0x700;
        if (read.registerType() != QModbusDataUnit::HoldingRegisters || n < 0 || n >= 0x100)
            continue;
        if (ranges.contains(n))
            rows.insert(n, ranges.value(n));
        // Forgotten first and put back below only if answered, so a failed read leaves no old code
        // behind. Channels outside the pass keep theirs.
        moduleCodes.remove(n);
    }
    showStoredRanges(answered, nullptr, rows);
    moduleCodes.insert(moduleRangeCodes(answered));
}

void takeReadRanges(QMap<int, int> &codes, const QMap<int, int> &moduleCodes)
{
    for (auto it = codes.begin(); it != codes.end(); ++it) {
        // A negative code marks a value read while the range was unknown. With codes {0: -1, 1: 8}
        // and module codes {0: 9, 1: 9} the result is {0: 9, 1: 8}: channel 1 keeps the range its
        // value was read under. A range still unknown stays -1 for a later read.
        if (it.value() < 0)
            it.value() = moduleCodes.value(it.key(), -1);
    }
}

const RangeItem *valueRange(const QMap<int, int> &codes, const QMap<int, QComboBox *> &ranges, int n)
{
    return valueRange(codes, ranges, n, AnalogInputRanges);
}

const RangeItem *valueRange(const QMap<int, int> &codes, const QMap<int, QComboBox *> &ranges, int n,
                            const RangeTable &table)
{
    const RangeItem *range = comboRangeItem(ranges.value(n), table);
    // A channel missing from `codes` compares as -1, which matches no item as long as the table
    // has no negative codes.
    return range && range->code == codes.value(n, -1) ? range : nullptr;
}

void setLcdMode(const QMap<int, QLCDNumber *> &lcds, bool hex)
{
    for (QLCDNumber *lcd : lcds)
        lcd->setMode(hex ? QLCDNumber::Hex : QLCDNumber::Dec);
}

quint16 modeWord(const QMap<int, QModbusDataUnit> &units, bool diff)
{
    quint16 value = 0;
    // With 5 stored and single-ended shown, both sides are false, so 5 is written back unchanged.
    // With 5 stored and differential shown they differ, and 0 is returned below.
    if (storedWord(units, 0x601, &value) && (value == 0) == diff)
        return value;
    return diff ? 0 : 1;
}

QList<QModbusDataUnit> allChannelsUnits(int rangeAll, quint16 mode, const QMap<int, QComboBox *> &ranges,
                                        const QMap<int, QCheckBox *> &checks, quint32 &mask)
{
    QList<QModbusDataUnit> list;
    list.append(holdingValueUnit(0x202, quint16(rangeAll)));
    list.append(holdingValueUnit(0x601, mode));
    for (auto it = ranges.constBegin(); it != ranges.constEnd(); ++it)
        list.append(holdingValueUnit(quint16(0x700 + it.key()), quint16(comboCode(it.value()))));
    // Updates the caller's mask too, so it matches what is about to be written.
    maskFromChecks(mask, checks);
    // The register takes the low 16 bits, that is channels 0 to 15.
    list.append(holdingValueUnit(0x600, quint16(mask)));
    return list;
}

QList<QModbusDataUnit> oneChannelUnits(int n, const QMap<int, QComboBox *> &ranges,
                                       const QMap<int, QCheckBox *> &checks, quint32 &mask)
{
    QComboBox *combo = ranges.value(n);
    // Returns before the mask is touched, so a channel without a row changes nothing.
    if (!combo || !checks.value(n))
        return {};
    QList<QModbusDataUnit> list;
    list.append(holdingValueUnit(quint16(0x700 + n), quint16(comboCode(combo))));
    // The mask is one word for all channels, so check boxes changed on other rows are written
    // along with channel n.
    maskFromChecks(mask, checks);
    list.append(holdingValueUnit(0x600, quint16(mask)));
    return list;
}
