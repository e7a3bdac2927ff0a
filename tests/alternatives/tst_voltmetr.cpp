/*
 * Drives a VoltMetr form the way a user does, through its combo boxes, coefficient field, radio
 * buttons and lamps, and reads back the text it shows. The stored 32-bit value and the settings
 * are separate: width, mode, divider and coefficient decide how the value is turned into text, so
 * the same text must come out whichever is set first. The lamps are a third part: they follow
 * setData() but not the 16- and 8-bit setters, and a click on one of the lower 16 changes the
 * value.
 */
#include <QtTest>

#include <QComboBox>
#include <QLCDNumber>
#include <QLineEdit>
#include <QRadioButton>

#include "qledlabel.h"
#include "voltmetr.h"

class tst_voltmetr : public QObject
{
    Q_OBJECT

private slots:
    void form();
    void shownText_data();
    void shownText();
    void koeffField();
    void lamps();

private:
    static void choose(VoltMetr &m, const QString &mode, int bits, int div, const QString &koeff);
};

static const QString Dashes = QStringLiteral("----------");

// Stops the whole run when the name is unknown: qFatal() ends the program, so callers may use the
// result without a null check.
template <class T>
static T *child(QWidget &w, const char *name)
{
    T *c = w.findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no child %s", name);
    return c;
}

// Sets width, divider and coefficient first and clicks the mode button last. A click also reaches
// a button that is already checked, as rbUnSig is in a new form.
void tst_voltmetr::choose(VoltMetr &m, const QString &mode, int bits, int div, const QString &koeff)
{
    child<QComboBox>(m, "cbBits")->setCurrentIndex(bits);
    child<QComboBox>(m, "cbDiv")->setCurrentIndex(div);
    child<QLineEdit>(m, "edKoeff")->setText(koeff);
    QTest::mouseClick(m.findChild<QRadioButton *>(mode), Qt::LeftButton);
}

void tst_voltmetr::form()
{
    VoltMetr m;
    QCOMPARE(m.windowTitle(), QStringLiteral("Измеритель аналоговых величин"));
    QCOMPARE(m.objectName(), QStringLiteral("VoltMetr"));
    QVERIFY(child<QRadioButton>(m, "rbUnSig")->isChecked());
    QCOMPARE(child<QLCDNumber>(m, "lcdValue")->digitCount(), 11);
    QCOMPARE(child<QLineEdit>(m, "edKoeff")->text(), QStringLiteral("1"));
    QCOMPARE(child<QComboBox>(m, "cbEdi")->count(), 5);
    for (unsigned i = 0; i < 32; ++i) {
        QCOMPARE(m.led(i)->text(), QString::number(i));
        QCOMPARE(m.led(i)->state(), i < 16 ? int(QLedLabel::StateOff) : int(QLedLabel::StateDisabled));
    }
}

void tst_voltmetr::shownText_data()
{
    QTest::addColumn<uint>("data");
    QTest::addColumn<int>("bits"); // cbBits index: 0 32, 1 16, 2 8 bits
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("div"); // cbDiv index: 1, 0.1, 0.01, 0.001
    QTest::addColumn<QString>("koeff");
    QTest::addColumn<QString>("shown");

    QTest::newRow("unsigned") << 0x8001u << 0 << "rbUnSig" << 0 << "1" << "32769";
    // 0x8001 is 32769. Read as signed 16 bits it is 32769 - 65536 = -32767, while in 32 bits its
    // top bit is clear and it stays 32769.
    QTest::newRow("signed 16") << 0x8001u << 1 << "rbSig" << 0 << "1" << "-32767";
    QTest::newRow("signed 32 of 16-bit word") << 0x8001u << 0 << "rbSig" << 0 << "1" << "32769";
    QTest::newRow("hex") << 0x8001u << 1 << "rbHex" << 0 << "1" << "8001";
    // -32767 * 0.5 = -16383.5: rbFlt reads the value as signed, and the coefficient may have a
    // point or a comma.
    QTest::newRow("scaled point") << 0x8001u << 1 << "rbFlt" << 0 << "0.5" << "-16383.5";
    QTest::newRow("scaled comma") << 0x8001u << 1 << "rbFlt" << 0 << "0,5" << "-16383.5";
    // With 8 bits just the low byte of 0x1FF counts: 0xFF is -1 signed and 255 unsigned.
    QTest::newRow("8 bits signed") << 0x1FFu << 2 << "rbSig" << 0 << "1" << "-1";
    QTest::newRow("8 bits unsigned") << 0x1FFu << 2 << "rbUnSig" << 0 << "1" << "255";
    QTest::newRow("8 bits hex") << 0x1FFu << 2 << "rbHex" << 0 << "1" << "FF";
    QTest::newRow("divider 0.01") << 250u << 0 << "rbFlt" << 2 << "1" << "2.5";
    QTest::newRow("divider 0.001") << 0xFFFFu << 1 << "rbFlt" << 3 << "1" << "-0.001";
    QTest::newRow("coefficient not a number") << 250u << 0 << "rbFlt" << 0 << "abc" << Dashes;
    QTest::newRow("coefficient ignored unsigned") << 250u << 0 << "rbUnSig" << 0 << "abc" << "250";
    QTest::newRow("coefficient ignored hex") << 250u << 0 << "rbHex" << 0 << "abc" << "FA";
    QTest::newRow("all ones unsigned") << 0xFFFFFFFFu << 0 << "rbUnSig" << 0 << "1" << "4294967295";
    QTest::newRow("all ones hex") << 0xFFFFFFFFu << 0 << "rbHex" << 0 << "1" << "FFFFFFFF";
    QTest::newRow("all ones signed") << 0xFFFFFFFFu << 0 << "rbSig" << 0 << "1" << "-1";
    QTest::newRow("most negative") << 0x80000000u << 0 << "rbSig" << 0 << "1" << "-2147483648";
    QTest::newRow("ten digits negative") << 0xC4653600u << 0 << "rbSig" << 0 << "1" << "-1000000000";
    // The scaled mode has room for ten characters: 2147483647 * 10 has eleven digits and
    // -2147483648 eleven characters, so both give dashes, although rbSig shows the second.
    // Decimals are cut instead, as 0.333333333333 becomes 0.33333333, also ten characters.
    QTest::newRow("scaled overflow") << 0x7FFFFFFFu << 0 << "rbFlt" << 0 << "10" << Dashes;
    QTest::newRow("scaled eleven digits") << 0x80000000u << 0 << "rbFlt" << 0 << "1" << Dashes;
    QTest::newRow("scaled ten digits") << 0x7FFFFFFFu << 0 << "rbFlt" << 0 << "1" << "2147483647";
    QTest::newRow("scaled decimals cut") << 1u << 0 << "rbFlt" << 0 << "0.333333333333" << "0.33333333";
    // 1e400 is beyond the largest double, about 1.8e308, so there is no finite result to show.
    QTest::newRow("scaled infinite") << 1u << 0 << "rbFlt" << 0 << "1e400" << Dashes;
}

void tst_voltmetr::shownText()
{
    QFETCH(uint, data);
    QFETCH(int, bits);
    QFETCH(QString, mode);
    QFETCH(int, div);
    QFETCH(QString, koeff);
    QFETCH(QString, shown);

    VoltMetr m;
    choose(m, mode, bits, div, koeff);
    m.setData(data);
    QCOMPARE(m.displayText(), shown);
    // The value keeps all its bits whatever the width: with 0x1FF in 8 bits it is still 0x1FF.
    QCOMPARE(m.value(), quint32(data));
    // The display shows the whole text: it drops the leftmost characters
    // (the sign first) of a text longer than its digits.
    auto *lcd = child<QLCDNumber>(m, "lcdValue");
    QVERIFY2(lcd->digitCount() >= shown.size(), qPrintable(shown));
    bool number = false;
    const double value = shown.toDouble(&number);
    // Dashes are no number and are skipped. Hex text such as 8001 would parse as a decimal number,
    // so the display's mode is asked too.
    if (number && lcd->mode() == QLCDNumber::Dec)
        QVERIFY(!lcd->checkOverflow(value));

    // The same reached the other way round: value first, then the settings.
    VoltMetr other;
    other.setData(data);
    choose(other, mode, bits, div, koeff);
    QCOMPARE(other.displayText(), shown);

    // The units change nothing.
    child<QComboBox>(m, "cbEdi")->setCurrentIndex(2);
    QCOMPARE(m.displayText(), shown);
}

void tst_voltmetr::koeffField()
{
    VoltMetr m;
    auto *ed = child<QLineEdit>(m, "edKoeff");
    choose(m, QStringLiteral("rbFlt"), 0, 0, QStringLiteral("2"));
    m.setData(21);
    QCOMPARE(m.displayText(), QStringLiteral("42"));
    QVERIFY(ed->styleSheet().isEmpty());

    ed->setText(QStringLiteral("2x"));
    QCOMPARE(m.displayText(), Dashes);
    QVERIFY(ed->styleSheet().contains(QLatin1String("background-color")));

    // Spaces around the number and a comma are accepted: 21 * 1.5 = 31.5, and the mark of the bad
    // input goes away.
    ed->setText(QStringLiteral(" 1,5 "));
    QCOMPARE(m.displayText(), QStringLiteral("31.5"));
    QVERIFY(ed->styleSheet().isEmpty());

    // The coefficient is still 1.5 and the width 32 bits, so 0xFFFE is 65534 and gives 98301.
    // setData8() replaces the whole value and not just its low byte: 254 * 1.5 = 381, where 0xFFFE
    // with a new low byte would give 98301 again.
    m.setData16(0xFFFE);
    QCOMPARE(m.displayText(), QStringLiteral("98301"));
    m.setData8(0xFE);
    QCOMPARE(m.displayText(), QStringLiteral("381"));
}

void tst_voltmetr::lamps()
{
    VoltMetr m;
    QSignalSpy changed(&m, &VoltMetr::changeDataValue);
    QTest::mouseClick(m.led(0), Qt::LeftButton);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m.value(), 0x1u);
    QTest::mouseClick(m.led(15), Qt::LeftButton);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(m.value(), 0x8001u);
    QCOMPARE(m.displayText(), QStringLiteral("32769"));

    // A gray lamp is no bit: the value stays, the owner is told.
    QTest::mouseClick(m.led(20), Qt::LeftButton);
    QCOMPARE(m.led(20)->state(), int(QLedLabel::StateDisabled));
    QCOMPARE(m.value(), 0x8001u);
    QCOMPARE(changed.count(), 3);

    // Lamps only: the value and the display stay.
    m.setDataLed(5);
    for (unsigned i = 0; i < 16; ++i)
        QCOMPARE(m.led(i)->isOn(), i == 0 || i == 2);
    QCOMPARE(m.value(), 0x8001u);
    QCOMPARE(m.displayText(), QStringLiteral("32769"));
    QCOMPARE(changed.count(), 3);

    // setData lights the low 16 bits; the 16- and 8-bit setters leave the lamps.
    m.setData(0x12345);
    for (unsigned i = 0; i < 16; ++i)
        QCOMPARE(m.led(i)->isOn(), bool((0x2345u >> i) & 1u));
    m.setData16(0);
    QCOMPARE(m.led(0)->isOn(), true);
    // Still the three signals of the three clicks: the setters used above send no changeDataValue.
    QCOMPARE(changed.count(), 3);
}

QTEST_MAIN(tst_voltmetr)
#include "tst_voltmetr.moc"
