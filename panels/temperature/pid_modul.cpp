#include "pid_modul.h"
#include "ui_pid_modul.h"

#include "dataunits.h"
#include "pidregisters.h"
#include "registerwalk.h"

PID_Modul::PID_Modul(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::PID_Modul)
{
    ui->setupUi(this);
    connect(ui->rbOff, &QRadioButton::clicked, this, &PID_Modul::onChangeState);
    connect(ui->rbRele, &QRadioButton::clicked, this, &PID_Modul::onChangeState);
    connect(ui->rbPid, &QRadioButton::clicked, this, &PID_Modul::onChangeState);

    walk = new RegisterWalk(PanelCode, this);
    walk->setFailurePolicy(RegisterWalk::StopOnFailure);
    connect(walk, &RegisterWalk::setCurrentModul, this, &PID_Modul::setCurrentModul);
    connect(walk, &RegisterWalk::readDataUnit, this, &PID_Modul::readDataUnit);
    connect(walk, &RegisterWalk::sendStatus, this, &PID_Modul::sendStatus);
    connect(walk, &RegisterWalk::finished, this, &PID_Modul::onSetReaded);
}

PID_Modul::~PID_Modul()
{
    delete ui;
}

void PID_Modul::setDataUnit(QModbusDataUnit unit)
{
    walk->takeReply(unit);
}

void PID_Modul::readFailed(QModbusDataUnit request)
{
    walk->takeFailure(request);
}

void PID_Modul::on_btRead_clicked()
{
    ui->btWrite->setEnabled(false);
    walk->start(pidSettingsReads());
}

void PID_Modul::onSetReaded()
{
    showPidSettings(walk->replies(), ui->edKp, ui->edKi, ui->edKd, ui->edPwm, ui->edTReg);
    const QModbusDataUnit setpoint = walk->replies().value(0x405);
    if (unitLength(setpoint) > 0)
        ui->edValue->setValue(pidSetpointValue(setpoint));
    ui->btWrite->setEnabled(true);
}

void PID_Modul::onChangeState()
{
    if (ui->rbOff->isChecked())
        mode = 'L';
    else if (ui->rbRele->isChecked())
        mode = 'R';
    else if (ui->rbPid->isChecked())
        mode = 'P';
}

void PID_Modul::on_btWrite_clicked()
{
    emit setCurrentModul(PanelCode);
    QList<QModbusDataUnit> list = pidSettingsUnits(ui->edKp, ui->edKi, ui->edKd, ui->edPwm, ui->edTReg);
    list.append(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x405, pidSetpointWords(ui->edValue->value())));
    list.append(holdingValueUnit(0x407, mode));
    emit writePackets(list);
}
