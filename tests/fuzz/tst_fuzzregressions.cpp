#include <QtTest>

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

#include "fuzzbodies.h"
#include "kxresources.h"

// Replays the fuzz targets' seed inputs and every input kept after a
// fuzzer found a fault with it (seeds/<target>/, regressions/<target>/).
class tst_fuzzregressions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void registerMap_data();
    void registerMap();
    void scanList_data();
    void scanList();

private:
    static void addInputs(const QString &target);

    QTemporaryDir m_dir;
    std::unique_ptr<MainWindow> m_window;
};

void tst_fuzzregressions::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("config")));
    m_window.reset(new MainWindow);
}

void tst_fuzzregressions::cleanupTestCase()
{
    m_window.reset();
}

void tst_fuzzregressions::addInputs(const QString &target)
{
    QTest::addColumn<QString>("path");
    int rows = 0;
    for (const char *kind : {"seeds", "regressions"}) {
        // An absolute path: QFINDTESTDATA depends on how __FILE__ was spelled
        // at compile time, which a compiler cache may make relative.
        const QString dir = QStringLiteral(KX_TEST_SOURCE_DIR "/fuzz/%1/%2").arg(QLatin1String(kind), target);
        const QStringList files = QDir(dir).entryList(QDir::Files, QDir::Name);
        for (const QString &file : files) {
            const QString path = dir + QLatin1Char('/') + file;
            QTest::newRow(qPrintable(QStringLiteral("%1/%2").arg(QLatin1String(kind), file))) << path;
            ++rows;
        }
    }
    QVERIFY2(rows > 0, "no kept inputs found");
}

static QByteArray readInput(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void tst_fuzzregressions::registerMap_data()
{
    addInputs(QStringLiteral("rtuxml"));
}

void tst_fuzzregressions::registerMap()
{
    QFETCH(QString, path);
    const QString error = fuzz::checkRtuXml(readInput(path), m_dir.path());
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void tst_fuzzregressions::scanList_data()
{
    addInputs(QStringLiteral("scanlist"));
}

void tst_fuzzregressions::scanList()
{
    QFETCH(QString, path);
    const QString error = fuzz::checkScanList(m_window.get(), readInput(path), m_dir.path());
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

QTEST_MAIN(tst_fuzzregressions)
#include "tst_fuzzregressions.moc"
