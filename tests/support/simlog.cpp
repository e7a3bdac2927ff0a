/*
 * Turns the simulator's logged requests into short strings that a test can compare with a list.
 * The list functions ask SimProcess for the requests of certain function codes, and two of them
 * also filter by unit. Each call reads the log afresh, so two calls in a row may differ while the
 * program is still sending.
 */
#include "simlog.h"

#include <QTest>

namespace {

QString hex4(int value)
{
    // Four is the least width, filled with zeros on the left: 514 becomes "0202".
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
}

} // namespace

QString simRead(int function, int address, int count)
{
    return QStringLiteral("%1 %2 x%3").arg(function).arg(hex4(address)).arg(count);
}

QString simWrite(int function, int address, const QVector<quint16> &values)
{
    QString s = QStringLiteral("%1 %2").arg(function).arg(hex4(address));
    for (quint16 v : values)
        s += QLatin1Char('=') + hex4(v);
    return s;
}

QStringList simReads(const SimProcess &sim, int unit)
{
    QStringList list;
    for (const SimRequest &r : sim.requests({1, 2, 3, 4})) {
        if (r.unit == unit)
            list << simRead(r.function, r.address, r.count);
    }
    return list;
}

QStringList simWrites(const SimProcess &sim, int unit)
{
    QStringList list;
    for (const SimRequest &r : sim.requests({6, 16})) {
        if (r.unit == unit)
            list << simWrite(r.function, r.address, r.values);
    }
    return list;
}

bool waitSimWrites(const SimProcess &sim, int unit, int count, QStringList *writes, int timeoutMs)
{
    // qWaitFor runs the event loop between checks, so a program in the test's own thread can go on
    // sending. The writes are fetched again afterwards, so `writes` is filled on a timeout too and
    // may hold more than `count`.
    const bool reached = QTest::qWaitFor([&] { return simWrites(sim, unit).size() >= count; }, timeoutMs);
    *writes = simWrites(sim, unit);
    return reached;
}

QString simLine(const SimRequest &r, SimValues values)
{
    QString s = QStringLiteral("%1 fn%2 %3 x%4").arg(r.unit).arg(r.function).arg(hex4(r.address)).arg(r.count);
    // A read has no values, so its line ends after the count.
    for (quint16 v : r.values)
        s += QLatin1Char('=') + (values == SimValues::Hex ? hex4(v) : QString::number(v));
    return s;
}

QStringList simLines(const SimProcess &sim, const QList<int> &functions, SimValues values)
{
    QStringList list;
    for (const SimRequest &r : sim.requests(functions))
        list << simLine(r, values);
    return list;
}

QStringList simHoldingReads(const SimProcess &sim)
{
    QStringList list;
    for (const SimRequest &r : sim.requests({3}))
        list << QStringLiteral("%1 x%2").arg(r.address).arg(r.count);
    return list;
}

QStringList simValueWrites(const SimProcess &sim)
{
    QStringList list;
    for (const SimRequest &r : sim.requests({5, 6, 15, 16})) {
        QStringList values;
        for (quint16 v : r.values)
            values << QString::number(v);
        // Coils and registers can share an address; the "c" keeps function 5 at 1 apart from
        // function 6 at 1.
        list << (r.function == 5 || r.function == 15 ? QStringLiteral("c") : QString())
                    + QStringLiteral("%1=%2").arg(r.address).arg(values.join(QLatin1Char(',')));
    }
    return list;
}
