#include <QtTest>

#include "programpart.h"
#include "wholetextcases.h"

using namespace wholetexts;

// Programs: 2
// The frames of the openers' table after a good read of a module whose
// registers all hold values: the texts of states in their colours show
// whole and readable in either theme, and the frames that fit a 1024×768
// screen scroll nothing sideways there (wholetextcases.h); half of the
// frames a program.
class tst_wholetexts_read : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_fixture.initTestCase(); }
    void init() { m_fixture.init(); }
    void cleanup() { m_fixture.cleanup(); }

    void frameAfterRead1_data() { readRows(programpart::part(0, 8), programpart::parts(8)); }
    void frameAfterRead1() { readCase(m_fixture.folder()); }
    void frameAfterRead2_data() { readRows(programpart::part(1, 8), programpart::parts(8)); }
    void frameAfterRead2() { readCase(m_fixture.folder()); }
    void frameAfterRead3_data() { readRows(programpart::part(2, 8), programpart::parts(8)); }
    void frameAfterRead3() { readCase(m_fixture.folder()); }
    void frameAfterRead4_data() { readRows(programpart::part(3, 8), programpart::parts(8)); }
    void frameAfterRead4() { readCase(m_fixture.folder()); }
    void frameAfterRead5_data() { readRows(programpart::part(4, 8), programpart::parts(8)); }
    void frameAfterRead5() { readCase(m_fixture.folder()); }
    void frameAfterRead6_data() { readRows(programpart::part(5, 8), programpart::parts(8)); }
    void frameAfterRead6() { readCase(m_fixture.folder()); }
    void frameAfterRead7_data() { readRows(programpart::part(6, 8), programpart::parts(8)); }
    void frameAfterRead7() { readCase(m_fixture.folder()); }
    void frameAfterRead8_data() { readRows(programpart::part(7, 8), programpart::parts(8)); }
    void frameAfterRead8() { readCase(m_fixture.folder()); }

private:
    TextsFixture m_fixture;
};

QTEST_MAIN(tst_wholetexts_read)
#include "tst_wholetexts_read.moc"
