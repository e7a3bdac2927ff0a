/*
 * Shows a state as a coloured lamp with no mouse handler or signal of its own; construction,
 * toggle and the bool overload all end in setState(State), which keeps m_state and the style sheet
 * in step.
 */
#include "qledpasive.h"

#include "qledlabel.h"

QLedPasive::QLedPasive(QWidget *parent)
    : QLedPasive(40, 40, parent)
{
}

QLedPasive::QLedPasive(int size, QWidget *parent)
    : QLedPasive(size, size, parent)
{
}

QLedPasive::QLedPasive(int width, int height, QWidget *parent)
    : QLabel(parent)
{
    setFixedSize(width, height);
    setState(StateDisabled);
}

void QLedPasive::setId(int id)
{
    m_id = id;
}

void QLedPasive::toggle()
{
    // From the gray start the first toggle gives orange, the second green, then the two alternate.
    setState(m_state == StateOff ? StateOn : StateOff);
}

bool QLedPasive::isOn() const
{
    return m_state == StateOn;
}

int QLedPasive::state() const
{
    return m_state;
}

void QLedPasive::setState(QLedPasive::State state)
{
    m_state = state;
    switch (m_state) {
    case StateOn:
        setStyleSheet(QLedLabel::styleGreen());
        break;
    case StateOff:
        setStyleSheet(QLedLabel::styleOrange());
        break;
    default:
        setStyleSheet(QLedLabel::styleGray());
        break;
    }
}

void QLedPasive::setState(bool state)
{
    setState(state ? StateOn : StateOff);
}
