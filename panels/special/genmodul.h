#pragma once

#include <QDialog>
#include <QList>
#include <QModbusDataUnit>

#include "packetoutcome.h"

class PacketOutcome;
class QComboBox;
class QLabel;
class QLineEdit;
class RegisterWalk;

namespace Ui {
class GenModul;
}

// Dialog of the pulse generator RI-ZIR, for the slave address it was
// opened on. "Считать" reads the module's address (holding 0x200), baud
// code (0x201, 3..10), protocol (0x205), reset status (0x206) and command
// replies (0x209), one register at a time; "Записать" writes the first
// three back and is open only once a read has filled them; a write of
// them that did not end confirmed reads them again, so the fields show
// what the module holds, and the status line keeps how it ended. "Записать
// параметры  и запустить генератор" writes the levels of logic zero and
// one (0x700, 0x701), the two durations (0x800, 0x801) and the pulse count
// (0x900); the last three as mantissa × 16 + decimal exponent. These are
// never read: the grid is the program the user starts, and all five are
// written as it shows them, one click, or none unless each field holds a
// number that fits its register (one that does not is refused naming its
// field; the ranges the labels give are not checked). For either button
// the status line, four lines high, says how far the writes are ("Запись 2 из
// 5: ID:3 регистр 0x0701") and how the click ended, in the road's words
// (the road tells the status bar and the run log). The module's settings
// and status words show nothing until a read has filled them, and "-"
// where that read failed; failures are named on the status line with the
// address.
// Replies come through setDataUnit(), failed reads through readFailed(),
// under panel code 152, which the opener makes current.
class GenModul : public QDialog
{
    Q_OBJECT

public:
    static constexpr int PanelCode = 152;

    explicit GenModul(int id, QWidget *parent = nullptr);
    ~GenModul() override;

signals:
    void readDataUnit(QModbusDataUnit unit);
    void writeDataUnit(QModbusDataUnit unit);

public slots:
    void setDataUnit(QModbusDataUnit unit);
    void readFailed(QModbusDataUnit request);
    // The road: a write of the generator's program has ended (`error`
    // empty: confirmed).
    void writeFinished(QModbusDataUnit unit, QString error, PacketOutcome::End end);

private slots:
    void onViewData();
    void on_btRead_clicked();
    void on_btExit_clicked();
    void on_brWriteMain_clicked();
    void on_btWrite_clicked();

private:
    struct Field
    {
        int address;
        QLabel *label;         // names the field in a refusal
        QLineEdit *edit;
        QComboBox *exponent;   // null: a plain word
    };

    // The communication registers as the grid shows them.
    QList<QModbusDataUnit> mainUnits() const;
    QList<QModbusDataUnit> settingsReads();
    // The writes `units` of one click: the status line says how far they
    // are and how they ended.
    PacketOutcome *startClick(const QList<QModbusDataUnit> &units);
    void readBack(const QString &outcome);
    QList<Field> fields() const;

    Ui::GenModul *ui;
    int modulID = 0;
    // The clicks under way (the settings, the generator's programs), the
    // oldest first.
    QList<PacketOutcome *> programs;
    // How the settings write that the walk reads back after ended: the
    // status line keeps it while that read runs.
    QString keptOutcome;
    RegisterWalk *walk = nullptr;
};
