/*
 * Drives a real main window through its scan-list features and checks the same result in several
 * places: list widget, in-memory list, address-to-name map, run log, status bar, settings and the
 * file on disk. A test stores its settings first and builds the window afterwards, because the
 * window reads the named list while it is constructed. Answers to modal dialogs are prepared
 * before the step that opens them, and the helper is asked at the end whether an unplanned dialog
 * appeared. The bus scans run over TCP against a simulator process whose request log shows which
 * addresses were read. Settings are cleared before each test, but the temporary directory and its
 * files are shared by the whole run.
 */
#include <QtTest>

#include <QAction>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

#include "findmoduldialog.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "simprocess.h"
#include "windowfixture.h"

// The scan-list file of the main window: loading, saving, save as, open,
// and the bus scan that fills the list and writes the file, the scan run
// against the simulator.
class tst_scanlist : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void loadRules_data();
    void loadRules();
    void failedLoadKeepsList();
    void refusedFiles_data();
    void refusedFiles();
    void loadAtStart_data();
    void loadAtStart();

    void saveWritesList();
    void saveFails_data();
    void saveFails();
    void failedSaveKeepsTheOldFile();
    void saveAs();
    void saveAsCancelled();
    void openMakesListFile();
    void openCancelled();
    void foreignEncoding_data();
    void foreignEncoding();

    void scanFindsModules_data();
    void scanFindsModules();
    void scanNearLastAddress();
    void scanClosedBeforeEnd();
    void scanCutByPeer();
    void scanRefused_data();
    void scanRefused();

private:
    // The name must be relative: QTemporaryDir does not allow absolute ones, and an empty name
    // gives the directory itself. Tests with such targets bypass this method.
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Settings of the next main window: the scan-list file, and the
    // simulator's TCP port when given.
    // SaveScane: whether a completed scan writes the file by itself.
    void setUp(const QString &listPath, quint16 tcpPort = 0, int scaneBegin = 1, int scaneEnd = 5,
               bool saveScane = true);
    bool startSim(SimProcess &sim, const QJsonObject &units, const QJsonArray &faultsOfUnit1 = QJsonArray());

    // Lives as long as the test object, so files of earlier tests and data rows are still there. A
    // test therefore writes its own starting content and does not count on a name being unused.
    QTemporaryDir m_dir;
};

namespace {

// Reads the visible rows from the widget, not from the window's own list, so the two can be
// compared. If no widget has that object name the result is an empty list, which looks the same as
// an empty widget.
QStringList items(MainWindow &w)
{
    auto *list = w.findChild<QListWidget *>(QStringLiteral("modulList"));
    QStringList texts;
    for (int i = 0; list && i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// The marker text keeps a file that cannot be opened apart from an empty one: an expected empty
// content would otherwise also match a missing file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// True only if the file opened and the full length was accepted. The QFile is closed on return,
// which flushes it, so the window can read the content straight afterwards.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Turns the simulator's request log into the unit addresses that were read, in order. The log is
// taken whole, so a comparison with 1 to 5 also proves that connecting sent no request of its own
// and that no address was asked twice.
QList<int> nameReadUnits(const SimProcess &sim)
{
    QList<int> units;
    for (const SimRequest &r : sim.requests()) {
        // A name read is function 3 on four registers from 200, the 0x00C8 seen in the scan's
        // status text. Any other request becomes -1, which is no unit address, so it breaks the
        // comparison instead of being skipped.
        if (r.function == 3 && r.address == 200 && r.count == 4)
            units << r.unit;
        else
            units << -1;   // anything else is wrong
    }
    return units;
}

} // namespace

void tst_scanlist::initTestCase()
{
    kxInitResources();
    // Checked before the settings folder is placed inside the directory; without a valid directory
    // the later file paths would mean nothing.
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

// Qt Test runs this before every test function and every data row, so a list path or port stored
// by one row does not reach the next window.
void tst_scanlist::init()
{
    clearSettingsStore();
}

// Has to run before the MainWindow is constructed. Despite its name, scaneEnd is a number of
// addresses and not the last address: begin 1 with 5 reads 1 to 5, and begin 245 with 3 reads 245
// to 247.
void tst_scanlist::setUp(const QString &listPath, quint16 tcpPort, int scaneBegin, int scaneEnd, bool saveScane)
{
    const StoreValues list{{"Main/PathListModul", listPath}, {"Main/ScaneBegin", scaneBegin},
                           {"Main/ScaneEnd", scaneEnd}, {"Main/SaveScane", saveScane}};
    // Port 0 means a test without a bus, and only the list settings are stored. With a port,
    // retries are set to 0 so that an address which gives no name is still asked once, as the
    // exact request lists expect.
    if (tcpPort)
        writeTcpStore(tcpPort, list + StoreValues{{"Port/TimeOut", 2000}, {"Port/Retries", 0}});
    else
        writeStore(list);
}

bool tst_scanlist::startSim(SimProcess &sim, const QJsonObject &units, const QJsonArray &faultsOfUnit1)
{
    // Works on a copy, since the entry for unit 1 is added only when faults are given. The insert
    // replaces an existing "1", so a caller that passes faults this way must not also describe
    // unit 1 in units; scanCutByPeer puts its faults inside the unit's own object instead.
    QJsonObject all = units;
    if (!faultsOfUnit1.isEmpty())
        all.insert(QStringLiteral("1"), QJsonObject{{"faults", faultsOfUnit1}});
    return startTcpSim(sim, m_dir.path(), QJsonObject{{"unknown_unit", "exception"}, {"units", all}});
}

// ---------------------------------------------------------------------------
// Loading

void tst_scanlist::loadRules_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("lines");
    // QVariantMap has only string keys, so the addresses stand here as text and loadRules() turns
    // them into integers before comparing.
    QTest::addColumn<QVariantMap>("names");   // slave address (as text) -> module name

    QTest::newRow("two modules") << QByteArray("KXS-16DI ID:3\nZO-2Z ID:7\n")
                                 << QStringList{"KXS-16DI ID:3", "ZO-2Z ID:7"}
                                 << QVariantMap{{"3", "KXS-16DI"}, {"7", "ZO-2Z"}};
    // The name is the text up to the first blank, and the address is 0 as long as no line has
    // supplied one. This message is therefore stored as 0 -> "Модули", although it describes no
    // module.
    QTest::newRow("nothing found") << QByteArray("Модули не найдены\n") << QStringList{"Модули не найдены"}
                                   << QVariantMap{{"0", "Модули"}};
    // A line without a colon keeps the address of the line before it. "KX seria" thus lands on 7
    // and replaces "ZO-2Z" in the map, while the list still shows both lines.
    QTest::newRow("no colon carries the address") << QByteArray("ZO-2Z ID:7\nKX seria\n")
                                                  << QStringList{"ZO-2Z ID:7", "KX seria"}
                                                  << QVariantMap{{"7", "KX"}};
    // Only a line with exactly one colon sets the address. "A ID:8:9" has two, so neither 8 nor 9
    // is used and "A" goes to the carried 7.
    QTest::newRow("two colons carry the address") << QByteArray("ZO-2Z ID:7\nA ID:8:9\n")
                                                  << QStringList{"ZO-2Z ID:7", "A ID:8:9"}
                                                  << QVariantMap{{"7", "A"}};
    QTest::newRow("later line wins") << QByteArray("KXS-16DI ID:3\nKX seria ID:3\n")
                                     << QStringList{"KXS-16DI ID:3", "KX seria ID:3"}
                                     << QVariantMap{{"3", "KX"}};
    // The first blank is the first character, so the name in front of it is empty, but the address
    // 5 is still entered.
    QTest::newRow("leading blank") << QByteArray(" ID:5\n") << QStringList{" ID:5"} << QVariantMap{{"5", ""}};
    // Here the single colon is present but "x" does not convert, which gives address 0 and not an
    // error.
    QTest::newRow("address not a number") << QByteArray("KXS-8R ID:x\n") << QStringList{"KXS-8R ID:x"}
                                          << QVariantMap{{"0", "KXS-8R"}};
    QTest::newRow("first line without address") << QByteArray("KXS-8R\n") << QStringList{"KXS-8R"}
                                                << QVariantMap{{"0", "KXS-8R"}};
    QTest::newRow("CRLF line ends") << QByteArray("KXS-16DI ID:3\r\nZO-2Z ID:7\r\n")
                                    << QStringList{"KXS-16DI ID:3", "ZO-2Z ID:7"}
                                    << QVariantMap{{"3", "KXS-16DI"}, {"7", "ZO-2Z"}};
    QTest::newRow("no line end at the end") << QByteArray("KXS-16DI ID:3\nZO-2Z ID:7")
                                            << QStringList{"KXS-16DI ID:3", "ZO-2Z ID:7"}
                                            << QVariantMap{{"3", "KXS-16DI"}, {"7", "ZO-2Z"}};
    // The second line break makes a real empty line. It becomes a list item and, having no colon,
    // carries address 3 and overwrites the name there with an empty one. The line break that ends
    // the file adds no item.
    QTest::newRow("empty lines") << QByteArray("KXS-16DI ID:3\n\n") << QStringList{"KXS-16DI ID:3", ""}
                                 << QVariantMap{{"3", ""}};
    QTest::newRow("UTF-8 text") << QByteArray("Модуль-Ж ID:12\n") << QStringList{"Модуль-Ж ID:12"}
                                << QVariantMap{{"12", "Модуль-Ж"}};
    QTest::newRow("empty file") << QByteArray() << QStringList() << QVariantMap();
    // 8 characters of "KXS-16DI", 243 of filler and 5 of " ID:3" make 256, the longest line still
    // accepted; refusedFiles() holds the matching row with 257.
    const QString longName = QStringLiteral("KXS-16DI") + QString(243, QLatin1Char('x'));
    const QString longest = longName + QStringLiteral(" ID:3");   // 256 characters
    QTest::newRow("longest line") << longest.toUtf8() << QStringList{longest} << QVariantMap{{"3", longName}};
}

void tst_scanlist::loadRules()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, lines);
    QFETCH(QVariantMap, names);

    const QString file = path(QStringLiteral("rules.txt"));
    QVERIFY(writeFile(file, content));
    // No list file is configured here, so the window starts with its placeholder line. The exact
    // comparison below also shows that a load replaces this line and does not append to it.
    MainWindow w;
    w.onLoadFileList(file);

    QCOMPARE(items(w), lines);
    QCOMPARE(w.scanList(), lines);
    QMap<int, QString> expected;
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        expected.insert(it.key().toInt(), it.value().toString());
    QCOMPARE(w.modulNameMap(), expected);
    QVERIFY(w.runLog().isEmpty());
}

void tst_scanlist::failedLoadKeepsList()
{
    const QString file = path(QStringLiteral("keep.txt"));
    QVERIFY(writeFile(file, "KXS-16DI ID:3\n"));
    MainWindow w;
    w.onLoadFileList(file);

    w.onLoadFileList(path(QStringLiteral("missing.txt")));
    QCOMPARE(w.runLog(), QStringList{"Ошибка чтения файла!!!"});
    QCOMPARE(items(w), QStringList{"KXS-16DI ID:3"});
    QCOMPARE(w.scanList(), QStringList{"KXS-16DI ID:3"});
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // commas inside them would split the macro's arguments.
    QCOMPARE(w.modulNameMap(), (QMap<int, QString>{{3, "KXS-16DI"}}));
}

void tst_scanlist::refusedFiles_data()
{
    QTest::addColumn<QByteArray>("content");

    // 1048577 bytes, one more than 1 MB. It is also a single overlong line, so this row alone
    // would not prove the size limit.
    QTest::newRow("over 1 MB without line breaks") << QByteArray(1024 * 1024 + 1, 'A');
    // 14 bytes times 80000 gives 1120000, above the 1048576 of 1 MB. Each line is valid in itself,
    // so only the total size can be the reason for refusal.
    QTest::newRow("over 1 MB of lines") << QByteArray("KXS-16DI ID:3\n").repeated(80000);
    // The NUL is added as a single char, because a string literal converted to QByteArray would
    // end at it and lose the rest.
    QTest::newRow("NUL byte") << (QByteArray("KXS-16DI ID:3\nZO") + '\0' + QByteArray("-2Z ID:7\n"));
    QTest::newRow("binary") << QByteArray::fromHex("7f454c4602010100000000000000000003003e0001000000");
    // One character over the accepted maximum, and placed after a valid line, so one bad line has
    // to refuse the whole file and not just be dropped.
    QTest::newRow("line of 257 characters") << (QByteArray("KXS-16DI ID:3\n") + QByteArray(257, 'x') + '\n');
}

void tst_scanlist::refusedFiles()
{
    QFETCH(QByteArray, content);

    const QString own = path(QStringLiteral("own-list.txt"));
    const QString bad = path(QStringLiteral("not-a-list.txt"));
    QVERIFY(writeFile(own, "ZO-2Z ID:7\n"));
    QVERIFY(writeFile(bad, content));
    setUp(own);
    ModalDialogHelper dialogs;
    MainWindow w;

    // The answer is prepared before the trigger because a modal dialog keeps control inside
    // trigger() until somebody closes it.
    dialogs.answerFile(bad);
    action(w, QStringLiteral("&Открыть..."))->trigger();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(w.runLog(), QStringList{"Файл не является списком модулей"});
    // The list, its names and its file stay as they were; a save keeps it.
    QCOMPARE(items(w), QStringList{"ZO-2Z ID:7"});
    QCOMPARE(w.scanList(), QStringList{"ZO-2Z ID:7"});
    QCOMPARE(w.modulNameMap(), (QMap<int, QString>{{7, "ZO-2Z"}}));
    QCOMPARE(w.currentSettings().PathListModul, own);
    // Had the refused file become the list's file, this save would overwrite it. Comparing both
    // files afterwards shows where the save went and that the refused content was left untouched.
    w.onSaveFile();
    QCOMPARE(readFile(own), QByteArray("ZO-2Z ID:7\n"));
    QCOMPARE(readFile(bad), content);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_scanlist::loadAtStart_data()
{
    QTest::addColumn<QString>("listFile");
    QTest::addColumn<QStringList>("lines");

    // The placeholder starts with a blank that belongs to the expected text. A missing file must
    // give the same line, not an empty list.
    QTest::newRow("no file named") << QString() << QStringList{" Список модулей..."};
    QTest::newRow("file") << QStringLiteral("start.txt") << QStringList{"KXS-16DI ID:3", "ZO-2Z ID:7"};
    QTest::newRow("missing file") << QStringLiteral("absent.txt") << QStringList{" Список модулей..."};
}

void tst_scanlist::loadAtStart()
{
    QFETCH(QString, listFile);
    QFETCH(QStringList, lines);

    QVERIFY(writeFile(path(QStringLiteral("start.txt")), "KXS-16DI ID:3\nZO-2Z ID:7\n"));
    // An empty name is passed on as empty; through path() it would become the temporary directory
    // and test a different case.
    setUp(listFile.isEmpty() ? QString() : path(listFile));
    MainWindow w;
    QCOMPARE(items(w), lines);
    // What the load said at start is not in the run log.
    QVERIFY(w.runLog().isEmpty());
}

// ---------------------------------------------------------------------------
// Saving and opening

void tst_scanlist::saveWritesList()
{
    const QString source = path(QStringLiteral("source.txt"));
    const QString target = path(QStringLiteral("saved.txt"));
    // The source has CRLF line ends while the expected result has plain LF, so the save is seen to
    // write its own line ends and not copy those it read.
    QVERIFY(writeFile(source, "KXS-16DI ID:3\r\n ID:5\r\nМодуль-Ж ID:12\r\n"));
    // The old text is 48 bytes and the new list 42, so a save that wrote over the file without
    // shortening it would leave six old bytes at the end.
    QVERIFY(writeFile(target, "an older and longer list that the save replaces\n"));
    setUp(target);
    MainWindow w;
    // Calling the load directly changes the list but not the configured file, which is why the
    // save below goes to target. The open action, in contrast, does switch the file.
    w.onLoadFileList(source);

    action(w, QStringLiteral("&Сохранить"))->trigger();
    // Every item, in order, in UTF-8 with the platform's line ends.
    QCOMPARE(readFile(target), QByteArray("KXS-16DI ID:3\n ID:5\nМодуль-Ж ID:12\n"));
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Список сканирования %1 сохранен").arg(target));
    QVERIFY(w.runLog().isEmpty());

    // What was saved loads back as it was.
    w.onLoadFileList(target);
    QCOMPARE(items(w), (QStringList{"KXS-16DI ID:3", " ID:5", "Модуль-Ж ID:12"}));
}

// A save that fails names the file and the reason on the status bar, in
// the run log and in a message box, and the list stays. The full disk is
// a device: it is written to directly, never replaced by a plain file.
void tst_scanlist::saveFails_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("told");   // the message box's text, or its start and the run log's

    QTest::newRow("no path") << QString() << QStringLiteral("Путь к файлу не задан");
    // The reason comes from the system and can differ, so told stays empty and saveFails() checks
    // only the fixed start of the message and that something follows it.
    QTest::newRow("no such folder") << QStringLiteral("no/such/folder/list.txt") << QString();
    QTest::newRow("a folder in the file's place") << QStringLiteral("folder.txt") << QString();
    // The device does not exist on every Unix system; without it the row is left out, not failed.
    if (QFile::exists(QStringLiteral("/dev/full")))
        QTest::newRow("disk full") << QStringLiteral("/dev/full") << QString();
}

void tst_scanlist::saveFails()
{
    QFETCH(QString, target);
    QFETCH(QString, told);

    const QString source = path(QStringLiteral("fails.txt"));
    QVERIFY(writeFile(source, "KXS-16DI ID:3\n"));
    // An empty target and an absolute one go through unchanged; only relative names are placed in
    // the temporary directory.
    const QString file = target.isEmpty() || target.startsWith(QLatin1Char('/')) ? target : path(target);
    // Creates a directory under the very name the list should be written to, so the write has to
    // fail even though the parent folder exists.
    if (target == QLatin1String("folder.txt"))
        QVERIFY(QDir().mkpath(file));
    setUp(file);
    ModalDialogHelper dialogs;
    MainWindow w;
    // The configured target yields no list at the start, so the item that must survive the failed
    // save comes from a separate readable file.
    w.onLoadFileList(source);

    dialogs.answerMessageBox(QMessageBox::Ok);
    w.onSaveFile();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList{"Сохранить файл сканирования"});
    if (target.isEmpty()) {
        QCOMPARE(dialogs.texts(), QStringList{told});
        QVERIFY(w.runLog().isEmpty());
    } else {
        // The file and the reason.
        const QString start = QStringLiteral("Ошибка записи файла ") + file + QStringLiteral(": ");
        const QString text = dialogs.texts().value(0);
        // More than three characters must follow the colon and blank, so a message with an empty
        // reason does not pass.
        QVERIFY2(text.startsWith(start) && text.size() > start.size() + 3, qPrintable(text));
        QCOMPARE(w.runLog(), QStringList{text});
        QCOMPARE(w.statusBar()->currentMessage(), text);
    }
    // Applies to the row without a path too, whose status bar text is not compared above: no
    // failed save may announce success.
    QVERIFY(!w.statusBar()->currentMessage().startsWith(QStringLiteral("Список сканирования")));
    // The list stays in memory, and the device stays a device.
    QCOMPARE(items(w), QStringList{"KXS-16DI ID:3"});
    if (target.startsWith(QLatin1String("/dev/")))
        QVERIFY(!QFileInfo(target).isFile());
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// A write cut short (here by a file size limit, as a full disk would cut
// it) leaves the old list whole: neither an empty nor a half-written file.
void tst_scanlist::failedSaveKeepsTheOldFile()
{
    const QString target = path(QStringLiteral("kept-whole.txt"));
    const QByteArray old = "ZO-2Z ID:7\n";
    QVERIFY(writeFile(target, old));
    setUp(target);
    ModalDialogHelper dialogs;
    MainWindow w;
    auto *list = w.findChild<QListWidget *>(QStringLiteral("modulList"));
    // With the line loaded at the start the list comes to 602 bytes: 11 for that line, 9 times 14
    // and 31 times 15. This is far over the 64 byte limit set below, so the write cannot complete.
    for (int id = 1; id <= 40; ++id)
        list->addItem(QStringLiteral("KXS-16DI ID:%1").arg(id));

    rlimit before{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &before) == 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write return an error that the save can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = before;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    limit.rlim_cur = 64;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &limit) == 0);
    dialogs.answerMessageBox(QMessageBox::Ok);
    w.onSaveFile();
    // Limit and handler are restored before the first check. A failing QVERIFY returns from the
    // function at once and would otherwise leave the whole process, later tests included, with a
    // 64 byte file limit.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(dialogs.waitAnswered());
    QVERIFY2(dialogs.texts().value(0).startsWith(QStringLiteral("Ошибка записи файла ") + target + QStringLiteral(": ")),
             qPrintable(dialogs.texts().value(0)));
    QCOMPARE(readFile(target), old);
    // The wildcard also matches names that merely begin with the target's, so a temporary file
    // left beside it by the failed save would show up here.
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("kept-whole.txt*")}, QDir::Files),
             QStringList{"kept-whole.txt"});
    // The line loaded at the start and the forty added stay.
    QCOMPARE(list->count(), 41);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_scanlist::saveAs()
{
    const QString first = path(QStringLiteral("first.txt"));
    const QString chosen = path(QStringLiteral("chosen.txt"));
    QVERIFY(writeFile(first, "KXS-16DI ID:3\n"));
    setUp(first);
    ModalDialogHelper dialogs;
    MainWindow w;

    dialogs.answerFile(chosen);
    action(w, QStringLiteral("&Сохранить как..."))->trigger();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList{"Сохранить файл как..."});
    QCOMPARE(readFile(chosen), QByteArray("KXS-16DI ID:3\n"));
    QCOMPARE(w.currentSettings().PathListModul, chosen);
    QCOMPARE(dialogs.unexpected(), QStringList());

    // The new name is the one the next start loads.
    w.close();
    // Read through a separate QSettings object after the window has closed, so this tests the
    // stored value and not the window's own copy of its settings.
    QCOMPARE(QSettings(QStringLiteral("Corvane"), QStringLiteral("KXConfigV22"))
                 .value(QStringLiteral("Main/PathListModul"))
                 .toString(),
             chosen);
}

void tst_scanlist::saveAsCancelled()
{
    const QString first = path(QStringLiteral("kept.txt"));
    QVERIFY(writeFile(first, "KXS-16DI ID:3\n"));
    setUp(first);
    ModalDialogHelper dialogs;
    MainWindow w;
    auto *list = w.findChild<QListWidget *>(QStringLiteral("modulList"));
    // The widget now holds one line more than the file. A save that went ahead despite the cancel
    // would therefore change the file and be noticed.
    list->addItem(QStringLiteral("ZO-2Z ID:7"));

    dialogs.cancel();
    action(w, QStringLiteral("&Сохранить как..."))->trigger();
    QVERIFY(dialogs.waitAnswered());
    // Nothing written, and the list keeps its file.
    QCOMPARE(readFile(first), QByteArray("KXS-16DI ID:3\n"));
    QCOMPARE(w.currentSettings().PathListModul, first);
    // A cancelled dialog must not fall back to a list file beside the executable either.
    QVERIFY(!QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/ModulConfig/listModul.txt")));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_scanlist::openMakesListFile()
{
    const QString own = path(QStringLiteral("own.txt"));
    const QString other = path(QStringLiteral("other.txt"));
    QVERIFY(writeFile(own, "KXS-16DI ID:3\n"));
    QVERIFY(writeFile(other, "ZO-2Z ID:7\nKXS-8R ID:9\n"));
    setUp(own);
    ModalDialogHelper dialogs;
    MainWindow w;

    dialogs.answerFile(other);
    action(w, QStringLiteral("&Открыть..."))->trigger();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList{"Открыть файл..."});
    QCOMPARE(items(w), (QStringList{"ZO-2Z ID:7", "KXS-8R ID:9"}));
    QCOMPARE(w.modulNameMap(), (QMap<int, QString>{{7, "ZO-2Z"}, {9, "KXS-8R"}}));

    // The opened file is the list's file now: Save writes there and
    // leaves the list it came from alone.
    QCOMPARE(w.currentSettings().PathListModul, other);
    auto *list = w.findChild<QListWidget *>(QStringLiteral("modulList"));
    // Added to the widget only, yet expected in the file below: a save takes its lines from the
    // widget's items, not from the list read at load.
    list->addItem(QStringLiteral("KX-8AI ID:4"));
    action(w, QStringLiteral("&Сохранить"))->trigger();
    QCOMPARE(readFile(other), QByteArray("ZO-2Z ID:7\nKXS-8R ID:9\nKX-8AI ID:4\n"));
    QCOMPARE(readFile(own), QByteArray("KXS-16DI ID:3\n"));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_scanlist::openCancelled()
{
    const QString own = path(QStringLiteral("own2.txt"));
    QVERIFY(writeFile(own, "KXS-16DI ID:3\n"));
    setUp(own);
    ModalDialogHelper dialogs;
    MainWindow w;

    dialogs.cancel();
    action(w, QStringLiteral("&Открыть..."))->trigger();
    QVERIFY(dialogs.waitAnswered());
    // Nothing to report and nothing changed.
    QVERIFY(w.runLog().isEmpty());
    QCOMPARE(items(w), QStringList{"KXS-16DI ID:3"});
    QCOMPARE(w.modulNameMap(), (QMap<int, QString>{{3, "KXS-16DI"}}));
    QCOMPARE(w.currentSettings().PathListModul, own);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// A list written in another 8-bit encoding (windows-1251 read as UTF-8)
// says so when it opens, at start or by "Открыть...", and a save writes
// its lines back in their own bytes, never replacement characters.
void tst_scanlist::foreignEncoding_data()
{
    QTest::addColumn<bool>("atStart");
    QTest::addColumn<QByteArray>("content");
    // Counted from 1. In the CRLF row the first line is plain ASCII and the undecodable byte comes
    // in the second, hence 2.
    QTest::addColumn<int>("line");         // of the first unread byte
    QTest::addColumn<QByteArray>("saved");

    const QByteArray modul = "\xcc\xee\xe4\xf3\xeb\xfc ID:3";   // "Модуль ID:3" in windows-1251
    QTest::newRow("opened") << false << modul + "\nKXS-16DI ID:4\n" << 1 << modul + "\nKXS-16DI ID:4\n";
    QTest::newRow("loaded at start") << true << modul + "\nKXS-16DI ID:4\n" << 1 << modul + "\nKXS-16DI ID:4\n";
    // Only the text of a line keeps its original bytes; the line ends still become LF as in any
    // other save.
    QTest::newRow("second line, CRLF") << false << "KXS-16DI ID:4\r\n" + modul + "\r\n" << 2
                                       << "KXS-16DI ID:4\n" + modul + "\n";
    // 0xD0 opens a two-byte UTF-8 sequence, and the file ends before the second byte. The byte
    // must come back unchanged, followed by the line end that the save puts after the last line
    // too.
    QTest::newRow("unfinished sequence at the end") << false << QByteArray("KXS-16DI ID:4\n\xd0") << 2
                                                    << QByteArray("KXS-16DI ID:4\n\xd0\n");
}

void tst_scanlist::foreignEncoding()
{
    QFETCH(bool, atStart);
    QFETCH(QByteArray, content);
    QFETCH(int, line);
    QFETCH(QByteArray, saved);

    const QString own = path(QStringLiteral("own-clean.txt"));
    const QString foreign = path(QStringLiteral("foreign.txt"));
    QVERIFY(writeFile(own, "ZO-2Z ID:7\n"));
    QVERIFY(writeFile(foreign, content));
    setUp(atStart ? foreign : own);
    ModalDialogHelper dialogs;
    // At start the message box opens inside the window's constructor, so its answer has to be
    // ready before the next line.
    if (atStart)
        dialogs.answerMessageBox(QMessageBox::Ok);
    MainWindow w;
    if (!atStart) {
        // The configured list is valid UTF-8 and must raise no message. It also ensures that the
        // file dialog is entry 0 in the helper's record and the message box entry 1, which the
        // index below relies on.
        QVERIFY(dialogs.texts().isEmpty());
        dialogs.answerFile(foreign);
        dialogs.answerMessageBox(QMessageBox::Ok);
        action(w, QStringLiteral("&Открыть..."))->trigger();
    }
    QVERIFY(dialogs.waitAnswered(atStart ? 1 : 2));

    const QString told = QStringLiteral("Файл не читается в кодировке UTF-8 (первый непрочитанный байт в строке %1)")
                             .arg(line);
    const QString box = dialogs.texts().value(atStart ? 0 : 1);
    // The box puts a line break between file name and message, the status bar a colon and a blank.
    // Only the start is compared in both, so further text may follow.
    QVERIFY2(box.startsWith(foreign + QLatin1Char('\n') + told), qPrintable(box));
    QVERIFY2(w.statusBar()->currentMessage().startsWith(foreign + QStringLiteral(": ") + told),
             qPrintable(w.statusBar()->currentMessage()));
    // The items on screen do contain replacement characters. Encoding these texts again would
    // write them to the file, so the byte comparison after the save shows that the original bytes
    // are used for such lines.
    QVERIFY(items(w).join(QLatin1Char('\n')).contains(QChar(QChar::ReplacementCharacter)));

    action(w, QStringLiteral("&Сохранить"))->trigger();
    QCOMPARE(readFile(foreign), saved);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// ---------------------------------------------------------------------------
// Bus scan

void tst_scanlist::scanFindsModules_data()
{
    QTest::addColumn<bool>("saveScane");
    QTest::addColumn<QByteArray>("file");   // the list file after the scan

    QTest::newRow("saved after the scan") << true << QByteArray("KXS-16DI ID:3\nZRT4AI-M ID:5\n");
    // The scan still replaces the visible list, but the file keeps its old line because nothing
    // was saved.
    QTest::newRow("only listed") << false << QByteArray("OLD ID:9\n");
}

void tst_scanlist::scanFindsModules()
{
    QFETCH(bool, saveScane);
    QFETCH(QByteArray, file);

    SimProcess sim;
    // Units 3 and 5 have names; 1, 2 and 4 are not described. The scan has to go on past them and
    // leave them out of the result.
    QVERIFY(startSim(sim, QJsonObject{{"3", QJsonObject{{"name", "KXS-16DI"}}},
                                      {"5", QJsonObject{{"name", "ZRT4AI-M"}}}}));
    const QString list = path(QStringLiteral("scan.txt"));
    QVERIFY(writeFile(list, "OLD ID:9\n"));
    setUp(list, sim.port(), 1, 5, saveScane);
    ModalDialogHelper dialogs;
    MainWindow w;
    QVERIFY(connectAndWait(w));

    dialogs.answerWith(runScanDialog());
    action(w, QStringLiteral("&Старт поиска Modbus"))->trigger();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList{"Поиск модудей"});

    // One name read per address, in order.
    QCOMPARE(nameReadUnits(sim), (QList<int>{1, 2, 3, 4, 5}));
    const QStringList found = {"KXS-16DI ID:3", "ZRT4AI-M ID:5"};
    QCOMPARE(items(w), found);
    QCOMPARE(readFile(list), file);
    // Compares two booleans, so the row without saving also fails if the status bar claims that
    // the list was saved.
    QCOMPARE(w.statusBar()->currentMessage().startsWith(QStringLiteral("Список сканирования")), saveScane);
    QVERIFY(w.runLog().contains(QStringLiteral("Поиск закончен")));
    // The names and lines that the report and the RTU configurator show
    // are the scan's, not those of the file loaded last.
    QCOMPARE(w.scanList(), found);
    QCOMPARE(w.modulNameMap(), (QMap<int, QString>{{3, "KXS-16DI"}, {5, "ZRT4AI-M"}}));
    QCOMPARE(w.currentSettings().ScaneBegin, 1);
    QCOMPARE(w.currentSettings().ScaneEnd, 5);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_scanlist::scanNearLastAddress()
{
    SimProcess sim;
    QVERIFY(startSim(sim, QJsonObject()));
    const QString list = path(QStringLiteral("near.txt"));
    QVERIFY(writeFile(list, "OLD ID:9\n"));
    // Ten addresses from 245 would reach 254. The highest one scanned is 247, which leaves 247 -
    // 245 + 1 = 3, and this reduced number is shown in the dialog and stored in the settings
    // afterwards.
    setUp(list, sim.port(), 245, 10);
    ModalDialogHelper dialogs;
    MainWindow w;
    QVERIFY(connectAndWait(w));

    int shownRange = -1;
    // The range is read before the scan starts, so it is the value the dialog offers from the
    // settings. The usual scan steps then run on the same dialog.
    dialogs.answerWith(runScanDialog([&shownRange](FindModulDialog *dialog) {
        shownRange = dialog->findChild<QSpinBox *>(QStringLiteral("spRange"))->value();
        runScanDialog()(dialog);
    }));
    action(w, QStringLiteral("&Старт поиска Modbus"))->trigger();
    QVERIFY(dialogs.waitAnswered());

    // The range stops at 247.
    QCOMPARE(shownRange, 3);
    QCOMPARE(nameReadUnits(sim), (QList<int>{245, 246, 247}));
    QCOMPARE(w.currentSettings().ScaneBegin, 245);
    QCOMPARE(w.currentSettings().ScaneEnd, 3);
    // A scan that ran to its end and found nothing says so in the file.
    QCOMPARE(items(w), QStringList{"Модули не найдены"});
    QCOMPARE(readFile(list), QByteArray("Модули не найдены\n"));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_scanlist::scanClosedBeforeEnd()
{
    SimProcess sim;
    // Unit 1 answers slowly, so the scan is still running when it is closed.
    QVERIFY(startSim(sim, QJsonObject{{"3", QJsonObject{{"name", "KXS-16DI"}}}},
                     QJsonArray{QJsonObject{{"address", 200}, {"delay_ms", 1000}}}));
    const QString list = path(QStringLiteral("closed.txt"));
    QVERIFY(writeFile(list, "OLD ID:9\n"));
    setUp(list, sim.port(), 1, 5);
    ModalDialogHelper dialogs;
    MainWindow w;
    QVERIFY(connectAndWait(w));

    bool running = false;
    dialogs.answerWith(runScanDialog([&sim, &running](FindModulDialog *dialog) {
        // Differs from the stored 5 on purpose: the settings check at the end shows that a range
        // typed into a dialog closed early is not kept.
        dialog->findChild<QSpinBox *>(QStringLiteral("spRange"))->setValue(7);
        dialog->findChild<QPushButton *>(QStringLiteral("btStart"))->click();
        // Waits until the simulator has seen the first request, so that the dialog is closed
        // during a scan and not before it. The outcome is kept in a variable because a failing
        // QVERIFY here would only leave the lambda, skip reject() and keep the dialog open.
        running = QTest::qWaitFor([&sim] { return !sim.requests().isEmpty(); }, 10000) && dialog->isVisible();
        dialog->reject();
    }));
    action(w, QStringLiteral("&Старт поиска Modbus"))->trigger();
    QVERIFY(dialogs.waitAnswered());
    QVERIFY(running);

    QCOMPARE(readFile(list), QByteArray("OLD ID:9\n"));
    QCOMPARE(items(w), QStringList{"OLD ID:9"});
    QCOMPARE(w.scanList(), QStringList{"OLD ID:9"});
    QCOMPARE(w.modulNameMap(), (QMap<int, QString>{{9, "OLD"}}));
    QCOMPARE(w.currentSettings().ScaneBegin, 1);
    QCOMPARE(w.currentSettings().ScaneEnd, 5);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_scanlist::scanCutByPeer()
{
    SimProcess sim;
    // Unit 2 answers late, so the peer goes while its read is in flight.
    QVERIFY(startSim(sim, QJsonObject{{"1", QJsonObject{{"name", "KXS-16DI"}}},
                                      {"2", QJsonObject{{"name", "KX-8AI"},
                                                        {"faults", QJsonArray{QJsonObject{{"address", 200},
                                                                                          {"delay_ms", 3000}}}}}},
                                      {"3", QJsonObject{{"name", "ZRT4AI-M"}}}}));
    const QString list = path(QStringLiteral("cut.txt"));
    QVERIFY(writeFile(list, "OLD ID:9\n"));
    setUp(list, sim.port(), 1, 6);
    ModalDialogHelper dialogs;
    MainWindow w;
    QVERIFY(connectAndWait(w));

    dialogs.answerWith(runScanDialog([&sim](FindModulDialog *dialog) {
        QObject::connect(dialog, &FindModulDialog::sendStatus, dialog, [&sim](const QString &status) {
            // The text names unit 2 and register 0x00C8, which is 200. The zero timer delays the
            // stop until control is back in the event loop, so the simulator is not shut down in
            // the middle of the signal that the scan is emitting.
            if (status == QStringLiteral("Поиск модуля ID: 0x0002 REG: 0x00C8"))
                QTimer::singleShot(0, [&sim] { sim.stop(); });
        });
        runScanDialog()(dialog);
    }));
    action(w, QStringLiteral("&Старт поиска Modbus"))->trigger();
    QVERIFY(dialogs.waitAnswered());

    // Not a scan that found nothing: the list and its file stay, and the
    // user is told why.
    QCOMPARE(items(w), QStringList{"OLD ID:9"});
    QCOMPARE(readFile(list), QByteArray("OLD ID:9\n"));
    QVERIFY(w.runLog().contains(QStringLiteral("Поиск модулей прерван: соединение потеряно")));
    QVERIFY(!w.runLog().contains(QStringLiteral("Поиск закончен")));
    QVERIFY(!w.statusBar()->currentMessage().startsWith(QStringLiteral("Список сканирования")));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_scanlist::scanRefused_data()
{
    QTest::addColumn<bool>("connectFirst");
    QTest::addColumn<QString>("text");

    QTest::newRow("no client") << false << QStringLiteral("Modbus устройство не выбрано");
    QTest::newRow("connection closed") << true << QStringLiteral("Соединение не установлено");
}

void tst_scanlist::scanRefused()
{
    QFETCH(bool, connectFirst);
    QFETCH(QString, text);

    SimProcess sim;
    QVERIFY(startSim(sim, QJsonObject()));
    const QString list = path(QStringLiteral("refused.txt"));
    QVERIFY(writeFile(list, "OLD ID:9\n"));
    setUp(list, sim.port());
    ModalDialogHelper dialogs;
    MainWindow w;
    // Both rows have no open connection but expect different messages: one window never connected,
    // the other connected and then disconnected. The second shows that having had a client is not
    // enough to start a scan.
    if (connectFirst) {
        QVERIFY(connectAndWait(w));
        QVERIFY(disconnectAndWait(w));
    }

    dialogs.answerMessageBox(QMessageBox::Ok);
    action(w, QStringLiteral("&Старт поиска Modbus"))->trigger();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList{"Сканирование модулей"});
    QCOMPARE(dialogs.texts(), QStringList{text});
    QCOMPARE(items(w), QStringList{"OLD ID:9"});
    QCOMPARE(readFile(list), QByteArray("OLD ID:9\n"));
    // The simulator is running and reachable, so an empty log means that the scan was refused
    // before anything was sent.
    QVERIFY(sim.requests().isEmpty());
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// Supplies main() and runs the private slots as tests. The moc include after it is needed because
// the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(tst_scanlist)
#include "tst_scanlist.moc"
