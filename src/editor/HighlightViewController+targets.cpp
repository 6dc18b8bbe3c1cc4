// SPDX-License-Identifier: AGPL-3.0-or-later
// The handwriting layer's draw actions on their targets (pages or card rows), the paint images
// of the pages under it and the replay of recorded actions.
#include "HighlightViewController.h"

#include <ink/CCMetalView.h>
#include <ink/PaintGLView.h>
#include <platform/foundation/NotificationCenter.h>

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

// Places the strokes of the canvas on the targets that m_surface finds under them and hands the
// converted actions to the targets' views. During a stroke drawTempAction converts what is new;
// afterwards clearTempAction redraws from the finished actions, and cacheDrawActionList moves
// these from the canvas to m_cachedActionList. The picture of the canvas is composed from
// m_targets and saved back to them, with touches held back while a load is pending. For replay,
// recorded actions are mapped from their pages to the canvas, and a timer then checks again and
// again whether a document or page must be changed.
const QString kStart = QStringLiteral("startPoint");
const QString kMoved = QStringLiteral("movedPoints");
const QString kTouch = QStringLiteral("touchPoint");

// One key per target for the moved-point cache.
QString whereKey(const QVariantMap &where)
{
    // The map iterates in key order, so equal maps give equal keys: b = 3 and a = x always become
    // "a=x;b=3".
    QStringList parts;
    for (auto it = where.cbegin(); it != where.cend(); ++it) {
        const QVariant v = it.value();
        // A list has no string form of its own in QVariant. Without joining its items, targets
        // that differ only in a list would share one cache entry.
        if (v.typeId() == QMetaType::QVariantList) {
            QStringList xs;
            for (const QVariant &x : v.toList())
                xs << x.toString();
            parts << it.key() + QLatin1Char('=') + xs.join(QLatin1Char(','));
        } else {
            parts << it.key() + QLatin1Char('=') + v.toString();
        }
    }
    return parts.join(QLatin1Char(';'));
}

// True when the action holds each entry of where with an equal value. Other keys of the action are
// ignored, so an empty where matches any action.
bool placedAt(const QVariantMap &action, const QVariantMap &where)
{
    for (auto it = where.cbegin(); it != where.cend(); ++it) {
        if (action.value(it.key()) != it.value())
            return false;
    }
    return true;
}

// A canvas sample placed on a target: runs for every pen sample, so built in key order with
// end hints.
QVariantMap placedMove(QPointF touch, double time, double force, double pen, const DrawAction::Placement &p)
{
    static const QString kTime = QStringLiteral("timestamp"), kForce = QStringLiteral("force"),
                         kPen = QStringLiteral("penSize");
    QVariantMap out;
    // The keys sort as force, penSize, timestamp, touchPoint. A new key has to be inserted at its
    // sorted place, or the end hint no longer helps.
    out.insert(out.cend(), kForce, force);
    // The width shrinks or grows with the target: a pen size of 4 at scale 0.5 is stored as 2.
    out.insert(out.cend(), kPen, pen * p.scale);
    out.insert(out.cend(), kTime, time);
    out.insert(out.cend(), kTouch, p.map(touch));
    return out;
}

// Reads a recorded point back into plain values and goes through placedMove, so both routes to a
// target give the same four keys. A missing number counts as 0, and other keys of the entry are
// dropped.
QVariantMap placedPoint(const QVariant &entry, const DrawAction::Placement &p)
{
    const QVariantMap m = entry.toMap();
    return placedMove(m.value(kTouch).toPointF(), m.value(QStringLiteral("timestamp"), 0.0).toDouble(),
                      m.value(QStringLiteral("force"), 0.0).toDouble(),
                      m.value(QStringLiteral("penSize"), 0.0).toDouble(), p);
}

} // namespace

// The constructor installs this filter on the layer's widget. The resize is only observed here:
// the event still goes to the base class, whose answer is returned.
bool HighlightViewController::eventFilter(QObject *watched, QEvent *event)
{
    // The canvas always covers the layer.
    if (watched == view() && event->type() == QEvent::Resize)
        paintView()->setGeometry(view()->rect());
    return QlUIViewController::eventFilter(watched, event);
}

// Gives no target without a surface or a start point, at most one for a pen stroke, even if it
// runs on past that target's edge, and at most two for an eraser.
QList<DrawTarget> HighlightViewController::targetsOf(const QVariantMap &action)
{
    QList<DrawTarget> out;
    if (!m_surface || !action.contains(kStart))
        return out;
    if (paintView()->eraserMode() == 0) {
        if (auto t = m_surface->targetAt(action.value(kStart).toMap().value(kTouch).toPointF()))
            out.append(*t);
        return out;
    }
    // An eraser reaches whatever its stroke crosses: the targets at both corners of its box.
    const QRectF box = DrawTargets::actionBounds(action);
    for (const QPointF &corner : {box.topLeft(), box.bottomRight()}) {
        const std::optional<DrawTarget> t = m_surface->targetAt(corner);
        if (!t)
            continue;
        // A box inside one page finds the same target at both corners. Targets count as the same
        // when their where maps are equal, so such a stroke is converted once.
        const bool seen = std::any_of(out.cbegin(), out.cend(), [&t](const DrawTarget &o) {
            return o.placement.where == t->placement.where;
        });
        if (!seen)
            out.append(*t);
    }
    return out;
}

// Returns one converted copy of the action for each target, so an eraser stroke across two pages
// gives two entries and a stroke beside all targets gives none. The form in progress goes through
// the moved-point cache; the finished one is converted whole and loses its predicted points.
QVariantList HighlightViewController::convertedForms(const QVariantMap &action, bool inProgress)
{
    QVariantList out;
    for (const DrawTarget &t : targetsOf(action)) {
        QVariantMap converted = inProgress ? convertTemp(action, t)
                                           : DrawAction::placed(action, t.placement);
        if (!inProgress)
            converted.remove(QStringLiteral("predictedPoints"));
        out.append(converted);
    }
    return out;
}

QVariantMap HighlightViewController::convertTemp(const QVariantMap &action, const DrawTarget &target)
{
    // Moves convert only the points added since the last frame; a straight line replaces its
    // points, so its cache starts over.
    QVariantMap rest = action;
    // The moved points are taken out before the rest is placed; otherwise the whole list would be
    // converted again on every frame.
    const QVariantList moved = rest.take(kMoved).toList();
    QVariantMap out = DrawAction::placed(rest, target.placement);
    // This is a reference into m_movedPoints, so what is appended stays for the next frame. The
    // map must be emptied between strokes, or points of the last stroke would pass as the start of
    // the new one.
    QVariantList &cache = m_movedPoints[whereKey(target.placement.where)];
    if (action.value(QStringLiteral("straightMode")).toInt() != 0)
        cache.clear();
    if (moved.size() < cache.size())
        cache.resize(moved.size());
    // With 10 points cached and 14 moved, only those at index 10 to 13 are converted. Entries
    // already cached are taken to be unchanged.
    for (qsizetype i = cache.size(); i < moved.size(); ++i)
        cache.append(placedPoint(moved.at(i), target.placement));
    if (!cache.isEmpty())
        out.insert(kMoved, cache);
    return out;
}

QVariantList HighlightViewController::drawActionListRaw() const
{
    QVariantList list = paintView()->drawActionList();
    // The index ends the valid part of the list: with 5 actions and an index of 3, the first 3 are
    // returned. An index outside the list leaves it whole. The cut is made in a copy, so the
    // canvas keeps its actions.
    const qint64 index = paintView()->drawActionIndex();
    if (index >= 0 && index < list.size())
        list.erase(list.begin() + index, list.end());
    return list;
}

std::optional<QVariantList> HighlightViewController::drawActionListInner() const
{
    // A hidden layer gives no value at all, which callers can tell from a visible layer without
    // strokes. Both callers here treat it as nothing to add.
    if (view() && view()->isHidden())
        return std::nullopt;
    // convertedForms is not const because its form in progress writes the moved-point cache. Asked
    // for finished forms, as here, it leaves that cache alone.
    auto *self = const_cast<HighlightViewController *>(this);
    QVariantList out;
    for (qint64 i = 0; i < paintView()->drawActionIndex(); ++i) {
        const QVariantList &actions = paintView()->drawActionList();
        if (i >= actions.size())
            break;
        // This appends the items of the returned list, not the list as one item, so the result can
        // be longer or shorter than the number of canvas actions.
        out.append(self->convertedForms(actions.at(int(i)).toMap(), false));
    }
    return out;
}

QVariantList HighlightViewController::drawActionList() const
{
    // Actions already handed over come first, then those still on the canvas, which keeps the
    // order of drawing.
    QVariantList out = m_cachedActionList;
    if (const std::optional<QVariantList> inner = drawActionListInner())
        out.append(*inner);
    return out;
}

// The flag is kept apart from the list because an empty list is also a valid answer: the stroke
// began beside all targets. It must be reset between strokes, or the next one would be drawn with
// the start and settings of the last.
void HighlightViewController::forgetLiveTargets()
{
    m_liveTargets.clear();
    m_liveTargetsKnown = false;
}

void HighlightViewController::drawTempAction()
{
    if (!metalSupported() || !m_surface)
        return;
    ink::LineDrawer &drawer = paintView()->drawer();
    if (!drawer.hasCurrentStroke())
        return;
    // Predicted moves take this route too, because the route for plain pen strokes strips them
    // from the action.
    if (paintView()->eraserMode() != 0 || drawer.hasPredictedMoves()) {
        // An eraser's targets follow its bounds, which grow with every move.
        const QVariantMap &action = paintView()->currentDrawAction();
        const QList<DrawTarget> targets = targetsOf(action);
        for (const DrawTarget &t : targets) {
            CCMetalView *view = m_surface->annotationViewFor(t.placement.where);
            if (view)
                view->drawTempAction(convertTemp(action, t), true, targets.size() == 2);
        }
        return;
    }
    // A pen stroke stays on the target under its start: that target, its view and the converted
    // start and settings are found once per stroke; each move converts only the new samples,
    // read from the canvas's plain values rather than its records.
    if (!m_liveTargetsKnown) {
        // Set before the search and whatever it finds, so a stroke without a target does not
        // search again with every move.
        m_liveTargetsKnown = true;
        const QVariantMap &action = paintView()->currentDrawAction();
        m_liveStraight = action.value(QStringLiteral("straightMode")).toInt() != 0;
        QVariantMap rest = action;
        rest.remove(kMoved);
        rest.remove(QStringLiteral("predictedPoints"));
        for (const DrawTarget &t : targetsOf(action)) {
            const QVariantMap head = DrawAction::placed(rest, t.placement);
            m_liveTargets.append(LiveTarget{t, m_surface->annotationViewFor(t.placement.where), head, head});
        }
    }
    const QVector<ink::LineDrawer::MoveSample> &moves = drawer.currentMoves();
    for (LiveTarget &live : m_liveTargets) {
        // A view that was missing when the stroke began is asked for again with each move. When it
        // appears it gets the whole stroke: shown holds no moves until then, so the loop below
        // starts at 0.
        if (!live.view)
            live.view = m_surface->annotationViewFor(live.target.placement.where);
        if (!live.view)
            continue; // not loaded (yet)
        // The moves are taken out while they grow, so appending copies nothing once the view let
        // go of the last frame. A straight line replaces its points: converted anew.
        QVariantList converted = live.shown.take(kMoved).toList();
        // Fewer moves than converted points means that the points were replaced, so none can be
        // kept. In the usual case 10 converted points and 13 moves leave the samples 10 to 12 to
        // convert.
        if (m_liveStraight || moves.size() < converted.size())
            converted.clear();
        const DrawAction::Placement &p = live.target.placement;
        for (qsizetype i = converted.size(); i < moves.size(); ++i) {
            const ink::LineDrawer::MoveSample &m = moves.at(i);
            converted.append(placedMove(m.touchPoint, m.timestamp, m.force, m.penSize, p));
        }
        if (!converted.isEmpty())
            live.shown.insert(kMoved, converted);
        // Gives up this function's share of the list before the view draws, leaving it with the
        // map in shown.
        converted = QVariantList();
        live.view->drawTempAction(live.shown, true, m_liveTargets.size() == 2);
    }
}

void HighlightViewController::clearTempAction()
{
    if (!metalSupported() || !m_surface)
        return;
    m_movedPoints.clear();
    forgetLiveTargets();
    // The stroke just finished is the last valid action. If there is none, the canvas's current
    // action still tells which targets were drawn on and need a redraw.
    const QVariantList finished = drawActionListRaw();
    const QVariantMap action =
        finished.isEmpty() ? paintView()->currentDrawAction() : finished.last().toMap();
    if (!action.contains(kStart))
        return;
    const bool erasing = drawMode() == QLatin1String("eraserMode");
    // Read once before the loop, since each call converts all finished actions on the canvas. An
    // eraser needs no list: its views are redrawn without being given new actions.
    const QVariantList all = erasing ? QVariantList() : drawActionList();
    for (const DrawTarget &t : targetsOf(action)) {
        CCMetalView *view = m_surface->annotationViewFor(t.placement.where);
        if (!view)
            continue;
        if (!erasing) {
            // Each view gets only the actions placed on its own target, picked from the
            // handed-over ones and those still on the canvas.
            QVariantList own;
            for (const QVariant &a : all) {
                if (placedAt(a.toMap(), t.placement.where))
                    own.append(a);
            }
            m_surface->prepareRedraw(view);
            view->setActions(own);
        }
        view->redraw(true);
    }
}

void HighlightViewController::cacheDrawActionList()
{
    if (!metalSupported())
        return;
    m_movedPoints.clear();
    forgetLiveTargets();
    // Must be read before the canvas's picture is emptied below, as the finished actions go with
    // it.
    const QVariantList handed = drawActionListInner().value_or(QVariantList());
    m_cachedActionList.append(handed);
    // Emptying the canvas's picture also empties its finished actions: each is handed over once.
    paintView()->setUiImage(QImage());
    if (m_surface) {
        for (const QVariant &a : handed) {
            if (CCMetalView *view = m_surface->annotationViewFor(a.toMap()))
                view->redraw(true, handed);
        }
    }
    // Sent last, when m_cachedActionList already holds the new actions, because canUndo answers
    // from that list.
    emit actionsChanged();
}

// Drops the handed-over actions along with those on the canvas. m_targets, m_dirty and the
// buffered touches stay as they are.
void HighlightViewController::clear()
{
    m_movedPoints.clear();
    forgetLiveTargets();
    m_cachedActionList.clear();
    paintView()->setUiImage(QImage());
}

// ---- Paint images of the pages ----

void HighlightViewController::delayLoadImageFromNote()
{
    // Starting the timer again restarts its 50 ms, so a burst of calls ends in one load. Until
    // then touches are buffered, not drawn on a picture about to be replaced.
    m_loadTimer->start(50);
    m_delayLoading = true;
}

void HighlightViewController::loadImageFromNote()
{
    // A direct call also settles a load still waiting on the timer, which would otherwise replace
    // the picture a second time.
    m_loadTimer->stop();
    PaintGLView *canvas = paintView();
    if (m_targets.isEmpty()) {
        canvas->clear();
    } else {
        const QSizeF size = view() ? QSizeF(view()->size()) : QSizeF(canvas->size());
        const PaintImages::PageDisplay display =
            m_surface ? m_surface->pageDisplay() : PaintImages::PageDisplay();
        canvas->setUiImage(PaintImages::composeTargets(m_targets, size, display));
    }
    // The buffer is played only after the new picture is set, because setting it empties the
    // canvas's finished actions and would take the replayed strokes along.
    if (m_delayLoading)
        replayTouchBuffer();
}

void HighlightViewController::saveToPaintNote()
{
    PaintGLView *canvas = paintView();
    if (!canvas->dirty())
        return;
    const QRectF bounds = view() ? QRectF(view()->rect()) : QRectF(canvas->rect());
    const PaintImages::PageDisplay display =
        m_surface ? m_surface->pageDisplay() : PaintImages::PageDisplay();
    PaintImages::saveDrawing(m_targets, canvas->uiImage(), bounds, display);
    // The change passes from the canvas's flag to m_dirty: the canvas has nothing left to save,
    // yet isDirty stays true, so fetchPaintNotes still reports it.
    canvas->setDirty(false);
    m_dirty = true;
}

// Saves pending drawing first, so the returned targets are up to date. The flag behind saved is
// only ever set to true; the caller must start it at false, and may pass null.
QList<PaintImages::Target> HighlightViewController::fetchPaintNotes(bool *saved)
{
    if (isDirty()) {
        saveToPaintNote();
        if (saved)
            *saved = true;
    }
    return m_targets;
}

bool HighlightViewController::isDirty() const
{
    return paintView()->dirty() || m_dirty;
}

// ---- Replay ----

QVariantList HighlightViewController::playDrawActionList(const QVariantList &actions, double t)
{
    QVariantList forms;
    // The bounds and page mappings below refer to the canvas, so it has to fill the layer before
    // they are read.
    if (paintView()->geometry() != view()->rect())
        paintView()->setGeometry(view()->rect());
    if (m_surface) {
        const QRectF bounds = paintView()->rect();
        for (const QVariant &v : actions) {
            const QVariantMap a = v.toMap();
            const auto placement = m_surface->pageToPaint(a.value(QStringLiteral("bookmd5")).toString(),
                                                          a.value(QStringLiteral("pageNo")).toInt());
            // Actions on a page without a placement are not played, though they stay in
            // m_actionList.
            if (placement)
                forms.append(DrawTargets::replayForm(a, placement->map, placement->scale, bounds));
        }
    }
    paintView()->playDrawActionListTimestamp(forms, t);
    // These two values tie the clock to the recording; the check works out the current position
    // from them.
    m_replayStart = m_clock();
    m_timestampStart = t;
    // Keeps the actions in page coordinates and including pages not placed now, since the check
    // may have to turn to those.
    m_actionList = actions;
    // A start before the last jump or check (the audio was sought back) forgets them.
    if (m_lastJump > t)
        m_lastJump = 0;
    if (m_lastVerify > t)
        m_lastVerify = 0;
    scheduleCheck(DrawTargets::firstReplayCheckDelay(t));
    return forms;
}

void HighlightViewController::scheduleCheck(double seconds)
{
    // Fractions of a millisecond are cut off, so 0.25 becomes 250. A check already waiting is
    // replaced, never joined by a second.
    m_checkTimer->start(int(seconds * 1000));
}

// Gives the whole delay of the waiting check in seconds, not the time left of it, or -1 when none
// is waiting.
double HighlightViewController::pendingCheckDelay() const
{
    return m_checkTimer->isActive() ? m_checkTimer->interval() / 1000.0 : -1;
}

void HighlightViewController::checkPlayDrawActionList()
{
    // The position in the recording: a replay started at 12 s stands at 15 s once the clock has
    // moved on by 3 s.
    const double T = m_timestampStart + (m_clock() - m_replayStart);
    DrawSurface *surface = m_surface.get();
    const QRectF bounds = paintView()->rect();
    DrawTargets::ReplayView seen;
    seen.isCurrentDocument = [surface](const QString &md5) {
        return surface && surface->isCurrentDocument(md5);
    };
    seen.pointVisible = [surface, bounds](const QString &md5, int pageNo, QPointF p) {
        const auto placement = surface ? surface->pageToPaint(md5, pageNo) : std::nullopt;
        // A point counts as visible only if its page has a placement and the mapped point lies
        // within the canvas.
        return placement && bounds.contains(placement->map(p));
    };
    const DrawTargets::ReplayCheck step =
        DrawTargets::checkReplay(m_actionList, T, m_lastJump, m_lastVerify, seen);
    for (const QString &md5 : step.changeDocuments)
        post(QStringLiteral("ChangeCurrentTopic"),
             {{QStringLiteral("topicid"), surface ? surface->currentTopicId() : QString()},
              {QStringLiteral("bookmd5"), md5}});
    if (step.verifyVisible && surface)
        surface->verifyBookVisible();
    m_lastJump = step.lastJump;
    m_lastVerify = step.lastVerify;
    // Each check books the next one, which keeps the chain going until stopPlayDrawActionList
    // stops the timer. It is booked before a page is opened, so the opening time counts towards
    // the delay.
    scheduleCheck(step.nextCheckDelay);
    if (step.jumpPage && surface)
        surface->openPage(*step.jumpPage,
                          QRectF(step.jumpPoint - QPointF(5, 5), QSizeF(10, 10)));
}

void HighlightViewController::stopPlayDrawActionList()
{
    // The timer stops first, since a check that still fired would book another.
    m_checkTimer->stop();
    m_replayStart = 0;
    m_actionList.clear();
    m_timestampStart = 0;
    m_lastJump = 0;
    m_lastVerify = 0;
    paintView()->stopPlayDrawActionList();
}
