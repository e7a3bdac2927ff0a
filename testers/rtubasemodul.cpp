/*
 * Reads one register type of a module at a time, taking the addresses from an XML register map.
 * setModulParam loads the map, a prepare method picks the records of one type into passUnits, and
 * startRead hands them to the RegisterWalk. Answers and failures come back through setDataUnit and
 * readFailed, endRead tells that the walk has finished, and readUnits then gives the answers of
 * the type prepared last.
 */
#include "rtubasemodul.h"

#include <QDebug>
#include <QMessageBox>

#include "dataunits.h"
#include "registerwalk.h"
#include "rtuxml.h"

namespace {

const QString ReadCaption = QStringLiteral("Чтение модуля");
const QString WriteCaption = QStringLiteral("Запись модуля");

} // namespace

RTUBaseModul::RTUBaseModul(QObject *parent)
    : QObject(parent)
    , walk(new RegisterWalk(0, this))
{
    // A register that fails does not end the pass; it is missing from readUnits.
    walk->setFailurePolicy(RegisterWalk::ContinueOnFailure);
    // The code is the owner's, given at set-up.
    connect(walk, &RegisterWalk::setCurrentModul, this, [this] { emit setCurrentModul(c_modul); });
    connect(walk, &RegisterWalk::readDataUnit, this, &RTUBaseModul::readDataUnit);
    connect(walk, &RegisterWalk::sendStatus, this, [](const QString &text) { qDebug() << "RBM" << text; });
    connect(walk, &RegisterWalk::finished, this, &RTUBaseModul::endRead);
}

// The module name has to be stored before init, which hands it to the new map ahead of opening the
// file.
void RTUBaseModul::setModulParam(int id, int c_modul, QString modulName, QString text)
{
    this->id = id;
    emit setCurrentID(id);
    this->c_modul = c_modul;
    this->modulName = modulName;
    init(text);
}

// A fresh map each time, so that a second set-up never mixes two files.
void RTUBaseModul::init(const QString &path)
{
    // The walk is stopped before its answers and the old map go, so no read of the former set-up
    // runs on into the new one.
    walk->stop();
    walk->clearReplies();
    passUnits.clear();
    passType = QModbusDataUnit::Invalid;
    delete rtuXml;
    rtuXml = new RTUXML(this);
    rtuXml->setModul(modulName);
    // An empty path is not opened and counts as no map, which startRead reports to the user.
    mapLoaded = !path.isEmpty() && rtuXml->openXmlFile(path);
}

// Empty until a type has been prepared, and again after each new set-up.
QMap<int, QModbusDataUnit> RTUBaseModul::readUnits() const
{
    if (passType == QModbusDataUnit::Invalid)
        return {};
    return walk->replies(passType);
}

bool RTUBaseModul::hasMap() const
{
    return mapLoaded;
}

bool RTUBaseModul::isReading() const
{
    return walk->isRunning();
}

// Drops the previous pass and its answers even when no map is loaded, so passUnits and passType
// describe the same pass.
void RTUBaseModul::prepare(QModbusDataUnit::RegisterType type, const char *label)
{
    walk->stop();
    walk->clearReplies();
    passUnits.clear();
    passType = type;
    if (mapLoaded) {
        // In file order: a later record at the same address replaces an
        // earlier one.
        for (const CorvDataUnit &record : rtuXml->getRegisters(type)) {
            // Records outside the 16-bit address range or without registers are skipped. A count
            // too large is cut to 65535: 65536 would otherwise wrap to 0 in the quint16.
            if (record.startAddress < 0 || record.startAddress > 0xFFFF || record.valueCount == 0)
                continue;
            passUnits.insert(record.startAddress,
                             QModbusDataUnit(type, record.startAddress, quint16(qMin(record.valueCount, 0xFFFFu))));
        }
    }
    qDebug() << label << passUnits.size();
}

void RTUBaseModul::prepareCO()
{
    prepare(QModbusDataUnit::Coils, "CO:");
}

void RTUBaseModul::prepareHL()
{
    prepare(QModbusDataUnit::HoldingRegisters, "HL:");
}

void RTUBaseModul::prepareDI()
{
    prepare(QModbusDataUnit::DiscreteInputs, "DI:");
}

void RTUBaseModul::prepareIR()
{
    prepare(QModbusDataUnit::InputRegisters, "IR:");
}

void RTUBaseModul::onReadHL()
{
    prepareHL();
    startRead();
}

void RTUBaseModul::onReadCO()
{
    prepareCO();
    startRead();
}

// Needs a prepare call first, as it reads whatever passUnits holds. Calling it again repeats the
// same pass.
void RTUBaseModul::startRead()
{
    qDebug() << "keys" << passUnits.keys();
    // Checked before the empty pass, since without a map passUnits is empty too and the user would
    // get the wrong reason.
    if (!mapLoaded) {
        QMessageBox::warning(nullptr, ReadCaption, QStringLiteral("Ненайден файл регистров MB RTU *.xml"));
        return;
    }
    if (passUnits.isEmpty()) {
        QMessageBox::information(nullptr, ReadCaption, QStringLiteral("Нет регистров для чтения"));
        return;
    }
    // The whole pass goes to the module named at set-up, whatever another
    // panel made current since.
    walk->clearReplies();
    // Module address and panel code go out before the walk starts, so that they are in force for
    // its first read.
    emit setCurrentID(id);
    emit setCurrentModul(c_modul);
    // The values of a QMap come in key order, so the reads go by rising address, not in file
    // order.
    walk->start(passUnits.values());
}

// The map gives no value for any register, so there is nothing the reader
// could write on its own.
void RTUBaseModul::startWrite()
{
    QMessageBox::information(nullptr, WriteCaption, QStringLiteral("Нет регистров для записи"));
}

void RTUBaseModul::setDataUnit(QModbusDataUnit unit)
{
    qDebug() << "CO:" << dataUnitToString(unit);
    // A unit the walk does not accept is traced above but goes no further.
    if (!walk->takeReply(unit))
        return;
    qDebug() << "RBM" << unit.startAddress() << unit.valueCount()
             << (unit.values().isEmpty() ? 0 : unit.values().constFirst());
}

void RTUBaseModul::readFailed(QModbusDataUnit request)
{
    walk->takeFailure(request);
}
