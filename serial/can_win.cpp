/*
 * Runs a dialog that configures CANopen modules through a serial CAN adapter: SDO reads and
 * writes, NMT commands, a node search, a name pass, and LSS changes of node ID and bit rate. mode
 * tells which long run is on, and updateButtons() locks the services meanwhile. Packets leave
 * through send(); frames arrive in Responce(), which hands them to the search, the LSS step or the
 * SDO request in pending. Timers end unanswered requests and quiet periods. Requests that went
 * unanswered stay in owed for a while, so that a late reply is not taken for the answer to a newer
 * request.
 */
#include "can_win.h"
#include "ui_can_win.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QTreeWidgetItem>

#include <algorithm>
#include <cstring>

#include "askyesno.h"
#include "can_open.h"
#include "convert.h"
#include "exchangelog.h"
#include "filereason.h"
#include "fitscrollarea.h"
#include "registervalue.h"
#include "serialports.h"

namespace {

const char Title[] = "Конфигурация модулей CAN";
const char PortTitle[] = "USB-CAN порт";

// LSS services to all modules (COB-ID 0x7E5) and the adapter's own
// bit-rate command.
const quint8 lssSwitchGlobal[] = {0xAE, 0x07, 0xE5, 0x08, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAE};
// Byte 5 is the new node ID; on_btWrID_clicked() overwrites the 0xFF in its copy.
const quint8 lssConfigNodeID[] = {0xAE, 0x07, 0xE5, 0x08, 0x11, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAE};
// Byte 6 is the index into BitRates; on_btWrSpeed_clicked() overwrites it in its copy.
const quint8 lssConfigBitTiming[] = {0xAE, 0x07, 0xE5, 0x08, 0x13, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAE};
const quint8 lssStore[] = {0xAE, 0x07, 0xE5, 0x08, 0x17, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAE};
// Not a CAN frame but three bytes for the adapter itself. The middle one is the index into
// BitRates and is overwritten before sending.
const quint8 usbCanSpeed[] = {0xF1, 0x04, 0xF1};

// sdoBytes() sends the low byte first, so 0x6C, the letter "l", leads and the characters go over
// the wire in reading order.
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

// Bytes past the end read as 0, so callers can decode a short frame without checking its length
// first.
quint8 byteAt(const QByteArray &frame, int i)
{
    return i < frame.size() ? quint8(frame.at(i)) : 0;
}

// Bytes 1 and 2 hold the identifier, high byte first: AE 05 81 gives 0x581, the SDO reply of node
// 1.
int cobId(const QByteArray &frame)
{
    return (byteAt(frame, 1) << 8) | byteAt(frame, 2);
}

// The value starts at frame byte 8, after the marker, COB-ID, DLC, command, index and sub-index.
// With size 2 the bytes 34 12 give 0x1234.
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
    // 0x31304D43 gives "CM01". Zero bytes that pad a shorter text are dropped and do not end up in
    // the string.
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
    // The Russian plural goes by the last digit except for 11 to 14, so 22 takes the ending of 2
    // while 12 does not.
    const quint32 last = n % 10;
    const bool teen = n % 100 >= 11 && n % 100 <= 14;
    return QString::number(n) + (last >= 2 && last <= 4 && !teen ? QStringLiteral(" байта") : QStringLiteral(" байт"));
}

// Lays out the eight data bytes of an SDO request: command, index with its low byte first,
// sub-index, then the value, with the bytes beyond size sent as 0. Command 0x23 for object 0x1011
// sub 1 with LoadSignature gives 23 11 10 01 6C 6F 61 64.
QByteArray sdoBytes(quint8 cs, quint16 objIndex, quint8 objSubIndex, quint32 data, int size = 4)
{
    QByteArray bytes;
    bytes.append(char(cs)).append(char(objIndex & 0xFF)).append(char(objIndex >> 8)).append(char(objSubIndex));
    for (int i = 0; i < 4; ++i)
        bytes.append(i < size ? char(data >> (8 * i)) : '\0');
    return bytes;
}

// The low `size` bytes of value (all four for 0).
quint32 lowBytes(quint32 value, int size)
{
    // Size 4 bypasses the mask, because shifting a 32-bit one by 32 is undefined. For size 1 the
    // mask is 0xFF and turns 0xFFFFFFFE into 0xFE.
    return size > 0 && size < 4 ? value & ((quint32(1) << (8 * size)) - 1) : value;
}

// The bit-rate table of the LSS and adapter commands, by index.
const char *const BitRates[] = {"1000", "800", "500", "250", "125", "100", "50", "20", "10"};

// Whatever the length of bytes, the result is one full frame with a marker at both ends: missing
// data stay 0 and data beyond eight bytes are left out. COB-ID 0x605 becomes 06 05 after the
// marker.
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

// Takes only the leading digits, so "1008h" with four digits gives 0x1008. Text that is not hex
// there gives 0.
quint16 hexPrefix(const QString &text, int digits)
{
    bool ok = false;
    const uint value = text.left(digits).toUInt(&ok, 16);
    return ok ? quint16(value) : 0;
}

// Counts the parents: 0 for a module, 1 for an object, 2 for a sub-index, as onLoadXML() builds
// the tree.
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

    for (const char *speed : BitRates)
        ui->cbSeed->addItem(QLatin1String(speed));

    // A dictionary that cannot be opened or parsed leaves its reason on the status line and the
    // tree empty. The dialog still works, since NMT, the search and LSS do not need the tree.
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

    // The deadlines in owed are readings of this clock, so it has to run before the first SDO
    // request.
    clock.start();
    holdTimer.setSingleShot(true);
    connect(&holdTimer, &QTimer::timeout, this, &CAN_Win::onHoldTimeout);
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
    // The palette is read after polishing, because the style may set the field's colours only
    // then.
    const QString blue = ui->edObjName->palette().color(QPalette::Base).lightness() < 128
                             ? QStringLiteral("color:#7fb2ff")
                             : QStringLiteral("color:blue");
    ui->edObjName->setStyleSheet(blue);
    ui->edValue->setStyleSheet(blue);
    showValueUnread();   // nothing read yet
    // Index 4 of BitRates is 125 kbit/s.
    ui->cbSeed->setCurrentIndex(4);
    updateButtons();
}

CAN_Win::~CAN_Win() = default;

// ---- port ----------------------------------------------------------------

void CAN_Win::on_btOpen_clicked()
{
    if (canOpen->isOpen()) {
        // cutShort() has to come before endRun(), which drops a pending request without telling
        // its outcome. When both an SDO request and an LSS run are cut, the text of the LSS run is
        // the one shown.
        QString cut = cutShort(QStringLiteral("порт закрыт до ответа"));
        const QString lss = endRun();
        if (!lss.isEmpty())
            cut = lss;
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
        // The system's words go to the listing, for whoever looks into it.
        const QString failed = QStringLiteral("Не удалось открыть порт %1: ").arg(name);
        log(QStringLiteral("ER: ") + failed + canOpen->errorString());
        ui->lbStatus->setText(failed + canOpen->openFailure());
        QMessageBox::warning(this, QString::fromUtf8(PortTitle), failed + canOpen->openFailure());
        return;
    }
    ui->lbStatus->setText(QStringLiteral("Открытие порта: ") + name);
    ui->btOpen->setText(QStringLiteral("Закрыть порт"));
}

// The system's reason goes to the listing; the user reads ours.
void CAN_Win::onPortLost(const QString &reason)
{
    // CAN_Open has already closed the port when this arrives, so only the dialog's own state is
    // wound up here. The order of the two calls matters as in on_btOpen_clicked().
    QString cut = cutShort(QStringLiteral("порт потерян до ответа"));
    const QString lss = endRun();
    if (!lss.isEmpty())
        cut = lss;
    ui->btOpen->setText(QStringLiteral("Открыть порт"));
    const QString lost = QStringLiteral("Ошибка порта %1: ").arg(canOpen->portName());
    log(QStringLiteral("ER: ") + lost + reason);
    QString text = lost + QStringLiteral("связь с адаптером потеряна (адаптер отключён или линия оборвана), порт закрыт");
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

// SDO requests pass 1, because they address a single node; NMT passes 0, which stands for every
// node. An address field that holds no number sets currentID to -1 and is refused here too.
bool CAN_Win::nodeCheck(int lowest)
{
    if (currentID >= lowest && currentID <= 127)
        return true;
    QMessageBox::warning(this, QString::fromUtf8(Title), QStringLiteral("Адрес ID: от %1 до 127").arg(lowest));
    return false;
}

// Frames and adapter commands alike leave through here, so the listing shows all outgoing traffic.
// packet holds these bytes until Responce() puts a received frame in their place.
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
        // A node reports its start on 0x700 plus its number with a first data byte of 0, so 0x705
        // with 00 is node 5. A heartbeat of a running node has a state other than 0 there and is
        // not counted.
        const bool bootUp = cob > 0x700 && cob <= 0x77F && byteAt(frame, 3) >= 1 && byteAt(frame, 4) == 0;
        const quint8 node = quint8(cob & 0x7F);
        // A node that starts twice during the search is listed once.
        if (bootUp && !listID.contains(node)) {
            findPackets.insert(uint(findPackets.size()), frame);
            listID.append(node);
        }
        // With an expected number given, the search ends as soon as that many nodes have reported.
        // With 0 it ends by the quiet period or its cap.
        if (modulCount > 0 && listID.size() >= modulCount) {
            onFindModulView();
            return;
        }
        // Any frame prolongs the search, not only a boot-up message. Frames received in this mode
        // go no further, so the SDO part below does not see them.
        quietTimer.start(searchQuietMs());
        return;
    }
    // start() without an argument keeps the length startQuiet() set for this step. The test keeps
    // a frame from starting a period where none is running.
    if (mode == Lss && quietTimer.isActive())
        quietTimer.start();
    // An LSS answer repeats the command byte, which keeps a late answer to an earlier service out
    // of this step. As the commands go to all modules, several may answer: the answers are
    // collected and judged in lssStepEnded().
    if (mode == Lss && lssAwaiting && cobId(frame) == 0x7E4 && byteAt(frame, 4) == quint8(lssStep.bytes.at(4))) {
        lssAnswers.append({byteAt(frame, 5), byteAt(frame, 6)});
        return;
    }

    const int cob = cobId(frame);
    // SDO replies of nodes 1 to 127 use 0x581 to 0x5FF. Frames outside that range have been logged
    // and need nothing more.
    if (cob <= 0x580 || cob >= 0x600)
        return;
    // Older requests have first claim on a reply. Once the last answer owed for the object has
    // come, a request held back for it can go out at once instead of waiting for holdTimer.
    if (takeOwed(frame)) {
        if (pending.active && pending.held && !isOwed(pending))
            sendHeld();
        return;
    }
    // A held request has not been sent yet, so no frame can be its answer.
    if (!pending.active || pending.held || cob != 0x580 + pending.node || !fits(pending, frame))
        return;
    const quint8 cs = byteAt(frame, 4);
    if (cs == 0x80) {
        const QString error = CAN_Open::getErrorStr(frame);
        log(QStringLiteral("ER: ") + error);
        sdoFinished(SdoEnd::Refused, 0, 0, error);
    } else if (pending.upload && (cs & 0x02)) {
        // Bit 1 marks a reply that carries the value itself; bit 0 says that bits 2 and 3 count
        // the empty bytes. So 0x4B gives 4 - 2 = 2 bytes, 0x43 gives 4, and 0x42, which states no
        // size, is taken as 4.
        const int size = (cs & 0x01) ? 4 - ((cs >> 2) & 0x03) : 4;
        sdoFinished(SdoEnd::Done, frameData(frame, size), size);
    } else if (pending.upload) {
        abortSegmented(frame);
    } else {
        sdoFinished(SdoEnd::Done, 0, 0);
    }
}

// Same object, and a command the request's answer may carry: an abort, an
// upload's reply to an upload, a download's acknowledgement to a download.
bool CAN_Win::fits(const SdoRequest &request, const QByteArray &frame)
{
    const quint16 replyIndex = quint16(byteAt(frame, 5) | (byteAt(frame, 6) << 8));
    if (replyIndex != request.index || byteAt(frame, 7) != request.subIndex)
        return false;
    const quint8 cs = byteAt(frame, 4);
    if (cs == 0x80)
        return true;
    // For an upload only the top three bits count, since the lower ones carry the size: 0x43, 0x4B
    // and 0x41 all pass. The acknowledgement of a download is exactly 0x60.
    return request.upload ? (cs & 0xE0) == 0x40 : cs == 0x60;
}

// A late answer is told in the listing by what it says of its request;
// it ends nothing.
bool CAN_Win::takeOwed(const QByteArray &frame)
{
    // Expired entries go first, otherwise a request that can no longer be answered would claim a
    // reply meant for the pending one.
    forgetOwed();
    const int node = cobId(frame) - 0x580;
    for (int i = 0; i < owed.size(); ++i) {
        // Copied, because removeAt() below destroys the entry while the request is still needed
        // for the text.
        const SdoRequest request = owed.at(i).request;
        if (request.node != node || !fits(request, frame))
            continue;
        owed.removeAt(i);   // a node answers in turn: the oldest first
        const quint8 cs = byteAt(frame, 4);
        QString said;
        if (cs == 0x80) {
            said = sdoOutcome(request, SdoEnd::Refused, 0, 0, CAN_Open::getErrorStr(frame));
        } else if (request.upload && (cs & 0x02)) {
            const int size = (cs & 0x01) ? 4 - ((cs >> 2) & 0x03) : 4;
            said = sdoOutcome(request, SdoEnd::Done, frameData(frame, size), size, QString());
        } else if (request.upload) {
            said = requestText(request) + QStringLiteral("объект длиннее 4 байт");
        } else {
            said = sdoOutcome(request, SdoEnd::Done, 0, 0, QString());
        }
        log(QStringLiteral("ER: Поздний ответ, не принят: ") + said);
        return true;
    }
    // False lets Responce() offer the frame to the pending request.
    return false;
}

void CAN_Win::owe(const SdoRequest &request)
{
    // The deadline is an absolute clock reading: a request given up at 5000 ms is owed until 5000
    // + lateAnswerMs().
    owed.append({request, clock.elapsed() + lateAnswerMs()});
}

void CAN_Win::forgetOwed()
{
    const qint64 now = clock.elapsed();
    // Runs backwards, so that removing an entry does not shift those still to be checked.
    for (int i = owed.size() - 1; i >= 0; --i) {
        if (owed.at(i).until <= now)
            owed.removeAt(i);
    }
}

// Whether an earlier request to the same object of the node may still be
// answered: every answer it may get could then be that one's.
bool CAN_Win::isOwed(const SdoRequest &request)
{
    // Reads and writes of the object are not told apart here, because an abort fits either of
    // them.
    forgetOwed();
    for (const OwedAnswer &o : qAsConst(owed)) {
        if (o.request.node == request.node && o.request.index == request.index
            && o.request.subIndex == request.subIndex)
            return true;
    }
    return false;
}

// The latest deadline among the matching entries, or 0 when nothing is owed. It does not drop
// expired entries itself, so callers use it after isOwed().
qint64 CAN_Win::owedUntil(const SdoRequest &request) const
{
    qint64 until = 0;
    for (const OwedAnswer &o : owed) {
        if (o.request.node == request.node && o.request.index == request.index
            && o.request.subIndex == request.subIndex)
            until = qMax(until, o.until);
    }
    return until;
}

// The node starts a segmented upload: the object is longer than an
// expedited reply holds. The tool reads no segments; it ends the transfer
// for the node with an abort and tells the object's size.
void CAN_Win::abortSegmented(const QByteArray &frame)
{
    const quint8 cs = byteAt(frame, 4);
    const bool sized = cs & 0x01;
    // In this kind of reply the last four bytes are the object's length, not its value: 0x41 with
    // 0C 00 00 00 announces 12 bytes. Without the size bit they mean nothing, and only the first
    // reason below is used.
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
    // Sent while pending still describes the transfer. Without the abort the node would go on
    // waiting for a request for the first segment.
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
    // The outcome is worked out from a copy, so the slot is already free when updateButtons()
    // decides at the end whether Read and Write may be pressed.
    const SdoRequest request = pending;
    pending.active = false;
    sdoTimer.stop();
    const bool ok = end == SdoEnd::Done;
    // The size the node gave is kept for each object; writeRefusal() falls back on it when the
    // dictionary's type name tells no size.
    if (request.upload && ok)
        readSizes.insert(objectKey(request.node, request.index, request.subIndex), size);
    if (request.upload && mode != Names) {
        const ValueType type = valueType(request.type);
        // A sign is restored only if the size read matches the type. For int16 and 0xFFFE, half is
        // 32768, and 65534 - 65536 gives -2. Float types have a negative lower limit as well, so
        // they are excluded by name of their flag.
        if (ok && type.lowest < 0 && !type.real && type.size == size) {
            // A signed type is shown with its sign, so that it writes back.
            const qint64 half = qint64(1) << (8 * size - 1);
            ui->edValue->setText(QString::number(qint64(value) >= half ? qint64(value) - 2 * half : qint64(value)));
        } else if (ok) {
            // Everything else, the bits of a float included, appears as an unsigned decimal.
            // Filling the field also refreshes the hex, text and float views through
            // on_edValue_textChanged().
            ui->edValue->setText(QString::number(value));
        } else {
            showValueUnread();
        }
    }
    if (mode != Names || !ok)
        ui->lbStatus->setText(sdoOutcome(request, end, value, size, reason));
    if (mode == Names) {
        namesFailed = namesFailed || !ok;
        // Each read adds exactly one entry, an empty one on failure, so that entries 2i and 2i + 1
        // stay with node i in onListName().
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
    // A held request never left the program, so the node cannot have acted on it, whatever ended
    // the wait.
    if (request.held)
        return object + QStringLiteral("запрос не отправлен: ") + reason;
    if (request.upload) {
        // Two digits for each byte read: a 2-byte value of 5 is shown as 0x0005.
        if (end == SdoEnd::Done)
            return object + QStringLiteral("считано 0x") + toHex(value, uint(qMax(size, 1) * 2));
        return object + QStringLiteral("чтение не выполнено: ") + reason;
    }
    switch (end) {
    case SdoEnd::Done:
        // Restore and store are ordinary writes, recognised here by object, sub-index and
        // signature. The same write made from the value field therefore gets the same text.
        if (request.index == 0x1011 && request.subIndex == 1 && request.value == LoadSignature)
            return QStringLiteral("Узел %1: параметры по умолчанию восстановлены").arg(request.node);
        if (request.index == 0x1010 && request.subIndex == 1 && request.value == SaveSignature)
            return QStringLiteral("Узел %1: параметры сохранены").arg(request.node);
        return object + QStringLiteral("записано 0x")
               + toHex(lowBytes(request.value, request.size), uint(request.size > 0 ? 2 * request.size : 8));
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
    if (!pending.active || pending.held)
        return;
    // Recorded while pending is still in force. A repeat of the request then finds the answer owed
    // and is held back in sendSdo().
    owe(pending);   // its answer may come yet
    log(QStringLiteral("ER: Нет ответа"));
    sdoFinished(SdoEnd::NoAnswer, 0, 0, QStringLiteral("Нет ответа"));
}

// Ends the pending request and returns its outcome for the caller to show, or an empty string when
// there was none. Only a request that was really sent is entered in owed, as a held one can get no
// answer.
QString CAN_Win::cutShort(const QString &reason)
{
    if (!pending.active)
        return QString();
    const SdoRequest request = pending;
    pending.active = false;
    sdoTimer.stop();
    holdTimer.stop();
    if (!request.held)
        owe(request);   // the adapter may still hand on its answer
    if (request.upload && mode != Names)
        showValueUnread();
    return sdoOutcome(request, SdoEnd::CutShort, 0, 0, reason);
}

// ---- SDO -----------------------------------------------------------------

// A request of its own replaces the outcome of the one before on the
// status line at once; the name pass's requests leave it to the failures.
//
// A request to an object whose earlier request went unanswered waits until
// that answer comes or can no longer come (lateAnswerMs() after the time-
// out): an SDO answer names the object, not the request, so any answer
// to the object meanwhile could be the earlier one's.
void CAN_Win::sendSdo(const QByteArray &frame, const SdoRequest &request)
{
    pending = request;
    pending.active = true;
    pending.held = isOwed(request);
    // Kept in both cases, because sendHeld() takes the frame from here whether it goes out now or
    // after a wait.
    heldFrame = frame;
    if (pending.held) {
        if (mode != Names) {
            ui->lbStatus->setText(requestText(request)
                                  + QStringLiteral("ожидание: прежний запрос к объекту остался без ответа, "
                                                   "его ответ может ещё прийти"));
        }
        // The hold lasts as long as the answer is still possible: a deadline 300 ms ahead gives
        // 300 ms. The lower limit of 1 covers one that has just passed.
        holdTimer.start(int(qMax<qint64>(1, owedUntil(request) - clock.elapsed())));
        updateButtons();
        return;
    }
    sendHeld();
}

// Sends the frame stored by sendSdo() and only now starts sdoTimer, so a held request gets its
// full answer time from the moment it goes out.
void CAN_Win::sendHeld()
{
    holdTimer.stop();
    pending.held = false;
    sdoTimer.start();
    if (mode != Names) {
        ui->lbStatus->setText(requestText(pending) + (pending.upload ? QStringLiteral("чтение, ожидание ответа")
                                                       : QStringLiteral("запись, ожидание ответа")));
    }
    updateButtons();
    send(heldFrame, (pending.upload ? QStringLiteral("RD: ") : QStringLiteral("WR: ")) + toHex(pending.index, 4)
                        + QLatin1Char(' '));
}

void CAN_Win::onHoldTimeout()
{
    // The late answer may have released the request through Responce() already; it is then no
    // longer held and must not be sent again.
    if (!pending.active || !pending.held)
        return;
    if (isOwed(pending))   // a timer that fired early
        holdTimer.start(int(qMax<qint64>(1, owedUntil(pending) - clock.elapsed())));
    else
        sendHeld();
}

void CAN_Win::onReadData(int id, quint16 objIndex, quint8 objSubIndex, const QString &type)
{
    SdoRequest request;
    request.type = type;
    request.upload = true;
    request.node = id;
    request.index = objIndex;
    request.subIndex = objSubIndex;
    // 0x40 asks for an upload. Node 5 gets the request on 0x605 and replies on 0x585.
    sendSdo(frameOf(0x600 + id, 8, sdoBytes(0x40, objIndex, objSubIndex, 0)), request);
}

// An expedited download of `size` bytes with the size given (command
// 23h, 27h, 2Bh, 2Fh), or of four with it not given (22h) for size 0.
void CAN_Win::onWriteData(int id, quint16 objIndex, quint8 objSubIndex, quint32 value, int size)
{
    SdoRequest request;
    request.upload = false;
    request.node = id;
    request.index = objIndex;
    request.subIndex = objSubIndex;
    request.value = value;
    request.size = size;
    // Bits 2 and 3 count the empty bytes: size 1 gives 0x23 | (3 << 2) = 0x2F, size 2 gives 0x2B
    // and size 4 leaves 0x23.
    const quint8 cs = size > 0 ? quint8(0x23 | ((4 - size) << 2)) : 0x22;
    sendSdo(frameOf(0x600 + id, 8, sdoBytes(cs, objIndex, objSubIndex, value, size > 0 ? size : 4)), request);
}

void CAN_Win::on_btRead_clicked()
{
    if (!portCheck() || !nodeCheck(1))
        return;
    onReadData(currentID, index, quint8(subIndex), dataType);
}

void CAN_Win::on_btWrite_clicked()
{
    if (!portCheck() || !nodeCheck(1))
        return;
    if (!dataValid) {
        QMessageBox::warning(this, QString::fromUtf8(Title), QStringLiteral("Неверное значение данных"));
        return;
    }
    // Filled in by writeRefusal() along with its check, so it is meaningful only when the refusal
    // is empty.
    int size = 0;
    const QString refusal = writeRefusal(&size);
    if (!refusal.isEmpty()) {
        const QString text = QStringLiteral("Узел %1, объект %2 sub %3: запись не отправлена: ")
                                 .arg(currentID)
                                 .arg(toHex(index, 4), toHex(subIndex, 2))
                             + refusal;
        ui->lbStatus->setText(text);
        QMessageBox::warning(this, QString::fromUtf8(Title), text);
        return;
    }
    // Typing -2 leaves 0xFFFFFFFE in data. For a 2-byte object this cuts it to 0xFFFE, which is
    // what the node gets.
    onWriteData(currentID, index, quint8(subIndex), lowBytes(data, size), size);
}

quint64 CAN_Win::objectKey(int node, quint16 objIndex, quint8 objSubIndex)
{
    // The sub-index takes bits 0 to 7, the index bits 8 to 23 and the node the bits above. Node 5,
    // object 0x1008 sub 0 gives 0x5100800, so no two objects share a key.
    return (quint64(quint32(node)) << 24) | (quint64(objIndex) << 8) | objSubIndex;
}

// The dictionary's names of the CANopen basic types, in either spelling.
CAN_Win::ValueType CAN_Win::valueType(const QString &typeName)
{
    // Each result holds the size in bytes, the lowest and highest whole number, and whether a
    // fraction is allowed. Names are compared without regard to case or outer spaces.
    const QString name = typeName.trimmed().toLower();
    const auto is = [&name](std::initializer_list<const char *> names) {
        for (const char *n : names) {
            if (name == QLatin1String(n))
                return true;
        }
        return false;
    };
    if (is({"bool", "boolean"}))
        return {1, 0, 1, false};
    if (is({"int8", "integer8", "sint8"}))
        return {1, -128, 127, false};
    if (is({"uint8", "unsigned8", "byte"}))
        return {1, 0, 255, false};
    if (is({"int16", "integer16", "sint16"}))
        return {2, -32768, 32767, false};
    if (is({"uint16", "unsigned16", "word"}))
        return {2, 0, 65535, false};
    if (is({"int32", "integer32", "sint32"}))
        return {4, -2147483648LL, 2147483647LL, false};
    if (is({"uint32", "unsigned32", "dword"}))
        return {4, 0, 4294967295LL, false};
    // A float also takes whole numbers. Without a point the number is used as the raw 32 bits,
    // hence the range from the signed minimum to the unsigned maximum.
    if (is({"float", "float32", "real", "real32"}))
        return {4, -2147483648LL, 4294967295LL, true};
    // A size of 0 tells writeRefusal() that the name is unknown.
    return {};
}

QString CAN_Win::writeRefusal(int *size) const
{
    ValueType type = valueType(dataType);
    QString typeText = QStringLiteral("типа %1").arg(dataType);
    if (type.size == 0) {
        // No size in the type: the size the node gave when the object was
        // last read, of either sign.
        const int read = readSizes.value(objectKey(currentID, index, quint8(subIndex)));
        // An object that was not read successfully from this node yields 0 here and is refused, so
        // that no size is guessed.
        if (read < 1 || read > 4) {
            return QStringLiteral("размер объекта неизвестен (тип \"%1\"): считайте объект, чтобы узнать его размер")
                .arg(dataType);
        }
        type.size = read;
        // Without a type the sign is unknown, so both readings are accepted: 2 bytes allow -32768
        // to 65535. A fraction is allowed only at 4 bytes, the size of a single-precision float.
        type.lowest = -(qint64(1) << (8 * read - 1));
        type.highest = (qint64(1) << (8 * read)) - 1;
        type.real = read == 4;
        typeText = QStringLiteral("длиной %1").arg(bytesText(quint32(read)));
    }
    *size = type.size;
    if (typedFraction && !type.real)
        return QStringLiteral("дробное значение не помещается в объект %1").arg(typeText);
    // The typed number is compared and not data, because -1 and 4294967295 leave the same 32 bits
    // there although a type may admit only one of them.
    if (!typedFraction && (typedNumber < type.lowest || typedNumber > type.highest)) {
        return QStringLiteral("значение %1 не помещается в объект %2 (от %3 до %4)")
            .arg(typedNumber)
            .arg(typeText)
            .arg(type.lowest)
            .arg(type.highest);
    }
    return QString();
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
    // By the CANopen standard the node acts on this object only when the written value is the
    // signature, so an arbitrary value does not reset its parameters.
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
    qint64 number = 0;
    typedFraction = text.contains(QLatin1Char('.')) || text.contains(QLatin1Char(','));
    if (typedFraction) {
        // A fraction, "." or "," as the point: its single-precision bits.
        const RegisterValue typed = readRegisterValue(text, RegisterField::float32(WordOrder::HighFirst));
        ok = typed.ok;
        if (ok)
            value = quint32(typed.value);
    } else {
        number = text.toLongLong(&ok);
        // The limits span signed and unsigned 32-bit numbers together, as the object's type is not
        // considered yet; writeRefusal() narrows them on writing. Typing -2 stores 0xFFFFFFFE.
        ok = ok && number >= -2147483648LL && number <= 4294967295LL;
        if (ok)
            value = quint32(number);
    }
    dataValid = ok;
    data = value;
    typedNumber = number;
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
    // Copies the bits without converting the number, so 0x3F800000 is shown as 1.
    std::memcpy(&f, &data, sizeof f);
    ui->edFloat->setText(QString::number(double(f), 'g', 6));
}

void CAN_Win::showValueUnread()
{
    ui->edValue->clear();
    // clear() emits nothing when the field is already empty, so the slot is called directly to
    // reset data, dataValid and the views.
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
    // Entries begin with the node number, as in "5-ID", so the part before the first hyphen is
    // enough. Setting the field updates currentID through on_edID_textChanged().
    const QString id = item->text().split(QLatin1Char('-')).value(0);
    ui->edID->setText(id);
}

// ---- NMT -----------------------------------------------------------------

// Node 0 is every node on the bus: such a command goes out only after the
// group-command question, answered Yes. The status line says where it went.
bool CAN_Win::askGroupCommand(const QString &name)
{
    const QString question = QStringLiteral("Внимание! Групповая команда.\r\n"
                                            "Команда \"%1\" будет отправлена всем узлам сети.\r\n"
                                            "Вы Уверены?")
                                 .arg(name);
    return askYesNo(this, QStringLiteral("Команда NMT"), question);
}

void CAN_Win::sendNmt(quint8 command, const QString &name)
{
    if (!portCheck() || !nodeCheck(0))
        return;
    if (currentID == 0 && !askGroupCommand(name))
        return;
    QByteArray bytes;
    // Two data bytes, the command and then the node, go out under COB-ID 0. Command 0x01 for node
    // 5 gives AE 00 00 02 01 05, six zeros and AE.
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

// The search resets every node on the bus: asked first, as the reset of
// node 0 is.
void CAN_Win::on_btStart_clicked()
{
    if (!portCheck() || !askGroupCommand(ui->btResetMode->text()))
        return;
    ui->listWidget->clear();
    counter = 0;
    listID.clear();
    findPackets.clear();
    modulCount = ui->edModulCount->value();
    // Responce() collects boot-up messages only in this mode, so it is set before the reset goes
    // out.
    mode = Search;
    updateButtons();
    // The length is given because the second byte is 0 and would otherwise end the string. Command
    // 0x81 to node 0 restarts all nodes, and each one then announces itself with a boot-up
    // message.
    const QByteArray reset = frameOf(0, 2, QByteArray("\x81\x00", 2));
    send(reset, QStringLiteral("Get ID: "));
    startQuiet(searchQuietMs());
}

void CAN_Win::onFindModulView()
{
    // The search can end by the expected number or by either timer. Stopping both keeps a leftover
    // timer from reaching into whatever runs next.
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
    // The timer drives the pass: each tick sends one read, and sdoFinished() starts the next tick
    // once that read has ended, well or badly.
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
    // Fetched before counter moves on below, as the second read still belongs to this node.
    const int node = listID.at(counter);
    // nameObject is the object to read next. For nodes 3 and 7 the order is 3:1008, 3:1009,
    // 7:1008, 7:1009, and counter advances only with the second read of each.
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
    // Each node owns two neighbouring entries of listName, the parts from 0x1008 and 0x1009, shown
    // joined. value() gives an empty string for an entry that is not there.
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
    lssTitle = QStringLiteral("Изменение ID на %1").arg(newId);
    // The switch command gets no quiet period because no answer is awaited, so the new ID follows
    // at once. The store command goes out only if the ID was accepted.
    runLssSteps({{LssKind::Switch, copyPacket(lssSwitchGlobal), 0},
                 {LssKind::NodeId, config, 1000},
                 {LssKind::Store, copyPacket(lssStore), 1000}});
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
    // The position in the box is the number sent: entries were added from BitRates in order, so
    // 250 kbit/s is 3. Modules and adapter get the same index.
    const char table = char(ui->cbSeed->currentIndex() & 0x0F);
    QByteArray timing = copyPacket(lssConfigBitTiming);
    timing[6] = table;
    QByteArray adapter = copyPacket(usbCanSpeed);
    adapter[1] = table;
    lssTitle = QStringLiteral("Изменение скорости CAN на %1 кбит/с").arg(ui->cbSeed->currentText());
    // The adapter changes its rate last. Switched earlier, it would no longer hear the modules'
    // answers to the steps before, which still come at the old rate.
    runLssSteps({{LssKind::Switch, copyPacket(lssSwitchGlobal), 500},
                 {LssKind::BitTiming, timing, 1000},
                 {LssKind::Store, copyPacket(lssStore), 3500},
                 {LssKind::Adapter, adapter, 0}});
}

void CAN_Win::on_btUSBSpeed_clicked()
{
    if (!askYesNo(this, QStringLiteral("Изменение скорости USB-CAN"), QStringLiteral("Вы Уверены?"))) {
        qDebug() << "No change speed";
        return;
    }
    if (!portCheck())
        return;
    // Only the adapter is told and the modules keep their rate. No answer is awaited, so this is a
    // single packet outside the LSS run.
    QByteArray adapter = copyPacket(usbCanSpeed);
    adapter[1] = char(ui->cbSeed->currentIndex() & 0x0F);
    send(adapter, QStringLiteral("Speed USB_CAN: "));
}

// Takes over the steps and sends the first ones at once; onQuiet() continues with the rest.
// lssTitle must be set before, since the progress texts start with it.
void CAN_Win::runLssSteps(const QList<LssStep> &steps)
{
    mode = Lss;
    lssSteps = steps;
    lssTold.clear();
    lssAwaiting = false;
    ui->lbStatus->setText(lssTitle + QStringLiteral(": выполняется..."));
    updateButtons();
    nextLssStep();
}

// Configure and store have answers (COB-ID 0x7E4, the service's command
// and an error code): each such step ends with its quiet period, told by
// the answers heard in it.
void CAN_Win::nextLssStep()
{
    // Steps without a quiet period go out back to back in this loop. One with a period leaves it,
    // and onQuiet() calls in again when the bus has been silent. With no step left, or after a
    // refusal emptied the list, the run is closed.
    while (mode == Lss && !lssSteps.isEmpty()) {
        const LssStep step = lssSteps.takeFirst();
        qDebug() << step.bytes.toHex();
        send(step.bytes, QStringLiteral("WR: "));
        if (step.kind == LssKind::Adapter)
            lssTold << lssStepText(step.kind, QStringLiteral("sent"));
        lssAwaiting = step.kind == LssKind::NodeId || step.kind == LssKind::BitTiming || step.kind == LssKind::Store;
        if (lssAwaiting) {
            // Kept for Responce(), which compares the command byte of an answer with this step.
            // The old answers are dropped so that they are not judged again.
            lssStep = step;
            lssAnswers.clear();
            ui->lbStatus->setText(lssTitle + QStringLiteral(": ")
                                  + (lssTold + QStringList{lssStepText(step.kind, QStringLiteral("wait"))})
                                        .join(QStringLiteral("; ")));
        }
        if (step.quietMs > 0) {
            startQuiet(step.quietMs);
            return;
        }
    }
    lssFinished();
}

void CAN_Win::lssStepEnded()
{
    lssAwaiting = false;
    QString told;
    bool accepted = false;
    // One refusal decides the step even if other modules accepted: answers with codes 0, 1 and 0
    // count as refused with code 01.
    const auto refusal = std::find_if(lssAnswers.cbegin(), lssAnswers.cend(),
                                      [](const QPair<quint8, quint8> &a) { return a.first != 0; });
    if (lssAnswers.isEmpty()) {
        told = lssStepText(lssStep.kind, QStringLiteral("silent"));
    } else if (refusal != lssAnswers.cend()) {
        QString meaning;
        // 0xFF means that the second byte holds the maker's own code. Code 1 has a different
        // meaning for each service, so the step is looked at as well; a code without a text here
        // is shown as its number only.
        const quint8 code = refusal->first;
        if (code == 0xFF)
            meaning = QStringLiteral("ошибка изготовителя, код %1").arg(toHex(refusal->second, 2));
        else if (code == 1 && lssStep.kind == LssKind::NodeId)
            meaning = QStringLiteral("ID вне допустимого диапазона");
        else if (code == 1 && lssStep.kind == LssKind::BitTiming)
            meaning = QStringLiteral("скорость не поддерживается");
        else if (code == 1)
            meaning = QStringLiteral("сохранение не поддерживается");
        else if (code == 2 && lssStep.kind == LssKind::Store)
            meaning = QStringLiteral("ошибка доступа к памяти");
        told = lssStepText(lssStep.kind, QStringLiteral("refused")) + QStringLiteral(", код ошибки ")
               + toHex(code, 2) + (meaning.isEmpty() ? QString() : QStringLiteral(": ") + meaning);
    } else {
        accepted = true;
        told = lssStepText(lssStep.kind, QStringLiteral("done"));
        // More than one confirmation means that several modules took the same setting, so their
        // number is told.
        if (lssAnswers.size() > 1)
            told += QStringLiteral(" (ответов: %1)").arg(lssAnswers.size());
    }
    log(QStringLiteral("LSS: ") + told);
    lssTold << told;
    if (!accepted) {
        // What was not confirmed is neither stored nor followed.
        for (const LssStep &step : qAsConst(lssSteps))
            lssTold << lssStepText(step.kind, QStringLiteral("skipped"));
        lssSteps.clear();
    }
}

void CAN_Win::lssFinished()
{
    if (mode != Lss)
        return;
    mode = Idle;
    ui->lbStatus->setText(lssTitle + QStringLiteral(": ") + lssTold.join(QStringLiteral("; ")));
    updateButtons();
}

QString CAN_Win::lssStepText(LssKind kind, const QString &state) const
{
    struct Row
    {
        LssKind kind;
        const char *state;
        const char *text;
    };
    // One row for each pair the callers ask for; any other pair gives an empty string. There is no
    // row for the switch step, which is neither awaited nor skipped.
    static const Row rows[] = {
        {LssKind::NodeId, "wait", "ID отправлен, ожидание ответа"},
        {LssKind::NodeId, "done", "ID принят"},
        {LssKind::NodeId, "refused", "ID не принят"},
        {LssKind::NodeId, "silent", "ID не подтверждён, нет ответа: модуль мог его принять"},
        {LssKind::BitTiming, "wait", "скорость отправлена, ожидание ответа"},
        {LssKind::BitTiming, "done", "скорость принята"},
        {LssKind::BitTiming, "refused", "скорость не принята"},
        {LssKind::BitTiming, "silent", "скорость не подтверждена, нет ответа: модуль мог её принять"},
        {LssKind::Store, "wait", "сохранение, ожидание ответа"},
        {LssKind::Store, "done", "настройки сохранены"},
        {LssKind::Store, "refused", "настройки не сохранены"},
        {LssKind::Store, "silent", "сохранение не подтверждено, нет ответа: модуль мог сохранить настройки"},
        {LssKind::Store, "skipped", "сохранение не отправлено"},
        {LssKind::Adapter, "sent", "команда смены скорости отправлена адаптеру USB-CAN"},
        {LssKind::Adapter, "skipped", "скорость адаптера USB-CAN не изменена"},
    };
    for (const Row &row : rows) {
        if (row.kind == kind && state == QLatin1String(row.state))
            return QString::fromUtf8(row.text);
    }
    return QString();
}

// A quiet period: over once no frame has come for periodMs, or at the
// latest quietCapMs() after the period, on a bus that never falls quiet.
void CAN_Win::startQuiet(int periodMs)
{
    // Frames restart only quietTimer. capTimer keeps counting from the start of the period, which
    // is what bounds the wait on a busy bus.
    quietTimer.start(periodMs);
    capTimer.start(periodMs + quietCapMs());
}

void CAN_Win::onQuiet()
{
    // Either timer may lead here, so both are stopped before the next step starts them anew;
    // otherwise the leftover one would cut that step short.
    quietTimer.stop();
    capTimer.stop();
    if (mode == Search) {
        onFindModulView();
    } else if (mode == Lss) {
        // The switch step of a speed change has a quiet period but no answer to judge, so it goes
        // straight on.
        if (lssAwaiting)
            lssStepEnded();
        nextLssStep();
    }
}

// Stops whatever run is on and returns the account of an interrupted LSS run, or an empty string.
// The pending request is dropped here without a text and without an entry in owed; callers that
// need those call cutShort() first.
QString CAN_Win::endRun()
{
    QString cut;
    if (mode == Lss) {
        QStringList told = lssTold;
        told << QStringLiteral("не завершено: модули могли принять часть изменений");
        cut = lssTitle + QStringLiteral(": ") + told.join(QStringLiteral("; "));
    }
    findTimer->stop();
    quietTimer.stop();
    capTimer.stop();
    sdoTimer.stop();
    holdTimer.stop();
    pending.active = false;
    lssSteps.clear();
    lssAwaiting = false;
    mode = Idle;
    updateButtons();
    return cut;
}

void CAN_Win::updateButtons()
{
    const bool idle = mode == Idle;
    QWidget *services[] = {ui->btConfMode, ui->btWorkMode, ui->btResetMode, ui->btStopMode, ui->btLoadPar,
                           ui->btSaveUp,   ui->btStart,    ui->btGetName,   ui->btWrID,     ui->btWrSpeed,
                           ui->btUSBSpeed};
    // btLoadPar and btSaveUp are switched here too, but they send SDO writes, so the stricter rule
    // below has the last word on them.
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
    // The dialog is only hidden, not destroyed, so its timers and the open port have to be stopped
    // here explicitly.
    endRun();
    if (canOpen->isOpen())
        canOpen->closePort();
    hide();
}

// ---- object dictionary ---------------------------------------------------

void CAN_Win::onOpenFileXML(QString fname)
{
    const QString failed =
        QStringLiteral("Ошибка файла словаря") + (fname.isEmpty() ? QString() : QStringLiteral(": ") + fname);
    QFile file(fname);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "Failed open file..." << file.errorString();
        ui->lbStatus->setText(failed + QStringLiteral(": ") + fileFailureReason(file));
        return;
    }
    QDomDocument doc;
    QString message;
    int line = 0;
    int column = 0;
    if (!doc.setContent(&file, &message, &line, &column)) {
        qDebug() << "Failed load XML file..." << message;
        ui->lbStatus->setText(failed + QStringLiteral(":%1: файл не читается как XML (ошибка в столбце %2)")
                                           .arg(line)
                                           .arg(column));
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
    // Objects and sub-indexes give the same five parts in the same order: index, name, mode, data
    // type and mapping. on_treeWidget_itemClicked() picks them by position, so the order must not
    // change on one side alone.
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
    // The current-item signal passes null when no item is current, for example after the tree is
    // cleared.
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
        // Selecting the object itself addresses its sub-index 0.
        ui->edSubIndex->setText(QStringLiteral("00h"));
        index = hexPrefix(parts.at(0), 4);
        subIndex = 0;
    } else {
        // A sub-index entry holds no object index of its own and takes it from its parent. From
        // "1018h" the field shows five characters and the number uses the first four.
        const QString objIndex = item->parent()->data(0, Qt::UserRole).toStringList().value(0);
        ui->edObjIndex->setText(objIndex.left(5));
        ui->edSubIndex->setText(parts.at(0));
        index = hexPrefix(objIndex, 4);
        subIndex = hexPrefix(parts.at(0), 2);
    }
    ui->edObjName->setText(parts.at(1));
    ui->edMode->setText(parts.at(2));
    ui->edDataType->setText(parts.at(3));
    dataType = parts.at(3);
    ui->edObjMap->setText(parts.at(4));
    const QString access = parts.at(2);
    // The access text is compared exactly: "WO" allows writing only, and anything other than RW,
    // RO or WO leaves both buttons off.
    readAllowed = access == QLatin1String("RW") || access == QLatin1String("RO");
    writeAllowed = access == QLatin1String("RW") || access == QLatin1String("WO");
    updateButtons();
}

// An entry expanded becomes the object of Read and Write, and the
// highlight goes to it, so that what is highlighted is what they address.
void CAN_Win::on_treeWidget_itemExpanded(QTreeWidgetItem *item)
{
    if (!item)
        return;
    ui->treeWidget->setCurrentItem(item);
    // setCurrentItem() signals nothing if the entry is already current, so the selection is made
    // here as well. Running it twice gives the same result.
    on_treeWidget_itemClicked(item, 0);
}

void CAN_Win::on_treeWidget_currentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *)
{
    // The arrow keys move the current entry without a click, so the object of Read and Write has
    // to follow this signal too.
    on_treeWidget_itemClicked(current, 0);
}
