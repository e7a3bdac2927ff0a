#include <QtTest>

#include "wholetextcases.h"

using namespace wholetexts;

// The first half of the frames of the openers' table after a good read of
// a module whose registers all hold values: the texts of states in their
// colours show whole and readable in either theme, and the frames that
// fit a 1024×768 screen scroll nothing sideways there (wholetextcases.h);
// tst_wholetexts_read_second has the other half.
class tst_wholetexts_read_first : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_fixture.initTestCase(); }
    void init() { m_fixture.init(); }
    void cleanup() { m_fixture.cleanup(); }

    // The frames in eight functions of one or two frames each, well within
    // Qt Test's limit per function on a loaded machine.
    void frameAfterRead1_data() { readRows(0, 16); }
    void frameAfterRead1() { readCase(m_fixture.folder()); }
    void frameAfterRead2_data() { readRows(1, 16); }
    void frameAfterRead2() { readCase(m_fixture.folder()); }
    void frameAfterRead3_data() { readRows(2, 16); }
    void frameAfterRead3() { readCase(m_fixture.folder()); }
    void frameAfterRead4_data() { readRows(3, 16); }
    void frameAfterRead4() { readCase(m_fixture.folder()); }
    void frameAfterRead5_data() { readRows(4, 16); }
    void frameAfterRead5() { readCase(m_fixture.folder()); }
    void frameAfterRead6_data() { readRows(5, 16); }
    void frameAfterRead6() { readCase(m_fixture.folder()); }
    void frameAfterRead7_data() { readRows(6, 16); }
    void frameAfterRead7() { readCase(m_fixture.folder()); }
    void frameAfterRead8_data() { readRows(7, 16); }
    void frameAfterRead8() { readCase(m_fixture.folder()); }

private:
    TextsFixture m_fixture;
};

QTEST_MAIN(tst_wholetexts_read_first)
#include "tst_wholetexts_read_first.moc"
