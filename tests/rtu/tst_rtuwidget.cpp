/*
 * Drives an RTUWidget through its child controls and checks that the tree, the table, the working
 * map, the saved files and the requests sent agree. A typical test builds its own widget, opens a
 * map file, queues the dialog answers and only then clicks a button or emits a view signal, since
 * the dialogs come up inside that action. Where reads and writes matter, a PanelRecorder is
 * attached, and replies come from it or are handed in by the test through setDataUnit() and
 * writeFinished(). The temporary directory and the path of the common map are shared, so
 * initTestCase() has to succeed before the rest can run.
 */
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QToolButton>
#include <QTreeView>

#include "testfiles.h"
#include "dialogfixture.h"
#include "kxresources.h"
#include "modaldialoghelper.h"
#include "panelrecorder.h"
#include "rtuwidget.h"
#include "rtuxml.h"
#include "userwrite.h"

// The register map editor on its own: temporary map files, its requests
// recorded, dialogs answered by ModalDialogHelper.
class tst_rtuwidget : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot once before the tests, and a failure in it keeps them from running.
    void initTestCase();

    // Qt Test finds tests among the private slots and runs them in the order declared. A slot
    // ending in _data fills the rows for the slot of the same name without the ending, so the two
    // have to be renamed together.
    void regTextItem_data();
    void regTextItem();
    void treeIcons_data();
    void treeIcons();
    void renameChangesPickedRegisterOnly();
    void renameCancelled();
    void menuEntriesDisabled();
    void menuPicksRegisterRightClicked();
    void renameModulType_data();
    void renameModulType();
    void saveRoundTrip();
    void saveWritesBackWhatWasRead();
    void saveFailsOrCancelled();
    void misDeclaredEncodingKeepsNames_data();
    void misDeclaredEncodingKeepsNames();
    void openReplacesMap();
    void unsavedEditsQuestion_data();
    void unsavedEditsQuestion();
    void replies_data();
    void replies();
    void writes_data();
    void writes();
    void readRefusedBeforeSending_data();
    void readRefusedBeforeSending();
    void failureAfterGoodRead();
    void writeOutcomeNamesItsModule();
    void writeEndedAfterAnotherMap();
    void answerAfterAnotherPick();

private:

    // Deleted with its contents when the test object goes. The tests share it, so a file name used
    // again overwrites the earlier file, as misdeclared.xml does for each data row.
    QTemporaryDir m_dir;
    // Path of the file holding MapBody. Tests that open it save under other names, so each one
    // finds it as initTestCase() wrote it.
    QString m_map;
};

namespace {

// The common map, shaped by what the tests need: HQ-1 has three registers of different types at
// address 0x0000, "Odd" has a type outside 1 to 4, "Big" is longer than the sixteen rows the table
// is expected to fill, and hq-lower has no registers. KXS-16DI holds eight registers, a number
// menuEntriesDisabled() checks. RW 0 marks a register that can be written, 2 one that is refused
// as read only.
const QByteArray MapBody = R"(<?xml version="1.0" encoding="UTF-8"?>
<MODULS>
 <Modul Name="KXS-16DI">
  <RTU Name="Имя модуля" Addr="0x00C8" Len="4" Reg="4" RW="2" DataT="string"/>
  <RTU Name="Val" Addr="0x0010" Len="2" Reg="4" RW="0" DataT="uint32"/>
  <RTU Name="Temp" Addr="0x0020" Len="3" Reg="4" RW="0" DataT="float"/>
  <RTU Name="Signed" Addr="0x0030" Len="1" Reg="4" RW="0" DataT="int16"/>
  <RTU Name="Text" Addr="0x0040" Len="2" Reg="4" RW="0" DataT="string"/>
  <RTU Name="Block" Addr="0x0050" Len="4" Reg="4" RW="0" DataT="uint16"/>
  <RTU Name="Coil" Addr="0x0000" Len="1" Reg="2" RW="0" DataT="bool"/>
  <RTU Name="Big" Addr="0x0100" Len="20" Reg="4" RW="2" DataT="uint16"/>
 </Modul>
 <Modul Name="HQ-1">
  <RTU Name="Input" Addr="0x0000" Len="1" Reg="3" RW="2" DataT="uint16"/>
  <RTU Name="Holding" Addr="0x0000" Len="1" Reg="4" RW="0" DataT="uint16"/>
  <RTU Name="Disc" Addr="0x0000" Len="1" Reg="1" RW="2" DataT="bool"/>
  <RTU Name="Odd" Addr="0x0001" Len="1" Reg="7" RW="2" DataT="uint16"/>
 </Modul>
 <Modul Name="hq-lower"/>
</MODULS>
)";

// Gives null when the view has no model or one of another class, because qobject_cast passes null
// on. Callers that dereference the result need a map to have been opened first.
QStandardItemModel *tree(RTUWidget &w)
{
    return qobject_cast<QStandardItemModel *>(child<QTreeView>(&w, "treeView")->model());
}

// The test types new values straight into this model, in column 2; columns 0, 1 and 3 are address,
// value read and meaning.
QStandardItemModel *table(RTUWidget &w)
{
    return qobject_cast<QStandardItemModel *>(child<QTableView>(&w, "tableView")->model());
}

// findItems() with its defaults matches the whole text of top-level rows, case included, so "HQ-1"
// does not find "hq-lower". With no match value(0) is a null pointer, which renameModulType() uses
// to tell that a row is gone.
QStandardItem *modulRow(RTUWidget &w, const QString &name)
{
    return tree(w)->findItems(name).value(0);
}

// A register row reads like "Val /A:0x0010 /L:0x02 ...", so the name is matched together with the
// " /" after it: "Val" then does not match a row for "Value". The first match wins, and an unknown
// module or register gives null.
QStandardItem *registerRow(RTUWidget &w, const QString &modul, const QString &name)
{
    QStandardItem *m = modulRow(w, modul);
    for (int i = 0; m && i < m->rowCount(); ++i) {
        if (m->child(i)->text().startsWith(name + " /"))
            return m->child(i);
    }
    return nullptr;
}

// Does what a left click does. setCurrentIndex() does not emit clicked(), so the signal is sent by
// hand after it, when the current row is already the one clicked. The item must not be null.
void pick(RTUWidget &w, QStandardItem *item)
{
    auto *view = child<QTreeView>(&w, "treeView");
    view->setCurrentIndex(item->index());
    emit view->clicked(item->index());
}

QString cellText(RTUWidget &w, int row, int column)
{
    QStandardItem *item = table(w)->item(row, column);
    return item ? item->text() : QStringLiteral("<none>");
}

// QIcon has no comparison of its own, so both are drawn at one size and the pixels compared. Two
// null icons would count as the same, so a caller has to rule that out first.
bool sameImage(const QIcon &a, const QIcon &b)
{
    return a.pixmap(32).toImage() == b.pixmap(32).toImage();
}

} // namespace

void tst_rtuwidget::initTestCase()
{
    // Comes before any widget is built, since treeIcons() compares against images under ":/image".
    kxInitResources();
    QVERIFY(m_dir.isValid());
    m_map = writeTestFile(m_dir, QStringLiteral("map.xml"), MapBody);
}

// The values of a row are streamed in the order the columns are added here, and their types have
// to match both addColumn() and the QFETCH that reads them.
void tst_rtuwidget::regTextItem_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("access");
    QTest::addColumn<QString>("text");

    // Pads the numbers: address 0xC8 becomes "0x00C8" with four digits, and the count 4, the type
    // and the access get two.
    QTest::newRow("name register") << 4 << 0xC8 << 4 << 2 << "Имя модуля /A:0x00C8 /L:0x04 /R:0x04 /WR:0x02 /T:string";
    // The widths are minimums, so longer numbers are not cut: 0x12345 keeps its five digits and
    // the count 0x123 its three.
    QTest::newRow("count above 0xFF") << 3 << 0x12345 << 0x123 << 0
                                      << "Имя модуля /A:0x12345 /L:0x123 /R:0x03 /WR:0x00 /T:string";
}

void tst_rtuwidget::regTextItem()
{
    QFETCH(int, type);
    QFETCH(int, address);
    QFETCH(int, count);
    QFETCH(int, access);
    QFETCH(QString, text);

    // regTextItem() is static and works from the unit alone, so no widget or map is needed. The
    // name and data type stay the same in both rows; the numbers are what varies.
    CorvDataUnit unit;
    unit.registerType = QModbusDataUnit::RegisterType(type);
    unit.startAddress = address;
    unit.valueCount = unsigned(count);
    unit.access = access;
    unit.name = QStringLiteral("Имя модуля");
    unit.dataType = QStringLiteral("string");
    QCOMPARE(RTUWidget::regTextItem(unit), text);
}

// Register icons go by the Reg number of the map, which is Qt's own RegisterType: 1 discrete
// input, 2 coil, 3 input register, 4 holding register.
void tst_rtuwidget::treeIcons_data()
{
    QTest::addColumn<QString>("modul");
    QTest::addColumn<QString>("name");      // empty: the module row
    QTest::addColumn<QString>("icon");      // empty: none

    QTest::newRow("module") << "KXS-16DI" << "" << ":/image/images/modul.png";
    QTest::newRow("HQ module") << "HQ-1" << "" << ":/image/images/rmodul.png";
    // The HQ prefix counts in capitals only: "hq-lower" gets the icon of an ordinary module.
    QTest::newRow("hq in lower case") << "hq-lower" << "" << ":/image/images/modul.png";
    QTest::newRow("discrete input") << "HQ-1" << "Disc" << ":/image/images/discret.png";
    QTest::newRow("coil") << "KXS-16DI" << "Coil" << ":/image/images/coil.png";
    QTest::newRow("input register") << "HQ-1" << "Input" << ":/image/images/voltmetr.png";
    QTest::newRow("holding register") << "HQ-1" << "Holding" << ":/image/images/register.png";
    // Reg is 7 here, which is no register type. The row still appears in the tree, just without an
    // icon.
    QTest::newRow("unknown kind") << "HQ-1" << "Odd" << "";
}

void tst_rtuwidget::treeIcons()
{
    QFETCH(QString, modul);
    QFETCH(QString, name);
    QFETCH(QString, icon);

    RTUWidget w;
    QVERIFY(w.openFile(m_map));
    QStandardItem *item = name.isEmpty() ? modulRow(w, modul) : registerRow(w, modul, name);
    QVERIFY(item);
    // A null icon cannot be checked through sameImage() against an empty path in a telling way, so
    // this case is settled here and the test ends.
    if (icon.isEmpty()) {
        QVERIFY(item->icon().isNull());
        return;
    }
    // Checks that the resource itself loads. With a mistyped path both pixmaps could be null, and
    // the comparison after this would pass without having compared anything.
    QVERIFY(!QIcon(icon).pixmap(32).isNull());
    QVERIFY(sameImage(item->icon(), QIcon(icon)));
    // The row carries the whole unit under UnitRole, and the name in it is the plain one, without
    // the address and type parts of the row text.
    if (!name.isEmpty())
        QCOMPARE(item->data(RTUWidget::UnitRole).value<CorvDataUnit>().name, name);
}

// Two registers at 0x0000 of one type, of other kinds: the rename touches
// the picked one only, in the tree, the working copy and the saved file.
void tst_rtuwidget::renameChangesPickedRegisterOnly()
{
    RTUWidget w;
    QVERIFY(w.openFile(m_map));
    ModalDialogHelper dialogs;
    // The pointer is kept and used again after the rename, so the row's text has to change in
    // place rather than the tree being built anew.
    QStandardItem *holding = registerRow(w, "HQ-1", "Holding");
    child<QTreeView>(&w, "treeView")->setCurrentIndex(holding->index());
    // Answers are taken in the order queued: first the menu, then the input box its entry opens.
    // The entry text is matched exactly, including the two spaces after its first word.
    dialogs.answerMenu(QStringLiteral("Изменить  наименование регистра: Holding"));
    dialogs.answerInputText(QStringLiteral("Уставка"));
    // The point passed is the origin, whichever register is meant, so the menu has to go by the
    // current index set above and not by the position.
    emit child<QTreeView>(&w, "treeView")->customContextMenuRequested(QPoint());
    // The menu counts as the first entry in titles(), so the input box is at index 1.
    QCOMPARE(dialogs.titles().value(1), QStringLiteral("Изменение наименование регистра"));
    QVERIFY(dialogs.unexpected().isEmpty());

    QCOMPARE(holding->text(), QStringLiteral("Уставка /A:0x0000 /L:0x01 /R:0x04 /WR:0x00 /T:uint16"));
    QVERIFY(registerRow(w, "HQ-1", "Input"));
    const QList<CorvDataUnit> list = w.workingMap().value("HQ-1");
    // The working copy keeps the registers in file order: Input, Holding, Disc. All three are at
    // address 0x0000, so a rename that looked up its target by address alone would change index 0
    // instead of index 1.
    QCOMPARE(list.at(0).name, QStringLiteral("Input"));
    QCOMPARE(list.at(1).name, QStringLiteral("Уставка"));
    QCOMPARE(list.at(2).name, QStringLiteral("Disc"));
    QVERIFY(w.hasUnsavedEdits());

    const QString saved = m_dir.filePath(QStringLiteral("renamed.xml"));
    dialogs.answerFile(saved);
    child<QToolButton>(&w, "btSaveFileXml")->click();
    QVERIFY(!w.hasUnsavedEdits());
    QCOMPARE(child<QLabel>(&w, "lbStatus")->text(), "Файл сохранен: " + saved);
    RTUXML reader;
    QVERIFY(reader.openXmlFile(saved));
    // The module has to be set before getRegisters() is asked. Passing Invalid puts no limit on
    // the type, so the expected list includes "Odd" with its type 7.
    reader.setModul("HQ-1");
    QStringList names;
    for (const CorvDataUnit &unit : reader.getRegisters(QModbusDataUnit::Invalid))
        names << unit.name;
    QCOMPARE(names, (QStringList{"Input", "Уставка", "Disc", "Odd"}));
}

// Cancelling the name box counts as a failed rename: a message follows, and neither the row nor
// the edited flag changes.
void tst_rtuwidget::renameCancelled()
{
    RTUWidget w;
    QVERIFY(w.openFile(m_map));
    ModalDialogHelper dialogs;
    QStandardItem *val = registerRow(w, "KXS-16DI", "Val");
    child<QTreeView>(&w, "treeView")->setCurrentIndex(val->index());
    dialogs.answerMenu(QStringLiteral("Изменить  наименование регистра: Val"));
    dialogs.cancel();
    dialogs.answerMessageBox(QMessageBox::Ok);
    emit child<QTreeView>(&w, "treeView")->customContextMenuRequested(QPoint());
    // Three dialogs in a row: the menu at 0, the cancelled input box at 1 and the message at 2.
    // For a menu the text is its entries joined by line breaks.
    QCOMPARE(dialogs.texts().value(2), QStringLiteral("Изменить имя регистра неудалось!"));
    QCOMPARE(dialogs.texts().value(0), QStringLiteral("Добавить регистр в модуль KXS-16DI \n"
                                                      "Изменить  наименование регистра: Val\n"
                                                      "Удалить регистр: Val"));
    QVERIFY(val->text().startsWith("Val /"));
    QVERIFY(!w.hasUnsavedEdits());
    QVERIFY(dialogs.unexpected().isEmpty());
}

// The menu's add and delete entries are offered disabled.
void tst_rtuwidget::menuEntriesDisabled()
{
    RTUWidget w;
    QVERIFY(w.openFile(m_map));
    ModalDialogHelper dialogs;
    QStandardItem *val = registerRow(w, "KXS-16DI", "Val");
    child<QTreeView>(&w, "treeView")->setCurrentIndex(val->index());
    dialogs.answerMenu(QStringLiteral("Удалить регистр: Val"));
    emit child<QTreeView>(&w, "treeView")->customContextMenuRequested(QPoint());
    // The helper cannot choose a disabled entry and notes the attempt as unexpected, so one note
    // here is the result wanted, unlike in the other tests.
    QCOMPARE(dialogs.unexpected().size(), 1);
    // A module row offers no menu at all.
    child<QTreeView>(&w, "treeView")->setCurrentIndex(modulRow(w, "KXS-16DI")->index());
    emit child<QTreeView>(&w, "treeView")->customContextMenuRequested(QPoint());
    // Still one title, that of the first menu, which shows that the second request opened nothing.
    QCOMPARE(dialogs.titles().size(), 1);
    QCOMPARE(w.workingMap().value("KXS-16DI").size(), 8);
}

// A right-click on another register than the one picked: while its menu
// is up, both tabs show the register clicked, which their buttons read
// and write, and the menu's rename renames it.
void tst_rtuwidget::menuPicksRegisterRightClicked()
{
    RTUWidget w;
    QVERIFY(w.openFile(m_map));
    w.show();
    // The position of the row is taken from the view's layout, so the window has to be on screen
    // and the branches expanded; a row in a collapsed branch has an empty rectangle.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *view = child<QTreeView>(&w, "treeView");
    view->expandAll();
    // Starts from another register, so that values of "Val" left in the tabs would show up in the
    // check as "Val" and "0010" in place of "Temp" and "0020".
    pick(w, registerRow(w, "KXS-16DI", "Val"));
    QCOMPARE(child<QLineEdit>(&w, "edRegName")->text(), QStringLiteral("Val"));
    QStandardItem *temp = registerRow(w, "KXS-16DI", "Temp");
    // Scrolling comes before visualRect(), which gives viewport coordinates for the scroll
    // position of the moment. The other way round the clicks could land on another row.
    view->scrollTo(temp->index());
    const QPoint at = view->visualRect(temp->index()).center();

    ModalDialogHelper dialogs;
    QStringList shown;
    // Runs while the menu is open. The fields are read first, before the rename can change them,
    // so they show what the right-click alone has done. Both tabs are read: the names with the
    // suffix _2 are the second tab's.
    dialogs.answerWith([&](QWidget *menu) {
        for (const char *name : {"edRegName", "edRegName_2", "edRegAddrHex", "edRegAddrHex_2"})
            shown << child<QLineEdit>(&w, name)->text();
        for (QAction *action : menu->actions()) {
            if (action->text().startsWith(QStringLiteral("Изменить"))) {
                // Return triggers the active entry, so the entry is made active first.
                qobject_cast<QMenu *>(menu)->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
            }
        }
        // Closes the menu if no entry matched, so the test fails on its checks and does not hang
        // in the menu's own loop.
        menu->close();
    });
    dialogs.answerInputText(QStringLiteral("Уставка"));
    // As the mouse does it: the press, then the menu's event.
    QTest::mousePress(view->viewport(), Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseRelease(view->viewport(), Qt::RightButton, Qt::NoModifier, at);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &event);
    // Waits for both answers, the menu and the name box, before anything is compared.
    QVERIFY(dialogs.waitAnswered(2));

    QCOMPARE(shown, (QStringList{"Temp", "Temp", "0020", "0020"}));
    QVERIFY2(temp->text().startsWith(QStringLiteral("Уставка /A:0x0020")), qPrintable(temp->text()));
    QVERIFY(registerRow(w, "KXS-16DI", "Val"));
    QVERIFY(dialogs.unexpected().isEmpty());
}

void tst_rtuwidget::renameModulType_data()
{
    // A module name is the key of the working map, so an empty one and one already in use are
    // turned down.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("new name") << "KXS-32DI" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("existing") << "HQ-1" << false;
}

void tst_rtuwidget::renameModulType()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);

    RTUWidget w;
    QVERIFY(w.openFile(m_map));
    ModalDialogHelper dialogs;
    pick(w, modulRow(w, "KXS-16DI"));
    child<QLineEdit>(&w, "edModulName")->setText(name);
    // A message is answered only where a refusal is expected; the check on texts() then shows that
    // an accepted name raised none.
    if (!accepted)
        dialogs.answerMessageBox(QMessageBox::Ok);
    child<QPushButton>(&w, "btEditModulname")->click();
    // "HQ-1" is in the map whether or not the rename goes through, because that module exists from
    // the start. The refusal itself shows in the next check, where the old name has to be there
    // still.
    QCOMPARE(w.workingMap().contains(name), accepted || name == QLatin1String("HQ-1"));
    QCOMPARE(w.workingMap().contains("KXS-16DI"), !accepted);
    QCOMPARE(bool(modulRow(w, "KXS-16DI")), !accepted);
    QCOMPARE(dialogs.texts(), accepted ? QStringList() : QStringList{"Некорректное имя!"});
    QCOMPARE(w.hasUnsavedEdits(), accepted);
    // The button stays disabled whatever was picked or renamed, and saveWritesBackWhatWasRead()
    // has to call its slot directly for that reason.
    QVERIFY(!child<QToolButton>(&w, "btAdddModul")->isEnabled());
}

// What is saved reads back the same, attribute by attribute.
void tst_rtuwidget::saveRoundTrip()
{
    RTUWidget w;
    QVERIFY(w.openFile(m_map));
    ModalDialogHelper dialogs;
    const QString saved = m_dir.filePath(QStringLiteral("roundtrip.xml"));
    dialogs.answerFile(saved);
    child<QToolButton>(&w, "btSaveFileXml")->click();
    QVERIFY(dialogs.unexpected().isEmpty());

    // A fresh reader is used, so what is compared comes from the file and not from anything the
    // widget holds.
    RTUXML reader;
    QVERIFY(reader.openXmlFile(saved));
    const auto before = w.workingMap();
    const auto after = reader.getMap();
    // The key lists are compared before the loop, so a module found in the file but not in the
    // widget is noticed too; the loop walks only the widget's modules.
    QCOMPARE(after.keys(), before.keys());
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const QList<CorvDataUnit> again = after.value(it.key());
        // Equal sizes are a precondition for the at(i) calls below, and QCOMPARE leaves the test
        // when they differ.
        QCOMPARE(again.size(), it.value().size());
        for (int i = 0; i < again.size(); ++i) {
            const CorvDataUnit &a = it.value().at(i);
            const CorvDataUnit &b = again.at(i);
            QCOMPARE(b.name, a.name);
            QCOMPARE(b.startAddress, a.startAddress);
            QCOMPARE(b.valueCount, a.valueCount);
            QCOMPARE(b.registerType, a.registerType);
            QCOMPARE(b.access, a.access);
            QCOMPARE(b.dataType, a.dataType);
        }
    }
}

// "Сохранить как..." writes the file back as it was read (module order,
// attribute order and quotes, a missing or empty DataT, unknown attributes,
// comments), with only what was edited changed; a name typed without
// ".xml" gets it.
void tst_rtuwidget::saveWritesBackWhatWasRead()
{
    // The modules stand as ZZ-2, then AA-1, against the sorted order of the working map, so a save
    // that wrote the map out by key would swap them. The first register has Addr before Name,
    // single quotes and no DataT; the second has an empty DataT.
    const QByteArray body = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- карта регистров -->
<MODULS>
    <Modul Name="ZZ-2">
        <RTU Addr="0x0010" Name='Val' Len="2" Reg="4" RW="0"/>
        <RTU Name="Empty" Addr="0x0020" Len="1" Reg="4" RW="0" DataT=""/>
    </Modul>
    <Modul Name="AA-1">
        <RTU Name="Holding" Addr="0x0000" Len="1" Reg="4" RW="0" DataT="uint16" Note="keep"/>
    </Modul>
</MODULS>
)";
    const QString path = writeTestFile(m_dir, QStringLiteral("order.xml"), body);
    RTUWidget w;
    QVERIFY(w.openFile(path));
    ModalDialogHelper dialogs;
    auto saveAs = [&](const QString &name) {
        dialogs.answerFile(m_dir.filePath(name));
        child<QToolButton>(&w, "btSaveFileXml")->click();
        QFile file(m_dir.filePath(name.endsWith(".xml") ? name : name + ".xml"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    };
    QCOMPARE(saveAs(QStringLiteral("same")), body);
    // The name without the ending must not have been created beside the one with it.
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("same"))));

    // A register renamed, a module renamed, a module added.
    auto *view = child<QTreeView>(&w, "treeView");
    QStandardItem *holding = registerRow(w, "AA-1", "Holding");
    view->setCurrentIndex(holding->index());
    dialogs.answerMenu(QStringLiteral("Изменить  наименование регистра: Holding"));
    // The new name contains & and < and >, which have to be written as entities inside the
    // attribute, as the first replacement below expects.
    dialogs.answerInputText(QStringLiteral("Уставка & <1>"));
    emit view->customContextMenuRequested(QPoint());
    // Here clicked() alone picks the module; the current index is still the register renamed
    // before.
    emit view->clicked(modulRow(w, "ZZ-2")->index());
    child<QLineEdit>(&w, "edModulName")->setText(QStringLiteral("ZZ-3"));
    child<QPushButton>(&w, "btEditModulname")->click();
    // (The button is off in the form: its slot adds the module.)
    dialogs.answerInputText(QStringLiteral("KXS-NEW"));
    // click() does nothing on a disabled button, so the slot is called by its name. invokeMethod()
    // returns false if no such slot exists, which makes a renamed slot fail here.
    QVERIFY(QMetaObject::invokeMethod(&w, "on_btAdddModul_clicked"));

    // The expected file is the old text with three replacements, so a change anywhere else, even
    // in spacing, makes the comparison fail.
    QByteArray expected = body;
    expected.replace(R"(Name="Holding")", R"(Name="Уставка &amp; &lt;1&gt;")");
    expected.replace(R"(<Modul Name="ZZ-2">)", R"(<Modul Name="ZZ-3">)");
    // A new module goes in just before the closing tag with one space of indent, although this
    // file uses four, and comes with one register for the module name at 0x00C8.
    expected.replace("</MODULS>", " <Modul Name=\"KXS-NEW\">\n  <RTU Name=\"Имя модуля\" Addr=\"0x00C8\" Len=\"4\" "
                                  "Reg=\"4\" RW=\"2\" DataT=\"string\"/>\n </Modul>\n</MODULS>");
    QCOMPARE(QString::fromUtf8(saveAs(QStringLiteral("edited.xml"))), QString::fromUtf8(expected));
    QVERIFY(dialogs.unexpected().isEmpty());

    RTUXML reader;
    QVERIFY(reader.openXmlFile(m_dir.filePath(QStringLiteral("edited.xml"))));
    // The reader lists the names sorted, unlike the order in the file, where ZZ-3 is still first
    // and KXS-NEW last.
    QCOMPARE(reader.getModulNames(), (QStringList{"AA-1", "KXS-NEW", "ZZ-3"}));
}

// A target that cannot be written is named in a warning and leaves the old
// file whole; a cancelled dialog writes nothing. Either replaces the text
// of the save that succeeded before on the status line.
void tst_rtuwidget::saveFailsOrCancelled()
{
    const QString old = writeTestFile(m_dir, QStringLiteral("old.xml"), MapBody);
    RTUWidget w;
    QVERIFY(w.openFile(old));
    QLabel *status = child<QLabel>(&w, "lbStatus");
    ModalDialogHelper dialogs;
    const QString good = m_dir.filePath(QStringLiteral("good.xml"));
    // A save that works comes first, so the status line holds a success text that the failure
    // below has to replace.
    dialogs.answerFile(good);
    child<QToolButton>(&w, "btSaveFileXml")->click();
    QCOMPARE(status->text(), QStringLiteral("Файл сохранен: ") + good);

    // old.xml is a plain file, so nothing can be created beneath it as if it were a directory. The
    // write fails without depending on access rights.
    const QString target = m_dir.filePath(QStringLiteral("old.xml/inside.xml"));   // under a file
    dialogs.answerFile(target);
    dialogs.answerMessageBox(QMessageBox::Ok);
    child<QToolButton>(&w, "btSaveFileXml")->click();
    QTRY_VERIFY(dialogs.titles().size() >= 3);
    // Index 2, because the two file dialogs, one for the good save and one for this, come before
    // the warning.
    QCOMPARE(dialogs.titles().value(2), w.windowTitle());
    const QString start = QStringLiteral("Ошибка записи файла ") + target + QStringLiteral(": ");
    // The path and colon must be followed by more than three characters, so that a reason is
    // given. Its wording is left open, as it may differ between systems.
    QVERIFY2(dialogs.texts().value(2).startsWith(start) && dialogs.texts().value(2).size() > start.size() + 3,
             qPrintable(dialogs.texts().value(2)));
    QCOMPARE(status->text(), dialogs.texts().value(2));
    QFile file(old);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), MapBody);

    // Saved well once more, so the cancelled dialog also has a success text to replace.
    dialogs.answerFile(good);
    child<QToolButton>(&w, "btSaveFileXml")->click();
    QCOMPARE(status->text(), QStringLiteral("Файл сохранен: ") + good);
    const QStringList before = QDir(m_dir.path()).entryList(QDir::Files);
    dialogs.cancel();
    child<QToolButton>(&w, "btSaveFileXml")->click();
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), before);
    // Five dialogs in all: one for the good save, two for the failed one (file dialog and
    // warning), one for the repeat and one cancelled. A sixth would mean that the cancel raised a
    // message.
    QCOMPARE(dialogs.titles().size(), 5);
    QCOMPARE(status->text(), QStringLiteral("Файл не сохранен"));
    QVERIFY(dialogs.unexpected().isEmpty());
}

namespace {

// A map whose names are not ASCII, with `declaration` as its first line.
QString misDeclaredMap(const QByteArray &declaration)
{
    return QString::fromLatin1(declaration)
           + QStringLiteral("<MODULS>\n"
                            " <Modul Name=\"Модуль-Ж\">\n"
                            "  <RTU Name=\"Имя модуля\" Addr=\"0x00C8\" Len=\"4\" Reg=\"4\" RW=\"2\" DataT=\"string\"/>\n"
                            "  <RTU Name=\"Val\" Addr=\"0x0010\" Len=\"2\" Reg=\"4\" RW=\"0\" DataT=\"uint32\"/>\n"
                            "  <RTU Name=\"Вход\" Addr=\"0x0020\" Len=\"1\" Reg=\"3\" RW=\"0\" DataT=\"uint16\"/>\n"
                            " </Modul>\n"
                            " <Modul Name=\"Модуль-Зет\"/>\n"
                            "</MODULS>\n");
}

// The codec name has to be one that Qt knows, because codecForName() returns null for others.
QByteArray encoded(const char *codec, const QString &text)
{
    return QTextCodec::codecForName(codec)->fromUnicode(text);
}

// Looks a register up by address, since in a file read with the wrong encoding the name in the
// tree may not be the one written in the test. Addresses differ within this map, so the first
// match is the one meant; null if there is none.
QStandardItem *registerAt(RTUWidget &w, int address)
{
    for (int m = 0; m < tree(w)->rowCount(); ++m) {
        QStandardItem *modul = tree(w)->item(m);
        for (int i = 0; i < modul->rowCount(); ++i) {
            if (modul->child(i)->data(RTUWidget::UnitRole).value<CorvDataUnit>().startAddress == address)
                return modul->child(i);
        }
    }
    return nullptr;
}

} // namespace

// A map whose bytes are not in the encoding it declares opens with a
// warning naming the encoding and the line, and one register renamed and
// saved over the file changes that name only: every other name keeps the
// file's own bytes, and no replacement character is written. A new name
// beyond ASCII goes in the declared encoding among bytes of another: the
// save asks first, naming the register ("Нет" writes nothing). A new name
// that still holds one of the unread characters is refused, naming the
// register, the file staying as it was.
void tst_rtuwidget::misDeclaredEncodingKeepsNames_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("warning");   // what the warning starts with; empty: none
    QTest::addColumn<int>("address");       // of the register renamed
    QTest::addColumn<QString>("newName");   // empty: the old one with "2" added, refused
    QTest::addColumn<QString>("asked");     // the answer to the question before the save; empty: none
    QTest::addColumn<QByteArray>("saved");  // the file after the save

    // The same text serves as the source for several rows: turned into windows-1251 it still
    // declares UTF-8, so the declaration and the bytes disagree.
    const QString utf8 = misDeclaredMap("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    const QByteArray in1251 = encoded("windows-1251", utf8);
    const QString at3 = QStringLiteral("Файл не читается в кодировке UTF-8 (первый непрочитанный байт в строке 3)");
    // The expected file mixes two encodings on purpose: the new name is in UTF-8 as declared,
    // while the names around it keep their windows-1251 bytes.
    QTest::newRow("UTF-8 declared, windows-1251 bytes")
        << in1251 << at3 << 0x10 << "Уставка" << "Да" << QByteArray(in1251).replace("\"Val\"", "\"Уставка\"");
    QTest::newRow("UTF-8 declared, windows-1251 bytes, the question answered Нет")
        << in1251 << at3 << 0x10 << "Уставка" << "Нет" << in1251;
    // An ASCII name has the same bytes in both encodings, so nothing is asked before the save.
    QTest::newRow("UTF-8 declared, windows-1251 bytes, an ASCII name")
        << in1251 << at3 << 0x10 << "Setpoint" << QString() << QByteArray(in1251).replace("\"Val\"", "\"Setpoint\"");
    // The register at 0xC8 has a Cyrillic name that was not readable as UTF-8. The new name is the
    // old one with "2" added, so it still holds unread characters.
    QTest::newRow("UTF-8 declared, windows-1251 bytes, a name unread kept")
        << in1251 << at3 << 0xC8 << QString() << QString() << in1251;
    const QString plain = misDeclaredMap("");
    const QByteArray plain1251 = encoded("windows-1251", plain);
    QTest::newRow("undeclared, windows-1251 bytes")
        << plain1251 << QStringLiteral("Файл не читается в кодировке UTF-8 (первый непрочитанный байт в строке 2)")
        << 0x10 << "Уставка" << "Да" << QByteArray(plain1251).replace("\"Val\"", "\"Уставка\"");
    // Only the line of the input register is windows-1251.
    QByteArray mixed = utf8.toUtf8();
    mixed.replace("Вход", encoded("windows-1251", QStringLiteral("Вход")));
    QTest::newRow("UTF-8 declared, one line windows-1251")
        << mixed << QStringLiteral("Файл не читается в кодировке UTF-8 (первый непрочитанный байт в строке 6)")
        << 0xC8 << "Имя" << "Да" << QByteArray(mixed).replace("Имя модуля", "Имя");
    // The warning gives the codec's name as windows-949 although the file says CP949, so the two
    // strings in this row differ.
    const QByteArray cp949 = encoded("windows-1251", misDeclaredMap("<?xml version=\"1.0\" encoding=\"CP949\"?>\n"));
    QTest::newRow("CP949 declared, windows-1251 bytes")
        << cp949 << QStringLiteral("Файл не читается в кодировке windows-949 (первый непрочитанный байт в строке 3)")
        << 0x10 << "Уставка" << "Да"
        << QByteArray(cp949).replace("\"Val\"", "\"" + encoded("CP949", "Уставка") + "\"");
    // Read as KOI8-R, every byte is a letter: nothing to warn of, and the
    // names are written back as they were.
    const QByteArray koi8 = encoded("windows-1251", misDeclaredMap("<?xml version=\"1.0\" encoding=\"KOI8-R\"?>\n"));
    QTest::newRow("KOI8-R declared, windows-1251 bytes")
        << koi8 << QString() << 0x10 << "Уставка" << QString()
        << QByteArray(koi8).replace("\"Val\"", "\"" + encoded("KOI8-R", "Уставка") + "\"");
}

void tst_rtuwidget::misDeclaredEncodingKeepsNames()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, warning);
    QFETCH(int, address);
    QFETCH(QString, newName);
    QFETCH(QString, asked);
    QFETCH(QByteArray, saved);

    const QString path = writeTestFile(m_dir, QStringLiteral("misdeclared.xml"), content);
    RTUWidget w;
    ModalDialogHelper dialogs;
    // The warning comes up inside openFile(), so its answer has to be waiting before the call. The
    // map opens all the same and the result is true.
    if (!warning.isEmpty())
        dialogs.answerMessageBox(QMessageBox::Ok);
    QVERIFY(w.openFile(path));
    if (!warning.isEmpty()) {
        QCOMPARE(dialogs.titles(), QStringList{w.windowTitle()});
        QVERIFY2(dialogs.texts().value(0).startsWith(path + "\n" + warning), qPrintable(dialogs.texts().value(0)));
        QVERIFY(child<QLabel>(&w, "lbStatus")->text().startsWith(path + ": " + warning));
    }

    QStandardItem *item = registerAt(w, address);
    QVERIFY(item);
    // Taken from the row as it was read, garbled or not, because the menu entry is built from that
    // same name.
    const QString oldName = item->data(RTUWidget::UnitRole).value<CorvDataUnit>().name;
    child<QTreeView>(&w, "treeView")->setCurrentIndex(item->index());
    dialogs.answerMenu(QStringLiteral("Изменить  наименование регистра: ") + oldName);
    dialogs.answerInputText(newName.isEmpty() ? oldName + "2" : newName);
    emit child<QTreeView>(&w, "treeView")->customContextMenuRequested(QPoint());
    QVERIFY(w.hasUnsavedEdits());

    const QString name = newName.isEmpty() ? oldName + "2" : newName;
    // The part of a message that names the register. Refusal and question both have to contain it.
    const QString named = QStringLiteral("регистр %1 (0x%2) модуля ").arg(name, hex4(address));
    // The file dialog is queued ahead of the message, as the refusal or question comes after the
    // target has been chosen.
    dialogs.answerFile(path);
    if (newName.isEmpty())
        dialogs.answerMessageBox(QMessageBox::Ok);
    if (!asked.isEmpty())
        dialogs.answerMessageBox(asked == QStringLiteral("Да") ? QMessageBox::Yes : QMessageBox::No);
    const int before = dialogs.texts().size();
    child<QToolButton>(&w, "btSaveFileXml")->click();
    // Saved only if the name is a new one and the question, where there is one, was not answered
    // with "Нет". Otherwise the edits stay marked as unsaved.
    const bool saves = !newName.isEmpty() && asked != QStringLiteral("Нет");
    QCOMPARE(w.hasUnsavedEdits(), !saves);
    // One dialog for the file, and one more if the name is refused or a question is asked. The row
    // with the ASCII name gives 1 + 0, the row answered "Нет" gives 1 + 1.
    QCOMPARE(dialogs.texts().size(), before + 1 + (newName.isEmpty() || !asked.isEmpty() ? 1 : 0));
    QLabel *status = child<QLabel>(&w, "lbStatus");
    if (newName.isEmpty()) {
        const QString refusal = dialogs.texts().last();
        QVERIFY2(refusal.startsWith("Ошибка записи файла " + path + ": ") && refusal.contains(named),
                 qPrintable(refusal));
        QCOMPARE(status->text(), refusal);
    } else if (!asked.isEmpty()) {
        const QString question = dialogs.texts().last();
        QVERIFY2(question.contains(named) && question.endsWith(QStringLiteral("Сохранить?")), qPrintable(question));
        QCOMPARE(status->text(), saves ? QStringLiteral("Файл сохранен: ") + path
                                         : QStringLiteral("Файл не сохранен: ") + path);
    }
    const QByteArray written = readTestFile(path);
    // The replacement character U+FFFD could get into the file in three forms: as its UTF-8 bytes,
    // or as a decimal or hexadecimal reference (65533 is 0xFFFD).
    QVERIFY(!written.contains("\xEF\xBF\xBD"));
    QVERIFY(!written.contains("&#65533;"));
    QVERIFY(!written.contains("&#xFFFD;"));
    QCOMPARE(written, saved);
    QVERIFY(dialogs.unexpected().isEmpty());
}

// Another file replaces the map; one that is no map keeps it.
void tst_rtuwidget::openReplacesMap()
{
    // Uses a module name that the first map has too, so registers kept from the old module would
    // sit beside the new one.
    const QString second = writeTestFile(m_dir, QStringLiteral("second.xml"), R"(<?xml version="1.0"?>
<MODULS><Modul Name="KXS-16DI"><RTU Name="Другой" Addr="0x0001" Len="1" Reg="4" RW="0" DataT="uint16"/></Modul></MODULS>
)");
    const QString broken = writeTestFile(m_dir, QStringLiteral("broken.xml"), "<MODULS><Modul");
    RTUWidget w;
    // A file that does not exist is told by the return value, before any map has been opened.
    QVERIFY(!w.openFile(m_dir.filePath(QStringLiteral("none.xml"))));
    QVERIFY(w.openFile(m_map));
    ModalDialogHelper dialogs;

    dialogs.answerFile(broken);
    child<QToolButton>(&w, "btOPenFileXml")->click();
    // The keys come sorted by character code, so "hq-lower" follows the names in capitals.
    QCOMPARE(w.workingMap().keys(), (QStringList{"HQ-1", "KXS-16DI", "hq-lower"}));
    QCOMPARE(tree(w)->rowCount(), 3);
    QCOMPARE(child<QLabel>(&w, "lbStatus")->text(), "Ошибка чтения файла! " + broken);

    dialogs.answerFile(second);
    child<QToolButton>(&w, "btOPenFileXml")->click();
    QCOMPARE(w.workingMap().keys(), QStringList{"KXS-16DI"});
    QCOMPARE(tree(w)->rowCount(), 1);
    QVERIFY(registerRow(w, "KXS-16DI", "Другой"));
    QCOMPARE(child<QLabel>(&w, "lbStatus")->text(), second);
    QCOMPARE(dialogs.titles().value(0), QStringLiteral("Открыть файл XML"));
    QVERIFY(dialogs.unexpected().isEmpty());
}

void tst_rtuwidget::unsavedEditsQuestion_data()
{
    // The column names the way out of the editor, and goOn is the answer to its question: true for
    // "Yes", which drops the edits.
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("goOn");

    QTest::newRow("exit, no") << "exit" << false;
    QTest::newRow("exit, yes") << "exit" << true;
    QTest::newRow("close, no") << "close" << false;
    QTest::newRow("escape, yes") << "escape" << true;
    QTest::newRow("open, no") << "open" << false;
}

void tst_rtuwidget::unsavedEditsQuestion()
{
    QFETCH(QString, how);
    QFETCH(bool, goOn);

    RTUWidget w;
    QVERIFY(w.openFile(m_map));
    ModalDialogHelper dialogs;
    // The editor is a shown window itself, so the helper is told not to take it for a dialog to be
    // answered.
    dialogs.ignoreWidget(&w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    pick(w, modulRow(w, "KXS-16DI"));
    child<QLineEdit>(&w, "edModulName")->setText(QStringLiteral("KXS-8DI"));
    child<QPushButton>(&w, "btEditModulname")->click();
    QVERIFY(w.hasUnsavedEdits());

    // The answer is queued before the branches because each of them asks from within the call.
    dialogs.answerMessageBox(goOn ? QMessageBox::Yes : QMessageBox::No);
    if (how == QLatin1String("exit"))
        child<QToolButton>(&w, "btExit")->click();
    else if (how == QLatin1String("close"))
        w.close();
    else if (how == QLatin1String("escape"))
        QTest::keyClick(&w, Qt::Key_Escape);
    else
        child<QToolButton>(&w, "btOPenFileXml")->click();   // "No": no file dialog follows
    QCOMPARE(dialogs.texts(), QStringList{"Изменения не сохранены. Продолжить?"});
    QCOMPARE(dialogs.titles(), QStringList{w.windowTitle()});
    // Whichever way was taken, the window stays visible after "No" and is gone after "Yes".
    QCOMPARE(w.isVisible(), !goOn);
    // Stayed: the edits are all there. Closed: the editor holds no map.
    if (goOn) {
        QVERIFY(w.workingMap().isEmpty());
        QVERIFY(!w.hasUnsavedEdits());
        // An emptied editor may have no model or a model without rows; both are accepted, and the
        // order of the tests keeps rowCount() from being called on null.
        QVERIFY(!child<QTreeView>(&w, "treeView")->model() || !tree(w) || tree(w)->rowCount() == 0);
    } else {
        QVERIFY(w.workingMap().contains("KXS-8DI"));
    }
    QVERIFY(dialogs.unexpected().isEmpty());
}

// (register, reply) -> the table: address and value rows, "-" for the
// rows of the block a short reply did not reach, empty rows past the
// block, and the meaning on the last data row.
void tst_rtuwidget::replies_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVector<quint16>>("values");
    QTest::addColumn<int>("dataRows");
    QTest::addColumn<int>("blockRows");
    QTest::addColumn<QString>("meaning");   // on the last data row

    // The low word comes first: 0x0000 and 0x3F80 make 0x3F800000, which is the float 1. The third
    // value belongs to no float, and the meaning is shown on the last data row, row 2.
    QTest::newRow("float of three") << "Temp" << QVector<quint16>{0x0000, 0x3F80, 5} << 3 << 3 << "1";
    // Two characters to a register, high byte first: 0x4142 is "AB" and 0x4300 is "C" followed by
    // a zero, which ends the text.
    QTest::newRow("string") << "Text" << QVector<quint16>{0x4142, 0x4300} << 2 << 2 << "ABC";
    // Twenty values arrive but sixteen rows show them; the rest have no row.
    QTest::newRow("twenty values") << "Big" << QVector<quint16>(20, 7) << 16 << 16 << "";
    QTest::newRow("one register") << "Signed" << QVector<quint16>{0xFFFF} << 1 << 1 << "";
    // An empty reply to a block of two registers: rows 0 and 1 keep their addresses, 0x0010 and
    // 0x0011, and show "-".
    QTest::newRow("none") << "Val" << QVector<quint16>{} << 0 << 2 << "";
    // One register is half a float, so the value is shown without a meaning, and the other two
    // rows of the block show "-".
    QTest::newRow("one float value") << "Temp" << QVector<quint16>{0x3F80} << 1 << 3 << "";
}

void tst_rtuwidget::replies()
{
    QFETCH(QString, name);
    QFETCH(QVector<quint16>, values);
    QFETCH(int, dataRows);
    QFETCH(int, blockRows);
    QFETCH(QString, meaning);

    RTUWidget w;
    QVERIFY(w.openFile(m_map));
    PanelRecorder link(&w);
    // The recorder only notes the requests, and the test hands in the replies itself, with the
    // contents and length each row asks for.
    link.answering = false;
    // A longer block read before: none of its rows may stay.
    pick(w, registerRow(w, "KXS-16DI", "Big"));
    child<QPushButton>(&w, "btRead")->click();
    // The reply is built with the type and address of the request just recorded, so that it fits
    // what the widget is waiting for.
    const QModbusDataUnit big = link.readUnits.last();
    w.setDataUnit(QModbusDataUnit(big.registerType(), big.startAddress(), QVector<quint16>(20, 9)));
    QStandardItem *item = registerRow(w, "KXS-16DI", name);
    QVERIFY(item);
    pick(w, item);
    // A float meaning from an earlier reply must not leak into this one.
    child<QPushButton>(&w, "btRead")->click();
    const QModbusDataUnit read = link.readUnits.last();
    // Read as a float with the low word first, this is 0x40001111, a little above 2. In the row
    // with one float value a meaning left from here would show where an empty text is expected.
    w.setDataUnit(QModbusDataUnit(read.registerType(), read.startAddress(), QVector<quint16>{0x1111, 0x4000}));
    child<QPushButton>(&w, "btRead")->click();
    w.setDataUnit(QModbusDataUnit(read.registerType(), read.startAddress(), values));

    // Builds the expected text for a row, in capitals and padded to four digits: for a block at
    // 0x0020, row 1 is "0x0021".
    auto address = [&](int r) {
        return "0x" + QString::number(read.startAddress() + r, 16).toUpper().rightJustified(4, '0');
    };
    // Goes through all rows of the table and not just the block, so that leftovers of the twenty
    // nines read before are found below a shorter reply.
    for (int r = 0; r < RTUWidget::TableRows; ++r) {
        if (r < dataRows) {
            QCOMPARE(cellText(w, r, 0), address(r));
            QCOMPARE(cellText(w, r, 1), "0x" + QString::number(values.at(r), 16).toUpper().rightJustified(4, '0'));
        } else if (r < blockRows) {
            QCOMPARE(cellText(w, r, 0), address(r));
            QCOMPARE(cellText(w, r, 1), QStringLiteral("-"));
            QCOMPARE(cellText(w, r, 3), QString());
        } else {
            QCOMPARE(cellText(w, r, 0), QString());
            QCOMPARE(cellText(w, r, 1), QString());
            QCOMPARE(cellText(w, r, 3), QString());
        }
    }
    // With no data rows there is no last one, and the index would be -1.
    if (dataRows > 0)
        QCOMPARE(cellText(w, dataRows - 1, 3), meaning);
}

// (register, typed rows, hex) -> the block written, or the refusal.
void tst_rtuwidget::writes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("readFirst");
    QTest::addColumn<QStringList>("typed");   // row texts, from row 0
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("write");       // empty: nothing sent
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<bool>("typedOnly");      // sent as a write of typed values alone

    // FF is taken as hexadecimal, giving 00FF in the first place. The registers not typed are
    // filled with the values read, here 2, 3 and 4, because the block is written as a whole.
    QTest::newRow("hex FF, the rest as read") << "Block" << true << QStringList{"FF"} << true
                                              << "HR 0050=00FF=0002=0003=0004" << "" << false;
    QTest::newRow("third row") << "Block" << true << QStringList{"", "", "9"} << false
                               << "HR 0050=0001=0002=0009=0004" << "" << false;
    // The block has four registers, so the text in the fifth row belongs to none of them, and
    // nothing typed is left to write.
    QTest::newRow("beyond the block") << "Block" << true << QStringList{"", "", "", "", "5"} << false << ""
                                      << "Нет данных для записи" << false;
    QTest::newRow("hex zz") << "Block" << true << QStringList{"zz"} << true << "" << "Данные не число" << false;
    QTest::newRow("70000") << "Block" << true << QStringList{"70000"} << false << ""
                           << "Значение вне диапазона 0..65535" << false;
    QTest::newRow("uint16 -1") << "Block" << true << QStringList{"-1"} << false << ""
                               << "Значение вне диапазона 0..65535" << false;
    // A signed type accepts negative numbers and sends them in two's complement, so -1 goes out as
    // FFFF. The uint16 row above refuses the same text.
    QTest::newRow("int16 -1") << "Signed" << true << QStringList{"-1"} << false << "HR 0030=FFFF" << "" << true;
    QTest::newRow("coil 1") << "Coil" << true << QStringList{"1"} << false << "CO 0000=0001" << "" << true;
    QTest::newRow("coil 2") << "Coil" << true << QStringList{"2"} << false << "" << "Значение вне диапазона 0..1" << false;
    // One of four values is typed and the others were never read, so there is nothing to fill them
    // with. The next row types all four and needs no read.
    QTest::newRow("not read yet") << "Block" << false << QStringList{"1"} << false << ""
                                  << "Считайте регистры перед записью" << false;
    QTest::newRow("all typed, not read") << "Block" << false << QStringList{"1", "2", "3", "4"} << false
                                         << "HR 0050=0001=0002=0003=0004" << "" << true;
    QTest::newRow("one register, not read") << "Signed" << false << QStringList{"-2"} << false << "HR 0030=FFFE"
                                            << "" << true;
    QTest::newRow("nothing typed") << "Block" << true << QStringList{} << false << "" << "Нет данных для записи" << false;
    QTest::newRow("read only") << "Имя модуля" << true << QStringList{"1"} << false << ""
                               << "Регистр только для чтения!" << false;
}

void tst_rtuwidget::writes()
{
    QFETCH(QString, name);
    QFETCH(bool, readFirst);
    QFETCH(QStringList, typed);
    QFETCH(bool, hex);
    QFETCH(QString, write);
    QFETCH(QString, refusal);
    QFETCH(bool, typedOnly);

    RTUWidget w;
    QVERIFY(w.openFile(m_map));
    QList<bool> marked;
    // Notes the state of UserWrite at the moment the signal is sent. It is connected before the
    // recorder is attached, and Qt calls direct connections in the order they were made.
    connect(&w, &RTUWidget::writeDataUnit, &w, [&marked] { marked << UserWrite::active(); });
    PanelRecorder link(&w);
    // The reply has to be in the table when click() returns, because the write follows at once and
    // fills the untyped registers from it.
    link.synchronous = true;
    // Holds what the reads return. The block at 0x50 has the values 1 to 4, so each place in an
    // expected write shows which register it came from.
    link.holding = {{0x50, 1}, {0x51, 2}, {0x52, 3}, {0x53, 4}, {0x30, 0}, {0xC8, 0}, {0xC9, 0}, {0xCA, 0}, {0xCB, 0}};
    link.coils = {{0, 0}};
    ModalDialogHelper dialogs;
    pick(w, registerRow(w, "KXS-16DI", name));
    if (readFirst)
        child<QPushButton>(&w, "btRead")->click();
    child<QCheckBox>(&w, "chkHex")->setChecked(hex);
    for (int r = 0; r < typed.size(); ++r)
        table(w)->setItem(r, 2, new QStandardItem(typed.at(r)));
    if (!refusal.isEmpty())
        dialogs.answerMessageBox(QMessageBox::Ok);
    child<QPushButton>(&w, "btWrite")->click();

    QCOMPARE(link.writes, write.isEmpty() ? QStringList() : QStringList{write});
    QCOMPARE(dialogs.texts(), refusal.isEmpty() ? QStringList() : QStringList{refusal});
    QCOMPARE(marked, write.isEmpty() ? QList<bool>() : QList<bool>{typedOnly});
    if (!write.isEmpty()) {
        // Checks the order as well: the code entry is recorded directly before the write it
        // belongs to.
        QCOMPARE(link.events.mid(link.events.size() - 2), (QStringList{"code 18", "write " + write}));
    }
    // Kept until the module confirms the write, or for the user to mend.
    if (!typed.isEmpty())
        QCOMPARE(cellText(w, 0, 2), typed.at(0));
    QVERIFY(dialogs.unexpected().isEmpty());
}

// A request the Modbus client would refuse (it closes the link) or the
// protocol does not allow is refused with a message, and never sent.
void tst_rtuwidget::readRefusedBeforeSending_data()
{
    QTest::addColumn<QString>("name");   // empty: no register picked
    QTest::addColumn<QString>("text");

    // The only row that picks no register at all; the others pick one whose definition cannot be
    // requested.
    QTest::newRow("nothing picked") << "" << "Запрос не отправлен: не выбран регистр";
    QTest::newRow("no registers") << "Zero" << "Запрос не отправлен: число регистров 0";
    // Two registers from 0xFFFF would reach 0x10000, past the last address.
    QTest::newRow("past 0xFFFF") << "End" << "Запрос не отправлен: адрес вне 0x0000..0xFFFF";
    // One more than the 125 registers a single Modbus read may ask for.
    QTest::newRow("too many") << "Wide" << "Запрос не отправлен: число регистров 126 больше 125";
    QTest::newRow("unknown type") << "Odd" << "Запрос не отправлен: неверный тип регистра";
}

void tst_rtuwidget::readRefusedBeforeSending()
{
    QFETCH(QString, name);
    QFETCH(QString, text);

    const QString path = writeTestFile(m_dir, QStringLiteral("refused.xml"), R"(<MODULS><Modul Name="M">
<RTU Name="Zero" Addr="0x0010" Len="0" Reg="4" RW="0" DataT="uint16"/>
<RTU Name="End" Addr="0xFFFF" Len="2" Reg="4" RW="0" DataT="uint16"/>
<RTU Name="Wide" Addr="0x0000" Len="126" Reg="3" RW="2" DataT="uint16"/>
<RTU Name="Odd" Addr="0x0001" Len="1" Reg="7" RW="2" DataT="uint16"/>
</Modul></MODULS>)");
    RTUWidget w;
    QVERIFY(w.openFile(path));
    PanelRecorder link(&w);
    ModalDialogHelper dialogs;
    if (!name.isEmpty())
        pick(w, registerRow(w, "M", name));
    dialogs.answerMessageBox(QMessageBox::Ok);
    child<QPushButton>(&w, "btRead")->click();
    QCOMPARE(dialogs.titles(), QStringList{"Чтение данных"});
    QCOMPARE(dialogs.texts(), QStringList{text});
    // The list of events stays empty, so not even a preparing step reached the recorder.
    QVERIFY(link.events.isEmpty());
    QVERIFY(dialogs.unexpected().isEmpty());
}

// A failed read after a good one: the table shows unread, the status line
// says which, and what the good read found is not written back.
void tst_rtuwidget::failureAfterGoodRead()
{
    RTUWidget w;
    QVERIFY(w.openFile(m_map));
    PanelRecorder link(&w);
    link.synchronous = true;
    link.holding = {{0x50, 1}, {0x51, 2}, {0x52, 3}, {0x53, 4}};
    ModalDialogHelper dialogs;
    pick(w, registerRow(w, "KXS-16DI", "Block"));
    child<QPushButton>(&w, "btRead")->click();
    QCOMPARE(cellText(w, 3, 1), QStringLiteral("0x0004"));

    // Makes the next read of this address fail while the values in holding stay as they are.
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x50, PanelRecorder::Fail);
    child<QPushButton>(&w, "btRead")->click();
    for (int r = 0; r < 4; ++r)
        QCOMPARE(cellText(w, r, 1), QStringLiteral("-"));
    QCOMPARE(cellText(w, 4, 1), QString());   // past the block: nothing was to be read
    // ID:1 is the module address that edID holds from the start; the test has not set it yet.
    QCOMPARE(child<QLabel>(&w, "lbStatus")->text(), QStringLiteral("Ошибка чтения! ID:1 регистр 0x0050"));

    // One of four values typed. The other three could come only from a read, and after the failure
    // the values 2, 3 and 4 of the good read no longer count.
    table(w)->setItem(0, 2, new QStandardItem(QStringLiteral("9")));
    dialogs.answerMessageBox(QMessageBox::Ok);
    child<QPushButton>(&w, "btWrite")->click();
    QCOMPARE(dialogs.texts(), QStringList{"Считайте регистры перед записью"});
    QVERIFY(link.writes.isEmpty());

    // Another address has told nothing: its table is empty, and the
    // first address's values are no values of it.
    link.clearReplies();
    child<QPushButton>(&w, "btRead")->click();
    QCOMPARE(cellText(w, 0, 1), QStringLiteral("0x0001"));
    child<QSpinBox>(&w, "edID")->setValue(2);
    QCOMPARE(cellText(w, 0, 1), QString());
    table(w)->setItem(0, 2, new QStandardItem(QStringLiteral("9")));
    dialogs.answerMessageBox(QMessageBox::Ok);
    child<QPushButton>(&w, "btWrite")->click();
    QCOMPARE(dialogs.texts().value(1), QStringLiteral("Считайте регистры перед записью"));
    QVERIFY(link.writes.isEmpty());
    QVERIFY(dialogs.unexpected().isEmpty());
}

// Two writes to two modules out at once: each one's end is told of the
// module it went to, whatever address the dialog shows meanwhile.
void tst_rtuwidget::writeOutcomeNamesItsModule()
{
    RTUWidget w;
    QVERIFY(w.openFile(m_map));
    PanelRecorder link(&w);
    link.holding = {{0x30, 0}};
    pick(w, registerRow(w, "KXS-16DI", "Signed"));
    child<QSpinBox>(&w, "edID")->setValue(3);
    // A block of one register is complete once it is typed, so the write goes out without a read
    // before it.
    table(w)->setItem(0, 2, new QStandardItem(QStringLiteral("5")));
    child<QPushButton>(&w, "btWrite")->click();
    child<QSpinBox>(&w, "edID")->setValue(4);
    table(w)->setItem(0, 2, new QStandardItem(QStringLiteral("6")));
    child<QPushButton>(&w, "btWrite")->click();
    QCOMPARE(link.writes, (QStringList{"HR 0030=0005", "HR 0030=0006"}));

    // Finished in the order sent. The two units differ in their value alone, 5 for module 3 and 6
    // for module 4, and by now the dialog shows 4.
    QModbusDataUnit first(QModbusDataUnit::HoldingRegisters, 0x30, QVector<quint16>{5});
    w.writeFinished(first, QStringLiteral("Modbus-Ошибка таймаута"), PacketOutcome::End::Unconfirmed);
    QLabel *status = child<QLabel>(&w, "lbStatus");
    // The space after the number belongs to the check: without it "ID:30" would match as well.
    QVERIFY2(status->text().contains(QStringLiteral("ID:3 ")), qPrintable(status->text()));
    QModbusDataUnit second(QModbusDataUnit::HoldingRegisters, 0x30, QVector<quint16>{6});
    w.writeFinished(second, QString(), PacketOutcome::End::Confirmed);
    QVERIFY2(status->text().contains(QStringLiteral("ID:4 ")), qPrintable(status->text()));
}

// A write of the map shown before, confirmed after another map was
// opened: the new map's table, where nothing is picked, shows nothing of it.
void tst_rtuwidget::writeEndedAfterAnotherMap()
{
    const QString second = writeTestFile(m_dir, QStringLiteral("after-write.xml"), R"(<?xml version="1.0"?>
<MODULS><Modul Name="KX-OTHER"><RTU Name="Темп" Addr="0x0040" Len="1" Reg="4" RW="0" DataT="uint16"/></Modul></MODULS>
)");
    RTUWidget w;
    QVERIFY(w.openFile(m_map));
    PanelRecorder link(&w);
    pick(w, registerRow(w, "KXS-16DI", "Signed"));
    table(w)->setItem(0, 2, new QStandardItem(QStringLiteral("5")));
    child<QPushButton>(&w, "btWrite")->click();
    QCOMPARE(link.writes, QStringList{"HR 0030=0005"});

    QVERIFY(w.openFile(second));
    w.writeFinished(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x30, QVector<quint16>{5}), QString(),
                    PacketOutcome::End::Confirmed);
    for (int c = 0; c < 4; ++c)
        QCOMPARE(cellText(w, 0, c), QStringLiteral("<none>"));
}

// The answer to a read of the register picked before comes after another
// was picked: the table keeps showing the one picked, unread.
void tst_rtuwidget::answerAfterAnotherPick()
{
    RTUWidget w;
    QVERIFY(w.openFile(m_map));
    PanelRecorder link(&w);
    link.holding = {{0x10, 0x1234}, {0x11, 0x42}, {0x30, 7}};
    // Holds the reply back until releaseLate(), which leaves room for another pick between request
    // and answer.
    link.otherwise = PanelRecorder::Late;
    pick(w, registerRow(w, "KXS-16DI", "Val"));
    child<QPushButton>(&w, "btRead")->click();
    // Waits until the reply is really held; picking earlier would not test an answer that comes
    // late.
    QTRY_COMPARE(link.lateCount(), 1);
    pick(w, registerRow(w, "KXS-16DI", "Signed"));
    link.releaseLate();
    // The late answer belongs to 0x0010 with the value 0x1234. The row has to show 0x0030 and "-",
    // as "Signed" was picked but not read.
    QCOMPARE(cellText(w, 0, 0), QStringLiteral("0x0030"));
    QCOMPARE(cellText(w, 0, 1), QStringLiteral("-"));
    // "Val" has two registers and "Signed" one, so text in the second row would be left from the
    // late answer.
    QCOMPARE(cellText(w, 1, 1), QString());
}

// Supplies main() with a QApplication, which the widgets need. The .moc file is included after it
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(tst_rtuwidget)
#include "tst_rtuwidget.moc"
