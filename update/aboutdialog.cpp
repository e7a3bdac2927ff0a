#include "aboutdialog.h"
#include "ui_aboutdialog.h"

#include "lcdstyles.h"
#include "windowfit.h"

AboutDialog::AboutDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::AboutDialog)
{
    ui->setupUi(this);
    ui->label->setPixmap(logoFor(this));
    // The logo and the lines under it scroll where the screen is lower
    // than they are, with "OK" in view.
    WindowFit::fit(this);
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
