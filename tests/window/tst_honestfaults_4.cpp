#include "honestfaults.h"

// Part 4 of 6 of the frames of the openers' table, each read of a
// frame failing in turn (honestfaults.h).
class tst_honestfaults_4 : public QObject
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

    void failedRead7_data() { frameOpenerRows(6, 12); }
    void failedRead7() { honestfaults::failedRead(m_dir.path()); }
    void failedRead8_data() { frameOpenerRows(7, 12); }
    void failedRead8() { honestfaults::failedRead(m_dir.path()); }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_honestfaults_4)
#include "tst_honestfaults_4.moc"
