#include "counterbox.h"
#include "ui_counterbox.h"

#include <algorithm>

#include <QSignalBlocker>

#include "accentcolors.h"
#include "convert.h"
#include "dataunits.h"
#include "lcdstyles.h"
#include "qledlabel.h"
#include "readback.h"
#include "registervalue.h"
#include "registerwalk.h"
#include "unreadmark.h"
#include "unreadwrite.h"
#include "userwrite.h"

namespace {

const QString GrayStyle = QStringLiteral(
    "color:gray;border-style: outset;border-width: 1px; border-color:gray;border-radius:3;font:bold; "
    "background-color:gray");

const QString WriteCaption = QStringLiteral("Запись в регистр модуля");

// The trigger thresholds take at most this.
const int ThresholdLimit = 49;

// The walk's reads: address and count, in walk order.
const QPair<int, int> WalkList[] = {
    {0, 2},   {2, 2},   {16, 2},  {18, 2},  {32, 1},  {33, 1},  {48, 1},
    {49, 1},  {64, 1},  {100, 2}, {102, 2}, {150, 2}, {152, 2}, {514, 1},
    {516, 1}, {518, 1}, {519, 1}, {520, 1}, {600, 1}, {601, 1},
};

// The measured quantity's codes (register 514) start here.
const int RangeCodeBase = 0x50;

const QString UnreadOut = QStringLiteral("-");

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
    markAllUnread();
    // Wired to nothing, read from nowhere: it shows no choice either.
    markUnread(ui->cbTime);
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
        led->setAlignment(Qt::AlignCenter);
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
    markOutputsUnread();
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

    readBack = ReadBack::make(this, PanelCode, &CounterBox::onReadBack);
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
    if (walk->takeReply(unit) || readBack->walk()->takeReply(unit))
        return;
    // The outputs' own read; anything else is no answer of this panel.
    if (unit.registerType() == QModbusDataUnit::Coils && unit.startAddress() == 0)
        onSetOut(unit.values().mid(0, unitLength(unit)));
}

void CounterBox::readFailed(QModbusDataUnit request)
{
    // A walk that stopped shows nothing of it: what it would have shown
    // is unread now, never the values of an earlier read.
    if (walk->takeFailure(request)) {
        markAllUnread();
        return;
    }
    // A read back that failed shows its control unread once the pass ends.
    if (readBack->walk()->takeFailure(request))
        return;
    if (request.registerType() == QModbusDataUnit::Coils)
        markOutputsUnread();
}

// Another module: nothing shown was read from it.
void CounterBox::onModulIDChanged(int id)
{
    Q_UNUSED(id)
    walk->stop();
    readBack->walk()->stop();
    markAllUnread();
    markOutputsUnread();
}

void CounterBox::markAllUnread()
{
    markUnread(ui->lcdCount0);
    markUnread(ui->lcdCount1);
    for (QLineEdit *edit : {ui->edMax0, ui->edMax1, ui->edAlramLevel0, ui->edAlarmLevel1, ui->edPreValue0,
                            ui->edPreValue1, ui->edFilter0, ui->edFilter1, ui->edTrigerLow, ui->edTrigerHigh})
        markUnread(edit);
    for (QComboBox *combo : {ui->cbRange, ui->cbPins0, ui->cbPins1})
        markUnread(combo);
    markUnread({ui->rbAlarmMode0, ui->rbAlarmMode1});
    markUnread({ui->rbGate0, ui->rbGate1, ui->rbGate2});
    for (QCheckBox *box : {ui->chkAlarm0, ui->chkAlarm1, ui->chkStatusFilter, ui->chkStatusCount0, ui->chkStatusCount1})
        markUnread(box);
    // The watchdog switches: no read fills them, so they never show a state.
    for (QCheckBox *box : {ui->chkHost, ui->chkWD})
        markUnread(box);
    // Both alarm groups stay open while the mode is unknown.
    ui->group0->setEnabled(true);
    ui->group1->setEnabled(true);
    ui->chkStatusFilter->setText(QStringLiteral("Статус"));
    ui->chkStatusCount0->setText(QStringLiteral("Счетчик 0"));
    ui->chkStatusCount1->setText(QStringLiteral("Счетчик 1"));
    for (QCheckBox *box : {ui->chkStatusFilter, ui->chkStatusCount0, ui->chkStatusCount1})
        setAccentStyle(box, QString());
}

// Gray lamps with no number: the outputs are unknown until their read.
void CounterBox::markOutputsUnread()
{
    for (QLedLabel *led : qAsConst(leds)) {
        led->setState(QLedLabel::StateDisabled);
        led->setText(UnreadOut);
    }
    outMask = 0;
    outClicked = 0;
    ui->lbOutData->setText(QStringLiteral("Данные на выходах: ") + UnreadOut);
}

// Shows what the walk read. The widgets are set without their writers: a
// value read is never sent back. A register that a short reply left out,
// or whose value the panel has no choice for, shows as unread.
void CounterBox::onSetReaded()
{
    for (const auto &read : WalkList)
        showRegister(walk->replies(), read.first);
}

// What a control that writes at once has been read back: the module's
// state after the write, or unread when the read failed.
void CounterBox::onReadBack()
{
    const QMap<int, QModbusDataUnit> answers = readBack->answered();
    const QMap<int, QModbusDataUnit> outputs = readBack->answered(QModbusDataUnit::Coils);
    for (const QModbusDataUnit &unit : readBack->reads()) {
        if (unit.registerType() != QModbusDataUnit::Coils)
            showRegister(answers, unit.startAddress());
        else if (outputs.contains(0))
            onSetOut(outputs.value(0).values().mid(0, unitLength(outputs.value(0))));
        else
            markOutputsUnread();
    }
}

// The widgets of the register read at `address` as `read` holds it.
void CounterBox::showRegister(const QMap<int, QModbusDataUnit> &read, int address)
{
    auto stored = [&read](int at, int count, QModbusDataUnit *unit) {
        const auto it = read.constFind(at);
        if (it == read.constEnd() || unitLength(*it) < count)
            return false;
        *unit = *it;
        return true;
    };
    QModbusDataUnit unit;

    // Shown as double: the lowest count has no positive twin.
    const QPair<int, QLCDNumber *> counts[] = {{0, ui->lcdCount0}, {2, ui->lcdCount1}};
    for (const auto &c : counts) {
        if (c.first != address)
            continue;
        if (stored(c.first, 2, &unit))
            showLcdValue(c.second, double(qint32(pairValue(unit))));
        else
            markUnread(c.second);
    }
    const QPair<int, QLineEdit *> pairs[] = {{16, ui->edMax0},         {18, ui->edMax1},
                                             {100, ui->edAlramLevel0}, {102, ui->edAlarmLevel1},
                                             {150, ui->edPreValue0},   {152, ui->edPreValue1}};
    for (const auto &p : pairs) {
        if (p.first != address)
            continue;
        if (stored(p.first, 2, &unit))
            showRead(p.second, QString::number(pairValue(unit)));
        else
            markUnread(p.second);
    }
    const QPair<int, QLineEdit *> words[] = {
        {32, ui->edFilter0}, {33, ui->edFilter1}, {48, ui->edTrigerLow}, {49, ui->edTrigerHigh}};
    for (const auto &w : words) {
        if (w.first != address)
            continue;
        if (stored(w.first, 1, &unit))
            showRead(w.second, QString::number(unit.value(0)));
        else
            markUnread(w.second);
    }
    const QPair<int, QCheckBox *> statuses[] = {
        {64, ui->chkStatusFilter}, {600, ui->chkStatusCount0}, {601, ui->chkStatusCount1}};
    for (int n = 0; n < 3; ++n) {
        QCheckBox *box = statuses[n].second;
        if (statuses[n].first != address)
            continue;
        if (stored(statuses[n].first, 1, &unit)) {
            showRead(box, unit.value(0) != 0);
            showStatusBox(n, unit.value(0) != 0);
        } else {
            markUnread(box);
            box->setText(n == 0 ? QStringLiteral("Статус") : QStringLiteral("Счетчик %1").arg(n - 1));
            setAccentStyle(box, QString());
        }
    }

    switch (address) {
    case 514:
        // A code the list has no item for shows none, and wants a choice.
        if (stored(514, 1, &unit))
            showRead(ui->cbRange, unit.value(0) - RangeCodeBase);
        else
            markUnread(ui->cbRange);
        break;
    case 516:
        if (stored(516, 1, &unit)) {
            showRead({ui->rbAlarmMode0, ui->rbAlarmMode1}, unit.value(0) ? 1 : 0);
            showAlarmMode();
        } else {
            markUnread({ui->rbAlarmMode0, ui->rbAlarmMode1});
            // Both alarm groups stay open while the mode is unknown.
            ui->group0->setEnabled(true);
            ui->group1->setEnabled(true);
        }
        break;
    case 518: {
        const QList<QRadioButton *> gates = {ui->rbGate0, ui->rbGate1, ui->rbGate2};
        const int gate = stored(518, 1, &unit) ? unit.value(0) : -1;
        if (gate >= 0 && gate <= 2)
            showRead(gates, gate);
        else
            markUnread(gates);
        break;
    }
    case 519: {
        const int code = stored(519, 1, &unit) ? unit.value(0) : -1;
        if (code >= 0 && code <= 3) {
            showRead(ui->cbPins0, code == 1 || code == 3 ? 1 : 0);
            showRead(ui->cbPins1, code == 1 || code == 2 ? 1 : 0);
        } else {
            markUnread(ui->cbPins0);
            markUnread(ui->cbPins1);
        }
        break;
    }
    case 520:
        if (stored(520, 1, &unit)) {
            showRead(ui->chkAlarm0, (unit.value(0) & 1) != 0);
            showRead(ui->chkAlarm1, (unit.value(0) & 2) != 0);
        } else {
            markUnread(ui->chkAlarm0);
            markUnread(ui->chkAlarm1);
        }
        break;
    default:
        break;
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
    // Red for on, blue for off, in the shade that reads on the theme's
    // background.
    setAccentStyle(boxes[which], accentStyle(on ? Accent::Red : Accent::Blue, boxes[which]));
}

// The boxes change only at the user's click (a read sets them silently):
// the register takes the user's choice in full, and the box then shows
// what the module holds.
void CounterBox::on_chkStatusFilter_stateChanged(int state)
{
    showStatusBox(0, state > 0);
    writeAtOnce(64, state > 0 ? 1 : 0, true);
}

void CounterBox::on_chkStatusCount0_stateChanged(int state)
{
    showStatusBox(1, state > 0);
    writeAtOnce(600, state > 0 ? 1 : 0, true);
}

void CounterBox::on_chkStatusCount1_stateChanged(int state)
{
    showStatusBox(2, state > 0);
    writeAtOnce(601, state > 0 ? 1 : 0, true);
}

void CounterBox::showAlarmMode()
{
    const bool mode1 = ui->rbAlarmMode1->isChecked();
    if (ui->rbAlarmMode0->isChecked() || mode1) {
        ui->group0->setEnabled(!mode1);
        ui->group1->setEnabled(mode1);
    }
}

// A mode and a gate are chosen in full by one click. A click toggles two
// radios, the one going off and the one going on: only the one going on
// writes, so that one click puts one write on the line.
void CounterBox::onSetAlarmMode(bool on)
{
    if (!on)
        return;
    showAlarmMode();
    writeAtOnce(516, ui->rbAlarmMode1->isChecked() ? 1 : 0, true);
}

void CounterBox::onSetGate(bool on)
{
    if (!on)
        return;
    const QRadioButton *gates[] = {ui->rbGate0, ui->rbGate1, ui->rbGate2};
    for (quint16 n = 0; n < 3; ++n) {
        if (gates[n]->isChecked())
            writeAtOnce(518, n, true);
    }
}

// Register 519 holds both inputs: it goes back with the other input's
// mode only once a read has shown it (until then one combo has no choice
// and nothing is written).
void CounterBox::onSetPins(int index)
{
    Q_UNUSED(index)
    const int code = pinsCode(ui->cbPins0->currentIndex(), ui->cbPins1->currentIndex());
    if (code < 0) {
        tellUnreadWrite(this);
        return;
    }
    writeAtOnce(519, quint16(code), userSet(ui->cbPins0) && userSet(ui->cbPins1));
}

void CounterBox::on_btSetRange_clicked()
{
    if (refuseEmptyChoice(this, {ui->cbRange}))
        return;
    const int index = ui->cbRange->currentIndex();
    QScopedPointer<UserWrite> mark(userSet(ui->cbRange) ? new UserWrite : nullptr);
    sendWriteReg(514, uint(RangeCodeBase + index));
}

// The two enables of register 520 as the boxes show them: read, or both
// set by the user.
void CounterBox::on_btSetAlarm_clicked()
{
    if (isUnread(ui->chkAlarm0) || isUnread(ui->chkAlarm1)) {
        tellUnreadWrite(this);
        return;
    }
    const quint16 enables = quint16((ui->chkAlarm0->isChecked() ? 1 : 0) | (ui->chkAlarm1->isChecked() ? 2 : 0));
    QScopedPointer<UserWrite> mark(userSet(ui->chkAlarm0) && userSet(ui->chkAlarm1) ? new UserWrite : nullptr);
    sendWriteReg(520, enables);
}

void CounterBox::onReset()
{
    // btReset0, btReset1: the channel is the last character of the name.
    const QString name = sender() ? sender()->objectName() : QString();
    const int n = name.isEmpty() ? -1 : name.right(1).toInt();
    UserWrite command;
    if (name == QLatin1String("btReset0") || name == QLatin1String("btReset1"))
        sendWriteReg(uint(602 + n), 1);
}

// ---------------------------------------------------------------------------
// Typed numbers

void CounterBox::sendWriteReg(uint reg, uint data)
{
    emit writeDataUnit(holdingValueUnit(quint16(reg), quint16(data & 0xFFFF)));
}

// A control that writes at once: the register is read back after the
// write, and the control shows what the module then holds.
void CounterBox::writeAtOnce(int reg, quint16 value, bool user)
{
    readBack->write(holdingValueUnit(quint16(reg), value), user);
}

// The number in `edit`, checked against `field`; false (shown, nothing
// to send) when it does not fit. `typed` tells whether the user typed it
// (and did not just leave what a read showed).
bool CounterBox::typedValue(QLineEdit *edit, const RegisterField &field, QVector<quint16> *words, bool *typed)
{
    const RegisterValue v = readRegisterValue(edit->text(), field);
    if (!acceptRegisterValue(this, WriteCaption, v))
        return false;
    *words = v.words;
    *typed = edit->isModified();
    return true;
}

// One field's write: the user's own number, or the value a read showed.
void CounterBox::writeTyped(QLineEdit *edit, const RegisterField &field, int reg, bool zeroHigh)
{
    QVector<quint16> words;
    bool typed = false;
    if (!typedValue(edit, field, &words, &typed))
        return;
    // A maximum: its first register is always 0.
    if (zeroHigh)
        words = {0, words.value(0)};
    QScopedPointer<UserWrite> mark(typed ? new UserWrite : nullptr);
    emit writeDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, reg, words));
}

void CounterBox::on_btSetHTr_clicked() { writeTyped(ui->edTrigerHigh, RegisterField::limits(0, ThresholdLimit), 49); }
void CounterBox::on_btSetLTr_clicked() { writeTyped(ui->edTrigerLow, RegisterField::limits(0, ThresholdLimit), 48); }
void CounterBox::on_btSetFilter0_clicked() { writeTyped(ui->edFilter0, RegisterField::word(), 32); }
void CounterBox::on_btSetFilter1_clicked() { writeTyped(ui->edFilter1, RegisterField::word(), 33); }
void CounterBox::on_btSetMax0_clicked() { writeTyped(ui->edMax0, RegisterField::word(), 16, true); }
void CounterBox::on_btSetMax1_clicked() { writeTyped(ui->edMax1, RegisterField::word(), 18, true); }
void CounterBox::on_btSetLevel0_clicked() { writeTyped(ui->edAlramLevel0, RegisterField::pair(WordOrder::HighFirst), 100); }
void CounterBox::on_btSetLevel1_clicked() { writeTyped(ui->edAlarmLevel1, RegisterField::pair(WordOrder::HighFirst), 102); }
void CounterBox::on_btSetBegin0_clicked() { writeTyped(ui->edPreValue0, RegisterField::pair(WordOrder::HighFirst), 150); }
void CounterBox::on_btSetBegin1_clicked() { writeTyped(ui->edPreValue1, RegisterField::pair(WordOrder::HighFirst), 152); }

// ---------------------------------------------------------------------------
// Outputs

void CounterBox::on_btGetOut_clicked()
{
    emit setCurrentModul(PanelCode);
    emit readDataUnit(coilsUnit(0, 4));
}

void CounterBox::onSetOut(const QVector<quint16> &values)
{
    outClicked = 0;
    for (int i = 0; i < leds.size(); ++i) {
        if (i < values.size())
            leds[i]->setState(values.at(i) ? QLedLabel::StateOn : QLedLabel::StateOff);
        else
            leds[i]->setState(QLedLabel::StateDisabled);
        onSetLedOut(uint(i));
    }
}

// A click on a lamp has toggled it already; a gray lamp (an output not
// read) turns on at the user's click.
void CounterBox::onSetLedOut(uint id)
{
    QLedLabel *led = leds.value(int(id));
    if (!led)
        return;
    if (sender() == led) {
        if (led->state() == QLedLabel::StateDisabled)
            led->setState(QLedLabel::StateOn);
        outClicked |= quint8(1u << id);
    }
    if (led->state() == QLedLabel::StateDisabled) {
        led->setText(UnreadOut);
        outMask &= quint16(~(1u << id));
    } else {
        const bool on = led->isOn();
        led->setText(on ? QStringLiteral("1") : QStringLiteral("0"));
        if (on)
            outMask |= quint16(1u << id);
        else
            outMask &= quint16(~(1u << id));
    }
    outMask &= 0x0F;
    bool known = true;
    for (QLedLabel *l : qAsConst(leds))
        known = known && l->state() != QLedLabel::StateDisabled;
    ui->lbOutData->setText(QStringLiteral("Данные на выходах: ")
                           + (known ? QStringLiteral("0x") + toHex(outMask, 1) : UnreadOut));
}

// Each output as its lamp shows it: set by the user's click, or read. An
// output neither read nor clicked is left alone; when that is every one,
// the press says why nothing goes. The outputs are read back after the
// writes: the lamps then show what the module holds, whatever came of
// each write.
void CounterBox::on_btSetOut_clicked()
{
    if (std::all_of(leds.cbegin(), leds.cend(),
                    [](const QLedLabel *l) { return l->state() == QLedLabel::StateDisabled; })) {
        tellUnreadWrite(this);
        return;
    }
    for (int i = 0; i < 4; ++i) {
        if (leds.value(i)->state() == QLedLabel::StateDisabled)
            continue;
        QScopedPointer<UserWrite> mark((outClicked >> i) & 1 ? new UserWrite : nullptr);
        emit writeDataUnit(QModbusDataUnit(QModbusDataUnit::Coils, i, QVector<quint16>{quint16((outMask >> i) & 1)}));
    }
    readBack->read({coilsUnit(0, 4)});
}
