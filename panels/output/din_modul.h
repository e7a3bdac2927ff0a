#pragma once

#include <QMap>
#include <QModbusDataUnit>
#include <QWidget>

class QLedPasive;
class RegisterPoll;

namespace Ui {
class DIN_Modul;
}

// The eight NAMUR inputs of the module and their line alarms, both from
// input register 0 (low byte: inputs, high byte: alarms), read on request
// or polled.
class DIN_Modul : public QWidget
{
    Q_OBJECT

public:
    static const int PanelCode = 133;

    explicit DIN_Modul(QWidget *parent = nullptr);
    ~DIN_Modul() override;

    bool polling() const;

signals:
    void readDataUnit(QModbusDataUnit unit);
    void setCurrentModul(int c_modul);

public slots:
    void setDataUnit(QModbusDataUnit unit);
    void readFailed(QModbusDataUnit request);

private slots:
    void onReadTimer();
    void on_btRead_clicked();
    void on_chkAuto_stateChanged(int arg1);

private:
    Ui::DIN_Modul *ui;
    bool inputStates[8] = {};
    bool alarmStates[8] = {};
    QMap<int, QLedPasive *> inputLeds;
    QMap<int, QLedPasive *> alarmLeds;
    QLedPasive *ledPoll;
    RegisterPoll *poll;
};
