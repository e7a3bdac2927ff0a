#include <QtTest>

#include "wholetextcases.h"

using namespace wholetexts;

// Every text of the main window and of every tool dialog of the menus
// shows whole and readable, and a thermocouple frame's after its settings
// are read (wholetextcases.h). The frames are tst_wholetexts_frames_*'s,
// after a failed read tst_wholetexts_failed_*'s, after a read
// tst_wholetexts_read_*'s.
class tst_wholetexts_windows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_fixture.initTestCase(); }
    void init() { m_fixture.init(); }
    void cleanup() { m_fixture.cleanup(); }

    void mainWindow_data() { mainWindowRows(); }
    void mainWindow() { mainWindowCase(); }
    void thermocoupleFrameAfterRead_data() { thermocoupleRows(); }
    void thermocoupleFrameAfterRead() { thermocoupleCase(m_fixture.folder()); }
    // The tools in three functions, each well within Qt Test's limit per
    // function on a loaded machine.
    void tool1_data() { toolRows(0, 3); }
    void tool1() { toolCase(); }
    void tool2_data() { toolRows(1, 3); }
    void tool2() { toolCase(); }
    void tool3_data() { toolRows(2, 3); }
    void tool3() { toolCase(); }

private:
    TextsFixture m_fixture;
};

QTEST_MAIN(tst_wholetexts_windows)
#include "tst_wholetexts_windows.moc"
