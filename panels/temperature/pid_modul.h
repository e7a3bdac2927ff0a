#pragma once

#include <QList>
#include <QModbusDataUnit>
#include <QWidget>

#include "pidregisters.h"

class RegisterWalk;

namespace Ui {
class PID_Modul;
}

// Tab of the PID regulator of the first-generation input modules: reads
// its coefficients, PWM period, regulation time, setpoint and mode by a
// register walk that goes on past a failed read, shows what was read and
// "-" for the rest, and writes them as one packet list. Replies come back
// through setDataUnit, failed reads through readFailed, under panel code
// 40.
//
// Registers: 0x400 Kp x100, 0x401 Ki x1000, 0x402 Kd x100, 0x403 PWM
// period x10 s, 0x404 regulation time s, 0x405/0x406 setpoint (a whole
// number, high word first; only the low byte of 0x405 counts,
// sign-extended), 0x407 the mode letter 'L', 'R' or 'P' (pidregisters.h).
class PID_Modul : public QWidget
{
    Q_OBJECT

public:
    static const int PanelCode = 40;

    explicit PID_Modul(QWidget *parent = nullptr);
    ~PID_Modul();

signals:
    void readDataUnit(QModbusDataUnit unit);
    void writeDataUnit(QModbusDataUnit unit);
    void writePackets(QList<QModbusDataUnit> units);
    void setCurrentID(int id);
    void setCurrentModul(int c_modul);
    void sendStatus(QString str);

public slots:
    void setDataUnit(QModbusDataUnit unit);
    void readFailed(QModbusDataUnit request);

private slots:
    void onSetReaded();
    void onChangeState();
    void on_btRead_clicked();
    void on_btWrite_clicked();

private:
    Ui::PID_Modul *ui;
    PidBoxes boxes;
    RegisterWalk *walk = nullptr;
    // The mode word to write: the one read, or the checked button's
    // letter; -1 while neither.
    int mode = -1;
};
