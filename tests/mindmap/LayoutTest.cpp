// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MapFixture.h"

#include <model/QlBookNote.h>

using namespace mindmap;

namespace maptest {
namespace {

class LayoutTest : public MapFixture
{
};

TEST_F(LayoutTest, SubtreeBoxMargins)
{
    NodePtr leaf = box(300, 100);
    leaf->setFrame(QRectF(10, 20, 300, 100));
    EXPECT_EQ(leaf->allBounds(), QRectF(10, 20, 350, 100));

    NodePtr one = box(300, 100), c1 = box(100, 50);
    one->setChildNotes({c1});
    const QRectF b1 = one->allBounds();
    EXPECT_EQ(b1, QRectF(one->frame().topLeft(), QSizeF(350, 100)).united(c1->allBounds()));

    NodePtr two = box(300, 100), a = box(100, 50), b = box(100, 50);
    two->setChildNotes({a, b});
    QRectF expected = QRectF(two->frame().topLeft(), QSizeF(350, 100))
                          .united(a->allBounds())
                          .united(b->allBounds());
    expected.adjust(0, -20, 0, 20);
    EXPECT_EQ(two->allBounds(), expected);
}

TEST_F(LayoutTest, TreeModeCentresTheColumnOfSubtrees)
{
    NodePtr n = box(300, 120), a = box(200, 100), b = box(200, 60);
    n->setFrame(QRectF(1000, 1000, 300, 120));
    n->setChildNotes({a, b});
    const QRectF ba = a->allBounds(), bb = b->allBounds();
    EXPECT_DOUBLE_EQ(ba.x(), 1000 + 300 + 250);
    EXPECT_DOUBLE_EQ(ba.y(), 1000 + 60 - 100);
    EXPECT_DOUBLE_EQ(bb.y(), ba.y() + 140);
    EXPECT_DOUBLE_EQ(bb.x(), ba.x());
}

TEST_F(LayoutTest, ListAndTopDownModes)
{
    NodePtr list = box(300, 100), a = box(200, 100), b = box(200, 60);
    list->setLayoutMode(1);
    list->setFrame(QRectF(0, 0, 300, 100));
    list->setChildNotes({a, b});
    EXPECT_EQ(a->allBounds().topLeft(), QPointF(200, 140));
    EXPECT_EQ(b->allBounds().topLeft(), QPointF(200, 140 + 100 + 40));

    NodePtr down = box(300, 100), c = box(200, 100), d = box(100, 60);
    down->setLayoutMode(7); // any other value lays out top-down
    down->setFrame(QRectF(0, 0, 300, 100));
    c->setLayoutMode(7);
    d->setLayoutMode(7);
    down->setChildNotes({c, d});
    const double run = 200 + 100 + 40;
    EXPECT_DOUBLE_EQ(c->allBounds().x(), 150 - run / 2);
    EXPECT_DOUBLE_EQ(c->allBounds().y(), 100 + 250);
    EXPECT_DOUBLE_EQ(d->allBounds().x(), 150 - run / 2 + 200 + 40);
}

TEST_F(LayoutTest, GroupStartsNewColumns)
{
    QlBookNote *g = addNote(1, {{"notetitle", "Group"}});
    g->setGroupMode(true);
    NodePtr group = nodeFor(g);
    // Boxes of 150 × 100 have subtree boxes of 200 × 100: three of them make 60,000.
    NodePtr a = box(150, 100), b = box(150, 100), c = box(150, 100);
    group->setFrame(QRectF(0, 0, group->frame().width(), group->frame().height()));
    const double inner = group->innerFrameField().height();
    group->setChildNotes({a, b, c});
    EXPECT_TRUE(group->groupMode());
    const double C = 300;
    EXPECT_DOUBLE_EQ(a->frame().topLeft().x(), 100);
    EXPECT_DOUBLE_EQ(a->frame().y(), inner + 50);
    EXPECT_DOUBLE_EQ(b->frame().y(), inner + 50 + 150);
    // The third would end below the limit inner + C + 100: a new column.
    EXPECT_DOUBLE_EQ(c->frame().x(), 100 + 200 + 100);
    EXPECT_DOUBLE_EQ(c->frame().y(), inner + 50);
    // The limit allowed inner + C + 100; the box closes 50 below its lowest member.
    EXPECT_LT(inner + 350, inner + C + 100);
    EXPECT_DOUBLE_EQ(group->frame().height(), inner + 350);
    EXPECT_DOUBLE_EQ(group->frame().width(), 400 + 200 + 100);
    EXPECT_EQ(group->innerFrame().size(), group->innerFrameField().size());
}

TEST_F(LayoutTest, SummariesStandBeyondTheSubtree)
{
    NodePtr n = box(300, 100), a = box(200, 100), b = box(200, 100);
    NodePtr s1 = box(150, 80), s2 = box(150, 80);
    n->setChildNotes({a, b, s1, s2}, false);
    s1->setSummaryLinks({a, b}, false);
    s2->setSummaryLinks({b}, false);
    b->setFlags([] {
        NodeFlags f;
        f.hidden = true;
        return f;
    }());
    n->layoutChildren();
    const QRectF U = n->innerAllBounds(true);
    // s1 is centred on its visible target a; s2's only target is hidden: centred on U.
    EXPECT_DOUBLE_EQ(s1->frame().x(), U.right() + 200);
    EXPECT_DOUBLE_EQ(s1->frame().center().y(), a->frame().center().y());
    EXPECT_DOUBLE_EQ(s2->frame().x(), U.right() + 200 + s1->allBounds().width() + 200);
    EXPECT_DOUBLE_EQ(s2->frame().center().y(), U.center().y());
}

TEST_F(LayoutTest, MovingKeepsTheSubtreeBoxAndResizingDirtiesIt)
{
    NodePtr n = box(300, 100), a = box(200, 100);
    n->setChildNotes({a});
    const QRectF before = n->allBounds();
    n->setFrame(n->frame().translated(500, 700));
    EXPECT_EQ(n->allBounds(), before.translated(500, 700));
    EXPECT_EQ(n->drawState()->allBounds, before.translated(500, 700));
    NodePtr leaf = box(300, 100);
    const QRectF leafBox = leaf->allBounds();
    leaf->setFrame(QRectF(leaf->frame().topLeft(), QSizeF(100, 100)));
    EXPECT_NE(leaf->allBounds().width(), leafBox.width());
}

TEST_F(LayoutTest, LoopsAndDeepChainsDoNotOverflow)
{
    // A node offered as a child of its own descendant is refused: no loop forms.
    NodePtr a = box(100, 100), b = box(100, 100);
    a->setChildNotes({b}, false);
    b->setChildNotes({a}, false);
    EXPECT_TRUE(b->childNotes().empty());
    a->setChildNotes({a}, false);
    EXPECT_TRUE(a->childNotes().empty());
    EXPECT_FALSE(a->allBounds().isEmpty());

    // A chain of 20,000 laid out, measured, published, moved and released.
    std::vector<NodePtr> chain;
    for (int i = 0; i < 20000; ++i)
        chain.push_back(box(100, 50));
    for (int i = 19998; i >= 0; --i)
        chain[size_t(i)]->setChildNotes({chain[size_t(i) + 1]}, false);
    for (int i = 19999; i >= 0; --i)
        chain[size_t(i)]->layoutChildren(false);
    const QRectF bounds = chain[0]->allBounds();
    EXPECT_DOUBLE_EQ(bounds.width(), 19999 * 350.0 + 150);
    EXPECT_EQ(chain[0]->maxChildLevel(), 19999);
    chain.back()->layoutChildren(); // walks up 20,000 levels
    chain[0]->setFrame(chain[0]->frame().translated(10, 10));
    // Snapshots count from the parent's origin; the frames add up along the chain.
    QPointF origin;
    for (const NodePtr &n : chain)
        origin = n->drawState()->frame.topLeft() + origin;
    EXPECT_EQ(origin, chain.back()->frame().topLeft());
    EXPECT_EQ(chain.back()->frame().x(), chain[0]->frame().x() + 19999 * 350.0);
    EXPECT_EQ(chain.back()->rootParent(), chain[0].get());
    EXPECT_EQ(chain.back()->level(), 19999);
    EXPECT_EQ(chain[0]->getAllNotes(true).size(), 20000u);
    NodePtr keepLast = chain.back();
    chain.clear(); // releases the chain without recursion
    EXPECT_EQ(keepLast->parentNote(), nullptr);

    // A moved chain held only through its root, with nodes deep in it held elsewhere: letting
    // the root go takes the chain with it, and each node held elsewhere stays where it stands,
    // its own children with it.
    for (int i = 0; i < 1000; ++i)
        chain.push_back(box(100, 50));
    for (int i = 998; i >= 0; --i)
        chain[size_t(i)]->setChildNotes({chain[size_t(i) + 1]}, false);
    for (int i = 999; i >= 0; --i)
        chain[size_t(i)]->layoutChildren(false);
    chain[0]->setFrame(chain[0]->frame().translated(30, 40));
    chain[500]->setFrame(chain[500]->frame().translated(0, 20));
    const std::vector<size_t> held{400, 700};
    std::vector<NodePtr> kept;
    std::vector<QRectF> where, belowWhere;
    for (size_t i : held) {
        kept.push_back(chain[i]);
        where.push_back(chain[i]->frame());
        belowWhere.push_back(chain[i + 1]->frame());
    }
    std::weak_ptr<MindMapNote> between = chain[200];
    NodePtr root = chain[0];
    chain.clear();
    root.reset();
    EXPECT_TRUE(between.expired());
    EXPECT_EQ(kept[0]->parentNote(), nullptr);
    for (size_t k = 0; k < kept.size(); ++k) {
        EXPECT_EQ(kept[k]->frame(), where[k]) << held[k];
        EXPECT_EQ(kept[k]->childNotes().front()->frame(), belowWhere[k]) << held[k];
    }
    kept.erase(kept.begin()); // node 400 goes, and the chain down to 700 with it
    EXPECT_EQ(kept[0]->parentNote(), nullptr);
    EXPECT_EQ(kept[0]->frame(), where[1]);
    EXPECT_EQ(kept[0]->childNotes().front()->frame(), belowWhere[1]);
}

// The same forest built twice: trees of uneven fan-out in all three modes, a collapsed node,
// a group box, a summary and a child listed by two parents, so the whole-map relayout meets
// both the nodes it lays out itself and those it leaves to the node's own layout.
struct Forest
{
    std::vector<NodePtr> all;
    std::vector<NodePtr> roots;
    std::vector<NodePtr> leaves;
    NodePtr deepLeaf;
};

class ForestLayoutTest : public MapFixture
{
protected:
    Forest build(int salt)
    {
        Forest f;
        auto make = [&](double w, double h) {
            NodePtr n = box(w, h, QStringLiteral("n%1-%2").arg(salt).arg(f.all.size()));
            f.all.push_back(n);
            return n;
        };
        std::vector<NodePtr> &roots = f.roots;
        for (int r = 0; r < 4; ++r) {
            NodePtr root = make(300 + 10 * r, 120 + 7 * r);
            root->setLayoutMode(r % 3);
            roots.push_back(root);
            std::vector<NodePtr> level{root};
            for (int depth = 0; depth < 4; ++depth) {
                std::vector<NodePtr> next;
                for (size_t i = 0; i < level.size(); ++i) {
                    std::vector<NodePtr> kids;
                    const int count = int((i * 7 + depth * 3 + r) % 4) + (depth == 0 ? 2 : 0);
                    for (int k = 0; k < count; ++k) {
                        NodePtr c = make(150 + 13 * k + depth, 60 + 11 * ((k + depth) % 5) + 0.5);
                        c->setLayoutMode(r % 3);
                        kids.push_back(c);
                    }
                    level[i]->setChildNotes(kids, false);
                    next.insert(next.end(), kids.begin(), kids.end());
                }
                level = next;
            }
        }
        // A collapsed inner node, a summary over two siblings, a child another parent took.
        NodePtr inner = roots[0]->childNotes().front();
        inner->setExpandSwitch(false);
        NodePtr a = make(200, 90), b = make(200, 70), s = make(160, 80);
        roots[1]->setChildNotes({a, b, s}, false);
        s->setSummaryLinks({a, b}, false);
        NodePtr shared = make(180, 66);
        a->setChildNotes({shared}, false);
        b->setChildNotes({shared}, false);
        QlBookNote *g = addNote(100 + salt, {{"notetitle", "Group"}});
        g->setGroupMode(true);
        NodePtr group = nodeFor(g);
        f.all.push_back(group);
        std::vector<NodePtr> members{make(150, 100), make(150, 120), make(170, 90)};
        group->setChildNotes(members, false);
        roots[2]->setChildNotes({roots[2]->childNotes().front(), group}, false);
        for (size_t i = 0; i < f.all.size(); ++i) {
            const QRectF fr = f.all[i]->frame();
            f.all[i]->setFrame(QRectF(QPointF(37.5 * double(i), -11.25 * double(i)), fr.size()));
            if (f.all[i]->childNotes().empty())
                f.leaves.push_back(f.all[i]);
        }
        f.deepLeaf = f.leaves.front();
        for (const NodePtr &n : f.leaves)
            if (n->level() > f.deepLeaf->level())
                f.deepLeaf = n;
        return f;
    }

    // Each node after its children, every tree of the forest.
    static void layoutNodeByNode(const Forest &f)
    {
        std::vector<MindMapNote *> order;
        for (const NodePtr &n : f.all) {
            if (n->parentNote())
                continue;
            std::vector<MindMapNote *> stack{n.get()};
            while (!stack.empty()) {
                MindMapNote *m = stack.back();
                stack.pop_back();
                order.push_back(m);
                for (const NodePtr &c : m->childNotes())
                    if (c->parentNote() == m)
                        stack.push_back(c.get());
            }
        }
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            (*it)->layoutChildren(false);
    }

    // Frames, subtree boxes and published frames, to the last bit.
    static void expectSame(const Forest &x, const Forest &y, const char *step)
    {
        SCOPED_TRACE(step);
        ASSERT_EQ(x.all.size(), y.all.size());
        for (size_t i = 0; i < x.all.size(); ++i) {
            const QRectF rx[] = {x.all[i]->frame(), x.all[i]->allBounds(),
                                 x.all[i]->drawState()->frame, x.all[i]->drawState()->allBounds};
            const QRectF ry[] = {y.all[i]->frame(), y.all[i]->allBounds(),
                                 y.all[i]->drawState()->frame, y.all[i]->drawState()->allBounds};
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(rx[k].x(), ry[k].x()) << "node " << i << " rect " << k;
                EXPECT_EQ(rx[k].y(), ry[k].y()) << "node " << i << " rect " << k;
                EXPECT_EQ(rx[k].width(), ry[k].width()) << "node " << i << " rect " << k;
                EXPECT_EQ(rx[k].height(), ry[k].height()) << "node " << i << " rect " << k;
            }
        }
    }
};

TEST_F(ForestLayoutTest, WholeMapRelayoutLandsWhereNodeByNodeLayoutDoes)
{
    Forest flat = build(1), plain = build(2);
    relayoutTrees(flat.all);
    layoutNodeByNode(plain);
    expectSame(flat, plain, "first layout");

    // Sizes change, the trees do not: the kept walk order is used again.
    for (size_t i = 0; i < flat.leaves.size(); i += 3) {
        flat.leaves[i]->setFixedBox(flat.leaves[i]->noteid(), QSizeF(222, 99.25 + double(i)));
        plain.leaves[i]->setFixedBox(plain.leaves[i]->noteid(), QSizeF(222, 99.25 + double(i)));
    }
    relayoutTrees(flat.all);
    layoutNodeByNode(plain);
    expectSame(flat, plain, "sizes changed");

    // One edit walked up to the root.
    flat.deepLeaf->setFixedBox(flat.deepLeaf->noteid(), QSizeF(400, 333));
    plain.deepLeaf->setFixedBox(plain.deepLeaf->noteid(), QSizeF(400, 333));
    flat.deepLeaf->layoutChildren();
    plain.deepLeaf->layoutChildren();
    expectSame(flat, plain, "edit up to the root");

    // The trees change: a subtree moves under another root, a node folds, a mode changes.
    for (Forest *f : {&flat, &plain}) {
        std::vector<NodePtr> kids = f->roots[0]->childNotes();
        kids.push_back(f->roots[3]->childNotes().front());
        f->roots[0]->setChildNotes(kids, false);
        f->roots[2]->childNotes().front()->setExpandSwitch(false);
        f->roots[3]->setLayoutMode(1);
    }
    relayoutTrees(flat.all);
    layoutNodeByNode(plain);
    expectSame(flat, plain, "trees changed");
    flat.deepLeaf->layoutChildren();
    plain.deepLeaf->layoutChildren();
    expectSame(flat, plain, "edit after the trees changed");
}

TEST_F(LayoutTest, RectanglesInsideANode)
{
    NodePtr n = nodeFor(addNote(1, {{"notetitle", "T"}}));
    n->setFrame(QRectF(100, 200, n->frame().width(), n->frame().height()));
    const QRectF r = n->resizeBoundForScale(2);
    EXPECT_EQ(r.size(), QSizeF(10, 10));
    EXPECT_DOUBLE_EQ(n->frame().right() - r.x(), 6);
    EXPECT_DOUBLE_EQ(n->frame().bottom() - r.y(), 6);
    EXPECT_EQ(n->titleFrame(), QRectF(148, 240, 700 - 96, n->content().noteTextHeight));
    EXPECT_EQ(n->audioFrame(), QRectF(0, 0, 0, 0));
    EXPECT_TRUE(std::isinf(n->switchBound().x())); // no children: no switch
    NodePtr child = box(100, 100);
    n->setChildNotes({child});
    EXPECT_EQ(n->switchBound().center(), QPointF(100 + 700 + 25, 200 + n->frame().height() / 2));
}

} // namespace
} // namespace maptest
