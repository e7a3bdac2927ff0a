#include <QtTest>

#include <QTemporaryDir>

#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "safewrites.h"
#include "simlog.h"
#include "simprocess.h"
#include "windowfixture.h"

// A settings read that fails leaves nothing to write back: a Modbus
// exception at each read of every settings sweep of the tabs in turn, and
// a time-out at the last read of the first, then every write button of
// that tab; no register changes but those that change even after a good
// read (tst_safewrites_read names them). Nor does a write pressed while
// the sweep still waits for its last answer. One row per opener of the frames
// table. (The frame's own block is tst_modulform's.)
class tst_safewrites_faults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void failedReadWritesNothing_data();
    void failedReadWritesNothing();

private:
    QTemporaryDir m_dir;
};

namespace {

// The units with a failure each start here.
const int FaultUnitBase = 20;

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

QString howText(How how)
{
    switch (how) {
    case How::Exception: return QStringLiteral("exception");
    case How::TimeOut: return QStringLiteral("time-out");
    case How::Waiting: return QStringLiteral("written while waiting");
    }
    return QString();
}

} // namespace

void tst_safewrites_faults::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_safewrites_faults::failedReadWritesNothing_data()
{
    frameOpenerRows();
}

void tst_safewrites_faults::failedReadWritesNothing()
{
    QFETCH(QString, opener);

    // Which reads the settings sweeps send, which buttons write what, and
    // which writes change a register even after a good read (those are
    // tst_safewrites_read's).
    QList<Press> clean;
    {
        SimProcess sim;
        QScopedPointer<MainWindow> w(newSafeWindow(sim, m_dir.path(), {SafeUnit}));
        QVERIFY(w);
        ModalDialogHelper dialogs;
        clean = pressAllTwice(w.data(), opener, sim, dialogs);
    }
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
    QList<int> units;
    QMap<int, QJsonArray> faults;
    for (int k = 0; k < failures.size(); ++k) {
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
    QScopedPointer<MainWindow> w(newSafeWindow(sim, m_dir.path(), units, faults));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    QStringList changed;
    for (int k = 0; k < failures.size(); ++k) {
        const Failure &f = failures.at(k);
        w->onSetCurrentID(FaultUnitBase + k);
        FrameUnderTest frame(w.data(), opener);
        QVERIFY(frame.window());
        settle(sim, dialogs, frame.window());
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

QTEST_MAIN(tst_safewrites_faults)
#include "tst_safewrites_faults.moc"
