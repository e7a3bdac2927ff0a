#pragma once

#include <QList>
#include <QModbusDataUnit>
#include <QString>

class QComboBox;
class QWidget;
class RegisterWalk;

// A panel writes back only values it has read from the module. Until a
// parameter read has filled a field (a channel mask, a range), the field
// shows the panel's default, and writing it would overwrite the module's
// setting with a value nobody has seen.
extern const QString UnreadWriteText;

// True when `units` carry a register that `walk` has no answer for: the
// write is then refused and UnreadWriteText shown on the status line of
// the module frame that holds `panel`. The panel sends nothing, and shows
// the text on its own status line too.
bool refuseUnreadWrite(QWidget *panel, const RegisterWalk &walk, const QList<QModbusDataUnit> &units);

// Shows UnreadWriteText on the status line of the module frame that holds
// `panel`: a write the panel did not send, as its widgets show nothing
// read to send.
void tellUnreadWrite(QWidget *panel);

// A list box without a choice stops a write as well, for one of two
// reasons: no read has filled it (UnreadWriteText), or the module's
// answer left it without an item, as its code has none (NoChoiceText:
// the user must choose a value). True, with the reason on the frame's
// status line and the box in focus, when one of `boxes` holds no choice.
extern const QString NoChoiceText;
bool refuseEmptyChoice(QWidget *panel, const QList<QComboBox *> &boxes);
