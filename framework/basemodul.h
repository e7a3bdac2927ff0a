#pragma once

#include <QMap>
#include <QModbusDataUnit>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

class QListWidget;
class QTimer;

// The lines that list the registers of `modulName` in the XML register map
// at `path`: for each `Modul` element of that name, in document order, a
// header "Список RTU команд модуля <name>" and one line per `RTU` element,
// "<Name>; A:<Addr>; L:<Len>" with the attributes as written. An unreadable
// or malformed file gives no lines.
QStringList rtuListLines(const QString &path, const QString &modulName);

// Stands behind a module panel and speaks the main window's request road
// for it: register-level reads and writes become data units on its signals,
// and the replies its owner hands back are kept per register type by start
// address. It also lists its module's registers from the XML register map.
//
// The parent is the main window (or anything with the slots
// onWriteDataUnit(QModbusDataUnit) and onSetCurrentModul(int)): writes and
// the panel code go there. Reads reach the bus only when the owner connects
// readDataUnit, and the owner passes their replies to setDataUnit().
class BaseModul : public QObject
{
    Q_OBJECT
public:
    // The register map listed is the one the key "PathRtuXML" of the store
    // QSettings("Corvane", "KXConfigV2") names; without it `xmlPath`, and
    // when that is empty the map the program's settings name ("PathRtuFile"
    // of group "Main").
    BaseModul(const QString &xmlPath, const QString &modulName, QObject *parent);

    QString modul() const { return modulName; }
    QString mapPath() const { return xmlPath; }
    QStringList rtuLines() const { return rtuList; }
    bool timedOut() const { return timeOut; }
    // The replies kept for one register type, by start address.
    const QMap<int, QModbusDataUnit> &replies(QModbusDataUnit::RegisterType type) const;

    void readHoldingRegister(int address);
    void readHoldingRegisters(int address, quint16 count);
    void readInputRegisters(int address, quint16 count);
    void readCoils(int address, quint16 count);
    void readDiscreteInputs(int address, quint16 count);
    void writeRegister(int address, quint16 value);
    void writeRegisters(int address, const QVector<quint16> &values);
    void writeCoil(int address, bool on);
    // One single-coil write per coil from `address` up, bit i of `mask`
    // (i mod 32) for coil address + i, bit 0 first.
    void writeCoils(int address, int count, uint mask);

    // Fills `list` with the register lines.
    void viewList(QListWidget *list) const;

signals:
    void readDataUnit(QModbusDataUnit unit);
    void writeDataUnit(QModbusDataUnit unit);
    void setCurrentModul(int cur_modul);
    void setCurrentID(int id);

public slots:
    void setDataUnit(QModbusDataUnit unit);
    void setNextAddr();

private slots:
    void onReadTimer();

private:
    void loadRtuXml();

    QString modulName;
    QString xmlPath;
    QStringList rtuList;
    bool timeOut = false;
    QMap<int, QModbusDataUnit> holdingRegs;
    QMap<int, QModbusDataUnit> coils;
    QMap<int, QModbusDataUnit> discreteInputs;
    QMap<int, QModbusDataUnit> inputRegs;
    QTimer *readTimer = nullptr;
    QTimer *waitTimer = nullptr;
};
