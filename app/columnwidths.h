#pragma once

#include <QVector>

class QTableView;

// Sets the widths of the first columns of `table` to `widths`, each
// widened to what its header title and its cells need, so that no text
// is cut when the font is wider than the widths were made for. Call it
// after the cells are filled.
void fitColumnWidths(QTableView *table, const QVector<int> &widths);
