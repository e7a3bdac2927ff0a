#pragma once

#include <QHash>
#include <QList>
#include <QModbusPdu>
#include <QString>

// What one module on a serial line owes, and how it is settled.
//
// An RTU answer names its module and function, not its request. A try
// that timed out leaves the module owing its answer, which may still come
// and be taken for a later request's. A module answers the requests it
// heard in the order it heard them, each at most once, and none later than
// MaxLateMs. The rules:
//   - a request needs settling only while the module owes an answer of
//     the request's function to another question (a late answer to the
//     same question answers it, as a retry's would), or after an answer
//     came that nothing asked explains;
//   - a settling try is a way whose answer no owed try could give: the
//     echo (function 8) of a number of its own, a read by a function
//     nothing owed used (then even an exception is proof), or a read of a
//     count no owed read of its function has, at an address the module
//     answered (the count it answered there, one less, or one more; to a
//     module that answers, the request's own function first, else last).
//     Its answer proves that all that was owed is done, and the debts are
//     forgotten;
//   - an answer that owed tries could also have given, taken or not,
//     shows that all owed up to the first of them is done, as the module
//     answers in order; the try on the line that took it stays owed;
//   - each settling try of a request takes a way not yet tried in it,
//     the ways the module answers first (the echo first only to one known
//     to echo or that has answered nothing yet), the ways it left
//     unanswered last;
//   - a module that answered since its last try that went unanswered,
//     but leaves a settling try unanswered with nothing from it in that
//     settling, is asked next the ways it answered, then the others (other
//     counts where it answered last, which prove once it is back): it may
//     lack the first, answer late, have lost a frame, or be off. A settling
//     that ends so, two left unanswered, one of them a way it answered,
//     shows it silent, and what it left unanswered in that settling is no
//     way it lacks; not when a late answer of it came within MaxLateMs: a
//     slow module is no module that is off. Else it lacks that once it is
//     heard, or once the settling ended;
//   - while the module is silent (a settling try timed out with nothing
//     from it since the settling began; two, of one that had answered
//     since its last miss, as above), it is asked what it answers once
//     back: the echo, whose fresh number proves whenever it answers, when
//     it is known to echo; else again a way it answered (any, while it has
//     answered nothing yet) that was asked in that silence, or, when none
//     was, one it answered of a shape it owes (which spends no way that
//     proves), never the request's own frame; and nothing more in that
//     request once one it answered was asked, so that fresh ways are left
//     to prove in the request that hears it back. Once it answers
//     anything, what it left unanswered in that silence counts again, and
//     that request asks first a way it answered, or another count where it
//     answered, that proves; else the echo, when it left it unanswered
//     only while it answered (a lost frame, perhaps); else a way it
//     answered whose answer, owed or not, shows done all that was owed
//     before the first try that could give it (so that one of those
//     proves next); the others after them. A way it
//     never answered, left unanswered by a module that answers, is one it
//     lacks, tried last (never before a request of its own function, whose
//     debts it would renew; a way left unanswered while it was off is
//     tried again); a read it refused does not prove while its function
//     is owed;
//   - a module that answers (something came from it since its last try
//     that went unanswered) but was not settled within what one request
//     may put on the line waits: nothing of the request's function goes to
//     it, for every answer of it would renew its debts, until what it owes
//     of that function is past MaxLateMs or has come (a request waits
//     once); its other functions are not held;
//   - a try owed longer than MaxLateMs is done: a module that lacks every
//     way that could prove is reached again after that bound at most;
//   - an answer that a try past the bound could have given pays nothing
//     owed: what is owed may all still come; as each try gives one answer
//     at most, one such answer is counted for an owed try that could have
//     given it, and an answer that only owed tries so counted could have
//     given came past the bound, and is told as such;
//   - an answer taken for a try's own that a try past the bound could also
//     have given may have been that one's: what was owed then, and the try
//     that took it, may still be answered past the bound, and an answer
//     they could have given is named for no other try;
//   - an answer that no try on the line takes is told late only when one
//     owed try alone could have given it, and no try past the bound; one
//     that nothing owed explains is told as such;
//   - an answer that one owed try alone could have given, and no try past
//     the bound, is that try's own: as the module answers in order, all it
//     heard before that try has been answered, what nothing explained too,
//     which holds its requests back no more.
class ModuleDebts
{
public:
    // No module answers a request later than this after it was sent.
    static const int MaxLateMs = 10000;

    // A frame sent and what its answer must be.
    struct Try
    {
        int server = 0;
        QModbusRequest pdu;
        QModbusPdu::FunctionCode function = QModbusPdu::Invalid;
        int answerBytes = -1;      // a read's byte count; -1 for others
        bool settle = false;
        // An answer came that it, or a try past the bound, could have given.
        bool claimed = false;
        qint64 sentAt = 0;
        QString what;
    };
    // What a settling try's answer showed.
    enum class Proof { NotItsShape, Proved, Unproved };

    // True when `answer` has the shape of an answer to `tried`: its
    // function and, for a read, its byte count.
    static bool fits(const Try &tried, const QModbusResponse &answer);
    // True when `tried` could have been answered with `answer`: it fits,
    // and an echo (a write's, function 8's) repeats what was asked.
    static bool couldGive(const Try &tried, const QModbusResponse &answer);

    // A try that timed out (`missed`), or that took an answer an owed try
    // could also have given.
    void owe(const Try &timedOut, bool missed = true);
    int owedCount() const { return owed.size(); }
    // Forgets the tries owed longer than `maxLateMs`, as of `now` (and an
    // unexplained answer as old); a module that waited and owes nothing
    // more waits no longer.
    void expire(qint64 now, int maxLateMs = MaxLateMs);
    // True when an answer to `request` could be an owed one's.
    bool needsSettling(const Try &request) const;
    // True while the module is silent (see above).
    bool isSilent() const { return silent; }
    // True while settling a module that answers: it answered something
    // since its last try that went unanswered, or in this settling.
    bool answering() const;
    // True when something came from the module at `at` or since.
    bool heardSince(qint64 at) const { return lastHeardAt >= 0 && lastHeardAt >= at; }

    // Waits for what it owes of `function` (and for what nothing
    // explained) until `until`: no request of it goes to the module
    // meanwhile.
    void startWaiting(int function, qint64 until) { waits.insert(function, until); }
    bool isWaiting() const { return !waits.isEmpty(); }
    bool waitsFor(int function) const { return waits.contains(function); }
    qint64 waitEnd(int function) const { return waits.value(function, 0); }
    // When a wait for answers of `function` would end at the latest: all it
    // owes of it, and what nothing explained, past `maxLateMs`.
    qint64 waitEndsAt(int function, int maxLateMs) const;

    // Starts settling for one request.
    void startSettling();
    // Ends a settling at `now`: a module that answered before it, but left
    // two of its tries unanswered with nothing from it meanwhile, one a way
    // it answered, and sent no late answer within `maxLateMs`, is silent.
    void endSettling(qint64 now, int maxLateMs = MaxLateMs);
    // The next settling try before `request` into `settling` (the echo
    // with `echoNumber`); false when no way is left to try in this request.
    bool settleTry(const Try &request, quint16 echoNumber, Try *settling);
    // Takes `answer` to the settling try `tried`.
    Proof settle(const Try &tried, const QModbusResponse &answer);
    // Takes `answer` to the try `tried` on the line (a request's, or a
    // settling try's of its shape): true when no owed try could have given
    // it; otherwise `tried` stays owed. When a try past the bound could
    // have given it, what was owed, and `tried`, may still be answered past
    // the bound: an answer they could have given is named for no other try.
    bool take(const Try &tried, const QModbusResponse &answer);
    // A settling try that timed out.
    void unanswered(const Try &tried);
    // Something came from the module at `now`.
    void heard(qint64 now);
    // An answer no try on the line took, at `now`: what was owed up to the
    // first try that could have given it is done (that try in `paid`).
    // Named when that try alone could have given it, of those owed and of
    // those past the bound. An answer nothing owed could give makes the
    // next request settle, unless it came `asked`, as what the module sent
    // for the try on the line instead of its answer. One that only owed
    // tries whose answer may have come already could have given came past
    // the bound: it pays nothing and makes the next request settle.
    enum class Paid { Nothing, Unnamed, Named, PastBound };
    Paid pay(const QModbusResponse &answer, qint64 now, bool asked, Try *paid);

private:
    struct Way
    {
        int function = 0;          // Diagnostics: the echo
        int address = 0;
        int count = 0;
        bool operator==(const Way &other) const
        {
            return function == other.function && address == other.address && count == other.count;
        }
    };
    void answered(const Try &tried, const QModbusResponse &answer);
    static bool anyCouldGive(const QList<Try> &tries, const QModbusResponse &answer);
    static bool dropThroughGiver(QList<Try> &tries, const QModbusResponse &answer);
    bool owesOf(int function, int answerBytes = -1) const;
    bool proves(const Way &way) const;
    bool usable(const Way &way) const { return proves(way) && !lacking.contains(way); }
    bool answers(const Way &way) const;
    bool nearAnswered(const Way &way) const;
    QList<Way> ways(int requestFunction, bool answering) const;
    void forgetDebts();
    void noteLacking(const Way &way);
    void fallSilent(const Way &way);
    bool seemsOff() const;
    void lackUnsure();
    static int bytesOf(const Way &way);
    static bool wayOf(const Try &tried, Way *way);

    QList<Try> owed;               // tries that timed out, oldest first
    QList<Try> lapsed;             // tries owed until the bound passed, oldest first
    QList<Try> overdue;            // tries whose answer may come past the bound, oldest first
    QList<Way> known;              // reads answered with data, newest first
    QList<Way> refused;            // reads answered with an exception
    QList<Way> quiet;              // settling ways left unanswered, the latest last
    QList<Way> lacking;            // ways left unanswered while it answered
    QList<Way> unsure;             // left unanswered in this settling, nothing from it in it
    QList<Way> tried;              // ways tried in this settling
    QList<Way> silentWays;         // ways tried since the module fell silent
    bool silent = false;
    bool heardInSettling = false;  // it answered something since settling began
    bool returned = false;         // it fell silent, and answered again in this settling
    bool answeringAtStart = false; // it answered since its last miss, as settling began
    bool doubt = false;            // an answer came that nothing asked explains
    qint64 doubtAt = 0;
    qint64 lastMissAt = -1;        // when the latest try that timed out was sent
    qint64 lastHeardAt = -1;
    qint64 lateAt = -1;            // when a late answer of it came
    QHash<int, qint64> waits;      // the functions it waits for, until when
    bool echoes = false;           // has echoed function 8
    bool echoRefused = false;      // has answered function 8 with an exception
};
