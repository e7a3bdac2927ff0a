/*
 * Sets leading columns of a table to the largest of three widths: the given one, the header's and
 * the cells'.
 */
#include "columnwidths.h"

#include <QHeaderView>
#include <QTableView>

void fitColumnWidths(QTableView *table, const QVector<int> &widths)
{
    QAbstractItemView *view = table;   // sizeHintForColumn is public here
    for (int c = 0; c < widths.size(); ++c) {
        // Given 60, with a title needing 72 and cells needing 65, the column gets 72.
        const int needed = qMax(table->horizontalHeader()->sectionSizeHint(c), view->sizeHintForColumn(c));
        table->setColumnWidth(c, qMax(widths.at(c), needed));
    }
}
