/*
 * Turns register-level calls into Modbus data units for a parent object to send, and keeps the
 * replies that come back. Construction picks the XML map, lists the module's registers and ties
 * the write signal to the parent. After that a read or write call emits its unit and returns
 * without waiting for an answer. Replies arrive separately through setDataUnit(), which files them
 * for replies() to hand out. The register list is for display and does not limit which addresses
 * can be used.
 */
#include "basemodul.h"

#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>

namespace {
// The program's settings store, as the main window opens it, and the store
// of the base module's own register map.
const char StoreOrganization[] = "Corvane";
const char StoreApplication[] = "KXConfigV22";
const char MapStoreApplication[] = "KXConfigV2";

QString storedValue(const char *application, const QString &key)
{
    const QSettings store{QString::fromLatin1(StoreOrganization), QString::fromLatin1(application)};
    return store.value(key, QString()).toString();
}

QModbusDataUnit unitOf(QModbusDataUnit::RegisterType type, int address, quint16 count)
{
    return QModbusDataUnit(type, address, count);
}

// Connects `signal` of `sender` to `slot` of `receiver` when the receiver
// has that slot; otherwise leaves it unconnected, without a warning.
void connectIfDeclared(QObject *sender, const char *signal, QObject *receiver, const char *slot)
{
    // SLOT() puts a one-character code before the signature, so slot + 1 skips it. Normalizing
    // removes spacing differences that would make indexOfSlot() miss a slot the receiver does
    // have.
    if (!receiver || receiver->metaObject()->indexOfSlot(QMetaObject::normalizedSignature(slot + 1)) < 0)
        return;
    QObject::connect(sender, signal, receiver, slot);
}
} // namespace

QStringList rtuListLines(const QString &path, const QString &modulName)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug() << "Failed open file...";
        return {};
    }
    QDomDocument doc;
    if (!doc.setContent(&file)) {
        qDebug() << "Failed load XML file...";
        return {};
    }
    qDebug() << "Load file finished ok";

    QStringList lines;
    const QDomElement root = doc.firstChildElement();
    const QDomNodeList moduls = root.elementsByTagName(QStringLiteral("Modul"));
    for (int m = 0; m < moduls.count(); ++m) {
        const QDomElement modul = moduls.at(m).toElement();
        if (modul.attribute(QStringLiteral("Name")) != modulName)
            continue;
        lines << QStringLiteral("Список RTU команд модуля ") + modulName;
        const QDomNodeList rtus = modul.elementsByTagName(QStringLiteral("RTU"));
        for (int r = 0; r < rtus.count(); ++r) {
            const QDomElement rtu = rtus.at(r).toElement();
            // An element with Name "Speed", Addr "10" and Len "2" gives "Speed; A:10; L:2"; a
            // missing attribute leaves its place empty.
            lines << rtu.attribute(QStringLiteral("Name")) + QStringLiteral("; A:") + rtu.attribute(QStringLiteral("Addr")) +
                         QStringLiteral("; L:") + rtu.attribute(QStringLiteral("Len"));
        }
    }
    return lines;
}

BaseModul::BaseModul(const QString &xmlPath, const QString &modulName, QObject *parent)
    : QObject(parent)
    , modulName(modulName)
    , xmlPath(xmlPath)
{
    loadRtuXml();

    readTimer = new QTimer(this);
    readTimer->setInterval(10);
    connect(readTimer, &QTimer::timeout, this, &BaseModul::onReadTimer);
    waitTimer = new QTimer(this);
    connect(waitTimer, &QTimer::timeout, this, [this] { timeOut = true; });

    // The signatures are looked up at run time, so the parent can be of any QObject class; without
    // a parent the signals simply stay unconnected.
    connectIfDeclared(this, SIGNAL(writeDataUnit(QModbusDataUnit)), parent, SLOT(onWriteDataUnit(QModbusDataUnit)));
    connectIfDeclared(this, SIGNAL(setCurrentModul(int)), parent, SLOT(onSetCurrentModul(int)));
    qDebug() << (parent ? parent->objectName() : QString());
}

// Leaves in xmlPath the map really used, so mapPath() may differ from the path given to the
// constructor. When no source names a file, a message box is shown and rtuList stays empty; a file
// that cannot be read also gives an empty list, but with only a debug line.
void BaseModul::loadRtuXml()
{
    qDebug() << "Load" << xmlPath;
    // The map named in the base module's own store comes first, then the
    // one the owner names, then the one the register tools use.
    const QString stored = storedValue(MapStoreApplication, QStringLiteral("PathRtuXML"));
    if (!stored.isEmpty())
        xmlPath = stored;
    if (xmlPath.isEmpty())
        xmlPath = storedValue(StoreApplication, QStringLiteral("Main/PathRtuFile"));
    if (xmlPath.isEmpty()) {
        QMessageBox::information(nullptr, QStringLiteral("Open XML"), QStringLiteral("No Find file"));
        return;
    }
    rtuList = rtuListLines(xmlPath, modulName);
}

const QMap<int, QModbusDataUnit> &BaseModul::replies(QModbusDataUnit::RegisterType type) const
{
    // Static, so that the reference returned for a type that is not kept stays valid after the
    // call.
    static const QMap<int, QModbusDataUnit> none;
    switch (type) {
    case QModbusDataUnit::HoldingRegisters:
        return holdingRegs;
    case QModbusDataUnit::Coils:
        return coils;
    case QModbusDataUnit::DiscreteInputs:
        return discreteInputs;
    case QModbusDataUnit::InputRegisters:
        return inputRegs;
    default:
        return none;
    }
}

void BaseModul::readHoldingRegister(int address)
{
    emit readDataUnit(unitOf(QModbusDataUnit::HoldingRegisters, address, 1));
}

void BaseModul::readHoldingRegisters(int address, quint16 count)
{
    emit readDataUnit(unitOf(QModbusDataUnit::HoldingRegisters, address, count));
}

void BaseModul::readInputRegisters(int address, quint16 count)
{
    emit readDataUnit(unitOf(QModbusDataUnit::InputRegisters, address, count));
}

void BaseModul::readCoils(int address, quint16 count)
{
    emit readDataUnit(unitOf(QModbusDataUnit::Coils, address, count));
}

void BaseModul::readDiscreteInputs(int address, quint16 count)
{
    emit readDataUnit(unitOf(QModbusDataUnit::DiscreteInputs, address, count));
}

void BaseModul::writeRegister(int address, quint16 value)
{
    // The braces make a vector of one element holding the value; in parentheses the value would be
    // taken as the vector's length.
    emit writeDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, address, QVector<quint16>{value}));
}

void BaseModul::writeRegisters(int address, const QVector<quint16> &values)
{
    emit writeDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, address, values));
}

void BaseModul::writeCoil(int address, bool on)
{
    emit writeDataUnit(QModbusDataUnit(QModbusDataUnit::Coils, address, QVector<quint16>{quint16(on ? 1 : 0)}));
}

// The bit index wraps because shifting a 32-bit value by 32 or more is undefined, so coil address
// + 32 takes bit 0 again. With count 3 and mask 0x5 the writes are on, off, on; a count of 0
// writes nothing.
void BaseModul::writeCoils(int address, int count, uint mask)
{
    for (int i = 0; i < count; ++i)
        writeCoil(address + i, (mask >> (i % 32)) & 1u);
}

void BaseModul::viewList(QListWidget *list) const
{
    list->clear();
    list->addItems(rtuList);
}

// A reply replaces the one kept with the same start address, whatever their lengths. Overlapping
// replies with different starts stay side by side: four registers at 10 and one at 12 are two
// entries, and the newer does not update the older.
void BaseModul::setDataUnit(QModbusDataUnit unit)
{
    switch (unit.registerType()) {
    case QModbusDataUnit::DiscreteInputs:
        discreteInputs.insert(unit.startAddress(), unit);
        break;
    case QModbusDataUnit::Coils:
        coils.insert(unit.startAddress(), unit);
        break;
    case QModbusDataUnit::InputRegisters:
        inputRegs.insert(unit.startAddress(), unit);
        break;
    case QModbusDataUnit::HoldingRegisters:
        holdingRegs.insert(unit.startAddress(), unit);
        break;
    default:
        break;
    }
}

void BaseModul::setNextAddr()
{
    readTimer->start();
}

void BaseModul::onReadTimer()
{
    readTimer->stop();
}
