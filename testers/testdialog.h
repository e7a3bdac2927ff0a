#pragma once

#include <QDialog>
#include <QModbusDataUnit>

namespace Ui {
class TestDialog;
}

// Sends one hand-made read through the main window: a register type, an
// address and a length, for slave 1 under PanelCode; every reply, and
// every failure, adds a line to the list.
//
// The owner connects the request signals to the main window
// (connectPanel takes readDataUnit and setCurrentModul; setCurrentId,
// spelled so, and requestUnit it connects itself) and registers the
// dialog with setReceiver(TestDialog::PanelCode, dialog).
class TestDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int PanelCode = 500;

    explicit TestDialog(QWidget *parent = nullptr);
    ~TestDialog() override;

public slots:
    // A reply: "A: <address> L: <count> Data: <first value>".
    void setDataUnit(QModbusDataUnit unit);
    // A read that failed, as it was sent.
    void readFailed(QModbusDataUnit request);

signals:
    void readDataUnit(QModbusDataUnit unit);
    // Panel code and address.
    void requestUnit(int code, int address);
    void setCurrentModul(int code);
    void setCurrentId(int id);

private slots:
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();

private:
    Ui::TestDialog *ui;
};
