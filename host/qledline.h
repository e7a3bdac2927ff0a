#pragma once

#include <QList>
#include <QWidget>

#include "qledlabel.h"

class QGroupBox;

// A titled row of clickable lamps. The title shows the bit mask of the lit
// lamps (lamp i is bit i) in decimal and hexadecimal. Lamp operations with
// an index outside 0..count-1 do nothing.
class QLedLine : public QWidget
{
    Q_OBJECT
public:
    explicit QLedLine(signed char count, QWidget *parent = nullptr);

    bool isOn(signed char indx) const;
    // Bit i of mask lights lamp i, a clear bit turns it off (bits 0..30).
    void setMask(int mask);
    int mask() const { return m_mask; }
    // Lamp 0 rightmost at (x + (count-1)*60, y), the others 60 px apart.
    void moveLeds(int x, int y);
    QLedLabel *led(signed char indx) const;
    QGroupBox *groupBox() const { return m_box; }

public slots:
    void setState(signed char indx, QLedLabel::State state);
    void setState(signed char indx, bool state);
    void checkState();

private:
    bool validIndex(int indx) const;

    QString m_title;
    int m_mask = 0;
    signed char m_count = 0;
    QGroupBox *m_box = nullptr;
    QList<QLedLabel *> m_leds;
};
