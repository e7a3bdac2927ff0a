/*
 * Tests the module catalogue editor through its widgets. A test opens an Editor on a JSON file,
 * sets the combo boxes or clicks a row, presses buttons, then checks the list, the records in
 * memory and the file. Add and Edit change only the records in memory; Save writes them out.
 * Message and file boxes are modal, so their answers are queued on a ModalDialogHelper before the
 * action that opens them. The tests share one temporary folder and keep apart by file name.
 */
#include <QtTest>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include "dialogfixture.h"
#include "modaldialoghelper.h"
#include "modulcatalog.h"
#include "setupmoduls.h"

namespace {

// compose() with series 1, "8" pins and kind 1 builds Kx8di; "16" pins and kind 2 build Kx16do.
// Row numbers in the tests rely on Kx16do sorting first, because '1' comes before '8'.
const QString Kx8di = QStringLiteral("KX 8DI Modbus RTU");
const QString Kx16do = QStringLiteral("KX 16DO Modbus RTU");
// Compared with the whole text of the message box, so it must match the dialog's string character
// for character.
const QString NotSelected = QStringLiteral("Модуль не вывбран, выберите имя модуля");

// A file that cannot be opened gives an empty array, the same result as an empty file.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A short write counts as failure. The QFile destructor closes the file, so the data can be read
// back once this returns.
bool writeAll(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// A catalogue file of records given as JSON objects.
bool writeCatalog(const QString &path, const QList<QJsonObject> &records)
{
    // Records keep the order given, which lets a test write an unsorted file and check the
    // sorting.
    QJsonArray array;
    for (const QJsonObject &object : records)
        array.append(object);
    return writeAll(path, QJsonDocument(array).toJson());
}

// The pin count and kind are not derived from the name. The defaults fit Kx8di; a test that looks
// at the boxes of Kx16do has to pass 16 and 2 itself.
QJsonObject named(const QString &name, int mainPins = 8, int mainType = 1)
{
    return QJsonObject{{"modul_name", name}, {"modul_seria", 1}, {"interface", 1},
                       {"main_pins", mainPins}, {"main_type", mainType}};
}

// Returns names in file order, without sorting. A missing file or one that is not a JSON array
// gives an empty list, and a record without a name gives an empty string.
QStringList savedNames(const QString &path)
{
    QStringList result;
    const QJsonArray array = QJsonDocument::fromJson(readAll(path)).array();
    for (const QJsonValue &value : array)
        result << value.toObject().value("modul_name").toString();
    return result;
}

QStringList rows(QListWidget *list)
{
    QStringList result;
    for (int i = 0; i < list->count(); ++i)
        result << list->item(i)->text();
    return result;
}

// The catalogue editor, shown, with the accessors a test needs.
struct Editor
{
    // Opening a malformed file raises a message box before this constructor returns, so a test
    // that expects one must queue the answer before it creates the Editor.
    explicit Editor(const QString &path)
        : dialog(path)
    {
        dialog.show();
    }

    QComboBox *combo(const char *name) { return child<QComboBox>(&dialog, name); }
    QListWidget *list() { return child<QListWidget>(&dialog, "mList"); }
    QCheckBox *realise() { return child<QCheckBox>(&dialog, "chkRealise"); }
    void click(const char *button) { child<QPushButton>(&dialog, button)->click(); }
    QString name() { return child<QLabel>(&dialog, "labName")->text(); }

    // Selects a row with a real mouse click. A QVERIFY failure here leaves only this function; the
    // calling test goes on, already marked as failed.
    void clickRow(int row)
    {
        QListWidget *l = list();
        QListWidgetItem *item = l->item(row);
        QVERIFY(item);
        // The click position is in viewport coordinates, so the row has to be scrolled into view
        // first or the click would miss it.
        l->scrollToItem(item);
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(item).center());
    }

    // Series, main pins, main kind, other pins, other kind, display, protocol.
    void compose(int seria, const QString &mainPins, int mainType, const QString &otherPins,
                 int otherType, int display, int interfaceType)
    {
        combo("cbSeria")->setCurrentIndex(seria);
        // Pin counts are chosen by their text and the other boxes by index. On a box that is not
        // editable, setCurrentText() leaves the selection as it was when no item matches.
        combo("cbMainPins")->setCurrentText(mainPins);
        combo("cbMainType")->setCurrentIndex(mainType);
        combo("cbOtherPins")->setCurrentText(otherPins);
        combo("cbOtherType")->setCurrentIndex(otherType);
        combo("cbDisplay")->setCurrentIndex(display);
        combo("cbInterface")->setCurrentIndex(interfaceType);
    }

    // Press a button that asks once; `answer` answers the box.
    void clickAnswering(const char *button, QMessageBox::StandardButton answer,
                        const QString &title, const QString &text)
    {
        // The helper has to be armed before the click, because the box runs its own event loop
        // inside click(). Being local, it records just this one box, so the lists below also prove
        // that no second box appeared.
        ModalDialogHelper dialogs;
        dialogs.answerMessageBox(answer);
        click(button);
        QVERIFY(dialogs.waitAnswered());
        QCOMPARE(dialogs.titles(), QStringList{title});
        QCOMPARE(dialogs.texts(), QStringList{text});
    }

    SetupModuls dialog;
};

} // namespace

// Qt Test pairs each slot ending in _data with the slot of the same name and runs that slot once
// per row.
class tst_setupmoduls : public QObject
{
    Q_OBJECT

private slots:
    void opensWithSortedCatalogue();
    void composesName_data();
    void composesName();
    void addRefusals_data();
    void addRefusals();
    void addShowsSorted();
    void editIntoAnotherNameRefused();
    void editKeepsFlagAndUnknownValues();
    void editKeepsUnlistedParts();
    void editRecordWithCaseTwin();
    void deleteEntry_data();
    void deleteEntry();
    void editKeyTogglesFlag();
    void duplicateNamesListedAndSaved();
    void saveAsCancelledKeepsPath();
    void saveWithoutPathAsks();
    void openMakesFileTheSaveTarget();
    void openFailureChangesNothing();
    void unwritableTargetKeepsDialogOpen();
    void malformedFileWarnsAndIsKept();

private:
    // Removed with its contents when the test object is destroyed. The name none.json is used for
    // a file that is never written, so an editor opened on it starts empty.
    QTemporaryDir dir;
};

void tst_setupmoduls::opensWithSortedCatalogue()
{
    const QString path = dir.filePath("open.json");
    // The file lists 8DI first, so the order expected below can only come from sorting.
    QVERIFY(writeCatalog(path, {named(Kx8di), named(Kx16do, 16, 2)}));
    Editor editor(path);
    QCOMPARE(editor.dialog.windowTitle(), QString("Список модулей"));
    QCOMPARE(editor.name(), QString("Модуль:"));
    QCOMPARE(rows(editor.list()), (QStringList{Kx16do, Kx8di}));
    // Item 0 is a blank, so series index 1 means KX and index 2 means KXS throughout these tests.
    QCOMPARE(comboItems(editor.combo("cbSeria")), (QStringList{" ", "KX", "KXS", "ZRT"}));
    QCOMPARE(editor.combo("cbMainType")->count(), 15);
    QCOMPARE(editor.combo("cbInterface")->itemText(1), QString("Modbus RTU"));
    QVERIFY(!editor.realise()->isEnabled());
}

void tst_setupmoduls::composesName_data()
{
    QTest::addColumn<int>("seria");
    QTest::addColumn<QString>("mainPins");
    QTest::addColumn<int>("mainType");
    QTest::addColumn<QString>("otherPins");
    QTest::addColumn<int>("otherType");
    QTest::addColumn<int>("display");
    QTest::addColumn<int>("interfaceType");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("otherTypeEnabled");

    // With "0" other pins the other kind is left out of the name and its box is disabled, even
    // though index 6 is passed.
    QTest::newRow("main pins only") << 1 << "8" << 1 << "0" << 6 << 0 << 1 << Kx8di << false;
    // Four other pins of kind index 6 give "4R", and display index 1 appends "-D".
    QTest::newRow("relays and display")
        << 1 << "8" << 1 << "4" << 6 << 1 << 1 << "KX 8DI 4R-D Modbus RTU" << true;
    // The blank series item is itself a space and the separator adds another, hence two leading
    // spaces.
    QTest::newRow("blank series") << 0 << "8" << 1 << "0" << 0 << 0 << 1 << "  8DI Modbus RTU"
                                  << false;
    QTest::newRow("long kind code")
        << 2 << "4" << 8 << "2" << 13 << 0 << 2 << "KXS 4RTD 2W Modbus TCP" << true;
}

void tst_setupmoduls::composesName()
{
    QFETCH(int, seria);
    QFETCH(QString, mainPins);
    QFETCH(int, mainType);
    QFETCH(QString, otherPins);
    QFETCH(int, otherType);
    QFETCH(int, display);
    QFETCH(int, interfaceType);
    QFETCH(QString, name);
    QFETCH(bool, otherTypeEnabled);

    Editor editor(dir.filePath("none.json"));
    editor.compose(seria, mainPins, mainType, otherPins, otherType, display, interfaceType);
    QCOMPARE(editor.name(), "Модуль: " + name);
    QCOMPARE(editor.combo("cbOtherType")->isEnabled(), otherTypeEnabled);

    // The composed name is what Add stores.
    editor.click("btAdd");
    QCOMPARE(rows(editor.list()), QStringList{name});
    const ModulDescription *added = editor.dialog.modulCatalog()->at(0);
    // Series and protocol are stored as box indexes, while pin counts are stored as the number
    // shown, so "8" becomes 8.
    QCOMPARE(added->seria, seria);
    QCOMPARE(added->mainPins, mainPins.toInt());
    QCOMPARE(added->otherPins, otherPins.toInt());
    QCOMPARE(added->display, display == 1);
    QCOMPARE(added->interfaceType, interfaceType);
}

void tst_setupmoduls::addRefusals_data()
{
    QTest::addColumn<QString>("inFile");
    QTest::addColumn<bool>("compose");
    QTest::addColumn<QString>("text");

    // The boxes are left untouched here, so Add is pressed before a name has been composed.
    QTest::newRow("no name built") << QString() << false << "Имя модуля не задано";
    QTest::newRow("same name") << Kx8di << true << "Модуль уже существует!!!";
    // Names are compared without regard to letter case when a record is added.
    QTest::newRow("name in other case") << "kx 8di MODBUS rtu" << true
                                        << "Модуль уже существует!!!";
}

void tst_setupmoduls::addRefusals()
{
    QFETCH(QString, inFile);
    QFETCH(bool, compose);
    QFETCH(QString, text);

    const QString path = dir.filePath("refusals.json");
    QList<QJsonObject> records;
    if (!inFile.isEmpty())
        records << named(inFile);
    QVERIFY(writeCatalog(path, records));

    Editor editor(path);
    if (compose)
        editor.compose(1, "8", 1, "0", 0, 0, 1);
    // The list is compared with its state before the press, and the record count with the same
    // list, so a refused Add may change neither the view nor the catalogue.
    const QStringList before = rows(editor.list());
    editor.clickAnswering("btAdd", QMessageBox::Ok, "Добавление модуля", text);
    QCOMPARE(rows(editor.list()), before);
    QCOMPARE(editor.dialog.modulCatalog()->count(), before.size());
}

void tst_setupmoduls::addShowsSorted()
{
    const QString path = dir.filePath("add.json");
    QVERIFY(writeCatalog(path, {named("ZRT 4AI Modbus RTU"), named("KX 16DO Modbus RTU")}));
    Editor editor(path);
    editor.compose(1, "8", 1, "0", 0, 0, 1);
    editor.click("btAdd");
    QCOMPARE(rows(editor.list()), (QStringList{Kx16do, Kx8di, "ZRT 4AI Modbus RTU"}));
    // Nothing reaches the file before Save.
    QCOMPARE(savedNames(path), (QStringList{"ZRT 4AI Modbus RTU", Kx16do}));
}

void tst_setupmoduls::editIntoAnotherNameRefused()
{
    const QString path = dir.filePath("edit.json");
    QVERIFY(writeCatalog(path, {named(Kx8di), named(Kx16do, 16, 2)}));
    Editor editor(path);

    // Nothing has been clicked yet, so Edit must ask for a selection instead of touching a record.
    editor.clickAnswering("btEdit", QMessageBox::Ok, "Редактирорвание модуля", NotSelected);

    editor.clickRow(0);   // KX 16DO
    QCOMPARE(editor.name(), "Модуль: " + Kx16do);
    // Changing 16 to 8 pins and kind 2 to 1 composes exactly the name of the other record, which
    // must be refused.
    editor.combo("cbMainPins")->setCurrentText("8");
    editor.combo("cbMainType")->setCurrentIndex(1);
    editor.clickAnswering("btEdit", QMessageBox::Ok, "Редактирорвание модуля",
                          "Модуль уже существует!!!");
    // This pointer is used again after the successful edit below, so the test also relies on the
    // record staying in place when the list is sorted again.
    const ModulDescription *record = editor.dialog.modulCatalog()->at(0);
    QCOMPARE(record->name, Kx16do);
    QCOMPARE(record->mainPins, 16);

    // Into a free name the record changes and the list is sorted again.
    editor.combo("cbMainPins")->setCurrentText("32");
    editor.click("btEdit");
    QCOMPARE(record->name, QString("KX 32DI Modbus RTU"));
    QCOMPARE(record->mainPins, 32);
    QCOMPARE(rows(editor.list()), (QStringList{"KX 32DI Modbus RTU", Kx8di}));
}

void tst_setupmoduls::editKeepsFlagAndUnknownValues()
{
    const QString path = dir.filePath("flag.json");
    QJsonObject odd = named("KX 5?? Modbus RTU", 5, 1);
    // Series 9 and pin count 5 are not among the box items, so the record cannot be rebuilt from
    // the boxes alone.
    odd["modul_seria"] = 9;
    odd["realised"] = true;
    QJsonObject plain = named(Kx8di);
    QVERIFY(writeCatalog(path, {odd, plain}));
    Editor editor(path);

    // Row 1 is clicked before row 0 so that the check box has to follow the selection from clear
    // to set, and back to clear further down.
    editor.clickRow(1);   // KX 8DI, not realised
    QVERIFY(!editor.realise()->isChecked());
    editor.clickRow(0);   // realised, values outside the boxes
    QVERIFY(editor.realise()->isChecked());
    QCOMPARE(editor.combo("cbSeria")->currentIndex(), -1);
    QCOMPARE(editor.combo("cbMainPins")->currentIndex(), -1);

    // No box has been changed, so Edit must keep 9 and 5 even though both boxes stand at index -1.
    editor.click("btEdit");
    const ModulDescription *record = editor.dialog.modulCatalog()->find(editor.list()->item(0)->text());
    QVERIFY(record);
    QVERIFY(record->realised);
    QCOMPARE(record->seria, 9);
    QCOMPARE(record->mainPins, 5);

    editor.clickRow(1);
    QVERIFY(!editor.realise()->isChecked());
    // The previous edit was on a realised record; its flag must not carry over to this one.
    editor.click("btEdit");
    QVERIFY(!editor.dialog.modulCatalog()->at(1)->realised);
}

// A pin count the boxes do not list stays in the record and in its name,
// whether the name is left alone or another part of it changes.
void tst_setupmoduls::editKeepsUnlistedParts()
{
    const QString path = dir.filePath("unlisted.json");
    const QString kx5di = QStringLiteral("KX 5DI Modbus RTU");
    QVERIFY(writeCatalog(path, {named(kx5di, 5, 1), named(Kx16do, 16, 2)}));
    Editor editor(path);

    editor.clickRow(1);   // KX 5DI
    QCOMPARE(editor.combo("cbMainPins")->currentIndex(), -1);
    QCOMPARE(editor.name(), "Модуль: " + kx5di);
    // The box starts out disabled for the user, but setChecked() works on a disabled widget, so no
    // key press is needed first.
    editor.realise()->setChecked(true);
    editor.click("btEdit");
    const ModulDescription *record = editor.dialog.modulCatalog()->find(kx5di);
    QVERIFY(record);
    QVERIFY(record->realised);
    QCOMPARE(record->mainPins, 5);

    // Another part changed: the unlisted count is kept in the new name.
    editor.combo("cbInterface")->setCurrentIndex(2);
    QCOMPARE(editor.name(), QString("Модуль: KX 5DI Modbus TCP"));
    editor.click("btEdit");
    QCOMPARE(record->name, QString("KX 5DI Modbus TCP"));
    QCOMPARE(record->mainPins, 5);
    QCOMPARE(record->interfaceType, 2);
    QCOMPARE(rows(editor.list()), (QStringList{Kx16do, "KX 5DI Modbus TCP"}));

    // A record added from these boxes carries the count its name shows.
    editor.combo("cbInterface")->setCurrentIndex(1);
    editor.click("btAdd");
    const ModulDescription *added = editor.dialog.modulCatalog()->find(kx5di);
    QVERIFY(added);
    QCOMPARE(added->mainPins, 5);

    editor.click("btSave");
    QCOMPARE(savedNames(path), (QStringList{Kx16do, kx5di, "KX 5DI Modbus TCP"}));
}

// A record whose name differs from another's only in letter case can be
// edited; it keeps its own name until the user changes it, and may not
// take the other's.
void tst_setupmoduls::editRecordWithCaseTwin()
{
    const QString path = dir.filePath("twins.json");
    const QString lower = QStringLiteral("kx 8di modbus rtu");
    QVERIFY(writeCatalog(path, {named(Kx8di), named(lower)}));
    Editor editor(path);
    QCOMPARE(rows(editor.list()), (QStringList{Kx8di, lower}));

    editor.clickRow(1);
    // find() must return the record with this exact spelling; the checks below tell the two twins
    // apart by it.
    ModulDescription *twin = editor.dialog.modulCatalog()->find(lower);
    QVERIFY(twin);
    editor.realise()->setChecked(true);
    {
        // This helper is here to catch boxes that should not appear. The block ends its life
        // before clickAnswering() creates a helper of its own.
        ModalDialogHelper dialogs;
        editor.click("btEdit");
        // The boxes alone would compose "KX 8DI Modbus RTU", yet the name stays in lower case
        // because only the flag was changed.
        QCOMPARE(twin->name, lower);
        QVERIFY(twin->realised);
        QVERIFY(!editor.dialog.modulCatalog()->find(Kx8di)->realised);

        // Into a free name it goes.
        editor.combo("cbMainPins")->setCurrentText("16");
        editor.click("btEdit");
        QCOMPARE(twin->name, QString("KX 16DI Modbus RTU"));
        QVERIFY(dialogs.unexpected().isEmpty());
    }
    // Into the other's it may not.
    editor.combo("cbMainPins")->setCurrentText("8");
    editor.clickAnswering("btEdit", QMessageBox::Ok, "Редактирорвание модуля", "Модуль уже существует!!!");
    QCOMPARE(twin->name, QString("KX 16DI Modbus RTU"));
    // A refused edit writes no field: the box shows 8 while the record keeps 16.
    QCOMPARE(twin->mainPins, 16);
}

void tst_setupmoduls::deleteEntry_data()
{
    // The button is carried as an int, a type Qt Test columns take without registration, and is
    // cast back in the test.
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("remaining");

    QTest::newRow("yes") << int(QMessageBox::Yes) << QStringList{Kx8di};
    QTest::newRow("no") << int(QMessageBox::No) << QStringList{Kx16do, Kx8di};
}

void tst_setupmoduls::deleteEntry()
{
    QFETCH(int, answer);
    QFETCH(QStringList, remaining);

    const QString path = dir.filePath("delete.json");
    QVERIFY(writeCatalog(path, {named(Kx8di), named(Kx16do, 16, 2)}));
    Editor editor(path);
    editor.clickAnswering("btDelete", QMessageBox::Ok, "Удаление модуля", NotSelected);

    // Row 0 is Kx16do after sorting, although it was written second.
    editor.clickRow(0);
    editor.clickAnswering("btDelete", QMessageBox::StandardButton(answer), "Удаление модуля",
                          "Удалить модуль из справочника?");
    QCOMPARE(rows(editor.list()), remaining);
    // After "No" the record stays, and so the checks on a lost selection apply only to "Yes".
    if (answer != QMessageBox::Yes)
        return;

    // The removed record is no longer selected: Edit and Delete say so.
    editor.clickAnswering("btEdit", QMessageBox::Ok, "Редактирорвание модуля", NotSelected);
    editor.clickAnswering("btDelete", QMessageBox::Ok, "Удаление модуля", NotSelected);
    QCOMPARE(rows(editor.list()), remaining);
    QCOMPARE(editor.dialog.modulCatalog()->at(0)->name, Kx8di);
}

void tst_setupmoduls::editKeyTogglesFlag()
{
    Editor editor(dir.filePath("none.json"));
    // Qt shortcuts fire only in the active window, so the dialog is activated and waited for
    // before the key is sent.
    QApplication::setActiveWindow(&editor.dialog);
    QVERIFY(QTest::qWaitForWindowActive(&editor.dialog));
    QVERIFY(!editor.realise()->isEnabled());
    QTest::keyClick(&editor.dialog, Qt::Key_F11);
    QVERIFY(editor.realise()->isEnabled());
    QTest::keyClick(&editor.dialog, Qt::Key_F11);
    QVERIFY(!editor.realise()->isEnabled());
}

void tst_setupmoduls::duplicateNamesListedAndSaved()
{
    const QString path = dir.filePath("dups.json");
    // The names are equal apart from case and the pin counts differ, so the count shown tells
    // which record a row selected.
    QVERIFY(writeCatalog(path, {named("kx 8di modbus rtu", 16), named(Kx8di, 8)}));
    Editor editor(path);
    // Names that differ only in case keep their file order: lower case comes first here, and
    // second in the twin test where the file has it second.
    QCOMPARE(rows(editor.list()), (QStringList{"kx 8di modbus rtu", Kx8di}));

    // Each row chooses its own record.
    editor.clickRow(1);
    QCOMPARE(editor.combo("cbMainPins")->currentText(), QString("8"));
    editor.clickRow(0);
    QCOMPARE(editor.combo("cbMainPins")->currentText(), QString("16"));

    editor.click("btSave");
    // A successful Save closes the dialog; the tests where saving is cancelled or fails expect it
    // to stay open.
    QVERIFY(!editor.dialog.isVisible());
    QCOMPARE(savedNames(path), (QStringList{"kx 8di modbus rtu", Kx8di}));
}

void tst_setupmoduls::saveAsCancelledKeepsPath()
{
    const QString path = dir.filePath("first.json");
    QVERIFY(writeCatalog(path, {named(Kx8di)}));
    Editor editor(path);
    editor.compose(1, "16", 2, "0", 0, 0, 1);
    editor.click("btAdd");

    ModalDialogHelper dialogs;
    dialogs.cancel();
    editor.click("btSaveAs");
    QVERIFY(dialogs.waitAnswered());
    // Cancelling must leave both the path and the file alone; the Save that follows then writes
    // the two records to the original file.
    QCOMPARE(editor.dialog.filePath(), path);
    QCOMPARE(savedNames(path), QStringList{Kx8di});

    editor.click("btSave");
    QVERIFY(!editor.dialog.isVisible());
    QCOMPARE(savedNames(path), (QStringList{Kx16do, Kx8di}));
    QVERIFY(dialogs.unexpected().isEmpty());
}

void tst_setupmoduls::saveWithoutPathAsks()
{
    // Braces are needed: with parentheses this line would declare a function instead of creating
    // an Editor.
    Editor editor{QString()};
    editor.compose(1, "8", 1, "0", 0, 0, 1);
    editor.click("btAdd");

    const QString chosen = dir.filePath("chosen.json");
    ModalDialogHelper dialogs;
    // Without a path Save opens a file dialog. Cancelling it must write nothing and leave the
    // editor open, so Save can be pressed again.
    dialogs.cancel();
    editor.click("btSave");
    QVERIFY(dialogs.waitAnswered());
    QVERIFY(editor.dialog.isVisible());
    QVERIFY(!QFile::exists(chosen));

    dialogs.answerFile(chosen);
    editor.click("btSave");
    QVERIFY(dialogs.waitAnswered());
    QVERIFY(!editor.dialog.isVisible());
    QCOMPARE(savedNames(chosen), QStringList{Kx8di});
    // The chosen file becomes the editor's path, as if it had been opened from there.
    QCOMPARE(editor.dialog.filePath(), chosen);
    QVERIFY(dialogs.unexpected().isEmpty());
}

void tst_setupmoduls::openMakesFileTheSaveTarget()
{
    const QString a = dir.filePath("a.json");
    const QString b = dir.filePath("b.json");
    QVERIFY(writeCatalog(a, {named(Kx8di)}));
    QVERIFY(writeCatalog(b, {named(Kx16do, 16, 2)}));
    // The raw bytes are kept so the end of the test can show that the first file was not rewritten
    // at all.
    const QByteArray aBytes = readAll(a);
    Editor editor(a);

    ModalDialogHelper dialogs;
    dialogs.answerFile(b);
    editor.click("btOpen");
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList{"Открыть список модулей"});
    QCOMPARE(rows(editor.list()), QStringList{Kx16do});
    QCOMPARE(editor.dialog.filePath(), b);

    editor.compose(1, "8", 1, "0", 0, 0, 1);
    editor.click("btAdd");
    editor.click("btSave");
    QCOMPARE(savedNames(b), (QStringList{Kx16do, Kx8di}));
    QCOMPARE(readAll(a), aBytes);
}

void tst_setupmoduls::openFailureChangesNothing()
{
    const QString a = dir.filePath("keep.json");
    const QString broken = dir.filePath("broken.json");
    QVERIFY(writeCatalog(a, {named(Kx8di)}));
    // This is valid JSON, but an object where an array of records is expected.
    QVERIFY(writeAll(broken, "{\"modul_name\": 1}"));
    Editor editor(a);
    editor.clickRow(0);

    ModalDialogHelper dialogs;
    dialogs.cancel();
    editor.click("btOpen");
    QVERIFY(dialogs.waitAnswered());
    dialogs.answerFile(broken);
    // One press of Open needs two answers here, the file choice and then the warning about its
    // format.
    dialogs.answerMessageBox(QMessageBox::Ok);
    editor.click("btOpen");
    QVERIFY(dialogs.waitAnswered(2));
    // Entries 0 and 1 are the two file dialogs, the cancelled one and the answered one, so the
    // warning is entry 2.
    QCOMPARE(dialogs.titles().value(2), QString("Список модулей"));
    QCOMPARE(dialogs.texts().value(2), "Ошибка формата файла " + broken);

    QCOMPARE(rows(editor.list()), QStringList{Kx8di});
    QCOMPARE(editor.dialog.filePath(), a);
    // The selection survives: Edit still writes the chosen record.
    editor.combo("cbMainPins")->setCurrentText("16");
    editor.click("btEdit");
    QCOMPARE(rows(editor.list()), QStringList{"KX 16DI Modbus RTU"});
    QVERIFY(dialogs.unexpected().isEmpty());
}

void tst_setupmoduls::unwritableTargetKeepsDialogOpen()
{
    const QString plain = dir.filePath("plain-file");
    QVERIFY(writeAll(plain, "x"));
    // The parent of this path is an ordinary file, so the write fails whatever permissions the
    // user running the test has.
    const QString target = plain + "/moduls.json";
    Editor editor(target);
    editor.compose(1, "8", 1, "0", 0, 0, 1);
    editor.click("btAdd");

    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Ok);
    editor.click("btSave");
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList{"Список модулей"});
    // Only the beginning is compared, because the text after the colon is not fixed here; on
    // failure the full message is printed.
    QVERIFY2(dialogs.texts().value(0).startsWith("Ошибка записи файла " + target + ": "),
             qPrintable(dialogs.texts().value(0)));
    QVERIFY(editor.dialog.isVisible());
    QCOMPARE(rows(editor.list()), QStringList{Kx8di});
}

void tst_setupmoduls::malformedFileWarnsAndIsKept()
{
    const QString path = dir.filePath("malformed.json");
    // The first record is well formed and the second is a number. One bad element rejects the
    // whole file, so the list stays empty.
    const QByteArray broken = "[{\"modul_name\": \"KX\"}, 5]";
    QVERIFY(writeAll(path, broken));

    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Ok);
    Editor editor(path);
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.texts(), QStringList{"Ошибка формата файла " + path});
    QCOMPARE(editor.list()->count(), 0);

    editor.compose(1, "8", 1, "0", 0, 0, 1);
    editor.click("btAdd");
    // Saving over the rejected file raises a box as well, naming the backup, so a second answer is
    // queued.
    dialogs.answerMessageBox(QMessageBox::Ok);
    editor.click("btSave");
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.texts().value(1), "Старый файл сохранен как " + path + ".bak");
    // The backup must hold the original bytes unchanged, while the file itself now contains only
    // the added record.
    QCOMPARE(readAll(path + ".bak"), broken);
    QCOMPARE(savedNames(path), QStringList{Kx8di});
    QVERIFY(!editor.dialog.isVisible());
}

// Supplies main() with the application object that widgets need. The .moc include follows because
// the Q_OBJECT class is defined in a source file.
QTEST_MAIN(tst_setupmoduls)
#include "tst_setupmoduls.moc"
