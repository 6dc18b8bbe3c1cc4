// SPDX-License-Identifier: AGPL-3.0-or-later
// Fetches: records, ids, rows and counts; sorting, paging and grouping; and how unsaved
// changes of the context show in record and count results but not in rows.
#include "StoreTestSupport.h"

#include <platform/store/FetchRequest.h>

#ifdef CORVANELLE_STORE_PREDICATES
#include <platform/store/Predicate.h>
#endif

#include <QSet>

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

TEST_F(FetchTest, BadRequestsFailInsteadOfReturningNothing)
{
    EXPECT_FALSE(m_ctx->fetch(FetchRequest(QStringLiteral("Nope"))).ok());
    FetchRequest badSort(QStringLiteral("Note"));
    badSort.setSortDescriptors({{QStringLiteral("nokey"), true}});
    EXPECT_FALSE(m_ctx->fetch(badSort).ok());
    FetchRequest badRow(QStringLiteral("Note"));
    badRow.setPropertiesToFetch({QStringLiteral("noteid\" FROM Note; --")});
    EXPECT_FALSE(m_ctx->fetchRows(badRow).ok());
}

#ifdef CORVANELLE_STORE_PREDICATES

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

#endif

} // namespace
