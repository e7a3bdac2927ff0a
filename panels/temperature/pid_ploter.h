#pragma once

#include <QList>
#include <QModbusDataUnit>
#include <QWidget>

class RegisterWalk;

namespace Ui {
class PID_Ploter;
}

// Tab of the PID regulator of the second-generation input modules. Reads
// its settings by a register walk that stops at a failed read and writes
// them as one packet list; the input panel of the frame presets the chart
// bounds through onChangeRange. Replies come back through setDataUnit,
// failed reads through readFailed, under panel code 41.
//
// Registers: 0x400..0x404 as on the first-generation regulator, 0x405/0x406
// the setpoint as a float (low word first), 0x407 the mode letter 'L', 'R'
// or 'P', 0x410 the input channel of the regulator.
class PID_Ploter : public QWidget
{
    Q_OBJECT

public:
    static const int PanelCode = 41;

    explicit PID_Ploter(QWidget *parent = nullptr);
    ~PID_Ploter();

    // The input channels "0" .. count - 1 the regulator can work on.
    void setChanelList(int count);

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
    // Bounds of the chart in engineering units (each box keeps to its own
    // limits); the chart takes them at its next start.
    void onChangeRange(int min, int max);

private slots:
    void onSetReaded();
    void onChangeState();
    void on_btRead_clicked();
    void on_btWrite_clicked();

private:
    void showMode(quint16 word);

    Ui::PID_Ploter *ui;
    RegisterWalk *walk = nullptr;
    // The mode word to write: the checked button's letter, or the module's
    // own word while it matches no button.
    quint16 mode = 'L';
};
