#include "lcdstyles.h"

#include <QLCDNumber>
#include <QPalette>
#include <QPixmap>
#include <QVariant>
#include <QWidget>

#include "accentcolors.h"

const QString NoReadingText = QStringLiteral("-");

namespace {
bool showsOnDark(QWidget *widget)
{
    widget->ensurePolished();
    return widget->palette().color(QPalette::Window).lightness() < 128;
}

// The ground a value box lies on: its parent's, since the box's own style
// sheet sets its own.
bool groundIsDark(QWidget *box)
{
    return showsOnDark(box->parentWidget() ? box->parentWidget() : box);
}

// The ground of the dark theme's input fields and value displays
// (Combinear.qss), which its style sheet gives a box.
const QColor DarkFieldGround(0x1F, 0x21, 0x24);

// A box with its text in `ink` and its border in `border`; in the dark
// theme on the ground its style sheet gives, else on white.
QString boxStyle(const QColor &ink, const QColor &border, bool dark)
{
    return QStringLiteral("color:%1; border-style: outset;border-width: 1px; border-color:%2;border-radius:3;font:bold;%3")
        .arg(ink.name(), border.name(), dark ? QString() : QStringLiteral(" background-color:white"));
}
} // namespace

QString lcdStyle(LcdTone tone, QWidget *lcd)
{
    const bool dark = groundIsDark(lcd);
    const QColor ground = dark ? DarkFieldGround : QColor(Qt::white);
    QColor ink;
    switch (tone) {
    case LcdTone::Positive: ink = accentColor(Accent::Red, ground); break;
    case LcdTone::Negative: ink = accentColor(Accent::Blue, ground); break;
    // Dimmer than a value, and still read at 4.5:1.
    case LcdTone::Off: ink = dark ? QColor(0x8A, 0x8E, 0x94) : QColor(0x70, 0x70, 0x70); break;
    }
    return boxStyle(ink, ink, dark);
}

QString channelNumberStyle(QWidget *label)
{
    const bool dark = groundIsDark(label);
    return boxStyle(dark ? QColor(0xB4, 0xB8, 0xBE) : QColor(0x69, 0x69, 0x69), QColor(Qt::gray), dark);
}

QString titleTextStyle(QWidget *widget)
{
    return showsOnDark(widget) ? QStringLiteral("color: rgb(110, 180, 230)") : QStringLiteral("color: rgb(30, 100, 150)");
}

QString errorTextStyle(QWidget *widget)
{
    return showsOnDark(widget) ? QStringLiteral("color: rgb(255, 110, 110)") : QStringLiteral("color: rgb(200, 0, 0)");
}

QPixmap logoFor(QWidget *widget)
{
    return QPixmap(showsOnDark(widget) ? QStringLiteral(":/image/images/logo_dark.png")
                                       : QStringLiteral(":/image/images/logo.png"));
}

void setStyleSheetIfChanged(QWidget *widget, const QString &style)
{
    if (widget && widget->styleSheet() != style)
        widget->setStyleSheet(style);
}

namespace {
const char NoValueProperty[] = "noValue";
}

void showLcdValue(QLCDNumber *lcd, double value)
{
    lcd->setProperty(NoValueProperty, QVariant());
    lcd->display(value);
}

void showLcdNoValue(QLCDNumber *lcd)
{
    lcd->setProperty(NoValueProperty, true);
    lcd->display(NoReadingText);
}

bool lcdShowsValue(const QLCDNumber *lcd)
{
    return !lcd->property(NoValueProperty).toBool();
}
