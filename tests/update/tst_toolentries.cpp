/*
 * Triggers menu actions on a real main window and checks what each one opens. A modal dialog is
 * handled by a callback given to ModalDialogHelper before the action is triggered; the callback
 * copies what it sees into local variables, closes the dialog, and the test compares the copies
 * afterwards. The outside world is replaced: web addresses go to a recorder or a stub, the update
 * comes from a local HTTP peer, and the installer launcher is a function that notes the path.
 * These replacements are global, so they are put back after use.
 */
#include <QtTest>

#include <QAction>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

#include "aboutdialog.h"
#include "dialogfixture.h"
#include "httppeer.h"
#include "installerlauncher.h"
#include "kxresources.h"
#include "logerdialog.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "simprocess.h"
#include "updatedialog.h"
#include "updatelocation.h"
#include "urlopener.h"
#include "windowfixture.h"

// Records the addresses the program hands to the desktop instead of a browser.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Kept in order of arrival, so a second, unwanted opening would show up in the comparison.
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this by its name, given as a string, so it has to stay a slot that
    // takes one QUrl.
    void open(const QUrl &url) { opened << url; }
};

// The help menu's entries and the run log and plotter entries on the real
// main window: what each opens, and that the window lives on (or, once the
// update dialog has started an installer, ends).
class tst_toolentries : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void runLogShown();
    void aboutBox();
    void helpOpensSite();
    void helpWithoutBrowser();
    void plotter_data();
    void plotter();
    void updateDialog_data();
    void updateDialog();

private:
    QTemporaryDir m_dir;
    HttpPeer m_peer;
};

void tst_toolentries::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    // Settings are kept below the temporary folder, so a run does not touch the settings of the
    // user who starts it.
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
    QVERIFY(m_peer.start());
}

void tst_toolentries::init()
{
    // Each test function and each data row starts with an empty store, so nothing saved by an
    // earlier window affects the next one.
    clearSettingsStore();
    useAddedSerialPortsOnly();
}

// Qt Test calls this after a failed test too, so the port source and the update address are
// restored even when a check returns early.
void tst_toolentries::cleanup()
{
    useSystemSerialPorts();
    setUpdateBaseUrl(QString());
}

void tst_toolentries::runLogShown()
{
    MainWindow w;
    w.show();
    w.onStatusShow(QStringLiteral("Первое сообщение"));
    w.onStatusShow(QStringLiteral("Второе\nв две строки"));
    QAction *a = action(w, QStringLiteral("&Файл логирования..."));
    QVERIFY(a && a->isEnabled());

    ModalDialogHelper dialogs;
    QString shown, title;
    // QVERIFY in a callback leaves just the callback, not the test function. The values are
    // therefore copied out and compared after the dialog has closed.
    dialogs.answerWith([&](QWidget *d) {
        QVERIFY(qobject_cast<LogerDialog *>(d));
        title = d->windowTitle();
        shown = d->findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit"))->toPlainText();
        QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("pushButton")), Qt::LeftButton);
    });
    a->trigger();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(title, QStringLiteral("Файл логирования"));
    QCOMPARE(shown, w.runLog().join(QLatin1Char('\n')));
    // Checks the end alone, because the window may have logged lines of its own before these two
    // messages. A message with a line break stays whole.
    QVERIFY(shown.endsWith(QStringLiteral("Первое сообщение\nВторое\nв две строки")));
    QVERIFY(w.isVisible());
    // The retry runs the event loop, which gives a deferred deletion time to happen; a single
    // check right after closing could come too early.
    QTRY_VERIFY(w.findChildren<LogerDialog *>().isEmpty());
}

void tst_toolentries::aboutBox()
{
    MainWindow w;
    w.show();
    QAction *a = action(w, QStringLiteral("&О программе..."));
    QVERIFY(a && a->isEnabled());

    ModalDialogHelper dialogs;
    QString version;
    Qt::WindowFlags flags;
    dialogs.answerWith([&](QWidget *d) {
        QVERIFY(qobject_cast<AboutDialog *>(d));
        flags = d->windowFlags();
        version = d->findChild<QLabel *>(QStringLiteral("lbVersion"))->text();
        QTest::keyClick(d, Qt::Key_Escape);
    });
    a->trigger();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(version, QStringLiteral("Версия: 2.3.1.2"));
    QVERIFY(flags.testFlag(Qt::Dialog));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(w.isVisible());
    // Released once closed.
    QTRY_VERIFY(w.findChildren<AboutDialog *>().isEmpty());
}

void tst_toolentries::helpOpensSite()
{
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    // Both schemes are caught, so a change from https to http would fail the comparison below
    // rather than start a browser.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "open");
    MainWindow w;
    QAction *a = action(w, QStringLiteral("&Помощь"));
    QVERIFY(a && a->isEnabled());
    a->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QCOMPARE(recorder.opened, QList<QUrl>{QUrl(QStringLiteral("https://www.corvane.example"))});
}

// No browser takes the address: the user is told, with the address.
void tst_toolentries::helpWithoutBrowser()
{
    QList<QUrl> tried;
    // Returning false plays a desktop that cannot open the address; the list proves that it was
    // tried once before the message appeared.
    setUrlOpener([&tried](const QUrl &url) {
        tried << url;
        return false;
    });
    MainWindow w;
    w.show();
    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Ok);
    action(w, QStringLiteral("&Помощь"))->trigger();
    // Restored before the checks below: a failing one returns from the function, and the stub
    // refers to the local list tried.
    setUrlOpener({});
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(tried, QList<QUrl>{QUrl(QStringLiteral("https://www.corvane.example"))});
    QCOMPARE(dialogs.titles(), QStringList{"Помощь"});
    QCOMPARE(dialogs.texts(),
             QStringList{"Не удалось открыть браузер. Адрес сайта: https://www.corvane.example"});
    QVERIFY(dialogs.unexpected().isEmpty());
    QVERIFY(w.isVisible());
}

void tst_toolentries::plotter_data()
{
    QTest::addColumn<bool>("withClient");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("text");
    // The text depends on whether a client object exists, not on an open connection: this row is
    // disconnected before the action runs and still gets the information box, while a window that
    // never had a client gets the warning.
    QTest::newRow("with a client") << true << int(QMessageBox::Information) << QStringLiteral("Плотер не доступен");
    QTest::newRow("without a client") << false << int(QMessageBox::Warning)
                                      << QStringLiteral("Порт не активен! Установите соединение");
}

void tst_toolentries::plotter()
{
    QFETCH(bool, withClient);
    QFETCH(int, icon);
    QFETCH(QString, text);

    // Declared before the window, so the window is destroyed first, while the simulator object
    // still exists.
    SimProcess sim;
    std::unique_ptr<MainWindow> win;
    if (withClient) {
        // Connected and closed again: the client stays.
        win.reset(newTcpWindow(sim, m_dir.path(), QJsonObject{{"units", QJsonObject{}}}, StoreValues()));
        QVERIFY(win);
        QVERIFY(disconnectAndWait(*win));
        QVERIFY(win->modbusDevice());
    } else {
        win.reset(new MainWindow);
        QVERIFY(!win->modbusDevice());
    }
    QAction *a = action(*win, QStringLiteral("Плоттер..."));
    QVERIFY(a && a->isEnabled());

    ModalDialogHelper dialogs;
    // No QMessageBox icon has the value -1, so a callback that never ran cannot pass for a real
    // icon.
    int shownIcon = -1;
    dialogs.answerWith([&](QWidget *d) {
        auto *box = qobject_cast<QMessageBox *>(d);
        QVERIFY(box);
        shownIcon = int(box->icon());
        box->accept();
    });
    a->trigger();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList{"KXConfig V2"});
    QCOMPARE(dialogs.texts(), QStringList{text});
    QCOMPARE(shownIcon, icon);
}

void tst_toolentries::updateDialog_data()
{
    QTest::addColumn<QString>("leave");          // "exit", "escape", "close" or "install"
    QTest::addColumn<bool>("windowStays");
    // Only a started installer ends the program: an unsaved list, the link
    // and open frames are never lost by leaving the dialog.
    QTest::newRow("Выход keeps the window") << "exit" << true;
    QTest::newRow("Esc keeps the window") << "escape" << true;
    QTest::newRow("close button keeps the window") << "close" << true;
    QTest::newRow("started installer ends the program") << "install" << false;
}

void tst_toolentries::updateDialog()
{
    QFETCH(QString, leave);
    QFETCH(bool, windowStays);

    const QByteArray installer("installer");
    const QString version = leave == QLatin1String("install") ? QStringLiteral("2.4") : QStringLiteral("2.3.1.2");
    const QString expected = leave == QLatin1String("install")
            ? QStringLiteral("Доступна версия: KXConfig 2.4, обновить?")
            : QStringLiteral("Доступных обновлений нет!");
    // The digest is computed from the very bytes served as setup.exe, so description and download
    // agree. Change the installer content and the digest follows.
    QJsonObject entry{{"version", version}, {"update", "setup.exe"},
                      {"sha256", QString::fromLatin1(QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex())}};
    // The peer is shared by all rows, so requests of the previous row must go before the exact
    // list is compared at the end.
    m_peer.clearRequests();
    m_peer.serve(QStringLiteral("/update.json"), 200, QJsonDocument(QJsonObject{{"KXConfig", entry}}).toJson());
    m_peer.serve(QStringLiteral("/setup.exe"), 200, installer);
    setUpdateBaseUrl(m_peer.baseUrl());
    QStringList launched;
    // Notes the path and reports success, so the program takes the installer for started although
    // no process runs.
    setInstallerLauncher([&launched](const QString &path) {
        launched << path;
        return true;
    });

    MainWindow w;
    w.show();
    QAction *a = action(w, QStringLiteral("&Обновление программы"));
    QVERIFY(a && a->isEnabled());

    ModalDialogHelper dialogs;
    QString status;
    dialogs.answerWith([&](QWidget *d) {
        QVERIFY(qobject_cast<UpDateDialog *>(d));
        // The dialog must have no parent widget, unlike the run log and About dialogs, which are
        // looked up as children of the window.
        QVERIFY(!d->parentWidget());
        QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("btCheck")), Qt::LeftButton);
        auto *lbStatus = d->findChild<QLabel *>(QStringLiteral("lbStatus"));
        // The check needs the event loop for its network answer, so the callback waits up to 10
        // seconds for the expected text. On a timeout it warns and goes on, so that the dialog
        // still gets closed; the comparison of status afterwards reports the failure.
        if (!QTest::qWaitFor([&] { return lbStatus->text() == expected; }, 10000))
            qWarning("the update check did not end");
        status = lbStatus->text();
        if (leave == QLatin1String("escape")) {
            QTest::keyClick(d, Qt::Key_Escape);
        } else if (leave == QLatin1String("close")) {
            d->close();
        } else if (leave == QLatin1String("exit")) {
            QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("btExit")), Qt::LeftButton);
        } else {
            auto *setup = d->findChild<QPushButton *>(QStringLiteral("btSetup"));
            // The offer text and the enabled button are waited for separately, as a click on a
            // disabled button would do nothing.
            if (!QTest::qWaitFor([&] { return setup->isEnabled(); }, 10000))
                qWarning("nothing offered");
            QTest::mouseClick(setup, Qt::LeftButton);
            // On this path nothing here closes the dialog: it has to disappear by itself once the
            // launcher has reported success.
            if (!QTest::qWaitFor([&] { return !d->isVisible(); }, 10000))
                qWarning("the installer was not started");
        }
    });
    a->trigger();
    // Taken back before the checks, since a failing one would return with the launcher still
    // pointing at the local list.
    setInstallerLauncher({});
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(status, expected);
    QCOMPARE(w.isVisible(), windowStays);
    if (leave == QLatin1String("install")) {
        // Both files are fetched once each, the description first, and the path launched lies in
        // the update folder. The plain joining works because updateFolder() ends with a separator.
        QCOMPARE(m_peer.requests(), (QStringList{"/update.json", "/setup.exe"}));
        QCOMPARE(launched, QStringList{updateFolder() + QStringLiteral("setup.exe")});
    } else {
        // Without a newer version the installer must not even be downloaded, so the description is
        // the sole request.
        QCOMPARE(m_peer.requests(), QStringList{"/update.json"});
        QVERIFY(launched.isEmpty());
    }
}

QTEST_MAIN(tst_toolentries)
#include "tst_toolentries.moc"
