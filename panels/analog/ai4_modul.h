#pragma once

#include <QList>
#include <QMap>
#include <QModbusDataUnit>
#include <QStringList>
#include <QWidget>

#include "calibrationcommand.h"
#include "packetoutcome.h"

class QCheckBox;
class QComboBox;
class QLCDNumber;
class QLineEdit;
class ReadBack;
class RegisterWalk;

namespace Ui {
class AI4_Modul;
}

// Panel of the 4-channel analog input transducer (4 differential or
// 8 single-ended inputs). Each value is scaled by its channel's own range;
// the configuration is read by a register walk of single-register reads,
// which goes on past a failed read, shows what it read and marks the rest
// unread, and written as packet lists; two buttons start the module's
// offset and gain calibration. Replies come back through
// setDataUnit, failed reads through readFailed, under panel code 131.
class AI4_Modul : public QWidget
{
    Q_OBJECT

public:
    explicit AI4_Modul(QWidget *parent = nullptr);
    ~AI4_Modul();

signals:
    void sendStatus(QString status);
    void readDataUnit(QModbusDataUnit unit);
    void writeDataUnit(QModbusDataUnit unit);
    void writePackets(QList<QModbusDataUnit> list);
    void setCurrentModul(int c_modul);

public slots:
    // The road's word on a single write: a calibration command's goes to
    // the frame's status line.
    void writeFinished(QModbusDataUnit unit, QString error, PacketOutcome::End end);
    void setDataUnit(QModbusDataUnit unit);
    void readFailed(QModbusDataUnit request);
    // The road: a configuration list written, unit by unit (`errors`
    // empty where the module confirmed it).
    void packetsEnded(QList<QModbusDataUnit> units, QStringList errors, QList<PacketOutcome::End> ends);
    void clearGrid();
    void initWidget();
    void addChanel(int index);
    void initObjects();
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
    void on_btCalib0_clicked();
    void on_btCalib1_clicked();
    // The ranges read back after a write the module refused or did not
    // confirm.
    void onRangeReadBack();

private:
    // Asks, then sends the calibration command.
    void calibrate(CalibrationCommand::Kind kind);
    void showReadRows();

    Ui::AI4_Modul *ui;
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
    RegisterWalk *paramWalk = nullptr;
    // Reads back a range whose write was not confirmed: its box shows what
    // the module holds, never the range the write failed to set.
    ReadBack *rangeBack = nullptr;
    quint32 mask;
    // The mask came with the last configuration read.
    bool maskRead = false;
    bool diff = false;
    // The rows the settings pass under way (or the last) was built for.
    int passRows = 0;
    int currentChanel = 0;
    int rangeBase;
};
