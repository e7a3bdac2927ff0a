/*
 * Creates, places and reads numbered lamps, with templates shared by the two lamp classes. The map
 * key is the bit number and fixes the lamp's text, id and grid cell, so maps made here can go
 * straight to the other functions.
 */
#include "bitleds.h"

#include <QGridLayout>

#include "qledlabel.h"
#include "qledpasive.h"

namespace {
const int LedSize = 25;
const int LedsPerRow = 16;
// `Id` is the type the lamp class takes in setId(), the one difference between the two kinds. The
// parent owns the lamps, the map does not.
template <class Led, class Id>
QMap<unsigned, Led *> createLeds(QWidget *parent, int count, int active)
{
    QMap<unsigned, Led *> leds;
    for (int i = 0; i < count; ++i) {
        auto *led = new Led(LedSize, parent);
        led->setText(QString::number(i));
        led->setState(i < active ? Led::StateOff : Led::StateDisabled);
        led->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        led->setId(Id(i));
        leds.insert(unsigned(i), led);
    }
    return leds;
}

template <class Led>
void placeLeds(QGridLayout *grid, const QMap<unsigned, Led *> &leds)
{
    // Lamp 18 lands in row 1, column 2.
    for (auto it = leds.cbegin(); it != leds.cend(); ++it)
        grid->addWidget(it.value(), int(it.key()) / LedsPerRow, int(it.key()) % LedsPerRow);
}

} // namespace

BitLeds createBitLeds(QWidget *parent, int count, int active)
{
    return createLeds<QLedLabel, uint>(parent, count, active);
}

PassiveBitLeds createPassiveBitLeds(QWidget *parent, int count, int active)
{
    return createLeds<QLedPasive, int>(parent, count, active);
}

void placeBitLeds(QGridLayout *grid, const BitLeds &leds)
{
    placeLeds(grid, leds);
}

void placeBitLeds(QGridLayout *grid, const PassiveBitLeds &leds)
{
    placeLeds(grid, leds);
}

void showBits(const BitLeds &leds, int active, quint32 value)
{
    // The limit of 32 keeps the shift defined, as a quint32 cannot be shifted by its full width.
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
        // A missing lamp counts as clear; lamps 0 and 2 lit give 5.
        if (led && led->isOn())
            value |= quint32(1) << i;
    }
    return value;
}
