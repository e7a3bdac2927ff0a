#pragma once

#include <QModbusDataUnit>
#include <QWidget>

class QCheckBox;
class QLCDNumber;
class QLedPasive;
class QLineEdit;
class QRadioButton;
class ReadBack;
class RegisterPoll;
class RegisterWalk;
struct RegisterField;

namespace Ui {
class FourCounter;
}

// Panel of the four-channel counter and frequency meter (panel code 151).
// Holding registers, 32-bit values high word first, n = channel 0..3:
//   0 + 2n    counters (signed)             16 + 2n   maxima
//   150 + 2n  minima                        32 + n, 48 + n  input filters 3..255
//   64 + n    filter on/off                 80 + n    gate 0, 1, 2 = off
//   96, 112   read levels, 0..50            514, 515  quantity, counting time
//   516       alarm status (0 = clear)      528 + n   overflow flags
//   532       alarm channel                 533, 534  fix mode, fix status
//   600 + n   counter on/off                608 + n   counter reset
//   1024, 1040  counter alarm thresholds    1056, 1072  frequency thresholds
// The settings are read by one register walk and shown without writing
// anything back (the on/off boxes 64 + n and 600 + n write at once and are
// read back after their write); the counters by a read of their own, by hand or by the
// automatic poll. Until a read has filled them, and after a read that
// failed, the widgets show nothing read (unreadmark.h). Every typed number
// is checked against its field before anything is sent (a number out of
// range is refused, never bent to fit); a write carries what the user
// typed or chose, or what a read showed.
class FourCounter : public QWidget
{
    Q_OBJECT

public:
    static constexpr int PanelCode = 151;
    // What 608 + n takes to reset the counter of channel n.
    static constexpr quint16 CounterResetValue = 1;

    explicit FourCounter(QWidget *parent = nullptr);
    ~FourCounter() override;

signals:
    void writeDataUnit(QModbusDataUnit unit);
    void readDataUnit(QModbusDataUnit unit);
    void setCurrentModul(int c_modul);

public slots:
    void setDataUnit(QModbusDataUnit unit);
    void readFailed(QModbusDataUnit request);
    // The frame talks to the module at `id` from now on.
    void onModulIDChanged(int id);

private slots:
    void onViewCounters(const QModbusDataUnit &unit);
    void onViewParams();
    void onReadBack();
    void on_btReadParams_clicked();
    void on_btReadCounters_clicked();
    void on_checkBox_stateChanged(int arg1);
    void onSetMM();
    void onSetFilters();
    void onSetFix(int state);
    void onSetStatusCount(int state);
    void onSetStFilters(int state);
    void on_btSetReadLevel_clicked();
    void on_btSetGate_clicked();
    void on_btSetFix_clicked();
    void on_btSetMode_clicked();
    void on_btSetAlarm_clicked();
    void on_btResetAlarm_clicked();
    void on_btReset0_clicked();
    void on_btReset1_clicked();
    void on_btReset2_clicked();
    void on_btReset3_clicked();

private:
    void initWidget();
    void initConnect();
    // One write and whether all it carries is the user's own.
    struct TypedUnit
    {
        QModbusDataUnit unit;
        bool user = false;
    };

    static void setCheckOnOff(QCheckBox *box, bool on);
    static void showOnOff(QCheckBox *box, int v);
    QList<QCheckBox *> filterBoxes() const;
    QList<QCheckBox *> countBoxes() const;
    int senderChanel() const;
    QList<QLCDNumber *> lcds() const;
    QList<QRadioButton *> gateGroup(int n) const;
    void markParamsUnread();
    bool typed(QLineEdit *edit, const RegisterField &field, TypedUnit *unit, int reg);
    void send(const QList<TypedUnit> &units);
    void writeRegister(int reg, quint16 value);
    void resetCounter(int n);

    Ui::FourCounter *ui;
    RegisterWalk *walk = nullptr;
    // Reads back what a channel's on/off box wrote.
    ReadBack *readBack = nullptr;
    RegisterPoll *poll = nullptr;
    QLedPasive *ledPoll = nullptr;
    QLedPasive *ledAlarm = nullptr;
};
