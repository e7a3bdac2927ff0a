#include "ai_modul.h"
#include "ui_ai_modul.h"

#include <QLCDNumber>
#include <QLineEdit>
#include <QRadioButton>

#include <cmath>

#include "analoggrid.h"
#include "convert.h"
#include "dataunits.h"
#include "lcdstyles.h"
#include "rangecombo.h"
#include "rangetables.h"
#include "readback.h"
#include "registerpoll.h"
#include "registerwalk.h"
#include "unreadmark.h"

namespace {

const int PanelCode = 120;

// Indexed by the state of the channel check box.
const QString (&ChanelStateList)[2] = AiChanelStateList;

// The configuration, one register per read in address order, whatever the
// mode: 0x202, 0x600, 0x601, the 16 ranges and the 16 input states.
QList<QModbusDataUnit> sweepReads()
{
    QList<QModbusDataUnit> reads = {holdingRegistersUnit(0x202, 1), holdingRegistersUnit(0x600, 1),
                                    holdingRegistersUnit(0x601, 1)};
    for (int n = 0; n < 16; ++n)
        reads.append(channelRangeUnit(n));
    for (int n = 0; n < 16; ++n)
        reads.append(channelStateUnit(n));
    return reads;
}

} // namespace

AI_Modul::AI_Modul(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::AI_Modul)
{
    ui->setupUi(this);
    mask = 0xFFFF;
    rangeBase = 8;
    initObjects();
    onSetMode(false);
    // The mode is the module's: no button checked until it is read.
    markUnread(QList<QRadioButton *>{ui->rbOne, ui->rbDiff});
    addRangeItems(ui->cbRangeAll);
    showComboNoCode(ui->cbRangeAll);
}

AI_Modul::~AI_Modul()
{
    delete ui;
}

void AI_Modul::initObjects()
{
    sweepWalk = new RegisterWalk(PanelCode, this);
    sweepWalk->setStepInterval(3);
    sweepWalk->setFailurePolicy(RegisterWalk::ContinueOnFailure);
    connect(sweepWalk, &RegisterWalk::setCurrentModul, this, &AI_Modul::setCurrentModul);
    connect(sweepWalk, &RegisterWalk::readDataUnit, this, &AI_Modul::readDataUnit);
    connect(sweepWalk, &RegisterWalk::sendStatus, this, &AI_Modul::onShowStatus);
    connect(sweepWalk, &RegisterWalk::finished, this, &AI_Modul::onViewDataParams);
    rangeBack = ReadBack::make(this, PanelCode, &AI_Modul::onRangeReadBack);

    autoPoll = new RegisterPoll(PanelCode, this);
    autoPoll->setRequest([this] { return inputRegistersUnit(0, diff ? 8 : 16); });
    connect(autoPoll, &RegisterPoll::setCurrentModul, this, &AI_Modul::setCurrentModul);
    connect(autoPoll, &RegisterPoll::readDataUnit, this, &AI_Modul::readDataUnit);

    connect(ui->rbDiff, SIGNAL(toggled(bool)), this, SLOT(onSetMode(bool)));
}

void AI_Modul::setDataUnit(QModbusDataUnit unit)
{
    if (unit.registerType() == QModbusDataUnit::InputRegisters) {
        autoPoll->takeReply(unit);
        // An empty reply changes nothing.
        if (unitLength(unit) == 0)
            return;
        inputUnits.insert(unit.startAddress(), unit);
        if (unit.startAddress() == 0) {
            valueRanges.clear();
            for (int n : ranges.keys())
                valueRanges.insert(n, moduleRanges.value(n, -1));
        }
        onViewDataValue();
        return;
    }
    if (!sweepWalk->takeReply(unit))
        rangeBack->walk()->takeReply(unit);
}

void AI_Modul::readFailed(QModbusDataUnit request)
{
    if (sweepWalk->takeFailure(request) || rangeBack->walk()->takeFailure(request))
        return;
    autoPoll->takeFailure(request);
    // A failed value read leaves no value shown.
    if (request.registerType() == QModbusDataUnit::InputRegisters) {
        inputUnits.remove(request.startAddress());
        onViewDataValue();
    }
}

void AI_Modul::onReadValue()
{
    emit setCurrentModul(PanelCode);
    emit readDataUnit(inputRegistersUnit(0, diff ? 8 : 16));
}

void AI_Modul::clearGrid()
{
    clearGridLayout(ui->gridLayout);
}

void AI_Modul::initWidget()
{
    clearGrid();
    lcds.clear();
    ranges.clear();
    states.clear();
    checks.clear();
    addGridHeader(ui->gridLayout, ui->scrollAreaWidgetContents);

    ui->cbChanel->clear();
    const int count = diff ? 8 : 16;
    for (int n = 0; n < count; ++n) {
        addChanel(n);
        ui->cbChanel->addItem(QString::number(n));
    }
}

void AI_Modul::addChanel(int index)
{
    const ChannelRow row = addChannelRow(ui->gridLayout, ui->scrollAreaWidgetContents, index,
                                         ChanelStateList[1], this);
    row.lcd->setDigitCount(8);
    lcds.insert(index, row.lcd);
    ranges.insert(index, row.range);
    states.insert(index, row.state);
    checks.insert(index, row.check);
}

void AI_Modul::onTimeOut()
{
    autoPoll->tick();
}

double AI_Modul::onCalculate(int data, int channel)
{
    const RangeItem *range = valueRange(valueRanges, ranges, channel);
    if (!range)
        return qQNaN();
    if (channel == 0)
        emit changeRange(0, int(range->fullScale));
    return range->fullScale * data / 32767.0;
}

void AI_Modul::onSetMode(bool diff)
{
    this->diff = diff;
    ui->grMode->setTitle(modeTitle(diff));
    initWidget();
    showReadRows();
    // The new rows show the values read last, not zeros.
    onViewDataValue();
}

// Rebuilt rows (a mode switched by hand or by a read) show what the module
// answered for them, never the defaults of a new row in place of a read
// setting; a row the read did not cover keeps its defaults, and a write
// that carries it is refused as unread.
void AI_Modul::showReadRows()
{
    showStoredRanges(sweepWalk->replies(), nullptr, ranges);
    showStoredStates(sweepWalk->replies(), states);
    showMask(mask, maskRead, checks, ChanelStateList);
}

// A new range reaches the module only through the write buttons; until a
// value is read under it, the row's value shows no number.
void AI_Modul::onSetRange(int range)
{
    Q_UNUSED(range)
    onViewDataValue();
}

void AI_Modul::onSetBlock(int arg)
{
    if (toggleChannel(sender(), arg, checks, ChanelStateList, mask))
        onShowStatus(QStringLiteral("Mask ") + toHex(mask, 4));
}

void AI_Modul::onViewDataParams()
{
    const QMap<int, QModbusDataUnit> &replies = sweepWalk->replies();
    quint16 value = 0;

    maskRead = storedWord(replies, 0x600, &value);
    if (maskRead)
        mask = value;
    if (storedWord(replies, 0x601, &value)) {
        checkModeRadio(ui->rbDiff, ui->rbOne, value == 0);
        onSetMode(value == 0);
    } else {
        markUnread(QList<QRadioButton *>{ui->rbOne, ui->rbDiff});
    }
    showStoredRanges(replies, ui->cbRangeAll, ranges);
    showReadRows();
    moduleRanges = moduleRangeCodes(replies);
    takeReadRanges(valueRanges, moduleRanges);
    onViewDataValue();

    if (const RangeItem *range = comboRangeItem(ranges.value(0), AnalogInputRanges))
        emit changeRange(0, int(range->fullScale));
}

void AI_Modul::onViewDataValue()
{
    const bool hex = ui->chkHex->isChecked();
    showChannelValues(inputUnits.value(0), lcds, checks, [this, hex](QLCDNumber *lcd, int n, quint16 raw) {
        if (hex) {
            lcd->setMode(QLCDNumber::Hex);
            showLcdValue(lcd, raw);
            return false;
        }
        lcd->setMode(QLCDNumber::Dec);
        const double value = onCalculate(qint16(raw), n);
        if (std::isnan(value)) {
            showLcdNoValue(lcd);
            return false;
        }
        showLcdValue(lcd, value);
        return value < 0;
    });
}

void AI_Modul::onShowStatus(QString str)
{
    ui->lbStatus->setText(QStringLiteral("Статус: ") + str);
}

void AI_Modul::on_btReadData_clicked()
{
    onReadValue();
}

void AI_Modul::on_btReadParam_clicked()
{
    // A register this pass does not answer shows nothing of an earlier one.
    sweepWalk->clearReplies();
    maskRead = false;
    showStoredRanges(sweepWalk->replies(), ui->cbRangeAll, ranges);
    showReadRows();
    onViewDataValue();
    sweepWalk->start(sweepReads());
}

void AI_Modul::on_btWriteAll_clicked()
{
    quint32 written = mask;
    const QList<QModbusDataUnit> units = allChannelsUnits(comboCode(ui->cbRangeAll), modeWord(sweepWalk->replies(), diff),
                                                          ranges, checks, written);
    mask = written;
    for (const QModbusDataUnit &unit : units)
        emit writeDataUnit(unit);
}

void AI_Modul::on_cbChanel_currentIndexChanged(int index)
{
    currentChanel = index;
}

void AI_Modul::on_btWriteOne_clicked()
{
    quint32 written = mask;
    const QList<QModbusDataUnit> units = oneChannelUnits(currentChanel, ranges, checks, written);
    if (units.isEmpty())
        return;
    mask = written;
    for (const QModbusDataUnit &unit : units)
        emit writeDataUnit(unit);
}

void AI_Modul::on_chkHex_stateChanged(int arg1)
{
    setLcdMode(lcds, arg1 != 0);
    onViewDataValue();
}

void AI_Modul::on_chkAuto_stateChanged(int arg1)
{
    if (arg1 > 0) {
        autoPoll->setPeriod(ui->edTimeAuto->value());
        autoPoll->start();
        onShowStatus(QStringLiteral("Таймер чтения включен"));
    } else {
        autoPoll->stop();
        onShowStatus(QStringLiteral("Таймер чтения выключен"));
    }
}

// A configuration write has ended: a range the module confirmed is its
// own now, and the values read from then on are scaled by it; one the
// module did not take is read back. The panel writes its configuration
// one register at a time.
void AI_Modul::writeFinished(QModbusDataUnit unit, QString, PacketOutcome::End end)
{
    readBackFailedRanges(rangeBack, {unit}, {end}, ranges, moduleRanges);
}

// The rows read back show the module's range, or none when the read
// failed; the values read from then on are scaled by it.
void AI_Modul::onRangeReadBack()
{
    showReadBackRanges(rangeBack, ranges, moduleRanges);
    onViewDataValue();
}
