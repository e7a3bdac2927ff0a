#include "multitester.h"
#include "ui_multitester.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QGridLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>

#include <algorithm>

#include "registerpoll.h"
#include "registervalue.h"
#include "rtupdu.h"
#include "wholefile.h"
#include "windowfit.h"

namespace {

const char Caption[] = "Мультиметр";
const char FileName[] = "/multi.json";

// The header labels take grid row 0; row n of the list is grid row n.
const int HeaderRows = 1;
// The column of the displays, which takes the room to spare.
const int DisplayColumn = 7;

// Writes `content` to `path` whole or not at all; the message in `error`.
bool writeWhole(const QString &path, const QByteArray &content, QString *error)
{
    QString reason;
    if (writeWholeFile(path, content, &reason))
        return true;
    *error = QStringLiteral("Ошибка записи файла ") + path + QStringLiteral(": ") + reason;
    return false;
}

// The start address of a row: hexadecimal 0..FFFF, "0x" allowed.
RegisterValue rowAddress(const TestRegister *row)
{
    return readRegisterValue(row->edRowAddr->text(), RegisterField::word(true));
}

int functionOf(const QModbusDataUnit &unit)
{
    return rtuRequest(unit, false).functionCode();
}

// The same registers of the same module: a read and its answer.
bool sameRead(int serverA, const QModbusDataUnit &a, int serverB, const QModbusDataUnit &b)
{
    return serverA == serverB && a.registerType() == b.registerType() && a.startAddress() == b.startAddress();
}

// What `row` reads now: invalid for a row that is off or whose address or
// register type is spoilt.
QModbusDataUnit rowRead(const TestRegister *row)
{
    const RegisterValue address = rowAddress(row);
    const QModbusDataUnit::RegisterType type = row->registerType();
    if (!row->chkRowOn->isChecked() || !address.ok || type == QModbusDataUnit::Invalid)
        return QModbusDataUnit();
    return QModbusDataUnit(type, int(address.value), QVector<quint16>(row->spRowLen->value(), 0));
}

// True when `row` still names the registers module `server` answered.
bool rowNames(const TestRegister *row, int server, const QModbusDataUnit &unit)
{
    return sameRead(row->spRowId->value(), rowRead(row), server, unit);
}

} // namespace

MultiTester::MultiTester(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::MultiTester)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Чтение аналоговых регистров"));
    resize(750, 200);
    setMinimumWidth(750);
    WindowFit::fit(this);

    ui->gridLayout->setColumnStretch(DisplayColumn, 1);

    poll = new RegisterPoll(PanelCode, this);
    poll->setPaced(true);
    poll->setRequest([this] { return nextRead(); });
    connect(poll, &RegisterPoll::setCurrentModul, this, &MultiTester::setCurrentModul);
    connect(poll, &RegisterPoll::readDataUnit, this, [this](const QModbusDataUnit &unit) {
        sending = true;
        emit readDataUnit(unit);
        sending = false;
    });
    ui->edTime->setValue(300);
}

MultiTester::~MultiTester()
{
    qDeleteAll(rowMap);
    delete ui;
}

bool MultiTester::isPolling() const
{
    return poll->isActive();
}

void MultiTester::setConnect(QObject *obj)
{
    connect(this, SIGNAL(setCurrentID(int)), obj, SLOT(onSetCurrentID(int)));
    connect(this, SIGNAL(setCurrentModul(int)), obj, SLOT(onSetCurrentModul(int)));
    connect(this, SIGNAL(readDataUnit(QModbusDataUnit)), obj, SLOT(onReadDataUnit(QModbusDataUnit)));
}

// ---------------------------------------------------------------------------
// Rows

void MultiTester::placeRow(TestRegister *row, int gridRow)
{
    const QList<QWidget *> widgets = row->widgets();
    for (int column = 0; column < widgets.size(); ++column)
        ui->gridLayout->addWidget(widgets.at(column), HeaderRows + gridRow, column);
    connect(row->cbRowUnit, QOverload<int>::of(&QComboBox::currentIndexChanged), row, &TestRegister::changeUnit,
            Qt::UniqueConnection);
    // What the row shows was read of what it named: once it names other
    // registers, or is switched, it has read nothing yet.
    const auto renamed = [this, row] {
        row->showUnread();
        told.remove(row);
    };
    connect(row->spRowId, QOverload<int>::of(&QSpinBox::valueChanged), row, renamed);
    connect(row->cbRowReg, QOverload<int>::of(&QComboBox::currentIndexChanged), row, renamed);
    connect(row->edRowAddr, &QLineEdit::textChanged, row, renamed);
    connect(row->spRowLen, QOverload<int>::of(&QSpinBox::valueChanged), row, renamed);
    connect(row->chkRowOn, &QCheckBox::toggled, row, renamed);
}

// The window grows with its rows, to the width of the widest and a row's
// height for each, as far as the screen's free area lets it: further rows
// scroll inside the list (sideways as well where the screen is narrower
// than a row), and the buttons above and below it stay in reach.
void MultiTester::fitRows()
{
    WindowFit::growToContent(this);
}

void MultiTester::on_btAdd_clicked()
{
    auto *row = new TestRegister(rowTotal + 1, ui->scrollAreaWidgetContents);
    placeRow(row, rowTotal);
    rowMap.insert(row->number(), row);
    ++rowTotal;
    fitRows();
}

void MultiTester::removeRows()
{
    for (TestRegister *row : qAsConst(rowMap)) {
        for (QWidget *widget : row->widgets())
            ui->gridLayout->removeWidget(widget);
    }
    qDeleteAll(rowMap);
    rowMap.clear();
    told.clear();
    activeRow = nullptr;
    rowTotal = 0;
}

// ---------------------------------------------------------------------------
// Polling

void MultiTester::on_btStart_clicked()
{
    for (TestRegister *row : qAsConst(rowMap)) {
        if (row->chkRowOn->isChecked() && !rowAddress(row).ok) {
            QMessageBox::warning(this, QString::fromUtf8(Caption),
                                 QStringLiteral("Неверный адрес в строке %1").arg(row->number()));
            return;
        }
    }
    pollIndex = 1;
    emit setCurrentModul(PanelCode);
    poll->setPeriod(ui->edTime->value());
    poll->start();
}

void MultiTester::on_btStop_clicked()
{
    poll->stop();
}

void MultiTester::on_btReConn_clicked()
{
    emit reConnect();
}

void MultiTester::on_btCancel_clicked()
{
    reject();
}

// Rows are visited in number order; a row that is off (or whose address
// or register type was spoilt after the start) shows "-" and costs one
// interval. A row whose read would wait shows "-" and is passed over at no
// cost.
QModbusDataUnit MultiTester::nextRead()
{
    for (int visited = 0; visited < rowMap.size(); ++visited) {
        if (pollIndex > rowMap.size())
            pollIndex = 1;
        activeRow = rowMap.value(pollIndex);
        if (!activeRow)
            return QModbusDataUnit();
        ++pollIndex;
        const QModbusDataUnit unit = rowRead(activeRow);
        if (!unit.isValid()) {
            passOver(activeRow);
            return QModbusDataUnit();
        }
        // Valid again and at its turn: whatever it said of its fault is
        // past.
        activeRow->clearFault();
        const int server = activeRow->spRowId->value();
        if (rowWaits(server, unit)) {
            activeRow->showUnread();
            continue;
        }
        emit setCurrentID(server);
        outServer = server;
        return unit;
    }
    activeRow = nullptr;
    return QModbusDataUnit();
}

// A row that is off says so by its switch. A spoilt one says why on
// itself for as long as it is passed over (the status line's message soon
// gives way to the next), and on the status line once until it is changed.
void MultiTester::passOver(TestRegister *row)
{
    row->showUnread();
    if (!row->chkRowOn->isChecked()) {
        row->clearFault();
        return;
    }
    const bool badAddress = !rowAddress(row).ok;
    const QString why = badAddress ? QStringLiteral("неверный адрес") : QStringLiteral("не выбран тип регистра");
    row->showFault(badAddress ? static_cast<QWidget *>(row->edRowAddr) : static_cast<QWidget *>(row->cbRowReg),
                   QStringLiteral("Строка не читается: ") + why);
    if (told.contains(row))
        return;
    told.insert(row);
    emit showStatus(QStringLiteral("Мультиметр: %1 в строке %2, строка не читается").arg(why).arg(row->number()));
}

bool MultiTester::rowWaits(int server, const QModbusDataUnit &unit) const
{
    return std::any_of(waited.cbegin(), waited.cend(),
                       [&](const Waited &w) { return sameRead(w.server, w.unit, server, unit); });
}

void MultiTester::moduleWaits(int id, int function, int ms)
{
    Q_UNUSED(ms)
    for (TestRegister *row : qAsConst(rowMap)) {
        if (row->spRowId->value() == id && functionOf(QModbusDataUnit(row->registerType(), 0, 1)) == function)
            row->showUnread();
    }
    // A read of it that is out waits with the line; the poll goes on.
    const QModbusDataUnit out = poll->pending();
    if (!out.isValid() || !activeRow || outServer != id || functionOf(out) != function)
        return;
    waited.append({id, out, activeRow});
    activeRow = nullptr;
    poll->takeFailure(out);
}

TestRegister *MultiTester::takeWaited(int server, const QModbusDataUnit &unit)
{
    for (int i = 0; i < waited.size(); ++i) {
        if (!sameRead(waited.at(i).server, waited.at(i).unit, server, unit))
            continue;
        return waited.takeAt(i).row;
    }
    return nullptr;
}

void MultiTester::setDataUnit(QModbusDataUnit unit, int server)
{
    // Only the answer to the read out counts, or to one that waited, and
    // only on a row that still names what was read.
    TestRegister *row = server == outServer && poll->takeReply(unit) ? activeRow : takeWaited(server, unit);
    if (!row || !rowNames(row, server, unit))
        return;
    // A reply that does not fit the row's data type is no reading of it.
    if (!row->showReply(int(unit.valueCount()), unit.values(), &lastRaw))
        row->showUnread();
}

// The row of a failed read shows unread, never its last value.
void MultiTester::readFailed(QModbusDataUnit request, int server)
{
    TestRegister *row = server == outServer && poll->takeFailure(request) ? activeRow : takeWaited(server, request);
    if (row)
        row->showUnread();
}

void MultiTester::onErrorRead()
{
    if (sending && poll->takeFailure(poll->pending()) && activeRow)
        activeRow->showUnread();
}

// ---------------------------------------------------------------------------
// multi.json

bool MultiTester::rowsFromJson(const QByteArray &bytes, QList<TestRegister::Settings> *rows)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonValue tests = document.object().value(QLatin1String("Tests"));
    if (!tests.isArray())
        return false;
    if (!rows)
        return true;
    QList<TestRegister::Settings> list;
    const QJsonArray array = tests.toArray();
    for (const QJsonValue &element : array)
        list.append(TestRegister::settingsFromJson(element.toObject()));
    *rows = list;
    return true;
}

void MultiTester::on_btLoad_clicked()
{
    loadFile(listPath.isEmpty() ? QCoreApplication::applicationDirPath() + QString::fromLatin1(FileName) : listPath);
}

void MultiTester::useListFile(const QString &path)
{
    listPath = path;
    // A file not written yet is no error: the list starts empty.
    if (QFileInfo::exists(path))
        loadFile(path);
}

void MultiTester::done(int result)
{
    QString error;
    if (!listPath.isEmpty() && !saveFile(listPath, &error)) {
        const QMessageBox::StandardButton answer = QMessageBox::warning(
                this, QString::fromUtf8(Caption),
                QStringLiteral("Список регистров не сохранён.\n") + error
                        + QStringLiteral("\n\nЗакрыть мультиметр без сохранения списка?"),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    QDialog::done(result);
}

QJsonArray MultiTester::rowsJson() const
{
    QJsonArray array;
    for (const TestRegister *row : qAsConst(rowMap))
        array.append(row->toJson());
    return array;
}

bool MultiTester::loadFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        emit showStatus(QStringLiteral("Мультиметр, ошибка чтения файла"));
        return false;
    }
    emit showStatus(QStringLiteral("Читаем ") + path);
    QList<TestRegister::Settings> list;
    if (!rowsFromJson(file.readAll(), &list)) {
        emit showStatus(QStringLiteral("Мультиметр, ошибка формата файла"));
        QMessageBox::warning(this, QString::fromUtf8(Caption), QStringLiteral("Ошибка формата файла ") + path);
        return false;
    }
    // Rows added or changed since the list was loaded (or the dialog
    // opened) are in no file yet.
    if (!rowMap.isEmpty() && rowsJson() != loadedRows
        && QMessageBox::question(this, QString::fromUtf8(Caption),
                                 QStringLiteral("Строки, добавленные или изменённые после загрузки списка, "
                                                "будут потеряны. Считать список из файла %1?").arg(path),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                   != QMessageBox::Yes)
        return false;
    removeRows();
    loadedPath = path;
    for (int i = 0; i < list.size(); ++i) {
        auto *row = new TestRegister(i + 1, ui->scrollAreaWidgetContents);
        row->setSettings(list.at(i));
        rowMap.insert(i + 1, row);
        placeRow(row, i);
    }
    rowTotal = list.size();
    fitRows();
    loadedRows = rowsJson();
    return true;
}

bool MultiTester::saveFile(const QString &path, QString *error)
{
    QString reason;
    if (!error)
        error = &reason;
    // The dialog cannot remove rows: an empty list is nobody's choice, and
    // the stored one stays. Rows loaded from the file and left as they
    // were are in it already.
    const QJsonArray array = rowsJson();
    if (array.isEmpty() || (path == loadedPath && array == loadedRows))
        return true;
    const QString writeError = QStringLiteral("Мультиметр, ошибка записи файла");
    const QByteArray content = QJsonDocument(QJsonObject{{QStringLiteral("Tests"), array}}).toJson(QJsonDocument::Indented);

    // An old file that is no list of rows, or whose rows this dialog never
    // loaded (and so does not hold), is kept beside the new one; one that
    // cannot be read is not written over.
    QFile old(path);
    if (old.exists()) {
        if (!old.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("Ошибка чтения файла ") + path + QStringLiteral(": ") + old.errorString();
            emit showStatus(writeError);
            return false;
        }
        const QByteArray bytes = old.readAll();
        old.close();
        if (!rowsFromJson(bytes, nullptr) || (path != loadedPath && bytes != content)) {
            const QString backup = path + QStringLiteral(".bak");
            if (!writeWhole(backup, bytes, error)) {
                emit showStatus(writeError);
                return false;
            }
            emit showStatus(QStringLiteral("Мультиметр, прежний файл сохранён как ") + backup);
        }
    }

    emit showStatus(QStringLiteral("Запись ") + path);
    if (!writeWhole(path, content, error)) {
        emit showStatus(writeError);
        return false;
    }
    loadedPath = path;
    loadedRows = array;
    return true;
}
