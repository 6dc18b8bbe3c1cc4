// SPDX-License-Identifier: AGPL-3.0-or-later
// Local differences of a notebook's notes and of the review records against the cloud cache,
// including the notebooks that sync nothing, whose cloud copies must never look deleted.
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
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cloudsync;

namespace {

// A whole number of seconds, 1700000000 s. Notes and cache rows share it, so a pair has equal
// dates unless a test shifts one of them on purpose.
const QDateTime kWhen = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);

// Keeps a notebook database and a cloud cache side by side in one temporary folder. The helpers
// fill either side without touching the other, so a test builds a difference by adding a note, a
// cache row or both under one id, calls saveBoth() and then compares.
class LocalDifferencesTest : public testing::Test
{
protected:
    // The cache is opened last because it is handed the defaults. A failed ASSERT here makes the
    // framework skip the test body, so the tests use db and cache without checking them.
    void SetUp() override
    {
        auto store = store::Store::open(QDir(dir.path()).filePath(QStringLiteral("Corvanelles.sqlite")),
                                        QlDataModel::managedObjectModel());
        ASSERT_TRUE(store) << store.error().message.toStdString();
        auto context = store::Context::create(store.value());
        ASSERT_TRUE(context);
        db = std::move(context.value());
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.plist")));
        auto opened = CloudCache::open(dir.path(), defaults.get());
        ASSERT_TRUE(opened.cache);
        cache = std::move(opened.cache);
    }
    // The tests use two modes: with 0 the notebook's differences are listed, with 1 all three sets
    // come back empty.
    void notebook(const QString &id, int syncmode)
    {
        store::Record *t = db->insertNewObject(QStringLiteral("Topic"));
        t->setValueForKey(QStringLiteral("topicid"), id);
        t->setValueForKey(QStringLiteral("syncmode"), syncmode);
    }
    // The date is a QVariant so that a note can be made without one. Empty links are stored as
    // null, just as cached() takes its checksum over null for them; otherwise a note without links
    // would differ from its own cache row.
    store::Record *note(const QString &id, const QString &topic, const QVariant &date, const QString &links)
    {
        store::Record *n = db->insertNewObject(QStringLiteral("BookNote"));
        n->setValueForKey(QStringLiteral("noteid"), id);
        n->setValueForKey(QStringLiteral("topicid"), topic);
        n->setValueForKey(QStringLiteral("note_date"), date);
        n->setValueForKey(QStringLiteral("mindlinks"), links.isEmpty() ? QVariant() : QVariant(links));
        return n;
    }
    // A cache row as an upload leaves it.
    void cached(const QString &id, const QString &topic, const QDateTime &date, const QString &links,
                bool isPublic = false)
    {
        // The row holds a checksum of the links, not the links themselves, so a comparison can
        // tell that they differ but not how. The id serves both as record name and as cache key.
        QlCloudRecord r;
        r.recordType = RecordType::BookNote;
        r.recordName = id;
        const QVariantMap sums{{QStringLiteral("mindlinks"),
                                qlonglong(QlSyncForms::valueChecksum(links.isEmpty() ? QVariant() : QVariant(links)))}};
        cache->setRecord(r, topic, QStringLiteral("h"), CloudRecords::cacheJson(sums, false), date, id, isPublic);
    }
    void saveBoth()
    {
        ASSERT_TRUE(db->save());
        ASSERT_TRUE(cache->save());
    }

    // Members are destroyed in reverse order: the cache goes before the defaults it was given, and
    // the folder is removed last, after the database and the cache in it are gone.
    QTemporaryDir dir;
    std::unique_ptr<store::Context> db;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<CloudCache> cache;
};

TEST_F(LocalDifferencesTest, NewDeletedAndChangedNotes)
{
    // Each id below stands for one case, and most cases pair a note with a cache row of the same
    // id. A new case also has to be reckoned with in the count of the public comparison at the
    // end.
    notebook(QStringLiteral("t1"), 0);
    note(QStringLiteral("same"), QStringLiteral("t1"), kWhen, QStringLiteral("a|b"));
    note(QStringLiteral("new"), QStringLiteral("t1"), kWhen, {});
    // Five seconds later than its cache row with the same links, so the date alone marks it as
    // changed.
    note(QStringLiteral("dated"), QStringLiteral("t1"), kWhen.addSecs(5), QStringLiteral("a"));
    // The dates agree and the same two links are there, but "b|a" and "a|b" have different
    // checksums: order counts as a change.
    note(QStringLiteral("reordered"), QStringLiteral("t1"), kWhen, QStringLiteral("b|a"));
    // Without a date only the links can decide: "x" against the cached "x|z" is a change, while
    // the next note, "y" against "y", is none. A missing date by itself must not mark a note.
    note(QStringLiteral("undated"), QStringLiteral("t1"), QVariant(), QStringLiteral("x"));
    note(QStringLiteral("undated-same"), QStringLiteral("t1"), QVariant(), QStringLiteral("y"));
    // Belongs to another notebook and must turn up in none of the sets for t1.
    note(QStringLiteral("elsewhere"), QStringLiteral("t2"), kWhen, {});
    cached(QStringLiteral("same"), QStringLiteral("t1"), kWhen, QStringLiteral("a|b"));
    cached(QStringLiteral("dated"), QStringLiteral("t1"), kWhen, QStringLiteral("a"));
    cached(QStringLiteral("reordered"), QStringLiteral("t1"), kWhen, QStringLiteral("a|b"));
    cached(QStringLiteral("undated"), QStringLiteral("t1"), kWhen, QStringLiteral("x|z"));
    cached(QStringLiteral("undated-same"), QStringLiteral("t1"), kWhen, QStringLiteral("y"));
    cached(QStringLiteral("gone"), QStringLiteral("t1"), kWhen, {});
    // A public row without a note. The private comparison must not report it as deleted; only the
    // public one does.
    cached(QStringLiteral("public-only"), QStringLiteral("t1"), kWhen, {}, true);
    saveBoth();

    const auto diff = LocalDifferences::getLocalDiffernceForSync(*db, *cache, QStringLiteral("t1"));
    ASSERT_TRUE(diff);
    EXPECT_EQ(diff->newSet, (QSet<QString>{QStringLiteral("new")}));
    EXPECT_EQ(diff->delSet, (QSet<QString>{QStringLiteral("gone")}));
    // A cached note gone locally has no links to compare: it may be listed as changed too (the
    // upload finds no note for it).
    EXPECT_EQ(diff->changeSet - QSet<QString>{QStringLiteral("gone")},
              (QSet<QString>{QStringLiteral("dated"), QStringLiteral("reordered"), QStringLiteral("undated")}));

    // The public copy is compared with the public rows only.
    const auto pub = LocalDifferences::getLocalDiffernceForSync(*db, *cache, QStringLiteral("t1"), true);
    ASSERT_TRUE(pub);
    EXPECT_EQ(pub->delSet, (QSet<QString>{QStringLiteral("public-only")}));
    // All six notes of t1 are new here, since none has a public row; "elsewhere" is not counted
    // because it is in t2.
    EXPECT_EQ(pub->newSet.size(), 6);
}

TEST_F(LocalDifferencesTest, ANotebookThatSyncsNothingDeletesNothing)
{
    notebook(QStringLiteral("local"), 1);
    // Ten cached rows against a single matching note, n0: a plain comparison would call n1 to n9
    // deleted and "fresh" new. The mode has to keep both sets empty.
    for (int i = 0; i < 10; ++i)
        cached(QStringLiteral("n%1").arg(i), QStringLiteral("local"), kWhen, {});
    note(QStringLiteral("n0"), QStringLiteral("local"), kWhen, {});
    note(QStringLiteral("fresh"), QStringLiteral("local"), kWhen, {});
    saveBoth();
    const auto diff = LocalDifferences::getLocalDiffernceForSync(*db, *cache, QStringLiteral("local"));
    ASSERT_TRUE(diff);
    EXPECT_TRUE(diff->newSet.isEmpty());
    EXPECT_TRUE(diff->delSet.isEmpty()); // its cloud copy stays
    EXPECT_TRUE(diff->changeSet.isEmpty());

    // A notebook that cannot be read gives no answer at all, not "everything deleted".
    cached(QStringLiteral("orphan"), QStringLiteral("missing"), kWhen, {});
    saveBoth();
    // No Topic record was made for "missing", so the result itself is empty. Callers must tell
    // this from a result with three empty sets, which means that nothing is to be done.
    EXPECT_FALSE(LocalDifferences::getLocalDiffernceForSync(*db, *cache, QStringLiteral("missing")));
}

TEST_F(LocalDifferencesTest, ReviewRecordsByTheirTime)
{
    // A review record is known by its time in seconds written as text: 1700000000000 ms gives
    // "1.7e+09", which is cached below, and 1700000000250 ms gives "1700000000.25", which is not
    // and is therefore new.
    for (qint64 ms : {1700000000000ll, 1700000000250ll}) {
        store::Record *a = db->insertNewObject(QStringLiteral("Activity"));
        a->setValueForKey(QStringLiteral("action"), RecordType::SpacedRepetition);
        a->setValueForKey(QStringLiteral("time"), QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
    }
    // An activity with another action. If the action were not checked, its time would show up as a
    // third local name in newSet.
    store::Record *other = db->insertNewObject(QStringLiteral("Activity"));
    other->setValueForKey(QStringLiteral("action"), QStringLiteral("Read"));
    other->setValueForKey(QStringLiteral("time"), kWhen.addSecs(60));
    QlCloudRecord r;
    r.recordType = RecordType::SpacedRepetition;
    // The first name matches a local record, the second has none and so counts as deleted. The
    // spelling must match exactly, as the names are compared as text.
    for (const QString &name : {QStringLiteral("1.7e+09"), QStringLiteral("1.6e+09")}) {
        r.recordName = name;
        cache->setRecord(r, {}, {}, {}, {}, name);
    }
    saveBoth();
    const auto diff = LocalDifferences::getLocalDiffernceForSpacedRepetition(*db, *cache);
    ASSERT_TRUE(diff);
    EXPECT_EQ(diff->newSet, (QSet<QString>{QStringLiteral("1700000000.25")}));
    EXPECT_EQ(diff->delSet, (QSet<QString>{QStringLiteral("1.6e+09")}));
}

} // namespace
