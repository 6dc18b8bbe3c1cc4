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
                if (!s->groupMode && s->innerFrame.height() != s->content->innerSize.height() &&
                    !s->content->noteid.isEmpty())
                    ++torn;
                const QString title = s->content->noteString; // a copy, read freely
                Q_UNUSED(title)
                if (s->expandSwitch)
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

} // namespace
} // namespace maptest
