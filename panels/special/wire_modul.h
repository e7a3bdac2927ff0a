#pragma once

#include <QMap>
#include <QModbusDataUnit>
#include <QWidget>

class QTimer;
class RegisterWalk;

namespace Ui {
class Wire_Modul;
}

// Tab of the 1-Wire to RS-485 converter VE-1D485O: a window of 8 of its 48
// one-byte registers, paged with "<<" and ">>" (held down, they repeat every
// 100 ms), and the table of sensor addresses. The converter's registers are
// not read yet: the panel sends nothing, the register window and the count
// show no value, "Чтение" lists the 32 places of the address table
// (0x0400, 0x0408, ... 0x04F8), and the controls stay disabled until
// "Разрешение конфигурации" is checked.
class Wire_Modul : public QWidget
{
    Q_OBJECT

public:
    static constexpr int RegisterCount = 48;
    static constexpr int WindowSize = 8;

    explicit Wire_Modul(QWidget *parent = nullptr);
    ~Wire_Modul() override;

    static QString getAddrStr(quint16 addr);

signals:
    void readDataUnit(QModbusDataUnit unit);
    void writeDataUnit(QModbusDataUnit unit);

public slots:
    void setDataUnit(QModbusDataUnit unit);

private slots:
    void onViewReg48();
    void onViewParams();
    void on_chkEnable_stateChanged(int arg1);
    void on_btRead_clicked();
    void on_btPlus_clicked();
    void on_btPlus_pressed();
    void on_btPlus_released();
    void on_brMinus_clicked();
    void on_brMinus_pressed();
    void on_brMinus_released();
    void on_btInit_clicked();
    void on_btFindFC_clicked();
    void on_btFindEC_clicked();
    void on_btWrite_clicked();

private:
    void startRepeat(void (Wire_Modul::*step)());
    void stopRepeat();

    Ui::Wire_Modul *ui;
    int firstReg = 0;
    QTimer *timerRepeat = nullptr;
    QMetaObject::Connection repeatStep;
    // The read of the address table; its list is empty until the
    // converter's registers are known.
    RegisterWalk *walk = nullptr;
};
