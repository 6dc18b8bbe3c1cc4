// SPDX-License-Identifier: AGPL-3.0-or-later
// The lasso and the scratch. A lasso drawn (or tapped corner by corner) around a region of one
// or more visible pages becomes one image excerpt cut to the lasso's shape; the scratch wipes
// the study blur off the pages along the pointer. The old picture of a re-cut excerpt stays in
// the notebook: undo brings it back, and the unused-media clean-up takes it when nothing
// names it any more.
#include "reader/BookViewController.h"
#include "reader/QlUIBookScrollView.h"
#include "reader/ReaderPng.h"
#include "reader/ReaderServices.h"

#include <app/AppDelegate.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <engine/facade/PdfObjCAPI.h>
#include <ink/InkOverlays.h>
#include <ink/VectorRenderer.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <pageview/AreaCut.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/LargeImage.h>
#include <platform/foundation/NotificationCenter.h>

#include <QPointer>
#include <QPainterPath>

#include <cmath>
#include <optional>
#include <vector>

namespace {

QPointF lassoMap(const QWidget *from, const QWidget *to, QPointF p)
{
    if (!from || !to)
        return p;
    return to->mapFromGlobal(from->mapToGlobal(p));
}

double lassoPageZoom(const PDFPageView *v)
{
    return v && v->pageSize().width() > 0 ? v->width() / v->pageSize().width() : 1.0;
}

// The bounds of points (QRectF::united skips the empty rectangles of single points).
QRectF pointBounds(const QVector<QPointF> &points)
{
    if (points.isEmpty())
        return {};
    double x0 = points.first().x(), x1 = x0, y0 = points.first().y(), y1 = y0;
    for (const QPointF &p : points) {
        x0 = std::min(x0, p.x());
        x1 = std::max(x1, p.x());
        y0 = std::min(y0, p.y());
        y1 = std::max(y1, p.y());
    }
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

} // namespace

LassoView *BookViewController::lassoView() const
{
    return static_cast<LassoView *>(m_lassoOverlay.data());
}

ScratchView *BookViewController::scratchView() const
{
    return static_cast<ScratchView *>(m_scratchOverlay.data());
}

// ---- Path flattening ----

QVector<QPointF> BookViewController::flattenPath(const QPainterPath &path)
{
    QVector<QPointF> out;
    QPointF last;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo() || e.isLineTo()) {
            out << QPointF(e);
            last = QPointF(e);
            continue;
        }
        // A cubic: this element and the next two data points.
        if (e.type == QPainterPath::CurveToElement && i + 2 < path.elementCount()) {
            const QPointF c1(e), c2(path.elementAt(i + 1)), end(path.elementAt(i + 2));
            const int n = int(std::floor(QLineF(last, end).length() / 10));
            if (n > 0) {
                for (int k = 0; k <= n; ++k) {
                    const double t = double(k) / n, u = 1 - t;
                    out << u * u * u * last + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * end;
                }
            } else {
                out << c1 << c2 << end;
            }
            last = end;
            i += 2;
        }
    }
    return out;
}

double BookViewController::polygonArea(const QVector<QPointF> &points)
{
    double sum = 0;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const QPointF a = points.at(i), b = points.at((i + 1) % points.size());
        sum += a.x() * b.y() - a.y() * b.x();
    }
    return std::abs(sum) / 2;
}

// ---- The lasso gesture ----

void BookViewController::handleLassoGesture(GestureRecognizer *g)
{
    if (!g || !m_pagingScrollView)
        return;
    using State = GestureRecognizer::State;
    const QPointF L = gestureLocation(g, m_pagingScrollView);
    switch (g->state()) {
    case State::Began:
        lassoBegan(L);
        break;
    case State::Changed:
        lassoMoved(L);
        break;
    case State::Ended:
        if (m_lassoPanChanged)
            endLasso();
        break;
    case State::Cancelled:
    case State::Failed:
        if (m_lassoPanChanged)
            cancelLasso();
        break;
    default:
        break;
    }
}

bool BookViewController::lassoPageTest(QPointF widgetPoint) const
{
    PDFPageScrollView *page = currPageViewOfPoint(contentPoint(widgetPoint));
    if (!page)
        return false;
    const long long index = (long long)page->index();
    return std::abs(index - m_startLassoIndex)
           >= std::abs(pageNoFromIndex(index) - pageNoFromIndex(m_startLassoIndex));
}

void BookViewController::lassoBegan(QPointF widgetPoint)
{
    ReaderDocumentPane *pane = ReaderHosts::pane(this);
    if (pane)
        pane->endSideNoteEdit();
    m_lassoPanStart = widgetPoint;
    m_lassoPanChanged = false;
    if (!m_lassoPoints.isEmpty()) {
        // A lasso built by taps is open: the press adds a corner.
        if (lassoPageTest(widgetPoint))
            appendLassoPoint(widgetPoint);
        return;
    }
    postActiveReader();
    PDFPageScrollView *page = currPageViewOfPoint(contentPoint(widgetPoint));
    m_startLassoIndex = page ? (long long)page->index() : m_currPageIndex;
    appendLassoPoint(widgetPoint);
}

void BookViewController::lassoMoved(QPointF widgetPoint)
{
    if (lassoPageTest(widgetPoint))
        appendLassoPoint(widgetPoint);
    if (QLineF(widgetPoint, m_lassoPanStart).length() > 16)
        m_lassoPanChanged = true;
}

void BookViewController::appendLassoPoint(QPointF widgetPoint)
{
    if (!lassoView() && m_pagingScrollView) {
        auto *overlay = new LassoView(m_pagingScrollView->rect(), m_pagingScrollView);
        overlay->setObjectName(QStringLiteral("lassoView"));
        overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
        overlay->show();
        overlay->raise();
        m_lassoOverlay = overlay;
    }
    if (m_lassoPoints.isEmpty())
        lassoView()->beginScribble(widgetPoint);
    else
        lassoView()->appendScribble(widgetPoint);
    m_lassoPoints << widgetPoint;
}

void BookViewController::endLasso()
{
    if (ReaderDocumentPane *pane = ReaderHosts::pane(this))
        pane->showBar(true);
    const QVector<QPointF> points(m_lassoPoints.begin(), m_lassoPoints.end());
    if (lassoView())
        lassoView()->endScribble();
    m_lassoPoints.clear();
    delete lassoView();
    if (points.size() > 2)
        createLassoFromPointsMinArea(points, 1000);
}

void BookViewController::cancelLasso()
{
    if (!lassoView() && m_lassoPoints.isEmpty())
        return;
    if (ReaderDocumentPane *pane = ReaderHosts::pane(this))
        pane->showBar(true);
    if (lassoView())
        lassoView()->clearScribble();
    delete lassoView();
    m_lassoPoints.clear();
}

// ---- Lasso to excerpt ----

bool BookViewController::createLassoFromPointsMinArea(const QVector<QPointF> &path, double minArea)
{
    // 1-3.
    QVector<QPointF> points = path;
    if (points.size() > 100)
        points = VectorRenderer().simplify(points, 0.7f, true);
    if (minArea > polygonArea(points))
        return false;
    if (!isNoteEditable(QString()))
        return false;
    auto tool = QlModelTool::globalInstance();
    if (!tool || !m_pdfViewHandle)
        return false;
    // The pages under the lasso's bounds, in page-index order, and the lasso's piece of each.
    const QRectF B = pointBounds(path);
    QList<PDFPageScrollView *> pages = visiblePages();
    std::sort(pages.begin(), pages.end(),
              [](PDFPageScrollView *a, PDFPageScrollView *b) { return a->index() < b->index(); });
    long long anchorIndex = 0;
    int anchorPage = 0;
    QPointer<PDFPageView> anchorView;
    QRectF anchorRect;
    int firstPage = 0, lastPage = 0;
    QVariantList selList;
    QString polygon;
    for (PDFPageScrollView *container : std::as_const(pages)) {
        PDFPageView *P = container->imageView();
        if (!P)
            continue;
        const double z = lassoPageZoom(P);
        const QRectF inP = QRectF(lassoMap(m_pagingScrollView, P, B.topLeft()) / z,
                                  lassoMap(m_pagingScrollView, P, B.bottomRight()) / z)
                               .normalized();
        const QRectF shown = QRectF(lassoMap(container, P, QPointF(0, 0)) / z, QSizeF(container->size()) / z)
                                 .intersected(P->bounds());
        if (!inP.intersects(shown))
            continue;
        const QRectF C = P->viewRectToCvt(inP.intersected(shown));
        const int pageNo = int(P->pageNo());
        const long long index = (long long)P->index();
        if (!anchorView) {
            anchorView = P;
            anchorRect = C;
            anchorIndex = index;
            anchorPage = firstPage = lastPage = pageNo;
        }
        if (std::abs(index - anchorIndex) < std::abs(pageNo - anchorPage))
            continue;
        firstPage = std::min(firstPage, pageNo);
        lastPage = std::max(lastPage, pageNo);
        polygon += QStringLiteral(",%1,%2").arg(pageNo).arg(points.size());
        QVariantList outline;
        for (const QPointF &p : std::as_const(points)) {
            const QPointF cvt = P->viewToCvt(lassoMap(m_pagingScrollView, P, p) / z);
            polygon += QString::asprintf(",%lf,%lf", cvt.x(), cvt.y());
            outline << cvt;
        }
        // The piece carries the lasso's outline on its page, so that its picture is cut to it.
        selList << QVariantMap{{QStringLiteral("rect"), C}, {QStringLiteral("pageNo"), pageNo},
                               {QStringLiteral("path"), outline}};
    }
    // (Without a document no excerpt can be made either.)
    if (!anchorView || !m_book)
        return true;
    // 8-9 come first: the picture of every page's piece, cut to the lasso's bounds, and its
    // mask are drawn on threads of their own while the excerpt is made and placed (what the
    // cut reads from the notebook is read here), and each piece's picture is encoded as soon
    // as it is drawn, while the next is.
    const std::unique_ptr<PdfObjCAPI> api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle);
    QVariantList newLst;
    areacut::Prepared prepared = areacut::prepare(
        selList, tool->getAnnotationHighlightsInPages(m_currTopicId, m_book->md5, firstPage, lastPage), &newLst,
        api.get(), currBookMd5Real(), m_currTopicId, tool.get());
    const int pieceCount = int(prepared.pieces.size());
    auto pieces = std::make_shared<std::vector<ReaderPng::Encoding>>(size_t(pieceCount));
    areacut::Drawing cutWork = areacut::begin(
        std::move(prepared), PdfObjCAPI::initWithViewHandle(m_pdfViewHandle),
        [pieces, pieceCount](int i, const QVariantMap &piece) {
            // A piece with a mask is never joined as it stands: the stacked picture is encoded.
            if (piece.contains(QStringLiteral("mask")))
                return;
            (*pieces)[size_t(i)] =
                ReaderPng::beginPiece(piece.value(QStringLiteral("image")).value<QImage>(), 2, i == pieceCount - 1);
        });

    QlUndoManager *undo = QlUndoManager::sharedInstance();
    bool groupOpen = false;
    if (undo) {
        undo->beginUndoGroup(QStringLiteral("newPencilHighlight"), {{QStringLiteral("topicid"), m_currTopicId}});
        groupOpen = true;
    }
    // The excerpt's picture is the lasso's: the area excerpt made first gets none, and it is
    // saved once, with its picture, below.
    std::optional<PDFPageView::OwnExcerptPicture> ownPicture(std::in_place);
    m_lockRefreshUserLayer = true;
    tool->lockSave();
    QlBookNote *note = highlightWithRectPageNo(anchorRect, anchorPage);
    tool->unlockSave();
    m_lockRefreshUserLayer = false;
    if (!note) {
        ownPicture.reset();
        if (groupOpen)
            undo->endUndoGroup();
        return true;
    }
    // 6-7.
    if (api) {
        const PDF_Selection sel = api->rectFromSelection(selList);
        auto samePos = [](const QString &pos, double x, double y) {
            const QStringList parts = pos.split(QLatin1Char(','));
            return parts.size() >= 2 && parts.at(0).toFloat() == float(x) && parts.at(1).toFloat() == float(y);
        };
        const bool same = note->startpage().toInt() == sel.startPage && samePos(note->startpos(), sel.startX, sel.startY)
                          && note->endpage().toInt() == sel.endPage && samePos(note->endpos(), sel.endX, sel.endY);
        if (!same) {
            note->setStartpage(sel.startPage);
            note->setEndpage(sel.endPage);
            note->setStartpos(QString::asprintf("%f,%f", sel.startX, sel.startY));
            note->setEndpos(QString::asprintf("%f,%f", sel.endX, sel.endY));
        }
    }
    note->setStartpos(note->startpos() + polygon);
    QVariantMap data = note->userData().toMap();
    for (const char *key : {"selLst", "attributedText", "hasTextCoords", "maskRangeList"})
        data.remove(QLatin1String(key));
    note->setUserData(data);
    for (PDFPageScrollView *container : visiblePages())
        if (PDFPageView *v = container->imageView())
            v->refreshUserLayer();
    QList<QVariantMap> drawn = areacut::finish(cutWork);
    struct Encoded
    {
        QByteArray png;
        QString hash;
    };
    auto hashed = [](QByteArray png) {
        Encoded e{std::move(png), {}};
        if (!e.png.isEmpty())
            e.hash = QlDocIdentity::dataMD5(e.png);
        return e;
    };
    // Pieces as wide as each other, without masks and not scaled down to fit are the picture
    // as they stand: their joined encodings are its file, and its pixels are never stacked.
    int width = -1, height = 0;
    bool plain = !drawn.isEmpty();
    for (const QVariantMap &piece : std::as_const(drawn)) {
        const QImage g = piece.value(QStringLiteral("image")).value<QImage>();
        plain = plain && !g.isNull() && !piece.contains(QStringLiteral("mask")) && (width < 0 || g.width() == width);
        width = g.width();
        height += g.height();
    }
    plain = plain && height < 8192;
    QByteArray joined = plain ? ReaderPng::finishPieces(*pieces) : QByteArray();
    QSize imageSize(width, height);
    QVariantMap made;
    Encoded mask;
    if (!plain || joined.isEmpty()) {
        // The pieces' own encodings go unused: their helpers stop before the stack is encoded.
        pieces->clear();
        made = areacut::stack(drawn);
        const QImage image = made.value(QStringLiteral("image")).value<QImage>();
        imageSize = image.size();
        joined = ReaderPng::encode(image);
        mask = hashed(ReaderPng::encode(made.value(QStringLiteral("mask")).value<QImage>()));
    }
    const Encoded picture = hashed(std::move(joined));
    const QByteArray &png = picture.png;
    if (!png.isEmpty()) {
        const QString &hash = picture.hash;
        QVariantMap newPic{{QStringLiteral("paint"), hash},
                           {QStringLiteral("size"), QSizeF(imageSize)},
                           {QStringLiteral("selLst"), newLst}};
        const QByteArray &maskPng = mask.png;
        if (!maskPng.isEmpty()) {
            const QString &maskHash = mask.hash;
            tool->setMediaForHash(maskPng, maskHash, QlModelTool::CacheCopy::InBackground);
            newPic.insert(QStringLiteral("mask"), maskHash);
        }
        tool->setMediaForHash(png, hash, QlModelTool::CacheCopy::InBackground);
        note->setHighlight_pic(newPic);
        note->updateMediaList();
    }
    ownPicture.reset();
    // The cut pictures are let go of on the release thread: handing megabytes of pixels back
    // cost the main thread a millisecond. Each is taken out of its map first, so that it is the
    // last copy when it is handed over.
    auto letGo = [](QVariantMap &piece) {
        for (const QString &key : {QStringLiteral("image"), QStringLiteral("mask")}) {
            QImage image = piece.take(key).value<QImage>();
            LargeImage::releaseOnWorker(std::move(image));
        }
    };
    letGo(made);
    for (QVariantMap &piece : drawn)
        letGo(piece);
    // No picture cut (nothing rendered): the excerpt keeps its area picture.
    if (png.isEmpty() && anchorView)
        anchorView->calcSelList(note);
    if (groupOpen)
        undo->endUndoGroup();
    tool->savedb();
    // 12-13.
    if (m_disablePopupMenu)
        setPdfFocusNote(note);
    else
        setPdfFocusNoteAndOpenContextMenu(note);
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("ReloadDigestNotes"), this,
        {{QStringLiteral("note"), QVariant::fromValue(note)}, {QStringLiteral("command"), QStringLiteral("modify")}});
    scheduleRefreshHighlights(100);
    return true;
}

// ---- Scratch ----

void BookViewController::handleScratchGesture(GestureRecognizer *g)
{
    if (!g)
        return;
    using State = GestureRecognizer::State;
    switch (g->state()) {
    case State::Began: {
        QWidget *root = view() && AppDelegate::sharedInstance() ? AppDelegate::sharedInstance()->rootView(view()->window())
                                                                : nullptr;
        if (!root && view())
            root = view()->window();
        if (!root)
            return;
        const QPointF at = g->locationInView(scratchView() ? static_cast<QWidget *>(scratchView()) : root);
        if (scratchView()) {
            scratchView()->appendScratch(at);
            return;
        }
        postActiveReader();
        const QRect frame(view()->mapTo(root, QPoint(0, 0)), view()->size());
        auto *overlay = new ScratchView(frame, root);
        overlay->setLineWidth(m_blurWidth);
        overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
        overlay->show();
        overlay->raise();
        m_scratchOverlay = overlay;
        overlay->beginScratch(g->locationInView(overlay));
        break;
    }
    case State::Changed:
        if (scratchView()) {
            scratchView()->appendScratch(g->locationInView(scratchView()));
            updateScratch();
        }
        break;
    case State::Ended:
        endScratch();
        break;
    case State::Cancelled:
    case State::Failed:
        cancelScratch();
        break;
    default:
        break;
    }
}

void BookViewController::updateScratch()
{
    if (!scratchView())
        return;
    const QVector<QPointF> points = flattenPath(scratchView()->path());
    if (points.isEmpty())
        return;
    QRectF bounds = pointBounds(points);
    const double w = scratchView()->lineWidth();
    bounds.adjust(-w, -w, w, w);
    for (PDFPageScrollView *container : visiblePages()) {
        PDFPageView *P = container->imageView();
        if (!P)
            continue;
        const double z = lassoPageZoom(P);
        const QRectF inP(lassoMap(scratchView(), P, bounds.topLeft()) / z, lassoMap(scratchView(), P, bounds.bottomRight()) / z);
        if (!inP.normalized().intersects(P->bounds()))
            continue;
        QList<QPointF> onPage;
        onPage.reserve(points.size());
        for (const QPointF &p : points)
            onPage << lassoMap(scratchView(), P, p) / z;
        P->clearPathOnBlurImageWidth(onPage, w / z);
    }
}

void BookViewController::endScratch()
{
    if (!scratchView())
        return;
    if (ReaderDocumentPane *pane = ReaderHosts::pane(this))
        pane->showBar(true);
    scratchView()->endScratch();
    updateScratch();
    delete scratchView();
}

void BookViewController::cancelScratch()
{
    if (!scratchView())
        return;
    if (ReaderDocumentPane *pane = ReaderHosts::pane(this))
        pane->showBar(true);
    scratchView()->clearScratch();
    delete scratchView();
}
