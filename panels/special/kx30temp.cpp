/*
 * Sends a start command and then a one-register read, and shows the answer on the LCD. Replies and
 * failures go to the walk; its finished signal, a failure that stops it and a change of module
 * each lead to onViewTemp(), which draws from the replies the walk holds.
 */
#include "kx30temp.h"
#include "ui_kx30temp.h"

#include "dataunits.h"
#include "lcdstyles.h"
#include "modulidchange.h"
#include "registerwalk.h"
#include "userwrite.h"

namespace {

const int RegStart = 0x500;
const int RegTemp = 0;

} // namespace

KX30Temp::KX30Temp(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::KX30Temp)
{
    ui->setupUi(this);
    walk = new RegisterWalk(PanelCode, this);
    connect(walk, &RegisterWalk::setCurrentModul, this, &KX30Temp::setCurrentModul);
    connect(walk, &RegisterWalk::readDataUnit, this, &KX30Temp::readDataUnit);
    connect(walk, &RegisterWalk::finished, this, &KX30Temp::onViewTemp);
    showLcdNoValue(ui->lcdNumber);
}

KX30Temp::~KX30Temp()
{
    delete ui;
}

void KX30Temp::on_btPusk_clicked()
{
    emit setCurrentModul(PanelCode);
    {
        // Lives only around the emit, so the read started below is outside its scope.
        UserWrite command;
        emit writeDataUnit(holdingValueUnit(RegStart, 1));
    }
    // Without this, a failed read could show the previous temperature as new.
    walk->clearReplies();
    walk->start({inputRegistersUnit(RegTemp, 1)});
}

void KX30Temp::onPushButton()
{
    on_btPusk_clicked();
}

void KX30Temp::setDataUnit(QModbusDataUnit unit)
{
    walk->takeReply(unit);
}

void KX30Temp::readFailed(QModbusDataUnit request)
{
    if (walk->takeFailure(request) && !walk->isRunning())
        onViewTemp();
}

void KX30Temp::onModulIDChanged(int id)
{
    if (!modulIDChanged(&modulID, id))
        return;
    walk->stop();
    walk->clearReplies();
    onViewTemp();
}

// A read that failed or came without a value shows "-".
void KX30Temp::onViewTemp()
{
    quint16 word = 0;
    // The word is taken as signed before scaling: 0xFFF6 is -10 and shows as -1.0.
    if (walk->word(RegTemp, &word, QModbusDataUnit::InputRegisters))
        showLcdValue(ui->lcdNumber, double(qint16(word) / 10.0f));
    else
        showLcdNoValue(ui->lcdNumber);
}
