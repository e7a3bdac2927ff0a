#include <QtTest>

#include <QTemporaryDir>

#include "kxresources.h"
#include "readwrites.h"

// Part 3 of 4 of the frames of the openers' table: a frame writes back
// only what the module holds, at its address and after "Установить  ID"
// (readwrites.h).
class tst_safewrites_read_third : public QObject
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
    void writesWhatWasRead9_data() { readwrites::rows(8, 16); }
    void writesWhatWasRead9() { readwrites::row(m_dir.path()); }
    void writesWhatWasRead10_data() { readwrites::rows(9, 16); }
    void writesWhatWasRead10() { readwrites::row(m_dir.path()); }
    void writesWhatWasRead11_data() { readwrites::rows(10, 16); }
    void writesWhatWasRead11() { readwrites::row(m_dir.path()); }
    void writesWhatWasRead12_data() { readwrites::rows(11, 16); }
    void writesWhatWasRead12() { readwrites::row(m_dir.path()); }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_safewrites_read_third)
#include "tst_safewrites_read_third.moc"
