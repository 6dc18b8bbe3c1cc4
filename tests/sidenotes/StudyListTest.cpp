// SPDX-License-Identifier: AGPL-3.0-or-later
// The study list's orders: document order by page and place, tree order with the repair of
// child lists, and page order as a total order.
#include "../db/OrderingFixture.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <sidenotes/NoteListing.h>
#include <sidenotes/StudyList.h>

#include <QObject>

#include <limits>

namespace {

using dbtest::docA;
using dbtest::kBase;

class StudyListTest : public dbtest::OrderingFixture
{
protected:
    NoteListingResult list(NoteListingContext context)
    {
        return NoteListing::list(*tool(), context);
    }
    NoteListingContext reading(const QVariantList &toc = {}, bool epub = false)
    {
        NoteListingContext c;
        c.topicList = {"T"};
        c.studyMode = 0;
        c.currentBookMd5 = docA();
        c.tocAll = toc;
        c.epubDocument = epub;
        return c;
    }
    static QStringList idsOf(const NoteInfoList &list)
    {
        QStringList out;
        for (const NoteInfo &i : list)
            out << i.note->noteid();
        return out;
    }
    // Table-of-contents notes of docA in notebook T, in table order.
    void tocNotes(QlTopic *t, const QStringList &ids)
    {
        t->setOptions({{"bookGroupNotes",
                        QVariantMap{{docA(), QVariantMap{{"tocNoteIds", ids}}}}}});
    }
};

struct Placed
{
    const char *id;
    int page;
    const char *pos; // nullptr: no position
};

TEST_F(StudyListTest, DocumentOrderOfAPdfByPageThenPlace)
{
    QlTopic *t = topic("T", "");
    tocNotes(t, {"toc1", "toc2"});
    // y grows upward: the higher note (larger y) first; within one point of height the left
    // note first; the contents items that name no place open their page, in table order.
    // The contents notes themselves are left out of the fetch; they come in as the group notes
    // of the notes merged into them.
    const Placed placed[] = {
        {"low", 1, "20,100"},       {"high", 1, "300,700.6"},  {"left", 1, "40,700.1"},
        {"next", 2, "10,790"},      {"toc2", 1, "0,0"},        {"toc1", 1, nullptr},
        {"top2", 2, "500,800"},     {"nopage", 0, nullptr},
    };
    add("in1", {{"startpage", 1}, {"startpos", "5,5"}, {"groupnoteid", "toc1"}});
    add("in2", {{"startpage", 3}, {"startpos", "5,5"}, {"groupnoteid", "toc2"}});
    for (const Placed &p : placed) {
        QVariantMap v{{"startpos", p.pos ? QString(p.pos) : QString()}};
        if (p.page)
            v.insert("startpage", p.page);
        add(p.id, v);
    }
    add("elsewhere", {{"startpage", 1}, {"startpos", "1,1"}, {"bookmd5", dbtest::docB()}});
    save();
    const QVariantList toc{QVariantMap{{"level", 0}, {"link", 1}},
                           QVariantMap{{"level", 2}, {"link", 1}}};
    const NoteListingResult r = list(reading(toc));
    EXPECT_EQ(idsOf(r.list), QStringList({"toc1", "toc2", "left", "high", "low", "top2", "next"}));
    ASSERT_EQ(r.list.size(), 7);
    EXPECT_EQ(r.list[0].tocLevel, 0);
    EXPECT_EQ(r.list[1].tocLevel, 2);
    EXPECT_FALSE(r.list[2].tocLevel.has_value());
    EXPECT_EQ(r.list[2].level, -1); // document order carries no tree fields
}

TEST_F(StudyListTest, DocumentOrderOfAnEpubByPercent)
{
    QlTopic *t = topic("T", "");
    tocNotes(t, {"tocA", "tocB"});
    add("late", {{"startpage", 1}, {"startpos", "/4/2[3]|5|62.5"}});
    add("early", {{"startpage", 1}, {"startpos", "/4/2[1]|0|12.25"}});
    add("tocA", {{"startpage", 1}});
    add("tocB", {{"startpage", 1}});
    add("inA", {{"startpage", 1}, {"groupnoteid", "tocA"}});
    add("inB", {{"startpage", 1}, {"groupnoteid", "tocB"}});
    add("page2", {{"startpage", 2}, {"startpos", "/2/2|0|1"}});
    save();
    tool()->getSetting()->setValueForKey(
        "uistatus", QVariantMap{{"epubpercents",
                                 QVariantMap{{docA(), QVariantMap{{"ch-b", 40.0}}}}}});
    const QVariantList toc{QVariantMap{{"level", 1}, {"link", "ch-a"}},  // no percent: 0
                           QVariantMap{{"level", 1}, {"link", "ch-b"}}};
    const NoteListingResult r = list(reading(toc, true));
    EXPECT_EQ(idsOf(r.list), QStringList({"tocA", "early", "tocB", "late", "page2"}));
    ASSERT_EQ(r.list.size(), 5);
    EXPECT_EQ(r.list[0].percent, 0.0);
    EXPECT_EQ(r.list[1].percent, 12.25);
    EXPECT_EQ(r.list[2].percent, 40.0);
}

TEST_F(StudyListTest, DocumentListingSwapsMergedNotesForTheirGroupNote)
{
    topic("T", "");
    add("a", {{"startpage", 1}, {"startpos", "10,500"}});
    add("m1", {{"startpage", 1}, {"startpos", "10,400"}, {"groupnoteid", "G"}});
    add("m2", {{"startpage", 2}, {"startpos", "10,400"}, {"groupnoteid", "G"}});
    add("G", {{"bookmd5", QString()}});      // the group note itself stands on no page
    add("m3", {{"startpage", 1}, {"groupnoteid", "gone"}}); // its group note no longer exists
    add("hiddenAnno", {{"startpage", 1}, {"zindex", -(1 << 29)}});
    add("hiddenPage", {{"startpage", 1}, {"startpos", "10,50"}, {"zindex", std::numeric_limits<int>::min()}});
    save();
    const QStringList ids = idsOf(list(reading()).list);
    EXPECT_EQ(ids.count("G"), 1);
    EXPECT_TRUE(ids.contains("a"));
    EXPECT_TRUE(ids.contains("hiddenPage")); // hidden page notes are part of the reading
    EXPECT_FALSE(ids.contains("hiddenAnno"));
    EXPECT_FALSE(ids.contains("m1"));
    EXPECT_FALSE(ids.contains("m3"));
    EXPECT_EQ(ids.size(), 3);
}

// Page order drives sorts, so it must be a total order: antisymmetric and transitive, and 0
// only for the same note, even where positions differ by less than a point or are of
// different kinds.
TEST_F(StudyListTest, PageOrderIsATotalOrder)
{
    topic("T", "");
    QList<QlBookNote *> notes{
        add("a", {{"startpage", 3}, {"startpos", "10,500.2"}}),
        add("b", {{"startpage", 3}, {"startpos", "10,500.7"}}),
        add("c", {{"startpage", 3}, {"startpos", "10,500.9"}, {"highlight_date", kBase.addSecs(-9)}}),
        add("d", {{"startpage", 3}}),
        add("e", {{"startpage", 3}, {"startpos", "/2/4[2]|7|33"}}),
        add("f", {{"startpage", 3}, {"startpos", "/2/4[1]|3"}}),
        add("g", {{"startpage", 2}, {"startpos", "400,10"}}),
        add("h", {{"startpage", 3}, {"startpos", "x,y"}}),
        add("i", {{"startpage", 3}, {"startpos", "10,500.5"}, {"bookmd5", docA().left(32)}}),
    };
    save();
    QlModelTool &t = *tool();
    for (QlBookNote *x : notes) {
        EXPECT_EQ(StudyList::comparePageOrder(t, x, x), 0);
        for (QlBookNote *y : notes) {
            if (x == y)
                continue;
            const int xy = StudyList::comparePageOrder(t, x, y);
            EXPECT_NE(xy, 0) << x->noteid().toStdString() << y->noteid().toStdString();
            EXPECT_EQ(xy < 0, StudyList::comparePageOrder(t, y, x) > 0);
            for (QlBookNote *z : notes) {
                if (xy < 0 && StudyList::comparePageOrder(t, y, z) < 0) {
                    EXPECT_LT(StudyList::comparePageOrder(t, x, z), 0)
                        << x->noteid().toStdString() << y->noteid().toStdString()
                        << z->noteid().toStdString();
                }
            }
        }
    }
    EXPECT_LT(StudyList::comparePageOrder(t, notes[6], notes[0]), 0); // earlier page first
}

// The notebook's tree: roots in its root list's order (roots it does not list first), each
// child right after its ancestors in child-list order.
TEST_F(StudyListTest, TreeOrderFollowsTheMindMap)
{
    topic("T", "R2|R1");
    add("R1", {{"mindlinks", "C2|C1"}, {"startpage", 5}});
    add("R2", {{"mindlinks", "D1"}, {"startpage", 1}});
    add("C1", {{"mindlinks", "G1"}});
    add("C2", {});
    add("G1", {});
    add("D1", {});
    add("Free2", {{"startpage", 9}, {"startpos", "1,1"}});
    add("Free1", {{"startpage", 8}, {"startpos", "1,1"}});
    save();
    NoteListingContext c;
    c.topicList = {"T"};
    c.studyMode = 2;
    const NoteListingResult r = list(c);
    EXPECT_EQ(idsOf(r.list),
              QStringList({"Free1", "Free2", "R2", "D1", "R1", "C2", "C1", "G1"}));
    const QHash<QString, int> map = StudyList::noteMap(r.list);
    const NoteInfo &g1 = r.list.at(map.value("G1"));
    EXPECT_EQ(g1.parentNote, "C1");
    EXPECT_EQ(g1.parentIndex, 0);
    EXPECT_EQ(g1.level, 2);
    EXPECT_EQ(StudyList::getNoteLevel("G1", r.list, map), 2);
    EXPECT_EQ(r.list.at(map.value("C1")).parentIndex, 1);
    EXPECT_EQ(r.list.at(map.value("R1")).level, 0);
    EXPECT_EQ(r.list.at(map.value("R1")).topicIndex, 0);
    EXPECT_EQ(r.list.at(map.value("R1")).minInfo, "R1");
    QStringList path;
    for (int e : StudyList::getNotePath(r.list, map, map.value("G1")))
        path << r.list.at(e).note->noteid();
    EXPECT_EQ(path, QStringList({"R1", "C1", "G1"}));
    EXPECT_TRUE(r.repairedNotebooks.isEmpty());
}

// Child lists that give a note a second parent or close a loop are repaired by the database's
// rule: parents in note id order (not the store's fetch order), the later claim dropped. Each
// changed note gets a new date and each notebook concerned is marked dirty, so the repair
// reaches the other devices.
TEST_F(StudyListTest, TreeOrderRepairsChildListsAndMarksEachNotebookDirty)
{
    QlTopic *t = topic("T", "");
    QlTopic *u = topic("U", "");
    // Inserted (and so fetched) before P1, but P1 has the smaller id and claims S first.
    add("P2", {{"mindlinks", "S|Outside"}});
    add("P1", {{"mindlinks", "S"}});
    add("S", {});
    add("Me", {{"mindlinks", "Me|K"}});         // lists itself
    add("K", {});
    add("Clean", {{"mindlinks", "K2"}});
    add("K2", {});
    add("U1", {{"topicid", "U"}, {"mindlinks", "U2"}});
    add("U2", {{"topicid", "U"}, {"mindlinks", "U1"}});
    t->setSyncdirty(false);
    u->setSyncdirty(false);
    save();

    QStringList dirtied;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, "TopicSetDirty", nullptr,
        [&](const Notification &n) { dirtied << n.userInfo.value("topicid").toString(); });
    NoteListingContext c;
    c.topicList = {"T", "U"};
    c.studyMode = 2;
    const NoteListingResult r = list(c);

    struct Expect
    {
        const char *id;
        const char *links;
        bool redated;
    };
    const Expect expected[] = {
        {"P1", "S", false},      {"P2", "Outside", true}, // an unlisted id stays
        {"Me", "K", true},       {"K", "", false},
        {"Clean", "K2", false},  {"U1", "U2", false},     {"U2", "", true},
    };
    for (const Expect &e : expected) {
        QlBookNote *n = tool()->getNoteFromId(e.id);
        ASSERT_NE(n, nullptr) << e.id;
        EXPECT_EQ(n->mindlinks(), QString(e.links)) << e.id;
        EXPECT_EQ(n->valueForKey("note_date").toDateTime() != kBase, e.redated) << e.id;
    }
    EXPECT_TRUE(t->syncdirty().toBool());
    EXPECT_TRUE(u->syncdirty().toBool());
    dirtied.sort();
    EXPECT_EQ(dirtied, QStringList({"T", "U"}));
    EXPECT_EQ(r.repairedNotebooks.size(), 2);
    // Notebook order first: T's trees, then U's.
    const QStringList ids = idsOf(r.list);
    EXPECT_LT(ids.indexOf("P1"), ids.indexOf("U1"));
    EXPECT_EQ(ids.indexOf("S"), ids.indexOf("P1") + 1);
}

} // namespace
