#pragma once

#include <QWidget>

#include "bitleds.h"

namespace Ui {
class VoltMetr;
}

// A meter for one register value: a ten-digit display in one of four modes
// (unsigned, signed, scaled, hexadecimal) over a width of 32, 16 or 8 bits,
// and 32 bit lamps above it, of which the first 16 compose a new value when
// clicked. The meter sends nothing; its owner gives it values and reads the
// composed one with value() after changeDataValue().
class VoltMetr : public QWidget
{
    Q_OBJECT
public:
    enum Mode { ModeUnsigned = 0, ModeSigned = 1, ModeScaled = 2, ModeHex = 3 };

    explicit VoltMetr(QWidget *parent = nullptr);
    ~VoltMetr() override;

    void setData(uint value);
    void setData16(ushort value);
    void setData8(uchar value);

    // The value last set or composed with the lamps.
    quint32 value() const { return data; }
    // The text on the display (the display itself gives back only numbers).
    QString displayText() const { return shownText; }
    QLedLabel *led(unsigned bit) const { return leds.value(bit); }

public slots:
    // Shows the bits of `d` on the active lamps; the value and the display
    // stay as they are.
    void setDataLed(uint d);

signals:
    void changeDataValue();

private slots:
    void onSetMode();
    void onViewData();
    void onSetDataValue();
    void on_cbDiv_currentIndexChanged(int index);
    void on_edKoeff_textChanged(const QString &arg1);
    void on_cbBits_currentIndexChanged(int index);

private:
    void createLeds();
    void show(const QString &text);

    Ui::VoltMetr *ui;
    quint32 data = 0;
    int mode = ModeUnsigned;
    quint32 bitMask = 0xFFFFFFFF;
    unsigned ledCount = 16;
    double divider = 1.0;
    double koeff = 1.0;
    BitLeds leds;
    QString shownText;
};
