#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPair>
#include <QList>
#include <QModbusDataUnit>
#include <QModbusDevice>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include "rs485line.h"

class MainWindow;
class ModulForm;
class QModbusClient;
class QModbusTcpClient;

namespace bench {

// One of the comparisons: its markdown (for bench/RESULTS.md and the
// console) and a one-line summary.
struct Section
{
    QString title;
    QStringList lines;
    QString summary;
};

// Runs the event loop until `done` is true or the time is up. The loop
// sleeps between events: `done` is checked after each event, so it must
// become true through one (waitUntil(never, ms) runs the loop for ms).
bool waitUntil(const std::function<bool()> &done, int timeoutMs);

double median(QVector<double> values);
double msSince(const QElapsedTimer &timer);
QString ms(double value, int precision = 3);
QString ratio(double value);

// A Modbus TCP client connected to 127.0.0.1:port, or null.
QModbusTcpClient *connectClient(quint16 port, QObject *parent);
// Sends the reads one after the other, each when the last has answered
// (with or without error); returns the mean time per read in ms.
double sequentialReads(QModbusTcpClient *client, const QVector<QPair<int, QPair<int, int>>> &reads);

// The same for units of any register type, to one slave.
double sequentialUnitReads(QModbusClient *client, int slave, const QList<QModbusDataUnit> &units);

// Sends a read of `unit` to `server` as the program does (LineGate::send:
// through the client's gate over a serial line) and runs the event loop,
// sleeping between events, until it ends: the reply's error,
// ConnectionError when nothing was sent, UnknownError when it did not end
// within `waitMs`. `result` gets what the reply holds, `heard` whether the
// module answered anything for it. (The tests' askAndWait polls with
// 10 ms naps between turns of the loop, which a timing cannot have.)
QModbusDevice::Error gatedAsk(QModbusClient *client, int server, const QModbusDataUnit &unit, int waitMs,
                              QModbusDataUnit *result = nullptr, bool *heard = nullptr);

// A frame of a scripted line's log, short: "8 ✓" (the echo answered),
// "3@0x600×2 –" (a read of two registers at 0x600 left unanswered), "!"
// for an exception.
QString frameText(const Rs485Line::Entry &entry);

// A field of /proc/self/status in kB ("VmHWM" the peak resident set,
// "VmRSS" the resident set now); -1 when it cannot be read.
qint64 statusKb(const char *field);

// The six reads of a module's common block: start address and count.
extern const QVector<QPair<int, int>> Block;
// A simulator unit "KX-8AI" at `slave` whose common block answers all six.
QJsonObject commonBlockUnit(int slave);
// mbpoll's time per request of the common block's reads: the growth of a
// process's wall time from one read to `reads`, so that process start and
// connect drop out; of three processes each, the fastest counts.
// `connection` are mbpoll's mode options, `target` its host or device.
// -1 when mbpoll failed.
double mbpollPerRequest(const QStringList &connection, const QString &target, int slave, int reads);

// A receiver that sends its next read of the block as soon as the last one
// has been handed to it: the road's own work per request, without a step
// timer. Register it with MainWindow::setReceiver under a code of its own.
struct DirectReader : QObject
{
    MainWindow *window = nullptr;
    QVector<QPair<int, int>> block;
    int sent = 0;
    int wanted = 0;
    bool done = false;

    // Reads the block `rounds` times under `code`, the code it is
    // registered with; the mean time per request in ms, -1 when the reads
    // did not end within `timeoutMs`.
    double run(int code, int rounds, int timeoutMs);
    void send();
    void setDataUnit(QModbusDataUnit);
};

// One "read" of a module frame wired to the main window: true when the
// frame has said it is done.
bool frameRead(ModulForm *frame);

// Writes the main window's settings for Modbus TCP to 127.0.0.1:port.
void writeTcpSettings(quint16 port, int timeOutMs);

// Settings and working folder of this run.
QString workDir();

// Writes a register map of `moduls` module types of `registers` registers
// each into workDir(): Cyrillic names, a mix of lengths and access modes;
// with `everyKind` the registers are of all four kinds, else holding and
// input registers. Empty on a write failure.
QString writeRegisterMap(int moduls, int registers, bool everyKind = false);

Section busScan(int repeats);
Section requestRoad(int repeats);
Section startUp(int repeats);
Section files(int repeats);
Section panelWalk(int repeats);
Section eventLoopStall(int repeats);
Section memoryFlat(const QString &self);
Section rtuRoad(int repeats);
Section mapEditor(const QString &self, int repeats);
Section longLines(int repeats);
Section lossyLine(int repeats);
Section multiList(int repeats);
Section waitingModule(int repeats);

// The child process of memoryFlat: "chart" or "poll"; prints its figures.
int memoryProbe(const QString &kind);
// The child process of mapEditor: "editor" or "parse" on the map at `path`.
int mapProbe(const QString &kind, const QString &path);

} // namespace bench
