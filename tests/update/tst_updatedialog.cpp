#include <QtTest>

#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSslSocket>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include "dialogfixture.h"
#include "downloader.h"
#include "httppeer.h"
#include "installerlauncher.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "testfonts.h"
#include "updatechecks.h"
#include "updatedialog.h"
#include "updatelocation.h"
#include "windowfixture.h"

// The update dialog against a loopback HTTP server standing in for the
// update site: version checks, offers, the installer's download, check and
// start, and failures.
class tst_updatedialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void versions_data();
    void versions();
    void offers_data();
    void offers();
    void laterCheckWithdrawsOffer();
    void install_data();
    void install();
    void checkFailsThenRetry_data();
    void checkFailsThenRetry();
    void scriptInstallerRuns();
    void descriptionReadAsDownloaded();
    void heldReplyDisablesButtons();
    void insecureAddressRefused();
    void failedCheckWithdrawsOffer_data();
    void failedCheckWithdrawsOffer();
    void installerBounded_data();
    void installerBounded();
    void installerCancelled();
    void transferEnds_data();
    void transferEnds();
    void trickleRunsToItsEnd();
    void lookInTheme_data();
    void lookInTheme();
    void leaving_data();
    void leaving();
    void failureToldInRunLog_data();
    void failureToldInRunLog();

private:
    struct Dialog;
    HttpPeer m_peer;
    QStringList m_launched;
    bool m_launchResult = true;
};

namespace {

const QString Running = QStringLiteral("2.3.1.2");
const QString Initial = QStringLiteral("Обновление программы KXConfig V2");
const QByteArray Installer("MZ installer bytes");

QString sha(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QByteArray description(const QString &key, const QJsonObject &entry)
{
    return QJsonDocument(QJsonObject{{key, entry}}).toJson();
}

QJsonObject entry(const QString &version, const QString &update, const QString &hash)
{
    QJsonObject o{{"version", version}};
    if (!update.isNull())
        o.insert(QStringLiteral("update"), update);
    if (!hash.isNull())
        o.insert(QStringLiteral("sha256"), hash);
    return o;
}

// The resident memory of this process now, in kB; -1 when not known,
// and under AddressSanitizer, which holds freed blocks in its quarantine
// (256 MB) so that the resident set says nothing of what is kept.
qint64 residentKb()
{
#if defined(__SANITIZE_ADDRESS__)
    return -1;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return -1;
#endif
#endif
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The kB a download line "Загрузка <file>: N КБ ..." says have come; -1
// for another text.
qint64 loadedKb(const QString &line)
{
    const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^Загрузка [^:]+: (\\d+) КБ")).match(line);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// The stall time of the tests: long beside a loopback reply, short beside
// the program's own.
constexpr int TestStallMs = 1000;

// How a widget is drawn: the colour most of it has, and the one of its
// pixels farthest from that (the ink of its text).
struct Look
{
    QColor back;
    QColor ink;
};

double distance(const QColor &a, const QColor &b)
{
    const int r = a.red() - b.red(), g = a.green() - b.green(), bl = a.blue() - b.blue();
    return std::sqrt(double(r * r + g * g + bl * bl));
}

// Inside the border, a few pixels in from each edge.
Look lookOf(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    QHash<QRgb, int> counts;
    for (int y = 4; y < image.height() - 4; ++y)
        for (int x = 4; x < image.width() - 4; ++x)
            ++counts[image.pixel(x, y) & 0xFFFFFF];
    Look look;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            look.back = QColor(it.key());
        }
    }
    look.ink = look.back;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (distance(QColor(it.key()), look.back) > distance(look.ink, look.back))
            look.ink = QColor(it.key());
    }
    return look;
}

double contrast(const Look &look)
{
    return distance(look.ink, look.back);
}

QString lookText(const Look &look)
{
    return QStringLiteral("%1 on %2").arg(look.ink.name(), look.back.name());
}

// What is left in the update folder: the description the check saved, and
// nothing of an installer (no temporary file either).
QStringList leftInUpdateFolder()
{
    return QDir(updateFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

// The dialog with handles on its widgets.
struct tst_updatedialog::Dialog
{
    UpDateDialog dialog{QStringLiteral("KXConfig"), Running};
    QPushButton *check = child<QPushButton>(&dialog, QStringLiteral("btCheck"));
    QPushButton *setup = child<QPushButton>(&dialog, QStringLiteral("btSetup"));
    QPushButton *exit = child<QPushButton>(&dialog, QStringLiteral("btExit"));
    QLabel *status = child<QLabel>(&dialog, QStringLiteral("lbStatus"));
    QLabel *lab = child<QLabel>(&dialog, QStringLiteral("lbLab"));
    QPushButton *cancel = child<QPushButton>(&dialog, QStringLiteral("btCancel"));
    QProgressBar *bar = child<QProgressBar>(&dialog, QStringLiteral("pbLoad"));
    QTimer *timer = dialog.findChild<QTimer *>();

    Dialog() { dialog.show(); }

    // Presses "Проверить..." and waits until the description has been
    // fetched and evaluated (or its download has failed).
    bool runCheck()
    {
        lab->clear();
        QTest::mouseClick(check, Qt::LeftButton);
        return QTest::qWaitFor([this] {
            const bool ended = lab->text().startsWith(QStringLiteral("Ошибка: "))
                    || lab->text() == QStringLiteral("Загрузка файла, ОК!");
            return ended && check->isEnabled() && !timer->isActive();
        }, 10000);
    }
};

void tst_updatedialog::initTestCase()
{
    kxInitResources();
    QVERIFY(m_peer.start());
    setUpdateBaseUrl(m_peer.baseUrl());
    QVERIFY(updateFolder().startsWith(QDir::homePath()));
}

void tst_updatedialog::init()
{
    QDir(updateFolder()).removeRecursively();
    m_peer.clearRequests();
    m_launched.clear();
    m_launchResult = true;
    setUpdateBaseUrl(m_peer.baseUrl());
    setInstallerLauncher([this](const QString &path) {
        m_launched << path;
        return m_launchResult;
    });
}

void tst_updatedialog::cleanup()
{
    setInstallerLauncher({});
    m_peer.release();
}

void tst_updatedialog::versions_data()
{
    QTest::addColumn<QString>("published");
    QTest::addColumn<bool>("newer");
    QTest::newRow("2.3.1.3") << "2.3.1.3" << true;
    QTest::newRow("2.3.1.10") << "2.3.1.10" << true;
    QTest::newRow("2.4") << "2.4" << true;
    QTest::newRow("3") << "3" << true;
    QTest::newRow("2.3.1.2") << "2.3.1.2" << false;
    QTest::newRow("2.3.1.2.0") << "2.3.1.2.0" << false;
    QTest::newRow("2.3.1.1") << "2.3.1.1" << false;
    QTest::newRow("2.3") << "2.3" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("2.3.x") << "2.3.x" << false;
    QTest::newRow("9.x") << "9.x" << false;
    QTest::newRow("2..4") << "2..4" << false;
    QTest::newRow("signed part") << "2.+4" << false;
    QTest::newRow("huge part") << "2.99999999999999999999999" << false;
}

void tst_updatedialog::versions()
{
    QFETCH(QString, published);
    QFETCH(bool, newer);
    QCOMPARE(isNewerVersion(published, Running), newer);
}

// What a check offers, and how its line under the bar ends: a description
// that cannot be read, or whose installer cannot be offered, is a failure
// there and in the run log, never "Загрузка файла, ОК!".
void tst_updatedialog::offers_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<QString>("lab");   // empty: "Загрузка файла, ОК!", nothing logged

    const QString hash = sha(Installer);
    const QString offer = QStringLiteral("Доступна версия: KXConfig %1, обновить?");
    QTest::newRow("2.3.1.3") << description("KXConfig", entry("2.3.1.3", "setup.exe", hash))
                             << offer.arg("2.3.1.3") << true << QString();
    QTest::newRow("2.3.1.10, upper-case hash")
            << description("KXConfig", entry("2.3.1.10", "setup.exe", hash.toUpper()))
            << offer.arg("2.3.1.10") << true << QString();
    QTest::newRow("2.4") << description("KXConfig", entry("2.4", "setup.exe", hash)) << offer.arg("2.4") << true
                         << QString();
    QTest::newRow("same version") << description("KXConfig", entry("2.3.1.2", "setup.exe", hash))
                                  << QStringLiteral("Доступных обновлений нет!") << false << QString();
    QTest::newRow("no version") << description("KXConfig", QJsonObject{{"update", "setup.exe"}, {"sha256", hash}})
                                << QStringLiteral("Доступных обновлений нет!") << false << QString();
    QTest::newRow("key in other case") << description("kxconfig", entry("2.4", "setup.exe", hash))
                                       << Initial << false << QString();
    QTest::newRow("no update") << description("KXConfig", entry("2.4", QString(), hash))
                               << offer.arg("2.4") << false << QString();
    const QString noHash = QStringLiteral("Ошибка: нет контрольной суммы файла setup.exe");
    QTest::newRow("no sha256") << description("KXConfig", entry("2.4", "setup.exe", QString()))
                               << QStringLiteral("Нет контрольной суммы файла setup.exe") << false << noHash;
    QTest::newRow("sha256 not hex") << description("KXConfig", entry("2.4", "setup.exe", QString(64, 'g')))
                                    << QStringLiteral("Нет контрольной суммы файла setup.exe") << false << noHash;
    QTest::newRow("sha256 short") << description("KXConfig", entry("2.4", "setup.exe", hash.left(63)))
                                  << QStringLiteral("Нет контрольной суммы файла setup.exe") << false << noHash;
    for (const char *name : {"../evil.sh", "../setup.exe", "a/setup.exe", "C:setup.exe", "a\\setup.exe"}) {
        QTest::newRow(name) << description("KXConfig", entry("2.4", name, hash))
                            << QStringLiteral("Недопустимое имя файла обновления: %1").arg(name) << false
                            << QStringLiteral("Ошибка: недопустимое имя файла %1").arg(name);
    }
    const QString unread = QStringLiteral("Ошибка: update.json не является описанием обновлений");
    QTest::newRow("not JSON") << QByteArray("<html>maintenance</html>")
                              << QStringLiteral("Не удалось прочитать описание обновлений") << false << unread;
    QTest::newRow("JSON, no object") << QByteArray("[1, 2]")
                                     << QStringLiteral("Не удалось прочитать описание обновлений") << false << unread;
}

void tst_updatedialog::offers()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, status);
    QFETCH(bool, offered);
    QFETCH(QString, lab);

    m_peer.serve(QStringLiteral("/update.json"), 200, json);
    m_peer.serve(QStringLiteral("/setup.exe"), 200, Installer);
    Dialog d;
    QSignalSpy logged(&d.dialog, &UpDateDialog::sendStatus);
    QVERIFY(!d.setup->isEnabled());
    QVERIFY(d.runCheck());

    QCOMPARE(d.status->text(), status);
    QCOMPARE(d.setup->isEnabled(), offered);
    QCOMPARE(d.setup->styleSheet().contains(QStringLiteral("color:green;")), offered);
    QCOMPARE(d.lab->text(), lab.isEmpty() ? QStringLiteral("Загрузка файла, ОК!") : lab);
    QCOMPARE(logged.size(), lab.isEmpty() ? 0 : 1);
    if (!lab.isEmpty())
        QCOMPARE(logged.at(0).at(0).toString(), lab);
    // Only the description is fetched; nothing is started.
    QCOMPARE(m_peer.requests(), QStringList{"/update.json"});
    QVERIFY(m_launched.isEmpty());
    QVERIFY(d.dialog.isVisible());
}

void tst_updatedialog::laterCheckWithdrawsOffer()
{
    m_peer.serve(QStringLiteral("/update.json"), 200,
                 description("KXConfig", entry("2.4", "setup.exe", sha(Installer))));
    Dialog d;
    QVERIFY(d.runCheck());
    QVERIFY(d.setup->isEnabled());

    m_peer.serve(QStringLiteral("/update.json"), 200,
                 description("KXConfig", entry("2.3.1.2", "setup.exe", sha(Installer))));
    QVERIFY(d.runCheck());
    QCOMPARE(d.status->text(), QStringLiteral("Доступных обновлений нет!"));
    QVERIFY(!d.setup->isEnabled());
    QVERIFY(d.setup->styleSheet().contains(QStringLiteral("color:gray;")));

    // A later check whose entry is gone altogether withdraws it as well.
    m_peer.serve(QStringLiteral("/update.json"), 200,
                 description("KXConfig", entry("2.4", "setup.exe", sha(Installer))));
    QVERIFY(d.runCheck());
    QVERIFY(d.setup->isEnabled());
    m_peer.serve(QStringLiteral("/update.json"), 200, description("Other", entry("9", "o.exe", sha(Installer))));
    QVERIFY(d.runCheck());
    QVERIFY(!d.setup->isEnabled());

    // So does one whose description cannot be read, and it says so.
    m_peer.serve(QStringLiteral("/update.json"), 200,
                 description("KXConfig", entry("2.4", "setup.exe", sha(Installer))));
    QVERIFY(d.runCheck());
    QVERIFY(d.setup->isEnabled());
    m_peer.serve(QStringLiteral("/update.json"), 200, "{\"KXConfig\": {\"version\": \"2.4\"");
    QVERIFY(d.runCheck());
    QCOMPARE(d.status->text(), QStringLiteral("Не удалось прочитать описание обновлений"));
    QCOMPARE(d.lab->text(), QStringLiteral("Ошибка: update.json не является описанием обновлений"));
    QVERIFY(!d.setup->isEnabled());
}

void tst_updatedialog::install_data()
{
    QTest::addColumn<QByteArray>("served");
    QTest::addColumn<bool>("launchWorks");
    QTest::addColumn<bool>("goneAfterSave");
    QTest::addColumn<QString>("status");   // empty: the installer was started
    QTest::addColumn<QString>("lab");      // the line under the bar after a failure

    QTest::newRow("started") << Installer << true << false << QString() << QString();
    QTest::newRow("wrong hash") << QByteArray("tampered") << true << false
                                << QStringLiteral("Контрольная сумма не совпадает, файл setup.exe не сохранён")
                                << QStringLiteral("Ошибка: контрольная сумма файла setup.exe не совпадает");
    QTest::newRow("start fails") << Installer << false << false << QStringLiteral("Не удалось запустить setup.exe")
                                 << QStringLiteral("Ошибка: не удалось запустить setup.exe");
    QTest::newRow("gone after saving") << Installer << true << true
                                       << QStringLiteral("File update setup.exe no exists")
                                       << QStringLiteral("Ошибка: файл setup.exe не найден после загрузки");
}

void tst_updatedialog::install()
{
    QFETCH(QByteArray, served);
    QFETCH(bool, launchWorks);
    QFETCH(bool, goneAfterSave);
    QFETCH(QString, status);
    QFETCH(QString, lab);

    m_launchResult = launchWorks;
    m_peer.serve(QStringLiteral("/update.json"), 200,
                 description("KXConfig", entry("2.4", "setup.exe", sha(Installer))));
    m_peer.serve(QStringLiteral("/setup.exe"), 200, served);
    Dialog d;
    QSignalSpy finished(&d.dialog, &QDialog::finished);
    QVERIFY(d.runCheck());
    QVERIFY(d.setup->isEnabled());
    QSignalSpy logged(&d.dialog, &UpDateDialog::sendStatus);
    if (goneAfterSave) {
        // The saved file disappears before the dialog hears of it.
        connect(d.dialog.findChild<Downloader *>(), &Downloader::showStatus, this, [](const QString &text) {
            if (text == QStringLiteral("Загрузка файла, ОК!"))
                QFile::remove(updateFolder() + QStringLiteral("setup.exe"));
        });
    }

    QTest::mouseClick(d.setup, Qt::LeftButton);
    QVERIFY(!d.check->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(d.check->isEnabled(), 10000);
    QCOMPARE(m_peer.requests(), (QStringList{"/update.json", "/setup.exe"}));
    const QString path = updateFolder() + QStringLiteral("setup.exe");

    if (status.isEmpty()) {
        QCOMPARE(m_launched, QStringList{path});
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), 1);
        QVERIFY(d.dialog.installerStarted());
        QVERIFY(!d.dialog.isVisible());
#ifdef Q_OS_UNIX
        // Started from a folder only the user can write into, with rights
        // to run it for the user alone.
        const QFileDevice::Permissions all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        QCOMPARE(QFileInfo(path).permissions() & all, ownerOnly);
        QCOMPARE(QFileInfo(QDir::cleanPath(updateFolder())).permissions() & all, ownerOnly);
#endif
        return;
    }
    QVERIFY(!d.dialog.installerStarted());
    QCOMPARE(d.status->text(), status);
    // Told as it ended, once: no "Загрузка файла, ОК!" under a failure.
    QCOMPARE(d.lab->text(), lab);
    QCOMPARE(logged.size(), 1);
    QCOMPARE(logged.at(0).at(0).toString(), lab);
    QCOMPARE(finished.size(), 0);
    QVERIFY(d.dialog.isVisible());
    QVERIFY(d.check->isEnabled());
    if (launchWorks) {
        // A file that does not match was never written.
        QVERIFY(m_launched.isEmpty());
        QVERIFY(!QFile::exists(path));
    } else {
        QCOMPARE(m_launched, QStringList{path});
    }
}

void tst_updatedialog::checkFailsThenRetry_data()
{
    QTest::addColumn<bool>("serverDown");
    QTest::addColumn<bool>("cutShort");
    QTest::newRow("404") << false << false;
    QTest::newRow("no server") << true << false;
    QTest::newRow("description cut short") << false << true;
}

void tst_updatedialog::checkFailsThenRetry()
{
    QFETCH(bool, serverDown);
    QFETCH(bool, cutShort);

    if (serverDown) {
        QTcpServer s;
        QVERIFY(s.listen(QHostAddress(QHostAddress::LocalHost), 0));
        setUpdateBaseUrl(QStringLiteral("http://127.0.0.1:%1/").arg(s.serverPort()));
    } else if (cutShort) {
        // The first half of a description that would offer 2.4.
        const QByteArray whole = description("KXConfig", entry("2.4", "setup.exe", sha(Installer)));
        m_peer.serve(QStringLiteral("/update.json"), 200, whole.left(whole.size() / 2));
        m_peer.cutShort(QStringLiteral("/update.json"), whole.size() - whole.size() / 2);
    } else {
        m_peer.serve(QStringLiteral("/update.json"), 404, "<html>gone</html>");
    }
    Dialog d;
    QVERIFY(d.runCheck());
    QVERIFY2(d.lab->text().startsWith(QStringLiteral("Ошибка: ")) && d.lab->text().size() > 8,
             qPrintable(d.lab->text()));
    QCOMPARE(d.status->text(), Initial);
    QVERIFY(!d.setup->isEnabled());

    setUpdateBaseUrl(m_peer.baseUrl());
    m_peer.serve(QStringLiteral("/update.json"), 200,
                 description("KXConfig", entry("2.4", "setup.exe", sha(Installer))));
    QVERIFY(d.runCheck());
    QCOMPARE(d.status->text(), QStringLiteral("Доступна версия: KXConfig 2.4, обновить?"));
    QVERIFY(d.setup->isEnabled());
}

// A small script installer, checked and started for real: it can run, from
// the test's own folder.
void tst_updatedialog::scriptInstallerRuns()
{
#ifdef Q_OS_UNIX
    const QByteArray script = "#!/bin/sh\necho started > \"$(dirname \"$0\")/ran.txt\"\n";
    m_peer.serve(QStringLiteral("/update.json"), 200, description("KXConfig", entry("2.4", "setup.sh", sha(script))));
    m_peer.serve(QStringLiteral("/setup.sh"), 200, script);
    int exitCode = -1;
    setInstallerLauncher([this, &exitCode](const QString &path) {
        m_launched << path;
        if (!path.startsWith(QDir::homePath()))
            return false;
        exitCode = QProcess::execute(path, QStringList());
        return exitCode == 0;
    });
    Dialog d;
    QVERIFY(d.runCheck());
    QVERIFY(d.setup->isEnabled());
    QTest::mouseClick(d.setup, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(d.dialog.installerStarted(), 10000);
    QCOMPARE(m_launched, QStringList{updateFolder() + QStringLiteral("setup.sh")});
    QCOMPARE(exitCode, 0);
    QFile ran(updateFolder() + QStringLiteral("ran.txt"));
    QVERIFY(ran.open(QIODevice::ReadOnly));
    QCOMPARE(ran.readAll(), QByteArray("started\n"));
#else
    QSKIP("a shell script installer");
#endif
}

// What is evaluated is the description as it came, not a file read back:
// a copy changed after it was saved changes nothing.
void tst_updatedialog::descriptionReadAsDownloaded()
{
    m_peer.serve(QStringLiteral("/update.json"), 200,
                 description("KXConfig", entry("2.4", "setup.exe", sha(Installer))));
    Dialog d;
    connect(d.dialog.findChild<Downloader *>(), &Downloader::showStatus, this, [](const QString &text) {
        if (text != QStringLiteral("Загрузка файла, ОК!"))
            return;
        QFile f(updateFolder() + QStringLiteral("update.json"));
        if (f.open(QIODevice::WriteOnly))
            f.write(description("KXConfig", entry("9.9", "other.exe", sha("other"))));
    });
    QVERIFY(d.runCheck());
    QCOMPARE(d.status->text(), QStringLiteral("Доступна версия: KXConfig 2.4, обновить?"));
    QVERIFY(d.setup->isEnabled());
}

void tst_updatedialog::heldReplyDisablesButtons()
{
    m_peer.serve(QStringLiteral("/update.json"), 200,
                 description("KXConfig", entry("2.4", "setup.exe", sha(Installer))));
    m_peer.serve(QStringLiteral("/setup.exe"), 200, Installer);
    Dialog d;
    QVERIFY(d.runCheck());
    m_peer.clearRequests();

    // A held description: both buttons wait for its reply.
    m_peer.hold(QStringLiteral("/update.json"));
    QTest::mouseClick(d.check, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_peer.heldCount(), 1, 10000);
    QVERIFY(!d.check->isEnabled());
    QVERIFY(!d.setup->isEnabled());
    // Nothing tells the description's size yet: the line gives none (not
    // the most the check takes), and the bar runs without an end.
    const QRegularExpression unsized(QStringLiteral("^Загрузка ([a-z.]+): 0 КБ(, нет данных \\d+ с)?$"));
    QVERIFY2(unsized.match(d.lab->text()).captured(1) == QLatin1String("update.json"), qPrintable(d.lab->text()));
    QCOMPARE(d.bar->maximum(), 0);
    // A second start now is refused, by the dialog and by its downloader.
    QVERIFY(QMetaObject::invokeMethod(&d.dialog, "on_btCheck_clicked"));
    QVERIFY(!d.timer->isActive());
    QVERIFY(QMetaObject::invokeMethod(&d.dialog, "on_btSetup_clicked"));
    m_peer.release();
    QTRY_VERIFY_WITH_TIMEOUT(d.check->isEnabled() && d.setup->isEnabled() && !d.timer->isActive(), 10000);
    QCOMPARE(m_peer.requests(), QStringList{"/update.json"});

    // A held installer likewise.
    m_peer.clearRequests();
    m_peer.hold(QStringLiteral("/setup.exe"));
    QTest::mouseClick(d.setup, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_peer.heldCount(), 1, 10000);
    QVERIFY(!d.check->isEnabled());
    QVERIFY(!d.setup->isEnabled());
    QVERIFY2(unsized.match(d.lab->text()).captured(1) == QLatin1String("setup.exe"), qPrintable(d.lab->text()));
    m_peer.release();
    QTRY_COMPARE_WITH_TIMEOUT(m_launched.size(), 1, 10000);
    QCOMPARE(m_peer.requests(), QStringList{"/setup.exe"});
}

void tst_updatedialog::insecureAddressRefused()
{
    setUpdateBaseUrl(QStringLiteral("http://updates.corvane.example/"));
    Dialog d;
    QVERIFY(d.runCheck());
    QVERIFY2(d.lab->text().startsWith(QStringLiteral("Ошибка: ")), qPrintable(d.lab->text()));
    QVERIFY(d.check->isEnabled());
    QCOMPARE(d.status->text(), Initial);
    QVERIFY(!QFile::exists(updateFolder() + QStringLiteral("update.json")));
}

// A check that fails after one that offered an update withdraws that
// offer: "Обновить" goes off, and the status line no longer names a version.
// A description of megabytes is cut off as it arrives, said, and leaves
// nothing in the user's data folder.
void tst_updatedialog::failedCheckWithdrawsOffer_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("lab");   // empty: any "Ошибка: " and a reason
    QTest::newRow("description past the cap") << "huge"
                                              << "Ошибка: файл update.json больше 65536 байт, загрузка прервана";
    QTest::newRow("404") << "404" << QString();
    QTest::newRow("description cut short") << "cut" << QString();
    QTest::newRow("no server") << "down" << QString();
}

void tst_updatedialog::failedCheckWithdrawsOffer()
{
    QFETCH(QString, how);
    QFETCH(QString, lab);

    const QByteArray good = description("KXConfig", entry("9.9.9.9", "setup.exe", sha(Installer)));
    m_peer.serve(QStringLiteral("/update.json"), 200, good);
    m_peer.serve(QStringLiteral("/setup.exe"), 200, Installer);
    Dialog d;
    QVERIFY(d.runCheck());
    QCOMPARE(d.status->text(), QStringLiteral("Доступна версия: KXConfig 9.9.9.9, обновить?"));
    QVERIFY(d.setup->isEnabled());

    if (how == QLatin1String("huge")) {
        QByteArray huge = good;
        huge.append(QByteArray(8 << 20, ' '));
        m_peer.serve(QStringLiteral("/update.json"), 200, huge);
        QDir(updateFolder()).removeRecursively();
    } else if (how == QLatin1String("404")) {
        m_peer.serve(QStringLiteral("/update.json"), 404, "<html>gone</html>");
    } else if (how == QLatin1String("cut")) {
        m_peer.serve(QStringLiteral("/update.json"), 200, good.left(good.size() / 2));
        m_peer.cutShort(QStringLiteral("/update.json"), good.size() - good.size() / 2);
    } else {
        // A port that was free a moment ago: nobody answers there.
        QTcpServer down;
        QVERIFY(down.listen(QHostAddress(QHostAddress::LocalHost), 0));
        setUpdateBaseUrl(QStringLiteral("http://127.0.0.1:%1/").arg(down.serverPort()));
    }
    QVERIFY(d.runCheck());
    if (lab.isEmpty())
        QVERIFY2(d.lab->text().startsWith(QStringLiteral("Ошибка: ")) && d.lab->text().size() > 8,
                 qPrintable(d.lab->text()));
    else
        QCOMPARE(d.lab->text(), lab);
    QCOMPARE(d.status->text(), Initial);
    QVERIFY(!d.setup->isEnabled());
    QVERIFY(d.setup->styleSheet().contains(QStringLiteral("color:gray;")));
    QVERIFY(d.check->isEnabled());
    if (how == QLatin1String("huge")) {
        QVERIFY(!QFile::exists(updateFolder() + QStringLiteral("update.json")));
        QCOMPARE(leftInUpdateFolder(), QStringList());
    }
    QVERIFY(m_launched.isEmpty());
}

// An installer may have the size the description gives, else 128 MB: a
// reply without end, or one announced longer, is cut off as it arrives,
// with nothing of it kept and memory that does not grow with it. While
// it comes, the bar and the line under it say how far it is, "Отмена" is
// on and the other two buttons off.
void tst_updatedialog::installerBounded_data()
{
    QTest::addColumn<qint64>("size");      // in the description; 0: none
    QTest::addColumn<bool>("endless");     // else a body of 2 × size, announced
    QTest::addColumn<qint64>("limit");     // what the refusal names

    QTest::newRow("size given, reply without end") << qint64(300000) << true << qint64(300000);
    QTest::newRow("size given, longer reply announced") << qint64(300000) << false << qint64(300000);
    QTest::newRow("no size, reply without end") << qint64(0) << true << UpDateDialog::InstallerCap;
}

void tst_updatedialog::installerBounded()
{
    QFETCH(qint64, size);
    QFETCH(bool, endless);
    QFETCH(qint64, limit);

    QJsonObject offer = entry("2.4", "setup.exe", sha(Installer));
    if (size > 0)
        offer.insert(QStringLiteral("size"), double(size));
    m_peer.serve(QStringLiteral("/update.json"), 200, description("KXConfig", offer));
    if (endless)
        m_peer.endless(QStringLiteral("/setup.exe"));
    else
        m_peer.serve(QStringLiteral("/setup.exe"), 200, QByteArray(int(2 * size), 'x'));
    Dialog d;
    QVERIFY(d.runCheck());
    QVERIFY(d.setup->isEnabled());
    QVERIFY(!d.cancel->isEnabled());

    const qint64 before = residentKb();
    qint64 peak = before;
    qint64 shownKb = -1;
    bool busyShown = false;
    QString otherLine;
    const QString refusal = QStringLiteral("Ошибка: файл setup.exe больше %1 байт, загрузка прервана").arg(limit);
    QTest::mouseClick(d.setup, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] {
        peak = std::max(peak, residentKb());
        const qint64 kb = loadedKb(d.lab->text());
        if (kb > 0) {
            // The rate may follow; the size and the time left only when
            // the size is the file's own, never the cap.
            const QString line = d.lab->text();
            const QString head = size > 0
                    ? QStringLiteral("Загрузка setup.exe: %1 КБ из %2 КБ").arg(kb).arg((limit + 1023) / 1024)
                    : QStringLiteral("Загрузка setup.exe: %1 КБ").arg(kb);
            if (!line.startsWith(head)
                || (size == 0 && (line.contains(QStringLiteral(" из ")) || line.contains(QStringLiteral("осталось")))))
                otherLine = line;
            busyShown = busyShown
                    || (d.cancel->isEnabled() && !d.setup->isEnabled() && !d.check->isEnabled()
                        && (size > 0 ? d.bar->value() > 0 : d.bar->maximum() == 0));
            shownKb = std::max(shownKb, kb);
        }
        return d.lab->text() == refusal;
    }, 120000));
    QVERIFY2(otherLine.isEmpty(), qPrintable(otherLine));
    // A download of megabytes is seen under way (one of 300 KB may end
    // between two looks).
    QVERIFY2(limit < UpDateDialog::InstallerCap || busyShown, qPrintable(QString::number(shownKb)));
    QVERIFY(shownKb <= (limit + 1023) / 1024);
    if (before > 0)
        QVERIFY2(peak - before < 32 * 1024, qPrintable(QStringLiteral("%1 kB more").arg(peak - before)));
    QCOMPARE(leftInUpdateFolder(), QStringList{"update.json"});
    QVERIFY(m_launched.isEmpty());
    // The offer stays: the buttons are as before the download.
    QVERIFY(d.setup->isEnabled());
    QVERIFY(d.check->isEnabled());
    QVERIFY(!d.cancel->isEnabled());
}

// "Отмена" stops an installer on its way: nothing of it is kept, nothing
// is started, and the offer stays for another try.
void tst_updatedialog::installerCancelled()
{
    m_peer.serve(QStringLiteral("/update.json"), 200,
                 description("KXConfig", entry("2.4", "setup.exe", sha(Installer))));
    m_peer.endless(QStringLiteral("/setup.exe"));
    Dialog d;
    QVERIFY(d.runCheck());
    QTest::mouseClick(d.setup, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(loadedKb(d.lab->text()) >= 1024, 30000);
    QVERIFY(!d.setup->isEnabled());
    QVERIFY(!d.check->isEnabled());
    QVERIFY(d.cancel->isEnabled());
    QTest::mouseClick(d.cancel, Qt::LeftButton);
    QTRY_COMPARE(d.lab->text(), QStringLiteral("Загрузка setup.exe отменена"));
    QVERIFY(d.setup->isEnabled());
    QVERIFY(d.check->isEnabled());
    QVERIFY(!d.cancel->isEnabled());
    QCOMPARE(leftInUpdateFolder(), QStringList{"update.json"});
    QVERIFY(m_launched.isEmpty());
    QVERIFY(d.dialog.isVisible());
    QCOMPARE(d.status->text(), QStringLiteral("Доступна версия: KXConfig 2.4, обновить?"));
}

// A check or an installer's download that the server answers with an
// error, or on which nothing more arrives after its headers or half-way,
// ends: a stall after the stall time, with the reason in Russian, the
// address kept, and Qt's own words only for the run log. From its first
// moment the line under the bar says what is being loaded; a check
// withdraws the offer before it while it runs, an installer keeps it.
// Nothing of what came is kept.
void tst_updatedialog::transferEnds_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("how");   // "headers only", "half-way", "500"
    QTest::addColumn<QString>("lab");   // %1: the server's address

    const QString stall = QStringLiteral("Ошибка: от сервера нет данных 1 с, загрузка %2 прервана; адрес %1%2");
    const QString error = QStringLiteral(
            "Ошибка: загрузка %2 не удалась: сервер ответил 500 (внутренняя ошибка сервера); адрес %1%2");
    for (const QString file : {QStringLiteral("update.json"), QStringLiteral("setup.exe")}) {
        const char *what = file == QLatin1String("update.json") ? "check" : "installer";
        QTest::addRow("%s, headers then nothing", what) << file << "headers only" << stall.arg("%1", file);
        QTest::addRow("%s, stops half-way", what) << file << "half-way" << stall.arg("%1", file);
        QTest::addRow("%s, HTTP 500", what) << file << "500" << error.arg("%1", file);
    }
}

void tst_updatedialog::transferEnds()
{
    QFETCH(QString, file);
    QFETCH(QString, how);
    QFETCH(QString, lab);

    const QString offerText = QStringLiteral("Доступна версия: KXConfig 2.4, обновить?");
    const QByteArray offer = description("KXConfig", entry("2.4", "setup.exe", sha(Installer)));
    m_peer.serve(QStringLiteral("/update.json"), 200, offer);
    m_peer.serve(QStringLiteral("/setup.exe"), 200, Installer);
    Dialog d;
    QVERIFY(d.runCheck());
    QCOMPARE(d.status->text(), offerText);
    d.dialog.findChild<Downloader *>()->setStallTimeout(TestStallMs);
    QSignalSpy logged(&d.dialog, &UpDateDialog::sendStatus);

    const bool check = file == QLatin1String("update.json");
    const QString path = QLatin1Char('/') + file;
    if (how == QLatin1String("500")) {
        m_peer.serve(path, 500, "<html>Internal Server Error</html>");
    } else {
        const QByteArray body = check ? offer : Installer;
        m_peer.serve(path, 200, body);
        m_peer.stall(path, how == QLatin1String("half-way") ? body.size() / 2 : 0);
    }
    QTest::mouseClick(check ? d.check : d.setup, Qt::LeftButton);
    if (how != QLatin1String("500")) {
        // Under way: said from the first moment, "Отмена" the only way on.
        QVERIFY(QTest::qWaitFor([&] { return d.cancel->isEnabled(); }, 5000));
        const QRegularExpression line(
                QStringLiteral("^Загрузка %1: 0 КБ( из \\d+ КБ)?$").arg(QRegularExpression::escape(file)));
        QVERIFY2(line.match(d.lab->text()).hasMatch(), qPrintable(d.lab->text()));
        QVERIFY(!d.check->isEnabled());
        QVERIFY(!d.setup->isEnabled());
        QCOMPARE(d.status->text(), check ? Initial : offerText);
        QCOMPARE(d.setup->styleSheet().contains(QStringLiteral("color:green;")), !check);
    }
    QVERIFY(QTest::qWaitFor([&] { return d.lab->text().startsWith(QStringLiteral("Ошибка: ")); }, 10000));

    QCOMPARE(d.lab->text(), lab.arg(m_peer.baseUrl()));
    QVERIFY(d.check->isEnabled());
    QVERIFY(!d.cancel->isEnabled());
    QCOMPARE(d.setup->isEnabled(), !check);
    QCOMPARE(d.status->text(), check ? Initial : offerText);
    QCOMPARE(leftInUpdateFolder(), QStringList{"update.json"});
    QVERIFY(m_launched.isEmpty());
    // The run log gets our text, and Qt's after it where there is one.
    QCOMPARE(logged.size(), 1);
    QCOMPARE(logged.at(0).at(0).toString(), d.lab->text());
    const QString qtText = logged.at(0).at(2).toString();
    if (how == QLatin1String("500"))
        QVERIFY2(qtText.contains(QStringLiteral("Internal Server Error")), qPrintable(qtText));
    else
        QCOMPARE(qtText, QString());
}

// A slow line is no stall: an installer that keeps coming, 1 KB every
// 40 ms, runs on past the stall time to its end and is started, while its
// line tells the rate and the time left.
void tst_updatedialog::trickleRunsToItsEnd()
{
    QByteArray installer(64 * 1024, '\0');
    for (int i = 0; i < installer.size(); ++i)
        installer[i] = char(i * 13 + i / 251);
    m_peer.serve(QStringLiteral("/update.json"), 200,
                 description("KXConfig", entry("2.4", "setup.exe", sha(installer))));
    m_peer.serve(QStringLiteral("/setup.exe"), 200, installer);
    m_peer.trickle(QStringLiteral("/setup.exe"), 1024, 40);
    Dialog d;
    QVERIFY(d.runCheck());
    d.dialog.findChild<Downloader *>()->setStallTimeout(TestStallMs);

    const QRegularExpression told(
            QStringLiteral("^Загрузка setup.exe: \\d+ КБ из 64 КБ, \\d+(,\\d)? КБ/с, осталось \\d+ с$"));
    QString seen;
    QTest::mouseClick(d.setup, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] {
        if (told.match(d.lab->text()).hasMatch())
            seen = d.lab->text();
        return !m_launched.isEmpty() || d.lab->text().startsWith(QStringLiteral("Ошибка: "));
    }, 60000));
    QCOMPARE(m_launched, QStringList{updateFolder() + QStringLiteral("setup.exe")});
    QVERIFY2(!seen.isEmpty(), "no line with the rate and the time left");
}

// In either theme the bar stands out from the dialog's white, and a
// button that cannot be pressed is drawn paler than when it can: the ones
// a download turns off ("Проверить...", the green "Обновить") and
// "Отмена", off while nothing runs, beside "Выход".
void tst_updatedialog::lookInTheme_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void tst_updatedialog::lookInTheme()
{
    QFETCH(bool, dark);
    const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    if (dark) {
        const QString sheet = darkStyleSheet();
        QVERIFY(!sheet.isEmpty());
        qApp->setStyleSheet(sheet);
    }
    m_peer.serve(QStringLiteral("/update.json"), 200,
                 description("KXConfig", entry("2.4", "setup.exe", sha(Installer))));
    m_peer.serve(QStringLiteral("/setup.exe"), 200, Installer);
    Dialog d;
    QVERIFY(d.runCheck());
    QVERIFY(d.setup->isEnabled());
    const Look checkOn = lookOf(d.check), setupOn = lookOf(d.setup), exitOn = lookOf(d.exit);
    const Look cancelOff = lookOf(d.cancel);

    m_peer.hold(QStringLiteral("/setup.exe"));
    QTest::mouseClick(d.setup, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_peer.heldCount(), 1, 10000);
    QVERIFY(!d.check->isEnabled() && !d.setup->isEnabled() && d.cancel->isEnabled());
    const Look checkOff = lookOf(d.check), setupOff = lookOf(d.setup), cancelOn = lookOf(d.cancel);

    const struct { const char *name; Look on, off; } pairs[] = {
        {"Проверить...", checkOn, checkOff},
        {"Обновить", setupOn, setupOff},
        {"Отмена", cancelOn, cancelOff},
        {"Отмена off beside Выход", exitOn, cancelOff},
    };
    for (const auto &p : pairs) {
        QVERIFY2(contrast(p.off) < 0.6 * contrast(p.on),
                 qPrintable(QStringLiteral("%1: on %2, off %3").arg(QString::fromUtf8(p.name), lookText(p.on),
                                                                    lookText(p.off))));
    }

    // The bar half full: its groove is not the dialog's white, its fill
    // not its groove.
    d.bar->setRange(0, 100);
    d.bar->setValue(50);
    const QImage bar = d.bar->grab().toImage();
    const QColor fill = bar.pixelColor(bar.width() / 4, bar.height() / 2);
    const QColor groove = bar.pixelColor(bar.width() * 3 / 4, bar.height() / 2);
    const QColor around = lookOf(d.lab).back;
    QVERIFY2(distance(groove, around) > 30, qPrintable(groove.name() + " on " + around.name()));
    QVERIFY2(distance(fill, groove) > 60, qPrintable(fill.name() + " in " + groove.name()));

    m_peer.release();
    QTRY_COMPARE_WITH_TIMEOUT(m_launched.size(), 1, 10000);
}

// "Выход" only hides the dialog; Esc and the close button reject it.
// None of them starts anything.
void tst_updatedialog::leaving_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("finishedCount");
    QTest::newRow("Выход") << "exit" << 0;
    QTest::newRow("Esc") << "escape" << 1;
    QTest::newRow("close button") << "close" << 1;
}

void tst_updatedialog::leaving()
{
    QFETCH(QString, how);
    QFETCH(int, finishedCount);

    Dialog d;
    QSignalSpy finished(&d.dialog, &QDialog::finished);
    QCOMPARE(d.dialog.windowTitle(), QStringLiteral("Программа установки"));
    QCOMPARE(d.lab->text(), QStringLiteral("Статус"));
    if (how == QLatin1String("exit"))
        QTest::mouseClick(d.exit, Qt::LeftButton);
    else if (how == QLatin1String("escape"))
        QTest::keyClick(&d.dialog, Qt::Key_Escape);
    else
        d.dialog.close();
    QVERIFY(!d.dialog.isVisible());
    QCOMPARE(d.dialog.result(), 0);
    QCOMPARE(finished.size(), finishedCount);
    if (finishedCount)
        QCOMPARE(finished.at(0).at(0).toInt(), 0);
    QVERIFY(!d.dialog.installerStarted());
    QVERIFY(m_launched.isEmpty());
}

// Opened from the main window's menu, a failed check reaches the run log
// once: our words as the dialog shows them, then Qt's.
void tst_updatedialog::failureToldInRunLog_data()
{
    QTest::addColumn<QString>("how");     // "500", "not a description", "tls"
    QTest::addColumn<QString>("shown");   // %1: the server's address, %2: the redirect's
    QTest::addColumn<bool>("qtText");     // Qt's own words follow ours

    QTest::newRow("HTTP 500")
            << "500" << "Ошибка: загрузка update.json не удалась: сервер ответил 500 (внутренняя ошибка сервера); адрес %1update.json"
            << true;
    QTest::newRow("not a description")
            << "not a description" << "Ошибка: update.json не является описанием обновлений" << false;
    // The redirect's own status is no failure: what failed is the secure
    // connection to the address it named.
    QTest::newRow("redirect to https, no TLS there")
            << "tls"
            << "Ошибка: загрузка update.json не удалась: не удалось установить защищённое соединение; адрес "
               "%1update.json, переадресован на %2"
            << true;
}

// A failed check, through the main window's menu: the dialog's line, the
// status bar and the run log tell it alike, once.
void tst_updatedialog::failureToldInRunLog()
{
    QFETCH(QString, how);
    QFETCH(QString, shown);
    QFETCH(bool, qtText);

    QTemporaryDir settings;
    QVERIFY(settings.isValid());
    useSettingsFolder(settings.filePath(QStringLiteral("config")));
    clearSettingsStore();
    // A server that answers a TLS greeting with plain text.
    QTcpServer plain;
    QString redirect;
    if (how == QLatin1String("500")) {
        m_peer.serve(QStringLiteral("/update.json"), 500, "<html>Internal Server Error</html>");
    } else if (how == QLatin1String("not a description")) {
        m_peer.serve(QStringLiteral("/update.json"), 200, "{\"KXConfig\": [{\"version\" \"2.4\"}");
    } else {
        if (!QSslSocket::supportsSsl())
            QSKIP("this Qt has no TLS");
        QVERIFY(plain.listen(QHostAddress(QHostAddress::LocalHost), 0));
        connect(&plain, &QTcpServer::newConnection, &plain, [&plain] {
            while (QTcpSocket *socket = plain.nextPendingConnection()) {
                socket->write("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            }
        });
        redirect = QStringLiteral("https://127.0.0.1:%1/update.json").arg(plain.serverPort());
        m_peer.serve(QStringLiteral("/update.json"), 302, QByteArray(), {"Location: " + redirect.toLatin1()});
    }
    shown = shown.arg(m_peer.baseUrl(), redirect);
    MainWindow w;
    ModalDialogHelper dialogs;
    QString lab, bar;
    dialogs.answerWith([&](QWidget *widget) {
        auto *dialog = qobject_cast<UpDateDialog *>(widget);
        if (!dialog) {
            widget->close();
            return;
        }
        auto *line = child<QLabel>(dialog, QStringLiteral("lbLab"));
        QTest::mouseClick(child<QPushButton>(dialog, QStringLiteral("btCheck")), Qt::LeftButton);
        if (QTest::qWaitFor([line] { return line->text().startsWith(QStringLiteral("Ошибка: ")); }, 10000))
            lab = line->text();
        bar = w.statusBar()->currentMessage();
        child<QPushButton>(dialog, QStringLiteral("btExit"))->click();
    });
    action(w, QStringLiteral("&Обновление программы"))->trigger();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(lab, shown);
    QCOMPARE(bar, shown);
    const QStringList logged = w.runLog().filter(shown);
    QCOMPARE(logged.size(), 1);
    QVERIFY2(logged.first().contains(QStringLiteral("(Qt: ")) == qtText, qPrintable(logged.first()));
    if (how == QLatin1String("500"))
        QVERIFY2(logged.first().contains(QStringLiteral("Internal Server Error")), qPrintable(logged.first()));
}

QTEST_MAIN(tst_updatedialog)
#include "tst_updatedialog.moc"
