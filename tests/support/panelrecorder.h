#pragma once

#include <QMap>
#include <QModbusDataUnit>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <functional>

// Signal-level test fixture of the analog input panels: stands in for the
// main window and the module behind a panel.

// Colour marks at the start of the panels' value styles.
inline const QString RedColor = QStringLiteral("color:red;");
inline const QString BlueColor = QStringLiteral("color:blue;");
inline const QString GrayColor = QStringLiteral("color:gray;");

inline QString hex4(int value)
{
    return QString("%1").arg(value, 4, 16, QChar('0')).toUpper();
}

// A read request as "HR 0202 x1".
inline QString describeRead(const QModbusDataUnit &u)
{
    const QString type = u.registerType() == QModbusDataUnit::InputRegisters ? "IR" : "HR";
    return QString("%1 %2 x%3").arg(type, hex4(u.startAddress())).arg(u.valueCount());
}

// A written unit as "HR 0202=000A".
inline QString describeWrite(const QModbusDataUnit &u)
{
    QString s = QString("%1 %2").arg(u.registerType() == QModbusDataUnit::HoldingRegisters ? "HR" : "??",
                                     hex4(u.startAddress()));
    for (quint16 v : u.values())
        s += "=" + hex4(v);
    return s;
}

inline QModbusDataUnit holdingReply(int address, quint16 value)
{
    return QModbusDataUnit(QModbusDataUnit::HoldingRegisters, address, QVector<quint16>{value});
}

inline QModbusDataUnit inputReply(const QVector<quint16> &values, int start = 0)
{
    return QModbusDataUnit(QModbusDataUnit::InputRegisters, start, values);
}

// Records everything the panel asks for, in order, and answers its reads
// as the reply dispatch would: at once while the test ticks the panel's
// step timer by hand, else one event-loop turn later. Input registers come
// from `inputValues`; a holding register missing from `registers` gets no
// reply, and `failRead` (when set) plays the main window's failure signal.
template<typename Panel>
class PanelRecorder : public QObject
{
public:
    explicit PanelRecorder(Panel *panel)
        : panel(panel)
    {
        connect(panel, &Panel::setCurrentModul, this, [this](int code) {
            events << QString("code %1").arg(code);
        });
        connect(panel, &Panel::readDataUnit, this, [this](const QModbusDataUnit &unit) {
            events << "read " + describeRead(unit);
            reads << describeRead(unit);
            if (!answering)
                return;
            if (stepping)
                answer(unit);
            else
                QTimer::singleShot(0, this, [this, unit] { answer(unit); });
        });
        connect(panel, &Panel::writeDataUnit, this, [this](const QModbusDataUnit &unit) {
            events << "write " + describeWrite(unit);
            writes << describeWrite(unit);
        });
    }

    void answer(const QModbusDataUnit &unit)
    {
        if (unit.registerType() == QModbusDataUnit::InputRegisters)
            panel->setDataUnit(inputReply(inputValues.mid(0, int(unit.valueCount()))));
        else if (registers.contains(unit.startAddress()))
            panel->setDataUnit(holdingReply(unit.startAddress(), registers.value(unit.startAddress())));
        else if (failRead)
            failRead();
    }

    // The panel's step timer, when it runs.
    QTimer *runningTimer() const
    {
        for (QTimer *timer : panel->template findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (timer->isActive())
                return timer;
        }
        return nullptr;
    }

    // Ticks the step timer by hand for as long as it runs.
    void tick()
    {
        const bool wasStepping = stepping;
        stepping = true;
        for (int n = 0; n < 10000 && runningTimer(); ++n)
            panel->onReadTimer();
        stepping = wasStepping;
    }

    Panel *panel;
    bool answering = true;
    bool stepping = false;
    std::function<void()> failRead;
    QMap<int, quint16> registers;
    QVector<quint16> inputValues;
    QStringList events;
    QStringList reads;
    QStringList writes;
};
