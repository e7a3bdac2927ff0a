/*
 * Runs a ScanerModulName on the given client and mirrors its signals in the dialog. Start passes
 * the spin box values and the interval to the scanner, each nextAddress moves the bar one step,
 * and stopScaner records the outcome and hides the dialog. The interval is read when Start is
 * pressed, so setInterval must come earlier.
 */
#include "findmoduldialog.h"

#include <QMessageBox>

#include "scanermodulname.h"
#include "ui_findmoduldialog.h"
#include "windowfit.h"

FindModulDialog::FindModulDialog(QModbusClient *client, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::FindModulDialog)
{
    ui->setupUi(this);
    WindowFit::fit(this);
    scaner = new ScanerModulName(client, this);
    connect(scaner, &ScanerModulName::sendStatus, this, &FindModulDialog::sendStatus);
    connect(scaner, &ScanerModulName::nextAddress, this, &FindModulDialog::onProgress);
    connect(scaner, &ScanerModulName::stopScaner, this, &FindModulDialog::onEnd);
    // The slot otherwise runs only when the value changes, so the count's limit is set once by
    // hand here.
    on_spStart_valueChanged(ui->spStart->value());
}

FindModulDialog::~FindModulDialog()
{
    delete ui;
}

void FindModulDialog::setInterval(int ms)
{
    interval = ms;
}

void FindModulDialog::setRange(int start, int count)
{
    this->start = start;
    range = count;
    // The start first: it limits the count so the last address stays
    // within 247.
    ui->spStart->setValue(start);
    ui->spRange->setValue(count);
}

int FindModulDialog::getStart() const
{
    return start;
}

int FindModulDialog::getRange() const
{
    return range;
}

ScanerModulName *FindModulDialog::getScaner() const
{
    return scaner;
}

bool FindModulDialog::isScaneComplete() const
{
    return complete;
}

void FindModulDialog::on_spStart_valueChanged(int arg1)
{
    // Both ends count: with MaxAddress at 247, a start of 240 leaves 247 - 240 + 1 = 8 addresses,
    // 240 to 247.
    ui->spRange->setMaximum(ScanerModulName::MaxAddress - arg1 + 1);
}

void FindModulDialog::on_spRange_valueChanged(int arg1)
{
    ui->prBar->setMaximum(arg1);
    ui->prBar->setMinimum(0);
    ui->prBar->setValue(0);
}

void FindModulDialog::on_btStart_clicked()
{
    ui->btStart->setEnabled(false);
    ui->prBar->setValue(0);
    ui->prBar->setMinimum(0);
    const int n = scaner->setRange(ui->spStart->value(), ui->spRange->value(), interval,
                                   ui->chkAlt->isChecked());
    // The bar's maximum is the count the scanner returns, not the spin box value, so that its
    // steps match the scan.
    if (n > 0) {
        ui->prBar->setMaximum(n);
        ui->prBar->setTextVisible(true);   // a percentage only once a scan runs
        scaner->onStartScaner();
    } else {
        QMessageBox::warning(this, QStringLiteral("Поиск модулей"), QStringLiteral("Список поиска пуст!"));
    }
}

void FindModulDialog::onProgress()
{
    ui->prBar->setValue(ui->prBar->value() + 1);
}

void FindModulDialog::onEnd(int count)
{
    complete = scaner->isComplete();
    // Set before hide(), which ends a running exec(); exec() then returns this result. The fields
    // stored after hide() are still in place for its caller, because the loop returns only once
    // this slot has finished.
    setResult(count > 0 ? 1 : 0);
    hide();
    start = ui->spStart->value();
    range = ui->spRange->value();
}
