#include "wdtimer.h"

#include <algorithm>

#include <QCheckBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QModbusClient>
#include <QModbusReply>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include "lcdstyles.h"
#include "linegate.h"
#include "convert.h"
#include "dataunits.h"
#include "lentclick.h"
#include "modulform.h"
#include "unreadmark.h"
#include "unreadwrite.h"
#include "modbuserrors.h"
#include "registervalue.h"
#include "registerwalk.h"

namespace {


// The host-OK period: the time in ms times 500, i.e. tenths times 50.
const int HostMsPerTenth = 50;

// Set on a click once it has been started (not refused before sending).
const char *const StartedProperty = "wdStarted";

QHBoxLayout *row(QVBoxLayout *parent, int margin)
{
    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(margin, margin, margin, margin);
    parent->addLayout(layout);
    return layout;
}

} // namespace

WDTimer::WDTimer(int moduleId, QWidget *parent)
    : QWidget(parent)
    , moduleId(moduleId)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *title = new QLabel(QStringLiteral("  Установка сторожевого таймера"), this);
    title->setStyleSheet(titleTextStyle(title));
    title->setMaximumHeight(40);
    title->setMargin(5);
    layout->addWidget(title);

    QHBoxLayout *timeRow = row(layout, 10);
    lbTime = new QLabel(QStringLiteral("Таймаут (0.1~25.5 сeк)"), this);
    lbTime->setObjectName(QStringLiteral("lbTime"));
    edTime = new QLineEdit(this);
    edTime->setObjectName(QStringLiteral("edTime"));
    edTime->setAlignment(Qt::AlignCenter);
    edTime->setMaximumWidth(60);
    timeRow->addWidget(lbTime);
    timeRow->addWidget(edTime);
    timeRow->addStretch();

    QHBoxLayout *checkRow = row(layout, 0);
    checkRow->addWidget(new QLabel(QStringLiteral("  "), this));
    chkEnable = new QCheckBox(QStringLiteral(" Разрешить "), this);
    chkEnable->setObjectName(QStringLiteral("chkEnable"));
    chkEnable->setMaximumHeight(25);
    chkHost = new QCheckBox(QStringLiteral(" Хост <ОК> "), this);
    chkHost->setObjectName(QStringLiteral("chkHost"));
    chkHost->setMaximumHeight(25);
    checkRow->addWidget(chkEnable);
    checkRow->addWidget(chkHost);
    checkRow->addStretch();

    QHBoxLayout *buttonRow = row(layout, 10);
    btSet = new QPushButton(QStringLiteral(" Установить "), this);
    btSet->setObjectName(QStringLiteral("btSet"));
    btSet->setMinimumHeight(30);
    btReset = new QPushButton(QStringLiteral("  Сброс  "), this);
    btReset->setObjectName(QStringLiteral("btReset"));
    btReset->setMinimumHeight(30);
    buttonRow->addWidget(btSet);
    buttonRow->addWidget(btReset);
    buttonRow->addStretch();

    lbStatus = new QLabel(this);
    lbStatus->setObjectName(QStringLiteral("lbStatus"));
    lbStatus->setMaximumHeight(40);
    lbStatus->setMargin(5);
    layout->addWidget(lbStatus);

    lbError = new QLabel(this);
    lbError->setObjectName(QStringLiteral("lbError"));
    lbError->setStyleSheet(errorTextStyle(lbError));
    lbError->setMargin(5);
    lbError->setWordWrap(true);
    layout->addWidget(lbError);
    layout->addStretch();

    hostTimer = new QTimer(this);
    hostTimer->setObjectName(QStringLiteral("hostTimer"));

    markUnread(chkEnable);
    showStatus();

    connect(edTime, &QLineEdit::textEdited, this, [this] { timeTyped = true; });
    connect(edTime, &QLineEdit::editingFinished, this, &WDTimer::inputTime);
    connect(chkEnable, &QCheckBox::stateChanged, this, &WDTimer::onOrder);
    connect(chkHost, &QCheckBox::stateChanged, this, &WDTimer::onHost);
    connect(btSet, &QPushButton::clicked, this, &WDTimer::onWriteTime);
    connect(btReset, &QPushButton::clicked, this, &WDTimer::onWriteStatus);
    connect(hostTimer, &QTimer::timeout, this, &WDTimer::onWriteHostOk);
}

void WDTimer::setModbusDevice(QModbusClient *client)
{
    this->client = client;
    onReadTime();
    onReadStatus();
}

// Nothing shown was read from the module at `id`: the tab reads its
// watchdog afresh. Host feeding, a broadcast, goes on.
void WDTimer::onModulIDChanged(int id)
{
    if (id == moduleId)
        return;
    moduleId = id;
    configRead = false;
    statusRead = false;
    enableKnown = false;
    if (!timeTyped)
        edTime->clear();
    markUnread(chkEnable);
    showStatus();
    errorAddress = -1;
    readLine.clear();
    writeFailures.clear();
    failuresClick = -1;
    backReads.clear();
    backFailures.clear();
    lbError->clear();
    if (client) {
        onReadTime();
        onReadStatus();
    }
}

bool WDTimer::validAddress(int address)
{
    return address >= 1 && address <= 247;
}

namespace {

// Seconds with "." or "," as the point, in tenths, exactly, without going
// through floating point.
RegisterValue timeValue(const QString &text)
{
    return readRegisterValue(text, RegisterField::scaled(1, 255, 10));
}

} // namespace

int WDTimer::timeTenths(const QString &text)
{
    const RegisterValue v = timeValue(text);
    return v.ok ? int(v.value) : -1;
}

// "-" for what the module has not told.
void WDTimer::showStatus()
{
    const QString unread = QStringLiteral("-");
    lbStatus->setText(QStringLiteral("Режим: %1   Статус: %2")
                          .arg(!enableKnown ? unread : enable ? QStringLiteral("Вкл.") : QStringLiteral("Выкл."),
                               !statusRead ? unread
                               : status == 4 ? QStringLiteral("Сраб.") : QStringLiteral("Не сраб.")));
}

void WDTimer::warnTime()
{
    // The reason names the limits or the step.
    QMessageBox::information(this, QStringLiteral("Установка таймера"),
                             QStringLiteral("Неверно установлен таймаут!!!\n") + timeValue(edTime->text()).error,
                             QMessageBox::Ok);
}

// Editing ended: a time typed out of range is pointed out once.
void WDTimer::inputTime()
{
    if (!edTime->isModified())
        return;
    edTime->setModified(false);
    if (timeTenths(edTime->text()) < 0)
        warnTime();
}

// The configuration carries the time and the enable bit: each as read
// from this module or as the user set it, or nothing is written.
bool WDTimer::configUnit(bool on, bool onKnown, QModbusDataUnit *unit)
{
    if (!onKnown || (!configRead && !timeTyped)) {
        refuseWrite(ConfigRegister, UnreadWriteText);
        return false;
    }
    const int tenths = timeTenths(edTime->text());
    if (tenths < 0) {
        warnTime();
        return false;
    }
    timeCount = quint16(tenths);
    *unit = holdingValueUnit(ConfigRegister, quint16((on ? 0x100 : 0) | timeCount));
    return true;
}

void WDTimer::onWriteTime()
{
    QModbusDataUnit unit;
    if (configUnit(enable, enableKnown, &unit))
        writeClick({unit}, false, ReadAfter::Nothing);
}

void WDTimer::onOrder(int state)
{
    const bool on = state != Qt::Unchecked;
    QModbusDataUnit unit;
    if (!configUnit(on, true, &unit)) {
        // Nothing was written: the box shows what the module has.
        if (enableKnown)
            showRead(chkEnable, enable);
        else
            markUnread(chkEnable);
        return;
    }
    enable = on;
    enableKnown = true;
    showStatus();
    // The box and the status show what the module has once the write has
    // ended, however it ended.
    writeClick({unit}, false, ReadAfter::Back);
}

void WDTimer::onHost(int state)
{
    if (state == Qt::Unchecked) {
        hostTimer->stop();
        onReadStatus();
        return;
    }
    const int tenths = configRead || timeTyped ? timeTenths(edTime->text()) : -1;
    if (tenths < 0) {
        if (configRead || timeTyped)
            warnTime();
        else
            showError(HostOkRegister, UnreadWriteText);
        const QSignalBlocker block(chkHost);
        chkHost->setChecked(false);
        return;
    }
    hostValue = quint16(tenths * HostMsPerTenth);
    hostTimer->start(hostValue);
}

void WDTimer::onWriteHostOk()
{
    writeBroadcast(HostOkRegister, hostValue);
    qDebug().noquote() << QStringLiteral("Write Host %1").arg(hostValue);
}

// The reset is a command; with " Разрешить " ticked the enable goes off
// with it, as a write of the configuration when the time is known. The
// enable-off is part of the reset: it goes only once the module has
// confirmed the reset, so that a reset refused or unanswered does not
// leave a triggered watchdog switched off. The status is read after, and
// the configuration too when the click wrote it.
void WDTimer::onWriteStatus()
{
    QList<QModbusDataUnit> units{holdingValueUnit(StatusRegister, StatusResetValue)};
    bool badTime = false;
    if (chkEnable->checkState() != Qt::Unchecked && (configRead || timeTyped)) {
        const int tenths = timeTenths(edTime->text());
        badTime = tenths < 0;
        if (!badTime) {
            timeCount = quint16(tenths);
            units << holdingValueUnit(ConfigRegister, timeCount);
        }
    }
    writeClick(units, true, units.size() > 1 ? ReadAfter::Back : ReadAfter::Status);
    if (badTime)
        warnTime();
}

void WDTimer::onReadTime()
{
    readRegister(ConfigRegister);
}

void WDTimer::onReadStatus()
{
    readRegister(StatusRegister);
}

void WDTimer::readRegister(int address)
{
    if (!client) {
        showError(address, QStringLiteral("Порт не активен!"));
        readLost(address);
        return;
    }
    if (!validAddress(moduleId)) {
        showError(address, QStringLiteral("адрес вне диапазона 1..247"));
        readLost(address);
        return;
    }
    // Over a serial line the gate sends it in turn with the window's own
    // requests, so that a late answer is never taken for another's.
    const int server = moduleId;
    const bool sent = LineGate::send(
        client, this, {holdingRegistersUnit(quint16(address), 1), server, false},
        [this, address, server](QModbusReply *reply) {
            if (reply) {
                onReadReady(reply, address, server);
            } else if (server == moduleId) {
                showError(address, notSentText());
                readLost(address);
            }
        });
    if (!sent) {
        showError(address, notSentText());
        readLost(address);
    }
}

// A reply of another module (the frame's address changed meanwhile), of
// another register or without a value is no answer: what it should have
// filled shows as unread.
void WDTimer::onReadReady(QModbusReply *reply, int address, int server)
{
    reply->deleteLater();
    if (server != moduleId)
        return;
    if (reply->error() != QModbusDevice::NoError) {
        if (reply->error() == QModbusDevice::ProtocolError)
            qDebug() << "WD Protocol error";
        // A module that answered no try is told as the road tells it.
        QString why = modbusErrorText(reply);
        if (reply->error() == QModbusDevice::TimeoutError && !LineGate::heard(reply))
            why += QStringLiteral(": ") + RegisterWalk::moduleSilentText(server);
        showError(address, why);
        readLost(address);
        return;
    }
    const QModbusDataUnit unit = reply->result();
    if (unitLength(unit) < 1 || int(unit.startAddress()) != address
        || unit.registerType() != QModbusDataUnit::HoldingRegisters) {
        showError(address, QStringLiteral("ответ не на запрос"));
        readLost(address);
        return;
    }
    backReads.remove(address);
    clearError(address);
    const quint16 value = unit.value(0);
    if (address == ConfigRegister) {
        enable = (value & 0x100) != 0;
        enableKnown = true;
        configRead = true;
        showRead(chkEnable, enable);
        edTime->setText(QString::number((value & 0xFF) / 10.0, 'g', 3));
        timeTyped = false;
    } else if (address == StatusRegister) {
        status = value;
        statusRead = true;
    }
    showStatus();
}

// The read of `address` brought nothing: what it fills is unread.
void WDTimer::readLost(int address)
{
    if (address == ConfigRegister) {
        configRead = false;
        enableKnown = false;
        markUnread(chkEnable);
        if (!timeTyped)
            edTime->clear();
    } else if (address == StatusRegister) {
        statusRead = false;
    }
    showStatus();
}

// Nobody answers the host-OK broadcast: it is told only when it could not
// be sent.
void WDTimer::writeBroadcast(int address, quint16 value)
{
    if (!client) {
        showError(address, QStringLiteral("Порт не активен!"));
        return;
    }
    const bool sent = LineGate::send(client, this, {holdingValueUnit(quint16(address), value), 0, true},
                                     [](QModbusReply *reply) {
                                         if (reply)
                                             reply->deleteLater();
                                     });
    if (!sent)
        showError(address, notSentText());
}

// The writes of a press are one click (LentClick): its progress and its
// outcome go to the frame, the status bar and the run log, and each write
// that failed to the tab's error line.
void WDTimer::writeClick(const QList<QModbusDataUnit> &units, bool stepwise, ReadAfter after)
{
    LentClick *click = newClick(units, moduleId, after);
    click->setStepwise(stepwise);
    if (!client) {
        click->refuse(QStringLiteral("Порт не активен!"));
    } else if (!validAddress(moduleId)) {
        click->refuse(QStringLiteral("адрес вне диапазона 1..247"));
    } else {
        click->setProperty(StartedProperty, true);
        click->start();
    }
}

LentClick *WDTimer::newClick(const QList<QModbusDataUnit> &units, int server, ReadAfter after)
{
    auto *click = new LentClick(client, server, units, this);
    const int number = ++clicks;
    connect(click, &LentClick::progress, this, [this](const QString &text) {
        if (ModulForm *frame = ModulForm::of(this))
            frame->showWriteProgress(text);
    });
    connect(click, &LentClick::unitEnded, this,
            [this, number, server](const QModbusDataUnit &written, const QString &error, PacketOutcome::End end) {
                writeEnded(number, written, server, error, end);
            });
    connect(click, &LentClick::ended, this, [this, click, server, after](const QString &text, bool ok) {
        ModulForm::tellWriteOutcomeFor(this, text, ok);
        // A click refused before sending changed nothing: nothing is read.
        if (!click->property(StartedProperty).toBool() || after == ReadAfter::Nothing)
            return;
        // After the writes' own ends, which follow this word.
        QMetaObject::invokeMethod(
            this,
            [this, server, after] {
                if (server != moduleId)
                    return;
                if (after == ReadAfter::Back) {
                    backReads = {ConfigRegister, StatusRegister};
                    backFailures.clear();
                    onReadTime();
                }
                onReadStatus();
            },
            Qt::QueuedConnection);
    });
    return click;
}

void WDTimer::refuseWrite(int address, const QString &why)
{
    newClick({holdingValueUnit(quint16(address), 0)}, moduleId, ReadAfter::Nothing)->refuse(why);
}

// How a write of click number `click` to `server` ended, on the tab's
// error line: a failure joins those of its click (a newer click's
// failure takes the place of the older ones), and only a confirmed write
// of its register ends it. What a confirmed configuration write put in
// the module shows.
void WDTimer::writeEnded(int click, const QModbusDataUnit &unit, int server, const QString &error,
                         PacketOutcome::End end)
{
    const int address = int(unit.startAddress());
    const auto ofAddress = [address](const QPair<int, QString> &f) { return f.first == address; };
    if (end == PacketOutcome::End::Confirmed) {
        writeFailures.erase(std::remove_if(writeFailures.begin(), writeFailures.end(), ofAddress), writeFailures.end());
        clearError(address);
        if (address == ConfigRegister && server == moduleId && unitLength(unit) >= 1) {
            enable = (unit.value(0) & 0x100) != 0;
            enableKnown = true;
            showRead(chkEnable, enable);
            showStatus();
        }
        return;
    }
    if (failuresClick != click) {
        failuresClick = click;
        writeFailures.clear();
        backFailures.clear();
        errorAddress = -1;
        readLine.clear();
    }
    writeFailures.erase(std::remove_if(writeFailures.begin(), writeFailures.end(), ofAddress), writeFailures.end());
    writeFailures.append(
        {address, QStringLiteral("Ошибка: ID:%1 регистр 0x%2 - ").arg(server).arg(toHex(quint32(address), 4)) + error});
    showErrorLine();
}

// Why the client took no request.
QString WDTimer::notSentText() const
{
    return client ? modbusErrorText(client) : QStringLiteral("Порт не активен!");
}

// On the tab's error line and on the frame's status line, with the
// module's address.
// A read back after a click's writes says so, and follows the writes'
// own failures there, with every other read back that failed.
// Every failure also goes to the status bar and the run log.
void WDTimer::showError(int address, const QString &text)
{
    if (backReads.remove(address)) {
        backFailures.append({address, text});
        tellBackFailures();
        return;
    }
    backFailures.clear();
    writeFailures.clear();
    failuresClick = -1;
    const QString line = QStringLiteral("ID:%1 регистр 0x%2 - ").arg(moduleId).arg(toHex(quint32(address), 4)) + text;
    errorAddress = address;
    readLine = QStringLiteral("Ошибка: ") + line;
    showErrorLine();
    if (ModulForm *frame = ModulForm::of(this)) {
        frame->responseError(line);
        emit frame->sendStatus(QStringLiteral("Ошибка: ") + line);
    }
}

void WDTimer::showErrorLine()
{
    QStringList lines;
    for (const auto &failure : qAsConst(writeFailures))
        lines << failure.second;
    if (!backFailures.isEmpty()) {
        for (const QString &line : backFailureLines())
            lines << QStringLiteral("Ошибка: ") + line;
    } else if (!readLine.isEmpty()) {
        lines << readLine;
    }
    lbError->setText(lines.join(QLatin1Char('\n')));
}

QStringList WDTimer::backFailureLines() const
{
    QStringList reasons;
    for (const auto &failure : backFailures) {
        if (!reasons.contains(failure.second))
            reasons << failure.second;
    }
    QStringList lines;
    for (const QString &why : qAsConst(reasons)) {
        QStringList addresses;
        for (const auto &failure : backFailures) {
            if (failure.second == why)
                addresses << QStringLiteral("0x") + toHex(quint32(failure.first), 4);
        }
        lines << QStringLiteral("ID:%1 %2 %3 - чтение после записи: ")
                         .arg(moduleId)
                         .arg(addresses.size() == 1 ? QStringLiteral("регистр") : QStringLiteral("регистры"),
                              addresses.join(QStringLiteral(", ")))
                     + why;
    }
    return lines;
}

void WDTimer::tellBackFailures()
{
    showErrorLine();
    const QStringList lines = backFailureLines();
    if (ModulForm *frame = ModulForm::of(this)) {
        frame->responseError(lines.join(QStringLiteral("; ")));
        emit frame->sendStatus(QStringLiteral("Ошибка: ") + lines.join(QStringLiteral("; ")));
    }
}

// A good reply of a register ends what its failed read put on the error
// line (of a read back that failed, its part of the line); a good reply
// of another register does not hide it, nor does any read a failed write
// (only a confirmed write of its register does).
void WDTimer::clearError(int address)
{
    backFailures.erase(std::remove_if(backFailures.begin(), backFailures.end(),
                                      [address](const QPair<int, QString> &f) { return f.first == address; }),
                       backFailures.end());
    if (address == errorAddress) {
        errorAddress = -1;
        readLine.clear();
    }
    showErrorLine();
}
