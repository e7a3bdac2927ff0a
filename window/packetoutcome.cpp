/*
 * Gathers the results of a list of writes and reports them once. `m_units`, `m_ended` and
 * `m_errors` share one index per write: writeFinished() settles one entry, giveUp() settles the
 * unsent tail, and both then call finishIfDone(), which reports when no entry is open. The
 * constructor does not check for the end, so even an empty list needs one of those calls to
 * finish.
 */
#include "packetoutcome.h"

#include <QMetaMethod>

#include <algorithm>
#include <QStringList>

#include "convert.h"

PacketOutcome::PacketOutcome(QObject *listWriter, const QList<QModbusDataUnit> &units, int id, QObject *parent)
    : QObject(parent)
    , m_writer(listWriter)
    , m_units(units)
    , m_id(id)
    , m_ended(units.size(), false)
    , m_errors(units.size())
{
}

QString PacketOutcome::registersText(const QModbusDataUnit &unit)
{
    const quint32 first = quint32(unit.startAddress());
    if (unit.valueCount() <= 1)
        return QStringLiteral("регистр 0x") + toHex(first, 4);
    return QStringLiteral("регистры 0x%1-0x%2").arg(toHex(first, 4), toHex(first + unit.valueCount() - 1, 4));
}

// The writes of a list end in the order they went out, but a failure may
// come after a later write's confirmation: the unit is found by what it
// carries, the first of its kind that has not ended.
void PacketOutcome::writeFinished(QModbusDataUnit unit, QString error)
{
    // Of two equal writes the first result settles the first and the second result the other; a
    // unit that matches none changes nothing.
    for (int i = 0; i < m_units.size(); ++i) {
        const QModbusDataUnit &own = m_units.at(i);
        if (m_ended.at(i) || own.registerType() != unit.registerType() || own.startAddress() != unit.startAddress()
            || own.values() != unit.values())
            continue;
        m_ended[i] = true;
        m_errors[i] = error;
        break;
    }
    finishIfDone();
}

void PacketOutcome::giveUp(int handedOut, const QString &error)
{
    // An empty error means confirmed, so an unsent write needs some text or the list would end as
    // a success.
    const QString why = error.isEmpty() ? QStringLiteral("запись прервана") : error;
    // With 2 of 5 handed out, entries 2, 3 and 4 are settled here, while 0 and 1 still wait for
    // writeFinished().
    for (int i = qMax(0, handedOut); i < m_units.size(); ++i) {
        m_ended[i] = true;
        m_errors[i] = why;
    }
    finishIfDone();
}

void PacketOutcome::finishIfDone()
{
    // deleteLater() leaves the object alive until the event loop runs, so a later call can still
    // arrive; `m_finished` stops a second report.
    if (m_finished || m_ended.contains(false))
        return;
    m_finished = true;
    const QString text = endText();
    const bool ok = std::all_of(m_errors.cbegin(), m_errors.cend(), [](const QString &e) { return e.isEmpty(); });
    emit ended(text, ok);
    // The QPointer turns null when the writer is destroyed before its list ends.
    if (m_writer) {
        // The slot is looked up by its signature at run time, so the writer needs no common base
        // class; -1 means it declares none.
        const int index = m_writer->metaObject()->indexOfMethod("packetsWritten(QString)");
        if (index >= 0)
            m_writer->metaObject()->method(index).invoke(m_writer.data(), Qt::DirectConnection,
                                                         Q_ARG(QString, ok ? QString() : text));
    }
    deleteLater();
}

// "ОК" when every write was confirmed; else the registers not written,
// those that failed for one reason together, and why.
QString PacketOutcome::endText() const
{
    QStringList reasons;
    QList<QStringList> registers;
    for (int i = 0; i < m_units.size(); ++i) {
        const QString &error = m_errors.at(i);
        if (error.isEmpty())
            continue;
        // `reasons` and `registers` grow together, so one index serves both.
        int at = reasons.indexOf(error);
        if (at < 0) {
            at = reasons.size();
            reasons << error;
            registers << QStringList();
        }
        const quint32 first = quint32(m_units.at(i).startAddress());
        // A start of 0x0600 with 3 values lists 0x0600, 0x0601 and 0x0602; a unit without values
        // still names its start.
        for (quint32 a = first; a < first + qMax(1u, m_units.at(i).valueCount()); ++a)
            registers[at] << QStringLiteral("0x") + toHex(a, 4);
    }
    if (reasons.isEmpty())
        return QStringLiteral("Обработка регистров закончена, ОК!");
    QStringList parts;
    for (int i = 0; i < reasons.size(); ++i)
        parts << registers.at(i).join(QStringLiteral(", ")) + QStringLiteral(" - ") + reasons.at(i);
    // The ID is filled in before the reasons are appended, so a "%1" inside a reason stays as it
    // is.
    return QStringLiteral("Обработка регистров закончена с ошибкой: ID:%1 не записаны ").arg(m_id)
           + parts.join(QStringLiteral("; "));
}
