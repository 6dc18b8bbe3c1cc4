// SPDX-License-Identifier: AGPL-3.0-or-later
// Notebook lists and searches: identity matching (both identity forms, hostile characters),
// the bookmarks notebook, the user's own notebook of a document, lost documents, tag trees and
// the library's notebook search with user text.
#include "NotebookFixture.h"

#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlDocIdentity.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>

#include <QDateTime>
#include <QSet>

#include <functional>

using namespace dbtest;

namespace {

// Adds small builders for notebooks and tags to the fixture's records. They insert into the main
// context without saving, so a test decides itself whether a query meets saved or waiting records.
class Lists : public NotebookFixture
{
protected:
    void TearDown() override
    {
        // The account is set through a static function and so belongs to no single tool. Left in
        // place, it would decide notebook ownership in later tests.
        QlModelTool::setSyncAccountInfo({});
        NotebookFixture::TearDown();
    }
    // A null mainDoc leaves the notebook without a document. No history date is set, so the
    // notebook counts as live until a test gives it one.
    QlTopic *addTopic(const QString &id, const QString &title, const QString &mainDoc)
    {
        auto *t = dynamic_cast<QlTopic *>(mainContext()->insertNewObject(QStringLiteral("Topic")));
        t->setTopicid(id);
        t->setTitle(title);
        if (!mainDoc.isNull())
            t->setLocalbookmd5(mainDoc);
        return t;
    }
    // links holds the ids of the child tags, joined by "|", as in "B|C"; an empty string means no
    // children.
    store::Record *addTag(const QString &id, const QString &name, const QString &links)
    {
        store::Record *tag = mainContext()->insertNewObject(QStringLiteral("BookTag"));
        tag->setPrimitiveValue(QStringLiteral("tagid"), id);
        tag->setPrimitiveValue(QStringLiteral("tagname"), name);
        tag->setPrimitiveValue(QStringLiteral("taglinks"), links);
        return tag;
    }
    QlBook *bookA() { return tool()->getBookFromMd5(docA()); }
    // Compares results without regard to order. A notebook listed twice would go unnoticed here,
    // so tests about duplicates compare lists instead.
    static QSet<QString> ids(const QList<QlTopic *> &topics)
    {
        QSet<QString> out;
        for (QlTopic *t : topics)
            out.insert(t->topicid());
        return out;
    }
};

} // namespace

TEST_F(Lists, BothIdentityFormsMatchAndHostileIdentitiesStayLiteral)
{
    // Files a notebook under the first 32 characters of docA. Asking with either the long or the
    // short form must find this notebook and topicA alike.
    addTopic("short", "Short form", docA().left(32));
    // Carries a quote, a backslash, a format placeholder and a piece of condition. Pasted into the
    // query text it could break the syntax or select every notebook; as a bound value it matches
    // just the notebook filed under it.
    const QString odd = QStringLiteral("ab\"c\\d%@ or topicid != nil");
    addTopic("odd", "Odd", odd);
    ASSERT_TRUE(mainContext()->save().ok());
    EXPECT_EQ(ids(tool()->getTopicsOfBook(docA())), (QSet<QString>{topicA, "short"}));
    EXPECT_EQ(ids(tool()->getTopicsOfBook(docA().left(32))), (QSet<QString>{topicA, "short"}));
    EXPECT_EQ(ids(tool()->getTopicsOfBook(odd)), (QSet<QString>{"odd"}));
    // A lone quote must give an empty answer and not an unfinished string in the query.
    EXPECT_TRUE(tool()->getTopicsOfBook(QStringLiteral("\"")).isEmpty());
}

// The second call returns the very same record, so asking for the bookmarks notebook repeatedly
// does not pile up copies. The record lists, the row lists and the last-visited lookup each have
// to leave it out.
TEST_F(Lists, BookmarksNotebookIsMadeOnceAndNeverListedAsLive)
{
    QlTopic *first = tool()->getBookmarkTopic();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(tool()->getBookmarkTopic(), first);
    EXPECT_FALSE(mainContext()->hasChanges()); // saved at creation
    const QString id = first->topicid();
    EXPECT_FALSE(ids(tool()->getTopics()).contains(id));
    for (const QVariantMap &row : tool()->getTopicsInfo({"topicid"}))
        EXPECT_NE(row.value("topicid").toString(), id);
    EXPECT_NE(tool()->getTopicIdLastVisited(), id);
}

TEST_F(Lists, MyNotebookSkipsDecksAndLinkedNotebooks)
{
    // docB's only notebooks: a deck and a linked notebook (topicB moved off docB).
    tool()->getTopicFromId(topicB)->setLocalbookmd5(QStringLiteral("elsewhere"));
    QlTopic *deck = addTopic("deck", "Deck", docB());
    // A deck is recognised by this key in its options, not by its title or id.
    deck->setOptions({{"CV3_FlashcardsDeck009", true}});
    QlTopic *linked = addTopic("linked", "Linked", docB());
    linked->setValueForKey(QStringLiteral("islink"), true);
    ASSERT_TRUE(mainContext()->save().ok());
    // With both candidates ruled out, a new notebook is made and its id returned. It has to be
    // tied to docB, or the next request would not find it and would make another.
    const QString made = tool()->getMyTopicOfBook(tool()->getBookFromMd5(docB()));
    EXPECT_FALSE(made.isEmpty());
    EXPECT_NE(made, QStringLiteral("deck"));
    EXPECT_NE(made, QStringLiteral("linked"));
    EXPECT_EQ(tool()->getTopicFromId(made)->localbookmd5(), docB());
    // docA already has a suitable notebook, so that one is returned.
    EXPECT_EQ(tool()->getMyTopicOfBook(tool()->getBookFromMd5(docA())), topicA);
}

// One combination of a notebook's owner and the signed-in account. author and ischina go on the
// notebook, account and accountChina describe the user, and mine tells whether the notebook should
// count as the user's own. name becomes part of the test's name, so it must be unique and made of
// letters, digits or underscores.
struct OwnerCase
{
    const char *name;
    const char *author;
    bool ischina;
    const char *account;
    bool accountChina;
    bool mine;
};
// Inherits the teardown of Lists, which clears the account again after each case.
class SyncedNotebookOwner : public Lists, public testing::WithParamInterface<OwnerCase>
{
};

TEST_P(SyncedNotebookOwner, IsTheUsersOnlyForTheSignedInAccount)
{
    const OwnerCase &c = GetParam();
    QlTopic *a = tool()->getTopicFromId(topicA);
    a->setSyncmode(2);
    a->setValueForKey(QStringLiteral("author"), QString::fromUtf8(c.author));
    a->setValueForKey(QStringLiteral("ischina"), c.ischina);
    ASSERT_TRUE(mainContext()->save().ok());
    QlModelTool::setSyncAccountInfo(
        {{"username", QString::fromUtf8(c.account)}, {"ischina", c.accountChina}});
    // When the notebook is not the user's, the call may answer with any other id; the check asks
    // only whether topicA was chosen.
    EXPECT_EQ(tool()->getMyTopicOfBook(bookA()) == topicA, c.mine);
}

// Name and region must both agree. In "otherRegion" the author "me" equals the account "me", but
// true against false for the region still makes the notebook someone else's.
INSTANTIATE_TEST_SUITE_P(Lists, SyncedNotebookOwner,
                         testing::Values(OwnerCase{"sameAccount", "me", false, "me", false, true},
                                         OwnerCase{"otherUser", "you", false, "me", false, false},
                                         OwnerCase{"otherRegion", "me", true, "me", false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// An empty identity stands for no document. It must not be matched against notebooks whose own
// document is unset.
TEST_F(Lists, NonEmptyNotebooksOfAnEmptyIdentityIsEmpty)
{
    EXPECT_TRUE(tool()->getNonEmptyTopicsOfBook(QString()).isEmpty());
    EXPECT_EQ(tool()->getNonEmptyTopicsOfBook(docB()),
              (QStringList{topicB})); // the deck's card is left out
}

TEST_F(Lists, LostDocumentsSkipPagelessNotesAndDecks)
{
    // An identity of full length that no document record carries, which is what makes its notes
    // lost.
    const QString gone = QStringLiteral("d").repeated(64);
    insertNote(mainContext(),
               {{"noteid", "l1"}, {"topicid", topicA}, {"bookmd5", gone}, {"startpage", 1}});
    insertNote(mainContext(),
               {{"noteid", "l2"}, {"topicid", topicA}, {"bookmd5", gone}, {"startpage", 2}});
    insertNote(mainContext(), {{"noteid", "l3"}, {"topicid", topicB}, {"bookmd5", gone}});
    insertNote(mainContext(),
               {{"noteid", "l4"}, {"topicid", topicC}, {"bookmd5", gone}, {"startpage", 1}});
    ASSERT_TRUE(mainContext()->save().ok());
    // l1 and l2 share notebook and document, so they fold into one row with a count of 2. l3 drops
    // out for its missing start page, and l4 because topicC is a deck.
    const QList<QVariantMap> lost = tool()->getLostDocTopics();
    ASSERT_EQ(lost.size(), 1);
    EXPECT_EQ(lost.first().value("topicid").toString(), topicA);
    EXPECT_EQ(lost.first().value("bookmd5").toString(), gone);
    EXPECT_EQ(lost.first().value("count").toLongLong(), 2);
}

// C is reached from A and again from B, and B leads back to A. Without remembering the tags
// already visited, the walk A, B, A would never end. The starting tag is part of the answer.
TEST_F(Lists, SubtagsAreListedOnceEvenThroughTwoParentsOrACycle)
{
    addTag("A", "a", "B|C");
    addTag("B", "b", "C|A");
    addTag("C", "c", "");
    ASSERT_TRUE(mainContext()->save().ok());
    // The starting tags are passed as rows with their links, while the deeper levels are looked up
    // from the saved tags.
    EXPECT_EQ(tool()->getAllSubtags({{{"tagid", "A"}, {"taglinks", "B|C"}}}),
              (QStringList{"A", "B", "C"}));
}

TEST_F(Lists, SearchWordsAreBoundValues)
{
    addTopic("quoted", "It's done", docA());
    addTopic("plain", "Nothing here", docA());
    ASSERT_TRUE(mainContext()->save().ok());
    // Searches with no tag chosen and gathers the ids, so each check below varies nothing but the
    // text.
    auto search = [&](const QString &text) {
        return ids(
            tool()->searchTopicsCurrentTagIncludingNoBookIncludingForumIncludingHiddenExerciseMode(
                text, {}, false));
    };
    // A typed double quote also matches the apostrophe in "It's done".
    EXPECT_EQ(search(QStringLiteral("t\"s")), (QSet<QString>{"quoted"}));
    // Blanks hold no word to look for, so the text filters nothing and the listed notebooks all
    // come back.
    EXPECT_EQ(search(QStringLiteral("   ")), (QSet<QString>{topicA, topicB, "quoted", "plain"}));
    // Case is ignored. The other notebooks of docA stay out, so sharing a document with a match is
    // not enough.
    EXPECT_EQ(search(QStringLiteral("ALPHA")), (QSet<QString>{topicA}));
    // As query text this would close the string and add a condition true for each titled notebook.
    // Taken literally, no title contains it.
    EXPECT_TRUE(search(QStringLiteral("\") or (title != nil")).isEmpty());
}

// The tag list is split at "|", so "X|T" carries T. Both added notebooks have a history date,
// which normally hides them; the forum id brings "shared" back because the last argument asks for
// such notebooks, while "old" has none and stays out.
TEST_F(Lists, TaggedSearchWithSharedNotebooks)
{
    addTag("T", "study", "");
    tool()->getTopicFromId(topicA)->setTaglist("T");
    QlTopic *shared = addTopic("shared", "Shared", docA());
    shared->setTaglist("X|T");
    shared->setHistorydate(QDateTime::currentDateTimeUtc());
    shared->setForumid("forum");
    QlTopic *old = addTopic("old", "Old", docA());
    old->setTaglist("T");
    old->setHistorydate(QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(mainContext()->save().ok());
    const QList<QlTopic *> found =
        tool()->searchTopicsCurrentTagIncludingNoBookIncludingForumIncludingHiddenExerciseMode(
            {}, "T", true, true);
    EXPECT_EQ(ids(found), (QSet<QString>{topicA, "shared"}));
}

// The library's Uncategorized filter lists the notebooks without a tag of their category, with
// or without documents; it listed none, as if "Uncategorized" were a tag nothing carries.
TEST_F(Lists, TheUncategorizedFilterListsTheUntaggedNotebooks)
{
    // The prefix of a tag's name gives its category. N and D differ in it, so that the test can
    // tell a notebook's tag from a tag of another category.
    addTag("N", "$$$CATEGORY2$$$Books", "");
    addTag("D", "$$$CATEGORY1$$$Docs", "");
    tool()->getTopicFromId(topicA)->setTaglist("N");
    // D does not belong to the notebooks' category, so this one still counts as uncategorized
    // although its tag list is not empty.
    addTopic("docTagged", "Filed under a document tag only", docA())->setTaglist("D");
    ASSERT_TRUE(mainContext()->save().ok());
    const QSet<QString> untagged{topicB, "docTagged"};
    EXPECT_EQ(ids(tool()->searchTopicsCurrentTagIncludingNoBookIncludingForumIncludingHiddenExerciseMode(
                  {}, QStringLiteral("Uncategorized"), true)),
              untagged);
    QSet<QString> rows;
    for (const QVariantMap &row :
         tool()->searchTopicsAsIDCurrentTagIncludingNoBookIncludingForumIncludingHiddenExerciseMode(
             {}, QStringLiteral("Uncategorized"), true, false, false, false))
        rows.insert(row.value("topicid").toString());
    // The record form and the row form must agree on the filter, or the library would show
    // different notebooks depending on which one it calls.
    EXPECT_EQ(rows, untagged);
}

// One check per small list over the fixture: each catches a condition that selects the wrong
// notebooks or notes (or does not parse and so selects nothing).
TEST_F(Lists, SmallListsAnswerFromTheFixture)
{
    // Sets author, region, outside id and hashtags on one notebook, so that a query combining
    // several of them has exactly one match.
    QlTopic *a = tool()->getTopicFromId(topicA);
    a->setValueForKey(QStringLiteral("author"), QStringLiteral("me"));
    a->setValueForKey(QStringLiteral("ischina"), true);
    a->setValueForKey(QStringLiteral("evernoteid"), QStringLiteral("E"));
    a->setHashtags(QStringLiteral("#alpha #beta"));
    // The id prefix "DELETED_" marks a trashed notebook and "BACKUP$" an archived one. Both get a
    // history date as well, which keeps them out of the live lists.
    QlTopic *trashed = addTopic("DELETED_x", "Trashed", docA());
    trashed->setHistorydate(QDateTime::currentDateTimeUtc());
    QlTopic *copy = addTopic("BACKUP$x$2024-01-01-00-00-00", "Copy", docA());
    copy->setHistorydate(QDateTime::currentDateTimeUtc());
    const QString bookmarks = tool()->getBookmarkTopic()->topicid();
    // Bookmarks are ordinary notes in the bookmarks notebook; the bookmarked page is read from
    // startpage, here 12.
    insertNote(mainContext(),
               {{"noteid", "bm"}, {"topicid", bookmarks}, {"bookmd5", docB()}, {"startpage", 12}});
    // A note with a document but no notebook, which is the kind getTOCNotes looks for.
    insertNote(mainContext(), {{"noteid", "toc"}, {"bookmd5", docA()}});
    ASSERT_TRUE(mainContext()->save().ok());

    EXPECT_EQ(ids(tool()->getTopicsOfBookAuthorIschinaEvernoteid(docA(), "me", true, "E")),
              QSet<QString>{topicA});
    // Differs from the query above in the region alone, so it proves that this condition takes
    // part.
    EXPECT_TRUE(tool()->getTopicsOfBookAuthorIschinaEvernoteid(docA(), "me", false, "E").isEmpty());
    // Empty arguments match a notebook on which these values were never set.
    EXPECT_EQ(ids(tool()->getTopicsOfBookAuthorIschinaEvernoteid(docB(), {}, {}, {})),
              QSet<QString>{topicB});
    // The bookmarks notebook also holds a note on docB and topicB is filed under it, yet neither
    // is listed as referring to it.
    EXPECT_EQ(ids(tool()->getRefTopicsOfBook(docB())), QSet<QString>{topicA});
    EXPECT_EQ(tool()->getRefTopicsOfBookList({docA()}), QStringList{topicA});
    EXPECT_EQ(ids(tool()->getTopicsInTrash()), QSet<QString>{"DELETED_x"});
    EXPECT_EQ(tool()->getTopicsInArchivesAsRows().value(0).value("topicid").toString(),
              QStringLiteral("BACKUP$x$2024-01-01-00-00-00"));
    // The tag is given without "#" and in capitals, and still finds "#beta".
    EXPECT_EQ(ids(tool()->searchTopicsByHashtag("BETA")), QSet<QString>{topicA});
    EXPECT_EQ(tool()->getBookmarkedPagesOfBook(docB()), (QVariantList{12}));
    EXPECT_EQ(tool()->getTopicsFromIds({topicA, topicC}).size(), 2);
    // topicB answers with two notes; leaving out the first must keep the second.
    EXPECT_EQ(tool()->getNoteIdsExcludeArr(topicB, {nid(12)}), QStringList{nid(13)});
    ASSERT_EQ(tool()->getTOCNotes(docA()).size(), 1);
    EXPECT_EQ(tool()->getTOCNotes(docA()).first()->noteid(), QStringLiteral("toc"));
    const QStringList visible = tool()->topicIdsForNoteHidden();
    EXPECT_TRUE(visible.contains(topicA) && visible.contains(topicB) && visible.contains(topicC));
    EXPECT_TRUE(tool()->hasNotesNotHiddenInTopics({topicC}));
    EXPECT_FALSE(tool()->hasNotesNotHiddenInTopics({"none"}));
    EXPECT_TRUE(tool()->hasTopic(topicB));
    // A document is also found by the first 32 characters of its identity.
    EXPECT_TRUE(tool()->hasBook(docA().left(32)));
    EXPECT_FALSE(tool()->hasBookConfig(docA()));
    EXPECT_EQ(tool()->newestNote(topicB)->noteid(), nid(13));
    EXPECT_TRUE(tool()->hasNotesInTopic(topicC));
}

// The row form of the notebook search reads the store's columns while nothing waits unsaved;
// with unsaved notebooks (new, retitled, deleted) it must answer as the records do.
TEST_F(Lists, RowSearchAnswersAsTheRecordSearchWithAndWithoutUnsavedNotebooks)
{
    // Two notebooks share the word "Omega", so that one can be retitled and the other deleted
    // while the search text stays the same.
    addTopic("kept", "Omega kept", docA());
    addTopic("gone", "Omega gone", docB());
    addTopic("stray", "Stray", QString(64, QLatin1Char('f'))); // of no document of the library
    ASSERT_TRUE(mainContext()->save().ok());
    // Reads the id from column 0, which holds because topicid is the first column asked for.
    auto rowIds = [&](const QString &text) {
        QSet<QString> out;
        for (const QVariantList &row : tool()->searchTopicRowValues(text, {}, true, false, false, false,
                                                                     {QStringLiteral("topicid"), QStringLiteral("title")}))
            out.insert(row.value(0).toString());
        return out;
    };
    auto recordIds = [&](const QString &text) {
        return ids(tool()->searchTopicsCurrentTagIncludingNoBookIncludingForumIncludingHiddenExerciseMode(text, {}, true));
    };
    // The steps build on one another and must run in this order: "kept" loses the word by its new
    // title, "gone" is deleted, and "fresh" is left alone from then on. omega is the expected
    // answer after each change.
    const struct
    {
        const char *step;
        std::function<void()> change;
        QSet<QString> omega;
    } steps[] = {
        {"saved", [] {}, {"kept", "gone"}},
        {"unsaved new", [&] { addTopic("fresh", "Omega fresh", docA()); }, {"kept", "gone", "fresh"}},
        {"unsaved retitle", [&] { tool()->getTopicFromId("kept")->setTitle("Beta"); }, {"gone", "fresh"}},
        {"unsaved delete", [&] { mainContext()->deleteObject(tool()->getTopicFromId("gone")); }, {"fresh"}},
        {"saved again", [&] { ASSERT_TRUE(mainContext()->save().ok()); }, {"fresh"}},
    };
    // The notebooks of the library's documents: with the documents' identities handed over,
    // read by the search itself, or as records.
    const QStringList library{docA(), QlDocIdentity::shortIdentity(docA()), docB(),
                              QlDocIdentity::shortIdentity(docB())};
    // A null pointer lets the search read the documents' identities itself; a list hands them
    // over. Hidden notebooks are included, as in the record search it is compared with.
    auto documentRowIds = [&](const QStringList *identities) {
        QSet<QString> out;
        for (const QVariantList &row :
             tool()->searchTopicRowValues({}, {}, false, false, true, false, {QStringLiteral("topicid")}, identities))
            out.insert(row.value(0).toString());
        return out;
    };
    for (const auto &s : steps) {
        s.change();
        // The written-out set comes first, because two searches that are wrong in the same way
        // would still agree with each other.
        EXPECT_EQ(rowIds("omega"), s.omega) << s.step;
        EXPECT_EQ(rowIds("omega"), recordIds("omega")) << s.step;
        EXPECT_EQ(rowIds({}), recordIds({})) << s.step;
        const QSet<QString> ofDocuments =
            ids(tool()->searchTopicsCurrentTagIncludingNoBookIncludingForumIncludingHiddenExerciseMode({}, {}, false,
                                                                                                    false, true));
        // A notebook whose document is not in the library must not slip in, whichever way the
        // identities are obtained.
        EXPECT_FALSE(ofDocuments.contains("stray")) << s.step;
        EXPECT_TRUE(ofDocuments.contains(topicA)) << s.step;
        EXPECT_EQ(documentRowIds(&library), ofDocuments) << s.step;
        EXPECT_EQ(documentRowIds(nullptr), ofDocuments) << s.step;
    }
    // Only the notebooks of the documents handed over.
    const QStringList onlyB{docB(), QlDocIdentity::shortIdentity(docB())};
    // "gone" was filed under docB too, but the steps above deleted it and saved, so topicB is the
    // only one left.
    EXPECT_EQ(documentRowIds(&onlyB), QSet<QString>{topicB});
    // Columns come back in the order asked.
    const QList<QVariantList> rows = tool()->searchTopicRowValues(
        "fresh", {}, true, false, false, false, {QStringLiteral("title"), QStringLiteral("localbookmd5")});
    ASSERT_EQ(rows.size(), 1);
    // Title before identity, the reverse of what a fixed column order starting with the identity
    // would give.
    EXPECT_EQ(rows.first(), (QVariantList{QStringLiteral("Omega fresh"), docA()}));
}

// The search without words reads a kept predicate of its own instead of the search's general
// form; a text of blanks only still takes the general form, so the two answer the same
// notebooks for every kind of list: decks left out, notebooks without an owner kept, hidden
// ones only where asked, notebooks of no library document only where those are listed.
TEST_F(Lists, TheSearchWithoutWordsAnswersAsTheGeneralSearch)
{
    // The deck mark sits behind other text in forumowner, so it has to be found anywhere in the
    // value and not just at its start.
    addTopic("deck", "Deck", docA())->setValueForKey(QStringLiteral("forumowner"), QStringLiteral("x ") + QlTopic::deckOptionKey());
    // An owner without the deck mark, which must not be taken for a deck merely because the field
    // is filled.
    addTopic("owned", "Owned", docB())->setValueForKey(QStringLiteral("forumowner"), QStringLiteral("someone"));
    // The history date alone is what makes this notebook hidden.
    addTopic("hidden", "Hidden", docA())->setHistorydate(QDateTime::currentDateTimeUtc());
    addTopic("stray", "Stray", QString(64, QLatin1Char('f')));
    ASSERT_TRUE(mainContext()->save().ok());
    // noBook and hidden are passed on to the search, while anyDocument decides whether the test
    // hands over the library's identities. "stray" shows the effect of noBook: it is found in the
    // first two cases and missing from the last two, where noBook is false.
    const struct
    {
        const char *name;
        bool noBook, hidden, anyDocument;
        QSet<QString> found;
    } cases[] = {
        {"every notebook with a document", true, false, false, {topicA, topicB, "owned", "stray"}},
        {"with hidden ones", true, true, false, {topicA, topicB, "owned", "stray", "hidden"}},
        {"the library's documents", false, true, true, {topicA, topicB, "owned", "hidden"}},
        {"the library's documents, live", false, false, true, {topicA, topicB, "owned"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto found = [&](const QString &text) {
            QSet<QString> out;
            const QStringList *identities = nullptr;
            // Declared outside the condition, because identities points to it and the search reads
            // it afterwards.
            const QStringList library{docA(), QlDocIdentity::shortIdentity(docA()), docB(),
                                      QlDocIdentity::shortIdentity(docB())};
            // Given for the empty text only. The blank text goes without, so the general form has
            // to work out the library's documents by itself and still reach the same set.
            if (c.anyDocument && text.isEmpty())
                identities = &library;
            for (const QVariantList &row : tool()->searchTopicRowValues(text, {}, c.noBook, false, c.hidden, false,
                                                                         {QStringLiteral("topicid")}, identities))
                out.insert(row.value(0).toString());
            return out;
        };
        EXPECT_EQ(found({}), c.found);
        EXPECT_EQ(found(QStringLiteral("  ")), c.found);
        // The record search is a third route to the same answer, checked against the same
        // written-out set.
        EXPECT_EQ(ids(tool()->searchTopicsCurrentTagIncludingNoBookIncludingForumIncludingHiddenExerciseMode(
                      {}, {}, c.noBook, false, c.hidden)),
                  c.found);
    }
}

// The batch test of shown notes answers per notebook as the single test does: with every note
// saved, for notes of an id no notebook row holds, and while notes wait unsaved.
TEST_F(Lists, NotebooksWithShownNotesAnswerAsEachNotebookAlone)
{
    // One note for each notebook, named after it. The free text note includes the value that hides
    // the note of "hidden" and yet counts as shown, so testing for that value alone would give a
    // wrong answer.
    const struct
    {
        const char *topic;
        qint64 zindex;
        bool freeText;
    } notes[] = {
        {"plain", 0, false},       // shown
        {"hidden", 16384, false},  // hidden only
        {"negative", -1, false},   // not shown
        {"free", 8192 | 16384, true}, // a free text note of the notebook
    };
    QStringList ids{"empty"};
    for (const auto &n : notes) {
        addTopic(n.topic, n.topic, docA());
        ids << n.topic;
        QVariantMap values{{"noteid", QStringLiteral("n-") + n.topic}, {"topicid", n.topic}, {"zindex", n.zindex}};
        // A free text note gets text and no start page, while the others get a page and no text.
        if (n.freeText)
            values.insert("notes", QStringLiteral("text"));
        else
            values.insert("startpage", 1);
        insertNote(mainContext(), values);
    }
    // Has no notes at all. Its id already heads the list, so the batch test is also asked about a
    // notebook it must leave out.
    addTopic("empty", "Empty", docA());
    // A shown note of a notebook whose row is gone.
    insertNote(mainContext(), {{"noteid", "n-orphan"}, {"topicid", "orphan"}, {"zindex", 0}, {"startpage", 1}});
    // Asked for like the rest: the answer depends on the notes, so a missing notebook row does not
    // make it negative.
    ids << "orphan";
    ASSERT_TRUE(mainContext()->save().ok());
    // Asks the single test once for each id; this is the reference the batch test is measured
    // against.
    const auto alone = [this](const QStringList &asked) {
        QSet<QString> found;
        for (const QString &id : asked)
            if (tool()->hasNotesNotHidden(id))
                found.insert(id);
        return found;
    };
    // Every notebook asked, all but one of those showing notes, and a few.
    QStringList allButFree = ids;
    allButFree.removeAll("free");
    // The lists differ in size and in what they leave out. A batch test that ignored its argument
    // and answered for the whole store would fail on the second list, where "free" has a shown
    // note but was not asked for.
    const QStringList lists[] = {ids, allButFree, {"plain", "hidden", "orphan"}};
    // Fixes the reference itself, since the comparison below proves only that both tests agree.
    EXPECT_EQ(alone(ids), (QSet<QString>{"plain", "free", "orphan"}));
    for (const QStringList &asked : lists)
        EXPECT_EQ(tool()->topicsWithNotesNotHidden(asked), alone(asked)) << asked.join(' ').toStdString();

    // Unsaved: the empty notebook gains a shown note, the plain one's note is hidden.
    insertNote(mainContext(), {{"noteid", "n-new"}, {"topicid", "empty"}, {"zindex", 0}, {"startpage", 2}});
    // Gives the note the same value as that of "hidden". Nothing is saved from here on, so the
    // store still says that "plain" shows a note and "empty" has none.
    tool()->getNoteFromId(QStringLiteral("n-plain"))->setZindex(16384);
    // Compared with the saved state, "plain" has left and "empty" has come in. A batch test that
    // read just the saved rows would miss both changes.
    EXPECT_EQ(alone(ids), (QSet<QString>{"empty", "free", "orphan"}));
    for (const QStringList &asked : lists)
        EXPECT_EQ(tool()->topicsWithNotesNotHidden(asked), alone(asked)) << asked.join(' ').toStdString();
}
