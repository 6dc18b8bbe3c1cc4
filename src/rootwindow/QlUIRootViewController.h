// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ProgressHud.h"
#include "RootKeyValues.h"
#include "RootKeys.h"
#include "StorageCleanup.h"

#include <app/DocumentHooks.h>
#include <app/HostDragDrop.h>
#include <app/QlPanes.h>
#include <library/QlShelfHost.h>
#include <platform/web/WebBrowsing.h>

#include <QDateTime>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QMarginsF>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QSet>
#include <QThread>
#include <QVariantMap>

#include <functional>
#include <memory>

class BubbleTooltipView;
class HomePage;
class QlUIBookShelfViewController;
class QPushButton;
class RichRenderMap;
class RichViewController;
class QlTagChooser;
class QlWindow;
class RootTimers;
class UIKitBridgeAppDelegate;
struct LibraryScanResult;
struct Notification;

// The thread that reads document information (covers, titles, authors) for the documents a
// scan hands it, one after another, and hands each finding to the main thread (infoRead). It
// stops between documents when interrupted, never inside one.
class BookInfoThread final : public QThread
{
    Q_OBJECT
public:
    using Body = std::function<void(QThread *thread, const QVariantList &entries)>;
    BookInfoThread(QVariantList entries, QObject *parent = nullptr);
    const QVariantList &entries() const { return m_entries; }
    // The folder EPUBs are unpacked in (its "EPubCacheFiles").
    void setTempPath(const QString &path) { m_tempPath = path; }
    // Replaces the reading of the files (tests); empty: BookInfo::read of each entry.
    static Body &body();

signals:
    void infoRead(const QVariantMap &info);

protected:
    void run() override;

private:
    QVariantList m_entries;
    QString m_tempPath;
};

// The root controller of a window: its view holds the library home, the study board laid over
// it (hidden until a notebook opens), a status strip along the top and the progress display.
// It turns open requests into an open notebook and document, keeps the document records in
// step with the study folder, routes key presses to the panes and keeps the library's tag.
// Main thread only.
class QlUIRootViewController final : public QlRootController,
                                     public QlRootDocumentOpening,
                                     public QlDropTarget,
                                     public WebDownloadObserver,
                                     public QlShelfHost
{
    Q_OBJECT
public:
    explicit QlUIRootViewController(UIKitBridgeAppDelegate *owner = nullptr,
                                    QObject *parent = nullptr);
    ~QlUIRootViewController() override;

    // The note-service panel the export and import commands open ("EvernoteExportSelect" with
    // the export options; "BookImportFromEvernote" importing notes as a book): its root widget,
    // owning its controllers. Installed by the note-service library; unset: not available.
    using NoteServicePanel = std::function<QWidget *(const QVariantMap &info, bool importBook)>;
    static void setNoteServicePanel(NoteServicePanel panel);

    // --- Panes ---
    // The window's delegate gives the board and the document pane after making them; without
    // a delegate (tests) they are set here.
    void setPanes(QlStudyBoard *board, QlDocumentPane *documentPane);
    QlStudyBoard *fZizidozevuController() const;
    QlDocumentPane *fDetailController() const;
    // The same once made, without making them (the window makes them when first needed): for
    // questions a pane not made yet answers by itself, as one hidden and empty.
    QlStudyBoard *madeStudyBoard() const;
    QlDocumentPane *madeDocumentPane() const;
    QlUIBookShelfViewController *fShelfController() const { return m_home; }
    QlTagChooser *fTagsController() const { return m_tags; }
    QObject *shelfController() const override;
    QWidget *fStatusView() const { return m_status; }
    QWidget *fStatusViewBottom() const { return m_statusBottom; }
    QWidget *fStatusViewLeft() const { return m_statusLeft; }
    QWidget *fStatusViewRight() const { return m_statusRight; }
    QlWindow *window() const;
    bool boardShowing() const;
    // Delayed calls go through these timers (the event loop's unless a test sets its own).
    void setTimers(RootTimers *timers);
    RootTimers &timers() const { return *m_timers; }

    // --- The library home ---
    bool libraryContinueUserActivity(const QlUserActivity &activity) override;
    void processShareNotebook(const QString &messageBody, const QString &address) override;
    int homeIndex() const override;
    void goBook() override;
    void goNoteBook() override;
    void goDeck() override;
    QlStudyBoard *shelfStudyBoard() const override { return fZizidozevuController(); }
    QlStudyBoard *shelfStudyBoardIfMade() const override { return madeStudyBoard(); }
    QString shelfCurrentTag() const override { return m_currentTag; }
    void shelfSetCurrentTag(const QString &tag) override { setCurrentTag(tag); }
    void shelfOpen(const QVariantMap &request) override { delayOpenBook(request); }
    void shelfShowTags(QWidget *anchor) override { tagsShelf(anchor); }
    void shelfAddBook(QWidget *anchor) override { addBook(anchor); }
    void shelfScan() override { populate(true); }
    void shelfWait(const QString &text) override { waitHUD(view(), false, text); }
    void shelfStopWait() override { stopWaitHUD(); }
    void shelfDismissPresented() override { dismissModalViewController(); }
    QString shelfReaderTopic() const override;
    void shelfUpdateTags() override;

    // --- Keys ---
    bool canProcessKeyDown(const QString &input, int flags, bool *checked) override;
    void keyDown(const QString &input, int flags) override;
    QKeySequence keysOfCommand(const QString &command) const override;
    bool keyboardShowing() const override;
    // The presses the window takes now: (input, flags) pairs.
    QList<RootKeys::Press> keyCommands();
    // A side note's comment, the side column's note editor, a map node's or an outline row's
    // title is being written: the page, arrow and zoom keys stay with it.
    bool textOrInkEntering() const;
    bool lockKeyboard() const { return m_lockKeyboard; }
    bool lockKeyprocess() const { return m_lockKeyprocess; }
    void setLockKeyprocess(bool on) { setLockKeyprocess(on, 0); }
    void setLockKeyprocess(bool on, double delay);
    // The translation state of the window now.
    RootKeys::State keyState() const;
    bool isDestructiveCommand(const QString &command) const override;

    // --- Opening documents and notebooks ---
    void delayOpenBook(const QVariantMap &request) override;
    void openBook(const QVariantMap &request);
    bool openPending() const;

    // --- Library scan ---
    void delayPopulate() override;
    void populate() override { populate(false); }
    void populate(bool background);
    // Once, where the earlier major version is installed: a second after the start, while the
    // library shows, a bubble at the library's More button points to the migration.
    void showMigration() override;
    void addBookCloudJudge(const QVariantMap &info) override;
    bool scanRunning() const { return m_scanRunning; }
    QSet<QString> noCloudMd5Set() const { return m_noCloudMd5Set; }
    QPointer<BookInfoThread> asyncBookInfoThread() const { return m_bookInfoThread; }
    // --- Documents-folder watch and book information ---
    // A change in the documents folder: a rescan 5 s after the last one (none in the first
    // 5 s of the window), a save 10 s after it.
    void msgPopulate();
    QString watchedFolder() const;
    // Main thread: the information thread's findings stored in the records.
    void loadPdfInfo(const QVariantMap &info);
    void loadEpubInfo(const QVariantMap &info);
    const QVariantList &coverLoadQueue() const { return m_coverLoadQueue; }
    bool inLoadingThumbnail() const { return m_inLoadingThumbnail; }
    // Tells when the information thread has ended (tests wait for it).
    void setBookInfoFinished(std::function<void()> callback)
    {
        m_bookInfoFinished = std::move(callback);
    }
    // Tells when a scan has finished on the main thread (tests wait for it).
    void setScanFinished(std::function<void(const LibraryScanResult &)> callback)
    {
        m_scanFinished = std::move(callback);
    }

    // --- Storage cleanup ---
    // Sweeps the caches (with `caches`) and left-over files on the fast background queue,
    // repairs missing media files from their cached copies, then shows the freed total.
    void clearTempStorage(bool caches = true);
    void clearOCRBuffer();
    // Removes the entries of "Inbox" not beginning with "." that are there now, 300 s later.
    void clearInbox() override;
    void setCleanupFinished(std::function<void(qint64 freed)> callback)
    {
        m_cleanupFinished = std::move(callback);
    }

    // --- Progress displays ---
    void showHUD(const QString &message, const QString &detail, const QImage &image,
                 const QRect &frame, double duration, double opacity, const QFont *font,
                 QWidget *view);
    void waitHUD(QWidget *view, bool userInteractionEnabled, const QString &text);
    void stopWaitHUD();
    ProgressHud *HUD() const { return m_hud; }
    ProgressHud *lastShownHUD() const { return m_lastShown; }
    bool lockWaitHUD() const { return m_lockWaitHUD; }
    void setDisableWaitHUD(bool on) { m_disableWaitHUD = on; }
    // A notebooks offer of the window's sharing is being fetched (the wait display is off then).
    bool transferringSharedNotebooks() const;
    void savedb();
    void savedb_waiting();

    // --- Layout ---
    void viewWillLayoutSubviews();
    QMarginsF safeAreaInsets() const;
    void layoutLibrary() override { viewWillLayoutSubviews(); }
    void setStatusViewColor(const QColor &color) override;
    void setStatusViewColors(const QColor &top, const QColor &bottom, const QColor &left,
                             const QColor &right) override;
    void refreshWebView(bool reload) override;

    // --- Tags ---
    QString currentTag() const override { return m_currentTag; }
    void setCurrentTag(const QString &tag);
    void refreshTagButton();
    QString tagButtonTitle() const { return m_tagButtonTitle; }
    void tagsShelf(QWidget *sender);
    QWidget *popover() const { return m_popover; }
    // The note-service panel shows its notebook chooser in the root's popover.
    bool noteServiceChooserShown() const;
    void dismissPopover();

    // --- Library import menu and user guide ---
    // The import menu the window's delegate gives (borrowed; it outlives its popover). Unless
    // one was given, the window's own is made the first time it is asked for: a start does not
    // build a popover's content it may never show.
    void setFileImport(QlUIViewController *menu)
    {
        m_fileImport = menu;
        m_fileImportGiven = true;
    }
    QlUIViewController *fFileImport();
    // Shows the import menu as the root's popover, 300 x 240 below the anchor; without an
    // import menu the popover says importing is not available.
    void addBook(QWidget *anchor);
    // The library home opens its user guide; a home without one says so (and the menu item
    // stays disabled).
    void userManual(QObject *sender) override;
    bool hasUserManual() const override;

    // --- Hashtags ---
    // Runs the hashtag gathering (on the document pane's queue); tests count instead.
    void setHashtagRunner(std::function<void()> runner) { m_hashtagRunner = std::move(runner); }

    // --- Web browser and web documents ---
    // "WebDownload": the in-app browser, full size ("Web2Doc"), docked at the right edge or
    // floating; a browser that is not available says so.
    void webDownload(const QVariantMap &info);
    void stopWebDownload(const QVariantMap &info);
    void delayClearDownload();
    InAppBrowser *webDownloadController() const;
    bool browserOnScreen() const;
    QWidget *browserPageOnScreen() const override;
    bool webViewWillDownloadFile(QObject *sender, const QString &bookmd5) override;
    void webViewDownloadOK(QObject *sender, const QString &bookmd5) override;
    // The next web address the share extension saved becomes a PDF document; the next one
    // follows once it is stored. One chain at a time.
    void webBookFromExtension();
    bool webChainRunning() const { return m_webChainRunning; }
    // "LoadWebThumb": a 240 x 120 picture of a web page for the waiting operation (its
    // setThumbImage), loaded off screen; only web addresses (others get an empty picture).
    void loadWebThumb(const QVariantMap &info);
    void captureWebThumb(const QVariantMap &info);
    int webThumbsLoading() const { return int(m_webThumbs.size()); }
    // Refreshes the library home 0.05 s later; calls meanwhile give one refresh. The home is
    // kept current behind the board too, so it is ready when the user goes back.
    void refreshWebView();
    QString webViewURL() const { return m_webViewURL; }

    // --- Home web view ---
    // The window's home web view: our home, shelf and nearby-device pages and the paired
    // device's home page. Made on first use (a web view starts a web process) and shown over
    // the library with its Close button while asked for.
    HomePage *fWebView();
    QWidget *homeWebViewIfMade() const;
    // "ShowHomeWebView" {"friends": the paired device's page instead of our home}.
    void showHomeWebView(bool friends);
    // "HideHomeWebView", the Close button, and opening a document from the page.
    void hideHomeWebView();
    bool homeWebViewShown() const;

    // --- Summary panel ---
    // "BookSummary": the summary over the board's notebook pane, sliding up; its expand
    // button toggles between the notebook pane and the whole board.
    void bookSummary(const QVariantMap &info);
    void stopBookSummary(bool force);
    void expandSummary();
    QWidget *summaryPanel() const { return m_summaryPanel; }
    // The page that explains notebook migration ("MigrateNotebookGuide"), shown modally.
    void migrateNotebookGuide();
    // Closes what the root shows modally.
    void dismissModalViewController() override;
    // Shows a page modally over the window as the root's presented screen (one at a time:
    // an earlier one closes).
    void presentModalViewController(QWidget *page) override;
    // Closes the popover and presents the video guide beside its player.
    bool videoUserGuide() override;
    // With no document ever added, the library shows its documents with a tip at the add
    // button; then the presented screen closes.
    void endWalkThrough() override;
    QWidget *walkThroughTip() const { return m_walkThroughTip; }
    QWidget *migrationTip() const { return m_migrationTip; }
    QWidget *presentedView() const { return m_presented; }
    // The small entries: the preferences, the guided tour.
    void setting();
    void startWalkThrough();
    // The first start of the installation: the guide, and the start remembered for later ones.
    void logAppStarted();
    QRectF summaryPaneRect() const;
    QRectF summaryBoardRect() const;

    // --- Rich-note pages ---
    // The window's renderings of rich comments, by request key ("RenderRichView").
    RichRenderMap *htmlRenderMap();
    // The page panel on screen ("OpenRichView" / "CloseRichView"), or null.
    RichViewController *richViewController() const;
    void openRichView(const QVariantMap &info);
    void closeRichView();

    // --- Drops ---
    // The pane under the pointer: the study board's answer while it shows, else the library
    // home's. The root itself never takes a drop.
    QlDropTarget *checkDragging(const QVariantMap &info) override;
    void exitDragging(const QVariantMap &info) override;
    bool performDragOperation(const QVariantMap &info) override;

    // --- Dragging between panes ---
    // "CreateDraggingAtPoint": the badge the user carries to the pane that should take what
    // the sender put on the pasteboard.
    void createDraggingAtPoint(const QVariantMap &info);
    void removeDragging();
    QWidget *draggingView() const;
    QlDropTarget *currentDragging() const { return m_currentDragging; }
    QVariant draggingContext() const { return m_draggingContext; }
    // The root's pan, in the root view's coordinates (`start`: where it was pressed). Mouse
    // presses on the badge or on a mini map's title or corner start one; tests drive it too.
    enum class PanState { Began, Changed, Ended, Cancelled };
    bool panShouldBegin(const QPointF &start);
    void handleDragging(PanState state, const QPointF &location, const QPointF &start);
    bool draggingFloatPos() const { return m_draggingFloatPos; }
    bool draggingFloatSize() const { return m_draggingFloatSize; }
    bool draggingDraft() const { return m_draggingDraft; }

    // Another device changed the account's synchronised keys: the root orders and hidden
    // documents go into the defaults, the tag tree reads its root order again.
    void updateKVStoreItems(const Notification &n);
    void delayUpdateTagRootLinks();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void viewDidLoad();
    void registerObservers();
    RootKeyValues::Target keyValuesTarget();
    void registerRichViewObservers();
    void registerDraggingObservers();
    void registerWebObservers();
    void registerSummaryObservers();
    void outputWebThumb(QWidget *web);
    bool ownWindow(const Notification &n) const;
    void refreshTheme();
    void onPopulateShelf(const Notification &n);
    void onUpdateBooks(const Notification &n);
    void onShowHUD(const Notification &n);
    void onWaitHUD(const Notification &n);
    void onStopWaitHUD(const Notification &n);
    void onSwitchTag(const Notification &n);
    void onShelfEditTags(const Notification &n);
    void onUpdateHashtags(const Notification &n);
    void delayUpdateHashTag();
    // "UpgradeComments": rebuilds the media lists of notes with paint or audio comments.
    void onUpgradeComments(const Notification &n);
    void delayUpgradeComments();
    void scanFinished(const LibraryScanResult &result);
    // After a scan: the document the board waits for, found now, opens.
    void openAppearedDocument(const LibraryScanResult &result);
    void startBookInfo(const QVariantList &entries);
    void stopBookInfo();
    void monitorDocDir();
    StorageCleanup::Folders cleanupFolders() const;
    void showFreedSpace(qint64 bytes);
    void holdTip(BubbleTooltipView *tip);
    void refreshLoadingTimer();
    void finishLoadingThumbnail(const QImage &image);
    void storeBookInfo(const QString &md5, const QImage &thumbnail, const QVariantMap &info,
                       bool setAuthor);
    void delayiCloudJudge();
    // followContent: the popover takes the content's size hint, and takes it again whenever
    // the content asks for another size; `size` serves until it gives one.
    void showPopover(QWidget *content, const QRect &anchor, const QSize &size,
                     const QString &accessibleName, bool followContent = false);
    bool handleKeyEvent(QObject *watched, QEvent *event);
    // A page, arrow or zoom press the window leaves alone while text or ink is entered.
    bool pagingKeyHeldBack(const RootKeys::Press &press) const;
    // A single key (Shift at most) pressed while a popover over the board has the keys.
    bool popoverKeepsKey(const RootKeys::Press &press) const;
    // Tab or Shift+Tab pressed on a control Tab reaches, outside the map and the outline.
    bool tabMovesFocus(const RootKeys::Press &press) const;
    bool sideNotesReviewing() const;
    // The document pane's list of the document's notebooks shows.
    bool notebookSwitcherShown() const;
    // The cloud sync is used and its account signed in.
    bool cloudSyncSignedIn() const;
    // Gives the summary's view back to its pane before `panel` goes, so it outlives the panel.
    void releaseSummaryView(QWidget *panel);
    bool handlePointerEvent(QObject *watched, QEvent *event);
    QVariantMap dragInfo(const QPointF &location) const;
    QWidget *miniMap(bool draft) const;
    void saveMiniMapFrame(bool draft);
    QWidget *defaultHudView() const;
    // Where a message shows: the given host, else the poster's own panel on top, else the window.
    QWidget *messageHost(const QObject *poster, QWidget *host) const;

    QPointer<UIKitBridgeAppDelegate> m_owner;
    QPointer<QlStudyBoard> m_board;
    QPointer<QlDocumentPane> m_detail;
    QlUIBookShelfViewController *m_home = nullptr;
    QlTagChooser *m_tags = nullptr;
    QWidget *m_status = nullptr;
    QWidget *m_statusBottom = nullptr;
    QWidget *m_statusLeft = nullptr;
    QWidget *m_statusRight = nullptr;
    QPointer<QWidget> m_popover;
    // Where the keys were when the popover showed.
    QPointer<QWidget> m_popoverReturnFocus;
    QPointer<QWidget> m_noteServicePanel;
    // The summary's own view while a panel shows it, and where it lived before.
    QPointer<QWidget> m_summaryView;
    QPointer<QWidget> m_summaryViewHome;
    QPointer<QlUIViewController> m_fileImport;
    bool m_fileImportGiven = false;
    QPointer<ProgressHud> m_hud;
    QPointer<ProgressHud> m_lastShown;
    RootTimers *m_timers = nullptr;

    QDateTime m_appStartTime;
    QRect m_lastLayoutRect;
    bool m_lockKeyboard = false;
    bool m_lockKeyprocess = false;
    bool m_lockWaitHUD = false;
    bool m_disableWaitHUD = false;
    bool m_overridden = false;
    QString m_currentTag;
    QString m_tagButtonTitle;
    QSet<QString> m_noCloudMd5Set;
    QVariantList m_iCloudJudgeSet;
    bool m_lockiCloudJudge = false; // the upload question is on screen
    bool m_scanRunning = false;
    bool m_scanAgain = false;
    bool m_scanAgainBackground = false;
    QPointer<BookInfoThread> m_bookInfoThread;
    QObject *m_docWatch = nullptr; // a QFileSystemWatcher
    QVariantList m_coverLoadQueue;
    bool m_inLoadingThumbnail = false;
    std::function<void()> m_bookInfoFinished;
    std::function<void(qint64)> m_cleanupFinished;
    std::function<void(const LibraryScanResult &)> m_scanFinished;
    std::function<void()> m_hashtagRunner;
    RichRenderMap *m_htmlRenderMap = nullptr;
    QPointer<QObject> m_richViewController; // a RichViewController
    std::unique_ptr<InAppBrowser> m_browser;
    std::unique_ptr<WebPageToPdf> m_pageToPdf;
    bool m_webChainRunning = false;
    QString m_webViewURL;
    bool m_listHomePage = false;
    QHash<QWidget *, QPointer<QObject>> m_webThumbs; // thumbnail view → operation
    QPointer<QObject> m_homeWebPage; // the library's home web page, when it has one
    QPointer<QWidget> m_webView;
    HomePage *m_homePage = nullptr; // goes with m_webView
    QPointer<QPushButton> m_webViewClose;
    QPointer<QWidget> m_summaryPanel;
    QPointer<QWidget> m_presented;
    QPointer<QWidget> m_walkThroughTip;
    QPointer<QWidget> m_migrationTip;
    QPointer<QWidget> m_heldTip; // the tip shown while the window has no notebook pane
    QPointer<QObject> m_summaryController;
    QPointer<QWidget> m_draggingView;
    QlDropTarget *m_currentDragging = nullptr;
    QPointer<QObject> m_currentDraggingObject; // the target as an object, to see it go
    bool m_draggingFromWeb = false;
    QVariant m_draggingContext;
    QPointF m_startDraggingOffset;
    bool m_draggingFloatPos = false;
    bool m_draggingFloatSize = false;
    bool m_draggingDraft = false;
    // The pointer press that may become a pan, in root-view coordinates.
    enum class PanKind { None, Badge, MiniMap };
    PanKind m_panKind = PanKind::None;
    bool m_panStarted = false;
    QPointF m_panStart;
};

// Installs the root controller's maker into the shell's pane factory.
void installRootWindowMakers();
