// SPDX-License-Identifier: AGPL-3.0-or-later
// The object store against raw SQLite on note-shaped rows (28 attributes, a comment list of
// three comments). Each X_store is read beside X_raw of the same run. Goals:
//   Insert (100,000 records, one save)            store/raw <= 2; the memory the save itself
//     adds above what is held when it starts (save_growth_MB) at most 4x raw's
//     (save_growth_vs_raw). peak_rss_MB also counts the 100,000 records the caller made.
//   InsertStreamed (100,000 records saved 1,000 at a time, each saved batch turned back into
//     faults, as the application's bulk copies do)   its peak resident memory (peak_rss_MB,
//     made, saved and held records included) at most 4x raw's peak (peak_vs_raw); also the
//     memory the whole insert adds (insert_growth_MB, mostly the 100,000 faults the identity
//     map keeps) beside raw's, which holds one row at a time (insert_growth_vs_raw).
//   FetchTopic (topic + flag mask, 500 of 100,000) store/raw <= 2
//   PageQuery (rows objectID/topicid/noteid)       under 1 ms per call
//   ContainsCD (folded search of notes_text)       reported; the raw side is an ASCII LIKE
#include <platform/foundation/Archive.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Model.h>
#include <platform/store/Record.h>
#include <platform/store/Store.h>

#include <QDateTime>
#include <QTemporaryDir>

#include <BenchMemory.h>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <random>
#include <vector>

using namespace store;

namespace {

// The fetch figures depend on this count together with kTopics: 100,000 rows make 1000 full rounds
// through the 100 topics, and every second round is masked. Changing either number changes the 500
// matches a topic yields and the page query's row count as well.
const int kRows = 100000;
const int kTopics = 100;   // 1000 notes each, half of them masked: 500 matches per topic

struct Attr { const char *name; AttributeType type; };
// One table drives the model, the raw SQL's column list and the choice of bind and read calls. A
// new attribute also needs an entry in rowValues: the raw insert looks values up by name, and a
// name missing there yields an invalid QVariant, which is bound as NULL.
const Attr kAttributes[] = {
    {"noteid", AttributeType::String},        {"topicid", AttributeType::String},
    {"bookmd5", AttributeType::String},       {"notetitle", AttributeType::String},
    {"notes_text", AttributeType::String},    {"excerpttext", AttributeType::String},
    {"highlight_text", AttributeType::String}, {"mindlinks", AttributeType::String},
    {"taglist", AttributeType::String},       {"hashtags", AttributeType::String},
    {"author", AttributeType::String},        {"evernoteid", AttributeType::String},
    {"groupnoteid", AttributeType::String},   {"startpos", AttributeType::String},
    {"endpos", AttributeType::String},        {"startpage", AttributeType::Integer32},
    {"endpage", AttributeType::Integer32},    {"zindex", AttributeType::Integer32},
    {"color", AttributeType::Integer32},      {"usn", AttributeType::Integer64},
    {"note_date", AttributeType::Date},       {"highlight_date", AttributeType::Date},
    {"historydate", AttributeType::Date},     {"visited", AttributeType::Boolean},
    {"currpageoff", AttributeType::Double},   {"notes", AttributeType::Transformable},
    {"highlights", AttributeType::Transformable}, {"highlight_pic", AttributeType::Transformable},
};

// Both sides of each comparison use a table made from this model, so the upkeep of the three
// indexes is paid by the raw insert as well as by the store's. The topicid index serves the topic
// fetch, the four-column one the page query.
std::shared_ptr<const Model> noteModel()
{
    auto model = std::make_shared<Model>(1);
    EntityDescription note(QStringLiteral("BookNote"));
    for (const Attr &a : kAttributes)
        note.addAttribute(QString::fromLatin1(a.name), a.type);
    note.addIndex({QStringLiteral("topicid")});
    // The page query reads its range and flag tests from the index and visits only the rows
    // it returns.
    note.addIndex({QStringLiteral("bookmd5"), QStringLiteral("startpage"), QStringLiteral("endpage"),
                   QStringLiteral("zindex")});
    note.addIndex({QStringLiteral("noteid")});
    model->addEntity(note);
    return model;
}

// The values of row i, by attribute name (deterministic).
QVariantMap rowValues(int i)
{
    static const QDateTime base = QDateTime::fromMSecsSinceEpoch(1600000000000LL, Qt::UTC);
    // The topic changes from row to row while the mask flag changes every kTopics rows, so each
    // topic gets masked and unmasked notes in equal parts. Row 107 has topic 7 and is masked (107
    // / 100 = 1, odd); row 207 has topic 7 and is not.
    const int topic = i % kTopics;
    QVariantList comments;
    for (int c = 0; c < 3; ++c)
        comments << QVariantMap{{QStringLiteral("text"), QStringLiteral("comment %1 on note %2").arg(c).arg(i)},
                                {QStringLiteral("type"), c},
                                {QStringLiteral("date"), base.addSecs(i + c)}};
    const bool masked = (i / kTopics) % 2 == 1;
    // The remainders decide what the page query finds. Row 5957 gives book md5-7 (5957 % 50),
    // startpage 119 (5957 / 50), endpage 121 (5957 % 3 = 2 more) and, being masked, zindex 16385.
    // Attributes set to QVariant() are there on purpose: they exercise the NULL path on both
    // sides.
    return {
        {"noteid", QStringLiteral("NOTE-%1").arg(i, 8, 10, QLatin1Char('0'))},
        {"topicid", QStringLiteral("TOPIC-%1").arg(topic)},
        {"bookmd5", QStringLiteral("md5-%1").arg(i % 50)},
        {"notetitle", QStringLiteral("Chapter %1 note").arg(i % 300)},
        {"notes_text", QStringLiteral("Über die Résumé-Frage, Abschnitt %1: Lorem ipsum dolor sit amet").arg(i)},
        {"excerpttext", QStringLiteral("excerpt text of note %1").arg(i)},
        {"highlight_text", QStringLiteral("highlighted words %1").arg(i % 977)},
        {"mindlinks", QStringLiteral("NOTE-%1|NOTE-%2").arg(i + 1).arg(i + 2)},
        {"taglist", QStringLiteral("tag%1").arg(i % 17)},
        {"hashtags", QStringLiteral("#study #t%1").arg(i % 13)},
        {"author", QStringLiteral("me")},
        {"evernoteid", QVariant()},
        {"groupnoteid", QVariant()},
        {"startpos", QStringLiteral("%1,12").arg(i % 40)},
        {"endpos", QStringLiteral("%1,80").arg(i % 40)},
        {"startpage", (i / 50) % 400},
        {"endpage", (i / 50) % 400 + (i % 3)},
        {"zindex", masked ? 16384 | 1 : 1},
        {"color", i % 8},
        {"usn", qint64(i)},
        {"note_date", base.addSecs(i)},
        {"highlight_date", base.addSecs(2 * i)},
        {"historydate", QVariant()},
        {"visited", i % 2 == 0},
        {"currpageoff", i * 0.5},
        {"notes", comments},
        {"highlights", QVariantList{QVariantMap{{QStringLiteral("page"), i % 400}}}},
        {"highlight_pic", QVariant()},
    };
}

// Peak resident memory of the process so far. Insert_raw runs first, so its figure is the
// baseline's peak and Insert_store's is the store's.
double peakRssMegabytes()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in KiB, so dividing by 1024 gives MiB: 512000 becomes 500.
    return usage.ru_maxrss / 1024.0;
}

// The parameter index counts from 1, whereas the column number readValue takes counts from 0. The
// encodings here must match what readValue expects for the same type, since the filled store is
// written through this function and read back through that one.
void bindValue(sqlite3_stmt *stmt, int index, AttributeType type, const QVariant &v)
{
    // Tested before the type, because the conversions below would turn a missing value into an
    // empty string or a zero instead of NULL.
    if (!v.isValid()) {
        sqlite3_bind_null(stmt, index);
        return;
    }
    switch (type) {
    case AttributeType::String: {
        const QByteArray u = v.toString().toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. The UTF-8 buffer dies at
        // the end of this case, before the statement is stepped, so SQLITE_STATIC would leave a
        // dangling pointer. The blob case below needs the copy for the same reason.
        sqlite3_bind_text(stmt, index, u.constData(), int(u.size()), SQLITE_TRANSIENT);
        break;
    }
    case AttributeType::Date:
        // Dates are stored as seconds since the epoch in a REAL column value, with milliseconds as
        // the fraction: 1600000000000 ms becomes 1600000000.0.
        sqlite3_bind_double(stmt, index, v.toDateTime().toMSecsSinceEpoch() / 1000.0);
        break;
    case AttributeType::Double:
        sqlite3_bind_double(stmt, index, v.toDouble());
        break;
    case AttributeType::Transformable: {
        const QByteArray b = Archive::encode(v);
        sqlite3_bind_blob(stmt, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        break;
    }
    // Booleans and both integer widths end here; true is bound as 1 and false as 0.
    default:
        sqlite3_bind_int64(stmt, index, v.toLongLong());
    }
}

QVariant readValue(sqlite3_stmt *stmt, int col, AttributeType type)
{
    // The column type is asked first, since SQLite's typed getters would answer 0 or a null
    // pointer for NULL, and SQLite leaves the type undefined once a getter has converted the
    // value. NULL becomes an invalid QVariant, the same form rowValues uses for a missing value.
    switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_NULL:
        return {};
    default:
        break;
    }
    switch (type) {
    case AttributeType::String:
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, col)),
                                 sqlite3_column_bytes(stmt, col));
    case AttributeType::Date:
        // The cast drops any fraction of a millisecond. The dates made by rowValues are whole
        // seconds, so multiplying by 1000 gives back the exact value.
        return QDateTime::fromMSecsSinceEpoch(qint64(sqlite3_column_double(stmt, col) * 1000.0), Qt::UTC);
    case AttributeType::Double:
        return sqlite3_column_double(stmt, col);
    // Kept apart from the integer default so that the result holds a bool and not a qint64.
    // Integer32 values do come back widened to qint64.
    case AttributeType::Boolean:
        return sqlite3_column_int64(stmt, col) != 0;
    // The raw side decodes the archive too, so the baseline of a fetch includes unpacking the
    // comment list. A blob that fails to decode yields an invalid QVariant and the row is still
    // returned.
    case AttributeType::Transformable:
        return Archive::decode(QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, col)),
                                          sqlite3_column_bytes(stmt, col)))
            .valueOr(QVariant());
    default:
        return qint64(sqlite3_column_int64(stmt, col));
    }
}

// Callers split this string again on the same ", " and use the position of a name as its column
// position. The INSERT and the SELECT list both come from here, so the separator and the order
// must stay the same for all of them. Sorted, author comes first and bookmd5 second.
QString sortedColumns()
{
    QStringList names;
    for (const Attr &a : kAttributes)
        names << QString::fromLatin1(a.name);
    names.sort();
    return names.join(QLatin1String(", "));
}

AttributeType typeOf(const QString &name)
{
    for (const Attr &a : kAttributes) {
        if (name == QLatin1String(a.name))
            return a.type;
    }
    // Reached only for a name outside kAttributes; names taken from sortedColumns are always found
    // above.
    return AttributeType::String;
}

// Raw inserts into a table made by the store (same schema, same indexes).
void rawInsert(const QString &path, int rows)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    // The setting belongs to this connection and comes before BEGIN, because SQLite refuses to
    // change it inside a transaction.
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    QStringList names = sortedColumns().split(QLatin1String(", "));
    QStringList marks(names.size(), QStringLiteral("?"));
    // The statement names the 28 attributes and one placeholder for each; _pk is left to the
    // table. Names and marks have equal length by construction, so placeholder c + 1 belongs to
    // names[c].
    const QByteArray sql = QStringLiteral("INSERT INTO BookNote (%1) VALUES (%2)")
                               .arg(names.join(QLatin1String(", ")), marks.join(QLatin1String(", ")))
                               .toUtf8();
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
    // One transaction holds all the rows, which matches the store's single save. Without it SQLite
    // would commit every INSERT separately, and the baseline would mostly measure commits.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < rows; ++i) {
        const QVariantMap values = rowValues(i);
        // sqlite3_reset keeps old bindings, so every parameter is bound on every pass, the missing
        // values as NULL. Skipping those would carry the previous row's value into this one.
        for (int c = 0; c < names.size(); ++c)
            bindValue(stmt, c + 1, typeOf(names[c]), values.value(names[c]));
        sqlite3_step(stmt);
        // A statement that has been stepped must be reset before its parameters can be bound again
        // for the next row.
        sqlite3_reset(stmt);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // The order matters: sqlite3_close refuses to close a connection that still has an unfinalized
    // statement.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

// Resident memory the save itself adds above what is held when it starts, in MiB.
double saveGrowthMb(const std::function<void()> &save)
{
    // Restarting the high-water mark first makes the reading on the next line the memory held
    // right now and not some earlier peak. If that is 400 MiB and the peak during the call reaches
    // 650, the answer is 250, even if the memory has been released again by the time the call
    // returns.
    benchmem::resetPeak();
    const double before = benchmem::peakResidentMb();
    save();
    return benchmem::peakResidentMb() - before;
}

// Insert_raw leaves its figures here for the store benchmarks that run after it, the last
// iteration winning. Zero means no raw figure exists, for example when a filter leaves Insert_raw
// out; the ratio counters are then omitted, which also avoids a division by zero.
double g_rawSaveGrowthMb = 0;
double g_rawPeakMb = 0;

// Makes all records first and measures memory growth around the save alone, although the caller's
// clock runs over both. The context is returned so that its records outlive the measurement and
// the caller can choose when to free them. saveGrowth is written unconditionally and must not be
// null.
std::unique_ptr<Context> storeInsert(const std::shared_ptr<Store> &s, int rows, double *saveGrowth)
{
    auto ctx = Context::create(s).value();
    const EntityDescription &e = *s->model().entity(QStringLiteral("BookNote"));
    for (int i = 0; i < rows; ++i) {
        const QVariantMap values = rowValues(i);
        Record *r = ctx->insertNewObject(e.name());
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            r->setPrimitiveValue(it.key(), it.value());
    }
    *saveGrowth = saveGrowthMb([&ctx] {
        if (!ctx->save().ok())
            std::fprintf(stderr, "save failed\n");
    });
    return ctx;
}

// The whole insert the way the application's bulk copies write many records: a save every
// kStreamBatch records, after which the saved ones go back to faults (the identity map keeps
// their ids, their values leave memory). Answers the memory the whole insert adds, in MiB.
constexpr int kStreamBatch = 1000;

double streamedInsertGrowthMb(const std::shared_ptr<Store> &s, int rows)
{
    auto ctx = Context::create(s).value();
    // Unlike storeInsert, the measured call includes making the records, because records and saves
    // alternate here. The context is created before it, and is destroyed only after the growth has
    // been computed.
    return saveGrowthMb([&ctx, rows] {
        std::vector<Record *> batch;
        batch.reserve(kStreamBatch);
        for (int i = 0; i < rows; ++i) {
            const QVariantMap values = rowValues(i);
            Record *r = ctx->insertNewObject(QStringLiteral("BookNote"));
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                r->setPrimitiveValue(it.key(), it.value());
            batch.push_back(r);
            // The second test saves a last batch that is not full. With 2500 rows the saves would
            // fall after rows 999, 1999 and 2499, the last one with 500 records; with 100,000 rows
            // both tests meet on the final row and there are 100 saves.
            if (int(batch.size()) == kStreamBatch || i == rows - 1) {
                if (!ctx->save().ok())
                    std::fprintf(stderr, "save failed\n");
                // This must follow the save: the records give up their values here, so the rows
                // have to be in the database by then. The pointers in the batch are not used again
                // after it is cleared.
                for (Record *saved : batch)
                    ctx->refreshObject(saved, false);
                batch.clear();
            }
        }
    });
}

QTemporaryDir &scratch()
{
    // Created on first use and removed with all its files when the process ends, so the databases
    // of every benchmark stay on disk until then.
    static QTemporaryDir dir;
    return dir;
}

// One filled store shared by the read benchmarks.
std::shared_ptr<Store> filledStore()
{
    // Filled once, by whichever read benchmark runs first, and each of them calls this before its
    // timed loop, so the filling is never timed. The directory object is complete before this one
    // is, hence destroyed after it: the store reference goes before the files do.
    static std::shared_ptr<Store> s = [] {
        const QString path = scratch().filePath(QStringLiteral("filled.sqlite"));
        // Opening comes first because it creates the table that rawInsert writes to. The rows then
        // go in through a second connection to the same file.
        auto opened = Store::open(path, noteModel()).value();
        rawInsert(path, kRows);
        return opened;
    }();
    return s;
}

void Insert_raw(benchmark::State &state)
{
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = scratch().filePath(QStringLiteral("raw-%1.sqlite").arg(round++));
        // Opened only to create the table, and the returned handle is dropped at the end of the
        // statement, outside the measured time. The round number gives each iteration a new file,
        // so each insert starts on an empty table.
        Store::open(path, noteModel()).value();   // same schema and indexes
        state.ResumeTiming();
        // The timed part covers building the row values, opening the connection, the inserts and
        // the commit. The store benchmarks also build their values inside the timed part, so that
        // cost stands on both sides.
        g_rawSaveGrowthMb = saveGrowthMb([&path] { rawInsert(path, kRows); });
        g_rawPeakMb = peakRssMegabytes();
        state.counters["peak_rss_MB"] = g_rawPeakMb;
        state.counters["save_growth_MB"] = g_rawSaveGrowthMb;
    }
}

void InsertStreamed_store(benchmark::State &state)
{
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = scratch().filePath(QStringLiteral("streamed-%1.sqlite").arg(round++));
        auto s = Store::open(path, noteModel()).value();
        state.ResumeTiming();
        const double growth = streamedInsertGrowthMb(s, kRows);
        // The high-water mark restarted with the insert: this is the insert's own peak.
        const double peak = benchmem::peakResidentMb();
        state.counters["peak_rss_MB"] = peak;
        if (g_rawPeakMb > 0)
            state.counters["peak_vs_raw"] = peak / g_rawPeakMb;
        state.counters["insert_growth_MB"] = growth;
        if (g_rawSaveGrowthMb > 0)
            state.counters["insert_growth_vs_raw"] = growth / g_rawSaveGrowthMb;
    }
}

void Insert_store(benchmark::State &state)
{
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = scratch().filePath(QStringLiteral("store-%1.sqlite").arg(round++));
        auto s = Store::open(path, noteModel()).value();
        state.ResumeTiming();
        double growth = 0;
        std::unique_ptr<Context> ctx = storeInsert(s, kRows, &growth);
        state.PauseTiming();   // freeing the saved records is not part of the save
        // Read while the context still holds the saved records.
        state.counters["peak_rss_MB"] = peakRssMegabytes();
        state.counters["save_growth_MB"] = growth;
        if (g_rawSaveGrowthMb > 0)
            state.counters["save_growth_vs_raw"] = growth / g_rawSaveGrowthMb;
        ctx.reset();
        // The clock has to be running again here, since the next iteration begins by pausing it.
        state.ResumeTiming();
    }
}

void FetchTopic_raw(benchmark::State &state)
{
    const QString path = filledStore()->path();
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    const QStringList names = sortedColumns().split(QLatin1String(", "));
    // _pk occupies column 0, so attribute names[c] is read from column c + 1. Each row is turned
    // into QVariants, which makes the baseline include conversion and decoding and not just
    // stepping through the rows.
    const QByteArray sql = QStringLiteral("SELECT _pk, %1 FROM BookNote WHERE topicid = ? AND (zindex & 16384) = 0")
                               .arg(names.join(QLatin1String(", ")))
                               .toUtf8();
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
    int found = 0;
    for (auto _ : state) {
        // The literal lives as long as the program, so SQLite may keep the pointer without
        // copying. Binding again on each pass works because the statement was reset at the end of
        // the previous one.
        sqlite3_bind_text(stmt, 1, "TOPIC-7", -1, SQLITE_STATIC);
        std::vector<QList<QVariant>> rows;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QList<QVariant> row;
            row.reserve(names.size());
            for (int c = 0; c < names.size(); ++c)
                row.append(readValue(stmt, c + 1, typeOf(names[c])));
            rows.push_back(std::move(row));
        }
        sqlite3_reset(stmt);
        found = int(rows.size());
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["rows"] = found;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

void FetchTopic_store(benchmark::State &state)
{
    auto s = filledStore();
    int found = 0;
    for (auto _ : state) {
        // The context is also destroyed inside the loop, so its setup and the release of its
        // records count towards the store's time.
        auto ctx = Context::create(s).value();   // a fresh context: nothing cached
        FetchRequest request(QStringLiteral("BookNote"));
        request.setPredicateFormat(QStringLiteral("topicid = %@ and (zindex & 16384) == 0"),
                                   {QStringLiteral("TOPIC-7")});
        Result<QList<Record *>> records = ctx->fetch(request);
        // -1 marks a failed fetch, which a plain 0 could not be told from. A good run shows the
        // same 500 rows as the raw side.
        found = records.ok() ? int(records->size()) : -1;
        benchmark::DoNotOptimize(records);
    }
    state.counters["rows"] = found;
}

void PageQuery_raw(benchmark::State &state)
{
    sqlite3 *db = nullptr;
    sqlite3_open(filledStore()->path().toUtf8().constData(), &db);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT _pk, topicid, noteid FROM BookNote WHERE bookmd5 = ? AND startpage <= ? "
                       "AND endpage >= ? AND (zindex & 40960) = 0",
                       -1, &stmt, nullptr);
    int found = 0;
    for (auto _ : state) {
        sqlite3_bind_text(stmt, 1, "md5-7", -1, SQLITE_STATIC);
        // The same page number goes into both bounds, which selects notes whose range covers page
        // 120. Of book md5-7 that is 5 rows starting on 120, 4 on 119 and 2 on 118, 11 in all. The
        // mask 40960 does not contain 16384, so the notes masked for the topic fetch count here.
        sqlite3_bind_int(stmt, 2, 120);
        sqlite3_bind_int(stmt, 3, 120);
        QList<QVariantMap> rows;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            rows.append({{QStringLiteral("objectID"), qint64(sqlite3_column_int64(stmt, 0))},
                         {QStringLiteral("topicid"), readValue(stmt, 1, AttributeType::String)},
                         {QStringLiteral("noteid"), readValue(stmt, 2, AttributeType::String)}});
        }
        sqlite3_reset(stmt);
        found = int(rows.size());
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = found;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

void PageQuery_store(benchmark::State &state)
{
    // One context serves all iterations, unlike in FetchTopic_store: the request asks for three
    // properties as plain rows and not for records. The mask 0xA000 is the raw query's 40960, so
    // both sides should report the same count.
    auto ctx = Context::create(filledStore()).value();
    int found = 0;
    for (auto _ : state) {
        FetchRequest request(QStringLiteral("BookNote"));
        request.setPredicateFormat(
            QStringLiteral("bookmd5 = %@ and startpage <= %d and endpage >= %d and (zindex & 0xA000) = 0"),
            {QStringLiteral("md5-7"), 120, 120});
        request.setPropertiesToFetch({QStringLiteral("objectID"), QStringLiteral("topicid"), QStringLiteral("noteid")});
        Result<QList<QVariantMap>> rows = ctx->fetchRows(request);
        found = rows.ok() ? int(rows->size()) : -1;
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = found;
}

void ContainsCD_raw(benchmark::State &state)
{
    sqlite3 *db = nullptr;
    sqlite3_open(filledStore()->path().toUtf8().constData(), &db);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT _pk FROM BookNote WHERE notes_text LIKE ?", -1, &stmt, nullptr);
    int found = 0;
    for (auto _ : state) {
        // LIKE ignores case for ASCII letters only, which is enough for this word. The leading %
        // rules out an index search, so every row's text is examined. The space before 4242 and
        // the colon after it keep out numbers such as 14242 or 42420, leaving exactly one match.
        sqlite3_bind_text(stmt, 1, "%abschnitt 4242:%", -1, SQLITE_STATIC);
        int n = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            ++n;
        sqlite3_reset(stmt);
        found = n;
    }
    state.counters["rows"] = found;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

void ContainsCD_store(benchmark::State &state)
{
    auto ctx = Context::create(filledStore()).value();
    int found = 0;
    for (auto _ : state) {
        FetchRequest request(QStringLiteral("BookNote"));
        // The needle is in capitals so that a match requires case folding, and every searched text
        // contains Ü and é, so the folding has non-ASCII letters to deal with in each row. One row
        // is expected, as on the raw side.
        request.setPredicateFormat(QStringLiteral("notes_text contains[cd] %@"), {QStringLiteral("ABSCHNITT 4242:")});
        Result<QList<ObjectId>> ids = ctx->fetchObjectIds(request);
        found = ids.ok() ? int(ids->size()) : -1;
        benchmark::DoNotOptimize(ids);
    }
    state.counters["rows"] = found;
}

} // namespace

// Benchmarks run in the order they are registered, and this one must stay ahead of the two store
// inserts, which divide by the figures it leaves behind.
BENCHMARK(Insert_raw)->Unit(benchmark::kMillisecond)->Iterations(2);
// Once, before the one-save insert: memory an earlier run freed would hide this one's growth.
BENCHMARK(InsertStreamed_store)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Insert_store)->Unit(benchmark::kMillisecond)->Iterations(2);
// From here on the library picks the iteration count and may call a function several times to do
// so, which is why the filled store is kept between calls.
BENCHMARK(FetchTopic_raw)->Unit(benchmark::kMillisecond);
BENCHMARK(FetchTopic_store)->Unit(benchmark::kMillisecond);
// Reported in microseconds, since the goal for this query is below one millisecond.
BENCHMARK(PageQuery_raw)->Unit(benchmark::kMicrosecond);
BENCHMARK(PageQuery_store)->Unit(benchmark::kMicrosecond);
BENCHMARK(ContainsCD_raw)->Unit(benchmark::kMillisecond);
BENCHMARK(ContainsCD_store)->Unit(benchmark::kMillisecond);
