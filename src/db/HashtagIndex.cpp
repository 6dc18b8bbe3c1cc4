// SPDX-License-Identifier: AGPL-3.0-or-later
#include "HashtagIndex.h"

#include "AsyncTaskManager.h"
#include "Fts5Query.h"
#include "QlModelTool.h"

#include <model/QlAppServices.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/LogCopier.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace {

const QString kHashtagsKey = QStringLiteral("quillon_hashtags");
const QString kSpotlightKey = QStringLiteral("quillon_enablespotlight");

std::unique_ptr<HashtagSearchIndex> &indexSlot()
{
    static std::unique_ptr<HashtagSearchIndex> index;
    return index;
}

// The main thread (searches, list updates) and workers (refreshes, sync) take the index alike,
// and the first of a process may come at once: two would each make one, and the second made
// would destroy the first under its caller.
std::mutex &indexSlotLock()
{
    static std::mutex lock;
    return lock;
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

namespace {

// The bytes of texts that many items share, one string each (one domain for every item of a
// kind, one description for the notes of a notebook): each string is encoded once, its bytes
// shared by the items that hold it. A string is known by its characters' address, which names
// no other text while the items that hold it live.
class SharedTextBytes
{
public:
    QByteArray of(const QString &text)
    {
        if (text.isEmpty())
            return text.toUtf8();
        const Key key{text.constData(), text.size()};
        const auto it = m_bytes.constFind(key);
        if (it != m_bytes.cend())
            return *it;
        return *m_bytes.insert(key, text.toUtf8());
    }

private:
    using Key = std::pair<const QChar *, qsizetype>;
    QHash<Key, QByteArray> m_bytes;
};

} // namespace

EncodedHashtagItems::EncodedHashtagItems(QList<HashtagItem> items)
    : m_items(std::move(items))
{
    m_values.reserve(size_t(m_items.size()));
    SharedTextBytes shared;
    for (const HashtagItem &item : std::as_const(m_items)) {
        m_values.push_back({item.identifier.toUtf8(), shared.of(item.domain), item.title.toUtf8(),
                            item.keywords.join(QLatin1Char(' ')).toUtf8(), shared.of(item.contentDescription)});
        m_ascending = m_ascending && (m_values.size() < 2 || m_values[m_values.size() - 2][0] < m_values.back()[0]);
    }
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
    std::lock_guard guard(indexSlotLock());
    if (!indexSlot())
        indexSlot() = std::make_unique<Fts5HashtagIndex>(
            QlAppServices::instance().dbPath() + QStringLiteral("/quillon_hashtagindex.sqlite"));
    return indexSlot().get();
}

void HashtagSearchIndex::setDefaultIndex(std::unique_ptr<HashtagSearchIndex> index)
{
    std::unique_ptr<HashtagSearchIndex> replaced; // let go outside the lock: it stops a thread
    std::lock_guard guard(indexSlotLock());
    replaced = std::exchange(indexSlot(), std::move(index));
}

namespace {

// A statement prepared once for the connection and reset after each use.
struct CachedHashtagStatement
{
    sqlite3_stmt *st = nullptr;
    // The text must outlive the step: the statements of an update bind values kept until then.
    void bind(int i, const QByteArray &text) { sqlite3_bind_text(st, i, text.constData(), int(text.size()), SQLITE_STATIC); }
    int step() { return sqlite3_step(st); }
    void reset()
    {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }
};

// The full-text tables' own tokenizer on a connection, which counts the words of a row as the
// tables do. One instance is used by one thread at a time: it folds into a buffer of its own.
class WordCounter
{
public:
    WordCounter() = default;
    WordCounter(const WordCounter &) = delete;
    WordCounter &operator=(const WordCounter &) = delete;
    ~WordCounter() { drop(); }
    // Through the full-text module's interface of `handle`; false when it has none.
    bool make(sqlite3 *handle)
    {
        drop();
        fts5_api *api = nullptr;
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(handle, "select fts5(?1)", -1, &st, nullptr) != SQLITE_OK)
            return false;
        sqlite3_bind_pointer(st, 1, &api, "fts5_api_ptr", nullptr);
        sqlite3_step(st);
        sqlite3_finalize(st);
        void *data = nullptr;
        if (!api || api->iVersion < 2 || api->xFindTokenizer(api, "unicode61", &data, &m_tokenizer) != SQLITE_OK
            || m_tokenizer.xCreate(data, nullptr, 0, &m_words) != SQLITE_OK) {
            m_words = nullptr;
            return false;
        }
        m_api = api;
        return true;
    }
    fts5_api *api() const { return m_api; }
    // The words the full-text table counts in a text of one of its indexed columns.
    int count(const char *text, int size) const
    {
        int counted = 0;
        auto each = [](void *n, int flags, const char *, int, int, int) {
            if (!(flags & FTS5_TOKEN_COLOCATED))
                ++*static_cast<int *>(n);
            return SQLITE_OK;
        };
        m_tokenizer.xTokenize(m_words, &counted, FTS5_TOKENIZE_DOCUMENT, text, size, each);
        return counted;
    }
    void drop()
    {
        if (m_words)
            m_tokenizer.xDelete(m_words);
        m_words = nullptr;
        m_api = nullptr;
    }

private:
    fts5_api *m_api = nullptr;
    fts5_tokenizer m_tokenizer{};
    Fts5Tokenizer *m_words = nullptr;
};

// The statements that replace an indexed row of one table pair (a plain table and the
// full-text table indexing its rows): unindex the row's texts, drop the row, set its texts,
// index them.
struct IndexedRowStatements
{
    CachedHashtagStatement &unindex, &drop, &set, &index;
};

} // namespace

struct Fts5HashtagIndex::Db
{
    sqlite3 *handle = nullptr;
    // The statements an update runs, prepared at the first update: an update of a few items
    // would otherwise spend much of its time compiling them. Those of the main tables, then
    // those of the side tables (see write()).
    CachedHashtagStatement find, findById, addRow, addRowAt, setRow, dropRow, indexRow, unindexRow;
    CachedHashtagStatement findRecent, addRecent, setRecent, dropRecent, indexRecent, unindexRecent, addStale, nextRow;
    CachedHashtagStatement countStale, dataVersion;
    bool prepared = false;
    // The identifiers the side table holds, known from a merge that emptied it or from a read
    // of them at a small change on, while no other connection has written the file since (its
    // data version is the one read last) and no transaction of this one was rolled back: a
    // refresh's items are mostly not there, and this spares looking each one up in the side
    // table.
    QSet<QByteArray> recentIds;
    bool recentKnown = false;
    // The main table's rows by identifier, read once at the first small change and kept right
    // by every write since, under the same conditions: a refresh's items are scattered over a
    // large table, and looking each one up there (its identifier's index, its row, the stale
    // list, its words counted) cost several times what writing its new texts did. Dropped when
    // a large change rewrites the main tables, and read ahead again once the writes pause.
    struct MainRow
    {
        sqlite3_int64 row = 0;
        size_t digest = 0; // of the texts (see textsDigest()); equal ones are compared in full
        int words = 0;     // that the full-text table counts in them
        bool stale = false;
    };
    QHash<QByteArray, MainRow> mainRows;
    bool mainKnown = false;
    // A large change dropped the main rows since the index's thread last read them ahead, the
    // last such change at lastLargeChange.
    bool readAheadDue = false;
    std::chrono::steady_clock::time_point lastLargeChange;
    void forgetRows()
    {
        recentKnown = false;
        mainKnown = false;
        mainRows = {};
    }
    sqlite3_int64 version = -1;
    // At the start of a transaction: forgets the side table's identifiers and the main rows
    // when another connection wrote the file since the last one; false when the version cannot
    // be read.
    bool followVersion()
    {
        const bool read = dataVersion.step() == SQLITE_ROW;
        const sqlite3_int64 now = read ? sqlite3_column_int64(dataVersion.st, 0) : -1;
        dataVersion.reset();
        if (!read || now != version)
            forgetRows();
        version = now;
        return read;
    }
    IndexedRowStatements mainTable() { return {unindexRow, dropRow, setRow, indexRow}; }
    IndexedRowStatements recentRows() { return {unindexRecent, dropRecent, setRecent, indexRecent}; }
    // The full-text tables' own tokenizer, which counts the words of a row as the table does.
    WordCounter words;
    bool prepare()
    {
        if (prepared)
            return true;
        auto make = [this](CachedHashtagStatement &s, const char *sql) {
            return sqlite3_prepare_v3(handle, sql, -1, SQLITE_PREPARE_PERSISTENT, &s.st, nullptr) == SQLITE_OK;
        };
        prepared =
            make(find, "select r.id, r.domain, r.title, r.keywords, r.description, s.id is not null from hashtag_rows r"
                       " left join hashtag_stale s on s.id = r.id where r.identifier = ?")
            && make(findById, "select identifier, domain, title, keywords, description from hashtag_rows where id = ?")
            && make(addRow, "insert into hashtag_rows(identifier, domain, title, keywords, description)"
                            " values (?, ?, ?, ?, ?) on conflict(identifier) do nothing")
            && make(addRowAt, "insert into hashtag_rows(id, identifier, domain, title, keywords, description)"
                              " values (?, ?, ?, ?, ?, ?)")
            && make(setRow, "update hashtag_rows set domain = ?, title = ?, keywords = ?, description = ? where id = ?")
            && make(dropRow, "delete from hashtag_rows where id = ?")
            && make(indexRow, "insert into hashtag_items(rowid, identifier, domain, title, keywords, description)"
                              " values (?, ?, ?, ?, ?, ?)")
            && make(unindexRow, "insert into hashtag_items(hashtag_items, rowid, identifier, domain, title, keywords,"
                                " description) values ('delete', ?, ?, ?, ?, ?, ?)")
            && make(findRecent, "select id, place, domain, title, keywords, description from hashtag_recent_rows"
                                " where identifier = ?")
            && make(addRecent, "insert into hashtag_recent_rows(place, identifier, domain, title, keywords, description)"
                               " values (?, ?, ?, ?, ?, ?)")
            && make(setRecent,
                    "update hashtag_recent_rows set domain = ?, title = ?, keywords = ?, description = ? where id = ?")
            && make(dropRecent, "delete from hashtag_recent_rows where id = ?")
            && make(indexRecent, "insert into hashtag_recent(rowid, identifier, domain, title, keywords, description)"
                                 " values (?, ?, ?, ?, ?, ?)")
            && make(unindexRecent, "insert into hashtag_recent(hashtag_recent, rowid, identifier, domain, title,"
                                   " keywords, description) values ('delete', ?, ?, ?, ?, ?, ?)")
            && make(addStale, "insert or ignore into hashtag_stale(id, tokens) values (?, ?)")
            && make(nextRow, "select max((select coalesce(max(id), 0) from hashtag_rows),"
                             " (select coalesce(max(place), 0) from hashtag_recent_rows)) + 1")
            && make(countStale, "select count(*) from hashtag_stale") && make(dataVersion, "pragma data_version");
        return prepared;
    }
    // The words the full-text table counts in a text of one of its indexed columns.
    int wordsIn(const char *text, int size) const { return words.count(text, size); }
    ~Db()
    {
        for (CachedHashtagStatement *s : {&find, &findById, &addRow, &addRowAt, &setRow, &dropRow, &indexRow, &unindexRow,
                                          &findRecent, &addRecent, &setRecent, &dropRecent, &indexRecent, &unindexRecent,
                                          &addStale, &nextRow, &countStale, &dataVersion})
            sqlite3_finalize(s->st);
        words.drop();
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

// The layout of the index file, kept in its user version.
constexpr int kHashtagIndexLayout = 3;

bool execHashtagSql(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Runs a statement that takes a row id and then the five texts.
bool runWithRow(CachedHashtagStatement &st, sqlite3_int64 row, const EncodedHashtagItems::Values &v)
{
    sqlite3_bind_int64(st.st, 1, row);
    for (int c = 0; c < 5; ++c)
        st.bind(c + 2, v[size_t(c)]);
    const bool done = st.step() == SQLITE_DONE;
    st.reset();
    return done;
}

// Unindexes a row by the texts `old` it was indexed with, then drops it (without `fresh`) or sets
// the texts `fresh` on it and indexes those.
bool replaceIndexedRow(const IndexedRowStatements &st, sqlite3_int64 row, const EncodedHashtagItems::Values &old,
                       const EncodedHashtagItems::Values *fresh)
{
    if (!runWithRow(st.unindex, row, old))
        return false;
    if (!fresh) {
        sqlite3_bind_int64(st.drop.st, 1, row);
        const bool dropped = st.drop.step() == SQLITE_DONE;
        st.drop.reset();
        return dropped;
    }
    for (int c = 1; c < 5; ++c)
        st.set.bind(c, (*fresh)[size_t(c)]);
    sqlite3_bind_int64(st.set.st, 5, row);
    const bool set = st.set.step() == SQLITE_DONE;
    st.set.reset();
    return set && runWithRow(st.index, row, *fresh);
}

// Removes the items of `gone` and indexes `fresh` inside an open transaction. The items are rows
// of a plain table, found by their identifiers' unique index, and the full-text table indexes
// those rows without a copy of its own: adding a row is one insert that also tells whether the
// identifier is held already. An identifier named twice in `fresh` keeps its last item (a batch
// in ascending order names none twice, so it needs no table of them); an item
// held with the same texts is left alone. The full-text table unindexes a row by the texts it
// indexed it with, which its row still holds until it is changed. The full-text writes go in the
// order of the rows, the new ones last: the table writes out what it holds in memory as a new
// segment whenever a row comes before the last one it took, so rows taken out of order made a
// segment per item and merged them all at the commit.
bool writeHashtagItems(Fts5HashtagIndex::Db &db, const QStringList &gone, const EncodedHashtagItems &batch)
{
    using HashtagValues = EncodedHashtagItems::Values;
    // A large change is not followed in the known main rows: the next small one reads them.
    db.mainKnown = false;
    db.mainRows = {};
    const QList<HashtagItem> &fresh = batch.items();
    const std::vector<HashtagValues> &values = batch.values();
    QHash<QString, qsizetype> lastOf; // of each identifier in `fresh`, when one can be named twice or gone
    if (!batch.ascending() || !gone.isEmpty()) {
        lastOf.reserve(fresh.size());
        for (qsizetype i = 0; i < fresh.size(); ++i)
            lastOf.insert(fresh.at(i).identifier, i);
    }
    struct Step
    {
        sqlite3_int64 row;
        qsizetype item; // in `fresh`; -1 to remove the row
        HashtagValues old; // as the row holds them
    };
    std::vector<Step> steps;
    std::vector<std::pair<sqlite3_int64, qsizetype>> added; // new rows and their items
    // The row of an identifier with its texts, 0 when none is held; false when the lookup failed.
    auto rowOf = [&db](const QByteArray &identifier, sqlite3_int64 &row, HashtagValues &old) {
        db.find.bind(1, identifier);
        const int rc = db.find.step();
        row = 0;
        if (rc == SQLITE_ROW) {
            row = sqlite3_column_int64(db.find.st, 0);
            old[0] = identifier;
            for (int c = 1; c < 5; ++c)
                old[size_t(c)] = QByteArray(reinterpret_cast<const char *>(sqlite3_column_blob(db.find.st, c)),
                                            sqlite3_column_bytes(db.find.st, c));
        }
        db.find.reset();
        return rc == SQLITE_ROW || rc == SQLITE_DONE;
    };
    for (const QString &id : gone) {
        if (lastOf.contains(id))
            continue; // replaced below
        Step step{0, -1, {}};
        if (!rowOf(id.toUtf8(), step.row, step.old))
            return false;
        if (step.row != 0)
            steps.push_back(std::move(step));
    }
    // Whether the item before was held already: a refresh's items mostly are, and then looking
    // an item up first spares the insert that would find it held. A pass of new items inserts.
    bool lastHeld = false;
    for (qsizetype i = 0; i < fresh.size(); ++i) {
        if (!lastOf.isEmpty() && lastOf.value(fresh.at(i).identifier) != i)
            continue;
        const HashtagValues &v = values[size_t(i)];
        if (lastHeld) {
            Step step{0, i, {}};
            if (!rowOf(v[0], step.row, step.old))
                return false;
            if (step.row != 0) {
                if (step.old != v)
                    steps.push_back(std::move(step));
                continue;
            }
            lastHeld = false;
        }
        for (int c = 0; c < 5; ++c)
            db.addRow.bind(c + 1, v[size_t(c)]);
        const bool stepped = db.addRow.step() == SQLITE_DONE;
        db.addRow.reset();
        if (!stepped)
            return false;
        if (sqlite3_changes(db.handle) == 1) {
            added.emplace_back(sqlite3_last_insert_rowid(db.handle), i);
            continue;
        }
        lastHeld = true;
        Step step{0, i, {}};
        if (!rowOf(v[0], step.row, step.old) || step.row == 0)
            return false;
        if (step.old != v)
            steps.push_back(std::move(step));
    }
    std::sort(steps.begin(), steps.end(), [](const Step &a, const Step &b) { return a.row < b.row; });
    // An identifier removed twice is one step.
    steps.erase(std::unique(steps.begin(), steps.end(), [](const Step &a, const Step &b) { return a.row == b.row; }),
                steps.end());
    for (const Step &step : steps) {
        if (!replaceIndexedRow(db.mainTable(), step.row, step.old, step.item < 0 ? nullptr : &values[size_t(step.item)]))
            return false;
    }
    for (const auto &[row, i] : added) {
        if (!runWithRow(db.indexRow, row, values[size_t(i)]))
            return false;
    }
    return true;
}

// The texts of columns `from`.. of a row, identifier first.
EncodedHashtagItems::Values rowValues(sqlite3_stmt *st, const QByteArray &identifier, int from)
{
    EncodedHashtagItems::Values v;
    v[0] = identifier;
    for (int c = 1; c < 5; ++c)
        v[size_t(c)] = QByteArray(reinterpret_cast<const char *>(sqlite3_column_blob(st, from + c - 1)),
                                  sqlite3_column_bytes(st, from + c - 1));
    return v;
}

// A digest of an item's texts past its identifier (domain, title, keywords, description): items
// with different ones differ; equal ones are compared in full.
size_t textsDigest(const std::array<QByteArrayView, 4> &texts)
{
    size_t digest = 0;
    for (const QByteArrayView text : texts)
        digest = qHash(text, digest ^ size_t(text.size()));
    return digest;
}

size_t textsDigest(const EncodedHashtagItems::Values &v)
{
    return textsDigest(std::array<QByteArrayView, 4>{v[1], v[2], v[3], v[4]});
}

// The words the full-text table counts in an item's indexed texts (title, keywords,
// description).
int wordsOf(const Fts5HashtagIndex::Db &db, const EncodedHashtagItems::Values &v)
{
    int words = 0;
    for (int c = 2; c < 5; ++c)
        words += db.wordsIn(v[size_t(c)].constData(), int(v[size_t(c)].size()));
    return words;
}

Fts5HashtagIndex::Db::MainRow mainRowOf(const Fts5HashtagIndex::Db &db, sqlite3_int64 row,
                                        const EncodedHashtagItems::Values &v)
{
    return {row, textsDigest(v), wordsOf(db, v), false};
}

// Reads every main row of the file by identifier through `handle`, inside a transaction the
// caller holds open, their words counted by `words`; false when the read failed.
bool readMainRows(sqlite3 *handle, const WordCounter &words, QHash<QByteArray, Fts5HashtagIndex::Db::MainRow> &rows)
{
    rows = {};
    // The stale rows apart: a few, where a join would look each main row up among them.
    QSet<sqlite3_int64> stale;
    {
        HashtagStatement st(handle, "select id from hashtag_stale");
        int rc = st ? SQLITE_ROW : SQLITE_ERROR;
        while (st && (rc = st.step()) == SQLITE_ROW)
            stale.insert(sqlite3_column_int64(st.st, 0));
        if (rc != SQLITE_DONE)
            return false;
    }
    HashtagStatement count(handle, "select count(*) from hashtag_rows");
    if (!count || count.step() != SQLITE_ROW)
        return false;
    rows.reserve(qsizetype(sqlite3_column_int64(count.st, 0)));
    HashtagStatement st(handle, "select id, identifier, domain, title, keywords, description from hashtag_rows");
    if (!st)
        return false;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        const sqlite3_int64 row = sqlite3_column_int64(st.st, 0);
        std::array<QByteArrayView, 4> texts;
        int counted = 0;
        for (int c = 2; c < 6; ++c) {
            const char *bytes = static_cast<const char *>(sqlite3_column_blob(st.st, c));
            const int size = sqlite3_column_bytes(st.st, c);
            texts[size_t(c - 2)] = QByteArrayView(bytes, size);
            if (c > 2)
                counted += words.count(bytes, size);
        }
        rows.insert(QByteArray(static_cast<const char *>(sqlite3_column_blob(st.st, 1)), sqlite3_column_bytes(st.st, 1)),
                    {row, textsDigest(texts), counted, stale.contains(row)});
    }
    if (rc != SQLITE_DONE) {
        rows = {};
        return false;
    }
    return true;
}

// Reads every main row into db.mainRows inside an open transaction, unless they are known;
// false when the read failed. A writer reads them apart from the index's lock first (see
// Fts5HashtagIndex::readMainRowsAside()): this read under the lock is for a file that other
// connections keep writing meanwhile.
bool knowMainRows(Fts5HashtagIndex::Db &db)
{
    if (db.mainKnown)
        return true;
    db.mainKnown = readMainRows(db.handle, db.words, db.mainRows);
    return db.mainKnown;
}

// Writes a small change inside an open transaction without touching the main tables' rows of
// the items it replaces or removes: those rows are listed as stale (with the words they hold,
// for the searches' statistics), and the new texts go to the side tables, a small full-text
// table of recent items, each keeping the place (the main row id) it takes in the main tables.
// A rewritten row of a large table is a page of its own written to the log, twice over (the
// row and its size in the full-text table), where the side tables' rows are appended to a few
// pages. Items not held anywhere are appended to the main tables.
bool writeSideItems(Fts5HashtagIndex::Db &db, const QStringList &gone, const EncodedHashtagItems &batch, bool &aside)
{
    using HashtagValues = EncodedHashtagItems::Values;
    const QList<HashtagItem> &fresh = batch.items();
    const std::vector<HashtagValues> &values = batch.values();
    if (!knowMainRows(db))
        return false;
    // The side table's identifiers, read once for the changes after this one: a small table
    // (merged once the writes pause), where each item of each change was looked up.
    if (!db.recentKnown) {
        db.recentIds.clear();
        HashtagStatement st(db.handle, "select identifier from hashtag_recent_rows");
        int rc = st ? SQLITE_ROW : SQLITE_ERROR;
        while (st && (rc = st.step()) == SQLITE_ROW)
            db.recentIds.insert(QByteArray(static_cast<const char *>(sqlite3_column_blob(st.st, 0)),
                                           sqlite3_column_bytes(st.st, 0)));
        if (rc != SQLITE_DONE) {
            db.recentIds.clear();
            return false;
        }
        db.recentKnown = true;
    }
    QHash<QString, qsizetype> lastOf;
    lastOf.reserve(fresh.size());
    for (qsizetype i = 0; i < fresh.size(); ++i)
        lastOf.insert(fresh.at(i).identifier, i);
    // Where an identifier's item is held: the side table's row, the main table's live row, or a
    // stale main row only (its item removed). A side row's texts are kept, as it is rewritten
    // by them; of a main row only what db.mainRows knows is needed, and its texts are read to
    // be compared with the new ones only when their digests are equal.
    struct Held
    {
        enum { None, Recent, Main, Removed } where = None;
        sqlite3_int64 row = 0, place = 0;
        HashtagValues old; // Recent
        bool same = false; // Main: its texts are those of `fresh`
        int words = 0;     // Main, unless same: the words of its texts
    };
    // The texts of columns from to from + 3 of the row `st` stepped to (domain, title, keywords,
    // description) are those of v.
    const auto sameTexts = [](sqlite3_stmt *st, int from, const HashtagValues &v) {
        for (int c = 1; c < 5; ++c) {
            const void *bytes = sqlite3_column_blob(st, from + c - 1);
            const int size = sqlite3_column_bytes(st, from + c - 1);
            const QByteArray &text = v[size_t(c)];
            if (size != text.size() || (size > 0 && std::memcmp(bytes, text.constData(), size_t(size)) != 0))
                return false;
        }
        return true;
    };
    // `fresh`: the texts the item is to take, when it is to stay.
    auto lookUp = [&db, &sameTexts](const QByteArray &identifier, Held &h, const HashtagValues *fresh) {
        h = Held{};
        int rc;
        if (!db.recentKnown || db.recentIds.contains(identifier)) {
            db.findRecent.bind(1, identifier);
            rc = db.findRecent.step();
            if (rc == SQLITE_ROW) {
                h = Held{Held::Recent, sqlite3_column_int64(db.findRecent.st, 0),
                         sqlite3_column_int64(db.findRecent.st, 1), rowValues(db.findRecent.st, identifier, 2)};
            }
            db.findRecent.reset();
            if (rc != SQLITE_DONE)
                return rc == SQLITE_ROW;
        }
        const auto held = db.mainRows.constFind(identifier);
        if (held == db.mainRows.cend())
            return true;
        h.row = h.place = held->row;
        h.where = held->stale ? Held::Removed : Held::Main;
        if (h.where == Held::Main && fresh && held->digest == textsDigest(*fresh)) {
            sqlite3_bind_int64(db.findById.st, 1, held->row);
            rc = db.findById.step();
            h.same = rc == SQLITE_ROW && sameTexts(db.findById.st, 1, *fresh);
            db.findById.reset();
            if (rc != SQLITE_ROW)
                return false; // not the row that was known
        }
        if (h.where == Held::Main && !h.same)
            h.words = held->words;
        return true;
    };
    sqlite3_int64 next = 0; // the next new place, above every main row and place
    auto nextPlace = [&db, &next]() {
        if (next == 0) {
            next = db.nextRow.step() == SQLITE_ROW ? sqlite3_column_int64(db.nextRow.st, 0) : 0;
            db.nextRow.reset();
        }
        return next ? next++ : 0;
    };
    struct RecentStep
    {
        sqlite3_int64 row;   // the side row; 0 for a new one
        qsizetype item;      // in `fresh`; -1 to remove the row
        sqlite3_int64 place;
        HashtagValues old;   // as the side row holds them
    };
    std::vector<RecentStep> steps;
    std::vector<std::pair<sqlite3_int64, int>> stale; // main rows and their words
    std::vector<QByteArray> staleIds;                 // their identifiers
    std::vector<std::pair<sqlite3_int64, qsizetype>> added; // new main rows and their items
    Held h;
    QSet<QString> removed; // an identifier removed twice is one step
    for (const QString &id : gone) {
        if (lastOf.contains(id) || removed.contains(id))
            continue; // replaced below, or removed already
        removed.insert(id);
        if (!lookUp(id.toUtf8(), h, nullptr))
            return false;
        if (h.where == Held::Recent) {
            steps.push_back({h.row, -1, h.place, std::move(h.old)});
        } else if (h.where == Held::Main) {
            stale.emplace_back(h.row, h.words);
            staleIds.push_back(id.toUtf8());
        }
    }
    for (qsizetype i = 0; i < fresh.size(); ++i) {
        if (lastOf.value(fresh.at(i).identifier) != i)
            continue;
        const HashtagValues &v = values[size_t(i)];
        if (!lookUp(v[0], h, &v))
            return false;
        switch (h.where) {
        case Held::Recent:
            if (h.old != v)
                steps.push_back({h.row, i, h.place, std::move(h.old)});
            break;
        case Held::Main:
            if (!h.same) {
                stale.emplace_back(h.row, h.words);
                staleIds.push_back(v[0]);
                steps.push_back({0, i, h.row, {}});
            }
            break;
        case Held::Removed:
            steps.push_back({0, i, nextPlace(), {}});
            break;
        case Held::None:
            added.emplace_back(nextPlace(), i);
            break;
        }
    }
    aside = !stale.empty() || !steps.empty();
    std::sort(stale.begin(), stale.end());
    for (const auto &[row, words] : stale) {
        sqlite3_bind_int64(db.addStale.st, 1, row);
        sqlite3_bind_int(db.addStale.st, 2, words);
        const bool listed = db.addStale.step() == SQLITE_DONE;
        db.addStale.reset();
        if (!listed)
            return false;
    }
    for (const QByteArray &id : staleIds)
        db.mainRows[id].stale = true;
    // The side rows held already in their order, then the new ones in the order they come, so
    // the full-text table takes its rows in order (see writeHashtagItems()).
    std::stable_sort(steps.begin(), steps.end(), [](const RecentStep &a, const RecentStep &b) {
        return (a.row == 0 ? 1 : 0) < (b.row == 0 ? 1 : 0) || (a.row != 0 && b.row != 0 && a.row < b.row);
    });
    for (const RecentStep &step : steps) {
        if (step.row != 0) {
            if (!replaceIndexedRow(db.recentRows(), step.row, step.old,
                                   step.item < 0 ? nullptr : &values[size_t(step.item)]))
                return false;
            if (step.item < 0)
                db.recentIds.remove(step.old[0]);
            continue;
        }
        const HashtagValues &v = values[size_t(step.item)];
        if (step.place == 0 || !runWithRow(db.addRecent, step.place, v)
            || !runWithRow(db.indexRecent, sqlite3_last_insert_rowid(db.handle), v))
            return false;
        db.recentIds.insert(v[0]);
    }
    for (const auto &[row, i] : added) {
        const HashtagValues &v = values[size_t(i)];
        if (row == 0 || !runWithRow(db.addRowAt, row, v) || !runWithRow(db.indexRow, row, v))
            return false;
        db.mainRows.insert(v[0], mainRowOf(db, row, v));
    }
    return true;
}

// Moves the side tables' items into the main tables inside an open transaction: each stale
// row is unindexed and then takes the texts of the side row with its place, or is removed;
// side rows with places of their own become new main rows. The main tables then hold what
// they would hold had every change been written into them, each item at its place.
bool mergeSideItems(Fts5HashtagIndex::Db &db)
{
    using HashtagValues = EncodedHashtagItems::Values;
    std::vector<sqlite3_int64> stale;
    {
        HashtagStatement st(db.handle, "select id from hashtag_stale order by id");
        if (!st)
            return false;
        int rc;
        while ((rc = st.step()) == SQLITE_ROW)
            stale.push_back(sqlite3_column_int64(st.st, 0));
        if (rc != SQLITE_DONE)
            return false;
    }
    std::vector<std::pair<sqlite3_int64, HashtagValues>> recent; // by place
    {
        HashtagStatement st(db.handle, "select place, identifier, domain, title, keywords, description"
                                       " from hashtag_recent_rows order by place");
        if (!st)
            return false;
        int rc;
        while ((rc = st.step()) == SQLITE_ROW)
            recent.emplace_back(sqlite3_column_int64(st.st, 0),
                                rowValues(st.st,
                                          QByteArray(reinterpret_cast<const char *>(sqlite3_column_blob(st.st, 1)),
                                                     sqlite3_column_bytes(st.st, 1)),
                                          2));
        if (rc != SQLITE_DONE)
            return false;
    }
    if (stale.empty() && recent.empty()) {
        db.recentIds.clear();
        db.recentKnown = true;
        return true;
    }
    // The known main rows follow: a side row's item is held at its place, a removed row's is
    // not held (an identifier's new place may already be known, its old row not).
    const auto place = [&db](sqlite3_int64 row, const HashtagValues &v) {
        if (db.mainKnown)
            db.mainRows.insert(v[0], mainRowOf(db, row, v));
    };
    const auto forget = [&db](sqlite3_int64 row, const QByteArray &identifier) {
        if (const auto it = db.mainRows.find(identifier); it != db.mainRows.end() && it->row == row)
            db.mainRows.erase(it);
    };
    const auto addRow = [&db, &place](sqlite3_int64 row, const HashtagValues &v) {
        if (!runWithRow(db.addRowAt, row, v) || !runWithRow(db.indexRow, row, v))
            return false;
        place(row, v);
        return true;
    };
    size_t r = 0;
    for (const sqlite3_int64 row : stale) {
        // Side rows of new places below this row come first, in the order of the rows.
        for (; r < recent.size() && recent[r].first < row; ++r) {
            if (!addRow(recent[r].first, recent[r].second))
                return false;
        }
        sqlite3_bind_int64(db.findById.st, 1, row);
        const int rc = db.findById.step();
        HashtagValues old;
        if (rc == SQLITE_ROW)
            old = rowValues(db.findById.st,
                            QByteArray(reinterpret_cast<const char *>(sqlite3_column_blob(db.findById.st, 0)),
                                       sqlite3_column_bytes(db.findById.st, 0)),
                            1);
        db.findById.reset();
        if (rc != SQLITE_ROW)
            return false;
        const bool taken = r < recent.size() && recent[r].first == row;
        if (!replaceIndexedRow(db.mainTable(), row, old, taken ? &recent[r].second : nullptr))
            return false;
        forget(row, old[0]);
        if (taken)
            place(row, recent[r++].second);
    }
    for (; r < recent.size(); ++r) {
        if (!addRow(recent[r].first, recent[r].second))
            return false;
    }
    if (!execHashtagSql(db.handle, "insert into hashtag_recent(hashtag_recent) values ('delete-all');"
                                   "delete from hashtag_recent_rows; delete from hashtag_stale"))
        return false;
    db.recentIds.clear();
    db.recentKnown = true;
    return true;
}

// The number of stale main rows, -1 when it cannot be read.
qsizetype staleRows(Fts5HashtagIndex::Db &db)
{
    const qsizetype count = db.countStale.step() == SQLITE_ROW ? qsizetype(sqlite3_column_int64(db.countStale.st, 0)) : -1;
    db.countStale.reset();
    return count;
}

} // namespace

namespace {

// The rank of a row among the live items, by the BM25 formula with its usual constants
// (k1 = 1.2, b = 0.75, every column weighing 1): as SQLite's bm25() ranks the rows of one
// table, but from statistics of every live item given as arguments, since the main table still
// counts its stale rows and the side table only its own: the number of items, their words, and
// for each phrase of the query how many items it matches. The arguments of a phrase that has no
// words (which the query leaves out) are not given.
void liveBm25(const Fts5ExtensionApi *api, Fts5Context *fts, sqlite3_context *context, int count, sqlite3_value **args)
{
    const int phrases = api->xPhraseCount(fts);
    if (count != phrases + 2) {
        sqlite3_result_error(context, "live_bm25: one count per phrase", -1);
        return;
    }
    const double rows = double(sqlite3_value_int64(args[0]));
    const double averageWords = double(sqlite3_value_int64(args[1])) / rows;
    std::vector<double> frequency(size_t(phrases), 0.0);
    int instances = 0;
    int rc = api->xInstCount(fts, &instances);
    for (int i = 0; rc == SQLITE_OK && i < instances; ++i) {
        int phrase = 0, column = 0, offset = 0;
        rc = api->xInst(fts, i, &phrase, &column, &offset);
        if (rc == SQLITE_OK && phrase >= 0 && phrase < phrases)
            frequency[size_t(phrase)] += 1.0;
    }
    int words = 0;
    if (rc == SQLITE_OK)
        rc = api->xColumnSize(fts, -1, &words);
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(context, rc);
        return;
    }
    constexpr double k1 = 1.2, b = 0.75;
    const double length = double(words);
    double score = 0.0;
    for (int i = 0; i < phrases; ++i) {
        const double hits = double(sqlite3_value_int64(args[2 + i]));
        double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
        if (idf <= 0.0)
            idf = 1e-6;
        score += idf * ((frequency[size_t(i)] * (k1 + 1.0)) / (frequency[size_t(i)] + k1 * (1 - b + b * length / averageWords)));
    }
    sqlite3_result_double(context, -1.0 * score);
}

// A table's own statistics, from any of its rows: live_total(table, 0) its rows, 1 its words.
void liveTotal(const Fts5ExtensionApi *api, Fts5Context *fts, sqlite3_context *context, int count, sqlite3_value **args)
{
    sqlite3_int64 total = 0;
    const int rc = count != 1                           ? SQLITE_MISUSE
                   : sqlite3_value_int(args[0]) == 0 ? api->xRowCount(fts, &total)
                                                       : api->xColumnTotalSize(fts, -1, &total);
    if (rc != SQLITE_OK)
        sqlite3_result_error_code(context, rc);
    else
        sqlite3_result_int64(context, total);
}

bool registerSearchFunctions(Fts5HashtagIndex::Db &db)
{
    if (!db.words.make(db.handle))
        return false;
    fts5_api *api = db.words.api();
    return api->xCreateFunction(api, "live_bm25", nullptr, &liveBm25, nullptr) == SQLITE_OK
           && api->xCreateFunction(api, "live_total", nullptr, &liveTotal, nullptr) == SQLITE_OK;
}

} // namespace

// A connection of the index's file beside its own, which reads the main rows for the copy a
// small change looks its items up in: a read of every row of a large index takes a while, and
// the index's connection is shared under one lock by every search and write.
struct Fts5HashtagIndex::RowReader
{
    QMutex lock; // one read at a time; the connection and the hook are used under it
    sqlite3 *handle = nullptr;
    WordCounter words;
    std::function<void()> hook;
    ~RowReader()
    {
        words.drop();
        sqlite3_close(handle);
    }
    bool open(const QString &path)
    {
        if (handle)
            return true;
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                            nullptr)
                != SQLITE_OK
            || !words.make(handle)) {
            sqlite3_close(handle);
            handle = nullptr;
            return false;
        }
        sqlite3_busy_timeout(handle, 5000);
        return true;
    }
    // The file's data version as this connection sees it: it moves whenever another connection
    // (the index's own among them) commits. -1 when it cannot be read.
    sqlite3_int64 version()
    {
        HashtagStatement st(handle, "pragma data_version");
        return st && st.step() == SQLITE_ROW ? sqlite3_column_int64(st.st, 0) : -1;
    }
};

namespace {

// The log is copied once no commit has come for a moment (at once when it has grown large), so
// a pass's batches are not slowed by copies between them, and the side tables are merged then.
store::LogCopier::Options logCopies()
{
    store::LogCopier::Options options;
    options.quiet = std::chrono::milliseconds(1000);
    return options;
}

} // namespace

Fts5HashtagIndex::Fts5HashtagIndex(QString path, qsizetype mostSideRows)
    : m_path(std::move(path))
    , m_mostSideRows(mostSideRows)
    , m_logCopier(std::make_unique<store::LogCopier>(QFile::encodeName(m_path), logCopies(),
                                                     [this] { quietWork(); }))
    , m_rows(std::make_unique<RowReader>())
{
    // A file made before is opened at once on the index's thread, which then reads its main rows
    // (see open()): the first use (a refresh after a start) finds them read.
    if (QFileInfo::exists(m_path))
        m_logCopier->runSoon([this] {
            QMutexLocker locker(&hashtagIndexLock());
            (void)open();
        });
}

void Fts5HashtagIndex::setMainRowsReadHook(std::function<void()> hook)
{
    QMutexLocker locker(&m_rows->lock);
    m_rows->hook = std::move(hook);
}

// Reads the main rows through the reader's connection in one read transaction, without the
// index's lock, and hands them to the index's connection unless a connection committed since
// the read began (what it read may be gone then); false when they were not handed over.
bool Fts5HashtagIndex::readMainRowsAside()
{
    QMutexLocker reading(&m_rows->lock);
    {
        QMutexLocker locker(&hashtagIndexLock());
        if (!m_db || m_db->mainKnown)
            return m_db != nullptr; // another writer's read came first
    }
    if (!m_rows->open(m_path))
        return false;
    QHash<QByteArray, Db::MainRow> rows; // let go after the lock below, when not handed over
    sqlite3 *handle = m_rows->handle;
    sqlite3_int64 version = -1;
    bool read = execHashtagSql(handle, "begin") && (version = m_rows->version()) >= 0;
    if (read && m_rows->hook)
        m_rows->hook();
    read = read && readMainRows(handle, m_rows->words, rows);
    execHashtagSql(handle, "commit");
    if (!read)
        return false;
    QMutexLocker locker(&hashtagIndexLock());
    if (!m_db || m_rows->version() != version)
        return false;
    if (m_db->mainKnown)
        return true;
    // A read ahead of the first change may come before any statement of the connection is made.
    if (!m_db->prepare())
        return false;
    // Another connection's commit before the read is in the rows; what the index's connection
    // knew of the side table from before it is not.
    m_db->followVersion();
    m_db->mainRows = std::move(rows);
    m_db->mainKnown = true;
    return true;
}

// On the index's thread before a copy of the log that waited for the writes to pause: the
// side tables are merged, and the main rows a large change dropped are read ahead right after
// the copy. A pass writes batch after batch, each one large, and a read between them would be
// dropped by the next: a copy made due sooner (by a long log, or asked for at once) leaves the
// read for the quiet moment that the pass's last change asked for. The first small change
// after the pass (the next refresh) finds the rows read.
void Fts5HashtagIndex::quietWork()
{
    (void)mergeSideTables();
    bool readAhead = false;
    {
        QMutexLocker locker(&hashtagIndexLock());
        if (m_db && m_db->readAheadDue
            && std::chrono::steady_clock::now() - m_db->lastLargeChange >= logCopies().quiet) {
            m_db->readAheadDue = false;
            readAhead = !m_db->mainKnown;
        }
    }
    if (readAhead)
        m_logCopier->runSoon([this] { (void)readMainRowsAside(); });
}

Fts5HashtagIndex::~Fts5HashtagIndex()
{
    // Its thread merges through the connection, which goes first.
    m_logCopier->stop();
}

void Fts5HashtagIndex::checkpointNow()
{
    m_logCopier->copyNow();
}

void Fts5HashtagIndex::holdLogCopies()
{
    m_logCopier->hold();
}

Result<void> Fts5HashtagIndex::open()
{
    if (m_db)
        return {};
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const bool existed = QFileInfo::exists(m_path);
    auto db = std::make_unique<Db>();
    // Without SQLite's own lock of the connection: every use of it holds hashtagIndexLock().
    if (sqlite3_open_v2(QFile::encodeName(m_path).constData(), &db->handle,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK)
        return Error(QStringLiteral("The hashtag index %1 cannot be opened: %2")
                         .arg(m_path, QString::fromUtf8(sqlite3_errmsg(db->handle))));
    sqlite3_busy_timeout(db->handle, 5000);
    // A derived index: a commit need not wait for the disk (the next pass indexes again what a
    // power loss took), and a search reads beside a pass that writes.
    execHashtagSql(db->handle, "pragma journal_mode = wal; pragma synchronous = normal");
    // The log is copied into the file by the index's own thread, not by the commit that
    // filled it (this takes the place of SQLite's copy at a commit).
    m_logCopier->attach(db->handle);
    // Items of every domain (hashtags, tags, notes, notebooks) with the identifiers they are
    // opened by: rows of a plain table, unique by identifier, that the full-text table indexes.
    // A file of an earlier build (the full-text table keeping the texts itself, and from the
    // second layout a key table beside it) gets its items moved into the rows once, the last of
    // an identifier named twice winning, and indexed again from them. From the third layout the
    // side tables (see write()) stand beside them; a file of the second gets them empty.
    int version = 0;
    bool hadItems = false;
    const bool begun = execHashtagSql(db->handle, "begin immediate");
    if (begun) {
        HashtagStatement v(db->handle, "pragma user_version");
        if (v && v.step() == SQLITE_ROW)
            version = sqlite3_column_int(v.st, 0);
        HashtagStatement t(db->handle, "select 1 from sqlite_master where name = 'hashtag_items'");
        hadItems = t && t.step() == SQLITE_ROW;
    }
    const bool ready =
        begun
        && (version >= 2
            || (execHashtagSql(db->handle,
                               "create table hashtag_rows(id integer primary key, identifier text not null unique,"
                               " domain text, title text, keywords text, description text)")
                && (!hadItems
                    || execHashtagSql(db->handle,
                                      "insert or replace into hashtag_rows(id, identifier, domain, title, keywords,"
                                      " description) select rowid, identifier, domain, title, keywords, description"
                                      " from hashtag_items where identifier is not null order by rowid;"
                                      "drop table hashtag_items; drop table if exists hashtag_keys"))
                && execHashtagSql(db->handle,
                                  "create virtual table hashtag_items using fts5(identifier unindexed,"
                                  " domain unindexed, title, keywords, description, content = 'hashtag_rows',"
                                  " content_rowid = 'id')")
                && (!hadItems
                    || execHashtagSql(db->handle, "insert into hashtag_items(hashtag_items) values ('rebuild')"))))
        && (version >= kHashtagIndexLayout
            || (execHashtagSql(db->handle,
                               "create table hashtag_recent_rows(id integer primary key, place integer not null,"
                               " identifier text not null unique, domain text, title text, keywords text,"
                               " description text);"
                               "create virtual table hashtag_recent using fts5(identifier unindexed, domain unindexed,"
                               " title, keywords, description, content = 'hashtag_recent_rows', content_rowid = 'id');"
                               "create table hashtag_stale(id integer primary key, tokens integer not null)")
                && execHashtagSql(db->handle, "pragma user_version = 3")))
        && execHashtagSql(db->handle, "commit");
    if (!ready) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(db->handle));
        execHashtagSql(db->handle, "rollback");
        return Error(QStringLiteral("The hashtag index %1 cannot be set up: %2").arg(m_path, message));
    }
    if (!registerSearchFunctions(*db))
        return Error(QStringLiteral("The hashtag index %1 cannot be set up: %2")
                         .arg(m_path, QString::fromUtf8(sqlite3_errmsg(db->handle))));
    m_db = std::move(db);
    // The first small change needs the main rows: read ahead on the index's thread, apart from
    // the lock, so that it finds them read instead of reading them first (100-400 ms over
    // 100,000 items). A file made here holds none.
    if (existed && m_mostSideRows > 0)
        m_logCopier->runSoon([this] { (void)readMainRowsAside(); });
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
    return write(gone, EncodedHashtagItems(fresh));
}

Result<void> Fts5HashtagIndex::indexEncoded(const EncodedHashtagItems &batch)
{
    return write({}, batch);
}

// A change of a few items goes to the side tables (see writeSideItems()), which searches read
// beside the main ones; the index's own thread merges them into the main tables once the writes
// pause, and a change too large for them is written into the main tables after merging them.
//
// A small change needs the copy of the main rows; when the connection has none, they are read
// apart from the lock (see readMainRowsAside()) and the change begins again. Only a file that
// other connections write through every such read has them read under the lock at last.
Result<void> Fts5HashtagIndex::write(const QStringList &gone, const EncodedHashtagItems &fresh)
{
    constexpr int kReadsAside = 3;
    for (int tries = 0;; ++tries) {
        QMutexLocker locker(&hashtagIndexLock());
        if (Result<void> opened = open(); !opened)
            return opened;
        if (gone.isEmpty() && fresh.items().isEmpty())
            return {};
        sqlite3 *db = m_db->handle;
        // One transaction: a failure leaves the index as it was.
        bool ok = m_db->prepare() && execHashtagSql(db, "begin") && m_db->followVersion();
        const qsizetype stale = ok ? staleRows(*m_db) : -1;
        const bool small = stale + gone.size() + fresh.items().size() <= m_mostSideRows;
        if (ok && stale >= 0 && small && !m_db->mainKnown && tries < kReadsAside) {
            execHashtagSql(db, "commit"); // nothing written yet
            locker.unlock();
            readMainRowsAside();
            continue;
        }
        bool aside = false;
        ok = ok && stale >= 0
             && (small ? writeSideItems(*m_db, gone, fresh, aside)
                       : mergeSideItems(*m_db) && writeHashtagItems(*m_db, gone, fresh))
             && execHashtagSql(db, "commit");
        if (!ok) {
            const QString message = QString::fromUtf8(sqlite3_errmsg(db));
            execHashtagSql(db, "rollback");
            m_db->forgetRows(); // what the transaction changed in the tables is undone
            return Error(message);
        }
        // A large change dropped the main rows: they are read ahead once the writes pause.
        const bool readAhead = !small && m_mostSideRows > 0;
        if (readAhead) {
            m_db->readAheadDue = true;
            m_db->lastLargeChange = std::chrono::steady_clock::now();
        }
        if (aside || readAhead)
            m_logCopier->workWhenQuiet();
        return {};
    }
}

Result<void> Fts5HashtagIndex::mergeSideTables()
{
    QMutexLocker locker(&hashtagIndexLock());
    if (Result<void> opened = open(); !opened)
        return opened;
    sqlite3 *db = m_db->handle;
    if (!m_db->prepare() || !execHashtagSql(db, "begin") || !m_db->followVersion() || !mergeSideItems(*m_db)
        || !execHashtagSql(db, "commit")) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(db));
        execHashtagSql(db, "rollback");
        m_db->forgetRows();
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
    // A side row holds an item's texts where it has one; a stale main row holds none.
    HashtagStatement recent(m_db->handle, "select identifier, domain, title, keywords, description"
                                          " from hashtag_recent_rows where identifier = ?");
    HashtagStatement q(m_db->handle, "select identifier, domain, title, keywords, description from hashtag_rows"
                                     " where identifier = ? and id not in (select id from hashtag_stale)");
    if (!q || !recent)
        return out;
    auto text = [](HashtagStatement &st, int column) {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st.st, column)));
    };
    for (const QString &id : identifiers) {
        const QByteArray key = id.toUtf8();
        for (HashtagStatement *st : {&recent, &q}) {
            st->bind(1, key);
            const bool found = st->step() == SQLITE_ROW;
            if (found)
                out << HashtagItem{text(*st, 0), text(*st, 1), text(*st, 2),
                                   text(*st, 3).split(QLatin1Char(' '), Qt::SkipEmptyParts), text(*st, 4)};
            st->reset();
            if (found)
                break;
        }
    }
    return out;
}

namespace {

// A count or total a statement answers in the first column of its row, and with `second` the
// one in the next column, read from the same step (0 without a row); false when it failed.
bool countOf(sqlite3 *db, const char *sql, const QByteArray &match, sqlite3_int64 &count,
             sqlite3_int64 *second = nullptr)
{
    HashtagStatement st(db, sql);
    if (!st)
        return false;
    if (!match.isNull())
        st.bind(1, match);
    const int rc = st.step();
    count = rc == SQLITE_ROW ? sqlite3_column_int64(st.st, 0) : 0;
    if (second)
        *second = rc == SQLITE_ROW ? sqlite3_column_int64(st.st, 1) : 0;
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

} // namespace

// The items of the main table that are not stale and those of the side table, ranked together
// as one table of all live items would rank them: by BM25 over the statistics of the live
// items, ties in the order of the items' places (the order of the main table's rows, which a
// merge keeps). The same ranking holds whether or not the side table is merged.
QStringList Fts5HashtagIndex::search(const QString &text, int limit)
{
    QMutexLocker locker(&hashtagIndexLock());
    QStringList words =
        text.split(QRegularExpression(QStringLiteral("[\\s#]+")), Qt::SkipEmptyParts);
    if (words.isEmpty() || limit <= 0 || !open())
        return {};
    const QStringList phrases = fts5::phrases(words, true);
    if (phrases.isEmpty())
        return {};
    const QByteArray match = phrases.join(QLatin1Char(' ')).toUtf8();
    sqlite3 *db = m_db->handle;
    // One read transaction, so every count and both tables are read at one moment.
    if (!execHashtagSql(db, "begin"))
        return {};
    struct EndRead
    {
        sqlite3 *db;
        ~EndRead() { execHashtagSql(db, "commit"); }
    } endRead{db};
    sqlite3_int64 side = 0;
    if (!countOf(db, "select exists(select 1 from hashtag_stale) or exists(select 1 from hashtag_recent_rows)", {},
                 side))
        return {};
    // Items and words: the main table's, less its stale rows', plus the side table's.
    sqlite3_int64 rows = 0, allWords = 0;
    if (!countOf(db, "select live_total(hashtag_items, 0), live_total(hashtag_items, 1) from hashtag_items limit 1",
                 {}, rows, &allWords))
        return {};
    if (side) {
        sqlite3_int64 staleRows = 0, staleWords = 0, recentRows = 0, recentWords = 0;
        if (!countOf(db, "select count(*), coalesce(sum(tokens), 0) from hashtag_stale", {}, staleRows, &staleWords)
            || !countOf(db,
                        "select live_total(hashtag_recent, 0), live_total(hashtag_recent, 1) from hashtag_recent"
                        " limit 1",
                        {}, recentRows, &recentWords))
            return {};
        rows += recentRows - staleRows;
        allWords += recentWords - staleWords;
    }
    // The items each phrase matches. A phrase matching none has no words (the query leaves it
    // out) or leaves the query without a match.
    QList<sqlite3_int64> hits;
    for (const QString &phrase : phrases) {
        const QByteArray one = phrase.toUtf8();
        sqlite3_int64 main = 0, stale = 0, recent = 0;
        if (!countOf(db, "select count(*) from hashtag_items where hashtag_items match ?", one, main)
            || (side
                && (!countOf(db,
                             "select count(*) from hashtag_items where hashtag_items match ?"
                             " and rowid in (select id from hashtag_stale)",
                             one, stale)
                    || !countOf(db, "select count(*) from hashtag_recent where hashtag_recent match ?", one, recent))))
            return {};
        if (main - stale + recent > 0)
            hits << main - stale + recent;
    }
    if (hits.isEmpty() || rows <= 0)
        return {};
    QByteArray statistics = "?2, ?3";
    for (qsizetype i = 0; i < hits.size(); ++i)
        statistics += ", ?" + QByteArray::number(i + 5);
    struct Found
    {
        double score;
        sqlite3_int64 place;
        QString identifier; // of a side item; a main item's is read once it is kept
    };
    std::vector<Found> found;
    auto run = [&](const QByteArray &sql, bool recent) {
        HashtagStatement st(db, sql.constData());
        if (!st)
            return false;
        st.bind(1, match);
        sqlite3_bind_int64(st.st, 2, rows);
        sqlite3_bind_int64(st.st, 3, allWords);
        sqlite3_bind_int(st.st, 4, limit);
        for (qsizetype i = 0; i < hits.size(); ++i)
            sqlite3_bind_int64(st.st, int(i + 5), hits.at(i));
        int rc;
        while ((rc = st.step()) == SQLITE_ROW)
            found.push_back({sqlite3_column_double(st.st, 1), sqlite3_column_int64(st.st, 0),
                             recent ? QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st.st, 2)))
                                    : QString()});
        return rc == SQLITE_DONE;
    };
    if (!run("select rowid, live_bm25(hashtag_items, " + statistics
                 + ") as score from hashtag_items where hashtag_items match ?1"
                   " and rowid not in (select id from hashtag_stale) order by score, rowid limit ?4",
             false)
        || (side
            && !run("select r.place, live_bm25(hashtag_recent, " + statistics
                        + ") as score, r.identifier from hashtag_recent join hashtag_recent_rows r"
                          " on r.id = hashtag_recent.rowid where hashtag_recent match ?1"
                          " order by score, r.place limit ?4",
                    true)))
        return {};
    std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
        return a.score != b.score ? a.score < b.score : a.place < b.place;
    });
    if (found.size() > size_t(limit))
        found.resize(size_t(limit));
    HashtagStatement identifier(db, "select identifier from hashtag_rows where id = ?");
    if (!identifier)
        return {};
    QStringList out;
    for (const Found &f : found) {
        if (!f.identifier.isNull()) {
            out << f.identifier;
            continue;
        }
        sqlite3_bind_int64(identifier.st, 1, f.place);
        if (identifier.step() == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(identifier.st, 0)));
        identifier.reset();
    }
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
