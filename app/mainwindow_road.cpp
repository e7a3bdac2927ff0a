// The main window's request road and reply dispatch (see mainwindow.cpp).

#include "mainwindow.h"

#include <QMessageBox>
#include <QModbusPdu>
#include <QModbusReply>
#include <QModbusTcpClient>
#include <QStatusBar>
#include <QTimer>

#include "convert.h"
#include "modulform.h"

namespace {

// The name of a register type in the reply line; `invalidName` for a unit
// without a type, an empty name for any other value.
QString regTypeName(QModbusDataUnit::RegisterType type, const QString &invalidName)
{
    switch (type) {
    case QModbusDataUnit::DiscreteInputs: return QStringLiteral("DI_INP");
    case QModbusDataUnit::Coils: return QStringLiteral("Coils");
    case QModbusDataUnit::InputRegisters: return QStringLiteral("INP_REG");
    case QModbusDataUnit::HoldingRegisters: return QStringLiteral("HL_REG");
    case QModbusDataUnit::Invalid: return invalidName;
    }
    return QString();
}

// The status line of a read reply that `code` asked `id` for.
QString replyLine(int code, int id, const QModbusDataUnit &unit, const QString &invalidName)
{
    // Chained arg calls fill the lowest-numbered marker first, so the order of the calls has to
    // follow the numbering. Code 18, slave 1 and eight holding registers from 0x0200 end as "MID:
    // 18 SlaveID: 1 REG: HL_REG ADDR: 0x0200 LEN: 8".
    return QStringLiteral("Ответ модуля MID: %1 SlaveID: %2 REG: %3 ADDR: 0x%4 LEN: %5")
        .arg(code)
        .arg(id)
        .arg(regTypeName(unit.registerType(), invalidName))
        .arg(toHex(unit.startAddress(), 4))
        .arg(unit.valueCount());
}

} // namespace

// Null both for a code without an entry and for an entry whose object pointer is null, so a caller
// has to test the result.
QObject *MainWindow::receiverFor(int code) const
{
    const auto it = receivers.constFind(code);
    return it == receivers.constEnd() ? nullptr : it->object.data();
}

// The form is kept twice: directly, for the status and error texts of reads whatever panel is
// current, and as the receiver of its own code, so that dispatchReply hands it register data.
void MainWindow::setModulForm(ModulForm *form)
{
    modulForm = form;
    setReceiver(ModulForm::PanelCode, form);
}

// These are connections by signature, resolved at run time: a signal the panel lacks costs a
// warning and that one connection, while the others still work. A renamed signal or slot is
// therefore not caught by the compiler.
void MainWindow::connectPanel(QObject *panel)
{
    connectThree(panel);
    connect(panel, SIGNAL(setCurrentID(int)), this, SLOT(onSetCurrentID(int)));
    connect(panel, SIGNAL(writePackets(QList<QModbusDataUnit>)), this, SLOT(onWritePackets(QList<QModbusDataUnit>)));
    connect(panel, SIGNAL(sendStatus(QString)), this, SLOT(onStatusShow(QString)));
}

// Reads, writes and the panel code of a panel, without the other signals.
// By signature, so that any object takes part with the signals it has.
void MainWindow::connectThree(QObject *panel)
{
    connect(panel, SIGNAL(writeDataUnit(QModbusDataUnit)), this, SLOT(onWriteDataUnit(QModbusDataUnit)));
    connect(panel, SIGNAL(readDataUnit(QModbusDataUnit)), this, SLOT(onReadDataUnit(QModbusDataUnit)));
    connect(panel, SIGNAL(setCurrentModul(int)), this, SLOT(onSetCurrentModul(int)));
}

// ---------------------------------------------------------------------------
// Requests

void MainWindow::onStatusShow(QString str, int t)
{
    // The time is in milliseconds; 0 leaves the message up until another replaces it. The log list
    // keeps the text after the bar has dropped it.
    statusBar()->showMessage(str, t);
    logList.append(str);
}

// The code is looked up when a reply is handled, not stored with the request, so it has to be set
// before the read and left alone until the answer is delivered.
void MainWindow::onSetCurrentModul(int c_modul)
{
    panelCode = c_modul;
}

// Reads and writes sent from here on go to this slave; requests already sent keep the address they
// went out with.
void MainWindow::onSetCurrentID(int id)
{
    slaveId = id;
    showCurrentID();
}

void MainWindow::onReadDataUnit(QModbusDataUnit unit)
{
    if (!modbusClient) {
        // Reads may come in quick succession, so the dialog appears once and later reads without a
        // client return silently until the flag is set again.
        if (warnNoClient) {
            QMessageBox::warning(this, QStringLiteral("Modbus устройство"), QStringLiteral("Порт не активен!"));
            warnNoClient = false;
        }
        return;
    }

    onStatusShow(QStringLiteral("Модуль ID: ") + QString::number(slaveId) + QStringLiteral(" читаем данные"),
                 1000);
    // Kept for onReadReadyUnit, which names the register in its error text without relying on what
    // the failed reply holds.
    lastReadAddress = unit.startAddress();

    if (sendRead(unit))
        return;

    // Getting here means that no reply object exists, so no finished signal will follow and the
    // failure has to be told at once. The reason comes from the client, as there is no reply to
    // ask.
    const QString text = QStringLiteral("Ошибка запроса! ID:%1 модуль %2 - ").arg(slaveId).arg(panelCode)
                         + modbusClient->errorString();
    onStatusShow(text, 5000);
    if (modulForm)
        modulForm->responseError(text);
    emit sendErrorRead();
}

// Sends one write to the current slave. Unlike a read, a write without a client raises the dialog
// each time. Also called by onRtuTimer for each unit of a list.
void MainWindow::onWriteDataUnit(QModbusDataUnit unit)
{
    if (!modbusClient) {
        QMessageBox::warning(this, QStringLiteral("Modbus устройство"), QStringLiteral("Порт не активен!!!"));
        return;
    }

    if (QModbusReply *reply = modbusClient->sendWriteRequest(unit, slaveId)) {
        // The register type is shown as Qt's enumerator number: 2 for coils, 4 for holding
        // registers.
        onStatusShow(QStringLiteral("Запись в модуль %1 ID:%2 REG:0x%3 ADDR:%4 LEN:%5")
                         .arg(panelCode)
                         .arg(slaveId)
                         .arg(int(unit.registerType()))
                         .arg(toHex(unit.startAddress(), 4))
                         .arg(unit.valueCount()),
                     5000);
        // A reply can come back finished, as for a broadcast, which nobody answers. Its finished
        // signal would not reach a connection made now, so it is released here instead of in
        // writeReplyFinished.
        if (reply->isFinished())
            reply->deleteLater();
        else
            connect(reply, &QModbusReply::finished, this, [this, reply] { writeReplyFinished(reply); });
        return;
    }

    onStatusShow(QStringLiteral("Write error: ") + modbusClient->errorString(), 5000);
    emit sendErrorWrite();
}

// A write that succeeded adds no message; only errors are shown. Each path ends in deleteLater,
// because the reply is still emitting the signal that led here.
void MainWindow::writeReplyFinished(QModbusReply *reply)
{
    const QModbusDevice::Error error = reply->error();
    if (error == QModbusDevice::ProtocolError) {
        const QModbusResponse response = reply->rawResult();
        quint8 code = 0xff;
        // The first data byte of an exception response is the exception code: a refused address
        // gives 2 and is shown as "0x2". The size test guards the access, and 0xff stays when
        // there is no code.
        if (response.isException() && response.dataSize() > 0)
            code = quint8(response.data().at(0));
        onStatusShow(QStringLiteral("Write response error: %1 (Mobus exception: 0x%2)")
                         .arg(reply->errorString())
                         .arg(int(code), 0, 16),
                     5000);
    } else if (error != QModbusDevice::NoError) {
        // Without a module's exception the number is Qt's own error value, so a time-out shows as
        // "code: 0x5".
        onStatusShow(QStringLiteral("Write response error: %1 (code: 0x%2)")
                         .arg(reply->errorString())
                         .arg(int(error), 0, 16),
                     5000);
    }
    reply->deleteLater();
}

// Queues the list for onRtuTimer, which sends one unit per tick, the first after a full interval.
// A new list replaces one still under way and restarts the timer. An empty list starts nothing,
// and a timer already running stops at its next tick.
void MainWindow::onWritePackets(QList<QModbusDataUnit> list)
{
    statusBar()->showMessage(QStringLiteral("Запись %1 регистра(ов)").arg(list.size()));
    writeList = list;
    packetCount = list.size();
    if (packetCount > 0) {
        writeTimer->setInterval(connectSettings.TimeWrite);
        packetIndex = 0;
        writeTimer->start();
    }
}

// Three units take four ticks: three send, the fourth stops the timer and shows the closing
// message. The index moves on before the write, so a refused unit is passed over, not repeated.
// Ticks do not wait for replies.
void MainWindow::onRtuTimer()
{
    if (packetIndex < packetCount) {
        const QModbusDataUnit unit = writeList.at(packetIndex);
        ++packetIndex;
        onWriteDataUnit(unit);
        return;
    }
    writeTimer->stop();
    onStatusShow(QStringLiteral("Обработка регистров закончена, ОК!"), 5000);
}

// A read outside the usual panel flow: its answer still goes through sendRead and onReadReadyUnit,
// but a refused request is shown without a log entry and without sendErrorRead.
void MainWindow::onReadRawUnit(QModbusDataUnit unit)
{
    if (!modbusClient) {
        QMessageBox::warning(this, QStringLiteral("Modbus устройство"), QStringLiteral("Порт не активен!!!"));
        return;
    }
    onStatusShow(QStringLiteral("Modbus читаем данные"), 3000);

    if (sendRead(unit))
        return;

    const QString error = modbusClient->errorString();
    statusBar()->showMessage(QStringLiteral("Ошибка чтения: ") + error + QStringLiteral("-->"), 5000);
    if (modulForm)
        modulForm->responseError(error);
}

void MainWindow::onReadPackets(QList<QModbusDataUnit> list)
{
    readList = list;
    statusBar()->showMessage(QStringLiteral("Чтение %1 регистра(ов)").arg(list.size()));
}

void MainWindow::onRequestUnit(int c_modul, int addr)
{
    Q_UNUSED(c_modul)
    Q_UNUSED(addr)
}

// ---------------------------------------------------------------------------
// Reply dispatch

void MainWindow::dispatchReply(const QModbusDataUnit &unit)
{
    // A unit is dropped quietly when the current panel has no entry or its object is gone; deliver
    // is never called with a null object.
    const auto it = receivers.constFind(panelCode);
    if (it == receivers.constEnd() || !it->object)
        return;
    it->deliver(it->object.data(), unit);
}

// Sends a read to the current slave; false when the client gave no reply
// object. A reply that comes back already finished is dropped.
bool MainWindow::sendRead(const QModbusDataUnit &unit)
{
    // The client is used without a test, so callers have to check it first.
    QModbusReply *reply = modbusClient->sendReadRequest(unit, slaveId);
    if (!reply)
        return false;
    // Nothing is connected to the reply yet, so it can be deleted at once. The caller still gets
    // true, and no answer or error signal follows.
    if (reply->isFinished())
        delete reply;
    else
        watchRead(reply);
    return true;
}

// Qt's TCP client stops a request's time-out as soon as the header of its
// reply has arrived, so a reply whose body never follows would leave the
// read pending for good and the panel waiting. Every TCP read therefore gets
// a deadline of its own; past it the connection, whose byte stream is out of
// step, is closed, which fails the reply through the usual error path.
void MainWindow::watchRead(QModbusReply *reply)
{
    connect(reply, &QModbusReply::finished, this, &MainWindow::onReadReadyUnit);
    if (!qobject_cast<QModbusTcpClient *>(modbusClient))
        return;
    // Time for the first try and each retry, plus a second so that the client's own time-out comes
    // first. A time-out of 1000 ms with 3 retries gives 1000 * 4 + 1000 = 5000 ms. Negative
    // settings count as 0.
    const int deadline = qMax(connectSettings.TimeOut, 0) * (qMax(connectSettings.Retries, 0) + 1) + 1000;
    // With the reply as context object the timer dies with it, so the captured pointer is not used
    // after the reply is deleted.
    QTimer::singleShot(deadline, reply, [this, reply] { onReadStalled(reply); });
}

void MainWindow::onReadStalled(QModbusReply *reply)
{
    // A finished reply lives on until its deleteLater is carried out, so the deadline can still
    // fire for a read that is already settled.
    if (reply->isFinished())
        return;
    onStatusShow(QStringLiteral("Ответ модуля ID: %1 не получен, соединение закрыто").arg(slaveId), 5000);
    // The client may be gone or already closing by now; only an open connection is closed.
    if (modbusClient && modbusClient->state() == QModbusDevice::ConnectedState)
        on_Disconnect();
}

void MainWindow::onReadReadyUnit()
{
    // The reply is found through sender(), so this works only as a slot called by a signal; a
    // direct call returns here.
    auto *reply = qobject_cast<QModbusReply *>(sender());
    if (!reply)
        return;

    if (reply->error() != QModbusDevice::NoError) {
        const QString text = QStringLiteral("Ошибка чтения рагистра: модуль %1 регистр 0x%2 - ")
                                 .arg(panelCode)
                                 .arg(toHex(quint32(lastReadAddress), 4))
                             + reply->errorString();
        onStatusShow(text, 5000);
        if (modulForm)
            modulForm->responseError(text);
        // The signal goes out only when the failed reply holds no data unit; the texts above are
        // shown either way.
        if (reply->result().registerType() == QModbusDataUnit::Invalid)
            emit sendErrorRead();
    } else {
        const QModbusDataUnit unit = reply->result();
        const QString text = replyLine(panelCode, slaveId, unit, QString());
        onStatusShow(text, 5000);
        if (modulForm)
            modulForm->statusShow(text);
        // The status texts come first, then the data goes to the receiver of the current panel
        // code.
        dispatchReply(unit);
    }
    reply->deleteLater();
}

void MainWindow::onReadReadyUnit1()
{
    auto *reply = qobject_cast<QModbusReply *>(sender());
    if (!reply)
        return;

    const QModbusDataUnit unit = reply->result();
    const QString text = replyLine(panelCode, slaveId, unit, QStringLiteral("Invalid"));
    onStatusShow(text, 5000);
    if (modulForm)
        modulForm->statusShow(text);
    // For these three codes the reply is shown in the status line, but its data is not delivered.
    if (panelCode != 18 && panelCode != 152 && panelCode != 204)
        dispatchReply(unit);
    reply->deleteLater();
}
