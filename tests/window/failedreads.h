#pragma once

// A settings read that fails leaves nothing to write back: a Modbus
// exception at each read of every settings sweep of the tabs in turn, and
// a time-out at the last read of the first, then every write button of
// that tab; no register changes but those that change even after a good
// read (readwrites.h names them). Nor does a write pressed while the
// sweep still waits for its last answer. One row per opener of the
// frames table. (The frame's own block is tst_modulform's.)
//
// A row builds its frame once for each failure, up to some forty times,
// and a loaded machine takes minutes over one such row: the frames table
// runs in parts, a program each (tst_safewrites_faults_*), and each
// program runs its rows in slices of their failures, a function each, so
// that no function comes near Qt Test's limit nor any program CTest's.

#include <QtTest>

#include <QJsonArray>
#include <QJsonObject>

#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "safewrites.h"
#include "simlog.h"
#include "simprocess.h"
#include "windowfixture.h"

namespace failedreads {

// The units with a failure each start here.
constexpr int FaultUnitBase = 20;

// A read that fails: which, and how.
enum class How {
    Exception,   // a Modbus exception
    TimeOut,     // no answer: the writes come once it has timed out
    Waiting,     // no answer: the writes come while the sweep waits for it
};

struct Failure
{
    SweepRead at;
    How how;
};

inline QString howText(How how)
{
    switch (how) {
    case How::Exception: return QStringLiteral("exception");
    case How::TimeOut: return QStringLiteral("time-out");
    case How::Waiting: return QStringLiteral("written while waiting");
    }
    return QString();
}

// The rows of part `part` (0-based) of `parts`.
inline void rows(int part, int parts)
{
    frameOpenerRows(part, parts);
}

// The presses of a frame of `opener` on a module that answers all
// (pressAllTwice), made once for each opener in a program: the slices of
// its failures run in several functions, and each of them starts from
// these. False when the window did not connect.
inline bool cleanPresses(const QString &opener, const QString &folder, QList<Press> *presses)
{
    static QMap<QString, QList<Press>> known;
    if (!known.contains(opener)) {
        SimProcess sim;
        QScopedPointer<MainWindow> w(newSafeWindow(sim, folder, {SafeUnit}));
        if (!w)
            return false;
        ModalDialogHelper dialogs;
        known.insert(opener, pressAllTwice(w.data(), opener, sim, dialogs));
    }
    *presses = known.value(opener);
    return true;
}

// One row of the table (a column "opener"), in the settings folder
// `folder`: the failures of its frame whose number is `slice` modulo
// `slices` (one frame is built for each failure, and a frame with many
// settings reads would take minutes over all of them on a loaded machine).
inline void row(const QString &folder, int slice, int slices)
{
    QFETCH(QString, opener);

    // Which reads the settings sweeps send, which buttons write what, and
    // which writes change a register even after a good read (those are
    // readwrites.h's).
    QList<Press> clean;
    QVERIFY(cleanPresses(opener, folder, &clean));
    const QList<SweepRead> reads = settingsReads(clean);
    if (reads.isEmpty())
        QSKIP(qPrintable(noSweepReason(clean)));
    QMultiMap<QString, QString> writers;   // "fn address" -> button
    QSet<QString> changedAnyway;
    QSet<int> readButtons;
    QSet<int> writeButtons;
    for (const Press &p : clean) {
        if (p.readOnly())
            readButtons.insert(p.index);
        else if (!p.command)
            writeButtons.insert(p.index);
        for (const SimRequest &r : p.requests)
            writers.insert(simRead(r.function, r.address, r.count), p.label);
        for (const QString &line : changingWrites(p.requests))
            changedAnyway.insert(line.section(QLatin1Char(' '), 1, 3));
    }

    QList<Failure> failures;
    for (const SweepRead &r : reads)
        failures << Failure{r, How::Exception};
    for (int i = reads.size() - 1; i >= 0; --i) {
        if (reads.at(i).button == reads.first().button) {
            failures << Failure{reads.at(i), How::TimeOut} << Failure{reads.at(i), How::Waiting};
            break;
        }
    }
    QList<int> tried;   // the failures of this slice
    for (int k = slice; k < failures.size(); k += slices)
        tried << k;
    if (tried.isEmpty())
        QSKIP(qPrintable(QStringLiteral("%1 failures, none in this slice").arg(failures.size())));
    QList<int> units;
    QMap<int, QJsonArray> faults;
    for (const int k : qAsConst(tried)) {
        const Failure &f = failures.at(k);
        QJsonObject fault{{"function", f.at.read.function}, {"address", f.at.read.address}};
        if (f.how == How::Exception)
            fault.insert(QStringLiteral("exception"), 4);
        else
            fault.insert(QStringLiteral("silent"), true);
        units << FaultUnitBase + k;
        faults.insert(FaultUnitBase + k, QJsonArray{fault});
    }

    SimProcess sim;
    QScopedPointer<MainWindow> w(newSafeWindow(sim, folder, units, faults));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    QStringList changed;
    for (const int k : qAsConst(tried)) {
        const Failure &f = failures.at(k);
        w->onSetCurrentID(FaultUnitBase + k);
        FrameUnderTest frame(w.data(), opener);
        QVERIFY(frame.window());
        // A frame that reads its own block a while after it opens refuses
        // a click while that read runs ("Идет чтение…"), so the tab's
        // sweep starts once it has ended.
        const auto *form = qobject_cast<const ModulForm *>(frame.window());
        QVERIFY(!(form && form->readsOnOpen()) || QTest::qWaitFor([&] {
            for (const SimRequest &r : sim.requests()) {
                if (r.unit == FaultUnitBase + k && r.function == 3 && r.address <= 200 && 200 < r.address + r.count)
                    return true;
            }
            return false;
        }, 20000));
        QVERIFY(settle(sim, dialogs, frame.window()));
        if (f.how == How::Waiting) {
            // Until the sweep has sent the read that goes unanswered.
            sim.clearLog();
            click(frame, f.at.button, dialogs);
            QVERIFY(QTest::qWaitFor([&] {
                for (const SimRequest &r : sim.requests()) {
                    if (r.function == f.at.read.function && r.address == f.at.read.address)
                        return true;
                }
                return false;
            }, 20000));
        } else {
            press(frame, f.at.button, sim, dialogs);
        }
        frame.refresh();
        for (int i = 0; i < frame.count(); ++i) {
            if (frame.tab(i) == frame.tab(f.at.button) && writeButtons.contains(i) && !readButtons.contains(i))
                click(frame, i, dialogs);
        }
        QVERIFY(settle(sim, dialogs, frame.window()));
        const QString where = QStringLiteral("%1 at %2 (%3): ")
                                  .arg(howText(f.how),
                                       simRead(f.at.read.function, f.at.read.address, f.at.read.count),
                                       frame.label(f.at.button));
        for (const SimRequest &r : sim.requests()) {
            const QStringList lines = changingWrites({r});
            if (lines.isEmpty() || changedAnyway.contains(lines.first().section(QLatin1Char(' '), 1, 3)))
                continue;
            const QString key = simRead(r.function, r.address, r.count);
            QStringList by = writers.values(key);
            by.removeDuplicates();
            changed << where + by.join(QLatin1Char('|')) + QStringLiteral(": ") + lines.first();
        }
    }
    changed.removeDuplicates();
    QVERIFY2(changed.isEmpty(), qPrintable(changed.join(QLatin1Char('\n'))));
}

} // namespace failedreads
