#include "focusguard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QWidget>

#include "appfilter.h"

void FocusGuard::install()
{
    installAppFilter<FocusGuard>([] { return new FocusGuard; });
}

bool FocusGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
        handingOff = nullptr;
        actedOn(widget);
        break;
    case QEvent::FocusOut:
        // Qt takes the focus from a widget being disabled after it has
        // marked it disabled.
        if (!widget->isEnabled())
            handingOff = widget;
        break;
    case QEvent::FocusIn: {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (handingOff)
            handingOff = nullptr;
        else if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason)
            actedOn(widget);
        break;
    }
    case QEvent::EnabledChange:
        if (!widget->isEnabled())
            disabled(widget);
        break;
    default:
        break;
    }
    return false;
}

// A press goes to its widget first, then, while nobody takes it, to the
// parents: the widget the press was aimed at stays the one acted on.
void FocusGuard::actedOn(QWidget *widget)
{
    const QWidget *window = widget->window();
    auto it = lastActed.find(window);
    if (it == lastActed.end()) {
        it = lastActed.insert(window, widget);
        connect(window, &QObject::destroyed, this, [this, window] { lastActed.remove(window); });
        return;
    }
    if (it.value() && widget->isAncestorOf(it.value()) && it.value()->window() == window)
        return;
    it.value() = widget;
}

// Qt has already moved the focus on when the widget learns that it is
// disabled; a widget that held its window's focus remains its own focus
// child (Qt updates only the new focus widget's line of parents). The
// focus taken from a command goes to the window itself rather than to
// nobody: a window without a focus widget that comes to the front gives
// the focus to the first widget of its chain, a button maybe.
void FocusGuard::disabled(QWidget *widget)
{
    handingOff = nullptr;
    QWidget *window = widget->window();
    QWidget *focus = window->focusWidget();
    const QWidget *acted = lastActed.value(window);
    if (!focus) {
        // Disabled with its parent, the widget the user acted on lost the
        // focus to nobody.
        if (acted && (acted == widget || widget->isAncestorOf(acted)))
            window->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (focus == widget || focus == window || !qobject_cast<QAbstractButton *>(focus))
        return;
    if (widget->focusWidget() != widget)
        return;   // it did not have the focus: nothing was handed on
    if (acted == focus)
        return;   // the user went there
    window->setFocus(Qt::OtherFocusReason);
}
