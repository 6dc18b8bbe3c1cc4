// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PageEditHosts.h"
#include <platform/foundation/ProviderSlot.h>

#include "PageEditLog_p.h"

#include <app/DocumentImport.h>

// Debug messages only when asked for (QT_LOGGING_RULES): the sketch notice comes with every
// page refresh.
Q_LOGGING_CATEGORY(lcPageEdit, "pageview.edit", QtInfoMsg)

namespace {

// Supplies the refusing defaults of the page-editing reader and the one shared table of lookups
// behind the editing tools. An edit that a reader does not override ends in refuse(), which logs
// the operation's name and returns false, so the caller learns that nothing was changed. The
// static helpers fetch their function from shared() on each call, so a lookup registered later
// serves the next call; while it is unset they fall back to null, the library's own import or a
// log line.
bool refuse(const char *what)
{
    qCInfo(lcPageEdit) << what << "is not available from this reader";
    return false;
}

} // namespace

bool PageEditReader::addBlankPagePageNo(long long, int)
{
    return refuse("addBlankPage");
}

bool PageEditReader::addPDFPagePageNoMd5LinkPageNoRefresh(long long, int, const QString &, int,
                                                          bool)
{
    return refuse("addPDFPage");
}

bool PageEditReader::removePage(long long)
{
    return refuse("removePage");
}

bool PageEditReader::upPage(long long)
{
    return refuse("upPage");
}

bool PageEditReader::downPage(long long)
{
    return refuse("downPage");
}

QString PageEditReader::documentPathForPageNoLinkPageNo(int pageNo, int *linkPageNo) const
{
    // The out pointer may be null. The page number is handed back unchanged even though the empty
    // path says there is no file.
    if (linkPageNo)
        *linkPageNo = pageNo;
    return {};
}

bool PageEditReader::createTextBoxFromRectEdit(const QRectF &, bool)
{
    return refuse("createTextBoxFromRect");
}

bool PageEditReader::createImageBoxFromRectImage(const QRectF &, const QImage &)
{
    return refuse("createImageBoxFromRect");
}

bool PageEditReader::setTextForTextBox(const AttributedString &)
{
    return refuse("setTextForTextBox");
}

PageEditHosts &PageEditHosts::shared()
{
    static PageEditHosts hosts;
    return hosts;
}

// Each probe returns true while its lookup is unset, and reads the table when it runs rather than
// when it is registered.
PROVIDER_SLOT("PageEditHosts.imageCache", [] { return !PageEditHosts::shared().imageCache; });
PROVIDER_SLOT("PageEditHosts.rootViewController", [] { return !PageEditHosts::shared().rootViewController; });
PROVIDER_SLOT("PageEditHosts.checkMedia", [] { return !PageEditHosts::shared().checkMedia; });

PageImageCache *PageEditHosts::cacheFor(const QWidget *w)
{
    const auto &f = shared().imageCache;
    return f ? f(w) : nullptr;
}

QString PageEditHosts::importFile(const QString &path, QObject *window, int mode)
{
    if (const auto &f = shared().importBook)
        return f(path, window, mode);
    const Result<QString> md5 = DocumentImport::importBook(path, QString(), window, mode);
    // A failed import is reduced to an empty identity here; the error held by the result is not
    // passed on.
    return md5 ? md5.value() : QString();
}

void PageEditHosts::checkMediaHash(const QString &noteid, const QString &hash)
{
    // This test comes before the lookup, so a registered check is not called with an empty note id
    // or hash either.
    if (noteid.isEmpty() || hash.isEmpty())
        return;
    if (const auto &f = shared().checkMedia) {
        f(noteid, hash);
        return;
    }
    // Cloud sync replaces this when it is built; until then a missing medium stays missing.
    qCInfo(lcPageEdit) << "cloud sync is not available: medium" << hash << "of note" << noteid
                       << "is not fetched";
}
