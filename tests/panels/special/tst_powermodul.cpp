/*
 * Exercises PowerModul without a real device: a PanelRecorder attached to the panel answers its
 * register reads from the holding map and logs the traffic as text in events, reads and writes. A
 * typical test builds the panel, attaches the recorder, fills holding, clicks a button, lets
 * waitIdle run the walk to its end and then compares both the log and what the widgets show. The
 * bool that most data tables call battery picks the register layout, so the register images and
 * the expected walks come in pairs. The recorder has to be attached before the event loop runs, or
 * the first requests would be missed.
 */
#include <QtTest>

#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogfixture.h"
#include "lcdstyles.h"
#include "panelrecorder.h"
#include "powermodul.h"
#include "registerpoll.h"

// The power supply tab: one walk per series, the output switch, the fault
// status and the read it makes by itself after opening.
class tst_powermodul : public QObject
{
    Q_OBJECT

private slots:
    void readsOnlyWhenAsked_data();
    void readsOnlyWhenAsked();
    void view_data();
    void view();
    void faultStatus_data();
    void faultStatus();
    void repliesThatDoNotFit_data();
    void repliesThatDoNotFit();
    void outputSwitch_data();
    void outputSwitch();
    void readsByItselfOnce();
    void closedBeforeItReads();
};

namespace {

using Image = QMap<int, quint16>;

// The lamp has no other state to look at, so the tests tell on from off by its style sheet.
// QCOMPARE is exact: a changed space or colour in the panel has to be repeated here.
const QString OnStyle = QStringLiteral("color:rgb(255,255,255); background-color:rgb(208,20,0)");
const QString OffStyle = QStringLiteral("color:rgb(255,255,255); background-color:rgb(100,100,100)");

// Raw words by register address, in the mains layout: 245 shows as 24.5, 1234 as 1.234 and 356 as
// 35.6. Register 16 holds 5 and still counts as on, so the switch is tested for non-zero and not
// for 1. Register 32 carries the fault code.
const Image MainsImage = {{0, 245}, {1, 1234}, {2, 356}, {16, 5}, {32, 4}};
// The battery layout shifts the values by one, since register 0 is the input source here: 120 in
// register 1 shows as 12, 500 in register 2 as 0.5, 123 in register 3 is the battery value and 250
// in register 4 shows as 25. The fault code sits in register 1024 instead of 32.
const Image BatteryImage = {{0, 2}, {1, 120}, {2, 500}, {3, 123}, {4, 250}, {16, 0}, {1024, 0}};

// Each register read leaves two entries in the log, the request code and then the read, and the
// order counts. For code 140 and address 16 that is "code 140" followed by "read HR 0010 x1".
QStringList walkEvents(int code, const QList<int> &addresses)
{
    QStringList events;
    for (int address : addresses)
        events << QStringLiteral("code %1").arg(code) << QStringLiteral("read HR %1 x1").arg(hex4(address));
    return events;
}

// The walks differ in code, length and fault register: five registers and ten events for mains,
// seven registers and fourteen events for battery. A register added to a panel's walk has to be
// added here too.
QStringList walkEvents(bool battery)
{
    return battery ? walkEvents(141, {0, 1, 2, 3, 4, 16, 1024}) : walkEvents(140, {0, 1, 2, 16, 32});
}

// Clicks the read button and runs the event loop until the walk is over. A QVERIFY that fails in
// here leaves just this helper, so the calling test goes on to its own comparisons.
void readOnce(PowerModul &panel, PanelRecorder &link)
{
    child<QPushButton>(&panel, "btRead")->click();
    QVERIFY(link.waitIdle());
}

} // namespace

void tst_powermodul::readsOnlyWhenAsked_data()
{
    QTest::addColumn<bool>("battery");
    QTest::newRow("mains") << false;
    QTest::newRow("battery") << true;
}

// Built with false as its second argument, the panel must stay silent until the button is clicked;
// readsByItselfOnce passes true and covers the opposite case.
void tst_powermodul::readsOnlyWhenAsked()
{
    QFETCH(bool, battery);

    PowerModul panel(battery, false);
    PanelRecorder link(&panel);
    link.holding = battery ? BatteryImage : MainsImage;
    // Waiting before looking at the log gives a walk started by the constructor the chance to show
    // up in it.
    QVERIFY(link.waitIdle());
    QVERIFY(link.events.isEmpty());
    // Before a read, no number.
    for (const char *name : {"lcdVolum", "lcdCurent", "lcdAkk", "lcdTemp"})
        QVERIFY2(!lcdShowsValue(child<QLCDNumber>(&panel, QLatin1String(name))), name);
    QCOMPARE(child<QLineEdit>(&panel, "edStInput")->text(), QStringLiteral("-"));
    QCOMPARE(child<QLabel>(&panel, "powerLed")->text(), QStringLiteral("-"));

    // A second read walks the same way.
    for (int round = 0; round < 2; ++round) {
        // The log keeps growing, so without this the second round would compare two walks with the
        // expected one.
        link.events.clear();
        readOnce(panel, link);
        QCOMPARE(link.events, walkEvents(battery));
    }
    QVERIFY(link.writes.isEmpty());
}

// Each check is a "widget.property=value" string that failedCheck looks up on the panel, so a new
// expectation needs no code in view() itself.
void tst_powermodul::view_data()
{
    QTest::addColumn<bool>("battery");
    QTest::addColumn<Image>("image");
    QTest::addColumn<QStringList>("checks");

    // The mains series never writes the battery value or the input source.
    QTest::newRow("mains") << false << MainsImage
                           << QStringList{"lcdVolum.value=24.5", "lcdCurent.value=1.234", "lcdTemp.value=35.6",
                                          "lcdAkk.value=0", "edStInput.text=-", "powerLed.styleSheet=" + OnStyle,
                                          "btOn.enabled=false", "btOff.enabled=true",
                                          "lbStatus.text=Статус: Ошибка код 0х04"};
    // Here register 16 is 0, so the lamp is grey, "I" can be pressed and "O" cannot. Input source
    // 2 reads as the accumulator.
    QTest::newRow("battery") << true << BatteryImage
                             << QStringList{"lcdVolum.value=12", "lcdCurent.value=0.5", "lcdTemp.value=25",
                                            "lcdAkk.value=123", "edStInput.text=Аккумулятор",
                                            "powerLed.styleSheet=" + OffStyle, "btOn.enabled=true",
                                            "btOff.enabled=false", "lbStatus.text=Статус: Ошибок нет"};
    // Changes two words of the battery image: source 0 reads as mains, and switch 1 turns the lamp
    // on, which shows that the lamp follows register 16 and not the source.
    Image mainsInput = BatteryImage;
    mainsInput[0] = 0;
    mainsInput[16] = 1;
    QTest::newRow("battery on mains") << true << mainsInput
                                      << QStringList{"edStInput.text=Сеть", "powerLed.styleSheet=" + OnStyle};
}

void tst_powermodul::view()
{
    QFETCH(bool, battery);
    QFETCH(Image, image);
    QFETCH(QStringList, checks);

    PowerModul panel(battery, false);
    PanelRecorder link(&panel);
    link.holding = image;
    readOnce(panel, link);
    // failedCheck gives back an empty string when every listed check holds; otherwise the
    // comparison prints what it returned.
    QCOMPARE(failedCheck(&panel, checks), QString());
}

// Every code is shown; one without a text of its own names itself.
void tst_powermodul::faultStatus_data()
{
    QTest::addColumn<bool>("battery");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");

    // Codes print in upper-case hex with at least two digits: 5 gives 05, 0x3C gives 3C and 0xFFFF
    // keeps its four. The letter after the zero in the expected texts is a Cyrillic one, unlike
    // the x in the row names.
    QTest::newRow("0") << false << 0 << "Статус: Ошибок нет";
    QTest::newRow("1") << true << 1 << "Статус: Ошибка код 0х01";
    QTest::newRow("2") << false << 2 << "Статус: Ошибка код 0х02";
    QTest::newRow("4") << true << 4 << "Статус: Ошибка код 0х04";
    QTest::newRow("5") << false << 5 << "Статус: Ошибка код 0х05";
    QTest::newRow("8") << false << 8 << "Статус: Ошибка код 0х08";
    QTest::newRow("0x3C") << true << 0x3C << "Статус: Ошибка код 0х3C";
    QTest::newRow("0xFFFF") << false << 0xFFFF << "Статус: Ошибка код 0хFFFF";
}

void tst_powermodul::faultStatus()
{
    QFETCH(bool, battery);
    QFETCH(int, code);
    QFETCH(QString, text);

    PowerModul panel(battery, false);
    PanelRecorder link(&panel);
    link.holding = battery ? BatteryImage : MainsImage;
    // Overwrites the fault word of the image, whose address depends on the series. The cast keeps
    // 0xFFFF as the full unsigned word.
    link.holding[battery ? 1024 : 32] = quint16(code);
    readOnce(panel, link);
    QCOMPARE(child<QLabel>(&panel, "lbStatus")->text(), text);
}

// After a first read, a second one whose voltage or switch reply does not
// fit: a reply without a value shows its widget unread, a failed read ends
// the walk and shows what it read and the rest unread, never the values
// of the first read; a reply of another address or type is not taken and
// the walk waits on.
void tst_powermodul::repliesThatDoNotFit_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("how");
    QTest::addColumn<QStringList>("reads");   // of the second walk
    QTest::addColumn<QStringList>("checks");
    QTest::addColumn<QStringList>("unread");  // LCDs that show "-"

    // The mains walk in hex, so 0010 is the switch register 16 and 0020 the fault register 32. The
    // rows cut this list with mid() at the read where the walk ends or hangs: mid(0, 4) stops at
    // the switch.
    const QStringList all = {"HR 0000 x1", "HR 0001 x1", "HR 0002 x1", "HR 0010 x1", "HR 0020 x1"};
    const QString unknownSwitch = QStringLiteral("powerLed.styleSheet=");   // and "-" for its text
    QTest::newRow("empty voltage") << 0 << int(PanelRecorder::Short) << all
                                   << QStringList{"lcdCurent.value=2.5", "lbStatus.text=Статус: Ошибок нет"}
                                   << QStringList{"lcdVolum"};
    // With the switch state unknown both buttons stay enabled, so the user can still send either
    // command.
    QTest::newRow("empty switch") << 16 << int(PanelRecorder::Short) << all
                                  << QStringList{unknownSwitch, "powerLed.text=-", "btOn.enabled=true", "btOff.enabled=true",
                                                 "lbStatus.text=Статус: Ошибок нет"}
                                  << QStringList();
    QTest::newRow("failed voltage") << 0 << int(PanelRecorder::Fail) << QStringList(all.mid(0, 1))
                                    << QStringList{unknownSwitch, "lbStatus.text=Статус: -"}
                                    << QStringList{"lcdVolum", "lcdCurent", "lcdTemp"};
    QTest::newRow("failed switch") << 16 << int(PanelRecorder::TimedOut) << QStringList(all.mid(0, 4))
                                   << QStringList{"lcdCurent.value=2.5", unknownSwitch, "lbStatus.text=Статус: -"}
                                   << QStringList();
    // Register 0 has already answered 100 in this second walk, yet the voltage still reads 24.5
    // from the first. The panel shows new values when a walk ends, not reply by reply.
    QTest::newRow("foreign") << 1 << int(PanelRecorder::Foreign) << QStringList(all.mid(0, 2))
                             << QStringList{"lcdVolum.value=24.5", "lcdCurent.value=1.234"} << QStringList();
    QTest::newRow("other type") << 1 << int(PanelRecorder::OtherType) << QStringList(all.mid(0, 2))
                                << QStringList{"lcdVolum.value=24.5", "lcdCurent.value=1.234"} << QStringList();
}

void tst_powermodul::repliesThatDoNotFit()
{
    QFETCH(int, address);
    QFETCH(int, how);
    QFETCH(QStringList, reads);
    QFETCH(QStringList, checks);
    QFETCH(QStringList, unread);

    PowerModul panel(false, false);
    PanelRecorder link(&panel);
    link.holding = MainsImage;
    // The first walk fills the widgets with real values. Otherwise an unread display could not be
    // told from one that was never written.
    readOnce(panel, link);

    // These words differ from those of MainsImage, so a value left over from the first walk shows
    // up: the current must turn from 1.234 into 2.5.
    link.holding = {{0, 100}, {1, 2500}, {2, 200}, {16, 0}, {32, 0}};
    link.reads.clear();
    // Set after the first walk so that one ends normally. The column carries the enum as an int,
    // hence the cast back.
    link.setReply(QModbusDataUnit::HoldingRegisters, address, PanelRecorder::Reply(how));
    child<QPushButton>(&panel, "btRead")->click();
    QVERIFY(link.waitIdle());
    QCOMPARE(link.reads, reads);
    QCOMPARE(failedCheck(&panel, checks), QString());
    for (const QString &name : unread)
        QVERIFY2(!lcdShowsValue(child<QLCDNumber>(&panel, name)), qPrintable(name));
    // Only a reply that was not taken leaves the walk waiting for its own.
    QCOMPARE(link.walking(), how == PanelRecorder::Foreign || how == PanelRecorder::OtherType);
}

void tst_powermodul::outputSwitch_data()
{
    QTest::addColumn<bool>("battery");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("reported");   // register 16 read after the switch
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("styleAtOnce");
    QTest::addColumn<QString>("styleAfterRead");

    QTest::newRow("I") << false << "btOn" << 1 << "write HR 0010=0001" << OnStyle << OnStyle;
    QTest::newRow("O") << true << "btOff" << 0 << "write HR 0010=0000" << OffStyle << OffStyle;
    // The supply did not follow: the read shows what it reports.
    QTest::newRow("I refused") << true << "btOn" << 0 << "write HR 0010=0001" << OnStyle << OffStyle;
}

// The switch is written at once, before the first read of the walk that
// follows it; the indicator and the buttons follow the switch, then the
// read.
void tst_powermodul::outputSwitch()
{
    QFETCH(bool, battery);
    QFETCH(QString, button);
    QFETCH(int, reported);
    QFETCH(QString, written);
    QFETCH(QString, styleAtOnce);
    QFETCH(QString, styleAfterRead);

    PowerModul panel(battery, false);
    PanelRecorder link(&panel);
    link.holding = battery ? BatteryImage : MainsImage;
    link.holding[16] = quint16(reported);
    // click() runs the connected slots before it returns, so the checks up to waitIdle see what
    // the click did by itself, before a reply can have arrived.
    child<QPushButton>(&panel, button)->click();

    auto *led = child<QLabel>(&panel, "powerLed");
    // The buttons mirror the lamp: a lit lamp leaves "O" to press and a grey one leaves "I".
    const bool on = styleAtOnce == OnStyle;
    QCOMPARE(led->styleSheet(), styleAtOnce);
    QCOMPARE(child<QPushButton>(&panel, "btOn")->isEnabled(), !on);
    QCOMPARE(child<QPushButton>(&panel, "btOff")->isEnabled(), on);

    QVERIFY(link.waitIdle());
    // The write has to come ahead of the walk, or the read could report the state from before the
    // switch.
    QCOMPARE(link.events, QStringList{written} + walkEvents(battery));
    QCOMPARE(led->styleSheet(), styleAfterRead);
    QCOMPARE(child<QPushButton>(&panel, "btOn")->isEnabled(), styleAfterRead != OnStyle);
}

void tst_powermodul::readsByItselfOnce()
{
    PowerModul panel(true, true);
    PanelRecorder link(&panel);
    link.holding = BatteryImage;
    // The panel keeps its delayed first read in a RegisterPoll child, which is why the test can
    // reach it with findChild.
    auto *poll = panel.findChild<RegisterPoll *>();
    QVERIFY(poll);
    QCOMPARE(poll->period(), PowerModul::AutoReadDelay);
    QVERIFY(poll->isActive());
    QVERIFY(link.events.isEmpty());

    // The limit has to stay above PowerModul::AutoReadDelay, which runs in real time here.
    QTRY_VERIFY_WITH_TIMEOUT(!link.events.isEmpty(), 20000);
    QVERIFY(link.waitIdle());
    QCOMPARE(link.events, walkEvents(true));
    // The poll is spent after one walk: it must not go on reading the device periodically.
    QVERIFY(!poll->isActive());
    QCOMPARE(child<QLCDNumber>(&panel, "lcdAkk")->value(), 123.0);
}

// A frame closed before its panel's first read: nothing is left to send.
void tst_powermodul::closedBeforeItReads()
{
    QWidget frame;
    auto *panel = new PowerModul(false, true, &frame);
    // The frame has to be visible for close() to hide it and the panel in it. The frame object
    // still exists afterwards, so the poll must have been stopped by the closing and not by the
    // panel's destruction.
    frame.show();
    PanelRecorder link(panel);
    auto *poll = panel->findChild<RegisterPoll *>();
    QVERIFY(poll->isActive());
    frame.close();
    QVERIFY(!poll->isActive());
    QVERIFY(link.events.isEmpty());
}

// The panels are widgets, so the main function made here has to create a QApplication. The moc
// include after it is needed because the Q_OBJECT class is declared in this source file and not in
// a header.
QTEST_MAIN(tst_powermodul)
#include "tst_powermodul.moc"
