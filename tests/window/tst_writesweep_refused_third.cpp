#include <QtTest>

#include <QTemporaryDir>

#include "kxresources.h"
#include "windowfixture.h"
#include "writesweep.h"

// A third of the frames of the openers' tables (third) on a module that
// refuses every write: after each control that writes (found at run time,
// writesweep.h), the frame shows what a fresh read of the module shows.
// The other thirds are tst_writesweep_refused_*; tst_writesweep_silent_*
// sweep them on a module that leaves every write unanswered.
class tst_writesweep_refused_third : public QObject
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
    void showsWhatTheModuleHolds1_data() { writesweep::rows(20, 30); }
    void showsWhatTheModuleHolds1() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHolds2_data() { writesweep::rows(21, 30); }
    void showsWhatTheModuleHolds2() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHolds3_data() { writesweep::rows(22, 30); }
    void showsWhatTheModuleHolds3() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHolds4_data() { writesweep::rows(23, 30); }
    void showsWhatTheModuleHolds4() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHolds5_data() { writesweep::rows(24, 30); }
    void showsWhatTheModuleHolds5() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHolds6_data() { writesweep::rows(25, 30); }
    void showsWhatTheModuleHolds6() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHolds7_data() { writesweep::rows(26, 30); }
    void showsWhatTheModuleHolds7() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHolds8_data() { writesweep::rows(27, 30); }
    void showsWhatTheModuleHolds8() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHolds9_data() { writesweep::rows(28, 30); }
    void showsWhatTheModuleHolds9() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHolds10_data() { writesweep::rows(29, 30); }
    void showsWhatTheModuleHolds10() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Refused); }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_writesweep_refused_third)
#include "tst_writesweep_refused_third.moc"
