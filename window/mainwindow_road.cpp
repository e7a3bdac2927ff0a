// The main window's request road and reply dispatch (see mainwindow.cpp).

#include "mainwindow.h"

#include <QMessageBox>
#include <QModbusClient>
#include <QModbusPdu>
#include <QModbusReply>
#include <QStatusBar>
#include <QTimer>

#include "convert.h"
#include "dataunits.h"
#include "linegate.h"
#include "modbuserrors.h"
#include "modulform.h"
#include "moduleorder.h"
#include "packetoutcome.h"
#include "readdeadline.h"
#include "readledger.h"
#include "registerwalk.h"
#include "rtu_win.h"
#include "runlog.h"
#include "unreadwrite.h"
#include "userwrite.h"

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
    return QStringLiteral("Ответ модуля MID: %1 SlaveID: %2 REG: %3 ADDR: 0x%4 LEN: %5")
        .arg(code)
        .arg(id)
        .arg(regTypeName(unit.registerType(), invalidName))
        .arg(toHex(unit.startAddress(), 4))
        .arg(unit.valueCount());
}

// The line of a failed read: the module's slave address, the register
// (a coil as the output it is, as the writes name it) and why (the panel
// code means nothing to the user).
QString readErrorLine(int id, const QModbusDataUnit &request, const QString &reason)
{
    const bool coil = request.registerType() == QModbusDataUnit::Coils;
    return QStringLiteral("Ошибка чтения рагистра: модуль ID:%1 %2 0x%3 - ")
               .arg(id)
               .arg(coil ? QStringLiteral("выход") : QStringLiteral("регистр"))
               .arg(toHex(request.startAddress(), 4))
           + reason;
}

// A slave address a request may go to: 0 would reach every module on the
// line at once, 248..255 are reserved (on a TCP gateway 255 is often the
// gateway itself).
bool isSlaveAddress(int id)
{
    return id >= 1 && id <= 247;
}

// Where the progress and the outcome of writes are shown: the frame they
// came from, while it is open; the open frame for writes from outside any
// frame. Those of a frame that has closed meanwhile go on no other frame:
// the status bar and the run log tell them.
ModulForm *writesFrame(const QPointer<ModulForm> &frame, bool framed, ModulForm *open)
{
    return framed ? frame.data() : open;
}

} // namespace

QObject *MainWindow::receiverFor(int code) const
{
    const auto it = receivers.constFind(code);
    return it == receivers.constEnd() ? nullptr : it->object.data();
}

void MainWindow::setModulForm(ModulForm *form)
{
    modulForm = form;
    setReceiver(ModulForm::PanelCode, form);
}

void MainWindow::connectPanel(QObject *panel)
{
    connectThree(panel);
    connectDeclared(panel, SIGNAL(setCurrentID(int)), this, SLOT(onSetCurrentID(int)));
    connectDeclared(panel, SIGNAL(writePackets(QList<QModbusDataUnit>)), this,
                    SLOT(onWritePackets(QList<QModbusDataUnit>)));
    connectDeclared(panel, SIGNAL(sendStatus(QString)), this, SLOT(onStatusShow(QString)));
}

// Reads, writes and the panel code of a panel, without the other signals.
// By signature, so that any object takes part with the signals it has.
void MainWindow::connectThree(QObject *panel)
{
    connectDeclared(panel, SIGNAL(writeDataUnit(QModbusDataUnit)), this, SLOT(onWriteDataUnit(QModbusDataUnit)));
    connectDeclared(panel, SIGNAL(readDataUnit(QModbusDataUnit)), this, SLOT(onReadDataUnit(QModbusDataUnit)));
    connectDeclared(panel, SIGNAL(setCurrentModul(int)), this, SLOT(onSetCurrentModul(int)));
}

// Connects `signal` of `from` when `from` declares it; a signal it lacks
// is left out quietly, so that an object takes part with what it has.
bool MainWindow::connectDeclared(QObject *from, const char *signal, QObject *to, const char *method)
{
    // SIGNAL() puts a code digit before the signature.
    const QByteArray signature = QMetaObject::normalizedSignature(signal + 1);
    if (!from || from->metaObject()->indexOfSignal(signature.constData()) < 0)
        return false;
    return bool(connect(from, signal, to, method));
}

// ---------------------------------------------------------------------------
// Requests

void MainWindow::onStatusShow(QString str, int t, const QString &qtText)
{
    keptMessage = t == 0 ? str : QString();
    statusBar()->showMessage(str, t);
    logList->append(withQtText(str, qtText));
}

void MainWindow::onSetCurrentModul(int c_modul)
{
    panelCode = c_modul;
    if (QObject *from = sender())
        namedCodes.insert(from, qMakePair(QPointer<QObject>(from), c_modul));
}

void MainWindow::onSetCurrentID(int id)
{
    // Another address is another module: nothing the window that moves
    // there read before counts, at any address (back at the first one the
    // window may show what the second one said).
    if (id != slaveId) {
        if (ReadLedger *ledger = ReadLedger::of(sender()))
            ledger->clear();
    }
    slaveId = id;
    showCurrentID();
}

void MainWindow::onReadDataUnit(QModbusDataUnit unit)
{
    const PendingRead read = routeRead(unit);
    if (refuseAddress(read.id) || refuseRequest(unit, false, read.id)) {
        tellFailure(read, statusBar()->currentMessage());
        return;
    }
    if (!modbusClient) {
        if (warnNoClient) {
            QMessageBox::warning(this, QStringLiteral("Modbus устройство"), QStringLiteral("Порт не активен!"));
            warnNoClient = false;
        }
        tellFailure(read, QStringLiteral("Порт не активен!"));
        return;
    }

    showReadNote(QStringLiteral("Модуль ID: ") + QString::number(slaveId) + QStringLiteral(" читаем данные"), 1000);
    lastReadAddress = unit.startAddress();

    // After the writes its frame handed over before it.
    if (holdRead(sender(), read))
        return;
    // A link that is down takes nothing: every read refused so gets its
    // lines, so that a "Считать" pressed later is never met with silence.
    if (!sendRead(read))
        readNotSent(read);
}

// A read the link did not take (it is down, or there is none).
void MainWindow::readNotSent(const PendingRead &read)
{
    // Its window was closed before the link took it: nobody waits for it.
    if (receiverGone(read)) {
        forgetRead(read);
        return;
    }
    const QString reason = modbusClient ? modbusErrorText(modbusClient) : QStringLiteral("Порт не активен!");
    const QString text = QStringLiteral("Ошибка запроса! %1 - ").arg(modulText(read.id)) + reason;
    onStatusShow(text, 5000, modbusClient ? modbusClient->errorString() : QString());
    if (ModulForm *frame = frameOf(read.id))
        frame->responseError(text);
    emit sendErrorRead();
    tellFailure(read, reason);
}

// A request to an address that is no slave address goes nowhere; its lines
// name the address. True when refused.
bool MainWindow::refuseAddress(int id)
{
    if (isSlaveAddress(id))
        return false;
    const QString text = QStringLiteral("Неверный адрес модуля: %1, запрос не отправлен").arg(id);
    onStatusShow(text, 5000);
    if (modulForm)
        modulForm->responseError(text);
    return true;
}

// A write of a panel carries only registers that the module at `id`
// answered in the panel's window, unless the user set all it carries
// (UserWrite). A write that would carry a value nobody read is refused
// whole, and says so where the writer is: ReadUnderWayText when the
// window's own read of those registers is under way, else UnreadWriteText.
// True when refused.
bool MainWindow::refuseWrite(QObject *writer, const QList<QModbusDataUnit> &units, int id, QString *why)
{
    if (refuseAddress(id)) {
        if (why)
            *why = statusBar()->currentMessage();
        return true;
    }
    if (UserWrite::active())
        return false;
    // A writer outside any frame or dialog (the main window, an object of
    // no window) has read nothing it could write back: only what the user
    // set goes out from there.
    const ReadLedger *ledger = ReadLedger::of(writer);
    const ReadLedger::Gap gap = ledger ? ledger->gap(id, units) : ReadLedger::Gap::Unread;
    if (gap == ReadLedger::Gap::None)
        return false;
    const QString text = gap == ReadLedger::Gap::Reading ? ReadUnderWayText : UnreadWriteText;
    onStatusShow(text + QStringLiteral(" (ID: %1)").arg(id), 5000);
    if (why)
        *why = text;
    QWidget *window = ledger ? qobject_cast<QWidget *>(ledger->parent()) : nullptr;
    if (auto *frame = qobject_cast<ModulForm *>(window))
        ModulForm::statusShowFor(frame, text);
    else
        QMessageBox::warning(window ? window : this, QStringLiteral("Запись в модуль"), text);
    return true;
}

// A single write joins the other writes its window hands over in this
// turn of the event loop (one click): they go out one after another once
// the turn has ended, and their outcome is told once they all have ended.
// A write refused here counts among them. A click that comes while its
// window's read of a register it writes is under way is refused whole,
// the writes taken before and after the refused one included: half of
// it written would be worse than none.
void MainWindow::onWriteDataUnit(QModbusDataUnit unit)
{
    QObject *from = sender();
    const PacketList *open = openClick(from);
    QString refusal = open ? open->refusal : QString();
    bool whole = false;
    if (!refusal.isEmpty()) {
        // Already told where the writer is.
    } else if (refuseRequest(unit, true, slaveId)) {
        refusal = QStringLiteral("Запрос не отправлен: ") + requestRefusal(unit, true);
    } else if (refuseWrite(from, {unit}, slaveId, &refusal)) {
        whole = refusal == ReadUnderWayText;
    }
    // After the refusal: a warning box of a dialog runs an event loop of
    // its own, which may end the turn.
    PacketList &click = clickOf(from);
    if (whole) {
        click.refusal = refusal;
        click.units.clear();
        click.outcome->giveUp(refusal);
    }
    click.outcome->add(from, unit, refusal);
    if (refusal.isEmpty())
        click.units.append(unit);
    else
        tellWriteOutcome(from, unit, refusal, PacketOutcome::End::NotSent);
}

// The window's last writes of this turn, when they are single writes
// too (after a list, the writes go after it); else null.
MainWindow::PacketList *MainWindow::openClick(QObject *writer)
{
    ModulForm *frame = ModulForm::of(writer);
    for (int i = collecting.size() - 1; i >= 0; --i) {
        PacketList &writes = collecting[i];
        if (writes.frame.data() != frame)
            continue;
        if (writes.open && writes.id == slaveId)
            return &writes;
        break;
    }
    return nullptr;
}

MainWindow::PacketList &MainWindow::clickOf(QObject *writer)
{
    if (PacketList *open = openClick(writer))
        return *open;
    ModulForm *frame = ModulForm::of(writer);
    PacketList click;
    click.id = slaveId;
    click.code = panelCode;
    click.frame = frame;
    click.framed = frame;
    click.open = true;
    auto *outcome = new PacketOutcome(writer, slaveId, this);
    connect(outcome, &PacketOutcome::ended, this,
            [this, guarded = click.frame, framed = click.framed](const QString &text, bool ok) {
                writesEnded(guarded, framed, text, ok);
            });
    connect(outcome, &PacketOutcome::unitEnded, this,
            [this](QObject *from, const QModbusDataUnit &unit, const QString &error, PacketOutcome::End end) {
                // Read again only over a link that is up: a closed one reads nothing.
                if (modbusClient && modbusClient->state() == QModbusDevice::ConnectedState)
                    ModulForm::rereadAfterFor(from, unit, end);
                tellWriteOutcome(from, unit, error, end);
            });
    click.outcome = outcome;
    collect(click);
    return collecting.last();
}

void MainWindow::collect(const PacketList &list)
{
    if (collecting.isEmpty())
        QMetaObject::invokeMethod(this, &MainWindow::closeClicks, Qt::QueuedConnection);
    collecting.append(list);
}

// The turn of the clicks has ended: their writes queue for the writer.
void MainWindow::closeClicks()
{
    const QList<PacketList> lists = collecting;
    collecting.clear();
    for (PacketList writes : lists) {
        writes.open = false;
        if (!writes.outcome)
            continue;
        if (writes.units.isEmpty()) {
            // Every write of the click was refused.
            sendHeldReads(writes, 0);
            writes.outcome->close();
            continue;
        }
        writes.outcome->close();
        queueWrites(writes);
    }
}

void MainWindow::queueWrites(const PacketList &list)
{
    if (!writing.units.isEmpty() || !waitingLists.isEmpty())
        waitingLists.append(list);
    else
        startPacketList(list);
}

// A read goes after the writes handed over before it that have not ended
// yet (answered, refused, or given up after their last try), on every
// link: those of its own frame, so that what it reads back is what they
// wrote, and those to its module, so that no request to a module overtakes
// a write to it (over a serial line a write that waits for its module's
// late answers lets the module's reads by another function go first).
bool MainWindow::holdRead(QObject *reader, const PendingRead &read)
{
    ModulForm *frame = ModulForm::of(reader);
    const auto concerns = [frame, &read](const PacketList &writes) {
        return (frame && writes.frame.data() == frame) || writes.id == read.id;
    };
    const auto hold = [&read](PacketList &writes) {
        writes.reads.append(qMakePair(writes.units.size(), read));
        return true;
    };
    for (int i = collecting.size() - 1; i >= 0; --i) {
        if (concerns(collecting[i]))
            return hold(collecting[i]);
    }
    for (int i = waitingLists.size() - 1; i >= 0; --i) {
        if (concerns(waitingLists[i]))
            return hold(waitingLists[i]);
    }
    const bool underWay = unitOut || packetIndex < writing.units.size();
    return !writing.units.isEmpty() && underWay && concerns(writing) && hold(writing);
}

// A read whose window has closed meanwhile is not sent: nobody waits for
// it, and its lines would hide the outcome of the writes it waited for,
// which only the status bar shows once their frame has gone.
void MainWindow::sendHeldReads(PacketList &list, int handed)
{
    while (!list.reads.isEmpty() && list.reads.first().first <= handed) {
        const PendingRead read = list.reads.takeFirst().second;
        if (receiverGone(read))
            forgetRead(read);
        else if (!modbusClient || !sendRead(read))
            readNotSent(read);
    }
}

// A request the client would refuse, or the protocol does not allow, is
// not sent: the status bar, the run log and the open frame say why.
bool MainWindow::refuseRequest(const QModbusDataUnit &unit, bool write, int id)
{
    const QString refusal = requestRefusal(unit, write);
    if (refusal.isEmpty())
        return false;
    const QString text = QStringLiteral("Запрос не отправлен: %1 - ").arg(modulText(id)) + refusal;
    onStatusShow(text, 5000);
    if (modulForm)
        modulForm->responseError(text);
    return true;
}

// The outcome of a write goes to the object that handed it over, when it
// declares the slot writeFinished(QModbusDataUnit unit, QString error,
// PacketOutcome::End end): how it ended, as the reply told it (an empty
// error for a write the module confirmed), and why it failed. The writes
// of a click tell their outcome.
void MainWindow::tellWriteOutcome(QObject *from, const QModbusDataUnit &unit, const QString &error,
                                  PacketOutcome::End end)
{
    if (!from)
        return;
    if (auto *outcome = qobject_cast<PacketOutcome *>(from)) {
        outcome->writeFinished(unit, error, end);
        return;
    }
    const int index =
        from->metaObject()->indexOfMethod("writeFinished(QModbusDataUnit,QString,PacketOutcome::End)");
    if (index >= 0)
        from->metaObject()->method(index).invoke(from, Qt::DirectConnection, Q_ARG(QModbusDataUnit, unit),
                                                 Q_ARG(QString, error), Q_ARG(PacketOutcome::End, end));
}

bool MainWindow::writeUnit(const QModbusDataUnit &unit, int id, int code, QObject *from)
{
    if (!modbusClient) {
        tellWriteOutcome(from, unit, QStringLiteral("Порт не активен!!!"), PacketOutcome::End::NotSent);
        QMessageBox::warning(this, QStringLiteral("Modbus устройство"), QStringLiteral("Порт не активен!!!"));
        return false;
    }

    const QString sentLine = QStringLiteral("Запись в модуль %1 ID:%2 REG:0x%3 ADDR:%4 LEN:%5")
                                 .arg(code)
                                 .arg(id)
                                 .arg(int(unit.registerType()))
                                 .arg(toHex(unit.startAddress(), 4))
                                 .arg(unit.valueCount());
    const QPointer<QObject> writer(from);
    const LineGate::Ask ask{unit, id, true};
    if (lineGate->isSerial()) {
        const bool taken = lineGate->submit(ask, [this, unit, writer, id](QModbusReply *reply) {
            if (reply)
                writeReplyFinished(reply, writer, unit, id);
            else
                writeNotSent(unit, writer, id);
        });
        if (taken)
            showWriteNote(sentLine, 5000);
        else
            writeNotSent(unit, writer, id);
        return taken;
    }

    // Over TCP once nothing else to its module is in flight or waits,
    // whoever sent it.
    const bool taken = ModuleOrder::of(modbusClient)->send(ask, [this, unit, writer, id](QModbusReply *reply) {
        if (!reply)
            writeNotSent(unit, writer, id);
        else if (reply->isFinished())
            writeReplyFinished(reply, writer, unit, id);
        else
            connect(reply, &QModbusReply::finished, this,
                    [this, reply, writer, unit, id] { writeReplyFinished(reply, writer, unit, id); });
    });
    if (taken)
        showWriteNote(sentLine, 5000);
    else
        writeNotSent(unit, writer, id);
    return taken;
}

// A write the link did not take.
void MainWindow::writeNotSent(const QModbusDataUnit &unit, const QPointer<QObject> &from, int id)
{
    const QString text = QStringLiteral("Write error: ")
                         + (modbusClient ? modbusErrorText(modbusClient) : QStringLiteral("Порт не активен!!!"));
    showWriteNote(text, 5000, modbusClient ? modbusClient->errorString() : QString());
    endWrite(from.data(), unit, id, text, PacketOutcome::End::NotSent);
    emit sendErrorWrite();
}

// The note of a read on the status bar, and in the run log: the outcome of
// a write told a moment ago (its read back follows it) stays on the bar,
// as do the failures of closed frames.
void MainWindow::showReadNote(const QString &text, int ms)
{
    if (writtenShown.hasExpired())
        showWriteNote(text, ms);
    else
        logList->append(text);
}

// A write is confirmed only by an answer that names what was written: an
// echo of another register or value (a late answer to another write, a
// peer out of step) fails it.
void MainWindow::writeReplyFinished(QModbusReply *reply, const QPointer<QObject> &from, const QModbusDataUnit &unit,
                                    int id)
{
    const QModbusDevice::Error error = reply->error();
    PacketOutcome::End end = PacketOutcome::End::Confirmed;
    const QString text = PacketOutcome::replyError(reply, unit, &end);
    const QString qtText = error == QModbusDevice::NoError ? QString() : reply->errorString();
    if (!text.isEmpty())
        showWriteNote(text, 5000, qtText);
    // A write whose every try timed out and whose module did not answer
    // the settling request either: the module answered nothing.
    endWrite(from.data(), unit, id, text, end, error == QModbusDevice::TimeoutError && !LineGate::heard(reply));
    reply->deleteLater();
}

// A write tells the writes of its click, which say how they all ended.
// The next write of the click goes once this one has ended, unless the
// module answered no try of it: the rest then fail at once, unsent.
void MainWindow::endWrite(QObject *from, const QModbusDataUnit &unit, int id, const QString &error,
                          PacketOutcome::End end, bool silent)
{
    auto *outcome = qobject_cast<PacketOutcome *>(from);
    if (!outcome) {
        tellWriteOutcome(from, unit, error, end);
        return;
    }
    if (outcome == writing.outcome && unitOut) {
        unitOut = false;
        if (silent)
            packetIndex = writing.units.size();
        writeTimer->start(packetIndex < writing.units.size() ? writing.pauseMs : 0);
        // The reads handed over after the units that have ended go now.
        sendHeldReads(writing, packetIndex);
    }
    outcome->writeFinished(unit, error, end, silent ? RegisterWalk::moduleSilentText(id) : QString());
}

// Once the frame of the writes has closed, nothing but the status bar (and
// the run log) tells how they ended: a failure stays there, named beside
// those of other writes of closed frames that came before it while the bar
// still showed them; neither a write going out after it nor a good outcome
// replaces it there.
void MainWindow::writesEnded(const QPointer<ModulForm> &frame, bool framed, const QString &text, bool ok)
{
    if (!closedFailuresShown())
        closedFailures.clear();
    endPacketList(frame, framed, text, ok);
    if (!framed || frame) {
        closedFailures.clear();
        return;
    }
    if (!ok)
        closedFailures << text;
    if (closedFailures.isEmpty())
        return;
    const QString all = closedFailures.join(QStringLiteral(". "));
    keptMessage = all;
    statusBar()->showMessage(all);
    writtenShown = QDeadlineTimer();
}

bool MainWindow::closedFailuresShown() const
{
    return !closedFailures.isEmpty() && statusBar()->currentMessage() == closedFailures.join(QStringLiteral(". "));
}

void MainWindow::showWriteNote(const QString &text, int ms, const QString &qtText)
{
    if (closedFailuresShown())
        logList->append(withQtText(text, qtText));
    else
        onStatusShow(text, ms, qtText);
}

void MainWindow::endPacketList(const QPointer<ModulForm> &frame, bool framed, const QString &text, bool ok)
{
    onStatusShow(text, ok ? 5000 : 0);
    // A failure too: the frame reads back what the click did not write.
    writtenShown = QDeadlineTimer(5000);
    if (ModulForm *shown = writesFrame(frame, framed, modulForm))
        shown->showWriteOutcome(text, ok);
}

// The writes of a click, a packet list or the single writes of one turn,
// are written one unit at a time, whole and in the order they came: those
// that come while others are being written wait for them. A unit goes
// once the one before has ended (a list's after its pause), to the slave
// address current when they came, and the click ends with its own closing
// message once every unit has been confirmed or has failed ("ОК" only
// when all were confirmed). Once the module has answered no try of a
// unit, the rest of that click fail at once, unsent. A unit that the link
// does not take (the link went down) ends the writing: that click and the
// waiting ones are given up, each naming the registers it did not write
// and the error of that unit.
void MainWindow::onWritePackets(QList<QModbusDataUnit> list)
{
    if (list.isEmpty())
        return;
    // Written whole or not at all.
    for (const QModbusDataUnit &unit : qAsConst(list)) {
        if (refuseRequest(unit, true, slaveId))
            return;
    }
    if (refuseWrite(sender(), list, slaveId))
        return;
    if (!closedFailuresShown())
        statusBar()->showMessage(QStringLiteral("Запись %1 регистра(ов)").arg(list.size()));
    auto *outcome = new PacketOutcome(sender(), list, slaveId, this);
    PacketList packets;
    packets.units = list;
    packets.id = slaveId;
    packets.code = panelCode;
    packets.outcome = outcome;
    packets.frame = ModulForm::of(sender());
    packets.framed = packets.frame;
    connect(outcome, &PacketOutcome::ended, this,
            [this, guarded = packets.frame, framed = packets.framed, outcome, list,
             writer = QPointer<QObject>(sender())](const QString &text, bool ok) {
                writesEnded(guarded, framed, text, ok);
                for (int i = 0; modbusClient && modbusClient->state() == QModbusDevice::ConnectedState
                                && i < list.size();
                     ++i)
                    ModulForm::rereadAfterFor(writer, list.at(i), outcome->end(i));
            });
    packets.pauseMs = connectSettings.TimeWrite;
    // After the single writes handed over before it in this turn.
    collect(packets);
}

void MainWindow::startPacketList(const PacketList &list)
{
    writing = list;
    packetIndex = 0;
    unitOut = false;
    sendHeldReads(writing, 0);
    writeTimer->start(writing.pauseMs);
}

void MainWindow::onRtuTimer()
{
    writeTimer->stop();
    if (unitOut || writing.units.isEmpty())
        return;
    if (packetIndex >= writing.units.size()) {
        // Every unit has ended; the outcome has said how.
        endWriting();
        return;
    }
    const QModbusDataUnit unit = writing.units.at(packetIndex);
    ++packetIndex;
    const int count = writing.units.size();
    if (ModulForm *frame = writesFrame(writing.frame, writing.framed, modulForm)) {
        const QString where = QStringLiteral("ID:%1 ").arg(writing.id) + PacketOutcome::registersText(unit);
        frame->showWriteProgress(count == 1 ? QStringLiteral("Запись: ") + where
                                            : QStringLiteral("Запись %1 из %2: ").arg(packetIndex).arg(count) + where);
    }
    unitOut = true;
    if (writeUnit(unit, writing.id, writing.code, writing.outcome))
        return;
    unitOut = false;
    // The link took nothing (it is down, or there is none): the rest of
    // these writes and those waiting would fail the same way, one by one.
    // They are given up for the error of this unit, each click naming the
    // registers it did not write; the reads held behind them go (and fail
    // as the link has).
    const QString reason = writing.outcome ? writing.outcome->lastError() : QString();
    QList<PacketList> given = waitingLists;
    given.prepend(writing);
    writing = PacketList();
    waitingLists.clear();
    for (PacketList &writes : given) {
        if (writes.outcome)
            writes.outcome->giveUp(reason);
        sendHeldReads(writes, writes.units.size());
    }
}

void MainWindow::endWriting()
{
    sendHeldReads(writing, writing.units.size());
    writing = PacketList();
    if (!waitingLists.isEmpty())
        startPacketList(waitingLists.takeFirst());
}

void MainWindow::onReadRawUnit(QModbusDataUnit unit)
{
    const PendingRead read = routeRead(unit);
    if (refuseAddress(read.id) || refuseRequest(unit, false, read.id)) {
        tellFailure(read, statusBar()->currentMessage());
        return;
    }
    if (!modbusClient) {
        QMessageBox::warning(this, QStringLiteral("Modbus устройство"), QStringLiteral("Порт не активен!!!"));
        tellFailure(read, QStringLiteral("Порт не активен!!!"));
        return;
    }
    onStatusShow(QStringLiteral("Modbus читаем данные"), 3000);

    if (holdRead(sender(), read) || sendRead(read))
        return;

    const QString error = modbusErrorText(modbusClient);
    statusBar()->showMessage(QStringLiteral("Ошибка чтения: ") + error + QStringLiteral("-->"), 5000);
    if (modulForm)
        modulForm->responseError(error);
    tellFailure(read, error);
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

// The receiver's readFailed: the one that takes the reason too, or else
// the module, when it declares it.
QMetaMethod MainWindow::failureSlot(QObject *receiver)
{
    const QMetaObject *meta = receiver->metaObject();
    int index = meta->indexOfMethod("readFailed(QModbusDataUnit,QString)");
    if (index < 0)
        index = meta->indexOfMethod("readFailed(QModbusDataUnit,int)");
    if (index < 0)
        index = meta->indexOfMethod("readFailed(QModbusDataUnit)");
    return index < 0 ? QMetaMethod() : meta->method(index);
}

// Calls the receiver's readFailed with the request as it was sent, and
// `reason` or the module it went to when it takes one.
void MainWindow::callReadFailed(const PendingRead &read, const QString &reason)
{
    if (!read.route.object || !read.route.failed.isValid())
        return;
    if (read.route.failed.parameterCount() == 2 && read.route.failed.parameterType(1) == QMetaType::Int)
        read.route.failed.invoke(read.route.object.data(), Qt::DirectConnection, Q_ARG(QModbusDataUnit, read.request),
                                 Q_ARG(int, read.id));
    else if (read.route.failed.parameterCount() == 2)
        read.route.failed.invoke(read.route.object.data(), Qt::DirectConnection, Q_ARG(QModbusDataUnit, read.request),
                                 Q_ARG(QString, reason));
    else
        read.route.failed.invoke(read.route.object.data(), Qt::DirectConnection, Q_ARG(QModbusDataUnit, read.request));
}

// Hands a reply of module `server` to the receiver of the current panel
// code.
void MainWindow::dispatchReply(const QModbusDataUnit &unit, int server)
{
    const auto it = receivers.constFind(panelCode);
    if (it == receivers.constEnd() || !it->object)
        return;
    it->deliver(it->object.data(), unit, server);
}

// Where the reply of a read sent now goes, and what its lines will name.
// The receiver of the current code, unless the read comes straight from
// another registered receiver: then that one, as long as it does not pass
// on the reads of the current code's receiver (a frame relaying for one
// of its tabs).
MainWindow::PendingRead MainWindow::routeRead(const QModbusDataUnit &unit) const
{
    PendingRead read;
    read.code = panelCode;
    read.id = slaveId;
    read.request = unit;
    const auto current = receivers.constFind(panelCode);
    if (current != receivers.constEnd())
        read.route = *current;

    QObject *from = sender();
    if (!from || from == read.route.object)
        return read;
    for (QObject *up = read.route.object; up; up = up->parent()) {
        if (up == from)
            return read;
    }
    // A receiver registered under several codes is named by the code it
    // named last, or else by the lowest of them: the same one every time.
    // A gone sender names nothing, though a new one may have its address.
    const auto namedIt = namedCodes.constFind(from);
    const int named = namedIt != namedCodes.constEnd() && namedIt->first == from ? namedIt->second : -1;
    int code = -1;
    for (auto it = receivers.constBegin(); it != receivers.constEnd(); ++it) {
        if (it->object != from)
            continue;
        if (it.key() == named) {
            code = named;
            break;
        }
        if (code < 0 || it.key() < code)
            code = it.key();
    }
    if (code >= 0) {
        read.route = receivers.value(code);
        read.code = code;
    }
    return read;
}

// Sends a read; false when the client gave no reply object. Over a serial
// line the gate sends it in its turn: a read it cannot send then fails
// as one refused now would.
bool MainWindow::sendRead(const PendingRead &read)
{
    const LineGate::Ask ask{read.request, read.id, false};
    if (lineGate->isSerial()) {
        return lineGate->submit(ask, [this, read](QModbusReply *reply) {
            if (!reply) {
                readNotSent(read);
                return;
            }
            pendingReads.insert(reply, read);
            onReadFinished(reply);
        });
    }
    // Over TCP once nothing else to its module is in flight or waits,
    // whoever sent it.
    return ModuleOrder::of(modbusClient)->send(ask, [this, read](QModbusReply *reply) {
        if (!reply) {
            readNotSent(read);
            return;
        }
        pendingReads.insert(reply, read);
        if (reply->isFinished()) {
            // Handled from the event loop, as if it had finished later, so
            // that the sender is done sending before it hears of it.
            QMetaObject::invokeMethod(this, [this, reply] { onReadFinished(reply); }, Qt::QueuedConnection);
            return;
        }
        connect(reply, &QModbusReply::finished, this, &MainWindow::onReadReadyUnit);
        watchReadDeadline(reply, modbusClient, this, [this, reply] { onReadStalled(reply); });
    });
}

// Past the TCP read deadline the connection, whose byte stream is out of
// step, is closed; the read fails at once, and the other reads under way
// fail with the connection.
void MainWindow::onReadStalled(QModbusReply *reply)
{
    const auto it = pendingReads.find(reply);
    if (it == pendingReads.end())
        return;
    const PendingRead read = it.value();
    onStatusShow(QStringLiteral("Ответ модуля ID: %1 не получен, соединение закрыто").arg(read.id), 5000);
    if (modbusClient && modbusClient->state() == QModbusDevice::ConnectedState)
        on_Disconnect();
    // Closing the connection normally finishes the reply with an error,
    // which has reported it; if it has not, it fails here.
    if (pendingReads.remove(reply) == 0)
        return;
    disconnect(reply, &QModbusReply::finished, this, &MainWindow::onReadReadyUnit);
    connect(reply, &QModbusReply::finished, reply, &QObject::deleteLater);
    failRead(read, modbusErrorText(QModbusDevice::TimeoutError), true, reply->errorString());
}

void MainWindow::onReadReadyUnit()
{
    if (auto *reply = qobject_cast<QModbusReply *>(sender()))
        onReadFinished(reply);
}

void MainWindow::onReadFinished(QModbusReply *reply)
{
    const auto it = pendingReads.find(reply);
    if (it == pendingReads.end()) {
        // Already failed past its deadline.
        reply->deleteLater();
        return;
    }
    const PendingRead read = it.value();
    pendingReads.erase(it);

    // A module that answered no try of a read is asked nothing more in
    // that window's pass (RegisterWalk); an exception is an answer.
    if (ReadLedger *ledger = ReadLedger::of(read.route.object))
        ledger->heard(read.id, LineGate::heard(reply));

    if (reply->error() == QModbusDevice::ReplyAbortedError && receiverGone(read)) {
        // Cut short by the link closing after its window was closed (the
        // user ended it): no read error, and nobody waits for it.
        forgetRead(read);
    } else if (reply->error() != QModbusDevice::NoError) {
        QString reason = modbusErrorText(reply);
        // A module that answered no try is told as the walks and the
        // writes tell it, whatever read found it so (a poll, a walk).
        if (reply->error() == QModbusDevice::TimeoutError && !LineGate::heard(reply))
            reason += QStringLiteral(": ") + RegisterWalk::moduleSilentText(read.id);
        failRead(read, reason, reply->result().registerType() == QModbusDataUnit::Invalid, reply->errorString());
    } else {
        const QModbusDataUnit unit = reply->result();
        const QString text = replyLine(read.code, read.id, unit, QString());
        showReadNote(text, 5000);
        if (ModulForm *frame = frameOf(read.id))
            frame->showReply(text);
        // An answer of another register type or address (a module of
        // another kind, a broken gateway) is no answer to this read.
        if (unit.registerType() != read.request.registerType()
            || unit.startAddress() != read.request.startAddress()) {
            failRead(read, QStringLiteral("ответ не на этот запрос"), false);
        } else if (unit.valueCount() > read.request.valueCount()
                   || unit.values().size() > int(read.request.valueCount())) {
            // More registers than were asked for: a peer out of step, or
            // an answer to another request. None of it counts as read.
            failRead(read, QStringLiteral("ответ длиннее запроса"), false);
        } else if (read.route.object) {
            if (ReadLedger *ledger = ReadLedger::of(read.route.object))
                ledger->answered(read.id, unit);
            read.route.deliver(read.route.object.data(), unit, reply->serverAddress());
        }
    }
    reply->deleteLater();
}

// A failed read: its text in the status bar, the run log and on the open
// frame, sendErrorRead() for a result without a register type, and the
// receiver's readFailed.
void MainWindow::failRead(const PendingRead &read, const QString &reason, bool invalidResult, const QString &qtText)
{
    const QString text = readErrorLine(read.id, read.request, reason);
    onStatusShow(text, 5000, qtText);
    if (ModulForm *frame = frameOf(read.id))
        frame->responseError(text);
    if (invalidResult)
        emit sendErrorRead();
    forgetRead(read);
    callReadFailed(read, reason);
    // Last: its warning box runs an event loop of its own.
    if (rtuWin)
        rtuWin->responceError();
}

// A read sent for a receiver that has gone since (its window was closed).
bool MainWindow::receiverGone(const PendingRead &read)
{
    return read.route.deliver && !read.route.object;
}

// What a failed read should have filled is unread again in its window.
void MainWindow::forgetRead(const PendingRead &read)
{
    if (ReadLedger *ledger = ReadLedger::of(read.route.object))
        ledger->forget(read.id, read.request);
}

// Tells the receiver of a read that was never sent, from the event loop,
// so that the sender is done sending before it hears of it.
void MainWindow::tellFailure(const PendingRead &read, const QString &reason)
{
    forgetRead(read);
    if (!read.route.object || !read.route.failed.isValid())
        return;
    QMetaObject::invokeMethod(
        this, [this, read, reason] { callReadFailed(read, reason); }, Qt::QueuedConnection);
}

// An answer owed to a timed-out try came at last: the read it belonged to
// failed (or was answered by its retry), and the user can do something
// about it.
void MainWindow::onLateAnswer(int server, const QString &what, int tookMs)
{
    const QString text =
        QStringLiteral("Ответ модуля ID:%1 (%2) пришел через %3 мс, позже таймаута (%4 мс): увеличьте таймаут")
            .arg(server)
            .arg(what)
            .arg(tookMs)
            .arg(modbusClient ? modbusClient->timeout() : 0);
    onStatusShow(text, 5000);
    if (ModulForm *frame = frameOf(server))
        frame->responseError(text);
    // A window that told of a module answering no try of its last read
    // heard that module now: the one late.
    const auto ledgers = findChildren<ReadLedger *>();
    for (ReadLedger *ledger : ledgers)
        ledger->answeredLate(tookMs);
}

// A module whose answers cannot yet be told from late ones: a request of
// it by `function` waits, and the user is told why nothing of that
// function goes to it meanwhile. A tool that reads rows one at a time
// (moduleWaits) goes on with the rows it can read.
void MainWindow::onWaitingForLate(int server, int ms, int function)
{
    const QString text = QStringLiteral("Модуль %1: ответы модуля пока нельзя отличить от запоздалых, ждем запоздалых "
                                        "ответов модуля, до %2 с")
                             .arg(modulText(server))
                             .arg((ms + 999) / 1000);
    onStatusShow(text, 5000);
    if (ModulForm *frame = frameOf(server))
        frame->responseError(text);
    const auto tools = findChildren<QObject *>();
    for (QObject *tool : tools) {
        if (tool->metaObject()->indexOfMethod("moduleWaits(int,int,int)") >= 0)
            QMetaObject::invokeMethod(tool, "moduleWaits", Q_ARG(int, server), Q_ARG(int, function), Q_ARG(int, ms));
    }
}

// An answer nothing asked explains: a module that answers later than the
// bound of lateness may have had an answer taken for another request's.
void MainWindow::onUnexplainedAnswer(int server, const QString &what)
{
    const QString text =
        QStringLiteral("Модуль %1 прислал ответ, которого программа не ждала (%2): модуль отвечает позже %3 с или на "
                       "запросы другого мастера, прочитанные значения могут быть значениями других регистров")
            .arg(modulText(server))
            .arg(what)
            .arg(ModuleDebts::MaxLateMs / 1000);
    onStatusShow(text, 5000);
    if (ModulForm *frame = frameOf(server))
        frame->responseError(text);
}

// The panel code means nothing to the user: a line names the module by
// what its open frame shows or the module list calls it.
QString MainWindow::modulText(int id) const
{
    if (modulForm && modulForm->moduleId() == id)
        return ModulForm::modulTextFor(modulForm);
    const QString name = modulNames.value(id);
    return name.isEmpty() ? QStringLiteral("ID:%1").arg(id) : QStringLiteral("%1 ID:%2").arg(name).arg(id);
}

ModulForm *MainWindow::frameOf(int id) const
{
    // A frame not yet given an address (0) is the open frame of every module.
    return modulForm && (modulForm->moduleId() <= 0 || modulForm->moduleId() == id) ? modulForm.data() : nullptr;
}

void MainWindow::onReadReadyUnit1()
{
    auto *reply = qobject_cast<QModbusReply *>(sender());
    if (!reply)
        return;

    const QModbusDataUnit unit = reply->result();
    const QString text = replyLine(panelCode, slaveId, unit, QStringLiteral("Invalid"));
    onStatusShow(text, 5000);
    if (ModulForm *frame = frameOf(slaveId))
        frame->showReply(text);
    if (panelCode != 18 && panelCode != 152 && panelCode != 204)
        dispatchReply(unit, reply->serverAddress());
    reply->deleteLater();
}
