#include "aboutdialog.h"
#include "ui_aboutdialog.h"

AboutDialog::AboutDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::AboutDialog)
{
    ui->setupUi(this);
    ui->lbVersion->setText(QStringLiteral("Версия: %1").arg(QStringLiteral("2.3.1.2")));
    ui->lbDateTime->setText(QStringLiteral("Дата сборки: %1г.").arg(QStringLiteral("17.11.2023")));
}

AboutDialog::~AboutDialog()
{
    delete ui;
}

void AboutDialog::on_btOk_clicked()
{
    close();
}
