#pragma once

#include <QWidget>

#include "bitleds.h"

class QLCDNumber;

namespace Ui {
class Di_Tools;
}

// A value shown as a number and, below it, as a row of bit lamps (a second
// row for bits 16 to 31 when more than 16 bits are shown). Display only:
// the lamps ignore the mouse, so they always show the value.
class Di_Tools : public QWidget
{
    Q_OBJECT
public:
    // `bits` is clamped to 0..32.
    explicit Di_Tools(int bits, QWidget *parent = nullptr);
    ~Di_Tools() override;

    int bitCount() const { return bits; }
    quint32 value() const { return dataValue; }
    QLedLabel *led(unsigned bit) const { return leds.value(bit); }
    QLCDNumber *display() const { return lcd; }

public slots:
    // The number shows the value as a signed 32-bit number.
    void setDataValue(uint data);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Ui::Di_Tools *ui;
    int bits;
    quint32 dataValue = 0;
    BitLeds leds;
    QLCDNumber *lcd;
};
