// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QPointer>

// The one filter of type Filter over every event of the application: made and installed by the
// first call once the application exists, a child of the application and ended with it; later
// calls give the same filter and install nothing twice, so no event is handled twice. The
// keyboard conveniences of the whole program (Shift+F10, a letter in a menu, the keys back after
// a dialog, a menu opened by keys) each stand this way. Main thread only.
template <class Filter>
Filter *installApplicationFilter()
{
    static QPointer<Filter> filter;
    QCoreApplication *app = QCoreApplication::instance();
    if (!filter && app) {
        filter = new Filter;
        filter->setParent(app);
        app->installEventFilter(filter);
    }
    return filter.data();
}
