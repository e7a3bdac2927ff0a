/*
 * Turns the dialog's typed fields into one Modbus read or one register request and lists what
 * comes back. Both buttons pass their text through readRegisterValue and acceptRegisterValue, and
 * return before any signal goes out when a field is refused. A read leaves as three signals: slave
 * address, panel code, then the unit, so the first two are known when the unit arrives. Replies
 * and failures are not matched to a request; each becomes a line in the list.
 */
#include "testdialog.h"

#include "registervalue.h"
#include "ui_testdialog.h"

namespace {

// The most a single read may ask for: 125 registers or 2000 bits.
const int MaxRegisters = 125;
const int MaxBits = 2000;

const QString ReadCaption = QStringLiteral("Read");
const QString RequestCaption = QStringLiteral("Request");

} // namespace

TestDialog::TestDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::TestDialog)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    // The register type travels as item data, so on_pushButton_clicked does not depend on the
    // order of the items.
    ui->comboBox->addItem(QStringLiteral("DI"), int(QModbusDataUnit::DiscreteInputs));
    ui->comboBox->addItem(QStringLiteral("CO"), int(QModbusDataUnit::Coils));
    ui->comboBox->addItem(QStringLiteral("AI"), int(QModbusDataUnit::InputRegisters));
    ui->comboBox->addItem(QStringLiteral("HL"), int(QModbusDataUnit::HoldingRegisters));
    ui->comboBox->setCurrentIndex(3);
}

TestDialog::~TestDialog()
{
    delete ui;
}

void TestDialog::on_pushButton_clicked()
{
    const auto type = QModbusDataUnit::RegisterType(ui->comboBox->currentData().toInt());
    const bool bits = type == QModbusDataUnit::DiscreteInputs || type == QModbusDataUnit::Coils;

    const RegisterValue address = readRegisterValue(ui->lineEdit->text(), RegisterField::word());
    if (!acceptRegisterValue(this, ReadCaption, address))
        return;
    // A read ends at the last address, 65535.
    const qint64 most = qMin<qint64>(bits ? MaxBits : MaxRegisters, 65536 - address.value);
    // At address 65530 a read may ask for 6 values at most, 65536 - 65530; at address 0 the limit
    // of the type applies.
    const RegisterValue length = readRegisterValue(ui->lineEdit_2->text(), RegisterField::limits(1, most));
    if (!acceptRegisterValue(this, ReadCaption, length))
        return;

    const QModbusDataUnit unit(type, int(address.value), quint16(length.value));
    emit setCurrentId(1);
    emit setCurrentModul(PanelCode);
    emit readDataUnit(unit);
}

void TestDialog::on_pushButton_2_clicked()
{
    const RegisterValue address = readRegisterValue(ui->lineEdit->text(), RegisterField::word());
    if (!acceptRegisterValue(this, RequestCaption, address))
        return;
    emit requestUnit(PanelCode, int(address.value));
}

void TestDialog::setDataUnit(QModbusDataUnit unit)
{
    // value(0) gives 0 for a reply without values, so an empty reply still makes a line.
    ui->listWidget->addItem(QStringLiteral("A: %1 L: %2 Data: %3")
                                .arg(unit.startAddress())
                                .arg(unit.valueCount())
                                .arg(unit.values().value(0)));
}

void TestDialog::readFailed(QModbusDataUnit request)
{
    ui->listWidget->addItem(QStringLiteral("A: %1 L: %2 Ошибка чтения")
                                .arg(request.startAddress())
                                .arg(request.valueCount()));
}
