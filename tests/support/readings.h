#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class QLCDNumber;
class QWidget;

// What a window shows as readings of the module, for tests that check
// that nothing on screen looks like a reading the module did not give.
//
// A display is a widget that shows a value: an LCD number, a line edit
// (a read-only one always counts as a display, one the user may type
// into only where a test names it), a label (designer captions called
// "label...", status lines and lamps are left out: a lamp's colour is
// its reading, its text the number of the bit), a data lamp (QLedData:
// its text when that is a value, a counter's or a filter's, else its
// colour: on, off, or gray for nothing read), a combo box (an item shown
// is a value; an editable one counts as a field the user types into), a
// spin box (its text: a setting shows "-" until read), a check box
// (checked or not is a value; partly checked, or a mask's box that says
// "-", is nothing read), a radio
// button (checked is a value: a group shows none checked until read), a
// cell of a table that cannot be edited, and a progress bar.
//
// Its key is "<tab>/<objectName>", the tab's title trimmed ("frame/" for
// what lies outside the tabs of a module frame); a table cell's is
// "<tab>/<table>[row,column]". A widget without a name is named by its
// cell in a named grid ("<tab>/gridLayout[1,1]"), else by its parent,
// class and place ("<tab>/<parent>.QLCDNumber#2").

struct Reading
{
    QString text;           // what it shows: an LCD's value (ten digits), "" when it shows no number
    bool number = false;    // it shows a value: a number (a digit at least), an item, a state
    bool editable = false;  // a field the user may type into as well
};

// Every display inside `window`, by key. A module frame's tabs give the
// first part of the key, by their titles, trimmed.
QMap<QString, Reading> readings(QWidget *window);

// True for the name of a status or error line ("lbStatus", "lbError"):
// it tells of the reads themselves, failed ones included, and is no display.
bool isStatusLine(const QString &name);

// True when `lcd` shows a number: a value other than zero, or a drawn 0.
bool lcdShowsNumber(QLCDNumber *lcd);

// Marks what `captions` names as showing no number: each is a pattern of
// keys, or "keys=texts", both regular expressions matched whole (a title
// that holds a count: "Входы/lbTitle=\\(Discrete Input \\d+\\).*\\(-\\)\\s+-").
void markCaptions(QMap<QString, Reading> *shown, const QStringList &captions);

// The keys of `shown` that hold a number, with what they show, but for
// fields the user may type into that `fields` does not name.
QStringList numbersShown(const QMap<QString, Reading> &shown, const QStringList &fields = QStringList());
