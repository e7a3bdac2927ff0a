#include <QtTest>

#include <QTemporaryDir>

#include "kxresources.h"
#include "windowfixture.h"
#include "writesweep.h"

// The second half of the frames on a module that leaves every write
// unanswered (tst_writesweep_silent_first tells the rest).
class tst_writesweep_silent_second : public QObject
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
    void showsWhatTheModuleHolds1_data() { writesweep::rows(5, 10); }
    void showsWhatTheModuleHolds1() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Silent); }
    void showsWhatTheModuleHolds2_data() { writesweep::rows(6, 10); }
    void showsWhatTheModuleHolds2() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Silent); }
    void showsWhatTheModuleHolds3_data() { writesweep::rows(7, 10); }
    void showsWhatTheModuleHolds3() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Silent); }
    void showsWhatTheModuleHolds4_data() { writesweep::rows(8, 10); }
    void showsWhatTheModuleHolds4() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Silent); }
    void showsWhatTheModuleHolds5_data() { writesweep::rows(9, 10); }
    void showsWhatTheModuleHolds5() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Silent); }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_writesweep_silent_second)
#include "tst_writesweep_silent_second.moc"
