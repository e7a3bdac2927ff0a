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
// exception at each read of every settings sweep in turn, and a time-out
// at the last read of the first, then every write button of the frame;
// no register changes. One row per opener of the frames table.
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

} // namespace

void tst_safewrites_faults::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_safewrites_faults::failedReadWritesNothing_data()
{
    QTest::addColumn<QString>("opener");
    for (const QString &opener : MainWindow::frameOpeners())
        QTest::newRow(qPrintable(opener)) << opener;
}

void tst_safewrites_faults::failedReadWritesNothing()
{
    QFETCH(QString, opener);

    // Which reads the settings sweeps send, and which buttons write.
    QList<Press> clean;
    int count = 0;
    {
        SimProcess sim;
        QScopedPointer<MainWindow> w(newSafeWindow(sim, m_dir.path(), {SafeUnit}));
        QVERIFY(w);
        ModalDialogHelper dialogs;
        clean = pressAllTwice(w.data(), opener, sim, dialogs);
        count = clean.size() / 2;
    }
    const QList<SweepRead> reads = settingsReads(clean, count);
    if (reads.isEmpty())
        QSKIP("no settings are read in this frame");

    // One unit per failure: an exception at each read, and silence at the
    // last one of the first sweep.
    struct Failure
    {
        SweepRead at;
        bool silent;
    };
    QList<Failure> failures;
    for (const SweepRead &r : reads)
        failures << Failure{r, false};
    for (int i = reads.size() - 1; i >= 0; --i) {
        if (reads.at(i).button == reads.first().button) {
            failures << Failure{reads.at(i), true};
            break;
        }
    }
    QList<int> units;
    QMap<int, QJsonArray> faults;
    for (int k = 0; k < failures.size(); ++k) {
        const Failure &f = failures.at(k);
        QJsonObject fault{{"function", f.at.read.function}, {"address", f.at.read.address}};
        if (f.silent)
            fault.insert(QStringLiteral("silent"), true);
        else
            fault.insert(QStringLiteral("exception"), 4);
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
        QVERIFY(frame.frame());
        settle(sim, dialogs, frame.frame());
        QList<SimRequest> requests = press(frame, f.at.button, sim, dialogs).requests;
        for (int i = 0; i < count; ++i) {
            if (!clean.at(i).readOnly() && !frame.command(i))
                requests += press(frame, i, sim, dialogs).requests;
        }
        const QString where = QStringLiteral("%1 %2: ").arg(f.silent ? QStringLiteral("silent") : QStringLiteral("exception"),
                                                            simRead(f.at.read.function, f.at.read.address, f.at.read.count));
        for (const QString &line : changingWrites(requests))
            changed << where + line;
    }
    QVERIFY2(changed.isEmpty(), qPrintable(changed.join(QLatin1Char('\n'))));
}

QTEST_MAIN(tst_safewrites_faults)
#include "tst_safewrites_faults.moc"
