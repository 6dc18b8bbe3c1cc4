// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PDFSearchQueryOperation.h"

#include "PageTextIndex.h"

#include <db/QlModelTool.h>
#include <engine/facade/PdfObjCAPI.h>
#include <platform/foundation/MainThread.h>
#include <platform/foundation/NotificationCenter.h>
#include <pageview/PDFPageView.h>
#include <reader/BookPdfDocumentLoader.h>
#include <reader/OcrTextCache.h>

#include <QDir>
#include <QDateTime>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <algorithm>


namespace {

const QString kPage = QStringLiteral("page");
const QString kRect = QStringLiteral("rect");
const QString kRenderSize = QStringLiteral("renderSize");
const QString kRenderRect = QStringLiteral("renderRect");

// A recognised-text layer is outside input (it travels in packages and syncs): besides the
// reader's own bounds on its size, layers holding more characters than this are passed over.
constexpr qsizetype kMaxLayerItems = 200000;

// C++ `%` keeps the sign of its left operand, so one remainder is not enough. For -90 the first
// gives -90, adding 360 gives 270 and the last leaves 270; for 450 the steps are 90, 450, 90. The
// result is always within 0 to 359.
int normalRotation(int degrees)
{
    const int r = ((degrees % 360) + 360) % 360;
    return r;
}

// Expects an angle already brought into 0 to 359 by normalRotation(); a raw -90 would read as not
// turned. At a quarter turn, width and height trade places on screen.
bool turned(int rotation)
{
    return rotation == 90 || rotation == 270;
}

} // namespace

// main() compares the whole query with these three, case included. A longer query that merely
// contains one of them is searched as ordinary text.
const QString PDFSearchQueryOperation::kSkim = QStringLiteral("###SKIM###");
const QString PDFSearchQueryOperation::kMark = QStringLiteral("###MARK###");
const QString PDFSearchQueryOperation::kSketch = QStringLiteral("###SKETCH###");

std::shared_ptr<PDFSearchQueryOperation>
PDFSearchQueryOperation::create(const QString &query, const QString &topicid, const QString &md5,
                                Progress progress, Finish finish, QObject *containerView)
{
    return create(query, topicid, md5, BookPdfDocumentLoader::docForBookMd5(md5, topicid),
                  std::move(progress), std::move(finish), containerView);
}

std::shared_ptr<PDFSearchQueryOperation>
PDFSearchQueryOperation::create(const QString &query, const QString &topicid, const QString &md5,
                                std::shared_ptr<BookPdfDocumentLoader> doc, Progress progress,
                                Finish finish, QObject *containerView)
{
    // Null is the sign that no search can be made, so callers must test for it. Everything after
    // this point uses m_doc without checking it again.
    if (!doc || !doc->pdfHandle())
        return nullptr;
    // The operation has to be owned by a shared_ptr before main() runs, because toMain() calls
    // shared_from_this(), which throws on an object without such an owner.
    std::shared_ptr<PDFSearchQueryOperation> op(new PDFSearchQueryOperation);
    op->m_query = query;
    op->m_topicid = topicid;
    op->m_md5 = md5;
    op->m_doc = std::move(doc);
    op->m_progress = std::move(progress);
    op->m_finish = std::move(finish);
    op->m_container = containerView;
    return op;
}

PDFSearchQueryOperation::~PDFSearchQueryOperation() = default;

// The copy of self in the queued lambda keeps the operation alive until the step has run, which is
// why the steps may capture a bare `this`. Anything else a step needs should be captured by value,
// since the caller's locals may be gone by then.
void PDFSearchQueryOperation::toMain(std::function<void()> step)
{
    // One queue for every step keeps results, progress and the end in order.
    runOnMainThread(nullptr, [self = shared_from_this(), step = std::move(step)] { step(); });
}

// Both workers simply return when they are cancelled or cannot open the engine, so the closing
// step is queued in those cases too and a finish callback still hears of the end.
void PDFSearchQueryOperation::main()
{
    toMain([this] {
        // Only a search without a finish callback announces its start; results are posted as
        // notifications either way.
        if (!m_finish)
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("InitSearchResult"), m_container.data());
    });
    if (m_query == kSkim || m_query == kMark || m_query == kSketch)
        listPages();
    else
        searchText();
    // The cancel state is read when this step runs, not when it is queued, so a cancel arriving
    // after the last result is still reported.
    toMain([this] {
        if (m_finish)
            m_finish(isCancelled());
    });
}

// The map is completed on the calling thread, document lookup included; the queued step only posts
// it. The page set here replaces one the result already carried.
void PDFSearchQueryOperation::append(QVariantMap result, int page)
{
    result.insert(kPage, page);
    result.insert(QStringLiteral("md5"), m_md5);
    // Starts as the page itself, so it stays that number if the lookup leaves it untouched.
    int linkPage = page;
    const QString path = m_doc->documentPathForPageNo(page, &linkPage);
    result.insert(QStringLiteral("pdfURL"), QUrl::fromLocalFile(path));
    result.insert(QStringLiteral("linkPage"), linkPage);
    toMain([this, result] {
        // Checked again here: a cancel may come while the result is on its way.
        if (!isCancelled())
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("AppendSearchResult"), m_container.data(), result);
    });
}

// Unlike append(), the queued step does not test for a cancel, so a fraction already on its way is
// still delivered.
void PDFSearchQueryOperation::progress(double fraction)
{
    toMain([this, fraction] {
        if (m_progress)
            m_progress(fraction);
    });
}

// Scales the page so that its longer side is 256. A 612 × 792 page gives about 198 × 256, and 256
// × 198 when turned by 90. The render rectangle itself stays in unturned page coordinates.
QVariantMap PDFSearchQueryOperation::pageResult(int page, const QRectF &media, int rotation)
{
    QSizeF size = media.size();
    // An empty page rectangle keeps its size as it is; scaling it would divide by zero.
    const double longer = std::max(size.width(), size.height());
    if (longer > 0)
        size *= 256.0 / longer;
    if (turned(normalRotation(rotation)))
        size.transpose();
    return {{kPage, page}, {kRenderRect, media}, {kRenderSize, size}};
}

// The preview is always 700 wide and its height follows the group's shape. A 200 × 50 group gives
// 700 × 175, or 700 × 2800 on a quarter-turned page. take() removes the original key, so the
// rectangle travels only under the render key.
QVariantMap PDFSearchQueryOperation::groupResult(QVariantMap group, int rotation)
{
    const QRectF rect = group.take(kRect).toRectF();
    group.insert(kRenderRect, rect);
    // A group without area has no preview; its size would divide by zero.
    QSizeF size;
    if (rect.width() > 0 && rect.height() > 0) {
        size = turned(normalRotation(rotation))
                   ? QSizeF(700, 700 * rect.width() / rect.height())
                   : QSizeF(700, 700 * rect.height() / rect.width());
    }
    // For a group without area this is a default QSizeF, -1 × -1, for which isValid() is false.
    group.insert(kRenderSize, size);
    return group;
}

// Cuts a strip half a page wide, centred on the hit, in the proportion 200 to 44. On a page 600
// wide that is 300 × 66; on a quarter-turned page it is 300 × 1364, which has the same proportion
// once turned. The strip is not clipped, so a hit near an edge reaches past the page.
QVariantMap PDFSearchQueryOperation::matchResult(const QVariantMap &match, const QRectF &media,
                                                 int rotation)
{
    QVariantMap result = match;
    const QRectF hit = match.value(kRect).toRectF();
    const double width = media.width() / 2;
    const double height = turned(normalRotation(rotation)) ? width * 200 / 44 : width * 44 / 200;
    QRectF strip(0, 0, width, height);
    strip.moveCenter(hit.center());
    result.insert(kRenderRect, strip);
    // 700 × 154 is the same 200 to 44 proportion; change one and the other must follow, or
    // previews are distorted.
    result.insert(kRenderSize, QSizeF(700, 154));
    return result;
}

void PDFSearchQueryOperation::listPages()
{
    auto api = PdfObjCAPI::initWithViewHandle(m_doc->pdfHandle());
    if (!api)
        return;
    const int pageCount = api->pageCount();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    QList<int> pages;
    QSet<int> marked;
    if (m_query == kMark) {
        for (const QVariant &p : tool->getBookmarkedPagesOfBook(m_md5))
            marked.insert(p.toInt());
        // The set has merged repeated bookmarks, but QSet has no order of its own, hence the sort.
        pages = QList<int>(marked.begin(), marked.end());
        std::sort(pages.begin(), pages.end());
    } else {
        // A page list given by the document is used as it stands, with its own order and repeats.
        // Only an empty one falls back to 1 up to the page count.
        pages = m_doc->pageArray();
        if (pages.isEmpty()) {
            QSet<int> all;
            for (int p = 1; p <= pageCount; ++p)
                all.insert(p);
            if (m_query == kSketch) {
                for (int p : tool->getAnnotationPagesBookmd5(m_topicid, m_md5))
                    all.insert(p);
            }
            pages = QList<int>(all.begin(), all.end());
            std::sort(pages.begin(), pages.end());
        }
    }
    for (int page : std::as_const(pages)) {
        if (page == 0 || (m_query == kMark && !marked.contains(page)))
            continue;
        const QRectF media = api->mediaRectForPage(page);
        const int rotation = api->getPdfRotation(page);
        // One result for each annotation group, so a page without any gives no result but still
        // moves the progress.
        if (m_query == kSketch) {
            for (const QVariantMap &group :
                 tool->getAnnotationsBookmd5Page(m_topicid, m_md5, page)) {
                if (isCancelled())
                    return;
                append(groupResult(group, rotation), page);
            }
        } else if (!isCancelled()) {
            append(pageResult(page, media, rotation), page);
        }
        if (isCancelled())
            return;
        // By page number, not by pages done: an edited order may go back.
        progress(pageCount > 0 ? double(page) / pageCount : 0);
    }
}

namespace {

// What the page texts of a search came from: the document file and every recognised layer,
// each with its size and time. A change to any gives another stamp.
QString sourceStamp(const QString &pdfPath, int pageCount, const QString &layerFolder)
{
    // An empty stamp means the file cannot be identified, and searchText() then works without the
    // index.
    const QFileInfo pdf(pdfPath);
    if (!pdf.isFile())
        return {};
    QString stamp = QStringLiteral("1|%1|%2|%3|%4")
                        .arg(pdf.canonicalFilePath())
                        .arg(pdf.size())
                        .arg(pdf.lastModified().toMSecsSinceEpoch())
                        .arg(pageCount);
    if (!layerFolder.isEmpty()) {
        // Sorting by name makes an unchanged folder give the same string each time. Files that
        // loadRecognisedLayers() passes over count as well, so a stray file costs a rebuild of the
        // stored texts, never a stale match.
        const QFileInfoList layers =
            QDir(layerFolder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QFileInfo &f : layers)
            stamp += QStringLiteral("|%1:%2:%3")
                         .arg(f.fileName())
                         .arg(f.size())
                         .arg(f.lastModified().toMSecsSinceEpoch());
    }
    return stamp;
}

} // namespace

void PDFSearchQueryOperation::loadRecognisedLayers(PdfObjCAPI &api, int pageCount)
{
    // The folder is named by a hex identity only; anything else has no layers.
    const QString folder = OcrTextCache::folderFor(m_md5);
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files)) {
        // Accepted names are a page number and 0 or 1, such as "12.0". If "12.0" and "12.1" both
        // exist, both are handed to the engine in turn.
        const QStringList parts = name.split(QLatin1Char('.'));
        if (parts.size() != 2 || (parts.at(1) != QLatin1String("0") && parts.at(1) != QLatin1String("1")))
            continue;
        bool number = false;
        const int page = parts.at(0).toInt(&number);
        // toInt() alone would also accept a sign, as in "+5"; the digit test rejects that.
        if (!number || page < 1 || page > pageCount
            || !std::all_of(parts.at(0).cbegin(), parts.at(0).cend(),
                            [](QChar c) { return c >= u'0' && c <= u'9'; }))
            continue;
        // Read as the page views read it: bounded, gzip JSON lines of well-formed characters.
        const QVariantList items = PDFPageView::readOcrCache(dir.filePath(name));
        // Each entry is a list of characters, so the limit applies to their sum over the layer,
        // not to the number of lines.
        qsizetype count = 0;
        for (const QVariant &line : items)
            count += line.toList().size();
        if (items.isEmpty() || count > kMaxLayerItems)
            continue;
        api.setTextContentForSearchForPageNo(items, page);
        // Noted only for layers really handed over; searchText() stores this mark with the page's
        // text.
        m_layerPages.insert(page);
    }
}

// Works in two passes, drawn text boxes first and page text second, each reporting progress from
// the start. Cancelling breaks out of loops instead of returning, so the clean-up at the end still
// runs.
void PDFSearchQueryOperation::searchText()
{
    auto api = PdfObjCAPI::initWithViewHandle(m_doc->pdfHandle());
    if (!api)
        return;
    api->clearSearchTextCache();
    const int pageCount = api->pageCount();
    if (m_useRecognisedText)
        loadRecognisedLayers(*api, pageCount);

    // Text boxes drawn on pages: one query for the whole document, grouped by page.
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    const QMap<int, QList<QVariantMap>> drawn =
        tool->getAnnotationsBookmd5Keyword(m_topicid, m_md5, m_query);
    for (int page = 1; page <= pageCount; ++page) {
        if (auto it = drawn.constFind(page); it != drawn.constEnd()) {
            const int rotation = api->getPdfRotation(page);
            for (const QVariantMap &group : *it) {
                if (isCancelled())
                    break;
                append(groupResult(group, rotation), page);
            }
        }
        if (isCancelled())
            break;
        progress(pageCount > 0 ? double(page) / pageCount : 0);
    }

    // Pages whose stored texts cannot hold the term are left out; without a current set of the
    // document's pages this search reads every page and stores their texts for the next.
    const int ownPages = api->searchablePageCount();
    // The recognised layers are part of the texts only when this search read them.
    const QString stamp = sourceStamp(m_doc->pdfPath(), ownPages,
                                      m_useRecognisedText ? OcrTextCache::folderFor(m_md5) : QString());
    std::shared_ptr<PageTextIndex> index = stamp.isEmpty() ? nullptr : PageTextIndex::shared();
    // No value means every page is searched, while an empty list means that no page can hold the
    // term.
    std::optional<QList<int>> candidates;
    QList<PageTextIndex::Page> keys;
    if (index) {
        PageTextIndex::Lookup found =
            index->lookup(m_md5, stamp, PdfObjCAPI::searchTermKey(m_query));
        candidates = std::move(found.pages);
        if (!found.held) {
            keys.reserve(ownPages);
            api->searchedPageText = [this, &keys](int page, const std::u16string &text) {
                keys.append({page, m_layerPages.contains(page) ? 1 : 0,
                             PdfObjCAPI::searchIndexKey(text)});
            };
        }
    }

    // The engine offers each page's text before searching it: once cancelled, every page it
    // still reaches is handed over empty, so the scan finds nothing more and ends.
    PdfObjCAPI *engine = api.get();
    const auto offered = [this, engine](int page, int) {
        m_pagesRead.fetch_add(1);
        if (isCancelled())
            engine->setTextContentForSearchForPageNo({}, page);
    };
    // Tested before the first call because that call may already read many pages before it returns
    // a batch.
    const auto first = [&]() {
        if (isCancelled())
            return QVariantList();
        return candidates ? api->searchFirstTextBlockPages(m_query, offered, &*candidates)
                          : api->searchFirstTextBlock(m_query, offered);
    };
    for (QVariantList batch = first(); !batch.isEmpty() && !isCancelled();
         batch = api->searchNext()) {
        // Matches need not come in page order: a batch on pages 4, 7 and 6 of 10 reports 0.7.
        int highest = 0;
        for (const QVariant &v : std::as_const(batch)) {
            if (isCancelled())
                break;
            const QVariantMap match = v.toMap();
            const int page = match.value(kPage).toInt();
            highest = std::max(highest, page);
            append(matchResult(match, api->mediaRectForPage(page), api->getPdfRotation(page)),
                   page);
        }
        if (isCancelled())
            break;
        progress(pageCount > 0 ? double(highest) / pageCount : 0);
        api->runGC();
    }
    // The callback refers to the local keys, so it is removed before they are sorted and go out of
    // scope.
    api->searchedPageText = nullptr;
    // Only a search that reached every page of its own leaves a set the next one may trust.
    if (index && !isCancelled() && !keys.isEmpty() && keys.size() == ownPages) {
        std::sort(keys.begin(), keys.end(),
                  [](const PageTextIndex::Page &a, const PageTextIndex::Page &b) {
                      return a.page < b.page;
                  });
        // The right count alone does not prove completeness: pages 1, 2, 2 of a three-page
        // document pass the size test but lack page 3. Sorting has made such repeats neighbours,
        // where this finds them.
        const bool everyPage = std::adjacent_find(keys.begin(), keys.end(),
                                                  [](const auto &a, const auto &b) {
                                                      return a.page == b.page;
                                                  })
                               == keys.end();
        if (everyPage)
            index->replaceDocument(m_md5, stamp, keys);
    }
    api->clearSearchTextCache();
}
