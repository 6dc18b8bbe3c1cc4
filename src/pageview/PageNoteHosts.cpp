// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pageview/PageNoteHosts.h"
#include <platform/foundation/ProviderSlot.h>

PageNoteHosts &PageNoteHosts::shared()
{
    static PageNoteHosts hosts;
    return hosts;
}

PROVIDER_SLOT("PageNoteHosts.reader", [] { return !PageNoteHosts::shared().reader; });
PROVIDER_SLOT("PageNoteHosts.pane", [] { return !PageNoteHosts::shared().pane; });
PROVIDER_SLOT("PageNoteHosts.sketchModeInDoc", [] { return !PageNoteHosts::shared().sketchModeInDoc; });
PROVIDER_SLOT("PageNoteHosts.studyMode", [] { return !PageNoteHosts::shared().studyMode; });
PROVIDER_SLOT("PageNoteHosts.browserMode", [] { return !PageNoteHosts::shared().browserMode; });
PROVIDER_SLOT("PageNoteHosts.studyBoardView", [] { return !PageNoteHosts::shared().studyBoardView; });
PROVIDER_SLOT("PageNoteHosts.hotWordFinder", [] { return !PageNoteHosts::shared().hotWordFinder; });
PROVIDER_SLOT("PageNoteHosts.pdfApiFromMd5Topicid", [] { return !PageNoteHosts::shared().pdfApiFromMd5Topicid; });

PageNotesReader *PageNoteHosts::readerFor(const QWidget *w)
{
    const auto &f = shared().reader;
    return f ? f(w) : nullptr;
}

PageNotesPane *PageNoteHosts::paneFor(const QWidget *w)
{
    const auto &f = shared().pane;
    return f ? f(w) : nullptr;
}

bool PageNoteHosts::sketchMode(const QWidget *w)
{
    const auto &f = shared().sketchModeInDoc;
    return f ? f(w) : false;
}

std::shared_ptr<PdfObjCAPI> PageNoteHosts::pdfApi(const QString &md5, const QString &topicid,
                                                  bool load)
{
    const auto &f = shared().pdfApiFromMd5Topicid;
    return f ? f(md5, topicid, load) : nullptr;
}

int PageNoteHosts::studyModeFor(const QWidget *w)
{
    const auto &f = shared().studyMode;
    return f ? f(w) : 0;
}

int PageNoteHosts::browserModeFor(const QWidget *w)
{
    const auto &f = shared().browserMode;
    return f ? f(w) : 0;
}

PageHotWordFinder *PageNoteHosts::finderFor(const QWidget *w)
{
    const auto &f = shared().hotWordFinder;
    return f ? f(w) : nullptr;
}
