/*
 * Shows registers through a model supplied by the owner and turns the re-read button into a
 * signal; the dialog itself reads nothing and keeps no data.
 */
#include "viewregisters.h"

#include "ui_viewregisters.h"

ViewRegisters::ViewRegisters(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::ViewRegisters)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Список регистров модуля"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
}

ViewRegisters::~ViewRegisters()
{
    delete ui;
}

void ViewRegisters::setModel(QAbstractItemModel *model)
{
    ui->tableView->setModel(model);
}

void ViewRegisters::on_btReRead_clicked()
{
    emit reloadRegisters();
}

void ViewRegisters::on_btExit_clicked()
{
    hide();
}
