#include "modulselect.h"
#include "ui_modulselect.h"

#include "rtuxml.h"

ModulSelect::ModulSelect(QString path, QWidget *parent)
    : QDialog(parent)
    , rtuxml(new RTUXML(nullptr))
    , ui(new Ui::ModulSelect)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Выбор модуля и ID"));
    if (rtuxml->openXmlFile(path))
        initWidget();
}

ModulSelect::~ModulSelect()
{
    delete rtuxml;
    delete ui;
}

void ModulSelect::setID(int address)
{
    ui->edID->setValue(address);
}

int ModulSelect::getID() const
{
    return id;
}

QString ModulSelect::getName() const
{
    return name;
}

void ModulSelect::initWidget()
{
    names = rtuxml->getModulNames();
    ui->cbNames->clear();
    ui->cbNames->addItems(names);
}

void ModulSelect::on_btOK_clicked()
{
    id = ui->edID->value();
    name = ui->cbNames->currentText();
    done(1);
}

void ModulSelect::on_btCancel_clicked()
{
    done(0);
}

void ModulSelect::on_lineEdit_textChanged(QString arg1)
{
    if (arg1.length() < 3)
        return;
    const QString wanted = arg1.toUpper();
    for (int i = 0; i < names.size(); ++i) {
        if (names.at(i).contains(wanted, Qt::CaseSensitive)) {
            ui->cbNames->setCurrentIndex(i);
            return;
        }
    }
}
