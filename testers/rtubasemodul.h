#pragma once

#include <QMap>
#include <QModbusDataUnit>
#include <QObject>
#include <QString>

class RegisterWalk;
class RTUXML;

// Reads every register of one type that the XML register map lists for one
// module type, a pass at a time, through the main window's request road.
//
// The owner sets it up once with setModulParam() (slave address, the panel
// code it registers the reader under with MainWindow::setReceiver, the
// module type, the path of the register map), connects its request signals
// with connectPanel(), and then starts passes: onReadHL() for the holding
// registers, onReadCO() for the coils, or one of the preparations followed
// by startRead(). A pass reads the map's registers in ascending start
// address, one read at a time with 1 ms between an answer and the next
// read; two records of one type at the same address are read once, as the
// later record gives them. endRead() comes once at the end of every pass
// that sent anything; readUnits() then holds the answers of that pass.
//
// Only the answer to the read in flight is kept. A reply for another
// register, or a late one of an earlier pass, changes nothing. A read that
// fails (the main window names it on its status line and in the run log)
// is left out of the answers and the pass goes on.
class RTUBaseModul : public QObject
{
    Q_OBJECT

public:
    explicit RTUBaseModul(QObject *parent = nullptr);

    // `text` is the path of the XML register map. Names the slave address
    // at once (setCurrentID).
    void setModulParam(int id, int c_modul, QString modulName, QString text);

    // The answers of the current pass by start address: the registers read
    // so far, each as it was answered.
    QMap<int, QModbusDataUnit> readUnits() const;
    // Whether a register map could be read at set-up.
    bool hasMap() const;
    bool isReading() const;

    // Take the registers of one type from the map as the next pass,
    // forgetting the answers of the pass before.
    void prepareCO();
    void prepareHL();
    void prepareDI();
    void prepareIR();

signals:
    void readDataUnit(QModbusDataUnit unit);
    void writeDataUnit(QModbusDataUnit unit);
    void setCurrentModul(int c_modul);
    void setCurrentID(int id);
    void endRead();

public slots:
    void setDataUnit(QModbusDataUnit unit);
    void readFailed(QModbusDataUnit request);
    void onReadHL();
    void onReadCO();
    void startRead();
    void startWrite();

private:
    void init(const QString &path);
    void prepare(QModbusDataUnit::RegisterType type, const char *label);

    QString modulName;
    RTUXML *rtuXml = nullptr;
    bool mapLoaded = false;
    int c_modul = 0;
    int id = 0;
    RegisterWalk *walk;
    QModbusDataUnit::RegisterType passType = QModbusDataUnit::Invalid;
    // The reads of the next pass by start address.
    QMap<int, QModbusDataUnit> passUnits;
};
