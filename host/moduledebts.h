#pragma once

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
//     count no owed read of its function has, where the module answered
//     that count. Its answer proves that all that was owed is done, and
//     the debts are forgotten;
//   - an answer that owed tries could also have given, taken or not,
//     shows that all owed up to the first of them is done, as the module
//     answers in order; the try on the line that took it stays owed;
//   - each settling try of a request takes a way not yet tried in it,
//     the ways the module answers first (the echo first to one that echoes
//     or has answered nothing yet), the ways it left unanswered last;
//   - while the module is silent (a settling try timed out with nothing
//     from it since the settling began), its settling tries repeat the ways already
//     tried in that silence instead of using up fresh ones, so that a way
//     is left to prove at once when it answers again. Once it answers
//     anything, what it left unanswered in that silence counts again;
//   - a try owed longer than MaxLateMs is done: a module that lacks every
//     way that could prove is reached again after that bound at most;
//   - an answer that no try on the line takes is told late when every
//     owed try that could have given it asked one question.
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

    // A try that timed out.
    void owe(const Try &timedOut);
    int owedCount() const { return owed.size(); }
    // Forgets the tries owed longer than `maxLateMs`, as of `now`.
    void expire(qint64 now, int maxLateMs = MaxLateMs);
    // True when an answer to `request` could be an owed one's.
    bool needsSettling(const Try &request) const;
    // True while the module is silent (see above).
    bool isSilent() const { return silent; }

    // Starts settling for one request.
    void startSettling();
    // The next settling try before `request` into `settling` (the echo
    // with `echoNumber`); false when no way is left to try in this request.
    bool settleTry(const Try &request, quint16 echoNumber, Try *settling);
    // Takes `answer` to the settling try `tried`.
    Proof settle(const Try &tried, const QModbusResponse &answer);
    // Takes `answer` to the try `tried` on the line (a request's, or a
    // settling try's of its shape): true when no owed try could have given
    // it; otherwise `tried` stays owed.
    bool take(const Try &tried, const QModbusResponse &answer);
    // A settling try that timed out.
    void unanswered(const Try &tried);
    // Something came from the module.
    void heard();
    // An answer no try on the line took: what was owed up to the first try
    // that could have given it is done (that try in `paid`). Named when
    // every owed try that could have given it asked that question: it is
    // told late by that name. An answer nothing owed could give makes the
    // next request settle.
    enum class Paid { Nothing, Unnamed, Named };
    Paid pay(const QModbusResponse &answer, Try *paid);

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
    bool owesOf(int function, int answerBytes = -1) const;
    bool proves(const Way &way) const;
    QList<Way> ways(int requestFunction) const;
    static int bytesOf(const Way &way);
    static bool wayOf(const Try &tried, Way *way);

    QList<Try> owed;               // tries that timed out, oldest first
    QList<Way> known;              // reads answered with data, newest first
    QList<Way> quiet;              // settling ways left unanswered, the latest last
    QList<Way> tried;              // ways tried in this settling
    QList<Way> silentWays;         // ways tried since the module fell silent
    bool silent = false;
    bool heardInSettling = false;  // it answered something since settling began
    bool doubt = false;            // an answer came that nothing asked explains
    bool echoes = false;           // has echoed function 8
    bool echoRefused = false;      // has answered function 8 with an exception
};
