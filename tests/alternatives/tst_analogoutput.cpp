/*
 * Drives the analog output box through its child widgets, found by object name, and reads the
 * result back from the text of each output's own edit. The choice in the output list decides which
 * output the slider feeds, and the other output must keep its text. Signal spies confirm that the
 * remaining controls ask for no reading or writing. Each test builds its own box, so the tests
 * share no state and may run in any order.
 */
#include <QtTest>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include "analogoutput.h"
#include "dialogfixture.h"
#include "lcdstyles.h"
#include "rangedata.h"

// The analog output box: one selector per output, fed by the slider for
// the chosen output; the box itself sends nothing.
class tst_analogoutput : public QObject
{
    Q_OBJECT

private slots:
    void layout();
    void sliderFeedsChosenOutput();
    void controlsChangeNothing();
    void readWindow();
    void noOutputs();
};

// Output n must exist: the pointer is used unchecked, and output() gives null past the last one.
static QString shown(const AnalogOutput &box, unsigned n)
{
    return box.output(n)->findChild<QLineEdit *>("valueEdit")->text();
}

void tst_analogoutput::layout()
{
    AnalogOutput box(2);
    QCOMPARE(box.output(0)->findChild<QLabel *>("captionLabel")->text(), QStringLiteral(" Выход 0: "));
    QCOMPARE(box.output(1)->findChild<QLabel *>("captionLabel")->text(), QStringLiteral(" Выход 1: "));
    QCOMPARE(box.output(2), nullptr);

    QComboBox *chooser = child<QComboBox>(&box, "chanelBox");
    QCOMPARE(comboItems(chooser), QStringList({" Выход 0", " Выход 1"}));
    QCOMPARE(chooser->itemData(0).toUInt(), 0u);
    QCOMPARE(chooser->itemData(1).toUInt(), 1u);

    QCOMPARE(child<QLabel>(&box, "outputLabel")->text(), QStringLiteral("Выход "));
    QSlider *slider = child<QSlider>(&box, "slider");
    QCOMPARE(slider->minimum(), -10000);
    QCOMPARE(slider->maximum(), 24000);
    QCOMPARE(slider->value(), 0);
    // The slider stands at 0, yet the edit shows 16.7: building the box does not push the slider
    // value into an output.
    QCOMPARE(shown(box, 0), QStringLiteral("16.7"));

    QComboBox *rates = child<QComboBox>(&box, "riseRateBox");
    QCOMPARE(rates->count(), 16);
    QCOMPARE(rates->itemText(0), QStringLiteral("0.0625"));
    QCOMPARE(rates->itemText(15), QStringLiteral("Мгновенно"));
    QCOMPARE(rates->itemData(14).toInt(), 14);
    QCOMPARE(rates->itemData(15).toInt(), 15);
    QCOMPARE(comboItems(child<QComboBox>(&box, "formatBox")), QStringList({"Инж.Ед.", "% от шкалы", "HEX"}));
}

void tst_analogoutput::sliderFeedsChosenOutput()
{
    AnalogOutput box(2);
    child<QComboBox>(&box, "chanelBox")->setCurrentIndex(1);
    QCOMPARE(child<QLabel>(&box, "outputLabel")->text(), QStringLiteral("Текущ. выход 1"));
    QCOMPARE(box.currentOutput(), 1u);

    QSlider *slider = child<QSlider>(&box, "slider");
    slider->setValue(12000);
    // The slider counts in thousandths, so 12000 reads as 12.
    QCOMPARE(shown(box, 1), QStringLiteral("12"));
    QCOMPARE(shown(box, 0), QStringLiteral("16.7"));

    QComboBox *range = box.output(1)->findChild<QComboBox *>("rangeBox");
    // The range is picked by its item data, not its row, and before the slider moves, so that
    // -10000 is shown as -10 under this range.
    range->setCurrentIndex(range->findData(0x33));
    slider->setValue(-10000);
    QLineEdit *edit = box.output(1)->findChild<QLineEdit *>("valueEdit");
    QCOMPARE(edit->text(), QStringLiteral("-10"));
    QCOMPARE(edit->styleSheet(), lcdStyle(LcdTone::Negative, edit));
    QCOMPARE(shown(box, 0), QStringLiteral("16.7"));
}

void tst_analogoutput::controlsChangeNothing()
{
    AnalogOutput box(2);
    QSignalSpy writes(&box, &AnalogOutput::writeCurOutData);
    QSignalSpy rangeReads(&box, &AnalogOutput::readAORanges);
    QSignalSpy reads(&box, &AnalogOutput::readCurOutData);

    for (const char *name : {"readButton", "writeAllButton", "writeButton"})
        QTest::mouseClick(child<QPushButton>(&box, name), Qt::LeftButton);
    child<QComboBox>(&box, "formatBox")->setCurrentIndex(2);
    child<QComboBox>(&box, "riseRateBox")->setCurrentIndex(5);
    child<QSpinBox>(&box, "valueSpin")->setValue(-7);

    // The caption without a number shows that no output has been chosen by these controls.
    QCOMPARE(child<QLabel>(&box, "outputLabel")->text(), QStringLiteral("Выход "));
    QCOMPARE(shown(box, 0), QStringLiteral("16.7"));
    QCOMPARE(shown(box, 1), QStringLiteral("16.7"));
    // Counts cannot be negative, so a zero sum means that none of the three signals was emitted.
    QCOMPARE(writes.count() + rangeReads.count() + reads.count(), 0);
}

void tst_analogoutput::readWindow()
{
    AnalogOutput box(4);
    // The method is called by name, so the argument types must match its signature; otherwise
    // invokeMethod returns false.
    QVERIFY(QMetaObject::invokeMethod(&box, "onReadArray", Q_ARG(uint, 0x700), Q_ARG(uint, 4)));
    QCOMPARE(box.readWindowStart(), 0x700u);
    // The end is exclusive: 0x700 + 4 = 0x704, one past 0x703.
    QCOMPARE(box.readWindowEnd(), 0x704u);
}

void tst_analogoutput::noOutputs()
{
    AnalogOutput box(0);
    QSlider *slider = child<QSlider>(&box, "slider");
    // There is no output to feed here, so the move must pass without touching one.
    slider->setValue(500);
    QCOMPARE(box.output(0), nullptr);
    QCOMPARE(box.findChildren<RangeData *>().size(), 0);
    QCOMPARE(child<QComboBox>(&box, "chanelBox")->count(), 0);
}

QTEST_MAIN(tst_analogoutput)
#include "tst_analogoutput.moc"
