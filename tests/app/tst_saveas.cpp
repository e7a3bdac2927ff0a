#include <QtTest>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>

#include <csignal>
#include <functional>
#include <sys/resource.h>

#include "dialogfixture.h"
#include "editmoduls.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulcatalog.h"
#include "rtuwidget.h"
#include "setupmoduls.h"
#include "testfiles.h"
#include "windowfixture.h"

// A "Сохранить как..." that fails, in every tool that saves "as": the
// failure is told, the old file stays as it was, and the tool keeps its
// file: its next "Сохранить" (where it has one) writes there, never to the
// failed name. The failures: a full disk (the device that is always full),
// a read-only folder, and a file-size limit with the limit's signal at its
// default (in a child process: where that signal ends the program, the
// save ends nothing and is told as failed).
class tst_saveas : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void saveAsFails_data();
    void saveAsFails();

private:
    QTemporaryDir m_dir;
};

namespace {

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// One tool with a file of its own and work not yet saved there.
struct Tool
{
    virtual ~Tool() = default;
    // The old file's bytes, written before the tool opens it.
    virtual QByteArray oldBytes() const = 0;
    virtual void open(const QString &file) = 0;
    // Presses the tool's own "save as" control; the dialogs are answered.
    virtual void saveAs() = 0;
    // The tool's file as it names it.
    virtual QString fileName() const = 0;
    // Its "Сохранить", where it has one (false where it has none).
    virtual bool save() { return false; }
    virtual QWidget *widget() const = 0;
};

struct ScanList : Tool
{
    QByteArray oldBytes() const override { return "ZO-2Z ID:7\n"; }
    void open(const QString &file) override
    {
        writeStore({{"Main/PathListModul", file}});
        w.reset(new MainWindow);
        auto *list = w->findChild<QListWidget *>(QStringLiteral("modulList"));
        for (int id = 1; id <= 40; ++id)
            list->addItem(QStringLiteral("KXS-16DI ID:%1").arg(id));
    }
    void saveAs() override { action(*w, QStringLiteral("&Сохранить как..."))->trigger(); }
    QString fileName() const override { return w->currentSettings().PathListModul; }
    bool save() override
    {
        action(*w, QStringLiteral("&Сохранить"))->trigger();
        return true;
    }
    QWidget *widget() const override { return w.data(); }
    QScopedPointer<MainWindow> w;
};

struct MapEditor : Tool
{
    QByteArray oldBytes() const override
    {
        QByteArray map = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MODULS>\n";
        for (int i = 0; i < 40; ++i)
            map += QStringLiteral(" <Modul Name=\"KX-%1\">\n  <RTU Name=\"Имя модуля\" Addr=\"0x00C8\" Len=\"4\" Reg=\"4\" "
                                  "RW=\"2\" DataT=\"string\"/>\n </Modul>\n")
                       .arg(i)
                       .toUtf8();
        return map + "</MODULS>\n";
    }
    void open(const QString &file) override
    {
        QVERIFY(w.openFile(file));
        auto *view = child<QTreeView>(&w, "treeView");
        emit view->clicked(view->model()->index(0, 0));
        child<QLineEdit>(&w, "edModulName")->setText(QStringLiteral("KX-NEW"));
        child<QPushButton>(&w, "btEditModulname")->click();
        QVERIFY(w.hasUnsavedEdits());
    }
    void saveAs() override { child<QToolButton>(&w, "btSaveFileXml")->click(); }
    QString fileName() const override { return w.filePath(); }
    QWidget *widget() const override { return const_cast<RTUWidget *>(&w); }
    RTUWidget w;
};

const QByteArray Catalogue = R"([{"modul_name": "ZRT 4AI Modbus RTU"}, {"modul_name": "KX 8DI Modbus RTU"}])";

struct CatalogueEditor : Tool
{
    QByteArray oldBytes() const override { return Catalogue; }
    void open(const QString &file) override { w.reset(new SetupModuls(file)); }
    void saveAs() override { child<QPushButton>(w.data(), "btSaveAs")->click(); }
    QString fileName() const override { return w->filePath(); }
    bool save() override
    {
        child<QPushButton>(w.data(), "btSave")->click();
        return true;
    }
    QWidget *widget() const override { return w.data(); }
    QScopedPointer<SetupModuls> w;
};

struct TreeEditor : Tool
{
    QByteArray oldBytes() const override { return Catalogue; }
    void open(const QString &file) override
    {
        QVERIFY(catalog.load(file));
        w.reset(new EditModuls(&catalog));
    }
    void saveAs() override { child<QPushButton>(w.data(), "btSaveXML")->click(); }
    QString fileName() const override { return w->filePath(); }
    bool save() override
    {
        child<QPushButton>(w.data(), "btOK")->click();
        return true;
    }
    QWidget *widget() const override { return w.data(); }
    ModulCatalog catalog;
    QScopedPointer<EditModuls> w;
};

Tool *makeTool(const QString &name)
{
    if (name == QLatin1String("scan list"))
        return new ScanList;
    if (name == QLatin1String("map editor"))
        return new MapEditor;
    if (name == QLatin1String("catalogue editor"))
        return new CatalogueEditor;
    return new TreeEditor;
}

const char *const InChild = "KX_SAVEAS_IN_CHILD";

} // namespace

void tst_saveas::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_saveas::saveAsFails_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("failure");
    for (const char *tool : {"scan list", "map editor", "catalogue editor", "tree editor"}) {
        for (const char *failure : {"full disk", "read-only folder", "file-size limit"})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(tool, failure))) << tool << failure;
    }
}

void tst_saveas::saveAsFails()
{
    QFETCH(QString, tool);
    QFETCH(QString, failure);

    const bool limit = failure == QLatin1String("file-size limit");
    if (limit && !qEnvironmentVariableIsSet(InChild)) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(InChild), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("saveAsFails:") + QString::fromUtf8(QTest::currentDataTag())});
        QVERIFY(child.waitForFinished(600000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit, "the child was ended by a signal");
        QVERIFY2(child.exitCode() == 0, output.constData());
        QVERIFY2(output.contains("PASS   : tst_saveas::saveAsFails("), output.constData());
        return;
    }

    QTemporaryDir folder(m_dir.filePath(QStringLiteral("saveXXXXXX")));
    QVERIFY(folder.isValid());
    QScopedPointer<Tool> t(makeTool(tool));
    const QString old = folder.filePath(QStringLiteral("old"));
    QVERIFY(writeFile(old, t->oldBytes()));
    QString target;
    if (failure == QLatin1String("full disk")) {
        // The map editor adds ".xml" to a name without it.
        if (!QFile::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full");
        target = folder.filePath(QStringLiteral("full.xml"));
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), target));
    } else if (failure == QLatin1String("read-only folder")) {
        const QString readOnly = folder.filePath(QStringLiteral("read-only"));
        QVERIFY(QDir().mkpath(readOnly));
        QVERIFY(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        target = readOnly + QStringLiteral("/new.xml");
        // The superuser writes into any folder whose rights forbid it:
        // the folder of the kernel's objects, where nobody makes a file,
        // then stands for it.
        if (writeFile(readOnly + QStringLiteral("/probe"), "x")) {
            target = QStringLiteral("/sys/kxconfig-saveas-test.xml");
            if (QFile(target).open(QIODevice::WriteOnly)) {
                QFile::remove(target);
                QSKIP("no read-only folder here");
            }
        }
    } else {
        target = folder.filePath(QStringLiteral("new.xml"));
    }

    t->open(old);
    QVERIFY(!QTest::currentTestFailed());
    const QString fileBefore = t->fileName();
    ModalDialogHelper dialogs;
    dialogs.ignoreWidget(t->widget());
    dialogs.answerFile(target);
    dialogs.answerMessageBox(QMessageBox::Ok);
    rlimit before{};
    const QString blocker = folder.filePath(QStringLiteral("blocker"));
    if (limit) {
        // The limit lets the old file be read and nothing of the size of
        // the new one be written; its signal keeps its default. The file
        // dialog writes its own settings as it closes, which the limit
        // would end the child in before the save: meanwhile the settings
        // go nowhere (their folder would be under a file).
        QVERIFY(writeFile(blocker, "x"));
        useSettingsFolder(blocker + QStringLiteral("/config"));
        QVERIFY(getrlimit(RLIMIT_FSIZE, &before) == 0);
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit small = before;
        small.rlim_cur = 16;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    }
    t->saveAs();
    if (limit) {
        setrlimit(RLIMIT_FSIZE, &before);
        useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
    }
    QVERIFY(dialogs.waitAnswered(2));
    const QString told = dialogs.texts().value(1);
    QVERIFY2(told.contains(QStringLiteral("Ошибка записи файла ") + target), qPrintable(told));
    QCOMPARE(dialogs.unexpected(), QStringList());

    // The map editor's status line tells the failure, not the file.
    if (tool == QLatin1String("map editor"))
        QCOMPARE(t->widget()->findChild<QLabel *>(QStringLiteral("lbStatus"))->text(), told);
    QCOMPARE(readTestFile(old), t->oldBytes());
    const bool device = failure == QLatin1String("full disk");
    if (!device)
        QVERIFY(!QFileInfo::exists(target));
    QCOMPARE(t->fileName(), fileBefore);
    if (t->save()) {
        // "Сохранить" writes to the old file, not to the failed one.
        QVERIFY(readTestFile(old) != t->oldBytes());
        if (!device)
            QVERIFY(!QFileInfo::exists(target));
    }
    QCOMPARE(dialogs.unexpected(), QStringList());
    if (tool == QLatin1String("scan list")) {
        // Closed, the window keeps the old file for the next start.
        static_cast<ScanList *>(t.data())->w->close();
        QCOMPARE(QSettings(QStringLiteral("Corvane"), QStringLiteral("KXConfigV22"))
                     .value(QStringLiteral("Main/PathListModul"))
                     .toString(),
                 old);
    }
}

QTEST_MAIN(tst_saveas)
#include "tst_saveas.moc"
