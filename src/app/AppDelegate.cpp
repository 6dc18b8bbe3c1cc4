// SPDX-License-Identifier: AGPL-3.0-or-later
// Start-up, activation and termination of the process.
#include "AppDelegate.h"
#include "Reachability.h"

#include "AppDocuments.h"
#include "AppLog.h"
#include "AppPrompts.h"
#include "SharedWebPages.h"
#include <db/AsyncTaskManager.h>
#include "NotebookStoreFiles.h"
#include "StoreOpeningAside.h"
#include "ShellServices.h"
#include "ShellWidgetHost.h"
#include "SystemAppearance.h"
#include "UIKitBridgeAppDelegate.h"
#include "QlWindow.h"
#include "QlCoachTaskManager.h"
#include "SceneDocument.h"

#include <db/QlModelTool.h>
#include <engine/facade/PdfObjCAPI.h>
#include <engine/fitz/FontLoader.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/SerialQueue.h>
#include <platform/foundation/ThreadPool.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/ui/ViewController.h>
#include <widgets/PopupActionMenu.h>

#include <QApplication>
#include <QPointer>
#include <QSessionManager>
#include <QDir>
#include <QKeyEvent>
#include <QMenuBar>
#include <QNetworkInformation>
#include <QTabWidget>
#include <QStandardPaths>
#include <QTimeZone>
#include <QTimer>

Q_LOGGING_CATEGORY(lcApp, "app", QtInfoMsg)

namespace {

AppDelegate *g_shared = nullptr;

// Watches the space bar for the whole process (the mind map pans while it is held). Every
// event goes on unchanged, so the focused widget still gets the key.
class SpaceBarMonitor final : public QObject
{
public:
    explicit SpaceBarMonitor(AppDelegate *app)
        : m_app(app)
    {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Space && !key->isAutoRepeat()) {
                if (event->type() == QEvent::KeyRelease)
                    m_app->setSpacePressed(false);
                else if (!(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                               Qt::AltModifier | Qt::MetaModifier)))
                    m_app->setSpacePressed(true);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    AppDelegate *m_app;
};

} // namespace

AppDelegate::AppDelegate(AppEnvironment environment, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
    g_shared = this;
    m_defaults = m_env.defaults ? m_env.defaults : UserDefaults::standardUserDefaults();
    m_groupDefaults =
        m_env.groupDefaults
            ? m_env.groupDefaults
            : UserDefaults::suite(SharedWebPages::kSuiteName);
    m_prompts = m_env.prompts ? m_env.prompts : AppPrompts::desktop();
    m_analytics = m_env.analytics ? m_env.analytics : std::make_shared<AnalyticsClient>();
    m_sync = std::make_unique<SyncServices>();
    m_files = std::make_unique<NotebookStoreFiles>(dbPath());
    QlAppServices::setInstance(std::make_unique<ShellAppServices>());
    QlWidgetHost::install(std::make_unique<ShellWidgetHost>(this));
}

AppDelegate::~AppDelegate()
{
    // The end runs in this order: background work first (every serial queue stopped and
    // joined, the shared pool finished), so that no job reads the store as it closes; then the
    // windows, the background task managers, and last the store.
    SerialQueue::stopAll();
    ThreadPool::shared().waitForDone();
    NotificationCenter::defaultCenter()->removeObserver(this);
    DelayedCall::cancelAll(this);
    if (m_keyMonitor && qApp)
        qApp->removeEventFilter(m_keyMonitor.get());
    const QList<UIKitBridgeAppDelegate *> delegates = m_delegates;
    m_delegates.clear();
    for (UIKitBridgeAppDelegate *d : delegates)
        delete d;
    // Panels shared for the application's life (the reading-style panel) are view controllers
    // parented to the application object: left to it, they and their views would be deleted
    // after QApplication has torn its widget state down, and the program crashed at the end.
    if (QCoreApplication *application = QCoreApplication::instance()) {
        QList<QPointer<QObject>> children;
        for (QObject *child : application->children())
            children.append(child);
        for (const QPointer<QObject> &child : children) {
            if (qobject_cast<ViewController *>(child.data()))
                delete child.data();
        }
    }
    QlModelTool::setGeneralTaskManager(nullptr);
    for (auto &manager : m_taskManagers)
        manager.reset();
    QlModelTool::setMainStore(nullptr);
    m_store.reset();
    QlAppServices::setInstance(nullptr);
    QlWidgetHost::install(nullptr);
    if (g_shared == this)
        g_shared = nullptr;
    // Only a test process goes on after this; the queues serve its next delegate.
    SerialQueue::startAll();
}

AppDelegate *AppDelegate::sharedInstance()
{
    return g_shared;
}

QDateTime AppDelegate::now() const
{
    return m_env.clock ? m_env.clock() : QDateTime::currentDateTimeUtc();
}

double AppDelegate::timerIntervalFromLastTouch() const
{
    QlWindow *main = mainWindow();
    if (!main)
        return 0;
    return main->lastTouchDate().msecsTo(now()) / 1000.0;
}

QVariant AppDelegate::archivedDefault(const QString &key) const
{
    const QByteArray bytes = m_defaults->dataForKey(key);
    if (bytes.isEmpty())
        return {};
    Result<QVariant> value = Archive::decode(bytes);
    return value ? *value : QVariant();
}

void AppDelegate::setArchivedDefault(const QString &key, const QVariant &value)
{
    m_defaults->setObjectForKey(Archive::encode(value), key);
}

void AppDelegate::post(const QString &name, QObject *object, const QVariantMap &info)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

void AppDelegate::observe(const QString &name, void (AppDelegate::*handler)(const Notification &))
{
    NotificationCenter::defaultCenter()->addObserver(
        this, name, nullptr, [this, handler](const Notification &n) { (this->*handler)(n); });
}

void AppDelegate::applicationWillFinishLaunching()
{
    m_htmlEditors.clear();
    // Documents, imports, scene windows and review reminders.
    AppDocuments::install(this);
    // The document engine reports files it cannot open as "PdfLoadError", and finds its
    // resource fonts beside the executable and fallback fonts in the user's documents.
    installPdfLoadErrorReporter();
    const QString fonts = QDir(QCoreApplication::applicationDirPath())
                              .absoluteFilePath(QStringLiteral("../share/corvanelle/fonts"));
    fitz::setFontFolders(QDir::cleanPath(fonts).toStdString(), documentPath().toStdString());
    // App links handed over by another start or a pane: "appCallFromUrl" {"url", "external"}.
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("appCallFromUrl"), nullptr, [this](const Notification &n) {
            const QUrl url = n.userInfo.value(QStringLiteral("url")).toUrl();
            const bool external = n.userInfo.value(QStringLiteral("external")).toBool();
            if (m_delegates.isEmpty()) {
                // No window yet: try again until the first one exists.
                const QVariantMap info = n.userInfo;
                DelayedCall::perform(
                    this, QStringLiteral("delayCallFromUrl ") + url.toString(), 200,
                    [this, info] { post(QStringLiteral("appCallFromUrl"), nullptr, info); });
                return;
            }
            for (UIKitBridgeAppDelegate *d : m_delegates) {
                if (d->checkNotifyObject(&n)) {
                    d->appCallFromUrl(url, external);
                    return;
                }
            }
        });
}

bool AppDelegate::applicationDidFinishLaunching()
{
    // Fonts, theme and title case.
    m_noteFont = m_defaults->stringForKey(QStringLiteral("quillon_notefont"));
    m_highlightFont = m_defaults->stringForKey(QStringLiteral("quillon_highlightfont"));
    m_currentTheme = m_defaults->stringForKey(QStringLiteral("quillon_uitheme"));
    m_uppercaseTitle = !m_defaults->boolForKey(QStringLiteral("quillon_nouppercasetitle"));
    // Crash reports and analytics (facades).
    m_analytics->start();
    // A set running flag at start means the previous run ended abnormally.
    m_lastRunning = m_defaults->boolForKey(QStringLiteral("quillon_apprunning"));
    // The store opens beside the rest of the launch (the running flag's disk sync first) until
    // its first use below.
    openStoreAside();
    m_defaults->setBoolForKey(true, QStringLiteral("quillon_apprunning"));
    m_defaults->synchronize();
    // The desktop session's end is a normal quit; so is leaving the event loop any other
    // way than through Quit.
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager &) { commitSessionData(); });
        connect(gui, &QCoreApplication::aboutToQuit, this, &AppDelegate::quitFromOutside);
    }
    // Space bar monitor. While a guided tour is on screen a press outside the popup
    // action menu leaves it open: the tour points at it.
    if (qApp) {
        m_keyMonitor = std::make_unique<SpaceBarMonitor>(this);
        qApp->installEventFilter(m_keyMonitor.get());
    }
    // The menu bar takes the keyboard when Alt opens it, and gives it back once a command is
    // chosen: its menus' edit items are judged for the widget that had it.
    if (auto *widgets = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        connect(widgets, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
            if (qobject_cast<QMenuBar *>(now) && !qobject_cast<QMenuBar *>(old))
                m_focusBeforeMenuBar = old;
        });
    }
    PopupActionMenu::setOutsidePressGuard(
        [](QWidget *) { return !QlCoachTaskManager::sharedInstance()->isPlaying(); });
    // Appearance changes of the desktop.
    m_appearance = m_env.appearance ? m_env.appearance : SystemAppearance::portal();
    connect(m_appearance.get(), &SystemAppearance::changed, this,
            &AppDelegate::onAppearanceChanged);
    // Process-wide observers.
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("UIKitStartScrollWheel"), nullptr,
        [this](const Notification &) { startScrollWheel(); });
    observe(QStringLiteral("RefreshStatusView"), &AppDelegate::refreshStatusView);
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("RefreshQuickDialog"), nullptr, [this](const Notification &n) {
            if (!m_preferences)
                return;
            static const QHash<QString, int> panes = {{QStringLiteral("extension"), 0},
                                                      {QStringLiteral("research"), 1},
                                                      {QStringLiteral("cloudSetting"), 2},
                                                      {QStringLiteral("noteStyle"), 0}};
            // Panes added by the subsystems have no fixed place: they are found by their name.
            static const QHash<QString, QString> named = {
                {QStringLiteral("syncServer"), QStringLiteral("SyncServerPreferences")}};
            const QString index = n.userInfo.value(QStringLiteral("index")).toString();
            auto *tabs = m_preferences->findChild<QTabWidget *>();
            if (!tabs)
                return;
            if (panes.contains(index)) {
                tabs->setCurrentIndex(panes.value(index));
                return;
            }
            for (int i = 0; named.contains(index) && i < tabs->count(); ++i)
                if (tabs->widget(i)->objectName() == named.value(index))
                    tabs->setCurrentIndex(i);
        });
    observe(QStringLiteral("UpdateTopicTitle"), &AppDelegate::updateTopicTitle);
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("RefreshTheme"), nullptr,
        [this](const Notification &) { refreshTheme(); });
    NotificationCenter::defaultCenter()->addObserver(this, QStringLiteral("ResetFirstResponderNS"),
                                                     nullptr, [this](const Notification &n) {
                                                         if (mainDelegateAccepts(n) && mainWindow())
                                                             mainWindow()->activateWindow();
                                                     });
    observe(QStringLiteral("DatabaseSaveFailed"), &AppDelegate::databaseSaveFailed);
    observe(QStringLiteral("FileDeletionFailed"), &AppDelegate::fileDeletionFailed);
    // Follow the desktop's light or dark preference.
    followAppearanceAtLaunch();
    // Menus are localised as each window builds its menu bar (MainMenu::install).
    // Internet reachability; without a backend every address counts as reachable. The
    // backend loads once the first window is up; without a window, once the event loop runs.
    if (!m_reachability) {
        m_reachability = Reachability::system();
        if (!m_env.createFirstWindow)
            QTimer::singleShot(0, m_reachability.get(), &Reachability::watchSystem);
    }
    // Base font size.
    m_baseFontSize = m_defaults->doubleForKey(QStringLiteral("quillon_basefontsize"));
    // Research engines, first-start defaults, colour queue.
    writeFirstStartDefaults();
    // Sync settings.
    m_syncMode = int(m_defaults->integerForKey(QStringLiteral("quillon_syncmode")));
    m_autoSync = !m_defaults->boolForKey(QStringLiteral("quillon_noautosync"));
    const bool hadStartVersion =
        m_defaults->objectForKey(QStringLiteral("quillon_startversion")).isValid();
    // The notebook database. The application never runs on without it.
    if (!openStoreOrAsk())
        return false;
    // Without a window the store's statistics are refreshed once the event loop runs.
    if (!m_env.createFirstWindow)
        QTimer::singleShot(0, this, [this] { refreshStoreStatistics(); });
    moveEarlierLibrary();
    // Sync mode, once per installation.
    if (!m_defaults->boolForKey(QStringLiteral("quillon_syncmodeinit"))) {
        if (m_syncMode == 0 && (hadStartVersion || !m_sync->isAuthenticated()))
            setSyncMode(1);
        m_defaults->setBoolForKey(true, QStringLiteral("quillon_syncmodeinit"));
    }
    // The four background task managers.
    m_taskManagers[0] = AsyncTaskManager::initUtility();
    m_taskManagers[1] = AsyncTaskManager::initFast();
    m_taskManagers[2] = AsyncTaskManager::initMetal();
    m_taskManagers[3] = AsyncTaskManager::initUtility();
    // The database queues its own background upkeep (hashtag pruning) on the general manager.
    QlModelTool::setGeneralTaskManager(m_taskManagers[0].get());
    // One-time library upgrades are not needed by a new installation.
    if (!m_defaults->boolForKey(QStringLiteral("quillon_isappstarted"))) {
        for (const char *key :
             {"quillon_fixedbug326", "quillon_upgradecoords335", "quillon_upgrademedia"})
            m_defaults->setBoolForKey(true, QLatin1String(key));
    }
    // Cloud defaults, once.
    if (!m_defaults->boolForKey(QStringLiteral("quillon_newcloudmodeset2"))) {
        m_defaults->setBoolForKey(true, QStringLiteral("quillon_useicloudsync"));
        if (!m_defaults->objectForKey(QStringLiteral("quillon_disableautotoc")).isValid())
            m_defaults->setBoolForKey(true, QStringLiteral("quillon_disableautotoc"));
        m_defaults->setBoolForKey(true, QStringLiteral("quillon_newcloudmodeset2"));
    }
    m_useiCloud = m_defaults->boolForKey(QStringLiteral("quillon_useicloudsync"));
    // The first window, once the event loop runs.
    if (m_env.createFirstWindow) {
        auto *main = new UIKitBridgeAppDelegate(this);
        main->setIsMain(true);
        m_mainDelegate = main;
        DelayedCall::perform(this, QStringLiteral("launchScene"), m_env.firstWindowDelayMs, [this] {
            if (m_mainDelegate)
                m_mainDelegate->sceneDidFinishLaunching();
        });
    }
    // Link and Handoff defaults.
    if (!m_defaults->objectForKey(QStringLiteral("quillon_hidelinks")).isValid())
        m_defaults->setBoolForKey(true, QStringLiteral("quillon_hidelinks"));
    m_defaults->setBoolForKey(true, QStringLiteral("quillon_handoff"));
    // Which stroke renderer draws is decided once per run: the setting (off unless chosen)
    // puts page, card and handwriting ink in the stroke view.
    m_metalSupported = m_defaults->boolForKey(QStringLiteral("quillon_metalenable"));
    // The defaults set since the running flag go to disk with the deferred write a moment
    // later, not here, where the first window would wait for two more disk syncs: lost to a
    // crash in between, each is set again by the next start.
    m_appStarted = true;
    // Title, menu titles, menu items.
    post(QStringLiteral("UpdateTopicTitle"), rootViewController());
    updateProductNames();
    DelayedCall::perform(this, QStringLiteral("refreshMenuItems"), 1000,
                         [this] { refreshMenuItems(); });
    return true;
}

void AppDelegate::followAppearanceAtLaunch()
{
    if (m_defaults->boolForKey(QStringLiteral("quillon_manualtheme")))
        return;
    const bool dark = m_appearance->isDark();
    const bool remembered =
        m_defaults->objectForKey(QStringLiteral("quillon_uitheme_back")).isValid();
    if (dark && !remembered) {
        const QString stored = m_defaults->stringForKey(QStringLiteral("quillon_uitheme"));
        if (stored != QLatin1String("Gray")) {
            if (!stored.isNull())
                m_defaults->setStringForKey(stored, QStringLiteral("quillon_uitheme_back"));
            rawSetCurrentTheme(QStringLiteral("Gray"));
        }
    } else if (!dark && remembered) {
        rawSetCurrentTheme(m_defaults->stringForKey(QStringLiteral("quillon_uitheme_back")));
        m_defaults->removeObjectForKey(QStringLiteral("quillon_uitheme_back"));
        m_defaults->synchronize();
    }
}

void AppDelegate::writeFirstStartDefaults()
{
    const QString zone = m_env.timeZoneId.isEmpty()
                             ? QString::fromUtf8(QTimeZone::systemTimeZoneId())
                             : m_env.timeZoneId;
    if (zone.contains(QLatin1String("Asia/Shanghai")) &&
        !m_defaults->objectForKey(QStringLiteral("quillon_textsearchmethod")).isValid()) {
        for (const char *key :
             {"quillon_textsearchmethod", "quillon_imagesearchmethod", "quillon_pdfsearchmethod",
              "quillon_scholarsearchmethod", "quillon_qasearchmethod"})
            m_defaults->setIntegerForKey(1, QLatin1String(key));
    }
    if (!m_defaults->objectForKey(QStringLiteral("quillon_currenttag_book")).isValid())
        m_defaults->setStringForKey(QStringLiteral("$$$Folders"),
                                    QStringLiteral("quillon_currenttag_book"));
    if (!m_defaults->objectForKey(QStringLiteral("quillon_hashtags")).isValid())
        setArchivedDefault(
            QStringLiteral("quillon_hashtags"),
            QVariantList{tr("#Important"), tr("#GreatReads"), tr("#Definition"), tr("#Question")});
    if (!m_defaults->objectForKey(QStringLiteral("quillon_nouppercasetitle")).isValid())
        rawSetUppercaseTitle(false);
    const QVariant queue = archivedDefault(QStringLiteral("quillon_colorqueue0"));
    if (!(queue.typeId() == QMetaType::QVariantList && queue.toList().size() > 3)) {
        setArchivedDefault(QStringLiteral("quillon_colorqueue0"), QVariantList{0, 1, 2, 3});
        m_defaults->synchronize();
    }
}

void AppDelegate::applicationDidBecomeActive()
{
    m_appActive = true;
    if (m_hasActived)
        lookForSharedWebPages();
    m_hasActived = true;
}

void AppDelegate::lookForSharedWebPages()
{
    if (!SharedWebPages::list(m_groupDefaults).isEmpty())
        post(QStringLiteral("WebBookFromExtension"), rootViewController(nullptr));
}

void AppDelegate::applicationWillResignActive()
{
    if (!m_appStarted)
        return;
    m_appActive = false;
    m_lastResignDate = now();
    post(QStringLiteral("ApplicationResignActive"), rootViewController(nullptr));
    post(QStringLiteral("UpdateRepetitionNotifications"), rootViewController(nullptr));
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate()
{
    store::Context *main = existingMainContext();
    if (!main)
        return TerminateReply::Now;
    main->processPendingChanges();
    if (!main->hasChanges())
        return TerminateReply::Now;
    // A failed save keeps the context's changes, so "Cancel" loses nothing.
    const Result<void> saved = main->save();
    if (saved)
        return TerminateReply::Now;
    qCWarning(lcApp) << "save while quitting failed:" << saved.error().message;
    AlertRequest ask;
    ask.message = tr("Could not save changes while quitting. Quit anyway?");
    ask.informative =
        tr("Quitting now will lose any changes you have made since the last successful save");
    ask.buttons = {tr("Quit anyway"), tr("Cancel")};
    return m_prompts->runAlert(ask) == 0 ? TerminateReply::Now : TerminateReply::Cancel;
}

void AppDelegate::applicationWillTerminate()
{
    m_terminating = true;
    post(QStringLiteral("ApplicationResignActive"), rootViewController());
    if (m_mainDelegate)
        m_mainDelegate->sceneWillTerminate();
    // A review under way in another window ends too, before the last save keeps it.
    for (UIKitBridgeAppDelegate *d : m_delegates)
        if (d != m_mainDelegate)
            if (QlStudyBoard *board = d->zizidozevuController())
                board->endReview();
    // The other windows come back where they stand now, as the main one does.
    for (SceneDocument *scene : findChildren<SceneDocument *>())
        scene->saveFrame();
    m_sync->saveStatus();
    m_defaults->setBoolForKey(false, QStringLiteral("quillon_apprunning"));
    m_defaults->synchronize();
    if (existingMainContext())
        QlModelTool::globalInstance()->savedb();
    NotificationCenter::defaultCenter()->removeObserver(this);
}

void AppDelegate::quitFromOutside()
{
    if (m_terminating)
        return;
    endTextEditing();
    applicationWillTerminate();
    if (qApp)
        QCoreApplication::quit();
}

void AppDelegate::commitSessionData()
{
    if (m_terminating)
        return;
    for (SceneDocument *scene : findChildren<SceneDocument *>())
        scene->save();
    m_sync->saveStatus();
    m_defaults->synchronize();
    if (existingMainContext())
        QlModelTool::globalInstance()->savedb();
}

void AppDelegate::endTextEditing()
{
    // An edit in place (a card's comment, a title) is stored when it loses the keyboard: it
    // must land in the store before the last save, not be dropped with its window.
    if (QWidget *focus = QApplication::focusWidget())
        focus->clearFocus();
    // Some editors end a moment after they lose the keys (a page's text box does, on a queued
    // call): that moment comes now, while there is still a store to write to.
    QCoreApplication::sendPostedEvents();
}

void AppDelegate::requestQuit()
{
    endTextEditing();
    if (applicationShouldTerminate() != TerminateReply::Now)
        return;
    applicationWillTerminate();
    if (qApp)
        QCoreApplication::quit();
}

void AppDelegate::setSyncServices(std::unique_ptr<SyncServices> services)
{
    if (services)
        m_sync = std::move(services);
}
