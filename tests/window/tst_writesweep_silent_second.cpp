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
    // The frames in three functions, each well within Qt Test's limit per
    // function on a loaded machine.
    void showsWhatTheModuleHolds_data() { writesweep::rows(3, 6); }
    void showsWhatTheModuleHolds() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Silent); }
    void showsWhatTheModuleHoldsMore_data() { writesweep::rows(4, 6); }
    void showsWhatTheModuleHoldsMore() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Silent); }
    void showsWhatTheModuleHoldsLast_data() { writesweep::rows(5, 6); }
    void showsWhatTheModuleHoldsLast() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::Silent); }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_writesweep_silent_second)
#include "tst_writesweep_silent_second.moc"
