// The bound of lateness on a serial line, through the real main window on
// a scripted line of independent modules: a module that answers one
// function only, with no way left to prove that an answer is not a late
// one, is reached again for every register within the bound after a lost
// frame or an outage, and the window never says that it did not answer
// while it answers; a module answering later than the bound gets no
// silent wrong value: an answer that nothing owed or asked explains is
// told on the status bar and in the run log, naming the module, and a
// late notice gives the lateness of the try it names.

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>

#include "dialogfixture.h"
#include "linegate.h"
#include "mainwindow.h"
#include "multimeterpoll.h"
#include "rs485line.h"
#include "serialports.h"
#include "windowfixture.h"

namespace {

const int TimeoutMs = 500;
const int Retries = 3;
const int Unit = 1;

// What the window says of a request that the module did not answer.
const QString NotAnswered = QStringLiteral("не ответил");
// What it says of a request that waits for the module's late answers.
const QString WaitsForLate = QStringLiteral("запоздал");
// What it says of an answer that nothing owed or asked explains.
const QString Unexplained = QStringLiteral("не ждала");

// A text shown on the status bar or written to the run log, and when
// (ms since the line opened, as its log counts).
struct Told
{
    qint64 at = 0;
    QString text;
};

// Everything the window shows on its status bar and writes to its run
// log from now on, each with its time on the line's clock.
class Telling
{
public:
    Telling(MainWindow &w, const Rs485Line &line)
        : m_window(w), m_line(line), m_logFrom(w.runLog().size())
    {
        QObject::connect(w.statusBar(), &QStatusBar::messageChanged, w.statusBar(), [this](const QString &text) {
            if (!text.isEmpty())
                m_bar << Told{m_line.now(), text};
        });
    }
    // Called often: the run log's new lines get the time of this call.
    void look()
    {
        const QStringList log = m_window.runLog();
        for (int i = m_logFrom; i < log.size(); ++i)
            m_log << Told{m_line.now(), log.at(i)};
        m_logFrom = log.size();
    }
    // What the status bar showed and the run log got from `from` on that
    // contains `part`.
    QStringList bar(const QString &part, qint64 from = 0) const { return texts(matching(m_bar, part, from)); }
    QStringList log(const QString &part, qint64 from = 0) const { return texts(matching(m_log, part, from)); }
    QList<Told> logged(const QString &part) const { return matching(m_log, part, 0); }
    QString all() const
    {
        QStringList lines;
        for (const Told &told : m_bar)
            lines << QStringLiteral("%1 bar: %2").arg(told.at).arg(told.text);
        for (const Told &told : m_log)
            lines << QStringLiteral("%1 log: %2").arg(told.at).arg(told.text);
        return lines.join('\n');
    }

private:
    static QList<Told> matching(const QList<Told> &told, const QString &part, qint64 from)
    {
        QList<Told> found;
        for (const Told &t : told)
            if (t.at >= from && t.text.contains(part))
                found << t;
        return found;
    }
    static QStringList texts(const QList<Told> &told)
    {
        QStringList lines;
        for (const Told &t : told)
            lines << QStringLiteral("%1: %2").arg(t.at).arg(t.text);
        return lines;
    }

    MainWindow &m_window;
    const Rs485Line &m_line;
    int m_logFrom;
    QList<Told> m_bar, m_log;
};

// The first request of `unit` heard at or after `fromMs` (line time) that
// the module answered and that `is` holds for; null when none.
const Rs485Line::Entry *firstAnswered(const Rs485Line::Log &log, qint64 fromMs,
                                      const std::function<bool(const Rs485Line::Entry &)> &is)
{
    for (const Rs485Line::Entry &entry : log)
        if (entry.unit == Unit && entry.msSinceStart >= fromMs && entry.outcome == QLatin1String("answered") && is(entry))
            return &entry;
    return nullptr;
}

bool readOf(const Rs485Line::Entry &e, int address, int count = 1)
{
    return e.function == 3 && e.address == address && e.count == count;
}

} // namespace

class tst_linebound : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void secondRowWithinTheBound_data();
    void secondRowWithinTheBound();
    void answerPastTheBoundTold();

private:
    // A window on `line`; `maxLateMs` > 0 shortens its gate's bound of
    // lateness.
    MainWindow *lineWindow(Rs485Line &line, int maxLateMs);

    QTemporaryDir m_dir;
};

void tst_linebound::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_linebound::init()
{
    clearSettingsStore();
    useAddedSerialPortsOnly();
}

void tst_linebound::cleanup()
{
    useSystemSerialPorts();
}

MainWindow *tst_linebound::lineWindow(Rs485Line &line, int maxLateMs)
{
    MainWindow *w = newSerialWindow(line.programEnd(), {{QStringLiteral("Port/TimeOut"), TimeoutMs},
                                                        {QStringLiteral("Port/Retries"), Retries}});
    if (!w)
        return nullptr;
    const QList<LineGate *> gates = w->findChildren<LineGate *>();
    if (gates.size() != 1) {
        delete w;
        return nullptr;
    }
    if (maxLateMs > 0)
        gates.first()->setMaxLateMs(maxLateMs);
    return w;
}

void tst_linebound::secondRowWithinTheBound_data()
{
    QTest::addColumn<int>("offMs");          // 0: one lost frame of 0x600 instead
    QTest::addColumn<QVector<int>>("counts"); // the counts of reads it answers (empty: all)
    QTest::addColumn<int>("maxLateMs");      // the gate's bound (0: its own)
    const QVector<int> any;
    const QVector<int> one{1};
    const int bound = 3000;
    QTest::newRow("one lost frame, function 3 only") << 0 << any << bound;
    QTest::newRow("one lost frame, function 3 x1 only") << 0 << one << bound;
    QTest::newRow("off 3 s, function 3 only") << 3000 << any << bound;
    QTest::newRow("off 3 s, function 3 x1 only") << 3000 << one << bound;
    QTest::newRow("one lost frame, function 3 x1 only, the gate's own bound") << 0 << one << 0;
    QTest::newRow("off 3 s, function 3 x1 only, the gate's own bound") << 3000 << one << 0;
}

// The multimeter polls (1, 0x600) and (1, 0x601) every 200 ms; the module
// answers reads by function 3 only (of one register only, in some rows)
// and ignores every other request, function 8 included: no answer, no
// exception. After one lost frame of 0x600 (its retry answered), or an
// outage, 0x601 is read and answered again within the bound of lateness
// and shows its own value, and every read of it after that succeeds; no
// row ever shows another register's value; once the module answers again
// the window never says that it did not answer, and a request that waits
// is told that it waits for the module's late answers.
void tst_linebound::secondRowWithinTheBound()
{
    QFETCH(int, offMs);
    QFETCH(QVector<int>, counts);
    QFETCH(int, maxLateMs);
    const int boundMs = maxLateMs > 0 ? maxLateMs : ModuleDebts::MaxLateMs;
    const int beforeMs = 1500;
    // Past the bound: the settling tries of the request that found no way
    // left (four time-outs at most), a request on the line then, and the
    // row's next poll.
    const int marginMs = 4 * TimeoutMs + 2000;
    const int afterMs = 2000;

    Rs485Line line;
    line.addModule(Unit);
    line.answerOnly(Unit, {3}, counts);
    std::atomic<bool> off{false}, loseNext{false};
    std::atomic<qint64> lostAt{-1};
    line.setChooser([&](const Rs485Line::Entry &request, Rs485Rule &effect) {
        if (request.unit != Unit)
            return;
        if (off)
            effect.drop = true;
        if (loseNext && readOf(request, 0x600)) {
            loseNext = false;
            lostAt = request.msSinceStart;
            effect.drop = true;
        }
    });
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    std::unique_ptr<MainWindow> w(lineWindow(line, maxLateMs));
    QVERIFY(w);
    Telling telling(*w, line);

    const QList<MultimeterRow> rows{{Unit, 0x600}, {Unit, 0x601}};
    // When the module answered again (line time): the lost frame, or the
    // end of the outage; -1 before.
    qint64 eventEnd = -1;
    MultimeterPlan plan;
    plan.periodMs = 200;
    // The phases, and a slow start's first reads.
    plan.ms = beforeMs + 3000 + offMs + boundMs + marginMs + afterMs;
    // The event comes once both rows have shown the module's values.
    QVector<bool> shownBefore(2, false);
    int eventFrom = -1;
    plan.atLook = [&](int ms, const QStringList &shown) {
        telling.look();
        for (int i = 0; i < shownBefore.size(); ++i)
            shownBefore[i] = shownBefore.at(i) || !shown.at(i).isEmpty();
        if (eventFrom < 0 && ms >= beforeMs && !shownBefore.contains(false))
            eventFrom = ms;
        if (eventFrom < 0 || eventEnd >= 0)
            return;
        if (offMs > 0) {
            off = ms < eventFrom + offMs;
            if (!off) {
                eventEnd = line.now();
            }
        } else if (lostAt < 0) {
            loseNext = true;
        } else {
            eventEnd = lostAt;
        }
    };
    MultimeterSeen seen;
    QVERIFY(pollMultimeter(*w, m_dir.filePath(QStringLiteral("multi.json")), rows, plan, &seen));
    telling.look();
    const Rs485Line::Log log = line.log();
    QVERIFY2(eventEnd >= 0, qPrintable(line.logText()));
    QVERIFY2(seen.wrong.isEmpty(), qPrintable(seen.wrong.join('\n') + '\n' + line.logText()));

    // 0x601 answered again within the bound, counted from the lost frame
    // or the module's return.
    const Rs485Line::Entry *again = firstAnswered(log, eventEnd, [](const Rs485Line::Entry &e) {
        return readOf(e, 0x601);
    });
    QVERIFY2(again && again->msSinceStart - eventEnd <= boundMs + 4 * TimeoutMs + 1000,
             qPrintable(QStringLiteral("0x601 answered again %1 ms after the module was back (bound %2 ms)\n")
                            .arg(again ? again->msSinceStart - eventEnd : -1)
                            .arg(boundMs)
                        + line.logText() + '\n' + telling.all()));
    // From then on every read of it was answered, and read again.
    QVERIFY2(seen.shown.at(1) > 0, qPrintable(line.logText()));
    int lastMiss = -1;
    for (const Rs485Line::Entry &e : log)
        if (e.msSinceStart > again->msSinceStart && readOf(e, 0x601) && e.outcome != QLatin1String("answered"))
            lastMiss = int(e.msSinceStart);
    QVERIFY2(lastMiss < 0, qPrintable(QStringLiteral("a read of 0x601 at %1 ms not answered\n").arg(lastMiss)
                                      + line.logText()));
    int readsAfter = 0;
    for (const Rs485Line::Entry &e : log)
        if (e.msSinceStart > again->msSinceStart + TimeoutMs && readOf(e, 0x601))
            ++readsAfter;
    QVERIFY2(readsAfter > 0, qPrintable(QStringLiteral("0x601 not read after it was answered again\n") + line.logText()));

    // While the module answers, nothing says it did not: after a lost
    // frame ever; after an outage from its first answer on (a request that
    // ended just before may still say so).
    qint64 answersFrom = 0;
    if (offMs > 0) {
        const Rs485Line::Entry *first = firstAnswered(log, eventEnd - 200, [](const Rs485Line::Entry &) { return true; });
        QVERIFY2(first, qPrintable(line.logText()));
        answersFrom = first->msSinceStart + 100;
    }
    QStringList blamed = telling.bar(NotAnswered, answersFrom) + telling.log(NotAnswered, answersFrom);
    QVERIFY2(blamed.isEmpty(), qPrintable(QStringLiteral("the module answers from %1 ms\n").arg(answersFrom)
                                          + blamed.join('\n') + '\n' + line.logText()));
    // A request not sent while the module answers waits for its late
    // answers, and says so.
    QStringList unsentTold = telling.log(QStringLiteral("не отправлен"), answersFrom);
    for (const QString &told : qAsConst(unsentTold))
        QVERIFY2(told.contains(WaitsForLate), qPrintable(told));
}

// A module answering every request 11 s late, past the gate's bound of
// lateness, in the order heard and each once, for 12 s, then promptly; the
// multimeter reads 0x600 and 0x601 in turn. A value past the bound cannot
// always be told from another's, but it does not go unsaid: an answer that
// nothing owed or asked explains is told on the status bar and in the run
// log, naming the module; and a late notice names a try only with the
// lateness that try had (never a later try's shorter time).
void tst_linebound::answerPastTheBoundTold()
{
    const int lateMs = ModuleDebts::MaxLateMs * 11 / 10;
    const int slowMs = ModuleDebts::MaxLateMs * 12 / 10;
    const int beforeMs = 1000;

    Rs485Line line;
    line.addModule(Unit);
    std::atomic<bool> slow{false};
    line.setChooser([&slow, lateMs](const Rs485Line::Entry &request, Rs485Rule &effect) {
        if (slow && request.unit == Unit)
            effect.lateMs = std::max(effect.lateMs, lateMs);
    });
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    std::unique_ptr<MainWindow> w(lineWindow(line, 0));
    QVERIFY(w);
    Telling telling(*w, line);

    const QList<MultimeterRow> rows{{Unit, 0x600}, {Unit, 0x601}};
    MultimeterPlan plan;
    plan.periodMs = 200;
    // Past its last late answer: its owed tries past the bound, and the
    // rows read again.
    const int againWithinMs = 5000;
    plan.ms = beforeMs + slowMs + lateMs + againWithinMs + 3000;
    plan.atLook = [&](int ms, const QStringList &) {
        telling.look();
        slow = ms >= beforeMs && ms < beforeMs + slowMs;
    };
    MultimeterSeen seen;
    QVERIFY(pollMultimeter(*w, m_dir.filePath(QStringLiteral("multi.json")), rows, plan, &seen));
    telling.look();
    QVERIFY2(line.waitIdle(5000), qPrintable(line.logText()));

    // The late answers came: nothing was owed for them any more.
    int late = 0;
    qint64 lastLate = -1;
    for (const Rs485Line::Entry &e : line.log()) {
        if (e.answeredMs - e.msSinceStart >= lateMs) {
            ++late;
            lastLate = qMax(lastLate, e.answeredMs);
        }
    }
    QVERIFY2(late > 0, qPrintable(line.logText()));
    // Told, naming the module: on the status bar and in the run log.
    const auto notice = [](const QStringList &texts) {
        QStringList found;
        for (const QString &text : texts)
            if (text.contains(QStringLiteral("ID:%1").arg(Unit)))
                found << text;
        return found;
    };
    QVERIFY2(!notice(telling.bar(Unexplained)).isEmpty(), qPrintable(telling.all() + '\n' + line.logText()));
    QVERIFY2(!notice(telling.log(Unexplained)).isEmpty(), qPrintable(telling.all() + '\n' + line.logText()));

    // A late notice gives the lateness of the try it names: an answer the
    // line sent just before the notice took that long after its request
    // was heard. (Requests heard once the module was prompt again waited
    // for the slow ones before them: their lateness is anything up to
    // lateMs.) A try named for an answer of another, or a retry for the
    // first try's answer, has another lateness.
    const QRegularExpression took(QStringLiteral("пришел через (\\d+) мс"));
    const Rs485Line::Log log = line.log();
    for (const Told &told : telling.logged(QStringLiteral("пришел через"))) {
        const QRegularExpressionMatch match = took.match(told.text);
        QVERIFY2(match.hasMatch(), qPrintable(told.text));
        const int namedMs = match.captured(1).toInt();
        bool found = false;
        for (const Rs485Line::Entry &e : log)
            found = found
                    || (e.answeredMs >= 0 && e.answeredMs <= told.at + 50 && e.answeredMs >= told.at - 1000
                        && qAbs(e.answeredMs - e.msSinceStart - namedMs) <= 300);
        QVERIFY2(found, qPrintable(QStringLiteral("%1: %2\n").arg(told.at).arg(told.text) + line.logText()));
    }
    // Once the last late answer had come, the rows were read again.
    const Rs485Line::Entry *again = firstAnswered(log, lastLate, [](const Rs485Line::Entry &e) {
        return readOf(e, 0x600) || readOf(e, 0x601);
    });
    QVERIFY2(again && again->msSinceStart - lastLate <= againWithinMs,
             qPrintable(QStringLiteral("read again %1 ms after the last late answer\n")
                            .arg(again ? again->msSinceStart - lastLate : -1)
                        + telling.all() + '\n' + line.logText()));
}

QTEST_MAIN(tst_linebound)
#include "tst_linebound.moc"
