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
class TI_Modul;
}

// Panel of the thermocouple input modules (8 inputs, or 4 on the
// intrinsically safe transmitter). Shows the input values scaled by each
// input's range, the cold-junction temperature, the wire states and the
// input mask; reads the settings by a register walk that goes on past a
// failed read, shows what it read and marks the rest unread, and writes
// them back as packet lists. The 4-input module also takes
// its cold-junction switch and the calibration commands. Replies come back
// through setDataUnit, failed reads through readFailed, under panel code
// 123 (8 inputs) or 132 (4 inputs).
class TI_Modul : public QWidget
{
    Q_OBJECT

public:
    explicit TI_Modul(QWidget *parent = nullptr, unsigned char channels = 8);
    ~TI_Modul();

    int panelCode() const;

signals:
    void readDataUnit(QModbusDataUnit unit);
    void writeDataUnit(QModbusDataUnit unit);
    void writePackets(QList<QModbusDataUnit> list);
    void setCurrentModul(int c_modul);
    void setCurrentID(int c_modul);
    void sendStatus(QString state);
    // Bounds of input 0's range in engineering units, for the regulator's
    // trend chart; not sent while input 0 has a range without an item.
    void changeRange(int min, int max);

public slots:
    // The road's word on a single write: a calibration command's goes to
    // the frame's status line.
    void writeFinished(QModbusDataUnit unit, QString error, PacketOutcome::End end);
    // The road: a settings list written, unit by unit (`errors` empty
    // where the module confirmed it).
    void packetsEnded(QList<QModbusDataUnit> units, QStringList errors, QList<PacketOutcome::End> ends);
    void setDataUnit(QModbusDataUnit unit);
    void readFailed(QModbusDataUnit request);

private slots:
    void on_btReadValue_clicked();
    void on_btReadSettings_clicked();
    void setReaded();
    void setLcdData();
    void on_chkHex_stateChanged(int arg1);
    void onChangeRange(int index);
    void onCheckMask();
    void onSetMask();
    void on_cbChanels_currentIndexChanged(int index);
    void on_btWriteChanel_clicked();
    void on_btWriteAll_clicked();
    void on_btXC_clicked();
    void on_btCalib0_clicked();
    void on_btCalib1_clicked();
    void on_checkBox_stateChanged(int arg1);
    // The ranges read back after a write the module refused or did not
    // confirm.
    void onRangeReadBack();

private:
    QMap<int, QComboBox *> rangeBoxes() const;
    void takeModuleRanges();
    // Asks, then sends the calibration command.
    void calibrate(CalibrationCommand::Kind kind);
    static const int MaxChanels = 8;

    void showColdJunction();
    void showUnreadSettings();
    quint16 junctionWord() const;
    void emitRange();

    Ui::TI_Modul *ui;
    unsigned char chanelCount;
    RegisterWalk *walk = nullptr;
    // Reads back a range whose write was not confirmed: its box shows what
    // the module holds, never the range the write failed to set.
    ReadBack *rangeBack = nullptr;
    // Input of "Установить индивид."; past chanelCount nothing is written.
    int currentChanel = 0;
    // Bit n: input n on. Bits 8..15 come from the module and go back to it.
    quint32 mask = 0;
    qint16 chanelValue[MaxChanels];
    // Input n's value came with the last value read.
    bool valueRead[MaxChanels];
    // The mask came with the last settings read.
    bool maskRead = false;
    QLCDNumber *lcds[MaxChanels];
    // The range each input's value was read under, and the range the
    // module has for each input, read or confirmed written (analoggrid.h).
    QMap<int, int> valueRanges;
    QMap<int, int> moduleRanges;
    QComboBox *ranges[MaxChanels];
    QLineEdit *states[MaxChanels];
    QCheckBox *checks[MaxChanels];
    QWidget *heads[MaxChanels];
};
