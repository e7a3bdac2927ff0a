#include <QtTest>

#include <QTemporaryDir>

#include "kxresources.h"
#include "windowfixture.h"
#include "writesweep.h"

// The first half of the frames of the openers' tables on a module that
// refuses every write: after each control that writes (found at run time,
// writesweep.h), the frame shows what a fresh read of the module shows.
// tst_writesweep_refused_second sweeps the other half; the silent_ ones
// sweep them all on a module that leaves every write unanswered.
class tst_writesweep_refused_first : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kxInitResources();
        QVERIFY(m_dir.isValid());
        useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
    }
    // The frames in three functions, each well within Qt Test's limit per
    // function on a loaded machine.
    void showsWhatTheModuleHolds_data() { writesweep::rows(0, 6); }
    void showsWhatTheModuleHolds() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHoldsMore_data() { writesweep::rows(1, 6); }
    void showsWhatTheModuleHoldsMore() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHoldsLast_data() { writesweep::rows(2, 6); }
    void showsWhatTheModuleHoldsLast() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_writesweep_refused_first)
#include "tst_writesweep_refused_first.moc"
