#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QModbusDataUnit>
#include <QModbusPdu>
#include <QObject>
#include <QPointer>
#include <functional>

#include "moduledebts.h"

class QModbusClient;
class QModbusReply;
class QTimer;
class RtuClient;

// The only way onto a serial (RTU) line. An RTU answer carries the slave
// address and the function but no register and no request number, so the
// gate tells an answer from another by what it is:
//   - one request on the line at a time, in the order they came; a frame
//     goes out only when the line is free (the silence between frames, no
//     answer still coming);
//   - an answer is taken for the request on the line only when it is of
//     that request's slave and function and, for a read, holds the count
//     of values asked; anything else is drained. A timed-out try is tried
//     again at once, as often as the settings say: a retry asks the same
//     question, so whichever of their answers comes first is its answer;
//   - a try waits the time-out the user set for the module to answer, plus
//     the time the request and its answer take on the wire at the line's
//     speed;
//   - every try that timed out leaves its module owing answers
//     (ModuleDebts). Before a request goes to a module that owes an answer
//     that could be taken for its own, the gate settles the module by a
//     request whose answer can be nothing but its own, a way the module
//     answers. A request puts a bounded number of settling frames on the
//     line (maxSettleFrames): before its own tries at most
//     max(2, retries + 1) of them time out (1 while the module is off)
//     and at most MaxUnproved + 1 are answered; a request whose tries all
//     timed out settles its module after them, so that its end tells a
//     module that does not answer from a lost frame, with at most
//     TimeoutsAfter timing out and MaxUnproved + 1 answered. Then the
//     request goes if what its module owed has come or passed the bound
//     meanwhile, and otherwise fails unsent, telling why: that the module
//     answers only when something came from it since the request was
//     asked, that it is slow when its late answers came within the bound
//     of lateness before, and when it last answered when that was within
//     the bound before. A request whose own frame went out as a settling
//     read is told as sent;
//   - an owed try of the request's own frame asks the same question
//     (whichever answer comes is its answer), but not once a write to the
//     module went out after it: that answer may show what the registers
//     held before the write, and the request is settled first;
//   - a module that is off (ModuleDebts::isSilent) gets one try a
//     request, its retries and the settling after them left out, until
//     something comes from it again: each frame it leaves unanswered holds
//     the other modules' requests back a whole time-out. From an answer of
//     it within a request on, that request gets what a request to a
//     module that answers gets;
//   - a module that answers but could not be settled within that waits:
//     its requests of that request's function stay in the queue, each
//     told at once that it waits and until when (waitingForLate), until
//     what it owes of that function is past the bound of lateness or has
//     come; they hold nothing queued behind them (a broadcast, the
//     module's other functions, the other modules); a request waits once;
//     a request asked once ends unsent, saying it waits;
//   - an owed answer that comes is told as late (answeredLate), naming the
//     module and what was asked, when it can be that try's alone; one that
//     nothing owed or asked explains, or that came past the bound (more
//     answers of its shape came than the owed tries of that shape give),
//     is told too (unexplainedAnswer).
// Over TCP transaction identifiers match every answer to its request: the
// road sends there itself, and the gate is not asked (isSerial()).
//
// Whatever else sends (a tab or a dialog lent the client, the bus scan, a
// tester with a client of its own) goes through LineGate::send(client, ...):
// the gate attached to the client over a serial line sends it in turn with
// the road's requests; over TCP it goes out once no other request to its
// module is in flight, in the order handed over (ModuleOrder).
class LineGate : public QObject
{
    Q_OBJECT

public:
    // A read or a write of `unit` to slave `server`.
    struct Ask
    {
        QModbusDataUnit unit;
        int server = 1;
        bool write = false;
        // Asked once, as the bus scan asks: a failure settles nothing then.
        bool once = false;
    };
    // The request's end: its reply (finished), or null when it was never
    // sent. The receiver of `done` releases the reply.
    using Done = std::function<void(QModbusReply *)>;

    explicit LineGate(QObject *parent = nullptr);
    ~LineGate() override;

    // Sends `ask` on `client`: through the gate attached to it, in its turn
    // (`retries` tries more after a time-out, -1 as the settings say);
    // otherwise in the module's order (ModuleOrder), and `done` hears of
    // the reply once it has finished, or null when it was never sent.
    // Once `receiver` is gone nothing waiting is sent and `done` is not
    // called. False when nothing was taken (`done` not called).
    static bool send(QModbusClient *client, QObject *receiver, const Ask &ask, const Done &done, int retries = -1);
    // Sends `ask` on a client that matches answers itself (TCP) now; null
    // when it took nothing. A serial client sends only through its gate.
    static QModbusReply *issue(QModbusClient *client, const Ask &ask);
    // The gate attached to `client` over a serial line, or null.
    static LineGate *of(const QModbusClient *client);
    // True when the module answered anything for the request of `reply`:
    // a try of it, or the request that settled the module for it.
    static bool heard(const QModbusReply *reply);
    // False when the request of `reply` never went out: its module was not
    // settled (it answered no settling try).
    static bool sent(const QModbusReply *reply);

    // Puts the gate before `client`; `serial` when it is an RtuClient on a
    // serial line; `retries` as the settings say. Requests waiting for an
    // older client end unsent. What modules owe is still owed on the new
    // connection.
    void attach(QModbusClient *client, bool serial, int retries);

    // Sends `ask` in its turn. False when the line is not open (nothing
    // queued, `done` not called). Once a given `receiver` is gone, nothing
    // of it is sent and `done` is not called.
    bool submit(const Ask &ask, const Done &done, int retries = -1, QObject *receiver = nullptr);

    bool isSerial() const { return serial; }
    // True while a request is on the line or waits for it.
    bool isBusy() const;
    // Requests waiting for their turn.
    int waiting() const { return queue.size(); }
    // Tries module `server` owes answers to (-1: all modules).
    int owed(int server = -1) const;
    // Settling tries of one request answered with what an owed try could
    // also have given, before it ends (each phase); settling tries after its
    // own tries that may time out.
    static const int MaxUnproved = 2;
    static const int TimeoutsAfter = 2;
    // The most settling frames one request with `retries` puts on the line
    // before its own tries that time out, and in all.
    static int maxTimeoutsBefore(int retries) { return qMax(2, retries + 1); }
    static int maxSettleFrames(int retries);
    // How late a module may answer at most (ModuleDebts::MaxLateMs; a
    // test on a fast scale shortens it).
    void setMaxLateMs(int ms) { maxLateMs = ms; }

signals:
    // An answer to a try of `what` to module `server` came `tookMs` after
    // the try, later than its time-out.
    void answeredLate(int server, const QString &what, int tookMs);
    // Module `server` answers, but its answers cannot yet be told from
    // late ones: a request of it by `function` (a Modbus function code)
    // waits, `ms` at most. Told once for each request that waits, when it
    // begins to wait.
    void waitingForLate(int server, int ms, int function);
    // An answer of module `server` that nothing owed or asked explains
    // (`what` it was): one later than the bound of lateness, or an answer
    // to another master.
    void unexplainedAnswer(int server, const QString &what);

private:
    struct Job
    {
        Ask ask;
        Done done;
        int retriesLeft = 0;
        QPointer<QObject> owner;
        bool owned = false;
        // What its settling may still put on the line (-1: not settled yet)
        // and what it met.
        int timeoutsLeft = -1;
        int unprovedLeft = MaxUnproved;
        int timedOutBefore = 0;    // its settling tries before its own that timed out
        bool heard = false;        // its module answered anything meanwhile
        bool sent = false;
        bool unproved = false;     // its module's answers could be owed ones
        bool waits = false;        // its module waits for late answers
        bool waited = false;       // it waited once: it ends if still not settled
        bool told = false;         // it was told that its module waits
        bool off = false;          // its module was off as its settling began
        QString mismatch;          // what came instead of its answer
        qint64 askedAt = 0;        // when it was handed to the gate
    };
    using Try = ModuleDebts::Try;
    enum class Phase { Idle, Settling, Asking };

    static Try tryOf(const Ask &ask);
    void pump();
    int nextJob();
    qint64 waitEndOf(int at);
    bool startJob();
    bool nextSettleTry();
    void settleEnded();
    void waitForLate();
    void failUnsettled();
    void startTry(const Try &tried);
    void onAnswer(int server, const QModbusResponse &answer);
    void onTryTimeout();
    void onStateChanged(int state);
    void finishJob(QModbusReply *reply);
    QModbusReply *replyOf(const Job &job, const QModbusResponse &answer) const;
    QModbusReply *failedReply(const Job &job, int error, const QString &text) const;
    void drained(int server, const QModbusResponse &answer);
    void heardBack(int server);
    void failWaiting();
    void abortOnLine();
    // An answer of the try's shape hidden in a broken frame (RtuClient).
    void onAnswerHidden(int server, const QModbusResponse &answer, int under);

    QPointer<QModbusClient> client;
    QPointer<RtuClient> rtu;
    bool serial = false;
    int retries = 0;
    QList<Job> queue;
    QHash<int, ModuleDebts> modules;
    QHash<int, qint64> heardAt;    // when something last came from each module
    quint16 lastEcho = 0;
    int maxLateMs = ModuleDebts::MaxLateMs;

    // The job on the line, and its try.
    Phase phase = Phase::Idle;
    Job job;
    Try next;                      // the job's next try, once the line is free
    Try onLine;
    bool onLineOpen = false;
    quint64 tryNumber = 0;
    bool settleAfter = false;      // the job failed; the settle tells why
    QElapsedTimer clock;
    qint64 lastBroadcastAt = -1;
    QTimer *tryTimer;
    QTimer *freeTimer;
    QTimer *waitTimer;             // the end of a module's wait
};
