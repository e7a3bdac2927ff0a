#include "unreadwrite.h"

#include <QComboBox>
#include <QWidget>

#include "modulform.h"
#include "registerwalk.h"
#include "unreadmark.h"

const QString UnreadWriteText = QStringLiteral("Сначала считайте параметры модуля");
const QString NoChoiceText =
    QStringLiteral("Выберите значение в списке: для кода, считанного из модуля, в списке нет пункта");

bool refuseUnreadWrite(QWidget *panel, const RegisterWalk &walk, const QList<QModbusDataUnit> &units)
{
    if (walk.hasRead(units))
        return false;
    tellUnreadWrite(panel);
    return true;
}

void tellUnreadWrite(QWidget *panel)
{
    ModulForm::statusShowFor(panel, UnreadWriteText);
}

bool refuseEmptyChoice(QWidget *panel, const QList<QComboBox *> &boxes)
{
    QComboBox *empty = nullptr;
    for (QComboBox *box : boxes) {
        if (box->currentIndex() >= 0)
            continue;
        if (isUnread(box)) {
            tellUnreadWrite(panel);
            return true;
        }
        if (!empty)
            empty = box;
    }
    if (!empty)
        return false;
    ModulForm::statusShowFor(panel, NoChoiceText);
    empty->setFocus();
    return true;
}
