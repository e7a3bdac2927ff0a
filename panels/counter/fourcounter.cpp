/*
 * Drives a four-channel counter panel by turning button clicks into Modbus requests and replies
 * into widget states. Requests leave through the panel's signals, and replies and failures come
 * back through setDataUnit and readFailed, where the settings walk, the read back and the poll are
 * offered them in that order. Settings arrive as one pass that is shown when it has finished,
 * while the counters in registers 0 to 7 are shown reply by reply. Writes start from what the
 * widgets hold, so a widget must have been read or set by the user before its value may be sent.
 * The channel number doubles as list index, register offset and last digit of widget names.
 */
#include "fourcounter.h"
#include "ui_fourcounter.h"

#include <QDebug>
#include <QSignalBlocker>

#include "convert.h"
#include "dataunits.h"
#include "lcdstyles.h"
#include "qledpasive.h"
#include "readback.h"
#include "registerpoll.h"
#include "registervalue.h"
#include "registerwalk.h"
#include "unreadmark.h"
#include "unreadwrite.h"
#include "userwrite.h"

namespace {

// Text and background share one colour, so a label in this style looks like a solid red lamp.
const QString RedStyle = QStringLiteral(
    "color:red; border-style: outset;border-width: 1px; border-color:red;border-radius:3;font:bold; "
    "background-color:red");
const QString BlueStyle = QStringLiteral(
    "color:blue;border-style: outset;border-width: 1px; border-color:blue;border-radius:3;font:bold");
const QString GreenStyle = QStringLiteral(
    "color:green;border-style: outset;border-width: 1px; border-color:green;border-radius:3;font:bold; "
    "background-color:rgb(184,240,150)");

const QString WriteCaption = QStringLiteral("Запись в регистр модуля");

// The automatic poll: a whole number of ms.
const int PollMinimum = 100;
// One hour in milliseconds.
const int PollMaximum = 3600000;

// The same limits serve both filter registers of a channel, 32 + n and 48 + n.
const int FilterMinimum = 3;
const int FilterMaximum = 255;
const int ReadLevelLimit = 50;

// The measured quantity's codes (register 514) start here.
const int RangeCodeBase = 0x50;

// The walk's reads, in order: start address and count.
const QPair<int, int> WalkList[] = {
    {16, 8},  {32, 4},  {48, 4},  {64, 4},  {80, 4},  {96, 1},   {112, 1},  {150, 8},  {514, 2},  {516, 1},
    {528, 4}, {532, 1}, {533, 1}, {534, 1}, {600, 4}, {1024, 2}, {1040, 2}, {1056, 1}, {1072, 1},
};

// Joins registers i and i + 1, high word first, into a signed number: 0xFFFF, 0xFFFE gives -2. The
// caller must have checked that i + 1 lies inside the reply.
qint32 pairAt(const QModbusDataUnit &unit, int i)
{
    // The high word is widened to unsigned before the shift, because shifting a promoted 16-bit
    // value of 0x8000 or more as int would run into the sign bit.
    return qint32(quint32(unit.value(i)) << 16 | unit.value(i + 1));
}

} // namespace

FourCounter::FourCounter(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::FourCounter)
{
    // The form must exist first, since the next two calls use its widgets. The signals of
    // initConnect are joined last, so the marking done in initWidget cannot reach the slots that
    // write.
    ui->setupUi(this);
    initWidget();
    initConnect();
}

FourCounter::~FourCounter()
{
    // Ui::FourCounter is a plain object outside the Qt parent tree, so it needs its own delete;
    // the form's widgets go with the panel as its children.
    delete ui;
}

void FourCounter::initWidget()
{
    for (QLCDNumber *lcd : lcds()) {
        // Eleven places: every signed 32-bit count.
        lcd->setDigitCount(11);
        // The longest count, -2147483648, fills all eleven places, minus sign included.
        lcd->setStyleSheet(BlueStyle);
        markUnread(lcd);
    }

    ledPoll = new QLedPasive(10, this);
    ledPoll->setObjectName(QStringLiteral("ledPoll"));
    ledPoll->setState(QLedPasive::StateOff);
    ui->hboxLed->insertWidget(0, ledPoll);
    ledAlarm = new QLedPasive(140, 25, this);
    ledAlarm->setObjectName(QStringLiteral("ledAlarm"));
    ledAlarm->setState(QLedPasive::StateDisabled);
    ledAlarm->setText(QStringLiteral("Статус тревоги"));
    ledAlarm->setAlignment(Qt::AlignCenter);
    ui->hboxAlarm->insertWidget(0, ledAlarm);
    // Must follow the creation of ledAlarm, whose state it sets.
    markParamsUnread();

    walk = new RegisterWalk(PanelCode, this);
    // One failed read ends the whole pass, which is why readFailed can mark all the settings
    // unread instead of working out which ones are missing.
    walk->setFailurePolicy(RegisterWalk::StopOnFailure);
    connect(walk, &RegisterWalk::setCurrentModul, this, &FourCounter::setCurrentModul);
    connect(walk, &RegisterWalk::readDataUnit, this, &FourCounter::readDataUnit);
    // The replies are shown together at the end of the pass, so onViewParams can look up any block
    // by its start address, whatever order the blocks were read in.
    connect(walk, &RegisterWalk::finished, this, &FourCounter::onViewParams);

    readBack = ReadBack::make(this, PanelCode, &FourCounter::onReadBack);

    poll = new RegisterPoll(PanelCode, this);
    poll->setFloor(PollMinimum);
    // Eight registers are four counters of two words. The start address 0 is also what setDataUnit
    // and readFailed recognise a counter read by.
    poll->setRequest([] { return holdingRegistersUnit(0, 8); });
    connect(poll, &RegisterPoll::setCurrentModul, this, &FourCounter::setCurrentModul);
    connect(poll, &RegisterPoll::readDataUnit, this, &FourCounter::readDataUnit);
    // The lamp changes with each request the poll sends, not with the replies, so it keeps
    // blinking even when the module does not answer.
    connect(poll, &RegisterPoll::readDataUnit, ledPoll, &QLedPasive::toggle);
}

void FourCounter::initConnect()
{
    // One slot serves four widgets and learns the channel from the sender's name through
    // senderChanel, so a widget joined here needs a name ending in its channel digit, 0 to 3.
    for (QCheckBox *box : {ui->chkStCount0, ui->chkStCount1, ui->chkStCount2, ui->chkStCount3})
        connect(box, &QCheckBox::stateChanged, this, &FourCounter::onSetStatusCount);
    for (QPushButton *button : {ui->btSetFilter0, ui->btSetFilter1, ui->btSetFilter2, ui->btSetFilter3})
        connect(button, &QPushButton::clicked, this, &FourCounter::onSetFilters);
    for (QCheckBox *box : {ui->chkStFilter0, ui->chkStFilter1, ui->chkStFilter2, ui->chkStFilter3})
        connect(box, &QCheckBox::stateChanged, this, &FourCounter::onSetStFilters);
    for (QPushButton *button : {ui->btMM0, ui->btMM1, ui->btMM2, ui->btMM3})
        connect(button, &QPushButton::clicked, this, &FourCounter::onSetMM);
    // These two boxes write nothing when clicked; onSetFix just renews their captions and the
    // values wait for the set button.
    connect(ui->chkModeFix, &QCheckBox::stateChanged, this, &FourCounter::onSetFix);
    connect(ui->chkStatusFix, &QCheckBox::stateChanged, this, &FourCounter::onSetFix);
}

// ---------------------------------------------------------------------------
// Reading

void FourCounter::on_btReadParams_clicked()
{
    QList<QModbusDataUnit> reads;
    // The start addresses in WalkList are the keys onViewParams looks up later, so a block moved
    // or split there must be changed in both places.
    for (const auto &read : WalkList)
        reads << holdingRegistersUnit(quint16(read.first), quint8(read.second));
    walk->start(reads);
}

void FourCounter::on_btReadCounters_clicked()
{
    emit setCurrentModul(PanelCode);
    emit readDataUnit(holdingRegistersUnit(0, 8));
    // This request does not pass through the poll, whose signal toggles the lamp otherwise, so the
    // lamp is toggled by hand.
    ledPoll->toggle();
}

void FourCounter::on_checkBox_stateChanged(int arg1)
{
    // Qt::Unchecked is 0; either of the other check states goes on to start the poll.
    if (arg1 <= 0) {
        poll->stop();
        ledPoll->setState(QLedPasive::StateOff);
        return;
    }
    const RegisterValue period = readRegisterValue(
        ui->edReadTime->text(), RegisterField::limits(PollMinimum, PollMaximum, 2));
    if (!acceptRegisterValue(this, WriteCaption, period)) {
        // Without the blocker, unchecking the box would call this slot again with state 0.
        const QSignalBlocker block(ui->checkBox);
        ui->checkBox->setChecked(false);
        return;
    }
    // The period is taken when the box is checked, so a number edited while the poll runs has no
    // effect until the box is cleared and checked again.
    poll->setPeriod(int(period.value));
    poll->start();
}

void FourCounter::setDataUnit(QModbusDataUnit unit)
{
    // A reply belonging to a walk or a read back stops here, and the second is not asked when the
    // first has taken it.
    if (walk->takeReply(unit) || readBack->walk()->takeReply(unit))
        return;
    // The result is not looked at: a counter reply is shown whether the poll or the read button
    // asked for it.
    poll->takeReply(unit);
    if (unit.registerType() == QModbusDataUnit::HoldingRegisters && unit.startAddress() == 0)
        onViewCounters(unit);
}

// A walk that stopped shows nothing of it, a failed counter read no
// counts: what they would have filled is unread now.
void FourCounter::readFailed(QModbusDataUnit request)
{
    // The counters stay as they are, since the walk does not read them.
    if (walk->takeFailure(request)) {
        markParamsUnread();
        return;
    }
    // A read back that failed shows its box unread once the pass ends.
    if (readBack->walk()->takeFailure(request))
        return;
    poll->takeFailure(request);
    // As with replies, the address decides and not the poll, so a failed read from the button
    // clears the counters too.
    if (request.registerType() == QModbusDataUnit::HoldingRegisters && request.startAddress() == 0) {
        for (QLCDNumber *lcd : lcds())
            markUnread(lcd);
    }
}

// Another module: nothing shown was read from it.
void FourCounter::onModulIDChanged(int id)
{
    Q_UNUSED(id)
    walk->stop();
    // Both passes are stopped before the marking, so values begun on the previous module do not
    // get mixed into the fresh, unread panel.
    readBack->walk()->stop();
    markParamsUnread();
    for (QLCDNumber *lcd : lcds())
        markUnread(lcd);
}

// Ordered by channel: index n is the display of the counter in registers 2n and 2n + 1.
QList<QLCDNumber *> FourCounter::lcds() const
{
    return {ui->lcd0, ui->lcd1, ui->lcd2, ui->lcd3};
}

// Finds the three buttons by name, channel first and gate second, so channel 2 with gate 1 is
// rbG21. A button renamed in the form would come back as a null pointer, which the callers do not
// expect.
QList<QRadioButton *> FourCounter::gateGroup(int n) const
{
    QList<QRadioButton *> group;
    for (int gate = 0; gate < 3; ++gate)
        group << findChild<QRadioButton *>(QStringLiteral("rbG%1%2").arg(n).arg(gate));
    return group;
}

// Covers the settings, not the counter displays; a caller that wants those cleared marks them
// itself.
void FourCounter::markParamsUnread()
{
    const QList<QLineEdit *> edits = findChildren<QLineEdit *>();
    for (QLineEdit *edit : edits) {
        // The poll period is the user's own input and is not read from the module, so it survives.
        if (edit != ui->edReadTime)
            markUnread(edit);
    }
    for (QComboBox *combo : {ui->cbRange, ui->cbTimeCount, ui->cbChanel})
        markUnread(combo);
    for (QCheckBox *box : {ui->chkStFilter0, ui->chkStFilter1, ui->chkStFilter2, ui->chkStFilter3, ui->chkStCount0,
                           ui->chkStCount1, ui->chkStCount2, ui->chkStCount3, ui->chkModeFix, ui->chkStatusFix}) {
        markUnread(box);
        box->setText(QStringLiteral("-"));
    }
    for (int n = 0; n < 4; ++n)
        markUnread(gateGroup(n));
    for (QLabel *label : {ui->lbOwer0, ui->lbOwer1, ui->lbOwer2, ui->lbOwer3}) {
        label->clear();
        label->setStyleSheet(QString());
    }
    ledAlarm->setState(QLedPasive::StateDisabled);
}

// Counters the reply lacks show as unread.
void FourCounter::onViewCounters(const QModbusDataUnit &unit)
{
    const int length = unitLength(unit);
    for (int n = 0; n < 4; ++n) {
        // Both words must be there. A reply of five words shows counters 0 and 1, while counter 2
        // has just its high word and goes unread together with counter 3.
        if (2 * n + 1 < length)
            showLcdValue(lcds()[n], double(pairAt(unit, 2 * n)));   // as double: the lowest count has no positive twin
        else
            markUnread(lcds()[n]);
    }
}

// Changes the caption alone and leaves the check state as it is.
void FourCounter::setCheckOnOff(QCheckBox *box, bool on)
{
    box->setText(on ? QStringLiteral("Вкл.") : QStringLiteral("Выкл."));
}

// An on/off box as register value `v` tells it, unread for -1.
void FourCounter::showOnOff(QCheckBox *box, int v)
{
    // Any nonzero value counts as on, so a register holding 2 shows the same as one holding 1.
    if (v >= 0) {
        showRead(box, v != 0);
        setCheckOnOff(box, v != 0);
    } else {
        markUnread(box);
        box->setText(QStringLiteral("-"));
    }
}

// Index n belongs to register 64 + n; onReadBack and onViewParams both rely on this order.
QList<QCheckBox *> FourCounter::filterBoxes() const
{
    return {ui->chkStFilter0, ui->chkStFilter1, ui->chkStFilter2, ui->chkStFilter3};
}

// Index n belongs to register 600 + n.
QList<QCheckBox *> FourCounter::countBoxes() const
{
    return {ui->chkStCount0, ui->chkStCount1, ui->chkStCount2, ui->chkStCount3};
}

// A channel's box after its write: what the module then holds, or unread
// when the read back failed.
void FourCounter::onReadBack()
{
    const QMap<int, QModbusDataUnit> answers = readBack->answered();
    // Goes through the reads that were asked for, not the answers, so that a box whose answer is
    // missing is visited too and gets -1.
    for (const QModbusDataUnit &unit : readBack->reads()) {
        const int address = unit.startAddress();
        const QModbusDataUnit answer = answers.value(address);
        const int v = unitLength(answer) > 0 ? answer.value(0) : -1;
        // The address leads back to the box: 66 is filter box 2, and 602 is count box 2.
        if (address >= 64 && address < 68)
            showOnOff(filterBoxes().at(address - 64), v);
        else if (address >= 600 && address < 604)
            showOnOff(countBoxes().at(address - 600), v);
    }
}

// Shows what the walk read, without writing anything back. A register
// that a short reply left out, or whose value the panel has no choice
// for, shows as unread.
void FourCounter::onViewParams()
{
    const QMap<int, QModbusDataUnit> &read = walk->replies();
    // Register `i` of the block read at `address`, or -1.
    auto value = [&read](int address, int i) -> int {
        // A register holds 0 to 65535, so -1 cannot be mistaken for a value that was read. A block
        // that is missing altogether takes the same way out as a short one.
        const QModbusDataUnit unit = read.value(address);
        return i < unitLength(unit) ? unit.value(i) : -1;
    };
    // Testing the second word is enough, because a reply that reaches i + 1 also holds i. Words 1
    // and 0 show as 65536.
    auto pair = [&value](int address, int i, QLineEdit *edit) {
        if (value(address, i + 1) >= 0)
            showRead(edit, QString::number(qint32(quint32(value(address, i)) << 16 | quint32(value(address, i + 1)))));
        else
            markUnread(edit);
    };
    auto word = [&value](int address, int i, QLineEdit *edit) {
        if (value(address, i) >= 0)
            showRead(edit, QString::number(value(address, i)));
        else
            markUnread(edit);
    };
    // A code read that the list has no item for shows no item, and wants
    // the user's choice before a write.
    auto choice = [&value](QComboBox *combo, int address, int i, int base) {
        // The base turns a register code into a list index: with base 0x50, code 0x52 selects
        // index 2.
        const int code = value(address, i);
        if (code < 0)
            markUnread(combo);
        else
            showRead(combo, code - base);
    };
    // Captures nothing, which works only as long as showOnOff is a static member.
    auto onOff = [](QCheckBox *box, int v) { showOnOff(box, v); };

    const int alarm = value(516, 0);
    // The state runs opposite to the register: 0 gives StateOn, nonzero gives StateOff, and a
    // missing value gives StateDisabled.
    ledAlarm->setState(alarm < 0 ? QLedPasive::StateDisabled : alarm ? QLedPasive::StateOff : QLedPasive::StateOn);
    const QList<QLabel *> owers = {ui->lbOwer0, ui->lbOwer1, ui->lbOwer2, ui->lbOwer3};
    for (int n = 0; n < 4; ++n) {
        // One register per channel: nonzero turns the label red, 0 green, and a missing one takes
        // its style away.
        const int ower = value(528, n);
        owers[n]->setStyleSheet(ower < 0 ? QString() : ower ? RedStyle : GreenStyle);
    }

    pair(1024, 0, ui->edLowLevelCount);
    pair(1040, 0, ui->edHighLevelCount);
    word(1056, 0, ui->edLowFreq);
    word(1072, 0, ui->edHighFreq);
    word(96, 0, ui->edReadLevel0);
    word(112, 0, ui->edReadLevel1);
    QLineEdit *mins[] = {ui->edMin0, ui->edMin1, ui->edMin2, ui->edMin3};
    QLineEdit *maxs[] = {ui->edMax0, ui->edMax1, ui->edMax2, ui->edMax3};
    QLineEdit *filter0[] = {ui->edFilter00, ui->edFilter01, ui->edFilter02, ui->edFilter03};
    QLineEdit *filter1[] = {ui->edFilter10, ui->edFilter11, ui->edFilter12, ui->edFilter13};
    const QList<QCheckBox *> filters = filterBoxes();
    const QList<QCheckBox *> counts = countBoxes();
    for (int n = 0; n < 4; ++n) {
        // Two-word values advance by two registers per channel, so channel 3 takes the last two of
        // the eight; the one-word settings below advance by one.
        pair(150, 2 * n, mins[n]);
        pair(16, 2 * n, maxs[n]);
        word(32, n, filter0[n]);
        word(48, n, filter1[n]);
        onOff(filters[n], value(64, n));
        onOff(counts[n], value(600, n));
        showRead(gateGroup(n), value(80, n));
    }
    onOff(ui->chkStatusFix, value(534, 0));
    onOff(ui->chkModeFix, value(533, 0));

    // Both lists come from the one block at 514, but only the first code carries a base; the
    // second is the list index itself.
    choice(ui->cbRange, 514, 0, RangeCodeBase);
    choice(ui->cbTimeCount, 514, 1, 0);
    choice(ui->cbChanel, 532, 0, 0);
}

// ---------------------------------------------------------------------------
// Writing

int FourCounter::senderChanel() const
{
    // The sender is known only while a slot runs because of a signal; called directly, this gives
    // -1. Just the last character is read: btMM2 gives 2, and a name ending in a letter or in 4 to
    // 9 gives -1, on which the callers leave without writing.
    const QString name = sender() ? sender()->objectName() : QString();
    bool ok = false;
    const int n = name.right(1).toInt(&ok);
    return ok && n >= 0 && n <= 3 ? n : -1;
}

// The number in `edit`, checked against `field`, and whether the user
// typed it (rather than left what a read showed); false (shown, nothing
// to send) when it does not fit.
bool FourCounter::typed(QLineEdit *edit, const RegisterField &field, TypedUnit *unit, int reg)
{
    // Nothing is sent from here and the unit is filled only on success, so a caller can check all
    // its fields first and send them together or not at all.
    const RegisterValue v = readRegisterValue(edit->text(), field);
    if (!acceptRegisterValue(this, WriteCaption, v))
        return false;
    unit->unit = QModbusDataUnit(QModbusDataUnit::HoldingRegisters, reg, v.words);
    // Kept per field, because one button may send a typed number along with another that was
    // merely read.
    unit->user = userSet(edit);
    return true;
}

// Sends each unit: the user's own as a UserWrite, a value read plainly.
void FourCounter::send(const QList<TypedUnit> &units)
{
    for (const TypedUnit &u : units) {
        // The mark has to be alive during the emit and is gone at the end of the turn, so a value
        // the user typed does not pass its mark on to a following one that was only read.
        QScopedPointer<UserWrite> mark(u.user ? new UserWrite : nullptr);
        emit writeDataUnit(u.unit);
    }
}

// Sets no mark of its own; a caller whose write counts as the user's must hold a UserWrite around
// the call.
void FourCounter::writeRegister(int reg, quint16 value)
{
    emit writeDataUnit(holdingValueUnit(quint16(reg), value));
}

void FourCounter::onSetMM()
{
    const int n = senderChanel();
    if (n < 0)
        return;
    QLineEdit *mins[] = {ui->edMin0, ui->edMin1, ui->edMin2, ui->edMin3};
    QLineEdit *maxs[] = {ui->edMax0, ui->edMax1, ui->edMax2, ui->edMax3};
    TypedUnit minimum, maximum;
    const RegisterField field = RegisterField::pair(WordOrder::HighFirst);
    // The second field is not checked when the first fails, so the user gets one message at a
    // time. For channel 3 the addresses are 156 and 22.
    if (!typed(mins[n], field, &minimum, 150 + 2 * n) || !typed(maxs[n], field, &maximum, 16 + 2 * n))
        return;
    qDebug().noquote() << QStringLiteral("MinMax ") + QString::number(n);
    send({minimum, maximum});
}

void FourCounter::onSetFilters()
{
    const int n = senderChanel();
    if (n < 0)
        return;
    QLineEdit *filter0[] = {ui->edFilter00, ui->edFilter01, ui->edFilter02, ui->edFilter03};
    QLineEdit *filter1[] = {ui->edFilter10, ui->edFilter11, ui->edFilter12, ui->edFilter13};
    const RegisterField field = RegisterField::limits(FilterMinimum, FilterMaximum);
    TypedUnit low, high;
    // For channel 2 the registers are 34 and 50. A bad number in either field holds back both
    // writes.
    if (!typed(filter0[n], field, &low, 32 + n) || !typed(filter1[n], field, &high, 48 + n))
        return;
    qDebug().noquote() << QStringLiteral("Filter ") + QString::number(n);
    send({low, high});
}

// A channel's box changes only at the user's click (a read sets it
// silently): its register takes the user's choice in full, and the box
// then shows what the module holds.
void FourCounter::onSetStFilters(int state)
{
    const int n = senderChanel();
    auto *box = qobject_cast<QCheckBox *>(sender());
    if (n < 0 || !box)
        return;
    // The caption follows the click at once; onReadBack sets box and caption again from the
    // module's answer.
    setCheckOnOff(box, state);
    readBack->write(holdingValueUnit(quint16(64 + n), state ? 1 : 0), true);
}

void FourCounter::onSetStatusCount(int state)
{
    const int n = senderChanel();
    auto *box = qobject_cast<QCheckBox *>(sender());
    if (n < 0 || !box)
        return;
    setCheckOnOff(box, state);
    // The same path as the filter boxes, with registers 600 to 603; onReadBack tells the two
    // groups apart by address.
    readBack->write(holdingValueUnit(quint16(600 + n), state ? 1 : 0), true);
}

void FourCounter::onSetFix(int state)
{
    Q_UNUSED(state)
    for (QCheckBox *box : {ui->chkModeFix, ui->chkStatusFix}) {
        // Both boxes are gone through whichever was clicked, so one that is still unread must be
        // skipped to keep its dash.
        if (!isUnread(box))
            setCheckOnOff(box, box->isChecked());
    }
}

void FourCounter::on_btSetFix_clicked()
{
    // An unread box still has some check state, and sending it would write a value nobody read or
    // chose. One unread box holds back both registers.
    if (isUnread(ui->chkStatusFix) || isUnread(ui->chkModeFix)) {
        tellUnreadWrite(this);
        return;
    }
    send({{holdingValueUnit(534, ui->chkStatusFix->isChecked() ? 1 : 0), userSet(ui->chkStatusFix)},
          {holdingValueUnit(533, ui->chkModeFix->isChecked() ? 1 : 0), userSet(ui->chkModeFix)}});
}

// The four gates in one write: each as read, or as the user chose it.
void FourCounter::on_btSetGate_clicked()
{
    QVector<quint16> gates;
    bool user = true;
    for (int n = 0; n < 4; ++n) {
        const QList<QRadioButton *> group = gateGroup(n);
        int gate = -1;
        for (int g = 0; g < group.size(); ++g) {
            // Stays -1 when no button of the group is checked.
            if (group[g]->isChecked())
                gate = g;
        }
        // The four gates travel in one block, which has no way to leave a channel out, so one
        // group without a choice refuses the whole write.
        if (gate < 0) {
            tellUnreadWrite(this);
            return;
        }
        gates << quint16(gate);
        // One mark covers the whole block, so it counts as the user's only if all four groups were
        // set by the user; a single gate left as read makes it a plain write.
        user = user && userSet(group);
    }
    send({{QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 80, gates), user}});
}

void FourCounter::on_btSetReadLevel_clicked()
{
    const RegisterField field = RegisterField::limits(0, ReadLevelLimit);
    TypedUnit level0, level1;
    // The two registers are not neighbours, so they go as separate units, yet both must pass the
    // check before either is sent.
    if (!typed(ui->edReadLevel0, field, &level0, 96) || !typed(ui->edReadLevel1, field, &level1, 112))
        return;
    send({level0, level1});
}

// The counting time and the measured quantity: each as read, or as the
// user chose it; a list without a choice sends nothing.
void FourCounter::on_btSetMode_clicked()
{
    if (refuseEmptyChoice(this, {ui->cbTimeCount, ui->cbRange}))
        return;
    // After the refusal above both indexes are at least 0, so the casts below cannot wrap a -1
    // into 65535.
    const int time = ui->cbTimeCount->currentIndex();
    const int range = ui->cbRange->currentIndex();
    // The reverse of what onViewParams does: index 2 of the range list is written as 0x52, while
    // the time index is written unchanged.
    send({{holdingValueUnit(515, quint16(time)), userSet(ui->cbTimeCount)},
          {holdingValueUnit(514, quint16(RangeCodeBase + range)), userSet(ui->cbRange)}});
}

void FourCounter::on_btSetAlarm_clicked()
{
    const RegisterField pair = RegisterField::pair(WordOrder::HighFirst);
    TypedUnit lowFreq, highFreq, lowCount, highCount;
    // All four numbers and then the channel choice are checked before the first signal goes out,
    // so a refused field leaves the module's alarm settings untouched.
    if (!typed(ui->edLowFreq, RegisterField::word(), &lowFreq, 1056)
        || !typed(ui->edHighFreq, RegisterField::word(), &highFreq, 1072)
        || !typed(ui->edLowLevelCount, pair, &lowCount, 1024) || !typed(ui->edHighLevelCount, pair, &highCount, 1040))
        return;
    if (refuseEmptyChoice(this, {ui->cbChanel}))
        return;
    const int chanel = ui->cbChanel->currentIndex();
    emit setCurrentModul(PanelCode);
    send({{holdingValueUnit(532, quint16(chanel)), userSet(ui->cbChanel)}, lowFreq, highFreq, lowCount, highCount});
}

// Commands: they carry nothing read.
void FourCounter::on_btResetAlarm_clicked()
{
    // Needs a name: an unnamed temporary would be destroyed at the end of its own statement,
    // before the write.
    UserWrite command;
    writeRegister(516, 0);
}

void FourCounter::resetCounter(int n)
{
    UserWrite command;
    // One reset register per channel, 608 to 611.
    writeRegister(608 + n, CounterResetValue);
}

// These slots are joined by setupUi through their names, so renaming a button breaks the link
// without a compile error.
void FourCounter::on_btReset0_clicked() { resetCounter(0); }
void FourCounter::on_btReset1_clicked() { resetCounter(1); }
void FourCounter::on_btReset2_clicked() { resetCounter(2); }
void FourCounter::on_btReset3_clicked() { resetCounter(3); }
