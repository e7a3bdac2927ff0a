#pragma once

#include <QMap>
#include <QModbusDataUnit>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLedData;
class QLineEdit;
class QTagButton;
class RegisterPoll;

// The pulse counters of a discrete-input module: one 16-bit counter per
// channel in the holding registers from 0x210, shown in hexadecimal, read
// on request or polled, and reset one channel at a time.
class Counters : public QWidget
{
    Q_OBJECT

public:
    static const int PanelCode = 60;
    static const quint16 CounterBase = 0x210;

    Counters(int channels, QWidget *parent = nullptr);

    int currentCounter() const { return curCounter; }
    bool polling() const;

signals:
    void readDataUnit(QModbusDataUnit unit);
    void writeDataUnit(QModbusDataUnit unit);
    void setCurrentModul(int c_modul);

public slots:
    void setDataUnit(QModbusDataUnit unit);
    void readFailed(QModbusDataUnit request);
    void onResetOne();
    void onReadAll();
    void onCheckState();
    void onTimerTime();
    void onSetCurCounter();

private:
    int chanelCount;
    int curCounter = 0;
    QMap<int, QLedData *> ledCounters;
    RegisterPoll *poll;
    QLabel *lbTitle;
    QCheckBox *chkAutoPoll;
    QLineEdit *edPollTime;
    QLineEdit *edCurCounter;
    QTagButton *btResetCounter;
    QTagButton *btReadValues;
};
