// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EverNoteSyncManager.h"
#include <platform/foundation/ProviderSlot.h>
#include "Evernote.h"
#include "EvernoteSession.h"
#include "NoteServiceQueue.h"
#include "NoteSyncLog.h"
#include "NoteSyncTexts.h"

#include <app/AppPrompts.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlTopic.h>
#include <platform/foundation/MainThread.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Record.h>

#include <QHash>

#include <climits>
#include <QSet>

namespace {

const QString kIntervalKey = QStringLiteral("quillon_syncinterval");
constexpr float kNever = 31536000.f; // 365 days

// Not owned: setSharedInstance only stores the pointer, and the destructor clears it if it still
// names the manager being destroyed.
EverNoteSyncManager *g_manager = nullptr;

// The map is created on the first call, so an operation can be registered even while other files'
// static objects are still being set up.
QHash<QString, EverNoteSyncManager::OperationFactory> &factories()
{
    static QHash<QString, EverNoteSyncManager::OperationFactory> map;
    return map;
}

std::function<QByteArray(const QString &, bool, QWidget *)> &mindMapRenderer()
{
    static std::function<QByteArray(const QString &, bool, QWidget *)> renderer;
    return renderer;
}

// An empty format fetches every Topic record. Otherwise args fill the placeholders of the format
// in order. A record that is not a QlTopic is left out of the answer.
QList<QlTopic *> topicsWhere(QlModelTool &tool, const QString &format, const QVariantList &args,
                             const QList<store::SortDescriptor> &sort = {})
{
    store::FetchRequest request(QStringLiteral("Topic"));
    if (!format.isEmpty())
        request.setPredicateFormat(format, args);
    request.setSortDescriptors(sort);
    QList<QlTopic *> topics;
    for (store::Record *r : tool.fetchRecords(request))
        if (auto *t = dynamic_cast<QlTopic *>(r))
            topics << t;
    return topics;
}

// The "in %@" predicates take one argument that is itself a list, so callers wrap this result in a
// single QVariant; passed bare, each id would count as an argument of its own.
QVariantList toVariants(const QStringList &list)
{
    QVariantList out;
    for (const QString &s : list)
        out << s;
    return out;
}

} // namespace

// Registering a kind again replaces its factory, and an empty factory removes the kind. From then
// on make() answers null for it and hasOperation() false.
void EverNoteSyncManager::registerOperation(const QString &kind, OperationFactory factory)
{
    if (factory)
        factories().insert(kind, std::move(factory));
    else
        factories().remove(kind);
}

bool EverNoteSyncManager::hasOperation(const QString &kind)
{
    return factories().contains(kind);
}

void EverNoteSyncManager::setMindMapPdfRenderer(
    std::function<QByteArray(const QString &, bool, QWidget *)> r)
{
    mindMapRenderer() = std::move(r);
}

PROVIDER_SLOT("EverNoteSyncManager::setMindMapPdfRenderer", [] { return !mindMapRenderer(); });

EverNoteSyncManager *EverNoteSyncManager::sharedInstance() { return g_manager; }
void EverNoteSyncManager::setSharedInstance(EverNoteSyncManager *manager) { g_manager = manager; }

// Of the environment's callbacks, analytics and countSignIn may be empty, and missing prompts are
// replaced below. idleSeconds, autoSync, syncMode and window are called without a test, so the
// caller must supply them.
EverNoteSyncManager::EverNoteSyncManager(Environment env, QObject *parent)
    : QObject(parent), m_env(std::move(env)), m_queue(std::make_unique<NoteServiceQueue>(this))
{
    if (!m_env.prompts)
        m_env.prompts = AppPrompts::desktop();
    m_waitSyncTimer.setInterval(ms(1));
    connect(&m_waitSyncTimer, &QTimer::timeout, this, [this] { waitSyncTimer(); });
    m_waitNextCheckTimer.setSingleShot(true);
    // Qt's default coarse timers may be off by 5 percent, which is 15 seconds on an interval of
    // 300.
    m_waitNextCheckTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_waitNextCheckTimer, &QTimer::timeout, this, [this] { preCheckSync(); });
    m_resumeTimer.setSingleShot(true);
    connect(&m_resumeTimer, &QTimer::timeout, this, [this] { resumeSync(); });
    m_logoutTimer.setInterval(ms(0.05));
    // Second half of logout(): the session is closed only once the queue has run empty, so a
    // cancelled operation that is still finishing keeps its session until then.
    connect(&m_logoutTimer, &QTimer::timeout, this, [this] {
        if (m_queue->operationCount() == 0) {
            m_logoutTimer.stop();
            finishLogout();
        }
    });
    m_scheduleRetry.setSingleShot(true);
    // Reads the member at the time it fires, so when scheduleSync() is called several times while
    // the queue is busy, the last delay asked for wins.
    connect(&m_scheduleRetry, &QTimer::timeout, this, [this] { scheduleSync(m_scheduleSeconds); });

    const QVariant stored = UserDefaults::standardUserDefaults()->objectForKey(kIntervalKey);
    m_syncInterval = stored.isValid() ? float(stored.toDouble()) : 300.f;

    NotificationCenter *center = NotificationCenter::defaultCenter();
    center->addObserver(this, QStringLiteral("DeleteNotebook"), nullptr, [this](const Notification &n) {
        deleteNotebook(n.userInfo.value(QStringLiteral("topicid")).toString());
    });
    center->addObserver(this, QStringLiteral("TopicSetDirty"), nullptr, [this](const Notification &n) {
        topicSetDirty(n.userInfo.value(QStringLiteral("topicid")).toString());
    });
    center->addObserver(this, QStringLiteral("DeleteTopicFromEvernote"), nullptr,
                        [this](const Notification &n) {
                            deleteTopicFromEvernote(
                                n.userInfo.value(QStringLiteral("notebookGuid")).toString());
                        });
    // The session may still be signed in from an earlier run; no authenticate() call happens then,
    // so the account and the first check are set up here.
    if (isAuthenticated())
        restoreSignedInUser();
}

EverNoteSyncManager::~EverNoteSyncManager()
{
    // The observers hold a bare this, so they must be gone before the object is.
    NotificationCenter::defaultCenter()->removeObserver(this);
    m_queue->cancelAllOperations();
    if (g_manager == this)
        g_manager = nullptr;
}

// Turns seconds into timer milliseconds, stretched or shrunk by the environment's timeScale. At
// scale 1, 300 seconds give 300000, while the 31536000 of kNever would give 31536000000 and is cut
// to 2147483647.
int EverNoteSyncManager::ms(double seconds) const
{
    // QTimer counts in int milliseconds (about 24 days): "never" waits that long.
    return int(std::clamp(seconds * 1000.0 * m_env.timeScale, 0.0, double(INT_MAX)));
}

void EverNoteSyncManager::post(const QString &name, const QVariantMap &info)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, this, info);
}

QString EverNoteSyncManager::consumerKey() { return EvernoteSession::shared().consumerKey(); }
bool EverNoteSyncManager::isAuthenticated() const { return EvernoteSession::shared().isAuthenticated(); }
// Counts whatever is in the queue, so a running import or export reads as syncing too.
bool EverNoteSyncManager::isSyncing() const { return m_queue->operationCount() > 0; }

// Keeps the manager's copy and the model's account in step, in memory only; applyUser() also
// stores the map for the next start.
void EverNoteSyncManager::setUserInfo(const QVariantMap &info)
{
    m_userInfo = info;
    QlModelTool::setSyncAccountInfo(info);
}

// Answers null for a kind nobody registered, so callers must test the result before queueing it.
std::shared_ptr<NoteServiceOperation> EverNoteSyncManager::make(const QString &kind,
                                                                const QVariantMap &args)
{
    const auto it = factories().constFind(kind);
    if (it == factories().cend()) {
        qCInfo(lcNoteSync) << "note-service" << kind << "is not available in this build";
        return nullptr;
    }
    return it.value()(args, this);
}

// --- Start-up and sign-in ---

void EverNoteSyncManager::restoreSignedInUser()
{
    // The account as applyUser() last stored it, so the user name is known before the service has
    // answered, or when it cannot be reached.
    QVariantMap stored = QlModelTool::getUiStatus().value(QStringLiteral("evernoteUserInfo")).toMap();
    if (!stored.isEmpty()) {
        // A stored map without the flag takes it from the session, because syncEvernote() chooses
        // its notebooks by it.
        if (!stored.contains(QStringLiteral("ischina")))
            stored.insert(QStringLiteral("ischina"), EvernoteSession::shared().isChina());
        setUserInfo(stored);
    }
    fetchUser(false);
    armCheckTimer(m_syncInterval);
}

// Asks the service for the account off the calling thread and then returns to the main thread, the
// only place where this method touches the manager's members. The QPointer covers a manager
// destroyed in between. afterSignIn separates a fresh sign-in, which also reports success and
// releases waiting exports, from the refresh at start-up.
void EverNoteSyncManager::fetchUser(bool afterSignIn)
{
    QPointer<EverNoteSyncManager> self(this);
    Evernote::sharedInstance().runAsync([self, afterSignIn] {
        ServiceReply<edam::User> user = Evernote::sharedInstance().getUser();
        const bool china = Evernote::sharedInstance().isChina();
        runOnMainThread(nullptr, [self, user, china, afterSignIn] {
            if (!self)
                return;
            if (user) {
                QVariantMap info{{QStringLiteral("username"), edam::qs(user->username)},
                                 {QStringLiteral("userid"), int(user->id)},
                                 {QStringLiteral("privilege"), int(user->privilege)},
                                 {QStringLiteral("ischina"), china},
                                 {QStringLiteral("email"), edam::qs(user->email)},
                                 {QStringLiteral("shardid"), edam::qs(user->shardId)}};
                self->applyUser(info);
            }
            if (afterSignIn) {
                if (user) {
                    if (self->m_env.analytics)
                        self->m_env.analytics(QStringLiteral("EvernoteAuthenticated"), {});
                    if (self->m_env.countSignIn)
                        self->m_env.countSignIn();
                }
                self->post(QStringLiteral("StopWaitHUD"));
                if (user) {
                    self->post(QStringLiteral("EvernoteAuthenticated"));
                    self->post(QStringLiteral("RefreshHomeWebView"));
                    self->post(QStringLiteral("RefreshCurrentTopic"));
                }
                // Runs even when the user could not be fetched: with an empty account, checkSync()
                // sets requestUserInfo and checkSyncResult() can still fill it in.
                QTimer::singleShot(self->ms(1), self, [self] { self->checkSync(); });
                if (user) {
                    // The list is emptied before its operations are queued, so a later sign-in
                    // cannot queue the same export twice.
                    const auto waiting = std::exchange(self->m_tempExportArray, {});
                    for (const auto &op : waiting)
                        self->m_queue->addOperation(op);
                }
                self->armCheckTimer(self->m_syncInterval);
                return;
            }
            QTimer::singleShot(self->ms(0.1), self, [self] { self->checkSync(); });
            self->post(QStringLiteral("RefreshHomeWebView"));
            self->post(QStringLiteral("EvernoteSyncFinish"));
        });
    });
}

void EverNoteSyncManager::applyUser(const QVariantMap &info)
{
    setUserInfo(info);
    QlModelTool::setUiStatusValue(QStringLiteral("evernoteUserInfo"), info);
}

void EverNoteSyncManager::authenticate() { authenticateWithBlock(nullptr); }

// The callback hears the outcome before the account has been fetched, so userInfo may still be
// empty or old when it is told true. It is not called at all if the manager is destroyed during
// sign-in.
void EverNoteSyncManager::authenticateWithBlock(std::function<void(bool)> done)
{
    QPointer<EverNoteSyncManager> self(this);
    EvernoteSession::shared().authenticate([self, done](bool ok, const QString &why) {
        if (!self)
            return;
        if (ok && self->isAuthenticated()) {
            if (done)
                done(true);
            self->fetchUser(true);
            return;
        }
        if (done)
            done(false);
        self->post(QStringLiteral("StopWaitHUD"));
        // Waiting exports are dropped before the alert, so nothing runs behind it.
        self->m_tempExportArray.clear();
        self->m_env.prompts->runAlert({noteSyncText("Error"), noteSyncText("LoginFailed"), why,
                                       {noteSyncText("OKButton")}});
    });
}

void EverNoteSyncManager::logout()
{
    if (m_currentSyncCanceled || m_logoutTimer.isActive())
        return;
    // Zero means there is no number to store, so waitSyncTimer() cannot write the old account's
    // number back after it is cleared below.
    m_currentSyncUsn = 0;
    if (auto tool = QlModelTool::globalInstance()) {
        if (store::Record *setting = tool->getSetting()) {
            // An empty value reads as 0 in checkSyncResult(), so after the next sign-in any
            // service number other than 0 counts as a change.
            setting->setValueForKey(QStringLiteral("lastsyncusn"), QVariant());
            setting->setValueForKey(QStringLiteral("lastlinksyninfo"), QVariant());
            tool->savedb();
        }
    }
    m_queue->cancelAllOperations();
    // Raised until finishLogout(): a check result that still arrives is dropped by
    // checkSyncResult(), and syncEvernote() starts nothing.
    m_currentSyncCanceled = true;
    m_waitSyncTimer.stop();
    m_waitNextCheckTimer.stop();
    // The main thread never waits on the queue: it looks again every 50 ms.
    m_logoutTimer.start();
}

// Called by the logout timer once the queue is empty. The account is cleared before EvernoteLogout
// and the refreshes are posted, so views redrawn by them already find nobody signed in.
void EverNoteSyncManager::finishLogout()
{
    EvernoteSession::shared().logout();
    post(QStringLiteral("StopWaitHUD"));
    setUserInfo({});
    m_currentSyncCanceled = false;
    post(QStringLiteral("EvernoteLogout"));
    post(QStringLiteral("RefreshCurrentTopic"));
    post(QStringLiteral("RefreshHomeWebView"));
}

// --- Timers ---

void EverNoteSyncManager::armCheckTimer(double seconds)
{
    // Starting a running timer restarts it, so the latest call decides when the next check comes.
    m_waitNextCheckTimer.start(ms(seconds));
}

// Milliseconds until the next check, already scaled by timeScale, or -1 when none is armed, as
// during a round.
int EverNoteSyncManager::nextCheckIn() const
{
    return m_waitNextCheckTimer.isActive() ? m_waitNextCheckTimer.remainingTime() : -1;
}

// Sets the next check to come after the given seconds. An idle check timer means a round may be
// under way, which is then cancelled. The countdown begins only when the queue is empty: with 5
// seconds asked for during an import, this looks again every 200 ms and the 5 seconds start after
// the import has ended.
void EverNoteSyncManager::scheduleSync(double seconds)
{
    if (!isAuthenticated())
        return;
    m_scheduleSeconds = seconds;
    if (!m_waitNextCheckTimer.isActive()) {
        cancelRound();
        m_currentSyncCanceled = true;
        m_waitSyncTimer.stop();
        m_waitNextCheckTimer.stop();
    }
    if (m_queue->operationCount() > 0) {
        m_scheduleRetry.start(ms(0.2));
        return;
    }
    // Lowered only now that the queue is empty, so a cancelled check that ends late has its result
    // ignored.
    m_currentSyncCanceled = false;
    armCheckTimer(seconds);
}

// A timed check waits until the user has been idle for 10 seconds: idle for 4, it looks again in
// 6. With automatic sync off it keeps looking every 10 seconds, so switching it on takes effect
// without a restart.
void EverNoteSyncManager::preCheckSync()
{
    const double idle = m_env.idleSeconds();
    if (idle < 10) {
        armCheckTimer(10 - idle);
        return;
    }
    if (m_env.autoSync())
        checkSync();
    else
        armCheckTimer(10);
}

void EverNoteSyncManager::setSyncInterval(float seconds)
{
    // Zero or less means no periodic sync, kept as a very long interval so that the timer code
    // needs no special case.
    if (seconds <= 0)
        seconds = kNever;
    m_syncInterval = seconds;
    UserDefaults::standardUserDefaults()->setDoubleForKey(double(seconds), kIntervalKey);
    // A countdown already running starts over with the new length. If none is running, a round in
    // progress picks up the new interval when waitSyncTimer() arms the next check.
    if (m_waitNextCheckTimer.isActive()) {
        m_waitNextCheckTimer.stop();
        if (isAuthenticated())
            armCheckTimer(seconds);
    }
}

// --- The sync pass ---

void EverNoteSyncManager::checkSync()
{
    if (!m_env.autoSync() || !isAuthenticated())
        return;
    auto tool = QlModelTool::globalInstance();
    store::Record *setting = tool ? tool->getSetting() : nullptr;
    // With no account known yet, the check is asked to bring the user along; checkSyncResult()
    // reads it from "userinfo".
    QVariantMap info{{QStringLiteral("requestUserInfo"), m_userInfo.isEmpty()}};
    if (setting) {
        info.insert(QStringLiteral("lastsyncusn"), setting->valueForKey(QStringLiteral("lastsyncusn")));
        info.insert(QStringLiteral("lastlinksyninfo"),
                    setting->valueForKey(QStringLiteral("lastlinksyninfo")));
    }
    if (auto op = make(QStringLiteral("check"), info))
        m_queue->addOperation(std::move(op));
}

void EverNoteSyncManager::checkSyncResult(const QVariantMap &result)
{
    if (m_currentSyncCanceled)
        return;
    if (m_userInfo.isEmpty()) {
        const QVariantMap user = result.value(QStringLiteral("userinfo")).toMap();
        if (!user.isEmpty()) {
            setUserInfo(user);
            QlModelTool::setUiStatusValue(QStringLiteral("evernoteUserInfo"), user);
        }
    }
    auto tool = QlModelTool::globalInstance();
    if (!tool)
        return;
    store::Record *setting = tool->getSetting();
    // A missing setting or an empty value gives 0.
    const qint64 stored = setting ? setting->valueForKey(QStringLiteral("lastsyncusn")).toLongLong() : 0;
    QStringList toBind;
    QStringList linkedToBind;
    const QVariant usn = result.value(QStringLiteral("usn"));
    // Compares for difference, not for growth: with 120 stored, an answer of 120 skips this part,
    // while both 135 and 90 go through it.
    if (usn.isValid() && usn.toLongLong() != stored) {
        // Without a "notebooks" key it is unknown which notebooks changed, so every topic is
        // marked. With the key, only topics bound to a listed notebook are.
        const bool listed = result.contains(QStringLiteral("notebooks"));
        const QStringList changed = result.value(QStringLiteral("notebooks")).toStringList();
        QSet<QString> bound;
        const QList<QlTopic *> topics =
            listed ? topicsWhere(*tool, QStringLiteral("evernoteid in %@"), {QVariant(toVariants(changed))})
                   : topicsWhere(*tool, QString(), {});
        for (QlTopic *t : topics) {
            t->setEvernotedirty(true);
            bound.insert(t->evernoteid());
        }
        // Listed notebooks that no local topic is bound to. With A, B and B changed and a topic
        // for A only, toBind becomes just B.
        for (const QString &guid : changed)
            if (!bound.contains(guid) && !toBind.contains(guid))
                toBind << guid;
        // Held in memory until waitSyncTimer() finds the queue empty. Stored at this point, it
        // would make the next check see no change, and notebooks still to be bound after a
        // cancelled round would be passed over.
        m_currentSyncUsn = int(usn.toLongLong());
    }
    // Outside the test above because linked notebooks have update numbers of their own, kept in
    // "lastlinksyninfo"; they can change while the account's number stands still.
    const QStringList linked = result.value(QStringLiteral("linkednotebooks")).toStringList();
    if (!linked.isEmpty()) {
        QSet<QString> bound;
        for (QlTopic *t : topicsWhere(*tool, QStringLiteral("evernoteid in %@ and islink = YES"),
                                      {QVariant(toVariants(linked))})) {
            t->setEvernotedirty(true);
            bound.insert(t->evernoteid());
        }
        for (const QString &guid : linked)
            if (!bound.contains(guid) && !linkedToBind.contains(guid))
                linkedToBind << guid;
    }
    // Also called with both lists empty: that leads straight to syncEvernote(), whose timer ends
    // the round and arms the next check.
    if (isAuthenticated())
        bindingNotebooksLinknotebooks(toBind, linkedToBind);
}

void EverNoteSyncManager::cancelRound()
{
    // A new round replaces the old one's steps; an import or export the user asked for keeps
    // its place, or it would end unheard (and its asker wait for ever).
    m_queue->cancelOperationsNamed(
        {QStringLiteral("check"), QStringLiteral("binding"), QStringLiteral("sync")});
}

void EverNoteSyncManager::bindingNotebooksLinknotebooks(const QStringList &notebooks,
                                                        const QStringList &linked)
{
    cancelRound();
    // Stores the dirty marks just set, so they outlast a round that is cut short.
    if (auto tool = QlModelTool::globalInstance())
        tool->savedb();
    if (notebooks.isEmpty() && linked.isEmpty()) {
        syncEvernote();
        return;
    }
    auto op = make(QStringLiteral("binding"), {{QStringLiteral("notebooks"), notebooks},
                                               {QStringLiteral("linknotebooks"), linked}});
    if (op)
        m_queue->addOperation(std::move(op));
    else
        syncEvernote(); // without binding, the notebooks already bound still sync
}

void EverNoteSyncManager::syncEvernote()
{
    if (m_currentSyncCanceled)
        return;
    auto tool = QlModelTool::globalInstance();
    if (!tool || !hasOperation(QStringLiteral("sync"))) {
        qCInfo(lcNoteSync) << "the note sync pass is not available in this build";
        return;
    }
    const bool china = m_userInfo.value(QStringLiteral("ischina")).toBool();
    // Sync mode 0 takes topics whose own mode is unset, 0 or 2. In any other mode only topics with
    // mode 2 take part.
    const QString mode = m_env.syncMode() == 0
                             ? QStringLiteral("(syncmode = nil or syncmode = 0 or syncmode = 2)")
                             : QStringLiteral("syncmode = 2");
    // Takes topics without an author, those of this account on the same service, and linked ones.
    // For a user u outside China, a topic by u with no China flag matches, but one by u flagged as
    // China does not unless it is linked. Both variants hold exactly one placeholder, filled by
    // the user name below.
    const QString account =
        china ? QStringLiteral("(author = nil or (author = %@ and ischina = YES) or islink = YES)")
              : QStringLiteral("(author = nil or (author = %@ and (ischina = NO or ischina = nil) ) "
                               "or islink = YES)");
    const QString format = QStringLiteral("evernotedirty = YES and ") + mode
                           + QStringLiteral(" and localbookmd5 != nil and historydate = nil and ")
                           + account;
    const QList<QlTopic *> topics = topicsWhere(
        *tool, format, {m_userInfo.value(QStringLiteral("username")).toString()},
        {store::SortDescriptor{QStringLiteral("lastvisit"), false}});
    for (QlTopic *t : topics)
        if (auto op = make(QStringLiteral("sync"), {{QStringLiteral("topicid"), t->topicid()}}))
            m_queue->addOperation(std::move(op));
    // Started even when no topic was dirty: the first tick then finds an empty queue and closes
    // the round, which stores the number and arms the next check.
    m_waitSyncTimer.start(ms(1));
}

// Ends a round. It waits for the whole queue, so an import or export running alongside delays the
// end as well.
void EverNoteSyncManager::waitSyncTimer()
{
    if (m_queue->operationCount() > 0)
        return;
    m_waitSyncTimer.stop();
    m_waitNextCheckTimer.stop();
    auto tool = QlModelTool::globalInstance();
    if (m_currentSyncUsn != 0 && tool)
        if (store::Record *setting = tool->getSetting())
            setting->setValueForKey(QStringLiteral("lastsyncusn"), qint64(m_currentSyncUsn));
    if (isAuthenticated())
        armCheckTimer(m_syncInterval);
    // Only downloads change what these views show here; a round with 0 downloads and 3
    // recognitions skips them but still posts EvernoteSyncFinish and resets both counts.
    if (m_downloadCount != 0) {
        post(QStringLiteral("RefreshTopicDigestView"));
        post(QStringLiteral("RefreshHomeWebView"));
    }
    if (m_downloadCount + m_recognizeCount != 0) {
        post(QStringLiteral("EvernoteSyncFinish"));
        m_downloadCount = 0;
        m_recognizeCount = 0;
    }
    if (!m_failedNotes.isEmpty()) {
        // Notes the service refused are not sent again until they change: the user hears
        // which ones once, at the end of the round.
        const QString titles = m_failedNotes.join(QStringLiteral("\n"));
        // Emptied before the alert, which waits for an answer: a tick arriving meanwhile must not
        // report the same notes again.
        m_failedNotes.clear();
        m_env.prompts->runAlert({noteSyncText("NotesNotSyncedTitle"),
                                 noteSyncText("NotesNotSynced").arg(titles), QString(),
                                 {noteSyncText("OKButton")}});
    }
    emit roundFinished();
}

// Opens the window in which topicSetDirty() notes edits to this topic; syncUsn() closes it. There
// is room for one topic, so the two calls must pair up before the next topic begins.
void EverNoteSyncManager::beginSyncTopic(const QString &topicid)
{
    m_topicSyncing = topicid;
    m_topicSyncingDirty = false;
}

// Takes the result of one topic's sync: settles its dirty mark, records the update number reached,
// and adds its counts and refused notes to the totals that waitSyncTimer() reports.
void EverNoteSyncManager::syncUsn(const QVariantMap &result)
{
    auto tool = QlModelTool::globalInstance();
    const QString topicid = result.value(QStringLiteral("topicid")).toString();
    QlTopic *topic = tool ? tool->getTopicFromId(topicid) : nullptr;
    // A topic edited while it was syncing stays dirty, so the next pass takes it again; clearing
    // the mark would leave that edit behind.
    if (topic)
        topic->setEvernotedirty(m_topicSyncingDirty ? QVariant(true) : QVariant());
    m_topicSyncing.clear();
    store::Record *setting = tool ? tool->getSetting() : nullptr;
    const qint64 usn = result.value(QStringLiteral("usn")).toLongLong();
    if (setting) {
        if (result.contains(QStringLiteral("islink"))) {
            if (topic && !topic->evernoteid().isEmpty()) {
                QVariantMap links = setting->valueForKey(QStringLiteral("lastlinksyninfo")).toMap();
                links.insert(topic->evernoteid(), usn);
                // The map read above is a copy, so it has to be written back for the new number to
                // count.
                setting->setValueForKey(QStringLiteral("lastlinksyninfo"), links);
            }
        } else if (usn > setting->valueForKey(QStringLiteral("lastsyncusn")).toLongLong()) {
            // The stored number only rises here: with 140 stored, a result of 138 changes nothing
            // and 145 is kept.
            setting->setValueForKey(QStringLiteral("lastsyncusn"), usn);
        }
    }
    // Titles are collected once each, so two refused notes with the same title show as one line.
    for (const QString &title : result.value(QStringLiteral("failed")).toStringList())
        if (!m_failedNotes.contains(title))
            m_failedNotes << title;
    m_downloadCount += result.value(QStringLiteral("download")).toInt();
    m_recognizeCount += result.value(QStringLiteral("recognize")).toInt();
}

void EverNoteSyncManager::topicSetDirty(const QString &topicid)
{
    // m_topicSyncing is empty between topics, so without the first test a notification lacking a
    // topic id would match it.
    if (!topicid.isEmpty() && topicid == m_topicSyncing)
        m_topicSyncingDirty = true;
}

// Stops everything in the queue, imports and exports included, and blocks further steps of the
// round until resumeSync() runs after the given time.
void EverNoteSyncManager::rateLimitReached(double seconds)
{
    m_queue->cancelAllOperations();
    m_currentSyncCanceled = true;
    m_resumeTimer.start(ms(seconds));
    if (m_env.analytics)
        m_env.analytics(QStringLiteral("EvernoteRateLimitReached"),
                        {{QStringLiteral("seconds"), seconds}});
}

void EverNoteSyncManager::resumeSync()
{
    m_resumeTimer.stop();
    // Must come before the check, since checkSyncResult() throws its result away while the flag is
    // up.
    m_currentSyncCanceled = false;
    checkSync();
}

// --- Import, export and delete ---

void EverNoteSyncManager::importNoteListToTopicWithRootNote(const QStringList &guids,
                                                            const QString &topicid,
                                                            const QString &rootNoteId,
                                                            QObject *requester)
{
    QVariantMap args{{QStringLiteral("topicid"), topicid},
                     {QStringLiteral("notelist"), guids},
                     {QStringLiteral("rootnote"), rootNoteId}};
    // The key is left out when nobody is waiting for the outcome.
    if (requester)
        args.insert(QStringLiteral("requester"), QVariant::fromValue(requester));
    auto op = make(QStringLiteral("import"), args);
    if (!op) {
        m_env.prompts->runAlert({QString(), noteSyncText("NotAvailable"), QString(),
                                 {noteSyncText("OKButton")}});
        return;
    }
    m_queue->addOperation(std::move(op));
}

// Queues at once when signed in, otherwise holds the operation until sign-in. Two exports asked
// for while signed out start one sign-in and are both queued by fetchUser() after it succeeds; a
// failed sign-in drops them. A null from make() is ignored.
void EverNoteSyncManager::queueOrWait(std::shared_ptr<NoteServiceOperation> operation)
{
    if (!operation)
        return;
    if (isAuthenticated()) {
        m_queue->addOperation(std::move(operation));
        return;
    }
    m_tempExportArray.append(std::move(operation));
    if (!EvernoteSession::shared().isAuthenticating())
        authenticate();
}

void EverNoteSyncManager::exportNotebook(const QVariantMap &request)
{
    QVariantMap hud{{QStringLiteral("view"), QVariant::fromValue<QObject *>(m_env.window())}};
    post(QStringLiteral("WaitHUD"), hud);
    auto tool = QlModelTool::globalInstance();
    const QString topicid = request.value(QStringLiteral("topicid")).toString();
    QlTopic *topic = tool ? tool->getTopicFromId(topicid) : nullptr;
    QPointer<EverNoteSyncManager> self(this);
    // A topic with no earlier export has nothing to overwrite, so the question is skipped. The
    // short delay returns to the event loop first, which lets the wait display appear before the
    // prompts.
    if (!topic || topic->exportevernoteid().isEmpty()) {
        QTimer::singleShot(ms(0.2), this, [self, request] {
            if (self)
                self->delayExportNotebook(request);
        });
        return;
    }
    if (!m_tempExportParams.isEmpty()) {
        // One question at a time: the first request keeps its place, and the user hears why
        // this one did not start.
        post(QStringLiteral("StopWaitHUD"));
        m_env.prompts->runAlert({QString(), noteSyncText("ExportWaiting"), QString(),
                                 {noteSyncText("OKButton")}});
        return;
    }
    // Holding a request here is what marks the question as pending. It cannot be empty, because a
    // topic was found through its "topicid".
    m_tempExportParams = request;
    QTimer::singleShot(ms(0.2), this, [self] {
        if (!self || self->m_tempExportParams.isEmpty())
            return;
        const int answer = self->m_env.prompts->runAlert(
            {noteSyncText("OverwriteWarningTitle"), noteSyncText("OverwriteWarning"), QString(),
             {noteSyncText("OverwriteButton"), noteSyncText("CreateNewButton")}});
        // Tested again because the manager may have been destroyed while the alert was open.
        if (self)
            self->alertViewClickedButtonAtIndex(answer);
    });
}

// The index follows the button order of the alert: 0 overwrites the earlier export, 1 creates a
// new notebook.
void EverNoteSyncManager::alertViewClickedButtonAtIndex(int index)
{
    if (m_tempExportParams.isEmpty())
        return;
    QVariantMap request = m_tempExportParams;
    if (index > 0)
        request.insert(QStringLiteral("alwaysCreateNew"), true);
    // Frees the place for the next exportNotebook() call; the request lives on in the copy taken
    // above.
    m_tempExportParams.clear();
    QPointer<EverNoteSyncManager> self(this);
    QTimer::singleShot(ms(0.2), this, [self, request] {
        if (self)
            self->delayExportNotebook(request);
    });
}

// Asks what to attach, builds the export's settings and hands the operation to queueOrWait().
// Local changes are saved first, so the export starts from stored data.
void EverNoteSyncManager::delayExportNotebook(const QVariantMap &request)
{
    auto tool = QlModelTool::globalInstance();
    if (tool)
        tool->savedb();
    const QString topicid = request.value(QStringLiteral("topicid")).toString();
    QlTopic *topic = tool ? tool->getTopicFromId(topicid) : nullptr;
    const QString title = topic ? topic->title() : QString();
    const QStringList yesNo{noteSyncText("YesButton"), noteSyncText("NoButton")};
    // The first button is Yes; every other answer counts as No.
    const bool attach = m_env.prompts->runAlert(
                            {QString(), noteSyncText("BookAttachPrompt").arg(title), QString(), yesNo})
                        == 0;
    const bool mindMap = m_env.prompts->runAlert(
                             {QString(), noteSyncText("MindMapAttachPrompt").arg(title), QString(), yesNo})
                         == 0;
    const QVariantMap requestConfig = request.value(QStringLiteral("config")).toMap();
    const bool onlyFocus = requestConfig.value(QStringLiteral("onlyFocus")).toBool();
    // Only these keys reach the operation; anything else in the request's own config is left
    // behind. "alwaysCreateNew" is read from the request itself, where
    // alertViewClickedButtonAtIndex() puts it.
    QVariantMap config{{QStringLiteral("exportingPdf"), attach},
                       {QStringLiteral("onlyFocus"), onlyFocus},
                       {QStringLiteral("alwaysCreateNew"),
                        request.value(QStringLiteral("alwaysCreateNew")).toBool()}};
    if (request.contains(QStringLiteral("notebookGuid")))
        config.insert(QStringLiteral("notebookGuid"), request.value(QStringLiteral("notebookGuid")));
    // With no renderer set, or when it gives back no bytes, the export goes ahead without a mind
    // map even if the user said yes.
    if (mindMap && mindMapRenderer()) {
        const QByteArray pdf = mindMapRenderer()(topicid, onlyFocus, m_env.window());
        if (!pdf.isEmpty())
            config.insert(QStringLiteral("mindmapPdf"), pdf);
    }
    auto op = make(QStringLiteral("export"), {{QStringLiteral("topicid"), topicid},
                                              {QStringLiteral("config"), config},
                                              {QStringLiteral("window"), request.value(QStringLiteral("window"))}});
    // Before queueing, because queueOrWait() may open the sign-in.
    post(QStringLiteral("StopWaitHUD"));
    queueOrWait(std::move(op));
}

// Deletes nothing on the service: the notebook is moved into a trash stack there. During
// m_localHousekeeping, which transToChina() and refreshBookCurrentTopic() raise around their own
// deletions, the service's notebooks are left alone.
void EverNoteSyncManager::deleteTopicFromEvernote(const QString &notebookGuid)
{
    if (!isAuthenticated() || notebookGuid.isEmpty() || m_localHousekeeping)
        return;
    const QString stack = noteSyncText("CorvanelleTrash");
    // Captures copies and not the manager, so the task may outlive it.
    Evernote::sharedInstance().runAsync([notebookGuid, stack] {
        Evernote &ev = Evernote::sharedInstance();
        ServiceReply<edam::Notebook> notebook = ev.getNotebook(notebookGuid);
        if (!notebook)
            return;
        // The generated setter also marks the optional field as present; assigning the member
        // alone would leave it out of the update.
        notebook->__set_stack(edam::ss(stack));
        ev.updateNotebook(notebook.value());
    });
}

// Three cases. A linked notebook loses its notes, its sync records and its own record here. One
// never bound to the service loses only its notes. A bound notebook of the account itself is just
// marked for sync, with its notes kept.
void EverNoteSyncManager::deleteNotebook(const QString &topicid)
{
    auto tool = QlModelTool::globalInstance();
    QlTopic *topic = tool ? tool->getTopicFromId(topicid) : nullptr;
    if (!topic)
        return;
    topic->setSyncdirty(true);
    // Read now, because the topic record may be deleted below and must not be touched after that.
    const QString bookmd5 = topic->localbookmd5();
    const bool linked = !topic->evernoteid().isEmpty() && topic->islink().toBool();
    bool gone = false;
    if (linked) {
        // The notes go to the Trash, where the user can still take them back.
        tool->deleteTopicNotes(topicid);
        // The sync records are tied to the topic by its id alone, so they are fetched and deleted
        // separately.
        store::FetchRequest syncs(QStringLiteral("BookNoteSync"));
        syncs.setPredicateFormat(QStringLiteral("topicid = %@"), {topicid});
        for (store::Record *r : tool->fetchRecords(syncs))
            tool->managedObjectContext()->deleteObject(r);
        tool->managedObjectContext()->deleteObject(topic);
        gone = true;
    } else if (topic->evernoteid().isEmpty()) {
        tool->deleteTopicNotes(topicid);
    }
    if (gone && !bookmd5.isEmpty())
        if (QlBook *book = tool->getBookFromMd5(bookmd5); book && book->currenttopicid() == topicid) {
            // A document must not point at a deleted notebook: it moves to the first one left, or
            // to none. If A is deleted and B remains, B becomes current.
            const QList<QlTopic *> left = tool->getTopicsOfBook(bookmd5);
            book->setCurrenttopicid(left.isEmpty() ? QString() : left.first()->topicid());
        }
    // Saved at once, so a crash cannot bring back half of it.
    tool->savedb();
    post(QStringLiteral("RefreshCurrentTopic"));
    post(QStringLiteral("RefreshTopicDigestView"));
}
