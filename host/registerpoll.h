#pragma once

#include <QList>
#include <QModbusDataUnit>
#include <QObject>
#include <QPointer>

#include <functional>

class QTimer;
class QWidget;
class RegisterWalk;

// The periodic read of a panel (its "auto read"): one read every period,
// never a second one while the last is unanswered. A panel owns it as a
// child, connects its request signals to its own and hands it the replies
// and failed reads of the polled registers:
//
//     poll = new RegisterPoll(PanelCode, this);
//     poll->setRequest([this] { return inputRegistersUnit(0, diff ? 8 : 16); });
//     connect(poll, &RegisterPoll::setCurrentModul, this, &Panel::setCurrentModul);
//     connect(poll, &RegisterPoll::readDataUnit, this, &Panel::readDataUnit);
//     ...
//     poll->setPeriod(ui->edTimeAuto->value());
//     poll->start();
//     ...
//     void Panel::setDataUnit(QModbusDataUnit unit) { poll->takeReply(unit); ... show it ... }
//     void Panel::readFailed(QModbusDataUnit request) { poll->takeFailure(request); }
//
// The period is never below the floor: 50 ms, or more where a panel's
// module needs it (setFloor). The poll stops with its panel: when the panel
// (the parent widget given at construction) is closed, when the window it
// sits in is hidden, and when it is destroyed. A tab switch inside the
// window does not stop it. Tests fire a tick themselves with tick().
//
// A poll built with a negative code names no panel code before its reads.
// With setSkipLimit(n) a read left unanswered holds up at most n ticks in
// a row; the tick after them gives it up and reads again. Without it (0)
// an unanswered read holds the poll until it is answered, fails or the poll
// is started again.
//
// A poll may also read a pass of several registers at each tick: with
// setPass(walk, reads) every tick starts `walk` over the list `reads`
// builds, unless the walk still runs; a running pass counts as the
// unanswered read above (with a skip limit the tick after them starts the
// pass over, dropping the late one). The panel hands the replies to the
// walk. ticked() comes at the start of every tick, sent or not; a panel
// that stops the poll there stops that tick too.
//
// A paced poll of single reads (setPaced) counts its period from the
// answer instead: its timer rests while a read is out and starts again,
// for a whole period, when takeReply or takeFailure frees it, unless the
// poll was stopped meanwhile. A start while a read is still out keeps that read: the first
// tick waits for it, so a paced poll never has two reads out.
class RegisterPoll : public QObject
{
    Q_OBJECT

public:
    static const int MinimumPeriod = 50;

    // `parent` is the panel; when it is a widget, its closing stops the poll.
    explicit RegisterPoll(int panelCode, QObject *parent = nullptr);

    // The read sent at each tick, built at the time of the tick.
    void setRequest(const std::function<QModbusDataUnit()> &build) { request = build; }
    // The pass read by `walk` at each tick instead of a single read.
    void setPass(RegisterWalk *walk, const std::function<QList<QModbusDataUnit>()> &reads);

    // The period in ms, raised to the floor.
    void setPeriod(int ms);
    int period() const;
    // Raises (never lowers below 50 ms) the shortest period allowed.
    void setFloor(int ms);
    int floor() const { return minimum; }

    // A poll that ticks once, one period after start(), and then stops (a
    // first read some time after a panel opens). A tick that finds the last
    // read unanswered or the pass still running sends nothing.
    void setSingleShot(bool once);

    // Ticks that an unanswered read may hold up in a row (0: no limit).
    void setSkipLimit(int ticks) { skipLimit = qMax(0, ticks); }

    // The next tick comes one period after the answer (see above).
    void setPaced(bool on) { paced = on; }

    // A period typed by the user: a whole number of ms, at least 50. False
    // (and `ms` untouched) for any other text.
    static bool periodFromText(const QString &text, int *ms);
    // The same, with the warning "Авто опрос" shown over `parent` when the
    // text is refused.
    static bool acceptPeriodText(QWidget *parent, const QString &text, int *ms);

    void start();
    void stop();
    bool isActive() const;

    // The poll's read out and not yet answered; invalid when there is none.
    QModbusDataUnit pending() const { return inFlight; }

    // True when `reply` answers the poll's read in flight; the poll may then
    // send again at its next tick. The panel still shows the reply.
    bool takeReply(const QModbusDataUnit &reply);
    // True when `request` is the poll's read in flight, which has failed.
    bool takeFailure(const QModbusDataUnit &request);

public slots:
    // One tick: sends the read unless the last one is unanswered.
    void tick();

signals:
    void ticked();
    void setCurrentModul(int code);
    void readDataUnit(QModbusDataUnit unit);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool busy() const;
    void freed();
    int code;
    int minimum = MinimumPeriod;
    int wanted = MinimumPeriod;
    QTimer *timer;
    QPointer<QWidget> panel;
    std::function<QModbusDataUnit()> request;
    QPointer<RegisterWalk> passWalk;
    std::function<QList<QModbusDataUnit>()> passReads;
    bool halted = false;
    bool paced = false;
    // Started and not stopped; a paced poll's timer rests meanwhile.
    bool running = false;
    QModbusDataUnit inFlight;
    int skipLimit = 0;
    int skipped = 0;
};
