#include "ai4_modul.h"
#include "ui_ai4_modul.h"

#include <QDebug>
#include <QLCDNumber>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

#include "analoggrid.h"
#include "convert.h"
#include "dataunits.h"
#include "lcdstyles.h"
#include "rangecombo.h"
#include "rangetables.h"
#include "readback.h"
#include "registerwalk.h"
#include "unreadmark.h"
#include "userwrite.h"

namespace {

const int PanelCode = 131;

// Indexed by the state of the channel check box.
const QString (&ChanelStateList)[2] = Ai4ChanelStateList;

} // namespace

AI4_Modul::AI4_Modul(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::AI4_Modul)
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

AI4_Modul::~AI4_Modul()
{
    delete ui;
}

void AI4_Modul::initObjects()
{
    paramWalk = new RegisterWalk(PanelCode, this);
    paramWalk->setStepInterval(1);
    paramWalk->setFailurePolicy(RegisterWalk::ContinueOnFailure);
    connect(paramWalk, &RegisterWalk::setCurrentModul, this, &AI4_Modul::setCurrentModul);
    connect(paramWalk, &RegisterWalk::readDataUnit, this, &AI4_Modul::readDataUnit);
    connect(paramWalk, &RegisterWalk::sendStatus, this, &AI4_Modul::onShowStatus);
    connect(paramWalk, &RegisterWalk::sendStatus, this, &AI4_Modul::sendStatus);
    connect(paramWalk, &RegisterWalk::finished, this, &AI4_Modul::onViewDataParams);
    connect(ui->rbDiff, SIGNAL(toggled(bool)), this, SLOT(onSetMode(bool)));
    rangeBack = ReadBack::make(this, PanelCode, &AI4_Modul::onRangeReadBack);
}

void AI4_Modul::setDataUnit(QModbusDataUnit unit)
{
    if (unit.registerType() == QModbusDataUnit::InputRegisters) {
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
    if (!paramWalk->takeReply(unit))
        rangeBack->walk()->takeReply(unit);
}

void AI4_Modul::readFailed(QModbusDataUnit request)
{
    if (paramWalk->takeFailure(request) || rangeBack->walk()->takeFailure(request))
        return;
    // A failed value read leaves no value shown.
    if (request.registerType() == QModbusDataUnit::InputRegisters) {
        inputUnits.remove(request.startAddress());
        onViewDataValue();
    }
}

void AI4_Modul::clearGrid()
{
    clearGridLayout(ui->gridLayout);
}

void AI4_Modul::initWidget()
{
    clearGrid();
    lcds.clear();
    ranges.clear();
    states.clear();
    checks.clear();
    addGridHeader(ui->gridLayout, ui->scrollAreaWidgetContents);

    ui->cbChanel->clear();
    const int count = diff ? 4 : 8;
    for (int n = 0; n < count; ++n) {
        addChanel(n);
        ui->cbChanel->addItem(QString::number(n));
    }
}

void AI4_Modul::addChanel(int index)
{
    const ChannelRow row = addChannelRow(ui->gridLayout, ui->scrollAreaWidgetContents, index,
                                         ChanelStateList[1], this);
    lcds.insert(index, row.lcd);
    ranges.insert(index, row.range);
    states.insert(index, row.state);
    checks.insert(index, row.check);
}

void AI4_Modul::onSetMode(bool diff)
{
    this->diff = diff;
    ui->grMode->setTitle(modeTitle(diff));
    initWidget();
    showReadRows();
    // The new rows show the values read last.
    onViewDataValue();
}

// Rebuilt rows (a mode switched by hand or by a read) show what the module
// answered for them, never the defaults of a new row in place of a read
// setting; a row the read did not cover keeps its defaults, and a write
// that carries it is refused as unread.
void AI4_Modul::showReadRows()
{
    showStoredRanges(paramWalk->replies(), nullptr, ranges);
    showStoredStates(paramWalk->replies(), states);
    showMask(mask, maskRead, checks, ChanelStateList);
}

// A new range reaches the module only through the write buttons; until a
// value is read under it, the row's value shows no number.
void AI4_Modul::onSetRange(int range)
{
    Q_UNUSED(range)
    onViewDataValue();
}

void AI4_Modul::onSetBlock(int arg)
{
    if (toggleChannel(sender(), arg, checks, ChanelStateList, mask))
        onShowStatus(QStringLiteral("Mask ") + toHex(mask, 4));
}

void AI4_Modul::onViewDataParams()
{
    const QMap<int, QModbusDataUnit> &replies = paramWalk->replies();
    quint16 value = 0;

    maskRead = storedWord(replies, 0x600, &value);
    if (maskRead)
        mask = value;
    if (storedWord(replies, 0x601, &value)) {
        checkModeRadio(ui->rbDiff, ui->rbOne, value == 0);
        onSetMode(value == 0);
        // The pass was built for the rows of a mode picked and not written:
        // the rows it did not cover are read in a pass of their own mode.
        if ((diff ? 4 : 8) > passRows) {
            QTimer::singleShot(0, this, &AI4_Modul::on_btReadParam_clicked);
            return;
        }
    } else {
        markUnread(QList<QRadioButton *>{ui->rbOne, ui->rbDiff});
    }
    showStoredRanges(replies, ui->cbRangeAll, ranges);
    showReadRows();
    moduleRanges = moduleRangeCodes(replies);
    takeReadRanges(valueRanges, moduleRanges);
    onViewDataValue();

    qDebug().noquote() << QStringLiteral("read param ") + QString::number(replies.size());
}

void AI4_Modul::onViewDataValue()
{
    // Each channel is scaled by the range it was read under; no range, no
    // number.
    showChannelValues(inputUnits.value(0), lcds, checks, [this](QLCDNumber *lcd, int n, quint16 raw) {
        const RangeItem *range = valueRange(valueRanges, ranges, n);
        if (!range) {
            showLcdNoValue(lcd);
            return false;
        }
        const double value = qint16(raw) * range->fullScale / 32768.0;
        showLcdValue(lcd, value);
        return value < 0;
    });
}

void AI4_Modul::onShowStatus(QString str)
{
    ui->lbStatus->setText(QStringLiteral("Статус: ") + str);
}

void AI4_Modul::on_btReadData_clicked()
{
    emit setCurrentModul(PanelCode);
    emit readDataUnit(inputRegistersUnit(0, diff ? 4 : 8));
}

void AI4_Modul::on_btReadParam_clicked()
{
    // The mode 0x601 before the mask 0x600, then the ranges and the input
    // states of the rows the mode has now.
    QList<QModbusDataUnit> reads = {holdingRegistersUnit(0x202, 1), holdingRegistersUnit(0x601, 1),
                                    holdingRegistersUnit(0x600, 1)};
    const int count = diff ? 4 : 8;
    passRows = count;
    for (int n = 0; n < count; ++n)
        reads.append(channelRangeUnit(n));
    for (int n = 0; n < count; ++n)
        reads.append(channelStateUnit(n));
    // A register this pass does not answer shows nothing of an earlier one.
    paramWalk->clearReplies();
    maskRead = false;
    showStoredRanges(paramWalk->replies(), ui->cbRangeAll, ranges);
    showReadRows();
    onViewDataValue();
    paramWalk->start(reads);
}

void AI4_Modul::on_btWriteAll_clicked()
{
    quint32 written = mask;
    const QList<QModbusDataUnit> list = allChannelsUnits(comboCode(ui->cbRangeAll), modeWord(paramWalk->replies(), diff),
                                                             ranges, checks, written);
    mask = written;
    emit setCurrentModul(PanelCode);
    emit writePackets(list);
}

void AI4_Modul::on_cbChanel_currentIndexChanged(int index)
{
    currentChanel = index;
}

void AI4_Modul::on_btWriteOne_clicked()
{
    quint32 written = mask;
    const QList<QModbusDataUnit> list = oneChannelUnits(currentChanel, ranges, checks, written);
    if (list.isEmpty())
        return;
    mask = written;
    emit setCurrentModul(PanelCode);
    emit writePackets(list);
}

void AI4_Modul::on_chkHex_stateChanged(int arg1)
{
    setLcdMode(lcds, arg1 != 0);
    onViewDataValue();
}

void AI4_Modul::on_btCalib0_clicked()
{
    calibrate(CalibrationCommand::Offset);
}

void AI4_Modul::on_btCalib1_clicked()
{
    calibrate(CalibrationCommand::Gain);
}

// A calibration command carries nothing read from the module.
void AI4_Modul::calibrate(CalibrationCommand::Kind kind)
{
    if (!CalibrationCommand::confirm(this, kind, ui->cbChanel->currentText()))
        return;
    UserWrite command;
    emit writeDataUnit(CalibrationCommand::unit(kind));
}

void AI4_Modul::writeFinished(QModbusDataUnit unit, QString error, PacketOutcome::End)
{
    CalibrationCommand::tellOutcome(this, unit, error);
}

// A configuration write has ended: the ranges the module confirmed are its
// own now, and the values read from then on are scaled by them; a range
// the module did not take is read back.
void AI4_Modul::packetsEnded(QList<QModbusDataUnit> units, QStringList, QList<PacketOutcome::End> ends)
{
    readBackFailedRanges(rangeBack, units, ends, ranges, moduleRanges);
}

// The rows read back show the module's range, or none when the read
// failed; the values read from then on are scaled by it.
void AI4_Modul::onRangeReadBack()
{
    showReadBackRanges(rangeBack, ranges, moduleRanges);
    onViewDataValue();
}
