// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CloudSyncStartup.h"

#include "AddonUpdates.h"
#include "CloudCache.h"
#include "CloudDocumentsList.h"
#include "CloudManageWindow.h"
#include "CloudNotebooksList.h"
#include "CloudOperations.h"
#include "CloudRecords.h"
#include "CloudSyncLog.h"
#include "DriveDocuments.h"
#include "NotebookCloudPanel.h"
#include "NotebookSharing.h"
#include "ShareDialog.h"
#include "SharedNotebookDocuments.h"
#include "SyncPasswordPrompt.h"
#include "SyncServerPreferences.h"
#include "iCloudSyncManager.h"

#include <app/AddonPackageCheck.h>
#include <app/AddonLoader.h>
#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/QlWindow.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <app/QlPanes.h>
#include <app/Reachability.h>
#include <app/ShellServices.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlTopic.h>
#include <model/QlCloudObject.h>
#include <model/QlStorePaths.h>
#include <model/QlTopic.h>
#include <platform/cloud/CloudKeyValueStore.h>
#include <platform/drive/iCloud.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/SecretStore.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/ui/ViewController.h>

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace cloudsync {

namespace {

// Starts and stops cloud sync for the process and connects it to the app. startCloudSync waits for
// the main window when one is coming, has missing passwords asked, then startEngine builds the
// document drive, the engine and the sharing, in that order, and hands them callbacks into the
// app. These parts live in the globals below, which have no lock; work on the sync cache is passed
// to the engine's thread with performBlock and its results come back with performBlockOnMain. Many
// callbacks look the globals up when they run, since a stop may have cleared them by then.
// stopCloudSync cuts the connections first and then destroys the parts.
std::unique_ptr<iCloudSyncManager> g_engine;
// The engine waits for the password prompt's answer; add-ons are looked for after it.
bool g_startPending = false;
// Set when add-on updates were asked for while a start is pending. startEngine takes it and runs
// the query once the engine exists; a stop clears it.
bool g_addonQueryPending = false;
// The drive's store keeps a plain delegate pointer to this object, so stopCloudSync clears the
// delegate before resetting it.
std::unique_ptr<DriveDocuments> g_drive;
// Shared with CloudOperations, which gets a copy in startDrive, so resetting this global does not
// necessarily end the object.
std::shared_ptr<SharedNotebookDocuments> g_links;
// Not cleared by stopCloudSync, so the hooks last across a restart. Each panel copies them when
// its view is loaded.
NoteServiceHooks g_noteHooks;
// Built on a plain pointer to the engine, so it has to be destroyed before g_engine.
std::unique_ptr<NotebookSharing> g_sharing;
// Looked up at each request through a lambda in installSharing, so it may be set before or after
// the start, and it lasts across a restart.
NotebookSharing::Thumbnail g_shareThumbnail;

// Returns 0 when there is no app or no prompts, which is also the index of the first button. The
// callers here show a single OK button and ignore the answer.
int promptUser(const AlertRequest &request)
{
    AppDelegate *a = AppDelegate::sharedInstance();
    return a && a->prompts() ? a->prompts()->runAlert(request) : 0;
}

// The shell's sharing commands: the dialog, the typed link, the participants.
void installSharing()
{
    // Called by startEngine once g_engine is set, because the sharing is constructed with that
    // pointer.
    g_sharing = std::make_unique<NotebookSharing>(g_engine.get());
    g_sharing->setThumbnail([](const QString &topicId) { return g_shareThumbnail ? g_shareThumbnail(topicId) : QByteArray(); });
    SyncServices::CloudSharing &shell = SyncServices::cloudSharing();
    shell.shareTopic = [](const QString &topicId, QWidget *anchor) {
        ShareDialog::shareTopic(g_sharing.get(), topicId, anchor ? anchor->window() : nullptr);
    };
    shell.acceptShareURL = [](const QString &link) {
        if (!g_sharing)
            return;
        // The waiting display opened here is closed in the completion below, so the two
        // notifications have to stay paired.
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("WaitHUD"), g_engine.get(), {{QStringLiteral("text"), QObject::tr("Accepting sharing invitation")}});
        g_sharing->acceptShareURL(QUrl(link), [](NotebookSharing::Outcome o, const QString &message) {
            // Closed before any message is shown, because the alert runs an event loop of its own
            // and the waiting display would stay on screen behind it.
            NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("StopWaitHUD"), g_engine.get());
            if (!message.isEmpty())
                promptUser({{}, message, {}, {QObject::tr("OK")}});
            Q_UNUSED(o);
        });
    };
    // done is called only with a real answer. Without an engine, or when the participants could
    // not be had, it is not called at all, so the caller must not depend on it.
    shell.participants = [](const QString &topicId, std::function<void(const QVariantList &)> done) {
        if (!g_engine)
            return;
        g_engine->fetchShareParticipants(topicId, [done](const std::optional<QList<QVariantMap>> &people) {
            if (!people)
                return;
            QVariantList out;
            for (const QVariantMap &p : *people)
                out << p;
            done(out);
        });
    };
    shell.isTopicShare = [](const QString &topicId, std::function<void(bool)> done) {
        if (g_sharing)
            g_sharing->isTopicShare(topicId, std::move(done));
    };
    shell.signedIn = [] { return g_engine && g_engine->isAuthenticated(); };
    shell.warnAboutAccount = [] {
        if (g_engine)
            g_engine->warnAboutAccount();
    };
    NotebookSharing::DocumentLinks links;
    // Three answers: true or false when the drive can tell, and no value when there is no drive to
    // ask, which must not be read as "not uploaded".
    links.uploaded = [](const QString &name) -> std::optional<bool> {
        if (!g_drive || !g_drive->available())
            return std::nullopt;
        return drive::iCloud::sharedCloud()->doesFileExistInCloud(name);
    };
    links.publish = [](const QString &name, std::function<void(const QUrl &, const QDateTime &, bool)> done) {
        drive::iCloud::sharedCloud()->shareDocumentWithName(
            name, [done](const QUrl &url, const QDateTime &expires, const drive::DriveError &e) {
                // The store answers on its own thread; the link is written from the main one.
                QMetaObject::invokeMethod(qApp, [done, url, expires, ok = !e] { done(url, expires, ok); }, Qt::QueuedConnection);
            });
    };
    links.placeAll = [](const QString &topicId) {
        auto tool = QlModelTool::globalInstance();
        // The conditional also yields null when the drive is gone, so the one test covers a
        // missing tool, a missing drive and an unknown notebook.
        if (QlTopic *topic = tool && g_drive ? tool->getTopicFromId(topicId) : nullptr)
            g_drive->syncAllBook(topic, true);
    };
    // The document links are set before the check for pending shares begins on the next line, so
    // the check finds them in place.
    g_sharing->setDocumentLinks(links);
    g_sharing->startCheckPendingShare();
    // Moves into shares that a crash interrupted finish a while after the start.
    QTimer::singleShot(10000, g_sharing.get(), [] {
        // The timer has g_sharing as its context, so a stop within the ten seconds cancels it.
        if (g_sharing)
            g_sharing->finishPendingMoves();
    });
}

// The panel as the content of a popover.
class CloudPanelController final : public ViewController
{
public:
    explicit CloudPanelController(const QString &topicId) : m_topic(topicId) {}

protected:
    // Reads the engine and the drive that exist when the view is loaded, not when the controller
    // was made. Without a running engine the panel is built with a null one.
    void loadView() override
    {
        AppDelegate *app = AppDelegate::sharedInstance();
        store::Context *db = app ? app->managedObjectContext() : nullptr;
        auto *panel = new NotebookCloudPanel(g_engine.get(), UserDefaults::standardUserDefaults(), db);
        NotebookCloudPanel::Hooks hooks;
        // Without a drive the two document hooks stay empty functions, so the panel has to test
        // them before calling.
        if (g_drive) {
            hooks.moveDocuments = [](const QString &topicId, bool into) {
                auto tool = QlModelTool::globalInstance();
                // The drive is tested again at the time of the call, because sync may have stopped
                // since the panel was made.
                if (QlTopic *topic = tool && g_drive ? tool->getTopicFromId(topicId) : nullptr)
                    g_drive->syncAllBook(topic, into);
            };
            hooks.documentsInCloud = [](const QString &topicId) {
                auto tool = QlModelTool::globalInstance();
                QlTopic *topic = tool && g_drive ? tool->getTopicFromId(topicId) : nullptr;
                // An unknown notebook, or a drive that has gone meanwhile, answers false.
                return topic && g_drive->isBooksSynced(topic);
            };
        }
        hooks.noteServiceSignedIn = g_noteHooks.signedIn;
        hooks.noteServiceSyncing = g_noteHooks.syncing;
        hooks.signInNoteService = g_noteHooks.signIn;
        hooks.openSettings = g_noteHooks.openSettings;
        // A guarded pointer, so the hook notices when the panel has been destroyed.
        QPointer<NotebookCloudPanel> guard(panel);
        hooks.openCloudWindow = [guard] {
            if (guard)
                showCloudWindow(guard);
        };
        panel->setHooks(hooks);
        panel->setTopic(m_topic);
        setView(panel);
    }

private:
    QString m_topic;
};

// The sender is the engine, or null while none exists. The drive and the linked downloads post
// through here too, so their notifications appear under the engine's name.
void postFromEngine(const QString &name, const QVariantMap &info)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, g_engine.get(), info);
}

// Records the shares a placed document owes the shared notebooks it belongs to; the sharing of
// notebooks sends them on.
void recordPendingShare(const QUrl &url, const QString &name, const QString &md5)
{
    iCloudSyncManager *engine = g_engine.get();
    QlModelTool *tool = QlModelTool::globalInstance().get();
    if (!engine || !tool || md5.isEmpty())
        return;
    // Notebook objects are read here, before the hop to the sync thread, and only ids and a flag
    // travel on. The flag is true for a notebook with a forumid. A notebook in both lists is added
    // twice, but both entries end under the same key below.
    QList<std::pair<QString, bool>> topics;
    for (const QList<QlTopic *> &list : {tool->getTopicsOfBook(md5), tool->getRefTopicsOfBook(md5)})
        for (QlTopic *topic : list)
            if (topic)
                topics.append({topic->topicid(), !topic->forumid().isEmpty()});
    // The cache is consulted on the sync thread, so the rest runs there.
    engine->performBlock([engine, topics, url, name, md5] {
        CloudCache *cache = engine->cache();
        UserDefaults *defaults = engine->defaults();
        QVariantMap pending;
        // A missing or unreadable stored value leaves the map empty, and recording starts afresh.
        if (const Result<QVariant> stored = Archive::decode(defaults->dataForKey(DriveDocuments::PendingShareKey)))
            pending = stored->toMap();
        bool changed = false;
        for (const auto &[topicId, received] : topics) {
            // A notebook counts as shared when it was received from another account or when the
            // cache holds a share record under it. The others owe nobody a link.
            const bool shared = received || (cache && cache->hasRecordsForParentId(topicId, QlCloudObject::ShareType));
            if (!shared)
                continue;
            // The key joins notebook and document, for example "T1|ab12", so placing the same
            // document again replaces its older address and name instead of adding a second entry.
            pending.insert(QStringLiteral("%1|%2").arg(topicId, md5),
                           QVariantMap{{QStringLiteral("docURL"), url.toString()}, {QStringLiteral("docName"), name}});
            changed = true;
        }
        // Without a shared notebook the stored map is left untouched and no check is started.
        if (!changed)
            return;
        // Stored before the hop back to the main thread, so the check started there finds the new
        // entries.
        defaults->setObjectForKey(Archive::encode(pending), DriveDocuments::PendingShareKey);
        defaults->synchronize();
        engine->performBlockOnMain([] {
            if (g_sharing)
                g_sharing->startCheckPendingShare();
        });
    });
}

// Called by startEngine before the engine exists, so the callbacks set up here read g_engine at
// the time of the call. It also hands operations the linked downloads before the engine receives
// it.
void startDrive(AppDelegate &app, CloudOperations &operations)
{
    drive::iCloud *store = drive::iCloud::sharedCloud();
    DriveDocuments::Environment env;
    env.store = store;
    env.defaults = UserDefaults::standardUserDefaults();
    env.documentsFolder = app.documentPath();
    env.databaseFolder = app.dbPath();
    env.tool = [] { return QlModelTool::globalInstance().get(); };
    // Without an app object the library counts as showing.
    env.libraryShowing = [] {
        AppDelegate *a = AppDelegate::sharedInstance();
        return !a || a->hasShelf();
    };
    env.alert = [](const QString &key) {
        AppDelegate *a = AppDelegate::sharedInstance();
        if (!a || !a->prompts())
            return;
        const QString text = key == QLatin1String("iCloudSettingUp")
            ? QObject::tr("Set up the cloud drive in the preferences first.")
            : QObject::tr("The document cannot be moved to the cloud drive now.");
        a->prompts()->runAlert({QString(), text, QString(), {QObject::tr("OK")}});
    };
    env.post = postFromEngine;
    env.recordShare = recordPendingShare;
    // answer comes on the main thread after a detour through the sync thread, where the cache is
    // read. When there is no engine it is not called at all.
    env.topicLinks = [](const QString &topicId, std::function<void(const QVariantList &)> answer) {
        iCloudSyncManager *engine = g_engine.get();
        if (!engine)
            return;
        engine->performBlock([engine, topicId, answer] {
            QVariantList links;
            // The creator is kept with the cached record; a link this account published is of
            // a document it has, or deleted, itself.
            const QString user = engine->client() ? engine->client()->user() : QString();
            if (CloudCache *cache = engine->cache())
                for (const QString &name : cache->recordsForParentId(topicId, QlCloudObject::LinkType).value_or(QStringList()))
                    if (const std::optional<CacheEntry> entry = cache->recordForKey(name); entry && entry->record) {
                        QVariantMap link = entry->record->fields;
                        // The test for a known user is needed: with nobody signed in, authorOf
                        // turns an empty creator into the empty user, the two would compare equal,
                        // and a stranger's link would be marked as this account's own.
                        link.insert(QStringLiteral("mine"),
                                    !user.isEmpty()
                                        && CloudRecords::authorOf(QString::fromUtf8(entry->record->serverMetadata), user) == user);
                        links << link;
                    }
            engine->performBlockOnMain([answer, links] { answer(links); });
        });
    };
    env.downloadLink = [](const QString &fileName, const QUrl &url, const QString &md5) {
        if (g_links)
            g_links->downloadBook(fileName, url, md5, [](const QString &, const cloud::CloudError &) {});
    };
    g_drive = std::make_unique<DriveDocuments>(env);
    // The store gets a plain pointer, which stopCloudSync clears before the drive is destroyed.
    store->setDelegate(g_drive.get());
    // Reads the setting at each call, so a change shows at once. A server address of blanks only
    // counts as not set up.
    SyncServices::cloudSharing().documentDriveSetUp = [] {
        return !UserDefaults::standardUserDefaults()->stringForKey(drive::iCloud::ServerKey).trimmed().isEmpty();
    };
    // An untrusted certificate stops every transfer: the user is told once, with the server's
    // name, as for the sync server.
    QObject::connect(store, &drive::iCloud::certificateRefused, g_drive.get(), [](const QString &host, const QString &why) {
        qCInfo(lcCloudSync).noquote() << "alert: the certificate of the cloud drive" << host << "was refused";
        // Out of the network stack's handler: the alert runs a loop of its own.
        QTimer::singleShot(0, qApp, [host, why] {
            promptUser({QObject::tr("The document drive's certificate was refused"),
                        QObject::tr("%1 presented a certificate this computer does not trust, so documents are not "
                                    "synced with it.").arg(host),
                        QObject::tr("%1. Ask the server's administrator for a certificate from a known authority, or "
                                    "add the server's authority to this computer's trusted certificates, then start "
                                    "the program again.").arg(why),
                        {QObject::tr("OK")}});
        });
    });
    CloudDocuments::install(g_drive.get());

    SharedNotebookDocuments::Environment links;
    links.defaults = env.defaults;
    links.documentsFolder = app.documentPath();
    links.tempFolder = QlStorePaths::processTempFolder(QStringLiteral("linkdownloads"));
    // Each path calls answer exactly once; when nobody can be asked, the download is declined.
    links.ask = [](const QString &fileName, const QString &host, qint64 size, std::function<void(bool)> answer) {
        AppDelegate *a = AppDelegate::sharedInstance();
        if (!a || !a->prompts()) {
            answer(false);
            return;
        }
        // A negative size means the server did not tell one. Zero is shown as a real size.
        const QString amount = size >= 0 ? QLocale().formattedDataSize(size) : QObject::tr("unknown size");
        const int pressed = a->prompts()->runAlert(
            {QObject::tr("Download a shared document?"),
             QObject::tr("A shared notebook links to \"%1\" (%2) on %3.").arg(fileName, amount, host),
             QObject::tr("It is kept only when it is the linked document."),
             {QObject::tr("Download"), QObject::tr("Cancel")}});
        // Download is the first button, index 0; any other result declines.
        answer(pressed == 0);
    };
    links.progress = [](const QString &text, double) {
        postFromEngine(QStringLiteral("WaitHUD"), {{QStringLiteral("text"), text}});
    };
    links.closeProgress = [] { postFromEngine(QStringLiteral("StopWaitHUD"), {}); };
    links.post = postFromEngine;
    g_links = std::make_shared<SharedNotebookDocuments>(links);
    operations.setLinkedDocumentDownloads(g_links);
    // Comes last, when the delegate, the certificate handler and the linked downloads are in place
    // to receive what the store reports.
    store->setupiCloudDocumentSyncWithUbiquityContainer(QStringLiteral("iCloud.Ambrel.Tamsel"));
}

// Declared ahead because startOverWindow calls it, while its definition needs functions that come
// later.
void startEngine(AppDelegate &app, std::shared_ptr<store::Store> store);

// Calls `then` once `window` has drawn its first frame: what runs then (the engines' start reads
// their lists and sorts the temporary folder, a few milliseconds) would otherwise come between
// the window's showing and its first paint. A window that draws nothing for a second (shown
// minimized) goes on without it.
class AfterFirstFrame final : public QObject
{
public:
    // The object is a child of the window. If the window is destroyed before its first paint, the
    // object and its timer go with it and the callback does not run.
    AfterFirstFrame(QWidget *window, QObject *context, std::function<void()> then)
        : QObject(window), m_window(window), m_context(context), m_then(std::move(then))
    {
        window->installEventFilter(this);
        QTimer::singleShot(1000, this, [this] { goOn(); });
    }

protected:
    // Only watches: returning false lets the paint event reach the window as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Paint)
            goOn();
        return false;
    }

private:
    // Paint and timer can both arrive before deleteLater takes effect. The exchange lets only the
    // first one through, which also matters because m_then is moved away below.
    void goOn()
    {
        if (std::exchange(m_done, true))
            return;
        m_window->removeEventFilter(this);
        // After the frame the paint belongs to is put on screen.
        if (m_context)
            QTimer::singleShot(0, m_context.data(), std::move(m_then));
        deleteLater();
    }

    // A plain pointer suffices, since the window is this object's parent and outlives it.
    QWidget *m_window;
    // Guarded because the context is not the parent and may be destroyed first; the callback is
    // then dropped.
    QPointer<QObject> m_context;
    std::function<void()> m_then;
    bool m_done = false;
};

// Runs `then` once the main window is on screen and drawn (from the event loop, when it is).
void whenMainWindowShown(AppDelegate &app, std::function<void(QWidget *window)> then)
{
    // Looked up afresh at each use, because neither the scene nor its window need exist yet when
    // the wait begins.
    auto mainWindow = [&app]() -> QWidget * {
        UIKitBridgeAppDelegate *scene = app.uikitBridgeApp();
        return scene ? scene->window() : nullptr;
    };
    auto shown = [mainWindow]() -> QWidget * {
        QWidget *window = mainWindow();
        return window && window->isVisible() ? window : nullptr;
    };
    // Even with the window already visible, the callback goes through the event loop, so it never
    // runs inside the caller. The window is looked up again then, and the callback receives null
    // if it has been hidden in between.
    if (shown()) {
        QTimer::singleShot(0, &app, [shown, then] { then(shown()); });
        return;
    }
    // The handler must disconnect itself, but its connection is known only after connect has
    // returned, hence the shared holder it captures.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(&app, &AppDelegate::sceneStarted, &app, [&app, mainWindow, shown, then, connection] {
        // A scene without a window keeps the connection, so a later scene start gets another
        // chance.
        if (!mainWindow())
            return;
        // Disconnected before going on, so a second scene start does not start the engines again.
        QObject::disconnect(*connection);
        // The start's own handlers show the window; this waits for its first frame.
        new AfterFirstFrame(mainWindow(), &app, [shown, then] { then(shown()); });
    });
}

} // namespace

namespace {

// With the window on screen (or none to come): asks what the keyring does not know over it, then
// starts the engines.
void startOverWindow(AppDelegate &app, std::shared_ptr<store::Store> store, QWidget *window)
{
    const QList<UnknownPassword> unknown = unknownSyncPasswords(UserDefaults::standardUserDefaults());
    // With nothing to ask, the engine starts within this call and no pending flag is needed.
    if (unknown.isEmpty()) {
        startEngine(app, std::move(store));
        return;
    }
    // While the prompts are open this flag makes a further startCloudSync return at once, and it
    // lets stopCloudSync cancel the start by clearing it.
    g_startPending = true;
    askSyncPasswords(unknown, window, [&app, store] {
        if (std::exchange(g_startPending, false)) // not stopped meanwhile
            startEngine(app, store);
    });
}

} // namespace

void startCloudSync(AppDelegate &app)
{
    // Repeated calls have no effect while the engine runs or a start is waiting for the window or
    // for an answer.
    if (g_engine || g_startPending)
        return;
    std::shared_ptr<store::Store> store = app.persistentStoreCoordinator();
    // Nothing has been marked yet, so a later call can try again once the store exists.
    if (!store)
        return;
    UIKitBridgeAppDelegate *scene = app.uikitBridgeApp();
    QWidget *window = scene ? scene->window() : nullptr;
    // Without a scene no window will come, so the start goes on with none. A scene whose window is
    // missing or not yet visible takes the waiting path below.
    if (!scene || (window && window->isVisible())) {
        startOverWindow(app, std::move(store), window);
        return;
    }
    // A window on its way: nothing that may wait for the keyring (in a loop of its own) runs
    // before it shows, and passwords are asked over it, or the window's start would run inside
    // such a loop before anything is there to show it (a black screen).
    g_startPending = true;
    whenMainWindowShown(app, [&app, store](QWidget *shown) {
        if (std::exchange(g_startPending, false)) // not stopped meanwhile
            startOverWindow(app, store, shown);
    });
}

namespace {

void startEngine(AppDelegate &app, std::shared_ptr<store::Store> store)
{
    // A start may have been waiting for the window or for an answer, so the engine is tested again
    // here.
    if (g_engine)
        return;
    iCloudSyncManager::Environment env;
    env.defaults = UserDefaults::standardUserDefaults();
    env.notebookStore = store;
    // The password lives in the keyring only; without one it is asked, never stored in a file.
    // No server set: the keyring is not asked (nothing would use the answer).
    env.password = [](const QString &identity) -> std::optional<QString> {
        if (UserDefaults::standardUserDefaults()->stringForKey(SyncKeys::ServerAddress).isEmpty())
            return std::nullopt;
        return SecretStore::shared().read(QStringLiteral("cloudsync:") + identity);
    };
    // Without an app object the network counts as reachable, so sync is not held back for want of
    // an answer.
    env.reachable = [] {
        AppDelegate *a = AppDelegate::sharedInstance();
        return !a || a->internetReachable();
    };
    env.canMergeNow = canMergeIntoMainNow;
    env.mergeIntoMain = [](const store::SaveNotification &saved) {
        if (auto tool = QlModelTool::globalInstance())
            tool->mergeChangesFromContextDidSave(saved);
    };
    // Made before the drive, because startDrive hands it the linked downloads; the engine gets it
    // afterwards through the environment.
    auto operations = std::make_shared<CloudOperations>(app.dbPath());
    startDrive(app, *operations);
    env.operations = operations;
    // The root tag orders and the hidden documents, kept alike on the account's devices.
    env.keyValues = cloud::CloudKeyValueStore::defaultStore();
    env.alert = [](const AlertRequest &request) {
        AppDelegate *a = AppDelegate::sharedInstance();
        return a && a->prompts() ? a->prompts()->runAlert(request) : 0;
    };
    // The document status line counts the drive's transfers as its last answer gave them.
    env.documentTransfers = [](std::function<void(qint64, qint64)> answer) {
        drive::iCloud::sharedCloud()->queryDownloadWithBlock(
            [answer](const QVariantList &downloads, const QVariantList &uploads) {
                answer(downloads.size(), uploads.size());
            });
    };
    // The study board of the main window on screen: fewer prompts, slower server work.
    env.studyVisible = [] {
        AppDelegate *a = AppDelegate::sharedInstance();
        QlStudyBoard *board = a ? a->madeZizidozevuController(nullptr) : nullptr;
        return board && !board->isViewHidden();
    };
    env.setStudyContextIndex = [](int index) {
        AppDelegate *a = AppDelegate::sharedInstance();
        if (QlStudyBoard *board = a ? a->zizidozevuController() : nullptr)
            board->setContextIndex(index);
    };
    env.promptFrame = [] {
        AppDelegate *a = AppDelegate::sharedInstance();
        QlRootController *root = a ? a->rootViewController() : nullptr;
        QWidget *view = root ? root->view() : nullptr;
        if (!view || !view->window())
            return QRect();
        // The strip is computed in the root view's coordinates and moved into those of its window.
        // When there is no view on a window, the empty rectangle above is returned.
        const QRect strip = iCloudSyncManager::promptStrip(view->size());
        return QRect(view->mapTo(view->window(), strip.topLeft()), strip.size());
    };
    env.analytics = [](const QString &name, const QVariantMap &properties) {
        if (AppDelegate *a = AppDelegate::sharedInstance())
            a->analytics().event(name, properties);
    };
    env.refreshAfterDBChange = [](const QStringList &topicIds) {
        AppDelegate *a = AppDelegate::sharedInstance();
        if (!a)
            return;
        a->refreshAfterDBChange({{QStringLiteral("topics"), QVariant(topicIds).toList()}});
        // The library lists what arrived (a notebook new to this device, a new note count):
        // its panes reload only on this, and a fetch saves often, so once for a burst.
        DelayedCall::perform(a, QStringLiteral("syncRefreshLibrary"), 500, [] {
            NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshHomeWebView"), nullptr);
        });
    };
    // An empty text means there is nothing to report.
    env.documentProblem = [] {
        drive::iCloud *store = drive::iCloud::sharedCloud();
        return store->refusedCertificate().isEmpty()
            ? QString()
            : QObject::tr("the certificate of %1 was refused").arg(store->ubiquitousContainerURL().host());
    };
    env.driveForeground = [] {
        if (g_drive) {
            g_drive->clearDataChecked();
            g_drive->updateFiles();
        }
    };
    // The environment is moved into the engine and must not be used after this line. From here on
    // the callbacks that look up g_engine find it.
    g_engine = std::make_unique<iCloudSyncManager>(std::move(env));
    iCloudSyncManager *engine = g_engine.get();
    if (Reachability *notifier = app.reachability())
        followReachability(*engine, *notifier);
    observeSignWarning(*engine, UserDefaults::standardUserDefaults());
    // The notebook menu's force sync.
    SyncServices::CloudForceSync &force = SyncServices::cloudForceSync();
    // These handlers are kept outside this file's globals, so each tests g_engine when called;
    // stopCloudSync replaces them with empty ones.
    force.canSyncTopic = [](const QString &topicId) { return g_engine && g_engine->canSyncTopic(topicId); };
    force.syncTopic = [](const QString &topicId, QWidget *view) {
        if (g_engine)
            g_engine->syncTopic(topicId, [topicId](const cloud::CloudError &e) {
                if (e)
                    qCInfo(lcCloudSync).noquote() << "force sync of" << topicId << "ended:" << e.description();
            }, view);
    };
    force.isConflicted = [](const QString &topicId) {
        return g_engine && g_engine->conflictedTopics().contains(topicId);
    };
    force.solveConflict = [](const QString &topicId, QWidget *view) {
        if (g_engine)
            g_engine->solveConflictTopic(topicId, {}, view);
    };
    // Hidden is the background; a window that only lost the focus is not.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, engine, [engine](Qt::ApplicationState state) {
        engine->applicationHiddenChanged(state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended);
    });
    installSharing();
    NotificationCenter *center = NotificationCenter::defaultCenter();
    // The engine is the key under which these observers are registered, and stopCloudSync removes
    // them by it. The null sender accepts the notification from anyone.
    center->addObserver(engine, QStringLiteral("TopicSetDirty"), nullptr, [engine](const Notification &n) {
        engine->topicSetDirty(n.userInfo.value(QStringLiteral("topicid")).toString());
    });
    center->addObserver(engine, QStringLiteral("BookMetaDirty"), nullptr, [engine](const Notification &) {
        // The metadata pass reads what is saved: a change left unsaved until after it would
        // find the pass done and nothing asking for another.
        if (auto tool = QlModelTool::globalInstance())
            tool->savedb();
        engine->bookMetaDirty();
    });
    center->addObserver(engine, QStringLiteral("CloudSaveNotify"), nullptr, [engine](const Notification &) {
        engine->saveNotify();
    });
    // The engine is the context of this connection, so Qt ends it when the engine is destroyed.
    // Saves of the main database and the CloudSaveNotify notification lead to the same call.
    if (auto tool = QlModelTool::globalInstance(); tool && tool->managedObjectContext())
        QObject::connect(tool->managedObjectContext(), &store::Context::didSave, engine,
                         [engine](const store::SaveNotification &) { engine->saveNotify(); });
    // A change seen by a database's watcher runs the fetch chain.
    QObject::connect(engine, &iCloudSyncManager::remoteChange, engine, [engine](const QString &) {
        // The name passed by the signal is not used; whichever database changed, the same fetch
        // chain runs, and its result is ignored.
        engine->fetchRecordChangesWithCompletionHandler([](int) {});
    });
    // Done last, when the engine is complete. The exchange clears the flag, so a postponed query
    // runs once.
    if (std::exchange(g_addonQueryPending, false))
        queryAddonUpdates(app);
}

} // namespace

// Null until a start has gone through and again after a stop. A restart makes a new engine, so
// callers should ask again instead of keeping the pointer.
iCloudSyncManager *cloudSyncEngine()
{
    return g_engine.get();
}

DriveDocuments *driveDocuments()
{
    return g_drive.get();
}

// Needs a running engine. Asked during a pending start, the query is remembered and startEngine
// repeats it; asked with no start under way, it is dropped.
void queryAddonUpdates(AppDelegate &app)
{
    iCloudSyncManager *engine = g_engine.get();
    if (!engine) {
        // Asked while the engine waits for the password: looked for once it runs.
        g_addonQueryPending = g_startPending;
        return;
    }
    AddonUpdates::Env env;
    env.engine = engine;
    env.addonFolder = AddonLoader::addonFolder();
    env.appVersion = QCoreApplication::applicationVersion();
    env.alert = [](const AlertRequest &request) {
        AppDelegate *a = AppDelegate::sharedInstance();
        // Answers 1 when nobody can be asked, where the other alerts in this code answer 0, so a
        // missing prompt does not pass for the first button.
        return a && a->prompts() ? a->prompts()->runAlert(request) : 1;
    };
    env.install = [](const QString &package) {
        // The installer, silently: the user was asked here; it takes only a true update.
        AddonLoader::instance().openAddon(nullptr, package, true);
    };
    env.restart = [] {
        // Saved first: the database, then a normal end and a new start.
        if (AppDelegate *a = AppDelegate::sharedInstance())
            a->saveAction(false);
        AddonLoader::restartApplication();
    };
    env.trustedKeys = QVariant(UserDefaults::standardUserDefaults()->arrayForKey(AddonPackageCheck::TrustedKeysKey)).toStringList();
    Q_UNUSED(app);
    AddonUpdates(env).queryAddonUpdates();
}

// Each top-level window gets one cloud window, found again by its type, so a second call only
// brings it to the front. Answers false without an engine or without a view to find the window
// from.
bool showCloudWindow(QWidget *anyView)
{
    iCloudSyncManager *engine = g_engine.get();
    QWidget *window = anyView ? anyView->window() : nullptr;
    if (!engine || !window)
        return false;
    auto *dialog = window->findChild<CloudManageWindow *>();
    if (!dialog) {
        dialog = new CloudManageWindow(engine, UserDefaults::standardUserDefaults(), window);
        CloudNotebooksList::Hooks hooks;
        hooks.hasLocalTopic = [](const QString &id) {
            auto tool = QlModelTool::globalInstance();
            return tool && tool->hasTopic(id);
        };
        hooks.deleteLocal = [](const QString &id, bool fromCloud) {
            auto tool = QlModelTool::globalInstance();
            if (!tool)
                return;
            if (fromCloud) {
                // A notebook kept only here keeps its notes.
                QlTopic *topic = tool->getTopicFromId(id);
                if (topic && topic->syncmode().toInt() == 1)
                    return;
                // The reference is looked up before the notes are deleted, and the answer then
                // decides both how they are deleted and whether the clean-up afterwards is needed.
                const bool deckRef = tool->hasDeckRefBookmd5(id, QString());
                tool->deleteTopicNotesKeepHighlights(id, deckRef);
                if (deckRef)
                    tool->clearAllNotReferenced(id);
            } else {
                tool->deleteTopic(id);
            }
            // Both ways of deleting are saved here; the early returns above have changed nothing
            // and skip it.
            tool->savedb();
        };
        hooks.deleted = [window = QPointer<QWidget>(window)](const QStringList &ids) {
            AppDelegate *app = AppDelegate::sharedInstance();
            QlStudyBoard *board = app && window ? app->zizidozevuController(window) : nullptr;
            // Leaves the study board only when it is visible and shows one of the deleted
            // notebooks; otherwise it would go on showing something that no longer exists.
            if (board && !board->isViewHidden() && !board->currTopic().isEmpty() && ids.contains(board->currTopic()))
                board->goRoot({});
        };
        hooks.open = [](const QString &id) {
            auto tool = QlModelTool::globalInstance();
            QlTopic *topic = tool ? tool->getTopicFromId(id) : nullptr;
            if (!topic)
                return;
            QVariantMap info{{QStringLiteral("topicid"), id}};
            // The document is named only when the notebook has one, so the receiver must be ready
            // for the key to be missing.
            if (!topic->localbookmd5().isEmpty())
                info.insert(QStringLiteral("bookmd5"), topic->localbookmd5());
            NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("ChangeCurrentTopic"), nullptr, info);
        };
        dialog->notebooksList()->setHooks(hooks);
        // Decided when the window is made: one created without a drive has no documents list, and
        // later calls only show it again.
        if (g_drive) {
            CloudDocumentsList::Env docs;
            docs.docs = g_drive.get();
            docs.store = drive::iCloud::sharedCloud();
            docs.tool = [] { return QlModelTool::globalInstance().get(); };
            dialog->setDocumentsList(new CloudDocumentsList(docs, dialog));
        }
    }
    dialog->show();
    dialog->raise();
    return true;
}

// The controller has no parent, so it belongs to the caller.
ViewController *makeCloudPanel(const QString &topicId)
{
    return new CloudPanelController(topicId);
}

void setShareThumbnail(std::function<QByteArray(const QString &topicId)> thumbnail)
{
    g_shareThumbnail = std::move(thumbnail);
}

NotebookSharing *notebookSharing()
{
    return g_sharing.get();
}

// Panels already loaded keep the hooks they copied; the new ones serve panels loaded from now on.
void setNoteServiceHooks(NoteServiceHooks hooks)
{
    g_noteHooks = std::move(hooks);
}

void followReachability(iCloudSyncManager &engine, Reachability &notifier)
{
    // Only the return of the network matters here; its loss is ignored. The engine is the context,
    // so the connection ends with it.
    QObject::connect(&notifier, &Reachability::changed, &engine, [&engine](bool reachable) {
        if (reachable)
            engine.reachabilityChanged();
    });
}

void observeSignWarning(iCloudSyncManager &engine, UserDefaults *defaults)
{
    // The last engine argument restricts the observer to notifications this engine sends. The
    // first is the key for removing it, so it goes together with the others in stopCloudSync.
    NotificationCenter::defaultCenter()->addObserver(&engine, iCloudSyncManager::SignWarn, &engine,
                                                     [&engine, defaults](const Notification &) {
        const QString shown = QStringLiteral("quillon_icloud_authenticate_prompt");
        // The flag is kept in the settings, so the warning appears once, not once per program
        // start.
        if (defaults->boolForKey(shown))
            return;
        engine.warnAboutAccount();
        defaults->setBoolForKey(true, shown);
        // Written out at once, so the warning does not return if the program ends abruptly.
        defaults->synchronize();
    });
}

QList<UnknownPassword> unknownSyncPasswords(UserDefaults *defaults)
{
    QList<UnknownPassword> unknown;
    if (!defaults->boolForKey(SyncKeys::UseCloudSync))
        return unknown;
    // The sync server comes first and the drive second, and the prompts later follow that order.
    for (const bool drive : {false, true}) {
        UnknownPassword ask;
        ask.drive = drive;
        ask.server = defaults->stringForKey(drive ? drive::iCloud::ServerKey : SyncKeys::ServerAddress).trimmed();
        ask.account = defaults->stringForKey(drive ? drive::iCloud::AccountKey : SyncKeys::AccountName).trimmed();
        // Without both a server and an account there is no secret to look up. With the drive's
        // account left blank, for example, the list holds the sync server's entry at most.
        if (ask.server.isEmpty() || ask.account.isEmpty())
            continue;
        ask.secretName = drive ? SyncServerPreferences::driveSecretName(ask.server, ask.account)
                               : SyncServerPreferences::syncSecretName(ask.server, ask.account);
        if (!SecretStore::shared().read(ask.secretName))
            unknown << ask;
    }
    return unknown;
}

// Takes one entry off the list, asks it, and calls itself with the rest. answered runs once, after
// the last prompt has closed, whether the passwords were given or not; for an empty list it runs
// at once, inside this call.
void askSyncPasswords(QList<UnknownPassword> asks, QWidget *parent, std::function<void()> answered)
{
    if (asks.isEmpty()) {
        if (answered)
            answered();
        return;
    }
    const UnknownPassword ask = asks.takeFirst();
    auto *prompt = new SyncPasswordPrompt(ask.account, ask.server, parent,
                                          ask.drive ? SyncPasswordPrompt::Documents : SyncPasswordPrompt::Notebooks);
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    prompt->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // The parent may be destroyed between two prompts; the next one then has no parent and becomes
    // modal to the whole application.
    QPointer<QWidget> over(parent);
    QObject::connect(prompt, &QDialog::finished, prompt, [prompt, ask, asks, over, answered](int result) {
        // A cancelled or empty prompt stores nothing, and the walk goes on to the next entry all
        // the same.
        if (result == QDialog::Accepted && !prompt->password().isEmpty())
            SecretStore::shared().write(ask.secretName, prompt->password()); // the keyring, or this process's memory only
        // The next one once this one has gone.
        QTimer::singleShot(0, qApp, [asks, over, answered] { askSyncPasswords(asks, over, answered); });
    });
    prompt->open();
}

// Answers false while the app is inside a nested event loop or the undo manager's refCount is not
// 0, that is, while other code may be halfway through its work on the main database.
bool canMergeIntoMainNow()
{
    AppDelegate *a = AppDelegate::sharedInstance();
    if (a && a->inRunLoop())
        return false;
    return QlUndoManager::sharedInstance()->refCount() == 0;
}

void restartCloudSync()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    // A pending start counts as started: it is cancelled and begun again, so it picks up the new
    // settings.
    if (!app || (!g_engine && !g_startPending))
        return; // not started: the start reads the settings
    // The cloud windows show the engine that stops; a new one is made for the next engine.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<CloudManageWindow *>(top))
            delete window;
        else
            qDeleteAll(top->findChildren<CloudManageWindow *>(Qt::FindDirectChildrenOnly));
    }
    qCInfo(lcCloudSync) << "sync starts again with the saved settings";
    // The old engine is gone completely before the new start begins. That start may wait for a
    // password, so there may still be no engine when this returns.
    stopCloudSync();
    startCloudSync(*app);
}

// The order matters: first what could still call in is cut off, then the objects go, users before
// what they use. Calling it with nothing running is allowed.
void stopCloudSync()
{
    // A start that waits for the window or for a password finds its flag cleared and does not go
    // on.
    g_startPending = false;
    g_addonQueryPending = false;
    // The center knows the observers by the engine's address, so they are removed while the engine
    // still exists.
    if (g_engine)
        NotificationCenter::defaultCenter()->removeObserver(g_engine.get());
    CloudDocuments::install(nullptr);
    // Cleared before g_drive is reset below, so the store holds no pointer to a destroyed
    // delegate.
    drive::iCloud::sharedCloud()->setDelegate(nullptr);
    drive::iCloud::sharedCloud()->shutdown();
    // Assigning an empty struct takes back the shell's handlers, which would otherwise go on
    // pointing at parts that have stopped.
    SyncServices::cloudSharing() = {};
    SyncServices::cloudForceSync() = {};
    // The sharing goes before the engine it was built on, and the engine before the linked
    // downloads and the drive its callbacks reach. unique_ptr sets the global to null before it
    // destroys the object, so a callback during the destruction already finds it empty.
    g_sharing.reset();
    g_engine.reset();
    g_links.reset();
    g_drive.reset();
}

} // namespace cloudsync
