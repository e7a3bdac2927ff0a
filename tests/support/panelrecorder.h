#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLCDNumber>
#include <QLineEdit>
#include <QMap>
#include <QModbusDataUnit>
#include <QObject>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <functional>

#include "dialogfixture.h"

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

// The channel grid of an analog input panel: row n + 1 of "gridLayout"
// holds channel n, its value in column 1 and its input state in column 3.
inline QWidget *cell(QWidget *panel, int row, int column)
{
    QLayoutItem *item = child<QGridLayout>(panel, "gridLayout")->itemAtPosition(row, column);
    return item ? item->widget() : nullptr;
}
inline QLCDNumber *lcd(QWidget *panel, int n) { return qobject_cast<QLCDNumber *>(cell(panel, n + 1, 1)); }
inline QLineEdit *state(QWidget *panel, int n) { return qobject_cast<QLineEdit *>(cell(panel, n + 1, 3)); }
inline QComboBox *combo(QWidget *panel, int n) { return child<QComboBox>(panel, QString("combo_%1").arg(n)); }
inline QCheckBox *check(QWidget *panel, int n) { return child<QCheckBox>(panel, QString("check_%1").arg(n)); }
inline QComboBox *rangeAll(QWidget *panel) { return child<QComboBox>(panel, "cbRangeAll"); }

// The number of channel rows the grid shows.
inline int rowCount(QWidget *panel)
{
    int rows = 0;
    while (lcd(panel, rows))
        ++rows;
    return rows;
}

// Picks the differential or the single-ended mode, as the user does.
inline void setDifferential(QWidget *panel, bool diff)
{
    child<QRadioButton>(panel, diff ? "rbDiff" : "rbOne")->setChecked(true);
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

    // Clicks "Считать параметры" and ticks the reads as far as they go.
    void readParams()
    {
        reads.clear();
        child<QPushButton>(panel, "btReadParam")->click();
        tick();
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
