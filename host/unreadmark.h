#pragma once

#include <QList>

class QCheckBox;
class QComboBox;
class QLCDNumber;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QString;
class QWidget;

// What a display shows while it holds nothing the module said: before the
// first read, and after a read that should have filled it failed. A
// reading is never left standing for a read that did not come.
//
// A line edit is emptied (unless the user has typed into it: typed text
// is never thrown away), a combo box shows no item, an LCD shows "-", a
// check box is partly checked and a group of radio buttons has none
// checked. None of them emits a signal for it, so no writer runs. A click
// on a partly checked box checks it, and the box is two-state again.
void markUnread(QLineEdit *edit);
void markUnread(QComboBox *combo);
void markUnread(QLCDNumber *lcd);
void markUnread(QCheckBox *box);
void markUnread(const QList<QRadioButton *> &group);
// A spin box shows "-" (NoReadingText) as the special value one step
// below its own minimum until showRead gives it a value. A step or a
// value typed meanwhile is no reading: isUnread still holds, and the
// panel refuses it (marks the box unread again).
void markUnread(QSpinBox *box);

// Shows a value read, again without a signal. A combo box given an index
// it has no item for (a code read that is none of its items) shows no
// item.
void showRead(QLineEdit *edit, const QString &text);
void showRead(QComboBox *combo, int index);
void showRead(QCheckBox *box, bool on);
void showRead(const QList<QRadioButton *> &group, int checked);
void showRead(QSpinBox *box, int value);

// True while `box` is partly checked: it shows nothing read.
bool isUnread(const QCheckBox *box);
// True from markUnread until showRead: no read has filled `combo`. A
// combo a read left without an item (showRead with -1: a code it has no
// item for) is read, and wants the user's choice.
bool isUnread(const QComboBox *combo);
// True from markUnread until showRead: nothing read stands in `box`.
bool isUnread(const QSpinBox *box);

// True when the user has set the widget (typed into a line edit, chosen
// an item, clicked a box or a button of the group) since it was last
// marked unread or showed a value read: what it holds is then the user's
// own, and its write goes out as a UserWrite. Widgets of the other kinds
// are watched from their first markUnread or showRead.
bool userSet(const QLineEdit *edit);
// Notes that the user set `widget` by an act on another one (a choice
// that the panel spreads).
void markUserSet(QWidget *widget);
bool userSet(const QWidget *widget);
bool userSet(const QList<QRadioButton *> &group);
