/*
 * Checks RTUXML, which reads register maps from XML into a QMap of module name to records, answers
 * lookups on one selected module, and writes maps back. Most tests write a small file into one
 * shared temporary folder, open it with a fresh object and compare records, list lines or the
 * saved bytes. A second reader built on QDomDocument gives the expected result for a table of
 * unusual documents, and that table also says how an unchanged save must come out. Modules from
 * several opened files gather in one object, so tests that need a clean map create a new one.
 */
#include <QtTest>
#include <QDomDocument>
#include <QTemporaryDir>
#include <QTextCodec>

#include "convert.h"
#include "rtuxml.h"

using RegisterMap = QMap<QString, QList<CorvDataUnit>>;

namespace {

// KX_TEST_DATA_DIR has to expand to a string literal, since it is joined with the file name at
// compile time.
const QString fixture = QStringLiteral(KX_TEST_DATA_DIR "/rtumap.xml");

// Gives the full path of the written file, or an empty string when opening or writing fails, which
// callers can test. A file of the same name is overwritten, so rows of a table can reuse one name.
// The file is closed on return, before a reader opens it.
QString writeFile(const QString &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    // A short write counts as a failure too. Empty content passes, as 0 bytes written equals a
    // size of 0.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}

// An empty result stands both for an empty file and for one that cannot be opened.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Wraps one RTU element in a module named M. The attributes are pasted in as they are, so the
// caller has to escape them, and with no XML declaration the bytes are read as UTF-8.
QByteArray oneRegister(const QByteArray &attributes)
{
    return "<MODULS><Modul Name=\"M\"><RTU " + attributes + "/></Modul></MODULS>";
}

// Everything a record carries in the file; the list line is rebuilt from
// the attribute texts, so it is compared separately where it matters.
bool sameRecord(const CorvDataUnit &a, const CorvDataUnit &b)
{
    return a.registerType == b.registerType && a.startAddress == b.startAddress
            && a.values == b.values && a.valueCount == b.valueCount && a.name == b.name
            && a.dataType == b.dataType && a.access == b.access && a.valid == b.valid;
}

// Order matters within a module's list but not among modules: QMap sorts its keys, so two maps
// filled in different orders still compare equal.
bool sameMap(const RegisterMap &a, const RegisterMap &b)
{
    if (a.keys() != b.keys())
        return false;
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        const QList<CorvDataUnit> other = b.value(it.key());
        // Checked before the loop, which indexes both lists with the same i.
        if (other.size() != it.value().size())
            return false;
        for (int i = 0; i < other.size(); ++i) {
            if (!sameRecord(it.value().at(i), other.at(i)))
                return false;
        }
    }
    return true;
}

// Keeps the order of the list, so a comparison checks which records were found and also their
// order.
QStringList namesOf(const QList<CorvDataUnit> &list)
{
    QStringList names;
    for (const CorvDataUnit &unit : list)
        names << unit.name;
    return names;
}

// The register map as the DOM reader read it before the map was read with
// a stream reader: what a file must still give. False for a file it refused.
bool domReference(const QByteArray &bytes, RegisterMap *map)
{
    // No namespace processing is asked for, so tagName() holds any prefix: p:Modul is not taken
    // for Modul.
    QDomDocument doc;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    if (!doc.setContent(&buffer) || doc.documentElement().tagName() != QLatin1String("MODULS"))
        return false;
    // Reads a numeric code from 0 to `last`. Text that is no number gives 0, while a number out of
    // range gives `outside`. With last 2 and outside 2, as for RW, "1" gives 1, "3" and "-2" give
    // 2, and "rw" gives 0.
    auto code = [](const QString &text, int last, int outside) {
        bool ok = false;
        const int value = text.toInt(&ok);
        return !ok ? 0 : (value >= 0 && value <= last) ? value : outside;
    };
    // elementsByTagName finds descendants at any depth in document order, so modules inside a
    // group or inside another module are listed too, the outer one before the inner.
    const QDomNodeList moduls = doc.documentElement().elementsByTagName("Modul");
    for (int i = 0; i < moduls.count(); ++i) {
        const QDomElement modul = moduls.at(i).toElement();
        QList<CorvDataUnit> list;
        // For the same reason a module's list also takes the records of modules nested in it, at
        // the place where they stand.
        const QDomNodeList rtus = modul.elementsByTagName("RTU");
        for (int j = 0; j < rtus.count(); ++j) {
            const QDomElement rtu = rtus.at(j).toElement();
            const QString name = rtu.attribute("Name"), addr = rtu.attribute("Addr"), len = rtu.attribute("Len"),
                          reg = rtu.attribute("Reg"), rw = rtu.attribute("RW"), dataT = rtu.attribute("DataT");
            CorvDataUnit unit;
            unit.name = name;
            unit.access = code(rw, 2, 2);
            unit.startAddress = int(hexRightToUInt(addr, 4));
            unit.registerType = QModbusDataUnit::RegisterType(code(reg, 4, 0));
            // toUInt gives 0 for text it cannot read, for a negative number and for one too large.
            // Otherwise the low 16 bits stay: 70000 - 65536 = 4464.
            unit.valueCount = quint16(len.toUInt());
            // As many zeros as the count says, keeping values.size() equal to valueCount.
            unit.values = QVector<quint16>(int(unit.valueCount), 0);
            unit.dataType = dataT.isEmpty() ? QStringLiteral("Not  defined") : dataT;
            // Built from the attribute texts and not from the values derived above, so a Len of
            // 70000 shows as 70000 although the count is 4464. The first separator has a space
            // after it, the others have none.
            unit.text = addr + "; " + name + ";" + len + ";" + reg + ";" + rw + ";" + dataT;
            list.append(unit);
        }
        // insert replaces an earlier entry, so of several modules with one name the last in
        // document order stays. An inner module comes after its outer one and wins over it.
        map->insert(modul.attribute("Name"), list);
    }
    return true;
}

// Gives the bytes of a windows-1251 file. The text should hold just characters that code page has,
// as the codec substitutes others.
QByteArray windows1251(const QString &text)
{
    return QTextCodec::codecForName("windows-1251")->fromUnicode(text);
}

} // namespace

// Qt Test runs the private slots in the order declared, all on one object, so files left in the
// folder by one test are still there for the next ones.
class tst_rtuxml : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and each row of its table.
    void init();

    void readsFixture();
    void lookups();
    void getRegistersAddsUnknownModule();
    void lookupsWithoutFile();
    // A slot named like a test with _data at the end fills that test's table; Qt Test pairs the
    // two by name, so they have to be renamed together.
    void attributes_data();
    void attributes();
    void listLineKeepsFileTexts();

    void roundTrip();
    void namesWrittenInPlace_data();
    void namesWrittenInPlace();
    void writtenAttributes();
    void emptyMapSaves();
    void failedSaveKeepsOldFile();

    void secondFileAddsModules();
    void documentShapes();
    void malformed_data();
    void malformed();
    void missingFile();
    void readsAsDomReader_data();
    void readsAsDomReader();

private:
    // Created with the test object and removed with its content when that is destroyed.
    QTemporaryDir tmp;
};

// When this check fails, Qt Test does not go on to run the test function, so no test works with a
// folder that was not created.
void tst_rtuxml::init()
{
    QVERIFY(tmp.isValid());
}

void tst_rtuxml::readsFixture()
{
    RTUXML xml(nullptr);
    QVERIFY(!xml.isLoaded());
    QVERIFY(xml.openXmlFile(fixture));
    QVERIFY(xml.isLoaded());

    const RegisterMap map = xml.getMap();
    // QMap orders keys by character code, which puts the capital K and Z before the small k. The
    // file's own order of modules cannot be seen here.
    QCOMPARE(map.keys(), QStringList({"KX-16DI", "KX-16DO", "KX-8AI", "ZRT-4AI", "kx-lower"}));
    // value() also gives an empty list for a missing key, so this says something only together
    // with the key check before it: a module without records still gets its entry.
    QVERIFY(map.value("kx-lower").isEmpty());

    const QList<CorvDataUnit> list = map.value("KX-8AI");
    QCOMPARE(list.size(), 11);
    const CorvDataUnit &name = list.at(0);
    QCOMPARE(name.name, QString("Имя модуля"));
    QCOMPARE(name.registerType, QModbusDataUnit::HoldingRegisters);
    QCOMPARE(name.startAddress, 200);
    // Four zeros because Len is 4. The file gives a size and no contents.
    QCOMPARE(name.values, QVector<quint16>(4, 0));
    QCOMPARE(name.valueCount, 4u);
    QCOMPARE(name.dataType, QString("string"));
    QCOMPARE(name.access, 2);
    // Fields in the order address, name, length, register type, access, data type, each as the
    // file spells it.
    QCOMPARE(name.text, QString("0x00C8; Имя модуля;4;4;2;string"));
    QVERIFY(!name.valid);

    // empty and missing DataT
    QCOMPARE(list.at(8).dataType, QString("Not  defined"));
    // The list line keeps the empty text, while dataType gets the placeholder.
    QCOMPARE(list.at(8).text, QString("0x0000; Канал 0 одиночный;1;3;2;"));
    QCOMPARE(list.at(9).dataType, QString("Not  defined"));
    QCOMPARE(list.at(9).text, QString("0x0000; Входы;8;1;2;"));
}

void tst_rtuxml::lookups()
{
    RTUXML xml(nullptr);
    QVERIFY(xml.openXmlFile(fixture));
    // Selects the module the lookups below search; it is switched to another one at the end of
    // this test.
    xml.setModul("KX-8AI");

    // Invalid as a filter lets through records of every type, here all 11 of the module.
    QCOMPARE(xml.getRegisters(QModbusDataUnit::Invalid).size(), 11);
    QCOMPARE(namesOf(xml.getRegisters(QModbusDataUnit::InputRegisters)),
             QStringList({"Канал 0", "Канал 0 одиночный"}));
    QCOMPARE(namesOf(xml.getRegisters(QModbusDataUnit::DiscreteInputs)), QStringList({"Входы"}));
    QVERIFY(xml.getRegisters(QModbusDataUnit::Coils).isEmpty());

    // the first record at the address, in file order
    QModbusDataUnit unit = xml.unitByRtu(0, QModbusDataUnit::InputRegisters);
    // Two input registers start at address 0, "Канал 0" and "Канал 0 одиночный". The count of 8
    // tells that the first was taken, as the second has a length of 1.
    QCOMPARE(unit.registerType(), QModbusDataUnit::InputRegisters);
    QCOMPARE(unit.startAddress(), 0);
    QCOMPARE(unit.valueCount(), 8u);
    QCOMPARE(unit.values(), QVector<quint16>(8, 0));
    // type 0 searches every record
    QCOMPARE(xml.unitByRtu(0x201, 0).valueCount(), 1u);
    QCOMPARE(xml.unitByRtu(0x600, QModbusDataUnit::HoldingRegisters).startAddress(), 0x600);

    // Address 0x600 exists as a holding register, so the type has to match as well as the address.
    // A failed lookup gives a unit with type Invalid, start -1 and count 0, and callers can test
    // the start address.
    const QModbusDataUnit none = xml.unitByRtu(0x600, QModbusDataUnit::InputRegisters);
    QCOMPARE(none.registerType(), QModbusDataUnit::Invalid);
    QCOMPARE(none.startAddress(), -1);
    QCOMPARE(none.valueCount(), 0u);
    // A type number that no record has finds nothing, although address 0 is in use.
    QCOMPARE(xml.unitByRtu(0, 99).startAddress(), -1);

    QCOMPARE(namesOf(xml.getCommonRegs()),
             QStringList({"Имя модуля", "Версия ПО", "Адрес", "Скорость", "Протокол", "Формат", "адрес"}));

    // exact, case-sensitive name match
    QCOMPARE(xml.unitByFunc("Адрес").startAddress, 0x200);
    // The two names differ just in the case of the first letter and stand at neighbouring
    // addresses, so a match ignoring case would return 0x200 here.
    QCOMPARE(xml.unitByFunc("адрес").startAddress, 0x201);
    QCOMPARE(xml.unitByFunc("адрес").access, 1);
    const CorvDataUnit missing = xml.unitByFunc("Нет такого");
    // A name not found gives a default record, whose start address is -1.
    QVERIFY(sameRecord(missing, CorvDataUnit()));
    QVERIFY(missing.text.isEmpty());
    QCOMPARE(missing.startAddress, -1);

    xml.setModul("KX-16DO");
    QCOMPARE(namesOf(xml.getRegisters(QModbusDataUnit::Coils)), QStringList({"Выходы"}));
    QVERIFY(xml.getCommonRegs().isEmpty());
    // "Адрес" was found a moment ago in KX-8AI. Lookups stay within the selected module and do not
    // fall back to others.
    QCOMPARE(xml.unitByFunc("Адрес").startAddress, -1);
}

// Asking for the registers of a module the map lacks adds it with an empty list, while
// getCommonRegs leaves the map alone. The order of calls matters: the name must still be absent
// after the first and present after the second.
void tst_rtuxml::getRegistersAddsUnknownModule()
{
    RTUXML xml(nullptr);
    QVERIFY(xml.openXmlFile(fixture));
    xml.setModul("KX-NEW");
    QVERIFY(xml.getCommonRegs().isEmpty());
    QVERIFY(!xml.getModulNames().contains("KX-NEW"));

    QVERIFY(xml.getRegisters(QModbusDataUnit::Invalid).isEmpty());
    QVERIFY(xml.getModulNames().contains("KX-NEW"));
    QVERIFY(xml.getMap().value("KX-NEW").isEmpty());
}

// With no file opened and no module selected, lookups give the same empty results as a search that
// finds nothing.
void tst_rtuxml::lookupsWithoutFile()
{
    RTUXML xml(nullptr);
    QVERIFY(xml.getModulNames().isEmpty());
    QVERIFY(xml.getCommonRegs().isEmpty());
    QCOMPARE(xml.unitByRtu(200, 4).startAddress(), -1);
    QCOMPARE(xml.unitByFunc("x").startAddress, -1);
}

// Each row gives the attributes of one RTU element and the fields expected from them. Attributes
// left out of a row expect 0, or the placeholder text for the data type.
void tst_rtuxml::attributes_data()
{
    QTest::addColumn<QByteArray>("attributes");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("access");
    QTest::addColumn<QString>("dataType");

    const QString nd = QStringLiteral("Not  defined");
    QTest::newRow("full address") << QByteArray("Addr=\"0x00C8\" Len=\"4\" Reg=\"4\" RW=\"2\" DataT=\"s\"") << 200 << 4 << 4 << 2 << "s";
    QTest::newRow("short prefixed address") << QByteArray("Addr=\"0xC8\"") << 200 << 0 << 0 << 0 << nd;
    QTest::newRow("bare hex address") << QByteArray("Addr=\"C8\"") << 200 << 0 << 0 << 0 << nd;
    // Addresses are hexadecimal with or without a prefix: "200" is 2 * 256 = 512.
    QTest::newRow("decimal looking address") << QByteArray("Addr=\"200\"") << 512 << 0 << 0 << 0 << nd;
    // The last four digits count, so 0x12001 becomes 0x2001.
    QTest::newRow("five digits lose the first") << QByteArray("Addr=\"0x12001\"") << 0x2001 << 0 << 0 << 0 << nd;
    // An unset start address of -1 is saved as 0xFFFFFFFF, and its last four digits read back as
    // 65535. It does not become -1 again.
    QTest::newRow("written -1 reads 65535") << QByteArray("Addr=\"0xFFFFFFFF\"") << 65535 << 0 << 0 << 0 << nd;
    QTest::newRow("address not hex") << QByteArray("Addr=\"адрес\"") << 0 << 0 << 0 << 0 << nd;
    // 70000 - 65536 = 4464.
    QTest::newRow("length low 16 bits") << QByteArray("Len=\"70000\"") << 0 << 4464 << 0 << 0 << nd;
    QTest::newRow("length not a number") << QByteArray("Len=\"abc\"") << 0 << 0 << 0 << 0 << nd;
    QTest::newRow("negative length") << QByteArray("Len=\"-3\"") << 0 << 0 << 0 << 0 << nd;
    // Too large for toUInt, which then gives 0; it is not cut to 16 bits as 70000 is.
    QTest::newRow("huge length") << QByteArray("Len=\"99999999999999999999\"") << 0 << 0 << 0 << 0 << nd;
    QTest::newRow("coils") << QByteArray("Reg=\"2\" RW=\"1\"") << 0 << 0 << 2 << 1 << nd;
    QTest::newRow("unknown register type") << QByteArray("Reg=\"7\"") << 0 << 0 << 0 << 0 << nd;
    QTest::newRow("negative register type") << QByteArray("Reg=\"-1\"") << 0 << 0 << 0 << 0 << nd;
    QTest::newRow("register type text") << QByteArray("Reg=\"HL\"") << 0 << 0 << 0 << 0 << nd;
    // An access code the program does not know never makes a register writable.
    QTest::newRow("unknown access") << QByteArray("RW=\"3\"") << 0 << 0 << 0 << 2 << nd;
    QTest::newRow("negative access") << QByteArray("RW=\"-2\"") << 0 << 0 << 0 << 2 << nd;
    // Text that is no number gives 0, unlike a number out of range, which gives 2.
    QTest::newRow("access text") << QByteArray("RW=\"rw\"") << 0 << 0 << 0 << 0 << nd;
    QTest::newRow("no attributes") << QByteArray() << 0 << 0 << 0 << 0 << nd;
}

void tst_rtuxml::attributes()
{
    QFETCH(QByteArray, attributes);
    QFETCH(int, address);
    QFETCH(int, count);
    QFETCH(int, type);
    QFETCH(int, access);
    QFETCH(QString, dataType);

    // Every row overwrites the same file. The new object per row keeps records of earlier rows
    // out, since opening a file adds to the map already held.
    const QString path = writeFile(tmp.path(), "one.xml", oneRegister(attributes));
    RTUXML xml(nullptr);
    QVERIFY(xml.openXmlFile(path));
    const QList<CorvDataUnit> list = xml.getMap().value("M");
    QCOMPARE(list.size(), 1);
    const CorvDataUnit &unit = list.first();
    QCOMPARE(unit.startAddress, address);
    QCOMPARE(int(unit.valueCount), count);
    // The count and the list of values are separate fields that have to agree.
    QCOMPARE(unit.values.size(), count);
    QCOMPARE(int(unit.registerType), type);
    QCOMPARE(unit.access, access);
    QCOMPARE(unit.dataType, dataType);
    // the list line always has its six fields
    QCOMPARE(unit.text.count(';'), 5);
}

void tst_rtuxml::listLineKeepsFileTexts()
{
    // Attributes in another order than the writer's, with texts that read
    // as other values: the record takes the values, the list line the texts.
    const QString path = writeFile(tmp.path(), "raw.xml",
        oneRegister("DataT=\"\" RW=\"2\" Reg=\"04\" Len=\"70000\" Addr=\"c8\" Name=\"Имя\""));
    RTUXML xml(nullptr);
    QVERIFY(xml.openXmlFile(path));
    const QList<CorvDataUnit> list = xml.getMap().value("M");
    QCOMPARE(list.size(), 1);
    const CorvDataUnit &unit = list.first();
    QCOMPARE(unit.name, QString("Имя"));
    // "c8", without a prefix and in small letters, is 200, the same as 0x00C8.
    QCOMPARE(unit.startAddress, 200);
    QCOMPARE(unit.valueCount, 4464u);
    QCOMPARE(unit.registerType, QModbusDataUnit::HoldingRegisters);
    QCOMPARE(unit.access, 2);
    // "70000" and "04" appear as written although the record holds 4464 and 4, and the empty DataT
    // leaves nothing after the last semicolon.
    QCOMPARE(unit.text, QString("c8; Имя;70000;04;2;"));
}

void tst_rtuxml::roundTrip()
{
    RTUXML first(nullptr);
    QVERIFY(first.openXmlFile(fixture));
    // A copy that can be edited: changes to it reach the object neither now nor through
    // saveToFile, as the size check further down shows.
    RegisterMap map = first.getMap();

    // Unchanged, the file is written back byte for byte as it was read
    // (module and attribute order, an empty or missing DataT).
    const QString same = tmp.filePath("same.xml");
    QVERIFY(first.saveToFile(same, map));
    // The map is sorted by module name and holds no spacing or attribute order, so equal bytes
    // mean that the save drew on the file that was opened and not on the map alone.
    QCOMPARE(readFile(same), readFile(fixture));

    // names that need escaping survive as well
    CorvDataUnit odd;
    // Holds the five characters XML reserves, along with a Cyrillic letter.
    odd.name = QStringLiteral("a<b & \"c\" 'd' > е");
    odd.dataType = QStringLiteral("x&y");
    odd.registerType = QModbusDataUnit::Coils;
    // Fits in four hex digits, as it must to come back unchanged; a longer address would lose its
    // leading digits.
    odd.startAddress = 0x2001;
    odd.values = QVector<quint16>(3, 0);
    // Has to equal values.size(), since reading derives both from Len and sameRecord compares
    // both.
    odd.valueCount = 3;
    odd.access = 1;
    map.insert(QStringLiteral("Модуль & <Ко>"), {odd});

    const QString path = tmp.filePath("saved.xml");
    QVERIFY(first.saveToFile(path, map));
    QCOMPARE(first.getMap().size(), 5);   // the object's own map is untouched

    RTUXML second(nullptr);
    QVERIFY(second.openXmlFile(path));
    // an empty DataT reads as "Not  defined" again (the file keeps it empty)
    const RegisterMap expected = map;
    // The added module is in the file now, so the file just written has six modules while the
    // first object still holds five.
    QVERIFY(sameMap(second.getMap(), expected));

    // saving again over the file gives the same map once more
    QVERIFY(second.saveToFile(path, second.getMap()));
    // A new object again, so that the result comes from the file and not from what `second` still
    // holds.
    RTUXML third(nullptr);
    QVERIFY(third.openXmlFile(path));
    QVERIFY(sameMap(third.getMap(), expected));
}

// A module's name as a hand-edited file may hold it: with a line break, a
// tab or a character reference in its attribute. Saved unchanged the file
// stays byte for byte as it was, however often; an edited register and a
// renamed module are written in the module's place, never as a module
// added once more.
void tst_rtuxml::namesWrittenInPlace_data()
{
    QTest::addColumn<QByteArray>("name");   // as written in the file
    QTest::newRow("line break") << QByteArray("KX\n -AI");
    QTest::newRow("carriage return and line feed") << QByteArray("KX\r\n-AI");
    QTest::newRow("tab") << QByteArray("KX\t-AI");
    QTest::newRow("reference to a line break") << QByteArray("KX&#10;-AI");
    QTest::newRow("hexadecimal reference to a tab") << QByteArray("KX&#x9;-AI");
    QTest::newRow("reference to a carriage return") << QByteArray("KX&#13;-AI");
    QTest::newRow("reference to a letter") << QByteArray("KX&#1046;-AI");
}

void tst_rtuxml::namesWrittenInPlace()
{
    QFETCH(QByteArray, name);
    // The second module stays as it is in each check, and comparing whole files shows that nothing
    // around the edit moved.
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MODULS>\n <Modul Name=\"" + name
            + "\">\n  <RTU Name=\"A\" Addr=\"0x2001\" Len=\"1\" Reg=\"4\" RW=\"2\" DataT=\"uint16\"/>\n"
              " </Modul>\n <Modul Name=\"Other\">\n  <RTU Name=\"B\" Addr=\"0x0001\" Len=\"1\" Reg=\"4\" RW=\"0\"/>\n"
              " </Modul>\n</MODULS>\n";
    const QString path = writeFile(tmp.path(), "named.xml", body);
    RTUXML xml(nullptr);
    QVERIFY(xml.openXmlFile(path));
    const RegisterMap map = xml.getMap();
    QCOMPARE(map.size(), 2);
    // The name as read can differ from the bytes in the file, since references are resolved, so
    // the key is picked as the one that is not "Other" and is not spelled out.
    const QString key = map.firstKey() == QLatin1String("Other") ? map.lastKey() : map.firstKey();

    // Unchanged, twice over: the second save from the file the first wrote.
    const QString same = tmp.filePath("same.xml");
    // The source file and the target differ here; further down the object saves over the very file
    // it has read.
    QVERIFY(xml.saveToFile(same, map));
    QCOMPARE(readFile(same), body);
    RTUXML again(nullptr);
    QVERIFY(again.openXmlFile(same));
    QVERIFY(again.saveToFile(same, again.getMap()));
    QCOMPARE(readFile(same), body);

    // A register of the module renamed: only its attribute changes.
    RegisterMap edited = map;
    // The copy detaches from `map` on this write, so the rename further down starts from the
    // unedited records.
    edited[key][0].name = QStringLiteral("Уставка");
    const QString registerEdited = tmp.filePath("register.xml");
    QString error;
    // The empty third argument says that no module was renamed.
    QVERIFY2(xml.saveToFile(registerEdited, edited, {}, &error), qPrintable(error));
    // Name="A" occurs once in the body, so the replacement yields exactly the file expected.
    QCOMPARE(readFile(registerEdited), QByteArray(body).replace("Name=\"A\"", "Name=\"Уставка\""));

    // The module renamed: its name is replaced where it stands.
    RegisterMap renamed = map;
    // take() removes the old key and returns its list before insert runs, so the records move to
    // the new name and the old one is gone.
    renamed.insert(QStringLiteral("KX-AI"), renamed.take(key));
    const QString modulRenamed = tmp.filePath("modul.xml");
    // The pair gives the new name first and the key it was read under second, so the save can find
    // the place in the file where the old name stands.
    QVERIFY2(xml.saveToFile(modulRenamed, renamed, {{QStringLiteral("KX-AI"), key}}, &error), qPrintable(error));
    // `name` is the spelling in the file, reference or line break included, and that whole
    // spelling gives way to the new name.
    QCOMPARE(readFile(modulRenamed), QByteArray(body).replace("Name=\"" + name + "\"", "Name=\"KX-AI\""));
    RTUXML back(nullptr);
    QVERIFY(back.openXmlFile(modulRenamed));
    QVERIFY(sameMap(back.getMap(), renamed));
}

void tst_rtuxml::writtenAttributes()
{
    CorvDataUnit unset;                       // start -1, type 0, no values
    CorvDataUnit wide;
    // Five hex digits, more than the four that reading takes.
    wide.startAddress = 0x12345;
    wide.registerType = QModbusDataUnit::HoldingRegisters;
    wide.valueCount = 2;
    wide.values = QVector<quint16>(2, 0);
    wide.dataType = QStringLiteral("Not  defined");
    CorvDataUnit common;
    common.startAddress = 200;

    RTUXML xml(nullptr);
    const QString path = tmp.filePath("attrs.xml");
    // Nothing was opened before, so the file is built from the map alone.
    QVERIFY(xml.saveToFile(path, {{"M", {unset, wide, common}}, {"Empty", {}}}));

    const QByteArray bytes = readFile(path);
    QVERIFY(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    QDomDocument doc;
    QVERIFY(doc.setContent(bytes));
    const QDomElement root = doc.documentElement();
    QCOMPARE(root.tagName(), QString("MODULS"));
    const QDomNodeList moduls = root.elementsByTagName("Modul");
    QCOMPARE(moduls.count(), 2);
    // Modules of a new file come in key order, and "Empty" sorts before "M".
    QCOMPARE(moduls.at(0).toElement().attribute("Name"), QString("Empty"));
    QVERIFY(!moduls.at(0).hasChildNodes());

    const QDomNodeList rtus = moduls.at(1).toElement().elementsByTagName("RTU");
    QCOMPARE(rtus.count(), 3);
    const QDomElement a = rtus.at(0).toElement();
    // -1 written as an unsigned 32-bit number.
    QCOMPARE(a.attribute("Addr"), QString("0xFFFFFFFF"));
    QCOMPARE(a.attribute("Len"), QString("0"));
    QCOMPARE(a.attribute("Reg"), QString("0"));
    QCOMPARE(a.attribute("RW"), QString("0"));
    // Name and DataT are written even when empty. attribute() alone would not show this, as it
    // also gives an empty string for a missing attribute.
    QVERIFY(a.hasAttribute("Name"));
    QVERIFY(a.hasAttribute("DataT"));
    const QDomElement b = rtus.at(1).toElement();
    // Short addresses are padded to four digits, as 200 is to 0x00C8, but longer ones are written
    // whole.
    QCOMPARE(b.attribute("Addr"), QString("0x12345"));
    QCOMPARE(b.attribute("Len"), QString("2"));
    QCOMPARE(b.attribute("Reg"), QString("4"));
    QCOMPARE(b.attribute("DataT"), QString("Not  defined"));
    QCOMPARE(rtus.at(2).toElement().attribute("Addr"), QString("0x00C8"));

    RTUXML back(nullptr);
    QVERIFY(back.openXmlFile(path));
    const QList<CorvDataUnit> list = back.getMap().value("M");
    // Reading keeps the last four digits, so two of the three addresses change on the way:
    // 0xFFFFFFFF becomes 0xFFFF, or 65535, and 0x12345 becomes 0x2345.
    QCOMPARE(list.at(0).startAddress, 65535);
    QCOMPARE(list.at(1).startAddress, 0x2345);
    QCOMPARE(list.at(2).startAddress, 200);
}

// An empty map still needs its root element, because a file without one is refused on opening.
void tst_rtuxml::emptyMapSaves()
{
    RTUXML xml(nullptr);
    const QString path = tmp.filePath("empty.xml");
    QVERIFY(xml.saveToFile(path, RegisterMap()));
    QDomDocument doc;
    QVERIFY(doc.setContent(readFile(path)));
    QCOMPARE(doc.documentElement().tagName(), QString("MODULS"));
    QVERIFY(!doc.documentElement().hasChildNodes());

    RTUXML back(nullptr);
    QVERIFY(back.openXmlFile(path));
    // isLoaded tells that a file was accepted, not that it held modules.
    QVERIFY(back.isLoaded());
    QVERIFY(back.getModulNames().isEmpty());
}

void tst_rtuxml::failedSaveKeepsOldFile()
{
    RTUXML xml(nullptr);
    QVERIFY(xml.openXmlFile(fixture));
    const RegisterMap map = xml.getMap();

    // no such folder
    QVERIFY(!xml.saveToFile(tmp.filePath("none/map.xml"), map));
    // A failed save does not create the missing folder or the file.
    QVERIFY(!QFile::exists(tmp.filePath("none/map.xml")));
    // a folder in place of the file
    QVERIFY(QDir(tmp.path()).mkdir("folder.xml"));
    QVERIFY(!xml.saveToFile(tmp.filePath("folder.xml"), map));

    // A file whose name leaves no room for a temporary name beside it: the
    // new content cannot be prepared, so the old file must stay as it was.
    const QString longName = QString(250, 'm') + ".xml";
    // Differs from the fixture's map, so a save that went through would show in the bytes.
    const QByteArray old = "<MODULS><Modul Name=\"OLD\"/></MODULS>";
    const QString path = writeFile(tmp.path(), longName, old);
    // 250 characters and ".xml" make 254, close to the usual limit of 255. Where the name cannot
    // be created the rest of the test has nothing to work on; the two checks above have run by
    // then.
    if (path.isEmpty())
        QSKIP("file system does not take 254-character names");
    QVERIFY(!xml.saveToFile(path, map));
    QCOMPARE(readFile(path), old);
    // One match is the old file itself; a second would be a temporary file left behind.
    QCOMPARE(QDir(tmp.path()).entryList(QDir::Files).filter(QString(250, 'm')).size(), 1);
}

// Opening another file merges by module. A is kept, C is added, and B, found in both, takes the
// second file's records in place of its own: b1 is gone and not joined by b2 and b3.
void tst_rtuxml::secondFileAddsModules()
{
    const QString a = writeFile(tmp.path(), "a.xml",
        "<MODULS><Modul Name=\"A\"><RTU Name=\"a\" Addr=\"1\"/></Modul>"
        "<Modul Name=\"B\"><RTU Name=\"b1\" Addr=\"1\"/></Modul></MODULS>");
    const QString b = writeFile(tmp.path(), "b.xml",
        "<MODULS><Modul Name=\"B\"><RTU Name=\"b2\" Addr=\"2\"/><RTU Name=\"b3\" Addr=\"3\"/></Modul>"
        "<Modul Name=\"C\"/></MODULS>");
    RTUXML xml(nullptr);
    QVERIFY(xml.openXmlFile(a));
    QVERIFY(xml.openXmlFile(b));
    QCOMPARE(xml.getModulNames(), QStringList({"A", "B", "C"}));
    QCOMPARE(namesOf(xml.getMap().value("A")), QStringList({"a"}));
    QCOMPARE(namesOf(xml.getMap().value("B")), QStringList({"b2", "b3"}));
}

void tst_rtuxml::documentShapes()
{
    const QString path = writeFile(tmp.path(), "shapes.xml",
        "<MODULS>"
        " <Modul Name=\"D\"><RTU Name=\"first\"/></Modul>"
        " <Modul Name=\"D\"><RTU Name=\"second\"/></Modul>"
        " <Modul><RTU Name=\"nameless\"/></Modul>"
        " <Group><Modul Name=\"Deep\"><Block><RTU Name=\"deep\"/></Block></Modul></Group>"
        " <Modul Name=\"Outer\"><RTU Name=\"o\"/><Modul Name=\"Inner\"><RTU Name=\"i\"/></Modul></Modul>"
        "</MODULS>");
    RTUXML xml(nullptr);
    QVERIFY(xml.openXmlFile(path));
    const RegisterMap map = xml.getMap();
    QCOMPARE(map.keys(), QStringList({"", "D", "Deep", "Inner", "Outer"}));
    // The later module of the same name replaces the earlier one, and their records are not
    // joined.
    QCOMPARE(namesOf(map.value("D")), QStringList({"second"}));
    // A module without a Name attribute is kept under the empty key.
    QCOMPARE(namesOf(map.value("")), QStringList({"nameless"}));
    QCOMPARE(namesOf(map.value("Deep")), QStringList({"deep"}));
    // The record of the nested module is listed under the outer one as well as under its own.
    QCOMPARE(namesOf(map.value("Outer")), QStringList({"o", "i"}));
    QCOMPARE(namesOf(map.value("Inner")), QStringList({"i"}));
}

// Content that has to be refused as a whole, even where a complete module or record comes before
// the error.
void tst_rtuxml::malformed_data()
{
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("plain text") << QByteArray("Modul KX-8AI; 0x00C8; 4; 4; 2\n");
    // Relies on the fixture being longer than 300 bytes, so that the cut falls inside the
    // document.
    QTest::newRow("truncated") << readFile(fixture).left(300);
    QTest::newRow("unclosed element") << QByteArray("<MODULS><Modul Name=\"X\"><RTU Name=\"r\"/>");
    QTest::newRow("mismatched tags") << QByteArray("<MODULS><Modul Name=\"X\"></RTU></MODULS>");
    QTest::newRow("two roots") << QByteArray("<MODULS/><MODULS/>");
    QTest::newRow("unquoted attribute") << QByteArray("<MODULS><Modul Name=X/></MODULS>");
    // The size is given because the content starts with a zero byte, at which a plain string
    // constructor would stop.
    QTest::newRow("binary") << QByteArray("\x00\xFF\xFE\x01<\x02", 6);
    // Well-formed XML, refused for its root element alone.
    QTest::newRow("wrong root") << QByteArray(
        "<?xml version=\"1.0\"?><CANOPEN><Modul Name=\"X\"><RTU Name=\"r\"/></Modul></CANOPEN>");
}

void tst_rtuxml::malformed()
{
    QFETCH(QByteArray, content);
    const QString path = writeFile(tmp.path(), "bad.xml", content);
    QVERIFY(!path.isEmpty());

    // A refused file leaves a new object as it was: not loaded and without modules, although some
    // rows hold a readable module before the error.
    RTUXML fresh(nullptr);
    QVERIFY(!fresh.openXmlFile(path));
    QVERIFY(!fresh.isLoaded());
    QVERIFY(fresh.getModulNames().isEmpty());

    // An object that already holds a map keeps it untouched and stays loaded, so a reader may not
    // put modules into the map before the whole file has been accepted.
    RTUXML held(nullptr);
    QVERIFY(held.openXmlFile(fixture));
    const RegisterMap before = held.getMap();
    QVERIFY(!held.openXmlFile(path));
    QVERIFY(held.isLoaded());
    QVERIFY(sameMap(held.getMap(), before));
}

void tst_rtuxml::missingFile()
{
    RTUXML xml(nullptr);
    QVERIFY(!xml.openXmlFile(tmp.filePath("nothing.xml")));
    QVERIFY(!xml.openXmlFile(QString()));
    // An existing path is not enough; it has to be a file that can be read.
    QVERIFY(!xml.openXmlFile(tmp.path()));   // a folder
    QVERIFY(!xml.isLoaded());
}

// Each row gives a document, whether it is accepted, and what an unchanged save yields. Refused
// documents have an empty third column, as there is nothing to save.
void tst_rtuxml::readsAsDomReader_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("accepted");
    // Saved unchanged, the file is written back byte for byte ("same") or
    // afresh, reading as the same map ("map"), or the save is refused with
    // a reason and the file there stays as it was ("refused").
    QTest::addColumn<QString>("saved");
    const QString same = QStringLiteral("same");
    const QString map = QStringLiteral("map");

    const QByteArray body = "<MODULS>\n <Modul Name=\"KX-1\">\n  <RTU Name=\"Имя модуля\" Addr=\"0x00C8\" Len=\"4\" "
                            "Reg=\"4\" RW=\"2\" DataT=\"string\"/>\n  <RTU Name=\"Вход\" Addr=\"0x0001\" Len=\"2\" Reg=\"3\" "
                            "RW=\"0\" DataT=\"\"/>\n </Modul>\n</MODULS>\n";
    // The same document as text, to be encoded in other code pages.
    const QString cyrillic = QString::fromUtf8(body);
    QTest::newRow("fixture") << readFile(fixture) << true << same;
    QTest::newRow("UTF-8 declared") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body << true << same;
    QTest::newRow("UTF-8 with a byte order mark") << "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>" + body << true << same;
    QTest::newRow("windows-1251 declared")
        << windows1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n" + cyrillic) << true << same;
    QTest::newRow("windows-1251 declared in single quotes, lower case")
        << windows1251("<?xml version='1.0' encoding='WINDOWS-1251' standalone='yes'?>" + cyrillic) << true << same;
    // read as UTF-8: each Cyrillic byte becomes U+FFFD, as before; written
    // back from the file's own bytes
    QTest::newRow("windows-1251 undeclared") << windows1251(cyrillic) << true << same;
    // UTF-8 bytes read as CP949 do not read cleanly: written back from them
    QTest::newRow("CP949 declared") << "<?xml version=\"1.0\" encoding=\"CP949\"?>" + body << true << same;
    // Accepted, but the save does not give the same bytes, so just the map has to match.
    QTest::newRow("unknown encoding read as UTF-8") << "<?xml version=\"1.0\" encoding=\"bogus\"?>" + body << true << map;
    // the codec writes the byte order mark
    QTest::newRow("UTF-16 with a byte order mark") << QTextCodec::codecForName("UTF-16LE")->fromUnicode(cyrillic)
                                                   << true << map;
    // The DOM reader's input source takes the encoding from any "<?xml..."
    // up to the first '>', and looks for it in the first 1024 bytes only.
    QTest::newRow("processing instruction named like the declaration")
        << "<?xmlsvr eion=\"1.0\" encoding=\"windows-1251\"?>" + body << true << same;
    // The 1100 spaces push the encoding past the first 1024 bytes, so it is not noticed and the
    // Cyrillic bytes are read as UTF-8.
    QTest::newRow("declaration past the first block")
        << windows1251("<?xml version=\"1.0\"" + QString(1100, QLatin1Char(' ')) + "encoding=\"windows-1251\"?>" + cyrillic)
        << true << same;
    QTest::newRow("version 1.1") << "<?xml version=\"1.1\"?>" + body << true << map;
    // a module without a name among them is written back in its place
    QTest::newRow("nested and odd placements") << readFile(QStringLiteral(KX_TEST_DATA_DIR "/../fuzz/seeds/rtuxml/odd.xml"))
                                               << true << same;
    // The outer A is stored first with o, i and o2, then the inner A replaces it, leaving just i.
    // The record named loose lies in no module and is dropped, while B is found inside the nested
    // MODULS.
    QTest::newRow("inner module of the outer's name")
        << QByteArray("<MODULS><Modul Name=\"A\"><RTU Name=\"o\"/><Modul Name=\"A\"><RTU Name=\"i\"/></Modul>"
                      "<RTU Name=\"o2\"/></Modul><RTU Name=\"loose\"/><MODULS><Modul Name=\"B\"/></MODULS></MODULS>")
        << true << same;
    // A gets o, i, deep and o2 in document order, B gets i and deep, and C gets deep.
    QTest::newRow("modules nested under other names")
        << QByteArray("<MODULS><Modul Name=\"A\"><RTU Name=\"o\"/><Modul Name=\"B\"><RTU Name=\"i\"/>"
                      "<Modul Name=\"C\"><RTU Name=\"deep\"/></Modul></Modul><RTU Name=\"o2\"/></Modul></MODULS>")
        << true << same;
    // The Modul inside CDATA is text and makes no module. References are resolved before a value
    // is read: Addr becomes 0x10, which is 16, and Reg "+3" is type 3.
    QTest::newRow("comments, processing instructions, CDATA, references")
        << QByteArray("<?xml version=\"1.0\"?><!-- c --><?pi x?><MODULS><![CDATA[<Modul Name=\"no\">]]><Modul Name=\"&lt;&#1052;&#x41;&amp;\">"
                      "<RTU Name=\"a&#9;b&#10;c&#13;d\" Addr=\"&#x30;x10\" Len=\" 2 \" Reg=\"+3\" RW=\"1\" DataT=\"x&quot;y&apos;\"/>"
                      "text &amp; more</Modul></MODULS><!-- end -->\n")
        << true << same;
    // The DOM reader keeps a tab or line break in a value, the stream reader
    // would make each a space; the module is still written back in its
    // place, the file unchanged.
    QTest::newRow("line breaks and tabs in values")
        << QByteArray("<MODULS><Modul Name=\"a\r\nb\"><RTU Name=\"x\ty\nz\rw\" Addr=\"0x\n1\" DataT=\"\t\"/></Modul></MODULS>")
        << true << same;
    // Nothing else in the file that the stream reader would take otherwise.
    QTest::newRow("a lone carriage return in a value")
        << QByteArray("<MODULS><Modul Name=\"A\"><RTU Name=\"x\ry\" Addr=\"0x0001\"/></Modul></MODULS>") << true
        << same;
    // the DOM reader keeps the low 16 bits of a reference beyond U+FFFF
    // (the module under that name is written back in its place)
    QTest::newRow("character reference beyond U+FFFF")
        << QByteArray("<MODULS><Modul Name=\"&#x1F600;\"><RTU Name=\"a&#128512;\" DataT=\"&#x10000;\"/></Modul></MODULS>")
        << true << same;
    // The entity is declared in the document itself and expanded both in the module's name and in
    // the record's.
    QTest::newRow("document type with an entity")
        << QByteArray("<!DOCTYPE MODULS [<!ENTITY e \"Вход\">]><MODULS><Modul Name=\"&e;\"><RTU Name=\"&e; 1\"/></Modul></MODULS>")
        << true << same;
    QTest::newRow("undeclared entities skipped")
        << QByteArray("<MODULS>&nbsp;<Modul Name=\"A\">&x;<RTU Name=\"r\"/></Modul></MODULS>") << true << map;
    // Read as before; no writer can put U+0000 into a file a reader takes,
    // so it is not saved at all.
    QTest::newRow("character reference to no character")
        << QByteArray("<MODULS><Modul Name=\"A&#0;\"><RTU Name=\"&#xFFFE;\"/></Modul></MODULS>") << true
        << QStringLiteral("refused");
    QTest::newRow("attribute given twice") << QByteArray("<MODULS><Modul Name=\"A\" Name=\"B\"><RTU Name=\"r\"/></Modul></MODULS>")
                                           << true << map;
    QTest::newRow("attributes without space between")
        << QByteArray("<MODULS><Modul Name=\"A\"><RTU Name=\"r\"Addr=\"0x0002\"/></Modul></MODULS>") << true << map;
    QTest::newRow("control character in text") << QByteArray("<MODULS>\x01<Modul Name=\"A\"/></MODULS>") << true << map;
    QTest::newRow("colons in names") << QByteArray("<MODULS><a:b:c :x=\"1\"/><Modul Name=\"A\"/></MODULS>") << true << map;
    // Prefixes are part of the name, so p:Modul makes no module and p:Name does not name one. The
    // map has the single module A.
    QTest::newRow("prefixed names") << QByteArray("<MODULS xmlns:p=\"u\"><p:Modul Name=\"P\"/><Modul p:Name=\"x\" Name=\"A\"/></MODULS>")
                                    << true << same;
    QTest::newRow("non-ASCII names") << QByteArray("<MODULS><Группа é=\"1\"><Modul Name=\"A\"/></Группа></MODULS>") << true << same;
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // escape before it.
    QTest::newRow("middle dot in a name") << QByteArray("<MODULS><a\xC2\xB7" "b/></MODULS>") << false << QString();
    QTest::newRow("middle dot in an attribute name") << QByteArray("<MODULS a\xC2\xB7" "b=\"1\"/>") << false << QString();
    QTest::newRow("garbage after the root") << "<?xml version=\"1.0\"?>" + body + "junk" << false << QString();
    QTest::newRow("second root") << body + "<MODULS/>" << false << QString();
    // The last 11 bytes are the closing MODULS tag with the line breaks on both sides of it, so
    // the root stays open.
    QTest::newRow("unclosed") << body.left(body.size() - 11) << false << QString();
    QTest::newRow("no such character") << QByteArray("<MODULS><Modul Name=\"A\"/><</MODULS>") << false << QString();
    QTest::newRow("another root") << QByteArray("<MAP><Modul Name=\"A\"/></MAP>") << false << QString();
    QTest::newRow("declaration not at the start") << " <?xml version=\"1.0\"?>" + body << false << QString();
}

// What a file gives is what the DOM reader gave: the same modules, the
// same records in the same order with the same fields and list lines; what
// it refused stays refused.
void tst_rtuxml::readsAsDomReader()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, accepted);
    QFETCH(QString, saved);

    RegisterMap expected;
    // Holds the table to the reference as well: a row whose `accepted` does not match the DOM
    // reader fails here, before RTUXML is tried.
    QCOMPARE(domReference(content, &expected), accepted);

    const QString path = writeFile(tmp.path(), "map.xml", content);
    QVERIFY(!path.isEmpty());
    RTUXML xml(nullptr);
    // Has to come before the call that logs the message. Qt Test also fails the row if the message
    // never comes, so a refusal must be logged, either with the quoted name and two numbers or
    // with the root element.
    if (!accepted)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Failed load XML file\\.\\.\\. (\".+\" \\d+ \\d+|root element .*)$"));
    QCOMPARE(xml.openXmlFile(path), accepted);
    QCOMPARE(xml.isLoaded(), accepted);
    const RegisterMap map = xml.getMap();
    // Holds for refused rows too: the reference returns before it fills its map, so both sides are
    // empty.
    QCOMPARE(map.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QList<CorvDataUnit> read = map.value(it.key());
        QCOMPARE(read.size(), it.value().size());
        for (int i = 0; i < read.size(); ++i) {
            QVERIFY2(sameRecord(read.at(i), it.value().at(i)), qPrintable(it.key() + ": " + read.at(i).text));
            // Compared on its own because sameRecord leaves the list line out.
            QCOMPARE(read.at(i).text, it.value().at(i).text);
        }
    }
    if (saved == QLatin1String("refused")) {
        QString error;
        // Saves over the file just read, so the check after it shows that the refusal came before
        // anything was written there.
        QVERIFY(!xml.saveToFile(path, map, {}, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(readFile(path), content);
    } else if (!saved.isEmpty()) {
        const QString copy = tmp.filePath("copy.xml");
        QVERIFY(xml.saveToFile(copy, map));
        // Works in both directions: a "same" row must give equal bytes, and a "map" row must not,
        // so it fails if the save starts to keep its bytes.
        QCOMPARE(readFile(copy) == content, saved == QLatin1String("same"));
        RTUXML back(nullptr);
        QVERIFY(back.openXmlFile(copy));
        // Read by a new object, so equal maps show that the copy carries everything by itself,
        // whichever way it was written.
        QVERIFY(sameMap(back.getMap(), map));
    }
}

// Runs the tests with a core application and no GUI. The moc output is included below because the
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_rtuxml)
#include "tst_rtuxml.moc"
