/*
 * Exercises BaseModul with neither a main window nor a device, by giving it a stub parent whose
 * slots record what reaches them. Each request row carries a callable that runs on a new module;
 * reads are caught from the module's signal, writes from the stub, and both become short strings
 * to compare. The map tests write small XML files to a temporary folder and check which file is
 * chosen and which lines come out of it. Qt Test calls init() before each data row, so store
 * clearing happens per row, not per function.
 */
#include <QtTest>

#include <QListWidget>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>

#include "basemodul.h"
#include "modaldialoghelper.h"
#include "windowfixture.h"

// Stands in for the main window: the two slots the base module writes to.
class RoadStub : public QObject
{
    Q_OBJECT
public:
    // Writes and panel codes share this list in order of arrival, so a test can check the sequence
    // as well as the content.
    QStringList calls;

public slots:
    // BaseModul cannot know this class, so it has to find both slots by name on its parent. Rename
    // one or change its argument and the calls are no longer recorded.
    void onWriteDataUnit(QModbusDataUnit unit) { calls << "write " + describe(unit); }
    void onSetCurrentModul(int code) { calls << QStringLiteral("code %1").arg(code); }

public:
    // Values are printed in decimal. A read unit built from a count holds that many zeros, so
    // three registers at 0x700 give "HR 1792 [0,0,0]".
    static QString describe(const QModbusDataUnit &unit)
    {
        // Indexed by the RegisterType value, so the order must follow Qt's enum: Invalid is 0 and
        // HoldingRegisters is 4.
        static const char *const types[] = {"Invalid", "DI", "CO", "IR", "HR"};
        QStringList values;
        for (quint16 v : unit.values())
            values << QString::number(v);
        return QStringLiteral("%1 %2 [%3]").arg(types[unit.registerType()]).arg(unit.startAddress()).arg(values.join(','));
    }
};

using Request = std::function<void(BaseModul &)>;
// Lets the callable travel through a test data column, which stores its values by meta type.
Q_DECLARE_METATYPE(Request)

// The base module: its requests, the replies it keeps and the register lines.
class tst_basemodul : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void requests_data();
    void requests();
    void replyStore();
    void noParentSlots();
    void lines_data();
    void lines();
    void mapPath_data();
    void mapPath();

private:
    // Returns the full path of the file. An existing file of that name is overwritten, and the
    // QFile closes on return, so the caller reads complete content.
    QString writeMap(const QString &name, const QByteArray &xml);
    QTemporaryDir m_dir;
};

static const QString Fixture = QStringLiteral(KX_TEST_DATA_DIR "/rtumap.xml");

void tst_basemodul::initTestCase()
{
    // If this check fails, Qt Test runs none of the test functions.
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_basemodul::init()
{
    clearSettingsStore();
}

QString tst_basemodul::writeMap(const QString &name, const QByteArray &xml)
{
    const QString path = m_dir.filePath(name);
    QFile f(path);
    // QVERIFY cannot be used here: it leaves with a bare return, which a function returning a
    // QString does not allow. qFatal ends the whole run instead.
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(xml);
    return path;
}

void tst_basemodul::requests_data()
{
    QTest::addColumn<Request>("request");
    QTest::addColumn<QStringList>("reads");
    QTest::addColumn<QStringList>("writes");

    QTest::newRow("read HR") << Request([](BaseModul &m) { m.readHoldingRegister(200); })
                             << QStringList{"HR 200 [0]"} << QStringList();
    QTest::newRow("read HR x3") << Request([](BaseModul &m) { m.readHoldingRegisters(0x700, 3); })
                                << QStringList{"HR 1792 [0,0,0]"} << QStringList();
    QTest::newRow("read IR") << Request([](BaseModul &m) { m.readInputRegisters(0, 2); })
                             << QStringList{"IR 0 [0,0]"} << QStringList();
    QTest::newRow("read coils") << Request([](BaseModul &m) { m.readCoils(16, 1); })
                                << QStringList{"CO 16 [0]"} << QStringList();
    QTest::newRow("read DI") << Request([](BaseModul &m) { m.readDiscreteInputs(8, 2); })
                             << QStringList{"DI 8 [0,0]"} << QStringList();
    QTest::newRow("write register") << Request([](BaseModul &m) { m.writeRegister(0, 0x00FF); })
                                    << QStringList() << QStringList{"write HR 0 [255]"};
    QTest::newRow("write coil off") << Request([](BaseModul &m) { m.writeCoil(5, false); })
                                    << QStringList() << QStringList{"write CO 5 [0]"};
    // Mask 5 is binary 101, so coils 16 and 18 go on and 17 goes off. Each coil gets its own
    // write, in address order.
    QTest::newRow("write coils 16 x3 mask 5")
        << Request([](BaseModul &m) { m.writeCoils(16, 3, 5); }) << QStringList()
        << QStringList{"write CO 16 [1]", "write CO 17 [0]", "write CO 18 [1]"};
    // The mask has 32 bits and is reused from bit 0 after that: bits 0 and 31 are set, so coils 0,
    // 31 and 32 are on, while 33 takes bit 1 and is off.
    QTest::newRow("write coils past 32 bits")
        << Request([](BaseModul &m) { m.writeCoils(0, 34, 0x80000001u); }) << QStringList()
        << [] {
               QStringList l;
               for (int i = 0; i < 34; ++i)
                   l << QStringLiteral("write CO %1 [%2]").arg(i).arg(i == 0 || i == 31 || i == 32 ? 1 : 0);
               return l;
           }();
    // An empty list still sends one unit without values, unlike a coil count of zero or less,
    // which sends nothing.
    QTest::newRow("write registers empty") << Request([](BaseModul &m) { m.writeRegisters(100, {}); })
                                           << QStringList() << QStringList{"write HR 100 []"};
    QTest::newRow("write registers") << Request([](BaseModul &m) { m.writeRegisters(100, {1, 2}); })
                                     << QStringList() << QStringList{"write HR 100 [1,2]"};
    QTest::newRow("write coils none") << Request([](BaseModul &m) { m.writeCoils(0, 0, 1); })
                                      << QStringList() << QStringList();
    QTest::newRow("write coils negative") << Request([](BaseModul &m) { m.writeCoils(0, -3, 1); })
                                          << QStringList() << QStringList();
}

void tst_basemodul::requests()
{
    QFETCH(Request, request);
    QFETCH(QStringList, reads);
    QFETCH(QStringList, writes);
    // Declared before the module so that it outlives it. A parent destroyed first would delete a
    // child that lives on the stack.
    RoadStub road;
    BaseModul modul(Fixture, QStringLiteral("KX-16DO"), &road);
    QStringList asked;
    connect(&modul, &BaseModul::readDataUnit, this, [&](const QModbusDataUnit &u) { asked << RoadStub::describe(u); });
    request(modul);
    // Compared without waiting, so the signals have to be delivered directly, within the call
    // itself.
    QCOMPARE(asked, reads);
    QCOMPARE(road.calls, writes);
    // The panel code goes to the parent's slot as well.
    emit modul.setCurrentModul(7);
    // The list may already hold the row's writes, hence the last entry and not the whole list.
    QCOMPARE(road.calls.last(), QStringLiteral("code 7"));
}

// Replies are kept by register type and start address. The second holding reply at 512 replaces
// the first as a whole, the coil reply at 512 is held separately, and an Invalid unit is not kept.
void tst_basemodul::replyStore()
{
    RoadStub road;
    BaseModul modul(Fixture, QStringLiteral("KX-16DO"), &road);
    modul.setDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 512, {1}));
    modul.setDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 512, {2, 3}));
    modul.setDataUnit(QModbusDataUnit(QModbusDataUnit::Coils, 512, {1}));
    modul.setDataUnit(QModbusDataUnit(QModbusDataUnit::Invalid, 600, {9}));
    const auto &holding = modul.replies(QModbusDataUnit::HoldingRegisters);
    QCOMPARE(holding.size(), 1);
    QCOMPARE(holding.value(512).values(), QVector<quint16>({2, 3}));
    QCOMPARE(modul.replies(QModbusDataUnit::Coils).size(), 1);
    QVERIFY(modul.replies(QModbusDataUnit::InputRegisters).isEmpty());
    QVERIFY(modul.replies(QModbusDataUnit::DiscreteInputs).isEmpty());
    QVERIFY(modul.replies(QModbusDataUnit::Invalid).isEmpty());
    QVERIFY(road.calls.isEmpty());
}

// A parent without the road's slots, or none: nothing is connected and the
// requests still go out on the signals.
void tst_basemodul::noParentSlots()
{
    // Static because a message handler is a plain function pointer, so the lambda can capture
    // nothing.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtWarningMsg)
            warnings << text;
    });
    QObject bare;
    BaseModul withBare(Fixture, QStringLiteral("KX-16DO"), &bare);
    BaseModul orphan(Fixture, QStringLiteral("KX-16DO"), nullptr);
    // Restored before the check, since a failing QVERIFY2 returns at once and would leave the
    // handler installed. Connecting to a missing slot by name makes Qt warn, so an empty list
    // shows that it was not tried.
    qInstallMessageHandler(previous);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    QSignalSpy writes(&orphan, &BaseModul::writeDataUnit);
    orphan.writeCoil(1, true);
    withBare.writeCoil(1, true);
    QCOMPARE(writes.size(), 1);
}

void tst_basemodul::lines_data()
{
    QTest::addColumn<QByteArray>("xml");    // empty: the fixture
    QTest::addColumn<QString>("modul");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("fixture") << QByteArray() << "KX-16DO"
                             << QStringList{"Список RTU команд модуля KX-16DO", "Выходы; A:0x0000; L:16"};
    QTest::newRow("no match") << QByteArray() << "KX-99" << QStringList();
    QTest::newRow("case matters") << QByteArray() << "kx-16do" << QStringList();
    // Both modules named M are listed, at whatever depth, and N is skipped. Addresses and lengths
    // are copied unparsed ("10", "x"), and a missing attribute leaves its place empty.
    QTest::newRow("two matching, root not checked, text as written")
        << QByteArray("<ROOT><Modul Name=\"M\"><RTU Name=\"A\" Addr=\"10\" Len=\"x\"/></Modul>"
                      "<Modul Name=\"N\"><RTU Name=\"Z\" Addr=\"1\" Len=\"1\"/></Modul>"
                      "<g><Modul Name=\"M\"><RTU Name=\"B\" Addr=\"0x20\"/><RTU Addr=\"0x21\" Len=\"2\"/></Modul></g></ROOT>")
        << "M"
        << QStringList{"Список RTU команд модуля M", "A; A:10; L:x", "Список RTU команд модуля M", "B; A:0x20; L:",
                       "; A:0x21; L:2"};
    // The opening tag of M matches, yet not even the heading line is expected: a file that does
    // not parse to its end yields nothing.
    QTest::newRow("malformed") << QByteArray("<MODULS><Modul Name=\"M\">") << "M" << QStringList();
}

void tst_basemodul::lines()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, modul);
    QFETCH(QStringList, lines);
    const QString path = xml.isEmpty() ? Fixture : writeMap(QStringLiteral("map.xml"), xml);
    // The free function and the module must give the same lines for the same file.
    QCOMPARE(rtuListLines(path, modul), lines);

    RoadStub road;
    BaseModul base(path, modul, &road);
    QCOMPARE(base.rtuLines(), lines);
    QListWidget list;
    // The old entry shows that viewList() replaces the content: the count must equal the number of
    // lines, which is zero for a module not found.
    list.addItem("old");
    base.viewList(&list);
    QCOMPARE(list.count(), lines.size());
    if (!lines.isEmpty())
        QCOMPARE(list.item(0)->text(), lines.at(0));
}

void tst_basemodul::mapPath_data()
{
    // The rows hold bare file names, which mapPath() turns into full paths. They fix the order:
    // own store, then argument, then Main/PathRtuFile.
    QTest::addColumn<QString>("own");         // PathRtuXML of the store "KXConfigV2"
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("stored");      // Main/PathRtuFile
    QTest::addColumn<QString>("listed");      // "": the box comes

    QTest::newRow("argument") << "" << "arg.xml" << "" << "arg.xml";
    QTest::newRow("argument before the store") << "" << "arg.xml" << "store.xml" << "arg.xml";
    QTest::newRow("store") << "" << "" << "store.xml" << "store.xml";
    QTest::newRow("both empty") << "" << "" << "" << "";
    // A path that leads to no file is still kept as the map path. It gives no lines, and no box is
    // expected; the box belongs to the row where all three are empty.
    QTest::newRow("missing file") << "" << "" << "nowhere.xml" << "nowhere.xml";
    QTest::newRow("own store first") << "own.xml" << "arg.xml" << "store.xml" << "own.xml";
    QTest::newRow("own store, nothing else") << "own.xml" << "" << "" << "own.xml";
}

void tst_basemodul::mapPath()
{
    QFETCH(QString, own);
    QFETCH(QString, argument);
    QFETCH(QString, stored);
    QFETCH(QString, listed);
    // Each map names its only register after its own file, so the listed line tells which one was
    // read.
    writeMap("arg.xml", "<MODULS><Modul Name=\"M\"><RTU Name=\"arg\" Addr=\"1\" Len=\"1\"/></Modul></MODULS>");
    writeMap("store.xml", "<MODULS><Modul Name=\"M\"><RTU Name=\"store\" Addr=\"1\" Len=\"1\"/></Modul></MODULS>");
    writeMap("own.xml", "<MODULS><Modul Name=\"M\"><RTU Name=\"own\" Addr=\"1\" Len=\"1\"/></Modul></MODULS>");
    // An empty name must stay empty: filePath() would turn it into the folder's path, and the
    // value would no longer count as unset.
    const auto full = [this](const QString &name) { return name.isEmpty() ? name : m_dir.filePath(name); };
    if (!stored.isEmpty())
        writeStore({{QStringLiteral("Main/PathRtuFile"), full(stored)}});
    {
        // Cleared so that a path from an earlier row cannot win again. The inner scope destroys
        // the object, which writes its changes out before the module is built.
        QSettings mapStore(QStringLiteral("Corvane"), QStringLiteral("KXConfigV2"));
        mapStore.clear();
        if (!own.isEmpty())
            mapStore.setValue(QStringLiteral("PathRtuXML"), full(own));
    }

    // The answer is set up before the module is built, as a modal box would otherwise hold up the
    // test.
    ModalDialogHelper dialogs;
    if (listed.isEmpty())
        dialogs.answerMessageBox(QMessageBox::Ok);
    RoadStub road;
    BaseModul base(full(argument), QStringLiteral("M"), &road);
    QCOMPARE(base.mapPath(), full(listed));
    if (listed.isEmpty()) {
        QVERIFY(dialogs.waitAnswered());
        QCOMPARE(dialogs.titles(), QStringList({"Open XML"}));
        QCOMPARE(dialogs.texts(), QStringList({"No Find file"}));
        QVERIFY(base.rtuLines().isEmpty());
    } else if (listed == "nowhere.xml") {
        QVERIFY(base.rtuLines().isEmpty());
    } else {
        QCOMPARE(base.rtuLines().value(1), QStringLiteral("%1; A:1; L:1").arg(listed.section('.', 0, 0)));
    }
    QVERIFY(dialogs.unexpected().isEmpty());
}

// QListWidget and the message box need a QApplication, which this macro creates when built with Qt
// Widgets.
QTEST_MAIN(tst_basemodul)
#include "tst_basemodul.moc"
