/*
 * Reads registers through a RegisterPoll and shows the result on an LCD. The poll is given
 * request() to build its unit; when it sends, the unit and slave address are noted and the read is
 * passed on. The answer returns through setDataUnit, which checks it with the poll and then
 * against the fields before scaling it. readFailed and onErrorRead end a read that brought no
 * value.
 */
#include "testerdialog.h"
#include "ui_testerdialog.h"

#include <QDebug>

#include "convert.h"
#include "registerpoll.h"

namespace {

// The raw full scale of one register and of two.
const int WordFullScale = 32767;
const int PairFullScale = 134217727;

} // namespace

TesterDialog::TesterDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::TesterDialog)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Тестер (Вольтметр)"));
    ui->edLen->setValue(1);

    poll = new RegisterPoll(PanelCode, this);
    poll->setRequest([this] { return request(); });
    connect(poll, &RegisterPoll::setCurrentModul, this, &TesterDialog::setCurrentModul);
    connect(poll, &RegisterPoll::readDataUnit, this, [this](const QModbusDataUnit &unit) {
        // Noted before the emit, because a reply may arrive inside it and setDataUnit compares
        // against both. `sending` covers just the emit, which is how onErrorRead knows the failure
        // belongs to this dialog.
        sentRead = unit;
        sentId = ui->edID->value();
        sending = true;
        emit readDataUnit(unit);
        sending = false;
    });

    ui->lcdNumber->setDecMode();
    ui->lcdNumber->setStyleSheet(QStringLiteral("color:yellow;background-color:black;"));
    showUnread();
    // The range comes before the value, as a spin box clamps to the range it has at that moment.
    // The lower limit 127 also keeps the divisor in setDataUnit above zero.
    ui->edMaxData->setRange(127, 2147483647);
    ui->edMaxData->setValue(WordFullScale);
    ui->edMaxValue->setValue(10);

    // Another module or register: nothing of the last one stays shown.
    connect(ui->edID, QOverload<int>::of(&QSpinBox::valueChanged), this, &TesterDialog::showUnread);
    connect(ui->edAddr, QOverload<int>::of(&QSpinBox::valueChanged), this, &TesterDialog::showUnread);
    connect(ui->comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &TesterDialog::showUnread);
}

TesterDialog::~TesterDialog()
{
    delete ui;
}

bool TesterDialog::isPolling() const
{
    return poll->isActive();
}

QModbusDataUnit TesterDialog::request()
{
    // QModbusDataUnit carries no slave address, so it is announced before the unit is handed back
    // for sending.
    emit setCurrentID(ui->edID->value());
    const auto type = ui->comboBox->currentIndex() == 0 ? QModbusDataUnit::InputRegisters
                                                        : QModbusDataUnit::HoldingRegisters;
    return QModbusDataUnit(type, ui->edAddr->value(), QVector<quint16>(ui->edLen->value(), 0));
}

void TesterDialog::on_btRead_clicked()
{
    poll->tick();
}

void TesterDialog::on_chcAuto_stateChanged(int arg1)
{
    if (arg1 == Qt::Unchecked) {
        poll->stop();
        return;
    }
    // The period is taken when the box is ticked; a later change of edTime counts from the next
    // tick of the box.
    poll->setPeriod(ui->edTime->value());
    poll->start();
}

void TesterDialog::on_btExit_clicked()
{
    // Unticking runs on_chcAuto_stateChanged, which stops the poll before the dialog closes.
    ui->chcAuto->setChecked(false);
    reject();
}

void TesterDialog::on_edLen_valueChanged(int arg1)
{
    showUnread();
    // Overwrites a raw full scale the user typed, since it belonged to the other count.
    ui->edMaxData->setValue(arg1 == 1 ? WordFullScale : PairFullScale);
}

void TesterDialog::on_chkFloat_stateChanged(int arg1)
{
    // The float branch of setDataUnit uses neither scale field, so both are disabled while the box
    // is ticked.
    const bool on = arg1 == Qt::Unchecked;
    ui->edMaxValue->setEnabled(on);
    ui->edMaxData->setEnabled(on);
}

void TesterDialog::setDataUnit(QModbusDataUnit unit)
{
    if (!poll->takeReply(unit))
        return;
    // A read sent before the switch: its module's value is not the one
    // asked for now.
    if (!sentForShownFields())
        return;
    const QVector<quint16> values = unit.values();
    const quint16 word0 = values.size() > 0 ? values.at(0) : 0;
    const quint16 word1 = values.size() > 1 ? values.at(1) : 0;
    const int count = int(unit.valueCount());

    if (ui->chkFloat->isChecked()) {
        // The register at the start address is the low half.
        qDebug() << word0 << toHex(word0, 4);
        qDebug() << word1 << toHex(word1, 4);
        ui->lcdNumber->display(double(wordsToFloat(word0, word1)));
        return;
    }
    double raw = 0;
    // One register is signed, so 0xFFFF counts as -1. Two are joined unsigned: word0 = 0 and word1
    // = 1 give 65536.
    if (count == 1)
        raw = qint16(word0);
    else if (count == 2)
        raw = double(quint32(word1) << 16 | word0);
    else {
        showUnread();
        return;
    }
    // With a full-scale value of 10 and a raw full scale of 32767, raw 16384 shows about 5.00015.
    const double value = ui->edMaxValue->value() * raw / ui->edMaxData->value();
    ui->lcdNumber->display(double(float(value)));
}

bool TesterDialog::sentForShownFields() const
{
    // Must choose the type as request() does, or good answers would be dropped.
    const auto type = ui->comboBox->currentIndex() == 0 ? QModbusDataUnit::InputRegisters
                                                        : QModbusDataUnit::HoldingRegisters;
    return sentId == ui->edID->value() && sentRead.registerType() == type
           && sentRead.startAddress() == ui->edAddr->value() && int(sentRead.valueCount()) == ui->edLen->value();
}

// Nothing read, or the read failed: a dash, never the last value.
void TesterDialog::showUnread()
{
    ui->lcdNumber->display(QStringLiteral("-"));
}

void TesterDialog::readFailed(QModbusDataUnit request)
{
    if (poll->takeFailure(request))
        showUnread();
}

void TesterDialog::onErrorRead()
{
    // The signal brings no unit, so the poll's own pending one is reported as failed.
    if (sending && poll->takeFailure(poll->pending()))
        showUnread();
}
