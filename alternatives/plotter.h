#pragma once

#include <QChartView>
#include <QColor>
#include <QHash>

QT_CHARTS_BEGIN_NAMESPACE
class QLineSeries;
class QValueAxis;
QT_CHARTS_END_NAMESPACE

// The plot of the register plotter: one line per channel key, x the number
// of the sample in its channel, y the sample value (larger values higher).
// Each channel keeps its last MaxSamples samples; the y axis spans the
// samples held, the x axis the sample numbers held.
class Plotter : public QtCharts::QChartView
{
    Q_OBJECT
public:
    static constexpr int MaxSamples = 1000;

    explicit Plotter(QWidget *parent = nullptr);

    // The colour of a channel key; keys outside the table are gray.
    static QColor channelColour(int key);

    // Starts the line of `key` (or renames an existing one): named `name`,
    // its words read as unsigned or as signed 16-bit numbers.
    void addChannel(int key, const QString &name, bool unsignedWords);
    void removeChannel(int key);
    // Removes every line.
    void clear();

    // Appends a sample to the line of `key`; a key without a line gets one,
    // named after the key, reading its words as signed.
    void addSample(int key, quint16 value);

    QtCharts::QLineSeries *series(int key) const;
    QList<int> keys() const { return channels.keys(); }
    QtCharts::QValueAxis *axisX() const { return xAxis; }
    QtCharts::QValueAxis *axisY() const { return yAxis; }

private:
    struct Chanel
    {
        QtCharts::QLineSeries *series = nullptr;
        bool unsignedWords = false;
        qint64 next = 0; // number of the next sample
    };

    void updateAxes();

    QHash<int, Chanel> channels;
    QtCharts::QValueAxis *xAxis;
    QtCharts::QValueAxis *yAxis;
};
