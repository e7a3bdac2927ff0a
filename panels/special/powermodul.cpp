#include "powermodul.h"
#include "ui_powermodul.h"

#include "dataunits.h"
#include "lcdstyles.h"
#include "modulidchange.h"
#include "rangetables.h"
#include "readback.h"
#include "registerpoll.h"
#include "registerwalk.h"

namespace {

// Both series.
const int RegSwitch = 16;

// The mains series.
const int RegVoltage = 0;
const int RegCurrent = 1;
const int RegTemp = 2;
const int RegFault = 32;

// The battery-backed series.
const int RegAkkInput = 0;
const int RegAkkVoltage = 1;
const int RegAkkCurrent = 2;
const int RegAkkBattery = 3;
const int RegAkkTemp = 4;
const int RegAkkFault = 1024;

const QString OnStyle = QStringLiteral("color:rgb(255,255,255); background-color:rgb(208,20,0)");
const QString OffStyle = QStringLiteral("color:rgb(255,255,255); background-color:rgb(100,100,100)");
const QString LedText = QStringLiteral("ВКЛ");

QList<QModbusDataUnit> holdingReads(std::initializer_list<int> addresses)
{
    QList<QModbusDataUnit> reads;
    for (int address : addresses)
        reads << holdingRegistersUnit(quint16(address), 1);
    return reads;
}

} // namespace

PowerModul::PowerModul(bool battery, bool autoRead, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::PowerModul)
    , battery(battery)
{
    ui->setupUi(this);
    for (QLCDNumber *lcd : {ui->lcdVolum, ui->lcdCurent, ui->lcdAkk, ui->lcdTemp}) {
        lcd->setStyleSheet(lcdStyle(LcdTone::Positive, lcd));
        showLcdNoValue(lcd);
    }
    ui->edStInput->setText(NoReadingText);

    walk = new RegisterWalk(panelCode(), this);
    walk->setStepInterval(StepInterval);
    connect(walk, &RegisterWalk::setCurrentModul, this, &PowerModul::setCurrentModul);
    connect(walk, &RegisterWalk::readDataUnit, this, &PowerModul::readDataUnit);
    if (battery)
        connect(walk, &RegisterWalk::finished, this, &PowerModul::onAkkView);
    else
        connect(walk, &RegisterWalk::finished, this, &PowerModul::onViewReaded);

    // The switch is read back by a pass of the walk over all the panel shows.
    readBack = new ReadBack(walk);
    connect(readBack, &ReadBack::writeDataUnit, this, &PowerModul::writeDataUnit);

    // Nothing read yet: the output state unknown.
    showSwitch(RegSwitch);

    // The first read after opening: one pass of the walk, once.
    this->autoRead = new RegisterPoll(panelCode(), this);
    this->autoRead->setPass(walk, [this] { return startReads(); });
    this->autoRead->setPeriod(AutoReadDelay);
    this->autoRead->setSingleShot(true);
    if (autoRead)
        this->autoRead->start();
}

PowerModul::~PowerModul()
{
    delete ui;
}

QList<QModbusDataUnit> PowerModul::startReads()
{
    walk->clearReplies();
    if (battery)
        return holdingReads({RegAkkInput, RegAkkVoltage, RegAkkCurrent, RegAkkBattery, RegAkkTemp, RegSwitch,
                             RegAkkFault});
    return holdingReads({RegVoltage, RegCurrent, RegTemp, RegSwitch, RegFault});
}

void PowerModul::onReadModulData()
{
    walk->start(startReads());
}

void PowerModul::on_btRead_clicked()
{
    onReadModulData();
}

void PowerModul::setDataUnit(QModbusDataUnit unit)
{
    walk->takeReply(unit);
}

// A walk stopped by a failed read shows what it read, the rest unread.
void PowerModul::readFailed(QModbusDataUnit request)
{
    if (walk->takeFailure(request) && !walk->isRunning())
        showView();
}

void PowerModul::showView()
{
    if (battery)
        onAkkView();
    else
        onViewReaded();
}

// Another module: nothing shown holds.
void PowerModul::onModulIDChanged(int id)
{
    if (!modulIDChanged(&modulID, id))
        return;
    walk->stop();
    walk->clearReplies();
    showView();
}

void PowerModul::onViewReaded()
{
    showValue(ui->lcdVolum, RegVoltage, 10.0);
    showValue(ui->lcdCurent, RegCurrent, 1000.0);
    showValue(ui->lcdTemp, RegTemp, 10.0);
    showSwitch(RegSwitch);
    showStatus(RegFault);
}

void PowerModul::onAkkView()
{
    quint16 v = 0;
    ui->edStInput->setText(walk->word(RegAkkInput, &v) ? stateText(PowerInputStateList, v ? 1 : 0) : NoReadingText);
    showValue(ui->lcdVolum, RegAkkVoltage, 10.0);
    showValue(ui->lcdCurent, RegAkkCurrent, 1000.0);
    showValue(ui->lcdAkk, RegAkkBattery, 1.0);
    showValue(ui->lcdTemp, RegAkkTemp, 10.0);
    showSwitch(RegSwitch);
    showStatus(RegAkkFault);
}

// The register divided by `scale`, or unread when the walk has no answer.
void PowerModul::showValue(QLCDNumber *lcd, int address, double scale)
{
    quint16 v = 0;
    if (walk->word(address, &v))
        showLcdValue(lcd, v / scale);
    else
        showLcdNoValue(lcd);
}

// An output state not reported is neither: "-" without colour, both
// buttons open.
void PowerModul::showSwitch(int address)
{
    quint16 v = 0;
    if (!walk->word(address, &v)) {
        ui->powerLed->setText(NoReadingText);
        ui->powerLed->setStyleSheet(QString());
        ui->btOn->setEnabled(true);
        ui->btOff->setEnabled(true);
    } else if (v) {
        onPW();
    } else {
        offPW();
    }
}

void PowerModul::showStatus(int address)
{
    quint16 v = 0;
    ui->lbStatus->setText(QStringLiteral("Статус: ") + (walk->word(address, &v) ? powerFaultText(v) : NoReadingText));
}

void PowerModul::onPW()
{
    ui->powerLed->setText(LedText);
    ui->powerLed->setStyleSheet(OnStyle);
    ui->btOn->setEnabled(false);
    ui->btOff->setEnabled(true);
}

void PowerModul::offPW()
{
    ui->powerLed->setText(LedText);
    ui->powerLed->setStyleSheet(OffStyle);
    ui->btOn->setEnabled(true);
    ui->btOff->setEnabled(false);
}

// The switch goes out at once, the click's own; the walk that follows it
// shows what the supply then reports.
void PowerModul::switchOutput(bool on)
{
    readBack->write(holdingValueUnit(RegSwitch, on ? 1 : 0), true, startReads());
    if (on)
        onPW();
    else
        offPW();
}

void PowerModul::on_btOn_clicked()
{
    switchOutput(true);
}

void PowerModul::on_btOff_clicked()
{
    switchOutput(false);
}
