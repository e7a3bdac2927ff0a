#pragma once

#include <QModbusDataUnit>
#include <QWidget>

class RegisterWalk;

namespace Ui {
class KX_3THP;
}

// Tab of the KX-3THP sensor: "Считать" reads its temperature (holding 0,
// signed), pressure (1) and humidity (2), one register at a time, and shows
// them unscaled; "-" where nothing was read. Replies come under panel
// code 204, failed reads through readFailed(); the panel writes nothing.
class KX_3THP : public QWidget
{
    Q_OBJECT

public:
    static constexpr int PanelCode = 204;
    // Pause between an answer and the next read, in ms.
    static constexpr int StepInterval = 100;

    explicit KX_3THP(QWidget *parent = nullptr);
    ~KX_3THP() override;

signals:
    void readDataUnit(QModbusDataUnit unit);
    void setCurrentModul(int modul);

public slots:
    void setDataUnit(QModbusDataUnit unit);
    void readFailed(QModbusDataUnit request);
    void onReadModulData();
    // The frame talks to another module: nothing shown holds.
    void onModulIDChanged(int id);

private slots:
    void onViewData();
    void on_btReadSensors_clicked();

private:
    Ui::KX_3THP *ui;
    // The address the frame talks to, as last told (-1: not yet).
    int modulID = -1;
    RegisterWalk *walk = nullptr;
};
