#include <QtTest>

#include <QDir>
#include <QTcpServer>

#include "downloader.h"
#include "httppeer.h"
#include "updatelocation.h"

// The downloader against a loopback HTTP server: what it saves, where, and
// what it refuses to fetch.
class tst_downloader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void savesBody_data();
    void savesBody();
    void nameFixedAtStart();
    void secondStartRefusedWhileRunning();
    void refusedAddress_data();
    void refusedAddress();
    void refusedFileName_data();
    void refusedFileName();
    void failureThenRetry_data();
    void failureThenRetry();
    void redirect_data();
    void redirect();
    void unwritableFile();

private:
    QString local(const QString &name) const { return updateFolder() + name; }
    QByteArray readLocal(const QString &name) const;

    HttpPeer m_peer;
};

namespace {

// A loopback port on which nobody listens.
quint16 closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress(QHostAddress::LocalHost), 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

} // namespace

QByteArray tst_downloader::readLocal(const QString &name) const
{
    QFile f(local(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void tst_downloader::initTestCase()
{
    QVERIFY(m_peer.start());
    // The folder lies in the test's own home.
    QVERIFY(updateFolder().startsWith(QDir::homePath()));
}

void tst_downloader::init()
{
    QDir(updateFolder()).removeRecursively();
    m_peer.clearRequests();
}

void tst_downloader::savesBody_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("before");   // earlier content of the file, or empty

    QTest::newRow("body, folder made") << QByteArray("MZ\0\x01 installer", 15) << QByteArray();
    QTest::newRow("empty body") << QByteArray() << QByteArray();
    QTest::newRow("longer file replaced") << QByteArray("new") << QByteArray(5000, 'o');
}

void tst_downloader::savesBody()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, before);

    if (!before.isEmpty()) {
        QVERIFY(QDir().mkpath(updateFolder()));
        QFile f(local(QStringLiteral("setup.exe")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    m_peer.serve(QStringLiteral("/setup.exe"), 200, body);

    Downloader d;
    QSignalSpy status(&d, &Downloader::showStatus);
    QSignalSpy ready(&d, &Downloader::onReady);
    QSignalSpy failed(&d, &Downloader::onFailed);
    d.setUrl(m_peer.baseUrl() + QStringLiteral("setup.exe"));
    d.setFileName(QStringLiteral("setup.exe"));
    QVERIFY(d.getData());
    QVERIFY(d.isBusy());
    QVERIFY(ready.wait(10000));

    QCOMPARE(readLocal(QStringLiteral("setup.exe")), body);
    QCOMPARE(status.size(), 2);
    QCOMPARE(status.at(0).at(0).toString(), m_peer.baseUrl() + QStringLiteral("setup.exe"));
    QCOMPARE(status.at(1).at(0).toString(), QStringLiteral("Загрузка файла, ОК!"));
    QCOMPARE(failed.size(), 0);
    QVERIFY(!d.isBusy());
    QCOMPARE(m_peer.requests(), QStringList{"/setup.exe"});
}

void tst_downloader::nameFixedAtStart()
{
    m_peer.serve(QStringLiteral("/a.bin"), 200, "A");
    Downloader d;
    QSignalSpy ready(&d, &Downloader::onReady);
    d.setUrl(m_peer.baseUrl() + QStringLiteral("a.bin"));
    d.setFileName(QStringLiteral("a.bin"));
    QVERIFY(d.getData());
    d.setFileName(QStringLiteral("b.bin"));
    QVERIFY(ready.wait(10000));
    QCOMPARE(readLocal(QStringLiteral("a.bin")), QByteArray("A"));
    QVERIFY(!QFile::exists(local(QStringLiteral("b.bin"))));
}

void tst_downloader::secondStartRefusedWhileRunning()
{
    m_peer.serve(QStringLiteral("/update.json"), 200, "first");
    m_peer.serve(QStringLiteral("/other.json"), 200, "second");
    m_peer.hold(QStringLiteral("/update.json"));

    Downloader d;
    QSignalSpy ready(&d, &Downloader::onReady);
    d.setUrl(m_peer.baseUrl() + QStringLiteral("update.json"));
    d.setFileName(QStringLiteral("update.json"));
    QVERIFY(d.getData());
    QTRY_COMPARE_WITH_TIMEOUT(m_peer.heldCount(), 1, 10000);

    d.setUrl(m_peer.baseUrl() + QStringLiteral("other.json"));
    d.setFileName(QStringLiteral("other.json"));
    QVERIFY(!d.getData());

    m_peer.release();
    QVERIFY(ready.wait(10000));
    QCOMPARE(readLocal(QStringLiteral("update.json")), QByteArray("first"));
    QVERIFY(!QFile::exists(local(QStringLiteral("other.json"))));
    QCOMPARE(m_peer.requests(), QStringList{"/update.json"});

    // Once the first has been handled, the next may start.
    QVERIFY(d.getData());
    QVERIFY(ready.wait(10000));
    QCOMPARE(readLocal(QStringLiteral("other.json")), QByteArray("second"));
}

void tst_downloader::refusedAddress_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("http off loopback") << QStringLiteral("http://updates.corvane.example/update.json");
    QTest::newRow("http by host name") << QStringLiteral("http://localhost:%1/update.json");
    QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1:%1/update.json");
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd");
    QTest::newRow("no host") << QStringLiteral("update.json");
    QTest::newRow("empty") << QString();
}

void tst_downloader::refusedAddress()
{
    QFETCH(QString, url);
    if (url.contains(QLatin1String("%1")))
        url = url.arg(m_peer.port());

    Downloader d;
    QSignalSpy status(&d, &Downloader::showStatus);
    QSignalSpy failed(&d, &Downloader::onFailed);
    d.setUrl(url);
    d.setFileName(QStringLiteral("update.json"));
    QVERIFY(!d.getData());
    QVERIFY(!d.isBusy());
    QCOMPARE(status.size(), 1);
    QVERIFY2(status.at(0).at(0).toString().startsWith(QStringLiteral("Ошибка: ")),
             qPrintable(status.at(0).at(0).toString()));
    QCOMPARE(failed.size(), 0);
    QVERIFY(m_peer.requests().isEmpty());
}

void tst_downloader::refusedFileName_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"../setup.exe", "a/setup.exe", "a\\setup.exe", "C:setup.exe", ".", "", ".."})
        QTest::newRow(*name ? name : "empty") << QString::fromLatin1(name);
}

void tst_downloader::refusedFileName()
{
    QFETCH(QString, name);
    m_peer.serve(QStringLiteral("/setup.exe"), 200, "x");
    Downloader d;
    QSignalSpy status(&d, &Downloader::showStatus);
    d.setUrl(m_peer.baseUrl() + QStringLiteral("setup.exe"));
    d.setFileName(name);
    QVERIFY(!d.getData());
    QCOMPARE(status.size(), 1);
    QCOMPARE(status.at(0).at(0).toString(), QStringLiteral("Ошибка: недопустимое имя файла %1").arg(name));
    QVERIFY(m_peer.requests().isEmpty());
}

void tst_downloader::failureThenRetry_data()
{
    QTest::addColumn<bool>("serverDown");
    QTest::addColumn<int>("missing");   // bytes a 200 reply announces and never sends; 0: a 404
    QTest::addColumn<QString>("errorPart");
    QTest::newRow("404") << false << 0 << QStringLiteral("Not Found");
    QTest::newRow("no server") << true << 0 << QStringLiteral("refused");
    QTest::newRow("reply cut short") << false << 4096 << QStringLiteral("closed");
}

void tst_downloader::failureThenRetry()
{
    QFETCH(bool, serverDown);
    QFETCH(int, missing);
    QFETCH(QString, errorPart);

    QVERIFY(QDir().mkpath(updateFolder()));
    {
        QFile f(local(QStringLiteral("update.json")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("kept");
    }
    const QString base = serverDown ? QStringLiteral("http://127.0.0.1:%1/").arg(closedPort())
                                    : m_peer.baseUrl();
    if (missing > 0) {
        m_peer.serve(QStringLiteral("/update.json"), 200, "{\"KXConfig\": [{\"version\"");
        m_peer.cutShort(QStringLiteral("/update.json"), missing);
    } else {
        m_peer.serve(QStringLiteral("/update.json"), 404, "<html>gone</html>");
    }

    Downloader d;
    QSignalSpy status(&d, &Downloader::showStatus);
    QSignalSpy ready(&d, &Downloader::onReady);
    QSignalSpy failed(&d, &Downloader::onFailed);
    d.setUrl(base + QStringLiteral("update.json"));
    d.setFileName(QStringLiteral("update.json"));
    QVERIFY(d.getData());
    QVERIFY(failed.wait(10000));
    const QString shown = status.last().at(0).toString();
    QVERIFY2(shown.startsWith(QStringLiteral("Ошибка: ")) && shown.contains(errorPart), qPrintable(shown));
    QCOMPARE(ready.size(), 0);
    QCOMPARE(readLocal(QStringLiteral("update.json")), QByteArray("kept"));
    QVERIFY(!d.isBusy());

    // A retry that finds the file works.
    m_peer.serve(QStringLiteral("/update.json"), 200, "fresh");
    d.setUrl(m_peer.baseUrl() + QStringLiteral("update.json"));
    QVERIFY(d.getData());
    QVERIFY(ready.wait(10000));
    QCOMPARE(readLocal(QStringLiteral("update.json")), QByteArray("fresh"));
}

void tst_downloader::redirect_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("followed");
    QTest::newRow("to local test server") << QStringLiteral("http://127.0.0.1:%1/real.exe") << true;
    QTest::newRow("to plain http elsewhere") << QStringLiteral("http://localhost:%1/real.exe") << false;
    QTest::newRow("to ftp") << QStringLiteral("ftp://127.0.0.1:%1/real.exe") << false;
}

void tst_downloader::redirect()
{
    QFETCH(QString, location);
    QFETCH(bool, followed);

    m_peer.serve(QStringLiteral("/setup.exe"), 302, QByteArray(),
                 {"Location: " + location.arg(m_peer.port()).toLatin1()});
    m_peer.serve(QStringLiteral("/real.exe"), 200, "real");

    Downloader d;
    QSignalSpy status(&d, &Downloader::showStatus);
    QSignalSpy ready(&d, &Downloader::onReady);
    QSignalSpy failed(&d, &Downloader::onFailed);
    d.setUrl(m_peer.baseUrl() + QStringLiteral("setup.exe"));
    d.setFileName(QStringLiteral("setup.exe"));
    QVERIFY(d.getData());
    QTRY_COMPARE_WITH_TIMEOUT(ready.size() + failed.size(), 1, 10000);

    if (followed) {
        QCOMPARE(ready.size(), 1);
        QCOMPARE(readLocal(QStringLiteral("setup.exe")), QByteArray("real"));
        QCOMPARE(m_peer.requests(), (QStringList{"/setup.exe", "/real.exe"}));
    } else {
        QCOMPARE(failed.size(), 1);
        QVERIFY(status.last().at(0).toString().startsWith(QStringLiteral("Ошибка: ")));
        QVERIFY(!QFile::exists(local(QStringLiteral("setup.exe"))));
        QCOMPARE(m_peer.requests(), QStringList{"/setup.exe"});
    }
}

void tst_downloader::unwritableFile()
{
    // A folder where the file should go: it cannot be replaced by a file.
    QVERIFY(QDir().mkpath(local(QStringLiteral("setup.exe"))));
    m_peer.serve(QStringLiteral("/setup.exe"), 200, "x");

    Downloader d;
    QSignalSpy status(&d, &Downloader::showStatus);
    QSignalSpy ready(&d, &Downloader::onReady);
    QSignalSpy failed(&d, &Downloader::onFailed);
    d.setUrl(m_peer.baseUrl() + QStringLiteral("setup.exe"));
    d.setFileName(QStringLiteral("setup.exe"));
    QVERIFY(d.getData());
    QVERIFY(failed.wait(10000));
    const QString shown = status.last().at(0).toString();
    QVERIFY2(shown.startsWith(QStringLiteral("Ошибка: ")) && shown.size() > 8, qPrintable(shown));
    QCOMPARE(ready.size(), 0);
}

QTEST_GUILESS_MAIN(tst_downloader)
#include "tst_downloader.moc"
