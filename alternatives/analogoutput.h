#pragma once

#include <QMap>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class RangeData;

// A box for an analog output module: one range selector per output, a
// slider that feeds a raw value to the chosen output's selector, the rise
// rate and data format lists, and the buttons with the output chooser.
// The box does not talk to the bus: its request signals are never emitted
// and the buttons and lists are not connected. What it does is local:
// choosing an output names it, and the slider's raw value shows, converted
// by that output's range, in that output's selector.
class AnalogOutput : public QWidget
{
    Q_OBJECT
public:
    AnalogOutput(unsigned outputCount, QWidget *parent = nullptr);
    ~AnalogOutput() override;

    // The selector of output `n`, or null.
    RangeData *output(unsigned n) const { return outputs.value(n, nullptr); }
    unsigned currentOutput() const { return currentChanel; }
    unsigned readWindowStart() const { return readStart; }
    unsigned readWindowEnd() const { return readEnd; }

signals:
    void writeCurOutData(uint reg, uint dat);
    void readAORanges();
    void readCurOutData(uint reg);

public slots:
    void onReadCurOut();
    void onWriteCurOut(uint reg, uint data);
    void onSetDataFrom(uint reg, uint data);

private slots:
    void onChangeChanel(int id);
    void onSetData(int data);
    void onReadArray(uint istart, uint icount);
    void onTimer();
    void onWriteChanel();
    void onWriteAll();
    void onReadAll();
    void onReadReg(uint reg);

private:
    void fillRiseRate(int table);

    unsigned outputCount;
    unsigned currentChanel = 0;
    QMap<unsigned, RangeData *> outputs;
    unsigned readStart = 0;
    unsigned readEnd = 0;
    QSlider *slider = nullptr;
    QLabel *outputLabel = nullptr;
    QComboBox *riseRateBox = nullptr;
    QComboBox *formatBox = nullptr;
    QSpinBox *valueSpin = nullptr;
    QComboBox *chanelBox = nullptr;
    QPushButton *readButton = nullptr;
    QPushButton *writeAllButton = nullptr;
    QPushButton *writeButton = nullptr;
};
