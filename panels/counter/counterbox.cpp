#include "counterbox.h"
#include "ui_counterbox.h"

#include <QSignalBlocker>

#include "convert.h"
#include "dataunits.h"
#include "qledlabel.h"
#include "registervalue.h"
#include "registerwalk.h"

namespace {

const QString GrayStyle = QStringLiteral(
    "color:gray;border-style: outset;border-width: 1px; border-color:gray;border-radius:3;font:bold; "
    "background-color:gray");
const QString OnStyle = QStringLiteral("color:rgb(255,0,0)");
const QString OffStyle = QStringLiteral("color:rgb(0,0,255)");

const QString WriteCaption = QStringLiteral("Запись в регистр модуля");

// The trigger thresholds take at most this.
const quint16 ThresholdLimit = 49;

// The walk's reads: address and count, in walk order.
const QPair<int, int> WalkList[] = {
    {0, 2},   {2, 2},   {16, 2},  {18, 2},  {32, 1},  {33, 1},  {48, 1},
    {49, 1},  {64, 1},  {100, 2}, {102, 2}, {150, 2}, {152, 2}, {514, 1},
    {516, 1}, {518, 1}, {519, 1}, {520, 1}, {521, 1}, {600, 1}, {601, 1},
};

// Register 519 by the indexes of "Вход 0" and "Вход 1", and back.
int pinsCode(int in0, int in1)
{
    if (in0 == 0 && in1 == 0)
        return 0;
    if (in0 == 1 && in1 == 1)
        return 1;
    if (in0 == 0 && in1 == 1)
        return 2;
    if (in0 == 1 && in1 == 0)
        return 3;
    return -1;
}

quint32 pairValue(const QModbusDataUnit &unit)
{
    return quint32(unit.value(0)) << 16 | unit.value(1);
}

} // namespace

CounterBox::CounterBox(int channels, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::CounterBox)
    , channels(channels)
{
    ui->setupUi(this);
    initWidget();
    initAction();
    ui->lcdCount0->display(10);
    ui->lcdCount1->display(11);
}

CounterBox::~CounterBox()
{
    delete ui;
}

void CounterBox::initWidget()
{
    for (int i = 0; i < 4; ++i) {
        auto *led = new QLedLabel(40, this);
        led->setObjectName(QStringLiteral("ledOut%1").arg(i));
        led->setState(QLedLabel::StateOff);
        led->setAlignment(Qt::AlignCenter);
        led->setText(QStringLiteral("0"));
        led->setId(uint(i));
        connect(led, &QLedLabel::changeState, this, &CounterBox::onSetLedOut);
        leds.insert(i, led);
        // The form's placeholder "Led" gives way to the lamp.
        if (QLayoutItem *item = ui->gridOut->itemAtPosition(0, i)) {
            QWidget *old = item->widget();
            ui->gridOut->removeItem(item);
            delete item;
            delete old;
        }
        ui->gridOut->addWidget(led, 0, i, Qt::AlignCenter);
    }
    ui->lbOutData->setText(QStringLiteral("Данные на выходах: 0х00"));
    ui->labOwer0->setStyleSheet(GrayStyle);
    ui->labOwer1->setStyleSheet(GrayStyle);
    // Eleven places: every signed 32-bit count.
    ui->lcdCount0->setDigitCount(11);
    ui->lcdCount1->setDigitCount(11);

    walk = new RegisterWalk(PanelCode, this);
    walk->setFailurePolicy(RegisterWalk::StopOnFailure);
    connect(walk, &RegisterWalk::setCurrentModul, this, &CounterBox::setCurrentModul);
    connect(walk, &RegisterWalk::readDataUnit, this, &CounterBox::readDataUnit);
    connect(walk, &RegisterWalk::finished, this, &CounterBox::onSetReaded);
}

void CounterBox::initAction()
{
    connect(ui->btReset0, &QPushButton::clicked, this, &CounterBox::onReset);
    connect(ui->btReset1, &QPushButton::clicked, this, &CounterBox::onReset);
    connect(ui->cbPins0, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &CounterBox::onSetPins);
    connect(ui->cbPins1, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &CounterBox::onSetPins);
    for (QRadioButton *rb : {ui->rbGate0, ui->rbGate1, ui->rbGate2})
        connect(rb, &QRadioButton::toggled, this, &CounterBox::onSetGate);
    for (QRadioButton *rb : {ui->rbAlarmMode0, ui->rbAlarmMode1})
        connect(rb, &QRadioButton::toggled, this, &CounterBox::onSetAlarmMode);
}

// ---------------------------------------------------------------------------
// Reading

QList<QModbusDataUnit> CounterBox::walkReads(int from) const
{
    QList<QModbusDataUnit> reads;
    for (const auto &read : WalkList) {
        if (read.first >= from)
            reads << holdingRegistersUnit(quint16(read.first), quint8(read.second));
    }
    return reads;
}

void CounterBox::on_bntReadParams_clicked()
{
    walk->start(walkReads(0));
}

void CounterBox::onReadModulParams()
{
    walk->start(walkReads(16));
}

void CounterBox::setDataUnit(QModbusDataUnit unit)
{
    if (walk->takeReply(unit))
        return;
    // The outputs' own read; anything else is no answer of this panel.
    if (unit.registerType() == QModbusDataUnit::Coils && unit.startAddress() == 0)
        onSetOut(unit.values().mid(0, unitLength(unit)));
}

void CounterBox::readFailed(QModbusDataUnit request)
{
    walk->takeFailure(request);
}

// Shows what the walk read. The widgets are set without their writers: a
// value read is never sent back. Registers a short reply left out keep
// what their widgets show.
void CounterBox::onSetReaded()
{
    const QMap<int, QModbusDataUnit> &read = walk->replies();
    auto stored = [&read](int address, int count, QModbusDataUnit *unit) {
        const auto it = read.constFind(address);
        if (it == read.constEnd() || unitLength(*it) < count)
            return false;
        *unit = *it;
        return true;
    };
    QModbusDataUnit unit;

    if (stored(0, 2, &unit))
        ui->lcdCount0->display(int(qint32(pairValue(unit))));
    if (stored(2, 2, &unit))
        ui->lcdCount1->display(int(qint32(pairValue(unit))));
    const QPair<int, QLineEdit *> pairs[] = {{16, ui->edMax0},         {18, ui->edMax1},
                                             {100, ui->edAlramLevel0}, {102, ui->edAlarmLevel1},
                                             {150, ui->edPreValue0},   {152, ui->edPreValue1}};
    for (const auto &p : pairs) {
        if (stored(p.first, 2, &unit))
            p.second->setText(QString::number(pairValue(unit)));
    }
    const QPair<int, QLineEdit *> words[] = {
        {32, ui->edFilter0}, {33, ui->edFilter1}, {48, ui->edTrigerLow}, {49, ui->edTrigerHigh}};
    for (const auto &w : words) {
        if (stored(w.first, 1, &unit))
            w.second->setText(QString::number(unit.value(0)));
    }

    if (stored(516, 1, &unit)) {
        const QSignalBlocker b0(ui->rbAlarmMode0), b1(ui->rbAlarmMode1);
        (unit.value(0) ? ui->rbAlarmMode1 : ui->rbAlarmMode0)->setChecked(true);
        showAlarmMode();
    }
    if (stored(519, 1, &unit)) {
        const int code = unit.value(0);
        if (code <= 3) {
            const QSignalBlocker b0(ui->cbPins0), b1(ui->cbPins1);
            ui->cbPins0->setCurrentIndex(code == 1 || code == 3 ? 1 : 0);
            ui->cbPins1->setCurrentIndex(code == 1 || code == 2 ? 1 : 0);
        }
    }
    if (stored(518, 1, &unit)) {
        const int gate = unit.value(0);
        QRadioButton *gates[] = {ui->rbGate0, ui->rbGate1, ui->rbGate2};
        if (gate <= 2) {
            const QSignalBlocker b0(gates[0]), b1(gates[1]), b2(gates[2]);
            gates[gate]->setChecked(true);
        }
    }
    QCheckBox *counts[] = {ui->chkStatusCount0, ui->chkStatusCount1};
    for (int n = 0; n < 2; ++n) {
        if (!stored(600 + n, 1, &unit))
            continue;
        const bool on = unit.value(0) != 0;
        if (counts[n]->isChecked() == on)
            continue;
        const QSignalBlocker block(counts[n]);
        counts[n]->setChecked(on);
        showStatusBox(n + 1, on);
    }
}

// ---------------------------------------------------------------------------
// Status boxes, groups and the choices that write at once

// 0 the filter box, 1 and 2 the counter boxes.
void CounterBox::showStatusBox(int which, bool on)
{
    QCheckBox *boxes[] = {ui->chkStatusFilter, ui->chkStatusCount0, ui->chkStatusCount1};
    const QString what = which == 0 ? QStringLiteral("Фильтр") : QStringLiteral("Счетчик");
    boxes[which]->setText(what + (on ? QStringLiteral(" включен") : QStringLiteral(" выключен")));
    boxes[which]->setStyleSheet(on ? OnStyle : OffStyle);
}

void CounterBox::on_chkStatusFilter_stateChanged(int state)
{
    showStatusBox(0, state > 0);
    sendWriteReg(64, state > 0 ? 1 : 0);
}

void CounterBox::on_chkStatusCount0_stateChanged(int state)
{
    showStatusBox(1, state > 0);
    sendWriteReg(600, state > 0 ? 1 : 0);
}

void CounterBox::on_chkStatusCount1_stateChanged(int state)
{
    showStatusBox(2, state > 0);
    sendWriteReg(601, state > 0 ? 1 : 0);
}

void CounterBox::showAlarmMode()
{
    const bool mode1 = ui->rbAlarmMode1->isChecked();
    if (ui->rbAlarmMode0->isChecked() || mode1) {
        ui->group0->setEnabled(!mode1);
        ui->group1->setEnabled(mode1);
    }
}

void CounterBox::onSetAlarmMode()
{
    showAlarmMode();
    sendWriteReg(516, ui->rbAlarmMode1->isChecked() ? 1 : 0);
}

void CounterBox::onSetGate()
{
    const QRadioButton *gates[] = {ui->rbGate0, ui->rbGate1, ui->rbGate2};
    for (uint n = 0; n < 3; ++n) {
        if (gates[n]->isChecked())
            sendWriteReg(518, n);
    }
}

void CounterBox::onSetPins(int index)
{
    Q_UNUSED(index)
    const int code = pinsCode(ui->cbPins0->currentIndex(), ui->cbPins1->currentIndex());
    if (code >= 0)
        sendWriteReg(519, uint(code));
}

void CounterBox::on_btSetRange_clicked()
{
    sendWriteReg(514, uint(0x50 + ui->cbRange->currentIndex()));
}

void CounterBox::on_btSetAlarm_clicked()
{
    const quint16 enables = quint16((ui->chkAlarm0->isChecked() ? 1 : 0) | (ui->chkAlarm1->isChecked() ? 2 : 0));
    emit writeDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 520, QVector<quint16>{enables, 0}));
}

void CounterBox::onReset()
{
    // btReset0, btReset1: the channel is the last character of the name.
    const QString name = sender() ? sender()->objectName() : QString();
    const int n = name.isEmpty() ? -1 : name.right(1).toInt();
    if (name == QLatin1String("btReset0") || name == QLatin1String("btReset1"))
        sendWriteReg(uint(602 + n), 1);
}

// ---------------------------------------------------------------------------
// Typed numbers

void CounterBox::sendWriteReg(uint reg, uint data)
{
    emit writeDataUnit(holdingValueUnit(quint16(reg), quint16(data & 0xFFFF)));
}

bool CounterBox::typedValue(QLineEdit *edit, const RegisterField &field, QVector<quint16> *words, qint64 *value)
{
    const RegisterValue v = readRegisterValue(edit->text(), field);
    if (!acceptRegisterValue(this, WriteCaption, v))
        return false;
    *words = v.words;
    if (value)
        *value = v.value;
    return true;
}

void CounterBox::writeThreshold(QLineEdit *edit, int reg)
{
    QVector<quint16> words;
    if (typedValue(edit, RegisterField::word(), &words))
        sendWriteReg(uint(reg), qMin(words.value(0), ThresholdLimit));
}

void CounterBox::writeWord(QLineEdit *edit, int reg)
{
    QVector<quint16> words;
    if (typedValue(edit, RegisterField::word(), &words))
        sendWriteReg(uint(reg), words.value(0));
}

// A maximum: its first register is always 0.
void CounterBox::writeMax(QLineEdit *edit, int reg)
{
    QVector<quint16> words;
    if (typedValue(edit, RegisterField::word(), &words))
        emit writeDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, reg,
                                           QVector<quint16>{0, words.value(0)}));
}

void CounterBox::writePair(QLineEdit *edit, int reg)
{
    QVector<quint16> words;
    if (typedValue(edit, RegisterField::pair(WordOrder::HighFirst), &words))
        emit writeDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, reg, words));
}

void CounterBox::on_btSetHTr_clicked() { writeThreshold(ui->edTrigerHigh, 49); }
void CounterBox::on_btSetLTr_clicked() { writeThreshold(ui->edTrigerLow, 48); }
void CounterBox::on_btSetFilter0_clicked() { writeWord(ui->edFilter0, 32); }
void CounterBox::on_btSetFilter1_clicked() { writeWord(ui->edFilter1, 33); }
void CounterBox::on_btSetMax0_clicked() { writeMax(ui->edMax0, 16); }
void CounterBox::on_btSetMax1_clicked() { writeMax(ui->edMax1, 18); }
void CounterBox::on_btSetLevel0_clicked() { writePair(ui->edAlramLevel0, 100); }
void CounterBox::on_btSetLevel1_clicked() { writePair(ui->edAlarmLevel1, 102); }
void CounterBox::on_btSetBegin0_clicked() { writePair(ui->edPreValue0, 150); }
void CounterBox::on_btSetBegin1_clicked() { writePair(ui->edPreValue1, 152); }

// ---------------------------------------------------------------------------
// Outputs

void CounterBox::on_btGetOut_clicked()
{
    emit setCurrentModul(PanelCode);
    emit readDataUnit(coilsUnit(0, 4));
}

void CounterBox::onSetOut(const QVector<quint16> &values)
{
    const int count = qMin(values.size(), leds.size());
    for (int i = 0; i < count; ++i)
        leds[i]->setState(values.at(i) ? QLedLabel::StateOn : QLedLabel::StateOff);
    for (int i = 0; i < count; ++i)
        onSetLedOut(uint(i));
}

void CounterBox::onSetLedOut(uint id)
{
    QLedLabel *led = leds.value(int(id));
    if (!led)
        return;
    const bool on = led->isOn();
    led->setText(on ? QStringLiteral("1") : QStringLiteral("0"));
    if (on)
        outMask |= quint16(1u << id);
    else
        outMask &= quint16(~(1u << id));
    outMask &= 0x0F;
    ui->lbOutData->setText(QStringLiteral("Данные на выходах: 0x") + toHex(outMask, 1));
}

void CounterBox::on_btSetOut_clicked()
{
    for (int i = 0; i < 4; ++i)
        emit writeDataUnit(QModbusDataUnit(QModbusDataUnit::Coils, i, QVector<quint16>{quint16((outMask >> i) & 1)}));
}
