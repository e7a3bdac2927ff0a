#include "rtuclient.h"

#include <QTimer>
#include <QVariant>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#endif

#include "rtuframe.h"

namespace {
// The longest RTU frame.
const int MaxFrame = 256;
}

RtuClient::RtuClient(QObject *parent)
    : QModbusClient(parent)
    , port(new QSerialPort(this))
    , staleTimer(new QTimer(this))
{
    clock.start();
    staleTimer->setSingleShot(true);
    connect(staleTimer, &QTimer::timeout, this, &RtuClient::onStale);
    connect(port, &QSerialPort::readyRead, this, &RtuClient::onReadyRead);
    connect(port, &QSerialPort::errorOccurred, this, &RtuClient::onPortError);
}

RtuClient::~RtuClient()
{
    if (port->isOpen())
        port->close();
}

bool RtuClient::open()
{
    if (state() == ConnectedState)
        return true;
    port->setPortName(connectionParameter(SerialPortNameParameter).toString());
    port->setBaudRate(connectionParameter(SerialBaudRateParameter).toInt());
    port->setDataBits(QSerialPort::DataBits(connectionParameter(SerialDataBitsParameter).toInt()));
    port->setParity(QSerialPort::Parity(connectionParameter(SerialParityParameter).toInt()));
    port->setStopBits(QSerialPort::StopBits(connectionParameter(SerialStopBitsParameter).toInt()));
    port->setFlowControl(QSerialPort::NoFlowControl);
    if (!port->open(QIODevice::ReadWrite)) {
        setError(port->errorString(), ConnectionError);
        return false;
    }
    port->clear();
    buffer.clear();
    lastByteAt = -1;
    setState(ConnectedState);
    return true;
}

void RtuClient::close()
{
    if (state() == UnconnectedState)
        return;
    staleTimer->stop();
    if (port->isOpen())
        port->close();
    buffer.clear();
    setState(UnconnectedState);
}

bool RtuClient::transmit(int server, const QModbusPdu &pdu)
{
    if (state() != ConnectedState || !port->isOpen())
        return false;
    const QByteArray frame = rtuFrame(server, pdu);
    if (port->write(frame) != frame.size())
        return false;
    return true;
}

int RtuClient::gapMs() const
{
    // Three and a half characters of silence end a frame; above 19200
    // baud a fixed 1.75 ms.
    const int baud = qMax(1, port->baudRate());
    if (baud > 19200)
        return 2;
    const int bits = 1 + port->dataBits() + (port->parity() == QSerialPort::NoParity ? 0 : 1)
                     + (port->stopBits() == QSerialPort::OneStop ? 1 : 2);
    return qMax(2, (35 * bits * 1000 / baud + 9) / 10);
}

int RtuClient::wireMs(int bytes) const
{
    const int baud = qMax(1, port->baudRate());
    const int bits = 1 + port->dataBits() + (port->parity() == QSerialPort::NoParity ? 0 : 1)
                     + (port->stopBits() == QSerialPort::OneStop ? 1 : 2);
    return int(qMax<qint64>(1, (qint64(bytes) * bits * 1000 + baud - 1) / baud));
}

// A frame that stopped coming part way for this long was never a frame.
int RtuClient::staleMs() const
{
    return qMax(100, timeout());
}

int RtuClient::busyForMs() const
{
    if (lastByteAt < 0)
        return 0;
    const qint64 since = clock.elapsed() - lastByteAt;
    const int wait = buffer.isEmpty() ? gapMs() : staleMs();
    return int(qMax<qint64>(0, wait - since));
}

void RtuClient::pull()
{
    if (!port->isOpen())
        return;
#ifdef Q_OS_UNIX
    int pending = 0;
    if (ioctl(int(port->handle()), FIONREAD, &pending) != 0 || pending <= 0)
        return;
#endif
    // Reads what the system holds and hands it on through readyRead.
    port->waitForReadyRead(0);
}

void RtuClient::onReadyRead()
{
    take(port->readAll());
}

void RtuClient::take(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    lastByteAt = clock.elapsed();
    buffer.append(bytes);
    frameAnswers();
    if (buffer.isEmpty())
        staleTimer->stop();
    else
        staleTimer->start(staleMs());
}

// Hands on every whole answer at the front of the buffer. A frame whose
// CRC is wrong is dropped whole; bytes no answer can start with, one by
// one. A frame still coming stays, unless a whole answer follows it in
// the buffer: then it was never a frame.
void RtuClient::frameAnswers()
{
    while (!buffer.isEmpty()) {
        const int length = rtuAnswerLength(buffer);
        if (length < 0) {
            buffer.remove(0, 1);
            continue;
        }
        if (length == 0 || buffer.size() < length) {
            int next = -1;
            for (int at = 1; at + 4 <= buffer.size() && next < 0; ++at) {
                const QByteArray rest = buffer.mid(at);
                const int restLength = rtuAnswerLength(rest);
                if (restLength > 0 && rtuFrameIntact(rest, restLength))
                    next = at;
            }
            if (next < 0)
                return;
            buffer.remove(0, next);
            continue;
        }
        const QByteArray frame = buffer.left(length);
        buffer.remove(0, length);
        if (!rtuFrameIntact(frame, length))
            continue;
        const int server = quint8(frame.at(0));
        const QModbusResponse pdu(QModbusPdu::FunctionCode(quint8(frame.at(1))), frame.mid(2, length - 4));
        emit answerReceived(server, pdu);
    }
}

// What stopped coming part way is dropped a byte at a time: an answer
// behind it is still found.
void RtuClient::onStale()
{
    if (buffer.isEmpty())
        return;
    buffer.remove(0, 1);
    frameAnswers();
    if (buffer.size() > MaxFrame)
        buffer.clear();
    if (!buffer.isEmpty())
        staleTimer->start(staleMs());
}

void RtuClient::onPortError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError || state() == UnconnectedState)
        return;
    switch (error) {
    case QSerialPort::TimeoutError:
        // A look for bytes that found none: the request's own wait tells
        // what came of it.
        return;
    case QSerialPort::ReadError:
        setError(port->errorString(), ReadError);
        return;
    case QSerialPort::WriteError:
        setError(port->errorString(), WriteError);
        return;
    default:
        // The port is gone (unplugged, closed under us) or unusable.
        setError(port->errorString(), ConnectionError);
        close();
        return;
    }
}
