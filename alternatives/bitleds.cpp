#include "bitleds.h"

#include <QGridLayout>

#include "qledlabel.h"

namespace {
const int LedSize = 25;
const int LedsPerRow = 16;
} // namespace

BitLeds createBitLeds(QWidget *parent, int count, int active)
{
    BitLeds leds;
    for (int i = 0; i < count; ++i) {
        auto *led = new QLedLabel(LedSize, parent);
        led->setText(QString::number(i));
        led->setState(i < active ? QLedLabel::StateOff : QLedLabel::StateDisabled);
        led->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        led->setId(uint(i));
        leds.insert(unsigned(i), led);
    }
    return leds;
}

void placeBitLeds(QGridLayout *grid, const BitLeds &leds)
{
    for (auto it = leds.cbegin(); it != leds.cend(); ++it)
        grid->addWidget(it.value(), int(it.key()) / LedsPerRow, int(it.key()) % LedsPerRow);
}

void showBits(const BitLeds &leds, int active, quint32 value)
{
    for (int i = 0; i < active && i < 32; ++i) {
        if (QLedLabel *led = leds.value(unsigned(i)))
            led->setState((value >> i) & 1u ? QLedLabel::StateOn : QLedLabel::StateOff);
    }
}

quint32 bitsOfLeds(const BitLeds &leds, int active)
{
    quint32 value = 0;
    for (int i = 0; i < active && i < 32; ++i) {
        const QLedLabel *led = leds.value(unsigned(i));
        if (led && led->isOn())
            value |= quint32(1) << i;
    }
    return value;
}
