/*
 * Presses btPusk on the panel against a recorded link and checks what the LCD shows afterwards. A
 * test fills input register 0, clicks, waits until the link is idle and then compares the LCD; the
 * log of the link gives the order of writes and reads. The data functions supply the raw words and
 * the ways in which a reply can go wrong.
 */
#include <QtTest>

#include <QLCDNumber>
#include <QPushButton>

#include "dialogfixture.h"
#include "kx30temp.h"
#include "lcdstyles.h"
#include "panelrecorder.h"

// The single temperature sensor tab.
class tst_kx30temp : public QObject
{
    Q_OBJECT

private slots:
    void startReadsTemperature_data();
    void startReadsTemperature();
    void foreignOrEmptyReplies_data();
    void foreignOrEmptyReplies();
};

void tst_kx30temp::startReadsTemperature_data()
{
    QTest::addColumn<int>("word");
    QTest::addColumn<double>("shown");
    QTest::newRow("23.5") << 235 << 23.5;
    // The word is signed and counts tenths: 0xFF9C is 65436, less 65536 gives -100, shown as
    // -10.0.
    QTest::newRow("-10") << 0xFF9C << -10.0;
    QTest::newRow("0") << 0 << 0.0;
}

void tst_kx30temp::startReadsTemperature()
{
    QFETCH(int, word);
    QFETCH(double, shown);

    KX30Temp panel;
    PanelRecorder link(&panel);
    link.input[0] = quint16(word);
    QVERIFY(!lcdShowsValue(child<QLCDNumber>(&panel, "lcdNumber")));   // nothing before a read
    child<QPushButton>(&panel, "btPusk")->click();
    QVERIFY(link.waitIdle());
    // The write of 1 to holding register 0500 has to come before the read, and a code 201 event
    // precedes each of the two requests.
    QCOMPARE(link.events, (QStringList{"code 201", "write HR 0500=0001", "code 201", "read IR 0000 x1"}));
    QCOMPARE(child<QLCDNumber>(&panel, "lcdNumber")->value(), shown);
}

// After a good read, a reply of another address or type is not the
// answer: the LCD keeps the value read. A failed read or an empty answer
// shows it unread.
void tst_kx30temp::foreignOrEmptyReplies_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<bool>("unread");
    QTest::newRow("foreign") << int(PanelRecorder::Foreign) << false;
    QTest::newRow("other type") << int(PanelRecorder::OtherType) << false;
    QTest::newRow("exception") << int(PanelRecorder::Fail) << true;
    QTest::newRow("time-out") << int(PanelRecorder::TimedOut) << true;
    QTest::newRow("empty") << int(PanelRecorder::Short) << true;
}

void tst_kx30temp::foreignOrEmptyReplies()
{
    QFETCH(int, how);
    QFETCH(bool, unread);

    KX30Temp panel;
    PanelRecorder link(&panel);
    auto *lcd = child<QLCDNumber>(&panel, "lcdNumber");
    link.input[0] = 125;
    child<QPushButton>(&panel, "btPusk")->click();
    QVERIFY(link.waitIdle());
    // Without this known 12.5 a kept value could not be told from an LCD that was never filled.
    QCOMPARE(lcd->value(), 12.5);
    link.setReply(QModbusDataUnit::InputRegisters, 0, PanelRecorder::Reply(how));
    child<QPushButton>(&panel, "btPusk")->click();
    QVERIFY(link.waitIdle());
    QCOMPARE(link.reads.size(), 2);
    QCOMPARE(!lcdShowsValue(lcd), unread);
    if (!unread)
        QCOMPARE(lcd->value(), 12.5);
}

// Q_OBJECT stands in a class declared in a .cpp file, so the moc output has to be included after
// it.
QTEST_MAIN(tst_kx30temp)
#include "tst_kx30temp.moc"
