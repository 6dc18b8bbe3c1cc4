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
    QStringList getAllChildnotesOfNoteExcludeDraft(QlBookNote *note, bool excludeDraft);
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
    QList<QlTopic *> searchTopicsByHashtag(const QString &hashtag);

    // --- Note searches and presence tests (+search) ---
    // Search words of user text: backslashes become spaces, double quotes single quotes.
    static QStringList searchTokens(const QString &text);
    bool hasTopic(const QString &topicid);
    bool hasBook(const QString &md5);
    bool hasBookConfig(const QString &md5);
    bool hasNotesInTopic(const QString &topicid);
    bool hasNotesNotHiddenInTopics(const QStringList &topicids);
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
    // The store's one "Setting" record, made when missing (at once in the store, so two
    // threads never make two); surplus rows are merged into the kept one and deleted (not
    // saved). Cached on the main thread.
    store::Record *getSetting();

    // --- Document library (+library) ---
    static QString allPathNameForPathFile(const QString &pathFile);
    QStringList subpathsAtPath(const QString &folder);
    QStringList contentsAtPath(const QString &folder);
    QString currentFolder();
    // ".." means the parent folder; a null folder means the top. Posts "CurrFolderChanged".
    void setCurrentFolder(const QString &folder);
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
    // Deletes the record (unsaved) and, when it lies inside the documents folder, its file and
    // companions; records the document in the settings' "delbooks". A file that stays posts
    // "FileDeletionFailed" {"path", "name"} for the shell to show.
    void deleteBookByMd5(const QString &md5);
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
    QList<QVariantMap> tagRowsNamed(const QString &text);
    QStringList tagMemberIds(const QString &tagid, bool notebooks, bool exerciseMode);
    store::FetchRequest searchTopicsRequest(const QString &text, const QString &currentTag,
                                            bool includingNoBook, bool includingForum,
                                            bool includingHidden, bool exerciseMode);
    static QString documentsFolder();
    QStringList searchFolderTree(const QString &text, bool studySets);
};
