#include "ti_modul.h"
#include "ui_ti_modul.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLCDNumber>
#include <QLineEdit>
#include <QMessageBox>

#include "analoggrid.h"
#include "convert.h"
#include "dataunits.h"
#include "modulform.h"
#include "lcdstyles.h"
#include "rangecombo.h"
#include "rangetables.h"
#include "readback.h"
#include "registerwalk.h"
#include "unreadmark.h"
#include "userwrite.h"

TI_Modul::TI_Modul(QWidget *parent, unsigned char channels)
    : QWidget(parent)
    , ui(new Ui::TI_Modul)
    , chanelCount(qMin<unsigned char>(channels, MaxChanels))
{
    ui->setupUi(this);

    lcds[0] = ui->lcd0; lcds[1] = ui->lcd1; lcds[2] = ui->lcd2; lcds[3] = ui->lcd3;
    lcds[4] = ui->lcd4; lcds[5] = ui->lcd5; lcds[6] = ui->lcd6; lcds[7] = ui->lcd7;
    ranges[0] = ui->cbRange0; ranges[1] = ui->cbRange1; ranges[2] = ui->cbRange2; ranges[3] = ui->cbRange3;
    ranges[4] = ui->cbRange4; ranges[5] = ui->cbRange5; ranges[6] = ui->cbRange6; ranges[7] = ui->cbRange7;
    states[0] = ui->edStatus0; states[1] = ui->edStatus1; states[2] = ui->edStatus2; states[3] = ui->edStatus3;
    states[4] = ui->edStatus4; states[5] = ui->edStatus5; states[6] = ui->edStatus6; states[7] = ui->edStatus7;
    checks[0] = ui->chkBL0; checks[1] = ui->chkBL1; checks[2] = ui->chkBL2; checks[3] = ui->chkBL3;
    checks[4] = ui->chkBL4; checks[5] = ui->chkBL5; checks[6] = ui->chkBL6; checks[7] = ui->chkBL7;
    heads[0] = ui->label_4; heads[1] = ui->label_5; heads[2] = ui->label_6; heads[3] = ui->label_14;
    heads[4] = ui->label_13; heads[5] = ui->label_7; heads[6] = ui->label_16; heads[7] = ui->label_15;

    for (int i = 0; i < MaxChanels; ++i) {
        for (const RangeItem &item : ThermocoupleRanges)
            ranges[i]->addItem(item.text, item.code);
        chanelValue[i] = 0;
        valueRead[i] = false;
        lcds[i]->setMode(QLCDNumber::Dec);
    }

    walk = new RegisterWalk(panelCode(), this);
    walk->setFailurePolicy(RegisterWalk::ContinueOnFailure);
    connect(walk, &RegisterWalk::setCurrentModul, this, &TI_Modul::setCurrentModul);
    connect(walk, &RegisterWalk::readDataUnit, this, &TI_Modul::readDataUnit);
    // The tab has no status line: what the read says goes on the frame's.
    connect(walk, &RegisterWalk::sendStatus, this, [this](const QString &text) { ModulForm::statusShowFor(this, text); });
    connect(walk, &RegisterWalk::sendStatus, this, &TI_Modul::sendStatus);
    connect(walk, &RegisterWalk::finished, this, &TI_Modul::setReaded);
    rangeBack = ReadBack::make(this, panelCode(), &TI_Modul::onRangeReadBack);

    for (int i = 0; i < chanelCount; ++i) {
        connect(checks[i], &QCheckBox::clicked, this, &TI_Modul::onCheckMask);
        connect(ranges[i], QOverload<int>::of(&QComboBox::currentIndexChanged), this, &TI_Modul::onChangeRange);
    }
    for (int i = chanelCount; i < MaxChanels; ++i) {
        checks[i]->hide();
        ranges[i]->hide();
        lcds[i]->hide();
        states[i]->hide();
        heads[i]->hide();
    }

    ui->chkHex->setChecked(false);
    showUnreadSettings();
    // Only the 4-input module has the cold-junction switch and calibration.
    if (chanelCount != 4)
        ui->grCalib->setEnabled(false);
}

TI_Modul::~TI_Modul()
{
    delete ui;
}

int TI_Modul::panelCode() const
{
    return chanelCount <= 4 ? 132 : 123;
}

void TI_Modul::setDataUnit(QModbusDataUnit unit)
{
    if (walk->takeReply(unit)) {
        showColdJunction();
        return;
    }
    if (rangeBack->walk()->takeReply(unit))
        return;
    // The input values: shown whenever they come, as far as they go.
    if (unit.registerType() != QModbusDataUnit::InputRegisters || unit.startAddress() != 0)
        return;
    const int length = qMin(unitLength(unit), int(chanelCount));
    if (length == 0)
        return;
    // Inputs past a short reply have no value now. Each value is scaled
    // by the range the module has for its input now (analoggrid.h).
    for (int i = 0; i < chanelCount; ++i) {
        valueRead[i] = i < length;
        if (valueRead[i])
            chanelValue[i] = qint16(unit.value(i));
        valueRanges.insert(i, moduleRanges.value(i, -1));
    }
    setLcdData();
}

void TI_Modul::readFailed(QModbusDataUnit request)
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

void TI_Modul::showColdJunction()
{
    const QMap<int, QModbusDataUnit> &inputs = walk->replies(QModbusDataUnit::InputRegisters);
    const QModbusDataUnit junction = inputs.value(0x10);
    ui->edHS->setText(unitLength(junction) > 0 ? QString::number(qint16(junction.value(0)) / 10.0, 'g', 6)
                                               : NoReadingText);
    // The number is a pair of words: half of it is no number.
    const QModbusDataUnit number = inputs.value(0x11);
    ui->edFHS->setText(unitLength(number) >= 2 ? floatToString(wordsToFloat(number.value(0), number.value(1)), 6)
                                               : NoReadingText);
}

// What the settings read fills, as it is before the module has answered.
void TI_Modul::showUnreadSettings()
{
    for (int i = 0; i < MaxChanels; ++i) {
        showComboNoCode(ranges[i]);
        states[i]->setText(NoReadingText);
    }
    maskRead = false;
    onSetMask();
    showColdJunction();
    // The cold-junction switch is the module's: neither on nor off until read.
    markUnread(ui->checkBox);
}

void TI_Modul::on_btReadValue_clicked()
{
    emit setCurrentModul(panelCode());
    emit readDataUnit(inputRegistersUnit(0, chanelCount));
}

void TI_Modul::on_btReadSettings_clicked()
{
    QList<QModbusDataUnit> reads = {inputReg10Unit(), inputRegistersUnit(0x11, 2), channelMaskUnit(),
                                    holdingRegistersUnit(0x505, 1)};
    for (int i = 0; i < chanelCount; ++i)
        reads.append(channelRangeUnit(i));
    for (int i = 0; i < chanelCount; ++i)
        reads.append(channelStateUnit(i));
    // A register this pass does not answer shows nothing of an earlier one.
    walk->clearReplies();
    showUnreadSettings();
    walk->start(reads);
}

void TI_Modul::setReaded()
{
    quint16 value = 0;
    for (int i = 0; i < chanelCount; ++i) {
        if (walk->word(0x700 + i, &value))
            showComboCode(ranges[i], value);
        if (walk->word(0x900 + i, &value))
            states[i]->setText(stateText(AnalogWireStateList, value, AnalogWireStateOther));
    }
    maskRead = walk->word(0x600, &value);
    if (maskRead)
        mask = value;
    onSetMask();
    if (walk->word(0x505, &value)) {
        ui->checkBox->setChecked(value != 0);
        ui->checkBox->setText(value != 0 ? QStringLiteral("Холодный спай включен")
                                         : QStringLiteral("Холодный спай выключен"));
    }
    takeModuleRanges();
    setLcdData();
    emitRange();
}

void TI_Modul::setLcdData()
{
    const bool hex = ui->chkHex->isChecked();
    for (int i = 0; i < MaxChanels; ++i) {
        QLCDNumber *lcd = lcds[i];
        const bool on = maskRead && ((mask >> i) & 1u);
        bool negative = false;
        lcd->setMode(hex ? QLCDNumber::Hex : QLCDNumber::Dec);
        if (!valueRead[i]) {
            showLcdNoValue(lcd);
        } else if (hex) {
            showLcdValue(lcd, quint16(chanelValue[i]));
        } else if (const RangeItem *range = valueRange(valueRanges, rangeBoxes(), i, ThermocoupleRanges)) {
            const double value = chanelValue[i] * range->fullScale / 32767.0;
            showLcdValue(lcd, value);
            negative = value < 0;
        } else {
            // A range the panel has no scale for (or none read): no number.
            showLcdNoValue(lcd);
        }
        if (lcdShowsValue(lcd) && on)
            lcd->setStyleSheet(lcdStyle(negative ? LcdTone::Negative : LcdTone::Positive, lcd));
        else
            lcd->setStyleSheet(lcdStyle(LcdTone::Off, lcd));
    }
}

void TI_Modul::on_chkHex_stateChanged(int arg1)
{
    Q_UNUSED(arg1)
    setLcdData();
}

void TI_Modul::onChangeRange(int index)
{
    Q_UNUSED(index)
    setLcdData();
    emitRange();
}

void TI_Modul::emitRange()
{
    if (const RangeItem *range = comboRangeItem(ranges[0], ThermocoupleRanges))
        emit changeRange(0, int(range->fullScale));
}

void TI_Modul::onCheckMask()
{
    // Only the clicked box's bit changes.
    for (int i = 0; i < chanelCount; ++i) {
        if (sender() == checks[i])
            setBit(mask, i, checks[i]->isChecked());
    }
    onSetMask();
}

void TI_Modul::onSetMask()
{
    for (int i = 0; i < MaxChanels; ++i) {
        const bool on = (mask >> i) & 1u;
        checks[i]->setChecked(maskRead && on);
        checks[i]->setEnabled(maskRead);
        checks[i]->setText(!maskRead ? NoReadingText : on ? QStringLiteral("Вкл.") : QStringLiteral("Выкл."));
        ranges[i]->setEnabled(maskRead && on);
        states[i]->setEnabled(maskRead && on);
    }
    setLcdData();
}

void TI_Modul::on_cbChanels_currentIndexChanged(int index)
{
    currentChanel = index;
    if (index >= chanelCount)
        QMessageBox::warning(this, QStringLiteral("Индекс канала"), QStringLiteral("Неверный индекс!"),
                             QMessageBox::Ok);
}

void TI_Modul::on_btWriteChanel_clicked()
{
    const int ch = currentChanel;
    if (ch < 0 || ch >= chanelCount)
        return;
    const QList<QModbusDataUnit> list = {holdingValueUnit(0x600, quint16(mask)),
                                         holdingValueUnit(quint16(0x700 + ch), quint16(comboCode(ranges[ch])))};
    emit writePackets(list);
}

void TI_Modul::on_btWriteAll_clicked()
{
    QList<QModbusDataUnit> list = {holdingValueUnit(0x600, quint16(mask)),
                                   holdingValueUnit(0x505, junctionWord())};
    for (int i = 0; i < chanelCount; ++i)
        list.append(holdingValueUnit(quint16(0x700 + i), quint16(comboCode(ranges[i]))));
    emit writePackets(list);
}

void TI_Modul::on_btXC_clicked()
{
    emit writeDataUnit(holdingValueUnit(0x505, junctionWord()));
}

void TI_Modul::on_btCalib0_clicked()
{
    calibrate(CalibrationCommand::Offset);
}

void TI_Modul::on_btCalib1_clicked()
{
    calibrate(CalibrationCommand::Gain);
}

// A calibration command carries nothing read from the module.
void TI_Modul::calibrate(CalibrationCommand::Kind kind)
{
    if (!CalibrationCommand::confirm(this, kind, ui->cbChanels->currentText()))
        return;
    UserWrite command;
    emit writeDataUnit(CalibrationCommand::unit(kind));
}

void TI_Modul::writeFinished(QModbusDataUnit unit, QString error, PacketOutcome::End)
{
    CalibrationCommand::tellOutcome(this, unit, error);
}

// The cold-junction word to write: the one read while the box shows it
// (any word but 0 is on), else 1 or 0.
quint16 TI_Modul::junctionWord() const
{
    const bool on = ui->checkBox->isChecked();
    quint16 read = 0;
    if (walk->word(0x505, &read) && (read != 0) == on)
        return read;
    return on ? 1 : 0;
}

void TI_Modul::on_checkBox_stateChanged(int arg1)
{
    Q_UNUSED(arg1)
    ui->checkBox->setText(QStringLiteral("Холодный спай"));
}

QMap<int, QComboBox *> TI_Modul::rangeBoxes() const
{
    QMap<int, QComboBox *> boxes;
    for (int i = 0; i < int(sizeof(ranges) / sizeof(ranges[0])); ++i)
        boxes.insert(i, ranges[i]);
    return boxes;
}

// The module's ranges after a settings read: what the values read while
// they were not known are scaled by.
void TI_Modul::takeModuleRanges()
{
    moduleRanges = moduleRangeCodes(walk->replies());
    takeReadRanges(valueRanges, moduleRanges);
}

// A settings list written: the ranges the module confirmed are its own
// now; one the module did not take is read back.
void TI_Modul::packetsEnded(QList<QModbusDataUnit> units, QStringList, QList<PacketOutcome::End> ends)
{
    readBackFailedRanges(rangeBack, units, ends, rangeBoxes(), moduleRanges);
}

// The inputs read back show the module's range, or none when the read
// failed; the values read from then on are scaled by it.
void TI_Modul::onRangeReadBack()
{
    showReadBackRanges(rangeBack, rangeBoxes(), moduleRanges);
    setLcdData();
    emitRange();
}
