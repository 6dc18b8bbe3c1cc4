// SPDX-License-Identifier: AGPL-3.0-or-later
// Loading and laying out mind maps of 5,000 and 20,000 notes (200 roots, trees of fan-out 5,
// one group of 1,000 members, chains of depth 200), each figure beside a baseline measured in
// the same run:
//   Load        fetch, build, measure and lay out, against Load_raw: the same fetch with the
//               trees laid out from fixed box sizes, nothing measured; the 20,000 notebook against
//               a 5,000 one in the same store, timed in turns; a reload with 1 % of the notes
//               changed (reuse table) against a cold load
//   Relayout    every tree laid out again, against a plain O(n) tree layout written here; the
//               chains alone the same way; one edit near a leaf walked up to its root, against
//               the full relayout
//   Heap        bytes held by a loaded 20,000-note map, against the boxes-only map
#include "../db/BenchStore.h"

#include "BenchMemory.h"
#include "BenchTiming.h"

#include <db/QlModelTool.h>
#include <mindmap/MindMapFetch.h>
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Store.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace mindmap;

namespace {

const QString kTopic = QStringLiteral("BENCHMAP-0000-4000-8000-000000000001");
// A second notebook of 5,000 notes beside the 20,000 one, its note ids numbered from here.
const QString kSmallTopic = QStringLiteral("BENCHMAP-0000-4000-8000-000000000002");
constexpr int kSmallIds = 1000000;

QString nid(int n)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

struct Shape
{
    int notes;
    int chains; // of depth 200
};

// Writes the notebook: a group root with 1,000 members, chains of 200, and the remaining
// notes as 194 trees of fan-out 5.
void makeNotebook(store::Context *ctx, const Shape &shape, const QString &topic = kTopic,
                  int firstId = 0)
{
    auto *t = dynamic_cast<QlTopic *>(ctx->insertNewObject(QStringLiteral("Topic")));
    t->setTopicid(topic);
    t->setTitle(QStringLiteral("Bench"));
    QList<QStringList> children(shape.notes);
    int next = 0;
    const int group = next++;
    for (int i = 0; i < 1000; ++i)
        children[group] << nid(firstId + next++);
    for (int c = 0; c < shape.chains; ++c) {
        int prev = next++;
        for (int d = 1; d < 200; ++d) {
            children[prev] << nid(firstId + next);
            prev = next++;
        }
    }
    const int firstTree = next;
    for (int k = firstTree + 194; k < shape.notes; ++k)
        children[firstTree + (k - firstTree - 194) / 5] << nid(firstId + k);
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    const QString text = QStringLiteral("An excerpt long enough to wrap over two or three lines "
                                        "of a node, with a few words of emphasis in it.");
    for (int i = 0; i < shape.notes; ++i) {
        auto *note = dynamic_cast<QlBookNote *>(ctx->insertNewObject(QStringLiteral("BookNote")));
        note->setPrimitiveValue(QStringLiteral("noteid"), nid(firstId + i));
        note->setPrimitiveValue(QStringLiteral("topicid"), topic);
        note->setPrimitiveValue(QStringLiteral("notetitle"), QStringLiteral("Note %1").arg(i));
        note->setPrimitiveValue(QStringLiteral("highlight_text"), text);
        note->setPrimitiveValue(QStringLiteral("note_date"), base.addSecs(i));
        note->setPrimitiveValue(QStringLiteral("highlight_date"), base.addSecs(i));
        if (!children[i].isEmpty())
            note->setPrimitiveValue(QStringLiteral("mindlinks"), children[i].join(QLatin1Char('|')));
        if (i % 7 == 0)
            note->setNotesAndUpdateMediaList(
                {QVariantMap{{"type", "TextNote"}, {"text", QStringLiteral("comment %1").arg(i)}}});
        if (i == group)
            note->setGroupMode(true);
    }
    ctx->save();
}

MapEnvironment env()
{
    return MapEnvironment::pinned(QStringLiteral("DejaVu Sans"));
}

// Kept out of line so a profiler tells the timed relayouts from the layout inside a load.
[[gnu::noinline]] void relayoutAll(const std::vector<NodePtr> &nodes)
{
    relayoutTrees(nodes);
}

// The same fetch and trees, every node a fixed 700 × 150 box.
std::vector<NodePtr> loadRaw(const std::shared_ptr<QlModelTool> &tool)
{
    store::FetchRequest request(QStringLiteral("BookNote"));
    request.setPredicateFormat(QStringLiteral("topicid = %@ and ((groupnoteid = nil and zindex >= 0) "
                                              "or (zindex & 134217728) != 0)"),
                               {kTopic});
    request.setSortDescriptors({{QStringLiteral("highlight_date"), true}});
    request.setPropertiesToFetch({QStringLiteral("objectID"), QStringLiteral("noteid"),
                                  QStringLiteral("zindex"), QStringLiteral("groupnoteid")});
    const QList<QVariantMap> rows = tool->fetchRows(request);
    QStringList ids;
    for (const QVariantMap &row : rows)
        ids << row.value(QStringLiteral("noteid")).toString();
    QList<QlBookNote *> notes;
    for (qsizetype at = 0; at < ids.size(); at += 4000) {
        store::FetchRequest load(QStringLiteral("BookNote"));
        QVariantList chunk;
        for (const QString &id : ids.mid(at, 4000))
            chunk << id;
        load.setPredicateFormat(QStringLiteral("noteid in %@"), {QVariant(chunk)});
        for (store::Record *r : tool->fetchRecords(load))
            if (auto *note = dynamic_cast<QlBookNote *>(r); note && note->topicid() == kTopic)
                notes << note;
    }
    std::vector<NodePtr> nodes;
    QHash<QString, NodePtr> byId;
    for (QlBookNote *note : notes) {
        NodePtr n = MindMapNote::create(tool, env());
        n->setFixedBox(note->noteid(), QSizeF(700, 150));
        byId.insert(note->noteid(), n);
        nodes.push_back(n);
    }
    for (QlBookNote *note : notes) {
        std::vector<NodePtr> kids;
        for (const QString &id : note->mindlinks().split(QLatin1Char('|'), Qt::SkipEmptyParts))
            if (NodePtr c = byId.value(id); c && !c->parentNote())
                kids.push_back(c);
        if (!kids.empty())
            byId.value(note->noteid())->setChildNotes(std::move(kids), false);
    }
    relayoutTrees(nodes);
    return nodes;
}

MapLoadResult loadFull(const std::shared_ptr<QlModelTool> &tool,
                       const QHash<QString, NodePtr> &reuse = {}, const QString &topic = kTopic)
{
    MapFetchOptions o;
    o.reuse = reuse;
    return getMindMapNotesEx(tool, topic, o, env());
}

// A plain layout in two passes over plain arrays: subtree heights bottom up, then positions
// top down; what any tree layout must at least do.
struct RefTree
{
    std::vector<std::vector<int>> kids;
    std::vector<double> h, x, y;
    std::vector<int> roots;
};

RefTree refTreeOf(const std::vector<NodePtr> &nodes)
{
    RefTree t;
    QHash<const MindMapNote *, int> index;
    for (size_t i = 0; i < nodes.size(); ++i)
        index.insert(nodes[i].get(), int(i));
    t.kids.resize(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        for (const NodePtr &c : nodes[i]->childNotes())
            t.kids[i].push_back(index.value(c.get()));
        if (!nodes[i]->parentNote())
            t.roots.push_back(int(i));
    }
    t.h.assign(nodes.size(), 0);
    t.x.assign(nodes.size(), 0);
    t.y.assign(nodes.size(), 0);
    return t;
}

void refLayout(RefTree &t)
{
    std::vector<int> order;
    order.reserve(t.kids.size());
    std::vector<int> stack(t.roots.begin(), t.roots.end());
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        order.push_back(n);
        for (int c : t.kids[n])
            stack.push_back(c);
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        double sum = 0;
        for (int c : t.kids[*it])
            sum += t.h[c] + 40;
        t.h[*it] = std::max(150.0, sum - 40);
    }
    for (int n : order) {
        double y = t.y[n] + 75 - t.h[n] / 2;
        for (int c : t.kids[n]) {
            t.x[c] = t.x[n] + 950;
            t.y[c] = y + t.h[c] / 2 - 75;
            y += t.h[c] + 40;
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QlModelTool::registerWithModel();
    double load5k = 0;
    // BENCH_MINDMAP_NOTES=5000 runs one size (for profiling); BENCH_MINDMAP_RUNS sets the runs.
    const int onlyNotes = qEnvironmentVariableIntValue("BENCH_MINDMAP_NOTES");
    const int forcedRuns = qEnvironmentVariableIntValue("BENCH_MINDMAP_RUNS");
    for (const Shape &shape : {Shape{5000, 5}, Shape{20000, 20}}) {
        if (onlyNotes > 0 && shape.notes != onlyNotes)
            continue;
        QTemporaryDir dir;
        benchdb::openMainStore(dir.filePath(QStringLiteral("Corvanelles.sqlite")));
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        makeNotebook(tool->managedObjectContext(), shape);
        const int runs = forcedRuns > 0 ? forcedRuns : (shape.notes > 10000 ? 3 : 5);

        MapLoadResult kept;
        const auto [raw, full] = benchtime::bestInTurns(runs, [&] { loadRaw(tool); },
                                                        [&] { kept = loadFull(tool); });
        std::printf("Load %d notes: %.1f ms, Load_raw %.1f ms, ratio %.2f (at most 3)\n",
                    shape.notes, full, raw, full / raw);
        if (shape.notes == 5000)
            load5k = full;

        // Reload with 1 % of the notes changed: the others lend their nodes.
        QHash<QString, NodePtr> reuse;
        for (const NodePtr &n : kept.notes)
            reuse.insert(n->noteid(), n);
        for (int i = 0; i < shape.notes; i += 100) {
            reuse.remove(nid(i));
            tool->getNoteFromId(nid(i))->setNotetitle(QStringLiteral("changed %1").arg(i));
        }
        // BENCH_MINDMAP_RELOADS repeats the reload alone that many times (for profiling).
        if (const int reloads = qEnvironmentVariableIntValue("BENCH_MINDMAP_RELOADS"); reloads > 0)
            benchtime::bestMs(reloads, [&] { loadFull(tool, reuse); });
        // The cold loads it is set against are timed in turns with it.
        const auto [cold, reload] = benchtime::bestInTurns(runs, [&] { loadFull(tool); },
                                                           [&] { loadFull(tool, reuse); });
        std::printf("Reload with 1%% changed: %.1f ms, cold load in turns %.1f ms, ratio %.2f "
                    "(at most 0.3)\n",
                    reload, cold, reload / cold);

        const std::vector<NodePtr> &nodes = kept.notes;
        RefTree ref = refTreeOf(nodes);
        // BENCH_MINDMAP_RELAYOUTS repeats the relayout alone that many times (for profiling).
        if (const int relayouts = qEnvironmentVariableIntValue("BENCH_MINDMAP_RELAYOUTS"))
            benchtime::bestMs(relayouts, [&] { relayoutAll(nodes); });
        const auto [relayout, reference] = benchtime::bestInTurns(
            runs * 4, [&] { relayoutAll(nodes); }, [&] { refLayout(ref); });
        std::printf("Relayout: %.2f ms, reference %.3f ms, ratio %.2f (at most 3)\n", relayout,
                    reference, relayout / reference);

        std::vector<NodePtr> chainNodes;
        for (const NodePtr &n : nodes) {
            MindMapNote *root = n->rootParent();
            const int rootIndex = root->noteid().right(12).toInt();
            if (rootIndex >= 1001 && rootIndex < 1001 + shape.chains * 200)
                chainNodes.push_back(n);
        }
        RefTree chainRef = refTreeOf(chainNodes);
        const auto [chains, chainReference] = benchtime::bestInTurns(
            runs * 4, [&] { relayoutAll(chainNodes); }, [&] { refLayout(chainRef); });
        std::printf("Relayout of the chains: %.2f ms, reference %.3f ms, ratio %.2f (at most 5)\n",
                    chains, chainReference, chains / chainReference);

        // One edit at the deepest leaf of the tree part, walked up to the root. The trees are
        // shallower at 5,000 notes, so the leaf is chosen by depth among the trees' nodes only
        // (a fixed depth found none there and picked a chain's end instead).
        MindMapNote *leaf = nullptr;
        for (const NodePtr &n : nodes) {
            const int rootIndex = n->rootParent()->noteid().right(12).toInt();
            if (rootIndex < 1001 + shape.chains * 200 || !n->childNotes().empty())
                continue;
            if (!leaf || n->level() >= leaf->level())
                leaf = n.get();
        }
        double grow = 0;
        const double edit = benchtime::bestMs(runs * 4, [&] {
            grow += 2;
            leaf->setFixedBox(leaf->noteid(), QSizeF(700, 150 + grow));
            leaf->layoutChildren();
        });
        std::printf("One edit up to the root (depth %d): %.3f ms, ratio to a full relayout %.3f "
                    "(at most 0.05)\n",
                    leaf->level(), edit, edit / relayout);

        if (shape.notes == 20000) {
            kept = {};
            reuse.clear();
            tool->managedObjectContext()->reset();
            const std::size_t before = benchmem::heapInUse();
            std::vector<NodePtr> boxes = loadRaw(tool);
            const std::size_t boxesBytes = benchmem::heapInUse() - before;
            boxes.clear();
            tool->managedObjectContext()->reset();
            const std::size_t before2 = benchmem::heapInUse();
            MapLoadResult map = loadFull(tool);
            const std::size_t mapBytes = benchmem::heapInUse() - before2;
            std::printf("Heap of a loaded 20,000-note map: %zu bytes (%.0f per node), boxes only "
                        "%zu bytes (%.0f per node), ratio %.2f (at most 3)\n",
                        mapBytes, double(mapBytes) / shape.notes, boxesBytes,
                        double(boxesBytes) / shape.notes, double(mapBytes) / double(boxesBytes));
        }
        if (shape.notes == 20000 && load5k > 0) {
            // The two sizes in turns, both notebooks in this store: timed minutes apart in
            // separate stores, a burst of machine load fell on one size's whole series.
            kept = {};
            makeNotebook(tool->managedObjectContext(), Shape{5000, 5}, kSmallTopic, kSmallIds);
            const auto [small, large] = benchtime::bestInTurns(
                runs + 2, [&] { loadFull(tool, {}, kSmallTopic); }, [&] { kept = loadFull(tool); });
            std::printf("Load 20,000 against 5,000 in turns: %.1f ms, %.1f ms (5,000 in its own "
                        "store earlier %.1f ms), ratio %.2f (at most 4.5)\n",
                        large, small, load5k, large / small);
        }
        kept = {};
        QlModelTool::setMainStore(nullptr);
    }
    return 0;
}
