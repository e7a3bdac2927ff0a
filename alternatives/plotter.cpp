/*
 * Keeps a line chart of 16-bit samples and refits its axes as points come and go. Data enters
 * through addSample(), which finds or makes the line of the key, reads the word as signed or
 * unsigned, appends the point and drops the oldest ones past the limit. The chart's series and the
 * channel hash must stay in step, so lines are made in addChannel() and dropped in
 * removeChannel(), which clear() also uses.
 */
#include "plotter.h"

#include <QLineSeries>
#include <QPen>
#include <QValueAxis>

#include <algorithm>
#include <limits>

using namespace QtCharts;

namespace {
// Colours of the channel keys 0 to 15.
const QColor channelColours[16] = {
    {100, 100, 100}, {200, 100, 100}, {100, 200, 100}, {100, 100, 200},
    {100, 100, 100}, {100, 100, 100}, {100, 100, 100}, {100, 100, 100},
    {100, 100, 100}, {100, 100, 100}, {100, 100, 100}, {100, 100, 100},
    {100, 100, 100}, {100, 100, 100}, {100, 100, 100}, {100, 100, 100},
};
} // namespace

Plotter::Plotter(QWidget *parent)
    : QChartView(parent)
    , xAxis(new QValueAxis)
    , yAxis(new QValueAxis)
{
    QChart *c = chart();
    c->legend()->setVisible(true);
    c->legend()->setAlignment(Qt::AlignBottom);
    xAxis->setLabelFormat(QStringLiteral("%d"));
    yAxis->setLabelFormat(QStringLiteral("%d"));
    c->addAxis(xAxis, Qt::AlignBottom);
    c->addAxis(yAxis, Qt::AlignLeft);
    xAxis->setRange(0, 1);
    yAxis->setRange(0, 1);
}

QColor Plotter::channelColour(int key)
{
    if (key < 0 || key >= int(std::size(channelColours)))
        return QColor(Qt::gray);
    return channelColours[key];
}

void Plotter::addChannel(int key, const QString &name, bool unsignedWords)
{
    auto it = channels.find(key);
    if (it == channels.end()) {
        auto *series = new QLineSeries;
        QPen pen(channelColour(key));
        pen.setWidth(1);
        series->setPen(pen);
        chart()->addSeries(series);
        series->attachAxis(xAxis);
        series->attachAxis(yAxis);
        it = channels.insert(key, Chanel{series, unsignedWords, 0});
    }
    it->unsignedWords = unsignedWords;
    it->series->setName(name);
}

void Plotter::removeChannel(int key)
{
    // An unknown key gives a default Chanel with a null series, so the call ends there.
    const Chanel c = channels.take(key);
    if (!c.series)
        return;
    // removeSeries() hands ownership back to the caller, hence the delete.
    chart()->removeSeries(c.series);
    delete c.series;
    updateAxes();
}

void Plotter::clear()
{
    // removeChannel() changes the hash, so the loop runs over a copy of the keys.
    const QList<int> all = channels.keys();
    for (int key : all)
        removeChannel(key);
}

void Plotter::addSample(int key, quint16 value)
{
    if (!channels.contains(key))
        addChannel(key, QString::number(key), false);
    Chanel &c = channels[key];
    // 0xFFFF is plotted as 65535 on an unsigned channel and as -1 on a signed one.
    const qreal y = c.unsignedWords ? qreal(value) : qreal(qint16(value));
    // The number keeps rising when old points go: after 1001 samples the line holds x from 1 to
    // 1000.
    c.series->append(qreal(c.next++), y);
    const int extra = c.series->count() - MaxSamples;
    if (extra > 0)
        c.series->removePoints(0, extra);
    updateAxes();
}

QLineSeries *Plotter::series(int key) const
{
    return channels.value(key).series;
}

void Plotter::updateAxes()
{
    // The limits start inverted, so minimum above maximum after the loop means that no point was
    // seen.
    qreal minX = std::numeric_limits<qreal>::max(), maxX = std::numeric_limits<qreal>::lowest();
    qreal minY = minX, maxY = maxX;
    for (const Chanel &c : channels) {
        const QVector<QPointF> points = c.series->pointsVector();
        for (const QPointF &p : points) {
            minX = std::min(minX, p.x());
            maxX = std::max(maxX, p.x());
            minY = std::min(minY, p.y());
            maxY = std::max(maxY, p.y());
        }
    }
    if (minX > maxX) { // nothing held
        xAxis->setRange(0, 1);
        yAxis->setRange(0, 1);
        return;
    }
    xAxis->setRange(minX, maxX > minX ? maxX : minX + 1);
    // A flat line would give an axis of zero height: samples that are all 5 get the range 4 to 6.
    if (maxY > minY)
        yAxis->setRange(minY, maxY);
    else
        yAxis->setRange(minY - 1, maxY + 1);
}
