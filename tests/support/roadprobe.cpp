/*
 * Plays a panel that sends one-register requests into a main window by signals and notes how each
 * ended. wire() has to come before read() and write(), whose signals otherwise reach no window.
 */
#include "roadprobe.h"

#include <chrono>

#include "mainwindow.h"

RoadProbe::RoadProbe(int code, QObject *parent)
    : QObject(parent)
    , m_code(code)
{
}

void RoadProbe::wire(MainWindow &window)
{
    window.connectPanel(this);
    window.setReceiver(m_code, this);
}

void RoadProbe::read(int address)
{
    emit setCurrentModul(m_code);
    emit readDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, address, 1));
}

void RoadProbe::write(int address, quint16 value)
{
    emit setCurrentModul(m_code);
    emit writeDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, address, QVector<quint16>{value}));
}

double RoadProbe::steadyMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void RoadProbe::writeFinished(QModbusDataUnit unit, QString error, PacketOutcome::End)
{
    // A second write to the same register replaces the outcome and time of the first.
    written.insert(unit.startAddress(), error);
    writtenAt.insert(unit.startAddress(), steadyMs());
}
