#pragma once

#include <QList>
#include <QModbusDataUnit>
#include <QWidget>

class QLineEdit;
class QListWidget;
class QPushButton;
class RegisterWalk;

// Tries a module's register map by hand: sweeps a fixed table of input and
// holding registers (the module name at 200, the version at 212, ...), one
// read at a time, lists the first value of every answer, and writes one
// number into the sixteen range registers 0x700..0x70F.
//
// "Read array" sweeps the whole table (0..0x907); "Read" goes on from the
// address after the last read sent, up to the end of the table, so that
// it sweeps the whole table before any "Read array" too. The sweep is a
// RegisterWalk: only the answer to the read in flight is kept; a failed
// read is left out of the list and the sweep goes on.
//
// The widget names no slave address and no panel code: its owner connects
// readDataUnit and writeDataUnit to the main window, sets the address and
// registers the widget with setReceiver(code, widget), which ties its
// reads to it.
class ReadTest : public QWidget
{
    Q_OBJECT

public:
    explicit ReadTest(QWidget *parent = nullptr);

    // The reads of the sweep table from `first` to `last` (inclusive), in
    // address order.
    static QList<QModbusDataUnit> sweepReads(uint first, uint last);

    // Forgets the answers of the sweep.
    void clearUnits();
    // Whether a sweep is under way.
    bool isReading() const;

public slots:
    void setDataUnit(QModbusDataUnit unit);
    void readFailed(QModbusDataUnit request);

signals:
    void writeDataUnit(QModbusDataUnit unit);
    void readDataUnit(QModbusDataUnit unit);

private slots:
    void onStartRead();
    void onReadArray();
    void onSent(const QModbusDataUnit &unit);
    void onList();
    void onWriteData();

private:
    uint currentAddr = 0;
    uint endAddr;
    RegisterWalk *walk;
    QPushButton *btRead;
    QPushButton *btReadArray;
    QPushButton *btWrite;
    QLineEdit *edValue;
    QListWidget *list;
};
