#include "benchutil.h"

#include <QCoreApplication>
#include <QModbusReply>
#include <QModbusTcpClient>

#include <algorithm>

#include "windowfixture.h"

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
    if (!connectTcpClient(*client, port, 1000, 10000)) {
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
    clearSettingsStore();
    writeTcpStore(port, {{QStringLiteral("Port/TimeOut"), timeOutMs}, {QStringLiteral("Port/Retries"), 0}});
}

} // namespace bench
