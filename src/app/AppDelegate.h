// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "PasswordMap.h"
#include "QlTheme.h"
#include "QlWindow.h"
#include "UIKitBridgeAppDelegate.h"

#include <platform/foundation/Result.h>

#include <QColor>
#include <QDialog>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

struct Notification;
struct QlUserActivity;
class AnalyticsClient;
class AppPrompts;
class AsyncTaskManager;
class NotebookStoreFiles;
class QAction;
class QDialog;
class QMenu;
class QlDocumentPane;
class QlModelTool;
class QlUndoManager;
class QlRootController;
class QlStudyBoard;
class QlWindow;
class StoreOpeningAside;
class SyncServices;
class SystemAppearance;
class UIKitBridgeAppDelegate;
class UserDefaults;
class QWidget;
class Reachability;
namespace store {
class Context;
class Store;
class UndoManager;
} // namespace store

// What the application delegate is built with. Tests give a private defaults file and folders,
// scripted prompts, a fixed appearance and a settable clock; the executable takes the defaults.
struct AppEnvironment
{
    UserDefaults *defaults = nullptr;             // nullptr: the standard suite
    UserDefaults *groupDefaults = nullptr;        // nullptr: the app-group suite
    QString dbFolder;                             // empty: $XDG_DATA_HOME/Ambrel.CorvanelleMac
    QString documentPath;                         // empty: <dbFolder default>/Documents
    QString earlierDocumentPath;                  // empty: ~/Documents (earlier builds' library)
    std::shared_ptr<AppPrompts> prompts;          // nullptr: message boxes
    std::shared_ptr<SystemAppearance> appearance; // nullptr: the desktop portal
    std::shared_ptr<AnalyticsClient> analytics;   // nullptr: the facade that records nothing
    std::function<QDateTime()> clock;             // nullptr: the system clock
    QString timeZoneId;                           // empty: the system's
    bool createFirstWindow = true;
    // The first window is built once the event loop runs; a fixed wait before it only delayed
    // the window (a tenth of a second of every start).
    int firstWindowDelayMs = 0;
    // Ends the process after a restart request (defragmentation); tests record the call.
    std::function<void(int)> exitProcess;
};

// The process-wide application delegate: start-up and termination, the notebook database's
// store and contexts, the registry of windows and their services, themes, menu commands,
// coalesced refreshes and HUD requests. Reached through sharedInstance(), which is set when it
// is made and cleared when it ends. Everything runs on the main thread unless a method says
// otherwise.
class AppDelegate final : public QObject
{
    Q_OBJECT
public:
    explicit AppDelegate(AppEnvironment environment = {}, QObject *parent = nullptr);
    ~AppDelegate() override;

    static AppDelegate *sharedInstance();
    static QString bundleName() { return QStringLiteral("Corvanelle"); }

    // --- Start-up and termination ---
    // The steps before and after launching finished, in order. applicationDidFinishLaunching()
    // answers false when the user chose to quit because the database cannot be opened.
    void applicationWillFinishLaunching();
    bool applicationDidFinishLaunching();
    enum class TerminateReply { Now, Cancel };
    TerminateReply applicationShouldTerminate();
    void applicationWillTerminate();
    // Asks to quit (the Quit command, the last window closing): terminates when allowed.
    void requestQuit();
    // Ends the application the way Quit does, without asking anything: a kill, an interrupt
    // or the desktop session ending. Saves, clears the running flag and leaves the event loop;
    // does nothing once termination has begun.
    void quitFromOutside();
    // The desktop session is about to end: saves what Quit would, keeps running (the session
    // may still be cancelled; its end then quits through quitFromOutside()).
    void commitSessionData();
    void applicationDidBecomeActive();
    // Posts "WebBookFromExtension" to the active window's root controller when the hand-over
    // list of shared web pages holds an entry (it does not change the list).
    void lookForSharedWebPages();
    void applicationWillResignActive();

    bool appStarted() const { return m_appStarted; }
    bool lastRunning() const { return m_lastRunning; }
    void setLastRunning(bool on) { m_lastRunning = on; }
    bool spacePressed() const { return m_spacePressed; }
    void setSpacePressed(bool on) { m_spacePressed = on; }
    QDateTime now() const;
    double timerIntervalFromLastTouch() const;

    // --- Notebook database ---
    QString dbPath() const;
    QString applicationDocumentsDirectory() const { return dbPath(); }
    // The store; opened on first use (swaps first). nullptr after a failure, and the next use
    // tries again.
    std::shared_ptr<store::Store> persistentStoreCoordinator();
    // The main context (main thread); nullptr while the store cannot be opened.
    store::Context *managedObjectContext();
    // The main context if it exists, without trying to open the store.
    store::Context *existingMainContext() const;
    // The main context on the main thread, the calling thread's own context elsewhere. Any thread.
    store::Context *managedObjectContextAsync();
    store::Context *managedObjectContextEvernote() { return managedObjectContextAsync(); }
    // Commits the main context; a failed save keeps the changes for another try and, when
    // `tellOnFailure`, is shown. Answers whether everything is stored (true with nothing to
    // save, false while the store cannot be reached).
    bool saveAction(bool tellOnFailure = true);
    // Asks, then writes a compacted copy that replaces the store at the next start.
    void defragment();
    int syncMode() const { return m_syncMode; }
    void setSyncMode(int mode);
    bool autoSync() const { return m_autoSync; }
    void setAutoSync(bool on);
    // The last error of opening the store, empty when it opened.
    QString storeError() const { return m_storeError; }

    // --- Settings and service accessors ---
    UserDefaults *defaults() const { return m_defaults; }
    UserDefaults *groupDefaults() const { return m_groupDefaults; }
    // The application's own folders (AppFolders): the library's documents, the caches and the
    // private temporary folder (empty when none can be made).
    QString documentPath() const;
    QString cachePath() const;
    QString tempPath() const;
    QString appGroupContainer() const;
    bool uppercaseTitle() const { return m_uppercaseTitle; }
    void rawSetUppercaseTitle(bool on);
    bool useiCloud() const { return m_useiCloud; }
    // Stream mode: project packages with their own stores (the setting "quillon_streammode",
    // off by default). Each window reads it when it starts.
    bool isStream() const;
    bool metalSupported() const { return m_metalSupported; }
    void setMetalSupported(bool on);
    // The run's choice as launch reads it from the setting, for a host that starts no launch.
    void rawSetMetalSupported(bool on) { m_metalSupported = on; }
    bool pdfRendering() const { return m_pdfRendering; }
    void setPdfRendering(bool on) { m_pdfRendering = on; }
    bool inRunLoop() const { return m_inRunLoop; }
    void setInRunLoop(bool on) { m_inRunLoop = on; }
    bool disableMargin() const { return m_disableMargin; }
    void setDisableMargin(bool on) { m_disableMargin = on; }
    bool safeMem() const { return true; }
    bool sketchEnabled() const { return false; }
    void rawSetSketchEnabled(bool) {}
    int osType() const { return 2; }
    void runGC() {}
    // Modifier keys of the event being handled (Control stands for Command here).
    static bool shiftPressed();
    static bool ctrlPressed();
    static bool optionPressed();
    static bool cmdPressed();
    bool appInBackground(QlWindow *window);
    bool appInActive(QlWindow *window) { return appInBackground(window); }
    QDateTime lastResignDate() const { return m_lastResignDate; }
    QList<QlWindow *> windowsInActive() const;
    AppPrompts *prompts() const { return m_prompts.get(); }
    AnalyticsClient &analytics() const { return *m_analytics; }
    SyncServices &syncServices() const { return *m_sync; }
    // The note-service sync replaces the stand-in at start-up.
    void setSyncServices(std::unique_ptr<SyncServices> services);
    AsyncTaskManager *asyncTaskManager() const { return m_taskManagers[0].get(); }
    AsyncTaskManager *asyncTaskManagerFast() const { return m_taskManagers[1].get(); }
    AsyncTaskManager *asyncTaskManagerMetal0() const { return m_taskManagers[2].get(); }
    AsyncTaskManager *asyncTaskManagerInit() const { return m_taskManagers[3].get(); }
    // Document passwords by file path (locked: the engine asks from worker threads too).
    PasswordMap &passMap() { return PasswordMap::shared(); }
    QString GetUUID() const;

    // --- Window registry ---
    void sceneDidStart(UIKitBridgeAppDelegate *delegate);
    void sceneDidEnd(UIKitBridgeAppDelegate *delegate);
    // Opens a further window (a scene of its own).
    UIKitBridgeAppDelegate *openNewWindow();
    UIKitBridgeAppDelegate *uikitBridgeApp() const { return m_mainDelegate; }
    UIKitBridgeAppDelegate *activeDelegate() const { return m_activeDelegate; }
    QList<UIKitBridgeAppDelegate *> delegateSet() const { return m_delegates; }
    // The delegate of a window; nullptr or a window no delegate owns means the active one.
    UIKitBridgeAppDelegate *sceneDelegateFromWindow(const QObject *window) const;
    QlRootController *rootViewController(const QObject *window) const;
    QWidget *rootView(const QObject *window) const;
    QlDocumentPane *readerViewController(const QObject *window) const;
    QlStudyBoard *zizidozevuController(const QObject *window) const;
    // The same once the window has made them, without making them.
    QlDocumentPane *madeReaderViewController(const QObject *window) const;
    QlStudyBoard *madeZizidozevuController(const QObject *window) const;
    QObject *bookshelfController(const QObject *window) const;
    QObject *bookViewController(const QObject *window) const;
    QObject *suggestionController(const QObject *window) const;
    std::shared_ptr<QlModelTool> dbTool(const QObject *window) const;
    // The shared undo manager: there is one notebook database for every window.
    QlUndoManager *undoManager(const QObject *window) const;
    // In stream mode the window's open package: its store's folder, and the folder its
    // documents lie in (the documents folder while none is open).
    QString storePath(const QObject *window) const;
    QString studyPath(const QObject *window) const;
    QString currentTag(const QObject *window) const;
    // The main window's services (not the active window's).
    QlRootController *rootViewController() const;
    QlDocumentPane *readerViewController() const;
    QlStudyBoard *zizidozevuController() const;
    // The active window: the active delegate's, else any open one's, else the main one's.
    QlWindow *window() const;
    bool notePopup() const;
    bool hasShelf() const;
    QlWindow *windowFromRootViewController(const QlRootController *controller) const;
    void activateWindow(QlWindow *window);
    void pushActiveWindow(QlWindow *window);
    void popActiveWindow();
    void goRootHome(const QVariant &object, QlWindow *window);
    void goRootInner(const QVariant &object, QlWindow *window);
    // Main-window routing test used by the application delegate's own observers.
    bool mainDelegateAccepts(const Notification &notification) const;
    bool checkObjectInWindow(const Notification &notification, QlWindow *window) const;

    // --- Themes, colours and fonts ---
    QString currentTheme() const;
    void rawSetCurrentTheme(const QString &name);
    void setCurrentTheme(const QString &name);
    // A theme for the calling worker thread only (exports); nullptr/empty removes it.
    static void setCurrentThemeForThreadLocal(const QString &name);
    void setDisableTheme(bool on) { m_disableTheme = on; }
    QColor color(QlTheme::Role role) const { return QlTheme::color(role, currentTheme()); }
    // The current theme's colour for any pane: without an application delegate (tests, tools)
    // the default theme's, or `absent` where the caller gives one.
    static QColor themeColor(QlTheme::Role role);
    static QColor themeColor(QlTheme::Role role, const QColor &absent);
    QString titleFontName() const;
    QString commentFontName() const { return titleFontName(); }
    QString highlightFontName() const;
    void rawSetNoteFont(const QString &name);
    void rawSetHighlightFont(const QString &name);
    double baseFontSize() const { return m_baseFontSize == 0 ? 15 : m_baseFontSize; }
    void setBaseFontSize(double size);
    double marginPanelWidth(QlWindow *window) const;
    // The same for a document pane of the given width.
    double marginPanelWidthForPaneWidth(double paneWidth) const;

    // --- Menu commands ---
    void doCommand(const QString &command);
    void processCommand(const QString &command, int modifierFlags, QlWindow *window);
    QVariantMap queryCommandStatus(const QString &command, int modifierFlags, QlWindow *window);
    // Enables, disables and checks a menu action by its command (the "Command" property).
    void validateMenuItem(QAction *action);
    // The widget that had the keyboard before the menu bar last took it.
    QWidget *focusBeforeMenuBar() const { return m_focusBeforeMenuBar; }
    // Localises the titles of items marked "AutoTranslate" (and their submenus), recursively.
    static void translateMenu(QMenu *menu);
    // The About, Hide and Quit titles with the bundle name, applied to every window's menus.
    void updateProductNames();
    QString aboutItemTitle() const { return m_aboutItemTitle; }
    QString hideItemTitle() const { return m_hideItemTitle; }
    QString quitItemTitle() const { return m_quitItemTitle; }
    void editAction(const QString &command); // "EditCopy", "EditPaste", "EditCut", "EditSelAll"
    void undo();
    void redo();
    // Shows the preferences; a page ("extension", "research", "cloudSetting", "noteStyle",
    // "syncServer") is brought to the front by posting "RefreshQuickDialog" with its index.
    void openPreferences(const QString &page = QString());
    QDialog *preferencesWindow() const { return m_preferences; }
    void showFeedbackDialog();
    // The web address of a help page: "manual" (the online manual) or "forum" (feedback).
    // Every help address comes from one setting, "quillon_helpsite" (the help site's address,
    // the page's name appended); a page's own setting ("quillon_manualurl",
    // "quillon_forumurl", "quillon_forumurl_cn" for Chinese) overrides it. Empty when neither
    // is set: no address is built in, and the help items are then disabled.
    QUrl helpAddress(const QString &page) const;
    void windowWillClose(UIKitBridgeAppDelegate *delegate);
    void refreshMenuItems();

    // --- Coalesced refresh, HUD requests, editor registry ---
    void refreshAfterDBChange(const QVariantMap &info);
    void refreshTopic(const QString &topicid);
    void delayRefreshAfterDBChange();
    void refreshAfterDBChanged(const QString &topicid);
    void showHUD(const QString &message, QObject *view, double duration);
    void waitHUD(const QVariant &text, QObject *view);
    void stopWaitHUDOnView(QObject *view);
    void alert(const QString &message);
    void openURL(const QVariant &url);
    using HtmlRender =
        std::function<QString(const QString &html, const QString &text, const QString &folder)>;
    using HtmlEditor =
        std::function<QVariant(const QString &html, const QString &text, const QString &folder,
                               std::function<void(const QVariantMap &)> completion)>;
    struct HtmlCommentEditor
    {
        QVariantMap description;
        HtmlEditor editor;
        HtmlRender render;
    };
    void regsiterHtmlCommentEditor(const QVariantMap &description, HtmlEditor editor,
                                   HtmlRender render, const QString &tag);
    void unregsiterHtmlCommentEditorWithCommentTag(const QString &tag);
    const HtmlCommentEditor *htmlCommentEditor(const QString &tag) const;
    QStringList registeredHtmlCommentTags() const;

    // --- Appearance, title, status colour ---
    void refreshAfterStyleChanged();
    void onAppearanceChanged();
    void updateTopicTitle(const Notification &notification);
    void refreshStatusView(const Notification &notification);
    void refreshTheme();
    QColor mainWindowBackground() const;
    // The activity of a window (nullptr: the active one); the one set last replaces the one
    // before. An empty activity when none was set.
    QlUserActivity userActivityForWindow(QlWindow *window) const;
    void setUserActivityForWindow(const QlUserActivity &activity, QlWindow *window);
    // Forwarded to the main window's start-up.
    void importQuickGuide();
    void importSampleNotebooks();
    // "UIKitStartScrollWheel": a scroll-wheel gesture began; the popup action menu closes.
    void startScrollWheel();
    // Whether the internet is reachable as far as the system knows (true when it cannot tell).
    bool internetReachable() const;
    // The network-reachability notifier (its one block runs when the network returns); tests
    // put in one they drive themselves.
    Reachability *reachability() const { return m_reachability.get(); }
    void setReachability(std::unique_ptr<Reachability> notifier);

    // --- Failures reported by the database ---
    // "DatabaseSaveFailed" {"message", "code"} and "FileDeletionFailed" {"path", "name"}.
    void databaseSaveFailed(const Notification &notification);
    void fileDeletionFailed(const Notification &notification);

signals:
    // A window has been built and entered the registry (not yet shown).
    void sceneStarted(UIKitBridgeAppDelegate *delegate);

private:
    // Ends the edit in place that has the keyboard, so that it is stored.
    void endTextEditing();
    void observe(const QString &name, void (AppDelegate::*handler)(const Notification &));
    void followAppearanceAtLaunch();
    void writeFirstStartDefaults();
    bool openStoreOrAsk();
    Result<std::shared_ptr<store::Store>> openStore();
    // Starts opening the store on a thread of its own; openStore() takes it from there.
    void openStoreAside();
    // The planner statistics the store's opening left for after the first window.
    void refreshStoreStatistics();
    void moveEarlierLibrary();
    QVariant archivedDefault(const QString &key) const;
    void setArchivedDefault(const QString &key, const QVariant &value);
    void post(const QString &name, QObject *object, const QVariantMap &info = {});
    void setMainWindowBackground(const QColor &color);
    QlWindow *mainWindow() const;

    AppEnvironment m_env;
    UserDefaults *m_defaults = nullptr;
    UserDefaults *m_groupDefaults = nullptr;
    std::shared_ptr<AppPrompts> m_prompts;
    std::shared_ptr<SystemAppearance> m_appearance;
    std::shared_ptr<AnalyticsClient> m_analytics;
    std::unique_ptr<SyncServices> m_sync;
    std::unique_ptr<Reachability> m_reachability;
    std::unique_ptr<NotebookStoreFiles> m_files;
    std::shared_ptr<store::Store> m_store;
    QString m_storeError;
    std::unique_ptr<AsyncTaskManager> m_taskManagers[4];
    std::unique_ptr<QObject> m_keyMonitor;
    // The widget that had the keyboard before the menu bar took it (Alt): the Edit menu's
    // commands are meant for it.
    QPointer<QWidget> m_focusBeforeMenuBar;

    // Fields mirrored from the defaults at launch.
    QString m_noteFont;
    QString m_highlightFont;
    QString m_currentTheme;
    bool m_disableTheme = false;
    bool m_uppercaseTitle = true;
    bool m_lastRunning = false;
    double m_baseFontSize = 0;
    int m_syncMode = 0;
    bool m_autoSync = true;
    bool m_useiCloud = false;
    bool m_metalSupported = false;
    bool m_appStarted = false;
    bool m_appActive = false;
    bool m_hasActived = false;
    bool m_spacePressed = false;
    bool m_pdfRendering = false;
    bool m_inRunLoop = false;
    bool m_disableMargin = false;
    QDateTime m_lastResignDate;
    QString m_aboutItemTitle;
    QString m_hideItemTitle;
    QString m_quitItemTitle;
    bool m_terminating = false;
    bool m_showingSaveAlert = false;

    // Window registry.
    QPointer<UIKitBridgeAppDelegate> m_mainDelegate;
    QPointer<UIKitBridgeAppDelegate> m_activeDelegate;
    QList<UIKitBridgeAppDelegate *> m_delegates;
    QList<QPointer<QlWindow>> m_windowStacks;
    QPointer<QDialog> m_preferences;

    // Coalesced refresh and editor registry.
    std::unique_ptr<QSet<QString>> m_downloadedTopics;
    QDateTime m_lastRefreshDBDate;
    QHash<QString, HtmlCommentEditor> m_htmlEditors;
    // The store being opened on a thread of its own until openStore() takes it. Declared last,
    // so that its thread ends before the store's files it reads go.
    std::unique_ptr<StoreOpeningAside> m_storeAside;
};
