/*
 * Checks an icon engine that puts off loading its file, from two sides. One test draws the same
 * file through a plain QIcon and through LazyIconEngine and compares sizes and pixels; the other
 * rewrites a temporary file between draws, so the colour drawn tells when the file was read.
 */
#include <QtTest>

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>

#include "kxresources.h"
#include "lazyiconengine.h"

// Icons read from their files on first use: they look exactly like icons
// read at once, and nothing is read before they are needed.
class tst_lazyiconengine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { kxInitResources(); }

    void sameAsReadAtOnce_data()
    {
        QTest::addColumn<QString>("file");
        // The mode travels as an int, so QIcon::Mode needs no metatype declaration; the test casts
        // it back.
        QTest::addColumn<int>("mode");
        QTest::newRow("tool bar icon") << ":/image/images/connect.png" << int(QIcon::Normal);
        QTest::newRow("disabled action") << ":/image/images/CV_rtu.png" << int(QIcon::Disabled);
        QTest::newRow("large icon") << ":/image/images/multimeter-64.png" << int(QIcon::Normal);
        QTest::newRow("window icon, several sizes") << ":/image/images/Corvane.ico" << int(QIcon::Normal);
    }
    void sameAsReadAtOnce()
    {
        QFETCH(QString, file);
        QFETCH(int, mode);
        const QIcon plain(file);
        // The QIcon takes ownership of the engine, so nothing here deletes it.
        const QIcon lazy(new LazyIconEngine(file));
        QVERIFY(!lazy.isNull());
        QCOMPARE(lazy.availableSizes(), plain.availableSizes());
        for (const QSize &size : {QSize(16, 16), QSize(48, 48), QSize(64, 64)}) {
            const auto m = QIcon::Mode(mode);
            QCOMPARE(lazy.actualSize(size, m), plain.actualSize(size, m));
            QCOMPARE(lazy.pixmap(size, m).toImage(), plain.pixmap(size, m).toImage());
        }
        // A copy draws the same.
        QIcon copy = lazy;
        // A copied QIcon shares its engine until detached; detaching while lazy still holds it
        // forces a clone, which is what gets drawn next.
        copy.detach();
        QCOMPARE(copy.pixmap(QSize(32, 32)).toImage(), plain.pixmap(QSize(32, 32)).toImage());
    }

    void readOnFirstUse()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("icon.png"));
        QImage red(8, 8, QImage::Format_ARGB32);
        red.fill(Qt::red);
        QImage blue = red;
        blue.fill(Qt::blue);

        QVERIFY(red.save(path));
        const QIcon icon(new LazyIconEngine(path));
        // This must not load the file: red would then be kept and the blue comparison below would
        // fail.
        QVERIFY(!icon.isNull());
        // What the file holds when the icon is first drawn counts.
        QVERIFY(blue.save(path));
        // QImage equality also compares formats, hence the conversion.
        QCOMPARE(icon.pixmap(QSize(8, 8)).toImage().convertToFormat(QImage::Format_ARGB32), blue);
        // The file turns red again but blue is still expected, so the second draw must use what
        // the first one loaded.
        QVERIFY(red.save(path));
        QCOMPARE(icon.pixmap(QSize(8, 8)).toImage().convertToFormat(QImage::Format_ARGB32), blue);
    }
};

QTEST_MAIN(tst_lazyiconengine)
#include "tst_lazyiconengine.moc"
