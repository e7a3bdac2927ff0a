#include <QtTest>

#include <QTemporaryDir>

#include "kxresources.h"
#include "windowfixture.h"
#include "writesweep.h"

// A third of the frames of the openers' tables (first) on a module that
// takes every write: every click that sends more than one write (found at
// run time, writesweep.h) again with one part refused, the others taken;
// the frame's line and the status bar name the refused part, and the
// frame shows what a fresh read shows.
class tst_writesweep_onepart_first : public QObject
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
    void namesTheRefusedPart1_data() { writesweep::rows(0, 30); }
    void namesTheRefusedPart1() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::OnePartRefused); }
    void namesTheRefusedPart2_data() { writesweep::rows(1, 30); }
    void namesTheRefusedPart2() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::OnePartRefused); }
    void namesTheRefusedPart3_data() { writesweep::rows(2, 30); }
    void namesTheRefusedPart3() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::OnePartRefused); }
    void namesTheRefusedPart4_data() { writesweep::rows(3, 30); }
    void namesTheRefusedPart4() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::OnePartRefused); }
    void namesTheRefusedPart5_data() { writesweep::rows(4, 30); }
    void namesTheRefusedPart5() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::OnePartRefused); }
    void namesTheRefusedPart6_data() { writesweep::rows(5, 30); }
    void namesTheRefusedPart6() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::OnePartRefused); }
    void namesTheRefusedPart7_data() { writesweep::rows(6, 30); }
    void namesTheRefusedPart7() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::OnePartRefused); }
    void namesTheRefusedPart8_data() { writesweep::rows(7, 30); }
    void namesTheRefusedPart8() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::OnePartRefused); }
    void namesTheRefusedPart9_data() { writesweep::rows(8, 30); }
    void namesTheRefusedPart9() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::OnePartRefused); }
    void namesTheRefusedPart10_data() { writesweep::rows(9, 30); }
    void namesTheRefusedPart10() { writesweep::sweepRow(m_dir.path(), writesweep::Answer::OnePartRefused); }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_writesweep_onepart_first)
#include "tst_writesweep_onepart_first.moc"
