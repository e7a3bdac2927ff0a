#pragma once

#include <QElapsedTimer>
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
//   - retries a timed-out request itself, as often as the settings say
//     (the client's own retries, which resend at once, are off), and hands
//     on the last try's reply. A retry asks the same as the try before, so
//     whichever of their answers comes first is the answer to it;
//   - counts the answers the line still owes: every try that timed out
//     owes one. An answer that comes while no request is on the line is
//     drained by the client, which has no request to give it to, and pays
//     the oldest debt; one that a retry takes pays it as well, and the
//     retry then owes its own. How long such an answer took (from its try,
//     or from the answer before, as a module answers one request at a
//     time) is how late the line has shown it can answer;
//   - after a time-out lets the line fall silent before anything else goes
//     out: no byte for the client's time-out between the tries of one
//     request; after a request that left answers owed, no byte for longer
//     than the line has shown an answer can take, or, while it has shown
//     nothing, for several time-outs. What is owed then is given up. So an
//     answer owed to a request is never taken for another one. Only a
//     request to another slave address (the bus scan's next) need not wait:
//     the client takes no answer of another address for it.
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

    // The silence after a request whose answers the line owes and has
    // shown no lateness for, in time-outs.
    static const int UnknownLatenessTimeouts = 6;

    explicit LineGate(QObject *parent = nullptr);
    ~LineGate() override;

    // Sends `request` on `client`: through the serial gate attached to it,
    // in its turn (`retries` tries more after a time-out, -1 as the
    // settings say); otherwise now, and `done` hears of the reply once it
    // has finished. Once `receiver` is gone nothing waiting is sent and
    // `done` is not called (the reply is released). False when the client
    // took nothing now (`done` not called); a request that waited and was
    // not taken in its turn ends with `done(nullptr)`. `server`: the slave
    // address the request goes to, -1 when the caller does not say.
    static bool send(QModbusClient *client, QObject *receiver, const Send &request, const Done &done,
                     int retries = -1, int server = -1);
    // The serial gate attached to `client`, or null.
    static LineGate *of(const QModbusClient *client);

    // Puts the gate before `client`. `serial` when it talks over a serial
    // line; `retries` as the settings say. Requests waiting for an older
    // client are told that nothing was sent. What the line still owes is
    // still owed on the new connection: it waits that out first.
    void attach(QModbusClient *client, bool serial, int retries);

    // Sends `send` now when the line is free, or later in its turn.
    // True when sent now or queued; false when the client took nothing now
    // (nothing queued, `done` not called).
    // `retries`: tries more after a time-out, -1 as the settings say.
    // `server`: the slave address it goes to (-1: not said). The client
    // takes no answer of another slave address for it, so a request to a
    // module that owes the line nothing need not wait for the silence.
    bool submit(const Send &send, const Done &done, int retries = -1, int server = -1);

    bool isSerial() const { return serial; }
    // True while the line is falling silent after a time-out.
    bool isQuieting() const;
    // Requests waiting for their turn.
    int waiting() const { return queue.size(); }
    // Answers the line owes to tries that timed out.
    int owed() const { return debts.size(); }
    // The longest an answer has taken on this line, in ms; 0 while no
    // late answer has come.
    int lateness() const { return lateMs; }

signals:
    // An answer owed to a try that timed out came after `tookMs`: the
    // module answers later than the time-out allows.
    void answeredLate(int tookMs);

private:
    struct Job
    {
        Send send;
        Done done;
        int retriesLeft = 0;
        quint64 id = 0;
        int server = -1;
    };
    // A try whose answer may still come.
    struct Debt
    {
        qint64 sentAt = 0;
        quint64 job = 0;
        int server = -1;
    };

    // Calls `fn` once when `reply` has finished (from the event loop when
    // it already has); the call goes with `context`.
    static void whenFinished(QModbusReply *reply, QObject *context, const std::function<void()> &fn);
    bool sendJob(Job job);
    void onFinished(QModbusReply *reply, Job job);
    void onBytes();
    void payOldest(qint64 now);
    void pump();
    bool mustWait(const Job &job) const;
    bool bytesWaiting() const;
    void onQuiet();
    void quiet();
    int quietMs() const;
    void failWaiting();

    QPointer<QModbusClient> client;
    QPointer<QSerialPort> port;
    bool serial = false;
    int retries = 0;
    QList<Job> queue;
    quint64 lastJob = 0;
    // The request on the line, over a serial line, and when its try went.
    QPointer<QModbusReply> onLine;
    qint64 onLineSentAt = 0;
    Job onLineJob;
    // The tries whose answers the line owes, oldest first.
    QList<Debt> debts;
    int lateMs = 0;
    // True when the current silence is the one between the tries of a request.
    bool betweenTries = false;
    QElapsedTimer clock;
    qint64 lastByteAt = -1;
    qint64 lastAnswerAt = -1;
    QTimer *quietTimer;
};
