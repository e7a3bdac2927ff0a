/*
 * Simulates Modbus RTU modules at the far end of a pseudo-terminal, with faults on demand. A
 * reader thread cuts the incoming bytes into request frames, and dispatch() logs each one, works
 * out its effect from the rules and queues it as a job for the addressed module. Each module has a
 * thread of its own that waits out the delays, builds the answer from its tables and writes it, so
 * a slow module does not hold up the others. One mutex guards modules, rules and log, and a second
 * one keeps answers from mixing on the line. The log entry is found again by its id when the
 * answer has gone out.
 */
#include "rs485line.h"

#include "convert.h"

#include <QFile>
#include <QHash>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Longest request frame looked for by its CRC (functions of no fixed size).
constexpr int kMaxFrame = 256;
// Bytes that make no frame are thrown away after this much silence.
constexpr int kStaleMs = 100;
// Every wait of the line's threads looks at the stop flag this often.
constexpr int kPollMs = 20;

// Reads two bytes, high byte first: 12 34 gives 0x1234. Returns -1 where the bytes do not reach
// that far, which no real word can be, so callers can tell a short frame from a zero.
int word(const QByteArray &bytes, int at)
{
    if (at < 0 || at + 1 >= bytes.size())
        return -1;
    return quint8(bytes.at(at)) << 8 | quint8(bytes.at(at + 1));
}

void putWord(QByteArray &bytes, int value)
{
    bytes.append(char((value >> 8) & 0xFF));
    bytes.append(char(value & 0xFF));
}

// Length of the request frame at the head of `buffer`; 0 while more must
// come. Functions of no fixed length end at the first CRC that holds.
int requestLength(const QByteArray &buffer)
{
    if (buffer.size() < 2)
        return 0;
    switch (quint8(buffer.at(1))) {
    case 1: case 2: case 3: case 4: case 5: case 6:
        // Unit, function, two words and the CRC: 1 + 1 + 4 + 2 bytes.
        return 8;
    case 15: case 16:
        // Nine bytes surround the data: unit, function, address, count, the byte count itself and
        // the CRC. The byte count is the seventh byte, so a write of two registers says 4 there
        // and is 13 bytes long.
        return buffer.size() < 7 ? 0 : 9 + quint8(buffer.at(6));
    case 8:
        // A subfunction and a word of data at least: a shorter prefix whose
        // last two bytes happen to be its CRC is no frame.
        if (buffer.size() < 8)
            return 0;
        if (Rs485Line::crcOk(buffer.left(8)))
            return 8;
        Q_FALLTHROUGH();
    default:
        // Four bytes are the shortest frame there can be: unit, function and CRC.
        for (int n = 4; n <= std::min<int>(buffer.size(), kMaxFrame); ++n) {
            if (Rs485Line::crcOk(buffer.left(n)))
                return n;
        }
        // Past the limit the whole buffer is handed out as one frame, so that bytes without a
        // valid CRC cannot pile up for ever.
        return buffer.size() > kMaxFrame ? buffer.size() : 0;
    }
}

// The log entry of a request frame (CRC included).
Rs485Line::Entry entryOf(const QByteArray &frame)
{
    Rs485Line::Entry e;
    e.frame = frame;
    e.unit = frame.isEmpty() ? -1 : quint8(frame.at(0));
    e.function = frame.size() < 2 ? -1 : quint8(frame.at(1));
    // The frame without its unit byte and the two CRC bytes. Offsets below count from the function
    // code at 0, which puts the address at 1 and the count or value at 3.
    const QByteArray pdu = frame.mid(1, std::max(0, frame.size() - 3));
    switch (e.function) {
    case 1: case 2: case 3: case 4:
        e.address = word(pdu, 1);
        e.count = word(pdu, 3);
        break;
    case 5: case 6:
        e.address = word(pdu, 1);
        e.count = 1;
        e.values.append(quint16(word(pdu, 3)));
        break;
    case 15:
        e.address = word(pdu, 1);
        e.count = word(pdu, 3);
        // Coils come packed from the lowest bit up: coil 9 of the request is bit 1 of the second
        // data byte. The size check ends the loop early when a frame holds fewer bytes than its
        // count claims.
        for (int i = 0; i < e.count && 6 + i / 8 < pdu.size(); ++i)
            e.values.append((quint8(pdu.at(6 + i / 8)) >> (i % 8)) & 1);
        break;
    case 16:
        e.address = word(pdu, 1);
        e.count = word(pdu, 3);
        for (int i = 0; i < e.count && 7 + 2 * i < pdu.size(); ++i)
            e.values.append(quint16(word(pdu, 6 + 2 * i)));
        break;
    case 8:
        // For diagnostics the address field holds the subfunction, so rules and countOf() can
        // select by it like by a register.
        e.address = word(pdu, 1);
        e.count = 1;
        for (int at = 3; at + 1 < pdu.size(); at += 2)
            e.values.append(quint16(word(pdu, at)));
        break;
    default:
        break;
    }
    // word() gave -1 for fields a short frame lacks; the log and the rules get 0 instead.
    e.address = std::max(0, e.address);
    e.count = std::max(0, e.count);
    return e;
}

// A negative address leaves the address range as Rs485Rule sets it up, so the rule is not tied to
// one address.
Rs485Rule ruleAt(int unit, int address)
{
    Rs485Rule rule;
    rule.unit = unit;
    if (address >= 0)
        rule.firstAddress = rule.lastAddress = address;
    return rule;
}

} // namespace

// What the matching rules and the chooser together make of one request. It is fixed when the
// request is heard, so rules changed later do not touch jobs already queued. The values set here
// mean a plain answer without delay.
struct Rs485Line::Effect
{
    int delayMs = 0;
    // Counted from the moment the request was heard, while delayMs starts when the module's thread
    // takes up the job.
    int lateMs = 0;
    bool drop = false;
    bool badCrc = false;
    bool corruptData = false;
    int splitPauseMs = 0;
    bool wrongEcho = false;
    int exception = 0;
    int countDelta = 0;
    QByteArray noiseBefore;
    int cutAfter = 0;
    QByteArray strayAfter;
    QByteArray alsoHeard;
    bool holdOn = false;
    bool letGo = false;
    // Unit of another module to release, 0 for none.
    int letGoUnit = 0;
};

// How an answer went on the line, on the line's clock: its first and last
// bytes about to be written, and the longest pause between two of its
// bytes (from before one write to after the next).
struct Rs485Line::Sent
{
    qint64 firstMs = -1;
    qint64 lastMs = -1;
    qint64 longestPauseMs = 0;
};

// A request on its way from dispatch() to a module's thread. The id is that of its log entry,
// which finish() fills in.
struct Rs485Line::Job
{
    qint64 id = 0;
    QByteArray frame;
    Effect effect;
    qint64 heardMs = 0;
};

// A rule with the number of requests it has matched so far, compared with its times limit.
struct Rs485Line::RuleState
{
    Rs485Rule rule;
    int used = 0;
};

// One simulated module: its tables, its queue and the thread that works through the queue in the
// order the requests were heard. The line's data mutex guards everything but the thread handle,
// and wake is waited on with that mutex.
struct Rs485Line::Module
{
    int unit = 0;
    bool diagnostics = true;
    bool held = false;   // hold(): hears, answers nothing until let go
    // A rule's holdOn with letGo: the request of this job and those after
    // it are held, those before it answered (-1: none).
    qint64 holdFrom = -1;
    // Requests that reached this module, counted before the rules are looked at; everyNth goes by
    // it. Requests lost by dropEveryNthRequest() are not in it.
    int heard = 0;
    // answerOnly(): the functions answered (empty: all), and a read's counts.
    QVector<int> onlyFunctions;
    QVector<int> onlyCounts;
    // Registers written or set; the others hold their defaults.
    QHash<int, quint16> holding, input;
    QHash<int, bool> coils, discrete;
    std::deque<Job> jobs;
    std::condition_variable wake;
    std::thread thread;

    // Function 3 reads the holding registers, anything else the input registers. An address nobody
    // wrote falls back to its computed default, so the tables need no filling beforehand.
    quint16 reg(int function, int address) const
    {
        return function == 3 ? holding.value(address, defaultValue(unit, address))
                             : input.value(address, defaultInput(unit, address));
    }
    bool bit(int function, int address) const
    {
        return function == 1 ? coils.value(address, defaultCoil(unit, address))
                             : discrete.value(address, defaultDiscrete(unit, address));
    }

    // The answer PDU to `pdu` (writes done); `marks` gets what it has
    // that a plain answer has not. The caller holds the line's data mutex.
    QByteArray answer(const QByteArray &pdu, const Effect &fx, QStringList &marks)
    {
        const int fn = quint8(pdu.at(0));
        const auto fail = [&](int code) {
            marks << QStringLiteral("exception:%1").arg(code);
            return QByteArray{} + char(fn | 0x80) + char(code);
        };
        // Decided before the tables are touched, so a write answered with a forced exception
        // changes nothing.
        if (fx.exception)
            return fail(fx.exception);
        const int address = word(pdu, 1);
        const int count = word(pdu, 3);
        QByteArray out(1, char(fn));
        switch (fn) {
        case 1: case 2: case 3: case 4: {
            const bool bits = fn <= 2;
            if (count < 1 || count > (bits ? 2000 : 125))
                return fail(3);
            // The last address is 0xFFFF: one register from there is fine, two give exception 2.
            if (address + count > 0x10000)
                return fail(2);
            // Ten coils take two bytes, ten registers count as ten items. countDelta works in
            // these units, so a long answer to ten coils has three bytes.
            const int asked = bits ? (count + 7) / 8 : count;   // bytes or registers
            const int items = std::clamp(asked + fx.countDelta, 0, bits ? 255 : 127);   // the byte count fits
            if (items != asked)
                marks << (items < asked ? QStringLiteral("short") : QStringLiteral("long"));
            out.append(char(bits ? items : 2 * items));
            for (int i = 0; i < items; ++i) {
                if (!bits) {
                    // Only an answer longer than asked can run past 0xFFFF, as the range was
                    // checked above; those registers read as 0.
                    putWord(out, address + i <= 0xFFFF ? reg(fn, address + i) : 0);
                    continue;
                }
                int byte = 0;
                for (int b = 0; b < 8; ++b) {
                    const int n = 8 * i + b;
                    // Bits past the count are 0, but a byte more than asked carries what follows.
                    if ((n < count || i >= asked) && address + n <= 0xFFFF && bit(fn, address + n))
                        byte |= 1 << b;
                }
                out.append(char(byte));
            }
            return out;
        }
        case 5:
        case 6: {
            if (pdu.size() != 5)
                return fail(3);
            // The second word of a single write is the value, not a count.
            int value = count;
            if (fn == 5) {
                if (value != 0 && value != 0xFF00)
                    return fail(3);
                coils.insert(address, value != 0);
            } else {
                holding.insert(address, quint16(value));
            }
            if (fx.wrongEcho) {
                // Only the echo is altered, the table already holds the value asked for. A coil
                // switched on is echoed as off, and register value 0xFFFF wraps to 0.
                value = fn == 5 ? value ^ 0xFF00 : (value + 1) & 0xFFFF;
                marks << QStringLiteral("wrongEcho");
            }
            putWord(out, address);
            putWord(out, value);
            return out;
        }
        case 15:
        case 16: {
            // The byte count must agree with both the item count and the length of the request.
            // Three registers need a byte count of 6 and a PDU of 12 bytes, ten coils a byte count
            // of 2 and a PDU of 8; otherwise nothing is written and exception 3 goes back.
            const int bytes = pdu.size() > 5 ? quint8(pdu.at(5)) : -1;
            const bool bits = fn == 15;
            if (count < 1 || count > (bits ? 1968 : 123) || bytes != (bits ? (count + 7) / 8 : 2 * count)
                || pdu.size() != 6 + bytes)
                return fail(3);
            if (address + count > 0x10000)
                return fail(2);
            for (int i = 0; i < count; ++i) {
                if (bits)
                    coils.insert(address + i, (quint8(pdu.at(6 + i / 8)) >> (i % 8)) & 1);
                else
                    holding.insert(address + i, quint16(word(pdu, 6 + 2 * i)));
            }
            // A multiple write is echoed as address and count, so here it is the address that
            // comes back wrong.
            int echoed = address;
            if (fx.wrongEcho) {
                echoed = (address + 1) & 0xFFFF;
                marks << QStringLiteral("wrongEcho");
            }
            putWord(out, echoed);
            putWord(out, count);
            return out;
        }
        case 8:
            // Subfunction 0 sends the request back unchanged. Other subfunctions, and modules with
            // diagnostics switched off, answer exception 1.
            if (!diagnostics || address != 0)
                return fail(1);
            return pdu;
        default:
            return fail(1);
        }
    }
};

Rs485Line::Rs485Line() = default;

Rs485Line::~Rs485Line()
{
    close();
}

// Makes the pseudo-terminal and starts the reader and one thread for each module added so far.
// Returns false with errorString() set, and nothing left open, if the terminal cannot be made.
// Modules, rules and the log are kept from an earlier opening.
bool Rs485Line::open()
{
    close();
    m_error.clear();
    if (!openPty()) {
        closePty();
        return false;
    }
    std::vector<Module *> modules;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Must be false before a thread starts, or its loop would end at once. The clock is set
        // here too, since the threads take their times from it.
        m_stop = false;
        m_start = Clock::now();
        // The patterns of dropEveryNthRequest() and corruptEveryNthAnswer() begin anew with each
        // opening.
        m_requestsSeen = 0;
        m_answersSent = 0;
        for (auto &m : m_modules)
            modules.push_back(m.second.get());
    }
    // Started without the mutex held, because the new threads take it themselves.
    m_reader = std::thread(&Rs485Line::readLoop, this);
    for (Module *m : modules)
        startModule(m);
    return true;
}

// Returns false part way through on failure and leaves what it has opened; open() then calls
// closePty(), which copes with a half-made state.
bool Rs485Line::openPty()
{
    const auto failed = [this](const QString &what) {
        m_error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    };
    // Close-on-exec keeps the descriptor out of programs that a test starts; the slave is opened
    // the same way below.
    m_fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0)
        return failed(QStringLiteral("no pseudo-terminal"));
    char name[128];
    if (::grantpt(m_fd) != 0 || ::unlockpt(m_fd) != 0 || ::ptsname_r(m_fd, name, sizeof name) != 0)
        return failed(QStringLiteral("no pseudo-terminal slave"));
    // With a non-blocking master a full buffer makes write() return, so writeAll() can look at the
    // stop flag between its tries.
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags < 0 || ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return failed(QStringLiteral("pseudo-terminal not made non-blocking"));
    // The line keeps the slave open as long as it is open itself: the
    // master reads no hang-up while the program has its port closed, and
    // the slave's settings (raw, no echo) stay what the program finds and
    // what it leaves behind, so nothing the modules answer while the
    // program is away comes back to the line as a request.
    m_slaveFd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slaveFd < 0)
        return failed(QStringLiteral("cannot open %1").arg(QString::fromLocal8Bit(name)));
    termios tio{};
    if (::tcgetattr(m_slaveFd, &tio) != 0)
        return failed(QStringLiteral("no settings of %1").arg(QString::fromLocal8Bit(name)));
    ::cfmakeraw(&tio);
    if (::tcsetattr(m_slaveFd, TCSANOW, &tio) != 0)
        return failed(QStringLiteral("cannot make %1 raw").arg(QString::fromLocal8Bit(name)));
    // The program's end is a link to the slave in a folder of the line's
    // own: its name is not reused by a later pseudo-terminal, nor is the
    // serial port's lock file named after it.
    m_dir.reset(new QTemporaryDir);
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("no temporary folder for the pty link");
        return false;
    }
    const QString link = m_dir->filePath(QStringLiteral("ttyUSB-program"));
    if (!QFile::link(QString::fromLocal8Bit(name), link)) {
        m_error = QStringLiteral("cannot link %1 to %2").arg(link, QString::fromLocal8Bit(name));
        return false;
    }
    m_programEnd = link;
    return true;
}

void Rs485Line::closePty()
{
    if (m_slaveFd >= 0)
        ::close(m_slaveFd);
    m_slaveFd = -1;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // Deleting the folder object takes the program's link with it.
    m_dir.reset();
    m_programEnd.clear();
}

void Rs485Line::startModule(Module *module)
{
    module->thread = std::thread(&Rs485Line::moduleLoop, this, module);
}

// Ends the threads before the descriptors are closed, because they read and write m_fd. May be
// called on a closed line; open() and the destructor both do so.
void Rs485Line::close()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set with the mutex held, so that a thread cannot test the flag, find it false and then
        // miss the notification.
        m_stop = true;
        for (auto &m : m_modules)
            m.second->wake.notify_all();
    }
    // Cuts short the pauses and the paced writes; the notifications above wake only modules
    // waiting for a job.
    m_stopped.notify_all();
    if (m_reader.joinable())
        m_reader.join();
    for (auto &m : m_modules) {
        if (m.second->thread.joinable())
            m.second->thread.join();
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Unanswered requests are not carried over to the next opening.
        for (auto &m : m_modules)
            m.second->jobs.clear();
    }
    closePty();
}

bool Rs485Line::isOpen() const
{
    return m_fd >= 0;
}

QString Rs485Line::programEnd() const
{
    return m_programEnd;
}

QString Rs485Line::errorString() const
{
    return m_error;
}

// Units outside 1 to 247 and units already present are ignored. On an open line the module starts
// answering right away, otherwise open() starts its thread.
void Rs485Line::addModule(int unit)
{
    Module *added = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (unit < 1 || unit > 247 || m_modules.count(unit))
            return;
        auto module = std::make_unique<Module>();
        module->unit = unit;
        added = module.get();
        m_modules.emplace(unit, std::move(module));
    }
    if (isOpen())
        startModule(added);
}

// Returns null for a unit nobody added. The caller holds the data mutex; this method does not take
// it, since the mutex cannot be locked twice by one thread.
Rs485Line::Module *Rs485Line::module(int unit) const
{
    const auto found = m_modules.find(unit);
    return found == m_modules.end() ? nullptr : found->second.get();
}

// A module with diagnostics off still answers them, with exception 1. ignoreDiagnostics() makes it
// keep silent instead.
void Rs485Line::setDiagnostics(int unit, bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Module *m = module(unit))
        m->diagnostics = on;
}

void Rs485Line::hold(int unit, bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Module *m = module(unit)) {
        m->held = on;
        // Also ends a partial hold set by a rule, so hold(unit, false) releases the whole queue.
        m->holdFrom = -1;
        m->wake.notify_all();
    }
}

// Bank, unit and address packed into 16 bits and scrambled by an odd
// factor: one-to-one for units 1-8 and addresses below 0x1000.
static quint16 scrambled(int bank, int unit, int address)
{
    // Unit 1 address 0 gives key 0 and the value 0x02B5, address 1 gives 0xA0EC. The bank is the
    // top bit, and an odd factor carries it through unchanged, so an input register's default
    // differs from the holding register's by exactly 0x8000: 0x82B5 for unit 1 address 0.
    const quint32 key = quint32(bank << 15 | ((unit - 1) & 7) << 12 | (address & 0xFFF));
    return quint16((key * 0x9E37u + 0x02B5u) & 0xFFFF);
}

quint16 Rs485Line::defaultValue(int unit, int address)
{
    return scrambled(0, unit, address);
}

quint16 Rs485Line::defaultInput(int unit, int address)
{
    return scrambled(1, unit, address);
}

bool Rs485Line::defaultCoil(int unit, int address)
{
    // Neighbouring coils alternate, and so do neighbouring units at one address. Discrete inputs
    // are the opposite, so reading the wrong table shows.
    return (unit + address) & 1;
}

bool Rs485Line::defaultDiscrete(int unit, int address)
{
    return !defaultCoil(unit, address);
}

void Rs485Line::setHolding(int unit, int address, quint16 value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Module *m = module(unit))
        m->holding.insert(address, value);
}

void Rs485Line::setInput(int unit, int address, quint16 value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Module *m = module(unit))
        m->input.insert(address, value);
}

void Rs485Line::setCoil(int unit, int address, bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Module *m = module(unit))
        m->coils.insert(address, on);
}

void Rs485Line::setDiscrete(int unit, int address, bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Module *m = module(unit))
        m->discrete.insert(address, on);
}

// What a read by function 3 would find now, program writes included. Without such a module it
// gives the default, as do the three getters below.
quint16 Rs485Line::holding(int unit, int address) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Module *m = module(unit);
    return m ? m->reg(3, address) : defaultValue(unit, address);
}

quint16 Rs485Line::input(int unit, int address) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Module *m = module(unit);
    return m ? m->reg(4, address) : defaultInput(unit, address);
}

bool Rs485Line::coil(int unit, int address) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Module *m = module(unit);
    return m ? m->bit(1, address) : defaultCoil(unit, address);
}

bool Rs485Line::discrete(int unit, int address) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Module *m = module(unit);
    return m ? m->bit(2, address) : defaultDiscrete(unit, address);
}

// Rules apply to requests heard from now on. Their order matters, because effectFor() takes some
// settings from the first matching rule that has them.
void Rs485Line::addRule(const Rs485Rule &rule)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rules.push_back({rule, 0});
}

// Also switches off the two nth patterns. The chooser, answerOnly() limits, holds and already
// queued jobs stay as they are.
void Rs485Line::clearRules()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rules.clear();
    m_dropNth = 0;
    m_corruptNth = 0;
}

void Rs485Line::setChooser(const Chooser &chooser)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_chooser = chooser;
}

// Shared by the short forms below: a rule for one unit and address, or a negative address for no
// single one, with the rest filled in by the callback.
Rs485Rule Rs485Line::rule(int unit, int address, const std::function<void(Rs485Rule &)> &set)
{
    Rs485Rule made = ruleAt(unit, address);
    set(made);
    return made;
}

void Rs485Line::delay(int unit, int address, int ms)
{
    addRule(rule(unit, address, [&](Rs485Rule &r) { r.delayMs = ms; }));
}

void Rs485Line::drop(int unit, int address, int times)
{
    addRule(rule(unit, address, [&](Rs485Rule &r) { r.drop = true; r.times = times; }));
}

void Rs485Line::badCrc(int unit, int address)
{
    addRule(rule(unit, address, [&](Rs485Rule &r) { r.badCrc = true; }));
}

void Rs485Line::split(int unit, int address, int pauseMs)
{
    addRule(rule(unit, address, [&](Rs485Rule &r) { r.splitPauseMs = pauseMs; }));
}

void Rs485Line::wrongEcho(int unit, int address)
{
    addRule(rule(unit, address, [&](Rs485Rule &r) { r.wrongEcho = true; }));
}

void Rs485Line::exception(int unit, int address, int code)
{
    addRule(rule(unit, address, [&](Rs485Rule &r) { r.exception = code; }));
}

void Rs485Line::shortAnswer(int unit, int address)
{
    // One item fewer than asked, with byte count and CRC to match: a read of four registers gets
    // three and a byte count of 6. For coils an item is a byte of eight. Writes are not affected.
    addRule(rule(unit, address, [&](Rs485Rule &r) { r.countDelta = -1; }));
}

void Rs485Line::longAnswer(int unit, int address)
{
    addRule(rule(unit, address, [&](Rs485Rule &r) { r.countDelta = 1; }));
}

void Rs485Line::corruptData(int unit, int address)
{
    addRule(rule(unit, address, [&](Rs485Rule &r) { r.corruptData = true; }));
}

void Rs485Line::noiseBefore(int unit, int address, const QByteArray &bytes)
{
    addRule(rule(unit, address, [&](Rs485Rule &r) { r.noiseBefore = bytes; }));
}

void Rs485Line::cutAfter(int unit, int address, int bytes)
{
    addRule(rule(unit, address, [&](Rs485Rule &r) { r.cutAfter = bytes; }));
}

void Rs485Line::strayAfter(int unit, int address, const QByteArray &bytes)
{
    addRule(rule(unit, address, [&](Rs485Rule &r) { r.strayAfter = bytes; }));
}

// Diagnostics requests to the unit are dropped without an answer, whatever the subfunction.
void Rs485Line::ignoreDiagnostics(int unit)
{
    Rs485Rule rule = ruleAt(unit, -1);
    rule.function = 8;
    rule.drop = true;
    addRule(rule);
}

// Other requests are met with silence, not an exception. The counts limit functions 1 to 4 and
// have an effect only along with a list of functions; an empty list of functions lifts the limit.
void Rs485Line::answerOnly(int unit, const QVector<int> &functions, const QVector<int> &counts)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Module *m = module(unit)) {
        m->onlyFunctions = functions;
        m->onlyCounts = counts;
    }
}

void Rs485Line::setByteMs(double ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_byteMs = std::max(0.0, ms);
}

void Rs485Line::setBaud(int baud)
{
    // At 9600 baud a byte takes 11000 / 9600, about 1.15 ms. Zero or a negative rate turns the
    // pacing off.
    setByteMs(baud > 0 ? 11000.0 / baud : 0);
}

// Treats the frame as if it had come over the line, but in the caller's thread. It must carry its
// two CRC bytes, which are cut off unchecked.
void Rs485Line::hearRequest(const QByteArray &frame)
{
    dispatch(frame);
}

// Counting starts again here: with 3, the third, sixth and ninth request from now on are lost,
// whichever unit they are for. Zero or less turns it off.
void Rs485Line::dropEveryNthRequest(int n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dropNth = std::max(0, n);
    m_requestsSeen = 0;
}

void Rs485Line::corruptEveryNthAnswer(int n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_corruptNth = std::max(0, n);
    m_answersSent = 0;
}

// Returns a copy, so the caller can go through it while the threads go on logging.
Rs485Line::Log Rs485Line::log() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return Log(m_log.begin(), m_log.end());
}

// Requests that reached the module, including those still pending and those a rule dropped. Lost
// on the line, sent to an absent unit or malformed ones are left out.
Rs485Line::Log Rs485Line::heard(int unit) const
{
    Log heard;
    for (const Entry &e : log()) {
        if (e.unit == unit && e.outcome != QLatin1String("lineDropped") && e.outcome != QLatin1String("noModule")
            && e.outcome != QLatin1String("badRequestCrc") && e.outcome != QLatin1String("garbage"))
            heard.append(e);
    }
    return heard;
}

// A negative function or address matches any. The address is compared with the start of the
// request, so a read of 10 to 13 is not counted for 12.
int Rs485Line::countOf(int unit, int function, int address) const
{
    const Log entries = heard(unit);
    return int(std::count_if(entries.begin(), entries.end(), [&](const Entry &e) {
        return (function < 0 || e.function == function) && (address < 0 || e.address == address);
    }));
}

void Rs485Line::clearLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Ids go on counting across a clear. After five entries are cleared the next id is 5, and a
    // job still running with id 3 finds its entry gone in finish() instead of changing a new one.
    m_logBase += qint64(m_log.size());
    m_log.clear();
}

QString Rs485Line::entryText(const Entry &e)
{
    QString text = QStringLiteral("%1 ms  unit %2 fn%3 %4 x%5").arg(e.msSinceStart, 6).arg(e.unit).arg(e.function)
                       .arg(toHex(quint32(e.address), 4)).arg(e.count);
    for (quint16 v : e.values)
        text += QLatin1Char('=') + toHex(v, 4);
    text += QStringLiteral(" -> ") + e.outcome;
    if (e.answeredMs >= 0)
        text += QStringLiteral(" at %1 ms").arg(e.answeredMs);
    // Shown only when the answer took measurable time between its first and last byte.
    if (e.firstByteMs >= 0 && e.firstByteMs < e.answeredMs)
        text += QStringLiteral(" (begun at %1 ms)").arg(e.firstByteMs);
    if (e.longestPauseMs > 0)
        text += QStringLiteral(" (bytes up to %1 ms apart)").arg(e.longestPauseMs);
    return text;
}

QString Rs485Line::logText() const
{
    QStringList lines;
    for (const Entry &e : log())
        lines << entryText(e);
    return lines.isEmpty() ? QStringLiteral("(nothing heard)") : lines.join(QLatin1Char('\n'));
}

bool Rs485Line::waitHeard(int count, int timeoutMs)
{
    return waitHeard([count](const Log &log) { return log.size() >= count; }, timeoutMs);
}

bool Rs485Line::waitHeard(const std::function<bool(const Log &)> &done, int timeoutMs)
{
    // qWaitFor() keeps the event loop running, so the program under test goes on working
    // meanwhile. The condition gets a fresh copy of the log at each look and runs without the
    // mutex, so it may call the line's other methods.
    return QTest::qWaitFor([&] { return done(log()); }, timeoutMs);
}

// Waits until no request is pending. Requests queued at a held module stay pending, so this runs
// into its timeout unless the module is released.
bool Rs485Line::waitIdle(int timeoutMs)
{
    return waitHeard([](const Log &log) {
        return std::none_of(log.begin(), log.end(), [](const Entry &e) { return e.outcome == QLatin1String("pending"); });
    }, timeoutMs);
}

// The Modbus CRC, bits taken lowest first. For 01 03 00 00 00 01 it is 0x0A84, which withCrc()
// appends low byte first as 84 0A.
quint16 Rs485Line::crc16(const QByteArray &bytes)
{
    quint16 crc = 0xFFFF;
    for (char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

QByteArray Rs485Line::withCrc(const QByteArray &frame)
{
    const quint16 crc = crc16(frame);
    return frame + char(crc & 0xFF) + char(crc >> 8);
}

bool Rs485Line::crcOk(const QByteArray &frame)
{
    return frame.size() >= 3 && withCrc(frame.left(frame.size() - 2)) == frame;
}

qint64 Rs485Line::now() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_start).count();
}

// The caller holds the data mutex. The id returned is the entry's place in the log plus the number
// of entries cleared before.
qint64 Rs485Line::append(const Entry &entry)
{
    m_log.push_back(entry);
    return m_logBase + qint64(m_log.size()) - 1;
}

// Closes a pending entry with its outcome. Without times in sent, for a dropped or unwritten
// answer, the entry's time fields are left alone.
void Rs485Line::finish(qint64 id, const QString &outcome, const Sent *sent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (id < m_logBase || id - m_logBase >= qint64(m_log.size()))
        return;   // the log was cleared meanwhile
    Entry &e = m_log[size_t(id - m_logBase)];
    e.outcome = outcome;
    if (!sent)
        return;
    e.firstByteMs = sent->firstMs;
    e.answeredMs = sent->lastMs >= 0 ? sent->lastMs : now();
    e.longestPauseMs = sent->longestPauseMs;
}

// Sleeps unless the line is being closed; false tells the caller to leave its loop.
bool Rs485Line::pause(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_stopped.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop.load(); });
}

bool Rs485Line::writeAll(const QByteArray &bytes)
{
    int done = 0;
    while (done < bytes.size() && !m_stop) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            // A write may take part of the bytes; the loop goes on with the rest. When the buffer
            // is full it waits for room at most 20 ms at a time and then looks at the stop flag
            // again.
            done += int(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd out{m_fd, POLLOUT, 0};
            ::poll(&out, 1, kPollMs);
        } else {
            return false;
        }
    }
    return done == bytes.size();
}

// Writes the bytes in one go, or spaced by the byte time if one is set, and notes the times in
// sent. Returns false if the line stops or a write fails. The caller holds the line mutex.
bool Rs485Line::writeAnswer(const QByteArray &bytes, Sent *sent)
{
    double byteMs = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        byteMs = m_byteMs;
    }
    if (byteMs <= 0) {
        sent->lastMs = now();
        // A split answer comes here twice with the same sent, so the start of the first half is
        // kept.
        if (sent->firstMs < 0)
            sent->firstMs = sent->lastMs;
        return writeAll(bytes);
    }
    // Each byte a character time after the one before, counted from the
    // first, so that the waits' lateness does not add up.
    const Clock::time_point first = Clock::now();
    for (int i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            // At 2 ms a byte, the byte with index 5 is due 10 ms after the first, however late
            // those between were.
            const auto due = first + std::chrono::microseconds(qint64(i * byteMs * 1000));
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_stopped.wait_until(lock, due, [this] { return m_stop.load(); }))
                return false;
        }
        const qint64 before = now();
        if (sent->firstMs < 0)
            sent->firstMs = before;
        if (!writeAll(bytes.mid(i, 1)))
            return false;
        const qint64 done = now();
        // The thread may be held up between reading the clock and the
        // write as well as in the wait.
        if (i > 0)
            sent->longestPauseMs = std::max(sent->longestPauseMs, done - sent->lastMs);
        sent->lastMs = before;
    }
    return true;
}

// The reader thread: collects bytes, which may arrive in pieces of any size, and hands them to
// takeFrames(). What it leaves in the buffer is the start of an unfinished frame.
void Rs485Line::readLoop()
{
    QByteArray buffer;
    qint64 lastByte = now();
    while (!m_stop) {
        pollfd in{m_fd, POLLIN, 0};
        const int ready = ::poll(&in, 1, kPollMs);
        if (ready > 0 && (in.revents & POLLIN)) {
            char chunk[512];
            const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            if (n > 0) {
                buffer.append(chunk, int(n));
                lastByte = now();
                takeFrames(buffer);
                continue;
            }
        }
        if (ready < 0 && errno != EINTR) {
            pause(kPollMs);
        } else if (ready > 0 && !(in.revents & POLLIN)) {
            // A hang-up, which the slave held open keeps away: nothing to
            // read, and the poll would not wait.
            pause(kPollMs);
        }
        // Without this, a torn request would stay at the head of the buffer and the next good one
        // would be read as its continuation.
        if (!buffer.isEmpty() && now() - lastByte > kStaleMs) {
            Entry e = entryOf(buffer);
            e.msSinceStart = now();
            e.outcome = QStringLiteral("garbage");
            std::lock_guard<std::mutex> lock(m_mutex);
            append(e);
            buffer.clear();
        }
    }
}

// Takes complete frames off the head of the buffer, more than one if several came together, and
// leaves an unfinished one for the next read. A frame with a wrong CRC is removed at its full
// length and logged, but no module hears it.
void Rs485Line::takeFrames(QByteArray &buffer)
{
    for (;;) {
        const int length = requestLength(buffer);
        if (length == 0 || buffer.size() < length)
            return;
        const QByteArray frame = buffer.left(length);
        buffer.remove(0, length);
        if (crcOk(frame)) {
            dispatch(frame);
            continue;
        }
        Entry e = entryOf(frame);
        e.msSinceStart = now();
        e.outcome = QStringLiteral("badRequestCrc");
        std::lock_guard<std::mutex> lock(m_mutex);
        append(e);
    }
}

// Logs a request and queues it at its module. Called by the reader thread and through
// hearRequest(), so it takes the mutex itself.
void Rs485Line::dispatch(const QByteArray &frame)
{
    Entry e = entryOf(frame);
    e.msSinceStart = now();
    QByteArray alsoHeard;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_requestsSeen;
        Module *m = module(e.unit);
        // A loss on the line is decided first and counts requests to all units, absent ones and
        // broadcasts too.
        if (m_dropNth > 0 && m_requestsSeen % m_dropNth == 0)
            e.outcome = QStringLiteral("lineDropped");
        else if (e.unit == 0)
            e.outcome = QStringLiteral("broadcast");
        else if (!m)
            e.outcome = QStringLiteral("noModule");
        // These requests end here with their outcome in the log; no module acts on them or
        // answers.
        if (!e.outcome.isEmpty()) {
            append(e);
            return;
        }
        ++m->heard;
        const Effect fx = effectFor(*m, e);
        e.outcome = QStringLiteral("pending");
        const qint64 id = append(e);
        // Both together let go what waited before this request and hold from this one on. If jobs
        // 5 and 6 are waiting and request 7 brings this effect, 5 and 6 are answered while 7 and
        // later ones wait.
        if (fx.holdOn && fx.letGo) {
            m->held = false;
            m->holdFrom = id;
        } else if (fx.holdOn) {
            m->held = true;
        } else if (fx.letGo) {
            m->held = false;
            m->holdFrom = -1;
        }
        // Queued under the same lock as the hold was set, so the module's thread cannot take the
        // job in between.
        m->jobs.push_back({id, frame, fx, e.msSinceStart});
        m->wake.notify_one();
        if (Module *other = fx.letGoUnit != e.unit ? module(fx.letGoUnit) : nullptr) {
            other->held = false;
            other->holdFrom = -1;
            other->wake.notify_all();
        }
        alsoHeard = fx.alsoHeard;
    }
    // Done after the lock is released, since the nested call locks the same mutex. The second
    // request therefore follows the first in the log.
    if (!alsoHeard.isEmpty())
        dispatch(alsoHeard);
}

// Merges the rules that match a request, then the module's answerOnly() limits, then the chooser.
// The caller holds the data mutex and has already counted the request in module.heard.
Rs485Line::Effect Rs485Line::effectFor(Module &module, const Entry &entry)
{
    Effect fx;
    const int first = entry.address;
    // A rule matches when its range overlaps the request's: a read of four from address 10 covers
    // 10 to 13, so a rule for 13 applies and one for 14 does not. A count of 0 is taken as one
    // address.
    const int last = entry.address + std::max(1, entry.count) - 1;
    for (RuleState &state : m_rules) {
        const Rs485Rule &r = state.rule;
        if (r.unit != entry.unit || (r.function >= 0 && r.function != entry.function)
            || last < r.firstAddress || first > r.lastAddress
            || (r.everyNth > 0 && module.heard % r.everyNth != 0)
            || (r.times >= 0 && state.used >= r.times))
            continue;
        // Counted only after the other conditions hold, so requests the rule skipped do not use up
        // its times.
        ++state.used;
        // Delays of several rules add up, while the longest lateMs and split pause win. Switches
        // are joined by or, and for the remaining settings the first rule that has one keeps it.
        fx.delayMs += std::max(0, r.delayMs);
        fx.lateMs = std::max(fx.lateMs, r.lateMs);
        fx.drop = fx.drop || r.drop;
        fx.badCrc = fx.badCrc || r.badCrc;
        fx.corruptData = fx.corruptData || r.corruptData;
        if (fx.noiseBefore.isEmpty())
            fx.noiseBefore = r.noiseBefore;
        if (!fx.cutAfter)
            fx.cutAfter = std::max(0, r.cutAfter);
        if (fx.strayAfter.isEmpty())
            fx.strayAfter = r.strayAfter;
        if (fx.alsoHeard.isEmpty())
            fx.alsoHeard = r.alsoHeard;
        fx.holdOn = fx.holdOn || r.holdOn;
        fx.letGo = fx.letGo || r.letGo;
        if (!fx.letGoUnit)
            fx.letGoUnit = r.letGoUnit;
        fx.splitPauseMs = std::max(fx.splitPauseMs, r.splitPauseMs);
        fx.wrongEcho = fx.wrongEcho || r.wrongEcho;
        if (!fx.exception)
            fx.exception = r.exception;
        if (!fx.countDelta)
            fx.countDelta = r.countDelta;
    }
    if (!module.onlyFunctions.isEmpty()
        && (!module.onlyFunctions.contains(entry.function)
            || (entry.function >= 1 && entry.function <= 4 && !module.onlyCounts.isEmpty()
                && !module.onlyCounts.contains(entry.count))))
        fx.drop = true;
    // The chooser sees what the rules decided and has the last word on the settings copied here;
    // the others, such as noise or a bad CRC, stay with the rules. It runs with the data mutex
    // held, so calling a method of the line that locks it would deadlock.
    if (m_chooser) {
        Rs485Rule chosen;
        chosen.unit = entry.unit;
        chosen.delayMs = fx.delayMs;
        chosen.lateMs = fx.lateMs;
        chosen.drop = fx.drop;
        chosen.exception = fx.exception;
        chosen.holdOn = fx.holdOn;
        chosen.letGo = fx.letGo;
        chosen.letGoUnit = fx.letGoUnit;
        m_chooser(entry, chosen);
        fx.delayMs = std::max(0, chosen.delayMs);
        fx.lateMs = std::max(0, chosen.lateMs);
        fx.drop = chosen.drop;
        fx.exception = chosen.exception;
        fx.holdOn = chosen.holdOn;
        fx.letGo = chosen.letGo;
        fx.letGoUnit = chosen.letGoUnit;
    }
    return fx;
}

// A module's thread: takes one job at a time, waits out its delays, builds and spoils the answer
// and writes it. Later requests to the same module wait in the queue meanwhile. It ends when the
// line stops.
void Rs485Line::moduleLoop(Module *module)
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            module->wake.wait(lock, [&] {
                // The stop flag comes first, so that a held module can be ended too. With a
                // partial hold only jobs older than holdFrom are taken.
                return m_stop
                       || (!module->jobs.empty() && !module->held
                           && (module->holdFrom < 0 || module->jobs.front().id < module->holdFrom));
            });
            if (m_stop)
                return;
            job = module->jobs.front();
            module->jobs.pop_front();
        }
        const Effect &fx = job.effect;
        if (fx.delayMs > 0 && !pause(fx.delayMs))
            return;
        // For a request heard at 1000 ms with lateMs 50, a thread arriving at 1030 waits 20 ms
        // more, and one arriving at 1060 goes straight on. A delayMs already waited thus counts
        // towards it.
        if (fx.lateMs > 0 && job.heardMs + fx.lateMs > now() && !pause(int(job.heardMs + fx.lateMs - now())))
            return;
        // Dropped after the delays and before the tables are touched: the module stays busy that
        // long, and a dropped write changes nothing.
        if (fx.drop) {
            finish(job.id, QStringLiteral("dropped"));
            continue;
        }
        QStringList marks;
        QByteArray answer;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Built after the delays, so a read returns the values of this moment and not those at
            // the time of the request. The lock is needed because the setters change the same
            // tables.
            answer = char(module->unit) + module->answer(job.frame.mid(1, job.frame.size() - 3), fx, marks);
        }
        answer = withCrc(answer);
        if (fx.splitPauseMs > 0)
            marks << QStringLiteral("split");
        if (fx.badCrc) {
            answer[answer.size() - 1] = char(answer.at(answer.size() - 1) ^ 0xFF);
            marks << QStringLiteral("badcrc");
        }
        // The CRC was computed before this, so it is still the one of the true data and no longer
        // fits the frame.
        if (fx.corruptData) {
            // The first byte after the function and a read's byte count.
            const int at = answer.size() > 5 && quint8(answer.at(1)) <= 4 ? 3 : 2;
            answer[at] = char(answer.at(at) ^ 0x01);
            marks << QStringLiteral("badData");
        }
        // Counts bytes of the frame without noise. A limit at or beyond its length changes nothing
        // and leaves no mark in the log.
        if (fx.cutAfter > 0 && fx.cutAfter < answer.size()) {
            answer.truncate(fx.cutAfter);
            marks << QStringLiteral("cut");
        }
        // Held until the answer is out, pauses included, so that two modules' bytes do not mix. It
        // is taken before the data mutex; taking them the other way round elsewhere could
        // deadlock.
        std::lock_guard<std::mutex> line(m_lineMutex);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Only answers that get this far count, so dropped requests do not shift the pattern.
            ++m_answersSent;
            if (m_corruptNth > 0 && m_answersSent % m_corruptNth == 0) {
                // The byte before the last, since badCrc flips the last one: flipping the same
                // byte twice would restore a valid CRC.
                answer[answer.size() - 2] = char(answer.at(answer.size() - 2) ^ 0xFF);
                marks << QStringLiteral("corrupted");
            }
        }
        // Added after the steps above, which find their bytes by position in the bare frame.
        if (!fx.noiseBefore.isEmpty()) {
            answer.prepend(fx.noiseBefore);
            marks << QStringLiteral("noise");
        }
        if (!fx.strayAfter.isEmpty()) {
            answer.append(fx.strayAfter);
            marks << QStringLiteral("stray");
        }
        bool written = true;
        // When the first and last bytes started on their way: the program
        // cannot have had them earlier.
        Sent sent;
        if (fx.splitPauseMs > 0) {
            // The middle of the frame itself: with 3 bytes of noise, a frame of 8 and 2 stray
            // bytes, the first part is 3 + (13 - 3 - 2) / 2 = 7 bytes long, and the pause falls
            // after the frame's fourth byte.
            const int half = fx.noiseBefore.size() + (answer.size() - fx.noiseBefore.size() - fx.strayAfter.size()) / 2;
            written = writeAnswer(answer.left(half), &sent) && pause(fx.splitPauseMs)
                      && writeAnswer(answer.mid(half), &sent);
        } else {
            written = writeAnswer(answer, &sent);
        }
        if (m_stop)
            return;
        if (!written)
            marks << QStringLiteral("notWritten");
        // Several marks are joined in the order they were applied, as in "short+split"; a plain
        // answer has none and is logged as "answered".
        finish(job.id, marks.isEmpty() ? QStringLiteral("answered") : marks.join(QLatin1Char('+')),
               written ? &sent : nullptr);
    }
}
