#include "honestfaults.h"

// Part 5 of 6 of the frames of the openers' table, each read of a
// frame failing in turn (honestfaults.h).
class tst_honestfaults_5 : public QObject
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

    void failedRead9_data() { frameOpenerRows(8, 12); }
    void failedRead9() { honestfaults::failedRead(m_dir.path()); }
    void failedRead10_data() { frameOpenerRows(9, 12); }
    void failedRead10() { honestfaults::failedRead(m_dir.path()); }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_honestfaults_5)
#include "tst_honestfaults_5.moc"
