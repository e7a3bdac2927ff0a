#include "rtuclient.h"

#include <QTimer>
#include <QVariant>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#endif

#include "rtuframe.h"

namespace {
// What a USB serial adapter may add to the silence between two pieces of
// one frame: it hands bytes over in packets, every few ms (its latency
// timer, 1-16 ms). A part-frame holds the line this much longer than the
// silence that ends a frame.
const int AdapterLatencyMs = 20;
}

RtuClient::RtuClient(QObject *parent)
    : QModbusClient(parent)
    , port(new QSerialPort(this))
    , staleTimer(new QTimer(this))
{
    clock.start();
    staleTimer->setSingleShot(true);
    staleTimer->setTimerType(Qt::PreciseTimer);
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
    framer.clear();
    toHand.clear();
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
    framer.clear();
    toHand.clear();
    setState(UnconnectedState);
}

bool RtuClient::transmit(int server, const QModbusPdu &pdu)
{
    if (state() != ConnectedState || !port->isOpen())
        return false;
    const QByteArray frame = rtuFrame(server, pdu);
    // Its answer, however broken or late, is no one else's.
    framer.expectAnswerTo(server, pdu);
    if (port->write(frame) != frame.size())
        return false;
    emit requestSent(server);
    return true;
}

int RtuClient::baudRate() const
{
    return qMax(1, connectionParameter(SerialBaudRateParameter).toInt());
}

// Start, data, parity and stop bits of one character.
int RtuClient::charBits() const
{
    const int data = connectionParameter(SerialDataBitsParameter).toInt();
    const int parity = connectionParameter(SerialParityParameter).toInt();
    const int stop = connectionParameter(SerialStopBitsParameter).toInt();
    return 1 + (data >= 5 && data <= 8 ? data : 8) + (parity == QSerialPort::NoParity ? 0 : 1)
           + (stop == QSerialPort::OneStop ? 1 : 2);
}

int RtuClient::gapMs() const
{
    // Three and a half characters of silence end a frame; above 19200
    // baud a fixed 1.75 ms.
    const int baud = baudRate();
    if (baud > 19200)
        return 2;
    return qMax(2, (35 * charBits() * 1000 / baud + 9) / 10);
}

int RtuClient::wireMs(int bytes) const
{
    const qint64 bits = qint64(qMax(0, bytes)) * charBits() * 1000;
    return int(qMax<qint64>(1, (bits + baudRate() - 1) / baudRate()));
}

// The silence after which a part-frame was never a frame.
int RtuClient::frameEndMs() const
{
    return gapMs() + AdapterLatencyMs;
}

int RtuClient::busyForMs() const
{
    if (lastByteAt < 0)
        return 0;
    const qint64 since = clock.elapsed() - lastByteAt;
    const int wait = framer.isEmpty() ? gapMs() : frameEndMs();
    return int(qMax<qint64>(0, wait - since));
}

void RtuClient::pull()
{
    if (!port->isOpen())
        return;
#ifdef Q_OS_UNIX
    int pending = 0;
    if (ioctl(int(port->handle()), FIONREAD, &pending) == 0 && pending > 0)
        port->waitForReadyRead(0);   // reads what the system holds and hands it on through readyRead
#else
    port->waitForReadyRead(0);
#endif
    endStaleFrame();
}

void RtuClient::onReadyRead()
{
    take(port->readAll());
}

// What comes is taken as following what came before, however long the
// event loop took to hand it over: a frame is ended only by the silence
// seen once nothing more is there (pull, onStale).
void RtuClient::take(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    lastByteAt = clock.elapsed();
    const QList<QByteArray> frames = framer.take(bytes);
    if (framer.isEmpty())
        staleTimer->stop();
    else
        staleTimer->start(frameEndMs());
    hand(frames);
}

void RtuClient::endStaleFrame()
{
    if (framer.isEmpty() || lastByteAt < 0 || clock.elapsed() - lastByteAt < frameEndMs())
        return;
    staleTimer->stop();
    hand(framer.endFrame());
}

// Hands the frames on in the order they came (the framer's hidden ones
// among them), also when a receiver pulls more from the port meanwhile.
void RtuClient::hand(const QList<QByteArray> &frames)
{
    const QList<RtuFramer::Hidden> &hidden = framer.hidden();
    auto nextHidden = hidden.cbegin();
    for (int i = 0; i <= frames.size(); ++i) {
        for (; nextHidden != hidden.cend() && nextHidden->after == i; ++nextHidden)
            toHand.append({nextHidden->frame, qMax(1, nextHidden->under)});
        if (i < frames.size())
            toHand.append({frames.at(i), 0});
    }
    if (handing)
        return;
    handing = true;
    while (!toHand.isEmpty()) {
        const Found found = toHand.takeFirst();
        const QByteArray &frame = found.frame;
        const QModbusResponse pdu(QModbusPdu::FunctionCode(quint8(frame.at(1))), frame.mid(2, frame.size() - 4));
        if (found.under > 0)
            emit answerHidden(int(quint8(frame.at(0))), pdu, found.under);
        else
            emit answerReceived(int(quint8(frame.at(0))), pdu);
    }
    handing = false;
}

// A part-frame the silence has ended: what came meanwhile is looked at
// first.
void RtuClient::onStale()
{
    if (framer.isEmpty())
        return;
    const qint64 left = lastByteAt + frameEndMs() - clock.elapsed();
    if (left > 0) {
        staleTimer->start(int(left));
        return;
    }
    pull();
    if (!port->isOpen())
        endStaleFrame();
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
