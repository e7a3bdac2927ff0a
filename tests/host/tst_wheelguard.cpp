/*
 * Puts a live panel in its frame, sends synthetic wheel events to one box and compares its value
 * before and after. Each data row names the box, and one test body turns the wheel over it first
 * without focus, then with it. The focused turn shows that the events do reach the box, so the
 * unchanged value before it means something.
 */
#include <QtTest>

#include <QComboBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QWheelEvent>

#include "ai4_modul.h"
#include "dialogfixture.h"
#include "modulform.h"

// A wheel turn over a panel in its module frame changes no range or number
// unless the box has the focus: scrolling the channel grid must not
// reconfigure the channels it passes.
class tst_wheelguard : public QObject
{
    Q_OBJECT

private slots:
    void wheelNeedsFocus_data();
    void wheelNeedsFocus();
};

namespace {

void turnWheel(QWidget *target, int steps)
{
    const QPointF pos(target->width() / 2.0, target->height() / 2.0);
    // One wheel notch is 120 units, so 2 steps send -240, a turn downwards. A combo box with no
    // choice, at index -1, can only move down the list.
    QWheelEvent wheel(pos, target->mapToGlobal(pos.toPoint()), QPoint(), QPoint(0, -120 * steps), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

int valueOf(QWidget *box)
{
    if (auto *combo = qobject_cast<QComboBox *>(box))
        return combo->currentIndex();
    // Unchecked cast: a target that is no combo box must be a QSpinBox.
    return static_cast<QSpinBox *>(box)->value();
}

} // namespace

void tst_wheelguard::wheelNeedsFocus_data()
{
    QTest::addColumn<QString>("box");

    QTest::newRow("channel range") << "combo_0";
    QTest::newRow("channel range of a rebuilt grid") << "rebuilt";
    QTest::newRow("spin box added later") << "spin";
}

void tst_wheelguard::wheelNeedsFocus()
{
    QFETCH(QString, box);

    ModulForm frame(QStringLiteral("ZRT4AI"), false);
    auto *panel = new AI4_Modul;
    frame.addPanel(panel, QStringLiteral("Входы ZRT_AI"));
    frame.show();
    // A widget has the focus only in an active window, so the later focus check depends on this.
    QVERIFY(QTest::qWaitForWindowActive(&frame));

    QWidget *target = nullptr;
    if (box == QLatin1String("spin")) {
        auto *spin = new QSpinBox(panel);
        // Starting mid-range leaves room to move: two notches down give 48.
        spin->setRange(0, 100);
        spin->setValue(50);
        spin->show();
        target = spin;
    } else {
        // Switching the mode rebuilds the rows, so combo_0 is looked up only afterwards.
        if (box == QLatin1String("rebuilt"))
            child<QRadioButton>(panel, "rbDiff")->setChecked(true);
        target = child<QComboBox>(panel, "combo_0");
    }
    QVERIFY(target);
    QTRY_VERIFY(target->isVisible());
    QVERIFY(!target->hasFocus());
    const int before = valueOf(target);

    turnWheel(target, 2);
    QCOMPARE(valueOf(target), before);
    // The turn must not hand over the focus either, or the next one would change the value.
    QVERIFY(!target->hasFocus());

    // Chosen on purpose: the wheel works as usual.
    target->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(target->hasFocus());
    turnWheel(target, 2);
    QVERIFY(valueOf(target) != before);
}

QTEST_MAIN(tst_wheelguard)
#include "tst_wheelguard.moc"
