/*
 * Appends lines to a QListWidget, drops the oldest ones, and stores a size hint in each item that
 * the event filter renews when the list's font or style changes.
 */
#include "exchangelog.h"

#include <QAbstractItemDelegate>
#include <QEvent>
#include <QListWidget>
#include <QStyleOptionViewItem>

ExchangeLog::ExchangeLog(QListWidget *list)
    : QObject(list)
    , m_list(list)
{
    m_scroll.setSingleShot(true);
    // A zero timeout fires once control is back in the event loop, and start() on a pending timer
    // only restarts it, so a burst of appends ends in one scroll.
    m_scroll.setInterval(0);
    connect(&m_scroll, &QTimer::timeout, m_list, &QListWidget::scrollToBottom);
    m_list->installEventFilter(this);
}

void ExchangeLog::append(const QString &line)
{
    m_list->addItem(line);
    measure(m_list->count() - 1);
    // takeItem() hands the item to the caller, hence the delete; at 10001 lines row 0 goes and
    // 10000 stay.
    while (m_list->count() > MaxLines)
        delete m_list->takeItem(0);
    m_scroll.start();
}

// The size the list's delegate gives the line, kept with the item, so that
// a layout reads it instead of measuring the text again.
void ExchangeLog::measure(int row) const
{
    QListWidgetItem *item = m_list->item(row);
    // The stored hint is cleared first because Qt's stock delegates return a valid one unmeasured,
    // which would keep the old font's size.
    item->setData(Qt::SizeHintRole, QVariant());
    QStyleOptionViewItem option;
    option.initFrom(m_list);
    option.font = m_list->font();
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.textElideMode = m_list->textElideMode();
    if (m_list->wordWrap())
        option.features |= QStyleOptionViewItem::WrapText;
    const QModelIndex index = m_list->model()->index(row, 0);
    item->setSizeHint(m_list->itemDelegate()->sizeHint(option, index));
}

bool ExchangeLog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)) {
        for (int row = 0; row < m_list->count(); ++row)
            measure(row);
    }
    return QObject::eventFilter(watched, event);
}
