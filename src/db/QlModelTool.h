// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <model/QlModelToolApi.h>
#include <platform/store/ObjectId.h>

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class DBContainer;
class QlBookTag;
class QlMedia;
class QlObjectCache;
namespace store {
class Context;
class FetchRequest;
class Record;
class Store;
struct SaveNotification;
}

// The model tool: the one gateway to the notebook database. It builds fetches, runs them in
// the context of the calling thread and hands back records of that context, object ids or
// rows (maps of attribute values, with the object id under "objectID" where asked).
//
// Instances:
// - the process-wide tool (globalInstance()/sharedInstance()) works on the main store, given
//   by setMainStore(), in the main context on the main thread and in a confined context of
//   its own on every other thread;
// - a tool bound to a context (sharedInstanceWith() for a context that is not the calling
//   thread's main-store context) works in that context on every thread;
// - a tool over a secondary store (setDbContainer()) works in that store's context of the
//   calling thread.
// Without a context every operation answers nil, NO, 0 or an empty result.
//
// The note and object caches hold records of the main context and are used on the main thread
// only; everything else may run on any thread in that thread's context. Records never cross
// threads: pass noteid/topicid strings or object ids.
//
// The class is split by topic into several files: QlModelTool.cpp (frame, contexts, caches,
// dirty marks), +notes (lookups by note id and origin id), +topics (notebook, document, tag and
// parent lookups), +media (media records), +presence, +saving and +deletion.
class QlModelTool final : public QObject, public QlModelToolApi
{
    Q_OBJECT
public:
    QlModelTool();
    ~QlModelTool() override;

    // --- Instances ---
    static std::shared_ptr<QlModelTool> globalInstance();
    static std::shared_ptr<QlModelTool> sharedInstance() { return globalInstance(); }
    // The process-wide tool for nullptr or the calling thread's own context of the main store;
    // otherwise a new tool bound to the context, not remembered.
    static std::shared_ptr<QlModelTool> sharedInstanceWith(store::Context *context);
    // Points the process-wide tool at the main store (nullptr: none). The contexts of the
    // previous store are dropped, and fresh note (4096) and object (512) caches are installed.
    // Call on the main thread while no other thread uses the tool.
    static void setMainStore(std::shared_ptr<store::Store> store);
    static DBContainer *mainContainer();
    // Registers the record classes and makes this class the tool the records call.
    static void registerWithModel();

    // --- Context and identity ---
    store::Context *managedObjectContext() override;
    store::Context *innerContext() const { return m_innerContext; }
    DBContainer *dbContainer() const { return m_dbContainer.get(); }
    void setDbContainer(std::shared_ptr<DBContainer> container);
    store::Record *getObjectByID(const store::ObjectId &id);
    void setTopicDirty(const QString &topicid) override;

    // --- Caches (main thread) ---
    QlObjectCache *notesCache() const { return m_notesCache.get(); }
    QlObjectCache *objsCache() const { return m_objsCache.get(); }
    void setNotesCache(std::unique_ptr<QlObjectCache> cache);
    void setObjsCache(std::unique_ptr<QlObjectCache> cache);
    // New empty caches with the limits a window uses (notes 4096, objects 512).
    void installWindowCaches();
    void clearCaches();
    // Merges a save of another context into this tool's context and drops the records it
    // deleted from the caches.
    void mergeChangesFromContextDidSave(const store::SaveNotification &notification);

    const store::ObjectId &tempNote() const { return m_tempNote; }
    void setTempNote(const store::ObjectId &id) { m_tempNote = id; }
    bool disableRunloop() const { return m_disableRunloop; }
    void setDisableRunloop(bool on) { m_disableRunloop = on; }
    bool deleteLockFlag() const { return m_deleteLockFlag; }
    void setDeleteLockFlag(bool on) { m_deleteLockFlag = on; }
    QDateTime lastSaveDate() const { return m_lastSaveDate; }

    // --- Saving (+saving) ---
    bool savedb() override;
    void lockSave();
    void unlockSave();

    // --- Deletion (+deletion) ---
    void deleteBookNote(const QString &noteid) override;
    void updateTopicMindlinksNewNote(const QString &topicid, QlBookNote *note) override;
    QlBookConfig *getConfigOfBook(QlBook *book);

    // --- Notes by id (+notes) ---
    QlBookNote *getNoteFromId(const QString &noteid) override;
    QlBookNote *getNoteFromIdSwitchReference(const QString &noteid, bool switchRef) override;
    bool hasNote(const QString &noteid);
    QVariantMap getNoteInfoFromIdPropertiesToFetch(const QString &noteid, const QStringList &properties);
    store::Record *getNoteSyncFromId(const QString &noteid);
    QlBookNote *getFirstNoteOnBook(QlBookNote *note);
    QlBookNote *getFirstNoteOnBookSet(QlBookNote *note, QSet<QString> &visited);
    // Notes in the order of the given ids; empty when nil or nothing matches.
    QList<QlBookNote *> getNotesFromIds(const QStringList &ids);
    // The object ids of those notes, in store order (the "as ID" form).
    QList<store::ObjectId> getNotesFromIdsAsID(const QStringList &ids);
    QList<QVariantMap> getNotesInfoFromIds(const QStringList &ids);
    QList<QVariantMap> filterNotesFromIdsTopicidProperties(const QStringList &ids, const QString &topicid,
                                                           const QStringList &properties);
    qint64 getNotesCountFromIds(const QStringList &ids);
    QStringList getNoteIdsFromIds(const QStringList &ids);
    QlBookNote *getNoteByEvernoteIdTopicid(const QString &evernoteid, const QString &topicid);
    QList<QlBookNote *> getNotesByEvernoteId(const QString &evernoteid) override;
    QList<QlBookNote *> getNotesByEvernoteIdExcludeFlashcard(const QString &evernoteid, bool exclude);
    QList<QlBookNote *> getNotesByEvernoteIdOnlyFlashcard(const QString &evernoteid, bool only);
    QList<QlBookNote *> getNotesByEvernoteIds(const QStringList &evernoteids);
    bool hasNotesForEvernoteId(const QString &evernoteid);
    QlTopic *getTopicFromEvernoteId(const QString &evernoteid);
    bool hasDeckNotes();

    // --- Presence tests (+presence) ---
    bool hasNotesNotHidden(const QString &topicid) override;
    bool hasNotesExcludeTOC(const QString &topicid, bool excludeTOC) override;
    bool hasNotes(const QString &topicid) { return hasNotesExcludeTOC(topicid, false); }

    // --- Notebooks, documents, tags, parents (+topics) ---
    QlTopic *getTopicFromId(const QString &topicid) override;
    QVariantMap getTopicInfoFromIdPropertiesToFetch(const QString &topicid, const QStringList &properties);
    QList<QlBookTag *> getTopicTags(QlTopic *topic);
    QlBook *getBookFromMd5(const QString &md5) override;
    QlBook *getBookFromFile(const QString &file);
    QlBook *getBookByFilePath(const QString &file, const QString &path);
    bool hasBookByFilePath(const QString &file, const QString &path);
    QImage getBookThumb(const QString &md5);
    void loadBooksThumbnails(const QStringList &md5s);
    QString getBookTitle(QlBook *book);
    QString getBookMd5Title(const QString &md5) override;
    QlBookConfig *getBookConfigFromMd5(const QString &md5) { return getBookConfigFromMd5AutoCreate(md5, true); }
    QlBookConfig *getBookConfigFromMd5AutoCreate(const QString &md5, bool autoCreate) override;
    QList<QlBookTag *> getBookTags();
    QList<QlBookTag *> getBookTagsByHomeIndex(int category);
    QList<QlBookTag *> getBookTags(QlBook *book);
    QlBookTag *getBookTag(const QString &tagid);
    QlBookTag *getParentBookTag(const QString &tagid);
    QlBookNote *getParentNote(const QString &noteid);
    QlBookNote *getParentNoteTopicid(const QString &noteid, const QString &topicid);
    bool hasParentNoteTopicid(const QString &noteid, const QString &topicid);
    void beginCacheMindlinksOfTopic(const QString &topicid);
    void endCacheMindlinksOfTopic(const QString &topicid);
    // Mind links split at "|", empty pieces and repeats dropped.
    static QStringList mindlinksToArray(const QString &mindlinks);

    // --- Media (+media) ---
    void setMediaForHash(const QByteArray &bytes, const QString &hash);
    QByteArray getMediaFromHash(const QString &hash) override;
    QImage getImageFromHash(const QString &hash);
    QImage getThumbnailImageFromHash(const QString &hash);
    QlMedia *getMediaObjectFromHash(const QString &hash);
    store::ObjectId getMediaObjectIdFromHash(const QString &hash);
    QList<QlMedia *> getMediaObjectsFromHash(const QString &hash);
    QList<QVariantMap> getMediaObjectsFromHashList(const QStringList &hashes);
    bool hasMedia(const QString &hash);
    QList<store::ObjectId> allMedias();
    void fixMedias();
    // PNG bytes of a reduced copy of a large PNG picture, or a null QByteArray.
    static QByteArray getThumbnail(const QByteArray &bytes);

    // Shared fetch helpers (the category files use them). Fetch errors count as empty results.
    QList<store::Record *> fetchRecords(const store::FetchRequest &request);
    QList<store::ObjectId> fetchIds(const store::FetchRequest &request);
    QList<QVariantMap> fetchRows(const store::FetchRequest &request);
    qint64 fetchCount(const store::FetchRequest &request);

private:
    // A single record through an object cache on the main thread (see the .cpp).
    store::Record *fetchOneCached(const store::FetchRequest &request, QlObjectCache *cache,
                                  const QString &keyAttribute, bool skipTempNote);
    static bool isMainThread();

    store::Context *m_innerContext = nullptr;
    std::shared_ptr<DBContainer> m_dbContainer;
    QDateTime m_lastSaveDate;
    QMutex m_thumbLock;
    QHash<QString, QImage> m_bookThumbCache;
    qint64 m_lockSaveCount = 0;
    bool m_disableRunloop = false;
    bool m_deleteLockFlag = false;
    store::ObjectId m_tempNote;
    QHash<QString, QHash<QString, QVariantMap>> m_topicParentMap;
    std::unique_ptr<QlObjectCache> m_notesCache;
    std::unique_ptr<QlObjectCache> m_objsCache;
};
