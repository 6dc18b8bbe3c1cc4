// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <model/QlModelToolApi.h>
#include <platform/foundation/Result.h>
#include <platform/store/ObjectId.h>

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPointF>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class DBContainer;
class QlBookTag;
class QlMedia;
class QlObjectCache;
namespace store {
class Context;
class FetchRequest;
class Record;
class RowCursor;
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
    // the tool of the window that works on the context's store when that tool's context is
    // this very one (stream mode); otherwise a new tool bound to the context, not remembered.
    static std::shared_ptr<QlModelTool> sharedInstanceWith(store::Context *context);
    // Tools over a store of their own that a window works on (stream mode: a project
    // package's store), kept weakly: records of that store then ask the window's tool, and
    // find their documents in its documents folder. Any thread.
    static void registerStoreTool(const std::shared_ptr<QlModelTool> &tool);
    static void unregisterStoreTool(const QlModelTool *tool);
    // The folder a secondary store's documents lie in (empty: the library's documents folder).
    void setDocumentFolder(const QString &folder);
    // The documents folder of this tool's store: the package folder of a registered store
    // tool, else documentsFolder().
    QString documentPathFromContext();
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
    // The same for a notebook already at hand, without looking it up by its id.
    void setTopicDirty(QlTopic *topic);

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
    void deleteTemporaryNote(QlBookNote *note) override;
    void updateTopicMindlinksNewNote(const QString &topicid, QlBookNote *note) override;
    QlBookConfig *getConfigOfBook(QlBook *book);
    // The reading state getConfigOfBook makes for a document that has none; `cloudFiles` is
    // cloudFileList(), read once by a caller making many.
    QlBookConfig *newConfigOfBook(QlBook *book, const QVariantMap &cloudFiles);
    // The cloud drive's file list: file name -> document identity.
    static QVariantMap cloudFileList();

    // --- Notes by id (+notes) ---
    QlBookNote *getNoteFromId(const QString &noteid) override;
    QlBookNote *getNoteFromIdSwitchReference(const QString &noteid, bool switchRef) override;
    // The note a notification's value names: the record itself, its object id (the outline and
    // the map post those) or its identity (other panes); none for anything else.
    QlBookNote *noteFromValue(const QVariant &value);
    bool hasNote(const QString &noteid);
    QVariantMap getNoteInfoFromIdPropertiesToFetch(const QString &noteid, const QStringList &properties);
    store::Record *getNoteSyncFromId(const QString &noteid);
    QlBookNote *getFirstNoteOnBook(QlBookNote *note);
    QlBookNote *getFirstNoteOnBookSet(QlBookNote *note, QSet<QString> &visited);
    // Notes in the order of the given ids; empty when nil or nothing matches.
    QList<QlBookNote *> getNotesFromIds(const QStringList &ids) override;
    // Each id's note as getNoteFromIdSwitchReference(id, switchRef) answers it (on the main
    // thread not the temporary note when `skipTempNote`), read in one request: as often as the id
    // is named, in the order named; ids without a note are left out.
    QList<QlBookNote *> getNotesFromIds(const QStringList &ids, bool skipTempNote, bool switchRef);
    // The object ids of those notes, in store order (the "as ID" form).
    QList<store::ObjectId> getNotesFromIdsAsID(const QStringList &ids);
    QList<QVariantMap> getNotesInfoFromIds(const QStringList &ids);
    QList<QVariantMap> filterNotesFromIdsTopicidProperties(const QStringList &ids, const QString &topicid,
                                                           const QStringList &properties);
    qint64 getNotesCountFromIds(const QStringList &ids);
    QStringList getNoteIdsFromIds(const QStringList &ids);
    // The same set (in no particular order) for ids of notes that are expected in `topicids`:
    // the notebooks' note ids are read by notebook, and only ids not found there by id.
    QSet<QString> getNoteIdsFromIdsInTopics(const QStringList &ids, const QStringList &topicids);
    QlBookNote *getNoteByEvernoteIdTopicid(const QString &evernoteid, const QString &topicid);
    QList<QlBookNote *> getNotesByEvernoteId(const QString &evernoteid) override;
    QList<QlBookNote *> getNotesByEvernoteIdExcludeFlashcard(const QString &evernoteid, bool exclude) override;
    QList<QlBookNote *> getNotesByEvernoteIdOnlyFlashcard(const QString &evernoteid, bool only) override;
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
    // The cached cover goes from this tool and the process-wide one; once the change has run
    // its course, "RefreshBookThumbmails" {"bookmd5s"} on the main thread tells the views that
    // show covers (one post for a burst of changes).
    void bookCoverChanged(const QString &md5, const QString &md5long) override;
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
    QlBookNote *getParentNoteTopicid(const QString &noteid, const QString &topicid) override;
    bool hasParentNoteTopicid(const QString &noteid, const QString &topicid);
    void beginCacheMindlinksOfTopic(const QString &topicid);
    void endCacheMindlinksOfTopic(const QString &topicid);
    // Mind links split at "|", empty pieces and repeats dropped.
    static QStringList mindlinksToArray(const QString &mindlinks);

    // --- Media (+media) ---
    // Stores bytes under their hash. The media cache copy is written at once, or by the cache
    // thread when the caller is waited on (see QlMedia::saveCacheInBackground).
    enum class CacheCopy { Now, InBackground };
    void setMediaForHash(const QByteArray &bytes, const QString &hash) override
    {
        setMediaForHash(bytes, hash, CacheCopy::Now);
    }
    void setMediaForHash(const QByteArray &bytes, const QString &hash, CacheCopy copy);
    QByteArray getMediaFromHash(const QString &hash) override;
    QImage getImageFromHash(const QString &hash);
    QImage getThumbnailImageFromHash(const QString &hash);
    QlMedia *getMediaObjectFromHash(const QString &hash);
    store::ObjectId getMediaObjectIdFromHash(const QString &hash);
    QList<QlMedia *> getMediaObjectsFromHash(const QString &hash);
    QList<QVariantMap> getMediaObjectsFromHashList(const QStringList &hashes);
    // The bytes of each hash as getMediaFromHash gives them (empty when none), in one request.
    QHash<QString, QByteArray> getMediaFromHashList(const QStringList &hashes);
    bool hasMedia(const QString &hash) override;
    // One undo step of the shared undo manager around record-class edits (video embedding).
    void beginUndoGroup(const QString &actionName, const QVariantMap &info) override;
    void endUndoGroup() override;
    QList<store::ObjectId> allMedias();
    void fixMedias();
    // PNG bytes of a reduced copy of a large PNG picture, or a null QByteArray.
    static QByteArray getThumbnail(const QByteArray &bytes);

    // Shared fetch helpers (the category files use them). Fetch errors count as empty results.
    QList<store::Record *> fetchRecords(const store::FetchRequest &request);
    QList<store::ObjectId> fetchIds(const store::FetchRequest &request);
    QList<QVariantMap> fetchRows(const store::FetchRequest &request);
    // Rows as value lists in the order of the request's properties.
    QList<QVariantList> fetchRowValues(const store::FetchRequest &request);
    qint64 fetchCount(const store::FetchRequest &request);

private:
    // A single record through an object cache on the main thread (see the .cpp).
    store::Record *fetchOneCached(const store::FetchRequest &request, QlObjectCache *cache,
                                  const QString &keyAttribute, bool skipTempNote);
    static bool isMainThread();

    store::Context *m_innerContext = nullptr;
    std::shared_ptr<DBContainer> m_dbContainer;
    QString m_documentFolder;
    QDateTime m_lastSaveDate;
    QVariantMap m_bookmarkedDirs;
    QMutex m_thumbLock;
    QHash<QString, QImage> m_bookThumbCache;
    qint64 m_lockSaveCount = 0;
    bool m_disableRunloop = false;
    bool m_deleteLockFlag = false;
    store::ObjectId m_tempNote;
    QHash<QString, QHash<QString, QVariantMap>> m_topicParentMap;
    std::unique_ptr<QlObjectCache> m_notesCache;
    std::unique_ptr<QlObjectCache> m_objsCache;

    // ===== Queries of pages, lists, searches, trees, the library and settings =====
    // (+pages, +mindlinks, +children, +books, +lists, +search, +settings, +library,
    // +activities, +duplicates). Lists answer empty where nothing matches or there is no
    // context; "AsRows"/"AsID" forms give maps of the named attributes (nil values absent,
    // the object id under "objectID") instead of records.
public:
    // --- Notes of a page (+pages) ---
    // The notes of `topicid` on a page of a document (startpage <= page <= endpage), without
    // flashcard copies and map sketches, in no set order. Focus ids, when given, restrict the
    // answer; temporary ids count as members although their notebook differs; many books moves
    // the notebook test out of the store query. On the main thread records come from the note
    // cache where possible.
    QList<QlBookNote *> getBookNotesTopicidPageNo(const QString &bookmd5, const QString &topicid, int page);
    QList<QlBookNote *> getBookNotesTopicidPageNoFocusNoteIds(const QString &bookmd5, const QString &topicid,
                                                             int page, const QStringList &focusIds);
    QList<QlBookNote *> getBookNotesTopicidPageNoFocusNoteIdsTempNotesOptimizeForManyBooks(
        const QString &bookmd5, const QString &topicid, int page, const QStringList &focusIds,
        const QStringList &tempIds, bool manyBooks);
    // The same notes as maps of `properties` (a reference note shows its target's values
    // under its own "noteid", "evernoteid" and "objectID"); empty properties give
    // "objectID", "topicid" and "noteid".
    QList<QVariantMap> getBookNotesTopicidPageNoFocusNoteIdsProperties(
        const QString &bookmd5, const QString &topicid, int page, const QStringList &focusIds,
        const QStringList &properties);
    // The page's notes as maps of `properties` plus "topicid" and "noteid", each note's own
    // stored values (a reference note is not replaced by its target; saved values only): for
    // readers of a few columns of many notes, which would otherwise load every note whole.
    QList<QVariantMap> getBookNotesTopicidPageNoOwnRows(const QString &bookmd5,
                                                        const QString &topicid, int page,
                                                        const QStringList &properties);
    QList<QVariantMap> getBookNotesTopicidPageNoFocusNoteIdsPropertiesTempNotesOptimizeForManyBooks(
        const QString &bookmd5, const QString &topicid, int page, const QStringList &focusIds,
        const QStringList &properties, const QStringList &tempIds, bool manyBooks);

    // --- Mind-link upkeep (+mindlinks) ---
    // The non-empty ids joined by "|"; a null string when none remains.
    static QString arrayToMindlinks(const QStringList &ids);
    // Notes (not in the trash) whose `mindlinks` contain the id as text; on the main thread
    // answered from an open parent cache of the notebook.
    QList<QlBookNote *> getNoteMindLinkersTopicid(const QString &noteid, const QString &topicid);
    void removeAllMindLinkers(const QString &noteid);
    void removeAllMindLinkersTopicid(const QString &noteid, const QString &topicid);
    // Puts the new id where the old one stood in every list (and in the notebook's root list),
    // dropping the new id's earlier place. Changes records; does not save.
    void replaceAllMindLinkersNewNoteId(const QString &oldId, const QString &newId);
    void replaceAllMindLinkersNewNoteIdTopicid(const QString &oldId, const QString &newId,
                                               const QString &topicid);

    // --- Child notes (+children) ---
    // Note id -> {"noteid", "mindlinks"} of the notebook's notes that are not hidden.
    using NoteLinksMap = QHash<QString, QVariantMap>;
    // The note's id, then every note below it, depth first, each once; a summary start note
    // has no children. With a map the walk reads links from it (hidden notes are absent
    // there) instead of the store. The exclude-draft flag changes nothing.
    QStringList getAllChildnotesOfNote(QlBookNote *note);
    QStringList getAllChildnotesOfNoteExcludeDraft(QlBookNote *note, bool excludeDraft) override;
    QStringList getAllChildnotesOfNoteNoteLinksMap(QlBookNote *note, const NoteLinksMap *map);
    QStringList getAllChildnotesOfNoteNoteLinksMapExcludeDraft(QlBookNote *note, const NoteLinksMap *map,
                                                               bool excludeDraft);
    QStringList getAllChildnotesOfNote2(QlBookNote *note);
    NoteLinksMap getNoteLinksMapOfTopicId(const QString &topicid);
    // Walks from rows {"noteid", "mindlinks", optional "summary"}.
    QStringList getAllChildnotes(const QList<QVariantMap> &rows);
    QStringList getAllChildnotesNoteLinksMapExcludeDraft(const QList<QVariantMap> &rows,
                                                         const NoteLinksMap *map, bool excludeDraft);
    QStringList getAllChildnotesNoteSetNoteLinksMapExcludeDraft(const QList<QVariantMap> &rows,
                                                                QSet<QString> &visited,
                                                                const NoteLinksMap *map, bool excludeDraft);

    // --- Documents of a notebook (+books) ---
    // The notebook's notes on those documents (a 64-character identity also matches its first
    // 32 characters), newest `note_date` first.
    QList<QlBookNote *> getTopicNotesInBooks(const QString &topicid, const QStringList &bookmd5s);
    // Adds a document: as the main document of a notebook that only has a placeholder, else to
    // `booklist` (bringing back notes kept under "BREAK_" + identity). Does not save.
    void addBookToTopic(const QString &bookmd5, const QString &topicid);
    void removeBookFromTopic(const QString &bookmd5, const QString &topicid);

    // --- Notebook lists and searches (+lists) ---
    // Predicate text matching a document identity in `attribute` (equal to a 64-character
    // identity or its 32-character form; otherwise beginning with it), the identity written
    // as an escaped literal.
    static QString md5FormatStringMd5(const QString &attribute, const QString &md5);
    // The signed-in sync account ({"username", "ischina"}); empty when none. Set by the sync
    // subsystem; read by the ownership tests of notebooks.
    static void setSyncAccountInfo(const QVariantMap &userInfo);
    static QVariantMap syncAccountInfo();
    QList<QlTopic *> getTopicsOfBook(const QString &md5);
    QList<QlTopic *> getTopicsOfBookAuthorIschinaEvernoteid(const QString &md5, const QVariant &author,
                                                            const QVariant &ischina, const QVariant &evernoteid);
    QList<QlTopic *> getRefTopicsOfBook(const QString &md5);
    QStringList getRefTopicsOfBookList(const QStringList &md5s);
    QStringList getNonEmptyTopicsOfBook(const QString &md5);
    // The id of the document's own notebook, created (unsaved, marked dirty) when missing.
    QString getMyTopicOfBook(QlBook *book);
    // The notebooks that may be a document's own (getMyTopicOfBook adds the document).
    static store::FetchRequest ownTopicsRequest();
    // The document's own notebook among notebooks of ownTopicsRequest() for its identity, in
    // the order fetched, completed as getMyTopicOfBook completes it; null when none is.
    QlTopic *ownTopicAmong(QlBook *book, const QList<QlTopic *> &candidates);
    // The notebook getMyTopicOfBook makes for a document that has none (unsaved; not yet
    // marked dirty).
    QlTopic *newTopicOfBook(const QString &md5, const QImage &cover, const QString &title);
    QString getDefaultTopicTitle(QlBook *book);
    // The bookmarks notebook, created and saved on first use; never listed as live.
    QlTopic *getBookmarkTopic();
    QVariantList getBookmarkedPagesOfBook(const QString &md5);
    QString getTopicIdLastVisited();
    QList<QVariantMap> getTopicsFromIds(const QStringList &ids);
    QList<QVariantMap> getTopicsInfo(const QStringList &properties);
    QList<QVariantMap> getTopicsInfoInIdList(const QStringList &properties, const QStringList &ids);
    QList<QlTopic *> getTopics();
    QList<QVariantMap> getTopicsAsRows();
    QList<QlTopic *> getTopicsInTrash();
    QList<QVariantMap> getTopicsInTrashAsRows();
    QList<QlTopic *> getTopicsInArchives();
    QList<QVariantMap> getTopicsInArchivesAsRows();
    // Rows {"topicid", "bookmd5", "count"}: live notebooks with paged notes on documents that
    // are no longer in the library (flashcard decks left out).
    QList<QVariantMap> getLostDocTopics();
    QStringList getAllSubtags(const QList<QVariantMap> &tagRows);
    QStringList searchBookmd5sByTagNameIntersectWithBooks(const QString &text, const QStringList *books);
    QStringList searchTopicidsByTagName(const QString &text);
    // The library's notebook search; the search words are bound values.
    QList<QlTopic *> searchTopicsCurrentTagIncludingNoBookIncludingForumIncludingHiddenExerciseMode(
        const QString &text, const QString &currentTag, bool includingNoBook, bool includingForum = false,
        bool includingHidden = false, bool exerciseMode = false);
    QList<QVariantMap> searchTopicsAsIDCurrentTagIncludingNoBookIncludingForumIncludingHiddenExerciseMode(
        const QString &text, const QString &currentTag, bool includingNoBook, bool includingForum = false,
        bool includingHidden = false, bool exerciseMode = false);
    // The same search as rows: each row the values of `properties` in their order ("objectID"
    // included), read straight from the store's columns while no notebook waits unsaved. A
    // caller that has just read the saved documents may hand over their identities (both
    // forms): the search without a text or tag then reads the notebooks that have a document
    // and keeps those of a listed one, instead of reading the documents again and sending
    // every identity into the query. Used only while no notebook or document waits unsaved.
    QList<QVariantList> searchTopicRowValues(const QString &text, const QString &currentTag,
                                             bool includingNoBook, bool includingForum,
                                             bool includingHidden, bool exerciseMode,
                                             const QStringList &properties,
                                             const QStringList *libraryIdentities = nullptr);
    QList<QlTopic *> searchTopicsByHashtag(const QString &hashtag);

    // --- Note searches and presence tests (+search) ---
    // Search words of user text: backslashes become spaces, double quotes single quotes.
    static QStringList searchTokens(const QString &text);
    bool hasTopic(const QString &topicid);
    bool hasBook(const QString &md5);
    bool hasBookConfig(const QString &md5);
    bool hasNotesInTopic(const QString &topicid);
    bool hasNotesNotHiddenInTopics(const QStringList &topicids);
    // Those of `topicids` for which hasNotesNotHidden holds, in one pass.
    QSet<QString> topicsWithNotesNotHidden(const QStringList &topicids);
    bool hasNotesBookmd5(const QString &topicid, const QString &bookmd5);
    bool hasNotesHiddenBookmd5ExcludeNote(const QString &topicid, const QString &bookmd5,
                                          const QString &excludeNoteid);
    bool hasNotesHiddenBookmd5(const QString &topicid, const QString &bookmd5);
    QSet<QString> checkBooks(const QStringList &md5s);
    QStringList fetchLastVisitMacCount(const QStringList &md5s, int maxCount);
    QStringList topicIdsForNoteHidden();
    QStringList getNoteIdsExcludeArr(const QString &topicid, const QStringList &excluded);
    QList<QlBookNote *> getTOCNotes(const QString &md5);
    QList<QlBookNote *> getNotesHiddenBookmd5ExcludeNote(const QString &topicid, const QString &bookmd5,
                                                         const QString &excludeNoteid);
    QlBookNote *newestNote(const QString &topicid);
    // One page of the notes whose title, excerpt or comment text contains every search word,
    // newest excerpt first (offset and count 0: everything).
    QList<QlBookNote *> searchNoteTopicidOffsetMaxcnt(const QString &text, const QString &topicid,
                                                      int offset, int maxCount);
    QList<QlBookNote *> searchNoteTopicidOffsetMaxcntIncludingNoBook(const QString &text, const QString &topicid,
                                                                    int offset, int maxCount, bool includingNoBook);
    QList<QVariantMap> searchNoteTopicidOffsetMaxcntIncludingNoBookAsID(const QString &text,
                                                                       const QString &topicid, int offset,
                                                                       int maxCount, bool includingNoBook);

    // --- Interface status file and settings record (+settings) ---
    // The dictionary of "quillon_uistatus.mdb" in the database folder (moved there once from
    // the user default "quillon_uistatus"); empty when there is none or it does not decode.
    static QVariantMap getUiStatus();
    QVariantMap interfaceStatus() override { return getUiStatus(); }
    void setInterfaceStatus(const QVariantMap &status) override { setUiStatus(status); }
    // Replaces the file atomically.
    static void setUiStatus(const QVariantMap &status);
    // Reads the file afresh, replaces one key (an invalid value removes it) and writes it
    // back, so that writers of different keys keep each other's values. Main thread only.
    static void setUiStatusValue(const QString &key, const QVariant &value);
    // The store's one "Setting" record, made when missing (at once in the store, so two
    // threads never make two); surplus rows are merged into the kept one and deleted (not
    // saved). Cached on the main thread.
    store::Record *getSetting();

    // --- Document library (+library) ---
    static QString allPathNameForPathFile(const QString &pathFile);
    QStringList subpathsAtPath(const QString &folder);
    QStringList contentsAtPath(const QString &folder);
    // Always relative to the documents folder and inside it ("" is its top): a stored value
    // that is absolute or leads above it reads as the folder it names inside, else the top.
    QString currentFolder();
    // ".." means the parent folder; a null folder means the top. Posts "CurrFolderChanged".
    void setCurrentFolder(const QString &folder);
    // `folder` as a path relative to the documents folder, "" for its top or anything outside.
    static QString folderInsideDocuments(const QString &folder);
    QString parentFolder();
    QStringList getSubFolders(bool includingSets = false);
    QStringList getSubDocuments();
    QStringList searchCorvanelleSet(const QString &text);
    QStringList searchDocuments(const QString &text);
    QList<QlBook *> getBooks();
    QList<QVariantMap> getBooksAsRows();
    qint64 getBooksCount();
    QList<QVariantMap> getBookFiles();
    QList<QlBookConfig *> getBookConfigs();
    QList<QlBookConfig *> getBookConfigsByBooks(const QList<QlBook *> &books);
    bool hasThumbnailForMd5(const QString &md5);
    // The names in the folder of files beside the store, listed at once: a caller asking
    // hasThumbnailForMd5 of many documents asks only for the names listed here.
    QSet<QString> sideFileNames();
    // Deletes the record (unsaved) and, when it lies inside the documents folder, its file and
    // companions; records the document in the settings' "delbooks". A file that stays posts
    // "FileDeletionFailed" {"path", "name"} for the shell to show.
    void deleteBookByMd5(const QString &md5);
    // Takes a document off the settings' "delbooks" list (identities compared ignoring case):
    // it is in the library again.
    void forgetDeletedBook(const QString &identity);
    // Linked outside folders by name. Linux has no security-scoped bookmarks: the bookmark
    // data of a folder is its absolute path, kept in "quillon_bookmarkedfolders".
    QVariantMap bookmarkedDirs();
    void setBookmarkedDirs(const QVariantMap &dirs) { m_bookmarkedDirs = dirs; }
    void addDocLinkName(const QString &folder, const QString &name);

    // --- Activities (+activities) ---
    store::Record *getActivityTopicid(const QDateTime &time, const QString &topicid);
    QList<store::Record *> searchActivitiesOffsetMaxcntOnlyNew(const QString &topicid, int offset,
                                                               int maxCount, bool onlyNew);
    bool isHideHighlightsOfTopic(const QString &topicid);
    static QVariantMap interfaces();
    static QString uniqueDeviceString();

    // --- Duplicate rows (+duplicates) ---
    // Deletes every row of the entity whose key another saved row also has, keeping one per
    // key (the latest time stamp when given). Does not save.
    void checkDuplicateOfEntityKeyNameTimeStampName(const QString &entity, const QString &key,
                                                   const QString &timeStamp);
    void checkDuplicate();

    // ===== Editing: review scheduling, counts, trash, references, clones, tags =====
    // (+review, +counts, +trash, +topictrash, +refs, +clone, +tagqueries, +history)
public:
    // --- Review scheduling (+review) ---
    // Records of the entity "Activity" with the action "SpacedRepetition": one pending record
    // (visited not YES, `time` = due) per note and notebook, and history records (visited
    // YES). `info` is JSON {"ivl", "factor"} (history adds "ease", "timeInterval",
    // "weakReview"). A negative grade is a weak review: the card becomes due at once.
    // Answers whether the schedule changed; notes of archived copies and ids that name no
    // note are never scheduled. Saves before and after.
    bool studyNoteEaseTimeIntervalCommentTextDrawing(const QString &noteid, int ease, double seconds,
                                                     const QString &commentText,
                                                     const QByteArray &drawing);
    bool studyNoteEase(const QString &noteid, int ease);
    // Grade (0, 1, 2) -> predicted interval in days; empty when the note is not scheduled.
    QVariantMap getNoteTestInfo(const QString &noteid);
    QDateTime getDueDateOfNote(const QString &noteid) override;
    // The notes of a notebook without a pending record get one due at once, as a weak review
    // of a new card gives it, with one read of the dues and one save for all. `madeNow` are
    // notes the caller has just made, which cannot have one: their dues are not read.
    void scheduleNewCardsInTopic(const QStringList &noteids, const QString &topicid,
                                 const QSet<QString> &madeNow = {});
    // Deletes the note's pending records; does not save.
    void clearDueOfNote(const QString &noteid);
    // Note id -> due time of pending records (of one notebook, or of all for an empty id).
    QVariantMap getQueueNotes(const QString &topicid);
    // The same, due by the end of the local day.
    QVariantMap getDueNotes(const QString &topicid);
    // Pending records due later than 24 hours ago, ascending by time.
    QList<store::Record *> getNotificationNotes(const QString &topicid);
    // The same records as rows of `properties` in that order, saved values only, each handed
    // to `row` as it is read (for readers of a few columns of many records); false when they
    // could not be read.
    bool readNotificationRows(const QString &topicid, const QStringList &properties,
                              const std::function<void(const store::RowCursor &)> &row);
    store::Record *getSpacedRepetitionByDate(const QDateTime &date);
    // The note's review records in its current notebook, ascending by time.
    QList<store::Record *> getSpacedRepetitionVisited(QlBookNote *note, bool visited);
    // Note id -> grade of its latest review in the notebook.
    QVariantMap getDeckNotesEaseMap(const QString &topicid);
    // Shown note id -> {"objectID", "noteid", "evernoteid"} of the deck's card showing it.
    QHash<QString, QVariantMap> getDeckContentMap(const QString &topicid);
    // Queues the note with a weak review when its notebook asks for automatic repetition and
    // it is not queued yet; posts "RepetitionDirty".
    bool checkStudyOfNoteTopicid(const QString &noteid, const QString &topicid);

    // --- Counts, references and lookups (+counts) ---
    // Notes of a notebook on a document (either identity form) as {"noteid", "zindex",
    // "groupnoteid", "startpage"}: hidden notes without a page never count, annotations and
    // map sketches only with comments and when not excluded.
    QList<QVariantMap> fetchNotesInfoBookmd5ExcludeTOCExcludeAnnotation(const QString &topicid,
                                                                        const QString &bookmd5,
                                                                        bool excludeTOC,
                                                                        bool excludeAnnotation);
    qint64 getNoteCountBookmd5ExcludeTOCExcludeAnnotation(const QString &topicid,
                                                         const QString &bookmd5, bool excludeTOC,
                                                         bool excludeAnnotation);
    qint64 getNoteCountBookmd5(const QString &topicid, const QString &bookmd5)
    {
        return getNoteCountBookmd5ExcludeTOCExcludeAnnotation(topicid, bookmd5, false, false);
    }
    bool hasHighlightedNoteIdsBookmd5(const QString &topicid, const QString &bookmd5);
    QList<QVariantMap> getHighlightedNoteIdsBookmd5(const QString &topicid, const QString &bookmd5);
    // Notes of the notebook; a null id counts the notes of live notebooks.
    qint64 getNoteCount(const QString &topicid);
    // Saves first; the distinct documents of the notebook's notes.
    QStringList getBookListOfTopic(const QString &topicid);
    bool hasDeckRefBookmd5(const QString &topicid, const QString &bookmd5);
    QList<QVariantMap> getCardsAssociatedWithNotes(const QStringList &noteids);
    // Deletes the notebook's notes no flashcard refers to (a merged note by its group head).
    void clearAllNotReferenced(const QString &topicid);
    void replaceAllReferenceNewNoteId(const QString &oldId, const QString &newId);
    void replaceAllReferenceFromCloneMap(const QHash<QString, QStringList> &cloneMap);
    QString getDeckText(const QString &topicid);
    // Notes whose title (or one ";"-separated part of it, numbering and emoji trimmed) equals
    // the text in any case.
    QList<QlBookNote *> getNotesByTitleInTopics(const QString &text, const QStringList &topicids);
    static QString titleLinkKey(const QString &part);

    // --- Reference notes (+refs) ---
    // References to the notes and their mind-map subtrees in the notebook; the ids of the
    // references of top-level notes. Not saved.
    QStringList refNotesToTopic(const QList<QlBookNote *> &notes, const QString &topicid);
    // {"objectID", "noteid", "evernoteid"} of the notebooks' notes that refer to another note.
    QList<QVariantMap> getRefNotesInTopics(const QStringList &topicids);
    QlBookNote *getDeckNoteOfNoteInTopic(const QString &noteid, const QString &topicid);
    // The note id of the first note link in a text ("corvanelleapp://" read as
    // "corvanelle3app://"); empty when there is none.
    static QString firstNoteLinkId(const QString &text);

    // --- Deleting notes, trash and recovery (+trash) ---
    // A deleted note lives on as a trash copy whose ids ("noteid", "topicid", "bookmd5",
    // "evernoteid", "groupnoteid", every child id) carry "DELETED_"; deleting a trash copy
    // deletes it for good. The central deletion keeps references (flashcards go with the note,
    // reference notes take a copy of what they showed), merged notes, links, the mind map and
    // the notebook's options consistent, marks every notebook whose notes it changed dirty,
    // and with undo wraps it all in the group "deleteNote" (whose outermost close saves).
    // Without trash the media no other note lists are removed.
    using EvernoteMap = QHash<QString, QList<QlBookNote *>>; // shown id -> referring notes
    void deleteBookNoteClearTopicHashtags(const QString &noteid, bool clearHashtags);
    void deleteBookNoteClearTopicHashtagsUndo(const QString &noteid, bool clearHashtags, bool undo);
    void deleteBookNoteClearTopicHashtagsUndoDisableTrash(const QString &noteid, bool clearHashtags,
                                                          bool undo, bool disableTrash);
    void deleteBookNoteCheckTrashEvernoteMap(const QString &noteid, bool checkTrash,
                                             const EvernoteMap *map);
    void deleteBookNoteClearTopicHashtagsUndoDisableTrashCheckTrashEvernoteMap(
        const QString &noteid, bool clearHashtags, bool undo, bool disableTrash, bool checkTrash,
        const EvernoteMap *map);
    // The trash copy (checking: older copies of the note go first); the note is unchanged.
    QlBookNote *moveNoteToTrash(QlBookNote *note);
    QlBookNote *moveNoteToTrashCheck(QlBookNote *note, bool check);
    // Turns a trash copy back into the live note (replacing a live twin), with the notes
    // merged into it.
    void recoverNote(QlBookNote *copy);
    QList<QlBookNote *> getNotesInGroup(const QString &noteid);
    QList<QlBookNote *> getNotesInGroupTopicid(const QString &noteid, const QString &topicid);
    // Deletes the note and its mind-map subtree (a summary note alone); the ids in deletion
    // order, parent first.
    QStringList deleteBookNoteTree(const QString &noteid);
    void deleteBookNoteTreeAuthorNoteidLstEverMap(const QString &noteid, const QString &author,
                                                  QStringList *deleted, const EvernoteMap *map);

private:
    class InDeletingScope;
    // Drops the notebook options' entries naming any of the notes (note infos, focus, anchors).
    void cleanTopicOptionsOfNotes(QlTopic *topic, const QSet<QString> &noteids);
    void recoverNoteVisited(QlBookNote *copy, QSet<QString> &visited);
    bool m_inDeleting = false;
    // While a subtree is deleted on the main thread, what deleting each note would look up one
    // note at a time is read once for the whole subtree: its notes by id, the live notes of its
    // notebook that list children (by each child), the notebook's notes by the group they are
    // merged into. The notebook is marked dirty once, and its options lose the deleted notes in
    // one pass at the end. A deletion adds no child links and no group members.
    struct SubtreeDeletion
    {
        QString topicid;
        QHash<QString, QlBookNote *> notes;
        QHash<QString, QList<store::ObjectId>> byChild;
        QHash<QString, QList<QlBookNote *>> byGroup;
        QSet<QString> deleted;   // ids whose entries leave the notebook's options at the end
    };
    std::optional<SubtreeDeletion> m_subtreeDeletion;
    // While notes are copied into a card deck on the main thread, the deck's notes that list
    // children, by each child, read once for the whole copy: every card made dissolves
    // temporary notes, and looking up who links each of them would read the whole deck again.
    // The copy writes child lists only onto the cards it makes, and only from temporary
    // notes, which have none, so what was read at the start stays true.
    struct DeckLinkers
    {
        QString topicid;
        QHash<QString, QList<store::ObjectId>> byChild;
        // The deck's cards by the note each was copied from, so a note copied again finds its
        // card without a query per note (the copy's own new cards are found by its clone map).
        QHash<QString, store::ObjectId> cardBySource;
        bool cardsRead = false; // false: the store was not current, each note asks the store
    };
    std::optional<DeckLinkers> m_deckLinkers;
    // The live note of an id; during a subtree deletion, from the notes read for it.
    QlBookNote *noteDuringDeletion(const QString &noteid);

public:
    // --- Deleting notebooks, tags and media (+topictrash) ---
    // Empties a notebook: its notes go to the trash (with a trash copy of the notebook),
    // are kept in place hidden (keep highlights: their excerpts stay on the pages), or go for
    // good with their unused media (disable trash without keep highlights). The notebook
    // record stays; it is marked dirty. Does not save.
    void deleteTopicNotesDisableTrashKeepHighlights(const QString &topicid, bool disableTrash,
                                                    bool keepHighlights);
    void deleteTopicNotes(const QString &topicid)
    {
        deleteTopicNotesDisableTrashKeepHighlights(topicid, false, false);
    }
    void deleteTopicNotesDisableTrash(const QString &topicid, bool disableTrash)
    {
        deleteTopicNotesDisableTrashKeepHighlights(topicid, disableTrash, false);
    }
    void deleteTopicNotesKeepHighlights(const QString &topicid, bool keepHighlights)
    {
        deleteTopicNotesDisableTrashKeepHighlights(topicid, false, keepHighlights);
    }
    // Deletes the notebook, its notes and sync rows (to the trash unless disabled). Not saved.
    void deleteTopicDisableTrash(const QString &topicid, bool disableTrash);
    void deleteTopic(const QString &topicid) { deleteTopicDisableTrash(topicid, false); }
    QlTopic *moveTopicToTrash(QlTopic *topic);
    // A trash id brings the notebook back (replacing a live twin) with its notes.
    void recoverTopic(const QString &topicid);
    // Deletes the media records of the hashes that no note lists any more (empty hashes are
    // skipped); saves after every 51st deletion.
    void removeMedias(const QStringList &hashes);
    QList<QlBookTag *> getTagLinkers(const QString &tagid);
    void removeAllTagLinkers(const QString &tagid);
    // Takes the tag off its documents and notebooks and out of its parents, lists it under
    // "deltags" of the settings' status and deletes it; the tree form deletes children first.
    void deleteBookTag(const QString &tagid);
    void deleteBookTagTree(const QString &tagid);

    // --- Tag membership (+tagqueries) ---
    QList<QlBookConfig *> getBookConfigsByTag(const QString &tagid);
    QList<QlBook *> getBooksByTag(const QString &tagid);
    QList<QlTopic *> getTopicsByTag(const QString &tagid);
    // Rows {"topicid", "forumowner"}.
    QList<QVariantMap> getTopicsByTagAsID(const QString &tagid);
    // Tags of category n or of no category.
    QSet<QString> getBookTagSet(int category);
    // A tag with its sub-tags ("Uncategorized": items without a tag of their category); each
    // item once, the tag's own first. Nothing (nullopt) for a tag id without a tag record.
    std::optional<QList<QlBookConfig *>> getAllBookConfigsByTag(const QString &tagid);
    std::optional<QList<QlBookConfig *>> getAllBookConfigsByTagTagRequestSet(const QString &tagid,
                                                                            QSet<QString> &requested);
    // Newest visit first; "$$$Folders" gives the documents of the current library folder.
    QList<QlBook *> getAllBooksByTag(const QString &tagid);
    // Rows {"md5", "md5long"}.
    QList<QVariantMap> getAllBooksByTagAsID(const QString &tagid);
    std::optional<QList<QlTopic *>> getAllTopicsByTagExerciseMode(const QString &tagid,
                                                                  bool exerciseMode);
    // Rows {"topicid", "forumowner"} ("taglist" too for "Uncategorized").
    std::optional<QList<QVariantMap>> getAllTopicsByTagExerciseModeAsID(const QString &tagid,
                                                                       bool exerciseMode);
    // Items: reading states, documents (through their reading state) and notebooks; others
    // are passed over. Both save.
    void addTagToBooks(const QString &tagid, const QList<store::Record *> &items);
    void removeTagFromBooks(const QString &tagid, const QList<store::Record *> &items);

    // --- Lost notebooks, history dates and associations (+history) ---
    // Makes notebook records for notebook ids that notes carry but no notebook has; saves.
    // Answers the ids of the notebooks it made.
    QStringList recoverLostTopics();
    QDateTime getRecentArchiveDateInHistory(const QString &topicid);
    QList<QlTopic *> getTopicsInHistory(const QString &topicid);
    // Rows of the notebooks the deck's cards were copied from.
    QList<QVariantMap> getAssociatedTopicsOfCardDeck(const QString &topicid);
    // Live notebooks using the document and no other; nullopt when none uses it.
    std::optional<QList<QlTopic *>> getAssociatedTopicsOfBook(const QString &md5);
    // The notebook's documents no other notebook has notes in.
    std::optional<QList<QlBook *>> getAssociatedBooksOfTopic(const QString &topicid);

    // --- Cloning notes (+clone) ---
    // Clone map: source note id -> [its clone's id, then the ids of every note cloned beneath
    // it]. Clones get new ids, the target notebook, no sync state and the current cloud user as
    // author; subtrees, merged notes and map sketches come along, mind-map cycles close on the
    // clone being made, links inside the cloned set and annotations of the cloned pages follow.
    // Nothing is saved. Flashcards reuse the deck note of a source that has one and queue the
    // new cards for review.
    using CloneMap = QHash<QString, QStringList>;
    using InProgressMap = QHash<QString, QString>;        // source id -> clone id
    using SketchTable = QHash<QString, QlBookNote *>;     // group note id -> its map sketch
    QStringList cloneNotesToTopic(const QList<QlBookNote *> &notes, const QString &topicid);
    QStringList cloneNotesToTopicNoteCloneMap(const QList<QlBookNote *> &notes,
                                              const QString &topicid, CloneMap &map);
    QStringList cloneNotesToTopicNoteCloneMapLinkArrayFlashcard(const QList<QlBookNote *> &notes,
                                                                const QString &topicid,
                                                                CloneMap &map,
                                                                QList<QlBookNote *> &links,
                                                                bool flashcard);
    QStringList cloneNotesToFlashcardsToTopic(const QList<QlBookNote *> &notes,
                                              const QString &topicid);
    QStringList cloneNoteToTopic(QlBookNote *note, const QString &topicid);
    QStringList cloneNoteToTopicNoteCloneMap(QlBookNote *note, const QString &topicid,
                                             CloneMap &map);
    QStringList cloneNoteToTopicNoteCloneMapLinkArrayFlashcardTempCloneMapSketchNotes(
        QlBookNote *note, const QString &topicid, CloneMap &map, QList<QlBookNote *> *links,
        bool flashcard, InProgressMap &inProgress, const SketchTable *sketches);
    // `sources`: the cloned notes when the caller holds them already (else read from the map).
    void transLinkArrayNoteCloneMapToTopic(const QList<QlBookNote *> &links, const CloneMap &map,
                                           const QString &topicid,
                                           const QList<QlBookNote *> *sources = nullptr);
    // Ids of the notes whose comment text links to the note (of its notebook only, if asked).
    QStringList getLinkingNotesOfNoteSameTopic(QlBookNote *note, bool sameTopic);
    // The first linked note id of each text comment, in comment order.
    QStringList getLinkedNotesOfNote(QlBookNote *note);

    // Deletes a record of this tool's context (others are left alone) and drops it from the
    // main-thread caches.
    void deleteFromContext(store::Record *record);

private:
    QList<QlBookNote *> notesWithTopicid(const QString &topicid);
    QSet<QString> usedMediaHashes();
    void deleteBookTagTreeVisited(const QString &tagid, QSet<QString> &visited);
    store::FetchRequest booksRequest(const QStringList &md5s);
    store::FetchRequest allBooksByTagRequest(const QString &tagid);
    store::Record *taggedRecordOf(store::Record *item);

public:

    // ===== Ordering: note lists, reading order, tree upkeep, filters, decks, sketches =====
    // (+ordering, +linkupkeep, +focus, +sortedtrees, +hashtags, +binding, +annotations,
    // +decks, +sketches)
public:
    // The note map of the sorted-tree operations (QlNoteTreeSort.h).
    class NoteTree;

    // --- Note lists of a notebook and reading order (+ordering) ---
    // Lists are newest `note_date` first; "AsID" forms give object ids.
    QList<QlBookNote *> getTopicNotes(const QString &topicid);
    QList<store::ObjectId> getTopicNotesAsID(const QString &topicid);
    // With exclude set: visible notes not merged into another note.
    QList<QlBookNote *> getTopicNotesExcludeAnno(const QString &topicid, bool excludeAnno);
    QList<store::ObjectId> getTopicNotesAsIDExcludeAnno(const QString &topicid, bool excludeAnno);
    // Notes without the annotation and map-sketch flags.
    QList<QlBookNote *> getTopicNotesForAppleScript(const QString &topicid);
    QList<store::ObjectId> getTopicNotesForAppleScriptAsID(const QString &topicid);
    QList<QlBookNote *> getTopicNotesContainsPicture(const QString &topicid);
    // Notes on the documents (both identity forms match). With only-highlight, hidden notes
    // count only when they are neither annotations, sketches nor contents entries, and a
    // single document's notes come back in reading order.
    QList<QlBookNote *> getTopicNotesInBooksOnlyHighlight(const QString &topicid,
                                                          const QStringList &bookmd5s,
                                                          bool onlyHighlight);
    // The same notes as {"noteid"} rows, newest first.
    QList<QVariantMap> getTopicNotesInBooksOnlyHighlightAsID(const QString &topicid,
                                                             const QStringList &bookmd5s,
                                                             bool onlyHighlight);
    // Rows {"objectID", "noteid", "mindlinks", "zindex"}, newest first.
    QList<QVariantMap> getTopicNotesCache(const QString &topicid);
    // The first note with a position in the note's branch (depth first); nullptr when none.
    QlBookNote *getFirstBookMarkNote(QlBookNote *note);
    // Rewrite child lists (the whole branch, summary members kept as they are) into reading
    // order or creation order. Do not save.
    void sortNotesByPage(const QString &noteid);
    void sortTopicNotesByPage(const QString &topicid);
    void sortNotesByDate(const QString &noteid);
    void sortTopicNotesByDate(const QString &topicid);
    // Negative when `left` comes first in reading order, positive when later, 0 when no rule
    // tells them apart. Not transitive across kinds of positions: sorts use
    // lessInReadingOrder(), which agrees with it wherever it is consistent.
    int comparePageOrder(QlBookNote *left, QlBookNote *right);
    // A strict weak ordering for sorts (ties broken by note id).
    bool lessInReadingOrder(QlBookNote *left, QlBookNote *right);
    float distantceBetweenNote1Note2(QlBookNote *first, QlBookNote *second);

    // --- Placing new notes in the mind map (+linkupkeep) ---
    // Appends a new visible note to the focused child list (cleaned of foreign, hidden and
    // merged ids first); an empty root list without focus is first rebuilt in reading order.
    void updateTopicMindlinksNewNoteFocusNoteDefaultFocusNote(const QString &topicid,
                                                              QlBookNote *note, QlBookNote *focus,
                                                              QlBookNote *defaultFocus);
    // Moves the note right after `after` among its siblings (or last child of a group-mode
    // root); a root outside group mode only detaches the note.
    void insertNewNoteAfterNote(QlBookNote *note, QlBookNote *after);
    // While one lives on the model's thread, the reading-order roots that list falls back to
    // are read once per notebook and kept until a visible note passes through it (hidden notes
    // are never roots): an import of many hidden notes otherwise read every note of the
    // notebook once per note. The owner drops what is kept (`forget`) wherever others may have
    // changed the notebook meanwhile, such as a pass of the event loop.
    class RootsMemo
    {
    public:
        explicit RootsMemo(QlModelTool *tool);
        ~RootsMemo();
        RootsMemo(const RootsMemo &) = delete;
        RootsMemo &operator=(const RootsMemo &) = delete;
        void forget();

    private:
        QlModelTool *m_tool;
        RootsMemo *m_outer;
    };
    QStringList getTopicRootNotes(const QString &topicid);
    static int getNoteLevelNoteMap(const QString &noteid, const NoteTree &map);
    int contextIndexFromNoteId(const QString &noteid);
    int contextIndexFromTopicId(const QString &topicid);

    // --- Focus notes and filters (+focus) ---
    // The notes of a notebook the user means now: its visible unmerged notes, the focus
    // branch, or what a filter text selects (search terms are bound values); decks give their
    // cards in the deck's order.
    QList<QlBookNote *> getFocusNotesFromTopicFocusText(const QString &topicid, bool focus,
                                                       const QString &text);
    QList<QlBookNote *> getFocusNotesFromTopicFocus(const QString &topicid, bool focus)
    {
        return getFocusNotesFromTopicFocusText(topicid, focus, QString());
    }
    // The condition of what getFocusNotesFromTopicFocus reads without a focus or a filter (before
    // a deck keeps its cards): the notebook's visible notes not merged into another, its one
    // argument the notebook's topicid.
    static QString topicNotesCondition();
    bool hasMindMap(const QString &topicid);

    // --- Sorted note trees (+sortedtrees) ---
    // The notes in outline order (pre-order walk of the forest). Child lists naming a note
    // another parent already claims, or closing a loop, are repaired in the records' context
    // (unsaved).
    QList<QlBookNote *> getSortedNotes(const QList<QlBookNote *> &notes);
    // The outline of a list of notes: entries in walk order with parent, place in the
    // parent's child list, level and (roots) first note in page order. Roots follow
    // `rootLinks` ("|"-joined ids; others first), then `topicIndex` (notebook id -> place),
    // then reading order. Child lists that repeat a claimed id or close a loop are rewritten
    // only with `repair`; their owners' ids go to `loopParents` either way.
    struct OutlineTreeOptions
    {
        QString rootLinks;
        QHash<QString, int> topicIndex;
        bool repair = false;
    };
    NoteTree getOutlineTree(const QList<QlBookNote *> &notes, const OutlineTreeOptions &options,
                            QSet<QString> *loopParents = nullptr);
    QList<QlBookNote *> getSortedTopicNotesFocusOnlyRoot(const QString &topicid, bool focus,
                                                         bool onlyRoot);

    // --- Hashtag upkeep (+hashtags) ---
    // The shell's general background task manager (borrowed; nullptr: none). Pruning asked on
    // the main thread runs there.
    static void setGeneralTaskManager(class AsyncTaskManager *manager);
    // Saves, then drops from the notebook's list the tags no comment of it uses any more; on
    // the main thread the work runs on the general worker, which marks the notebook dirty and
    // saves when the list changed.
    void clearHashtagsOfTopic(const QString &topicid);
    bool isHashtagActive(const QString &tag);
    // Renames the tag in every text and rich-text comment (one undo step on the main thread),
    // marks the changed notebooks dirty, prunes their lists and posts "UpdateHashtags".
    // Answers the number of notes changed.
    int replaceHashtagWithNewHashtag(const QString &oldTag, const QString &newTag);

    // --- Documents bound to notebooks (+binding) ---
    // Adds the document to the notebook and, when it has none yet, a group note among the
    // mind map's roots (one undo step "addNote"); marks the notebook dirty. The window is
    // not used.
    void addBookToMapToTopicWindow(const QString &bookmd5, const QString &topicid,
                                   QObject *window = nullptr);
    // A notebook of the document that holds no notes (cleared), or a new one, titled
    // "<document title> #n" with the first n no notebook of the document holding notes uses.
    QString getEmptyTopicOfBook(const QString &bookmd5);
    // Deletes every note and notebook of the tool's context, then saves.
    void clearAllNotes();
    // Embeds the clips of video notes (not in the trash), one note after another; the
    // completion runs once: (true, "") when all are done, (false, error) at the first failure
    // (the notes before it keep their clips), on the thread the last embedding reported on.
    using EmbedVideoCompletion = std::function<void(bool finished, const QString &error)>;
    void embedVideoInNotesBlock(const QList<QlBookNote *> &notes, EmbedVideoCompletion completion);
    void embedVideoInNotesOfTopicBlock(const QString &topicid, EmbedVideoCompletion completion);
    void embedVideoInNotesOfBookBlock(const QString &bookmd5, EmbedVideoCompletion completion);

    // --- Annotation and page notes (+annotations) ---
    // Document identities: a 32-character one matches every identity beginning with it, any
    // other itself or its first 32 characters (drawing regions and annotation pages: exact).
    // A new hidden annotation note pinned to the page, in the caller's context (unsaved).
    QlBookNote *createAnnotateNoteInPageTopicidBookmd5(int page, const QString &topicid,
                                                       const QString &bookmd5);
    QList<QlBookNote *> getAnnotationNotesInPageTopicidBookmd5(int page, const QString &topicid,
                                                              const QString &bookmd5);
    QList<QlBookNote *> getAnnotationNotesInPagesTopicidBookmd5(const QList<int> &pages,
                                                               const QString &topicid,
                                                               const QString &bookmd5);
    QList<int> getAnnotationPagesBookmd5(const QString &topicid, const QString &bookmd5);
    // Drawing regions {"rect": QRectF, "subnotes": sketch comments} of the page's annotation
    // notes, top of the page first; with a keyword only text boxes holding it.
    QList<QVariantMap> getAnnotationsBookmd5PageKeyword(const QString &topicid,
                                                        const QString &bookmd5, int page,
                                                        const QString &keyword);
    QList<QVariantMap> getAnnotationsBookmd5Page(const QString &topicid, const QString &bookmd5,
                                                 int page)
    {
        return getAnnotationsBookmd5PageKeyword(topicid, bookmd5, page, QString());
    }
    // The same regions for every page at once (one query of the saved store), by page; pages
    // without a region are left out.
    QMap<int, QList<QVariantMap>> getAnnotationsBookmd5Keyword(const QString &topicid,
                                                              const QString &bookmd5,
                                                              const QString &keyword);
    // The regions of these notes (all of one page).
    static QList<QVariantMap> annotationRegionsOfNotes(const QList<QlBookNote *> &notes,
                                                       const QString &keyword);
    // The same from the notes' comment lists.
    static QList<QVariantMap> annotationRegionsOfComments(const QList<QVariantList> &notes,
                                                          const QString &keyword);
    QVariantList getAnnotationHighlightsOfNote(QlBookNote *note);
    // The same for pages first..last of a document in a notebook, before any note covers them.
    QVariantList getAnnotationHighlightsInPages(const QString &topicid, const QString &bookmd5, int first, int last);
    qint64 getNoteCountOfTopicBookmd5Page(const QString &topicid, const QString &bookmd5, int page);
    // Ids of the ordinary notes between two places (page and fraction of a reflowed page).
    QStringList getNotesOfTopicBookmd5StartPageStartPercentEndPageEndPercent(
        const QString &topicid, const QString &bookmd5, int startPage, double startPercent,
        int endPage, double endPercent);
    // Notes with no title, comments or children, hidden or visible ones.
    QList<QlBookNote *> getHighlightOnlyNotesHidden(const QString &topicid, bool hidden);
    qint64 countForHighlightOnlyNotes(const QString &topicid);
    qint64 getHiddenNoteCountOfTopic(const QString &topicid);
    QString getBookURLFromMd5(const QString &md5);
    QList<QlBookNote *> getSketchNotesInTrash();
    // Saves, then deletes every media record no note's media list names (a failed read
    // deletes nothing); saves every 51 deletions and at the end. Media this process stored in
    // the last ten minutes stay: a worker stores a picture before the note that names it.
    void clearUnusedMedias();
    // Whether this process stored media under the hash in the last ten minutes, and forgetting
    // all of them (tests).
    static bool mediaStoredRecently(const QString &hash);
    static void forgetRecentlyStoredMedia();

    // --- Sketch notes, script lists (+sketches) ---
    // Hidden map-sketch notes of a notebook: node sketches, with include-root also the root
    // sketch. The rows form gives "noteid", "groupnoteid", "media_list", "mindpos",
    // "note_date" and "objectID".
    QList<QlBookNote *> mapSketchNotesForTopicIdIncludeRoot(const QString &topicid, bool includeRoot);
    QList<QlBookNote *> mapSketchNotesForTopicId(const QString &topicid)
    {
        return mapSketchNotesForTopicIdIncludeRoot(topicid, false);
    }
    QList<QVariantMap> mapSketchNotesForTopicIdAsIDIncludeRoot(const QString &topicid,
                                                               bool includeRoot);
    // The sketch note of a page (page != 0 and a document), of a node, or of the map's root;
    // duplicates are merged into the first (saved, notebook marked dirty). With create, a
    // missing one is made (unsaved).
    QlBookNote *mapSketchNoteForTopicIdGroupnoteidBookmd5PageCreate(const QString &topicid,
                                                                    const QString &groupnoteid,
                                                                    const QString &bookmd5,
                                                                    int page, bool create);
    // Hashes of media whose bytes live in files beside the store.
    QStringList getNullMedias();
    // Lists for scripts, most recently visited first; the "ForApp" lists are cached (any
    // thread) until clearAppleScriptCache() on the main thread.
    QList<QlTopic *> notebooksForAppScript();
    QList<QlBook *> documentsForAppleScript();
    QList<QlBookNote *> notesForAppScript(const QString &topicid);
    QList<QlTopic *> allNotebooks();
    QList<QlBook *> allDocuments();
    void clearAppleScriptCache();
    static QVariantMap transDictionaryToJSCompatible(const QVariantMap &dictionary);
    static QVariantList transArrayToJSCompatible(const QVariantList &array);

    // --- Card deck upkeep (+decks) ---
    // Cards of the deck due for a rebuild ({"noteid", "auto"}): built with the recorded keys,
    // unedited since, with a source note changed since. Reads only.
    QList<QVariantMap> checkCardDeckTopicUpdate(const QString &topicid);
    // Rebuilds a due card from its source, keeping the user's own comments after the rebuilt
    // parts. Answers whether it rebuilt; does not save.
    bool updateCardDeckNote(QlBookNote *card);

private:
    struct ScriptCaches;
    ScriptCaches &scriptCaches();
    std::shared_ptr<ScriptCaches> m_scriptCaches;

private:
    QList<QVariantMap> pageNoteRows(const QString &bookmd5, const QString &topicid, int page,
                                    const QStringList &focusIds, const QStringList &properties,
                                    const QStringList &tempIds, bool manyBooks);
    bool exists(const QString &entity, const QString &format, const QVariantList &args);
    store::FetchRequest searchNoteRequest(const QString &text, const QString &topicid, int offset,
                                          int maxCount, bool includingNoBook);
    QStringList liveTopicIds();
    QStringList allBookIdentities();
    QList<QVariantMap> topicRows(const store::FetchRequest &request, const QStringList &properties);
    QList<QVariantList> topicRowValues(const store::FetchRequest &request, const QStringList &properties);
    QList<QVariantMap> tagRowsNamed(const QString &text);
    QStringList tagMemberIds(const QString &tagid, bool notebooks, bool exerciseMode);
    store::FetchRequest searchTopicsRequest(const QString &text, const QString &currentTag,
                                            bool includingNoBook, bool includingForum,
                                            bool includingHidden, bool exerciseMode,
                                            bool anyDocument = false);
    static QString documentsFolder();
    QStringList searchFolderTree(const QString &text, bool studySets);

    // Whole-store operations
    // (+storecopy, +backup, NotebookFileExport, NotebookFileImport, +archives, +clone, +remap,
    // +syncdiff, +upgrades). They run on the calling thread with its context, normally a
    // background task manager's worker; on the main thread their long loops make a guarded
    // event-loop pass now and then unless disableRunloop() is set.
public:
    using ProgressBlock = std::function<void(int)>;
    // Merges every record of `source` (a context of the calling thread over another store) into
    // this tool's context: "Book", "BookConfig", "BookNote", "BookTag", "Activity", "Media",
    // "Topic" in that order, then repairs tag names and saves. Records meet by key: a note is
    // replaced only by a later one, media already here stay, other records are replaced;
    // records the source lacks stay. Each portion (its deletions and the copies replacing them)
    // is saved in one transaction, so a crash never leaves a key without its record. Progress
    // is the whole percentage of the current entity, restarting per entity, only when it grows.
    void copyDataFrom(store::Context *source) { copyDataFromProgress(source, {}); }
    // Unsaved changes of this tool's context are saved first; when they cannot be, nothing is
    // copied (said in wholeStoreWarnings). A portion the store refuses is dropped whole.
    void copyDataFromProgress(store::Context *source, const ProgressBlock &progress);
    // One entity; an empty key replaces every destination record of it ("Media" excepted).
    // Activities meet by time, note id and action together.
    void copyDataFromEntityKeyProgress(store::Context *source, const QString &entity,
                                       const QString &key, const ProgressBlock &progress);
    // What the last whole-store call on this tool left out, one message each (media whose bytes
    // do not have their hash, identifiers that are not safe to use).
    QStringList wholeStoreWarnings() const { return m_wholeStoreWarnings; }
private:
    // Saves one portion of a whole-store copy; a portion the store refuses is rolled back.
    void savePortion();

public:
    // Writes the database into a single-file store at `path` (journal mode DELETE). A new file
    // is built beside the path and renamed onto it when complete.
    Result<void> backupToNoteDBFileProgress(const QString &path, const ProgressBlock &progress);
    // Merges the backup at `path` into this tool's context (see copyDataFromProgress). The file
    // itself is opened from a private copy, so an older backup is migrated without changing it.
    Result<void> restoreFromNoteDBFileProgress(const QString &path, const ProgressBlock &progress);

    // Notebook files (NotebookFileExport). Writes notebook `topicid` with its notes (those
    // without a document too), reading states, named media (bytes inside the file), activities
    // and, unless unlinking, its sync snapshots; with linked notebooks also the notebooks its
    // flashcards come from. The live database is only read. The file is built beside the path
    // and renamed onto it, so exporting twice into one path replaces the file. With a media set
    // no media are written; their hashes are added to the set instead.
    bool exportNotebookStorePath(const QString &topicid, const QString &path);
    bool exportNotebookStorePathUnlinkExportLinkNoteobookMediaSet(const QString &topicid, const QString &path,
                                                                bool unlink, bool linked,
                                                                QSet<QString> *mediaSet);
    // Several notebooks into one notebook file (a backup of documents and the notebooks that
    // annotate them), each as above without unlinking or linked notebooks.
    bool exportNotebooksStorePath(const QStringList &topicids, const QString &path);
    // Into an open notebook file's context (added to what it holds).
    bool exportNotebookManagedObjectContextNewUnlinkExportLinkNoteobookMediaSet(
        const QString &topicid, store::Context *file, bool unlink, bool linked, QSet<QString> *mediaSet);
    // A copy of the notebook under a new id (and title when given) with new note ids, every link
    // between its notes rewritten, its documents' records and reading states included.
    bool exportNotebookClonedStorePathNewTitle(const QString &topicid, const QString &path,
                                               const QString &newTitle);
    // Options with the note ids of "bookGroupNotes" entries and "FocusNoteId" mapped.
    static QVariantMap transTopicOptionAfterCloneNoteMap(const QVariantMap &options,
                                                         const QHash<QString, QString> &noteMap);

    // History archives (+archives): copies notebook `topicid` into "BACKUP$<id>$<key>" (restore
    // false) or back (true), with the notebooks its notes refer to, each once per call. The ids
    // written, the notebook's own first; empty when the source has no notes.
    QStringList backupNotebookKeyRestore(const QString &topicid, const QString &key, bool restore);
    QStringList saveHistoryArchiveKey(const QString &topicid, const QString &key)
    {
        return backupNotebookKeyRestore(topicid, key, false);
    }
    QStringList loadHistoryArchiveKey(const QString &topicid, const QString &key)
    {
        return backupNotebookKeyRestore(topicid, key, true);
    }
    static QString archiveId(const QString &liveId, const QString &key);
    // The live id of an archive id of `key`; null when it is not one.
    static QString liveIdOfArchiveId(const QString &archiveId, const QString &key);

    // Page remapping after a document edit (+remap). Modes: 0 one page inserted at the index,
    // 1 the page at the index removed, 2 moved up, 3 moved down, 65536 + n n pages inserted.
    static int adjustPageNoAtPageIndexMode(int page, int index, int mode);
    bool hasNotesAcrossPageRightMarginBookmd5(int index, const QString &bookmd5);
    void adjustNotePageAtPageIndexMode(QlBookNote *note, int index, int mode);
    // Offsets by page number of the new document, added to positions on that page.
    void offsetNotePositionOffsetMap(QlBookNote *note, const QHash<int, QPointF> &offsetMap);
    // Moves every note and notebook from the old identity to the new one. The whole move is one
    // transaction: after a crash every note is either on the old identity or on the new one.
    void replaceBookWithNewBookAtPageIndexModeOffsetMap(const QString &oldMd5, const QString &newMd5,
                                                        int index, int mode,
                                                        const QHash<int, QPointF> &offsetMap);

    // Sync differences and legacy lookups (+syncdiff).
    // {"newSet": notes not in the snapshots, "delSet": snapshots without their note}, each a
    // list of {"noteid", "evernoteid"} maps.
    QVariantMap getLocalDiffernceForSyncCardOnly(const QString &topicid, bool cardOnly);
    void updateNoteSyncVersion();
    QlBookNote *getNewestNoteFrom(const QString &topicid);
    QList<QVariantMap> getTopicsOfBooksForumModeAsID(const QStringList &md5s, bool forumMode);
    QList<QlTopic *> getTopicsOfBooksForumMode(const QStringList &md5s, bool forumMode);
    store::Record *getUserFromId(const QString &userid);
    store::Record *getUserFromEmail(const QString &email);
    QList<store::Record *> getUsersFromIdArray(const QStringList &ids);
    store::Record *getBookCommentFromId(const QString &commentid);
    QList<store::Record *> getChildBookCommentsFromId(const QString &commentid);
    QlTopic *getForumTopicFromMd5(const QString &md5);
    QList<QlTopic *> getForumTopicsFromMd5(const QString &md5);
    QlTopic *getTopicFromForumId(const QString &forumid);
    QList<store::Record *> getBookCommentsContainNote(QlBookNote *note);
    QList<QlBookNote *> getUnusedNotesOfForumTopic(const QString &topicid);
    QStringList getTopicListOfBookForum(const QString &md5);
    bool hasUpgradedComments();

    // Stroke and coordinate data upgrades (+upgrades). Notebook ids empty: every notebook.
    // A change is detected by comparing the encoded bytes.
    void upgradeStrokeDataDowngradeOrUpgradeProgress(const QStringList &topicids, bool downgrade,
                                                     const ProgressBlock &progress);
    void upgradeCoordsDataTopicBlock(const QStringList &topicids,
                                     const std::function<void(const QString &)> &topicBlock);
    QVariantList loadCoordsFromHash(const QString &hash);

private:
    QStringList m_wholeStoreWarnings;
    RootsMemo *m_rootsMemo = nullptr;
    QHash<QString, QStringList> m_memoRoots; // notebook -> its roots, while a RootsMemo lives
};
