#pragma once

#include <QWidget>

#include "bitleds.h"

namespace Ui {
class Tools;
}

// A value as a row of bit lamps the user can click. Up to 16 bits take one
// row of 16 lamps, more take a second row for bits 16 to 31. A click toggles
// one bit; the widget then composes its value from the lamps and announces
// it with changeDataValue(); the owner reads it with value().
class Tools : public QWidget
{
    Q_OBJECT
public:
    // `bits` is clamped to 0..32.
    explicit Tools(int bits, QWidget *parent = nullptr);
    ~Tools() override;

    int bitCount() const { return bits; }
    // The value last set or composed by the user.
    quint32 value() const { return dataValue; }
    // Lamp of bit `bit`, or null.
    QLedLabel *led(unsigned bit) const { return leds.value(bit); }

public slots:
    void setDataValue(uint data);

signals:
    void changeDataValue();

private slots:
    void onSetDataValue();

private:
    Ui::Tools *ui;
    int bits;
    quint32 dataValue = 0;
    BitLeds leds;
};
