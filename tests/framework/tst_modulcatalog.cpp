/*
 * Checks the module catalogue on its own, without the editor: records to JSON and back, file
 * errors, duplicate names, sorting into widgets, the lifetime of records and the code parsed from
 * a name. Records come in as JSON text through load() or fromJson(), or one by one through add(),
 * which takes ownership only when it returns true. load() and save() report failure by returning
 * false and filling an optional error string, and a failed load leaves both the list and the file
 * name as they were. fillList() sorts the catalogue itself, so indexes taken before it may point
 * to other records afterwards.
 */
#include <QtTest>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "modaldialoghelper.h"
#include "modulcatalog.h"

namespace {

// The marker text keeps a file that cannot be opened from comparing equal to an empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// An empty array still creates the file, as zero bytes written equals size zero; the "empty file"
// row of load_data() relies on this.
bool writeAll(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QStringList names(const ModulCatalog &catalog)
{
    QStringList result;
    for (int i = 0; i < catalog.count(); ++i)
        result << catalog.at(i)->name;
    return result;
}

// The caller owns the record until add() accepts it.
ModulDescription *record(const QString &name)
{
    auto *modul = new ModulDescription;
    modul->name = name;
    return modul;
}

} // namespace

class tst_modulcatalog : public QObject
{
    Q_OBJECT

private slots:
    void newRecordFileText();
    void roundTripKeepsOrder();
    void load_data();
    void load();
    void missingFile();
    void unreadableFile();
    void malformedFileKeptAsBackupOnSave();
    void unwritableTarget();
    void addRefusesEqualNamesIgnoringCase();
    void fillListSortsAndKeepsEveryRecord();
    void removedRecordStaysUsable();
    void parseSeria_data();
    void parseSeria();
};

// Pins the exact bytes of the format: four-space indent, keys in alphabetical order as QJsonObject
// keeps them, and a final newline. It also fixes the defaults of a new record, so changing one of
// them in ModulDescription breaks this test.
void tst_modulcatalog::newRecordFileText()
{
    ModulCatalog catalog;
    QVERIFY(catalog.add(new ModulDescription));
    const QByteArray expected =
        "[\n"
        "    {\n"
        "        \"display\": false,\n"
        "        \"interface\": 1,\n"
        "        \"main_pins\": 0,\n"
        "        \"main_type\": 0,\n"
        "        \"modul_name\": \"noname\",\n"
        "        \"modul_seria\": 1,\n"
        "        \"other_pins\": 0,\n"
        "        \"other_type\": 0,\n"
        "        \"realised\": false\n"
        "    }\n"
        "]\n";
    QCOMPARE(catalog.toJson(), expected);
}

void tst_modulcatalog::roundTripKeepsOrder()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("moduls.json");
    ModulCatalog written;
    // ZRT stands before KX, so a save or a load that sorted the records would fail here. Each
    // object carries all nine keys because toJson() writes all nine and whole objects are
    // compared.
    const QList<QJsonObject> records = {
        QJsonObject{{"modul_name", "ZRT 4AI Modbus TCP"}, {"modul_seria", 3}, {"interface", 2},
                    {"main_pins", 4}, {"main_type", 3}, {"other_pins", 0}, {"other_type", 0},
                    {"realised", true}, {"display", false}},
        QJsonObject{{"modul_name", "KX 8DI 4R-D Modbus RTU"}, {"modul_seria", 1},
                    {"interface", 1}, {"main_pins", 8}, {"main_type", 1}, {"other_pins", 4},
                    {"other_type", 6}, {"realised", false}, {"display", true}},
        QJsonObject{{"modul_name", "Модуль"}, {"modul_seria", 0}, {"interface", 4},
                    {"main_pins", 32}, {"main_type", 14}, {"other_pins", 32},
                    {"other_type", 13}, {"realised", true}, {"display", true}},
    };
    for (const QJsonObject &object : records) {
        auto *modul = new ModulDescription;
        modul->fromJson(object);
        QVERIFY(written.add(modul));
    }
    QVERIFY(written.save(path));

    ModulCatalog read;
    QVERIFY(read.load(path));
    QCOMPARE(read.fileName(), path);
    QCOMPARE(read.count(), records.size());
    for (int i = 0; i < records.size(); ++i)
        QCOMPARE(read.at(i)->toJson(), records.at(i));
}

void tst_modulcatalog::load_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QJsonObject>("first");   // fields of the first record, when given

    // What a record holds when its keys are absent from the file. This differs from a newly
    // created record, which starts with "noname", interface 1 and modul_seria 1.
    const QJsonObject zeros{{"modul_name", "A"}, {"modul_seria", 0}, {"interface", 0},
                            {"main_pins", 0}, {"main_type", 0}, {"other_pins", 0},
                            {"other_type", 0}, {"realised", false}, {"display", false}};
    // Copies of zeros with only the differing fields changed: here an absent name reads as empty
    // while modul_seria 2 is kept.
    QJsonObject unnamed = zeros;
    unnamed["modul_name"] = "";
    unnamed["modul_seria"] = 2;
    // A value of the wrong kind counts as absent: the number 5 gives an empty name, while "8", 2.5
    // and 1e12 (too large for an int) give 0, and "yes" gives false. -3 is a proper integer and
    // passes without a range check.
    QJsonObject mistyped = zeros;
    mistyped["modul_name"] = "";
    mistyped["main_type"] = -3;

    // The name added before the load; rows that must fail expect it to be still there.
    const QStringList kept{"old"};
    QTest::newRow("no modul_name") << QByteArray(R"([{"modul_seria": 2}])") << true
                                   << QStringList{""} << unnamed;
    QTest::newRow("only modul_name") << QByteArray(R"([{"modul_name": "A"}])") << true
                                     << QStringList{"A"} << zeros;
    QTest::newRow("mistyped keys")
        << QByteArray(R"([{"modul_name": 5, "main_pins": "8", "other_pins": 2.5,
                           "modul_seria": 1e12, "main_type": -3, "display": "yes"}])")
        << true << QStringList{""} << mistyped;
    // Loading accepts equal names, though add() refuses them, so no record of an existing file is
    // lost. The empty object in the last column means that the first record is not compared.
    QTest::newRow("duplicates stay") << QByteArray(R"([{"modul_name": "B"}, {"modul_name": "b"},
                                                       {"modul_name": "B"}])")
                                     << true << QStringList{"B", "b", "B"} << QJsonObject();
    QTest::newRow("empty array") << QByteArray("[]") << true << QStringList()
                                 << QJsonObject();
    // Zero bytes count as an empty catalogue and not as a format error, unlike the broken text
    // below.
    QTest::newRow("empty file") << QByteArray() << true << QStringList()
                                << QJsonObject();
    QTest::newRow("root object") << QByteArray(R"({"modul_name": "A"})") << false
                                 << kept << QJsonObject();
    QTest::newRow("broken text") << QByteArray(R"([{"modul_name": "A")") << false
                                 << kept << QJsonObject();
    // One element that is not an object rejects the whole file, including the valid record before
    // it.
    QTest::newRow("element 5") << QByteArray(R"([{"modul_name": "A"}, 5])") << false
                               << kept << QJsonObject();
}

void tst_modulcatalog::load()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, loads);
    QFETCH(QStringList, names);
    QFETCH(QJsonObject, first);

    QTemporaryDir dir;
    const QString path = dir.filePath("moduls.json");
    QVERIFY(writeAll(path, text));

    ModulCatalog catalog;
    QVERIFY(catalog.add(record("old")));
    // Preset so that the test notices a successful load writing to the error string.
    QString error = "untouched";
    QCOMPARE(catalog.load(path, &error), loads);
    // The leading :: is needed because the fetched variable `names` hides the function of that
    // name.
    QCOMPARE(::names(catalog), names);
    if (loads) {
        QCOMPARE(error, QString("untouched"));
        QCOMPARE(catalog.fileName(), path);
    } else {
        QCOMPARE(error, "Ошибка формата файла " + path);
        // The catalogue had no file name before the load, and a failed load does not give it one.
        QCOMPARE(catalog.fileName(), QString());
    }
    if (!first.isEmpty())
        QCOMPARE(catalog.at(0)->toJson(), first);
}

// A file not written yet starts a new catalogue, but never empties one that
// holds records.
void tst_modulcatalog::missingFile()
{
    QTemporaryDir dir;
    const QString kept = dir.filePath("kept.json");
    const QString path = dir.filePath("missing.json");

    ModulCatalog fresh;
    // With no records to lose, a missing file counts as success and its path becomes the
    // catalogue's file name.
    QVERIFY(fresh.load(path));
    QCOMPARE(fresh.count(), 0);
    QCOMPARE(fresh.fileName(), path);

    ModulCatalog catalog;
    QVERIFY(catalog.add(record("old")));
    QVERIFY(catalog.save(kept));
    // Gives the catalogue a file name through a successful load, so that the failing load below
    // can be shown to leave it in place.
    QVERIFY(catalog.load(kept));
    QString error;
    QVERIFY(!catalog.load(path, &error));
    QCOMPARE(error, "Ошибка чтения файла " + path + ": файл не найден");
    QCOMPARE(::names(catalog), QStringList{"old"});
    QCOMPARE(catalog.fileName(), kept);
}

void tst_modulcatalog::unreadableFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("folder.json");
    // A directory under the file's name exists but cannot be read as a file, which takes load()
    // past the "not found" case to the general read error.
    QVERIFY(QDir(dir.path()).mkdir("folder.json"));

    ModulCatalog catalog;
    QVERIFY(catalog.add(record("old")));
    QString error;
    QVERIFY(!catalog.load(path, &error));
    QVERIFY2(error.startsWith("Ошибка чтения файла " + path + ": "), qPrintable(error));
    // The prefix alone is not enough: a reason must follow it.
    QVERIFY(error.size() > QString("Ошибка чтения файла " + path + ": ").size());
    QCOMPARE(::names(catalog), QStringList{"old"});
}

void tst_modulcatalog::malformedFileKeptAsBackupOnSave()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("moduls.json");
    // Cut off inside the object, so it cannot be parsed, yet it holds text that a user may want to
    // recover.
    const QByteArray broken = "[{\"modul_name\": \"KX 8DI Modbus RTU\",";
    QVERIFY(writeAll(path, broken));

    ModulCatalog catalog;
    QVERIFY(!catalog.load(path));
    QVERIFY(catalog.add(record("KX 8DI Modbus RTU")));
    QString error;
    QString notice;
    // A failed load does not bar saving to the same path. The unparsable bytes are first kept
    // under the name with ".bak" added, the notice tells the user so, and only then does the file
    // hold the new catalogue.
    QVERIFY(catalog.save(path, &error, &notice));
    QCOMPARE(notice, "Старый файл сохранен как " + path + ".bak");
    QCOMPARE(readAll(path + ".bak"), broken);
    QCOMPARE(readAll(path), catalog.toJson());

    // The file now holds a catalogue: the backup is not made again.
    notice.clear();
    QVERIFY(catalog.save(path, &error, &notice));
    QCOMPARE(notice, QString());
    // A second backup would have replaced the broken text with the valid catalogue and lost the
    // only copy.
    QCOMPARE(readAll(path + ".bak"), broken);
}

void tst_modulcatalog::unwritableTarget()
{
    QTemporaryDir dir;
    const QString plain = dir.filePath("plain");
    QVERIFY(writeAll(plain, "x"));
    // A path below a regular file cannot be created, so the save fails independently of access
    // rights.
    const QString path = plain + "/moduls.json";

    ModulCatalog catalog;
    QVERIFY(catalog.add(record("KX 8DI Modbus RTU")));
    QString error;
    QVERIFY(!catalog.save(path, &error));
    QVERIFY2(error.startsWith("Ошибка записи файла " + path + ": "), qPrintable(error));
    // The failed save must not have touched the file that stands in the way.
    QCOMPARE(readAll(plain), QByteArray("x"));
}

void tst_modulcatalog::addRefusesEqualNamesIgnoringCase()
{
    ModulCatalog catalog;
    QVERIFY(catalog.add(record("KX 8DI Modbus RTU")));

    for (const QString &name : {QString("KX 8DI Modbus RTU"), QString("kx 8di MODBUS rtu")}) {
        // Made anew for each name, so the collected titles and texts hold just the one box of this
        // round.
        ModalDialogHelper dialogs;
        dialogs.answerMessageBox(QMessageBox::Ok);
        // A refused record stays with the caller, so the scoped pointer frees it. Had add()
        // accepted it, it would have two owners.
        QScopedPointer<ModulDescription> again(record(name));
        QVERIFY(!catalog.add(again.data()));
        QVERIFY(dialogs.waitAnswered());
        QCOMPARE(dialogs.titles(), QStringList{"Добавление модуля"});
        QCOMPARE(dialogs.texts(), QStringList{"Модуль уже существует!!!"});
        QCOMPARE(::names(catalog), QStringList{"KX 8DI Modbus RTU"});
    }
    // contains() compares exactly, while add() ignores case: "kx 8di modbus rtu" is not contained,
    // yet adding it would be refused.
    QVERIFY(catalog.contains("KX 8DI Modbus RTU"));
    QVERIFY(!catalog.contains("kx 8di modbus rtu"));
}

void tst_modulcatalog::fillListSortsAndKeepsEveryRecord()
{
    ModulCatalog catalog;
    QVERIFY(catalog.fromJson(R"([{"modul_name": "b", "main_pins": 1},
                                 {"modul_name": "A"},
                                 {"modul_name": "B", "main_pins": 2},
                                 {"modul_name": "a"},
                                 {"modul_name": "b", "main_pins": 3}])"));
    QListWidget list;
    // An item that was in the list before; fillList() must clear it, or the count would be 6
    // instead of 5.
    list.addItem("designer item");
    catalog.fillList(&list);

    // The sort ignores case and is stable: from b(1), A, B(2), a, b(3) the equal names A, a keep
    // their order, and so do b(1), B(2), b(3).
    const QStringList expected{"A", "a", "b", "B", "b"};
    QCOMPARE(::names(catalog), expected);
    QCOMPARE(list.count(), expected.size());
    // Row i of the widget is record i of the catalogue, which lets a caller turn a selected row
    // into a record.
    for (int i = 0; i < list.count(); ++i)
        QCOMPARE(list.item(i)->text(), catalog.at(i)->name);
    // Equal names keep their order in the file.
    QCOMPARE(catalog.at(2)->mainPins, 1);
    QCOMPARE(catalog.at(4)->mainPins, 3);

    QTreeWidget tree;
    catalog.fillTree(&tree);
    QCOMPARE(tree.topLevelItemCount(), expected.size());
    QCOMPARE(tree.topLevelItem(3)->text(0), QString("B"));

    ModulCatalog empty;
    // Filling from an empty catalogue clears the widget.
    empty.fillList(&list);
    QCOMPARE(list.count(), 0);
}

void tst_modulcatalog::removedRecordStaysUsable()
{
    ModulCatalog catalog;
    QVERIFY(catalog.fromJson(R"([{"modul_name": "A"}, {"modul_name": "B"}])"));
    ModulDescription *kept = catalog.at(0);
    ModulDescription stranger;
    // A record that is not in the list is ignored. It lives on the stack, so the catalogue must
    // not take it over either.
    catalog.remove(&stranger);
    QCOMPARE(catalog.count(), 2);

    // Takes the record off the list without freeing it, so pointers held elsewhere stay valid.
    catalog.remove(kept);
    QCOMPARE(::names(catalog), QStringList{"B"});
    kept->name = "still here";   // owned by the catalogue until it goes
    QCOMPARE(kept->name, QString("still here"));

    // A new load replaces the list; the old records stay valid as well.
    ModulDescription *before = catalog.at(0);
    QVERIFY(catalog.fromJson("[]"));
    before->mainPins = 8;
    QCOMPARE(before->mainPins, 8);
    // An index outside the list, here 0 in an empty one and -1, gives a null pointer.
    QCOMPARE(catalog.at(0), nullptr);
    QCOMPARE(catalog.at(-1), nullptr);
}

void tst_modulcatalog::parseSeria_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("seria");
    QTest::addColumn<QString>("shown");   // null: no box

    // "KXS" has to be tried before "KX", which is its beginning: the other order would give 1 and
    // "S-8AI".
    QTest::newRow("KXS before KX") << "KXS-8AI" << 2 << "-8AI";
    QTest::newRow("KX") << "KX-16DI" << 1 << "-16DI";
    QTest::newRow("ZRT") << "ZRT-4AI" << 3 << "-4AI";
    // The code is found anywhere in the name, but its length is cut from the front: two characters
    // off "my KX" leave " KX".
    QTest::newRow("code inside cuts the front") << "my KX" << 1 << " KX";
    QTest::newRow("lower case is no code") << "kx-16di" << 0 << QString();
    QTest::newRow("no code") << "8AI" << 0 << QString();
}

void tst_modulcatalog::parseSeria()
{
    QFETCH(QString, name);
    QFETCH(int, seria);
    QFETCH(QString, shown);

    ModulCatalog catalog;
    ModalDialogHelper dialogs;
    // An answer is queued only where a box is expected. For the other rows the checks at the end
    // prove that none appeared.
    if (!shown.isNull())
        dialogs.answerMessageBox(QMessageBox::Ok);
    QCOMPARE(catalog.parseSeria(name), seria);
    if (!shown.isNull()) {
        QVERIFY(dialogs.waitAnswered());
        QCOMPARE(dialogs.titles(), QStringList{"Parse"});
        QCOMPARE(dialogs.texts(), QStringList{shown});
    }
    QVERIFY(dialogs.unexpected().isEmpty());
    QCOMPARE(dialogs.titles().size(), shown.isNull() ? 0 : 1);
}

QTEST_MAIN(tst_modulcatalog)
#include "tst_modulcatalog.moc"
