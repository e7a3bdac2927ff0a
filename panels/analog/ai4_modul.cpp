#include "ai4_modul.h"
#include "ui_ai4_modul.h"

#include <QDebug>
#include <QLCDNumber>
#include <QLineEdit>
#include <QTimer>

#include "analoggrid.h"
#include "convert.h"
#include "dataunits.h"
#include "rangecombo.h"
#include "rangetables.h"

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
    addRangeItems(ui->cbRangeAll);
}

AI4_Modul::~AI4_Modul()
{
    delete ui;
}

void AI4_Modul::initObjects()
{
    queueTimer = new QTimer(this);
    connect(queueTimer, SIGNAL(timeout()), this, SLOT(onReadTimer()));
    connect(ui->rbDiff, SIGNAL(toggled(bool)), this, SLOT(onSetMode(bool)));
}

void AI4_Modul::setDataUnit(QModbusDataUnit unit)
{
    if (unit.registerType() == QModbusDataUnit::InputRegisters) {
        inputUnits.insert(unit.startAddress(), unit);
        onViewDataValue();
        return;
    }
    // Only the answer to the queued read that is out counts; anything else
    // that reaches this panel is dropped.
    if (!queuePending || queueIndex < 1 || queueIndex > readQueue.size())
        return;
    const QModbusDataUnit &asked = readQueue.at(queueIndex - 1);
    if (unit.registerType() != asked.registerType() || unit.startAddress() != asked.startAddress())
        return;
    queuePending = false;
    if (unit.isValid() && unitLength(unit) > 0)
        holdingUnits.insert(unit.startAddress(), unit);
    queueTimer->start();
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
}

void AI4_Modul::onSetRange(int range)
{
    // A new range reaches the module only through the write buttons.
    Q_UNUSED(range)
}

void AI4_Modul::onSetBlock(int arg)
{
    if (toggleChannel(sender(), arg, checks, ChanelStateList, mask))
        onShowStatus(QStringLiteral("Mask ") + toHex(mask, 4));
}

void AI4_Modul::onViewDataParams()
{
    quint16 value = 0;

    if (storedWord(holdingUnits, 0x601, &value)) {
        checkModeRadio(ui->rbDiff, ui->rbOne, value == 0);
        onSetMode(value == 0);
    }
    showStoredRanges(holdingUnits, ui->cbRangeAll, ranges);

    for (auto it = states.constBegin(); it != states.constEnd(); ++it) {
        if (storedWord(holdingUnits, 0x900 + it.key(), &value))
            it.value()->setText(wireStateText(value));
    }

    if (storedWord(holdingUnits, 0x600, &value)) {
        mask = value;
        showMask(mask, checks, ChanelStateList);
    }

    qDebug().noquote() << QStringLiteral("read param ") + QString::number(holdingUnits.size());
}

void AI4_Modul::onViewDataValue()
{
    // Every channel is scaled by the common range.
    const double scale = rangeFullScale(comboCode(ui->cbRangeAll), 0.0);
    showChannelValues(inputUnits.value(0), lcds, checks, [scale](QLCDNumber *lcd, int, quint16 raw) {
        const double value = qint16(raw) * scale / 32768.0;
        lcd->display(value);
        return value < 0;
    });
}

void AI4_Modul::onShowStatus(QString str)
{
    ui->lbStatus->setText(QStringLiteral("Статус: ") + str);
}

void AI4_Modul::onReadTimer()
{
    queueTimer->stop();
    if (queueIndex < readQueue.size()) {
        // One read at a time: its reply restarts the timer.
        queuePending = true;
        const QModbusDataUnit unit = readQueue.at(queueIndex);
        ++queueIndex;
        emit readDataUnit(unit);
        return;
    }
    onViewDataParams();
}

void AI4_Modul::on_btReadData_clicked()
{
    emit setCurrentModul(PanelCode);
    emit readDataUnit(inputRegistersUnit(0, diff ? 4 : 8));
}

void AI4_Modul::on_btReadParam_clicked()
{
    emit setCurrentModul(PanelCode);
    queueTimer->stop();
    queuePending = false;
    queueIndex = 0;
    readQueue.clear();
    readQueue.append(holdingRegistersUnit(0x202, 1));
    readQueue.append(holdingRegistersUnit(0x601, 1));
    readQueue.append(holdingRegistersUnit(0x600, 1));
    const int count = diff ? 4 : 8;
    for (int n = 0; n < count; ++n)
        readQueue.append(channelRangeUnit(n));
    for (int n = 0; n < count; ++n)
        readQueue.append(channelStateUnit(n));
    queueTimer->setInterval(1);
    queueTimer->start();
}

void AI4_Modul::on_btWriteAll_clicked()
{
    emit setCurrentModul(PanelCode);
    emit writePackets(allChannelsUnits(comboCode(ui->cbRangeAll), diff, ranges, checks, mask));
}

void AI4_Modul::on_cbChanel_currentIndexChanged(int index)
{
    currentChanel = index;
}

void AI4_Modul::on_btWriteOne_clicked()
{
    emit setCurrentModul(PanelCode);
    const QList<QModbusDataUnit> list = oneChannelUnits(currentChanel, ranges, checks, mask);
    if (!list.isEmpty())
        emit writePackets(list);
}

void AI4_Modul::on_chkHex_stateChanged(int arg1)
{
    setLcdMode(lcds, arg1 != 0);
    onViewDataValue();
}

void AI4_Modul::on_btCalib0_clicked()
{
    emit writeDataUnit(holdingValueUnit(0x2480, 0));
}

void AI4_Modul::on_btCalib1_clicked()
{
    emit writeDataUnit(holdingValueUnit(0x24A0, 0));
}
