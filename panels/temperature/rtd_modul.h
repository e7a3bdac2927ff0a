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
class RegisterWalk;

namespace Ui {
class RTD_Modul;
}

// Panel of the four-input resistance-thermometer modules. Shows the input
// values scaled by each input's range, the wire states and the input
// mask; reads the settings by a register walk that goes on past a failed
// read, shows what it read and marks the rest unread, and writes them back
// as single writes; a range the module did not take is read back, so that
// its box never keeps a range the module does not hold. Replies come back
// through setDataUnit, failed reads through readFailed, under panel code
// 124.
class RTD_Modul : public QWidget
{
    Q_OBJECT

public:
    static const int PanelCode = 124;

    explicit RTD_Modul(QWidget *parent = nullptr);
    ~RTD_Modul();

signals:
    void readDataUnit(QModbusDataUnit unit);
    void writeDataUnit(QModbusDataUnit unit);
    void setCurrentModul(int c_modul);
    void sendStatus(QString state);
    // Bounds of input 0's range in degrees, for the regulator's trend
    // chart; not sent while input 0 has a range without an item.
    void changeRange(int min, int max);

public slots:
    // The road: a settings write has ended (`error` empty: confirmed); a
    // range the module did not take is read back.
    void writeFinished(QModbusDataUnit unit, QString error, PacketOutcome::End end);
    void setDataUnit(QModbusDataUnit unit);
    void readFailed(QModbusDataUnit request);
    void onReadValue();

private slots:
    void on_btReadValue_clicked();
    void on_btReadSettings_clicked();
    void setReaded();
    void on_chkHex_stateChanged(int arg1);
    void setLcdData();
    void onChangeRange(int index);
    void onMaskChange();
    void onSetMask();
    void on_cbChanels_currentIndexChanged(int index);
    void on_btWriteChanel_clicked();
    void on_btWriteAll_clicked();
    // The ranges (and the mask, after a channel's write) read back after a
    // write the module refused or did not confirm.
    void onRangeReadBack();

private:
    QMap<int, QComboBox *> rangeBoxes() const;
    void takeModuleRanges();
    static const int Chanels = 4;

    void setRangList();
    void showUnreadSettings();
    void emitRange();
    QList<QModbusDataUnit> chanelUnits(int ch) const;
    void sendWrites(const QList<QModbusDataUnit> &list);

    Ui::RTD_Modul *ui;
    RegisterWalk *walk = nullptr;
    // Reads back a range whose write was not confirmed (the mask and every
    // range after a channel's write): its box shows what the module holds,
    // never the range the write failed to set.
    ReadBack *rangeBack = nullptr;
    // Input of "Установить индивидуально".
    int currentChanel = 0;
    // Bit n: input n on. Bits 4..15 come from the module and go back to it.
    quint32 mask = 0;
    qint16 chanelValue[Chanels];
    // Input n's value came with the last value read.
    bool valueRead[Chanels];
    // The mask came with the last settings read.
    bool maskRead = false;
    QLCDNumber *lcds[Chanels];
    // The range each input's value was read under, and the range the
    // module has for each input, read or confirmed written (analoggrid.h).
    QMap<int, int> valueRanges;
    QMap<int, int> moduleRanges;
    QComboBox *ranges[Chanels];
    QLineEdit *states[Chanels];
    QCheckBox *checks[Chanels];
};
