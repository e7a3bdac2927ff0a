#include <QtTest>

#include "programpart.h"
#include "wholetextcases.h"

using namespace wholetexts;

// Programs: 2
// Every text of the frames of the openers' table, each tab current in
// turn, shows whole and readable in every font and theme
// (wholetextcases.h); half of the frames a program.
class tst_wholetexts_frames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_fixture.initTestCase(); }
    void init() { m_fixture.init(); }
    void cleanup() { m_fixture.cleanup(); }

    void frame1_data() { frameRows(programpart::part(0, 4), programpart::parts(4)); }
    void frame1() { frameCase(); }
    void frame2_data() { frameRows(programpart::part(1, 4), programpart::parts(4)); }
    void frame2() { frameCase(); }
    void frame3_data() { frameRows(programpart::part(2, 4), programpart::parts(4)); }
    void frame3() { frameCase(); }
    void frame4_data() { frameRows(programpart::part(3, 4), programpart::parts(4)); }
    void frame4() { frameCase(); }

private:
    TextsFixture m_fixture;
};

QTEST_MAIN(tst_wholetexts_frames)
#include "tst_wholetexts_frames.moc"
