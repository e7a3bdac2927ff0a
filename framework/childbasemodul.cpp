/*
 * Puts buttons and a list in front of a register map reader. The buttons call the reader's slots
 * directly, and its endRead signal brings control back to onList(), which rebuilds the list from
 * the units the reader holds. viewRead() is a separate way in that appends to the same list, so
 * its lines last only until the next pass ends.
 */
#include "childbasemodul.h"

#include <QDebug>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "dataunits.h"
#include "rtubasemodul.h"

ChildBaseModul::ChildBaseModul(RTUBaseModul *rtuBase, QWidget *parent)
    : QWidget(parent)
    , list(new QListWidget(this))
    , rtuBase(rtuBase)
{
    setGeometry(0, 0, 400, 400);
    auto *layout = new QVBoxLayout(this);
    auto *btReadHL = new QPushButton(QStringLiteral("Read HL"), this);
    auto *btReadCO = new QPushButton(QStringLiteral("Read CO"), this);
    auto *btWrite = new QPushButton(QStringLiteral("Write"), this);
    layout->addWidget(list);
    layout->addWidget(btReadHL);
    layout->addWidget(btReadCO);
    layout->addWidget(btWrite);

    // Without a reader the widget still shows its buttons, but they do nothing.
    if (!rtuBase)
        return;
    connect(btReadHL, &QPushButton::clicked, rtuBase, &RTUBaseModul::onReadHL);
    connect(btReadCO, &QPushButton::clicked, rtuBase, &RTUBaseModul::onReadCO);
    connect(btWrite, &QPushButton::clicked, rtuBase, &RTUBaseModul::startWrite);
    connect(rtuBase, &RTUBaseModul::endRead, this, &ChildBaseModul::onList);
}

int ChildBaseModul::readFunction(QModbusDataUnit::RegisterType type)
{
    switch (type) {
    case QModbusDataUnit::DiscreteInputs:
        return 2;
    case QModbusDataUnit::Coils:
        return 1;
    case QModbusDataUnit::InputRegisters:
        return 4;
    case QModbusDataUnit::HoldingRegisters:
        return 3;
    default:
        return 0;
    }
}

// The list is cleared before the check, so old answers do not stay on show. rtuBase is a QPointer
// and becomes null when the reader is destroyed.
void ChildBaseModul::onList()
{
    list->clear();
    if (!rtuBase)
        return;
    const QMap<int, QModbusDataUnit> units = rtuBase->readUnits();
    for (const QModbusDataUnit &unit : units)
        list->addItem(dataUnitToString(unit));
}

// Only the values the unit really carries are listed: a count above them
// would show zeros nobody read.
void ChildBaseModul::viewRead(QModbusDataUnit unit)
{
    const QVector<quint16> values = unit.values();
    const int count = unitLength(unit);
    const int function = readFunction(unit.registerType());
    for (int i = 0; i < count; ++i) {
        // A holding register at address 16 with value 31 gives "ADDR: 0x10  DATA: 0x1F  FUNC:
        // 0x3". The function is formatted in decimal, which reads the same in hex because
        // readFunction() returns at most 4.
        list->addItem(QStringLiteral("ADDR: 0x%1  DATA: 0x%2  FUNC: 0x%3")
                          .arg(QString::number(unit.startAddress() + i, 16).toUpper(),
                               QString::number(values.at(i), 16).toUpper())
                          .arg(function));
    }
}

// insert() replaces the map of a type, so calling this again leaves the same two sets. The counts
// traced are 8 and 1 for the input registers, then 16 and 4 for the holding registers.
void ChildBaseModul::testRegisterSets()
{
    QMap<int, QModbusDataUnit> holding;
    holding.insert(0, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0, 16));
    holding.insert(200, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 200, 4));
    sets.insert(QModbusDataUnit::HoldingRegisters, holding);

    QMap<int, QModbusDataUnit> input;
    input.insert(0, QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, 8));
    input.insert(0x20, QModbusDataUnit(QModbusDataUnit::InputRegisters, 0x20, 1));
    sets.insert(QModbusDataUnit::InputRegisters, input);

    qDebug() << sets.size();
    qDebug() << sets.keys();
    const QMap<int, QModbusDataUnit> &ir = sets[QModbusDataUnit::InputRegisters];
    qDebug() << ir.keys();
    qDebug() << ir.value(0).valueCount() << ir.value(0x20).valueCount();
    const QMap<int, QModbusDataUnit> &hr = sets[QModbusDataUnit::HoldingRegisters];
    qDebug() << hr.keys();
    qDebug() << hr.value(0).valueCount() << hr.value(200).valueCount();
}
