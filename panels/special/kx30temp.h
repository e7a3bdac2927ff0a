#pragma once

#include <QModbusDataUnit>
#include <QWidget>

class RegisterWalk;

namespace Ui {
class KX30Temp;
}

// Tab of the single temperature sensor DI-1Z111: "Запуск" writes the start
// command (1 to holding 0x500) and reads the temperature (input 0, signed
// tenths of a degree) into the LCD, which shows "-" until it has one and
// after a read that failed. Replies come under panel code 201.
class KX30Temp : public QWidget
{
    Q_OBJECT

public:
    static constexpr int PanelCode = 201;

    explicit KX30Temp(QWidget *parent = nullptr);
    ~KX30Temp() override;

signals:
    void writeDataUnit(QModbusDataUnit unit);
    void readDataUnit(QModbusDataUnit unit);
    void setCurrentModul(int c_modul);

public slots:
    void setDataUnit(QModbusDataUnit unit);
    void readFailed(QModbusDataUnit request);
    void onPushButton();
    // The frame talks to another module: nothing shown holds.
    void onModulIDChanged(int id);

private slots:
    void on_btPusk_clicked();
    void onViewTemp();

private:
    Ui::KX30Temp *ui;
    // The address the frame talks to, as last told (-1: not yet).
    int modulID = -1;
    RegisterWalk *walk = nullptr;
};
