/*
 * Reads three holding registers as separate requests of one walk and shows each on its own
 * display. Replies and failures are passed to the walk, and onViewData() redraws all three
 * displays from the replies it holds, whether it finished, stopped on a failure or was cleared for
 * another module.
 */
#include "kx_3thp.h"
#include "ui_kx_3thp.h"

#include "dataunits.h"
#include "lcdstyles.h"
#include "modulidchange.h"
#include "registerwalk.h"

namespace {

const int RegTemp = 0;
const int RegPressure = 1;
const int RegHumidity = 2;

} // namespace

KX_3THP::KX_3THP(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::KX_3THP)
{
    ui->setupUi(this);
    walk = new RegisterWalk(PanelCode, this);
    walk->setStepInterval(StepInterval);
    connect(walk, &RegisterWalk::setCurrentModul, this, &KX_3THP::setCurrentModul);
    connect(walk, &RegisterWalk::readDataUnit, this, &KX_3THP::readDataUnit);
    connect(walk, &RegisterWalk::finished, this, &KX_3THP::onViewData);
    // No reply is held yet, so this puts "-" on the displays.
    onViewData();
}

KX_3THP::~KX_3THP()
{
    delete ui;
}

void KX_3THP::on_btReadSensors_clicked()
{
    onReadModulData();
}

void KX_3THP::onReadModulData()
{
    // Only this walk's answers are shown.
    walk->clearReplies();
    walk->start({holdingRegistersUnit(RegTemp, 1), holdingRegistersUnit(RegPressure, 1),
                 holdingRegistersUnit(RegHumidity, 1)});
}

void KX_3THP::setDataUnit(QModbusDataUnit unit)
{
    walk->takeReply(unit);
}

void KX_3THP::readFailed(QModbusDataUnit request)
{
    // A failure redraws only once it has stopped the walk; registers already answered then keep
    // their values.
    if (walk->takeFailure(request) && !walk->isRunning())
        onViewData();
}

void KX_3THP::onModulIDChanged(int id)
{
    if (!modulIDChanged(&modulID, id))
        return;
    walk->stop();
    walk->clearReplies();
    onViewData();
}

// A register without an answer of this walk (failed, not reached, empty)
// shows "-".
void KX_3THP::onViewData()
{
    quint16 v = 0;
    // Only this register is signed: 0xFFFB shows as -5, while the other two would show 65531.
    if (walk->word(RegTemp, &v))
        showLcdValue(ui->lcdNumber, qint16(v));
    else
        showLcdNoValue(ui->lcdNumber);
    if (walk->word(RegPressure, &v))
        showLcdValue(ui->lcdNumber_2, v);
    else
        showLcdNoValue(ui->lcdNumber_2);
    if (walk->word(RegHumidity, &v))
        showLcdValue(ui->lcdNumber_3, v);
    else
        showLcdNoValue(ui->lcdNumber_3);
}
