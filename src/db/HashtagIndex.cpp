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
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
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

EncodedHashtagItems::EncodedHashtagItems(QList<HashtagItem> items)
    : m_items(std::move(items))
{
    m_values.reserve(size_t(m_items.size()));
    for (const HashtagItem &item : std::as_const(m_items)) {
        m_values.push_back({item.identifier.toUtf8(), item.domain.toUtf8(), item.title.toUtf8(),
                            item.keywords.join(QLatin1Char(' ')).toUtf8(), item.contentDescription.toUtf8()});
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
    // The text must outlive the step: the statements of an update bind values kept until then.
    void bind(int i, const QByteArray &text) { sqlite3_bind_text(st, i, text.constData(), int(text.size()), SQLITE_STATIC); }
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
    CachedHashtagStatement find, addRow, setRow, dropRow, indexRow, unindexRow;
    bool prepared = false;
    bool prepare()
    {
        if (prepared)
            return true;
        auto make = [this](CachedHashtagStatement &s, const char *sql) {
            return sqlite3_prepare_v3(handle, sql, -1, SQLITE_PREPARE_PERSISTENT, &s.st, nullptr) == SQLITE_OK;
        };
        prepared =
            make(find, "select id, domain, title, keywords, description from hashtag_rows where identifier = ?")
            && make(addRow, "insert into hashtag_rows(identifier, domain, title, keywords, description)"
                            " values (?, ?, ?, ?, ?) on conflict(identifier) do nothing")
            && make(setRow, "update hashtag_rows set domain = ?, title = ?, keywords = ?, description = ? where id = ?")
            && make(dropRow, "delete from hashtag_rows where id = ?")
            && make(indexRow, "insert into hashtag_items(rowid, identifier, domain, title, keywords, description)"
                              " values (?, ?, ?, ?, ?, ?)")
            && make(unindexRow, "insert into hashtag_items(hashtag_items, rowid, identifier, domain, title, keywords,"
                                " description) values ('delete', ?, ?, ?, ?, ?, ?)");
        return prepared;
    }
    ~Db()
    {
        for (CachedHashtagStatement *s : {&find, &addRow, &setRow, &dropRow, &indexRow, &unindexRow})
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

// The layout of the index file, kept in its user version.
constexpr int kHashtagIndexLayout = 2;

bool execHashtagSql(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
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
    auto run = [&db](CachedHashtagStatement &st, sqlite3_int64 row, const HashtagValues &v) {
        sqlite3_bind_int64(st.st, 1, row);
        for (int c = 0; c < 5; ++c)
            st.bind(c + 2, v[size_t(c)]);
        const bool done = st.step() == SQLITE_DONE;
        st.reset();
        return done;
    };
    for (const Step &step : steps) {
        if (!run(db.unindexRow, step.row, step.old))
            return false;
        if (step.item < 0) {
            sqlite3_bind_int64(db.dropRow.st, 1, step.row);
            const bool dropped = db.dropRow.step() == SQLITE_DONE;
            db.dropRow.reset();
            if (!dropped)
                return false;
            continue;
        }
        const HashtagValues &v = values[size_t(step.item)];
        for (int c = 1; c < 5; ++c)
            db.setRow.bind(c, v[size_t(c)]);
        sqlite3_bind_int64(db.setRow.st, 5, step.row);
        const bool set = db.setRow.step() == SQLITE_DONE;
        db.setRow.reset();
        if (!set || !run(db.indexRow, step.row, v))
            return false;
    }
    for (const auto &[row, i] : added) {
        if (!run(db.indexRow, row, values[size_t(i)]))
            return false;
    }
    return true;
}

} // namespace

// Copies the write-ahead log into the index file on a thread of its own, through a connection
// of its own, once the log holds as many pages as SQLite would copy at a commit and no commit
// has come for a moment. The copy is passive: it takes no lock a commit or a search waits for,
// and what it does not reach stays in the log for the next one.
class Fts5HashtagIndex::Checkpointer
{
public:
    // The thread starts here rather than at the first large commit: from inside a commit (a
    // callback of SQLite's C code) a failure to start it could not be reported.
    explicit Checkpointer(QString path)
        : m_path(QFile::encodeName(path))
        , m_thread([this] { run(); })
    {}
    ~Checkpointer()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        sqlite3_close(m_db);
    }
    // After each commit of the index's connection, with the pages the log holds then.
    static int committed(void *self, sqlite3 *db, const char *, int pages)
    {
        // A log this large means the thread cannot copy it (its connection would not open, or
        // readers held every copy back): the commit copies what it can, as SQLite's own
        // copy at a commit would, so the log cannot grow without bound.
        if (!static_cast<Checkpointer *>(self)->ask(pages))
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return SQLITE_OK;
    }
    void now()
    {
        std::unique_lock lock(m_mutex);
        m_held = false;
        if (m_waiting) {
            m_due = std::chrono::steady_clock::now();
            m_wake.notify_all();
        }
        m_done.wait(lock, [this] { return (!m_waiting && !m_running) || m_stop; });
    }
    void hold(bool held)
    {
        std::unique_lock lock(m_mutex);
        m_held = held;
        m_wake.notify_all();
        if (held)
            m_done.wait(lock, [this] { return !m_running || m_stop; });
    }

private:
    static constexpr int kPages = 1000;            // SQLite's own threshold for a copy
    static constexpr int kLargeLog = 10000;        // copied without waiting for a quiet moment
    static constexpr int kRunawayLog = 4 * kLargeLog;
    static constexpr std::chrono::milliseconds kQuiet{1000};

    // False when the commit is to copy the log itself.
    bool ask(int pages)
    {
        if (pages < kPages)
            return true;
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(m_mutex);
        if (pages >= kRunawayLog && !m_held)
            return false;
        m_due = pages >= kLargeLog ? now : now + kQuiet;
        m_waiting = true;
        m_wake.notify_all();
        return true;
    }
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            if (!m_waiting || m_held) {
                m_wake.wait(lock);
                continue;
            }
            if (std::chrono::steady_clock::now() < m_due) {
                m_wake.wait_until(lock, m_due); // a later commit moves the moment on
                continue;
            }
            m_waiting = false;
            m_running = true;
            lock.unlock();
            copy();
            lock.lock();
            m_running = false;
            m_done.notify_all();
        }
        m_done.notify_all();
    }
    void copy()
    {
        if (!m_db) {
            if (sqlite3_open_v2(m_path.constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
                sqlite3_close(m_db);
                m_db = nullptr;
                return;
            }
            // A read first, so the connection finds the log before it is asked to copy it.
            execHashtagSql(m_db, "pragma synchronous = normal; select count(*) from sqlite_master");
        }
        sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }

    const QByteArray m_path;
    sqlite3 *m_db = nullptr; // used on the thread alone
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::chrono::steady_clock::time_point m_due;
    bool m_waiting = false, m_running = false, m_stop = false, m_held = false;
    std::thread m_thread;
};

Fts5HashtagIndex::Fts5HashtagIndex(QString path)
    : m_path(std::move(path))
    , m_checkpointer(std::make_unique<Checkpointer>(m_path))
{}

Fts5HashtagIndex::~Fts5HashtagIndex() = default;

void Fts5HashtagIndex::checkpointNow()
{
    m_checkpointer->now();
}

void Fts5HashtagIndex::holdLogCopies()
{
    m_checkpointer->hold(true);
}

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
    // The log is copied into the file by the index's own thread, not by the commit that
    // filled it (this takes the place of SQLite's copy at a commit).
    sqlite3_wal_hook(db->handle, &Checkpointer::committed, m_checkpointer.get());
    // Items of every domain (hashtags, tags, notes, notebooks) with the identifiers they are
    // opened by: rows of a plain table, unique by identifier, that the full-text table indexes.
    // A file of an earlier build (the full-text table keeping the texts itself, and from the
    // second layout a key table beside it) gets its items moved into the rows once, the last of
    // an identifier named twice winning, and indexed again from them.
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
        && (version >= kHashtagIndexLayout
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
                    || execHashtagSql(db->handle, "insert into hashtag_items(hashtag_items) values ('rebuild')"))
                && execHashtagSql(db->handle, "pragma user_version = 2")))
        && execHashtagSql(db->handle, "commit");
    if (!ready) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(db->handle));
        execHashtagSql(db->handle, "rollback");
        return Error(QStringLiteral("The hashtag index %1 cannot be set up: %2").arg(m_path, message));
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
    return write(gone, EncodedHashtagItems(fresh));
}

Result<void> Fts5HashtagIndex::indexEncoded(const EncodedHashtagItems &batch)
{
    return write({}, batch);
}

Result<void> Fts5HashtagIndex::write(const QStringList &gone, const EncodedHashtagItems &fresh)
{
    QMutexLocker locker(&hashtagIndexLock());
    if (Result<void> opened = open(); !opened)
        return opened;
    if (gone.isEmpty() && fresh.items().isEmpty())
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
                       "select identifier, domain, title, keywords, description from hashtag_rows where identifier = ?");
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
