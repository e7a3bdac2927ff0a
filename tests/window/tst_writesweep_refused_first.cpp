#include <QtTest>

#include <QTemporaryDir>

#include "kxresources.h"
#include "windowfixture.h"
#include "writesweep.h"

// A third of the frames of the openers' tables (first) on a module that
// refuses every write: after each control that writes (found at run time,
// writesweep.h), the frame shows what a fresh read of the module shows.
// The other thirds are tst_writesweep_refused_*; tst_writesweep_silent_*
// sweep them on a module that leaves every write unanswered.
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
    // The frames in ten functions, each well within Qt Test's limit per
    // function on a loaded machine.
    void showsWhatTheModuleHolds1_data() { writesweep::rows(0, 30); }
    void showsWhatTheModuleHolds1() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHolds2_data() { writesweep::rows(1, 30); }
    void showsWhatTheModuleHolds2() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHolds3_data() { writesweep::rows(2, 30); }
    void showsWhatTheModuleHolds3() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHolds4_data() { writesweep::rows(3, 30); }
    void showsWhatTheModuleHolds4() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHolds5_data() { writesweep::rows(4, 30); }
    void showsWhatTheModuleHolds5() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHolds6_data() { writesweep::rows(5, 30); }
    void showsWhatTheModuleHolds6() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHolds7_data() { writesweep::rows(6, 30); }
    void showsWhatTheModuleHolds7() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHolds8_data() { writesweep::rows(7, 30); }
    void showsWhatTheModuleHolds8() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHolds9_data() { writesweep::rows(8, 30); }
    void showsWhatTheModuleHolds9() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHolds10_data() { writesweep::rows(9, 30); }
    void showsWhatTheModuleHolds10() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_writesweep_refused_first)
#include "tst_writesweep_refused_first.moc"
