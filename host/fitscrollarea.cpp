#include "fitscrollarea.h"

#include <QBoxLayout>
#include <QEvent>
#include <QScrollBar>
#include <QTimer>

#include "windowfit.h"

FitScrollArea::FitScrollArea(QWidget *parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // The commands inside take the focus, not the area around them.
    setFocusPolicy(Qt::NoFocus);
}

QSize FitScrollArea::contentSize() const
{
    const int frame = 2 * frameWidth();
    QSize size(frame, frame);
    if (QWidget *content = widget())
        size += content->sizeHint().expandedTo(content->minimumSizeHint());
    return size;
}

// The content is squeezed down to its least size before it scrolls.
QSize FitScrollArea::leastContentSize() const
{
    const int frame = 2 * frameWidth();
    QSize size(frame, frame);
    if (QWidget *content = widget())
        size += content->minimumSizeHint().expandedTo(content->minimumSize());
    return size;
}

void FitScrollArea::scrollsAt(const QSize &size, bool *vertical, bool *horizontal) const
{
    const QSize content = leastContentSize();
    const int barWidth = verticalScrollBar()->sizeHint().width();
    const int barHeight = horizontalScrollBar()->sizeHint().height();
    const Qt::ScrollBarPolicy down = verticalScrollBarPolicy();
    const Qt::ScrollBarPolicy across = horizontalScrollBarPolicy();
    *vertical = down == Qt::ScrollBarAlwaysOn || (down == Qt::ScrollBarAsNeeded && size.height() < content.height());
    *horizontal = across == Qt::ScrollBarAlwaysOn
                  || (across == Qt::ScrollBarAsNeeded && size.width() < content.width() + (*vertical ? barWidth : 0));
    // The bar below takes room from the height too.
    if (*horizontal && !*vertical)
        *vertical = down == Qt::ScrollBarAsNeeded && size.height() < content.height() + barHeight;
}

// QScrollArea asks for no more than 36 × 24 lines; this one for its whole
// content, and for the room of the scroll bars it shows at the size its
// layout gave it (none before it has been laid out).
QSize FitScrollArea::sizeHint() const
{
    QSize size = contentSize();
    if (!testAttribute(Qt::WA_Resized))
        return size;
    bool vertical = false;
    bool horizontal = false;
    scrollsAt(this->size(), &vertical, &horizontal);
    if (vertical)
        size.rwidth() += verticalScrollBar()->sizeHint().width();
    if (horizontal)
        size.rheight() += horizontalScrollBar()->sizeHint().height();
    return size;
}

void FitScrollArea::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    if (m_least.isEmpty())
        m_least = leastContentSize();
    bool vertical = false;
    bool horizontal = false;
    scrollsAt(size(), &vertical, &horizontal);
    if (vertical == m_vertical && horizontal == m_horizontal)
        return;
    m_vertical = vertical;
    m_horizontal = horizontal;
    // The bars' room is part of the hint now, or no longer.
    updateGeometry();
    if (vertical || horizontal)
        QTimer::singleShot(0, this, &FitScrollArea::makeRoomForBars);
}

void FitScrollArea::makeRoomForBars()
{
    const QSize content = leastContentSize();
    QSize extra(0, 0);
    if (m_vertical && m_horizontal && width() >= content.width())
        extra.rwidth() = content.width() + verticalScrollBar()->sizeHint().width() - width();
    if (m_vertical && m_horizontal && height() >= content.height())
        extra.rheight() = content.height() + horizontalScrollBar()->sizeHint().height() - height();
    if (extra.isNull() || !window()->isVisible())
        return;
    WindowFit::growTo(window(), window()->size() + extra);
}

// When the content asks for another size (a longer text after a read),
// so does the area, and the window lays itself out anew: its fitter sees
// what the content needs now.
bool FitScrollArea::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        if (!m_followPending) {
            m_followPending = true;
            QTimer::singleShot(0, this, &FitScrollArea::followContent);
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

// Content that needs more room than before (a longer text after a read,
// rows added) has its window grow by what the area now lacks, as far as
// the screen lets it: it scrolls only what the screen cannot hold. A
// window the user made smaller stays so until the content grows.
void FitScrollArea::followContent()
{
    m_followPending = false;
    const QSize least = leastContentSize();
    const QSize before = m_least;
    m_least = least;
    if (before.isEmpty() || !window()->isVisible())
        return;
    bool vertical = false;
    bool horizontal = false;
    scrollsAt(size(), &vertical, &horizontal);
    QSize extra(0, 0);
    if (least.width() > before.width())
        extra.setWidth(least.width() + (vertical ? verticalScrollBar()->sizeHint().width() : 0) - width());
    if (least.height() > before.height())
        extra.setHeight(least.height() + (horizontal ? horizontalScrollBar()->sizeHint().height() : 0) - height());
    extra = extra.expandedTo(QSize(0, 0));
    if (!extra.isNull())
        WindowFit::growTo(window(), window()->size() + extra);
}

FitScrollArea *FitScrollArea::wrap(QBoxLayout *outer, QLayout *layout, const QString &name)
{
    const int index = outer->indexOf(layout);
    const int stretch = outer->stretch(index);
    outer->removeItem(layout);
    layout->setParent(nullptr);
    // Made inside the window, so that the widgets moved into the body keep
    // the font and the style their window gives them.
    auto *area = new FitScrollArea(outer->parentWidget());
    area->setObjectName(name);
    auto *body = new QWidget(area);
    body->setObjectName(name + QStringLiteral("Body"));
    body->setLayout(layout);
    area->setWidget(body);
    outer->insertWidget(index, area, stretch);
    return area;
}

FitScrollArea *FitScrollArea::wrapItems(QBoxLayout *outer, int first, int count, const QString &name)
{
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < count; ++i) {
        QLayoutItem *item = outer->takeAt(first);
        if (!item)
            break;
        if (QWidget *w = item->widget()) {
            delete item;
            column->addWidget(w);
        } else {
            column->addItem(item);
        }
    }
    outer->insertLayout(first, column);
    return wrap(outer, column, name);
}

FitScrollArea *FitScrollArea::wrap(QBoxLayout *outer, QWidget *widget, const QString &name)
{
    const int index = outer->indexOf(widget);
    const int stretch = outer->stretch(index);
    outer->removeWidget(widget);
    auto *area = new FitScrollArea(outer->parentWidget());
    area->setObjectName(name);
    area->setWidget(widget);
    outer->insertWidget(index, area, stretch);
    return area;
}
