/*
 * Drives a BaseModulDialog through its tables, line edits and buttons and checks what it shows and
 * which register requests it sends. A test builds its own dialog, loads a register map into it
 * and, where requests matter, attaches a PanelRecorder that logs them and plays the module. The
 * recorder answers from its register image, or with answering switched off the test hands in the
 * reply itself or just looks at the log. A click on a holding register has to come before a reply
 * or an accepted write, since both are judged against the clicked register.
 */
#include <QtTest>

#include <QCheckBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>

#include "basemoduldialog.h"
#include "dialogfixture.h"
#include "panelrecorder.h"
#include "qledlabel.h"
#include "qledpasive.h"

// Lets a QModbusDataUnit be a column of formats_data: addColumn and QFETCH pass values through the
// meta-type system.
Q_DECLARE_METATYPE(QModbusDataUnit)

namespace {

const QString Fixture = QStringLiteral(KX_TEST_DATA_DIR "/rtumap.xml");
const QString Caption = QStringLiteral("Регистры модуля");

// A map of registers that tell the write cases apart.
const char WriteMap[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<MODULS>
 <Modul Name="KX-W">
  <RTU Name="Маска" Addr="0x0600" Len="1" Reg="4" RW="0" DataT="hex"/>
  <RTU Name="Пара" Addr="0x0300" Len="2" Reg="4" RW="1" DataT="uint32"/>
  <RTU Name="Имя" Addr="0x00C8" Len="4" Reg="4" RW="2" DataT="string"/>
  <RTU Name="Блок" Addr="0x0400" Len="4" Reg="4" RW="0" DataT="uint16"/>
  <RTU Name="Неизвестный доступ" Addr="0x0500" Len="1" Reg="4" RW="7" DataT="uint16"/>
 </Modul>
</MODULS>
)";

QTableWidget *table(BaseModulDialog &d, const char *name)
{
    return child<QTableWidget>(&d, name);
}

// Gives one entry per column, with an empty string for a cell that has no item, so at(3) stays the
// access column whatever cells are missing.
QStringList rowTexts(QTableWidget *t, int row)
{
    QStringList texts;
    for (int c = 0; c < t->columnCount(); ++c)
        texts << (t->item(row, c) ? t->item(row, c)->text() : QString());
    return texts;
}

QStringList listLines(BaseModulDialog &d)
{
    QStringList lines;
    auto *list = child<QListWidget>(&d, "listHLR");
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

// Clicks the holding register called `name`, as the user does.
bool clickHolding(BaseModulDialog &d, const QString &name)
{
    return clickTableItem(table(d, "tableHlRegs"), name);
}

} // namespace

// Qt Test runs the private slots in the order declared and takes the rows of a test from the _data
// slot of the same name. The tests share only the temporary directory and the path of the write
// map.
class tst_basemoduldialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tablesAndLamps_data();
    void tablesAndLamps();
    void mapLoadFailureKeepsWhatIsShown();
    void clickReadsTheRegister();
    void formats_data();
    void formats();
    void writes_data();
    void writes();
    void idleControlsAreDisabled();

private:
    QTemporaryDir m_dir;
    QString writeMap;
};

// Writes the map that writes() loads. Qt Test runs no test function if a check fails here, so a
// directory or file that cannot be made shows up here and not as failures in writes().
void tst_basemoduldialog::initTestCase()
{
    QVERIFY(m_dir.isValid());
    writeMap = m_dir.filePath("write.xml");
    // The destructor of this local QFile flushes and closes it on return, before a test opens the
    // map by its path.
    QFile file(writeMap);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(WriteMap);
}

void tst_basemoduldialog::tablesAndLamps_data()
{
    QTest::addColumn<QString>("modul");
    QTest::addColumn<bool>("load");
    QTest::addColumn<QList<int>>("rows");   // coils, discrete inputs, input registers, holding registers

    // The numbers are table rows, that is RTU entries of the map, not single coils or registers:
    // the 16 coils of KX-16DO are one entry and give one row.
    QTest::newRow("KX-8AI") << "KX-8AI" << true << QList<int>{0, 1, 2, 8};
    QTest::newRow("KX-16DO") << "KX-16DO" << true << QList<int>{1, 0, 0, 0};
    // A module that the map does not list is no load error: loadMap still has to return true, and
    // the tables stay empty.
    QTest::newRow("not in the map") << "KX-99" << true << QList<int>{0, 0, 0, 0};
    QTest::newRow("no map loaded") << "KX-8AI" << false << QList<int>{0, 0, 0, 0};
}

void tst_basemoduldialog::tablesAndLamps()
{
    QFETCH(QString, modul);
    QFETCH(bool, load);
    QFETCH(QList<int>, rows);

    BaseModulDialog d(Caption, modul);
    if (load)
        QVERIFY(d.loadMap(Fixture));
    QCOMPARE(d.windowTitle(), QStringLiteral("Конфигурация модулей Modbus RTU"));
    QCOMPARE(child<QLabel>(&d, "lbModulName")->text(), "Модуль: " + modul);
    QCOMPARE(child<QLabel>(&d, "lbStatus")->text(), Caption);
    auto *tabs = child<QTabWidget>(&d, "tabWidget");
    QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("Регистры"));

    const char *names[] = {"tableCoils", "tableDInputs", "tableInpRegs", "tableHlRegs"};
    for (int i = 0; i < 4; ++i) {
        QTableWidget *t = table(d, names[i]);
        QCOMPARE(t->rowCount(), rows.at(i));
        QCOMPARE(t->columnCount(), 6);
        QVERIFY(t->verticalHeader()->isHidden());
        QCOMPARE(t->horizontalHeaderItem(0)->text(), QStringLiteral("Адрес"));
        QCOMPARE(t->horizontalHeaderItem(5)->text(), QStringLiteral("HEX"));
        for (int r = 0; r < t->rowCount(); ++r) {
            for (int c = 0; c < 6; ++c)
                QVERIFY(!(t->item(r, c)->flags() & Qt::ItemIsEditable));
        }
    }

    // The first n lamps of a block are lit, 16 to a grid row.
    auto *coilGrid = child<QGridLayout>(&d, "gridCoils");
    auto *inputGrid = child<QGridLayout>(&d, "gridDInputs");
    for (int i = 0; i < 32; ++i) {
        // Lamp i sits at row i / 16, column i % 16, so lamp 17 is at row 1, column 1. The cast
        // gives null for a widget of another class, which the QVERIFY below catches before the
        // pointers are used.
        auto *coil = qobject_cast<QLedLabel *>(coilGrid->itemAtPosition(i / 16, i % 16)->widget());
        auto *input = qobject_cast<QLedPasive *>(inputGrid->itemAtPosition(i / 16, i % 16)->widget());
        QVERIFY(coil && input);
        QCOMPARE(coil->text(), QString::number(i));
        QCOMPARE(input->text(), QString::number(i));
        // The number of lamps in use follows the table rows, not the length of an entry: the
        // discrete input entry of KX-8AI has length 8, yet lamp 0 alone is StateOff and lamps 1 to
        // 31 are StateDisabled.
        QCOMPARE(coil->state(), i < rows.at(0) ? int(QLedLabel::StateOff) : int(QLedLabel::StateDisabled));
        QCOMPARE(input->state(), i < rows.at(1) ? int(QLedPasive::StateOff) : int(QLedPasive::StateDisabled));
    }
    QCOMPARE(d.findChildren<QLedLabel *>().size(), 32);
    QCOMPARE(d.findChildren<QLedPasive *>().size(), 32);

    if (modul == "KX-8AI" && load) {
        QCOMPARE(rowTexts(table(d, "tableHlRegs"), 0),
                 (QStringList{"00C8h", "Имя модуля", "4", "RO", "0", "0x0000"}));
        QCOMPARE(rowTexts(table(d, "tableHlRegs"), 7),
                 (QStringList{"0201h", "адрес", "1", "WO", "0", "0x0000"}));
        QCOMPARE(rowTexts(table(d, "tableHlRegs"), 3).at(3), QStringLiteral("WR"));
        QCOMPARE(rowTexts(table(d, "tableDInputs"), 0),
                 (QStringList{"0000h", "Входы", "8", "RO", "0", "0x0000"}));
    }
}

// A failed load keeps the tables; the file button loads another map and
// shows it in place of the first.
void tst_basemoduldialog::mapLoadFailureKeepsWhatIsShown()
{
    BaseModulDialog d(Caption, "KX-8AI");
    QVERIFY(d.loadMap(Fixture));
    const QString missing = m_dir.filePath("missing.xml");
    QVERIFY(!d.loadMap(missing));
    QCOMPARE(child<QLabel>(&d, "lbStatus")->text(), "Ошибка открытия XML файла " + missing);
    QCOMPARE(table(d, "tableHlRegs")->rowCount(), 8);
    QCOMPARE(table(d, "tableInpRegs")->rowCount(), 2);
    QCOMPARE(d.findChildren<QLedPasive *>().size(), 32);
    // count() gives the items of the layout and findChildren the widgets; together they would show
    // lamps added twice or taken out of the grid.
    QCOMPARE(child<QGridLayout>(&d, "gridDInputs")->count(), 32);

    // The same module from a map that holds only coils.
    const QString coilsOnly = m_dir.filePath("coils.xml");
    QFile file(coilsOnly);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"(<MODULS><Modul Name="KX-8AI"><RTU Name="Реле" Addr="0x10" Len="1" Reg="2" RW="0"/>)"
               R"(<RTU Name="Реле 2" Addr="0x11" Len="1" Reg="2" RW="0"/></Modul></MODULS>)");
    // Closed now so that the text is on disk before the dialog opens the file by its path.
    file.close();
    ModalDialogHelper dialogs;
    dialogs.ignoreWidget(&d);
    dialogs.answerFile(coilsOnly);
    child<QPushButton>(&d, "btOpenXML")->click();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(child<QLabel>(&d, "lbStatus")->text(), Caption);
    QCOMPARE(table(d, "tableHlRegs")->rowCount(), 0);
    QCOMPARE(table(d, "tableInpRegs")->rowCount(), 0);
    QCOMPARE(table(d, "tableCoils")->rowCount(), 2);
    QCOMPARE(rowTexts(table(d, "tableCoils"), 1).at(0), QStringLiteral("0011h"));
    QCOMPARE(d.findChildren<QLedLabel *>().size(), 32);
    QCOMPARE(d.findChildren<QLedPasive *>().size(), 32);
    QCOMPARE(child<QGridLayout>(&d, "gridCoils")->count(), 32);
    // Two coil entries put lamps 0 and 1 in use, so lamp 1 has left StateDisabled. Input lamp 0,
    // in use under the first map, must have gone back to it.
    QCOMPARE(qobject_cast<QLedLabel *>(child<QGridLayout>(&d, "gridCoils")->itemAtPosition(0, 1)->widget())->state(),
             int(QLedLabel::StateOff));
    QCOMPARE(qobject_cast<QLedPasive *>(child<QGridLayout>(&d, "gridDInputs")->itemAtPosition(0, 0)->widget())->state(),
             int(QLedPasive::StateDisabled));
    QVERIFY(dialogs.unexpected().isEmpty());
}

// A click reads the register under the dialog's own name (no panel code);
// its answer is shown, a failure named on the status line.
void tst_basemoduldialog::clickReadsTheRegister()
{
    BaseModulDialog d(Caption, "KX-8AI");
    QVERIFY(d.loadMap(Fixture));
    PanelRecorder link(&d);
    // Two characters a word, high byte first: 0x4B58 is K and X, 0x2D38 is - and 8, 0x4149 is A
    // and I. The zero word adds nothing, so the text reads KX-8AI.
    link.holding = {{0xC8, 0x4B58}, {0xC9, 0x2D38}, {0xCA, 0x4149}, {0xCB, 0}};
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));

    QVERIFY(clickHolding(d, "Имя модуля"));
    QCOMPARE(link.events, QStringList{"read HR 00C8 x4"});
    // The request carries four zero values. The extra parentheses keep the commas inside the
    // braces from splitting the macro's arguments.
    QCOMPARE(link.readUnits.value(0).values(), (QVector<quint16>{0, 0, 0, 0}));
    QTRY_COMPARE(child<QLineEdit>(&d, "edHLText")->text(), QStringLiteral("KX-8AI"));
    QCOMPARE(listLines(d).size(), 4);

    // 0x0200 is not in the module's image: the read fails.
    QVERIFY(clickHolding(d, "Адрес"));
    QTRY_COMPARE(child<QLabel>(&d, "lbStatus")->text(), QStringLiteral("Ошибка чтения, регистр 0x0200"));
    QCOMPARE(child<QLineEdit>(&d, "edHLText")->text(), QStringLiteral("KX-8AI"));
    QCOMPARE(listLines(d).size(), 4);

    child<QPushButton>(&d, "btExit")->click();
    QVERIFY(d.isHidden());
}

void tst_basemoduldialog::formats_data()
{
    QTest::addColumn<QModbusDataUnit>("reply");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("fields");

    // The first word is the low half of the 32-bit value: 0x4344 over 0x4142 gives 0x43444142, and
    // the halves are 17220 and 16706 in decimal. The text runs the other way, from the high byte
    // of the first word on, so it reads ABCD.
    QTest::newRow("two words") << QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 200, {0x4142, 0x4344})
                               << QStringList{"ADDR: 0x00C8  DATA: 0x4142", "ADDR: 0x00C9  DATA: 0x4344"}
                               << QStringList{"edD32.text=0x43444142", "edD83.text=0x43", "edD82.text=0x44",
                                              "edD81.text=0x41", "edD80.text=0x42", "edD161.text=0x4344",
                                              "edD160.text=0x4142", "edDHi.text=17220", "edDLo.text=16706",
                                              "edHLText.text=ABCD"};
    // A missing second word counts as zero, so the low half alone gives 75, and the zero high byte
    // adds no character before K.
    QTest::newRow("one word") << QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 200, QVector<quint16>{0x4B})
                              << QStringList{"ADDR: 0x00C8  DATA: 0x4B"}
                              << QStringList{"edD32.text=0x0000004B", "edD83.text=0x00", "edD82.text=0x00",
                                             "edD81.text=0x00", "edD80.text=0x4B", "edD161.text=0x0000",
                                             "edD160.text=0x004B", "edDHi.text=0", "edDLo.text=75",
                                             "edHLText.text=K"};
    // setValueCount changes the count but adds no value, so this unit claims two words and holds
    // one. The list has to follow the values held and show one line.
    QModbusDataUnit shortReply(QModbusDataUnit::HoldingRegisters, 200, QVector<quint16>{0x4142});
    shortReply.setValueCount(2);
    QTest::newRow("count 2, one word") << shortReply << QStringList{"ADDR: 0x00C8  DATA: 0x4142"}
                                       << QStringList{"edD32.text=0x00004142", "edDHi.text=0", "edHLText.text=AB"};
    // Zero bytes are left out of the text and do not end it: the first word gives nothing, and
    // 0x31 after it still gives 1.
    QTest::newRow("zero word") << QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 200, {0, 0x31})
                               << QStringList{"ADDR: 0x00C8  DATA: 0x0", "ADDR: 0x00C9  DATA: 0x31"}
                               << QStringList{"edD32.text=0x00310000", "edHLText.text=1"};
    // The clicked register has length 4, so the fifth word, 0x45, reaches neither the list nor the
    // text.
    QTest::newRow("longer than the register")
            << QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 200, {0x41, 0x42, 0x43, 0x44, 0x45})
            << QStringList{"ADDR: 0x00C8  DATA: 0x41", "ADDR: 0x00C9  DATA: 0x42",
                           "ADDR: 0x00CA  DATA: 0x43", "ADDR: 0x00CB  DATA: 0x44"}
            << QStringList{"edD32.text=0x00420041", "edHLText.text=ABCD"};
    // What the form shows before a reply. Finding it unchanged proves that a reply was ignored,
    // where a reply that is taken would overwrite it.
    const QStringList untouched{"edD32.text=00000000000000000000000000000000", "edD83.text=0x00",
                                "edD160.text=0x0000", "edDLo.text=0", "edHLText.text=String"};
    // Address 201 lies within the four registers asked for, but a reply has to start at 200 to
    // count.
    QTest::newRow("another register") << QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 201, QVector<quint16>{0x4142})
                                      << QStringList() << untouched;
    QTest::newRow("another type") << QModbusDataUnit(QModbusDataUnit::InputRegisters, 200, QVector<quint16>{0x4142})
                                  << QStringList() << untouched;
    // Type and address match, so this reply is taken although it is empty: the fields go from
    // their first texts to zero and to no text.
    QTest::newRow("no words") << QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 200, QVector<quint16>())
                              << QStringList() << QStringList{"edD32.text=0x00000000", "edHLText.text="};
}

void tst_basemoduldialog::formats()
{
    QFETCH(QModbusDataUnit, reply);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, fields);

    BaseModulDialog d(Caption, "KX-8AI");
    QVERIFY(d.loadMap(Fixture));
    PanelRecorder link(&d);
    // The read is logged but left open, so that reply() below brings the only answer.
    link.answering = false;
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QVERIFY(clickHolding(d, "Имя модуля"));
    QCOMPARE(link.reads, QStringList{"HR 00C8 x4"});

    link.reply(reply);
    QCOMPARE(listLines(d), lines);
    QCOMPARE(failedCheck(&d, fields), QString());
}

void tst_basemoduldialog::writes_data()
{
    QTest::addColumn<QString>("registerName");   // empty: nothing clicked
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("written");        // the write, or empty
    QTest::addColumn<QString>("refusal");

    QTest::newRow("word") << "Маска" << "255" << false << "HR 0600=00FF" << "";
    QTest::newRow("word, hex") << "Маска" << "FF" << true << "HR 0600=00FF" << "";
    QTest::newRow("word, blanks") << "Маска" << " 65535 " << false << "HR 0600=FFFF" << "";
    QTest::newRow("word too big") << "Маска" << "70000" << false << "" << "Значение вне диапазона 0..65535";
    // -1 is a number, so it gets the range text; the other text is for input that cannot be read
    // as a number.
    QTest::newRow("word below 0") << "Маска" << "-1" << false << "" << "Значение вне диапазона 0..65535";
    QTest::newRow("hex too big") << "Маска" << "10000" << true << "" << "Значение вне диапазона 0..65535";
    QTest::newRow("not a number") << "Маска" << "abc" << false << "" << "Данные не число";
    QTest::newRow("empty") << "Маска" << "" << false << "" << "Данные не число";
    // 65538 is 0x00010002: the low word 0002 goes to 0300 and the high word 0001 to the register
    // after it.
    QTest::newRow("pair, low word first") << "Пара" << "65538" << false << "HR 0300=0002=0001" << "";
    QTest::newRow("pair, hex") << "Пара" << "FFFFFFFF" << true << "HR 0300=FFFF=FFFF" << "";
    // 4294967296 is one past the 32-bit limit. It still has to be read as a number, or the text
    // for bad input would come in place of the range text.
    QTest::newRow("pair too big") << "Пара" << "4294967296" << false << ""
                                  << "Значение вне диапазона 0..4294967295";
    // This register is four long as well, so the row also fixes the order of the checks: access
    // comes before length.
    QTest::newRow("read only") << "Имя" << "1" << false << "" << "Регистр только для чтения";
    QTest::newRow("unknown access") << "Неизвестный доступ" << "1" << false << "" << "Регистр только для чтения";
    QTest::newRow("nothing clicked") << "" << "1" << false << "" << "Регистр не выбран";
    QTest::newRow("four registers") << "Блок" << "1" << false << "" << "Запись возможна в 1 или 2 регистра";
}

void tst_basemoduldialog::writes()
{
    QFETCH(QString, registerName);
    QFETCH(QString, text);
    QFETCH(bool, hex);
    QFETCH(QString, written);
    QFETCH(QString, refusal);

    BaseModulDialog d(Caption, "KX-W");
    QVERIFY(d.loadMap(writeMap));
    PanelRecorder link(&d);
    // The read sent by the click stays unanswered: a write needs the register to be selected, not
    // a value read before it.
    link.answering = false;
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    if (!registerName.isEmpty()) {
        QVERIFY(clickHolding(d, registerName));
        QCOMPARE(link.reads.size(), 1);
    }
    if (registerName == "Неизвестный доступ")
        QCOMPARE(rowTexts(table(d, "tableHlRegs"), 4).at(3), QStringLiteral("RO"));

    ModalDialogHelper dialogs;
    dialogs.ignoreWidget(&d);
    // Queued before the click, so that the answer is ready when the box opens. An accepted row
    // queues none, and the check of unexpected() is there to catch a box in it.
    if (!refusal.isEmpty())
        dialogs.answerMessageBox(QMessageBox::Ok);
    child<QLineEdit>(&d, "edWriteHL")->setText(text);
    child<QCheckBox>(&d, "chkWriteHlHex")->setChecked(hex);
    child<QPushButton>(&d, "btWriteHL")->click();
    if (!refusal.isEmpty()) {
        QVERIFY(dialogs.waitAnswered());
        QCOMPARE(dialogs.titles(), QStringList{"Запись в регистр"});
        QCOMPARE(dialogs.texts(), QStringList{refusal});
    }
    // One write when accepted and none when refused, so a refusal cannot be shown beside a write
    // that went out.
    QCOMPARE(link.writes, written.isEmpty() ? QStringList() : QStringList{written});
    QVERIFY(dialogs.unexpected().isEmpty());
    // The dialog never names a panel code of its own.
    QVERIFY(link.events.filter("code").isEmpty());
}

// Controls without an action of their own are disabled, so that none of
// them seems to do something.
void tst_basemoduldialog::idleControlsAreDisabled()
{
    BaseModulDialog d(Caption, "KX-8AI");
    const QStringList idle{"edID", "btSetID", "btReadHL", "chkCoHex", "checkBoxCO", "btReadCO", "btWriteCO",
                           "chkDiHex", "chkAutoDI", "edTimeDI", "brReadDI", "brDec", "rbSingDec", "rbHex",
                           "rbD8", "rbD16", "rbD32", "cbRange", "edKoeff", "chkAutoIR", "edTimeIR", "brReadIR"};
    for (const QString &name : idle)
        QVERIFY2(!child<QWidget>(&d, name)->isEnabled(), qPrintable(name));
    // Controls that do act must be enabled from construction on, as no map is loaded here.
    for (const QString &name : {"btOpenXML", "btWriteHL", "btExit", "edWriteHL", "chkWriteHlHex", "tableHlRegs"})
        QVERIFY2(child<QWidget>(&d, name)->isEnabled(), qPrintable(QString(name)));
}

// Makes a main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(tst_basemoduldialog)
#include "tst_basemoduldialog.moc"
