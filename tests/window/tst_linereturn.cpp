// A module that was switched off for a while, or is slow, is reached again
// once it answers: through the real main window on a scripted line of
// independent modules, the RA-1Z485OV dialog, the multimeter and the run
// log show the module's own values again and say what happened while it
// could not be reached, and no request floods the line with settling
// frames.

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <memory>

#include "dialogfixture.h"
#include "dswire_modul.h"
#include "linegate.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "registerwalk.h"
#include "multimeterpoll.h"
#include "roadprobe.h"
#include "rs485line.h"
#include "serialports.h"
#include "unreadwrite.h"
#include "windowfixture.h"

namespace {

const int ProbeCode = 79;
const int TimeoutMs = 500;
const int Retries = 3;

// What a module does with function 8.
enum class Echo { Answers, Refuses, Ignores };

void setEcho(Rs485Line &line, int unit, Echo echo)
{
    if (echo == Echo::Ignores)
        line.ignoreDiagnostics(unit);
    else
        line.setDiagnostics(unit, echo == Echo::Answers);
}

// Holds the module's name for the bus scan (holding 200..203).
void setName(Rs485Line &line, int unit, const QByteArray &eight)
{
    for (int n = 0; n < 4; ++n)
        line.setHolding(unit, 200 + n, quint16(quint8(eight.at(2 * n)) << 8 | quint8(eight.at(2 * n + 1))));
}

// The requests of `unit` in `log` that are none of the program's own
// (`own`): the frames that settled the module.
int settlingFrames(const Rs485Line::Log &log, int unit, const std::function<bool(const Rs485Line::Entry &)> &own)
{
    int count = 0;
    for (const Rs485Line::Entry &entry : log)
        if (entry.unit == unit && !own(entry))
            ++count;
    return count;
}

// A read of holding registers at `address`, `count` of them.
std::function<bool(const Rs485Line::Entry &)> readOf(int address, int count = 1)
{
    return [address, count](const Rs485Line::Entry &e) {
        return e.function == 3 && e.address == address && e.count == count;
    };
}

bool answered(const Rs485Line::Log &log, int unit, int function, int address)
{
    for (const Rs485Line::Entry &entry : log)
        if (entry.unit == unit && entry.function == function && entry.address == address
            && entry.outcome == QLatin1String("answered"))
            return true;
    return false;
}

QString dsStatus(DSWire_Modul *d)
{
    return child<QLabel>(d, "lbStatus")->text();
}

// Clicks `button` of the dialog and waits until its status line says
// something that `ends`; what it says then.
QString clickAndWait(DSWire_Modul *d, const char *button, const std::function<bool(const QString &)> &ends,
                     int timeoutMs = 30000)
{
    d->printStatus(QString());
    child<QPushButton>(d, QLatin1String(button))->click();
    // What the line says when the wait runs out is the caller's to judge.
    if (!QTest::qWaitFor([&] { return ends(dsStatus(d)); }, timeoutMs))
        qWarning("\"%s\" had not ended %d ms after its click", button, timeoutMs);
    return dsStatus(d);
}

bool writeEnded(const QString &status)
{
    return status.startsWith(QStringLiteral("Статус: Записано")) || status.startsWith(QStringLiteral("Статус: Не записано"))
           || status.startsWith(QStringLiteral("Статус: Не подтверждено"));
}

const QString SettingsRead = QStringLiteral("Статус: Считано: ID:2 регистры 0x200, 0x201, 0x205");

} // namespace

class tst_linereturn : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void dsDialogAfterModuleOff_data();
    void dsDialogAfterModuleOff();
    void slowModuleWriteToldLate();
    void multimeterRowsReturn_data();
    void multimeterRowsReturn();
    void settlingExceptionIsNoLateAnswer_data();
    void settlingExceptionIsNoLateAnswer();

private:
    MainWindow *lineWindow(Rs485Line &line, int retries = Retries);
    // Scans 1…5 with the window's bus scan: the module list's lines.
    QStringList scan(MainWindow &w);
    // Opens the RA-1Z485OV dialog on ID 2 from the window's command and
    // hands it to `inside` once it has read the module's settings.
    bool inDsDialog(MainWindow &w, const std::function<void(DSWire_Modul *)> &inside);

    QTemporaryDir m_dir;
};

void tst_linereturn::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_linereturn::init()
{
    clearSettingsStore();
    useAddedSerialPortsOnly();
}

void tst_linereturn::cleanup()
{
    useSystemSerialPorts();
}

MainWindow *tst_linereturn::lineWindow(Rs485Line &line, int retries)
{
    return newSerialWindow(line.programEnd(), {{QStringLiteral("Port/TimeOut"), TimeoutMs},
                                               {QStringLiteral("Port/Retries"), retries},
                                               {QStringLiteral("Main/ScaneBegin"), 1},
                                               {QStringLiteral("Main/ScaneEnd"), 5}});
}

QStringList tst_linereturn::scan(MainWindow &w)
{
    ModalDialogHelper dialogs;
    dialogs.answerWith(runScanDialog());
    w.onScaneName();
    if (!dialogs.waitAnswered(1, 60000))
        return {QStringLiteral("no scan")};
    QStringList found;
    auto *list = child<QListWidget>(&w, "modulList");
    for (int i = 0; i < list->count(); ++i)
        found << list->item(i)->text();
    return found;
}

bool tst_linereturn::inDsDialog(MainWindow &w, const std::function<void(DSWire_Modul *)> &inside)
{
    ModalDialogHelper dialogs;
    bool read = false;
    dialogs.answerInputInt(2);
    dialogs.answerWith([&](QWidget *widget) {
        auto *d = qobject_cast<DSWire_Modul *>(widget);
        if (!d) {
            widget->close();
            return;
        }
        read = QTest::qWaitFor([d] { return dsStatus(d) == SettingsRead; }, 20000);
        if (read)
            inside(d);
        child<QPushButton>(d, "btExit")->click();
    });
    action(w, QStringLiteral("RA-1Z485OV"))->trigger();
    return dialogs.waitAnswered(2, 180000) && read && dialogs.unexpected().isEmpty();
}

void tst_linereturn::dsDialogAfterModuleOff_data()
{
    // The module answers only what the dialog asks, reads of one register
    // by function 3 and writes by function 6 (and the scan's read of its
    // name while it scans), and ignores all else, with no exception: no
    // way proves, and only the bound of lateness settles it.
    QTest::addColumn<bool>("noWayProves");
    QTest::newRow("echoes") << false;
    QTest::newRow("no way proves: only the bound of lateness") << true;
}

// Scan 1…5; the RA-1Z485OV dialog on ID 2; the module switched off while
// "Сохранить установки" is clicked three times, each click told as not
// written; switched on: "Считать" reads the module's settings and shows
// them, "Поиск датчиков" writes its command and reads the count and the
// sensors, and a rescan asks ID 2 its name and lists it. No request puts
// more settling frames on the line than the gate's bound. Where no way
// proves, "Считать" waits for the bound.
void tst_linereturn::dsDialogAfterModuleOff()
{
    QFETCH(bool, noWayProves);
    Rs485Line line;
    line.addModule(2);
    std::atomic<bool> scanning{true};
    if (noWayProves)
        line.answerOnly(2, {3, 6}, {1});
    setName(line, 2, "1Z485OV ");
    line.setHolding(2, 0x200, 2);
    line.setHolding(2, 0x201, 6);
    line.setHolding(2, 0x205, 1);
    std::atomic<bool> off{false};
    line.setChooser([&off, &scanning, noWayProves](const Rs485Line::Entry &request, Rs485Rule &effect) {
        if (off && request.unit == 2)
            effect.drop = true;
        else if (noWayProves && scanning && request.function == 3 && request.address == 200 && request.count == 4)
            effect.drop = false;
    });
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    std::unique_ptr<MainWindow> w(lineWindow(line));
    QVERIFY(w);
    const int bound = LineGate::maxSettleFrames(Retries);
    // A shorter bound of lateness keeps the wait for it short.
    const int MaxLateMs = 3000;
    if (noWayProves) {
        QCOMPARE(w->findChildren<LineGate *>().size(), 1);
        w->findChild<LineGate *>()->setMaxLateMs(MaxLateMs);
    }

    QStringList found = scan(*w);
    scanning = false;
    QVERIFY2(!found.filter(QStringLiteral("ID:2")).isEmpty(), qPrintable(found.join('\n') + '\n' + line.logText()));

    QStringList clicks, failedLogs;
    QString read, searched;
    int backFrom = 0;
    int shownId = -1, count = -1, sensors = -1;
    QString speed;
    const bool ran = inDsDialog(*w, [&](DSWire_Modul *d) {
        off = true;
        line.setHolding(2, 0x200, 23);
        for (int n = 0; n < 3; ++n) {
            line.clearLog();
            clicks << clickAndWait(d, "btWriteParams", writeEnded);
            // One write went out, with its retries; the rest of the click not.
            const int settling = settlingFrames(line.log(), 2, [](const Rs485Line::Entry &e) { return e.function == 6; });
            if (settling > bound)
                failedLogs << QStringLiteral("click %1: %2 settling frames\n").arg(n + 1).arg(settling) + line.logText();
        }
        // The last click's read back may still be asking the module that
        // is off: what it owes is counted from its last frame.
        const auto walking = [d] {
            const QList<RegisterWalk *> walks = d->findChildren<RegisterWalk *>();
            return std::any_of(walks.cbegin(), walks.cend(), [](const RegisterWalk *r) { return r->isRunning(); });
        };
        if (!QTest::qWaitFor([&] { return roadIdle(*w) && !walking(); }, 60000))
            failedLogs << QStringLiteral("the road was still busy a minute after the last click\n") + line.logText();
        off = false;
        backFrom = w->runLog().size();
        // Where no way proves, the module is reached once what it owes is
        // past the bound: the user reads it after that.
        if (noWayProves)
            QTest::qWait(MaxLateMs + 500);
        line.clearLog();
        read = clickAndWait(d, "btReadParams", [](const QString &s) {
            return s == SettingsRead || s.startsWith(QStringLiteral("Статус: Ошибка"));
        });
        shownId = child<QSpinBox>(d, "edRegID")->value();
        speed = child<QComboBox>(d, "cbSpeed")->currentText();
        const Rs485Line::Log readLog = line.log();
        if (!answered(readLog, 2, 3, 0x200))
            failedLogs << QStringLiteral("0x200 not read (%1)\n").arg(read) + line.logText();
        const int readSettling = settlingFrames(readLog, 2, [](const Rs485Line::Entry &e) {
            return readOf(0x200)(e) || readOf(0x201)(e) || readOf(0x205)(e);
        });
        if (readSettling > 3 * bound)
            failedLogs << QStringLiteral("read: %1 settling frames\n").arg(readSettling) + line.logText();

        line.clearLog();
        child<QPushButton>(d, "btFind")->click();
        if (!QTest::qWaitFor([d] { return child<QListWidget>(d, "dList")->count() > 0; }, 30000))
            failedLogs << QStringLiteral("no sensor listed 30 s after the search\n") + line.logText();
        count = child<QSpinBox>(d, "edCount")->value();
        sensors = child<QListWidget>(d, "dList")->count();
        searched = dsStatus(d);
        const Rs485Line::Log searchLog = line.log();
        const int searchSettling = settlingFrames(searchLog, 2, [](const Rs485Line::Entry &e) {
            return (e.function == 6 && e.address == 0x100) || readOf(0x100)(e) || readOf(0x001)(e);
        });
        if (searchSettling > 3 * bound)
            failedLogs << QStringLiteral("search: %1 settling frames\n").arg(searchSettling) + line.logText();
    });
    QVERIFY(ran);
    QCOMPARE(clicks.size(), 3);
    // The first write went out and was not answered; the rest were not sent.
    const QString &click = clicks.first();
    QVERIFY2(click.startsWith(QStringLiteral("Статус: Не записано"))
                 || click.startsWith(QStringLiteral("Статус: Не подтверждено")),
             qPrintable(click));
    QVERIFY2(click.contains(QStringLiteral("Модуль ID:2 не отвечает")), qPrintable(click));
    // Its read back finds the module off: once it has, nothing of the
    // settings is known, and a click after it sends nothing.
    for (const QString &next : clicks.mid(1)) {
        QVERIFY2(next.contains(UnreadWriteText) || next.startsWith(QStringLiteral("Статус: Не записано"))
                     || next.startsWith(QStringLiteral("Статус: Не подтверждено")),
                 qPrintable(next));
    }
    QVERIFY2(failedLogs.isEmpty(), qPrintable(failedLogs.join('\n')));
    QCOMPARE(read, SettingsRead);
    QCOMPARE(shownId, 23);
    QCOMPARE(speed, QStringLiteral("9600"));
    QCOMPARE(count, 1);
    QCOMPARE(sensors, 1);
    QCOMPARE(line.holding(2, 0x100), quint16(1));
    QVERIFY2(!searched.contains(QStringLiteral("Ошибка")), qPrintable(searched));
    // Nothing after the module was back blames it.
    QVERIFY2(w->runLog().mid(backFrom).filter(QStringLiteral("проверку связи")).isEmpty(),
             qPrintable(w->runLog().join('\n')));

    line.clearLog();
    scanning = true;
    found = scan(*w);
    QVERIFY2(!found.filter(QStringLiteral("ID:2")).isEmpty(), qPrintable(found.join('\n') + '\n' + line.logText()));
    QVERIFY2(answered(line.log(), 2, 3, 200), qPrintable(line.logText()));
    QVERIFY2(settlingFrames(line.log(), 2, [](const Rs485Line::Entry &e) { return e.function == 3 && e.address >= 200; })
                 <= bound,
             qPrintable(line.logText()));
}

// A module that answers every request in 800 ms, past the time-out of
// 500 ms: a settings write waits for its late answers and is confirmed by
// its echo in a retry's time; or, where its settling never let it go out,
// is told as answered late, with the advice to lengthen the time-out; or,
// where it went out once the late answers had come and its echo came late
// again, is told as not confirmed within the time-out. On the dialog's
// status line, the status bar and in the run log, and never as a module
// that did not answer.
void tst_linereturn::slowModuleWriteToldLate()
{
    Rs485Line line;
    line.addModule(2);
    line.setHolding(2, 0x200, 2);
    line.setHolding(2, 0x201, 6);
    line.setHolding(2, 0x205, 1);
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    std::unique_ptr<MainWindow> w(lineWindow(line));
    QVERIFY(w);
    w->onSetCurrentID(2);
    QSignalSpy statusBar(w->statusBar(), &QStatusBar::messageChanged);

    QString told;
    QVERIFY(inDsDialog(*w, [&](DSWire_Modul *d) {
        line.addRule(Rs485Line::rule(2, -1, [](Rs485Rule &r) { r.delayMs = 800; }));
        told = clickAndWait(d, "btWriteParams", writeEnded, 60000);
    }));
    const bool confirmed = told == QStringLiteral("Статус: Записано: ID:2 регистры 0x0200, 0x0201, 0x0205");
    QVERIFY2(confirmed
                 || (told.startsWith(QStringLiteral("Статус: Не записано")) && told.contains(QStringLiteral("позже таймаута"))
                     && told.contains(QStringLiteral("увеличьте таймаут")))
                 || (told.startsWith(QStringLiteral("Статус: Не подтверждено"))
                     && told.contains(QStringLiteral("ответ не пришел за таймаут"))),
             qPrintable(told + '\n' + line.logText()));
    QVERIFY2(!told.contains(QStringLiteral("не ответил на проверку связи")), qPrintable(told));
    const QString outcome = told.mid(QStringLiteral("Статус: ").size());
    QVERIFY2(w->runLog().contains(outcome), qPrintable(w->runLog().join('\n')));
    bool onBar = false;
    for (const QList<QVariant> &message : qAsConst(statusBar))
        onBar = onBar || message.value(0).toString() == outcome;
    QVERIFY(onBar);
    QVERIFY2(w->runLog().filter(QStringLiteral("не ответил на проверку связи")).isEmpty(),
             qPrintable(w->runLog().join('\n')));
}

void tst_linereturn::multimeterRowsReturn_data()
{
    QTest::addColumn<int>("offMs");
    // The module answers reads of one register by function 3 only, nothing
    // else (no echo, no exception), and the multimeter has no 32HEX row:
    // no way proves, and only the bound of lateness, shortened on the gate
    // to maxLateMs, settles it.
    QTest::addColumn<bool>("noWayProves");
    QTest::addColumn<int>("maxLateMs");
    QTest::newRow("off 2 s") << 2000 << false << 0;
    QTest::newRow("off 6 s") << 6000 << false << 0;
    QTest::newRow("off 12 s, echoes") << 12000 << false << 0;
    QTest::newRow("off 6 s, past the bound of lateness: no way proves") << 6000 << true << 3000;
}

// The multimeter polls (1, 0x600), (1, 0x601) and (1, 0x600 as 32HEX;
// not where no way proves) every 200 ms; unit 1 is switched off for a while and on again. No row
// ever shows another register's value; each shows its own again within a
// few polls of the module's return (of the bound of lateness, where no
// way proves), and every read of it after that succeeds; no request puts
// more frames on the line than its tries and the gate's bound of settling
// frames.
void tst_linereturn::multimeterRowsReturn()
{
    QFETCH(int, offMs);
    QFETCH(bool, noWayProves);
    QFETCH(int, maxLateMs);
    // Where no way proves, requests wait for the bound, and fewer go out:
    // a longer start gives the frame check below more.
    const int beforeMs = noWayProves ? 3000 : 2000;
    // A request in flight when the module comes back, then each row in
    // turn; where no way proves, once its debts are past the bound.
    const int backWithinMs = 3000 + (noWayProves ? maxLateMs : 0);
    const int afterMs = 2000 + backWithinMs;

    Rs485Line line;
    line.addModule(1);
    if (noWayProves)
        line.answerOnly(1, {3}, {1});
    std::atomic<bool> off{false};
    line.setChooser([&off](const Rs485Line::Entry &request, Rs485Rule &effect) {
        if (off && request.unit == 1)
            effect.drop = true;
    });
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    std::unique_ptr<MainWindow> w(lineWindow(line));
    QVERIFY(w);
    if (maxLateMs > 0) {
        QCOMPARE(w->findChildren<LineGate *>().size(), 1);
        w->findChild<LineGate *>()->setMaxLateMs(maxLateMs);
    }

    QList<MultimeterRow> rows{{1, 0x600}, {1, 0x601}};
    if (!noWayProves)
        rows << MultimeterRow{1, 0x600, true};
    int onAt = -1;
    // A row is back once it shows its own value after a failed read since
    // the module went off (a read in flight then may still fail).
    QVector<bool> failedSinceOff(rows.size(), false);
    QVector<int> backAt(rows.size(), -1);
    QStringList failedAgain;
    MultimeterPlan plan;
    plan.ms = beforeMs + offMs + afterMs;
    plan.periodMs = 200;
    plan.clock = [&line] { return line.now(); };
    plan.atLook = [&](int ms, const QStringList &shown) {
        off = ms >= beforeMs && ms < beforeMs + offMs;
        if (ms < beforeMs)
            return;
        if (onAt < 0 && !off)
            onAt = ms;
        for (int i = 0; i < rows.size(); ++i) {
            if (shown.at(i).isEmpty() && backAt[i] >= 0)
                failedAgain << QStringLiteral("row %1 failed %2 ms after the module was back").arg(i + 1).arg(ms - onAt);
            failedSinceOff[i] = failedSinceOff[i] || shown.at(i).isEmpty();
            if (onAt >= 0 && backAt[i] < 0 && failedSinceOff[i] && shown.at(i) == multimeterOwn(rows.at(i)))
                backAt[i] = ms;
        }
    };
    MultimeterSeen seen;
    QVERIFY(pollMultimeter(*w, m_dir.filePath(QStringLiteral("multi.json")), rows, plan, &seen));
    const Rs485Line::Log log = line.log();
    QVERIFY2(seen.wrong.isEmpty(), qPrintable(seen.wrong.join('\n') + '\n' + line.logText()));
    for (int i = 0; i < rows.size(); ++i) {
        // One never failed: its retry was answered.
        if (!failedSinceOff[i])
            continue;
        QVERIFY2(backAt[i] >= 0 && backAt[i] - onAt <= backWithinMs,
                 qPrintable(QStringLiteral("row %1 shown again %2 ms after the module was back\n")
                                .arg(i + 1)
                                .arg(backAt[i] < 0 ? -1 : backAt[i] - onAt)
                            + line.logText()));
    }
    failedAgain.removeDuplicates();
    QVERIFY2(failedAgain.isEmpty(), qPrintable(failedAgain.join('\n') + '\n' + line.logText()));

    // Each of the multimeter's reads, from its hand-over to the next one's:
    // its own tries and at most the gate's bound of settling frames.
    const auto ownRead = [&rows](const Rs485Line::Entry &e) {
        for (const MultimeterRow &r : rows)
            if (readOf(r.address, r.wide ? 2 : 1)(e))
                return true;
        return false;
    };
    // Where no way proves, fewer reads go out: they wait for the bound.
    QVERIFY2(seen.askedAt.size() > (noWayProves ? 5 : 10), qPrintable(QString::number(seen.askedAt.size()) + QStringLiteral(" reads\n") + line.logText()));
    int entry = 0;
    for (int n = 0; n < seen.askedAt.size(); ++n) {
        const qint64 from = seen.askedAt.at(n);
        const qint64 to = n + 1 < seen.askedAt.size() ? seen.askedAt.at(n + 1) : LLONG_MAX;
        Rs485Line::Log itsFrames;
        while (entry < log.size() && log.at(entry).msSinceStart < to) {
            if (log.at(entry).msSinceStart >= from)
                itsFrames << log.at(entry);
            ++entry;
        }
        const int settling = settlingFrames(itsFrames, 1, ownRead);
        // A settling read may have a row's shape: it counts as the read's own then.
        QVERIFY2(settling <= LineGate::maxSettleFrames(Retries)
                     && itsFrames.size() <= Retries + 1 + LineGate::maxSettleFrames(Retries),
                 qPrintable(QStringLiteral("read %1 (from %2 ms): %3 frames, %4 settling\n")
                                .arg(n + 1)
                                .arg(from)
                                .arg(itsFrames.size())
                                .arg(settling)
                            + line.logText()));
    }
}

void tst_linereturn::settlingExceptionIsNoLateAnswer_data()
{
    QTest::addColumn<int>("echo");
    QTest::addColumn<int>("retries");
    QTest::newRow("ignores function 8, no retry") << int(Echo::Ignores) << 0;
    QTest::newRow("ignores function 8, 3 retries") << int(Echo::Ignores) << 3;
    QTest::newRow("refuses function 8, no retry") << int(Echo::Refuses) << 0;
    QTest::newRow("refuses function 8, 3 retries") << int(Echo::Refuses) << 3;
}

// Unit 1 has answered a read of 0x600; the first frame of a read of 0x601
// is lost, and the read that settles the module after it is answered with
// exception 06. Nothing on the status bar or in the run log says that the
// read of 0x601 was answered late: without a retry it was lost, with
// retries its retry was answered. The reads after it show their own values.
void tst_linereturn::settlingExceptionIsNoLateAnswer()
{
    QFETCH(int, echo);
    QFETCH(int, retries);

    Rs485Line line;
    line.addModule(1);
    setEcho(line, 1, Echo(echo));
    std::atomic<int> lost{0};
    std::atomic<bool> refused{false};
    line.setChooser([&](const Rs485Line::Entry &request, Rs485Rule &effect) {
        if (request.unit != 1)
            return;
        const bool ownRead = request.function == 3 && request.count == 1;
        if (ownRead && request.address == 0x601 && lost == 0) {
            ++lost;
            effect.drop = true;
        } else if (lost > 0 && !refused && !ownRead && request.function != 8) {
            refused = true;
            effect.exception = 6;
        }
    });
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    std::unique_ptr<MainWindow> w(lineWindow(line, retries));
    QVERIFY(w);
    RoadProbe probe(ProbeCode);
    probe.wire(*w);
    w->onSetCurrentID(1);
    QSignalSpy statusBar(w->statusBar(), &QStatusBar::messageChanged);

    const QList<int> reads{0x600, 0x601, 0x600, 0x601, 0x600};
    for (int n = 0; n < reads.size(); ++n) {
        probe.read(reads.at(n));
        QTRY_COMPARE_WITH_TIMEOUT(probe.ended(), n + 1, 30000);
    }
    // A refused echo proves by itself when no echo is owed: no read may
    // be needed then.
    QVERIFY2(refused || Echo(echo) == Echo::Refuses, qPrintable(line.logText()));
    QStringList late = w->runLog().filter(QStringLiteral("пришел через"));
    for (const QList<QVariant> &message : qAsConst(statusBar))
        if (message.value(0).toString().contains(QStringLiteral("пришел через")))
            late << message.value(0).toString();
    QVERIFY2(late.isEmpty(), qPrintable(late.join('\n') + '\n' + line.logText()));
    // Without a retry the lost read failed; every other read has its own value.
    QCOMPARE(probe.failures.size(), retries == 0 ? 1 : 0);
    for (const QModbusDataUnit &reply : qAsConst(probe.replies))
        QCOMPARE(reply.value(0), Rs485Line::defaultValue(1, reply.startAddress()));
    QCOMPARE(probe.replies.size(), reads.size() - probe.failures.size());
}

QTEST_MAIN(tst_linereturn)
#include "tst_linereturn.moc"
