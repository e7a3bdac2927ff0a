/*
 * Reads an analog input module along two paths and writes its settings back. Settings are read by
 * `walk` in two sweeps, the second sized by the mode found in the first; values are requested by
 * the button or by `poll` and remembered in `valueReads`. Replies enter at setDataUnit() and
 * failures at readFailed(), and both offer the unit to `walk` before searching the value reads.
 * `rowsShown` ties the parts together: it sets the rows built, the values requested and the
 * channel registers read and written, so each change of it must be followed by buildChanels().
 */
#include "analoginputbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "analogchanel.h"
#include "dataunits.h"
#include "qledpasive.h"
#include "registerpoll.h"
#include "registerwalk.h"
#include "unreadwrite.h"

namespace {
const int CommonRangeRegister = 0x202;
const int MaskRegister = 0x600;
const int ModeRegister = 0x601;
// First of a block with one register per channel, as is StateRegister: channel 5 has its range at
// 0x705 and its wire state at 0x905.
const int RangeRegister = 0x700;
const int StateRegister = 0x900;
// Value reads remembered while unanswered; older ones have long timed out.
const int ValueReadLimit = 8;

QPushButton *button(const QString &text, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setMinimumHeight(30);
    return b;
}

// The value count is left out on purpose of the match: an answer shorter than its request still
// belongs to it, and applyValues() deals with the difference. An invalid `a` matches nothing.
bool sameRead(const QModbusDataUnit &a, const QModbusDataUnit &b)
{
    return a.isValid() && a.registerType() == b.registerType() && a.startAddress() == b.startAddress();
}
} // namespace

// The count is cut to its low 8 bits and then bounded to 1..16, so 0 gives 1 row, 40 gives 16 and
// 260 gives 4.
AnalogInputBox::AnalogInputBox(const QString &kind, unsigned chanelCount, bool diffMode, QWidget *parent)
    : QWidget(parent)
    , kind(kind)
    , chanelCount(qBound(1u, unsigned(quint8(chanelCount)), unsigned(MaxChanels)))
    , diffMode(diffMode)
{
    // All channels get a row at first, also in a box built differential; halving by rowsFor()
    // happens only where there is a mode box.
    rowsShown = this->chanelCount;

    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(10, 10, 10, 10);

    auto *title = new QLabel(QStringLiteral(" Аналоговые входы (0x0000 - 0xFFFF)"), this);
    title->setMaximumHeight(50);
    layout->addWidget(title);

    // A box built differential keeps its mode: it has no mode box.
    if (!diffMode) {
        modeBox = new QCheckBox(QStringLiteral(" Режим (Диффер./Одиночный)"), this);
        modeBox->setObjectName(QStringLiteral("chkMode"));
        // `clicked` and not `toggled`: setModeDiff() ticks this box from a reply, and that must
        // not run onSetModeDiff() as well.
        connect(modeBox, &QCheckBox::clicked, this, &AnalogInputBox::onSetModeDiff);
        layout->addWidget(modeBox);
    }

    auto *readRow = new QHBoxLayout;
    pollLed = new QLedPasive(12, this);
    pollLed->setObjectName(QStringLiteral("ledPoll"));
    pollLed->setState(QLedPasive::StateOff);
    intervalEdit = new QLineEdit(QStringLiteral("1000"), this);
    intervalEdit->setObjectName(QStringLiteral("edInterval"));
    intervalEdit->setAlignment(Qt::AlignCenter);
    intervalEdit->setMaximumWidth(50);
    autoReadBox = new QCheckBox(QStringLiteral(" Авто опрос "), this);
    autoReadBox->setObjectName(QStringLiteral("chkAutoRead"));
    connect(autoReadBox, &QCheckBox::clicked, this, &AnalogInputBox::onSetAutoRead);
    QPushButton *readData = button(QStringLiteral(" Данные "), "btReadData", this);
    connect(readData, &QPushButton::clicked, this, &AnalogInputBox::btReadData_Click);
    QPushButton *readParams = button(QStringLiteral(" Считать установки "), "btReadParams", this);
    connect(readParams, &QPushButton::clicked, this, &AnalogInputBox::btReadParams_Click);
    readRow->addWidget(pollLed);
    readRow->addWidget(new QLabel(QStringLiteral(" Интервал(ms)"), this));
    readRow->addWidget(intervalEdit);
    readRow->addWidget(autoReadBox);
    readRow->addWidget(readData);
    readRow->addWidget(readParams);
    readRow->addStretch();
    layout->addLayout(readRow);

    layout->addWidget(new QLabel(QStringLiteral(" Данные каналов (диапазон,состояние контактов и блокировка)"), this));

    scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("scrollChanels"));
    scrollArea->setWidgetResizable(true);
    scrollArea->setMaximumHeight(600);
    layout->addWidget(scrollArea);

    auto *writeRow = new QHBoxLayout;
    QPushButton *writeAll = button(QStringLiteral(" Установить все "), "btWriteAll", this);
    connect(writeAll, &QPushButton::clicked, this, &AnalogInputBox::btWriteAll_Click);
    chanelBox = new QComboBox(this);
    chanelBox->setObjectName(QStringLiteral("cbChanel"));
    QPushButton *writeChanel = button(QStringLiteral(" Запись канала "), "btWriteChanel", this);
    connect(writeChanel, &QPushButton::clicked, this, &AnalogInputBox::btWriteChanel_Click);
    writeRow->addWidget(writeAll);
    writeRow->addWidget(new QLabel(QStringLiteral("Канал"), this));
    writeRow->addWidget(chanelBox);
    writeRow->addWidget(writeChanel);
    writeRow->addStretch();
    layout->addLayout(writeRow);
    layout->addStretch();
    setLayout(layout);

    walk = new RegisterWalk(PanelCode, this);
    // One failed register should not cost the rest of the sweep. The end of a sweep therefore does
    // not prove that the mode was read, and onWalkFinished() asks word() for it.
    walk->setFailurePolicy(RegisterWalk::ContinueOnFailure);
    connect(walk, &RegisterWalk::setCurrentModul, this, &AnalogInputBox::setCurrentModul);
    connect(walk, &RegisterWalk::readDataUnit, this, &AnalogInputBox::readDataUnit);
    connect(walk, &RegisterWalk::sendStatus, this, &AnalogInputBox::sendStatus);
    connect(walk, &RegisterWalk::finished, this, &AnalogInputBox::onWalkFinished);

    poll = new RegisterPoll(PanelCode, this);
    // The lambda looks up `rowsShown` each time it is called, so a running poll follows a change
    // of mode without being restarted.
    poll->setRequest([this] { return inputRegistersUnit(0, quint8(rowsShown)); });
    connect(poll, &RegisterPoll::setCurrentModul, this, &AnalogInputBox::setCurrentModul);
    connect(poll, &RegisterPoll::readDataUnit, this, &AnalogInputBox::onPollRead);

    // Comes last because it uses `scrollArea`, `chanelBox` and `walk`, which must all exist by
    // now.
    buildChanels();
}

// In differential mode two inputs make one channel: 16 become 8 and 5 become 2. A single input
// still keeps one row, as 1 / 2 would give none.
unsigned AnalogInputBox::rowsFor(bool diff) const
{
    return diff ? qMax(1u, chanelCount / 2) : chanelCount;
}

void AnalogInputBox::buildChanels()
{
    // The rows and the chooser hold only the channels on show.
    if (QWidget *old = scrollArea->takeWidget())
        delete old;
    // The old rows were children of the deleted content widget, so the pointers in the map are
    // dead and must go before anything looks a row up.
    chanels.clear();

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    for (int n = 0; n < int(rowsShown); ++n) {
        auto *row = new AnalogChanel(kind, n, content);
        connect(row, &AnalogChanel::selected, this, &AnalogInputBox::onSelectChanel);
        chanels.insert(n, row);
        column->addWidget(row);
        // A rebuilt row shows what has been read for its channel.
        row->setBlocked(mask & (1u << n));
        // word() returns false for a register it has no value for, and the row then keeps its
        // initial look. Blocks come from `mask` and ranges from the walk, so choices the user has
        // not written do not survive a rebuild.
        quint16 value = 0;
        if (walk->word(RangeRegister + n, &value))
            row->setRange(value);
        if (walk->word(StateRegister + n, &value))
            row->setStatus(value);
    }
    scrollArea->setWidget(content);
    scrollArea->setMaximumHeight(600);

    // Saved before clear() resets the index to -1. Going from 16 rows to 8, a chosen channel 3
    // stays chosen while channel 12 falls back to 0.
    const int current = chanelBox->currentIndex();
    chanelBox->clear();
    for (int n = 0; n < int(rowsShown); ++n)
        chanelBox->addItem(QString::number(n));
    chanelBox->setCurrentIndex(current >= 0 && current < int(rowsShown) ? current : 0);
}

void AnalogInputBox::setChanelValue(int chanel, int value)
{
    if (AnalogChanel *row = chanels.value(chanel, nullptr))
        row->setValue(value);
}

void AnalogInputBox::setChanelStatus(int chanel, int state)
{
    if (AnalogChanel *row = chanels.value(chanel, nullptr))
        row->setStatus(state);
}

void AnalogInputBox::setChanelRange(int chanel, int code)
{
    if (AnalogChanel *row = chanels.value(chanel, nullptr))
        row->setRange(code);
}

void AnalogInputBox::setMask(int m)
{
    // Bits of channels without a row are kept too, so that a later write can return them
    // unchanged. A mask of 0x0005 blocks rows 0 and 2.
    mask = quint16(m);
    for (auto it = chanels.constBegin(); it != chanels.constEnd(); ++it)
        it.value()->setBlocked(mask & (1u << it.key()));
}

void AnalogInputBox::setModeDiff(int mode)
{
    // Stored before the early return, so isDiffMode() and the next full write carry the module's
    // mode even where the rows do not follow it.
    diffMode = mode != 0;
    // Only a box with a mode box follows the module's mode with its rows.
    if (!modeBox || !kind.contains(QLatin1String("AI")))
        return;
    modeBox->setChecked(diffMode);
    const unsigned rows = rowsFor(diffMode);
    // Rows are rebuilt only when their number changes; a reply that confirms the current mode
    // leaves the shown values alone.
    if (rows != rowsShown) {
        rowsShown = rows;
        buildChanels();
    }
}

void AnalogInputBox::setCommonRange(int value)
{
    commonRange = value;
}

void AnalogInputBox::onSetModeDiff()
{
    // Changes the panel only. The module learns the new mode with the next btWriteAll_Click().
    diffMode = modeBox->isChecked();
    rowsShown = rowsFor(diffMode);
    buildChanels();
}

void AnalogInputBox::onSelectChanel(int index)
{
    // The chooser is filled from 0 upwards, so its index is the channel number. The row touched
    // last thus becomes the one btWriteChanel_Click() writes.
    chanelBox->setCurrentIndex(index);
}

// --- reading ----------------------------------------------------------------

void AnalogInputBox::btReadData_Click()
{
    // A read by button has to name its panel here; for polled reads this signal is relayed from
    // `poll`.
    emit setCurrentModul(PanelCode);
    sendValueRead(inputRegistersUnit(0, quint8(rowsShown)));
}

void AnalogInputBox::onPollRead(QModbusDataUnit unit)
{
    // The lamp blinks with every read that goes out, not with every tick.
    pollLed->toggle();
    sendValueRead(unit);
}

void AnalogInputBox::sendValueRead(const QModbusDataUnit &unit)
{
    // Recorded before the signal goes out: a receiver connected directly may answer inside the
    // emit, and setDataUnit() must then find the request. A ninth open read pushes out the oldest.
    valueReads.append(unit);
    if (valueReads.size() > ValueReadLimit)
        valueReads.removeFirst();
    emit readDataUnit(unit);
}

void AnalogInputBox::onSetAutoRead()
{
    if (!autoReadBox->isChecked()) {
        poll->stop();
        return;
    }
    int period = 0;
    // The interval is taken only when polling is switched on; editing the text later has no effect
    // until the box is ticked again. Unticking it from code raises no `clicked`, so this slot does
    // not call itself.
    if (!RegisterPoll::acceptPeriodText(this, intervalEdit->text(), &period)) {
        autoReadBox->setChecked(false);
        poll->stop();
        return;
    }
    poll->setPeriod(period);
    poll->start();
}

void AnalogInputBox::btReadParams_Click()
{
    // The common registers first: the mode decides how many channel rows
    // there are, and so which ranges and wire states are read after them.
    sweep = Sweep::Head;
    walk->start({holdingRegistersUnit(CommonRangeRegister, 1), holdingRegistersUnit(MaskRegister, 1),
                 holdingRegistersUnit(ModeRegister, 1)});
}

void AnalogInputBox::onWalkFinished()
{
    // Only the end of the head sweep leads on; the end of the channel sweep comes to rest here.
    if (sweep != Sweep::Head) {
        sweep = Sweep::Idle;
        return;
    }
    // The walk ends inside takeReply(), before setDataUnit() has shown the
    // mode: take it from the walk, it decides the rows read next.
    quint16 mode = 0;
    // Without a known mode the rows on show are swept. When setDataUnit() applies the same mode
    // afterwards, the row count already fits and nothing is rebuilt.
    if (walk->word(ModeRegister, &mode))
        setModeDiff(mode);
    // Leaving Head before start() keeps the next finish from launching another channel sweep. With
    // 16 rows this sweep has 32 reads, all ranges first and then all wire states.
    sweep = Sweep::Chanels;
    QList<QModbusDataUnit> reads;
    for (int n = 0; n < int(rowsShown); ++n)
        reads << channelRangeUnit(n);
    for (int n = 0; n < int(rowsShown); ++n)
        reads << channelStateUnit(n);
    walk->start(reads);
}

void AnalogInputBox::setDataUnit(QModbusDataUnit unit)
{
    // Copied before takeReply(), which can move the walk on to another read; pending() would then
    // no longer be the request this unit answers.
    const QModbusDataUnit asked = walk->pending();
    if (walk->takeReply(unit)) {
        // A late answer of a read given up is swallowed by the walk.
        if (sameRead(asked, unit))
            applyParam(unit);
        return;
    }
    // Searched from the oldest, so of several equal reads the first one sent is settled first. A
    // unit that matches no open read is dropped.
    for (int i = 0; i < valueReads.size(); ++i) {
        if (sameRead(valueReads.at(i), unit)) {
            // The request is kept for its count, which tells applyValues() how many rows were
            // waiting.
            const QModbusDataUnit asked = valueReads.takeAt(i);
            poll->takeReply(unit);
            applyValues(unit, asked);
            return;
        }
    }
}

void AnalogInputBox::readFailed(QModbusDataUnit request)
{
    if (walk->takeFailure(request))
        return;
    for (int i = 0; i < valueReads.size(); ++i) {
        if (sameRead(valueReads.at(i), request)) {
            valueReads.removeAt(i);
            poll->takeFailure(request);
            // A unit without values makes applyValues() clear every row the failed request
            // covered.
            applyValues(QModbusDataUnit(request.registerType(), request.startAddress(), 0), request);
            emit sendStatus(QStringLiteral("ошибка чтения данных каналов"));
            return;
        }
    }
}

// The rows the answer reaches show its values; the rest of those asked
// for show unread.
void AnalogInputBox::applyValues(const QModbusDataUnit &unit, const QModbusDataUnit &asked)
{
    // Value registers start at 0, so the address is the channel number. If 8 were asked for and 5
    // came, rows 0 to 4 get values and rows 5 to 7 show "-"; blocked rows ignore both.
    const int length = unitLength(unit);
    for (int i = 0; i < length; ++i)
        setChanelValue(int(unit.startAddress()) + i, unit.value(i));
    for (int i = length; i < int(asked.valueCount()); ++i) {
        if (AnalogChanel *row = chanels.value(int(asked.startAddress()) + i, nullptr))
            row->clearValue();
    }
}

void AnalogInputBox::applyParam(const QModbusDataUnit &unit)
{
    // An empty answer changes nothing.
    if (unitLength(unit) < 1)
        return;
    // The address alone tells what was read: 0x903 is the wire state of channel 3. Settings are
    // read one register at a time, so the first value is all there is.
    const int address = unit.startAddress();
    const int value = unit.value(0);
    if (address >= StateRegister && address < StateRegister + MaxChanels)
        setChanelStatus(address - StateRegister, value);
    else if (address >= RangeRegister && address < RangeRegister + MaxChanels)
        setChanelRange(address - RangeRegister, value);
    else if (address == MaskRegister)
        setMask(value);
    else if (address == ModeRegister)
        setModeDiff(value);
    else if (address == CommonRangeRegister)
        setCommonRange(value);
}

// --- writing ----------------------------------------------------------------

quint16 AnalogInputBox::composedMask() const
{
    // Starts from the last known mask so that channels without a row keep their bits: with 8 rows,
    // mask 0x0100 and only row 1 blocked, the result is 0x0102.
    quint16 m = mask;
    for (auto it = chanels.constBegin(); it != chanels.constEnd(); ++it) {
        if (it.value()->isBlocked())
            m |= quint16(1u << it.key());
        else
            m &= quint16(~(1u << it.key()));
    }
    return m;
}

// Ranges and the mask go back to the module only once they were read from it.
bool AnalogInputBox::refuseWrite(const QList<QModbusDataUnit> &units)
{
    // True means the write must not go out. Callers ask before they touch `mask`, so a refused
    // write leaves the box as it was.
    if (!refuseUnreadWrite(this, *walk, units))
        return false;
    emit sendStatus(UnreadWriteText);
    return true;
}

void AnalogInputBox::btWriteAll_Click()
{
    const quint16 written = composedMask();
    QList<QModbusDataUnit> list{holdingValueUnit(MaskRegister, written)};
    // The row lookup needs no null test, because the map holds exactly the keys 0 to rowsShown -
    // 1. For 16 rows the list has 18 units: the mask, 16 ranges and the mode.
    for (int n = 0; n < int(rowsShown); ++n)
        list << holdingValueUnit(quint16(RangeRegister + n), quint16(chanels.value(n)->rangeCode()));
    list << holdingValueUnit(ModeRegister, diffMode ? 1 : 0);
    if (refuseWrite(list))
        return;
    mask = written;
    emit setCurrentModul(PanelCode);
    emit sendStatus(QStringLiteral("Analog inputs modul write parametrs"));
    emit writePackets(list);
}

void AnalogInputBox::btWriteChanel_Click()
{
    // An empty chooser gives -1, which has no row and ends the call.
    const int n = chanelBox->currentIndex();
    AnalogChanel *row = chanels.value(n, nullptr);
    if (!row)
        return;
    // The mask goes out with this channel's block as the row shows it.
    quint16 written = mask;
    if (row->isBlocked())
        written |= quint16(1u << n);
    else
        written &= quint16(~(1u << n));
    const QModbusDataUnit maskUnit = holdingValueUnit(MaskRegister, written);
    const QModbusDataUnit rangeUnit = holdingValueUnit(quint16(RangeRegister + n), quint16(row->rangeCode()));
    if (refuseWrite({maskUnit, rangeUnit}))
        return;
    mask = written;
    emit setCurrentModul(PanelCode);
    emit writeDataUnit(maskUnit);
    emit writeDataUnit(rangeUnit);
}
