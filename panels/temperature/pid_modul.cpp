/*
 * Runs the read and write cycle of the regulator's settings. The read button blanks the boxes and
 * starts the walk; replies and failures are handed to that walk, and its finished signal fills the
 * boxes and sets mode from the answers collected. A write builds its units from the boxes and
 * mode, so mode has to follow both the last read and the user's choice of button.
 */
#include "pid_modul.h"
#include "ui_pid_modul.h"

#include "dataunits.h"
#include "modulform.h"
#include "registerwalk.h"

PID_Modul::PID_Modul(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::PID_Modul)
{
    ui->setupUi(this);
    boxes = {ui->edKp, ui->edKi, ui->edKd, ui->edPwm, ui->edTReg, ui->edValue, ui->rbOff, ui->rbRele, ui->rbPid};
    preparePidBoxes(boxes, PidSetpoint::Whole);
    // setChecked does not emit clicked, so a button checked from code does not run onChangeState.
    connect(ui->rbOff, &QRadioButton::clicked, this, &PID_Modul::onChangeState);
    connect(ui->rbRele, &QRadioButton::clicked, this, &PID_Modul::onChangeState);
    connect(ui->rbPid, &QRadioButton::clicked, this, &PID_Modul::onChangeState);

    walk = new RegisterWalk(PanelCode, this);
    walk->setFailurePolicy(RegisterWalk::ContinueOnFailure);
    connect(walk, &RegisterWalk::setCurrentModul, this, &PID_Modul::setCurrentModul);
    connect(walk, &RegisterWalk::readDataUnit, this, &PID_Modul::readDataUnit);
    // The tab has no status line: what the read says goes on the frame's.
    connect(walk, &RegisterWalk::sendStatus, this, [this](const QString &text) { ModulForm::statusShowFor(this, text); });
    connect(walk, &RegisterWalk::sendStatus, this, &PID_Modul::sendStatus);
    connect(walk, &RegisterWalk::finished, this, &PID_Modul::onSetReaded);
}

PID_Modul::~PID_Modul()
{
    // The form object is no QObject, so no parent deletes it.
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
    // Writing stays off until onSetReaded, so half-read boxes cannot be sent.
    ui->btWrite->setEnabled(false);
    // A register this pass does not answer shows nothing of an earlier one.
    walk->clearReplies();
    showPidUnread(boxes);
    mode = -1;
    walk->start(pidSettingsReads());
}

void PID_Modul::onSetReaded()
{
    mode = showPidSettings(walk->replies(), boxes, PidSetpoint::Whole);
    ui->btWrite->setEnabled(true);
}

void PID_Modul::onChangeState()
{
    mode = checkedPidMode(boxes, mode);
}

void PID_Modul::on_btWrite_clicked()
{
    QString error;
    const QList<QModbusDataUnit> list = pidSettingsUnits(boxes, PidSetpoint::Whole, mode, &error);
    // An empty list is a refusal: error is shown and nothing goes out.
    if (list.isEmpty()) {
        showPidRefusal(this, error);
        emit sendStatus(error);
        return;
    }
    emit setCurrentModul(PanelCode);
    emit writePackets(list);
}
