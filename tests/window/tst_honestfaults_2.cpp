#include "honestfaults.h"

// Part 2 of 6 of the frames of the openers' table, each read of a
// frame failing in turn (honestfaults.h).
class tst_honestfaults_2 : public QObject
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

    void failedRead3_data() { frameOpenerRows(2, 12); }
    void failedRead3() { honestfaults::failedRead(m_dir.path()); }
    void failedRead4_data() { frameOpenerRows(3, 12); }
    void failedRead4() { honestfaults::failedRead(m_dir.path()); }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_honestfaults_2)
#include "tst_honestfaults_2.moc"
