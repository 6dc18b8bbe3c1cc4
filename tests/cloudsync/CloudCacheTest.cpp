// SPDX-License-Identifier: AGPL-3.0-or-later
// The cloud cache: rows of the public and the private kind apart, a notebook's tree of notes
// and media, "nothing" told apart from "empty", the paged look-up, and starts that find the
// file damaged.
#include <cloudsync/CloudCache.h>
#include <platform/foundation/UserDefaults.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cloudsync;

namespace {

// The title field is there to show what the cache keeps: it must be gone from a Topic read back
// and still present in a TopicBookLink.
QlCloudRecord recordOf(const QString &type, const QString &name, const QString &tag = QStringLiteral("1-a"))
{
    QlCloudRecord r;
    r.recordType = type;
    r.recordName = name;
    r.zoneName = QStringLiteral("userdb-61");
    r.changeTag = tag;
    r.fields.insert(QStringLiteral("title"), QStringLiteral("not kept"));
    return r;
}

class CloudCacheTest : public testing::Test
{
protected:
    void SetUp() override
    {
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.plist")));
        // The cache gets a plain pointer to the defaults, which therefore have to exist first and
        // live longer.
        auto opened = CloudCache::open(dir.path(), defaults.get());
        ASSERT_TRUE(opened.cache) << opened.error.toStdString();
        cache = std::move(opened.cache);
    }
    // The record's name serves as its key too, and the hash is derived from it: "n1" gets "h-n1".
    // Nothing is saved here; a test that wants the rows in the file calls save() itself.
    void add(const QString &type, const QString &name, const QString &parent, bool isPublic = false)
    {
        cache->setRecord(recordOf(type, name), parent, QStringLiteral("h-") + name, "{}", QDateTime(), name, isPublic);
    }

    // Members are destroyed from the last to the first: the cache closes, then the defaults go,
    // and the folder holding both files is removed last.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<CloudCache> cache;
};

TEST_F(CloudCacheTest, PublicAndPrivateRowsAreKeptApart)
{
    // The odd 123 milliseconds show that the date comes back from the cache without being cut to
    // whole seconds.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    cache->setRecord(recordOf(QStringLiteral("Topic"), QStringLiteral("t1"), QStringLiteral("3-x")), {},
                     QStringLiteral("hash"), R"({"title":1})", when, QStringLiteral("t1"), true);
    ASSERT_TRUE(cache->save());

    // A key known only in the other kind yields an entry with otherKindOnly set and neither record
    // nor hash. A key known in neither kind, such as "never" below, yields no entry at all, and
    // callers can tell the two apart.
    const auto privateEntry = cache->recordForKey(QStringLiteral("t1"));
    ASSERT_TRUE(privateEntry);
    EXPECT_TRUE(privateEntry->otherKindOnly);
    EXPECT_FALSE(privateEntry->record);
    EXPECT_TRUE(privateEntry->hash.isEmpty());

    const auto publicEntry = cache->recordForKey(QStringLiteral("t1"), true);
    // Both the entry and its record are checked before the lines below dereference them.
    ASSERT_TRUE(publicEntry && publicEntry->record);
    EXPECT_FALSE(publicEntry->otherKindOnly);
    EXPECT_EQ(publicEntry->record->changeTag, QStringLiteral("3-x"));
    EXPECT_TRUE(publicEntry->record->fields.isEmpty()); // system fields only
    EXPECT_EQ(publicEntry->hash, QStringLiteral("hash"));
    EXPECT_EQ(publicEntry->jsonData, QByteArray(R"({"title":1})"));
    EXPECT_EQ(publicEntry->date, when);
    EXPECT_FALSE(cache->recordForKey(QStringLiteral("never")));

    // The same name in both kinds: two rows, each found and replaced in its own kind.
    cache->setRecord(recordOf(QStringLiteral("Topic"), QStringLiteral("t1"), QStringLiteral("1-p")), {},
                     QStringLiteral("private"), {}, {}, QStringLiteral("t1"));
    cache->setRecord(recordOf(QStringLiteral("Topic"), QStringLiteral("t1"), QStringLiteral("4-x")), {},
                     QStringLiteral("hash2"), {}, {}, QStringLiteral("t1"), true);
    // No save() came between, so look-ups must see pending rows. The private hash survived the
    // public write after it, and the public row moved from tag 3-x to 4-x.
    EXPECT_EQ(cache->recordForKey(QStringLiteral("t1"))->hash, QStringLiteral("private"));
    EXPECT_EQ(cache->recordForKey(QStringLiteral("t1"), true)->record->changeTag, QStringLiteral("4-x"));
    EXPECT_TRUE(cache->removeRecordForKey(QStringLiteral("t1"), true));
    // The second removal answers false because the public row is already gone; it must not fall
    // back to the private row of the same name.
    EXPECT_FALSE(cache->removeRecordForKey(QStringLiteral("t1"), true));
    EXPECT_TRUE(cache->recordForKey(QStringLiteral("t1"))->record);

    // A whole record is kept for shares and notebook-book links.
    QlCloudRecord link = recordOf(QStringLiteral("TopicBookLink"), QStringLiteral("t1|doc"));
    // Unlike the Topic above, this type must come back with its fields.
    cache->setRecord(link, QStringLiteral("t1"), {}, {}, {}, link.recordName);
    EXPECT_EQ(cache->recordForKey(link.recordName)->record->fields.value(QStringLiteral("title")).toString(),
              QStringLiteral("not kept"));
}

// The look-ups of many keys or parents in one read answer what the single look-ups answer, for
// saved and unsaved rows, both kinds, and keys with no row; rows read ahead for setRecord are
// replaced in place, and a key read ahead without a row gets one.
TEST_F(CloudCacheTest, LookUpsOfManyAnswerAsTheSingleOnes)
{
    add(QStringLiteral("BookNote"), QStringLiteral("n1"), QStringLiteral("t"));
    add(QStringLiteral("BookNote"), QStringLiteral("n2"), QStringLiteral("t"), true);
    add(QStringLiteral("Media"), QStringLiteral("n1|m1"), QStringLiteral("n1"));
    add(QStringLiteral("Media"), QStringLiteral("n1|m2"), QStringLiteral("n1"), true);
    ASSERT_TRUE(cache->save());
    // These two rows stay unsaved during the comparisons, and the media comes before the note it
    // belongs to, so neither saving nor order of arrival may matter.
    add(QStringLiteral("Media"), QStringLiteral("n3|m3"), QStringLiteral("n3")); // not saved yet
    add(QStringLiteral("BookNote"), QStringLiteral("n3"), QStringLiteral("t"));
    // "none" has no row in either kind, so both ways of asking must leave it out.
    const QStringList keys{QStringLiteral("n1"), QStringLiteral("n2"), QStringLiteral("n3"), QStringLiteral("none")};
    for (bool isPublic : {false, true}) {
        SCOPED_TRACE(isPublic ? "public" : "private");
        const QHash<QString, CacheEntry> many = cache->recordsForKeys(keys, isPublic);
        const QHash<QString, QStringList> media = cache->recordsForParentIds(keys, QStringLiteral("Media"), isPublic);
        for (const QString &key : keys) {
            SCOPED_TRACE(key.toStdString());
            const std::optional<CacheEntry> one = cache->recordForKey(key, isPublic);
            // Presence is asserted first. For n2 among the private rows both ways must give an
            // entry, though one marked otherKindOnly.
            ASSERT_EQ(many.contains(key), one.has_value());
            if (one) {
                EXPECT_EQ(many.value(key).otherKindOnly, one->otherKindOnly);
                EXPECT_EQ(many.value(key).hash, one->hash);
                EXPECT_EQ(many.value(key).record.has_value(), one->record.has_value());
            }
            // With no children the single look-up answers nothing and the map has no key, so both
            // sides are turned into an empty list. No key has more than one media per kind, so the
            // order of the lists plays no part.
            EXPECT_EQ(media.value(key), cache->recordsForParentId(key, QStringLiteral("Media"), isPublic).value_or(QStringList()));
        }
    }

    // n1 already has a row and "fresh" has none: the writes that follow must replace the first and
    // insert the second, even though both were read ahead.
    cache->prefetchRows({QStringLiteral("n1"), QStringLiteral("fresh")});
    cache->setRecord(recordOf(QStringLiteral("BookNote"), QStringLiteral("n1"), QStringLiteral("2-b")), QStringLiteral("t"),
                     QStringLiteral("h2"), {}, {}, QStringLiteral("n1"));
    cache->setRecord(recordOf(QStringLiteral("BookNote"), QStringLiteral("fresh")), QStringLiteral("t"), QStringLiteral("hf"), {},
                     {}, QStringLiteral("fresh"));
    cache->prefetchRows({});
    ASSERT_TRUE(cache->save());
    EXPECT_EQ(cache->recordForKey(QStringLiteral("n1"))->record->changeTag, QStringLiteral("2-b"));
    EXPECT_EQ(cache->recordForKey(QStringLiteral("fresh"))->hash, QStringLiteral("hf"));
    // Under t come n1, n3 and fresh, then n1|m1 and n3|m3, which makes 5. The public n2 and n1|m2
    // do not count, and a second n1 row would raise the number.
    EXPECT_EQ(cache->recordsTreeForParentId(QStringLiteral("t")).size(), 5) << "n1, n3, fresh and two media: n1 replaced, not doubled";
}

TEST_F(CloudCacheTest, TreesOfANotebook)
{
    // The notebook has no parent, so it is not part of its own tree. "pub" is of the other kind
    // and "other" sits under t2; both are there to be left out.
    add(QStringLiteral("Topic"), QStringLiteral("t1"), {});
    add(QStringLiteral("BookNote"), QStringLiteral("n1"), QStringLiteral("t1"));
    add(QStringLiteral("BookNote"), QStringLiteral("n2"), QStringLiteral("t1"));
    add(QStringLiteral("TopicBookLink"), QStringLiteral("t1|d"), QStringLiteral("t1"));
    add(QStringLiteral("Media"), QStringLiteral("n1|m1"), QStringLiteral("n1"));
    add(QStringLiteral("Media"), QStringLiteral("n2|m2"), QStringLiteral("n2"));
    add(QStringLiteral("BookNote"), QStringLiteral("pub"), QStringLiteral("t1"), true);
    add(QStringLiteral("BookNote"), QStringLiteral("other"), QStringLiteral("t2"));
    ASSERT_TRUE(cache->save());

    auto notes = cache->recordsForParentId(QStringLiteral("t1"), QStringLiteral("BookNote"));
    ASSERT_TRUE(notes);
    // The look-up promises no order, so the list is sorted before it is compared.
    notes->sort();
    EXPECT_EQ(*notes, (QStringList{QStringLiteral("n1"), QStringLiteral("n2")}));
    // Only direct children count here. The media hang under the notes, so t1 has none, and the
    // answer is no list rather than an empty one.
    EXPECT_FALSE(cache->recordsForParentId(QStringLiteral("t1"), QStringLiteral("Media")));
    EXPECT_FALSE(cache->recordsForParentId(QStringLiteral("none"), QStringLiteral("BookNote")));
    EXPECT_EQ(*cache->recordsForParentId(QStringLiteral("t1"), QStringLiteral("BookNote"), true),
              QStringList{QStringLiteral("pub")});

    const QStringList tree = cache->recordsTreeForParentId(QStringLiteral("t1"));
    // The size is asserted because the iterators below step three places in.
    ASSERT_EQ(tree.size(), 5);
    // The tree goes level by level: three direct children first, then the two media. Sets are
    // compared because the order within a level is left open.
    EXPECT_EQ(QSet<QString>(tree.begin(), tree.begin() + 3),
              (QSet<QString>{QStringLiteral("n1"), QStringLiteral("n2"), QStringLiteral("t1|d")}));
    EXPECT_EQ(QSet<QString>(tree.begin() + 3, tree.end()),
              (QSet<QString>{QStringLiteral("n1|m1"), QStringLiteral("n2|m2")}));

    // This look-up is not bound to one notebook: "other" under t2 turns up as well. n1 is named in
    // the keys and "pub" is public, so both are missing.
    auto notIn = cache->recordsNotInKeys({QStringLiteral("n1")}, QStringLiteral("BookNote"));
    ASSERT_TRUE(notIn);
    notIn->sort();
    EXPECT_EQ(*notIn, (QStringList{QStringLiteral("n2"), QStringLiteral("other")}));

    // Removal has to reach both levels below t1, the notes and the media under them.
    cache->removeRecordsForParentId(QStringLiteral("t1"));
    ASSERT_TRUE(cache->save());
    EXPECT_TRUE(cache->recordForKey(QStringLiteral("t1")));            // the parent stays
    EXPECT_FALSE(cache->recordForKey(QStringLiteral("n1")));
    EXPECT_FALSE(cache->recordForKey(QStringLiteral("n2|m2")));
    EXPECT_TRUE(cache->recordForKey(QStringLiteral("pub"), true));     // the other kind stays
    EXPECT_TRUE(cache->recordForKey(QStringLiteral("other")));

    // Unlike the removal above, this clears both kinds.
    cache->removeAllRecords();
    ASSERT_TRUE(cache->save());
    EXPECT_FALSE(cache->recordForKey(QStringLiteral("t1")));
    EXPECT_FALSE(cache->recordForKey(QStringLiteral("pub"), true));
}

TEST_F(CloudCacheTest, PagedLookUpFindsTheTwelfthRow)
{
    // Eleven media rows come before the only private note. A look-up that gave up after a first
    // page of rows, whatever their type, would miss it.
    for (int i = 0; i < 11; ++i)
        add(QStringLiteral("Media"), QStringLiteral("m%1").arg(i), QStringLiteral("t1"));
    add(QStringLiteral("BookNote"), QStringLiteral("n12"), QStringLiteral("t1"));
    add(QStringLiteral("BookNote"), QStringLiteral("p"), QStringLiteral("t1"), true);
    ASSERT_TRUE(cache->save());
    EXPECT_TRUE(cache->hasRecordsForParentId(QStringLiteral("t1"), QStringLiteral("BookNote")));
    EXPECT_TRUE(cache->hasRecordsForParentId(QStringLiteral("t1"), QStringLiteral("BookNote"), true));
    // The eleven private media must not answer for the public kind.
    EXPECT_FALSE(cache->hasRecordsForParentId(QStringLiteral("t1"), QStringLiteral("Media"), true));
    EXPECT_FALSE(cache->hasRecordsForParentId(QStringLiteral("t1"), QStringLiteral("Topic")));
    EXPECT_FALSE(cache->hasRecordsForParentId(QStringLiteral("t9"), QStringLiteral("BookNote")));
}

TEST(CloudCacheOpen, DamagedStartsTurnSyncOffThenSetTheFileAside)
{
    QTemporaryDir dir;
    // The same defaults serve every open in this test, since the count of failed starts is kept
    // there from one start to the next.
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.plist")));
    const QString path = QDir(dir.path()).filePath(CloudCache::FileName);
    auto spoil = [&] {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 8192 bytes of one letter cannot be opened as a cache, and the size later proves that the
        // file set aside is this one.
        file.write(QByteArray(8192, 'z'));
    };
    spoil();
    // The first two starts give no cache, state an error and raise the count to 1, then 2. The
    // damaged file stays where it is, or the second start would not fail as well.
    for (int start = 1; start <= 2; ++start) {
        const auto opened = CloudCache::open(dir.path(), &defaults);
        EXPECT_FALSE(opened.cache) << start;
        EXPECT_FALSE(opened.error.isEmpty());
        EXPECT_EQ(defaults.integerForKey(CloudCache::CrashCountKey), start);
    }
    // With the count at 2, the third start moves the file away, builds an empty cache and sets the
    // count back to 0.
    auto third = CloudCache::open(dir.path(), &defaults);
    ASSERT_TRUE(third.cache) << third.error.toStdString();
    EXPECT_TRUE(third.rebuilt);
    EXPECT_EQ(defaults.integerForKey(CloudCache::CrashCountKey), 0);
    const QStringList aside = QDir(dir.path()).entryList({CloudCache::FileName + QStringLiteral(".damaged-*")});
    ASSERT_EQ(aside.size(), 1); // kept, not deleted
    EXPECT_EQ(QFileInfo(QDir(dir.path()).filePath(aside.first())).size(), 8192);
    // The rebuilt cache is closed before the second part goes on with the same defaults.
    third.cache.reset();

    // A good open at the second damaged start resets the count too.
    QTemporaryDir other;
    const QString second = QDir(other.path()).filePath(CloudCache::FileName);
    {
        // The inner block closes the file, so its bytes are written out before open() reads them.
        QFile file(second);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, 'z'));
    }
    EXPECT_FALSE(CloudCache::open(other.path(), &defaults).cache);
    // The count goes from 0 to 1 in another folder, as it lives in the defaults and not beside the
    // file.
    EXPECT_EQ(defaults.integerForKey(CloudCache::CrashCountKey), 1);
    // With the damaged file gone, the next open can succeed at once, before the count has reached
    // the limit.
    QFile::remove(second);
    EXPECT_TRUE(CloudCache::open(other.path(), &defaults).cache);
    EXPECT_EQ(defaults.integerForKey(CloudCache::CrashCountKey), 0);
}

TEST(CloudCacheOpen, AFileWhereTheFolderBelongs)
{
    QString why;
    const QString folder = CloudCache::applicationLibraryDirectory(&why);
    ASSERT_FALSE(folder.isEmpty()) << why.toStdString();
    EXPECT_TRUE(folder.endsWith(QLatin1String("/Private Documents")));
    // The folder has to go before a plain file can take its name.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    {
        QFile file(folder);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A file in the folder's place must give an empty path and a reason in `why`, not a path that
    // cannot be used.
    EXPECT_TRUE(CloudCache::applicationLibraryDirectory(&why).isEmpty());
    EXPECT_FALSE(why.isEmpty());
    // This path is not inside a temporary folder of the test, so the file is removed by hand; left
    // there, it would block later uses of the folder.
    QFile::remove(folder);
}

} // namespace
