#include "unreadwrite.h"

#include <QWidget>

#include "modulform.h"
#include "registerwalk.h"

const QString UnreadWriteText = QStringLiteral("Сначала считайте параметры модуля");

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
