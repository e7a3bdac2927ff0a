#pragma once

#include <QMap>
#include <QModbusDataUnit>
#include <QWidget>

class QLabel;
class QLedLabel;
class QPushButton;
class QRadioButton;

// The outputs of a discrete output or relay module: one lamp per output,
// the three output masks of the module (present states, states after
// power-on, states of emergency mode) read and written as one 16-bit word,
// and single outputs switched through their coils.
class OutputBox : public QWidget
{
    Q_OBJECT

public:
    static const int PanelCode = 100;

    OutputBox(uchar moduleId, uchar outputs, QWidget *parent = nullptr);

    // The mask shown: bit i is output i.
    quint32 currentMask() const { return mask; }

signals:
    void writeDataUnit(QModbusDataUnit unit);
    void readDataUnit(QModbusDataUnit unit);
    void setCurrentModul(int c_modul);

public slots:
    void checkState(uint id);
    void setOne();
    void setZero();
    void onWriteCoils();
    void onReadCoils();
    void setDataUnit(QModbusDataUnit unit);

private:
    // Holding register of the mask the checked radio stands for.
    quint16 maskRegister() const;
    void setMask(quint32 value);
    QString titleText() const;
    void showTitle();

    uchar outputs;
    uchar moduleId;
    quint32 mask = 0;
    // Register of the last read; -1 before the first one.
    int readRegister = -1;
    QMap<int, QLedLabel *> leds;
    QRadioButton *rbSet;
    QRadioButton *rbPowerOn;
    QRadioButton *rbSafe;
    QPushButton *btRead;
    QPushButton *btWrite;
    QPushButton *btOne;
    QPushButton *btZero;
    QLabel *lbTitle;
};
