// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pageview/PageViewHosts.h"

PageViewHosts &PageViewHosts::shared()
{
    static PageViewHosts hosts;
    return hosts;
}

PageViewReader *PageViewHosts::reader(const QWidget *w)
{
    auto &f = shared().readerForView;
    return f ? f(w) : nullptr;
}

PageViewReader *PageViewHosts::current(const QWidget *w)
{
    auto &f = shared().currentReader;
    return f ? f(w) : nullptr;
}

StudyBoardHost *PageViewHosts::board(const QWidget *w)
{
    auto &f = shared().studyBoard;
    return f ? f(w) : nullptr;
}

DocumentPaneHost *PageViewHosts::pane(const QWidget *w)
{
    auto &f = shared().documentPane;
    return f ? f(w) : nullptr;
}
