/*
 * Tests the Plotter chart and the fixed picture of PaintGraphice, both without a module or a
 * dialog. Samples enter the Plotter by channel key; each key has its own line, sample counter and
 * choice of signed or unsigned words, while all lines share one pair of axes. The axes are fitted
 * to the samples still held, so adding, dropping or removing samples moves them. The tests read
 * the results back from the line series and axes, not from drawn pixels.
 */
#include <QtTest>

#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QLineSeries>
#include <QValueAxis>

#include "paintgraphice.h"
#include "plotter.h"

using namespace QtCharts;

class tst_plotter : public QObject
{
    Q_OBJECT

private slots:
    void channelLines_data();
    void channelLines();
    void wordsSignedOrNot_data();
    void wordsSignedOrNot();
    void keepsLastSamples();
    void axesSpanHeldSamples();
    void removeAndClear();
    void paintGraphice();
};

// Keys count from 1 and the colour table ends at key 15. The rows for 16 and 17 check that a key
// beyond it gets plain gray and does not index past the end.
void tst_plotter::channelLines_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QColor>("colour");

    QTest::newRow("key 1 reddish") << 1 << QColor(200, 100, 100);
    QTest::newRow("key 2 greenish") << 2 << QColor(100, 200, 100);
    QTest::newRow("key 3 bluish") << 3 << QColor(100, 100, 200);
    QTest::newRow("key 4") << 4 << QColor(100, 100, 100);
    QTest::newRow("key 15") << 15 << QColor(100, 100, 100);
    QTest::newRow("key 16 past the table") << 16 << QColor(Qt::gray);
    QTest::newRow("key 17 past the table") << 17 << QColor(Qt::gray);
}

void tst_plotter::channelLines()
{
    QFETCH(int, key);
    QFETCH(QColor, colour);

    Plotter plot;
    plot.addChannel(key, QStringLiteral("Temp-0010"), false);
    QLineSeries *line = plot.series(key);
    QVERIFY(line);
    QCOMPARE(line->name(), QStringLiteral("Temp-0010"));
    QCOMPARE(line->pen().color(), colour);
    QVERIFY(plot.chart()->series().contains(line));
    // A line shows up in the right place only when it is attached to both the x and the y axis.
    QCOMPARE(line->attachedAxes().size(), 2);

    // A sample for a key without a line starts one named after the key.
    plot.addSample(key + 1, 7);
    QVERIFY(plot.series(key + 1));
    QCOMPARE(plot.series(key + 1)->name(), QString::number(key + 1));
    QCOMPARE(plot.series(key + 1)->pen().color(), Plotter::channelColour(key + 1));
}

void tst_plotter::wordsSignedOrNot_data()
{
    QTest::addColumn<bool>("unsignedWords");
    QTest::addColumn<quint16>("word");
    QTest::addColumn<qreal>("y");

    QTest::newRow("signed all ones") << false << quint16(0xFFFF) << qreal(-1);
    QTest::newRow("signed lowest") << false << quint16(0x8000) << qreal(-32768);
    QTest::newRow("signed highest") << false << quint16(0x7FFF) << qreal(32767);
    QTest::newRow("unsigned all ones") << true << quint16(0xFFFF) << qreal(65535);
}

// The same 16 bits give different heights: 0xFFFF is -1 on a signed channel and 65535 on an
// unsigned one. The choice is made per channel in addChannel.
void tst_plotter::wordsSignedOrNot()
{
    QFETCH(bool, unsignedWords);
    QFETCH(quint16, word);
    QFETCH(qreal, y);

    Plotter plot;
    plot.addChannel(1, QStringLiteral("A"), unsignedWords);
    plot.addSample(1, word);
    QCOMPARE(plot.series(1)->count(), 1);
    QCOMPARE(plot.series(1)->at(0), QPointF(0, y));
}

// 1005 samples go into channel 1, which keeps the last 1000. Samples 0 to 4 are dropped, but the x
// values are not renumbered, so the line runs from 5 to 1004.
void tst_plotter::keepsLastSamples()
{
    Plotter plot;
    plot.addChannel(1, QStringLiteral("A"), true);
    plot.addChannel(2, QStringLiteral("B"), true);
    for (int i = 0; i < Plotter::MaxSamples + 5; ++i)
        plot.addSample(1, quint16(i));
    plot.addSample(2, 3);

    QLineSeries *a = plot.series(1);
    QCOMPARE(a->count(), Plotter::MaxSamples);
    QCOMPARE(a->at(0), QPointF(5, 5));
    QCOMPARE(a->at(a->count() - 1), QPointF(1004, 1004));
    // Each channel counts its own samples.
    QCOMPARE(plot.series(2)->at(0), QPointF(0, 3));
    // The shared axes cover both lines: x starts at 0 and y at 3 because of the single sample of
    // channel 2, while both upper ends come from channel 1.
    QCOMPARE(plot.axisX()->min(), 0.0);
    QCOMPARE(plot.axisX()->max(), 1004.0);
    QCOMPARE(plot.axisY()->min(), 3.0);
    QCOMPARE(plot.axisY()->max(), 1004.0);
}

void tst_plotter::axesSpanHeldSamples()
{
    Plotter plot;
    plot.addChannel(1, QStringLiteral("A"), false);
    plot.addChannel(2, QStringLiteral("B"), false);
    // quint16(-5) is 65531, which this signed channel turns back into -5. An axis needs some
    // height, so a lone value gets a band of 1 on either side, -6 to -4.
    plot.addSample(1, quint16(-5));
    QCOMPARE(plot.axisY()->min(), -6.0); // one value: a band around it
    QCOMPARE(plot.axisY()->max(), -4.0);
    plot.addSample(2, 300);
    // With two different values the band is gone and the axis ends exactly at the lowest and
    // highest sample.
    QCOMPARE(plot.axisY()->min(), -5.0);
    QCOMPARE(plot.axisY()->max(), 300.0);
    QCOMPARE(plot.axisY()->orientation(), Qt::Vertical);
    QVERIFY(!plot.axisY()->isReverse());
}

void tst_plotter::removeAndClear()
{
    Plotter plot;
    plot.addChannel(1, QStringLiteral("A"), false);
    plot.addChannel(2, QStringLiteral("B"), false);
    plot.addSample(1, 10);
    plot.addSample(2, 500);

    plot.removeChannel(2);
    QVERIFY(!plot.series(2));
    QCOMPARE(plot.chart()->series().size(), 1);
    // Only the sample 10 is left, so the band for one value applies again, 9 to 11.
    QCOMPARE(plot.axisY()->max(), 11.0); // B's samples no longer count
    plot.removeChannel(7);               // no such line: nothing happens

    plot.clear();
    QVERIFY(plot.chart()->series().isEmpty());
    QVERIFY(plot.keys().isEmpty());
    // A line started again begins at sample 0.
    plot.addSample(1, 1);
    QCOMPARE(plot.series(1)->at(0).x(), 0.0);
}

void tst_plotter::paintGraphice()
{
    auto *view = new PaintGraphice;
    // The scene and the line are sized from the view as it was built, so the size is noted here,
    // before the resize further down.
    const int w = view->width();
    const int h = view->height();
    QGraphicsScene *scene = view->scene();
    QVERIFY(scene);
    QCOMPARE(scene->parent(), view); // the view owns its scene
    QCOMPARE(scene->sceneRect(), QRectF(0, 0, w, h));

    // Ascending order lists the bottom item first, so the indices also check which shape lies over
    // which.
    const QList<QGraphicsItem *> items = scene->items(Qt::AscendingOrder);
    QCOMPARE(items.size(), 3);
    auto *ellipse = qgraphicsitem_cast<QGraphicsEllipseItem *>(items.at(0));
    auto *line = qgraphicsitem_cast<QGraphicsLineItem *>(items.at(1));
    auto *rect = qgraphicsitem_cast<QGraphicsRectItem *>(items.at(2));
    // qgraphicsitem_cast gives null for an item of another type, so this check must come before
    // the pointers are used.
    QVERIFY(ellipse && line && rect);

    QCOMPARE(ellipse->rect(), QRectF(10, 10, 300, 180));
    QCOMPARE(ellipse->pen().style(), Qt::NoPen);
    QCOMPARE(ellipse->brush(), QBrush(Qt::red, Qt::SolidPattern));

    QCOMPARE(line->line(), QLineF(0, 0, w - 20, h - 20));
    QCOMPARE(line->pen(), QPen(QBrush(Qt::blue, Qt::SolidPattern), 10, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));

    QCOMPARE(rect->rect(), QRectF(0, 0, 20, 200));
    QCOMPARE(rect->pen(), QPen());
    QCOMPARE(rect->brush().style(), Qt::NoBrush);

    // The picture stays as built when the view is resized.
    view->resize(w + 200, h + 100);
    view->show();
    QCOMPARE(scene->sceneRect(), QRectF(0, 0, w, h));
    QCOMPARE(line->line(), QLineF(0, 0, w - 20, h - 20));

    QPointer<QGraphicsScene> guard(scene);
    // The QPointer turns null when the scene is destroyed, which shows that deleting the view
    // takes the scene with it.
    delete view;
    QVERIFY(!guard);
}

QTEST_MAIN(tst_plotter)
#include "tst_plotter.moc"
