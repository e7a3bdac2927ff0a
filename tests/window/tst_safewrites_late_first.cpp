#include <QtTest>

#include <QTemporaryDir>

#include "kxresources.h"
#include "safewrites.h"
#include "serialports.h"
#include "windowfixture.h"

// An answer that comes after its read's time-out over Modbus RTU is never
// taken for another register's: a register of each settings sweep answers
// late every time it is asked, and no display then shows a value the
// module does not hold there; the tab's write buttons, untouched, change
// nothing. The first half of the rows of the frames table (the RTU
// line is slow: each half is a program of its own).
class tst_safewrites_late_first : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lateAnswerTakenForNoOther_data();
    void lateAnswerTakenForNoOther();

private:
    QTemporaryDir m_dir;
};

void tst_safewrites_late_first::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
    useAddedSerialPortsOnly();
}

void tst_safewrites_late_first::lateAnswerTakenForNoOther_data()
{
    frameOpenerRows(0, 2);
}

void tst_safewrites_late_first::lateAnswerTakenForNoOther()
{
    QFETCH(QString, opener);
    QString skipped;
    const QStringList faults = lateAnswerFaults(opener, m_dir.path(), &skipped);
    if (!skipped.isEmpty())
        QSKIP(qPrintable(skipped));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

QTEST_MAIN(tst_safewrites_late_first)
#include "tst_safewrites_late_first.moc"
