#pragma once

#include <QDialog>
#include <QModbusDataUnit>

class RegisterPoll;

namespace Ui {
class TesterDialog;
}

// The register tester: reads one or two input or holding registers of one
// module, once ("Читать") or every period ("Авто"), and shows them scaled
// from a raw full-scale count to a full-scale value, or as a float held in
// two registers (the register at the start address is the low half).
//
// It reaches the bus only through its signals, under panel code 14. Its
// reads go through one poll: while a read is out, neither a tick nor
// "Читать" sends another; a reply that is not the answer to it changes
// nothing. Another ID, register type, address or count clears the display
// at once, and the answer of a read sent before the switch shows nothing.
class TesterDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int PanelCode = 14;

    explicit TesterDialog(QWidget *parent = nullptr);
    ~TesterDialog() override;

    bool isPolling() const;

public slots:
    void setDataUnit(QModbusDataUnit unit);
    // A read of this dialog failed.
    void readFailed(QModbusDataUnit request);
    // The main window could not send a read: taken only while this dialog
    // is sending one, as that names no read.
    void onErrorRead();

signals:
    void readDataUnit(QModbusDataUnit unit);
    void setCurrentID(int id);
    void setCurrentModul(int modul);

private slots:
    void on_edLen_valueChanged(int arg1);
    void on_btRead_clicked();
    void on_btExit_clicked();
    void on_chcAuto_stateChanged(int arg1);
    void on_chkFloat_stateChanged(int arg1);

private:
    QModbusDataUnit request();
    void showUnread();
    // The last read sent went to the module and registers the dialog
    // shows now.
    bool sentForShownFields() const;

    Ui::TesterDialog *ui;
    RegisterPoll *poll;
    bool sending = false;
    // The last read sent and the slave address it went to.
    QModbusDataUnit sentRead;
    int sentId = 0;
};
