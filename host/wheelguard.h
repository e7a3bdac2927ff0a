#pragma once

#include <QObject>

class QWidget;

// Keeps the mouse wheel from changing values the user only scrolls past:
// in the guarded widget and every widget put into it later, a combo box or
// spin box takes the wheel only while it has the keyboard focus; otherwise
// the wheel goes on to what holds it (a scroll area scrolls). Such boxes
// no longer take the focus from the wheel either, only from a click or Tab.
//
// Every panel gets it from its module frame (ModulForm::addPanel); a
// window that shows a panel by other means calls WheelGuard::guard itself.
class WheelGuard : public QObject
{
    Q_OBJECT

public:
    // Guards `root` and its descendants, now and later. The guard is a
    // child of `root`; guarding a widget twice does nothing more.
    static void guard(QWidget *root);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WheelGuard(QWidget *root);
    void watch(QObject *object);
};
