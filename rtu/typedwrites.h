#pragma once

#include <QList>
#include <QModbusDataUnit>
#include <QStringList>

class QStandardItemModel;

// The writes a register table handed over and that have not ended yet,
// each with what was typed for it in the table's column of new values
// ("Нов.знач."). What was typed stays there until the module has
// confirmed its write: it is done with then, unless the user has typed
// another value since. A write refused or not confirmed leaves it, so
// that the user may mend it or send it again.
class TypedWrites
{
public:
    // `unit` goes out with `typed`: the text of each table row it was made
    // from, from its first row on (empty where nothing was typed).
    void add(const QModbusDataUnit &unit, const QStringList &typed);
    // The write of `unit` has ended: takes it off the list (the first one
    // out with its register type, start and values) and gives what was
    // typed for it. False when it is none of these.
    bool take(const QModbusDataUnit &unit, QStringList *typed);
    bool isEmpty() const { return out.isEmpty(); }
    void clear() { out.clear(); }

    // What was typed for a confirmed write is done with: from `firstRow`
    // on, each cell of `column` that still holds it is emptied.
    static void clearWritten(QStandardItemModel *model, int firstRow, int column, const QStringList &typed);

private:
    struct Out
    {
        QModbusDataUnit unit;
        QStringList typed;
    };
    QList<Out> out;
};
