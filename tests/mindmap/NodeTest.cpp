// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MapFixture.h"

#include <db/QlModelTool.h>
#include <mindmap/MapCoordinates.h>
#include <model/QlBookNote.h>
#include <model/QlNoteFlags.h>
#include <model/QlTopic.h>

using namespace mindmap;

namespace maptest {
namespace {

// Checks node geometry, folding, font scale, parent links and stored positions without drawing
// anything. Nodes come either from bare boxes, which suit tree tests, or from book notes added
// through the fixture, which suit tests that read or write note values. Several tests compare a
// state before and after a call that must change nothing, so the order of saving, clearing marks
// and capturing values matters.
class NodeTest : public MapFixture
{
};

TEST_F(NodeTest, FreshNodeHasDefaultSizesAndFrame)
{
    NodePtr n = MindMapNote::create(tool(), env());
    EXPECT_DOUBLE_EQ(n->noteFontSize(), 52);
    EXPECT_DOUBLE_EQ(n->highlightFontSize(), 40);
    EXPECT_DOUBLE_EQ(n->subnoteFontSize(), 40);
    EXPECT_EQ(n->frame(), QRectF(0, 0, 200, 100));
    EXPECT_TRUE(n->expandSwitch());
    // The drawing snapshot has to carry the default frame as soon as the node is created, before a
    // note is set.
    EXPECT_EQ(n->drawState()->frame, QRectF(0, 0, 200, 100));
}

TEST_F(NodeTest, FoldingTwiceChangesNothingAndDepthFollowsFolds)
{
    NodePtr root = box(100, 50, "r"), mid = box(100, 50, "m"), leaf = box(100, 50, "l");
    mid->setChildNotes({leaf});
    root->setChildNotes({mid});
    // Depth counts open levels below the node: mid is 1 and leaf is 2. Folding root gives 0
    // although its children stay attached.
    EXPECT_EQ(root->maxChildLevel(), 2);
    const QRectF before = leaf->frame();
    root->setExpandSwitch(true); // same state: nothing laid out
    EXPECT_EQ(leaf->frame(), before);
    root->setExpandSwitch(false);
    EXPECT_EQ(root->maxChildLevel(), 0);
    EXPECT_FALSE(root->drawState()->look->expandSwitch);
}

TEST_F(NodeTest, FontScaleAndCornerRadius)
{
    struct Case
    {
        double heightScale;
        bool group;
        // An ordinary scale is held between 0.5 and 3, so 0.2 becomes 0.5 and 5 becomes 3. A group
        // turns 2 into 1.2, and 0 gives 1 instead of the lower bound.
        double scale;
    } cases[] = {{0.2, false, 0.5}, {5, false, 3}, {1.5, false, 1.5}, {2, true, 1.2}, {0, false, 1}};
    int n = 1;
    for (const Case &c : cases) {
        QlBookNote *note = addNote(n++, {{"notetitle", "t"}});
        note->setGroupMode(c.group);
        NodePtr node = MindMapNote::create(tool(), env());
        node->setHeightScale(c.heightScale);
        node->setNote(note);
        EXPECT_DOUBLE_EQ(node->fontScale(), c.scale) << c.heightScale << " " << c.group;
        EXPECT_DOUBLE_EQ(node->cornerRadius(), 30);
    }
    QlBookNote *draft = addNote(n++, {{"notetitle", "d"}});
    draft->setDraft(true);
    EXPECT_DOUBLE_EQ(nodeFor(draft)->cornerRadius(), 5);
}

TEST_F(NodeTest, StoringTheSamePositionLeavesNoteAndNotebookAlone)
{
    QlBookNote *note = addNote(1, {{"notetitle", "p"}});
    save();
    NodePtr node = nodeFor(note);
    const QSizeF size(102400, 102400);
    node->setFrame(QRectF(QPointF(51000, 52000), node->frame().size()));
    node->saveNotePosWithSize(size, {});
    EXPECT_FALSE(note->valueForKey("mindpos").toString().isEmpty());
    EXPECT_TRUE(topic()->syncdirty().toBool());
    save();
    // The first store marked the notebook, so the mark is cleared here; otherwise the second call
    // could not show that an unchanged position leaves it alone.
    topic()->setSyncdirty(false);
    const QDateTime date = note->note_date();
    node->saveNotePosWithSize(size, {});
    EXPECT_EQ(note->note_date(), date);
    EXPECT_FALSE(topic()->syncdirty().toBool());
}

TEST_F(NodeTest, LoadingAPositionOnlyMovesRootsWithAStoredPosition)
{
    QlBookNote *a = addNote(1, {{"notetitle", "a"}, {"mindpos", "123.5,-40"}});
    QlBookNote *b = addNote(2, {{"notetitle", "b"}});
    NodePtr root = nodeFor(a), loose = nodeFor(b);
    const QSizeF size(4000, 3000);
    root->loadNotePosWithSize(size, {10, 20});
    // The origin is offset plus stored value plus half the map size minus 20000, here x = -17866.5
    // and y = -18520.
    EXPECT_FLOAT_EQ(root->frame().x(), 10 + 123.5 + 2000 - 20000);
    EXPECT_FLOAT_EQ(root->frame().y(), 20 - 40 + 1500 - 20000);
    const QRectF before = loose->frame();
    loose->loadNotePosWithSize(size, {});
    EXPECT_EQ(loose->frame(), before);
    // This second node shares the note with a stored position, so only its having a parent can
    // keep it from moving.
    NodePtr child = nodeFor(a);
    loose->setChildNotes({child});
    const QRectF placed = child->frame();
    child->loadNotePosWithSize(size, {});
    EXPECT_EQ(child->frame(), placed);
}

TEST_F(NodeTest, ReplacedAndReleasedChildrenLoseTheirParent)
{
    NodePtr a = box(10, 10, "a"), b = box(10, 10, "b"), c = box(10, 10, "c");
    {
        // The children outlive this scope, so releasing the parent must clear their back pointers.
        NodePtr parent = box(10, 10, "p");
        parent->setChildNotes({a, b});
        // b is in both lists and must keep its parent while a is let go.
        parent->setChildNotes({b, c});
        EXPECT_EQ(a->parentNote(), nullptr);
        EXPECT_EQ(b->parentNote(), parent.get());
    }
    EXPECT_EQ(b->parentNote(), nullptr);
    EXPECT_EQ(c->parentNote(), nullptr);
}

TEST_F(NodeTest, StoredPositionsConvertBothWays)
{
    // Validity needs text on both sides of the comma, not numbers: "abc,def" passes and "5,"
    // fails.
    struct Case
    {
        QString mindpos;
        bool valid;
    } cases[] = {{"123.5,-40", true},     {"1,2;;;700,1.5", true}, {"", false},
                 {"12", false},           {",5", false},           {"5,", false},
                 {"abc,def", true},      {"1,2;;;x", true}};
    const QSizeF size(2000000, 2000000);
    const QPointF offset(30, -70);
    for (const Case &c : cases) {
        const QVariant v =
            QlBookNote::pointValueFromMindposWithSizeMindmapOffsetMindpos(size, offset, c.mindpos);
        EXPECT_EQ(v.isValid(), c.valid) << c.mindpos.toStdString();
    }
    const QPointF stored(123.5, -40);
    const QPointF canvas = oldPosToNewPos(stored, size, offset);
    EXPECT_DOUBLE_EQ(canvas.x(), 30 + 123.5 + 1000000 - 20000);
    const QPointF back = newPosToOldPos(canvas, size, offset);
    // Near 980000 a double resolves only about 1e-10, so the round trip is compared with a
    // tolerance.
    EXPECT_NEAR(back.x(), stored.x(), 1e-9);
    EXPECT_NEAR(back.y(), stored.y(), 1e-9);
}

} // namespace
} // namespace maptest
