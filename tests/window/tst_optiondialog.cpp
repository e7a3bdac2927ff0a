/*
 * Exercises the option dialog through its widgets, looked up by object name, and checks the record
 * it keeps in connectSettings and the result code it ends with. Most tests load a record with
 * setSettings, act on the widgets, click btSave or leave by another way, then compare the record.
 * File pickers and message boxes are answered through a ModalDialogHelper, whose answers are
 * queued before the click that opens them. The last test goes through MainWindow instead, because
 * the theme's style sheet belongs to the whole application; cleanup resets that sheet between
 * tests.
 */
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <QAction>
#include <QApplication>

#include "dialogfixture.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "optiondialog.h"
#include "windowfixture.h"

namespace {

// Gives the tests a fully populated record. Fields that could be mixed up carry different values:
// the three paths differ, the times are 900, 100 and 8000, and the scan range runs from 3 to 12,
// so swapping any of these in the dialog makes a comparison fail.
ConnectSettings customSettings()
{
    ConnectSettings cs;
    cs.ConnectSerial = false;
    cs.NamePort = QStringLiteral("ttyS4");
    cs.Parity = 1;
    cs.Stop = 2;
    cs.BaudRate = 38400u;
    cs.DataBits = 7;
    cs.FlowControl = 2;
    cs.TcpPort = 1502;
    cs.TcpAddress = QStringLiteral("10.0.0.9");
    cs.TimeOut = 900;
    cs.TimeWrite = 100;
    cs.TimeWait = 8000;
    cs.Retries = 1;
    cs.AutoConnect = true;
    cs.PathListModul = QStringLiteral("/data/list.txt");
    cs.PathRtuFile = QStringLiteral("/data/rtu.xml");
    cs.PathCanFile = QStringLiteral("/data/can.xml");
    cs.ScaneBegin = 3;
    cs.ScaneEnd = 12;
    cs.MainTeam = true;
    cs.PrintPortData = true;
    cs.SaveScane = false;
    return cs;
}

// What the test saw of a file dialog it answered.
struct SeenFileDialog
{
    QString title;
    QString directory;
    QStringList filters;
};

// Queues an answer that records the next file dialog and then picks `path`
// in it (or cancels it when `path` is empty).
void answerFileDialog(ModalDialogHelper &helper, const QString &path, SeenFileDialog *seen)
{
    // The lambda runs later, when a dialog appears, so path is captured by value. Only the pointer
    // to the record is kept, so *seen must outlive the answer; callers declare it as a local and
    // wait for the answer before reading it.
    helper.answerWith([path, seen](QWidget *w) {
        auto *fd = qobject_cast<QFileDialog *>(w);
        // Another kind of window is closed rather than left open, and *seen stays empty, so the
        // caller's later comparison fails.
        if (!fd) {
            w->close();
            return;
        }
        // Recorded before anything is selected, since setDirectory below would replace the
        // starting folder that the tests want to see.
        seen->title = fd->windowTitle();
        seen->directory = fd->directory().absolutePath();
        seen->filters = fd->nameFilters();
        if (path.isEmpty()) {
            fd->reject();
        } else {
            fd->setDirectory(QFileInfo(path).absolutePath());
            fd->selectFile(path);
            // Qt's widget-based file dialog takes the chosen file from this line edit when
            // accepted, so the full path is put there as well. A native dialog has no such child,
            // hence the null check.
            if (auto *edit = fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                edit->setText(path);
            // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
            // the cast only opens access and QFileDialog's own version still runs.
            static_cast<QDialog *>(fd)->accept();
        }
    });
}

} // namespace

class tst_OptionDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void loadsEveryField_data();
    void loadsEveryField();
    void saveStoresWidgetsAndPassesRest();
    void typedPathsStoredAsTyped();
    void exitAndEscapeReturnZero_data();
    void exitAndEscapeReturnZero();
    void filePickers_data();
    void filePickers();
    void pickerStartsAtRecordPath();
    void cancelledPickerChangesNothing();
    void themeChangeToldOnSave_data();
    void themeChangeToldOnSave();

private:
    // Shared by all tests for the settings folder and the files to pick. It is deleted with the
    // test object, so the files last for the whole run.
    QTemporaryDir m_dir;
};

void tst_OptionDialog::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    // The folder lies inside m_dir, which is why the directory is verified first.
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

// A main window of the dark theme laid it over the program.
void tst_OptionDialog::cleanup()
{
    // Qt Test calls this after each data row, not just after each function. Without it the sheet
    // of "dark to standard" would still be set when "standard kept" checks that a light start
    // leaves it empty.
    qApp->setStyleSheet(QString());
}

void tst_OptionDialog::loadsEveryField_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("printPort");
    QTest::addColumn<bool>("saveScane");

    // The two rows give every flag both values. The check box flags are always opposite, so a
    // dialog that exchanged them would fail in either row.
    QTest::newRow("dark, print") << true << true << false;
    QTest::newRow("light, save") << false << false << true;
}

void tst_OptionDialog::loadsEveryField()
{
    QFETCH(bool, dark);
    QFETCH(bool, printPort);
    QFETCH(bool, saveScane);

    ConnectSettings cs = customSettings();
    cs.MainTeam = dark;
    cs.PrintPortData = printPort;
    cs.SaveScane = saveScane;
    OptionDialog dialog;
    dialog.setSettings(cs);

    QComboBox *team = child<QComboBox>(&dialog, "teamCombo");
    // Index 0 is the light theme and index 1 the dark one; the other tests rely on this order when
    // they set the index or press arrow keys.
    QCOMPARE(team->currentIndex(), dark ? 1 : 0);
    QCOMPARE(team->currentText(), dark ? QString("Темная") : QString("Светлая (Стандарт)"));
    QCOMPARE(child<QLineEdit>(&dialog, "edPathListFile")->text(), cs.PathListModul);
    QCOMPARE(child<QLineEdit>(&dialog, "edPathRtuFile")->text(), cs.PathRtuFile);
    QCOMPARE(child<QLineEdit>(&dialog, "edPathCanFile")->text(), cs.PathCanFile);
    QCOMPARE(child<QCheckBox>(&dialog, "chkPrintPort")->isChecked(), printPort);
    QCOMPARE(child<QCheckBox>(&dialog, "chkSaveScane")->isChecked(), saveScane);

    // Saving untouched widgets gives back the same flags.
    child<QPushButton>(&dialog, "btSave")->click();
    // The dialog was never shown or executed here, yet the click on btSave still sets the result
    // and fills connectSettings.
    QCOMPARE(dialog.result(), 1);
    QCOMPARE(dialog.connectSettings.MainTeam, dark);
    QCOMPARE(dialog.connectSettings.PrintPortData, printPort);
    QCOMPARE(dialog.connectSettings.SaveScane, saveScane);
}

void tst_OptionDialog::saveStoresWidgetsAndPassesRest()
{
    const ConnectSettings in = customSettings();
    OptionDialog dialog;
    dialog.setSettings(in);

    // Each value set here differs from the loaded one: the theme and chkPrintPort go from true to
    // false, chkSaveScane from false to true, and all three paths change. A dialog that handed
    // back its loaded record would fail on each of them.
    const int result = execWith(dialog, [](QWidget *w) {
        child<QComboBox>(w, "teamCombo")->setCurrentIndex(0);
        child<QLineEdit>(w, "edPathListFile")->setText("/other/list.txt");
        child<QLineEdit>(w, "edPathRtuFile")->setText("/other/rtu.xml");
        child<QLineEdit>(w, "edPathCanFile")->setText("/other/can.xml");
        child<QCheckBox>(w, "chkPrintPort")->setChecked(false);
        child<QCheckBox>(w, "chkSaveScane")->setChecked(true);
        child<QPushButton>(w, "btSave")->click();
    });
    QCOMPARE(result, 1);

    // A reference into the dialog, valid because the dialog is still alive after its event loop
    // has ended.
    const ConnectSettings &out = dialog.connectSettings;
    QCOMPARE(out.MainTeam, false);
    QCOMPARE(out.PathListModul, QString("/other/list.txt"));
    QCOMPARE(out.PathRtuFile, QString("/other/rtu.xml"));
    QCOMPARE(out.PathCanFile, QString("/other/can.xml"));
    QCOMPARE(out.PrintPortData, false);
    QCOMPARE(out.SaveScane, true);

    // The port parameters and the scan range pass through.
    QCOMPARE(out.ConnectSerial, in.ConnectSerial);
    QCOMPARE(out.NamePort, in.NamePort);
    QCOMPARE(out.Parity, in.Parity);
    QCOMPARE(out.Stop, in.Stop);
    QCOMPARE(out.BaudRate, in.BaudRate);
    QCOMPARE(out.DataBits, in.DataBits);
    QCOMPARE(out.FlowControl, in.FlowControl);
    QCOMPARE(out.TcpPort, in.TcpPort);
    QCOMPARE(out.TcpAddress, in.TcpAddress);
    QCOMPARE(out.TimeOut, in.TimeOut);
    QCOMPARE(out.TimeWrite, in.TimeWrite);
    QCOMPARE(out.TimeWait, in.TimeWait);
    QCOMPARE(out.Retries, in.Retries);
    QCOMPARE(out.AutoConnect, in.AutoConnect);
    QCOMPARE(out.ScaneBegin, in.ScaneBegin);
    QCOMPARE(out.ScaneEnd, in.ScaneEnd);
}

// Paths are stored without trimming or checking that they exist: an emptied edit gives an empty
// path, a missing folder is accepted, and the two leading spaces and the trailing one survive.
void tst_OptionDialog::typedPathsStoredAsTyped()
{
    OptionDialog dialog;
    dialog.setSettings(customSettings());
    child<QComboBox>(&dialog, "teamCombo")->setCurrentIndex(1);
    child<QLineEdit>(&dialog, "edPathListFile")->clear();
    child<QLineEdit>(&dialog, "edPathRtuFile")->setText("no such dir/ и файл.xml");
    child<QLineEdit>(&dialog, "edPathCanFile")->setText("  spaced.xml ");
    child<QPushButton>(&dialog, "btSave")->click();

    QCOMPARE(dialog.connectSettings.MainTeam, true);
    QCOMPARE(dialog.connectSettings.PathListModul, QString());
    QCOMPARE(dialog.connectSettings.PathRtuFile, QString("no such dir/ и файл.xml"));
    QCOMPARE(dialog.connectSettings.PathCanFile, QString("  spaced.xml "));
}

void tst_OptionDialog::exitAndEscapeReturnZero_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Выход") << false;
    QTest::newRow("Escape") << true;
}

void tst_OptionDialog::exitAndEscapeReturnZero()
{
    QFETCH(bool, escape);

    OptionDialog dialog;
    dialog.setSettings(customSettings());
    const int result = execWith(dialog, [escape](QWidget *w) {
        // Typed first so that leaving without saving has something to discard; the record must
        // still hold /data/list.txt afterwards.
        child<QLineEdit>(w, "edPathListFile")->setText("/typed/list.txt");
        if (escape)
            QTest::keyClick(w, Qt::Key_Escape);
        else
            child<QPushButton>(w, "btCancel")->click();
    });
    QCOMPARE(result, 0);
    QCOMPARE(dialog.connectSettings.PathListModul, QString("/data/list.txt"));
}

void tst_OptionDialog::filePickers_data()
{
    // The button and edit columns hold object names, which pair each picker with the line edit it
    // fills. The filter column is the complete name filter expected, not a part of it.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("fileName");

    QTest::newRow("scan list") << "btOpenListFile" << "edPathListFile"
                               << "Файл списка модулей сети Modbus" << "*.txt" << "moduls.txt";
    QTest::newRow("register map") << "btOpenRtuFile" << "edPathRtuFile"
                                  << "Файл конфигураций Modbus RTU" << "*.xml" << "rtu map.xml";
    QTest::newRow("object dictionary") << "btOpenCanFile" << "edPathCanFile"
                                       << "Файл конфигураций CANopen" << "*.xml" << "canopen.xml";
}

void tst_OptionDialog::filePickers()
{
    QFETCH(QString, button);
    QFETCH(QString, edit);
    QFETCH(QString, caption);
    QFETCH(QString, filter);
    QFETCH(QString, fileName);

    QVERIFY(m_dir.isValid());
    const QString picked = m_dir.filePath(fileName);
    // Creates an empty file so that the picker is given a path that exists. The name "rtu map.xml"
    // also covers a path with a space.
    QFile file(picked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    const ConnectSettings in = customSettings();
    OptionDialog dialog;
    dialog.setSettings(in);
    dialog.show();

    ModalDialogHelper helper;
    // Queued before the click, because a modal picker can hold click() until it is closed.
    helper.answerFile(picked);
    child<QToolButton>(&dialog, button)->click();
    QVERIFY(helper.waitAnswered());
    // value(0) yields an empty string if no title was recorded, so the comparison fails instead of
    // reading past the end of the list.
    QCOMPARE(helper.titles().value(0), caption);
    QVERIFY(helper.unexpected().isEmpty());
    QCOMPARE(child<QLineEdit>(&dialog, edit)->text(), picked);

    // The other two paths are untouched; saving stores the picked one.
    child<QPushButton>(&dialog, "btSave")->click();
    const ConnectSettings &out = dialog.connectSettings;
    // In the "register map" row, for example, only PathRtuFile must equal the picked file, while
    // the other two keep their /data paths.
    QCOMPARE(out.PathListModul, edit == "edPathListFile" ? picked : in.PathListModul);
    QCOMPARE(out.PathRtuFile, edit == "edPathRtuFile" ? picked : in.PathRtuFile);
    QCOMPARE(out.PathCanFile, edit == "edPathCanFile" ? picked : in.PathCanFile);

    // The dialog offers the caption's filter only.
    SeenFileDialog seen;
    // The empty path makes the answer cancel the picker, so this second opening only records the
    // filters.
    answerFileDialog(helper, QString(), &seen);
    child<QToolButton>(&dialog, button)->click();
    QVERIFY(helper.waitAnswered());
    // Compares with a one-entry list, so an additional filter such as "all files" would fail.
    QCOMPARE(seen.filters, QStringList(filter));
}

// The picker's starting folder follows the loaded record and then the last pick. Three sibling
// folders, loaded, typed and picked, tell the possible sources apart.
void tst_OptionDialog::pickerStartsAtRecordPath()
{
    QVERIFY(m_dir.isValid());
    QDir root(m_dir.path());
    QVERIFY(root.mkpath("loaded"));
    QVERIFY(root.mkpath("typed"));
    QVERIFY(root.mkpath("picked"));
    for (const char *f : {"loaded/list.txt", "picked/new.txt"}) {
        // Each file is closed by its destructor at the end of the pass. Nothing is created in the
        // folder "typed", as its path is only entered as text.
        QFile file(root.filePath(f));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    ConnectSettings cs;
    cs.PathListModul = root.filePath("loaded/list.txt");
    OptionDialog dialog;
    dialog.setSettings(cs);
    dialog.show();

    // Text typed into the line edit does not move the picker's start.
    child<QLineEdit>(&dialog, "edPathListFile")->setText(root.filePath("typed/x.txt"));
    ModalDialogHelper helper;
    SeenFileDialog first;
    answerFileDialog(helper, root.filePath("picked/new.txt"), &first);
    child<QToolButton>(&dialog, "btOpenListFile")->click();
    QVERIFY(helper.waitAnswered());
    QCOMPARE(first.directory, root.filePath("loaded"));
    QCOMPARE(child<QLineEdit>(&dialog, "edPathListFile")->text(), root.filePath("picked/new.txt"));

    // The next picker starts where the last pick was.
    SeenFileDialog second;
    answerFileDialog(helper, QString(), &second);
    child<QToolButton>(&dialog, "btOpenListFile")->click();
    QVERIFY(helper.waitAnswered());
    // btSave was never clicked, so the pick alone has moved the starting folder.
    QCOMPARE(second.directory, root.filePath("picked"));
}

void tst_OptionDialog::cancelledPickerChangesNothing()
{
    const ConnectSettings in = customSettings();
    OptionDialog dialog;
    dialog.setSettings(in);
    dialog.show();

    ModalDialogHelper helper;
    for (const char *button : {"btOpenListFile", "btOpenRtuFile", "btOpenCanFile"}) {
        // One cancel is queued for each click, and waiting inside the loop keeps the pickers from
        // overlapping.
        helper.cancel();
        child<QToolButton>(&dialog, button)->click();
        QVERIFY(helper.waitAnswered());
    }
    QCOMPARE(child<QLineEdit>(&dialog, "edPathListFile")->text(), in.PathListModul);
    QCOMPARE(child<QLineEdit>(&dialog, "edPathRtuFile")->text(), in.PathRtuFile);
    QCOMPARE(child<QLineEdit>(&dialog, "edPathCanFile")->text(), in.PathCanFile);

    // Saving after the cancels shows that the record kept its paths too, not just the line edits.
    child<QPushButton>(&dialog, "btSave")->click();
    QCOMPARE(dialog.connectSettings.PathListModul, in.PathListModul);
    QCOMPARE(dialog.connectSettings.PathRtuFile, in.PathRtuFile);
    QCOMPARE(dialog.connectSettings.PathCanFile, in.PathCanFile);
}

void tst_OptionDialog::themeChangeToldOnSave_data()
{
    QTest::addColumn<bool>("dark");   // the theme the program started with
    QTest::addColumn<int>("key");     // pressed in the theme box
    QTest::addColumn<bool>("told");

    // Down moves from index 0 to 1 and Up from 1 to 0, while Up at 0 and Down at 1 have nowhere to
    // go. So told is true exactly when the key changes the selection.
    QTest::newRow("standard to dark") << false << int(Qt::Key_Down) << true;
    QTest::newRow("dark to standard") << true << int(Qt::Key_Up) << true;
    QTest::newRow("standard kept") << false << int(Qt::Key_Up) << false;
    QTest::newRow("dark kept") << true << int(Qt::Key_Down) << false;
}

// The theme is laid over the program as it starts: "Сохранить" with
// another theme chosen says that it changes after a restart, and the
// program looks as before until then.
void tst_OptionDialog::themeChangeToldOnSave()
{
    QFETCH(bool, dark);
    QFETCH(int, key);
    QFETCH(bool, told);

    clearSettingsStore();
    // The theme must be in the store before the MainWindow is constructed, since the style sheet
    // is checked straight after that.
    writeStore({{QStringLiteral("Main/MainTeam"), dark}});
    MainWindow w;
    const QString sheet = qApp->styleSheet();
    QCOMPARE(sheet.isEmpty(), !dark);

    ModalDialogHelper dialogs;
    dialogs.answerWith([key](QWidget *widget) {
        auto *team = child<QComboBox>(widget, "teamCombo");
        team->setFocus();
        QTest::keyClick(team, Qt::Key(key));
        child<QPushButton>(widget, "btSave")->click();
    });
    // The notice comes after btSave is clicked, so its answer is queued second, and only in rows
    // where the notice is expected.
    if (told)
        dialogs.answerMessageBox(QMessageBox::Ok);
    action(w, QStringLiteral("&Параметры"))->trigger();
    QVERIFY(dialogs.waitAnswered(1));
    const QString notice = QStringLiteral("Тема оформления изменится после перезапуска программы");
    // Polls, because waitAnswered(1) asks for one answer only and the notice may come after it.
    QTRY_COMPARE(dialogs.texts().count(notice), told ? 1 : 0);
    // The option dialog and the notice share this title, so a told row counts two and the others
    // one.
    QCOMPARE(dialogs.titles().count(QStringLiteral("Параметры")), told ? 2 : 1);
    QCOMPARE(dialogs.unexpected(), QStringList());
    // The chosen theme is recorded at once, even though the look stays. A dark start with told set
    // gives false, a light start with told set gives true, and without a change the value equals
    // dark.
    QCOMPARE(w.currentSettings().MainTeam, dark != told);
    QCOMPARE(qApp->styleSheet(), sheet);
}

// Generates main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_MAIN(tst_OptionDialog)
#include "tst_optiondialog.moc"
