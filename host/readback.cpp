/*
 * Sends a write, then has a register walk fetch what the module holds. write() emits the unit and
 * goes on to read(), which sets the pass and starts the walk; answered() later matches that pass
 * against the walk's replies and failures.
 */
#include "readback.h"

#include <QScopedPointer>

#include <algorithm>

#include "userwrite.h"

namespace {

bool sameRead(const QModbusDataUnit &a, const QModbusDataUnit &b)
{
    return a.registerType() == b.registerType() && a.startAddress() == b.startAddress()
           && a.valueCount() == b.valueCount();
}

} // namespace

ReadBack::ReadBack(RegisterWalk *walk)
    : QObject(walk)
    , m_walk(walk)
{
}

RegisterWalk *ReadBack::newWalk(int panelCode, QObject *panel)
{
    auto *walk = new RegisterWalk(panelCode, panel);
    walk->setFailurePolicy(RegisterWalk::ContinueOnFailure);
    walk->setHoldsPass(false);
    return walk;
}

void ReadBack::write(const QModbusDataUnit &unit, bool user, const QList<QModbusDataUnit> &reads)
{
    {
        // The mark must exist while the signal is emitted and is gone before the read back starts;
        // without `user` the pointer is null.
        QScopedPointer<UserWrite> mark(user ? new UserWrite : nullptr);
        emit writeDataUnit(unit);
    }
    // The registers written, as a read of them.
    read(reads.isEmpty() ? QList<QModbusDataUnit>{QModbusDataUnit(unit.registerType(), unit.startAddress(),
                                                                   unit.valueCount())}
                         : reads);
}

void ReadBack::read(const QList<QModbusDataUnit> &asked)
{
    // start() drops the unfinished reads of a running pass, so they stay listed: with 601 under
    // way, a write to 602 reads both.
    if (!m_walk->isRunning())
        pass.clear();
    for (const QModbusDataUnit &unit : asked) {
        if (std::none_of(pass.cbegin(), pass.cend(), [&unit](const QModbusDataUnit &p) { return sameRead(p, unit); }))
            pass << unit;
    }
    // Only this pass's answers count: a reply that brought nothing leaves
    // nothing of an earlier one standing.
    m_walk->clearReplies();
    m_walk->start(pass);
}

QMap<int, QModbusDataUnit> ReadBack::answered(QModbusDataUnit::RegisterType type) const
{
    const QList<QModbusDataUnit> failed = m_walk->failedReads();
    const QMap<int, QModbusDataUnit> &kept = m_walk->replies(type);
    QMap<int, QModbusDataUnit> answers;
    for (const QModbusDataUnit &read : pass) {
        if (read.registerType() != type || !kept.contains(read.startAddress()))
            continue;
        // A failed read is left out even if a reply is kept under the same start address.
        if (std::any_of(failed.cbegin(), failed.cend(), [&read](const QModbusDataUnit &f) { return sameRead(f, read); }))
            continue;
        answers.insert(read.startAddress(), kept.value(read.startAddress()));
    }
    return answers;
}
