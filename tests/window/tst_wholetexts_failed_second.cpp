#include <QtTest>

#include "wholetextcases.h"

using namespace wholetexts;

// The second half of the frames of the openers' table after all their reads
// failed: long error lists on the status lines widen a frame by nothing
// and cut no text, at 12 and 14 points in both themes
// (wholetextcases.h); tst_wholetexts_failed_first has the other half.
class tst_wholetexts_failed_second : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_fixture.initTestCase(); }
    void init() { m_fixture.init(); }
    void cleanup() { m_fixture.cleanup(); }

    // The frames in four functions, each well within Qt Test's limit per
    // function on a loaded machine.
    void frameAfterFailedRead5_data() { failedReadRows(4, 8); }
    void frameAfterFailedRead5() { failedReadCase(); }
    void frameAfterFailedRead6_data() { failedReadRows(5, 8); }
    void frameAfterFailedRead6() { failedReadCase(); }
    void frameAfterFailedRead7_data() { failedReadRows(6, 8); }
    void frameAfterFailedRead7() { failedReadCase(); }
    void frameAfterFailedRead8_data() { failedReadRows(7, 8); }
    void frameAfterFailedRead8() { failedReadCase(); }

private:
    TextsFixture m_fixture;
};

QTEST_MAIN(tst_wholetexts_failed_second)
#include "tst_wholetexts_failed_second.moc"
