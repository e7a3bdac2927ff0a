/*
 * Fills a text box from a list of messages; the button only hides the window, so the text stays
 * until the next setLog().
 */
#include "logerdialog.h"
#include "ui_logerdialog.h"

LogerDialog::LogerDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::LogerDialog)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Файл логирования"));
}

LogerDialog::~LogerDialog()
{
    delete ui;
}

void LogerDialog::setLog(const QStringList &log)
{
    // The loop below only appends.
    ui->plainTextEdit->clear();
    for (const QString &line : log)
        ui->plainTextEdit->appendPlainText(line);
}

void LogerDialog::on_pushButton_clicked()
{
    hide();
}
