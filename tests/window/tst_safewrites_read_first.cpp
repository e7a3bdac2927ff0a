#include <QtTest>

#include <QTemporaryDir>

#include "kxresources.h"
#include "readwrites.h"

// The first half of the frames of the openers' table: a frame writes back
// only what the module holds, at its address and after "Установить  ID"
// (readwrites.h). tst_safewrites_read_second runs the other half.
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
    // The rows in eight functions of one or two frames each, well within
    // Qt Test's limit per function on a loaded machine.
    void writesWhatWasRead1_data() { readwrites::rows(0, 16); }
    void writesWhatWasRead1() { readwrites::row(m_dir.path()); }
    void writesWhatWasRead2_data() { readwrites::rows(1, 16); }
    void writesWhatWasRead2() { readwrites::row(m_dir.path()); }
    void writesWhatWasRead3_data() { readwrites::rows(2, 16); }
    void writesWhatWasRead3() { readwrites::row(m_dir.path()); }
    void writesWhatWasRead4_data() { readwrites::rows(3, 16); }
    void writesWhatWasRead4() { readwrites::row(m_dir.path()); }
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

QTEST_MAIN(tst_safewrites_read_first)
#include "tst_safewrites_read_first.moc"
