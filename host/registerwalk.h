#pragma once

#include <QList>
#include <QMap>
#include <QModbusDataUnit>
#include <QObject>

class QTimer;

// Reads a list of register units from a module, one at a time: the walk a
// panel uses to read its configuration. A panel owns one walk per list it
// reads (a child object, no base class), connects the walk's request
// signals to its own and hands it every reply and failed read:
//
//     walk = new RegisterWalk(PanelCode, this);
//     connect(walk, &RegisterWalk::setCurrentModul, this, &Panel::setCurrentModul);
//     connect(walk, &RegisterWalk::readDataUnit, this, &Panel::readDataUnit);
//     connect(walk, &RegisterWalk::sendStatus, this, &Panel::onShowStatus);
//     connect(walk, &RegisterWalk::finished, this, &Panel::onViewDataParams);
//     ...
//     void Panel::setDataUnit(QModbusDataUnit unit) { walk->takeReply(unit); }
//     void Panel::readFailed(QModbusDataUnit request) { walk->takeFailure(request); }
//     ...
//     walk->start({holdingRegistersUnit(0x202, 1), channelMaskUnit()});
//
// Each read goes out `step` ms after the answer to the one before (the
// first `step` ms after start(), so a sweep of n reads takes
// n × (round trip + step)) and is preceded by setCurrentModul(code),
// so that the main window sends it for this panel whatever another panel
// made current in between. Only the answer to the read in flight counts
// (same register type and start address); anything else is left alone and
// takeReply() says so, so that the panel can offer it elsewhere. A reply
// with fewer values than asked is kept as far as it goes (the status names
// the register), one with more is cut to what was asked, an empty one moves
// the walk on and stores nothing. A failed read (exception, time-out, no
// connection) always puts the failed register's address on the status;
// the walk then stops or goes on, as the panel chose. When the last read
// has been answered (or has failed) the walk emits finished(); a walk that
// went on past failed reads then names them all on the status once more,
// after whatever the panel showed on finished(). A read that the module
// did not answer at all (every try timed out, as the window's ReadLedger
// heard) fails the rest of the pass at once, unread, and the status then
// says "Модуль ID:N не отвечает"; the next pass asks again. When that
// module's answer comes after all, late, the status says so instead ("Ответ
// модуля ID:N пришел через M мс, позже таймаута"). A pass that reads all the
// failed reads the status named last well says "чтение завершено без
// ошибок" (before finished()), so that no error outlives its cause.
//
// A read answered before a write to its register has ended is not shown
// after that write: the walk hears the writes its panel (its parent) hands
// over, through the panel's writeDataUnit and writePackets when it declares
// them, and a read of the pass that had gone out before such a write and
// shares a register with it is read again at the end of the pass. The road
// sends that read only once the write has ended (answered, refused, or
// given up), so the pass brings what the module holds then: the value
// written when the module took it, its own when it did not. Until then
// the walk keeps nothing of it, so that a read again that fails leaves the
// register unread, never showing what the module held before the write.
//
// Answers are kept per register type under their start address and stay
// across walks: a register that fails keeps what an earlier walk read.
// Restarting or stopping a walk with a read still out marks that read as
// stale; its late answer or failure is swallowed, never taken for the
// answer to a read of the new walk. As answers come in the order the reads
// went out, an answer to a newer read ends the wait for the stale ones.
class RegisterWalk : public QObject
{
    Q_OBJECT

public:
    enum FailurePolicy {
        StopOnFailure,      // the walk ends at the failed read, finished() is not emitted
        ContinueOnFailure,  // the failed register keeps what it had, the walk goes on
    };

    // The status of a pass that read well all the failed reads the status
    // named last.
    static const QString CleanReadText;
    // "Модуль ID:N не отвечает": a module that answered none of the tries
    // of a request, as the walks, the road's reads and its writes say it.
    static QString moduleSilentText(int id);

    explicit RegisterWalk(int panelCode, QObject *parent = nullptr);

    int panelCode() const { return code; }

    // Pause between an answer and the next read, in ms (default 1).
    void setStepInterval(int ms);
    int stepInterval() const;

    // A walk not finished `ms` after start() ends there as stop() ends it,
    // and emits timedOut() (0, the default: no limit).
    void setTimeLimit(int ms);

    // A pass counts as unread while it runs (the panel shows it when it
    // ends), and a pass cut short forgets what it read. A read-back's pass
    // (ReadBack) does not hold: while it runs, the screen shows what the
    // click set and what was read before, and a write may carry them.
    void setHoldsPass(bool holds) { holdsPass = holds; }

    void setFailurePolicy(FailurePolicy policy) { onFailure = policy; }
    FailurePolicy failurePolicy() const { return onFailure; }

    // Starts over with `reads`, dropping what was left of a running walk.
    void start(const QList<QModbusDataUnit> &reads);
    // Ends the walk where it is; finished() is not emitted.
    void stop();
    bool isRunning() const { return running; }

    // The read out and not yet answered; an invalid unit when there is none.
    QModbusDataUnit pending() const { return inFlight; }
    // The reads of this walk that failed so far.
    QList<QModbusDataUnit> failedReads() const { return failed; }

    // A reply that reached the panel. True when it was the answer the walk
    // waited for (or the late answer of a read it gave up): it is then used
    // up and the panel does nothing else with it.
    bool takeReply(const QModbusDataUnit &reply);
    // A read of the panel that failed, as it was sent. True when it was the
    // walk's read in flight (or one it gave up).
    bool takeFailure(const QModbusDataUnit &request);

    // The answers kept for one register type, by start address.
    const QMap<int, QModbusDataUnit> &replies(
        QModbusDataUnit::RegisterType type = QModbusDataUnit::HoldingRegisters) const;
    // First word of the answer kept for `address`; false when there is none.
    bool word(int address, quint16 *value,
              QModbusDataUnit::RegisterType type = QModbusDataUnit::HoldingRegisters) const;
    // True when every register that `units` carry has a kept answer: the
    // panel then shows the module's own values for them.
    bool hasRead(const QList<QModbusDataUnit> &units) const;
    // Forgets every answer kept.
    void clearReplies();

signals:
    void setCurrentModul(int code);
    void readDataUnit(QModbusDataUnit unit);
    // Status text for the panel's status line.
    void sendStatus(QString text);
    // `done` of `total` reads answered or failed.
    void progress(int done, int total);
    // Every read of the walk has been answered or failed.
    void finished();
    // The time limit ended the walk before it finished.
    void timedOut();

private slots:
    void onStep();
    // The panel handed over a write, or a packet list.
    void onPanelWrite(const QModbusDataUnit &unit);
    void onPanelWrites(const QList<QModbusDataUnit> &units);
    // The module this pass told as answering no try answered, late.
    void onLateAnswer(int id, int ms);

private:
    bool takeStale(const QModbusDataUnit &unit);
    void hearPanelWrites();
    void advance();
    void forgetPass();
    void finish();
    QString silentText() const;

    int code;
    FailurePolicy onFailure = StopOnFailure;
    bool holdsPass = true;
    QTimer *stepTimer;
    QTimer *limitTimer = nullptr;
    QList<QModbusDataUnit> list;
    int next = 0;
    bool running = false;
    QModbusDataUnit inFlight;
    // A write to a register of the read in flight was handed over after
    // it went out: its answer is kept only by the read again.
    bool inFlightOvertaken = false;
    bool hearsWrites = false;
    QList<QModbusDataUnit> stale;
    QList<QModbusDataUnit> failed;
    // The module that answered none of the tries of a read of this pass,
    // how late its answer came after all (0: it has not), and what the
    // status said after naming it.
    int silentId = 0;
    int lateMs = 0;
    QString silentStatus;
    // The failed reads the status named last, until a pass reads them well.
    QList<QModbusDataUnit> named;
    QMap<int, QMap<int, QModbusDataUnit>> store;
};
