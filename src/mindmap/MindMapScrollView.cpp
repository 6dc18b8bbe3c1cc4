// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MindMapScrollView.h"

#include "MiniMapController.h"
#include "MapBoardHost.h"
#include "MindMapCanvas.h"
#include "MindMapScrollView_sketch_p.h"
#include "MindMapTiledLayer.h"

#include <app/CheckNotify.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/GestureRouter.h>

#include <QGuiApplication>
#include <QPushButton>
#include <QResizeEvent>
#include <QWheelEvent>

#include <algorithm>
#include <utility>
#include <cfloat>
#include <cmath>

namespace mindmap {

// ---- Inner scroll view ----

MapInnerScrollView::MapInnerScrollView(MindMapScrollView *owner)
    : ZoomingScrollView(owner), m_owner(owner)
{
    setAccessibleName(tr("Mind map"));
}

// Answers whether a drag may scroll the map now. Any one waiting recogniser is enough to say no,
// and a non-zero start zoom on the owner says no as well.
bool MapInnerScrollView::shouldBeginDragScroll() const
{
    // Scrolling by drag waits until the canvas's pans have failed (and the outline's), the
    // node drag of drag-and-drop mode among them: a node dragged out as its link must not
    // move the map under the pointer.
    MindMapCanvas *canvas = m_owner->mindmapView();
    // The constructor makes this scroll view before the canvas, so for a short while there is no
    // canvas to ask.
    if (!canvas)
        return true;
    // A disabled recogniser is skipped, since it may never reach Failed and would block scrolling
    // for good. An enabled one blocks even while it is still Possible.
    for (GestureRecognizer *g : {static_cast<GestureRecognizer *>(canvas->panG()),
                                 static_cast<GestureRecognizer *>(canvas->panG2()),
                                 static_cast<GestureRecognizer *>(canvas->panGDrag())})
        if (g->isEnabled() && g->state() != GestureRecognizer::State::Failed)
            return false;
    // The outline's gesture is judged more loosely than the canvas's: while merely Possible it
    // does not hold the scroll back, only once it has moved on to a state other than Failed.
    if (GestureRecognizer *outline = MapBoardHost::installed()->outlineGesture(m_owner))
        if (outline->isEnabled() && outline->state() != GestureRecognizer::State::Failed &&
            outline->state() != GestureRecognizer::State::Possible)
            return false;
    return m_owner->startZoom() == 0;
}

bool MapInnerScrollView::scrollWheelGestureChanged(QPointF, QPointF)
{
    return false; // the map's modifier zoom is decided in wheelEvent, with the event's keys
}

// A wheel event takes one of three routes: without a zoom key it scrolls as usual, with one it is
// offered to the owner as a zoom step, and if the owner declines it scrolls with the zoom keys
// removed.
void MapInnerScrollView::wheelEvent(QWheelEvent *event)
{
    const Qt::KeyboardModifiers zoomKeys = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (!(event->modifiers() & zoomKeys)) {
        ZoomingScrollView::wheelEvent(event);
        return;
    }
    // Pixel deltas win when the device reports them. Otherwise the angle, which Qt gives in
    // eighths of a degree, becomes degrees: a common wheel notch of 120 gives a step of 15.
    const QPointF step = event->pixelDelta().isNull() ? QPointF(event->angleDelta()) / 8.0
                                                      : QPointF(event->pixelDelta());
    // The event's position is relative to the viewport; adding the content offset turns it into
    // the content coordinates the owner expects.
    if (m_owner->scrollWheelGestureChanged(step, event->position() + contentOffset(),
                                           event->modifiers())) {
        event->accept();
        return;
    }
    // The map's modifier zoom replaces the scroll view's own Ctrl zoom: scroll instead.
    QWheelEvent plain(event->position(), event->globalPosition(), event->pixelDelta(),
                      event->angleDelta(), event->buttons(), event->modifiers() & ~zoomKeys,
                      event->phase(), event->inverted());
    ZoomingScrollView::wheelEvent(&plain);
    // The base class accepted or ignored the copy, not the original, so the answer is carried back
    // for Qt to decide whether the event goes on to the parent.
    event->setAccepted(plain.isAccepted());
}

void MapInnerScrollView::scrollByWheel(QPointF delta)
{
    // The delta is subtracted because a positive step means towards the top: at offset 300 a step
    // of 15 moves to 285.
    setContentOffset(contentOffset() - delta);
}

// ---- The view ----

MindMapScrollView::MindMapScrollView(QWidget *parent, bool sketchMode)
    : QWidget(parent)
    , m_tool(QlModelTool::globalInstance())
    , m_env(MapEnvironment::fromApplication())
{
    setAccessibleName(tr("Mind map view"));
    setAttribute(Qt::WA_NoSystemBackground);

    // The label is made before the scroll view because the scroll view is stacked under it below.
    // It ignores mouse and focus, so it never takes a press meant for the map behind it.
    m_zoomLabel = new QPushButton(this);
    m_zoomLabel->setFlat(true);
    m_zoomLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_zoomLabel->setFocusPolicy(Qt::NoFocus);
    m_zoomLabel->setAccessibleName(tr("Zoom"));
    QFont font = m_zoomLabel->font();
    font.setPixelSize(14);
    m_zoomLabel->setFont(font);
    m_zoomLabel->hide();

    m_inner = new MapInnerScrollView(this);
    m_inner->setGeometry(rect());
    m_inner->stackUnder(m_zoomLabel);

    // These callbacks capture this view, which is why the destructor has to remove the observer.
    NotificationCenter *center = NotificationCenter::defaultCenter();
    center->addObserver(this, QStringLiteral("UIApplicationDidReceiveMemoryWarningNotification"),
                        nullptr, [this](const Notification &) { didReceiveMemoryWarning(); });
    center->addObserver(this, QStringLiteral("UpdateFromFocusChanged"), nullptr,
                        [this](const Notification &n) { updateFocusNote(n); });
    center->addObserver(this, QStringLiteral("ShowRenderWait"), nullptr,
                        [this](const Notification &n) {
                            showRenderWait(n.object ? n.object : this);
                        });
    center->addObserver(this, QStringLiteral("FocusNoteInDigestView"), nullptr,
                        [this](const Notification &n) { focusNoteInDigestView(n); });
    initSketches();

    m_canvas = new MindMapCanvas(m_mindmapSize, nullptr, m_inner);
    m_canvas->setParentScrollView(this);
    m_canvas->tiledView()->mapLayer().setSketchMode(sketchMode);
    m_canvas->tiledView()->mapLayer().setEnvironment(m_env);
    m_canvas->tiledView()->mapLayer().setMindmapSize(m_mindmapSize);
    m_canvas->tiledView()->mapLayer().setMindmapOffset(m_mindmapOffset);

    // The map's edges give way under a drag on both axes, a pinch may overshoot the zoom
    // limits, and both indicators show while the map moves.
    m_inner->setShowsVerticalScrollIndicator(true);
    m_inner->setShowsHorizontalScrollIndicator(true);
    m_inner->setBounces(true);
    m_inner->setBouncesZoom(true);
    m_inner->setAlwaysBounceVertical(true);
    m_inner->setAlwaysBounceHorizontal(true);
    // Set after the canvas is made, as the delegate's answer to which view zooms is the canvas.
    m_inner->setDelegate(this);
    m_inner->setMaximumZoomScale(2);
    // A starting value only: setMaxMinZoomScalesForCurrentBounds() replaces it as soon as the view
    // has a size.
    m_inner->setMinimumZoomScale(1);
    m_inner->setZoomViewBaseSize(m_mindmapSize);
    // Centres the view on the canvas: with a canvas 2,000,000 wide and a view 800 wide, the x
    // offset is 999,600.
    m_inner->setContentOffset(QPointF((m_mindmapSize.width() - width()) * 0.5,
                                      (m_mindmapSize.height() - height()) * 0.5));

    m_checkDirtyDate = QDateTime::currentDateTimeUtc();

    // The modifier-key zoom drag watches the canvas, where the pointer's events arrive.
    m_panGesture = new PanGestureRecognizer;
    m_panGesture->setShouldBegin([](GestureRecognizer *) {
        return bool(QGuiApplication::keyboardModifiers() &
                    (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    });
    GestureRouter::routerForView(m_canvas)->addGestureRecognizer(m_panGesture);
    connect(m_panGesture, &GestureRecognizer::triggered, this,
            [this](GestureRecognizer *g) { handleZoomPanGesture(g); });
}

// The child widgets are deleted later, by the QWidget destructor, when this class's members are
// already gone. Anything that could call back into the view is therefore cut here first: delayed
// calls, notifications and the scroll view's delegate.
MindMapScrollView::~MindMapScrollView()
{
    DelayedCall::cancelAll(this);
    if (m_canvas)
        DelayedCall::cancelAll(m_canvas);
    NotificationCenter::defaultCenter()->removeObserver(this);
    m_inner->setDelegate(nullptr);
}

void MindMapScrollView::setEnvironment(const MapEnvironment &env)
{
    m_env = env;
    if (MindMapTiledViewCV *t = m_canvas->tiledView()) {
        t->mapLayer().setEnvironment(env);
        // The tiles paint from the palette, not from the environment: both change together.
        t->mapLayer().setPalette(MapPalette::fromEnvironment(env));
    }
}

std::shared_ptr<QlModelTool> MindMapScrollView::dbTool() const
{
    return m_tool ? m_tool : QlModelTool::globalInstance();
}

QWidget *MindMapScrollView::viewForZoomingInScrollView(ZoomingScrollView *)
{
    return m_canvas;
}

// The scroll view takes its new size first, then the zoom limits are worked out from it, and only
// then does a waiting fit run, so that it zooms against current numbers.
void MindMapScrollView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_inner->setGeometry(rect());
    setMaxMinZoomScalesForCurrentBounds();
    layoutZoomLabel();
    // Until the first load the canvas stays centred in the view, whatever size the host
    // gives it after creating it.
    if (!m_loadedOnce)
        m_inner->setContentOffset(QPointF((m_inner->contentSize().width() - width()) * 0.5,
                                          (m_inner->contentSize().height() - height()) * 0.5));
    // The stored call is emptied before it runs, so a resize caused by the fit cannot start it
    // again, and a new request stored meanwhile is not lost.
    if (m_zoomWhenSized && hasViewSize())
        std::exchange(m_zoomWhenSized, {})();
}

bool zoomInRange(MindMapScrollView &view, double zoom)
{
    // Rejects NaN and infinity as well as zero and negative values, so the comparisons below work
    // on a real scale.
    if (!std::isfinite(zoom) || !(zoom > 0))
        return false;
    // Called for its effect, not its answer: it brings the scroll view's size and limits up to
    // date before they are read.
    view.hasViewSize();
    // With limits of 0.01 and 2, zooms from 0.005 to 2.0002 pass this test.
    const ZoomingScrollView *inner = view.innerScrollView();
    // The least zoom follows the view's shape: one stored from a view of another shape may
    // sit a little under it and is raised to it when applied.
    if (zoom < inner->minimumZoomScale() * 0.5 || zoom > inner->maximumZoomScale() * 1.0001)
        return false;
    // A zoom at which the whole map would be a dot in the view is no place anyone reads
    // from (a fit once made against a stale size stored such zooms): the map opens fitted.
    // Zoomed out over a big map, the map still spans the view and the choice is kept.
    constexpr double kDotFraction = 0.1;
    const QRectF whole = view.wholeMapRect();
    // With nothing on the map, or no view size to compare with, the dot test means nothing and the
    // zoom is accepted.
    if (whole.isEmpty() || view.width() <= 0 || view.height() <= 0)
        return true;
    // One axis is enough. In a view of 800 by 600, a map of 20,000 by 10,000 at zoom 0.005 is 100
    // wide, over the 80 needed, and passes; at 0.001 it is 20 by 10 and fails.
    return whole.width() * zoom >= view.width() * kDotFraction ||
           whole.height() * zoom >= view.height() * kDotFraction;
}

bool MindMapScrollView::hasViewSize()
{
    if (rect().isEmpty())
        return false;
    if (m_inner->geometry() != rect()) {
        m_inner->setGeometry(rect());
        setMaxMinZoomScalesForCurrentBounds();
    }
    return true;
}

void MindMapScrollView::layoutZoomLabel()
{
    m_zoomLabel->setGeometry((width() - 60) / 2, (height() - 30) / 2, 60, 30);
}

void MindMapScrollView::setMaxMinZoomScalesForCurrentBounds()
{
    // A view with no size would allow any zoom down to nothing.
    if (width() <= 0 || height() <= 0)
        return;
    // The larger ratio is taken so that the canvas covers the view on both axes: a view of 1000 by
    // 800 over a canvas of 20,000 by 10,000 gives max(0.05, 0.08) = 0.08, drawing it 1600 by 800.
    // The cap of 2 keeps the minimum from passing the maximum when the canvas is small.
    const double minimum =
        std::min(2.0, std::max(width() / m_mindmapSize.width(), height() / m_mindmapSize.height()));
    m_inner->setMaximumZoomScale(2);
    m_inner->setMinimumZoomScale(minimum);
}

// Negative on an axis where the content is smaller than the view, so callers must bound it at zero
// before using it as a limit.
QPointF MindMapScrollView::maximumContentOffset() const
{
    const QSizeF content = m_inner->contentSize();
    return {content.width() - width(), content.height() - height()};
}

QRectF MindMapScrollView::visibleCanvasRect() const
{
    // Both the offset and the size are divided by the zoom: at 0.5, an offset of 300 and a width
    // of 800 show canvas x from 600 to 2200.
    const double z = m_inner->zoomScale();
    return QRectF(m_inner->contentOffset() / z, QSizeF(m_inner->size()) / z);
}

QPointF MindMapScrollView::pointToCenterAfterRotation() const
{
    return visibleCanvasRect().center();
}

double MindMapScrollView::scaleToRestoreAfterRotation() const
{
    const double z = m_inner->zoomScale();
    // Zero stands for "at the least zoom". restoreCenterPoint() clamps it up to the new minimum,
    // so a map that was fully zoomed out stays so after the view changes shape.
    return z <= m_inner->minimumZoomScale() + FLT_EPSILON ? 0 : z;
}

void MindMapScrollView::restoreCenterPoint(const QPointF &centre, double scale)
{
    m_inner->setZoomScale(std::clamp(scale, m_inner->minimumZoomScale(),
                                     m_inner->maximumZoomScale()));
    const double z = m_inner->zoomScale();
    QPointF offset = centre * z - QPointF(width() / 2.0, height() / 2.0);
    // Read after the zoom is set, because the content size depends on it. The inner max with zero
    // keeps each clamp's upper bound from falling below its lower one, which std::clamp does not
    // allow.
    const QPointF max = maximumContentOffset();
    offset.setX(std::clamp(offset.x(), 0.0, std::max(0.0, max.x())));
    offset.setY(std::clamp(offset.y(), 0.0, std::max(0.0, max.y())));
    m_inner->setContentOffset(offset);
}

void MindMapScrollView::updateOrientation()
{
    // Centre and scale must be read before the limits change: the scale is compared with the old
    // minimum to tell whether the map was fully zoomed out.
    const QPointF centre = pointToCenterAfterRotation();
    const double scale = scaleToRestoreAfterRotation();
    setMaxMinZoomScalesForCurrentBounds();
    restoreCenterPoint(centre, scale);
}

MiniMapController *MindMapScrollView::mindmapController() const
{
    if (m_controller)
        return m_controller;
    // The parents are searched on each call and the result is not stored, so moving the view to
    // another host is followed.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *c = dynamic_cast<MiniMapController *>(w))
            return c;
    return nullptr;
}

bool MindMapScrollView::inMiniMap() const
{
    // The draft map follows the board's focus like the notebook pane's map.
    MiniMapController *c = mindmapController();
    return c && !c->draftMode();
}

bool MindMapScrollView::miniMapShowsAllTopic() const
{
    MiniMapController *c = mindmapController();
    return c && c->showAllTopic();
}

QString MindMapScrollView::topicFocusNoteId() const
{
    // The board's focus wins when there is one, even an empty id, but not in a mini map; there, or
    // without a board focus, the focus stored with the topic is used.
    if (std::optional<QString> board =
            MapBoardHost::installed()->boardFocusNoteId(this, m_currTopic);
        board && !inMiniMap())
        return *board;
    QlTopic *topic = m_currTopic.isEmpty() ? nullptr : dbTool()->getTopicFromId(m_currTopic);
    return topic ? topic->focusNoteId() : QString();
}

void MindMapScrollView::setTopicFocusNoteId(const QString &noteid)
{
    // Mirrors the order of topicFocusNoteId(), so that a value is written where it will be read.
    // The mini-map test comes first, so a mini map never changes the board's focus.
    if (!inMiniMap() &&
        MapBoardHost::installed()->setBoardFocusNoteId(this, m_currTopic, noteid))
        return;
    if (QlTopic *topic = m_currTopic.isEmpty() ? nullptr : dbTool()->getTopicFromId(m_currTopic))
        topic->setFocusNoteId(noteid);
}

QlBookNote *MindMapScrollView::topicFocusNote() const
{
    const QString id = topicFocusNoteId();
    return id.isEmpty() ? nullptr : dbTool()->getNoteFromId(id);
}

// The colour is kept here and copied to the tiled layer, which does the drawing; the two must
// change together, followed by a redraw. The two setters below follow the same pattern.
void MindMapScrollView::setMindmapColor(const QColor &color)
{
    m_mindmapColor = color;
    if (MindMapTiledViewCV *t = m_canvas->tiledView()) {
        t->mapLayer().setMindmapColor(color);
        t->setNeedsDisplay();
    }
}

void MindMapScrollView::setMindmapBottom(bool on)
{
    m_mindmapBottom = on;
    if (MindMapTiledViewCV *t = m_canvas->tiledView()) {
        t->mapLayer().setMindmapBottom(on);
        t->setNeedsDisplay();
    }
}

void MindMapScrollView::setBackgroundMode(qint64 mode)
{
    m_backgroundMode = mode;
    if (MindMapTiledViewCV *t = m_canvas->tiledView()) {
        t->mapLayer().setBackgroundMode(mode);
        t->setNeedsDisplay();
    }
}

bool MindMapScrollView::isEmpty() const
{
    // Deactivated nodes do not count, so a map can hold nodes and still be empty.
    for (const NodePtr &n : m_canvas->notes())
        if (!n->flags().deactive)
            return false;
    return true;
}

void MindMapScrollView::updateFocusNote(const Notification &n)
{
    // An accepted notification clears the canvas's selection.
    if (CheckNotify::checkNotifyObject(this, &n))
        m_canvas->setSelViewLst({});
}

void MindMapScrollView::didReceiveMemoryWarning()
{
    if (MindMapTiledViewCV *t = m_canvas->tiledView())
        t->mapLayer().didReceiveMemoryWarning();
}

} // namespace mindmap
