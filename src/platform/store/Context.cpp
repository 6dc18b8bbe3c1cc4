// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Context.h"

#include "FetchArena_p.h"
#include "FetchRequest.h"
#include "Model.h"
#include "Record.h"
#include "Sqlite_p.h"
#include "Store.h"
#include "StoreLog.h"
#include "TextBlocks_p.h"
#include "UndoManager.h"

#ifdef CORVANELLE_STORE_PREDICATES
#include "Predicate.h"
#include "Predicate_p.h"
#endif

#include <QMultiHash>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <functional>
#include <optional>
#include <thread>
#include <unordered_set>

namespace store {

using detail::quoted;
using detail::indexName;
using detail::Statement;

namespace {

bool isIntegerType(AttributeType type)
{
    return type == AttributeType::Integer16 || type == AttributeType::Integer32 || type == AttributeType::Integer64;
}

// The text an unsaved record is found under for one attribute: a number of an integer
// attribute by its integral value, so 5, 5.0, "5" and true meet under one text as they are
// equal in a predicate; any other value as it reads.
QString indexText(const EntityDescription &e, int attribute, const QVariant &value)
{
    if (isIntegerType(e.attributes().at(attribute).type)) {
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (ok && std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15)
            return QString::number(qint64(d));
    }
    return value.toString();
}

const QString &pkColumn()
{
    static const QString pk = quoted(QString::fromLatin1(kPrimaryKeyColumn));
    return pk;
}

QString columnList(const EntityDescription &e)
{
    QStringList cols{pkColumn()};
    for (const AttributeDescription &a : e.attributes())
        cols << quoted(a.name);
    return cols.join(QLatin1String(", "));
}

template<typename T>
void eraseValue(std::vector<T> &v, const T &value)
{
    v.erase(std::remove(v.begin(), v.end(), value), v.end());
}

// The values of a row; with `texts`, its short texts are packed there (a fetch of many rows).
QList<QVariant> readRow(const Statement &stmt, const EntityDescription &e, int firstColumn,
                        detail::TextBlocks *texts = nullptr)
{
    QList<QVariant> values;
    const auto &attributes = e.attributes();
    values.reserve(attributes.size());
    if (texts)
        texts->nextRow();
    for (int i = 0; i < attributes.size(); ++i) {
        const int column = firstColumn + i;
        if (texts && attributes[i].type == AttributeType::String) {
            // Most text columns of a row are nil: asked once, not again by column().
            if (sqlite3_column_type(stmt.get(), column) == SQLITE_NULL) {
                values.append(QVariant());
                continue;
            }
            const auto *utf8 = reinterpret_cast<const char *>(sqlite3_column_text(stmt.get(), column));
            values.append(texts->text(i, utf8, sqlite3_column_bytes(stmt.get(), column)));
            continue;
        }
        if (texts && attributes[i].type == AttributeType::Transformable) {
            // Decoded by the row when first read: most of a large fetch's are never read.
            if (sqlite3_column_type(stmt.get(), column) == SQLITE_NULL) {
                values.append(QVariant());
                continue;
            }
            const auto *data = static_cast<const char *>(sqlite3_column_blob(stmt.get(), column));
            values.append(QVariant::fromValue(
                EncodedArchive{texts->bytes(i, data, sqlite3_column_bytes(stmt.get(), column))}));
            continue;
        }
        values.append(stmt.column(column, attributes[i].type));
    }
    return values;
}

const int kStatementCacheLimit = 256;

// Whether a statement's row, from `firstColumn` on, holds the values of `row`.
bool sameStoredRow(const ValueRow &row, const Statement &stmt, const EntityDescription &e, int firstColumn)
{
    const auto &attributes = e.attributes();
    if (row.size() != attributes.size())
        return false;
    for (int i = 0; i < attributes.size(); ++i) {
        const QVariant &held = row.rawAt(i);
        if (ValueRow::isEncoded(held)) {
            // Still the bytes it was read as: compared as bytes, neither side decoded.
            const int column = firstColumn + i;
            const QByteArray &bytes = ValueRow::encodedBytes(held);
            if (sqlite3_column_type(stmt.get(), column) == SQLITE_NULL
                || sqlite3_column_bytes(stmt.get(), column) != bytes.size()
                || std::memcmp(sqlite3_column_blob(stmt.get(), column), bytes.constData(),
                               size_t(bytes.size())) != 0)
                return false;
            continue;
        }
        if (!detail::sameValue(row.at(i), stmt.column(firstColumn + i, attributes[i].type)))
            return false;
    }
    return true;
}

} // namespace

// Statement texts of one entity, built once per context.
struct Context::EntitySql
{
    QString columns;      // "_pk", then every attribute in order
    QString selectByKey;
    QString insert;
    QString deleteByKey;
    // One row of nil values, shared by the entity's faults, so a record turned back into a
    // fault keeps no values of its own.
    ValueRow nullRow;
    // Guarded updates by the attributes they write and guard (see guardedUpdate()).
    QHash<QByteArray, QString> guardedUpdates;
};

namespace {

// Writes `written` only while every attribute of `guarded` still holds the value given for it,
// and answers the whole row as it is afterwards: one statement instead of reading the row
// back first. Comparisons are binary, whatever collation a column was declared with. With
// nothing guarded, a plain update of the row.
QString guardedUpdateText(const EntityDescription &e, const QString &columns,
                          const std::vector<int> &written, const std::vector<int> &guarded)
{
    QString sql = QStringLiteral("UPDATE %1 SET ").arg(quoted(e.name()));
    int mark = 2;
    for (size_t j = 0; j < written.size(); ++j) {
        if (j > 0)
            sql += QLatin1String(", ");
        sql += quoted(e.attributes()[written[j]].name) + QStringLiteral(" = ?%1").arg(mark++);
    }
    sql += QStringLiteral(" WHERE %1 = ?1").arg(pkColumn());
    if (guarded.empty())
        return sql;   // unguarded: the caller knows the row
    for (int i : guarded)
        sql += QStringLiteral(" AND %1 COLLATE BINARY IS ?%2").arg(quoted(e.attributes()[i].name)).arg(mark++);
    sql += QLatin1String(" RETURNING ") + columns;
    return sql;
}

} // namespace

Context::EntitySql &Context::sqlFor(const EntityDescription &e)
{
    std::unique_ptr<EntitySql> &slot = m_sql[&e];
    if (!slot) {
        slot = std::make_unique<EntitySql>();
        slot->columns = columnList(e);
        slot->selectByKey = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?1")
                                .arg(slot->columns, quoted(e.name()), pkColumn());
        QStringList marks;
        for (int i = 0; i <= e.attributes().size(); ++i)
            marks << QStringLiteral("?%1").arg(i + 1);
        slot->insert = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                           .arg(quoted(e.name()), slot->columns, marks.join(QLatin1String(", ")));
        slot->deleteByKey = QStringLiteral("DELETE FROM %1 WHERE %2 = ?1").arg(quoted(e.name()), pkColumn());
        slot->nullRow = ValueRow(int(e.attributes().size()));
    }
    return *slot;
}

namespace {

// Binds a new row of an entity to its insert statement and steps it: every column starts nil
// (most of a new record's attributes are), then the key when it is given and the values the
// row holds. Text that is plain ASCII is bound in place from `arena`.
bool insertRow(Statement &stmt, const EntityDescription &e, const ValueRow &values,
               std::optional<qint64> key, std::vector<char> &arena)
{
    const auto &attributes = e.attributes();
    sqlite3_clear_bindings(stmt.get());
    if (key)
        stmt.bind(1, *key);
    qsizetype room = 0;
    values.forEachHeld([&](int i, const QVariant &value) {
        room += Statement::textRoom(attributes[i].type, value);
    });
    if (size_t(room) > arena.size())
        arena.resize(size_t(room));
    char *text = arena.data();
    values.forEachHeld([&](int i, const QVariant &value) {
        stmt.bindInPlace(i + 2, attributes[i].type, value, text);
    });
    if (stmt.step() != SQLITE_DONE)
        return false;   // the connection's error still tells why
    stmt.reset();
    return true;
}

bool sameRow(const ValueRow &a, const ValueRow &b)
{
    if (a.size() != b.size() || a.heldCount() != b.heldCount())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (!detail::sameValue(a.at(i), b.at(i)))
            return false;
    }
    return true;
}

} // namespace

// Rows of unsaved inserts written on a thread of their own through the context's connection,
// inside a transaction the next save commits. The records stay the context's: the thread gets
// copies of their values (shared until the record is written again) and hands back the keys
// the rows took, in the order handed.
struct Context::WriteAhead
{
    struct Row
    {
        const EntityDescription *entity;
        const QString *insert;   // the entity's insert statement (EntitySql::insert)
        ValueRow values;
    };

    std::unique_ptr<detail::Connection> writer;   // the context's own connection meanwhile
    std::thread thread;

    // Shared with the thread.
    std::mutex lock;
    std::condition_variable wake;
    std::vector<Row> queue;
    bool closing = false;
    bool yield = false;                    // another writer of the store asks for the lock
    // Set by the thread when its transaction did not begin, gave way or a row failed: no more
    // rows are handed, and the save writes them all.
    std::atomic<bool> failed{false};

    // The thread's until it is joined.
    bool began = false;
    std::vector<qint64> keys;
    std::vector<Row> written;

    // The context's thread's.
    quint64 lastSeq = 0;                   // the insert order of the last record handed
    std::vector<Record *> handed;          // in the order handed
    std::vector<Record *> writtenAgain;    // handed records written to since
    bool stale = false;                    // a handed record left the inserts

    void run()
    {
        began = bool(writer->exec(QStringLiteral("BEGIN IMMEDIATE")));
        failed = !began;
        std::vector<char> arena;
        std::vector<const EntityDescription *> entities;
        for (;;) {
            std::vector<Row> batch;
            bool giveWay = false;
            {
                std::unique_lock<std::mutex> guard(lock);
                wake.wait(guard, [this] { return closing || yield || !queue.empty(); });
                giveWay = std::exchange(yield, false);
                if (!giveWay && queue.empty())
                    return;
                batch.swap(queue);
            }
            if (giveWay && began) {
                writer->exec(QStringLiteral("ROLLBACK"));
                began = false;
                failed = true;
            }
            const size_t first = keys.size();
            keys.resize(first + batch.size(), 0);
            // One entity at a time, each in the order handed (the order of its keys).
            entities.clear();
            for (const Row &row : batch) {
                if (std::find(entities.begin(), entities.end(), row.entity) == entities.end())
                    entities.push_back(row.entity);
            }
            for (const EntityDescription *e : entities) {
                if (failed)
                    break;
                const auto row = std::find_if(batch.begin(), batch.end(),
                                              [e](const Row &r) { return r.entity == e; });
                Result<Statement> stmt = writer->prepareCached(*row->insert);
                if (!stmt) {
                    failed = true;
                    break;
                }
                for (size_t i = 0; i < batch.size() && !failed; ++i) {
                    if (batch[i].entity != e)
                        continue;
                    if (!insertRow(*stmt, *e, batch[i].values, std::nullopt, arena))
                        failed = true;
                    else
                        keys[first + i] = sqlite3_last_insert_rowid(writer->handle());
                }
            }
            std::move(batch.begin(), batch.end(), std::back_inserter(written));
        }
    }
};

size_t Context::IdHash::operator()(const ObjectId &id) const noexcept
{
    return qHash(id);
}

// ---- unsaved changes by entity ---------------------------------------------------------------

struct Context::Pending
{
    // Unsaved inserts in no order (each knows its place): a first scan lists thousands.
    std::vector<Record *> inserted;
    std::unordered_set<Record *> changed;   // listed as saved records with changes
    std::unordered_set<Record *> deleted;
    // Inserted and changed records by the text of an attribute that an equality lookup has
    // used, built on that first use. An entry goes stale when its record's value moves on or
    // the record leaves the sets above; readers check every candidate again.
    std::unordered_map<int, QMultiHash<QString, Record *>> byValue;
    qsizetype entries = 0;

    bool empty() const { return inserted.empty() && changed.empty() && deleted.empty(); }
};

Context::Pending &Context::pendingOf(const EntityDescription &entity)
{
    std::unique_ptr<Pending> &slot = m_pending[&entity];
    if (!slot)
        slot = std::make_unique<Pending>();
    return *slot;
}

void Context::listInserted(Record *record)
{
    record->setInsertSeq(++m_pendingSeq);
    m_inserted.emplace_back(record->insertSeq(), record);
    ++m_insertedLive;
    Pending &pending = pendingOf(record->entity());
    record->setPendingSlot(qsizetype(pending.inserted.size()));
    pending.inserted.push_back(record);
    indexRecord(record);
}

void Context::unlistInserted(Record *record)
{
    if (record->insertSeq() == 0)
        return;
    if (m_ahead && record->insertSeq() <= m_ahead->lastSeq)
        m_ahead->stale = true;
    record->setInsertSeq(0);
    --m_insertedLive;
    if (record->pendingSlot() >= 0) {
        std::vector<Record *> &inserted = pendingOf(record->entity()).inserted;
        Record *last = inserted.back();
        inserted[size_t(record->pendingSlot())] = last;
        last->setPendingSlot(record->pendingSlot());
        inserted.pop_back();
        record->setPendingSlot(-1);
    }
    record->dropUnsavedIfIdle();
    if (qsizetype(m_inserted.size()) > 2 * m_insertedLive + 64) {
        m_inserted.erase(std::remove_if(m_inserted.begin(), m_inserted.end(),
                                        [](const auto &e) { return e.first != e.second->insertSeq(); }),
                         m_inserted.end());
    }
}

std::vector<Record *> Context::liveInserted() const
{
    std::vector<Record *> live;
    live.reserve(size_t(m_insertedLive));
    for (const auto &[seq, r] : m_inserted) {
        if (seq == r->insertSeq())
            live.push_back(r);
    }
    return live;
}

void Context::listChanged(Record *record)
{
    record->m_listedChanged = true;
    record->unsaved().changeSeq = ++m_pendingSeq;
    m_changed.push_back(record);
    pendingOf(record->entity()).changed.insert(record);
    indexRecord(record);
}

void Context::unlistChanged(Record *record)
{
    if (!record->m_listedChanged)
        return;
    eraseValue(m_changed, record);
    record->m_listedChanged = false;
    pendingOf(record->entity()).changed.erase(record);
    record->dropUnsavedIfIdle();
}

void Context::listDeleted(Record *record)
{
    m_deleted.push_back(record);
    pendingOf(record->entity()).deleted.insert(record);
}

void Context::unlistDeleted(Record *record)
{
    eraseValue(m_deleted, record);
    pendingOf(record->entity()).deleted.erase(record);
}

void Context::clearPending()
{
    for (const auto &[seq, r] : m_inserted)
        r->setInsertSeq(0);
    for (const auto &[entity, pending] : m_pending) {
        for (Record *r : pending->inserted)
            r->setPendingSlot(-1);
    }
    for (const auto &[seq, r] : m_inserted)
        r->dropUnsavedIfIdle();
    m_inserted.clear();
    m_insertedLive = 0;
    m_pending.clear();
}

void Context::indexRecord(Record *record)
{
    Pending &pending = pendingOf(record->entity());
    if (pending.byValue.empty())
        return;
    std::vector<int> attributes;
    for (const auto &[attribute, index] : pending.byValue)
        attributes.push_back(attribute);
    for (int attribute : attributes)
        indexValue(pending, record, attribute);
}

void Context::indexValue(Pending &pending, Record *record, int attribute)
{
    auto it = pending.byValue.find(attribute);
    if (it == pending.byValue.end())
        return;
    const QVariant &value = record->m_values.at(attribute);
    if (!value.isValid())
        return;   // nil never equals a text
    it->second.insert(indexText(record->entity(), attribute, value), record);
    // Stale entries pile up under values that keep changing: start over from the live records.
    if (++pending.entries > 4 * qsizetype(pending.inserted.size() + pending.changed.size()) + 1024) {
        pending.entries = 0;
        for (auto &[index, byText] : pending.byValue) {
            byText.clear();
            auto add = [&](Record *r) {
                const QVariant &v = r->m_values.at(index);
                if (v.isValid()) {
                    byText.insert(indexText(r->entity(), index, v), r);
                    ++pending.entries;
                }
            };
            std::for_each(pending.inserted.begin(), pending.inserted.end(), add);
            std::for_each(pending.changed.begin(), pending.changed.end(), add);
        }
    }
}

Context::Context(std::shared_ptr<Store> store, std::unique_ptr<detail::Connection> db, ContextOptions options)
    : m_store(std::move(store)), m_db(std::move(db)), m_policy(options.mergePolicy)
{
    if (options.withUndoManager) {
        m_undo = std::make_unique<UndoManager>();
        m_undo->setLevelsOfUndo(32);
        m_undo->disableUndoRegistration();
        m_undo->setCheckpointHandler([this] { processPendingChanges(); });
    }
}

Result<std::unique_ptr<Context>> Context::create(std::shared_ptr<Store> store, ContextOptions options)
{
    if (!store)
        return Error(QStringLiteral("no store"), detail::OpenFailed);
    Result<std::unique_ptr<detail::Connection>> db = store->connect();
    if (!db)
        return db.error();
    return std::unique_ptr<Context>(new Context(std::move(store), std::move(db.value()), options));
}

Context::~Context()
{
    dropWriteAhead();
    // Undo actions point at records: drop them first.
    m_undo.reset();
    m_records.clear();
    m_graveyard.clear();
}

// ---- records ---------------------------------------------------------------------------------

Record *Context::insertNewObject(const QString &entity)
{
    const EntityDescription *e = m_store->model().entity(entity);
    if (!e) {
        qCWarning(lcStore) << "insert of unknown entity" << entity;
        return nullptr;
    }
    return insertObject(Record::create(*e));
}

Record *Context::insertObject(std::unique_ptr<Record> record)
{
    if (!record || record->m_context || record->m_state != Record::State::Detached)
        return nullptr;
    const EntityDescription *e = m_store->model().entity(record->entity().name());
    if (!e) {
        qCWarning(lcStore) << "insert of unknown entity" << record->entity().name();
        return nullptr;
    }
    if (e != record->m_entity) {
        // Made with an entity of another model object of the same shape: use ours by name.
        QList<QVariant> values;
        for (const AttributeDescription &a : e->attributes())
            values.append(detail::normalized(a.type, record->primitiveValue(a.name)));
        record->m_entity = e;
        record->m_values = ValueRow(values);
        ++record->m_changeCount;
    }
    Record *r = record.get();
    r->m_context = this;
    r->m_state = Record::State::Inserted;
    r->m_id = ObjectId::makeTemporary(m_store->identifier(), e->name());
    r->markAllDirty();
    r->clearStored();
    m_records.emplace(r->m_id, std::move(record));
    listInserted(r);
    if (m_undo) {
        r->m_insertedSinceProcess = true;
        m_insertedSinceProcess.push_back(r);
    }
    return r;
}

void Context::deleteObject(Record *record)
{
    if (!record || record->m_context != this)
        return;
    if (record->m_state != Record::State::Inserted && record->m_state != Record::State::Saved)
        return;
    record->fireFault();   // keep the values: undo brings the record back with them
    record->prepareForDeletion();
    if (m_undo)
        m_deletedSinceProcess.push_back(record);
    if (record->m_state == Record::State::Inserted) {
        forget(record);
    } else {
        record->m_state = Record::State::Deleted;
        listDeleted(record);
    }
}

void Context::forget(Record *record)
{
    record->m_state = Record::State::Gone;
    unlistInserted(record);
    unlistChanged(record);
    auto it = m_records.find(record->m_id);
    if (it != m_records.end() && it->second.get() == record) {
        m_graveyard.push_back(std::move(it->second));
        m_records.erase(it);
    }
}

void Context::reviveDeleted(Record *record)
{
    if (!record || record->m_context != this)
        return;
    if (record->m_state == Record::State::Deleted) {
        unlistDeleted(record);
        record->m_state = Record::State::Saved;
    } else if (record->m_state == Record::State::Gone) {
        auto it = std::find_if(m_graveyard.begin(), m_graveyard.end(),
                               [record](const auto &p) { return p.get() == record; });
        if (it == m_graveyard.end())
            return;
        std::unique_ptr<Record> owned = std::move(*it);
        m_graveyard.erase(it);
        // Inserted again; a record whose row was saved keeps its key so its id stays valid.
        record->m_state = Record::State::Inserted;
        record->clearStored();
        record->markAllDirty();
        m_records.emplace(record->m_id, std::move(owned));
        listInserted(record);
    } else {
        return;
    }
    if (m_undo) {
        record->m_insertedSinceProcess = true;
        m_insertedSinceProcess.push_back(record);
    }
}

bool Context::namesOwnEntity(const ObjectId &id)
{
    // The store's identifier and model stay what they were when the context was made.
    if (&id.entity() == m_ownEntityName)
        return true;
    if (id.storeId() != m_store->identifier() || !m_store->model().entity(id.entity()))
        return false;
    m_ownEntityName = &id.entity();
    return true;
}

Record *Context::objectWithId(const ObjectId &id)
{
    if (id.isNull() || !namesOwnEntity(id))
        return nullptr;
    auto it = m_records.find(id);
    if (it != m_records.end())
        return it->second.get();
    if (id.isTemporary())
        return nullptr;   // an unsaved insert of another context
    return registerFetched(id.entity(), id.key(), nullptr);
}

Record *Context::existingObjectWithId(const ObjectId &id)
{
    if (id.isNull() || !namesOwnEntity(id))
        return nullptr;
    auto it = m_records.find(id);
    if (it != m_records.end()) {
        Record *r = it->second.get();
        if (r->isDeleted())
            return nullptr;
        if (r->m_fault) {
            r->m_fault = false;
            if (!loadValues(r)) {
                r->m_fault = true;
                return nullptr;
            }
        }
        return r;
    }
    if (id.isTemporary())
        return nullptr;
    const EntityDescription &e = *m_store->model().entity(id.entity());
    const qint64 version = dataVersion();
    Result<Statement> stmt = m_db->prepareCached(
        sqlFor(e).selectByKey);
    if (!stmt)
        return nullptr;
    stmt->bind(1, id.key());
    if (stmt->step() != SQLITE_ROW)
        return nullptr;
    const QList<QVariant> values = readRow(*stmt, e, 1);
    return registerFetched(e.name(), id.key(), &values, version);
}

namespace {

const QString &readStampSql()
{
    static const QString sql = QStringLiteral("SELECT value FROM store_metadata WHERE key = '%1'")
                                   .arg(QLatin1String(Store::saveStampKey()));
    return sql;
}

} // namespace

quint64 Context::fileSaveStamp()
{
    Result<Statement> stmt = m_db->prepareCached(readStampSql());
    if (!stmt || stmt->step() != SQLITE_ROW)
        return 0;
    return stmt->columnText(0).toULongLong();
}

qint64 Context::changeStamp(const QString &entity, const QString &value)
{
    Result<Statement> stmt = m_db->prepareCached(
        QStringLiteral("SELECT stamp FROM %1 WHERE entity = ?1 AND value = ?2")
            .arg(detail::quoted(QString::fromLatin1(kChangeStampTable))));
    if (!stmt)
        return 0;
    stmt->bind(1, entity);
    stmt->bind(2, value);
    if (stmt->step() != SQLITE_ROW)
        return 0;
    return stmt->columnInt64(0);
}

qint64 Context::dataVersion()
{
    // The second connection of a write ahead counts commits apart from the context's own.
    if (m_ahead)
        return -1;
    Result<Statement> stmt = m_db->prepareCached(QStringLiteral("PRAGMA data_version"));
    if (!stmt || stmt->step() != SQLITE_ROW)
        return -1;
    return stmt->columnInt64(0);
}

Record *Context::registerFetched(const QString &entity, qint64 key, const QList<QVariant> *values,
                                 qint64 readVersion, detail::FetchArena *arena)
{
    const ObjectId id(m_store->identifier(), entity, key);
    auto it = m_records.find(id);
    if (it != m_records.end()) {
        Record *r = it->second.get();
        if (r->m_fault && values) {
            r->m_fault = false;
            r->m_values = ValueRow(*values, arena);
            ++r->m_changeCount;
            r->storeValues();
            r->m_readVersion = readVersion;
            r->clearAllDirty();
            r->dropUnsavedIfIdle();
            r->awakeFromFetch();
        }
        return r;
    }
    const EntityDescription &e = *m_store->model().entity(entity);
    std::unique_ptr<Record> owned;
    {
        const detail::FetchArena::Scope inArena(arena);
        owned = Record::create(e);
    }
    Record *r = owned.get();
    r->m_context = this;
    r->m_state = Record::State::Saved;
    r->m_id = id;
    m_records.emplace(id, std::move(owned));
    if (values) {
        r->m_values = ValueRow(*values, arena);
        ++r->m_changeCount;
        r->storeValues();
        r->m_readVersion = readVersion;
        r->awakeFromFetch();
    } else {
        r->m_fault = true;
    }
    return r;
}

bool Context::loadValues(Record *record)
{
    const EntityDescription &e = record->entity();
    const qint64 version = dataVersion();
    Result<Statement> stmt = m_db->prepareCached(
        sqlFor(e).selectByKey);
    if (stmt) {
        stmt->bind(1, record->m_id.key());
        if (!record->m_id.isTemporary() && stmt->step() == SQLITE_ROW) {
            record->m_values = ValueRow(readRow(*stmt, e, 1));
            ++record->m_changeCount;
            record->storeValues();
            record->m_readVersion = version;
            record->clearAllDirty();
            record->dropUnsavedIfIdle();
            record->awakeFromFetch();
            return true;
        }
    }
    qCWarning(lcStore) << "record" << record->m_id.toString() << "is gone from the store; reads nil";
    record->keepStoredApart();
    record->m_values.clearValues();
    ++record->m_changeCount;
    return false;
}

void Context::touched(Record *record, const int *attributes, qsizetype count)
{
    if (m_ahead && record->insertSeq() != 0 && record->insertSeq() <= m_ahead->lastSeq)
        m_ahead->writtenAgain.push_back(record);
    // A record inserted since the last processing is undone whole: its writes need no step.
    if (m_undo && !record->m_touched && !record->m_insertedSinceProcess) {
        record->m_touched = true;
        m_touched.push_back(record);
    }
    if (record->m_state == Record::State::Saved && !record->m_listedChanged) {
        listChanged(record);   // indexes every value, these included
    } else if (record->m_state == Record::State::Inserted || record->m_listedChanged) {
        Pending &pending = pendingOf(record->entity());
        for (qsizetype k = 0; k < count; ++k)
            indexValue(pending, record, attributes[k]);
    }
}

bool Context::hasPendingChangesOf(const QString &entity) const
{
    const EntityDescription *e = m_store->model().entity(entity);
    if (!e)
        return false;
    const auto it = m_pending.find(e);
    return it != m_pending.end() && !it->second->empty();
}

bool Context::hasChanges() const
{
    if (m_insertedLive > 0 || !m_deleted.empty())
        return true;
    return std::any_of(m_changed.begin(), m_changed.end(), [](Record *r) { return r->isUpdated(); });
}

QList<Record *> Context::insertedObjects() const
{
    const std::vector<Record *> live = liveInserted();
    return QList<Record *>(live.begin(), live.end());
}

QList<Record *> Context::updatedObjects() const
{
    QList<Record *> out;
    for (Record *r : m_changed) {
        if (r->isUpdated())
            out.append(r);
    }
    return out;
}

QList<Record *> Context::deletedObjects() const
{
    return QList<Record *>(m_deleted.begin(), m_deleted.end());
}

void Context::releaseCachedPages()
{
    if (m_db)
        sqlite3_db_release_memory(m_db->handle());
}

qint64 Context::cachedPageBytes() const
{
    int current = 0, highest = 0;
    if (!m_db || sqlite3_db_status(m_db->handle(), SQLITE_DBSTATUS_CACHE_USED, &current, &highest, 0) != SQLITE_OK)
        return 0;
    return current;
}

// ---- undo recording --------------------------------------------------------------------------

void Context::processPendingChanges()
{
    const bool record = m_undo && m_undo->isUndoRegistrationEnabled();
    if (record) {
        const QSet<Record *> inserted(m_insertedSinceProcess.begin(), m_insertedSinceProcess.end());
        const QSet<Record *> deleted(m_deletedSinceProcess.begin(), m_deletedSinceProcess.end());
        for (Record *r : m_touched) {
            if (inserted.contains(r))
                continue;   // undoing the insert removes the record with all its values
            QList<QPair<int, QVariant>> previous;
            if (!r->hasUndoBaseline())
                continue;
            const QHash<int, QVariant> &baseline = r->m_unsaved->undoBaseline;
            for (auto it = baseline.cbegin(); it != baseline.cend(); ++it) {
                if (!detail::sameValue(it.value(), r->m_values.value(it.key())))
                    previous.append({it.key(), it.value()});
            }
            if (previous.isEmpty())
                continue;
            m_undo->registerUndo([r, previous] {
                for (const auto &[index, value] : previous)
                    r->setPrimitiveValue(index, value);
            });
        }
        for (Record *r : m_insertedSinceProcess) {
            if (!deleted.contains(r))
                m_undo->registerUndo([this, r] { deleteObject(r); });
        }
        for (Record *r : m_deletedSinceProcess) {
            if (!inserted.contains(r))
                m_undo->registerUndo([this, r] { reviveDeleted(r); });
        }
    }
    for (Record *r : m_touched) {
        r->m_touched = false;
        r->clearUndoBaseline();
        r->dropUnsavedIfIdle();
    }
    for (Record *r : m_insertedSinceProcess)
        r->m_insertedSinceProcess = false;
    m_touched.clear();
    m_insertedSinceProcess.clear();
    m_deletedSinceProcess.clear();
}

// ---- save, rollback, reset, refresh ----------------------------------------------------------

Result<Context::SaveStamps> Context::stampAndCommit(std::unique_lock<std::mutex> &commitOrder)
{
    SaveStamps stamps;
    // The stamp names the content this save leaves; never 0, which means "not stamped".
    while (stamps.current == 0)
        stamps.current = QRandomGenerator::global()->generate64();
    {
        Result<Statement> stmt = m_db->prepareCached(readStampSql());
        if (!stmt)
            return stmt.error();
        if (stmt->step() == SQLITE_ROW)
            stamps.previous = stmt->columnText(0).toULongLong();
    }
    static const QString sql = QStringLiteral("INSERT OR REPLACE INTO store_metadata (key, value) VALUES ('%1', ?1)")
                                   .arg(QLatin1String(Store::saveStampKey()));
    Result<Statement> stmt = m_db->prepareCached(sql);
    if (!stmt)
        return stmt.error();
    stmt->bind(1, QVariant(QString::number(stamps.current)));
    if (stmt->step() != SQLITE_DONE)
        return m_db->lastError(QStringLiteral("cannot stamp the save"));
    stmt = Statement();
    // Saves of one store reach its observers in the order they commit: the caller keeps the
    // order held until its observers have been told.
    commitOrder = m_store->commitOrder();
    if (Result<void> commit = m_db->exec(QStringLiteral("COMMIT")); !commit) {
        commitOrder.unlock();
        return commit.error();
    }
    return stamps;
}

void Context::writeInsertsAhead()
{
    Q_ASSERT_X(thread() == QThread::currentThread(), "Context::writeInsertsAhead", "used off its thread");
    if (m_store->journalMode() != JournalMode::Wal
        || (m_ahead && (m_ahead->stale || m_ahead->failed)))
        return;
    const quint64 after = m_ahead ? m_ahead->lastSeq : 0;
    auto from = std::upper_bound(m_inserted.begin(), m_inserted.end(), after,
                                 [](quint64 seq, const auto &entry) { return seq < entry.first; });
    std::vector<Record *> rows;
    for (auto it = from; it != m_inserted.end(); ++it) {
        Record *r = it->second;
        if (it->first != r->insertSeq())
            continue;
        // A record inserted again under the key it had: a save binds such keys before making
        // the others, which rows written now could not follow.
        if (!r->m_id.isTemporary()) {
            if (m_ahead)
                m_ahead->stale = true;
            return;
        }
        rows.push_back(r);
    }
    if (rows.empty())
        return;
    if (!m_ahead) {
        // The thread takes the context's connection, with its statements; the context reads
        // through a new one meanwhile. Not while a statement of it is held or under way (a row
        // read calling back here): it would go on over the thread's rows.
        if (m_db->inUse())
            return;
        Result<std::unique_ptr<detail::Connection>> reader = m_store->connect();
        if (!reader)
            return;
        auto made = std::make_unique<WriteAhead>();
        WriteAhead *ahead = made.get();
        // Another context's rows written ahead hold the store's lock: this save writes its own.
        if (!m_store->setWriteAheadYield(this, [ahead] {
                {
                    std::lock_guard<std::mutex> guard(ahead->lock);
                    ahead->yield = true;
                }
                ahead->wake.notify_one();
            }))
            return;
        m_ahead = std::move(made);
        m_ahead->writer = std::move(m_db);
        m_db = std::move(reader.value());
        ahead->thread = std::thread([ahead] { ahead->run(); });
    }
    std::vector<WriteAhead::Row> batch;
    batch.reserve(rows.size());
    for (Record *r : rows) {
        const EntityDescription &e = r->entity();
        batch.push_back({&e, &sqlFor(e).insert, r->m_values});
    }
    {
        std::lock_guard<std::mutex> guard(m_ahead->lock);
        std::move(batch.begin(), batch.end(), std::back_inserter(m_ahead->queue));
    }
    m_ahead->wake.notify_one();
    m_ahead->lastSeq = rows.back()->insertSeq();
    m_ahead->handed.insert(m_ahead->handed.end(), rows.begin(), rows.end());
}

std::unique_ptr<Context::WriteAhead> Context::takeWriteAhead()
{
    std::unique_ptr<WriteAhead> ahead = std::move(m_ahead);
    if (!ahead)
        return nullptr;
    m_store->clearWriteAheadYield(this);
    {
        std::lock_guard<std::mutex> guard(ahead->lock);
        ahead->closing = true;
    }
    ahead->wake.notify_one();
    ahead->thread.join();
    m_db = std::move(ahead->writer);   // the second connection closes
    bool usable = ahead->began && !ahead->failed && !ahead->stale
                  && ahead->keys.size() == ahead->handed.size();
    // Handed records written to since must still hold what was written for them.
    if (usable && !ahead->writtenAgain.empty()) {
        // Usually a few of the last records made: looked for from the end.
        std::unordered_map<Record *, size_t> place;
        if (ahead->writtenAgain.size() > 16) {
            for (size_t i = 0; i < ahead->handed.size(); ++i)
                place.emplace(ahead->handed[i], i);
        }
        for (Record *r : ahead->writtenAgain) {
            const size_t i = !place.empty()
                                 ? place.at(r)
                                 : size_t(std::find(ahead->handed.rbegin(), ahead->handed.rend(), r).base()
                                          - ahead->handed.begin() - 1);
            if (!sameRow(r->m_values, ahead->written[i].values)) {
                usable = false;
                break;
            }
        }
    }
    if (usable) {
        // The rows a save makes come in insertion order: the handed ones must lead, and no
        // record after them may bring a key of its own.
        const std::vector<Record *> live = liveInserted();
        usable = live.size() >= ahead->handed.size()
                 && std::equal(ahead->handed.begin(), ahead->handed.end(), live.begin())
                 && std::all_of(live.begin() + qsizetype(ahead->handed.size()), live.end(),
                                [](const Record *r) { return r->m_id.isTemporary(); });
    }
    if (!usable) {
        if (ahead->began)
            m_db->exec(QStringLiteral("ROLLBACK"));
        return nullptr;
    }
    ahead->written.clear();
    return ahead;
}

void Context::dropWriteAhead()
{
    if (m_ahead) {
        m_ahead->stale = true;
        takeWriteAhead();
    }
}

Result<void> Context::save()
{
    Q_ASSERT_X(thread() == QThread::currentThread(), "Context::save", "used off its thread");
    processPendingChanges();
    if (std::unique_ptr<WriteAhead> ahead = takeWriteAhead()) {
        // Whatever keeps this from committing (a row refused, a value a delete of this save
        // frees only later) leaves nothing written: the save then writes everything itself.
        if (saveWith(ahead.get()))
            return {};
    }
    return saveWith(nullptr);
}

Result<void> Context::saveWith(WriteAhead *ahead)
{
    if (!hasChanges())
        return {};

    struct Update
    {
        Record *record;
        QList<QVariant> finalValues;   // the row as it is after this save
        bool wrote = false;
        bool goneFromStore = false;
        bool keepValues = false;       // the row is the record's values: no finalValues
    };
    // A large save streams: rows are written straight from the records, and what it keeps
    // per new row until the commit is only the row's key (the records are in m_inserted).
    std::vector<qint64> newKeys;
    newKeys.reserve(size_t(m_insertedLive));
    std::vector<Update> updates;

    // Nothing in memory changes before the commit, so a failed save only rolls the transaction
    // back: the unsaved changes stay as they were, for a later save to try again.
    auto fail = [this, ahead](const Error &error) -> Result<void> {
        m_db->exec(QStringLiteral("ROLLBACK"));
        if (!ahead)
            qCWarning(lcStore) << "save failed, nothing written, changes kept:" << error.message;
        return error;
    };

    if (!ahead)
        m_store->yieldWriteAhead(this);
    if (Result<void> begin = ahead ? Result<void>() : m_db->exec(QStringLiteral("BEGIN IMMEDIATE")); !begin) {
        qCWarning(lcStore) << "save failed, nothing written, changes kept:" << begin.error().message;
        return begin.error();
    }
    // Rows read while this still held were committed by no one else since.
    const qint64 version = dataVersion();

    // Deletes run first, then updates, then inserts, so that one save may remove a record and
    // add one with the same unique value (a note replaced under its id), or move a value from
    // one record to a new one. Removing the highest row lets SQLite hand its key to a new row;
    // new rows of an entity that loses rows here take keys above every key it had, so an id
    // never names two records (memory, other contexts and undo still hold the deleted one).
    std::unordered_map<QString, qint64> keyFloor;
    if (!m_deleted.empty()) {
        for (Record *r : liveInserted()) {
            const EntityDescription &e = r->entity();
            auto floor = keyFloor.find(e.name());
            if (floor == keyFloor.end()) {
                Result<Statement> top = m_db->prepareCached(
                    QStringLiteral("SELECT max(%1) FROM %2").arg(pkColumn(), quoted(e.name())));
                if (!top)
                    return fail(top.error());
                if (top->step() != SQLITE_ROW)
                    return fail(m_db->lastError(QStringLiteral("cannot read the keys of %1").arg(e.name())));
                floor = keyFloor.emplace(e.name(), top->columnInt64(0)).first;
            }
            if (!r->m_id.isTemporary())
                floor->second = std::max(floor->second, r->m_id.key());
        }
    }

    // In key order per entity: each table's pages are then visited once, in order, rather than
    // again and again as the deletions happened to come.
    std::vector<Record *> deleting(m_deleted.begin(), m_deleted.end());
    std::sort(deleting.begin(), deleting.end(), [](const Record *a, const Record *b) {
        const EntityDescription *ea = &a->entity(), *eb = &b->entity();
        return ea != eb ? std::less<const EntityDescription *>()(ea, eb) : a->m_id.key() < b->m_id.key();
    });
    for (Record *r : deleting) {
        Result<Statement> stmt = m_db->prepareCached(sqlFor(r->entity()).deleteByKey);
        if (!stmt)
            return fail(stmt.error());
        stmt->bind(1, r->m_id.key());
        if (stmt->step() != SQLITE_DONE)
            return fail(m_db->lastError(QStringLiteral("cannot delete %1").arg(r->m_id.toString())));
    }

    std::vector<int> written;
    std::vector<int> guarded;
    QByteArray shape;
    // Rows of one entity written with one shape, one after the other (a refresh writes the
    // same attributes of many notes), go through one statement bound again for each row,
    // without looking its text up and handing it back every time; their text is bound in place.
    Statement held;
    const EntityDescription *heldEntity = nullptr;
    QByteArray heldShape;
    std::vector<char> arena;
    for (Record *r : m_changed) {
        if (!r->isUpdated())
            continue;
        const EntityDescription &e = r->entity();
        // The usual cases in one statement: the row read while no other connection has
        // committed since, which is the snapshot; or a row whose changed attributes still hold
        // what this context last read. Otherwise (changed meanwhile, gone, or nothing to
        // write) the row is read first and merged below.
        if (const ValueRow &stored = r->stored(); !stored.isEmpty()) {
            const bool known = version >= 0 && r->m_readVersion == version;
            written.clear();
            guarded.clear();
            for (int i = 0; i < r->m_values.size(); ++i) {
                if (!r->isDirty(i))
                    continue;
                guarded.push_back(i);
                if (!detail::sameValue(stored.at(i), r->m_values.at(i)))
                    written.push_back(i);
            }
            if (known && written.empty()) {
                updates.push_back({r, {}, false, false, true});
                continue;
            }
            if (known)
                guarded.clear();
            if (!written.empty()) {
                // Two bytes per index, written ones, a marker, then guarded ones; written into
                // the room the last row's shape left.
                shape.resize(2 * qsizetype(written.size() + guarded.size() + 1));
                char *put = shape.data();
                for (int i : written) {
                    *put++ = char(i & 0xff);
                    *put++ = char(i >> 8);
                }
                *put++ = '\xff';
                *put++ = '\xff';
                for (int i : guarded) {
                    *put++ = char(i & 0xff);
                    *put++ = char(i >> 8);
                }
                if (held.get() && heldEntity == &e && heldShape == shape) {
                    held.reset();
                } else {
                    EntitySql &sql = sqlFor(e);
                    auto text = sql.guardedUpdates.constFind(shape);
                    if (text == sql.guardedUpdates.constEnd())
                        text = sql.guardedUpdates.insert(shape, guardedUpdateText(e, sql.columns, written, guarded));
                    held = Statement();
                    Result<Statement> prepared = m_db->prepareCached(*text);
                    if (!prepared)
                        return fail(prepared.error());
                    held = std::move(*prepared);
                    heldEntity = &e;
                    // A copy of its own: sharing would make the next row's shape copy itself.
                    heldShape = QByteArray(shape.constData(), shape.size());
                }
                Statement *write = &held;
                qsizetype room = 0;
                for (int i : written)
                    room += Statement::textRoom(e.attributes()[i].type, r->m_values.at(i));
                for (int i : guarded)
                    room += Statement::textRoom(e.attributes()[i].type, stored.at(i));
                if (size_t(room) > arena.size())
                    arena.resize(size_t(room));
                char *at = arena.data();
                write->bind(1, r->m_id.key());
                int mark = 2;
                for (int i : written)
                    write->bindInPlace(mark++, e.attributes()[i].type, r->m_values.at(i), at);
                for (int i : guarded)
                    write->bindInPlace(mark++, e.attributes()[i].type, stored.at(i), at);
                const int rc = write->step();
                if (known && rc == SQLITE_DONE && sqlite3_changes(m_db->handle()) == 1) {
                    updates.push_back({r, {}, true, false, true});
                    continue;
                }
                if (rc == SQLITE_ROW) {
                    // The answer carries the key first, then the attributes.
                    QList<QVariant> row = readRow(*write, e, 1);
                    if (write->step() != SQLITE_DONE)
                        return fail(m_db->lastError(QStringLiteral("cannot update %1").arg(r->m_id.toString())));
                    updates.push_back({r, std::move(row), true, false, false});
                    continue;
                }
                if (rc != SQLITE_DONE)
                    return fail(m_db->lastError(QStringLiteral("cannot update %1").arg(r->m_id.toString())));
            }
        }
        Result<Statement> read = m_db->prepareCached(
            sqlFor(e).selectByKey);
        if (!read)
            return fail(read.error());
        read->bind(1, r->m_id.key());
        const int rc = read->step();
        if (rc == SQLITE_DONE) {
            updates.push_back({r, {}, false, true, false});   // deleted meanwhile by someone else
            continue;
        }
        if (rc != SQLITE_ROW)
            return fail(m_db->lastError(QStringLiteral("cannot read %1").arg(r->m_id.toString())));
        QList<QVariant> row = readRow(*read, e, 1);
        read = Statement();

        // Per property: a value changed only here is written; changed only in the store is
        // taken; changed on both sides is decided by the merge policy.
        QStringList sets;
        QList<int> written;
        for (int i = 0; i < row.size(); ++i) {
            if (!r->isDirty(i))
                continue;
            const bool theirs = !detail::sameValue(row.at(i), r->stored().value(i));
            if (theirs && m_policy == MergePolicy::StoreWins)
                continue;
            if (detail::sameValue(row.at(i), r->m_values.at(i)))
                continue;
            sets << QStringLiteral("%1 = ?%2").arg(quoted(e.attributes()[i].name)).arg(written.size() + 2);
            written.append(i);
        }
        Update update{r, row, false, false, false};
        if (!written.isEmpty()) {
            Result<Statement> write = m_db->prepareCached(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?1")
                                                              .arg(quoted(e.name()), sets.join(QLatin1String(", ")),
                                                                   pkColumn()));
            if (!write)
                return fail(write.error());
            write->bind(1, r->m_id.key());
            for (int j = 0; j < written.size(); ++j)
                write->bind(j + 2, e.attributes()[written[j]].type, r->m_values.at(written[j]));
            if (write->step() != SQLITE_DONE)
                return fail(m_db->lastError(QStringLiteral("cannot update %1").arg(r->m_id.toString())));
            for (int i : written)
                update.finalValues[i] = r->m_values.at(i);
            update.wrote = true;
        }
        updates.push_back(std::move(update));
    }
    held = Statement();

    {
        // The rows of each entity together, each entity's in the order they were inserted (the
        // order their keys come in), through one statement per entity stepped again for each
        // row: a bulk insert looks up no statement per row and walks one table and its indexes
        // at a time.
        std::vector<Record *> rows = liveInserted();
        std::vector<const EntityDescription *> entities;
        for (Record *r : rows) {
            if (std::find(entities.begin(), entities.end(), &r->entity()) == entities.end())
                entities.push_back(&r->entity());
        }
        newKeys.resize(rows.size());
        // Rows written ahead lead, with the keys they took.
        const size_t early = ahead ? ahead->keys.size() : 0;
        std::copy_n(ahead ? ahead->keys.begin() : newKeys.begin(), early, newKeys.begin());
        std::vector<char> arena;
        for (const EntityDescription *e : entities) {
            Result<Statement> prepared = m_db->prepareCached(sqlFor(*e).insert);
            if (!prepared)
                return fail(prepared.error());
            Statement &stmt = *prepared;
            auto floor = keyFloor.find(e->name());
            for (size_t row = early; row < rows.size(); ++row) {
                Record *r = rows[row];
                if (&r->entity() != e)
                    continue;
                std::optional<qint64> key;
                if (!r->m_id.isTemporary())
                    key = r->m_id.key();
                else if (floor != keyFloor.end())
                    key = ++floor->second;
                if (!insertRow(stmt, *e, r->m_values, key, arena))
                    return fail(m_db->lastError(QStringLiteral("cannot insert into %1").arg(e->name())));
                newKeys[row] = sqlite3_last_insert_rowid(m_db->handle());
            }
        }
    }

    std::unique_lock<std::mutex> commitOrder;
    const Result<SaveStamps> stamps = stampAndCommit(commitOrder);
    if (!stamps)
        return fail(stamps.error());
    const quint64 previousStamp = stamps->previous;
    const quint64 stamp = stamps->current;

    // Committed: only now does memory follow.
    SaveNotification note;
    note.storeId = m_store->identifier();
    note.deleted.reserve(qsizetype(m_deleted.size()));
    note.inserted.reserve(qsizetype(newKeys.size()));
    note.updated.reserve(qsizetype(updates.size()));
    for (Record *r : m_deleted) {
        note.deleted.append(r->m_id);
        forget(r);
    }
    size_t next = 0;
    for (size_t i = 0; i < m_inserted.size(); ++i) {
        // Thousands of new records after a large save: their scattered memory is asked for
        // a few records ahead.
        if (i + 8 < m_inserted.size())
            m_inserted[i + 8].second->prefetchRecord();
        const auto &[seq, r] = m_inserted[i];
        if (seq != r->insertSeq())
            continue;
        const qint64 key = newKeys[next++];
        auto node = m_records.extract(r->m_id);
        r->m_id = r->m_id.withKey(key);
        r->m_state = Record::State::Saved;
        r->storeValues();
        r->m_readVersion = version;
        r->clearAllDirty();
        node.key() = r->m_id;
        m_records.insert(std::move(node));
        note.inserted.append(r->m_id);
    }
    for (Update &u : updates) {
        Record *r = u.record;
        if (u.goneFromStore) {
            forget(r);
            continue;
        }
        ++r->m_changeCount;
        r->m_readVersion = version;
        if (!u.keepValues) {
            r->m_values = ValueRow(u.finalValues);
            r->storeValues();
            r->clearAllDirty();
        } else if (r->m_stored != Record::Stored::Own) {
            // Written values are the stored row itself only when nothing was written to them.
            r->clearAllDirty();
        } else {
            // The row differs from the snapshot only where it was written since: those values
            // are copied into the snapshot's own storage and the flags cleared in place. Sharing
            // the row with the snapshot instead would make the next write copy every value the
            // record holds, and the flags their array, for each record at each save of a record
            // written again and again (a chapter's highlights at every refresh).
            QBitArray &dirty = r->m_unsaved->dirty;
            ValueRow &stored = r->ownStored();
            const int size = int(dirty.size());
            const uchar *flags = reinterpret_cast<const uchar *>(dirty.bits());
            for (int byte = 0; byte * 8 < size; ++byte) {
                for (uint bits = flags[byte]; bits; bits &= bits - 1) {
                    const int i = byte * 8 + std::countr_zero(bits);
                    stored.set(i, r->m_values.at(i));
                    dirty.clearBit(i);
                }
            }
            Q_ASSERT(stored.size() == r->m_values.size() && dirty.count(true) == 0);
#ifndef QT_NO_DEBUG
            for (int i = 0; i < r->m_values.size(); ++i)
                Q_ASSERT_X(detail::sameValue(stored.at(i), r->m_values.at(i)), "Context::save",
                           "a value changed without its change flag");
#endif
        }
        if (u.wrote)
            note.updated.append(r->m_id);
    }
    for (Record *r : m_changed)
        r->m_listedChanged = false;
    clearPending();
    for (Record *r : m_changed)
        r->dropUnsavedIfIdle();
    m_deleted.clear();
    m_changed.clear();
    m_store->noteSaveCommitted(*this, note, previousStamp, stamp);
    commitOrder.unlock();
    m_db->trimCache(kStatementCacheLimit);
    if (!note.isEmpty())
        emit didSave(note);
    return {};
}

Result<void> Context::updateSavedRecords(const QList<Record *> &records, const QVariantMap &values)
{
    Q_ASSERT_X(thread() == QThread::currentThread(), "Context::updateSavedRecords", "used off its thread");
    if (records.isEmpty() || values.isEmpty())
        return {};
    dropWriteAhead();   // its transaction would keep this one from starting
    const EntityDescription &e = records.constFirst()->entity();
    std::vector<int> attributes;
    QList<QVariant> next;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const int i = e.indexOf(it.key());
        if (i < 0)
            return Error(QStringLiteral("%1 has no attribute %2").arg(e.name(), it.key()));
        attributes.push_back(i);
        next << detail::normalized(e.attributes().at(i).type, it.value());
    }
    const qint64 version = dataVersion();
    // The keys as one JSON array for json_each, written out directly: thousands of them.
    QString keys(QLatin1Char('['));
    keys.reserve(records.size() * 8 + 2);
    QList<Record *> rows;
    rows.reserve(records.size());
    // A record named twice is written once; a sorted copy tells whether any is, so thousands
    // of records need no set unless one repeats.
    std::vector<Record *> sorted(records.cbegin(), records.cend());
    std::sort(sorted.begin(), sorted.end());
    const bool repeats = std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
    std::unordered_set<Record *> seen;
    for (Record *r : records) {
        if (repeats && !seen.insert(r).second)
            continue;
        rows << r;
        if (r->m_context != this || &r->entity() != &e || r->m_state != Record::State::Saved)
            return Error(QStringLiteral("a record is not a saved %1 of this context").arg(e.name()));
        r->fireFault();
        if (r->isUpdated() || r->m_touched || version < 0 || r->m_readVersion != version)
            return Error(QStringLiteral("%1 has changes or was changed elsewhere").arg(r->m_id.toString()));
        if (keys.size() > 1)
            keys += QLatin1Char(',');
        keys += QString::number(r->m_id.key());
    }
    keys += QLatin1Char(']');

    auto fail = [this](const Error &error) -> Result<void> {
        m_db->exec(QStringLiteral("ROLLBACK"));
        qCWarning(lcStore) << "bulk update failed, nothing written:" << error.message;
        return error;
    };
    m_store->yieldWriteAhead(this);
    if (Result<void> begin = m_db->exec(QStringLiteral("BEGIN IMMEDIATE")); !begin)
        return begin.error();
    // Another connection may have committed between the checks and the lock.
    if (dataVersion() != version)
        return fail(Error(QStringLiteral("the store changed meanwhile")));
    QStringList sets;
    for (size_t j = 0; j < attributes.size(); ++j)
        sets << QStringLiteral("%1 = ?%2").arg(quoted(e.attributes().at(attributes[j]).name)).arg(j + 2);
    Result<Statement> write = m_db->prepareCached(
        QStringLiteral("UPDATE %1 SET %2 WHERE %3 IN (SELECT value FROM json_each(?1))")
            .arg(quoted(e.name()), sets.join(QLatin1String(", ")), pkColumn()));
    if (!write)
        return fail(write.error());
    write->bind(1, QVariant(keys));
    for (size_t j = 0; j < attributes.size(); ++j)
        write->bind(int(j) + 2, e.attributes().at(attributes[j]).type, next.at(qsizetype(j)));
    if (write->step() != SQLITE_DONE)
        return fail(m_db->lastError(QStringLiteral("cannot update %1 records").arg(e.name())));
    if (sqlite3_changes(m_db->handle()) != rows.size())
        return fail(Error(QStringLiteral("some %1 rows are gone").arg(e.name())));
    write = Statement();

    std::unique_lock<std::mutex> commitOrder;
    const Result<SaveStamps> stamps = stampAndCommit(commitOrder);
    if (!stamps)
        return fail(stamps.error());
    const quint64 previousStamp = stamps->previous;
    const quint64 stamp = stamps->current;

    // Committed: memory follows, and undo gets the previous values.
    SaveNotification note;
    note.storeId = m_store->identifier();
    note.updated.reserve(rows.size());
    // The previous values, record after record, each record's attributes in a row.
    std::vector<QVariant> previous;
    const bool undo = m_undo && m_undo->isUndoRegistrationEnabled();
    if (undo)
        previous.reserve(size_t(rows.size()) * attributes.size());
    for (Record *r : std::as_const(rows)) {
        if (undo) {
            for (int i : attributes)
                previous.push_back(r->m_values.at(i));
        }
        for (size_t j = 0; j < attributes.size(); ++j) {
            r->m_values.set(attributes[j], next.at(qsizetype(j)));
            // The stored row follows; while it is the values themselves, it has.
            if (r->m_stored == Record::Stored::Own)
                r->ownStored().set(attributes[j], next.at(qsizetype(j)));
        }
        ++r->m_changeCount;
        note.updated.append(r->m_id);
    }
    m_store->noteSaveCommitted(*this, note, previousStamp, stamp);
    commitOrder.unlock();
    if (undo) {
        m_undo->registerUndo([rows, previous = std::move(previous), attributes] {
            for (qsizetype k = 0; k < rows.size(); ++k) {
                for (size_t j = 0; j < attributes.size(); ++j)
                    rows.at(k)->setPrimitiveValue(attributes[j], previous[size_t(k) * attributes.size() + j]);
            }
        });
    }
    emit didSave(note);
    return {};
}

void Context::discardChanges()
{
    dropWriteAhead();
    for (Record *r : liveInserted())
        forget(r);
    for (Record *r : m_changed) {
        r->m_listedChanged = false;
        if (r->m_state == Record::State::Gone)
            continue;
        if (r->m_stored == Record::Stored::Own) {
            r->m_values = r->ownStored();
            r->storeValues();
            ++r->m_changeCount;
        } else if (r->m_stored == Record::Stored::Values) {
            ++r->m_changeCount;
        }
        r->clearAllDirty();
    }
    for (Record *r : m_deleted)
        r->m_state = Record::State::Saved;
    for (Record *r : m_touched) {
        r->m_touched = false;
        r->clearUndoBaseline();
    }
    for (Record *r : m_insertedSinceProcess)   // all still held, here or among the gone
        r->m_insertedSinceProcess = false;
    clearPending();
    for (Record *r : m_changed)
        r->dropUnsavedIfIdle();
    for (Record *r : m_touched)
        r->dropUnsavedIfIdle();
    m_deleted.clear();
    m_changed.clear();
    m_touched.clear();
    m_insertedSinceProcess.clear();
    m_deletedSinceProcess.clear();
    if (m_undo)
        m_undo->removeAllSteps();
}

void Context::rollback()
{
    discardChanges();
}

void Context::reset()
{
    dropWriteAhead();
    if (m_undo)
        m_undo->removeAllSteps();
    clearPending();
    m_deleted.clear();
    m_changed.clear();
    m_touched.clear();
    m_insertedSinceProcess.clear();
    m_deletedSinceProcess.clear();
    m_records.clear();
    m_graveyard.clear();
    // The compiled statements stay: they name tables and columns, not records, and SQLite
    // compiles one again itself when the file's schema has changed since. Dropping them made
    // the first reads and writes after each reset compile theirs afresh.
    m_db->trimCache(kStatementCacheLimit);
}

bool Context::isAsLastRead(Record *record)
{
    return record && record->m_context == this && record->m_readVersion >= 0
           && record->m_readVersion == dataVersion();
}

bool Context::releaseValuesIfUnchanged(Record *record)
{
    if (!record || record->m_context != this || record->m_state != Record::State::Saved || record->m_fault)
        return false;
    if (record->hasChanges() || record->m_touched || record->m_listedChanged)
        return false;
    refreshObject(record, false);
    return record->m_fault;
}

void Context::refreshObject(Record *record, bool mergeChanges)
{
    if (!record || record->m_context != this || record->m_state != Record::State::Saved || record->m_fault)
        return;
    if (!mergeChanges) {
        unlistChanged(record);
        if (record->m_touched) {
            eraseValue(m_touched, record);
            record->m_touched = false;
        }
        record->clearUndoBaseline();
        const EntitySql &shared = sqlFor(record->entity());
        record->m_values = shared.nullRow;
        ++record->m_changeCount;
        record->clearStored();
        record->clearAllDirty();
        record->dropUnsavedIfIdle();
        record->m_fault = true;
        return;
    }
    const EntityDescription &e = record->entity();
    const qint64 version = dataVersion();
    Result<Statement> stmt = m_db->prepareCached(
        sqlFor(e).selectByKey);
    if (!stmt)
        return;
    stmt->bind(1, record->m_id.key());
    if (stmt->step() != SQLITE_ROW)
        return;
    const QList<QVariant> row = readRow(*stmt, e, 1);
    for (int i = 0; i < row.size(); ++i) {
        if (!record->isDirty(i))
            record->m_values.set(i, row.at(i));
    }
    ++record->m_changeCount;
    // Unwritten, the values are now the row read; else the row is kept beside them.
    if (!record->anyDirty())
        record->storeValues();
    else
        record->setStored(ValueRow(row));
    record->dropUnsavedIfIdle();
    record->m_readVersion = version;
    if (record->m_listedChanged)
        indexRecord(record);
}

// ---- merging ---------------------------------------------------------------------------------

void Context::mergeChangesFromContextDidSave(const SaveNotification &notification)
{
    if (notification.storeId != m_store->identifier())
        return;
    // Read before any row below: a commit landing meanwhile only makes the rows newer.
    const qint64 version = notification.updated.isEmpty() ? -1 : dataVersion();
    for (const ObjectId &id : notification.deleted) {
        auto it = m_records.find(id);
        if (it == m_records.end())
            continue;
        Record *r = it->second.get();
        if (r->m_state == Record::State::Deleted)
            unlistDeleted(r);
        forget(r);
    }
    for (const ObjectId &id : notification.updated) {
        auto it = m_records.find(id);
        if (it == m_records.end())
            continue;
        Record *r = it->second.get();
        if (r->m_fault || r->m_state == Record::State::Gone)
            continue;   // a fault reads the new values when next used
        const EntityDescription &e = r->entity();
        Result<Statement> stmt = m_db->prepareCached(
            sqlFor(e).selectByKey);
        if (!stmt)
            continue;
        stmt->bind(1, id.key());
        const int rc = stmt->step();
        if (rc == SQLITE_DONE) {
            if (r->m_state == Record::State::Deleted)
                unlistDeleted(r);
            forget(r);
            continue;
        }
        if (rc != SQLITE_ROW)
            continue;
        const QList<QVariant> row = readRow(*stmt, e, 1);
        // A property changed only here is kept; changed only there is taken; changed on both
        // sides is decided by the merge policy.
        for (int i = 0; i < row.size(); ++i) {
            if (r->isDirty(i)) {
                const bool theirs = !detail::sameValue(row.at(i), r->stored().value(i));
                if (!theirs || m_policy == MergePolicy::ObjectWins)
                    continue;
                r->clearDirty(i);
            }
            r->m_values.set(i, row.at(i));
        }
        ++r->m_changeCount;
        if (!r->anyDirty())
            r->storeValues();
        else
            r->setStored(ValueRow(row));
        r->dropUnsavedIfIdle();
        r->m_readVersion = version;
        if (r->m_listedChanged)
            indexRecord(r);
    }
}

// ---- fetching --------------------------------------------------------------------------------

namespace {

struct Where
{
    QString sql;
    QVariantList binds;
};

Result<const EntityDescription *> entityOf(const Model &model, const FetchRequest &request)
{
    const EntityDescription *e = model.entity(request.entity());
    if (!e)
        return Error(QStringLiteral("fetch of unknown entity \"%1\"").arg(request.entity()), detail::BadRequest);
    if (!request.predicateError().isEmpty())
        return Error(QStringLiteral("fetch of %1: %2").arg(request.entity(), request.predicateError()),
                     detail::BadRequest);
    for (const SortDescriptor &s : request.sortDescriptors()) {
        if (e->indexOf(s.key) < 0)
            return Error(QStringLiteral("fetch of %1 sorts by unknown key \"%2\"").arg(e->name(), s.key),
                         detail::BadRequest);
    }
    return e;
}

Result<Where> whereOf(const Model &model, const EntityDescription &e, const FetchRequest &request)
{
    Where where;
#ifdef CORVANELLE_STORE_PREDICATES
    if (const Predicate *p = request.predicate()) {
        const auto typesOf = [](const EntityDescription &entity) -> Predicate::TypeOf {
            return [&entity](const QString &key) -> std::optional<AttributeType> {
                const AttributeDescription *a = entity.attribute(key);
                if (!a)
                    return std::nullopt;
                return a->type;
            };
        };
        const auto leadsIndex = [&model](const QString &name, const QString &key) {
            const EntityDescription *entity = model.entity(name);
            if (!entity)
                return false;
            const QList<QStringList> &indexes = entity->indexes();
            return std::any_of(indexes.cbegin(), indexes.cend(), [&key](const QStringList &index) {
                return !index.isEmpty()
                       && EntityDescription::indexAttribute(index.constFirst()) == key;
            });
        };
        Result<SqlWhere> sql = p->toSql(
            typesOf(e), e.name(),
            [&](const QString &name) -> Predicate::TypeOf {
                const EntityDescription *other = model.entity(name);
                return other ? typesOf(*other) : Predicate::TypeOf();
            },
            leadsIndex);
        if (!sql)
            return Error(QStringLiteral("fetch of %1: %2").arg(e.name(), sql.error().message), detail::BadRequest);
        where.sql = sql->sql;
        where.binds = sql->binds;
    }
#else
    Q_UNUSED(model);
    Q_UNUSED(e);
    Q_UNUSED(request);
#endif
    return where;
}

bool matches(const FetchRequest &request, Record *r)
{
#ifdef CORVANELLE_STORE_PREDICATES
    if (const Predicate *p = request.predicate())
        return p->evaluate([r](const QString &key) {
            return key == QLatin1String(kObjectIdKey) ? QVariant(r->objectId().key()) : r->primitiveValue(key);
        });
#else
    Q_UNUSED(request);
    Q_UNUSED(r);
#endif
    return true;
}

// " INDEXED BY …" naming an index that starts with the first sort key in its direction, when
// the request asks to scan in sort order and the entity has one; empty otherwise. Read forwards
// it gives that key's order with ties by ascending record key, the order every fetch ends with.
QString sortOrderIndex(const EntityDescription &e, const FetchRequest &request)
{
    if (!request.scansInSortOrder() || request.sortDescriptors().isEmpty())
        return {};
    const SortDescriptor &first = request.sortDescriptors().constFirst();
    for (const QStringList &keys : e.indexes()) {
        if (!keys.isEmpty() && EntityDescription::indexAttribute(keys.constFirst()) == first.key
            && EntityDescription::indexDescending(keys.constFirst()) == !first.ascending)
            return QStringLiteral(" INDEXED BY ") + quoted(indexName(e.name(), keys));
    }
    return {};
}

QString orderBy(const FetchRequest &request, bool withKey)
{
    QStringList terms;
    for (const SortDescriptor &s : request.sortDescriptors())
        terms << quoted(s.key) + (s.ascending ? QLatin1String(" ASC") : QLatin1String(" DESC"));
    if (withKey)
        terms << pkColumn();
    return terms.isEmpty() ? QString() : QStringLiteral(" ORDER BY ") + terms.join(QLatin1String(", "));
}

} // namespace

#ifdef CORVANELLE_STORE_PREDICATES
namespace {

struct EqualityTerm
{
    int attribute = -1;
    QStringList texts;
};

// The String attributes the predicate holds equal to one of a few texts ("noteid = %@",
// "topicid in %@", or such terms of an "and"): only records holding one of those texts in
// each of them can match.
void equalityTerms(const Predicate::Node &node, const EntityDescription &e, std::vector<EqualityTerm> *terms)
{
    using Kind = Predicate::Node::Kind;
    if (node.kind == Kind::And) {
        for (const Predicate &child : node.children)
            equalityTerms(child.node(), e, terms);
        return;
    }
    const pred::Expr *key = nullptr;
    QVariantList values;
    if (node.kind == Kind::Compare && node.op == CompareOp::Equal && node.lhs && node.rhs) {
        const bool keyLeft = node.lhs->kind == pred::Expr::Kind::Key && node.rhs->isConstant();
        const bool keyRight = node.rhs->kind == pred::Expr::Kind::Key && node.lhs->isConstant();
        if (!keyLeft && !keyRight)
            return;
        key = keyLeft ? node.lhs.get() : node.rhs.get();
        const QVariant &value = keyLeft ? node.rhs->value : node.lhs->value;
        if (pred::isNil(value))
            return;   // "x = nil" holds for records without a value
        values.append(value);
    } else if (node.kind == Kind::In && node.lhs && node.lhs->kind == pred::Expr::Kind::Key
               && node.rhs && node.rhs->isConstant()) {
        key = node.lhs.get();
        values = node.rhs->value.toList();
    } else {
        return;
    }
    const int index = e.indexOf(key->key);
    if (index < 0)
        return;
    const AttributeType type = e.attributes().at(index).type;
    if (type != AttributeType::String && !isIntegerType(type))
        return;
    EqualityTerm term;
    term.attribute = index;
    for (const QVariant &value : std::as_const(values)) {
        if (pred::isNil(value))
            continue;
        if (type != AttributeType::String) {
            // Only a number meets an integer attribute here; other constants leave the term out.
            bool ok = false;
            value.toDouble(&ok);
            if (!ok || value.typeId() == QMetaType::QString)
                return;
            term.texts.append(indexText(e, index, value));
            continue;
        }
        // A value that has no text form equals no text.
        if (const std::optional<QVariant> text = pred::coerce(value, pred::ColumnKind::Text))
            term.texts.append(text->toString());
    }
    terms->push_back(std::move(term));
}

} // namespace
#endif

void Context::candidatesOf(const FetchRequest &request, const EntityDescription &e,
                           Pending &unsaved, std::vector<Record *> *changed,
                           std::vector<Record *> *inserted)
{
    const auto bySeq = [](std::vector<Record *> &records, quint64 (Record::*seq)() const) {
        std::sort(records.begin(), records.end(),
                  [seq](Record *a, Record *b) { return (a->*seq)() < (b->*seq)(); });
    };
#ifdef CORVANELLE_STORE_PREDICATES
    std::vector<EqualityTerm> terms;
    if (request.predicate())
        equalityTerms(request.predicate()->node(), e, &terms);
    if (!terms.empty()) {
        // The term with the fewest unsaved records behind it ("groupnoteid" rather than
        // "topicid" in "topicid = %@ and groupnoteid = %@").
        using Index = QMultiHash<QString, Record *>;
        std::vector<Index *> indexes;
        indexes.reserve(terms.size());
        for (const EqualityTerm &term : terms) {
            auto slot = unsaved.byValue.find(term.attribute);
            if (slot == unsaved.byValue.end()) {
                slot = unsaved.byValue.emplace(term.attribute, Index()).first;
                for (Record *r : unsaved.inserted)
                    indexValue(unsaved, r, term.attribute);
                for (Record *r : unsaved.changed)
                    indexValue(unsaved, r, term.attribute);
            }
            indexes.push_back(&slot->second);
        }
        // Counted only up to a cap that grows until some term stays below it: the notebook's
        // term alone can stand for every record made since the last save, and counting all of
        // them on every fetch made a long run of inserts slow down with its own length.
        const auto countUpTo = [](const Index &index, const QStringList &texts, qsizetype cap) {
            qsizetype n = 0;
            for (const QString &text : texts) {
                for (auto [it, end] = index.equal_range(text); it != end && n < cap; ++it)
                    ++n;
                if (n >= cap)
                    break;
            }
            return n;
        };
        const EqualityTerm *best = nullptr;
        Index *index = nullptr;
        for (qsizetype cap = 16;; cap *= 4) {
            qsizetype fewest = 0;
            best = nullptr;
            for (size_t i = 0; i < terms.size(); ++i) {
                const qsizetype behind = countUpTo(*indexes[i], terms[i].texts, cap);
                if (!best || behind < fewest) {
                    best = &terms[i];
                    index = indexes[i];
                    fewest = behind;
                }
            }
            if (fewest < cap)
                break;
        }
        const int attribute = best->attribute;
        const QStringList &texts = best->texts;
        std::unordered_set<Record *> found;
        for (const QString &text : std::as_const(texts)) {
            const auto [first, last] = index->equal_range(text);
            for (auto it = first; it != last; ++it) {
                Record *r = it.value();
                // An entry left behind by a value that moved on (a copy renamed right after
                // it was made, say) is no candidate.
                const QVariant &now = r->m_values.at(attribute);
                if (!now.isValid() || indexText(e, attribute, now) != text || !found.insert(r).second)
                    continue;
                if (r->pendingSlot() >= 0)
                    inserted->push_back(r);
                else if (unsaved.changed.count(r))
                    changed->push_back(r);
            }
        }
        bySeq(*changed, &Record::changeSeq);
        bySeq(*inserted, &Record::insertSeq);
        return;
    }
#else
    Q_UNUSED(request);
    Q_UNUSED(e);
#endif
    changed->assign(unsaved.changed.begin(), unsaved.changed.end());
    inserted->assign(unsaved.inserted.begin(), unsaved.inserted.end());
    bySeq(*changed, &Record::changeSeq);
    bySeq(*inserted, &Record::insertSeq);
}

const size_t kCompiledFetchLimit = 32;   // shapes kept per context

// The statement texts of a fetch's shape: its predicate (held, so its address names it), entity,
// sort and scan hint. Each text is made the first time a fetch of that kind needs it.
struct Context::CompiledFetch
{
    std::shared_ptr<const Predicate> predicate;
    const EntityDescription *entity = nullptr;
    QList<SortDescriptor> sort;
    bool scan = false;

    QString whereSql;     // " WHERE ..." or empty
    QVariantList binds;
    QString countSql;
    QString idsSql;
    QString recordsSql;

    bool sameShape(const FetchRequest &r, const EntityDescription *e) const
    {
        if (predicate != r.sharedPredicate() || entity != e || scan != r.scansInSortOrder()
            || sort.size() != r.sortDescriptors().size())
            return false;
        for (qsizetype i = 0; i < sort.size(); ++i) {
            if (sort.at(i).key != r.sortDescriptors().at(i).key
                || sort.at(i).ascending != r.sortDescriptors().at(i).ascending)
                return false;
        }
        return true;
    }
};

Result<std::shared_ptr<Context::CompiledFetch>> Context::compiledFetch(const FetchRequest &request,
                                                                       const EntityDescription &e)
{
    for (auto it = m_compiledFetches.rbegin(); it != m_compiledFetches.rend(); ++it) {
        if ((*it)->sameShape(request, &e))
            return *it;
    }
    Result<Where> where = whereOf(m_store->model(), e, request);
    if (!where)
        return where.error();
    auto compiled = std::make_shared<CompiledFetch>();
    compiled->predicate = request.sharedPredicate();
    compiled->entity = &e;
    compiled->sort = request.sortDescriptors();
    compiled->scan = request.scansInSortOrder();
    compiled->whereSql = where->sql.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where->sql;
    compiled->binds = std::move(where->binds);
    if (m_compiledFetches.size() >= kCompiledFetchLimit)
        m_compiledFetches.erase(m_compiledFetches.begin());
    m_compiledFetches.push_back(compiled);
    return compiled;
}

#ifdef CORVANELLE_STORE_PREDICATES
bool Context::pendingUnder(const EntityDescription &entity, const Predicate *predicate) const
{
    const auto pendingIn = [this](const EntityDescription *d) {
        const auto it = d ? m_pending.find(d) : m_pending.end();
        return it != m_pending.end() && !it->second->empty();
    };
    if (pendingIn(&entity))
        return true;
    const QStringList entities = predicate ? predicate->subqueryEntities() : QStringList();
    return std::any_of(entities.begin(), entities.end(),
                       [&](const QString &name) { return pendingIn(m_store->model().entity(name)); });
}

Result<QVariantList> Context::subqueryValues(const Subquery &q)
{
    const EntityDescription *inner = m_store->model().entity(q.entity);
    if (!inner || inner->indexOf(q.key) < 0)
        return Error(QStringLiteral("a subquery of %1 cannot read \"%2\"").arg(q.entity, q.key), detail::BadRequest);
    FetchRequest values(q.entity);
    values.setPredicate(q.where);
    // Its own subqueries first, when what they read waits unsaved.
    if (!q.where.subqueryEntities().isEmpty() && pendingUnder(*inner, &q.where)) {
        Result<Predicate> plain = q.where.resolved([this](const Subquery &s) { return subqueryValues(s); });
        if (!plain)
            return plain.error();
        values.setPredicate(*plain);
    }
    const auto it = m_pending.find(inner);
    Pending *unsaved = it != m_pending.end() && !it->second->empty() ? it->second.get() : nullptr;
    // Saved rows whose records changed or went unsaved answer by their records instead.
    std::unordered_set<qint64> overlaid;
    if (unsaved) {
        for (const std::unordered_set<Record *> *set : {&unsaved->changed, &unsaved->deleted}) {
            for (Record *r : *set) {
                if (r->isDeleted() || r->isUpdated())
                    overlaid.insert(r->objectId().key());
            }
        }
    }
    QVariantList out;
    FetchRequest rows = values;
    rows.setPropertiesToFetch({QStringLiteral("objectID"), q.key});
    Result<void> read = readRows(rows, [&](const RowCursor &row) {
        if (overlaid.empty() || !overlaid.count(row.integer(0)))
            out << row.value(1);
    });
    if (!read)
        return read.error();
    if (unsaved) {
        std::vector<Record *> changed;
        std::vector<Record *> inserted;
        candidatesOf(values, *inner, *unsaved, &changed, &inserted);
        for (Record *r : changed) {
            if (r->isUpdated() && matches(values, r))
                out << r->primitiveValue(q.key);
        }
        for (Record *r : inserted) {
            if (matches(values, r))
                out << r->primitiveValue(q.key);
        }
    }
    return out;
}
#endif

Result<QList<Record *>> Context::fetchMerged(const FetchRequest &request, bool materialize,
                                             QList<ObjectId> *ids, qint64 *count)
{
    Q_ASSERT_X(thread() == QThread::currentThread(), "Context::fetch", "used off its thread");
    Result<const EntityDescription *> entity = entityOf(m_store->model(), request);
    if (!entity)
        return entity.error();
    const EntityDescription &e = *entity.value();
#ifdef CORVANELLE_STORE_PREDICATES
    // Unsaved changes are weighed in memory, where a subquery is the list of its values as this
    // context sees them; the statement then binds that list, since the subquery's table does
    // not hold those changes.
    if (request.includesPendingChanges() && request.predicate() &&
        !request.predicate()->subqueryEntities().isEmpty() && pendingUnder(e, request.predicate())) {
        Result<Predicate> plain = request.predicate()->resolved([this](const Subquery &q) { return subqueryValues(q); });
        if (!plain)
            return plain.error();
        FetchRequest resolved = request;
        resolved.setPredicate(*plain);
        return fetchMerged(resolved, materialize, ids, count);
    }
#endif
    // Held for the whole fetch: record hooks may fetch other shapes meanwhile.
    Result<std::shared_ptr<CompiledFetch>> compiled = compiledFetch(request, e);
    if (!compiled)
        return compiled.error();
    const std::shared_ptr<CompiledFetch> shape = std::move(compiled.value());

    Pending *unsaved = nullptr;
    if (request.includesPendingChanges()) {
        const auto it = m_pending.find(&e);
        if (it != m_pending.end() && !it->second->empty())
            unsaved = it->second.get();
    }
    const bool pending = unsaved != nullptr;
    m_db->trimCache(kStatementCacheLimit);
    const int limit = qMax(0, request.fetchLimit());
    const int offset = qMax(0, request.fetchOffset());
    // The rows to read. With unsaved changes the merge below drops at most this entity's
    // changed and deleted records from the store's answer; without sorting, the store's order
    // is the merged order, so that many rows beyond offset + limit hold the whole window.
    qint64 sqlLimit = limit > 0 ? qint64(limit) : -1;
    qint64 sqlOffset = offset;
    if (pending) {
        sqlOffset = 0;
        sqlLimit = limit > 0 && request.sortDescriptors().isEmpty()
                       ? qint64(offset) + limit + qint64(unsaved->changed.size() + unsaved->deleted.size())
                       : -1;
    }

    auto bindWhere = [&](Statement &stmt) {
        for (int i = 0; i < shape->binds.size(); ++i)
            stmt.bind(i + 1, shape->binds.at(i));
        return int(shape->binds.size());
    };

    if (!pending && count) {
        if (shape->countSql.isEmpty())
            shape->countSql = QStringLiteral("SELECT COUNT(*) FROM %1%2").arg(quoted(e.name()), shape->whereSql);
        Result<Statement> stmt = m_db->prepareCached(shape->countSql);
        if (!stmt)
            return stmt.error();
        bindWhere(*stmt);
        if (stmt->step() != SQLITE_ROW)
            return m_db->lastError(QStringLiteral("cannot count %1").arg(e.name()));
        qint64 n = qMax<qint64>(0, stmt->columnInt64(0) - offset);
        *count = limit > 0 ? qMin<qint64>(n, limit) : n;
        return QList<Record *>();
    }

    const bool idsOnly = !pending && !materialize;
    QString &select = idsOnly ? shape->idsSql : shape->recordsSql;
    if (select.isEmpty()) {
        const QString columns = idsOnly ? pkColumn() : sqlFor(e).columns;
        const QString limits = QStringLiteral(" LIMIT ?%1 OFFSET ?%2")
                                   .arg(shape->binds.size() + 1)
                                   .arg(shape->binds.size() + 2);
        const QString tail = shape->whereSql + orderBy(request, true) + limits;
        select = QStringLiteral("SELECT %1 FROM %2%3%4").arg(columns, quoted(e.name()), sortOrderIndex(e, request), tail);
    }
    const qint64 version = idsOnly ? -1 : dataVersion();
    Result<Statement> stmt = m_db->prepareCached(select);
    if (!stmt)
        return stmt.error();
    const int used = bindWhere(*stmt);
    stmt->bind(used + 1, sqlLimit);
    stmt->bind(used + 2, sqlOffset);

    QList<Record *> records;
    // The records and values of the rows read, side by side.
    detail::TextBlocks texts(int(e.attributes().size()));
    detail::FetchArena arena;
    int rc;
    while ((rc = stmt->step()) == SQLITE_ROW) {
        const qint64 key = stmt->columnInt64(0);
        if (idsOnly) {
            ids->append(ObjectId(m_store->identifier(), e.name(), key));
            continue;
        }
        const ObjectId id(m_store->identifier(), e.name(), key);
        auto it = m_records.find(id);
        if (it != m_records.end() && !it->second->m_fault) {
            Record *held = it->second.get();
            // A record read before another connection's commit is known as last read again
            // when its row still holds what it was read as: otherwise every later look-up
            // would take it for changed until the context let go of it.
            if (version >= 0 && held->m_readVersion != version && held->m_state == Record::State::Saved
                && sameStoredRow(held->stored(), *stmt, e, 1))
                held->m_readVersion = version;
            records.append(held);
            continue;
        }
        const QList<QVariant> values = readRow(*stmt, e, 1, &texts);
        arena.nextRow();
        records.append(registerFetched(e.name(), key, &values, version, &arena));
    }
    if (rc != SQLITE_DONE)
        return m_db->lastError(QStringLiteral("cannot fetch %1").arg(e.name()));
    stmt = Statement();

    if (pending) {
        // Lay this context's unsaved state over the store's answer, with the same predicate
        // evaluated in memory.
        QSet<Record *> seen;
        QList<Record *> merged;
        for (Record *r : std::as_const(records)) {
            seen.insert(r);
            if (r->isDeleted())
                continue;
            if (r->isUpdated() && !matches(request, r))
                continue;
            merged.append(r);
        }
        std::vector<Record *> changed;
        std::vector<Record *> inserted;
        candidatesOf(request, e, *unsaved, &changed, &inserted);
        for (Record *r : changed) {
            if (r->isUpdated() && !seen.contains(r) && matches(request, r))
                merged.append(r);
        }
        for (Record *r : inserted) {
            if (matches(request, r))
                merged.append(r);
        }
        if (!request.sortDescriptors().isEmpty()) {
            QList<int> keys;
            for (const SortDescriptor &s : request.sortDescriptors())
                keys.append(e.indexOf(s.key));
            std::stable_sort(merged.begin(), merged.end(), [&](Record *a, Record *b) {
                for (int i = 0; i < keys.size(); ++i) {
                    int c = detail::compareValues(a->primitiveValue(keys[i]), b->primitiveValue(keys[i]));
                    if (!request.sortDescriptors()[i].ascending)
                        c = -c;
                    if (c != 0)
                        return c < 0;
                }
                return false;
            });
        }
        if (offset > 0)
            merged = merged.mid(offset);
        if (limit > 0 && merged.size() > limit)
            merged = merged.first(limit);
        records = merged;
    }

    if (count)
        *count = records.size();
    if (ids && !idsOnly) {
        for (Record *r : std::as_const(records))
            ids->append(r->objectId());
    }
    return records;
}

Result<QList<Record *>> Context::fetch(const FetchRequest &request)
{
    return fetchMerged(request, true, nullptr, nullptr);
}

Result<QList<ObjectId>> Context::fetchObjectIds(const FetchRequest &request)
{
    QList<ObjectId> ids;
    Result<QList<Record *>> done = fetchMerged(request, false, &ids, nullptr);
    if (!done)
        return done.error();
    return ids;
}

Result<qint64> Context::count(const FetchRequest &request)
{
    qint64 n = 0;
    Result<QList<Record *>> done = fetchMerged(request, false, nullptr, &n);
    if (!done)
        return done.error();
    return n;
}

Result<QList<QVariantList>> Context::fetchRowValues(const FetchRequest &request)
{
    QList<QVariantList> rows;
    Result<void> done = fetchRowsWith(request, [&rows](const QStringList &, QVariantList &values) {
        rows.append(std::move(values));
    });
    if (!done)
        return done.error();
    return rows;
}

// A row read's SQL and column forms, kept for the request shape it was made for.
struct Context::CompiledRows
{
    // The shape: the request's predicate (held, so its address names it) and everything else
    // the SQL depends on.
    std::shared_ptr<const Predicate> predicate;
    const EntityDescription *entity = nullptr;
    QStringList properties, groupBy;
    QList<SortDescriptor> sort;
    QList<FetchRequest::Count> counts;
    int limit = 0, offset = 0;
    qint64 keyFrom = 0, keyTo = 0;
    bool scan = false, encoded = false;

    QString sql;
    QVariantList binds;
    QStringList names;          // the properties read, then the counts' names
    std::vector<int> types;     // per column, as RowCursor reads it
    bool window = false;

    bool sameShape(const FetchRequest &r, const EntityDescription *e) const
    {
        auto sameSort = [](const QList<SortDescriptor> &a, const QList<SortDescriptor> &b) {
            if (a.size() != b.size())
                return false;
            for (qsizetype i = 0; i < a.size(); ++i)
                if (a.at(i).key != b.at(i).key || a.at(i).ascending != b.at(i).ascending)
                    return false;
            return true;
        };
        auto sameCounts = [](const QList<FetchRequest::Count> &a, const QList<FetchRequest::Count> &b) {
            if (a.size() != b.size())
                return false;
            for (qsizetype i = 0; i < a.size(); ++i)
                if (a.at(i).key != b.at(i).key || a.at(i).name != b.at(i).name)
                    return false;
            return true;
        };
        return predicate == r.sharedPredicate() && entity == e && limit == r.fetchLimit() && offset == r.fetchOffset()
               && keyFrom == r.keyFrom() && keyTo == r.keyTo() && scan == r.scansInSortOrder() && encoded == r.returnsEncodedTransformables()
               && properties == r.propertiesToFetch() && groupBy == r.propertiesToGroupBy() && sameSort(sort, r.sortDescriptors())
               && sameCounts(counts, r.counts());
    }
};

namespace {
// Row-read shapes kept per context; one-off requests push the oldest out.
const size_t kCompiledRowsLimit = 32;
enum { kObjectIdColumn = -1, kCountColumn = -2 };
} // namespace

Result<std::shared_ptr<const Context::CompiledRows>> Context::compiledRows(const FetchRequest &request)
{
    Result<const EntityDescription *> entity = entityOf(m_store->model(), request);
    if (!entity)
        return entity.error();
    const EntityDescription &e = *entity.value();
    for (auto it = m_compiledRows.rbegin(); it != m_compiledRows.rend(); ++it) {
        if ((*it)->sameShape(request, &e))
            return *it;
    }
    Result<Where> where = whereOf(m_store->model(), e, request);
    if (!where)
        return where.error();

    auto compiled = std::make_shared<CompiledRows>();
    compiled->predicate = request.sharedPredicate();
    compiled->entity = &e;
    compiled->properties = request.propertiesToFetch();
    compiled->groupBy = request.propertiesToGroupBy();
    compiled->sort = request.sortDescriptors();
    compiled->counts = request.counts();
    compiled->limit = request.fetchLimit();
    compiled->offset = request.fetchOffset();
    compiled->keyFrom = request.keyFrom();
    compiled->keyTo = request.keyTo();
    compiled->scan = request.scansInSortOrder();
    compiled->encoded = request.returnsEncodedTransformables();

    const QString objectIdKey = QStringLiteral("objectID");
    QStringList properties = request.propertiesToFetch();
    if (properties.isEmpty() && request.propertiesToGroupBy().isEmpty())
        properties = e.attributeNames();
    const bool grouped = !request.propertiesToGroupBy().isEmpty();
    for (const QString &p : properties) {
        if (p == objectIdKey ? grouped : e.indexOf(p) < 0)
            return Error(QStringLiteral("row fetch of %1 cannot read \"%2\"").arg(e.name(), p), detail::BadRequest);
    }
    QStringList groupColumns;
    for (const QString &g : request.propertiesToGroupBy()) {
        if (e.indexOf(g) < 0)
            return Error(QStringLiteral("row fetch of %1 cannot group by \"%2\"").arg(e.name(), g),
                         detail::BadRequest);
        groupColumns << quoted(g);
        if (!properties.contains(g))
            properties << g;
    }
    QStringList columns;
    for (const QString &p : properties)
        columns << (p == objectIdKey ? pkColumn() : quoted(p));
    for (const FetchRequest::Count &c : request.counts()) {
        if (e.indexOf(c.key) < 0 || c.name.isEmpty())
            return Error(QStringLiteral("row fetch of %1 cannot count \"%2\"").arg(e.name(), c.key),
                         detail::BadRequest);
        columns << QStringLiteral("COUNT(%1)").arg(quoted(c.key));
    }
    QStringList order;
    for (const SortDescriptor &s : request.sortDescriptors())
        order << quoted(s.key) + (s.ascending ? QLatin1String(" ASC") : QLatin1String(" DESC"));
    if (!grouped)
        order << pkColumn();

    if (request.hasKeyRange()) {
        const int k = int(where->binds.size());
        where->sql = (where->sql.isEmpty() ? QString() : QStringLiteral("(%1) AND ").arg(where->sql))
                     + QStringLiteral("%1 >= ?%2 AND %1 < ?%3").arg(pkColumn()).arg(k + 1).arg(k + 2);
        where->binds << request.keyFrom() << request.keyTo();
    }
    const int n = int(where->binds.size());
    // Without a window the statement has no LIMIT: with one (even "LIMIT -1") SQLite sorts
    // into an ephemeral b-tree that holds every selected column, blobs included.
    const bool window = request.fetchLimit() > 0 || request.fetchOffset() > 0;
    const QString hint = grouped ? QString() : sortOrderIndex(e, request);
    compiled->sql = QStringLiteral("SELECT %1 FROM %2%3%4%5%6")
                        .arg(columns.join(QLatin1String(", ")), quoted(e.name()) + hint,
                             where->sql.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where->sql,
                             grouped ? QStringLiteral(" GROUP BY ") + groupColumns.join(QLatin1String(", "))
                                     : QString(),
                             order.isEmpty() ? QString() : QStringLiteral(" ORDER BY ") + order.join(QLatin1String(", ")),
                             window ? QStringLiteral(" LIMIT ?%1 OFFSET ?%2").arg(n + 1).arg(n + 2) : QString());
    compiled->binds = std::move(where->binds);
    compiled->window = window;

    // Each column's type looked up once, not per row.
    compiled->names = properties;
    compiled->types.reserve(size_t(properties.size() + request.counts().size()));
    for (const QString &p : std::as_const(properties)) {
        int type = p == objectIdKey ? int(kObjectIdColumn) : int(e.attribute(p)->type);
        if (type == int(AttributeType::Transformable) && request.returnsEncodedTransformables())
            type = int(AttributeType::Binary); // the column's bytes as they are
        compiled->types.push_back(type);
    }
    for (const FetchRequest::Count &c : request.counts()) {
        compiled->names << c.name;
        compiled->types.push_back(kCountColumn);
    }
    if (m_compiledRows.size() >= kCompiledRowsLimit)
        m_compiledRows.erase(m_compiledRows.begin());
    m_compiledRows.push_back(compiled);
    return std::shared_ptr<const CompiledRows>(std::move(compiled));
}

Result<void> Context::readRows(const FetchRequest &request, const std::function<void(const RowCursor &)> &row)
{
    Q_ASSERT_X(thread() == QThread::currentThread(), "Context::readRows", "used off its thread");
    Result<std::shared_ptr<const CompiledRows>> compiled = compiledRows(request);
    if (!compiled)
        return compiled.error();
    const std::shared_ptr<const CompiledRows> held = compiled.value();
    return readCompiledRows(*held, row);
}

Result<void> Context::readCompiledRows(const CompiledRows &c, const std::function<void(const RowCursor &)> &row)
{
    m_db->trimCache(kStatementCacheLimit);
    Result<Statement> stmt = m_db->prepareCached(c.sql);
    if (!stmt)
        return stmt.error();
    const int n = int(c.binds.size());
    for (int i = 0; i < n; ++i)
        stmt->bind(i + 1, c.binds.at(i));
    if (c.window) {
        stmt->bind(n + 1, c.limit > 0 ? qint64(c.limit) : qint64(-1));
        stmt->bind(n + 2, qint64(qMax(0, c.offset)));
    }
    const QString entityName = c.entity->name();
    const RowCursor cursor(*stmt, c.types, m_store->identifier(), entityName);
    int rc;
    while ((rc = stmt->step()) == SQLITE_ROW)
        row(cursor);
    if (rc != SQLITE_DONE)
        return m_db->lastError(QStringLiteral("cannot fetch rows of %1").arg(entityName));
    return {};
}

Result<void> Context::fetchRowsWith(const FetchRequest &request,
                                    const std::function<void(const QStringList &, QVariantList &)> &row)
{
    Q_ASSERT_X(thread() == QThread::currentThread(), "Context::fetchRows", "used off its thread");
    Result<std::shared_ptr<const CompiledRows>> compiled = compiledRows(request);
    if (!compiled)
        return compiled.error();
    const std::shared_ptr<const CompiledRows> held = compiled.value();
    const QStringList &names = held->names;
    const int columns = int(names.size());
    return readCompiledRows(*held, [&](const RowCursor &cursor) {
        QVariantList values;
        values.reserve(columns);
        for (int col = 0; col < columns; ++col)
            values.append(cursor.value(col));
        row(names, values);
    });
}

Result<QList<QVariantMap>> Context::fetchRows(const FetchRequest &request)
{
    Q_ASSERT_X(thread() == QThread::currentThread(), "Context::fetchRows", "used off its thread");
    Result<std::shared_ptr<const CompiledRows>> compiled = compiledRows(request);
    if (!compiled)
        return compiled.error();
    const std::shared_ptr<const CompiledRows> held = compiled.value();
    // Every row holds the same keys: each starts as a copy of one row of those keys, whose tree
    // is copied whole, and takes its values in key order, instead of looking up and inserting
    // every key of every row. A name given twice takes its last column, as inserting did.
    QVariantMap shape;
    for (const QString &name : held->names)
        shape.insert(name, QVariant());
    std::vector<int> columnOf; // the column of each key, in key order
    columnOf.reserve(size_t(shape.size()));
    for (auto it = shape.cbegin(); it != shape.cend(); ++it)
        columnOf.push_back(int(held->names.lastIndexOf(it.key())));
    QList<QVariantMap> rows;
    Result<void> done = readCompiledRows(*held, [&](const RowCursor &cursor) {
        QVariantMap row = shape;
        auto it = row.begin(); // detaches: the row's own copy of the keys
        for (const int column : columnOf) {
            it.value() = cursor.value(column);
            ++it;
        }
        rows.append(std::move(row));
    });
    if (!done)
        return done.error();
    return rows;
}

bool RowCursor::isNil(int column) const
{
    return sqlite3_column_type(m_statement.get(), column) == SQLITE_NULL;
}

QString RowCursor::text(int column) const
{
    return m_statement.columnText(column); // nil reads as no text
}

QByteArrayView RowCursor::utf8(int column) const
{
    // The text first, then its length, as SQLite asks.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement.get(), column));
    return QByteArrayView(text, text ? sqlite3_column_bytes(m_statement.get(), column) : 0);
}

qint64 RowCursor::integer(int column) const
{
    return m_statement.columnInt64(column);
}

double RowCursor::real(int column) const
{
    return sqlite3_column_double(m_statement.get(), column);
}

qint64 RowCursor::dateMs(int column) const
{
    if (isNil(column))
        return 0;
    return qint64(std::llround(sqlite3_column_double(m_statement.get(), column) * 1000.0));
}

QVariant RowCursor::value(int column) const
{
    const int type = m_types[size_t(column)];
    if (type == kObjectIdColumn)
        return QVariant::fromValue(ObjectId(m_store, m_entity, m_statement.columnInt64(column)));
    if (type == kCountColumn)
        return QVariant(qint64(m_statement.columnInt64(column)));
    return m_statement.column(column, AttributeType(type));
}

} // namespace store
