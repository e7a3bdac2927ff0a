#include <QtTest>

#include <QTemporaryDir>

#include "kxresources.h"
#include "windowfixture.h"
#include "writesweep.h"

// Programs: 9
// The frames of the openers' tables, a third of them a program, swept
// (writesweep.h) on a module that refuses every write (programs 1 to 3),
// that leaves every write unanswered (4 to 6), and that takes every write
// but one part of a click of several (7 to 9): after each control that
// writes, found at run time, the frame shows what a fresh read of the
// module shows, and a click's refused part stays named on the frame's
// line and the status bar.
namespace {
constexpr writesweep::Answer Answers[] = {writesweep::Answer::Refused, writesweep::Answer::Silent,
                                          writesweep::Answer::OnePartRefused};
constexpr writesweep::Answer SweptAnswer = Answers[(KX_PROGRAM - 1) / 3];
constexpr int Third = (KX_PROGRAM - 1) % 3;
} // namespace

class tst_writesweep : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kxInitResources();
        QVERIFY(m_dir.isValid());
        useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
    }
    // The frames in ten functions a program.
    void showsWhatTheModuleHolds1_data() { writesweep::rows(Third * 10 + 0, 30); }
    void showsWhatTheModuleHolds1() { writesweep::sweepRow(m_dir.path(), SweptAnswer); }
    void showsWhatTheModuleHolds2_data() { writesweep::rows(Third * 10 + 1, 30); }
    void showsWhatTheModuleHolds2() { writesweep::sweepRow(m_dir.path(), SweptAnswer); }
    void showsWhatTheModuleHolds3_data() { writesweep::rows(Third * 10 + 2, 30); }
    void showsWhatTheModuleHolds3() { writesweep::sweepRow(m_dir.path(), SweptAnswer); }
    void showsWhatTheModuleHolds4_data() { writesweep::rows(Third * 10 + 3, 30); }
    void showsWhatTheModuleHolds4() { writesweep::sweepRow(m_dir.path(), SweptAnswer); }
    void showsWhatTheModuleHolds5_data() { writesweep::rows(Third * 10 + 4, 30); }
    void showsWhatTheModuleHolds5() { writesweep::sweepRow(m_dir.path(), SweptAnswer); }
    void showsWhatTheModuleHolds6_data() { writesweep::rows(Third * 10 + 5, 30); }
    void showsWhatTheModuleHolds6() { writesweep::sweepRow(m_dir.path(), SweptAnswer); }
    void showsWhatTheModuleHolds7_data() { writesweep::rows(Third * 10 + 6, 30); }
    void showsWhatTheModuleHolds7() { writesweep::sweepRow(m_dir.path(), SweptAnswer); }
    void showsWhatTheModuleHolds8_data() { writesweep::rows(Third * 10 + 7, 30); }
    void showsWhatTheModuleHolds8() { writesweep::sweepRow(m_dir.path(), SweptAnswer); }
    void showsWhatTheModuleHolds9_data() { writesweep::rows(Third * 10 + 8, 30); }
    void showsWhatTheModuleHolds9() { writesweep::sweepRow(m_dir.path(), SweptAnswer); }
    void showsWhatTheModuleHolds10_data() { writesweep::rows(Third * 10 + 9, 30); }
    void showsWhatTheModuleHolds10() { writesweep::sweepRow(m_dir.path(), SweptAnswer); }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_writesweep)
#include "tst_writesweep.moc"
