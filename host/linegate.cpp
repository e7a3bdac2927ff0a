#include "linegate.h"

#include <QModbusClient>
#include <QModbusReply>
#include <QTimer>
#include <QVariant>
#include <QtEndian>

#include <algorithm>
#include <memory>

#include "modbuserrors.h"
#include "moduleorder.h"
#include "rtuclient.h"
#include "rtupdu.h"

namespace {
// After a broadcast the modules take this long to act on it before the
// line is used again.
const int BroadcastTurnaroundMs = 100;
// Set on a failed reply whose module answered something for it.
const char HeardProperty[] = "kxModuleHeard";

// Every gate alive, so that a sender holding only the client finds its gate.
QList<LineGate *> &gates()
{
    static QList<LineGate *> list;
    return list;
}

// The bytes of the frame of `pdu`, and of the longest answer to `tried`.
int frameBytes(const QModbusPdu &pdu)
{
    return int(pdu.size()) + 3;
}
int answerFrameBytes(const ModuleDebts::Try &tried)
{
    return tried.answerBytes >= 0 ? 5 + tried.answerBytes : 8;
}

bool samePdu(const QModbusPdu &one, const QModbusPdu &other)
{
    return one.functionCode() == other.functionCode() && one.data() == other.data();
}

// What came instead of an answer to `tried`, for the message of the failed
// request.
QString mismatchText(const ModuleDebts::Try &tried, int server, const QModbusResponse &answer)
{
    if (server != tried.server)
        return QStringLiteral("ответил модуль ID:%1").arg(server);
    if (answer.functionCode() != tried.function)
        return QStringLiteral("ответ функции %1 на запрос функции %2").arg(int(answer.functionCode())).arg(int(tried.function));
    if (tried.answerBytes >= 0 && !answer.isException())
        return QStringLiteral("в ответе %1 байт данных вместо %2").arg(qMax(0, int(answer.dataSize()) - 1)).arg(tried.answerBytes);
    return QStringLiteral("ответ длиной %1 байт").arg(int(answer.size()) + 3);
}
} // namespace

LineGate::LineGate(QObject *parent)
    : QObject(parent)
    , tryTimer(new QTimer(this))
    , freeTimer(new QTimer(this))
    , waitTimer(new QTimer(this))
{
    tryTimer->setSingleShot(true);
    freeTimer->setSingleShot(true);
    // A time-out is the user's setting: not a coarse timer's 5 % either way.
    tryTimer->setTimerType(Qt::PreciseTimer);
    freeTimer->setTimerType(Qt::PreciseTimer);
    connect(tryTimer, &QTimer::timeout, this, &LineGate::onTryTimeout);
    connect(freeTimer, &QTimer::timeout, this, &LineGate::pump);
    waitTimer->setSingleShot(true);
    connect(waitTimer, &QTimer::timeout, this, &LineGate::pump);
    clock.start();
    gates().append(this);
}

LineGate::~LineGate()
{
    gates().removeOne(this);
}

LineGate *LineGate::of(const QModbusClient *device)
{
    if (!device)
        return nullptr;
    for (LineGate *gate : qAsConst(gates()))
        if (gate->serial && gate->rtu == device)
            return gate;
    return nullptr;
}

bool LineGate::heard(const QModbusReply *reply)
{
    return reply
           && (reply->error() == QModbusDevice::NoError || reply->error() == QModbusDevice::ProtocolError
               || reply->property(HeardProperty).toBool());
}

bool LineGate::sent(const QModbusReply *reply)
{
    return reply && !reply->property(ReplyNotSentProperty).toBool();
}

QModbusReply *LineGate::issue(QModbusClient *device, const Ask &ask)
{
    // A serial client of ours matches no answer by itself.
    if (!device || qobject_cast<RtuClient *>(device))
        return nullptr;
    return ask.write ? device->sendWriteRequest(ask.unit, ask.server) : device->sendReadRequest(ask.unit, ask.server);
}

bool LineGate::send(QModbusClient *device, QObject *receiver, const Ask &ask, const Done &done, int retryCount)
{
    const QPointer<QObject> owner(receiver);
    const Done handOver = [owner, done](QModbusReply *reply) {
        if (owner)
            done(reply);
        else if (reply)
            reply->deleteLater();
    };
    if (!owner)
        return false;
    if (LineGate *gate = of(device))
        return gate->submit(ask, handOver, retryCount, receiver);
    if (!device || qobject_cast<RtuClient *>(device))
        return false;
    // Over TCP once no earlier request to its module is in flight.
    return ModuleOrder::of(device)->send(ask, [handOver](QModbusReply *reply) {
        if (!reply) {
            handOver(nullptr);
        } else if (reply->isFinished()) {
            QMetaObject::invokeMethod(reply, [reply, handOver] { handOver(reply); }, Qt::QueuedConnection);
        } else {
            // A reply finished again (a connection closed while it is
            // handled) is not handled twice.
            auto link = std::make_shared<QMetaObject::Connection>();
            *link = connect(reply, &QModbusReply::finished, reply, [link, reply, handOver] {
                QObject::disconnect(*link);
                handOver(reply);
            });
        }
    });
}

void LineGate::attach(QModbusClient *device, bool serialLine, int retryCount)
{
    if (rtu)
        disconnect(rtu, nullptr, this, nullptr);
    abortOnLine();
    failWaiting();
    client = device;
    rtu = serialLine ? qobject_cast<RtuClient *>(device) : nullptr;
    serial = rtu != nullptr;
    retries = qMax(0, retryCount);
    if (!serial) {
        modules.clear();
        return;
    }
    connect(rtu, &RtuClient::answerReceived, this, &LineGate::onAnswer);
    connect(rtu, &RtuClient::answerHidden, this, &LineGate::onAnswerHidden);
    connect(rtu, &QModbusDevice::stateChanged, this, [this](QModbusDevice::State state) { onStateChanged(state); });
}

bool LineGate::isBusy() const
{
    return phase != Phase::Idle || !queue.isEmpty();
}

int LineGate::owed(int server) const
{
    if (server >= 0)
        return modules.value(server).owedCount();
    int all = 0;
    for (const ModuleDebts &module : modules)
        all += module.owedCount();
    return all;
}

int LineGate::maxSettleFrames(int retryCount)
{
    // Before its tries, and after them when they all timed out; in each
    // phase at most MaxUnproved + 1 answered.
    return maxTimeoutsBefore(retryCount) + TimeoutsAfter + 2 * (MaxUnproved + 1);
}

bool LineGate::submit(const Ask &ask, const Done &done, int retryCount, QObject *receiver)
{
    if (!rtu || rtu->state() != QModbusDevice::ConnectedState)
        return false;
    Job queued;
    queued.ask = ask;
    queued.done = done;
    queued.retriesLeft = retryCount < 0 ? retries : retryCount;
    queued.owner = receiver;
    queued.owned = receiver != nullptr;
    queued.askedAt = clock.elapsed();
    queue.append(queued);
    // One that must wait is told so now, not once the line is free.
    if (phase != Phase::Idle)
        waitEndOf(queue.size() - 1);
    pump();
    return true;
}

LineGate::Try LineGate::tryOf(const Ask &ask)
{
    Try tried;
    tried.server = ask.server;
    tried.pdu = rtuRequest(ask.unit, ask.write);
    tried.function = tried.pdu.functionCode();
    if (!ask.write)
        tried.answerBytes = rtuAnswerBytes(ask.unit.registerType(), int(ask.unit.valueCount()));
    tried.what = rtuRequestText(ask.unit, ask.write);
    return tried;
}

// The queued job that goes next: the first that its module does not
// wait with (nothing of the function it waits for goes to it). A job that
// must wait is told so once (a job asked once ends unsent, saying so) and
// holds nothing behind it: a broadcast, the module's other functions and
// the other modules go on. -1 when none may go; the wait timer wakes the
// gate when the first wait ends.
int LineGate::nextJob()
{
    qint64 wakeAt = -1;
    for (int i = 0; i < queue.size();) {
        if (queue.at(i).owned && !queue.at(i).owner) {
            queue.removeAt(i);   // its receiver is gone: nothing is sent
            continue;
        }
        const qint64 end = waitEndOf(i);
        if (end < 0)
            return i;
        if (end > 0) {
            wakeAt = wakeAt < 0 ? end : qMin(wakeAt, end);
            ++i;
        }
    }
    if (wakeAt >= 0)
        waitTimer->start(int(qBound<qint64>(1, wakeAt - clock.elapsed() + 1, maxLateMs + 1)));
    return -1;
}

// When the wait that holds the queued job at `at` ends: -1 when its module
// does not wait for its function, 0 when the job ended unsent (asked once).
// A job held is told once, at once, that its module waits and until when.
qint64 LineGate::waitEndOf(int at)
{
    Job &queued = queue[at];
    const int server = queued.ask.server;
    if (server == 0 || !modules.contains(server))
        return -1;
    ModuleDebts &module = modules[server];
    module.expire(clock.elapsed(), maxLateMs);
    const int function = tryOf(queued.ask).function;
    if (!module.waitsFor(function))
        return -1;
    if (queued.ask.once) {
        Job ended = queue.takeAt(at);
        ended.waits = true;
        QModbusReply *reply = failedReply(ended, QModbusDevice::TimeoutError, QStringLiteral("Request timeout."));
        QMetaObject::invokeMethod(
            this, [ended, reply] { ended.done ? ended.done(reply) : reply->deleteLater(); }, Qt::QueuedConnection);
        return 0;
    }
    const qint64 end = module.waitEnd(function);
    if (!queued.told) {
        queued.told = true;
        emit waitingForLate(server, int(qMax<qint64>(0, end - clock.elapsed())), function);
    }
    return end;
}

// Puts the next try on the line once it is free: the settling request or
// the job's own try, or else the next job.
void LineGate::pump()
{
    if (!rtu || rtu->state() != QModbusDevice::ConnectedState || onLineOpen)
        return;
    if (phase == Phase::Idle && nextJob() < 0)
        return;
    rtu->pull();
    if (onLineOpen)
        return;
    const int turnaround = lastBroadcastAt < 0 ? 0
                                               : int(lastBroadcastAt + BroadcastTurnaroundMs - clock.elapsed());
    if (const int wait = qMax(rtu->busyForMs(), turnaround)) {
        freeTimer->start(wait);
        return;
    }
    if (phase == Phase::Idle) {
        const int at = nextJob();
        if (at < 0)
            return;
        job = queue.takeAt(at);
        settleAfter = false;
        if (!startJob())
            return;
    }
    if (next.function == QModbusPdu::Invalid) {
        // Nothing a module could be asked (a write to input registers).
        finishJob(nullptr);
        return;
    }
    startTry(next);
}

// The job taken from the queue goes, settled first when its module owes
// what could pass for its answer. False when it ended or went back to wait.
bool LineGate::startJob()
{
    ModuleDebts *module = job.ask.server != 0 ? &modules[job.ask.server] : nullptr;
    if (!module || !module->needsSettling(tryOf(job.ask))) {
        phase = Phase::Asking;
        next = tryOf(job.ask);
        return true;
    }
    // A module that lacks the first way is asked another; one that is off,
    // the echo or a way of its silence, once: each of its frames holds the
    // line a whole time-out. A job back from a wait goes on with what it
    // had left.
    if (job.timeoutsLeft < 0) {
        job.off = module->isSilent();
        job.timeoutsLeft = job.off ? 1 : maxTimeoutsBefore(job.retriesLeft);
        job.unprovedLeft = MaxUnproved;
    }
    phase = Phase::Settling;
    module->startSettling();
    if (job.timeoutsLeft > 0 && nextSettleTry())
        return true;
    settleEnded();
    return false;
}

bool LineGate::nextSettleTry()
{
    ModuleDebts &module = modules[job.ask.server];
    return module.settleTry(tryOf(job.ask), ++lastEcho, &next, job.waited);
}

// The job's settling got no proof within what it may put on the line: a
// module that answers makes its requests of that function wait for its
// late answers, for each of its answers would renew its debts (so the
// wait ends within the bound of lateness of this settling's end);
// otherwise (a module that does not answer, or a job that waited once
// already) the job ends, unsent or after its tries failed, and the next
// tries the ways left.
void LineGate::settleEnded()
{
    ModuleDebts &module = modules[job.ask.server];
    const int function = tryOf(job.ask).function;
    module.endSettling(clock.elapsed(), maxLateMs);
    // What it owed may have come, or passed the bound, meanwhile: then the
    // request goes.
    module.expire(clock.elapsed(), maxLateMs);
    // A module that was off when the request began has had its one frame.
    const bool spent = job.off && module.isSilent() && job.timeoutsLeft == 0;
    if (!settleAfter && !spent && !module.needsSettling(tryOf(job.ask))) {
        job.unproved = false;
        phase = Phase::Asking;
        next = tryOf(job.ask);
        pump();
        return;
    }
    if (!settleAfter && !job.waited && module.answering() && module.waitEndsAt(function, maxLateMs) > clock.elapsed()) {
        waitForLate();
        return;
    }
    failUnsettled();
}

// Nothing of the job's function goes to its module until what it owes of
// it is past the bound of lateness or has come: every answer of it would
// renew its debts. The job waits at the head of the queue; one asked once
// ends unsent, saying so.
void LineGate::waitForLate()
{
    ModuleDebts &module = modules[job.ask.server];
    const int function = tryOf(job.ask).function;
    if (!module.waitsFor(function)) {
        module.startWaiting(function, module.waitEndsAt(function, maxLateMs));
        emit waitingForLate(job.ask.server, int(qMax<qint64>(0, module.waitEnd(function) - clock.elapsed())),
                            function);
    }
    if (job.ask.once) {
        job.waits = true;
        failUnsettled();
        return;
    }
    tryTimer->stop();
    onLineOpen = false;
    phase = Phase::Idle;
    job.waited = true;
    job.told = true;
    queue.prepend(job);
    job = Job();
    pump();
}

// The job ends unsent (or, after its tries, failed): its module could not
// be settled.
void LineGate::failUnsettled()
{
    finishJob(failedReply(job, QModbusDevice::TimeoutError, QStringLiteral("Request timeout.")));
}

void LineGate::startTry(const Try &tried)
{
    if (!rtu->transmit(tried.server, tried.pdu)) {
        finishJob(failedReply(job, QModbusDevice::WriteError, QStringLiteral("Write error")));
        return;
    }
    // A settling read that is the request's own frame is the request,
    // sent.
    if (!tried.settle || samePdu(tried.pdu, tryOf(job.ask).pdu))
        job.sent = true;
    onLine = tried;
    onLine.sentAt = clock.elapsed();
    onLineOpen = true;
    ++tryNumber;
    if (tried.server == 0) {
        // Nobody answers a broadcast.
        onLineOpen = false;
        // The modules' turn starts once the frame is off the wire.
        lastBroadcastAt = clock.elapsed() + rtu->wireMs(frameBytes(tried.pdu));
        auto *reply = new QModbusReply(QModbusReply::Broadcast, 0, rtu);
        reply->setFinished(true);
        finishJob(reply);
        return;
    }
    // The time-out is the module's: the frames' time on the wire is added.
    const int wire = rtu->wireMs(frameBytes(tried.pdu) + answerFrameBytes(tried));
    tryTimer->start(qMax(1, client ? client->timeout() : 1000) + wire);
}

void LineGate::onAnswer(int server, const QModbusResponse &answer)
{
    heardAt[server] = clock.elapsed();
    if (phase != Phase::Idle && server == job.ask.server)
        job.heard = true;
    ModuleDebts &module = modules[server];
    // What is past the bound by now is owed no more.
    module.expire(clock.elapsed(), maxLateMs);
    if (!onLineOpen || server != onLine.server || !ModuleDebts::fits(onLine, answer)) {
        drained(server, answer);
        return;
    }
    // An answer that fits what it was asked: the module answers.
    module.heard(clock.elapsed());
    heardBack(server);
    if (!onLine.settle) {
        tryTimer->stop();
        onLineOpen = false;
        module.take(onLine, answer);
        finishJob(replyOf(job, answer));
        return;
    }
    const ModuleDebts::Proof proof = module.settle(onLine, answer);
    if (proof == ModuleDebts::Proof::NotItsShape) {
        drained(server, answer);
        return;
    }
    tryTimer->stop();
    onLineOpen = false;
    if (proof == ModuleDebts::Proof::Unproved) {
        // Its answer or an owed one: another way, a few times at most.
        job.unproved = true;
        if (job.unprovedLeft > 0 && nextSettleTry()) {
            --job.unprovedLeft;
            pump();
        } else {
            settleEnded();
        }
        return;
    }
    job.unproved = false;
    if (settleAfter) {
        failUnsettled();
        return;
    }
    phase = Phase::Asking;
    next = tryOf(job.ask);
    pump();
}

// Something came from module `server`: a request that found it off and
// got the one frame of a module that answers nothing gets, from now on,
// what a request to a module that answers gets, so that a frame lost
// right after its return costs a settling try, not the wait for its late
// answers.
void LineGate::heardBack(int server)
{
    if (phase == Phase::Idle || settleAfter || !job.off || server != job.ask.server
        || modules.value(server).isSilent())
        return;
    job.off = false;
    if (phase == Phase::Settling)
        job.timeoutsLeft = qMax(0, maxTimeoutsBefore(job.retriesLeft) - job.timedOutBefore);
}

// An answer no try on the line takes: an owed one is told as late when
// it is known whose; one that nothing owed explains, or that came past the
// bound, is told as such, and when of the job's module and nothing owed
// explains it, is what came instead of its answer.
void LineGate::drained(int server, const QModbusResponse &answer)
{
    ModuleDebts &module = modules[server];
    const bool waited = module.isWaiting();
    // What came from the module asked instead of its answer is told as the
    // request's failure.
    const bool asked = phase == Phase::Asking && onLineOpen && server == onLine.server;
    Try paid;
    const ModuleDebts::Paid owed = module.pay(answer, clock.elapsed(), asked, &paid);
    // An owed answer shows the module answers; one of no shape asked, not.
    if (owed != ModuleDebts::Paid::Nothing) {
        module.heard(clock.elapsed());
        heardBack(server);
    }
    if (owed == ModuleDebts::Paid::Named)
        emit answeredLate(server, paid.what, int(clock.elapsed() - paid.sentAt));
    if (owed == ModuleDebts::Paid::PastBound)
        emit unexplainedAnswer(server, rtuAnswerText(answer));
    if (owed != ModuleDebts::Paid::Nothing) {
        // What it owed may all have come: what waited for it goes.
        if (waited && phase == Phase::Idle)
            pump();
        return;
    }
    if (!asked)
        emit unexplainedAnswer(server, rtuAnswerText(answer));
    if (phase == Phase::Asking && onLineOpen && (asked || job.mismatch.isEmpty()))
        job.mismatch = mismatchText(onLine, server, answer);
}

void LineGate::onTryTimeout()
{
    const quint64 number = tryNumber;
    // Bytes that came while the event loop was busy are looked at first.
    if (rtu)
        rtu->pull();
    if (!onLineOpen || tryNumber != number)
        return;
    onLineOpen = false;
    ModuleDebts &module = modules[onLine.server];
    module.owe(onLine);
    if (onLine.settle) {
        module.unanswered(onLine);
        if (!settleAfter)
            ++job.timedOutBefore;
        if (--job.timeoutsLeft > 0 && nextSettleTry())
            pump();
        else
            settleEnded();
        return;
    }
    // A module that is off gets one try a request, and no settling after
    // it, until something comes from it again: its frames would hold the
    // other modules' requests back a time-out each.
    const bool off = module.isSilent();
    if (job.retriesLeft > 0 && !off) {
        --job.retriesLeft;
        next = tryOf(job.ask);
        pump();
        return;
    }
    if (off || job.ask.once || (job.heard && !job.mismatch.isEmpty())) {
        finishJob(failedReply(job, QModbusDevice::TimeoutError, QStringLiteral("Request timeout.")));
        return;
    }
    // No try answered: a settling request tells a module that does not
    // answer from a frame lost on the line; a second, by another way, a
    // module that lacks the first.
    settleAfter = true;
    phase = Phase::Settling;
    job.timeoutsLeft = TimeoutsAfter;
    job.unprovedLeft = MaxUnproved;
    module.startSettling();
    if (nextSettleTry())
        pump();
    else
        failUnsettled();
}

QModbusReply *LineGate::replyOf(const Job &ended, const QModbusResponse &answer) const
{
    auto *reply = new QModbusReply(QModbusReply::Common, ended.ask.server, rtu);
    reply->setProperty(HeardProperty, true);
    reply->setRawResult(answer);
    if (answer.isException()) {
        reply->setError(QModbusDevice::ProtocolError, QStringLiteral("Modbus Exception Response."));
        return reply;
    }
    reply->setResult(ended.ask.write ? ended.ask.unit : rtuReadResult(ended.ask.unit, answer));
    reply->setFinished(true);
    return reply;
}

// The failure of the job on the line: whether its module answered anything
// for it, whether its own request went out, and what came instead of its
// answer.
QModbusReply *LineGate::failedReply(const Job &ended, int error, const QString &text) const
{
    auto *reply = new QModbusReply(QModbusReply::Common, ended.ask.server, rtu);
    reply->setProperty(HeardProperty, ended.heard);
    if (!ended.sent) {
        // "Answers" only of a module from which something came since the
        // request was asked; "did not answer" with the time of its last
        // answer when that came within the bound of lateness before.
        const auto module = modules.constFind(ended.ask.server);
        const qint64 lastHeard = heardAt.value(ended.ask.server, -1);
        NotSentWhy why = NotSentWhy::Silent;
        if (ended.waits && module != modules.cend()) {
            why = NotSentWhy::Waiting;
            reply->setProperty(ReplyWaitMsProperty,
                               int(qMax<qint64>(0, module->waitEnd(tryOf(ended.ask).function) - clock.elapsed())));
        } else if ((ended.unproved || ended.waited) && lastHeard >= ended.askedAt) {
            why = NotSentWhy::Unproved;
        } else if (ended.heard) {
            why = NotSentWhy::Late;
        } else if (module != modules.cend() && module->lastLateAt() >= 0
                   && module->lastLateAt() >= ended.askedAt - maxLateMs) {
            // Its answers came late within the bound: it is slow, not off.
            why = NotSentWhy::Slow;
            reply->setProperty(ReplyLastAnswerMsProperty, int(clock.elapsed() - module->lastLateAt()));
        } else if (lastHeard >= 0 && lastHeard >= ended.askedAt - maxLateMs) {
            why = NotSentWhy::Unanswered;
            reply->setProperty(ReplyLastAnswerMsProperty, int(clock.elapsed() - lastHeard));
        }
        reply->setProperty(ReplyNotSentProperty, int(why));
    }
    if (!ended.mismatch.isEmpty() && error == QModbusDevice::TimeoutError) {
        reply->setProperty(ReplyMismatchProperty, ended.mismatch);
        reply->setError(QModbusDevice::Error(error), QStringLiteral("Unexpected response."));
        return reply;
    }
    reply->setError(QModbusDevice::Error(error), text);
    return reply;
}

// Ends the job on the line: `done` hears of it (null: never sent), and the
// next one goes.
void LineGate::finishJob(QModbusReply *reply)
{
    tryTimer->stop();
    onLineOpen = false;
    phase = Phase::Idle;
    settleAfter = false;
    const Job ended = job;
    job = Job();
    if (ended.owned && !ended.owner) {
        if (reply)
            reply->deleteLater();
    } else if (ended.done) {
        ended.done(reply);
    }
    pump();
}

void LineGate::onStateChanged(int state)
{
    if (state != QModbusDevice::UnconnectedState && state != QModbusDevice::ClosingState)
        return;
    abortOnLine();
    failWaiting();
}

// The request on the line ends as cut short; its try may still be
// answered on the line.
void LineGate::abortOnLine()
{
    freeTimer->stop();
    if (phase == Phase::Idle)
        return;
    if (onLineOpen)
        modules[onLine.server].owe(onLine);
    onLineOpen = false;
    tryTimer->stop();
    const Job ended = job;
    job = Job();
    phase = Phase::Idle;
    settleAfter = false;
    QModbusReply *reply = failedReply(ended, QModbusDevice::ReplyAbortedError, QStringLiteral("Reply aborted."));
    if (ended.owned && !ended.owner)
        reply->deleteLater();
    else if (ended.done)
        ended.done(reply);
}

// Requests that wait for a line that closed were never sent.
void LineGate::failWaiting()
{
    const QList<Job> dropped = queue;
    queue.clear();
    for (const Job &waitingJob : dropped) {
        if (waitingJob.done && (!waitingJob.owned || waitingJob.owner))
            waitingJob.done(nullptr);
    }
}

// An answer of the shape of the try on the line, from its module, came
// within a broken frame that started as an answer asked of `under` (cut
// short, its CRC wrong, or noise that starts like one) and was not taken:
// it may be that frame's data. Most likely it was this try's answer right
// behind the broken one: the try ends unanswered now, as on its time-out
// (it stays owed, so its answer, should it still come, is no other's), and
// the retry goes at once. The last try waits out its time-out (were the
// frame data, its answer may still come), and its failure says what
// became of its answer.
void LineGate::onAnswerHidden(int server, const QModbusResponse &answer, int under)
{
    if (phase != Phase::Asking || !onLineOpen || onLine.settle || server != onLine.server
        || !ModuleDebts::fits(onLine, answer))
        return;
    job.heard = true;
    if (job.retriesLeft > 0) {
        tryTimer->stop();
        onTryTimeout();
        return;
    }
    const Done done = job.done;
    job.done = [done, under](QModbusReply *reply) {
        if (reply && reply->error() == QModbusDevice::TimeoutError && sent(reply))
            reply->setProperty(ReplyHiddenProperty, under);
        if (done)
            done(reply);
    };
}
