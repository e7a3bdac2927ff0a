/*
 * Runs lateAnswerFaults() for one frame opener and delay per row and fails with the faults it
 * lists. Both data functions give out only the rows of this object's part, so the programs must
 * agree on the number of parts and number them from 0.
 */
#include "latetable.h"

#include <QtTest>

#include "kxresources.h"
#include "safewrites.h"
#include "serialports.h"
#include "windowfixture.h"

LateTable::LateTable(int part, int parts)
    : m_part(part)
    , m_parts(parts)
{
}

void LateTable::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    // Settings and serial ports are redirected here, before the first row runs.
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
    useAddedSerialPortsOnly();
}

void LateTable::lateAnswerTakenForNoOther_data()
{
    frameOpenerRows(m_part, m_parts);
}

void LateTable::lateAnswerTakenForNoOther()
{
    QFETCH(QString, opener);
    check(opener, 1200);
}

void LateTable::otherDelays_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<int>("delayMs");
    // Frames whose settings a late answer used to write back wrong: the
    // analog inputs' mask and mode, the analog output's values.
    const struct {
        const char *opener;
        int delayMs;
    } rows[] = {{"open8AI", 700}, {"openZRT4AI", 1700}, {"open4AO", 2500}, {"openZRT4AI", 2500},
                {"open8AI", 1700}, {"open4AO", 700}, {"open8AI", 2500}, {"openZRT4AI", 700}};
    const int count = int(sizeof rows / sizeof rows[0]);
    for (int i = 0; i < count; ++i) {
        // The rows fall into consecutive blocks: of 8 rows in 3 parts, part 0 gets rows 0 to 2,
        // part 1 rows 3 to 5 and part 2 rows 6 and 7.
        if (i * m_parts / count == m_part)
            QTest::newRow(qPrintable(QStringLiteral("%1 %2 ms").arg(rows[i].opener).arg(rows[i].delayMs)))
                << QString::fromLatin1(rows[i].opener) << rows[i].delayMs;
    }
}

void LateTable::otherDelays()
{
    QFETCH(QString, opener);
    QFETCH(int, delayMs);
    check(opener, delayMs);
}

void LateTable::check(const QString &opener, int delayMs)
{
    QString skipped;
    const QStringList faults = lateAnswerFaults(opener, m_dir.path(), &skipped, delayMs);
    // The skip is looked at first, so that a row that was not run does not count as passed.
    if (!skipped.isEmpty())
        QSKIP(qPrintable(skipped));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}
