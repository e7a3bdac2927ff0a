#include "di_tools.h"

#include <QEvent>
#include <QGridLayout>
#include <QLCDNumber>
#include <QVBoxLayout>

#include "qledlabel.h"
#include "ui_di_tools.h"

namespace {
const int RowHeight = 25 + 6; // a lamp and the grid's spacing
// Room for any signed 32-bit number, "-2147483648" included, so the
// display never keeps an old number that a new one does not fit.
const int DisplayDigits = 11;
} // namespace

Di_Tools::Di_Tools(int bits, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::Di_Tools)
    , bits(qBound(0, bits, 32))
{
    ui->setupUi(this);

    const int count = this->bits <= 16 ? 16 : 32;
    leds = createBitLeds(this, count, this->bits);
    for (QLedLabel *led : qAsConst(leds)) {
        led->installEventFilter(this);
        led->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    auto *grid = new QGridLayout;
    grid->setObjectName(QStringLiteral("grLeds"));
    grid->setSpacing(6);
    placeBitLeds(grid, leds);

    lcd = new QLCDNumber(this);
    lcd->setObjectName(QStringLiteral("lcd"));
    lcd->setDigitCount(DisplayDigits);
    lcd->setMinimumHeight(40);
    lcd->setMaximumHeight(60);

    auto *box = new QVBoxLayout;
    box->addWidget(lcd);
    box->addLayout(grid);
    box->addStretch();
    setMaximumHeight(count > 16 ? 120 + RowHeight : 120);
    setLayout(box);
}

Di_Tools::~Di_Tools()
{
    delete ui;
}

void Di_Tools::setDataValue(uint data)
{
    dataValue = data;
    // As text: the display's own integer entry cannot show -2147483648.
    lcd->display(QString::number(qint32(data)));
    showBits(leds, bits, data);
}

bool Di_Tools::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        if (qobject_cast<QLedLabel *>(watched))
            return true;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
