#include "ai_modul.h"
#include "ui_ai_modul.h"

#include <QLCDNumber>
#include <QLineEdit>
#include <QTimer>

#include "analoggrid.h"
#include "convert.h"
#include "dataunits.h"
#include "rangecombo.h"
#include "rangetables.h"

namespace {

const int PanelCode = 120;

// Indexed by the state of the channel check box.
const QString (&ChanelStateList)[2] = AiChanelStateList;

// Every code without a range item scales as 10 V.
double fullScale(int code)
{
    return rangeFullScale(code, 10.0);
}

bool isSweptAddress(int address)
{
    return address == 0x202 || address == 0x600 || address == 0x601
        || (address >= 0x700 && address <= 0x70F)
        || (address >= 0x900 && address <= 0x907);
}

} // namespace

AI_Modul::AI_Modul(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::AI_Modul)
{
    ui->setupUi(this);
    mask = 0xFFFF;
    rangeBase = 8;
    // Idle until the first sweep: the cursor lies beyond the end.
    sweepEnd = 0x907;
    sweepCursor = sweepEnd + 1;
    initObjects();
    onSetMode(false);
    addRangeItems(ui->cbRangeAll);
    autoTimer = new QTimer(this);
    connect(autoTimer, SIGNAL(timeout()), this, SLOT(onTimeOut()));
}

AI_Modul::~AI_Modul()
{
    delete ui;
}

void AI_Modul::initObjects()
{
    sweepTimer = new QTimer(this);
    connect(sweepTimer, SIGNAL(timeout()), this, SLOT(onReadTimer()));
    connect(ui->rbDiff, SIGNAL(toggled(bool)), this, SLOT(onSetMode(bool)));
}

void AI_Modul::setDataUnit(QModbusDataUnit unit)
{
    if (unit.registerType() == QModbusDataUnit::InputRegisters) {
        inputUnits.insert(unit.startAddress(), unit);
        onViewDataValue();
        return;
    }
    // Only the answer to the sweep's own read counts; anything else that
    // reaches this panel is dropped.
    if (!sweepPending || unit.registerType() != QModbusDataUnit::HoldingRegisters
        || unit.startAddress() != sweepAddress)
        return;
    sweepPending = false;
    if (unit.isValid() && unitLength(unit) > 0)
        holdingUnits.insert(unit.startAddress(), unit);
    sweepTimer->start();
}

void AI_Modul::onReadValue()
{
    emit setCurrentModul(PanelCode);
    emit readDataUnit(inputRegistersUnit(0, diff ? 8 : 16));
}

void AI_Modul::onErrorRead()
{
    // The failed register keeps what it had; the sweep goes on to its end.
    if (!sweepPending)
        return;
    sweepPending = false;
    sweepTimer->start();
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

void AI_Modul::onReadTimer()
{
    if (sweepCursor > sweepEnd) {
        sweepTimer->stop();
        onViewDataParams();
        return;
    }
    if (isSweptAddress(sweepCursor)) {
        // One read at a time: the reply or its failure restarts the timer.
        sweepTimer->stop();
        sweepPending = true;
        sweepAddress = sweepCursor;
        ++sweepCursor;
        emit readDataUnit(holdingRegistersUnit(quint16(sweepAddress), 1));
        return;
    }
    ++sweepCursor;
}

void AI_Modul::onTimeOut()
{
    onReadValue();
}

double AI_Modul::onCalculate(int data, int channel)
{
    const double scale = fullScale(comboCode(ranges.value(channel)));
    if (channel == 0)
        emit changeRange(0, int(scale));
    return scale * data / 32767.0;
}

void AI_Modul::onSetMode(bool diff)
{
    this->diff = diff;
    ui->grMode->setTitle(modeTitle(diff));
    initWidget();
}

void AI_Modul::onSetRange(int range)
{
    // A new range reaches the module only through the write buttons.
    Q_UNUSED(range)
}

void AI_Modul::onSetBlock(int arg)
{
    if (toggleChannel(sender(), arg, checks, ChanelStateList, mask))
        onShowStatus(QStringLiteral("Mask ") + toHex(mask, 4));
}

void AI_Modul::onViewDataParams()
{
    quint16 value = 0;

    if (storedWord(holdingUnits, 0x601, &value)) {
        checkModeRadio(ui->rbDiff, ui->rbOne, value == 0);
        onSetMode(value == 0);
    }
    showStoredRanges(holdingUnits, ui->cbRangeAll, ranges);

    // The module reports the input state of the first 8 channels only.
    for (int n = 0; n < 8; ++n) {
        QLineEdit *state = states.value(n);
        if (state && storedWord(holdingUnits, 0x900 + n, &value))
            state->setText(wireStateText(value));
    }

    if (storedWord(holdingUnits, 0x600, &value)) {
        mask = value;
        showMask(mask, checks, ChanelStateList);
    }

    emit changeRange(0, int(fullScale(comboCode(ranges.value(0)))));
}

void AI_Modul::onViewDataValue()
{
    const bool hex = ui->chkHex->isChecked();
    showChannelValues(inputUnits.value(0), lcds, checks, [this, hex](QLCDNumber *lcd, int n, quint16 raw) {
        if (hex) {
            lcd->setMode(QLCDNumber::Hex);
            lcd->display(int(raw));
            return false;
        }
        const qint16 data = qint16(raw);
        lcd->setMode(QLCDNumber::Dec);
        lcd->display(onCalculate(data, n));
        return data < 0;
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
    sweepTimer->stop();
    sweepPending = false;
    emit setCurrentModul(PanelCode);
    sweepCursor = 0x202;
    sweepEnd = 0x907;
    sweepTimer->setInterval(3);
    sweepTimer->start();
}

void AI_Modul::on_btWriteAll_clicked()
{
    const QList<QModbusDataUnit> units = allChannelsUnits(comboCode(ui->cbRangeAll), diff, ranges, checks, mask);
    for (const QModbusDataUnit &unit : units)
        emit writeDataUnit(unit);
}

void AI_Modul::on_cbChanel_currentIndexChanged(int index)
{
    currentChanel = index;
}

void AI_Modul::on_btWriteOne_clicked()
{
    const QList<QModbusDataUnit> units = oneChannelUnits(currentChanel, ranges, checks, mask);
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
        autoTimer->setInterval(ui->edTimeAuto->value());
        autoTimer->start();
        onShowStatus(QStringLiteral("Таймер чтения включен"));
    } else {
        autoTimer->stop();
        onShowStatus(QStringLiteral("Таймер чтения выключен"));
    }
}
