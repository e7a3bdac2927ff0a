#pragma once

#include <QDialog>

class QModbusClient;
class ScanerModulName;

namespace Ui {
class FindModulDialog;
}

// Modal dialog of the bus scan: the user sets the first address and the
// number of addresses, starts the scan and watches its progress. The
// dialog hides itself when the scan has ended, with the result 1 when
// something was found and 0 otherwise; closing it during the scan gives 0
// and leaves isScaneComplete() false. A dialog is used for one scan.
class FindModulDialog : public QDialog
{
    Q_OBJECT

public:
    FindModulDialog(QModbusClient *client, QWidget *parent = nullptr);
    ~FindModulDialog() override;

    void setInterval(int ms);
    void setRange(int start, int count);
    int getStart() const;
    int getRange() const;
    ScanerModulName *getScaner() const;
    // True once the scan has run through its whole range, whether it
    // found anything or not; false when it was closed before its end.
    bool isScaneComplete() const;

signals:
    void sendStatus(QString state);

private slots:
    void on_spStart_valueChanged(int arg1);
    void on_spRange_valueChanged(int arg1);
    void on_btStart_clicked();
    void onProgress();
    void onEnd(int count);

private:
    int start = 1;
    int range = 10;
    int interval = 500;
    ScanerModulName *scaner = nullptr;
    Ui::FindModulDialog *ui;
    bool complete = false;
};
