#include "dswire_modul.h"
#include "modbuserrors.h"
#include "ui_dswire_modul.h"

#include <QHideEvent>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QModbusClient>
#include <QModbusReply>
#include <QSignalBlocker>
#include <QTimer>

#include "dataunits.h"
#include "lentclick.h"
#include "linegate.h"
#include "registerpoll.h"
#include "registerwalk.h"
#include "unreadwrite.h"
#include "wheelguard.h"
#include "windowfit.h"

namespace {

const int RegAddress = 0x200;
const int RegSpeed = 0x201;
const int RegProtocol = 0x205;
const int RegTemps = 0x0001;
const int RegCount = 0x0100;
const int RegOrder = 0x0101;

// The baud-rate code of the first item of cbSpeed.
const int SpeedCodeBase = 3;

const int StartDelay = 1000;
const int CountDelay = 3000;
const int SensorDelay = 1000;

// The dialog sends its reads itself: its polls name no panel code.
const int NoPanelCode = -1;

QString hexLower(int value)
{
    return QString::number(value, 16);
}

// The address and register of a request, for the failure lines.
QString requestText(int id, const QModbusDataUnit &unit)
{
    return QStringLiteral("ID:%1 регистр 0x%2 - ").arg(id).arg(hexLower(unit.startAddress()));
}

} // namespace

DSWire_Modul::DSWire_Modul(int id, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::DSWire_Modul)
    , serverAddress(id)
{
    ui->setupUi(this);
    // A click's outcome names each register and why: the line holds one
    // of three writes whole, and a longer one keeps why it ended.
    ui->lbStatus->setLineCount(3);
    ui->lbStatus->setKeepEnd(true);
    WindowFit::fit(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("Конфигурация RA-1Z485OV"));
    WheelGuard::guard(this);

    settingsWalk = new RegisterWalk(0, this);
    settingsWalk->setFailurePolicy(RegisterWalk::StopOnFailure);
    connect(settingsWalk, &RegisterWalk::readDataUnit, this, &DSWire_Modul::onReadUnit);
    // The walk stops at a failed read, which is told: it ends well or not at all.
    connect(settingsWalk, &RegisterWalk::finished, this, [this] {
        // A read back shows the fields; the line keeps the write's outcome.
        if (!writeOutcome.isEmpty()) {
            printStatus(writeOutcome);
            return;
        }
        tellReadEnd(QStringLiteral("Считано: ID:%1 регистры 0x%2, 0x%3, 0x%4")
                        .arg(serverAddress)
                        .arg(hexLower(RegAddress), hexLower(RegSpeed), hexLower(RegProtocol)));
    });

    // The reads the dialog makes by itself, each once, a while after what
    // calls for it. The polls belong to the dialog: closed, it sends
    // nothing more.
    auto singleRead = [this](const char *name, int ms) {
        auto *poll = new RegisterPoll(NoPanelCode, this);
        poll->setObjectName(QLatin1String(name));
        poll->setSingleShot(true);
        poll->setPeriod(ms);
        return poll;
    };
    startRead = singleRead("startRead", StartDelay);
    startRead->setPass(settingsWalk, [this] { return freshSettingsReads(); });
    countRead = singleRead("countRead", CountDelay);
    countRead->setRequest([] { return holdingRegistersUnit(RegCount, 1); });
    connect(countRead, &RegisterPoll::readDataUnit, this, &DSWire_Modul::onReadUnit);
    sensorsRead = singleRead("sensorsRead", SensorDelay);
    sensorsRead->setRequest([this] { return sensorRead(); });
    connect(sensorsRead, &RegisterPoll::readDataUnit, this, &DSWire_Modul::onReadUnit);
    startRead->start();

    forgetSettings();
    // An address the field cannot hold shows "-" and is refused.
    {
        const QSignalBlocker block(ui->edCURID);
        ui->edCURID->setValue(validAddress(id) ? id : 0);
    }
}

DSWire_Modul::~DSWire_Modul()
{
    delete ui;
}

void DSWire_Modul::setModbusDevice(QModbusClient *device)
{
    client = device;
    printStatus(QStringLiteral("State: ") + QString::number(device ? int(device->state()) : 0));
}

void DSWire_Modul::printStatus(QString str)
{
    ui->lbStatus->setText(QStringLiteral("Статус: ") + str);
}

void DSWire_Modul::hideEvent(QHideEvent *event)
{
    // The polls stop by themselves with the dialog.
    if (!event->spontaneous()) {
        ended = true;
        stopWrites();
        settingsWalk->stop();
    }
    QDialog::hideEvent(event);
}

void DSWire_Modul::on_btExit_clicked()
{
    hide();
}

// Another module: nothing read from the one before holds, and the
// settings write under way stops.
void DSWire_Modul::on_edCURID_valueChanged(int arg1)
{
    serverAddress = arg1;
    writeOutcome.clear();
    stopWrites();
    forgetSettings();
    forgetSensors();
}

bool DSWire_Modul::validAddress(int id)
{
    return id >= 1 && id <= 247;
}

// A new search: the count, the temperatures and both orders of the one
// before are gone.
void DSWire_Modul::forgetSensors()
{
    sensorCount = 0;
    ui->edCount->setValue(-1);
    temps.clear();
    currentOrder.clear();
    newOrder.clear();
    nextPosition = 0;
    clearSelection();
    listed = Listed::Nothing;
    ui->dList->clear();
    onListNewOrder();
}

// --- requests -------------------------------------------------------------

bool DSWire_Modul::canSend()
{
    if (ended)
        return false;
    if (!validAddress(serverAddress)) {
        printStatus(QStringLiteral("Неверный адрес модуля: %1, запрос не отправлен").arg(serverAddress));
        return false;
    }
    if (client)
        return true;
    QMessageBox::warning(this, QStringLiteral("1-Wire устройство"), QStringLiteral("Порт не активен!!!"),
                         QMessageBox::Ok);
    return false;
}

// A read that went nowhere ends the walk or poll that waited for it, after
// the request's own signal has returned.
void DSWire_Modul::readFailed(const QModbusDataUnit &request)
{
    QTimer::singleShot(0, this, [this, request] { takeFailure(request); });
}

// What the read should have filled is unread.
void DSWire_Modul::takeFailure(const QModbusDataUnit &request)
{
    if (!settingsWalk->takeFailure(request) && !countRead->takeFailure(request))
        sensorsRead->takeFailure(request);
    switch (request.startAddress()) {
    case RegTemps:
        temps.clear();
        if (listed == Listed::Temps)
            onListTemps();
        break;
    case RegCount:
        sensorCount = 0;
        ui->edCount->setValue(-1);
        break;
    case RegOrder:
        currentOrder.clear();
        newOrder.clear();
        nextPosition = 0;
        if (listed == Listed::Order)
            onListOrder();
        onListNewOrder();
        break;
    default:
        break;
    }
}

// Over a serial line the line's gate sends it in turn with the window's
// own requests, so that a late answer is never taken for another's.
void DSWire_Modul::onReadUnit(QModbusDataUnit unit)
{
    if (!canSend()) {
        readFailed(unit);
        return;
    }
    const int id = serverAddress;
    const bool sent = LineGate::send(
        client, this, {unit, id, false},
        [this, unit, id](QModbusReply *reply) {
            if (reply) {
                onReadReady(reply, unit, id);
                reply->deleteLater();
            } else {
                readNotSent(unit, id);
            }
        });
    if (!sent)
        readNotSent(unit, id);
}

void DSWire_Modul::readNotSent(const QModbusDataUnit &unit, int id)
{
    if (!ended)
        tellReadFailure(id, unit, client ? modbusErrorText(client) : QStringLiteral("Порт не активен!!!"));
    readFailed(unit);
}

// A failed read is told as a click's end is: on the status line, the
// status bar and in the run log.
void DSWire_Modul::tellReadFailure(int id, const QModbusDataUnit &unit, const QString &why)
{
    QString text = QStringLiteral("Ошибка чтения: ") + requestText(id, unit) + why;
    // The write read back is told with it: the line says both.
    if (!writeOutcome.isEmpty())
        text = writeOutcome + QStringLiteral("; ") + text;
    printStatus(text);
    emit sendStatus(text);
}

// A read that ended well is told as a failed one is, in place of the
// line's "Читаем ...".
void DSWire_Modul::tellReadEnd(const QString &text)
{
    if (ended)
        return;
    const QString line = writeOutcome.isEmpty() ? text : writeOutcome + QStringLiteral("; ") + text;
    printStatus(line);
    emit sendStatus(line);
}

void DSWire_Modul::onWriteUnit(QModbusDataUnit unit)
{
    writeClick({unit});
}

// The click tells where it is and how it ended on the status line; its
// end goes to the status bar and the run log as well.
LentClick *DSWire_Modul::writeClick(const QList<QModbusDataUnit> &units)
{
    if (!canSend())
        return nullptr;
    writeOutcome.clear();
    auto *click = new LentClick(client, serverAddress, units, this);
    connect(click, &LentClick::progress, this, &DSWire_Modul::printStatus);
    connect(click, &LentClick::ended, this, [this](const QString &text, bool ok) {
        // A write not confirmed stays named on the line, before the end
        // of every read that comes after it, until the user's next command.
        if (!ok)
            writeOutcome = text;
        printStatus(text);
        emit sendStatus(text);
    });
    const QPointer<LentClick> started(click);
    click->start();
    return started.data();
}

void DSWire_Modul::stopWrites()
{
    const QList<LentClick *> clicks = findChildren<LentClick *>(QString(), Qt::FindDirectChildrenOnly);
    for (LentClick *click : clicks)
        click->stop();
}

// `id` is the address the read went to: an answer from a module the
// dialog no longer talks to changes nothing.
void DSWire_Modul::onReadReady(QModbusReply *reply, const QModbusDataUnit &request, int id)
{
    if (reply->error() != QModbusDevice::NoError) {
        tellReadFailure(id, request, modbusErrorText(reply));
        takeFailure(request);
        return;
    }
    if (id != serverAddress) {
        takeFailure(request);
        return;
    }
    const QModbusDataUnit unit = reply->result();
    if (writeOutcome.isEmpty())
        printStatus(QStringLiteral("ID:%1 Читаем регистер(ы) 0x%2").arg(serverAddress).arg(hexLower(unit.startAddress())));
    if (unit.registerType() != request.registerType() || unit.startAddress() != request.startAddress()) {
        // Not what was asked: it changes nothing, and the walk or poll
        // waiting for the answer ends here.
        takeFailure(request);
        return;
    }
    const int n = unitLength(unit);
    switch (request.startAddress()) {
    case RegTemps:
        sensorsRead->takeReply(unit);
        temps.clear();
        for (int i = 0; i < n; ++i)
            temps[i] = qint16(unit.value(i));
        onListTemps();
        tellReadEnd(QStringLiteral("Считано: ") + requestText(id, unit)
                    + QStringLiteral("температуры датчиков: %1").arg(n));
        break;
    case RegCount:
        countRead->takeReply(unit);
        sensorCount = n > 0 ? unit.value(0) : 0;
        ui->edCount->setValue(sensorCount);
        tellReadEnd(QStringLiteral("Считано: ") + requestText(id, unit)
                    + QStringLiteral("найдено датчиков: %1").arg(sensorCount));
        if (sensorCount != 0)
            sensorsRead->start();
        break;
    case RegOrder:
        // A new order is composed from this read alone.
        nextPosition = 0;
        currentOrder.clear();
        newOrder.clear();
        for (int i = 0; i < n; ++i)
            currentOrder[i] = unit.value(i);
        onListOrder();
        onListNewOrder();
        tellReadEnd(QStringLiteral("Считано: ") + requestText(id, unit)
                    + QStringLiteral("порядок датчиков: %1").arg(n));
        break;
    case RegAddress:
    case RegSpeed:
    case RegProtocol:
        showSettings(unit);
        settingsWalk->takeReply(unit);
        break;
    default:
        break;
    }
}

// --- settings -------------------------------------------------------------

void DSWire_Modul::on_btReadParams_clicked()
{
    writeOutcome.clear();
    settingsWalk->start(freshSettingsReads());
}

void DSWire_Modul::forgetSettings()
{
    settingsWalk->clearReplies();
    ui->edRegID->setValue(0);
    ui->cbSpeed->setCurrentIndex(-1);
    ui->cbProtocol->setCurrentIndex(-1);
}

QList<QModbusDataUnit> DSWire_Modul::freshSettingsReads()
{
    forgetSettings();
    return {holdingRegistersUnit(RegAddress, 1), holdingRegistersUnit(RegSpeed, 1),
            holdingRegistersUnit(RegProtocol, 1)};
}

// A register that answered without a value keeps what its field showed.
void DSWire_Modul::showSettings(const QModbusDataUnit &unit)
{
    if (unitLength(unit) < 1)
        return;
    const int value = unit.value(0);
    switch (unit.startAddress()) {
    case RegAddress:
        // An address no module can have shows "-": the user sets one.
        ui->edRegID->setValue(validAddress(value) ? value : 0);
        break;
    case RegSpeed:
        ui->cbSpeed->setCurrentIndex(value - SpeedCodeBase < ui->cbSpeed->count() ? value - SpeedCodeBase : -1);
        break;
    case RegProtocol:
        ui->cbProtocol->setCurrentIndex(value < ui->cbProtocol->count() ? value : -1);
        break;
    default:
        break;
    }
}

// The fields show nothing of the converter until its settings have been
// read; only then, and with every field set, are they written.
void DSWire_Modul::on_btWriteParams_clicked()
{
    const QList<QModbusDataUnit> list = {holdingValueUnit(RegAddress, quint16(ui->edRegID->value())),
                                         holdingValueUnit(RegSpeed, quint16(ui->cbSpeed->currentIndex() + SpeedCodeBase)),
                                         holdingValueUnit(RegProtocol, quint16(ui->cbProtocol->currentIndex()))};
    if (refuseUnreadWrite(this, *settingsWalk, list)) {
        printStatus(UnreadWriteText);
        return;
    }
    if (ui->cbSpeed->currentIndex() < 0 || ui->cbProtocol->currentIndex() < 0) {
        printStatus(QStringLiteral("Скорость или протокол не выбраны, запись отменена"));
        return;
    }
    if (!validAddress(ui->edRegID->value())) {
        printStatus(QStringLiteral("Адрес преобразователя не задан, запись отменена"));
        return;
    }
    // A write that did not end confirmed may have left the module with
    // any of the three, or none: the fields show what it holds.
    if (LentClick *click = writeClick(list)) {
        connect(click, &LentClick::ended, this, [this](const QString &, bool ok) {
            if (ok || ended)
                return;
            settingsWalk->start(freshSettingsReads());
        });
    }
}

// --- sensors --------------------------------------------------------------

// The converter counts the sensors it finds once it has taken the
// command; a command the module did not confirm may have started no
// search, and the count it would read is the last search's.
void DSWire_Modul::on_btFind_clicked()
{
    forgetSensors();
    if (LentClick *click = writeClick({holdingValueUnit(RegCount, 1)})) {
        connect(click, &LentClick::ended, this, [this](const QString &, bool ok) {
            if (ok && !ended)
                countRead->start();
        });
    }
}

int DSWire_Modul::sensorReadCount()
{
    if (sensorCount == 0) {
        printStatus(QStringLiteral("Нет датчиков, выполните поиск"));
        return 0;
    }
    if (sensorCount > MaxRead)
        printStatus(QStringLiteral("Читаются первые 125 датчиков"));
    return qMin(int(sensorCount), MaxRead);
}

QModbusDataUnit DSWire_Modul::sensorRead()
{
    const int n = sensorReadCount();
    return n ? holdingRegistersUnit(RegTemps, quint8(n)) : QModbusDataUnit();
}

void DSWire_Modul::onReadSensor()
{
    const QModbusDataUnit unit = sensorRead();
    if (unit.isValid())
        onReadUnit(unit);
}

// A read the user asks for is a new command: the write before it is no
// longer told on the line.
void DSWire_Modul::on_pushButton_2_clicked()
{
    writeOutcome.clear();
    onReadSensor();
}

void DSWire_Modul::on_pushButton_3_clicked()
{
    writeOutcome.clear();
    nextPosition = 0;
    if (const int n = sensorReadCount())
        onReadUnit(holdingRegistersUnit(RegOrder, quint8(n)));
}

void DSWire_Modul::onListTemps()
{
    clearSelection();
    listed = Listed::Temps;
    ui->dList->clear();
    for (auto it = temps.cbegin(); it != temps.cend(); ++it)
        ui->dList->addItem(QStringLiteral("Temp_%1 %2").arg(it.key() + 1).arg(QString::number(it.value() / 10.0f, 'g', 5)));
}

void DSWire_Modul::onListOrder()
{
    clearSelection();
    listed = Listed::Order;
    ui->dList->clear();
    for (auto it = currentOrder.cbegin(); it != currentOrder.cend(); ++it)
        ui->dList->addItem(QStringLiteral("Sensor %1").arg(qint16(it.value())));
}

void DSWire_Modul::onListNewOrder()
{
    ui->newList->clear();
    for (auto it = newOrder.cbegin(); it != newOrder.cend(); ++it)
        ui->newList->addItem(QStringLiteral("NewSensor %1").arg(it.value()));
}

void DSWire_Modul::clearSelection()
{
    selectedNumber = 0;
    selectedPosition = -1;
}

void DSWire_Modul::on_dList_itemClicked(QListWidgetItem *item)
{
    clearSelection();
    // Only a line of the current order is a sensor index.
    if (listed != Listed::Order || !item)
        return;
    const int row = ui->dList->row(item);
    const QList<int> positions = currentOrder.keys();
    if (row < 0 || row >= positions.size())
        return;
    selectedPosition = positions.at(row);
    selectedNumber = currentOrder.value(selectedPosition);
    printStatus(QStringLiteral("Sensor ") + item->text().section(QLatin1Char(' '), 1, 1));
}

void DSWire_Modul::on_dList_itemDoubleClicked(QListWidgetItem *)
{
    on_btAdd_clicked();
}

void DSWire_Modul::on_btAdd_clicked()
{
    if (selectedNumber == 0 || selectedNumber > sensorCount)
        return;
    newOrder[nextPosition] = quint16(selectedNumber);
    currentOrder.remove(selectedPosition);
    onListNewOrder();
    onListOrder();   // also clears the selection: ">" again moves nothing
    ++nextPosition;
}

void DSWire_Modul::on_pushButton_clicked()
{
    const QList<int> positions = currentOrder.keys();
    for (int position : positions) {
        const quint16 number = currentOrder.value(position);
        if (number == 0 || number > sensorCount)
            continue;
        selectedPosition = position;
        selectedNumber = number;
        on_btAdd_clicked();
    }
}

void DSWire_Modul::on_btClear_clicked()
{
    currentOrder.clear();
    newOrder.clear();
    onListOrder();
    onListNewOrder();
    nextPosition = 0;
}

void DSWire_Modul::on_btSave_clicked()
{
    if (newOrder.isEmpty()) {
        printStatus(QStringLiteral("Новый порядок пуст"));
        return;
    }
    writeClick({QModbusDataUnit(QModbusDataUnit::HoldingRegisters, RegOrder, newOrder.values().toVector())});
}
