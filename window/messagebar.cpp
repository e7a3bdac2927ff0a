/*
 * Draws the status bar's text in place of the base class whenever there is a message. Painting and
 * the tool tip test both go through shownMessage(), which fits currentMessage() into
 * messageRect(), so they agree on what was cut. The room is worked out afresh from the child
 * widgets on each call.
 */
#include "messagebar.h"

#include <QHelpEvent>
#include <QPainter>
#include <QSizeGrip>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>

MessageBar::MessageBar(QWidget *parent)
    : QStatusBar(parent)
{
    connect(this, &QStatusBar::messageChanged, this, [this] { update(); });
}

// Each visible child except the size grip narrows the room. In a left-to-right bar 400 pixels wide
// with a child at x 300, right drops from 388 to 298, leaving 292 pixels; the width never goes
// below 0.
QRect MessageBar::messageRect() const
{
    int left = 6;
    int right = width() - 12;
    const QList<QWidget *> children = findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (const QWidget *child : children) {
        if (!child->isVisible() || qobject_cast<const QSizeGrip *>(child))
            continue;
        if (layoutDirection() == Qt::RightToLeft)
            left = qMax(left, child->geometry().right() + 3);
        else
            right = qMin(right, child->x() - 2);
    }
    return QRect(left, 0, qMax(0, right - left), height());
}

QString MessageBar::shownMessage() const
{
    // Text that fits comes back unchanged; event() relies on this.
    return fontMetrics().elidedText(currentMessage(), Qt::ElideMiddle, messageRect().width());
}

bool MessageBar::event(QEvent *event)
{
    // A tool tip set on the bar itself is left to the base class.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString message = currentMessage();
        if (!message.isEmpty() && shownMessage() != message && messageRect().contains(help->pos()))
            QToolTip::showText(help->globalPos(), message, this, messageRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QStatusBar::event(event);
}

// The bar as the style draws it, and a long message cut in the middle
// where the base class would clip its end.
void MessageBar::paintEvent(QPaintEvent *event)
{
    const QString message = currentMessage();
    if (message.isEmpty()) {
        QStatusBar::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_PanelStatusBar, &option, &painter, this);
    // Painting here bypasses the base class, so the item frames must be drawn too.
    const QList<QWidget *> children = findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        if (!child->isVisible() || qobject_cast<QSizeGrip *>(child))
            continue;
        QStyleOption item(0);
        item.rect = child->geometry().adjusted(-2, -1, 2, 1);
        item.palette = palette();
        item.state = QStyle::State_None;
        style()->drawPrimitive(QStyle::PE_FrameStatusBarItem, &item, &painter, child);
    }
    painter.setPen(palette().windowText().color());
    painter.drawText(messageRect(), Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, shownMessage());
}
