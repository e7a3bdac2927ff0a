#include <QtTest>

#include "wholetextcases.h"

using namespace wholetexts;

// The first half of the frames of the openers' table after all their reads
// failed: long error lists on the status lines widen a frame by nothing
// and cut no text, at 12 and 14 points in both themes
// (wholetextcases.h); tst_wholetexts_failed_second has the other half.
class tst_wholetexts_failed_first : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_fixture.initTestCase(); }
    void init() { m_fixture.init(); }
    void cleanup() { m_fixture.cleanup(); }

    // The frames in four functions, each well within Qt Test's limit per
    // function on a loaded machine.
    void frameAfterFailedRead1_data() { failedReadRows(0, 8); }
    void frameAfterFailedRead1() { failedReadCase(); }
    void frameAfterFailedRead2_data() { failedReadRows(1, 8); }
    void frameAfterFailedRead2() { failedReadCase(); }
    void frameAfterFailedRead3_data() { failedReadRows(2, 8); }
    void frameAfterFailedRead3() { failedReadCase(); }
    void frameAfterFailedRead4_data() { failedReadRows(3, 8); }
    void frameAfterFailedRead4() { failedReadCase(); }

private:
    TextsFixture m_fixture;
};

QTEST_MAIN(tst_wholetexts_failed_first)
#include "tst_wholetexts_failed_first.moc"
