// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CloudCache.h"
#include "CloudSyncLog.h"

#include <platform/foundation/AppFolders.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Model.h>
#include <platform/store/Record.h>
#include <platform/store/Store.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace cloudsync {

namespace {

// The predicate strings further down spell out "objid", "type", "parentid" and "publicdb"
// themselves, so renaming one of these attributes means changing those strings too.
const QString kObjid = QStringLiteral("objid");
const QString kType = QStringLiteral("type");
const QString kHash = QStringLiteral("synchash");
const QString kDate = QStringLiteral("syncdate");
const QString kParent = QStringLiteral("parentid");
const QString kMeta = QStringLiteral("ckmeta");
const QString kJson = QStringLiteral("ckjson");
const QString kPublic = QStringLiteral("publicdb");

// The store's codes for a file that is no database or fails its page check (a malformed image).
constexpr int kStoreNotADatabase = 1;
constexpr int kStoreCorrupt = 2;

// An unset value reads as false, so a row without the flag counts as private; setRecord stores
// private rows that way.
bool rowIsPublic(store::Record *row)
{
    return row->valueForKey(kPublic).toBool();
}

// The private form has to accept both NO and nil. Its parentheses keep the `or` together when
// callers append this text after "... and ".
QString kindPredicate(bool isPublic)
{
    return isPublic ? QStringLiteral("publicdb = YES") : QStringLiteral("(publicdb = NO or publicdb = nil)");
}

} // namespace

// Built once on first use and then shared by every open. The two indexes serve the look-ups by key
// and by parent. Nothing makes objid unique, and a public and a private row may carry the same
// key, which is why the look-ups take the kind as well.
std::shared_ptr<const store::Model> CloudCache::model()
{
    static const std::shared_ptr<const store::Model> shared = [] {
        auto m = std::make_shared<store::Model>(1);
        store::EntityDescription e(EntityName);
        e.addAttribute(kObjid, store::AttributeType::String)
            .addAttribute(kType, store::AttributeType::String)
            .addAttribute(kHash, store::AttributeType::String)
            .addAttribute(kDate, store::AttributeType::Date)
            .addAttribute(kParent, store::AttributeType::String)
            .addAttribute(kMeta, store::AttributeType::Binary)
            .addAttribute(kJson, store::AttributeType::Binary)
            .addAttribute(kPublic, store::AttributeType::Boolean)
            .addIndex({kObjid})
            .addIndex({kParent});
        m->addEntity(std::move(e));
        return std::shared_ptr<const store::Model>(m);
    }();
    return shared;
}

// Returns an empty string on failure and, if `why` is given, puts the reason there. A plain file
// at the path is tested first, so that it gets a message of its own instead of the general one.
QString CloudCache::applicationLibraryDirectory(QString *why)
{
    const QString path = QDir(AppFolders::supportFolder()).filePath(QStringLiteral("Private Documents"));
    const QFileInfo info(path);
    if (info.exists() && !info.isDir()) {
        if (why)
            *why = QStringLiteral("a file stands where the cloud cache folder belongs: %1").arg(path);
        return {};
    }
    if (!info.exists() && !QDir().mkpath(path)) {
        if (why)
            *why = QStringLiteral("the cloud cache folder cannot be made: %1").arg(path);
        return {};
    }
    return path;
}

// Counts damaged starts in the user defaults. The first stores 1 and the second 2, both leaving
// the file alone and sync off; the third reaches n = 3, moves the file aside and opens an empty
// one. A successful open sets the count back to 0, so only damaged starts without a good one
// between them add up.
CloudCache::Opened CloudCache::open(const QString &folder, UserDefaults *defaults)
{
    Opened out;
    const QString path = QDir(folder).filePath(FileName);
    const qlonglong n = defaults->integerForKey(CrashCountKey) + 1;
    auto store = store::Store::open(path, model());
    if (!store) {
        const int code = store.error().code;
        qCWarning(lcCloudSync).noquote() << "cloud cache cannot open:" << store.error().message;
        // Any other failure does not show that the file is damaged, so neither the file nor the
        // count is touched.
        if (code != kStoreNotADatabase && code != kStoreCorrupt) {
            out.error = QStringLiteral("The cloud cache cannot be opened (%1); sync is off until the next start.")
                            .arg(store.error().message);
            return out;
        }
        defaults->setIntegerForKey(n, CrashCountKey);
        // Synchronized at once, as the count is of use only if the next start can read it.
        defaults->synchronize();
        if (n < 3) {
            out.error = QStringLiteral("The cloud cache is damaged; sync is off until the next start.");
            return out;
        }
        // The third damaged start in a row: keep the file for inspection, start empty.
        const QString aside = path + QStringLiteral(".damaged-")
            + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        // The write-ahead log and shared-memory files belong to the database and must go with it,
        // or the new file would meet the log of the old one. They keep their suffixes, so the set
        // aside copy still fits together. A file that cannot be renamed is removed, to free the
        // path for the new store.
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            if (QFile::exists(path + suffix) && !QFile::rename(path + suffix, aside + suffix))
                QFile::remove(path + suffix);
        }
        // If this fails too, the count stays at 3 or more and the next damaged start comes
        // straight back to this branch.
        store = store::Store::open(path, model());
        if (!store) {
            out.error = QStringLiteral("The cloud cache cannot be made again (%1); sync is off until the next start.")
                            .arg(store.error().message);
            return out;
        }
        out.rebuilt = true;
        // Here the error text comes along with a usable cache, so a caller has to look at `cache`
        // and `rebuilt`, not at `error` alone, to know whether opening worked.
        out.error = QStringLiteral("The damaged cloud cache was set aside as %1 and started empty.")
                        .arg(QFileInfo(aside).fileName());
    }
    auto context = store::Context::create(store.value(), {store::MergePolicy::ObjectWins, false});
    if (!context) {
        out.error = QStringLiteral("The cloud cache cannot be opened (%1); sync is off until the next start.")
                        .arg(context.error().message);
        return out;
    }
    // Reached only when both store and context are there; a context failure above leaves the count
    // as it was.
    defaults->setIntegerForKey(0, CrashCountKey);
    defaults->synchronize();
    out.cache.reset(new CloudCache(store.value(), std::move(context.value())));
    return out;
}

CloudCache::CloudCache(std::shared_ptr<store::Store> store, std::unique_ptr<store::Context> context)
    : m_store(std::move(store))
    , m_context(std::move(context))
{}

CloudCache::~CloudCache() = default;

QString CloudCache::path() const
{
    return m_store->path();
}

// The arguments fill the %@ places in order. The rows returned are live objects of the context:
// values set on them are pending changes until save().
Result<QList<store::Record *>> CloudCache::fetchWhere(const QString &format, const QVariantList &args)
{
    store::FetchRequest request(EntityName);
    request.setPredicateFormat(format, args);
    return m_context->fetch(request);
}

// A failed fetch looks the same as no row: both give an empty list.
QList<store::Record *> CloudCache::rowsOfKey(const QString &key, bool isPublic)
{
    auto rows = fetchWhere(QStringLiteral("objid = %@ and ") + kindPredicate(isPublic), {key});
    return rows ? rows.value() : QList<store::Record *>();
}

// Returns rows of both kinds, so each caller filters with rowIsPublic.
QList<store::Record *> CloudCache::rowsOfParent(const QString &parentId)
{
    auto rows = fetchWhere(QStringLiteral("parentid = %@"), {parentId});
    return rows ? rows.value() : QList<store::Record *>();
}

// Replaces one query per key by a single one for a batch of setRecord calls. It holds one batch of
// one kind, and a new call drops the previous one. Call it right before those setRecord calls,
// with no removals between, as the map keeps bare row pointers.
void CloudCache::prefetchRows(const QStringList &keys, bool isPublic)
{
    m_prefetched.clear();
    m_prefetchedPublic = isPublic;
    if (keys.isEmpty())
        return;
    auto rows = fetchWhere(QStringLiteral("objid in %@ and ") + kindPredicate(isPublic), {keys});
    // After a failed fetch the map stays empty, and setRecord then asks for each key by itself.
    if (!rows)
        return;
    // A key without a row is remembered as such: setRecord inserts it without asking again.
    for (const QString &key : keys)
        m_prefetched.insert(key, nullptr);
    for (store::Record *row : rows.value()) {
        const QString key = row->valueForKey(kObjid).toString();
        // Of several rows with the same key the first is kept, matching the rows.first() that
        // setRecord uses without a prefetch.
        if (auto it = m_prefetched.find(key); it != m_prefetched.end() && !*it)
            *it = row;
    }
}

// Updates the row of this key and kind or inserts one, overwriting every attribute: an empty
// argument clears the stored value instead of keeping it. Nothing reaches the file before save().
void CloudCache::setRecord(const QlCloudRecord &record, const QString &parentId, const QString &hash,
                           const QByteArray &jsonData, const QDateTime &date, const QString &key,
                           bool isPublic)
{
    store::Record *row = nullptr;
    if (auto it = m_prefetched.find(key); it != m_prefetched.end() && m_prefetchedPublic == isPublic) {
        row = *it;
        // Each entry serves once. A null entry means "insert", so using it again for the same key
        // would add a second row.
        m_prefetched.erase(it);
    } else {
        const auto rows = rowsOfKey(key, isPublic);
        row = rows.isEmpty() ? nullptr : rows.first();
    }
    if (!row)
        row = m_context->insertNewObject(EntityName);
    if (!row)
        return;
    row->setValueForKey(kObjid, key);
    row->setValueForKey(kType, record.isShare ? QlCloudObject::ShareType : record.recordType);
    row->setValueForKey(kHash, hash.isEmpty() ? QVariant() : QVariant(hash));
    row->setValueForKey(kMeta, QlCloudObject::archiveFor(record));
    // Tests for null, not for empty: an empty but non-null array is stored as data.
    row->setValueForKey(kJson, jsonData.isNull() ? QVariant() : QVariant(jsonData));
    // Stored as nil when there is no parent, so such rows never match a look-up by parent id.
    row->setValueForKey(kParent, parentId.isEmpty() ? QVariant() : QVariant(parentId));
    row->setValueForKey(kDate, date.isValid() ? QVariant(date.toUTC()) : QVariant());
    // Private is written as nil rather than NO, which the private form of kindPredicate allows
    // for.
    row->setValueForKey(kPublic, isPublic ? QVariant(true) : QVariant());
}

// The inverse of setRecord. The type is read first because unpacking the archive needs to know
// whether it holds a share. Unset attributes come back as empty strings, empty data or an invalid
// date.
CacheEntry CloudCache::entryOfRow(store::Record *row)
{
    CacheEntry entry;
    entry.type = row->valueForKey(kType).toString();
    entry.record = QlCloudRecord::fromArchive(row->valueForKey(kMeta).toByteArray(), entry.type == QlCloudObject::ShareType);
    entry.jsonData = row->valueForKey(kJson).toByteArray();
    entry.hash = row->valueForKey(kHash).toString();
    entry.parentId = row->valueForKey(kParent).toString();
    entry.date = row->valueForKey(kDate).toDateTime();
    return entry;
}

// An empty list returns at once without a query. The field name becomes part of the predicate
// text, so pass only attribute constants, never outside data. The rows need not follow the order
// of the values.
QList<store::Record *> CloudCache::rowsWhereIn(const QString &field, const QStringList &values)
{
    if (values.isEmpty())
        return {};
    auto rows = fetchWhere(field + QStringLiteral(" in %@"), {values});
    return rows ? rows.value() : QList<store::Record *>();
}

// Answers many keys with one query. A key without any row is missing from the result, as is every
// key if the fetch fails.
QHash<QString, CacheEntry> CloudCache::recordsForKeys(const QStringList &keys, bool isPublic)
{
    QHash<QString, CacheEntry> out;
    // As recordForKey: the first row of the kind, else a mark that only the other kind has it.
    QSet<QString> ofKind;
    for (store::Record *row : rowsWhereIn(kObjid, keys)) {
        const QString key = row->valueForKey(kObjid).toString();
        if (rowIsPublic(row) != isPublic) {
            // The mark never overwrites an entry already there, while a row of the wanted kind
            // below replaces a mark. So with one public and one private row for a key, the result
            // is the wanted row whichever comes first.
            if (!out.contains(key)) {
                CacheEntry other;
                other.otherKindOnly = true;
                out.insert(key, other);
            }
            continue;
        }
        // `out` alone cannot tell a mark from a real entry, hence the separate set; it also makes
        // the first of several matching rows win.
        if (ofKind.contains(key))
            continue;
        ofKind.insert(key);
        out.insert(key, entryOfRow(row));
    }
    return out;
}

// Groups the keys of the matching children by parent. A parent with no such child has no entry,
// rather than an empty list.
QHash<QString, QStringList> CloudCache::recordsForParentIds(const QStringList &parentIds, const QString &type,
                                                            bool isPublic)
{
    QHash<QString, QStringList> out;
    for (store::Record *row : rowsWhereIn(kParent, parentIds)) {
        if (rowIsPublic(row) == isPublic && row->valueForKey(kType).toString() == type)
            out[row->valueForKey(kParent).toString()] << row->valueForKey(kObjid).toString();
    }
    return out;
}

// Three outcomes: nothing if no row exists or the fetch fails, the full entry if the wanted kind
// exists, and an entry with only otherKindOnly set if the key is known just in the other kind. The
// predicate leaves the kind out so that the last case can be seen.
std::optional<CacheEntry> CloudCache::recordForKey(const QString &key, bool isPublic)
{
    auto rows = fetchWhere(QStringLiteral("objid = %@"), {key});
    if (!rows || rows.value().isEmpty())
        return std::nullopt;
    for (store::Record *row : rows.value()) {
        if (rowIsPublic(row) != isPublic)
            continue;
        return entryOfRow(row);
    }
    CacheEntry other;
    other.otherKindOnly = true;
    return other;
}

// "No children" is reported as nullopt, never as an empty list; a failed fetch gives the same.
std::optional<QStringList> CloudCache::recordsForParentId(const QString &parentId, const QString &type,
                                                          bool isPublic)
{
    QStringList names;
    for (store::Record *row : rowsOfParent(parentId)) {
        if (rowIsPublic(row) == isPublic && row->valueForKey(kType).toString() == type)
            names << row->valueForKey(kObjid).toString();
    }
    if (names.isEmpty())
        return std::nullopt;
    return names;
}

// Finds cached rows that a given list no longer names: with a, b and c cached and the keys a, c
// and d, the result is b. An empty key list returns every row of the type and kind. nullopt stands
// both for "none left over" and for a failed fetch.
std::optional<QStringList> CloudCache::recordsNotInKeys(const QStringList &keys, const QString &type,
                                                        bool isPublic)
{
    auto rows = fetchWhere(QStringLiteral("type = %@ and ") + kindPredicate(isPublic), {type});
    if (!rows)
        return std::nullopt;
    const QSet<QString> known(keys.begin(), keys.end());
    QStringList names;
    for (store::Record *row : rows.value()) {
        const QString name = row->valueForKey(kObjid).toString();
        if (!known.contains(name))
            names << name;
    }
    if (names.isEmpty())
        return std::nullopt;
    return names;
}

bool CloudCache::removeRecordForKey(const QString &key, bool isPublic)
{
    const auto rows = rowsOfKey(key, isPublic);
    if (rows.isEmpty())
        return false;
    m_context->deleteObject(rows.first());
    return true;
}

// Goes two levels down and leaves the parent's own row in place. If b and c hang under the parent
// and d under b, then b, c and d are deleted, but a row under d is not.
void CloudCache::removeRecordsForParentId(const QString &parentId, bool isPublic)
{
    QStringList children;
    for (store::Record *row : rowsOfParent(parentId)) {
        if (rowIsPublic(row) != isPublic)
            continue;
        // The key is noted before the row is deleted, because the second query needs it to find
        // the next level.
        children << row->valueForKey(kObjid).toString();
        m_context->deleteObject(row);
    }
    if (children.isEmpty())
        return;
    if (auto rows = fetchWhere(QStringLiteral("parentid in %@"), {children})) {
        for (store::Record *row : rows.value())
            m_context->deleteObject(row);
    }
}

// Lists the keys two levels down, direct children first, without the parent itself. The fixed
// depth means that rows naming each other as parent cannot cause an endless walk.
QStringList CloudCache::recordsTreeForParentId(const QString &parentId, bool isPublic)
{
    QStringList children;
    for (store::Record *row : rowsOfParent(parentId)) {
        if (rowIsPublic(row) == isPublic)
            children << row->valueForKey(kObjid).toString();
    }
    QStringList tree = children;
    if (children.isEmpty())
        return tree;
    if (auto rows = fetchWhere(QStringLiteral("parentid in %@"), {children})) {
        for (store::Record *row : rows.value()) {
            if (rowIsPublic(row) == isPublic)
                tree << row->valueForKey(kObjid).toString();
        }
    }
    return tree;
}

// Reads only two attributes per row, five rows at a time, and stops at the first match, so a
// parent with many children need not be loaded whole. Type and kind are compared here and not in
// the predicate.
bool CloudCache::hasRecordsForParentId(const QString &parentId, const QString &type, bool isPublic)
{
    constexpr int kPage = 5;
    for (int offset = 0;; offset += kPage) {
        store::FetchRequest request(EntityName);
        request.setPredicateFormat(QStringLiteral("parentid = %@"), {parentId});
        request.setPropertiesToFetch({kType, kPublic});
        request.setFetchLimit(kPage);
        request.setFetchOffset(offset);
        auto rows = m_context->fetchRowValues(request);
        if (!rows)
            return false;
        for (const QVariantList &row : rows.value()) {
            // The positions follow the order given to setPropertiesToFetch: 0 is the type, 1 the
            // public flag.
            if (row.value(1).toBool() == isPublic && row.value(0).toString() == type)
                return true;
        }
        // A short page is the last one. With 12 rows and no match the pages hold 5, 5 and 2, and
        // the third ends the loop; with 10 rows a third, empty page does.
        if (rows.value().size() < kPage)
            return false;
    }
}

// Removes rows of both kinds by marking each one deleted in the context; the file keeps them until
// save().
void CloudCache::removeAllRecords()
{
    store::FetchRequest request(EntityName);
    if (auto rows = m_context->fetch(request)) {
        for (store::Record *row : rows.value())
            m_context->deleteObject(row);
    }
}

bool CloudCache::hasChanges() const
{
    return m_context->hasChanges();
}

// Writes all pending inserts, changes and deletions together; the methods above never call it, so
// the caller decides where a batch ends.
Result<void> CloudCache::save()
{
    return m_context->save();
}

} // namespace cloudsync
