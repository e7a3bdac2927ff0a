/*
 * Shows one 16-bit count per channel and lets the user read, poll or zero them. Reads leave as
 * signals, from the button or from the RegisterPoll, and ask for the same block of registers, so
 * one slot takes both kinds of answer. setDataUnit turns an answer into lamp texts, and readFailed
 * puts the lamps back to "-". A lamp's changeState signal picks the channel that the reset button
 * writes. The poll has to hear of answers and failures, because an unanswered read holds up its
 * ticks.
 */
#include "counters.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "dataunits.h"
#include "qleddata.h"
#include "qtagbutton.h"
#include "registerpoll.h"
#include "userwrite.h"

namespace {
const int MaxChanels = 16;
// Ticks an unanswered poll read may hold up before the poll reads again.
const int PollSkips = 4;
}

// The channel count is clamped to 1..16 before anything uses it: 0 gives one counter, 40 gives
// sixteen. That keeps the lamps within the two rows of eight and the read length within quint8.
Counters::Counters(int channels, QWidget *parent)
    : QWidget(parent)
    , chanelCount(qBound(1, channels, MaxChanels))
{
    poll = new RegisterPoll(PanelCode, this);
    poll->setSkipLimit(PollSkips);
    poll->setRequest([this] { return holdingRegistersUnit(CounterBase, quint8(chanelCount)); });
    connect(poll, &RegisterPoll::setCurrentModul, this, &Counters::setCurrentModul);
    connect(poll, &RegisterPoll::readDataUnit, this, &Counters::readDataUnit);

    for (int i = 0; i < chanelCount; ++i) {
        auto *led = new QLedData(40, this);
        led->setObjectName(QStringLiteral("led%1").arg(i));
        led->setId(i);
        led->setAlignment(Qt::AlignCenter);
        led->setState(QLedData::StateOff);
        // No number until the module has told it.
        led->setText(QStringLiteral("-"));
        // The slot finds its lamp through sender(), so the lamp itself has to be the emitter; a
        // relay object in between would make the cast fail.
        connect(led, &QLedData::changeState, this, &Counters::onSetCurCounter);
        ledCounters.insert(i, led);
    }

    lbTitle = new QLabel(QStringLiteral("Счетчики дискретных входов"), this);
    lbTitle->setObjectName(QStringLiteral("lbTitle"));
    lbTitle->setMaximumHeight(40);
    edPollTime = new QLineEdit(QStringLiteral("1000"), this);
    edPollTime->setObjectName(QStringLiteral("edPollTime"));
    edPollTime->setAlignment(Qt::AlignCenter);
    edPollTime->setMaximumWidth(60);
    edCurCounter = new QLineEdit(QStringLiteral("0"), this);
    edCurCounter->setObjectName(QStringLiteral("edCurCounter"));
    edCurCounter->setAlignment(Qt::AlignCenter);
    edCurCounter->setMaximumWidth(40);
    edCurCounter->setEnabled(false);
    chkAutoPoll = new QCheckBox(QStringLiteral(" Авто опрос    Интервал(mSec)"), this);
    chkAutoPoll->setObjectName(QStringLiteral("chkAutoPoll"));
    connect(chkAutoPoll, &QCheckBox::stateChanged, this, &Counters::onCheckState);
    btResetCounter = new QTagButton(this);
    btResetCounter->setText(QStringLiteral("Cброс"));
    btResetCounter->setObjectName(QStringLiteral("btResetCounter"));
    btReadValues = new QTagButton(this);
    btReadValues->setText(QStringLiteral("Считать..."));
    btReadValues->setObjectName(QStringLiteral("btReadValues"));
    btResetCounter->setMinimumWidth(120);
    btReadValues->setMinimumWidth(120);
    connect(btResetCounter, &QPushButton::clicked, this, &Counters::onResetOne);
    connect(btReadValues, &QPushButton::clicked, this, &Counters::onReadAll);

    auto *page = new QWidget(this);
    auto *grid = new QGridLayout;
    // Sixteen numbers are laid out whatever the module has, but value(i) is null for a channel
    // without a lamp and its cell stays empty. Channel 10 has its number in row 2, column 2 and
    // its lamp in row 3 below it.
    for (int i = 0; i < MaxChanels; ++i) {
        auto *number = new QLabel(QString::number(i), page);
        number->setAlignment(Qt::AlignCenter);
        grid->addWidget(number, (i / 8) * 2, i % 8);
        if (QLedData *led = ledCounters.value(i))
            grid->addWidget(led, (i / 8) * 2 + 1, i % 8);
    }
    auto *pageLayout = new QHBoxLayout(page);
    pageLayout->addLayout(grid);
    pageLayout->addStretch();

    auto *pollRow = new QHBoxLayout;
    pollRow->addWidget(chkAutoPoll);
    pollRow->addWidget(edPollTime);
    pollRow->addStretch();
    auto *resetRow = new QHBoxLayout;
    resetRow->addWidget(new QLabel(QStringLiteral("Тек. канал № "), this));
    resetRow->addWidget(edCurCounter);
    resetRow->addWidget(btResetCounter);
    resetRow->addWidget(btReadValues);
    resetRow->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lbTitle);
    layout->addLayout(pollRow);
    layout->addLayout(resetRow);
    layout->addWidget(page);
    layout->addStretch();
}

bool Counters::polling() const
{
    return poll->isActive();
}

void Counters::onSetCurCounter()
{
    auto *led = qobject_cast<QLedData *>(sender());
    if (!led || led->id() < 0 || led->id() >= chanelCount)
        return;
    curCounter = led->id();
    edCurCounter->setText(QString::number(curCounter));
}

void Counters::onReadAll()
{
    emit setCurrentModul(PanelCode);
    emit readDataUnit(holdingRegistersUnit(CounterBase, quint8(chanelCount)));
}

// A command: it carries nothing read.
void Counters::onResetOne()
{
    {
        // The UserWrite object lives for this one emit: the inner block ends it before the
        // read-back below starts.
        UserWrite command;
        emit writeDataUnit(holdingValueUnit(quint16(CounterBase + curCounter), 0));
    }
    // The lamp is not set to zero here; it changes when the answer to this read arrives.
    onReadAll();
}

void Counters::onCheckState()
{
    if (!chkAutoPoll->isChecked()) {
        poll->stop();
        return;
    }
    int ms = 0;
    if (!RegisterPoll::acceptPeriodText(this, edPollTime->text(), &ms)) {
        poll->stop();
        // Clearing the box emits stateChanged, so this slot runs once more inside the call and
        // takes the unchecked branch, which stops the poll a second time.
        chkAutoPoll->setChecked(false);
        return;
    }
    poll->setPeriod(ms);
    poll->start();
}

void Counters::onTimerTime()
{
    poll->tick();
}

void Counters::setDataUnit(QModbusDataUnit unit)
{
    if (unit.registerType() != QModbusDataUnit::HoldingRegisters || unit.startAddress() != CounterBase)
        return;
    poll->takeReply(unit);
    const int n = unitLength(unit);
    // Each lamp is rewritten, so a short answer leaves no old count standing: with 16 channels and
    // 5 words, lamps 0..4 get numbers and 5..15 get "-".
    for (int i = 0; i < chanelCount; ++i) {
        if (i < n)
            ledCounters.value(i)->setDataHex(unit.value(i));
        else
            ledCounters.value(i)->setText(QStringLiteral("-"));
    }
}

// The counts are unknown again.
void Counters::readFailed(QModbusDataUnit request)
{
    // The poll is told before the address is checked, so it also hears of failed requests that do
    // not concern the lamps.
    poll->takeFailure(request);
    if (request.registerType() != QModbusDataUnit::HoldingRegisters || request.startAddress() != CounterBase)
        return;
    for (int i = 0; i < chanelCount; ++i)
        ledCounters.value(i)->setText(QStringLiteral("-"));
}
