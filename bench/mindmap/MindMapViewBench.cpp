// SPDX-License-Identifier: AGPL-3.0-or-later
// The map view on a 20,000-note map (trees of fan-out 5 under 200 roots), each figure beside a
// baseline measured in the same run:
//   Click       the click walk (topmost node first, 5,000 links of which 500 curved) at
//               points over the map, against Click_raw: a plain loop over the same frames,
//               switch areas and segments; microseconds per click (at most 3x)
//   RubberBand  selecting 5,000 and 4,900 nodes by rectangle in turn, and the 5,000 again and
//               again, each with one zoom step, against RubberBand_raw: the same selection
//               lists computed without views (at most 5x)
//   FirstDraw   initTemplate to the first fully drawn viewport, against the model load alone
//               (at most 1.3x; the tiled view's deliberate one-second show delay is skipped)
#include "../db/BenchStore.h"

#include <db/QlModelTool.h>
#include <ink/PolylineHelpers.h>
#include <mindmap/MindMapCanvas.h>
#include <mindmap/MindMapFetch.h>
#include <mindmap/MindMapScrollView.h>
#include <mindmap/MindMapTiledLayer.h>
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include "BenchTiming.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace mindmap;

namespace {

const QString kTopic = QStringLiteral("BENCHMAP-0000-4000-8000-000000000003");

QString nid(int n)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

MapEnvironment env()
{
    return MapEnvironment::pinned(QStringLiteral("DejaVu Sans"));
}

void makeNotebook(QlModelTool *tool, int count)
{
    store::Context *ctx = tool->managedObjectContext();
    auto *t = dynamic_cast<QlTopic *>(ctx->insertNewObject(QStringLiteral("Topic")));
    t->setTopicid(kTopic);
    t->setTitle(QStringLiteral("View bench"));
    const int roots = 200;
    QList<QStringList> children(count);
    for (int k = roots; k < count; ++k)
        children[(k - roots) / 5] << nid(k);
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    for (int i = 0; i < count; ++i) {
        auto *note = dynamic_cast<QlBookNote *>(ctx->insertNewObject(QStringLiteral("BookNote")));
        note->setPrimitiveValue(QStringLiteral("noteid"), nid(i));
        note->setPrimitiveValue(QStringLiteral("topicid"), kTopic);
        note->setPrimitiveValue(QStringLiteral("notetitle"), QStringLiteral("Note %1").arg(i));
        note->setPrimitiveValue(QStringLiteral("highlight_text"),
                                QStringLiteral("An excerpt that wraps over a line or two."));
        note->setPrimitiveValue(QStringLiteral("note_date"), base.addSecs(i));
        note->setPrimitiveValue(QStringLiteral("highlight_date"), base.addSecs(i));
        if (i < roots)
            note->setPrimitiveValue(QStringLiteral("mindpos"),
                                    QStringLiteral("%1,%2").arg((i % 20) * 9000).arg((i / 20) * 14000));
        if (!children[i].isEmpty())
            note->setPrimitiveValue(QStringLiteral("mindlinks"), children[i].join(QLatin1Char('|')));
    }
    ctx->save();
}

std::vector<LinkPtr> makeLinks(const std::vector<NodePtr> &notes, int count)
{
    std::vector<LinkPtr> links;
    QRandomGenerator rng(7);
    const int n = int(notes.size());
    for (int i = 0; i < count; ++i) {
        auto link = std::make_shared<LinkRecord>();
        const int a = int(rng.bounded(n));
        const int b = std::min(n - 1, a + 1 + int(rng.bounded(12)));
        link->srcNote = notes[std::size_t(a)].get();
        link->dstNote = notes[std::size_t(b)].get();
        if (i % 10 == 1)
            link->path = {QPointF(0, 0), QPointF(100, -60), QPointF(300, -40), QPointF(400, 0)};
        links.push_back(link);
    }
    return links;
}

// The click walk without views: the same frames, switch areas and segments.
struct RawClick
{
    struct Node
    {
        QRectF frame, inner, sw;
        bool children;
    };
    std::vector<Node> nodes;
    struct Seg
    {
        QPointF a, b;
        QVector<QPointF> path;
    };
    std::vector<Seg> segs;

    RawClick(const std::vector<NodePtr> &notes, const std::vector<LinkPtr> &links)
    {
        for (const NodePtr &n : notes)
            nodes.push_back({n->frame(), n->innerFrame(), n->switchBound().adjusted(-40, -40, 40, 40),
                             !n->childNotes().empty()});
        for (const LinkPtr &l : links) {
            Seg s{l->srcNote->innerFrame().center(), l->dstNote->innerFrame().center(), {}};
            for (const QVariant &v : l->path)
                s.path << v.toPointF();
            segs.push_back(s);
        }
    }
    int click(QPointF p, double z) const
    {
        int hits = 0;
        const double r = 15 / z;
        for (const Seg &s : segs) {
            if (!s.path.isEmpty()) {
                const QVector<QPointF> pts = polyline::G_transformPoints(s.path, QPointF(), s.b - s.a);
                if (polyline::G_rectFromPoints(pts).translated(s.a).adjusted(-r, -r, r, r).contains(p) &&
                    polyline::G_testpointInPath(pts, p - s.a, r))
                    ++hits;
                continue;
            }
            const QPointF d = s.b - s.a;
            const double len2 = d.x() * d.x() + d.y() * d.y();
            const double t = len2 > 0 ? std::clamp(((p - s.a).x() * d.x() + (p - s.a).y() * d.y()) / len2, 0.0, 1.0) : 0;
            const QPointF q = s.a + d * t;
            if (z * std::hypot(p.x() - q.x(), p.y() - q.y()) <= 15)
                ++hits;
        }
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
            if (it->children && it->sw.contains(p))
                return hits + 1;
            if (it->frame.contains(p))
                return hits + 2;
        }
        return hits;
    }
};

using benchtime::bestMs;

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QlModelTool::registerWithModel();
    QTemporaryDir dir;
    benchdb::openMainStore(dir.filePath(QStringLiteral("Corvanelles.sqlite")));
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    makeNotebook(tool.get(), 20000);

    // FirstDraw: the model load alone, then the view from initTemplate to a covered viewport.
    const double modelLoad = bestMs(3, [&] {
        MapFetchOptions o;
        MapLoadResult r = getMindMapNotesEx(tool, kTopic, o, env());
        if (r.notes.size() != 20000)
            std::printf("unexpected map size %zu\n", r.notes.size());
    });
    QWidget window;
    window.resize(1920, 1080);
    window.show();
    double firstDraw = 1e18;
    MindMapScrollView *view = nullptr;
    for (int run = 0; run < 3; ++run) {
        delete view;
        view = new MindMapScrollView(&window);
        view->setEnvironment(env());
        view->setGeometry(0, 0, 1920, 1080);
        view->setCurrTopic(kTopic);
        view->show();
        QCoreApplication::processEvents();
        QElapsedTimer t;
        t.start();
        view->initTemplate();
        QCoreApplication::processEvents(); // the selection zoom to the whole map
        MindMapTiledViewCV *tiled = view->mindmapView()->tiledView();
        tiled->delayShowTiled();
        tiled->layoutTiles(view->innerScrollView()->zoomScale());
        while (!tiled->mapLayer().layer().coversWithCurrentTiles(view->visibleCanvasRect()))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        firstDraw = std::min(firstDraw, t.nsecsElapsed() / 1e6);
    }
    std::printf("FirstDraw: initTemplate to a drawn viewport %.1f ms, model load %.1f ms, ratio "
                "%.2f (at most 1.3)\n",
                firstDraw, modelLoad, firstDraw / modelLoad);

    MindMapCanvas *canvas = view->mindmapView();
    const std::vector<NodePtr> notes = canvas->notes();
    const std::vector<LinkPtr> links = makeLinks(notes, 5000);
    canvas->setLinks(links);

    // Click: points over the map area at zoom 0.25, on nodes and between them. Points on an
    // expand switch are left out: a toggle stores the branch in the notebook, which is the
    // database's time, not the walk's.
    QRectF area;
    for (const NodePtr &n : notes)
        if (!n->parentNote())
            area |= n->allBounds();
    view->innerScrollView()->setZoomScale(0.25);
    const RawClick raw(notes, links);
    QRandomGenerator rng(11);
    std::vector<QPointF> points;
    while (points.size() < 200) {
        const QPointF p(area.left() + rng.bounded(area.width()),
                        area.top() + rng.bounded(area.height()));
        bool onSwitch = false;
        for (const RawClick::Node &n : raw.nodes)
            if (n.children && n.sw.contains(p))
                onSwitch = true;
        if (!onSwitch)
            points.push_back(p);
    }
    long sink = 0;
    const double rawMs = bestMs(3, [&] {
        for (const QPointF &p : points)
            sink += raw.click(p, 0.25);
    });
    const double clickMs = bestMs(3, [&] {
        for (const QPointF &p : points) {
            canvas->tapPoint(p, false, false);
            sink += long(canvas->tappingLinks().size());
        }
    });
    std::printf("Click: %.1f us per click, Click_raw %.1f us, ratio %.2f (at most 3)\n",
                clickMs * 1000 / double(points.size()), rawMs * 1000 / double(points.size()),
                clickMs / rawMs);

    // RubberBand: a rectangle holding 5,000 nodes, then one zoom step.
    std::vector<QRectF> frames;
    for (const NodePtr &n : notes)
        frames.push_back(n->frame());
    std::vector<QRectF> sorted = frames;
    std::sort(sorted.begin(), sorted.end(),
              [](const QRectF &a, const QRectF &b) { return a.top() < b.top(); });
    // The band over the first 5,000 nodes and over the first 4,900: a drag that changes what it
    // holds at each step, and one that holds the same nodes (as most pointer moves of a drag do).
    const auto bandOver = [&](std::size_t count) {
        return QRectF(area.left() - 10, area.top() - 10, area.width() + 20, sorted[count - 1].top() - area.top() + 5);
    };
    const QRectF bands[2] = {bandOver(5000), bandOver(4900)};
    const QRectF &band = bands[0];
    std::size_t rawCount = 0;
    int step = 0;
    // Best of many: a few milliseconds each, on a shared machine.
    const double bandRaw = bestMs(15, [&] {
        const QRectF &b = bands[step++ % 2];
        std::vector<std::pair<QPointF, int>> taken;
        for (int i = int(notes.size()) - 1; i >= 0; --i) {
            const MindMapNote *n = notes[std::size_t(i)].get();
            const QRectF r = n->groupMode() ? n->innerFrame() : n->frame();
            if (r.intersects(b))
                taken.emplace_back(r.topLeft(), i);
        }
        std::stable_sort(taken.begin(), taken.end(), [](const auto &a, const auto &b) {
            if (std::abs(a.first.x() - b.first.x()) < 500 && a.first.y() != b.first.y())
                return a.first.y() < b.first.y();
            return a.first.x() < b.first.x();
        });
        rawCount = std::max(rawCount, taken.size());
    });
    double z = 0.25;
    const auto selectAndZoom = [&](const QRectF &b) {
        canvas->selectNotesByRect(b);
        z = z == 0.25 ? 0.3 : 0.25;
        view->innerScrollView()->setZoomScale(z);
        canvas->updateZoomOfSelViewLst();
    };
    // BENCH_MINDMAP_BANDS repeats the selection alone that many times (for profiling).
    if (const int repeats = qEnvironmentVariableIntValue("BENCH_MINDMAP_BANDS"); repeats > 0)
        bestMs(repeats, [&] { selectAndZoom(bands[step++ % 2]); });
    step = 0;
    const double bandView = bestMs(15, [&] { selectAndZoom(bands[step++ % 2]); });
    const double sameView = bestMs(15, [&] { selectAndZoom(band); });
    std::printf("RubberBand: %zu nodes selected (%zu raw), changing by 100 each step %.1f ms, the same "
                "nodes again %.1f ms, RubberBand_raw %.2f ms, ratio %.2f and %.2f (at most 5)\n",
                canvas->selViewLst().size(), rawCount, bandView, sameView, bandRaw, bandView / bandRaw,
                sameView / bandRaw);
    if (sink == -1)
        std::printf("\n");
    delete view;
    QlModelTool::setMainStore(nullptr);
    return 0;
}
