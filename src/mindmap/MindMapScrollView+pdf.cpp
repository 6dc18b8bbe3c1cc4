// SPDX-License-Identifier: AGPL-3.0-or-later
// Drawing the map into a painter and onto a PDF page with note links over the badges.
#include "MindMapScrollView.h"
#include "MindMapCanvas.h"
#include "MindMapTiledLayer.h"

#include <app/AppDelegate.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <engine/fitz/PdfUriLinks.h>

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <vector>

namespace mindmap {

// Paints the part of the map that the view shows at its present zoom and scroll position. The
// painter's state is restored afterwards.
void MindMapScrollView::drawToContext(QPainter *painter)
{
    MindMapTiledViewCV *tiled = m_canvas->tiledView();
    if (!painter || !tiled)
        return;
    painter->save();
    const double z = m_inner->zoomScale();
    const QPointF offset = m_inner->contentOffset();
    painter->translate(-offset);
    painter->scale(z, z);
    // The view's rectangle in canvas units, the inverse of the transform above: at zoom 0.5 and
    // offset (200, 100), a view of 800 by 600 gives (400, 200) and 1600 by 1200. A zoom of 0 gives
    // an empty rectangle instead of a division by zero.
    const QRectF clip = z > 0 ? QRectF(offset / z, QSizeF(width(), height()) / z) : QRectF();
    tiled->mapLayer().publishScene();
    tiled->mapLayer().drawInContext(*painter, clip, 0, true);
    painter->restore();
}

// Joins the trees of the visible roots with the bounds of the ink. The result is empty for a map
// with neither, and renderToPDFFile() then falls back to the visible area.
QRectF MindMapScrollView::wholeMapRect() const
{
    QRectF bounds;
    for (const NodePtr &n : m_canvas->notes())
        if (!n->parentNote() && !n->flags().hidden)
            bounds = bounds.united(n->allBounds());
    if (auto drawing = m_canvas->tiledView() ? m_canvas->tiledView()->mapLayer().drawing()
                                             : nullptr)
        if (!drawing->strokes().isEmpty())
            bounds = bounds.united(drawing->bounds());
    return bounds;
}

// Writes the map as one PDF page and then adds the note links to the finished file. Returns -1
// when there is no tiled view, path or page size or the file cannot be written to, otherwise the
// result of adding the links. The selection is cleared on the way.
int MindMapScrollView::renderToPDFFile(const QString &path, const QSizeF &pageSize)
{
    MindMapTiledViewCV *tiled = m_canvas->tiledView();
    if (!tiled || path.isEmpty() || pageSize.isEmpty())
        return -1;
    // The page shows the stored ink as it is now, read at once rather than on the worker.
    loadMapSketchWithSync(true);
    // The page shows every node's text: none is left at its estimated height.
    measureEveryNode();
    // The page frames the whole map with 100 units of margin, whatever the view's own zoom
    // and scroll locks: the view itself is not moved.
    m_canvas->setSelViewLst({});
    // Measured after the ink is loaded and the nodes have their real heights, as both change the
    // bounds.
    QRectF bounds = wholeMapRect();
    if (bounds.isEmpty())
        bounds = visibleCanvasRect();
    bounds.adjust(-100, -100, 100, 100);
    // The smaller ratio makes the whole map fit, and origin centres it in the other direction.
    // Bounds of 1200 by 700 on a page of 600 by 800 give a scale of 0.5 and an origin of (0, 225).
    const double scale = std::min(pageSize.width() / bounds.width(),
                                  pageSize.height() / bounds.height());
    const QPointF origin((pageSize.width() - bounds.width() * scale) / 2,
                         (pageSize.height() - bounds.height() * scale) / 2);
    // Repeats in numbers the transform set on the painter below. The two must change together, or
    // the links no longer lie on their badges.
    auto toPage = [&](const QRectF &r) {
        return QRectF(origin + (r.topLeft() - bounds.topLeft()) * scale, r.size() * scale);
    };

    AppDelegate *app = AppDelegate::sharedInstance();
    // The earlier value is put back on both ways out, so a rendering that was already under way
    // keeps its flag.
    const bool wasRendering = app && app->pdfRendering();
    if (app)
        app->setPdfRendering(true);
    {
        // The writer lives in this block so that the file is finished before PDF_AddUriLinks()
        // opens it.
        QPdfWriter writer(path);
        // At 72 dots per inch a painter unit equals a point, the unit of pageSize, so the scale
        // computed above holds for drawing and links alike.
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(pageSize, QPageSize::Point),
                                         QPageLayout::Portrait, QMarginsF()));
        writer.setCreator(QStringLiteral("Corvanelle"));
        QPainter painter;
        if (!painter.begin(&writer)) {
            if (app)
                app->setPdfRendering(wasRendering);
            return -1;
        }
        painter.translate(origin);
        painter.scale(scale, scale);
        painter.translate(-bounds.topLeft());
        tiled->mapLayer().publishScene();
        tiled->mapLayer().drawInContext(painter, bounds, 0, true);
        painter.end();
    }
    if (app)
        app->setPdfRendering(wasRendering);

    // Filled in pairs: the link at an index belongs to the rectangle at the same index. Hidden
    // nodes and nodes without an id or a badge get none.
    std::vector<PDFLinkRect> rects;
    std::vector<QByteArray> uris;
    for (const NodePtr &n : m_canvas->notes()) {
        if (n->noteid().isEmpty() || n->isHidden())
            continue;
        const QRectF badge = n->badgeFrame();
        if (badge.isEmpty())
            continue;
        const QRectF r = toPage(badge);
        rects.push_back({r.x(), r.y(), r.width(), r.height()});
        uris.push_back(QStringLiteral("corvanelle3app://note/%1").arg(n->noteid()).toUtf8());
    }
    // These pointers borrow the bytes in uris, so they are taken after that list is complete, and
    // it must outlive the call below.
    std::vector<const char *> uriPtrs;
    for (const QByteArray &u : uris)
        uriPtrs.push_back(u.constData());
    return PDF_AddUriLinks(path.toUtf8().constData(), 0, rects.data(), uriPtrs.data(),
                           int(rects.size()));
}

// ---- Waiting for the tiles ----

void MindMapScrollView::showRenderWait(QObject *asker)
{
    // Only a view inside this one (or no view) asks for this map's wait display.
    if (auto *view = qobject_cast<QWidget *>(asker); view && view != this && !isAncestorOf(view))
        return;
    // Plans the wait display and starts polling at once. If the tiles turn out to be finished
    // before the delay is over, the poll cancels the display and it does not appear.
    MindMapTiledViewCV *tiled = m_canvas->tiledView();
    const int delay = (tiled && tiled->isHidden()) || asker ? 200 : 1000;
    DelayedCall::perform(this, QStringLiteral("delayStartWaitHUD"), delay,
                         [this] { delayStartWaitHUD(); });
    DelayedCall::perform(this, QStringLiteral("checkTiledRendering"), 50,
                         [this] { checkTiledRendering(); });
}

void MindMapScrollView::checkTiledRendering()
{
    MindMapTiledViewCV *tiled = m_canvas->tiledView();
    const QDateTime last = tiled ? tiled->mapLayer().lastRenderDate() : QDateTime();
    // The drawing counts as finished when no render is running and the last one ended at least 300
    // ms ago, so a short pause between two renders does not end the wait. A valid date also
    // implies that tiled is not null.
    if (last.isValid() && tiled->mapLayer().renderRef() == 0 &&
        last.msecsTo(QDateTime::currentDateTimeUtc()) >= 300) {
        DelayedCall::cancel(this, QStringLiteral("delayStartWaitHUD"));
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("StopWaitHUD"),
                                                                  this);
        return;
    }
    DelayedCall::perform(this, QStringLiteral("checkTiledRendering"), 50,
                         [this] { checkTiledRendering(); });
}

void MindMapScrollView::delayStartWaitHUD()
{
    // The display is placed in the parent widget; a map without one shows none.
    if (QWidget *superview = parentWidget())
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("WaitHUD"), this,
            {{QStringLiteral("view"), QVariant::fromValue<QObject *>(superview)}});
}

void MindMapScrollView::refreshHotWords()
{
    // The nodes are updated first, then a single repaint covers them.
    for (const NodePtr &n : m_canvas->notes())
        n->refreshHotWords();
    if (m_canvas->tiledView())
        m_canvas->tiledView()->setNeedsDisplay();
}

} // namespace mindmap
