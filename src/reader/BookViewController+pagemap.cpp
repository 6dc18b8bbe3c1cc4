// SPDX-License-Identifier: AGPL-3.0-or-later
// The notebook's own page sequence in the reader: added, borrowed, removed and moved pages,
// blank space inserted into pages, the lending documents, and storing both lists in the
// notebook with undo. Every change publishes a new snapshot to the engine's callback host.

#include "reader/BookViewController.h"

#include "reader/BookPdfDocumentLoader.h"
#include "reader/QlUIBookScrollView.h"
#include "reader/ReaderInk.h"
#include "reader/ReaderServices.h"

#include <app/GeometryStrings.h>
#include <engine/facade/PdfObjCAPI.h>
#include <engine/fitz/PdfApi.h>
#include <engine/fitz/PdfPageEditor.h>
#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <model/QlBookNote.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <widgets/PopupActionMenu.h>
#include <widgets/PopupActionMenuItem.h>

#include <QLoggingCategory>
#include <QPainter>
#include <QSet>
#include <QSlider>

#include <cmath>

// Draws the drag handles of blank space over the pages; takes no input.
class BlankHandleOverlay final : public QWidget
{
public:
    // The overlay covers the whole zoom view, so a press on a handle has to pass through it to the
    // page widgets underneath.
    explicit BlankHandleOverlay(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Without a system background Qt paints nothing before paintEvent(), so the pages stay
        // visible between the handles.
        setAttribute(Qt::WA_NoSystemBackground);
    }
    // Both shapes are in the overlay's own coordinates, which match those of m_verticalZoomView
    // because the overlay is given that view's rect.
    struct Handle
    {
        QRectF bar;
        QLineF edge;
    };
    // Rebuilt from scratch by refreshBlankDragLayers() and read back by blankDragBars(). Changing
    // the list repaints nothing: whoever fills it has to call update().
    QList<Handle> handles;
    QColor color;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(color, 1);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        for (const Handle &h : handles) {
            p.setBrush(color);
            p.drawRoundedRect(h.bar, 2, 2);
            p.drawLine(h.edge);
        }
    }
};

namespace {

Q_LOGGING_CATEGORY(lcPageMap, "corvanelle.reader.pagemap")

const QString kBookPageMap = QStringLiteral("bookPageMap");
// Both keys name maps inside the notebook's options, each going from a book's md5 to that book's
// encoded list. Lists already stored are found under these exact strings.
const QString kBookBlankMap = QStringLiteral("bookBlankMap");

} // namespace

// With no document open the default geometry is returned, so callers that depend on real page
// sizes test m_pdfViewHandle first.
PageGeometryInfo BookViewController::pageGeometry(int pageNo) const
{
    PageGeometryInfo g;
    if (!m_pdfViewHandle)
        return g;
    double x = 0, y = 0, w = 0, h = 0;
    PDF_GetPageMediaRect(m_pdfViewHandle, pageNo, &x, &y, &w, &h);
    g.media = QRectF(x, y, w, h);
    g.rotation = PDF_GetPageRotation(m_pdfViewHandle, pageNo);
    return g;
}

// Counts the pages of the open document itself; borrowed and blank pages are not in it. Pages are
// numbered from 1, so the count is also the last original page number, and 0 means no document.
int BookViewController::maxOriginalPageNo() const
{
    int count = 0;
    if (m_pdfViewHandle)
        PDF_GetPageCount(m_pdfViewHandle, &count);
    return count;
}

bool BookViewController::pdfEditMode() const
{
    return ReaderHosts::pane(this)->pdfEditMode();
}

// Run before each edit of the page sequence. Drawings are saved while the visible pages still have
// their present numbers and places, and pageCount is set before verify() so that the check works
// with the open document's count.
void BookViewController::verifyPageMap()
{
    saveBookSketch();
    m_pm.pageCount = maxOriginalPageNo();
    m_pm.verify();
}

// ---- Edits ----

bool BookViewController::addBlankPagePageNo(long long index, int pageNo)
{
    if (!m_pdfViewHandle)
        return false;
    verifyPageMap();
    // The map answers with the index to show after the edit, and a negative value means refusal. A
    // refusal returns before anything is stored or the view moves; the other page edits follow the
    // same pattern.
    const long long shown = m_pm.addBlankPage(index, pageNo);
    if (shown < 0)
        return false;
    saveBookPageMap();
    setPageAtIndex(shown);
    return true;
}

bool BookViewController::addPDFPagePageNoMd5LinkPageNoRefresh(long long index, int pageNo,
                                                             const QString &md5, int linkPageNo,
                                                             bool refresh)
{
    if (!m_pdfViewHandle)
        return false;
    verifyPageMap();
    const long long shown = m_pm.addPDFPage(index, pageNo, md5, linkPageNo);
    if (shown < 0)
        return false;
    // With refresh false the new page exists in m_pm only: nothing is stored and the view stays
    // where it is. Several pages can be added this way, but the caller then has to save the map
    // itself.
    if (refresh) {
        saveBookPageMap();
        setPageAtIndex(shown);
    }
    return true;
}

bool BookViewController::removePage(long long index)
{
    if (!m_pdfViewHandle)
        return false;
    verifyPageMap();
    // The index is a position in the shown sequence, not a page number. After verifyPageMap() has
    // run, the position is judged against the checked map.
    const long long shown = m_pm.removePage(index);
    if (shown < 0)
        return false;
    saveBookPageMap();
    setPageAtIndex(shown);
    return true;
}

bool BookViewController::upPage(long long index)
{
    if (!m_pdfViewHandle)
        return false;
    verifyPageMap();
    const long long shown = m_pm.upPage(index);
    if (shown < 0)
        return false;
    // The new order is stored before the view moves, because setPageAtIndex() is given an index
    // that counts in the new sequence.
    saveBookPageMap();
    setPageAtIndex(shown);
    return true;
}

bool BookViewController::downPage(long long index)
{
    if (!m_pdfViewHandle)
        return false;
    verifyPageMap();
    const long long shown = m_pm.downPage(index);
    if (shown < 0)
        return false;
    saveBookPageMap();
    setPageAtIndex(shown);
    return true;
}

// Brings everything that depends on the page map into line with it: lenders, snapshot, layout
// sizes, slider, stored options and, if asked, the pages on screen. Callers that refresh the pages
// themselves pass refresh as false to avoid doing it twice.
void BookViewController::saveBookPageMapSave(bool refresh, bool save)
{
    // Lenders come first because docCopy() takes them from m_linkBookMap; a copy made before this
    // step could lack the document of a page just borrowed.
    verifyLinkBookMap();
    publishSnapshot();
    calcViewportSizeArray();
    applyPagingContentSize();
    if (m_fSlider) {
        // QSlider pulls its value back into range when the maximum drops, so the value is read
        // only afterwards. With the slider at 12 and one page removed to leave 11, v below is 11.
        m_fSlider->setMaximum(int(imageCount()));
        // The label says the new count, shown now or when it next shows, not the old one.
        if (m_sliderLabel && m_pdfViewHandle) {
            int count = 0;
            PDF_GetPageCount(m_pdfViewHandle, &count);
            const int v = m_fSlider->value();
            // The slider counts from 1 and the page sequence from 0, hence v - 1: slider value 11
            // asks for the page at index 10.
            setPageLabelText(BookPages::pageLabel(v, pageNoFromIndex(v - 1), count, m_fSlider->maximum()));
        }
    }
    if (save && !m_currentBookMd5.isEmpty()) {
        ReaderStore &store = ReaderStore::shared();
        // Both lists are written within one undo group, so a single undo restores the page
        // sequence and the blank space together and they cannot drift apart.
        store.beginUndoGroup(QStringLiteral("pageEdit"),
                             {{QStringLiteral("topicid"), m_currTopicId},
                              {QStringLiteral("bookmd5"), m_currentBookMd5}});
        // The options are read whole, changed and written back. Only this book's entry in each of
        // the two maps is replaced; other books of the notebook and unrelated options keep their
        // values.
        QVariantMap options = store.topicOptions(m_currTopicId);
        QVariantMap maps = options.value(kBookPageMap).toMap();
        maps.insert(m_currentBookMd5, BookPageMap::encodeMap(m_pm.map));
        options.insert(kBookPageMap, maps);
        QVariantMap blanks = options.value(kBookBlankMap).toMap();
        blanks.insert(m_currentBookMd5, BookPageMap::encodeBlanks(m_pm.blanks));
        options.insert(kBookBlankMap, blanks);
        store.setTopicOptions(m_currTopicId, options);
        store.endUndoGroup();
    }
    if (refresh)
        refreshPages();
}

// ---- Resolution ----

QString BookViewController::linkBookmd5ForPageNo(int pageNo, int *linkPageNo) const
{
    // An empty result means the page is not borrowed. In that case *linkPageNo is left untouched,
    // unlike in documentPathForPageNoLinkPageNo(), which first sets it to pageNo.
    const PageMapEntry *e = m_pm.lendingEntry(pageNo);
    if (!e)
        return {};
    if (linkPageNo)
        *linkPageNo = e->linkPageNo;
    return e->linkBookmd5;
}

QString BookViewController::documentPathForPageNoLinkPageNo(int pageNo, int *linkPageNo) const
{
    if (linkPageNo)
        *linkPageNo = pageNo;
    if (const PageMapEntry *e = m_pm.lendingEntry(pageNo)) {
        if (linkPageNo)
            *linkPageNo = e->linkPageNo;
        // The path is known only for lenders that verifyLinkBookMap() has opened. For any other
        // lender the result is empty and does not fall back to the own document, whose pages would
        // be the wrong ones.
        return m_linkBookPaths.value(e->linkBookmd5);
    }
    return m_pdfPath;
}

long BookViewController::documentForPageNo(int pageNo, int *linkPageNo, int mode, bool) const
{
    if (linkPageNo)
        *linkPageNo = pageNo;
    if (const PageMapEntry *e = m_pm.lendingEntry(pageNo)) {
        if (linkPageNo)
            *linkPageNo = e->linkPageNo;
        // A borrowed page whose lender is not open gives 0, so callers must be ready for a missing
        // view. A view returned here stays owned by its holder in m_linkBookMap and is not the
        // caller's to close.
        const auto lender = m_linkBookMap.value(e->linkBookmd5);
        return lender ? lender->view() : 0;
    }
    // One engine view draws, lays out and prepares links; the view kept for links wins there.
    if (mode == 2 && m_linkViewForLink)
        return m_linkViewForLink;
    return m_pdfViewHandle;
}

void BookViewController::setDocumentLink(long view, int pageNo, bool)
{
    // Borrowed pages keep their lending view; the own document keeps the one given.
    if (m_pm.lendingEntry(pageNo))
        return;
    // The own view is stored as 0, meaning no separate link view. documentForPageNo() then falls
    // through to m_pdfViewHandle in mode 2 and does not keep a second copy of a handle that may
    // change.
    m_linkViewForLink = view == m_pdfViewHandle ? 0 : view;
}

// Makes the table of open lenders match the page map: lenders no longer named are dropped, newly
// named ones are opened. Lenders already open are left alone, so repeated calls cost little.
void BookViewController::verifyLinkBookMap()
{
    QSet<QString> named;
    for (const PageMapEntry &e : m_pm.map) {
        if (!e.linkBookmd5.isEmpty())
            named.insert(e.linkBookmd5);
    }
    // erase() returns the next iterator, so the loop advances by hand only when an entry is kept.
    // The path goes first, while it.key() still refers to a live entry.
    for (auto it = m_linkBookMap.begin(); it != m_linkBookMap.end();) {
        if (named.contains(it.key())) {
            ++it;
        } else {
            m_linkBookPaths.remove(it.key());
            it = m_linkBookMap.erase(it);
        }
    }
    // New views are opened through the host's lender table, so without a host only the dropping
    // above takes place.
    if (!m_host)
        return;
    ReaderStore &store = ReaderStore::shared();
    for (const QString &md5 : named) {
        if (m_linkBookMap.contains(md5))
            continue;
        // A lender with no known path, or one that fails to open, is skipped without being
        // recorded. The next call therefore tries it again.
        const QString path = store.bookPath(md5);
        if (path.isEmpty())
            continue;
        const long view = BookPdfDocumentLoader::openEngineView(path, m_host->lenderTable());
        if (!view)
            continue;
        // The holder is in the map before the reference from opening is released, so the view has
        // an owner at every moment between the two calls.
        m_linkBookMap.insert(md5, std::make_shared<LentView>(view));
        PDF_UnlockRefView(view); // the table's holder owns the view from here
        m_linkBookPaths.insert(md5, path);
    }
}

// Builds a loader that can be used apart from this controller. The page map is copied by value and
// the lenders are passed on as shared holders, so a view stays open for the copy even after
// verifyLinkBookMap() drops it here.
std::shared_ptr<BookPdfDocumentLoader> BookViewController::docCopy() const
{
    QHash<QString, BookPdfDocumentLoader::Lender> lenders;
    for (auto it = m_linkBookMap.cbegin(); it != m_linkBookMap.cend(); ++it)
        lenders.insert(it.key(), {m_linkBookPaths.value(it.key()), it.value()});
    BookPageMap pm = m_pm;
    // The count is set on the copy because this method is const and m_pm may still carry an older
    // one.
    pm.pageCount = maxOriginalPageNo();
    return BookPdfDocumentLoader::fromViews(m_pdfViewHandle, m_pdfPath, pm, lenders,
                                            m_pdfCropRect);
}

// ---- Blank space ----

void BookViewController::refreshBlanksOfPageNoSave(int pageNo, bool save)
{
    if (!m_pdfViewHandle)
        return;
    m_pm.pageCount = maxOriginalPageNo();
    // The map has no access to the engine, so page geometry and crop rect are handed in as
    // callbacks. The flag says whether the layout is 0. A false result means there is nothing to
    // save or publish.
    const bool split = m_pm.splitPage(
        pageNo, m_pageLayout == 0, [this](int p) { return pageGeometry(p); },
        [this](int p) { return pdfCropRectInCvt(p, false); });
    if (!split)
        return;
    // Even without storing, the new split is published so that the engine side draws the current
    // pieces. A caller that passes false has to store the map itself once its changes are
    // complete.
    if (save)
        saveBookPageMap();
    else
        publishSnapshot();
}

void BookViewController::refreshBlanksAfterLayoutChanged(bool force)
{
    if (!m_pdfViewHandle)
        return;
    QList<int> hosts;
    if (!m_pm.relayoutHosts(force, m_pageLayout == 0, &hosts))
        return;
    // Each host page is split again without storing, and one save follows. Three affected pages
    // thus make one write to the notebook, not three.
    for (int h : hosts)
        refreshBlanksOfPageNoSave(h, false);
    saveBookPageMap();
}

bool BookViewController::insertBlankCvtPos(int pageNo, QPointF pos)
{
    if (!m_pdfViewHandle)
        return false;
    m_pm.pageCount = maxOriginalPageNo();
    // Only the list of blanks changes here. The page is cut into its new pieces by
    // refreshBlanksOfPageNo() below, so the two calls belong together.
    const auto r = m_pm.insertWhite(pageNo, pos, [this](int p) { return pageGeometry(p); });
    if (r != BookPageMap::InsertResult::Inserted) {
        qCInfo(lcPageMap) << "blank space refused on page" << pageNo << "result" << int(r);
        return false;
    }
    refreshBlanksOfPageNo(pageNo);
    return true;
}

bool BookViewController::insertBlankCvtPosTopicidBookmd5SelListExtend(
    int pageNo, QPointF pos, const QString &topicid, const QString &md5, const QVariantList &selList,
    bool extend)
{
    if (!m_pdfViewHandle)
        return false;
    m_pm.pageCount = maxOriginalPageNo();
    const auto geometry = [this](int p) { return pageGeometry(p); };
    // The place is tested before the source document is opened, and m_pm stays unchanged until all
    // pieces are built. Each early return therefore leaves the notebook as it was.
    if (m_pm.canInsert(pageNo, pos, geometry) != BookPageMap::InsertResult::Inserted)
        return false;
    const auto source = BookPdfDocumentLoader::docForBookMd5(md5, topicid);
    if (!source || !source->pdfHandle() || selList.isEmpty())
        return false;
    auto api = PdfObjCAPI::initWithViewHandle(source->pdfHandle());
    if (!api)
        return false;
    // Stretches a selection across the full displayed width of its page. At 90 or 270 degrees the
    // displayed width runs along the page's y axis. With a page area of (0, 0, 600, 800), the rect
    // (50, 200, 100, 40) becomes (0, 200, 600, 40) unrotated and (50, 0, 100, 800) at 90.
    const auto widened = [&](int page, QRectF rect) {
        const QRectF m = api->mediaRectForPageCropRect(page, pdfCropRectInCvt(page, false));
        const int rot = api->getPdfRotation(page);
        if (rot == 90 || rot == 270)
            return QRectF(rect.x(), m.y(), rect.width(), m.height());
        return QRectF(m.x(), rect.y(), m.width(), rect.height());
    };
    QList<QPair<int, QRectF>> items;
    QList<QVariantMap> extras;
    if (!extend) {
        // Without extend each selection becomes a piece of its own, in list order, and its map is
        // kept so that additional values travel with the piece.
        for (const QVariant &v : selList) {
            const QVariantMap m = v.toMap();
            items << qMakePair(m.value(QStringLiteral("pageNo")).toInt(),
                               CGRectValue(m.value(QStringLiteral("rect"))));
            extras << m;
        }
    } else {
        QRectF u;
        int q = 0;
        for (const QVariant &v : selList) {
            const QVariantMap m = v.toMap();
            const int s = m.value(QStringLiteral("pageNo")).toInt();
            const QRectF r = widened(s, CGRectValue(m.value(QStringLiteral("rect"))));
            // Neighbouring selections on the same page are joined into one rect. Only runs are
            // joined: pages 3, 3, 5, 3 give three pieces, for 3, 5 and 3, so the order of the
            // selection is kept. The initial q of 0 stands for no page yet.
            if (s == q) {
                u = u.isNull() ? r : u.united(r);
                continue;
            }
            if (q != 0 && !u.isEmpty()) {
                items << qMakePair(q, u);
                extras << QVariantMap();
            }
            u = r;
            q = s;
        }
        // No page change follows the last run, so it is added after the loop. selList was found
        // not empty above, so there is a run to add.
        items << qMakePair(q, u);
        extras << QVariantMap();
    }
    BlankEntry b;
    b.pageNo = pageNo;
    b.pos = pos;
    b.region = true;
    for (int i = 0; i < items.size(); ++i) {
        RegionPiece p;
        p.pageNo = items.at(i).first;
        p.rect = items.at(i).second;
        p.blankBookmd5 = md5;
        // Rotation and media box are read under the source book's page number. This has to happen
        // before p.pageNo may be replaced by the lender's number further down.
        p.rotation = api->getPdfRotation(p.pageNo);
        p.extend = extend;
        p.mediaRect = api->mediaRectForPageCropRect(p.pageNo, QRectF(0, 0, 1, 1));
        QVariantMap extra = extras.at(i);
        // These values have fields of their own in the piece. Leaving them in extra would keep a
        // second copy that could contradict the field.
        for (const char *k : {"pageNo", "rect", "blankBookmd5", "blankPageNo", "mediaRect",
                              "rotation", "extend"})
            extra.remove(QLatin1String(k));
        p.extra = extra;
        // If the source page is itself borrowed, the piece points straight at the lending
        // document. When source page 40 is page 7 of another book, the piece stores that book's
        // md5 and 7, and no longer depends on the source notebook's page map.
        int lent = 0;
        const QString lender = source->linkBookmd5ForPageNo(p.pageNo, &lent);
        if (!lender.isEmpty()) {
            p.blankBookmd5 = lender;
            p.pageNo = lent;
        }
        // Numbered against the pieces before it too, so two pieces never share a number.
        BookPageMap probe = m_pm;
        // The entry goes into a copy, with the pieces finished so far, so the real map never holds
        // a half-built blank.
        probe.blanks << b;
        p.blankPageNo = probe.newPageNoForLink(p.blankBookmd5, p.pageNo);
        b.pieces << p;
    }
    m_pm.verify();
    m_pm.blanks << b;
    m_pm.sortBlanks(geometry);
    refreshBlanksOfPageNo(pageNo);
    return true;
}

bool BookViewController::insertBlankCvtPosController(int pageNo, QPointF pos,
                                                     BookViewController *other)
{
    if (!other || !other->pdfSelectionLst())
        return false;
    // The other reader's selection is passed with extend on, so its parts are widened to the page
    // width and joined page by page.
    return insertBlankCvtPosTopicidBookmd5SelListExtend(pageNo, pos, other->currTopicId(),
                                                        other->currentBookMd5(),
                                                        *other->pdfSelectionLst(), true);
}

// Returns the first shown page number of the closest blank on this page, or 0 when none is near.
// Distances are measured in display coordinates, so nearness means up and down on screen for
// rotated pages too.
int BookViewController::blankNearPoint(int pageNo, QPointF pos) const
{
    const PageGeometryInfo g = pageGeometry(pageNo);
    const double y = BookPageMap::toDisplay(pos, g.media, g.rotation).y();
    double best = 10000;
    int target = 0;
    for (const BlankEntry &b : m_pm.blanks) {
        if (b.pageNo != pageNo)
            continue;
        const double d = std::abs(BookPageMap::toDisplay(b.pos, g.media, g.rotation).y() - y);
        // A distance of exactly 10 still counts. Of two blanks 7 and 4 away the one at 4 wins, and
        // on a tie the earlier in the list stays.
        if (d > 10 || d >= best)
            continue;
        const QList<int> shown = b.shownPageNos();
        if (shown.isEmpty())
            continue;
        best = d;
        target = shown.first();
    }
    return target;
}

bool BookViewController::doubleClickBlankCvtPos(int pageNo, QPointF pos)
{
    // The order matters: a double click on a blank or close to one toggles it, and only a click
    // away from both inserts. Otherwise a click aimed at a collapsed space would try to add
    // another beside it.
    if (m_pm.isPageNoBlank(pageNo)) {
        toggleBlankOfPageNo(pageNo);
        return true;
    }
    if (const int near = blankNearPoint(pageNo, pos)) {
        toggleBlankOfPageNo(near);
        return true;
    }
    return insertBlankCvtPos(pageNo, pos);
}

std::optional<std::pair<int, QPointF>> BookViewController::pageAtViewMiddle() const
{
    if (!m_pagingScrollView)
        return std::nullopt;
    const QPointF middle = m_pagingScrollView->visibleContentRect().center();
    PDFPageScrollView *page = currPageViewOfPoint(middle);
    PDFPageView *V = page ? page->imageView() : nullptr;
    if (!V || V->pageNo() <= 0)
        return std::nullopt;
    // The point is converted from view to page coordinates, the form insertBlankCvtPos() expects.
    return std::pair{int(V->pageNo()), V->viewToCvt(pagePointOf(V, middle))};
}

bool BookViewController::canInsertBlankAtViewMiddle() const
{
    // Blank space can be inserted from here only in layout 0, the same layout in which
    // refreshBlankDragLayers() shows handles.
    if (!m_pdfViewHandle || m_pageLayout != 0 || !isNoteEditable(QString()))
        return false;
    const auto at = pageAtViewMiddle();
    return at && !m_pm.isPageNoBlank(at->first);
}

bool BookViewController::insertBlankAtViewMiddle()
{
    // Checked again at the moment of use, since the view may have scrolled since the command was
    // enabled. This refusal shows no message; only a failed insertion does.
    if (!canInsertBlankAtViewMiddle())
        return false;
    const auto at = pageAtViewMiddle();
    if (at && insertBlankCvtPos(at->first, at->second))
        return true;
    // Too near the page's top or bottom edge, or the page is split already at that height.
    showHud(tr("No writing space fits here: scroll the page so its middle meets the view's."), 2.0);
    return false;
}

bool BookViewController::tapBlankIndexCvtPos(int pageNo, long long index, QPointF pos)
{
    int target = 0;
    bool collapse = false;
    if (m_pm.isPageNoBlank(pageNo)) {
        // A blank that can be tapped is on screen and therefore open, so the menu offers to
        // collapse it.
        target = pageNo;
        collapse = true;
    } else {
        target = blankNearPoint(pageNo, pos);
        // The first item says what it does: a space still open at this place collapses.
        for (const BlankEntry &b : m_pm.blanks)
            if (b.pageNo == pageNo && b.shownPageNos().contains(target))
                collapse = b.isOpen();
    }
    if (!target)
        return false;
    PDFPageView *image = nullptr;
    for (PDFPageScrollView *p : visiblePages()) {
        // Page number and slot index must both match, so the menu is placed on the slot that was
        // tapped even if the same page number is on screen more than once.
        if (p->imageView() && p->imageView()->pageNo() == pageNo && p->imageView()->index() == index)
            image = p->imageView();
    }
    if (!image || !isNoteEditable(QString()))
        return false;
    const QPointF inImage = image->cvtToView(pos);
    const QPointF anchor = image->mapTo(m_pagingScrollView, inImage.toPoint());
    QList<PopupActionMenuItemPtr> items;
    // The menu can outlive this controller. The QPointer turns null when the controller is
    // destroyed, and the actions then do nothing.
    QPointer<BookViewController> self(this);
    auto toggle = PopupActionMenuItem::itemWithTitleTargetAction(
        collapse ? tr("Collapse") : tr("Expand"), this, [self, target](PopupActionMenuItemView *) {
            if (self)
                self->toggleBlankOfPageNo(target);
        });
    auto remove = PopupActionMenuItem::itemWithTitleTargetAction(
        tr("Delete"), this, [self, target](PopupActionMenuItemView *) {
            if (self)
                self->removeBlankOfPageNo(target);
        });
    items << toggle << remove;
    auto *menu = new PopupActionMenu(items);
    menu->setAccessibleName(QStringLiteral("Blank space menu"));
    // The menu points at a 10 by 10 square centred on the tap: a tap at (200, 300) gives (195,
    // 295, 10, 10).
    menu->showInView(m_pagingScrollView, QRectF(anchor.x() - 5, anchor.y() - 5, 10, 10), true);
    return true;
}

void BookViewController::toggleBlankOfPageNo(int blankPageNo)
{
    // A stroke still held by the handwriting layer counts as writing in the space: stored
    // first, it keeps the space from being taken for empty, and its page is still on screen.
    savePendingPageDrawings();
    // White space in use (a drawing, or a note that is more than an empty page note) is kept
    // collapsed; empty white space goes. Pages not on screen are kept.
    const auto used = [this](int n) {
        PDFPageScrollView *page = pageViewOfPageNo(n);
        if (!page || !page->imageView())
            return true;
        PDFPageView *image = page->imageView();
        if (image->drawingObj().isValid() && !image->drawingObj().isNull())
            return true;
        for (QlBookNote *note : image->bookNotes()) {
            if (!note)
                continue;
            // A note that is neither an annotation nor a contents entry counts as use by its mere
            // presence. The other kinds count only when they hold text or highlights, tested next.
            if (!note->annotation() && !note->toc())
                return true;
            if (!note->notes().isEmpty() || !note->highlights().isEmpty())
                return true;
        }
        return false;
    };
    m_pm.pageCount = maxOriginalPageNo();
    // The result is the page that contains the blank, or 0 when nothing changed, in which case no
    // page needs a new split.
    const int host = m_pm.toggleBlank(blankPageNo, used);
    if (host)
        refreshBlanksOfPageNo(host);
}

void BookViewController::removeBlankOfPageNo(int blankPageNo)
{
    // Stored first, the strokes on the space go with its notes in the same step, so Undo
    // brings them back; left pending they would be stored later on a page that is gone.
    savePendingPageDrawings();
    // The removed entry is kept because the map can no longer tell which pages it showed, and the
    // note deletion below needs their numbers.
    const std::optional<BlankEntry> gone = m_pm.removeBlank(blankPageNo);
    if (!gone)
        return;
    ReaderStore &store = ReaderStore::shared();
    store.beginUndoGroup(QStringLiteral("pageEditGroup"),
                         {{QStringLiteral("topicid"), m_currTopicId},
                          {QStringLiteral("bookmd5"), m_currentBookMd5}});
    refreshBlanksOfPageNo(gone->pageNo);
    // Every page the blank showed loses its notes, not only the one the menu was opened on.
    const int deleted = store.deleteNotesOfPages(m_currTopicId, m_currentBookMd5, gone->shownPageNos());
    store.save();
    store.endUndoGroup();
    // Posted after the undo group is closed, so listeners that reload find the finished state. If
    // no note was deleted there is nothing for them to reload.
    if (deleted > 0)
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("RefreshAfterDBChange"), this, {{QStringLiteral("topicid"), m_currTopicId}});
}

void BookViewController::getBlankHeight(int blankPageNo, double *height, double *offset) const
{
    *height = 0;
    *offset = 0;
    // Only white space is looked up; region blanks are passed over. Any other number leaves both
    // results at 0. Both pointers must be valid, as they are written without a test.
    for (const BlankEntry &b : m_pm.blanks) {
        if (!b.region && b.blankPageNo == blankPageNo) {
            *height = b.blankHeight;
            *offset = b.blankOffset;
            return;
        }
    }
}

void BookViewController::changeBlankHeight(int blankPageNo, double height, double offset)
{
    if (!m_pm.isPageNoWhiteBlank(blankPageNo))
        return;
    // Dragging white space below 12 units acts as a toggle and the new height is not stored: 11.9
    // toggles, 12 is kept as a height.
    if (height < 12) {
        toggleBlankOfPageNo(blankPageNo);
        return;
    }
    const int host = m_pm.setBlankHeight(blankPageNo, height, offset);
    // The split is made without storing, then the next call stores once and leaves the screen
    // alone, because refreshPages() follows explicitly.
    refreshBlanksOfPageNoSave(host, false);
    saveBookPageMapSave(false, true);
    // Every slot below the blank moves: the pages are laid out again from scratch.
    refreshPages();
    refreshBlankDragLayers();
}

void BookViewController::changeBlankHeightTopTranslationBottomTranslation(int blankPageNo,
                                                                         double top, double bottom)
{
    // Neighbouring pages of the lending document: through its open view when the reader holds
    // one, else read from its file.
    const auto lending = [this](const QString &md5, int pageNo) -> std::optional<BookPageMap::LendingPage> {
        BookPageMap::LendingPage page;
        if (const auto lender = m_linkBookMap.value(md5)) {
            double x = 0, y = 0, w = 0, h = 0;
            // The engine calls report success with 0. If any of them fails, or the page is out of
            // range, control falls through to reading the file.
            if (PDF_GetPageCount(lender->view(), &page.pageCount) == 0 && pageNo >= 1
                && pageNo <= page.pageCount
                && PDF_GetPageMediaRect(lender->view(), pageNo, &x, &y, &w, &h) == 0) {
                page.mediaRect = QRectF(x, y, w, h);
                page.rotation = PDF_GetPageRotation(lender->view(), pageNo);
                return page;
            }
        }
        const QVector<PdfPageEditor::PageInfo> pages =
            PdfPageEditor::pages(ReaderStore::shared().bookPath(md5));
        if (pageNo < 1 || pageNo > pages.size())
            return std::nullopt;
        // Page numbers start at 1 and the list at 0. The count is set again here, since a failed
        // attempt through the view may have left another value in it.
        const PdfPageEditor::PageInfo &info = pages.at(pageNo - 1);
        page.pageCount = int(pages.size());
        page.mediaRect = QRectF(info.x, info.y, info.width, info.height);
        page.rotation = info.rotation;
        return page;
    };
    // Moving the edges can affect more than one host page, so each is split again before the
    // single save. An empty list means the drag changed nothing.
    const QList<int> hosts = m_pm.moveRegionEdges(blankPageNo, top, bottom, lending);
    if (hosts.isEmpty())
        return;
    for (int host : hosts)
        refreshBlanksOfPageNoSave(host, false);
    saveBookPageMapSave(false, true);
    verifyLinkBookMap();
    refreshPages();
    refreshBlankDragLayers();
}

// ---- Page drawings ----

void BookViewController::saveBookSketch(bool beforeChange)
{
    // Drops a save that is still waiting, since this call does its work now and a later run would
    // only repeat it.
    DelayedCall::cancel(this, QStringLiteral("saveBookSketch"));
    if (!m_pdfViewHandle)
        return;
    for (PDFPageScrollView *p : visiblePages())
        p->saveBookSketchDrawing(beforeChange, QVariant());
}

void BookViewController::clearBookSketch()
{
    // Nothing is erased here: the visible pages save their drawings with beforeChange set.
    saveBookSketch(true);
}

void BookViewController::savePendingPageDrawings()
{
    saveBookSketch();
    // The ink layer is closed only when it holds strokes, so an idle handwriting session stays
    // open.
    if (m_inkLayer && !m_inkLayer->drawActionList().isEmpty())
        closeHighlightEdit(true);
}

void BookViewController::docSaveSketch(const Notification &n)
{
    // The sender's own pages already show the drawing. Reloading is for other readers that have
    // the same book open in the same notebook.
    if (n.object == this || !m_pdfViewHandle)
        return;
    if (n.userInfo.value(QStringLiteral("topicid")).toString() != m_currTopicId
        || n.userInfo.value(QStringLiteral("bookmd5")).toString() != m_currentBookMd5)
        return;
    // A missing page number reads as 0, which reloads every visible page.
    const int pageNo = n.userInfo.value(QStringLiteral("pageNo")).toInt();
    for (PDFPageScrollView *p : visiblePages()) {
        if (p->imageView() && (pageNo == 0 || p->imageView()->pageNo() == pageNo))
            p->loadBookSketch();
    }
}

void BookViewController::saveBookSketchDrawingRefused()
{
    // The message explains a read-only notebook only; when the notes are editable the refusal
    // stays silent.
    if (isNoteEditableInBookView(QString()))
        return;
    showHud(tr("This notebook is read-only: the drawing was not kept."), 2.0);
}

// ---- Drag handles of blank space ----

void BookViewController::refreshBlankDragLayers(QRectF drag)
{
    // Rebuilds all handles from the visible pages. A non-empty drag is the dragged page's present
    // rect in zoom view coordinates, used to shift handles before the pages are laid out again.
    if (!m_verticalZoomView)
        return;
    if (!m_blankHandles) {
        m_blankHandles = new BlankHandleOverlay(m_verticalZoomView);
        m_blankHandles->setObjectName(QStringLiteral("blankHandles"));
    }
    m_blankHandles->handles.clear();
    if (m_pageLayout == 0 && m_pdfViewHandle) {
        for (PDFPageScrollView *page : visiblePages()) {
            PDFPageView *image = page->imageView();
            if (!image)
                continue;
            const auto inZoom = [&](QRectF r) {
                return QRectF(image->mapTo(m_verticalZoomView, r.topLeft().toPoint()),
                              image->mapTo(m_verticalZoomView, r.bottomRight().toPoint()));
            };
            const QRectF P = inZoom(image->rect());
            for (bool top : {true, false}) {
                QRectF R = top ? image->blankDragRectTop() : image->blankDragRectBottom();
                if (R.isEmpty())
                    continue;
                R = inZoom(R);
                // A neighbour is recognised by the edge it shares with the drag rect. With a page
                // at top 100 and height 400 and a drag rect at top 100 and height 460, the bottom
                // handle moves down by 60; with a shared bottom edge the top handle moves up
                // instead.
                if (!drag.isEmpty()) {
                    if (!top && P.top() == drag.top())
                        R.translate(0, drag.height() - P.height());
                    if (top && P.bottom() == drag.bottom())
                        R.translate(0, -(drag.height() - P.height()));
                }
                R.adjust(4, 4, -4, -4);
                BlankHandleOverlay::Handle h;
                // The bar is 4 high and lies on the outer side of the shrunken rect. From (0, 0,
                // 100, 30) the adjustment leaves (4, 4, 92, 22), so the top bar spans y 4 to 8 and
                // the bottom bar 22 to 26.
                h.bar = top ? QRectF(R.x(), R.y(), R.width(), 4) : QRectF(R.x(), R.bottom() - 4, R.width(), 4);
                h.edge = top ? QLineF(P.topLeft(), P.topRight()) : QLineF(P.bottomLeft(), P.bottomRight());
                m_blankHandles->handles << h;
            }
        }
    }
    QColor tint = AppDelegate::themeColor(QlTheme::Role::Tint);
    tint.setAlphaF(0.8);
    m_blankHandles->color = tint;
    // Size, visibility and stacking are renewed on each call: the view may have been resized, and
    // page widgets added since would otherwise cover the overlay.
    m_blankHandles->setGeometry(m_verticalZoomView->rect());
    m_blankHandles->setVisible(!m_blankHandles->handles.isEmpty());
    m_blankHandles->raise();
    m_blankHandles->update();
}

QList<QRectF> BookViewController::blankDragBars() const
{
    QList<QRectF> out;
    // isHidden() asks about the overlay's own state, so the bars are still reported while a parent
    // window is not on screen. With no handles the overlay is hidden and the list is empty.
    if (m_blankHandles && !m_blankHandles->isHidden()) {
        for (const BlankHandleOverlay::Handle &h : m_blankHandles->handles)
            out << h.bar;
    }
    return out;
}
