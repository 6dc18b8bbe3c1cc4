// SPDX-License-Identifier: AGPL-3.0-or-later
// Fetches: records, ids, rows and counts; sorting, paging and grouping; and how unsaved
// changes of the context show in record and count results but not in rows.
#include "StoreTestSupport.h"

#include <platform/store/FetchRequest.h>
#include <platform/store/ValueRow.h>

#ifdef CORVANELLE_STORE_PREDICATES
#include <platform/store/Predicate.h>
#endif

#include <QHash>
#include <QSizeF>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <limits>

using namespace store;
using storetest::noteModel;

namespace {

class FetchTest : public storetest::StoreTest
{
protected:
    void SetUp() override
    {
        m_store = openStore();
        m_ctx = makeContext(m_store);
        // noteid, topicid, startpage, title
        const struct { const char *id, *topic; int page; const char *title; } rows[] = {
            {"n1", "A", 3, "cherry"}, {"n2", "A", 1, "apple"}, {"n3", "B", 2, "banana"},
            {"n4", "A", 2, nullptr},  {"n5", "B", 1, "apple"},
        };
        for (const auto &row : rows) {
            Record *r = addNote(*m_ctx, QString::fromLatin1(row.id), QString::fromLatin1(row.topic));
            r->setValueForKey(QStringLiteral("startpage"), row.page);
            r->setValueForKey(QStringLiteral("title"), row.title ? QVariant(QString::fromLatin1(row.title)) : QVariant());
        }
        ASSERT_TRUE(m_ctx->save().ok());
    }

    static QStringList noteIds(const QList<Record *> &records)
    {
        QStringList ids;
        for (Record *r : records)
            ids << r->valueForKey(QStringLiteral("noteid")).toString();
        return ids;
    }

    QStringList fetchIds(const FetchRequest &request)
    {
        Result<QList<Record *>> r = m_ctx->fetch(request);
        EXPECT_TRUE(r.ok()) << r.error().message.toStdString();
        return r.ok() ? noteIds(r.value()) : QStringList{QStringLiteral("<error>")};
    }

    std::shared_ptr<Store> m_store;
    std::unique_ptr<Context> m_ctx;
};

// A kept request fetched again (its predicate shared, so its statement texts are kept) answers
// as a request made afresh each time: records, ids and counts, after saved and unsaved changes
// and another context's save, and in copies that sort, scan or page otherwise.
TEST_F(FetchTest, AKeptRequestAnswersAsOneMadeAfresh)
{
    const QString format = QStringLiteral("topicid = %@ and startpage >= %@");
    const QVariantList args{QStringLiteral("A"), 2};
    FetchRequest kept(QStringLiteral("Note"));
    kept.setPredicateFormat(format, args);
    struct Shape
    {
        const char *name;
        std::function<void(FetchRequest &)> apply;
    };
    const std::vector<Shape> shapes{
        {"as made", [](FetchRequest &) {}},
        {"sorted by title", [](FetchRequest &r) { r.setSortDescriptors({{QStringLiteral("title"), true}}); }},
        {"sorted by id, scanned, limited",
         [](FetchRequest &r) {
             r.setSortDescriptors({{QStringLiteral("noteid"), true}});
             r.setScansInSortOrder(true);
             r.setFetchLimit(2);
         }},
        {"paged", [](FetchRequest &r) {
             r.setSortDescriptors({{QStringLiteral("startpage"), true}, {QStringLiteral("noteid"), true}});
             r.setFetchOffset(1);
         }},
    };
    struct Step
    {
        const char *name;
        std::function<void()> change;
    };
    const std::vector<Step> steps{
        {"as set up", [] {}},
        {"a new note, unsaved",
         [this] { addNote(*m_ctx, QStringLiteral("n6"), QStringLiteral("A"))->setValueForKey(QStringLiteral("startpage"), 5); }},
        {"a note moved out, unsaved",
         [this] { m_ctx->fetch(FetchRequest(QStringLiteral("Note"))).value().first()->setValueForKey(QStringLiteral("topicid"), QStringLiteral("B")); }},
        {"saved", [this] { ASSERT_TRUE(m_ctx->save().ok()); }},
        {"another context adds one and saves",
         [this] {
             auto other = makeContext(m_store);
             addNote(*other, QStringLiteral("n7"), QStringLiteral("A"))->setValueForKey(QStringLiteral("startpage"), 9);
             ASSERT_TRUE(other->save().ok());
         }},
    };
    for (const Step &step : steps) {
        step.change();
        for (const Shape &shape : shapes) {
            SCOPED_TRACE(std::string(step.name) + ", " + shape.name);
            FetchRequest again = kept;
            shape.apply(again);
            FetchRequest fresh(QStringLiteral("Note"));
            fresh.setPredicateFormat(format, args);
            shape.apply(fresh);
            // Twice each, so the second read takes what the first one kept.
            for (int round = 0; round < 2; ++round) {
                EXPECT_EQ(fetchIds(again), fetchIds(fresh));
                EXPECT_EQ(m_ctx->fetchObjectIds(again).value(), m_ctx->fetchObjectIds(fresh).value());
                EXPECT_EQ(m_ctx->count(again).value(), m_ctx->count(fresh).value());
            }
        }
    }
    EXPECT_EQ(fetchIds(kept).size(), 3);
}

TEST_F(FetchTest, SortsWithNilFirstAndPagesWithLimitAndOffset)
{
    FetchRequest request(QStringLiteral("Note"));
    request.setSortDescriptors({{QStringLiteral("title"), true}, {QStringLiteral("startpage"), false}});
    EXPECT_EQ(fetchIds(request), (QStringList{"n4", "n2", "n5", "n3", "n1"}));
    request.setFetchOffset(1);
    request.setFetchLimit(2);
    EXPECT_EQ(fetchIds(request), (QStringList{"n2", "n5"}));
    EXPECT_EQ(m_ctx->count(request).value(), 2);

    // Object ids come in the same order as records.
    Result<QList<ObjectId>> ids = m_ctx->fetchObjectIds(request);
    ASSERT_TRUE(ids.ok());
    ASSERT_EQ(ids->size(), 2);
    EXPECT_EQ(m_ctx->objectWithId(ids->at(0))->valueForKey(QStringLiteral("noteid")).toString(), "n2");
}

TEST_F(FetchTest, RowsCarryChosenAttributesAndObjectIds)
{
    FetchRequest request(QStringLiteral("Note"));
    request.setPropertiesToFetch({QStringLiteral("objectID"), QStringLiteral("noteid"), QStringLiteral("startpage")});
    request.setSortDescriptors({{QStringLiteral("noteid"), false}});
    Result<QList<QVariantMap>> rows = m_ctx->fetchRows(request);
    ASSERT_TRUE(rows.ok()) << rows.error().message.toStdString();
    ASSERT_EQ(rows->size(), 5);
    const QVariantMap &first = rows->first();
    EXPECT_EQ(first.keys(), (QStringList{"noteid", "objectID", "startpage"}));
    EXPECT_EQ(first.value("noteid").toString(), "n5");
    EXPECT_EQ(first.value("startpage").toLongLong(), 1);
    const ObjectId id = first.value("objectID").value<ObjectId>();
    EXPECT_EQ(m_ctx->existingObjectWithId(id)->valueForKey(QStringLiteral("noteid")).toString(), "n5");
}

struct GroupCase
{
    const char *name;
    QStringList groupBy;
    QList<QPair<QString, qint64>> expected;   // group keys joined by '|', count of titles
};

class FetchGroups : public FetchTest, public testing::WithParamInterface<GroupCase> {};

TEST_P(FetchGroups, CountsNonNilValuesPerGroup)
{
    const GroupCase &c = GetParam();
    FetchRequest request(QStringLiteral("Note"));
    request.setPropertiesToFetch(c.groupBy);
    request.setPropertiesToGroupBy(c.groupBy);
    request.addCount(QStringLiteral("title"));
    QList<SortDescriptor> sort;
    for (const QString &g : c.groupBy)
        sort.append({g, true});
    request.setSortDescriptors(sort);
    Result<QList<QVariantMap>> rows = m_ctx->fetchRows(request);
    ASSERT_TRUE(rows.ok()) << rows.error().message.toStdString();
    QList<QPair<QString, qint64>> got;
    for (const QVariantMap &row : rows.value()) {
        QStringList keys;
        for (const QString &g : c.groupBy)
            keys << row.value(g).toString();
        got.append({keys.join('|'), row.value("count").toLongLong()});
        EXPECT_EQ(row.value("count").metaType().id(), QMetaType::LongLong);
    }
    EXPECT_EQ(got, c.expected);

    // The same rows as value lists: the properties in the order asked for, then the count.
    request.setPropertiesToFetch(QStringList(c.groupBy.crbegin(), c.groupBy.crend()));
    Result<QList<QVariantList>> lists = m_ctx->fetchRowValues(request);
    ASSERT_TRUE(lists.ok()) << lists.error().message.toStdString();
    QList<QPair<QString, qint64>> listed;
    for (const QVariantList &row : lists.value()) {
        ASSERT_EQ(row.size(), c.groupBy.size() + 1);
        QStringList keys;
        for (qsizetype i = c.groupBy.size() - 1; i >= 0; --i)
            keys << row.at(i).toString();
        listed.append({keys.join('|'), row.last().toLongLong()});
    }
    EXPECT_EQ(listed, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Fetch, FetchGroups, testing::Values(
    GroupCase{"oneKey", {"topicid"}, {{"A", 2}, {"B", 2}}},
    GroupCase{"twoKeys", {"topicid", "startpage"}, {{"A|1", 1}, {"A|2", 0}, {"A|3", 1}, {"B|1", 1}, {"B|2", 1}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FetchTest, RecordsAndCountsSeeUnsavedChangesRowsDoNot)
{
    // An insert, a delete, and a change that moves a record out of topic A and one into it.
    addNote(*m_ctx, QStringLiteral("n6"), QStringLiteral("A"))->setValueForKey(QStringLiteral("startpage"), 0);
    const QList<Record *> all = m_ctx->fetch(FetchRequest(QStringLiteral("Note"))).value();
    for (Record *r : all) {
        const QString id = r->valueForKey(QStringLiteral("noteid")).toString();
        if (id == QLatin1String("n2"))
            m_ctx->deleteObject(r);
        if (id == QLatin1String("n1"))
            r->setValueForKey(QStringLiteral("startpage"), 9);
    }

    FetchRequest request(QStringLiteral("Note"));
    request.setSortDescriptors({{QStringLiteral("startpage"), true}});
    EXPECT_EQ(fetchIds(request), (QStringList{"n6", "n5", "n3", "n4", "n1"}));
    EXPECT_EQ(m_ctx->count(request).value(), 5);
    request.setFetchLimit(2);
    EXPECT_EQ(fetchIds(request), (QStringList{"n6", "n5"}));
    request.setFetchLimit(0);

    request.setIncludesPendingChanges(false);
    EXPECT_EQ(fetchIds(request).size(), 5);
    EXPECT_TRUE(fetchIds(request).contains("n2"));
    EXPECT_FALSE(fetchIds(request).contains("n6"));

    request.setPropertiesToFetch({QStringLiteral("noteid")});
    Result<QList<QVariantMap>> rows = m_ctx->fetchRows(request);
    ASSERT_TRUE(rows.ok());
    QStringList rowIds;
    for (const QVariantMap &row : rows.value())
        rowIds << row.value("noteid").toString();
    EXPECT_EQ(rowIds, (QStringList{"n2", "n5", "n3", "n4", "n1"}));   // the saved state
}

#ifdef CORVANELLE_STORE_PREDICATES
// "objectID" names a record's own key: rows and counts read the saved rows by it, records
// also the unsaved ones held in memory by their temporary keys; a list past the inline length
// binds one array, a key of no note matches nothing, and the test negates and combines.
TEST_F(FetchTest, ObjectIdInAPredicateIsTheRecordsOwnKey)
{
    QHash<QString, qint64> keyOf;
    const QList<Record *> saved = m_ctx->fetch(FetchRequest(QStringLiteral("Note"))).value();
    for (Record *r : saved)
        keyOf.insert(r->valueForKey(QStringLiteral("noteid")).toString(), r->objectId().key());
    QVariantList many;
    for (qint64 k = 1000; k < 1020; ++k)
        many << k; // keys of no note
    many << keyOf.value("n4");
    const qint64 missing = 1 + *std::max_element(keyOf.cbegin(), keyOf.cend());
    const struct
    {
        const char *name, *format;
        QVariantList keys;
        QStringList saved;
    } cases[] = {
        {"short list", "objectID in %@", {keyOf.value("n1"), keyOf.value("n3"), missing}, {"n1", "n3"}},
        {"long list", "objectID in %@", many, {"n4"}},
        {"negated with another test", "not (objectID in %@) and topicid = 'A'", {keyOf.value("n1")}, {"n2", "n4"}},
        {"equality", "objectID = %@", {keyOf.value("n5")}, {"n5"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantList args = QByteArray(c.format).contains(" in ") ? QVariantList{QVariant(c.keys)} : c.keys;
        FetchRequest request(QStringLiteral("Note"));
        request.setPredicateFormat(QString::fromLatin1(c.format), args);
        request.setSortDescriptors({{QStringLiteral("noteid"), true}});
        EXPECT_EQ(fetchIds(request), c.saved);
        EXPECT_EQ(m_ctx->count(request).value(), c.saved.size());
        request.setPropertiesToFetch({QStringLiteral("noteid")});
        const QList<QVariantMap> rows = m_ctx->fetchRows(request).value();
        QStringList rowIds;
        for (const QVariantMap &row : rows)
            rowIds << row.value("noteid").toString();
        EXPECT_EQ(rowIds, c.saved);
    }

    // Unsaved: a new note by its temporary key, a changed one still by its key.
    Record *added = addNote(*m_ctx, QStringLiteral("n6"), QStringLiteral("A"));
    for (Record *r : saved) {
        if (r->valueForKey(QStringLiteral("noteid")).toString() == QLatin1String("n2"))
            r->setValueForKey(QStringLiteral("title"), QStringLiteral("pear"));
    }
    FetchRequest request(QStringLiteral("Note"));
    request.setPredicateFormat(QStringLiteral("objectID in %@ and title != 'apple'"),
                               {QVariant(QVariantList{added->objectId().key(), keyOf.value("n2"), keyOf.value("n5")})});
    request.setSortDescriptors({{QStringLiteral("noteid"), true}});
    EXPECT_EQ(fetchIds(request), (QStringList{"n2", "n6"}));
    EXPECT_EQ(m_ctx->count(request).value(), 2);
}
#endif

TEST_F(FetchTest, BadRequestsFailInsteadOfReturningNothing)
{
    EXPECT_FALSE(m_ctx->fetch(FetchRequest(QStringLiteral("Nope"))).ok());
    FetchRequest badSort(QStringLiteral("Note"));
    badSort.setSortDescriptors({{QStringLiteral("nokey"), true}});
    EXPECT_FALSE(m_ctx->fetch(badSort).ok());
    FetchRequest badRow(QStringLiteral("Note"));
    badRow.setPropertiesToFetch({QStringLiteral("noteid\" FROM Note; --")});
    EXPECT_FALSE(m_ctx->fetchRows(badRow).ok());
    EXPECT_FALSE(m_ctx->fetchRowValues(badRow).ok());
}

#ifdef CORVANELLE_STORE_PREDICATES

// A kept request read again reuses the SQL made the first time: each read must still answer
// the request's present shape and the store's present rows, and the cursor the values a
// value list would hold.
TEST_F(FetchTest, KeptRequestsReadAgainAnswerTheirShapeAndTheStoreAsItIsNow)
{
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    const QList<Record *> notes = m_ctx->fetch(FetchRequest(QStringLiteral("Note"))).value();
    for (Record *r : notes)
        if (r->valueForKey(QStringLiteral("noteid")).toString() == QLatin1String("n3"))
            r->setValueForKey(QStringLiteral("note_date"), when);
    ASSERT_TRUE(m_ctx->save().ok());

    FetchRequest kept(QStringLiteral("Note"));
    kept.setPredicate(Predicate::parse(QStringLiteral("topicid = %@"), {QStringLiteral("B")}).value());
    kept.setPropertiesToFetch({QStringLiteral("noteid"), QStringLiteral("title"), QStringLiteral("startpage"),
                               QStringLiteral("note_date"), QStringLiteral("objectID")});
    kept.setSortDescriptors({{QStringLiteral("noteid"), true}});
    // Each read as "noteid title page date-ms", and checked against the same rows as lists.
    auto read = [&](const FetchRequest &request) {
        QStringList rows;
        QList<QVariantList> cursorValues;
        Result<void> done = m_ctx->readRows(request, [&](const RowCursor &row) {
            rows << QStringLiteral("%1 %2 %3 %4")
                        .arg(row.text(0), row.isNil(1) ? QStringLiteral("-") : row.text(1))
                        .arg(row.integer(2))
                        .arg(row.dateMs(3));
            QVariantList values;
            for (int i = 0; i < request.propertiesToFetch().size(); ++i)
                values << row.value(i);
            cursorValues << values;
        });
        EXPECT_TRUE(done.ok()) << done.error().message.toStdString();
        EXPECT_EQ(cursorValues, m_ctx->fetchRowValues(request).value());
        return rows;
    };
    EXPECT_EQ(read(kept), (QStringList{"n3 banana 2 1700000000123", "n5 apple 1 0"}));

    // The store changes between reads of the same request.
    addNote(*m_ctx, QStringLiteral("n0"), QStringLiteral("B"));
    ASSERT_TRUE(m_ctx->save().ok());
    EXPECT_EQ(read(kept), (QStringList{"n0 - 0 0", "n3 banana 2 1700000000123", "n5 apple 1 0"}));

    // Copies share the kept form; a copy changed in any part reads its own shape, and the
    // kept one stays as it was. The keys of n3, n5 and n0 rise in that order (n0 came last).
    QHash<QString, qint64> key;
    const QList<QVariantList> keyed = m_ctx->fetchRowValues(kept).value();
    for (const QVariantList &row : keyed)
        key.insert(row.at(0).toString(), row.at(4).value<ObjectId>().key());
    ASSERT_LT(key["n3"], key["n5"]);
    ASSERT_LT(key["n5"], key["n0"]);
    struct Change { const char *name; std::function<void(FetchRequest &)> apply; QStringList expected; };
    const Change changes[] = {
        {"limit", [](FetchRequest &r) { r.setFetchLimit(1); }, {"n0 - 0 0"}},
        {"offset", [](FetchRequest &r) { r.setFetchOffset(2); }, {"n5 apple 1 0"}},
        {"order", [](FetchRequest &r) { r.setSortDescriptors({{QStringLiteral("noteid"), false}}); },
         {"n5 apple 1 0", "n3 banana 2 1700000000123", "n0 - 0 0"}},
        {"predicate", [](FetchRequest &r) { r.setPredicate(Predicate::parse(QStringLiteral("topicid = %@"), {QStringLiteral("A")}).value()); },
         {"n1 cherry 3 0", "n2 apple 1 0", "n4 - 2 0"}},
        {"columns", [](FetchRequest &r) {
             r.setPropertiesToFetch({QStringLiteral("noteid"), QStringLiteral("topicid"), QStringLiteral("usn"),
                                     QStringLiteral("note_date")});
         }, {"n0 B 0 0", "n3 B 0 1700000000123", "n5 B 0 0"}},
        {"keys below n0's", [&](FetchRequest &r) { r.setKeyRange(key["n3"], key["n0"]); },
         {"n3 banana 2 1700000000123", "n5 apple 1 0"}},
        {"keys from n5's", [&](FetchRequest &r) { r.setKeyRange(key["n5"], std::numeric_limits<qint64>::max()); },
         {"n0 - 0 0", "n5 apple 1 0"}},
        {"keys of none", [&](FetchRequest &r) { r.setKeyRange(key["n5"], key["n5"]); }, {}},
        {"keys from n5's, the first", [&](FetchRequest &r) {
             r.setKeyRange(key["n5"], std::numeric_limits<qint64>::max());
             r.setFetchLimit(1);
         }, {"n0 - 0 0"}},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.name);
        FetchRequest copy = kept;
        c.apply(copy);
        EXPECT_EQ(read(copy), c.expected);
    }
    EXPECT_EQ(read(kept), (QStringList{"n0 - 0 0", "n3 banana 2 1700000000123", "n5 apple 1 0"}));

    // A bad predicate fails though a request of the same shape without one was read before.
    FetchRequest all(QStringLiteral("Note"));
    all.setPropertiesToFetch({QStringLiteral("noteid")});
    EXPECT_EQ(m_ctx->fetchRowValues(all)->size(), 6);
    FetchRequest bad = all;
    bad.setPredicateFormat(QStringLiteral("topicid = = %@"), {QStringLiteral("A")});
    EXPECT_FALSE(m_ctx->readRows(bad, [](const RowCursor &) {}).ok());
}

// Each predicate runs once against saved rows (SQL) and once against the same records held
// unsaved in a second context (in memory); both must pick the same notes.
struct PredicateCase
{
    const char *name;
    const char *format;
    QVariantList args;
    QStringList expected;
};

class PredicateBackends : public storetest::StoreTest, public testing::WithParamInterface<PredicateCase>
{
protected:
    static void fill(Context &ctx)
    {
        const struct
        {
            const char *id;
            qint64 zindex;
            QVariant title, page, data, notes;
        } rows[] = {
            {"plain", 0, QStringLiteral("Résumé of the école"), 1, QByteArray("x"), QVariantList{1}},
            {"masked", 16384, QStringLiteral("HAUPTBAHNHOF"), 2, QVariant(), QVariant()},
            {"negative", qint64(qint32(0x80000000u | 8192)), QStringLiteral("resume"), QVariant(), QByteArray(""), QVariant()},
            {"mixed", 1024 | 0x2000, QVariant(), 2, QVariant(), QVariantMap{{"a", 1}}},
        };
        for (const auto &row : rows) {
            Record *r = ctx.insertNewObject(QStringLiteral("Note"));
            r->setValueForKey(QStringLiteral("noteid"), QString::fromLatin1(row.id));
            r->setValueForKey(QStringLiteral("zindex"), row.zindex);
            r->setValueForKey(QStringLiteral("title"), row.title);
            r->setValueForKey(QStringLiteral("startpage"), row.page);
            r->setValueForKey(QStringLiteral("usn"), row.page);
            r->setValueForKey(QStringLiteral("data"), row.data);
            r->setValueForKey(QStringLiteral("notes"), row.notes);
        }
    }

    static QStringList sorted(QStringList ids)
    {
        ids.sort();
        return ids;
    }
};

TEST_P(PredicateBackends, SqlAndMemoryAgree)
{
    const PredicateCase &c = GetParam();
    auto s = openStore();
    auto saved = makeContext(s);
    fill(*saved);
    ASSERT_TRUE(saved->save().ok());
    auto unsavedStore = Store::open(path(QStringLiteral("empty.sqlite")), noteModel()).value();
    auto unsaved = makeContext(unsavedStore);
    fill(*unsaved);

    FetchRequest request(QStringLiteral("Note"));
    request.setPredicateFormat(QString::fromUtf8(c.format), c.args);
    auto fresh = makeContext(s);
    Result<QList<Record *>> fromSql = fresh->fetch(request);
    Result<QList<Record *>> fromMemory = unsaved->fetch(request);
    ASSERT_TRUE(fromSql.ok()) << fromSql.error().message.toStdString();
    ASSERT_TRUE(fromMemory.ok()) << fromMemory.error().message.toStdString();
    QStringList sqlIds, memoryIds;
    for (Record *r : fromSql.value())
        sqlIds << r->valueForKey(QStringLiteral("noteid")).toString();
    for (Record *r : fromMemory.value())
        memoryIds << r->valueForKey(QStringLiteral("noteid")).toString();
    EXPECT_EQ(sorted(sqlIds), sorted(c.expected));
    EXPECT_EQ(sorted(memoryIds), sorted(c.expected));
    EXPECT_EQ(fresh->count(request).value(), c.expected.size());
    EXPECT_EQ(unsaved->count(request).value(), c.expected.size());
}

INSTANTIATE_TEST_SUITE_P(Fetch, PredicateBackends, testing::Values(
    PredicateCase{"bitMaskClear", "(zindex & 16384) == 0", {}, {"plain", "negative", "mixed"}},
    PredicateCase{"bitMaskSum", "(zindex & (536870912+8192)) != 0", {}, {"negative", "mixed"}},
    PredicateCase{"hexMask", "(zindex & 0xA000) = 0", {}, {"plain", "masked"}},
    PredicateCase{"signedFlagWord", "zindex < 0", {}, {"negative"}},
    PredicateCase{"containsFolded", "title contains[cd] %@", {QStringLiteral("RESUME")}, {"plain", "negative"}},
    PredicateCase{"containsCaseOnly", "title contains[c] %@", {QStringLiteral("bahn")}, {"masked"}},
    PredicateCase{"containsExact", "title contains %@", {QStringLiteral("école")}, {"plain"}},
    PredicateCase{"inEmpty", "noteid in %@", {QVariantList{}}, {}},
    PredicateCase{"notInEmpty", "not noteid in %@", {QVariantList{}}, {"plain", "masked", "negative", "mixed"}},
    PredicateCase{"nilTransformable", "notes == nil", {}, {"masked", "negative"}},
    PredicateCase{"nilBinaryEmptyIsNotNil", "data != nil", {}, {"plain", "negative"}},
    PredicateCase{"keyToKeyNilEqualsNil", "startpage = usn", {}, {"plain", "masked", "negative", "mixed"}},
    PredicateCase{"nilNumber", "startpage = nil and zindex < 0", {}, {"negative"}}),
    [](const auto &info) { return std::string(info.param.name); });

// Fetches over saved notes with unsaved inserts, changes and deletes laid over them: each
// request's records, object ids and count, with paging and sorting, as the merge defines them
// (store rows in order without the deleted and those changed away, then changed records that
// now match, then inserts in insertion order; sorting orders all of them).
struct PendingCase
{
    const char *name;
    const char *format;   // empty: every note
    QVariantList args;
    bool sortByPageDescending;
    int offset;
    int limit;
    QStringList expected;
};

void PrintTo(const PendingCase &c, std::ostream *os)
{
    *os << c.name;
}

class PendingFetch : public storetest::StoreTest, public testing::WithParamInterface<PendingCase>
{
protected:
    void SetUp() override
    {
        m_store = openStore();
        m_ctx = makeContext(m_store);
        const struct { const char *id, *topic; int page; } rows[] = {
            {"n1", "A", 3}, {"n2", "A", 1}, {"n3", "B", 2},  {"n4", "A", 2},  {"n5", "B", 1},
            {"n6", "A", 5}, {"n7", "A", 7}, {"n8", "A", 8},  {"n9", "A", 9},  {"n10", "A", 10},
            {"n11", "A", 11}, {"n12", "A", 12},
        };
        for (const auto &row : rows)
            addNote(*m_ctx, QString::fromLatin1(row.id), QString::fromLatin1(row.topic))
                ->setValueForKey(QStringLiteral("startpage"), row.page);
        ASSERT_TRUE(m_ctx->save().ok());
        m_ctx->reset();

        note("n1")->setValueForKey(QStringLiteral("topicid"), QStringLiteral("B"));   // moves out of A
        m_ctx->deleteObject(note("n2"));
        Record *n3 = note("n3");                                                      // moves into A
        n3->setValueForKey(QStringLiteral("topicid"), QStringLiteral("A"));
        n3->setValueForKey(QStringLiteral("startpage"), 4);
        note("n4")->setValueForKey(QStringLiteral("title"), QStringLiteral("edited")); // stays in A

        addNote(*m_ctx, QStringLiteral("p1"), QStringLiteral("A"))->setValueForKey(QStringLiteral("startpage"), 0);
        // Looked up under a first id before it takes its own: the lookup must follow the change.
        Record *p3 = addNote(*m_ctx, QStringLiteral("tmp"), QStringLiteral("A"));
        p3->setValueForKey(QStringLiteral("startpage"), 6);
        ASSERT_EQ(lookup("tmp"), QStringList{"tmp"});
        p3->setValueForKey(QStringLiteral("noteid"), QStringLiteral("p3"));
        addNote(*m_ctx, QStringLiteral("p2"), QStringLiteral("B"))->setValueForKey(QStringLiteral("startpage"), 1);
        m_ctx->deleteObject(addNote(*m_ctx, QStringLiteral("p4"), QStringLiteral("A")));
    }

    Record *note(const char *noteid)
    {
        FetchRequest request(QStringLiteral("Note"));
        request.setPredicate(Predicate::compare(QStringLiteral("noteid"), CompareOp::Equal, QString::fromLatin1(noteid)));
        const QList<Record *> found = m_ctx->fetch(request).value();
        EXPECT_EQ(found.size(), 1) << noteid;
        return found.value(0);
    }

    QStringList lookup(const char *noteid)
    {
        FetchRequest request(QStringLiteral("Note"));
        request.setPredicate(Predicate::compare(QStringLiteral("noteid"), CompareOp::Equal, QString::fromLatin1(noteid)));
        const QList<Record *> found = m_ctx->fetch(request).value();
        QStringList ids;
        for (Record *r : found)
            ids << r->valueForKey(QStringLiteral("noteid")).toString();
        return ids;
    }

    std::shared_ptr<Store> m_store;
    std::unique_ptr<Context> m_ctx;
};

TEST_P(PendingFetch, RecordsIdsAndCountsFollowUnsavedChanges)
{
    const PendingCase &c = GetParam();
    FetchRequest request(QStringLiteral("Note"));
    if (*c.format)
        request.setPredicateFormat(QString::fromUtf8(c.format), c.args);
    if (c.sortByPageDescending)
        request.setSortDescriptors({{QStringLiteral("startpage"), false}});
    request.setFetchOffset(c.offset);
    request.setFetchLimit(c.limit);

    Result<QList<Record *>> records = m_ctx->fetch(request);
    ASSERT_TRUE(records.ok()) << records.error().message.toStdString();
    QStringList ids;
    for (Record *r : records.value())
        ids << r->valueForKey(QStringLiteral("noteid")).toString();
    EXPECT_EQ(ids, c.expected);

    Result<QList<ObjectId>> objectIds = m_ctx->fetchObjectIds(request);
    ASSERT_TRUE(objectIds.ok());
    QStringList viaIds;
    for (const ObjectId &id : objectIds.value())
        viaIds << m_ctx->objectWithId(id)->valueForKey(QStringLiteral("noteid")).toString();
    EXPECT_EQ(viaIds, c.expected);
    EXPECT_EQ(m_ctx->count(request).value(), c.expected.size());
}

const QStringList kTopicA{"n4", "n6", "n7", "n8", "n9", "n10", "n11", "n12", "n3", "p1", "p3"};

INSTANTIATE_TEST_SUITE_P(Fetch, PendingFetch, testing::Values(
    PendingCase{"topicAll", "topicid == %@", {QStringLiteral("A")}, false, 0, 0, kTopicA},
    PendingCase{"topicFirstPage", "topicid == %@", {QStringLiteral("A")}, false, 0, 3, {"n4", "n6", "n7"}},
    PendingCase{"topicOneAfterOne", "topicid == %@", {QStringLiteral("A")}, false, 1, 1, {"n6"}},
    PendingCase{"topicAcrossTheSeam", "topicid == %@", {QStringLiteral("A")}, false, 6, 3, {"n11", "n12", "n3"}},
    PendingCase{"topicInsertsOnly", "topicid == %@", {QStringLiteral("A")}, false, 9, 2, {"p1", "p3"}},
    PendingCase{"topicPastTheEnd", "topicid == %@", {QStringLiteral("A")}, false, 11, 5, {}},
    PendingCase{"topicSorted", "topicid == %@", {QStringLiteral("A")}, true, 0, 0,
                {"n12", "n11", "n10", "n9", "n8", "n7", "p3", "n6", "n3", "n4", "p1"}},
    PendingCase{"topicSortedPage", "topicid == %@", {QStringLiteral("A")}, true, 5, 3, {"n7", "p3", "n6"}},
    PendingCase{"movedIn", "topicid == %@", {QStringLiteral("B")}, false, 0, 0, {"n5", "n1", "p2"}},
    PendingCase{"andWithRange", "topicid == %@ and startpage >= 6", {QStringLiteral("A")}, false, 0, 0,
                {"n7", "n8", "n9", "n10", "n11", "n12", "p3"}},
    PendingCase{"idOfChanged", "noteid == %@", {QStringLiteral("n3")}, false, 0, 1, {"n3"}},
    PendingCase{"idOfInsert", "noteid == %@", {QStringLiteral("p3")}, false, 0, 1, {"p3"}},
    PendingCase{"idGivenUp", "noteid == %@", {QStringLiteral("tmp")}, false, 0, 0, {}},
    PendingCase{"idOfDeleted", "noteid == %@", {QStringLiteral("n2")}, false, 0, 0, {}},
    PendingCase{"idOfInsertDeleted", "noteid == %@", {QStringLiteral("p4")}, false, 0, 0, {}},
    PendingCase{"idsIn", "noteid in %@", {QVariantList{"n1", "p1", "n2", "zz"}}, false, 0, 0, {"n1", "p1"}},
    PendingCase{"idWithOtherTerm", "noteid == %@ and topicid == %@", {QStringLiteral("n1"), QStringLiteral("A")},
                false, 0, 0, {}},
    PendingCase{"noEqualityTerm", "startpage <= 1", {}, false, 0, 0, {"n5", "p1", "p2"}},
    PendingCase{"pageOfChanged", "startpage == %@", {4}, false, 0, 0, {"n3"}},
    PendingCase{"pageWithTopic", "topicid == %@ and startpage == %@", {QStringLiteral("A"), 6}, false, 0, 0, {"p3"}},
    PendingCase{"pagesIn", "startpage in %@", {QVariantList{1, 6.0}}, false, 0, 0, {"n5", "p3", "p2"}},
    PendingCase{"pageAsText", "startpage == %@", {QStringLiteral("6")}, false, 0, 0, {"p3"}},
    PendingCase{"everyNoteFirstTwo", "", {}, false, 0, 2, {"n1", "n3"}}),
    [](const auto &info) { return std::string(info.param.name); });

// Unsaved records are found by number under every form the number takes, and by the page they
// hold now, not the one they held when first looked up.
TEST_F(PendingFetch, PageLookupsFollowUnsavedPagesInEveryForm)
{
    const auto onPage = [&](const QVariant &page) {
        FetchRequest request(QStringLiteral("Note"));
        request.setPredicateFormat(QStringLiteral("startpage == %@"), {page});
        const QList<Record *> found = m_ctx->fetch(request).value();
        QStringList ids;
        for (Record *r : found)
            ids << r->valueForKey(QStringLiteral("noteid")).toString();
        return ids;
    };
    EXPECT_EQ(onPage(6), QStringList{"p3"});
    EXPECT_EQ(onPage(qint64(6)), QStringList{"p3"});
    EXPECT_EQ(onPage(6.0), QStringList{"p3"});
    EXPECT_EQ(onPage(6.5), QStringList{});
    note("p3")->setValueForKey(QStringLiteral("startpage"), 9);
    EXPECT_EQ(onPage(6), QStringList{});
    addNote(*m_ctx, QStringLiteral("p6"), QStringLiteral("A"))->setValueForKey(QStringLiteral("startpage"), 9.0);
    addNote(*m_ctx, QStringLiteral("p7"), QStringLiteral("A"))->setValueForKey(QStringLiteral("startpage"), qint64(9));
    EXPECT_EQ(onPage(9), (QStringList{"n9", "p3", "p6", "p7"}));
}

TEST_F(PendingFetch, LookupsFollowValuesThatChangeAfterTheFirstLookup)
{
    // Looked up before it exists, then made, renamed, and saved.
    EXPECT_EQ(lookup("p5"), QStringList{});
    Record *p5 = addNote(*m_ctx, QStringLiteral("p5"), QStringLiteral("A"));
    EXPECT_EQ(lookup("p5"), QStringList{"p5"});
    p5->setValueForKey(QStringLiteral("noteid"), QStringLiteral("p6"));
    EXPECT_EQ(lookup("p5"), QStringList{});
    EXPECT_EQ(lookup("p6"), QStringList{"p6"});

    // A saved note that another context renames while it holds a change here: the merge
    // brings the new id, and a lookup that the store cannot answer alone still finds it.
    FetchRequest inA(QStringLiteral("Note"));
    inA.setPredicateFormat(QStringLiteral("noteid == %@ and topicid == %@"), {QStringLiteral("n9x"), QStringLiteral("B")});
    note("n9")->setValueForKey(QStringLiteral("topicid"), QStringLiteral("B"));
    auto other = makeContext(m_store);
    FetchRequest n9(QStringLiteral("Note"));
    n9.setPredicateFormat(QStringLiteral("noteid == 'n9'"));
    EXPECT_EQ(m_ctx->fetch(inA).value().size(), 0);
    other->fetch(n9).value().first()->setValueForKey(QStringLiteral("noteid"), QStringLiteral("n9x"));
    SaveNotification saved;
    QObject::connect(other.get(), &Context::didSave, [&](const SaveNotification &n) { saved = n; });
    ASSERT_TRUE(other->save().ok());
    m_ctx->mergeChangesFromContextDidSave(saved);
    EXPECT_EQ(m_ctx->fetch(inA).value().size(), 1);

    // Saved, every unsaved record is a store row; rolled back, none is left.
    ASSERT_TRUE(m_ctx->save().ok());
    EXPECT_EQ(lookup("p6"), QStringList{"p6"});
    EXPECT_EQ(lookup("p3"), QStringList{"p3"});
    addNote(*m_ctx, QStringLiteral("p7"), QStringLiteral("A"));
    EXPECT_EQ(lookup("p7"), QStringList{"p7"});
    m_ctx->rollback();
    EXPECT_EQ(lookup("p7"), QStringList{});
}


// "topicid in subquery": the notes of the topics that meet a predicate, read in one statement
// from saved rows and resolved to the topics' values in memory for unsaved ones; both give the
// same notes, and unsaved topics count for record results but not for rows.
struct SubqueryCase
{
    const char *name;
    const char *format; // %@ is the subquery
    QString topics;     // the subquery's predicate over its entity
    QVariantList topicArgs;
    QStringList expected;
    const char *entity = "Topic"; // what the subquery reads, and its attribute
    const char *key = "topicid";
};

Subquery noteTopics(const char *notes)
{
    return Subquery{QStringLiteral("Note"), QStringLiteral("topicid"), Predicate::parse(QString::fromLatin1(notes)).value()};
}

class SubqueryFetch : public storetest::StoreTest, public testing::WithParamInterface<SubqueryCase>
{
protected:
    // Topics A "Alpha", B "Beta", C without a title, D "Alpha" and one "Alpha" without an id;
    // notes of each, one without a topic and one of a topic that does not exist.
    static void fill(Context &ctx)
    {
        const struct { const char *id; const char *title; } topics[] = {
            {"A", "Alpha"}, {"B", "Beta"}, {"C", nullptr}, {"D", "Alpha"}, {nullptr, "Alpha"}};
        for (const auto &t : topics) {
            Record *r = ctx.insertNewObject(QStringLiteral("Topic"));
            r->setValueForKey(QStringLiteral("topicid"), t.id ? QVariant(QString::fromLatin1(t.id)) : QVariant());
            r->setValueForKey(QStringLiteral("title"), t.title ? QVariant(QString::fromLatin1(t.title)) : QVariant());
        }
        const struct { const char *id; const char *topic; int zindex; } notes[] = {
            {"n1", "A", 0}, {"n2", "B", 0}, {"n3", "C", 4}, {"n4", nullptr, 0}, {"n5", "Z", 0}, {"n6", "D", 4}};
        for (const auto &n : notes) {
            Record *r = ctx.insertNewObject(QStringLiteral("Note"));
            r->setValueForKey(QStringLiteral("noteid"), QString::fromLatin1(n.id));
            r->setValueForKey(QStringLiteral("topicid"), n.topic ? QVariant(QString::fromLatin1(n.topic)) : QVariant());
            r->setValueForKey(QStringLiteral("zindex"), n.zindex);
        }
    }

    static FetchRequest request(const SubqueryCase &c)
    {
        Result<Predicate> topics = Predicate::parse(c.topics, c.topicArgs);
        EXPECT_TRUE(topics.ok()) << topics.error().message.toStdString();
        FetchRequest r(QStringLiteral("Note"));
        r.setPredicateFormat(QString::fromUtf8(c.format),
                             {QVariant::fromValue(Subquery{QString::fromLatin1(c.entity), QString::fromLatin1(c.key),
                                                           topics.ok() ? *topics : Predicate()})});
        EXPECT_TRUE(r.predicateError().isEmpty()) << r.predicateError().toStdString();
        r.setSortDescriptors({{QStringLiteral("noteid"), true}});
        return r;
    }

    static QStringList noteids(const Result<QList<Record *>> &records)
    {
        EXPECT_TRUE(records.ok()) << records.error().message.toStdString();
        QStringList ids;
        for (Record *r : records.ok() ? records.value() : QList<Record *>())
            ids << r->valueForKey(QStringLiteral("noteid")).toString();
        return ids;
    }

    static QStringList rowNoteids(Context &ctx, FetchRequest r)
    {
        r.setPropertiesToFetch({QStringLiteral("noteid")});
        Result<QList<QVariantMap>> rows = ctx.fetchRows(r);
        EXPECT_TRUE(rows.ok()) << rows.error().message.toStdString();
        QStringList ids;
        for (const QVariantMap &row : rows.ok() ? rows.value() : QList<QVariantMap>())
            ids << row.value(QStringLiteral("noteid")).toString();
        return ids;
    }
};

TEST_P(SubqueryFetch, TheStatementAndMemoryPickTheSameNotes)
{
    const SubqueryCase &c = GetParam();
    auto s = openStore();
    auto saved = makeContext(s);
    fill(*saved);
    ASSERT_TRUE(saved->save().ok());
    auto fresh = makeContext(s);
    auto unsavedStore = Store::open(path(QStringLiteral("empty.sqlite")), noteModel()).value();
    auto unsaved = makeContext(unsavedStore);
    fill(*unsaved);

    const FetchRequest r = request(c);
    EXPECT_EQ(noteids(fresh->fetch(r)), c.expected) << "saved";
    EXPECT_EQ(rowNoteids(*fresh, r), c.expected) << "rows";
    EXPECT_EQ(fresh->count(r).value(), c.expected.size());
    EXPECT_EQ(noteids(unsaved->fetch(r)), c.expected) << "unsaved";
    EXPECT_EQ(unsaved->count(r).value(), c.expected.size());
}

INSTANTIATE_TEST_SUITE_P(Fetch, SubqueryFetch, testing::Values(
    SubqueryCase{"titled", "topicid in %@", "title == %@", {QStringLiteral("Alpha")}, {"n1", "n6"}},
    SubqueryCase{"anyTitle", "topicid in %@", "title != nil", {}, {"n1", "n2", "n6"}},
    SubqueryCase{"everyTopic", "topicid in %@", "TRUEPREDICATE", {}, {"n1", "n2", "n3", "n6"}},
    SubqueryCase{"noTopic", "topicid in %@", "title == %@", {QStringLiteral("Gamma")}, {}},
    SubqueryCase{"notIn", "not (topicid in %@)", "title == %@", {QStringLiteral("Alpha")}, {"n2", "n3", "n4", "n5"}},
    SubqueryCase{"withOtherTerms", "zindex > 0 and topicid in %@", "title == %@ or title == nil",
                 {QStringLiteral("Alpha")}, {"n3", "n6"}},
    SubqueryCase{"orElse", "topicid in %@ or topicid == nil", "title beginswith %@", {QStringLiteral("B")},
                 {"n2", "n4"}},
    // Over the fetched entity itself, by indexed keys, with and without an indexed equality of
    // another attribute; a list that holds only nil matches nothing, so its negation keeps every
    // note; a number key.
    SubqueryCase{"ownRows", "noteid in %@", "topicid == %@ or zindex == 4", {QStringLiteral("A")},
                 {"n1", "n3", "n6"}, "Note", "noteid"},
    SubqueryCase{"otherIndex", "topicid in %@", "noteid == %@", {QStringLiteral("n3")}, {"n3"}, "Note", "topicid"},
    SubqueryCase{"onlyNil", "not (topicid in %@)", "topicid == nil", {}, {"n1", "n2", "n3", "n4", "n5", "n6"},
                 "Note", "topicid"},
    SubqueryCase{"onlyNilByOtherIndex", "not (topicid in %@)", "noteid == %@", {QStringLiteral("n4")},
                 {"n1", "n2", "n3", "n4", "n5", "n6"}, "Note", "topicid"},
    SubqueryCase{"numbers", "zindex in %@", "topicid == %@", {QStringLiteral("C")}, {"n3", "n6"}, "Note", "zindex"},
    // A subquery inside the subquery: the topics holding a note with zindex 4 (C and D).
    SubqueryCase{"nested", "topicid in %@", "topicid in %@", {QVariant::fromValue(noteTopics("zindex == 4"))},
                 {"n3", "n6"}},
    SubqueryCase{"nestedNotIn", "not (topicid in %@)", "not (topicid in %@)",
                 {QVariant::fromValue(noteTopics("zindex == 4"))}, {"n3", "n4", "n5", "n6"}}),
    [](const auto &info) { return std::string(info.param.name); });

// With inserted, changed and deleted topics unsaved, a record fetch and a count pick the notes
// whose topics the context's own fetch of the subquery finds, as a list bound in its place would.
TEST_P(SubqueryFetch, UnsavedTopicsPickWhatTheirFetchedRecordsWould)
{
    const SubqueryCase &c = GetParam();
    auto s = openStore();
    auto ctx = makeContext(s);
    fill(*ctx);
    ASSERT_TRUE(ctx->save().ok());
    const auto topic = [&ctx](const char *id) {
        FetchRequest r(QStringLiteral("Topic"));
        r.setPredicateFormat(QStringLiteral("topicid == %@"), {QString::fromLatin1(id)});
        return ctx->fetch(r).value().value(0);
    };
    topic("B")->setValueForKey(QStringLiteral("title"), QStringLiteral("Alpha"));  // now matches
    topic("A")->setValueForKey(QStringLiteral("title"), QVariant());               // no longer
    topic("C")->setValueForKey(QStringLiteral("topicid"), QStringLiteral("Z"));    // its key moves
    ctx->deleteObject(topic("D"));
    Record *added = ctx->insertNewObject(QStringLiteral("Topic"));
    added->setValueForKey(QStringLiteral("topicid"), QStringLiteral("E"));
    added->setValueForKey(QStringLiteral("title"), QStringLiteral("Beta"));
    addNote(*ctx, QStringLiteral("n7"), QStringLiteral("E"));

    // The list the records give, bound where the subquery stands.
    FetchRequest topics(QString::fromLatin1(c.entity));
    topics.setPredicate(Predicate::parse(c.topics, c.topicArgs).value());
    const Result<QList<Record *>> found = ctx->fetch(topics);
    ASSERT_TRUE(found.ok());
    QVariantList keys;
    for (Record *r : found.value())
        keys << r->valueForKey(QString::fromLatin1(c.key));
    FetchRequest bound(QStringLiteral("Note"));
    bound.setPredicateFormat(QString::fromUtf8(c.format), {QVariant(keys)});
    bound.setSortDescriptors({{QStringLiteral("noteid"), true}});
    const QStringList expected = noteids(ctx->fetch(bound));

    const FetchRequest r = request(c);
    EXPECT_EQ(noteids(ctx->fetch(r)), expected);
    EXPECT_EQ(ctx->count(r).value(), expected.size());
    EXPECT_EQ(ctx->fetchObjectIds(r).value().size(), expected.size());
}

// A subquery inside a subquery of the entity being fetched: each level reads its own rows.
TEST_F(SubqueryFetch, ASubqueryOfTheFetchedEntityReadsItsOwnRows)
{
    auto s = openStore();
    auto ctx = makeContext(s);
    fill(*ctx);
    ASSERT_TRUE(ctx->save().ok());
    // Notes of the topics that hold a note with zindex 4: C and D.
    const Predicate topicsWithFlagged = Predicate::inSubquery(
        QStringLiteral("topicid"),
        Subquery{QStringLiteral("Note"), QStringLiteral("topicid"), Predicate::parse(QStringLiteral("zindex == 4")).value()});
    FetchRequest r(QStringLiteral("Note"));
    r.setPredicate(Predicate::andOf({Predicate::parse(QStringLiteral("zindex == 0")).value(),
                                     Predicate::inSubquery(QStringLiteral("topicid"),
                                                           Subquery{QStringLiteral("Topic"), QStringLiteral("topicid"),
                                                                    topicsWithFlagged})}));
    r.setSortDescriptors({{QStringLiteral("noteid"), true}});
    EXPECT_EQ(noteids(makeContext(s)->fetch(r)), QStringList{});
    addNote(*ctx, QStringLiteral("n7"), QStringLiteral("C"));
    addNote(*ctx, QStringLiteral("n8"), QStringLiteral("B"));
    EXPECT_EQ(noteids(ctx->fetch(r)), QStringList{"n7"}) << "unsaved";
    ASSERT_TRUE(ctx->save().ok());
    EXPECT_EQ(rowNoteids(*makeContext(s), r), QStringList{"n7"}) << "saved";
}

// Unsaved topics change which notes a record fetch finds; rows read only what was saved.
TEST_F(SubqueryFetch, UnsavedTopicsCountForRecordsNotForRows)
{
    auto s = openStore();
    auto ctx = makeContext(s);
    fill(*ctx);
    ASSERT_TRUE(ctx->save().ok());
    const FetchRequest r = request({"", "topicid in %@", "title == %@", {QStringLiteral("Alpha")}, {}});
    FetchRequest topic(QStringLiteral("Topic"));
    topic.setPredicateFormat(QStringLiteral("topicid == 'B'"));
    ctx->fetch(topic).value().value(0)->setValueForKey(QStringLiteral("title"), QStringLiteral("Alpha"));
    FetchRequest gone(QStringLiteral("Topic"));
    gone.setPredicateFormat(QStringLiteral("topicid == 'D'"));
    ctx->deleteObject(ctx->fetch(gone).value().value(0));
    EXPECT_EQ(noteids(ctx->fetch(r)), (QStringList{"n1", "n2"}));
    EXPECT_EQ(ctx->count(r).value(), 2);
    EXPECT_EQ(rowNoteids(*ctx, r), (QStringList{"n1", "n6"}));
    FetchRequest saved = r;
    saved.setIncludesPendingChanges(false);
    EXPECT_EQ(noteids(ctx->fetch(saved)), (QStringList{"n1", "n6"}));
    ASSERT_TRUE(ctx->save().ok());
    EXPECT_EQ(rowNoteids(*ctx, r), (QStringList{"n1", "n2"}));
}

// A subquery whose own predicate an index serves (the notes of one notebook, by the topicid
// index) is read once, not again for every outer row: tied to the outer row, SQLite without
// statistics takes the inner search through that index and walks the notebook's notes for each.
TEST_F(SubqueryFetch, ASubqueryAnIndexServesIsReadOnceAStatement)
{
    auto s = openStore();
    auto ctx = makeContext(s);
    fill(*ctx);
    ASSERT_TRUE(ctx->save().ok());
    const std::shared_ptr<Model> model = noteModel();
    const auto typesOf = [&model](const QString &name) -> Predicate::TypeOf {
        const EntityDescription *e = model->entity(name);
        if (!e)
            return {};
        return [e](const QString &key) -> std::optional<AttributeType> {
            const AttributeDescription *a = e->attribute(key);
            return a ? std::optional<AttributeType>(a->type) : std::nullopt;
        };
    };
    const auto leadsIndex = [&model](const QString &name, const QString &key) {
        const EntityDescription *e = model->entity(name);
        return e && std::any_of(e->indexes().cbegin(), e->indexes().cend(),
                                [&key](const QStringList &index) { return index.value(0) == key; });
    };
    const Predicate cards = Predicate::inSubquery(
        QStringLiteral("noteid"),
        Subquery{QStringLiteral("Note"), QStringLiteral("noteid"), Predicate::parse(QStringLiteral("topicid == 'A'")).value()});
    const Result<SqlWhere> where = cards.toSql(typesOf(QStringLiteral("Note")), QStringLiteral("Note"), typesOf, leadsIndex);
    ASSERT_TRUE(where.ok()) << where.error().message.toStdString();

    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *plan = nullptr;
    const QByteArray sql = ("EXPLAIN QUERY PLAN SELECT 1 FROM \"Note\" WHERE " + where->sql).toUtf8();
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.constData(), -1, &plan, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    QStringList steps;
    while (sqlite3_step(plan) == SQLITE_ROW)
        steps << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(plan, 3)));
    sqlite3_finalize(plan);
    sqlite3_close(db);
    ASSERT_FALSE(steps.isEmpty());
    for (const QString &step : std::as_const(steps))
        EXPECT_FALSE(step.contains(QStringLiteral("CORRELATED"))) << steps.join(u'\n').toStdString();
}

TEST_F(SubqueryFetch, SubqueriesThatCannotBeReadFail)
{
    auto s = openStore();
    auto ctx = makeContext(s);
    const struct { const char *name; QString key, entity, innerKey; } bad[] = {
        {"unknownEntity", "topicid", "Nope", "topicid"},
        {"unknownInnerKey", "topicid", "Topic", "nope"},
        {"unknownOuterKey", "nope", "Topic", "topicid"},
        {"kindsDiffer", "zindex", "Topic", "topicid"},
    };
    for (const auto &b : bad) {
        FetchRequest r(QStringLiteral("Note"));
        r.setPredicate(Predicate::inSubquery(b.key, Subquery{b.entity, b.innerKey, Predicate()}));
        EXPECT_FALSE(ctx->fetch(r).ok()) << b.name;
        EXPECT_FALSE(ctx->fetchRows(r).ok()) << b.name;
        EXPECT_FALSE(ctx->count(r).ok()) << b.name;
    }
}

#endif

// A large fetch of notes each holding what a case puts in them: the store, and a context that
// fetches them all at once.
class LargeFetch : public storetest::StoreTest
{
protected:
    explicit LargeFetch(int notes) : m_notes(notes) {}
    static QString idOf(int n) { return QStringLiteral("note-%1").arg(n, 3, 10, QLatin1Char('0')); }
    // What note `n` holds besides its id and notebook.
    virtual void fill(Record &note, int n) = 0;

    void SetUp() override
    {
        m_store = openStore();
        auto writer = makeContext(m_store);
        for (int n = 0; n < m_notes; ++n)
            fill(*addNote(*writer, idOf(n), QStringLiteral("topic")), n);
        ASSERT_TRUE(writer->save().ok());
        m_ctx = makeContext(m_store);
    }

    QList<Record *> fetchAll()
    {
        // In the order of insertion, a record written meanwhile too.
        Result<QList<Record *>> fetched = m_ctx->fetch(FetchRequest(QStringLiteral("Note")));
        EXPECT_TRUE(fetched.ok());
        EXPECT_EQ(fetched.ok() ? fetched->size() : 0, m_notes);
        return fetched.ok() && fetched->size() == m_notes ? fetched.value() : QList<Record *>();
    }

    const int m_notes;
    std::shared_ptr<Store> m_store;
    std::unique_ptr<Context> m_ctx;
};

// The short texts of a large fetch are laid side by side, sharing blocks: each value must read
// as a record read alone reads it, and stay its own whatever becomes of the values, copies and
// records around it.
class FetchedTexts : public LargeFetch
{
protected:
    static constexpr int kNotes = 40;
    FetchedTexts() : LargeFetch(kNotes) {}
    // Every kind of title: empty, plain, beyond ASCII, longer than any packed text, nil.
    static QVariant titleOf(int n)
    {
        switch (n % 5) {
        case 0: return QString(u""_qs);
        case 1: return QStringLiteral("plain %1").arg(n);
        case 2: return QStringLiteral("Überschrift – %1 ✓").arg(n);
        case 3: return QString(700, QChar(u'a' + n % 26));
        default: return {};
        }
    }

    void fill(Record &note, int n) override { note.setValueForKey(QStringLiteral("title"), titleOf(n)); }

    // Every note but `except` reads its stored id and title, each as its own terminated text.
    void expectStored(const QList<Record *> &records, int except = -1)
    {
        for (int n = 0; n < int(records.size()); ++n) {
            if (n == except)
                continue;
            const QVariant id = records[n]->valueForKey(QStringLiteral("noteid"));
            const QVariant title = records[n]->valueForKey(QStringLiteral("title"));
            const QVariant topic = records[n]->valueForKey(QStringLiteral("topicid"));
            EXPECT_EQ(id.toString(), idOf(n));
            // Every row repeats it: one text shared by the rows, which each must see as theirs.
            EXPECT_EQ(topic.toString(), QStringLiteral("topic")) << n;
            EXPECT_EQ(title.isValid(), titleOf(n).isValid()) << n;
            EXPECT_EQ(title.toString(), titleOf(n).toString()) << n;
            for (const QVariant &v : {id, title, topic}) {
                const QString text = v.toString();
                EXPECT_EQ(text.utf16()[text.size()], 0) << n;
            }
        }
    }
};

TEST_F(FetchedTexts, ReadAsARecordReadAloneReadsThem)
{
    const QList<Record *> records = fetchAll();
    ASSERT_FALSE(records.isEmpty());
    expectStored(records);
    // A record of another context, its values read on first use, one record at a time.
    auto alone = makeContext(m_store);
    for (int n = 0; n < kNotes; ++n) {
        Record *single = alone->objectWithId(records[n]->objectId());
        for (const char *key : {"noteid", "topicid", "title"}) {
            const QVariant fetched = records[n]->valueForKey(QString::fromLatin1(key));
            const QVariant read = single->valueForKey(QString::fromLatin1(key));
            EXPECT_EQ(fetched.metaType(), read.metaType()) << key << n;
            EXPECT_EQ(fetched.toString().isNull(), read.toString().isNull()) << key << n;
            EXPECT_EQ(fetched.toString(), read.toString()) << key << n;
        }
    }
}

TEST_F(FetchedTexts, StayTheirOwnWhateverBecomesOfTheirNeighbours)
{
    const int k = kNotes / 2;
    const struct
    {
        const char *name;
        std::function<void(Context &, const QList<Record *> &)> change;
        QString expected; // what note k's id reads then
    } cases[] = {
        {"written", [](Context &, const QList<Record *> &r) {
             r[k]->setValueForKey(QStringLiteral("noteid"), QStringLiteral("rewritten"));
         }, QStringLiteral("rewritten")},
        {"appended", [](Context &, const QList<Record *> &r) {
             QString id = r[k]->valueForKey(QStringLiteral("noteid")).toString();
             id += QStringLiteral(" and more");
             r[k]->setValueForKey(QStringLiteral("noteid"), id);
         }, idOf(k) + QStringLiteral(" and more")},
        {"copyChangedInPlace", [](Context &, const QList<Record *> &r) {
             for (int n = 0; n < kNotes; ++n) {
                 for (const char *key : {"noteid", "topicid"}) {
                     QString copy = r[n]->valueForKey(QString::fromLatin1(key)).toString();
                     copy[0] = u'X';
                     copy.append(QStringLiteral("-tail"));
                     copy.prepend(QStringLiteral("head-"));
                 }
             }
         }, idOf(k)},
        {"repeatedTextWritten", [](Context &, const QList<Record *> &r) {
             r[k]->setValueForKey(QStringLiteral("topicid"), QStringLiteral("other"));
             QString topic = r[k + 1]->valueForKey(QStringLiteral("topicid")).toString();
             topic += QStringLiteral("-grown");
         }, idOf(k)},
        {"unloaded", [](Context &ctx, const QList<Record *> &r) {
             ctx.refreshObject(r[k], false);
             ASSERT_TRUE(r[k]->isFault());
         }, idOf(k)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_ctx->reset();
        const QList<Record *> records = fetchAll();
        ASSERT_FALSE(records.isEmpty());
        c.change(*m_ctx, records);
        expectStored(records, k);
        EXPECT_EQ(records[k]->valueForKey(QStringLiteral("noteid")).toString(), c.expected);
        // Fetched again, unloaded and unchanged records come back as stored.
        const QList<Record *> again = fetchAll();
        ASSERT_EQ(again, records);
        expectStored(again, k);
        EXPECT_EQ(again[k]->valueForKey(QStringLiteral("noteid")).toString(), c.expected);
    }
}

TEST_F(FetchedTexts, OutliveTheirRecords)
{
    // Texts of neighbouring records kept after every record is gone; then the one left holds
    // its block alone and may grow where the others were.
    QList<Record *> records = fetchAll();
    ASSERT_FALSE(records.isEmpty());
    QStringList ids;
    for (Record *r : std::as_const(records))
        ids << r->valueForKey(QStringLiteral("noteid")).toString();
    m_ctx->reset();
    for (int n = 0; n < kNotes; ++n)
        EXPECT_EQ(ids[n], idOf(n));
    QString last = ids[kNotes - 2];
    ids.clear();
    last.append(QString(300, u'z'));
    EXPECT_EQ(last, idOf(kNotes - 2) + QString(300, u'z'));

    // The same while the records of a fetch made afterwards hold the texts around it.
    records = fetchAll();
    ASSERT_FALSE(records.isEmpty());
    QString kept = records[kNotes - 1]->valueForKey(QStringLiteral("noteid")).toString();
    m_ctx->reset();
    records = fetchAll();
    kept.append(QStringLiteral("+"));
    EXPECT_EQ(kept, idOf(kNotes - 1) + QStringLiteral("+"));
    expectStored(records);
}

// The stored archives of a large fetch (the notes' comment lists) are kept as their bytes side by
// side, sharing blocks, until read: each must read as a record read alone reads it, in a pass
// that leaves them encoded or not, whatever becomes of the records around it, and go back to
// the file byte for byte when its record is saved unread.
class FetchedArchives : public LargeFetch
{
protected:
    static constexpr int kNotes = 48;
    FetchedArchives() : LargeFetch(kNotes) {}
    // Every kind of list: none, plain, the same as the row before, as long as the row before but
    // not the same, empty, longer than any packed archive, beyond ASCII with a value of another
    // type.
    static QVariant notesOf(int n)
    {
        const auto comment = [](const QString &text) {
            return QVariantMap{{QStringLiteral("type"), QStringLiteral("TextNote")}, {QStringLiteral("text"), text}};
        };
        switch (n % 7) {
        case 0: return {};
        case 1: return QVariantList{comment(QStringLiteral("comment %1").arg(n))};
        case 2:
        case 3: return QVariantList{comment(QStringLiteral("the same comment"))};
        case 4: return QVariantList{comment(QStringLiteral("the same letters"))};
        case 5: return n % 14 == 5 ? QVariantList{} : QVariantList{comment(QString(1500, QChar(u'a' + n % 26)))};
        default:
            return QVariantList{comment(QStringLiteral("Übung ✓ 注釈 %1").arg(n)),
                                QVariantMap{{QStringLiteral("type"), QStringLiteral("PaintNote")},
                                            {QStringLiteral("size"), QSizeF(n, 2)}}};
        }
    }

    void fill(Record &note, int n) override
    {
        if (notesOf(n).isValid())
            note.setValueForKey(QStringLiteral("notes"), notesOf(n));
    }

    // Every note but `except` reads its stored comment list, twice.
    static void expectStored(const QList<Record *> &records, int except = -1)
    {
        for (int n = 0; n < int(records.size()); ++n) {
            if (n == except)
                continue;
            EXPECT_EQ(records[n]->valueForKey(QStringLiteral("noteid")).toString(), idOf(n));
            EXPECT_EQ(records[n]->valueForKey(QStringLiteral("notes")), notesOf(n)) << n;
            EXPECT_EQ(records[n]->valueForKey(QStringLiteral("notes")), notesOf(n)) << n << " read again";
        }
    }

    // The comment list columns as the file holds them, by note id.
    QHash<QString, QByteArray> storedBytes() const
    {
        QHash<QString, QByteArray> bytes;
        sqlite3 *db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(path().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "SELECT noteid, notes FROM Note", -1, &st, nullptr);
        while (st && sqlite3_step(st) == SQLITE_ROW)
            bytes.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))),
                         QByteArray(static_cast<const char *>(sqlite3_column_blob(st, 1)), sqlite3_column_bytes(st, 1)));
        sqlite3_finalize(st);
        sqlite3_close(db);
        return bytes;
    }
};

TEST_F(FetchedArchives, ReadAsStoredWhateverBecomesOfTheirNeighbours)
{
    const int k = kNotes / 2 + 1;
    const QVariantList rewritten{QStringLiteral("rewritten")};
    const struct
    {
        const char *name;
        std::function<void(Context &, const QList<Record *> &)> change;
        QVariant expected; // what note k's list reads then
    } cases[] = {
        {"none", [](Context &, const QList<Record *> &) {}, notesOf(k)},
        {"readInAPassFirst", [](Context &, const QList<Record *> &r) {
             ArchivesLeftEncoded pass;
             for (Record *record : r)
                 (void)record->valueForKey(QStringLiteral("notes"));
         }, notesOf(k)},
        {"neighbourReadAndDecoded", [](Context &, const QList<Record *> &r) {
             (void)r[k - 1]->valueForKey(QStringLiteral("notes"));
             (void)r[k + 1]->valueForKey(QStringLiteral("notes"));
         }, notesOf(k)},
        {"written", [&rewritten](Context &, const QList<Record *> &r) {
             r[k]->setValueForKey(QStringLiteral("notes"), rewritten);
         }, rewritten},
        {"everyOtherUnloaded", [](Context &ctx, const QList<Record *> &r) {
             for (int n = 0; n < kNotes; n += 2)
                 ctx.refreshObject(r[n], false);
         }, notesOf(k)},
        {"unloadedAndFetchedAgainTwice", [](Context &ctx, const QList<Record *> &r) {
             ctx.refreshObject(r[k], false);
             for (int n = 0; n < kNotes; ++n)
                 if (n != k + 1)
                     ctx.refreshObject(r[n], false);
             ASSERT_TRUE(ctx.fetch(FetchRequest(QStringLiteral("Note"))).ok());
         }, notesOf(k)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_ctx->reset();
        const QList<Record *> records = fetchAll();
        ASSERT_FALSE(records.isEmpty());
        c.change(*m_ctx, records);
        expectStored(records, k);
        EXPECT_EQ(records[k]->valueForKey(QStringLiteral("notes")), c.expected);
        // Fetched again, unloaded and unchanged records come back as stored.
        const QList<Record *> again = fetchAll();
        ASSERT_EQ(again, records);
        expectStored(again, k);
        EXPECT_EQ(again[k]->valueForKey(QStringLiteral("notes")), c.expected);
    }
}

TEST_F(FetchedArchives, SavedUnreadGoBackByteForByte)
{
    const QHash<QString, QByteArray> before = storedBytes();
    ASSERT_EQ(before.size(), kNotes);
    {
        const QList<Record *> records = fetchAll();
        ASSERT_FALSE(records.isEmpty());
        // Some read in a pass, which leaves them as their bytes, the rest never read.
        {
            ArchivesLeftEncoded pass;
            for (int n = 0; n < kNotes; n += 3)
                EXPECT_EQ(records[n]->valueForKey(QStringLiteral("notes")), notesOf(n)) << n;
        }
        for (Record *r : records)
            r->setValueForKey(QStringLiteral("title"), QStringLiteral("retitled"));
        ASSERT_TRUE(m_ctx->save().ok());
    }
    EXPECT_EQ(storedBytes(), before);
    m_ctx->reset();
    expectStored(fetchAll());
}

// A large read leaves the connection's cache of file pages full; letting it go, whether or not a
// read is under way, keeps every row as stored, and the next read fills the cache again.
class CachedPages : public storetest::StoreTest
{
protected:
    static constexpr int kNotes = 3000;
    static QString titleOf(int n) { return QStringLiteral("%1 ").arg(n) + QString(400, QChar(u'a' + n % 26)); }

    void SetUp() override
    {
        m_store = openStore();
        auto writer = makeContext(m_store);
        for (int n = 0; n < kNotes; ++n)
            addNote(*writer, QStringLiteral("n%1").arg(n), QStringLiteral("topic"))
                ->setValueForKey(QStringLiteral("title"), titleOf(n));
        ASSERT_TRUE(writer->save().ok());
        m_ctx = makeContext(m_store);
    }

    // Every title read through a cursor, with `during` called once half of them are read.
    int readTitles(const std::function<void()> &during)
    {
        FetchRequest request(QStringLiteral("Note"));
        request.setPropertiesToFetch({QStringLiteral("title")});
        int n = 0, wrong = 0;
        Result<void> done = m_ctx->readRows(request, [&](const RowCursor &row) {
            if (n == kNotes / 2 && during)
                during();
            wrong += row.text(0) != titleOf(n++);
        });
        EXPECT_TRUE(done.ok());
        EXPECT_EQ(n, kNotes);
        return wrong;
    }

    std::shared_ptr<Store> m_store;
    std::unique_ptr<Context> m_ctx;
};

TEST_F(CachedPages, GoWhenReleasedAndRowsReadTheSame)
{
    // The titles alone are over a megabyte of pages, past SQLite's first allotment.
    constexpr qint64 kFull = 1 << 20, kLetGo = 64 << 10;
    const struct
    {
        const char *name;
        bool duringRead;
    } cases[] = {{"between reads", false}, {"while a read steps", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_ctx->releaseCachedPages();
        EXPECT_EQ(readTitles({}), 0);
        ASSERT_GT(m_ctx->cachedPageBytes(), kFull);
        qint64 during = -1;
        if (c.duringRead) {
            EXPECT_EQ(readTitles([&] {
                          m_ctx->releaseCachedPages();
                          during = m_ctx->cachedPageBytes();
                      }), 0);
            EXPECT_LT(during, kLetGo);
        } else {
            m_ctx->releaseCachedPages();
            EXPECT_LT(m_ctx->cachedPageBytes(), kLetGo);
        }
        m_ctx->releaseCachedPages();
        EXPECT_LT(m_ctx->cachedPageBytes(), kLetGo);
        Result<QList<Record *>> records = m_ctx->fetch(FetchRequest(QStringLiteral("Note")));
        ASSERT_TRUE(records.ok());
        ASSERT_EQ(records->size(), kNotes);
        EXPECT_EQ(records->last()->valueForKey(QStringLiteral("title")).toString(), titleOf(kNotes - 1));
        EXPECT_GT(m_ctx->cachedPageBytes(), kFull);
        m_ctx->reset();
    }
}

} // namespace
