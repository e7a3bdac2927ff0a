/*
 * Splits one input-register word into eight input lamps and eight alarm lamps. The read button and
 * the RegisterPoll send the same one-word request through the panel's signals, and setDataUnit
 * decodes the answer to either. A failed read turns the lamps gray until the next answer. The
 * constructor creates the lamps before it sets up the poll, so the slots that take answers find
 * them in the maps.
 */
#include "din_modul.h"
#include "ui_din_modul.h"

#include "dataunits.h"
#include "qledpasive.h"
#include "registerpoll.h"

namespace {
// Ticks an unanswered poll read may hold up before the poll reads again.
const int PollSkips = 4;

QLedPasive *newLed(int n, const QString &name, QWidget *parent)
{
    auto *led = new QLedPasive(40, parent);
    led->setObjectName(name);
    led->setText(QString::number(n));
    // Gray until the module has told the input's state.
    led->setState(QLedPasive::StateDisabled);
    led->setAlignment(Qt::AlignCenter);
    return led;
}
} // namespace

DIN_Modul::DIN_Modul(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::DIN_Modul)
{
    ui->setupUi(this);
    for (int i = 0; i < 8; ++i) {
        QLedPasive *input = newLed(i, QStringLiteral("ledInput%1").arg(i), this);
        inputLeds.insert(i, input);
        ui->gridLed->addWidget(input, 1, i);
        QLedPasive *alarm = newLed(i, QStringLiteral("ledAlarm%1").arg(i), this);
        alarmLeds.insert(i, alarm);
        ui->gridLed->addWidget(alarm, 3, i);
    }

    poll = new RegisterPoll(PanelCode, this);
    poll->setSkipLimit(PollSkips);
    poll->setRequest([] { return inputRegistersUnit(0, 1); });
    connect(poll, &RegisterPoll::setCurrentModul, this, &DIN_Modul::setCurrentModul);
    connect(poll, &RegisterPoll::readDataUnit, this, &DIN_Modul::readDataUnit);

    ledPoll = new QLedPasive(10, this);
    ledPoll->setObjectName(QStringLiteral("ledPoll"));
    ledPoll->setState(QLedPasive::StateOff);
    ui->hbox->insertWidget(0, ledPoll);
    // The lamp blinks with every poll read that goes out.
    connect(poll, &RegisterPoll::readDataUnit, ledPoll, &QLedPasive::toggle);
}

DIN_Modul::~DIN_Modul()
{
    // The Ui object is no QObject child and needs its own delete; the widgets and the poll go with
    // their parent.
    delete ui;
}

bool DIN_Modul::polling() const
{
    return poll->isActive();
}

void DIN_Modul::on_btRead_clicked()
{
    emit setCurrentModul(PanelCode);
    // The poll lamp does not blink for this read, as it is tied to the poll's own signal.
    emit readDataUnit(inputRegistersUnit(0, 1));
}

void DIN_Modul::onReadTimer()
{
    poll->tick();
}

void DIN_Modul::on_chkAuto_stateChanged(int arg1)
{
    if (arg1 == 0) {
        poll->stop();
        ledPoll->setState(QLedPasive::StateOff);
        return;
    }
    int ms = 0;
    if (!RegisterPoll::acceptPeriodText(this, ui->edReadTime->text(), &ms)) {
        // Unchecking runs this slot again with 0, and that inner call stops a running poll and
        // darkens the lamp, so a plain return is enough.
        ui->chkAuto->setChecked(false);
        return;
    }
    poll->setPeriod(ms);
    poll->start();
}

void DIN_Modul::setDataUnit(QModbusDataUnit unit)
{
    // An empty answer is turned away here, before value(0) is read.
    if (unit.registerType() != QModbusDataUnit::InputRegisters || unit.startAddress() != 0
        || unitLength(unit) < 1)
        return;
    poll->takeReply(unit);
    // For 0x0205, bits 0 and 2 light inputs 0 and 2, and bit 9 is alarm 1, whose lamp then reads
    // "ERR".
    const quint16 word = unit.value(0);
    for (int i = 0; i < 8; ++i) {
        inputStates[i] = (word >> i) & 1;
        alarmStates[i] = (word >> (8 + i)) & 1;
        inputLeds.value(i)->setState(inputStates[i] ? QLedPasive::StateOn : QLedPasive::StateOff);
        alarmLeds.value(i)->setState(alarmStates[i] ? QLedPasive::StateOn : QLedPasive::StateOff);
        alarmLeds.value(i)->setText(alarmStates[i] ? QStringLiteral("ERR") : QString::number(i));
    }
}

// The states are unknown again: gray lamps.
void DIN_Modul::readFailed(QModbusDataUnit request)
{
    poll->takeFailure(request);
    if (request.registerType() != QModbusDataUnit::InputRegisters || request.startAddress() != 0)
        return;
    for (int i = 0; i < 8; ++i) {
        inputLeds.value(i)->setState(QLedPasive::StateDisabled);
        alarmLeds.value(i)->setState(QLedPasive::StateDisabled);
        alarmLeds.value(i)->setText(QString::number(i));
    }
}
