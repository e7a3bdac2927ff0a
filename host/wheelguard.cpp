#include "wheelguard.h"

#include <QAbstractSpinBox>
#include <QChildEvent>
#include <QComboBox>
#include <QEvent>
#include <QWidget>

namespace {

bool takesWheelForValue(QObject *object)
{
    return qobject_cast<QComboBox *>(object) || qobject_cast<QAbstractSpinBox *>(object);
}

// A box whose focus policy includes the wheel would be focused by the very
// wheel turn that should pass it by.
void noWheelFocus(QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (widget && takesWheelForValue(widget) && (widget->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
        widget->setFocusPolicy(Qt::StrongFocus);
}

} // namespace

void WheelGuard::guard(QWidget *root)
{
    if (!root || root->findChild<WheelGuard *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    new WheelGuard(root);
}

WheelGuard::WheelGuard(QWidget *root)
    : QObject(root)
{
    watch(root);
}

void WheelGuard::watch(QObject *object)
{
    if (!object->isWidgetType())
        return;
    object->installEventFilter(this);
    noWheelFocus(object);
    for (QObject *child : object->children())
        watch(child);
}

bool WheelGuard::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
        // The child is not fully built yet: its kind is known at Polish.
        watch(static_cast<QChildEvent *>(event)->child());
        break;
    case QEvent::Polish:
        noWheelFocus(watched);
        break;
    case QEvent::Wheel:
        if (takesWheelForValue(watched) && !static_cast<QWidget *>(watched)->hasFocus()) {
            // Not handled here: Qt hands the turn to the parents.
            event->ignore();
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
