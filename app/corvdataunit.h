#pragma once

#include <QMetaType>
#include <QModbusDataUnit>
#include <QString>
#include <QVector>

// One register (or register block) of the XML register map. The first four
// fields make up the data unit of a request; text is the list line that the
// register tools show and split at the semicolons.
struct CorvDataUnit
{
    QModbusDataUnit::RegisterType registerType = QModbusDataUnit::Invalid;
    int startAddress = -1;
    QVector<quint16> values;
    unsigned int valueCount = 0;
    QString name;
    QString dataType;
    int access = 0;        // 0 read and write, 1 write only, 2 read only
    QString text;
    bool valid = false;    // set by a register search that found the record
};

Q_DECLARE_METATYPE(CorvDataUnit)
