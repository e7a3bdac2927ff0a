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
// MaxLateMs. The rules, each with its reason:
//   - A request is settled first while the module owes an answer of its
//     function to another question, or after an answer that nothing asked
//     explains: either could pass for its answer. A late answer to the
//     same question answers it, as a retry's would; but not once a write
//     to the module went out after that question (answered or not): the
//     answer may show what the registers held before the write, so the
//     request is settled first as for another question. (A write answered
//     for its own leaves nothing owed before it, as the module answers in
//     order; one not so answered stays owed, after what it followed.)
//   - A settling try asks a way whose answer no owed try could give: the
//     echo (function 8) of a number of its own; a read by a function
//     nothing owed used (even an exception proves); a read of a count no
//     owed read of its function has, where the module answered (that
//     count, one less or one more). Its answer shows all owed done.
//   - An answer that owed tries could also have given, taken or not, shows
//     done all owed up to the first of them, as the module answers in
//     order, and proves no more; the try that took it stays owed. A read
//     it refused proves nothing while its function is owed.
//   - Each settling try of a request asks a way not yet asked in it: the
//     ways the module answered first (the echo first only to one known to
//     echo or that answered no read with data yet: an ignored echo costs
//     a time-out), those it left unanswered last. Other counts of the
//     request's own function go first to a module that answers, else
//     last: a settling try left owed holds only requests of its function,
//     and a module that is off leaves them all owed.
//   - What a module that answers leaves unanswered may be a way it lacks.
//     With something from it in the settling, it lacks that way (unless it
//     answered it before: a frame was lost) until an answer of that way is
//     taken for a try of it, or comes late and can be one try's alone
//     (below). With nothing from it, it may lack it, have lost
//     a frame, answer late or be off: it is asked next the ways it
//     answered, then the others (other counts where it answered last,
//     which prove once it is back), and the settling's end tells which.
//     Two left unanswered, one a way it answered, show it off; but not
//     while late answers of it came within MaxLateMs, as settling tries
//     would flood a slow module, and then it lacks none of them either, as
//     it may be off. Otherwise it lacks them.
//   - A way the module lacks is asked last, and never before a request of
//     its own function, whose debts it would renew. Left unanswered in two
//     settlings, it proves nothing for the module: a request goes to its
//     wait without it, each try of it costing a time-out; a request that
//     waited, or one five minutes on, may ask it again.
//   - While the module is off (a settling try timed out with nothing from
//     it in that settling, nor between its last try left unanswered and
//     the settling's start; or a settling ended as above), what it leaves
//     unanswered is no way it lacks, and a request asks what it answers
//     once back, spending no way that proves: the echo, when it echoes
//     (its fresh number proves whenever it answers); else a way it
//     answered that was asked in that silence (any, while it has answered
//     nothing yet), each request the one asked longest ago, so that a way
//     it lacks is not asked over and over; else one of a shape it owes,
//     never the request's own frame; once one it answered was asked,
//     nothing more, so that fresh ways are left to prove once it is back.
//   - Once it answers again, what it left unanswered while off is asked
//     as a fresh way (but the first: it may lack that one), and that
//     request asks first a way it answered, or another count where it
//     answered, that proves; else the echo, if it left it unanswered only
//     while it answered (a frame lost, perhaps); else a way it answered,
//     whose answer shows done all owed before the first try that could
//     give it, so that one of those proves next.
//   - A module that answers (something came from it since its last try that
//     went unanswered) but was not settled within what one request may put
//     on the line waits: nothing of the request's function goes to it, as
//     each answer would renew its debts, until what it owes of that
//     function has come or is past MaxLateMs; a request waits once; its
//     other functions are not held.
//   - A try owed longer than MaxLateMs is done: a module with no way that
//     proves is reached again after that bound at most.
//   - An answer that a try past the bound could have given pays nothing
//     owed: what is owed may all still come. As each try gives one answer
//     at most, each answer, taken or not, is counted for the first owed
//     try that could have given it and has none counted (the module
//     answers in order), and an answer that only owed tries so counted
//     could have given came past the bound, and is told as such.
//   - An answer taken for a try's own that a try past the bound could also
//     have given may have been that one's: what was owed then, and the try
//     that took it, may still be answered past the bound, and an answer
//     they could have given is named for no other try.
//   - An answer that no try on the line takes is told late only when one
//     owed try alone could have given it, and no try past the bound; one
//     that nothing owed explains is told as such.
//   - An answer that one owed try alone could have given, and no try past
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
    // When an owed answer of it last came (-1: none yet).
    qint64 lastLateAt() const { return lateAt; }
    // True while settling a module that answers: it answered something
    // since its last try that went unanswered, or in this settling.
    bool answering() const;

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
    // A request that `waited` for late answers may ask spent ways again.
    bool settleTry(const Try &request, quint16 echoNumber, Try *settling, bool waited = false);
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
    // True when `tried` may change what the module holds: neither a read
    // nor the echo.
    static bool writes(const Try &tried);
    static bool anyCouldGive(const QList<Try> &tries, const QModbusResponse &answer);
    static bool dropThroughGiver(QList<Try> &tries, const QModbusResponse &answer);
    // The first of `tries` that could have given `answer` and has none
    // counted (claimed).
    static QList<Try>::iterator firstUncounted(QList<Try> &tries, const QModbusResponse &answer);
    bool owesOf(int function, int answerBytes = -1) const;
    bool proves(const Way &way) const;
    bool usable(const Way &way) const { return proves(way) && !lacking.contains(way); }
    bool answers(const Way &way) const;
    bool nearAnswered(const Way &way) const;
    QList<Way> ways(int requestFunction, bool answering) const;
    void forgetDebts();
    void noteLacking(const Way &way);
    bool isSpent(const Way &way) const;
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
    struct Spent
    {
        Way way;
        qint64 at = 0;
    };
    QList<Spent> spent;            // lacking, left unanswered in two settlings
    QList<Way> unsure;             // left unanswered in this settling, nothing from it in it
    QList<Way> tried;              // ways tried in this settling
    QList<Way> silentWays;         // ways tried since the module fell silent, the next to ask first
    Way silenceBegan;              // the first of them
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
