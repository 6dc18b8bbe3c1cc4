// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ink/CCMetalView.h"
#include <platform/foundation/ProviderSlot.h>

#include "ink/StrokePainter.h"
#include "model/QlStrokeRecord.h"

#include <app/AppDelegate.h>
#include <db/AsyncTaskManager.h>

#include <QAbstractScrollArea>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QTimer>


#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// Draws a page's pen strokes and live pen actions into images, on a worker thread or in place, and
// shows the newest one in a transparent widget. A redraw snapshots the view into a Frame, the body
// paints it under the mutex of the shared ViewState, and presentFrame carries the image to the
// main thread, where paintEvent picks it up. ViewState is held by shared pointer, so a queued body
// can outlast its widget. When little of the page is visible, a child chain view covers that part
// at its own density, and the main view leaves a hole beneath it. Setters just store values, so a
// redraw must follow them.
InkHost *g_host = nullptr;

AsyncTaskManager *blurWorker();

} // namespace

// The rendering worker: the application's stroke-rendering task manager, or one of our own
// when the application object is not there (tests, tools).
AsyncTaskManager *CCMetalView::renderWorker()
{
    if (AppDelegate *app = AppDelegate::sharedInstance())
        if (AsyncTaskManager *m = app->asyncTaskManagerMetal0())
            return m;
    // Built once, on first need, and kept until the process ends, since nothing here deletes it.
    static AsyncTaskManager *own = AsyncTaskManager::initMetal().release();
    return own;
}

namespace {

// Blurring goes to a different manager when the application offers one, so it need not queue with
// stroke frames; otherwise both share the rendering worker.
AsyncTaskManager *blurWorker()
{
    if (AppDelegate *app = AppDelegate::sharedInstance())
        if (AsyncTaskManager *m = app->asyncTaskManagerFast())
            return m;
    return CCMetalView::renderWorker();
}

// Edges count as meeting, and so do rectangles without width or height, which QRectF::intersects
// would reject. A perfectly horizontal stroke, with a rectangle of height 0, is therefore still
// drawn. Both rectangles must have non-negative sizes.
bool meets(const QRectF &a, const QRectF &b)
{
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() &&
           b.top() <= a.bottom();
}

} // namespace

InkHost *InkHost::instance()
{
    return g_host;
}

// The pointer is stored without taking ownership. Null is allowed: the frame then falls back to
// the light theme, no cloze mode and no cut strokes.
void InkHost::setInstance(InkHost *host)
{
    g_host = host;
}

PROVIDER_SLOT("InkHost", [] { return !g_host; });

// Views in one window share one cache, and the shared pointer lets a worker go on using it after
// the window is gone. It touches the window's children, so it belongs on the main thread.
std::shared_ptr<PointsCache> PointsCache::forWindow(QWidget *window)
{
    // Kept on the window object, so it lives exactly as long as the window.
    struct Holder : QObject
    {
        std::shared_ptr<PointsCache> cache = std::make_shared<PointsCache>();
    };
    // Without a window the caller gets a private cache that nobody else shares.
    if (!window)
        return std::make_shared<PointsCache>();
    // Holder has no meta-object of its own, so the search matches it as a plain QObject and the
    // name alone identifies it. No other direct child of the window may carry this name.
    auto *holder = window->findChild<Holder *>(QStringLiteral("corvanelle-points-cache"),
                                               Qt::FindDirectChildrenOnly);
    if (!holder) {
        holder = new Holder;
        holder->setObjectName(QStringLiteral("corvanelle-points-cache"));
        holder->setParent(window);
    }
    return holder->cache;
}

// The note's date is part of the key, so points cached under an earlier date are no longer found
// once the date changes. Note "ab", dated one day after the reference, with index 3 gives
// "ab864003". Seventeen digits keep two different doubles apart, and an invalid date counts as 0.
QString PointsCache::key(const QString &noteid, const QDateTime &noteDate, int index)
{
    // Seconds since the reference date 2001-01-01 UTC, as the stored dates count them.
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    const double seconds = noteDate.isValid() ? reference.msecsTo(noteDate) / 1000.0 : 0.0;
    return noteid + QString::number(seconds, 'g', 17) + QString::number(index);
}

std::optional<PointsCache::Entry> PointsCache::find(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    // Returned as a copy made under the lock, because an insert from another thread may evict and
    // delete the cached object at once.
    if (const Entry *e = m_cache.object(key))
        return *e;
    return std::nullopt;
}

void PointsCache::insert(const QString &key, const Entry &entry)
{
    QMutexLocker lock(&m_mutex);
    // The cost is roughly the payload in bytes, two doubles for a point and one for a weight: 100
    // points with 100 weights cost 2400.
    const int cost = int(16 * entry.points.size() + 8 * entry.weights.size());
    // The cache owns the new entry and deletes it straight away if its cost exceeds the limit, so
    // callers go on with their own copy.
    m_cache.insert(key, new Entry(entry), cost);
}

// What a frame body shares with its view across threads.
struct CCMetalView::ViewState
{
    QMutex mutex; // the kept images
    // In paint mode this keeps the finished strokes, and temporary frames are painted over copies
    // of it. Outside paint mode a redraw empties it.
    QImage renderTexture;
    QImage lastDrawn; // the newest frame drawn, which a delta outside paint mode draws over
    QImage lastFrame; // the frame on screen
    // Counts requests for full redraws, which lets a queued body see that a newer one has been
    // asked for.
    std::atomic<quint64> redrawIndex{0};
    std::atomic<quint64> drawTempIndex{0};
    // Set by the first frame that reports duplicates, so a view asks for the full check once in
    // its life.
    std::atomic<bool> duplicateChecked{false};
    std::atomic<bool> dead{false};
    std::atomic<quint64> framesDrawn{0};
    // Frames are numbered as they are drawn; a frame drawn before the one on screen is never
    // shown after it (synchronous and worker frames may reach the main thread out of order).
    std::atomic<quint64> drawnSeq{0};
    quint64 shownSeq = 0; // main thread only
    // Limits how many frames may be drawn but not yet presented.
    QSemaphore frameSlots{3};
    QPointer<CCMetalView> widget; // main thread only
};

namespace {

// A finished frame on its way to the screen. It holds the state by shared pointer, so the image
// and the slot can still be handled when the view is gone.
struct PendingChainFrame
{
    std::shared_ptr<CCMetalView::ViewState> state;
    QImage image;
    bool slot = false;
    quint64 seq = 0;
};

QMutex g_pendingMutex;
// Chain frames wait here under their page id until the main view of the same page presents a
// frame.
QHash<QString, QVector<PendingChainFrame>> g_pending;

// Waits for a frame slot; a slot lost for 100 ms is reclaimed so drawing never blocks for good.
bool takeSlot(CCMetalView::ViewState &state)
{
    // False tells the caller to draw without a slot. Such a frame must not give one back, which is
    // why the flag travels with it to presentFrame.
    if (state.frameSlots.tryAcquire(1, 100))
        return true;
    state.frameSlots.release(3);
    return false;
}

} // namespace

// The value record of one frame, built on the main thread and read by the body alone.
struct CCMetalView::Frame
{
    ink::StrokeFrame ink;
    QRectF pageRect;
    QTransform matrix; // page space to surface pixels
    QSize surface;
    bool paintMode = false;
    // Set when the host's cut belongs to this view's page; strokes in moving are hidden in that
    // case alone.
    bool samePageView = false;
    bool discard = false;
    bool isChain = false;
    // False for a delta redraw, which carries actions but no notes or strokes.
    bool full = true;
    QString pageID;
    QVector<InkNote> notes;
    QVariantList strokes;
    QVariantList actions;
    std::optional<QVariantMap> tempAction;
    QVariantMap tapObject;
    std::shared_ptr<PointsCache> cache;
    QVector<InkNoteStroke> moving;
    // The page area the chain view covers, set in the main view's non-temporary frames while a
    // chain exists.
    std::optional<QRectF> chainMediaRect;
    QString disabledColor;
    bool duplicates = false;
};

namespace {

void drawStroke(QPainter &p, const QVector<QPointF> &points, const QVector<double> &weights,
                const QRectF &rect, const QString &color, bool tap, int predicted,
                ink::StrokeFrame &frame)
{
    ink::StrokePainter().drawStroke(&p, points, weights, rect, color, tap, predicted, frame);
}

} // namespace

namespace inkframe {

void redrawNotes(QPainter &p, CCMetalView::Frame &f);
void redrawActions(QPainter &p, CCMetalView::Frame &f, bool temp);
void clearUnderChain(QPainter &p, const CCMetalView::Frame &f);

} // namespace inkframe

void inkframe::redrawNotes(QPainter &p, CCMetalView::Frame &f)
{
    // Older highlights are painted first, so newer ones lie on top; the stable sort keeps the
    // given order for equal dates.
    std::stable_sort(f.notes.begin(), f.notes.end(), [](const InkNote &a, const InkNote &b) {
        return a.highlightDate < b.highlightDate;
    });
    QHash<QString, QVariantList> seen;
    seen.reserve(1543);
    // Groups strokes by rectangle, so a stroke is compared in full with just those in its group.
    // The numbers are printed with six digits, so close rectangles may share a group, which costs
    // a few more comparisons but changes no result.
    auto rectKey = [](const QRectF &r) {
        return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    for (const InkNote &note : f.notes) {
        for (int i = 0; i < note.comments.size(); ++i) {
            const QVariantMap comment = note.comments.at(i).toMap();
            if (!QlStrokeRecord::isStroke(comment))
                continue;
            if (f.samePageView &&
                std::any_of(f.moving.begin(), f.moving.end(), [&](const InkNoteStroke &m) {
                    return m.noteid == note.noteid && m.stroke == comment;
                }))
                continue; // the rectangle cut shows it elsewhere
            // Once the vertex count is past the limit the remaining note strokes are left out. The
            // stroke that crosses the limit is still drawn whole, and the loose strokes and
            // actions further down are not held to this test.
            if (f.ink.vertices > ink::StrokeFrame::MaxVertices)
                continue;
            const QRectF rect = QlStrokeRecord::rect(comment);
            // Tested before the duplicate check and before points are decoded, so strokes outside
            // the clip cost little and are not noticed as duplicates here.
            if (!meets(rect, f.ink.clipRect))
                continue;
            QVariantList &same = seen[rectKey(rect)];
            if (same.contains(comment)) {
                f.duplicates = true;
                continue;
            }
            same.append(comment);
            const QString key = PointsCache::key(note.noteid, note.noteDate, i);
            // Points are decoded on a miss only. The index i counts every comment of the note, not
            // just the strokes, and has to match the one used on insertion.
            std::optional<PointsCache::Entry> entry = f.cache ? f.cache->find(key) : std::nullopt;
            if (!entry) {
                entry = PointsCache::Entry{QlStrokeRecord::points(comment),
                                           QlStrokeRecord::weights(comment)};
                if (f.cache)
                    f.cache->insert(key, *entry);
            }
            drawStroke(p, entry->points, entry->weights, rect,
                       comment.value(QStringLiteral("color")).toString(),
                       !f.tapObject.isEmpty() && f.tapObject == comment, 0, f.ink);
        }
    }
    for (const QVariant &s : f.strokes) {
        const QVariantMap stroke = s.toMap();
        const QVector<QPointF> points = QlStrokeRecord::points(stroke);
        const QRectF rect = QlStrokeRecord::rect(stroke);
        // Loose strokes bypass the cache and are decoded afresh for each frame.
        if (points.isEmpty() || !meets(rect, f.ink.clipRect))
            continue;
        drawStroke(p, points, QlStrokeRecord::weights(stroke), rect,
                   stroke.value(QStringLiteral("color")).toString(), false, 0, f.ink);
    }
}

void inkframe::redrawActions(QPainter &p, CCMetalView::Frame &f, bool temp)
{
    QVariantList list;
    if (temp) {
        if (f.tempAction)
            list.append(*f.tempAction);
    } else {
        list = f.actions;
    }
    // Accepts an entry only if touchPoint really holds a point and the numbers are finite, because
    // one NaN would spoil the united rectangle. A missing penSize reads as 0.
    auto entryOf = [](const QVariant &v, QPointF &point, double &size) {
        const QVariantMap m = v.toMap();
        const QVariant t = m.value(QStringLiteral("touchPoint"));
        if (t.typeId() != QMetaType::QPointF && t.typeId() != QMetaType::QPoint)
            return false;
        point = t.toPointF();
        size = m.value(QStringLiteral("penSize")).toDouble();
        return std::isfinite(point.x()) && std::isfinite(point.y()) && std::isfinite(size);
    };
    for (const QVariant &a : list) {
        const QVariantMap action = a.toMap();
        QVector<QPointF> points;
        QVector<double> widths;
        QRectF rect;
        auto add = [&](const QVariant &entry) {
            QPointF point;
            double size = 0;
            if (!entryOf(entry, point, size))
                return false;
            points.append(point);
            widths.append(size);
            // The rectangle grows by the pen's square around each point: (10, 20) with size 4 adds
            // x 8 to 12 and y 18 to 22, so the clip test also sees the width of the line.
            const QRectF square(point.x() - size / 2, point.y() - size / 2, size, size);
            rect = points.size() == 1 ? square : rect.united(square);
            return true;
        };
        // Without a usable start point the whole action is skipped, while bad middle or end points
        // are merely left out.
        if (!add(action.value(QStringLiteral("startPoint"))))
            continue;
        QVariantList middle = action.value(QStringLiteral("movedPoints")).toList();
        int predicted = 0;
        const bool eraser = action.value(QStringLiteral("eraserMode")).toInt() != 0;
        // Predicted points appear in temporary frames alone, as tempAction is set nowhere else.
        // Eraser traces and actions with a non-zero invarWidth get none. Their number goes to the
        // stroke painter along with the points.
        if (f.tempAction && action.value(QStringLiteral("invarWidth")).toDouble() == 0 &&
            !eraser) {
            const QVariantList guesses = action.value(QStringLiteral("predictedPoints")).toList();
            middle += guesses;
            predicted = int(guesses.size());
        }
        for (const QVariant &m : middle)
            add(m);
        add(action.value(QStringLiteral("endPoint")));
        if (!meets(rect, f.ink.clipRect))
            continue;
        // The eraser's path shows as a grey trace; erasing is the reader's work.
        const QString color =
            eraser ? f.disabledColor : action.value(QStringLiteral("brushColor")).toString();
        drawStroke(p, points, widths, rect, color, false, predicted, f.ink);
    }
}

void inkframe::clearUnderChain(QPainter &p, const CCMetalView::Frame &f)
{
    if (!f.chainMediaRect)
        return;
    // pageZoom is view units per page unit, so the margin is 0.4 view units at any zoom; at zoom 2
    // it is 0.2 page units. The rim left standing overlaps the chain's edge.
    const double margin = 0.4 / f.ink.pageZoom;
    p.save();
    // Clear wipes the pixels to transparent whatever was there. It has to come after the strokes
    // and actions, or they would show through the translucent chain view a second time.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillRect(f.chainMediaRect->adjusted(margin, margin, -margin, -margin), Qt::transparent);
    p.restore();
}

CCMetalView::CCMetalView(const QRectF &mediaRect, int angle, QWidget *parent)
    : CCMetalView(mediaRect, angle, parent, false)
{
}

CCMetalView::CCMetalView(const QRectF &mediaRect, int angle, QWidget *parent, bool chain)
    : QWidget(parent)
    , m_mediaRect(mediaRect)
    , m_angle(angle % 360)
    , m_isChain(chain)
    , m_state(std::make_shared<ViewState>())
{
    // This pointer turns null by itself when the widget is destroyed, so blocks queued for the
    // main thread can test it.
    m_state->widget = this;
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(false);
    m_redrawTimer = new QTimer(this);
    m_redrawTimer->setSingleShot(true);
    m_redrawTimer->setInterval(100);
    connect(m_redrawTimer, &QTimer::timeout, this, [this] { redraw(); });
}

CCMetalView::~CCMetalView()
{
    // Pending requests are cancelled; a frame being drawn is waited for.
    m_redrawTimer->stop();
    // Set before the drain block is queued, so bodies that start from now on return without
    // drawing.
    m_state->dead = true;
    QSemaphore drained;
    renderWorker()->performBlock([&drained] { drained.release(); });
    drained.tryAcquire(1, 2000);
}

// Like the setters below, this passes the value on to an existing chain view, which must show the
// same content as its parent. A chain made later gets its copies in updateChainMetalView.
void CCMetalView::setPageID(const QString &id)
{
    m_pageID = id;
    if (m_chain)
        m_chain->setPageID(id);
}

void CCMetalView::setBookNotes(const QVector<InkNote> &notes)
{
    m_notes = notes;
    if (m_chain)
        m_chain->setBookNotes(notes);
}

void CCMetalView::setStrokes(const QVariantList &strokes)
{
    m_strokes = strokes;
    if (m_chain)
        m_chain->setStrokes(strokes);
}

void CCMetalView::setActions(const QVariantList &actions)
{
    m_actions = actions;
    if (m_chain)
        m_chain->setActions(actions);
}

void CCMetalView::setTapObject(const QVariantMap &stroke)
{
    m_tapObject = stroke;
    if (m_chain)
        m_chain->setTapObject(stroke);
}

void CCMetalView::setPaintMode(bool on)
{
    m_paintMode = on;
    if (m_chain)
        m_chain->setPaintMode(on);
}

void CCMetalView::setAdjustColorOnDark(bool on)
{
    m_adjustColorOnDark = on;
    if (m_chain)
        m_chain->setAdjustColorOnDark(on);
}

void CCMetalView::setGaussian(const QImage &image, const QRectF &rect)
{
    m_gaussian = image;
    m_gaussianRect = rect;
    if (m_chain)
        m_chain->setGaussian(image, rect);
}

QImage CCMetalView::gaussianBlur(const QImage &input, int radius)
{
    if (input.isNull())
        return input;
    // Blurred at a quarter of the size and scaled back: the same look for a fraction of the
    // work. The extent stays the image's, so the blurred page covers the media rect exactly.
    const int step = 4;
    // Premultiplied channels can be averaged directly without transparent pixels tinting their
    // neighbours. The lower bound of 1 keeps images under four pixels wide or high from shrinking
    // to nothing.
    QImage small = input.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                       .scaled(std::max(1, input.width() / step), std::max(1, input.height() / step),
                               Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The radius shrinks with the image. Radius 10 gives sigma 2.5 and half = ceil(7.5) = 8, so
    // the kernel has 17 weights reaching three sigmas to either side.
    const double sigma = std::max(0.5, double(radius) / step);
    const int half = int(std::ceil(3 * sigma));
    QVector<double> kernel(2 * half + 1);
    double total = 0;
    for (int i = -half; i <= half; ++i)
        total += kernel[i + half] = std::exp(-(i * i) / (2 * sigma * sigma));
    // The weights are made to sum to 1, so a flat area keeps its value and no channel exceeds 255.
    for (double &k : kernel)
        k /= total;
    const int w = small.width();
    const int h = small.height();
    auto pass = [&](const QImage &src, bool horizontal) {
        QImage dst(src.size(), src.format());
        for (int y = 0; y < h; ++y) {
            auto *out = reinterpret_cast<QRgb *>(dst.scanLine(y));
            for (int x = 0; x < w; ++x) {
                double c[4] = {0, 0, 0, 0};
                for (int i = -half; i <= half; ++i) {
                    // Beyond the border the edge pixel is repeated, which keeps the page's rim
                    // from fading out.
                    const int sx = horizontal ? std::clamp(x + i, 0, w - 1) : x;
                    const int sy = horizontal ? y : std::clamp(y + i, 0, h - 1);
                    const QRgb px = reinterpret_cast<const QRgb *>(src.constScanLine(sy))[sx];
                    const double k = kernel[i + half];
                    c[0] += qRed(px) * k;
                    c[1] += qGreen(px) * k;
                    c[2] += qBlue(px) * k;
                    c[3] += qAlpha(px) * k;
                }
                out[x] = qRgba(int(c[0] + 0.5), int(c[1] + 0.5), int(c[2] + 0.5), int(c[3] + 0.5));
            }
        }
        return dst;
    };
    // A Gaussian splits into a horizontal and a vertical pass, so with 17 weights a pixel needs 34
    // samples instead of 289.
    small = pass(pass(small, true), false);
    return small.scaled(input.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void CCMetalView::loadGaussianTexture(const QImage &pageImage)
{
    QPointer<CCMetalView> self(this);
    // The worker merely carries the guarded pointer; it is tested and followed on the main thread,
    // where the widget lives.
    blurWorker()->performBlock([self, pageImage] {
        const QImage blurred = gaussianBlur(pageImage, 10);
        AsyncTaskManager::performBlockOnMain([self, blurred] {
            if (!self)
                return;
            // Uses the media rect at the time the blur arrives, not at the time of the request. A
            // hidden view needs no redraw here, since showEvent makes one.
            self->setGaussian(blurred, self->m_mediaRect);
            if (self->isVisible())
                self->redraw();
        });
    });
}

// Maps page space to widget coordinates; each factor multiplied on the right is applied after
// those before it. With a 100 by 200 page at the origin, angle 0 and a 200 by 400 widget, page
// point (10, 20) scales to (20, 40) and flips to (20, 360).
QTransform CCMetalView::pageMatrix() const
{
    const double x = m_mediaRect.x();
    const double y = m_mediaRect.y();
    const double w = m_mediaRect.width();
    const double h = m_mediaRect.height();
    const double W = width();
    const double H = height();
    const bool turned = m_angle == 90 || m_angle == 270;
    QTransform m = QTransform::fromTranslate(-x, -y);
    if (m_angle != 0) {
        // The page centre is moved to the origin first, so the rotation turns about it; the
        // matching shift to the widget's centre follows after scaling.
        m *= QTransform::fromTranslate(-w / 2, -h / 2);
        m *= QTransform().rotate(-m_angle);
    }
    // At 90 or 270 degrees the page's height runs along the widget's width, so the two divisors
    // swap.
    m *= QTransform::fromScale(W / (turned ? h : w), H / (turned ? w : h));
    if (m_angle != 0)
        m *= QTransform::fromTranslate(W / 2, H / 2);
    if (!m_noFlipY) {
        m *= QTransform::fromScale(1, -1);
        m *= QTransform::fromTranslate(0, H);
    }
    return m;
}

QSize CCMetalView::surfaceSize() const
{
    const double scale = devicePixelRatioF() * m_density * m_surfaceScale;
    return QSize(int(std::floor(width() * scale)), int(std::floor(height() * scale)));
}

// Climbs through all the parents and keeps the last scroll area met, hence the outermost. With
// none, the top-level ancestor is returned, which may be this view itself.
QWidget *CCMetalView::outermostScrollView() const
{
    QWidget *found = nullptr;
    QWidget *top = const_cast<CCMetalView *>(this);
    for (QWidget *w = top; w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w))
            found = area->viewport();
        top = w;
    }
    return found ? found : top;
}

QRectF CCMetalView::visibleRect() const
{
    QWidget *scroll = outermostScrollView();
    if (scroll == this)
        return rect();
    // The viewport in this view's coordinates, not clipped to the view. Scrolled down by 300, its
    // top lies at y = 300; callers that need the overlap intersect it themselves.
    const QPoint origin = mapFrom(scroll, QPoint(0, 0));
    return QRectF(origin, scroll->size());
}

void CCMetalView::calcZoom()
{
    if (!m_isChain) {
        // Width and height are added, so a quarter turn changes nothing: a 600 by 800 page in a
        // 1200 by 1600 view gives 2800 / 1400 = 2.
        const double page = m_mediaRect.width() + m_mediaRect.height();
        m_pageZoom = page > 0 ? (width() + height()) / page : 1;
        return;
    }
    QWidget *scroll = outermostScrollView();
    const QRectF visible = visibleRect();
    const QTransform back = pageMatrix().inverted();
    double minX = 1000000, minY = 1000000, maxX = -1000000, maxY = -1000000;
    // All four corners are mapped back, because the flip and the rotation change which of them is
    // the smallest or the largest.
    for (const QPointF &c : {visible.topLeft(), visible.topRight(), visible.bottomLeft(),
                             visible.bottomRight()}) {
        const QPointF p = back.map(c);
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    const double span = (maxX - minX) + (maxY - minY);
    m_pageZoom = span > 0 ? (scroll->width() + scroll->height()) / span : 1;
}

std::shared_ptr<CCMetalView::Frame> CCMetalView::newFrame(bool temporary)
{
    // Must come first, as it sets the m_pageZoom copied below.
    calcZoom();
    auto f = std::make_shared<Frame>();
    InkHost *host = InkHost::instance();
    f->ink.pageZoom = m_pageZoom;
    f->ink.clipRect = m_mediaRect;
    f->ink.temporary = temporary;
    f->ink.adjustColorOnDark = m_adjustColorOnDark;
    f->ink.darkTheme = host && host->darkTheme();
    f->ink.clozeMode = host && host->clozeMode(this);
    f->ink.gaussianImage = m_gaussian;
    f->ink.gaussianRect = m_gaussianRect;
    f->ink.pageAngle = m_angle;
    f->pageRect = m_mediaRect;
    f->surface = surfaceSize();
    // The scale comes from the real surface, which was rounded down: 101 units at 1.5 give 151
    // pixels, so the factor is 151 / 101 and the page still fills the surface.
    const double sx = width() > 0 ? f->surface.width() / double(width()) : 1;
    const double sy = height() > 0 ? f->surface.height() / double(height()) : 1;
    f->matrix = pageMatrix() * QTransform::fromScale(sx, sy);
    f->paintMode = m_paintMode;
    f->discard = m_discard;
    f->isChain = m_isChain;
    f->pageID = m_pageID;
    f->tapObject = m_tapObject;
    f->cache = PointsCache::forWindow(window());
    f->disabledColor = f->ink.darkTheme ? QStringLiteral("0.3922 0.3922 0.3922 1")
                                        : QStringLiteral("0.8 0.8 0.8 1");
    if (host) {
        const InkHost::RectCut cut = host->editingRectCut(this);
        // A chain view sits inside the main view, so its page widget is one parent further up.
        QWidget *page = parentWidget();
        if (m_isChain && page)
            page = page->parentWidget();
        // The first test keeps a cut without a page view from matching a view without a parent.
        f->samePageView = cut.pageView && cut.pageView == page;
        f->moving = cut.strokes;
    }
    if (!temporary && m_chain) {
        const QRectF c = m_chain->mediaRect();
        // Beside a chain the main view draws just the neighbourhood: the chain's rectangle grown
        // by half its size on each side. (100, 100) sized 200 by 100 becomes (0, 50) sized 400 by
        // 200, cut to the page.
        f->ink.clipRect =
            c.adjusted(-c.width() / 2, -c.height() / 2, c.width() / 2, c.height() / 2)
                .intersected(m_mediaRect);
        f->chainMediaRect = c;
    }
    return f;
}

// A synchronous body runs on the caller's thread, possibly while the worker draws for the same
// view, which is why the bodies lock the state's mutex.
void CCMetalView::schedule(bool async, std::function<void()> body)
{
    if (async)
        renderWorker()->performBlock(std::move(body));
    else
        body();
}

namespace {

// Hands a frame to the screen on the main thread; a main view takes its chain view's waiting
// frames along, so both reach the screen together. Slots are given back once presented.
void presentFrame(const std::shared_ptr<CCMetalView::ViewState> &state, const QImage &image,
                  const QString &pageID, bool chain, bool temporary, bool slot, quint64 seq)
{
    // The chain's frame is parked with its slot until the main view's frame comes by, so the main
    // view has to be redrawn after its chain. Temporary frames skip this and go up at once.
    if (chain && !temporary) {
        QMutexLocker lock(&g_pendingMutex);
        g_pending[pageID].append({state, image, slot, seq});
        return;
    }
    QVector<PendingChainFrame> frames;
    if (!temporary) {
        QMutexLocker lock(&g_pendingMutex);
        frames = g_pending.take(pageID);
    }
    frames.prepend({state, image, slot, seq});
    AsyncTaskManager::performBlockOnMain([frames] {
        for (const PendingChainFrame &f : frames) {
            // update() merely schedules a paint, so the images stored in the next loop are in
            // place when paintEvent runs.
            if (CCMetalView *view = f.state->widget.data())
                view->update();
        }
        for (const PendingChainFrame &f : frames) {
            // A frame older than the one shown is not stored, but its slot is given back below all
            // the same.
            if (f.seq > f.state->shownSeq) {
                f.state->shownSeq = f.seq;
                QMutexLocker lock(&f.state->mutex);
                f.state->lastFrame = f.image;
            }
            if (f.slot)
                f.state->frameSlots.release();
        }
    });
}

} // namespace

void CCMetalView::redraw(bool async, const std::optional<QVariantList> &deltaActions,
                         const Handler &handler)
{
    if (m_pageID.isEmpty())
        return;
    // The chain goes first so that its frame is already parked when the main view's is presented.
    // It gets the handler too, so a handler may run once for each view and has to tell them apart.
    if (m_chain)
        m_chain->redraw(async, deltaActions, handler);
    auto f = newFrame(false);
    // A delta list, even an empty one, keeps the existing image and paints just these actions over
    // it.
    f->full = !deltaActions.has_value();
    if (f->full) {
        f->notes = m_notes;
        f->strokes = m_strokes;
        f->actions = m_actions;
    } else {
        f->actions = *deltaActions;
    }
    // Read before the increment, so the request itself accounts for a difference of 1. If the
    // count was 5, it becomes 6 and the frame is drawn; one more full request makes it 7, and the
    // difference of 2 drops this one.
    const quint64 remembered = m_state->redrawIndex;
    if (f->full)
        ++m_state->redrawIndex;
    std::shared_ptr<ViewState> state = m_state;
    CCMetalView *view = this;
    schedule(async, [state, f, remembered, handler, view] {
        // Runs on the body's thread, so a handler must post widget work to the main thread.
        // Dropped frames and empty surfaces report too, so callers can rely on it for tidying up
        // as long as the view lives.
        auto finish = [&] {
            if (handler && !state->dead)
                handler(view);
        };
        if (state->dead)
            return;
        // Only the newest full redraw is drawn; delta redraws are never dropped.
        if (f->full && state->redrawIndex - remembered > 1) {
            finish();
            return;
        }
        const bool slot = takeSlot(*state);
        if (f->surface.isEmpty()) {
            if (slot)
                state->frameSlots.release();
            finish();
            return;
        }
        QImage frame;
        quint64 seq = 0;
        {
            // Bodies of one view draw one at a time, and are numbered in that order.
            QMutexLocker lock(&state->mutex);
            QImage *target = nullptr;
            QImage fresh;
            if (f->paintMode) {
                // A texture of another size cannot be painted with the new matrix, so it is
                // replaced by an empty one.
                if (state->renderTexture.size() != f->surface) {
                    state->renderTexture = QImage(f->surface, QImage::Format_ARGB32_Premultiplied);
                    state->renderTexture.fill(Qt::transparent);
                }
                target = &state->renderTexture;
                if (f->full)
                    target->fill(Qt::transparent);
            } else {
                state->renderTexture = QImage();
                // A delta starts from the newest drawn frame if the size still matches, otherwise
                // from a transparent image.
                if (!f->full && state->lastDrawn.size() == f->surface) {
                    fresh = state->lastDrawn.copy();
                } else {
                    fresh = QImage(f->surface, QImage::Format_ARGB32_Premultiplied);
                    fresh.fill(Qt::transparent);
                }
                target = &fresh;
            }
            {
                // The inner scope ends the painter before the image is copied or passed on.
                QPainter p(target);
                p.setRenderHint(QPainter::Antialiasing);
                p.setTransform(f->matrix);
                // A discarded view skips the painting, yet its frame is still numbered and
                // presented.
                if (!f->discard) {
                    inkframe::redrawNotes(p, *f);
                    inkframe::redrawActions(p, *f, false);
                    inkframe::clearUnderChain(p, *f);
                }
            }
            // The texture goes on collecting strokes, so the frame handed on is a copy that later
            // painting leaves alone.
            frame = f->paintMode ? state->renderTexture.copy() : fresh;
            state->lastDrawn = frame;
            seq = ++state->drawnSeq;
        }
        ++state->framesDrawn;
        presentFrame(state, frame, f->pageID, f->isChain, false, slot, seq);
        finish();
        // exchange lets just one frame win, and the check is posted because it reads the view's
        // notes and calls the host.
        if (f->duplicates && !f->isChain && !state->duplicateChecked.exchange(true)) {
            AsyncTaskManager::performBlockOnMain([state] {
                if (CCMetalView *v = state->widget.data())
                    v->checkDuplicate();
            });
        }
    });
}

void CCMetalView::drawTempAction(const QVariantMap &action, bool async, bool needDelay)
{
    if (m_pageID.isEmpty())
        return;
    // While a chain exists the pen's live trace is drawn there alone.
    if (m_chain) {
        m_chain->drawTempAction(action, async, needDelay);
        return;
    }
    auto f = newFrame(true);
    f->tempAction = action;
    const quint64 remembered = m_state->drawTempIndex;
    std::shared_ptr<ViewState> state = m_state;
    schedule(async, [state, f, remembered, needDelay] {
        if (state->dead)
            return;
        // The count behind remembered grows by one for this request itself. With a lag of 1 a
        // single newer request drops the frame; with needDelay it takes four newer ones.
        const quint64 lag = needDelay ? 4 : 1;
        if (state->drawTempIndex - remembered > lag)
            return; // newer pen movements are waiting
        if (!f->paintMode)
            return; // temporary frames exist only over the kept strokes
        const bool slot = takeSlot(*state);
        QImage frame;
        quint64 seq = 0;
        {
            QMutexLocker lock(&state->mutex);
            // Numbered in the same lock as the copy, so a redraw that changes the texture
            // afterwards gets a higher number and wins on screen.
            seq = ++state->drawnSeq;
            if (state->renderTexture.size() != f->surface) {
                state->renderTexture = QImage(f->surface, QImage::Format_ARGB32_Premultiplied);
                state->renderTexture.fill(Qt::transparent);
            }
            // The action is painted on a copy, so the next temporary frame starts again from the
            // finished strokes without the old trace.
            frame = state->renderTexture.copy();
        }
        // An empty surface yields a null image; the slot must be returned here since nothing will
        // be presented.
        if (frame.isNull()) {
            if (slot)
                state->frameSlots.release();
            return;
        }
        {
            QPainter p(&frame);
            p.setRenderHint(QPainter::Antialiasing);
            p.setTransform(f->matrix);
            if (!f->discard)
                inkframe::redrawActions(p, *f, true);
        }
        ++state->framesDrawn;
        presentFrame(state, frame, f->pageID, f->isChain, true, slot, seq);
    });
    ++m_state->drawTempIndex;
}

void CCMetalView::checkDuplicate()
{
    InkHost *host = InkHost::instance();
    QHash<QString, QVariantList> seen;
    QVector<InkNoteStroke> duplicates;
    // Goes through all the notes, not just the visible strokes. The first copy stays and later
    // equal ones are reported, even from another note; the removal itself is left to the host.
    for (const InkNote &note : m_notes) {
        for (const QVariant &c : note.comments) {
            const QVariantMap comment = c.toMap();
            if (!QlStrokeRecord::isStroke(comment))
                continue;
            const QRectF r = QlStrokeRecord::rect(comment);
            QVariantList &same = seen[QStringLiteral("%1,%2,%3,%4")
                                          .arg(r.x())
                                          .arg(r.y())
                                          .arg(r.width())
                                          .arg(r.height())];
            if (same.contains(comment))
                duplicates.append({note.noteid, comment});
            else
                same.append(comment);
        }
    }
    if (host && !duplicates.isEmpty())
        host->removeDuplicateStrokes(this, duplicates);
}

// Halves the factor until the doubled inverse scale reaches 0.7. Scale 4 starts at 0.25, goes to
// 0.5 and 1, and gives 0.25; scale 1 gives 1. The scale must be positive and finite.
double CCMetalView::chainFactor(double scale)
{
    double factor = 1;
    double t = 100 / (100 * scale);
    while (t < 0.7) {
        factor *= 0.5;
        t += t;
    }
    return factor;
}

bool CCMetalView::needsChain(const QRectF &visible, const QSizeF &bounds)
{
    return !visible.isEmpty() &&
           visible.width() + visible.height() <= 0.7 * (bounds.width() + bounds.height());
}

void CCMetalView::updateChainMetalView()
{
    if (m_pageID.isEmpty() || m_isChain)
        return;
    // Collected before the new chain is created, so the new one is not among the views to delete.
    const QList<CCMetalView *> old = findChildren<CCMetalView *>(Qt::FindDirectChildrenOnly);
    QPointer<CCMetalView> oldChain = m_chain;
    m_chain = nullptr;
    // Passed as the redraw handler. The call for a chain view is ignored; the main view's call
    // comes after its frame was posted, so the old chain stays up until the replacement is on its
    // way.
    auto removeOld = [old](CCMetalView *view) {
        if (view->isChain())
            return;
        QVector<QPointer<CCMetalView>> doomed;
        for (CCMetalView *v : old)
            doomed.append(v);
        AsyncTaskManager::performBlockOnMain([doomed] {
            for (const QPointer<CCMetalView> &v : doomed)
                if (v)
                    v->deleteLater();
        });
    };
    const QRectF visible = visibleRect();
    if (!needsChain(visible, size())) {
        if (m_hasChain) {
            m_redrawTimer->stop();
            if (oldChain) {
                oldChain->setDiscard(true);
                oldChain->redraw(true, QVariantList());
            }
            redraw(true, QVariantList(), removeOld);
        } else {
            // There was no chain whose last frame must be waited for, so leftovers can go
            // directly.
            for (CCMetalView *v : old)
                v->deleteLater();
        }
        m_hasChain = false;
        return;
    }
    QWidget *scroll = outermostScrollView();
    // The scroll view holds this view, so points map up into it.
    const QPointF o = mapTo(scroll, QPoint(0, 0));
    const double sx = QLineF(o, mapTo(scroll, QPoint(100, 0))).length() / 100;
    const double sy = QLineF(o, mapTo(scroll, QPoint(0, 100))).length() / 100;
    QRectF r = visible.intersected(rect());
    if (r.isEmpty())
        return;
    // Two percent is added on each side: (100, 0) sized 500 by 400 becomes (90, -8) sized 520 by
    // 416.
    r.adjust(-r.width() * 0.02, -r.height() * 0.02, r.width() * 0.02, r.height() * 0.02);
    const QRect ri(int(std::floor(r.x())), int(std::floor(r.y())), int(std::ceil(r.width())),
                   int(std::ceil(r.height())));
    const QTransform back = pageMatrix().inverted();
    // Computed from the rounded rectangle, so the page part matches the widget geometry set below.
    const QRectF media = back.mapRect(QRectF(ri)).intersected(
        QRectF(-1000000, -1000000, 2000000, 2000000));
    if (media.isEmpty())
        return;
    auto *chain = new CCMetalView(media, m_angle, this, true);
    // The smaller factor belongs to the larger zoom, so a factor of 0.25 gives four times the
    // pixels along each side.
    chain->m_density = 1 / std::min(chainFactor(sx), chainFactor(sy));
    chain->setGeometry(ri);
    chain->setBookNotes(m_notes);
    chain->setStrokes(m_strokes);
    chain->setActions(m_actions);
    chain->setTapObject(m_tapObject);
    chain->setPageID(m_pageID);
    chain->setNoFlipY(m_noFlipY);
    chain->setPaintMode(m_paintMode);
    chain->setGaussian(m_gaussian, m_gaussianRect);
    chain->setAdjustColorOnDark(m_adjustColorOnDark);
    // Shown after everything is set, because showEvent redraws and redraw does nothing without a
    // page id.
    chain->show();
    m_chain = chain;
    m_redrawTimer->stop();
    if (oldChain) {
        // The old chain's last frame is parked under the page id and goes up together with the
        // main view's.
        oldChain->setDiscard(true);
        oldChain->redraw(true, QVariantList());
    }
    redraw(true, QVariantList(), removeOld);
    m_hasChain = true;
}

QImage CCMetalView::presentedFrame() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->lastFrame;
}

quint64 CCMetalView::framesDrawn() const
{
    return m_state->framesDrawn;
}

void CCMetalView::scheduleDelayedRedraw()
{
    // Starting a running timer restarts it, so requests less than 100 ms apart end in one redraw.
    m_redrawTimer->start();
}

void CCMetalView::paintEvent(QPaintEvent *)
{
    const QImage shown = presentedFrame();
    if (shown.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The frame is stretched to the current size, so after a resize the old image fills the view
    // until the new one arrives.
    p.drawImage(QRectF(rect()), shown);
}

void CCMetalView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_autoResizePageRect) {
        m_mediaRect = QRectF(rect());
        updateChainMetalView();
    } else if (m_autoResizePageHeight && width() > 0) {
        // Keeps the page's width and follows the widget's shape: a page 600 wide in a 300 by 500
        // widget becomes 1000 high.
        m_mediaRect.setHeight(m_mediaRect.width() * height() / width());
        updateChainMetalView();
    }
    // Size changes are coalesced: the last one redraws 0.1 s later.
    scheduleDelayedRedraw();
}

void CCMetalView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The redraw below already covers what a pending delayed one would show.
    m_redrawTimer->stop();
    redraw();
}
