#pragma once

#include <QElapsedTimer>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class QModbusTcpClient;

namespace bench {

// One of the four comparisons: its markdown (for bench/RESULTS.md and the
// console) and a one-line summary.
struct Section
{
    QString title;
    QStringList lines;
    QString summary;
};

// Runs the event loop until `done` is true or the time is up.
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

// Writes the main window's settings for Modbus TCP to 127.0.0.1:port.
void writeTcpSettings(quint16 port, int timeOutMs);

// Settings and working folder of this run.
QString workDir();

Section busScan(int repeats);
Section requestRoad(int repeats);
Section startUp(int repeats);
Section files(int repeats);
Section panelWalk(int repeats);

} // namespace bench
