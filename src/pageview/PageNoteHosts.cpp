// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pageview/PageNoteHosts.h"

#include <engine/facade/PdfObjCAPI.h>
#include <platform/foundation/ProviderSlot.h>

#include <QHash>
#include <QMutex>
#include <QVector>

// Routes page-view questions to lookups registered by the panes above, and answers page rotations
// through a cache. The small helpers copy nothing: they read the function from shared() and return
// null, false or 0 while it is unset. Rotations come from an engine that is already open, then
// from the cache, and only then from a document opened for the purpose, whose pages are all read
// and kept under identity and notebook. A mutex guards the cached map, and forgetPageRotations()
// must be called for a kept document to be read again.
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

// Defined here so the header needs only the forward declaration; shared_ptr can hold the
// incomplete type there.
struct PageNoteHosts::RotationCache
{
    QMutex mutex;
    // Identity and notebook → the rotations of the document's own pages, page 1 first.
    QHash<QString, QVector<int>> pages;
};

PageNoteHosts::PageNoteHosts() : rotations(std::make_shared<RotationCache>()) {}

namespace {

// Folds a full turn into 0 so both mean upright to callers; other angles pass unchanged, so 90
// stays 90.
int upright(int angle)
{
    return angle == 360 ? 0 : angle;
}

} // namespace

int PageNoteHosts::pageRotation(const QString &md5, const QString &topicid, int pageNo)
{
    // With load false nothing is opened just for this. An open engine answers directly and neither
    // reads nor fills the cache.
    if (const std::shared_ptr<PdfObjCAPI> open = pdfApi(md5, topicid, false))
        return upright(open->getPdfRotation(pageNo));
    // The local shared_ptr keeps the cache and its mutex alive to the end of the call, even if the
    // hosts are given another one meanwhile.
    const std::shared_ptr<RotationCache> kept = shared().rotations;
    RotationCache &cache = *kept;
    const QString key = md5 + QLatin1Char('/') + topicid;
    {
        QMutexLocker lock(&cache.mutex);
        const auto it = cache.pages.constFind(key);
        // Page numbers start at 1 and the list at 0: page 3 reads entry 2. In a five-page document
        // page 7 fails this test and goes on to the engine.
        if (it != cache.pages.constEnd() && pageNo >= 1 && pageNo <= it->size())
            return it->at(pageNo - 1);
    }
    const std::shared_ptr<PdfObjCAPI> api = pdfApi(md5, topicid, true);
    if (!api)
        return 0;
    // The engine is read into a local list with the mutex released, so other rows are not held up
    // by a document being opened. Two threads may read the same document; the later insert
    // replaces the earlier list.
    QVector<int> read;
    const int count = api->pageCount();
    read.reserve(count);
    for (int p = 1; p <= count; ++p)
        read << upright(api->getPdfRotation(p));
    {
        QMutexLocker lock(&cache.mutex);
        cache.pages.insert(key, read);
    }
    // Pages beyond the document's own (blank space, pages borrowed from another document) are
    // answered by the engine just opened; they are not kept.
    return pageNo >= 1 && pageNo <= count ? read.at(pageNo - 1) : upright(api->getPdfRotation(pageNo));
}

void PageNoteHosts::forgetPageRotations(const QString &md5)
{
    const std::shared_ptr<RotationCache> kept = shared().rotations;
    RotationCache &cache = *kept;
    QMutexLocker lock(&cache.mutex);
    if (md5.isEmpty()) {
        cache.pages.clear();
        return;
    }
    // The slash ends the identity, so forgetting "ab" drops "ab/x" but keeps "abc/x". The
    // document's entries for every notebook go.
    const QString prefix = md5 + QLatin1Char('/');
    for (auto it = cache.pages.begin(); it != cache.pages.end();) {
        // erase() returns the next entry, so the iterator advances by itself only when the entry
        // is kept.
        if (it.key().startsWith(prefix))
            it = cache.pages.erase(it);
        else
            ++it;
    }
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
