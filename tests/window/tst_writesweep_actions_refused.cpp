#include <QtTest>

#include <QTemporaryDir>

#include "kxresources.h"
#include "windowfixture.h"
#include "writesweep.h"

// Every action of the main window's menus and tool bars, found at run
// time, on a module that refuses every write: each window it opens, and
// each window a press there opens, is swept as the frames are
// (writesweep.h). tst_writesweep_actions_silent leaves every write
// unanswered, tst_writesweep_actions_onepart refuses one part of a click.
class tst_writesweep_actions_refused : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kxInitResources();
        QVERIFY(m_dir.isValid());
        useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
    }
    // The actions in four functions, each well within Qt Test's limit per
    // function on a loaded machine.
    void showsWhatTheModuleHolds1_data() { writesweep::actionRows(0, 4); }
    void showsWhatTheModuleHolds1() { writesweep::sweepActionRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHolds2_data() { writesweep::actionRows(1, 4); }
    void showsWhatTheModuleHolds2() { writesweep::sweepActionRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHolds3_data() { writesweep::actionRows(2, 4); }
    void showsWhatTheModuleHolds3() { writesweep::sweepActionRow(m_dir.path(), writesweep::Answer::Refused); }
    void showsWhatTheModuleHolds4_data() { writesweep::actionRows(3, 4); }
    void showsWhatTheModuleHolds4() { writesweep::sweepActionRow(m_dir.path(), writesweep::Answer::Refused); }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_writesweep_actions_refused)
#include "tst_writesweep_actions_refused.moc"
