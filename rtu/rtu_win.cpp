#include "rtu_win.h"
#include "ui_rtu_win.h"

#include <QCloseEvent>
#include <QCursor>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QScrollBar>
#include <QStandardItemModel>

#include <cstring>

#include "accentcolors.h"
#include "askyesno.h"
#include "busycursor.h"
#include "convert.h"
#include "dataunits.h"
#include "fitlistwidget.h"
#include "fitscrollarea.h"
#include "lcdstyles.h"
#include "qledlabel.h"
#include "qledpasive.h"
#include "packetoutcome.h"
#include "registerpoll.h"
#include "registervalue.h"
#include "reglistdialog.h"
#include "rtuxml.h"
#include "userwrite.h"
#include "wheelguard.h"
#include "windowfit.h"

namespace {

const QString ReadCaption = QStringLiteral("Чтение из регистра модуля");
const QString WriteCaption = QStringLiteral("Запись в регистр модуля");

QString kindText(int kind)
{
    switch (kind) {
    case QModbusDataUnit::DiscreteInputs: return QStringLiteral("Discrete Input");
    case QModbusDataUnit::Coils: return QStringLiteral("Coils");
    case QModbusDataUnit::InputRegisters: return QStringLiteral("Input Registers");
    case QModbusDataUnit::HoldingRegisters: return QStringLiteral("Holding Registers");
    default: return QStringLiteral("-");
    }
}

QString kindSuffix(int kind)
{
    switch (kind) {
    case QModbusDataUnit::DiscreteInputs: return QStringLiteral(" DI-reg");
    case QModbusDataUnit::Coils: return QStringLiteral(" CO-reg");
    case QModbusDataUnit::InputRegisters: return QStringLiteral(" IR-reg");
    case QModbusDataUnit::HoldingRegisters: return QStringLiteral(" HL-reg");
    default: return QString();
    }
}

bool validKind(int kind)
{
    return kind >= QModbusDataUnit::DiscreteInputs && kind <= QModbusDataUnit::HoldingRegisters;
}

quint32 widthMask(unsigned int bits)
{
    return bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1u);
}

// The value's `bits` low bits as a signed number.
qint64 signExtended(quint32 value, int bits)
{
    const quint64 mask = widthMask(unsigned(bits));
    const quint64 v = value & mask;
    return (v >> (bits - 1)) & 1u ? qint64(v) - qint64(mask + 1) : qint64(v);
}

} // namespace

RTU_Win::RegisterLine RTU_Win::parseRegisterLine(const QString &line)
{
    RegisterLine r;
    const QStringList fields = line.split(QLatin1Char(';'));
    if (fields.size() < 5)
        return r;
    r.ok = true;
    r.addressText = fields.at(0).right(4);
    r.address = int(hexToUInt(r.addressText));
    r.name = fields.at(1);
    r.count = fields.at(2).trimmed().toUInt();
    r.kind = fields.at(3).trimmed().toInt();
    bool ok = false;
    r.access = fields.at(4).trimmed().toInt(&ok);
    if (!ok)
        r.access = -1;
    if (fields.size() > 5)
        r.dataType = fields.at(5).trimmed();
    return r;
}

RTU_Win::BlockValue RTU_Win::blockValue(int kind, const QString &dataType, const QVector<quint16> &values)
{
    BlockValue b;
    const int count = values.size();
    const QString type = dataType.trimmed().toLower();
    b.isFloat = type == QLatin1String("float");
    b.isSigned = type == QLatin1String("int16") || type == QLatin1String("int32");
    b.isUnsigned = type == QLatin1String("uint16") || type == QLatin1String("uint32");
    const bool wide = b.isFloat || type == QLatin1String("int32") || type == QLatin1String("uint32");
    const bool narrow = type == QLatin1String("int16") || type == QLatin1String("uint16")
                        || type == QLatin1String("hex") || type == QLatin1String("bit");
    const QString below = QStringLiteral("весь блок - в списке ниже");

    if (count == 0) {
        b.note = QStringLiteral("Модуль не прислал значений");
        return b;
    }
    if (kind == QModbusDataUnit::Coils || kind == QModbusDataUnit::DiscreteInputs) {
        b.isFloat = false;
        b.number = true;
        b.value = values.at(0) ? 1u : 0u;
        if (count > 1)
            b.note = QStringLiteral("Первый бит из %1; ").arg(count) + below;
        return b;
    }
    if (type == QLatin1String("string")) {
        b.note = QStringLiteral("Строка: число не показано, ") + below;
        return b;
    }
    if (wide || (!narrow && count == 2)) {
        if (count < 2) {
            // One register is no 32-bit value.
            b.isFloat = false;
            b.note = QStringLiteral("Тип %1 занимает 2 регистра, прочитан 1: число не показано, регистр - в списке ниже")
                         .arg(dataType.trimmed());
            return b;
        }
        b.bits = 32;
        b.number = true;
        b.value = quint32(values.at(1)) << 16 | values.at(0);
        if (count > 2)
            b.note = QStringLiteral("Первое значение (2 регистра из %1); ").arg(count) + below;
        return b;
    }
    b.number = true;
    b.value = values.at(0);
    if (count > 1)
        b.note = QStringLiteral("Первый регистр из %1; ").arg(count) + below;
    return b;
}

namespace {

// Where the address of a module line starts: its last " ID:", else its
// last ":"; -1 when it has neither.
int addressMark(const QString &line, int *markLength)
{
    const QString mark = QStringLiteral(" ID:");
    int at = line.lastIndexOf(mark);
    *markLength = mark.size();
    if (at < 0) {
        at = line.lastIndexOf(QLatin1Char(':'));
        *markLength = 1;
    }
    return at;
}

} // namespace

int RTU_Win::lineAddress(const QString &line)
{
    int length = 0;
    const int at = addressMark(line, &length);
    if (at < 0)
        return 0;
    bool ok = false;
    const int id = line.mid(at + length).trimmed().toInt(&ok, 10);
    return (ok && id >= 1 && id <= 247) ? id : -1;
}

QString RTU_Win::lineName(const QString &line)
{
    int length = 0;
    const int at = addressMark(line, &length);
    return (at < 0 ? line : line.left(at)).trimmed();
}

RTU_Win::RTU_Win(QString xmlPath, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::RTU_Win)
    , xmlPath(xmlPath)
{
    ui->setupUi(this);
    // The lists and the register's fields scroll where the screen is too
    // small for them; the commands above and the status line stay in view.
    body = FitScrollArea::wrap(ui->mainLayout, ui->middleRow, QStringLiteral("bodyScroll"));
    WindowFit::fit(this);
    setWindowTitle(QStringLiteral("Конфигурация модулей Modbus RTU"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    bitCount = 16;

    rtuXml = new RTUXML(this);
    QString mapStatus;
    if (QFile::exists(xmlPath)) {
        BusyCursor busy;
        if (!rtuXml->openXmlFile(xmlPath))
            mapStatus = QStringLiteral("Ошибка чтения файла! ") + xmlPath;
    } else {
        mapStatus = QStringLiteral("Файл XML не найден! ") + xmlPath;
    }
    initWidget();
    boundNameLists();
    body->widget()->installEventFilter(this);
    WheelGuard::guard(this);
    // Nobody hears the dialog before the opener has wired it: the map's
    // state is shown on the dialog itself.
    if (!mapStatus.isEmpty())
        ui->lbStatus->setText(mapStatus);
}

RTU_Win::~RTU_Win()
{
    delete ui;
}

void RTU_Win::initWidget()
{
    ui->lbStatus->setText(xmlPath);
    ui->listConnect->clear();
    initLed();
    ui->lcdHex->setHexMode();
    // Colours that read on the light and on the dark theme alike.
    ui->edMode->setStyleSheet(accentStyle(Accent::Red, ui->edMode));
    ui->edFunction->setStyleSheet(accentStyle(Accent::Blue, ui->edFunction));
    ui->lcdDec->setStyleSheet(accentStyle(Accent::Blue, ui->lcdDec));
    ui->lcdHex->setStyleSheet(accentStyle(Accent::Green, ui->lcdHex));
    ui->btWriteReg->setEnabled(false);
    ui->btReadReg->setEnabled(false);
    showModulNames();
    for (QRadioButton *rb : {ui->rbAll, ui->rbHREG, ui->rbCOILS, ui->rbDINP, ui->rbIREG})
        connect(rb, &QRadioButton::clicked, this, &RTU_Win::rbFilter);

    // The auto poll: never a second read while the last one is unanswered.
    poll = new RegisterPoll(PanelCode, this);
    poll->setRequest([this] { return (busy || !registerPicked()) ? QModbusDataUnit() : readRequest(); });
    connect(poll, &RegisterPoll::setCurrentModul, this, &RTU_Win::setCurrentModul);
    connect(poll, &RegisterPoll::readDataUnit, this, [this](const QModbusDataUnit &unit) {
        sendRead(unit);
        pollLed->toggle();
    });
    pollLed = new QLedPasive(10, 10, this);
    pollLed->setState(QLedPasive::StateOff);
    ui->ledBox->insertWidget(0, pollLed);

    ui->edMaxRange->setValue(10);
    showUnread();
    // Another address: what the last one answered is not shown for it.
    connect(ui->edID, QOverload<int>::of(&QSpinBox::valueChanged), this, &RTU_Win::showUnread);
}

// The lists of names take as much of the window's room as their longest
// line needs: all of it but what the other columns need at least (and a
// scroll bar's width, should the body scroll down).
void RTU_Win::boundNameLists()
{
    const QWidget *content = body->widget();
    const int others = content->minimumSizeHint().width() - ui->leftColumn->minimumSize().width();
    const QMargins margins = ui->mainLayout->contentsMargins();
    const int around = margins.left() + margins.right() + 2 * body->frameWidth()
                       + body->verticalScrollBar()->sizeHint().width();
    const int bound = WindowFit::room(this).width() - around - others;
    ui->listModuls->setWidthBound(bound);
    ui->listConnect->setWidthBound(bound);
    if (!deleteLine.isEmpty())
        showDeleteCaption(deleteLine);
}

// What the other columns need grows with what they show (a register's
// fields after a read): the lists give them the room, so that the body
// does not scroll sideways.
bool RTU_Win::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == body->widget() && event->type() == QEvent::LayoutRequest)
        boundNameLists();
    return QDialog::eventFilter(watched, event);
}

void RTU_Win::showEvent(QShowEvent *event)
{
    // The screen the window opens on is known now.
    boundNameLists();
    QDialog::showEvent(event);
}

void RTU_Win::showModulNames()
{
    ui->listModuls->clear();
    ui->listModuls->addItems(rtuXml->getModulNames());
}

void RTU_Win::setConnectList(QStringList list)
{
    ui->listConnect->clear();
    ui->listConnect->addItems(list);
}

// ---------------------------------------------------------------------------
// Module types and the modules on the line

void RTU_Win::selectModul(QString mname)
{
    rtuXml->setModul(mname);
    rbFilter();
    ui->labCaption->setText(QStringLiteral("Конфигуратор Modbus RTU - ") + mname);
}

void RTU_Win::rbFilter()
{
    QModbusDataUnit::RegisterType kind = QModbusDataUnit::Invalid;
    if (ui->rbAll->isChecked())
        kind = QModbusDataUnit::Invalid;
    else if (ui->rbHREG->isChecked())
        kind = QModbusDataUnit::HoldingRegisters;
    else if (ui->rbIREG->isChecked())
        kind = QModbusDataUnit::InputRegisters;
    else if (ui->rbCOILS->isChecked())
        kind = QModbusDataUnit::Coils;
    else if (ui->rbDINP->isChecked())
        kind = QModbusDataUnit::DiscreteInputs;

    const QList<CorvDataUnit> list = rtuXml->getRegisters(kind);
    ui->listReg->clear();
    if (list.isEmpty()) {
        ui->listReg->addItem(QStringLiteral("Modbus регистров нет"));
        return;
    }
    for (const CorvDataUnit &unit : list)
        ui->listReg->addItem(unit.text);
}

void RTU_Win::on_listModuls_itemClicked(QListWidgetItem *item)
{
    modulName = item->text();
}

void RTU_Win::on_listModuls_itemDoubleClicked(QListWidgetItem *item)
{
    modulName = item->text();
    if (modulName.isEmpty())
        return;
    bool ok = false;
    // The prompt starts at the address "Установить ID" shows.
    const int id = QInputDialog::getInt(this, QStringLiteral("Адрес модуля"), QStringLiteral("Введите ID модуля:"),
                                        ui->edID->value(), 1, 247, 1, &ok);
    if (!ok)
        return;
    ui->listConnect->addItem(modulName + QStringLiteral(" ID:%1").arg(id));
}

void RTU_Win::on_listConnect_itemClicked(QListWidgetItem *item)
{
    lineClicked = true;
    const QString line = item->text();
    showDeleteCaption(line);
    ui->listReg->unsetCursor();
    // Another module: nothing of the last one is picked or shown, so that
    // neither its register nor its value goes to this one.
    clearRegister();

    const int id = lineAddress(line);
    if (id == 0)
        return;
    if (id < 0) {
        // Never a broadcast, never a guess.
        ui->lbStatus->setText(QStringLiteral("Неверный адрес модуля: ") + line);
        return;
    }
    ui->edID->setValue(id);
    emit setCurrentID(id);
    selectModul(lineName(line));
    setValueWidth(32);
    setWidth(32);
    initLed();
}

// "Удалить" names the line it deletes, as far as the list of lines may be
// wide: a longer line is cut short in the middle, whole in the tool tip,
// so that the button never widens the window.
void RTU_Win::showDeleteCaption(const QString &line)
{
    deleteLine = line;
    QPushButton *button = ui->btDeleteModul;
    const QString whole = QStringLiteral("Удалить %1").arg(line);
    button->setText(whole);
    button->setToolTip(QString());
    // The room the window gives the lists' column; none is known before
    // it opens.
    const int room = ui->listConnect->widthBound();
    const int needed = button->sizeHint().width();
    if (!isVisible() || room <= 0 || needed <= room)
        return;
    const QFontMetrics metrics = button->fontMetrics();
    const int lineRoom = metrics.horizontalAdvance(line) - (needed - room);
    button->setText(QStringLiteral("Удалить %1").arg(metrics.elidedText(line, Qt::ElideMiddle, qMax(0, lineRoom))));
    button->setToolTip(whole);
}

void RTU_Win::on_listConnect_itemDoubleClicked(QListWidgetItem *item)
{
    modulName = lineName(item->text());
}

void RTU_Win::on_btDeleteModul_clicked()
{
    if (lineClicked)
        qDeleteAll(ui->listConnect->selectedItems());
    deleteLine.clear();
    ui->btDeleteModul->setText(QStringLiteral("Удалить"));
    ui->btDeleteModul->setToolTip(QString());
}

void RTU_Win::on_btClearList_clicked()
{
    ui->listConnect->clear();
}

void RTU_Win::on_btSetID_clicked()
{
    emit setCurrentID(ui->edID->value());
}

void RTU_Win::on_btRegList_clicked()
{
    rtuXml->setModul(modulName);
    const QList<CorvDataUnit> list = rtuXml->getRegisters(QModbusDataUnit::Invalid);
    if (list.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Список регистров"), QStringLiteral("Регистров нет!"));
        return;
    }
    auto *dialog = new RegListDialog(this);
    dialog->setRegisters(list);
    dialog->setTitle(modulName);
    dialog->exec();
    dialog->deleteLater();
}

void RTU_Win::on_btOpenXML_clicked()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Открыть файл RTU XML"), xmlPath,
                                                      QStringLiteral("*.xml"));
    if (path.isEmpty())
        return;
    xmlPath = path;
    reloadXml();
}

// A fresh reader for the file: the list shows that file's types only. A
// file that does not open changes nothing.
void RTU_Win::reloadXml()
{
    BusyCursor busy;
    auto *reader = new RTUXML(this);
    if (!reader->openXmlFile(xmlPath)) {
        delete reader;
        const QString text = QStringLiteral("Неверно указан путь к файлу XML!");
        ui->lbStatus->setText(text + QLatin1Char(' ') + xmlPath);
        emit sendStatus(text);
        return;
    }
    delete rtuXml;
    rtuXml = reader;
    ui->lbStatus->setText(xmlPath);
    showModulNames();
    rtuXml->setModul(modulName);
    rbFilter();
}

void RTU_Win::on_btExit_clicked()
{
    if (askYesNo(this, QStringLiteral("Modbus RTU"), QStringLiteral("Выйти???")))
        hide();
}

void RTU_Win::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        on_btExit_clicked();
        return;
    }
    QDialog::keyPressEvent(event);
}

void RTU_Win::closeEvent(QCloseEvent *event)
{
    if (event->spontaneous() && isVisible()
        && !askYesNo(this, QStringLiteral("Modbus RTU"), QStringLiteral("Выйти???"))) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// ---------------------------------------------------------------------------
// The current register

void RTU_Win::on_listReg_itemClicked(QListWidgetItem *item)
{
    const RegisterLine r = parseRegisterLine(item->text());
    if (!r.ok)
        return;
    regAddr = r.address;
    ui->edFuncAddr->setText(r.addressText + QLatin1Char('h'));
    ui->edFunction->setText(r.name);
    regCount = r.count;
    ui->edFuncLen->setText(QString::number(r.count));
    regType = r.kind;
    ui->edReg->setText(kindText(r.kind));
    regDataType = r.dataType;

    const bool read = r.access == 0 || r.access == 2;
    const bool write = r.access == 0 || r.access == 1;
    switch (r.access) {
    case 0: ui->edMode->setText(QStringLiteral("RW")); break;
    case 1: ui->edMode->setText(QStringLiteral("WO")); break;
    case 2: ui->edMode->setText(QStringLiteral("RO")); break;
    default: ui->edMode->setText(QStringLiteral("-")); break;
    }
    ui->btReadReg->setEnabled(read);
    ui->btWriteReg->setEnabled(write);

    // The displays take the register's type: its width, its sign and
    // whether it is a float.
    showUnread();
    const BlockValue shape = blockValue(r.kind, r.dataType, QVector<quint16>(int(qMax(1u, r.count))));
    if (shape.isSigned || shape.isUnsigned)
        ui->chkSig->setChecked(shape.isSigned);
    setValueWidth(shape.bits);
    setWidth(shape.bits);
    if (shape.isFloat)
        ui->rbFloat->setChecked(true);
    else
        ui->rbReg->setChecked(true);
    if (read)
        on_btReadReg_clicked();
}

void RTU_Win::clearRegister()
{
    ui->chkAuto->setChecked(false);
    poll->stop();
    regType = 0;
    regAddr = 0;
    regCount = 0;
    regDataType.clear();
    for (QLineEdit *field : {ui->edFuncAddr, ui->edFunction, ui->edFuncLen, ui->edReg, ui->edMode})
        field->clear();
    ui->listReg->clearSelection();
    ui->listReg->setCurrentRow(-1);
    ui->btReadReg->setEnabled(false);
    ui->btWriteReg->setEnabled(false);
    lastRead = QModbusDataUnit();
    busy = false;
    setValueWidth(32);
    showUnread();
}

// Nothing read: the displays show dashes, the buffer and list are empty.
void RTU_Win::showUnread()
{
    hasValue = false;
    value = 0;
    ui->lbBuff->clear();
    ui->lbBuffStr->clear();
    ui->listWidget->clear();
    ui->lbValueNote->clear();
    setLcdData();
}

bool RTU_Win::registerPicked() const
{
    return !ui->edReg->text().isEmpty() && validKind(regType);
}

// The read of the current register; the count typed in "Длина (Regs)"
// replaces the register's own when it is a number above 0.
QModbusDataUnit RTU_Win::readRequest()
{
    const RegisterValue typed = readRegisterValue(ui->edFuncLen->text(), RegisterField::limits(1, 65535));
    if (typed.ok)
        regCount = unsigned(typed.value);
    return QModbusDataUnit(QModbusDataUnit::RegisterType(regType), quint16(regAddr), quint16(regCount));
}

// Every request goes to the address the dialog shows.
void RTU_Win::sendRead(const QModbusDataUnit &unit)
{
    busy = true;
    lastRead = unit;
    lastId = ui->edID->value();
    ui->listReg->setCursor(Qt::BusyCursor);
    emit setCurrentID(lastId);
    emit readDataUnit(unit);
}

void RTU_Win::on_btReadReg_clicked()
{
    if (!registerPicked()) {
        QMessageBox::information(this, ReadCaption, QStringLiteral("Неверный регистр"));
        return;
    }
    const QModbusDataUnit unit = readRequest();
    const QString refusal = requestRefusal(unit, false);
    if (!refusal.isEmpty()) {
        QMessageBox::warning(this, ReadCaption, QStringLiteral("Запрос не отправлен: ") + refusal);
        return;
    }
    emit setCurrentModul(PanelCode);
    sendRead(unit);
}

void RTU_Win::on_btWriteReg_clicked()
{
    if (!registerPicked()) {
        QMessageBox::information(this, WriteCaption, QStringLiteral("Неверный регистр"));
        return;
    }
    if (regCount != 1 && regCount != 2) {
        QMessageBox::warning(this, WriteCaption, RegisterCountText);
        return;
    }
    RegisterField field;
    if (regCount == 2)
        field = RegisterField::pair(WordOrder::LowFirst);
    else if (regType == QModbusDataUnit::Coils)
        field = RegisterField::limits(0, 1);
    else if (regDataType == QLatin1String("int16"))
        field = RegisterField::signedWord();
    else
        field = RegisterField::word();
    const RegisterValue typed = readRegisterValue(ui->edDataWR->text(), field);
    if (!acceptRegisterValue(this, WriteCaption, typed))
        return;
    const QModbusDataUnit unit(QModbusDataUnit::RegisterType(regType), quint16(regAddr), typed.words);
    const QString refusal = requestRefusal(unit, true);
    if (!refusal.isEmpty()) {
        QMessageBox::warning(this, WriteCaption, QStringLiteral("Запрос не отправлен: ") + refusal);
        return;
    }
    writeId = ui->edID->value();
    ui->lbStatus->setText(QStringLiteral("Запись: регистр 0x%1, ID:%2").arg(toHex(quint32(regAddr), 4)).arg(writeId));
    emit setCurrentID(writeId);
    emit setCurrentModul(PanelCode);
    // The whole register block is the value typed.
    UserWrite typedOnly;
    emit writeDataUnit(unit);
}

// The road tells how each write of this dialog ended. While the register
// written is the one picked at that address, the displays show what the
// module holds now: the value written, once the module confirmed it;
// nothing known after a refusal or a write whose answer did not come (it
// may have been written), until a read tells.
void RTU_Win::writeFinished(QModbusDataUnit unit, QString error, PacketOutcome::End end)
{
    ui->lbStatus->setText(PacketOutcome::outcomeText(writeId, {unit}, {error}, {end}));
    if (writeId != ui->edID->value() || int(unit.registerType()) != regType || int(unit.startAddress()) != regAddr)
        return;
    if (error.isEmpty())
        showBlock(unit);
    else
        showUnread();
}

void RTU_Win::on_chkAuto_stateChanged(int arg1)
{
    if (arg1 == Qt::Unchecked) {
        poll->stop();
        return;
    }
    QString refusal;
    const RegisterValue interval = readRegisterValue(ui->edTime->text(), RegisterField::limits(1, 86400000));
    if (!registerPicked())
        refusal = QStringLiteral("Неверный регистр");
    else if (!interval.ok)
        refusal = QStringLiteral("Неверный интервал опроса");
    if (!refusal.isEmpty()) {
        ui->chkAuto->setChecked(false);
        QMessageBox::information(this, ReadCaption, refusal);
        return;
    }
    poll->setPeriod(int(interval.value));
    poll->start();
}

// ---------------------------------------------------------------------------
// Replies

void RTU_Win::setDataUnit(QModbusDataUnit unit)
{
    // Only the answer to the last read counts.
    if (!lastRead.isValid() || unit.registerType() != lastRead.registerType()
        || unit.startAddress() != lastRead.startAddress())
        return;
    poll->takeReply(unit);
    busy = false;
    ui->listReg->unsetCursor();
    // Sent to the address shown before "ID" changed: not this module's.
    if (lastId != ui->edID->value())
        return;

    // A reply shorter than the read is a failed read; of a longer one, the
    // registers asked for.
    const int asked = int(lastRead.valueCount());
    const int got = unitLength(unit);
    if (got < asked) {
        showUnread();
        showReadFailure(QStringLiteral("Неполный ответ: регистр 0x%1, ID:%2 - %3 из %4")
                            .arg(toHex(quint32(unit.startAddress()), 4))
                            .arg(lastId)
                            .arg(got)
                            .arg(asked));
        return;
    }
    // The module answers again: a read failure it left goes.
    clearReadFailure();
    showBlock(QModbusDataUnit(unit.registerType(), unit.startAddress(), unit.values().mid(0, asked)));
}

void RTU_Win::showBlock(const QModbusDataUnit &unit)
{
    const QVector<quint16> values = unit.values();
    QByteArray bytes;
    bytes.append(char(quint8(unit.registerType())));
    bytes.append(char(quint8(unit.startAddress() >> 8)));
    bytes.append(char(quint8(unit.startAddress())));
    bytes.append(char(quint8(values.size())));
    for (quint16 v : values) {
        bytes.append(char(quint8(v >> 8)));
        bytes.append(char(quint8(v)));
    }
    ui->lbBuff->setText(bytesToHex(bytes));
    ui->lbBuffStr->setText(registersToText(values));
    viewRead(unit);

    const BlockValue first = blockValue(int(unit.registerType()), regDataType, values);
    hasValue = first.number;
    value = first.number ? first.value : 0;
    ui->lbValueNote->setText(first.note);
    if (first.bits != valueBits) {
        setValueWidth(first.bits);
        setWidth(first.bits);
    }
    setLcdData();
}

void RTU_Win::viewRead(QModbusDataUnit unit)
{
    ui->listWidget->clear();
    const int n = unitLength(unit);
    for (int i = 0; i < n; ++i) {
        ui->listWidget->addItem(QStringLiteral("ADDR: 0x") + QString::number(unit.startAddress() + i, 16).toUpper()
                                + QStringLiteral("  DATA: 0x") + QString::number(unit.value(i), 16).toUpper()
                                + kindSuffix(int(unit.registerType())));
    }
}

// What the read should have filled shows unread, and the status line says
// so, and why, until a read succeeds again. A read the user asked for ("Считать", a
// register picked) has its warning box as well (responceError); a failed
// read of the poll has none: the poll goes on, and nothing waits for a
// click while the module is off.
void RTU_Win::readFailed(QModbusDataUnit request)
{
    readFailed(request, QString());
}

void RTU_Win::readFailed(QModbusDataUnit request, QString reason)
{
    const bool polled = poll->takeFailure(request);
    busy = false;
    ui->listReg->unsetCursor();
    if (!lastRead.isValid() || request.registerType() != lastRead.registerType()
        || request.startAddress() != lastRead.startAddress())
        return;
    showUnread();
    QString text = QStringLiteral("Ошибка чтения: регистр 0x%1, ID:%2")
                       .arg(toHex(quint32(request.startAddress()), 4))
                       .arg(lastId);
    if (!reason.isEmpty())
        text += QStringLiteral(" - ") + reason;
    showReadFailure(text);
    if (!polled)
        boxOwed = true;
}

// A read failed without a result, or could not be sent: of any window. A
// read of this dialog hears of it through readFailed, which names the
// read; this names none, and frees nothing, so that the poll never sends
// a second read while its own is still out.
void RTU_Win::onErrorRead()
{
}

// The main window calls this after every failed read while the dialog is
// open, whichever window sent it: the box comes only for a read of this
// dialog that the user asked for, one at a time.
void RTU_Win::responceError()
{
    if (!boxOwed)
        return;
    boxOwed = false;
    if (errorBoxOpen)
        return;
    errorBoxOpen = true;
    QPointer<RTU_Win> self(this);
    QMessageBox::warning(this, QStringLiteral("Modbus RTU"), QStringLiteral("Ошибка чтения!"));
    if (self)
        errorBoxOpen = false;
}

// A read failure on the status line, in place of what it said before.
void RTU_Win::showReadFailure(const QString &text)
{
    if (readFailure.isEmpty() || ui->lbStatus->text() != readFailure)
        statusBefore = ui->lbStatus->text();
    readFailure = text;
    ui->lbStatus->setText(text);
}

// The status line says again what it said before a read failed, unless
// something else has been told since.
void RTU_Win::clearReadFailure()
{
    if (readFailure.isEmpty())
        return;
    if (ui->lbStatus->text() == readFailure)
        ui->lbStatus->setText(statusBefore);
    readFailure.clear();
    statusBefore.clear();
}

// ---------------------------------------------------------------------------
// The value display

void RTU_Win::initLed()
{
    for (int i = 0; i < 32; ++i) {
        QLedLabel *led = leds.value(i);
        if (!led) {
            led = new QLedLabel(25, this);
            led->setText(QString::number(i));
            led->setAlignment(Qt::AlignCenter);
            led->setId(uint(i));
            connect(led, &QLedLabel::changeState, this, &RTU_Win::setDisplayData);
            leds.insert(i, led);
            ui->grLed->addWidget(led, i / 16, i % 16);
        }
        led->setEnabled(true);
    }
    // No value known yet: the lamps show no bits (gray), as the displays
    // show "-".
    setLcdData();
}

void RTU_Win::setLcdData()
{
    if (!hasValue) {
        // Nothing known: no number, and no bit (a lamp off would say 0).
        for (QLCDNumber *lcd : {ui->lcdDec, ui->lcdHex, ui->lcdFloat})
            showLcdNoValue(lcd);
        for (QLedLabel *led : qAsConst(leds))
            led->setState(QLedLabel::StateDisabled);
        return;
    }
    // The value at its own width: signed with "Знак".
    ui->lcdDec->setDecMode();
    showLcdValue(ui->lcdDec, ui->chkSig->isChecked() ? double(signExtended(value, valueBits))
                                                     : double(value & widthMask(unsigned(valueBits))));
    // The hex digits of the value's width; showLcdValue marks a number shown.
    ui->lcdHex->setHexMode();
    showLcdValue(ui->lcdHex, 0);
    ui->lcdHex->display(toHex(value & widthMask(unsigned(valueBits)), valueBits / 4));
    for (int i = 0; i < 32; ++i) {
        if (QLedLabel *led = leds.value(i)) {
            const bool on = unsigned(i) < bitCount && (value >> i & 1u);
            led->setState(on ? QLedLabel::StateOn : QLedLabel::StateOff);
        }
    }
    setDisplayData();
}

// The float of the 32 bits, or the raw value of the shown width (signed
// with "Знак") scaled: raw × multiplier × range ÷ full scale. A value of
// 16 bits is never taken for a float.
void RTU_Win::setDisplayData()
{
    if (!hasValue) {
        showLcdNoValue(ui->lcdFloat);
        return;
    }
    if (ui->rbFloat->isChecked()) {
        if (valueBits != 32) {
            showLcdNoValue(ui->lcdFloat);
            return;
        }
        float f = 0;
        std::memcpy(&f, &value, sizeof f);
        showLcdValue(ui->lcdFloat, double(f));
        return;
    }
    const quint32 mask = widthMask(bitCount);
    const double raw = ui->chkSig->isChecked() ? double(signExtended(value, int(bitCount))) : double(value & mask);
    const double fullScale = ui->edMaxValue->value();
    const float mult = ui->cbMult->currentText().toFloat();
    const float range = float(ui->edMaxRange->value());
    const double scaled = fullScale > 0 ? raw * double(mult) * double(range) / fullScale : 0;
    showLcdValue(ui->lcdFloat, double(float(scaled)));
}

void RTU_Win::on_rbFloat_toggled(bool checked)
{
    Q_UNUSED(checked)
    setDisplayData();
}

void RTU_Win::setValueWidth(int bits)
{
    valueBits = bits == 32 ? 32 : 16;
    if (auto *items = qobject_cast<QStandardItemModel *>(ui->cbBits->model())) {
        if (QStandardItem *wide = items->item(0))
            wide->setEnabled(valueBits == 32);
    }
    ui->rbFloat->setEnabled(valueBits == 32);
    if (valueBits != 32 && ui->rbFloat->isChecked())
        ui->rbReg->setChecked(true);
}

void RTU_Win::setWidth(int bits)
{
    bits = qMin(bits, valueBits);
    const int index = bits == 32 ? 0 : (bits == 16 ? 1 : 2);
    bitCount = unsigned(bits);
    if (ui->cbBits->currentIndex() != index) {
        const QSignalBlocker block(ui->cbBits);
        ui->cbBits->setCurrentIndex(index);
    }
    setFullScale();
    setLcdData();
}

// The full scale of the width and sign: 0x7F .. 0xFFFFFFFF.
void RTU_Win::setFullScale()
{
    const quint32 mask = widthMask(bitCount);
    const quint32 full = ui->chkSig->isChecked() ? mask >> 1 : mask;
    const QSignalBlocker block(ui->edMaxValue);
    ui->edMaxValue->setValue(double(full));
}

void RTU_Win::on_cbBits_currentIndexChanged(int index)
{
    static const int widths[] = {32, 16, 8};
    if (index < 0 || index > 2)
        return;
    setWidth(widths[index]);
}

void RTU_Win::on_chkSig_stateChanged(int arg1)
{
    Q_UNUSED(arg1)
    setFullScale();
    setLcdData();
}

void RTU_Win::on_btSetZero_clicked()
{
    value = 0;
    hasValue = true;
    setLcdData();
    ui->edDataWR->setText(QStringLiteral("0"));
}

void RTU_Win::on_btSetOne_clicked()
{
    value = widthMask(bitCount == 8 || bitCount == 16 ? bitCount : 32);
    hasValue = true;
    setLcdData();
    ui->edDataWR->setText(QString::number(qint32(value)));
}

void RTU_Win::on_edDataWR_textChanged(QString arg1)
{
    const RegisterValue typed = readRegisterValue(arg1, RegisterField::pair(WordOrder::LowFirst));
    ui->edDataHex->setText(QStringLiteral("0x") + toHex(typed.ok ? quint32(typed.value) : 0u, 4));
}

void RTU_Win::on_edMaxValue_valueChanged(double arg1)
{
    Q_UNUSED(arg1)
    setLcdData();
}

void RTU_Win::on_edMaxRange_valueChanged(double arg1)
{
    Q_UNUSED(arg1)
    setLcdData();
}

void RTU_Win::on_cbMult_currentTextChanged(QString arg1)
{
    Q_UNUSED(arg1)
    setLcdData();
}
