// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ink/PaintGLView.h"

#include <app/AppDelegate.h>

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

namespace {

// Hands every pointer sequence of the canvas to it and never claims a gesture, so other
// recognisers of the view keep working.
class CanvasInput : public GestureRecognizer
{
public:
    explicit CanvasInput(PaintGLView *canvas) : GestureRecognizer(canvas), m_canvas(canvas) {}
    void pointersBegan(const GesturePointerSet &set, qint64 timeMs) override
    {
        // The router reports milliseconds while the canvas and its drawer work in seconds, so 1500
        // becomes 1.5. The division is done in double to keep the fraction.
        m_canvas->touchesBegan(set, double(timeMs) / 1000.0);
    }
    void pointersMoved(const GesturePointerSet &set, qint64 timeMs) override
    {
        m_canvas->touchesMoved(set, double(timeMs) / 1000.0);
    }
    void pointersEnded(const GesturePointerSet &set, qint64 timeMs) override
    {
        m_canvas->touchesEnded(set, double(timeMs) / 1000.0);
    }
    void pointersCancelled() override { m_canvas->touchesCancelled(); }

private:
    PaintGLView *m_canvas;
};

} // namespace

PaintGLView::PaintGLView(QWidget *parent, bool renders) : QWidget(parent)
{
    // The widget does not promise to fill its whole area, so Qt still paints what lies behind it
    // and a page below shows through the strokes.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAccessibleName(tr("Drawing canvas"));
    setAttribute(Qt::WA_TabletTracking, false);
    m_drawer.setRenders(renders);
    m_drawer.setScale(devicePixelRatioF());
    if (AppDelegate *app = AppDelegate::sharedInstance())
        m_drawer.setGrayTheme(app->currentTheme() == QLatin1String("Gray"));
    m_frameTimer = new QTimer(this);
    // Single shot, because frame() rearms it after each redraw; a frame that decides not to
    // continue simply leaves it stopped.
    m_frameTimer->setSingleShot(true);
    // Integer division gives 16 ms.
    m_frameTimer->setInterval(1000 / 60);
    connect(m_frameTimer, &QTimer::timeout, this, &PaintGLView::frame);
    m_stopTimer = new QTimer(this);
    m_stopTimer->setSingleShot(true);
    m_stopTimer->setInterval(3000);
    // The end of the loop is only a timer firing: when it does, the frame timer is stopped and no
    // further redraw is queued.
    connect(m_stopTimer, &QTimer::timeout, m_frameTimer, &QTimer::stop);
    m_replayTimer = new QTimer(this);
    // Single shot as well: runDrawActionList() starts it again after a step is done, so a slow
    // step delays the next one instead of piling up.
    m_replayTimer->setSingleShot(true);
    m_replayTimer->setInterval(50);
    connect(m_replayTimer, &QTimer::timeout, this, &PaintGLView::runDrawActionList);
    GestureRouter::routerForView(this)->addGestureRecognizer(new CanvasInput(this));
    setLineWidth(1);
    // Starting and ending the loop at once yields 3 s of redraws with m_loopRunning false. Other
    // methods use the same pair whenever the picture changes without a pen being down.
    startLoop();
    endLoop();
}

PaintGLView::~PaintGLView() = default;

void PaintGLView::setLineWidth(double w)
{
    m_lineWidth = w;
    // The drawer gets the product of both factors, and each setter keeps its own factor, so they
    // may be set in either order. Width 3 at scale 2 sends 6.
    m_drawer.setLineWidth(w * m_lineWidthScale);
}

void PaintGLView::setLineWidthScale(double scale)
{
    m_lineWidthScale = scale;
    m_drawer.setLineWidth(scale * m_lineWidth);
}

void PaintGLView::setEraserWidth(double w)
{
    m_eraserWidth = w;
    m_drawer.setEraserWidth(w * m_lineWidthScale);
}

// Picks the one pointer that draws. A stylus wins even if a finger comes before it in the set;
// otherwise the first pointer is used, and an empty set gives null. The result points into `set`,
// so it must not outlive it.
const GesturePointer *PaintGLView::mainTouch(const GesturePointerSet &set)
{
    for (const GesturePointer &p : set)
        if (p.stylus || p.touchType == 2) {
            return &p;
        }
    return set.isEmpty() ? nullptr : &set.first();
}

QVariantMap PaintGLView::sample(const GesturePointer &p, double timestamp) const
{
    // Only a stylus reports force; the mouse presses with 0.
    const double force = p.stylus || p.touchType == 2 ? p.pressure : 0.0;
    return {{QStringLiteral("pos"), p.pos},
            {QStringLiteral("force"), force},
            {QStringLiteral("timestamp"), timestamp}};
}

void PaintGLView::touchesBegan(const GesturePointerSet &set, double timestamp)
{
    const GesturePointer *p = mainTouch(set);
    if (!p)
        return;
    // Decided anew at each touch-down, so a finger or mouse press switches the mode off again.
    m_applePencilMode = p->stylus || p->touchType == 2;
    const QVariantMap s = sample(*p, timestamp);
    // touchesEnded() reads this to tell a tap from a stroke, so it has to be reset at the start of
    // each sequence.
    m_touchMoved = false;
    ccTouchesBeganTimestampForce(s.value(QStringLiteral("pos")).toPointF(), timestamp,
                                 s.value(QStringLiteral("force")).toDouble());
}

void PaintGLView::touchesMoved(const GesturePointerSet &set, double timestamp,
                               const GesturePointerSet &predicted)
{
    const GesturePointer *p = mainTouch(set);
    if (!p)
        return;
    m_touchMoved = true;
    if (predicted.isEmpty()) {
        // The common case straight to the drawer, without sample records.
        const double force = p->stylus || p->touchType == 2 ? p->pressure : 0.0;
        m_drawer.ccTouchesMoved(p->pos, timestamp, force, QRectF(rect()), QVariant());
        m_dirty = true;
        // startLoop() restarts the 16 ms frame timer. Calling it on each move would keep pushing
        // the next frame back while moves arrive faster than that, and nothing would be redrawn.
        if (!m_loopRunning)
            startLoop();
        return;
    }
    QVariantList predictedSamples;
    for (const GesturePointer &q : predicted)
        predictedSamples.append(sample(q, timestamp));
    ccTouchesMovedPredictedPosArr({sample(*p, timestamp)}, predictedSamples);
}

void PaintGLView::touchesEnded(const GesturePointerSet &set, double timestamp)
{
    if (!m_touchMoved) {
        // A tap leaves no stroke: the drawer is told nothing (its open action has no moves,
        // so the next touch-down replaces it without a record).
        m_touchMoved = false;
        endLoop();
        return;
    }
    m_touchMoved = false;
    const GesturePointer *p = mainTouch(set);
    if (!p)
        return;
    ccTouchesEnded({sample(*p, timestamp)});
}

void PaintGLView::touchesCancelled()
{
    ccTouchesCancelled();
}

void PaintGLView::ccTouchesBeganTimestampForce(QPointF pos, double timestamp, double force)
{
    m_drawer.ccTouchesBegan(pos, timestamp, force, QRectF(rect()));
    m_dirty = true;
    startLoop();
    emit drawingChanged();
}

void PaintGLView::ccTouchesMovedPredictedPosArr(const QVariantList &samples,
                                                const QVariantList &predicted)
{
    const QRectF bounds(rect());
    for (const QVariant &v : samples) {
        const QVariantMap s = v.toMap();
        m_drawer.ccTouchesMoved(s.value(QStringLiteral("pos")).toPointF(),
                                s.value(QStringLiteral("timestamp")).toDouble(),
                                s.value(QStringLiteral("force")).toDouble(), bounds,
                                s.value(QStringLiteral("estimationUpdateIndex")));
    }
    // The eraser never draws ahead of the pen.
    if (m_drawer.eraserMode() == 0)
        for (const QVariant &v : predicted) {
            // Predicted points go in after the real ones, without an estimation index and with the
            // last argument true, which sets them apart for the drawer.
            const QVariantMap s = v.toMap();
            m_drawer.ccTouchesMoved(s.value(QStringLiteral("pos")).toPointF(),
                                    s.value(QStringLiteral("timestamp")).toDouble(),
                                    s.value(QStringLiteral("force")).toDouble(), bounds, {}, 0,
                                    true);
        }
    m_dirty = true;
    if (!m_loopRunning)
        startLoop();
}

void PaintGLView::ccTouchesEnded(const QVariantList &samples)
{
    const QRectF bounds(rect());
    for (qsizetype i = 0; i < samples.size(); ++i) {
        const QVariantMap s = samples[i].toMap();
        const QPointF pos = s.value(QStringLiteral("pos")).toPointF();
        const double t = s.value(QStringLiteral("timestamp")).toDouble();
        const double force = s.value(QStringLiteral("force")).toDouble();
        // Only the last sample closes the stroke; those before it are ordinary moves. Three
        // samples make two moves and one end. An empty list reaches the drawer with nothing, but
        // the repaint and the signal below still follow.
        if (i + 1 < samples.size())
            m_drawer.ccTouchesMoved(pos, t, force, bounds,
                                    s.value(QStringLiteral("estimationUpdateIndex")));
        else
            m_drawer.ccTouchesEnded(pos, t, force, bounds);
    }
    // Paints at once rather than queueing, so the finished stroke is on screen before listeners of
    // drawingChanged() run.
    repaint();
    m_dirty = true;
    endLoop();
    emit drawingChanged();
}

void PaintGLView::ccTouchesCancelled()
{
    m_dirty = false;
    m_drawer.cancelTempDraw();
    endLoop();
    update();
}

void PaintGLView::setUiImage(const QImage &image)
{
    m_drawer.setUiImage(image);
    startLoop();
    endLoop();
    update();
}

void PaintGLView::clear()
{
    m_drawer.clear();
    update();
}

void PaintGLView::undo()
{
    m_drawer.undo();
    startLoop();
    endLoop();
    // With the history used up the picture counts as unchanged again. redo() sets the flag back,
    // since it brings strokes in again.
    if (!m_drawer.canUndo())
        m_dirty = false;
    update();
    emit drawingChanged();
}

void PaintGLView::redo()
{
    m_drawer.redo();
    startLoop();
    endLoop();
    m_dirty = true;
    update();
    emit drawingChanged();
}

void PaintGLView::playDrawActionListTimestamp(const QVariantList &list, double timestamp)
{
    m_drawer.playDrawActionList(list, timestamp);
    startLoop();
    endLoop();
    // The first step runs 50 ms from now. Starting a new replay while one is waiting restarts the
    // same timer, so two never run side by side.
    m_replayTimer->start();
}

// Plays one step and rearms itself until the drawer reports the end, then goes through the same
// clean-up as an early stop.
void PaintGLView::runDrawActionList()
{
    const bool finished = m_drawer.runDrawActionList();
    startLoop();
    endLoop();
    if (finished)
        stopPlayDrawActionList();
    else
        m_replayTimer->start();
}

void PaintGLView::stopPlayDrawActionList()
{
    m_replayTimer->stop();
    m_drawer.stopPlayDrawActionList();
    startLoop();
    endLoop();
}

void PaintGLView::startLoop()
{
    // A canvas that does not render never starts its timers, and m_loopRunning stays false on it.
    if (!m_drawer.renders())
        return;
    m_loopRunning = true;
    // A stop still pending from the previous stroke would otherwise end the loop in the middle of
    // this one.
    m_stopTimer->stop();
    m_frameTimer->start();
}

void PaintGLView::endLoop()
{
    if (!m_drawer.renders())
        return;
    // The frame timer keeps running here; the flag only says that the pen is up. A later move
    // therefore calls startLoop(), which cancels the stop.
    m_loopRunning = false;
    m_stopTimer->start();
}

void PaintGLView::frame()
{
    // Outside a window the loop ends; the next touch or image load starts it again.
    if (!window() || !isVisible()) {
        m_stopTimer->stop();
        return;
    }
    update();
    m_frameTimer->start();
}

void PaintGLView::paintEvent(QPaintEvent *)
{
    if (!m_drawer.renders())
        return;
    QPainter p(this);
    m_drawer.draw(&p);
}

void PaintGLView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The pixel ratio is read again along with the new size, as it can differ from the one seen in
    // the constructor once the widget is on another screen.
    m_drawer.setScale(devicePixelRatioF());
    m_drawer.resize(QSizeF(size()));
}

PaintEditViewController::PaintEditViewController(QObject *parent) : ViewController(parent) {}

void PaintEditViewController::loadView()
{
    // Where Metal is supported the canvas is told not to render and only captures. Without an
    // application delegate it draws the strokes itself.
    const bool metal = AppDelegate::sharedInstance() && AppDelegate::sharedInstance()->metalSupported();
    auto *canvas = new PaintGLView(nullptr, !metal);
    canvas->resize(100, 100);
    setView(canvas);
}

PaintGLView *PaintEditViewController::canvas()
{
    // The cast holds because loadView() installs a PaintGLView as the view.
    return static_cast<PaintGLView *>(view());
}
