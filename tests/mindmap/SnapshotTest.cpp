// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MapFixture.h"

#include <mindmap/MindMapBuilder.h>
#include <model/QlBookNote.h>

#include <atomic>
#include <thread>

using namespace mindmap;

namespace maptest {
namespace {

class SnapshotTest : public MapFixture
{
};

// Drawing threads walk the published trees while the map thread refreshes, lays out, edits
// and folds: every snapshot they see is whole (a frame whose size matches its content's
// measured size), and nothing they read is written under them.
TEST_F(SnapshotTest, ThreeReadersWhileTheMapThreadChangesTheTree)
{
    addNote(1, {{"notetitle", "root"}, {"mindlinks", nid(2) + "|" + nid(3)}});
    addNote(2, {{"highlight_text", "a"}});
    addNote(3, {{"highlight_text", "b"}, {"mindlinks", nid(4)}});
    addNote(4, {{"notetitle", "leaf"}});
    save();
    MapBuildOptions options;
    options.editable = true;
    MapLoadResult r = getMindMapNotesFromBookNotesEx2(
        tool(), {note(1), note(2), note(3), note(4)}, options, env());
    MindMapNote *root = nullptr;
    for (const NodePtr &n : r.notes)
        if (!n->parentNote())
            root = n.get();
    ASSERT_NE(root, nullptr);
    const std::shared_ptr<const DrawCell> rootCell = root->drawCell();

    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<long> visits{0};
    auto reader = [&] {
        while (!stop.load()) {
            std::vector<std::shared_ptr<const DrawCell>> stack{rootCell};
            while (!stack.empty()) {
                std::shared_ptr<const DrawCell> cell = stack.back();
                stack.pop_back();
                std::shared_ptr<const NodeDrawState> s = cell->load();
                if (!s)
                    continue;
                ++visits;
                if (!s->look->groupMode && s->innerFrame().height() != s->content->innerSize.height() &&
                    !s->content->noteid.isEmpty())
                    ++torn;
                const QString title = s->content->noteString; // a copy, read freely
                Q_UNUSED(title)
                if (s->look->expandSwitch)
                    for (const std::weak_ptr<const DrawCell> &w : s->children)
                        if (auto c = w.lock())
                            stack.push_back(c);
            }
        }
    };
    std::thread t1(reader), t2(reader), t3(reader);
    for (int i = 0; i < 200; ++i) {
        note(2)->setHighlight_text(QStringLiteral("text %1 ").arg(i).repeated(1 + i % 7));
        for (const NodePtr &n : r.notes)
            if (n->noteid() == nid(2))
                n->refresh();
        root->layoutChildren();
        root->setExpandSwitch(i % 2 == 0);
        root->setFrame(root->frame().translated(1, 1));
        for (const NodePtr &n : r.notes)
            n->refreshHotWords();
    }
    stop = true;
    t1.join();
    t2.join();
    t3.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(visits.load(), 0);
}

// A relayout that moves nothing still publishes what was marked since the trees were last
// published (a colour set without publishing, on any node of the trees), and only that.
TEST_F(SnapshotTest, RelayoutThatMovesNothingPublishesWhatWasMarkedMeanwhile)
{
    NodePtr root = box(300, 100, QStringLiteral("r")), a = box(300, 100, QStringLiteral("a")),
            b = box(300, 100, QStringLiteral("b"));
    a->setChildNotes({b}, false);
    root->setChildNotes({a}, false);
    NodePtr other = box(300, 100, QStringLiteral("o"));
    const std::vector<NodePtr> all{root, a, b, other};
    relayoutTrees(all);
    relayoutTrees(all);
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    for (const NodePtr &n : {b, root, other}) {
        for (const QColor &colour : colours) {
            SCOPED_TRACE(n->noteid().toStdString());
            const auto rootState = root->drawState();
            n->setBorderColor(colour);
            relayoutTrees(all);
            EXPECT_EQ(n->drawState()->look->borderColor, colour);
            if (n != root) {
                EXPECT_EQ(root->drawState(), rootState);
            }
            const auto state = n->drawState();
            relayoutTrees(all);
            EXPECT_EQ(n->drawState(), state);
        }
    }
}

// A relayout that lands every node where it was publishes nothing; one box that grows
// republishes its node and the nodes it moves, and the published boxes match the tree's.
TEST_F(SnapshotTest, RelayoutPublishesOnlyWhatChanged)
{
    // root -> a -> (b, c -> d), a chain hanging off d.
    NodePtr root = box(300, 100, QStringLiteral("r")), a = box(300, 100, QStringLiteral("a")),
            b = box(300, 100, QStringLiteral("b")), c = box(300, 100, QStringLiteral("c")),
            d = box(300, 100, QStringLiteral("d"));
    std::vector<NodePtr> all{root, a, b, c, d};
    NodePtr tail = d;
    for (int i = 0; i < 50; ++i) {
        NodePtr next = box(300, 100, QStringLiteral("t%1").arg(i));
        tail->setChildNotes({next}, false);
        all.push_back(next);
        tail = next;
    }
    c->setChildNotes({d}, false);
    a->setChildNotes({b, c}, false);
    root->setChildNotes({a}, false);
    relayoutTrees(all);

    std::vector<std::shared_ptr<const NodeDrawState>> before;
    for (const NodePtr &n : all)
        before.push_back(n->drawState());
    relayoutTrees(all);
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i]->drawState(), before[i]) << "republished " << i;

    // b grows: b, its parent and root change boxes; c moves down (its subtree does not move
    // relative to it, so the chain keeps its snapshots).
    b->setFixedBox(QStringLiteral("b"), QSizeF(300, 400));
    b->layoutChildren();
    EXPECT_NE(b->drawState(), before[2]);
    EXPECT_NE(a->drawState(), before[1]);
    EXPECT_NE(c->drawState(), before[3]);
    EXPECT_NE(root->drawState(), before[0]);
    EXPECT_EQ(all.back()->drawState(), before.back());

    // Every published frame, added up from the root, is the node's frame; every published box
    // is its subtree box.
    struct Item
    {
        MindMapNote *node;
        QPointF origin;
    };
    std::vector<Item> stack{{root.get(), QPointF()}};
    int seen = 0;
    while (!stack.empty()) {
        const Item it = stack.back();
        stack.pop_back();
        const std::shared_ptr<const NodeDrawState> s = it.node->drawState();
        EXPECT_EQ(s->frame.translated(it.origin), it.node->frame()) << it.node->noteid().toStdString();
        EXPECT_EQ(s->allBounds.translated(it.origin), it.node->allBounds())
            << it.node->noteid().toStdString();
        ++seen;
        for (const NodePtr &child : it.node->childNotes())
            stack.push_back({child.get(), it.origin + s->frame.topLeft()});
    }
    EXPECT_EQ(seen, int(all.size()));
}

} // namespace
} // namespace maptest
