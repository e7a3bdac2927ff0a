#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLCDNumber>
#include <QLineEdit>
#include <QModbusDataUnit>
#include <QRadioButton>
#include <QString>
#include <QVector>

#include "dialogfixture.h"

// The channel grid of the analog input panels, as a test sees it.

// Colour marks at the start of the panels' value styles in the standard
// look (lcdStyle of lcdstyles.h): a value, a negative one, none or off.
inline const QString RedColor = QStringLiteral("color:#c00000;");
inline const QString BlueColor = QStringLiteral("color:#0000ff;");
inline const QString GrayColor = QStringLiteral("color:#707070;");

// Row n + 1 of "gridLayout" holds channel n, its value in column 1 and its
// input state in column 3.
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
