#include <QtTest>

#include "wholetextcases.h"

using namespace wholetexts;

// Every text of the first half of the frames of the openers' table, each
// tab current in turn, shows whole and readable in every font and theme
// (wholetextcases.h); tst_wholetexts_frames_second has the other half.
class tst_wholetexts_frames_first : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_fixture.initTestCase(); }
    void init() { m_fixture.init(); }
    void cleanup() { m_fixture.cleanup(); }

    // The frames in four functions, each well within Qt Test's limit per
    // function on a loaded machine.
    void frame1_data() { frameRows(0, 8); }
    void frame1() { frameCase(); }
    void frame2_data() { frameRows(1, 8); }
    void frame2() { frameCase(); }
    void frame3_data() { frameRows(2, 8); }
    void frame3() { frameCase(); }
    void frame4_data() { frameRows(3, 8); }
    void frame4() { frameCase(); }

private:
    TextsFixture m_fixture;
};

QTEST_MAIN(tst_wholetexts_frames_first)
#include "tst_wholetexts_frames_first.moc"
