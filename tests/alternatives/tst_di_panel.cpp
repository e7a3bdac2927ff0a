/*
 * Drives DI_Panel and the DI_Filters form through their child widgets, with a PanelRecorder
 * standing in for the link. A test sets the address text, clicks the read button, then compares
 * the recorded events, the decoded word and the lamps. Replies come from the recorder's register
 * table or are handed in with reply() and fail(), which lets a test deliver units that do not
 * match the request. Panels are built inside the tests, so no panel state passes from one to the
 * next.
 */
#include <QtTest>

#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include "dialogfixture.h"
#include "di_filters.h"
#include "di_panel.h"
#include "modaldialoghelper.h"
#include "panelrecorder.h"
#include "qledlabel.h"

// The discrete input panel at signal level, and the input filter form.
class tst_di_panel : public QObject
{
    Q_OBJECT

private slots:
    void lamps_data();
    void lamps();
    void readsTypedAddress();
    void showsWord_data();
    void showsWord();
    void badAddressSendsNothing_data();
    void badAddressSendsNothing();
    void repliesThatDoNotFit();
    void filters();
};

// Lit means that the style sheet equals the green one, text for text. The bit must have a lamp:
// led() gives null past the last one, as lamps() checks, and the result is dereferenced here.
static bool lit(DI_Panel &panel, int bit)
{
    return panel.led(bit)->styleSheet() == QLedLabel::styleGreen();
}

// The bit count is held to 1..32, so 0 gives one lamp and 40 gives 32. Eight lamps fill a grid
// row, so 20 lamps take three rows, and the last caption is the last index in hexadecimal: 19 is
// "13".
void tst_di_panel::lamps_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("lamps");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("last");
    QTest::newRow("16") << 16 << 16 << 2 << "0F";
    QTest::newRow("20") << 20 << 20 << 3 << "13";
    QTest::newRow("32") << 32 << 32 << 4 << "1F";
    QTest::newRow("0 -> 1") << 0 << 1 << 1 << "00";
    QTest::newRow("40 -> 32") << 40 << 32 << 4 << "1F";
}

void tst_di_panel::lamps()
{
    QFETCH(int, bits);
    QFETCH(int, lamps);
    QFETCH(int, rows);
    QFETCH(QString, last);
    DI_Panel panel("Входы", 0, bits);
    // The pattern is anchored at both ends, so a label whose name merely contains "led" and digits
    // is not counted.
    QCOMPARE(panel.findChildren<QLabel *>(QRegularExpression("^led\\d+$")).size(), lamps);
    QCOMPARE(panel.led(0)->text(), QStringLiteral("00"));
    QCOMPARE(panel.led(lamps - 1)->text(), last);
    QCOMPARE(panel.led(lamps), nullptr);
    auto *grid = panel.findChild<QGridLayout *>("grLed");
    QCOMPARE(grid->rowCount(), rows);
    int row, column, rs, cs;
    grid->getItemPosition(grid->indexOf(panel.led(lamps - 1)), &row, &column, &rs, &cs);
    // Lamps fill the grid row by row: with 20 of them the last sits in row 2, column 3, and 2 * 8
    // + 3 = 19.
    QCOMPARE(row * 8 + column, lamps - 1);
    QCOMPARE(child<QGroupBox>(&panel, "groupBox")->title(), QStringLiteral("Входы"));
}

void tst_di_panel::readsTypedAddress()
{
    DI_Panel panel("Входы", 0x10, 16);
    QCOMPARE(child<QLineEdit>(&panel, "edAddr")->text(), QStringLiteral("0010"));
    QVERIFY(!child<QSpinBox>(&panel, "edID")->isEnabled());
    PanelRecorder link(&panel);
    // With no answer coming back, the events hold just what the click itself caused.
    link.answering = false;
    child<QLineEdit>(&panel, "edAddr")->setText("00C8");
    child<QPushButton>(&panel, "btRead")->click();
    // The order counts: the panel announces its code before it asks for the register. The typed
    // text is hexadecimal, so "00C8" becomes address 200.
    QCOMPARE(link.events, QStringList({"code 80", "read HR 00C8 x1"}));
    QCOMPARE(panel.registerAddress(), 200);
}

void tst_di_panel::showsWord_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("word");
    QTest::addColumn<QList<int>>("green");
    QTest::newRow("0x8001") << 16 << 0x8001 << QList<int>{0, 15};
    // One register carries 16 bits, so lamps 16 to 19 stay dark even when the whole word is set.
    QTest::newRow("20 bits, word all on") << 20 << 0xFFFF
                                          << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // Bits 4 to 15 have no lamp here, yet the word and its decimal display must still show 65535.
    QTest::newRow("4 bits, word all on") << 4 << 0xFFFF << QList<int>{0, 1, 2, 3};
}

void tst_di_panel::showsWord()
{
    QFETCH(int, bits);
    QFETCH(int, word);
    QFETCH(QList<int>, green);
    DI_Panel panel("Входы", 0x100, bits);
    PanelRecorder link(&panel);
    link.holding = {{0x100, quint16(word)}};
    child<QPushButton>(&panel, "btRead")->click();
    QVERIFY(link.waitIdle());
    QTRY_COMPARE(panel.inputWord(), quint16(word));
    QCOMPARE(child<QLCDNumber>(&panel, "lcdDec")->intValue(), word);
    for (int b = 0; b < bits; ++b)
        QCOMPARE(lit(panel, b), green.contains(b));
    // This word's hexadecimal digits are all decimal ones too, so QLCDNumber::value() can give
    // them back as a number; a digit such as F would not convert.
    if (word == 0x8001) {
        // The hexadecimal display holds the digits "8001".
        QCOMPARE(child<QLCDNumber>(&panel, "lcdData")->value(), 8001.0);
        QCOMPARE(child<QLCDNumber>(&panel, "lcdDec")->intValue(), 32769);
    }
}

// "XYZ" and the empty text are no numbers. "10000" is one, but read as hexadecimal it is 65536,
// one above the last register address.
void tst_di_panel::badAddressSendsNothing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("XYZ") << "XYZ" << "Данные не число";
    QTest::newRow("10000") << "10000" << "Значение вне диапазона 0..65535";
    QTest::newRow("empty") << "" << "Данные не число";
}

void tst_di_panel::badAddressSendsNothing()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    DI_Panel panel("Входы", 0, 16);
    PanelRecorder link(&panel);
    ModalDialogHelper dialogs;
    // Set up before the click, because a modal box running its own event loop inside click() would
    // hold back the lines after it.
    dialogs.answerMessageBox(QMessageBox::Ok);
    child<QLineEdit>(&panel, "edAddr")->setText(text);
    child<QPushButton>(&panel, "btRead")->click();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList({"Входы"}));
    QCOMPARE(dialogs.texts(), QStringList({message}));
    // Not even the panel code is announced when the address is refused.
    QVERIFY(link.events.isEmpty());
}

void tst_di_panel::repliesThatDoNotFit()
{
    DI_Panel panel("Входы", 0x100, 16);
    PanelRecorder link(&panel);
    // The word 3 lights lamps 0 and 1. The stray replies carry 0x7777, which would light lamp 2 as
    // well and show 30583, so a reply taken by mistake can be seen.
    link.holding = {{0x100, 0x0003}, {0x101, 0x00FF}};
    child<QPushButton>(&panel, "btRead")->click();
    QVERIFY(link.waitIdle());
    QTRY_COMPARE(panel.inputWord(), quint16(3));

    // Not asked for, or not one value: the display stays.
    link.reply(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x100, {0x7777}));
    link.reply(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0x100, {0x7777}));
    // From here the clicks get no automatic answer, so the replies handed in follow a request that
    // is still unanswered: first one for the wrong address, then one without values.
    link.answering = false;
    child<QPushButton>(&panel, "btRead")->click();
    link.reply(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x101, {0x7777}));
    link.reply(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x100, QVector<quint16>()));
    child<QPushButton>(&panel, "btRead")->click();
    link.reply(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x100, {0x7777, 0x7777}));
    child<QPushButton>(&panel, "btRead")->click();
    // The failure is given the unit of the latest read, so it belongs to the request just made.
    link.fail(link.readUnits.last());
    QCOMPARE(panel.inputWord(), quint16(3));
    QCOMPARE(child<QLCDNumber>(&panel, "lcdDec")->intValue(), 3);
    QVERIFY(lit(panel, 0) && lit(panel, 1) && !lit(panel, 2));
}

void tst_di_panel::filters()
{
    DI_Filters form;
    QCOMPARE(form.objectName(), QStringLiteral("DI_Filters"));
    auto *table = child<QTableWidget>(&form, "tableWidget");
    auto *layOut = child<QPushButton>(&form, "pushButton");
    auto *fill = child<QPushButton>(&form, "pushButton_2");

    // Filling a table that has not been laid out must not create rows or columns.
    fill->click();
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(table->columnCount(), 0);

    layOut->click();
    QCOMPARE(table->rowCount(), 16);
    QCOMPARE(table->columnCount(), 2);
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("Фольтр 0"));
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("Фильтр 1"));
    QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(table->selectionMode(), QAbstractItemView::SingleSelection);
    QVERIFY(table->horizontalHeader()->stretchLastSection());

    // The second pass shows that filling again rewrites the same cells and adds no rows.
    for (int pass = 0; pass < 2; ++pass) {
        fill->click();
        QCOMPARE(table->rowCount(), 16);
        for (int row = 0; row < 16; ++row) {
            QCOMPARE(table->item(row, 0)->text(), QStringLiteral("F0"));
            QCOMPARE(table->item(row, 1)->text(), QStringLiteral("F1"));
        }
    }
    // Laying out a filled table keeps its contents, checked on the last cell.
    layOut->click();
    QCOMPARE(table->item(15, 1)->text(), QStringLiteral("F1"));
}

// The moc output is included below because the Q_OBJECT class is declared in this source and not
// in a header.
QTEST_MAIN(tst_di_panel)
#include "tst_di_panel.moc"
