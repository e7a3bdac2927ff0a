#pragma once

#include <QMap>
#include <QModbusDataUnit>
#include <QWidget>

#include "packetoutcome.h"

class QCheckBox;
class QComboBox;
class QLCDNumber;
class QLineEdit;
class ReadBack;
class RegisterPoll;
class RegisterWalk;

namespace Ui {
class AI_Modul;
}

// Panel of the 8/16-channel analog input modules. Reads the raw channel
// values (input registers from 0) and shows them scaled by each channel's
// range, on demand or by an automatic poll; reads the configuration (the
// input state of all 16 channels too) by a register walk that goes on past
// a failed read, shows what it read and marks the rest unread, and writes
// it back, all of it or one channel. Replies come back through setDataUnit, failed reads
// through readFailed, under panel code 120.
class AI_Modul : public QWidget
{
    Q_OBJECT

public:
    explicit AI_Modul(QWidget *parent = nullptr);
    ~AI_Modul();

signals:
    void readDataUnit(QModbusDataUnit unit);
    void writeDataUnit(QModbusDataUnit unit);
    void setCurrentModul(int c_modul);
    // Scale of channel 0, for the trend chart of the regulator tab.
    void changeRange(int min, int max);

public slots:
    void setDataUnit(QModbusDataUnit unit);
    void readFailed(QModbusDataUnit request);
    // The road: a write of the configuration has ended (`error` empty:
    // the module confirmed it).
    void writeFinished(QModbusDataUnit unit, QString error, PacketOutcome::End end);
    void onReadValue();
    void clearGrid();
    void initWidget();
    void addChanel(int index);
    void initObjects();
    void onTimeOut();
    // The value of raw `data` on the range of `channel`; NaN while the
    // channel shows no range, or another than its value was read under.
    double onCalculate(int data, int channel);
    void onSetMode(bool diff);
    void onSetRange(int range);
    void onSetBlock(int arg);
    void onViewDataParams();
    void onViewDataValue();
    void onShowStatus(QString str);
    void on_btReadData_clicked();
    void on_btReadParam_clicked();
    void on_btWriteAll_clicked();
    void on_cbChanel_currentIndexChanged(int index);
    void on_btWriteOne_clicked();
    void on_chkHex_stateChanged(int arg1);
    void on_chkAuto_stateChanged(int arg1);
    // The ranges read back after a write the module refused or did not
    // confirm.
    void onRangeReadBack();

private:
    void showReadRows();

    Ui::AI_Modul *ui;
    QMap<int, QLCDNumber *> lcds;
    QMap<int, QComboBox *> ranges;
    QMap<int, QLineEdit *> states;
    QMap<int, QCheckBox *> checks;
    QMap<int, QModbusDataUnit> inputUnits;
    // The range each channel's value was read under, and the range the
    // module has for each channel, read or written (analoggrid.h).
    QMap<int, int> valueRanges;
    QMap<int, int> moduleRanges;
    // The configuration read; it keeps the holding registers it read.
    RegisterWalk *sweepWalk = nullptr;
    // Reads back a range whose write was not confirmed: its box shows what
    // the module holds, never the range the write failed to set.
    ReadBack *rangeBack = nullptr;
    quint32 mask;
    // The mask came with the last configuration read.
    bool maskRead = false;
    bool diff = false;
    int currentChanel = 0;
    int rangeBase;
    // The automatic value read.
    RegisterPoll *autoPoll = nullptr;
};
