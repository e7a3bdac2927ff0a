/*
 * Builds the widgets of one channel row and turns register numbers into what they show. Calls from
 * the owner change the widgets without an echo, because the row listens to `activated` and
 * `clicked`, which Qt raises for user actions and not for changes made by code. Both ways of
 * blocking, setBlocked() and a click, end in applyBlock(), so the flag, the greyed widgets and the
 * lamp change together.
 */
#include "analogchanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include "qleddata.h"
#include "rangecombo.h"
#include "rangetables.h"

AnalogChanel::AnalogChanel(const QString &kind, int number, QWidget *parent)
    : QWidget(parent)
    , number(number)
    , kind(kind)
{
    auto *layout = new QHBoxLayout;

    numberLabel = new QLabel(QString::number(number), this);
    numberLabel->setObjectName(QStringLiteral("lbNumber"));
    numberLabel->setMinimumWidth(30);
    numberLabel->setMaximumHeight(25);
    numberLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(numberLabel);

    valueLed = new QLedData(80, 25, this);
    valueLed->setObjectName(QStringLiteral("ledValue"));
    // Nothing read yet: no number.
    valueLed->setText(QStringLiteral("-"));
    valueLed->setId(number);
    valueLed->setAlignment(Qt::AlignCenter);
    valueLed->setState(QLedData::StateOff);
    layout->addWidget(valueLed);

    rangeBox = new QComboBox(this);
    rangeBox->setObjectName(QStringLiteral("cbRange"));
    fillRanges();
    rangeBox->setMaximumHeight(25);
    connect(rangeBox, QOverload<int>::of(&QComboBox::activated), this, &AnalogChanel::onRangeChange);
    layout->addWidget(rangeBox);

    statusEdit = new QLineEdit(AnalogChanelStateList[0], this);
    statusEdit->setObjectName(QStringLiteral("edStatus"));
    statusEdit->setMaximumSize(110, 25);
    statusEdit->setReadOnly(true);
    statusEdit->setAlignment(Qt::AlignCenter);
    layout->addWidget(statusEdit);

    blockBox = new QCheckBox(QStringLiteral("Блокировка"), this);
    blockBox->setObjectName(QStringLiteral("chkBlock"));
    // Only the user's click: the owner's setBlocked() reports nothing.
    connect(blockBox, &QCheckBox::clicked, this, &AnalogChanel::onBlockChange);
    layout->addWidget(blockBox);

    layout->setContentsMargins(2, 2, 2, 2);
    layout->addStretch();
    setLayout(layout);
}

void AnalogChanel::fillRanges()
{
    // Every list the kind names, one after the other ("TIAI" gets both).
    const struct
    {
        const char *mark;
        const RangeTable &table;
    } lists[] = {{"TI", CaptionListTI}, {"AI", AnalogInputRanges}, {"RTD", CaptionListRTDCombo}};
    for (const auto &list : lists) {
        // The marks are searched as case-sensitive substrings; a kind with none of them leaves the
        // list empty.
        if (!kind.contains(QLatin1String(list.mark)))
            continue;
        for (const RangeItem &item : list.table)
            rangeBox->addItem(item.text, item.code);
    }
}

void AnalogChanel::setRange(int code)
{
    showComboCode(rangeBox, code);
}

int AnalogChanel::rangeCode() const
{
    return comboCode(rangeBox);
}

void AnalogChanel::setValue(int value)
{
    // Goes through quint16 so that bit 15 becomes the sign: 0x7FFF shows 32767, 0x8000 shows
    // -32768 and 0xFFFF shows -1.
    valueLed->setData(qint16(quint16(value & 0xFFFF)));
}

void AnalogChanel::clearValue()
{
    if (!blocked)
        valueLed->setText(QStringLiteral("-"));
}

void AnalogChanel::setStatus(int state)
{
    statusEdit->setText(stateText(AnalogChanelStateList, state, AnalogChanelStateOther));
}

void AnalogChanel::setBlocked(bool on)
{
    // setChecked() does not raise `clicked`, so the block has to be applied by hand on the next
    // line.
    blockBox->setChecked(on);
    applyBlock(on);
}

void AnalogChanel::onRangeChange()
{
    emit selected(number);
}

void AnalogChanel::onBlockChange(bool checked)
{
    // Applied before the signal, so a slot that asks isBlocked() already gets the new state.
    applyBlock(checked);
    emit selected(number);
}

// The lamp says "Block", and "UnBlock" when it is unblocked, until the
// next value; a row that was not blocked keeps what it shows.
void AnalogChanel::applyBlock(bool on)
{
    // Compared before the flag is overwritten. Without the test, the setBlocked(false) a fresh row
    // receives would replace its "-" with the unblock text. The block box itself stays enabled, or
    // the user could not lift the block.
    const bool changed = on != blocked;
    blocked = on;
    statusEdit->setEnabled(!on);
    rangeBox->setEnabled(!on);
    if (changed)
        valueLed->setBlock(on);
}
