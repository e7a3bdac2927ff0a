/*
 * Pushes the wait cursor on the application's override stack and pops it on destruction, so nested
 * objects balance.
 */
#include "busycursor.h"

#include <QApplication>

BusyCursor::BusyCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor()
{
    QApplication::restoreOverrideCursor();
}
