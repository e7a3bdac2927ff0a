/*
 * Draws a clickable lamp as a styled label and builds the colour sheets that other lamps borrow.
 * Changes of state, from code or from a press, end in applyStyle, so m_state and the look move
 * together. Only a press emits changeState; setState stays silent, so an owner can set lamps
 * without being called back.
 */
#include "qledlabel.h"

#include <QMouseEvent>

namespace {
const int LedRadius = 5;

// Puts LedRadius in place of %1, giving "border-radius: 5". A style must hold that marker, or
// arg() has nothing to replace and prints a warning.
QString withRadius(const char *style)
{
    return QString::fromLatin1(style).arg(LedRadius);
}
} // namespace

// Every look keeps its digits at a contrast of at least 4.5:1 with the
// lamp's colour, in either colour theme: dark digits on the light lamps,
// white ones on the blue.
const QString &QLedLabel::styleGreen()
{
    // Formatted on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QString s = withRadius(
        "color: black;border-radius: %1;background-color: qlineargradient(spread:pad, "
        "x1:0.145, y1:0.16, x2:1, y2:1, stop:0 rgba(138, 240, 87, 255), "
        "stop:1 rgba(32, 152, 15, 255));");
    return s;
}

const QString &QLedLabel::styleOrange()
{
    static const QString s = withRadius(
        "color: black;border-radius: %1;background-color: qlineargradient(spread:pad, "
        "x1:0.232, y1:0.272, x2:0.98, y2:0.959773, stop:0 rgba(240, 180, 100, 255), "
        "stop:1 rgba(200, 100, 30, 255))");
    return s;
}

const QString &QLedLabel::styleBlue()
{
    static const QString s = withRadius(
        "color: white;border-radius: %1;background-color: qlineargradient(spread:pad, "
        "x1:0.232, y1:0.272, x2:0.98, y2:0.959773, stop:0 rgba(0, 110, 200, 255), "
        "stop:1 rgba(0, 70,168, 255))");
    return s;
}

const QString &QLedLabel::styleGray()
{
    static const QString s = withRadius("color: black;border-radius: %1;background-color: darkGray");
    return s;
}

QLedLabel::QLedLabel(int size, QWidget *parent)
    : QLabel(parent)
{
    setFixedSize(size, size);
    setState(StateDisabled);
}

QLedLabel::QLedLabel(QWidget *parent)
    : QLabel(parent)
{
    setFixedSize(40, 40);
    // Starts off, not disabled as the sized constructor does, so the lamp can be toggled at once.
    setState(StateOff);
}

void QLedLabel::setId(uint id)
{
    m_id = id;
}

bool QLedLabel::isOn() const
{
    return m_state == StateOn;
}

void QLedLabel::setState(QLedLabel::State state)
{
    m_state = state;
    applyStyle();
}

// A plain int picks this overload: setState(1) turns the lamp on, although StateOff is 1.
void QLedLabel::setState(bool state)
{
    setState(state ? StateOn : StateOff);
}

void QLedLabel::applyStyle()
{
    switch (m_state) {
    case StateOn:
        setStyleSheet(styleGreen());
        break;
    case StateOff:
        setStyleSheet(styleBlue());
        break;
    default:
        setStyleSheet(styleGray());
        break;
    }
}

void QLedLabel::mousePressEvent(QMouseEvent *event)
{
    // The state changes before the signal goes out: a directly connected slot, such as
    // QLedLine::checkState, must read the new value from isOn().
    if (m_state != StateDisabled) {
        m_state = (m_state == StateOn) ? StateOff : StateOn;
        applyStyle();
    }
    emit changeState(m_id);
    QWidget::mousePressEvent(event);
}
