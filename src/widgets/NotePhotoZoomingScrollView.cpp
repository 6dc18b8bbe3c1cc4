// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NotePhotoZoomingScrollView.h"

#include "NotePhoto.h"
#include "NotePhotoBrowser.h"
#include "NotePhotoBrowserImages.h"
#include "QlWidgetHost.h"

#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/GestureRouter.h>

#include <QLabel>
#include <QPainter>
#include <QTextDocument>

#include <cmath>

namespace {

// Implements one page of the photo browser, a zoomable scroll view holding a picture, a progress
// ring and a failure label, together with the caption bar. Setting a photo shows its image if the
// browser has one and the ring otherwise; displaying the image then fixes the content size and
// zoom limits, or ends in the failure label. The page acts as its own scroll delegate and turns
// taps, drags and zooms into requests to the browser to toggle, keep or hide its controls. Before
// a page takes another photo it has to be prepared for reuse, which empties the picture view.
const QString kToggleControls = QStringLiteral("toggleControls");

void fillBackground(QWidget *w)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, QlWidgetHost::shared()->defaultBackgroundColor());
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

} // namespace

// ---- picture view and progress ring --------------------------------------------------------

NotePhotoTapDetectingImageView::NotePhotoTapDetectingImageView(QWidget *parent)
    : QWidget(parent)
{}

void NotePhotoTapDetectingImageView::setImage(const QImage &image)
{
    m_image = image;
    update();
}

void NotePhotoTapDetectingImageView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Stretches the picture over the whole widget, so the proportions are right only while the
    // view is sized from the image, as displayImage does.
    p.drawImage(rect(), m_image);
}

NotePhotoProgressView::NotePhotoProgressView(QWidget *parent)
    : QWidget(parent)
{
    // Lets presses on the ring reach the widget beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(40, 40);
}

void NotePhotoProgressView::setProgress(double progress)
{
    // Keeps the arc within a full circle when progress is reported outside 0 to 1.
    m_progress = std::clamp(progress, 0.0, 1.0);
    update();
}

void NotePhotoProgressView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the ring is inset by half its thickness; otherwise the
    // outer half would be cut off. At a width of 40 the thickness is 4 and the inset 2.
    const double thickness = width() * 0.1;
    const QRectF ring =
        QRectF(rect()).adjusted(thickness / 2, thickness / 2, -thickness / 2, -thickness / 2);
    p.setPen(QPen(QColor(255, 255, 255, 60), thickness, Qt::SolidLine, Qt::FlatCap));
    p.drawEllipse(ring);
    p.setPen(QPen(Qt::white, thickness, Qt::SolidLine, Qt::FlatCap));
    // drawArc counts in sixteenths of a degree, from three o'clock and anticlockwise. Starting at
    // 90 puts the beginning at the top, and the minus sign makes it run clockwise: progress 0.25
    // gives a span of -1440.
    p.drawArc(ring, 90 * 16, -int(m_progress * 360 * 16));
}

// ---- page ----------------------------------------------------------------------------------

NotePhotoZoomingScrollView::NotePhotoZoomingScrollView(NotePhotoBrowser *browser, QWidget *parent)
    : ZoomingScrollView(parent)
    , m_browser(browser)
{
    fillBackground(this);
    m_imageView = new NotePhotoTapDetectingImageView(this);
    m_imageView->resize(0, 0);
    m_loading = new NotePhotoProgressView(this);
    m_loading->move(140, 30);
    ZoomingScrollView::setFixedOverlay(m_loading);
    setDelegate(this);
    setDecelerationRate(0.002);

    // Single taps toggle the controls late enough for a double tap to cancel it.
    auto *router = GestureRouter::routerForView(this);
    auto *single = new TapGestureRecognizer;
    auto *twice = new TapGestureRecognizer;
    twice->setNumberOfTapsRequired(2);
    router->addGestureRecognizer(single);
    router->addGestureRecognizer(twice);
    // The single tap may be recognised alongside the double one, so the first of two taps also
    // reaches handleSingleTap; handleDoubleTap takes its delayed toggle back.
    single->setShouldRecognizeSimultaneously(
        [](GestureRecognizer *, GestureRecognizer *) { return true; });
    connect(single, &GestureRecognizer::triggered, this, [this](GestureRecognizer *g) {
        if (g->state() == GestureRecognizer::State::Ended)
            handleSingleTap(toPicturePoint(g->locationInView()));
    });
    connect(twice, &GestureRecognizer::triggered, this, [this](GestureRecognizer *g) {
        if (g->state() == GestureRecognizer::State::Ended)
            handleDoubleTap(toPicturePoint(g->locationInView()));
    });

    // Progress posted from another thread is queued to the page's own. When the lambda runs, the
    // page may be gone or hold a different photo, so it tests for both.
    NotificationCenter::defaultCenter()->addObserver(
        this, kNotePhotoProgressNotification, nullptr, [this](const Notification &n) {
            QObject *photo = n.userInfo.value(QStringLiteral("photo")).value<QObject *>();
            const double progress = n.userInfo.value(QStringLiteral("progress")).toDouble();
            QPointer<NotePhotoZoomingScrollView> self(this);
            QMetaObject::invokeMethod(
                this,
                [self, photo, progress] {
                    if (self && photo && photo == self->m_photo.data())
                        self->m_loading->setProgress(progress);
                },
                Qt::AutoConnection);
        });
}

// The page is its own delegate, so the link is cut before the base class destructor runs, when
// these overrides are no longer there. The observer is removed because its handler captures this.
NotePhotoZoomingScrollView::~NotePhotoZoomingScrollView()
{
    setDelegate(nullptr);
    if (m_photo)
        m_photo->cancelAnyLoading();
    NotificationCenter::defaultCenter()->removeObserver(this);
}

// Maps a point on the page into the picture view, then divides by the zoom to get unscaled picture
// pixels: at zoom 2, a point 300 into the view is pixel 150.
QPointF NotePhotoZoomingScrollView::toPicturePoint(QPointF pagePoint) const
{
    return m_imageView->mapFrom(this, pagePoint.toPoint()) / zoomScale();
}

// The old photo's load is cancelled only when the photo is cleared, not when another one replaces
// it. The member must be set before displayImage, which reads it.
void NotePhotoZoomingScrollView::setPhoto(NotePhoto *photo)
{
    if (m_photo && !photo)
        m_photo->cancelAnyLoading();
    m_photo = photo;
    const QImage img = m_browser ? m_browser->imageForPhoto(photo) : QImage();
    if (!img.isNull())
        displayImage();
    else
        showLoadingIndicator();
}

void NotePhotoZoomingScrollView::displayImage()
{
    // A page that already shows a picture is left alone, which keeps the user's zoom on repeated
    // calls. A new photo therefore appears only after prepareForReuse has emptied the picture
    // view.
    if (!m_photo || !m_imageView->image().isNull())
        return;
    // Limits and sizes return to neutral first, so that the previous picture's scale is not
    // applied to the new one.
    setMaximumZoomScale(1);
    setMinimumZoomScale(1);
    setZoomViewBaseSize(QSizeF());
    setContentSize(QSizeF());
    const QImage img = m_browser ? m_browser->imageForPhoto(m_photo) : QImage();
    if (!img.isNull()) {
        hideLoadingIndicator();
        m_imageView->setImage(img);
        m_imageView->show();
        m_imageView->setGeometry(QRect(QPoint(0, 0), img.size()));
        setContentSize(img.size());
        // Needs the image set above: the method reads it from the picture view and leaves the zoom
        // at 1 when it is null.
        setMaxMinZoomScalesForCurrentBounds();
    } else {
        displayImageFailure();
    }
    layoutPage();
}

// An item with emptyImage ends with neither ring nor label. For others the label is created on
// first need, then placed by layoutPage.
void NotePhotoZoomingScrollView::displayImageFailure()
{
    hideLoadingIndicator();
    m_imageView->setImage(QImage());
    if (m_photo && m_photo->emptyImage())
        return;
    if (!m_error) {
        m_error = new QLabel(this);
        m_error->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_error->setPixmap(QPixmap::fromImage(
            NotePhotoImages::imageForResourcePath(QStringLiteral("ImageError"))));
        m_error->adjustSize();
        ZoomingScrollView::setFixedOverlay(m_error);
    }
    m_error->show();
    layoutPage();
}

void NotePhotoZoomingScrollView::hideImageFailure()
{
    delete m_error;
    m_error = nullptr;
}

void NotePhotoZoomingScrollView::showLoadingIndicator()
{
    // With both limits at 1 the page cannot be zoomed while it has nothing to show.
    setMaximumZoomScale(1);
    setMinimumZoomScale(1);
    m_loading->setProgress(0);
    m_loading->show();
    hideImageFailure();
    layoutPage();
}

void NotePhotoZoomingScrollView::hideLoadingIndicator()
{
    m_loading->hide();
}

// Clearing the photo cancels its load, and clearing the image lets displayImage work again. The
// caption, selection button and play button are only forgotten here, not deleted. The picture view
// is shown again because setImageHidden may have hidden it.
void NotePhotoZoomingScrollView::prepareForReuse()
{
    hideImageFailure();
    setPhoto(nullptr);
    m_captionView = nullptr;
    m_selectedButton = nullptr;
    m_playButton = nullptr;
    m_imageView->show();
    m_imageView->setImage(QImage());
    m_index = kNoIndex;
}

bool NotePhotoZoomingScrollView::displayingVideo() const
{
    return m_photo && m_photo->isVideo();
}

void NotePhotoZoomingScrollView::setImageHidden(bool hidden)
{
    m_imageView->setHidden(hidden);
}

// Derives the limits from page and picture size, so it has to run again when either changes. A
// 3000 by 2000 picture on a 600 by 800 page has scales 0.2 and 0.4; the smaller one, 0.2, fits it
// whole and becomes the minimum. The limits are set before the initial zoom, which is computed
// from them.
void NotePhotoZoomingScrollView::setMaxMinZoomScalesForCurrentBounds()
{
    setMaximumZoomScale(1);
    setMinimumZoomScale(1);
    const QImage img = m_imageView->image();
    if (img.isNull())
        return;
    setZoomViewBaseSize(QSizeF(img.size()));
    setZoomScale(1);
    const double xScale = double(width()) / img.width();
    const double yScale = double(height()) / img.height();
    double minScale = std::min(xScale, yScale);
    if (xScale >= 1 && yScale >= 1)
        minScale = 1; // small pictures are never enlarged to fit
    const double maxScale = QlWidgetHost::shared()->isTabletIdiom() ? 4 : 3;
    setMaximumZoomScale(maxScale);
    setMinimumZoomScale(minScale);
    setZoomScale(initialZoomScaleWithMinScale());
    // A swipe moves the strip until the user zooms.
    setScrollEnabled(false);
    // Equal limits lock a video's picture at its initial zoom.
    if (displayingVideo()) {
        setMaximumZoomScale(zoomScale());
        setMinimumZoomScale(zoomScale());
    }
    layoutPage();
}

// Normally the minimum zoom. With zoomPhotosToFill, a picture shaped much like the page fills it
// instead: 800 by 1000 on a 400 by 600 page has ratios 0.8 and 0.67, close enough, so the larger
// scale 0.6 is taken over 0.5 and the width overflows. The height test prevents a division by
// zero.
double NotePhotoZoomingScrollView::initialZoomScaleWithMinScale() const
{
    double zoom = minimumZoomScale();
    const QImage img = m_imageView->image();
    if (img.isNull() || !m_browser || !m_browser->zoomPhotosToFill || height() <= 0)
        return zoom;
    const double xScale = double(width()) / img.width();
    const double yScale = double(height()) / img.height();
    const double pageRatio = double(width()) / height();
    const double pictureRatio = double(img.width()) / img.height();
    if (std::abs(pageRatio - pictureRatio) < 0.17)
        zoom = std::clamp(std::max(xScale, yScale), minimumZoomScale(), maximumZoomScale());
    return zoom;
}

void NotePhotoZoomingScrollView::resizeEvent(QResizeEvent *event)
{
    ZoomingScrollView::resizeEvent(event);
    layoutPage();
}

void NotePhotoZoomingScrollView::layoutPage()
{
    if (!m_loading->isHidden())
        m_loading->move(int(std::floor((width() - m_loading->width()) / 2.0)),
                        int(std::floor((height() - m_loading->height()) / 2.0)));
    if (m_error)
        m_error->move(int(std::floor((width() - m_error->width()) / 2.0)),
                      int(std::floor((height() - m_error->height()) / 2.0)));
    // The picture is centred along each axis where it is smaller than the page.
    setCentersSmallContent(true);
}

// Without a picture there is no view to zoom.
QWidget *NotePhotoZoomingScrollView::viewForZoomingInScrollView(ZoomingScrollView *)
{
    return m_imageView->image().isNull() ? nullptr : m_imageView;
}

void NotePhotoZoomingScrollView::scrollViewDidZoom(ZoomingScrollView *)
{
    layoutPage();
}

void NotePhotoZoomingScrollView::scrollViewWillBeginZooming(ZoomingScrollView *, QWidget *)
{
    // Lifts the lock set in setMaxMinZoomScalesForCurrentBounds, so drags can move the zoomed
    // picture.
    setScrollEnabled(true);
    if (m_browser)
        m_browser->cancelControlHiding();
}

void NotePhotoZoomingScrollView::scrollViewWillBeginDragging(ZoomingScrollView *)
{
    if (m_browser)
        m_browser->cancelControlHiding();
}

void NotePhotoZoomingScrollView::scrollViewDidEndDraggingWillDecelerate(ZoomingScrollView *, bool)
{
    if (m_browser)
        m_browser->hideControlsAfterDelay();
}

// The delayed call is registered on the browser, not the page, and handleDoubleTap cancels it
// there. The lambda holds a QPointer, as the browser may be gone when the delay is over.
void NotePhotoZoomingScrollView::handleSingleTap(QPointF)
{
    if (!m_browser)
        return;
    QPointer<NotePhotoBrowser> browser = m_browser;
    DelayedCall::perform(m_browser, kToggleControls, 200, [browser] {
        if (browser)
            browser->toggleControls();
    });
}

void NotePhotoZoomingScrollView::handleDoubleTap(QPointF point)
{
    if (displayingVideo())
        return;
    if (m_browser)
        DelayedCall::cancelAll(m_browser); // the first tap's toggle
    const double zoom = zoomScale();
    // At any zoom other than the minimum or the initial one, a double tap goes back to the
    // minimum; from those two it zooms in.
    if (!qFuzzyCompare(zoom, minimumZoomScale()) &&
        !qFuzzyCompare(zoom, initialZoomScaleWithMinScale())) {
        setZoomScale(minimumZoomScale(), true);
    } else {
        // The target lies midway between the limits: 0.2 and 3 give 1.6. The rectangle is the part
        // of the picture that fills the page at that zoom, 500 wide for a page of 800, centred on
        // the tapped picture point.
        const double target = (maximumZoomScale() + minimumZoomScale()) / 2;
        const QSizeF size(width() / target, height() / target);
        zoomToRect(QRectF(point - QPointF(size.width() / 2, size.height() / 2), size), true);
    }
    if (m_browser)
        m_browser->hideControlsAfterDelay();
}

// ---- caption -------------------------------------------------------------------------------

NotePhotoCaptionView::NotePhotoCaptionView(NotePhoto *photo, QWidget *parent)
    : QWidget(parent)
    , m_photo(photo)
{
    // The size has to be set before setupCaption, which derives the label's frame from it: 320
    // wide gives a label of 300.
    resize(320, 44);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setupCaption();
}

void NotePhotoCaptionView::setupCaption()
{
    m_label = new QLabel(this);
    m_label->setGeometry(10, 0, width() - 20, height());
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    QPalette p = m_label->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    m_label->setPalette(p);
    QFont f = m_label->font();
    f.setPointSizeF(17);
    m_label->setFont(f);
    const QString caption = m_photo ? m_photo->caption() : QString();
    // Only a null caption is replaced by a space; an empty one that is not null is set as it is.
    m_label->setText(caption.isNull() ? QStringLiteral(" ") : caption);
}

// Measures the text with the label's font at the label's width, 20 less than the bar, and returns
// the given width with the height rounded up. The document margin is zeroed because the default
// one would add to the height. The lower bound of 1 matters since a text width of -1 means no
// wrapping.
QSize NotePhotoCaptionView::sizeThatFits(QSize size) const
{
    QTextDocument doc;
    doc.setDefaultFont(m_label->font());
    doc.setDocumentMargin(0);
    doc.setPlainText(m_label->text());
    doc.setTextWidth(std::max(1, size.width() - 20));
    return QSize(size.width(), int(std::ceil(doc.size().height())));
}

// The inset of 10 on either side is also used in setupCaption and sizeThatFits; all three must
// change together or the measured height no longer suits the label.
void NotePhotoCaptionView::resizeEvent(QResizeEvent *)
{
    m_label->setGeometry(10, 0, width() - 20, height());
}

// A widget paints before its children, so the label's text lies on top of the bar.
void NotePhotoCaptionView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 150)); // black translucent bar
}
