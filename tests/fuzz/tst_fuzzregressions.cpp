/*
 * Turns each kept input file into one row of a data-driven test and fails the row when the check
 * of its target returns a text. replay_data() lists the files, and replay() reads one whole and
 * hands it to check(), which picks the body by the target's folder name. The two windows and the
 * temporary folder are made once in initTestCase() and shared by all rows, so what a body leaves
 * in them is still there for the next row.
 */
#include <QtTest>

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

#include "fuzzbodies.h"
#include "kxresources.h"

// Replays the fuzz targets' seed inputs and every input kept after a
// fuzzer found a fault with it (seeds/<target>/, regressions/<target>/),
// each through the body its target runs.
class tst_fuzzregressions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void replay_data();
    void replay();

private:
    QString check(const QString &target, const QByteArray &input);

    QTemporaryDir m_dir;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<CAN_Win> m_canWindow;
};

void tst_fuzzregressions::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    // Must come before the windows are made: setPath() does not affect QSettings objects that
    // already exist.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("config")));
    m_window.reset(new MainWindow);
    m_canWindow.reset(new CAN_Win(QString()));
}

void tst_fuzzregressions::cleanupTestCase()
{
    // Reverse order of creation. If initTestCase() stopped early the pointers are still null, and
    // reset() does nothing.
    m_canWindow.reset();
    m_window.reset();
}

QString tst_fuzzregressions::check(const QString &target, const QByteArray &input)
{
    const QString dir = m_dir.path();
    if (target == QLatin1String("rtuxml"))
        return fuzz::checkRtuXml(input, dir);
    if (target == QLatin1String("scanlist"))
        return fuzz::checkScanList(m_window.get(), input, dir);
    if (target == QLatin1String("update"))
        return fuzz::checkUpdateFile(input, dir);
    if (target == QLatin1String("updatereply"))
        return fuzz::checkUpdateReply(input);
    if (target == QLatin1String("moduls"))
        return fuzz::checkModulCatalog(input);
    if (target == QLatin1String("candict"))
        return fuzz::checkCanDictionary(m_canWindow.get(), input, dir);
    if (target == QLatin1String("usbcan"))
        return fuzz::checkUsbCanFrames(input);
    if (target == QLatin1String("dcon"))
        return fuzz::checkDconAnswers(input);
    if (target == QLatin1String("terminal"))
        return fuzz::checkTerminalText(input);
    if (target == QLatin1String("multi"))
        return fuzz::checkMultiRows(input);
    if (target == QLatin1String("modbus"))
        return fuzz::checkModbusReply(input);
    if (target == QLatin1String("rtuframe"))
        return fuzz::checkRtuFramer(input);
    // Not empty, so a folder whose name matches none of the above fails its rows instead of
    // passing unchecked.
    return QStringLiteral("no body for target ") + target;
}

void tst_fuzzregressions::replay_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("path");
    // An absolute path: QFINDTESTDATA depends on how __FILE__ was spelled
    // at compile time, which a compiler cache may make relative.
    const QString root = QStringLiteral(KX_TEST_SOURCE_DIR "/fuzz/");
    // Every target has seeds; a target folder without a body fails.
    const QStringList targets = QDir(root + QStringLiteral("seeds")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QVERIFY2(!targets.isEmpty(), "no seed folders found");
    for (const QString &target : targets) {
        // Counted over both kinds: a target without a regressions folder lists no files there and
        // passes on its seeds alone. Targets are found under seeds only, so a folder present just
        // in regressions adds no rows.
        int rows = 0;
        for (const char *kind : {"seeds", "regressions"}) {
            const QString dir = root + QLatin1String(kind) + QLatin1Char('/') + target;
            const QStringList files = QDir(dir).entryList(QDir::Files, QDir::Name);
            for (const QString &file : files) {
                // A file "a.bin" among the seeds of "dcon" becomes the row "dcon/seeds/a.bin". The
                // three-argument arg() fills all places in one pass, so a "%1" within a file name
                // stays as it is.
                QTest::newRow(qPrintable(QStringLiteral("%1/%2/%3").arg(target, QLatin1String(kind), file)))
                    << target << dir + QLatin1Char('/') + file;
                ++rows;
            }
        }
        QVERIFY2(rows > 0, qPrintable(QStringLiteral("no kept inputs for ") + target));
    }
}

void tst_fuzzregressions::replay()
{
    QFETCH(QString, target);
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    // An empty file is a valid input and reaches the body as an empty array.
    const QString error = check(target, file.readAll());
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

QTEST_MAIN(tst_fuzzregressions)
#include "tst_fuzzregressions.moc"
