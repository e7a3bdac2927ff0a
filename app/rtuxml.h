#pragma once

#include <QDomElement>
#include <QList>
#include <QMap>
#include <QModbusDataUnit>
#include <QObject>
#include <QString>
#include <QStringList>

#include "corvdataunit.h"

// Reader and writer of the XML register map: root MODULS, one Modul element
// (attribute Name) per module type holding its RTU register elements
// (attributes Name, Addr, Len, Reg, RW, DataT). Lookups work on the module
// chosen with setModul.
class RTUXML : public QObject
{
    Q_OBJECT
public:
    explicit RTUXML(QObject *parent = nullptr);

    void setModul(QString name);
    bool isLoaded() const;
    QMap<QString, QList<CorvDataUnit>> getMap() const;

public slots:
    bool openXmlFile(QString fname);
    bool saveToFile(QString fname, QMap<QString, QList<CorvDataUnit>> map);
    QStringList getModulNames();
    QList<CorvDataUnit> getRegisters(QModbusDataUnit::RegisterType regtype);
    QModbusDataUnit unitByRtu(int addr, int reg);
    QList<CorvDataUnit> getCommonRegs();
    CorvDataUnit unitByFunc(QString funcName);

private slots:
    bool loadXmlFile();
    CorvDataUnit unitFromXml(QDomElement element);

private:
    bool loaded = false;
    QString currentModul;
    QString path;
    QMap<QString, QList<CorvDataUnit>> map;
};
