// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ProgressHud.h"
#include "RootKeys.h"

#include <app/DocumentHooks.h>
#include <app/HostDragDrop.h>
#include <app/QlPanes.h>

#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QMarginsF>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QThread>
#include <QVariantMap>

#include <functional>

class QlLibraryHome;
class RichRenderMap;
class RichViewController;
class QlTagChooser;
class QlWindow;
class RootTimers;
class UIKitBridgeAppDelegate;
struct LibraryScanResult;
struct Notification;

// The thread that reads document information (covers, titles, page counts) for the documents
// a scan hands it. Its work is the book-information loader's; it stops when interrupted.
class BookInfoThread final : public QThread
{
    Q_OBJECT
public:
    using Body = std::function<void(QThread *thread, const QVariantList &entries)>;
    BookInfoThread(QVariantList entries, QObject *parent = nullptr);
    const QVariantList &entries() const { return m_entries; }
    // The loader's body; empty until the book-information loader installs one.
    static Body &body();

protected:
    void run() override;

private:
    QVariantList m_entries;
};

// The root controller of a window: its view holds the library home, the study board laid over
// it (hidden until a notebook opens), a status strip along the top and the progress display.
// It turns open requests into an open notebook and document, keeps the document records in
// step with the study folder, routes key presses to the panes and keeps the library's tag.
// Main thread only.
class QlUIRootViewController final : public QlRootController,
                                     public QlRootDocumentOpening,
                                     public QlDropTarget
{
    Q_OBJECT
public:
    explicit QlUIRootViewController(UIKitBridgeAppDelegate *owner = nullptr,
                                    QObject *parent = nullptr);
    ~QlUIRootViewController() override;

    // --- Panes ---
    // The window's delegate gives the board and the document pane after making them; without
    // a delegate (tests) they are set here.
    void setPanes(QlStudyBoard *board, QlDocumentPane *documentPane);
    QlStudyBoard *fZizidozevuController() const;
    QlDocumentPane *fDetailController() const;
    QlLibraryHome *fShelfController() const { return m_home; }
    QlTagChooser *fTagsController() const { return m_tags; }
    QObject *shelfController() const override;
    QWidget *fStatusView() const { return m_status; }
    QlWindow *window() const;
    bool boardShowing() const;
    // Delayed calls go through these timers (the event loop's unless a test sets its own).
    void setTimers(RootTimers *timers);
    RootTimers &timers() const { return *m_timers; }

    // --- Keys ---
    bool canProcessKeyDown(const QString &input, int flags, bool *checked) override;
    void keyDown(const QString &input, int flags) override;
    bool keyboardShowing() const override;
    // The presses the window takes now: (input, flags) pairs.
    QList<RootKeys::Press> keyCommands();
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
    void showMigration() override {}
    void addBookCloudJudge(const QVariantMap &info) override;
    bool scanRunning() const { return m_scanRunning; }
    QSet<QString> noCloudMd5Set() const { return m_noCloudMd5Set; }
    QPointer<BookInfoThread> asyncBookInfoThread() const { return m_bookInfoThread; }
    // Tells when a scan has finished on the main thread (tests wait for it).
    void setScanFinished(std::function<void(const LibraryScanResult &)> callback)
    {
        m_scanFinished = std::move(callback);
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
    void savedb();
    void savedb_waiting();

    // --- Layout ---
    void viewWillLayoutSubviews();
    QMarginsF safeAreaInsets() const;
    void layoutLibrary() override { viewWillLayoutSubviews(); }
    void setStatusViewColor(const QColor &color) override;
    void refreshWebView(bool reload) override;

    // --- Tags ---
    QString currentTag() const override { return m_currentTag; }
    void setCurrentTag(const QString &tag);
    void refreshTagButton();
    QString tagButtonTitle() const { return m_tagButtonTitle; }
    void tagsShelf(QWidget *sender);
    QWidget *popover() const { return m_popover; }
    void dismissPopover();

    // --- Hashtags ---
    // Runs the hashtag gathering (on the document pane's queue); tests count instead.
    void setHashtagRunner(std::function<void()> runner) { m_hashtagRunner = std::move(runner); }

    // --- Rich-note pages ---
    // The window's renderings of rich comments, by request key ("RenderRichView").
    RichRenderMap *htmlRenderMap();
    // The page panel on screen ("OpenRichView" / "CloseRichView"), or null.
    RichViewController *richViewController() const;
    void openRichView(const QVariantMap &info);
    void closeRichView();

    // --- Drops ---
    QlDropTarget *checkDragging(const QVariantMap &info) override;
    void exitDragging(const QVariantMap &info) override;
    bool performDragOperation(const QVariantMap &info) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void viewDidLoad();
    void registerObservers();
    void registerRichViewObservers();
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
    void scanFinished(const LibraryScanResult &result);
    void startBookInfo(const QVariantList &entries);
    void stopBookInfo();
    void delayiCloudJudge();
    void showPopover(QWidget *content, const QRect &anchor, const QSize &size);
    bool handleKeyEvent(QObject *watched, QEvent *event);
    QWidget *defaultHudView() const;

    QPointer<UIKitBridgeAppDelegate> m_owner;
    QPointer<QlStudyBoard> m_board;
    QPointer<QlDocumentPane> m_detail;
    QlLibraryHome *m_home = nullptr;
    QlTagChooser *m_tags = nullptr;
    QWidget *m_status = nullptr;
    QPointer<QWidget> m_popover;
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
    bool m_lockiCloudJudge = false;
    bool m_scanRunning = false;
    bool m_scanAgain = false;
    bool m_scanAgainBackground = false;
    QPointer<BookInfoThread> m_bookInfoThread;
    std::function<void(const LibraryScanResult &)> m_scanFinished;
    std::function<void()> m_hashtagRunner;
    RichRenderMap *m_htmlRenderMap = nullptr;
    QPointer<QObject> m_richViewController; // a RichViewController
};

// Installs the root controller's maker into the shell's pane factory.
void installRootWindowMakers();
