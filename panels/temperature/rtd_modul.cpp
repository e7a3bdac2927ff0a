#include "rtd_modul.h"
#include "ui_rtd_modul.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLCDNumber>
#include <QLineEdit>
#include <QSignalBlocker>

#include <algorithm>

#include "analoggrid.h"
#include "convert.h"
#include "dataunits.h"
#include "modulform.h"
#include "lcdstyles.h"
#include "rangecombo.h"
#include "rangetables.h"
#include "readback.h"
#include "registerwalk.h"

RTD_Modul::RTD_Modul(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::RTD_Modul)
{
    ui->setupUi(this);

    lcds[0] = ui->lcd0; lcds[1] = ui->lcd1; lcds[2] = ui->lcd2; lcds[3] = ui->lcd3;
    ranges[0] = ui->cbRange0; ranges[1] = ui->cbRange1; ranges[2] = ui->cbRange2; ranges[3] = ui->cbRange3;
    states[0] = ui->edStatus0; states[1] = ui->edStatus1; states[2] = ui->edStatus2; states[3] = ui->edStatus3;
    checks[0] = ui->chkBL0; checks[1] = ui->chkBL1; checks[2] = ui->chkBL2; checks[3] = ui->chkBL3;

    for (int i = 0; i < ui->cbFormat->count(); ++i)
        ui->cbFormat->setItemData(i, i);
    for (int i = 0; i < Chanels; ++i) {
        chanelValue[i] = 0;
        valueRead[i] = false;
        lcds[i]->setMode(QLCDNumber::Dec);
    }
    setRangList();

    walk = new RegisterWalk(PanelCode, this);
    walk->setFailurePolicy(RegisterWalk::ContinueOnFailure);
    connect(walk, &RegisterWalk::setCurrentModul, this, &RTD_Modul::setCurrentModul);
    connect(walk, &RegisterWalk::readDataUnit, this, &RTD_Modul::readDataUnit);
    // The tab has no status line: what the read says goes on the frame's.
    connect(walk, &RegisterWalk::sendStatus, this, [this](const QString &text) { ModulForm::statusShowFor(this, text); });
    connect(walk, &RegisterWalk::sendStatus, this, &RTD_Modul::sendStatus);
    connect(walk, &RegisterWalk::finished, this, &RTD_Modul::setReaded);
    rangeBack = ReadBack::make(this, PanelCode, &RTD_Modul::onRangeReadBack);

    for (int i = 0; i < Chanels; ++i)
        connect(checks[i], &QCheckBox::clicked, this, &RTD_Modul::onMaskChange);

    ui->chkHex->setChecked(false);
    showUnreadSettings();
}

RTD_Modul::~RTD_Modul()
{
    delete ui;
}

void RTD_Modul::setRangList()
{
    for (QComboBox *combo : {ui->cbRange0, ui->cbRange1, ui->cbRange2, ui->cbRange3, ui->cbRangeAll}) {
        for (const RangeItem &item : RtdRanges)
            combo->addItem(item.text, item.code);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    }
    for (int i = 0; i < Chanels; ++i)
        connect(ranges[i], QOverload<int>::of(&QComboBox::currentIndexChanged), this, &RTD_Modul::onChangeRange);
}

// What the settings read fills, as it is before the module has answered.
void RTD_Modul::showUnreadSettings()
{
    for (QComboBox *combo : {ui->cbRange0, ui->cbRange1, ui->cbRange2, ui->cbRange3, ui->cbRangeAll, ui->cbFormat}) {
        const QSignalBlocker blocker(combo);
        showComboNoCode(combo);
    }
    for (QLineEdit *state : states)
        state->setText(NoReadingText);
    maskRead = false;
    onSetMask();
}

void RTD_Modul::setDataUnit(QModbusDataUnit unit)
{
    if (walk->takeReply(unit) || rangeBack->walk()->takeReply(unit))
        return;
    // The input values: shown whenever they come, as far as they go.
    if (unit.registerType() != QModbusDataUnit::InputRegisters || unit.startAddress() != 0)
        return;
    const int length = qMin(unitLength(unit), int(Chanels));
    if (length == 0)
        return;
    // Inputs past a short reply have no value now. Each value is scaled
    // by the range the module has for its input now (analoggrid.h).
    for (int i = 0; i < Chanels; ++i) {
        valueRead[i] = i < length;
        if (valueRead[i])
            chanelValue[i] = qint16(unit.value(i));
        valueRanges.insert(i, moduleRanges.value(i, -1));
    }
    setLcdData();
}

void RTD_Modul::readFailed(QModbusDataUnit request)
{
    if (walk->takeFailure(request) || rangeBack->walk()->takeFailure(request))
        return;
    // A failed value read leaves no value shown.
    if (request.registerType() != QModbusDataUnit::InputRegisters || request.startAddress() != 0)
        return;
    for (bool &read : valueRead)
        read = false;
    setLcdData();
}

void RTD_Modul::onReadValue()
{
    emit setCurrentModul(PanelCode);
    emit readDataUnit(inputRegistersUnit(0, Chanels));
}

void RTD_Modul::on_btReadValue_clicked()
{
    onReadValue();
}

void RTD_Modul::on_btReadSettings_clicked()
{
    QList<QModbusDataUnit> reads = {holdingRegistersUnit(0x202, 1), holdingRegistersUnit(0x203, 1),
                                    channelMaskUnit()};
    for (int i = 0; i < Chanels; ++i)
        reads.append(channelRangeUnit(i));
    for (int i = 0; i < Chanels; ++i)
        reads.append(channelStateUnit(i));
    // A register this pass does not answer shows nothing of an earlier one.
    walk->clearReplies();
    showUnreadSettings();
    walk->start(reads);
}

void RTD_Modul::setReaded()
{
    quint16 value = 0;
    if (walk->word(0x202, &value))
        showComboCode(ui->cbRangeAll, value);
    if (walk->word(0x203, &value))
        showComboCode(ui->cbFormat, value);
    for (int i = 0; i < Chanels; ++i) {
        if (walk->word(0x700 + i, &value)) {
            // One redraw and one range notice below, not one per combo.
            const QSignalBlocker blocker(ranges[i]);
            showComboCode(ranges[i], value);
        }
        if (walk->word(0x900 + i, &value))
            states[i]->setText(stateText(AnalogWireStateList, value, AnalogWireStateOther));
    }
    maskRead = walk->word(0x600, &value);
    if (maskRead)
        mask = value;
    onSetMask();
    takeModuleRanges();
    setLcdData();
    emitRange();
}

void RTD_Modul::setLcdData()
{
    const bool hex = ui->chkHex->isChecked();
    for (int i = 0; i < Chanels; ++i) {
        QLCDNumber *lcd = lcds[i];
        bool negative = false;
        lcd->setMode(hex ? QLCDNumber::Hex : QLCDNumber::Dec);
        if (!valueRead[i]) {
            showLcdNoValue(lcd);
        } else if (hex) {
            showLcdValue(lcd, quint16(chanelValue[i]));
        } else if (const RangeItem *range = valueRange(valueRanges, rangeBoxes(), i, RtdRanges)) {
            const double value = range->fullScale * chanelValue[i] / 32767.0;
            showLcdValue(lcd, value);
            negative = value < 0;
        } else {
            // A range the panel has no scale for (or none read): no number.
            showLcdNoValue(lcd);
        }
        if (lcdShowsValue(lcd) && maskRead && ((mask >> i) & 1u))
            lcd->setStyleSheet(lcdStyle(negative ? LcdTone::Negative : LcdTone::Positive, lcd));
        else
            lcd->setStyleSheet(lcdStyle(LcdTone::Off, lcd));
    }
}

void RTD_Modul::on_chkHex_stateChanged(int arg1)
{
    Q_UNUSED(arg1)
    setLcdData();
}

void RTD_Modul::onChangeRange(int index)
{
    Q_UNUSED(index)
    setLcdData();
    if (sender() == ranges[0])
        emitRange();
}

void RTD_Modul::emitRange()
{
    if (const RangeItem *range = comboRangeItem(ranges[0], RtdRanges))
        emit changeRange(rtdRangeMinimum(range->code), int(range->fullScale));
}

void RTD_Modul::onMaskChange()
{
    // Only the clicked box's bit changes.
    for (int i = 0; i < Chanels; ++i) {
        if (sender() == checks[i])
            setBit(mask, i, checks[i]->isChecked());
    }
    onSetMask();
}

void RTD_Modul::onSetMask()
{
    for (int i = 0; i < Chanels; ++i) {
        const bool on = maskRead && ((mask >> i) & 1u);
        checks[i]->setChecked(on);
        checks[i]->setEnabled(maskRead);
        checks[i]->setText(!maskRead ? NoReadingText : on ? QStringLiteral("Вкл") : QStringLiteral("Выкл"));
        ranges[i]->setEnabled(on);
        states[i]->setEnabled(on);
    }
    setLcdData();
}

void RTD_Modul::on_cbChanels_currentIndexChanged(int index)
{
    currentChanel = index;
}

QList<QModbusDataUnit> RTD_Modul::chanelUnits(int ch) const
{
    return {holdingValueUnit(quint16(0x700 + ch), quint16(comboCode(ranges[ch]))),
            holdingValueUnit(0x600, quint16(mask))};
}

// One write per register; the main window sends none that carries a
// setting the module did not report here.
void RTD_Modul::sendWrites(const QList<QModbusDataUnit> &list)
{
    for (const QModbusDataUnit &unit : list)
        emit writeDataUnit(unit);
}

void RTD_Modul::on_btWriteChanel_clicked()
{
    const int ch = currentChanel;
    if (ch < 0 || ch >= Chanels)
        return;
    sendWrites(chanelUnits(ch));
}

void RTD_Modul::on_btWriteAll_clicked()
{
    QList<QModbusDataUnit> list = {holdingValueUnit(0x202, quint16(comboCode(ui->cbRangeAll))),
                                   holdingValueUnit(0x203, quint16(comboCode(ui->cbFormat)))};
    for (int i = 0; i < Chanels; ++i)
        list += chanelUnits(i);
    sendWrites(list);
}

QMap<int, QComboBox *> RTD_Modul::rangeBoxes() const
{
    QMap<int, QComboBox *> boxes;
    for (int i = 0; i < int(sizeof(ranges) / sizeof(ranges[0])); ++i)
        boxes.insert(i, ranges[i]);
    return boxes;
}

// The module's ranges after a settings read: what the values read while
// they were not known are scaled by.
void RTD_Modul::takeModuleRanges()
{
    moduleRanges = moduleRangeCodes(walk->replies());
    takeReadRanges(valueRanges, moduleRanges);
}

// A settings write has ended: a range the module confirmed is its own now,
// and the values read from then on are scaled by it; one the module did
// not take is read back. The panel writes its settings one register at a
// time.
//
// A channel's write sends the mask too, and the mask is every input's:
// when a range or the mask is refused or not confirmed, no input's row is
// known to be what the module holds (which inputs are on, and what the
// user picked on a row the click sent along with the mask), so the mask
// and every input's range are read back together.
void RTD_Modul::writeFinished(QModbusDataUnit unit, QString, PacketOutcome::End end)
{
    const bool failed = end == PacketOutcome::End::Refused || end == PacketOutcome::End::Unconfirmed;
    const int first = unit.startAddress();
    const bool chanelRow = unit.registerType() == QModbusDataUnit::HoldingRegisters
                           && (first == 0x600 || (first >= 0x700 && first < 0x700 + Chanels));
    if (!failed || !chanelRow) {
        readBackFailedRanges(rangeBack, {unit}, {end}, rangeBoxes(), moduleRanges);
        return;
    }
    takeWrittenRanges(moduleRanges, {unit}, {end});
    QList<QModbusDataUnit> reads = {channelMaskUnit()};
    for (int i = 0; i < Chanels; ++i)
        reads.append(channelRangeUnit(i));
    rangeBack->read(reads);
}

// The inputs read back show the module's range, or none when the read
// failed; the values read from then on are scaled by it. A mask read back
// shows which inputs are on, or none known when its read failed.
void RTD_Modul::onRangeReadBack()
{
    showReadBackRanges(rangeBack, rangeBoxes(), moduleRanges);
    const QList<QModbusDataUnit> reads = rangeBack->reads();
    if (std::any_of(reads.cbegin(), reads.cend(), [](const QModbusDataUnit &r) {
            return r.registerType() == QModbusDataUnit::HoldingRegisters && r.startAddress() == 0x600;
        })) {
        const QModbusDataUnit answer = rangeBack->answered().value(0x600);
        maskRead = unitLength(answer) >= 1;
        if (maskRead)
            mask = answer.value(0);
        onSetMask();
    }
    setLcdData();
    emitRange();
}
