#pragma once

// A frame writes back only what the module holds: every button of every
// tab pressed after everything has been read leaves the module's registers
// as they were, at the frame's address and, after "Установить  ID", at the
// new address, where every read and write then goes. Once everything has
// been read, every write button's write reaches the module. After a round
// trip to another module and back, nothing the other module reported is
// written to the first. One row per opener of the frames table.
//
// A row presses every button of its frame some six times over, and a
// loaded machine takes minutes over a few rows: the table runs in parts,
// several functions to a program and several programs
// (tst_safewrites_read_*), each far from the limits of Qt Test and CTest.

#include <QtTest>

#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "safewrites.h"
#include "simlog.h"
#include "simprocess.h"
#include "windowfixture.h"

namespace readwrites {

// The rows of part `part` (0-based) of `parts`.
inline void rows(int part, int parts)
{
    frameOpenerRows(part, parts);
}

// One row of the table (a column "opener"), in the settings folder
// `folder`.
inline void row(const QString &folder)
{
    QFETCH(QString, opener);
    SimProcess sim;
    QScopedPointer<MainWindow> w(newSafeWindow(sim, folder, {SafeUnit, OtherUnit}));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    // At the frame's own address; then to the other module and back.
    QStringList faults;
    QList<Press> here;
    {
        FrameUnderTest frame(w.data(), opener);
        QVERIFY(frame.window());
        here = pressAllTwice(frame, sim, dialogs);
        faults << changedBy(here) << outsideBy(here, SafeUnit);
        faults << refusedAfterReading(here) << unwrittenAfterReading(here);
        faults << roundTrip(frame, here, sim, dialogs);
    }

    // Moved to another address before anything is read.
    w->onSetCurrentID(SafeUnit);
    const QList<Press> moved = pressAllTwice(w.data(), opener, sim, dialogs, OtherUnit);
    faults += changedBy(moved);
    for (const QString &line : outsideBy(moved, OtherUnit))
        faults << QStringLiteral("after \"Установить  ID\": ") + line;
    // The new address gets every write the old one got.
    auto written = [](const QList<Press> &presses) {
        QStringList writes;
        for (const Press &p : presses) {
            for (const SimRequest &r : p.requests) {
                if (r.function == 5 || r.function == 6 || r.function == 15 || r.function == 16)
                    writes << p.label + QStringLiteral(": ") + simRead(r.function, r.address, r.count);
            }
        }
        return writes;
    };
    const QStringList writtenMoved = written(moved);
    for (const QString &line : written(here)) {
        if (!writtenMoved.contains(line))
            faults << QStringLiteral("not written after \"Установить  ID\": ") + line;
    }
    faults.removeDuplicates();
    // Every line, where QVERIFY2 would cut a long list short, and what the
    // run log said last, which tells why a write was refused or a read failed.
    for (const QString &line : qAsConst(faults))
        qWarning("%s", qPrintable(line));
    if (!faults.isEmpty()) {
        for (const QString &line : w->runLog().mid(qMax(0, w->runLog().size() - 30)))
            qWarning("run log: %s", qPrintable(line));
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

} // namespace readwrites
