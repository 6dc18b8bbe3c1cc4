// SPDX-License-Identifier: AGPL-3.0-or-later
// The side-notes listing: filter words, the review filter and deck orders, lists over several
// notebooks, and the list's refreshes.
#include "../db/OrderingFixture.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Record.h>
#include <sidenotes/NoteListing.h>

#include <QSet>

namespace {

using dbtest::docA;
using dbtest::docB;
using dbtest::kBase;

QStringList idsOf(const NoteInfoList &list)
{
    QStringList out;
    for (const NoteInfo &i : list)
        out << i.note->noteid();
    return out;
}

QSet<QString> setOf(const NoteInfoList &list)
{
    const QStringList ids = idsOf(list);
    return QSet<QString>(ids.begin(), ids.end());
}

class NoteListingTest : public dbtest::OrderingFixture
{
protected:
    NoteListingResult list(const QString &filter, int mode = 2, QStringList topics = {"T"})
    {
        NoteListingContext c;
        c.topicList = topics;
        c.studyMode = mode;
        c.searchFilter = filter;
        c.tempReviewNoteIds = temp;
        return NoteListing::list(*tool(), c);
    }
    // Reviews a note twice (the first review only queues it; the second records `ease`) and
    // makes it due now, or in `days` days.
    void schedule(const QString &id, int ease, int days = 0)
    {
        ASSERT_TRUE(tool()->studyNoteEase(id, ease));
        ASSERT_TRUE(tool()->studyNoteEase(id, ease));
        store::FetchRequest request(QStringLiteral("Activity"));
        request.setPredicateFormat(QStringLiteral("noteid = %@"), {id});
        for (store::Record *r : tool()->fetchRecords(request)) {
            if (!r->valueForKey("visited").toBool())
                r->setValueForKey("time", QDateTime::currentDateTimeUtc().addSecs(days * 86400 - 3600));
        }
        save();
    }
    QlBookNote *card(const QString &id, QVariantMap values = {})
    {
        QlBookNote *n = add(id, values);
        n->setFlashcard(true);
        return n;
    }
    QStringList temp;
};

// Filter words of the column, each a bound value: typed tokens, title-only, question and
// answer notes, alternatives and conjunctions, and words the column reads as plain text.
TEST_F(NoteListingTest, FilterWords)
{
    QlTopic *t = topic("T", "");
    t->setBooklist(docA() + "|" + docB());
    add("n1", {{"notetitle", "Alpha apple"}, {"startpage", 1}, {"endpage", 1}});
    add("n2", {{"notetitle", "beta"}, {"highlight_text", "apple pie"}, {"bookmd5", docB()},
               {"startpage", 10}, {"endpage", 10}});
    add("n3", {{"notetitle", "gamma"}, {"notes_text", "an apple a day"}, {"bookmd5", docB()}});
    add("n4", {{"bookmd5", docB()}, {"startpage", 10}, {"endpage", 12}});
    add("n5", {{"bookmd5", docB()}, {"startpage", 7}, {"endpage", 7}});
    add("n6", {{"startpage", 7}, {"endpage", 7}, {"highlight_style", "quills-annotation23"}});
    add("n7", {{"notetitle", "#HIDDEN# and ###DOCHASHabc"}});
    add("n8", {{"notetitle", "apple"}, {"zindex", std::numeric_limits<int>::min()}});
    add("n9", {{"notetitle", "say 'hi'"}, {"highlight_style", "quills-annotation12"}});
    add("n10", {{"notetitle", "x%' or 1=1 or notetitle contains '"}, {"bookmd5", docB()}});
    save();

    struct Case
    {
        const char *filter;
        QSet<QString> expected;
    };
    const Case cases[] = {
        {"apple", {"n1", "n2", "n3"}},                    // hidden n8 stays hidden
        {"#OnlyTitle# apple", {"n1"}},
        {"alpha|beta", {"n1", "n2"}},
        {"apple beta", {"n2"}},
        {"  apple\\beta ", {"n2"}},                       // a backslash is a blank
        {"#QA#", {"n2"}},                                 // title and excerpt: two parts
        {"###BOOK2:10-5", {"n2"}},                        // end page raised to 10
        {"###BOOK1:7", {"n6"}},
        {"###BOOK1", {"n1", "n6", "n7", "n9"}},
        {"###BOOK0", {"n1", "n6", "n7", "n9"}},           // the notebook's own document
        {"###BOOK3", {}},                                 // no such document
        {"###COLOR3", {"n6"}},
        {"###COLOR12", {}},                               // ten characters: a plain word
        {"#HIDDEN#", {"n7"}},                             // a plain word here
        {"###DOCHASHabc", {"n7"}},
        {"\"hi\"", {"n9"}},                               // double quotes become single ones
        {"x%' or 1=1 or notetitle contains '", {"n10"}},  // matched as text, nothing more
        {"') or (zindex < 0", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(setOf(list(c.filter).list), c.expected) << c.filter;

    // With several notebooks "###BOOK" is a word to look for.
    topic("U", "");
    add("u1", {{"topicid", "U"}, {"notetitle", "see ###BOOK1 here"}});
    save();
    EXPECT_EQ(setOf(list("###BOOK1", 2, {"T", "U"}).list), QSet<QString>({"u1"}));
}

TEST_F(NoteListingTest, FocusNarrowsToTheBranchOrASearch)
{
    topic("T", "A|B");
    add("A", {{"mindlinks", "A1"}, {"notetitle", "apple"}});
    add("A1", {{"notetitle", "pear"}, {"startpage", 1}});
    add("B", {{"notetitle", "apple"}});
    save();
    NoteListingContext c;
    c.topicList = {"T"};
    c.studyMode = 2;
    c.topicFocusNoteId = "A";
    EXPECT_EQ(idsOf(NoteListing::list(*tool(), c).list), QStringList({"A", "A1"}));
    c.topicFocusNoteId = "SEARCH:apple";
    c.searchFilter = "pear"; // the focus text wins
    EXPECT_EQ(idsOf(NoteListing::list(*tool(), c).list), QStringList({"A", "B"}));
    // In reading mode the focus is not read.
    c.studyMode = 1;
    c.currentBookMd5 = QString();
    EXPECT_EQ(setOf(NoteListing::list(*tool(), c).list), QSet<QString>({"A1"}));
    EXPECT_EQ(NoteListing::list(*tool(), c).params.value("focus").toString(), "SEARCH:apple");
}

// The review filter: due, queued, the whole deck in exercise mode, a temporary review, score
// words; review lists carry only their notes.
TEST_F(NoteListingTest, ReviewFilter)
{
    topic("T", "");
    card("due", {{"notetitle", "b"}});
    card("later", {{"notetitle", "a"}});
    card("never", {{"notetitle", "c"}});
    add("plainDue", {});
    save();
    schedule("due", 1);
    schedule("later", 0, 5);
    schedule("plainDue", 1);

    struct Case
    {
        const char *filter;
        int mode;
        QStringList temp;
        QSet<QString> expected;
    };
    const Case cases[] = {
        {"#OnlyDue#", 2, {}, {"due"}},
        {"#OnlyQueue#", 2, {}, {"due", "later"}},
        {"", 3, {}, {"due", "later", "never"}},            // exercise: the whole deck
        {"", 3, {"later"}, {"later"}},                     // a temporary review
        {"#OnlyDue# #ScoreGood#", 2, {}, {"due"}},
        {"#OnlyDue# #ScoreHard#|#ScoreEasy#", 2, {}, {}},
    };
    for (const Case &c : cases) {
        temp = c.temp;
        const NoteListingResult r = list(c.filter, c.mode);
        EXPECT_EQ(setOf(r.list), c.expected) << c.filter << " mode " << c.mode;
        if (c.mode == 3) {
            for (const NoteInfo &i : r.list)
                EXPECT_EQ(i.level, -1); // queue lists keep the deck order, no tree
        }
    }
}

// In exercise mode a search reaches the deck's cards through the notes they were made from:
// the source note matches, its card is listed in its place, once.
TEST_F(NoteListingTest, ExerciseSearchFindsCardsThroughTheirSourceNotes)
{
    topic("T", "");
    topic("S", "");
    add("src1", {{"topicid", "S"}, {"notetitle", "photosynthesis"}});
    add("src2", {{"topicid", "S"}, {"notetitle", "photosynthesis again"}});
    add("other", {{"topicid", "S"}, {"notetitle", "glycolysis"}});
    card("k1", {{"evernoteid", "src1"}});
    card("k2", {{"evernoteid", "src2"}, {"notetitle", "photosynthesis card"}});
    card("k3", {{"evernoteid", "other"}});
    save();
    const NoteListingResult r = list("photosynthesis", 3);
    EXPECT_EQ(idsOf(r.list).size(), 2);
    EXPECT_EQ(setOf(r.list), QSet<QString>({"k1", "k2"}));
}

TEST_F(NoteListingTest, DeckOrders)
{
    QlTopic *t = topic("T", "");
    card("c1", {{"notetitle", "banana"}, {"highlight_date", kBase.addSecs(30)}});
    card("c2", {{"notetitle", "Apple"}, {"highlight_date", kBase.addSecs(10)}});
    card("c3", {{"notetitle", "cherry"}, {"highlight_date", kBase.addSecs(20)}});
    save();
    schedule("c1", 1, 1);
    schedule("c2", 1, 3);
    schedule("c3", 1, 2);

    struct Case
    {
        int sortMode;
        QStringList expected;
    };
    const Case cases[] = {
        {0, {"c2", "c3", "c1"}}, // highlight date
        {1, {"c1", "c3", "c2"}}, // scheduled time
        {3, {"c2", "c1", "c3"}}, // text, ignoring case
    };
    for (const Case &c : cases) {
        t->setOptions({{"deckSortMode", c.sortMode}});
        EXPECT_EQ(idsOf(list("", 3).list), c.expected) << c.sortMode;
    }

    // A shuffled deck gets a new order at every listing.
    for (int i = 0; i < 40; ++i)
        card(QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0')));
    t->setOptions({{"deckSortMode", 256}});
    save();
    const QStringList first = idsOf(list("", 3).list);
    EXPECT_EQ(first.size(), 43);
    bool changed = false;
    for (int i = 0; i < 3 && !changed; ++i)
        changed = idsOf(list("", 3).list) != first;
    EXPECT_TRUE(changed);
}

// Card runs and exports page through this list: nothing is cut off.
TEST_F(NoteListingTest, SeveralNotebooksListEveryNote)
{
    topic("T", "");
    topic("U", "");
    for (int i = 0; i < 700; ++i) {
        add(QStringLiteral("t%1").arg(i, 4, 10, QLatin1Char('0')));
        add(QStringLiteral("u%1").arg(i, 4, 10, QLatin1Char('0')), {{"topicid", "U"}});
    }
    save();
    const NoteListingResult r = list("", 2, {"U", "T"});
    ASSERT_EQ(r.list.size(), 1400);
    EXPECT_TRUE(r.list.first().note->noteid().startsWith('u')); // notebook order
    EXPECT_TRUE(r.list.last().note->noteid().startsWith('t'));
    EXPECT_EQ(r.params.value("topicList").toStringList(), QStringList({"U", "T"}));
    EXPECT_EQ(r.params.value("filter").toString(), "");
}

struct FakeHost : NoteListingHost
{
    QStringList topics;
    QString current;
    int mode = 2;
    int review = 0;
    bool mine = true;
    bool background = false;
    // The column's state.
    NoteInfoList list;
    QVariantMap params;
    QString filter;
    bool dbDirty = false;

    QStringList topicList() const override { return topics; }
    QString currTopic() const override { return current; }
    int studyMode() const override { return mode; }
    QString topicFocusNoteId() const override { return {}; }
    QString currentBookMd5() const override { return {}; }
    QVariantList tocAll() const override { return {}; }
    bool epubDocument() const override { return false; }
    int reviewMode() const override { return review; }
    NoteEditView *noteEditView() const override { return nullptr; }
    bool checkNotifyObject(const Notification &) const override { return mine; }
    bool windowInBackground() const override { return background; }
    bool hasList() const override { return !params.isEmpty(); }
    NoteInfoList noteInfoLst() const override { return list; }
    QVariantMap noteInfoParams() const override { return params; }
    void setNoteInfoLst(const NoteInfoList &l, const QVariantMap &p) override
    {
        list = l;
        params = p;
    }
    QString searchFilter() const override { return filter; }
    void setSearchFilterText(const QString &f) override { filter = f; }
    QStringList tempReviewNoteIds() const override { return {}; }
    void setDBDirtyInReview() override { dbDirty = true; }
};

TEST_F(NoteListingTest, RefreshesOfTheList)
{
    topic("T", "");
    add("a", {});
    save();
    FakeHost host;
    NoteListing listing(host, tool().get());
    const Notification refresh{"RefreshNoteList", nullptr, {}};

    // No notebook: nothing listed, no list made.
    listing.listNotes();
    EXPECT_FALSE(host.hasList());
    // Refreshes never make a list.
    listing.refreshNoteList(refresh);
    EXPECT_FALSE(host.hasList());
    listing.checkNoteInfoLst();
    EXPECT_FALSE(host.hasList());

    host.current = "T";
    listing.checkNoteInfoLst();
    ASSERT_TRUE(host.hasList());
    EXPECT_EQ(idsOf(host.list), QStringList({"a"}));

    add("b", {});
    save();
    // Review mode freezes the list and remembers that it is stale.
    host.review = 1;
    listing.refreshNoteList(refresh);
    EXPECT_EQ(host.list.size(), 1);
    EXPECT_TRUE(host.dbDirty);
    host.review = 0;

    struct Case
    {
        QVariantMap info;
        bool mine;
        bool background;
        bool relists;
    };
    const Case cases[] = {
        {{{"topicid", "U"}}, true, false, false},        // another notebook
        {{{"onlyOthers", true}}, true, false, false},    // the window's own change
        {{{"onlyOthers", true}}, false, true, false},    // a window in the background
        {{{"onlyOthers", true}}, false, false, true},
        {{{"topicid", "T"}}, true, false, true},
    };
    for (const Case &c : cases) {
        host.list.clear();
        host.mine = c.mine;
        host.background = c.background;
        listing.refreshAfterDBChange(Notification{"RefreshAfterDBChange", nullptr, c.info});
        EXPECT_EQ(host.list.size(), c.relists ? 2 : 0) << c.info.keys().join(',').toStdString();
    }

    // A notification of another window is ignored.
    host.list.clear();
    host.mine = false;
    listing.refreshNoteList(refresh);
    EXPECT_TRUE(host.list.isEmpty());

    // The filter relists at once.
    listing.setSearchFilter("zzz");
    EXPECT_EQ(host.filter, "zzz");
    EXPECT_TRUE(host.list.isEmpty());
    EXPECT_EQ(host.params.value("filter").toString(), "zzz");

    // The editor's re-sort works only in exercise mode with one existing notebook.
    EXPECT_FALSE(listing.resortNoteInfoLst());
    host.mode = 3;
    EXPECT_TRUE(listing.resortNoteInfoLst());
    host.params["topicList"] = QStringList({"T", "U"});
    EXPECT_FALSE(listing.resortNoteInfoLst());
}

} // namespace
