// SPDX-License-Identifier: AGPL-3.0-or-later
#include "reader/BookPdfDocumentLoader.h"

#include "reader/BookViewController.h"
#include "reader/ReaderCallbackHost.h"
#include "reader/ReaderServices.h"

#include <app/GeometryStrings.h>
#include <engine/facade/PdfObjCAPI.h>
#include <engine/fitz/PdfApi.h>
#include <model/QlDocumentPages.h>

#include <QSet>

namespace {

// Takes over the creation reference of a view into a held lender.
std::shared_ptr<LentView> adopt(long view)
{
    // The held lender must exist before the creation reference is dropped. In the reverse order
    // the view could lose its last reference before anything holds it.
    auto held = std::make_shared<LentView>(view);
    PDF_UnlockRefView(view);
    return held;
}

} // namespace

// Null comes back only when the store has no path for the book. If the engine cannot open the
// file, the loader is still returned with a view of 0, so callers must check pdfHandle() as well.
// An empty topicid skips the notebook options and leaves the map empty, which stands for the
// file's own pages.
std::shared_ptr<BookPdfDocumentLoader> BookPdfDocumentLoader::docForBookMd5(const QString &md5,
                                                                            const QString &topicid)
{
    ReaderStore &store = ReaderStore::shared();
    const QString path = store.bookPath(md5);
    if (path.isEmpty())
        return nullptr;
    std::shared_ptr<BookPdfDocumentLoader> l(new BookPdfDocumentLoader);
    l->m_path = path;
    l->m_host = ReaderCallbackHost::create(nullptr, nullptr);
    if (!topicid.isEmpty()) {
        const QVariantMap options = store.topicOptions(topicid);
        l->m_pm.map = BookPageMap::decodeMap(
            options.value(QStringLiteral("bookPageMap")).toMap().value(md5).toString());
        l->m_pm.blanks = BookPageMap::decodeBlanks(
            options.value(QStringLiteral("bookBlankMap")).toMap().value(md5).toString());
        // A notebook without a stored crop gives an empty rectangle here, and m_crop then keeps
        // its initial value.
        const QRectF crop = CGRectFromString(
            options.value(QStringLiteral("cropmaps")).toMap().value(md5).toString());
        if (!crop.isEmpty())
            l->m_crop = crop;
    }
    // The page-map answers must be in place before the engine asks its first question.
    l->verifyLinkBookMap();
    // This first snapshot has no view yet, so it carries no page count from the engine and no
    // rotation function. The second publish, after a successful open, adds both.
    l->publish();
    const long view = BookPdfDocumentLoader::openEngineView(path, l->m_host->table());
    if (view) {
        l->m_view = view;
        PDF_GetPageCount(view, &l->m_pm.pageCount);
        PDF_SetCropRect(view, l->m_crop.x(), l->m_crop.y(), l->m_crop.width(), l->m_crop.height());
        l->publish();
    }
    return l;
}

std::shared_ptr<BookPdfDocumentLoader>
BookPdfDocumentLoader::fromViews(long view, const QString &path, const BookPageMap &pageMap,
                                 const QHash<QString, Lender> &lenders, QRectF crop)
{
    // No host is created for a copy, so publish() does nothing on it and the reader that owns the
    // views goes on answering the engine.
    std::shared_ptr<BookPdfDocumentLoader> l(new BookPdfDocumentLoader);
    l->m_fromOther = true;
    l->m_view = view;
    // This extra reference is paired with the unlock in the destructor, so the copy may outlive
    // the object that handed it the view.
    if (view)
        PDF_LockRefView(view);
    l->m_path = path;
    l->m_pm = pageMap;
    l->m_lenders = lenders; // each held view is shared, so this is one more holder
    l->m_crop = crop;
    return l;
}

BookPdfDocumentLoader::~BookPdfDocumentLoader()
{
    // A copy never clears callbacks: the views still call back into their reader. An own view
    // is detached first so a view that lives on elsewhere cannot reach this loader; its
    // callbacks name a host token that is gone by then anyway.
    if (m_view) {
        if (!m_fromOther)
            PDF_ClearCallback(m_view);
        PDF_UnlockRefView(m_view);
    }
    m_lenders.clear();
}

void BookPdfDocumentLoader::publish()
{
    if (!m_host)
        return;
    auto s = std::make_shared<ReaderSnapshot>();
    s->pdfOpen = true;
    s->pageCount = m_pm.pageCount;
    // The handle is captured by value rather than through this, so the snapshot does not point
    // back at the loader.
    if (const long view = m_view)
        s->rotation = [view](int pageNo) { return PDF_GetPageRotation(view, pageNo); };
    s->crop = m_crop;
    s->pageMap = m_pm.map;
    s->blanks = m_pm.blanks;
    for (auto it = m_lenders.cbegin(); it != m_lenders.cend(); ++it)
        s->lenders.insert(it.key(), it.value().view);
    s->finish();
    m_host->publish(std::move(s));
}

// Brings the held lenders into line with the map in two passes. With B and C held and a map naming
// A and B, C is dropped, B keeps its open view and A is opened. A lender that has no path or fails
// to open is skipped, and its pages then answer with an empty path and view 0.
void BookPdfDocumentLoader::verifyLinkBookMap()
{
    QSet<QString> named;
    for (const PageMapEntry &e : m_pm.map) {
        if (!e.linkBookmd5.isEmpty())
            named.insert(e.linkBookmd5);
    }
    // erase() already returns the next position, so the iterator is advanced only when the lender
    // is kept.
    for (auto it = m_lenders.begin(); it != m_lenders.end();) {
        if (named.contains(it.key()))
            ++it;
        else
            it = m_lenders.erase(it);
    }
    ReaderStore &store = ReaderStore::shared();
    for (const QString &md5 : named) {
        if (m_lenders.contains(md5))
            continue;
        const QString path = store.bookPath(md5);
        if (path.isEmpty())
            continue;
        const long view = BookPdfDocumentLoader::openEngineView(path, m_host->lenderTable());
        if (!view)
            continue;
        m_lenders.insert(md5, Lender{path, adopt(view)});
    }
}

QString BookPdfDocumentLoader::documentPathForPageNo(int pageNo, int *linkPageNo) const
{
    if (linkPageNo)
        *linkPageNo = pageNo;
    // For a borrowed page whose lender is not held, linkPageNo is still set but the path is empty,
    // because value() falls back to a default Lender.
    if (const PageMapEntry *e = m_pm.lendingEntry(pageNo)) {
        if (linkPageNo)
            *linkPageNo = e->linkPageNo;
        return m_lenders.value(e->linkBookmd5).path;
    }
    return m_path;
}

long BookPdfDocumentLoader::documentForPageNo(int pageNo, int *linkPageNo, int mode, bool) const
{
    // Refused modes return before linkPageNo is written, so the caller's variable keeps its old
    // value.
    if (mode != 0)
        return 0;
    if (linkPageNo)
        *linkPageNo = pageNo;
    if (const PageMapEntry *e = m_pm.lendingEntry(pageNo)) {
        if (linkPageNo)
            *linkPageNo = e->linkPageNo;
        const auto it = m_lenders.constFind(e->linkBookmd5);
        // A borrowed page never falls back to m_view, since its number does not name a page of the
        // loader's own file.
        return it == m_lenders.cend() || !it->view ? 0 : it->view->view();
    }
    return m_view;
}

QString BookPdfDocumentLoader::linkBookmd5ForPageNo(int pageNo, int *linkPageNo) const
{
    const PageMapEntry *e = m_pm.lendingEntry(pageNo);
    // Here linkPageNo stays untouched for a page that is not borrowed, unlike
    // documentPathForPageNo, which sets it to pageNo.
    if (!e)
        return {};
    if (linkPageNo)
        *linkPageNo = e->linkPageNo;
    return e->linkBookmd5;
}

QRectF BookPdfDocumentLoader::pdfCropRectInCvt(int pageNo, bool onlyHorizon) const
{
    const int rotation = m_view ? PDF_GetPageRotation(m_view, pageNo) : 0;
    return BookPages::cropInCvt(m_crop, rotation, onlyHorizon);
}

// The caller receives the creation reference with the view and must release it: docForBookMd5
// keeps it until the destructor, while verifyLinkBookMap hands it to adopt().
long BookPdfDocumentLoader::openEngineView(const QString &path, const PDFViewNotifyCallback &table)
{
    PDFViewNotifyCallback callbacks = table;
    // The string needs a name of its own because the pointer from c_str() must stay valid
    // throughout PDF_CreateView.
    const std::u16string wide = path.toStdU16String();
    const long view = PDF_CreateView(BookViewController::pdfAPIHandle(),
                                     reinterpret_cast<const uint16_t *>(wide.c_str()), &callbacks,
                                     1, 0, 300, 400);
    int count = 0;
    // Validity is tested first, so the count is never asked of an invalid view. A document
    // reporting zero pages is treated as a failed open.
    if (!PDF_IsValid(view) || PDF_GetPageCount(view, &count) != 0 || count <= 0) {
        PDF_ClearCallback(view);
        PDF_DestroyView(view);
        return 0;
    }
    return view;
}

namespace {

// A library document's pages for callers outside the reader (add-ons): a loader of the file
// alone, no notebook, wrapped in the engine's facade for each question.
class LoaderDocumentPages final : public QlDocumentPages
{
public:
    // An empty string can mean that the document did not open, that the engine gave no text, or
    // that the text itself is empty.
    QString textContentsForPageNo(const QString &md5, quint32 pageNo) override
    {
        const std::unique_ptr<PdfObjCAPI> api = facadeFor(md5);
        const std::optional<QVariantMap> text = api ? api->textContentsForPageNo2(int(pageNo)) : std::nullopt;
        return text ? text->value(QStringLiteral("string")).toString() : QString();
    }
    int pageCount(const QString &md5) override
    {
        const std::unique_ptr<PdfObjCAPI> api = facadeFor(md5);
        return api ? api->pageCount() : 0;
    }

private:
    // Opens the file anew on each call. The loader is passed along with its handle because this
    // function's own pointer ends on return, and the loader's destructor would then release the
    // view the facade reads from.
    static std::unique_ptr<PdfObjCAPI> facadeFor(const QString &md5)
    {
        const std::shared_ptr<BookPdfDocumentLoader> loader = BookPdfDocumentLoader::docForBookMd5(md5, QString());
        if (!loader || !loader->pdfHandle())
            return nullptr;
        return PdfObjCAPI::initWithViewHandleContainer(loader->pdfHandle(), loader);
    }
};

} // namespace

void BookPdfDocumentLoader::installDocumentPages()
{
    QlDocumentPages::setInstance(std::make_unique<LoaderDocumentPages>());
}
