#include "lcdstyles.h"

#include <QLCDNumber>
#include <QPalette>
#include <QPixmap>
#include <QVariant>
#include <QWidget>

const QString LcdRedStyle = QStringLiteral(
    "color:red; border-style: outset;border-width: 1px; border-color:red;border-radius:3;font:bold; background-color:white");
const QString LcdBlueStyle = QStringLiteral(
    "color:blue;border-style: outset;border-width: 1px; border-color:blue;border-radius:3;font:bold; background-color:white");
const QString LcdGrayStyle = QStringLiteral(
    "color:gray;border-style: outset;border-width: 1px; border-color:gray;border-radius:3;font:bold; background-color:white");

const QString ChannelNumberStyle = QStringLiteral(
    "color:dimgray;border-style: outset;border-width: 1px; border-color:gray;border-radius:3;font:bold; background-color:white");

const QString NoReadingText = QStringLiteral("-");

namespace {
bool showsOnDark(QWidget *widget)
{
    widget->ensurePolished();
    return widget->palette().color(QPalette::Window).lightness() < 128;
}
} // namespace

QString titleTextStyle(QWidget *widget)
{
    return showsOnDark(widget) ? QStringLiteral("color: rgb(110, 180, 230)") : QStringLiteral("color: rgb(30, 100, 150)");
}

QString errorTextStyle(QWidget *widget)
{
    return showsOnDark(widget) ? QStringLiteral("color: rgb(255, 110, 110)") : QStringLiteral("color: rgb(200, 0, 0)");
}

QPixmap logoFor(QWidget *widget)
{
    return QPixmap(showsOnDark(widget) ? QStringLiteral(":/image/images/logo_dark.png")
                                       : QStringLiteral(":/image/images/logo.png"));
}

void setStyleSheetIfChanged(QWidget *widget, const QString &style)
{
    if (widget && widget->styleSheet() != style)
        widget->setStyleSheet(style);
}

namespace {
const char NoValueProperty[] = "noValue";
}

void showLcdValue(QLCDNumber *lcd, double value)
{
    lcd->setProperty(NoValueProperty, QVariant());
    lcd->display(value);
}

void showLcdNoValue(QLCDNumber *lcd)
{
    lcd->setProperty(NoValueProperty, true);
    lcd->display(NoReadingText);
}

bool lcdShowsValue(const QLCDNumber *lcd)
{
    return !lcd->property(NoValueProperty).toBool();
}
