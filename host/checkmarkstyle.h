#pragma once

#include <QProxyStyle>

// The program's look over the platform's style: a check box whose state
// is unknown (partly checked: nothing read yet, or a read failed) shows
// the box of an unchecked one with a dash across it, never the filled
// square some styles draw, which reads as ticked. Everything else is the
// base style's. The dark theme's style sheet draws its check boxes
// itself, with the same dash (Combinear/partial.png); check boxes in item
// views come here in either theme.
class CheckMarkStyle : public QProxyStyle
{
    Q_OBJECT

public:
    explicit CheckMarkStyle(QStyle *base = nullptr);

    // Makes the application's style one of these over the style it has,
    // once; later calls change nothing.
    static void install();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
};
