/*
 * Checks the settings part of a PID tab that adds an input channel and chart bounds to the
 * regulator fields. A test fills the recorder's register image, clicks btRead, waits until the
 * link is idle, then inspects the widgets or clicks btWrite and compares the packet. The setpoint
 * here is a 32-bit float sent low word first, while the other fields are integer counts. Mode and
 * channel words with no matching widget state are kept and written back as read. A missing mode
 * blocks the write, but a missing channel is just left out of it.
 */
#include <QtTest>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QRadioButton>

#include "dialogfixture.h"
#include "lcdstyles.h"
#include "unreadwrite.h"
#include "panelrecorder.h"
#include "pid_ploter.h"

// The settings of the second-generation PID regulator tab against a
// recorded module.
class tst_pid_ploter : public QObject
{
    Q_OBJECT

private slots:
    void read();
    void write_data();
    void write();
    void modeAndChanel_data();
    void modeAndChanel();
    void unreadChanelLeftOut();
    void chartBounds_data();
    void chartBounds();
    void newTabShowsNothing();
    void failedReadsShowUnread();
};

namespace {

QDoubleSpinBox *box(QWidget *panel, const char *name)
{
    return child<QDoubleSpinBox>(panel, QLatin1String(name));
}

QPushButton *button(QWidget *panel, const char *name)
{
    return child<QPushButton>(panel, QLatin1String(name));
}

QString hr(int address, int value)
{
    return QStringLiteral("HR %1=%2").arg(hex4(address), hex4(value));
}

// The setpoint words 0x0000 and 0x41C8 form the float 0x41C80000, which is 25.0. Kd is 0 on
// purpose, to show that a zero that was read is a value like any other.
QMap<int, quint16> regulator()
{
    return {{0x400, 150}, {0x401, 25}, {0x402, 0},     {0x403, 55},   {0x404, 60},
            {0x405, 0},   {0x406, 0x41C8}, {0x407, 0x50}, {0x410, 3}};
}

// Gives a null string when no button is checked, which compares equal to the "" used in the data
// rows.
QString checkedMode(QWidget *panel)
{
    for (const char *name : {"rbOff", "rbRele", "rbPid"}) {
        if (child<QRadioButton>(panel, QLatin1String(name))->isChecked())
            return QLatin1String(name);
    }
    return QString();
}

} // namespace

void tst_pid_ploter::read()
{
    PID_Ploter panel;
    // The channel list is filled before the read, since the channel word can only be shown as an
    // entry of that list.
    panel.setChanelList(4);
    PanelRecorder link(&panel);
    link.holding = regulator();
    button(&panel, "btRead")->click();
    // Checked straight after the click, before the event loop runs again, so the button has to be
    // disabled by the click itself.
    QVERIFY(!button(&panel, "btWrite")->isEnabled());
    QVERIFY(link.waitIdle());

    // The time at 0x404 is read before the PWM period at 0x403, and the channel at 0x410 comes
    // last.
    QCOMPARE(link.reads, (QStringList{"HR 0400 x1", "HR 0401 x1", "HR 0402 x1", "HR 0404 x1", "HR 0403 x1",
                                      "HR 0405 x2", "HR 0407 x1", "HR 0410 x1"}));
    QCOMPARE(link.events.count(QStringLiteral("code 41")), 8);
    QCOMPARE(box(&panel, "edKp")->value(), 1.5);
    QCOMPARE(box(&panel, "edKi")->value(), 0.025);
    // The text is compared because it tells a zero that was read from a box still marked as
    // unread.
    QCOMPARE(box(&panel, "edKd")->text(), QStringLiteral("0.00"));
    QCOMPARE(box(&panel, "edTReg")->value(), 60.0);
    QCOMPARE(box(&panel, "edPwm")->value(), 5.5);
    QCOMPARE(box(&panel, "edValue")->value(), 25.0);
    QCOMPARE(checkedMode(&panel), QStringLiteral("rbPid"));
    QCOMPARE(child<QComboBox>(&panel, "cbChanel")->currentIndex(), 3);
    QVERIFY(button(&panel, "btWrite")->isEnabled());

    // What was read goes back as it came, the mode included, Kd 0 too.
    button(&panel, "btWrite")->click();
    // The packet runs in address order, unlike the read. The setpoint goes out as the same two
    // words, low one first.
    QCOMPARE(link.packets.value(0), (QStringList{hr(0x400, 150), hr(0x401, 25), hr(0x402, 0), hr(0x403, 55),
                                                 hr(0x404, 60), "HR 0405=0000=41C8", hr(0x407, 'P'),
                                                 hr(0x410, 3)}));
}

void tst_pid_ploter::write_data()
{
    QTest::addColumn<QList<double>>("entered");   // Kp, Ki, Kd, PWM, time, setpoint
    QTest::addColumn<QStringList>("written");

    // -12.5 is the float 0xC1480000, so 0000 is written to 0x405 and C148 to 0x406. Kd 1.15 has to
    // give 115, although 1.15 * 100 falls just short of it in a double.
    QTest::newRow("typed counts, negative setpoint")
        << QList<double>{0.02, 0.007, 1.15, 1.2, 12, -12.5}
        << QStringList{hr(0x400, 2), hr(0x401, 7), hr(0x402, 115), hr(0x403, 12), hr(0x404, 12),
                       "HR 0405=0000=C148", hr(0x407, 'P'), hr(0x410, 3)};
    // 999.99 is the float 0x4479FF5C once rounded to 32 bits. Its low word FF5C goes first.
    QTest::newRow("upper limits") << QList<double>{9.99, 0.999, 9.99, 99.9, 999.0, 999.99}
                                  << QStringList{hr(0x400, 999), hr(0x401, 999), hr(0x402, 999), hr(0x403, 999),
                                                 hr(0x404, 999), "HR 0405=FF5C=4479", hr(0x407, 'P'),
                                                 hr(0x410, 3)};
}

void tst_pid_ploter::write()
{
    QFETCH(QList<double>, entered);
    QFETCH(QStringList, written);

    PID_Ploter panel;
    panel.setChanelList(8);
    PanelRecorder link(&panel);
    link.holding = regulator();
    button(&panel, "btRead")->click();
    QVERIFY(link.waitIdle());
    // Removes what the read recorded, leaving the write's own events to compare.
    link.events.clear();
    // The order has to match the columns of "entered". It follows the packet, where PWM stands
    // before time.
    const char *names[] = {"edKp", "edKi", "edKd", "edPwm", "edTReg", "edValue"};
    for (int i = 0; i < 6; ++i)
        box(&panel, names[i])->setValue(entered.at(i));
    button(&panel, "btWrite")->click();
    QCOMPARE(link.events, (QStringList{"code 41", "packets"}));
    QCOMPARE(link.packets.value(0), written);
}

// The rows pair a mode word with a channel word and list the last two packet entries expected
// after an optional click.
void tst_pid_ploter::modeAndChanel_data()
{
    QTest::addColumn<int>("modeWord");
    QTest::addColumn<int>("chanelWord");
    QTest::addColumn<QString>("checked");   // "" for none
    QTest::addColumn<int>("index");         // of cbChanel, -1 for none
    QTest::addColumn<QString>("clicked");   // a button the user clicks before the write
    QTest::addColumn<QStringList>("written");

    QTest::newRow("off, channel 0") << 0x4C << 0 << "rbOff" << 0 << "" << QStringList{hr(0x407, 'L'), hr(0x410, 0)};
    QTest::newRow("relay, channel 2") << 0x52 << 2 << "rbRele" << 2 << "" << QStringList{hr(0x407, 'R'), hr(0x410, 2)};
    // The list has four entries with indexes 0 to 3, so channel 4 selects none. Writing back the
    // index -1 or a default instead of the kept word would change the module's setting.
    QTest::newRow("unknown mode and channel go back unchanged")
        << 0x41 << 4 << "" << -1 << "" << QStringList{hr(0x407, 0x41), hr(0x410, 4)};
    // A mode word of 0 was read and so counts as known. It must not be mistaken for a mode that is
    // still missing.
    QTest::newRow("mode 0 goes back unchanged") << 0 << 1 << "" << 1 << "" << QStringList{hr(0x407, 0), hr(0x410, 1)};
    // The click replaces the kept word 0x41 with 'P', while the untouched channel stays 3.
    QTest::newRow("a click picks the mode again")
        << 0x41 << 3 << "" << 3 << "rbPid" << QStringList{hr(0x407, 'P'), hr(0x410, 3)};
}

void tst_pid_ploter::modeAndChanel()
{
    QFETCH(int, modeWord);
    QFETCH(int, chanelWord);
    QFETCH(QString, checked);
    QFETCH(int, index);
    QFETCH(QString, clicked);
    QFETCH(QStringList, written);

    PID_Ploter panel;
    panel.setChanelList(4);
    PanelRecorder link(&panel);
    link.holding = regulator();
    link.holding[0x407] = quint16(modeWord);
    link.holding[0x410] = quint16(chanelWord);
    button(&panel, "btRead")->click();
    QVERIFY(link.waitIdle());
    QCOMPARE(checkedMode(&panel), checked);
    QCOMPARE(child<QComboBox>(&panel, "cbChanel")->currentIndex(), index);
    if (!clicked.isEmpty())
        child<QRadioButton>(&panel, clicked)->click();
    button(&panel, "btWrite")->click();
    // Skips the first six entries, Kp to setpoint, which leaves the mode and the channel.
    QCOMPARE(link.packets.value(0).mid(6), written);
}

void tst_pid_ploter::unreadChanelLeftOut()
{
    PID_Ploter panel;
    panel.setChanelList(8);
    PanelRecorder link(&panel);
    link.holding = regulator();
    // Only the channel request fails, and the read still completes with the other fields filled.
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x410, PanelRecorder::Fail);
    button(&panel, "btRead")->click();
    QVERIFY(link.waitIdle());
    QCOMPARE(child<QComboBox>(&panel, "cbChanel")->currentIndex(), -1);
    button(&panel, "btWrite")->click();
    // The packet has seven entries instead of eight: no channel is sent, rather than a guessed
    // one.
    QCOMPARE(link.packets.value(0).size(), 7);
    QCOMPARE(link.packets.value(0).last(), hr(0x407, 'P'));
}

void tst_pid_ploter::chartBounds_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<double>("shownMin");
    QTest::addColumn<double>("shownMax");

    QTest::newRow("0..5") << 0 << 5 << 0.0 << 5.0;
    QTest::newRow("-200..600") << -200 << 600 << -200.0 << 600.0;
    // Each bound has its own limit: a minimum of 100 comes down to 0 and a maximum of 2000 to
    // 1200.
    QTest::newRow("clamped") << 100 << 2000 << 0.0 << 1200.0;
}

void tst_pid_ploter::chartBounds()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(double, shownMin);
    QFETCH(double, shownMax);

    PID_Ploter panel;
    // No recorder is attached, because setting the chart range needs no module.
    panel.onChangeRange(min, max);
    QCOMPARE(box(&panel, "edMIN")->value(), shownMin);
    QCOMPARE(box(&panel, "edMAX")->value(), shownMax);
}

void tst_pid_ploter::newTabShowsNothing()
{
    PID_Ploter panel;
    panel.setChanelList(8);
    PanelRecorder link(&panel);
    // Besides the six settings, the boxes edCurValue and edCalc have to start without a number as
    // well.
    for (const char *name : {"edKp", "edKi", "edKd", "edPwm", "edTReg", "edValue", "edCurValue", "edCalc"})
        QCOMPARE(box(&panel, name)->text(), NoReadingText);
    QCOMPARE(checkedMode(&panel), QString());
    QCOMPARE(child<QComboBox>(&panel, "cbChanel")->currentIndex(), -1);
    button(&panel, "btWrite")->click();
    QVERIFY(link.packets.isEmpty());
    QCOMPARE(link.statuses, QStringList{UnreadWriteText});
}

void tst_pid_ploter::failedReadsShowUnread()
{
    PID_Ploter panel;
    panel.setChanelList(8);
    PanelRecorder link(&panel);
    link.holding = regulator();
    button(&panel, "btRead")->click();
    QVERIFY(link.waitIdle());
    // Establishes that a mode was shown, so its absence below can only come from the failed read.
    QCOMPARE(checkedMode(&panel), QStringLiteral("rbPid"));

    // The mode fails: the read goes on, shows the rest and no mode; a
    // write is refused until the module or the user gives one.
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x407, PanelRecorder::Fail);
    link.reads.clear();
    button(&panel, "btRead")->click();
    QVERIFY(link.waitIdle());
    QCOMPARE(link.reads.size(), 8);
    // The read was completed, so the button is enabled. The write is refused when it finds no
    // mode.
    QVERIFY(button(&panel, "btWrite")->isEnabled());
    QCOMPARE(checkedMode(&panel), QString());
    QCOMPARE(box(&panel, "edKp")->value(), 1.5);
    button(&panel, "btWrite")->click();
    QVERIFY(link.packets.isEmpty());
    QCOMPARE(link.statuses.last(), UnreadWriteText);
    child<QRadioButton>(&panel, "rbRele")->click();
    button(&panel, "btWrite")->click();
    // This is still packet 0, since the refused attempt sent nothing.
    QCOMPARE(link.packets.value(0).value(6), hr(0x407, 'R'));

    // Half a setpoint is no number.
    link.clearReplies();
    // The setpoint was shown as 25 until now. After a reply that is too short it has to disappear,
    // not stay or be built from one word.
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x405, PanelRecorder::Short);
    button(&panel, "btRead")->click();
    QVERIFY(link.waitIdle());
    QCOMPARE(box(&panel, "edValue")->text(), NoReadingText);
}

QTEST_MAIN(tst_pid_ploter)
#include "tst_pid_ploter.moc"
