/*
 * Lets the user pick registers of one module and plots their values, read in turn. A chosen module
 * fills the register list, an accepted register can be added as a channel, and the poll calls
 * nextRead() for the unit to send. Replies and failures come back through setDataUnit() and
 * readFailed(), where pendingKey tells which channel the read belonged to. A channel's key ties
 * together its entry in the channel list, its row and its line in the plot. Changing the module
 * drops the channels and marks the read in flight as stale.
 */
#include "plotterdialog.h"

#include <QFile>
#include <QInputDialog>
#include <QMessageBox>

#include <algorithm>

#include "convert.h"
#include "plotter.h"
#include "registerpoll.h"
#include "rtuxml.h"
#include "ui_plotterdialog.h"

namespace {
const int KeyRole = Qt::UserRole;
const int RecordRole = Qt::UserRole + 1;
// Modbus allows at most 125 registers in one read request.
const int MaxReadCount = 125;

bool isUnsignedType(const QString &dataType)
{
    const QString t = dataType.trimmed();
    return t == QLatin1String("uint16") || t == QLatin1String("hex");
}
} // namespace

PlotterDialog::PlotterDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::PlotterDialog)
    , registerMap(new RTUXML(this))
    , poll(new RegisterPoll(PanelCode, this))
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("Плоттер"));
    ui->btAdd->setEnabled(false);

    poll->setFloor(MinInterval);
    // The poll asks for a unit through this callback, and each call moves the turn on by one
    // channel.
    poll->setRequest([this] { return nextRead(); });
    connect(poll, &RegisterPoll::setCurrentModul, this, &PlotterDialog::setCurrentModul);
    connect(poll, &RegisterPoll::readDataUnit, this, &PlotterDialog::readDataUnit);
}

PlotterDialog::~PlotterDialog()
{
    // The poll is a child object and is destroyed after this body, when ui is already gone, so it
    // is stopped first.
    poll->stop();
    delete ui;
}

bool PlotterDialog::isSampling() const
{
    return poll->isActive();
}

bool PlotterDialog::isReading() const
{
    return poll->pending().isValid();
}

int PlotterDialog::interval() const
{
    return poll->period();
}

void PlotterDialog::openFile(QString path)
{
    if (!QFile::exists(path)) {
        QMessageBox::warning(nullptr, QStringLiteral("Файл RTU xml"), QStringLiteral("Файл не найден!"),
                             QMessageBox::Ok);
        return;
    }
    if (!registerMap->openXmlFile(path))
        emit sendStatus(QStringLiteral("Неверно указан путь к файлу XML!"));
    ui->listModuls->clear();
    ui->listModuls->addItems(registerMap->getModulNames());
}

void PlotterDialog::on_listModuls_itemDoubleClicked(QListWidgetItem *item)
{
    if (!item || item->text().isEmpty())
        return;
    bool ok = false;
    // Modbus device addresses run from 1 to 247; address 0 is broadcast and gets no answer.
    const int id = QInputDialog::getInt(this, QStringLiteral("Адрес модуля"), QStringLiteral("Введите ID модуля:"),
                                        1, 1, 247, 1, &ok);
    // Cancelling leaves the current module, its channels and the sampling as they were.
    if (!ok)
        return;

    modulName = item->text();
    slaveId = id;
    ui->lbModul->setText(modulName + QStringLiteral(" ID:%1").arg(slaveId));
    onGetRegister(modulName);
    clearChanels();
    emit setCurrentID(slaveId);
    emit setCurrentModul(PanelCode);
}

void PlotterDialog::onGetRegister(QString mname)
{
    registerMap->setModul(mname);
    const QList<CorvDataUnit> regs = registerMap->getRegisters(QModbusDataUnit::Invalid);
    ui->listReg->clear();
    // The accepted register belonged to the previous list, so it must be chosen again before btAdd
    // works.
    regAccepted = false;
    ui->btAdd->setEnabled(false);
    if (regs.isEmpty()) {
        // This row carries no record, so a click on it is turned down in on_listReg_itemClicked().
        ui->listReg->addItem(QStringLiteral("Modbus регистров нет"));
        return;
    }
    for (const CorvDataUnit &r : regs) {
        auto *row = new QListWidgetItem(r.text, ui->listReg);
        row->setData(RecordRole, QVariant::fromValue(r));
    }
}

void PlotterDialog::on_listReg_itemClicked(QListWidgetItem *item)
{
    const QVariant record = item ? item->data(RecordRole) : QVariant();
    const CorvDataUnit r = record.value<CorvDataUnit>();
    // The comparison relies on the order of the Qt enum: discrete inputs, coils, input registers,
    // holding registers. Invalid lies below that range and is refused.
    if (!record.canConvert<CorvDataUnit>() || r.registerType < QModbusDataUnit::DiscreteInputs
        || r.registerType > QModbusDataUnit::HoldingRegisters) {
        emit sendStatus(QStringLiteral("Неверный формат записи регистра"));
        return;
    }
    reg = r;
    regAccepted = true;
    ui->btAdd->setEnabled(true);
    emit sendStatus(r.access == 1 ? QStringLiteral("Регистер для записи") : QStringLiteral("Регистер для чтения"));
}

void PlotterDialog::on_btAdd_clicked()
{
    if (!regAccepted)
        return;
    if (channels.size() >= MaxChanels) {
        emit sendStatus(QStringLiteral("Каналов больше 16"));
        return;
    }
    const QString caption = reg.name.trimmed() + QLatin1Char('-') + toHex(quint32(reg.startAddress), 4);
    // A count of 0 becomes 1 and 200 becomes 125, so the unit is one that a read request can
    // carry.
    const int count = qBound(1, int(reg.valueCount), MaxReadCount);

    Chanel c;
    // Keys are not reused while the module stays the same, so a late reply for a deleted channel
    // cannot land on a newer one. They start at 1, which leaves 0 free to mean no channel in
    // pendingKey.
    c.key = nextKey++;
    c.unit = QModbusDataUnit(reg.registerType, reg.startAddress, quint16(count));
    c.unsignedWords = isUnsignedType(reg.dataType);
    channels.append(c);

    auto *row = new QListWidgetItem(caption, ui->listChannel);
    row->setData(KeyRole, c.key);
    ui->wdPlot->addChannel(c.key, caption, c.unsignedWords);
}

void PlotterDialog::on_listChannel_itemClicked(QListWidgetItem *item)
{
    selectedChannel = item;
}

void PlotterDialog::on_btDel_clicked()
{
    // selectedItems() returns a list of its own, so rows can be deleted inside the loop.
    const QList<QListWidgetItem *> rows = ui->listChannel->selectedItems();
    for (QListWidgetItem *row : rows) {
        const int key = row->data(KeyRole).toInt();
        for (int i = 0; i < channels.size(); ++i) {
            if (channels.at(i).key != key)
                continue;
            // With channels A, B, C and readIndex 2, removing A moves C to index 1 and readIndex
            // follows it. Removing C leaves readIndex at 2, and nextRead() wraps it to 0.
            channels.removeAt(i);
            // Keep the turn on the channel that was next.
            if (i < readIndex)
                --readIndex;
            break;
        }
        ui->wdPlot->removeChannel(key);
        // The pointer is dropped before the row is deleted, or it would dangle.
        if (row == selectedChannel)
            selectedChannel = nullptr;
        // Deleting a QListWidgetItem also takes it out of its list.
        delete row;
    }
}

void PlotterDialog::clearChanels()
{
    channels.clear();
    ui->listChannel->clear();
    selectedChannel = nullptr;
    ui->wdPlot->clear();
    nextKey = 1;
    readIndex = 0;
    // The old module's read in flight: its answer counts no more, and the
    // poll need not wait for it. start() forgets it; the poll keeps running
    // or not as it was.
    if (poll->pending().isValid()) {
        // The unit has to be copied before start() makes the poll forget it; isStale() compares
        // later answers with this copy.
        stale = poll->pending();
        const bool active = poll->isActive();
        poll->start();
        if (!active)
            poll->stop();
    }
    pendingKey = 0;
}

void PlotterDialog::on_btStart_clicked()
{
    readIndex = 0;
    poll->setPeriod(ui->edTime->value());
    // With a module chosen, its address and the panel code are announced before the poll starts,
    // so they precede the reads of this run.
    if (!modulName.isEmpty()) {
        emit setCurrentID(slaveId);
        emit setCurrentModul(PanelCode);
    }
    poll->start();
}

void PlotterDialog::on_btStop_clicked()
{
    poll->stop();
}

// Hiding the dialog stops the poll as well.
void PlotterDialog::on_btCancel_clicked()
{
    poll->stop();
    setResult(QDialog::Rejected);
    hide();
}

QModbusDataUnit PlotterDialog::nextRead()
{
    if (channels.isEmpty())
        return QModbusDataUnit();
    // The index may stand one past the end after the last channel was read. Wrapping here rather
    // than after the increment means that a channel appended in between gets its turn next.
    if (readIndex >= channels.size())
        readIndex = 0;
    const Chanel &c = channels.at(readIndex++);
    pendingKey = c.key;
    return c.unit;
}

// Matches on register type and start address. A match clears the mark, so one abandoned read
// swallows one answer, be it a reply or a failure.
bool PlotterDialog::isStale(const QModbusDataUnit &unit)
{
    if (!stale.isValid() || unit.registerType() != stale.registerType()
        || unit.startAddress() != stale.startAddress())
        return false;
    stale = QModbusDataUnit();
    return true;
}

void PlotterDialog::setDataUnit(QModbusDataUnit unit)
{
    // The stale test comes first, so the answer to an abandoned read does not reach the poll as
    // the reply to the current one.
    if (isStale(unit) || !poll->takeReply(unit))
        return;
    // The key is taken before the checks below, so pendingKey is cleared even when the sample is
    // dropped.
    const int key = pendingKey;
    pendingKey = 0;
    // A channel deleted while its read was out gets no line back.
    const bool known = std::any_of(channels.cbegin(), channels.cend(),
                                   [key](const Chanel &c) { return c.key == key; });
    if (!known || unit.values().isEmpty())
        return;
    ui->wdPlot->addSample(key, unit.values().constFirst());
}

void PlotterDialog::readFailed(QModbusDataUnit request)
{
    if (isStale(request))
        return;
    // pendingKey is kept when the poll does not accept the failure as its own, since its read may
    // still be answered.
    if (poll->takeFailure(request))
        pendingKey = 0;
}
