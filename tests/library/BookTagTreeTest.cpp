// SPDX-License-Identifier: AGPL-3.0-or-later
// The tag tree's model on a store made in the test: loading with repairs and ordering, folding,
// write-back of child lists and root order, structure edits, titles and chooser toggles.
#include "../app/ShellFixture.h"

#include <db/QlModelTool.h>
#include <library/BookTagTree.h>
#include <model/QlBookConfig.h>
#include <model/QlBookTag.h>
#include <model/QlTopic.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <db/QlUndoManager.h>

#include <gtest/gtest.h>

namespace {

// A tag as the test writes it: "id", "id>child1,child2", "id!" (collapsed); a name with a
// category prefix is given apart.
struct TagDef
{
    // Stored as the tag id and, when no name is given, also used to build the name, so name
    // sorting follows the id: {"A"} is named "$$$CATEGORY1$$$A".
    const char *id;
    // Child ids joined by "|", in display order. An id may name a tag that is never made; the
    // loading and write-back tests rely on that.
    const char *links = "";
    bool closed = false;
    const char *name = nullptr; // default: category 1 prefix + id
};

// Googletest builds a new fixture object for each TEST_F, so tags, root order and posted names
// never carry over between tests. Cases looped inside one test do share them, and have to reset
// what they depend on.
class BookTagTreeTest : public ::testing::Test
{
protected:
    // The shell has to launch first, because the tool, its context and the defaults are read from
    // the running app. A failed ASSERT here makes googletest skip the test body, while TearDown
    // still runs.
    void SetUp() override
    {
        ASSERT_TRUE(shell.launch(false));
        tool = QlModelTool::globalInstance();
        ASSERT_TRUE(tool && tool->managedObjectContext());
        ctx = tool->managedObjectContext();
        defaults = shell.app->defaults();
        tree.setTool(tool.get());
        tree.setDefaults(defaults);
        // Notifications are recorded in the order they are posted, so tests can compare the whole
        // list or check that nothing was sent.
        tree.setPoster([this](const QString &name) { posted << name; });
    }
    void TearDown() override { shell.end(); }

    // Only inserts into the context; the caller has to save. The values are set by key, so the
    // tree's own editing methods play no part in building the starting data.
    QlBookTag *make(const TagDef &s)
    {
        auto *t = dynamic_cast<QlBookTag *>(ctx->insertNewObject(QlBookTag::entityName()));
        t->setValueForKey(QStringLiteral("tagid"), QString::fromLatin1(s.id));
        t->setValueForKey(QStringLiteral("tagname"),
                          s.name ? QString::fromUtf8(s.name)
                                 : QStringLiteral("$$$CATEGORY1$$$") + QLatin1String(s.id));
        t->setValueForKey(QStringLiteral("taglinks"), QString::fromLatin1(s.links));
        t->setValueForKey(QStringLiteral("tagclose"), s.closed);
        return t;
    }
    // Returns void because ASSERT_TRUE can only be used in a function without a return value.
    void makeAll(std::initializer_list<TagDef> defs)
    {
        for (const TagDef &s : defs)
            make(s);
        ASSERT_TRUE(ctx->save().ok());
    }
    // The visible rows as "id:level ...".
    QString rows() const
    {
        QStringList out;
        for (const BookTagEntry *e : tree.infoLst())
            out << QStringLiteral("%1:%2").arg(e->tagid).arg(e->level);
        return out.join(QLatin1Char(' '));
    }
    // Same format as rows(), but taken from the full list, so tags under a collapsed parent appear
    // as well. Comparing the two shows what is hidden and what is really gone.
    QString allRows() const
    {
        QStringList out;
        for (const BookTagEntry *e : tree.infoLstBack())
            out << QStringLiteral("%1:%2").arg(e->tagid).arg(e->level);
        return out.join(QLatin1Char(' '));
    }
    // Reads the tag object and not the tree's rows, which is how the tests see that an edit was
    // written back. The id must exist, as the result is dereferenced at once.
    QString links(const char *id) { return tool->getBookTag(QLatin1String(id))->taglinks(); }
    // Root tags have no parent whose list could hold their order, so it is kept in the defaults,
    // as ids joined by "|" under one key per category.
    QString rootOrder(int category = 1)
    {
        return defaults->stringForKey(BookTagTree::rootLinksKey(category));
    }
    QString idOf(const BookTagEntry *e) const { return e ? e->tagid : QString(); }

    ShellFixture shell;
    // The tree is handed only the raw pointer, so this shared pointer keeps the tool alive while
    // the tree uses it.
    std::shared_ptr<QlModelTool> tool;
    store::Context *ctx = nullptr;
    UserDefaults *defaults = nullptr;
    BookTagTree tree;
    QStringList posted;
};

} // namespace

TEST_F(BookTagTreeTest, LoadingRepairsAndOrders)
{
    struct Case
    {
        const char *what;
        std::vector<TagDef> tags;
        const char *storedRoots;
        const char *rows;
        // Child lists to check after the load, as id and expected list. Tags left out are not
        // checked.
        std::vector<std::pair<const char *, const char *>> linksAfter;
    };
    // In the first case A precedes B in the root order and claims X, so B's "X|Y" shrinks to "Y".
    // In the second, B is already below A, so its link back is dropped and the cycle ends. In the
    // fourth, the stored "R2|R1" lacks Alpha and Zeta, which are sorted by name and put ahead of
    // R2. In the last, closing P hides D too, although C itself is open.
    const Case cases[] = {
        {"a child listed twice stays with the first",
         {{"A", "X"}, {"B", "X|Y"}, {"X"}, {"Y"}},
         "A|B",
         "A:0 X:1 B:0 Y:1",
         {{"A", "X"}, {"B", "Y"}}},
        {"two tags listing each other",
         {{"A", "B"}, {"B", "A"}},
         "A",
         "A:0 B:1",
         {{"A", "B"}, {"B", ""}}},
        {"a tag listing itself and a child twice",
         {{"A", "A|C|C"}, {"C"}},
         "A",
         "A:0 C:1",
         {{"A", "C"}}},
        {"roots missing from the stored order come first, by name",
         {{"R1"}, {"R2"}, {"Zeta"}, {"Alpha"}},
         "R2|R1",
         "Alpha:0 Zeta:0 R2:0 R1:0",
         {}},
        {"children in list order, a link to an unknown tag kept",
         {{"P", "C2|gone|C1"}, {"C1"}, {"C2", "D"}, {"D"}},
         "P",
         "P:0 C2:1 D:2 C1:1",
         {{"P", "C2|gone|C1"}}},
        {"a collapsed tag hides its subtree",
         {{"P", "C", true}, {"C", "D"}, {"D"}, {"Q"}},
         "P|Q",
         "P:0 Q:0",
         {}},
    };
    for (const Case &c : cases) {
        // The cases reuse ids such as "A" and "P", so the previous case's tags have to go before
        // new ones are made.
        for (QlBookTag *t : tool->getBookTags())
            ctx->deleteObject(t);
        ASSERT_TRUE(ctx->save().ok());
        for (const TagDef &s : c.tags)
            make(s);
        ASSERT_TRUE(ctx->save().ok());
        // Must be set before load(), which takes the order of the roots from it.
        defaults->setStringForKey(QLatin1String(c.storedRoots), BookTagTree::rootLinksKey(1));
        tree.load(1);
        EXPECT_EQ(rows(), QLatin1String(c.rows)) << c.what;
        // The load itself writes the repaired lists into the tags; no edit has happened at this
        // point.
        for (const auto &[id, expected] : c.linksAfter)
            EXPECT_EQ(links(id), QLatin1String(expected)) << c.what << " " << id;
    }
}

TEST_F(BookTagTreeTest, CategoriesAndUnprefixedTags)
{
    makeAll({{"Plain", "", false, "Plain"},
             {"Doc", "", false, "$$$CATEGORY1$$$Doc"},
             {"Map", "", false, "$$$CATEGORY2$$$Map"},
             {"Deck", "", false, "$$$CATEGORY3$$$Deck"}});
    const struct
    {
        int category;
        const char *rows;
    } cases[] = {{1, "Doc:0 Plain:0"}, {2, "Map:0 Plain:0"}, {3, "Deck:0 Plain:0"}};
    // No root order is stored beforehand, so the roots come out by name. Plain has no category
    // prefix and therefore turns up in each of the three trees.
    for (const auto &c : cases) {
        tree.load(c.category);
        EXPECT_EQ(rows(), QLatin1String(c.rows)) << c.category;
    }
    // An empty category shows no tag rows.
    for (QlBookTag *t : tool->getBookTags())
        ctx->deleteObject(t);
    // The deletions have not been saved, so this also checks that load() goes by the context's
    // current state.
    tree.load(2);
    EXPECT_TRUE(tree.infoLst().isEmpty());
}

TEST_F(BookTagTreeTest, FoldingChangesExactlyTheRowsBelow)
{
    // D starts collapsed, so E counts as a descendant of A without having a visible row.
    makeAll({{"A", "B|C|D"}, {"B"}, {"C"}, {"D", "E", true}, {"E"}, {"Z"}});
    defaults->setStringForKey(QStringLiteral("A|Z"), BookTagTree::rootLinksKey(1));
    tree.load(1);
    ASSERT_EQ(rows(), QStringLiteral("A:0 B:1 C:1 D:1 Z:0"));
    posted.clear();
    BookTagTree::Fold fold = tree.expandOrCollapseTag(tool->getBookTag(QStringLiteral("A")));
    EXPECT_EQ(fold.row, 0);
    // Only rows that were visible count: B, C and D disappear, while E was already hidden under D.
    EXPECT_EQ(fold.delta, -3);
    EXPECT_EQ(rows(), QStringLiteral("A:0 Z:0"));
    EXPECT_TRUE(BookTagTree::isClosed(tool->getBookTag(QStringLiteral("A"))));
    fold = tree.expandOrCollapseTag(tool->getBookTag(QStringLiteral("A")));
    // D keeps its own closed flag while A is folded, so reopening A brings back three rows and not
    // four.
    EXPECT_EQ(fold.delta, 3);
    fold = tree.expandOrCollapseTag(tool->getBookTag(QStringLiteral("D")));
    // Rows are counted from 0 over the visible list: A 0, B 1, C 2, D 3.
    EXPECT_EQ(fold.row, 3);
    EXPECT_EQ(fold.delta, 1);
    EXPECT_EQ(rows(), QStringLiteral("A:0 B:1 C:1 D:1 E:2 Z:0"));
    // Folding marks nothing dirty and posts nothing; the flag survives a reload.
    EXPECT_TRUE(posted.isEmpty());
    tree.load(1);
    EXPECT_EQ(rows(), QStringLiteral("A:0 B:1 C:1 D:1 E:2 Z:0"));
    // The count includes the tag itself and ignores folding: A, B, C, D and E make 5. An unknown
    // id gives 0.
    EXPECT_EQ(tree.getAllChildCount(QStringLiteral("A")), 5);
    EXPECT_EQ(tree.getAllChildCount(QStringLiteral("nope")), 0);
    // Roots are level 0, so an unknown id needs -1 to be told apart from a root.
    EXPECT_EQ(tree.getTagLevel(QStringLiteral("E")), 2);
    EXPECT_EQ(tree.getTagLevel(QStringLiteral("nope")), -1);
}

TEST_F(BookTagTreeTest, MovesWriteBackChildListsAndRootOrder)
{
    makeAll({{"A", "A1|A2"}, {"A1"}, {"A2"}, {"B", "B1"}, {"B1"}, {"C"}});
    defaults->setStringForKey(QStringLiteral("A|B|C"), BookTagTree::rootLinksKey(1));
    struct Case
    {
        const char *what;
        const char *moved;
        // Target index in the visible list once the moved row has been taken out. Moving C to 4
        // leaves A, A1, A2, B, B1, so C lands between B and B1; 5 is then the position after the
        // last row.
        int to;
        const char *rows;
        const char *roots;
        // Only the parents whose lists the move should change; the root order is checked in each
        // case.
        std::vector<std::pair<const char *, const char *>> links;
    };
    // Rows before every case: A:0 A1:1 A2:1 B:0 B1:1 C:0.
    const Case cases[] = {
        {"to the top becomes the first root", "C", 0, "C:0 A:0 A1:1 A2:1 B:0 B1:1", "C|A|B",
         {}},
        {"below an open tag becomes its first child", "C", 4, "A:0 A1:1 A2:1 B:0 C:1 B1:1",
         "A|B", {{"B", "C|B1"}}},
        {"below a last child, a root below, becomes a sibling", "C", 3,
         "A:0 A1:1 A2:1 C:1 B:0 B1:1", "A|B", {{"A", "A1|A2|C"}}},
        {"a child dropped at the end becomes the last root", "A1", 5,
         "A:0 A2:1 B:0 B1:1 C:0 A1:0", "A|B|C|A1", {{"A", "A2"}}},
    };
    for (const Case &c : cases) {
        // Fresh structure for every case.
        tool->getBookTag(QStringLiteral("A"))->setValueForKey(QStringLiteral("taglinks"),
                                                              QStringLiteral("A1|A2"));
        tool->getBookTag(QStringLiteral("B"))->setValueForKey(QStringLiteral("taglinks"),
                                                              QStringLiteral("B1"));
        for (const char *leaf : {"A1", "A2", "B1", "C"})
            tool->getBookTag(QLatin1String(leaf))->setValueForKey(QStringLiteral("taglinks"),
                                                                  QString());
        defaults->setStringForKey(QStringLiteral("A|B|C"), BookTagTree::rootLinksKey(1));
        tree.load(1);
        // The target numbers only make sense against this layout, so a mismatch ends the test
        // instead of producing misleading failures further on.
        ASSERT_EQ(rows(), QStringLiteral("A:0 A1:1 A2:1 B:0 B1:1 C:0"));
        // Drops what was posted before the move, since the check below compares the full list,
        // including order and number of posts.
        posted.clear();
        tree.moveRow(tree.visibleRow(QLatin1String(c.moved)), c.to);
        EXPECT_EQ(rows(), QLatin1String(c.rows)) << c.what;
        EXPECT_EQ(rootOrder(), QLatin1String(c.roots)) << c.what;
        for (const auto &[id, expected] : c.links)
            EXPECT_EQ(links(id), QLatin1String(expected)) << c.what << " " << id;
        EXPECT_EQ(posted, QStringList({QStringLiteral("BookMetaDirty"),
                                       QStringLiteral("RefreshBookTagSpotLight")}))
            << c.what;
        // What was written loads back the same.
        tree.load(1);
        EXPECT_EQ(rows(), QLatin1String(c.rows)) << c.what << " (reloaded)";
    }
}

TEST_F(BookTagTreeTest, AMovedTagTakesItsHiddenSubtree)
{
    makeAll({{"A", "A1", true}, {"A1", "A2"}, {"A2"}, {"B"}});
    defaults->setStringForKey(QStringLiteral("A|B"), BookTagTree::rootLinksKey(1));
    tree.load(1);
    // The visible rows are just A and B. With A taken out, index 1 is the place after B.
    tree.moveRow(0, 1);
    // Checked on the full list, because A is still collapsed and rows() would show only "B:0 A:0".
    // A1 and A2 keep their depth relative to A.
    EXPECT_EQ(allRows(), QStringLiteral("B:0 A:0 A1:1 A2:2"));
    tree.expandOrCollapseTag(tool->getBookTag(QStringLiteral("A")));
    EXPECT_EQ(rows(), QStringLiteral("B:0 A:0 A1:1 A2:2"));
    tree.expandOrCollapseTag(tool->getBookTag(QStringLiteral("A")));
    tree.moveRow(1, 1); // no change of place: no root order write
    EXPECT_EQ(rootOrder(), QStringLiteral("B|A"));
}

TEST_F(BookTagTreeTest, WriteBackKeepsChildrenOfOtherCategories)
{
    // An unprefixed tag shows in every tree; its children of another category are not in
    // this one, yet still its children.
    makeAll({{"P", "M|gone|D", false, "Plain"},
             {"M", "", false, "$$$CATEGORY2$$$M"},
             {"D", "", false, "$$$CATEGORY1$$$D"},
             {"E", "", false, "$$$CATEGORY1$$$E"}});
    defaults->setStringForKey(QStringLiteral("P|E"), BookTagTree::rootLinksKey(1));
    tree.load(1);
    ASSERT_EQ(rows(), QStringLiteral("P:0 D:1 E:0"));
    tree.moveRow(2, 2); // E below D: a second child of P
    // The list is rebuilt from the children shown here, D and E, and then M is appended because
    // its tag exists in category 2. "gone" matches no tag and is dropped by this write, whereas a
    // plain load keeps such a link.
    EXPECT_EQ(links("P"), QStringLiteral("D|E|M"));
}

TEST_F(BookTagTreeTest, IndentAndOutdent)
{
    struct Case
    {
        const char *what;
        std::vector<TagDef> tags;
        const char *roots;
        const char *tag;
        // True calls increaseLevel, false calls decreaseLevel.
        bool indent;
        const char *rows;
        const char *rootsAfter;
        std::vector<std::pair<const char *, const char *>> links;
    };
    // Neither direction reorders rows; only levels change, and parents follow from them. When C2
    // goes from level 1 to 0, C3 stays at level 1 directly below it, so it passes from P to C2.
    // When G1 goes from 2 to 1, G2 stays at 2 and becomes its child, leaving C empty. A root
    // cannot go further out, yet its list is still rewritten, which drops "gone".
    const Case cases[] = {
        {"indent under the previous sibling",
         {{"A", "A1"}, {"A1"}, {"B"}}, "A|B", "B", true,
         "A:0 A1:1 B:1", "A|B", {{"A", "A1|B"}}},
        {"indent under a collapsed sibling opens it",
         {{"A", "A1", true}, {"A1"}, {"B", "B1"}, {"B1"}}, "A|B", "B", true,
         "A:0 A1:1 B:1 B1:2", "A|B", {{"A", "A1|B"}, {"B", "B1"}}},
        {"outdent of a middle child takes the next siblings",
         {{"P", "C1|C2|C3"}, {"C1"}, {"C2"}, {"C3"}}, "P", "C2", false,
         "P:0 C1:1 C2:0 C3:1", "P|C2", {{"P", "C1"}, {"C2", "C3"}}},
        {"outdent of a grandchild goes to the grandparent",
         {{"P", "C"}, {"C", "G1|G2"}, {"G1"}, {"G2"}}, "P", "G1", false,
         "P:0 C:1 G1:1 G2:2", "P", {{"P", "C|G1"}, {"C", ""}, {"G1", "G2"}}},
        {"outdent of a root changes nothing but its list",
         {{"R", "K|gone"}, {"K"}}, "R", "R", false,
         "R:0 K:1", "R", {{"R", "K"}}},
    };
    for (const Case &c : cases) {
        for (QlBookTag *t : tool->getBookTags())
            ctx->deleteObject(t);
        for (const TagDef &s : c.tags)
            make(s);
        ASSERT_TRUE(ctx->save().ok());
        defaults->setStringForKey(QLatin1String(c.roots), BookTagTree::rootLinksKey(1));
        tree.load(1);
        // False means no new group was needed, because B has the sibling A above it to move under.
        // The next test covers the true result.
        if (c.indent)
            EXPECT_FALSE(tree.increaseLevel(QLatin1String(c.tag))) << c.what;
        else
            tree.decreaseLevel(QLatin1String(c.tag));
        EXPECT_EQ(rows(), QLatin1String(c.rows)) << c.what;
        EXPECT_EQ(rootOrder(), QLatin1String(c.rootsAfter)) << c.what;
        for (const auto &[id, expected] : c.links)
            EXPECT_EQ(links(id), QLatin1String(expected)) << c.what << " " << id;
        tree.load(1);
        EXPECT_EQ(rows(), QLatin1String(c.rows)) << c.what << " (reloaded)";
    }
}

TEST_F(BookTagTreeTest, IndentOfTheFirstRowMakesAGroupThatAnEmptyTitleTakesBack)
{
    makeAll({{"A", "A1"}, {"A1"}, {"B"}});
    defaults->setStringForKey(QStringLiteral("A|B"), BookTagTree::rootLinksKey(1));
    tree.load(1);
    // A is the first row, so there is nothing above to hold it. A new tag is made in its place,
    // and A moves below it together with A1.
    EXPECT_TRUE(tree.increaseLevel(QStringLiteral("A")));
    // The new group stays available here while it waits for a title.
    QlBookTag *group = tree.tempEditTag();
    ASSERT_TRUE(group);
    // Copied now because the group is deleted further down, after which its pointer must not be
    // used.
    const QString gid = group->tagid();
    EXPECT_EQ(tree.infoLst().first()->tagid, gid);
    EXPECT_EQ(allRows(), QStringLiteral("%1:0 A:1 A1:2 B:0").arg(gid));
    EXPECT_EQ(group->taglinks(), QStringLiteral("A"));
    // Indenting a root leaves the stored order alone; the new group is a new root.
    EXPECT_EQ(rootOrder(), QStringLiteral("%1|B").arg(gid));

    // A title of spaces counts as empty. For a group still waiting for its first title this
    // cancels the creation, and A returns to the root level with its child.
    EXPECT_EQ(tree.setTagTitle(QStringLiteral("  "), group),
              BookTagTree::TitleResult::RemovedNewTag);
    EXPECT_EQ(rows(), QStringLiteral("A:0 A1:1 B:0"));
    // The group has left the store as well as the rows, and no tag is pending any more.
    EXPECT_FALSE(tool->getBookTag(gid));
    EXPECT_FALSE(tree.tempEditTag());
}

TEST_F(BookTagTreeTest, TitlesPerCategory)
{
    makeAll({{"M1", "", false, "$$$CATEGORY1$$$Math"},
             {"B1", "", false, "$$$CATEGORY1$$$Bio"},
             {"M2", "", false, "$$$CATEGORY2$$$Math"},
             {"C3", "", false, "$$$CATEGORY3$$$Chem"}});
    struct Case
    {
        int category;
        const char *tag;
        const char *title;
        BookTagTree::TitleResult result;
        const char *nameAfter;
    };
    using R = BookTagTree::TitleResult;
    // The order matters, as the cases share one store: the last expects the name set by the one
    // before it. "Math" is refused for B1 because M1 holds it in category 1, but C3 may take it,
    // since the other two "Math" tags belong to categories 1 and 2. Keeping its own name "Bio" is
    // no conflict, and markup is stored as typed.
    const Case cases[] = {
        {1, "B1", "Math", R::Conflict, "$$$CATEGORY1$$$Bio"},
        {3, "C3", "Math", R::Renamed, "$$$CATEGORY3$$$Math"},
        {1, "B1", "", R::EmptyRefused, "$$$CATEGORY1$$$Bio"},
        {1, "B1", "Bio", R::Renamed, "$$$CATEGORY1$$$Bio"},
        {1, "B1", "<b>Botany</b>", R::Renamed, "$$$CATEGORY1$$$<b>Botany</b>"},
        {2, "B1", "Zoo", R::NotShown, "$$$CATEGORY1$$$<b>Botany</b>"},
    };
    for (const Case &c : cases) {
        // The loaded category decides which tags can be renamed: B1 belongs to category 1, so with
        // category 2 loaded it gives NotShown.
        tree.load(c.category);
        QlBookTag *tag = tool->getBookTag(QLatin1String(c.tag));
        EXPECT_EQ(tree.setTagTitle(QString::fromUtf8(c.title), tag), c.result)
            << c.tag << " " << c.title;
        // Compared with the prefix included, which a rename has to preserve, and also after
        // refusals, where the name must stay as it was.
        EXPECT_EQ(tag->tagname(), QLatin1String(c.nameAfter)) << c.tag << " " << c.title;
    }
}

TEST_F(BookTagTreeTest, NewTagsAtTheEndAndInPlace)
{
    makeAll({{"A", "A1|A2"}, {"A1"}, {"A2"}});
    defaults->setStringForKey(QStringLiteral("A"), BookTagTree::rootLinksKey(1));
    tree.load(1);
    // A row equal to the number of visible rows, here 3, means past the end, and the new tag
    // becomes the last root.
    QlBookTag *root = tree.createGroupFor(int(tree.infoLst().size()), false);
    ASSERT_TRUE(root);
    EXPECT_EQ(tree.infoLst().last()->tagid, root->tagid());
    EXPECT_EQ(rootOrder(), QStringLiteral("A|") + root->tagid());
    EXPECT_EQ(tree.setTagTitle(QStringLiteral("Later"), root), BookTagTree::TitleResult::Renamed);
    // In place of a child: a sibling before it, listed by the parent.
    QlBookTag *inPlace = tree.createGroupFor(2, false);
    // Row 2 held A2 (A 0, A1 1), so the new tag takes that row and A2 moves down one.
    EXPECT_EQ(links("A"), QStringLiteral("A1|%1|A2").arg(inPlace->tagid()));
}

TEST_F(BookTagTreeTest, DeletingASubtree)
{
    makeAll({{"A", "A1"}, {"A1", "A2"}, {"A2"}, {"B"}});
    auto *topic = dynamic_cast<QlTopic *>(ctx->insertNewObject(QlTopic::entityName()));
    topic->setTopicid(QStringLiteral("T"));
    // Items refer to tags by the same "|" format. A2 lies two levels below A, so this covers
    // deeper descendants and not just direct children.
    topic->setTaglist(QStringLiteral("A2|B"));
    ASSERT_TRUE(ctx->save().ok());
    tree.load(1);
    EXPECT_EQ(tree.getAllChildCount(QStringLiteral("A")), 3);
    posted.clear();
    tree.deleteTagTree(QStringLiteral("A"));
    EXPECT_EQ(rows(), QStringLiteral("B:0"));
    // Deleting the subtree also removes its ids from the items that carry them; B is outside the
    // subtree and stays.
    EXPECT_EQ(topic->taglist(), QStringLiteral("B"));
    EXPECT_TRUE(posted.contains(QStringLiteral("BookMetaDirty")));
}

TEST_F(BookTagTreeTest, ChooserTogglesEveryItemAsOneStep)
{
    makeAll({{"A"}, {"B"}});
    auto *topic = dynamic_cast<QlTopic *>(ctx->insertNewObject(QlTopic::entityName()));
    topic->setTopicid(QStringLiteral("T"));
    topic->setTaglist(QStringLiteral("B"));
    // A second kind of item with no tags of its own, so the toggles run over mixed types and over
    // an empty list.
    auto *config = dynamic_cast<QlBookConfig *>(ctx->insertNewObject(QlBookConfig::entityName()));
    config->setValueForKey(QStringLiteral("md5"), QStringLiteral("m1"));
    ASSERT_TRUE(ctx->save().ok());
    tree.setSelectedBooks({topic, config});
    tree.load(1);
    auto selected = [this] {
        QStringList out;
        for (const BookTagEntry *e : tree.infoLst())
            if (e->selected)
                out << e->tagid;
        return out.join(QLatin1Char(','));
    };
    // A tag is marked when any chosen item carries it.
    EXPECT_EQ(selected(), QStringLiteral("B"));
    EXPECT_TRUE(tree.toggleTag(QStringLiteral("A"), true));
    // A new tag goes to the end of an existing list, and into an empty one without a leading
    // separator.
    EXPECT_EQ(topic->taglist(), QStringLiteral("B|A"));
    EXPECT_EQ(config->taglist(), QStringLiteral("A"));
    // Succeeds even though only the topic carries B; config has nothing to remove.
    EXPECT_TRUE(tree.toggleTag(QStringLiteral("B"), false));
    EXPECT_EQ(topic->taglist(), QStringLiteral("A"));
    tree.load(1);
    EXPECT_EQ(selected(), QStringLiteral("A"));
    // An unknown tag is refused and leaves no undo step: the undo below still takes back the
    // removal of B.
    EXPECT_FALSE(tree.toggleTag(QStringLiteral("nope"), true));
    // One undo takes back the last toggle on every item.
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("editTags"));
    undo->undo();
    // The former list comes back with its order, "B|A" and not "A|B". A remains on both items
    // because it was added by the earlier toggle.
    EXPECT_EQ(topic->taglist(), QStringLiteral("B|A"));
    EXPECT_EQ(config->taglist(), QStringLiteral("A"));
}
