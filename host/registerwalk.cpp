#include "registerwalk.h"

#include <algorithm>

#include <QStringList>
#include <QTimer>

#include "convert.h"
#include "dataunits.h"
#include "readledger.h"

namespace {

// At most this many given-up reads are remembered; a read older than that
// has long been answered or timed out.
const int StaleLimit = 8;

bool sameRead(const QModbusDataUnit &a, const QModbusDataUnit &b)
{
    return a.isValid() && a.registerType() == b.registerType() && a.startAddress() == b.startAddress();
}

QString registerText(const QModbusDataUnit &unit)
{
    return QStringLiteral("регистр 0x") + toHex(quint32(unit.startAddress()), 4);
}

} // namespace

const QString RegisterWalk::CleanReadText = QStringLiteral("чтение завершено без ошибок");

QString RegisterWalk::moduleSilentText(int id)
{
    return QStringLiteral("Модуль ID:%1 не отвечает").arg(id);
}

RegisterWalk::RegisterWalk(int panelCode, QObject *parent)
    : QObject(parent)
    , code(panelCode)
    , stepTimer(new QTimer(this))
{
    stepTimer->setSingleShot(true);
    stepTimer->setTimerType(Qt::PreciseTimer);
    stepTimer->setInterval(1);
    connect(stepTimer, &QTimer::timeout, this, &RegisterWalk::onStep);
}

void RegisterWalk::setStepInterval(int ms)
{
    stepTimer->setInterval(qMax(0, ms));
}

int RegisterWalk::stepInterval() const
{
    return stepTimer->interval();
}

void RegisterWalk::setTimeLimit(int ms)
{
    if (ms <= 0) {
        delete limitTimer;
        limitTimer = nullptr;
        return;
    }
    if (!limitTimer) {
        limitTimer = new QTimer(this);
        limitTimer->setSingleShot(true);
        connect(limitTimer, &QTimer::timeout, this, [this] {
            if (!running)
                return;
            stop();
            emit timedOut();
        });
    }
    limitTimer->setInterval(ms);
}

void RegisterWalk::start(const QList<QModbusDataUnit> &reads)
{
    stop();
    list = reads;
    failed.clear();
    silentId = 0;
    lateMs = 0;
    silentStatus.clear();
    next = 0;
    running = true;
    // Until the pass ends, what it reads is not yet shown.
    if (ReadLedger *ledger = ReadLedger::of(this)) {
        if (holdsPass)
            ledger->hold(this, list);
        connect(ledger, &ReadLedger::lateAnswer, this, &RegisterWalk::onLateAnswer, Qt::UniqueConnection);
    }
    stepTimer->start();
    if (limitTimer)
        limitTimer->start();
}

void RegisterWalk::stop()
{
    if (running)
        forgetPass();
    stepTimer->stop();
    if (limitTimer)
        limitTimer->stop();
    running = false;
    if (inFlight.isValid()) {
        stale.append(inFlight);
        if (stale.size() > StaleLimit)
            stale.removeFirst();
    }
    inFlight = QModbusDataUnit();
}

void RegisterWalk::onStep()
{
    if (!running || inFlight.isValid())
        return;
    if (next >= list.size()) {
        finish();
        return;
    }
    inFlight = list.at(next++);
    emit setCurrentModul(code);
    emit readDataUnit(inFlight);
}

void RegisterWalk::finish()
{
    running = false;
    if (limitTimer)
        limitTimer->stop();
    if (ReadLedger *ledger = ReadLedger::of(this))
        ledger->release(this);
    // A failure named on the status goes once a pass has read it well,
    // before what the panel shows on finished().
    const bool wasNamed = !named.isEmpty();
    for (const QModbusDataUnit &unit : qAsConst(list)) {
        const auto same = [&unit](const QModbusDataUnit &other) { return sameRead(other, unit); };
        if (std::none_of(failed.cbegin(), failed.cend(), same))
            named.erase(std::remove_if(named.begin(), named.end(), same), named.end());
    }
    if (failed.isEmpty() && wasNamed && named.isEmpty())
        emit sendStatus(CleanReadText);
    if (!failed.isEmpty())
        named = failed;
    emit finished();
    if (failed.isEmpty())
        return;
    QStringList addresses;
    for (const QModbusDataUnit &unit : qAsConst(failed))
        addresses << QStringLiteral("0x") + toHex(quint32(unit.startAddress()), 4);
    silentStatus = QStringLiteral("ошибка чтения, %1 %2")
                       .arg(failed.size() == 1 ? QStringLiteral("регистр") : QStringLiteral("регистры"),
                            addresses.join(QStringLiteral(", ")));
    emit sendStatus(silentText() + silentStatus);
}

QString RegisterWalk::silentText() const
{
    if (silentId <= 0)
        return QString();
    if (lateMs > 0)
        return QStringLiteral("Ответ модуля ID:%1 пришел через %2 мс, позже таймаута, ").arg(silentId).arg(lateMs);
    return moduleSilentText(silentId) + QStringLiteral(", ");
}

// What the status said of a module that answered no try is not so: it
// answered, too late. Said once more, as it was.
void RegisterWalk::onLateAnswer(int id, int ms)
{
    if (running || id != silentId || silentStatus.isEmpty() || lateMs > 0)
        return;
    lateMs = ms;
    emit sendStatus(silentText() + silentStatus);
}

// A pass that ended before its last read leaves nothing that counts as
// read: what it did read may never have been shown.
void RegisterWalk::forgetPass()
{
    if (!holdsPass)
        return;
    if (ReadLedger *ledger = ReadLedger::of(this)) {
        ledger->forget(list);
        ledger->release(this);
    }
}

bool RegisterWalk::takeStale(const QModbusDataUnit &unit)
{
    // Answers come in the order the reads went out: the oldest given-up
    // read of that register is the one answered.
    for (int i = 0; i < stale.size(); ++i) {
        if (sameRead(stale.at(i), unit)) {
            stale.erase(stale.begin(), stale.begin() + i + 1);
            return true;
        }
    }
    return false;
}

bool RegisterWalk::takeReply(const QModbusDataUnit &reply)
{
    if (takeStale(reply)) {
        // Swallowed, never shown: the road counted it as read when it
        // came, and it is not.
        ReadLedger *ledger = holdsPass ? ReadLedger::of(this) : nullptr;
        if (ledger)
            ledger->forget({reply});
        return true;
    }
    if (!sameRead(inFlight, reply))
        return false;
    const QModbusDataUnit asked = inFlight;
    inFlight = QModbusDataUnit();
    // Answers come in order: a given-up read not answered by now never will be.
    stale.clear();

    const int asking = int(asked.valueCount());
    const int got = unitLength(reply);
    if (got < asking)
        emit sendStatus(QStringLiteral("неверная длина ответа, %1 (ожидалось %2, получено %3)")
                            .arg(registerText(asked))
                            .arg(asking)
                            .arg(got));
    if (got > 0) {
        QModbusDataUnit kept(asked.registerType(), asked.startAddress(), reply.values().mid(0, qMin(got, asking)));
        store[int(asked.registerType())].insert(asked.startAddress(), kept);
    }
    advance();
    return true;
}

bool RegisterWalk::takeFailure(const QModbusDataUnit &request)
{
    if (takeStale(request))
        return true;
    if (!sameRead(inFlight, request))
        return false;
    const QModbusDataUnit asked = inFlight;
    inFlight = QModbusDataUnit();
    stale.clear();
    failed.append(asked);
    // A module that answered none of the tries of a read is asked nothing
    // more in this pass: every read would wait as long for nothing. The
    // next pass asks again.
    ReadLedger *ledger = ReadLedger::of(this);
    silentId = ledger ? ledger->silentModule() : 0;
    if (silentId > 0 && onFailure == ContinueOnFailure) {
        const QList<QModbusDataUnit> rest = list.mid(next);
        failed.append(rest);
        ledger->forget(rest);
        next = list.size();
    }
    if (onFailure == StopOnFailure) {
        running = false;
        forgetPass();
        named = failed;
        silentStatus = QStringLiteral("ошибка чтения, %1, чтение остановлено").arg(registerText(asked));
        emit sendStatus(silentText() + silentStatus);
        emit progress(next, list.size());
        return true;
    }
    emit sendStatus(QStringLiteral("ошибка чтения, %1").arg(registerText(asked)));
    advance();
    return true;
}

void RegisterWalk::advance()
{
    emit progress(next, list.size());
    if (!running)
        return;
    if (next >= list.size())
        finish();
    else
        stepTimer->start();
}

const QMap<int, QModbusDataUnit> &RegisterWalk::replies(QModbusDataUnit::RegisterType type) const
{
    static const QMap<int, QModbusDataUnit> none;
    const auto it = store.constFind(int(type));
    return it == store.constEnd() ? none : it.value();
}

bool RegisterWalk::word(int address, quint16 *value, QModbusDataUnit::RegisterType type) const
{
    const QMap<int, QModbusDataUnit> &units = replies(type);
    const auto it = units.constFind(address);
    if (it == units.constEnd() || it->values().isEmpty())
        return false;
    *value = it->values().at(0);
    return true;
}

bool RegisterWalk::hasRead(const QList<QModbusDataUnit> &units) const
{
    for (const QModbusDataUnit &unit : units) {
        const QMap<int, QModbusDataUnit> &kept = replies(unit.registerType());
        const int end = unit.startAddress() + int(unit.valueCount());
        for (int address = unit.startAddress(); address < end; ++address) {
            // The kept answer that starts at or before the address.
            auto it = kept.upperBound(address);
            if (it == kept.constBegin())
                return false;
            --it;
            if (address >= it.key() + it->values().size())
                return false;
        }
    }
    return true;
}

void RegisterWalk::clearReplies()
{
    store.clear();
}
