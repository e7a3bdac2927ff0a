/*
 * Runs a Modbus RTU client behind a dialog. The read button and the automatic poll meet in
 * sendRead(), which hands the request to the gate; the answer comes back through a callback to
 * takeReadReply(), which shows it and tells the poll how the read ended. Writes go through the
 * same gate from prepareWrite(). The client exists from construction until the exit button or the
 * destructor deletes it, so the button handlers test rtuMaster before using it.
 */
#include "modbustester.h"

#include "linegate.h"
#include "rtuclient.h"
#include "modbuserrors.h"
#include "packetoutcome.h"
#include "ui_modbustester.h"

#include <QDebug>
#include <QModbusReply>
#include <QSerialPort>

#include "convert.h"
#include "registerpoll.h"
#include "registervalue.h"
#include "windowfit.h"

namespace {

// Not a module panel: the poll's code reaches no dispatch.
const int TesterCode = 0;

const char AddressCaption[] = "Адрес устройства";
const char StartCaption[] = "Стартовый адрес (DEC)";
const char CountCaption[] = "Кол-во регистров";
const char IntervalCaption[] = "Интервал (ms)";
const char DataCaption[] = "Данные";

// Items 0 and 1 of the register list are discrete inputs and coils, in the order makeReadUnit()
// uses. They hold single bits and so allow longer reads.
bool isBitType(int index)
{
    return index == 0 || index == 1;
}

// Serves only the hexadecimal echoes shown while typing, where unfinished text may count as 0.
// Values that are sent go through field(), which refuses such text.
int decimal(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

} // namespace

ModbusTester::ModbusTester(const ConnectSettings &settings, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::ModbusTester)
    , connectSettings(settings)
{
    ui->setupUi(this);
    WindowFit::fit(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    ui->connectButton->setText(QStringLiteral("Подключить ") + connectSettings.NamePort);
    // Comes after setupUi(), because it already writes to the status line.
    initDevice();
}

ModbusTester::~ModbusTester()
{
    if (rtuMaster) {
        // Disconnecting the device signals a state change, which would run onStateChanged() on a
        // dialog that is being destroyed. The signals are therefore cut first.
        rtuMaster->disconnect(this);
        rtuMaster->disconnectDevice();
        delete rtuMaster;
    }
}

QModbusDevice::State ModbusTester::state() const
{
    // After the exit button there is no client, which counts as unconnected.
    return rtuMaster ? rtuMaster->state() : QModbusDevice::UnconnectedState;
}

void ModbusTester::initDevice()
{
    rtuMaster = new RtuClient(this);
    gate = new LineGate(this);
    gate->attach(rtuMaster, true, connectSettings.Retries);
    connect(rtuMaster, &QModbusDevice::errorOccurred, this, [this](QModbusDevice::Error e) { errorMessage(e); });
    connect(rtuMaster, &QModbusDevice::stateChanged, this, [this](QModbusDevice::State s) { onStateChanged(s); });
    showStatus(connectSettings.NamePort);

    poll = new RegisterPoll(TesterCode, this);
    // On a tick the poll asks pollRequest() what to read and then emits readDataUnit to have it
    // sent.
    poll->setRequest([this] { return pollRequest(); });
    connect(poll, &RegisterPoll::readDataUnit, this, [this](const QModbusDataUnit &unit) {
        // A read that was not sent brings no reply, so the poll is told here; it would otherwise
        // go on counting the read as unanswered.
        if (!sendRead(unit, pollSlave))
            poll->takeFailure(unit);
    });
}

void ModbusTester::showStatus(const QString &text)
{
    qInfo() << text;
    ui->statusLine->setText(text);
}

void ModbusTester::updateButtons()
{
    // Only these two buttons depend on the connection. The poll may be ticked with the port
    // closed, since pollRequest() then gives nothing to read.
    const bool connected = state() == QModbusDevice::ConnectedState;
    ui->btRead->setEnabled(connected);
    ui->btSave->setEnabled(connected);
}

void ModbusTester::on_connectButton_clicked()
{
    toggleConnection();
}

void ModbusTester::toggleConnection()
{
    if (!rtuMaster)
        return;
    if (rtuMaster->state() == QModbusDevice::ConnectedState) {
        rtuMaster->disconnectDevice();
        updateButtons();
        return;
    }
    rtuMaster->setConnectionParameter(QModbusDevice::SerialPortNameParameter, connectSettings.NamePort);
    rtuMaster->setConnectionParameter(QModbusDevice::SerialDataBitsParameter, connectSettings.DataBits.toInt());
    // The settings use codes of their own, 1 for odd and 2 for even, while QSerialPort::OddParity
    // has the value 3. Converting the number directly would be wrong; any other code means no
    // parity.
    QSerialPort::Parity parity = QSerialPort::NoParity;
    if (connectSettings.Parity.toInt() == 1)
        parity = QSerialPort::OddParity;
    else if (connectSettings.Parity.toInt() == 2)
        parity = QSerialPort::EvenParity;
    rtuMaster->setConnectionParameter(QModbusDevice::SerialParityParameter, parity);
    rtuMaster->setConnectionParameter(QModbusDevice::SerialBaudRateParameter, connectSettings.BaudRate.toInt());
    // 2 means two stop bits and 3 one and a half; everything else, including text that is not a
    // number, means one.
    QSerialPort::StopBits stop = QSerialPort::OneStop;
    if (connectSettings.Stop.toInt() == 2)
        stop = QSerialPort::TwoStop;
    else if (connectSettings.Stop.toInt() == 3)
        stop = QSerialPort::OneAndHalfStop;
    rtuMaster->setConnectionParameter(QModbusDevice::SerialStopBitsParameter, stop);
    // Milliseconds to wait for a reply to a request.
    rtuMaster->setTimeout(500);
    rtuMaster->connectDevice();   // a failure comes through errorOccurred
    updateButtons();
}

void ModbusTester::onStateChanged(int state)
{
    if (state == QModbusDevice::ConnectedState) {
        ui->connectButton->setText(QStringLiteral("Отключить ") + connectSettings.NamePort);
        showStatus(QStringLiteral("Порт открыт: ") + connectSettings.NamePort);
    } else if (state == QModbusDevice::ClosingState || state == QModbusDevice::UnconnectedState) {
        // The button caption tells whether the port had been open. After a failed attempt to open,
        // it still offers to connect, so the error text on the status line is not replaced by the
        // closing message. On a normal close the first of the two states changes the caption and
        // the second finds nothing to do. While closingForError is set, errorMessage() writes both
        // texts itself.
        if (!closingForError && !ui->connectButton->text().startsWith(QStringLiteral("Подключить "))) {
            ui->connectButton->setText(QStringLiteral("Подключить ") + connectSettings.NamePort);
            showStatus(QStringLiteral("Порт закрыт"));
        }
    }
    updateButtons();
}

// A port that fails under an open connection (adapter pulled, line gone)
// closes the connection; other errors are only shown.
void ModbusTester::errorMessage(int error)
{
    if (!rtuMaster || error == QModbusDevice::NoError)
        return;
    const QString text = modbusErrorText(rtuMaster);
    qInfo() << "Error message: " << text << rtuMaster->errorString();
    // Only connection and read errors count as a lost port. A timeout or protocol error leaves the
    // connection and the poll running.
    const bool lost = error == QModbusDevice::ConnectionError || error == QModbusDevice::ReadError;
    if (lost && rtuMaster->state() == QModbusDevice::ConnectedState) {
        // The poll stops before the port closes, so no tick falls in between. Clearing the tick
        // box calls on_chkTimer_stateChanged(), which stops the poll once more.
        poll->stop();
        ui->chkTimer->setChecked(false);
        // Covers the state changes signalled during disconnectDevice(), so that the reason for the
        // loss stays on the status line.
        closingForError = true;
        rtuMaster->disconnectDevice();
        closingForError = false;
        ui->connectButton->setText(QStringLiteral("Подключить ") + connectSettings.NamePort);
        updateButtons();
        ui->statusLine->setText(QStringLiteral("Порт закрыт: ") + text);
        return;
    }
    ui->statusLine->setText(text);
}

bool ModbusTester::field(const QString &caption, const QString &text, qint64 minimum, qint64 maximum, int *value)
{
    // On a refusal *value keeps what it had. The limits passed in this class reach 65535 at most,
    // so the later cast to int loses nothing.
    const RegisterValue v = readRegisterValue(text, RegisterField::limits(minimum, maximum));
    if (!v.ok) {
        showStatus(caption + QStringLiteral(": ") + v.error);
        return false;
    }
    *value = int(v.value);
    return true;
}

bool ModbusTester::readFields(int *slave, int *start, int *count)
{
    // The Modbus limits for one read request: 2000 bits or 125 registers.
    const int maxCount = isBitType(ui->cbReg->currentIndex()) ? 2000 : 125;
    // The first refusal ends the chain, so the status line names that field. Outputs of the fields
    // before it may already be set.
    return field(QString::fromUtf8(AddressCaption), ui->edAddr->text(), 1, 247, slave)
           && field(QString::fromUtf8(StartCaption), ui->edStart->text(), 0, 65535, start)
           && field(QString::fromUtf8(CountCaption), ui->edCount->text(), 1, maxCount, count);
}

void ModbusTester::on_btRead_clicked()
{
    int slave = 0;
    int start = 0;
    int count = 0;
    // The slave address is only checked here; prepareRead() takes it from its field again.
    if (!readFields(&slave, &start, &count))
        return;
    startAddress = quint16(start);
    readCount = quint16(count);
    prepareRead(start, count);
}

void ModbusTester::prepareRead(int start, int count)
{
    if (!rtuMaster)
        return;
    int slave = 0;
    if (!field(QString::fromUtf8(AddressCaption), ui->edAddr->text(), 1, 247, &slave))
        return;
    sendRead(makeReadUnit(start, count), slave);
}

bool ModbusTester::sendRead(const QModbusDataUnit &unit, int slave)
{
    // A closed port is refused without a message. False tells the caller that no callback will
    // follow.
    if (!rtuMaster || rtuMaster->state() != QModbusDevice::ConnectedState)
        return false;
    // The callback runs later and holds its own copy of the unit, since the caller's may be gone
    // by then. Without a reply object the poll still has to learn that the read failed.
    if (!gate->submit({unit, slave, false}, [this, unit](QModbusReply *reply) {
            if (reply)
                takeReadReply(reply, unit);
            else
                poll->takeFailure(unit);
        })) {
        showStatus(QStringLiteral("Ошибка чтения: ") + modbusErrorText(rtuMaster));
        return false;
    }
    return true;
}

// The result lines carry the reply's own start address; a failed read
// keeps the lines it had.
void ModbusTester::takeReadReply(QModbusReply *reply, const QModbusDataUnit &request)
{
    // The reply belongs to this method. Deletion is deferred, so the lines below can still read
    // it.
    reply->deleteLater();
    qDebug() << "reply OK" << "count" << reply->result().valueCount();
    if (reply->error() == QModbusDevice::NoError) {
        // Reads started by the button are reported to the poll as well, not just its own.
        poll->takeReply(reply->result());
        showStatus(QStringLiteral("OK reading"));
        ui->lbReg->setText(QStringLiteral("REGISTER READ COUNT: ") + QString::number(reply->result().valueCount()));
        viewRead(reply->result());
    } else {
        // The request is passed on, because a failed reply need not carry a usable result.
        poll->takeFailure(request);
        if (reply->error() == QModbusDevice::ProtocolError)
            qDebug() << "Protocol error";
        showStatus(QStringLiteral("Ошибка чтения: ") + modbusErrorText(reply));
    }
}

void ModbusTester::viewRead(const QModbusDataUnit &unit)
{
    ui->listWidget->clear();
    const QVector<quint16> values = unit.values();
    // Each value gets its own address: a start of 16 with two values lists 0x10 and 0x11. The
    // numbers are not padded.
    for (int i = 0; i < values.size(); ++i)
        ui->listWidget->addItem(QStringLiteral("REG: 0x%1  DATA: 0x%2")
                                    .arg(unit.startAddress() + i, 0, 16)
                                    .arg(values.at(i), 0, 16));
}

void ModbusTester::on_btSave_clicked()
{
    if (!rtuMaster)
        return;
    int start = 0;
    if (!field(QString::fromUtf8(StartCaption), ui->edStart->text(), 0, 65535, &start))
        return;
    startAddress = quint16(start);
    // A write from this dialog carries one value.
    prepareWrite(start, 1);
}

void ModbusTester::prepareWrite(int start, int count)
{
    if (!rtuMaster)
        return;
    QModbusDataUnit unit = makeWriteUnit(start, count);
    // Discrete inputs and input registers cannot be written; makeWriteUnit() marks them with an
    // invalid unit, and the request ends before the other fields are checked.
    if (!unit.isValid()) {
        showStatus(QStringLiteral(" Функции не приминима к регистрам"));
        return;
    }
    int slave = 0;
    int value = 0;
    if (!field(QString::fromUtf8(AddressCaption), ui->edAddr->text(), 1, 247, &slave)
        || !field(QString::fromUtf8(DataCaption), ui->edData->text(), 0, 65535, &value))
        return;
    if (rtuMaster->state() != QModbusDevice::ConnectedState)
        return;
    ui->lbReg->setText(QStringLiteral("REGISTER WRITE COUNT: ") + QString::number(unit.valueCount()));
    // makeWriteUnit() gave the unit room for one value, so index 0 exists. It is filled before the
    // callback copies the unit, as the outcome is judged against that copy.
    unit.setValue(0, quint16(value));
    // Shown before submit(), so that an error text from it or from the callback comes later and
    // stays visible.
    showStatus(QStringLiteral("Send ..."));
    const bool sent = gate->submit({unit, slave, true}, [this, unit, slave](QModbusReply *reply) {
        if (!reply) {
            showStatus(QStringLiteral("Ошибка записи: ") + modbusErrorText(rtuMaster));
            return;
        }
        reply->deleteLater();
        PacketOutcome::End end = PacketOutcome::End::Confirmed;
        const QString error = PacketOutcome::replyError(reply, unit, &end);
        if (!error.isEmpty())
            showStatus(PacketOutcome::outcomeText(slave, {unit}, {error}, {end}));
    });
    if (!sent)
        showStatus(QStringLiteral("Ошибка записи: ") + modbusErrorText(rtuMaster));
}

QModbusDataUnit ModbusTester::makeReadUnit(int start, int count) const
{
    QModbusDataUnit::RegisterType type = QModbusDataUnit::HoldingRegisters;
    switch (ui->cbReg->currentIndex()) {
    case 0:
        type = QModbusDataUnit::DiscreteInputs;
        break;
    case 1:
        type = QModbusDataUnit::Coils;
        break;
    case 2:
        type = QModbusDataUnit::InputRegisters;
        break;
    // Item 3, and a list without a selection, read holding registers. makeWriteUnit() is stricter
    // and gives an invalid unit when nothing is selected.
    default:
        break;
    }
    return QModbusDataUnit(type, start, quint16(count));
}

QModbusDataUnit ModbusTester::makeWriteUnit(int start, int count) const
{
    switch (ui->cbReg->currentIndex()) {
    case 1:
        return QModbusDataUnit(QModbusDataUnit::Coils, start, quint16(count));
    case 3:
        return QModbusDataUnit(QModbusDataUnit::HoldingRegisters, start, quint16(count));
    default:
        return QModbusDataUnit(QModbusDataUnit::Invalid, 0, QVector<quint16>());
    }
}

void ModbusTester::on_chkTimer_stateChanged(int state)
{
    if (!rtuMaster)
        return;
    if (state == Qt::Unchecked) {
        poll->stop();
        return;
    }
    int interval = 0;
    int slave = 0;
    int start = 0;
    int count = 0;
    if (!field(QString::fromUtf8(IntervalCaption), ui->edInterval->text(), 50, 60000, &interval)
        || !readFields(&slave, &start, &count)) {
        // Clearing the box enters this slot again with Unchecked, which stops the poll; the
        // refusal stays on the status line.
        ui->chkTimer->setChecked(false);
        return;
    }
    // The slave, start and count checked above are not handed over: pollRequest() reads them anew
    // on each tick, so edits take effect while polling. The interval is taken only here.
    poll->setPeriod(interval);
    poll->start();
}

// The read of one poll tick, from the fields as they are now; none while
// the port is closed or a field does not fit (which unticks the poll).
QModbusDataUnit ModbusTester::pollRequest()
{
    // Tested before the fields, so a closed port skips the tick and leaves the box ticked.
    if (state() != QModbusDevice::ConnectedState)
        return QModbusDataUnit();
    int start = 0;
    int count = 0;
    // The slave goes into a member because readDataUnit carries only the unit; the handler in
    // initDevice() picks it up for sendRead().
    if (!readFields(&pollSlave, &start, &count)) {
        ui->chkTimer->setChecked(false);
        return QModbusDataUnit();
    }
    startAddress = quint16(start);
    readCount = quint16(count);
    return makeReadUnit(start, count);
}

void ModbusTester::on_btExit_clicked()
{
    // Stopped first, so no tick asks for a read while the client is being removed.
    poll->stop();
    if (rtuMaster) {
        rtuMaster->disconnect(this);
        rtuMaster->disconnectDevice();
        delete rtuMaster;
        // The destructor and the handlers test for this null. Only the constructor creates a
        // client, so a dialog left this way can be shown again but not connected.
        rtuMaster = nullptr;
    }
    hide();
}

void ModbusTester::on_edStart_textChanged(const QString &text)
{
    onChangeAddr(text);
}

void ModbusTester::onChangeAddr(const QString &str)
{
    // Wraps to 16 bits: 255 gives 0xFF, and 65537 gives 0x1.
    const quint16 address = quint16(decimal(str));
    ui->edStartHex->setText(QStringLiteral("0x") + QString::number(address, 16).toUpper());
}

void ModbusTester::on_edStartHex_textChanged(const QString &text)
{
    // The two start fields set each other. The exchange ends because QLineEdit emits textChanged
    // only when the text really differs, so writing back the same number sends no further signal.
    ui->edStart->setText(QString::number(qint32(hexToUInt(text))));
}

void ModbusTester::on_edData_textChanged(const QString &text)
{
    // Only an echo, wrapped to 16 bits: 300 shows 0x12C and 65536 shows 0x0. prepareWrite() reads
    // the typed text itself and refuses what exceeds 65535.
    ui->labWriteData->setText(QStringLiteral("0x") + QString::number(quint16(decimal(text)), 16).toUpper());
}
