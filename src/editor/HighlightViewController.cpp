// SPDX-License-Identifier: AGPL-3.0-or-later
// The handwriting layer: touch input and its buffer, tools and paint settings.
#include "HighlightViewController.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <ink/CCMetalView.h>
#include <ink/PaintGLView.h>
#include <ink/ToolColors.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>

#include <QElapsedTimer>
#include <algorithm>
#include <QTimer>
#include <QWidget>

namespace {

// Takes touches for a drawing canvas and maps the tools and their stored settings onto it. A
// stroke passes through ccTouchesBegan, ccTouchesMoved and ccTouchesEnded; while m_delayLoading is
// set its samples wait in m_tempTouches until replayTouchBuffer plays them. A stroke begun under a
// recording clock is passed to m_recordedStrokes once the canvas has finished it. The current tool
// has no field of its own: the canvas's eraser mode and fixed-width flag tell it, and they also
// choose which stored keys a change is written to. Changes of colour and width are posted, so
// other listeners can read the stored values again.
const QString kPainterColor = QStringLiteral("quillon_paintercolor");
// These strings name stored values, so a setting saved under one spelling is not found under
// another.
const QString kPainterWidth = QStringLiteral("quillon_painterwidth");
const QString kBallPen = QStringLiteral("quillon_ballpenmode");
const QString kStraight = QStringLiteral("quillon_straightlinemode");
const QString kBrushColor = QStringLiteral("quillon_brushcolor_ex");
const QString kBrushWidth = QStringLiteral("quillon_brushwidth");
const QString kStraightBrush = QStringLiteral("quillon_straightlinemode_brush");
const QString kEraserWidth = QStringLiteral("quillon_eraserwidth");
const QString kPartialEraser = QStringLiteral("quillon_patialeraser");
const QString kAutoDeselect = QStringLiteral("quillon_autodeselecteraser");
const QString kSettingChanged = QStringLiteral("AnnotationLineSettingChanged");
const QString kRefreshStraight = QStringLiteral("RefreshStraightMode");

UserDefaults *defaults()
{
    return UserDefaults::standardUserDefaults();
}

// The paint colours are shared with the study board's pen sets, which store them archived.
std::optional<QColor> storedColor(const QString &key)
{
    return ink::storedToolColor(defaults(), key);
}

void storeColor(const QColor &c, const QString &key)
{
    defaults()->setObjectForKey(Archive::encode(QVariant(c)), key);
}

double storedDouble(const QString &key, double fallback)
{
    const QVariant v = defaults()->objectForKey(key);
    // The fallback stands in only for a missing value. A stored value that is not a number reads
    // as 0.
    return v.isValid() ? v.toDouble() : fallback;
}

QColor defaultBrushColor()
{
    // Premultiplied like the stored colours: divided by its alpha of 0.3 it becomes full yellow at
    // 30 per cent opacity.
    return QColor::fromRgbF(0.3f, 0.3f, 0.0f, 0.3f);
}

// The canvas paints with and records a plain colour, which the stroke's colour string
// premultiplies again.
using ink::premultipliedColor;
using ink::straightColor;

double uptimeSeconds()
{
    // The count starts at the first call and never runs backwards, unlike the time of day. Only
    // differences between its values mean something.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

HighlightViewController::HighlightViewController(QObject *parent)
    : QlUIViewController(parent)
    , m_paintController(new PaintEditViewController(this))
    , m_loadTimer(new QTimer(this))
    , m_checkTimer(new QTimer(this))
{
    // Wall clock in seconds. Replay uses the difference between two readings of it.
    m_clock = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
    m_loadTimer->setSingleShot(true);
    connect(m_loadTimer, &QTimer::timeout, this, [this] { loadImageFromNote(); });
    m_checkTimer->setSingleShot(true);
    connect(m_checkTimer, &QTimer::timeout, this, [this] { checkPlayDrawActionList(); });

    // The layer's view is a plain transparent widget filled by the canvas.
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("HighlightViewController"));
    view->setAttribute(Qt::WA_TranslucentBackground);
    setView(view);
    PaintGLView *canvas = paintView();
    canvas->setParent(view);
    canvas->setGeometry(view->rect());
    // From here on eventFilter keeps the canvas at the size of the layer.
    view->installEventFilter(this);
    connect(canvas, &PaintGLView::drawingChanged, this, &HighlightViewController::actionsChanged);

    canvas->setEraserMode(0);
    // loadSettings leaves the line width alone, so 5 holds until a tool is chosen or a width is
    // set.
    canvas->setLineWidth(5);
    loadSettings();
    m_autoDeselectEraser = defaults()->boolForKey(kAutoDeselect);

    NotificationCenter *nc = NotificationCenter::defaultCenter();
    // Both observers capture this, so they must be removed before the object goes; the destructor
    // does so.
    nc->addObserver(this, kRefreshStraight, nullptr,
                    [this](const Notification &n) { refreshStraightModeNotified(&n); });
    nc->addObserver(this, kSettingChanged, nullptr,
                    [this](const Notification &n) { annotationLineSettingChanged(&n); });
}

HighlightViewController::~HighlightViewController()
{
    // Replay is stopped here because the canvas and the timer still exist in this body; as
    // children they are deleted only later, by the base class.
    stopPlayDrawActionList();
    NotificationCenter::defaultCenter()->removeObserver(this);
}

PaintGLView *HighlightViewController::paintView() const
{
    return m_paintController->canvas();
}

// Takes ownership and destroys the surface held before. With a null surface the layer still draws
// on its canvas but finds no targets.
void HighlightViewController::setSurface(std::unique_ptr<DrawSurface> surface)
{
    m_surface = std::move(surface);
}

bool HighlightViewController::onBook() const
{
    return paintView()->onBook();
}

void HighlightViewController::setOnBook(bool on)
{
    paintView()->setOnBook(on);
}

bool HighlightViewController::metalSupported() const
{
    // A value set in m_metal wins over the application's answer. With neither that value nor an
    // application delegate the answer is no.
    if (m_metal)
        return *m_metal;
    AppDelegate *app = AppDelegate::sharedInstance();
    return app && app->metalSupported();
}

void HighlightViewController::loadSettings()
{
    PaintGLView *canvas = paintView();
    canvas->setEraserWidth(storedDouble(kEraserWidth, 32));
    canvas->setBrushColor(straightColor(storedColor(kPainterColor).value_or(QColor(Qt::black))));
}

// ---- Touch input ----

QVariantMap HighlightViewController::sampleOf(const GesturePointer &p, double timestamp) const
{
    // Only a stylus reports force; fingers and the mouse press with 0.
    const double force = p.touchType == 2 || p.stylus ? p.pressure : 0.0;
    // Buffered samples are read back by these key names, and the canvas's ccTouchesMoved is handed
    // the same maps, so a renamed key has to change in all places.
    return {{QStringLiteral("pos"), p.pos},
            {QStringLiteral("force"), force},
            {QStringLiteral("timestamp"), timestamp}};
}

// Only the first touch of the set draws; further fingers are ignored. An empty set leaves all
// state as it was.
void HighlightViewController::ccTouchesBegan(const GesturePointerSet &touches, double timestamp)
{
    if (touches.isEmpty())
        return;
    // The canvas covers the layer even before the layer was first shown.
    if (paintView()->geometry() != view()->rect())
        paintView()->setGeometry(view()->rect());
    // Both caches belong to the stroke before and would otherwise lend their points and targets to
    // this one.
    m_movedPoints.clear();
    forgetLiveTargets();
    noteActive();
    if (m_dismissPopover)
        m_dismissPopover();
    // Points recorded from now on carry the recording's clock.
    bool recorded = false;
    if (m_recordingTime) {
        if (const std::optional<double> t = m_recordingTime()) {
            // The adjustment is the distance between the two clocks: a touch at 500 s while the
            // recording stands at 20 s gives -480, so a sample at 501 s is recorded as 21 s.
            paintView()->setTimestampAdjust(*t - timestamp);
            recorded = true;
        }
    }
    if (m_delayLoading) {
        // The recorded flag travels with the buffered touch. m_strokeRecorded cannot take it yet,
        // as it still describes the stroke before this one.
        m_tempTouches.append(QVariantMap{{QStringLiteral("type"), QStringLiteral("began")},
                                         {QStringLiteral("touches"),
                                          QVariantList{sampleOf(touches.first(), timestamp)}},
                                         {QStringLiteral("recorded"), recorded}});
        return;
    }
    // A stroke that never got its touch-up is finished by this touch-down.
    const qint64 before = paintView()->drawActionIndex();
    paintView()->touchesBegan({touches.first()}, timestamp);
    // The stroke finished here is the earlier one, so it is judged by the old flag. Only then may
    // the flag take the value for the new stroke.
    handOverRecorded(before, m_strokeRecorded);
    m_strokeRecorded = recorded;
}

void HighlightViewController::ccTouchesMoved(const GesturePointerSet &coalesced, double timestamp)
{
    noteActive();
    if (coalesced.isEmpty())
        return;
    if (m_delayLoading) {
        QVariantList samples;
        for (const GesturePointer &p : coalesced)
            samples.append(sampleOf(p, timestamp));
        m_tempTouches.append(QVariantMap{{QStringLiteral("type"), QStringLiteral("moved")},
                                         {QStringLiteral("touches"), samples}});
        return;
    }
    // The first through the canvas's own entry (it notes that the pen moved), the rest of the
    // coalesced samples in order after it.
    paintView()->touchesMoved({coalesced.first()}, timestamp);
    // Of 4 coalesced samples the first has gone in above and the other 3 follow here in one call.
    // They share one timestamp.
    if (coalesced.size() > 1) {
        QVariantList samples;
        for (qsizetype i = 1; i < coalesced.size(); ++i)
            samples.append(sampleOf(coalesced.at(i), timestamp));
        paintView()->ccTouchesMoved(samples);
    }
}

void HighlightViewController::ccTouchesEnded(const GesturePointerSet &coalesced, double timestamp)
{
    noteActive();
    if (coalesced.isEmpty())
        return;
    if (m_delayLoading) {
        QVariantList samples;
        for (const GesturePointer &p : coalesced)
            samples.append(sampleOf(p, timestamp));
        m_tempTouches.append(QVariantMap{{QStringLiteral("type"), QStringLiteral("ended")},
                                         {QStringLiteral("touches"), samples}});
        return;
    }
    // The last sample is the touch-up itself, so only those before it go in as moves: of 3
    // samples, 0 and 1 move and 2 ends the stroke.
    if (coalesced.size() > 1) {
        QVariantList samples;
        for (qsizetype i = 0; i + 1 < coalesced.size(); ++i)
            samples.append(sampleOf(coalesced.at(i), timestamp));
        paintView()->ccTouchesMoved(samples);
    }
    // Read before the touch-up, so that handOverRecorded can tell which actions this touch-up
    // added.
    const qint64 before = paintView()->drawActionIndex();
    paintView()->touchesEnded({coalesced.last()}, timestamp);
    handOverRecorded(before, m_strokeRecorded);
    m_strokeRecorded = false;
}

void HighlightViewController::handOverRecorded(qint64 before, bool recorded)
{
    if (!recorded || !m_recordedStrokes)
        return;
    const QVariantList &actions = paintView()->drawActionList();
    // The actions from before up to the present index are new: with 4 before and 5 now, that is
    // the one at position 4. The bounds are clamped to the list, so an index that did not grow
    // hands over nothing.
    const qint64 after = std::min<qint64>(paintView()->drawActionIndex(), actions.size());
    QVariantList placed;
    for (qint64 i = std::max<qint64>(before, 0); i < after; ++i)
        placed.append(convertedForms(actions.at(qsizetype(i)).toMap(), false));
    // A stroke beside all targets has no converted form, and the receiver is not called with an
    // empty list.
    if (!placed.isEmpty())
        m_recordedStrokes(placed);
}

void HighlightViewController::ccTouchesCancelled()
{
    noteActive();
    if (m_delayLoading) {
        m_tempTouches.append(QVariantMap{{QStringLiteral("type"), QStringLiteral("cancelled")}});
        return;
    }
    paintView()->touchesCancelled();
    // The flag falls without a call to handOverRecorded, so a cancelled stroke is not passed on as
    // recorded.
    m_strokeRecorded = false;
}

// Starts no timer, unlike delayLoadImageFromNote: touches stay buffered until endDelayLoading or a
// load plays them.
void HighlightViewController::beginDelayLoading()
{
    m_delayLoading = true;
}

void HighlightViewController::endDelayLoading()
{
    if (m_delayLoading)
        replayTouchBuffer();
    m_delayLoading = false;
}

void HighlightViewController::replayTouchBuffer()
{
    PaintGLView *canvas = paintView();
    // The buffer is copied and emptied and the delay ended before anything is played. A touch
    // arriving meanwhile then goes straight to the canvas and not into the list being walked.
    const QVariantList entries = m_tempTouches;
    m_tempTouches.clear();
    m_delayLoading = false;
    // Tells a tap from a stroke: it is reset by each touch-down and set by any buffered move.
    bool moved = false;
    for (const QVariant &v : entries) {
        const QVariantMap e = v.toMap();
        const QString type = e.value(QStringLiteral("type")).toString();
        const QVariantList touches = e.value(QStringLiteral("touches")).toList();
        // Taken anew for each entry, because either a touch-down or a touch-up may finish a
        // stroke.
        const qint64 before = canvas->drawActionIndex();
        if (type == QLatin1String("began")) {
            moved = false;
            // The buffer can hold several strokes, and each needs its targets looked up afresh.
            forgetLiveTargets();
            const QVariantMap s = touches.value(0).toMap();
            canvas->ccTouchesBeganTimestampForce(s.value(QStringLiteral("pos")).toPointF(),
                                                 s.value(QStringLiteral("timestamp")).toDouble(),
                                                 s.value(QStringLiteral("force")).toDouble());
            // As with direct input, this passes on a stroke left open before, under its own flag,
            // before the flag changes.
            handOverRecorded(before, m_strokeRecorded);
            m_strokeRecorded = e.value(QStringLiteral("recorded")).toBool();
        } else if (type == QLatin1String("moved")) {
            moved = true;
            canvas->ccTouchesMoved(touches);
        } else if (type == QLatin1String("ended")) {
            // A tap leaves no stroke, as it does on the canvas when nothing is loading: the
            // drawer would record its touch-up as a stroke of one place.
            if (moved || touches.size() > 1)
                canvas->ccTouchesEnded(touches);
            else
                canvas->endLoop();
            handOverRecorded(before, m_strokeRecorded);
            m_strokeRecorded = false;
        } else if (type == QLatin1String("cancelled")) {
            canvas->ccTouchesCancelled();
            m_strokeRecorded = false;
        }
    }
}

void HighlightViewController::noteActive()
{
    // Milliseconds, not a local date: this runs for every pen sample.
    m_lastActiveMs = QDateTime::currentMSecsSinceEpoch();
}

GesturePointerSet HighlightViewController::pointerAt(const QPointF &pos, QWidget *from) const
{
    GesturePointer p;
    PaintGLView *canvas = paintView();
    // Goes through window coordinates, which takes both widgets to be in the same window. With the
    // sender at (100, 50) and the canvas at (20, 10), a position of (5, 5) becomes (85, 45).
    // Without a sender the position is already the canvas's own.
    p.pos = from && from != canvas ? canvas->mapFrom(canvas->window(), from->mapTo(from->window(), pos))
                                   : pos;
    return {p};
}

// This and the two methods below stamp their events with the same clock, so times within a stroke
// can be compared. The pointer they build carries no pressure of its own.
void HighlightViewController::touchesBegan(const QPointF &pos, QWidget *view)
{
    ccTouchesBegan(pointerAt(pos, view), uptimeSeconds());
}

void HighlightViewController::touchesMoved(const QPointF &pos, QWidget *view)
{
    ccTouchesMoved(pointerAt(pos, view), uptimeSeconds());
}

void HighlightViewController::touchesEnded(const QPointF &pos, QWidget *view)
{
    ccTouchesEnded(pointerAt(pos, view), uptimeSeconds());
}

void HighlightViewController::touchesCancelled()
{
    ccTouchesCancelled();
}

void HighlightViewController::setLineWidthScale(double scale)
{
    paintView()->setLineWidthScale(scale);
}

void HighlightViewController::setLimitBounds(const QRectF &bounds)
{
    paintView()->setLimitBounds(bounds);
}

// ---- Tools ----

void HighlightViewController::penMode()
{
    PaintGLView *canvas = paintView();
    canvas->setBrushColor(straightColor(storedColor(kPainterColor).value_or(QColor(Qt::black))));
    canvas->setLineWidth(storedDouble(kPainterWidth, 3.0));
    canvas->setEraserMode(0);
    // The fixed-width flag is what marks the pen apart from the brush: drawMode reads it, and the
    // setters choose their stored keys by it.
    canvas->setInvarWidth(false);
    canvas->setStraightLineMode(defaults()->integerForKey(kStraight));
    canvas->setBallPen(defaults()->boolForKey(kBallPen));
}

void HighlightViewController::brushMode()
{
    PaintGLView *canvas = paintView();
    // The stored colour and the default are both premultiplied, so both pass through straightColor
    // before the canvas gets them.
    canvas->setBrushColor(straightColor(storedColor(kBrushColor).value_or(defaultBrushColor())));
    canvas->setLineWidth(storedDouble(kBrushWidth, 22.0));
    canvas->setEraserMode(0);
    canvas->setInvarWidth(true);
    canvas->setStraightLineMode(defaults()->integerForKey(kStraightBrush));
}

void HighlightViewController::straightMode()
{
    PaintGLView *canvas = paintView();
    canvas->setBrushColor(straightColor(storedColor(kPainterColor).value_or(QColor(Qt::black))));
    canvas->setLineWidth(storedDouble(kPainterWidth, 3.0));
    canvas->setEraserMode(0);
    canvas->setInvarWidth(false);
    // The line mode is set on the canvas only and not stored. drawMode still says penMode, and the
    // next refreshStraightMode puts the stored pen setting back.
    canvas->setStraightLineMode(1);
}

void HighlightViewController::eraserMode()
{
    PaintGLView *canvas = paintView();
    // The canvas's eraser mode is 2 when the kPartialEraser setting is on and 1 when it is off; 0
    // means no eraser.
    canvas->setEraserMode(defaults()->boolForKey(kPartialEraser) ? 2 : 1);
    canvas->setStraightLineMode(0);
}

void HighlightViewController::refreshStraightMode()
{
    PaintGLView *canvas = paintView();
    if (canvas->eraserMode() != 0) {
        // Straight lines stay off while erasing, whatever is stored for the pen or the brush.
        canvas->setStraightLineMode(0);
        return;
    }
    // The brush and the pen store this setting separately, so the current tool has to be known
    // first.
    canvas->setStraightLineMode(
        defaults()->integerForKey(drawMode() == QLatin1String("brushMode") ? kStraightBrush : kStraight));
    canvas->setBallPen(defaults()->boolForKey(kBallPen));
}

QString HighlightViewController::drawMode() const
{
    const PaintGLView *canvas = paintView();
    // The eraser is tested first because eraserMode leaves the fixed-width flag as the last tool
    // set it.
    if (canvas->eraserMode() != 0)
        return QStringLiteral("eraserMode");
    return canvas->invarWidth() ? QStringLiteral("brushMode") : QStringLiteral("penMode");
}

double HighlightViewController::lineWidth() const
{
    return paintView()->lineWidth();
}

void HighlightViewController::setLineWidth(double w)
{
    PaintGLView *canvas = paintView();
    canvas->setLineWidth(w);
    // Stored for the brush or the pen, whichever the flag names. While erasing that is the tool
    // used before, so its width changes.
    defaults()->setObjectForKey(QVariant(float(w)), canvas->invarWidth() ? kBrushWidth : kPainterWidth);
    post(kSettingChanged);
}

double HighlightViewController::eraserWidth() const
{
    return paintView()->eraserWidth();
}

void HighlightViewController::setEraserWidth(double w)
{
    paintView()->setEraserWidth(w);
    defaults()->setObjectForKey(QVariant(float(w)), kEraserWidth);
    post(kSettingChanged);
}

QColor HighlightViewController::lineColor() const
{
    // The reverse of setLineColor: the canvas holds the plain colour, while callers and the stored
    // settings use the premultiplied one.
    return premultipliedColor(paintView()->brushColor());
}

void HighlightViewController::setLineColor(const QColor &c)
{
    PaintGLView *canvas = paintView();
    canvas->setBrushColor(straightColor(c));
    storeColor(c, canvas->invarWidth() ? kBrushColor : kPainterColor);
    post(kSettingChanged);
}

void HighlightViewController::setAutoDeselectEraser(bool on)
{
    // The constructor reads this setting back. No change is posted for it, unlike for the widths
    // and the colour.
    m_autoDeselectEraser = on;
    defaults()->setBoolForKey(on, kAutoDeselect);
}

void HighlightViewController::post(const QString &name, const QVariantMap &info)
{
    // The layer names itself as sender, which lets annotationLineSettingChanged pass over its own
    // changes.
    NotificationCenter::defaultCenter()->postNotificationName(name, this, info);
}

void HighlightViewController::annotationLineSettingChanged(const Notification *n)
{
    // A change made here is already on the canvas, so only those of other senders are read in.
    if (n->object == this || !CheckNotify::checkNotifyObject(this, n))
        return;
    PaintGLView *canvas = paintView();
    // The values read are those of the tool in use here, which need not be the tool the sender
    // changed.
    const bool brush = canvas->invarWidth();
    if (const std::optional<QColor> c = storedColor(brush ? kBrushColor : kPainterColor))
        canvas->setBrushColor(straightColor(*c));
    // The fallback of 0 stands for nothing stored: the canvas then keeps its width, as it does
    // below for the eraser.
    const double w = storedDouble(brush ? kBrushWidth : kPainterWidth, 0);
    if (w > 0)
        canvas->setLineWidth(w);
    const double e = storedDouble(kEraserWidth, 0);
    if (e > 0)
        canvas->setEraserWidth(e);
    const qint64 asked = defaults()->boolForKey(kPartialEraser) ? 2 : 1;
    // Only an eraser already in use switches between 1 and 2; a pen or brush is not turned into an
    // eraser by a settings change.
    if (canvas->eraserMode() != 0 && canvas->eraserMode() != asked)
        canvas->setEraserMode(asked);
}

void HighlightViewController::refreshStraightModeNotified(const Notification *n)
{
    if (!CheckNotify::checkNotifyObject(this, n))
        return;
    refreshStraightMode();
}

// ---- Undo ----

void HighlightViewController::undo()
{
    paintView()->undo();
}

void HighlightViewController::redo()
{
    paintView()->redo();
}

bool HighlightViewController::canUndo() const
{
    // Here cacheDrawActionList has taken the finished strokes off the canvas, so the handed-over
    // list tells whether there is something to undo.
    if (metalSupported())
        return !m_cachedActionList.isEmpty();
    return paintView()->canUndo();
}

bool HighlightViewController::canRedo() const
{
    return paintView()->canRedo();
}
