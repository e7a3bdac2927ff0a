#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

// Texts that stand out by their hue (an access mode in a register table,
// a register name, a value display) take one of these accents. Each has a
// dark shade for a light background and a light shade for a dark one
// (the dark theme), each at a contrast of at least 4.5:1 against the
// backgrounds of its theme; the shade with the better contrast against
// the background at hand is the one used.
enum class Accent { Blue, Green, Red };

// The contrast ratio of two colours (1 .. 21), by their relative
// luminance: (lighter + 0.05) / (darker + 0.05).
double contrastRatio(const QColor &a, const QColor &b);

// The shade of `accent` for text on `background`.
QColor accentColor(Accent accent, const QColor &background);

// The shade of `accent` for the text of `widget`, against the background
// it is drawn on (its background role, after the style has polished it:
// the dark theme's style sheet sets it there). For a view, pass its
// viewport.
QColor accentColor(Accent accent, QWidget *widget);

// "color:#rrggbb", the style sheet of a text in that shade.
QString accentStyle(Accent accent, QWidget *widget);
// Gives `widget` the style sheet `style` (an accentStyle, or none) while
// its text keeps the size of its window's font: set a widget's accent of
// a window that sets a font of its own through this.
void setAccentStyle(QWidget *widget, const QString &style);
// Gives `widget` the font `font` unless it has it, every property of it
// (none is taken from the application's font, which a widget under a
// style sheet would get): how a widget a style sheet restyled keeps the
// font of its window.
void keepFont(QWidget *widget, QFont font);
