/*
 * Checks that one press of btReadSensors walks holding registers 0, 1 and 2 with one request at a
 * time, and that each word ends on its own LCD. Three of the tests let the recorder answer by
 * itself and compare the LCDs once the link is idle. The last one turns answering off and feeds
 * the replies by hand, to look at the walk between two steps.
 */
#include <QtTest>

#include <QLCDNumber>
#include <QPushButton>

#include "dialogfixture.h"
#include "lcdstyles.h"
#include "kx_3thp.h"
#include "panelrecorder.h"
#include "registerwalk.h"

// The KX-3THP tab: one walk over its three registers.
class tst_kx_3thp : public QObject
{
    Q_OBJECT

private slots:
    void readsOnlyWhenAsked();
    void values_data();
    void values();
    void repliesThatDoNotFit_data();
    void repliesThatDoNotFit();
    void foreignReplies();
};

namespace {

// What the three LCDs show: a value, or "-" for one not read.
QStringList lcds(KX_3THP &panel)
{
    QStringList shown;
    for (const char *name : {"lcdNumber", "lcdNumber_2", "lcdNumber_3"}) {
        auto *lcd = child<QLCDNumber>(&panel, QLatin1String(name));
        // QString::number gives a double up to six significant digits and no trailing zeros,
        // enough for a 16-bit word: 65535.0 becomes "65535".
        shown << (!lcdShowsValue(lcd) ? QStringLiteral("-") : QString::number(lcd->value()));
    }
    return shown;
}

} // namespace

void tst_kx_3thp::readsOnlyWhenAsked()
{
    KX_3THP panel;
    PanelRecorder link(&panel);
    link.holding = {{0, 1}, {1, 2}, {2, 3}};
    QVERIFY(link.waitIdle());
    QVERIFY(link.events.isEmpty());
    QCOMPARE(lcds(panel), (QStringList{"-", "-", "-"}));

    // The second round shows that a finished walk can start again from register 0. The log is
    // cleared first, so each round is compared alone.
    for (int round = 0; round < 2; ++round) {
        link.events.clear();
        child<QPushButton>(&panel, "btReadSensors")->click();
        QVERIFY(link.waitIdle());
        QCOMPARE(link.events, (QStringList{"code 204", "read HR 0000 x1", "code 204", "read HR 0001 x1",
                                           "code 204", "read HR 0002 x1"}));
    }
    QVERIFY(link.writes.isEmpty());
    QCOMPARE(lcds(panel), (QStringList{"1", "2", "3"}));
}

void tst_kx_3thp::values_data()
{
    QTest::addColumn<int>("word");
    QTest::addColumn<QStringList>("shown");
    // The same word goes to all three registers, so a row shows how each LCD reads it: 0xFFFF is
    // signed on the first, -1, and unsigned on the other two, 65535.
    QTest::newRow("0xFFFF") << 0xFFFF << QStringList{"-1", "65535", "65535"};
    QTest::newRow("0x8000") << 0x8000 << QStringList{"-32768", "32768", "32768"};
    QTest::newRow("250") << 250 << QStringList{"250", "250", "250"};
    QTest::newRow("0") << 0 << QStringList{"0", "0", "0"};
}

void tst_kx_3thp::values()
{
    QFETCH(int, word);
    QFETCH(QStringList, shown);

    KX_3THP panel;
    PanelRecorder link(&panel);
    link.holding = {{0, quint16(word)}, {1, quint16(word)}, {2, quint16(word)}};
    child<QPushButton>(&panel, "btReadSensors")->click();
    QVERIFY(link.waitIdle());
    QCOMPARE(lcds(panel), shown);
}

// A reply that is not the one waited for changes nothing; an empty one
// shows its LCD unread; a failed read ends the walk, shows what it read
// and the rest unread, never the values of the read before.
void tst_kx_3thp::repliesThatDoNotFit_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("reads");

    // Only register 1 gets the odd reply. An empty one lets the walk go on to register 2, hence
    // three reads and a 6; a failure stops it after two, and the third LCD stays unread.
    QTest::newRow("empty") << int(PanelRecorder::Short) << QStringList{"5", "-", "6"} << 3;
    QTest::newRow("failed") << int(PanelRecorder::Fail) << QStringList{"5", "-", "-"} << 2;
    QTest::newRow("time-out") << int(PanelRecorder::TimedOut) << QStringList{"5", "-", "-"} << 2;
}

void tst_kx_3thp::repliesThatDoNotFit()
{
    QFETCH(int, how);
    QFETCH(QStringList, shown);
    QFETCH(int, reads);

    KX_3THP panel;
    PanelRecorder link(&panel);
    // The first walk puts 7 on each LCD, so a 7 after the second walk would be a stale value.
    link.holding = {{0, 7}, {1, 7}, {2, 7}};
    child<QPushButton>(&panel, "btReadSensors")->click();
    QVERIFY(link.waitIdle());
    link.holding = {{0, 5}, {1, 9}, {2, 6}};
    link.reads.clear();
    link.setReply(QModbusDataUnit::HoldingRegisters, 1, PanelRecorder::Reply(how));
    child<QPushButton>(&panel, "btReadSensors")->click();
    QVERIFY(link.waitIdle());
    QCOMPARE(link.reads.size(), reads);
    QCOMPARE(lcds(panel), shown);
}

// Replies of another address or type do not move the walk on.
void tst_kx_3thp::foreignReplies()
{
    KX_3THP panel;
    PanelRecorder link(&panel);
    link.answering = false;
    child<QPushButton>(&panel, "btReadSensors")->click();
    QTRY_COMPARE(link.reads, QStringList{"HR 0000 x1"});
    // First the right type with the wrong address, then the right address with the wrong type.
    // After both, the walk must still wait for holding register 0.
    link.reply(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 1, QVector<quint16>{9}));
    link.reply(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, QVector<quint16>{9}));
    auto *walk = panel.findChild<RegisterWalk *>();
    QCOMPARE(walk->pending().startAddress(), 0);
    QCOMPARE(walk->pending().registerType(), QModbusDataUnit::HoldingRegisters);
    link.reply(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0, QVector<quint16>{4}));
    QTRY_COMPARE(link.reads, (QStringList{"HR 0000 x1", "HR 0001 x1"}));
    // The 4 has moved the walk on to register 1, but it is not on the LCD yet while the walk is
    // running.
    QCOMPARE(lcds(panel), (QStringList{"-", "-", "-"}));
}

QTEST_MAIN(tst_kx_3thp)
#include "tst_kx_3thp.moc"
