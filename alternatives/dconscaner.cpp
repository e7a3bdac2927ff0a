/*
 * Walks a range of addresses one request at a time over a DconLine and turns its signals into
 * reports for the owner. askCurrent() sends the name request of the current address, and an
 * answer, a timeout or a failed send leads to nextAddress(), which asks the next one or calls
 * endScan(). A name whose checksum is in doubt keeps the scan at its address for a second request;
 * a non-empty checkedName marks that phase. A closed or lost port ends a running scan through
 * endScan() as well.
 */
#include "dconscaner.h"

#include <QDebug>

#include "convert.h"
#include "dconline.h"

namespace {

const int LastAddress = 255;

} // namespace

DCONScaner::DCONScaner(QObject *parent)
    : QObject(parent)
    , line(new DconLine(this))
{
    connect(line, &DconLine::noAnswer, this, &DCONScaner::onNoAnswer);
    connect(line, &DconLine::answerReceived, this, &DCONScaner::onAnswer);
    // Logged and nothing more: the scan moves on through noAnswer or answerReceived, not through
    // this signal.
    connect(line, &DconLine::answerTimedOut, this, [](const QString &text) { qDebug() << "no CR:" << text; });
    connect(line, &DconLine::noiseReceived, this, [this](const QByteArray &bytes) {
        emit changeStatus(QStringLiteral("Помехи: ") + DconLine::hexBytes(bytes));
    });
    connect(line, &DconLine::portLost, this, &DCONScaner::onLost);
    connect(line->port(), &QSerialPort::errorOccurred, this, &DCONScaner::handleError);
}

DCONScaner::~DCONScaner() = default;

void DCONScaner::setPortSettings(const ConnectSettings &newSettings)
{
    // The port parameters take effect at the next openSerialPort(), but TimeOut is read at each
    // request, so a change during a scan applies from the next one.
    settings = newSettings;
}

// A start below 0 is 0 (and an end below 0 then 1); a start above the end
// asks the start and the address after it. Nothing above 255 is asked: a
// three-digit request would reach the module of its first two digits, and
// a range that starts above 255 asks nothing at all.
void DCONScaner::setRange(int first, int last)
{
    // Both ends are asked: 10..10 asks address 10 alone, 5..3 becomes 5..6, and -3..-1 becomes
    // 0..1. A running scan reads begin and end as it goes, so set the range before startProcess().
    begin = first;
    end = last;
    if (begin < 0) {
        begin = 0;
        if (end < 0) {
            end = 1;
            count = 1;
        } else {
            count = end;
        }
    } else if (begin > end) {
        end = begin + 1;
        count = 1;
    } else {
        count = end - begin;
    }
    // With 255..300 this leaves 255..255, one address. With 300..400 it leaves begin 300 above end
    // 255, the state startProcess() recognises as an empty range.
    end = qMin(end, LastAddress);
    if (begin > LastAddress)
        count = 0;
    else if (begin == LastAddress)
        count = 1;
    qDebug() << "count" << count;
}

const QSerialPort *DCONScaner::serialPort() const
{
    return line->port();
}

bool DCONScaner::openSerialPort()
{
    QSerialPort *port = line->port();
    line->setPortName(settings.NamePort);
    port->setBaudRate(qint32(settings.BaudRate.toUInt()), QSerialPort::AllDirections);
    port->setDataBits(QSerialPort::DataBits(settings.DataBits.toInt()));
    // These numbers are not Qt's enum values (OddParity is 3 there), so they are mapped and not
    // cast. Text that is no number converts to 0 and means no parity.
    switch (settings.Parity.toInt()) {
    case 1:
        port->setParity(QSerialPort::OddParity);
        break;
    case 2:
        port->setParity(QSerialPort::EvenParity);
        break;
    default:
        port->setParity(QSerialPort::NoParity);
        break;
    }
    switch (settings.Stop.toInt()) {
    case 2:
        port->setStopBits(QSerialPort::TwoStop);
        break;
    case 3:
        port->setStopBits(QSerialPort::OneAndHalfStop);
        break;
    default:
        port->setStopBits(QSerialPort::OneStop);
        break;
    }
    switch (settings.FlowControl) {
    case 1:
        port->setFlowControl(QSerialPort::HardwareControl);
        break;
    case 2:
        port->setFlowControl(QSerialPort::SoftwareControl);
        break;
    default:
        port->setFlowControl(QSerialPort::NoFlowControl);
        break;
    }
    if (line->open()) {
        emit changeStatus(QStringLiteral("Порт %1 открыт").arg(settings.NamePort));
        return true;
    }
    const QString text = QStringLiteral("Ошибка! ") + line->errorString();
    stopProcess();
    qDebug() << "Port close";
    emit changeStatus(text);
    return false;
}

// Unlike stopProcess(), this cuts the scan off without waiting for the address in progress;
// finished() then comes before the status text.
bool DCONScaner::closeSerialPort()
{
    if (!line->close())
        return false;
    if (scanning)
        endScan();
    emit changeStatus(QStringLiteral("Порт закрыт"));
    return true;
}

void DCONScaner::startProcess()
{
    if (scanning)
        return;
    if (!line->isOpen()) {
        // finished() is emitted from inside this call, here and for an empty range, so the owner
        // must be connected before it starts the scan.
        emit changeStatus(QStringLiteral("Порт закрыт"));
        emit finished();
        return;
    }
    if (begin > end) {
        emit finished();   // no address of the range can be asked
        return;
    }
    current = begin;
    silent.clear();
    checkedName.clear();
    stopRequested = false;
    scanning = true;
    askCurrent();
}

void DCONScaner::stopProcess()
{
    // Sets a flag that nextAddress() looks at, so the pending answer, and a configuration request
    // that follows from it, are still handled and reported.
    qDebug() << "stopProcess";
    stopRequested = true;
}

void DCONScaner::askCurrent()
{
    // Two digits, zero-padded and in upper case: address 10 gives "^0AM".
    const QString request = QStringLiteral("^%1M").arg(current, 2, 16, QLatin1Char('0')).toUpper();
    // Queued, not called directly: a run of failed sends would otherwise nest one call deeper per
    // address, and the index below would be emitted after those of later addresses.
    if (!line->ask(request, settings.TimeOut))   // not sent: nothing to wait for
        QMetaObject::invokeMethod(this, &DCONScaner::nextAddress, Qt::QueuedConnection);
    emit changeIndex(current - begin + 1);
}

// Each CR-ended line is one answer. The answer of the address asked ends
// its wait, and a name answer "!AA<name>" of it reports the module, judged
// as the console judges it: one that ends in two hexadecimal digits that
// are not its checksum waits for the module's configuration to tell.
void DCONScaner::onAnswer(const QString &text)
{
    qDebug() << "answer" << text;
    const int address = DconLine::addressOf(text);
    if (address < 0)
        return;
    const QString aa = toHex(quint32(address), 2);
    if (!scanning || address != current || !line->isWaiting()) {
        // silent is cleared when a scan starts, not when it ends, so an answer that arrives after
        // the scan is still told as late.
        if (silent.contains(address))
            emit changeStatus(QStringLiteral("Модуль %1: поздний ответ, не принят").arg(aa));
        else if (scanning && line->isWaiting())
            emit changeStatus(QStringLiteral("Модуль %1: ответ с другим адресом (%2), не принят")
                                  .arg(toHex(quint32(current), 2), aa));
        else
            emit changeStatus(QStringLiteral("Модуль %1: ответ без запроса, не принят").arg(aa));
        return;
    }
    // The wait ends before anything else is sent, since both checkName() and nextAddress() may
    // start a new request on the line.
    line->endWait();
    if (!checkedName.isEmpty()) {
        endNameCheck(text, address);
        nextAddress();
        return;
    }
    QString name;
    switch (DconLine::takeName(text, &name)) {
    case DconLine::NameAnswer::NotName:
        break;
    // Returns without nextAddress(): the scan stays at this address until the configuration answer
    // or its timeout.
    case DconLine::NameAnswer::Check:
        checkName(text, address);
        return;
    case DconLine::NameAnswer::Plain:
    case DconLine::NameAnswer::WithChecksum:
        // The report gives the address in decimal, while requests and status texts use
        // hexadecimal: module 0A named 7017 is reported as "7017 ID:10".
        if (!name.isEmpty())
            emit findName(name + QStringLiteral(" ID:") + QString::number(address));
        break;
    }
    nextAddress();
}

void DCONScaner::checkName(const QString &text, int address)
{
    // Set before the request goes out, because onAnswer() and onNoAnswer() tell the two phases
    // apart by this text alone.
    checkedName = text;
    if (!line->ask(QLatin1Char('$') + toHex(quint32(address), 2) + QLatin1Char('2'), settings.TimeOut)) {
        emit changeStatus(
            DconLine::nameNotTakenText(address, text, QStringLiteral("запрос конфигурации не отправлен")));
        checkedName.clear();
        QMetaObject::invokeMethod(this, &DCONScaner::nextAddress, Qt::QueuedConnection);
    }
}

// The configuration answer "!AATTCCFF" (with its checksum in checksum
// mode) of the module whose name is checked; a refusal or another answer
// leaves the mode unknown and the name not taken.
void DCONScaner::endNameCheck(const QString &text, int address)
{
    const QString name = checkedName;
    checkedName.clear();
    // The "!" and four fields of two digits: 1 + 4 * 2 = 9 characters without a checksum.
    const int configSize = 9;
    QString answer = text;
    const DconLine::Checksum checksum = DconLine::takeChecksum(answer, configSize);
    QString why;
    // A refusal is tested first, so it is told as a refusal whatever the checksum result was.
    if (!answer.startsWith(QLatin1Char('!')))
        why = QStringLiteral("конфигурация не считана, модуль ответил ") + answer;
    else if (checksum == DconLine::Checksum::Bad)
        why = QStringLiteral("конфигурация не считана, неверная контрольная сумма в ответе ") + text;
    if (!why.isEmpty()) {
        emit changeStatus(DconLine::nameNotTakenText(address, name, why));
        return;
    }
    QString told;
    // mid(3) drops the "!" and the two address digits: "!0A7017" leaves "7017".
    if (DconLine::nameCheckTaken(address, name, answer.mid(3), checksum == DconLine::Checksum::Good, &told))
        emit findName(name.mid(3) + QStringLiteral(" ID:") + QString::number(address));
    else
        emit changeStatus(told);
}

void DCONScaner::onNoAnswer()
{
    // Also reached when the configuration request times out, so the address counts as silent
    // although its name did arrive.
    silent.insert(current);
    if (!checkedName.isEmpty()) {
        emit changeStatus(
            DconLine::nameNotTakenText(current, checkedName, QStringLiteral("конфигурация не считана, нет ответа")));
        checkedName.clear();
    }
    nextAddress();
}

void DCONScaner::nextAddress()
{
    // A queued call can arrive after the port was closed and the scan ended; it must not ask
    // anything then.
    if (!scanning)
        return;
    // Tested before the increment, which makes end the last address asked.
    if (stopRequested || current >= end || !line->isOpen()) {
        endScan();
        return;
    }
    ++current;
    askCurrent();
}

void DCONScaner::endScan()
{
    line->endWait();
    checkedName.clear();
    // Cleared before finished() is emitted, so a slot on that signal can call startProcess() again
    // and is not turned away.
    scanning = false;
    qDebug() << "finish Process";
    emit finished();
}

void DCONScaner::handleError(QSerialPort::SerialPortError error)
{
    // Other port errors do not end the scan here; a failed open is reported by openSerialPort().
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;
    // The reason is taken before the port is closed, and it is told only if close() returns true.
    const QString reason = line->failureText(QStringLiteral("неисправен"));
    if (line->close())
        onLost(reason);
}

void DCONScaner::onLost(const QString &reason)
{
    emit changeStatus(QStringLiteral("Критическая ошибка ") + reason);
    emit changeStatus(QStringLiteral("Порт закрыт"));
    if (scanning)
        endScan();
}
