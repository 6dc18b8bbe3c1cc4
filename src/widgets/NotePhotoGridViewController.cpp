// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NotePhotoGridViewController.h"

#include "NotePhoto.h"
#include "NotePhotoBrowser.h"
#include "NotePhotoBrowserImages.h"
#include "NotePhotoZoomingScrollView.h"
#include "QlWidgetHost.h"

#include <platform/foundation/NotificationCenter.h>

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleHints>
#include <QToolButton>

#include <cmath>

namespace {

// Shows the browser's items as a scrolling grid of square cells that are recycled as they leave
// the visible area. A layout pass sizes the scroll content and moves the existing cells, then
// tiling retires cells outside the visible rectangle and creates or reuses cells for the indexes
// inside it; scrolling runs the tiling again. Cells follow their photo through progress and
// loading-ended notifications, matched by pointer. Clicks are recognised in an event filter on the
// scroll view and end in a call to the browser.
void themeBackground(QWidget *w)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, QlWidgetHost::shared()->defaultBackgroundColor());
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

} // namespace

// ---- cell ----------------------------------------------------------------------------------

NotePhotoGridCell::NotePhotoGridCell(QWidget *parent)
    : QWidget(parent)
{
    themeBackground(this);
    m_loading = new NotePhotoProgressView(this);
    m_selectedButton = new QToolButton(this);
    m_selectedButton->setCheckable(true);
    m_selectedButton->setAutoRaise(true);
    m_selectedButton->resize(44, 44);
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(
                       NotePhotoImages::imageForResourcePath(QStringLiteral("ImageSelectedOff"))),
                   QIcon::Normal, QIcon::Off);
    icon.addPixmap(QPixmap::fromImage(
                       NotePhotoImages::imageForResourcePath(QStringLiteral("ImageSelectedOn"))),
                   QIcon::Normal, QIcon::On);
    m_selectedButton->setIcon(icon);
    m_selectedButton->hide();
    connect(m_selectedButton, &QToolButton::pressed, this, [this] { selectionButtonPressed(); });

    auto *nc = NotificationCenter::defaultCenter();
    // The photo from the notification is only compared, not dereferenced. The update runs at once
    // when posted on the cell's own thread and is queued otherwise; by then the cell may be gone
    // or show another photo, so both are tested inside the lambda.
    nc->addObserver(this, kNotePhotoProgressNotification, nullptr, [this](const Notification &n) {
        QObject *photo = n.userInfo.value(QStringLiteral("photo")).value<QObject *>();
        const double progress = n.userInfo.value(QStringLiteral("progress")).toDouble();
        QPointer<NotePhotoGridCell> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, photo, progress] {
                if (self && photo && photo == self->m_photo.data())
                    self->m_loading->setProgress(progress);
            },
            Qt::AutoConnection);
    });
    nc->addObserver(this, kNotePhotoLoadingDidEndNotification, nullptr,
                    [this](const Notification &n) {
                        // The observer is not bound to one sender, so a cell hears of other
                        // photos' endings too and drops them here.
                        if (!m_photo || n.object != m_photo.data())
                            return;
                        // A load that ended without a picture counts as a failure.
                        if (!m_photo->underlyingImage().isNull())
                            displayImage();
                        else
                            showImageFailure();
                        hideLoadingIndicator();
                    });
}

// The handlers capture this, so a notification posted after the cell's end would otherwise call
// into a destroyed object.
NotePhotoGridCell::~NotePhotoGridCell()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
}

void NotePhotoGridCell::setGridController(NotePhotoGridViewController *grid)
{
    m_grid = grid;
}

void NotePhotoGridCell::setIndex(quint64 index)
{
    m_index = index;
    setAccessibleName(tr("Picture %1").arg(index + 1));
}

// Only chooses between the progress ring and the failure picture. The thumbnail appears through
// displayImage, called by tileCells when the image is at hand or by the loading-ended handler
// later. A null photo shows the failure picture.
void NotePhotoGridCell::setPhoto(NotePhoto *photo)
{
    m_photo = photo;
    if (photo) {
        if (!photo->underlyingImage().isNull())
            hideLoadingIndicator();
        else
            showLoadingIndicator();
    } else {
        showImageFailure();
    }
}

void NotePhotoGridCell::setIsSelected(bool on)
{
    m_isSelected = on;
    m_selectedButton->setChecked(on);
}

// The selection button first becomes visible here, so a cell that is still loading has none even
// in selection mode. The mode must be set before this call, because setSelectionMode only stores
// the flag.
void NotePhotoGridCell::displayImage()
{
    m_image = m_photo ? m_photo->underlyingImage() : QImage();
    m_selectedButton->setVisible(m_selectionMode);
    hideImageFailure();
    update();
}

void NotePhotoGridCell::showLoadingIndicator()
{
    // A recycled ring may still hold the progress of an earlier load.
    m_loading->setProgress(0);
    m_loading->show();
    hideImageFailure();
}

void NotePhotoGridCell::hideLoadingIndicator()
{
    m_loading->hide();
}

// An item with emptyImage gets no failure label, but its ring is hidden and its thumbnail dropped
// all the same. The label is created on first need and kept until hideImageFailure deletes it.
void NotePhotoGridCell::showImageFailure()
{
    if (!(m_photo && m_photo->emptyImage())) {
        if (!m_error) {
            m_error = new QLabel(this);
            m_error->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_error->setPixmap(QPixmap::fromImage(
                NotePhotoImages::imageForResourcePath(QStringLiteral("ImageError"))));
            // The label must take the size of its picture before it is centred below, as the
            // offsets are worked out from its width and height.
            m_error->adjustSize();
        }
        m_error->move(int(std::floor((width() - m_error->width()) / 2.0)),
                      int(std::floor((height() - m_error->height()) / 2.0)));
        m_error->show();
    }
    hideLoadingIndicator();
    m_image = QImage();
    update();
}

// Works without a label too, since deleting a null pointer does nothing. The pointer must go back
// to null because showImageFailure and resizeEvent test it.
void NotePhotoGridCell::hideImageFailure()
{
    delete m_error;
    m_error = nullptr;
}

void NotePhotoGridCell::selectionButtonPressed()
{
    m_isSelected = !m_isSelected;
    m_selectedButton->setChecked(m_isSelected);
    if (m_grid && m_grid->browser())
        m_grid->browser()->setPhotoSelectedAtIndex(m_isSelected, m_index);
}

// Cuts the ties to the old photo, so its late notifications no longer match and its thumbnail is
// not painted again. A running load must be cancelled before this call, as the photo pointer is
// lost here. Index and selection keep their old values until tileCells sets new ones.
void NotePhotoGridCell::prepareForReuse()
{
    m_photo = nullptr;
    m_grid = nullptr;
    m_image = QImage();
    m_loading->setProgress(0);
    m_selectedButton->hide();
    hideImageFailure();
    update();
}

void NotePhotoGridCell::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(m_pressed ? 0.6 : 1.0);
    // Scaled to fill, the overflow clipped.
    const QSizeF fill = QSizeF(m_image.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
    // The offsets turn negative on the overflowing axis. A 200 by 100 picture in a 100 by 100 cell
    // stays 200 by 100 and starts at x = -50, so 50 is cut from either side.
    const QRectF target(QPointF((width() - fill.width()) / 2, (height() - fill.height()) / 2),
                        fill);
    p.setClipRect(rect());
    p.drawImage(target, m_image);
}

// The children sit in no layout, so they are placed by hand: ring and failure label centred,
// selection button in the top right corner. A label created later centres itself in
// showImageFailure.
void NotePhotoGridCell::resizeEvent(QResizeEvent *)
{
    m_loading->move(int(std::floor((width() - m_loading->width()) / 2.0)),
                    int(std::floor((height() - m_loading->height()) / 2.0)));
    m_selectedButton->move(width() - m_selectedButton->width(), 0);
    if (m_error)
        m_error->move(int(std::floor((width() - m_error->width()) / 2.0)),
                      int(std::floor((height() - m_error->height()) / 2.0)));
}

void NotePhotoGridCell::mousePressEvent(QMouseEvent *event)
{
    m_pressed = true;
    update();
    event->ignore(); // the grid's scrolling sees the press too
}

// Being ignored, the release travels up to the scroll view, where the controller's event filter
// completes the click.
void NotePhotoGridCell::mouseReleaseEvent(QMouseEvent *event)
{
    m_pressed = false;
    update();
    event->ignore();
}

// ---- grid ----------------------------------------------------------------------------------

NotePhotoGridViewController::NotePhotoGridViewController(NotePhotoBrowser *browser, QObject *parent)
    : ViewController(parent)
    , m_browser(browser)
{
    // Without a screen the height is 0, which leads to the last set of values unless the tablet
    // branch applies first.
    const double screenHeight =
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size().height() : 0;
    // The names ending in L hold the values for a view wider than tall. Both sets are stored and
    // the getters choose between them on each call, so turning or resizing the view needs no
    // update here.
    if (QlWidgetHost::shared()->isTabletIdiom()) {
        columns = 6;
        columnsL = 8;
        margin = 1;
        gutter = 2;
        marginL = 1;
        gutterL = 2;
    } else if (screenHeight == 480) {
        columns = 3;
        columnsL = 4;
        margin = 0;
        gutter = 1;
        marginL = 1;
        gutterL = 2;
    } else {
        columns = 3;
        columnsL = 5;
        margin = 0;
        gutter = 1;
        marginL = 0;
        gutterL = 2;
    }
}

// The scroll view can outlive this controller and would then call a destroyed delegate.
NotePhotoGridViewController::~NotePhotoGridViewController()
{
    if (m_scroll)
        m_scroll->setDelegate(nullptr);
}

// The scroll view exists from here on; performLayout, tileCells and adjustOffsetsAsRequired return
// early until then.
void NotePhotoGridViewController::loadView()
{
    auto *root = new QWidget;
    themeBackground(root);
    m_scroll = new ZoomingScrollView(root);
    themeBackground(m_scroll);
    m_scroll->setDelegate(this);
    // Cells leave presses to the scroll view, which drags with them: a click is seen there.
    m_scroll->installEventFilter(this);
    setView(root);
}

// A left press arms the click, enough movement disarms it and a release completes it. Events are
// watched and passed on to the base class, not swallowed here, so dragging goes on as usual. In
// selection mode a click opens nothing.
bool NotePhotoGridViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_scroll || selectionMode)
        return ViewController::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        const auto *press = static_cast<QMouseEvent *>(event);
        m_clickPending = press->button() == Qt::LeftButton;
        m_pressAt = press->globalPosition();
    } else if (event->type() == QEvent::MouseMove && m_clickPending) {
        const QPointF moved = static_cast<QMouseEvent *>(event)->globalPosition() - m_pressAt;
        // The Manhattan length adds both axes: 6 right and 5 down count as 11, which passes a drag
        // distance of 10.
        if (moved.manhattanLength() >= QGuiApplication::styleHints()->startDragDistance())
            m_clickPending = false;
    } else if (event->type() == QEvent::MouseButtonRelease && m_clickPending) {
        m_clickPending = false;
        const QPoint at = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
        for (NotePhotoGridCell *cell : std::as_const(m_visible)) {
            if (cell->isVisible() && cell->rect().contains(cell->mapFromGlobal(at))) {
                // Chosen once the scroll view is done with the release: choosing hides the grid.
                const quint64 index = cell->index();
                QMetaObject::invokeMethod(
                    this, [this, index] { didSelectItemAtIndex(index); }, Qt::QueuedConnection);
                break;
            }
        }
    }
    return ViewController::eventFilter(watched, event);
}

// Portrait when the view is at least as tall as it is wide.
static bool isPortrait(QWidget *w)
{
    // No view counts as portrait, so the getters work before the view is loaded.
    return !w || w->height() >= w->width();
}

// Follows the view's current shape, so the result can change between two calls when the view is
// resized in between. The const_cast is there to reach view() from a const method.
double NotePhotoGridViewController::getColumns() const
{
    return isPortrait(isViewLoaded() ? const_cast<NotePhotoGridViewController *>(this)->view()
                                     : nullptr)
               ? columns
               : columnsL;
}

double NotePhotoGridViewController::getMargin() const
{
    return isPortrait(isViewLoaded() ? const_cast<NotePhotoGridViewController *>(this)->view()
                                     : nullptr)
               ? margin
               : marginL;
}

double NotePhotoGridViewController::getGutter() const
{
    return isPortrait(isViewLoaded() ? const_cast<NotePhotoGridViewController *>(this)->view()
                                     : nullptr)
               ? gutter
               : gutterL;
}

// Takes the gutters between the columns and both margins off the width and rounds down, so a row
// never grows wider than the view. With width 400, 3 columns, gutter 1 and margin 0 this is (400 -
// 2) / 3 = 132, and 2 pixels stay free on the right.
int NotePhotoGridViewController::cellSide() const
{
    const double width =
        isViewLoaded() ? const_cast<NotePhotoGridViewController *>(this)->view()->width() : 0;
    const double c = getColumns();
    return int(std::floor((width - getGutter() * (c - 1) - 2 * getMargin()) / c));
}

// With 3 columns, side 132, gutter 1 and margin 0 the step is 133, so index 4 falls in row 1,
// column 1, at (133, 133). The lower bound of 1 on the columns prevents a division by zero.
QRect NotePhotoGridViewController::frameForCellAtIndex(quint64 index) const
{
    const int perRow = std::max(1, int(getColumns()));
    const int side = cellSide();
    const int row = int(index) / perRow, col = int(index) % perRow;
    const double step = side + getGutter();
    return QRect(int(getMargin() + col * step), int(getMargin() + row * step), side, side);
}

// The order matters: the scroll view gets its size first, then the content its height, then the
// existing cells their places. Tiling comes last because it works from the resulting visible
// rectangle.
void NotePhotoGridViewController::performLayout()
{
    if (!m_scroll)
        return;
    m_scroll->setGeometry(view()->rect());
    const quint64 n = m_browser ? m_browser->numberOfPhotos() : 0;
    const int perRow = std::max(1, int(getColumns()));
    // Rounds up to whole rows: 7 items at 3 per row give (7 + 2) / 3 = 3.
    const int rows = int((n + perRow - 1) / perRow);
    // Without the case for zero rows the last term would subtract a gutter and could make the
    // height negative.
    const double height =
        rows == 0 ? 0 : 2 * getMargin() + rows * cellSide() + (rows - 1) * getGutter();
    m_scroll->setContentSize(QSizeF(view()->width(), height));
    // Cells in use are moved here because tileCells skips an index that already has a cell.
    for (NotePhotoGridCell *cell : m_visible) {
        ZoomingScrollView::setContentPosition(cell, frameForCellAtIndex(cell->index()).topLeft());
        cell->resize(cellSide(), cellSide());
    }
    tileCells();
}

void NotePhotoGridViewController::viewWillLayoutSubviews()
{
    performLayout();
}

// Sends all cells in use back to the reuse pool, so that the tiling in performLayout asks the
// browser for each photo afresh. Cells left in place would go on showing their old photo for the
// same index.
void NotePhotoGridViewController::reloadData()
{
    for (NotePhotoGridCell *cell : m_visible) {
        cell->prepareForReuse();
        cell->hide();
        m_reusable.append(cell);
    }
    m_visible.clear();
    performLayout();
}

void NotePhotoGridViewController::scrollViewDidScroll(ZoomingScrollView *)
{
    tileCells();
}

// Works in two passes: first cells outside the visible rectangle are retired, then indexes inside
// it without a cell get one. Retiring first lets the second pass take those cells from the pool
// instead of creating new ones.
void NotePhotoGridViewController::tileCells()
{
    if (!m_scroll || !m_browser)
        return;
    const quint64 n = m_browser->numberOfPhotos();
    const QRectF visible = m_scroll->visibleContentRect();
    // Loops over a copy, since the body removes cells from m_visible.
    for (NotePhotoGridCell *cell : QList(m_visible)) {
        // The test against n also retires cells whose item no longer exists after the number of
        // photos has shrunk.
        if (cell->index() < n && QRectF(frameForCellAtIndex(cell->index())).intersects(visible))
            continue;
        if (cell->photo())
            cell->photo()->cancelAnyLoading(); // no download for a cell no longer shown
        cell->prepareForReuse();
        cell->hide();
        m_visible.removeAll(cell);
        m_reusable.append(cell);
    }
    // Runs over all indexes on each scroll step, so whatever stands before the visibility test
    // should stay cheap.
    for (quint64 i = 0; i < n; ++i) {
        const QRect frame = frameForCellAtIndex(i);
        if (!QRectF(frame).intersects(visible))
            continue;
        bool shown = false;
        for (NotePhotoGridCell *cell : m_visible)
            shown = shown || cell->index() == i;
        if (shown)
            continue;
        NotePhotoGridCell *cell =
            m_reusable.isEmpty() ? new NotePhotoGridCell(m_scroll) : m_reusable.takeLast();
        NotePhoto *photo = m_browser->thumbPhotoAtIndex(i);
        cell->setPhoto(photo);
        cell->setGridController(this);
        // Must come before displayImage below, which reads the mode to show or hide the selection
        // button.
        cell->setSelectionMode(selectionMode);
        cell->setIsSelected(m_browser->photoIsSelectedAtIndex(i));
        cell->setIndex(i);
        ZoomingScrollView::setContentPosition(cell, frame.topLeft());
        cell->resize(frame.size());
        cell->show();
        m_visible.append(cell);
        // An image already at hand is shown now; otherwise the cell keeps its ring or failure
        // picture until the loading-ended notification arrives.
        if (!m_browser->imageForPhoto(photo).isNull())
            cell->displayImage();
    }
}

void NotePhotoGridViewController::adjustOffsetsAsRequired()
{
    if (!m_scroll || !m_browser)
        return;
    // The stored position goes first and the layout then tiles the cells there. The steps below
    // can still move the grid if the current item's cell is not fully visible at that position.
    if (initialContentOffset) {
        m_scroll->setContentOffset(*initialContentOffset);
        performLayout();
    }
    const quint64 n = m_browser->numberOfPhotos();
    if (n == 0)
        return;
    const QRectF cell = frameForCellAtIndex(m_browser->currentIndex());
    const QRectF visible = m_scroll->visibleContentRect();
    if (visible.contains(cell))
        return;
    // Just far enough to bring the current item's cell into view.
    QPointF offset = m_scroll->contentOffset();
    // A cell above the view is aligned with the top edge, one below it with the bottom edge: a
    // cell ending at 900 in a view 600 high gives an offset of 300.
    if (cell.top() < visible.top())
        offset.setY(cell.top());
    else if (cell.bottom() > visible.bottom())
        offset.setY(cell.bottom() - visible.height());
    const QPointF max = m_scroll->maximumContentOffset();
    m_scroll->setContentOffset(QPointF(0, std::clamp(offset.y(), 0.0, max.y())));
}

// The index is set before the grid is hidden, so the browser already has its new current page when
// it leaves the grid.
void NotePhotoGridViewController::didSelectItemAtIndex(quint64 index)
{
    if (!m_browser)
        return;
    m_browser->setCurrentPhotoIndex(index);
    m_browser->hideGrid();
}

// Only cells in use need this, as tileCells cancels the load of a cell when it retires it.
void NotePhotoGridViewController::viewDidDisappear(bool)
{
    for (NotePhotoGridCell *cell : m_visible)
        if (cell->photo())
            cell->photo()->cancelAnyLoading();
}
