/*
 * Records what a panel signals and plays the module that answers it. Signals are connected by
 * signature; a read is noted, then passed to answer(), directly or from a zero timer, which picks
 * a rule, collects values from the register image and ends in reply(), fail() or the `late` list.
 * The module named last is kept in `id` and travels with each delayed answer. waitIdle() watches
 * the count of answers due and the panel's register walks.
 */
#include "panelrecorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QTimer>

#include "registerwalk.h"

namespace {

QString typeName(QModbusDataUnit::RegisterType type)
{
    switch (type) {
    case QModbusDataUnit::DiscreteInputs: return QStringLiteral("DI");
    case QModbusDataUnit::Coils: return QStringLiteral("CO");
    case QModbusDataUnit::InputRegisters: return QStringLiteral("IR");
    case QModbusDataUnit::HoldingRegisters: return QStringLiteral("HR");
    default: return QStringLiteral("??");
    }
}

} // namespace

QString hex4(int value)
{
    // Four digits is the least width: 0x20a gives "020A", while 0x12345 keeps all five digits.
    return QString("%1").arg(value, 4, 16, QChar('0')).toUpper();
}

QString describeRead(const QModbusDataUnit &unit)
{
    return QString("%1 %2 x%3").arg(typeName(unit.registerType()), hex4(unit.startAddress())).arg(unit.valueCount());
}

QString describeWrite(const QModbusDataUnit &unit)
{
    QString s = typeName(unit.registerType()) + " " + hex4(unit.startAddress());
    for (quint16 v : unit.values())
        s += "=" + hex4(v);
    return s;
}

// A null panel is accepted: hasSignal() is then false each time and nothing is connected.
PanelRecorder::PanelRecorder(QObject *panel)
    : target(panel)
{
    // Only what the panel declares: a panel without writePackets, say, is
    // still recorded for the rest.
    if (hasSignal("setCurrentID(int)"))
        connect(panel, SIGNAL(setCurrentID(int)), this, SLOT(onId(int)));
    if (hasSignal("setCurrentModul(int)"))
        connect(panel, SIGNAL(setCurrentModul(int)), this, SLOT(onCode(int)));
    if (hasSignal("readDataUnit(QModbusDataUnit)"))
        connect(panel, SIGNAL(readDataUnit(QModbusDataUnit)), this, SLOT(onRead(QModbusDataUnit)));
    if (hasSignal("writeDataUnit(QModbusDataUnit)"))
        connect(panel, SIGNAL(writeDataUnit(QModbusDataUnit)), this, SLOT(onWrite(QModbusDataUnit)));
    if (hasSignal("writePackets(QList<QModbusDataUnit>)"))
        connect(panel, SIGNAL(writePackets(QList<QModbusDataUnit>)), this, SLOT(onPackets(QList<QModbusDataUnit>)));
    if (hasSignal("sendStatus(QString)"))
        connect(panel, SIGNAL(sendStatus(QString)), this, SLOT(onStatus(QString)));
}

bool PanelRecorder::hasSignal(const char *signature) const
{
    // Normalizing lets a caller write "f(const QString &)" for what the meta-object stores as
    // "f(QString)".
    return target && target->metaObject()->indexOfSignal(QMetaObject::normalizedSignature(signature)) >= 0;
}

bool PanelRecorder::hasSlot(const char *signature) const
{
    return target && target->metaObject()->indexOfSlot(QMetaObject::normalizedSignature(signature)) >= 0;
}

QMap<int, quint16> &PanelRecorder::image(QModbusDataUnit::RegisterType type)
{
    switch (type) {
    case QModbusDataUnit::DiscreteInputs: return discrete;
    case QModbusDataUnit::Coils: return coils;
    case QModbusDataUnit::InputRegisters: return input;
    // Any type not named above shares the holding image.
    default: return holding;
    }
}

void PanelRecorder::setReply(QModbusDataUnit::RegisterType type, int address, Reply how)
{
    // The key is the start address alone: a rule for 0x202 does not touch a read of four registers
    // from 0x200, though that covers it.
    rules.insert(qMakePair(int(type), address), how);
}

void PanelRecorder::onId(int module)
{
    id = module;
}

void PanelRecorder::onCode(int code)
{
    events << QString("code %1").arg(code);
}

void PanelRecorder::onRead(QModbusDataUnit unit)
{
    events << "read " + describeRead(unit);
    reads << describeRead(unit);
    readUnits << unit;
    // The read is already recorded here, so turning answers off loses nothing from the lists.
    if (!answering)
        return;
    if (synchronous) {
        answer(unit);
        return;
    }
    // The module is captured now, since the panel may name another before the timer fires. `due`
    // drops before answer() runs, because the panel's slot may send its next read at once and
    // count that one.
    ++due;
    QTimer::singleShot(0, this, [this, unit, module = id] {
        --due;
        answer(unit, module);
    });
}

void PanelRecorder::onWrite(QModbusDataUnit unit)
{
    events << "write " + describeWrite(unit);
    writes << describeWrite(unit);
}

void PanelRecorder::onPackets(QList<QModbusDataUnit> list)
{
    QStringList units;
    for (const QModbusDataUnit &unit : list)
        units << describeWrite(unit);
    // Only a marker goes into `events`, to keep the order; the n-th "packets" there belongs to the
    // n-th entry of `packets`.
    events << "packets";
    packets << units;
}

void PanelRecorder::onStatus(QString text)
{
    statuses << text;
}

void PanelRecorder::reply(const QModbusDataUnit &unit, int server)
{
    if (!target)
        return;
    // The form with a module is preferred. The direct call means the panel has dealt with the
    // reply when this returns.
    if (hasSlot("setDataUnit(QModbusDataUnit,int)"))
        QMetaObject::invokeMethod(target, "setDataUnit", Qt::DirectConnection, Q_ARG(QModbusDataUnit, unit),
                                  Q_ARG(int, server < 0 ? id : server));
    else
        QMetaObject::invokeMethod(target, "setDataUnit", Qt::DirectConnection, Q_ARG(QModbusDataUnit, unit));
}

// A panel that declares neither form of readFailed is told nothing.
void PanelRecorder::fail(const QModbusDataUnit &request, int server)
{
    if (target && hasSlot("readFailed(QModbusDataUnit,int)"))
        QMetaObject::invokeMethod(target, "readFailed", Qt::DirectConnection, Q_ARG(QModbusDataUnit, request),
                                  Q_ARG(int, server < 0 ? id : server));
    else if (target && hasSlot("readFailed(QModbusDataUnit)"))
        QMetaObject::invokeMethod(target, "readFailed", Qt::DirectConnection, Q_ARG(QModbusDataUnit, request));
}

void PanelRecorder::answer(const QModbusDataUnit &request, int server)
{
    if (server < 0)
        server = id;
    const QModbusDataUnit::RegisterType type = request.registerType();
    // Looked up when the answer is given, not when the read was sent, so a rule set in between
    // still applies.
    const Reply how = rules.value(qMakePair(int(type), request.startAddress()), otherwise);
    if (how == Drop)
        return;
    if (how == Fail) {
        fail(request, server);
        return;
    }
    if (how == TimedOut)
        fail(request, server);
    int count = int(request.valueCount());
    // A Short answer to a read of one register carries no values at all.
    if (how == Short)
        count = qMax(0, count - 1);
    else if (how == Long)
        ++count;
    const QMap<int, quint16> &words = image(type);
    QVector<quint16> values;
    for (int i = 0; i < count; ++i) {
        const int address = request.startAddress() + i;
        if (!words.contains(address)) {
            if (fill >= 0) {
                values << quint16(fill);
                continue;
            }
            // A missing register that was asked for fails the whole read, and the values gathered
            // so far are dropped. The extra one of a Long reply was not asked for, so it reads as
            // 0: for two registers from 0x200 that is 0x202.
            if (i < int(request.valueCount())) {
                fail(request, server);
                return;
            }
            values << 0;
            continue;
        }
        values << words.value(address);
    }
    QModbusDataUnit unit(type, request.startAddress(), values);
    if (how == Foreign)
        unit.setStartAddress(request.startAddress() + 1);
    else if (how == OtherType)
        unit.setRegisterType(type == QModbusDataUnit::Coils ? QModbusDataUnit::HoldingRegisters
                                                            : QModbusDataUnit::Coils);
    // The values are already fixed: changing the image later does not alter a reply held back
    // here.
    if (how == Late || how == TimedOut)
        late << qMakePair(unit, server);
    else
        reply(unit, server);
}

void PanelRecorder::releaseLate()
{
    const QList<QPair<QModbusDataUnit, int>> held = late;
    // Emptied before replying, as a reply can make the panel read again and hold back a new
    // answer; that one stays for the next call.
    late.clear();
    for (const auto &unit : held)
        reply(unit.first, unit.second);
}

QList<RegisterWalk *> PanelRecorder::walks() const
{
    // The search goes through all levels of children, and a deleted panel gives an empty list.
    return target ? target->findChildren<RegisterWalk *>() : QList<RegisterWalk *>();
}

bool PanelRecorder::walking() const
{
    for (RegisterWalk *walk : walks()) {
        if (walk->isRunning())
            return true;
    }
    return false;
}

bool PanelRecorder::waitIdle(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // A walk waiting for a reply that will not come (dropped, held back,
    // not answering) is idle as far as the test is concerned.
    auto waiting = [this] {
        if (due > 0)
            return true;
        // With nothing due, a running walk keeps the wait going only while it has no valid pending
        // read. One stuck on a dropped reply does not, so true can be returned while walking() is
        // still true.
        for (RegisterWalk *walk : walks()) {
            if (walk->isRunning() && !walk->pending().isValid())
                return true;
        }
        return false;
    };
    QTimer wake;   // wakes the loop so that the limit is checked even when idle
    wake.start(50);
    while (waiting()) {
        // Checked once per turn of the loop, so the wait can overrun the limit by about the 50 ms
        // of the timer, or by however long a handler takes.
        if (clock.hasExpired(timeoutMs))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}
