/*
 * Reads a run of discrete inputs and shows them twice: as lamps and as one number in the title.
 * The button and the RegisterPoll both send what request() builds. setDataUnit accepts an answer
 * only if its type, start and length match the box, then setData rebuilds the lamps, the word and
 * the title. A failed read clears inputsRead, and the title shows "-" until the next full answer.
 */
#include "dinputbox.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "dataunits.h"
#include "qleddata.h"
#include "qledpasive.h"
#include "registerpoll.h"

namespace {
const int LedCount = 32;
// Ticks an unanswered poll read may hold up before the poll reads again.
const int PollSkips = 4;
}

// With codeByCount false the count is ignored. An unlisted count such as 8 gives -1, which
// onButtonRead takes as no code to announce before its read.
int DInputBox::codeFor(int count, bool codeByCount)
{
    if (!codeByCount)
        return 102;
    switch (count) {
    case 2:
        return 102;
    case 16:
        return 110;
    case 18:
        return 111;
    case 20:
        return 112;
    default:
        return -1;
    }
}

// The code is worked out from the clamped member, not from the argument, which relies on count
// being declared before code in the class. A count of 40 becomes 32, and a start of 0x110 keeps
// its low byte, 0x10.
DInputBox::DInputBox(int count, int startAddress, bool codeByCount, QWidget *parent)
    : QWidget(parent)
    , count(uchar(qBound(1, count, LedCount)))
    , startAddress(uchar(startAddress & 0xFF))
    , code(codeFor(this->count, codeByCount))
{
    auto *grid = new QGridLayout;
    // All 32 lamps are made whatever the count; those from count on stay gray, because setData and
    // readFailed stop at count.
    for (int i = 0; i < LedCount; ++i) {
        auto *led = new QLedData(this);
        led->setObjectName(QStringLiteral("led%1").arg(i));
        led->setId(i);
        // Gray until the module has told the input's state.
        led->setState(QLedData::StateDisabled);
        led->setData(i);
        led->setAlignment(Qt::AlignCenter);
        leds.insert(i, led);
        grid->addWidget(led, i / 8, i % 8);
    }
    auto *gridRow = new QHBoxLayout;
    gridRow->addLayout(grid);
    gridRow->addStretch();

    ledPoll = new QLedPasive(10, this);
    ledPoll->setObjectName(QStringLiteral("ledPoll"));
    ledPoll->setState(QLedPasive::StateOff);
    auto *lbInterval = new QLabel(QStringLiteral("Авто опрос, интервал в (mSec)  "), this);
    edInterval = new QLineEdit(QStringLiteral("1000"), this);
    edInterval->setObjectName(QStringLiteral("edInterval"));
    edInterval->setAlignment(Qt::AlignCenter);
    edInterval->setMaximumWidth(50);
    btPoll = new QPushButton(QStringLiteral(" Опрос "), this);
    btPoll->setObjectName(QStringLiteral("btPoll"));
    btPoll->setMinimumHeight(30);
    connect(btPoll, &QPushButton::clicked, this, &DInputBox::onReadTime);
    chkAuto = new QCheckBox(QStringLiteral(" Включить "), this);
    chkAuto->setObjectName(QStringLiteral("chkAuto"));
    // Unlike stateChanged, clicked is not emitted by setChecked(), so onSetAuto does not run again
    // when it unchecks the box itself and has to stop the poll on its own.
    connect(chkAuto, &QCheckBox::clicked, this, &DInputBox::onSetAuto);

    lbTitle = new QLabel(this);
    lbTitle->setObjectName(QStringLiteral("lbTitle"));
    lbTitle->setMinimumHeight(40);
    lbTitle->setText(titleText());

    poll = new RegisterPoll(code, this);
    poll->setSkipLimit(PollSkips);
    poll->setRequest([this] { return request(); });
    connect(poll, &RegisterPoll::setCurrentModul, this, &DInputBox::setCurrentModul);
    connect(poll, &RegisterPoll::readDataUnit, this, &DInputBox::readDataUnit);
    // The lamp blinks with every poll read that goes out.
    connect(poll, &RegisterPoll::readDataUnit, ledPoll, &QLedPasive::toggle);

    auto *intervalRow = new QHBoxLayout;
    intervalRow->setContentsMargins(20, 20, 20, 20);
    intervalRow->addWidget(ledPoll);
    intervalRow->addWidget(lbInterval);
    intervalRow->addWidget(edInterval);
    intervalRow->addStretch();
    auto *pollRow = new QHBoxLayout;
    pollRow->setContentsMargins(20, 20, 20, 20);
    pollRow->addWidget(chkAuto);
    pollRow->addWidget(btPoll);
    pollRow->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->addWidget(lbTitle);
    layout->addLayout(gridRow);
    layout->addLayout(intervalRow);
    layout->addLayout(pollRow);
    layout->addStretch();
}

bool DInputBox::polling() const
{
    return poll->isActive();
}

QModbusDataUnit DInputBox::request() const
{
    return discreteInputsUnit(startAddress, count);
}

void DInputBox::onReadTime()
{
    onButtonRead();
    // The lamp is wired to the poll's reads only, so a read by button toggles it by hand.
    ledPoll->toggle();
}

void DInputBox::onButtonRead()
{
    if (code >= 0)
        emit setCurrentModul(code);
    emit readDataUnit(request());
}

void DInputBox::onSetAuto()
{
    if (!chkAuto->isChecked()) {
        poll->stop();
        return;
    }
    int ms = 0;
    if (!RegisterPoll::acceptPeriodText(this, edInterval->text(), &ms)) {
        chkAuto->setChecked(false);
        poll->stop();
        return;
    }
    poll->setPeriod(ms);
    poll->start();
}

void DInputBox::setDataUnit(QModbusDataUnit unit)
{
    // Another box of the frame reads other inputs: only our own answer counts.
    if (unit.registerType() != QModbusDataUnit::DiscreteInputs || unit.startAddress() != startAddress
        || unitLength(unit) != count)
        return;
    poll->takeReply(unit);
    setData(unit.values().mid(0, count));
}

// The inputs are unknown again: gray lamps, no word.
void DInputBox::readFailed(QModbusDataUnit request)
{
    poll->takeFailure(request);
    if (request.registerType() != QModbusDataUnit::DiscreteInputs || request.startAddress() != startAddress)
        return;
    // titleText tests this flag, so it has to be cleared before the title is rebuilt below;
    // inputWord keeps its old bits meanwhile.
    inputsRead = false;
    for (int i = 0; i < count; ++i)
        leds.value(i)->setState(QLedData::StateDisabled);
    lbTitle->setText(titleText());
}

void DInputBox::setData(QVector<quint16> data)
{
    inputWord = 0;
    inputsRead = data.size() >= count;
    for (int i = 0; i < count && i < data.size(); ++i) {
        const bool on = data.at(i) != 0;
        leds.value(i)->setState(on ? QLedData::StateOn : QLedData::StateOff);
        // The unsigned 1u lets input 31 take the top bit of the 32-bit word.
        if (on)
            inputWord |= 1u << i;
    }
    lbTitle->setText(titleText());
}

QString DInputBox::titleText() const
{
    const QString head = QStringLiteral("   (Discrete Input ") + QString::number(count)
                         + QStringLiteral(") Дискретныe входы  (");
    if (!inputsRead)
        return head + QStringLiteral("-)  -");
    // With inputs 1, 3 and 4 on, the word is 2 + 8 + 16 = 26 and the title ends in "26)  0x1A";
    // toUpper applies to the digits alone, so the x stays small.
    return head + QString::number(inputWord) + QStringLiteral(")  0x") + QString::number(inputWord, 16).toUpper();
}
