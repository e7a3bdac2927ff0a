#pragma once

#include <QApplication>

// Makes the filter `make()` returns an event filter of the whole
// application and the application's child, unless a filter of that class
// is one already: installing it again does nothing more.
template <class Filter, class Make>
void installAppFilter(Make make)
{
    if (!qApp || qApp->findChild<Filter *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    Filter *filter = make();
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
}
