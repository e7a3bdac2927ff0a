#pragma once

#include <QDialog>
#include <QModbusDataUnit>
#include <QModbusDevice>

#include <memory>

#include "connectsettings.h"

class QModbusReply;
class LineGate;
class RtuClient;
class RegisterPoll;

namespace Ui {
class ModbusTester;
}

// A Modbus RTU tester with a client of its own on the port of the settings
// it is given: it reads a block of one register type from one slave, once
// or by an automatic poll, and writes one value. It does not use the main
// window's link; an owner that has the link open on the same port closes
// it first.
//
// Every typed field is checked before a request goes out; a refusal names
// the field on the status line. The automatic poll is a RegisterPoll: never
// a second read while one is unanswered, and it stops when the dialog is
// left. A port that fails while connected disconnects the tester once.
class ModbusTester : public QDialog
{
    Q_OBJECT
public:
    explicit ModbusTester(const ConnectSettings &settings, QWidget *parent = nullptr);
    ~ModbusTester() override;

    QModbusDevice::State state() const;

private slots:
    void viewRead(const QModbusDataUnit &unit);
    void onChangeAddr(const QString &str);
    void onStateChanged(int state);
    void prepareWrite(int start, int count);
    void prepareRead(int start, int count);
    void errorMessage(int error);
    void on_connectButton_clicked();
    void on_btRead_clicked();
    void on_btSave_clicked();
    void on_chkTimer_stateChanged(int state);
    void on_btExit_clicked();
    void on_edStart_textChanged(const QString &text);
    void on_edStartHex_textChanged(const QString &text);
    void on_edData_textChanged(const QString &text);

private:
    void showStatus(const QString &text);
    void initDevice();
    void toggleConnection();
    void updateButtons();
    QModbusDataUnit makeReadUnit(int start, int count) const;
    QModbusDataUnit makeWriteUnit(int start, int count) const;
    // The typed fields of a read; false, with the refusal shown, when one
    // does not fit.
    bool readFields(int *slave, int *start, int *count);
    bool field(const QString &caption, const QString &text, qint64 minimum, qint64 maximum, int *value);
    QModbusDataUnit pollRequest();
    bool sendRead(const QModbusDataUnit &unit, int slave);
    void takeReadReply(QModbusReply *reply, const QModbusDataUnit &request);

    std::unique_ptr<Ui::ModbusTester> ui;
    RegisterPoll *poll = nullptr;
    RtuClient *rtuMaster = nullptr;
    // The tester's own line goes through a gate of its own.
    LineGate *gate = nullptr;
    ConnectSettings connectSettings;
    quint16 startAddress = 0;
    quint16 readCount = 0;
    int pollSlave = 0;
    bool closingForError = false;
};
