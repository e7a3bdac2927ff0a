/*
 * Builds a row of lamps in a group box and keeps an int mask of the lit ones. A press toggles a
 * lamp, and its signal runs checkState, which reads the lamps again and rewrites mask and title.
 * setMask pushes bits the other way and then calls checkState itself, since lamps set from code
 * emit nothing.
 */
#include "qledline.h"

#include <QGroupBox>
#include <QVBoxLayout>

namespace {
// Bits of an int mask that a lamp can stand for; bit 31 is never used.
const int MaskBits = 31;
} // namespace

QLedLine::QLedLine(signed char count, QWidget *parent)
    : QWidget(parent)
    , m_title(QStringLiteral("Цифровые выходы"))
    , m_count(count)
{
    m_box = new QGroupBox(m_title, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_box);

    // No layout places the lamps: they lie on one spot of the box, which owns them, until moveLeds
    // spreads them.
    for (int i = 0; i < count; ++i) {
        auto *led = new QLedLabel(m_box);
        led->setText(QString::number(i));
        led->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        led->setId(uint(i));
        connect(led, &QLedLabel::changeState, this, &QLedLine::checkState);
        m_leds.append(led);
    }
}

bool QLedLine::validIndex(int indx) const
{
    return indx >= 0 && indx < m_leds.size();
}

QLedLabel *QLedLine::led(signed char indx) const
{
    return validIndex(indx) ? m_leds.at(indx) : nullptr;
}

// The mask and the title keep their old values until checkState runs.
void QLedLine::setState(signed char indx, QLedLabel::State state)
{
    if (validIndex(indx))
        m_leds.at(indx)->setState(state);
}

void QLedLine::setState(signed char indx, bool state)
{
    if (validIndex(indx))
        m_leds.at(indx)->setState(state);
}

bool QLedLine::isOn(signed char indx) const
{
    return validIndex(indx) && m_leds.at(indx)->isOn();
}

void QLedLine::setMask(int mask)
{
    for (int i = 0; i < m_leds.size(); ++i) {
        // The range test comes first, so the shift never goes past bit 30; lamps from 31 on are
        // turned off.
        const bool on = i < MaskBits && (mask & (1 << i));
        m_leds.at(i)->setState(on ? QLedLabel::StateOn : QLedLabel::StateOff);
    }
    checkState();
}

void QLedLine::checkState()
{
    // Lamps 0, 2 and 3 lit give 1 + 4 + 8 = 13, titled "(13) $D".
    int mask = 0;
    for (int i = 0; i < m_leds.size() && i < MaskBits; ++i) {
        if (m_leds.at(i)->isOn())
            mask |= 1 << i;
    }
    m_mask = mask;
    m_box->setTitle(m_title + QStringLiteral(" (") + QString::number(mask) + QStringLiteral(") $")
                    + QString::number(mask, 16).toUpper());
}

void QLedLine::moveLeds(int x, int y)
{
    // Positions are relative to the group box: with 8 lamps and x = 10, lamp 7 lands at 10 and
    // lamp 0 at 430.
    for (int i = 0; i < m_leds.size(); ++i)
        m_leds.at(i)->move(x + (m_count - 1 - i) * 60, y);
}
