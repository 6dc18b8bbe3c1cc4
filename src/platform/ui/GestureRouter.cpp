// SPDX-License-Identifier: AGPL-3.0-or-later
#include "GestureRouter.h"

#include <QApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointerEvent>
#include <QTabletEvent>
#include <QTimer>
#include <QTouchEvent>
#include <QWheelEvent>
#include <QWidget>

#include <cmath>

namespace {

double distance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// A gesture that is under way: it can still report changes and has to be ended or cancelled.
bool isActive(GestureRecognizer::State s)
{
    return s == GestureRecognizer::State::Began || s == GestureRecognizer::State::Changed;
}

// Finished for this sequence. The router sends nothing more to a recogniser in one of these states
// until resetIfIdle() puts it back to Possible at the next press.
bool isTerminal(GestureRecognizer::State s)
{
    return s == GestureRecognizer::State::Ended || s == GestureRecognizer::State::Cancelled ||
           s == GestureRecognizer::State::Failed;
}

QTimer *singleShotTimer(QObject *owner)
{
    auto *t = new QTimer(owner);
    t->setSingleShot(true);
    return t;
}

} // namespace

// ---- GestureRecognizer ----------------------------------------------------------------------

GestureRecognizer::GestureRecognizer(QObject *parent)
    : QObject(parent)
{}
GestureRecognizer::~GestureRecognizer() = default;

// Null before the recogniser is added to a router and again after it is removed, so callers have
// to check.
QWidget *GestureRecognizer::view() const
{
    return m_router ? m_router->view() : nullptr;
}

// Switching off cancels a running gesture first, so that listeners hear of its end. After that the
// state goes back to Possible directly, without a signal, and the recogniser is ready when
// switched on again.
void GestureRecognizer::setEnabled(bool on)
{
    m_enabled = on;
    if (!on) {
        // Goes to applyState() directly: a cancellation needs no arbitration by the router.
        if (isActive(m_state))
            applyState(State::Cancelled);
        m_held = false;
        reset();
        m_state = State::Possible;
    }
}

// Converts by way of the shared window, since neither widget need be the other's ancestor.
// `target` has to be in the same window as the view, as mapFrom() needs. Without a target or a
// view the point comes back unconverted.
QPointF GestureRecognizer::locationInView(QWidget *target) const
{
    QWidget *own = view();
    if (!target || !own || target == own)
        return m_location;
    return target->mapFrom(own->window(), own->mapTo(own->window(), m_location));
}

void GestureRecognizer::requireGestureRecognizerToFail(GestureRecognizer *other)
{
    // A recogniser waiting on itself would stay held for good, because it cannot fail while it
    // waits.
    if (other && other != this)
        m_requiredToFail.append(other);
}

void GestureRecognizer::pointersBegan(const GesturePointerSet &set, qint64)
{
    setPointers(set);
}
void GestureRecognizer::pointersMoved(const GesturePointerSet &set, qint64)
{
    setPointers(set);
}
// The pointers last seen are kept after the lift; nothing here empties the set.
void GestureRecognizer::pointersEnded(const GesturePointerSet &, qint64) {}
void GestureRecognizer::pointersCancelled() {}

// A request, not an assignment. With a router the outcome may differ: the recogniser can stay
// Possible because it is held for another, or end up Failed because it was refused. Code that goes
// on after asking for Began therefore has to read state() again.
void GestureRecognizer::setState(State state)
{
    if (m_router)
        m_router->stateRequested(this, state);
    else
        applyState(state);
}

// Sets the state without arbitration and tells the listeners. Failed and Possible are silent: a
// gesture that came to nothing raises no signal.
void GestureRecognizer::applyState(State state)
{
    m_state = state;
    if (state != State::Possible && state != State::Failed)
        emit triggered(this);
}

// ---- Tap ------------------------------------------------------------------------------------

TapGestureRecognizer::TapGestureRecognizer(QObject *parent)
    : GestureRecognizer(parent)
    , m_timer(singleShotTimer(this))
{
    // No further tap came within the interval, so the taps counted so far are too few and the
    // recogniser fails. That in turn releases gestures waiting on it.
    connect(m_timer, &QTimer::timeout, this, [this] { fail(); });
}

TapGestureRecognizer::~TapGestureRecognizer()
{
    // Takes the application-wide event filter away along with the timer.
    waitForMoreTaps(false);
}

// Does nothing to the state once the tap has ended or failed, so the timer, a far press and a
// cancel can all call it without a second failure being announced.
void TapGestureRecognizer::fail()
{
    waitForMoreTaps(false);
    if (state() == State::Possible)
        setState(State::Failed);
}

// Keeps the timer and the application-wide filter together: both are on only between two taps of a
// series. Switching on again restarts the timer but does not install the filter twice.
void TapGestureRecognizer::waitForMoreTaps(bool on)
{
    if (on)
        m_timer->start(m_interval);
    else
        m_timer->stop();
    // qApp is null once the application object is gone; a recogniser destroyed that late has no
    // filter to remove.
    if (on == m_watchingPresses || !qApp)
        return;
    m_watchingPresses = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool TapGestureRecognizer::eventFilter(QObject *watched, QEvent *event)
{
    // Counted taps waiting for one more, and a press somewhere else (a bar's button, another
    // pane, a menu): that press cannot continue them. Settled now, what waited on them (a
    // single tap that plays, pauses or closes a popover) happens before the press opens
    // anything, not a moment after it, closing what the press opened.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TabletPress:
    case QEvent::TouchBegin:
        break;
    default:
        return false;
    }
    // A press from the system reaches its window before any widget: settled there, nothing
    // the waiting taps do can take away the widget the press is on its way to.
    QWidget *pressed = qobject_cast<QWidget *>(watched);
    if (watched->isWindowType()) {
        const auto *point = static_cast<QPointerEvent *>(event);
        if (point->points().isEmpty())
            return false;
        pressed = QApplication::widgetAt(point->points().first().globalPosition().toPoint());
    }
    QWidget *own = view();
    // Presses on the view or inside it are left alone here: they come through the router, where
    // sequenceWillBegin() and pointersBegan() decide whether they continue the series.
    if (!pressed || !own || pressed == own || own->isAncestorOf(pressed))
        return false;
    if (m_taps > 0 && state() == State::Possible)
        fail();
    // Only watches: the press goes on to its widget in every case.
    return false;
}

void TapGestureRecognizer::pointersBegan(const GesturePointerSet &set, qint64 timeMs)
{
    // The finger is down again, so the time between taps no longer runs; pointersEnded() starts it
    // anew if still more taps are needed.
    waitForMoreTaps(false);
    if (set.isEmpty())
        return;
    if (m_taps == 0) {
        m_firstPos = set.first().pos;
    } else if (!continuesTaps(set, timeMs)) {
        fail();
        return;
    }
    setPointers(set);
    setLocation(set.first().pos);
    // Fingers of one tap may land one after another. The highest number seen is kept, so a second
    // finger arriving later still makes it a two-finger tap when pointersEnded() compares.
    m_maxTouches = std::max(m_maxTouches, int(set.size()));
}

// Time is measured from the last lift, but distance from the first tap, so a series cannot wander
// off in small steps that are each within the limit.
bool TapGestureRecognizer::continuesTaps(const GesturePointerSet &set, qint64 timeMs) const
{
    return !set.isEmpty() && timeMs - m_lastUp <= m_interval &&
           distance(set.first().pos, m_firstPos) <= m_movement;
}

void TapGestureRecognizer::sequenceWillBegin(const GesturePointerSet &set, qint64 timeMs)
{
    // Taps counted, waiting for the next within the interval, when a press comes that cannot
    // be it: its timer may not have run yet (a busy event loop). Failing now, before the press
    // is seen, lets what waited on these taps end as the last sequence's gesture; failing
    // while the press is handed round would end it in the middle of the new sequence, and the
    // recognisers that already took the press would be failed with it.
    if (m_taps > 0 && state() == State::Possible && !continuesTaps(set, timeMs))
        fail();
}

void TapGestureRecognizer::pointersMoved(const GesturePointerSet &set, qint64)
{
    for (const GesturePointer &p : set)
        if (distance(p.pos, m_firstPos) > m_movement) {
            fail();
            return;
        }
}

void TapGestureRecognizer::pointersEnded(const GesturePointerSet &set, qint64 timeMs)
{
    if (router() && !router()->view())
        return;
    ++m_taps;
    m_lastUp = timeMs;
    // Compared only at the lift, when it is known how many fingers took part. Too many fail the
    // tap just as too few do.
    if (m_maxTouches != m_touchesRequired) {
        fail();
        return;
    }
    // The count starts afresh for the next tap of the series, while m_taps goes on.
    m_maxTouches = 0;
    // With two taps required, the first lift makes m_taps 1 and starts the wait; the second lift
    // makes it 2 and asks for Ended. There is no Began: a tap goes from Possible straight to
    // Ended.
    if (m_taps >= m_tapsRequired)
        setState(State::Ended);
    else
        waitForMoreTaps(true);
}

void TapGestureRecognizer::pointersCancelled()
{
    fail();
}

// Forgets the series. The router also calls this when another gesture wins, so a wait still
// running has to be stopped here or its timer would go off later.
void TapGestureRecognizer::reset()
{
    m_taps = 0;
    m_maxTouches = 0;
    waitForMoreTaps(false);
}

// ---- Pan ------------------------------------------------------------------------------------

PanGestureRecognizer::PanGestureRecognizer(QObject *parent)
    : GestureRecognizer(parent)
{}

void PanGestureRecognizer::pointersBegan(const GesturePointerSet &set, qint64 timeMs)
{
    if (set.isEmpty())
        return;
    setPointers(set);
    // Only the first press of a sequence sets the start; a finger added later must not move the
    // point the threshold is measured from.
    if (!m_tracking) {
        m_tracking = true;
        m_start = m_location = set.first().pos;
        m_startWindow = set.first().windowPos;
        m_lastTime = timeMs;
        setLocation(m_location);
        // Comes after the start and the location are stored, and once per sequence.
        sequenceStarted(set);
    }
}

void PanGestureRecognizer::pointersMoved(const GesturePointerSet &set, qint64 timeMs)
{
    if (!m_tracking || set.isEmpty())
        return;
    setPointers(set);
    const QPointF pos = set.first().pos;
    // At least one millisecond, so that two events with the same timestamp do not divide by zero.
    // A move of 6 points in 12 ms gives 6 / 0.012 = 500 points a second.
    const double dt = std::max<qint64>(1, timeMs - m_lastTime) / 1000.0;
    m_velocity = (pos - m_location) / dt;
    m_lastTime = timeMs;
    m_location = pos;
    setLocation(pos);
    if (state() == State::Possible) {
        const int n = int(set.size());
        // With the wrong number of fingers the pan stays Possible instead of failing, so it can
        // still begin on a later move once the number fits.
        if (distance(pos, m_start) >= m_threshold && n >= m_minTouches && n <= m_maxTouches)
            setState(State::Began);
    } else if (isActive(state())) {
        setState(State::Changed);
    }
}

void PanGestureRecognizer::pointersEnded(const GesturePointerSet &, qint64)
{
    // Lifting before the threshold was reached fails the pan, which lets a gesture that waits on
    // it go ahead.
    if (isActive(state()))
        setState(State::Ended);
    else if (state() == State::Possible)
        setState(State::Failed);
    m_tracking = false;
}

void PanGestureRecognizer::pointersCancelled()
{
    if (isActive(state()))
        setState(State::Cancelled);
    else if (state() == State::Possible)
        setState(State::Failed);
    m_tracking = false;
}

// With tracking off, moves are ignored until the next press, so a pan reset in mid-drag does not
// pick up again halfway.
void PanGestureRecognizer::reset()
{
    m_tracking = false;
    m_velocity = {};
}

// ---- Long press -----------------------------------------------------------------------------

LongPressGestureRecognizer::LongPressGestureRecognizer(QObject *parent)
    : GestureRecognizer(parent)
    , m_timer(singleShotTimer(this))
{
    // The press has been held long enough. The check matters because the state may have changed
    // since the timer was started.
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (state() == State::Possible)
            setState(State::Began);
    });
}

LongPressGestureRecognizer::~LongPressGestureRecognizer() = default;

void LongPressGestureRecognizer::pointersBegan(const GesturePointerSet &set, qint64)
{
    if (set.isEmpty())
        return;
    setPointers(set);
    m_start = set.first().pos;
    // Neither a finger nor a pen. Only such a press can begin early by dragging, in
    // pointersMoved().
    m_mousePress = !set.first().hasTouchType() && !set.first().stylus;
    setLocation(m_start);
    m_timer->start(m_duration);
}

// There are two ways to begin: the timer, while the pointer stays within m_movement, or, for a
// mouse where m_mouseDrag agrees, a drag of more than 3 points without waiting. Once begun, there
// is no limit on movement and each move is reported as Changed.
void LongPressGestureRecognizer::pointersMoved(const GesturePointerSet &set, qint64)
{
    if (set.isEmpty())
        return;
    setPointers(set);
    // Below the scroll views' drag threshold, so the drag is this gesture's and no scroll's.
    constexpr double kMouseDragStart = 3.0;
    const double moved = distance(set.first().pos, m_start);
    if (state() == State::Possible && m_mousePress && moved > kMouseDragStart && m_mouseDrag
        && m_mouseDrag()) {
        m_timer->stop();
        // Began is reported at the point of the press, so a listener picks up what lay under it,
        // and Changed follows at once with the present position. A press at x = 10 dragged to x =
        // 15 gives Began at 10 and then Changed at 15.
        setLocation(m_start);
        setState(State::Began);
        // Not active also when the router holds the request for another gesture; the state is then
        // still Possible.
        if (!isActive(state()))
            return; // refused to begin
        setLocation(set.first().pos);
        setState(State::Changed);
        return;
    }
    setLocation(set.first().pos);
    // Moved too far before the time was up, so this is some other gesture. Failing now, not at the
    // lift, frees those that wait on the long press.
    if (state() == State::Possible && moved > m_movement) {
        m_timer->stop();
        setState(State::Failed);
    } else if (isActive(state())) {
        setState(State::Changed);
    }
}

void LongPressGestureRecognizer::pointersEnded(const GesturePointerSet &, qint64)
{
    // Stopped first, or a short press would still begin after the pointer has gone.
    m_timer->stop();
    if (isActive(state()))
        setState(State::Ended);
    else if (state() == State::Possible)
        setState(State::Failed);
}

void LongPressGestureRecognizer::pointersCancelled()
{
    m_timer->stop();
    if (isActive(state()))
        setState(State::Cancelled);
    else if (state() == State::Possible)
        setState(State::Failed);
}

void LongPressGestureRecognizer::reset()
{
    // The router resets a recogniser that lost to another one; a timer left running could fire in
    // a later sequence.
    m_timer->stop();
}

// ---- Pinch ----------------------------------------------------------------------------------

PinchGestureRecognizer::PinchGestureRecognizer(QObject *parent)
    : GestureRecognizer(parent)
    , m_wheelEnd(singleShotTimer(this))
{
    // Wheel events do not say when a zoom is over, so 250 ms without a step counts as the end.
    // Each unfinished step starts the time again.
    m_wheelEnd->setInterval(250);
    connect(m_wheelEnd, &QTimer::timeout, this, [this] {
        if (isActive(state()))
            setState(State::Ended);
    });
}

PinchGestureRecognizer::~PinchGestureRecognizer() = default;

void PinchGestureRecognizer::pointersBegan(const GesturePointerSet &set, qint64)
{
    setPointers(set);
    // The first two pointers of the set define the pinch; with a single pointer the distance is
    // left as it was.
    if (set.size() >= 2)
        m_startDistance = distance(set[0].pos, set[1].pos);
}

void PinchGestureRecognizer::pointersMoved(const GesturePointerSet &set, qint64)
{
    setPointers(set);
    // Also guards the division below: without two separate starting points there is no scale to
    // work out.
    if (set.size() < 2 || m_startDistance <= 0)
        return;
    m_scale = distance(set[0].pos, set[1].pos) / m_startDistance;
    setLocation((set[0].pos + set[1].pos) / 2);
    // Five percent of change is needed to begin. From a start distance of 100, 104 gives 1.04 and
    // does nothing yet, while 106 gives 1.06 and begins. After that every change is reported,
    // however small.
    if (state() == State::Possible && std::abs(m_scale - 1) > 0.05)
        setState(State::Began);
    else if (isActive(state()))
        setState(State::Changed);
}

void PinchGestureRecognizer::pointersEnded(const GesturePointerSet &, qint64)
{
    if (isActive(state()))
        setState(State::Ended);
    else if (state() == State::Possible)
        setState(State::Failed);
}

void PinchGestureRecognizer::pointersCancelled()
{
    if (isActive(state()))
        setState(State::Cancelled);
    else if (state() == State::Possible)
        setState(State::Failed);
}

// Zooming without touch pointers, from the wheel or a touchpad. `factor` is relative to the
// previous step, so the scale is the product of the steps: 1.1 and again 1.1 give 1.21. It runs
// through the same states as a pinch with fingers.
void PinchGestureRecognizer::zoomStep(double factor, QPointF pos, bool finished)
{
    setLocation(pos);
    if (state() == State::Possible) {
        m_scale = factor;
        setState(State::Began);
    } else if (isActive(state())) {
        m_scale *= factor;
        setState(State::Changed);
    }
    // The router refused the start or holds it back; there is nothing to end, so the timer is not
    // started.
    if (!isActive(state()))
        return;
    if (finished) {
        m_wheelEnd->stop();
        setState(State::Ended);
    } else {
        m_wheelEnd->start();
    }
}

void PinchGestureRecognizer::reset()
{
    // A scale of 1.0 means no change.
    m_scale = 1.0;
    m_startDistance = 0;
    m_wheelEnd->stop();
}

// ---- GestureRouter --------------------------------------------------------------------------

GestureRouter::GestureRouter(QWidget *view)
    : QObject(view)
    , m_view(view)
{
    // The filter sees the view's events before the view does. The router is a child of the view
    // and goes with it.
    view->installEventFilter(this);
    // Qt delivers touch events only to widgets that ask for them; without this, fingers would
    // arrive as mouse events at best.
    view->setAttribute(Qt::WA_AcceptTouchEvents);
}

GestureRouter::~GestureRouter() = default;

// One router per view, made at the first request. Only direct children are searched, so the router
// of a widget nested inside the view is not taken for the view's own.
GestureRouter *GestureRouter::routerForView(QWidget *view)
{
    if (!view)
        return nullptr;
    if (auto *r = view->findChild<GestureRouter *>(QString(), Qt::FindDirectChildrenOnly))
        return r;
    return new GestureRouter(view);
}

void GestureRouter::addGestureRecognizer(GestureRecognizer *r)
{
    // The router becomes the owner of the recogniser.
    r->setParent(this);
    r->m_router = this;
    m_recognizers.append(r);
}

void GestureRouter::removeGestureRecognizer(GestureRecognizer *r)
{
    m_recognizers.removeAll(r);
    r->m_router = nullptr;
    // Deleted later, not at once, since the removal may come from a listener of this recogniser's
    // own signal, with its code still on the stack.
    r->deleteLater();
}

// Answers a copy with the null entries left out. The loops below run over such copies, so a
// listener that adds or removes a recogniser does not upset the iteration.
QList<GestureRecognizer *> GestureRouter::gestureRecognizers() const
{
    QList<GestureRecognizer *> out;
    for (const auto &r : m_recognizers)
        if (r)
            out.append(r);
    return out;
}

// A requirement blocks until it has Failed; Possible is not enough. Deleted and disabled ones do
// not count, or whoever waits on them would wait for good.
bool GestureRouter::blockedByRequirement(GestureRecognizer *r) const
{
    for (const auto &other : r->m_requiredToFail)
        if (other && other->isEnabled() && other->state() != GestureRecognizer::State::Failed)
            return true;
    return false;
}

// Decides what becomes of a state a recogniser asks for. Only the step from Possible to a
// recognised state is contested: it can be refused, lose to a running gesture, be held for a
// required failure, or win and fail the rest. Changes in a running gesture, and failures, go
// straight through.
void GestureRouter::stateRequested(GestureRecognizer *r, GestureRecognizer::State s)
{
    using State = GestureRecognizer::State;
    const bool leavingPossible =
        r->state() == State::Possible && s != State::Failed && s != State::Possible;
    if (!leavingPossible) {
        r->applyState(s);
        if (s == State::Failed)
            failed(r);
        return;
    }
    // Asked again if a held request is taken up later, since failed() comes back through this
    // method.
    if (r->m_shouldBegin && !r->m_shouldBegin(r)) {
        r->m_held = false;
        r->applyState(State::Failed);
        failed(r);
        return;
    }
    const auto others = gestureRecognizers();
    // One side's consent is enough for two gestures to run together.
    auto together = [r](GestureRecognizer *o) {
        return (r->m_simultaneous && r->m_simultaneous(r, o)) ||
               (o->m_simultaneous && o->m_simultaneous(o, r));
    };
    // One that is already running wins over a newcomer.
    for (GestureRecognizer *o : others)
        if (o != r && isActive(o->state()) && !together(o)) {
            r->m_held = false;
            r->applyState(State::Failed);
            failed(r);
            return;
        }
    for (const auto &req : r->m_requiredToFail) {
        if (!req || !req->isEnabled())
            continue;
        // The required gesture was recognised or is running, so the failure waited for will not
        // come in this sequence.
        if (req->state() != State::Possible && req->state() != State::Failed) {
            r->applyState(State::Failed); // the one it waited on was recognised
            failed(r);
            return;
        }
    }
    if (blockedByRequirement(r)) {
        // The state stays Possible and failed() repeats the request later. Take a single tap that
        // requires a double tap to fail: at the first lift the double tap is still Possible, so
        // the single tap is held; when the double tap's interval runs out, it fails and the single
        // tap ends.
        r->m_held = true;
        return;
    }
    r->m_held = false;
    r->applyState(s);
    // A recognised gesture ends the chances of the others still waiting.
    for (GestureRecognizer *o : others) {
        if (o == r || together(o))
            continue;
        if (o->state() == State::Possible) {
            o->m_held = false;
            // Reset before failing, so that timers still running, such as that of a long press,
            // are stopped.
            o->reset();
            o->applyState(State::Failed);
        }
    }
    // A separate pass, after all the losers are marked Failed and no longer held. Announcing each
    // failure in the loop above could start a held gesture that was about to lose as well. What
    // can still start here is one that may run together with the winner.
    for (GestureRecognizer *o : others)
        if (o != r && o->state() == State::Failed)
            failed(o);
}

// Takes up the requests that were waiting on `r`. One that requires several failures starts only
// when the last of them is in.
void GestureRouter::failed(GestureRecognizer *r)
{
    using State = GestureRecognizer::State;
    for (GestureRecognizer *o : gestureRecognizers()) {
        if (!o->m_held || !o->m_requiredToFail.contains(r))
            continue;
        if (blockedByRequirement(o))
            continue;
        // Cleared before asking again, so that failures raised from within this call do not take
        // up the same request twice.
        o->m_held = false;
        // The state first asked for was not stored, so it follows from the kind: a continuous
        // gesture starts with Began, a discrete one is complete with Ended.
        stateRequested(o, o->isContinuous() ? State::Began : State::Ended);
    }
}

// Leaves Possible and running recognisers as they are. A double tap waiting for its second tap is
// Possible and so keeps its count from one press to the next.
void GestureRouter::resetIfIdle()
{
    for (GestureRecognizer *r : gestureRecognizers())
        if (isTerminal(r->state())) {
            r->m_held = false;
            r->reset();
            r->m_state = GestureRecognizer::State::Possible;
        }
}

void GestureRouter::pointersBegan(const GesturePointerSet &set, qint64 timeMs)
{
    // The order matters: tap series this press cannot continue fail first, then all finished
    // recognisers are made ready, and only then is the press handed out. A series that failed in
    // the first step can thus take this same press as a new first tap.
    for (GestureRecognizer *r : gestureRecognizers())
        if (r->isEnabled() && !r->m_held && !r->m_refused && !isTerminal(r->state()))
            r->sequenceWillBegin(set, timeMs);
    resetIfIdle();
    for (GestureRecognizer *r : gestureRecognizers()) {
        if (!r->isEnabled() || r->m_held || isTerminal(r->state()))
            continue;
        // The first pointer of a sequence decides; later pointers of a refused sequence stay
        // refused, so a recogniser never sees half a sequence.
        const bool fresh = r->m_pointers.isEmpty() || r->state() == GestureRecognizer::State::Possible;
        if (fresh && !set.isEmpty())
            r->m_refused = r->m_shouldReceive && !r->m_shouldReceive(r, set.first());
        if (!r->m_refused)
            r->pointersBegan(set, timeMs);
    }
}

void GestureRouter::pointersMoved(const GesturePointerSet &set, qint64 timeMs)
{
    // A held recogniser gets no moves or lifts: its gesture is already complete in its own eyes
    // and only waits for the router.
    for (GestureRecognizer *r : gestureRecognizers())
        if (r->isEnabled() && !r->m_held && !r->m_refused && !isTerminal(r->state()))
            r->pointersMoved(set, timeMs);
}

void GestureRouter::pointersEnded(const GesturePointerSet &set, qint64 timeMs)
{
    for (GestureRecognizer *r : gestureRecognizers())
        if (r->isEnabled() && !r->m_held && !r->m_refused && !isTerminal(r->state()))
            r->pointersEnded(set, timeMs);
}

void GestureRouter::pointersCancelled()
{
    // Unlike moves and lifts, this reaches held recognisers too: a gesture waiting on another must
    // not go off after the sequence was cancelled.
    for (GestureRecognizer *r : gestureRecognizers())
        if (r->isEnabled() && !isTerminal(r->state())) {
            r->m_held = false;
            r->pointersCancelled();
        }
}

void GestureRouter::zoomStep(double factor, QPointF pos, bool finished)
{
    for (GestureRecognizer *r : gestureRecognizers()) {
        if (!r->isEnabled())
            continue;
        // Zoom steps come without a press, so pointersBegan() does not make a finished pinch ready
        // again; it is done here. Other recognisers stay finished until the next press.
        if (isTerminal(r->state()) && qobject_cast<PinchGestureRecognizer *>(r)) {
            r->reset();
            r->m_state = GestureRecognizer::State::Possible;
        }
        if (!isTerminal(r->state()))
            r->zoomStep(factor, pos, finished);
    }
}

// Turns mouse, pen, touch, wheel and touchpad events into the few calls above. It answers false
// throughout, so the view still gets each event itself.
bool GestureRouter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_view)
        return false;
    auto pointer = [this](QPointF pos, double pressure, bool stylus, int id) {
        GesturePointer p;
        p.id = id;
        p.pos = pos;
        // The position in the window stays comparable when the view itself moves under the
        // pointer.
        p.windowPos = m_view->mapTo(m_view->window(), pos);
        p.pressure = pressure;
        p.stylus = stylus;
        // The kinds used here are 2 for a pen, -1 for a mouse and 0 for a finger, which is set
        // further down.
        p.touchType = stylus ? 2 : -1;
        return GesturePointerSet{p};
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt sends this in place of the second press of a double click; left out, a double tap with
    // the mouse would lack its second press.
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (m_tabletActive && e->source() != Qt::MouseEventNotSynthesized)
            return false; // the pen's own events already fed us
        auto set = pointer(e->position(), 1.0, false, 0);
        // A finger on a touch screen arrives here as the mouse events the window makes of
        // the touches no widget took: recognisers that tell fingers from the mouse see it so.
        if (e->source() == Qt::MouseEventSynthesizedByQt && e->device()
            && e->device()->type() == QInputDevice::DeviceType::TouchScreen)
            set.first().touchType = 0;
        if (event->type() == QEvent::MouseMove) {
            // Moves without a button down are mere hovering and belong to no sequence.
            if (m_mouseDown)
                pointersMoved(set, e->timestamp());
        } else if (event->type() == QEvent::MouseButtonRelease) {
            if (m_mouseDown && e->button() == Qt::LeftButton) {
                m_mouseDown = false;
                pointersEnded(set, e->timestamp());
            }
        } else if (e->button() == Qt::LeftButton) {
            // A child that took the last release kept it from us: that sequence is over.
            if (m_mouseDown && event->type() == QEvent::MouseButtonPress)
                pointersCancelled();
            m_mouseDown = true;
            pointersBegan(set, e->timestamp());
        }
        return false;
    }
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease: {
        auto *e = static_cast<QTabletEvent *>(event);
        const auto set = pointer(e->position(), e->pressure(), true, 1);
        if (event->type() == QEvent::TabletPress) {
            m_tabletActive = true;
            pointersBegan(set, e->timestamp());
        } else if (event->type() == QEvent::TabletMove) {
            // A pen also sends moves while it hovers; only those between press and release count.
            if (m_tabletActive)
                pointersMoved(set, e->timestamp());
        } else if (m_tabletActive) {
            m_tabletActive = false;
            pointersEnded(set, e->timestamp());
        }
        return false;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto *e = static_cast<QTouchEvent *>(event);
        if (event->type() == QEvent::TouchCancel) {
            pointersCancelled();
            return false;
        }
        GesturePointerSet pressed, moved, released;
        for (const QEventPoint &tp : e->points()) {
            // A touch reported with no pressure counts as full pressure, 1.0.
            GesturePointer p =
                pointer(tp.position(), tp.pressure() > 0 ? tp.pressure() : 1.0, false, tp.id())
                    .first();
            p.touchType = 0;
            if (tp.state() == QEventPoint::Pressed)
                pressed.append(p);
            else if (tp.state() == QEventPoint::Released)
                released.append(p);
            else
                moved.append(p);
        }
        // The new fingers come first, followed by those already down, so recognisers see the full
        // number: with one finger resting and a second landing, the set has two pointers and a
        // pinch can take its start distance.
        if (!pressed.isEmpty())
            pointersBegan(pressed + moved, e->timestamp());
        else if (!moved.isEmpty() && released.isEmpty())
            pointersMoved(moved, e->timestamp());
        // The sequence ends with the last finger. While others stay down, a lifted finger arrives
        // in an update and is not passed on.
        if (!released.isEmpty() && event->type() == QEvent::TouchEnd)
            pointersEnded(released, e->timestamp());
        event->accept();
        return false;
    }
    case QEvent::Wheel: {
        auto *e = static_cast<QWheelEvent *>(event);
        // The power makes equal turns in opposite directions cancel out: a delta of 120 gives
        // about 1.197 and one of -120 about 0.835, whose product is 1. A plain wheel turn is left
        // to the view.
        if (e->modifiers() & Qt::ControlModifier)
            zoomStep(std::pow(1.0015, e->angleDelta().y()), e->position(), false);
        return false;
    }
    case QEvent::NativeGesture: {
        auto *e = static_cast<QNativeGestureEvent *>(event);
        // The value is the change since the last event, so 0.02 becomes a factor of 1.02.
        if (e->gestureType() == Qt::ZoomNativeGesture)
            zoomStep(1.0 + e->value(), e->position(), false);
        else if (e->gestureType() == Qt::EndNativeGesture)
            zoomStep(1.0, e->position(), true);
        return false;
    }
    default:
        return false;
    }
}
