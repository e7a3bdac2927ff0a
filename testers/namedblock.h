#pragma once

#include <QModbusDataUnit>
#include <QString>

// A register block with a name: the module name, the firmware version, ...
// Any register type; the unit gives type, start address and count.
struct NamedBlock
{
    QString name;
    QModbusDataUnit unit;
};
