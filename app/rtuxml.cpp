#include "rtuxml.h"

#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <iterator>

#include "convert.h"

namespace {

const QString rootTag = QStringLiteral("MODULS");
const QString modulTag = QStringLiteral("Modul");
const QString rtuTag = QStringLiteral("RTU");
const QString notDefined = QStringLiteral("Not  defined");

// The largest register type and access code that the caption tables
// (RegTypeList, AccessList) know. A register type outside them reads as 0;
// an access code outside them reads as read-only, so that no unknown code
// makes a register writable. Text that is no number reads as 0.
const int lastRegisterType = QModbusDataUnit::HoldingRegisters;
const int lastAccess = 2;
const int readOnly = 2;

int boundedCode(const QString &text, int last, int outside)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        return 0;
    return (value >= 0 && value <= last) ? value : outside;
}

} // namespace

RTUXML::RTUXML(QObject *parent)
    : QObject(parent)
{
}

void RTUXML::setModul(QString name)
{
    currentModul = name;
}

bool RTUXML::isLoaded() const
{
    return loaded;
}

QMap<QString, QList<CorvDataUnit>> RTUXML::getMap() const
{
    return map;
}

bool RTUXML::openXmlFile(QString fname)
{
    path = fname;
    if (!QFile::exists(path))
        return false;
    return loadXmlFile();
}

bool RTUXML::loadXmlFile()
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug() << "Failed open file...";
        return false;
    }

    QDomDocument doc;
    QString error;
    int line = 0;
    int column = 0;
    if (!doc.setContent(&file, &error, &line, &column)) {
        qDebug() << "Failed load XML file..." << error << line << column;
        return false;
    }
    const QDomElement root = doc.documentElement();
    if (root.tagName() != rootTag) {
        // Another kind of XML document: it holds no register map.
        qDebug() << "Failed load XML file..." << "root element" << root.tagName();
        return false;
    }
    qDebug() << "Load file ok";

    const QDomNodeList moduls = root.elementsByTagName(modulTag);
    for (int i = 0; i < moduls.count(); ++i) {
        const QDomElement modul = moduls.at(i).toElement();
        if (modul.isNull())
            continue;
        QList<CorvDataUnit> list;
        const QDomNodeList rtus = modul.elementsByTagName(rtuTag);
        for (int j = 0; j < rtus.count(); ++j)
            list.append(unitFromXml(rtus.at(j).toElement()));
        map.insert(modul.attribute(QStringLiteral("Name")), list);
    }

    file.close();
    qDebug() << "XML parse file, finish OK";
    loaded = true;
    return true;
}

CorvDataUnit RTUXML::unitFromXml(QDomElement element)
{
    const QString name = element.attribute(QStringLiteral("Name"));
    const QString addr = element.attribute(QStringLiteral("Addr"));
    const QString reg = element.attribute(QStringLiteral("Reg"));
    const QString len = element.attribute(QStringLiteral("Len"));
    const QString rw = element.attribute(QStringLiteral("RW"));
    const QString dataT = element.attribute(QStringLiteral("DataT"));

    CorvDataUnit unit;
    unit.name = name;
    unit.access = boundedCode(rw, lastAccess, readOnly);
    unit.startAddress = int(hexRightToUInt(addr, 4));
    unit.registerType = QModbusDataUnit::RegisterType(boundedCode(reg, lastRegisterType, 0));
    const quint16 count = quint16(len.toUInt());
    unit.values = QVector<quint16>(count, 0);
    unit.valueCount = count;
    unit.dataType = dataT.isEmpty() ? notDefined : dataT;
    unit.text = addr + QStringLiteral("; ") + name + QLatin1Char(';') + len + QLatin1Char(';')
            + reg + QLatin1Char(';') + rw + QLatin1Char(';') + dataT;
    unit.valid = false;
    return unit;
}

bool RTUXML::saveToFile(QString fname, QMap<QString, QList<CorvDataUnit>> map)
{
    QDomDocument doc;
    doc.appendChild(doc.createProcessingInstruction(
            QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    QDomElement root = doc.createElement(rootTag);

    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        QDomElement modul = doc.createElement(modulTag);
        modul.setAttribute(QStringLiteral("Name"), it.key());
        for (const CorvDataUnit &unit : it.value()) {
            QDomElement rtu = doc.createElement(rtuTag);
            rtu.setAttribute(QStringLiteral("Name"), unit.name);
            rtu.setAttribute(QStringLiteral("Addr"),
                             QStringLiteral("0x") + toHex(quint32(unit.startAddress), 4));
            rtu.setAttribute(QStringLiteral("Len"), QString::number(unit.valueCount));
            rtu.setAttribute(QStringLiteral("Reg"), QString::number(int(unit.registerType)));
            rtu.setAttribute(QStringLiteral("RW"), QString::number(unit.access));
            rtu.setAttribute(QStringLiteral("DataT"), unit.dataType);
            modul.appendChild(rtu);
        }
        root.appendChild(modul);
    }
    doc.appendChild(root);

    // Write the whole file or nothing: the previous file stays until the
    // new one is complete.
    QSaveFile file(fname);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(doc.toByteArray(1));
    return file.commit();
}

QStringList RTUXML::getModulNames()
{
    return map.keys();
}

QList<CorvDataUnit> RTUXML::getRegisters(QModbusDataUnit::RegisterType regtype)
{
    // A module not yet in the map is added with no registers, so that
    // getModulNames lists it from now on.
    const QList<CorvDataUnit> &all = map[currentModul];
    if (regtype == QModbusDataUnit::Invalid)
        return all;
    QList<CorvDataUnit> result;
    for (const CorvDataUnit &unit : all) {
        if (unit.registerType == regtype)
            result.append(unit);
    }
    return result;
}

QModbusDataUnit RTUXML::unitByRtu(int addr, int reg)
{
    const QList<CorvDataUnit> list = getRegisters(QModbusDataUnit::RegisterType(reg));
    for (const CorvDataUnit &unit : list) {
        if (unit.startAddress == addr) {
            QModbusDataUnit result(unit.registerType, unit.startAddress, unit.values);
            result.setValueCount(unit.valueCount);
            return result;
        }
    }
    return QModbusDataUnit();
}

QList<CorvDataUnit> RTUXML::getCommonRegs()
{
    static const int common[] = { 200, 212, 512, 513, 517, 522 };
    QList<CorvDataUnit> result;
    for (const CorvDataUnit &unit : map.value(currentModul)) {
        if (std::find(std::begin(common), std::end(common), unit.startAddress) != std::end(common))
            result.append(unit);
    }
    return result;
}

CorvDataUnit RTUXML::unitByFunc(QString funcName)
{
    for (const CorvDataUnit &unit : map.value(currentModul)) {
        if (unit.name == funcName) {
            qDebug() << unit.name;
            return unit;
        }
    }
    return CorvDataUnit();
}
