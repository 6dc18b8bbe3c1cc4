// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ink/MaskEditController.h"

#include "ink/InkIcons.h"
#include "ink/InkOverlays.h"

#include <app/AppDelegate.h>
#include <db/AsyncTaskManager.h>
#include <platform/foundation/MainThread.h>
#include <platform/foundation/ThreadPool.h>
#include <platform/ui/Button.h>
#include <platform/ui/GestureRouter.h>
#include <widgets/ButtonLooks.h>
#include <widgets/SelectionPanGesture.h>

#include <QBuffer>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// A mask is a variant map whose "selLst" holds a list of entries. Each entry has a "rect", and an
// entry that also has a "path" is a freehand shape whose rect is then its bounding box.
// Coordinates are image points at zoom 1, so stored masks do not depend on the current zoom. The
// presence of the "path" key, not its contents, is what the code tests to tell the two kinds
// apart.
const QString kSelLst = QStringLiteral("selLst");
const QString kRect = QStringLiteral("rect");
const QString kPath = QStringLiteral("path");

QVariantList entries(const QVariantMap &mask)
{
    return mask.value(kSelLst).toList();
}

QRectF entryRect(const QVariantMap &entry)
{
    return entry.value(kRect).toRectF(); // a missing rectangle reads as the zero rectangle
}

QPolygonF entryPolygon(const QVariantMap &entry)
{
    // The points are read in stored order, and a missing key gives an empty polygon.
    QPolygonF polygon;
    for (const QVariant &v : entry.value(kPath).toList())
        polygon << v.toPointF();
    return polygon;
}

QPainterPath entryShape(const QVariantMap &entry)
{
    // With the winding rule a lasso that loops over itself in one direction stays filled where it
    // overlaps; the default odd-even rule would leave a hole there. An entry with an empty path
    // gives an empty shape and does not fall back to its rectangle. The subpath is closed by hand
    // because addPolygon leaves it open, which would lose the last edge of the outline.
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    if (entry.contains(kPath)) {
        const QPolygonF polygon = entryPolygon(entry);
        if (!polygon.isEmpty()) {
            path.addPolygon(polygon);
            path.closeSubpath();
        }
    } else {
        path.addRect(entryRect(entry));
    }
    return path;
}

bool isRectMask(const QVariantMap &mask)
{
    // The first entry decides for the whole mask. An empty list counts as no rectangle, so callers
    // may take first() of the entries once this has returned true.
    const QVariantList list = entries(mask);
    return !list.isEmpty() && !list.first().toMap().contains(kPath);
}

QRectF handleRect(QPointF centre, double zoom)
{
    // The 16-point core grows and shrinks with the picture, while the margin around it stays 10
    // points on screen, so a handle can still be grabbed when zoomed out. At zoom 1 the square is
    // 36 image points wide; at zoom 0.5 the margin is 20, which gives 56 image points or 28 on
    // screen.
    const double grow = 10 / (zoom > 0 ? zoom : 1);
    return QRectF(centre - QPointF(8, 8), QSizeF(16, 16)).adjusted(-grow, -grow, grow, grow);
}

bool inRect(const QRectF &r, QPointF p)
{
    // Left and top edges count as inside, right and bottom edges as outside, so a rectangle
    // without width or height contains no point.
    return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

// One mask's shapes: fill, optional handles, optional outline (type 0: none; 1: 2 points,
// dash 3/3; 2: 5 points, dash 6/6).
void drawSelList(QPainter *p, const QVariantList &list, const QColor &penColor,
                 const QColor &fillColor, int type, bool drawStartEnd)
{
    // One freehand entry is enough to leave the handles out for the whole mask, since they resize
    // a rectangle by its corners.
    bool anyPath = false;
    for (const QVariant &v : list)
        anyPath = anyPath || v.toMap().contains(kPath);
    if (drawStartEnd && !anyPath && !list.isEmpty()) {
        const QRectF first = entryRect(list.first().toMap());
        const QRectF last = entryRect(list.last().toMap());
        const QColor marker = QColor::fromRgbF(0.2f, 0.2f, 1.0f, 1.0f);
        const QColor knob(20, 111, 225);
        auto drawMarker = [&](QPointF from, QPointF to) {
            // A soft shadow offset (1, 2) under the line and knob.
            p->save();
            p->setPen(QPen(QColor(0, 0, 0, 80), 1.5));
            p->drawLine(from + QPointF(1, 2), to + QPointF(1, 2));
            p->setPen(Qt::NoPen);
            p->setBrush(QColor(0, 0, 0, 80));
            p->drawEllipse(from + QPointF(1, 2), 8, 8);
            p->setPen(QPen(marker, 1.5));
            p->drawLine(from, to);
            p->setPen(Qt::NoPen);
            p->setBrush(knob);
            p->drawEllipse(from, 8, 8);
            p->restore();
        };
        // Each marker is a 30-point line along a side of the rectangle with the knob at its outer
        // end. The knob centres, 10 above the top left corner and 10 below the bottom right one,
        // must match the centres given to handleRect in onHandle and panPress, or the drawn knob
        // and the area that reacts drift apart.
        drawMarker(QPointF(first.x(), first.y() - 10), QPointF(first.x(), first.y() + 20));
        drawMarker(QPointF(last.right(), last.bottom() + 10),
                   QPointF(last.right(), last.bottom() - 20));
    }
    for (const QVariant &v : list) {
        const QVariantMap entry = v.toMap();
        const QPainterPath shape = entryShape(entry);
        // Callers that pass a transparent fill get the outline alone.
        if (fillColor.alpha() > 0)
            p->fillPath(shape, fillColor);
        if (type == 0)
            continue;
        QPen pen(penColor, type == 1 ? 2 : 5);
        // Qt measures dash patterns in pen widths, so 1.5 at width 2 gives dashes of 3 points and
        // 1.2 at width 5 gives 6. Changing a pen width without its pattern changes the dash length
        // too.
        pen.setDashPattern(type == 1 ? QVector<qreal>{1.5, 1.5} : QVector<qreal>{1.2, 1.2});
        pen.setDashOffset(0);
        p->save();
        p->setPen(pen);
        p->setBrush(Qt::NoBrush);
        if (entry.contains(kPath)) {
            p->drawPath(shape);
        } else {
            const QRectF r = entryRect(entry);
            p->drawPolygon(QPolygonF{r.bottomLeft(), r.bottomRight(), r.topRight(), r.topLeft()});
        }
        p->restore();
    }
}

// Three passes of a 29 × 29 box, edges extended; separable, with running sums.
void boxBlur(QImage &img, int radius)
{
    // Blurs in place with one horizontal and one vertical sweep; the caller repeats it for a
    // smoother result. The image must have 32-bit pixels, because the scan lines are read as QRgb.
    const int w = img.width();
    const int h = img.height();
    if (w == 0 || h == 0)
        return;
    QVector<QRgb> line(std::max(w, h));
    // A radius of 14 gives a window of 29 pixels.
    const int size = 2 * radius + 1;
    auto pass = [&](bool horizontal) {
        const int n = horizontal ? w : h;
        const int lines = horizontal ? h : w;
        for (int l = 0; l < lines; ++l) {
            auto px = [&](int i) -> QRgb & {
                return horizontal ? reinterpret_cast<QRgb *>(img.scanLine(l))[i]
                                  : reinterpret_cast<QRgb *>(img.scanLine(i))[l];
            };
            // The line is copied first because results are written back into the image while later
            // windows still need the unblurred values.
            for (int i = 0; i < n; ++i)
                line[i] = px(i);
            int sum[4] = {0, 0, 0, 0};
            auto add = [&](QRgb c, int sign) {
                sum[0] += sign * qRed(c);
                sum[1] += sign * qGreen(c);
                sum[2] += sign * qBlue(c);
                sum[3] += sign * qAlpha(c);
            };
            // The sum starts as the window around pixel 0, with positions outside the line clamped
            // to its ends. For radius 14 on a longer line the first pixel counts 15 times and the
            // next 14 once each, which makes the 29 samples the division expects.
            for (int k = -radius; k <= radius; ++k)
                add(line[std::clamp(k, 0, n - 1)], 1);
            for (int i = 0; i < n; ++i) {
                px(i) = qRgba(sum[0] / size, sum[1] / size, sum[2] / size, sum[3] / size);
                // Sliding the window from i to i + 1 drops the sample at i - radius and takes in
                // the one at i + radius + 1, so the cost per pixel does not grow with the radius.
                // Both indexes are clamped just as in the starting sum; otherwise the sums would
                // drift near the edges.
                add(line[std::clamp(i - radius, 0, n - 1)], -1);
                add(line[std::clamp(i + radius + 1, 0, n - 1)], 1);
            }
        }
    };
    pass(true);
    pass(false);
}

// Paints the picture scaled to the widget's size. Zooming resizes the widget, so the image itself
// is kept unscaled.
class MaskImageView : public QWidget
{
public:
    explicit MaskImageView(QWidget *parent) : QWidget(parent) {}
    QImage image;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (image.isNull())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Scale-aspect-fit; the view keeps the image's aspect, so this fills it.
        const QSizeF s = image.deviceIndependentSize().scaled(QSizeF(size()), Qt::KeepAspectRatio);
        p.drawImage(QRectF(QPointF(0, 0), s), image);
    }
};

} // namespace

MaskSelView::MaskSelView(MaskEditController *delegate, QWidget *parent)
    : QWidget(parent), m_delegate(delegate)
{
    // The view lies over the picture as its child and paints just the masks, so it must not fill
    // its own background.
    setAttribute(Qt::WA_NoSystemBackground);
    setAccessibleName(tr("Question masks"));
}

void MaskSelView::paintEvent(QPaintEvent *)
{
    // The delegate is cleared when the controller goes away first, and a late repaint then draws
    // nothing.
    if (!m_delegate)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double zoom = m_delegate->maskScrollView() ? m_delegate->maskScrollView()->zoomScale() : 1;
    // Masks are stored in image points while this view has the zoomed size, so the painter is
    // scaled instead of the shapes. Pen widths and knobs scale along with them.
    p.scale(zoom, zoom);
    m_delegate->drawMasksInContext(&p, m_delegate->blurImage(), true);
}

MaskEditController::MaskEditController(QObject *parent) : ViewController(parent) {}

MaskEditController::~MaskEditController()
{
    // The views may already be gone with a host's view that held ours.
    if (isViewLoaded()) {
        // Both views can outlive the controller inside a host's widget tree, so their pointers
        // back to it are cleared here.
        m_scrollView->setDelegate(nullptr);
        m_selView->setDelegate(nullptr);
    }
    if (m_lassoView)
        delete m_lassoView.data();
}

void MaskEditController::loadView()
{
    // Loading the view empties the mask list, so masks set before that are lost; set them after
    // the view exists.
    m_masks.clear();
    auto *root = new QWidget;
    root->setGeometry(0, 0, 100, 100);
    root->setAutoFillBackground(true);
    QPalette pal = root->palette();
    pal.setColor(QPalette::Window,
                 AppDelegate::themeColor(QlTheme::Role::Notebook, QColor(240, 240, 240)));
    root->setPalette(pal);
    setView(root);

    m_scrollView = new ZoomingScrollView(root);
    m_scrollView->setDelegate(this);
    m_scrollView->setBounces(true);
    m_scrollView->setBouncesZoom(true);
    m_scrollView->setMinimumZoomScale(0.2);
    m_scrollView->setMaximumZoomScale(10);

    m_toolBar = new QWidget(root);
    m_toolBar->setAutoFillBackground(true);
    QPalette barPal = m_toolBar->palette();
    barPal.setColor(QPalette::Window,
                    AppDelegate::themeColor(QlTheme::Role::Background, Qt::white));
    m_toolBar->setPalette(barPal);
    auto makeButton = [this](int x, const char *image, const QString &name) {
        auto *b = new Button(m_toolBar);
        b->setGeometry(x, 0, 50, 44);
        ButtonLooks::setSimpleImageForSelect(b, ink::toolImage(QLatin1String(image)));
        b->setAccessibleName(name);
        return b;
    };
    m_rectMaskBtn = makeButton(0, "recthighlight50", tr("Rectangle mask"));
    m_lassoMaskBtn = makeButton(50, "lasso50", tr("Lasso mask"));
    m_deleteMaskBtn = makeButton(100, "trash50", tr("Delete mask"));
    connect(m_rectMaskBtn, &QAbstractButton::clicked, this, &MaskEditController::rectMask);
    connect(m_lassoMaskBtn, &QAbstractButton::clicked, this, &MaskEditController::lassoMask);
    connect(m_deleteMaskBtn, &QAbstractButton::clicked, this,
            &MaskEditController::deleteFocusMask);

    auto *imageView = new MaskImageView(m_scrollView);
    m_imageView = imageView;
    m_imageView->setGeometry(0, 0, 100, 100);

    // The selection view is a child of the picture view and so scrolls with it. The event filter
    // keeps it at the same size when zooming resizes the picture.
    m_selView = new MaskSelView(this, m_imageView);
    m_selView->setGeometry(m_imageView->rect());
    m_imageView->installEventFilter(this);

    // Input on the masks: the selection view takes the pointer, so a drag there never scrolls.
    GestureRouter *router = GestureRouter::routerForView(m_selView);
    auto makePan = [&](bool enabled) {
        auto *g = new SelectionPanGesture;
        g->setMaximumNumberOfTouches(1);
        g->setThreshold(3);
        g->setEnabled(enabled);
        router->addGestureRecognizer(g);
        // The recognisers share one predicate, shouldBegin, which decides by the place touched who
        // may start. It expects image points, hence gestureSelPoint.
        g->setShouldBegin([this](GestureRecognizer *r) {
            return shouldBegin(r, gestureSelPoint(r));
        });
        return g;
    };
    // The four pans resize by a handle, move a mask, draw a rectangle and draw a lasso, in that
    // order. The two drawing pans start disabled and are switched by refreshMaskMode.
    m_panG = makePan(true);
    m_panRegionG = makePan(true);
    m_panHighlightG = makePan(false);
    m_panScissorG = makePan(false);
    m_tapG = new TapGestureRecognizer;
    router->addGestureRecognizer(m_tapG);
    m_tapG->setShouldBegin([this](GestureRecognizer *r) {
        return shouldBegin(r, gestureSelPoint(r));
    });
    // The handle wins over moving and drawing.
    m_panRegionG->requireGestureRecognizerToFail(m_panG);
    m_panHighlightG->requireGestureRecognizerToFail(m_panG);
    m_panScissorG->requireGestureRecognizerToFail(m_panG);

    // Maps recogniser states to the phases the handlers use, with failure treated as a cancel. For
    // other states it returns false and leaves the phase unset, so callers must test the result
    // before reading it. The handlers below copy this lambda, because they run long after the
    // local one is gone.
    auto phaseOf = [](GestureRecognizer *g, Phase *phase) {
        switch (g->state()) {
        case GestureRecognizer::State::Began: *phase = Phase::Began; return true;
        case GestureRecognizer::State::Changed: *phase = Phase::Changed; return true;
        case GestureRecognizer::State::Ended: *phase = Phase::Ended; return true;
        case GestureRecognizer::State::Cancelled:
        case GestureRecognizer::State::Failed: *phase = Phase::Cancelled; return true;
        default: return false;
        }
    };
    connect(m_panG, &GestureRecognizer::triggered, this, [=, this](GestureRecognizer *g) {
        Phase ph;
        // Began passes the pan's start point instead of the current location, so the hit test in
        // the handler looks at where the drag set out. It is divided by the zoom to get image
        // points, as gestureSelPoint does for later phases.
        if (phaseOf(g, &ph))
            panPress(ph, ph == Phase::Began ? m_panG->panStartInView(m_selView) /
                                                  m_scrollView->zoomScale()
                                            : gestureSelPoint(g));
    });
    connect(m_panRegionG, &GestureRecognizer::triggered, this, [=, this](GestureRecognizer *g) {
        Phase ph;
        if (phaseOf(g, &ph))
            panRegion(ph, ph == Phase::Began ? m_panRegionG->panStartInView(m_selView) /
                                                   m_scrollView->zoomScale()
                                             : gestureSelPoint(g));
    });
    connect(m_panHighlightG, &GestureRecognizer::triggered, this, [=, this](GestureRecognizer *g) {
        Phase ph;
        // The drawing pans work in coordinates of the root view, not image points, because the
        // lasso overlay covers that view. endLasso converts the finished shape.
        if (phaseOf(g, &ph))
            drawRect(ph, ph == Phase::Began ? m_panHighlightG->panStartInView(view())
                                            : gestureLassoPoint(g));
    });
    connect(m_panScissorG, &GestureRecognizer::triggered, this, [=, this](GestureRecognizer *g) {
        Phase ph;
        if (phaseOf(g, &ph))
            drawLasso(ph, ph == Phase::Began ? m_panScissorG->panStartInView(view())
                                             : gestureLassoPoint(g));
    });
    connect(m_tapG, &GestureRecognizer::triggered, this, [this](GestureRecognizer *g) {
        if (g->state() == GestureRecognizer::State::Ended)
            tap(gestureSelPoint(g), gestureLassoPoint(g));
    });
    // This must come after the recognisers and buttons are created, since refreshMaskMode and
    // updateButtons return early without them.
    setMaskMode(0);
    updateButtons();
}

bool MaskEditController::eventFilter(QObject *watched, QEvent *event)
{
    // Without this the selection view would keep its old size after a zoom, and masks outside it
    // would neither show nor take input.
    if (watched == m_imageView && event->type() == QEvent::Resize && m_selView)
        m_selView->setGeometry(m_imageView->rect());
    return ViewController::eventFilter(watched, event);
}

void MaskEditController::viewDidLoad()
{
    refreshMaskMode();
}

void MaskEditController::layoutViews()
{
    if (!m_scrollView)
        return;
    const QSize s = view()->size();
    // The lower 44 points belong to the tool bar. The height is held at zero or above for views
    // shorter than that.
    m_scrollView->setGeometry(0, 0, s.width(), std::max(0, s.height() - 44));
    m_toolBar->setGeometry(0, s.height() - 44, s.width(), 44);
}

QWidget *MaskEditController::viewForZoomingInScrollView(ZoomingScrollView *scrollView)
{
    return scrollView == m_scrollView ? m_imageView : nullptr;
}

QPointF MaskEditController::gestureSelPoint(GestureRecognizer *g) const
{
    // Divides by the zoom to turn a place in the zoomed view into image points: at zoom 2 a touch
    // at (60, 80) is image point (30, 40). A zoom of zero or less is treated as 1 to avoid
    // dividing by zero.
    const double zoom = m_scrollView ? m_scrollView->zoomScale() : 1;
    return g->locationInView(m_selView) / (zoom > 0 ? zoom : 1);
}

QPointF MaskEditController::gestureLassoPoint(GestureRecognizer *g) const
{
    // The overlay is made with the root view's rectangle, so a point means the same before and
    // after the overlay appears in the middle of a gesture.
    return g->locationInView(m_lassoView ? static_cast<QWidget *>(m_lassoView.data())
                                         : const_cast<MaskEditController *>(this)->view());
}

QPointF MaskEditController::selPointFromView(QPointF viewPoint) const
{
    QWidget *root = const_cast<MaskEditController *>(this)->view();
    const double zoom = m_scrollView->zoomScale();
    // The inverse of viewPointFromSel: first into the selection view, which accounts for
    // scrolling, then out of the zoom.
    return m_selView->mapFrom(root, viewPoint) / (zoom > 0 ? zoom : 1);
}

QPointF MaskEditController::viewPointFromSel(QPointF selPoint) const
{
    QWidget *root = const_cast<MaskEditController *>(this)->view();
    return m_selView->mapTo(root, selPoint * m_scrollView->zoomScale());
}

void MaskEditController::setImage(const QImage &image)
{
    // Called to have the views built, since the lines below use them without a check. The layout
    // follows at once because the fit further down reads the scroll view's size.
    view();
    layoutViews();
    m_image = image;
    static_cast<MaskImageView *>(m_imageView)->image = image;
    const QSizeF size = image.deviceIndependentSize();
    const double z = m_scrollView->zoomScale();
    m_scrollView->setZoomViewBaseSize(size);
    // The picture view gets its size for the current zoom first, and the fitting zoom is applied
    // after that. The base size stays the unzoomed one.
    m_imageView->setGeometry(0, 0, qRound(size.width() * z), qRound(size.height() * z));
    m_scrollView->setContentSize(size * z);
    m_scrollView->setShowsHorizontalScrollIndicator(true);
    m_scrollView->setShowsVerticalScrollIndicator(true);
    if (size.width() > 0 && size.height() > 0) {
        // The smaller ratio makes the whole picture visible: 1200 by 800 points in a 600 by 600
        // scroll view gives min(0.5, 0.75), so 0.5. The test above keeps an empty image from
        // dividing by zero.
        const double fit = std::min(m_scrollView->width() / size.width(),
                                    m_scrollView->height() / size.height());
        m_scrollView->setZoomScale(fit);
    }
    m_scrollView->setContentOffset(QPointF(0, 0));
    redraw();
    startBlur(image);
}

void MaskEditController::startBlur(const QImage &image)
{
    if (image.isNull())
        return;
    // The work may outlive the editor, so it holds a guarded pointer and looks through it only
    // back on the main thread. The image is captured by value, and blurredImage needs no object,
    // so the worker touches no member.
    QPointer<MaskEditController> self(this);
    auto work = [self, image]() {
        const QImage blurred = blurredImage(image);
        // Through the event loop also when the blur was made here (no thread to be had): the
        // editor is shown once the call that set its image has returned.
        runOnMainThread(nullptr, [self, blurred]() {
            // A blur that arrives after the editor left its window is dropped.
            if (!self || !self->isViewLoaded() || !self->view()->isVisible())
                return;
            // Until this arrives drawMasks covers the masks with the plain page colour.
            self->setBlurImage(blurred);
        });
    };
    AppDelegate *app = AppDelegate::sharedInstance();
    if (app && app->asyncTaskManager())
        app->asyncTaskManager()->performBlock(work);
    else
        ThreadPool::shared().start(work);
}

QImage MaskEditController::blurredImage(const QImage &image)
{
    if (image.isNull())
        return {};
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImage flat(image.size(), QImage::Format_RGB32);
        // JPEG has no alpha channel, so the picture is drawn over white and transparent parts come
        // out white.
        flat.fill(Qt::white);
        QPainter p(&flat);
        p.drawImage(0, 0, image);
        p.end();
        // Quality 1 throws away most fine detail before the blur even starts.
        flat.save(&buffer, "JPEG", 1);
    }
    QImage decoded;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "JPEG");
        // The limit is in megabytes. At four bytes a pixel it allows about 134 million pixels; a
        // larger picture decodes to a null image, and the result is then empty.
        reader.setAllocationLimit(512);
        decoded = reader.read();
    }
    if (decoded.isNull())
        return {};
    // boxBlur reads its pixels as QRgb, so the format must be a 32-bit one whatever the decoder
    // delivered.
    decoded = decoded.convertToFormat(QImage::Format_ARGB32);
    // Repeating a box blur approaches a Gaussian. Three rounds of radius 14 let a pixel spread up
    // to 42 pixels along each axis.
    for (int i = 0; i < 3; ++i)
        boxBlur(decoded, 14);
    decoded.setDevicePixelRatio(image.devicePixelRatio());
    return decoded;
}

void MaskEditController::setBlurImage(const QImage &image)
{
    m_blurImage = image;
    redraw();
}

void MaskEditController::setMasks(const QVariantList &masks)
{
    // The focus is left as it is. If the new list holds no equal record, indexOfFocusMask gives -1
    // and moving or deleting does nothing.
    m_masks = masks;
    redraw();
}

void MaskEditController::setMaskMode(qint64 mode)
{
    // The buttons are not updated here, so callers that want them to follow call updateButtons
    // afterwards.
    m_maskMode = mode;
    refreshMaskMode();
}

void MaskEditController::refreshMaskMode()
{
    // The mode may be set before the view is loaded; loadView applies a mode once the recognisers
    // exist.
    if (!m_panHighlightG)
        return;
    // At most one drawing pan is enabled, so a drag on empty space has a single meaning.
    m_panHighlightG->setEnabled(m_maskMode == 0);
    m_panScissorG->setEnabled(m_maskMode == 1);
}

void MaskEditController::updateButtons()
{
    if (!m_rectMaskBtn)
        return;
    m_rectMaskBtn->setSelected(m_maskMode == 0);
    m_lassoMaskBtn->setSelected(m_maskMode != 0);
    m_deleteMaskBtn->setEnabled(m_hasFocus);
}

void MaskEditController::redraw()
{
    if (m_selView)
        m_selView->update();
}

void MaskEditController::rectMask()
{
    setMaskMode(0);
    updateButtons();
}

void MaskEditController::lassoMask()
{
    setMaskMode(1);
    updateButtons();
}

int MaskEditController::indexOfFocusMask() const
{
    if (!m_hasFocus)
        return -1;
    // The focus is a copy of the record, not an index, and is found again by comparing values;
    // with equal records the first one is taken. Code that changes the focused record must
    // therefore store the same new value in the list and in the focus.
    for (qsizetype i = 0; i < m_masks.size(); ++i)
        if (m_masks[i].toMap() == m_focusMask)
            return int(i);
    return -1;
}

void MaskEditController::setFocus(const QVariantMap &mask)
{
    m_focusMask = mask;
    m_hasFocus = true;
    redraw();
    updateButtons();
}

void MaskEditController::clearFocus()
{
    m_focusMask.clear();
    m_hasFocus = false;
    redraw();
    updateButtons();
}

void MaskEditController::deleteFocusMask()
{
    // Without a focus, or when its record is no longer in the list, nothing is removed.
    const int idx = indexOfFocusMask();
    if (idx < 0)
        return;
    m_masks.removeAt(idx);
    clearFocus();
}

QVariantMap MaskEditController::getFocusMask(QPointF p) const
{
    // Searches from the end because later masks are drawn on top, so the uppermost one under the
    // point wins. Rectangles have a margin of 10 image points: one spanning 100 to 200 reacts from
    // 90 up to, but not including, 210. An empty map means no hit.
    for (qsizetype i = m_masks.size() - 1; i >= 0; --i) {
        const QVariantMap mask = m_masks[i].toMap();
        for (const QVariant &v : entries(mask)) {
            const QVariantMap entry = v.toMap();
            if (entry.contains(kPath)) {
                if (entryShape(entry).contains(p)) // nonzero winding, no margin
                    return mask;
            } else if (inRect(entryRect(entry).adjusted(-10, -10, 10, 10), p)) {
                return mask;
            }
        }
    }
    return {};
}

bool MaskEditController::onHandle(QPointF p) const
{
    // Handles exist just for a focused rectangle. For one from (50, 50) to (150, 90) their centres
    // are (50, 40) and (150, 100), and at zoom 1 the first reacts from (32, 22) to (68, 58).
    if (!m_hasFocus || !isRectMask(m_focusMask))
        return false;
    const QRectF r = entryRect(entries(m_focusMask).first().toMap());
    const double zoom = m_scrollView ? m_scrollView->zoomScale() : 1;
    return inRect(handleRect(QPointF(r.x(), r.y() - 10), zoom), p) ||
           inRect(handleRect(QPointF(r.right(), r.bottom() + 10), zoom), p);
}

bool MaskEditController::shouldBegin(GestureRecognizer *g, QPointF p) const
{
    const bool handle = onHandle(p);
    // On a handle the resize pan alone may begin. It also holds back while the drawing pan of the
    // current mode has just begun, so that one drag does not both draw and resize.
    if (g == m_panG) {
        if (!handle)
            return false;
        if (m_maskMode == 0 && m_panHighlightG->state() == GestureRecognizer::State::Began)
            return false;
        if (m_maskMode == 1 && m_panScissorG->state() == GestureRecognizer::State::Began)
            return false;
        return true;
    }
    if (handle)
        return false;
    // Away from the handles, a hit gives the drag to the moving pan and a miss leaves it to
    // drawing. Because getFocusMask includes the margin, a new shape cannot be started within 10
    // points of a rectangle mask.
    const bool hit = !getFocusMask(p).isEmpty();
    if (g == m_panRegionG)
        return hit;
    if (g == static_cast<GestureRecognizer *>(m_tapG))
        return true;
    return !hit; // drawing starts on empty space only
}

void MaskEditController::panRegion(Phase phase, QPointF p)
{
    if (phase == Phase::Began) {
        m_panStartPoint = p;
        const QVariantMap hit = getFocusMask(p);
        if (!hit.isEmpty())
            setFocus(hit);
    } else if (phase == Phase::Changed) {
        const int idx = indexOfFocusMask();
        if (idx >= 0) {
            const QVariantMap first = entries(m_focusMask).value(0).toMap();
            // The start point is moved up after every change, so this is the step since the last
            // event and not the whole distance.
            const QPointF d = p - m_panStartPoint;
            QVariantMap moved{{kRect, entryRect(first).translated(d)}};
            // The outline and its bounding box move by the same step so that they keep matching. A
            // rectangle mask has no points here and gets no path key, which keeps it a rectangle.
            QVariantList path;
            for (const QVariant &v : first.value(kPath).toList())
                path.append(v.toPointF() + d);
            if (!path.isEmpty())
                moved.insert(kPath, path);
            const QVariantMap record{{kSelLst, QVariantList{moved}}};
            m_masks[idx] = record;
            // The focus must take the new value as well, or the next event would not find the mask
            // in the list and the drag would stop.
            setFocus(record);
        }
        m_panStartPoint = p;
    }
}

void MaskEditController::panPress(Phase phase, QPointF p)
{
    if (phase == Phase::Began) {
        m_panStartPoint = p;
        if (m_hasFocus && isRectMask(m_focusMask)) {
            const QRectF r = entryRect(entries(m_focusMask).first().toMap());
            const double zoom = m_scrollView ? m_scrollView->zoomScale() : 1;
            if (inRect(handleRect(QPointF(r.x(), r.y() - 10), zoom), p)) {
                // m_dragStart is the corner that follows the pointer and m_dragEnd the opposite
                // one that stays put.
                m_dragStart = r.topLeft();
                m_dragEnd = r.bottomRight();
            }
            // Tested second, so the end handle wins where both overlap.
            if (inRect(handleRect(QPointF(r.right(), r.bottom() + 10), zoom), p)) {
                m_dragStart = r.bottomRight();
                m_dragEnd = r.topLeft();
            }
        }
    } else if (phase == Phase::Changed) {
        // Adding the step, not setting the corner to the pointer, keeps the distance between knob
        // and corner, so the corner does not jump when the drag begins.
        m_dragStart += p - m_panStartPoint;
        m_panStartPoint = p;
        const int idx = indexOfFocusMask();
        if (idx >= 0) {
            // Sorting the coordinates lets a corner be dragged past the other one. With corners
            // (50, 50) and (150, 90), moving the first by (120, 60) puts it at (170, 110), and the
            // result runs from (150, 90) to (170, 110).
            const QRectF r(QPointF(std::min(m_dragStart.x(), m_dragEnd.x()),
                                   std::min(m_dragStart.y(), m_dragEnd.y())),
                           QPointF(std::max(m_dragStart.x(), m_dragEnd.x()),
                                   std::max(m_dragStart.y(), m_dragEnd.y())));
            const QVariantMap record{{kSelLst, QVariantList{QVariantMap{{kRect, r}}}}};
            m_masks[idx] = record;
            setFocus(record);
        }
    }
}

void MaskEditController::makeLassoView()
{
    m_lassoView = new LassoView(view()->rect(), view());
    // The overlay lies above everything in the view, but pointer events must still reach the
    // selection view, whose recognisers drive the drawing.
    m_lassoView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_lassoView->show();
    m_lassoView->raise();
}

void MaskEditController::drawRect(Phase phase, QPointF s)
{
    switch (phase) {
    case Phase::Began:
        if (m_lassoView) {
            // If an overlay is already there, the new drag continues it instead of stacking a
            // second one.
            m_lassoView->endRect(s);
        } else {
            makeLassoView();
            m_lassoView->startRect(s);
        }
        break;
    case Phase::Changed:
        if (m_lassoView)
            m_lassoView->endRect(s);
        break;
    case Phase::Ended: endLasso(); break;
    case Phase::Cancelled: cancelLasso(); break;
    }
}

void MaskEditController::drawLasso(Phase phase, QPointF s)
{
    switch (phase) {
    case Phase::Began:
        if (m_lassoView) {
            // A lasso begun with taps is still open at this point, so a drag adds to it and both
            // ways of drawing can be mixed in one outline.
            m_lassoView->appendScribble(s);
        } else {
            makeLassoView();
            m_lassoView->beginScribble(s);
        }
        break;
    case Phase::Changed:
        if (m_lassoView)
            m_lassoView->appendScribble(s);
        break;
    case Phase::Ended: endLasso(); break;
    case Phase::Cancelled: cancelLasso(); break;
    }
}

void MaskEditController::tap(QPointF p, QPointF inLasso)
{
    // While a lasso is open a tap adds a corner even on top of a mask, so this comes before the
    // hit test. Once there are three points, a tap less than 10 view points from the start closes
    // the outline: an offset of (6, 7) is about 9.2 and closes it, while (6, 8) is exactly 10 and
    // adds a corner.
    if (m_maskMode == 1 && m_lassoView && m_lassoView->pointCount() >= 1) {
        const QPointF d = inLasso - m_lassoView->startPoint();
        if (std::hypot(d.x(), d.y()) < 10 && m_lassoView->pointCount() >= 3)
            endLasso();
        else
            m_lassoView->appendScribble(inLasso);
        return;
    }
    const QVariantMap hit = getFocusMask(p);
    if (!hit.isEmpty()) {
        setFocus(hit);
        return;
    }
    // A tap on empty space drops the focus and, in lasso mode, also sets the first corner of a new
    // outline.
    if (m_hasFocus)
        clearFocus();
    if (m_maskMode == 1 && !m_lassoView) {
        makeLassoView();
        m_lassoView->beginScribble(inLasso);
    }
}

void MaskEditController::endLasso()
{
    if (!m_lassoView)
        return;
    // The scribble has to be ended before its path is read below.
    if (!m_lassoView->isRect())
        m_lassoView->endScribble();
    const bool rect = m_lassoView->isRect();
    const QPainterPath path = m_lassoView->path();
    QVariantList points;
    QPolygonF selPolygon;
    for (int i = 0; m_lassoView->hasPath() && i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        // Goes from the overlay through the root view to image points, so the stored mask fits the
        // picture at any scroll position and zoom.
        const QPointF sel = selPointFromView(m_lassoView->mapTo(view(), QPointF(e.x, e.y)));
        // A closing element repeats the first point; it is not a vertex.
        if (i > 0 && i == path.elementCount() - 1 && QPointF(e.x, e.y) == path.elementAt(0))
            break;
        points.append(sel);
        selPolygon << sel;
    }
    // A gesture that ended before any movement leaves no shape: no null rectangle and no
    // lasso of fewer than three vertices is stored.
    const bool usable = m_lassoView->hasPath() && (rect ? points.size() >= 4 : points.size() >= 3);
    if (usable) {
        // A lasso stores its bounding box next to its points; a rectangle stores the box alone,
        // and the missing path key marks it as one.
        const QRectF box = selPolygon.boundingRect();
        QVariantMap entry{{kRect, box}};
        if (!rect)
            entry.insert(kPath, points);
        const QVariantMap record{{kSelLst, QVariantList{entry}}};
        // Appended last, the new mask is on top for getFocusMask, and it takes the focus at once.
        m_masks.append(record);
        setFocus(record);
    }
    m_lassoView->clearScribble();
    delete m_lassoView.data();
    // Clearing the pointer lets the next gesture start a new overlay; drawRect, drawLasso and tap
    // all test it.
    m_lassoView = nullptr;
}

void MaskEditController::cancelLasso()
{
    if (!m_lassoView)
        return;
    // Ends the overlay as endLasso does but stores nothing, leaving masks and focus unchanged.
    m_lassoView->clearScribble();
    delete m_lassoView.data();
    m_lassoView = nullptr;
}

void MaskEditController::drawMasksInContext(QPainter *painter, const QImage &blurImage,
                                            bool editing) const
{
    const QSizeF bounds = m_image.isNull() ? QSizeF() : m_image.deviceIndependentSize();
    // An empty map stands for no focus, which drawMasks checks before it compares.
    drawMasks(painter, m_masks, bounds, blurImage, editing, m_hasFocus ? m_focusMask : QVariantMap());
}

void MaskEditController::drawMasks(QPainter *p, const QVariantList &masks, const QSizeF &bounds,
                                   const QImage &blurImage, bool editing,
                                   const QVariantMap &focusMask)
{
    if (masks.isEmpty())
        return;
    const QRectF area(QPointF(0, 0), bounds);
    // The mask regions, nonzero rule, as one clip.
    QPainterPath clip;
    clip.setFillRule(Qt::WindingFill);
    // Joining the shapes into one clip means the cover is painted once, however many masks
    // overlap.
    for (const QVariant &m : masks)
        for (const QVariant &e : entries(m.toMap()))
            clip.addPath(entryShape(e.toMap()));
    p->save();
    // Intersecting keeps a clip the caller has already set.
    p->setClipPath(clip, Qt::IntersectClip);
    if (!blurImage.isNull())
        p->drawImage(area, blurImage);
    else
        p->fillRect(area, AppDelegate::themeColor(QlTheme::Role::BookPage, Qt::white));
    p->restore();
    // Outlines and handles are drawn after the clip is gone.
    for (const QVariant &m : masks) {
        const QVariantMap mask = m.toMap();
        if (editing) {
            // The focused mask gets the wide outline and asks for handles, the others the thin
            // one. As in indexOfFocusMask, records are compared by value.
            const bool focused = !focusMask.isEmpty() && mask == focusMask;
            drawSelList(p, entries(mask),
                        AppDelegate::themeColor(QlTheme::Role::Tint, QColor(20, 111, 225)),
                        Qt::transparent, focused ? 2 : 1, focused);
        } else {
            drawSelList(p, entries(mask), QColor::fromRgbF(1 / 3.0f, 1 / 3.0f, 1 / 3.0f, 1),
                        Qt::transparent, 1, false);
        }
    }
}

QImage MaskEditController::renderQuestionImage(const QImage &image, const QVariantList &masks)
{
    // The result has the pixel size and pixel ratio of the input, so painting happens in the same
    // image points the masks are stored in.
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(image.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawImage(QPointF(0, 0), image);
    // The blur is made here on the calling thread, unlike in startBlur, and is skipped when there
    // are no masks. Should it fail, drawMasks fills the masks with the page colour, so they are
    // still covered.
    drawMasks(&p, masks, image.deviceIndependentSize(), masks.isEmpty() ? QImage() : blurredImage(image),
              false);
    p.end();
    return out;
}
