#include "honestfaults.h"

// Part 3 of 6 of the frames of the openers' table, each read of a
// frame failing in turn (honestfaults.h).
class tst_honestfaults_3 : public QObject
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

    void failedRead5_data() { frameOpenerRows(4, 12); }
    void failedRead5() { honestfaults::failedRead(m_dir.path()); }
    void failedRead6_data() { frameOpenerRows(5, 12); }
    void failedRead6() { honestfaults::failedRead(m_dir.path()); }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_honestfaults_3)
#include "tst_honestfaults_3.moc"
