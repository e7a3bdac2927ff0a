#include "pid_ploter.h"
#include "ui_pid_ploter.h"

#include "convert.h"
#include "dataunits.h"
#include "pidregisters.h"
#include "rangecombo.h"
#include "registerwalk.h"

namespace {

float storedFloat(const QModbusDataUnit &unit)
{
    const int length = unitLength(unit);
    return wordsToFloat(length > 0 ? unit.value(0) : 0, length > 1 ? unit.value(1) : 0);
}

} // namespace

PID_Ploter::PID_Ploter(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::PID_Ploter)
{
    ui->setupUi(this);
    connect(ui->rbOff, &QRadioButton::clicked, this, &PID_Ploter::onChangeState);
    connect(ui->rbRele, &QRadioButton::clicked, this, &PID_Ploter::onChangeState);
    connect(ui->rbPid, &QRadioButton::clicked, this, &PID_Ploter::onChangeState);

    walk = new RegisterWalk(PanelCode, this);
    walk->setFailurePolicy(RegisterWalk::StopOnFailure);
    connect(walk, &RegisterWalk::setCurrentModul, this, &PID_Ploter::setCurrentModul);
    connect(walk, &RegisterWalk::readDataUnit, this, &PID_Ploter::readDataUnit);
    connect(walk, &RegisterWalk::sendStatus, this, &PID_Ploter::sendStatus);
    connect(walk, &RegisterWalk::finished, this, &PID_Ploter::onSetReaded);

    ui->btTStart->setEnabled(false);
    ui->btTStop->setEnabled(false);
}

PID_Ploter::~PID_Ploter()
{
    delete ui;
}

void PID_Ploter::setChanelList(int count)
{
    ui->cbChanel->clear();
    for (int n = 0; n < count; ++n)
        ui->cbChanel->addItem(QString::number(n), n);
}

void PID_Ploter::setDataUnit(QModbusDataUnit unit)
{
    walk->takeReply(unit);
}

void PID_Ploter::readFailed(QModbusDataUnit request)
{
    walk->takeFailure(request);
}

void PID_Ploter::onChangeRange(int min, int max)
{
    ui->edMIN->setValue(min);
    ui->edMAX->setValue(max);
}

void PID_Ploter::on_btRead_clicked()
{
    ui->btWrite->setEnabled(false);
    QList<QModbusDataUnit> reads = pidSettingsReads();
    reads << holdingRegistersUnit(0x407, 1) << holdingRegistersUnit(0x410, 1);
    walk->start(reads);
}

void PID_Ploter::onSetReaded()
{
    const QMap<int, QModbusDataUnit> &replies = walk->replies();
    showPidSettings(replies, ui->edKp, ui->edKi, ui->edKd, ui->edPwm, ui->edTReg);
    if (replies.contains(0x405))
        ui->edValue->setValue(double(storedFloat(replies.value(0x405))));
    if (replies.contains(0x420))
        ui->edCalc->setValue(double(storedFloat(replies.value(0x420))));
    quint16 word = 0;
    if (walk->word(0x407, &word))
        showMode(word);
    if (walk->word(0x410, &word))
        showComboCode(ui->cbChanel, word);
    ui->btWrite->setEnabled(true);
}

void PID_Ploter::showMode(quint16 word)
{
    mode = word;
    QRadioButton *button = word == 'P' ? ui->rbPid : word == 'R' ? ui->rbRele : word == 'L' ? ui->rbOff : nullptr;
    if (button) {
        button->setChecked(true);
        return;
    }
    // A word of no mode the panel knows: no button, and it goes back as it came.
    for (QRadioButton *rb : {ui->rbOff, ui->rbRele, ui->rbPid}) {
        rb->setAutoExclusive(false);
        rb->setChecked(false);
        rb->setAutoExclusive(true);
    }
}

void PID_Ploter::onChangeState()
{
    if (ui->rbOff->isChecked())
        mode = 'L';
    else if (ui->rbRele->isChecked())
        mode = 'R';
    else if (ui->rbPid->isChecked())
        mode = 'P';
}

void PID_Ploter::on_btWrite_clicked()
{
    emit setCurrentModul(PanelCode);
    QList<QModbusDataUnit> list = pidSettingsUnits(ui->edKp, ui->edKi, ui->edKd, ui->edPwm, ui->edTReg);
    list.append(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x405,
                                floatToWords(float(ui->edValue->value()))));
    list.append(holdingValueUnit(0x407, mode));
    if (hasComboCode(ui->cbChanel))
        list.append(holdingValueUnit(0x410, quint16(comboCode(ui->cbChanel))));
    emit writePackets(list);
}
