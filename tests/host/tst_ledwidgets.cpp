/*
 * Drives the lamp widgets and the tag button through their public calls and through simulated
 * mouse clicks, then checks the results. Most checks come back to two observable things: the
 * stored state number and the style sheet, which colourOf turns into a colour name. State 0 is the
 * lit state and 1 the unlit one, so a lit label lamp is green and an unlit one blue; 2 is gray.
 * Several slots take their rows from a matching _data slot. Tests that click go through the shared
 * click helper, which shows the window first.
 */
#include <QtTest>

#include <QHBoxLayout>

#include <QGroupBox>

#include "qleddata.h"
#include "qledlabel.h"
#include "qledline.h"
#include "qledpasive.h"
#include "qtagbutton.h"

// The lamp looks, as the widgets must show them.
static const QString Blue = QStringLiteral(
    "color: white;border-radius: 5;background-color: qlineargradient(spread:pad, x1:0.232, "
    "y1:0.272, x2:0.98, y2:0.959773, stop:0 rgba(0, 110, 200, 255), stop:1 rgba(0, 70,168, 255))");
static const QString Gray = QStringLiteral("color: black;border-radius: 5;background-color: darkGray");

// Blue and gray must equal the whole sheet, character for character, while green and orange are
// recognised by their text colour, gradient line and both colour stops. An unmatched sheet comes
// back inside the result, so a failed comparison prints the actual style.
static QString colourOf(const QString &style)
{
    if (style == Blue)
        return QStringLiteral("blue");
    if (style == Gray)
        return QStringLiteral("gray");
    if (style.startsWith(QLatin1String("color: black;border-radius: 5;"))
        && style.contains(QLatin1String("x1:0.145, y1:0.16, x2:1, y2:1"))
        && style.contains(QLatin1String("stop:0 rgba(138, 240, 87, 255)"))
        && style.contains(QLatin1String("stop:1 rgba(32, 152, 15, 255)"))
        && style.endsWith(QLatin1String(");")))
        return QStringLiteral("green");
    // Orange has the same gradient line as blue, so the black text and the two stops are what tell
    // them apart.
    if (style.startsWith(QLatin1String("color: black;border-radius: 5;"))
        && style.contains(QLatin1String("x1:0.232, y1:0.272, x2:0.98, y2:0.959773"))
        && style.contains(QLatin1String("stop:0 rgba(240, 180, 100, 255)"))
        && style.contains(QLatin1String("stop:1 rgba(200, 100, 30, 255)")))
        return QStringLiteral("orange");
    return QStringLiteral("unknown: ") + style;
}

class tst_ledwidgets : public QObject
{
    Q_OBJECT

private slots:
    void constructors_data();
    void constructors();
    void setStateColours_data();
    void setStateColours();
    void ledLabelClick_data();
    void ledLabelClick();
    void ledPasiveToggle();
    void ledDataNumbers();
    void ledDataBlockAndClick();
    void ledLine();
    void ledLineClickAndBadIndex();
    void tagButton();

private:
    void click(QWidget *w);
};

// Clicks the centre of w with the left button, as a user would.
void tst_ledwidgets::click(QWidget *w)
{
    QWidget *top = w->window();
    // The window is shown on the first click only; a second click on the same lamp finds it
    // visible and goes straight to the mouse event.
    if (!top->isVisible()) {
        top->show();
        QVERIFY(QTest::qWaitForWindowExposed(top));
    }
    QTest::mouseClick(w, Qt::LeftButton);
}

// Each row names a constructor through "kind" and gives the state, look and size a fresh lamp must
// have.
void tst_ledwidgets::constructors_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QSize>("size");
    // True when the maximum size must equal the minimum, false when the lamp must be able to grow.
    QTest::addColumn<bool>("fixed");

    // The label and value lamps start in state 1 when built from a parent alone but in state 2
    // when given a size; the pasive lamp starts in 2 either way.
    QTest::newRow("label(parent)") << "label" << 1 << "blue" << QSize(40, 40) << true;
    QTest::newRow("label(size)") << "label16" << 2 << "gray" << QSize(16, 16) << true;
    QTest::newRow("pasive(parent)") << "pasive" << 2 << "gray" << QSize(40, 40) << true;
    QTest::newRow("pasive(size)") << "pasive10" << 2 << "gray" << QSize(10, 10) << true;
    QTest::newRow("pasive(w,h)") << "pasive30x12" << 2 << "gray" << QSize(30, 12) << true;
    // A value lamp widens to the value it shows.
    QTest::newRow("data(parent)") << "data" << 1 << "blue" << QSize(40, 40) << false;
    QTest::newRow("data(size)") << "data24" << 2 << "gray" << QSize(24, 24) << false;
    QTest::newRow("data(w,h)") << "data50x20" << 2 << "gray" << QSize(50, 20) << false;
}

// Builds one lamp per row. state() is read through the concrete type, because QLabel has no such
// method; parent, style and size are then checked through the shared QLabel pointer.
void tst_ledwidgets::constructors()
{
    QFETCH(QString, kind);
    QFETCH(int, state);
    QFETCH(QString, colour);
    QFETCH(QSize, size);
    QFETCH(bool, fixed);

    // The parent owns the lamp and deletes it at the end of the row, also when a check returns
    // early.
    QWidget parent;
    QLabel *w = nullptr;
    // No row expects -1, so a branch that failed to read the state would show up in the
    // comparison.
    int actualState = -1;
    if (kind == "label") {
        auto *l = new QLedLabel(&parent);
        actualState = l->state();
        w = l;
    } else if (kind == "label16") {
        auto *l = new QLedLabel(16, &parent);
        actualState = l->state();
        w = l;
    } else if (kind == "pasive") {
        auto *l = new QLedPasive(&parent);
        actualState = l->state();
        w = l;
    } else if (kind == "pasive10") {
        auto *l = new QLedPasive(10, &parent);
        actualState = l->state();
        w = l;
    } else if (kind == "pasive30x12") {
        auto *l = new QLedPasive(30, 12, &parent);
        actualState = l->state();
        w = l;
    } else if (kind == "data") {
        auto *l = new QLedData(&parent);
        actualState = l->state();
        QCOMPARE(l->data(), 0);
        QVERIFY(!l->isBlocked());
        w = l;
    } else if (kind == "data24") {
        auto *l = new QLedData(24, &parent);
        actualState = l->state();
        w = l;
    } else {
        // Takes the "data50x20" row, and would also take a misspelt kind, so a new kind needs its
        // own branch above.
        auto *l = new QLedData(50, 20, &parent);
        actualState = l->state();
        w = l;
    }
    QCOMPARE(w->parent(), &parent);
    QCOMPARE(actualState, state);
    QCOMPARE(colourOf(w->styleSheet()), colour);
    QCOMPARE(w->minimumSize(), size);
    // A fixed lamp has equal minimum and maximum. A value lamp must have room to grow in both
    // directions, or a long number would be cut off.
    if (fixed)
        QCOMPARE(w->maximumSize(), size);
    else
        QVERIFY(w->maximumWidth() > size.width() && w->maximumHeight() > size.height());
}

// Six rows for each of the three lamp kinds: the states 0, 1, 2 and the out-of-range 5, then both
// bool calls.
void tst_ledwidgets::setStateColours_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("state");   // -1: setState(false), -2: setState(true)
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("colour"); // "keep": the look before the call

    // c0 and c1 are the looks for states 0 and 1; other is the look for state 5. The value lamp
    // ignores an unknown state in its look but still stores the number.
    const struct { const char *kind; const char *c0; const char *c1; const char *other; } kinds[] = {
        {"label", "green", "blue", "gray"},
        {"pasive", "green", "orange", "gray"},
        {"data", "orange", "blue", "keep"},
    };
    for (const auto &k : kinds) {
        const QString name = QString::fromLatin1(k.kind);
        QTest::addRow("%s 0", k.kind) << name << 0 << 0 << QString::fromLatin1(k.c0);
        QTest::addRow("%s 1", k.kind) << name << 1 << 1 << QString::fromLatin1(k.c1);
        QTest::addRow("%s 2", k.kind) << name << 2 << 2 << QStringLiteral("gray");
        QTest::addRow("%s 5", k.kind) << name << 5 << 5 << QString::fromLatin1(k.other);
        // The bool and the stored number run opposite ways: setState(true) stores 0 and
        // setState(false) stores 1.
        QTest::addRow("%s true", k.kind) << name << -2 << 0 << QString::fromLatin1(k.c0);
        QTest::addRow("%s false", k.kind) << name << -1 << 1 << QString::fromLatin1(k.c1);
    }
}

// Applies the same call to all three lamps but checks just the one the row names.
void tst_ledwidgets::setStateColours()
{
    QFETCH(QString, kind);
    QFETCH(int, state);
    QFETCH(int, stored);
    QFETCH(QString, colour);

    QLedLabel label;
    QLedPasive pasive;
    QLedData data;
    QLabel *w = kind == "label" ? static_cast<QLabel *>(&label)
              : kind == "pasive" ? static_cast<QLabel *>(&pasive)
                                 : static_cast<QLabel *>(&data);
    // Start from the gray look, so a kept look is told apart.
    label.setState(QLedLabel::StateDisabled);
    pasive.setState(QLedPasive::StateDisabled);
    data.setState(QLedData::StateDisabled);
    // Taken after the gray state is set, so for "data 5" the expected look is gray although the
    // stored state is 5.
    const QString before = w->styleSheet();

    // Negative codes pick the bool overload and the others the enum overload. For example -2 gives
    // on = true, which must be stored as 0.
    if (state < 0) {
        const bool on = state == -2;
        label.setState(on);
        pasive.setState(on);
        data.setState(on);
    } else {
        label.setState(QLedLabel::State(state));
        pasive.setState(QLedPasive::State(state));
        data.setState(QLedData::State(state));
    }

    const int actual = kind == "label" ? label.state() : kind == "pasive" ? pasive.state() : data.state();
    QCOMPARE(actual, stored);
    if (colour == "keep")
        QCOMPARE(w->styleSheet(), before);
    else
        QCOMPARE(colourOf(w->styleSheet()), colour);
    // isOn() must be true for state 0 alone, so states 2 and 5 count as off. The value lamp is
    // left out of this check.
    if (kind != "data")
        QCOMPARE(kind == "label" ? label.isOn() : pasive.isOn(), stored == 0);
}

// A click swaps 0 and 1, leaves 2 as it is and turns an unknown state such as 3 into 0.
void tst_ledwidgets::ledLabelClick_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::addColumn<QString>("colour");

    QTest::newRow("green to blue") << 0 << 1 << "blue";
    QTest::newRow("blue to green") << 1 << 0 << "green";
    QTest::newRow("gray stays") << 2 << 2 << "gray";
    QTest::newRow("other to green") << 3 << 0 << "green";
}

void tst_ledwidgets::ledLabelClick()
{
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(QString, colour);

    QWidget top;
    auto *led = new QLedLabel(&top);
    led->setId(7);
    led->setState(QLedLabel::State(before));
    // The spy is created after setState, so the counts below cover the clicks alone.
    QSignalSpy spy(led, &QLedLabel::changeState);

    click(led);
    QCOMPARE(led->state(), after);
    QCOMPARE(colourOf(led->styleSheet()), colour);
    // The signal is expected on the gray row too: a disabled lamp keeps its state but still
    // reports the click with its id.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toUInt(), 7u);

    // A second click toggles back (or leaves a disabled lamp alone) and
    // reports again.
    click(led);
    // Worked from the first result: a lamp that began at 3 went to 0, so the second click must
    // give 1.
    QCOMPARE(led->state(), before == 2 ? 2 : (after == 0 ? 1 : 0));
    QCOMPARE(spy.count(), 2);
}

// toggle() goes to 1 from any state tried here except 1 itself, which goes to 0. So gray (2) and
// the unknown 7 both become 1, unlike a clicked label lamp, where 3 becomes 0.
void tst_ledwidgets::ledPasiveToggle()
{
    QLedPasive led(10, nullptr);
    QCOMPARE(led.state(), 2);
    const int expected[] = {1, 0, 1, 0};
    const char *colours[] = {"orange", "green", "orange", "green"};
    for (int i = 0; i < 4; ++i) {
        led.toggle();
        QCOMPARE(led.state(), expected[i]);
        QCOMPARE(colourOf(led.styleSheet()), QString::fromLatin1(colours[i]));
    }
    led.setState(QLedPasive::State(7));
    led.toggle();
    QCOMPARE(led.state(), 1);
}

// Checks that the number and its text stay in step for decimal and hex input, then that the lamp
// widens to its text.
void tst_ledwidgets::ledDataNumbers()
{
    QLedData led;
    led.setData(-42);
    QCOMPARE(led.data(), -42);
    QCOMPARE(led.text(), QStringLiteral("-42"));

    // The hex form keeps the low 16 bits: -1 becomes 0xFFFF, which is 65535, and 0x12ABCD below
    // loses its 0x12. Digits are upper case without zero padding, so 10 prints as "0xA".
    led.setDataHex(-1);
    QCOMPARE(led.data(), 65535);
    QCOMPARE(led.text(), QStringLiteral("0xFFFF"));
    led.setDataHex(10);
    QCOMPARE(led.data(), 10);
    QCOMPARE(led.text(), QStringLiteral("0xA"));
    led.setDataHex(0x12ABCD);
    QCOMPARE(led.data(), 0xABCD);
    QCOMPARE(led.text(), QStringLiteral("0xABCD"));
    led.setDataHex(0);
    QCOMPARE(led.text(), QStringLiteral("0x0"));

    // In a layout the lamp is as wide as its value, at least its size.
    QWidget row;
    auto *layout = new QHBoxLayout(&row);
    auto *lamp = new QLedData(40, &row);
    layout->addWidget(lamp);
    // The larger font makes the text wider, so that the width check does not rest on the 40 pixel
    // minimum alone.
    QFont large = lamp->font();
    large.setPointSize(24);
    lamp->setFont(large);
    lamp->setDataHex(0x60A);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    // Retried through the event loop, since the layout may settle only after the window is
    // exposed.
    QTRY_VERIFY(lamp->width() >= lamp->fontMetrics().horizontalAdvance(lamp->text()));
    QCOMPARE(lamp->height(), qMax(40, lamp->sizeHint().height()));
}

// Follows one value lamp through blocking, clicks and unblocking. The stored number and the shown
// text part ways here: "Block" is shown while 25 is still kept.
void tst_ledwidgets::ledDataBlockAndClick()
{
    QWidget top;
    auto *led = new QLedData(&top);
    led->setId(3);
    led->setData(25);
    QSignalSpy spy(led, &QLedData::changeState);

    led->setBlock(true);
    QVERIFY(led->isBlocked());
    QCOMPARE(led->state(), 0);
    QCOMPARE(colourOf(led->styleSheet()), QStringLiteral("orange"));
    QCOMPARE(led->text(), QStringLiteral("Block"));

    led->setData(99);   // ignored while blocked
    QCOMPARE(led->data(), 25);
    QCOMPARE(led->text(), QStringLiteral("Block"));

    // The signal carries the id and the kept number, 25, not the text on the lamp.
    click(led);         // a click reports, also while blocked, and changes nothing
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 3);
    QCOMPARE(spy.at(0).at(1).toInt(), 25);
    QCOMPARE(led->state(), 0);
    QCOMPARE(led->text(), QStringLiteral("Block"));

    led->setDataHex(0x1F); // taken while blocked
    QCOMPARE(led->data(), 0x1F);
    QCOMPARE(led->text(), QStringLiteral("0x1F"));

    // Unblocking shows "UnBlock" and not the number, which returns with the next setData.
    led->setBlock(false);
    QCOMPARE(led->state(), 1);
    QCOMPARE(colourOf(led->styleSheet()), QStringLiteral("blue"));
    QCOMPARE(led->text(), QStringLiteral("UnBlock"));
    led->setData(8);
    QCOMPARE(led->text(), QStringLiteral("8"));

    // A click on an unblocked value lamp reports as well but does not toggle it: the state stays
    // 1.
    click(led);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(1).toInt(), 8);
    QCOMPARE(led->state(), 1);
}

// Checks that lamps, mask and group title agree, where lamp i stands for bit i of the mask.
void tst_ledwidgets::ledLine()
{
    QLedLine line(3);
    QCOMPARE(line.groupBox()->title(), QStringLiteral("Цифровые выходы"));
    // Lamps start unlit, each labelled and identified by its bit number.
    for (int i = 0; i < 3; ++i) {
        QLedLabel *led = line.led(i);
        QVERIFY(led);
        QCOMPARE(led->parentWidget(), line.groupBox());
        QCOMPARE(led->text(), QString::number(i));
        QCOMPARE(led->id(), uint(i));
        QCOMPARE(led->state(), 1);
        QCOMPARE(led->size(), QSize(40, 40));
    }

    // 6 is binary 110, so lamps 1 and 2 light and lamp 0 does not. The title repeats the mask in
    // decimal and, after the dollar sign, in hex.
    line.setMask(6);
    QVERIFY(!line.isOn(0));
    QVERIFY(line.isOn(1));
    QVERIFY(line.isOn(2));
    QCOMPARE(colourOf(line.led(0)->styleSheet()), QStringLiteral("blue"));
    QCOMPARE(colourOf(line.led(1)->styleSheet()), QStringLiteral("green"));
    QCOMPARE(line.mask(), 6);
    QCOMPARE(line.groupBox()->title(), QStringLiteral("Цифровые выходы (6) $6"));

    // Lamp 0 is the rightmost, as the lowest bit of a written number. With a step of 60 and three
    // lamps, lamp i stands at 10 + (2 - i) * 60, giving 130, 70 and 10.
    line.moveLeds(10, 20);
    QCOMPARE(line.led(0)->pos(), QPoint(130, 20));
    QCOMPARE(line.led(1)->pos(), QPoint(70, 20));
    QCOMPARE(line.led(2)->pos(), QPoint(10, 20));

    // setState changes a lamp but leaves the title until the next refresh.
    line.setState(0, true);
    QVERIFY(line.isOn(0));
    QCOMPARE(line.groupBox()->title(), QStringLiteral("Цифровые выходы (6) $6"));
    // checkState() rebuilds mask and title from the lamps: 6 with bit 0 added is 7.
    line.checkState();
    QCOMPARE(line.mask(), 7);
    QCOMPARE(line.groupBox()->title(), QStringLiteral("Цифровые выходы (7) $7"));

    // Wide lines: bit 31 never lights a lamp, and a big mask prints in hex.
    QLedLine wide(32);
    // Bits 30 and 0 to 4 survive: 1073741824 + 31 = 1073741855, or 0x4000001F.
    wide.setMask(int(0x80000000u | 0x40000000u | 0x1Fu));
    QVERIFY(wide.isOn(30));
    QVERIFY(!wide.isOn(31));
    QCOMPARE(wide.mask(), 0x4000001F);
    QCOMPARE(wide.groupBox()->title(), QStringLiteral("Цифровые выходы (1073741855) $4000001F"));
}

void tst_ledwidgets::ledLineClickAndBadIndex()
{
    QLedLine line(4);
    line.setMask(1);
    // A click refreshes mask and title by itself, without checkState(): 1 plus bit 2 makes 5.
    click(line.led(2));
    QVERIFY(line.isOn(2));
    QCOMPARE(line.mask(), 5);
    QCOMPARE(line.groupBox()->title(), QStringLiteral("Цифровые выходы (5) $5"));

    // Indices outside the lamps do nothing.
    line.setState(4, true);
    line.setState(-1, QLedLabel::StateOn);
    line.setState(127, false);
    QVERIFY(!line.isOn(4));
    QVERIFY(!line.isOn(-1));
    // An index without a lamp gives a null pointer, so callers must test the result of led().
    QVERIFY(!line.led(4));
    QVERIFY(!line.led(-128));
    line.checkState();
    QCOMPARE(line.mask(), 5);

    // A count of zero or below gives a line without lamps; the calls on it must still work, and
    // the mask stays 0 whatever is set.
    QLedLine empty(0);
    QLedLine negative(-3);
    QVERIFY(!empty.led(0));
    QVERIFY(!negative.led(0));
    empty.setMask(0xFF);
    negative.moveLeds(0, 0);
    QCOMPARE(empty.mask(), 0);
    QCOMPARE(empty.groupBox()->title(), QStringLiteral("Цифровые выходы (0) $0"));
    QCOMPARE(negative.findChildren<QLedLabel *>().size(), 0);
}

// The tag starts at 0 and must hold the full 16-bit range, hence 0xFFFF.
void tst_ledwidgets::tagButton()
{
    QWidget top;
    auto *a = new QTagButton(&top);
    auto *b = new QTagButton(&top);
    QCOMPARE(a->tag, quint16(0));
    a->tag = 1;
    b->tag = 0xFFFF;

    // One slot serves both buttons and tells them apart by the sender's tag.
    QList<quint16> pressed;
    // Serves as the context of the connections. The button is captured by value, because the loop
    // variable is gone when the click comes.
    QObject receiver;
    for (QTagButton *button : {a, b})
        connect(button, &QPushButton::clicked, &receiver, [&pressed, button]() { pressed << button->tag; });
    click(b);
    click(a);
    // The tags must come in click order, b before a. The extra parentheses keep the macro from
    // splitting the list at its comma.
    QCOMPARE(pressed, (QList<quint16>{0xFFFF, 1}));
}

// Supplies main() with an application object, which widgets need. The class is declared in a .cpp,
// so its moc output has to be included below.
QTEST_MAIN(tst_ledwidgets)
#include "tst_ledwidgets.moc"
