/*
 * Shows a modal question box, blocks until it is answered and reduces the answer to a bool.
 */
#include "askyesno.h"

#include <QMessageBox>

bool askYesNo(QWidget *parent, const QString &title, const QString &text)
{
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}
