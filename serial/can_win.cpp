#include "can_win.h"
#include "ui_can_win.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QTreeWidgetItem>

#include <cstring>

#include "askyesno.h"
#include "can_open.h"
#include "convert.h"
#include "exchangelog.h"
#include "fitscrollarea.h"
#include "registervalue.h"
#include "serialports.h"

namespace {

const char Title[] = "Конфигурация модулей CAN";
const char PortTitle[] = "USB-CAN порт";

// LSS services to all modules (COB-ID 0x7E5) and the adapter's own
// bit-rate command.
const quint8 lssSwitchGlobal[] = {0xAE, 0x07, 0xE5, 0x08, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAE};
const quint8 lssConfigNodeID[] = {0xAE, 0x07, 0xE5, 0x08, 0x11, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAE};
const quint8 lssConfigBitTiming[] = {0xAE, 0x07, 0xE5, 0x08, 0x13, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAE};
const quint8 lssStore[] = {0xAE, 0x07, 0xE5, 0x08, 0x17, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAE};
const quint8 usbCanSpeed[] = {0xF1, 0x04, 0xF1};

const quint32 LoadSignature = 0x64616F6C;   // "load"
const quint32 SaveSignature = 0x65766173;   // "save"
// The abort that ends a segmented upload the tool does not take: general
// error.
const quint32 SegmentedAbortCode = 0x08000000;

template <size_t N>
QByteArray copyPacket(const quint8 (&paket)[N])
{
    return QByteArray(reinterpret_cast<const char *>(paket), int(N));
}

quint8 byteAt(const QByteArray &frame, int i)
{
    return i < frame.size() ? quint8(frame.at(i)) : 0;
}

int cobId(const QByteArray &frame)
{
    return (byteAt(frame, 1) << 8) | byteAt(frame, 2);
}

quint32 frameData(const QByteArray &frame, int size)
{
    quint32 value = 0;
    for (int i = 0; i < size; ++i)
        value |= quint32(byteAt(frame, 8 + i)) << (8 * i);
    return value;
}

// The characters of the first `size` bytes of value, least significant
// first, without those outside 0x20..0x7F.
QString printable(quint32 value, int size = 4)
{
    QString text;
    for (int i = 0; i < size; ++i) {
        const quint8 c = quint8(value >> (8 * i));
        if (c >= 0x20 && c <= 0x7F)
            text.append(QChar(c));
    }
    return text;
}

// "1 байт", "2 байта", "12 байт".
QString bytesText(quint32 n)
{
    const quint32 last = n % 10;
    const bool teen = n % 100 >= 11 && n % 100 <= 14;
    return QString::number(n) + (last >= 2 && last <= 4 && !teen ? QStringLiteral(" байта") : QStringLiteral(" байт"));
}

QByteArray sdoBytes(quint8 cs, quint16 objIndex, quint8 objSubIndex, quint32 data)
{
    QByteArray bytes;
    bytes.append(char(cs)).append(char(objIndex & 0xFF)).append(char(objIndex >> 8)).append(char(objSubIndex));
    for (int i = 0; i < 4; ++i)
        bytes.append(char(data >> (8 * i)));
    return bytes;
}

QByteArray frameOf(int cob, int dlc, const QByteArray &bytes)
{
    QByteArray frame(CAN_Open::FrameSize, '\0');
    frame[0] = CAN_Open::Marker;
    frame[1] = char(cob >> 8);
    frame[2] = char(cob & 0xFF);
    frame[3] = char(dlc);
    for (int i = 0; i < bytes.size() && i < 8; ++i)
        frame[4 + i] = bytes.at(i);
    frame[12] = CAN_Open::Marker;
    return frame;
}

quint16 hexPrefix(const QString &text, int digits)
{
    bool ok = false;
    const uint value = text.left(digits).toUInt(&ok, 16);
    return ok ? quint16(value) : 0;
}

int treeLevel(const QTreeWidgetItem *item)
{
    int level = 0;
    for (const QTreeWidgetItem *p = item->parent(); p; p = p->parent())
        ++level;
    return level;
}

} // namespace

CAN_Win::CAN_Win(const QString &fileName, QWidget *parent)
    : QDialog(parent)
    , fileName(fileName)
    , ui(new Ui::CAN_Win)
{
    ui->setupUi(this);
    exchangeLog = new ExchangeLog(ui->listWidget);
    // The dictionary and the adapter's fields scroll where the screen is
    // too small for them; the status line and "Выход" stay in view.
    FitScrollArea::wrap(ui->mainLayout, ui->columns, QStringLiteral("bodyScroll"));
    setWindowTitle(QString::fromUtf8(Title));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);

    fillPortNameBox(ui->cbPorts, QStringLiteral("Add com..."));
    ui->cbPorts->setCurrentIndex(0);
    followCustomPortName(ui->cbPorts);

    const char *speeds[] = {"1000", "800", "500", "250", "125", "100", "50", "20", "10"};
    for (const char *speed : speeds)
        ui->cbSeed->addItem(QLatin1String(speed));

    onOpenFileXML(fileName);
    ui->lbModul->setText(QStringLiteral("Модуль "));
    ui->edID->setText(QString::number(currentID));

    canOpen = new CAN_Open(this);
    connect(canOpen, &CAN_Open::frameReceived, this, &CAN_Win::Responce);
    connect(canOpen, &CAN_Open::pieceDropped, this,
            [this](const QByteArray &bytes) { log(QStringLiteral("RS: ") + getBufferStr(bytes)); });
    connect(canOpen, &CAN_Open::portLost, this, &CAN_Win::onPortLost);
    findTimer = new QTimer(this);
    findTimer->setSingleShot(true);
    findTimer->setInterval(nameStepMs());
    connect(findTimer, &QTimer::timeout, this, &CAN_Win::onFindTimer);

    sdoTimer.setSingleShot(true);
    sdoTimer.setInterval(sdoTimeoutMs());
    connect(&sdoTimer, &QTimer::timeout, this, &CAN_Win::onSdoTimeout);
    // A coarse timer may end a quiet period early; the modules need it whole.
    quietTimer.setSingleShot(true);
    quietTimer.setTimerType(Qt::PreciseTimer);
    capTimer.setSingleShot(true);
    capTimer.setTimerType(Qt::PreciseTimer);
    connect(&quietTimer, &QTimer::timeout, this, &CAN_Win::onQuiet);
    connect(&capTimer, &QTimer::timeout, this, &CAN_Win::onQuiet);

    // Blue on a light field, light blue on the dark theme's.
    ui->edObjName->ensurePolished();
    const QString blue = ui->edObjName->palette().color(QPalette::Base).lightness() < 128
                             ? QStringLiteral("color:#7fb2ff")
                             : QStringLiteral("color:blue");
    ui->edObjName->setStyleSheet(blue);
    ui->edValue->setStyleSheet(blue);
    showValueUnread();   // nothing read yet
    ui->cbSeed->setCurrentIndex(4);
    updateButtons();
}

CAN_Win::~CAN_Win() = default;

// ---- port ----------------------------------------------------------------

void CAN_Win::on_btOpen_clicked()
{
    if (canOpen->isOpen()) {
        const QString cut = cutShort(QStringLiteral("порт закрыт до ответа"));
        endRun();
        canOpen->closePort();
        ui->btOpen->setText(QStringLiteral("Открыть порт"));
        ui->lbStatus->setText(cut.isEmpty() ? QStringLiteral("Закрытие порт") : QStringLiteral("Закрытие порт; ") + cut);
        return;
    }
    const QString name = ui->cbPorts->currentText().trimmed();
    if (name.isEmpty()) {
        QMessageBox::warning(this, QString::fromUtf8(PortTitle), QStringLiteral("Введите имя порта"));
        return;
    }
    if (!canOpen->openPort(name)) {
        QMessageBox::warning(this, QString::fromUtf8(PortTitle),
                             QStringLiteral("Не удалось открыть порт %1: ").arg(name) + canOpen->errorString());
        return;
    }
    ui->lbStatus->setText(QStringLiteral("Открытие порта: ") + name);
    ui->btOpen->setText(QStringLiteral("Закрыть порт"));
}

void CAN_Win::onPortLost(const QString &reason)
{
    const QString cut = cutShort(QStringLiteral("порт потерян до ответа"));
    endRun();
    ui->btOpen->setText(QStringLiteral("Открыть порт"));
    QString text = QStringLiteral("Ошибка порта %1: ").arg(canOpen->portName()) + reason;
    if (!cut.isEmpty())
        text += QStringLiteral("; ") + cut;
    ui->lbStatus->setText(text);
    QMessageBox::warning(this, QString::fromUtf8(PortTitle), text);
}

bool CAN_Win::portCheck()
{
    if (canOpen->isOpen())
        return true;
    QMessageBox::warning(this, QString::fromUtf8(PortTitle), QStringLiteral("Порт закрыт!!!"));
    return false;
}

bool CAN_Win::nodeCheck(int lowest)
{
    if (currentID >= lowest && currentID <= 127)
        return true;
    QMessageBox::warning(this, QString::fromUtf8(Title), QStringLiteral("Адрес ID: от %1 до 127").arg(lowest));
    return false;
}

void CAN_Win::send(const QByteArray &bytes, const QString &logPrefix)
{
    packet = bytes;
    canOpen->writePacket(bytes);
    log(logPrefix + getBufferStr(bytes));
}

void CAN_Win::log(const QString &line)
{
    exchangeLog->append(line);
}

QString CAN_Win::getBufferStr(const QByteArray &arr)
{
    return QString::fromLatin1(arr.toHex().toUpper());
}

// ---- replies -------------------------------------------------------------

void CAN_Win::Responce(const QByteArray &frame)
{
    packet = frame;
    log(QStringLiteral("RS: ") + getBufferStr(frame));

    if (mode == Search) {
        const int cob = cobId(frame);
        const bool bootUp = cob > 0x700 && cob <= 0x77F && byteAt(frame, 3) >= 1 && byteAt(frame, 4) == 0;
        const quint8 node = quint8(cob & 0x7F);
        if (bootUp && !listID.contains(node)) {
            findPackets.insert(uint(findPackets.size()), frame);
            listID.append(node);
        }
        if (modulCount > 0 && listID.size() >= modulCount) {
            onFindModulView();
            return;
        }
        quietTimer.start(searchQuietMs());
        return;
    }
    if (mode == Lss && quietTimer.isActive())
        quietTimer.start();

    if (!pending.active || cobId(frame) != 0x580 + pending.node)
        return;
    const quint16 replyIndex = quint16(byteAt(frame, 5) | (byteAt(frame, 6) << 8));
    if (replyIndex != pending.index || byteAt(frame, 7) != pending.subIndex)
        return;
    const quint8 cs = byteAt(frame, 4);
    if (cs == 0x80) {
        const QString error = CAN_Open::getErrorStr(frame);
        log(QStringLiteral("ER: ") + error);
        sdoFinished(SdoEnd::Refused, 0, 0, error);
    } else if (pending.upload && (cs & 0xE0) == 0x40 && (cs & 0x02)) {
        const int size = (cs & 0x01) ? 4 - ((cs >> 2) & 0x03) : 4;
        sdoFinished(SdoEnd::Done, frameData(frame, size), size);
    } else if (pending.upload && (cs & 0xE0) == 0x40) {
        abortSegmented(frame);
    } else if (!pending.upload && cs == 0x60) {
        sdoFinished(SdoEnd::Done, 0, 0);
    }
}

// The node starts a segmented upload: the object is longer than an
// expedited reply holds. The tool reads no segments; it ends the transfer
// for the node with an abort and tells the object's size.
void CAN_Win::abortSegmented(const QByteArray &frame)
{
    const quint8 cs = byteAt(frame, 4);
    const bool sized = cs & 0x01;
    const quint32 size = frameData(frame, 4);
    QString reason;
    if (!sized)
        reason = QStringLiteral("объект длиннее 4 байт, читаются объекты до 4 байт");
    else if (size > 4)
        reason = QStringLiteral("объект длиной %1, читаются объекты до 4 байт").arg(bytesText(size));
    else
        reason = QStringLiteral("объект длиной %1 передаётся по сегментам, читаются объекты до 4 байт одним кадром")
                     .arg(bytesText(size));
    log(QStringLiteral("ER: ") + reason);
    send(frameOf(0x600 + pending.node, 8, sdoBytes(0x80, pending.index, pending.subIndex, SegmentedAbortCode)),
         QStringLiteral("WR: "));
    sdoFinished(SdoEnd::TooLong, 0, 0, reason);
}

// A read of Read shows its value, or the value unread when it failed; the
// name pass shows its names in the node list only. Read, Write, restore
// and store say how they ended on the status line; the name pass says
// there only which objects failed.
void CAN_Win::sdoFinished(SdoEnd end, quint32 value, int size, const QString &reason)
{
    const SdoRequest request = pending;
    pending.active = false;
    sdoTimer.stop();
    const bool ok = end == SdoEnd::Done;
    if (request.upload && mode != Names) {
        if (ok)
            ui->edValue->setText(QString::number(value));
        else
            showValueUnread();
    }
    if (mode != Names || !ok)
        ui->lbStatus->setText(sdoOutcome(request, end, value, size, reason));
    if (mode == Names) {
        namesFailed = namesFailed || !ok;
        listName.append(ok ? printable(value, size) : QString());
        findTimer->start(nameStepMs());
    }
    updateButtons();
}

QString CAN_Win::requestText(const SdoRequest &request)
{
    return QStringLiteral("Узел %1, объект %2 sub %3: ")
        .arg(request.node)
        .arg(toHex(request.index, 4), toHex(request.subIndex, 2));
}

QString CAN_Win::sdoOutcome(const SdoRequest &request, SdoEnd end, quint32 value, int size, const QString &reason)
{
    const QString object = requestText(request);
    if (request.upload) {
        if (end == SdoEnd::Done)
            return object + QStringLiteral("считано 0x") + toHex(value, uint(qMax(size, 1) * 2));
        return object + QStringLiteral("чтение не выполнено: ") + reason;
    }
    switch (end) {
    case SdoEnd::Done:
        if (request.index == 0x1011 && request.subIndex == 1 && request.value == LoadSignature)
            return QStringLiteral("Узел %1: параметры по умолчанию восстановлены").arg(request.node);
        if (request.index == 0x1010 && request.subIndex == 1 && request.value == SaveSignature)
            return QStringLiteral("Узел %1: параметры сохранены").arg(request.node);
        return object + QStringLiteral("записано 0x") + toHex(request.value, 8);
    case SdoEnd::Refused:
    case SdoEnd::TooLong:
        return object + QStringLiteral("запись не выполнена: ") + reason;
    case SdoEnd::NoAnswer:
        return object + QStringLiteral("запись не подтверждена, нет ответа: узел мог её выполнить");
    case SdoEnd::CutShort:
        break;
    }
    return object + QStringLiteral("запись не подтверждена, %1: узел мог её выполнить").arg(reason);
}

void CAN_Win::onSdoTimeout()
{
    if (!pending.active)
        return;
    log(QStringLiteral("ER: Нет ответа"));
    sdoFinished(SdoEnd::NoAnswer, 0, 0, QStringLiteral("Нет ответа"));
}

QString CAN_Win::cutShort(const QString &reason)
{
    if (!pending.active)
        return QString();
    const SdoRequest request = pending;
    pending.active = false;
    sdoTimer.stop();
    if (request.upload && mode != Names)
        showValueUnread();
    return sdoOutcome(request, SdoEnd::CutShort, 0, 0, reason);
}

// ---- SDO -----------------------------------------------------------------

// A request of its own replaces the outcome of the one before on the
// status line at once; the name pass's requests leave it to the failures.
void CAN_Win::sendSdo(const QByteArray &frame, const SdoRequest &request)
{
    pending = request;
    pending.active = true;
    sdoTimer.start();
    if (mode != Names) {
        ui->lbStatus->setText(requestText(request) + (request.upload ? QStringLiteral("чтение, ожидание ответа")
                                                       : QStringLiteral("запись, ожидание ответа")));
    }
    updateButtons();
    send(frame, (request.upload ? QStringLiteral("RD: ") : QStringLiteral("WR: ")) + toHex(request.index, 4)
                    + QLatin1Char(' '));
}

void CAN_Win::onReadData(int id, quint16 objIndex, quint8 objSubIndex)
{
    SdoRequest request;
    request.upload = true;
    request.node = id;
    request.index = objIndex;
    request.subIndex = objSubIndex;
    sendSdo(frameOf(0x600 + id, 8, sdoBytes(0x40, objIndex, objSubIndex, 0)), request);
}

void CAN_Win::onWriteData(int id, quint16 objIndex, quint8 objSubIndex, quint32 value)
{
    SdoRequest request;
    request.upload = false;
    request.node = id;
    request.index = objIndex;
    request.subIndex = objSubIndex;
    request.value = value;
    sendSdo(frameOf(0x600 + id, 8, sdoBytes(0x22, objIndex, objSubIndex, value)), request);
}

void CAN_Win::on_btRead_clicked()
{
    if (!portCheck() || !nodeCheck(1))
        return;
    onReadData(currentID, index, quint8(subIndex));
    log(QStringLiteral("RD: ") + getBufferStr(packet));
}

void CAN_Win::on_btWrite_clicked()
{
    if (!portCheck() || !nodeCheck(1))
        return;
    if (!dataValid) {
        QMessageBox::warning(this, QString::fromUtf8(Title), QStringLiteral("Неверное значение данных"));
        return;
    }
    onWriteData(currentID, index, quint8(subIndex), data);
    log(QStringLiteral("WR: ") + getBufferStr(packet));
}

// The node's parameters are replaced by its defaults only when the user
// says so; the status line says when the node has confirmed it.
void CAN_Win::on_btLoadPar_clicked()
{
    if (!portCheck() || !nodeCheck(1))
        return;
    const QString question = QStringLiteral("Параметры узла %1 будут заменены параметрами по умолчанию.\r\n"
                                            "Вы Уверены?")
                                 .arg(currentID);
    if (!askYesNo(this, QStringLiteral("Параметры по умолчанию"), question))
        return;
    onWriteData(currentID, 0x1011, 1, LoadSignature);
}

void CAN_Win::on_btSaveUp_clicked()
{
    if (portCheck() && nodeCheck(1))
        onWriteData(currentID, 0x1010, 1, SaveSignature);
}

void CAN_Win::on_edValue_textChanged(const QString &text)
{
    bool ok = false;
    quint32 value = 0;
    if (text.contains(QLatin1Char('.')) || text.contains(QLatin1Char(','))) {
        // A fraction, "." or "," as the point: its single-precision bits.
        const RegisterValue typed = readRegisterValue(text, RegisterField::float32(WordOrder::HighFirst));
        ok = typed.ok;
        if (ok)
            value = quint32(typed.value);
    } else {
        const qlonglong number = text.toLongLong(&ok);
        ok = ok && number >= -2147483648LL && number <= 4294967295LL;
        if (ok)
            value = quint32(number);
    }
    dataValid = ok;
    data = value;
    // The views show the value in the field, read or typed.
    if (!ok) {   // unread, nothing typed or no number: nothing to show
        ui->edHex->clear();
        ui->edStr->clear();
        ui->edFloat->clear();
        return;
    }
    ui->edHex->setText(QStringLiteral("0x") + toHex(data, 8));
    ui->edStr->setText(printable(data));
    float f = 0;
    std::memcpy(&f, &data, sizeof f);
    ui->edFloat->setText(QString::number(double(f), 'g', 6));
}

void CAN_Win::showValueUnread()
{
    ui->edValue->clear();
    on_edValue_textChanged(QString());
}

void CAN_Win::on_edID_textChanged(const QString &text)
{
    bool ok = false;
    const int id = text.toInt(&ok);
    currentID = ok ? id : -1;
}

void CAN_Win::on_mList_itemClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    const QString id = item->text().split(QLatin1Char('-')).value(0);
    ui->edID->setText(id);
}

// ---- NMT -----------------------------------------------------------------

// Node 0 is every node on the bus: such a command goes out only after the
// group-command question, answered Yes. The status line says where it went.
void CAN_Win::sendNmt(quint8 command, const QString &name)
{
    if (!portCheck() || !nodeCheck(0))
        return;
    if (currentID == 0) {
        const QString question = QStringLiteral("Внимание! Групповая команда.\r\n"
                                                "Команда \"%1\" будет отправлена всем узлам сети.\r\n"
                                                "Вы Уверены?")
                                     .arg(name);
        if (!askYesNo(this, QStringLiteral("Команда NMT"), question))
            return;
    }
    QByteArray bytes;
    bytes.append(char(command)).append(char(currentID));
    send(frameOf(0, 2, bytes), QStringLiteral("WR: "));
    ui->lbStatus->setText(currentID == 0 ? QStringLiteral("Команда \"%1\" отправлена всем узлам").arg(name)
                                         : QStringLiteral("Команда \"%1\" отправлена узлу %2").arg(name).arg(currentID));
}

void CAN_Win::on_btWorkMode_clicked()
{
    sendNmt(0x01, ui->btWorkMode->text());
}

void CAN_Win::on_btStopMode_clicked()
{
    sendNmt(0x02, ui->btStopMode->text());
}

void CAN_Win::on_btConfMode_clicked()
{
    sendNmt(0x80, ui->btConfMode->text());
}

void CAN_Win::on_btResetMode_clicked()
{
    sendNmt(0x81, ui->btResetMode->text());
}

// ---- search and names ----------------------------------------------------

void CAN_Win::on_btStart_clicked()
{
    if (!portCheck())
        return;
    ui->listWidget->clear();
    counter = 0;
    listID.clear();
    findPackets.clear();
    modulCount = ui->edModulCount->value();
    mode = Search;
    updateButtons();
    const QByteArray reset = frameOf(0, 2, QByteArray("\x81\x00", 2));
    send(reset, QStringLiteral("Get ID: "));
    startQuiet(searchQuietMs());
}

void CAN_Win::onFindModulView()
{
    quietTimer.stop();
    capTimer.stop();
    mode = Idle;
    ui->lbStatus->setText(QStringLiteral("Find %1 moduls").arg(listID.size()));
    ui->mList->clear();
    for (quint8 id : qAsConst(listID))
        ui->mList->addItem(QString::number(id) + QStringLiteral("-ID"));
    updateButtons();
}

void CAN_Win::on_btGetName_clicked()
{
    if (listID.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Поиск имен"), QStringLiteral("Список ID пуст!!!"));
        return;
    }
    if (!portCheck())
        return;
    ui->listWidget->clear();
    listName.clear();
    counter = 0;
    nameObject = 0x1008;
    namesFailed = false;
    mode = Names;
    ui->lbStatus->setText(QStringLiteral("Чтение имен узлов..."));
    updateButtons();
    findTimer->start(nameStepMs());
}

void CAN_Win::onFindTimer()
{
    if (mode != Names)
        return;
    if (counter >= listID.size()) {
        mode = Idle;
        onListName();
        if (!namesFailed)   // else the last failure stays told
            ui->lbStatus->setText(QStringLiteral("Имена узлов считаны"));
        updateButtons();
        return;
    }
    const int node = listID.at(counter);
    if (nameObject == 0x1008) {
        nameObject = 0x1009;
        onReadData(node, 0x1008, 0);
    } else {
        nameObject = 0x1008;
        ++counter;
        onReadData(node, 0x1009, 0);
    }
}

void CAN_Win::onListName()
{
    ui->mList->clear();
    for (int i = 0; i < listID.size(); ++i)
        ui->mList->addItem(QString::number(listID.at(i)) + QLatin1Char('-') + listName.value(2 * i)
                           + listName.value(2 * i + 1));
}

// ---- LSS and bit rate ----------------------------------------------------

void CAN_Win::on_btWrID_clicked()
{
    bool ok = false;
    const int newId = ui->edNewID->text().toInt(&ok);
    if (!ok || newId < 1 || newId > 127) {
        QMessageBox::warning(this, QStringLiteral("Изменение ID модуля"), QStringLiteral("Новый ID: от 1 до 127"));
        return;
    }
    const QString question = QStringLiteral("Внимание! Групповая команда.\r\nID будут установленно на всех модулях.\r\n"
                                            "Вы Уверены?");
    if (!askYesNo(this, QStringLiteral("Изменение ID модуля"), question)) {
        qDebug() << "No change ID";
        return;
    }
    if (!portCheck())
        return;
    QByteArray config = copyPacket(lssConfigNodeID);
    config[5] = char(newId);
    runLssSteps({{copyPacket(lssSwitchGlobal), 0}, {config, 1000}, {copyPacket(lssStore), 0}});
}

void CAN_Win::on_btWrSpeed_clicked()
{
    if (!portCheck())
        return;
    const QString question = QStringLiteral("Внимание! Групповая команда.\r\nДействие будует применено\r"
                                            " ко всем модулям. Вы Уверены?");
    if (!askYesNo(this, QStringLiteral("Изменение скорости CAN"), question)) {
        qDebug() << "No change speed";
        return;
    }
    const char table = char(ui->cbSeed->currentIndex() & 0x0F);
    QByteArray timing = copyPacket(lssConfigBitTiming);
    timing[6] = table;
    QByteArray adapter = copyPacket(usbCanSpeed);
    adapter[1] = table;
    runLssSteps({{copyPacket(lssSwitchGlobal), 500},
                 {timing, 1000},
                 {copyPacket(lssStore), 3500},
                 {adapter, 0}});
}

void CAN_Win::on_btUSBSpeed_clicked()
{
    if (!askYesNo(this, QStringLiteral("Изменение скорости USB-CAN"), QStringLiteral("Вы Уверены?"))) {
        qDebug() << "No change speed";
        return;
    }
    if (!portCheck())
        return;
    QByteArray adapter = copyPacket(usbCanSpeed);
    adapter[1] = char(ui->cbSeed->currentIndex() & 0x0F);
    send(adapter, QStringLiteral("Speed USB_CAN: "));
}

void CAN_Win::runLssSteps(const QList<LssStep> &steps)
{
    mode = Lss;
    lssSteps = steps;
    updateButtons();
    nextLssStep();
}

void CAN_Win::nextLssStep()
{
    while (mode == Lss && !lssSteps.isEmpty()) {
        const LssStep step = lssSteps.takeFirst();
        qDebug() << step.bytes.toHex();
        send(step.bytes, QStringLiteral("WR: "));
        if (step.quietMs > 0) {
            startQuiet(step.quietMs);
            return;
        }
    }
    if (mode == Lss) {
        mode = Idle;
        updateButtons();
    }
}

// A quiet period: over once no frame has come for periodMs, or at the
// latest quietCapMs() after the period, on a bus that never falls quiet.
void CAN_Win::startQuiet(int periodMs)
{
    quietTimer.start(periodMs);
    capTimer.start(periodMs + quietCapMs());
}

void CAN_Win::onQuiet()
{
    quietTimer.stop();
    capTimer.stop();
    if (mode == Search)
        onFindModulView();
    else if (mode == Lss)
        nextLssStep();
}

void CAN_Win::endRun()
{
    findTimer->stop();
    quietTimer.stop();
    capTimer.stop();
    sdoTimer.stop();
    pending.active = false;
    lssSteps.clear();
    mode = Idle;
    updateButtons();
}

void CAN_Win::updateButtons()
{
    const bool idle = mode == Idle;
    QWidget *services[] = {ui->btConfMode, ui->btWorkMode, ui->btResetMode, ui->btStopMode, ui->btLoadPar,
                           ui->btSaveUp,   ui->btStart,    ui->btGetName,   ui->btWrID,     ui->btWrSpeed,
                           ui->btUSBSpeed};
    for (QWidget *w : services)
        w->setEnabled(idle);
    // One SDO request at a time: each is told how it ended.
    const bool sdoFree = idle && !pending.active;
    ui->btLoadPar->setEnabled(sdoFree);
    ui->btSaveUp->setEnabled(sdoFree);
    ui->btRead->setEnabled(sdoFree && readAllowed);
    ui->btWrite->setEnabled(sdoFree && writeAllowed);
}

void CAN_Win::on_btClearList_clicked()
{
    ui->listWidget->clear();
}

void CAN_Win::on_btExit_clicked()
{
    endRun();
    if (canOpen->isOpen())
        canOpen->closePort();
    hide();
}

// ---- object dictionary ---------------------------------------------------

void CAN_Win::onOpenFileXML(QString fname)
{
    const QString failed = QStringLiteral("Ошибка файла словаря: ") + fname;
    QFile file(fname);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "Failed open file...";
        ui->lbStatus->setText(failed + QStringLiteral(": ") + file.errorString());
        return;
    }
    QDomDocument doc;
    QString message;
    int line = 0;
    int column = 0;
    if (!doc.setContent(&file, &message, &line, &column)) {
        qDebug() << "Failed load XML file...";
        ui->lbStatus->setText(failed + QStringLiteral(":%1: ").arg(line) + message);
        return;
    }
    file.close();
    ui->lbStatus->setText(fname);
    onLoadXML(doc.documentElement());
    qDebug() << "Load file finished ok";
}

void CAN_Win::onLoadXML(QDomElement root)
{
    ui->treeWidget->clear();
    ui->treeWidget->setHeaderLabels({QStringLiteral("Объекты модулей")});
    const QDomNodeList moduls = root.elementsByTagName(QStringLiteral("Modul"));
    qDebug() << "Moduls " << moduls.count();
    const auto values = [](const QDomElement &e, const char *first, const char *name) {
        return QStringList{e.attribute(QLatin1String(first)), e.attribute(QLatin1String(name)),
                           e.attribute(QStringLiteral("Mode")), e.attribute(QStringLiteral("DataType")),
                           e.attribute(QStringLiteral("ObjMap"))};
    };
    for (int i = 0; i < moduls.count(); ++i) {
        const QDomElement modul = moduls.at(i).toElement();
        auto *top = new QTreeWidgetItem(ui->treeWidget, {modul.attribute(QStringLiteral("Name"))});
        const QDomNodeList objects = modul.elementsByTagName(QStringLiteral("ObjFunc"));
        for (int j = 0; j < objects.count(); ++j) {
            const QDomElement object = objects.at(j).toElement();
            const QStringList objectValues = values(object, "ObjIndex", "ObjName");
            auto *objectItem = new QTreeWidgetItem(top, {objectValues.join(QLatin1Char('_'))});
            objectItem->setData(0, Qt::UserRole, objectValues);
            const QDomNodeList subs = object.elementsByTagName(QStringLiteral("SubFunc"));
            for (int k = 0; k < subs.count(); ++k) {
                const QStringList subValues = values(subs.at(k).toElement(), "SubIndex", "SubName");
                auto *subItem = new QTreeWidgetItem(objectItem, {subValues.join(QLatin1Char(';'))});
                subItem->setData(0, Qt::UserRole, subValues);
            }
        }
    }
}

// The entry's attribute values are kept with it, so a name holding "_"
// or ";" selects as well as any other; the level tells module, object and
// subindex apart.
void CAN_Win::on_treeWidget_itemClicked(QTreeWidgetItem *item, int column)
{
    if (!item)
        return;
    const QString text = item->text(column);
    ui->lbStatus->setText(text);
    const int level = treeLevel(item);
    if (level == 0) {
        ui->lbModul->setText(QStringLiteral("Модуль: ") + text);
        return;
    }
    const QStringList parts = item->data(0, Qt::UserRole).toStringList();
    if (parts.size() < 5)
        return;
    if (level == 1) {
        ui->edObjIndex->setText(parts.at(0));
        ui->edSubIndex->setText(QStringLiteral("00h"));
        index = hexPrefix(parts.at(0), 4);
        subIndex = 0;
    } else {
        const QString objIndex = item->parent()->data(0, Qt::UserRole).toStringList().value(0);
        ui->edObjIndex->setText(objIndex.left(5));
        ui->edSubIndex->setText(parts.at(0));
        index = hexPrefix(objIndex, 4);
        subIndex = hexPrefix(parts.at(0), 2);
    }
    ui->edObjName->setText(parts.at(1));
    ui->edMode->setText(parts.at(2));
    ui->edDataType->setText(parts.at(3));
    ui->edObjMap->setText(parts.at(4));
    const QString access = parts.at(2);
    readAllowed = access == QLatin1String("RW") || access == QLatin1String("RO");
    writeAllowed = access == QLatin1String("RW") || access == QLatin1String("WO");
    updateButtons();
}

void CAN_Win::on_treeWidget_itemExpanded(QTreeWidgetItem *item)
{
    on_treeWidget_itemClicked(item, 0);
}
