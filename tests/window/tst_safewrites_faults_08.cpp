#include <QtTest>

#include <QTemporaryDir>

#include "kxresources.h"
#include "failedreads.h"

// Part 8 of 16 of the frames of the openers' table: a settings read
// that fails leaves nothing to write back (failedreads.h). Each function
// tries a quarter of every frame's failures.
class tst_safewrites_faults_08 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kxInitResources();
        QVERIFY(m_dir.isValid());
        useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
    }
    void failedReadWritesNothing1_data() { failedreads::rows(7, 16); }
    void failedReadWritesNothing1() { failedreads::row(m_dir.path(), 0, 4); }
    void failedReadWritesNothing2_data() { failedreads::rows(7, 16); }
    void failedReadWritesNothing2() { failedreads::row(m_dir.path(), 1, 4); }
    void failedReadWritesNothing3_data() { failedreads::rows(7, 16); }
    void failedReadWritesNothing3() { failedreads::row(m_dir.path(), 2, 4); }
    void failedReadWritesNothing4_data() { failedreads::rows(7, 16); }
    void failedReadWritesNothing4() { failedreads::row(m_dir.path(), 3, 4); }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_safewrites_faults_08)
#include "tst_safewrites_faults_08.moc"
