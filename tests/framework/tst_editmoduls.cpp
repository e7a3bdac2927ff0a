/*
 * Drives the module tree editor through real clicks and checks the outcome in three places: the
 * widgets, the catalogue object and the file on disk. All but one of the tests build a Fixture,
 * which writes three records to a file in the shared temporary directory, loads them and shows the
 * editor. A box opens while the click that causes it is being handled, so its answer is queued on
 * a ModalDialogHelper before the click and confirmed with waitAnswered() after it. Deleting
 * changes the catalogue in memory, while the file changes only on a save, which is why several
 * tests compare its bytes before and after.
 */
#include <QtTest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "dialogfixture.h"
#include "editmoduls.h"
#include "modaldialoghelper.h"
#include "modulcatalog.h"

namespace {

const QString NotSelected = QStringLiteral("Модуль не вывбран, выберите имя модуля");

// A file that cannot be opened and an empty one both give an empty array.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the old content, and the local QFile flushes and closes on return, so the next reader
// sees all of the data.
bool writeAll(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Keeps the order of the file. A record without the key adds an empty string, so the size of the
// result is still the number of records; text that is not a JSON array gives an empty list.
QStringList savedNames(const QString &path)
{
    QStringList result;
    const QJsonArray array = QJsonDocument::fromJson(readAll(path)).array();
    for (const QJsonValue &value : array)
        result << value.toObject().value("modul_name").toString();
    return result;
}

QStringList treeNames(QTreeWidget *tree)
{
    QStringList result;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        result << tree->topLevelItem(i)->text(0);
    return result;
}

// A catalogue loaded from a file of three modules, and its tree editor.
struct Fixture
{
    explicit Fixture(const QString &path)
    {
        // The file order differs from the order on screen: the tree lists KX 16DO, KX 8DI, ZRT
        // 4AI, and the indexes given to clickItem() follow the tree.
        writeAll(path, R"([{"modul_name": "ZRT 4AI Modbus RTU"},
                           {"modul_name": "KX 8DI Modbus RTU"},
                           {"modul_name": "KX 16DO Modbus RTU"}])");
        catalog.load(path);
        editor.reset(new EditModuls(&catalog));
        editor->show();
    }

    QTreeWidget *tree() { return child<QTreeWidget>(editor.data(), "treeWidget"); }
    QPushButton *button(const char *name) { return child<QPushButton>(editor.data(), name); }

    // The click goes to the viewport because visualItemRect() gives viewport coordinates. The
    // index counts top-level rows as shown.
    void clickItem(int index)
    {
        QTreeWidgetItem *item = tree()->topLevelItem(index);
        QVERIFY(item);
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {},
                          tree()->visualItemRect(item).center());
    }

    // Declared before the editor, so it is destroyed after it: the editor holds a pointer to this
    // object.
    ModulCatalog catalog;
    QScopedPointer<EditModuls> editor;
};

} // namespace

class tst_editmoduls : public QObject
{
    Q_OBJECT

private slots:
    void opensWithTreeAndButtons();
    void editKeyTogglesDelete();
    void deleteAsks_data();
    void deleteAsks();
    void saveWritesCatalogueFileAndHides();
    void saveAsThenSave();
    void saveWithoutFileAsks();
    void unwritableTargetKeepsDialogOpen();
    void exitWritesNothing();

private:
    // Shared by all tests, so each one uses file names of its own; the directory is removed
    // together with the test object.
    QTemporaryDir dir;
};

void tst_editmoduls::opensWithTreeAndButtons()
{
    Fixture f(dir.filePath("open.json"));
    QCOMPARE(f.editor->windowTitle(), QString("Редактор модулей"));
    // Names are ordered as text, not by number: "KX 16DO" comes before "KX 8DI" because '1' sorts
    // before '8'.
    QCOMPARE(treeNames(f.tree()),
             (QStringList{"KX 16DO Modbus RTU", "KX 8DI Modbus RTU", "ZRT 4AI Modbus RTU"}));
    QVERIFY(f.button("btDelModul")->isEnabled());
    for (const char *name : {"btEditModul", "btAddModul", "btNewModul"})
        QVERIFY2(!f.button(name)->isEnabled(), name);
}

void tst_editmoduls::editKeyTogglesDelete()
{
    Fixture f(dir.filePath("key.json"));
    // The keys are sent only once the window is active, so the presses do not race with its
    // activation.
    QApplication::setActiveWindow(f.editor.data());
    QVERIFY(QTest::qWaitForWindowActive(f.editor.data()));
    QTest::keyClick(f.editor.data(), Qt::Key_F11);
    QVERIFY(!f.button("btDelModul")->isEnabled());
    QTest::keyClick(f.editor.data(), Qt::Key_F11);
    QVERIFY(f.button("btDelModul")->isEnabled());
    // Two presses bring back the opening state, in which these two buttons are disabled.
    QVERIFY(!f.button("btEditModul")->isEnabled());
    QVERIFY(!f.button("btAddModul")->isEnabled());
}

void tst_editmoduls::deleteAsks_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("remaining");

    // Row 1 of the tree is "KX 8DI Modbus RTU", so that is the name missing after "yes".
    QTest::newRow("yes") << int(QMessageBox::Yes)
                         << QStringList{"KX 16DO Modbus RTU", "ZRT 4AI Modbus RTU"};
    QTest::newRow("no") << int(QMessageBox::No)
                        << QStringList{"KX 16DO Modbus RTU", "KX 8DI Modbus RTU",
                                       "ZRT 4AI Modbus RTU"};
}

void tst_editmoduls::deleteAsks()
{
    QFETCH(int, answer);
    QFETCH(QStringList, remaining);

    const QString path = dir.filePath("delete.json");
    Fixture f(path);
    const QByteArray before = readAll(path);
    ModalDialogHelper dialogs;
    // No row has been clicked yet, so the first click on delete only warns and asks nothing.
    dialogs.answerMessageBox(QMessageBox::Ok);
    f.button("btDelModul")->click();
    QVERIFY(dialogs.waitAnswered());

    f.clickItem(1);
    dialogs.answerMessageBox(QMessageBox::StandardButton(answer));
    f.button("btDelModul")->click();
    QVERIFY(dialogs.waitAnswered());
    // The helper collects titles and texts over its whole life, so the warning and the question
    // are both here, in order.
    QCOMPARE(dialogs.titles(), (QStringList{"Удаление модуля", "Удаление модуля"}));
    QCOMPARE(dialogs.texts(), (QStringList{NotSelected, "Удалить модуль из справочника?"}));
    QCOMPARE(treeNames(f.tree()), remaining);
    QCOMPARE(f.catalog.count(), remaining.size());
    // Holds for both answers: even a confirmed deletion stays in memory until a save.
    QCOMPARE(readAll(path), before);

    if (answer == QMessageBox::Yes) {
        // Nothing is chosen any more.
        dialogs.answerMessageBox(QMessageBox::Ok);
        f.button("btDelModul")->click();
        QVERIFY(dialogs.waitAnswered());
        QCOMPARE(dialogs.texts().value(2), NotSelected);
        QCOMPARE(f.catalog.count(), remaining.size());
    }
    QVERIFY(dialogs.unexpected().isEmpty());
}

void tst_editmoduls::saveWritesCatalogueFileAndHides()
{
    const QString path = dir.filePath("save.json");
    Fixture f(path);
    // Row 2 is "ZRT 4AI Modbus RTU", the last in the tree though first in the file.
    f.clickItem(2);
    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Yes);
    f.button("btDelModul")->click();
    QVERIFY(dialogs.waitAnswered());

    f.button("btOK")->click();
    QVERIFY(!f.editor->isVisible());
    QCOMPARE(savedNames(path), (QStringList{"KX 16DO Modbus RTU", "KX 8DI Modbus RTU"}));
    // The catalogue was loaded from a file, so btOK has a target and must not open a file dialog.
    QVERIFY(dialogs.unexpected().isEmpty());
}

void tst_editmoduls::saveAsThenSave()
{
    const QString path = dir.filePath("first.json");
    const QString other = dir.filePath("other.json");
    Fixture f(path);
    const QByteArray before = readAll(path);

    ModalDialogHelper dialogs;
    // A cancelled file dialog must leave the editor's path as it was.
    dialogs.cancel();
    f.button("btSaveXML")->click();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList{"SAVE FILE"});
    QCOMPARE(f.editor->filePath(), path);

    dialogs.answerFile(other);
    f.button("btSaveXML")->click();
    QVERIFY(dialogs.waitAnswered());
    QVERIFY(f.editor->isVisible());
    QCOMPARE(savedNames(other).size(), 3);

    f.clickItem(0);
    dialogs.answerMessageBox(QMessageBox::Yes);
    f.button("btDelModul")->click();
    QVERIFY(dialogs.waitAnswered());
    // The chosen file has become the target, so btOK writes the remaining two records to it
    // without asking, and the first file keeps its original bytes.
    f.button("btOK")->click();
    QVERIFY(!f.editor->isVisible());
    QCOMPARE(savedNames(other), (QStringList{"KX 8DI Modbus RTU", "ZRT 4AI Modbus RTU"}));
    QCOMPARE(readAll(path), before);
    QVERIFY(dialogs.unexpected().isEmpty());
}

void tst_editmoduls::saveWithoutFileAsks()
{
    ModulCatalog catalog;
    // Records taken from text bring no file name, so btOK has nowhere to write and has to ask.
    QVERIFY(catalog.fromJson(R"([{"modul_name": "KX 8DI Modbus RTU"}])"));
    EditModuls editor(&catalog);
    editor.show();
    const QString chosen = dir.filePath("chosen.json");

    ModalDialogHelper dialogs;
    dialogs.cancel();
    child<QPushButton>(&editor, "btOK")->click();
    QVERIFY(dialogs.waitAnswered());
    // Cancelling the file dialog cancels the closing too; the editor hides only after a successful
    // save.
    QVERIFY(editor.isVisible());

    dialogs.answerFile(chosen);
    child<QPushButton>(&editor, "btOK")->click();
    QVERIFY(dialogs.waitAnswered());
    QVERIFY(!editor.isVisible());
    QCOMPARE(savedNames(chosen), QStringList{"KX 8DI Modbus RTU"});
}

void tst_editmoduls::unwritableTargetKeepsDialogOpen()
{
    const QString plain = dir.filePath("plain-file");
    QVERIFY(writeAll(plain, "x"));
    // The parent of this path is a regular file, so opening it for writing fails whatever rights
    // the user has.
    const QString target = plain + "/moduls.json";
    Fixture f(dir.filePath("source.json"));

    ModalDialogHelper dialogs;
    dialogs.answerFile(target);
    dialogs.answerMessageBox(QMessageBox::Ok);
    f.button("btSaveXML")->click();
    // One click brings up two dialogs, the file choice and then the error box, so both answers are
    // queued beforehand.
    QVERIFY(dialogs.waitAnswered(2));
    QCOMPARE(dialogs.titles().value(1), QString("Редактор модулей"));
    QVERIFY2(dialogs.texts().value(1).startsWith("Ошибка записи файла " + target + ": "),
             qPrintable(dialogs.texts().value(1)));
    // The failed target is not adopted: a later save still goes to the file that was loaded.
    QCOMPARE(f.editor->filePath(), dir.filePath("source.json"));
    QVERIFY(f.editor->isVisible());
}

void tst_editmoduls::exitWritesNothing()
{
    const QString path = dir.filePath("exit.json");
    Fixture f(path);
    const QByteArray before = readAll(path);
    f.clickItem(0);
    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Yes);
    f.button("btDelModul")->click();
    QVERIFY(dialogs.waitAnswered());
    f.button("btCancel")->click();
    QVERIFY(!f.editor->isVisible());
    QCOMPARE(readAll(path), before);
    // The catalogue keeps the deletion for its owner.
    QCOMPARE(f.catalog.count(), 2);
}

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included here,
// after the class.
QTEST_MAIN(tst_editmoduls)
#include "tst_editmoduls.moc"
