#include "decimalguard.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QLineEdit>
#include <QLocale>

#include "appfilter.h"
#include "decimalpointvalidator.h"

void DecimalGuard::install()
{
    installAppFilter<DecimalGuard>([] { return new DecimalGuard; });
}

bool DecimalGuard::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::Polish && type != QEvent::Show && type != QEvent::FocusIn && type != QEvent::FocusOut)
        return false;
    auto *box = qobject_cast<QDoubleSpinBox *>(watched);
    if (!box)
        return false;
    // The box's editor is its own child (lineEdit() is not public).
    auto *edit = box->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly);
    if (!edit)
        return false;
    if (type != QEvent::FocusOut) {
        if (!qobject_cast<const DecimalPointValidator *>(edit->validator())) {
            // Group separators never count: "25,5" is not 255 in a box of
            // whole numbers under a locale whose separator is ",".
            QLocale locale = box->locale();
            locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
            box->setLocale(locale);
            edit->setValidator(new DecimalPointValidator(box));
        }
        return false;
    }
    // On leaving, a box puts its last value back in place of a text it
    // cannot take: the click on a write button would then send a number
    // nobody typed. The text stays as typed instead, and the write
    // refuses it.
    if (edit->hasAcceptableInput() || !qobject_cast<const DecimalPointValidator *>(edit->validator()))
        return false;
    QCoreApplication::sendEvent(edit, event);
    return true;
}
