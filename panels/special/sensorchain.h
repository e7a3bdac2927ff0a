#pragma once

#include <QStringList>
#include <QVector>

#include "chainsensor.h"

// One chain of temperature sensors: a fixed number of positions (30 on the
// twelve-channel module), of which the first count() carry a sensor. The
// chain knows nothing of registers; its panel fills it from replies and
// turns it back into register values.
class SensorChain
{
public:
    // Moves of moveNumber().
    static constexpr int ToBeginning = -30;
    static constexpr int ToEnd = 30;

    // A chain of `positions` default positions, all of them counted.
    explicit SensorChain(int positions = 0);

    int size() const { return sensors.size(); }
    int count() const { return sensorCount; }
    // Bounded to 0..size(): positions past the list cannot carry a sensor.
    void setCount(int count);

    // One value per position of the list, whatever count() is (an unread
    // one as ChainSensor holds it).
    QVector<quint16> numbers() const;
    QVector<qint16> temperatures() const;
    // Position i takes values[i]; the positions past the values, which the
    // read should have filled, are unread.
    void setNumbers(const QVector<quint16> &values);
    void setTemperatures(const QVector<qint16> &values);
    void forgetNumbers();
    void forgetTemperatures();
    // True when every counted position has its number from the module.
    bool numbersRead() const;

    bool contains(quint16 number) const;
    // The counted position `index`, or null outside 0..count() - 1.
    ChainSensor *at(int index);
    const ChainSensor *at(int index) const;
    // Copies `sensor` into the counted position `index`; nothing outside.
    void setAt(int index, const ChainSensor &sensor);

    // Moves the number of the counted position `row` to the first position
    // (ToBeginning) or to the last counted one (ToEnd); the numbers between
    // close up, each read or unread as it was. Temperatures stay where they
    // are. Any other row or direction changes nothing.
    void moveNumber(int row, int direction);

    // One line per counted position: "Aдрес 1205 Номер: 7 Температура: 23.5",
    // with the input register that reports the position's number on
    // channel `chanel`.
    QStringList listing(int chanel) const;

private:
    int sensorCount = 0;
    QVector<ChainSensor> sensors;
};
