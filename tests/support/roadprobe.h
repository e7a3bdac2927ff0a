#pragma once

#include <QMap>
#include <QModbusDataUnit>
#include <QObject>

#include "packetoutcome.h"

class MainWindow;

// A panel of one request at a time, as the register walk sends them, wired
// to a main window's request road under a panel code of its own.
class RoadProbe : public QObject
{
    Q_OBJECT

public:
    explicit RoadProbe(int code, QObject *parent = nullptr);
    // Connects to the window's road and registers as the code's receiver.
    void wire(MainWindow &window);

    QList<QModbusDataUnit> replies;
    QList<QModbusDataUnit> failures;
    // The outcome of each write by register: empty when confirmed.
    QMap<int, QString> written;
    // When each outcome came, by register: ms of std::chrono::steady_clock,
    // with their fractions (steadyMs()).
    QMap<int, double> writtenAt;
    static double steadyMs();

    void read(int address);
    void write(int address, quint16 value);
    int ended() const { return replies.size() + failures.size(); }

signals:
    void setCurrentModul(int code);
    void readDataUnit(QModbusDataUnit unit);
    void writeDataUnit(QModbusDataUnit unit);

public slots:
    void writeFinished(QModbusDataUnit unit, QString error, PacketOutcome::End end);
    void setDataUnit(QModbusDataUnit unit) { replies << unit; }
    void readFailed(QModbusDataUnit request) { failures << request; }

private:
    int m_code;
};
