#include <QtTest>

#include <QTemporaryDir>

#include "failedreads.h"
#include "kxresources.h"
#include "programpart.h"

// Programs: 16
// The frames of the openers' table, a sixteenth of them a program: a
// settings read that fails leaves nothing to write back (failedreads.h).
// Each function tries a quarter of every frame's failures.
class tst_safewrites_faults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kxInitResources();
        QVERIFY(m_dir.isValid());
        useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
    }
    void failedReadWritesNothing1_data() { frames(); }
    void failedReadWritesNothing1() { failedreads::row(m_dir.path(), 0, 4); }
    void failedReadWritesNothing2_data() { frames(); }
    void failedReadWritesNothing2() { failedreads::row(m_dir.path(), 1, 4); }
    void failedReadWritesNothing3_data() { frames(); }
    void failedReadWritesNothing3() { failedreads::row(m_dir.path(), 2, 4); }
    void failedReadWritesNothing4_data() { frames(); }
    void failedReadWritesNothing4() { failedreads::row(m_dir.path(), 3, 4); }

private:
    static void frames() { failedreads::rows(programpart::part(0, 1), programpart::parts(1)); }

    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_safewrites_faults)
#include "tst_safewrites_faults.moc"
