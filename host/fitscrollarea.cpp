#include "fitscrollarea.h"

#include <QBoxLayout>
#include <QEvent>
#include <QScrollBar>

FitScrollArea::FitScrollArea(QWidget *parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // The commands inside take the focus, not the area around them.
    setFocusPolicy(Qt::NoFocus);
}

// QScrollArea asks for no more than 36 × 24 lines; this one for its whole
// content, and for a scroll bar's room beside it where one shows.
QSize FitScrollArea::sizeHint() const
{
    const int frame = 2 * frameWidth();
    QSize size(frame, frame);
    if (QWidget *content = widget())
        size += content->sizeHint().expandedTo(content->minimumSizeHint());
    if (verticalScrollBar()->isVisible())
        size.rwidth() += verticalScrollBar()->sizeHint().width();
    if (horizontalScrollBar()->isVisible())
        size.rheight() += horizontalScrollBar()->sizeHint().height();
    return size;
}

// When the content asks for another size (a longer text after a read),
// so does the area, and the window lays itself out anew: its fitter sees
// what the content needs now.
bool FitScrollArea::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

FitScrollArea *FitScrollArea::wrap(QBoxLayout *outer, QLayout *layout, const QString &name)
{
    const int index = outer->indexOf(layout);
    const int stretch = outer->stretch(index);
    outer->removeItem(layout);
    layout->setParent(nullptr);
    auto *body = new QWidget;
    body->setObjectName(name + QStringLiteral("Body"));
    body->setLayout(layout);
    auto *area = new FitScrollArea;
    area->setObjectName(name);
    area->setWidget(body);
    outer->insertWidget(index, area, stretch);
    return area;
}
