#pragma once

#include <QList>
#include <QModbusDataUnit>
#include <QWidget>

#include "pidregisters.h"

class QLedPasive;
class QTimer;
class RegisterPoll;
class RegisterWalk;

namespace QtCharts {
class QChart;
class QChartView;
class QLineSeries;
class QValueAxis;
} // namespace QtCharts

// One point in time of the regulator on the trend chart.
struct PlotSample
{
    float setpoint = 0;   // 0x405/0x406
    float input = 0;      // 0x411/0x412
    bool out0 = false;    // coil 0, output DO_0
    bool out1 = false;    // coil 1, output DO_1
};

namespace Ui {
class PID_Ploter;
}

// Tab of the PID regulator of the second-generation input modules. Reads
// its settings by a register walk that goes on past a failed read, shows
// what was read and "-" for the rest, and writes them as one packet list. Its trend chart shows the setpoint, the input
// value and both outputs over 100 seconds: from "Старт" every poll period
// one pass reads coils 0 and 1, the setpoint, the input value (twice, the
// second reading counts) and, when asked, the calculated value 0x420, and
// adds one point at period x (tick - 1). A tick that finds the last pass
// still waiting sends nothing; at the next one that pass is dropped. The
// input panel of the frame presets the chart bounds through onChangeRange.
// The chart stands under the settings, as wide as the tab, its texts in
// the tab's font; the value axis has a tick each 10 units, or fewer at a
// round step where their labels would not fit its height. Replies come back through setDataUnit, failed reads through readFailed,
// under panel code 41.
//
// Registers: 0x400..0x404 and the mode 0x407 as on the first-generation
// regulator (pidregisters.h), 0x405/0x406 the setpoint as a float (low
// word first), 0x410 the input channel of the regulator.
class PID_Ploter : public QWidget
{
    Q_OBJECT

public:
    static const int PanelCode = 41;

    explicit PID_Ploter(QWidget *parent = nullptr);
    ~PID_Ploter();

    // The input channels "0" .. count - 1 the regulator can work on.
    void setChanelList(int count);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void readDataUnit(QModbusDataUnit unit);
    void writeDataUnit(QModbusDataUnit unit);
    void writePackets(QList<QModbusDataUnit> units);
    void setCurrentID(int id);
    void setCurrentModul(int c_modul);
    void sendStatus(QString str);

public slots:
    void setDataUnit(QModbusDataUnit unit);
    void readFailed(QModbusDataUnit request);
    // Bounds of the chart in engineering units (each box keeps to its own
    // limits); the chart takes them at its next start.
    void onChangeRange(int min, int max);
    // Counts a tick of the plot poll and ends the plot past its span.
    void onPlotTimer();

private slots:
    void initWidgets();
    void onPlot();
    void on_btTStart_clicked();
    void on_btTStop_clicked();
    void on_chkCalc_stateChanged(int arg1);
    void onSetReaded();
    void onChangeState();
    void on_btRead_clicked();
    void on_btWrite_clicked();

private:
    bool takePlotReply(const QModbusDataUnit &unit);
    void stopPlot();
    QList<QModbusDataUnit> plotPass();
    // The chart's title, axes and legend in the tab's font.
    void takeChartFont();
    // The value axis' ticks: as many as asked when their labels fit the
    // plot's height, else the most that fit at a round step.
    void fitValueTicks();

    Ui::PID_Ploter *ui;
    PidBoxes boxes;
    RegisterWalk *walk = nullptr;
    // The mode word to write: the checked button's letter, or the module's
    // own word while it matches no button; -1 while neither.
    int mode = -1;

    // The trend chart.
    RegisterWalk *plotWalk = nullptr;
    // One pass of the chart's reads per period (object name "plotTimer").
    RegisterPoll *plotTimer = nullptr;
    PlotSample sample;
    QList<PlotSample> samples;
    // Poll period fixed at Start, plot ticks since Start, x of the pass out.
    int periodMs = 1000;
    int ticks = 0;
    double passTime = 0;
    QtCharts::QChartView *view = nullptr;
    QtCharts::QChart *chart = nullptr;
    QtCharts::QLineSeries *seriesSetpoint = nullptr;
    QtCharts::QLineSeries *seriesInput = nullptr;
    QtCharts::QLineSeries *seriesOut0 = nullptr;
    QtCharts::QLineSeries *seriesOut1 = nullptr;
    QtCharts::QValueAxis *axisX = nullptr;
    QtCharts::QValueAxis *axisY = nullptr;
    // The value axis' ticks asked for: 11, then one each 10 units from
    // each "Старт".
    int wantedTicks = 11;
    QLedPasive *led = nullptr;
};
