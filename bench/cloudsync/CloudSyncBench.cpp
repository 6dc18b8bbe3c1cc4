// SPDX-License-Identifier: AGPL-3.0-or-later
// The work a scheduling pass does before it uploads anything, beside raw SQLite reading the
// same columns in the same run, on 1,000 notebooks with 100,000 notes (100 each), every one
// cached as uploaded, 10 notebooks marked dirty.
//   Pass: the notebook candidates, then the local differences of each dirty notebook's notes.
//   Raw: the same rows read with sqlite3 (the notebooks' columns, the notes grouped by
//     notebook, the cached notebook names, then per dirty notebook its notes' three columns and
//     its cache rows' five), into the same sets.
// Target: pass/raw at most 1.5.
#include <cloudsync/CloudCache.h>
#include <cloudsync/CloudRecords.h>
#include <cloudsync/LocalDifferences.h>
#include <model/QlDataModel.h>
#include <model/QlSyncForms.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>
#include <platform/store/Store.h>

#include <QDir>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>

namespace {

// Both benchmarks read one generated data set, built on first use and then shared. Pass goes
// through the store context and the cache object, while Raw opens the same two database files
// read-only and runs its SQL on them. The fixture therefore has to save everything before either
// starts, and its values have to satisfy the conditions written into the raw queries. Both add up
// the changes they find, which gives the compiler a result it cannot discard.
constexpr int kNotebooks = 1000;
constexpr int kNotesEach = 100;
constexpr int kDirty = 10;
// One fixed instant serves as note date and as cached date, so untouched notes compare as equal.
const QDateTime kWhen = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);

QString topicId(int t) { return QStringLiteral("T%1").arg(t, 5, 10, QLatin1Char('0')); }

// The cache is opened with a raw pointer to `defaults`, which is declared before it and so would
// be destroyed after it.
struct Fixture
{
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<store::Context> db;
    std::unique_ptr<cloudsync::CloudCache> cache;
    QString dbPath;
    QString cachePath;
};

// The static pointer is initialised once, on the first call, and the object stays alive for the
// rest of the process. Callers ask for it before their timing loop, so building it is not
// measured.
Fixture &fixture()
{
    static Fixture *f = [] {
        auto *made = new Fixture;
        made->dbPath = made->dir.filePath(QStringLiteral("Corvanelles.sqlite"));
        auto store = store::Store::open(made->dbPath, QlDataModel::managedObjectModel());
        made->db = std::move(store::Context::create(store.value()).value());
        made->defaults = std::make_unique<UserDefaults>(made->dir.filePath(QStringLiteral("d.plist")));
        made->cache = std::move(cloudsync::CloudCache::open(made->dir.path(), made->defaults.get()).cache);
        made->cachePath = made->cache->path();
        // Every note has the same links text, so one checksum entry is computed here and reused.
        // The text must stay equal to the `mindlinks` value set below, or the cached sums would no
        // longer fit the notes.
        const QByteArray sums = cloudsync::CloudRecords::cacheJson(
            {{QStringLiteral("mindlinks"), qlonglong(QlSyncForms::valueChecksum(QStringLiteral("a|b")))}}, false);
        for (int t = 0; t < kNotebooks; ++t) {
            store::Record *topic = made->db->insertNewObject(QStringLiteral("Topic"));
            topic->setPrimitiveValue(QStringLiteral("topicid"), topicId(t));
            topic->setPrimitiveValue(QStringLiteral("localbookmd5"), QString(32, QLatin1Char('a')));
            topic->setPrimitiveValue(QStringLiteral("syncmode"), 0);
            // 1000 / 10 gives a step of 100, so T00000, T00100 and so on up to T00900 are dirty.
            // The step gives exactly `kDirty` notebooks only while `kDirty` divides `kNotebooks`.
            topic->setPrimitiveValue(QStringLiteral("syncdirty"), t % (kNotebooks / kDirty) == 0);
            // Distinct times give the queries ordered by last visit a definite order, with T00999
            // first.
            topic->setPrimitiveValue(QStringLiteral("lastvisit"), kWhen.addSecs(t));
            QlCloudRecord r;
            r.recordType = cloudsync::RecordType::Topic;
            r.recordName = topicId(t);
            made->cache->setRecord(r, {}, QStringLiteral("h"), {}, kWhen, r.recordName);
            for (int n = 0; n < kNotesEach; ++n) {
                const QString id = QStringLiteral("%1-N%2").arg(topicId(t)).arg(n);
                store::Record *note = made->db->insertNewObject(QStringLiteral("BookNote"));
                note->setPrimitiveValue(QStringLiteral("noteid"), id);
                note->setPrimitiveValue(QStringLiteral("topicid"), topicId(t));
                // Note 7 of each notebook is dated nine seconds after the date given to the cache,
                // so one note in a hundred differs. Ten dirty notebooks thus hold ten such notes.
                note->setPrimitiveValue(QStringLiteral("note_date"), n == 7 ? kWhen.addSecs(9) : kWhen);
                note->setPrimitiveValue(QStringLiteral("mindlinks"), QStringLiteral("a|b"));
                // `r` is reused from the notebook; type and name are both replaced before it is
                // stored again.
                r.recordType = cloudsync::RecordType::BookNote;
                r.recordName = id;
                made->cache->setRecord(r, topicId(t), QStringLiteral("h"), sums, kWhen, id);
            }
            // Saves and resets both contexts after every 100 notebooks, or 10,000 notes, to limit
            // what they hold in memory. Saving must come first, as a reset drops unsaved changes.
            // Nothing is saved after the loop, so `kNotebooks` has to stay a multiple of 100; the
            // last batch is written at t = 999.
            if (t % 100 == 99) {
                made->db->save();
                made->db->reset();
                made->cache->save();
                made->cache->context().reset();
            }
        }
        return made;
    }();
    return *f;
}

void Pass(benchmark::State &state)
{
    Fixture &f = fixture();
    qsizetype changed = 0;
    for (auto _ : state) {
        const auto topics = cloudsync::LocalDifferences::getLocalDiffernceTopics(*f.db, *f.cache, QString());
        // Only the dirty notebooks returned by the first step have their notes compared.
        for (const QString &id : topics->changeSet) {
            const auto diff = cloudsync::LocalDifferences::getLocalDiffernceForSync(*f.db, *f.cache, id);
            changed += diff->changeSet.size();
        }
        benchmark::DoNotOptimize(changed);
    }
    state.counters["dirty"] = double(kDirty);
}

// Runs one statement and calls `row` for each result row. A null `bind`, which `{}` gives, means
// the statement has no parameter. Column pointers are valid only until the next step, so `row`
// must copy what it keeps.
void rows(sqlite3 *db, const char *sql, const QByteArray &bind, const std::function<void(sqlite3_stmt *)> &row)
{
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (!bind.isNull())
        sqlite3_bind_text(stmt, 1, bind.constData(), int(bind.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        row(stmt);
    // Needed on each call: `sqlite3_close` refuses to close a connection that still has open
    // statements.
    sqlite3_finalize(stmt);
}

// Copies the column into a string of its own; an SQL NULL becomes a null QString.
QString text(sqlite3_stmt *s, int c)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, c)));
}

void Raw(benchmark::State &state)
{
    Fixture &f = fixture();
    sqlite3 *db = nullptr;
    sqlite3 *cache = nullptr;
    // Opened outside the loop, so connecting is not part of the measured time.
    sqlite3_open_v2(f.dbPath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_open_v2(f.cachePath.toUtf8().constData(), &cache, SQLITE_OPEN_READONLY, nullptr);
    qsizetype changed = 0;
    for (auto _ : state) {
        // Filled first, because the dirty query's callback looks each notebook up in it.
        QSet<QString> withNotes;
        rows(db, "SELECT topicid FROM BookNote GROUP BY topicid", {}, [&](sqlite3_stmt *s) { withNotes.insert(text(s, 0)); });
        QStringList dirty;
        rows(db, "SELECT topicid FROM Topic WHERE syncdirty = 1 AND localbookmd5 IS NOT NULL AND historydate IS NULL "
                 "ORDER BY lastvisit DESC", {}, [&](sqlite3_stmt *s) {
            const QString id = text(s, 0);
            if (withNotes.contains(id))
                dirty << id;
        });
        QStringList local;
        rows(db, "SELECT topicid FROM Topic WHERE (syncmode = 0 OR syncmode IS NULL) AND localbookmd5 IS NOT NULL "
                 "AND historydate IS NULL ORDER BY lastvisit DESC", {}, [&](sqlite3_stmt *s) { local << text(s, 0); });
        QSet<QString> cloud;
        rows(cache, "SELECT objid FROM CloudObject WHERE type = 'Topic' AND (publicdb = 0 OR publicdb IS NULL)", {},
             [&](sqlite3_stmt *s) { cloud.insert(text(s, 0)); });
        for (const QString &id : dirty) {
            // Both maps are per notebook and are filled before its cache rows are read, since the
            // comparison looks dates up by note id.
            QHash<QString, double> dates;
            QHash<QString, qint64> links;
            rows(db, "SELECT noteid, note_date, mindlinks FROM BookNote WHERE topicid = ?", id.toUtf8(), [&](sqlite3_stmt *s) {
                const QString note = text(s, 0);
                dates.insert(note, sqlite3_column_double(s, 1));
                links.insert(note, qint64(QlSyncForms::valueChecksum(text(s, 2))));
            });
            rows(cache, "SELECT objid, syncdate, ckjson, type, publicdb FROM CloudObject WHERE parentid = ?", id.toUtf8(),
                 [&](sqlite3_stmt *s) {
                // An id missing from `dates` yields 0, so a cache row without a local note counts
                // as changed unless its date is 0 too.
                if (dates.value(text(s, 0)) != sqlite3_column_double(s, 1))
                    ++changed;
            });
        }
        benchmark::DoNotOptimize(changed);
        benchmark::DoNotOptimize(cloud);
    }
    sqlite3_close(db);
    sqlite3_close(cache);
}

// No iteration count is set, so the library chooses one and may call each function several times;
// the shared fixture keeps that from rebuilding the data.
BENCHMARK(Pass)->Unit(benchmark::kMillisecond);
BENCHMARK(Raw)->Unit(benchmark::kMillisecond);

} // namespace
