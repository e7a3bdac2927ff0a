#include "pid_ploter.h"
#include "ui_pid_ploter.h"

#include <QChartView>
#include <QEvent>
#include <QGraphicsLayout>
#include <QLegend>
#include <QLineSeries>
#include <QVBoxLayout>
#include <QValueAxis>

#include <cmath>

#include "convert.h"
#include "dataunits.h"
#include "modulform.h"
#include "qledpasive.h"
#include "rangecombo.h"
#include "registerpoll.h"
#include "registerwalk.h"

using namespace QtCharts;

namespace {

// A run covers 100 seconds.
const int PlotSpanMs = 100000;
// The chart's least height: its eleven labels of the value axis and the
// axis' title whole, in the tab's font.
const int ChartHeight = 400;
// Room a value label takes beyond its text's height: the axis pads it
// above and below.
const qreal LabelRoom = 10;

// Whether `step` is 1, 2, 2.5 or 5 times a power of ten.
bool roundStep(double step)
{
    if (!(step > 0))
        return false;
    const double mantissa = step / std::pow(10.0, std::floor(std::log10(step)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (std::abs(mantissa - m) < 1e-6)
            return true;
    }
    return false;
}

float storedFloat(const QModbusDataUnit &unit)
{
    const int length = unitLength(unit);
    return wordsToFloat(length > 0 ? unit.value(0) : 0, length > 1 ? unit.value(1) : 0);
}

} // namespace

PID_Ploter::PID_Ploter(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::PID_Ploter)
{
    ui->setupUi(this);
    boxes = {ui->edKp, ui->edKi, ui->edKd, ui->edPwm, ui->edTReg, ui->edValue, ui->rbOff, ui->rbRele, ui->rbPid};
    preparePidBoxes(boxes, PidSetpoint::Float);
    showPidBoxUnread(ui->edCurValue);
    showPidBoxUnread(ui->edCalc);
    connect(ui->rbOff, &QRadioButton::clicked, this, &PID_Ploter::onChangeState);
    connect(ui->rbRele, &QRadioButton::clicked, this, &PID_Ploter::onChangeState);
    connect(ui->rbPid, &QRadioButton::clicked, this, &PID_Ploter::onChangeState);

    walk = new RegisterWalk(PanelCode, this);
    walk->setFailurePolicy(RegisterWalk::ContinueOnFailure);
    connect(walk, &RegisterWalk::setCurrentModul, this, &PID_Ploter::setCurrentModul);
    connect(walk, &RegisterWalk::readDataUnit, this, &PID_Ploter::readDataUnit);
    // The tab has no status line: what the read says goes on the frame's.
    connect(walk, &RegisterWalk::sendStatus, this, [this](const QString &text) { ModulForm::statusShowFor(this, text); });
    connect(walk, &RegisterWalk::sendStatus, this, &PID_Ploter::sendStatus);
    connect(walk, &RegisterWalk::finished, this, &PID_Ploter::onSetReaded);

    plotWalk = new RegisterWalk(PanelCode, this);
    plotWalk->setStepInterval(0);
    plotWalk->setFailurePolicy(RegisterWalk::StopOnFailure);
    connect(plotWalk, &RegisterWalk::setCurrentModul, this, &PID_Ploter::setCurrentModul);
    connect(plotWalk, &RegisterWalk::readDataUnit, this, &PID_Ploter::readDataUnit);
    connect(plotWalk, &RegisterWalk::finished, this, &PID_Ploter::onPlot);

    // A pass still out at a tick gets one more period, then is dropped.
    plotTimer = new RegisterPoll(PanelCode, this);
    plotTimer->setObjectName(QStringLiteral("plotTimer"));
    plotTimer->setSkipLimit(1);
    plotTimer->setPass(plotWalk, [this] { return plotPass(); });
    connect(plotTimer, &RegisterPoll::ticked, this, &PID_Ploter::onPlotTimer);

    initWidgets();
}

void PID_Ploter::initWidgets()
{
    seriesSetpoint = new QLineSeries;
    seriesInput = new QLineSeries;
    seriesOut0 = new QLineSeries;
    seriesOut1 = new QLineSeries;
    for (int i = 0; i < 100; ++i)
        seriesSetpoint->append(i, 0);

    chart = new QChart;
    // The theme first: it would overwrite the colours.
    chart->setTheme(QChart::ChartThemeDark);
    const struct
    {
        QLineSeries *series;
        const char *name;
        QColor colour;
    } lines[] = {{seriesSetpoint, "Уставка", Qt::yellow},
                 {seriesInput, "Вх.значение", QColor(0, 255, 0)},
                 {seriesOut0, "Выход DO_0", Qt::red},
                 {seriesOut1, "Выход DO_1", Qt::cyan}};
    for (const auto &line : lines) {
        line.series->setName(QString::fromUtf8(line.name));
        line.series->setColor(line.colour);
    }
    chart->setTitle(QStringLiteral("Графики сигналов PID регулирования"));
    for (const auto &line : lines)
        chart->addSeries(line.series);

    axisX = new QValueAxis;
    axisX->setTickCount(11);
    axisX->setRange(0, 100);
    axisX->setLabelFormat(QStringLiteral("%d"));
    axisX->setTitleText(QStringLiteral("Время (сек.)"));
    chart->addAxis(axisX, Qt::AlignBottom);
    axisY = new QValueAxis;
    axisY->setTickCount(11);
    axisY->setRange(-50, 200);
    axisY->setLabelFormat(QStringLiteral("%.1f "));
    axisY->setTitleText(QStringLiteral("Инж. единицы(в/ом/град.)"));
    chart->addAxis(axisY, Qt::AlignLeft);
    for (const auto &line : lines) {
        line.series->attachAxis(axisX);
        line.series->attachAxis(axisY);
    }

    // The chart stands under the regulator's settings, as wide as the
    // tab, so that its title, legend and axes show whole; its texts are in
    // the tab's font.
    chart->setMargins(QMargins(6, 6, 6, 6));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setBackgroundRoundness(0);
    view = new QChartView(chart, ui->plot);
    view->setObjectName(QStringLiteral("chartView"));
    view->setMinimumHeight(ChartHeight);
    view->installEventFilter(this);
    takeChartFont();
    // A new height, or a font, fits the value axis' ticks again.
    connect(chart, &QChart::plotAreaChanged, this, &PID_Ploter::fitValueTicks);
    auto *layout = new QVBoxLayout(ui->plot);
    layout->addWidget(view);

    led = new QLedPasive(10, this);
    led->setObjectName(QStringLiteral("led"));
    led->setState(false);
    ui->hLay->insertWidget(2, led);

    ui->btTStart->setEnabled(true);
    ui->btTStop->setEnabled(false);
}

PID_Ploter::~PID_Ploter()
{
    delete ui;
}

bool PID_Ploter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == view && event->type() == QEvent::FontChange)
        takeChartFont();
    return QWidget::eventFilter(watched, event);
}

void PID_Ploter::takeChartFont()
{
    const QFont font = view->font();
    chart->setTitleFont(font);
    chart->legend()->setFont(font);
    for (QValueAxis *axis : {axisX, axisY}) {
        axis->setLabelsFont(font);
        axis->setTitleFont(font);
    }
    fitValueTicks();
}

// A label squeezed below its text's height is drawn as "...": the axis
// then shows no value at all.
void PID_Ploter::fitValueTicks()
{
    // Nothing laid out yet: no height to fit.
    if (chart->plotArea().height() <= 0)
        return;
    const QFontMetricsF metrics(axisY->labelsFont());
    const int fits = qMax(2, int(chart->plotArea().height() / (metrics.height() + LabelRoom)));
    int ticks = wantedTicks;
    if (ticks > fits) {
        ticks = fits;
        const double range = axisY->max() - axisY->min();
        for (int n = fits; n >= 2; --n) {
            if (roundStep(range / (n - 1))) {
                ticks = n;
                break;
            }
        }
    }
    if (axisY->tickCount() != ticks)
        axisY->setTickCount(ticks);
}

void PID_Ploter::setChanelList(int count)
{
    ui->cbChanel->clear();
    for (int n = 0; n < count; ++n)
        ui->cbChanel->addItem(QString::number(n), n);
    showComboNoCode(ui->cbChanel);
}

void PID_Ploter::setDataUnit(QModbusDataUnit unit)
{
    if (takePlotReply(unit))
        return;
    walk->takeReply(unit);
}

void PID_Ploter::readFailed(QModbusDataUnit request)
{
    // A failed read of a pass ends the pass without a point, and the value
    // it should have brought shows none.
    if (!plotWalk->takeFailure(request)) {
        walk->takeFailure(request);
        return;
    }
    if (request.registerType() != QModbusDataUnit::HoldingRegisters)
        return;
    if (request.startAddress() == 0x411)
        showPidBoxUnread(ui->edCurValue);
    else if (request.startAddress() == 0x420)
        showPidBoxUnread(ui->edCalc);
}

// The answer to the read the running pass has out goes into its point;
// a late answer of a dropped or stopped pass is swallowed unseen.
bool PID_Ploter::takePlotReply(const QModbusDataUnit &unit)
{
    const QModbusDataUnit out = plotWalk->pending();
    const bool current = out.isValid() && out.registerType() == unit.registerType()
                         && out.startAddress() == unit.startAddress();
    if (!current)
        return plotWalk->takeReply(unit);

    const int length = qMin(unitLength(unit), int(out.valueCount()));
    if (unit.registerType() == QModbusDataUnit::Coils) {
        const bool on = length > 0 && unit.value(0) != 0;
        if (unit.startAddress() == 0)
            sample.out0 = on;
        else if (unit.startAddress() == 1)
            sample.out1 = on;
    } else if (length > 0) {
        const QModbusDataUnit kept(unit.registerType(), unit.startAddress(), unit.values().mid(0, length));
        const float value = storedFloat(kept);
        if (unit.startAddress() == 0x405) {
            sample.setpoint = value;
        } else if (unit.startAddress() == 0x411) {
            sample.input = value;
            showPidFloat(ui->edCurValue, kept);
        } else if (unit.startAddress() == 0x420) {
            showPidFloat(ui->edCalc, kept);
        }
    }
    plotWalk->takeReply(unit);
    return true;
}

void PID_Ploter::onChangeRange(int min, int max)
{
    ui->edMIN->setValue(min);
    ui->edMAX->setValue(max);
}

void PID_Ploter::on_btRead_clicked()
{
    ui->btWrite->setEnabled(false);
    QList<QModbusDataUnit> reads = pidSettingsReads();
    reads << holdingRegistersUnit(0x410, 1);
    // A register this pass does not answer shows nothing of an earlier one.
    walk->clearReplies();
    showPidUnread(boxes);
    showComboNoCode(ui->cbChanel);
    mode = -1;
    walk->start(reads);
}

void PID_Ploter::onSetReaded()
{
    mode = showPidSettings(walk->replies(), boxes, PidSetpoint::Float);
    quint16 word = 0;
    if (walk->word(0x410, &word))
        showComboCode(ui->cbChanel, word);
    ui->btWrite->setEnabled(true);
}

void PID_Ploter::onChangeState()
{
    mode = checkedPidMode(boxes, mode);
}

void PID_Ploter::on_btWrite_clicked()
{
    QString error;
    QList<QModbusDataUnit> list = pidSettingsUnits(boxes, PidSetpoint::Float, mode, &error);
    if (list.isEmpty()) {
        showPidRefusal(this, error);
        emit sendStatus(error);
        return;
    }
    // The input channel goes only where the module reported one or the user chose one.
    if (hasComboCode(ui->cbChanel))
        list.append(holdingValueUnit(0x410, quint16(comboCode(ui->cbChanel))));
    emit setCurrentModul(PanelCode);
    emit writePackets(list);
}

void PID_Ploter::on_btTStart_clicked()
{
    const double min = ui->edMIN->value();
    const double max = ui->edMAX->value();
    if (max <= min) {
        emit sendStatus(QStringLiteral("Минимум графика должен быть меньше максимума"));
        return;
    }
    // A settings read still out gives way; its late answers are swallowed.
    walk->stop();

    ui->btTStart->setEnabled(false);
    ui->btTStop->setEnabled(true);
    ui->grPID->setEnabled(false);
    ui->edTTime->setEnabled(false);

    samples.clear();
    ticks = 0;
    for (QLineSeries *series : {seriesSetpoint, seriesInput, seriesOut0, seriesOut1})
        series->clear();
    axisY->setRange(min, max);
    // The axis needs two ticks at least: a narrow range keeps the last count.
    const int tickCount = int(max - min) / 10 + 1;
    if (tickCount >= 2)
        wantedTicks = tickCount;
    fitValueTicks();

    // The period in whole milliseconds of the shown hundredths of a second.
    periodMs = int(decimalCount(ui->edTTime->value(), ui->edTTime->decimals(), 2)) * 10;
    periodMs = qMax(periodMs, 100);
    plotTimer->setPeriod(periodMs);
    plotTimer->start();
}

void PID_Ploter::on_btTStop_clicked()
{
    stopPlot();
}

void PID_Ploter::stopPlot()
{
    plotTimer->stop();
    plotWalk->stop();
    ui->btTStart->setEnabled(true);
    ui->btTStop->setEnabled(false);
    ui->grPID->setEnabled(true);
    ui->edTTime->setEnabled(true);
}

void PID_Ploter::onPlotTimer()
{
    if (!plotTimer->isActive()) {
        plotTimer->stop();
        return;
    }
    ++ticks;
    if (qint64(periodMs) * (ticks - 1) > PlotSpanMs)
        stopPlot();
}

// The reads of one pass, at the time of this tick.
QList<QModbusDataUnit> PID_Ploter::plotPass()
{
    QList<QModbusDataUnit> reads = {coilsUnit(0, 1), coilsUnit(1, 1), pidSetpointUnit(),
                                    holdingRegistersUnit(0x411, 2)};
    if (ui->chkCalc->isChecked())
        reads << holdingRegistersUnit(0x420, 2);
    reads << holdingRegistersUnit(0x411, 2);
    passTime = qint64(periodMs) * (ticks - 1) / 1000.0;
    led->toggle();
    return reads;
}

void PID_Ploter::onPlot()
{
    samples.append(sample);
    seriesSetpoint->append(passTime, double(sample.setpoint));
    seriesInput->append(passTime, double(sample.input));
    seriesOut0->append(passTime, sample.out0 ? 10 : 0);
    seriesOut1->append(passTime, sample.out1 ? 12 : 2);
}

void PID_Ploter::on_chkCalc_stateChanged(int arg1)
{
    ui->edCalc->setEnabled(arg1 > 0);
}
