#include "registerpoll.h"

#include <QEvent>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include "registerwalk.h"

RegisterPoll::RegisterPoll(int panelCode, QObject *parent)
    : QObject(parent)
    , code(panelCode)
    , timer(new QTimer(this))
    , panel(qobject_cast<QWidget *>(parent))
{
    timer->setInterval(MinimumPeriod);
    connect(timer, &QTimer::timeout, this, &RegisterPoll::tick);
    if (panel)
        panel->installEventFilter(this);
}

void RegisterPoll::setPeriod(int ms)
{
    wanted = ms;
    timer->setInterval(qMax(ms, minimum));
}

int RegisterPoll::period() const
{
    return timer->interval();
}

void RegisterPoll::setFloor(int ms)
{
    minimum = qMax(ms, int(MinimumPeriod));
    setPeriod(wanted);
}

void RegisterPoll::setSingleShot(bool once)
{
    timer->setSingleShot(once);
}

void RegisterPoll::start()
{
    // A read left unanswered by an earlier run does not hold up this one,
    // unless the poll is paced: then it is waited for.
    if (!paced)
        inFlight = QModbusDataUnit();
    skipped = 0;
    running = true;
    timer->start();
}

void RegisterPoll::stop()
{
    timer->stop();
    running = false;
    halted = true;
}

void RegisterPoll::setPass(RegisterWalk *walk, const std::function<QList<QModbusDataUnit>()> &reads)
{
    passWalk = walk;
    passReads = reads;
}

bool RegisterPoll::busy() const
{
    return passWalk ? passWalk->isRunning() : inFlight.isValid();
}

bool RegisterPoll::isActive() const
{
    return running && (paced || timer->isActive());
}

void RegisterPoll::tick()
{
    halted = false;
    emit ticked();
    if (halted || (!request && !passWalk))
        return;
    if (busy()) {
        if (paced && !passWalk && inFlight.isValid()) {
            // Rests until the read out is answered.
            timer->stop();
            return;
        }
        if (skipLimit == 0 || skipped < skipLimit) {
            ++skipped;
            return;
        }
        // The read is lost: a late answer to it is still shown, but no
        // longer holds the poll.
        inFlight = QModbusDataUnit();
    }
    if (passWalk) {
        const QList<QModbusDataUnit> reads = passReads();
        if (reads.isEmpty())
            return;
        skipped = 0;
        passWalk->start(reads);
        return;
    }
    const QModbusDataUnit unit = request();
    if (!unit.isValid())
        return;
    inFlight = unit;
    skipped = 0;
    if (paced)
        timer->stop();
    if (code >= 0)
        emit setCurrentModul(code);
    emit readDataUnit(unit);
}

// The read in flight is answered or has failed.
void RegisterPoll::freed()
{
    inFlight = QModbusDataUnit();
    skipped = 0;
    if (paced && running)
        timer->start();
}

bool RegisterPoll::takeReply(const QModbusDataUnit &reply)
{
    if (!inFlight.isValid() || reply.registerType() != inFlight.registerType()
        || reply.startAddress() != inFlight.startAddress())
        return false;
    freed();
    return true;
}

bool RegisterPoll::periodFromText(const QString &text, int *ms)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok || value < MinimumPeriod)
        return false;
    *ms = value;
    return true;
}

bool RegisterPoll::acceptPeriodText(QWidget *parent, const QString &text, int *ms)
{
    if (periodFromText(text, ms))
        return true;
    QMessageBox::warning(parent, QStringLiteral("Авто опрос"),
                         QStringLiteral("Интервал опроса должен быть целым числом не меньше 50 мс"));
    return false;
}

bool RegisterPoll::takeFailure(const QModbusDataUnit &request)
{
    return takeReply(request);
}

bool RegisterPoll::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == panel) {
        // A hidden tab keeps polling; a closed panel or a hidden window does not.
        if (event->type() == QEvent::Close)
            stop();
        else if (event->type() == QEvent::Hide && !panel->window()->isVisible())
            stop();
    }
    return QObject::eventFilter(watched, event);
}
