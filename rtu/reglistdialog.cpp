/*
 * Shows a module type's registers as text: setRegisters drops the lines of an earlier call and
 * adds one per unit, built by registerLine with a kind caption from the local table.
 */
#include "reglistdialog.h"
#include "ui_reglistdialog.h"

#include "convert.h"

namespace {

// Register kind captions by QModbusDataUnit::RegisterType; a kind the
// table does not know shows as the first one.
const char *const RegTypeNames[] = {"INV", "DI", "CO", "IR", "HL"};

QString kindCaption(int kind)
{
    if (kind < 0 || kind >= int(sizeof(RegTypeNames) / sizeof(RegTypeNames[0])))
        kind = 0;
    return QString::fromLatin1(RegTypeNames[kind]);
}

} // namespace

RegListDialog::RegListDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::RegListDialog)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Список регистров"));
}

RegListDialog::~RegListDialog()
{
    delete ui;
}

QString RegListDialog::registerLine(const CorvDataUnit &unit)
{
    // Each arg call fills the lowest marker left, so the decimal address goes to %1 though %2
    // stands first. The name goes in last, so a "%1" inside it stays as text.
    return QStringLiteral("A:0x%2 (%1) R: %3 L:%4 F:%5")
        .arg(unit.startAddress)
        .arg(toHex(quint32(unit.startAddress), 4))
        .arg(kindCaption(int(unit.registerType)))
        .arg(unit.valueCount)
        .arg(unit.name);
}

void RegListDialog::setRegisters(QList<CorvDataUnit> list)
{
    ui->listWidget->clear();
    for (const CorvDataUnit &unit : qAsConst(list))
        ui->listWidget->addItem(registerLine(unit));
}

void RegListDialog::setTitle(QString name)
{
    setWindowTitle(QStringLiteral("Список регистров ") + name);
}

void RegListDialog::on_pushButton_clicked()
{
    // Hiding also ends a running exec(); the dialog is not deleted here, its opener does that.
    hide();
}
