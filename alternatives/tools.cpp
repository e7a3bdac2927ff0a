/*
 * Shows a number as clickable bit lamps and rebuilds it from them. setDataValue() goes from number
 * to lamps, while a lamp's changeState leads back through onSetDataValue(), which stores the new
 * value before announcing it.
 */
#include "tools.h"

#include <QGridLayout>
#include <QVBoxLayout>

#include "qledlabel.h"
#include "ui_tools.h"

namespace {
const int RowHeight = 25 + 6; // a lamp and the grid's spacing
}

Tools::Tools(int bits, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::Tools)
    , bits(qBound(0, bits, 32))
{
    ui->setupUi(this);

    // The parameter hides the member here, and only the member is clamped. A width of 8 still gets
    // 16 lamps; 20 gets 32.
    const int count = this->bits <= 16 ? 16 : 32;
    leds = createBitLeds(this, count, this->bits);
    for (QLedLabel *led : qAsConst(leds))
        connect(led, &QLedLabel::changeState, this, &Tools::onSetDataValue);

    auto *grid = new QGridLayout;
    grid->setObjectName(QStringLiteral("grLeds"));
    grid->setSpacing(6);
    placeBitLeds(grid, leds);

    auto *box = new QVBoxLayout;
    box->addLayout(grid);
    box->addStretch();
    setMaximumHeight(count > 16 ? 80 + RowHeight : 80);
    setLayout(box);
}

Tools::~Tools()
{
    delete ui;
}

void Tools::setDataValue(uint data)
{
    dataValue = data;
    showBits(leds, bits, data);
}

void Tools::onSetDataValue()
{
    dataValue = bitsOfLeds(leds, bits);
    emit changeDataValue();
}
