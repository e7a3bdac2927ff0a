/*
 * Exercises a list of named items that is loaded from and saved to JSON files, mostly through its
 * text form, where an item reads as name:{key:value, ...} with sorted keys. Input files are
 * written into a temporary folder that lives as long as the test object, then read back through
 * loadFile. Further checks cover ownership: items belong to the list as QObject children, and
 * those it drops are deleted at once. A file that cannot be opened leaves the list as it was,
 * while one that opens but holds no usable object empties it.
 */
#include <QtTest>

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTemporaryDir>

#include "jsonobjectitem.h"
#include "jsonobjectlist.h"

// The list of named JSON objects that the update check reads.
class tst_jsonobjectlist : public QObject
{
    Q_OBJECT

private slots:
    void load_data();
    void load();
    void secondLoadReplacesAndReleases();
    void unreadableFileKeepsList();
    void saveRoundTrip();
    void saveEmptyList();
    void itemTexts();
    void setItemsReleasesDropped();

private:
    QString write(const QByteArray &bytes);
    QTemporaryDir m_dir;
    int m_files = 0;
};

// Stores the bytes in a fresh file and returns its path, or an empty string if the file cannot be
// opened. The local QFile is closed on return, so the content is on disk before the caller loads
// it.
QString tst_jsonobjectlist::write(const QByteArray &bytes)
{
    // The counter is a member of the one test object shared by all test functions, so names run
    // f1.json, f2.json and so on, and no call overwrites an earlier file.
    const QString path = m_dir.filePath(QStringLiteral("f%1.json").arg(++m_files));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write(bytes);
    return path;
}

void tst_jsonobjectlist::load_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("items");

    QTest::newRow("entry") << QByteArray(R"({"KXConfig":{"version":"2.4","update":"setup.exe"}})")
                           << QStringList{"KXConfig:{update:setup.exe, version:2.4}"};
    // The length is given because a constructor without it would stop at the first NUL. 39 bytes
    // are 30 of JSON, the NUL, 7 of "{broken" and the closing NUL of the literal. The entry must
    // load although broken text follows the NUL.
    QTest::newRow("NUL tail") << QByteArray(R"({"KXConfig":{"version":"2.4"}})" "\0{broken", 39)
                              << QStringList{"KXConfig:{version:2.4}"};
    QTest::newRow("keys sorted") << QByteArray(R"({"b":{"x":"1"},"a":{"y":"2"}})")
                                 << QStringList{"a:{y:2}", "b:{x:1}"};
    // A member whose value is not an object still gives an item with its name, but without values.
    QTest::newRow("member not an object") << QByteArray(R"({"a":"text","b":5,"c":{"k":"v"}})")
                                          << QStringList{"a:{}", "b:{}", "c:{k:v}"};
    // Null, arrays and objects have no plain text form and show as empty after the colon, yet
    // their keys are kept.
    QTest::newRow("other value types")
            << QByteArray(R"({"a":{"n":2.5,"i":3,"t":false,"z":null,"arr":[1],"o":{}}})")
            << QStringList{"a:{arr:, i:3, n:2.5, o:, t:false, z:}"};
    QTest::newRow("not JSON") << QByteArray("<html>Not found</html>") << QStringList();
    QTest::newRow("array root") << QByteArray("[{\"a\":1}]") << QStringList();
    QTest::newRow("empty file") << QByteArray() << QStringList();
    QTest::newRow("UTF-8 key") << QByteArray(R"({"Конфигуратор":{"версия":"1"}})")
                               << QStringList{"Конфигуратор:{версия:1}"};
    // In the raw string the escapes reach the JSON parser unchanged; the two surrogates form one
    // character, U+1D400, in the expected key.
    QTest::newRow("pair beyond U+FFFF") << QByteArray(R"({"a":{"k\ud835\udc00":"v"}})")
                                        << QStringList{QStringLiteral("a:{k\U0001D400:v}")};
    // A lone surrogate has no UTF-8 form: the description is refused whole.
    QTest::newRow("lone surrogate in a name") << QByteArray(R"({"a\ud835":{},"b":{}})") << QStringList();
    QTest::newRow("lone surrogate in an inner key") << QByteArray(R"({"a":{"k\ud835":1,"k\ud834":2}})")
                                                    << QStringList();
    QTest::newRow("lone surrogate in a value") << QByteArray(R"({"a":{"k":["x", {"y":"\udd1e"}]}})")
                                               << QStringList();
}

void tst_jsonobjectlist::load()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, items);

    JsonObjectList list;
    list.loadFile(write(content));
    QCOMPARE(list.toStringList(), items);
    // Items made by loading must be children of the list, which ties their lifetime to it.
    for (JsonObjectItem *item : list.items())
        QCOMPARE(item->parent(), &list);
}

void tst_jsonobjectlist::secondLoadReplacesAndReleases()
{
    JsonObjectList list;
    list.loadFile(write(R"({"old":{"a":"1"},"gone":{}})"));
    QCOMPARE(list.items().size(), 2);
    // QPointer turns null when its object is destroyed. No event loop runs before the check below,
    // so a deletion that was only scheduled would fail it.
    const QPointer<JsonObjectItem> old = list.items().first();

    list.loadFile(write(R"({"new":{"b":"2"}})"));
    QCOMPARE(list.toStringList(), QStringList{"new:{b:2}"});
    QVERIFY(old.isNull());   // no item is left behind without an owner

    // A file that holds no object empties the list as well.
    list.loadFile(write("garbage"));
    QVERIFY(list.items().isEmpty());
}

void tst_jsonobjectlist::unreadableFileKeepsList()
{
    JsonObjectList list;
    list.loadFile(write(R"({"KXConfig":{"version":"2.4"}})"));
    // Must be announced before the load. The test also fails if the message does not appear, so
    // this checks the report as well as hiding it.
    QTest::ignoreMessage(QtDebugMsg, "Error! file update");
    list.loadFile(m_dir.filePath(QStringLiteral("missing.json")));
    QCOMPARE(list.toStringList(), QStringList{"KXConfig:{version:2.4}"});
}

void tst_jsonobjectlist::saveRoundTrip()
{
    JsonObjectList list;
    auto *first = new JsonObjectItem(QStringLiteral("KXConfig"));
    first->setValue(QStringLiteral("version"), QStringLiteral("2.3"));
    auto *other = new JsonObjectItem(QStringLiteral("Other"));
    other->setValue(QStringLiteral("n"), 7);
    auto *again = new JsonObjectItem(QStringLiteral("KXConfig"));
    again->setValue(QStringLiteral("version"), QStringLiteral("2.4"));
    list.append(first);
    list.append(other);
    list.append(again);

    // The inner block closes the file before saveFile opens it. Any of the 4096 filler bytes left
    // behind the new JSON would make it unreadable and the loaded list empty.
    const QString path = m_dir.filePath(QStringLiteral("saved.json"));
    {
        // An earlier, longer content is replaced, not appended to.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    list.saveFile(path);

    JsonObjectList read;
    read.loadFile(path);
    // The later item of a name replaces the earlier one.
    QCOMPARE(read.toStringList(), (QStringList{"KXConfig:{version:2.4}", "Other:{n:7}"}));

    // A file that cannot be written is left alone, without a crash.
    list.saveFile(m_dir.filePath(QStringLiteral("no/such/folder/x.json")));
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("no/such/folder/x.json"))));
}

void tst_jsonobjectlist::saveEmptyList()
{
    JsonObjectList list;
    const QString path = m_dir.filePath(QStringLiteral("empty.json"));
    list.saveFile(path);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Saving an empty list must give a valid document with an empty object, not a file of zero
    // bytes.
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    QVERIFY(doc.isObject());
    QVERIFY(doc.object().isEmpty());
}

void tst_jsonobjectlist::itemTexts()
{
    JsonObjectList list;
    QCOMPARE(list.toString(), QString());

    auto *n = new JsonObjectItem(QStringLiteral("N"));
    n->setValue(QStringLiteral("b"), QStringLiteral("x"));
    n->setValue(QStringLiteral("a"), 1);
    // Setting a key again replaces its value, so b appears once, as y.
    n->setValue(QStringLiteral("b"), QStringLiteral("y"));
    list.append(n);
    list.append(new JsonObjectItem(QStringLiteral("E")));
    QCOMPARE(list.toString(), QStringLiteral("N:{a:1, b:y}\nE:{}\n"));
    QCOMPARE(n->value(QStringLiteral("a")).toInt(), 1);
    // An unknown key gives an invalid QVariant, which tells it apart from a key whose value is
    // empty.
    QVERIFY(!n->value(QStringLiteral("none")).isValid());

    // setJsonObject drops earlier values.
    n->setJsonObject(QJsonObject{{"c", "3"}});
    QCOMPARE(n->toString(), QStringLiteral("N:{c:3}"));
    QCOMPARE(n->toJsonObject(), (QJsonObject{{"c", "3"}}));
}

void tst_jsonobjectlist::setItemsReleasesDropped()
{
    JsonObjectList list;
    auto *keep = new JsonObjectItem(QStringLiteral("keep"));
    // The guarded pointer shows whether the item still exists after it has left the list.
    const QPointer<JsonObjectItem> drop = new JsonObjectItem(QStringLiteral("drop"));
    list.setItems({keep, drop.data()});
    // The item keep is in both the old and the new list, so deleting all old items before taking
    // over the new ones would leave a dangling pointer. Only items missing from the new list may
    // go.
    list.setItems({keep});
    QVERIFY(drop.isNull());
    QCOMPARE(list.items(), QList<JsonObjectItem *>{keep});
    QCOMPARE(keep->parent(), &list);
}

QTEST_GUILESS_MAIN(tst_jsonobjectlist)
#include "tst_jsonobjectlist.moc"
