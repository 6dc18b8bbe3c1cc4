// SPDX-License-Identifier: AGPL-3.0-or-later
// Records in a context: value round trips through the file, identity, temporary ids, saves,
// rollback (also after a failing save), refresh, record classes and damaged values.
#include "StoreTestSupport.h"

#include <platform/foundation/Archive.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/UndoManager.h>

#include <QDateTime>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

using namespace store;
using storetest::noteModel;

namespace {

void execRaw(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    char *err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

// Ids are values: made apart (on another thread, from text) they equal, hash and order alike;
// store, entity and key each tell them apart, and order goes by store, entity, then key.
TEST(ObjectIds, EqualHashAndOrderByStoreEntityAndKeyWhereverMade)
{
    const ObjectId here(QStringLiteral("S1"), QStringLiteral("Note"), 7);
    ObjectId there;
    std::thread([&there] { there = ObjectId(QStringLiteral("S1"), QStringLiteral("Note"), 7); }).join();
    EXPECT_EQ(here, there);
    EXPECT_EQ(qHash(here), qHash(there));
    EXPECT_EQ(ObjectId::fromString(here.toString()), here);
    EXPECT_EQ(here.withKey(8), ObjectId(QStringLiteral("S1"), QStringLiteral("Note"), 8));
    EXPECT_EQ(there.storeId(), QStringLiteral("S1"));
    EXPECT_EQ(there.entity(), QStringLiteral("Note"));

    const QList<ObjectId> ordered{ObjectId(QStringLiteral("S1"), QStringLiteral("Note"), 9),
                                  ObjectId(QStringLiteral("S1"), QStringLiteral("Topic"), 1),
                                  ObjectId(QStringLiteral("S2"), QStringLiteral("Book"), 1)};
    for (qsizetype i = 0; i < ordered.size(); ++i) {
        EXPECT_NE(ordered[i], here);
        EXPECT_TRUE(here < ordered[i]) << i;
        EXPECT_FALSE(ordered[i] < here) << i;
    }
    EXPECT_TRUE(ordered[0] < ordered[1] && ordered[1] < ordered[2]);
    EXPECT_EQ(ObjectId(), ObjectId(QString(), QString(), 0));
    EXPECT_TRUE(ObjectId().entity().isEmpty());
}

struct RoundTripCase
{
    const char *name;
    const char *key;
    QVariant written;
    QVariant expected;   // as read back from the file
};

class ValueRoundTrip : public storetest::StoreTest, public testing::WithParamInterface<RoundTripCase> {};

TEST_P(ValueRoundTrip, ReadsBackInMemoryForm)
{
    const RoundTripCase &c = GetParam();
    auto s = openStore();
    ObjectId id;
    {
        auto ctx = makeContext(s);
        Record *r = ctx->insertNewObject(QStringLiteral("Note"));
        r->setValueForKey(QString::fromLatin1(c.key), c.written);
        ASSERT_TRUE(ctx->save().ok());
        id = r->objectId();
    }
    auto ctx = makeContext(s);
    Record *r = ctx->existingObjectWithId(id);
    ASSERT_NE(r, nullptr);
    const QVariant read = r->valueForKey(QString::fromLatin1(c.key));
    EXPECT_EQ(read.isValid(), c.expected.isValid());
    if (c.expected.isValid()) {
        EXPECT_EQ(read.metaType(), c.expected.metaType()) << read.typeName();
        EXPECT_EQ(read, c.expected);
    }
}

const QDateTime kDate = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);

INSTANTIATE_TEST_SUITE_P(Context, ValueRoundTrip, testing::Values(
    RoundTripCase{"text", "title", QStringLiteral("Résumé ✓"), QStringLiteral("Résumé ✓")},
    RoundTripCase{"emptyTextIsNotNil", "title", QString(""), QString("")},
    RoundTripCase{"nilText", "title", QVariant(), QVariant()},
    RoundTripCase{"flagWordTopBitIsNegative", "zindex", QVariant(quint32(0x80004000u)),
                  QVariant(qint64(qint32(0x80004000u)))},
    RoundTripCase{"int32FromInt", "startpage", QVariant(12), QVariant(qint64(12))},
    RoundTripCase{"int64Large", "usn", QVariant(qint64(1) << 40), QVariant(qint64(1) << 40)},
    RoundTripCase{"double", "score", QVariant(0.125), QVariant(0.125)},
    RoundTripCase{"booleanNo", "visited", QVariant(false), QVariant(false)},
    RoundTripCase{"booleanNilIsNotNo", "visited", QVariant(), QVariant()},
    RoundTripCase{"dateUtcMillis", "note_date", QVariant(kDate.toOffsetFromUtc(3600)), QVariant(kDate)},
    RoundTripCase{"binary", "data", QVariant(QByteArray("\x00\x01\xff", 3)), QVariant(QByteArray("\x00\x01\xff", 3))},
    RoundTripCase{"emptyBinaryIsNotNil", "data", QVariant(QByteArray("")), QVariant(QByteArray(""))},
    RoundTripCase{"transformableTree", "notes",
                  QVariant(QVariantList{QVariantMap{{QStringLiteral("rect"), QRectF(1, 2, 3, 4)},
                                                    {QStringLiteral("on"), true}},
                                        QPointF(0.5, 7)}),
                  QVariant(QVariantList{QVariantMap{{QStringLiteral("rect"), QRectF(1, 2, 3, 4)},
                                                    {QStringLiteral("on"), true}},
                                        QPointF(0.5, 7)})}),
    [](const auto &info) { return std::string(info.param.name); });

using ContextTest = storetest::StoreTest;

// A new row's columns hold exactly what a write into a saved record puts there, as the file
// stores them (type and bytes), for the kinds of value that take different ways into a new
// row: plain ASCII text, text with other characters or a lone surrogate, empty and null text,
// numbers of each kind, dates, bytes and archives. Rows of two entities made in turns keep
// their keys in the order they were made.
TEST_F(ContextTest, NewRowsHoldTheColumnsAWriteOfTheSameValuesStores)
{
    struct Case
    {
        const char *key;
        QVariant value;
    };
    const QString surrogate = QString(QChar(0xd800)) + QStringLiteral("x");
    const QList<Case> cases{
        {"title", QStringLiteral("plain ascii 0123")},
        {"title", QStringLiteral("Résumé ✓")},
        {"title", surrogate},
        {"title", QString::fromLatin1("a\0b", 3)},
        {"title", QString("")},
        {"title", QVariant(QString())},
        {"noteid", QString(QStringLiteral("x")).repeated(5000)},
        {"zindex", QVariant(quint32(0x80004000u))},
        {"startpage", QVariant(12)},
        {"usn", QVariant(qint64(1) << 40)},
        {"score", QVariant(0.125)},
        {"score", QVariant(3)},
        {"visited", QVariant(false)},
        {"visited", QVariant(QStringLiteral("yes"))},
        {"note_date", QVariant(QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC))},
        {"data", QVariant(QByteArray("\x00\x01\xff", 3))},
        {"notes", QVariant(QVariantList{QStringLiteral("é"), 2})},
    };
    auto s = openStore();
    auto ctx = makeContext(s);
    // Written later, into saved records: the way any write of a value takes.
    QList<Record *> written;
    for (qsizetype i = 0; i < cases.size(); ++i)
        written << ctx->insertNewObject(QStringLiteral("Note"));
    ASSERT_TRUE(ctx->save().ok());
    QList<Record *> made;
    QList<Record *> topics;
    for (const Case &c : cases) {
        Record *r = ctx->insertNewObject(QStringLiteral("Note"));
        r->setValueForKey(QString::fromLatin1(c.key), c.value);
        made << r;
        topics << ctx->insertNewObject(QStringLiteral("Topic"));
        topics.last()->setValueForKey(QStringLiteral("title"), c.value);
    }
    for (qsizetype i = 0; i < cases.size(); ++i)
        written[i]->setValueForKey(QString::fromLatin1(cases[i].key), cases[i].value);
    ASSERT_TRUE(ctx->save().ok());
    for (qsizetype i = 1; i < topics.size(); ++i) {
        EXPECT_EQ(topics[i]->objectId().key(), topics[i - 1]->objectId().key() + 1) << i;
        EXPECT_EQ(made[i]->objectId().key(), made[i - 1]->objectId().key() + 1) << i;
    }

    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path().toUtf8().constData(), &db), SQLITE_OK);
    auto column = [db](const char *table, const char *key, qint64 pk) {
        const QByteArray sql = QByteArray("SELECT typeof(\"") + key + "\") || ':' || hex(\"" + key
                               + "\") FROM \"" + table + "\" WHERE _pk = ?1";
        sqlite3_stmt *st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr), SQLITE_OK);
        sqlite3_bind_int64(st, 1, pk);
        QByteArray out = "(no row)";
        if (sqlite3_step(st) == SQLITE_ROW)
            out = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        return out.toStdString();
    };
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const std::string expected = column("Note", cases[i].key, written[i]->objectId().key());
        EXPECT_NE(expected, "null:") << i;
        // Every column, so a value of one row cannot stay behind in the next.
        for (const store::AttributeDescription &a : made[i]->entity().attributes()) {
            const QByteArray key = a.name.toLatin1();
            EXPECT_EQ(column("Note", key.constData(), made[i]->objectId().key()),
                      column("Note", key.constData(), written[i]->objectId().key()))
                << i << " " << a.name.toStdString();
        }
        if (QByteArray(cases[i].key) == "title") {
            EXPECT_EQ(column("Topic", "title", topics[i]->objectId().key()), expected) << i;
        }
    }
    sqlite3_close(db);

    // Read back by another context, the new rows read as the written ones.
    auto reader = makeContext(s);
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const QString key = QString::fromLatin1(cases[i].key);
        EXPECT_EQ(reader->existingObjectWithId(made[i]->objectId())->valueForKey(key),
                  reader->existingObjectWithId(written[i]->objectId())->valueForKey(key))
            << i;
    }
}

namespace {

// Every row of the store's tables, column by column as the file holds them (type and bytes).
std::vector<std::string> dumpRows(const QString &file)
{
    std::vector<std::string> out;
    sqlite3 *db = nullptr;
    EXPECT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    for (const char *table : {"Note", "Topic"}) {
        sqlite3_stmt *st = nullptr;
        const std::string sql = std::string("SELECT * FROM \"") + table + "\" ORDER BY _pk";
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string row = table;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                row += ' ' + std::to_string(sqlite3_column_type(st, c)) + ':';
                const auto *bytes = static_cast<const char *>(sqlite3_column_blob(st, c));
                row += QByteArray(bytes, sqlite3_column_bytes(st, c)).toHex().toStdString();
            }
            out.push_back(row);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

struct AheadCase
{
    const char *name;
    // The steps, with `ahead()` where rows may be written early; what they observe goes
    // into `seen`.
    std::function<void(Context &ctx, const std::function<void()> &ahead, std::vector<std::string> &seen)> steps;
};

Record *makeTopic(Context &ctx, const QString &title)
{
    Record *r = ctx.insertNewObject(QStringLiteral("Topic"));
    r->setValueForKey(QStringLiteral("title"), title);
    return r;
}

Record *makeNote(Context &ctx, int i)
{
    Record *r = ctx.insertNewObject(QStringLiteral("Note"));
    r->setValueForKey(QStringLiteral("noteid"), QStringLiteral("n%1").arg(i));
    r->setValueForKey(QStringLiteral("title"), i % 3 ? QStringLiteral("plain") : QStringLiteral("é %1").arg(i));
    r->setValueForKey(QStringLiteral("zindex"), i);
    if (i % 4 == 0)
        r->setValueForKey(QStringLiteral("note_date"), QDateTime::fromMSecsSinceEpoch(1700000000000 + i, Qt::UTC));
    return r;
}

std::string countOf(Context &ctx, const QString &entity, const QString &predicate = {})
{
    FetchRequest request(entity);
    if (!predicate.isEmpty())
        request.setPredicateFormat(predicate);
    Result<qint64> n = ctx.count(request);
    Result<QList<Record *>> records = ctx.fetch(request);
    return entity.toStdString() + " " + std::to_string(n ? *n : -1) + "/"
           + std::to_string(records ? records->size() : -1);
}

} // namespace

// Rows written ahead of a save, while more records are made, end as the same rows under the
// same keys as a save that wrote them all, whatever happens to the handed records before the
// save: written again alike or not, deleted, saved with deletes of the highest rows, refused
// by the file, needing a value a delete of the same save frees, rolled back, reset, dropped
// with the context or by a write of many records, given up for another context's save or a
// vacuum, kept while another context would write its own ahead. Reads meanwhile see what they would see.
TEST_F(ContextTest, RowsWrittenAheadOfASaveEndAsTheRowsOfASaveOfThemAll)
{
    auto saveResult = [](Context &ctx, std::vector<std::string> &seen) {
        Result<void> saved = ctx.save();
        seen.push_back(saved ? "saved" : "failed");
    };
    const std::vector<AheadCase> cases{
        {"in pieces, with reads and more records after",
         [&](Context &ctx, const std::function<void()> &ahead, std::vector<std::string> &seen) {
             for (int i = 0; i < 3; ++i)
                 makeNote(ctx, i);
             saveResult(ctx, seen);
             for (int i = 3; i < 40; ++i) {
                 makeNote(ctx, i);
                 if (i % 2)
                     makeTopic(ctx, QStringLiteral("t%1").arg(i));
                 if (i % 10 == 0)
                     ahead();
             }
             seen.push_back(countOf(ctx, QStringLiteral("Note")));
             seen.push_back(countOf(ctx, QStringLiteral("Note"), QStringLiteral("zindex < 20")));
             seen.push_back(countOf(ctx, QStringLiteral("Topic")));
             // Another context reads the saved rows only.
             auto other = Context::create(ctx.sharedStore());
             seen.push_back(countOf(*other.value(), QStringLiteral("Note")));
             makeNote(ctx, 40);
             saveResult(ctx, seen);
             seen.push_back(countOf(ctx, QStringLiteral("Note")));
         }},
        {"a handed record written again with its value, another with a new one",
         [&](Context &ctx, const std::function<void()> &ahead, std::vector<std::string> &seen) {
             Record *a = makeNote(ctx, 1);
             Record *b = makeNote(ctx, 2);
             makeTopic(ctx, QStringLiteral("t"));
             ahead();
             a->setValueForKey(QStringLiteral("zindex"), 1);
             b->setValueForKey(QStringLiteral("title"), QStringLiteral("changed"));
             makeNote(ctx, 3);
             saveResult(ctx, seen);
         }},
        {"a handed record written again alike only",
         [&](Context &ctx, const std::function<void()> &ahead, std::vector<std::string> &seen) {
             Record *a = makeNote(ctx, 1);
             makeNote(ctx, 2);
             ahead();
             a->setValueForKey(QStringLiteral("noteid"), QStringLiteral("n1"));
             saveResult(ctx, seen);
         }},
        {"a handed record deleted",
         [&](Context &ctx, const std::function<void()> &ahead, std::vector<std::string> &seen) {
             makeNote(ctx, 1);
             Record *b = makeNote(ctx, 2);
             makeNote(ctx, 3);
             ahead();
             ctx.deleteObject(b);
             makeNote(ctx, 4);
             ahead();
             saveResult(ctx, seen);
         }},
        {"a save that deletes the highest rows",
         [&](Context &ctx, const std::function<void()> &ahead, std::vector<std::string> &seen) {
             QList<Record *> old;
             for (int i = 0; i < 5; ++i)
                 old << makeNote(ctx, i);
             saveResult(ctx, seen);
             makeNote(ctx, 5);
             makeNote(ctx, 6);
             ahead();
             ctx.deleteObject(old[4]);
             ctx.deleteObject(old[3]);
             makeNote(ctx, 7);
             saveResult(ctx, seen);
         }},
        {"a row the file refuses",
         [&](Context &ctx, const std::function<void()> &ahead, std::vector<std::string> &seen) {
             makeNote(ctx, 1);
             Record *refused = makeTopic(ctx, QStringLiteral("refused"));
             makeNote(ctx, 2);
             ahead();
             saveResult(ctx, seen);
             seen.push_back(countOf(ctx, QStringLiteral("Note")));
             ctx.deleteObject(refused);
             ahead();
             saveResult(ctx, seen);
         }},
        {"a new row taking a value a delete of the same save frees",
         [&](Context &ctx, const std::function<void()> &ahead, std::vector<std::string> &seen) {
             Record *old = makeTopic(ctx, QStringLiteral("only one"));
             saveResult(ctx, seen);
             makeTopic(ctx, QStringLiteral("only one"));
             makeNote(ctx, 1);
             ahead();
             ctx.deleteObject(old);
             saveResult(ctx, seen);
         }},
        {"rolled back, reset, then saved",
         [&](Context &ctx, const std::function<void()> &ahead, std::vector<std::string> &seen) {
             makeNote(ctx, 1);
             ahead();
             ctx.rollback();
             seen.push_back(countOf(ctx, QStringLiteral("Note")));
             makeNote(ctx, 2);
             ahead();
             ctx.reset();
             makeNote(ctx, 3);
             ahead();
             saveResult(ctx, seen);
         }},
        {"another context saves and writes meanwhile",
         [&](Context &ctx, const std::function<void()> &ahead, std::vector<std::string> &seen) {
             makeNote(ctx, 1);
             makeTopic(ctx, QStringLiteral("mine"));
             ahead();
             // On the same thread: it would wait for the early rows until it gave up.
             auto other = Context::create(ctx.sharedStore()).value();
             Record *theirs = makeTopic(*other, QStringLiteral("theirs"));
             saveResult(*other, seen);
             Result<void> written = other->updateSavedRecords({theirs}, {{QStringLiteral("title"), QStringLiteral("their own")}});
             seen.push_back(written ? "written" : "not written");
             makeNote(ctx, 2);
             ahead();
             saveResult(ctx, seen);
         }},
        {"another context writes ahead meanwhile",
         [&](Context &ctx, const std::function<void()> &ahead, std::vector<std::string> &seen) {
             makeNote(ctx, 1);
             ahead();
             // Its rows would wait on the lock the first ones hold, and its save then on them.
             auto other = Context::create(ctx.sharedStore()).value();
             makeTopic(*other, QStringLiteral("theirs"));
             other->writeInsertsAhead();
             saveResult(*other, seen);
             makeNote(ctx, 2);
             ahead();
             saveResult(ctx, seen);
         }},
        {"the store vacuumed meanwhile",
         [&](Context &ctx, const std::function<void()> &ahead, std::vector<std::string> &seen) {
             makeNote(ctx, 1);
             ahead();
             // It would wait for the early rows until it gave up.
             Result<void> vacuumed = ctx.store()->vacuum();
             seen.push_back(vacuumed ? "vacuumed" : "not vacuumed");
             makeNote(ctx, 2);
             ahead();
             saveResult(ctx, seen);
         }},
        {"a write of many records and the context's end",
         [&](Context &ctx, const std::function<void()> &ahead, std::vector<std::string> &seen) {
             Record *saved = makeNote(ctx, 1);
             saveResult(ctx, seen);
             makeNote(ctx, 2);
             ahead();
             Result<void> written = ctx.updateSavedRecords({saved}, {{QStringLiteral("usn"), 7}});
             seen.push_back(written ? "written" : "not written");
             makeNote(ctx, 3);
             ahead();
             // The context ends here, unsaved.
         }},
    };
    for (const AheadCase &c : cases) {
        std::vector<std::string> seen[2];
        std::vector<std::string> rows[2];
        for (int ahead = 0; ahead < 2; ++ahead) {
            const QString file = path(QStringLiteral("%1-%2.sqlite").arg(&c - cases.data()).arg(ahead));
            Result<std::shared_ptr<Store>> s = Store::open(file, noteModel());
            ASSERT_TRUE(s.ok()) << c.name;
            execRaw(file, "CREATE UNIQUE INDEX IF NOT EXISTS topic_title ON Topic (title) WHERE title = 'only one'");
            execRaw(file, "CREATE TRIGGER IF NOT EXISTS refuse BEFORE INSERT ON Topic WHEN NEW.title = 'refused' "
                          "BEGIN SELECT RAISE(ABORT, 'refused'); END");
            {
                auto ctx = makeContext(*s);
                bool held = false;
                auto writeAhead = [&] {
                    if (!ahead)
                        return;
                    ctx->writeInsertsAhead();
                    if (held)
                        return;
                    // The early rows' transaction keeps other writers out until the save.
                    sqlite3 *db = nullptr;
                    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
                    for (int tries = 0; tries < 5000 && !held; ++tries) {
                        held = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_BUSY;
                        if (!held) {
                            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        }
                    }
                    sqlite3_close(db);
                    EXPECT_TRUE(held) << c.name;
                };
                c.steps(*ctx, writeAhead, seen[ahead]);
            }
            rows[ahead] = dumpRows(file);
        }
        EXPECT_EQ(seen[1], seen[0]) << c.name;
        EXPECT_EQ(rows[1], rows[0]) << c.name;
        EXPECT_FALSE(rows[0].empty()) << c.name;
    }
}

// A record read before another connection's commit is as last read again once a fetch finds
// its row as it was read, and only then; a change saved afterwards keeps what the other wrote.
TEST_F(ContextTest, ARecordFetchedAgainIsAsLastReadWhileItsRowIsAsRead)
{
    struct Case
    {
        const char *name;
        const char *sql;   // another connection's commit
        bool asLastRead;   // after the fetch
        const char *title; // in the file after this context's save
    };
    const Case cases[] = {
        {"another row changed", "UPDATE Note SET title = 'changed' WHERE noteid = 'B'", true, "mine"},
        {"its row changed and changed back",
         "UPDATE Note SET title = 'x' WHERE noteid = 'A'; UPDATE Note SET title = 'mine' WHERE noteid = 'A'",
         true, "mine"},
        {"its row changed", "UPDATE Note SET title = 'theirs' WHERE noteid = 'A'", false, "theirs"},
    };
    for (const Case &c : cases) {
        const QString file = path(QStringLiteral("%1.sqlite").arg(&c - cases));
        Result<std::shared_ptr<Store>> s = Store::open(file, noteModel());
        ASSERT_TRUE(s.ok()) << c.name;
        auto ctx = makeContext(*s);
        Record *mine = addNote(*ctx, QStringLiteral("A"), QStringLiteral("T"));
        mine->setValueForKey(QStringLiteral("title"), QStringLiteral("mine"));
        addNote(*ctx, QStringLiteral("B"), QStringLiteral("T"));
        ASSERT_TRUE(ctx->save().ok()) << c.name;
        EXPECT_TRUE(ctx->isAsLastRead(mine)) << c.name;
        execRaw(file, c.sql);
        EXPECT_FALSE(ctx->isAsLastRead(mine)) << c.name;
        FetchRequest request(QStringLiteral("Note"));
        request.setPredicateFormat(QStringLiteral("noteid == 'A'"));
        ASSERT_TRUE(ctx->fetch(request).ok()) << c.name;
        EXPECT_EQ(ctx->isAsLastRead(mine), c.asLastRead) << c.name;
        EXPECT_EQ(mine->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("mine")) << c.name;

        mine->setValueForKey(QStringLiteral("zindex"), 5);
        ASSERT_TRUE(ctx->save().ok()) << c.name;
        auto reader = makeContext(*s);
        Record *stored = reader->existingObjectWithId(mine->objectId());
        ASSERT_NE(stored, nullptr) << c.name;
        EXPECT_EQ(stored->valueForKey(QStringLiteral("title")).toString(), QString::fromLatin1(c.title)) << c.name;
        EXPECT_EQ(stored->valueForKey(QStringLiteral("zindex")).toLongLong(), 5) << c.name;
    }
}

// A reset forgets the records, not how the file is read and written: after another connection
// changed the schema and the rows, the reads and writes the context made before the reset read
// and write what the file holds now.
TEST_F(ContextTest, AfterAResetReadsAndWritesFollowTheFileAsItIsNow)
{
    auto s = openStore();
    auto ctx = makeContext(s);
    Record *a = addNote(*ctx, QStringLiteral("A"), QStringLiteral("T"));
    a->setValueForKey(QStringLiteral("title"), QStringLiteral("first"));
    ASSERT_TRUE(ctx->save().ok());
    const ObjectId id = a->objectId();
    FetchRequest byId(QStringLiteral("Note"));
    byId.setPredicateFormat(QStringLiteral("noteid == 'A'"));
    ASSERT_TRUE(ctx->fetch(byId).ok());
    ctx->reset();
    // A column the model does not know and an index, added before the rows change.
    execRaw(path(), "ALTER TABLE Note ADD COLUMN extra TEXT DEFAULT 'x';"
                    "CREATE INDEX Note_title_extra ON Note (title);"
                    "UPDATE Note SET title = 'second'");
    Result<QList<Record *>> read = ctx->fetch(byId);
    ASSERT_TRUE(read.ok()) << read.error().message.toStdString();
    ASSERT_EQ(read->size(), 1);
    EXPECT_EQ(read->first()->objectId(), id);
    EXPECT_EQ(read->first()->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("second"));
    read->first()->setValueForKey(QStringLiteral("title"), QStringLiteral("third"));
    addNote(*ctx, QStringLiteral("B"), QStringLiteral("T"));
    ASSERT_TRUE(ctx->save().ok());
    auto reader = makeContext(s);
    FetchRequest all(QStringLiteral("Note"));
    all.setSortDescriptors({{QStringLiteral("noteid"), true}});
    Result<QList<Record *>> stored = reader->fetch(all);
    ASSERT_TRUE(stored.ok());
    ASSERT_EQ(stored->size(), 2);
    EXPECT_EQ(stored->at(0)->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("third"));
    EXPECT_EQ(stored->at(1)->valueForKey(QStringLiteral("noteid")).toString(), QStringLiteral("B"));
}

// A row read under way keeps its connection: records made and handed from inside it are not
// written into the rows it is reading, and the save after it writes them all.
TEST_F(ContextTest, NoRowsAreWrittenAheadFromInsideARowRead)
{
    auto s = openStore();
    auto ctx = makeContext(s);
    for (int i = 0; i < 5; ++i)
        makeNote(*ctx, i);
    ASSERT_TRUE(ctx->save().ok());
    int rows = 0;
    FetchRequest notes(QStringLiteral("Note"));
    notes.setPropertiesToFetch({QStringLiteral("noteid")});
    ASSERT_TRUE(ctx->readRows(notes, [&](const RowCursor &) {
                       if (rows++ > 0)
                           return;
                       makeNote(*ctx, 5);
                       makeNote(*ctx, 6);
                       ctx->writeInsertsAhead();
                       // Time for a thread to write them through the read's connection.
                       std::this_thread::sleep_for(std::chrono::milliseconds(200));
                   }).ok());
    EXPECT_EQ(rows, 5);
    makeNote(*ctx, 7);
    ctx->writeInsertsAhead();
    ASSERT_TRUE(ctx->save().ok());
    EXPECT_EQ(countOf(*ctx, QStringLiteral("Note")), "Note 8/8");
    EXPECT_EQ(countOf(*makeContext(s), QStringLiteral("Note")), "Note 8/8");
}

TEST_F(ContextTest, TemporaryIdsBecomePermanentOnSaveAndIdentityHolds)
{
    auto s = openStore();
    auto ctx = makeContext(s);
    Record *a = addNote(*ctx, QStringLiteral("A"), QStringLiteral("T"));
    Record *b = addNote(*ctx, QStringLiteral("B"), QStringLiteral("T"));
    const ObjectId tempA = a->objectId();
    EXPECT_TRUE(tempA.isTemporary());
    EXPECT_NE(tempA, b->objectId());
    EXPECT_EQ(ctx->objectWithId(tempA), a);
    EXPECT_TRUE(ctx->hasChanges());

    ASSERT_TRUE(ctx->save().ok());
    EXPECT_FALSE(ctx->hasChanges());
    EXPECT_FALSE(a->objectId().isTemporary());
    EXPECT_NE(a->objectId(), tempA);
    EXPECT_EQ(ctx->objectWithId(a->objectId()), a);
    EXPECT_EQ(ctx->existingObjectWithId(a->objectId()), a);
    EXPECT_EQ(ObjectId::fromString(a->objectId().toString()), a->objectId());

    Result<QList<Record *>> fetched = ctx->fetch(FetchRequest(QStringLiteral("Note")));
    ASSERT_TRUE(fetched.ok());
    EXPECT_TRUE(fetched->contains(a));
    EXPECT_TRUE(fetched->contains(b));

    // Another context gets its own object for the same id.
    auto other = makeContext(s);
    Record *a2 = other->objectWithId(a->objectId());
    ASSERT_NE(a2, nullptr);
    EXPECT_NE(a2, a);
    EXPECT_TRUE(a2->isFault());
    EXPECT_EQ(a2->valueForKey(QStringLiteral("noteid")).toString(), QStringLiteral("A"));
    EXPECT_FALSE(a2->isFault());

    // The held value is read the same way, without a copy: a fault fires first, an unknown
    // index reads nil.
    auto third = makeContext(s);
    Record *a3 = third->objectWithId(a->objectId());
    ASSERT_NE(a3, nullptr);
    ASSERT_TRUE(a3->isFault());
    a3->prefetchRecord();
    const int noteid = a3->entity().indexOf(QStringLiteral("noteid"));
    EXPECT_EQ(a3->heldValue(noteid).toString(), QStringLiteral("A"));
    EXPECT_FALSE(a3->isFault());
    a3->prefetchValues();
    EXPECT_FALSE(a3->heldValue(-1).isValid());
    EXPECT_FALSE(a3->heldValue(int(a3->entity().attributes().size())).isValid());

    // Several held values at once: a fault fires first, a value written since the fetch reads
    // as written, a nil one and an unknown index read nil.
    auto fourth = makeContext(s);
    Record *a4 = fourth->objectWithId(a->objectId());
    ASSERT_NE(a4, nullptr);
    ASSERT_TRUE(a4->isFault());
    const int title = a4->entity().indexOf(QStringLiteral("title"));
    ASSERT_GE(title, 0);
    const int indexes[] = {noteid, title, -1, noteid};
    const QVariant *values[4] = {};
    a4->heldValues(indexes, values, 4);
    EXPECT_FALSE(a4->isFault());
    EXPECT_EQ(values[0]->toString(), QStringLiteral("A"));
    EXPECT_FALSE(values[1]->isValid());
    EXPECT_FALSE(values[2]->isValid());
    EXPECT_EQ(values[3], values[0]);
    a4->setValueForKey(QStringLiteral("noteid"), QStringLiteral("A2"));
    a4->setValueForKey(QStringLiteral("title"), QStringLiteral("named"));
    a4->heldValues(indexes, values, 2);
    EXPECT_EQ(values[0]->toString(), QStringLiteral("A2"));
    EXPECT_EQ(values[1]->toString(), QStringLiteral("named"));
}

TEST_F(ContextTest, RecordMadeWithoutContextIsInsertedLater)
{
    auto s = openStore();
    auto ctx = makeContext(s);
    auto loose = Record::create(*s->model().entity(QStringLiteral("Note")));
    loose->setValueForKey(QStringLiteral("noteid"), QStringLiteral("loose"));
    EXPECT_EQ(loose->context(), nullptr);
    EXPECT_TRUE(loose->objectId().isNull());
    Record *r = ctx->insertObject(std::move(loose));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->context(), ctx.get());
    EXPECT_TRUE(r->isInserted());
    ASSERT_TRUE(ctx->save().ok());
    auto other = makeContext(s);
    EXPECT_EQ(other->existingObjectWithId(r->objectId())->valueForKey(QStringLiteral("noteid")).toString(),
              QStringLiteral("loose"));
}

TEST_F(ContextTest, SaveWritesUpdatesAndDeletesOnly)
{
    auto s = openStore();
    auto ctx = makeContext(s);
    Record *keep = addNote(*ctx, QStringLiteral("keep"), QStringLiteral("T"));
    Record *gone = addNote(*ctx, QStringLiteral("gone"), QStringLiteral("T"));
    ASSERT_TRUE(ctx->save().ok());
    const ObjectId goneId = gone->objectId();

    keep->setValueForKey(QStringLiteral("title"), QStringLiteral("changed"));
    ctx->deleteObject(gone);
    EXPECT_TRUE(gone->isDeleted());
    EXPECT_EQ(ctx->updatedObjects(), QList<Record *>{keep});
    EXPECT_EQ(ctx->deletedObjects(), QList<Record *>{gone});
    EXPECT_EQ(keep->changedValues().keys(), QStringList{QStringLiteral("title")});

    SaveNotification seen;
    QObject::connect(ctx.get(), &Context::didSave, [&seen](const SaveNotification &n) { seen = n; });
    ASSERT_TRUE(ctx->save().ok());
    EXPECT_EQ(seen.updated, QList<ObjectId>{keep->objectId()});
    EXPECT_EQ(seen.deleted, QList<ObjectId>{goneId});
    EXPECT_TRUE(seen.inserted.isEmpty());
    EXPECT_EQ(ctx->existingObjectWithId(goneId), nullptr);

    auto other = makeContext(s);
    EXPECT_EQ(other->existingObjectWithId(goneId), nullptr);
    EXPECT_EQ(other->existingObjectWithId(keep->objectId())->valueForKey(QStringLiteral("title")).toString(),
              QStringLiteral("changed"));
}

// Fetched and faulted records share one clean set of change flags until written: a write
// marks only the record written.
TEST_F(ContextTest, AWriteMarksOnlyItsOwnFetchedRecord)
{
    auto s = openStore();
    {
        auto ctx = makeContext(s);
        addNote(*ctx, QStringLiteral("a"), QStringLiteral("T"));
        addNote(*ctx, QStringLiteral("b"), QStringLiteral("T"));
        ASSERT_TRUE(ctx->save().ok());
    }
    auto ctx = makeContext(s);
    const QList<Record *> fetched = ctx->fetch(FetchRequest(QStringLiteral("Note"))).value();
    ASSERT_EQ(fetched.size(), 2);
    Record *faulted = ctx->objectWithId(fetched.at(1)->objectId());
    ctx->refreshObject(faulted, false);
    fetched.at(0)->setValueForKey(QStringLiteral("title"), QStringLiteral("changed"));
    EXPECT_EQ(ctx->updatedObjects(), QList<Record *>{fetched.at(0)});
    EXPECT_FALSE(faulted->isUpdated());
    EXPECT_TRUE(faulted->changedValues().isEmpty());
    faulted->setValueForKey(QStringLiteral("title"), QStringLiteral("other"));
    EXPECT_EQ(faulted->changedValues().keys(), QStringList{QStringLiteral("title")});
    EXPECT_EQ(fetched.at(0)->changedValues().keys(), QStringList{QStringLiteral("title")});
}

TEST_F(ContextTest, RollbackRestoresSavedState)
{
    auto s = openStore();
    auto ctx = makeContext(s);
    Record *a = addNote(*ctx, QStringLiteral("A"), QStringLiteral("T"));
    Record *b = addNote(*ctx, QStringLiteral("B"), QStringLiteral("T"));
    ASSERT_TRUE(ctx->save().ok());

    a->setValueForKey(QStringLiteral("title"), QStringLiteral("unsaved"));
    ctx->deleteObject(b);
    Record *c = addNote(*ctx, QStringLiteral("C"), QStringLiteral("T"));
    ctx->rollback();

    EXPECT_FALSE(ctx->hasChanges());
    EXPECT_FALSE(a->valueForKey(QStringLiteral("title")).isValid());
    EXPECT_FALSE(b->isDeleted());
    EXPECT_TRUE(c->isDeleted());
    EXPECT_EQ(ctx->count(FetchRequest(QStringLiteral("Note"))).value(), 2);
}

// A record written and saved round after round (as a chapter's highlights are at every
// refresh): after each save its committed values are its values, nothing is marked changed,
// and a rollback of the next round's writes goes back to exactly what that save wrote, also
// where a value became nil, a nil one became held or a value was written unchanged.
TEST_F(ContextTest, EachSaveOfARecordWrittenAgainIsItsCommittedState)
{
    auto s = openStore();
    auto ctx = makeContext(s);
    Record *n = addNote(*ctx, QStringLiteral("A"), QStringLiteral("T"));
    ASSERT_TRUE(ctx->save().ok());
    const QStringList keys{QStringLiteral("title"), QStringLiteral("zindex"), QStringLiteral("score"),
                           QStringLiteral("visited")};
    struct Round
    {
        const char *name;
        QVariantMap writes;
    };
    const QList<Round> rounds{
        {"values held", {{"title", QStringLiteral("one")}, {"zindex", 1}, {"score", 0.5}}},
        {"others", {{"title", QStringLiteral("two")}, {"visited", true}}},
        {"a value nil", {{"zindex", QVariant()}, {"score", 1.5}}},
        {"nil held again", {{"zindex", 3}}},
        {"unchanged", {{"title", QStringLiteral("two")}}},
        {"every one", {{"title", QString()}, {"zindex", 4}, {"score", QVariant()}, {"visited", false}}},
    };
    auto values = [&] {
        QVariantMap v;
        for (const QString &k : keys)
            v.insert(k, n->valueForKey(k));
        return v;
    };
    for (const Round &round : rounds) {
        SCOPED_TRACE(round.name);
        for (auto it = round.writes.cbegin(); it != round.writes.cend(); ++it)
            n->setValueForKey(it.key(), it.value());
        ASSERT_TRUE(ctx->save().ok());
        const QVariantMap saved = values();
        EXPECT_FALSE(n->isUpdated());
        EXPECT_TRUE(n->changedValues().isEmpty());
        const QVariantMap committed = n->committedValues();
        for (const QString &k : keys)
            EXPECT_EQ(committed.value(k), saved.value(k)) << k.toStdString();

        n->setValueForKey(QStringLiteral("title"), QStringLiteral("unsaved"));
        n->setValueForKey(QStringLiteral("zindex"), 99);
        ctx->rollback();
        EXPECT_EQ(values(), saved);

        auto other = makeContext(s);
        Record *read = other->existingObjectWithId(n->objectId());
        ASSERT_NE(read, nullptr);
        for (const QString &k : keys)
            EXPECT_EQ(read->valueForKey(k), saved.value(k)) << k.toStdString();
    }
}

// A save that fails writes nothing and loses nothing: every unsaved insert, change and delete
// (and the undo step that recorded them) is still in memory, the same record objects, and a
// save after the cause is gone writes them all.
TEST_F(ContextTest, FailingSaveWritesNothingAndKeepsTheChangesForTheNextSave)
{
    auto s = openStore();
    auto ctx = makeContext(s, ContextOptions{MergePolicy::ObjectWins, true});
    UndoManager *undo = ctx->undoManager();
    Record *a = addNote(*ctx, QStringLiteral("A"), QStringLiteral("T"));
    Record *gone = addNote(*ctx, QStringLiteral("gone"), QStringLiteral("T"));
    ASSERT_TRUE(ctx->save().ok());
    const ObjectId aId = a->objectId();
    // The last statement of the next save fails, after the others were executed.
    execRaw(path(), "CREATE TRIGGER refuse BEFORE INSERT ON Note WHEN NEW.noteid = 'boom' "
                    "BEGIN SELECT RAISE(ABORT, 'refused'); END");

    ctx->processPendingChanges();
    undo->enableUndoRegistration();
    undo->beginUndoGrouping();
    a->setValueForKey(QStringLiteral("title"), QStringLiteral("kept"));
    Record *fine = addNote(*ctx, QStringLiteral("fine"), QStringLiteral("T"));
    Record *boom = addNote(*ctx, QStringLiteral("boom"), QStringLiteral("T"));
    ctx->deleteObject(gone);
    undo->endUndoGrouping();
    undo->disableUndoRegistration();
    bool signalled = false;
    QObject::connect(ctx.get(), &Context::didSave, [&signalled] { signalled = true; });

    Result<void> saved = ctx->save();
    ASSERT_FALSE(saved.ok());
    EXPECT_TRUE(saved.error().message.contains(QLatin1String("refused"))) << saved.error().message.toStdString();
    EXPECT_FALSE(signalled);
    // Nothing reached the store.
    auto other = makeContext(s);
    EXPECT_EQ(other->count(FetchRequest(QStringLiteral("Note"))).value(), 2);
    EXPECT_FALSE(other->existingObjectWithId(aId)->valueForKey(QStringLiteral("title")).isValid());
    // Everything is still here, unsaved, and can still be undone.
    EXPECT_TRUE(ctx->hasChanges());
    EXPECT_EQ(a->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("kept"));
    EXPECT_TRUE(fine->isInserted() && boom->isInserted() && gone->isDeleted());
    EXPECT_EQ(ctx->count(FetchRequest(QStringLiteral("Note"))).value(), 3);
    EXPECT_TRUE(undo->canUndo());

    // The cause removed, the same changes save whole.
    ctx->deleteObject(boom);
    ASSERT_TRUE(ctx->save().ok());
    EXPECT_TRUE(signalled);
    auto after = makeContext(s);
    FetchRequest ids(QStringLiteral("Note"));
    ids.setSortDescriptors({{QStringLiteral("noteid"), true}});
    QStringList stored;
    const QList<Record *> rows = after->fetch(ids).value();
    for (Record *r : rows)
        stored << r->valueForKey(QStringLiteral("noteid")).toString();
    EXPECT_EQ(stored, (QStringList{"A", "fine"}));
    EXPECT_EQ(after->existingObjectWithId(aId)->valueForKey(QStringLiteral("title")).toString(),
              QStringLiteral("kept"));
    EXPECT_EQ(a->objectId(), aId);
    EXPECT_FALSE(fine->objectId().isTemporary());
}

// rollback() is how a caller drops what a failed save kept.
TEST_F(ContextTest, RollbackAfterAFailedSaveDiscardsTheChanges)
{
    auto s = openStore();
    auto ctx = makeContext(s);
    Record *a = addNote(*ctx, QStringLiteral("A"), QStringLiteral("T"));
    ASSERT_TRUE(ctx->save().ok());
    execRaw(path(), "CREATE TRIGGER refuse BEFORE INSERT ON Note WHEN NEW.noteid = 'boom' "
                    "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    a->setValueForKey(QStringLiteral("title"), QStringLiteral("dropped"));
    addNote(*ctx, QStringLiteral("boom"), QStringLiteral("T"));
    ASSERT_FALSE(ctx->save().ok());
    ctx->rollback();
    EXPECT_FALSE(ctx->hasChanges());
    EXPECT_FALSE(a->valueForKey(QStringLiteral("title")).isValid());
    // The context keeps working.
    addNote(*ctx, QStringLiteral("later"), QStringLiteral("T"));
    EXPECT_TRUE(ctx->save().ok());
    EXPECT_EQ(makeContext(s)->count(FetchRequest(QStringLiteral("Note"))).value(), 2);
}

// One save that frees a unique value and gives it to another record, as replacing a note under
// its id or moving a note to the trash does. The store refuses two rows with one note id.
struct UniqueHandOverCase
{
    const char *name;
    // Changes made before the save, on saved notes "A" (the highest row) and "DELETED_A".
    // 'add' inserts a note with the given id.
    std::function<void(Context &, Record *a, Record *trashed, const std::function<void(const QString &)> &add)> change;
    QStringList expected;   // note ids in the store afterwards
};

void PrintTo(const UniqueHandOverCase &c, std::ostream *os) { *os << c.name; }

class UniqueHandOver : public storetest::StoreTest, public testing::WithParamInterface<UniqueHandOverCase> {};

TEST_P(UniqueHandOver, SucceedsInOneSaveAndNeverReusesADeletedKey)
{
    auto s = openStore();
    auto ctx = makeContext(s);
    Record *trashed = addNote(*ctx, QStringLiteral("DELETED_A"), QStringLiteral("T"));
    Record *a = addNote(*ctx, QStringLiteral("A"), QStringLiteral("T"));
    ASSERT_TRUE(ctx->save().ok());
    execRaw(path(), "CREATE UNIQUE INDEX Note_noteid_unique ON Note (noteid)");
    const ObjectId aId = a->objectId();
    const ObjectId trashedId = trashed->objectId();
    const bool aDeleted = [&] {
        GetParam().change(*ctx, a, trashed,
                          [&](const QString &id) { addNote(*ctx, id, QStringLiteral("T")); });
        return a->isDeleted();
    }();
    const bool trashedDeleted = trashed->isDeleted();
    QList<Record *> inserted = ctx->insertedObjects();

    Result<void> saved = ctx->save();
    ASSERT_TRUE(saved.ok()) << saved.error().message.toStdString();

    auto other = makeContext(s);
    QStringList ids;
    const Result<QList<Record *>> all = other->fetch(FetchRequest(QStringLiteral("Note")));
    ASSERT_TRUE(all.ok());
    for (Record *r : all.value())
        ids << r->valueForKey(QStringLiteral("noteid")).toString();
    ids.sort();
    EXPECT_EQ(ids, GetParam().expected);
    // A deleted record's id names nothing afterwards, here or elsewhere; new records have ids
    // of their own.
    for (auto [gone, id] : {std::pair{aDeleted, aId}, std::pair{trashedDeleted, trashedId}}) {
        if (!gone)
            continue;
        EXPECT_EQ(other->existingObjectWithId(id), nullptr) << id.toString().toStdString();
        EXPECT_EQ(ctx->existingObjectWithId(id), nullptr) << id.toString().toStdString();
    }
    for (Record *r : inserted) {
        EXPECT_FALSE(r->objectId().isTemporary());
        EXPECT_EQ(ctx->existingObjectWithId(r->objectId()), r);
        EXPECT_NE(r->objectId(), aId);
        EXPECT_NE(r->objectId(), trashedId);
    }
}

INSTANTIATE_TEST_SUITE_P(Context, UniqueHandOver, testing::Values(
    UniqueHandOverCase{"deleteAndInsertUnderTheSameId",
                       [](Context &ctx, Record *a, Record *, const auto &add) {
                           ctx.deleteObject(a);
                           add(QStringLiteral("A"));
                       },
                       {QStringLiteral("A"), QStringLiteral("DELETED_A")}},
    UniqueHandOverCase{"replaceBothUnderTheirIds",
                       [](Context &ctx, Record *a, Record *trashed, const auto &add) {
                           ctx.deleteObject(trashed);
                           ctx.deleteObject(a);
                           add(QStringLiteral("DELETED_A"));
                           add(QStringLiteral("A"));
                       },
                       {QStringLiteral("A"), QStringLiteral("DELETED_A")}},
    UniqueHandOverCase{"renameAwayAndInsertUnderTheOldId",
                       [](Context &ctx, Record *a, Record *trashed, const auto &add) {
                           ctx.deleteObject(trashed);
                           a->setValueForKey(QStringLiteral("noteid"), QStringLiteral("DELETED_A"));
                           add(QStringLiteral("A"));
                       },
                       {QStringLiteral("A"), QStringLiteral("DELETED_A")}},
    UniqueHandOverCase{"deleteAndTakeItsIdByRenaming",
                       [](Context &ctx, Record *a, Record *trashed, const auto &) {
                           ctx.deleteObject(a);
                           trashed->setValueForKey(QStringLiteral("noteid"), QStringLiteral("A"));
                       },
                       {QStringLiteral("A")}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ContextTest, RefreshAsFaultFreesValuesAndRereads)
{
    auto s = openStore();
    auto ctx = makeContext(s);
    Record *r = addNote(*ctx, QStringLiteral("A"), QStringLiteral("T"));
    r->setValueForKey(QStringLiteral("data"), QByteArray(1 << 20, 'x'));
    ASSERT_TRUE(ctx->save().ok());

    QByteArray held = r->valueForKey(QStringLiteral("data")).toByteArray();
    EXPECT_FALSE(held.isDetached());   // shared with the record
    r->setValueForKey(QStringLiteral("title"), QStringLiteral("dropped"));
    ctx->refreshObject(r, false);
    EXPECT_TRUE(r->isFault());
    EXPECT_TRUE(held.isDetached());    // the record let go of its copy
    EXPECT_FALSE(ctx->hasChanges());
    EXPECT_EQ(r->valueForKey(QStringLiteral("data")).toByteArray().size(), 1 << 20);
    EXPECT_FALSE(r->valueForKey(QStringLiteral("title")).isValid());
}

// Letting go of values only when nothing waits unsaved: each kind of unsaved state keeps the
// record loaded with its change; a clean record becomes a fault and reads its values again.
TEST_F(ContextTest, ValuesAreLetGoOnlyOfRecordsWithoutUnsavedChanges)
{
    auto s = openStore();
    auto ctx = makeContext(s);
    auto titled = [&](const QString &title) {
        Record *r = addNote(*ctx, title, QStringLiteral("T"));
        r->setValueForKey(QStringLiteral("title"), title);
        return r;
    };
    Record *clean = titled(QStringLiteral("clean"));
    Record *changed = titled(QStringLiteral("changed"));
    Record *deleted = titled(QStringLiteral("deleted"));
    Record *sameValue = titled(QStringLiteral("same"));
    ASSERT_TRUE(ctx->save().ok());
    Record *inserted = titled(QStringLiteral("inserted"));
    changed->setValueForKey(QStringLiteral("title"), QStringLiteral("unsaved title"));
    ctx->deleteObject(deleted);
    // Written back to the value it had: written since the last processing all the same.
    sameValue->setValueForKey(QStringLiteral("title"), QStringLiteral("same"));

    struct Case
    {
        const char *name;
        Record *record;
        bool released;
        QString title; // what the record reads afterwards
    };
    const Case cases[] = {
        {"clean", clean, true, QStringLiteral("clean")},
        {"changed", changed, false, QStringLiteral("unsaved title")},
        {"inserted", inserted, false, QStringLiteral("inserted")},
        {"written with its own value", sameValue, false, QStringLiteral("same")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ctx->releaseValuesIfUnchanged(c.record), c.released) << c.name;
        EXPECT_EQ(c.record->isFault(), c.released) << c.name;
        EXPECT_EQ(c.record->valueForKey(QStringLiteral("title")).toString(), c.title) << c.name;
    }
    EXPECT_FALSE(ctx->releaseValuesIfUnchanged(deleted));
    EXPECT_TRUE(deleted->isDeleted());
    EXPECT_FALSE(ctx->releaseValuesIfUnchanged(nullptr));
    // What waited unsaved is saved as it was.
    ASSERT_TRUE(ctx->save().ok());
    auto other = makeContext(s);
    const QList<Record *> saved = other->fetch(FetchRequest(QStringLiteral("Note"))).value();
    QStringList titles;
    for (Record *r : saved)
        titles << r->valueForKey(QStringLiteral("title")).toString();
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("clean"), QStringLiteral("inserted"), QStringLiteral("same"),
                                   QStringLiteral("unsaved title")}));
}

// The change count moves with every change of the values in memory, whatever its source,
// and stays put for reads, fetches and the saves and rollbacks of other records: a reader
// that kept it can trust the values it read without comparing them.
TEST_F(ContextTest, ChangeCountMovesExactlyWhenTheValuesInMemoryChange)
{
    auto s = openStore();
    auto ctx = makeContext(s);
    Record *r = addNote(*ctx, QStringLiteral("A"), QStringLiteral("T"));
    Record *other = addNote(*ctx, QStringLiteral("B"), QStringLiteral("T"));
    ASSERT_TRUE(ctx->save().ok());
    FetchRequest byId(QStringLiteral("Note"));
    byId.setPredicateFormat(QStringLiteral("noteid == 'A'"));

    struct Step
    {
        const char *name;
        bool changes;
        std::function<void()> run;
    };
    const std::vector<Step> steps{
        {"read", false, [&] { r->valueForKey(QStringLiteral("title")); }},
        {"fetched again", false, [&] { ASSERT_EQ(ctx->fetch(byId).value().value(0), r); }},
        {"another record written and saved", false,
         [&] {
             other->setValueForKey(QStringLiteral("title"), QStringLiteral("b"));
             ASSERT_TRUE(ctx->save().ok());
         }},
        {"another record written and rolled back", false,
         [&] {
             other->setValueForKey(QStringLiteral("title"), QStringLiteral("c"));
             ctx->rollback();
         }},
        {"written", true, [&] { r->setValueForKey(QStringLiteral("title"), QStringLiteral("x")); }},
        {"rolled back", true, [&] { ctx->rollback(); }},
        {"written again", true, [&] { r->setValueForKey(QStringLiteral("title"), QStringLiteral("y")); }},
        {"refreshed keeping its change", true, [&] { ctx->refreshObject(r, true); r->isUpdated(); }},
        {"saved", true, [&] { ASSERT_TRUE(ctx->save().ok()); }},
        {"turned into a fault", true, [&] { ctx->refreshObject(r, false); }},
        {"fault fired by a read", true, [&] { r->valueForKey(QStringLiteral("title")); }},
        {"saved in another context and merged", true,
         [&] {
             auto elsewhere = makeContext(s);
             elsewhere->fetch(byId).value().first()->setValueForKey(QStringLiteral("title"),
                                                                   QStringLiteral("z"));
             SaveNotification saved;
             QObject::connect(elsewhere.get(), &Context::didSave,
                              [&](const SaveNotification &n) { saved = n; });
             ASSERT_TRUE(elsewhere->save().ok());
             ctx->mergeChangesFromContextDidSave(saved);
             EXPECT_EQ(r->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("z"));
         }},
    };
    for (const Step &step : steps) {
        const quint64 before = r->changeCount();
        step.run();
        EXPECT_EQ(r->changeCount() != before, step.changes) << step.name;
    }
}

// A record read and left unwritten holds its values once, as its committed values; each step
// below must still leave its committed values what the store's row holds, its values what was
// written over them, and every write saved: a write, a rollback, a save, another context's
// save merged in with and without a write of its own pending, a batch update in place, a
// refresh that merges, each followed by saves.
TEST_F(ContextTest, CommittedValuesFollowTheStoreAndWritesAreSavedThroughEveryStep)
{
    auto s = openStore();
    {
        auto first = makeContext(s);
        Record *a = addNote(*first, QStringLiteral("A"), QStringLiteral("T"));
        a->setValueForKey(QStringLiteral("title"), QStringLiteral("read"));
        ASSERT_TRUE(first->save().ok());
    }
    auto ctx = makeContext(s);
    FetchRequest byId(QStringLiteral("Note"));
    byId.setPredicateFormat(QStringLiteral("noteid == 'A'"));
    Record *r = ctx->fetch(byId).value().value(0);
    ASSERT_NE(r, nullptr);
    const QStringList keys{QStringLiteral("title"), QStringLiteral("zindex"), QStringLiteral("score")};
    auto elsewhere = [&](const QString &key, const QVariant &value) {
        auto other = makeContext(s);
        other->fetch(byId).value().first()->setValueForKey(key, value);
        SaveNotification saved;
        QObject::connect(other.get(), &Context::didSave, [&](const SaveNotification &n) { saved = n; });
        EXPECT_TRUE(other->save().ok());
        return saved;
    };
    struct Step
    {
        const char *name;
        std::function<void()> run;
        QVariantMap values;   // what the record reads after the step
    };
    const QString title = QStringLiteral("title");
    const std::vector<Step> steps{
        {"read", [] {}, {{"title", "read"}, {"zindex", 0}, {"score", QVariant()}}},
        {"written", [&] { r->setValueForKey(title, QStringLiteral("x")); },
         {{"title", "x"}, {"zindex", 0}, {"score", QVariant()}}},
        {"rolled back", [&] { ctx->rollback(); }, {{"title", "read"}, {"zindex", 0}, {"score", QVariant()}}},
        {"written and saved",
         [&] {
             r->setValueForKey(title, QStringLiteral("y"));
             ASSERT_TRUE(ctx->save().ok());
         },
         {{"title", "y"}, {"zindex", 0}, {"score", QVariant()}}},
        {"saved elsewhere and merged",
         [&] { ctx->mergeChangesFromContextDidSave(elsewhere(QStringLiteral("zindex"), 5)); },
         {{"title", "y"}, {"zindex", 5}, {"score", QVariant()}}},
        {"written, saved elsewhere and merged",
         [&] {
             r->setValueForKey(title, QStringLiteral("w"));
             ctx->mergeChangesFromContextDidSave(elsewhere(QStringLiteral("zindex"), 6));
         },
         {{"title", "w"}, {"zindex", 6}, {"score", QVariant()}}},
        {"saved", [&] { ASSERT_TRUE(ctx->save().ok()); }, {{"title", "w"}, {"zindex", 6}, {"score", QVariant()}}},
        {"updated in place",
         [&] { ASSERT_TRUE(ctx->updateSavedRecords({r}, {{QStringLiteral("score"), 2.5}}).ok()); },
         {{"title", "w"}, {"zindex", 6}, {"score", 2.5}}},
        {"written after the update and saved",
         [&] {
             r->setValueForKey(title, QStringLiteral("v"));
             ASSERT_TRUE(ctx->save().ok());
         },
         {{"title", "v"}, {"zindex", 6}, {"score", 2.5}}},
        {"saved elsewhere and refreshed",
         [&] {
             elsewhere(title, QStringLiteral("u"));
             ctx->refreshObject(r, true);
         },
         {{"title", "u"}, {"zindex", 6}, {"score", 2.5}}},
        {"written, saved elsewhere and refreshed",
         [&] {
             r->setValueForKey(title, QStringLiteral("t"));
             elsewhere(QStringLiteral("zindex"), 7);
             ctx->refreshObject(r, true);
         },
         {{"title", "t"}, {"zindex", 7}, {"score", 2.5}}},
        {"saved after the refresh", [&] { ASSERT_TRUE(ctx->save().ok()); },
         {{"title", "t"}, {"zindex", 7}, {"score", 2.5}}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.run();
        auto reader = makeContext(s);
        Record *stored = reader->existingObjectWithId(r->objectId());
        ASSERT_NE(stored, nullptr);
        const QVariantMap committed = r->committedValues();
        for (const QString &k : keys) {
            EXPECT_EQ(r->valueForKey(k), step.values.value(k)) << k.toStdString();
            EXPECT_EQ(committed.value(k), stored->valueForKey(k)) << k.toStdString();
        }
    }
}

class NoteRecord : public Record
{
public:
    using Record::Record;
    QVariant valueForKey(const QString &key) override
    {
        if (key == QLatin1String("title"))
            return QStringLiteral("custom:") + primitiveValue(key).toString();
        return Record::valueForKey(key);
    }
    void prepareForDeletion() override
    {
        parked = context()->userInfo().value(QStringLiteral("lockMediaDeletion")).toBool() ? 0 : 1;
    }
    int parked = -1;   // transient: never stored
};

TEST_F(ContextTest, FetchMakesRegisteredRecordClass)
{
    auto model = std::make_shared<Model>(1);
    EntityDescription media(QStringLiteral("MediaProbe"));
    media.addAttribute(QStringLiteral("title"), AttributeType::String);
    model->addEntity(media);
    registerRecordClass<NoteRecord>(QStringLiteral("MediaProbe"));
    auto s = openStore(model);
    auto ctx = makeContext(s);
    auto *inserted = dynamic_cast<NoteRecord *>(ctx->insertNewObject(QStringLiteral("MediaProbe")));
    ASSERT_NE(inserted, nullptr);
    inserted->setValueForKey(QStringLiteral("title"), QStringLiteral("x"));
    ASSERT_TRUE(ctx->save().ok());

    auto other = makeContext(s);
    other->userInfo().insert(QStringLiteral("lockMediaDeletion"), true);
    Result<QList<Record *>> fetched = other->fetch(FetchRequest(QStringLiteral("MediaProbe")));
    ASSERT_TRUE(fetched.ok());
    ASSERT_EQ(fetched->size(), 1);
    auto *note = dynamic_cast<NoteRecord *>(fetched->at(0));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("custom:x"));
    other->deleteObject(note);
    EXPECT_EQ(note->parked, 0);
}

// A record class whose fetch hook fetches again (the same query) while the outer fetch still
// steps through its rows.
class CountingRecord : public Record
{
public:
    using Record::Record;
    void awakeFromFetch() override
    {
        static bool inside = false;
        if (inside)
            return;
        inside = true;
        Result<QList<Record *>> all = context()->fetch(FetchRequest(entity().name()));
        siblings = all.ok() ? int(all->size()) : -1;
        inside = false;
    }
    int siblings = 0;
};

TEST_F(ContextTest, FetchReenteredFromRecordHookKeepsOuterResults)
{
    auto model = std::make_shared<Model>(1);
    EntityDescription e(QStringLiteral("Counting"));
    e.addAttribute(QStringLiteral("n"), AttributeType::Integer64);
    model->addEntity(e);
    registerRecordClass<CountingRecord>(QStringLiteral("Counting"));
    auto s = openStore(model);
    {
        auto ctx = makeContext(s);
        for (int i = 0; i < 3; ++i)
            ctx->insertNewObject(QStringLiteral("Counting"))->setValueForKey(QStringLiteral("n"), i);
        ASSERT_TRUE(ctx->save().ok());
    }
    auto ctx = makeContext(s);
    Result<QList<Record *>> all = ctx->fetch(FetchRequest(QStringLiteral("Counting")));
    ASSERT_TRUE(all.ok());
    ASSERT_EQ(all->size(), 3);
    EXPECT_EQ(static_cast<CountingRecord *>(all->at(0))->siblings, 3);
    QList<qint64> values;
    for (Record *r : all.value())
        values << r->valueForKey(QStringLiteral("n")).toLongLong();
    EXPECT_EQ(values, (QList<qint64>{0, 1, 2}));
}

TEST_F(ContextTest, DamagedTransformableReadsNil)
{
    auto s = openStore();
    ObjectId id;
    {
        auto ctx = makeContext(s);
        Record *r = addNote(*ctx, QStringLiteral("A"), QStringLiteral("T"));
        r->setValueForKey(QStringLiteral("notes"), QVariantList{1, 2});
        ASSERT_TRUE(ctx->save().ok());
        id = r->objectId();
    }
    execRaw(path(), "UPDATE Note SET notes = X'43564152000000ff0102'");
    auto ctx = makeContext(s);
    Record *r = ctx->existingObjectWithId(id);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->valueForKey(QStringLiteral("notes")).isValid());
    EXPECT_EQ(r->valueForKey(QStringLiteral("noteid")).toString(), QStringLiteral("A"));
}

// A fetch of many records keeps their archives undecoded until read: every way of reading a
// value gives the decoded value, a record saved without its archive ever read keeps it whole,
// and a damaged archive read late still reads nil beside the record's other values.
TEST_F(ContextTest, FetchedArchivesReadDecodedWhicheverWayRead)
{
    auto s = openStore();
    const QVariantList comments{QVariantMap{{QStringLiteral("type"), QStringLiteral("TextNote")},
                                            {QStringLiteral("text"), QStringLiteral("first & <second>")}},
                                QVariantMap{{QStringLiteral("type"), QStringLiteral("PaintNote")},
                                            {QStringLiteral("size"), QSizeF(3, 4)}}};
    {
        auto ctx = makeContext(s);
        for (const char *id : {"A", "B", "C"}) {
            Record *r = addNote(*ctx, QString::fromLatin1(id), QStringLiteral("T"));
            r->setValueForKey(QStringLiteral("notes"), comments);
        }
        ASSERT_TRUE(ctx->save().ok());
    }
    const int notesAt = s->model().entity(QStringLiteral("Note"))->indexOf(QStringLiteral("notes"));
    using Read = std::function<QVariant(Record *)>;
    const std::pair<const char *, Read> reads[] = {
        {"valueForKey", [](Record *r) { return r->valueForKey(QStringLiteral("notes")); }},
        {"primitiveValue by index", [notesAt](Record *r) { return r->primitiveValue(notesAt); }},
        {"heldValue", [notesAt](Record *r) { return r->heldValue(notesAt); }},
        {"heldValues", [notesAt](Record *r) {
             const QVariant *held = nullptr;
             r->heldValues(&notesAt, &held, 1);
             return *held;
         }},
        {"committedValues", [](Record *r) { return r->committedValues().value(QStringLiteral("notes")); }},
    };
    for (const auto &[how, read] : reads) {
        SCOPED_TRACE(how);
        auto ctx = makeContext(s);
        Result<QList<Record *>> all = ctx->fetch(FetchRequest(QStringLiteral("Note")));
        ASSERT_TRUE(all.ok());
        ASSERT_EQ(all->size(), 3);
        for (Record *r : all.value()) {
            EXPECT_EQ(read(r), QVariant(comments));
            EXPECT_EQ(read(r), QVariant(comments)) << "read a second time";
        }
    }

    // Written and saved with the archive never read: the store keeps it as it was.
    {
        auto ctx = makeContext(s);
        Result<QList<Record *>> all = ctx->fetch(FetchRequest(QStringLiteral("Note")));
        ASSERT_TRUE(all.ok());
        for (Record *r : all.value())
            r->setValueForKey(QStringLiteral("title"), QStringLiteral("retitled"));
        ASSERT_TRUE(ctx->save().ok());
        // Fetched again in the same context after the save: the rows compare as stored.
        ASSERT_TRUE(ctx->fetch(FetchRequest(QStringLiteral("Note"))).ok());
    }
    {
        auto ctx = makeContext(s);
        Result<QList<Record *>> all = ctx->fetch(FetchRequest(QStringLiteral("Note")));
        ASSERT_TRUE(all.ok());
        for (Record *r : all.value()) {
            EXPECT_EQ(r->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("retitled"));
            EXPECT_EQ(r->valueForKey(QStringLiteral("notes")), QVariant(comments));
        }
    }

    execRaw(path(), "UPDATE Note SET notes = X'43564152000000ff0102' WHERE noteid = 'B'");
    auto ctx = makeContext(s);
    Result<QList<Record *>> all = ctx->fetch(FetchRequest(QStringLiteral("Note")));
    ASSERT_TRUE(all.ok());
    for (Record *r : all.value()) {
        const bool damaged = r->valueForKey(QStringLiteral("noteid")).toString() == QStringLiteral("B");
        EXPECT_EQ(r->valueForKey(QStringLiteral("notes")).isValid(), !damaged);
        EXPECT_EQ(r->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("retitled"));
    }
}

TEST_F(ContextTest, ObjectIdOfAnotherStoreIsNotResolved)
{
    auto s = openStore();
    auto ctx = makeContext(s);
    Record *a = addNote(*ctx, QStringLiteral("A"), QStringLiteral("T"));
    ASSERT_TRUE(ctx->save().ok());
    const ObjectId foreign(QStringLiteral("another-store"), QStringLiteral("Note"), a->objectId().key());
    EXPECT_EQ(ctx->objectWithId(foreign), nullptr);
    EXPECT_EQ(ctx->existingObjectWithId(ObjectId(s->identifier(), QStringLiteral("Note"), 999)), nullptr);
    // Each asked right after an id of this store's notes was answered: an id of another store
    // or entity shares a name with it, never both.
    const ObjectId own = a->objectId();
    const ObjectId others[] = {foreign, ObjectId(QStringLiteral("another-store"), QStringLiteral("Topic"), own.key()),
                               ObjectId(s->identifier(), QStringLiteral("NoSuchEntity"), own.key()),
                               ObjectId(own.entity(), own.storeId(), own.key())};
    for (const ObjectId &other : others) {
        SCOPED_TRACE(other.toString().toStdString());
        ASSERT_EQ(ctx->objectWithId(own), a);
        EXPECT_EQ(ctx->objectWithId(other), nullptr);
        ASSERT_EQ(ctx->existingObjectWithId(own), a);
        EXPECT_EQ(ctx->existingObjectWithId(other), nullptr);
    }
}

} // namespace
