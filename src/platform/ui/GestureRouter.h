// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>

#include <functional>

class QTimer;
class QWidget;
class GestureRouter;

// One pointer of an input sequence. Positions are in the router's view coordinates
// (`windowPos` in its window's). Mouse pointers press with 1.0; pens carry the pressure of
// their tablet events (0..1); touch points carry theirs when the device reports it.
struct GesturePointer
{
    int id = 0;
    QPointF pos;
    QPointF windowPos;
    double pressure = 1.0;
    bool stylus = false;
    // The kind of touch: 0 a touch-screen point, 2 a pen; the mouse reports none (-1).
    int touchType = -1;
    bool hasTouchType() const { return touchType >= 0; }
};
using GesturePointerSet = QList<GesturePointer>;

// A recogniser watches the pointer sequences of its router's view and moves through
// Possible → (Began → Changed* → Ended | Cancelled) for continuous gestures, or
// Possible → Ended (recognised) | Failed for discrete ones. `triggered` is emitted on every
// change into Began, Changed, Ended or Cancelled. Between sequences it returns to Possible.
class GestureRecognizer : public QObject
{
    Q_OBJECT
public:
    enum class State { Possible, Began, Changed, Ended, Cancelled, Failed };

    explicit GestureRecognizer(QObject *parent = nullptr);
    ~GestureRecognizer() override;

    State state() const { return m_state; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool on);
    QWidget *view() const;
    GestureRouter *router() const { return m_router; }

    // Where the gesture is, in `view` coordinates (default: the router's view).
    QPointF locationInView(QWidget *view = nullptr) const;
    const GesturePointerSet &pointers() const { return m_pointers; }
    int numberOfPointers() const { return int(m_pointers.size()); }

    // This recogniser may fire only once `other` has failed; when `other` is recognised,
    // this one fails.
    void requireGestureRecognizerToFail(GestureRecognizer *other);
    // Asked just before leaving Possible: false makes the recogniser fail instead.
    void setShouldBegin(std::function<bool(GestureRecognizer *)> fn)
    {
        m_shouldBegin = std::move(fn);
    }
    // Asked for the first pointer of each new sequence: false keeps the whole sequence from
    // this recogniser, which then stays where it was as if nothing had happened.
    void setShouldReceiveTouch(std::function<bool(GestureRecognizer *, const GesturePointer &)> fn)
    {
        m_shouldReceive = std::move(fn);
    }
    // Asked when both would be active: true lets them run together (default: no).
    void setShouldRecognizeSimultaneously(
        std::function<bool(GestureRecognizer *, GestureRecognizer *)> fn)
    {
        m_simultaneous = std::move(fn);
    }

    // Input, in the router's view coordinates; the router calls these, tests may too.
    virtual void pointersBegan(const GesturePointerSet &set, qint64 timeMs);
    virtual void pointersMoved(const GesturePointerSet &set, qint64 timeMs);
    virtual void pointersEnded(const GesturePointerSet &set, qint64 timeMs);
    virtual void pointersCancelled();
    // Before a new sequence reaches any recogniser: a gesture still waiting on the last one
    // settles what the new press has already decided.
    virtual void sequenceWillBegin(const GesturePointerSet &set, qint64 timeMs) {}
    // Ctrl+wheel steps (factor > 0) and native pinch steps; only pinches use them.
    virtual void zoomStep(double factor, QPointF pos, bool finished) {}

signals:
    void triggered(GestureRecognizer *recognizer);

protected:
    // Subclasses report: the router checks should-begin, failure requirements and arbitration.
    void setState(State state);
    virtual void reset() {}
    virtual bool isContinuous() const { return false; }
    void setPointers(const GesturePointerSet &set) { m_pointers = set; }
    void setLocation(QPointF pos) { m_location = pos; }

private:
    friend class GestureRouter;
    void applyState(State state);

    GestureRouter *m_router = nullptr;
    State m_state = State::Possible;
    bool m_enabled = true;
    bool m_held = false; // recognised, waiting for a required failure
    bool m_refused = false; // the current sequence was kept from it
    QPointF m_location;
    GesturePointerSet m_pointers;
    QList<QPointer<GestureRecognizer>> m_requiredToFail;
    std::function<bool(GestureRecognizer *)> m_shouldBegin;
    std::function<bool(GestureRecognizer *, const GesturePointer &)> m_shouldReceive;
    std::function<bool(GestureRecognizer *, GestureRecognizer *)> m_simultaneous;
};

// Taps: `numberOfTapsRequired` presses and releases, each within `maximumInterval` of the
// previous and moving less than `allowableMovement`. A single-tap recogniser that requires a
// double-tap recogniser to fail waits out the double tap's interval before it fires; a press
// anywhere outside the view ends that wait before the press is handled, so the taps never
// land after what the user did next.
class TapGestureRecognizer : public GestureRecognizer
{
    Q_OBJECT
public:
    explicit TapGestureRecognizer(QObject *parent = nullptr);
    ~TapGestureRecognizer() override;
    int numberOfTapsRequired() const { return m_tapsRequired; }
    void setNumberOfTapsRequired(int n) { m_tapsRequired = std::max(1, n); }
    int numberOfTouchesRequired() const { return m_touchesRequired; }
    void setNumberOfTouchesRequired(int n) { m_touchesRequired = std::max(1, n); }
    int maximumInterval() const { return m_interval; }
    void setMaximumInterval(int ms) { m_interval = ms; }
    void setAllowableMovement(double points) { m_movement = points; }

    void pointersBegan(const GesturePointerSet &set, qint64 timeMs) override;
    void pointersMoved(const GesturePointerSet &set, qint64 timeMs) override;
    void pointersEnded(const GesturePointerSet &set, qint64 timeMs) override;
    void pointersCancelled() override;
    void sequenceWillBegin(const GesturePointerSet &set, qint64 timeMs) override;

protected:
    void reset() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fail();
    void waitForMoreTaps(bool on);
    bool continuesTaps(const GesturePointerSet &set, qint64 timeMs) const;
    int m_tapsRequired = 1;
    int m_touchesRequired = 1;
    int m_interval = 350;
    double m_movement = 10.0;
    int m_taps = 0;
    int m_maxTouches = 0;
    qint64 m_lastUp = 0;
    QPointF m_firstPos;
    QTimer *m_timer = nullptr;
    bool m_watchingPresses = false;
};

// Pans: recognised once a pointer moves `threshold` points from where it went down; the
// translation counts from that true start point, not from where recognition happened.
class PanGestureRecognizer : public GestureRecognizer
{
    Q_OBJECT
public:
    explicit PanGestureRecognizer(QObject *parent = nullptr);
    double threshold() const { return m_threshold; }
    void setThreshold(double points) { m_threshold = points; }
    void setMinimumNumberOfTouches(int n) { m_minTouches = n; }
    void setMaximumNumberOfTouches(int n) { m_maxTouches = n; }
    // Where the first pointer went down, in the router's view and window coordinates.
    QPointF startPoint() const { return m_start; }
    QPointF startWindowPoint() const { return m_startWindow; }
    QPointF translation() const { return m_location - m_start; }
    // Points per second over the last moves.
    QPointF velocity() const { return m_velocity; }

    void pointersBegan(const GesturePointerSet &set, qint64 timeMs) override;
    void pointersMoved(const GesturePointerSet &set, qint64 timeMs) override;
    void pointersEnded(const GesturePointerSet &set, qint64 timeMs) override;
    void pointersCancelled() override;

protected:
    bool isContinuous() const override { return true; }
    void reset() override;
    // A subclass may record more at the first pointer.
    virtual void sequenceStarted(const GesturePointerSet &set) {}

private:
    double m_threshold = 10.0;
    int m_minTouches = 1;
    int m_maxTouches = 1000;
    QPointF m_start;
    QPointF m_startWindow;
    QPointF m_location;
    QPointF m_velocity;
    qint64 m_lastTime = 0;
    bool m_tracking = false;
};

// Long press: pointers held `minimumPressDuration` ms without moving `allowableMovement`.
class LongPressGestureRecognizer : public GestureRecognizer
{
    Q_OBJECT
public:
    explicit LongPressGestureRecognizer(QObject *parent = nullptr);
    ~LongPressGestureRecognizer() override;
    void setMinimumPressDuration(int ms) { m_duration = ms; }
    void setAllowableMovement(double points) { m_movement = points; }
    // With a mouse there is no finger to rest: while `when` answers true, a press that starts
    // moving (past a drag's smallest step) begins the gesture at once, at the press, instead of
    // failing. Touches and pens still wait for the press to last. Empty: never.
    void setBeginsOnMouseDrag(std::function<bool()> when) { m_mouseDrag = std::move(when); }

    void pointersBegan(const GesturePointerSet &set, qint64 timeMs) override;
    void pointersMoved(const GesturePointerSet &set, qint64 timeMs) override;
    void pointersEnded(const GesturePointerSet &set, qint64 timeMs) override;
    void pointersCancelled() override;

protected:
    bool isContinuous() const override { return true; }
    void reset() override;

private:
    int m_duration = 500;
    double m_movement = 10.0;
    std::function<bool()> m_mouseDrag;
    bool m_mousePress = false;
    QPointF m_start;
    QTimer *m_timer = nullptr;
};

// Pinch: two touch points, a touchpad's native zoom, or Ctrl+wheel steps (which end after a
// short pause). `scale` is relative to the gesture's start.
class PinchGestureRecognizer : public GestureRecognizer
{
    Q_OBJECT
public:
    explicit PinchGestureRecognizer(QObject *parent = nullptr);
    ~PinchGestureRecognizer() override;
    double scale() const { return m_scale; }

    void pointersBegan(const GesturePointerSet &set, qint64 timeMs) override;
    void pointersMoved(const GesturePointerSet &set, qint64 timeMs) override;
    void pointersEnded(const GesturePointerSet &set, qint64 timeMs) override;
    void pointersCancelled() override;
    void zoomStep(double factor, QPointF pos, bool finished) override;

protected:
    bool isContinuous() const override { return true; }
    void reset() override;

private:
    double m_scale = 1.0;
    double m_startDistance = 0;
    QTimer *m_wheelEnd = nullptr;
};

// The recognisers of one view. It watches the view's mouse, tablet, touch, wheel (with Ctrl)
// and native gesture events without consuming them, feeds every enabled recogniser, and
// arbitrates: a recogniser that begins or is recognised cancels the others still active
// unless the two may run together. Owns its recognisers; main thread only.
class GestureRouter : public QObject
{
    Q_OBJECT
public:
    explicit GestureRouter(QWidget *view);
    ~GestureRouter() override;

    // The view's router, made on first use (a child of the view).
    static GestureRouter *routerForView(QWidget *view);

    QWidget *view() const { return m_view; }
    // Takes ownership.
    void addGestureRecognizer(GestureRecognizer *recognizer);
    void removeGestureRecognizer(GestureRecognizer *recognizer);
    QList<GestureRecognizer *> gestureRecognizers() const;

    // Feeding by hand (what the event filter does), for callers with their own input.
    void pointersBegan(const GesturePointerSet &set, qint64 timeMs);
    void pointersMoved(const GesturePointerSet &set, qint64 timeMs);
    void pointersEnded(const GesturePointerSet &set, qint64 timeMs);
    void pointersCancelled();
    void zoomStep(double factor, QPointF pos, bool finished);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class GestureRecognizer;
    void stateRequested(GestureRecognizer *r, GestureRecognizer::State state);
    void failed(GestureRecognizer *r);
    bool blockedByRequirement(GestureRecognizer *r) const;
    void resetIfIdle();

    QPointer<QWidget> m_view;
    QList<QPointer<GestureRecognizer>> m_recognizers;
    bool m_tabletActive = false;
    bool m_mouseDown = false;
};
