#include "umodul.h"
#include "columnwidths.h"
#include "ui_umodul.h"

#include <QBrush>
#include <QColor>
#include <QDebug>
#include <QFile>
#include <QHeaderView>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QTimer>

#include <cstring>

#include "accentcolors.h"
#include "convert.h"
#include "dataunits.h"
#include "modulform.h"
#include "packetoutcome.h"
#include "registervalue.h"
#include "registerwalk.h"
#include "rtuxml.h"
#include "userwrite.h"

namespace {

enum Column { ColAddress, ColName, ColAccess, ColLength, ColType, ColData, ColNew, ColumnCount };

const int InitialRows = 50;
// The columns' widths at least.
const QVector<int> ColumnWidths = {60, 260, 60, 60, 80, 100, 100};
const int StepMs = 10;
const int FillDelayMs = 2000;

bool sameRead(const QModbusDataUnit &a, const QModbusDataUnit &b)
{
    return a.isValid() && a.registerType() == b.registerType() && a.startAddress() == b.startAddress();
}

QStandardItem *fixedItem(const QString &text, bool centred = true)
{
    auto *item = new QStandardItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    if (centred)
        item->setTextAlignment(Qt::AlignCenter);
    return item;
}

// Two characters per register, high byte first, up to the first zero byte.
QString latinText(const QVector<quint16> &values)
{
    QByteArray bytes;
    for (quint16 v : values) {
        bytes.append(char(v >> 8));
        bytes.append(char(v & 0xFF));
    }
    const int end = bytes.indexOf('\0');
    return QString::fromLatin1(end < 0 ? bytes : bytes.left(end));
}

} // namespace

UModul::UModul(QString xmlPath, QString modulName, QWidget *parent)
    : QWidget(parent)
    , modulName(modulName)
    , xmlPath(xmlPath)
    , ui(new Ui::UModul)
{
    ui->setupUi(this);
    ui->lbModulName->setText(modulName);
    rtuXml = new RTUXML(this);
    openFile();
    initObject();
    if (mapStatus.isEmpty() && modulName.isEmpty())
        mapStatus = QStringLiteral("Модуль не выбран");
    else if (mapStatus.isEmpty() && !rtuXml->getModulNames().contains(modulName))
        mapStatus = QStringLiteral("Модуль не найден в файле XML: ") + modulName;
    selectModul(modulName);
    // The frame warns, as every frame does, when the module at its address
    // names itself as another type than the one whose registers this is.
    if (ModulForm *frame = ModulForm::of(parent); frame && !modulName.isEmpty())
        frame->setNameCheck([name = modulName](const QString &read) { return nameFits(name, read); });
    // The opener wires the panel after it is built: the map's state goes
    // out once the event loop runs again, when someone listens.
    if (!mapStatus.isEmpty())
        QMetaObject::invokeMethod(this, [this] { emit sendStatus(mapStatus); }, Qt::QueuedConnection);
}

UModul::~UModul()
{
    delete ui;
}

void UModul::openFile()
{
    if (!QFile::exists(xmlPath))
        mapStatus = QStringLiteral("Файл XML не найден!");
    else if (!rtuXml->openXmlFile(xmlPath))
        mapStatus = QStringLiteral("Ошибка чтения файла!");
}

void UModul::initObject()
{
    model = new QStandardItemModel(InitialRows, ColumnCount, this);
    const QStringList captions = {QStringLiteral("Адрес"), QStringLiteral("Наименование"), QStringLiteral("R/W"),
                                  QStringLiteral("Длина"), QStringLiteral("Тип"), QStringLiteral("Данные"),
                                  QStringLiteral("Нов.знач.")};
    for (int c = 0; c < ColumnCount; ++c)
        model->setHeaderData(c, Qt::Horizontal, captions.at(c), Qt::EditRole);
    ui->tableView->setModel(model);
    fitColumnWidths(ui->tableView, ColumnWidths);
    ui->tableView->verticalHeader()->hide();

    for (QRadioButton *rb : {ui->rbAll, ui->rbDI, ui->rbCO, ui->rbIR, ui->rbHL})
        connect(rb, &QRadioButton::clicked, this, &UModul::rbFilter);

    walk = new RegisterWalk(PanelCode, this);
    walk->setFailurePolicy(RegisterWalk::ContinueOnFailure);
    walk->setStepInterval(StepMs);
    connect(walk, &RegisterWalk::setCurrentModul, this, &UModul::setCurrentModul);
    connect(walk, &RegisterWalk::readDataUnit, this, [this](const QModbusDataUnit &unit) {
        ++passPos;
        emit readDataUnit(unit);
    });
    connect(walk, &RegisterWalk::sendStatus, this, &UModul::sendStatus);
    // A pass ends by itself or PassLimitMs after it began, whichever
    // comes first.
    walk->setTimeLimit(PassLimitMs);
    connect(walk, &RegisterWalk::finished, this, &UModul::onPassEnded);
    connect(walk, &RegisterWalk::timedOut, this, &UModul::onPassEnded);

    // The table is filled once, a while after the frame opens, unless a
    // pick has filled it by then; no register is read for it.
    QTimer::singleShot(FillDelayMs, this, [this] {
        if (!tableReady)
            updataTable();
    });
}

void UModul::selectModul(QString name)
{
    rtuXml->setModul(name);
    rbFilter();
}

void UModul::rbFilter()
{
    QModbusDataUnit::RegisterType type = QModbusDataUnit::Invalid;
    if (ui->rbDI->isChecked())
        type = QModbusDataUnit::DiscreteInputs;
    else if (ui->rbCO->isChecked())
        type = QModbusDataUnit::Coils;
    else if (ui->rbIR->isChecked())
        type = QModbusDataUnit::InputRegisters;
    else if (ui->rbHL->isChecked())
        type = QModbusDataUnit::HoldingRegisters;
    registers = rtuXml->getRegisters(type);
    if (tableReady)
        updataTable();
    if (readAllOn)
        startPass();
}

void UModul::updataTable()
{
    model->setRowCount(registers.size());
    for (int row = 0; row < registers.size(); ++row) {
        const CorvDataUnit &unit = registers.at(row);
        model->setItem(row, ColAddress, fixedItem(QStringLiteral("0x") + toHex(quint32(unit.startAddress), 4)));
        model->setItem(row, ColName, fixedItem(unit.name, false));
        QStandardItem *access = nullptr;
        // Shades that read on the table's background in either theme.
        QWidget *cells = ui->tableView->viewport();
        switch (unit.access) {
        case 0:
            access = fixedItem(QStringLiteral("RW"));
            access->setForeground(QBrush(accentColor(Accent::Green, cells)));
            break;
        case 1:
            access = fixedItem(QStringLiteral("WO"));
            access->setForeground(QBrush(accentColor(Accent::Red, cells)));
            break;
        case 2:
            access = fixedItem(QStringLiteral("RO"));
            access->setForeground(QBrush(accentColor(Accent::Blue, cells)));
            break;
        default:
            access = fixedItem(QStringLiteral("-"));
            break;
        }
        model->setItem(row, ColAccess, access);
        model->setItem(row, ColLength, fixedItem(QString::number(unit.valueCount)));
        model->setItem(row, ColType, fixedItem(unit.dataType));
        model->setItem(row, ColData, fixedItem(QStringLiteral("-")));
        auto *typed = new QStandardItem(QString());
        typed->setTextAlignment(Qt::AlignCenter);
        model->setItem(row, ColNew, typed);
    }
    fitColumnWidths(ui->tableView, ColumnWidths);
    tableReady = true;
}

// ---------------------------------------------------------------------------
// Reading

bool UModul::passRunning() const
{
    return walk->isRunning();
}

void UModul::on_btReadAll_clicked()
{
    if (refuseWithoutMap(QStringLiteral("Чтение")))
        return;
    // The delayed fill must not come after the values of this pass.
    if (!tableReady)
        updataTable();
    readAllOn = true;
    startPass();
}

// One pass over the readable registers of the table, in table order.
void UModul::startPass()
{
    QList<QModbusDataUnit> reads;
    passRows.clear();
    for (int row = 0; row < registers.size(); ++row) {
        const CorvDataUnit &unit = registers.at(row);
        if (unit.access == 1 || unit.registerType == QModbusDataUnit::Invalid)
            continue;
        reads << QModbusDataUnit(unit.registerType, unit.startAddress, quint16(unit.valueCount));
        passRows << row;
        // Unread until this pass has read it.
        if (row < model->rowCount())
            showData(row, QStringLiteral("-"));
    }
    passPos = -1;
    ui->btReadAll->setEnabled(false);
    walk->start(reads);
}

void UModul::onPassEnded()
{
    ui->btReadAll->setEnabled(true);
}

void UModul::setDataUnit(QModbusDataUnit unit)
{
    const QModbusDataUnit asked = walk->pending();
    const int row = sameRead(asked, unit) ? passRows.value(passPos, -1) : -1;
    // Anything but the answer to the read in flight changes nothing.
    if (!walk->takeReply(unit) || row < 0 || row >= registers.size() || row >= model->rowCount())
        return;
    // A short answer brought no value of the register: unread. Of a long
    // one, the registers asked for.
    const int length = int(asked.valueCount());
    if (unitLength(unit) < length) {
        showData(row, QStringLiteral("-"));
        return;
    }
    showData(row, replyText(QModbusDataUnit::RegisterType(registers.at(row).registerType), registers.at(row).dataType,
                            unit.values().mid(0, length)));
}

// A failed read of the pass: its row shows unread, and the pass goes on
// with the next register.
void UModul::readFailed(QModbusDataUnit request)
{
    const int row = sameRead(walk->pending(), request) ? passRows.value(passPos, -1) : -1;
    if (!walk->takeFailure(request) || row < 0 || row >= model->rowCount())
        return;
    showData(row, QStringLiteral("-"));
}

// A value under "Данные": the column widens to show it whole (a block of
// 16 inputs), as far as it must; the table scrolls sideways only when its
// own width cannot hold it.
void UModul::showData(int row, const QString &text)
{
    model->setItem(row, ColData, fixedItem(text));
    QTableView *table = ui->tableView;
    const int needed = table->sizeHintForIndex(model->index(row, ColData)).width() + (table->showGrid() ? 1 : 0);
    if (table->columnWidth(ColData) < needed)
        table->setColumnWidth(ColData, needed);
}

bool UModul::nameFits(const QString &mapName, const QString &readName)
{
    const QString chosen = mapName.trimmed();
    const QString read = readName.trimmed();
    if (chosen.isEmpty() || read.isEmpty())
        return true;
    return chosen.contains(read, Qt::CaseInsensitive) || read.contains(chosen, Qt::CaseInsensitive);
}

void UModul::responceError()
{
    QMessageBox::warning(this, QStringLiteral("Modbus RTU"), QStringLiteral("Ошибка чтения!"));
}

// By the register type and the map's data type: bits as digits, "string"
// as text, "float" as a number per two registers, "int16" and "uint16" as
// decimals per register, "int32" and "uint32" as decimals of two registers
// (low word first), anything else in hexadecimal (two registers as one
// value, low word first).
QString UModul::replyText(QModbusDataUnit::RegisterType type, const QString &dataType, const QVector<quint16> &values)
{
    if (values.isEmpty())
        return QString();
    QStringList parts;
    if (type == QModbusDataUnit::Coils || type == QModbusDataUnit::DiscreteInputs) {
        for (quint16 v : values)
            parts << QString::number(v ? 1 : 0);
        return parts.join(QLatin1Char(' '));
    }
    if (dataType == QLatin1String("string"))
        return latinText(values);
    const bool pairs = values.size() % 2 == 0;
    auto pairAt = [&values](int i) { return quint32(values.at(i + 1)) << 16 | values.at(i); };
    if (dataType == QLatin1String("float") && pairs) {
        for (int i = 0; i < values.size(); i += 2) {
            float f = 0;
            const quint32 word = pairAt(i);
            std::memcpy(&f, &word, sizeof f);
            parts << QString::number(double(f), 'g', 5);
        }
    } else if ((dataType == QLatin1String("int32") || dataType == QLatin1String("uint32")) && pairs) {
        for (int i = 0; i < values.size(); i += 2) {
            parts << (dataType == QLatin1String("int32") ? QString::number(qint32(pairAt(i)))
                                                          : QString::number(pairAt(i)));
        }
    } else if (dataType == QLatin1String("int16")) {
        for (quint16 v : values)
            parts << QString::number(qint16(v));
    } else if (dataType == QLatin1String("uint16")) {
        for (quint16 v : values)
            parts << QString::number(v);
    } else if (values.size() == 2) {
        parts << QStringLiteral("0x") + toHex(pairAt(0), 8);
    } else {
        for (quint16 v : values)
            parts << QStringLiteral("0x") + toHex(v, 4);
    }
    return parts.join(QLatin1Char(' '));
}

// ---------------------------------------------------------------------------
// Writing

UModul::RowWrite UModul::convertRow(const CorvDataUnit &unit, const QString &text, bool hex)
{
    RowWrite result;
    if (unit.access == 2 || unit.registerType == QModbusDataUnit::DiscreteInputs
        || unit.registerType == QModbusDataUnit::InputRegisters) {
        result.readOnly = true;
        result.error = QStringLiteral("readonly");
        return result;
    }
    const int count = int(unit.valueCount);
    if (unit.registerType == QModbusDataUnit::Invalid || count < 1) {
        result.error = RegisterCountText;
        return result;
    }
    if (unit.dataType == QLatin1String("string")) {
        const QByteArray bytes = text.toLatin1();
        if (bytes.size() > 2 * count) {
            result.error = QStringLiteral("Строка длиннее %1 символов").arg(2 * count);
            return result;
        }
        result.words.fill(0, count);
        for (int i = 0; i < bytes.size(); ++i) {
            const quint16 byte = quint8(bytes.at(i));
            result.words[i / 2] |= (i % 2 == 0) ? quint16(byte << 8) : byte;
        }
        result.ok = true;
        return result;
    }

    RegisterField field;
    if (count == 1) {
        if (unit.registerType == QModbusDataUnit::Coils)
            field = RegisterField::limits(0, 1, 1, WordOrder::HighFirst, hex);
        else if (unit.dataType == QLatin1String("int16"))
            field = RegisterField::signedWord(hex);
        else
            field = RegisterField::word(hex);
    } else if (count == 2 && unit.registerType == QModbusDataUnit::HoldingRegisters) {
        // Low word first, as the table reads two-register values.
        if (unit.dataType == QLatin1String("float") && !hex)
            field = RegisterField::float32(WordOrder::LowFirst);
        else
            field = RegisterField::pair(WordOrder::LowFirst, hex);
    } else {
        result.error = RegisterCountText;
        return result;
    }
    const RegisterValue value = readRegisterValue(text, field);
    result.ok = value.ok;
    result.words = value.words;
    result.error = value.error;
    return result;
}

// Every typed row is checked before anything goes out: one that cannot be
// written stops the whole write and keeps what was typed.
void UModul::on_btWriteAll_clicked()
{
    if (refuseWithoutMap(QStringLiteral("Запись данных")))
        return;
    ui->btWriteAll->setEnabled(false);
    QList<QPair<int, QVector<quint16>>> planned;
    QList<int> readOnlyRows;
    const int rows = tableReady ? qMin(model->rowCount(), registers.size()) : 0;
    for (int row = 0; row < rows; ++row) {
        const QStandardItem *typed = model->item(row, ColNew);
        const QString text = typed ? typed->text() : QString();
        if (text.isEmpty() || text == QLatin1String("readonly"))
            continue;
        const CorvDataUnit &unit = registers.at(row);
        const RowWrite w = convertRow(unit, text, ui->chkHex->isChecked());
        if (w.readOnly) {
            readOnlyRows << row;
            continue;
        }
        if (!w.ok) {
            QMessageBox::warning(this, QStringLiteral("Запись данных"),
                                 w.error + QStringLiteral(", регистр 0x") + toHex(quint32(unit.startAddress), 4));
            ui->btWriteAll->setEnabled(true);
            return;
        }
        planned.append(qMakePair(row, w.words));
    }

    for (int row : qAsConst(readOnlyRows))
        model->setItem(row, ColNew, new QStandardItem(QStringLiteral("readonly")));
    if (planned.isEmpty()) {
        tellStatus(readOnlyRows.isEmpty() ? QStringLiteral("Нет новых значений для записи (столбец «Нов.знач.»)")
                                          : QStringLiteral("Регистры только для чтения: ничего не записано"));
        ui->btWriteAll->setEnabled(true);
        return;
    }
    emit setCurrentModul(PanelCode);
    // All of them are out before the first outcome can come (a refusal
    // comes at once).
    // What was typed stays under "Нов.знач." until its write is confirmed.
    QList<QModbusDataUnit> units;
    for (const auto &p : qAsConst(planned)) {
        const CorvDataUnit &unit = registers.at(p.first);
        units << QModbusDataUnit(unit.registerType, quint16(unit.startAddress), p.second);
        writesOut.add(units.last(), {model->item(p.first, ColNew)->text()});
    }
    // Each write carries one register block, all of it typed here.
    UserWrite typedOnly;
    for (const QModbusDataUnit &unit : qAsConst(units))
        emit writeDataUnit(unit);
    ui->btWriteAll->setEnabled(true);
}

int UModul::rowOf(const QModbusDataUnit &unit) const
{
    const int rows = tableReady ? qMin(model->rowCount(), registers.size()) : 0;
    for (int row = 0; row < rows; ++row) {
        const CorvDataUnit &r = registers.at(row);
        if (r.registerType == unit.registerType() && r.startAddress == int(unit.startAddress())
            && int(r.valueCount) == int(unit.valueCount()))
            return row;
    }
    return -1;
}

// A confirmed write shows its value under "Данные": what the module now
// holds; one that went out and may have been taken all the same (no
// answer, or an exception that leaves it open) shows "-" there, as
// nothing is known of it until the next read. The status line says how the writes ended once the last one has.
void UModul::writeFinished(QModbusDataUnit unit, QString error, PacketOutcome::End end)
{
    QStringList typed;
    if (!writesOut.take(unit, &typed))
        return;
    const QString where = QStringLiteral("регистр 0x") + toHex(quint32(unit.startAddress()), 4);
    if (error.isEmpty()) {
        writesDone << where;
        const int row = rowOf(unit);
        if (row >= 0) {
            const CorvDataUnit &r = registers.at(row);
            showData(row, replyText(QModbusDataUnit::RegisterType(r.registerType), r.dataType,
                                    unit.values().mid(0, unitLength(unit))));
            // Written: what was typed for it is done with, unless the user
            // has typed another value since.
            TypedWrites::clearWritten(model, row, ColNew, typed);
        }
    } else {
        writeErrors << PacketOutcome::failureHeadline(end) + QStringLiteral(": ") + where + QStringLiteral(" - ") + error;
        // A write that went out and was not confirmed may have been taken
        // (or half taken): what the row showed before is no longer known.
        // One the module refused left it as it was.
        const int row = rowOf(unit);
        if (end == PacketOutcome::End::Unconfirmed && row >= 0)
            showData(row, QStringLiteral("-"));
    }
    if (!writesOut.isEmpty())
        return;
    QString text;
    if (!writeErrors.isEmpty()) {
        text = writeErrors.join(QStringLiteral("; "));
        if (!writesDone.isEmpty())
            text += QStringLiteral("; записано: ") + writesDone.join(QStringLiteral(", "));
    } else {
        text = QStringLiteral("Записано: ") + writesDone.join(QStringLiteral(", "));
    }
    const bool ok = writeErrors.isEmpty();
    writesDone.clear();
    writeErrors.clear();
    ModulForm::writerWordFor(this, text, ok);
}

void UModul::tellStatus(const QString &text)
{
    ModulForm::statusShowFor(this, text);
}

bool UModul::refuseWithoutMap(const QString &caption)
{
    if (hasMap())
        return false;
    const QString text = QStringLiteral("Сначала выберите карту регистров: ") + mapStatus;
    tellStatus(text);
    QMessageBox::warning(this, caption, text);
    return true;
}
