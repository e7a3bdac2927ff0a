/*
 * Tests the plotter dialog alone, with a PanelRecorder answering its reads in place of the main
 * window and module. A test opens a map, chooses a module and its address, adds registers as
 * channels and then fires poll ticks by hand, so it need not wait for the timer. Each tick sends
 * at most one read, for the next channel in turn, and the answer becomes a sample on the line with
 * that channel's key. The recorder can hold back, falsify or fail an answer, which is how the
 * tests reach the cases where reads and channel changes overlap.
 */
#include <QtTest>

#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include "dialogfixture.h"
#include "modaldialoghelper.h"
#include "panelrecorder.h"
#include "plotter.h"
#include "plotterdialog.h"
#include "registerpoll.h"

using namespace QtCharts;

// A register map with three sampled registers, a write-only one, one of an
// unknown register type and a module without registers.
static const char MapXml[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<MODULS>
 <Modul Name="KX-4T">
  <RTU Name="Temp" Addr="0x0010" Len="1" Reg="4" RW="2" DataT="int16"/>
  <RTU Name="Level" Addr="0x0011" Len="2" Reg="3" RW="0" DataT="int16"/>
  <RTU Name="Count" Addr="0x0012" Len="300" Reg="4" RW="2" DataT="uint16"/>
  <RTU Name="Reset" Addr="0x0020" Len="1" Reg="4" RW="1" DataT="hex"/>
  <RTU Name="Odd" Addr="0x0030" Len="1" Reg="7" RW="0" DataT="int16"/>
 </Modul>
 <Modul Name="KX-EMPTY"/>
</MODULS>
)";

// The dialog with the recorder standing in for the main window and the
// module: A (Temp, HR 0x10) = 5, B (Level, IR 0x11..0x12) = 0xFFFF, C
// (Count, HR 0x12, 125 registers) = 0xFFFF.
struct Rig
{
    // The dialog is declared first because the recorder is built on its address. Members are
    // destroyed in reverse order, so the recorder also goes before the dialog.
    PlotterDialog dialog;
    PanelRecorder rec{&dialog};
    QStringList statuses;
    QList<int> ids;
    QList<int> codes;

    Rig()
    {
        // Answers come back inside the tick that sent the read, so a test can look at the points
        // right after tick() without running an event loop.
        rec.synchronous = true;
        rec.holding[0x10] = 5;
        // Fills 0x12 to 0x8E, the 125 registers that the read of Count covers; the map gives it a
        // length of 300, which is more than one read takes.
        for (int a = 0x12; a < 0x12 + 125; ++a)
            rec.holding[a] = 0xFFFF;
        rec.input[0x11] = 0xFFFF;
        // Level is two registers long, but only the first word of an answer is plotted. With 1 in
        // the second word, a mix-up would show as 1 where -1 is expected.
        rec.input[0x12] = 1;
        QObject::connect(&dialog, &PlotterDialog::sendStatus, [this](QString s) { statuses << s; });
        QObject::connect(&dialog, &PlotterDialog::setCurrentID, [this](int id) { ids << id; });
        QObject::connect(&dialog, &PlotterDialog::setCurrentModul, [this](int c) { codes << c; });
    }

    QListWidget *list(const char *name) { return child<QListWidget>(&dialog, name); }
    QPushButton *button(const char *name) { return child<QPushButton>(&dialog, name); }
    Plotter *plot() { return child<Plotter>(&dialog, "wdPlot"); }
    RegisterPoll *poll() { return dialog.findChild<RegisterPoll *>(); }

    // Double-clicks a module type and answers the address prompt (0: cancels it).
    bool chooseModul(const QString &name, int id)
    {
        const QList<QListWidgetItem *> found = list("listModuls")->findItems(name, Qt::MatchExactly);
        // A missing or repeated name returns false before any dialog answer is set up, so a
        // mistake in a test fails at once and does not wait for a prompt.
        if (found.size() != 1)
            return false;
        ModalDialogHelper dialogs;
        if (id > 0)
            dialogs.answerInputInt(id);
        else
            dialogs.cancel();
        // The prompt opens and closes within this emit, so the answer or the cancel must have been
        // set up above it.
        emit list("listModuls")->itemDoubleClicked(found.first());
        return dialogs.waitAnswered() && dialogs.unexpected().isEmpty();
    }
    // Clicks register row `row` and adds it as a channel.
    void clickRegister(int row) { emit list("listReg")->itemClicked(list("listReg")->item(row)); }
    void addChanel(int row)
    {
        clickRegister(row);
        button("btAdd")->click();
    }
    QStringList chanelRows()
    {
        QStringList rows;
        for (int i = 0; i < list("listChannel")->count(); ++i)
            rows << list("listChannel")->item(i)->text();
        return rows;
    }
    // Fires one poll tick; returns the read it sent ("HR 0010 x1"), or "".
    QString tick()
    {
        // Comparing the number of reads tells a tick that sent nothing from one that repeated the
        // same read; reads.last() alone would return the old text in both cases.
        const int before = rec.reads.size();
        poll()->tick();
        return rec.reads.size() > before ? rec.reads.last() : QString();
    }
    QList<QPointF> points(int key)
    {
        // A key without a line also gives an empty list, so the tests that care whether a line
        // exists ask series() itself.
        QLineSeries *s = plot()->series(key);
        return s ? s->points() : QList<QPointF>();
    }
};

class tst_plotterdialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void form();
    void rotation();
    void repliesThatAddNothing_data();
    void repliesThatAddNothing();
    void noChanelsNoRead();
    void interval_data();
    void interval();
    void stopExitHide();
    void registerRows_data();
    void registerRows();
    void chanelLimit();
    void deleteChanel();
    void newModulStartsAfresh();
    void cancelledAddress();
    void missingMap();

private:
    // A rig with the map open, module KX-4T at address 3 and channels
    // A (Temp, int16), B (Level, int16) and C (Count, uint16).
    void threeChanels(Rig &rig);

    QTemporaryDir dir;
    QString mapPath;
};

void tst_plotterdialog::initTestCase()
{
    QVERIFY(dir.isValid());
    mapPath = dir.filePath("rtu.xml");
    QFile f(mapPath);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(MapXml);
}

// The channels get the keys 1, 2 and 3 in the order they are added, and the tests use these keys
// to reach the lines.
void tst_plotterdialog::threeChanels(Rig &rig)
{
    rig.dialog.openFile(mapPath);
    QVERIFY(rig.chooseModul("KX-4T", 3));
    rig.addChanel(0);
    rig.addChanel(1);
    rig.addChanel(2);
    QCOMPARE(rig.chanelRows(), QStringList({"Temp-0010", "Level-0011", "Count-0012"}));
}

void tst_plotterdialog::form()
{
    Rig rig;
    QCOMPARE(rig.dialog.windowTitle(), QStringLiteral("Плоттер"));
    // Adding is possible only after a register row has been accepted, so the button starts out
    // disabled.
    QVERIFY(!rig.button("btAdd")->isEnabled());
    QCOMPARE(child<QSpinBox>(&rig.dialog, "edTime")->value(), 1000);

    rig.dialog.openFile(mapPath);
    QCOMPARE(rig.list("listModuls")->count(), 2);
    QVERIFY(rig.chooseModul("KX-4T", 3));
    QCOMPARE(child<QLabel>(&rig.dialog, "lbModul")->text(), QStringLiteral("KX-4T ID:3"));
    QCOMPARE(rig.ids, QList<int>{3});
    QCOMPARE(rig.codes, QList<int>{12});
    // Rows that cannot be used stay in the list: the five include the write-only register and the
    // one of unknown type. They are judged when clicked, see registerRows.
    QCOMPARE(rig.list("listReg")->count(), 5);
    QCOMPARE(rig.list("listReg")->item(0)->text(), QStringLiteral("0x0010; Temp;1;4;2;int16"));
}

// Four ticks over three channels show the wrap back to the first. Each line counts its own
// samples, so A has points at x 0 and 1 while B and C have one each at 0.
void tst_plotterdialog::rotation()
{
    Rig rig;
    threeChanels(rig);
    // Choosing the module has already sent its address and code once; clearing them leaves just
    // what the start button sends.
    rig.ids.clear();
    rig.codes.clear();
    child<QSpinBox>(&rig.dialog, "edTime")->setValue(100);
    rig.button("btStart")->click();
    // Start names the module again before the first read.
    QCOMPARE(rig.ids, QList<int>{3});
    QCOMPARE(rig.codes, QList<int>{12});
    QVERIFY(rig.dialog.isSampling());

    rig.rec.events.clear();
    QStringList sent;
    for (int i = 0; i < 4; ++i)
        sent << rig.tick();
    // Each channel reads its register's length, at most 125, under code 12.
    QCOMPARE(sent, QStringList({"HR 0010 x1", "IR 0011 x2", "HR 0012 x125", "HR 0010 x1"}));
    // The code is sent before the read it belongs to, and is repeated for a read of its own
    // accord, not only at the start.
    QCOMPARE(rig.rec.events.mid(0, 2), QStringList({"code 12", "read HR 0010 x1"}));
    QCOMPARE(rig.points(1), QList<QPointF>({{0, 5}, {1, 5}}));
    QCOMPARE(rig.points(2), QList<QPointF>({{0, -1}}));    // int16
    QCOMPARE(rig.points(3), QList<QPointF>({{0, 65535}})); // uint16
}

// The rows fall into two groups. An answer for another address or type, or none so far, leaves the
// read open; an empty or failed answer ends it without a sample.
void tst_plotterdialog::repliesThatAddNothing_data()
{
    QTest::addColumn<int>("how");        // PanelRecorder::Reply for A's read
    QTest::addColumn<bool>("stillOut");  // A's read is still unanswered after it

    QTest::newRow("other address") << int(PanelRecorder::Foreign) << true;
    QTest::newRow("other type") << int(PanelRecorder::OtherType) << true;
    QTest::newRow("no reply yet") << int(PanelRecorder::Drop) << true;
    QTest::newRow("late") << int(PanelRecorder::Late) << true;
    QTest::newRow("empty") << int(PanelRecorder::Short) << false;
    QTest::newRow("failed") << int(PanelRecorder::Fail) << false;
}

void tst_plotterdialog::repliesThatAddNothing()
{
    QFETCH(int, how);
    QFETCH(bool, stillOut);
    Rig rig;
    threeChanels(rig);
    // Only A's register gets the odd reply; B still answers normally, so the last part of the test
    // can see the rotation go on.
    rig.rec.setReply(QModbusDataUnit::HoldingRegisters, 0x10, PanelRecorder::Reply(how));

    QCOMPARE(rig.tick(), QStringLiteral("HR 0010 x1"));
    QVERIFY(rig.points(1).isEmpty());
    QVERIFY(rig.points(2).isEmpty());
    QCOMPARE(rig.dialog.isReading(), stillOut);
    // An open read blocks the next tick, which is why tick() returns nothing here. A held answer
    // is released, while for the other rows the right answer is made up from the recorded read.
    if (stillOut) {
        // No second read while one is out; its answer, when it comes, is a
        // sample of A and of no other channel.
        QCOMPARE(rig.tick(), QString());
        rig.rec.clearReplies();
        if (how == PanelRecorder::Late)
            rig.rec.releaseLate();
        else
            rig.rec.answer(rig.rec.readUnits.last());
        QCOMPARE(rig.points(1), QList<QPointF>({{0, 5}}));
    }
    // Whatever came, the next tick reads the next channel.
    QCOMPARE(rig.tick(), QStringLiteral("IR 0011 x2"));
    QCOMPARE(rig.points(2), QList<QPointF>({{0, -1}}));
    // A has one sample if its answer came in the end and none if the read ended empty or failed; a
    // failed read is not repeated before B gets its turn.
    QCOMPARE(rig.points(1).size(), stillOut ? 1 : 0);
}

// The first tick comes before any map is open, the second after a start with a module but no
// channel. Neither may send a read.
void tst_plotterdialog::noChanelsNoRead()
{
    Rig rig;
    rig.tick();
    rig.dialog.openFile(mapPath);
    QVERIFY(rig.chooseModul("KX-4T", 3));
    rig.button("btStart")->click();
    rig.tick();
    QVERIFY(rig.rec.reads.isEmpty());
}

// The edit accepts less, but the poll never runs faster than every 300 ms: 100 and 250 are both
// raised to 300, while 300 and above stay as they are.
void tst_plotterdialog::interval_data()
{
    QTest::addColumn<int>("edit");
    QTest::addColumn<int>("ms");
    QTest::newRow("100") << 100 << 300;
    QTest::newRow("250") << 250 << 300;
    QTest::newRow("300") << 300 << 300;
    QTest::newRow("1000") << 1000 << 1000;
}

void tst_plotterdialog::interval()
{
    QFETCH(int, edit);
    QFETCH(int, ms);
    Rig rig;
    child<QSpinBox>(&rig.dialog, "edTime")->setValue(edit);
    rig.button("btStart")->click();
    QVERIFY(rig.dialog.isSampling());
    QCOMPARE(rig.dialog.interval(), ms);
}

// Sampling must end in three ways: by the stop button, by the exit button, which also rejects the
// dialog, and by hiding the dialog from outside.
void tst_plotterdialog::stopExitHide()
{
    Rig rig;
    rig.dialog.show();
    rig.button("btStart")->click();
    rig.button("btStop")->click();
    QVERIFY(!rig.dialog.isSampling());

    rig.button("btStart")->click();
    rig.button("btCancel")->click();
    QVERIFY(!rig.dialog.isSampling());
    QVERIFY(rig.dialog.isHidden());
    QCOMPARE(rig.dialog.result(), int(QDialog::Rejected));

    // The exit has hidden the dialog, and hiding a hidden widget has no effect, so it must be
    // shown again before hide() can be tested.
    rig.dialog.show();
    rig.button("btStart")->click();
    rig.dialog.hide();
    QVERIFY(!rig.dialog.isSampling());
}

// Accepted means that the add button becomes usable. The write-only row only gets another status
// text and can still be added; the type 7 row and the placeholder of an empty module are refused.
void tst_plotterdialog::registerRows_data()
{
    QTest::addColumn<QString>("modul");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("read only") << "KX-4T" << 0 << "Регистер для чтения" << true;
    QTest::newRow("read and write") << "KX-4T" << 1 << "Регистер для чтения" << true;
    QTest::newRow("write only") << "KX-4T" << 3 << "Регистер для записи" << true;
    QTest::newRow("unknown register type") << "KX-4T" << 4 << "Неверный формат записи регистра" << false;
    QTest::newRow("no registers") << "KX-EMPTY" << 0 << "Неверный формат записи регистра" << false;
}

void tst_plotterdialog::registerRows()
{
    QFETCH(QString, modul);
    QFETCH(int, row);
    QFETCH(QString, status);
    QFETCH(bool, accepted);

    Rig rig;
    rig.dialog.openFile(mapPath);
    QVERIFY(rig.chooseModul(modul, 5));
    // A module without registers still has one row in the list, a notice, so a click on row 0 is
    // possible and has to be refused.
    if (modul == "KX-EMPTY")
        QCOMPARE(rig.list("listReg")->item(0)->text(), QStringLiteral("Modbus регистров нет"));
    rig.statuses.clear();
    rig.clickRegister(row);
    QCOMPARE(rig.statuses, QStringList{status});
    QCOMPARE(rig.button("btAdd")->isEnabled(), accepted);

    // A refused row keeps the register accepted before it.
    if (modul == "KX-4T") {
        // Row 2 is accepted and row 4 refused, so the add button still takes Count from row 2.
        rig.clickRegister(2);
        rig.clickRegister(4);
        rig.button("btAdd")->click();
        QCOMPARE(rig.chanelRows().value(0), QStringLiteral("Count-0012"));
    }
}

// The same register may be added more than once, so row 0 is enough to fill all 16 places. The
// 17th press must leave both the channel list and the chart unchanged.
void tst_plotterdialog::chanelLimit()
{
    Rig rig;
    rig.dialog.openFile(mapPath);
    QVERIFY(rig.chooseModul("KX-4T", 3));
    for (int i = 0; i < 16; ++i)
        rig.addChanel(0);
    rig.statuses.clear();
    rig.button("btAdd")->click();
    QCOMPARE(rig.statuses, QStringList{"Каналов больше 16"});
    QCOMPARE(rig.list("listChannel")->count(), 16);
    QCOMPARE(rig.plot()->keys().size(), 16);
}

// Follows the keys and the rotation when channels disappear. Removing B leaves A and C with their
// keys 1 and 3, and the ticks go A, C, A without a gap where B was.
void tst_plotterdialog::deleteChanel()
{
    Rig rig;
    threeChanels(rig);
    rig.list("listChannel")->item(1)->setSelected(true);
    rig.button("btDel")->click();
    QCOMPARE(rig.chanelRows(), QStringList({"Temp-0010", "Count-0012"}));
    QVERIFY(!rig.plot()->series(2));

    QStringList sent;
    for (int i = 0; i < 3; ++i)
        sent << rig.tick();
    QCOMPARE(sent, QStringList({"HR 0010 x1", "HR 0012 x125", "HR 0010 x1"}));
    QCOMPARE(rig.points(3), QList<QPointF>({{0, 65535}}));
    // Plotter starts a new line for a sample with an unknown key, so a stray sample for B would
    // bring its line back; this shows that none was added.
    QVERIFY(!rig.plot()->series(2));

    // A channel deleted while its read is out gets no line back.
    rig.rec.setReply(QModbusDataUnit::HoldingRegisters, 0x12, PanelRecorder::Late);
    QCOMPARE(rig.tick(), QStringLiteral("HR 0012 x125"));
    // Clearing first makes row 1, which is now C, the one selected row, whatever the earlier
    // removal did to the selection.
    rig.list("listChannel")->clearSelection();
    rig.list("listChannel")->item(1)->setSelected(true);
    rig.button("btDel")->click();
    // The answer to C's read arrives only now, after C is gone, and must be dropped. It still ends
    // the open read, so the next tick can ask for A.
    rig.rec.releaseLate();
    QVERIFY(!rig.plot()->series(3));
    QCOMPARE(rig.tick(), QStringLiteral("HR 0010 x1"));

    // A channel added later gets a key of its own.
    rig.addChanel(1);
    // The new channel is key 4 although 2 and 3 are free, so an answer or sample meant for a
    // deleted channel cannot land on it.
    QVERIFY(rig.plot()->series(4));
    QCOMPARE(rig.plot()->series(4)->name(), QStringLiteral("Level-0011"));
}

void tst_plotterdialog::newModulStartsAfresh()
{
    Rig rig;
    threeChanels(rig);
    rig.button("btStart")->click();
    QCOMPARE(rig.tick(), QStringLiteral("HR 0010 x1"));
    // Holds back the answer to B's read, so that it is still open when the other module is chosen.
    rig.rec.setReply(QModbusDataUnit::InputRegisters, 0x11, PanelRecorder::Late);
    QCOMPARE(rig.tick(), QStringLiteral("IR 0011 x2"));

    QVERIFY(rig.chooseModul("KX-4T", 7));
    QVERIFY(rig.chanelRows().isEmpty());
    QVERIFY(rig.plot()->keys().isEmpty());
    QVERIFY(!rig.button("btAdd")->isEnabled());
    QCOMPARE(rig.ids.last(), 7);
    // Choosing a module empties the channels and the chart but does not stop the polling; channels
    // added now are sampled without another press on start.
    QVERIFY(rig.dialog.isSampling());

    // The old module's read in flight does not hold up the new module's
    // reads, and its answer, coming first, is not taken for theirs.
    rig.rec.input[0x11] = 42;
    rig.addChanel(1);
    QCOMPARE(rig.tick(), QStringLiteral("IR 0011 x2"));
    // Both reads are open at once and ask for the same address and count, so the old answer cannot
    // be told from the new one by its contents.
    QCOMPARE(rig.rec.lateCount(), 2);
    rig.rec.releaseLate();
    // Two answers were released but there is a single point, so one of them was dropped and the
    // other became sample 0 of the new channel.
    QCOMPARE(rig.points(1), QList<QPointF>({{0, 42}}));
    QCOMPARE(rig.plot()->series(1)->name(), QStringLiteral("Level-0011"));
    QVERIFY(!rig.dialog.isReading());

    // The same with the sampling stopped while the old read was out.
    rig.rec.setReply(QModbusDataUnit::InputRegisters, 0x11, PanelRecorder::Late);
    QCOMPARE(rig.tick(), QStringLiteral("IR 0011 x2"));
    rig.button("btStop")->click();
    QVERIFY(rig.chooseModul("KX-4T", 8));
    QVERIFY(!rig.dialog.isSampling());
    // The old answer comes when the new module has no channel yet. It must neither create a line
    // nor be kept for the channel added next.
    rig.rec.releaseLate();
    rig.rec.clearReplies();
    rig.addChanel(0);
    QCOMPARE(rig.tick(), QStringLiteral("HR 0010 x1"));
    // After a change of module the keys begin at 1 again, and the one point at 5 comes from the
    // fresh read of A.
    QCOMPARE(rig.plot()->keys(), QList<int>{1});
    QCOMPARE(rig.points(1), QList<QPointF>({{0, 5}}));
}

// The new module takes effect only when the address prompt is accepted. A cancel leaves the label,
// the channels and the register list of the old one, and sends no address or code.
void tst_plotterdialog::cancelledAddress()
{
    Rig rig;
    threeChanels(rig);
    rig.ids.clear();
    rig.codes.clear();
    QVERIFY(rig.chooseModul("KX-EMPTY", 0));
    QCOMPARE(child<QLabel>(&rig.dialog, "lbModul")->text(), QStringLiteral("KX-4T ID:3"));
    QCOMPARE(rig.chanelRows().size(), 3);
    QCOMPARE(rig.list("listReg")->count(), 5);
    QVERIFY(rig.ids.isEmpty());
    QVERIFY(rig.codes.isEmpty());
}

void tst_plotterdialog::missingMap()
{
    Rig rig;
    rig.dialog.openFile(mapPath);
    ModalDialogHelper dialogs;
    // The box is modal and opens inside openFile, so its answer is set up before the call.
    dialogs.answerMessageBox(QMessageBox::Ok);
    rig.dialog.openFile(dir.filePath("none.xml"));
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList{"Файл RTU xml"});
    QCOMPARE(dialogs.texts(), QStringList{"Файл не найден!"});
    // A path that does not exist leaves the map already open in place, so its two modules are
    // still listed.
    QCOMPARE(rig.list("listModuls")->count(), 2);

    // A file that is no register map: told so, the list is refilled from
    // what the map holds.
    const QString bad = dir.filePath("bad.xml");
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("<not xml");
    // Closing writes the buffered text to disk; without it openFile could find an empty file and
    // not the broken one meant here.
    f.close();
    rig.dialog.openFile(bad);
    // A file that exists but cannot be parsed is reported by a status text and not by a message
    // box, so no dialog answer is needed here.
    QCOMPARE(rig.statuses.last(), QStringLiteral("Неверно указан путь к файлу XML!"));
    QCOMPARE(rig.list("listModuls")->count(), 2);
}

QTEST_MAIN(tst_plotterdialog)
#include "tst_plotterdialog.moc"
