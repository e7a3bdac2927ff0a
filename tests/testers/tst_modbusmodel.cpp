/*
 * Checks a table model of Modbus register blocks, first on its own and then behind a view. The
 * tests follow the same path: setRowUnits says which block a row stands for, setDataUnit brings a
 * reply, and the cells' display texts are compared. A reply reaches a row by its start address, so
 * nothing of it shows while no row has that block. The last test follows one reply from
 * setDataUnit through dataChanged to a repaint.
 */
#include <QtTest>

#include <QSignalSpy>
#include <QTableView>

#include "dialogfixture.h"
#include "modbusmodel.h"
#include "viewregisters.h"

// addColumn and QFETCH store values through QMetaType, so the type has to be declared before
// storedUnit_data() uses it as a column.
Q_DECLARE_METATYPE(QVector<quint16>)

// The register table model on its own, and as a register view shows it.
class tst_modbusmodel : public QObject
{
    Q_OBJECT

private slots:
    void emptyModel();
    void headers();
    void storedUnit_data();
    void storedUnit();
    void editChangesNoText();
    void blockTable();
    void viewFollowsReplies();
};

namespace {

QStringList rowTexts(const QAbstractItemModel &model, int row)
{
    QStringList texts;
    for (int column = 0; column < model.columnCount(); ++column)
        texts << model.index(row, column).data().toString();
    return texts;
}

// Counts the paint events of a widget.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False lets the event go on to the widget; with true the paint would be counted but the
        // widget would not draw.
        return false;
    }
};

QMap<uint, QModbusDataUnit> oneBlock(int address, int count)
{
    return {{0u, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, address, quint16(count))}};
}

} // namespace

void tst_modbusmodel::emptyModel()
{
    ModbusModel model;
    QCOMPARE(model.rowCount(), 26);
    QCOMPARE(model.columnCount(), 6);
    const QStringList empty{"Invalid", "0xFFFFFFFF", "0", "no data", "no data", "no data"};
    for (int row = 0; row < model.rowCount(); ++row)
        QCOMPARE(rowTexts(model, row), empty);
    QVERIFY(!model.index(26, 0).isValid());
    QCOMPARE(model.flags(QModelIndex()), Qt::NoItemFlags);
    QVERIFY(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
}

void tst_modbusmodel::headers()
{
    ModbusModel model;
    QStringList captions;
    for (int section = 0; section < 6; ++section)
        captions << model.headerData(section, Qt::Horizontal).toString();
    QCOMPARE(captions, QStringList({"Регистры", "Адрес(HEX)", "Длина(reg16)", "Данные(HEX)", "Данные(DEC)",
                                    "Данные(STR)"}));
    QCOMPARE(model.headerData(6, Qt::Horizontal), QVariant(QString()));
    QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
    QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());

    QCOMPARE(model.index(0, 0).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft));
    QCOMPARE(model.index(0, 3).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight));
    QCOMPARE(model.index(0, 5).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
}

// The rows are all stored at address 100, hence 0x0064. One or two registers show as a number and
// three only as text; a count of 0 shows "no data" although type and address are known.
void tst_modbusmodel::storedUnit_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QVector<quint16>>("values");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("count 1, no value") << 1 << QVector<quint16>()
                                       << QStringList({"HoldingRegisters", "0x0064", "1", "0x0000", "0", ""});
    // 0x4B58 is 19288, and its bytes, high one first, are the letters K (0x4B) and X (0x58).
    QTest::newRow("one register") << 1 << QVector<quint16>{0x4B58}
                                  << QStringList({"HoldingRegisters", "0x0064", "1", "0x4B58", "19288", "KX"});
    // The first register is the high half: 1 * 65536 + 2 = 65538.
    QTest::newRow("pair") << 2 << QVector<quint16>{0x0001, 0x0002}
                          << QStringList({"HoldingRegisters", "0x0064", "2", "0x00010002", "65538", ""});
    // The decimal text of a pair is signed 32-bit, so 0xFFFFFFFF shows as -1.
    QTest::newRow("pair, negative") << 2 << QVector<quint16>{0xFFFF, 0xFFFF}
                                    << QStringList({"HoldingRegisters", "0x0064", "2", "0xFFFFFFFF", "-1", ""});
    QTest::newRow("three registers") << 3 << QVector<quint16>{0x4142, 0x4344, 0x4546}
                                     << QStringList({"HoldingRegisters", "0x0064", "3", "", "", "ABCDEF"});
    QTest::newRow("no values") << 0 << QVector<quint16>()
                               << QStringList({"HoldingRegisters", "0x0064", "0", "no data", "no data", "no data"});
}

void tst_modbusmodel::storedUnit()
{
    QFETCH(int, count);
    QFETCH(QVector<quint16>, values);
    QFETCH(QStringList, shown);

    ModbusModel model;
    model.setRowUnits(oneBlock(100, count));
    QModbusDataUnit unit(QModbusDataUnit::HoldingRegisters, 100, values);
    // The constructor takes the count from the vector; setting it again matters for the row with
    // count 1 and an empty vector, which must show 0 rather than "no data".
    unit.setValueCount(uint(count));
    model.setDataUnit(unit);
    QCOMPARE(rowTexts(model, 0), shown);
    QCOMPARE(rowTexts(model, 1).value(0), QStringLiteral("Invalid"));
}

void tst_modbusmodel::editChangesNoText()
{
    ModbusModel model;
    model.setRowUnits(oneBlock(100, 1));
    model.setDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 100, QVector<quint16>{7}));
    // Made after the reply is stored, so that only signals caused by the edits are counted.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The edit and display roles are accepted, but a true result does not mean the text was taken:
    // the cell still shows the reply's 7.
    QVERIFY(model.setData(model.index(0, 4), QStringLiteral("99")));
    QVERIFY(model.setData(model.index(0, 4), QStringLiteral("99"), Qt::DisplayRole));
    QVERIFY(!model.setData(model.index(0, 4), QStringLiteral("99"), Qt::ToolTipRole));
    QVERIFY(!model.setData(QModelIndex(), QStringLiteral("99")));
    QCOMPARE(model.index(0, 4).data().toString(), QStringLiteral("7"));
    QCOMPARE(changed.count(), 0);
}

void tst_modbusmodel::blockTable()
{
    ModbusModel model;
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setRowUnits({{0u, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 200, 4)},
                       {3u, QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, 1)}});
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.rowUnitCount(), 2);
    QCOMPARE(model.rowUnit(3).registerType(), QModbusDataUnit::InputRegisters);
    // The module name and version blocks are named with every table.
    QCOMPARE(model.blocks().size(), 2);
    QCOMPARE(model.blocks().at(0).name, QStringLiteral("Имя модуля"));
    QCOMPARE(model.blocks().at(0).unit.startAddress(), 200);
    QCOMPARE(model.blocks().at(1).name, QStringLiteral("Версия модуля"));
    QCOMPARE(model.blocks().at(1).unit.startAddress(), 212);

    // Looking up a row or an address without an entry enters an empty one
    // and shows nothing new.
    QCOMPARE(model.rowUnit(7).startAddress(), -1);
    // Rows 0 and 3 come from setRowUnits, row 7 was entered by the lookup.
    QCOMPARE(model.rowUnitCount(), 3);
    QCOMPARE(model.dataUnit(200).startAddress(), -1);
    QCOMPARE(rowTexts(model, 0).value(0), QStringLiteral("Invalid"));

    // Two letters per register, high byte first: 0x4B58 is KX, 0x2D38 is -8, 0x4149 is AI, and the
    // closing 0 adds nothing. The reply also takes the place of the empty unit that the lookup of
    // 200 entered.
    model.setDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 200, {0x4B58, 0x2D38, 0x4149, 0}));
    QCOMPARE(rowTexts(model, 0), QStringList({"HoldingRegisters", "0x00C8", "4", "", "", "KX-8AI"}));
    model.clearRowUnits();
    // One reset from setRowUnits and one from clearRowUnits; the lookups and the reply between
    // them made none.
    QCOMPARE(reset.count(), 2);
    QCOMPARE(model.rowUnitCount(), 0);
    QCOMPARE(rowTexts(model, 0).value(0), QStringLiteral("Invalid"));
}

void tst_modbusmodel::viewFollowsReplies()
{
    // Declared before the dialog, so that it outlives the view that shows it.
    ModbusModel model;
    model.setRowUnits({{0u, QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, 1)},
                       {2u, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x600, 1)},
                       {5u, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x600, 1)}});
    ViewRegisters dialog;
    dialog.setModel(&model);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *view = child<QTableView>(&dialog, QStringLiteral("tableView"));
    QCOMPARE(view->model(), &model);

    PaintCounter painted(view->viewport());
    QCoreApplication::processEvents();
    // The paints of the first showing are worked off before this, so that a later count above 0
    // comes from the reply.
    painted.paints = 0;

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x600, QVector<quint16>{0x0F}));
    // Both rows of the block at 0x600 and no other.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 2);
    QCOMPARE(changed.at(1).at(0).toModelIndex().row(), 5);
    // Arguments 0 and 1 of the signal are the top left and bottom right cells; the changed range
    // reaches the last column, 5.
    QCOMPARE(changed.at(0).at(1).toModelIndex().column(), 5);
    QCOMPARE(view->model()->index(2, 3).data().toString(), QStringLiteral("0x000F"));
    // The view heard of it and draws the rows again.
    QTRY_VERIFY(painted.paints > 0);

    // A reply for an address no block starts at changes no row.
    changed.clear();
    model.setDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x601, QVector<quint16>{1}));
    QCOMPARE(changed.count(), 0);
}

QTEST_MAIN(tst_modbusmodel)
#include "tst_modbusmodel.moc"
