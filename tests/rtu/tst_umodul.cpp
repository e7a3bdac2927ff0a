/*
 * Drives one universal module panel through its buttons, table cells and reply slots, and compares
 * what it asks of the module and what it shows. The requests the panel emits are logged as text by
 * a recorder, which replies from a set of held values; with its `answering` flag off, the test
 * plays the module itself through setDataUnit, readFailed and writeFinished. Results are read back
 * from the table, where column 5 holds the value shown and column 6 the text typed for writing.
 * Most tests share one register map written once at the start, and click "btReadAll" first,
 * because that click fills the table.
 */
#include <QtTest>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include "accentcolors.h"
#include "kxresources.h"
#include "testfiles.h"
#include "dialogfixture.h"
#include "modaldialoghelper.h"
#include "panelrecorder.h"
#include "registerwalk.h"
#include "testfonts.h"
#include "umodul.h"

// The universal module panel on its own: a temporary register map, its
// requests recorded and answered by PanelRecorder.
class tst_umodul : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // Qt Test calls a slot ending in _data before the slot of the same name and runs that one once
    // per row. The names in QFETCH have to match the columns added there.
    void mapStatus_data();
    void mapStatus();
    void passReadsInMapOrder();
    void failedReadMovesOn();
    void eachPassOwnsItsStop();
    void filterChangeMidPass();
    void foreignReplyDropped();
    void replyText_data();
    void replyText();
    void writes_data();
    void writes();
    void badRowSendsNothing();
    void confirmedWriteShown();
    void noMapSaysWhy_data();
    void noMapSaysWhy();
    void readableInBothThemes_data();
    void readableInBothThemes();

private:

    // Shared by all the tests and deleted with its contents when the test object goes. "none.xml"
    // must stay unwritten here, since the rows for a missing file rely on that.
    QTemporaryDir m_dir;
    // Path of the shared map, set in initTestCase; the tests that build a panel from it depend on
    // that having passed.
    QString m_map;
};

namespace {

// The ten rows differ in what the tests need. Reg 4, 3 and 2 show up in the recorder as HR, IR and
// CO; RW 0 is read and, for holding registers and coils, written, 1 is skipped by the pass, 2 is
// read-only, and the unlisted 9 has to act as read-only. Len is the count of registers in one
// request. Row order matters: the expected reads and writes follow it, so a row added or moved
// here changes those lists and the row count.
const QByteArray MapBody = R"(<?xml version="1.0" encoding="UTF-8"?>
<MODULS>
 <Modul Name="KXS-16DI">
  <RTU Name="Имя модуля" Addr="0x00C8" Len="4" Reg="4" RW="2" DataT="string"/>
  <RTU Name="Val" Addr="0x0010" Len="2" Reg="4" RW="0" DataT="uint32"/>
  <RTU Name="Cmd" Addr="0x0020" Len="1" Reg="4" RW="1" DataT="uint16"/>
  <RTU Name="Temp" Addr="0x0030" Len="2" Reg="4" RW="0" DataT="float"/>
  <RTU Name="Signed" Addr="0x0040" Len="1" Reg="4" RW="0" DataT="int16"/>
  <RTU Name="Input" Addr="0x0000" Len="1" Reg="3" RW="0" DataT="uint16"/>
  <RTU Name="Coil" Addr="0x0000" Len="1" Reg="2" RW="0" DataT="bit"/>
  <RTU Name="Block" Addr="0x0050" Len="3" Reg="4" RW="0" DataT="uint16"/>
  <RTU Name="Unknown" Addr="0x0060" Len="1" Reg="4" RW="9" DataT="uint16"/>
  <RTU Name="Label" Addr="0x0070" Len="4" Reg="4" RW="0" DataT="string"/>
 </Modul>
</MODULS>
)";

QStandardItemModel *model(UModul &panel)
{
    return qobject_cast<QStandardItemModel *>(child<QTableView>(&panel, "tableView")->model());
}

// Finds the row by its name in column 1 on each call, because a filter change replaces the rows
// and an index kept from before would point elsewhere.
int rowOf(UModul &panel, const QString &name)
{
    QStandardItemModel *m = model(panel);
    for (int row = 0; row < m->rowCount(); ++row) {
        if (m->item(row, 1) && m->item(row, 1)->text() == name)
            return row;
    }
    return -1;
}

QString cell(UModul &panel, const QString &name, int column)
{
    const int row = rowOf(panel, name);
    QStandardItem *item = row < 0 ? nullptr : model(panel)->item(row, column);
    return item ? item->text() : QStringLiteral("<none>");
}

// Sets the item directly, as an edit of the cell would. The table must be filled and must hold the
// name, since a missing row is not handled here.
void type(UModul &panel, const QString &name, const QString &text)
{
    model(panel)->item(rowOf(panel, name), 6)->setText(text);
}

QPushButton *button(UModul &panel, const char *name)
{
    return child<QPushButton>(&panel, name);
}

// Picks out the timer that limits a pass by its interval, as it has no other mark here. Restarting
// it with another interval takes it off this list, and another running timer in the panel with the
// same interval would be counted too.
QList<QTimer *> runningStops(UModul &panel)
{
    QList<QTimer *> running;
    for (QTimer *t : panel.findChildren<QTimer *>()) {
        if (t->interval() == UModul::PassLimitMs && t->isActive())
            running << t;
    }
    return running;
}

// Every register of the map, as the module holds them.
void fillModule(PanelRecorder &link)
{
    // Two-register numbers are held low word first: 0x1234, 0x0001 is 0x00011234, or 70196, and
    // 0x0000, 0x3F80 is the float 1. The text 0x4B58, 0x5300 is "KXS", padded with zeros. Register
    // 0x20 is left out because its row is write-only and the pass does not ask for it.
    link.holding = {{0xC8, 0x4B58}, {0xC9, 0x5300}, {0xCA, 0}, {0xCB, 0},
                    {0x10, 0x1234}, {0x11, 0x0001},
                    {0x30, 0x0000}, {0x31, 0x3F80},
                    {0x40, 0xFFFF},
                    {0x50, 0x4142}, {0x51, 0x4300}, {0x52, 0},
                    {0x60, 7},
                    {0x70, 0}, {0x71, 0}, {0x72, 0}, {0x73, 0}};
    link.input = {{0, 0x00FF}};
    link.coils = {{0, 1}};
}

} // namespace

void tst_umodul::initTestCase()
{
    // The folder is checked before the map goes into it. If a check fails here, Qt Test runs none
    // of the test slots, so they never start without their map.
    kxInitResources();
    QVERIFY(m_dir.isValid());
    m_map = writeTestFile(m_dir, QStringLiteral("map.xml"), MapBody);
}

// The map's state reaches whoever wired the panel after it was built.
void tst_umodul::mapStatus_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("body");   // empty: no file
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("statuses");

    QTest::newRow("map") << "ok.xml" << MapBody << "KXS-16DI" << QStringList{};
    QTest::newRow("missing") << "none.xml" << QByteArray() << "KXS-16DI" << QStringList{"Файл XML не найден!"};
    // The body stops in the middle of a tag, so the file exists but does not parse; that has to be
    // told apart from a file that is missing.
    QTest::newRow("unreadable") << "bad.xml" << QByteArray("<MODULS><") << "KXS-16DI"
                                << QStringList{"Ошибка чтения файла!"};
    QTest::newRow("type not in the map") << "ok2.xml" << MapBody << "KX-NONE"
                                         << QStringList{"Модуль не найден в файле XML: KX-NONE"};
}

void tst_umodul::mapStatus()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, body);
    QFETCH(QString, type);
    QFETCH(QStringList, statuses);

    // An empty body means that no file is written and just the path is formed, which gives the
    // panel a name with nothing behind it.
    const QString path = body.isEmpty() ? m_dir.filePath(file) : writeTestFile(m_dir, file, body);
    UModul panel(path, type);
    QSignalSpy spy(&panel, &UModul::sendStatus);   // wired after construction, as the opener does
    // A status emitted inside the constructor would be gone before the spy was connected. It has
    // to come out of the event loop, which runs here.
    QCoreApplication::processEvents();
    QStringList seen;
    for (const QList<QVariant> &args : spy)
        seen << args.at(0).toString();
    // Compares the whole list, so a status sent twice fails as well, and so does any status for
    // the good map.
    QCOMPARE(seen, statuses);
    QCOMPARE(child<QLabel>(&panel, "lbModulName")->text(), type);
}

// One pass: every readable register in map order, each after the answer
// to the one before, write-only registers skipped.
void tst_umodul::passReadsInMapOrder()
{
    UModul panel(m_map, QStringLiteral("KXS-16DI"));
    PanelRecorder link(&panel);
    fillModule(link);
    // With no value held for 0x40 its read fails, and the next line has the answer for 0x10 come
    // back too short. Both sit in the middle of the map, so the reads listed below also prove that
    // the pass carries on after each.
    link.holding.remove(0x40);                           // this one fails
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x10, PanelRecorder::Short);

    button(panel, "btReadAll")->click();
    QCOMPARE(model(panel)->rowCount(), 10);              // filled at once, not after the delay
    QVERIFY(!button(panel, "btReadAll")->isEnabled());
    QVERIFY(link.waitIdle());
    // Nine reads for ten rows: HR 0020 is absent because its row is write-only.
    QCOMPARE(link.reads, (QStringList{"HR 00C8 x4", "HR 0010 x2", "HR 0030 x2", "HR 0040 x1", "IR 0000 x1",
                                      "CO 0000 x1", "HR 0050 x3", "HR 0060 x1", "HR 0070 x4"}));
    // Every read must come straight after a "code 15" event. For a read at index 0, value(-1)
    // returns an empty string instead of asserting, so the comparison fails as it should.
    for (int i = 0; i < link.events.size(); ++i) {
        if (link.events.at(i).startsWith(QLatin1String("read ")))
            QCOMPARE(link.events.value(i - 1), QStringLiteral("code 15"));
    }
    QTRY_VERIFY(button(panel, "btReadAll")->isEnabled());
    QVERIFY(runningStops(panel).isEmpty());

    // Four registers came back, 4B58 5300 0000 0000; the zero bytes after "KXS" are not shown.
    QCOMPARE(cell(panel, "Имя модуля", 5), QStringLiteral("KXS"));
    QCOMPARE(cell(panel, "Val", 5), QStringLiteral("-"));           // one value of two arrived: unread
    QCOMPARE(cell(panel, "Cmd", 5), QStringLiteral("-"));
    QCOMPARE(cell(panel, "Temp", 5), QStringLiteral("1"));
    QCOMPARE(cell(panel, "Signed", 5), QStringLiteral("-"));         // failed: unread
    QCOMPARE(cell(panel, "Input", 5), QStringLiteral("255"));
    QCOMPARE(cell(panel, "Coil", 5), QStringLiteral("1"));
    // A number type over three registers is shown as separate words: 0x4142 is 16706 and 0x4300 is
    // 17152.
    QCOMPARE(cell(panel, "Block", 5), QStringLiteral("16706 17152 0"));
    QCOMPARE(cell(panel, "Unknown", 2), QStringLiteral("RO"));
}

// A failed read of the pass shows its row unread and moves the pass on;
// only the failures of its own reads count.
void tst_umodul::failedReadMovesOn()
{
    UModul panel(m_map, QStringLiteral("KXS-16DI"));
    PanelRecorder link(&panel);
    fillModule(link);
    // This first pass is answered in full so that the cells hold real values; otherwise the "-"
    // expected in the second pass would prove nothing.
    button(panel, "btReadAll")->click();
    QVERIFY(link.waitIdle());
    QTRY_VERIFY(button(panel, "btReadAll")->isEnabled());
    QCOMPARE(cell(panel, "Имя модуля", 5), QStringLiteral("KXS"));
    QCOMPARE(cell(panel, "Val", 5), QStringLiteral("70196"));

    // From here the recorder logs requests without replying. Its lists are cleared so that the
    // sizes below count the second pass alone.
    link.answering = false;
    link.reads.clear();
    link.readUnits.clear();
    button(panel, "btReadAll")->click();
    QTRY_COMPARE(link.reads.size(), 1);
    // The pass's rows are unread until it reads them.
    QCOMPARE(cell(panel, "Val", 5), QStringLiteral("-"));
    // The unit handed back is the one in flight, HR 00C8, so this failure belongs to the pass and
    // lets it send the next read.
    panel.readFailed(link.readUnits.last());
    QTRY_COMPARE(link.reads.size(), 2);
    QCOMPARE(cell(panel, "Имя модуля", 5), QStringLiteral("-"));
    panel.setDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x10, QVector<quint16>{1, 0}));
    QCOMPARE(cell(panel, "Val", 5), QStringLiteral("1"));
    // The read after 0x10 is 0x30, since the write-only 0x20 between them is passed over.
    QTRY_COMPARE(link.reads, (QStringList{"HR 00C8 x4", "HR 0010 x2", "HR 0030 x2"}));
    // A failure of a read that is not in flight changes nothing.
    panel.readFailed(link.readUnits.first());
    // The first unit is HR 00C8, which has failed once already. The walk must still be waiting for
    // 0x30 and must not have skipped it.
    QCOMPARE(panel.findChild<RegisterWalk *>()->pending().startAddress(), 0x30);
    QCOMPARE(cell(panel, "Val", 5), QStringLiteral("1"));
}

// A pass that ends early takes its stop with it; the next pass has its own.
void tst_umodul::eachPassOwnsItsStop()
{
    UModul panel(m_map, QStringLiteral("KXS-16DI"));
    PanelRecorder link(&panel);
    fillModule(link);
    button(panel, "btReadAll")->click();
    QCOMPARE(runningStops(panel).size(), 1);
    QVERIFY(link.waitIdle());
    QTRY_VERIFY(button(panel, "btReadAll")->isEnabled());
    // A timer left running by a finished pass could fire during the next one and cut it short.
    QVERIFY(runningStops(panel).isEmpty());

    link.answering = false;
    link.reads.clear();
    button(panel, "btReadAll")->click();
    // One timer, not two: the second pass started its own and none is left from the first.
    QCOMPARE(runningStops(panel).size(), 1);
    // Waits until a read is out, so that the pass is stopped while it still lacks an answer.
    QTRY_COMPARE(link.reads.size(), 1);
    // The stop of this pass ends it and frees the button.
    runningStops(panel).first()->start(0);
    // The timer was restarted with 0 ms, so it fires on the next turn of the event loop and the
    // test need not sit out the real limit.
    QTRY_VERIFY(!panel.passRunning());
    QVERIFY(button(panel, "btReadAll")->isEnabled());
}

// A filter change during a pass ends it and starts a pass over the new
// rows; the answer to the old pass's read changes nothing.
void tst_umodul::filterChangeMidPass()
{
    UModul panel(m_map, QStringLiteral("KXS-16DI"));
    PanelRecorder link(&panel);
    link.answering = false;
    button(panel, "btReadAll")->click();
    QTRY_COMPARE(link.reads.size(), 1);
    // Copied before the filter changes, to be answered later as the reply that comes too late.
    const QModbusDataUnit oldRead = link.readUnits.first();

    child<QRadioButton>(&panel, "rbCO")->click();
    // The map has a single row with Reg 2, so the coil filter leaves one.
    QCOMPARE(model(panel)->rowCount(), 1);
    // The old pass sent its first read and no more; the second entry already belongs to the new
    // pass.
    QTRY_COMPARE(link.reads, (QStringList{"HR 00C8 x4", "CO 0000 x1"}));
    panel.setDataUnit(QModbusDataUnit(oldRead.registerType(), oldRead.startAddress(),
                                      QVector<quint16>{0x4142, 0, 0, 0}));
    // The late reply is for HR 00C8 while the new pass waits for CO 0000. It must neither fill the
    // coil's cell nor end the pass.
    QCOMPARE(cell(panel, "Coil", 5), QStringLiteral("-"));
    QVERIFY(panel.passRunning());
    panel.setDataUnit(QModbusDataUnit(QModbusDataUnit::Coils, 0, QVector<quint16>{1}));
    QCOMPARE(cell(panel, "Coil", 5), QStringLiteral("1"));
    // That was the only row, so its answer also ends the pass.
    QTRY_VERIFY(!panel.passRunning());
}

void tst_umodul::foreignReplyDropped()
{
    UModul panel(m_map, QStringLiteral("KXS-16DI"));
    PanelRecorder link(&panel);
    link.answering = false;
    button(panel, "btReadAll")->click();
    QTRY_COMPARE(link.reads.size(), 1);   // HR 00C8
    // Two replies that each match the awaited HR 00C8 by half: the first has the right type and a
    // wrong address, the second the right address and a wrong type. The first even names the
    // register of the row "Val", which must stay unread all the same.
    panel.setDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x10, QVector<quint16>{1, 2}));
    panel.setDataUnit(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0xC8, QVector<quint16>{0x4142}));
    // The pass still waits for the same read, and no further one went out.
    QCOMPARE(panel.findChild<RegisterWalk *>()->pending().startAddress(), 0xC8);
    QCOMPARE(link.reads.size(), 1);
    QCOMPARE(cell(panel, "Val", 5), QStringLiteral("-"));
    QCOMPARE(cell(panel, "Имя модуля", 5), QStringLiteral("-"));
}

void tst_umodul::replyText_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("dataType");
    QTest::addColumn<QVector<quint16>>("values");
    QTest::addColumn<QString>("text");

    using W = QVector<quint16>;
    // Register types travel through the table as int, because that is the column's type; the test
    // casts them back.
    const int hr = QModbusDataUnit::HoldingRegisters;
    QTest::newRow("uint16") << hr << "uint16" << W{0x00FF} << "255";
    QTest::newRow("uint16 block") << hr << "uint16" << W{0x4142, 0x4300, 0} << "16706 17152 0";
    // As a signed word 0xC000 is 49152 - 65536 = -16384.
    QTest::newRow("int16") << hr << "int16" << W{0xC000} << "-16384";
    QTest::newRow("int16 block") << int(QModbusDataUnit::InputRegisters) << "int16"
                                 << W{0xC000, 0x4000, 0, 1, 2, 3, 4, 0xFFFF} << "-16384 16384 0 1 2 3 4 -1";
    QTest::newRow("uint32, low first") << hr << "uint32" << W{0x1234, 0x0001} << "70196";
    // Low word first, the pair forms 0xFFFFFFFE, which is -2.
    QTest::newRow("int32") << hr << "int32" << W{0xFFFE, 0xFFFF} << "-2";
    // "hex" joins the two words into one number, high word in front, while "Not  defined" below
    // writes each word on its own.
    QTest::newRow("hex pair") << hr << "hex" << W{0x1234, 0x0001} << "0x00011234";
    QTest::newRow("not defined") << hr << "Not  defined" << W{0x4142} << "0x4142";
    QTest::newRow("not defined block") << hr << "Not  defined" << W{0x4142, 0x4300, 0} << "0x4142 0x4300 0x0000";
    QTest::newRow("float") << hr << "float" << W{0x0000, 0x3F80} << "1";
    // 0x3DCCCCCD is the float nearest to 0.1; the text has to be the short "0.1", not the digits
    // of the stored value.
    QTest::newRow("float 0.1") << hr << "float" << W{0xCCCD, 0x3DCC} << "0.1";
    // A float takes two registers. With one value there is nothing to decode, so the raw word is
    // shown in hex.
    QTest::newRow("float, one value") << hr << "float" << W{0x3F80} << "0x3F80";
    QTest::newRow("string of two") << hr << "string" << W{0x4B58, 0x5300} << "KXS";
    // The same data type gives hex for holding registers, but bits are shown as plain 0 and 1.
    QTest::newRow("discrete inputs") << int(QModbusDataUnit::DiscreteInputs) << "Not  defined"
                                     << W{0, 1, 1, 0, 0, 0, 0, 1} << "0 1 1 0 0 0 0 1";
    QTest::newRow("coil") << int(QModbusDataUnit::Coils) << "bit" << W{1} << "1";
    QTest::newRow("none") << hr << "uint16" << W{} << "";
}

void tst_umodul::replyText()
{
    QFETCH(int, type);
    QFETCH(QString, dataType);
    QFETCH(QVector<quint16>, values);
    QFETCH(QString, text);
    QCOMPARE(UModul::replyText(QModbusDataUnit::RegisterType(type), dataType, values), text);
}

// (register, text, hex) -> the write, or "readonly", or the refusal.
void tst_umodul::writes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("write");     // empty: nothing sent
    QTest::addColumn<QString>("refusal");   // empty: none
    QTest::addColumn<QString>("cellAfter");   // what was typed stays until the module confirms it

    QTest::newRow("word") << "Cmd" << "5" << false << "HR 0020=0005" << "" << "5";
    // The range comes from the row's type: 70000 and -1 do not fit uint16, while the int16 row
    // accepts -1 and sends it as FFFF.
    QTest::newRow("word too big") << "Cmd" << "70000" << false << ""
                                  << "Значение вне диапазона 0..65535, регистр 0x0020" << "70000";
    QTest::newRow("uint16 -1") << "Cmd" << "-1" << false << ""
                               << "Значение вне диапазона 0..65535, регистр 0x0020" << "-1";
    QTest::newRow("int16 -1") << "Signed" << "-1" << false << "HR 0040=FFFF" << "" << "-1";
    // The same text with and without the hex box: 1A is 26 in hex, and no number in decimal.
    QTest::newRow("hex 1A") << "Cmd" << "1A" << true << "HR 0020=001A" << "" << "1A";
    QTest::newRow("1A decimal") << "Cmd" << "1A" << false << "" << "Данные не число, регистр 0x0020" << "1A";
    // Both halves of 65537 are 1, so this row does not show the word order. The float rows do: 1
    // is 0x3F800000 and goes out as 0000, then 3F80.
    QTest::newRow("uint32 65537") << "Val" << "65537" << false << "HR 0010=0001=0001" << "" << "65537";
    QTest::newRow("float 1") << "Temp" << "1" << false << "HR 0030=0000=3F80" << "" << "1";
    // A comma serves as the decimal point, and 1.5 is 0x3FC00000. A second comma makes the text no
    // number.
    QTest::newRow("float comma") << "Temp" << "1,5" << false << "HR 0030=0000=3FC0" << "" << "1,5";
    QTest::newRow("float text") << "Temp" << "1,5,0" << false << "" << "Данные не число, регистр 0x0030" << "1,5,0";
    // A float keeps 24 significant bits, so 2^24 + 1 = 16777217 would be stored as 16777216. The
    // write is refused rather than changing the number unnoticed.
    QTest::newRow("float 16777217") << "Temp" << "16777217" << false << ""
                                    << "Регистр float не хранит 16777217 точно: ближайшее значение 16777216, "
                                       "регистр 0x0030"
                                    << "16777217";
    // Below the smallest value a float can hold, so it would turn into 0 and is refused for the
    // same reason.
    QTest::newRow("float 1e-50") << "Temp" << "1e-50" << false << ""
                                 << "Регистр float не хранит 1e-50 точно: ближайшее значение 0, регистр 0x0030"
                                 << "1e-50";
    // Two characters to a register: "ABC" is 4142 4300, and the rest of the four registers goes
    // out as zeros. That leaves room for 8 characters, so the 9 of the next row are refused.
    QTest::newRow("string") << "Label" << "ABC" << false << "HR 0070=4142=4300=0000=0000" << "" << "ABC";
    QTest::newRow("string too long") << "Label" << "ABCDEFGHI" << false << ""
                                     << "Строка длиннее 8 символов, регистр 0x0070" << "ABCDEFGHI";
    QTest::newRow("coil") << "Coil" << "1" << false << "CO 0000=0001" << "" << "1";
    QTest::newRow("coil 2") << "Coil" << "2" << false << "" << "Значение вне диапазона 0..1, регистр 0x0000" << "2";
    // The limit of two registers holds for numbers; the string row above writes four.
    QTest::newRow("three registers") << "Block" << "1" << false << ""
                                     << "Запись возможна в 1 или 2 регистра, регистр 0x0050" << "1";
    QTest::newRow("read only") << "Имя модуля" << "X" << false << "" << "" << "readonly";
    // This row has RW 0 like the writable ones, but an input register cannot be written over
    // Modbus, so its type decides.
    QTest::newRow("input register") << "Input" << "5" << false << "" << "" << "readonly";
    QTest::newRow("unknown access") << "Unknown" << "5" << false << "" << "" << "readonly";
}

void tst_umodul::writes()
{
    QFETCH(QString, name);
    QFETCH(QString, typed);
    QFETCH(bool, hex);
    QFETCH(QString, write);
    QFETCH(QString, refusal);
    QFETCH(QString, cellAfter);

    UModul panel(m_map, QStringLiteral("KXS-16DI"));
    PanelRecorder link(&panel);
    // With no answers the pass stays at its first read, so the write below is also made while a
    // pass is running.
    link.answering = false;
    ModalDialogHelper dialogs;
    button(panel, "btReadAll")->click();   // fills the table
    child<QCheckBox>(&panel, "chkHex")->setChecked(hex);
    type(panel, name, typed);
    // The answer is queued before the click, because a message box is modal and the click does not
    // return until it is closed. It is queued just for rows that expect a refusal.
    if (!refusal.isEmpty())
        dialogs.answerMessageBox(QMessageBox::Ok);
    button(panel, "btWriteAll")->click();

    // A refused or read-only row must leave this list empty. When a write is expected, the event
    // before the last one has to be "code 15", as it is for reads.
    QCOMPARE(link.writes, write.isEmpty() ? QStringList() : QStringList{write});
    if (!write.isEmpty())
        QCOMPARE(link.events.mid(link.events.size() - 2, 1), QStringList{"code 15"});
    QCOMPARE(dialogs.titles(), refusal.isEmpty() ? QStringList() : QStringList{"Запись данных"});
    QCOMPARE(dialogs.texts(), refusal.isEmpty() ? QStringList() : QStringList{refusal});
    QCOMPARE(cell(panel, name, 6), cellAfter);
    QVERIFY(button(panel, "btWriteAll")->isEnabled());
    QVERIFY(dialogs.unexpected().isEmpty());
}

// One bad row stops the write before anything goes out; every typed text
// stays for the user to mend.
void tst_umodul::badRowSendsNothing()
{
    UModul panel(m_map, QStringLiteral("KXS-16DI"));
    PanelRecorder link(&panel);
    link.answering = false;
    ModalDialogHelper dialogs;
    button(panel, "btReadAll")->click();
    // "Val" is valid and stands above the bad "Cmd", so it would already be sent if rows went out
    // one by one as they were checked.
    type(panel, "Val", "7");
    type(panel, "Cmd", "x");
    type(panel, "Имя модуля", "AB");
    dialogs.answerMessageBox(QMessageBox::Ok);
    button(panel, "btWriteAll")->click();
    QVERIFY(link.writes.isEmpty());
    QCOMPARE(dialogs.texts(), QStringList{"Данные не число, регистр 0x0020"});
    QCOMPARE(cell(panel, "Val", 6), QStringLiteral("7"));
    QCOMPARE(cell(panel, "Cmd", 6), QStringLiteral("x"));
    // The refused attempt leaves even the text typed into a read-only row alone.
    QCOMPARE(cell(panel, "Имя модуля", 6), QStringLiteral("AB"));

    // An empty cell means nothing to write for that row, so with the bad text gone "Val" is the
    // single write: 7 goes out as 0007, then 0000.
    type(panel, "Cmd", "");
    button(panel, "btWriteAll")->click();
    QCOMPARE(link.writes, QStringList{"HR 0010=0007=0000"});
    // Out, not yet confirmed: it stays typed.
    QCOMPARE(cell(panel, "Val", 6), QStringLiteral("7"));
    // Once the write has passed its checks, the read-only row drops the typed text and shows
    // "readonly".
    QCOMPARE(cell(panel, "Имя модуля", 6), QStringLiteral("readonly"));
}

// A write the module confirmed shows its value under "Данные", by the
// register's type; a failed one, or the outcome of a write that is not
// this panel's, leaves the cell as it was.
void tst_umodul::confirmedWriteShown()
{
    UModul panel(m_map, QStringLiteral("KXS-16DI"));
    PanelRecorder link(&panel);
    fillModule(link);
    // A full pass first, so that column 5 holds the module's values and a change made by a write
    // can be told from them.
    button(panel, "btReadAll")->click();
    QVERIFY(link.waitIdle());
    QTRY_VERIFY(button(panel, "btReadAll")->isEnabled());
    QCOMPARE(cell(panel, "Val", 5), QStringLiteral("70196"));
    QCOMPARE(cell(panel, "Signed", 5), QStringLiteral("-1"));

    QList<QModbusDataUnit> sent;
    // writeFinished takes the unit that was sent, and the recorder's write log is text, so the
    // units themselves are collected here.
    connect(&panel, &UModul::writeDataUnit, &panel, [&sent](const QModbusDataUnit &u) { sent << u; });
    type(panel, "Val", "70000");
    type(panel, "Signed", "-5");
    type(panel, "Temp", "2.5");
    button(panel, "btWriteAll")->click();
    QCOMPARE(sent.size(), 3);
    // Nothing shows before the module answered.
    QCOMPARE(cell(panel, "Val", 5), QStringLiteral("70196"));

    // Another panel's write to the same register, and a value never sent.
    panel.writeFinished(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x10, QVector<quint16>{9, 9}), QString(),
                        PacketOutcome::End::Confirmed);
    // The reply names the register of "Val", but 9, 9 was not sent from here. The address alone
    // must not be enough to claim a write.
    QCOMPARE(cell(panel, "Val", 5), QStringLiteral("70196"));
    // In table order: Val, Temp, Signed.
    QCOMPARE(sent.at(1).startAddress(), 0x30);
    // 70000 went out as 0x1170, 0x0001 and is turned back into a number by the row's type.
    panel.writeFinished(sent.at(0), QString(), PacketOutcome::End::Confirmed);
    QCOMPARE(cell(panel, "Val", 5), QStringLiteral("70000"));
    // Written: what was typed is done with; refused: it stays, to be
    // written again; typed anew meanwhile: the new text stays.
    QCOMPARE(cell(panel, "Val", 6), QString());
    panel.writeFinished(sent.at(1), QStringLiteral("Write response error: отказ"),
                        PacketOutcome::End::Refused);
    QCOMPARE(cell(panel, "Temp", 5), QStringLiteral("1"));
    QCOMPARE(cell(panel, "Temp", 6), QStringLiteral("2.5"));
    // Typed while the write of -5 is still unanswered. The confirmation then shows -5 as the
    // value, but must not clear the newer -6.
    type(panel, "Signed", "-6");
    panel.writeFinished(sent.at(2), QString(), PacketOutcome::End::Confirmed);
    QCOMPARE(cell(panel, "Signed", 5), QStringLiteral("-5"));
    QCOMPARE(cell(panel, "Signed", 6), QStringLiteral("-6"));
    // Each outcome counts once.
    panel.writeFinished(sent.at(1), QString(), PacketOutcome::End::Confirmed);
    // This write was already closed by its refusal, so a later confirmation finds nothing waiting
    // and the cell keeps 1.
    QCOMPARE(cell(panel, "Temp", 5), QStringLiteral("1"));
}

// Without a register map "Чтение" and "Записать" send nothing and say why.
void tst_umodul::noMapSaysWhy_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("body");   // empty: no file
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("why");

    QTest::newRow("no file") << "none.xml" << QByteArray() << "KXS-16DI" << "Файл XML не найден!";
    QTest::newRow("unreadable") << "bad.xml" << QByteArray("<MODULS><") << "KXS-16DI" << "Ошибка чтения файла!";
    QTest::newRow("type not in the map") << "ok.xml" << MapBody << "KX-NONE"
                                         << "Модуль не найден в файле XML: KX-NONE";
    // The map file is fine here and the type is empty, which has its own reason instead of the
    // message for a type that was not found.
    QTest::newRow("no type") << "ok.xml" << MapBody << "" << "Модуль не выбран";
}

void tst_umodul::noMapSaysWhy()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, body);
    QFETCH(QString, type);
    QFETCH(QString, why);

    const QString path = body.isEmpty() ? m_dir.filePath(file) : writeTestFile(m_dir, file, body);
    UModul panel(path, type);
    PanelRecorder link(&panel);
    ModalDialogHelper dialogs;
    // One answer for each button: both clicks below open a box, and each box holds up its click
    // until it is answered.
    dialogs.answerMessageBox(QMessageBox::Ok);
    dialogs.answerMessageBox(QMessageBox::Ok);
    button(panel, "btReadAll")->click();
    button(panel, "btWriteAll")->click();
    QCOMPARE(dialogs.titles(), (QStringList{"Чтение", "Запись данных"}));
    const QString text = "Сначала выберите карту регистров: " + why;
    QCOMPARE(dialogs.texts(), (QStringList{text, text}));
    // The log holds every request the recorder saw, so not even a "code" event may come before the
    // refusal.
    QVERIFY(link.events.isEmpty());
    QVERIFY(button(panel, "btReadAll")->isEnabled());
    QVERIFY(button(panel, "btWriteAll")->isEnabled());
    QVERIFY(dialogs.unexpected().isEmpty());
}

// The access column's colours read on the table in either theme.
void tst_umodul::readableInBothThemes_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("standard") << false;
    QTest::newRow("dark") << true;
}

void tst_umodul::readableInBothThemes()
{
    QFETCH(bool, dark);
    const QString sheet = dark ? darkStyleSheet() : QString();
    // Without this an empty dark sheet would let the dark row run in the standard theme.
    QVERIFY(!dark || !sheet.isEmpty());
    // Set on the application before the panel is built, so the panel takes its colours from it.
    qApp->setStyleSheet(sheet);
    {
        UModul panel(m_map, QStringLiteral("KXS-16DI"));
        PanelRecorder link(&panel);
        link.answering = false;
        panel.show();
        // The window has to be on screen, or the picture taken below might not show the table as
        // it is drawn.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        button(panel, "btReadAll")->click();
        QWidget *cells = child<QTableView>(&panel, "tableView")->viewport();
        const QColor background = cells->palette().color(cells->backgroundRole());
        // Lightness runs from 0 to 255, so below 128 counts as dark. This checks the palette; the
        // pixels are checked next, as a style sheet can paint something other than the palette
        // says.
        QCOMPARE(background.lightness() < 128, dark);
        // What the view draws there.
        const QImage image = cells->grab().toImage();
        // Counts the pixels of each colour. The commonest one is taken as the background, since
        // text and grid lines cover far less of the view.
        QHash<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                ++counts[image.pixel(x, y)];
        }
        QRgb most = 0;
        for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
            // value() gives 0 for a colour not in the table, so the first colour visited replaces
            // the starting 0; on a tie the earlier one stays.
            if (it.value() > counts.value(most))
                most = it.key();
        }
        const QColor drawn(most);
        QCOMPARE(drawn.lightness() < 128, dark);
        QStringList seen;
        for (int row = 0; row < model(panel)->rowCount(); ++row) {
            const QStandardItem *access = model(panel)->item(row, 2);
            // No brush means that the cell has no colour of its own and takes the view's text
            // colour, so there is no ratio to check.
            if (access->foreground().style() == Qt::NoBrush)
                continue;
            seen << access->text();
            const double ratio = contrastRatio(access->foreground().color(), background);
            QVERIFY2(ratio >= 4.5, qPrintable(access->text() + " " + QString::number(ratio)));
        }
        seen.removeDuplicates();
        seen.sort();
        // All three kinds must turn up with a colour. Without this, a kind that lost its colour
        // would be skipped above and the test would still pass.
        QCOMPARE(seen, (QStringList{"RO", "RW", "WO"}));
    }
    // The sheet belongs to the application, which all tests share, so it is taken off again, after
    // the block above has destroyed the panel.
    qApp->setStyleSheet(QString());
}

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_MAIN(tst_umodul)
#include "tst_umodul.moc"
