#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVector>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QTemporaryDir;

// What a module of an Rs485Line does with the requests a rule matches.
// A request matches when it goes to `unit`, has the function `function`
// (-1: any) and touches a register of firstAddress..lastAddress; `times`
// (-1: always) limits the rule to the first n requests it matches, and
// `everyNth` (0: every one) to the requests whose number among all those
// the module heard (from 1) is a multiple of k. Every matching rule
// applies: delays add up, the first exception and count change count.
struct Rs485Rule
{
    int unit = 1;
    int function = -1;
    int firstAddress = 0;
    int lastAddress = 0xFFFF;
    int delayMs = 0;          // the module works this long before answering
    // The answer goes out no sooner than this long after the request was
    // heard (0: as soon as the module is done with it): unlike delayMs, the
    // time the module spent on earlier requests is not added, so a module
    // answering every request lateMs late answers in order, each once.
    int lateMs = 0;
    bool drop = false;        // heard, never answered, nothing done
    bool badCrc = false;      // the answer's CRC is wrong
    bool corruptData = false; // a data byte of the answer is wrong, its CRC as it was
    int splitPauseMs = 0;     // the answer in two parts, this pause between
    bool wrongEcho = false;   // a write's echo names another value or address
    int exception = 0;        // answered with this exception code instead
    int countDelta = 0;       // a read answer carries this many registers (bit reads: bytes) more
    QByteArray noiseBefore;   // bytes on the line right before the answer
    int cutAfter = 0;         // only the answer's first n bytes go out (0: all)
    QByteArray strayAfter;    // bytes on the line right after the answer
    // Right after the request, the line hears this frame from elsewhere
    // (as hearRequest does), on its own thread: at once, however busy the
    // test is.
    QByteArray alsoHeard;
    // The module holds from this request on, it included, as hold() makes
    // it; or, hearing it, is let go: what it held is answered now, in the
    // order heard, this request after them. Both on the line's thread the
    // moment the request is heard, so that the module's answers follow the
    // program's frames however late a loaded machine runs the test.
    // Both: what was held is answered now, and the module holds from this
    // request on.
    bool holdOn = false;
    bool letGo = false;
    // Hearing it, the line lets module `letGoUnit` go, as hold(letGoUnit,
    // false) does (0: none): what another module held is answered while
    // this request is on the line, however late a loaded machine runs the
    // test.
    int letGoUnit = 0;
    int times = -1;
    int everyNth = 0;
};
Q_DECLARE_METATYPE(Rs485Rule)
Q_DECLARE_METATYPE(QList<Rs485Rule>)

// A scripted RS-485 line of independent Modbus RTU modules, for the tests
// of the program's serial client. It makes a pseudo-terminal of its own:
// the line works its master, the program opens programEnd(), a link to the
// slave, and bytes pass between the two in the kernel, with no process
// between them to hold them up. A thread of the line reads the request
// frames (told by length and CRC) and hands each to the module of its
// slave address; each module answers its requests one at a time, in the
// order heard, on a thread of its own, so one module answers while
// another is still busy.
// Answers go onto the line one whole frame at a time, or a byte at a time
// one character apart on a line paced at a baud rate (setByteMs, setBaud);
// a split answer holds the line for its pause, and noise or a stray byte
// a rule puts around an answer goes out with it. The Qt event loop is not
// needed: the line goes on while a test blocks it.
//
//     Rs485Line line;
//     line.addModule(1);
//     line.addModule(2);
//     QVERIFY2(line.open(), qPrintable(line.errorString()));
//     line.delay(1, 0x601, 1200);            // unit 1 is slow on 0x601
//     ... the program reads 0x601 of unit 1, then of unit 2 ...
//     QVERIFY2(line.waitHeard(2, 5000), qPrintable(line.logText()));
//
// Every register holds a value of its own (defaultValue, defaultInput,
// defaultCoil, defaultDiscrete) until written. The modules answer
// functions 1-6, 15, 16 and 8 subfunction 0 (the query echoed); others
// get exception 1, a count out of range exception 3, a range past 0xFFFF
// exception 2. Unknown slave addresses and broadcasts get no answer; a
// request with a wrong CRC is not heard. Writes are done when the module
// answers (after its delay), not by a dropped request nor one answered
// with an exception.
class Rs485Line
{
public:
    // A request on the line and what was done with it. The outcome is
    // "pending" until the module has finished with it, then "answered",
    // "dropped" (a rule), "lineDropped", "noModule", "broadcast",
    // "badRequestCrc", "garbage" (bytes that made no frame), or the
    // marks of what the answer had, joined by '+': "exception:N",
    // "wrongEcho", "short", "long", "split", "badcrc", "badData",
    // "noise", "cut", "stray", "corrupted" (the line's every n-th answer),
    // "notWritten" (the pty refused it).
    struct Entry
    {
        int unit = 0;
        int function = 0;
        int address = 0;          // FC8: the subfunction
        int count = 0;
        QVector<quint16> values;  // written values (FC15: 0/1 each), FC8: the data words
        qint64 msSinceStart = 0;  // heard, since open()
        qint64 firstByteMs = -1;  // the answer's first byte (noise too) about to go on the line, since open()
        qint64 answeredMs = -1;   // the answer's last byte (a stray one too) put on the line, since open()
        // A paced answer: the longest pause between two of its bytes (a
        // split's own pause left out), at most: from before one byte's
        // write to after the next one's. Past the line's pace when a
        // loaded machine held the line's thread up, where a wire would
        // have carried the bytes on.
        qint64 longestPauseMs = 0;
        QString outcome;
        QByteArray frame;         // the request as it came, CRC included
    };
    using Log = QList<Entry>;

    Rs485Line();
    ~Rs485Line();
    Rs485Line(const Rs485Line &) = delete;
    Rs485Line &operator=(const Rs485Line &) = delete;

    // Makes the pseudo-terminal and starts the line's threads; false with
    // errorString() when it cannot. The program lists programEnd() once
    // the test adds it (addSerialPortName).
    bool open();
    // Stops every thread (a delay or pause under way is cut short) and
    // closes the pseudo-terminal (the program's port hangs up, and
    // programEnd() is gone); unanswered requests are forgotten.
    void close();
    bool isOpen() const;
    QString programEnd() const;
    QString errorString() const;
    // The line's clock: milliseconds since open(), as the log counts them
    // (msSinceStart, answeredMs). A time the test compares with the log is
    // read here, never on a clock of the test's own: a base taken after
    // open() is off by up to a millisecond, and a request that goes at
    // once would seem heard before it was asked.
    qint64 now() const;

    // Modules (before or after open()). Diagnostics (FC8) are on by
    // default; off, FC8 is answered with exception 1.
    void addModule(int unit);
    void setDiagnostics(int unit, bool on);
    // While held, the module hears its requests and does nothing with them;
    // let go, it answers them in the order heard (its rules' delays then),
    // however late that is.
    void hold(int unit, bool on);

    // What a register holds until written: a value of its own, distinct
    // over both banks of units 1-8 at addresses below 0x1000. Coils and
    // discrete inputs alternate with the address, the two opposite.
    static quint16 defaultValue(int unit, int address);   // holding registers
    static quint16 defaultInput(int unit, int address);
    static bool defaultCoil(int unit, int address);
    static bool defaultDiscrete(int unit, int address);
    void setHolding(int unit, int address, quint16 value);
    void setInput(int unit, int address, quint16 value);
    void setCoil(int unit, int address, bool on);
    void setDiscrete(int unit, int address, bool on);
    quint16 holding(int unit, int address) const;
    quint16 input(int unit, int address) const;
    bool coil(int unit, int address) const;
    bool discrete(int unit, int address) const;

    // Rules; `address` -1 below means every address.
    // A rule for `unit` and `address`, as `set` makes it.
    static Rs485Rule rule(int unit, int address, const std::function<void(Rs485Rule &)> &set);
    void addRule(const Rs485Rule &rule);
    // Forgets every rule, the line's own (below) too.
    void clearRules();
    // A rule of the test's own for every request a module hears, after
    // the rules above: it is given the request and what they made of it,
    // and may change its delay, lateness, drop, exception, holdOn and
    // letGo. Called on the line's reader thread, with the line locked (it
    // must not call the line back); empty: none.
    using Chooser = std::function<void(const Entry &request, Rs485Rule &effect)>;
    void setChooser(const Chooser &chooser);
    void delay(int unit, int address, int ms);
    void drop(int unit, int address, int times = -1);
    void badCrc(int unit, int address);
    void split(int unit, int address, int pauseMs);
    void wrongEcho(int unit, int address);
    void exception(int unit, int address, int code);
    void shortAnswer(int unit, int address);
    void longAnswer(int unit, int address);
    void corruptData(int unit, int address);
    void noiseBefore(int unit, int address, const QByteArray &bytes);
    void cutAfter(int unit, int address, int bytes);
    void strayAfter(int unit, int address, const QByteArray &bytes);
    // The module hears the diagnostic echo (function 8) and answers
    // nothing, as a module without it may.
    void ignoreDiagnostics(int unit);
    // The module hears every request but answers only those of one of
    // `functions` and, when `counts` is not empty, a read (functions 1-4)
    // only of one of those counts (registers or bits); it answers nothing
    // else, as a module that has no other function may (no exception
    // either). An empty `functions`: all again.
    void answerOnly(int unit, const QVector<int> &functions, const QVector<int> &counts = {});
    // The line loses every n-th request frame (counted from this call)
    // before any module hears it; 0: none.
    void dropEveryNthRequest(int n);
    // Every n-th answer (counted from this call) gets a wrong CRC on the
    // line; 0: none.
    void corruptEveryNthAnswer(int n);
    // Answers go out a byte at a time, `ms` apart (0: a frame at once);
    // setBaud paces them as 11 bits a character at `baud` (9.2 ms a byte
    // at 1200 baud).
    void setByteMs(double ms);
    void setBaud(int baud);
    // The modules hear `frame` (CRC included) as if it came on the line
    // now, from another master or from before the test began; it is
    // logged and answered like any request.
    void hearRequest(const QByteArray &frame);

    Log log() const;
    // What the module `unit` heard (lineDropped requests left out).
    Log heard(int unit) const;
    // How many requests of `unit` with that function and first address
    // (-1: any) the module heard.
    int countOf(int unit, int function = -1, int address = -1) const;
    void clearLog();
    // The log as text, one line a request, for failure messages.
    QString logText() const;
    static QString entryText(const Entry &entry);
    // Spins the Qt event loop until the log has `count` entries, or
    // `done(log)` holds; false after timeoutMs.
    bool waitHeard(int count, int timeoutMs);
    bool waitHeard(const std::function<bool(const Log &)> &done, int timeoutMs);
    // Until nothing is pending.
    bool waitIdle(int timeoutMs);

    // CRC16 of Modbus (0xA001, from 0xFFFF); the frame with it appended
    // low byte first; whether the frame's last two bytes are its CRC.
    static quint16 crc16(const QByteArray &bytes);
    static QByteArray withCrc(const QByteArray &frame);
    static bool crcOk(const QByteArray &frame);

private:
    struct Module;
    struct Effect;
    struct Job;
    struct Sent;
    using Clock = std::chrono::steady_clock;

    bool openPty();
    void closePty();
    void readLoop();
    void takeFrames(QByteArray &buffer);
    void dispatch(const QByteArray &frame);
    void moduleLoop(Module *module);
    void startModule(Module *module);
    Effect effectFor(Module &module, const Entry &entry);
    bool writeAll(const QByteArray &bytes);
    bool writeAnswer(const QByteArray &bytes, Sent *sent);
    bool pause(int ms);
    void finish(qint64 id, const QString &outcome, const Sent *sent = nullptr);
    qint64 append(const Entry &entry);
    Module *module(int unit) const;

    int m_fd = -1;        // the pseudo-terminal's master, the line's end
    int m_slaveFd = -1;   // its slave, held open while the line is
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_programEnd; // in m_dir, a link to the slave
    QString m_error;
    Clock::time_point m_start;
    std::atomic<bool> m_stop{false};
    std::thread m_reader;

    // Registers, rules, queues and the log.
    mutable std::mutex m_mutex;
    std::condition_variable m_stopped;  // wakes pauses on close()
    std::map<int, std::unique_ptr<Module>> m_modules;
    struct RuleState;
    std::vector<RuleState> m_rules;
    Chooser m_chooser;
    int m_dropNth = 0, m_requestsSeen = 0;
    int m_corruptNth = 0, m_answersSent = 0;
    double m_byteMs = 0;
    std::vector<Entry> m_log;
    qint64 m_logBase = 0;

    // One answer on the line at a time; taken before m_mutex, never after.
    std::mutex m_lineMutex;
};
