/*
 * Sizes a list from its measured items. Model signals and font, style or polish events end in
 * itemsChanged(), which drops the cached width and has the layout ask for the hints again; the
 * next hint that needs the width measures the items and keeps the result. The preferred width
 * follows that measurement, and the least width follows it up to the bound.
 */
#include "fitlistwidget.h"

#include <QEvent>
#include <QHelpEvent>
#include <QScrollBar>
#include <QToolTip>

FitListWidget::FitListWidget(QWidget *parent)
    : QListWidget(parent)
{
    QAbstractItemModel *items = model();
    connect(items, &QAbstractItemModel::rowsInserted, this, &FitListWidget::itemsChanged);
    connect(items, &QAbstractItemModel::rowsRemoved, this, &FitListWidget::itemsChanged);
    connect(items, &QAbstractItemModel::modelReset, this, &FitListWidget::itemsChanged);
    connect(items, &QAbstractItemModel::dataChanged, this, &FitListWidget::itemsChanged);
    connect(items, &QAbstractItemModel::layoutChanged, this, &FitListWidget::itemsChanged);
}

// The list's items go only once this part of it is gone: what they tell
// then is no longer this class's to hear.
FitListWidget::~FitListWidget()
{
    disconnect(model(), nullptr, this, nullptr);
}

int FitListWidget::wholeLinesWidth() const
{
    if (m_widest < 0) {
        const QAbstractItemView *view = this;   // sizeHintForColumn is public here
        // A negative hint is raised to 0, since -1 in the cache means unmeasured and would have
        // the items measured again at each call.
        m_widest = qMax(0, view->sizeHintForColumn(0));
    }
    // The bar counts even while hidden, so its appearance cuts no name: an item of 200, no
    // spacing, a frame of 1 and a bar of 16 give 218.
    return m_widest + 2 * spacing() + 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
}

QSize FitListWidget::sizeHint() const
{
    const QSize usual = QListWidget::sizeHint();
    return QSize(qMax(wholeLinesWidth(), minimumSizeHint().width()), usual.height());
}

QSize FitListWidget::minimumSizeHint() const
{
    const QSize usual = QListWidget::minimumSizeHint();
    if (m_bound <= 0)
        return usual;
    // With a usual width of 80 and a bound of 300, lines needing 500 get 300; a bound of 50 still
    // gives 80.
    return QSize(qMax(usual.width(), qMin(wholeLinesWidth(), m_bound)), usual.height());
}

void FitListWidget::setWidthBound(int px)
{
    px = qMax(0, px);
    if (px == m_bound)
        return;
    m_bound = px;
    updateGeometry();
}

bool FitListWidget::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::Polish:
        itemsChanged();
        break;
    default:
        break;
    }
    return QListWidget::event(event);
}

bool FitListWidget::isCut(const QListWidgetItem *item) const
{
    if (!item)
        return false;
    const QRect shown = visualItemRect(item);
    const int textWidth = fontMetrics().horizontalAdvance(item->text());
    // QRect::right() is the last pixel inside: in a viewport 100 wide, 99 still fits and 100 is
    // cut.
    return shown.left() < 0 || shown.right() >= viewport()->width() || shown.width() < textWidth;
}

bool FitListWidget::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        QListWidgetItem *pointed = itemAt(help->pos());
        if (pointed && pointed->toolTip().isEmpty() && isCut(pointed)) {
            QToolTip::showText(help->globalPos(), pointed->text(), viewport(), visualItemRect(pointed));
            return true;
        }
    }
    return QListWidget::viewportEvent(event);
}

void FitListWidget::itemsChanged()
{
    m_widest = -1;
    updateGeometry();
}
