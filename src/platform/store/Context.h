// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ObjectId.h"

#include <platform/foundation/Result.h>

#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace store {

class EntityDescription;
class FetchRequest;
class Predicate;
class Record;
class Store;
class UndoManager;
struct Subquery;
namespace detail { class Connection; class FetchArena; class Statement; }

// The current row of a row read (Context::readRows), column by column in the order of the
// request's properties, then its counts. Values are read from the statement as it steps, so a
// reader that knows its columns takes what it needs without a list of variants per row. Valid
// only inside the call that hands it over.
class RowCursor
{
public:
    bool isNil(int column) const;
    QString text(int column) const;       // empty for nil
    // The text's UTF-8 bytes as stored, valid until the cursor moves (empty for nil): for a
    // reader that makes the text elsewhere, as text() would, QString::fromUtf8 of them.
    QByteArrayView utf8(int column) const;
    qint64 integer(int column) const;     // 0 for nil
    double real(int column) const;        // 0 for nil
    qint64 dateMs(int column) const;      // milliseconds since 1970 (UTC); 0 for nil
    QVariant value(int column) const;     // the value fetchRowValues gives

private:
    friend class Context;
    RowCursor(const detail::Statement &statement, const std::vector<int> &types, const QString &store,
              const QString &entity)
        : m_statement(statement), m_types(types), m_store(store), m_entity(entity)
    {
    }
    const detail::Statement &m_statement;
    const std::vector<int> &m_types;      // per column: an AttributeType, -1 object id, -2 count
    const QString &m_store;
    const QString &m_entity;
};

// How a save or a merge resolves a property changed both here and in the store by someone
// else: keep this context's value, or take the store's. Properties changed on one side only
// are always combined.
enum class MergePolicy { ObjectWins, StoreWins };

// What one save wrote, by object id: a value that may cross threads.
struct SaveNotification
{
    QString storeId;
    QList<ObjectId> inserted;
    QList<ObjectId> updated;
    QList<ObjectId> deleted;
    bool isEmpty() const { return inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty(); }
};

struct ContextOptions
{
    MergePolicy mergePolicy = MergePolicy::ObjectWins;
    bool withUndoManager = false;   // the main context: 32 levels, registration off at start
};

// A scratch pad of records over one store, confined to the thread that made it: records are
// fetched into it (one object per id: the identity map), changed, inserted and deleted in
// memory, and written to the store by save() in one transaction. Each context has its own
// connection to the store file.
class Context : public QObject
{
    Q_OBJECT
public:
    // A context for the calling thread. Fails when the store file cannot be opened.
    static Result<std::unique_ptr<Context>> create(std::shared_ptr<Store> store,
                                                   ContextOptions options = {});
    ~Context() override;

    Store *store() const { return m_store.get(); }
    const std::shared_ptr<Store> &sharedStore() const { return m_store; }
    MergePolicy mergePolicy() const { return m_policy; }
    void setMergePolicy(MergePolicy policy) { m_policy = policy; }
    UndoManager *undoManager() const { return m_undo.get(); }
    // Free-form flags callers keep on a context (read by records' deletion hooks, for example).
    QVariantMap &userInfo() { return m_userInfo; }

    // Records. The context owns every record in it; pointers stay valid until reset() or the
    // context's end (deleted records too, so undo can bring them back).
    Record *insertNewObject(const QString &entity);          // nullptr for an unknown entity
    Record *insertObject(std::unique_ptr<Record> record);    // a record made without a context
    void deleteObject(Record *record);
    // The record of an id: a fault when not yet loaded; no check that the row exists.
    // nullptr for an id of another store or an unknown entity.
    Record *objectWithId(const ObjectId &id);
    // The record of an id if it exists (loaded, or its row still in the store); else nullptr.
    Record *existingObjectWithId(const ObjectId &id);

    bool hasChanges() const;
    // How many records the context holds (loaded, faults and unsaved ones alike).
    std::size_t registeredObjectCount() const { return m_records.size(); }
    // Whether records of an entity wait unsaved (inserted, changed or deleted): row fetches
    // read only the store, so a reader may take rows when there are none.
    bool hasPendingChangesOf(const QString &entity) const;
    QList<Record *> insertedObjects() const;
    QList<Record *> updatedObjects() const;
    QList<Record *> deletedObjects() const;

    // Writes every change in one transaction. On failure the transaction is rolled back, the
    // store keeps its previous content, this context keeps its unsaved changes (and undo
    // steps) as they were, and the error is returned; rollback() discards them when wanted.
    // Emits didSave after a save that wrote something.
    Result<void> save();
    // Starts writing the rows of the unsaved inserts made so far, on a thread of its own and
    // inside the transaction the next save() commits, while the caller goes on making records:
    // a save of thousands of new records then has little left to write. Until that save the
    // context reads through a second connection, which sees the store as it would without
    // this (the early rows are not committed). Another save or write of the store in this
    // process makes them give way (rolled back) rather than wait for them. The save
    // commits the same rows with the same keys as one without it; when that cannot hold (a
    // handed record deleted or given other values, a record inserted again under its old key,
    // a row refused) the early rows are rolled back and the save writes everything itself.
    // Call it again as more records are made. Nothing happens for a store without a write-ahead
    // log, or while another context's rows are written ahead. rollback(), reset(),
    // updateSavedRecords() and the context's end drop the early rows.
    void writeInsertsAhead();
    // Writes the same values into many saved records in one transaction and one statement,
    // instead of one statement per record as save() does. Every record must be of one entity,
    // in this context, saved, unchanged, and read since the last commit by another connection;
    // otherwise nothing is written and an error is returned, so the caller may take the usual
    // way. Unknown attribute names are refused too. One undo action (when registration is on)
    // gives the records their previous values back as unsaved changes. Emits didSave.
    Result<void> updateSavedRecords(const QList<Record *> &records, const QVariantMap &values);
    // Discards unsaved changes: inserts vanish, changed records get their saved values back,
    // deletes are undone. Forgets the undo steps.
    void rollback();
    // Forgets every record (pointers to them become invalid) and the undo steps.
    void reset();
    // Turns a record back into a fault, dropping its values (and their memory) until next
    // used; with mergeChanges, its unsaved changes are kept and laid over fresh store values.
    void refreshObject(Record *record, bool mergeChanges);
    // Lets go of a saved record's values as refreshObject(record, false) does, but only when
    // nothing of it waits unsaved: an inserted or deleted record, one with changed values, or
    // one written since the last processing of changes keeps everything. Answers whether the
    // record is a fault now. Its values are read again from the store when next used.
    bool releaseValuesIfUnchanged(Record *record);
    // Whether the record's row is still the one its values were read from or saved to here:
    // no other connection has committed since (any commit counts, whatever it touched). False
    // for a record of another context, one never saved, or one read without knowing.
    bool isAsLastRead(Record *record);
    // Hands the writes made since the last call to the undo manager (when registration is on).
    void processPendingChanges();
    // Lets SQLite's cache of this connection's file pages go (up to a couple of megabytes once
    // a large notebook has been read); the next query reads the pages again. Pages a statement
    // being stepped stands on stay.
    void releaseCachedPages();
    // The bytes that cache holds now.
    qint64 cachedPageBytes() const;

    Result<QList<Record *>> fetch(const FetchRequest &request);
    Result<QList<ObjectId>> fetchObjectIds(const FetchRequest &request);
    Result<QList<QVariantMap>> fetchRows(const FetchRequest &request);
    // The same rows as fetchRows, each a list of the values in the order of the request's
    // properties (then its counts): no key lookups for readers that know the order.
    Result<QList<QVariantList>> fetchRowValues(const FetchRequest &request);
    // The same rows again, each handed to `row` as the statement reaches it. A request kept
    // and read again (its predicate shared, see FetchRequest::sharedPredicate) reuses the SQL
    // made for it the first time and its prepared statement.
    Result<void> readRows(const FetchRequest &request, const std::function<void(const RowCursor &)> &row);
    Result<qint64> count(const FetchRequest &request);
    // The save stamp the store file holds now (Store::saveStamp), read through this context's
    // connection: saves of other processes and other store objects move it unseen by the
    // store's own count. 0 when the file holds none or it cannot be read.
    quint64 fileSaveStamp();
    // The change stamp the store file holds for the entity's group `value` (see
    // EntityDescription::setChangeStamp), read through this context's connection: saved
    // changes alone move it. 0 when there is none (no row of the group was ever written, the
    // entity keeps no stamps) or it cannot be read.
    qint64 changeStamp(const QString &entity, const QString &value);

    // Brings another context's save into this one: updated records are refreshed (unsaved
    // changes here are kept or dropped per property by the merge policy), deleted ones leave
    // the context, inserted ones become fetchable.
    void mergeChangesFromContextDidSave(const SaveNotification &notification);

signals:
    void didSave(const store::SaveNotification &notification);

private:
    struct IdHash { size_t operator()(const ObjectId &id) const noexcept; };
    friend class Record;

    Context(std::shared_ptr<Store> store, std::unique_ptr<detail::Connection> db, ContextOptions options);

    void touched(Record *record, const int *attributes, qsizetype count);
    bool loadValues(Record *record);                      // fills a record from its row
    // With `arena`, a record made and the values read come from its memory.
    Record *registerFetched(const QString &entity, qint64 key, const QList<QVariant> *values,
                            qint64 readVersion = -1, detail::FetchArena *arena = nullptr);
    // The connection's count of commits by other connections; -1 when it cannot be read.
    qint64 dataVersion();
    // Ends a save's transaction: stamps the file with a new stamp and commits, with the store's
    // commit order taken into `commitOrder` (let go again on failure); answers the new stamp
    // beside the one the file held (whoever saved it).
    struct SaveStamps
    {
        quint64 previous = 0;
        quint64 current = 0;
    };
    Result<SaveStamps> stampAndCommit(std::unique_lock<std::mutex> &commitOrder);
    void forget(Record *record);                          // out of the identity map, kept alive
    void reviveDeleted(Record *record);
    void discardChanges();
    struct FetchPlan;
    // Runs a row fetch, handing each row's values in the order of `names` to `row`.
    Result<void> fetchRowsWith(const FetchRequest &request,
                               const std::function<void(const QStringList &names, QVariantList &values)> &row);
    Result<QList<Record *>> fetchMerged(const FetchRequest &request, bool materialize,
                                        QList<ObjectId> *ids, qint64 *count);

    struct EntitySql;
    EntitySql &sqlFor(const EntityDescription &entity);

    // The rows written ahead of a save (see writeInsertsAhead).
    struct WriteAhead;
    std::unique_ptr<WriteAhead> m_ahead;
    // Waits for the rows handed so far and gives the context its own connection back, with the
    // early rows' transaction open: nullptr, the transaction rolled back, when they cannot be
    // what a save would write now.
    std::unique_ptr<WriteAhead> takeWriteAhead();
    void dropWriteAhead();
    Result<void> saveWith(WriteAhead *ahead);

    // Unsaved changes kept per entity as well, with value indexes, so a fetch looks only at
    // what can match it.
    struct Pending;
    Pending &pendingOf(const EntityDescription &entity);
    // The values of a subquery's key as this context sees them: saved rows read as plain
    // values, with the unsaved changed, deleted and inserted records of its entity laid over.
    Result<QVariantList> subqueryValues(const Subquery &subquery);
    // Whether the entity, or an entity one of the predicate's subqueries reads, has unsaved
    // changes.
    bool pendingUnder(const EntityDescription &entity, const Predicate *predicate) const;
    void listInserted(Record *record);
    void unlistInserted(Record *record);
    void listChanged(Record *record);
    void unlistChanged(Record *record);
    void listDeleted(Record *record);
    void unlistDeleted(Record *record);
    void clearPending();
    void indexRecord(Record *record);                     // under every index of its entity
    void indexValue(Pending &pending, Record *record, int attribute);
    std::vector<Record *> liveInserted() const;           // in insertion order
    // The unsaved changed and inserted records of an entity that may match a fetch, each list
    // in the order the records joined it.
    void candidatesOf(const FetchRequest &request, const EntityDescription &entity,
                      Pending &unsaved, std::vector<Record *> *changed,
                      std::vector<Record *> *inserted);

    // Whether an id names this store and an entity of its model. An id's names are shared by
    // every id of its store and entity and never freed, so the entity name of the last id found
    // to do stands for both: the look-up compared both names, the entity's against each of the
    // model's in turn, for every record a list took by id.
    bool namesOwnEntity(const ObjectId &id);
    const QString *m_ownEntityName = nullptr;

    std::shared_ptr<Store> m_store;
    std::unique_ptr<detail::Connection> m_db;
    std::unordered_map<const void *, std::unique_ptr<EntitySql>> m_sql;   // by entity
    // The SQL of the last row reads, newest last, so a request read again skips making it.
    struct CompiledRows;
    // Shared, so a read whose rows ask for other shapes keeps its own form while it runs.
    Result<std::shared_ptr<const CompiledRows>> compiledRows(const FetchRequest &request);
    Result<void> readCompiledRows(const CompiledRows &compiled, const std::function<void(const RowCursor &)> &row);
    std::vector<std::shared_ptr<const CompiledRows>> m_compiledRows;
    // The same for record, id and count fetches: a kept request fetched again (its predicate
    // shared) skips making its WHERE clause and statement texts.
    struct CompiledFetch;
    Result<std::shared_ptr<CompiledFetch>> compiledFetch(const FetchRequest &request,
                                                         const EntityDescription &entity);
    std::vector<std::shared_ptr<CompiledFetch>> m_compiledFetches;
    MergePolicy m_policy;
    std::unique_ptr<UndoManager> m_undo;
    QVariantMap m_userInfo;
    std::unordered_map<ObjectId, std::unique_ptr<Record>, IdHash> m_records;
    std::vector<std::unique_ptr<Record>> m_graveyard;     // deleted and saved, or rolled back
    // Unsaved inserts in insertion order. Entries of inserts deleted again stay behind until
    // the list is compacted: an entry counts while its order number is its record's.
    std::vector<std::pair<quint64, Record *>> m_inserted;
    qsizetype m_insertedLive = 0;
    quint64 m_pendingSeq = 0;
    std::unordered_map<const EntityDescription *, std::unique_ptr<Pending>> m_pending;
    std::vector<Record *> m_deleted;
    std::vector<Record *> m_changed;                      // saved records with dirty values
    std::vector<Record *> m_touched;                      // written since processPendingChanges
    std::vector<Record *> m_insertedSinceProcess;
    std::vector<Record *> m_deletedSinceProcess;
};

} // namespace store

Q_DECLARE_METATYPE(store::SaveNotification)
