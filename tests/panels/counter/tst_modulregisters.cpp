/*
 * Checks which register blocks a module name yields, how they fill a table, and how a block's
 * values turn into hexadecimal and readable text. ModulRegisters builds its RegisterDesc objects
 * from the name and hands them out by block name; the table shows each of them as one row. The
 * tests need no connection, since they work on freshly built descriptors or on values set by hand.
 */
#include <QtTest>

#include <QHeaderView>
#include <QTableWidget>

#include "modulregisters.h"
#include "registerdesc.h"

// The named register blocks of a module and their table.
class tst_modulregisters : public QObject
{
    Q_OBJECT

private slots:
    void blocksByName_data();
    void blocksByName();
    void table();
    void texts_data();
    void texts();
    void replacedDescriptorIsDeleted();
};

void tst_modulregisters::blocksByName_data()
{
    QTest::addColumn<QString>("modul");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    // Seven blocks come with any of these names. "DO" adds WDTimer, and "DI" and "AI" together add
    // Filters and the three PID blocks: 7 + 1 + 4 = 12.
    QTest::newRow("plain") << "KX-2C" << 7 << QStringList{"ModulName", "idISP"}
                           << QStringList{"WDTimer", "Filters", "PID_P"};
    QTest::newRow("all kinds") << "DO-DI-AI" << 12 << QStringList{"WDTimer", "Filters", "PID_D"} << QStringList{};
    // The kinds are recognised in capitals alone, so this name gets no more than the basic seven.
    QTest::newRow("case-sensitive") << "do-di-ai" << 7 << QStringList{} << QStringList{"WDTimer", "Filters", "PID_I"};
    // Block names are case-sensitive as well: "modulname" does not find "ModulName".
    QTest::newRow("output") << "KXS-16DO" << 8 << QStringList{"WDTimer"} << QStringList{"Filters", "modulname"};
}

void tst_modulregisters::blocksByName()
{
    QFETCH(QString, modul);
    QFETCH(int, count);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);

    ModulRegisters regs(modul);
    QCOMPARE(regs.size(), count);
    for (const QString &name : present)
        QVERIFY2(regs.get(name), qPrintable(name));
    for (const QString &name : absent)
        QVERIFY2(!regs.get(name), qPrintable(name));
    QCOMPARE(regs.size(), count);   // looking up a missing name adds nothing

    // The request for a block carries one zero per register, here four from address 200, even
    // though nothing has been read yet.
    const QModbusDataUnit unit = regs.get(QStringLiteral("ModulName"))->dataUnit();
    QCOMPARE(unit.registerType(), QModbusDataUnit::HoldingRegisters);
    QCOMPARE(unit.startAddress(), 200);
    QCOMPARE(unit.values(), QVector<quint16>(4, 0));
}

void tst_modulregisters::table()
{
    // The kinds are found without dashes and in another order too: this name yields the same
    // twelve blocks as "DO-DI-AI".
    ModulRegisters regs(QStringLiteral("AIDODI"));
    QTableWidget table;
    regs.fillTable(&table);
    // The table has 30 rows although twelve blocks fill it; from row 12 on there are no items, so
    // item() gives null there.
    QCOMPARE(table.rowCount(), 30);
    QCOMPARE(table.columnCount(), 4);
    QCOMPARE(table.horizontalHeaderItem(3)->text(), QStringLiteral("ACSII"));
    QVERIFY(table.verticalHeader()->isHidden());

    // The rows are not sorted by these texts. Their order fits one by block name, where PID_D,
    // PID_I and PID_P follow each other and the lower-case idISP comes last.
    const QStringList rows = {"Скорость RS-485", "Формат", "Фильтры", "Адрес модуля", "Наименование", "Версия_ПО",
                              "ПИД К дифф.", "ПИД К интеграл.", "ПИД К пропорц.", "Протокол", "Таймер", "ISP"};
    for (int r = 0; r < rows.size(); ++r)
        QCOMPARE(table.item(r, 0)->text(), rows.at(r));
    QVERIFY(!table.item(12, 0));
    QCOMPARE(table.item(4, 1)->text(), QStringLiteral("4"));
    // The count column already says 4, but the values stay empty until a read, so the hexadecimal
    // text is the bare prefix.
    QCOMPARE(table.item(4, 2)->text(), QStringLiteral("0x"));
    QCOMPARE(table.item(4, 3)->text(), QString());
    QCOMPARE(table.item(4, 2)->textAlignment(), int(Qt::AlignCenter));
}

void tst_modulregisters::texts_data()
{
    QTest::addColumn<QVector<quint16>>("values");
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QString>("ascii");

    QTest::newRow("none") << QVector<quint16>{} << "0x" << "";
    // Every byte in two digits: these three no longer look alike.
    QTest::newRow("0x0102") << QVector<quint16>{0x0102} << "0x0102" << "";
    // The high byte comes first: 0x01 is dropped from the text and 0x20 is kept as a space.
    QTest::newRow("0x0120") << QVector<quint16>{0x0120} << "0x0120" << " ";
    QTest::newRow("0x1200") << QVector<quint16>{0x1200} << "0x1200" << "";
    // 4B 58 2D 32 43 give "KX-2C"; the filling 00 and the bytes 80 and FF are left out of the text
    // but stay in the hexadecimal form.
    QTest::newRow("name") << QVector<quint16>{0x4B58, 0x2D32, 0x4300, 0x80FF} << "0x4b582d32430080ff" << "KX-2C";
    // Of the bytes 7F, 1F, 80 and 41, the first and the last are kept. The expected text is joined
    // from two literals because "\x7FA" would take the A as another hexadecimal digit.
    QTest::newRow("127 kept, 31 and 128 dropped") << QVector<quint16>{0x7F1F, 0x8041} << "0x7f1f8041"
                                                  << QStringLiteral("\x7F") + "A";
}

void tst_modulregisters::texts()
{
    QFETCH(QVector<quint16>, values);
    QFETCH(QString, hex);
    QFETCH(QString, ascii);

    RegisterDesc desc(QStringLiteral("X"), QStringLiteral("x"), 0, quint8(values.size()));
    // Set directly in place of a read; the register count given above matches the number of
    // values.
    desc.values = values;
    QCOMPARE(desc.hexText(), hex);
    QCOMPARE(desc.asciiText(), ascii);
}

void tst_modulregisters::replacedDescriptorIsDeleted()
{
    ModulRegisters regs(QStringLiteral("KX"));
    auto *replacement = new RegisterDesc(QStringLiteral("Protocol"), QStringLiteral("Новый"), 517, 1);
    // The register set takes over the new descriptor, so the test does not delete it. The same
    // name replaces the old entry, which keeps the size at 7.
    regs.add(replacement);
    QCOMPARE(regs.get(QStringLiteral("Protocol")), replacement);
    QCOMPARE(regs.size(), 7);
    // Replacing deletes the old entry, so add() has to notice that old and new are the same
    // object; otherwise the text read below would come from a deleted one.
    regs.add(replacement);   // the same one again stays alive
    QCOMPARE(regs.get(QStringLiteral("Protocol"))->text, QStringLiteral("Новый"));
}

QTEST_MAIN(tst_modulregisters)
#include "tst_modulregisters.moc"
