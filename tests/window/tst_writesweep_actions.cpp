#include <QtTest>

#include <QTemporaryDir>

#include "kxresources.h"
#include "windowfixture.h"
#include "writesweep.h"

// Programs: 3
// Every action of the main window's menus and tool bars, found at run
// time: each window it opens, and each window a press there opens, is
// swept as the frames are (writesweep.h), on a module that refuses every
// write (program 1), that leaves every write unanswered (2), and that
// takes every write but one part of a click of several (3).
namespace {
constexpr writesweep::Answer Answers[] = {writesweep::Answer::Refused, writesweep::Answer::Silent,
                                          writesweep::Answer::OnePartRefused};
constexpr writesweep::Answer SweptAnswer = Answers[KX_PROGRAM - 1];
} // namespace

class tst_writesweep_actions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kxInitResources();
        QVERIFY(m_dir.isValid());
        useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
    }
    // The actions in four functions.
    void showsWhatTheModuleHolds1_data() { writesweep::actionRows(0, 4); }
    void showsWhatTheModuleHolds1() { writesweep::sweepActionRow(m_dir.path(), SweptAnswer); }
    void showsWhatTheModuleHolds2_data() { writesweep::actionRows(1, 4); }
    void showsWhatTheModuleHolds2() { writesweep::sweepActionRow(m_dir.path(), SweptAnswer); }
    void showsWhatTheModuleHolds3_data() { writesweep::actionRows(2, 4); }
    void showsWhatTheModuleHolds3() { writesweep::sweepActionRow(m_dir.path(), SweptAnswer); }
    void showsWhatTheModuleHolds4_data() { writesweep::actionRows(3, 4); }
    void showsWhatTheModuleHolds4() { writesweep::sweepActionRow(m_dir.path(), SweptAnswer); }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_writesweep_actions)
#include "tst_writesweep_actions.moc"
