#include "honestfaults.h"

// Part 1 of 6 of the frames of the openers' table, each read of a
// frame failing in turn (honestfaults.h).
class tst_honestfaults_1 : public QObject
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

    void failedRead1_data() { frameOpenerRows(0, 12); }
    void failedRead1() { honestfaults::failedRead(m_dir.path()); }
    void failedRead2_data() { frameOpenerRows(1, 12); }
    void failedRead2() { honestfaults::failedRead(m_dir.path()); }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_honestfaults_1)
#include "tst_honestfaults_1.moc"
