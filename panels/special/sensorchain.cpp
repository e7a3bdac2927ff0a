/*
 * Holds a chain as a list whose length the constructor fixes, plus a count of leading positions in
 * use. Bulk reads and fills cover the whole list, while indexed access, moves and the listing stop
 * at the count. Lowering the count therefore hides positions without erasing them.
 */
#include "sensorchain.h"

#include <QDebug>

#include "convert.h"

SensorChain::SensorChain(int positions)
    : sensorCount(qMax(0, positions))
    , sensors(qMax(0, positions))
{
}

void SensorChain::setCount(int count)
{
    // With 30 positions, 45 becomes 30 and -1 becomes 0, so an index below the count is valid in
    // the list.
    sensorCount = qBound(0, count, sensors.size());
}

QVector<quint16> SensorChain::numbers() const
{
    QVector<quint16> values;
    values.reserve(sensors.size());
    for (const ChainSensor &s : sensors)
        values.append(s.number());
    return values;
}

QVector<qint16> SensorChain::temperatures() const
{
    QVector<qint16> values;
    values.reserve(sensors.size());
    for (const ChainSensor &s : sensors)
        values.append(s.temperature());
    return values;
}

void SensorChain::setNumbers(const QVector<quint16> &values)
{
    // Values beyond the list are ignored.
    for (int i = 0; i < sensors.size(); ++i) {
        if (i < values.size())
            sensors[i].setNumber(values.at(i));
        else
            sensors[i].forgetNumber();
    }
}

void SensorChain::setTemperatures(const QVector<qint16> &values)
{
    for (int i = 0; i < sensors.size(); ++i) {
        if (i < values.size())
            sensors[i].setTemperature(values.at(i));
        else
            sensors[i].forgetTemperature();
    }
}

void SensorChain::forgetNumbers()
{
    // An empty list sends each position down the forgetting branch.
    setNumbers({});
}

void SensorChain::forgetTemperatures()
{
    setTemperatures({});
}

bool SensorChain::numbersRead() const
{
    // A count of 0 gives true.
    for (int i = 0; i < sensorCount; ++i) {
        if (!sensors.at(i).hasNumber())
            return false;
    }
    return true;
}

bool SensorChain::contains(quint16 number) const
{
    for (const ChainSensor &s : sensors) {
        // An unread position never matches, whatever number() returns for it.
        if (s.hasNumber() && s.number() == number)
            return true;
    }
    return false;
}

ChainSensor *SensorChain::at(int index)
{
    return index >= 0 && index < sensorCount ? &sensors[index] : nullptr;
}

const ChainSensor *SensorChain::at(int index) const
{
    return index >= 0 && index < sensorCount ? &sensors.at(index) : nullptr;
}

void SensorChain::setAt(int index, const ChainSensor &sensor)
{
    if (ChainSensor *s = at(index))
        *s = sensor;
}

void SensorChain::moveNumber(int row, int direction)
{
    if (row < 0 || row >= sensorCount || (direction != ToBeginning && direction != ToEnd))
        return;
    qDebug() << "chain numbers before move" << numbers();
    // Copied first, because the loop's first step overwrites this row.
    const ChainSensor moved = sensors.at(row);
    const int to = direction == ToBeginning ? 0 : sensorCount - 1;
    const int step = to > row ? 1 : -1;
    // With four numbers 5, 6, 7, 8, moving row 2 to the beginning gives 7, 5, 6, 8.
    for (int i = row; i != to; i += step)
        sensors[i].takeNumber(sensors.at(i + step));
    sensors[to].takeNumber(moved);
    qDebug() << "chain numbers after move" << numbers();
}

QStringList SensorChain::listing(int chanel) const
{
    QStringList lines;
    for (int i = 0; i < sensorCount; ++i) {
        // The first letter is a Latin A, as the module's manual writes it.
        lines << QStringLiteral("Aдрес %1 ").arg(toHex(quint32(256 * (chanel + 16) + i), 4))
                     + sensors.at(i).text();
    }
    return lines;
}
