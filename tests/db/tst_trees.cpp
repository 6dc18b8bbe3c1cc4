// SPDX-License-Identifier: AGPL-3.0-or-later
// Mind-map links: splitting and joining child lists, removing and replacing a note in every
// list, walking a note's branch (cycles, shared children, hidden and summary notes), and the
// documents a notebook gathers notes from.
#include "NotebookFixture.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>

using namespace dbtest;

namespace {

// Builds small maps in topicA on top of the fixture's notes. Notes made here may need a save
// before they are walked, as the walk reads saved rows.
class Trees : public NotebookFixture
{
protected:
    QlBookNote *add(const QString &id, const QString &links, const QVariantMap &extra = {})
    {
        QVariantMap values{{"noteid", id}, {"topicid", topicA}, {"bookmd5", docA()}};
        // Tests for null, not for empty: {} leaves the field unset, while "" would be stored as an
        // empty text.
        if (!links.isNull())
            values.insert("mindlinks", links);
        // Applied last, so a caller can override the notebook or document set above.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            values.insert(it.key(), it.value());
        return insertNote(mainContext(), values);
    }
    QStringList walk(QlBookNote *n) { return tool()->getAllChildnotesOfNote(n); }
    QlTopic *topic(const QString &id) { return tool()->getTopicFromId(id); }
};

} // namespace

// Splitting keeps the first of equal ids, so "a|b|a|c" gives a, b, c. Joining drops empty ids and
// turns an empty list into a null text rather than an empty one.
TEST(MindlinkText, SplitAndJoin)
{
    EXPECT_EQ(QlModelTool::mindlinksToArray("a|b|a|c"), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(QlModelTool::mindlinksToArray(QString()).isEmpty());
    EXPECT_TRUE(QlModelTool::mindlinksToArray("").isEmpty());
    EXPECT_TRUE(QlModelTool::arrayToMindlinks({}).isNull());
    EXPECT_EQ(QlModelTool::arrayToMindlinks({"a", "", "b"}), QStringLiteral("a|b"));
}

// Depth first: 4, the child of 2, comes before 3, the second child of 1.
TEST_F(Trees, WalkEndsAtACycleAndListsEachNoteOnce)
{
    EXPECT_EQ(walk(note(1)), (QStringList{nid(1), nid(2), nid(4), nid(3)}));
    EXPECT_EQ(walk(note(3)), (QStringList{nid(3)}));
}

// d1 links d2 and d3, and d2 links d3 as well, so d3 is reached through d2 and skipped as a child
// of d1. For d4 the repeated link counts once and the id without a note is passed over.
TEST_F(Trees, SharedChildIsListedUnderItsFirstParent)
{
    add("d3", {});
    add("d2", "d3");
    QlBookNote *d1 = add("d1", "d2|d3");
    QlBookNote *d4 = add("d4", "d3|d3|missing");
    ASSERT_TRUE(mainContext()->save().ok());
    EXPECT_EQ(walk(d1), (QStringList{"d1", "d2", "d3"}));
    EXPECT_EQ(walk(d4), (QStringList{"d4", "d3"}));
}

// The summary rule holds only for the note the walk starts from: 5 alone gives itself, but from a
// parent the walk goes on to 6 and 7.
TEST_F(Trees, SummaryStartNoteHasNoChildrenButIsWalkedThroughBelow)
{
    EXPECT_EQ(walk(note(5)), (QStringList{nid(5)}));
    QlBookNote *top = add("top", nid(5));
    ASSERT_TRUE(mainContext()->save().ok());
    EXPECT_EQ(walk(top), (QStringList{"top", nid(5), nid(6), nid(7)}));
}

// Note 19 is hidden. The plain walk lists it and getAllChildnotesOfNote2 leaves it out. Excluding
// drafts changes nothing here, so being hidden does not make a note a draft.
TEST_F(Trees, HiddenChildrenAreMissingOnlyFromMapWalks)
{
    note(3)->setMindlinks(nid(19));
    ASSERT_TRUE(mainContext()->save().ok());
    EXPECT_TRUE(walk(note(1)).contains(nid(19)));
    EXPECT_FALSE(tool()->getAllChildnotesOfNote2(note(1)).contains(nid(19)));
    EXPECT_EQ(tool()->getAllChildnotesOfNoteExcludeDraft(note(1), true), walk(note(1)));
}

// "ab" is also the start of "abc", so a removal by matching text would spoil the entry that has to
// stay.
TEST_F(Trees, RemovingComparesWholeIds)
{
    QlBookNote *parent = add("parent", "abc|ab");
    QlBookNote *trashed = add("DELETED_x", "ab");
    ASSERT_TRUE(mainContext()->save().ok());
    tool()->removeAllMindLinkers("ab");
    EXPECT_EQ(parent->mindlinks(), QStringLiteral("abc"));
    EXPECT_EQ(trashed->mindlinks(), QStringLiteral("ab")); // the trash is never rewritten
}

// B is already in the list when it takes the place of A. "A|B|C" would become "B|B|C", so the
// older B is dropped and "B|C" is left.
TEST_F(Trees, ReplacingTakesThePlaceAndDropsTheOldEntry)
{
    QlBookNote *parent = add("parent", "A|B|C");
    add("B", {});
    ASSERT_TRUE(mainContext()->save().ok());
    tool()->replaceAllMindLinkersNewNoteIdTopicid("A", "B", topicA);
    EXPECT_EQ(parent->mindlinks(), QStringLiteral("B|C"));
}

// Root notes are listed in the notebook's own mindlinks and not in a parent note, so a replacement
// has to rewrite that list too.
TEST_F(Trees, ReplacingARootNoteRewritesTheNotebookRoot)
{
    tool()->replaceAllMindLinkersNewNoteId(nid(15), nid(3));
    EXPECT_EQ(topic(topicA)->mindlinks(), nid(1) + "|" + nid(5) + "|" + nid(8) + "|" + nid(3));
}

// The cache is opened and closed around the lookups for the same notebook. A root note has no
// parent note, so its answer is an empty list.
TEST_F(Trees, ParentCacheAnswersWhileOpen)
{
    tool()->beginCacheMindlinksOfTopic(topicA);
    const QList<QlBookNote *> parents = tool()->getNoteMindLinkersTopicid(nid(3), topicA);
    ASSERT_EQ(parents.size(), 1);
    EXPECT_EQ(parents.first()->noteid(), nid(1));
    EXPECT_TRUE(tool()->getNoteMindLinkersTopicid(nid(15), topicA).isEmpty()); // a root note
    tool()->endCacheMindlinksOfTopic(topicA);
}

// docA is the main document of topicA and docB is already in its list, so neither may be added
// again.
TEST_F(Trees, AddingTheMainOrAListedDocumentChangesNothing)
{
    tool()->addBookToTopic(docA(), topicA);
    tool()->addBookToTopic(docB(), topicA);
    EXPECT_EQ(topic(topicA)->booklist(), docB());
    EXPECT_EQ(topic(topicA)->localbookmd5(), docA());
}

// The main document of topicB is docB, so docA starts the list and the next document follows it
// after a "|".
TEST_F(Trees, AFurtherDocumentIsAppended)
{
    tool()->addBookToTopic(docA(), topicB);
    EXPECT_EQ(topic(topicB)->booklist(), docA());
    tool()->addBookToTopic(QStringLiteral("c").repeated(64), topicB);
    EXPECT_EQ(topic(topicB)->booklist(), docA() + "|" + QStringLiteral("c").repeated(64));
}

// The new document replaces the placeholder as the main one instead of joining the list. Notes
// that carried the placeholder must move along, or they would belong to no document of the
// notebook.
TEST_F(Trees, APlaceholderNotebookTakesTheFirstDocumentAsItsOwn)
{
    auto *empty = dynamic_cast<QlTopic *>(mainContext()->insertNewObject("Topic"));
    empty->setTopicid("E");
    empty->setLocalbookmd5("placeholder");
    QlBookNote *waiting =
        insertNote(mainContext(), {{"noteid", "w"}, {"topicid", "E"}, {"bookmd5", "placeholder"}});
    ASSERT_TRUE(mainContext()->save().ok());
    tool()->addBookToTopic(docB(), "E");
    EXPECT_EQ(empty->localbookmd5(), docB());
    EXPECT_TRUE(empty->booklist().isEmpty());
    EXPECT_EQ(waiting->bookmd5(), docB());
}

// The "BREAK_" prefix marks both the list entry and the notes of the document. Adding it again
// strips the prefix in both places and reuses the entry, so the list does not grow.
TEST_F(Trees, ReAddingABrokenOffDocumentBringsItsNotesBack)
{
    const QString c = QStringLiteral("c").repeated(64);
    topic(topicB)->setBooklist("BREAK_" + c);
    QlBookNote *kept = insertNote(
        mainContext(), {{"noteid", "k"}, {"topicid", topicB}, {"bookmd5", "BREAK_" + c}});
    ASSERT_TRUE(mainContext()->save().ok());
    tool()->addBookToTopic(c, topicB);
    EXPECT_EQ(kept->bookmd5(), c);
    EXPECT_EQ(topic(topicB)->booklist(), c);
}

// The first 32 characters of docB count as docB too, so one removal drops both entries and the
// empty one between them. A call that removes nothing leaves the text as it was, empty entry
// included.
TEST_F(Trees, RemovingDropsEntriesOfTheSameDocumentAndEmptyOnes)
{
    topic(topicA)->setBooklist(docB() + "||" + docB().left(32) + "|other");
    tool()->removeBookFromTopic(docA(), topicA); // the main document stays
    tool()->removeBookFromTopic("unlisted", topicA);
    EXPECT_EQ(topic(topicA)->booklist(), docB() + "||" + docB().left(32) + "|other");
    tool()->removeBookFromTopic(docB(), topicA);
    EXPECT_EQ(topic(topicA)->booklist(), QStringLiteral("other"));
}
