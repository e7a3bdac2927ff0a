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
    connect(line, &DconLine::noAnswer, this, &DCONScaner::nextAddress);
    connect(line, &DconLine::answerReceived, this, &DCONScaner::onAnswer);
    connect(line, &DconLine::answerTimedOut, this, [](const QString &text) { qDebug() << "no CR:" << text; });
    connect(line, &DconLine::portLost, this, &DCONScaner::onLost);
    connect(line->port(), &QSerialPort::errorOccurred, this, &DCONScaner::handleError);
}

DCONScaner::~DCONScaner() = default;

void DCONScaner::setPortSettings(const ConnectSettings &newSettings)
{
    settings = newSettings;
}

// A start below 0 is 0 (and an end below 0 then 1); a start above the end
// asks the start and the address after it. Nothing above 255 is asked: a
// three-digit request would reach the module of its first two digits, and
// a range that starts above 255 asks nothing at all.
void DCONScaner::setRange(int first, int last)
{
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
    port->setPortName(settings.NamePort);
    port->setBaudRate(qint32(settings.BaudRate.toUInt()), QSerialPort::AllDirections);
    port->setDataBits(QSerialPort::DataBits(settings.DataBits.toInt()));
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
        emit changeStatus(QStringLiteral("Порт закрыт"));
        emit finished();
        return;
    }
    if (begin > end) {
        emit finished();   // no address of the range can be asked
        return;
    }
    current = begin;
    stopRequested = false;
    scanning = true;
    askCurrent();
}

void DCONScaner::stopProcess()
{
    qDebug() << "stopProcess";
    stopRequested = true;
}

void DCONScaner::askCurrent()
{
    const QString request = QStringLiteral("^%1M").arg(current, 2, 16, QLatin1Char('0')).toUpper();
    if (!line->ask(request, settings.TimeOut))   // not sent: nothing to wait for
        QMetaObject::invokeMethod(this, &DCONScaner::nextAddress, Qt::QueuedConnection);
    emit changeIndex(current - begin + 1);
}

// Each CR-ended line is one answer. A name answer "!AA<name>" reports the
// address it carries; an answer of the address asked ends its wait.
void DCONScaner::onAnswer(const QString &text)
{
    qDebug() << "answer" << text;
    const int address = DconLine::addressOf(text);
    if (address < 0)
        return;
    const QString name = text.mid(3);
    if (text.startsWith(QLatin1Char('!')) && !name.isEmpty())
        emit findName(name + QStringLiteral(" ID:") + QString::number(address));
    if (scanning && address == current && line->isWaiting()) {
        line->endWait();
        nextAddress();
    }
}

void DCONScaner::nextAddress()
{
    if (!scanning)
        return;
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
    scanning = false;
    qDebug() << "finish Process";
    emit finished();
}

void DCONScaner::handleError(QSerialPort::SerialPortError error)
{
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;
    const QString reason = line->port()->errorString();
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
