/*
 * Shows a raw 16-bit value in the units of a range chosen from a combo box, or in hexadecimal. The
 * module kind picks the table that fills the combo, and the code of the current item looks up the
 * limits, full-scale count and unit. New data, the Hex box and a new range all lead to
 * onValidate(), which reloads the range and rewrites the field. A new range also sends its raw
 * limits to the owner.
 */
#include "rangedata.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include <cmath>

#include "convert.h"
#include "lcdstyles.h"
#include "rangetables.h"

namespace {
const RangeTable *kindRanges(int kind)
{
    switch (kind) {
    case RangeData::AnalogInputs:
        return &AnalogInputRanges;
    case RangeData::AnalogOutputs:
        return &CaptionListAOCombo;
    case RangeData::Thermocouples:
        return &CaptionListTI;
    case RangeData::ResistanceThermometers:
        return &CaptionListRTDCombo;
    default:
        return nullptr;
    }
}
} // namespace

RangeData::RangeData(const QString &caption, int kindNumber, QWidget *parent)
    : QWidget(parent)
    , kindNumber(kindNumber)
    , caption(caption)
{
    auto *layout = new QHBoxLayout;
    hexBox = new QCheckBox(QStringLiteral("Hex"), this);
    hexBox->setObjectName(QStringLiteral("hexBox"));
    connect(hexBox, &QCheckBox::stateChanged, this, &RangeData::onValidate);

    valueEdit = new QLineEdit(QStringLiteral("0.0"), this);
    valueEdit->setObjectName(QStringLiteral("valueEdit"));
    valueEdit->setMaximumWidth(80);
    valueEdit->setMinimumHeight(22);
    valueEdit->setAlignment(Qt::AlignHCenter);

    // The value field and the Hex box must exist by now, because filling the combo already runs
    // onValidate(), which uses both.
    createRange();

    auto *label = new QLabel(caption, this);
    label->setObjectName(QStringLiteral("captionLabel"));
    layout->addWidget(label);
    layout->addWidget(hexBox);
    layout->addWidget(valueEdit);
    layout->addWidget(rangeBox);
    layout->addStretch();
    setLayout(layout);
}

void RangeData::createRange()
{
    rangeBox = new QComboBox(this);
    rangeBox->setObjectName(QStringLiteral("rangeBox"));
    rangeBox->setMinimumHeight(22);
    // Connected before the items go in: the first item becomes current while
    // the list is filled, and its range takes effect at once.
    connect(rangeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &RangeData::onChangeRange);
    if (const RangeTable *ranges = kindRanges(kindNumber)) {
        for (const RangeItem &item : *ranges)
            rangeBox->addItem(item.text, item.code);
    }
    // An empty combo sends no index change, so the code is settled here; it becomes 0.
    onGetRange();
}

void RangeData::onGetRange()
{
    code = rangeBox->currentIndex() < 0 ? 0u : rangeBox->currentData().toUInt();
    const RangeCodeRow *row = findRangeCode(int(code));
    // A row without limits leaves the limits, scale and unit unchanged. The scale starts at 1, so
    // onValidate() can divide before a range is loaded.
    if (row && row->hasLimits) {
        maxValue = row->maximum;
        minValue = row->minimum;
        scale = row->fullScaleCount;
        unit = row->unit;
    }
}

void RangeData::onValidate()
{
    onGetRange();
    valueEdit->setStyleSheet(lcdStyle(data < 0 ? LcdTone::Negative : LcdTone::Positive, valueEdit));
    if (hexBox->isChecked()) {
        // The cast keeps the sign out of the hexadecimal text: raw -1 is passed on as 65535.
        valueEdit->setText(QStringLiteral("0x") + toHex(quint16(data), 1));
        return;
    }
    // With a maximum of 10 and a scale of 1000, raw 500 shows as 5; raw 1200 gives 12 and is cut
    // to 10.
    float v = maxValue / float(scale) * float(data);
    if (v < minValue)
        v = minValue;
    if (v > maxValue)
        v = maxValue;
    // Three significant digits would turn 1234 into 1.23e+03, so ranges reaching 1000 or more get
    // six.
    valueEdit->setText(QString::number(double(v), 'g', maxValue < 1000.0f ? 3 : 6));
}

void RangeData::onChangeRange(int)
{
    onValidate();
    // The first of these signals go out inside the constructor, before an owner can connect;
    // getMin() and getMax() give the limits afterwards.
    emit changeMinMax(getMin(), getMax());
}

void RangeData::setData(int value)
{
    // 65535 and -1 both end up as raw -1.
    data = qint16(quint16(value & 0xFFFF));
    onValidate();
}

int RangeData::getMin() const
{
    // The raw value that shows as the minimum under value = max / scale * raw.
    if (maxValue == 0.0f)
        return 0;
    // A range of 4 to 20 with a scale of 1000 gives 4 * 1000 / 20 = 200.
    return int(std::lround(double(minValue) * scale / double(maxValue)));
}

int RangeData::getMax() const
{
    return scale;
}
