#include "modulform.h"

#include "convert.h"
#include "dataunits.h"
#include "enterguard.h"
#include "fitscrollarea.h"
#include "readledger.h"
#include "lcdstyles.h"
#include "packetoutcome.h"
#include "readback.h"
#include "registerwalk.h"
#include "ui_modulform.h"
#include "unreadmark.h"
#include "wheelguard.h"
#include "windowfit.h"

#include <QMessageBox>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <iterator>

namespace {
// Register block addresses and the length of its two texts.
const int RegName = 200;
const int RegVersion = 212;
const int RegAddress = 512;
const int RegSpeed = 513;
const int RegProtocol = 517;
const int RegFormat = 522;
const int TextRegisters = 4;

// The first baud-rate code (1200 baud) stands at index 0 of cbSpeed.
const int SpeedCodeBase = 3;

// Index of the "нет" item, which shows that a field holds no real choice
// (a code read that the frame has no item for).
const int SpeedNone = 8;
const int ProtocolNone = 2;
const int StopNone = 3;
const int ParityNone = 3;

// The registers of the block, in the order the frame reads them.
const int BlockRegisters[] = {RegName, RegVersion, RegAddress, RegSpeed, RegProtocol, RegFormat};

// The warning of a module of another kind: dark red on light yellow, the
// same in either colour theme.
const char WarningStyle[] = "QLabel { color: #7A0000; background-color: #FFF1B8; border: 1px solid #B00000;"
                            " border-radius: 3px; padding: 2px 4px; font-weight: bold; }";

// The property of a tab that names its read slot.
const char RereadProperty[] = "kxReread";

// The registers of `unit`, as type << 16 | address.
QSet<quint32> registersOf(const QModbusDataUnit &unit)
{
    QSet<quint32> out;
    const quint32 first = unit.startAddress() < 0 ? 0 : quint32(unit.startAddress());
    for (quint32 a = first; a < first + qMax(1u, unit.valueCount()); ++a)
        out.insert(quint32(unit.registerType()) << 16 | a);
    return out;
}

// The start addresses a status text names: "0x0706" (upper case, as the
// road and the walk write them).
QSet<QString> registersNamed(const QString &text)
{
    static const QRegularExpression hex(QStringLiteral("0x([0-9A-F]{4})\\b"));
    QSet<QString> out;
    for (auto it = hex.globalMatch(text); it.hasNext();)
        out.insert(it.next().captured(1));
    return out;
}

// How long a read error stays on the status line before the reply lines
// of the reads after it may take its place: a sweep or a poll goes on
// past a failure, and its next answer would hide it at once.
const int ErrorKeptMs = 5000;

const int MinSlaveAddress = 1;
const int MaxSlaveAddress = 247;

// A slave address typed by the user, or -1 when it is none.
int slaveAddress(const QString &text)
{
    bool ok = false;
    const uint value = text.trimmed().toUInt(&ok, 10);
    if (!ok || value < uint(MinSlaveAddress) || value > uint(MaxSlaveAddress))
        return -1;
    return int(value);
}

// Selects the item of a code, or nothing when the box has no such item.
void selectCode(QComboBox *box, int index)
{
    showRead(box, index >= 0 && index < box->count() ? index : -1);
}

// A data-format byte outside the items selects "нет".
void selectFormatByte(QComboBox *box, int value, int noneIndex)
{
    showRead(box, value <= 2 ? value : noneIndex);
}
} // namespace

ModulForm::ModulForm(QString name, bool autoRead, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::ModulForm)
{
    ui->setupUi(this);
    FitScrollArea::wrap(ui->layoutFrame, ui->layoutColumns, QStringLiteral("frameScroll"));
    // Every tab's title shows whole: the tab widget asks for the room.
    ui->tabWidget->setUsesScrollButtons(false);
    ui->tabWidget->setElideMode(Qt::ElideNone);
    WindowFit::fit(this);
    m_autoRead = autoRead;
    m_name = name;
    ui->lbName->setText(m_name);
    setWindowTitle(QStringLiteral("Конфигурация модуля"));
    setWindowFlags(Qt::Dialog);

    // Nothing the module has not said: every field of the block is unread
    // until the module's answer fills it.
    showBlockUnread();
    ui->lbStatusWarning->setStyleSheet(QString::fromLatin1(WarningStyle));
    ui->lbStatusWarning->hide();
    EnterGuard::install();

    initObjects();
    initActions();
}

ModulForm::~ModulForm()
{
    delete ui;
}

void ModulForm::initObjects()
{
    m_walk = new RegisterWalk(PanelCode, this);
    m_walk->setFailurePolicy(RegisterWalk::ContinueOnFailure);
    connect(m_walk, &RegisterWalk::setCurrentModul, this, &ModulForm::setCurrentModul);
    connect(m_walk, &RegisterWalk::readDataUnit, this, &ModulForm::readDataUnit);
    // The road puts each failed read on the status line as it comes; what
    // failed is named once more when the read has gone through the block.
    connect(m_walk, &RegisterWalk::sendStatus, this, [this](const QString &text) {
        if (m_walk->isRunning() || m_walk->failedReads().isEmpty())
            return;
        const QString shown = QStringLiteral("%1 (ID: %2)").arg(text).arg(m_id);
        QTimer::singleShot(0, this, [this, shown] {
            if (!m_walk->isRunning())
                responseError(shown);
        });
    });
    // After the last answer's own status line.
    connect(
        m_walk, &RegisterWalk::finished, this,
        [this] {
            // A pass started since (a read clicked before this came) is
            // not done: its own end says so.
            if (!m_walk->isRunning() && m_walk->failedReads().isEmpty())
                showNote(QStringLiteral("Чтение параметров соединения, завершено"));
        },
        Qt::QueuedConnection);
    ui->btExit->setFocusPolicy(Qt::NoFocus);
    while (ui->tabWidget->count() > 0) {
        QWidget *page = ui->tabWidget->widget(0);
        ui->tabWidget->removeTab(0);
        delete page;
    }
}

void ModulForm::initActions()
{
    // A read the user asked for in that second stands for it: started
    // again, that read's pass would be cut and its answers taken for late.
    if (m_autoRead)
        QTimer::singleShot(1000, this, [this] {
            if (!m_blockAsked)
                readBlock();
        });
}

void ModulForm::beginSetup()
{
    setMinimumWidth(800);
    if (m_name.contains(QLatin1String("2C")))
        setMinimumWidth(750);
    else if (m_name.contains(QLatin1String("1-Wire")))
        setMinimumWidth(600);
    else if (m_name.contains(QLatin1String("8DI2R2O")) || m_name.contains(QLatin1String("AO")))
        setMinimumWidth(750);
}

void ModulForm::setTitle(QString caption, bool noProtocol, bool noFormat)
{
    ui->lbCaption->setText(QStringLiteral("Форма: ") + caption);
    m_noProtocol = noProtocol;
    m_noFormat = noFormat;
    // A field the frame neither reads nor writes shows nothing and takes
    // no choice.
    markUnread(ui->cbProtocol);
    ui->cbProtocol->setEnabled(!m_noProtocol);
    markUnread(ui->cbStop);
    markUnread(ui->cbParity);
    ui->cbStop->setEnabled(!m_noFormat);
    ui->cbParity->setEnabled(!m_noFormat);
}

void ModulForm::addPanel(QWidget *panel, QString title, const char *reread)
{
    if (reread)
        panel->setProperty(RereadProperty, QByteArray(reread));
    ui->tabWidget->addTab(panel, title);
    WheelGuard::guard(panel);
    tellModulID(panel);
    ui->tabWidget->setFocus();
}

void ModulForm::setID(int id)
{
    if (id != m_id) {
        m_walk->stop();
        showBlockUnread();
        ui->lbStatusWarning->clear();
        ui->lbStatusWarning->hide();
    }
    m_id = id;
    ui->edAltID->setText(QString::number(id));
}

void ModulForm::setNameCheck(NameCheck check)
{
    m_nameCheck = std::move(check);
}

// A name that another frame is for: the user's commands in this frame
// would go to a module of another kind. Said until the address changes.
void ModulForm::checkName(const QString &name)
{
    const QString shown = name.trimmed();
    if (!m_nameCheck || shown.isEmpty() || m_nameCheck(shown)) {
        ui->lbStatusWarning->clear();
        ui->lbStatusWarning->hide();
        return;
    }
    ui->lbStatusWarning->setText(
        QStringLiteral("Модуль по адресу %1: %2 — не тот модуль для этой формы").arg(m_id).arg(shown));
    ui->lbStatusWarning->show();
}

// A tab that keeps an address of its own (one that talks on a client of
// its own) declares onModulIDChanged(int) and follows the frame's.
void ModulForm::tellModulID(QWidget *panel)
{
    if (panel->metaObject()->indexOfMethod("onModulIDChanged(int)") >= 0)
        QMetaObject::invokeMethod(panel, "onModulIDChanged", Qt::DirectConnection, Q_ARG(int, m_id));
}

// The status line tells one message at a time, the newest whole. A
// failure (of a write, of a read, a refusal) stays on it until a success of
// its kind clears it or a newer failure takes its place: the reply lines
// and notes of reads never hide it, and two messages never run together.
// A write failure is kept until a write is confirmed; a read failure or a
// refusal for a while (ErrorKeptMs), and a read failure no longer than
// until the reads it names have been answered. A read that fails while a
// write's failure is kept (the read back of a control that wrote at once,
// say) does not take the click's own outcome off the line: its failure
// follows it, the newest in place of the one before. A write that went
// well stays a while (ErrorKeptMs) against the reply lines and notes of
// the reads after it, its read back's among them; a read failure then
// follows it too.
void ModulForm::responseError(QString error)
{
    if (m_kept == Kept::Write && !errorKept.hasExpired()) {
        ui->lbStatus->setText(m_writeShown + QStringLiteral(". ") + error);
        return;
    }
    if (m_kept == Kept::Written && !errorKept.hasExpired()) {
        keepFailure(Kept::Read, m_writeShown + QStringLiteral(". Ошибка: ") + error);
        return;
    }
    keepFailure(Kept::Read, QStringLiteral("Ошибка: ") + error);
}

void ModulForm::keepFailure(Kept kind, const QString &shown)
{
    m_kept = kind;
    if (kind == Kept::Write || kind == Kept::Written)
        m_writeShown = shown;
    errorKept = kind == Kept::Write ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(ErrorKeptMs);
    m_errorRegisters = kind == Kept::Read ? registersNamed(shown) : QSet<QString>();
    ui->lbStatus->setText(shown);
}

bool ModulForm::failureKept() const
{
    return m_kept != Kept::None && !errorKept.hasExpired();
}

// A success of `kind`: the failure of that kind on the line goes.
void ModulForm::clearFailure(Kept kind)
{
    if (m_kept == kind) {
        m_kept = Kept::None;
        m_errorRegisters.clear();
        errorKept = QDeadlineTimer();
    }
}

// A message that is news (a write that ended, a read that went well after
// all): shown whole unless a failure it does not clear is kept.
void ModulForm::showNews(const QString &shown)
{
    if (failureKept())
        return;
    m_kept = Kept::None;
    ui->lbStatus->setText(shown);
}

// A reply line "... ADDR: 0x0706 ...": the read of that register went
// well. When it was the last one the kept read failure names, it goes.
void ModulForm::answered(const QString &line)
{
    if (m_kept != Kept::Read || m_errorRegisters.isEmpty() || errorKept.hasExpired())
        return;
    static const QRegularExpression addr(QStringLiteral("ADDR: 0x([0-9A-F]{4})\\b"));
    const QRegularExpressionMatch match = addr.match(line);
    if (!match.hasMatch())
        return;
    m_errorRegisters.remove(match.captured(1));
    if (m_errorRegisters.isEmpty())
        clearFailure(Kept::Read);
}

void ModulForm::showReply(QString line)
{
    answered(line);
    showNote(QStringLiteral("Статус: : ") + line);
}

// The reply lines of the road and the frame's own notes of its block read:
// a failure on the line outlasts them.
void ModulForm::showNote(const QString &note)
{
    if (!failureKept())
        ui->lbStatus->setText(note);
}

void ModulForm::showWriteOutcome(const QString &text, bool ok)
{
    if (!ok) {
        keepFailure(Kept::Write, QStringLiteral("Ошибка: ") + text);
        return;
    }
    // The newest word: a failure of a read before it is no longer the news,
    // and the reply lines of the read back that follows do not hide it.
    keepFailure(Kept::Written, QStringLiteral("Статус: : ") + text);
}

void ModulForm::rereadAfterFor(QObject *writer, const QModbusDataUnit &unit, PacketOutcome::End end)
{
    if (end != PacketOutcome::End::Refused && end != PacketOutcome::End::Unconfirmed)
        return;
    ModulForm *frame = of(writer);
    if (!frame)
        return;
    // The click's other writes end within this turn (a list's writer hears
    // its ends after them): its read back, if it has one, is under way by
    // the next.
    if (frame->m_failedWrites.isEmpty())
        QTimer::singleShot(0, frame, &ModulForm::rereadFailedWrites);
    frame->m_failedWrites.append({writer, unit});
}

// The tab that holds `object`, or null.
QWidget *ModulForm::tabOf(QObject *object) const
{
    for (QObject *o = object; o && o != this; o = o->parent()) {
        auto *widget = qobject_cast<QWidget *>(o);
        if (widget && ui->tabWidget->indexOf(widget) >= 0)
            return widget;
    }
    return nullptr;
}

void ModulForm::rereadFailedWrites()
{
    const QList<FailedWrite> failed = m_failedWrites;
    m_failedWrites.clear();
    // What the read backs under way bring: they were handed over after
    // the writes, so they bring what the module holds.
    QSet<quint32> readingBack;
    for (const ReadBack *back : findChildren<ReadBack *>()) {
        if (!back->walk()->isRunning())
            continue;
        for (const QModbusDataUnit &read : back->reads())
            readingBack.unite(registersOf(read));
    }
    bool block = false;
    QList<QPointer<QWidget>> tabs;
    for (const FailedWrite &write : failed) {
        if (!write.writer)
            continue;
        const QSet<quint32> registers = registersOf(write.unit);
        if (readingBack.contains(registers))
            continue;
        QWidget *tab = tabOf(write.writer);
        // The frame's own writes are its block's; a tab wired through the
        // frame writes under its name too: it is the one in view.
        if (!tab && write.writer == this) {
            const int first = write.unit.startAddress();
            if (write.unit.registerType() == QModbusDataUnit::HoldingRegisters
                && std::any_of(std::begin(BlockRegisters), std::end(BlockRegisters),
                               [first](int r) { return r == first; })) {
                block = true;
                continue;
            }
            tab = ui->tabWidget->currentWidget();
        }
        if (tab && !tabs.contains(tab))
            tabs << tab;
    }
    if (block)
        readBlock();
    for (const QPointer<QWidget> &tab : qAsConst(tabs)) {
        const QByteArray slot = tab ? tab->property(RereadProperty).toByteArray() : QByteArray();
        if (!slot.isEmpty())
            QMetaObject::invokeMethod(tab, slot.constData(), Qt::DirectConnection);
    }
}

void ModulForm::showWriteProgress(const QString &text)
{
    m_kept = Kept::None;
    errorKept = QDeadlineTimer();
    statusShow(text);
}

void ModulForm::tellWriteOutcomeFor(QWidget *widget, const QString &text, bool ok)
{
    ModulForm *frame = of(widget);
    if (!frame)
        return;
    frame->showWriteOutcome(text, ok);
    emit frame->sendStatus(text);
}

ModulForm *ModulForm::of(QObject *object)
{
    for (QObject *o = object; o; o = o->parent()) {
        if (auto *frame = qobject_cast<ModulForm *>(o))
            return frame;
    }
    return nullptr;
}

// A tab's word: a failure or a refusal of the tab takes the place of any
// failure on the line; its walk's "чтение завершено без ошибок" clears a
// read failure and the tab's word before, never a write that failed.
void ModulForm::statusShowFor(QWidget *widget, const QString &text)
{
    ModulForm *frame = of(widget);
    if (!frame)
        return;
    frame->showWord(text);
}

void ModulForm::tellRefusalFor(QWidget *widget, const QString &text)
{
    ModulForm *frame = of(widget);
    if (!frame)
        return;
    frame->showWord(text);
    emit frame->sendStatus(text);
}

void ModulForm::showWord(const QString &text)
{
    const QString shown = QStringLiteral("Статус: : ") + text;
    if (text == RegisterWalk::CleanReadText) {
        // The reads a failure named went well: that failure, and the tab's
        // word before, go; a failed write stays.
        clearFailure(Kept::Read);
        clearFailure(Kept::Word);
        showNews(shown);
        return;
    }
    keepFailure(Kept::Word, shown);
}

QString ModulForm::modulTextFor(QWidget *widget)
{
    const ModulForm *frame = of(widget);
    if (!frame)
        return QString();
    QString name = frame->ui->edModulName->text().trimmed();
    if (name.isEmpty() || name == NoReadingText)
        name = QString(frame->m_name).remove(QStringLiteral("Конфигурация модуля ")).trimmed();
    return QStringLiteral("%1 ID:%2").arg(name).arg(frame->m_id);
}

void ModulForm::writeEndedFor(QWidget *widget, const QString &what, const QString &error)
{
    ModulForm *frame = of(widget);
    if (!frame)
        return;
    if (error.isEmpty())
        writerWordFor(widget, QStringLiteral("%1: модуль подтвердил (ID: %2)").arg(what).arg(frame->m_id), true);
    else
        writerWordFor(widget,
                      QStringLiteral("%1: модуль не подтвердил (ID: %2) - %3").arg(what).arg(frame->m_id).arg(error),
                      false);
}

void ModulForm::writerWordFor(QWidget *widget, const QString &text, bool ok)
{
    ModulForm *frame = of(widget);
    if (!frame)
        return;
    // The road has told the click's failure, registers and why: that one
    // outcome stays; the writer's word on it is said only when it has not.
    if (!ok && frame->m_kept == Kept::Write)
        return;
    frame->showWriteOutcome(text, ok);
}

void ModulForm::statusShow(QString state)
{
    ui->lbStatus->setText(QStringLiteral("Статус: : ") + state);
}

// A read the user asks for: what it says goes on the status line at once.
void ModulForm::on_btRead_clicked()
{
    clearFailure(Kept::Read);
    clearFailure(Kept::Word);
    clearFailure(Kept::Written);
    readBlock();
}

void ModulForm::readBlock()
{
    m_blockAsked = true;
    QList<QModbusDataUnit> reads;
    reads << modulNameUnit() << modulVersionUnit() << slaveAddressUnit() << baudCodeUnit();
    if (!m_noProtocol)
        reads << protocolUnit();
    if (!m_noFormat)
        reads << holdingRegistersUnit(RegFormat, 1);
    m_walk->start(reads);
}

void ModulForm::setDataUnit(QModbusDataUnit unit)
{
    if (!m_walk->takeReply(unit))
        return;
    const int address = unit.startAddress();
    const QVector<quint16> values = unit.values();
    // Only a holding-register reply of the length the block holds at its
    // address changes a field; anything else marks the field unread, so a
    // short or mismatched answer never shows as the module's.
    const bool holdingReply = unit.registerType() == QModbusDataUnit::HoldingRegisters;
    const bool oneValue = holdingReply && values.size() == 1;
    const bool textValues = holdingReply && values.size() == TextRegisters;
    showNote(QStringLiteral("Ответ REG: 0x") + toHex(quint32(address), 4));
    if (!(address == RegName || address == RegVersion ? textValues : oneValue)) {
        showUnread(address);
        return;
    }
    const int v = values.first();

    switch (address) {
    case RegName:
        ui->edModulName->setText(registersToText(values));
        checkName(registersToText(values));
        break;
    case RegVersion:
        ui->edVersion->setText(registersToText(values));
        break;
    case RegAddress:
        ui->edAddr->setText(QString::number(v));
        break;
    case RegSpeed:
        selectCode(ui->cbSpeed, v - SpeedCodeBase);
        break;
    case RegProtocol:
        selectCode(ui->cbProtocol, v);
        break;
    case RegFormat:
        selectFormatByte(ui->cbStop, v & 0xFF, StopNone);
        selectFormatByte(ui->cbParity, (v >> 8) & 0xFF, ParityNone);
        break;
    default:
        break;
    }
}

void ModulForm::readFailed(QModbusDataUnit request)
{
    if (m_walk->takeFailure(request))
        showUnread(request.startAddress());
}

// The field of a register the module did not answer shows no value.
void ModulForm::showUnread(int address)
{
    switch (address) {
    case RegName:
        ui->edModulName->setText(NoReadingText);
        break;
    case RegVersion:
        ui->edVersion->setText(NoReadingText);
        break;
    case RegAddress:
        ui->edAddr->setText(NoReadingText);
        break;
    case RegSpeed:
        markUnread(ui->cbSpeed);
        break;
    case RegProtocol:
        markUnread(ui->cbProtocol);
        break;
    case RegFormat:
        markUnread(ui->cbStop);
        markUnread(ui->cbParity);
        break;
    default:
        break;
    }
}

void ModulForm::showBlockUnread()
{
    for (const int address : BlockRegisters)
        showUnread(address);
}

QString ModulForm::writeRefusal() const
{
    // The fields show what the module said, and it said nothing yet (a
    // new address, a read that failed): there is nothing to write back.
    if (ui->edAddr->text() == NoReadingText) {
        if (ui->edModulName->text() == NoReadingText)
            return QStringLiteral("Запись отменена: по адресу %1 параметры не считаны, сначала считайте параметры")
                .arg(m_id);
        return QStringLiteral("Запись отменена: адрес модуля не считан, сначала считайте параметры");
    }
    if (slaveAddress(ui->edAddr->text()) < 0)
        return QStringLiteral("Запись отменена: адрес должен быть числом от 1 до 247");
    const int speed = ui->cbSpeed->currentIndex();
    if (speed < 0 || speed == SpeedNone)
        return QStringLiteral("Запись отменена: не выбрана скорость");
    if (!m_noProtocol) {
        const int protocol = ui->cbProtocol->currentIndex();
        if (protocol < 0 || protocol == ProtocolNone)
            return QStringLiteral("Запись отменена: не выбран протокол");
    }
    if (!m_noFormat) {
        const int parity = ui->cbParity->currentIndex();
        if (parity < 0 || parity == ParityNone)
            return QStringLiteral("Запись отменена: не выбрана четность");
        const int stop = ui->cbStop->currentIndex();
        if (stop < 0 || stop == StopNone)
            return QStringLiteral("Запись отменена: не выбраны стоп биты");
    }
    return QString();
}

void ModulForm::on_btWrite_clicked()
{
    // Register 512 is the module's own address: a wrong value would cut
    // the module off the line, so nothing is written unless every field
    // holds a real choice.
    const QString refusal = writeRefusal();
    if (!refusal.isEmpty()) {
        keepFailure(Kept::Word, refusal);
        return;
    }

    emit setCurrentModul(PanelCode);
    QList<QModbusDataUnit> list;
    list << holdingValueUnit(RegAddress, quint16(slaveAddress(ui->edAddr->text())))
         << holdingValueUnit(RegSpeed, quint16(ui->cbSpeed->currentIndex() + SpeedCodeBase));
    if (!m_noProtocol)
        list << holdingValueUnit(RegProtocol, quint16(ui->cbProtocol->currentIndex()));
    if (!m_noFormat)
        list << holdingValueUnit(RegFormat, quint16((ui->cbParity->currentIndex() << 8)
                                                    | ui->cbStop->currentIndex()));
    // The note comes once the module has confirmed the write; a write the
    // road refuses says only why.
    m_writing = true;
    emit writePackets(list);
}

void ModulForm::packetsWritten(QString error)
{
    if (!m_writing)
        return;
    m_writing = false;
    if (!error.isEmpty()) {
        showWriteOutcome(error, false);
        return;
    }
    statusShow(QStringLiteral("Параметры записаны (ID: %1)").arg(m_id));
    QMessageBox::information(this, QStringLiteral("Параметры модуль"),
                             QStringLiteral("Вступит в силу после нового включения питания"),
                             QMessageBox::Ok);
}

void ModulForm::on_btID_clicked()
{
    // 0 is the broadcast address: every module on the line would take the
    // frame's later writes, so only a real slave address is handed on.
    const int id = slaveAddress(ui->edAltID->text());
    if (id < 0) {
        keepFailure(Kept::Word, QStringLiteral("ID не установлен: адрес должен быть числом от 1 до 247"));
        return;
    }
    const bool another = id != m_id;
    setID(id);
    emit setCurrentID(id);
    if (another)
        forgetModul();
    for (int i = 0; i < ui->tabWidget->count(); ++i)
        tellModulID(ui->tabWidget->widget(i));
}

// Another address is another module: nothing read from the one before
// counts, in the block or in any tab, and no write may carry it.
void ModulForm::forgetModul()
{
    if (ReadLedger *ledger = ReadLedger::of(this))
        ledger->clear();
    m_walk->clearReplies();
    m_writing = false;
    m_failedWrites.clear();
    m_kept = Kept::None;
    errorKept = QDeadlineTimer();
    m_errorRegisters.clear();
    statusShow(QStringLiteral("ID: %1, параметры не считаны").arg(m_id));
    remakeTabs();
}

void ModulForm::setTabMaker(const std::function<void(ModulForm *)> &make)
{
    m_makeTabs = make;
    if (m_makeTabs)
        m_makeTabs(this);
}

// The tabs are made anew, the same tab current as before.
void ModulForm::remakeTabs()
{
    if (!m_makeTabs)
        return;
    const int current = ui->tabWidget->currentIndex();
    while (ui->tabWidget->count() > 0) {
        QWidget *page = ui->tabWidget->widget(0);
        ui->tabWidget->removeTab(0);
        delete page;
    }
    m_makeTabs(this);
    if (current >= 0 && current < ui->tabWidget->count())
        ui->tabWidget->setCurrentIndex(current);
}

void ModulForm::on_btReconnect_clicked()
{
    emit reConnect();
}

void ModulForm::on_btExit_clicked()
{
    hide();
}
