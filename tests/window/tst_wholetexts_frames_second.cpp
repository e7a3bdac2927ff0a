#include <QtTest>

#include "wholetextcases.h"

using namespace wholetexts;

// Every text of the second half of the frames of the openers' table, each
// tab current in turn, shows whole and readable in every font and theme
// (wholetextcases.h); tst_wholetexts_frames_first has the first half.
class tst_wholetexts_frames_second : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_fixture.initTestCase(); }
    void init() { m_fixture.init(); }
    void cleanup() { m_fixture.cleanup(); }

    // The frames in four functions, each well within Qt Test's limit per
    // function on a loaded machine.
    void frame5_data() { frameRows(4, 8); }
    void frame5() { frameCase(); }
    void frame6_data() { frameRows(5, 8); }
    void frame6() { frameCase(); }
    void frame7_data() { frameRows(6, 8); }
    void frame7() { frameCase(); }
    void frame8_data() { frameRows(7, 8); }
    void frame8() { frameCase(); }

private:
    TextsFixture m_fixture;
};

QTEST_MAIN(tst_wholetexts_frames_second)
#include "tst_wholetexts_frames_second.moc"
