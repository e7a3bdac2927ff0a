#pragma once

#include <QMap>
#include <QModbusDataUnit>
#include <QPointer>
#include <QWidget>

class QListWidget;
class RTUBaseModul;

// A face for a register map reader: "Read HL" and "Read CO" start its
// passes, "Write" its write, and the list shows the answers of a pass when
// it ends, one line per register in ascending address. The owner sets the
// reader up and keeps it; the widget only drives it.
class ChildBaseModul : public QWidget
{
    Q_OBJECT

public:
    ChildBaseModul(RTUBaseModul *rtuBase, QWidget *parent = nullptr);

    // Fills the register sets with a fixed example (holding registers at 0
    // and 200, input registers at 0 and 0x20) and traces them.
    void testRegisterSets();
    // Register type -> (start address -> unit).
    const QMap<int, QMap<int, QModbusDataUnit>> &registerSets() const { return sets; }

    // The Modbus read function of a register type (0 for none).
    static int readFunction(QModbusDataUnit::RegisterType type);

public slots:
    // Appends one line per register that `unit` carries: address, value and
    // the read function of its type. Connected by the owner where it wants
    // units shown.
    void viewRead(QModbusDataUnit unit);

private slots:
    void onList();

private:
    QListWidget *list;
    QPointer<RTUBaseModul> rtuBase;
    QMap<int, QMap<int, QModbusDataUnit>> sets;
};
