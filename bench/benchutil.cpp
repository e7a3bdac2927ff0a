#include "benchutil.h"

#include <QCoreApplication>
#include <QModbusReply>
#include <QModbusTcpClient>
#include <QSettings>

#include <algorithm>

namespace bench {

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

double median(QVector<double> values)
{
    if (values.isEmpty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const int n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2.0;
}

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

QString ms(double value, int precision)
{
    return QString::number(value, 'f', precision) + QStringLiteral(" ms");
}

QString ratio(double value)
{
    return QString::number(value, 'f', 2) + QStringLiteral("×");
}

QModbusTcpClient *connectClient(quint16 port, QObject *parent)
{
    auto *client = new QModbusTcpClient(parent);
    client->setConnectionParameter(QModbusDevice::NetworkAddressParameter, QStringLiteral("127.0.0.1"));
    client->setConnectionParameter(QModbusDevice::NetworkPortParameter, int(port));
    client->setTimeout(1000);
    client->setNumberOfRetries(0);
    client->connectDevice();
    if (!waitUntil([client] { return client->state() == QModbusDevice::ConnectedState; }, 10000)) {
        delete client;
        return nullptr;
    }
    return client;
}

double sequentialReads(QModbusTcpClient *client, const QVector<QPair<int, QPair<int, int>>> &reads)
{
    QElapsedTimer timer;
    timer.start();
    for (const auto &read : reads) {
        const QModbusDataUnit unit(QModbusDataUnit::HoldingRegisters, read.second.first,
                                   quint16(read.second.second));
        QModbusReply *reply = client->sendReadRequest(unit, read.first);
        if (!reply)
            continue;
        waitUntil([reply] { return reply->isFinished(); }, 5000);
        delete reply;
    }
    return msSince(timer) / qMax(1, reads.size());
}

void writeTcpSettings(quint16 port, int timeOutMs)
{
    QSettings store(QStringLiteral("Corvane"), QStringLiteral("KXConfigV22"));
    store.clear();
    store.setValue(QStringLiteral("Port/ConnectSerial"), false);
    store.setValue(QStringLiteral("Port/TcpAddress"), QStringLiteral("127.0.0.1"));
    store.setValue(QStringLiteral("Port/TcpPort"), port);
    store.setValue(QStringLiteral("Port/TimeOut"), timeOutMs);
    store.setValue(QStringLiteral("Port/Retries"), 0);
    store.sync();
}

} // namespace bench
