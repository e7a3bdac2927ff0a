#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class QModbusClient;
class QModbusReply;
class QSerialPort;
class QTimer;

// The request road's gate to a serial (RTU) line. An RTU answer carries
// the slave address and the function, but no register address: an answer
// that comes after its request's time-out would be taken for the next
// request to the same module, and its values shown and written back as
// another register's. So over a serial line the gate
//   - keeps one request on the line at a time, in the order they came;
//   - after a time-out lets the line fall silent: nothing is sent before
//     no byte has arrived for a whole quiet time (the client's time-out,
//     counted from the time-out and from each byte since), and what comes
//     in the meantime is drained by the client, which has no request open
//     to give it to;
//   - retries a timed-out request itself, after that silence, as often as
//     the settings say (the client's own retries, which resend at once,
//     are off), and hands on the last try's reply.
// Over TCP transaction identifiers match every answer to its request: the
// road sends there itself, and the gate is not asked (isSerial()).
//
// Whatever else sends on the client (a tab or a dialog lent it, the bus
// scan) goes through LineGate::send(client, ...): the gate attached to
// that client over a serial line sends it in turn with the road's
// requests; over TCP, or when no gate guards the client, it goes out at
// once as before.
class LineGate : public QObject
{
    Q_OBJECT

public:
    // Issues one request on the client; null when the client took none.
    using Send = std::function<QModbusReply *()>;
    // The request's end: its last reply (finished), or null when the
    // client took none. The receiver of `done` releases the reply.
    using Done = std::function<void(QModbusReply *)>;

    explicit LineGate(QObject *parent = nullptr);
    ~LineGate() override;

    // Sends `request` on `client`: through the serial gate attached to it,
    // in its turn (`retries` tries more after a time-out, -1 as the
    // settings say); otherwise now, and `done` hears of the reply once it
    // has finished. Once `receiver` is gone nothing waiting is sent and
    // `done` is not called (the reply is released). False when the client
    // took nothing now (`done` not called); a request that waited and was
    // not taken in its turn ends with `done(nullptr)`.
    static bool send(QModbusClient *client, QObject *receiver, const Send &request, const Done &done,
                     int retries = -1);
    // The serial gate attached to `client`, or null.
    static LineGate *of(const QModbusClient *client);

    // Puts the gate before `client`. `serial` when it talks over a serial
    // line; `retries` as the settings say. Requests waiting for an older
    // client are told that nothing was sent.
    void attach(QModbusClient *client, bool serial, int retries);

    // Sends `send` now when the line is free, or later in its turn.
    // True when sent now or queued; false when the client took nothing now
    // (nothing queued, `done` not called).
    // `retries`: tries more after a time-out, -1 as the settings say.
    bool submit(const Send &send, const Done &done, int retries = -1);

    bool isSerial() const { return serial; }
    // True while the line is falling silent after a time-out.
    bool isQuieting() const;
    // Requests waiting for their turn.
    int waiting() const { return queue.size(); }

private:
    struct Job
    {
        Send send;
        Done done;
        int retriesLeft = 0;
    };

    // Calls `fn` once when `reply` has finished (from the event loop when
    // it already has); the call goes with `context`.
    static void whenFinished(QModbusReply *reply, QObject *context, const std::function<void()> &fn);
    bool sendJob(Job job);
    void onFinished(QModbusReply *reply, Job job);
    void pump();
    void quiet();
    void failWaiting();

    QPointer<QModbusClient> client;
    QPointer<QSerialPort> port;
    bool serial = false;
    int retries = 0;
    QList<Job> queue;
    // The request on the line, over a serial line.
    QPointer<QModbusReply> onLine;
    QTimer *quietTimer;
};
