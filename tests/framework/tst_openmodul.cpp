/*
 * Tests the dialog in which a user picks a module name from a JSON catalogue and gives its bus
 * address. The tests fill the dialog's fields, press its buttons and then read isOpened(),
 * getName() and getAddr(), which must change only when the dialog is accepted. initTestCase()
 * writes the catalogue that the other tests load through path. Where a message box is expected,
 * its answer is arranged before the step that raises it.
 */
#include <QtTest>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include "dialogfixture.h"
#include "modaldialoghelper.h"
#include "openmodul.h"

namespace {

bool writeAll(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // A short write counts as failure too. The file is closed when the function returns, so the
    // data is in place before a dialog reads it.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QStringList rows(QListWidget *list)
{
    QStringList result;
    for (int i = 0; i < list->count(); ++i)
        result << list->item(i)->text();
    return result;
}

} // namespace

class tst_openmodul : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void opensWithCatalogue();
    void pickAndOpen();
    void open_data();
    void open();
    void closeWithoutOpening_data();
    void closeWithoutOpening();
    void malformedCatalogueWarns();

private:
    QTemporaryDir dir;
    // Set once in initTestCase() and only read afterwards; the file lives as long as dir.
    QString path;
};

void tst_openmodul::initTestCase()
{
    path = dir.filePath("moduls.json");
    // The names are out of order, and two differ only in case, which gives opensWithCatalogue() an
    // ordering to check.
    QVERIFY(writeAll(path, R"([{"modul_name": "ZRT 4AI Modbus RTU"},
                               {"modul_name": "KX 8DI Modbus RTU"},
                               {"modul_name": "kx 8di modbus rtu"}])"));
}

void tst_openmodul::opensWithCatalogue()
{
    OpenModul dialog(path);
    QCOMPARE(dialog.windowTitle(), QString("Открыть модуль"));
    // The order ignores case: by character code "kx" would come after "ZRT". Names that differ
    // only in case both stay in the list.
    QCOMPARE(rows(child<QListWidget>(&dialog, "mList")),
             (QStringList{"KX 8DI Modbus RTU", "kx 8di modbus rtu", "ZRT 4AI Modbus RTU"}));
    QCOMPARE(child<QLineEdit>(&dialog, "edAddr")->text(), QString("1"));
    QVERIFY(!dialog.isOpened());
    QCOMPARE(dialog.getAddr(), quint16(1));
    QCOMPARE(dialog.getName(), QString());
}

void tst_openmodul::pickAndOpen()
{
    OpenModul dialog(path);
    const int result = execWith(dialog, [](QWidget *w) {
        auto *list = child<QListWidget>(w, "mList");
        // Row 2 of the sorted list is the ZRT module, although it comes first in the file.
        QListWidgetItem *item = list->item(2);
        // Item views take mouse events on their viewport, and visualItemRect() is in viewport
        // coordinates. The name field is not set here, so the click alone has to supply the name.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(item).center());
        child<QLineEdit>(w, "edAddr")->setText("247");
        child<QPushButton>(w, "btOpen")->click();
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QVERIFY(dialog.isOpened());
    QCOMPARE(dialog.getName(), QString("ZRT 4AI Modbus RTU"));
    QCOMPARE(dialog.getAddr(), quint16(247));
}

void tst_openmodul::open_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    // Refused rows put 0 here, and open() does not look at it.
    QTest::addColumn<int>("accepted");      // the address taken
    QTest::addColumn<QString>("refusal");   // empty: accepted

    const QString kx = "KX 8DI Modbus RTU";
    const QString range = "Значение вне диапазона 1..247";
    const QString notNumber = "Данные не число";
    QTest::newRow("first address") << kx << "1" << 1 << QString();
    QTest::newRow("last address") << kx << "247" << 247 << QString();
    // This name is not in the catalogue, so the field accepts free text. Blanks around the address
    // are dropped: " 17 " is taken as 17.
    QTest::newRow("typed name, blanks around") << "KX 4AO Modbus RTU" << " 17 " << 17 << QString();
    QTest::newRow("broadcast") << kx << "0" << 0 << range;
    QTest::newRow("above slaves") << kx << "248" << 0 << range;
    QTest::newRow("beyond a word") << kx << "70000" << 0 << range;
    QTest::newRow("negative") << kx << "-1" << 0 << range;
    QTest::newRow("letters") << kx << "abc" << 0 << notNumber;
    // Only decimal is accepted, so "0x10" is refused as not a number and is not read as 16.
    QTest::newRow("hex") << kx << "0x10" << 0 << notNumber;
    QTest::newRow("empty address") << kx << "" << 0 << notNumber;
    QTest::newRow("empty name") << "" << "1" << 0 << "Модуль не вывбран, выберите имя модуля";
    QTest::newRow("blank name") << "   " << "1" << 0 << "Модуль не вывбран, выберите имя модуля";
}

void tst_openmodul::open()
{
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(int, accepted);
    QFETCH(QString, refusal);

    OpenModul dialog(path);
    ModalDialogHelper dialogs;
    // The dialog under test is a window as well; it is excluded so that unexpected() at the end
    // speaks of other windows only.
    dialogs.ignoreWidget(&dialog);
    dialog.show();
    child<QLineEdit>(&dialog, "edName")->setText(name);
    child<QLineEdit>(&dialog, "edAddr")->setText(address);
    // Has to come before the click: the message box is modal, and click() does not return until it
    // is closed.
    if (!refusal.isEmpty())
        dialogs.answerMessageBox(QMessageBox::Ok);
    child<QPushButton>(&dialog, "btOpen")->click();

    if (refusal.isEmpty()) {
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        QVERIFY(dialog.isOpened());
        QCOMPARE(dialog.getName(), name);
        QCOMPARE(dialog.getAddr(), quint16(accepted));
    } else {
        QVERIFY(dialogs.waitAnswered());
        QCOMPARE(dialogs.titles(), QStringList{"Открыть модуль"});
        QCOMPARE(dialogs.texts(), QStringList{refusal});
        // A refusal leaves the dialog open for correction, and the getters keep their starting
        // values, an empty name and address 1, whatever the fields show.
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.isOpened());
        QCOMPARE(dialog.getName(), QString());
        QCOMPARE(dialog.getAddr(), quint16(1));
    }
    QVERIFY(dialogs.unexpected().isEmpty());
}

void tst_openmodul::closeWithoutOpening_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Выход") << "button";
    QTest::newRow("Esc") << "escape";
    QTest::newRow("close button") << "close";
}

void tst_openmodul::closeWithoutOpening()
{
    QFETCH(QString, how);
    OpenModul dialog(path);
    const int result = execWith(dialog, [how](QWidget *w) {
        // The input is valid on purpose: the rejection must come from the way the dialog is left,
        // and the getters must not pass on what was merely typed.
        child<QLineEdit>(w, "edName")->setText("KX 8DI Modbus RTU");
        child<QLineEdit>(w, "edAddr")->setText("5");
        if (how == "button")
            child<QPushButton>(w, "btCancel")->click();
        else if (how == "escape")
            QTest::keyClick(w, Qt::Key_Escape);
        else
            w->close();
    });
    // QDialog turns both Escape and close() into a rejection, so the three ways end alike.
    QCOMPARE(result, int(QDialog::Rejected));
    QVERIFY(!dialog.isOpened());
    QCOMPARE(dialog.getName(), QString());
    QCOMPARE(dialog.getAddr(), quint16(1));
}

void tst_openmodul::malformedCatalogueWarns()
{
    const QString broken = dir.filePath("broken.json");
    // This is well-formed JSON and an array, but its entry is a number where an object is
    // expected, so the format check is reached, not a parse error.
    QVERIFY(writeAll(broken, "[5]"));
    ModalDialogHelper dialogs;
    // Arranged before the dialog is built, because the warning already appears during
    // construction.
    dialogs.answerMessageBox(QMessageBox::Ok);
    OpenModul dialog(broken);
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList{"Открыть модуль"});
    QCOMPARE(dialogs.texts(), QStringList{"Ошибка формата файла " + broken});
    QCOMPARE(child<QListWidget>(&dialog, "mList")->count(), 0);

    // A missing file is an empty list, without a word.
    OpenModul missing(dir.filePath("missing.json"));
    QCOMPARE(child<QListWidget>(&missing, "mList")->count(), 0);
    QVERIFY(dialogs.unexpected().isEmpty());
    // Still the one box from the broken file, so the missing file added none.
    QCOMPARE(dialogs.titles().size(), 1);
}

QTEST_MAIN(tst_openmodul)
#include "tst_openmodul.moc"
