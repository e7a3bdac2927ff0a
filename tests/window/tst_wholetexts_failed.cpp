#include <QtTest>

#include "programpart.h"
#include "wholetextcases.h"

using namespace wholetexts;

// Programs: 2
// The frames of the openers' table after all their reads failed: long
// error lists on the status lines widen a frame by nothing and cut no
// text, at 12 and 14 points in both themes (wholetextcases.h); half of
// the frames a program.
class tst_wholetexts_failed : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_fixture.initTestCase(); }
    void init() { m_fixture.init(); }
    void cleanup() { m_fixture.cleanup(); }

    void frameAfterFailedRead1_data() { failedReadRows(programpart::part(0, 4), programpart::parts(4)); }
    void frameAfterFailedRead1() { failedReadCase(); }
    void frameAfterFailedRead2_data() { failedReadRows(programpart::part(1, 4), programpart::parts(4)); }
    void frameAfterFailedRead2() { failedReadCase(); }
    void frameAfterFailedRead3_data() { failedReadRows(programpart::part(2, 4), programpart::parts(4)); }
    void frameAfterFailedRead3() { failedReadCase(); }
    void frameAfterFailedRead4_data() { failedReadRows(programpart::part(3, 4), programpart::parts(4)); }
    void frameAfterFailedRead4() { failedReadCase(); }

private:
    TextsFixture m_fixture;
};

QTEST_MAIN(tst_wholetexts_failed)
#include "tst_wholetexts_failed.moc"
