/*
 * Each of three buttons stores its Choice and hides the dialog; choice() then gives the answer.
 */
#include "dialogkx30.h"
#include "ui_dialogkx30.h"

DialogKX30::DialogKX30(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::DialogKX30)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Модули ЗЕЛИКС"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
}

DialogKX30::~DialogKX30()
{
    delete ui;
}

void DialogKX30::choose(int value)
{
    chosen = value;
    // Hiding ends an exec() without accepting it, so its result code does not tell the choice.
    hide();
}

void DialogKX30::on_pushButton_clicked()
{
    choose(TwelveChanel);
}

void DialogKX30::on_pushButton_2_clicked()
{
    choose(SingleChain);
}

void DialogKX30::on_pushButton_3_clicked()
{
    choose(DsConverter);
}
