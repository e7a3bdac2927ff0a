#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

class QWidget;

// Keeps a button that disables itself from handing the keyboard focus to
// another command. Qt moves the focus of a widget being disabled to the
// next widget of its window's focus chain; after a click on "Вкл" that
// disables "Вкл", Space would press "Выкл". When a widget is disabled
// and its window's focus then rests on a button (push, tool, check or
// radio) the user did not act on last in that window, that focus is
// taken away: the window itself holds it, and a key presses nothing until
// the user clicks or tabs to a button again.
//
// One guard for the whole application, installed with the Enter guard
// (EnterGuard::install()); installing it again does nothing more.
class FocusGuard : public QObject
{
    Q_OBJECT

public:
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FocusGuard() = default;

    void actedOn(QWidget *widget);
    void disabled(QWidget *widget);

    // Per window, the widget the user last pressed a key or a mouse
    // button on, or moved the focus to by Tab.
    QHash<const QWidget *, QPointer<QWidget>> lastActed;
    // The widget that lost the focus because it was disabled: the focus
    // that follows is Qt's hand-off, not the user's.
    QPointer<QWidget> handingOff;
};
