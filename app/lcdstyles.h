#pragma once

#include <QString>

class QLCDNumber;
class QPixmap;
class QWidget;

// What a value display of the input and output panels shows: a value of
// 0 or above (red), a negative one (blue), a channel that is off (gray).
enum class LcdTone { Positive, Negative, Off };

// The style sheet of the value display `lcd` (or a value box) in `tone`: a
// box on the ground of the theme's input fields (white in the standard
// look; the dark theme's style sheet gives its own), its digits and border
// in the tone's shade that reads on that ground at 4.5:1 (accentcolors.h).
// The theme is told by the palette of what the box lies on.
QString lcdStyle(LcdTone tone, QWidget *lcd);

// The channel number beside such a display, `label`: dark gray on white,
// or light gray on the dark theme's ground.
QString channelNumberStyle(QWidget *label);

// Texts that stand out from a panel's own, a section title and an error,
// in colours that keep a contrast of 4.5:1 with the window's background
// in either colour theme (the widget's palette tells which it is in).
QString titleTextStyle(QWidget *widget);
QString errorTextStyle(QWidget *widget);

// The maker's logo for `widget`'s background: dark ink on white in the
// light theme, light ink on a clear ground in the dark one.
QPixmap logoFor(QWidget *widget);

// Gives `widget` the style sheet `style` unless it has it already. Setting
// a style sheet re-polishes the widget even when the text is the same, so
// a view that refreshes many cells at every read sets only what changed.
void setStyleSheetIfChanged(QWidget *widget, const QString &style);

// What a text field that shows a module value holds before the module
// has answered for it, and after a read of it failed.
extern const QString NoReadingText;

// A value display shows a number only once the module has answered for
// it: before a read, and where a read failed, it shows "-".
// Every number goes on through showLcdValue, so that lcdShowsValue tells
// which of the two a display holds.
void showLcdValue(QLCDNumber *lcd, double value);
void showLcdNoValue(QLCDNumber *lcd);
bool lcdShowsValue(const QLCDNumber *lcd);
