/*
 * Serves Modbus register blocks to Qt views as a fixed table, finding each cell in two steps. The
 * row number gives a block in rowUnits, and the start address of that block gives the last stored
 * unit in dataUnits. A reply can therefore be stored without knowing its row, and rows with the
 * same start address show the same data. The named blocks are a separate list that the cells do
 * not use.
 */
#include "modbusmodel.h"

#include "convert.h"
#include "dataunits.h"

namespace {

// The order is that of the columns in data() and of Alignments; the three must change together.
const char *const Captions[ModbusModel::Columns] = {
    "Регистры", "Адрес(HEX)", "Длина(reg16)", "Данные(HEX)", "Данные(DEC)", "Данные(STR)",
};

const Qt::Alignment Alignments[ModbusModel::Columns] = {
    Qt::AlignLeft, Qt::AlignCenter, Qt::AlignCenter, Qt::AlignRight, Qt::AlignRight, Qt::AlignCenter,
};

QString typeName(QModbusDataUnit::RegisterType type)
{
    switch (type) {
    case QModbusDataUnit::DiscreteInputs: return QStringLiteral("DiscreteInputs");
    case QModbusDataUnit::Coils: return QStringLiteral("Coils");
    case QModbusDataUnit::InputRegisters: return QStringLiteral("InputRegisters");
    case QModbusDataUnit::HoldingRegisters: return QStringLiteral("HoldingRegisters");
    default: return QStringLiteral("Invalid");
    }
}

} // namespace

ModbusModel::ModbusModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

// The same for any block table: a block entered under row 26 or higher is kept but not shown.
int ModbusModel::rowCount(const QModelIndex &) const
{
    return Rows;
}

int ModbusModel::columnCount(const QModelIndex &) const
{
    return Columns;
}

Qt::ItemFlags ModbusModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
}

bool ModbusModel::setData(const QModelIndex &index, const QVariant &, int role)
{
    return index.isValid() && (role == Qt::DisplayRole || role == Qt::EditRole);
}

QVariant ModbusModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QVariant();
    if (section < 0 || section >= Columns)
        return QString();
    return QString::fromUtf8(Captions[section]);
}

QModbusDataUnit ModbusModel::blockOf(int row) const
{
    // value() returns an empty unit without entering it, unlike rowUnit(), so painting a cell
    // leaves the table as it was.
    return rowUnits.value(uint(row));
}

QVariant ModbusModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const int column = index.column();
    if (role == Qt::TextAlignmentRole) {
        if (column >= 0 && column < Columns)
            return int(Alignments[column]);
        return QVariant();
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();

    // A miss in either lookup ends in an empty unit, so such a row needs no case of its own: its
    // type reads "Invalid", its length 0 and its data "no data".
    const QModbusDataUnit unit = dataUnits.value(uint(blockOf(index.row()).startAddress()));
    const QVector<quint16> values = unit.values();
    const uint count = unit.valueCount();
    // A unit may claim more values than it carries: the missing ones are 0.
    const quint16 first = values.value(0);
    const quint16 second = values.value(1);
    const QString noData = QStringLiteral("no data");

    switch (column) {
    case 0:
        return typeName(unit.registerType());
    case 1:
        return QStringLiteral("0x") + toHex(quint32(unit.startAddress()), 4);
    case 2:
        return QString::number(count);
    case 3:
        if (count == 0)
            return noData;
        if (count == 1)
            return QStringLiteral("0x") + toHex(first, 4);
        // The first register is the high word: 0x0001 and 0x0002 make 0x00010002. It is widened
        // before the shift because a quint16 is promoted to a signed int, which 0xFFFF shifted by
        // 16 would overflow.
        if (count == 2)
            return QStringLiteral("0x") + toHex((quint32(first) << 16) | second, 8);
        // Three or more registers do not form one number, so this column and the decimal one stay
        // blank; the text column still shows them.
        return QString();
    case 4:
        if (count == 0)
            return noData;
        if (count == 1)
            return QString::number(first);
        // A pair is signed, a single register is not: 0xFFFF with 0xFFFE gives -2, while 0xFFFE
        // alone gives 65534.
        if (count == 2)
            return QString::number(qint32((quint32(first) << 16) | second));
        return QString();
    case 5:
        if (count == 0)
            return noData;
        return registersToText(values);
    default:
        return QVariant();
    }
}

int ModbusModel::rowUnitCount() const
{
    return rowUnits.size();
}

void ModbusModel::clearRowUnits()
{
    beginResetModel();
    rowUnits.clear();
    endResetModel();
}

// Asking can enlarge the table: a query for row 5 of an empty one raises rowUnitCount() to 1.
QModbusDataUnit ModbusModel::rowUnit(uint row)
{
    // An entered empty block shows what a row without one shows.
    if (!rowUnits.contains(row))
        rowUnits.insert(row, QModbusDataUnit());
    return rowUnits.value(row);
}

void ModbusModel::setRowUnits(const QMap<uint, QModbusDataUnit> &units)
{
    // The exchange must lie between the two reset calls, as views drop their indexes there.
    // dataUnits is kept, so the new rows at once show units stored earlier for their addresses.
    beginResetModel();
    rowUnits = units;
    endResetModel();
    addBlock(QStringLiteral("Имя модуля"), modulNameUnit());
    addBlock(QStringLiteral("Версия модуля"), modulVersionUnit());
}

void ModbusModel::addBlock(const QString &name, const QModbusDataUnit &unit)
{
    namedBlocks.append(NamedBlock{name, unit});
}

QModbusDataUnit ModbusModel::dataUnit(uint address)
{
    // An entered empty unit shows what no stored unit shows.
    if (!dataUnits.contains(address))
        dataUnits.insert(address, QModbusDataUnit());
    return dataUnits.value(address);
}

void ModbusModel::setDataUnit(const QModbusDataUnit &unit)
{
    const uint address = uint(unit.startAddress());
    // Stored before any signal goes out, because views answer dataChanged by calling data() again.
    dataUnits.insert(address, unit);
    // Every row whose block starts there shows the new unit; a row without
    // a block looks up the empty block's address.
    for (int row = 0; row < Rows; ++row) {
        // Several rows can match: if rows 3 and 7 both start at 200, a unit for 200 refreshes both
        // over all columns.
        if (uint(blockOf(row).startAddress()) == address)
            emit dataChanged(index(row, 0), index(row, Columns - 1), {Qt::DisplayRole, Qt::EditRole});
    }
}
