#include "honestfaults.h"
#include "programpart.h"

// Programs: 6
// The frames of the openers' table, each read of a frame failing in turn
// (honestfaults.h), a sixth of them a program.
class tst_honestfaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        useSettingsFolder(m_dir.path());
        kxInitResources();
    }
    void init() { clearSettingsStore(); }

    void failedRead1_data() { frameOpenerRows(programpart::part(0, 2), programpart::parts(2)); }
    void failedRead1() { honestfaults::failedRead(m_dir.path()); }
    void failedRead2_data() { frameOpenerRows(programpart::part(1, 2), programpart::parts(2)); }
    void failedRead2() { honestfaults::failedRead(m_dir.path()); }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_honestfaults)
#include "tst_honestfaults.moc"
