// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NotePhotoBrowser.h"

#include "NotePhoto.h"
#include "NotePhotoBrowserImages.h"
#include "NotePhotoGridViewController.h"
#include "NotePhotoZoomingScrollView.h"
#include "QlWidgetHost.h"

#include <platform/foundation/NotificationCenter.h>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <cmath>

namespace {

constexpr int kPadding = 10;
constexpr int kToolbarHeight = 44;

QString tr(const char *text)
{
    return QCoreApplication::translate("NotePhotoBrowser", text);
}

} // namespace

NotePhotoBrowser::NotePhotoBrowser(NotePhotoBrowserDelegate *delegate, QObject *parent)
    : ViewController(parent)
    , m_delegate(delegate)
{
    commonInit();
}

NotePhotoBrowser::NotePhotoBrowser(const QList<NotePhoto *> &photos, QObject *parent)
    : ViewController(parent)
    , m_fixedPhotos(photos)
{
    for (NotePhoto *p : photos)
        p->setParent(this);
    commonInit();
}

NotePhotoBrowser::~NotePhotoBrowser()
{
    if (m_paging)
        m_paging->setDelegate(nullptr);
    NotificationCenter::defaultCenter()->removeObserver(this);
    releaseAllUnderlyingPhotos(false);
    NotePhoto::clearMemoryCache();
}

void NotePhotoBrowser::commonInit()
{
    m_hideTimer = new QTimer(this);
    m_hideTimer->setSingleShot(true);
    connect(m_hideTimer, &QTimer::timeout, this, [this] { setControlsHidden(true, true, false); });
    NotificationCenter::defaultCenter()->addObserver(
        this, kNotePhotoLoadingDidEndNotification, nullptr, [this](const Notification &n) {
            handleLoadingDidEnd(qobject_cast<NotePhoto *>(n.object));
        });
}

// ---- items ---------------------------------------------------------------------------------

quint64 NotePhotoBrowser::numberOfPhotos()
{
    if (m_photoCount == kUnknownCount) {
        if (m_delegate)
            m_photoCount = m_delegate->numberOfPhotosInPhotoBrowser(this);
        else
            m_photoCount = quint64(m_fixedPhotos.size());
    }
    return m_photoCount;
}

NotePhoto *NotePhotoBrowser::photoAtIndex(quint64 index)
{
    if (index >= quint64(m_photos.size()))
        return nullptr;
    if (m_photos[index])
        return m_photos[index];
    NotePhoto *p = nullptr;
    if (m_delegate)
        p = m_delegate->photoBrowserPhotoAtIndex(this, index);
    else if (index < quint64(m_fixedPhotos.size()))
        p = m_fixedPhotos[index];
    if (p)
        m_photos[index] = p;
    return p;
}

NotePhoto *NotePhotoBrowser::thumbPhotoAtIndex(quint64 index)
{
    if (index >= quint64(m_thumbPhotos.size()))
        return nullptr;
    if (m_thumbPhotos[index])
        return m_thumbPhotos[index];
    NotePhoto *p = m_delegate && m_delegate->providesThumbPhotos()
                       ? m_delegate->photoBrowserThumbPhotoAtIndex(this, index)
                       : nullptr;
    if (p)
        m_thumbPhotos[index] = p;
    return p;
}

QImage NotePhotoBrowser::imageForPhoto(NotePhoto *photo)
{
    if (!photo)
        return {};
    if (!photo->underlyingImage().isNull())
        return photo->underlyingImage();
    photo->loadUnderlyingImageAndNotify();
    return {};
}

QWidget *NotePhotoBrowser::captionViewForPhotoAtIndex(quint64 index)
{
    QWidget *caption =
        m_delegate ? m_delegate->photoBrowserCaptionViewForPhotoAtIndex(this, index) : nullptr;
    if (!caption) {
        NotePhoto *photo = photoAtIndex(index);
        if (photo && !photo->caption().isNull())
            caption = new NotePhotoCaptionView(photo);
    }
    if (caption)
        caption->setVisible(!m_controlsHidden);
    return caption;
}

// ---- view ----------------------------------------------------------------------------------

void NotePhotoBrowser::loadView()
{
    auto *root = new QWidget;
    QPalette p = root->palette();
    p.setColor(QPalette::Window, QlWidgetHost::shared()->defaultBackgroundColor());
    root->setPalette(p);
    root->setAutoFillBackground(true);
    root->resize(480, 360);
    setView(root);
}

void NotePhotoBrowser::viewDidLoad()
{
    QWidget *root = view();
    m_paging = new ZoomingScrollView(root);
    m_paging->setGeometry(frameForPagingScrollView());
    m_paging->setPagingEnabled(true);
    m_paging->setDelegate(this);
    QPalette p = m_paging->palette();
    p.setColor(QPalette::Window, QlWidgetHost::shared()->defaultBackgroundColor());
    m_paging->setPalette(p);
    m_paging->setAutoFillBackground(true);

    if (startOnGrid)
        enableGrid = true;
    if (enableGrid)
        enableGrid = m_delegate && m_delegate->providesThumbPhotos();
    if (!enableGrid)
        startOnGrid = false;

    m_toolbar = new QWidget(root);
    m_toolbar->setAutoFillBackground(true);
    QPalette tp = m_toolbar->palette();
    tp.setColor(QPalette::Window, QColor(0, 0, 0, 150));
    m_toolbar->setPalette(tp);
    auto *row = new QHBoxLayout(m_toolbar);
    row->setContentsMargins(8, 0, 8, 0);
    auto arrow = [this](const char *name) {
        auto *b = new QToolButton(m_toolbar);
        b->setAutoRaise(true);
        b->setIcon(QIcon(
            QPixmap::fromImage(NotePhotoImages::imageForResourcePath(QString::fromLatin1(name)))));
        return b;
    };
    if (enableGrid) {
        m_gridButton = arrow("UIBarButtonItemGrid");
        connect(m_gridButton, &QToolButton::clicked, this, [this] { showGrid(true); });
        row->addWidget(m_gridButton);
    }
    row->addStretch();
    if (displayNavArrows) {
        m_previousButton = arrow("UIBarButtonItemArrowLeft");
        m_nextButton = arrow("UIBarButtonItemArrowRight");
        connect(m_previousButton, &QToolButton::clicked, this,
                [this] { showPreviousPhotoAnimated(false); });
        connect(m_nextButton, &QToolButton::clicked, this,
                [this] { showNextPhotoAnimated(false); });
        row->addWidget(m_previousButton);
        row->addStretch();
        row->addWidget(m_nextButton);
        row->addStretch();
    }
    // A toolbar of nothing but spaces is not shown.
    m_toolbar->setVisible(displayNavArrows || enableGrid);
    m_toolbar->setGeometry(0, root->height() - kToolbarHeight, root->width(), kToolbarHeight);
    reloadData();
    if (startOnGrid)
        showGrid(false);
}

void NotePhotoBrowser::viewWillAppear(bool)
{
    m_viewIsActive = true;
    hideControlsAfterDelay();
}

QRect NotePhotoBrowser::frameForPagingScrollView() const
{
    const QRect bounds =
        isViewLoaded() ? const_cast<NotePhotoBrowser *>(this)->view()->rect() : QRect();
    return bounds.adjusted(-kPadding, 0, kPadding, 0);
}

QRect NotePhotoBrowser::frameForPageAtIndex(quint64 index) const
{
    const int w = m_paging ? m_paging->width() : 0;
    const int h = m_paging ? m_paging->height() : 0;
    return QRect(int(index) * w + kPadding, 0, w - 2 * kPadding, h);
}

QPoint NotePhotoBrowser::contentOffsetForPageAtIndex(quint64 index) const
{
    return QPoint(int(index) * (m_paging ? m_paging->width() : 0), 0);
}

QRect NotePhotoBrowser::frameForCaptionView(QWidget *caption, quint64 index) const
{
    const QRect page = frameForPageAtIndex(index);
    auto *cv = qobject_cast<NotePhotoCaptionView *>(caption);
    const int height =
        cv ? cv->sizeThatFits(QSize(page.width(), 0)).height() + 8 : caption->height();
    const int bottom =
        page.bottom() + 1 - ((m_toolbar && m_toolbar->isVisible()) ? kToolbarHeight : 0);
    return QRect(page.x(), bottom - height, page.width(), height);
}

QList<NotePhotoZoomingScrollView *> NotePhotoBrowser::visiblePages() const
{
    return m_visible;
}

NotePhotoZoomingScrollView *NotePhotoBrowser::pageDisplayingPhoto(NotePhoto *photo) const
{
    for (NotePhotoZoomingScrollView *page : m_visible)
        if (photo && page->photo() == photo)
            return page;
    return nullptr;
}

// ---- tiling and paging ---------------------------------------------------------------------

void NotePhotoBrowser::recyclePage(NotePhotoZoomingScrollView *page)
{
    delete page->captionView();
    delete page->selectedButton();
    delete page->playButton();
    page->prepareForReuse();
    page->hide();
    m_recycled.append(page);
}

void NotePhotoBrowser::configurePage(NotePhotoZoomingScrollView *page, quint64 index)
{
    const QRect frame = frameForPageAtIndex(index);
    ZoomingScrollView::setContentPosition(page, frame.topLeft());
    page->resize(frame.size());
    page->setIndex(index);
    page->setPhoto(photoAtIndex(index));
    page->show();
}

void NotePhotoBrowser::tilePages()
{
    if (!m_paging)
        return;
    const quint64 count = numberOfPhotos();
    const int w = std::max(1, m_paging->width());
    const QRectF bounds = m_paging->visibleContentRect();
    qint64 first = qint64(std::floor((bounds.left() + 2 * kPadding) / w));
    qint64 last = qint64(std::floor((bounds.right() - 2 * kPadding - 1) / w));
    const qint64 maxIndex = qint64(count) - 1;
    first = std::clamp<qint64>(first, 0, std::max<qint64>(0, maxIndex));
    last = std::clamp<qint64>(last, 0, std::max<qint64>(0, maxIndex));

    for (NotePhotoZoomingScrollView *page : QList(m_visible)) {
        const qint64 i = qint64(page->index());
        if (i < first || i > last || count == 0) {
            m_visible.removeAll(page);
            recyclePage(page);
        }
    }
    while (m_recycled.size() > 2)
        delete m_recycled.takeLast();
    if (count == 0)
        return;

    for (qint64 i = first; i <= last; ++i) {
        bool shown = false;
        for (NotePhotoZoomingScrollView *page : m_visible)
            shown = shown || qint64(page->index()) == i;
        if (shown)
            continue;
        NotePhotoZoomingScrollView *page = m_recycled.isEmpty()
                                               ? new NotePhotoZoomingScrollView(this, m_paging)
                                               : m_recycled.takeLast();
        m_visible.append(page);
        configurePage(page, quint64(i));
        if (QWidget *caption = captionViewForPhotoAtIndex(quint64(i))) {
            caption->setParent(m_paging);
            const QRect frame = frameForCaptionView(caption, quint64(i));
            ZoomingScrollView::setContentPosition(caption, frame.topLeft());
            caption->resize(frame.size());
            caption->setVisible(!m_controlsHidden);
            page->setCaptionView(caption);
        }
    }
}

void NotePhotoBrowser::scrollViewDidScroll(ZoomingScrollView *)
{
    if (!m_viewIsActive || m_performingLayout)
        return;
    tilePages();
    const int w = std::max(1, m_paging->width());
    const QRectF bounds = m_paging->visibleContentRect();
    qint64 index = qint64(std::floor(bounds.center().x() / w));
    index = std::clamp<qint64>(index, 0, std::max<qint64>(0, qint64(numberOfPhotos()) - 1));
    if (quint64(index) != m_currentPageIndex) {
        m_currentPageIndex = quint64(index);
        didStartViewingPageAtIndex(m_currentPageIndex);
    }
}

void NotePhotoBrowser::didStartViewingPageAtIndex(quint64 index)
{
    const quint64 count = numberOfPhotos();
    if (count == 0) {
        setControlsHidden(false, true, true);
        return;
    }
    for (qsizetype i = 0; i < m_photos.size(); ++i) {
        const bool far = (index >= 1 && quint64(i) < index - 1) || quint64(i) > index + 1;
        if (far && m_photos[i]) {
            m_photos[i]->unloadUnderlyingImage();
            m_photos[i] = nullptr;
        }
    }
    NotePhoto *current = photoAtIndex(index);
    if (current && !current->underlyingImage().isNull())
        loadAdjacentPhotosIfNecessary(current);
    if (index != m_previousPageIndex) {
        if (m_delegate)
            m_delegate->photoBrowserDidDisplayPhotoAtIndex(this, index);
        m_previousPageIndex = index;
    }
    updateNavigation();
}

void NotePhotoBrowser::loadAdjacentPhotosIfNecessary(NotePhoto *photo)
{
    NotePhotoZoomingScrollView *page = pageDisplayingPhoto(photo);
    if (!page || page->index() != m_currentPageIndex)
        return;
    const quint64 i = page->index();
    if (i > 0)
        if (NotePhoto *p = photoAtIndex(i - 1); p && p->underlyingImage().isNull())
            p->loadUnderlyingImageAndNotify();
    if (i + 1 < numberOfPhotos())
        if (NotePhoto *p = photoAtIndex(i + 1); p && p->underlyingImage().isNull())
            p->loadUnderlyingImageAndNotify();
}

void NotePhotoBrowser::handleLoadingDidEnd(NotePhoto *photo)
{
    NotePhotoZoomingScrollView *page = pageDisplayingPhoto(photo);
    if (!page)
        return;
    if (!photo->underlyingImage().isNull()) {
        page->displayImage();
        loadAdjacentPhotosIfNecessary(photo);
    } else {
        page->displayImageFailure();
    }
    updateNavigation();
}

void NotePhotoBrowser::jumpToPageAtIndex(quint64 index, bool animated)
{
    if (index < numberOfPhotos() && m_paging) {
        m_paging->setContentOffset(contentOffsetForPageAtIndex(index), animated);
        if (!animated)
            scrollViewDidScroll(m_paging);
        updateNavigation();
    }
    hideControlsAfterDelay();
}

void NotePhotoBrowser::showPreviousPhotoAnimated(bool animated)
{
    jumpToPageAtIndex(m_currentPageIndex - 1, animated); // wraps from 0: nothing moves
}

void NotePhotoBrowser::showNextPhotoAnimated(bool animated)
{
    jumpToPageAtIndex(m_currentPageIndex + 1, animated);
}

void NotePhotoBrowser::setCurrentPhotoIndex(quint64 index)
{
    const quint64 count = numberOfPhotos();
    if (count == 0)
        index = 0;
    else if (index >= count)
        index = count - 1;
    m_currentPageIndex = index;
    if (isViewLoaded()) {
        jumpToPageAtIndex(index, false);
        if (!m_viewIsActive)
            tilePages();
    }
}

// ---- layout --------------------------------------------------------------------------------

void NotePhotoBrowser::viewWillLayoutSubviews()
{
    if (!m_paging || view()->geometry() == m_lastFrame)
        return;
    layoutVisiblePages();
    m_lastFrame = view()->geometry();
}

void NotePhotoBrowser::layoutVisiblePages()
{
    m_performingLayout = true;
    QWidget *root = view();
    if (m_toolbar)
        m_toolbar->setGeometry(0, root->height() - kToolbarHeight, root->width(), kToolbarHeight);
    const quint64 index = m_currentPageIndex;
    m_paging->setGeometry(frameForPagingScrollView());
    m_paging->setContentSize(
        QSizeF(double(m_paging->width()) * numberOfPhotos(), m_paging->height()));
    for (NotePhotoZoomingScrollView *page : m_visible) {
        const QRect frame = frameForPageAtIndex(page->index());
        ZoomingScrollView::setContentPosition(page, frame.topLeft());
        page->resize(frame.size());
        if (QWidget *caption = page->captionView()) {
            const QRect cf = frameForCaptionView(caption, page->index());
            ZoomingScrollView::setContentPosition(caption, cf.topLeft());
            caption->resize(cf.size());
        }
    }
    if (root->rect() != m_previousLayoutBounds) {
        for (NotePhotoZoomingScrollView *page : m_visible)
            page->setMaxMinZoomScalesForCurrentBounds();
        m_previousLayoutBounds = root->rect();
    }
    m_paging->setContentOffset(contentOffsetForPageAtIndex(index));
    didStartViewingPageAtIndex(m_currentPageIndex);
    m_currentPageIndex = index;
    m_performingLayout = false;
}

void NotePhotoBrowser::performLayout()
{
    m_performingLayout = true;
    qDeleteAll(m_visible);
    m_visible.clear();
    qDeleteAll(m_recycled);
    m_recycled.clear();
    updateNavigation();
    m_paging->setContentSize(
        QSizeF(double(m_paging->width()) * numberOfPhotos(), m_paging->height()));
    m_paging->setContentOffset(contentOffsetForPageAtIndex(m_currentPageIndex));
    tilePages();
    m_performingLayout = false;
}

void NotePhotoBrowser::reloadData()
{
    m_photoCount = kUnknownCount;
    const quint64 count = numberOfPhotos();
    releaseAllUnderlyingPhotos(true);
    m_photos = QList<QPointer<NotePhoto>>(qsizetype(count));
    m_thumbPhotos = QList<QPointer<NotePhoto>>(qsizetype(count));
    m_currentPageIndex = count == 0 ? 0 : std::min(m_currentPageIndex, count - 1);
    if (isViewLoaded() && m_paging) {
        performLayout();
        m_lastFrame = QRect();
        layoutVisiblePages();
        m_lastFrame = view()->geometry();
    }
}

void NotePhotoBrowser::releaseAllUnderlyingPhotos(bool keepCurrent)
{
    NotePhoto *current = (keepCurrent && m_currentPageIndex < quint64(m_photos.size()))
                             ? m_photos[m_currentPageIndex].data()
                             : nullptr;
    for (const QPointer<NotePhoto> &p : m_photos)
        if (p && p != current)
            p->unloadUnderlyingImage();
    // Delegates may answer the same item as photo and thumbnail: the picture on screen stays.
    for (const QPointer<NotePhoto> &p : m_thumbPhotos)
        if (p && p != current)
            p->unloadUnderlyingImage();
}

void NotePhotoBrowser::didReceiveMemoryWarning()
{
    releaseAllUnderlyingPhotos(true);
    qDeleteAll(m_recycled);
    m_recycled.clear();
}

// ---- controls ------------------------------------------------------------------------------

void NotePhotoBrowser::cancelControlHiding()
{
    m_hideTimer->stop();
}

void NotePhotoBrowser::hideControlsAfterDelay()
{
    if (m_controlsHidden || alwaysShowControls)
        return;
    m_hideTimer->start(int(delayToHideElements) * 1000);
}

void NotePhotoBrowser::toggleControls()
{
    setControlsHidden(!m_controlsHidden, true, false);
}

void NotePhotoBrowser::setControlsHidden(bool hidden, bool, bool permanent)
{
    if (numberOfPhotos() == 0 || alwaysShowControls)
        hidden = false;
    cancelControlHiding();
    m_controlsHidden = hidden;
    if (m_toolbar)
        m_toolbar->setVisible(!hidden && (displayNavArrows || enableGrid));
    for (NotePhotoZoomingScrollView *page : m_visible)
        if (page->captionView())
            page->captionView()->setVisible(!hidden);
    if (!permanent)
        hideControlsAfterDelay();
    emit controlsToggled(hidden);
}

void NotePhotoBrowser::showGrid(bool)
{
    if (m_grid || !enableGrid || !isViewLoaded())
        return;
    m_grid = new NotePhotoGridViewController(this, this);
    if (m_currentGridContentOffset)
        m_grid->initialContentOffset = m_currentGridContentOffset;
    addChildViewController(m_grid);
    QWidget *gridView = m_grid->view();
    gridView->setParent(view());
    gridView->setGeometry(view()->rect().adjusted(0, 0, 0, -kToolbarHeight));
    gridView->show();
    m_grid->didMoveToParentViewController(this);
    m_grid->performLayout();
    m_grid->adjustOffsetsAsRequired();
    if (m_toolbar)
        m_toolbar->raise();
    cancelControlHiding();
    updateNavigation();
}

NotePhotoGridViewController *NotePhotoBrowser::gridController() const
{
    return m_grid;
}

void NotePhotoBrowser::hideGrid()
{
    if (!m_grid)
        return;
    m_currentGridContentOffset = m_grid->collectionView()->contentOffset();
    NotePhotoGridViewController *grid = m_grid;
    m_grid = nullptr;
    grid->willMoveToParentViewController(nullptr);
    grid->view()->hide();
    grid->removeFromParentViewController();
    grid->deleteLater();
    updateNavigation();
    hideControlsAfterDelay();
}

bool NotePhotoBrowser::photoIsSelectedAtIndex(quint64 index)
{
    return displaySelectionButtons && m_delegate &&
           m_delegate->photoBrowserIsPhotoSelectedAtIndex(this, index);
}

void NotePhotoBrowser::setPhotoSelectedAtIndex(bool selected, quint64 index)
{
    if (displaySelectionButtons && m_delegate)
        m_delegate->photoBrowserPhotoAtIndexSelectedChanged(this, index, selected);
}

void NotePhotoBrowser::updateNavigation()
{
    const quint64 n = numberOfPhotos();
    QString title;
    if (m_grid) {
        title = m_grid->selectionMode
                    ? tr("Select Photos")
                    : QStringLiteral("%1 %2").arg(n).arg(n == 1 ? tr("photo") : tr("photos"));
        setTitle(title);
        return;
    }
    if (n > 1) {
        const std::optional<QString> own =
            m_delegate ? m_delegate->photoBrowserTitleForPhotoAtIndex(this, m_currentPageIndex)
                       : std::nullopt;
        title = own ? *own
                    : QStringLiteral("%1 %2 %3").arg(m_currentPageIndex + 1).arg(tr("of")).arg(n);
    }
    setTitle(title);
    if (m_previousButton)
        m_previousButton->setEnabled(m_currentPageIndex > 0);
    if (m_nextButton)
        m_nextButton->setEnabled(n > 0 && m_currentPageIndex < n - 1);
}
