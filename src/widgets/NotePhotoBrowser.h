// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/ui/ViewController.h>
#include <platform/ui/ZoomingScrollView.h>

#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QRect>

#include <limits>
#include <optional>

class NotePhoto;
class NotePhotoBrowser;
class NotePhotoGridViewController;
class NotePhotoZoomingScrollView;
class QAbstractButton;
class QAction;
class QLabel;
class QTimer;
class QToolButton;
class PanGestureRecognizer;

// Data source and listener of a photo browser. The delegate owns its items; the browser
// borrows them. Optional operations have empty defaults; `providesThumbPhotos` says whether
// thumbnails (and so the grid) are available.
class NotePhotoBrowserDelegate
{
public:
    virtual ~NotePhotoBrowserDelegate() = default;
    virtual quint64 numberOfPhotosInPhotoBrowser(NotePhotoBrowser *browser) = 0;
    virtual NotePhoto *photoBrowserPhotoAtIndex(NotePhotoBrowser *browser, quint64 index) = 0;
    virtual bool providesThumbPhotos() const { return false; }
    virtual NotePhoto *photoBrowserThumbPhotoAtIndex(NotePhotoBrowser *, quint64)
    {
        return nullptr;
    }
    // Null: the browser makes a caption view from the item's caption.
    virtual QWidget *photoBrowserCaptionViewForPhotoAtIndex(NotePhotoBrowser *, quint64)
    {
        return nullptr;
    }
    virtual std::optional<QString> photoBrowserTitleForPhotoAtIndex(NotePhotoBrowser *, quint64)
    {
        return std::nullopt;
    }
    virtual void photoBrowserDidDisplayPhotoAtIndex(NotePhotoBrowser *, quint64) {}
    virtual void photoBrowserActionButtonPressedForPhotoAtIndex(NotePhotoBrowser *, quint64) {}
    virtual bool photoBrowserIsPhotoSelectedAtIndex(NotePhotoBrowser *, quint64) { return false; }
    virtual void photoBrowserPhotoAtIndexSelectedChanged(NotePhotoBrowser *, quint64, bool) {}
    virtual void photoBrowserDidFinishModalPresentation(NotePhotoBrowser *) {}
};

// Shows a list of photo items one at a time in a horizontally paging strip of zoomable pages,
// 20 points apart. Pages are reused (at most two wait for reuse); only the current picture and
// its two neighbours stay loaded. A toolbar holds the previous and next arrows; the title
// counts pages; the controls hide after a delay and a single tap toggles them.
// Main thread only.
class NotePhotoBrowser : public ViewController, private ZoomingScrollViewDelegate
{
    Q_OBJECT
public:
    static constexpr quint64 kUnknownCount = quint64(std::numeric_limits<qint64>::max());

    explicit NotePhotoBrowser(NotePhotoBrowserDelegate *delegate = nullptr,
                              QObject *parent = nullptr);
    // Items given up front; the browser takes ownership.
    explicit NotePhotoBrowser(const QList<NotePhoto *> &photos, QObject *parent = nullptr);
    ~NotePhotoBrowser() override;

    NotePhotoBrowserDelegate *delegate() const { return m_delegate; }
    void setDelegate(NotePhotoBrowserDelegate *d) { m_delegate = d; }

    bool zoomPhotosToFill = true;
    bool displayNavArrows = false;
    bool displayActionButton = true;
    bool displaySelectionButtons = false;
    bool alwaysShowControls = false;
    bool enableGrid = true;
    bool enableSwipeToDismiss = true;
    bool startOnGrid = false;
    bool autoPlayOnAppear = false;
    unsigned delayToHideElements = 5;
    // Picture of a selected page's selection button; empty: "ImageSelectedOn".
    QString customImageSelectedIconName;

    quint64 currentIndex() const { return m_currentPageIndex; }
    void reloadData();
    void setCurrentPhotoIndex(quint64 index);
    void showPreviousPhotoAnimated(bool animated);
    void showNextPhotoAnimated(bool animated);
    void jumpToPageAtIndex(quint64 index, bool animated);

    quint64 numberOfPhotos();
    NotePhoto *photoAtIndex(quint64 index);
    NotePhoto *thumbPhotoAtIndex(quint64 index);
    // The item's picture, or a null image after starting its load.
    QImage imageForPhoto(NotePhoto *photo);
    QWidget *captionViewForPhotoAtIndex(quint64 index);

    void cancelControlHiding();
    void hideControlsAfterDelay();
    void toggleControls();
    void setControlsHidden(bool hidden, bool animated, bool permanent);
    bool areControlsHidden() const { return m_controlsHidden; }
    bool isControlHidingPending() const;
    void updateNavigation();

    // Grid mode: the thumbnails cover the page strip; the grid reopens where it was left.
    void showGrid(bool animated);
    void hideGrid();
    NotePhotoGridViewController *gridController() const;
    bool photoIsSelectedAtIndex(quint64 index);
    void setPhotoSelectedAtIndex(bool selected, quint64 index);
    QToolButton *gridButton() const { return m_gridButton; }
    void updateVisiblePageStates();

    // Buttons. Done leaves grid mode first when the grid is not where the browser started,
    // else it ends the presentation; the play button has no effect (videos are not played).
    void doneButtonPressed();
    void actionButtonPressed();
    void selectedButtonTapped(QAbstractButton *button);
    void playButtonTapped();
    // The Done item, made at the first layout when the browser has no controller below it.
    QAction *doneAction() const { return m_doneAction; }
    QToolButton *actionButton() const { return m_actionButton; }

    // A vertical drag far and straight enough to end the presentation.
    static bool isDismissSwipe(QPointF translation);

    // Frames of what is laid over a page, in the paging strip's content coordinates.
    QRect frameForSelectedButton(QWidget *button, quint64 index) const;
    QRect frameForPlayButton(QWidget *button, quint64 index) const;
    QRect frameForToolbar() const;

    // A message over the browser (made on first use); the complete message hides after 1.5 s.
    void showProgressHUDWithMessage(const QString &message);
    void hideProgressHUD(bool animated);
    void showProgressHUDCompleteMessage(const QString &message);
    QLabel *progressHUD() const { return m_progressHUD; }

    // What the system's low-memory signal triggers: every picture but the one on screen goes,
    // and no page waits for reuse.
    void didReceiveMemoryWarning();
    void releaseAllUnderlyingPhotos(bool keepCurrent);

    // For the pages, the grid and tests.
    ZoomingScrollView *pagingScrollView() const { return m_paging; }
    QList<NotePhotoZoomingScrollView *> visiblePages() const;
    int recycledPageCount() const { return int(m_recycled.size()); }
    NotePhotoZoomingScrollView *pageDisplayingPhoto(NotePhoto *photo) const;
    QRect frameForPageAtIndex(quint64 index) const;
    QToolButton *previousButton() const { return m_previousButton; }
    QToolButton *nextButton() const { return m_nextButton; }
    QWidget *toolbar() const { return m_toolbar; }
    void tilePages();

signals:
    void controlsToggled(bool hidden);

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void willMoveToParentViewController(ViewController *parent) override;
    void didMoveToParentViewController(ViewController *parent) override;
    void viewWillLayoutSubviews() override;

private:
    void commonInit();
    void scrollViewDidScroll(ZoomingScrollView *) override;
    void scrollViewWillBeginDragging(ZoomingScrollView *) override;
    void scrollViewDidEndDecelerating(ZoomingScrollView *) override;
    void didStartViewingPageAtIndex(quint64 index);
    void loadAdjacentPhotosIfNecessary(NotePhoto *photo);
    void handleLoadingDidEnd(NotePhoto *photo);
    void layoutVisiblePages();
    void performLayout();
    void configurePage(NotePhotoZoomingScrollView *page, quint64 index);
    void recyclePage(NotePhotoZoomingScrollView *page);
    QPoint contentOffsetForPageAtIndex(quint64 index) const;
    QRect frameForPagingScrollView() const;
    QRect frameForCaptionView(QWidget *caption, quint64 index) const;
    void makeBarItems();
    void setNavigationBarTakesTouches(bool on);
    void addPageButtons(NotePhotoZoomingScrollView *page, quint64 index);
    bool hasDoneButton() const { return m_doneAction != nullptr; }

    NotePhotoBrowserDelegate *m_delegate = nullptr;
    quint64 m_photoCount = kUnknownCount;
    QList<QPointer<NotePhoto>> m_photos; // null: not asked for yet
    QList<QPointer<NotePhoto>> m_thumbPhotos;
    QList<NotePhoto *> m_fixedPhotos;
    QPointer<ZoomingScrollView> m_paging;   // owned by the root widget, which may go first
    QList<NotePhotoZoomingScrollView *> m_visible;
    QList<NotePhotoZoomingScrollView *> m_recycled;
    quint64 m_currentPageIndex = 0;
    quint64 m_previousPageIndex = std::numeric_limits<quint64>::max();
    QRect m_previousLayoutBounds;
    QRect m_lastFrame;
    bool m_performingLayout = false;
    bool m_viewIsActive = false;
    bool m_controlsHidden = false;
    QWidget *m_toolbar = nullptr;
    QToolButton *m_previousButton = nullptr;
    QToolButton *m_nextButton = nullptr;
    QToolButton *m_gridButton = nullptr;
    QPointer<NotePhotoGridViewController> m_grid;
    std::optional<QPointF> m_currentGridContentOffset;
    QTimer *m_hideTimer = nullptr;
    QToolButton *m_actionButton = nullptr;
    QAction *m_doneAction = nullptr;
    QLabel *m_progressHUD = nullptr;
    QElapsedTimer m_progressShown;
    int m_progressGeneration = 0;
    PanGestureRecognizer *m_dismissSwipe = nullptr;
    bool m_barItemsMade = false;
    bool m_toolbarWanted = false;
    quint64 m_currentVideoIndex = std::numeric_limits<quint64>::max();
    std::optional<quint64> m_indexBeforeRotation; // set while out of sight
    bool m_hasBelongedToViewController = false;
    // The navigation bar as the controller below left it, given back when the browser goes.
    struct SavedBar
    {
        bool hidden = false;
        QColor tint;
        QColor barTint;
    };
    std::optional<SavedBar> m_savedBar;
    // The back-button title of the controller below, as it was before the browser set its own.
    QPointer<ViewController> m_controllerBelow;
    std::optional<QString> m_previousBackButtonTitle;
};
