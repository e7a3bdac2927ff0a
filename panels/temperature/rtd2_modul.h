#pragma once

#include <QList>
#include <QMap>
#include <QModbusDataUnit>
#include <QStringList>
#include <QWidget>

#include "calibrationcommand.h"
#include "packetoutcome.h"

class QComboBox;
class ReadBack;
class RegisterWalk;

namespace Ui {
class RTD2_Modul;
}

// Panel of the two-channel resistance-thermometer transmitter. One read
// takes both channel values and the settings (format, common range, mask,
// channel ranges, input states) by a register walk that goes on past a
// failed read, shows what it read and marks the rest unread; each value is
// scaled by its channel's own range. Settings go back as
// packet lists, once a read has brought them; two buttons start the
// offset and gain calibration. Replies come back through setDataUnit,
// failed reads through readFailed, under panel code 130.
class RTD2_Modul : public QWidget
{
    Q_OBJECT

public:
    static const int PanelCode = 130;

    explicit RTD2_Modul(QWidget *parent = nullptr);
    ~RTD2_Modul();

signals:
    void writeDataUnit(QModbusDataUnit unit);
    void readDataUnit(QModbusDataUnit unit);
    void writePackets(QList<QModbusDataUnit> list);
    void setCurrentModul(int c_modul);

public slots:
    // The road's word on a single write: a calibration command's goes to
    // the frame's status line.
    void writeFinished(QModbusDataUnit unit, QString error, PacketOutcome::End end);
    void setDataUnit(QModbusDataUnit unit);
    void readFailed(QModbusDataUnit request);
    // The road: a settings list written, unit by unit (`errors` empty
    // where the module confirmed it).
    void packetsEnded(QList<QModbusDataUnit> units, QStringList errors, QList<PacketOutcome::End> ends);

private slots:
    void initWidget();
    void onViewData();
    void on_btRead_clicked();
    void on_btWrite0_clicked();
    void on_btWrite1_clicked();
    void on_btWriteAll_clicked();
    void on_chkB0_stateChanged(int arg1);
    void on_chkB1_stateChanged(int arg1);
    void on_btCalib0_clicked();
    void on_btCalib1_clicked();
    // The ranges read back after a write the module refused or did not
    // confirm.
    void onRangeReadBack();

private:
    // Asks, then sends the calibration command.
    void calibrate(CalibrationCommand::Kind kind);
    void showUnread();
    void writeChanel(int n);
    void writeSettings(const QList<QModbusDataUnit> &list);
    // The channels' range boxes, channel n under n.
    QMap<int, QComboBox *> rangeBoxes() const;

    Ui::RTD2_Modul *ui;
    RegisterWalk *walk = nullptr;
    // Reads back a range whose write was not confirmed: its box shows what
    // the module holds, never the range the write failed to set.
    ReadBack *rangeBack = nullptr;
    // The range the module has for each channel, read or confirmed
    // written (analoggrid.h).
    QMap<int, int> moduleRanges;
    // Bit 0 channel 0, bit 1 channel 1; the other bits as the module has them.
    quint16 channelMask = 0;
};
