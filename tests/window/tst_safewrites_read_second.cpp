#include <QtTest>

#include <QTemporaryDir>

#include "kxresources.h"
#include "readwrites.h"

// Part 2 of 4 of the frames of the openers' table: a frame writes back
// only what the module holds, at its address and after "Установить  ID"
// (readwrites.h).
class tst_safewrites_read_second : public QObject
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
    void writesWhatWasRead5_data() { readwrites::rows(4, 16); }
    void writesWhatWasRead5() { readwrites::row(m_dir.path()); }
    void writesWhatWasRead6_data() { readwrites::rows(5, 16); }
    void writesWhatWasRead6() { readwrites::row(m_dir.path()); }
    void writesWhatWasRead7_data() { readwrites::rows(6, 16); }
    void writesWhatWasRead7() { readwrites::row(m_dir.path()); }
    void writesWhatWasRead8_data() { readwrites::rows(7, 16); }
    void writesWhatWasRead8() { readwrites::row(m_dir.path()); }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_safewrites_read_second)
#include "tst_safewrites_read_second.moc"
