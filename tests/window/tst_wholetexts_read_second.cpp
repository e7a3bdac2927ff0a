#include <QtTest>

#include "wholetextcases.h"

using namespace wholetexts;

// The second half of the frames of the openers' table after a good read of
// a module whose registers all hold values: the texts of states in their
// colours show whole and readable in either theme, and the frames that
// fit a 1024×768 screen scroll nothing sideways there (wholetextcases.h);
// tst_wholetexts_read_first has the other half.
class tst_wholetexts_read_second : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_fixture.initTestCase(); }
    void init() { m_fixture.init(); }
    void cleanup() { m_fixture.cleanup(); }

    // The frames in eight functions of one or two frames each, well within
    // Qt Test's limit per function on a loaded machine.
    void frameAfterRead9_data() { readRows(8, 16); }
    void frameAfterRead9() { readCase(m_fixture.folder()); }
    void frameAfterRead10_data() { readRows(9, 16); }
    void frameAfterRead10() { readCase(m_fixture.folder()); }
    void frameAfterRead11_data() { readRows(10, 16); }
    void frameAfterRead11() { readCase(m_fixture.folder()); }
    void frameAfterRead12_data() { readRows(11, 16); }
    void frameAfterRead12() { readCase(m_fixture.folder()); }
    void frameAfterRead13_data() { readRows(12, 16); }
    void frameAfterRead13() { readCase(m_fixture.folder()); }
    void frameAfterRead14_data() { readRows(13, 16); }
    void frameAfterRead14() { readCase(m_fixture.folder()); }
    void frameAfterRead15_data() { readRows(14, 16); }
    void frameAfterRead15() { readCase(m_fixture.folder()); }
    void frameAfterRead16_data() { readRows(15, 16); }
    void frameAfterRead16() { readCase(m_fixture.folder()); }

private:
    TextsFixture m_fixture;
};

QTEST_MAIN(tst_wholetexts_read_second)
#include "tst_wholetexts_read_second.moc"
