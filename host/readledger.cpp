/*
 * Tracks for one window which registers were answered and which a running pass holds. Answers add
 * keys to a set and failures remove them; held lists lie over that set unchanged, so release()
 * uncovers what was answered meanwhile. gap() weighs both. heard() and answeredLate() track a
 * silent module separately.
 */
#include "readledger.h"

#include <QMainWindow>
#include <QWidget>

#include <algorithm>

const QString ReadUnderWayText = QStringLiteral("Идет чтение параметров модуля, повторите запись после чтения");

namespace {

// Id 1, type 4, register 0x10 gives 0x140010; only the id's low eight bits count.
quint32 key(int id, QModbusDataUnit::RegisterType type, int address)
{
    return quint32(id & 0xFF) << 20 | quint32(type & 0xF) << 16 | quint32(address & 0xFFFF);
}

bool listed(const QList<QModbusDataUnit> &units, int type, int address)
{
    for (const QModbusDataUnit &unit : units) {
        if (type == int(unit.registerType()) && address >= unit.startAddress()
            && address < unit.startAddress() + int(unit.valueCount()))
            return true;
    }
    return false;
}

} // namespace

ReadLedger::ReadLedger(QObject *window)
    : QObject(window)
{
}

// The nearest widget up the parent chain decides the window. As the window's direct child, the
// ledger is found again by later calls and dies with it.
ReadLedger *ReadLedger::of(const QObject *object)
{
    for (const QObject *o = object; o; o = o->parent()) {
        const auto *widget = qobject_cast<const QWidget *>(o);
        if (!widget)
            continue;
        QWidget *window = widget->window();
        if (!window || qobject_cast<QMainWindow *>(window))
            return nullptr;
        if (auto *ledger = window->findChild<ReadLedger *>(QString(), Qt::FindDirectChildrenOnly))
            return ledger;
        return new ReadLedger(window);
    }
    return nullptr;
}

void ReadLedger::answered(int id, const QModbusDataUnit &unit)
{
    // A unit claiming four registers but carrying two values marks two.
    const int count = qMin(int(unit.valueCount()), unit.values().size());
    for (int i = 0; i < count && unit.startAddress() + i <= 0xFFFF; ++i)
        read.insert(key(id, unit.registerType(), unit.startAddress() + i));
}

void ReadLedger::forget(int id, const QModbusDataUnit &unit)
{
    for (int i = 0; i < int(unit.valueCount()) && unit.startAddress() + i <= 0xFFFF; ++i)
        read.remove(key(id, unit.registerType(), unit.startAddress() + i));
}

void ReadLedger::forget(const QList<QModbusDataUnit> &units)
{
    for (auto it = read.begin(); it != read.end();) {
        // The id bits are left out, so the register goes for every module.
        if (listed(units, int(*it >> 16 & 0xF), int(*it & 0xFFFF)))
            it = read.erase(it);
        else
            ++it;
    }
}

void ReadLedger::hold(const QObject *reader, const QList<QModbusDataUnit> &units)
{
    // A reader that goes away mid-pass holds nothing any more.
    if (!watched.contains(reader)) {
        // Keeps it to one connection per reader, however many passes it runs.
        watched.insert(reader);
        connect(reader, &QObject::destroyed, this, [this, reader] {
            held.remove(reader);
            watched.remove(reader);
        });
    }
    held.insert(reader, units);
}

// The watched set stays, as its connections do; emptying it would connect a reader twice.
void ReadLedger::clear()
{
    read.clear();
    held.clear();
    silent = 0;
}

void ReadLedger::heard(int id, bool answered)
{
    if (!answered)
        silent = id;
    else if (silent == id)
        silent = 0;
}

void ReadLedger::answeredLate(int ms)
{
    if (silent == 0)
        return;
    const int id = silent;
    // Cleared before the signal, so slots already see no silent module.
    silent = 0;
    emit lateAnswer(id, ms);
}

void ReadLedger::release(const QObject *reader)
{
    held.remove(reader);
}

// Unread outranks Reading: with register 10 held and 11 never answered, the result is Unread. An
// empty list gives None.
ReadLedger::Gap ReadLedger::gap(int id, const QList<QModbusDataUnit> &units) const
{
    Gap gap = Gap::None;
    for (const QModbusDataUnit &unit : units) {
        for (int i = 0; i < int(unit.valueCount()); ++i) {
            const int address = unit.startAddress() + i;
            if (address > 0xFFFF)
                return Gap::Unread;
            const bool isHeld = std::any_of(held.cbegin(), held.cend(), [&unit, address](const QList<QModbusDataUnit> &pass) {
                return listed(pass, int(unit.registerType()), address);
            });
            // Held comes before the set: a register answered earlier still counts as being read
            // during a pass.
            if (isHeld)
                gap = Gap::Reading;
            else if (!read.contains(key(id, unit.registerType(), address)))
                return Gap::Unread;
        }
    }
    return gap;
}
