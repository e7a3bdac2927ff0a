#include "enterguard.h"

#include <QApplication>
#include <QEvent>
#include <QPushButton>

#include "appfilter.h"
#include "decimalguard.h"
#include "focusguard.h"

namespace {

// Qt's standard dialogs, where Enter accepts the dialog as users expect.
bool isStandardDialog(const QWidget *window)
{
    static const char *const standard[] = {"QMessageBox", "QInputDialog", "QFileDialog", "QProgressDialog",
                                           "QColorDialog", "QFontDialog", "QErrorMessage", "QWizard",
                                           "QPrintDialog", "QPrintPreviewDialog", "QPageSetupDialog"};
    for (const char *name : standard) {
        if (window->inherits(name))
            return true;
    }
    return false;
}

void disarm(QPushButton *button)
{
    button->setAutoDefault(false);
    button->setDefault(false);
}

} // namespace

void EnterGuard::install()
{
    FocusGuard::install();
    DecimalGuard::install();
    installAppFilter<EnterGuard>([] { return new EnterGuard; });
}

bool EnterGuard::eventFilter(QObject *watched, QEvent *event)
{
    // A window is shown before its dialog picks a default button among its
    // auto-default ones: all of them are disarmed then, those of hidden
    // tabs included; a button made or shown later is disarmed when polished.
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Polish)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || isStandardDialog(widget->window()))
        return false;
    if (type == QEvent::Show && widget->isWindow()) {
        const QList<QPushButton *> buttons = widget->findChildren<QPushButton *>();
        for (QPushButton *button : buttons)
            disarm(button);
    } else if (auto *button = qobject_cast<QPushButton *>(widget)) {
        disarm(button);
    }
    return false;
}
