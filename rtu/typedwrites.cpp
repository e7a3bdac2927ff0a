/*
 * Pairs the end of a register write with the text typed for it, matching by content, then empties
 * the cells still holding that text.
 */
#include "typedwrites.h"

#include <QStandardItemModel>

void TypedWrites::add(const QModbusDataUnit &unit, const QStringList &typed)
{
    out.append(Out{unit, typed});
}

bool TypedWrites::take(const QModbusDataUnit &unit, QStringList *typed)
{
    for (int i = 0; i < out.size(); ++i) {
        const QModbusDataUnit &sent = out.at(i).unit;
        if (sent.registerType() == unit.registerType() && sent.startAddress() == unit.startAddress()
            && sent.values() == unit.values()) {
            *typed = out.takeAt(i).typed;
            // Taking the entry out leaves `sent` dangling, so the loop must end here.
            return true;
        }
    }
    return false;
}

void TypedWrites::clearWritten(QStandardItemModel *model, int firstRow, int column, const QStringList &typed)
{
    if (!model || firstRow < 0)
        return;
    // With 16 rows, four texts from row 14 on touch only rows 14 and 15.
    for (int i = 0; i < typed.size() && firstRow + i < model->rowCount(); ++i) {
        QStandardItem *cell = model->item(firstRow + i, column);
        if (cell && !typed.at(i).isEmpty() && cell->text() == typed.at(i))
            cell->setText(QString());
    }
}
