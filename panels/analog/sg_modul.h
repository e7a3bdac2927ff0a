#pragma once

#include <QMap>
#include <QModbusDataUnit>
#include <QWidget>

class QComboBox;
class QLineEdit;
class RegisterWalk;

namespace Ui {
class SG_Modul;
}

// Panel of the strain-gauge input module ZO-1VI: live input value and
// counter, two discrete inputs, four outputs with their power-on and safe
// patterns, sensor settings with linear scaling, alarm, watchdog and display.
//
// The module is read in two register walks, one request at a time: the
// coil sweep (discrete inputs and coils) and the register sweep (input and
// holding registers); starting one stops the other. A failed read puts its
// address on the status line and the sweep goes on; what it should have
// filled shows "-" (or no item), as everything does before a read. Replies come back through
// setDataUnit(), failed reads through readFailed(), under panel code 200.
class SG_Modul : public QWidget
{
    Q_OBJECT

public:
    explicit SG_Modul(QWidget *parent = nullptr);
    ~SG_Modul() override;

signals:
    void writeDataUnit(QModbusDataUnit unit);
    void readDataUnit(QModbusDataUnit unit);
    void setCurrentModul(int c_modul);

public slots:
    void setDataUnit(QModbusDataUnit unit);
    void readFailed(QModbusDataUnit request);
    void onReadCoils();
    void onReadRegisters();

private slots:
    void initWidget();
    void initAction();
    void onViewParams1();
    void onViewParams2();
    void onViewOut();
    void onClickOutData();
    void onSetLedOut(uint8_t data);
    void onSetLedInp(uint index, bool data);
    void on_chkHex_stateChanged(int arg1);
    void on_btResetAlarm_clicked();
    void on_btSetOut_clicked();
    void on_btReadParams_clicked();
    void on_btReadInp_clicked();
    void on_btSetAlarm_clicked();
    void on_btWriteDisplayMode_clicked();
    void on_btWriteDisplayValue_clicked();
    void on_btWriteBord_clicked();

private:
    void showStatus(const QString &text);
    void showUnreadCoils();
    void showUnreadRegisters();
    int checkedPattern() const;
    void viewBorder(int address, QLineEdit *base, QComboBox *sign, QComboBox *power);
    void writeBorder(int address, quint16 base, const QComboBox *sign, const QComboBox *power);
    void writeUnit(QModbusDataUnit::RegisterType type, int address, const QVector<quint16> &values);

    Ui::SG_Modul *ui;

    quint32 outMask = 0;
    quint32 powerMask = 0;
    quint32 saveMask = 0;
    // Bit n: pattern n (outputs, power-on, safe state) came whole with a
    // read, or the user set it; masksShown: the one on view did.
    quint32 masksRead = 0;
    bool masksShown = false;
    // Bit n: the user clicked pattern n since it was last read.
    quint32 masksClicked = 0;

    // Each keeps the units it read, by register type.
    RegisterWalk *coilWalk = nullptr;
    RegisterWalk *registerWalk = nullptr;
};
