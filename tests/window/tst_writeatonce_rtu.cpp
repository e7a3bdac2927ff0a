#include "writeatonce.h"

#include <QTemporaryDir>

// The controls that write at once (writeatonce.h) over a serial line: what
// each shows after its write and read back, whatever the module made of
// the write.
class tst_writeatonce_rtu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
    }
    void init() { clearSettingsStore(); }
    void showsWhatTheModuleHolds_data() { writeatonce::holdsRows(writeatonce::Link::Rtu); }
    void showsWhatTheModuleHolds() { writeatonce::showsWhatTheModuleHolds(m_dir.path()); }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_writeatonce_rtu)
#include "tst_writeatonce_rtu.moc"
