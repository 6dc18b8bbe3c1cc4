// SPDX-License-Identifier: AGPL-3.0-or-later
// Hashtag gathering: the stored list of known hashtags follows the notebooks, and the search
// index gets only what changed.
#include "NotebookFixture.h"

#include <db/HashtagIndex.h>
#include <db/QlModelTool.h>
#include <model/QlTopic.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>

#include <QFile>
#include <QTest>

using namespace dbtest;

namespace {

// The real full-text index, with its calls counted.
struct CountingIndex : HashtagSearchIndex
{
    explicit CountingIndex(const QString &path)
        : inner(path)
    {}
    Result<void> deleteIdentifiers(const QStringList &ids) override
    {
        deleted << ids;
        ++calls;
        return inner.deleteIdentifiers(ids);
    }
    Result<void> indexItems(const QList<HashtagItem> &items) override
    {
        for (const HashtagItem &i : items)
            indexed << i.identifier;
        ++calls;
        return inner.indexItems(items);
    }
    QStringList search(const QString &text, int limit) override
    {
        return inner.search(text, limit);
    }
    Fts5HashtagIndex inner;
    QStringList deleted, indexed;
    int calls = 0;
};

class Hashtags : public NotebookFixture
{
protected:
    void SetUp() override
    {
        NotebookFixture::SetUp();
        auto counting =
            std::make_unique<CountingIndex>(m_dir.filePath(QStringLiteral("index.sqlite")));
        index = counting.get();
        HashtagSearchIndex::setDefaultIndex(std::move(counting));
        UserDefaults::standardUserDefaults()->removeObjectForKey(
            QStringLiteral("quillon_hashtags"));
        UserDefaults::standardUserDefaults()->setBoolForKey(
            true, QStringLiteral("quillon_enablespotlight"));
        QFile::remove(HashtagUpdateOperation::indexStatePath());
        setTags(topicA, QStringLiteral("#a #b"), 1);
        setTags(topicB, QStringLiteral("#b\n#c"), 2);
        setTags(topicC, QString(""), 3);
    }
    void TearDown() override
    {
        HashtagSearchIndex::setDefaultIndex(nullptr);
        UserDefaults::standardUserDefaults()->removeObjectForKey(
            QStringLiteral("quillon_enablespotlight"));
        NotebookFixture::TearDown();
    }
    void setTags(const QString &topicid, const QString &tags, int visitOrder)
    {
        QlTopic *t = tool()->getTopicFromId(topicid);
        t->setHashtags(tags);
        t->setLastvisit(QDateTime::fromSecsSinceEpoch(1700000000 + visitOrder * 100, Qt::UTC));
        ASSERT_TRUE(mainContext()->save().ok());
    }
    QStringList run()
    {
        HashtagUpdateOperation op;
        op.main();
        QCoreApplication::processEvents(); // the stored list is written on the main thread
        return HashtagUpdateOperation().hashtags();
    }
    CountingIndex *index = nullptr;
};

TEST_F(Hashtags, ListFollowsNotebooksAndTheIndexGetsOnlyChanges)
{
    EXPECT_EQ(run(), (QStringList{"#b", "#c", "#a"}));
    EXPECT_EQ(index->indexed.size(), 3);
    EXPECT_EQ(index->search(QStringLiteral("c"), 10), QStringList{"Hashtag:#c"});
    EXPECT_TRUE(QFile::exists(HashtagUpdateOperation::indexStatePath()));

    const int calls = index->calls;
    run();
    EXPECT_EQ(index->calls, calls);

    setTags(topicA, QStringLiteral("#b"), 1);
    EXPECT_EQ(run(), (QStringList{"#b", "#c"}));
    EXPECT_EQ(index->deleted, QStringList{"Hashtag:#a"});
    EXPECT_TRUE(index->search(QStringLiteral("a"), 10).isEmpty());
}

TEST_F(Hashtags, WithIndexingOffOnlyTheListIsKept)
{
    UserDefaults::standardUserDefaults()->setBoolForKey(false,
                                                        QStringLiteral("quillon_enablespotlight"));
    EXPECT_EQ(run(), (QStringList{"#b", "#c", "#a"}));
    EXPECT_EQ(index->calls, 0);
    EXPECT_FALSE(QFile::exists(HashtagUpdateOperation::indexStatePath()));
}

TEST(HashtagIndexSearch, UserTextIsAValueNotQuerySyntax)
{
    QTemporaryDir dir;
    Fts5HashtagIndex index(dir.filePath(QStringLiteral("i.sqlite")));
    ASSERT_TRUE(index.indexItems({HashtagItem::forHashtag(QStringLiteral("#physics"))}).ok());
    EXPECT_EQ(index.search(QStringLiteral("phys")), QStringList{"Hashtag:#physics"});
    EXPECT_EQ(index.search(QStringLiteral("#physics")), QStringList{"Hashtag:#physics"});
    for (const char *hostile :
         {"\"", "phys\" OR x", "NEAR(", "*", "') drop table hashtag_items --"})
        EXPECT_TRUE(index.search(QString::fromLatin1(hostile)).isEmpty()) << hostile;
    EXPECT_EQ(index.search(QStringLiteral("tag")), QStringList{"Hashtag:#physics"});
}

} // namespace
