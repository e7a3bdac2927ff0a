#pragma once

#include <QString>

class QWidget;

// Every question of the program whose "Да" discards, deletes, overwrites or
// sends goes through here: a question box with "Да" and "Нет" in which
// "Нет" is the default and the Escape answer, so that Return or Escape
// pressed by habit changes nothing. True only for "Да".
bool askYesNo(QWidget *parent, const QString &title, const QString &text);
