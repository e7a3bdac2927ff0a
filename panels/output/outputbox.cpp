#include "outputbox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "dataunits.h"
#include "modulform.h"
#include "qledlabel.h"
#include "readback.h"
#include "registerwalk.h"
#include "unreadwrite.h"
#include "userwrite.h"

namespace {
const int LedCount = 32;
}

OutputBox::OutputBox(uchar moduleId, uchar outputs, QWidget *parent)
    : QWidget(parent)
    , outputs(uchar(qBound(1, int(outputs), LedCount)))
    , moduleId(moduleId)
{
    rbSet = new QRadioButton(QStringLiteral("Установить"), this);
    rbPowerOn = new QRadioButton(QStringLiteral("После включения"), this);
    rbSafe = new QRadioButton(QStringLiteral("Аварийный режим"), this);
    rbSet->setObjectName(QStringLiteral("rbSet"));
    rbPowerOn->setObjectName(QStringLiteral("rbPowerOn"));
    rbSafe->setObjectName(QStringLiteral("rbSafe"));
    for (QRadioButton *rb : {rbSet, rbPowerOn, rbSafe})
        rb->setMinimumHeight(50);
    rbSet->setChecked(true);

    auto *grid = new QGridLayout;
    for (int i = 0; i < LedCount; ++i) {
        auto *led = new QLedLabel(this);
        led->setObjectName(QStringLiteral("led%1").arg(i));
        led->setId(uint(i));
        led->setAlignment(Qt::AlignCenter);
        if (i < this->outputs) {
            led->setText(QString::number(i));
            connect(led, &QLedLabel::changeState, this, &OutputBox::checkState);
        } else {
            led->setState(QLedLabel::StateDisabled);
        }
        leds.insert(i, led);
        grid->addWidget(led, i / 8, i % 8);
    }
    auto *gridRow = new QHBoxLayout;
    gridRow->addLayout(grid);
    gridRow->addStretch();

    btWrite = new QPushButton(QStringLiteral(" Записать "), this);
    btRead = new QPushButton(QStringLiteral("  Считать  "), this);
    btOne = new QPushButton(QStringLiteral("x1"), this);
    btZero = new QPushButton(QStringLiteral("x0"), this);
    btWrite->setObjectName(QStringLiteral("btWrite"));
    btRead->setObjectName(QStringLiteral("btRead"));
    btOne->setObjectName(QStringLiteral("btOne"));
    btZero->setObjectName(QStringLiteral("btZero"));
    btWrite->setMinimumHeight(40);
    btRead->setMinimumHeight(40);
    btOne->setMinimumHeight(30);
    btZero->setMinimumHeight(30);
    connect(btWrite, &QPushButton::clicked, this, &OutputBox::onWriteCoils);
    connect(btRead, &QPushButton::clicked, this, &OutputBox::onReadCoils);
    connect(btZero, &QPushButton::clicked, this, &OutputBox::setZero);
    connect(btOne, &QPushButton::clicked, this, &OutputBox::setOne);
    for (QRadioButton *rb : {rbSet, rbPowerOn, rbSafe})
        connect(rb, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                showMask();
        });
    readBack = ReadBack::make(this, PanelCode, &OutputBox::onReadBack);

    auto *lbAll = new QLabel(QStringLiteral(" Установить все выходы"), this);

    lbTitle = new QLabel(this);
    lbTitle->setObjectName(QStringLiteral("lbTitle"));
    lbTitle->setMinimumHeight(30);
    showMask();

    auto *allRow = new QHBoxLayout;
    allRow->setContentsMargins(10, 10, 10, 10);
    allRow->addWidget(lbAll);
    allRow->addWidget(btZero);
    allRow->addWidget(btOne);
    allRow->addStretch();
    auto *modeRow = new QHBoxLayout;
    modeRow->setContentsMargins(10, 10, 10, 10);
    modeRow->addWidget(rbSet);
    modeRow->addWidget(rbPowerOn);
    modeRow->addWidget(rbSafe);
    modeRow->addStretch();
    auto *buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(10, 10, 10, 10);
    buttonRow->addWidget(btRead);
    buttonRow->addWidget(btWrite);
    buttonRow->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lbTitle);
    layout->addLayout(allRow);
    layout->addLayout(gridRow);
    layout->addLayout(modeRow);
    layout->addLayout(buttonRow);
    layout->addStretch();
}

quint16 OutputBox::maskRegister() const
{
    if (rbPowerOn->isChecked())
        return 0x0300;
    if (rbSafe->isChecked())
        return 0x0301;
    return 0x0000;
}

// Every bit of the register of the checked radio is set by the user.
void OutputBox::setMask(quint32 value)
{
    const int reg = maskRegister();
    masks[reg] = value;
    known[reg] = 0xFFFFFFFFu;
    userBits[reg] = 0xFFFFFFFFu;
    showMask();
}

// The LEDs show the mask of the checked radio's register as far as it is
// known: an output neither read nor set is a gray lamp.
void OutputBox::showMask()
{
    const int reg = maskRegister();
    mask = masks.value(reg);
    const quint32 bits = known.value(reg);
    for (int i = 0; i < outputs; ++i) {
        QLedLabel::State state = QLedLabel::StateDisabled;
        if ((bits >> i) & 1u)
            state = ((mask >> i) & 1u) ? QLedLabel::StateOn : QLedLabel::StateOff;
        leds.value(i)->setState(state);
    }
    showTitle();
}

bool OutputBox::allKnown() const
{
    const quint32 active = outputs >= 32 ? 0xFFFFFFFFu : (1u << outputs) - 1;
    return (known.value(maskRegister()) & active) == active;
}

// The user has set all 16 bits of the word of the checked radio since it
// was last read: the word is the user's pattern, nothing of it read.
bool OutputBox::allUserSet() const
{
    return (userBits.value(maskRegister()) & 0xFFFFu) == 0xFFFFu;
}

QString OutputBox::titleText() const
{
    const QString head = QStringLiteral("   (Coils ") + QString::number(outputs) + QStringLiteral(") Дискретныe выходы  (");
    if (!allKnown())
        return head + QStringLiteral("-)  -");
    return head + QString::number(mask) + QStringLiteral(")  0x") + QString::number(mask, 16).toUpper();
}

void OutputBox::showTitle()
{
    lbTitle->setText(titleText());
}

// Another module: nothing shown was read from it.
void OutputBox::onModulIDChanged(int id)
{
    moduleId = uchar(id & 0xFF);
    readBack->walk()->stop();
    readRegister = -1;
    masks.clear();
    known.clear();
    userBits.clear();
    showMask();
}

void OutputBox::onReadCoils()
{
    readRegister = maskRegister();
    emit setCurrentModul(PanelCode);
    emit readDataUnit(holdingRegistersUnit(quint16(readRegister), 1));
}

void OutputBox::setDataUnit(QModbusDataUnit unit)
{
    if (readBack->walk()->takeReply(unit))
        return;
    // Only the answer to the mask read: anything else is not ours.
    if (readRegister < 0 || unit.registerType() != QModbusDataUnit::HoldingRegisters
        || int(unit.startAddress()) != readRegister || unitLength(unit) < 1)
        return;
    masks[readRegister] = unit.value(0);
    known[readRegister] = 0xFFFFFFFFu;
    userBits.remove(readRegister);
    readRegister = -1;
    showMask();
    // The failure of the read before goes from the frame's status line,
    // as a walk's does: the road's words of a read it never sent name no
    // register whose answer would take them off.
    if (maskFailed) {
        maskFailed = false;
        ModulForm::statusShowFor(this, RegisterWalk::CleanReadText);
    }
}

// The mask read failed: the register's outputs are unknown now.
void OutputBox::readFailed(QModbusDataUnit request)
{
    // A coil read back that failed shows its lamp gray once the pass ends.
    if (readBack->walk()->takeFailure(request))
        return;
    if (readRegister < 0 || request.registerType() != QModbusDataUnit::HoldingRegisters
        || int(request.startAddress()) != readRegister)
        return;
    masks.remove(readRegister);
    known.remove(readRegister);
    userBits.remove(readRegister);
    readRegister = -1;
    maskFailed = true;
    showMask();
}

// The pattern as shown. When the user set every bit of it ("x1" or "x0",
// then lamps) it is the user's own; else the road sends it only when the
// register was read here (a pattern partly read and partly clicked
// included). A pattern with an output unknown is not sent at all.
void OutputBox::onWriteCoils()
{
    if (!allKnown()) {
        tellUnreadWrite(this);
        return;
    }
    const QModbusDataUnit unit = holdingValueUnit(maskRegister(), quint16(mask & 0xFFFFu));
    if (allUserSet()) {
        UserWrite pattern;
        emit writeDataUnit(unit);
        return;
    }
    emit writeDataUnit(unit);
}

// "x1" and "x0" set every bit of the register at once: the user's
// command. The register is read back after it, and the lamps show what
// the module then holds.
void OutputBox::setOne()
{
    writeAll(0xFFFF);
}

void OutputBox::setZero()
{
    writeAll(0);
}

void OutputBox::writeAll(quint16 value)
{
    setMask(value);
    readBack->write(holdingValueUnit(maskRegister(), value), true);
}

// The lamp has toggled itself; a gray one (an output not read) turns on
// at the click. In "Установить" mode the click switches the output at
// once, the user's own command.
void OutputBox::checkState(uint id)
{
    QLedLabel *led = leds.value(int(id));
    if (!led || int(id) >= outputs)
        return;
    if (led->state() == QLedLabel::StateDisabled)
        led->setState(QLedLabel::StateOn);
    const bool on = led->isOn();
    const int reg = maskRegister();
    if (on)
        mask |= 1u << id;
    else
        mask &= ~(1u << id);
    masks[reg] = mask;
    known[reg] |= 1u << id;
    userBits[reg] |= 1u << id;
    if (rbSet->isChecked())
        readBack->write(QModbusDataUnit(QModbusDataUnit::Coils, int(id), QVector<quint16>{quint16(on ? 1 : 0)}), true);
    showTitle();
}

// The outputs switched in "Установить" mode, read back from their coils:
// each lamp shows what the module's output then is, gray when its read
// failed.
void OutputBox::onReadBack()
{
    const QMap<int, QModbusDataUnit> answers = readBack->answered(QModbusDataUnit::Coils);
    const QMap<int, QModbusDataUnit> words = readBack->answered(QModbusDataUnit::HoldingRegisters);
    const int reg = 0x0000;
    for (const QModbusDataUnit &unit : readBack->reads()) {
        const int id = unit.startAddress();
        if (unit.registerType() == QModbusDataUnit::HoldingRegisters) {
            // A whole mask ("x1", "x0"): as the module holds it, or unknown.
            const QModbusDataUnit answer = words.value(id);
            if (unitLength(answer) > 0) {
                masks[id] = answer.value(0);
                known[id] = 0xFFFFFFFFu;
            } else {
                masks.remove(id);
                known.remove(id);
            }
            userBits.remove(id);
            continue;
        }
        if (unit.registerType() != QModbusDataUnit::Coils || id < 0 || id >= outputs)
            continue;
        const quint32 bit = 1u << id;
        const QModbusDataUnit answer = answers.value(id);
        if (unitLength(answer) > 0) {
            masks[reg] = answer.value(0) ? masks.value(reg) | bit : masks.value(reg) & ~bit;
            known[reg] |= bit;
        } else {
            known[reg] &= ~bit;
        }
        userBits[reg] &= ~bit;
    }
    showMask();
}
