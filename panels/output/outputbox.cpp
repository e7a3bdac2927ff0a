#include "outputbox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "dataunits.h"
#include "qledlabel.h"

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
            led->setState(QLedLabel::StateOff);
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
    auto *lbAll = new QLabel(QStringLiteral(" Установить все выходы"), this);

    lbTitle = new QLabel(this);
    lbTitle->setObjectName(QStringLiteral("lbTitle"));
    lbTitle->setMinimumHeight(30);
    showTitle();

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

void OutputBox::setMask(quint32 value)
{
    mask = value;
    for (int i = 0; i < outputs; ++i)
        leds.value(i)->setState(((mask >> i) & 1u) ? QLedLabel::StateOn : QLedLabel::StateOff);
    showTitle();
}

QString OutputBox::titleText() const
{
    return QStringLiteral("   (Coils ") + QString::number(outputs)
           + QStringLiteral(") Дискретныe выходы  (") + QString::number(mask)
           + QStringLiteral(")  0x") + QString::number(mask, 16).toUpper();
}

void OutputBox::showTitle()
{
    lbTitle->setText(titleText());
}

void OutputBox::onReadCoils()
{
    readRegister = maskRegister();
    emit setCurrentModul(PanelCode);
    emit readDataUnit(holdingRegistersUnit(quint16(readRegister), 1));
}

void OutputBox::setDataUnit(QModbusDataUnit unit)
{
    // Only the answer to the mask read: anything else is not ours.
    if (readRegister < 0 || unit.registerType() != QModbusDataUnit::HoldingRegisters
        || int(unit.startAddress()) != readRegister || unitLength(unit) < 1)
        return;
    setMask(unit.value(0));
}

void OutputBox::onWriteCoils()
{
    emit writeDataUnit(holdingValueUnit(maskRegister(), quint16(mask & 0xFFFFu)));
}

void OutputBox::setOne()
{
    setMask(0xFFFF);
    onWriteCoils();
}

void OutputBox::setZero()
{
    setMask(0);
    onWriteCoils();
}

void OutputBox::checkState(uint id)
{
    QLedLabel *led = leds.value(int(id));
    if (!led || int(id) >= outputs)
        return;
    const bool on = led->isOn();
    if (on)
        mask |= 1u << id;
    else
        mask &= ~(1u << id);
    if (rbSet->isChecked()) {
        QModbusDataUnit unit(QModbusDataUnit::Coils, int(id), 1);
        unit.setValue(0, on ? 1 : 0);
        emit writeDataUnit(unit);
    }
    showTitle();
}
