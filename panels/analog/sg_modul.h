#pragma once

#include <QMap>
#include <QModbusDataUnit>
#include <QWidget>

#include "packetoutcome.h"

class QComboBox;
class QLineEdit;
class ReadBack;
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
//
// "Установить выходы" writes the pattern on view one output at a time and
// reads the four outputs back once the writes have ended: the lamps and
// "Данные" then show what the module holds, an output whose read back
// failed gray (unknown), never the pattern the click asked for. So do the
// setting boxes written back (range, alarm mode, display mode, the borders'
// sign and power): a write the module refused or did not confirm is read
// back, and one never sent shows again what the module was known to hold.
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
    // The road: a write has ended (`error` empty: confirmed).
    void writeFinished(QModbusDataUnit unit, QString error, PacketOutcome::End end);
    void setDataUnit(QModbusDataUnit unit);
    void readFailed(QModbusDataUnit request);
    void onReadCoils();
    void onReadRegisters();
    // Both sweeps, the registers' and then the coils': all the panel shows
    // of the module's settings.
    void readSettings();

private slots:
    void initWidget();
    void initAction();
    void onViewParams1();
    void onViewParams2();
    void onViewOut();
    void onReadBackOut();
    // The settings read back after a write the module refused or did not
    // confirm.
    void onSettingReadBack();
    void onClickOutData();
    void onSetLedOut(uint8_t data, uint8_t known);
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
    // The first coil of pattern `n` (0 outputs, 1 power-on, 2 safe state).
    static int patternBase(int n);
    quint32 *patternMask(int n);
    void viewBorder(int address, QLineEdit *base);
    // The line edit of the base of the border at `address` (0xA0..0xA3),
    // else null.
    QLineEdit *borderBase(int address) const;
    // The word of setting `address` (0xA0..0xA3: the border's sign and
    // power word, its second register; else the register) on its boxes,
    // as moduleWords has it, or none.
    void showSetting(int address);
    void writeBorder(int address, quint16 base, const QComboBox *sign, const QComboBox *power);
    void writeUnit(QModbusDataUnit::RegisterType type, int address, const QVector<quint16> &values);

    Ui::SG_Modul *ui;

    quint32 outMask = 0;
    quint32 powerMask = 0;
    quint32 saveMask = 0;
    // Bit 4n + i: output i of pattern n (outputs, power-on, safe state)
    // came with a read, or the user set the pattern.
    quint32 outputsKnown = 0;
    // Bit n: the user clicked pattern n since it was last read.
    quint32 masksClicked = 0;

    // Each keeps the units it read, by register type.
    RegisterWalk *coilWalk = nullptr;
    RegisterWalk *registerWalk = nullptr;
    // The coils' sweep follows the registers' one under way.
    bool coilsNext = false;
    // The outputs written, read back.
    ReadBack *readBack = nullptr;
    // The settings whose write failed, read back.
    ReadBack *settingBack = nullptr;
    // The word each setting of showSetting has in the module, read or
    // confirmed written; one not known is not in it.
    QMap<int, quint16> moduleWords;
};
