#pragma once

#include <QList>
#include <QModbusDataUnit>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

class QModbusReply;

// The outcome of the writes of one click: a packet list, or the single
// writes one writer's window handed over within one turn of the event
// loop. It hears the end of each of its writes and, once every write has
// been confirmed or has failed (or the rest were given up), says how they
// ended (ended()), once:
//   - a packet list "Обработка регистров закончена, ОК!", else
//     "Обработка регистров закончена с ошибкой. " followed by what single
//     writes say of a failure (below); it then tells the writer of the
//     list through its slot packetsWritten(QString error), when the writer
//     declares it (an empty error when the module confirmed every write),
//     and each write's end through its slot packetsEnded(QList<
//     QModbusDataUnit> units, QStringList errors, QList<PacketOutcome::End>
//     ends) (an empty error: that unit confirmed), when it declares that;
//   - single writes "Записано: ID:N регистры ..." only when the module
//     confirmed every one of them, else "Не записано: ID:N регистры ... -
//     why", the registers that failed for one reason together; a write
//     that went out and that the module may have written (End below:
//     its answer never came, or came as an exception that leaves it
//     open) under a headline of its own, "Не подтверждено: ID:N регистр
//     ... - why". Those the road refused before sending, and those held
//     and never sent, count among the writes not written. The writer of
//     each write hears its end through unitEnded(), after ended() for the
//     last.
// It deletes itself then.
class PacketOutcome : public QObject
{
    Q_OBJECT

public:
    enum class Kind { List, Click };
    // How a write ended, as what came back tells it.
    enum class End {
        Confirmed,
        // It never went out: refused before sending, held and given up,
        // or the link took nothing.
        NotSent,
        // The module answered it was not carried out (an exception that
        // says so), or answered something that does not confirm it.
        Refused,
        // It went out and the module may have written it: no answer came
        // (the time-out, the link closed first), or an exception that
        // leaves it open (exceptionRefuses()).
        Unconfirmed,
    };
    Q_ENUM(End)

    // The list `units`, written to the module at `id` for `writer`.
    PacketOutcome(QObject *writer, const QList<QModbusDataUnit> &units, int id, QObject *parent = nullptr);
    // The single writes of one click to the module at `id`, added one by
    // one (add()) until close(); `writer` is the first one's writer.
    PacketOutcome(QObject *writer, int id, QObject *parent = nullptr);

    Kind kind() const { return m_kind; }
    QObject *writer() const { return m_writer.data(); }
    int id() const { return m_id; }
    // Why the write at `index` failed; empty while it has not ended and
    // when it was confirmed.
    QString failure(int index) const { return m_errors.value(index); }
    // How the write at `index` ended (NotSent while it has not).
    End end(int index) const { return m_ends.value(index, End::NotSent); }
    // Why the write that ended last failed; empty when it was confirmed.
    QString lastError() const { return m_lastError; }

    // A single write of the click by `writer`; a `refusal` ends it at once
    // (the road did not send it, and has told the writer why).
    void add(QObject *writer, const QModbusDataUnit &unit, const QString &refusal = QString());
    // No more writes come: the outcome may end once they all have.
    void close();
    // One write ended `end`, for `error` (empty when it was confirmed). A
    // `restError` ends every write that has not ended for that reason (the
    // module answered none of the tries of this one: the rest are not
    // sent).
    void writeFinished(const QModbusDataUnit &unit, const QString &error, End end,
                       const QString &restError = QString());

    // "регистр 0x0601", "регистры 0x0600-0x0603": what a unit writes;
    // coils are outputs ("выход 0x0001").
    static QString registersText(const QModbusDataUnit &unit);
    // How far the writes of a click are: "Запись 3 из 11: ID:2 регистр
    // 0x0702" as write `number` (from 1) of `count` goes out, "Запись:
    // ID:2 регистр 0x0702" when it is the only one.
    static QString progressText(int number, int count, int id, const QModbusDataUnit &unit);
    // Why the write of `unit` whose reply is `reply` failed; empty when the
    // module confirmed it (its answer names what was written). A write
    // that went out and got no answer, whatever ended the wait (its tries
    // timed out, the link closed), is not confirmed: the module may have
    // written it, and so is one answered with an exception that leaves it
    // open (its meaning told); one that never went out (its module was
    // not settled, the line closed first) is told as not sent. `end`, when
    // given, gets how it ended.
    static QString replyError(const QModbusReply *reply, const QModbusDataUnit &unit, End *end = nullptr);
    // How the write whose reply is `reply` ended, from the reply's error,
    // the exception code it carries and whether it went out.
    static End replyEnd(const QModbusReply *reply, const QModbusDataUnit &unit);
    // The headline of a write that ended `end`: "Не подтверждено" for one
    // the module may have written, else "Не записано".
    static QString failureHeadline(End end);
    // What a click of the writes `units` to the module at `id` says once
    // each has ended for its error in `errors` (empty: confirmed) as
    // `ends` has it, in the words of every click.
    static QString outcomeText(int id, const QList<QModbusDataUnit> &units, const QVector<QString> &errors,
                               const QVector<End> &ends);

signals:
    // The writes have ended: `ok` when the module confirmed every one;
    // `text` is the end message.
    void ended(const QString &text, bool ok);
    // A single write of the click has ended `end` (not one refused at
    // add()).
    void unitEnded(QObject *writer, const QModbusDataUnit &unit, const QString &error, PacketOutcome::End end);

public slots:
    // Every write that has not ended never will be, for `error`.
    void giveUp(const QString &error);

private:
    // Ends write `index` for `error`; true when it had not ended before.
    bool endUnit(int index, const QString &error, End end);
    void finishIfDone();
    void tellWriters(const QList<int> &indexes);
    QString endText() const;
    QString clickText() const;

    Kind m_kind = Kind::List;
    QPointer<QObject> m_writer;
    QList<QModbusDataUnit> m_units;
    // The writer of each single write.
    QList<QPointer<QObject>> m_writers;
    int m_id = 0;
    bool m_closed = true;
    // Per unit: whether it has ended, and why it failed (empty: confirmed).
    QVector<bool> m_ended;
    QVector<QString> m_errors;
    QVector<End> m_ends;
    QString m_lastError;
    bool m_finished = false;
};
