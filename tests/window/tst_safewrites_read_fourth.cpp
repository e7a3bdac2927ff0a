#include <QtTest>

#include <QTemporaryDir>

#include "kxresources.h"
#include "readwrites.h"

// Part 4 of 4 of the frames of the openers' table: a frame writes back
// only what the module holds, at its address and after "Установить  ID"
// (readwrites.h).
class tst_safewrites_read_fourth : public QObject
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
    void writesWhatWasRead13_data() { readwrites::rows(12, 16); }
    void writesWhatWasRead13() { readwrites::row(m_dir.path()); }
    void writesWhatWasRead14_data() { readwrites::rows(13, 16); }
    void writesWhatWasRead14() { readwrites::row(m_dir.path()); }
    void writesWhatWasRead15_data() { readwrites::rows(14, 16); }
    void writesWhatWasRead15() { readwrites::row(m_dir.path()); }
    void writesWhatWasRead16_data() { readwrites::rows(15, 16); }
    void writesWhatWasRead16() { readwrites::row(m_dir.path()); }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_safewrites_read_fourth)
#include "tst_safewrites_read_fourth.moc"
