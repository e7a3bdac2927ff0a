/*
 * Shows one stored value on an LCD as unsigned, signed, scaled or hexadecimal, next to a set of
 * bit lamps. Setters, lamp clicks and changes of mode, width, divider or coefficient all end in
 * onViewData(), which masks the value to the chosen width and builds the text. setData() also
 * updates the lamps, and a lamp change goes the other way: it composes the value, redraws and then
 * tells the owner.
 */
#include "voltmetr.h"

#include <QLocale>
#include <QRadioButton>

#include <cmath>

#include "convert.h"
#include "qledlabel.h"
#include "ui_voltmetr.h"

namespace {
const int DisplayDigits = 10;
const double DividerFactors[] = {1.0, 0.1, 0.01, 0.001};

// Takes the sign from the top bit of the chosen width: 0xFF is -1 under the 8-bit mask but 255
// under the 16-bit one.
qint32 signedAtWidth(quint32 v, quint32 mask)
{
    if (mask == 0xFF)
        return qint8(quint8(v));
    if (mask == 0xFFFF)
        return qint16(quint16(v));
    return qint32(v);
}

// Fixed-point text of at most DisplayDigits characters with as many decimals
// as fit; empty when even the integer part does not fit.
QString fixedText(double x)
{
    if (!std::isfinite(x))
        return QString();
    // Decimals are given up one at a time until the text fits: 1/3 with nine decimals has 11
    // characters, so it becomes 0.33333333.
    for (int decimals = DisplayDigits - 1; decimals >= 0; --decimals) {
        QString s = QString::number(x, 'f', decimals);
        // Zeros are stripped only after a decimal point; otherwise 100 would turn into 1.
        if (s.contains(QLatin1Char('.'))) {
            while (s.endsWith(QLatin1Char('0')))
                s.chop(1);
            if (s.endsWith(QLatin1Char('.')))
                s.chop(1);
        }
        // A tiny negative number rounds to -0.000000000, which the stripping leaves as -0.
        if (s == QLatin1String("-0"))
            s = QStringLiteral("0");
        if (s.size() <= DisplayDigits)
            return s;
    }
    return QString();
}
} // namespace

VoltMetr::VoltMetr(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::VoltMetr)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Измеритель аналоговых величин"));

    // Ten digits and the sign: the display keeps only the rightmost
    // characters of a longer text, and -2147483648 has eleven.
    ui->lcdValue->setDigitCount(DisplayDigits + 1);
    for (QRadioButton *rb : {ui->rbUnSig, ui->rbSig, ui->rbFlt, ui->rbHex})
        connect(rb, &QRadioButton::clicked, this, &VoltMetr::onSetMode);
    createLeds();
}

VoltMetr::~VoltMetr()
{
    delete ui;
}

void VoltMetr::createLeds()
{
    leds = createBitLeds(this, 32, int(ledCount));
    for (QLedLabel *led : qAsConst(leds))
        connect(led, &QLedLabel::changeState, this, &VoltMetr::onSetDataValue);
    placeBitLeds(ui->grLed, leds);
}

void VoltMetr::setData(uint value)
{
    data = value;
    onViewData();
    setDataLed(data);
}

void VoltMetr::setData16(ushort value)
{
    // The value is widened with zeros, so 0xFFFF reads as -1 in signed mode under the 16-bit mask
    // but as 65535 under the 32-bit one.
    data = value;
    onViewData();
}

void VoltMetr::setData8(uchar value)
{
    data = value;
    onViewData();
}

void VoltMetr::setDataLed(uint d)
{
    showBits(leds, int(ledCount), d);
}

void VoltMetr::onSetMode()
{
    // The button's object name selects the mode. A direct call has no sender and falls to
    // unsigned, as rbUnSig does.
    const QString name = sender() ? sender()->objectName() : QString();
    if (name == QLatin1String("rbSig"))
        mode = ModeSigned;
    else if (name == QLatin1String("rbFlt"))
        mode = ModeScaled;
    else if (name == QLatin1String("rbHex"))
        mode = ModeHex;
    else
        mode = ModeUnsigned;
    onViewData();
}

void VoltMetr::onViewData()
{
    // The mask applies to the view alone; data keeps its upper bits, which show again when the
    // width grows.
    const quint32 v = data & bitMask;
    switch (mode) {
    case ModeSigned:
        ui->lcdValue->setMode(QLCDNumber::Dec);
        show(QString::number(signedAtWidth(v, bitMask)));
        break;
    case ModeScaled: {
        ui->lcdValue->setMode(QLCDNumber::Dec);
        if (!decimalFromText(ui->edKoeff->text(), &koeff)) {
            show(QString());
            break;
        }
        // 0xFFFF at 16 bits with divider 0.1 and coefficient 2.5 gives -1 * 0.1 * 2.5 = -0.25.
        show(fixedText(double(signedAtWidth(v, bitMask)) * divider * koeff));
        break;
    }
    case ModeHex:
        ui->lcdValue->setMode(QLCDNumber::Hex);
        show(toHex(v, 1));
        break;
    default:
        ui->lcdValue->setMode(QLCDNumber::Dec);
        show(QString::number(v));
        break;
    }
}

// An empty text stands for a value the display cannot show: dashes.
void VoltMetr::show(const QString &text)
{
    shownText = text.isEmpty() ? QString(DisplayDigits, QLatin1Char('-')) : text;
    ui->lcdValue->display(shownText);
}

void VoltMetr::onSetDataValue()
{
    data = bitsOfLeds(leds, int(ledCount));
    onViewData();
    emit changeDataValue();
}

void VoltMetr::on_cbDiv_currentIndexChanged(int index)
{
    // An index outside the table, such as the -1 of a combo without a selection, means no
    // division.
    divider = (index >= 0 && index < int(std::size(DividerFactors))) ? DividerFactors[index] : 1.0;
    onViewData();
}

void VoltMetr::on_edKoeff_textChanged(const QString &arg1)
{
    // This number serves just to test the text and colour the field; onViewData() parses the text
    // again into koeff when the scaled mode needs it.
    double k = 0;
    const bool ok = decimalFromText(arg1, &k);
    ui->edKoeff->setStyleSheet(ok ? QString() : QStringLiteral("background-color: rgb(255, 170, 170);"));
    onViewData();
}

void VoltMetr::on_cbBits_currentIndexChanged(int index)
{
    switch (index) {
    case 1:
        bitMask = 0xFFFF;
        break;
    case 2:
        bitMask = 0xFF;
        break;
    default:
        bitMask = 0xFFFFFFFF;
        break;
    }
    onViewData();
}
