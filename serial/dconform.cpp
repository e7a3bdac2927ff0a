/*
 * Runs a dialog that scans a serial line for DCON modules, lists those that give a name, and reads
 * or changes the address, configuration and protocol of the module in hand. Commands leave through
 * sendCommand() and one DconLine, whose signals bring back the answer, the silence or the loss of
 * the port. An answer is offered first to the running operation, then to the scan's query, then to
 * a typed command; otherwise it is logged as stray. All three share silentIds, the addresses that
 * left a command unanswered, so that a late answer is not taken for the next one. An operation's
 * fields are set once its command has gone out, and cancelOperation() clears them, so whatever its
 * outcome needs is read or copied first.
 */
#include "dconform.h"
#include "ui_dconform.h"

#include <QListWidget>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QRegularExpression>

#include "convert.h"
#include "dconline.h"
#include "exchangelog.h"
#include "fitscrollarea.h"
#include "serialports.h"

namespace {

const char GreenOnBlack[] = "color:rgb(0,255,0); background-color:rgb(0,0,0)";
const char WhiteOnRed[] = "color:rgb(255,255,255); background-color:rgb(255,0,0)";
const char BlackOnGreen[] = "color:rgb(0,0,0); background-color:rgb(50,240,50)";
// Stands in edConfig while no configuration has been read. configId is -1 during that time, so
// on_btSetNewID_clicked() does not send this text to a module.
const char Placeholder[] = "TTCCFF";

// An entry of the module list keeps its module's address and name.
const int EntryIdRole = Qt::UserRole;
// The bare name is kept apart from the entry's text: updateEntries() rebuilds the text from it, so
// an older address or note does not pile up.
const int EntryNameRole = Qt::UserRole + 1;

// "$AAM" or "^AAM": the name query, whose answer is listed.
bool isNameQuery(const QString &com)
{
    // The whole command must match, with a capital M: "$05M" is a name query, "$05M1" and "$052"
    // are not.
    static const QRegularExpression nameQuery(QStringLiteral("^[$^][0-9A-Fa-f]{2}M$"));
    return nameQuery.match(com).hasMatch();
}

// The sizes of answers without a checksum: "!AA" and "?AA", and the
// configuration "!AATTCCFF".
const int AckSize = 3;
// One lead character, two of address and six of configuration make 9; a checksum makes it 11.
const int ConfigAnswerSize = 9;

QString hex2(int id)
{
    return toHex(quint32(id), 2);
}

// Whether `text`, from the address `id`, can be the answer of the command
// `earlier` (empty: a name query of the scan). A module refuses with
// "?AA"; it acknowledges "%AANN..." with "!NN" and any other command but
// the queries with "!AA"; "$AA2" is answered with a configuration, a
// name query with a name.
bool couldAnswer(const QString &earlier, const QString &text, int id)
{
    // Three characters, or five with a checksum.
    const bool ack = text.size() == AckSize || text.size() == AckSize + 2;
    const bool nameQuery = earlier.isEmpty() || isNameQuery(earlier);
    static const QRegularExpression configQuery(QStringLiteral("^\\$[0-9A-Fa-f]{2}2$"));
    const bool config = configQuery.match(earlier).hasMatch();
    const int to = DconLine::addressOf(earlier);
    if (text.startsWith(QLatin1Char('?')))
        return earlier.isEmpty() || to == id;
    if (nameQuery)
        return !ack;
    if (config)
        return text.size() == ConfigAnswerSize || text.size() == ConfigAnswerSize + 2;
    // "%0507..." sets address 5 to 7 and is acknowledged from 7. mid(2) leaves "507...", with one
    // character before the new address, as addressOf() finds it in a command. The size of 5 is the
    // least that holds both addresses.
    if (earlier.startsWith(QLatin1Char('%')) && earlier.size() >= 5)
        return ack && DconLine::addressOf(earlier.mid(2)) == id;
    return ack && to == id;
}

} // namespace

DconForm::DconForm(QWidget *parent)
    : QDialog(parent)
    , line(new DconLine(this))
    , scanTimer(new QTimer(this))
    , ui(new Ui::DconForm)
{
    // Comes before all use of ui. It also connects the on_<widget>_<signal> slots by name, so
    // renaming a widget or such a slot breaks the link without a compile error.
    ui->setupUi(this);
    exchangeLog = new ExchangeLog(ui->listWidget);
    // The port, the scan and the listing scroll where the screen is too
    // small for them; "Выход" stays in view.
    FitScrollArea::wrap(ui->verticalLayout_6, ui->horizontalLayout_6, QStringLiteral("bodyScroll"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("Сканер модулей DCON"));
    ui->cbBaudRate->setInsertPolicy(QComboBox::NoInsert);

    connect(line, &DconLine::answerReceived, this, &DconForm::onParseBuffer);
    connect(line, &DconLine::answerTimedOut, this, &DconForm::onAnswerTimedOut);
    connect(line, &DconLine::noiseReceived, this, &DconForm::onNoise);
    connect(line, &DconLine::noAnswer, this, &DconForm::onNoAnswer);
    connect(line, &DconLine::portLost, this, &DconForm::onPortLost);
    // Each query's outcome arms the timer for the next one, so two scan queries do not wait at the
    // same time.
    scanTimer->setSingleShot(true);
    connect(scanTimer, &QTimer::timeout, this, &DconForm::onTimerScane);

    const DconLine::PortGroup group{ui->cbPortName, ui->cbBaudRate, ui->cbDataBits,
                                    ui->cbParity, ui->cbStopBits};
    DconLine::fillPortsParameters(group);
    DconLine::fillPortsInfo(group);
    followCustomPortName(ui->cbPortName);
    line->followPortGroup(group);
    connect(line, &DconLine::settingsNote, this, &DconForm::onShowStatus);
    // The arrow keys, Home and End take the module they highlight in hand,
    // as a click does.
    connect(ui->listName, &QListWidget::itemSelectionChanged, this, [this] {
        // An empty selection lets the module go, which also disables the buttons for its protocol
        // and its new address.
        const QList<QListWidgetItem *> picked = ui->listName->selectedItems();
        if (picked.isEmpty())
            letGoModule();
        else
            takeInHand(picked.first());
    });

    const QList<QWidget *> green{ui->edNewID, ui->edCurID, ui->listWidget,
                                 ui->edConfig,  ui->edBegin, ui->edEnd};
    for (QWidget *w : green)
        w->setStyleSheet(QLatin1String(GreenOnBlack));
    ui->btStop->setStyleSheet(QLatin1String(WhiteOnRed));
    ui->btFind->setStyleSheet(QLatin1String(BlackOnGreen));
}

// The line is disconnected before it is closed, so that a signal raised by closing cannot reach
// slots that use ui. The line and the timer are children of the dialog and are deleted after this
// body, when ui is already gone.
DconForm::~DconForm()
{
    scanTimer->stop();
    line->disconnect(this);
    line->close();
    delete ui;
}

void DconForm::setPortSettings(ConnectSettings settings)
{
    DconLine::setPortSettings({ui->cbPortName, ui->cbBaudRate, ui->cbDataBits, ui->cbParity,
                               ui->cbStopBits},
                              settings);
}

void DconForm::onShowStatus(const QString &str)
{
    exchangeLog->append(str);
}

void DconForm::showModulStatus(const QString &text)
{
    ui->lbStatus->setText(text);
}

// With a window above 0 the line waits for an answer and reports its absence; with 0 the command
// is sent and nothing is awaited. Only a command that went out is logged. On false the caller must
// not set up a wait.
bool DconForm::sendCommand(const QString &com, int windowMs)
{
    if (!(windowMs > 0 ? line->ask(com, windowMs) : line->send(com)))
        return false;
    onShowStatus(QStringLiteral("->") + com);
    return true;
}

bool DconForm::isScaning() const
{
    return scaning;
}

void DconForm::on_btOpenPort_clicked()
{
    if (line->isOpen()) {
        // Told before the line closes, while the operation's fields still say what was under way.
        // With no operation running it says nothing.
        operationFailed(QStringLiteral("порт закрыт"));
        line->close();
        onShowStatus(QStringLiteral("...close"));
        ui->btOpenPort->setText(QStringLiteral("Открыть порт"));
        // Follows operationFailed(), which for a name check within a scan arms the timer for the
        // next query; endScane() stops that timer.
        if (isScaning())
            endScane();
        return;
    }
    line->setPortParam({ui->cbPortName, ui->cbBaudRate, ui->cbDataBits, ui->cbParity,
                        ui->cbStopBits});
    if (line->open()) {
        onShowStatus(QStringLiteral("open %1").arg(line->portName()));
        ui->btOpenPort->setText(QStringLiteral("Закрыть порт"));
    } else {
        onShowStatus(QStringLiteral("Port error: ") + line->errorString());
    }
}

// The line has reported the loss itself, so only the dialog's state is put right: the operation's
// outcome first, then the button, then the scan.
void DconForm::onPortLost(const QString &reason)
{
    if (operation != Operation::None)
        operationFailed(QStringLiteral("порт закрыт: ") + reason);
    onShowStatus(QStringLiteral("Port error: ") + reason);
    ui->btOpenPort->setText(QStringLiteral("Открыть порт"));
    if (isScaning())
        endScane();
}

void DconForm::on_btFind_clicked()
{
    if (!line->isOpen()) {
        QMessageBox::warning(this, QStringLiteral("Поиск DCON"), QStringLiteral("Порт зыкрыт!!!"));
        return;
    }
    bool ok = false;
    const int period = ui->edScaneTime->text().trimmed().toInt(&ok);
    // An empty or non-numeric field leaves ok false and is refused like a period out of range.
    if (!ok || period < MinScanePeriod || period > MaxScanePeriod) {
        QMessageBox::warning(this, QStringLiteral("Поиск DCON"),
                             QStringLiteral("Период сканирования: от %1 до %2 мс")
                                 .arg(MinScanePeriod)
                                 .arg(MaxScanePeriod));
        return;
    }
    enableOFF();
    ui->listName->clear();
    ui->listWidget->clear();
    onShowStatus(QStringLiteral("Begin scane"));
    letGoModule();
    // The range is fixed here; changing the fields during the scan has no effect on it. With 10 to
    // 5 the first tick finds 10 > 5 and ends the scan without a query.
    scaneId = ui->edBegin->value();
    endId = ui->edEnd->value();
    // The last outcome is not this scan's; an operation cut short says so.
    showModulStatus(QString());
    operationFailed(QStringLiteral("начат поиск"));
    line->endWait();   // a typed command's wait
    silentIds.clear();
    scaning = true;
    scanPeriod = period;
    scanAsked = -1;
    // The first query goes out one period from now, not at once.
    scanTimer->start(period);
}

// The query waiting, if any, keeps its window: its outcome ends the scan.
void DconForm::on_btStop_clicked()
{
    if (!isScaning())
        return;
    // Puts the scan past its end, so the next tick finishes it. With no query waiting, nothing
    // else would bring that tick soon, hence the timer below.
    scaneId = endId + 1;
    if (scanAsked < 0)
        scanTimer->start(scanPeriod);
}

void DconForm::onTimerScane()
{
    if (!isScaning())
        return;
    if (scaneId > endId) {
        endScane();
        return;
    }
    // Read for each query, so a change of the radio button during a scan counts from the next
    // address.
    const QString prefix = ui->rbHome->isChecked() ? QStringLiteral("^") : QStringLiteral("$");
    // The address moves on before the send: one whose query could not be sent is passed over, and
    // the next is tried a period later.
    const int asked = scaneId++;
    scanSent.start();
    // The query waits for its answer up to the period: a silent address
    // costs one period.
    if (sendCommand(prefix + hex2(asked) + QLatin1Char('M'), scanPeriod))
        scanAsked = asked;
    else
        scanTimer->start(scanPeriod);
}

// Ends the turn of one scan query and keeps the queries a period apart, counted from the sending.
// With a period of 100 ms and an answer after 30 ms the next waits 70 ms; after 120 ms it goes at
// once, since qMax() keeps the delay from falling below 0. Once the scan is over, only scanAsked
// is cleared.
void DconForm::scanQueryDone()
{
    scanAsked = -1;
    if (isScaning())
        scanTimer->start(int(qMax(qint64(0), scanPeriod - scanSent.elapsed())));
}

// Drops the query still waiting, if any. It does not touch a running operation, so a caller that
// may have one ends it first.
void DconForm::endScane()
{
    scanTimer->stop();
    scaning = false;
    if (scanAsked >= 0) {
        scanAsked = -1;
        line->endWait();
    }
    scaneId = endId + 1;
    onShowStatus(QStringLiteral("End Scane"));
    enableON();
}

void DconForm::onParseBuffer(const QString &text)
{
    onShowStatus(QStringLiteral("<- ") + text);
    const int id = DconLine::addressOf(text);
    // The operation comes before the scan, because a name check runs inside a scan query:
    // scanAsked is still set then, yet the answer awaited is the configuration.
    if (operation != Operation::None) {
        takeOperationAnswer(text, id);
        return;
    }
    if (scanAsked >= 0) {
        // A name whose checksum is checked keeps the scan waiting.
        if (takeNameAnswer(text, id, scanAsked) && operation == Operation::None) {
            // Reached when the name is settled, or when the request for the configuration could
            // not be sent. Had the check begun, ending the wait here would end the check's own.
            line->endWait();
            scanQueryDone();
        }
        return;
    }
    if (line->isWaiting()) {   // the answer of a typed command
        // Ends before the answer is looked at: takeNameAnswer() may start a name check with a wait
        // of its own, which a later endWait() would cut off. Here an answer from any address ends
        // the wait, while a scan query goes on waiting for its own.
        line->endWait();
        const int asked = DconLine::addressOf(typedCommand);
        if (isNameQuery(typedCommand))
            takeNameAnswer(text, id, asked);
        else if (asked >= 0)
            silentIds.remove(asked);
        return;
    }
    strayAnswer(id, -1);
}

// Returns true when the answer is from the address asked, even if it is an error answer and gives
// no name: the query has had its reply. False means the query should go on waiting.
bool DconForm::takeNameAnswer(const QString &text, int id, int asked)
{
    if (id < 0)
        return false;   // logged, no module's
    if (id != asked) {
        strayAnswer(id, asked);
        return false;
    }
    // The module has been heard, so its next answer is no longer suspected of being late.
    silentIds.remove(id);
    QString name;
    switch (DconLine::takeName(text, &name)) {
    case DconLine::NameAnswer::NotName:
        break;   // the module's error answer: logged only
    case DconLine::NameAnswer::Check:
        checkName(text, id);   // listed, or not, once the configuration tells
        break;
    case DconLine::NameAnswer::WithChecksum:
        onShowStatus(QStringLiteral("Модуль %1 отвечает с контрольной суммой").arg(hex2(id)));
        addEntry(name, id);
        break;
    case DconLine::NameAnswer::Plain:
        addEntry(name, id);
        break;
    }
    return true;
}

// Holds a name back until the module's configuration tells how to read it: for address 5 it sends
// "$052" and leaves the rest to endNameCheck(). On false no operation is running, so a scan goes
// on with its next address.
bool DconForm::checkName(const QString &text, int id)
{
    // Must come before checkedName is set, because it clears that field. It ends the line's wait
    // only if an operation was running, so the name query's wait is ended separately.
    cancelOperation();
    line->endWait();   // the name query's
    const QString com = QStringLiteral("$") + hex2(id) + QLatin1Char('2');
    checkedName = text;
    if (!sendCommand(com, isScaning() ? scanPeriod : replyWindowMs())) {
        nameNotTaken(id, QStringLiteral("запрос конфигурации не отправлен"));
        checkedName.clear();
        return false;
    }
    if (isScaning())
        scanSent.start();   // the next query goes out a period after this one
    // scanAsked is left as it is during the check; it is how the end of the check knows that a
    // scan has to be resumed.
    operation = Operation::NameCheck;
    operationId = id;
    operationCommand = com;
    return true;
}

// Needs checkedName, so it runs before cancelOperation(). Whether the configuration came with a
// checksum is passed on as evidence about the name; mid(3) drops the lead character and the
// address.
void DconForm::endNameCheck(int id, const QString &config, bool withChecksum)
{
    QString told;
    if (DconLine::nameCheckTaken(id, checkedName, config, withChecksum, &told))
        addEntry(checkedName.mid(3), id);
    else
        onShowStatus(told);
}

void DconForm::nameNotTaken(int id, const QString &why)
{
    onShowStatus(DconLine::nameNotTakenText(id, checkedName, why));
}

// Only logs; the mark in silentIds stays. An asked of -1 means that nothing was being asked.
void DconForm::strayAnswer(int id, int asked)
{
    if (id < 0)
        return;
    if (silentIds.contains(id))
        onShowStatus(QStringLiteral("Модуль %1: поздний ответ, не принят").arg(hex2(id)));
    else if (asked >= 0)
        onShowStatus(QStringLiteral("Модуль %1: ответ с другим адресом (%2), не принят").arg(hex2(asked), hex2(id)));
    else
        onShowStatus(QStringLiteral("Модуль %1: ответ без запроса, не принят").arg(hex2(id)));
}

void DconForm::addEntry(const QString &name, int id)
{
    // A module listed already keeps its one entry, with the name it gave last.
    for (int i = 0; i < ui->listName->count(); ++i) {
        QListWidgetItem *listed = ui->listName->item(i);
        if (listed->data(EntryIdRole).toInt() == id) {
            // The text is built anew, so a note such as " Modbus RTU" goes once the module gives
            // its name again. The ID is shown in decimal: address 1A is listed as ID:26.
            listed->setData(EntryNameRole, name);
            listed->setText(name + QStringLiteral(" ID:") + QString::number(id));
            return;
        }
    }
    auto *item = new QListWidgetItem(name + QStringLiteral(" ID:") + QString::number(id));
    item->setData(EntryIdRole, id);
    item->setData(EntryNameRole, name);
    ui->listName->addItem(item);
}

// A negative newId keeps the address and changes only the note.
void DconForm::updateEntries(int id, int newId, const QString &note)
{
    const int shownId = newId < 0 ? id : newId;
    for (int i = 0; i < ui->listName->count(); ++i) {
        QListWidgetItem *item = ui->listName->item(i);
        if (item->data(EntryIdRole).toInt() != id)
            continue;
        item->setData(EntryIdRole, shownId);
        item->setText(item->data(EntryNameRole).toString() + QStringLiteral(" ID:")
                      + QString::number(shownId) + note);
    }
}

// What the module answers: "!AA" and the configuration TTCCFF to "$AA2";
// "!NN", with its new address, to "%AANN..."; "!AA" to "~AAP1"; "?AA"
// when it refuses; each with two characters more in checksum mode. An
// answer of another address is not the operation's: it goes on waiting.
void DconForm::takeOperationAnswer(const QString &text, int id)
{
    if (id < 0)
        return;
    // An acknowledgement is "!AA" or "?AA" and its checksum, nothing more:
    // a longer answer (a late configuration) acknowledges nothing.
    const bool ackSize = text.size() == AckSize || text.size() == AckSize + 2;
    // A refusal comes from the old address even when a new one was being set, but success comes
    // from the new one: "%0507..." is answered with "?05" or "!07".
    const bool refused = text.startsWith(QLatin1Char('?')) && id == operationId && ackSize;
    const int okId = operation == Operation::NewAddress ? operationNewId : operationId;
    const bool configQuery = operation == Operation::Config || operation == Operation::NameCheck;
    // A configuration must be longer than a bare acknowledgement, so a "!05" left from another
    // command does not pass for one.
    const bool ok = text.startsWith(QLatin1Char('!')) && id == okId
                    && (configQuery ? text.size() > AckSize : ackSize);
    // The wait is not ended here. operationStray keeps the reason, and onNoAnswer() gives it in
    // place of "no answer" if nothing better comes.
    if (!ok && !refused) {
        if (silentIds.contains(id)) {
            strayAnswer(id, operationId);   // late
        } else if (id == operationId || id == okId) {
            onShowStatus(QStringLiteral("Модуль %1: ответ не на эту команду, не принят").arg(hex2(id)));
            operationStray = QStringLiteral("ответ не на эту команду");
        } else {
            strayAnswer(id, operationId);
            operationStray = QStringLiteral("ответ с другим адресом (%1)").arg(hex2(id));
        }
        return;
    }
    // For example, "$052" goes unanswered and is sent again: the first "!05" with a configuration
    // could belong to either query, so it is turned down and the mark removed. A further answer
    // within the window, or the one to a third try, is taken.
    if (silentIds.contains(id) && couldAnswer(silentIds.value(id), text, id)) {
        // The module left its last command unanswered: this may be that
        // command's answer, come late. The operation waits on; if nothing
        // else comes, it is not confirmed.
        silentIds.remove(id);
        onShowStatus(QStringLiteral("Модуль %1: ответ %2 мог быть ответом на предыдущую команду, не принят")
                         .arg(hex2(id), text));
        operationStray = QStringLiteral("ответ %1 мог быть ответом на предыдущую команду").arg(text);
        operationHeard = true;
        return;
    }
    silentIds.remove(operationId);
    QString answer = text;
    // The length without a checksum, 9 or 3; it lets takeChecksum() tell whether two characters
    // more follow.
    const int plainSize = ok && configQuery ? ConfigAnswerSize : AckSize;
    const DconLine::Checksum checksum = DconLine::takeChecksum(answer, plainSize);
    // Passed on as a failure, not as a refusal: for a change of address or protocol the status
    // then says unconfirmed, as the module may have carried it out.
    if (checksum == DconLine::Checksum::Bad) {
        operationFailed(QStringLiteral("неверная контрольная сумма в ответе ") + text);
        return;
    }
    if (refused) {
        operationFailed(QStringLiteral("модуль ответил ") + answer, true);
        return;
    }
    // Copied because cancelOperation() resets both before the outcome is shown.
    const Operation done = operation;
    const int aa = operationId;
    if (done == Operation::NameCheck) {
        endNameCheck(aa, answer.mid(3), checksum == DconLine::Checksum::Good);
        cancelOperation();
        // A check begun by a typed name query has no scan to resume.
        if (scanAsked >= 0)
            scanQueryDone();
        return;
    }
    cancelOperation();
    const QString hexId = toHex(quint32(aa), 2);
    switch (done) {
    case Operation::Config: {
        const QString config = answer.mid(3);
        ui->edConfig->setText(config);
        configId = aa;
        // The new address can be sent only with a well-formed configuration, since the command
        // writes both together.
        ui->btSetNewID->setEnabled(DconLine::isConfig(config));
        showModulStatus(QStringLiteral("Модуль %1: конфигурация считана").arg(hexId));
        break;
    }
    case Operation::NewAddress:
        updateEntries(aa, id, QString());
        // The user may have picked another module during the wait; the fields on show then belong
        // to that one and stay.
        if (currentId == aa) {
            currentId = id;
            ui->edCurID->setText(toHex(quint32(id), 2));
        }
        // The configuration read before still belongs to this module, so another change needs no
        // new read.
        if (configId == aa)
            configId = id;
        showModulStatus(id == aa ? QStringLiteral("Модуль %1: конфигурация установлена").arg(hexId)
                                 : QStringLiteral("Модуль %1: установлен новый адрес %2")
                                       .arg(hexId, toHex(quint32(id), 2)));
        break;
    case Operation::Protocol:
        updateEntries(aa, -1, QStringLiteral(" Modbus RTU"));
        showModulStatus(QStringLiteral("Модуль %1 переведён в Modbus RTU").arg(hexId));
        break;
    case Operation::None:
    case Operation::NameCheck:
        break;
    }
}

// Ends the operation and tells why. A refusal or a failed read is definite; any other failure
// leaves open whether the module obeyed, and the text says so. With no operation running it shows
// nothing, so callers need not check first.
void DconForm::operationFailed(const QString &why, bool refused)
{
    // Indexed by the value of Operation, so the order must follow that enum. NameCheck returns
    // before the table is used and needs no entry.
    static const char *const what[] = {"", "конфигурация не считана", "адрес не изменён",
                                       "протокол не изменён"};
    const Operation failed = operation;
    const QString aa = hex2(operationId);
    const QString nn = hex2(operationNewId);
    const bool sameAddress = operationNewId == operationId;
    if (failed == Operation::NameCheck) {
        nameNotTaken(operationId, QStringLiteral("конфигурация не считана, ") + why);
        cancelOperation();
        if (scanAsked >= 0)
            scanQueryDone();
        return;
    }
    cancelOperation();
    if (failed == Operation::None)
        return;
    if (refused || failed == Operation::Config) {
        showModulStatus(QStringLiteral("Модуль %1: %2, %3").arg(aa, QString::fromUtf8(what[int(failed)]), why));
        return;
    }
    // The command went out: the module may have done it.
    QString text;
    if (failed == Operation::Protocol)
        text = QStringLiteral("Модуль %1: перевод в Modbus RTU не подтверждён, %2: модуль мог перейти "
                              "на Modbus RTU, проверьте его по Modbus");
    else if (sameAddress)
        text = QStringLiteral("Модуль %1: конфигурация не подтверждена, %2: модуль мог её принять, "
                              "считайте её заново");
    else
        text = QStringLiteral("Модуль %1: смена адреса на %3 не подтверждена, %2: модуль мог сменить "
                              "адрес, проверьте его по адресу %3");
    // The arg() with several arguments fills all places in one pass, so a percent sign in the
    // reason, which may quote an answer, is not taken for a place. The third argument goes only to
    // the text that has %3.
    showModulStatus(sameAddress || failed == Operation::Protocol ? text.arg(aa, why) : text.arg(aa, why, nn));
}

void DconForm::onNoAnswer()
{
    if (operation != Operation::None) {
        // Copied because operationFailed() clears the field by way of cancelOperation().
        const QString stray = operationStray;
        // A module that answered, if only what may be a late answer, is
        // not silent: that answer can come no more.
        if (!operationHeard)
            silentIds.insert(operationId, operationCommand);
        // The module may have moved already, and a late "!NN" would then come from the new
        // address, so that one is marked too.
        if (operation == Operation::NewAddress)
            silentIds.insert(operationNewId, operationCommand);
        operationFailed(stray.isEmpty() ? QStringLiteral("нет ответа") : stray);
        return;
    }
    if (scanAsked >= 0) {
        // A late name from this address will then be logged as late when a later address is being
        // asked.
        silentIds.insert(scanAsked, QString());
        scanQueryDone();
        return;
    }
    const int asked = DconLine::addressOf(typedCommand);
    if (asked >= 0)
        silentIds.insert(asked, typedCommand);
    onShowStatus(DconLine::noAnswerText(typedCommand));
}

// Resets every field of the operation but ends the line's wait only if an operation was running;
// the wait of a scan query or a typed command is left alone.
void DconForm::cancelOperation()
{
    const bool waited = operation != Operation::None;
    operation = Operation::None;
    operationId = -1;
    operationNewId = -1;
    operationStray.clear();
    operationCommand.clear();
    checkedName.clear();
    operationHeard = false;
    if (waited)
        line->endWait();
}

// Addresses the module in hand, for which com must have been built. If the send fails, the
// operation stays None and nothing is awaited.
void DconForm::startOperation(Operation op, const QString &com, int newId)
{
    cancelOperation();
    // Cleared so that the outcome of the last command is not read as this one's.
    showModulStatus(QString());
    if (!sendCommand(com, replyWindowMs())) {
        showModulStatus(QStringLiteral("Модуль %1: команда не отправлена").arg(toHex(quint32(currentId), 2)));
        return;
    }
    operation = op;
    operationId = currentId;
    operationNewId = newId;
    operationCommand = com;
}

// Only logged; an operation or query is ended by onNoAnswer(), not here.
void DconForm::onAnswerTimedOut(const QString &text)
{
    onShowStatus(QStringLiteral("Time-out: ") + text);
}

void DconForm::onNoise(const QByteArray &bytes)
{
    onShowStatus(QStringLiteral("Помехи: ") + DconLine::hexBytes(bytes));
}

void DconForm::on_listName_itemClicked(QListWidgetItem *item)
{
    takeInHand(item);
}

// A running operation is not cancelled: it keeps its own operationId and still reports its
// outcome.
void DconForm::letGoModule()
{
    currentId = -1;
    currentAnswer.clear();
    ui->lbCurModul->setText(QStringLiteral("Текущий ответ"));
    ui->edCurID->clear();
    ui->btChangeProtocol->setEnabled(false);
    resetConfig();
}

// Makes the entry's module the target of the commands. One click may arrive both as a selection
// and as a click; the second call sets the same values again.
void DconForm::takeInHand(QListWidgetItem *item)
{
    if (!item)
        return;
    currentAnswer = item->text().section(QLatin1Char(' '), 0, 0);
    ui->lbCurModul->setText(QStringLiteral("Текущий ответ модуля: ") + currentAnswer);
    bool ok = false;
    const int id = item->data(EntryIdRole).toInt(&ok);
    if (!ok || id < 0 || id > 255)
        return;
    currentId = id;
    // Picking the same module again keeps the configuration already read, unless a new read is
    // under way.
    if (configId != id || operation == Operation::Config)
        resetConfig();
    // The answer would put one module's configuration on show while another may be in hand.
    // Changes of address or protocol run on, because their outcome names its own module.
    if (operation == Operation::Config)
        cancelOperation();
    ui->edCurID->setText(toHex(quint32(currentId), 2));
    ui->edNewID->setValue(currentId);
    ui->btChangeProtocol->setEnabled(true);
}

void DconForm::resetConfig()
{
    configId = -1;
    ui->edConfig->setText(QLatin1String(Placeholder));
    ui->btSetNewID->setEnabled(false);
}

// The conditions shared by the three commands to the module in hand: a module, an open port, no
// operation and no scan running. It tells the user which one fails, so callers just return.
bool DconForm::moduleReady()
{
    if (currentId < 0) {
        QMessageBox::information(nullptr, QStringLiteral("Сканер DCON "),
                                 QStringLiteral("Выберите модуль из списка DCON.")
                                     + QString(21, QLatin1Char(' '))
                                     + QStringLiteral("\r\n Модуль не выбран или отсутствует в списке"));
        return false;
    }
    if (!line->isOpen()) {
        QMessageBox::warning(this, QStringLiteral("Команда DCON"), QStringLiteral("Порт зыкрыт!!!"));
        return false;
    }
    if (operation != Operation::None) {
        showModulStatus(QStringLiteral("Модуль %1: ждём ответа на предыдущую команду")
                            .arg(toHex(quint32(operationId), 2)));
        return false;
    }
    if (isScaning()) {
        showModulStatus(QStringLiteral("Идёт поиск: команда не отправлена"));
        return false;
    }
    return true;
}

void DconForm::on_btGetID_clicked()
{
    if (!moduleReady())
        return;
    // The old configuration goes before the query, so it cannot be written back if the read fails.
    resetConfig();
    startOperation(Operation::Config, QStringLiteral("$") + toHex(quint32(currentId), 2) + QLatin1Char('2'));
}

void DconForm::on_btSetNewID_clicked()
{
    if (!moduleReady())
        return;
    const QString config = ui->edConfig->text();
    // A configuration read from another module must not be written to this one.
    if (configId != currentId || !DconLine::isConfig(config))
        return;
    // The present address is allowed as the new one: the command then writes only the
    // configuration, and the outcome is worded for that.
    const int newId = ui->edNewID->value();
    startOperation(Operation::NewAddress,
                   QStringLiteral("%") + toHex(quint32(currentId), 2) + toHex(quint32(newId), 2) + config,
                   newId);
}

void DconForm::on_btChangeProtocol_clicked()
{
    if (ui->listName->count() == 0) {
        QMessageBox::information(nullptr, QStringLiteral("Сканер DCON "),
                                 QStringLiteral("Необходимо провести сканирование модуля(ей)"));
        return;
    }
    if (!moduleReady())
        return;
    const QString aa = hex2(currentId);
    const int answer = QMessageBox::question(this, QStringLiteral("Перевод в Modbus RTU"),
                                             QStringLiteral("Модуль %1 (%2)\nПеревести модуль в Modbus RTU?")
                                                 .arg(aa, currentAnswer),
                                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // Events go on while the question is open: the port may be lost or another module taken in
    // hand. So the conditions are checked again, and the address must still be the one the user
    // agreed to.
    if (answer != QMessageBox::Yes || !moduleReady() || hex2(currentId) != aa)
        return;
    startOperation(Operation::Protocol, QStringLiteral("~") + toHex(quint32(currentId), 2) + QStringLiteral("P1"));
}

void DconForm::on_btSendCommand_clicked()
{
    if (!line->isOpen()) {
        QMessageBox::warning(this, QStringLiteral("Команда DCON"), QStringLiteral("Порт зыкрыт!!!"));
        return;
    }
    // A typed command waits for its answer, unless an operation does.
    const QString com = ui->edComm->text();
    // While an operation or a scan runs the window is 0: the command goes out, but the line's wait
    // stays with theirs.
    if (sendCommand(com, operation == Operation::None && !isScaning() ? replyWindowMs() : 0))
        typedCommand = com;
}

void DconForm::on_btExit_clicked()
{
    // State is cleared before the line closes, so leaving reports no failed operation, unlike
    // closing the port with its button.
    scanTimer->stop();
    scaning = false;
    scanAsked = -1;
    cancelOperation();
    if (line->close())
        onShowStatus(QStringLiteral("...close"));
    close();
}

void DconForm::enableOFF()
{
    ui->btStop->setEnabled(true);
    ui->btFind->setEnabled(false);
    ui->btSendCommand->setEnabled(false);
    ui->btChangeProtocol->setEnabled(false);
    ui->btSetNewID->setEnabled(false);
    ui->btGetID->setEnabled(false);
}

// The buttons for the protocol and the new address are not enabled here: they come back once a
// module is taken in hand and its configuration read.
void DconForm::enableON()
{
    ui->btFind->setEnabled(true);
    ui->btSendCommand->setEnabled(true);
    ui->btGetID->setEnabled(true);
    ui->btStop->setEnabled(false);
}
