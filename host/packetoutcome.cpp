#include "packetoutcome.h"

#include <QMetaMethod>
#include <QModbusReply>

#include <QSet>
#include <QStringList>

#include <algorithm>

#include "convert.h"
#include "linegate.h"
#include "modbuserrors.h"

namespace {

// "0x0601", "0x0600-0x0603": the registers of a unit.
QString addressesText(const QModbusDataUnit &unit)
{
    const quint32 first = quint32(unit.startAddress());
    if (unit.valueCount() <= 1)
        return QStringLiteral("0x") + toHex(first, 4);
    return QStringLiteral("0x%1-0x%2").arg(toHex(first, 4), toHex(first + unit.valueCount() - 1, 4));
}

// "регистр " before one register, "регистры " before more; "выход " and
// "выходы " before coils, which are outputs to the user.
QString registersWord(int count, bool coils = false)
{
    if (coils)
        return count == 1 ? QStringLiteral("выход ") : QStringLiteral("выходы ");
    return count == 1 ? QStringLiteral("регистр ") : QStringLiteral("регистры ");
}

// Whether every register of `registers` (type << 16 | address) is a coil.
bool allCoils(const QSet<quint32> &registers)
{
    return !registers.isEmpty() && std::all_of(registers.cbegin(), registers.cend(), [](quint32 r) {
        return QModbusDataUnit::RegisterType(r >> 16) == QModbusDataUnit::Coils;
    });
}

// The words of a write that went out and that the module may have
// written: its answer did not come, or said nothing of the write.
const QString UnconfirmedWords = QStringLiteral("запись не подтверждена");

} // namespace

PacketOutcome::PacketOutcome(QObject *listWriter, const QList<QModbusDataUnit> &units, int id, QObject *parent)
    : QObject(parent)
    , m_writer(listWriter)
    , m_units(units)
    , m_id(id)
    , m_ended(units.size(), false)
    , m_errors(units.size())
    , m_ends(units.size(), End::NotSent)
{
}

PacketOutcome::PacketOutcome(QObject *writer, int id, QObject *parent)
    : QObject(parent)
    , m_kind(Kind::Click)
    , m_writer(writer)
    , m_id(id)
    , m_closed(false)
{
}

QString PacketOutcome::registersText(const QModbusDataUnit &unit)
{
    return registersWord(unit.valueCount() <= 1 ? 1 : 2, unit.registerType() == QModbusDataUnit::Coils)
           + addressesText(unit);
}

QString PacketOutcome::progressText(int number, int count, int id, const QModbusDataUnit &unit)
{
    const QString where = QStringLiteral("ID:%1 ").arg(id) + registersText(unit);
    return count == 1 ? QStringLiteral("Запись: ") + where
                      : QStringLiteral("Запись %1 из %2: ").arg(number).arg(count) + where;
}

PacketOutcome::End PacketOutcome::replyEnd(const QModbusReply *reply, const QModbusDataUnit &unit)
{
    const QModbusDevice::Error error = reply->error();
    if (error == QModbusDevice::ProtocolError) {
        const int code = modbusExceptionCode(reply);
        return code < 0 || exceptionRefuses(code) ? End::Refused : End::Unconfirmed;
    }
    if (error != QModbusDevice::NoError && !LineGate::sent(reply))
        return End::NotSent;
    if (error != QModbusDevice::NoError && !reply->rawResult().isValid())
        return End::Unconfirmed;
    if (error != QModbusDevice::NoError)
        return End::Refused;
    return writeEchoMismatch(reply, unit).isEmpty() ? End::Confirmed : End::Refused;
}

QString PacketOutcome::replyError(const QModbusReply *reply, const QModbusDataUnit &unit, End *end)
{
    const End ended = replyEnd(reply, unit);
    if (end)
        *end = ended;
    const QModbusDevice::Error error = reply->error();
    // An exception that leaves the write open: the module may have taken
    // it (a gateway that heard no answer, a module still carrying it out).
    if (error == QModbusDevice::ProtocolError && ended == End::Unconfirmed)
        return QStringLiteral("Write response error: %1, %2: %3")
            .arg(UnconfirmedWords, modbusErrorText(reply), exceptionMeaning(modbusExceptionCode(reply)));
    if (error == QModbusDevice::ProtocolError)
        return QStringLiteral("Write response error: ") + modbusErrorText(reply);
    // Held, and never put on the line (its module was not settled, the
    // line closed first): nothing was written.
    if (error != QModbusDevice::NoError && !LineGate::sent(reply))
        return QStringLiteral("Write error: запись не отправлена (%1)").arg(modbusErrorText(reply));
    // It went out and no answer came, whatever ended the wait: the module
    // may have written it (the echo may still come).
    if (error != QModbusDevice::NoError && !reply->rawResult().isValid()) {
        const QString why = error == QModbusDevice::TimeoutError        ? QStringLiteral("ответ не пришел за таймаут")
                            : error == QModbusDevice::ReplyAbortedError ? QStringLiteral("связь закрыта до ответа")
                                                                        : QStringLiteral("ответ не пришел");
        return QStringLiteral("Write response error: %1, %2 (%3)").arg(UnconfirmedWords, why, modbusErrorText(reply));
    }
    if (error != QModbusDevice::NoError)
        return QStringLiteral("Write response error: %1 (code: 0x%2)").arg(modbusErrorText(reply)).arg(int(error), 0, 16);
    const QString mismatch = writeEchoMismatch(reply, unit);
    return mismatch.isEmpty() ? QString() : QStringLiteral("Write response error: ") + mismatch;
}

void PacketOutcome::add(QObject *writer, const QModbusDataUnit &unit, const QString &refusal)
{
    m_units.append(unit);
    m_writers.append(writer);
    m_ended.append(!refusal.isEmpty());
    m_errors.append(refusal);
    m_ends.append(End::NotSent);
}

void PacketOutcome::close()
{
    m_closed = true;
    finishIfDone();
}

bool PacketOutcome::endUnit(int index, const QString &error, End end)
{
    if (m_ended.at(index))
        return false;
    m_ended[index] = true;
    m_errors[index] = error;
    m_ends[index] = error.isEmpty() ? End::Confirmed : end == End::Confirmed ? End::Refused : end;
    return true;
}

// The writes end in the order they went out, but a failure may come after
// a later write's confirmation: the unit is found by what it carries, the
// first of its kind that has not ended.
void PacketOutcome::writeFinished(const QModbusDataUnit &unit, const QString &error, End end,
                                  const QString &restError)
{
    m_lastError = error;
    QList<int> ended;
    for (int i = 0; i < m_units.size(); ++i) {
        const QModbusDataUnit &own = m_units.at(i);
        if (m_ended.at(i) || own.registerType() != unit.registerType() || own.startAddress() != unit.startAddress()
            || own.values() != unit.values())
            continue;
        endUnit(i, error, end);
        ended << i;
        break;
    }
    if (!restError.isEmpty()) {
        for (int i = 0; i < m_units.size(); ++i) {
            if (endUnit(i, restError, End::NotSent))
                ended << i;
        }
    }
    // The frame's word first: a writer that names its command (a
    // calibration) says it after that.
    finishIfDone();
    tellWriters(ended);
}

void PacketOutcome::giveUp(const QString &error)
{
    const QString why = error.isEmpty() ? QStringLiteral("запись прервана") : error;
    QList<int> ended;
    for (int i = 0; i < m_units.size(); ++i) {
        if (endUnit(i, why, End::NotSent))
            ended << i;
    }
    finishIfDone();
    tellWriters(ended);
}

void PacketOutcome::tellWriters(const QList<int> &indexes)
{
    if (m_kind != Kind::Click)
        return;
    for (int i : indexes)
        emit unitEnded(m_writers.at(i).data(), m_units.at(i), m_errors.at(i), m_ends.at(i));
}

void PacketOutcome::finishIfDone()
{
    if (m_finished || !m_closed || m_ended.contains(false))
        return;
    m_finished = true;
    const QString text = endText();
    const bool ok = std::all_of(m_errors.cbegin(), m_errors.cend(), [](const QString &e) { return e.isEmpty(); });
    emit ended(text, ok);
    if (m_writer && m_kind == Kind::List) {
        const int index = m_writer->metaObject()->indexOfMethod("packetsWritten(QString)");
        if (index >= 0)
            m_writer->metaObject()->method(index).invoke(m_writer.data(), Qt::DirectConnection,
                                                         Q_ARG(QString, ok ? QString() : text));
        // Unit by unit, for a writer that keeps what the module holds.
        const int each = m_writer ? m_writer->metaObject()->indexOfMethod(
                             "packetsEnded(QList<QModbusDataUnit>,QStringList,QList<PacketOutcome::End>)")
                                  : -1;
        if (each >= 0)
            m_writer->metaObject()->method(each).invoke(m_writer.data(), Qt::DirectConnection,
                                                        Q_ARG(QList<QModbusDataUnit>, m_units),
                                                        Q_ARG(QStringList, QStringList(m_errors.toList())),
                                                        Q_ARG(QList<PacketOutcome::End>, m_ends.toList()));
    }
    deleteLater();
}

// A list: "Обработка регистров закончена, ОК!" when every write was
// confirmed; else that line's start and, after it, what was not written
// and why as single writes tell it ("Не записано: ID:4 регистр 0x0703 -
// why"): one failure is told in one wording.
QString PacketOutcome::endText() const
{
    if (m_kind == Kind::Click)
        return clickText();
    const bool ok = std::all_of(m_errors.cbegin(), m_errors.cend(), [](const QString &e) { return e.isEmpty(); });
    if (ok)
        return QStringLiteral("Обработка регистров закончена, ОК!");
    return QStringLiteral("Обработка регистров закончена с ошибкой. ") + clickText();
}

QString PacketOutcome::clickText() const
{
    return outcomeText(m_id, m_units, m_errors, m_ends);
}

QString PacketOutcome::failureHeadline(End end)
{
    return end == End::Unconfirmed ? QStringLiteral("Не подтверждено") : QStringLiteral("Не записано");
}

// "Записано: ID:2 регистры 0x0202, 0x0601" when every write was confirmed;
// else the failed ones under their headline, those the module may have
// written ("Не подтверждено: ID:2 регистр 0x0701 - why") apart from those
// it did not ("Не записано: ID:2 регистр 0x0600 - why; 0x0602 - why"), in
// the order of their first failure. A register written more than once is
// named once for each reason.
QString PacketOutcome::outcomeText(int id, const QList<QModbusDataUnit> &units, const QVector<QString> &errors,
                                   const QVector<End> &ends)
{
    QStringList reasons;
    QVector<End> reasonEnds;
    QList<QStringList> failed;
    QStringList all;
    QSet<quint32> allRegisters;
    const auto add = [](QStringList &list, QSet<quint32> &registers, const QModbusDataUnit &unit) {
        const QString text = addressesText(unit);
        if (list.contains(text))
            return;
        list << text;
        const quint32 first = quint32(unit.startAddress());
        for (quint32 a = first; a < first + qMax(1u, unit.valueCount()); ++a)
            registers.insert(quint32(unit.registerType()) << 16 | a);
    };
    // Per headline: its failures' reasons, with the registers of each.
    struct Headline
    {
        QString text;
        QStringList parts;
        QSet<quint32> registers;
    };
    QList<Headline> headlines;
    QList<QSet<quint32>> failedRegisters;
    for (int i = 0; i < units.size(); ++i) {
        const QModbusDataUnit &unit = units.at(i);
        add(all, allRegisters, unit);
        const QString &error = errors.value(i);
        if (error.isEmpty())
            continue;
        int at = reasons.indexOf(error);
        if (at < 0) {
            at = reasons.size();
            reasons << error;
            reasonEnds << ends.value(i, End::Refused);
            failed << QStringList();
            failedRegisters << QSet<quint32>();
        }
        add(failed[at], failedRegisters[at], unit);
    }
    if (reasons.isEmpty())
        return QStringLiteral("Записано: ID:%1 ").arg(id) + registersWord(allRegisters.size(), allCoils(allRegisters)) + all.join(QStringLiteral(", "));
    for (int i = 0; i < reasons.size(); ++i) {
        const QString headline = failureHeadline(reasonEnds.at(i));
        auto it = std::find_if(headlines.begin(), headlines.end(), [&](const Headline &h) { return h.text == headline; });
        if (it == headlines.end())
            it = headlines.insert(headlines.end(), Headline{headline, {}, {}});
        it->parts << failed.at(i).join(QStringLiteral(", ")) + QStringLiteral(" - ") + reasons.at(i);
        it->registers.unite(failedRegisters.at(i));
    }
    QStringList texts;
    for (const Headline &h : qAsConst(headlines))
        texts << h.text + QStringLiteral(": ID:%1 ").arg(id) + registersWord(h.registers.size(), allCoils(h.registers))
                     + h.parts.join(QStringLiteral("; "));
    return texts.join(QStringLiteral(". "));
}
