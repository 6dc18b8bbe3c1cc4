// SPDX-License-Identifier: AGPL-3.0-or-later
// Searching the view and its linked documents, and the two page text caches.
#include "PdfObjCAPI.h"
#include "PdfObjCAPI_p.h"

#include <engine/fitz/DisplayModel.h>
#include <engine/fitz/PdfApi.h>
#include <engine/fitz/PdfEngine.h>
#include <engine/fitz/TextSearch.h>

#include <QSet>

namespace {

using facadekeys::kRect;

const QString kPage = QStringLiteral("page");
const QString kText = QStringLiteral("text");

// Plain function that the text search can call; data is the facade that was stored in
// callbackData. The block is tested first because calling an empty std::function throws.
int preVerifyPageText(void *data, int pageNo, int length)
{
    auto *facade = static_cast<PdfObjCAPI *>(data);
    if (facade->preVerifyTextBlock)
        facade->preVerifyTextBlock(pageNo, length);
    return 0;
}

// Gives one entry per rectangle, so a hit with two rectangles yields two entries that share the
// same context text. Pages and rectangles are parallel arrays, matched by index.
QVariantList hitRects(const TextSearch &s)
{
    QVariantList out;
    // Every rectangle of a hit carries the words around it, so each result can say them.
    const QString context = QString::fromStdU16String(s.HitContext());
    for (int i = 0; i < s.resultCount; ++i) {
        const QlRect<int> &r = s.resultRects[size_t(i)];
        out.append(QVariantMap{{kPage, s.resultPages[size_t(i)]},
                               {kRect, QRectF(r.x, r.y, r.dx, r.dy)},
                               {kText, context}});
    }
    return out;
}

// Builds the engine's lines from nested lists: the outer list holds lines, the inner ones hold a
// map per character.
std::vector<TextContentLine> linesFrom(const QVariantList &lines)
{
    std::vector<TextContentLine> out;
    for (const QVariant &l : lines) {
        TextContentLine line;
        for (const QVariant &c : l.toList()) {
            const QVariantMap rec = c.toMap();
            TextContentChar ch;
            // The value is cut to 16 bits, one UTF-16 unit; a missing "char" becomes 0.
            ch.unit = static_cast<unsigned short>(rec.value(QStringLiteral("char")).toUInt());
            // A missing rectangle reads as all zeros below, so this flag is what tells "no
            // rectangle" from a real one of zero size.
            ch.hasRect = rec.contains(QStringLiteral("rect"));
            const QRectF r = rec.value(QStringLiteral("rect")).toRectF();
            ch.rect = QlRect<double>{r.x(), r.y(), r.width(), r.height()};
            line.push_back(ch);
        }
        out.push_back(std::move(line));
    }
    return out;
}

} // namespace

QVariantList PdfObjCAPI::searchFirstTextBlock(const QString &term,
                                              std::function<void(int, int)> block)
{
    return searchFirstTextBlockPages(term, std::move(block), nullptr);
}

// Starts a search and stores the state that searchNext and searchExternal continue from: the term,
// the block and the page of the last hit. Hits in this document come back one per call, and the
// linked documents follow when there are none left.
QVariantList PdfObjCAPI::searchFirstTextBlockPages(const QString &term,
                                                   std::function<void(int, int)> block,
                                                   const QList<int> *pages)
{
    // Cleared at the start so that the linked documents are searched again for the new term.
    searchExternalFinished = false;
    DisplayModel *m = model();
    if (!m)
        return {};
    preVerifyTextBlock = std::move(block);
    searchText = term;
    TextSearch *search = m->textSearch();
    TextSearch::PageFilter filter;
    if (pages) {
        // The lambda keeps its own copy of the set, so the filter does not depend on the caller's
        // list after it is moved into the search. With null pages the filter stays empty.
        const QSet<int> set(pages->begin(), pages->end());
        filter = [set](int p) { return set.contains(p); };
    }
    // The hooks are set just for the duration of the call and cleared right after it, so the
    // search object holds no pointer to this facade between searches. searchNext has to install
    // them again.
    search->pageTextCallback = &preVerifyPageText;
    search->callbackData = this;
    search->searchedPageObserver = searchedPageText;
    // Needs a name of its own: FindFirst gets a raw pointer into this string, which must stay
    // alive during the call.
    const std::u16string wide = term.toStdU16String();
    TextSearch *hit = search->FindFirst(1, wide.c_str(), std::move(filter));
    search->pageTextCallback = nullptr;
    search->callbackData = nullptr;
    search->searchedPageObserver = nullptr;
    if (hit && hit->resultCount > 0) {
        // A hit may have several pages; the last one is kept, so that searchNext can tell when the
        // search has moved past it.
        m_lastHitPage = hit->resultPages.back();
        return hitRects(*hit);
    }
    return searchExternal();
}

// Continues the search begun by searchFirstTextBlockPages. Once this document has no more hits,
// one call returns those of the linked documents together, and later calls return an empty list.
QVariantList PdfObjCAPI::searchNext()
{
    DisplayModel *m = model();
    if (!m)
        return {};
    TextSearch *search = m->textSearch();
    search->pageTextCallback = &preVerifyPageText;
    search->callbackData = this;
    search->searchedPageObserver = searchedPageText;
    TextSearch *hit = search->FindNext();
    search->pageTextCallback = nullptr;
    search->callbackData = nullptr;
    search->searchedPageObserver = nullptr;
    if (hit && hit->resultCount > 0) {
        // Release the page the search has left behind, never the one just found.
        if (m_lastHitPage && m_lastHitPage < hit->resultPages.front())
            PDF_FreePageNo(m_handle, m_lastHitPage);
        // Example for the test above: after a hit on page 3, a hit on page 5 frees page 3, while
        // another on page 3, or one on page 2, frees nothing.
        m_lastHitPage = hit->resultPages.back();
        return hitRects(*hit);
    }
    return searchExternal();
}

QString PdfObjCAPI::searchIndexKey(const std::u16string &searchedText)
{
    return QString::fromStdU16String(TextSearch::indexKey(searchedText));
}

QString PdfObjCAPI::searchTermKey(const QString &term)
{
    return QString::fromStdU16String(TextSearch::termKey(term.toStdU16String()));
}

int PdfObjCAPI::searchablePageCount()
{
    DisplayModel *m = model();
    return m ? m->textSearch()->pageCount() : 0;
}

QVariantList PdfObjCAPI::searchExternal()
{
    // Makes the linked hits appear once per search, so a caller that repeats searchNext until the
    // answer is empty comes to an end.
    if (searchExternalFinished)
        return {};
    QVariantList out;
    for (long view : linkedViews()) {
        auto other = initWithViewHandle(view);
        if (!other)
            continue;
        // If the count stays 0, no pages are collected and the view is skipped.
        int count = 0;
        PDF_GetPageCount(view, &count);
        QList<int> pages;
        // Collects the linked pages that have a place in this view. If just pages 2 and 5 of ten
        // map back, the other document searches those two and spends no time on the rest.
        for (int j = 1; j <= count; ++j)
            if (mapBack(view, j, 0) != 0)
                pages.append(j);
        if (pages.isEmpty())
            continue;
        // The other document reports its own page numbers, so they are translated before the block
        // of this facade sees them.
        auto forward = [this, view](int page, int length) {
            const int mapped = mapBack(view, page, 0);
            if (preVerifyTextBlock)
                preVerifyTextBlock(mapped, length);
        };
        // Drains the other facade: the first call sets its term and page filter, and searchNext
        // repeats until nothing is left. That facade searches its own linked views in the same
        // way, with numbers already mapped to its view.
        for (QVariantList answer = other->searchFirstTextBlockPages(searchText, forward, &pages);
             !answer.isEmpty(); answer = other->searchNext()) {
            for (const QVariant &v : answer) {
                QVariantMap d = v.toMap();
                const int mapped = mapBack(view, d.value(kPage).toInt(), 0);
                if (!mapped)
                    continue;
                d.insert(kPage, mapped);
                out.append(d);
            }
        }
    }
    searchExternalFinished = true;
    return out;
}

// A page of this view is looked up in its own selection cache, and a linked page in that of the
// facade that owns it. A page that is neither gives false.
bool PdfObjCAPI::hasTextCache(int pageNo)
{
    DisplayModel *m = model();
    if (!m)
        return false;
    if (ownPage(pageNo))
        return m->textSelection()->HasTextCache(pageNo);
    auto linked = linkedFor(pageNo);
    return linked && linked->facade->hasTextCache(linked->page);
}

bool PdfObjCAPI::verifyText(int pageNo)
{
    DisplayModel *m = model();
    if (!m)
        return false;
    if (ownPage(pageNo))
        return m->textSelection()->VerifyText(pageNo);
    auto linked = linkedFor(pageNo);
    return linked && linked->facade->verifyText(linked->page);
}

bool PdfObjCAPI::maxTextLenForPageNo(int maxLen, int pageNo)
{
    DisplayModel *m = model();
    if (!m)
        return false;
    if (ownPage(pageNo))
        return m->textSelection()->MaxTextLen(maxLen, pageNo);
    auto linked = linkedFor(pageNo);
    return linked && linked->facade->maxTextLenForPageNo(maxLen, linked->page);
}

// nullopt means there is no document, or the page is neither own nor linked. A page without lines
// gives an empty list instead.
std::optional<QVariantList> PdfObjCAPI::textContentsForPageNo(int pageNo)
{
    DisplayModel *m = model();
    if (!m)
        return std::nullopt;
    if (!ownPage(pageNo)) {
        auto linked = linkedFor(pageNo);
        return linked ? linked->facade->textContentsForPageNo(linked->page) : std::nullopt;
    }
    QVariantList out;
    for (const TextContentLine &line : m->textSelection()->GetTextContent(pageNo)) {
        QVariantList l;
        // The unit is stored as a number and not as text, so half of a surrogate pair survives the
        // round trip.
        for (const TextContentChar &c : line)
            l.append(QVariantMap{{QStringLiteral("char"), int(c.unit)},
                                 {kRect, QRectF(c.rect.x, c.rect.y, c.rect.dx, c.rect.dy)}});
        // The QVariant wrapper keeps the line as one element; appending the list directly would
        // merge its characters into the outer list.
        out.append(QVariant(l));
    }
    return out;
}

std::optional<QVariantMap> PdfObjCAPI::textContentsForPageNo2(int pageNo)
{
    DisplayModel *m = model();
    if (!m)
        return std::nullopt;
    if (!ownPage(pageNo)) {
        auto linked = linkedFor(pageNo);
        return linked ? linked->facade->textContentsForPageNo2(linked->page) : std::nullopt;
    }
    const HotWordText t = m->textSelection()->GetTextContentForHotWord(pageNo);
    // An empty map says the page was read but has no text, while nullopt says it could not be
    // reached.
    if (t.string.empty())
        return QVariantMap();
    QVariantList rects;
    for (const QlRect<double> &r : t.rectList)
        rects.append(QRectF(r.x, r.y, r.dx, r.dy));
    return QVariantMap{{QStringLiteral("string"), QString::fromStdU16String(t.string)},
                       {QStringLiteral("rectList"), rects}};
}

// Fills the cache used for selecting text. Searching has a separate one, filled by
// setTextContentForSearchForPageNo, so text meant for both has to be set twice.
void PdfObjCAPI::setTextContentForPageNo(const QVariantList &lines, int pageNo)
{
    DisplayModel *m = model();
    if (!m)
        return;
    if (ownPage(pageNo))
        m->textSelection()->SetTextContent(pageNo, linesFrom(lines));
    else if (auto linked = linkedFor(pageNo))
        linked->facade->setTextContentForPageNo(lines, linked->page);
}

void PdfObjCAPI::setTextContentForSearchForPageNo(const QVariantList &lines, int pageNo)
{
    DisplayModel *m = model();
    if (!m)
        return;
    if (ownPage(pageNo))
        m->textSearch()->SetTextContent(pageNo, linesFrom(lines));
    else if (auto linked = linkedFor(pageNo))
        linked->facade->setTextContentForSearchForPageNo(lines, linked->page);
}

// Clears the linked views first, and through them the views linked to those, then this one. The
// linked views are visited even when this facade has no model.
void PdfObjCAPI::clearSelectTextCache()
{
    for (long view : linkedViews())
        if (auto other = initWithViewHandle(view))
            other->clearSelectTextCache();
    if (DisplayModel *m = model())
        m->textSelection()->ClearCache();
}

void PdfObjCAPI::clearSearchTextCache()
{
    for (long view : linkedViews())
        if (auto other = initWithViewHandle(view))
            other->clearSearchTextCache();
    if (DisplayModel *m = model())
        m->textSearch()->ClearCache();
}
