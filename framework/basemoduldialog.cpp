/*
 * Shows a module's registers from an XML map and lets the user read and write its holding
 * registers one entry at a time. Loading a map fills four lists, and the tables and lamp rows are
 * built from them. A click copies a holding entry into currentUnit and emits a read; the answer
 * comes back later through setDataUnit() or readFailed(), and both ignore anything that does not
 * match currentUnit. A write also takes its address, count and access mode from currentUnit, so a
 * register has to be clicked first.
 */
#include "basemoduldialog.h"
#include "ui_basemoduldialog.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QTableWidget>

#include "convert.h"
#include "dataunits.h"
#include "qledlabel.h"
#include "qledpasive.h"
#include "regdefs.h"
#include "registervalue.h"
#include "rtuxml.h"
#include "wheelguard.h"

namespace {

const QString WriteCaption = QStringLiteral("Запись в регистр");
const int LedCount = 32;
// Access codes are indexes into AccessList; these two are the ones that allow a write.
const int ReadWrite = 0;
const int WriteOnly = 1;

// "WR", "WO" or "RO"; a code the table does not know is read-only.
QString accessText(int access)
{
    return (access >= 0 && access <= 2) ? AccessList[access] : AccessList[2];
}

bool writable(int access)
{
    return access == ReadWrite || access == WriteOnly;
}

QTableWidgetItem *cell(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

} // namespace

BaseModulDialog::BaseModulDialog(QString caption, QString modulName, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::BaseModulDialog)
    , caption(caption)
    , modulName(modulName)
{
    // Creates the widgets used below and connects the slots named on_<object>_<signal> by that
    // name, so renaming a widget in the form or its slot here breaks the link without a compile
    // error.
    ui->setupUi(this);
    setMaximumSize(800, 600);
    setWindowTitle(QStringLiteral("Конфигурация модулей Modbus RTU"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    WheelGuard::guard(this);
    rtuXml = new RTUXML(this);
    rtuXml->setModul(modulName);
    ui->lbStatus->setText(caption);
    ui->lbModulName->setText(QStringLiteral("Модуль: ") + modulName);
    initCoils(0);
    initDInputs(0);
    getUnits();
}

BaseModulDialog::~BaseModulDialog()
{
    delete ui;
}

// The new map is read into a second reader, and the old one is deleted only once that has worked,
// so a failed load leaves the tables, the lamps and the clicked register as they were. An empty
// path counts as a failure.
bool BaseModulDialog::loadMap(const QString &path)
{
    auto *fresh = new RTUXML(this);
    fresh->setModul(modulName);
    if (path.isEmpty() || !fresh->openXmlFile(path)) {
        delete fresh;
        ui->lbStatus->setText(QStringLiteral("Ошибка открытия XML файла ") + path);
        return false;
    }
    delete rtuXml;
    rtuXml = fresh;
    // The rows are new: the register clicked before is no longer on show.
    currentUnit = CorvDataUnit();
    ui->lbStatus->setText(caption);
    getUnits();
    return true;
}

// Each list has to be stored before its viewTable() call, because viewTable() takes the rows from
// the member list that belongs to the table, not from an argument.
void BaseModulDialog::getUnits()
{
    coilUnits = rtuXml->getRegisters(QModbusDataUnit::Coils);
    initCoils(coilUnits.size());
    viewTable(ui->tableCoils, coilUnits.size());

    dInputUnits = rtuXml->getRegisters(QModbusDataUnit::DiscreteInputs);
    initDInputs(dInputUnits.size());
    viewTable(ui->tableDInputs, dInputUnits.size());

    inputUnits = rtuXml->getRegisters(QModbusDataUnit::InputRegisters);
    viewTable(ui->tableInpRegs, inputUnits.size());

    holdingUnits = rtuXml->getRegisters(QModbusDataUnit::HoldingRegisters);
    viewTable(ui->tableHlRegs, holdingUnits.size());
}

void BaseModulDialog::initCoils(int max)
{
    // After qDeleteAll() the list still holds pointers to the deleted lamps, so it must be
    // replaced straight away.
    qDeleteAll(coilLeds);
    coilLeds = createBitLeds(ui->tab, LedCount, max);
    placeBitLeds(ui->gridCoils, coilLeds);
}

void BaseModulDialog::initDInputs(int max)
{
    qDeleteAll(dInputLeds);
    dInputLeds = createPassiveBitLeds(ui->tab_3, LedCount, max);
    placeBitLeds(ui->gridDInputs, dInputLeds);
}

void BaseModulDialog::viewTable(QTableWidget *table, int rows)
{
    // clear() deletes the header texts along with the cells, which is why the labels are set again
    // on each call.
    table->clear();
    table->setRowCount(rows);
    table->setColumnCount(6);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStyleSheet(
            QStringLiteral("color: rgb(0, 30, 200);background-color: rgb(183, 134, 32)"));
    table->setHorizontalHeaderLabels({QStringLiteral("Адрес"), QStringLiteral("Наименование"),
                                      QStringLiteral("Колво"), QStringLiteral("Режим"),
                                      QStringLiteral("Данные"), QStringLiteral("HEX")});
    const int widths[] = {60, 185, 50, 50, 70, 60};
    for (int i = 0; i < 6; ++i)
        table->setColumnWidth(i, widths[i]);

    const QList<CorvDataUnit> *units = nullptr;
    if (table == ui->tableCoils)
        units = &coilUnits;
    else if (table == ui->tableDInputs)
        units = &dInputUnits;
    else if (table == ui->tableInpRegs)
        units = &inputUnits;
    else if (table == ui->tableHlRegs)
        units = &holdingUnits;
    if (!units)
        return;
    for (int row = 0; row < units->size() && row < rows; ++row)
        addRow(row, table, units->at(row));
}

void BaseModulDialog::addRow(int row, QTableWidget *table, CorvDataUnit ru)
{
    // An entry without values is shown as 0. The table shows what the map holds: answers go into
    // currentUnit and do not change these cells.
    const quint16 first = ru.values.isEmpty() ? 0 : ru.values.constFirst();
    table->setItem(row, 0, cell(toHex(quint32(ru.startAddress), 4) + QLatin1Char('h')));
    table->setItem(row, 1, cell(ru.name));
    table->setItem(row, 2, cell(QString::number(ru.valueCount)));
    table->setItem(row, 3, cell(accessText(ru.access)));
    table->setItem(row, 4, cell(QString::number(first)));
    table->setItem(row, 5, cell(QStringLiteral("0x") + toHex(first, 4)));
}

void BaseModulDialog::on_tableHlRegs_itemClicked(QTableWidgetItem *item)
{
    const int row = item ? item->row() : -1;
    if (row < 0 || row >= holdingUnits.size())
        return;
    currentUnit = holdingUnits.at(row);
    QModbusDataUnit unit(currentUnit.registerType, currentUnit.startAddress, currentUnit.values);
    // The constructor takes the count from the number of values, which need not match the
    // register's own count. An entry of count 2 without values would otherwise ask for 0
    // registers.
    unit.setValueCount(currentUnit.valueCount);
    emit readDataUnit(unit);
}

// Only the answer at the clicked register counts; of it, the words that
// arrived, up to the register's count.
void BaseModulDialog::setDataUnit(QModbusDataUnit unit)
{
    if (currentUnit.startAddress < 0 || unit.registerType() != QModbusDataUnit::HoldingRegisters
        || unit.startAddress() != currentUnit.startAddress)
        return;
    // With a count of 2, an answer of four words keeps the first two, and an answer of one word
    // keeps just that one, which viewHL() then shows with a high word of 0.
    const int got = qMin(unitLength(unit), int(currentUnit.valueCount));
    currentUnit.values = unit.values().mid(0, got);
    // Puts the caption back in case an earlier readFailed() left its error text there.
    ui->lbStatus->setText(caption);
    viewHL();
}

// Only the status line changes: the values of the last answer stay on show. A failure for a
// register clicked earlier is ignored, as the user has moved on to another.
void BaseModulDialog::readFailed(QModbusDataUnit request)
{
    if (currentUnit.startAddress < 0 || request.registerType() != QModbusDataUnit::HoldingRegisters
        || request.startAddress() != currentUnit.startAddress)
        return;
    ui->lbStatus->setText(QStringLiteral("Ошибка чтения, регистр 0x") + toHex(quint32(request.startAddress()), 4));
}

// Lists every word of currentUnit, but the number fields use only the first two. Words 0x5678,
// 0x1234 give the 32-bit value 0x12345678, the bytes 12, 34, 56, 78 from edD83 down to edD80, and
// the decimals 4660 (high) and 22136 (low). Missing words count as 0, so an empty answer shows
// zeros.
void BaseModulDialog::viewHL()
{
    const QVector<quint16> words = currentUnit.values;
    ui->listHLR->clear();
    for (int i = 0; i < words.size(); ++i) {
        ui->listHLR->addItem(QStringLiteral("ADDR: 0x") + toHex(quint32(currentUnit.startAddress + i), 4)
                             + QStringLiteral("  DATA: 0x") + QString::number(words.at(i), 16).toUpper());
    }
    // The first register is the low word.
    const quint16 lo = words.value(0);
    const quint16 hi = words.size() >= 2 ? words.at(1) : 0;
    // The cast comes before the shift because a quint16 is promoted to a signed int, which a high
    // word of 0x8000 or more would overflow.
    const quint32 d32 = quint32(hi) << 16 | lo;
    ui->edD32->setText(QStringLiteral("0x") + toHex(d32, 8));
    ui->edD83->setText(QStringLiteral("0x") + toHex(hi >> 8, 2));
    ui->edD82->setText(QStringLiteral("0x") + toHex(hi & 0xFF, 2));
    ui->edD81->setText(QStringLiteral("0x") + toHex(lo >> 8, 2));
    ui->edD80->setText(QStringLiteral("0x") + toHex(lo & 0xFF, 2));
    ui->edD161->setText(QStringLiteral("0x") + toHex(hi, 4));
    ui->edD160->setText(QStringLiteral("0x") + toHex(lo, 4));
    ui->edDHi->setText(QString::number(hi));
    ui->edDLo->setText(QString::number(lo));
    ui->edHLText->setText(registersToText(words));
}

// A word, or a pair low word first as the fields show it.
void BaseModulDialog::on_btWriteHL_clicked()
{
    if (currentUnit.startAddress < 0 || currentUnit.registerType != QModbusDataUnit::HoldingRegisters) {
        QMessageBox::warning(this, WriteCaption, QStringLiteral("Регистр не выбран"));
        return;
    }
    if (!writable(currentUnit.access)) {
        QMessageBox::warning(this, WriteCaption, QStringLiteral("Регистр только для чтения"));
        return;
    }
    const bool hex = ui->chkWriteHlHex->isChecked();
    RegisterField field;
    if (currentUnit.valueCount == 1) {
        field = RegisterField::word(hex);
    } else if (currentUnit.valueCount == 2) {
        // The low word goes first to match viewHL(): 0x12345678 is sent as 0x5678 at the start
        // address and 0x1234 at the next one.
        field = RegisterField::limits(0, 0xFFFFFFFFLL, 2, WordOrder::LowFirst, hex);
    } else {
        QMessageBox::warning(this, WriteCaption, RegisterCountText);
        return;
    }
    const RegisterValue value = readRegisterValue(ui->edWriteHL->text(), field);
    if (!acceptRegisterValue(this, WriteCaption, value))
        return;
    // currentUnit keeps its old values, so the fields show the written value only after a new read
    // is answered.
    emit writeDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, quint16(currentUnit.startAddress), value.words));
}

void BaseModulDialog::on_btOpenXML_clicked()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Открыть XML файл"), QString(),
                                                      QStringLiteral("*.xml"));
    // A cancelled file dialog returns an empty path, which loadMap() would report as an error.
    if (!path.isEmpty())
        loadMap(path);
}

void BaseModulDialog::on_btExit_clicked()
{
    // Hiding keeps the loaded map and the clicked register for the next time the dialog is shown.
    hide();
}
