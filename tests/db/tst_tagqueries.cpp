// SPDX-License-Identifier: AGPL-3.0-or-later
// Tag membership over tag trees (cycles, shared members, pseudo tags), adding and removing
// tags on items, and the cross-notebook queries: lost notebooks, history copies and which
// notebooks and documents belong only to each other.
#include "NotebookFixture.h"

#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlTopic.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>

#include <QSet>

using namespace dbtest;

namespace {

// Builds tag trees, notebooks and notes in the fixture's store and checks how tool() resolves
// them. Tags works with BookTag records that link to each other by id, and with items whose
// taglist joins tag ids with a bar. History works with notebooks that are lost, trashed or kept as
// copies, told apart by their ids, and with the notes that tie notebooks to documents. Tests that
// insert rows store them with savedb() before they query. Several queries return an optional,
// where no value means an unknown tag or document and differs from an empty list.
class Tags : public NotebookFixture
{
protected:
    // Links are plain ids, so A may link to B before B exists. Empty links leave the attribute
    // unset.
    void addTag(const QString &id, const QString &name, const QString &links)
    {
        store::Record *tag = mainContext()->insertNewObject(QStringLiteral("BookTag"));
        tag->setPrimitiveValue("tagid", id);
        tag->setPrimitiveValue("tagname", name);
        if (!links.isEmpty())
            tag->setPrimitiveValue("taglinks", links);
    }
    QlBookConfig *config(const QString &md5, const QString &taglist)
    {
        QlBookConfig *c = tool()->getBookConfigFromMd5AutoCreate(md5, true);
        c->setTaglist(taglist);
        return c;
    }
    static QStringList md5s(const QList<QlBookConfig *> &configs)
    {
        QStringList out;
        for (QlBookConfig *c : configs)
            out << c->md5real();
        return out;
    }
};

TEST_F(Tags, TreesWithCyclesListEachDocumentOnceInTagOrder)
{
    addTag("A", "$$$CATEGORY1$$$Alpha", "B");
    addTag("B", "$$$CATEGORY1$$$Beta", "A");
    config(docA(), "B|A");
    config(docB(), "B");
    ASSERT_TRUE(tool()->savedb());
    const auto all = tool()->getAllBookConfigsByTag("A");
    ASSERT_TRUE(all.has_value());
    // A links to B and B back to A, so the walk has to stop at tags it has seen. docA carries A
    // and comes first; docB is reached through B; docA's second hit under B adds nothing.
    EXPECT_EQ(md5s(*all), (QStringList{docA(), docB()}));
    EXPECT_FALSE(tool()->getAllBookConfigsByTag("missing").has_value());
    EXPECT_TRUE(tool()->getAllBooksByTag("missing").isEmpty());
    const QList<QVariantMap> rows = tool()->getAllBooksByTagAsID("A");
    EXPECT_EQ(rows.size(), 2);
}

TEST_F(Tags, UncategorizedAndFolderPseudoTags)
{
    // The category in the name decides what a tag sorts: category 1 applies to documents, category
    // 2 to notebooks.
    addTag("D", "$$$CATEGORY1$$$Docs", {});
    addTag("N", "$$$CATEGORY2$$$Books", {});
    config(docA(), "N"); // only a notebook tag: uncategorized among documents
    config(docB(), "D");
    tool()->getTopicFromId(topicA)->setTaglist("N");
    ASSERT_TRUE(tool()->savedb());
    EXPECT_EQ(md5s(*tool()->getAllBookConfigsByTag("Uncategorized")), QStringList{docA()});
    const auto topics = tool()->getAllTopicsByTagExerciseModeAsID("Uncategorized", false);
    ASSERT_TRUE(topics.has_value());
    QSet<QString> ids;
    for (const QVariantMap &row : *topics)
        ids.insert(row.value("topicid").toString());
    EXPECT_FALSE(ids.contains(topicA));
    EXPECT_TRUE(ids.contains(topicB));
    // In deck mode the notebook tag is no category of its own.
    const auto decks = tool()->getAllTopicsByTagExerciseMode("Uncategorized", true);
    EXPECT_EQ(decks->size(), 3);

    // The current folder is a process-wide setting; a value left from elsewhere would narrow the
    // first folder query.
    UserDefaults::standardUserDefaults()->removeObjectForKey("quillon_currentdirectory");
    EXPECT_EQ(tool()->getAllBooksByTag("$$$Folders").size(), 2); // both at the top folder
    tool()->getBookFromMd5(docB())->setPath("sub");
    ASSERT_TRUE(tool()->savedb());
    UserDefaults::standardUserDefaults()->setObjectForKey(QString("sub"), "quillon_currentdirectory");
    const QList<QlBook *> inSub = tool()->getAllBooksByTag("$$$Folders");
    ASSERT_EQ(inSub.size(), 1);
    EXPECT_EQ(inSub.first()->md5real(), docB());
    UserDefaults::standardUserDefaults()->removeObjectForKey("quillon_currentdirectory");
}

TEST_F(Tags, AddingAndRemovingRewriteTheListAndMarkNotebooks)
{
    QlTopic *topic = tool()->getTopicFromId(topicB);
    // The empty entry between the bars disappears when the list is rewritten: adding z gives
    // x|y|z.
    topic->setTaglist("x||y");
    topic->setSyncdirty(false);
    QlBook *book = tool()->getBookFromMd5(docA());
    // One call takes both kinds: a notebook holds its tags itself, while a book's tags go to its
    // config.
    tool()->addTagToBooks("z", {topic, book});
    EXPECT_EQ(topic->taglist(), "x|y|z");
    EXPECT_TRUE(topic->syncdirty().toBool());
    EXPECT_EQ(tool()->getBookConfigFromMd5(docA())->taglist(), "z");
    tool()->addTagToBooks("z", {topic});
    EXPECT_EQ(topic->taglist(), "x|y|z");
    EXPECT_FALSE(tool()->managedObjectContext()->hasChanges()); // saved

    tool()->removeTagFromBooks("z", {topic, book});
    EXPECT_EQ(topic->taglist(), "x|y");
    // Removing the last tag clears the attribute to null and does not store an empty string.
    EXPECT_TRUE(tool()->getBookConfigFromMd5(docA())->primitiveValue("taglist").isNull());
    // Cleared again, because the changes above set it and the last check must see that these
    // removals set it.
    topic->setSyncdirty(false);
    tool()->removeTagFromBooks("x", {topic});
    tool()->removeTagFromBooks("y", {topic});
    EXPECT_TRUE(topic->primitiveValue("taglist").isNull());
    EXPECT_TRUE(topic->syncdirty().toBool());
}

class History : public NotebookFixture
{
protected:
    QlTopic *addTopic(const QString &id, const QDateTime &history)
    {
        auto *t = dynamic_cast<QlTopic *>(mainContext()->insertNewObject("Topic"));
        t->setTopicid(id);
        if (history.isValid())
            t->setHistorydate(history);
        return t;
    }
};

TEST_F(History, LostNotebooksAreRebuiltFromTheirNotes)
{
    insertNote(mainContext(), {{"noteid", "l1"}, {"topicid", "lost"}, {"bookmd5", docA()}});
    insertNote(mainContext(), {{"noteid", "l2"}, {"topicid", "lost"}, {"bookmd5", docB()}});
    // A note without a document must not add an empty entry to the rebuilt book list.
    insertNote(mainContext(), {{"noteid", "l3"}, {"topicid", "lost"}});
    // A note trashed on its own belongs to a trash id that never has a record: no notebook.
    insertNote(mainContext(),
               {{"noteid", "DELETED_l4"}, {"topicid", "DELETED_" + topicA}, {"bookmd5", docA()}});
    ASSERT_TRUE(tool()->savedb());
    tool()->recoverLostTopics();
    EXPECT_FALSE(mainContext()->hasChanges());
    QlTopic *topic = tool()->getTopicFromId("lost");
    ASSERT_NE(topic, nullptr);
    // One document becomes the main one and the other the book list; the set leaves open which is
    // which.
    const QSet<QString> docs{topic->localbookmd5(), topic->booklist()};
    EXPECT_EQ(docs, (QSet<QString>{docA(), docB()}));
    EXPECT_TRUE(topic->syncdirty().toBool());
    tool()->recoverLostTopics(); // nothing more to rebuild
    // Three notebooks of the fixture plus lost: the trash id got no record and the second run
    // added no copy.
    EXPECT_EQ(tool()->fetchCount(store::FetchRequest("Topic")), 4);
}

TEST_F(History, ArchiveDatesCountOnlyHistoryCopies)
{
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1750000000, Qt::UTC);
    addTopic("BACKUP$" + topicA + "$2026-01-01", t0);
    addTopic("BACKUP$" + topicA + "$2026-02-01", t0.addDays(30));
    // Bears the latest date of the three, so a query that took it for a history copy would answer
    // t0 + 60 days and not t0 + 30.
    addTopic("DELETED_" + topicA, t0.addDays(60));
    ASSERT_TRUE(tool()->savedb());
    EXPECT_EQ(tool()->getRecentArchiveDateInHistory(topicA), t0.addDays(30));
    EXPECT_FALSE(tool()->getRecentArchiveDateInHistory(topicB).isValid());
    const QList<QlTopic *> copies = tool()->getTopicsInHistory(topicA);
    ASSERT_EQ(copies.size(), 2);
    EXPECT_EQ(copies.first()->historydate(), t0.addDays(30));
}

TEST_F(History, NotebooksAndDocumentsThatBelongOnlyToEachOther)
{
    // The deck's cards come from notes of topic B and topic A.
    insertNote(mainContext(), {{"noteid", "cardA"}, {"topicid", topicC}, {"evernoteid", nid(16)}});
    ASSERT_TRUE(tool()->savedb());
    QSet<QString> sources;
    for (const QVariantMap &row : tool()->getAssociatedTopicsOfCardDeck(topicC))
        sources.insert(row.value("topicid").toString());
    // cardA names n16 of topic A as its source through evernoteid; topic B comes from cards
    // already in the fixture.
    EXPECT_EQ(sources, (QSet<QString>{topicA, topicB}));

    // Topic B has only docB notes (n12) and a reference without document: not docB-only.
    auto *only = dynamic_cast<QlTopic *>(mainContext()->insertNewObject("Topic"));
    only->setTopicid("onlyB");
    only->setLocalbookmd5(docB());
    // Stored in the 32-character form, which must still count as docB.
    insertNote(mainContext(), {{"noteid", "ob"}, {"topicid", "onlyB"}, {"bookmd5", docB().left(32)}});
    // Names docB as its document, so only its trash state can keep it out of the answer.
    auto *trashed = dynamic_cast<QlTopic *>(mainContext()->insertNewObject("Topic"));
    trashed->setTopicid("DELETED_x");
    trashed->setLocalbookmd5(docB());
    trashed->setHistorydate(QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(tool()->savedb());
    QSet<QString> ofB;
    // value_or turns a missing answer into an empty list, so the check for onlyB fails and no
    // empty optional is read.
    for (QlTopic *t : tool()->getAssociatedTopicsOfBook(docB()).value_or(QList<QlTopic *>()))
        ofB.insert(t->topicid());
    EXPECT_TRUE(ofB.contains("onlyB"));
    EXPECT_FALSE(ofB.contains(topicB)); // its reference note n13 has no document
    EXPECT_FALSE(ofB.contains("DELETED_x"));
    EXPECT_FALSE(tool()->getAssociatedTopicsOfBook(QString(64, 'f')).has_value());

    // Topic A lists docA and docB; docB also carries notes of other notebooks.
    QStringList books;
    for (QlBook *b : tool()->getAssociatedBooksOfTopic(topicA).value_or(QList<QlBook *>()))
        books << b->md5real();
    EXPECT_EQ(books, QStringList{docA()});
}

} // namespace
