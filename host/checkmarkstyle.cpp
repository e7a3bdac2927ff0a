#include "checkmarkstyle.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOption>

CheckMarkStyle::CheckMarkStyle(QStyle *base)
    : QProxyStyle(base)
{
}

void CheckMarkStyle::install()
{
    // While a style sheet is set the application's style is the sheet's,
    // which keeps this one beneath it.
    static QPointer<CheckMarkStyle> installed;
    if (installed)
        return;
    // A fresh base of the same kind (the platform's default when the kind
    // has no name): the application deletes the style it had when it
    // takes the new one.
    QStyle *base = QStyleFactory::create(QApplication::style()->objectName());
    installed = new CheckMarkStyle(base);
    QApplication::setStyle(installed.data());
}

void CheckMarkStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                   const QWidget *widget) const
{
    const bool checkBox = element == PE_IndicatorCheckBox || element == PE_IndicatorItemViewItemCheck;
    if (!checkBox || !(option->state & State_NoChange)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // The unchecked box, then the dash across its middle in the text's
    // colour.
    QStyleOption *box = nullptr;
    QStyleOptionButton button;
    QStyleOptionViewItem item;
    if (const auto *b = qstyleoption_cast<const QStyleOptionButton *>(option)) {
        button = *b;
        box = &button;
    } else if (const auto *v = qstyleoption_cast<const QStyleOptionViewItem *>(option)) {
        item = *v;
        item.checkState = Qt::Unchecked;
        box = &item;
    }
    QStyleOption plain(*option);
    if (!box)
        box = &plain;
    box->state &= ~(State_NoChange | State_On);
    box->state |= State_Off;
    QProxyStyle::drawPrimitive(element, box, painter, widget);

    const QRect r = option->rect;
    const int side = qMin(r.width(), r.height());
    const int thickness = qMax(2, side / 7);
    const int length = qMax(4, side / 2);
    const QRect dash(r.center().x() - length / 2 + 1, r.center().y() - thickness / 2 + 1, length, thickness);
    painter->save();
    const QPalette::ColorGroup group = option->state & State_Enabled ? QPalette::Normal : QPalette::Disabled;
    painter->fillRect(dash, option->palette.color(group, QPalette::Text));
    painter->restore();
}
