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
    // The frames in five functions, each well within Qt Test's limit per
    // function on a loaded machine.
    void showsWhatTheModuleHolds1_data() { writesweep::rows(0, 10); }
    void showsWhatTheModuleHolds1() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHolds2_data() { writesweep::rows(1, 10); }
    void showsWhatTheModuleHolds2() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHolds3_data() { writesweep::rows(2, 10); }
    void showsWhatTheModuleHolds3() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHolds4_data() { writesweep::rows(3, 10); }
    void showsWhatTheModuleHolds4() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHolds5_data() { writesweep::rows(4, 10); }
    void showsWhatTheModuleHolds5() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_writesweep_refused_first)
#include "tst_writesweep_refused_first.moc"
