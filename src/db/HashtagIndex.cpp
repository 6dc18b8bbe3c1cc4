// SPDX-License-Identifier: AGPL-3.0-or-later
#include "HashtagIndex.h"

#include "AsyncTaskManager.h"
#include "Fts5Query.h"
#include "QlModelTool.h"

#include <model/QlAppServices.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <vector>

namespace {

const QString kHashtagsKey = QStringLiteral("quillon_hashtags");
const QString kSpotlightKey = QStringLiteral("quillon_enablespotlight");

std::unique_ptr<HashtagSearchIndex> &indexSlot()
{
    static std::unique_ptr<HashtagSearchIndex> index;
    return index;
}

Archive::Types listTypes()
{
    return Archive::Type::List | Archive::Type::String | Archive::Type::Null;
}

void storeHashtags(const QStringList &hashtags)
{
    UserDefaults::standardUserDefaults()->setObjectForKey(
        Archive::encode(QVariantList(hashtags.begin(), hashtags.end())), kHashtagsKey);
}

} // namespace

HashtagItem HashtagItem::forHashtag(const QString &hashtag)
{
    const QString word = QCoreApplication::translate("Hashtag", "Hashtag");
    return {QStringLiteral("Hashtag:%1").arg(hashtag),
            QStringLiteral("Ambrel.Tamsel.Hashtag"),
            hashtag,
            {hashtag.mid(1), word, QStringLiteral("Tag")},
            word};
}

HashtagSearchIndex::~HashtagSearchIndex() = default;

Result<void> HashtagSearchIndex::replaceItems(const QStringList &gone, const QList<HashtagItem> &fresh)
{
    if (!gone.isEmpty())
        if (Result<void> deleted = deleteIdentifiers(gone); !deleted)
            return deleted;
    return fresh.isEmpty() ? Result<void>() : indexItems(fresh);
}

HashtagSearchIndex *HashtagSearchIndex::defaultIndex()
{
    if (!indexSlot())
        indexSlot() = std::make_unique<Fts5HashtagIndex>(
            QlAppServices::instance().dbPath() + QStringLiteral("/quillon_hashtagindex.sqlite"));
    return indexSlot().get();
}

void HashtagSearchIndex::setDefaultIndex(std::unique_ptr<HashtagSearchIndex> index)
{
    indexSlot() = std::move(index);
}

namespace {

// A statement prepared once for the connection and reset after each use.
struct CachedHashtagStatement
{
    sqlite3_stmt *st = nullptr;
    void bind(int i, const QByteArray &text) { sqlite3_bind_text(st, i, text.constData(), int(text.size()), SQLITE_TRANSIENT); }
    int step() { return sqlite3_step(st); }
    void reset()
    {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }
};

} // namespace

struct Fts5HashtagIndex::Db
{
    sqlite3 *handle = nullptr;
    // The statements an update runs, prepared at the first update: an update of a few items
    // would otherwise spend much of its time compiling them.
    CachedHashtagStatement find, dropItem, dropKey, insert, update, key;
    bool prepared = false;
    bool prepare()
    {
        if (prepared)
            return true;
        auto make = [this](CachedHashtagStatement &s, const char *sql) {
            return sqlite3_prepare_v3(handle, sql, -1, SQLITE_PREPARE_PERSISTENT, &s.st, nullptr) == SQLITE_OK;
        };
        prepared = make(find, "select item from hashtag_keys where identifier = ?")
                   && make(dropItem, "delete from hashtag_items where rowid = ?")
                   && make(dropKey, "delete from hashtag_keys where identifier = ?")
                   && make(insert, "insert into hashtag_items values (?, ?, ?, ?, ?)")
                   && make(update, "update hashtag_items set identifier = ?, domain = ?, title = ?, keywords = ?,"
                                   " description = ? where rowid = ?")
                   && make(key, "insert or replace into hashtag_keys(identifier, item) values (?, ?)");
        return prepared;
    }
    ~Db()
    {
        for (CachedHashtagStatement *s : {&find, &dropItem, &dropKey, &insert, &update, &key})
            sqlite3_finalize(s->st);
        sqlite3_close(handle);
    }
};

namespace {

// The one connection serves the indexing worker and the searches of the main thread.
QMutex &hashtagIndexLock()
{
    static QMutex lock;
    return lock;
}

// A prepared statement that finalizes itself.
struct HashtagStatement
{
    sqlite3_stmt *st = nullptr;
    HashtagStatement(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &st, nullptr); }
    ~HashtagStatement() { sqlite3_finalize(st); }
    explicit operator bool() const { return st != nullptr; }
    void bind(int i, const QByteArray &text) { sqlite3_bind_text(st, i, text.constData(), int(text.size()), SQLITE_TRANSIENT); }
    int step() { return sqlite3_step(st); }
    void reset() { sqlite3_reset(st); }
};

bool execHashtagSql(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Removes the items of `gone` and indexes `fresh` inside an open transaction, through the key
// table (an identifier is not a column the full-text table can look up by); an identifier named
// twice in `fresh` keeps its last item. An item the index holds already keeps its row and its
// texts are updated in place, so its key is not written again. Rows are written in the order of
// their rowids, the new ones last: the full-text table writes out what it holds in memory as a
// new segment whenever a row comes before the last one it took, so rows taken out of order made
// a segment per item and merged them all at the commit.
bool writeHashtagItems(Fts5HashtagIndex::Db &db, const QStringList &gone, const QList<HashtagItem> &fresh)
{
    QHash<QString, qsizetype> lastOf; // of each identifier in `fresh`
    lastOf.reserve(fresh.size());
    for (qsizetype i = 0; i < fresh.size(); ++i)
        lastOf.insert(fresh.at(i).identifier, i);
    struct Step
    {
        sqlite3_int64 row;
        qsizetype item; // in `fresh`; -1 to remove the row
        QByteArray identifier;
    };
    std::vector<Step> steps;
    std::vector<qsizetype> inserts;
    // The row of an identifier, 0 when the index holds none; false when the lookup failed.
    auto rowOf = [&db](const QByteArray &identifier, sqlite3_int64 &row) {
        db.find.bind(1, identifier);
        const int rc = db.find.step();
        row = rc == SQLITE_ROW ? sqlite3_column_int64(db.find.st, 0) : 0;
        db.find.reset();
        return rc == SQLITE_ROW || rc == SQLITE_DONE;
    };
    for (const QString &id : gone) {
        if (lastOf.contains(id))
            continue; // replaced below
        QByteArray utf8 = id.toUtf8();
        sqlite3_int64 row = 0;
        if (!rowOf(utf8, row))
            return false;
        if (row != 0)
            steps.push_back({row, -1, std::move(utf8)});
    }
    for (qsizetype i = 0; i < fresh.size(); ++i) {
        if (lastOf.value(fresh.at(i).identifier) != i)
            continue;
        QByteArray utf8 = fresh.at(i).identifier.toUtf8();
        sqlite3_int64 row = 0;
        if (!rowOf(utf8, row))
            return false;
        if (row != 0)
            steps.push_back({row, i, std::move(utf8)});
        else
            inserts.push_back(i);
    }
    std::sort(steps.begin(), steps.end(), [](const Step &a, const Step &b) { return a.row < b.row; });
    // An identifier removed twice is one step.
    steps.erase(std::unique(steps.begin(), steps.end(), [](const Step &a, const Step &b) { return a.row == b.row; }),
                steps.end());
    auto bindItem = [&fresh](CachedHashtagStatement &st, qsizetype i) {
        const HashtagItem &item = fresh.at(i);
        const QByteArray values[] = {
            item.identifier.toUtf8(), item.domain.toUtf8(), item.title.toUtf8(),
            item.keywords.join(QLatin1Char(' ')).toUtf8(), item.contentDescription.toUtf8()};
        for (int v = 0; v < 5; ++v)
            st.bind(v + 1, values[v]);
    };
    for (const Step &step : steps) {
        if (step.item < 0) {
            sqlite3_bind_int64(db.dropItem.st, 1, step.row);
            const bool itemGone = db.dropItem.step() == SQLITE_DONE;
            db.dropItem.reset();
            db.dropKey.bind(1, step.identifier);
            const bool keyGone = itemGone && db.dropKey.step() == SQLITE_DONE;
            db.dropKey.reset();
            if (!keyGone)
                return false;
            continue;
        }
        bindItem(db.update, step.item);
        sqlite3_bind_int64(db.update.st, 6, step.row);
        const bool updated = db.update.step() == SQLITE_DONE;
        db.update.reset();
        if (!updated)
            return false;
        // A key left without its row (a file written by something else): the item is added.
        if (sqlite3_changes(db.handle) == 0)
            inserts.push_back(step.item);
    }
    for (const qsizetype i : inserts) {
        bindItem(db.insert, i);
        const bool inserted = db.insert.step() == SQLITE_DONE;
        db.insert.reset();
        if (!inserted)
            return false;
        db.key.bind(1, fresh.at(i).identifier.toUtf8());
        sqlite3_bind_int64(db.key.st, 2, sqlite3_last_insert_rowid(db.handle));
        const bool keyed = db.key.step() == SQLITE_DONE;
        db.key.reset();
        if (!keyed)
            return false;
    }
    return true;
}

} // namespace

Fts5HashtagIndex::Fts5HashtagIndex(QString path)
    : m_path(std::move(path))
{}

Fts5HashtagIndex::~Fts5HashtagIndex() = default;

Result<void> Fts5HashtagIndex::open()
{
    if (m_db)
        return {};
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    auto db = std::make_unique<Db>();
    if (sqlite3_open(QFile::encodeName(m_path).constData(), &db->handle) != SQLITE_OK)
        return Error(QStringLiteral("The hashtag index %1 cannot be opened: %2")
                         .arg(m_path, QString::fromUtf8(sqlite3_errmsg(db->handle))));
    sqlite3_busy_timeout(db->handle, 5000);
    // A derived index: a commit need not wait for the disk (the next pass indexes again what a
    // power loss took), and a search reads beside a pass that writes.
    execHashtagSql(db->handle, "pragma journal_mode = wal; pragma synchronous = normal");
    char *error = nullptr;
    // Items of every domain (hashtags, tags, notes, notebooks) with the identifiers they are
    // opened by; the key table finds an item's row by its identifier. A file of an earlier
    // build gets its key table filled once.
    const int rc =
        sqlite3_exec(db->handle,
                     "create virtual table if not exists hashtag_items using fts5("
                     "identifier unindexed, domain unindexed, title, keywords, description);"
                     "create table if not exists hashtag_keys(identifier text primary key, item integer not null);",
                     nullptr, nullptr, &error);
    const QString message = QString::fromUtf8(error ? error : "");
    sqlite3_free(error);
    if (rc != SQLITE_OK)
        return Error(
            QStringLiteral("The hashtag index %1 cannot be set up: %2").arg(m_path, message));
    int version = 0;
    {
        HashtagStatement v(db->handle, "pragma user_version");
        if (v && v.step() == SQLITE_ROW)
            version = sqlite3_column_int(v.st, 0);
    }
    if (version < 1
        && !execHashtagSql(db->handle, "begin;"
                                       "insert or replace into hashtag_keys(identifier, item) "
                                       "select identifier, rowid from hashtag_items;"
                                       "pragma user_version = 1;"
                                       "commit;")) {
        execHashtagSql(db->handle, "rollback");
        return Error(QStringLiteral("The hashtag index %1 cannot be upgraded: %2")
                         .arg(m_path, QString::fromUtf8(sqlite3_errmsg(db->handle))));
    }
    m_db = std::move(db);
    return {};
}

Result<void> Fts5HashtagIndex::deleteIdentifiers(const QStringList &identifiers)
{
    return replaceItems(identifiers, {});
}

Result<void> Fts5HashtagIndex::indexItems(const QList<HashtagItem> &items)
{
    return replaceItems({}, items);
}

Result<void> Fts5HashtagIndex::replaceItems(const QStringList &gone, const QList<HashtagItem> &fresh)
{
    QMutexLocker locker(&hashtagIndexLock());
    if (Result<void> opened = open(); !opened)
        return opened;
    if (gone.isEmpty() && fresh.isEmpty())
        return {};
    sqlite3 *db = m_db->handle;
    // One transaction: a failure leaves the index as it was.
    if (!m_db->prepare() || !execHashtagSql(db, "begin") || !writeHashtagItems(*m_db, gone, fresh)
        || !execHashtagSql(db, "commit")) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(db));
        execHashtagSql(db, "rollback");
        return Error(message);
    }
    return {};
}

QList<HashtagItem> Fts5HashtagIndex::items(const QStringList &identifiers)
{
    QMutexLocker locker(&hashtagIndexLock());
    QList<HashtagItem> out;
    if (identifiers.isEmpty() || !open())
        return out;
    HashtagStatement q(m_db->handle,
                       "select identifier, domain, title, keywords, description from hashtag_items "
                       "where rowid = (select item from hashtag_keys where identifier = ?)");
    if (!q)
        return out;
    auto text = [&q](int column) {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(q.st, column)));
    };
    for (const QString &id : identifiers) {
        q.bind(1, id.toUtf8());
        if (q.step() == SQLITE_ROW)
            out << HashtagItem{text(0), text(1), text(2), text(3).split(QLatin1Char(' '), Qt::SkipEmptyParts),
                               text(4)};
        q.reset();
    }
    return out;
}

QStringList Fts5HashtagIndex::search(const QString &text, int limit)
{
    QMutexLocker locker(&hashtagIndexLock());
    QStringList words =
        text.split(QRegularExpression(QStringLiteral("[\\s#]+")), Qt::SkipEmptyParts);
    if (words.isEmpty() || !open())
        return {};
    const QString match = fts5::allOf(words, true);
    if (match.isEmpty())
        return {};
    sqlite3_stmt *st = nullptr;
    QStringList out;
    if (sqlite3_prepare_v2(m_db->handle,
                           "select identifier from hashtag_items where hashtag_items match ? order "
                           "by rank limit ?",
                           -1, &st, nullptr) != SQLITE_OK)
        return out;
    const QByteArray query = match.toUtf8();
    sqlite3_bind_text(st, 1, query.constData(), query.size(), SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 2, limit);
    while (sqlite3_step(st) == SQLITE_ROW)
        out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return out;
}

HashtagUpdateOperation::HashtagUpdateOperation()
{
    const QByteArray stored = UserDefaults::standardUserDefaults()->dataForKey(kHashtagsKey);
    if (stored.isEmpty())
        return;
    if (Result<QVariant> decoded = Archive::decode(stored, listTypes())) {
        for (const QVariant &v : decoded->toList())
            m_hashtags << v.toString();
    }
}

void HashtagUpdateOperation::setHashtags(const QStringList &hashtags)
{
    m_hashtags = hashtags;
    storeHashtags(hashtags);
}

QString HashtagUpdateOperation::indexStatePath()
{
    return QlAppServices::instance().dbPath() + QStringLiteral("/quillon_tagspotlight1.mdb");
}

void HashtagUpdateOperation::main()
{
    QStringList previous;
    for (const QString &tag : std::as_const(m_hashtags)) {
        if (!tag.isEmpty())
            previous << tag;
    }
    const std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    // Records cached by earlier work on this thread would hide what is stored now.
    if (store::Context *context = tool->managedObjectContext(); context && !context->hasChanges())
        context->reset();
    QStringList current;
    static const QRegularExpression space(QStringLiteral("\\s+"));
    for (const QVariantMap &row : tool->getTopicsInfo({QStringLiteral("hashtags")})) {
        for (const QString &tag :
             row.value(QStringLiteral("hashtags")).toString().split(space, Qt::SkipEmptyParts)) {
            if (!current.contains(tag))
                current << tag;
        }
    }

    if (UserDefaults::standardUserDefaults()->boolForKey(kSpotlightKey)) {
        QSet<QString> indexed;
        if (Result<QVariant> state = Archive::readFile(indexStatePath(), listTypes())) {
            for (const QVariant &v : state->toList())
                indexed << v.toString();
        }
        QList<HashtagItem> fresh;
        QSet<QString> currentIds;
        for (const QString &tag : std::as_const(current)) {
            const HashtagItem item = HashtagItem::forHashtag(tag);
            currentIds << item.identifier;
            if (!indexed.contains(item.identifier))
                fresh << item;
        }
        const QSet<QString> stale = indexed - currentIds;
        if (!stale.isEmpty() || !fresh.isEmpty()) {
            HashtagSearchIndex *index = HashtagSearchIndex::defaultIndex();
            const bool ok =
                index->deleteIdentifiers(QStringList(stale.begin(), stale.end())).ok() &&
                index->indexItems(fresh).ok();
            // The state file describes what the index holds; a failed update is tried again.
            if (ok) {
                QVariantList ids;
                for (const QString &tag : std::as_const(current))
                    ids << HashtagItem::forHashtag(tag).identifier;
                QDir().mkpath(QFileInfo(indexStatePath()).absolutePath());
                (void)Archive::writeFile(indexStatePath(), ids);
            }
        }
    }

    const QSet<QString> before(previous.begin(), previous.end());
    const QSet<QString> after(current.begin(), current.end());
    if (before != after) {
        AsyncTaskManager::performBlockOnMain([current] { storeHashtags(current); });
        m_hashtags = current;
    }
}
