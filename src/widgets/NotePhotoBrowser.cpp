// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NotePhotoBrowser.h"

#include "NotePhoto.h"
#include "NotePhotoBrowserImages.h"
#include "NotePhotoGridViewController.h"
#include "NotePhotoZoomingScrollView.h"
#include "QlWidgetHost.h"

#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/GestureRouter.h>
#include <platform/ui/NavigationBar.h>
#include <platform/ui/NavigationController.h>

#include <QAction>
#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <cmath>

namespace {

// Margin on both sides of a page inside the paging view. Neighbouring pictures are therefore 2 *
// kPadding = 20 pixels apart, and the same 20 comes back in the visibility test of tilePages().
constexpr int kPadding = 10;
constexpr int kToolbarHeight = 44;
constexpr int kFixedSpace = 32;
// Distance in pixels by which the toolbar and the captions sit lower while the controls are
// hidden.
constexpr int kSlide = 20;
constexpr int kControlsDurationMs = 350;
constexpr int kButtonInset = 20;
// A dismissing swipe travels this far vertically, at least twice as far as sideways.
constexpr double kDismissSwipeDistance = 80.0;

} // namespace

NotePhotoBrowser::NotePhotoBrowser(NotePhotoBrowserDelegate *delegate, QObject *parent)
    : ViewController(parent)
    , m_delegate(delegate)
{
    commonInit();
}

// Takes a fixed set of pictures instead of asking a delegate. Without a delegate there are no
// thumbnails, so this form cannot show the grid, and no selection state, and Done dismisses the
// browser itself.
NotePhotoBrowser::NotePhotoBrowser(const QList<NotePhoto *> &photos, QObject *parent)
    : ViewController(parent)
    , m_fixedPhotos(photos)
{
    // Reparenting hands the pictures to the browser: they are destroyed with it, so the caller
    // must not delete them or expect them to outlive it.
    for (NotePhoto *p : photos)
        p->setParent(this);
    commonInit();
}

NotePhotoBrowser::~NotePhotoBrowser()
{
    // The paging view reports scrolling to this object, so it is detached first and cannot call
    // into a half-destroyed browser.
    if (m_paging)
        m_paging->setDelegate(nullptr);
    // The observer's lambda captures `this`; left registered, a load that ends later would call
    // into freed memory.
    NotificationCenter::defaultCenter()->removeObserver(this);
    // Passing false lets go of the current picture as well. Pictures supplied by a delegate may
    // live longer than the browser, and would otherwise keep their decoded image in memory.
    releaseAllUnderlyingPhotos(false);
    NotePhoto::clearMemoryCache();
}

// Shared by both constructors. It sets up the two things that run without a view: the one-shot
// timer that hides the controls, and the observer that passes the end of a photo's load to
// handleLoadingDidEnd(). The null object in the registration means that loads of photos from
// elsewhere arrive too; those are dropped there because no page displays them.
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
    // The count is asked for once and then kept, because layout, tiling and navigation call this
    // constantly and must agree with the size of m_photos. A delegate whose count changes has to
    // have reloadData() called, which sets the count back to unknown.
    if (m_photoCount == kUnknownCount) {
        if (m_delegate)
            m_photoCount = m_delegate->numberOfPhotosInPhotoBrowser(this);
        else
            m_photoCount = quint64(m_fixedPhotos.size());
    }
    return m_photoCount;
}

// Answers the photo of a page, asking the delegate or the fixed list on first use and remembering
// the answer. The slots are filled lazily and emptied again by didStartViewingPageAtIndex(), so a
// delegate may be asked several times for the same index. Null is a normal answer that callers
// have to handle.
NotePhoto *NotePhotoBrowser::photoAtIndex(quint64 index)
{
    // The bound is the size of the slot list, not numberOfPhotos(): before the first reloadData()
    // the list has no slots yet, whatever the count says.
    if (index >= quint64(m_photos.size()))
        return nullptr;
    if (m_photos[index])
        return m_photos[index];
    NotePhoto *p = nullptr;
    if (m_delegate)
        p = m_delegate->photoBrowserPhotoAtIndex(this, index);
    else if (index < quint64(m_fixedPhotos.size()))
        p = m_fixedPhotos[index];
    // A null answer is not remembered, so the next call asks again.
    if (p)
        m_photos[index] = p;
    return p;
}

// Same lazy scheme as photoAtIndex(), but with no fallback to the fixed list: without a delegate
// that provides thumbnails the result is null.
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

// Returns the decoded picture if there is one. Otherwise it starts the load and returns a null
// image at once; the caller gets the picture later, when the end-of-load notification reaches
// handleLoadingDidEnd() and the page is told to display again.
QImage NotePhotoBrowser::imageForPhoto(NotePhoto *photo)
{
    if (!photo)
        return {};
    if (!photo->underlyingImage().isNull())
        return photo->underlyingImage();
    photo->loadUnderlyingImageAndNotify();
    return {};
}

// Gives the delegate's caption view, else a standard one made from the photo's caption, else null.
// The new view has no parent here; tilePages() puts it into the paging view and hands it to the
// page.
QWidget *NotePhotoBrowser::captionViewForPhotoAtIndex(quint64 index)
{
    QWidget *caption =
        m_delegate ? m_delegate->photoBrowserCaptionViewForPhotoAtIndex(this, index) : nullptr;
    if (!caption) {
        NotePhoto *photo = photoAtIndex(index);
        // Tests for a null string, not an empty one: a photo whose caption was set to "" still
        // gets a caption view, one whose caption was never set does not.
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
    // The palette colour shows only because autoFillBackground is on. The size is a starting value
    // that gives the first layout, run from viewDidLoad(), real dimensions to work with.
    auto *root = new QWidget;
    QPalette p = root->palette();
    p.setColor(QPalette::Window, QlWidgetHost::shared()->defaultBackgroundColor());
    root->setPalette(p);
    root->setAutoFillBackground(true);
    root->resize(480, 360);
    setView(root);
}

// Builds the paging view and the toolbar with its buttons, then loads the data. The buttons stay
// hidden and outside the row layout until makeBarItems() places them, because which of them belong
// there depends on the navigation stack. The public options such as enableGrid, displayNavArrows
// and enableSwipeToDismiss are read here, so setting them later does not add or remove these
// parts.
void NotePhotoBrowser::viewDidLoad()
{
    QWidget *root = view();
    // The arrow and page keys page through the pictures, as the board's keys do: a viewer shown
    // in a window of its own has the keyboard, so the board never sees them there.
    for (const auto &[keys, step] :
         {std::pair{QList<int>{Qt::Key_Left, Qt::Key_Up, Qt::Key_PageUp}, -1},
          std::pair{QList<int>{Qt::Key_Right, Qt::Key_Down, Qt::Key_PageDown}, 1}}) {
        for (int key : keys) {
            auto *shortcut = new QShortcut(QKeySequence(key), root);
            // With this context the keys work while the focus is on the browser's view or one of
            // its descendants, and are left alone elsewhere in the same window.
            shortcut->setContext(Qt::WidgetWithChildrenShortcut);
            connect(shortcut, &QShortcut::activated, this, [this, step] {
                // While the grid covers the pages, the keys must not turn the page behind it.
                if (m_grid)
                    return;
                step < 0 ? showPreviousPhotoAnimated(true) : showNextPhotoAnimated(true);
            });
        }
    }
    m_paging = new ZoomingScrollView(root);
    m_paging->setGeometry(frameForPagingScrollView());
    m_paging->setPagingEnabled(true);
    m_paging->setDelegate(this);
    QPalette p = m_paging->palette();
    p.setColor(QPalette::Window, QlWidgetHost::shared()->defaultBackgroundColor());
    m_paging->setPalette(p);
    m_paging->setAutoFillBackground(true);

    // Settles the two grid options against each other. Starting on the grid implies enabling it,
    // but without a delegate that provides thumbnails the grid is switched off, and startOnGrid
    // must follow. Otherwise doneButtonPressed() would try to return to a grid that showGrid()
    // refuses to open.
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
    // The buttons show pictures alone: their names are for screen readers and tool tips.
    auto button = [this](const char *name, const QString &title) {
        auto *b = new QToolButton(m_toolbar);
        b->setAutoRaise(true);
        b->setIcon(QIcon(
            QPixmap::fromImage(NotePhotoImages::imageForResourcePath(QString::fromLatin1(name)))));
        b->setAccessibleName(title);
        b->setToolTip(title);
        b->hide();
        return b;
    };
    if (enableGrid) {
        m_gridButton = button("UIBarButtonItemGrid", tr("All Pictures"));
        connect(m_gridButton, &QToolButton::clicked, this, [this] { showGrid(true); });
    }
    if (displayNavArrows) {
        m_previousButton = button("UIBarButtonItemArrowLeft", tr("Previous Picture"));
        m_nextButton = button("UIBarButtonItemArrowRight", tr("Next Picture"));
        connect(m_previousButton, &QToolButton::clicked, this,
                [this] { showPreviousPhotoAnimated(false); });
        connect(m_nextButton, &QToolButton::clicked, this,
                [this] { showNextPhotoAnimated(false); });
    }
    if (displayActionButton) {
        m_actionButton = new QToolButton(m_toolbar);
        m_actionButton->setAutoRaise(true);
        m_actionButton->setIcon(root->style()->standardIcon(QStyle::SP_ArrowUp));
        m_actionButton->setAccessibleName(tr("Share"));
        m_actionButton->setToolTip(tr("Share"));
        m_actionButton->hide();
        connect(m_actionButton, &QToolButton::clicked, this, [this] { actionButtonPressed(); });
    }
    m_toolbar->hide();
    // setControlsHidden() casts this effect without a check and animates its opacity. Removing it
    // or installing another kind of effect breaks that cast.
    m_toolbar->setGraphicsEffect(new QGraphicsOpacityEffect(m_toolbar));
    m_toolbar->setGeometry(frameForToolbar());
    // Runs after the paging view and toolbar exist, since it lays both out, and before showGrid(),
    // which works on the loaded count.
    reloadData();
    if (enableSwipeToDismiss) {
        m_dismissSwipe = new PanGestureRecognizer;
        // The recogniser starts at a quarter of the dismissing distance, 20 pixels; whether the
        // finished pan counts as a dismissal is decided by isDismissSwipe() at its end. It takes
        // the same way as the Done button, so it may lead back to the grid instead of closing the
        // browser.
        m_dismissSwipe->setThreshold(kDismissSwipeDistance / 4);
        connect(m_dismissSwipe, &GestureRecognizer::triggered, this, [this](GestureRecognizer *g) {
            auto *pan = static_cast<PanGestureRecognizer *>(g);
            if (g->state() == GestureRecognizer::State::Ended && isDismissSwipe(pan->translation()))
                doneButtonPressed();
        });
        GestureRouter::routerForView(m_paging)->addGestureRecognizer(m_dismissSwipe);
    }
    if (startOnGrid)
        showGrid(false);
}

void NotePhotoBrowser::willMoveToParentViewController(ViewController *parent)
{
    // One presentation per instance: callers make a new browser for every presentation.
    if (parent && m_hasBelongedToViewController) {
        // The assertion stops debug builds only. In a build without assertions this message is the
        // sole sign, and the move goes ahead.
        qCritical("NotePhotoBrowser Instance Reuse: NotePhotoBrowser instances cannot be reused.");
        Q_ASSERT_X(false, "NotePhotoBrowser Instance Reuse",
                   "NotePhotoBrowser instances cannot be reused.");
    }
    ViewController::willMoveToParentViewController(parent);
}

void NotePhotoBrowser::didMoveToParentViewController(ViewController *parent)
{
    // The flag is set on leaving, not on joining, so the first presentation passes the check in
    // willMoveToParentViewController() and a second one is caught.
    if (!parent)
        m_hasBelongedToViewController = true;
    ViewController::didMoveToParentViewController(parent);
}

// Up and down both count. With t = (30, 90) the answer is yes, as 90 reaches 80 and also 2 * 30 =
// 60. With t = (50, 90) it is no: 90 is below 2 * 50 = 100, so the movement is too slanted and is
// left to paging.
bool NotePhotoBrowser::isDismissSwipe(QPointF t)
{
    return std::abs(t.y()) >= kDismissSwipeDistance && std::abs(t.y()) >= 2 * std::abs(t.x());
}

// Decides which buttons go into the toolbar and which into the navigation bar. It is called both
// when the view is about to appear and on layout, whichever comes first, and does its work once
// per browser; a second pass would append the actions and spacings again.
void NotePhotoBrowser::makeBarItems()
{
    if (m_barItemsMade || !isViewLoaded())
        return;
    m_barItemsMade = true;
    NavigationController *nav = navigationController();
    const QList<ViewController *> stack = nav ? nav->viewControllers() : QList<ViewController *>();
    const qsizetype at = stack.indexOf(this);
    // Position 0 is the root of a navigation stack, and -1 means there is no stack or the browser
    // is not in it. In both cases no back button leads out, so a Done item is added. From position
    // 1 on, the controller below supplies the way back.
    if (at <= 0) {
        m_doneAction = new QAction(tr("Done"), this);
        connect(m_doneAction, &QAction::triggered, this, [this] { doneButtonPressed(); });
        navigationItem().rightBarItems.append(m_doneAction);
    } else {
        // The controller below gets a back button of its own: its former back-button title,
        // else its title. The former one comes back when the browser leaves.
        ViewController *below = stack.at(at - 1);
        NavigationItem &item = below->navigationItem();
        m_controllerBelow = below;
        m_previousBackButtonTitle = item.backButtonTitle;
        if (item.backButtonTitle.isEmpty())
            item.backButtonTitle = item.title;
    }

    auto *row = static_cast<QHBoxLayout *>(m_toolbar->layout());
    bool anyButton = false;
    if (m_gridButton) {
        row->addWidget(m_gridButton);
        m_gridButton->show();
        anyButton = true;
    } else {
        row->addSpacing(kFixedSpace);
    }
    // The arrows need both buttons and more than one picture. The check is made once, so a count
    // that grows through a later reloadData() does not bring them in.
    const bool arrows = m_previousButton && m_nextButton && numberOfPhotos() > 1;
    if (arrows) {
        row->addStretch();
        row->addWidget(m_previousButton);
        row->addStretch();
        row->addWidget(m_nextButton);
        row->addStretch();
        m_previousButton->show();
        m_nextButton->show();
        anyButton = true;
    } else {
        row->addStretch();
    }
    // Share goes into the toolbar if something else is there or the navigation bar already holds
    // an item, such as Done. For example, a single picture pushed onto a stack without a grid has
    // neither, so Share becomes a navigation bar item and the toolbar is not needed at all.
    if (m_actionButton && (anyButton || !navigationItem().rightBarItems.isEmpty())) {
        row->addWidget(m_actionButton);
        m_actionButton->show();
        anyButton = true;
    } else {
        row->addSpacing(kFixedSpace);
        if (m_actionButton) {
            // Shown in the navigation bar instead.
            auto *item = new QAction(m_actionButton->icon(), tr("Share"), this);
            connect(item, &QAction::triggered, this, [this] { actionButtonPressed(); });
            navigationItem().rightBarItems.append(item);
        }
    }
    // A toolbar of nothing but spaces is not shown.
    m_toolbarWanted = anyButton;
    m_toolbar->setVisible(anyButton && !m_controlsHidden);
    m_toolbar->setGeometry(frameForToolbar());
    m_toolbar->raise();
    updateNavigation();
    // The bar was drawn when the browser was pushed, before its items existed.
    if (nav)
        nav->refreshNavigationBar();
}

// Places the toolbar along the bottom edge in its shown position; callers add kSlide for the
// hidden one. A view of 480 x 360 gives (0, 316, 480, 44). Without a loaded view the bounds are
// empty, and loading is not triggered from here.
QRect NotePhotoBrowser::frameForToolbar() const
{
    const QRect bounds =
        isViewLoaded() ? const_cast<NotePhotoBrowser *>(this)->view()->rect() : QRect();
    return QRect(0, bounds.height() - kToolbarHeight, bounds.width(), kToolbarHeight);
}

// Upper right corner of the page, in the content coordinates of the paging view. QRect::right() is
// one less than the true edge, hence the + 1. On page 0 of a 480 wide view the edge is 10 + 480 =
// 490, so a button 30 wide starts at 490 - 20 - 30 = 440.
QRect NotePhotoBrowser::frameForSelectedButton(QWidget *button, quint64 index) const
{
    const QRect page = frameForPageAtIndex(index);
    const QSize size = button->sizeHint();
    // No navigation bar of its own: the top edge stands for the bar's bottom.
    return QRect(page.right() + 1 - kButtonInset - size.width(), kButtonInset, size.width(),
                 size.height());
}

QRect NotePhotoBrowser::frameForPlayButton(QWidget *button, quint64 index) const
{
    const QRect page = frameForPageAtIndex(index);
    const QSize size = button->sizeHint();
    // Halves are rounded down to whole pixels: with a page at x = 10 and 480 wide, a button 65
    // wide lands at floor(10 + 207.5) = 217.
    return QRect(int(std::floor(page.x() + (page.width() - size.width()) / 2.0)),
                 int(std::floor(page.y() + (page.height() - size.height()) / 2.0)), size.width(),
                 size.height());
}

// Adds the play button for a video and the selection button if selection is on. Both are children
// of the paging view, not of the page, so they need content coordinates of their own and have to
// be moved by layoutVisiblePages() and deleted by recyclePage(). The page merely keeps the
// pointers.
void NotePhotoBrowser::addPageButtons(NotePhotoZoomingScrollView *page, quint64 index)
{
    auto picture = [](const QString &name) {
        return QIcon(QPixmap::fromImage(NotePhotoImages::imageForResourcePath(name)));
    };
    NotePhoto *photo = photoAtIndex(index);
    if (photo && photo->isVideo()) {
        auto *play = new QToolButton(m_paging);
        play->setAutoRaise(true);
        const QIcon icon = picture(QStringLiteral("PlayButtonOverlayLarge"));
        play->setIcon(icon);
        play->setIconSize(icon.availableSizes().value(0, QSize(64, 64)));
        connect(play, &QToolButton::clicked, this, [this] { playButtonTapped(); });
        const QRect frame = frameForPlayButton(play, index);
        ZoomingScrollView::setContentPosition(play, frame.topLeft());
        play->resize(frame.size());
        play->show();
        page->setPlayButton(play);
    }
    if (displaySelectionButtons) {
        auto *select = new QToolButton(m_paging);
        select->setAutoRaise(true);
        select->setCheckable(true);
        QIcon icon = picture(QStringLiteral("ImageSelectedOff"));
        const QString on = customImageSelectedIconName.isEmpty()
                               ? QStringLiteral("ImageSelectedOn")
                               : customImageSelectedIconName;
        icon.addPixmap(QPixmap::fromImage(NotePhotoImages::imageForResourcePath(on)),
                       QIcon::Normal, QIcon::On);
        select->setIcon(icon);
        select->setChecked(photoIsSelectedAtIndex(index));
        connect(select, &QToolButton::clicked, this, [this, select] {
            // The click already flipped the check state.
            select->setChecked(!select->isChecked());
            selectedButtonTapped(select);
        });
        const QRect frame = frameForSelectedButton(select, index);
        ZoomingScrollView::setContentPosition(select, frame.topLeft());
        select->resize(frame.size());
        select->show();
        page->setSelectedButton(select);
    }
}

// Flips the button and reports the new state for the page it belongs to. The page is found by its
// button, since the button carries no index and pages are reused for other indexes.
void NotePhotoBrowser::selectedButtonTapped(QAbstractButton *button)
{
    button->setChecked(!button->isChecked());
    for (NotePhotoZoomingScrollView *page : m_visible)
        if (page->selectedButton() == button) {
            // The largest quint64 stands for "no index"; nothing is reported for such a page.
            if (page->index() != std::numeric_limits<quint64>::max())
                setPhotoSelectedAtIndex(button->isChecked(), page->index());
            return;
        }
}

// Reads the selection again for the pages on screen. hideGrid() needs this because selections may
// have changed in the grid while these buttons kept their old state.
void NotePhotoBrowser::updateVisiblePageStates()
{
    for (NotePhotoZoomingScrollView *page : m_visible)
        if (auto *b = qobject_cast<QAbstractButton *>(page->selectedButton()))
            b->setChecked(photoIsSelectedAtIndex(page->index()));
}

void NotePhotoBrowser::playButtonTapped()
{
    // Videos are not played here: no video ever becomes current.
    if (m_currentVideoIndex != std::numeric_limits<quint64>::max())
        return;
}

// Goes back one step rather than closing outright when the grid is in play. A browser that began
// on the grid returns from a picture to the grid; one that began on a picture returns from the
// grid to the picture. Otherwise it ends the presentation: with a delegate, taking the browser
// away is left to the delegate.
void NotePhotoBrowser::doneButtonPressed()
{
    if (!hasDoneButton())
        return;
    if (enableGrid) {
        if (startOnGrid && !m_grid) {
            showGrid(true);
            return;
        }
        if (!startOnGrid && m_grid) {
            hideGrid();
            return;
        }
    }
    if (m_delegate)
        m_delegate->photoBrowserDidFinishModalPresentation(this);
    else
        dismissViewController(true);
}

void NotePhotoBrowser::actionButtonPressed()
{
    if (numberOfPhotos() == 0)
        return;
    // A picture still loading or failed has nothing to act on, so the delegate is not bothered.
    // The navigation bar's Share item is not disabled by updateNavigation(), which makes this
    // check necessary.
    NotePhoto *photo = photoAtIndex(m_currentPageIndex);
    if (!photo || photo->underlyingImage().isNull())
        return;
    if (m_delegate)
        m_delegate->photoBrowserActionButtonPressedForPhotoAtIndex(this, m_currentPageIndex);
    // Shows the controls and, being permanent, leaves the hide timer off, so they do not vanish
    // during the action.
    setControlsHidden(false, true, true);
}

// Shows a message box over the view and blocks the navigation bar until hideProgressHUD() or
// showProgressHUDCompleteMessage() releases it. The label is built on first use and kept; text,
// size and position are worked out anew on each call, so it is centred for the current view size.
void NotePhotoBrowser::showProgressHUDWithMessage(const QString &message)
{
    if (!m_progressHUD) {
        m_progressHUD = new QLabel(view());
        m_progressHUD->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        m_progressHUD->setWordWrap(true);
        m_progressHUD->setMinimumSize(120, 120);
        // The indeterminate indicator sits above the message.
        m_progressHUD->setContentsMargins(12, 56, 12, 12);
        m_progressHUD->setStyleSheet(QStringLiteral(
            "background: rgba(0,0,0,180); color: white; border-radius: 10px; padding: 12px;"));
        auto *busy = new QProgressBar(m_progressHUD);
        busy->setObjectName(QStringLiteral("progressIndicator"));
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedHeight(8);
    }
    ++m_progressGeneration; // a pending delayed hide no longer applies
    m_progressShown.start();
    m_progressHUD->setText(message);
    m_progressHUD->adjustSize();
    const QSize size = m_progressHUD->size().expandedTo(QSize(120, 120));
    m_progressHUD->setGeometry(QRect(view()->rect().center() - QPoint(size.width() / 2,
                                                                      size.height() / 2),
                                     size));
    // The indicator is a plain child without a layout, so its width follows the box by hand: a box
    // 120 wide gives a bar of 120 - 48 = 72, starting at 24.
    if (auto *busy = m_progressHUD->findChild<QProgressBar *>())
        busy->setGeometry(24, 28, size.width() - 48, 8);
    m_progressHUD->raise();
    m_progressHUD->show();
    setNavigationBarTakesTouches(false);
}

void NotePhotoBrowser::hideProgressHUD(bool)
{
    if (!m_progressHUD)
        return;
    // The bar accepts input again at once, even if the box stays visible a little longer.
    setNavigationBarTakesTouches(true);
    // Shown at least a second, so a quick operation does not just flash it.
    const qint64 remaining = m_progressShown.isValid() ? 1000 - m_progressShown.elapsed() : 0;
    if (remaining <= 0) {
        m_progressHUD->hide();
        return;
    }
    // The generation tells whether the box is still the one this call meant to hide. If it was
    // shown for 300 ms, the timer waits 700 ms; should another message appear in between, the
    // counter has moved on and the late hide does nothing.
    QPointer<QLabel> hud = m_progressHUD;
    const int generation = m_progressGeneration;
    QTimer::singleShot(int(remaining), m_progressHUD, [this, hud, generation] {
        if (hud && generation == m_progressGeneration)
            hud->hide();
    });
}

// Replaces the running message with a final one that goes away after 1.5 seconds. An empty message
// means there is nothing to tell, so the box is simply hidden.
void NotePhotoBrowser::showProgressHUDCompleteMessage(const QString &message)
{
    if (message.isEmpty()) {
        hideProgressHUD(true);
        return;
    }
    if (!m_progressHUD || !m_progressHUD->isVisible())
        showProgressHUDWithMessage(message);
    m_progressHUD->setText(message);
    // Needed after the call above too, because showing the box blocks the navigation bar.
    setNavigationBarTakesTouches(true);
    QPointer<QLabel> hud = m_progressHUD;
    const int generation = ++m_progressGeneration;
    QTimer::singleShot(1500, m_progressHUD, [this, hud, generation] {
        if (hud && generation == m_progressGeneration)
            hud->hide();
    });
}

// The attribute makes the bar and its children ignore the mouse without greying them. Calls must
// end with `true`, or the back and Done buttons stay dead.
void NotePhotoBrowser::setNavigationBarTakesTouches(bool on)
{
    if (NavigationController *nav = navigationController())
        nav->navigationBar()->setAttribute(Qt::WA_TransparentForMouseEvents, !on);
}

void NotePhotoBrowser::viewWillAppear(bool)
{
    const bool wasActive = m_viewIsActive;
    m_viewIsActive = true;
    makeBarItems();
    if (NavigationController *nav = navigationController()) {
        NavigationBar *bar = nav->navigationBar();
        // The bar's look is saved on the first appearance only, and only if another controller
        // lies below. When the browser reappears after something pushed on top of it, the bar
        // already wears the browser's colours, and saving those would lose the ones to restore. It
        // must also happen before the two lines below change the bar.
        if (!wasActive && nav->viewControllers().indexOf(this) > 0)
            m_savedBar = SavedBar{bar->isHidden(), bar->tintColor(), bar->barTintColor()};
        bar->show();
        bar->setBarTintColor(QlWidgetHost::shared()->defaultBookHeaderColor());
    }
    hideControlsAfterDelay();
    // A layout while out of sight may have moved the strip: back to the page that was shown.
    if (m_indexBeforeRotation && *m_indexBeforeRotation != m_currentPageIndex &&
        *m_indexBeforeRotation < numberOfPhotos())
        jumpToPageAtIndex(*m_indexBeforeRotation, false);
    m_indexBeforeRotation.reset();
}

void NotePhotoBrowser::viewWillDisappear(bool)
{
    // Remembered so that viewWillAppear() can return to this page if a layout in the meantime
    // changed it.
    m_indexBeforeRotation = m_currentPageIndex;
    NavigationController *nav = navigationController();
    // The bar is given back only when the browser has left the stack. If another controller merely
    // covers it, the saved state is kept for the real departure.
    if (nav && m_savedBar && !nav->viewControllers().contains(this)) {
        m_viewIsActive = false;
        NavigationBar *bar = nav->navigationBar();
        bar->setHidden(m_savedBar->hidden);
        bar->setTintColor(m_savedBar->tint);
        bar->setBarTintColor(m_savedBar->barTint);
        m_savedBar.reset();
        if (m_controllerBelow && m_previousBackButtonTitle)
            m_controllerBelow->navigationItem().backButtonTitle = *m_previousBackButtonTitle;
        m_previousBackButtonTitle.reset();
    }
    // Pending single-tap toggles die with the presentation.
    DelayedCall::cancelAll(this);
    setControlsHidden(false, false, true);
}

// The paging view is wider than the visible area by kPadding on either side. With a view 480 wide
// it starts at -10 and is 500 wide, so one page step is 500 and the gap between pictures lies out
// of sight while a page is at rest.
QRect NotePhotoBrowser::frameForPagingScrollView() const
{
    const QRect bounds =
        isViewLoaded() ? const_cast<NotePhotoBrowser *>(this)->view()->rect() : QRect();
    return bounds.adjusted(-kPadding, 0, kPadding, 0);
}

// Frame in content coordinates: a slot as wide as the paging view, less the padding on both sides.
// With a width of 500, page 2 starts at 2 * 500 + 10 = 1010 and is 480 wide. Scroll offsets use
// the slot's start instead, here 1000; see contentOffsetForPageAtIndex().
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

// Puts the caption at the bottom of the page, above the toolbar if there is one. The standard
// caption is measured for the page width and gets 8 extra pixels; a delegate's view keeps its own
// height. With a page 360 high and a text height of 30, the caption is 38 high and starts at 360 -
// 44 - 38 = 278.
QRect NotePhotoBrowser::frameForCaptionView(QWidget *caption, quint64 index) const
{
    const QRect page = frameForPageAtIndex(index);
    auto *cv = qobject_cast<NotePhotoCaptionView *>(caption);
    const int height =
        cv ? cv->sizeThatFits(QSize(page.width(), 0)).height() + 8 : caption->height();
    const int bottom =
        page.bottom() + 1 - (m_toolbarWanted ? kToolbarHeight : 0);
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
    // The caption and the buttons are children of the paging view and would stay on screen if only
    // the page were hidden. They belong to one photo, so they are deleted rather than reused.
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

// Keeps pages for just the indexes in sight: those scrolled out are recycled, missing ones are
// taken from the recycled list or created. It can be called at any scroll position and does
// nothing for pages already right.
void NotePhotoBrowser::tilePages()
{
    if (!m_paging)
        return;
    const quint64 count = numberOfPhotos();
    const int w = std::max(1, m_paging->width());
    const QRectF bounds = m_paging->visibleContentRect();
    // The 2 * kPadding excludes a page of which only the gap would show. With a step of 500 and
    // the offset at 0, first = floor(20 / 500) = 0 and last = floor(479 / 500) = 0, a single page.
    // Page 1 joins at offset 21, where (521 - 21) / 500 reaches 1, and page 0 goes at offset 480.
    qint64 first = qint64(std::floor((bounds.left() + 2 * kPadding) / w));
    qint64 last = qint64(std::floor((bounds.right() - 2 * kPadding - 1) / w));
    const qint64 maxIndex = qint64(count) - 1;
    // Dragging past either end gives indexes outside the range. The inner max keeps the upper
    // bound at 0 for an empty browser, as std::clamp requires the bounds to be in order.
    first = std::clamp<qint64>(first, 0, std::max<qint64>(0, maxIndex));
    last = std::clamp<qint64>(last, 0, std::max<qint64>(0, maxIndex));

    // Walks over a copy because the loop takes pages out of m_visible.
    for (NotePhotoZoomingScrollView *page : QList(m_visible)) {
        const qint64 i = qint64(page->index());
        if (i < first || i > last || count == 0) {
            m_visible.removeAll(page);
            recyclePage(page);
        }
    }
    // Two spare pages are enough for ordinary paging; more would only hold memory.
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
        addPageButtons(page, quint64(i));
    }
}

// Follows the scroll position: tiles first, then makes the page under the middle of the view the
// current one. With a step of 500 the change from page 0 to page 1 comes at offset 250, where the
// centre is at 500.
void NotePhotoBrowser::scrollViewDidScroll(ZoomingScrollView *)
{
    // During layout the content size and offset change in steps. Reacting to those would take an
    // intermediate position for the user's choice of page.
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

void NotePhotoBrowser::scrollViewWillBeginDragging(ZoomingScrollView *)
{
    setControlsHidden(true, true, false);
}

void NotePhotoBrowser::scrollViewDidEndDecelerating(ZoomingScrollView *)
{
    updateNavigation();
}

// Called when a page becomes current and after each layout. It limits memory to the current
// picture and its two neighbours, starts preloading if the current picture is there, and tells the
// delegate about a real change of page.
void NotePhotoBrowser::didStartViewingPageAtIndex(quint64 index)
{
    const quint64 count = numberOfPhotos();
    if (count == 0) {
        setControlsHidden(false, true, true);
        return;
    }
    for (qsizetype i = 0; i < m_photos.size(); ++i) {
        // For index 5 the slots 4, 5 and 6 are kept. The test index >= 1 matters because the
        // numbers are unsigned: at 0, index - 1 would wrap to a huge value and release everything.
        const bool far = (index >= 1 && quint64(i) < index - 1) || quint64(i) > index + 1;
        if (far && m_photos[i]) {
            m_photos[i]->unloadUnderlyingImage();
            // Emptying the slot also means photoAtIndex() asks the source again when the user
            // comes back.
            m_photos[i] = nullptr;
        }
    }
    NotePhoto *current = photoAtIndex(index);
    if (current && !current->underlyingImage().isNull())
        loadAdjacentPhotosIfNecessary(current);
    // Layout passes through here without changing the page; the comparison keeps the delegate from
    // hearing of the same page twice in a row.
    if (index != m_previousPageIndex) {
        if (m_delegate)
            m_delegate->photoBrowserDidDisplayPhotoAtIndex(this, index);
        m_previousPageIndex = index;
    }
    updateNavigation();
}

// Loads the pictures before and after the current one. The current picture goes first, as callers
// come here once it has its image. A neighbour's own end of load stops at the page check, so
// preloading does not spread through the whole list.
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

// Ends the path begun by a load request. A photo without a page, such as a preloaded neighbour, or
// a null one is ignored here. The image alone tells success from failure.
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

// Moves to a page; an index out of range moves nothing but still restarts the hide timer. That
// lets the callers for next and previous pass their index unchecked.
void NotePhotoBrowser::jumpToPageAtIndex(quint64 index, bool animated)
{
    if (index < numberOfPhotos() && m_paging) {
        m_paging->setContentOffset(contentOffsetForPageAtIndex(index), animated);
        // The direct call makes m_currentPageIndex right before updateNavigation() reads it. An
        // animated move arrives through scroll callbacks instead.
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

// May be called before the view exists: the index is then just stored, and reloadData() limits it
// to the real count and places the pages. An index past the end becomes the last page, so 9 with
// four pictures gives 3.
void NotePhotoBrowser::setCurrentPhotoIndex(quint64 index)
{
    const quint64 count = numberOfPhotos();
    if (count == 0)
        index = 0;
    else if (index >= count)
        index = count - 1;
    m_currentPageIndex = index;
    m_indexBeforeRotation.reset(); // the caller's choice wins
    if (isViewLoaded()) {
        jumpToPageAtIndex(index, false);
        // Before the first appearance scrollViewDidScroll() returns early, so the pages for the
        // new position are tiled here.
        if (!m_viewIsActive)
            tilePages();
    }
}

// ---- layout --------------------------------------------------------------------------------

void NotePhotoBrowser::viewWillLayoutSubviews()
{
    makeBarItems();
    // Layout requests that leave the frame unchanged are skipped, since a full layout would also
    // pull the scroll position back to the start of the current page.
    if (!m_paging || view()->geometry() == m_lastFrame)
        return;
    layoutVisiblePages();
    m_lastFrame = view()->geometry();
}

// Refits existing pages, captions and buttons to a new size while keeping the same page in view.
// The offset for a page depends on the width, so after a resize the old offset would show another
// page: page 2 is at 1000 with a step of 500, but at 1600 with 800.
void NotePhotoBrowser::layoutVisiblePages()
{
    m_performingLayout = true;
    QWidget *root = view();
    if (m_toolbar)
        m_toolbar->setGeometry(frameForToolbar().translated(0, m_controlsHidden ? kSlide : 0));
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
        if (QWidget *b = page->selectedButton())
            ZoomingScrollView::setContentPosition(
                b, frameForSelectedButton(b, page->index()).topLeft());
        if (QWidget *b = page->playButton())
            ZoomingScrollView::setContentPosition(b, frameForPlayButton(b, page->index()).topLeft());
    }
    // Zoom limits are recomputed only when the size has really changed, so another layout does not
    // disturb a picture the user has zoomed.
    if (root->rect() != m_previousLayoutBounds) {
        for (NotePhotoZoomingScrollView *page : m_visible)
            page->setMaxMinZoomScalesForCurrentBounds();
        m_previousLayoutBounds = root->rect();
    }
    m_paging->setContentOffset(contentOffsetForPageAtIndex(index));
    didStartViewingPageAtIndex(m_currentPageIndex);
    // Whatever the calls above did to the current index, layout ends on the page it began with.
    m_currentPageIndex = index;
    m_performingLayout = false;
}

// Throws away all pages, spare ones included, and tiles anew. reloadData() needs this rather than
// a refit, because existing pages may show photos that no longer match their index.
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

// Starts over with a fresh count from the source. The pictures are released while the old lists
// still hold them; then the lists get empty slots, and the current index is limited to the new
// count. With 3 pictures left, index 7 becomes 2.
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

// Lets go of the decoded pictures but not of the photo objects or their slots, so they can be
// loaded again on demand.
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

// Starts the countdown afresh; repeated calls push the hiding back. The delay is cut to whole
// seconds before conversion, so 2.5 would give 2000 ms.
void NotePhotoBrowser::hideControlsAfterDelay()
{
    // Nothing would hide: see setControlsHidden.
    if (m_controlsHidden || alwaysShowControls || m_grid || numberOfPhotos() == 0)
        return;
    cancelControlHiding();
    m_hideTimer->start(int(delayToHideElements) * 1000);
}

void NotePhotoBrowser::toggleControls()
{
    setControlsHidden(!m_controlsHidden, true, false);
}

// Shows or hides toolbar and captions together. `permanent` leaves the timer off after showing;
// otherwise the controls hide again by themselves. A request to hide is overruled when there are
// no pictures, the grid is open or the controls are to stay, so controlsToggled() reports the
// state reached, not the one asked for.
void NotePhotoBrowser::setControlsHidden(bool hidden, bool animated, bool permanent)
{
    if (numberOfPhotos() == 0 || m_grid || alwaysShowControls)
        hidden = false;
    cancelControlHiding();
    const bool wasHidden = m_controlsHidden;
    m_controlsHidden = hidden;
    const int duration = animated ? kControlsDurationMs : 0;
    if (m_toolbar && m_toolbarWanted) {
        auto *effect = static_cast<QGraphicsOpacityEffect *>(m_toolbar->graphicsEffect());
        const QRect target = frameForToolbar().translated(0, hidden ? kSlide : 0);
        if (wasHidden && !hidden && animated)
            m_toolbar->setGeometry(frameForToolbar().translated(0, kSlide)); // slides up
        // Shown even when about to hide, because the fade out has to be visible. It is hidden for
        // good when the fade ends.
        m_toolbar->show();
        if (duration == 0) {
            m_toolbar->setGeometry(target);
            effect->setOpacity(hidden ? 0.0 : 1.0);
            m_toolbar->setVisible(!hidden);
        } else {
            auto *slide = new QPropertyAnimation(m_toolbar, "geometry", m_toolbar);
            slide->setDuration(duration);
            slide->setEndValue(target);
            slide->start(QAbstractAnimation::DeleteWhenStopped);
            auto *fade = new QPropertyAnimation(effect, "opacity", effect);
            fade->setDuration(duration);
            fade->setEndValue(hidden ? 0.0 : 1.0);
            QPointer<QWidget> toolbar = m_toolbar;
            // Reads the member, not the `hidden` of this call: if the controls were toggled again
            // during the fade, the latest state wins.
            connect(fade, &QPropertyAnimation::finished, this, [this, toolbar] {
                if (toolbar)
                    toolbar->setVisible(!m_controlsHidden);
            });
            fade->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }
    for (NotePhotoZoomingScrollView *page : m_visible) {
        if (QWidget *caption = page->captionView()) {
            const QRect cf = frameForCaptionView(caption, page->index());
            ZoomingScrollView::setContentPosition(caption,
                                                  cf.topLeft() + QPoint(0, hidden ? kSlide : 0));
            caption->setVisible(!hidden);
        }
        if (QWidget *b = page->selectedButton())
            ZoomingScrollView::setContentPosition(
                b, frameForSelectedButton(b, page->index()).topLeft());
    }
    if (!permanent)
        hideControlsAfterDelay();
    emit controlsToggled(hidden);
}

// Opens the thumbnail grid over the pages, leaving the toolbar strip free at the bottom. It does
// nothing if the grid is open, not enabled, or the view is not loaded. The pages stay in place
// behind it.
void NotePhotoBrowser::showGrid(bool)
{
    if (m_grid || !enableGrid || !isViewLoaded())
        return;
    m_grid = new NotePhotoGridViewController(this, this);
    // Returns to where the grid was last scrolled. It is set before the grid's view is requested
    // and laid out, so the first layout can use it.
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
    // Both calls depend on m_grid being set: the title then describes the grid, and the controls
    // cannot be hidden.
    updateNavigation();
    setControlsHidden(false, true, true);
}

NotePhotoGridViewController *NotePhotoBrowser::gridController() const
{
    return m_grid;
}

void NotePhotoBrowser::hideGrid()
{
    if (!m_grid)
        return;
    // Read before the grid is taken apart, for the next showGrid().
    m_currentGridContentOffset = m_grid->collectionView()->contentOffset();
    NotePhotoGridViewController *grid = m_grid;
    // Cleared before the calls at the end, which check it: the title must describe the page again
    // and the hide timer may start.
    m_grid = nullptr;
    grid->willMoveToParentViewController(nullptr);
    grid->view()->hide();
    grid->removeFromParentViewController();
    // Deleted later because this may run from within one of the grid's own event handlers.
    grid->deleteLater();
    updateNavigation();
    updateVisiblePageStates();
    setControlsHidden(false, true, false);
}

// Without selection buttons the answer is false and the delegate is not asked.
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

// Brings title and buttons in line with the current page. It is called after anything that may
// affect them: page changes, ends of loads, layout, and opening or closing the grid. With the grid
// open only the title is set.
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
    // A single picture gets an empty title. Otherwise the delegate's title is used, even an empty
    // one; with no answer the position is shown, so index 2 of 12 gives "3 of 12".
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
    // The test n > 0 comes first because n - 1 would wrap around for an empty browser and leave
    // the button enabled.
    if (m_nextButton)
        m_nextButton->setEnabled(n > 0 && m_currentPageIndex < n - 1);
    if (m_actionButton) {
        NotePhoto *photo = n > 0 ? photoAtIndex(m_currentPageIndex) : nullptr;
        const bool usable = photo && !photo->underlyingImage().isNull() && !photo->isVideo();
        m_actionButton->setEnabled(usable);
        // Not just greyed: a picture that failed to load offers nothing to act on.
        m_actionButton->setIcon(usable ? m_actionButton->style()->standardIcon(QStyle::SP_ArrowUp)
                                       : QIcon());
    }
}

bool NotePhotoBrowser::isControlHidingPending() const
{
    return m_hideTimer->isActive();
}
