#include <QtTest>

#include <QTemporaryDir>

#include "kxresources.h"
#include "windowfixture.h"
#include "writesweep.h"

// A third of the frames of the openers' tables (second) on a module that
// refuses every write: after each control that writes (found at run time,
// writesweep.h), the frame shows what a fresh read of the module shows.
// The other thirds are tst_writesweep_refused_*; tst_writesweep_silent_*
// sweep them on a module that leaves every write unanswered.
class tst_writesweep_refused_second : public QObject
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
    void showsWhatTheModuleHolds1_data() { writesweep::rows(10, 30); }
    void showsWhatTheModuleHolds1() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHolds2_data() { writesweep::rows(11, 30); }
    void showsWhatTheModuleHolds2() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHolds3_data() { writesweep::rows(12, 30); }
    void showsWhatTheModuleHolds3() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHolds4_data() { writesweep::rows(13, 30); }
    void showsWhatTheModuleHolds4() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHolds5_data() { writesweep::rows(14, 30); }
    void showsWhatTheModuleHolds5() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHolds6_data() { writesweep::rows(15, 30); }
    void showsWhatTheModuleHolds6() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHolds7_data() { writesweep::rows(16, 30); }
    void showsWhatTheModuleHolds7() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHolds8_data() { writesweep::rows(17, 30); }
    void showsWhatTheModuleHolds8() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHolds9_data() { writesweep::rows(18, 30); }
    void showsWhatTheModuleHolds9() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHolds10_data() { writesweep::rows(19, 30); }
    void showsWhatTheModuleHolds10() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_writesweep_refused_second)
#include "tst_writesweep_refused_second.moc"
