#pragma once

#include <QElapsedTimer>
#include <QModbusClient>
#include <QModbusPdu>
#include <QSerialPort>

#include "rtuframer.h"

class QTimer;

// Modbus RTU on a serial port, framed by the program itself (RtuFramer):
// every whole answer that comes is told from the next by its length and
// CRC and handed on as it is, whoever it is from and whether or not a
// request waits for it. A pause ends only what was never a whole frame
// (noise, an answer cut short): the silence that ends a frame and a small
// allowance for a USB adapter's latency, after which its bytes are
// dropped a byte at a time and any answer behind them still found. The
// framer is told of every request sent, so that a broken answer to one
// yields no answer of another module from its data; a whole answer found
// there is told as hidden (answerHidden), never as an answer. The client sends
// nothing of its own: requests go out only through the LineGate attached
// to it (LineGate::attach), which matches answers to requests by what they
// are. Qt's own request methods (sendReadRequest and the like) are not
// served here.
class RtuClient : public QModbusClient
{
    Q_OBJECT

public:
    explicit RtuClient(QObject *parent = nullptr);
    ~RtuClient() override;

    // How long the line must still stay as it is before a frame may go
    // out: the silence between frames, or, while part of a frame is there,
    // the silence that ends it. 0 when the line is free.
    int busyForMs() const;
    // The time `bytes` characters take on the line at the port's speed
    // and framing (start, data, parity and stop bits), in whole ms, at
    // least 1.
    int wireMs(int bytes) const;
    // The silence after which a part-frame is given up: no wire leaves a
    // pause that long between two bytes of one frame.
    int frameEndMs() const;
    // Takes at once what the system holds for the port, so that bytes that
    // came while the event loop was busy are seen before a wait ends; then
    // ends a part-frame the silence has ended.
    void pull();

signals:
    // The frame of a request to slave `server` (0: a broadcast) was handed
    // to the port.
    void requestSent(int server);
    // A whole answer with a right CRC came from slave `server`.
    void answerReceived(int server, const QModbusResponse &pdu);
    // A whole answer with a right CRC, `pdu` of slave `server`, came within
    // the length claimed by a broken answer that started as one asked of
    // slave `under`: it may be that answer's data, so it is not taken, but
    // it may as well be an answer that came right behind it.
    void answerHidden(int server, const QModbusResponse &pdu, int under);

protected:
    bool open() override;
    void close() override;

private:
    friend class LineGate;
    // Puts the frame of `pdu` for `server` on the line.
    bool transmit(int server, const QModbusPdu &pdu);
    void onReadyRead();
    void onPortError(QSerialPort::SerialPortError error);
    void take(const QByteArray &bytes);
    void endStaleFrame();
    void hand(const QList<QByteArray> &frames);
    void onStale();
    int baudRate() const;
    int charBits() const;
    int gapMs() const;

    QSerialPort *port;
    RtuFramer framer;
    // A frame found, still to be handed on: an answer, or (under > 0) one
    // hidden in a broken answer of slave `under`.
    struct Found
    {
        QByteArray frame;
        int under = 0;
    };
    QList<Found> toHand;
    bool handing = false;
    QElapsedTimer clock;
    qint64 lastByteAt = -1;
    QTimer *staleTimer;
};
