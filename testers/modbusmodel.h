#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QMap>
#include <QModbusDataUnit>

#include "namedblock.h"

// Register blocks of a module in 26 rows of six columns. Each row has a
// block (register type, start address, count); it shows the data unit last
// stored for that block's start address: type, address and length, and the
// values in hexadecimal, decimal and as text. Rows without a block, and
// blocks without stored data, show an empty (invalid) unit.
//
// The owner fills the block table (setRowUnits) and hands every reply to
// setDataUnit; the model tells its views: a stored unit changes the rows
// whose block starts at its address, a new block table resets the model.
class ModbusModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit ModbusModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Accepts an edit of a cell (true) and keeps nothing: the cell goes on
    // showing the stored data.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    int rowUnitCount() const;
    void clearRowUnits();
    // The block of `row`; an empty block is entered for a row without one.
    QModbusDataUnit rowUnit(uint row);
    // Replaces the block table and names the module name (200) and version
    // (212) blocks of the common register block.
    void setRowUnits(const QMap<uint, QModbusDataUnit> &units);
    void addBlock(const QString &name, const QModbusDataUnit &unit);
    QList<NamedBlock> blocks() const { return namedBlocks; }

    // The unit stored for `address`; an empty unit is entered when none is.
    QModbusDataUnit dataUnit(uint address);
    // Keeps `unit` under its start address, replacing an earlier one.
    void setDataUnit(const QModbusDataUnit &unit);

    enum { Rows = 26, Columns = 6 };

private:
    QModbusDataUnit blockOf(int row) const;

    QMap<uint, QModbusDataUnit> rowUnits;
    QMap<uint, QModbusDataUnit> dataUnits;
    QList<NamedBlock> namedBlocks;
};
