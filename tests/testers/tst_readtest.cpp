#include <QtTest>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "modaldialoghelper.h"
#include "panelrecorder.h"
#include "readtest.h"

// The read test widget at the level of its signals, with a recorder in
// place of the main window and the module.
class tst_readtest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sweepTable();
    void sweepInOrder();
    void readBeforeReadArray();
    void failedRead();
    void strangeReplies_data();
    void strangeReplies();
    void restartDropsLateAnswer();
    void write_data();
    void write();

private:
    QPushButton *button(const QString &text);
    QStringList listLines();

    ReadTest *widget = nullptr;
    PanelRecorder *link = nullptr;
};

namespace {

// The 54 reads of the whole table, in order.
QStringList wholeSweep()
{
    QStringList reads;
    for (int a = 0; a <= 15; ++a)
        reads << QStringLiteral("IR %1 x1").arg(hex4(a));
    reads << "HR 00C8 x4" << "HR 00D4 x4";
    for (int a : {0x200, 0x201, 0x202, 0x205, 0x400, 0x401, 0x402, 0x403, 0x404})
        reads << QStringLiteral("HR %1 x1").arg(hex4(a));
    reads << "HR 0405 x2" << "HR 0600 x1" << "HR 0601 x1";
    for (int a = 0x700; a <= 0x70F; ++a)
        reads << QStringLiteral("HR %1 x1").arg(hex4(a));
    for (int a = 0x900; a <= 0x907; ++a)
        reads << QStringLiteral("HR %1 x1").arg(hex4(a));
    return reads;
}

// What the list shows for the image the tests fill: every register holds
// its address + 1, input registers their address + 0x100.
QStringList wholeList(const QList<int> &missing = {})
{
    QStringList lines;
    const QStringList reads = wholeSweep();
    for (const QString &read : reads) {
        const int address = read.mid(3, 4).toInt(nullptr, 16);
        if (missing.contains(address))
            continue;
        const int value = read.startsWith("IR") ? address + 0x100 : address + 1;
        lines << QStringLiteral("0x%1=0x%2").arg(address, 0, 16).arg(value, 0, 16);
    }
    return lines;
}

} // namespace

void tst_readtest::init()
{
    widget = new ReadTest;
    link = new PanelRecorder(widget);
    for (int a = 0; a < 16; ++a)
        link->input.insert(a, quint16(a + 0x100));
    for (int a = 0; a < 0x1000; ++a)
        link->holding.insert(a, quint16(a + 1));
}

void tst_readtest::cleanup()
{
    delete link;
    delete widget;
}

QPushButton *tst_readtest::button(const QString &text)
{
    for (QPushButton *b : widget->findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    qWarning() << "no button" << text;
    return nullptr;
}

QStringList tst_readtest::listLines()
{
    QStringList lines;
    auto *list = widget->findChild<QListWidget *>();
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

void tst_readtest::sweepTable()
{
    // A range that starts inside a block skips it; the block at its end is read whole.
    QStringList reads;
    for (const QModbusDataUnit &unit : ReadTest::sweepReads(0xC9, 0x200))
        reads << describeRead(unit);
    QCOMPARE(reads, QStringList({"HR 00D4 x4", "HR 0200 x1"}));
    QCOMPARE(ReadTest::sweepReads(0x908, 0xFFFFFFFF).size(), 0);
}

void tst_readtest::sweepInOrder()
{
    // Each read goes out only once the one before is answered: the test
    // answers one turn of the event loop later and counts what is open.
    int outstanding = 0;
    int most = 0;
    link->answering = false;
    connect(widget, &ReadTest::readDataUnit, this, [&](QModbusDataUnit unit) {
        most = qMax(most, ++outstanding);
        QTimer::singleShot(0, this, [&, unit] {
            --outstanding;
            link->answer(unit);
        });
    });

    button("Read array")->click();
    QVERIFY(link->waitIdle());
    QTRY_VERIFY(!widget->isReading());
    QCOMPARE(link->reads, wholeSweep());
    QCOMPARE(most, 1);
    // The block reads list their first value, under their start address.
    QCOMPARE(listLines(), wholeList());
    QVERIFY(listLines().contains("0xc8=0xc9"));
    QVERIFY(listLines().contains("0x405=0x406"));
    QCOMPARE(listLines().last(), QStringLiteral("0x907=0x908"));
}

void tst_readtest::readBeforeReadArray()
{
    // "Read" sweeps the whole table before any "Read array" ...
    button("Read")->click();
    QVERIFY(link->waitIdle());
    QTRY_VERIFY(!widget->isReading());
    QCOMPARE(link->reads, wholeSweep());
    QCOMPARE(listLines(), wholeList());

    // ... and after a finished sweep has nothing left to read.
    link->reads.clear();
    button("Read")->click();
    QTRY_VERIFY(!widget->isReading());
    QVERIFY(link->reads.isEmpty());
    QVERIFY(listLines().isEmpty());

    button("Read array")->click();
    QVERIFY(link->waitIdle());
    QTRY_VERIFY(!widget->isReading());
    QCOMPARE(link->reads, wholeSweep());
}

void tst_readtest::failedRead()
{
    link->setReply(QModbusDataUnit::HoldingRegisters, 0x405, PanelRecorder::Fail);
    button("Read array")->click();
    QVERIFY(link->waitIdle());
    QTRY_VERIFY(!widget->isReading());
    QCOMPARE(link->reads, wholeSweep());
    QCOMPARE(listLines(), wholeList({0x405}));

    // A register that failed is not listed with what an earlier sweep read.
    link->clearReplies();
    button("Read array")->click();
    QVERIFY(link->waitIdle());
    QTRY_VERIFY(!widget->isReading());
    QCOMPARE(listLines(), wholeList());
    link->setReply(QModbusDataUnit::HoldingRegisters, 0x405, PanelRecorder::Fail);
    button("Read array")->click();
    QVERIFY(link->waitIdle());
    QTRY_VERIFY(!widget->isReading());
    QCOMPARE(listLines(), wholeList({0x405}));
}

void tst_readtest::strangeReplies_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("another address") << int(PanelRecorder::Foreign);
    QTest::newRow("another type") << int(PanelRecorder::OtherType);
}

void tst_readtest::strangeReplies()
{
    QFETCH(int, how);
    link->synchronous = true;
    link->setReply(QModbusDataUnit::HoldingRegisters, 0x200, PanelRecorder::Reply(how));
    button("Read array")->click();
    QTRY_COMPARE(link->reads.size(), 19);
    QVERIFY(link->waitIdle());
    // The strange reply was not taken: the sweep still waits for 0x200.
    QCOMPARE(link->reads.last(), QStringLiteral("HR 0200 x1"));
    QVERIFY(widget->isReading());
    link->reply(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x300, QVector<quint16>{7}));
    QVERIFY(widget->isReading());
    QCOMPARE(link->reads.size(), 19);

    link->clearReplies();
    link->reply(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x200, QVector<quint16>{0x201}));
    QVERIFY(link->waitIdle());
    QTRY_VERIFY(!widget->isReading());
    QCOMPARE(link->reads, wholeSweep());
    QCOMPARE(listLines(), wholeList());
}

void tst_readtest::restartDropsLateAnswer()
{
    link->setReply(QModbusDataUnit::HoldingRegisters, 0xC8, PanelRecorder::Late);
    button("Read array")->click();
    QTRY_COMPARE(link->lateCount(), 1);
    // A new sweep while 200 is unanswered; then the old answer comes. It
    // is not listed, even when the new sweep's read of 200 fails.
    link->reads.clear();
    link->answering = false;
    button("Read array")->click();
    QTRY_COMPARE(link->reads.size(), 1);
    link->releaseLate();
    link->setReply(QModbusDataUnit::HoldingRegisters, 0xC8, PanelRecorder::Fail);
    link->answering = true;
    link->answer(link->readUnits.last());
    QVERIFY(link->waitIdle());
    QTRY_VERIFY(!widget->isReading());
    QCOMPARE(link->reads, wholeSweep());
    QCOMPARE(listLines(), wholeList({0xC8}));
}

void tst_readtest::write_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal");   // empty: written
    QTest::newRow("255") << "255" << "";
    QTest::newRow("65535") << " 65535" << "";
    QTest::newRow("above 65535") << "70000" << "Значение вне диапазона 0..65535";
    QTest::newRow("negative") << "-1" << "Значение вне диапазона 0..65535";
    QTest::newRow("not a number") << "x" << "Данные не число";
}

void tst_readtest::write()
{
    QFETCH(QString, text);
    QFETCH(QString, refusal);

    widget->findChild<QLineEdit *>()->setText(text);
    ModalDialogHelper dialogs;
    if (!refusal.isEmpty())
        dialogs.answerMessageBox(QMessageBox::Ok);
    button("Write")->click();
    if (refusal.isEmpty()) {
        QStringList writes;
        const quint16 value = quint16(text.trimmed().toUInt());
        for (int a = 0x700; a <= 0x70F; ++a)
            writes << QStringLiteral("HR %1=%2").arg(hex4(a), hex4(value));
        QCOMPARE(link->writes, writes);
    } else {
        QVERIFY(dialogs.waitAnswered());
        QCOMPARE(dialogs.titles(), QStringList({"Write"}));
        QCOMPARE(dialogs.texts(), QStringList({refusal}));
        QVERIFY(link->writes.isEmpty());
    }
    QVERIFY(link->reads.isEmpty());
    QVERIFY(dialogs.unexpected().isEmpty());
}

QTEST_MAIN(tst_readtest)
#include "tst_readtest.moc"
