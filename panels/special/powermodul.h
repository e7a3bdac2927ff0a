#pragma once

#include <QList>
#include <QModbusDataUnit>
#include <QWidget>

class QLCDNumber;
class ReadBack;
class RegisterPoll;
class RegisterWalk;

namespace Ui {
class PowerModul;
}

// Tab of the remotely controlled power supplies. One class serves two
// register maps (holding registers, one per read), chosen at construction:
// - the mains series (panel code 140): voltage 0 (0.1 V), current 1
//   (0.001 A), temperature 2 (0.1), output switch 16, fault status 32;
// - the battery-backed series (141): input source 0, voltage 1, current 2,
//   battery 3, temperature 4, output switch 16, fault status 1024.
// "Считать параметры" reads them in one walk and shows what it read, and
// "-" where a read failed or a stopped walk did not reach (nothing before
// the first read); "I" and "O" switch the output (16 = 1 or 0, a write of
// the click alone) and read again. With auto-read
// the panel reads once by itself, AutoReadDelay ms after it was made,
// unless it is closed or gone before. Replies come through setDataUnit(),
// failed reads through readFailed().
class PowerModul : public QWidget
{
    Q_OBJECT

public:
    static constexpr int MainsCode = 140;
    static constexpr int BatteryCode = 141;
    static constexpr int AutoReadDelay = 2000;
    // Pause between an answer and the next read, in ms.
    static constexpr int StepInterval = 2;

    PowerModul(bool battery, bool autoRead, QWidget *parent = nullptr);
    ~PowerModul() override;

    int panelCode() const { return battery ? BatteryCode : MainsCode; }

signals:
    void readDataUnit(QModbusDataUnit unit);
    void writeDataUnit(QModbusDataUnit unit);
    void setCurrentModul(int c_modul);

public slots:
    void setDataUnit(QModbusDataUnit unit);
    void readFailed(QModbusDataUnit request);
    void onReadModulData();
    // The frame talks to another module: nothing shown holds.
    void onModulIDChanged(int id);

private slots:
    void onViewReaded();
    void onAkkView();
    void onPW();
    void offPW();
    void on_btRead_clicked();
    void on_btOn_clicked();
    void on_btOff_clicked();

private:
    // The reads of a new walk: the walk then shows only what it reads
    // itself, and a register left without a value keeps its widget as it was.
    QList<QModbusDataUnit> startReads();
    // The view of the panel's series.
    void showView();
    void showValue(QLCDNumber *lcd, int address, double scale);
    void showSwitch(int address);
    void showStatus(int address);
    void switchOutput(bool on);

    Ui::PowerModul *ui;
    bool battery;
    // The address the frame talks to, as last told (-1: not yet).
    int modulID = -1;
    RegisterWalk *walk = nullptr;
    RegisterPoll *autoRead = nullptr;
    ReadBack *readBack = nullptr;
};
