/*
 * Lays out the output panel and links two of its controls to its state. The chooser sets
 * `currentChanel`, and the slider passes its value to the RangeData stored under that number in
 * `outputs`. Output 0 is the target until another one is chosen. Rows and chooser items are
 * numbered by the same zero-based loop, so the chooser index serves directly as the map key.
 */
#include "analogoutput.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "rangecodes.h"
#include "rangedata.h"

namespace {
QPushButton *button(const QString &text, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setMinimumSize(120, 30);
    return b;
}
} // namespace

AnalogOutput::AnalogOutput(unsigned outputCount, QWidget *parent)
    : QWidget(parent)
    , outputCount(outputCount)
{
    auto *layout = new QVBoxLayout;

    for (unsigned i = 0; i < outputCount; ++i) {
        auto *row = new QHBoxLayout;
        auto *selector = new RangeData(QStringLiteral(" Выход %1: ").arg(i), RangeData::AnalogOutputs, this);
        selector->setObjectName(QStringLiteral("output%1").arg(i));
        row->addWidget(selector);
        row->addWidget(new QLineEdit(QStringLiteral("Данные"), this));
        row->addStretch();
        layout->addLayout(row);
        // The layout places the selector and `this` owns it; the map only finds it again by output
        // number.
        outputs.insert(i, selector);
    }

    auto *sliderRow = new QHBoxLayout;
    outputLabel = new QLabel(QStringLiteral("Выход "), this);
    outputLabel->setObjectName(QStringLiteral("outputLabel"));
    slider = new QSlider(Qt::Horizontal, this);
    slider->setObjectName(QStringLiteral("slider"));
    // Both ends fit a signed 16-bit raw value.
    slider->setRange(-10000, 24000);
    slider->setValue(0);
    slider->setMinimumSize(200, 20);
    sliderRow->addWidget(outputLabel);
    sliderRow->addWidget(slider);
    layout->addLayout(sliderRow);

    auto *rateRow = new QHBoxLayout;
    riseRateBox = new QComboBox(this);
    riseRateBox->setObjectName(QStringLiteral("riseRateBox"));
    fillRiseRate(1);
    formatBox = new QComboBox(this);
    formatBox->setObjectName(QStringLiteral("formatBox"));
    // Each format carries its number as item data, so code can ask for the data and need not
    // compare the translated text.
    formatBox->addItem(QStringLiteral("Инж.Ед."), 0);
    formatBox->addItem(QStringLiteral("% от шкалы"), 1);
    formatBox->addItem(QStringLiteral("HEX"), 2);
    valueSpin = new QSpinBox(this);
    valueSpin->setObjectName(QStringLiteral("valueSpin"));
    valueSpin->setRange(-128, 127);
    valueSpin->setValue(0);
    rateRow->addWidget(new QLabel(QStringLiteral("Скорость нарастания"), this));
    rateRow->addWidget(riseRateBox);
    rateRow->addWidget(formatBox);
    rateRow->addWidget(valueSpin);
    rateRow->addStretch();
    layout->addLayout(rateRow);

    auto *buttonRow = new QHBoxLayout;
    readButton = button(QStringLiteral("Считать..."), "readButton", this);
    writeAllButton = button(QStringLiteral("Записать все"), "writeAllButton", this);
    writeButton = button(QStringLiteral("Запись..."), "writeButton", this);
    chanelBox = new QComboBox(this);
    chanelBox->setObjectName(QStringLiteral("chanelBox"));
    chanelBox->setMinimumHeight(30);
    for (unsigned i = 0; i < outputCount; ++i)
        chanelBox->addItem(QStringLiteral(" Выход %1").arg(i), i);
    buttonRow->addWidget(readButton);
    buttonRow->addWidget(writeAllButton);
    buttonRow->addWidget(chanelBox);
    buttonRow->addWidget(writeButton);
    buttonRow->addStretch();
    layout->addLayout(buttonRow);
    layout->addStretch();
    setLayout(layout);

    // Connected once the lists are full: building the box calls neither slot.
    connect(chanelBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &AnalogOutput::onChangeChanel);
    // `valueChanged` also fires when code moves the slider. As the start value was set before this
    // line, the selectors receive nothing until the first real change.
    connect(slider, &QSlider::valueChanged, this, &AnalogOutput::onSetData);
}

// The child widgets are deleted by their Qt parent and the map holds plain pointers, so there is
// nothing to release by hand.
AnalogOutput::~AnalogOutput() = default;

void AnalogOutput::fillRiseRate(int table)
{
    // The item data is the position in the rate table. Items are appended to what the list holds,
    // so a second call for another table would need a clear() first.
    const QStringList rates = riseRateTexts(table);
    for (int i = 0; i < rates.size(); ++i)
        riseRateBox->addItem(rates.at(i), i);
}

void AnalogOutput::onChangeChanel(int id)
{
    // Only the target changes; the slider keeps its place and the new output's selector keeps its
    // contents. With the slider at 5000, choosing output 2 feeds nothing, and the next move to
    // 5001 goes to output 2.
    currentChanel = unsigned(id);
    outputLabel->setText(QStringLiteral("Текущ. выход %1").arg(currentChanel));
}

void AnalogOutput::onSetData(int data)
{
    // Without outputs there is no selector to feed.
    if (RangeData *selector = outputs.value(currentChanel, nullptr))
        selector->setData(data);
}

void AnalogOutput::onReadArray(uint istart, uint icount)
{
    readStart = istart;
    // The end is one past the last register: start 4 and count 3 give 4 and 7, and a count of 0
    // gives an empty window with both ends equal.
    readEnd = istart + icount;
}

// The box sends nothing; these are the hooks an owner that drives the
// outputs would fill in.
void AnalogOutput::onReadCurOut() {}
void AnalogOutput::onWriteCurOut(uint, uint) {}
void AnalogOutput::onSetDataFrom(uint, uint) {}
void AnalogOutput::onTimer() {}
void AnalogOutput::onWriteChanel() {}
void AnalogOutput::onWriteAll() {}
void AnalogOutput::onReadAll() {}
void AnalogOutput::onReadReg(uint) {}
