/*
 * Builds an ordinary push button whose tag starts at 0.
 */
#include "qtagbutton.h"

QTagButton::QTagButton(QWidget *parent)
    : QPushButton(parent)
{
}
