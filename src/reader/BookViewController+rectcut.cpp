// SPDX-License-Identifier: AGPL-3.0-or-later
// Rect cuts: a rectangle dragged over one page selects the pen strokes it meets; the selection
// is moved or scaled under its frame and written back once on release, erased, or turned into
// an area excerpt. The rect cut itself is never stored. Strokes here are vector strokes only.
#include "reader/BookViewController.h"
#include "reader/QlUIBookScrollView.h"
#include "reader/ReaderBoxFrames.h"
#include "reader/ReaderServices.h"

#include <app/AppDelegate.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <ink/VectorRenderer.h>
#include <model/QlBookNote.h>
#include <model/QlStrokeRecord.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/NotificationCenter.h>

#include <cmath>

namespace {

// A drag reaches handleCreateRectCut: its changes stretch a dashed guide, and its release gathers
// the strokes that meet the rectangle into m_editingRectCut, after which moveRectCut lays a resize
// frame over them. Taps and the frame's signals then lead to deleting, capturing or closing, while
// commitRectCutMove rewrites the strokes for a new rectangle and keeps the cut selected.
// m_editingRectCut holds copies of the strokes with their note ids, and the writers find a stroke
// again by comparing its copy with the note's current list. The copies therefore have to follow
// each write. Rectangles pass through content, page view and page coordinates, and strokes are
// tested and mapped in page coordinates.
const QString kCutUndo = QStringLiteral("sketchAnnotation");

QPointF cutMap(const QWidget *from, const QWidget *to, QPointF p)
{
    // Without both widgets there is nothing to convert between, so the point comes back unchanged.
    if (!from || !to)
        return p;
    // Going through global coordinates works for any two widgets, whether or not one contains the
    // other.
    return to->mapFromGlobal(from->mapToGlobal(p));
}

double cutPageZoom(const PDFPageView *v)
{
    // View pixels per page unit: a view 1200 wide showing a page 600 wide gives 2.0. A null view
    // or a page without width gives 1.0, which avoids dividing by zero.
    return v && v->pageSize().width() > 0 ? v->width() / v->pageSize().width() : 1.0;
}

bool cutPageInWindow(const PDFPageView *P)
{
    // A widget without a parent is its own window, so a detached page view fails here. Visibility
    // is asked of the window, not of the page view.
    return P && P->parentWidget() && P->window() != P && P->window()->isVisible();
}

void cutPost(const QString &name, QObject *object, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

void cutAddUnique(QStringList &to, const QStringList &ids)
{
    // Keeps the order of first appearance: adding b, c to a, b gives a, b, c.
    for (const QString &id : ids)
        if (!to.contains(id))
            to << id;
}

void cutPostActiveIfNeeded(BookViewController *reader)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    QWidget *window = reader->view() ? reader->view()->window() : nullptr;
    if (app && window && app->bookViewController(window) == reader)
        return;
    // Also reached when there is no app delegate or no view, since then nothing confirms that this
    // reader is already the window's current one.
    reader->postActiveReader();
}

// A stroke moved and scaled from rectangle `from` onto `to` (page coordinates): points mapped
// per axis, weights scaled with the horizontal factor, only the packed lists kept.
QVariantMap mappedStroke(const QVariantMap &stroke, const QRectF &from, const QRectF &to)
{
    // A side of zero length has no ratio, so its factor is 1 and the points are only shifted along
    // that axis. Example: from x 10, width 100 onto x 20, width 200 gives fx = 2, so a point at x
    // 60 lands at 20 + 50 * 2 = 120 and a weight of 3 becomes 6.
    const double fx = from.width() != 0 ? to.width() / from.width() : 1;
    const double fy = from.height() != 0 ? to.height() / from.height() : 1;
    auto map = [&](QPointF p) {
        return QPointF(to.x() + (p.x() - from.x()) * fx, to.y() + (p.y() - from.y()) * fy);
    };
    QVector<QPointF> points = QlStrokeRecord::points(stroke);
    for (QPointF &p : points)
        p = map(p);
    QVector<double> weights = QlStrokeRecord::weights(stroke);
    for (double &w : weights)
        w *= fx;
    // Starting from a copy keeps every other key of the stroke. The plain lists must go, as they
    // would still hold the old geometry beside the packed one.
    QVariantMap out = stroke;
    out.remove(QStringLiteral("points"));
    out.remove(QStringLiteral("weights"));
    out.insert(QStringLiteral("points_zipped"), QlStrokeRecord::encodePoints(points));
    out.insert(QStringLiteral("weights_zipped"), QlStrokeRecord::encodeWeights(weights));
    out.insert(QStringLiteral("max_weight"), weights.isEmpty() ? 0.0 : QlStrokeRecord::largest(weights));
    // The stored rectangle is mapped like the points, not measured again from them; a stroke
    // without one does not gain one.
    if (QlStrokeRecord::hasRect(stroke)) {
        const QRectF r = QlStrokeRecord::rect(stroke);
        out.insert(QStringLiteral("rect"), QRectF(map(r.topLeft()), QSizeF(r.width() * fx, r.height() * fy)));
    }
    return out;
}

} // namespace

// ---- Dragging out ----

void BookViewController::rectCutDragChanged(QPointF start, QPointF location)
{
    // The page is looked up from the start point, so a drag that wanders off still belongs to the
    // page it began on.
    PDFPageView *P = pageViewUnder(start);
    if (!P || !m_pagingScrollView)
        return;
    // Made on the first change and reused by later ones. rectCutDragEnded also tests for it, so a
    // release with no change before it selects nothing.
    if (!m_createRectCutLayer) {
        auto *layer = new DashedGuideView(m_pagingScrollView, {10, 3}, 2);
        layer->setObjectName(QStringLiteral("createRectCutLayer"));
        layer->show();
        layer->raise();
        m_createRectCutLayer = layer;
    }
    // The end point stays on the start page; the start point itself is not clamped.
    const double z = cutPageZoom(P);
    // Both page corners are brought into content coordinates, the system of start and location;
    // otherwise the clamp below would compare unlike values.
    const QPointF a = contentPoint(cutMap(P, m_pagingScrollView, QPointF(0, 0)));
    const QPointF b = contentPoint(cutMap(P, m_pagingScrollView, QPointF(P->pageSize().width() * z, P->pageSize().height() * z)));
    const QRectF B = QRectF(a, b).normalized();
    const QPointF G = BoxDrag::clamp(location, B);
    // Min and max allow a drag in any direction: from (300, 400) up to (100, 150) gives the
    // rectangle (100, 150) to (300, 400), with no negative sides.
    m_createRectCutRect = QRectF(QPointF(std::min(start.x(), G.x()), std::min(start.y(), G.y())),
                                 QPointF(std::max(start.x(), G.x()), std::max(start.y(), G.y())));
    static_cast<DashedGuideView *>(m_createRectCutLayer.data())
        ->setGuideRect(QRectF(widgetPoint(m_createRectCutRect.topLeft()), widgetPoint(m_createRectCutRect.bottomRight())));
}

// Also the last step of a normal release, whether or not a cut was made, so neither guide nor
// rectangle outlives the gesture. Without a guide the delete does nothing.
void BookViewController::rectCutDragCancelled()
{
    // Deleted at once: the dashed frame must not linger into the next picture of the page.
    delete m_createRectCutLayer.data();
    m_createRectCutLayer = nullptr;
    m_createRectCutRect = QRectF();
}

bool BookViewController::rectCutDragEnded(QPointF start, QPointF location)
{
    bool made = false;
    if (m_createRectCutLayer && isNoteEditable(QString())) {
        // Run once more with the release point, which may differ from the point of the last
        // change.
        rectCutDragChanged(start, location);
        PDFPageView *P = pageViewUnder(start);
        if (P) {
            // The rectangle goes from content to page view to page coordinates, because the
            // intersection test compares it with the stroke's own points.
            const QRectF Rv = QRectF(pagePointOf(P, m_createRectCutRect.topLeft()),
                                     pagePointOf(P, m_createRectCutRect.bottomRight()))
                                  .normalized();
            const QRectF Rp = P->viewRectToCvt(Rv);
            const VectorRenderer renderer;
            QVariantList strokes;
            for (QlBookNote *note : P->bookNotes()) {
                if (!note || !note->annotation())
                    continue;
                for (const QVariant &c : note->notes()) {
                    const QVariantMap m = c.toMap();
                    if (!QlStrokeRecord::isStroke(m))
                        continue;
                    // The whole stroke map is kept, not its index: the note's list may change
                    // before the cut is written, and the writers look the stroke up by equality.
                    if (renderer.checkIntersection(QlStrokeRecord::points(m), QlStrokeRecord::weights(m), Rp))
                        strokes << QVariantMap{{QStringLiteral("stroke"), m},
                                               {QStringLiteral("noteid"), note->noteid()}};
                }
            }
            if (!strokes.isEmpty()) {
                // The record below starts with no frame, so the old frame has to be deleted while
                // its pointer is still known.
                if (m_editingRectCut && m_editingRectCut->editingView)
                    delete m_editingRectCut->editingView.data();
                m_editingRectCut = EditingRectCut{Rp, strokes, P, nullptr};
                P->startFloatAnnotation();
                P->refreshUserLayer();
                // Reads m_editingRectCut, so it must follow the assignment. It may return without
                // showing a frame; the result still says that strokes were selected.
                moveRectCut();
                made = true;
            }
        }
    }
    rectCutDragCancelled();
    return made;
}

// ---- The frame ----

void BookViewController::moveRectCut()
{
    if (!m_editingRectCut)
        return;
    PDFPageView *P = m_editingRectCut->pageView;
    if (!cutPageInWindow(P))
        return;
    const QRectF r = m_editingRectCut->rect;
    // Only a rectangle with both sides zero is refused: 40 by 0 has a diagonal of 40 and still
    // gets a frame.
    if (std::hypot(r.width(), r.height()) == 0)
        return;
    // A child of the page view, so the box frame is given in that view's coordinates. A further
    // call builds a new frame from the stored rectangle and deletes the previous one.
    auto *V = new ResizeRectCutView(P);
    V->setViewZoom(cutPageZoom(P));
    V->setScale(zoomCorrection(P));
    V->setBoxFrame(P->cvtRectToView(r));
    connect(V, &ResizeFrameView::deleteRequested, this, [this] { deleteRectCut(); });
    connect(V, &ResizeRectCutView::captureRequested, this, [this] { captureRectCut(); });
    if (m_editingRectCut->editingView)
        delete m_editingRectCut->editingView.data();
    m_editingRectCut->editingView = V;
    V->show();
    V->raise();
    P->refreshUserLayer();
}

// ---- Taps ----

void BookViewController::handleTapRectCut(GestureRecognizer *g)
{
    if (g && m_pagingScrollView && g->state() == GestureRecognizer::State::Ended)
        tapRectCutAtContentPoint(contentPoint(gestureLocation(g, m_pagingScrollView)));
}

void BookViewController::tapRectCutAtContentPoint(QPointF point)
{
    cutPostActiveIfNeeded(this);
    if (ResizeRectCutView *V = editingRectCutFrame(); V && m_editingRectCut->pageView) {
        const double s = V->scale();
        // The frame's hit rectangles are measured from its top left corner, so the tap is shifted
        // to match.
        const QPointF local = pagePointOf(m_editingRectCut->pageView, point) - V->boxFrame().topLeft();
        // The margin grows with the frame's scale: at scale 2 a 20 by 20 button accepts taps over
        // 40 by 40. Both buttons are tested before the border, so a tap in their margin outside it
        // does not close the cut.
        if (V->deleteRect().adjusted(-5 * s, -5 * s, 5 * s, 5 * s).contains(local)) {
            deleteRectCut();
        } else if (V->captureRect().adjusted(-5 * s, -5 * s, 5 * s, 5 * s).contains(local)) {
            captureRectCut();
        } else if (!V->borderRect().contains(local)) {
            closeRectCut();
        }
        // While a frame is up it takes every tap; one inside the border but off the buttons
        // changes nothing.
        return;
    }
    ReaderDocumentPane *pane = ReaderHosts::pane(this);
    if (pane && pane->rectcutMode() && m_highlightMode >= 4)
        tapAtContentPoint(point);
}

// ---- Writing ----

void BookViewController::commitRectCutMove(const QRectF &newRect)
{
    if (!m_editingRectCut)
        return;
    PDFPageView *P = m_editingRectCut->pageView;
    auto tool = QlModelTool::globalInstance();
    if (!P || !tool)
        return;
    // The mapping is measured from the rectangle at the start of the drag, converted from view
    // coordinates; newRect is already in page coordinates.
    const QRectF Ro = P->viewRectToCvt(m_startDragRect);
    const QRectF Rn = newRect;
    m_editingRectCut->rect = Rn;
    QStringList T;
    QVariantList moved;
    QList<QVariantMap> replacements;
    for (const QVariant &v : std::as_const(m_editingRectCut->strokes)) {
        QVariantMap E = v.toMap();
        const QVariantMap S = E.value(QStringLiteral("stroke")).toMap();
        // Asked for the old stroke and again for the mapped one, so the ids cover both places.
        // They are gathered before the undo group opens because its info carries them.
        cutAddUnique(T, P->updateNotesFromStroke(S).value_or(QStringList()));
        const QVariantMap S2 = mappedStroke(S, Ro, Rn);
        cutAddUnique(T, P->updateNotesFromStroke(S2).value_or(QStringList()));
        // One replacement for each entry, in the same order, so the index in the writing loop
        // matches even when an entry is skipped.
        replacements << S2;
        E.insert(QStringLiteral("stroke"), S2);
        moved << E;
    }
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    if (undo)
        undo->beginUndoGroup(kCutUndo, {{QStringLiteral("topicid"), m_currTopicId},
                                        {QStringLiteral("updateNoteIds"), QVariant(T)}});
    for (int i = 0; i < m_editingRectCut->strokes.size(); ++i) {
        const QVariantMap E = m_editingRectCut->strokes.at(i).toMap();
        QlBookNote *note = tool->getNoteFromId(E.value(QStringLiteral("noteid")).toString());
        if (!note)
            continue; // gone: the other entries are still written
        QVariantList list = note->notes();
        // Searches for the stroke as it was before the move, so the selection must not take the
        // moved copies until this loop is done. A stroke no longer in the list is passed over.
        const qsizetype at = list.indexOf(E.value(QStringLiteral("stroke")));
        if (at < 0)
            continue;
        // Replaced in place, which keeps the stroke's position among the note's entries.
        list[at] = replacements.at(i);
        note->setNotesAndUpdateMediaList(list);
        note->setNote_date(QDateTime::currentDateTime());
    }
    if (undo)
        undo->endUndoGroup();
    tool->setTopicDirty(m_currTopicId);
    tool->savedb();
    // From here the selection holds the strokes as written, so a second move or a delete can find
    // them again.
    m_editingRectCut->strokes = moved;
    P->refreshUserLayer();
    P->stopFloatAnnotation();
    P->startFloatAnnotation();
    if (!T.isEmpty())
        cutPost(QStringLiteral("UpdateAnnotationOfNotes"), this, {{QStringLiteral("updateNoteIds"), QVariant(T)}});
    cutPost(QStringLiteral("AnnotationsDirty"), this);
}

void BookViewController::deleteRectCut()
{
    if (!m_editingRectCut)
        return;
    PDFPageView *P = m_editingRectCut->pageView;
    auto tool = QlModelTool::globalInstance();
    if (!tool)
        return;
    QStringList T;
    // The page only supplies the ids and the redraw. If its view is gone, the strokes are still
    // removed from their notes.
    if (P)
        for (const QVariant &v : std::as_const(m_editingRectCut->strokes))
            cutAddUnique(T, P->updateNotesFromStroke(v.toMap().value(QStringLiteral("stroke")).toMap())
                                .value_or(QStringList()));
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    if (undo)
        undo->beginUndoGroup(kCutUndo, {{QStringLiteral("topicid"), m_currTopicId},
                                        {QStringLiteral("updateNoteIds"), QVariant(T)}});
    for (const QVariant &v : std::as_const(m_editingRectCut->strokes)) {
        const QVariantMap E = v.toMap();
        QlBookNote *note = tool->getNoteFromId(E.value(QStringLiteral("noteid")).toString());
        if (!note)
            continue;
        // Read again for every entry, so several strokes of one note are removed in turn, each
        // from the list the previous pass left.
        QVariantList list = note->notes();
        const qsizetype at = list.indexOf(E.value(QStringLiteral("stroke")));
        if (at < 0)
            continue;
        list.removeAt(at);
        note->setNotesAndUpdateMediaList(list);
        note->setNote_date(QDateTime::currentDateTime());
    }
    tool->setTopicDirty(m_currTopicId);
    tool->savedb();
    if (undo)
        undo->endUndoGroup();
    if (P)
        P->refreshUserLayer();
    if (!T.isEmpty())
        cutPost(QStringLiteral("UpdateAnnotationOfNotes"), this, {{QStringLiteral("updateNoteIds"), QVariant(T)}});
    cutPost(QStringLiteral("AnnotationsDirty"), this);
    // Comes last because the loops above read their strokes from the cut.
    closeRectCut();
}

void BookViewController::captureRectCut()
{
    if (!m_editingRectCut)
        return;
    // If the page view is gone no excerpt is made, but the cut is still closed.
    if (PDFPageView *P = m_editingRectCut->pageView)
        highlightWithRectPageNo(m_editingRectCut->rect, int(P->pageNo()));
    closeRectCut();
}

// ---- Recognisers ----

void BookViewController::handleCreateRectCut(GestureRecognizer *g)
{
    // Only this recogniser type provides the start position needed below; others are ignored.
    auto *pan = qobject_cast<HighlightPanGesture *>(g);
    if (!pan || !m_pagingScrollView)
        return;
    using State = GestureRecognizer::State;
    const QPointF start = contentPoint(pan->startPos());
    const QPointF L = contentPoint(gestureLocation(g, m_pagingScrollView));
    switch (g->state()) {
    case State::Began:
        cutPostActiveIfNeeded(this);
        m_startDragMode = 0;
        // An earlier selection ends as soon as a new drag begins, even if that drag then selects
        // nothing.
        closeRectCut();
        break;
    case State::Changed:
        rectCutDragChanged(start, L);
        break;
    case State::Ended:
        rectCutDragEnded(start, L);
        break;
    case State::Cancelled:
    case State::Failed:
        rectCutDragCancelled();
        break;
    default:
        break;
    }
}

