/*
 * Shared groundwork for the benchmarks: it waits on the event loop, times Modbus reads by several
 * routes and prepares settings and map files. Waiting in this process goes through waitUntil,
 * which turns the event loop until a callback has changed the state it watches. Client reads go
 * through gatedAsk one at a time, so a mean is total time over count. DirectReader goes through
 * the main window instead, each delivered answer sending the next read, while mbpoll is timed from
 * outside as a whole process.
 */
#include "benchutil.h"

#include "linegate.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <QJsonArray>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QModbusReply>
#include <QModbusTcpClient>

#include <algorithm>

#include "mainwindow.h"
#include "modulform.h"
#include "windowfixture.h"

namespace bench {

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    // The loop sleeps until something happens, as the program's own does;
    // a timer wakes it at the deadline (again, should it wake it early:
    // with nothing else to come the loop would sleep for good).
    QElapsedTimer timer;
    timer.start();
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (!done()) {
        // Recomputed on each turn: elapsed() gives whole milliseconds, so a wake at 99.6 of 100 ms
        // leaves 1 and arms the timer once more.
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0)
            return false;
        if (!wake.isActive())
            wake.start(int(left));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Taken by value, so sorting leaves the caller's order alone. {4, 1, 3, 2} gives (2 + 3) / 2 =
// 2.5; an empty list gives 0.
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
    // From nanoseconds, because elapsed() would cut a read of 0.4 ms down to 0.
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

QModbusDevice::Error gatedAsk(QModbusClient *client, int server, const QModbusDataUnit &unit, int waitMs,
                              QModbusDataUnit *result, bool *heard)
{
    // Lives only as long as this call, like the locals the callback writes to by reference.
    QObject owner;
    bool ended = false;
    // Stands if the callback comes with a null reply; `result` and `heard` are then left
    // untouched, as they are on a time-out.
    QModbusDevice::Error error = QModbusDevice::ConnectionError;
    if (!LineGate::send(client, &owner, {unit, server, false}, [&](QModbusReply *reply) {
            ended = true;
            if (!reply)
                return;
            error = reply->error();
            if (result)
                *result = reply->result();
            if (heard)
                *heard = LineGate::heard(reply);
            reply->deleteLater();
        }))
        return QModbusDevice::ConnectionError;
    if (!waitUntil([&ended] { return ended; }, waitMs))
        return QModbusDevice::UnknownError;
    return error;
}

namespace {

// Sends each read (slave, unit) when the last has answered, with or without
// error; the mean time per read in ms.
double timedReads(QModbusClient *client, const QVector<QPair<int, QModbusDataUnit>> &reads)
{
    QElapsedTimer timer;
    timer.start();
    // The outcome is ignored but its time counts: nine reads of 2 ms and one that runs into the
    // 5000 ms limit give a mean of 501.8 ms.
    for (const auto &read : reads)
        gatedAsk(client, read.first, read.second, 5000);
    return msSince(timer) / qMax(1, reads.size());
}

} // namespace

double sequentialReads(QModbusTcpClient *client, const QVector<QPair<int, QPair<int, int>>> &reads)
{
    // Built before timedReads starts its clock, so the conversion is not measured.
    QVector<QPair<int, QModbusDataUnit>> units;
    for (const auto &read : reads) {
        units.append(qMakePair(read.first, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, read.second.first,
                                                           quint16(read.second.second))));
    }
    return timedReads(client, units);
}

double sequentialUnitReads(QModbusClient *client, int slave, const QList<QModbusDataUnit> &units)
{
    QVector<QPair<int, QModbusDataUnit>> reads;
    for (const QModbusDataUnit &unit : units)
        reads.append(qMakePair(slave, unit));
    return timedReads(client, reads);
}

QString frameText(const Rs485Line::Entry &entry)
{
    QString text = entry.function == 8 ? QStringLiteral("8")
                                       : QStringLiteral("%1@0x%2×%3").arg(entry.function).arg(entry.address, 0, 16)
                                             .arg(entry.count);
    if (entry.outcome == QLatin1String("dropped") || entry.outcome == QLatin1String("lineDropped"))
        return text + QStringLiteral(" –");
    if (entry.outcome.contains(QLatin1String("exception")))
        return text + QStringLiteral(" !");
    return text + QStringLiteral(" ✓");
}

qint64 statusKb(const char *field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // The colon keeps a field from matching a longer name that starts the same way. "VmRSS:   1234
    // kB" is cut to "1234 kB", then to 1234.
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

const QVector<QPair<int, int>> Block = {{200, 4}, {212, 4}, {512, 1}, {513, 1}, {517, 1}, {522, 1}};

QJsonObject commonBlockUnit(int slave)
{
    return QJsonObject{{"name", "KX-8AI"},
                       {"holding", QJsonObject{{"212", QJsonArray{0x312E, 0x3035, 0, 0}},
                                               {"512", slave}, {"513", 6}, {"517", 1}, {"522", 0x0201}}}};
}

namespace {

// Wall time of one mbpoll process that reads one block `reads` times over
// one connection (a slave list of the same slave repeated).
double mbpollRun(const QStringList &connection, const QString &target, int slave, const QPair<int, int> &block,
                 int reads)
{
    QStringList slaves;
    for (int i = 0; i < reads; ++i)
        slaves << QString::number(slave);
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    // mbpoll numbers registers from 1 by default, hence the + 1: address 200 is asked as 201.
    // Three reads of slave 1 become the list "1,1,1", polled once.
    process.start(QStringLiteral(MBPOLL_PATH),
                  QStringList(connection)
                      << QStringLiteral("-a") << slaves.join(QLatin1Char(',')) << QStringLiteral("-t")
                      << QStringLiteral("4") << QStringLiteral("-r") << QString::number(block.first + 1)
                      << QStringLiteral("-c") << QString::number(block.second) << QStringLiteral("-1") << target);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return -1.0;
    return msSince(timer);
}

} // namespace

double mbpollPerRequest(const QStringList &connection, const QString &target, int slave, int reads)
{
    double sum = 0.0;
    for (const auto &block : Block) {
        double many = -1.0, one = -1.0;
        // Long and short runs alternate, so a slow spell of the machine touches both. The minimum
        // is kept because disturbance only adds time; a negative value means none yet.
        for (int i = 0; i < 3; ++i) {
            const double m = mbpollRun(connection, target, slave, block, reads);
            const double o = mbpollRun(connection, target, slave, block, 1);
            if (m < 0 || o < 0)
                return -1.0;
            many = many < 0 ? m : qMin(many, m);
            one = one < 0 ? o : qMin(one, o);
        }
        // `reads` must be above 1. With 11 reads, 32 ms against 12 ms for one gives 20 / 10 = 2 ms
        // per request.
        sum += (many - one) / (reads - 1);
    }
    return sum / Block.size();
}

// Needs `window` set, a block that is not empty and at least one round, since the first send is
// unconditional. If an answer is never handed over, the chain stops and only the time-out ends the
// wait.
double DirectReader::run(int code, int rounds, int timeoutMs)
{
    window->onSetCurrentModul(code);
    sent = 0;
    done = false;
    wanted = rounds * block.size();
    QElapsedTimer timer;
    timer.start();
    send();
    if (!waitUntil([this] { return done; }, timeoutMs))
        return -1.0;
    return msSince(timer) / wanted;
}

bool frameRead(ModulForm *frame)
{
    auto *status = frame->findChild<QLabel *>(QStringLiteral("lbStatus"));
    auto *read = frame->findChild<QPushButton *>(QStringLiteral("btRead"));
    // Without this, the text left by an earlier read would end the wait at once.
    status->clear();
    read->click();
    return waitUntil([status] { return status->text() == FrameReadDone; }, 10000);
}

void DirectReader::send()
{
    const auto &read = block.at(sent % block.size());
    // Counted before the call, so that setDataUnit sees the right number even if the answer
    // arrives within it.
    ++sent;
    window->onReadDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, read.first, quint16(read.second)));
}

void DirectReader::setDataUnit(QModbusDataUnit)
{
    // Only the arrival matters, not the values. With 12 wanted, the twelfth answer finds sent at
    // 12 and ends the run.
    if (sent < wanted)
        send();
    else
        done = true;
}

void writeTcpSettings(quint16 port, int timeOutMs)
{
    // Cleared first, so that nothing stored by an earlier run carries over.
    clearSettingsStore();
    writeTcpStore(port, {{QStringLiteral("Port/TimeOut"), timeOutMs}, {QStringLiteral("Port/Retries"), 0}});
}

QString writeRegisterMap(int moduls, int registers, bool everyKind)
{
    // The name leaves out `everyKind`: a second map of the same size replaces the first.
    const QString path = workDir() + QStringLiteral("/map-%1x%2.xml").arg(moduls).arg(registers);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    QTextStream out(&file);
    // Matches the encoding the XML header declares; the Cyrillic names would otherwise depend on
    // the locale.
    out.setCodec("UTF-8");
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MODULS>\n";
    for (int m = 0; m < moduls; ++m) {
        out << " <Modul Name=\"KX-M" << m << "\">\n";
        for (int r = 0; r < registers; ++r) {
            // Register 10 gets Addr 0x010A, Len 3, RW 1 and Reg 3, with or without `everyKind`;
            // register 4 gets Reg 1 with it and 3 without.
            out << "  <RTU Name=\"Регистр " << r << "\" Addr=\"0x"
                << QString::number(0x100 + r, 16).toUpper().rightJustified(4, QLatin1Char('0'))
                << "\" Len=\"" << (1 + r % 4) << "\" Reg=\"" << (everyKind ? 1 + r % 4 : 3 + r % 2) << "\" RW=\"" << (r % 3)
                << "\" DataT=\"uint16\"/>\n";
        }
        out << " </Modul>\n";
    }
    out << "</MODULS>\n";
    // `out` is declared after `file`, so it is destroyed first and flushes its text while the file
    // is still open.
    return path;
}

} // namespace bench
