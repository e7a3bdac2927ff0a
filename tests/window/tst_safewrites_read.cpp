#include <QtTest>

#include <QTemporaryDir>

#include "kxresources.h"
#include "programpart.h"
#include "readwrites.h"

// Programs: 4
// The frames of the openers' table, a quarter of them a program: a frame
// writes back only what the module holds, at its address and after
// "Установить  ID" (readwrites.h).
class tst_safewrites_read : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kxInitResources();
        QVERIFY(m_dir.isValid());
        useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
    }
    // The rows in four functions of one or two frames each.
    void writesWhatWasRead1_data() { readwrites::rows(programpart::part(0, 4), programpart::parts(4)); }
    void writesWhatWasRead1() { readwrites::row(m_dir.path()); }
    void writesWhatWasRead2_data() { readwrites::rows(programpart::part(1, 4), programpart::parts(4)); }
    void writesWhatWasRead2() { readwrites::row(m_dir.path()); }
    void writesWhatWasRead3_data() { readwrites::rows(programpart::part(2, 4), programpart::parts(4)); }
    void writesWhatWasRead3() { readwrites::row(m_dir.path()); }
    void writesWhatWasRead4_data() { readwrites::rows(programpart::part(3, 4), programpart::parts(4)); }
    void writesWhatWasRead4() { readwrites::row(m_dir.path()); }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_safewrites_read)
#include "tst_safewrites_read.moc"
