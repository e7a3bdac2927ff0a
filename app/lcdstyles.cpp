#include "lcdstyles.h"

#include <QWidget>

const QString LcdRedStyle = QStringLiteral(
    "color:red; border-style: outset;border-width: 1px; border-color:red;border-radius:3;font:bold; background-color:white");
const QString LcdBlueStyle = QStringLiteral(
    "color:blue;border-style: outset;border-width: 1px; border-color:blue;border-radius:3;font:bold; background-color:white");
const QString LcdGrayStyle = QStringLiteral(
    "color:gray;border-style: outset;border-width: 1px; border-color:gray;border-radius:3;font:bold; background-color:white");

void setStyleSheetIfChanged(QWidget *widget, const QString &style)
{
    if (widget && widget->styleSheet() != style)
        widget->setStyleSheet(style);
}
