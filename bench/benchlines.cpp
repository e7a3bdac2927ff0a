// Long lines: how fast the COM terminal and the DCON calibration console
// take what a device sends, with and without line ends, against the line
// rate of 115200 baud. Both tools read their own QSerialPort, here the
// program's end of a pty pair whose other end a SerialPeer writes.
#include "benchutil.h"

#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QSerialPort>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <functional>

#include "calibrator.h"
#include "connectsettings.h"
#include "console.h"
#include "dconline.h"
#include "exchangelog.h"
#include "mainterminal.h"
#include "serialpeer.h"

namespace bench {

namespace {

// 115200 baud, 8N1: ten bits a byte.
constexpr double LineRate = 115200.0 / 10.0;
// A stream of 2 MB still not taken by then is taken at less than about
// six times the line rate.
const int TimeoutMs = 30000;
const int Sizes[] = {512 * 1024, 2048 * 1024};
// The characters of a line of the streams with line ends.
const int LineChars = 30;

enum class Ends { None, Cr, CrLf };

struct Stream
{
    Ends ends;
    const char *text;
};

const Stream Streams[] = {
    {Ends::None, "no line ends (\"A\" only)"},
    {Ends::Cr, "lines of 30 characters, CR"},
    {Ends::CrLf, "lines of 30 characters, CR LF"},
};

// About `size` bytes of "A": one line, or whole lines of LineChars each.
QByteArray streamBytes(Ends ends, int size)
{
    if (ends == Ends::None)
        return QByteArray(size, 'A');
    const QByteArray line = QByteArray(LineChars, 'A') + (ends == Ends::Cr ? "\r" : "\r\n");
    return line.repeated(size / line.size());
}

// What a case measured: milliseconds from the first byte sent to the last
// one taken (-1: not within TimeoutMs), and the lines the calibration
// console's listing gained.
struct Taken
{
    double ms = -1;
    int lines = 0;
};

// The floor: a bare QSerialPort on the same line that counts what it reads.
Taken bareRead(SerialPeer &peer, const QByteArray &bytes)
{
    QSerialPort port(peer.programEnd());
    port.setBaudRate(115200);
    if (!port.open(QIODevice::ReadWrite))
        return {};
    qint64 got = 0;
    QObject::connect(&port, &QSerialPort::readyRead, [&] { got += port.readAll().size(); });
    QElapsedTimer timer;
    timer.start();
    peer.write(bytes);
    if (!waitUntil([&] { return got >= bytes.size(); }, TimeoutMs))
        return {};
    return {msSince(timer), 0};
}

// The terminal as the user has it: shown, its port opened with its tool
// bar's action; timed until a line "END" sent after the stream is shown.
Taken terminalRead(SerialPeer &peer, const QByteArray &bytes)
{
    MainTerminal terminal;
    terminal.resize(900, 700);
    terminal.show();
    waitUntil([] { return false; }, 50);
    terminal.findChild<QAction *>(QStringLiteral("openAction"))->trigger();
    auto *console = terminal.findChild<Console *>(QStringLiteral("console"));
    if (!console->isEnabled())
        return {};
    const QTextDocument *document = console->document();
    QElapsedTimer timer;
    timer.start();
    peer.write(bytes + "\r\nEND\r\n");
    const bool done = waitUntil(
        [document] {
            const QTextBlock last = document->lastBlock();
            return last.text().isEmpty() && last.previous().text() == QLatin1String("END");
        },
        TimeoutMs);
    return {done ? msSince(timer) : -1, 0};
}

// The calibration console, shown, its port opened with its button: the
// command "$011" answered by the stream and then by "!01"; timed from the
// send button until that answer is listed.
Taken consoleRead(SerialPeer &peer, const QByteArray &bytes, Ends ends)
{
    Calibrator calibrator;
    ConnectSettings settings;
    settings.NamePort = peer.programEnd();
    calibrator.setPortSettings(settings);
    calibrator.show();
    waitUntil([] { return false; }, 50);
    calibrator.findChild<QPushButton *>(QStringLiteral("btOpenPort"))->click();
    // A closed port would stop the send button at a modal warning.
    if (!calibrator.findChild<QPushButton *>(QStringLiteral("btClosePort"))->isEnabled())
        return {};
    calibrator.findChild<QComboBox *>(QStringLiteral("cbCommands"))->setCurrentIndex(4);   // "$AA1"
    auto *list = calibrator.findChild<QListWidget *>(QStringLiteral("listWidget"));
    const int before = list->count();
    peer.answer("$011", {{0, bytes + (ends == Ends::None ? "\r" : "") + "!01\r"}});
    QElapsedTimer timer;
    timer.start();
    calibrator.findChild<QPushButton *>(QStringLiteral("btSendStCom"))->click();
    const bool done = waitUntil(
        [list] {
            return list->count() > 0 && list->item(list->count() - 1)->text().contains(QLatin1String("!01 -> "));
        },
        TimeoutMs);
    const double ms = done ? msSince(timer) : -1;
    peer.clearAnswers();
    return {ms, list->count() - before};
}

// Each case on a pty pair of its own, so that nothing a case left on the
// line reaches the next.
Taken onFreshLine(const std::function<Taken(SerialPeer &)> &run)
{
    SerialPeer peer;
    if (!peer.openLine())
        return {};
    return run(peer);
}

QString rate(double bytes, double ms)
{
    return QString::number(qRound64(bytes / (ms / 1000.0)));
}

} // namespace

Section longLines(int repeats)
{
    Section s;
    s.title = QStringLiteral("10. Long lines: the terminal and the calibration console against 115200 baud");

    enum { Bare, Terminal, Console, Readers };
    const char *const readerNames[Readers] = {"bare QSerialPort (the pty's floor)", "terminal",
                                              "calibration console"};
    const int streamCount = int(sizeof Streams / sizeof Streams[0]);
    const int sizeCount = int(sizeof Sizes / sizeof Sizes[0]);
    // [stream][size][reader]: the times of each run, and the listing lines.
    QVector<double> times[streamCount][sizeCount][Readers];
    int lines[streamCount][sizeCount] = {};
    for (int i = 0; i < repeats; ++i) {
        for (int st = 0; st < streamCount; ++st) {
            for (int sz = 0; sz < sizeCount; ++sz) {
                const QByteArray bytes = streamBytes(Streams[st].ends, Sizes[sz]);
                times[st][sz][Bare] << onFreshLine([&](SerialPeer &peer) { return bareRead(peer, bytes); }).ms;
                times[st][sz][Terminal]
                    << onFreshLine([&](SerialPeer &peer) { return terminalRead(peer, bytes); }).ms;
                const Taken console =
                    onFreshLine([&](SerialPeer &peer) { return consoleRead(peer, bytes, Streams[st].ends); });
                times[st][sz][Console] << console.ms;
                lines[st][sz] = console.lines;
            }
        }
    }

    s.lines << QStringLiteral(
                   "What a device sends at 115200 baud 8N1 comes at 11,520 bytes per second at most (the line rate). "
                   "Each tool is shown (offscreen) and reads its own serial port, the program's end of a socat pty "
                   "pair made for each case; a SerialPeer writes the stream into the other end as fast as the pty takes it, so the "
                   "program gets it in reads of up to some 4 KB, as from a fast adapter. The terminal (MainTerminal, "
                   "its port opened with its tool bar's action; readyRead, Console::showData) is timed from the "
                   "first byte written until a line \"END\" sent after the stream is on screen. The calibration "
                   "console (Calibrator on its DconLine, port opened with its button) sends \"$011\" with its send "
                   "button; the peer answers with the stream, then \"!01\" (after a CR, for the stream without "
                   "line ends); timed from the press until \"Read: !01\" is listed. The floor is a bare "
                   "QSerialPort on the same line that only counts what it reads. Streams of 0.5 and 2 MB: \"A\" "
                   "without a line end, and lines of %1 \"A\" each ending in CR or in CR LF. %2 runs of each case, "
                   "in turns; medians.")
                   .arg(LineChars)
                   .arg(repeats)
            << QString()
            << QStringLiteral("| reader | stream | size | time | bytes per second | ratio to the line rate | "
                              "time 2 MB / 0.5 MB | listing lines added |")
            << QStringLiteral("|---|---|---|---|---|---|---|---|");
    double slowest = -1;
    QString slowestName;
    double worstGrowth = 0;
    for (int r = 0; r < Readers; ++r) {
        for (int st = 0; st < streamCount; ++st) {
            double previous = -1;
            for (int sz = 0; sz < sizeCount; ++sz) {
                const double size = streamBytes(Streams[st].ends, Sizes[sz]).size();
                const QVector<double> &runs = times[st][sz][r];
                const bool failed = std::any_of(runs.begin(), runs.end(), [](double t) { return t < 0; });
                const double t = median(runs);
                QString growth = QStringLiteral("—");
                if (sz > 0 && previous > 0 && !failed) {
                    growth = ratio(t / previous);
                    if (r != Bare)
                        worstGrowth = qMax(worstGrowth, t / previous);
                }
                previous = failed ? -1 : t;
                const QString sizeText = QStringLiteral("%1 MB").arg(size / (1024.0 * 1024.0), 0, 'f', 2);
                if (failed) {
                    s.lines << QStringLiteral("| %1 | %2 | %3 | not taken within %4 s | under %5 | under %6 | — | %7 |")
                                   .arg(QLatin1String(readerNames[r]), QLatin1String(Streams[st].text), sizeText)
                                   .arg(TimeoutMs / 1000)
                                   .arg(rate(size, TimeoutMs))
                                   .arg(ratio(size / (TimeoutMs / 1000.0) / LineRate))
                                   .arg(r == Console ? QString::number(lines[st][sz]) : QStringLiteral("—"));
                    if (r != Bare) {
                        slowest = 0;
                        slowestName = QLatin1String(readerNames[r]);
                    }
                    continue;
                }
                const double perSecond = size / (t / 1000.0);
                s.lines << QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 |")
                               .arg(QLatin1String(readerNames[r]), QLatin1String(Streams[st].text), sizeText,
                                    ms(t, 1), rate(size, t), ratio(perSecond / LineRate), growth,
                                    r == Console ? QString::number(lines[st][sz]) : QStringLiteral("—"));
                if (r != Bare && (slowest < 0 || perSecond < slowest)) {
                    slowest = perSecond;
                    slowestName = QLatin1String(readerNames[r]);
                }
            }
        }
    }
    s.lines << QString()
            << QStringLiteral(
                   "The listing lines are those the console's log gained: the command, each answer or time-out, and "
                   "the closing answer. A stream without line ends costs one \"Time-out\" line: DconLine gives up an "
                   "answer once it is %1 bytes long and drops the rest up to its CR. The streams of lines fill the "
                   "log to its %2 lines (ExchangeLog keeps the newest), which is why they add %3. Past that, each line "
                   "appended also takes the oldest out, so the time per line grows until the log is full and is "
                   "flat from there on: the 0.5 MB streams (some 17,000 lines) fill it, the 2 MB ones (some 67,000) "
                   "run at the full log's pace for most of their lines. The log measures each line once and scrolls once per turn of the event loop; before, every line appended laid "
                   "the whole list out again, measuring every line's text, and a list of 4,000 answers took some "
                   "90 s to fill (0.5 MB of lines was not taken in minutes). The terminal breaks a line without an "
                   "end every %4 characters, so its view never lays out a line longer than that.")
                   .arg(DconLine::MaxAnswerBytes)
                   .arg(ExchangeLog::MaxLines)
                   .arg(ExchangeLog::MaxLines - 1)
                   .arg(Console::MaxLineChars);
    s.summary = QStringLiteral("slowest: %1 at %2× the line rate; largest growth from 0.5 to 2 MB %3 (4× is linear)")
                    .arg(slowestName, QString::number(slowest / LineRate, 'f', 1), ratio(worstGrowth));
    return s;
}

} // namespace bench
