#include "kxchain.h"
#include "columnwidths.h"
#include "ui_kxchain.h"

#include <QDateTime>
#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QHideEvent>
#include <QMessageBox>
#include <QTableWidgetItem>

#include "convert.h"
#include "dataunits.h"
#include "lcdstyles.h"
#include "packetoutcome.h"
#include "registervalue.h"
#include "registerpoll.h"
#include "registerwalk.h"
#include "userwrite.h"
#include "wheelguard.h"
#include "wholefile.h"

namespace {

const int RegTemps = 1;
const int RegName = 200;
const int RegVersion = 212;
const int RegCount = 256;
const int RegNumbers = 257;
const int RegAddress = 512;

const int StartDelay = 1000;
// The table's columns are at least this wide.
const QVector<int> ColumnWidths = {80, 80, 160, 100};

const QString DataTitle = QStringLiteral("Чтение данных из подвески");
} // namespace

kxChain::kxChain(int id, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::kxChain)
    , modulID(id)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Модуль подвески ZI30RU"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    WheelGuard::guard(this);
    ui->edAddr->setText(QString::number(id));
    for (QLineEdit *edit : {ui->edName, ui->edVersion, ui->edCount})
        edit->setText(NoReadingText);
    ui->table->horizontalHeaderItem(3)->setBackground(QColor(170, 255, 127));
    // A write's outcome that does not fit keeps why it ended in view.
    ui->lbStatus->setKeepEnd(true);
    fitColumnWidths(ui->table, ColumnWidths);

    nameWalk = newWalk();
    countWalk = newWalk();
    dataWalk = newWalk();
    connect(nameWalk, &RegisterWalk::finished, this, &kxChain::onSetName);
    connect(countWalk, &RegisterWalk::finished, this, &kxChain::onCountRead);
    connect(dataWalk, &RegisterWalk::finished, this, &kxChain::onDataRead);

    // The first read, a while after opening; a child of the dialog: closed
    // within its first second, it reads nothing.
    startRead = new RegisterPoll(PanelCode, this);
    startRead->setSingleShot(true);
    startRead->setPeriod(StartDelay);
    startRead->setPass(nameWalk, [this] {
        nameWalk->clearReplies();
        return nameReads();
    });
    startRead->start();
}

kxChain::~kxChain()
{
    delete ui;
}

QList<QModbusDataUnit> kxChain::nameReads()
{
    return {holdingRegistersUnit(RegName, 4), holdingRegistersUnit(RegVersion, 3)};
}

RegisterWalk *kxChain::newWalk()
{
    auto *walk = new RegisterWalk(PanelCode, this);
    walk->setFailurePolicy(RegisterWalk::StopOnFailure);
    connect(walk, &RegisterWalk::setCurrentModul, this, &kxChain::setCurrentModul);
    connect(walk, &RegisterWalk::readDataUnit, this, &kxChain::readDataUnit);
    connect(walk, &RegisterWalk::sendStatus, this, &kxChain::showStatus);
    return walk;
}

// The dialog's status line, with the address the dialog talks to.
void kxChain::showStatus(const QString &text)
{
    ui->lbStatus->setText(QStringLiteral("ID %1: ").arg(modulID) + text);
}

// One operation at a time: starting one abandons the others, whose late
// answers their walks swallow.
void kxChain::startOnly(RegisterWalk *walk, const QList<QModbusDataUnit> &reads)
{
    for (RegisterWalk *other : {nameWalk, countWalk, dataWalk}) {
        if (other != walk)
            other->stop();
    }
    ui->lbStatus->clear();
    walk->clearReplies();
    walk->start(reads);
}

void kxChain::setDataUnit(QModbusDataUnit unit)
{
    for (RegisterWalk *walk : {nameWalk, countWalk, dataWalk}) {
        if (walk->takeReply(unit))
            return;
    }
    qDebug() << "kxChain: reply not asked for, dropped:" << unit.registerType() << unit.startAddress();
}

// A walk stopped by a failed read shows what it read and marks the rest
// unread.
void kxChain::readFailed(QModbusDataUnit request)
{
    if (nameWalk->takeFailure(request)) {
        if (!nameWalk->isRunning())
            onSetName();
    } else if (countWalk->takeFailure(request)) {
        if (!countWalk->isRunning())
            onCountRead();
    } else if (dataWalk->takeFailure(request) && !dataWalk->isRunning()) {
        onDataRead();
    }
}

int kxChain::rowCount() const
{
    return qMin(sensorCount, MaxSensors);
}

// --- name -------------------------------------------------------------------

void kxChain::on_btReadName_clicked()
{
    startOnly(nameWalk, nameReads());
}

void kxChain::onSetName()
{
    const QMap<int, QModbusDataUnit> &units = nameWalk->replies();
    ui->edName->setText(units.contains(RegName) ? registersToText(units.value(RegName).values()) : NoReadingText);
    ui->edVersion->setText(units.contains(RegVersion) ? registersToText(units.value(RegVersion).values()) : NoReadingText);
}

// --- count and data ---------------------------------------------------------

// A command the module takes; the count it had is gone until read again.
void kxChain::on_btFind_clicked()
{
    sensorCount = 0;
    countKnown = false;
    searching = true;
    ui->edCount->setText(QStringLiteral("поиск..."));
    UserWrite command;
    writeUnit(holdingValueUnit(RegCount, 0xFFFF));
}

void kxChain::writeUnit(const QModbusDataUnit &unit)
{
    ui->lbStatus->setText(PacketOutcome::progressText(1, 1, modulID, unit));
    emit writeDataUnit(unit);
}

// Each write of the dialog is a click of its own. A search that ended,
// however, leaves the count unknown until it is read.
void kxChain::writeFinished(QModbusDataUnit unit, QString error, PacketOutcome::End end)
{
    ui->lbStatus->setText(PacketOutcome::outcomeText(modulID, {unit}, {error}, {end}));
    if (searching && unit.registerType() == QModbusDataUnit::HoldingRegisters && unit.startAddress() == RegCount) {
        searching = false;
        ui->edCount->setText(NoReadingText);
    }
}

void kxChain::on_btGetCount_clicked()
{
    startOnly(countWalk, {holdingRegistersUnit(RegCount, 1)});
}

// A count that did not come is unknown: the data need a new count read.
bool kxChain::takeCount(const RegisterWalk *walk)
{
    searching = false;
    quint16 count = 0;
    if (!walk->word(RegCount, &count)) {
        sensorCount = 0;
        countKnown = false;
        ui->edCount->setText(NoReadingText);
        return false;
    }
    sensorCount = count;
    countKnown = true;
    qDebug() << "chain sensors" << sensorCount;
    ui->edCount->setText(QString::number(sensorCount));
    return true;
}

// The table takes the new count; rows the last data read did not fill
// show unread.
void kxChain::onCountRead()
{
    if (!takeCount(countWalk))
        return;
    if (sensorCount > MaxSensors)
        QMessageBox::information(this, DataTitle,
                                 QStringLiteral("Модуль сообщил %1 датчиков, читаются первые 125").arg(sensorCount));
    onViewTable(rowCount());
}

void kxChain::on_btReadAll_clicked()
{
    if (sensorCount == 0) {
        QMessageBox::information(this, DataTitle, QStringLiteral("Нет доступных датчиков, требуетсмя поиск"));
        return;
    }
    dataRows = rowCount();
    const quint8 n = quint8(dataRows);
    startOnly(dataWalk, {holdingRegistersUnit(RegTemps, n), holdingRegistersUnit(RegCount, 1),
                         holdingRegistersUnit(RegNumbers, n)});
}

// The end of a data read, whole or stopped by a failed read: the rows hold
// only what this read brought. A row it did not fill (a short answer, a
// failed read, a count that grew meanwhile) shows unread.
void kxChain::onDataRead()
{
    const QMap<int, QModbusDataUnit> &units = dataWalk->replies();
    mapRows.clear();
    if (units.contains(RegTemps)) {
        const QModbusDataUnit unit = units.value(RegTemps);
        for (int i = 0; i < qMin(dataRows, unitLength(unit)); ++i)
            mapRows[i].setTemperature(unit.value(i));
    }
    if (units.contains(RegNumbers)) {
        const QModbusDataUnit unit = units.value(RegNumbers);
        for (int i = 0; i < qMin(dataRows, unitLength(unit)); ++i)
            mapRows[i].setNumber(unit.value(i));
    }
    // The count read with the data counts from now on; without it the
    // table keeps the rows asked for.
    onViewTable(takeCount(dataWalk) ? rowCount() : dataRows);
}

void kxChain::onViewTable(int n)
{
    tableRows = n;
    ui->table->setRowCount(n);
    for (int i = 0; i < n; ++i) {
        const ChainRow r = mapRows.value(i);
        const QString cells[] = {r.dec(), r.hasNumber() ? QStringLiteral("0x") + r.hex() : r.hex(),
                                 r.hasNumber() ? QStringLiteral("0b") + r.bin() : r.bin(), r.temperatureText()};
        for (int c = 0; c < 4; ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment(Qt::AlignCenter);
            ui->table->setItem(i, c, item);
        }
    }
    fitColumnWidths(ui->table, ColumnWidths);
}

void kxChain::on_btWriteAddr_clicked()
{
    const RegisterValue v = readRegisterValue(ui->edAddr->text(), RegisterField::limits(1, 247));
    if (!acceptRegisterValue(this, windowTitle(), v))
        return;
    UserWrite typed;
    writeUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, RegAddress, v.words));
}

void kxChain::on_btExit_clicked()
{
    hide();
}

void kxChain::hideEvent(QHideEvent *event)
{
    // Closed, the dialog reads nothing more.
    if (!event->spontaneous()) {
        startRead->stop();
        for (RegisterWalk *walk : {nameWalk, countWalk, dataWalk})
            walk->stop();
    }
    QDialog::hideEvent(event);
}

// --- report -----------------------------------------------------------------

QStringList kxChain::reportLines(const QString &stamp, const QString &count, int rowCount,
                                 const QMap<int, ChainRow> &rows)
{
    QStringList lines = {QStringLiteral("Тест подвески ") + stamp, QStringLiteral("Количество датчиков: ") + count,
                         QStringLiteral("Данные подвески")};
    for (int i = 0; i < rowCount; ++i) {
        const ChainRow r = rows.value(i);
        lines << QStringLiteral("%1 Dec: %2 Hex: %3 Bin: %4 Temp: %5")
                     .arg(i < 10 ? QStringLiteral("0") + QString::number(i) : QString::number(i), r.dec(), r.hex(),
                          r.bin(), r.temperatureText());
    }
    return lines;
}

QString kxChain::reportFileName(const QString &stamp)
{
    return QStringLiteral("test_") + stamp + QStringLiteral(".txt");
}

QString kxChain::withReportSuffix(const QString &path)
{
    if (path.isEmpty() || path.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
        return path;
    return path + QStringLiteral(".txt");
}

bool kxChain::writeReport(const QString &path, const QStringList &lines, QString *reason)
{
    QByteArray text;
    for (const QString &line : lines)
        text += line.toUtf8() + '\n';
    return writeWholeFile(path, text, reason);
}

// The report says what the dialog shows: a count not read is "-". A name
// typed without a suffix gets ".txt" in the file dialog, which asks before
// replacing a file of that name; a name with another suffix ("chain.v2")
// gets it here, and the dialog asks itself, "Нет" first.
void kxChain::on_btSaveFile_clicked()
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy_MM_dd_HH_mm_ss"));
    QFileDialog dialog(this, QStringLiteral("Сохранить"), QString(), QStringLiteral("*.txt"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.selectFile(reportFileName(stamp));
    // A save declined (or failed, below) replaces the text of one that
    // succeeded before: the line tells how the last click ended.
    const QString notSaved = QStringLiteral("Отчёт не сохранён");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        ui->lbStatus->setText(notSaved);
        return;
    }
    const QString chosen = dialog.selectedFiles().constFirst();
    const QString path = withReportSuffix(chosen);
    if (path.isEmpty()) {
        ui->lbStatus->setText(notSaved);
        return;
    }
    const QString caption = QStringLiteral("Сохранение файла");
    if (path != chosen && QFileInfo::exists(path)
        && QMessageBox::question(this, caption, QStringLiteral("Файл %1 уже существует. Заменить?").arg(path),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                   != QMessageBox::Yes) {
        ui->lbStatus->setText(notSaved + QStringLiteral(": ") + path);
        return;
    }
    const QString count = countKnown ? QString::number(sensorCount) : NoReadingText;
    QString reason;
    if (!writeReport(path, reportLines(stamp, count, tableRows, mapRows), &reason)) {
        const QString text = QStringLiteral("Ошибка записи файла ") + path + QStringLiteral(": ") + reason;
        ui->lbStatus->setText(text);
        QMessageBox::warning(this, caption, text);
        return;
    }
    ui->lbStatus->setText(QStringLiteral("Отчёт сохранён: ") + path);
}
