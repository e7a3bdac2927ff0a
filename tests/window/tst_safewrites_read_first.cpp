#include <QtTest>

#include <QTemporaryDir>

#include "kxresources.h"
#include "readwrites.h"

// Part 1 of 4 of the frames of the openers' table: a frame writes back
// only what the module holds, at its address and after "Установить  ID"
// (readwrites.h).
class tst_safewrites_read_first : public QObject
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
    void writesWhatWasRead1_data() { readwrites::rows(0, 16); }
    void writesWhatWasRead1() { readwrites::row(m_dir.path()); }
    void writesWhatWasRead2_data() { readwrites::rows(1, 16); }
    void writesWhatWasRead2() { readwrites::row(m_dir.path()); }
    void writesWhatWasRead3_data() { readwrites::rows(2, 16); }
    void writesWhatWasRead3() { readwrites::row(m_dir.path()); }
    void writesWhatWasRead4_data() { readwrites::rows(3, 16); }
    void writesWhatWasRead4() { readwrites::row(m_dir.path()); }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_safewrites_read_first)
#include "tst_safewrites_read_first.moc"
