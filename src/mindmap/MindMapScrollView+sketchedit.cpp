// SPDX-License-Identifier: AGPL-3.0-or-later
// Editing the map's handwriting: choosing strokes under a selection into a floating drag
// view, moving and sizing them, deleting them, turning them into a node, binding them to a
// node's group sketch, taking them off the map once pasted elsewhere, and drawing the ink into
// a painter for pictures and PDF pages. Every change ends with a synchronous save.
#include "MindMapScrollView.h"

#include "MapBoardHost.h"
#include "MindMapCanvas.h"
#include "MindMapScrollView_sketch_p.h"
#include "MindMapTiledLayer.h"
#include "SketchDragView.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/HostDragDrop.h>
#include <app/QlTheme.h>
#include <app/ShellServices.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <platform/foundation/NotificationCenter.h>
#include <reader/ReaderServices.h>
#include <widgets/PopupActionMenu.h>

#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QClipboard>

namespace mindmap {

namespace {
// This plain type name goes through pasteboardMime before it reaches the clipboard, so code
// looking for bind data there has to convert the name in the same way.
const QString kSketchBindType = QStringLiteral("com.ambrex.quillon.drawingBind");

void postSketchEdit(const QString &name, QObject *object, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

// Hands map ink to a note: the reader's drop handler adds it and cuts it from the map.
void postSketchToNote(QObject *view, const QByteArray &drawing, QlBookNote *note)
{
    postSketchEdit(QStringLiteral("DragToNote"), view,
         {{QStringLiteral("draggingItems"),
           QVariantMap{{QStringLiteral("items"),
                        QVariantList{QVariantMap{{QStringLiteral("public.image"), drawing}}}}}},
          {QStringLiteral("enableDrawingCut"), true},
          {QStringLiteral("note"), QVariant::fromValue(note)}});
}

// The note whose node takes ink let go at canvas point `p`: the top-most shown node under it
// that does not fill the whole view (ink moved over such a node stays on the map) and is no
// idea-box note.
QlBookNote *sketchDropTarget(const MindMapScrollView *view, const QPointF &p)
{
    // A node fills the view when its inner frame contains this whole rectangle, so the same node
    // can accept ink when zoomed out and refuse it when zoomed in.
    const QRectF visible = view->visibleCanvasRect();
    const std::vector<NodePtr> &notes = view->mindmapView()->notes();
    for (auto it = notes.rbegin(); it != notes.rend(); ++it) {
        MindMapNote *n = it->get();
        QlBookNote *note = n->note();
        // A node that fails one of these tests doesn't end the search, so one lying beneath a
        // hidden or view-filling node can still take the ink.
        if (!n->isHidden() && n->innerFrame().contains(p) && !n->innerFrame().contains(visible) &&
            note && !note->draft())
            return note;
    }
    return nullptr;
}

bool sketchDarkTheme()
{
    // Without an application object the answer is false, and the ink is drawn for a light theme.
    AppDelegate *app = AppDelegate::sharedInstance();
    return app && QlTheme::normalizedName(app->currentTheme()) == QLatin1String("Gray");
}

} // namespace

// Accepts a drawing held directly in the variant or its serialized bytes. Any other type, and
// bytes that fail to decode, give an empty drawing, so a caller can't tell a failed decode from a
// map without ink.
ink::InkDrawing drawingFromValue(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<ink::InkDrawing>())
        return value.value<ink::InkDrawing>();
    if (value.typeId() == QMetaType::QByteArray)
        if (std::optional<ink::InkDrawing> d = ink::InkDrawing::fromBytes(value.toByteArray()))
            return *d;
    return {};
}

SketchDragView *MindMapScrollView::sketchDragView() const
{
    return m_sketch->dragView;
}

// The delete is immediate, so a pointer taken earlier from m_sketch->dragView must not be used
// after this call. Callers that still need the drawing or its frame read them first.
void MindMapScrollView::clearSketchDragView()
{
    if (m_sketch->dragView)
        delete m_sketch->dragView.data();
}

// The drag view's frame is kept in canvas coordinates and its widget geometry is derived from it
// here, so this has to run after the frame changes.
void MindMapScrollView::layoutSketchDragView()
{
    if (SketchDragView *v = m_sketch->dragView)
        v->setGeometry(m_canvas->canvasRectToWidget(v->mindmapFrame(), this).toRect());
}

namespace {
// What a pane outside the map is told of the ink dragged to it: the drawing as one picture item.
QVariantMap sketchDragInfo(const MindMapScrollView *view, const QByteArray &drawing,
                           const QPointF &pointer)
{
    const QWidget *win = view->window();
    // Drop targets outside the map can't use this view's coordinates, so the pointer is given
    // relative to the window, rounded to whole pixels.
    const QPointF inWindow = win ? QPointF(view->mapTo(win, pointer.toPoint())) : pointer;
    return {{QStringLiteral("draggingLocation"), inWindow},
            {QStringLiteral("draggingItems"),
             QVariantMap{{QStringLiteral("items"),
                          QVariantList{QVariantMap{{QStringLiteral("public.image"), drawing}}}}}},
            {QStringLiteral("draggingFromSelection"), false},
            {QStringLiteral("draggingFromWeb"), false}};
}
} // namespace

// Tracks which pane outside the map would take the ink. On each call the previous target is told
// that the drag left it, then the target is looked up afresh, so moving from one pane to another
// or back over the map leaves no stale target. The result stays in m_sketch->dragOutTarget for
// sketchDropOutside.
void MindMapScrollView::sketchDragOutHover(const QPointF &pointer)
{
    QlDropTarget *&target = m_sketch->dragOutTarget;
    const bool outside = !rect().contains(pointer.toPoint());
    // Inside the map with no target pending there is nobody to notify, so ordinary moves over the
    // map stop here before the drawing is serialized.
    if ((!outside && !target) || !m_sketch->dragView)
        return;
    const QVariantMap info = sketchDragInfo(this, m_sketch->dragView->drawingData(), pointer);
    if (target)
        target->exitDragging(info);
    target = nullptr;
    if (!outside)
        return;
    QWidget *win = window();
    QlUIKitView *kit = win ? win->findChild<QlUIKitView *>() : nullptr;
    QlDropTarget *root = kit ? kit->dragHandler() : nullptr;
    target = root ? root->checkDragging(info) : nullptr;
}

void MindMapScrollView::sketchDropOutside(const QPointF &pointer)
{
    // Taking the target and clearing the field in one step means that the drop uses it once,
    // whichever way this method ends.
    QlDropTarget *target = std::exchange(m_sketch->dragOutTarget, nullptr);
    if (!target || !m_sketch->dragView) {
        layoutSketchDragView(); // back over the ink, which has not moved
        return;
    }
    // The drawing's bytes are copied into the map before the drag view is deleted below, so the
    // target gets the ink although the view that supplied it is gone.
    QVariantMap info = sketchDragInfo(this, m_sketch->dragView->drawingData(), pointer);
    info.insert(QStringLiteral("draggingLinkType"), 0);
    info.insert(QStringLiteral("enableDrawingCut"), true);
    clearSketchDragView();
    target->performDragOperation(info);
}

void MindMapScrollView::refreshSelDragViews()
{
    // An entry is null if its widget was already destroyed elsewhere, and deleting null does
    // nothing. The list is then emptied and nothing is rebuilt here.
    for (const QPointer<QWidget> &w : std::as_const(m_sketch->selDragViews))
        delete w.data();
    m_sketch->selDragViews.clear();
}

// Leaves the node itself untouched and only records its id and the current UTC time. A null node
// stores an empty id but still updates the time.
void MindMapScrollView::clearMindMapNote(MindMapNote *node)
{
    m_sketch->lastClearNote = node ? node->noteid() : QString();
    m_sketch->lastClearNoteDate = QDateTime::currentDateTimeUtc();
}

QString MindMapScrollView::lastClearNote() const
{
    return m_sketch->lastClearNote;
}

// ---- Selecting ----

bool MindMapScrollView::createSketchDragViewFromRect(const QRectF &rect,
                                                     const QVector<QPointF> &points,
                                                     bool ignoreLastStroke, bool menu)
{
    // The former selection goes before the search, so it is gone even when nothing new is found.
    clearSketchDragView();
    const std::shared_ptr<const ink::InkDrawing> map = drawingObj();
    const QPolygonF lasso(points);
    // Holds indexes into the map's strokes, not copies. They stay valid below because `map` keeps
    // this one immutable drawing alive.
    const QVector<int> taken =
        map ? strokesUnderSelection(*map, rect, lasso, ignoreLastStroke) : QVector<int>();
    if (taken.isEmpty()) {
        // Over the nodes' group sketches: the nodes are selected with their sketches shown.
        std::vector<MapSelEntry> nodes;
        for (const NodePtr &n : m_canvas->notes()) {
            const std::shared_ptr<const ink::InkDrawing> d = n->drawingObj();
            if (!d || n->isHidden())
                continue;
            const QPointF origin = n->frame().topLeft();
            // Group sketches are stored relative to the node's top-left corner, so the selection
            // is shifted into node space for a cheap bounds test. With a node at (300, 200), a
            // selection starting at (350, 260) becomes (50, 60). Only sketches that pass are
            // copied and transformed for the exact lasso test.
            if (!rect.translated(-origin).intersects(d->bounds()))
                continue;
            // The lasso is in canvas coordinates, so here the sketch is moved to the canvas
            // instead of moving each lasso point.
            const ink::InkDrawing placed = d->transformed(QTransform::fromTranslate(origin.x(), origin.y()));
            if (!strokesUnderSelection(placed, rect, lasso, false).isEmpty())
                nodes.push_back({n});
        }
        if (!nodes.empty()) {
            m_canvas->setSelViewLst(nodes, true, true);
            QPointer<MindMapScrollView> self(this);
            // The hint runs 0.2 seconds later, by which time the view may have been destroyed. The
            // QPointer makes the callback do nothing in that case.
            AsyncTaskManager::performBlockDelay(
                [self] {
                    if (self)
                        self->delayShowSketchBindHUD();
                },
                0.2);
        }
        // False tells the caller that no floating ink was created, even if nodes were selected
        // instead.
        return false;
    }
    QVector<ink::InkStroke> strokes;
    QRectF bounds;
    for (int i : taken) {
        const ink::InkStroke &s = map->strokes()[i];
        strokes.append(s);
        const QRectF b = s.renderBounds();
        // A null rectangle marks the first stroke, whose bounds are taken as they are.
        bounds = bounds.isNull() ? b : bounds.united(b);
    }
    // Kept whole so that the menu's Cancel can put the map back as it was when the selection was
    // made, undoing any move or resize since then.
    m_sketch->beforeSelection = *map;
    // The margin of 50 on each side also keeps the width at 100 or more, so the division below
    // can't be by zero even for a single dot. Strokes 412 wide give a frame of 512 and a factor of
    // 2.
    const QRectF frame = bounds.adjusted(-50, -50, 50, 50);
    const ink::InkDrawing drawing(strokes);
    const QImage image = drawing.imageOfRect(frame, 1024 / frame.width(), sketchDarkTheme());
    auto *view =
        new SketchDragView(drawing, frame, image,
                           AppDelegate::themeColor(QlTheme::Role::MaskStroke, QColor(80, 130, 220)),
                           AppDelegate::themeColor(QlTheme::Role::Shadow, Qt::black), this);
    m_sketch->dragView = view;
    QPointer<MindMapScrollView> self(this);
    // Handles the end of a drag in a fixed order: outside the map, then over a node, then a plain
    // move. `byView` is the distance in widget pixels, while `pointer` is a position in this view.
    view->moved = [self](QPointF byView, QPointF pointer) {
        if (!self)
            return;
        if (!self->rect().contains(pointer.toPoint())) {
            self->sketchDropOutside(pointer);
            return;
        }
        // Let go over a node: the ink goes to that note; elsewhere it moves on the map.
        const QPointF at = self->m_canvas->widgetPointToCanvas(pointer, self);
        if (QlBookNote *target = sketchDropTarget(self, at); target && self->sketchDragView()) {
            postSketchToNote(self, self->sketchDragView()->drawingData(), target);
            self->m_canvas->refreshDBIfNeeded();
            self->clearSketchDragView();
            return;
        }
        const double z = std::max(self->m_inner->zoomScale(), 1e-6);
        // Widget pixels are divided by the zoom to get canvas units: 50 pixels at zoom 0.5 move
        // the ink by 100. The lower limit on `z` prevents a division by zero.
        self->moveDrawing(byView / z);
        self->layoutSketchDragView();
    };
    view->dragging = [self](QPointF pointer) {
        if (self)
            self->sketchDragOutHover(pointer);
    };
    view->sized = [self](QSizeF viewSize) {
        if (!self || !self->sketchDragView())
            return;
        const double z = std::max(self->m_inner->zoomScale(), 1e-6);
        const QSizeF was = self->sketchDragView()->mindmapFrame().size();
        // The new size is turned into a factor relative to the present frame. At zoom 2, a frame
        // 100 wide resized to 300 pixels gives 300 / 2 / 100 = 1.5.
        self->sizeDrawing(QSizeF(viewSize.width() / z / was.width(), viewSize.height() / z / was.height()));
        self->layoutSketchDragView();
    };
    layoutSketchDragView();
    view->show();
    view->raise();

    // When the map can't be edited the drag view is already on screen, but no menu is offered and
    // the result is false.
    if (!MapBoardHost::installed()->isNoteEditable(this, QString()))
        return false;
    if (menu) {
        // Menu actions run later, so each one goes through this guarded pointer and does nothing
        // once the map view is gone.
        QPointer<MindMapScrollView> self(this);
        auto item = [self](const QString &title, std::function<void(MindMapScrollView *)> run) {
            return PopupActionMenuItem::itemWithTitleBlock(title, [self, run] {
                if (self)
                    run(self);
            });
        };
        QList<PopupActionMenuItemPtr> items;
        items << item(tr("Make a Node"), [](MindMapScrollView *v) { v->createNodeFromSketch(); });
        items << item(tr("Bind to Node"), [](MindMapScrollView *v) { v->startSketchBindDrag(); });
        items << item(tr("Delete"), [](MindMapScrollView *v) { v->deleteSketch(); });
        if (ignoreLastStroke)
            items << item(tr("Cancel"), [](MindMapScrollView *v) {
                // The saved drawing is both shown and stored, so the cancelled state doesn't
                // return at the next load.
                v->setMapDrawing(v->m_sketch->beforeSelection);
                v->m_sketch->canvasDirty = true;
                v->saveMapSketchDrawing(true, v->m_sketch->beforeSelection);
                v->clearSketchDragView();
            });
        if (QWidget *board = m_canvas->boardView()) {
            auto *popup = new PopupActionMenu(items);
            popup->setObjectName(QStringLiteral("sketchMenu"));
            popup->showInView(board, m_canvas->canvasRectToWidget(frame, board), true);
        }
    }
    return true;
}

void MindMapScrollView::startSketchBindDrag()
{
    SketchDragView *v = m_sketch->dragView;
    if (!v)
        return;
    // The clipboard takes ownership of the mime data in setMimeData, so it is not deleted here.
    auto *mime = new QMimeData;
    mime->setData(pasteboardMime(kSketchBindType), v->drawingData());
    QGuiApplication::clipboard()->setMimeData(mime);
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->analytics().event(QStringLiteral("BindSketch"), {});
    const QRectF inView = m_canvas->canvasRectToWidget(v->mindmapFrame(), this);
    // Two conversions are needed: the frame goes from canvas to this view, and its centre from
    // this view to the window.
    const QPointF centre = mapTo(window(), inView.center().toPoint());
    postSketchEdit(QStringLiteral("CreateDraggingAtPoint"), this,
         {{QStringLiteral("point"), centre},
          {QStringLiteral("context"), QVariant::fromValue<QObject *>(this)},
          {QStringLiteral("bind"), true}});
}

void MindMapScrollView::delayShowSketchBindHUD()
{
    postSketchEdit(QStringLiteral("ShowHUD"), this,
         {{QStringLiteral("message"),
           tr("Select the handwriting on the map itself to bind it to a node.")},
          {QStringLiteral("duration"), 2.0},
          {QStringLiteral("frame"), QRectF(QRectF(rect()).translated(mapTo(window(), QPoint())))}});
}

// ---- Moving, sizing, removing ----

void MindMapScrollView::showMapStrokeDrawn(const ink::InkStroke &stroke)
{
    // The stored drawing is captured once, on the first call for a stroke. Each later call starts
    // again from that base and adds the stroke as it stands now, so partial versions don't pile up
    // in the preview. addMapStroke ends this state.
    if (!m_sketch->liveStroke) {
        m_sketch->liveBase = drawingObj();
        m_sketch->liveStroke = true;
    }
    const std::shared_ptr<const ink::InkDrawing> &map = m_sketch->liveBase;
    ink::InkDrawing shown = map ? *map : ink::InkDrawing();
    shown.appendStroke(stroke);
    MindMapTiledViewCV *t = m_canvas->tiledView();
    if (!t)
        return;
    // Kept apart from the stored drawing until the stroke ends.
    t->mapLayer().setDrawing(std::make_shared<const ink::InkDrawing>(shown));
    t->setNeedsDisplay();
}

void MindMapScrollView::addMapStroke(const ink::InkStroke &stroke)
{
    // After a preview the base is the drawing captured when the stroke began, so the finished
    // stroke is added once, without its partial forms. A stroke that was never previewed uses the
    // current drawing.
    const std::shared_ptr<const ink::InkDrawing> base =
        m_sketch->liveStroke ? m_sketch->liveBase : drawingObj();
    m_sketch->liveBase.reset();
    m_sketch->liveStroke = false;
    ink::InkDrawing next = base ? *base : ink::InkDrawing();
    next.appendStroke(stroke);
    setMapDrawing(next);
    m_sketch->canvasDirty = true;
    saveMapSketchDrawing(true, next);
}

// `delta` is in canvas units. The map's strokes are changed and saved first, then the drag view's
// frame and strokes follow; the caller still has to lay out the widget.
void MindMapScrollView::moveDrawing(QPointF delta)
{
    SketchDragView *v = m_sketch->dragView;
    const std::shared_ptr<const ink::InkDrawing> map = drawingObj();
    if (!v || !map)
        return;
    QVector<ink::InkStroke> moved;
    const ink::InkDrawing next = transformStrokes(
        *map, v->drawing().strokes(), QTransform::fromTranslate(delta.x(), delta.y()), &moved);
    setMapDrawing(next);
    m_sketch->canvasDirty = true;
    saveMapSketchDrawing(true, next);
    v->setMindmapFrame(v->mindmapFrame().translated(delta));
    // The next move, resize or delete uses the drag view's strokes to find their counterparts on
    // the map, so they must be replaced by the moved ones. With the old strokes kept, a second
    // edit would look for ink at its former place.
    v->setDrawing(ink::InkDrawing(moved));
}

// `scale` holds factors, not a size: (2, 1) doubles the width and keeps the height.
void MindMapScrollView::sizeDrawing(QSizeF scale)
{
    SketchDragView *v = m_sketch->dragView;
    const std::shared_ptr<const ink::InkDrawing> map = drawingObj();
    if (!v || !map)
        return;
    const QPointF o = v->mindmapFrame().topLeft();
    // Qt applies these from left to right: the frame's corner goes to the origin, the ink is
    // scaled, and the corner goes back. With the corner at (100, 100) and a scale of 2, the point
    // (150, 120) becomes (50, 20), then (100, 40), then (200, 140). The top-left corner therefore
    // stays fixed.
    const QTransform t = QTransform::fromTranslate(-o.x(), -o.y()) *
                         QTransform::fromScale(scale.width(), scale.height()) *
                         QTransform::fromTranslate(o.x(), o.y());
    QVector<ink::InkStroke> moved;
    const ink::InkDrawing next = transformStrokes(*map, v->drawing().strokes(), t, &moved);
    setMapDrawing(next);
    m_sketch->canvasDirty = true;
    saveMapSketchDrawing(true, next);
    const QRectF f = v->mindmapFrame();
    v->setMindmapFrame(QRectF(f.topLeft(), QSizeF(f.width() * scale.width(),
                                                   f.height() * scale.height())));
    v->setDrawing(ink::InkDrawing(moved));
}

void MindMapScrollView::deleteSketch()
{
    SketchDragView *v = m_sketch->dragView;
    const std::shared_ptr<const ink::InkDrawing> map = drawingObj();
    if (v && map) {
        const ink::InkDrawing next = removeStrokes(*map, v->drawing().strokes(), nullptr);
        setMapDrawing(next);
        m_sketch->canvasDirty = true;
        saveMapSketchDrawing(true, next);
    }
    clearSketchDragView();
}

// Also called by bindDrawingToNote, to take the bound strokes off the map. All drawings are merged
// into one stroke list, so the map is rewritten and saved once however many were pasted.
void MindMapScrollView::drawingPastedFromList(const QList<ink::InkDrawing> &drawings)
{
    const std::shared_ptr<const ink::InkDrawing> map = drawingObj();
    if (!map)
        return;
    QVector<ink::InkStroke> which;
    for (const ink::InkDrawing &d : drawings)
        which += d.strokes();
    int removed = 0;
    const ink::InkDrawing next = removeStrokes(*map, which, &removed);
    // If none of the strokes are on this map, nothing is marked dirty or saved.
    if (removed == 0)
        return;
    setMapDrawing(next);
    m_sketch->canvasDirty = true;
    saveMapSketchDrawing(true, next);
}

void MindMapScrollView::createNodeFromSketch()
{
    SketchDragView *v = m_sketch->dragView;
    if (!v)
        return;
    const QRectF frame = v->mindmapFrame();
    // The frame includes the selection margin. A 200-wide scribble has a frame of 300 and gets a
    // node 600 wide, while a frame of 5000 is cut to 3000.
    const double width = std::clamp(frame.width(), 600.0, 3000.0);
    MindMapNote *node = m_canvas->createNewGroup(frame.topLeft(), false, false, width);
    // The drawing must be read before clearSketchDragView deletes the view that holds it. The
    // selection is dropped even if no node could be made.
    if (node && node->note())
        postSketchToNote(this, v->drawingData(), node->note());
    clearSketchDragView();
}

// ---- Binding ----

void MindMapScrollView::bindDrawingToNote(const ink::InkDrawing &drawing, QlBookNote *note)
{
    if (!note || drawing.isEmpty())
        return;
    // The node is required because the ink's offset is measured from its shown position. Checking
    // before the undo group opens means that a note absent from this map changes nothing.
    MindMapNote *node = m_canvas->nodeForNoteId(note->noteid());
    if (!node)
        return;
    std::shared_ptr<QlModelTool> tool = dbTool();
    const QString topicid = m_currTopic;
    const QString noteid = note->noteid();
    QlUndoManager *undo = m_canvas->undoManager();
    if (undo)
        undo->beginUndoGroup(QStringLiteral("mindmapSketch"), {{QStringLiteral("topicid"), topicid}});
    // The last argument asks for the sketch note to be created if needed; unbindNoteSketch passes
    // false to look up an existing one only.
    QlBookNote *sketch = tool->mapSketchNoteForTopicIdGroupnoteidBookmd5PageCreate(
        topicid, noteid, QString(), 0, true);
    if (!sketch) {
        // The group opened above has to be closed on this early exit too, or later edits would
        // fall into it.
        if (undo)
            undo->endUndoGroup();
        return;
    }
    QString mindpos = sketch->valueForKey(QStringLiteral("mindpos")).toString();
    // A sketch note without a position of its own borrows the one of the note it belongs to.
    if (mindpos.isEmpty())
        mindpos = note->valueForKey(QStringLiteral("mindpos")).toString();
    const QVariant p =
        QlBookNote::pointValueFromMindposWithSizeMindmapOffsetMindpos(m_mindmapSize, m_mindmapOffset, mindpos);
    // When the position can't be turned into a point, the anchor comes from the map's middle. With
    // offset (0, 0) and size 30000 by 30000 it is (5000, 5000).
    const QPointF anchor = p.typeId() == QMetaType::QPointF
                               ? p.toPointF()
                               : m_mindmapOffset +
                                     QPointF(m_mindmapSize.width(), m_mindmapSize.height()) / 2 -
                                     QPointF(10000, 10000);
    // Moves the ink from where the node is shown to its anchor, keeping its place relative to the
    // node. With the anchor at (500, 400) and the node at (300, 200) the shift is (200, 200), so
    // ink at (310, 220) goes to (510, 420), still 10 right and 20 down. The stored-frame transform
    // is applied after that.
    const QPointF shift = anchor - node->frame().topLeft();
    const SketchFrame frame = MapSketchState::frameOf(this);
    const ink::InkDrawing stored =
        drawing.transformed(QTransform::fromTranslate(shift.x(), shift.y()) * frame.toStored());
    const QByteArray bytes = stored.toBytes();
    const QString hash = sketchHash(bytes);
    // The bytes are stored under their hash before the sketch's list refers to that hash.
    tool->setMediaForHash(bytes, hash);
    // The new entry is appended, so ink bound to the node earlier remains.
    QVariantList list = sketch->notes();
    list.append(sketchCellEntry(hash, stored.bounds()));
    sketch->setNotesAndUpdateMediaList(list);
    sketch->setNote_date(QDateTime::currentDateTimeUtc());
    // The strokes leave the map at their old place.
    drawingPastedFromList({drawing});
    if (!note->draft()) {
        QVariantMap options = note->options();
        // Newly bound ink would otherwise stay invisible on a node whose sketch had been hidden.
        if (options.value(QStringLiteral("drawingHidden")).toBool()) {
            options.remove(QStringLiteral("drawingHidden"));
            note->setOptions(options);
        }
    }
    tool->setTopicDirty(topicid);
    if (undo)
        undo->endUndoGroup();
    if (tool->savedb())
        postSketchEdit(QStringLiteral("CloudSaveNotify"), tool.get());
    refreshFromDB();
    if (MindMapNote *again = m_canvas->nodeForNoteId(noteid)) {
        Q_UNUSED(again)
        QPointer<MindMapScrollView> self(this);
        AsyncTaskManager::performBlockDelay(
            [self, noteid] {
                if (!self)
                    return;
                // The node is searched for again by id because the node list may have changed
                // during the delay. The loop also yields the shared NodePtr that the selection
                // takes, where nodeForNoteId returns a plain pointer.
                for (const NodePtr &n : self->m_canvas->notes())
                    if (n->noteid() == noteid) {
                        self->m_canvas->setSelViewLst({{n}});
                        break;
                    }
            },
            0.2);
    }
    postSketchEdit(QStringLiteral("RefreshAfterDBChange"), this,
         {{QStringLiteral("topicid"), topicid}, {QStringLiteral("norefreshhighlights"), true}});
}

// The reverse of binding: the node's ink is added to the map's own drawing and the sketch note is
// deleted, both within one undo group when there is an undo manager.
void MindMapScrollView::unbindNoteSketch(MindMapNote *node)
{
    if (!node || !node->hasDrawing() || node->noteid().isEmpty())
        return;
    std::shared_ptr<QlModelTool> tool = dbTool();
    QlBookNote *sketch = tool->mapSketchNoteForTopicIdGroupnoteidBookmd5PageCreate(
        m_currTopic, node->noteid(), QString(), 0, false);
    if (!sketch)
        return;
    // The node's ink goes back onto this map where it is shown now.
    const QPointF o = node->frame().topLeft();
    // Works on a copy, so ink already on the map is kept and a map without any starts from an
    // empty drawing.
    ink::InkDrawing map = drawingObj() ? *drawingObj() : ink::InkDrawing();
    map.append(node->drawingObj()->transformed(QTransform::fromTranslate(o.x(), o.y())));
    const QString topicid = m_currTopic;
    QlUndoManager *undo = m_canvas->undoManager();
    if (undo)
        undo->beginUndoGroup(QStringLiteral("mindmapSketch"), {{QStringLiteral("topicid"), topicid}});
    tool->deleteBookNote(sketch->noteid());
    tool->setTopicDirty(topicid);
    setMapDrawing(map);
    m_sketch->canvasDirty = true;
    saveMapSketchDrawing(true, map);
    if (undo)
        undo->endUndoGroup();
    else
        tool->savedb();
    refreshFromDB();
    postSketchEdit(QStringLiteral("RefreshAfterDBChange"), this,
                   {{QStringLiteral("topicid"), topicid}, {QStringLiteral("norefreshhighlights"), true}});
}

void MindMapScrollView::toggleNoteSketchHidden(MindMapNote *node)
{
    QlBookNote *note = node ? node->note() : nullptr;
    if (!note || !node->hasDrawing())
        return;
    // The note's own topic is the one marked dirty; the current topic stands in only if the note
    // names none.
    const QString topicid = note->topicid().isEmpty() ? m_currTopic : note->topicid();
    QlUndoManager *undo = m_canvas->undoManager();
    if (undo)
        undo->beginUndoGroup(QStringLiteral("hideSketch"),
                             {{QStringLiteral("topicid"), topicid},
                              {QStringLiteral("noteid"), note->noteid()}});
    NodeFlags f = node->flags();
    f.drawingHidden = !f.drawingHidden;
    // The flag on the live node lets the repaint below show the change without a reload from the
    // database, while the option written next is what gets stored.
    node->setFlags(f);
    // Hidden is kept as a true flag; shown leaves no key, and no options when none are left.
    QVariantMap options = note->options();
    if (f.drawingHidden)
        options.insert(QStringLiteral("drawingHidden"), true);
    else
        options.remove(QStringLiteral("drawingHidden"));
    note->setOptions(options);
    note->setNote_date(QDateTime::currentDateTimeUtc());
    std::shared_ptr<QlModelTool> tool = dbTool();
    tool->setTopicDirty(topicid);
    tool->savedb();
    if (undo)
        undo->endUndoGroup();
    if (MindMapTiledViewCV *t = m_canvas->tiledView())
        t->setNeedsDisplay();
    m_canvas->refreshSelViews();
    postSketchEdit(QStringLiteral("RefreshAfterDBChange"), this, {{QStringLiteral("topicid"), topicid}});
}

// ---- Drawing into a painter ----

void MindMapScrollView::drawSketchToContext(QPainter *painter, const QRectF &box)
{
    // Does nothing without a painter or map ink. Floating ink is included at its last saved place,
    // since moves and resizes are written to the map drawing itself.
    const std::shared_ptr<const ink::InkDrawing> map = drawingObj();
    if (painter && map)
        drawSketchTiles(painter, *map, box, sketchDarkTheme());
}

// Map ink dropped onto a note elsewhere (the reader's drop) is bound through the map it was
// dragged from; the bytes are checked as they are decoded.
void installReaderDrawingBind()
{
    // False means that the object is no map view, the note is null or the bytes don't decode. True
    // means that bindDrawingToNote was called, which makes its own checks and reports no result.
    ReaderHosts::shared().bindDrawing = [](QObject *mapView, const QByteArray &bytes, QlBookNote *note) {
        auto *view = qobject_cast<MindMapScrollView *>(mapView);
        std::optional<ink::InkDrawing> drawing = ink::InkDrawing::fromBytes(bytes);
        if (!view || !note || !drawing)
            return false;
        view->bindDrawingToNote(*drawing, note);
        return true;
    };
}

} // namespace mindmap
