#pragma once

#include <QList>
#include <QModbusPdu>
#include <QString>

// What one module on a serial line owes, and how it is settled.
//
// An RTU answer names its module and function, not its request. A try
// that timed out leaves the module owing its answer, which may still come
// and be taken for a later request's. The rules:
//   - a request needs settling only while the module owes an answer of
//     the request's function to another question: an answer of another
//     function can never be taken for it, and a late answer to the same
//     question answers it as a retry's would;
//   - a settling request is one whose answer cannot be an owed one: the
//     echo of a number of its own (function 8), a read of a count no owed
//     read of its function has at an address the module answered with
//     that count, or a read by a function nothing owed used (then even an
//     exception is proof). An answer no owed try could have given proves
//     that the module has answered all it owed, for a module answers in
//     the order it heard;
//   - a settling try of a way that only earlier settling tries used may
//     be answered by any of them, but whichever it was, all that was owed
//     before the first of them is done, for a module answers in the order
//     it heard. What was asked after that is still owed, and the module is
//     settled again if that could be taken for the request's answer;
//   - the ways the module has answered go first (the echo to a module not
//     yet heard), the ways it left unanswered last, and each settling try within one request takes
//     another way: a module that lacks function 8, or a register, or a
//     function, is settled by what it does answer.
class ModuleDebts
{
public:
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
        bool paid = false;         // a late answer has been told for it
    };

    // True when `answer` has the shape of an answer to `tried`: its
    // function and, for a read, its byte count.
    static bool fits(const Try &tried, const QModbusResponse &answer);
    // True when `tried` could have been answered with `answer`: it fits,
    // and an echo (a write's, function 8's) repeats what was asked.
    static bool couldGive(const Try &tried, const QModbusResponse &answer);

    // A try that timed out; the newest are kept.
    void owe(const Try &tried);
    int owedCount() const { return owed.size(); }
    // True when an answer to `request` could be an owed one's.
    bool needsSettling(const Try &request) const;

    // Starts settling for one request: each settling try takes a way not
    // yet tried in it.
    void startSettling();
    // The next settling try before `request`; `echoNumber` for the echo's
    // data.
    Try settleTry(const Try &request, quint16 echoNumber);
    // Takes `answer` to the settling try `tried` when it shows what the
    // module has answered: what was owed before is forgotten. False when
    // it could be an owed answer that settles nothing.
    bool settle(const Try &tried, const QModbusResponse &answer);
    // A settling try that timed out: that way goes last from now on.
    void unanswered(const Try &tried);
    // An answer taken for `tried`: a way the module answers.
    void answered(const Try &tried, const QModbusResponse &answer);
    // An answer no try on the line took: the owed try it answers is paid
    // and returned, or null.
    const Try *pay(const QModbusResponse &answer);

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
    bool owesOf(int function, int answerBytes = -1) const;
    bool useful(const Way &way) const;
    bool usefulLater(const Way &way) const;
    QList<Way> ways(int requestFunction) const;
    static int bytesOf(const Way &way);
    static bool wayOf(const Try &tried, Way *way);

    QList<Try> owed;               // tries that timed out, oldest first
    QList<Way> known;              // reads answered with data, newest first
    QList<Way> quiet;              // settling ways left unanswered, the latest last
    QList<Way> tried;              // ways tried in this settling
    bool echoes = false;           // has echoed function 8
    bool echoRefused = false;      // has answered function 8 with an exception
};
