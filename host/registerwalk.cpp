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

// Whether `read` asks for a register that `write` writes.
bool overlaps(const QModbusDataUnit &read, const QModbusDataUnit &write)
{
    return read.registerType() == write.registerType()
           && read.startAddress() < write.startAddress() + int(write.valueCount())
           && write.startAddress() < read.startAddress() + int(read.valueCount());
}

bool sameUnit(const QModbusDataUnit &a, const QModbusDataUnit &b)
{
    return sameRead(a, b) && a.valueCount() == b.valueCount();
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
    hearPanelWrites();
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
    inFlightOvertaken = false;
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

// The panel's writes, heard from the first pass on: by then the panel
// has been built and wired.
void RegisterWalk::hearPanelWrites()
{
    if (hearsWrites || !parent())
        return;
    hearsWrites = true;
    const QMetaObject *panel = parent()->metaObject();
    if (panel->indexOfSignal("writeDataUnit(QModbusDataUnit)") >= 0)
        connect(parent(), SIGNAL(writeDataUnit(QModbusDataUnit)), this, SLOT(onPanelWrite(QModbusDataUnit)));
    if (panel->indexOfSignal("writePackets(QList<QModbusDataUnit>)") >= 0)
        connect(parent(), SIGNAL(writePackets(QList<QModbusDataUnit>)), this,
                SLOT(onPanelWrites(QList<QModbusDataUnit>)));
}

void RegisterWalk::onPanelWrite(const QModbusDataUnit &unit)
{
    onPanelWrites({unit});
}

// The reads of the pass that have gone out and share a register with the
// writes go again at the end of the pass (once, however many writes), and
// what they brought is not kept: it may be what the module held before.
void RegisterWalk::onPanelWrites(const QList<QModbusDataUnit> &units)
{
    if (!running)
        return;
    for (int i = 0; i < next; ++i) {
        const QModbusDataUnit read = list.at(i);
        if (std::none_of(units.cbegin(), units.cend(), [&read](const QModbusDataUnit &w) { return overlaps(read, w); }))
            continue;
        if (sameUnit(read, inFlight))
            inFlightOvertaken = true;
        store[int(read.registerType())].remove(read.startAddress());
        const auto same = [&read](const QModbusDataUnit &other) { return sameUnit(other, read); };
        if (std::none_of(list.cbegin() + next, list.cend(), same))
            list.append(read);
    }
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
    // A write handed over after this read went out may have changed what
    // it brought: the read again brings what counts.
    const bool overtaken = inFlightOvertaken;
    inFlightOvertaken = false;
    if (overtaken) {
        advance();
        return true;
    }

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
    // Read again and answered: an earlier failure of this read in the
    // pass no longer stands.
    failed.erase(std::remove_if(failed.begin(), failed.end(),
                                [&asked](const QModbusDataUnit &f) { return sameUnit(f, asked); }),
                 failed.end());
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
    inFlightOvertaken = false;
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
