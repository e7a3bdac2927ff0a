#include <QtTest>

#include <QTemporaryDir>

#include "kxresources.h"
#include "readwrites.h"

// The second half of the frames of the openers' table: a frame writes back
// only what the module holds, at its address and after "Установить  ID"
// (readwrites.h). tst_safewrites_read_first runs the other half.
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
    // The rows in eight functions of one or two frames each, well within
    // Qt Test's limit per function on a loaded machine.
    void writesWhatWasRead9_data() { readwrites::rows(8, 16); }
    void writesWhatWasRead9() { readwrites::row(m_dir.path()); }
    void writesWhatWasRead10_data() { readwrites::rows(9, 16); }
    void writesWhatWasRead10() { readwrites::row(m_dir.path()); }
    void writesWhatWasRead11_data() { readwrites::rows(10, 16); }
    void writesWhatWasRead11() { readwrites::row(m_dir.path()); }
    void writesWhatWasRead12_data() { readwrites::rows(11, 16); }
    void writesWhatWasRead12() { readwrites::row(m_dir.path()); }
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

QTEST_MAIN(tst_safewrites_read_second)
#include "tst_safewrites_read_second.moc"
