#pragma once

#include <QMap>
#include <QModbusDataUnit>
#include <QVector>
#include <QWidget>

class QLedLabel;
class QLineEdit;
class ReadBack;
class RegisterWalk;
struct RegisterField;

namespace Ui {
class CounterBox;
}

// Panel of the two-channel pulse counter (panel code 150). Holding
// registers, 32-bit values high word first:
//   0, 2      counters 0 and 1 (signed)     16, 18    maxima (0, value)
//   32, 33    minimal low / high level width
//   48, 49    low / high trigger threshold, 0..49
//   64        filter status                 100, 102  alarm values
//   150, 152  presets                       514       measured quantity 0x50/0x51
//   516       alarm mode                    518       gate inputs 0..2
//   519       input modes 0..3              520       alarm enables, bits 0, 1
//   600, 601  counter enables               602, 603  counter resets (write 1)
//   coils 0..3  the four discrete outputs
// The settings are read by one register walk; showing them writes nothing.
// The controls that write at once (the status boxes 64, 600 and 601, the
// alarm mode, the gate and the input modes) are read back after their
// write and then show what the module holds.
// Until a read has filled them, and after a read that failed, the widgets
// show nothing read (unreadmark.h). Every typed number is checked before
// anything of its write is sent; a write carries a number the user typed,
// a choice the user made in full, or what a read showed.
class CounterBox : public QWidget
{
    Q_OBJECT

public:
    static constexpr int PanelCode = 150;

    explicit CounterBox(int channels, QWidget *parent = nullptr);
    ~CounterBox() override;

signals:
    void readDataUnit(QModbusDataUnit unit);
    void writeDataUnit(QModbusDataUnit unit);
    void setCurrentModul(int c_modul);

public slots:
    void setDataUnit(QModbusDataUnit unit);
    void readFailed(QModbusDataUnit request);
    // The settings without the two counters (from register 16 on).
    void onReadModulParams();
    // The frame talks to the module at `id` from now on.
    void onModulIDChanged(int id);

private slots:
    void sendWriteReg(uint reg, uint data);
    void onSetLedOut(uint id);
    void onSetOut(const QVector<quint16> &values);
    void onSetReaded();
    void onReadBack();
    void onSetPins(int index);
    void onSetGate(bool on);
    void onSetAlarmMode(bool on);
    void onReset();
    void on_btSetRange_clicked();
    void on_btSetHTr_clicked();
    void on_btSetFilter1_clicked();
    void on_btSetLTr_clicked();
    void on_btSetFilter0_clicked();
    void on_btSetMax0_clicked();
    void on_btSetMax1_clicked();
    void on_btSetOut_clicked();
    void on_btGetOut_clicked();
    void on_chkStatusFilter_stateChanged(int state);
    void on_chkStatusCount0_stateChanged(int state);
    void on_chkStatusCount1_stateChanged(int state);
    void on_btSetAlarm_clicked();
    void on_btSetLevel0_clicked();
    void on_btSetLevel1_clicked();
    void on_btSetBegin0_clicked();
    void on_btSetBegin1_clicked();
    void on_bntReadParams_clicked();

private:
    void initWidget();
    void initAction();
    bool typedValue(QLineEdit *edit, const RegisterField &field, QVector<quint16> *words, bool *typed);
    void writeTyped(QLineEdit *edit, const RegisterField &field, int reg, bool zeroHigh = false);
    void markAllUnread();
    void markOutputsUnread();
    void showRegister(const QMap<int, QModbusDataUnit> &read, int address);
    void writeAtOnce(int reg, quint16 value, bool user);
    void showAlarmMode();
    void showStatusBox(int which, bool on);
    QList<QModbusDataUnit> walkReads(int from) const;

    Ui::CounterBox *ui;
    RegisterWalk *walk = nullptr;
    // Reads back what a control that writes at once wrote.
    ReadBack *readBack = nullptr;
    quint16 outMask = 0;
    // Outputs whose lamp the user clicked since the last read.
    quint8 outClicked = 0;
    int channels;
    QMap<int, QLedLabel *> leds;
};
