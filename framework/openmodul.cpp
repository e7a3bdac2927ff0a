/*
 * Lets the user pick or type a module name and enter its slave address, then keeps both for the
 * caller. The constructor loads the catalogue into the list; a click copies a name into the edit,
 * and the open button checks the name before the address. After the dialog ends, isOpened tells
 * whether getName and getAddr hold a confirmed choice.
 */
#include "openmodul.h"
#include "ui_openmodul.h"

#include <QMessageBox>

#include "modulcatalog.h"
#include "registervalue.h"
#include "scanermodulname.h"

OpenModul::OpenModul(QString fileName, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::OpenModul)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Открыть модуль"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    loadList(fileName);
}

OpenModul::~OpenModul()
{
    delete catalog;
    delete ui;
}

quint16 OpenModul::getAddr() const
{
    return addr;
}

QString OpenModul::getName() const
{
    return name;
}

bool OpenModul::isOpened() const
{
    return opened;
}

// Clears the flag so that a dialog accepted once and then shown again and cancelled reports no
// choice, though name and addr keep their earlier values.
void OpenModul::reject()
{
    opened = false;
    QDialog::reject();
}

// Meant for a single call from the constructor: a second one would replace the catalogue pointer
// without deleting the old object.
void OpenModul::loadList(const QString &fileName)
{
    catalog = new ModulCatalog;
    catalog->loadShowing(fileName, this);
    catalog->fillList(ui->mList);
}

void OpenModul::on_mList_itemClicked(QListWidgetItem *item)
{
    if (item)
        ui->edName->setText(item->text());
}

// A slave address, as the bus scan asks them: never the broadcast address.
bool OpenModul::readAddr(quint16 *value)
{
    const RegisterValue typed = readRegisterValue(
        ui->edAddr->text(),
        RegisterField::limits(ScanerModulName::MinAddress, ScanerModulName::MaxAddress));
    if (!acceptRegisterValue(this, windowTitle(), typed))
        return false;
    *value = static_cast<quint16>(typed.value);
    return true;
}

void OpenModul::on_btOpen_clicked()
{
    const QString caption = QStringLiteral("Открыть модуль");
    const QString chosen = ui->edName->text();
    if (chosen.trimmed().isEmpty()) {
        QMessageBox::warning(this, caption,
                             QStringLiteral("Модуль не вывбран, выберите имя модуля"));
        return;
    }
    quint16 value = 0;
    if (!readAddr(&value))
        return;
    // Stored only after both checks pass, so a refused entry leaves the dialog open and the
    // earlier result as it was.
    name = chosen;
    addr = value;
    opened = true;
    accept();
}

void OpenModul::on_btCancel_clicked()
{
    reject();
}
