// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlModelTool.h"

#include "DBContainer.h"
#include "NoteIdIndex.h"
#include "QlObjectCache.h"

#include <model/QlDataModel.h>
#include <model/QlMedia.h>
#include <model/QlTopic.h>
#include <platform/foundation/MainThread.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Record.h>
#include <platform/store/Store.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThread>

// Chooses which store context a tool works in and funnels fetches, dirty marks and save merges
// through it. The main container sits in one mutex-guarded slot that setMainStore() swaps, while
// tools over other stores sit in a weak registry searched by store pointer. Callers get a tool
// from globalInstance() or sharedInstanceWith(); its operations then ask managedObjectContext()
// for the context and pass requests on to it. Without a context, fetches answer empty, null or 0.
// Object caches are touched on the main thread and must be emptied or replaced when the store
// beneath them changes.
Q_LOGGING_CATEGORY(lcDb, "db")

namespace {

QMutex &mainLock()
{
    static QMutex lock;
    return lock;
}

std::shared_ptr<DBContainer> &mainContainerSlot()
{
    static std::shared_ptr<DBContainer> container;
    return container;
}

// Hands out a copy of the pointer made under the lock, so a container in use stays alive even if
// setMainStore() swaps the slot meanwhile.
std::shared_ptr<DBContainer> currentMainContainer()
{
    QMutexLocker locker(&mainLock());
    return mainContainerSlot();
}

} // namespace

QlModelTool::QlModelTool()
    : m_lastSaveDate(QDateTime::currentDateTimeUtc())
{}

QlModelTool::~QlModelTool() = default;

std::shared_ptr<QlModelTool> QlModelTool::globalInstance()
{
    static const std::shared_ptr<QlModelTool> tool = std::make_shared<QlModelTool>();
    return tool;
}

namespace {
// Weak entries: being registered does not keep a window's tool alive, so readers must lock an
// entry and expect null.
struct StoreTools
{
    QMutex lock;
    QList<std::weak_ptr<QlModelTool>> tools;
};
StoreTools &storeTools()
{
    static StoreTools tools;
    return tools;
}

// The registered tool over `store`, if one is alive.
std::shared_ptr<QlModelTool> storeToolOf(const store::Store *store)
{
    if (!store)
        return {};
    StoreTools &all = storeTools();
    QMutexLocker locker(&all.lock);
    for (const std::weak_ptr<QlModelTool> &weak : std::as_const(all.tools)) {
        std::shared_ptr<QlModelTool> tool = weak.lock();
        // Tools bound merely to a context have no container and so never match here.
        if (tool && tool->dbContainer() && tool->dbContainer()->persistentStoreCoordinator() == store)
            return tool;
    }
    return {};
}
} // namespace

// Dead entries are pruned on each registration. Registering a tool twice leaves two entries, and
// unregisterStoreTool() removes both.
void QlModelTool::registerStoreTool(const std::shared_ptr<QlModelTool> &tool)
{
    if (!tool)
        return;
    StoreTools &all = storeTools();
    QMutexLocker locker(&all.lock);
    all.tools.removeIf([](const std::weak_ptr<QlModelTool> &weak) { return weak.expired(); });
    all.tools << tool;
}

void QlModelTool::unregisterStoreTool(const QlModelTool *tool)
{
    StoreTools &all = storeTools();
    QMutexLocker locker(&all.lock);
    all.tools.removeIf([tool](const std::weak_ptr<QlModelTool> &weak) {
        const std::shared_ptr<QlModelTool> held = weak.lock();
        // Expired entries go as well, so this also works from the tool's own destructor, when its
        // weak pointer can no longer be locked.
        return !held || held.get() == tool;
    });
}

void QlModelTool::setDocumentFolder(const QString &folder)
{
    m_documentFolder = folder;
}

// A tool made on the fly by sharedInstanceWith() has no folder of its own; it finds the window's
// folder through the registered tool over the same store.
QString QlModelTool::documentPathFromContext()
{
    if (!m_documentFolder.isEmpty())
        return m_documentFolder;
    if (store::Context *context = managedObjectContext()) {
        if (std::shared_ptr<QlModelTool> own = storeToolOf(context->store());
            own && !own->m_documentFolder.isEmpty())
            return own->m_documentFolder;
    }
    return documentsFolder();
}

std::shared_ptr<QlModelTool> QlModelTool::sharedInstanceWith(store::Context *context)
{
    std::shared_ptr<QlModelTool> global = globalInstance();
    // The comparison depends on the calling thread, because the global tool answers with that
    // thread's context. A main-store context passed from a different thread therefore does not
    // match and gets a bound tool.
    if (!context || context == global->managedObjectContext())
        return global;
    // A record of a package window's store asks that window's tool, with its caches and
    // save lock, rather than a stranger bound to the same context.
    if (std::shared_ptr<QlModelTool> own = storeToolOf(context->store());
        own && own->managedObjectContext() == context)
        return own;
    // The new tool starts without caches, so its lookups go to the context directly.
    auto bound = std::make_shared<QlModelTool>();
    bound->m_innerContext = context;
    return bound;
}

void QlModelTool::setMainStore(std::shared_ptr<store::Store> store)
{
    // Nothing of an earlier run can undo a deletion: its freed media files go now.
    // A store open for reading only is left as it is: neither gets written.
    const bool writable = store && !store->readOnly();
    // Setting the store that is already current skips this: it is not a new opening, and undo
    // steps of this run may still need the files.
    if (const std::shared_ptr<DBContainer> current = currentMainContainer();
        (!current || current->sharedStore() != store) && (!store || writable))
        QlMedia::removeFreedFiles(store);
    if (writable) {
        // Without the index the store still works as before; it is tried again next time.
        if (Result<int> unique = noteidindex::ensureUniqueNoteIds(store); !unique)
            qCWarning(lcDb).noquote() << "note ids are not kept unique:" << unique.error().message;
    }
    // Kept for comparison alone, since `store` is moved into the new container below.
    const store::Store *opened = store.get();
    std::shared_ptr<DBContainer> previous;
    {
        QMutexLocker locker(&mainLock());
        previous = std::move(mainContainerSlot());
        mainContainerSlot() = store ? std::make_shared<DBContainer>(std::move(store)) : nullptr;
    }
    std::shared_ptr<QlModelTool> global = globalInstance();
    // The old caches hold records of the previous store's contexts, so they are replaced before
    // that container is released.
    global->installWindowCaches();
    global->m_topicParentMap.clear();
    {
        QMutexLocker locker(&global->m_thumbLock);
        global->m_bookThumbCache.clear();
    }
    // Closing ends every undo over the store. A container someone else still holds may have
    // unsaved changes; its files wait for the next opening then.
    std::shared_ptr<store::Store> closed;
    // A count of 1 means the slot was the last owner, so dropping `previous` really ends its
    // contexts. Reopening the same store does not count as closing it.
    if (previous && previous.use_count() == 1 &&
        previous->sharedStore().get() != opened)
        closed = previous->sharedStore();
    // The container goes first, while `closed` keeps the store itself alive for the file removal.
    previous.reset();
    QlMedia::removeFreedFiles(closed);
}

// The pointer is borrowed: do not keep it across a setMainStore() call, which may free the
// container.
DBContainer *QlModelTool::mainContainer()
{
    return currentMainContainer().get();
}

void QlModelTool::registerWithModel()
{
    QlDataModel::registerRecordClasses();
    QlModelToolApi::registerImplementation(
        {[](store::Context *context) -> std::shared_ptr<QlModelToolApi> {
             return sharedInstanceWith(context);
         },
         []() -> std::shared_ptr<QlModelToolApi> { return globalInstance(); }});
}

bool QlModelTool::isMainThread()
{
    return onMainThread();
}

// A bound context wins over the tool's own container, which wins over the main store. The bound
// context is the same on every thread; the containers are asked anew on each call.
store::Context *QlModelTool::managedObjectContext()
{
    if (m_innerContext)
        return m_innerContext;
    if (m_dbContainer)
        return m_dbContainer->managedObjectContextAsync();
    const std::shared_ptr<DBContainer> main = currentMainContainer();
    return main ? main->managedObjectContextAsync() : nullptr;
}

void QlModelTool::setDbContainer(std::shared_ptr<DBContainer> container)
{
    m_dbContainer = std::move(container);
    // Cached records belong to the former container's context.
    clearCaches();
}

store::Record *QlModelTool::getObjectByID(const store::ObjectId &id)
{
    store::Context *context = managedObjectContext();
    return context ? context->existingObjectWithId(id) : nullptr;
}

namespace {
void postTopicSetDirty(QlModelTool *tool, const QString &topicid)
{
    if (topicid.isNull())
        return;
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("TopicSetDirty"), tool, {{QStringLiteral("topicid"), topicid}});
}
} // namespace

// The notification goes out even when no notebook has this id; a null id alone stays silent.
void QlModelTool::setTopicDirty(const QString &topicid)
{
    if (QlTopic *topic = getTopicFromId(topicid))
        topic->setSyncdirty(true);
    postTopicSetDirty(this, topicid);
}

void QlModelTool::setTopicDirty(QlTopic *topic)
{
    // A deleted record, or one from another context, must not be edited here. The lookup by id
    // marks this context's own record instead.
    if (!topic || topic->isDeleted() || topic->context() != managedObjectContext()) {
        setTopicDirty(topic ? topic->topicid() : QString());
        return;
    }
    topic->setSyncdirty(true);
    postTopicSetDirty(this, topic->topicid());
}

void QlModelTool::setNotesCache(std::unique_ptr<QlObjectCache> cache)
{
    m_notesCache = std::move(cache);
}

void QlModelTool::setObjsCache(std::unique_ptr<QlObjectCache> cache)
{
    m_objsCache = std::move(cache);
}

void QlModelTool::installWindowCaches()
{
    m_notesCache = std::make_unique<QlObjectCache>(4096);
    m_objsCache = std::make_unique<QlObjectCache>(512);
}

// Empties the caches but keeps the objects and their limits, unlike installWindowCaches(), which
// replaces them.
void QlModelTool::clearCaches()
{
    if (m_notesCache)
        m_notesCache->clear();
    if (m_objsCache)
        m_objsCache->clear();
}

void QlModelTool::mergeChangesFromContextDidSave(const store::SaveNotification &notification)
{
    store::Context *context = managedObjectContext();
    if (!context)
        return;
    // The merge runs on any thread; the cache clean-up below it does not.
    context->mergeChangesFromContextDidSave(notification);
    if (!isMainThread()) // the caches belong to the main thread
        return;
    for (const store::ObjectId &id : notification.deleted) {
        if (m_notesCache)
            m_notesCache->remove(id);
        if (m_objsCache)
            m_objsCache->remove(id);
    }
}

QList<store::Record *> QlModelTool::fetchRecords(const store::FetchRequest &request)
{
    store::Context *context = managedObjectContext();
    if (!context)
        return {};
    Result<QList<store::Record *>> found = context->fetch(request);
    if (!found) {
        // The other fetch helpers drop the error without logging it.
        qCDebug(lcDb) << "fetch failed:" << found.error().message;
        return {};
    }
    return *found;
}

QList<store::ObjectId> QlModelTool::fetchIds(const store::FetchRequest &request)
{
    store::Context *context = managedObjectContext();
    if (!context)
        return {};
    Result<QList<store::ObjectId>> found = context->fetchObjectIds(request);
    return found ? *found : QList<store::ObjectId>();
}

QList<QVariantMap> QlModelTool::fetchRows(const store::FetchRequest &request)
{
    store::Context *context = managedObjectContext();
    if (!context)
        return {};
    Result<QList<QVariantMap>> found = context->fetchRows(request);
    return found ? *found : QList<QVariantMap>();
}

QList<QVariantList> QlModelTool::fetchRowValues(const store::FetchRequest &request)
{
    store::Context *context = managedObjectContext();
    if (!context)
        return {};
    Result<QList<QVariantList>> found = context->fetchRowValues(request);
    return found ? *found : QList<QVariantList>();
}

// A failed count also gives 0, so callers cannot tell it from no match.
qint64 QlModelTool::fetchCount(const store::FetchRequest &request)
{
    store::Context *context = managedObjectContext();
    if (!context)
        return 0;
    Result<qint64> found = context->count(request);
    return found ? *found : 0;
}

// Answers the request's first match. Off the main thread the cache and `skipTempNote` are both
// ignored, and one record is fetched directly.
store::Record *QlModelTool::fetchOneCached(const store::FetchRequest &request, QlObjectCache *cache,
                                           const QString &keyAttribute, bool skipTempNote)
{
    store::Context *context = managedObjectContext();
    if (!context)
        return nullptr;
    if (!isMainThread()) {
        store::FetchRequest first = request;
        first.setFetchLimit(1);
        const QList<store::Record *> found = fetchRecords(first);
        return found.isEmpty() ? nullptr : found.first();
    }
    // No limit of 1 here, because the first id may be the temporary note. With ids [T, A] and T
    // temporary the answer is A; a limited fetch would return [T] and end up with nothing.
    QList<store::ObjectId> ids = fetchIds(request);
    if (skipTempNote && !m_tempNote.isNull())
        ids.removeAll(m_tempNote);
    if (ids.isEmpty())
        return nullptr;
    const store::ObjectId id = ids.first();
    if (cache) {
        if (store::Record *cached = cache->object(context, id, keyAttribute))
            return cached;
    }
    store::Record *record = context->existingObjectWithId(id);
    // A record that no longer exists is not cached, so the next call looks again.
    if (record && cache)
        cache->insert(id, record, keyAttribute);
    return record;
}
