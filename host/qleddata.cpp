/*
 * Keeps a number, a text and a state for a lamp and colours it with style sheets borrowed from
 * QLedLabel. A new number rewrites the text and leaves the colour alone. setBlock changes text and
 * colour but not the stored number, so a press under the word Block still reports the last number
 * set.
 */
#include "qleddata.h"

#include "qledlabel.h"

#include <QMouseEvent>

QLedData::QLedData(QWidget *parent)
    : QLabel(parent)
{
    setLampSize(40);
    setState(StateOff);
}

QLedData::QLedData(int size, QWidget *parent)
    : QLabel(parent)
{
    setLampSize(size);
    setState(StateDisabled);
}

// A square lamp of `size` that widens to the value it shows ("0x60A" at a
// large font), so that no value is ever cut.
void QLedData::setLampSize(int size)
{
    setMinimumSize(size, size);
    // Fixed holds the lamp to its size hint, which grows with the text, while the minimum size
    // keeps short values square.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QLedData::QLedData(int width, int height, QWidget *parent)
    : QLabel(parent)
{
    setMinimumSize(width, height);
    setState(StateDisabled);
}

void QLedData::setId(int id)
{
    m_id = id;
}

void QLedData::setData(int value)
{
    if (m_blocked)
        return;
    m_data = value;
    setText(QString::number(value));
}

void QLedData::setDataHex(int value)
{
    // Only the low 16 bits stay: -1 is kept as 65535 and shown as 0xFFFF.
    m_data = value & 0xFFFF;
    setText(QStringLiteral("0x") + QString::number(m_data, 16).toUpper());
}

void QLedData::setBlock(bool block)
{
    m_blocked = block;
    if (block) {
        setState(StateOn);
        setText(QStringLiteral("Block"));
    } else {
        setState(StateOff);
        setText(QStringLiteral("UnBlock"));
    }
}

void QLedData::setState(QLedData::State state)
{
    m_state = state;
    switch (m_state) {
    case StateOn:
        setStyleSheet(QLedLabel::styleOrange());
        break;
    case StateOff:
        setStyleSheet(QLedLabel::styleBlue());
        break;
    case StateDisabled:
        setStyleSheet(QLedLabel::styleGray());
        break;
    default:
        break;
    }
}

void QLedData::setState(bool state)
{
    // StateOn is 0, so the bool is mapped and must not be cast.
    setState(state ? StateOn : StateOff);
}

void QLedData::mousePressEvent(QMouseEvent *event)
{
    emit changeState(m_id, m_data);
    QWidget::mousePressEvent(event);
}
