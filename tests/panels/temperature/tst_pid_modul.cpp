/*
 * Drives the regulator tab through its own widgets and checks both what reaches the module and
 * what the user sees. Each test builds a panel, attaches a PanelRecorder that answers from the
 * register image in link.holding, clicks buttons and compares the recorder's logs with the
 * expected texts. Values travel as scaled integer counts, the setpoint as one signed integer over
 * two registers. Apart from the tests of refusal, a write follows a complete read, because the tab
 * does not write while a field is unread. The _data methods supply the rows for the test of the
 * same name.
 */
#include <QtTest>

#include <QDoubleSpinBox>
#include <QPushButton>
#include <QRadioButton>

#include "decimalguard.h"
#include "dialogfixture.h"
#include "lcdstyles.h"
#include "modaldialoghelper.h"
#include "panelrecorder.h"
#include "pid_modul.h"
#include "unreadwrite.h"

// The first-generation PID regulator tab against a recorded module.
class tst_pid_modul : public QObject
{
    Q_OBJECT

private slots:
    void newTabShowsNothing();
    void read();
    void shownValues_data();
    void shownValues();
    void writeBack_data();
    void writeBack();
    void typedOutOfRange_data();
    void typedOutOfRange();
    void modeLetter_data();
    void modeLetter();
    void failedReadsShowUnread();
};

namespace {

using Image = QMap<int, quint16>;

// The order is shared: texts(), the "entered" lists and the "field" indexes all address boxes by
// position here. It also follows the register order, so a new or moved name means changing the
// expected lists too.
const char *const BoxNames[] = {"edKp", "edKi", "edKd", "edPwm", "edTReg", "edValue"};

QDoubleSpinBox *box(QWidget *panel, const char *name)
{
    return child<QDoubleSpinBox>(panel, QLatin1String(name));
}

QPushButton *button(QWidget *panel, const char *name)
{
    return child<QPushButton>(panel, QLatin1String(name));
}

// Builds the register image a module would answer with, in raw counts. For example kp 150 reads as
// 1.50, ki 25 as 0.025 and pwm 123 as 12.3. The setpoint takes two words, the high one at 0x405.
Image regulator(quint16 kp, quint16 ki, quint16 kd, quint16 pwm, quint16 time, quint16 high, quint16 low,
                quint16 mode = 'P')
{
    return {{0x400, kp}, {0x401, ki}, {0x402, kd}, {0x403, pwm}, {0x404, time}, {0x405, high}, {0x406, low},
            {0x407, mode}};
}

// Formats one written register the way the recorder logs it. It covers a single word, so the
// two-word setpoint entries are spelled out by hand as "HR 0405=high=low".
QString hr(int address, int value)
{
    return QStringLiteral("HR %1=%2").arg(hex4(address), hex4(value));
}

QStringList texts(QWidget *panel)
{
    QStringList out;
    for (const char *name : BoxNames)
        out << box(panel, name)->text();
    return out;
}

// The count of 6 has to equal the number of names in BoxNames, or the comparison with texts()
// fails on length.
QStringList unreadTexts()
{
    QStringList out;
    for (int i = 0; i < 6; ++i)
        out << NoReadingText;
    return out;
}

// Returns the name of the first checked button, or a null string when none is. QString compares
// null and empty as equal, so a row may give "" for no mode.
QString checkedMode(QWidget *panel)
{
    for (const char *name : {"rbOff", "rbRele", "rbPid"}) {
        if (child<QRadioButton>(panel, QLatin1String(name))->isChecked())
            return QLatin1String(name);
    }
    return QString();
}

// Returns false if the recorder does not become idle, so callers wrap it in QVERIFY. A true result
// does not mean that every register was read: after a dropped reply the link is idle too.
bool readTab(PID_Modul &panel, PanelRecorder &link)
{
    button(&panel, "btRead")->click();
    return link.waitIdle();
}

} // namespace

// Before a read no box holds a number and no mode is chosen; a write
// then sends nothing.
void tst_pid_modul::newTabShowsNothing()
{
    PID_Modul panel;
    // The recorder is declared after the panel it is given, so it is destroyed first and does not
    // outlive that panel.
    PanelRecorder link(&panel);
    QCOMPARE(texts(&panel), unreadTexts());
    QCOMPARE(checkedMode(&panel), QString());
    button(&panel, "btWrite")->click();
    QVERIFY(link.packets.isEmpty());
    // Comparing the whole list also proves that the refusal is reported once and that nothing else
    // was reported before it.
    QCOMPARE(link.statuses, QStringList{UnreadWriteText});
}

// Covers one complete read, including the moment while it is still under way.
void tst_pid_modul::read()
{
    PID_Modul panel;
    PanelRecorder link(&panel);
    link.holding = regulator(150, 25, 5, 123, 60, 0, 25, 'R');
    // Holding back the answers freezes the read at its first request, which gives a stable moment
    // to see that writing is disabled.
    link.answering = false;
    button(&panel, "btRead")->click();
    QTRY_COMPARE(link.readUnits.size(), 1);
    QVERIFY(!button(&panel, "btWrite")->isEnabled());
    link.answering = true;
    // The first request arrived while answering was off, so it is answered by hand. The later ones
    // are answered by the recorder itself.
    link.answer(link.readUnits.first());
    QVERIFY(link.waitIdle());

    // The time at 0x404 is asked for before the PWM period at 0x403. Both setpoint words come in
    // one request, so they belong to the same moment.
    QCOMPARE(link.reads, (QStringList{"HR 0400 x1", "HR 0401 x1", "HR 0402 x1", "HR 0404 x1", "HR 0403 x1",
                                      "HR 0405 x2", "HR 0407 x1"}));
    // The module code is announced once per request, hence 7 for the seven reads above.
    QCOMPARE(link.events.count(QStringLiteral("code 40")), 7);
    QVERIFY(button(&panel, "btWrite")->isEnabled());
    // Kp and Kd count in hundredths, Ki in thousandths and PWM in tenths: 150 / 100 is 1.5, 25 /
    // 1000 is 0.025, 5 / 100 is 0.05 and 123 / 10 is 12.3.
    QCOMPARE(box(&panel, "edKp")->value(), 1.5);
    QCOMPARE(box(&panel, "edKi")->value(), 0.025);
    QCOMPARE(box(&panel, "edKd")->value(), 0.05);
    QCOMPARE(box(&panel, "edPwm")->value(), 12.3);
    QCOMPARE(box(&panel, "edTReg")->value(), 60.0);
    QCOMPARE(box(&panel, "edValue")->value(), 25.0);
    QCOMPARE(checkedMode(&panel), QStringLiteral("rbRele"));
    // Filling the boxes from a read must not itself cause a write.
    QVERIFY(link.packets.isEmpty());
}

void tst_pid_modul::shownValues_data()
{
    QTest::addColumn<Image>("image");
    QTest::addColumn<QStringList>("shown");   // Kp, Ki, Kd, PWM, time, setpoint

    // Values beyond a field's limits show as read, not as the nearest limit.
    QTest::newRow("beyond the limits") << regulator(0, 1500, 1000, 1000, 1200, 0, 0x03E7)
                                       << QStringList{"0.00", "1.500", "10.00", "100.0", "1200", "999"};
    // The two words join to 0xFFFFFFFD, which is -3 as a signed number.
    QTest::newRow("negative setpoint") << regulator(1, 1, 1, 10, 1, 0xFFFF, 0xFFFD)
                                       << QStringList{"0.01", "0.001", "0.01", "1.0", "1", "-3"};
    // The setpoint is taken as 24 bits, signed by bit 7 of the word at 0x405. Here 0x12FF keeps
    // 0xFF, and 0xFFFFF6 is -10.
    QTest::newRow("high byte of 0x405 ignored") << regulator(999, 999, 999, 999, 999, 0x12FF, quint16(-10))
                                                << QStringList{"9.99", "0.999", "9.99", "99.9", "999", "-10"};
    // This is the lowest 24-bit value: 0x80 and 0x0000 join to 0x800000, with the sign bit set and
    // all others clear.
    QTest::newRow("setpoint beyond ±999") << regulator(1, 1, 1, 10, 1, 0x0080, 0)
                                          << QStringList{"0.01", "0.001", "0.01", "1.0", "1", "-8388608"};
}

void tst_pid_modul::shownValues()
{
    QFETCH(Image, image);
    QFETCH(QStringList, shown);

    PID_Modul panel;
    PanelRecorder link(&panel);
    link.holding = image;
    QVERIFY(readTab(panel, link));
    // Texts are compared rather than values, so the number of decimals is checked as well: 1500
    // has to show as 1.500, not 1.5.
    QCOMPARE(texts(&panel), shown);
}

void tst_pid_modul::writeBack_data()
{
    QTest::addColumn<Image>("image");
    QTest::addColumn<QList<double>>("entered");   // Kp, Ki, Kd, PWM, time, setpoint; NaN: left as read
    QTest::addColumn<QStringList>("written");

    // NaN can mark an untouched box because it is no possible entry. It is unequal even to itself,
    // so the test has to ask qIsNaN.
    const double asRead = qQNaN();
    // Ki 1500, time 1200 and the setpoint 0x123456 (1193046) lie beyond what may be typed. Written
    // back unchanged, they show that the limits apply to typed values and not to values as read.
    const Image beyond = regulator(150, 1500, 5, 123, 1200, 0x0012, 0x3456, 'P');
    // A changed Kp leaves a running regulator running, and what lies beyond
    // a field's limits goes back as it came.
    QTest::newRow("Kp changed") << beyond << QList<double>{1.23, asRead, asRead, asRead, asRead, asRead}
                                << QStringList{hr(0x400, 123), hr(0x401, 1500), hr(0x402, 5), hr(0x403, 123),
                                               hr(0x404, 1200), "HR 0405=0012=3456", hr(0x407, 'P')};
    // Counts have to be rounded, not cut off: 1.15 * 100 is slightly below 115 in a double and
    // would be cut to 114. A typed -3 fills both setpoint words with its sign, giving FFFF and
    // FFFD.
    QTest::newRow("typed within the limits") << beyond << QList<double>{0.02, 0.007, 1.15, 1.2, 12, -3}
                                      << QStringList{hr(0x400, 2), hr(0x401, 7), hr(0x402, 115), hr(0x403, 12),
                                                     hr(0x404, 12), "HR 0405=FFFF=FFFD", hr(0x407, 'P')};
    // The limits themselves are accepted. 999 is 0x03E7, so the setpoint's high word becomes 0000
    // in place of the 0012 that was read.
    QTest::newRow("upper limits") << beyond << QList<double>{9.99, 0.999, 9.99, 99.9, 999, 999}
                                  << QStringList{hr(0x400, 999), hr(0x401, 999), hr(0x402, 999), hr(0x403, 999),
                                                 hr(0x404, 999), "HR 0405=0000=03E7", hr(0x407, 'P')};
}

void tst_pid_modul::writeBack()
{
    QFETCH(Image, image);
    QFETCH(QList<double>, entered);
    QFETCH(QStringList, written);

    PID_Modul panel;
    PanelRecorder link(&panel);
    link.holding = image;
    QVERIFY(readTab(panel, link));
    // Drops the entries left by the read, so that the comparison below sees the write alone.
    link.events.clear();
    for (int i = 0; i < 6; ++i) {
        if (!qIsNaN(entered.at(i)))
            box(&panel, BoxNames[i])->setValue(entered.at(i));
    }
    button(&panel, "btWrite")->click();
    // The module code has to be announced before the packet goes out, and the whole write has to
    // be one packet.
    QCOMPARE(link.events, (QStringList{"code 40", "packets"}));
    // value(0) gives an empty list if nothing was sent, so the comparison fails with a message
    // instead of an out-of-range access.
    QCOMPARE(link.packets.value(0), written);
}

void tst_pid_modul::typedOutOfRange_data()
{
    // An index into BoxNames.
    QTest::addColumn<int>("field");
    QTest::addColumn<double>("typed");
    QTest::addColumn<QString>("keys");      // typed by keys instead, when given
    QTest::addColumn<QString>("message");

    QTest::newRow("Kp 0") << 0 << 0.0 << "" << "Пропорциональный: Значение вне диапазона 0.01..9.99";
    QTest::newRow("Ki 1.5") << 1 << 1.5 << "" << "Интегральный: Значение вне диапазона 0.001..0.999";
    QTest::newRow("Kd 10") << 2 << 10.0 << "" << "Дифференциальный: Значение вне диапазона 0.01..9.99";
    QTest::newRow("PWM 100") << 3 << 100.0 << "" << "Период ШИМ: Значение вне диапазона 0.1..99.9";
    QTest::newRow("time 0") << 4 << 0.0 << "" << "Время регулирования: Значение вне диапазона 1..999";
    QTest::newRow("setpoint 1000") << 5 << 1000.0 << "" << "Уставка: Значение вне диапазона -999..999";
    // A text the box keeps as typed and cannot take.
    QTest::newRow("Kd between steps") << 2 << 0.0 << "1.005" << "Дифференциальный: Значение не кратно шагу 0.01";
    // A comma is typed as the decimal separator here, a point in the row above. 0.0255 lies within
    // the Ki limits but between the steps 0.025 and 0.026.
    QTest::newRow("Ki between steps") << 1 << 0.0 << "0,0255" << "Интегральный: Значение не кратно шагу 0.001";
}

// A typed value beyond its field's limits or between its steps is refused
// with a message that names the field, nothing is written and the value
// stays as typed.
void tst_pid_modul::typedOutOfRange()
{
    QFETCH(int, field);
    QFETCH(double, typed);
    QFETCH(QString, keys);
    QFETCH(QString, message);

    PID_Modul panel;
    PanelRecorder link(&panel);
    // Every other field is within its limits, so the message can only come from the one box that
    // is changed.
    link.holding = regulator(150, 25, 5, 123, 60, 0, 25);
    QVERIFY(readTab(panel, link));
    QDoubleSpinBox *typedBox = box(&panel, BoxNames[field]);
    if (keys.isEmpty()) {
        // setValue clamps to the range of the box, so that range has to be wider than the
        // permitted one. Otherwise a Kp of 0 would become legal before the write could refuse it.
        typedBox->setValue(typed);
    } else {
        // The program's boxes keep a text they cannot take, as typed.
        DecimalGuard::install();
        // Focus and key input need a window that is really on screen.
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        typedBox->setFocus();
        // With the old number selected, the keys replace it instead of being inserted into it.
        typedBox->selectAll();
        QTest::keyClicks(typedBox, keys);
        // Confirms the starting point: the box still holds an unacceptable text and has not
        // corrected it.
        QVERIFY(!typedBox->hasAcceptableInput());
    }
    const QString shown = typedBox->text();

    ModalDialogHelper dialogs;
    // The answer is arranged before the click, since a modal box can keep click() from returning
    // until it is closed.
    dialogs.answerMessageBox(QMessageBox::Ok);
    button(&panel, "btWrite")->click();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.texts(), QStringList{message});
    QVERIFY(link.packets.isEmpty());
    QCOMPARE(box(&panel, BoxNames[field])->text(), shown);
    // One refused write raises one message and no second dialog.
    QVERIFY(dialogs.unexpected().isEmpty());
}

// Each row gives the mode word read, the button it should check, the buttons then clicked and the
// word expected in the write.
void tst_pid_modul::modeLetter_data()
{
    QTest::addColumn<int>("read");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<int>("letter");

    QTest::newRow("as read, off") << int('L') << "rbOff" << QStringList() << int('L');
    QTest::newRow("as read, PID") << int('P') << "rbPid" << QStringList() << int('P');
    QTest::newRow("relay chosen") << int('P') << "rbPid" << QStringList{"rbRele"} << int('R');
    // Only the last choice counts: the click on rbPid leaves no trace in the packet.
    QTest::newRow("PID, then off") << int('R') << "rbRele" << QStringList{"rbPid", "rbOff"} << int('L');
    // 0x41 matches none of 'L', 'R' and 'P', so no button is checked, yet the word itself is kept
    // for the write.
    QTest::newRow("unknown word goes back") << 0x41 << "" << QStringList() << 0x41;
}

void tst_pid_modul::modeLetter()
{
    QFETCH(int, read);
    QFETCH(QString, shown);
    QFETCH(QStringList, clicks);
    QFETCH(int, letter);

    PID_Modul panel;
    PanelRecorder link(&panel);
    link.holding = regulator(150, 25, 5, 123, 60, 0, 25, quint16(read));
    QVERIFY(readTab(panel, link));
    QCOMPARE(checkedMode(&panel), shown);
    for (const QString &name : clicks)
        child<QRadioButton>(&panel, name)->click();
    button(&panel, "btWrite")->click();
    // The mode is entry 6: five single registers come first, then the setpoint as one entry for
    // its two words.
    QCOMPARE(link.packets.value(0).value(6), hr(0x407, letter));
}

// A read that never comes, or fails, leaves what it should have filled
// unread (also what an earlier read had shown); a write is then refused.
void tst_pid_modul::failedReadsShowUnread()
{
    PID_Modul panel;
    PanelRecorder link(&panel);
    link.holding = regulator(150, 25, 5, 123, 60, 0, 25);
    QVERIFY(readTab(panel, link));
    // The reply for Kd is dropped, so the read ends there and the four later requests are not
    // sent.
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x402, PanelRecorder::Drop);
    link.reads.clear();
    QVERIFY(readTab(panel, link));
    QCOMPARE(link.reads, (QStringList{"HR 0400 x1", "HR 0401 x1", "HR 0402 x1"}));
    QVERIFY(!button(&panel, "btWrite")->isEnabled());
    // Kp and Ki were answered again before the drop, yet they show as unread too: a broken-off
    // read leaves no partial result.
    QCOMPARE(texts(&panel), unreadTexts());
    QCOMPARE(checkedMode(&panel), QString());

    // A module exception: the read goes on and shows the rest.
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x402, PanelRecorder::Fail);
    link.reads.clear();
    link.statuses.clear();
    QVERIFY(readTab(panel, link));
    QCOMPARE(link.reads.size(), 7);
    // The status names the failed register, so the user can tell which value is missing.
    QVERIFY(link.statuses.last().contains(QStringLiteral("0x0402")));
    QCOMPARE(texts(&panel), (QStringList{"1.50", "0.025", NoReadingText, "12.3", "60", "25"}));
    QCOMPARE(checkedMode(&panel), QStringLiteral("rbPid"));
    // The button is enabled after a completed read even though Kd is missing. The refusal happens
    // in the write itself.
    QVERIFY(button(&panel, "btWrite")->isEnabled());
    button(&panel, "btWrite")->click();
    QVERIFY(link.packets.isEmpty());
    QCOMPARE(link.statuses.last(), UnreadWriteText);

    // Once the replies are normal again, one full read is enough to make writing possible.
    link.clearReplies();
    link.reads.clear();
    QVERIFY(readTab(panel, link));
    QCOMPARE(link.reads.size(), 7);
    button(&panel, "btWrite")->click();
    QCOMPARE(link.packets.size(), 1);
}

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included below, after the class.
QTEST_MAIN(tst_pid_modul)
#include "tst_pid_modul.moc"
