/*
 * Checks readSettings and writeSettings by passing a ConnectSettings record through an INI file in
 * a temporary folder. Qt Test calls init() before each test function and data row, so each starts
 * with an empty store. Most tests reach that store through store(). The last one opens a store of
 * its own on a path blocked on purpose, then clears the path and writes again through the same
 * object.
 */
#include <QtTest>

#include <QSettings>
#include <QTemporaryDir>

#include "connectsettings.h"

// The settings record against a store file of the test's own.
class tst_connectsettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void emptyStoreGivesDefaults();
    void roundTripKeepsEveryField();
    void storedTextsAreConverted();
    void writeStoresEveryKey();
    void writeReportsAFileItCannotWrite_data();
    void writeReportsAFileItCannotWrite();

private:
    QSettings *store();

    QTemporaryDir m_dir;
    // Declared after m_dir so that it is destroyed first: QSettings writes pending changes on
    // destruction, and the folder must still be there.
    QScopedPointer<QSettings> m_store;
};

// The object stays owned by m_store, and the pointer is valid only until the next init() replaces
// it.
QSettings *tst_connectsettings::store()
{
    return m_store.data();
}

void tst_connectsettings::init()
{
    QVERIFY(m_dir.isValid());
    m_store.reset(new QSettings(m_dir.filePath(QStringLiteral("store.conf")), QSettings::IniFormat));
    // init() opens the same file name each time, so keys left by the test before must be removed
    // here.
    m_store->clear();
}

void tst_connectsettings::emptyStoreGivesDefaults()
{
    ConnectSettings cs;
    // Spoil every field, so that a field readSettings forgets shows up.
    cs.ConnectSerial = false;
    cs.NamePort = QStringLiteral("x");
    cs.Parity = 9;
    cs.Stop = 9;
    cs.BaudRate = 1u;
    cs.DataBits = 1;
    cs.TcpPort = 1;
    cs.TcpAddress = QStringLiteral("x");
    cs.TimeOut = cs.TimeWrite = cs.TimeWait = cs.Retries = 1;
    cs.AutoConnect = true;
    cs.PathListModul = cs.PathRtuFile = cs.PathCanFile = QStringLiteral("x");
    cs.ScaneBegin = cs.ScaneEnd = 99;
    cs.MainTeam = cs.PrintPortData = cs.SaveScane = true;

    readSettings(store(), &cs);

    QCOMPARE(cs.ConnectSerial, true);
    QCOMPARE(cs.NamePort, QStringLiteral("COM3"));
    QCOMPARE(cs.BaudRate, QVariant(9600u));
    // QVariant comparison converts between number types, so an int 9600 would pass the line above;
    // the type is checked on its own.
    QCOMPARE(cs.BaudRate.userType(), int(QMetaType::UInt));
    QCOMPARE(cs.DataBits, QVariant(8));
    QCOMPARE(cs.Parity, QVariant(0));
    QCOMPARE(cs.Stop, QVariant(1));
    QCOMPARE(cs.TcpAddress, QStringLiteral("192.168.0.100"));
    QCOMPARE(cs.TcpPort, QVariant(502));
    QCOMPARE(cs.TimeOut, 500);
    QCOMPARE(cs.Retries, 3);
    QCOMPARE(cs.TimeWrite, 500);
    QCOMPARE(cs.TimeWait, 3000);
    QCOMPARE(cs.AutoConnect, false);
    QCOMPARE(cs.PathListModul, QString());
    QCOMPARE(cs.PathRtuFile, QString());
    QCOMPARE(cs.PathCanFile, QString());
    QCOMPARE(cs.ScaneBegin, 1);
    QCOMPARE(cs.ScaneEnd, 5);
    QCOMPARE(cs.MainTeam, false);
    QCOMPARE(cs.PrintPortData, false);
    QCOMPARE(cs.SaveScane, false);
}

void tst_connectsettings::roundTripKeepsEveryField()
{
    // Each value differs from the default checked in emptyStoreGivesDefaults, so a key lost on the
    // way falls back and fails its comparison. The numbers also differ from each other, which
    // shows a field read from another field's key.
    ConnectSettings out;
    out.ConnectSerial = false;
    out.NamePort = QStringLiteral("ttyUSB1");
    out.Parity = 2;
    out.Stop = 3;
    out.BaudRate = 115200u;
    out.DataBits = 7;
    out.TcpPort = 1502;
    out.TcpAddress = QStringLiteral("127.0.0.1");
    out.TimeOut = 250;
    out.TimeWrite = 120;
    out.TimeWait = 7000;
    // Zero is a stored value here, not a missing one, and must not turn into the default 3.
    out.Retries = 0;
    out.AutoConnect = true;
    out.PathListModul = QStringLiteral("/tmp/список.txt");
    out.PathRtuFile = QStringLiteral("/tmp/rtu.xml");
    out.PathCanFile = QStringLiteral("/tmp/can.xml");
    out.ScaneBegin = 17;
    out.ScaneEnd = 40;
    out.MainTeam = true;
    out.PrintPortData = true;
    out.SaveScane = true;

    writeSettings(store(), &out);
    store()->sync();
    // A fresh store object reads the file, not a cache.
    QSettings again(store()->fileName(), QSettings::IniFormat);
    ConnectSettings in;
    readSettings(&again, &in);

    QCOMPARE(in.ConnectSerial, out.ConnectSerial);
    QCOMPARE(in.NamePort, out.NamePort);
    QCOMPARE(in.Parity, out.Parity);
    QCOMPARE(in.Stop, out.Stop);
    QCOMPARE(in.BaudRate, out.BaudRate);
    QCOMPARE(in.DataBits, out.DataBits);
    QCOMPARE(in.TcpPort, out.TcpPort);
    QCOMPARE(in.TcpAddress, out.TcpAddress);
    QCOMPARE(in.TimeOut, out.TimeOut);
    QCOMPARE(in.TimeWrite, out.TimeWrite);
    QCOMPARE(in.TimeWait, out.TimeWait);
    QCOMPARE(in.Retries, out.Retries);
    QCOMPARE(in.AutoConnect, out.AutoConnect);
    QCOMPARE(in.PathListModul, out.PathListModul);
    QCOMPARE(in.PathRtuFile, out.PathRtuFile);
    QCOMPARE(in.PathCanFile, out.PathCanFile);
    QCOMPARE(in.ScaneBegin, out.ScaneBegin);
    QCOMPARE(in.ScaneEnd, out.ScaneEnd);
    QCOMPARE(in.MainTeam, out.MainTeam);
    QCOMPARE(in.PrintPortData, out.PrintPortData);
    QCOMPARE(in.SaveScane, out.SaveScane);
}

void tst_connectsettings::storedTextsAreConverted()
{
    // An INI file holds text, so values read after a restart arrive as strings; storing strings
    // here brings about the same case.
    store()->setValue(QStringLiteral("Port/BaudRate"), QStringLiteral("19200"));
    store()->setValue(QStringLiteral("Port/DataBits"), QStringLiteral("seven"));
    store()->setValue(QStringLiteral("Port/AutoConnect"), QStringLiteral("true"));
    store()->setValue(QStringLiteral("Main/ScaneEnd"), QStringLiteral("12"));

    ConnectSettings cs;
    readSettings(store(), &cs);

    QCOMPARE(cs.BaudRate.userType(), int(QMetaType::UInt));
    QCOMPARE(cs.BaudRate.toUInt(), 19200u);
    // "seven" is no number and becomes 0, not the default 8: the default replaces a missing key,
    // not an unreadable one.
    QCOMPARE(cs.DataBits, QVariant(0));
    QCOMPARE(cs.AutoConnect, true);
    QCOMPARE(cs.ScaneEnd, 12);
}

void tst_connectsettings::writeStoresEveryKey()
{
    ConnectSettings cs;
    writeSettings(store(), &cs);

    // Kept in sorted order, because the lists are compared element by element. An extra key fails
    // the test just as a missing one does.
    const QStringList expected = {
        QStringLiteral("Main/MainTeam"), QStringLiteral("Main/PathCanFile"),
        QStringLiteral("Main/PathListModul"), QStringLiteral("Main/PathRtuFile"),
        QStringLiteral("Main/PrintPortData"), QStringLiteral("Main/SaveScane"),
        QStringLiteral("Main/ScaneBegin"), QStringLiteral("Main/ScaneEnd"),
        QStringLiteral("Port/AutoConnect"), QStringLiteral("Port/BaudRate"),
        QStringLiteral("Port/ConnectSerial"), QStringLiteral("Port/DataBits"),
        QStringLiteral("Port/NamePort"), QStringLiteral("Port/Parity"),
        QStringLiteral("Port/Retries"), QStringLiteral("Port/Stop"),
        QStringLiteral("Port/TcpAddress"), QStringLiteral("Port/TcpPort"),
        QStringLiteral("Port/TimeOut"), QStringLiteral("Port/TimeWait"),
        QStringLiteral("Port/TimeWrite"),
    };
    QStringList keys = store()->allKeys();
    keys.sort();
    QCOMPARE(keys, expected);
}

// A store whose file cannot be written: the write says so with the file
// and the reason. The store keeps no error of its own: once the file can
// be written, the next write goes through and says nothing.
void tst_connectsettings::writeReportsAFileItCannotWrite_data()
{
    QTest::addColumn<bool>("folderInPlace");   // else the file's folder is a plain file
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder in the file's place") << true << QStringLiteral("на месте файла папка");
    QTest::newRow("a plain file in the folder's place") << false << QStringLiteral("нет доступа к файлу");
}

void tst_connectsettings::writeReportsAFileItCannotWrite()
{
    QFETCH(bool, folderInPlace);
    QFETCH(QString, reason);
    const QString folder = m_dir.filePath(QStringLiteral("blocked"));
    const QString path = folder + QStringLiteral("/store.conf");
    // Both rows use the same folder name and m_dir outlives a row, so what the row before left is
    // removed first. removeRecursively() also returns true when there is nothing to remove.
    QVERIFY(QDir(folder).removeRecursively() && !QFile::exists(folder));
    if (folderInPlace) {
        // Makes a directory named store.conf, so no file can be created under that name.
        QVERIFY(QDir().mkpath(path));
    } else {
        // An empty file takes the folder's name, so no path below it can exist. It is closed at
        // the end of this block, before the store is opened.
        QFile plain(folder);
        QVERIFY(plain.open(QIODevice::WriteOnly));
    }
    QSettings settings(path, QSettings::IniFormat);
    ConnectSettings cs;
    cs.NamePort = QStringLiteral("ttyUSB5");
    QString error;
    QVERIFY(!writeSettings(&settings, &cs, &error));
    QCOMPARE(error, QStringLiteral("Настройки не сохранены в файл ") + path + QStringLiteral(": ") + reason);
    QVERIFY(!QFileInfo(path).isFile());

    // The obstacle is a folder in one row and a plain file in the other, and each needs its own
    // way of removal. The same settings object is then used again, to show that the failure did
    // not stick to it.
    QVERIFY(QFileInfo(folder).isDir() ? QDir(folder).removeRecursively() : QFile::remove(folder));
    QVERIFY(QDir().mkpath(folder));
    error.clear();
    QVERIFY(writeSettings(&settings, &cs, &error));
    QCOMPARE(error, QString());
    QCOMPARE(QSettings(path, QSettings::IniFormat).value(QStringLiteral("Port/NamePort")).toString(),
             QStringLiteral("ttyUSB5"));
}

QTEST_GUILESS_MAIN(tst_connectsettings)
#include "tst_connectsettings.moc"
