#include "honestfaults.h"

// Part 6 of 6 of the frames of the openers' table, each read of a
// frame failing in turn (honestfaults.h).
class tst_honestfaults_6 : public QObject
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

    void failedRead11_data() { frameOpenerRows(10, 12); }
    void failedRead11() { honestfaults::failedRead(m_dir.path()); }
    void failedRead12_data() { frameOpenerRows(11, 12); }
    void failedRead12() { honestfaults::failedRead(m_dir.path()); }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_honestfaults_6)
#include "tst_honestfaults_6.moc"
