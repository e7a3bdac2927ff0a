// The main window's tool openers: the windows of the "Инструменты" and
// help menus (see mainwindow.cpp). Each tool action gets its slot in the
// action table of mainwindow_actions.cpp and its opener here; an action
// without a slot stays disabled.

#include "mainwindow.h"
