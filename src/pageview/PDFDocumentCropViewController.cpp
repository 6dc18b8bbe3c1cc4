// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PDFDocumentCropViewController.h"

#include "PDFDocumentCropOverlayView.h"
#include "PDFRenderOperation.h"
#include "PageEditHosts.h"
#include "PageViewHosts.h"

#include <engine/facade/PdfObjCAPI.h>
#include <engine/fitz/PdfApi.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/NavigationBar.h>
#include <platform/ui/NavigationController.h>

#include <QAction>
#include <QKeySequence>
#include <QShortcut>
#include <QPainter>
#include <QTimer>

#include <cmath>

namespace {

// Shows one page of a reader's document under a movable crop frame and reports the rectangle
// chosen. The screen picks the page and its starting crop, then hosts a page controller that
// places the overlay and the page image and renders the page. Two sets of units meet here: the
// overlay works in fractions of itself, while m_cropRect is in fractions of the page image;
// layoutPage and knobUpdate convert in opposite directions. Handle notifications keep m_cropRect
// current, so finish can read it directly. Page number and crop must be set before the page is
// laid out.
PageEditReader *editOf(PageViewReader *reader)
{
    return dynamic_cast<PageEditReader *>(reader);
}

// The rendered page on white, scaled to fill its frame.
class CropPageImage final : public QWidget
{
public:
    using QWidget::QWidget;
    QImage image;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // White goes down first, so transparent parts of the render, or a render that gave no
        // image, look like blank paper.
        p.fillRect(rect(), Qt::white);
        if (!image.isNull())
            p.drawImage(QRectF(rect()), image);
    }
};

} // namespace

// ---- The page controller ----

PDFPageCropViewController::PDFPageCropViewController(PageViewReader *reader, QObject *parent)
    : ViewController(parent)
    , m_reader(reader)
{
}

PDFPageCropViewController::~PDFPageCropViewController()
{
    // The observer blocks registered in viewDidLoad capture this, so they must be gone before the
    // object is.
    NotificationCenter::defaultCenter()->removeObserver(this);
}

void PDFPageCropViewController::viewDidLoad()
{
    auto *image = new CropPageImage(view());
    image->setGeometry(0, 0, 100, 100);
    image->setAccessibleName(tr("Page"));
    m_imageView = image;
    // Created after the image: Qt stacks later siblings on top, which keeps the frame above the
    // page. The 100 x 100 geometries hold until layoutPage sets the real ones.
    m_overlay = new PDFDocumentCropOverlayView(view());
    m_overlay->setGeometry(0, 0, 100, 100);
    // Only the handles of this screen's own overlay are followed.
    NotificationCenter::defaultCenter()->addObserver(this, QStringLiteral("KnobUpdate"), m_overlay,
                                                     [this](const Notification &) { knobUpdate(); });
    // The release notification carries the handle as its object, not the overlay, so every handle
    // needs an observer of its own.
    for (QObject *knob : m_overlay->knobs())
        NotificationCenter::defaultCenter()->addObserver(
            this, QStringLiteral("KnobUpdateFinished"), knob,
            [this](const Notification &) { knobUpdateFinished(); });
}

void PDFPageCropViewController::viewWillLayoutSubviews()
{
    layoutPage();
}

QSizeF PDFPageCropViewController::visiblePageSize() const
{
    const long handle = m_reader ? m_reader->pdfHandleRender() : 0;
    // The whole page, not the part the reader's crop keeps: the screen shows the margins that
    // were trimmed so they can be given back.
    const auto api = handle ? PdfObjCAPI::initWithViewHandle(handle) : nullptr;
    const QRectF box = api ? api->mediaRectForPageCropRect(m_pageNo, QRectF(0, 0, 1, 1)) : QRectF();
    double w = box.width(), h = box.height();
    // Also the way out without a reader or an open document: the box is then empty and the layout
    // still gets a usable proportion.
    if (w <= 0 || h <= 0) {
        w = 612;
        h = 792;
    }
    int rotation = handle ? PDF_GetPageRotation(handle, m_pageNo) : 0;
    if (rotation == 360)
        rotation = 0;
    // The box is measured before rotation, so a quarter turn swaps its sides: 612 x 792 at 90
    // degrees is shown as 792 x 612.
    return rotation == 90 || rotation == 270 ? QSizeF(h, w) : QSizeF(w, h);
}

void PDFPageCropViewController::layoutPage()
{
    // Moving the overlay or rendering may lead back here, so m_laying turns nested calls away.
    // Each way out below must clear it, or the page would never be laid out again.
    if (!m_overlay || m_laying)
        return;
    m_laying = true;
    const QSizeF page = visiblePageSize();
    // The size an overlay would have if the page image, at its natural size, took 40 % of its
    // width and 70 % of its height. Just the ratio W / H matters below.
    const double W = page.width() / 0.4, H = page.height() / 0.7;
    const double Vw = view()->width(), Vh = view()->height();
    if (W <= 0 || H <= 0 || Vw <= 0 || Vh <= 0) {
        m_laying = false;
        return;
    }
    // Largest overlay of ratio W / H that fits the view. For a 612 x 792 page W / H is about
    // 1.352, so a 1000 x 800 view gives 1000 x 739.5: the width limits, and about 30 points stay
    // free above and below.
    const double ow = std::min(Vw, Vh * W / H), oh = std::min(Vh, H * Vw / W);
    const QRect overlayFrame(QPointF((Vw - ow) / 2, (Vh - oh) / 2).toPoint(), QSizeF(ow, oh).toSize());
    m_overlay->setFrame(overlayFrame);
    // Margins of 30 % at the sides and 15 % above and below leave the 40 % by 70 % middle: in the
    // example 400 points wide from x = 300.
    const QRectF imageFrame = QRectF(overlayFrame).adjusted(0.3 * ow, 0.15 * oh, -0.3 * ow, -0.15 * oh);
    m_imageView->setGeometry(imageFrame.toRect());
    // The crop window over the image, in the overlay's unit fractions.
    const QRectF inOverlay = imageFrame.translated(-QPointF(overlayFrame.topLeft()));
    const QRectF c = m_cropRect;
    // Page fractions become overlay points. With the image at x = 300 and 400 wide, a crop x of
    // 0.125 lands at 350; a negative x falls in the margin to the left of the page.
    const QRectF window(inOverlay.x() + c.x() * inOverlay.width(),
                        inOverlay.y() + c.y() * inOverlay.height(), c.width() * inOverlay.width(),
                        c.height() * inOverlay.height());
    m_overlay->setCropRect(QRectF(window.x() / ow, window.y() / oh, window.width() / ow,
                                  window.height() / oh));
    // Render the page now, at the image's size.
    if (m_reader && m_reader->pdfHandleRender()) {
        // Rendered in device pixels to stay sharp: at a ratio of 2, a 400 point wide image is
        // requested 800 pixels wide.
        const double s = view()->devicePixelRatioF();
        auto op = PDFRenderOperation::initWithMediaQueryCV(
            m_reader->pdfHandleRender(), m_pageNo, imageFrame.size() * s, QRectF(0, 0, 1, 1), this,
            [this](const QVariantMap &result) { setImage(result); }, QVariant(), false, PageTheme());
        op->syncLoad();
    }
    m_laying = false;
}

void PDFPageCropViewController::setImage(const QVariantMap &result)
{
    m_image = result.value(QStringLiteral("image")).value<QImage>();
    // The cast relies on viewDidLoad storing nothing but a CropPageImage in m_imageView. Before
    // that the pointer is null and just m_image is kept.
    if (auto *image = static_cast<CropPageImage *>(m_imageView)) {
        image->image = m_image;
        image->update();
    }
}

void PDFPageCropViewController::knobUpdate()
{
    if (!m_overlay)
        return;
    const QRectF c = m_overlay->cropRect();
    const QRectF o = m_overlay->geometry();
    const QRectF p = m_imageView->geometry();
    if (p.width() <= 0 || p.height() <= 0)
        return;
    // The inverse of layoutPage, by way of the view's coordinates. An overlay 1000 wide at x = 0
    // with its window at 0.35 puts the edge at 350; over an image at 300, 400 wide, that is (350 -
    // 300) / 400 = 0.125.
    m_cropRect = QRectF((c.x() * o.width() + o.x() - p.x()) / p.width(),
                        (c.y() * o.height() + o.y() - p.y()) / p.height(),
                        c.width() * o.width() / p.width(), c.height() * o.height() / p.height());
}

void PDFPageCropViewController::knobUpdateFinished()
{
    knobUpdate();
    double x = m_cropRect.x(), y = m_cropRect.y(), w = m_cropRect.width(), h = m_cropRect.height();
    // The far edges are tested with the origin as dragged, since x and y may be snapped first.
    // With x = 0.006 and w = 0.99 the right edge is at 0.996: x becomes 0, then w becomes 1 - 0 =
    // 1, the full width.
    const double x0 = x, y0 = y;
    if (std::abs(x) < 0.01)
        x = 0;
    if (std::abs(y) < 0.01)
        y = 0;
    if (std::abs(w + x0 - 1) < 0.01)
        w = 1 - x;
    if (std::abs(h + y0 - 1) < 0.01)
        h = 1 - y;
    const QRectF snapped(x, y, w, h);
    // A new layout, which renders again, is needed just when snapping moved something; it makes
    // the frame jump to the page's edge.
    if (snapped != m_cropRect) {
        m_cropRect = snapped;
        layoutPage();
    }
}

// ---- The screen ----

PDFDocumentCropViewController::PDFDocumentCropViewController(PageViewReader *reader, QObject *parent)
    : ViewController(parent)
    , m_reader(reader)
{
    setTitle(tr("Crop"));
}

PDFDocumentCropViewController *PDFDocumentCropViewController::create(PageViewReader *reader,
                                                                     QObject *parent)
{
    return new PDFDocumentCropViewController(reader, parent);
}

bool PDFDocumentCropViewController::presentOver(PageViewReader *reader, QWidget *window)
{
    // Tested before anything is created, so a refusal leaves nothing to clean up.
    if (!editOf(reader) || !window)
        return false;
    auto *screen = create(reader);
    // The window owns the navigation controller. finish later takes it down through deleteLater,
    // because no controller presented it.
    auto *navigation = new NavigationController(screen, window);
    QWidget *sheet = navigation->view();
    sheet->setParent(window);
    sheet->setGeometry(window->rect());
    sheet->show();
    sheet->raise();
    return true;
}

int PDFDocumentCropViewController::chooseCropPage(PageViewReader *reader)
{
    PageEditReader *edit = editOf(reader);
    if (!edit)
        return 1;
    int page = edit->currPageNo();
    const int last = edit->maxOriginalPageNo();
    // With 10 own pages, a blank current page gives 10. Page 12 gives 10 as well, unless a linked
    // document is found for it, in which case 12 stays.
    if (edit->isPageNoBlank(page))
        page = last;
    if (page > last) {
        int linked = 0;
        if (edit->linkBookmd5ForPageNo(page, &linked).isEmpty())
            page = last;
    }
    return page;
}

void PDFDocumentCropViewController::viewDidLoad()
{
    QPalette pal = view()->palette();
    pal.setColor(QPalette::Window, QColor(128, 128, 128));
    view()->setPalette(pal);
    view()->setAutoFillBackground(true);
    view()->setAccessibleName(tr("Crop"));
    m_layoutView = new PDFDocumentCropLayoutView(view());
    m_layoutView->setGeometry(view()->rect());
    m_page = new PDFPageCropViewController(m_reader, this);
    // Page number and crop are set before the page's view is first asked for, as layout and
    // rendering read both.
    m_page->setPdfPageNo(chooseCropPage(m_reader));
    QRectF start(0, 0, 1, 1);
    if (PageEditReader *edit = editOf(m_reader)) {
        const QRectF crop = edit->pdfCropRectInView(m_page->pdfPageNo());
        // An empty crop, or one wholly off the page, intersects nothing and gives way to the whole
        // page. A crop larger than the page, such as (-0.1, -0.1, 1.2, 1.2), is kept.
        if (crop.intersects(QRectF(0, 0, 1, 1)))
            start = crop;
    }
    m_page->setCropRect(start);
    m_page->view()->setParent(m_layoutView);
    m_page->view()->setGeometry(m_layoutView->rect());
    m_page->view()->show();
    m_done = new QAction(tr("Done"), this);
    connect(m_done, &QAction::triggered, this, [this] { done(); });
    navigationItem().rightBarItems = {m_done};
    // Cancel (and Escape) leave the crop as it was.
    auto *cancel = new QAction(tr("Cancel"), this);
    connect(cancel, &QAction::triggered, this, [this] { finish(false); });
    navigationItem().leftBarItems = {cancel};
    // The window-wide context lets Escape work wherever the focus is in the window, for instance
    // before a handle was clicked.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), view(), nullptr, nullptr,
                                 Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] { finish(false); });
}

void PDFDocumentCropViewController::viewWillLayoutSubviews()
{
    // The layout view and the page fill the screen whatever its size.
    if (!m_layoutView)
        return;
    m_layoutView->setGeometry(view()->rect());
    if (m_page)
        m_page->view()->setGeometry(m_layoutView->rect());
}

void PDFDocumentCropViewController::done()
{
    finish(true);
}

void PDFDocumentCropViewController::finish(bool keep)
{
    // Crop and page number are copied now, because the report may run after the dismissal, when
    // the page controller could be gone.
    const QRectF crop = m_page ? m_page->cropRect() : QRectF(0, 0, 1, 1);
    const int pageNo = m_page ? m_page->pdfPageNo() : 0;
    // Inside a navigation controller it is that controller which was presented, so it is the one
    // to ask for its presenter and to take down.
    ViewController *shown = navigationController() ? static_cast<ViewController *>(navigationController())
                                                   : this;
    QPointer<ViewController> root = shown->presentingViewController();
    QPointer<PDFDocumentCropViewController> self(this);
    auto report = [self, root, crop, pageNo, keep] {
        if (!keep)
            return;
        // Observers that filter by sender see the presenting controller, or this screen when there
        // is none. The guarded pointers turn null if either is destroyed before the report runs.
        QObject *object = root ? static_cast<QObject *>(root.data()) : self.data();
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("RefreshCropBox"), object,
            {{QStringLiteral("cropRect"), crop}, {QStringLiteral("pageNo"), pageNo}});
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("RefreshStatusBarPos"), self.data());
    };
    if (root) {
        root->dismissViewController(true, report);
        return;
    }
    // Shown over a window (presentOver): the screen takes itself down, then reports.
    report();
    // A bare screen without navigation controller or parent is left to its maker. The deletion is
    // deferred because this code usually runs inside a signal of the screen's own action or
    // shortcut.
    if (shown != this || parent()) {
        shown->view()->hide();
        shown->deleteLater();
    }
}

void PDFDocumentCropViewController::viewWillDisappear(bool)
{
    // The root controller's bar is hidden again shortly after.
    ViewController *shown = navigationController() ? static_cast<ViewController *>(navigationController())
                                                   : this;
    QPointer<ViewController> root = shown->presentingViewController();
    // With this as context the timer dies with the screen. The presenter is looked up now, while
    // still known, and guarded in case it goes away during the 200 ms.
    QTimer::singleShot(200, this, [root] {
        if (root && root->navigationController())
            root->navigationController()->navigationBar()->hide();
    });
}
