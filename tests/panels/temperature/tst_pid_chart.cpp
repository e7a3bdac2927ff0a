/*
 * Drives the PID trend chart by hand against a recorded module and checks what it requests, draws
 * and refuses. Plotting pairs a panel with a recorder that holds canned register values; start()
 * presses the button and pushes the real timer out of the way, and tick() then runs one plot tick
 * and waits for the traffic to settle. A completed pass of reads adds one point to the four lines,
 * placed at the tick's number times the period, so a lost pass shows as a gap in x. The later
 * tests bend single replies to be late, dropped or failed and check that neither the chart nor the
 * value boxes keep stale data.
 */
#include <QtTest>

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGraphicsTextItem>
#include <QGroupBox>
#include <QLineSeries>
#include <QPushButton>
#include <QValueAxis>

#include "dialogfixture.h"
#include "lcdstyles.h"
#include "panelrecorder.h"
#include "pid_ploter.h"
#include "qledpasive.h"
#include "registerpoll.h"

using namespace QtCharts;

// The trend chart of the second-generation PID regulator tab. The recorder
// answers at once and the test fires the plot ticks itself, so a run of
// 100 seconds takes no real time.
class tst_pid_chart : public QObject
{
    Q_OBJECT

private slots:
    void chartObjects();
    void onePass_data();
    void onePass();
    void decoding_data();
    void decoding();
    void runs_data();
    void runs();
    void slowLine();
    void failedPassLeavesGap();
    void periodFixedAtStart();
    void axisTicks_data();
    void axisTicks();
    void valueLabelsReadable_data();
    void valueLabelsReadable();
    void boundsRefused();
    void lateRepliesAfterStop();
};

namespace {

// Lines are addressed by the order they were added to the chart, which chartObjects() pins down: 0
// setpoint, 1 input value, 2 and 3 the two outputs. An index past the end gives null, as value()
// returns a default for it.
QLineSeries *series(PID_Ploter &panel, int n)
{
    return qobject_cast<QLineSeries *>(child<QChartView>(&panel, "chartView")->chart()->series().value(n));
}

QValueAxis *axis(PID_Ploter &panel, Qt::Orientation orientation)
{
    return qobject_cast<QValueAxis *>(child<QChartView>(&panel, "chartView")->chart()->axes(orientation).value(0));
}

// The x values alone tell which ticks produced a point: {0, 2} at a period of 1 means the pass of
// the second tick was lost.
QList<double> xs(QLineSeries *line)
{
    QList<double> list;
    for (const QPointF &p : line->points())
        list << p.x();
    return list;
}

// A panel with a recorder that answers every read at once.
struct Plotting
{
    // Declared before the recorder, whose initializer takes its address; members are destroyed in
    // reverse, so the recorder goes first.
    PID_Ploter panel;
    PanelRecorder link{&panel};

    Plotting()
    {
        link.synchronous = true;
        // Floats take two registers, low word first: 0x0000, 0x41C8 is 0x41C80000, or 25.0. The
        // pair at 0x411 reads 23.5 and the one at 0x420 reads -12.5.
        link.coils = {{0, 1}, {1, 0}};
        link.holding = {{0x405, 0x0000}, {0x406, 0x41C8}, {0x411, 0x0000}, {0x412, 0x41BC},
                        {0x420, 0x0000}, {0x421, 0xC148}};
    }
    // Presses "Старт" with `period` seconds; the test ticks from then on.
    bool start(double period)
    {
        child<QDoubleSpinBox>(&panel, "edTTime")->setValue(period);
        child<QPushButton>(&panel, "btTStart")->click();
        auto *timer = child<RegisterPoll>(&panel, "plotTimer");
        // An inactive timer after the click means the panel refused to start, which
        // boundsRefused() relies on.
        if (!timer->isActive())
            return false;
        // One day in milliseconds, so the running timer does not fire during a test and passes
        // start only from tick(). It has to follow the click, since the timer is checked for
        // having been started first.
        timer->setPeriod(24 * 3600 * 1000);
        return true;
    }
    bool plotting() { return child<RegisterPoll>(&panel, "plotTimer")->isActive(); }
    bool tick()
    {
        child<RegisterPoll>(&panel, "plotTimer")->tick();
        return link.waitIdle();
    }
};

} // namespace

void tst_pid_chart::chartObjects()
{
    PID_Ploter panel;
    QChart *chart = child<QChartView>(&panel, "chartView")->chart();
    QCOMPARE(chart->theme(), QChart::ChartThemeDark);
    QCOMPARE(chart->title(), QStringLiteral("Графики сигналов PID регулирования"));
    const QStringList names = {"Уставка", "Вх.значение", "Выход DO_0", "Выход DO_1"};
    const QList<QColor> colours = {Qt::yellow, QColor(0, 255, 0), Qt::red, Qt::cyan};
    QCOMPARE(chart->series().size(), 4);
    for (int n = 0; n < 4; ++n) {
        QCOMPARE(series(panel, n)->name(), names.at(n));
        QCOMPARE(series(panel, n)->color(), colours.at(n));
        // Each line hangs on both axes; without that it would not follow their ranges.
        QCOMPARE(series(panel, n)->attachedAxes().size(), 2);
    }
    // The first line already holds 100 points before any run. Start clears them: onePass() finds a
    // single point after one tick.
    QCOMPARE(series(panel, 0)->count(), 100);
    QValueAxis *x = axis(panel, Qt::Horizontal);
    QValueAxis *y = axis(panel, Qt::Vertical);
    QCOMPARE(x->min(), 0.0);
    QCOMPARE(x->max(), 100.0);
    // 11 ticks over 0 to 100 put a label at every 10 seconds.
    QCOMPARE(x->tickCount(), 11);
    QCOMPARE(x->labelFormat(), QStringLiteral("%d"));
    QCOMPARE(x->titleText(), QStringLiteral("Время (сек.)"));
    QCOMPARE(y->min(), -50.0);
    QCOMPARE(y->max(), 200.0);
    QCOMPARE(y->labelFormat(), QStringLiteral("%.1f "));
    QCOMPARE(y->titleText(), QStringLiteral("Инж. единицы(в/ом/град.)"));
    QCOMPARE(x->alignment(), Qt::AlignBottom);
    QCOMPARE(y->alignment(), Qt::AlignLeft);

    auto *led = child<QLedPasive>(&panel, "led");
    QCOMPARE(led->size(), QSize(10, 10));
    QVERIFY(child<QPushButton>(&panel, "btTStart")->isEnabled());
    QVERIFY(!child<QPushButton>(&panel, "btTStop")->isEnabled());
}

void tst_pid_chart::onePass_data()
{
    QTest::addColumn<bool>("calc");
    QTest::addColumn<QStringList>("reads");

    // The input value at 0x411 is read twice in a pass. With the calculated value on, the read of
    // 0x420 goes between the two.
    QTest::newRow("plain") << false << QStringList{"CO 0000 x1", "CO 0001 x1", "HR 0405 x2", "HR 0411 x2", "HR 0411 x2"};
    QTest::newRow("calculated value")
        << true << QStringList{"CO 0000 x1", "CO 0001 x1", "HR 0405 x2", "HR 0411 x2", "HR 0420 x2", "HR 0411 x2"};
}

void tst_pid_chart::onePass()
{
    QFETCH(bool, calc);
    QFETCH(QStringList, reads);

    Plotting p;
    child<QCheckBox>(&p.panel, "chkCalc")->setChecked(calc);
    QCOMPARE(child<QDoubleSpinBox>(&p.panel, "edCalc")->isEnabled(), calc);
    QVERIFY(p.start(1));
    QVERIFY(!child<QGroupBox>(&p.panel, "grPID")->isEnabled());
    // Start itself requests nothing; the first reads come with the first tick.
    QVERIFY(p.link.reads.isEmpty());
    QVERIFY(p.tick());
    QCOMPARE(p.link.reads, reads);
    // Each read is preceded by its own panel code, so the expected events are the reads with "code
    // 41" put before every one.
    QStringList events;
    for (const QString &read : reads)
        events << "code 41" << "read " + read;
    QCOMPARE(p.link.events, events);
    QCOMPARE(series(p.panel, 0)->count(), 1);
}

void tst_pid_chart::decoding_data()
{
    QTest::addColumn<int>("coil0");
    QTest::addColumn<int>("coil1");
    QTest::addColumn<double>("out0");
    QTest::addColumn<double>("out1");

    // The outputs are drawn as levels, not as 0 and 1: coil 0 gives 0 or 10, coil 1 gives 2 or 12.
    // The offset of 2 keeps the two lines apart when both coils are in the same state.
    QTest::newRow("on, off") << 1 << 0 << 10.0 << 2.0;
    QTest::newRow("off, on") << 0 << 1 << 0.0 << 12.0;
    QTest::newRow("both off") << 0 << 0 << 0.0 << 2.0;
    // Neither 0xFF00 nor 5 equals 1, yet both must draw as on, so the panel may not compare a coil
    // with 1.
    QTest::newRow("non-zero is on") << 0xFF00 << 5 << 10.0 << 12.0;
}

// The replies of one pass, handed over one by one: the point keeps the
// second input reading.
void tst_pid_chart::decoding()
{
    QFETCH(int, coil0);
    QFETCH(int, coil1);
    QFETCH(double, out0);
    QFETCH(double, out1);

    PID_Ploter panel;
    PanelRecorder link(&panel);
    // The recorder stays silent, so that the test can hand over each reply itself and look at the
    // panel in between.
    link.answering = false;
    child<QCheckBox>(&panel, "chkCalc")->setChecked(true);
    child<QPushButton>(&panel, "btTStart")->click();
    // The waits below run the event loop; a real timer tick there could disturb the pass under
    // test.
    child<RegisterPoll>(&panel, "plotTimer")->setPeriod(24 * 3600 * 1000);
    child<RegisterPoll>(&panel, "plotTimer")->tick();
    const QList<QModbusDataUnit> replies = {
        QModbusDataUnit(QModbusDataUnit::Coils, 0, QVector<quint16>{quint16(coil0)}),
        QModbusDataUnit(QModbusDataUnit::Coils, 1, QVector<quint16>{quint16(coil1)}),
        QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x405, {0x0000, 0xC148}),
        QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x411, {0x0000, 0x41C8}),
        QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x420, {0x0000, 0x41BC}),
        QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x411, {0x0000, 0x41BC})};
    for (int i = 0; i < replies.size(); ++i) {
        // The next read goes out only after the reply before it, so after i replies exactly i + 1
        // requests have been sent. Replying earlier would answer a request not yet made.
        QTRY_COMPARE(link.readUnits.size(), i + 1);
        // Four replies are in by now, the last being the first input reading of 25.0. The box
        // shows it at once, and the sixth reply later replaces it with 23.5.
        if (i == 4)
            QCOMPARE(child<QDoubleSpinBox>(&panel, "edCurValue")->value(), 25.0);
        link.reply(replies.at(i));
    }
    QTRY_COMPARE(series(panel, 0)->count(), 1);
    QCOMPARE(series(panel, 0)->at(0), QPointF(0, -12.5));
    QCOMPARE(series(panel, 1)->at(0), QPointF(0, 23.5));
    QCOMPARE(series(panel, 2)->at(0), QPointF(0, out0));
    QCOMPARE(series(panel, 3)->at(0), QPointF(0, out1));
    QCOMPARE(child<QDoubleSpinBox>(&panel, "edCurValue")->value(), 23.5);
    // The value read from 0x420 lands in the box beside the check box and is not a line of the
    // chart.
    QCOMPARE(child<QDoubleSpinBox>(&panel, "edCalc")->value(), 23.5);
}

void tst_pid_chart::runs_data()
{
    QTest::addColumn<double>("period");
    QTest::addColumn<int>("points");
    QTest::addColumn<double>("lastX");

    // Points lie at 0, period, 2 * period and so on up to 100, both ends counted: a period of 5
    // gives 100 / 5 + 1 = 21.
    QTest::newRow("1 s") << 1.0 << 101 << 100.0;
    QTest::newRow("5 s") << 5.0 << 21 << 100.0;
    QTest::newRow("0.1 s") << 0.1 << 1001 << 100.0;
    // 100 is no multiple of 0.3: point 334 lies at 333 * 0.3 = 99.9, and the next would be at
    // 100.2, past the end of the axis.
    QTest::newRow("0.3 s") << 0.3 << 334 << 99.9;
}

void tst_pid_chart::runs()
{
    QFETCH(double, period);
    QFETCH(int, points);
    QFETCH(double, lastX);

    Plotting p;
    QVERIFY(p.start(period));
    int ticks = 0;
    // The cap ends the loop if a run never stops by itself; the longest row needs 1002 ticks.
    while (p.plotting() && ticks < 2000) {
        QVERIFY(p.tick());
        ++ticks;
    }
    QVERIFY(!p.plotting());
    // One tick more than there are points: the tick after the last point ends the run and draws
    // nothing.
    QCOMPARE(ticks, points + 1);
    for (int n = 0; n < 4; ++n)
        QCOMPARE(series(p.panel, n)->count(), points);
    const QList<double> x = xs(series(p.panel, 1));
    QCOMPARE(x.first(), 0.0);
    QCOMPARE(x.value(1), period);
    // Steps such as 0.3 have no exact binary form, hence the tolerance.
    QVERIFY(qAbs(x.last() - lastX) < 1e-9);
    QVERIFY(child<QPushButton>(&p.panel, "btTStart")->isEnabled());
    QVERIFY(child<QGroupBox>(&p.panel, "grPID")->isEnabled());

    // Ticks after the end send nothing.
    const int reads = p.link.reads.size();
    child<RegisterPoll>(&p.panel, "plotTimer")->tick();
    QCOMPARE(p.link.reads.size(), reads);
}

// A pass that gets no answer: the next tick sends nothing, the one after
// drops it and starts anew; the point of the lost pass is missing.
void tst_pid_chart::slowLine()
{
    Plotting p;
    QVERIFY(p.start(1));
    QVERIFY(p.tick());
    // The second pass now hangs at its third read, the setpoint, after both coils were answered.
    p.link.setReply(QModbusDataUnit::HoldingRegisters, 0x405, PanelRecorder::Late);
    QVERIFY(p.tick());
    // Counted after the hanging pass has sent what it could, so the next tick can be shown to add
    // nothing.
    const int sent = p.link.reads.size();
    QVERIFY(p.tick());
    QCOMPARE(p.link.reads.size(), sent);
    QVERIFY(p.plotting());

    p.link.clearReplies();
    QVERIFY(p.tick());
    // The fourth tick begins again with the first coil instead of resuming at the setpoint.
    QCOMPARE(p.link.reads.mid(sent).first(), QStringLiteral("CO 0000 x1"));
    // The late answer of the dropped pass changes nothing.
    p.link.setReply(QModbusDataUnit::HoldingRegisters, 0x411, PanelRecorder::Drop);
    // The fifth pass gets no input value and so cannot complete. With it still open, the setpoint
    // reply held since the second tick is let go, and it must not add a point.
    QVERIFY(p.tick());
    p.link.releaseLate();
    QVERIFY(p.link.waitIdle());
    // x follows the ticks, not the points: ticks 0 and 3 completed, while 1 hung and 2 sent
    // nothing.
    QCOMPARE(xs(series(p.panel, 0)), (QList<double>{0, 3}));
    QCOMPARE(series(p.panel, 0)->at(1).y(), 25.0);
}

void tst_pid_chart::failedPassLeavesGap()
{
    Plotting p;
    QVERIFY(p.start(1));
    QVERIFY(p.tick());
    p.link.setReply(QModbusDataUnit::Coils, 1, PanelRecorder::Fail);
    QVERIFY(p.tick());
    p.link.clearReplies();
    QVERIFY(p.tick());
    // A failed pass does not end the run.
    QVERIFY(p.plotting());
    QCOMPARE(xs(series(p.panel, 2)), (QList<double>{0, 2}));

    // A failed input value leaves no value in its box, not the last one.
    QCOMPARE(child<QDoubleSpinBox>(&p.panel, "edCurValue")->value(), 23.5);
    p.link.setReply(QModbusDataUnit::HoldingRegisters, 0x411, PanelRecorder::Fail);
    QVERIFY(p.tick());
    QCOMPARE(child<QDoubleSpinBox>(&p.panel, "edCurValue")->text(), NoReadingText);
}

void tst_pid_chart::periodFixedAtStart()
{
    Plotting p;
    QVERIFY(p.start(2));
    auto *period = child<QDoubleSpinBox>(&p.panel, "edTTime");
    QVERIFY(!period->isEnabled());
    QVERIFY(p.tick());
    // setValue() works on a disabled box too, so this changes the shown period in mid-run. The
    // points must still be 2 seconds apart.
    period->setValue(0.5);
    QVERIFY(p.tick());
    QVERIFY(p.tick());
    QCOMPARE(xs(series(p.panel, 1)), (QList<double>{0, 2, 4}));

    // Stop, then Start: a clean chart from 0 with the new period.
    child<QPushButton>(&p.panel, "btTStop")->click();
    QVERIFY(period->isEnabled());
    // Stop leaves the drawn curve on the chart; only the next Start clears it.
    QCOMPARE(series(p.panel, 1)->count(), 3);
    QVERIFY(p.start(0.5));
    QCOMPARE(series(p.panel, 1)->count(), 0);
    QVERIFY(p.tick());
    QVERIFY(p.tick());
    QCOMPARE(xs(series(p.panel, 1)), (QList<double>{0, 0.5}));
}

void tst_pid_chart::axisTicks_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("ticks");

    // 250 units at 10 per tick make 25 steps and so 26 ticks, both ends counted.
    QTest::newRow("-50..200") << -50 << 200 << 26;
    QTest::newRow("-50..100") << -50 << 100 << 16;
    // A range shorter than 10 units would leave less than two ticks, so the count stays at 11.
    QTest::newRow("0..5 keeps the count") << 0 << 5 << 11;
}

// A tick each 10 units, where the chart is tall enough for their labels.
void tst_pid_chart::axisTicks()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, ticks);

    Plotting p;
    // The height gives 26 labels room; in a low window the count may come out smaller, which
    // valueLabelsReadable() allows for by asking the axis for its count.
    p.panel.resize(900, 2400);
    p.panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&p.panel));
    p.panel.onChangeRange(min, max);
    QVERIFY(p.start(1));
    QValueAxis *y = axis(p.panel, Qt::Vertical);
    QCOMPARE(y->min(), double(min));
    QCOMPARE(y->max(), double(max));
    QTRY_COMPARE(y->tickCount(), ticks);
}

void tst_pid_chart::valueLabelsReadable_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");

    QTest::newRow("-50..200") << -50 << 200;
    QTest::newRow("0..1200") << 0 << 1200;
    QTest::newRow("-200..850") << -200 << 850;
    QTest::newRow("0..5") << 0 << 5;
}

// The value axis' labels read whole once "Старт" runs, in the chart's
// least height: its scale can be read while it plots.
void tst_pid_chart::valueLabelsReadable()
{
    QFETCH(int, min);
    QFETCH(int, max);

    Plotting p;
    p.panel.resize(900, 700);
    p.panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&p.panel));
    p.panel.onChangeRange(min, max);
    QVERIFY(p.start(1));
    auto *view = child<QChartView>(&p.panel, "chartView");
    QValueAxis *y = axis(p.panel, Qt::Vertical);
    // The labels left of the plot area, "(hidden)" for one not drawn.
    auto labels = [&] {
        QStringList texts;
        const QRectF plot = view->chart()->plotArea();
        for (QGraphicsItem *item : view->scene()->items()) {
            auto *text = dynamic_cast<QGraphicsTextItem *>(item);
            // The axis title also stands left of the plot area, so it is told apart by its text.
            // The extra 1 allows for rounding at the edge.
            if (text && text->sceneBoundingRect().right() <= plot.left() + 1 && text->toPlainText() != y->titleText())
                texts << (text->isVisible() ? text->toPlainText() : QStringLiteral("(hidden)"));
        }
        return texts;
    };
    // Once the axis is laid out with its ticks: every label drawn whole,
    // the bounds among them.
    auto readable = [&] {
        const QStringList shown = labels();
        return shown.size() == y->tickCount()
               && shown.filter(QRegularExpression(QStringLiteral("^-?[0-9]+\\.[0-9] $"))).size() == shown.size()
               && shown.contains(QString::number(min) + QStringLiteral(".0 "))
               && shown.contains(QString::number(max) + QStringLiteral(".0 "));
    };
    // Layout takes place in the event loop, so the check is repeated for up to 10 seconds; on
    // failure the labels found are printed.
    QTRY_VERIFY2_WITH_TIMEOUT(readable(), qPrintable(labels().join(QLatin1Char('|'))), 10000);
    // Making room for the labels may not shift the bounds the user gave.
    QCOMPARE(y->min(), double(min));
    QCOMPARE(y->max(), double(max));
}

void tst_pid_chart::boundsRefused()
{
    Plotting p;
    // Equal bounds are refused as well: the minimum must be strictly less.
    p.panel.onChangeRange(0, 0);
    QVERIFY(!p.start(1));
    QCOMPARE(p.link.statuses, QStringList{"Минимум графика должен быть меньше максимума"});
    QVERIFY(child<QPushButton>(&p.panel, "btTStart")->isEnabled());
    QVERIFY(child<QGroupBox>(&p.panel, "grPID")->isEnabled());
    // A tick after a refused start must not begin a pass.
    child<RegisterPoll>(&p.panel, "plotTimer")->tick();
    QVERIFY(p.link.reads.isEmpty());
}

void tst_pid_chart::lateRepliesAfterStop()
{
    Plotting p;
    QVERIFY(p.start(1));
    // The pass is stopped while its first input reading is outstanding, so the reply arrives with
    // no run to belong to.
    p.link.setReply(QModbusDataUnit::HoldingRegisters, 0x411, PanelRecorder::Late);
    QVERIFY(p.tick());
    child<QPushButton>(&p.panel, "btTStop")->click();
    p.link.releaseLate();
    QVERIFY(p.link.waitIdle());
    QCOMPARE(series(p.panel, 1)->count(), 0);
    QCOMPARE(child<QDoubleSpinBox>(&p.panel, "edCurValue")->text(), NoReadingText);
    // Nothing reached the settings either.
    QCOMPARE(child<QDoubleSpinBox>(&p.panel, "edValue")->text(), NoReadingText);
    // The stopped pass leaves the panel usable: writing the settings is still possible.
    QVERIFY(child<QPushButton>(&p.panel, "btWrite")->isEnabled());
}

QTEST_MAIN(tst_pid_chart)
#include "tst_pid_chart.moc"
