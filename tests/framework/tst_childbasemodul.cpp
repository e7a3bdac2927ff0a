/*
 * Runs a map reader, RTUBaseModul, from the buttons of its face, ChildBaseModul, and checks the
 * reads that go out, the lines listed and the signals sent. A click starts a pass over the
 * module's registers of one type; the reader asks for one entry at a time and goes on when that
 * read is answered or fails. The answers gather in readUnits(), and endRead closes the pass. The
 * recorder answers from its register image unless another kind of reply is set for an address,
 * which has to be done before the click.
 */
#include <QtTest>

#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

#include "childbasemodul.h"
#include "dataunits.h"
#include "modaldialoghelper.h"
#include "panelrecorder.h"
#include "rtubasemodul.h"

Q_DECLARE_METATYPE(QModbusDataUnit)

namespace {

const QString Fixture = QStringLiteral(KX_TEST_DATA_DIR "/rtumap.xml");
// Two different numbers, so that a swap of the slave address and the panel code would show: the
// log has code 7 and setCurrentID carries 3.
const int Code = 7;
const int Id = 3;

// The holding registers of "KX-8AI" in the map, in the order a pass reads
// them: 0x0201 is listed twice and read once.
const QStringList HoldingPass = {"HR 00C8 x4", "HR 00D4 x4", "HR 0200 x1", "HR 0201 x1",
                                 "HR 0205 x1", "HR 020A x1", "HR 0600 x1"};

// A reader set up the way an owner sets it up, its face, and a recorder
// standing in for the main window and the module.
struct Bench
{
    // The recorder and the spies are attached before setModulParam, since that call already emits
    // setCurrentID and the first test counts it. With setUp false the call is left out and the map
    // path goes unused.
    explicit Bench(const QString &modul, const QString &map = Fixture, bool setUp = true)
        : face(&reader)
    {
        link = std::make_unique<PanelRecorder>(&reader);
        idSpy = std::make_unique<QSignalSpy>(&reader, &RTUBaseModul::setCurrentID);
        endSpy = std::make_unique<QSignalSpy>(&reader, &RTUBaseModul::endRead);
        if (setUp)
            reader.setModulParam(Id, Code, modul, map);
        const QMap<int, quint16> words = {{0xC8, 0x4B58}, {0xC9, 0x2D38}, {0xCA, 0x4149}, {0xCB, 0},
                                          {0xD4, 0x312E}, {0xD5, 0x3032}, {0xD6, 0}, {0xD7, 0},
                                          {0x200, 3}, {0x201, 5}, {0x205, 0}, {0x20A, 1}, {0x600, 0xFF}};
        link->holding = words;
        // Odd coils are on and even ones off, so values shifted by one place would show.
        for (int i = 0; i < 16; ++i)
            link->coils.insert(i, i % 2);
    }

    // Finds a button by its exact label. With no match it logs the label and returns null.
    QPushButton *button(const QString &text)
    {
        for (QPushButton *b : face.findChildren<QPushButton *>()) {
            if (b->text() == text)
                return b;
        }
        qWarning() << "no button" << text;
        return nullptr;
    }

    QStringList lines() const
    {
        QStringList result;
        const QListWidget *list = face.findChild<QListWidget *>();
        for (int i = 0; i < list->count(); ++i)
            result << list->item(i)->text();
        return result;
    }

    // The lines a pass shows for these holding registers, from the image.
    QStringList holdingLines(const QList<QPair<int, int>> &registers) const
    {
        // Works from the image as it is at the time of the call, so a value changed by a test is
        // expected in its changed form. A pair is a start address and a count: {0xD4, 4} takes
        // 0xD4 to 0xD7.
        QStringList result;
        for (const auto &r : registers) {
            QVector<quint16> values;
            for (int i = 0; i < r.second; ++i)
                values << link->holding.value(r.first + i);
            result << dataUnitToString(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, r.first, values));
        }
        return result;
    }

    // The order of these members matters. The face is given the address of the reader, so the
    // reader comes first; the recorder and the spies come last, so that they are destroyed before
    // the objects they are attached to.
    RTUBaseModul reader;
    ChildBaseModul face;
    std::unique_ptr<PanelRecorder> link;
    std::unique_ptr<QSignalSpy> idSpy;
    std::unique_ptr<QSignalSpy> endSpy;
};

// The same registers as HoldingPass, as address and count. The two lists have to change together
// when the map changes.
const QList<QPair<int, int>> AllHolding = {{0xC8, 4}, {0xD4, 4}, {0x200, 1}, {0x201, 1},
                                           {0x205, 1}, {0x20A, 1}, {0x600, 1}};

} // namespace

// The map reader driven through its face's buttons, against a recorder in
// place of the main window and the module.
class tst_childbasemodul : public QObject
{
    Q_OBJECT

private slots:
    void holdingPassReadsTheMapInOrder();
    void coilPass_data();
    void coilPass();
    void failedReadIsLeftOut();
    void strayRepliesChangeNothing();
    void restartIgnoresTheOldPass();
    void noMapNoPass_data();
    void noMapNoPass();
    void writeHasNothingToWrite();
    void viewRead_data();
    void viewRead();
    void registerSetsKeepTheirOwnType();
};

void tst_childbasemodul::holdingPassReadsTheMapInOrder()
{
    Bench b(QStringLiteral("KX-8AI"));
    QCOMPARE(b.idSpy->count(), 1);   // named at set-up
    // Drops the signal from set-up, so that the count below is that of the pass alone.
    b.idSpy->clear();

    b.button("Read HL")->click();
    QVERIFY(b.link->waitIdle());
    QTRY_COMPARE(b.endSpy->count(), 1);
    QCOMPARE(b.link->reads, HoldingPass);
    // The slave address once at the start, the code before every read.
    QCOMPARE(b.idSpy->count(), 1);
    QCOMPARE(b.idSpy->at(0).at(0).toInt(), Id);
    // The entries of HoldingPass differ from one another, so indexOf finds the right place for
    // each read, and the entry just before it must be the code.
    for (int i = 0; i < HoldingPass.size(); ++i)
        QCOMPARE(b.link->events.at(b.link->events.indexOf("read " + HoldingPass.at(i)) - 1), QString("code 7"));
    // Each read only after the answer to the one before: one in flight.
    QCOMPARE(b.link->events.filter("read").size(), HoldingPass.size());

    QCOMPARE(b.lines(), b.holdingLines(AllHolding));
    // Written out by hand, as holdingLines builds its lines with dataUnitToString and would follow
    // a change of format there.
    QCOMPARE(b.lines().at(2), QStringLiteral("REG: HL A: 0200h L: 1 DATA: 0x3"));
    QCOMPARE(b.reader.readUnits().value(0xC8).values(), (QVector<quint16>{0x4B58, 0x2D38, 0x4149, 0}));
}

void tst_childbasemodul::coilPass_data()
{
    QTest::addColumn<QString>("modul");
    QTest::addColumn<QStringList>("reads");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<int>("ends");

    // A pass with nothing to read is refused with a box and sends no endRead, hence 0 ends.
    QTest::newRow("no coils") << "KX-8AI" << QStringList() << QStringList{"Нет регистров для чтения"} << 0;
    QTest::newRow("16 coils") << "KX-16DO" << QStringList{"CO 0000 x16"} << QStringList() << 1;
    // The map was loaded but lacks the module, so the text is the one for no registers, not the
    // one for a missing map.
    QTest::newRow("not in the map") << "KX-99" << QStringList() << QStringList{"Нет регистров для чтения"} << 0;
}

void tst_childbasemodul::coilPass()
{
    QFETCH(QString, modul);
    QFETCH(QStringList, reads);
    QFETCH(QStringList, boxes);
    QFETCH(int, ends);

    Bench b(modul);
    // This line tells the two outcomes apart: a refused pass must leave it in the list, a real
    // pass must replace it.
    b.face.viewRead(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 1, QVector<quint16>{7}));   // something on show
    ModalDialogHelper dialogs;
    for (int i = 0; i < boxes.size(); ++i)
        dialogs.answerMessageBox(QMessageBox::Ok);
    b.button("Read CO")->click();
    QVERIFY(dialogs.waitAnswered(boxes.size()));
    QVERIFY(b.link->waitIdle());
    QTRY_COMPARE(b.endSpy->count(), ends);
    QCOMPARE(dialogs.texts(), boxes);
    if (!boxes.isEmpty())
        QCOMPARE(dialogs.titles(), QStringList{"Чтение модуля"});
    QCOMPARE(b.link->reads, reads);
    if (ends == 0) {
        QCOMPARE(b.lines(), QStringList{"ADDR: 0x1  DATA: 0x7  FUNC: 0x3"});
        QVERIFY(b.link->events.isEmpty());
    } else {
        const QVector<quint16> coils = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
        QCOMPARE(b.reader.readUnits().value(0).values(), coils);
        QCOMPARE(b.lines(), QStringList{dataUnitToString(QModbusDataUnit(QModbusDataUnit::Coils, 0, coils))});
    }
    QVERIFY(dialogs.unexpected().isEmpty());
}

// An exception in the middle: the pass goes on, the register is not listed
// (no template zeros shown as read), and the pass still ends once.
void tst_childbasemodul::failedReadIsLeftOut()
{
    Bench b(QStringLiteral("KX-8AI"));
    b.link->setReply(QModbusDataUnit::HoldingRegisters, 0x205, PanelRecorder::Fail);
    b.button("Read HL")->click();
    QVERIFY(b.link->waitIdle());
    QTRY_COMPARE(b.endSpy->count(), 1);
    // The failed read is not sent again and does not stop the pass, so the log is still the full
    // list.
    QCOMPARE(b.link->reads, HoldingPass);
    QCOMPARE(b.lines(), b.holdingLines({{0xC8, 4}, {0xD4, 4}, {0x200, 1}, {0x201, 1}, {0x20A, 1}, {0x600, 1}}));
    QVERIFY(!b.reader.readUnits().contains(0x205));
}

// A reply for a register the pass did not ask, of another type, or after
// the pass has ended stores nothing and ends nothing.
void tst_childbasemodul::strayRepliesChangeNothing()
{
    Bench b(QStringLiteral("KX-8AI"));
    b.link->setReply(QModbusDataUnit::HoldingRegisters, 0x200, PanelRecorder::Foreign);
    b.link->setReply(QModbusDataUnit::HoldingRegisters, 0x205, PanelRecorder::OtherType);
    b.button("Read HL")->click();
    // The foreign answer is no answer: the pass waits at 0x0200 until the
    // read fails, as the main window's time-out makes it.
    QTRY_COMPARE(b.link->reads.size(), 3);
    QVERIFY(b.reader.isReading());
    QVERIFY(!b.reader.readUnits().contains(0x201));
    QCOMPARE(b.reader.readUnits().keys(), (QList<int>{0xC8, 0xD4}));
    // Failing the open read lets the pass go on through 0x0201 to 0x0205, the fifth read, where it
    // waits again.
    b.link->fail(b.link->readUnits.last());
    // 0x0205 answered as coils: also no answer; fail it too.
    QTRY_COMPARE(b.link->reads.size(), 5);
    b.link->fail(b.link->readUnits.last());
    QVERIFY(b.link->waitIdle());
    QTRY_COMPARE(b.endSpy->count(), 1);
    QCOMPARE(b.lines(), b.holdingLines({{0xC8, 4}, {0xD4, 4}, {0x201, 1}, {0x20A, 1}, {0x600, 1}}));

    // After the end: a repeated answer, a foreign one, a failure.
    const QStringList shown = b.lines();
    // 0x1234 differs from the 0xFF already stored, so an overwrite would show; 0x0300 is not in
    // the pass at all.
    b.link->reply(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x600, QVector<quint16>{0x1234}));
    b.link->reply(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x300, QVector<quint16>{1}));
    b.link->fail(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x600, 1));
    // Lets queued signals arrive, so that the checks below do not pass merely because nothing has
    // been delivered yet.
    QCoreApplication::processEvents();
    QVERIFY(!b.reader.isReading());
    QCOMPARE(b.endSpy->count(), 1);
    QCOMPARE(b.lines(), shown);
    QCOMPARE(b.reader.readUnits().value(0x600).values(), QVector<quint16>{0xFF});
    QVERIFY(!b.reader.readUnits().contains(0x300));
    QVERIFY(b.link->events.filter("read").size() == HoldingPass.size());
}

// A pass started again while a read is out: the old read's answer, when it
// comes, is not taken for the new pass's.
void tst_childbasemodul::restartIgnoresTheOldPass()
{
    Bench b(QStringLiteral("KX-8AI"));
    b.link->setReply(QModbusDataUnit::HoldingRegisters, 0x200, PanelRecorder::Late);
    b.button("Read HL")->click();
    // One answer held back means that the pass has come to 0x0200, with three reads sent.
    QTRY_COMPARE(b.link->lateCount(), 1);
    b.link->clearReplies();
    // The new value differs from the 3 held back, so the final 9 proves which answer was kept.
    b.link->holding[0x200] = 9;

    b.button("Read HL")->click();
    QVERIFY(b.reader.readUnits().isEmpty());   // the old pass's answers are gone
    b.link->releaseLate();                      // 0x0200 = 3, of the old pass
    QVERIFY(b.link->waitIdle());
    QTRY_COMPARE(b.endSpy->count(), 1);
    // Skips the three reads of the abandoned pass; the new one starts again from the first
    // register. endRead came once in all, so the abandoned pass ends without it.
    QCOMPARE(b.link->reads.mid(3), HoldingPass);
    QCOMPARE(b.reader.readUnits().value(0x200).values(), QVector<quint16>{9});
    QCOMPARE(b.lines(), b.holdingLines(AllHolding));
}

void tst_childbasemodul::noMapNoPass_data()
{
    QTest::addColumn<QString>("map");
    QTest::addColumn<bool>("setUp");

    QTest::newRow("missing file") << "/nonexistent/rtumap.xml" << true;
    // A file that exists but holds no register map has to be treated like a missing one.
    QTest::newRow("not a register map") << QString(KX_TEST_SOURCE_DIR "/CMakeLists.txt") << true;
    QTest::newRow("no path") << QString() << true;
    QTest::newRow("never set up") << QString() << false;
}

void tst_childbasemodul::noMapNoPass()
{
    QFETCH(QString, map);
    QFETCH(bool, setUp);

    Bench b(QStringLiteral("KX-8AI"), map, setUp);
    QVERIFY(!b.reader.hasMap());
    ModalDialogHelper dialogs;
    // One answer for each button. Both boxes carry the text for the missing map, so Read CO must
    // not report missing registers here.
    dialogs.answerMessageBox(QMessageBox::Ok);
    dialogs.answerMessageBox(QMessageBox::Ok);
    b.button("Read HL")->click();
    b.button("Read CO")->click();
    QVERIFY(dialogs.waitAnswered(2));
    QCOMPARE(dialogs.titles(), (QStringList{"Чтение модуля", "Чтение модуля"}));
    QCOMPARE(dialogs.texts(), (QStringList{"Ненайден файл регистров MB RTU *.xml", "Ненайден файл регистров MB RTU *.xml"}));
    QVERIFY(b.link->events.isEmpty());
    QCOMPARE(b.endSpy->count(), 0);
}

void tst_childbasemodul::writeHasNothingToWrite()
{
    Bench b(QStringLiteral("KX-8AI"));
    // Without this the setCurrentID from set-up would be counted by the last check, which proves
    // that a refused write names no slave.
    b.idSpy->clear();
    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Ok);
    b.button("Write")->click();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList{"Запись модуля"});
    QCOMPARE(dialogs.texts(), QStringList{"Нет регистров для записи"});
    QVERIFY(b.link->writes.isEmpty());
    QCOMPARE(b.idSpy->count(), 0);
}

void tst_childbasemodul::viewRead_data()
{
    QTest::addColumn<QModbusDataUnit>("unit");
    QTest::addColumn<QStringList>("lines");

    // FUNC is the Modbus read function code, not the number of the enum: HoldingRegisters is 4 in
    // QModbusDataUnit but is read with function 3.
    QTest::newRow("holding") << QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 200, QVector<quint16>{0x4B})
                             << QStringList{"ADDR: 0xC8  DATA: 0x4B  FUNC: 0x3"};
    // One line for each value, with the address counting up from the start: 0x1F, then 0x20.
    QTest::newRow("discrete inputs") << QModbusDataUnit(QModbusDataUnit::DiscreteInputs, 0x1F, {1, 0})
                                     << QStringList{"ADDR: 0x1F  DATA: 0x1  FUNC: 0x2", "ADDR: 0x20  DATA: 0x0  FUNC: 0x2"};
    QTest::newRow("coils") << QModbusDataUnit(QModbusDataUnit::Coils, 0, QVector<quint16>{1})
                           << QStringList{"ADDR: 0x0  DATA: 0x1  FUNC: 0x1"};
    QTest::newRow("input registers") << QModbusDataUnit(QModbusDataUnit::InputRegisters, 0xFFFF, QVector<quint16>{0xABCD})
                                     << QStringList{"ADDR: 0xFFFF  DATA: 0xABCD  FUNC: 0x4"};
    QTest::newRow("invalid type") << QModbusDataUnit(QModbusDataUnit::Invalid, 5, QVector<quint16>{2})
                                  << QStringList{"ADDR: 0x5  DATA: 0x2  FUNC: 0x0"};
    QTest::newRow("no values") << QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 5, 0) << QStringList();
    QModbusDataUnit shorter(QModbusDataUnit::HoldingRegisters, 200, QVector<quint16>{1});
    // Raises the count to 4 while one value is held; the lines have to go by the values.
    shorter.setValueCount(4);
    QTest::newRow("count above the values") << shorter << QStringList{"ADDR: 0xC8  DATA: 0x1  FUNC: 0x3"};
}

// Appended below what the list shows.
void tst_childbasemodul::viewRead()
{
    QFETCH(QModbusDataUnit, unit);
    QFETCH(QStringList, lines);

    Bench b(QStringLiteral("KX-8AI"));
    b.face.viewRead(QModbusDataUnit(QModbusDataUnit::Coils, 1, QVector<quint16>{0}));
    b.face.viewRead(unit);
    QCOMPARE(b.lines(), QStringList{"ADDR: 0x1  DATA: 0x0  FUNC: 0x1"} + lines);
}

void tst_childbasemodul::registerSetsKeepTheirOwnType()
{
    Bench b(QStringLiteral("KX-8AI"));
    QVERIFY(b.face.registerSets().isEmpty());
    b.face.testRegisterSets();
    const auto sets = b.face.registerSets();
    QCOMPARE(sets.keys(), (QList<int>{QModbusDataUnit::InputRegisters, QModbusDataUnit::HoldingRegisters}));
    for (auto it = sets.cbegin(); it != sets.cend(); ++it) {
        for (const QModbusDataUnit &unit : it.value())
            QCOMPARE(int(unit.registerType()), it.key());
    }
    // Reduces a set to start address and count, so that the comparisons below do not depend on the
    // values.
    const auto counts = [](const QMap<int, QModbusDataUnit> &set) {
        QMap<int, int> result;
        for (auto it = set.cbegin(); it != set.cend(); ++it)
            result.insert(it.key(), int(it->valueCount()));
        return result;
    };
    QCOMPARE(counts(sets.value(QModbusDataUnit::HoldingRegisters)), (QMap<int, int>{{0, 16}, {200, 4}}));
    QCOMPARE(counts(sets.value(QModbusDataUnit::InputRegisters)), (QMap<int, int>{{0, 8}, {0x20, 1}}));
}

QTEST_MAIN(tst_childbasemodul)
#include "tst_childbasemodul.moc"
