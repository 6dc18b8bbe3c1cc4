// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MapFixture.h"

#include <mindmap/MindMapBuilder.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>

using namespace mindmap;

namespace maptest {
namespace {

// Edits a small loaded mind map and checks two things that must agree: the tree of nodes and the
// "|"-joined ids kept in a note's mindlinks. Tests start from loadFamily, which writes the notes,
// saves them and builds editable nodes, then fetch nodes by note id through find or ptr. Some
// edits write mindlinks themselves, while others are followed by an explicit saveMindLinks on the
// parent before the string is compared.
class EditsTest : public MapFixture
{
protected:
    // A root with three children, all notes of the notebook.
    MapLoadResult loadFamily(bool extraUnloaded = false)
    {
        // With extraUnloaded the list reads 2|3|9|4. Note 9 sits in the middle, so a rewrite that
        // lost its place or pushed it to the end would show.
        addNote(1, {{"notetitle", "root"},
                    {"mindlinks", nid(2) + "|" + nid(3) + (extraUnloaded ? "|" + nid(9) : "") +
                                      "|" + nid(4)}});
        for (int i = 2; i <= 4; ++i)
            addNote(i, {{"notetitle", QStringLiteral("child %1").arg(i)}});
        // Note 9 is stored but left out of the notes handed to the builder below, so the root
        // links to an id that has no node.
        if (extraUnloaded)
            addNote(9, {{"notetitle", "not on the map"}});
        save();
        MapBuildOptions options;
        options.editable = true;
        return getMindMapNotesFromBookNotesEx2(tool(), {note(1), note(2), note(3), note(4)},
                                               options, env());
    }
    // Gives a pointer that does not own the node, or null when the id was not loaded, as for 9.
    // Callers use the result unchecked, so ask only for loaded ids.
    MindMapNote *find(const MapLoadResult &r, int n)
    {
        for (const NodePtr &p : r.notes)
            if (p->noteid() == nid(n))
                return p.get();
        return nullptr;
    }
    // The same lookup for calls that take a NodePtr, such as insertChildBefore and addChild.
    NodePtr ptr(const MapLoadResult &r, int n)
    {
        for (const NodePtr &p : r.notes)
            if (p->noteid() == nid(n))
                return p;
        return {};
    }
    void checkNineShownLater(bool editedFirst)
    {
        MapLoadResult r = loadFamily(true);
        MindMapNote *root = find(r, 1);
        if (editedFirst) {
            root->insertChildBefore(ptr(r, 4), find(r, 2));
            EXPECT_EQ(note(1)->mindlinks(), nid(4) + "|" + nid(2) + "|" + nid(3) + "|" + nid(9));
        }
        // This changes only child 2's children. The root's string is compared after its own
        // saveMindLinks, which must drop 9 because the map now shows it elsewhere: 2|3|9|4 becomes
        // 2|3|4, or 4|2|3|9 becomes 4|2|3.
        find(r, 2)->setChildNotes({nodeFor(note(9))});
        root->saveMindLinks();
        EXPECT_EQ(note(1)->mindlinks(), editedFirst ? nid(4) + "|" + nid(2) + "|" + nid(3)
                                                    : nid(2) + "|" + nid(3) + "|" + nid(4));
    }
};

TEST_F(EditsTest, SaveMindLinksWritesIdsOrClears)
{
    MapLoadResult r = loadFamily();
    MindMapNote *root = find(r, 1);
    ASSERT_EQ(root->childNotes().size(), 3u);
    root->saveMindLinks();
    EXPECT_EQ(note(1)->mindlinks(), nid(2) + "|" + nid(3) + "|" + nid(4));
    // Cleared here so that the true expected at the end can come only from the calls that follow,
    // not from loading or the first save.
    topic()->setSyncdirty(false);
    root->setChildNotes({});
    root->saveMindLinks();
    EXPECT_TRUE(note(1)->mindlinks().isEmpty());
    EXPECT_TRUE(topic()->syncdirty().toBool());
}

TEST_F(EditsTest, DraftNotesKeepTheirLinks)
{
    MapLoadResult r = loadFamily();
    // Without the draft flag, emptying the children and saving would clear the string, as the test
    // before this one shows.
    note(1)->setDraft(true);
    const QString before = note(1)->mindlinks();
    find(r, 1)->setChildNotes({});
    find(r, 1)->saveMindLinks();
    EXPECT_EQ(note(1)->mindlinks(), before);
}

TEST_F(EditsTest, EditsKeepChildrenTheMapDidNotLoad)
{
    MapLoadResult r = loadFamily(true);
    MindMapNote *root = find(r, 1);
    // Move child 4 in front of child 2: the unloaded 9 stays after 3, where it was.
    root->insertChildBefore(ptr(r, 4), find(r, 2));
    EXPECT_EQ(note(1)->mindlinks(), nid(4) + "|" + nid(2) + "|" + nid(3) + "|" + nid(9));
    // A null target means the child gets no new parent. The unloaded 9 then follows 2, the nearest
    // id left before it.
    find(r, 3)->removeFromParent(nullptr);
    EXPECT_EQ(note(1)->mindlinks(), nid(4) + "|" + nid(2) + "|" + nid(9));
    // A deleted note does go.
    tool()->managedObjectContext()->deleteObject(note(9));
    save();
    // The root's children are unchanged, so the list is rewritten by hand. An id without a node is
    // kept while its note exists and dropped once the note is deleted.
    root->saveMindLinks();
    EXPECT_EQ(note(1)->mindlinks(), nid(4) + "|" + nid(2));
}

// Once the map shows note 9 under child 2, the root's list no longer keeps it, whether an
// edit had asked for the map's ids before 9 was shown or not.
TEST_F(EditsTest, AChildTheMapShowsLaterLeavesTheListThatKeptItUnloaded)
{
    checkNineShownLater(false);
}

TEST_F(EditsTest, AChildTheMapShowsAfterAnEditLeavesTheListThatKeptItUnloaded)
{
    checkNineShownLater(true);
}

TEST_F(EditsTest, InsertBeforeAStrangerAppendsAndSummariesOnlyRefer)
{
    MapLoadResult r = loadFamily();
    NodePtr loose = box(100, 100, nid(7));
    MindMapNote *root = find(r, 1);
    // The node named as the position is no child of root, so child 2 moves from the front to the
    // end: 3, 4, 2.
    root->insertChildBefore(ptr(r, 2), loose.get());
    EXPECT_EQ(root->childNotes().back().get(), find(r, 2));

    QlBookNote *s = addNote(5, {{"notetitle", "sum"}});
    s->setSummary(true);
    QlBookNote *s2 = addNote(6, {{"notetitle", "sum2"}});
    s2->setSummary(true);
    NodePtr summary = nodeFor(s), other = nodeFor(s2);
    summary->addChild(ptr(r, 3));
    EXPECT_EQ(find(r, 3)->parentNote(), root); // not detached
    EXPECT_EQ(summary->summaryLinks().size(), 1u);
    // Neither call may add a link: the first passes another summary, the second a note already
    // referred to. The count stays at 1.
    summary->addChild(other);
    summary->addChild(ptr(r, 3));
    EXPECT_EQ(summary->summaryLinks().size(), 1u);
}

TEST_F(EditsTest, NavigationQueries)
{
    MapLoadResult r = loadFamily();
    MindMapNote *root = find(r, 1), *two = find(r, 2), *three = find(r, 3);
    EXPECT_EQ(root->level(), 0);
    EXPECT_EQ(root->prevSibling(), nullptr);
    EXPECT_EQ(root->nextSibling(), nullptr);
    EXPECT_EQ(two->nextSibling(), three);
    EXPECT_EQ(three->prevSibling(), two);
    EXPECT_TRUE(three->isDescendantOfNote(root));
    EXPECT_EQ(three->getAllAncestors().front(), root);
    NodePtr grandchild = box(50, 50, nid(8));
    two->setChildNotes({grandchild});
    // Collapsing the root hides descendants at any depth, so the visible list holds the root
    // alone, while the full list counts root, three children and the grandchild: 5.
    root->setExpandSwitch(false);
    EXPECT_TRUE(grandchild->isHidden());
    const std::vector<MindMapNote *> visible = root->getAllNotes(true);
    ASSERT_EQ(visible.size(), 1u);
    EXPECT_EQ(visible.front(), root);
    EXPECT_EQ(root->getAllNotes(false).size(), 5u);
    root->removeFromParent(nullptr); // a root: nothing happens
    EXPECT_EQ(root->childNotes().size(), 3u);
}

TEST_F(EditsTest, DetachingWithATargetReattachesInTheDatabaseOnly)
{
    MapLoadResult r = loadFamily();
    MindMapNote *three = find(r, 3);
    // The target has a stored note but no node on this map, so child 3 ends without a parent here
    // while the target's mindlinks gain its id.
    QlBookNote *target = addNote(10, {{"notetitle", "elsewhere"}});
    three->removeFromParent(target);
    EXPECT_EQ(three->parentNote(), nullptr);
    EXPECT_TRUE(target->mindlinks().contains(nid(3)));
}

TEST_F(EditsTest, DroppingAtTheSamePlaceChangesNothing)
{
    MapLoadResult r = loadFamily();
    MindMapNote *root = find(r, 1), *three = find(r, 3);
    const QString before = note(1)->mindlinks();
    // Dropped at its own top left corner, child 3 keeps its place, so the call returns false and
    // the links stay as they were.
    EXPECT_FALSE(root->sortChildrenByFloatViewPos(three->allBounds().topLeft(), three, {}));
    EXPECT_EQ(note(1)->mindlinks(), before);
    // Child 2 is the topmost sibling and y grows downwards, so 500 above it puts child 3 first.
    // The sort also writes the new order to mindlinks without a separate save.
    const QPointF top = find(r, 2)->allBounds().topLeft() - QPointF(0, 500);
    EXPECT_TRUE(root->sortChildrenByFloatViewPos(top, three, {}));
    EXPECT_EQ(root->childNotes().front().get(), three);
    EXPECT_TRUE(note(1)->mindlinks().startsWith(nid(3)));
}

} // namespace
} // namespace maptest
