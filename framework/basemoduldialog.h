#pragma once

#include <QDialog>
#include <QList>
#include <QModbusDataUnit>
#include <QString>

#include "bitleds.h"
#include "corvdataunit.h"

class QTableWidget;
class QTableWidgetItem;
class RTUXML;

namespace Ui {
class BaseModulDialog;
}

// The registers of one module type from the XML register map, in four
// tables by register type, with lamp rows for the coils and discrete
// inputs. A click on a holding register reads it; its answer is shown as
// address lines and in several number formats, and a value typed under
// "Данные для записи" is written to it.
//
// The dialog names no panel code: its owner connects it with connectPanel
// and registers it with MainWindow::setReceiver under a code of its own,
// so that the answers to the dialog's reads come back to it. The map is
// loaded with loadMap() (or by the user with "Открыть XML файл").
class BaseModulDialog : public QDialog
{
    Q_OBJECT

public:
    BaseModulDialog(QString caption, QString modulName, QWidget *parent = nullptr);
    ~BaseModulDialog() override;

    // Reads the map at `path` and shows its registers of the module; when
    // it cannot be read, what is shown stays and the status line says so.
    bool loadMap(const QString &path);

    // The register clicked last, with the values of its last answer.
    CorvDataUnit current() const { return currentUnit; }

signals:
    void readDataUnit(QModbusDataUnit unit);
    void writeDataUnit(QModbusDataUnit unit);
    void setCurrentID(int id);
    void setCurrentModul(int c_modul);

public slots:
    void setDataUnit(QModbusDataUnit unit);
    void readFailed(QModbusDataUnit request);

private slots:
    void initCoils(int max);
    void viewTable(QTableWidget *table, int rows);
    void viewHL();
    void addRow(int row, QTableWidget *table, CorvDataUnit ru);
    void initDInputs(int max);
    void getUnits();
    void on_btExit_clicked();
    void on_btOpenXML_clicked();
    void on_btWriteHL_clicked();
    void on_tableHlRegs_itemClicked(QTableWidgetItem *item);

private:
    Ui::BaseModulDialog *ui;
    QString caption;
    QString modulName;
    RTUXML *rtuXml;
    BitLeds coilLeds;
    PassiveBitLeds dInputLeds;
    CorvDataUnit currentUnit;
    QList<CorvDataUnit> coilUnits;
    QList<CorvDataUnit> dInputUnits;
    QList<CorvDataUnit> inputUnits;
    QList<CorvDataUnit> holdingUnits;
};
