#include "accentcolors.h"

#include <QPalette>
#include <QWidget>

#include <cmath>

namespace {

struct Shades
{
    QColor onLight;
    QColor onDark;
};

Shades shadesOf(Accent accent)
{
    switch (accent) {
    case Accent::Blue: return {QColor(0x00, 0x00, 0xFF), QColor(0x80, 0xB4, 0xFF)};
    case Accent::Green: return {QColor(0x00, 0x70, 0x00), QColor(0x66, 0xDD, 0x66)};
    case Accent::Red: return {QColor(0xC0, 0x00, 0x00), QColor(0xFF, 0x8C, 0x8C)};
    }
    return {QColor(Qt::black), QColor(Qt::white)};
}

double channel(int value)
{
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &c)
{
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.red()) + 0.7152 * channel(rgb.green()) + 0.0722 * channel(rgb.blue());
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

QColor accentColor(Accent accent, const QColor &background)
{
    const Shades s = shadesOf(accent);
    return contrastRatio(s.onLight, background) >= contrastRatio(s.onDark, background) ? s.onLight : s.onDark;
}

QColor accentColor(Accent accent, QWidget *widget)
{
    widget->ensurePolished();
    return accentColor(accent, widget->palette().color(widget->backgroundRole()));
}

QString accentStyle(Accent accent, QWidget *widget)
{
    return QStringLiteral("color:") + accentColor(accent, widget).name();
}

void setAccentStyle(QWidget *widget, const QString &style)
{
    // A widget given a style sheet of its own takes its font from the
    // application rather than from the window it is in (a frame sets a
    // size of its own): the text would be drawn in another size than
    // before. The widget keeps the font it inherits.
    const QFont inherited = widget->parentWidget() ? widget->parentWidget()->font() : widget->font();
    widget->setStyleSheet(style);
    keepFont(widget, inherited);
}

void keepFont(QWidget *widget, QFont font)
{
    if (widget->font() == font)
        return;
    font.resolve(QFont::AllPropertiesResolved);
    widget->setFont(font);
}
