/*
 * Checks the module chooser dialog: the names it offers, its live search, the address box and the
 * ways it closes. Each test builds its own ModulSelect on a map file and reaches the child widgets
 * by object name, so renaming a widget in the form breaks the tests. The outcome is read back
 * through result(), getName(), getID() and mapProblem(). Tests that call exec() have to queue
 * their answer first, because exec() does not return until the dialog closes.
 */
#include <QtTest>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include "dialogfixture.h"
#include "modaldialoghelper.h"
#include "modulselect.h"

namespace {

const QString fixture = QStringLiteral(KX_TEST_DATA_DIR "/rtumap.xml");
// Plain character order: "KX-16DI" comes before "KX-8AI" because '1' sorts before '8', and
// "kx-lower" comes last because lower-case letters follow the capitals. The start indexes in
// search_data() count into this list, so a changed order or a new name shifts them.
const QStringList fixtureNames = {"KX-16DI", "KX-16DO", "KX-8AI", "ZRT-4AI", "kx-lower"};

} // namespace

class tst_modulselect : public QObject
{
    Q_OBJECT

private slots:
    void opensWithSortedNames();
    void search_data();
    void search();
    void addressBounds_data();
    void addressBounds();
    void confirmNeedsAChoice();
    void confirmAfterChoice();
    void cancelAndEscape();
    void unreadableMap_data();
    void unreadableMap();
};

void tst_modulselect::opensWithSortedNames()
{
    ModulSelect dialog(fixture, nullptr);
    QCOMPARE(dialog.windowTitle(), QString("Выбор модуля и ID"));
    auto *combo = child<QComboBox>(&dialog, "cbNames");
    QVERIFY(combo);
    QCOMPARE(comboItems(combo), fixtureNames);
    // No type is chosen for the user: the first of the map is not the
    // module at the address.
    QCOMPARE(combo->currentIndex(), -1);
    QCOMPARE(combo->currentText(), QString());
    // The dialog is not shown here, so isVisible() would be false for any child. isVisibleTo()
    // asks whether the note would appear once the dialog is shown.
    QVERIFY(!child<QLabel>(&dialog, "lbNote")->isVisibleTo(&dialog));
    QVERIFY(!combo->isEditable());

    auto *id = child<QSpinBox>(&dialog, "edID");
    QVERIFY(id);
    QCOMPARE(id->value(), 1);
    QCOMPARE(id->minimum(), 0);
    QCOMPARE(id->maximum(), 247);
    QCOMPARE(dialog.getName(), QString());
    QCOMPARE(dialog.mapProblem(), QString());
}

void tst_modulselect::search_data()
{
    QTest::addColumn<int>("startIndex");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("note");   // what the chooser says under the search

    // The note quotes the text as typed, not its upper-cased form: "zzz" stays "zzz".
    const QString none = QStringLiteral("В карте регистров нет модуля «%1»");
    QTest::newRow("lower case typed is upper-cased") << 2 << "16d" << "KX-16DI" << "";
    // Starts on index 4, the last name, and still lands on index 0, so the search runs from the
    // top and not from the current entry.
    QTest::newRow("first match in combo order") << 4 << "KX-" << "KX-16DI" << "";
    // The third key already searches "16D", which fits KX-16DI first; the fourth makes it "16DO"
    // and moves the choice on to KX-16DO.
    QTest::newRow("longer text narrows") << 0 << "16do" << "KX-16DO" << "";
    QTest::newRow("match inside the name") << 0 << "-4a" << "ZRT-4AI" << "";
    // "8A" would fit KX-8AI at index 2, yet the choice stays at index 0 because the text is
    // shorter than three characters.
    QTest::newRow("two characters do nothing") << 0 << "8a" << "KX-16DI" << "";
    QTest::newRow("no match keeps selection") << 3 << "zzz" << "ZRT-4AI" << none.arg("zzz");
    // The typed text becomes "LOWER" while the name keeps its small letters, so the two do not
    // match and index 1 stays chosen.
    QTest::newRow("lower-case name never found") << 1 << "lower" << "KX-16DO" << none.arg("lower");
    QTest::newRow("typed upper case") << 0 << "8AI" << "KX-8AI" << "";
    QTest::newRow("a type the map lacks") << -1 << "3THP" << "" << none.arg("3THP");
}

void tst_modulselect::search()
{
    QFETCH(int, startIndex);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QFETCH(QString, note);

    ModulSelect dialog(fixture, nullptr);
    auto *combo = child<QComboBox>(&dialog, "cbNames");
    auto *edit = child<QLineEdit>(&dialog, "lineEdit");
    auto *said = child<QLabel>(&dialog, "lbNote");
    QVERIFY(combo && edit);
    combo->setCurrentIndex(startIndex);

    // Keys are sent one by one, so the search runs again as the text grows; the comparisons below
    // look at the state after the last key.
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), typed);
    QCOMPARE(combo->currentText(), expected);
    QCOMPARE(said->text(), note);
    QCOMPARE(said->isVisibleTo(&dialog), !note.isEmpty());
    // Fewer than three characters search nothing, and say nothing.
    edit->selectAll();
    // With the whole text selected, one Backspace empties the field, which has to take back a note
    // left by the search.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(said->text(), QString());
    QVERIFY(!said->isVisibleTo(&dialog));
}

void tst_modulselect::addressBounds_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("expected");

    QTest::newRow("zero accepted") << "0" << 0;
    QTest::newRow("top address") << "247" << 247;
    // "2" and "24" are within range; the "8" would make 248, above 247, so that key is dropped and
    // 24 remains.
    QTest::newRow("digit past the top refused") << "248" << 24;
    QTest::newRow("no minus sign") << "-1" << 1;
    QTest::newRow("ordinary") << "17" << 17;
}

void tst_modulselect::addressBounds()
{
    QFETCH(QString, typed);
    QFETCH(int, expected);

    ModulSelect dialog(fixture, nullptr);
    auto *id = child<QSpinBox>(&dialog, "edID");
    QVERIFY(id);
    // A type has to be chosen first, or "OK" would keep the dialog open and result() would not
    // become 1.
    child<QComboBox>(&dialog, "cbNames")->setCurrentIndex(0);
    // type over the value as a user would; keys that would leave the
    // range are refused
    id->selectAll();
    QTest::keyClicks(id, typed);
    child<QPushButton>(&dialog, "btOK")->click();
    QCOMPARE(dialog.result(), 1);
    QCOMPARE(dialog.getID(), expected);

    // Values set from code are clamped to the nearest bound, unlike typed keys, which are refused
    // one at a time.
    id->setValue(1000);
    QCOMPARE(id->value(), 247);
    id->setValue(-5);
    QCOMPARE(id->value(), 0);
}

// "OK" before a type is chosen says that one must be and keeps the
// chooser open; once one is chosen, it takes it.
void tst_modulselect::confirmNeedsAChoice()
{
    ModulSelect dialog(fixture, nullptr);
    ModalDialogHelper dialogs;
    QString said;
    bool stayed = false;
    // Queued before exec(), and run while exec() is blocking. A dialog without btOK is closed at
    // once, so that the test fails instead of hanging.
    dialogs.answerWith([&](QWidget *w) {
        auto *ok = w->findChild<QPushButton *>("btOK");
        if (!ok) {
            w->close();
            return;
        }
        ok->click();
        // Has to be read before the second click on "OK", which closes the dialog.
        stayed = w->isVisible();
        said = child<QLabel>(w, "lbNote")->text();
        auto *combo = child<QComboBox>(w, "cbNames");
        // From index -1 the Down key moves to index 0, which is KX-16DI.
        QTest::keyClick(combo, Qt::Key_Down);
        ok->click();
    });
    QCOMPARE(dialog.exec(), 1);
    QVERIFY(dialogs.waitAnswered());
    QVERIFY(stayed);
    QCOMPARE(said, QStringLiteral("Модуль не выбран"));
    QCOMPARE(dialog.getName(), QString("KX-16DI"));
    QCOMPARE(dialog.getID(), 1);
}

void tst_modulselect::confirmAfterChoice()
{
    ModulSelect dialog(fixture, nullptr);
    dialog.show();
    QTest::keyClicks(child<QLineEdit>(&dialog, "lineEdit"), "zrt");
    child<QSpinBox>(&dialog, "edID")->setValue(0);
    child<QPushButton>(&dialog, "btOK")->click();
    QCOMPARE(dialog.result(), 1);
    // Address 0 counts as a valid answer, so "OK" closes the dialog with it.
    QVERIFY(dialog.isHidden());
    QCOMPARE(dialog.getName(), QString("ZRT-4AI"));
    QCOMPARE(dialog.getID(), 0);
}

void tst_modulselect::cancelAndEscape()
{
    {
        ModulSelect dialog(fixture, nullptr);
        dialog.show();
        child<QPushButton>(&dialog, "btCancel")->click();
        QCOMPARE(dialog.result(), 0);
        // result() is 0 before any button is pressed too, so it is the hidden state that shows the
        // click closed the dialog.
        QVERIFY(dialog.isHidden());
        QCOMPARE(dialog.getName(), QString());
    }
    {
        ModulSelect dialog(fixture, nullptr);
        ModalDialogHelper dialogs;
        // Escape goes to the dialog from inside its own exec() loop, which then returns 0.
        dialogs.answerWith([](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); });
        QCOMPARE(dialog.exec(), 0);
        QVERIFY(dialogs.waitAnswered());
        QCOMPARE(dialog.getName(), QString());
    }
}

void tst_modulselect::unreadableMap_data()
{
    QTest::addColumn<QString>("name");         // of the map file; empty: none set, as after install
    QTest::addColumn<QByteArray>("content");   // empty: no file at all
    QTest::addColumn<QString>("problem");      // "%1" the path

    const QString choose = QStringLiteral("Выберите файл карты регистров (Modbus RTU конфигураций) в меню "
                                          "«Файл» - «Параметры».");
    QTest::newRow("none set") << QString() << QByteArray() << "Карта регистров не выбрана. " + choose;
    QTest::newRow("no file") << "map.xml" << QByteArray() << "Файл карты регистров не найден: %1. " + choose;
    QTest::newRow("not XML") << "map.xml" << QByteArray("KX-8AI\n")
                             << "Файл не прочитан как карта регистров: %1. " + choose;
    // Well-formed XML with a foreign root gets the same message as text that is not XML at all.
    QTest::newRow("other document") << "map.xml" << QByteArray("<CANOPEN><Modul Name=\"X\"/></CANOPEN>")
                                    << "Файл не прочитан как карта регистров: %1. " + choose;
    QTest::newRow("no modules") << "map.xml" << QByteArray("<MODULS>\n</MODULS>\n")
                                << "В карте регистров нет модулей: %1. " + choose;
}

// A map that offers no type says why and where one is chosen; "OK" takes
// no empty choice.
void tst_modulselect::unreadableMap()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, problem);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // An empty name has to stay an empty path; tmp.filePath() on it would give the folder itself.
    const QString path = name.isEmpty() ? QString() : tmp.filePath(name);
    if (!content.isEmpty()) {
        // The file object ends with this block, which flushes and closes it before the dialog
        // reads the map.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    ModulSelect dialog(path, nullptr);
    auto *combo = child<QComboBox>(&dialog, "cbNames");
    QCOMPARE(combo->count(), 0);
    // The "none set" message has no place for a path, and arg() on a string without a marker
    // prints a warning.
    const QString expected = problem.contains(QLatin1String("%1")) ? problem.arg(path) : problem;
    QCOMPARE(dialog.mapProblem(), expected);
    dialog.show();
    // Three characters start a search over an empty list; after "OK" the note must still give the
    // map's problem and not a failed search.
    QTest::keyClicks(child<QLineEdit>(&dialog, "lineEdit"), "kx-");
    child<QPushButton>(&dialog, "btOK")->click();
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), 0);
    QCOMPARE(child<QLabel>(&dialog, "lbNote")->text(), expected);
    QCOMPARE(dialog.getName(), QString());
}

// Supplies main() with the application object that widgets need. The .moc include below is
// required because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(tst_modulselect)
#include "tst_modulselect.moc"
