/*
 * Runs a downloader against a loopback HTTP peer and checks the files it leaves in the update
 * folder, the signals it sends and the requests the peer gets. A test sets up what the peer
 * serves, gives the downloader an address and a file name, and calls getData(). That call returns
 * false for a download refused at once; one that starts ends later, through the event loop, in
 * onReady or onFailed. The peer and the update base address are shared by all tests, so a test
 * that changes the base must put it back. The folder is removed before each test.
 */
#include <QtTest>

#include <QCryptographicHash>
#include <QDir>
#include <QTcpServer>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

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
    void checksum_data();
    void checksum();
    void folderOnlyForTheUser_data();
    void folderOnlyForTheUser();
    void refusedFileName_data();
    void refusedFileName();
    void failureThenRetry_data();
    void failureThenRetry();
    void redirect_data();
    void redirect();
    void unwritableFile();
    void pastTheSizeLimit_data();
    void pastTheSizeLimit();
    void installerStreamedAndHashed_data();
    void installerStreamedAndHashed();

private:
    // The name is joined on directly, so updateFolder() must end with a separator.
    QString local(const QString &name) const { return updateFolder() + name; }
    QByteArray readLocal(const QString &name) const;

    // One peer serves the whole run; init() clears only its list of requests, and each test serves
    // the paths it needs.
    HttpPeer m_peer;
};

namespace {

// A loopback port on which nobody listens.
quint16 closedPort()
{
    // Port 0 lets the system choose a free port. Once the socket is closed, a connection to that
    // number is refused, which gives the "no server" case.
    QTcpServer s;
    s.listen(QHostAddress(QHostAddress::LocalHost), 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

} // namespace

// A file that cannot be opened gives a marker text, so that it is not mistaken for an empty file,
// which savesBody() expects in one row.
QByteArray tst_downloader::readLocal(const QString &name) const
{
    QFile f(local(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void tst_downloader::initTestCase()
{
    // The peer has to run before its base address is used.
    QVERIFY(m_peer.start());
    // Plain http to the loopback server is taken only through this seam.
    setUpdateBaseUrl(m_peer.baseUrl());
    // The folder lies in the test's own home.
    QVERIFY(updateFolder().startsWith(QDir::homePath()));
}

void tst_downloader::init()
{
    // Tests start without the folder, so the downloader has to make it; a test that needs an
    // earlier file makes the folder itself.
    QDir(updateFolder()).removeRecursively();
    m_peer.clearRequests();
}

void tst_downloader::savesBody_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("before");   // earlier content of the file, or empty

    // The length is given because the text contains a zero byte. The 15 bytes are its 14
    // characters and the closing zero.
    QTest::newRow("body, folder made") << QByteArray("MZ\0\x01 installer", 15) << QByteArray();
    QTest::newRow("empty body") << QByteArray() << QByteArray();
    // 3 bytes over 5000: nothing of the longer file may be left behind them.
    QTest::newRow("longer file replaced") << QByteArray("new") << QByteArray(5000, 'o');
}

void tst_downloader::savesBody()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, before);

    // The file is closed at the end of the block, so the old content is on disk before the
    // download starts.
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
    // The limit is well above the body sizes. Together with setKeepBody() it lets data() return
    // the body below; the installer test sets neither and finds data() empty.
    d.setSizeLimit(8192);
    d.setKeepBody(true);
    QVERIFY(d.getData());
    // The downloader counts as busy as soon as getData() returns, before the event loop has run.
    QVERIFY(d.isBusy());
    QVERIFY(ready.wait(10000));

    QCOMPARE(readLocal(QStringLiteral("setup.exe")), body);
    QCOMPARE(d.data(), body);
    // Exactly two messages are shown: the address at the start and the success text at the end.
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
    // getData() has already taken the name, so this change must not move the running download to
    // b.bin.
    d.setFileName(QStringLiteral("b.bin"));
    QVERIFY(ready.wait(10000));
    QCOMPARE(readLocal(QStringLiteral("a.bin")), QByteArray("A"));
    QVERIFY(!QFile::exists(local(QStringLiteral("b.bin"))));
}

void tst_downloader::secondStartRefusedWhileRunning()
{
    m_peer.serve(QStringLiteral("/update.json"), 200, "first");
    m_peer.serve(QStringLiteral("/other.json"), 200, "second");
    // The reply is held back until release(), which keeps the first download running for as long
    // as the test needs.
    m_peer.hold(QStringLiteral("/update.json"));

    Downloader d;
    QSignalSpy ready(&d, &Downloader::onReady);
    d.setUrl(m_peer.baseUrl() + QStringLiteral("update.json"));
    d.setFileName(QStringLiteral("update.json"));
    QVERIFY(d.getData());
    // Waits until the request has reached the peer, so the second start really falls into a
    // running download.
    QTRY_COMPARE_WITH_TIMEOUT(m_peer.heldCount(), 1, 10000);

    // The setters are accepted while a download runs, but count only for the next start. The first
    // body still goes to update.json, and the last getData() fetches other.json without setting
    // anything again.
    d.setUrl(m_peer.baseUrl() + QStringLiteral("other.json"));
    d.setFileName(QStringLiteral("other.json"));
    QVERIFY(!d.getData());

    m_peer.release();
    QVERIFY(ready.wait(10000));
    QCOMPARE(readLocal(QStringLiteral("update.json")), QByteArray("first"));
    QVERIFY(!QFile::exists(local(QStringLiteral("other.json"))));
    // The refused start must not have sent a request either.
    QCOMPARE(m_peer.requests(), QStringList{"/update.json"});

    // Once the first has been handled, the next may start.
    QVERIFY(d.getData());
    QVERIFY(ready.wait(10000));
    QCOMPARE(readLocal(QStringLiteral("other.json")), QByteArray("second"));
}

// "%1" in an address stands for the peer's port, which is known only at run time.
void tst_downloader::refusedAddress_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("base");   // what the test seam points at: "" nothing, "peer" the loopback server
    QTest::newRow("http off loopback") << QStringLiteral("http://updates.corvane.example/update.json") << "peer";
    // Plain http is refused under the name localhost, even though the port is that of the test
    // server.
    QTest::newRow("http by host name") << QStringLiteral("http://localhost:%1/update.json") << "peer";
    QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1:%1/update.json") << "peer";
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << "peer";
    QTest::newRow("no host") << QStringLiteral("update.json") << "peer";
    QTest::newRow("empty") << QString() << "peer";
    // The shipped program, whose base nobody set, fetches over https only.
    QTest::newRow("loopback http, no base set") << QStringLiteral("http://127.0.0.1:%1/update.json") << "";
    // An https base elsewhere does not open the way for plain http to the loopback address.
    QTest::newRow("loopback http, https base set")
            << QStringLiteral("http://127.0.0.1:%1/update.json") << "https://updates.corvane.example/";
}

void tst_downloader::refusedAddress()
{
    QFETCH(QString, url);
    QFETCH(QString, base);
    // Only some rows have a place for the port, and arg() warns when there is none.
    if (url.contains(QLatin1String("%1")))
        url = url.arg(m_peer.port());
    setUpdateBaseUrl(base == QLatin1String("peer") ? m_peer.baseUrl() : base);
    m_peer.serve(QStringLiteral("/update.json"), 200, "x");

    Downloader d;
    QSignalSpy status(&d, &Downloader::showStatus);
    QSignalSpy failed(&d, &Downloader::onFailed);
    d.setUrl(url);
    d.setFileName(QStringLiteral("update.json"));
    const bool started = d.getData();
    // Put back before the first check: a failed QVERIFY leaves the function at once, and later
    // tests would run with the wrong base.
    setUpdateBaseUrl(m_peer.baseUrl());
    QVERIFY(!started);
    QVERIFY(!d.isBusy());
    QCOMPARE(status.size(), 1);
    QVERIFY2(status.at(0).at(0).toString().startsWith(QStringLiteral("Ошибка: ")),
             qPrintable(status.at(0).at(0).toString()));
    // A refusal at the start is reported by the return value and one status message; onFailed is
    // for downloads that had begun.
    QCOMPARE(failed.size(), 0);
    QVERIFY(m_peer.requests().isEmpty());
}

// The body is checked as it came, before anything is written: one that
// does not match never reaches the folder, and a file of that name stays.
void tst_downloader::checksum_data()
{
    // The expected hash is that of "the installer" in every row; only the bytes served differ.
    QTest::addColumn<QByteArray>("served");
    QTest::addColumn<bool>("saved");
    QTest::newRow("matches") << QByteArray("the installer") << true;
    QTest::newRow("matches, hash in upper case") << QByteArray("the installer") << true;
    QTest::newRow("other bytes") << QByteArray("tampered") << false;
    QTest::newRow("empty body") << QByteArray() << false;
}

void tst_downloader::checksum()
{
    QFETCH(QByteArray, served);
    QFETCH(bool, saved);

    // Built from the text, not from the served bytes, so the rows with another body cannot match.
    QString hash = QString::fromLatin1(
            QCryptographicHash::hash("the installer", QCryptographicHash::Sha256).toHex());
    // The row's name decides the case of the hash digits, so the word "upper" has to stay in it.
    if (QByteArray(QTest::currentDataTag()).contains("upper"))
        hash = hash.toUpper();
    // An earlier file is put in place to tell a refused body from a saved one. The inner block
    // closes it before the download starts.
    QVERIFY(QDir().mkpath(updateFolder()));
    {
        QFile f(local(QStringLiteral("setup.exe")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier");
    }
    m_peer.serve(QStringLiteral("/setup.exe"), 200, served);

    Downloader d;
    QSignalSpy status(&d, &Downloader::showStatus);
    QSignalSpy ready(&d, &Downloader::onReady);
    QSignalSpy failed(&d, &Downloader::onFailed);
    QSignalSpy mismatch(&d, &Downloader::sha256Mismatch);
    d.setUrl(m_peer.baseUrl() + QStringLiteral("setup.exe"));
    d.setFileName(QStringLiteral("setup.exe"));
    d.setSha256(hash);
    QVERIFY(d.getData());
    // The sum ends the wait on either outcome, so a wrong outcome fails at the checks below and
    // not by a timeout.
    QTRY_COMPARE_WITH_TIMEOUT(ready.size() + failed.size(), 1, 10000);

    QCOMPARE(ready.size(), saved ? 1 : 0);
    // A mismatch sends its own signal in addition to onFailed.
    QCOMPARE(mismatch.size(), saved ? 0 : 1);
    QCOMPARE(readLocal(QStringLiteral("setup.exe")), saved ? served : QByteArray("earlier"));
    QCOMPARE(status.last().at(0).toString(),
             saved ? QStringLiteral("Загрузка файла, ОК!")
                   : QStringLiteral("Ошибка: контрольная сумма файла setup.exe не совпадает"));
}

// The folder the downloads go to is the user's alone: made so, and an
// existing one that others may enter or write into is closed to them.
void tst_downloader::folderOnlyForTheUser_data()
{
    QTest::addColumn<int>("before");   // rights of an existing folder, -1: none there
    QTest::newRow("made") << -1;
    QTest::newRow("open to all") << 0777;
    QTest::newRow("readable by all") << 0755;
}

void tst_downloader::folderOnlyForTheUser()
{
#ifdef Q_OS_UNIX
    QFETCH(int, before);
    const QString folder = QDir::cleanPath(updateFolder());
    // The rights are set with chmod() because those of a newly made folder depend on the process's
    // umask. With -1 there is no folder yet and the downloader makes it.
    if (before >= 0) {
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(before)), 0);
    }
    m_peer.serve(QStringLiteral("/update.json"), 200, "{}");
    Downloader d;
    QSignalSpy ready(&d, &Downloader::onReady);
    d.setUrl(m_peer.baseUrl() + QStringLiteral("update.json"));
    d.setFileName(QStringLiteral("update.json"));
    QVERIFY(d.getData());
    QVERIFY(ready.wait(10000));
    // All six rights of the group and of others; none of them may be left after the download.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QCOMPARE(QFileInfo(folder).permissions() & others, QFileDevice::Permissions());
    // The user must still be able to write, or the next download could not be saved.
    QVERIFY(QFileInfo(folder).permissions().testFlag(QFileDevice::WriteOwner));
#else
    QSKIP("file rights of the POSIX kind");
#endif
}

// Names that lead out of the folder or into another one: parent steps, both kinds of slash, a
// drive letter, and names that are no file at all.
void tst_downloader::refusedFileName_data()
{
    QTest::addColumn<QString>("name");
    // The empty name gets a label of its own, so that its row can be told apart in the output.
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
    // The message repeats the name exactly as it was given, even when it is empty.
    QCOMPARE(status.at(0).at(0).toString(), QStringLiteral("Ошибка: недопустимое имя файла %1").arg(name));
    // The name is checked before the network is used.
    QVERIFY(m_peer.requests().isEmpty());
}

void tst_downloader::failureThenRetry_data()
{
    QTest::addColumn<bool>("serverDown");
    // The two columns choose the failure: a closed port, a reply that ends 4096 bytes early, or,
    // with neither, a 404.
    QTest::addColumn<int>("missing");   // bytes a 200 reply announces and never sends; 0: a 404
    QTest::addColumn<QString>("errorPart");
    QTest::newRow("404") << false << 0 << QStringLiteral("сервер ответил 404 (файл не найден)");
    QTest::newRow("no server") << true << 0 << QStringLiteral("сервер отказал в соединении");
    QTest::newRow("reply cut short") << false << 4096 << QStringLiteral("сервер закрыл соединение");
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
    // With the server down the address points at a port nobody listens on, while the peer itself
    // keeps running for the retry.
    const QString base = serverDown ? QStringLiteral("http://127.0.0.1:%1/").arg(closedPort())
                                    : m_peer.baseUrl();
    if (missing > 0) {
        // The part that does arrive comes with status 200, so only the missing bytes show that the
        // file is incomplete.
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
    // Even without a server the start succeeds; the refusal by the other side comes later, through
    // onFailed.
    QVERIFY(d.getData());
    QVERIFY(failed.wait(10000));
    const QString shown = status.last().at(0).toString();
    QVERIFY2(shown.startsWith(QStringLiteral("Ошибка: загрузка update.json не удалась: ")) && shown.contains(errorPart),
             qPrintable(shown));
    // The address stays in the text; Qt's own words are kept for the log.
    QVERIFY2(shown.endsWith(QStringLiteral("; адрес ") + base + QStringLiteral("update.json")), qPrintable(shown));
    QVERIFY(!d.qtErrorText().isEmpty());
    QCOMPARE(ready.size(), 0);
    // Neither an error page nor half a body may replace the earlier file.
    QCOMPARE(readLocal(QStringLiteral("update.json")), QByteArray("kept"));
    QVERIFY(!d.isBusy());

    // A retry that finds the file works.
    m_peer.serve(QStringLiteral("/update.json"), 200, "fresh");
    // The same object is used again. Only the address is set anew, as it may have pointed at the
    // closed port; the file name is still in place.
    d.setUrl(m_peer.baseUrl() + QStringLiteral("update.json"));
    QVERIFY(d.getData());
    QVERIFY(ready.wait(10000));
    QCOMPARE(readLocal(QStringLiteral("update.json")), QByteArray("fresh"));
}

// A redirect leaves https never, not even for the test server the
// download itself may fetch from.
void tst_downloader::redirect_data()
{
    QTest::addColumn<QString>("location");
    // The very server that may be fetched from directly is refused as the target of a redirect.
    QTest::newRow("to the test server") << QStringLiteral("http://127.0.0.1:%1/real.exe");
    QTest::newRow("to plain http elsewhere") << QStringLiteral("http://localhost:%1/real.exe");
    QTest::newRow("to ftp") << QStringLiteral("ftp://127.0.0.1:%1/real.exe");
}

void tst_downloader::redirect()
{
    QFETCH(QString, location);

    m_peer.serve(QStringLiteral("/setup.exe"), 302, QByteArray(),
                 {"Location: " + location.arg(m_peer.port()).toLatin1()});
    // The target exists, so a redirect that was followed to it would save a file and be noticed.
    m_peer.serve(QStringLiteral("/real.exe"), 200, "real");

    Downloader d;
    QSignalSpy status(&d, &Downloader::showStatus);
    QSignalSpy ready(&d, &Downloader::onReady);
    QSignalSpy failed(&d, &Downloader::onFailed);
    d.setUrl(m_peer.baseUrl() + QStringLiteral("setup.exe"));
    d.setFileName(QStringLiteral("setup.exe"));
    QVERIFY(d.getData());
    QTRY_COMPARE_WITH_TIMEOUT(ready.size() + failed.size(), 1, 10000);

    QCOMPARE(failed.size(), 1);
    QVERIFY(status.last().at(0).toString().startsWith(QStringLiteral("Ошибка: ")));
    QVERIFY(!QFile::exists(local(QStringLiteral("setup.exe"))));
    // A single request shows that the new address was not tried at all.
    QCOMPARE(m_peer.requests(), QStringList{"/setup.exe"});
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
    // The obstacle is met only after the start, so it is reported through onFailed and not by
    // getData().
    QVERIFY(failed.wait(10000));
    const QString shown = status.last().at(0).toString();
    // The prefix is 8 characters long, so a longer text means that a reason follows it.
    QVERIFY2(shown.startsWith(QStringLiteral("Ошибка: ")) && shown.size() > 8, qPrintable(shown));
    QCOMPARE(ready.size(), 0);
}

// A body longer than the limit is cut off as it arrives, whether its
// length is announced or not: an error names the file and the limit, and
// nothing of it is kept (a file of that name stays as it was).
void tst_downloader::pastTheSizeLimit_data()
{
    QTest::addColumn<bool>("announced");
    QTest::newRow("length announced") << true;
    QTest::newRow("no length") << false;
}

void tst_downloader::pastTheSizeLimit()
{
    QFETCH(bool, announced);
    QVERIFY(QDir().mkpath(updateFolder()));
    {
        QFile f(local(QStringLiteral("update.json")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("kept");
    }
    // 4 << 20 is 4194304, so with the two closing bytes the body is 4194306 bytes long, about 64
    // times the limit set below.
    m_peer.serve(QStringLiteral("/update.json"), 200, QByteArray(4 << 20, ' ') + "{}");
    // Without an announced length the downloader can find out only by counting what arrives.
    if (!announced)
        m_peer.unsized(QStringLiteral("/update.json"));

    Downloader d;
    QSignalSpy status(&d, &Downloader::showStatus);
    QSignalSpy ready(&d, &Downloader::onReady);
    QSignalSpy failed(&d, &Downloader::onFailed);
    d.setUrl(m_peer.baseUrl() + QStringLiteral("update.json"));
    d.setFileName(QStringLiteral("update.json"));
    d.setSizeLimit(65536);
    QVERIFY(d.getData());
    QVERIFY(failed.wait(10000));
    QCOMPARE(status.last().at(0).toString(),
             QStringLiteral("Ошибка: файл update.json больше 65536 байт, загрузка прервана"));
    QCOMPARE(ready.size(), 0);
    // The part received before the limit was passed is dropped from memory as well.
    QCOMPARE(d.data(), QByteArray());
    // Hidden files are listed too, so a temporary file left behind would be found.
    QCOMPARE(QDir(updateFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{"update.json"});
    QCOMPARE(readLocal(QStringLiteral("update.json")), QByteArray("kept"));
    QVERIFY(!d.isBusy());
}

// An installer goes to a temporary file beside its name as it arrives,
// not into memory: half-way, the old file is as it was and the temporary
// one holds what came. At its end it replaces the file when its SHA-256
// matches; otherwise, or when the server breaks off, nothing of it stays.
void tst_downloader::installerStreamedAndHashed_data()
{
    QTest::addColumn<QString>("end");   // "whole", "other bytes", "broken off"
    QTest::newRow("whole") << "whole";
    QTest::newRow("other bytes") << "other bytes";
    QTest::newRow("broken off") << "broken off";
}

void tst_downloader::installerStreamedAndHashed()
{
    QFETCH(QString, end);
    QByteArray installer(3 << 20, '\0');
    // The pattern shifts by one from each 4096-byte block to the next: byte 0 is 0, byte 4096 is
    // 28672 + 1, which as a char is 1. A neighbouring block lost or swapped would therefore change
    // the content.
    for (int i = 0; i < installer.size(); ++i)
        installer[i] = char(i * 7 + i / 4096);
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex());
    QByteArray served = installer;
    // Only the last byte differs and the length stays the same, so nothing but the hash can tell
    // the two apart, and only at the very end.
    if (end == QLatin1String("other bytes"))
        served[served.size() - 1] = char(served.at(served.size() - 1) + 1);
    QVERIFY(QDir().mkpath(updateFolder()));
    {
        QFile f(local(QStringLiteral("setup.exe")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier");
    }
    // 1048576 bytes, a third of the installer. The peer stops after them until release(), which
    // gives the test time to look at the unfinished file.
    const int half = 1 << 20;
    m_peer.serve(QStringLiteral("/setup.exe"), 200, served);
    // All the bytes are sent here, but 4096 more are announced, so the connection closes before
    // the reply is complete.
    if (end == QLatin1String("broken off"))
        m_peer.cutShort(QStringLiteral("/setup.exe"), 4096);
    m_peer.stall(QStringLiteral("/setup.exe"), half);

    Downloader d;
    QSignalSpy ready(&d, &Downloader::onReady);
    QSignalSpy failed(&d, &Downloader::onFailed);
    d.setUrl(m_peer.baseUrl() + QStringLiteral("setup.exe"));
    d.setFileName(QStringLiteral("setup.exe"));
    d.setSha256(hash);
    QVERIFY(d.getData());
    // The file being written, open in this process: a temporary file
    // without a name (O_TMPFILE) or one named beside the installer.
    const auto temporary = [] {
        const QString folder = QDir::cleanPath(updateFolder()) + QLatin1Char('/');
        // Each entry here is a link from an open descriptor to its file. QDir::System is needed to
        // list links whose target has no name on disk.
        const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::Files);
        for (const QString &fd : fds) {
            const QString path = QStringLiteral("/proc/self/fd/") + fd;
            const QString to = QFile::symLinkTarget(path);
            // Anything open in the update folder except the installer itself is taken as the
            // temporary file. Its size is read through the descriptor's link, which works without
            // a name too.
            if (to.startsWith(folder) && to != folder + QLatin1String("setup.exe"))
                return QFileInfo(path).size();
        }
        // Below any size, so the wait further down goes on until a temporary file appears.
        return qint64(-1);
    };
#ifndef Q_OS_LINUX
    QSKIP("open files are looked for in /proc");
#endif
    // Up to 64 KiB may still be on the way or in a buffer: 1048576 - 65536 = 983040 bytes on disk
    // are enough to show that the body is not held in memory.
    QTRY_VERIFY_WITH_TIMEOUT(temporary() >= half - 64 * 1024, 10000);
    // The old installer stays complete and readable until the new one has been checked.
    QCOMPARE(readLocal(QStringLiteral("setup.exe")), QByteArray("earlier"));
    QVERIFY(d.isBusy());

    m_peer.release();
    QTRY_COMPARE_WITH_TIMEOUT(ready.size() + failed.size(), 1, 20000);
    const bool saved = end == QLatin1String("whole");
    QCOMPARE(ready.size(), saved ? 1 : 0);
    QVERIFY(readLocal(QStringLiteral("setup.exe")) == (saved ? installer : QByteArray("earlier")));
    // In all three cases only the installer is left, with no temporary file beside it, hidden or
    // not.
    QCOMPARE(QDir(updateFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{"setup.exe"});
    // Without a size limit the body is kept only in its file.
    QCOMPARE(d.data(), QByteArray());
}

// No widgets are used here, so the test runs without a display.
QTEST_GUILESS_MAIN(tst_downloader)
#include "tst_downloader.moc"
