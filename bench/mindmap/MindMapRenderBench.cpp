// SPDX-License-Identifier: AGPL-3.0-or-later
// Drawing mind maps in tiles: a 20,000-note map (10 % picture excerpts, 2 % of them with ink
// strokes, every seventh note with a comment) and 2,000 links (500 labelled, 200 hand-drawn),
// shown in a 1920 x 1080 viewport, each figure beside a baseline measured in the same run:
//   Tiles       the visible tiles at zoom 0.02 (plain boxes), 0.25 and 1 from a cold cache,
//               against Tiles_raw: a QGraphicsScene holding the same items (rounded rectangles,
//               connector paths, wrapped text of the same fonts and widths, pictures at
//               display size) rendering the viewport into one image
//   Pan         one screen width to the right with warm caches, against the scene redrawing
//               the viewport
//   Memory      resident growth while panning over the map at zoom 1, 20,000 notes against
//               5,000, each size in a fresh process of its own (in one process the first
//               size's pan also pays the first drawing's costs), and tiles per second with 1
//               and 3 drawing threads
#include "../db/BenchStore.h"

#include "BenchMemory.h"

#include <db/QlModelTool.h>
#include <mindmap/MediaImageLoader.h>
#include <mindmap/MindMapFetch.h>
#include <mindmap/MindMapTiledLayer.h>
#include <mindmap/NodePainter.h>
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <model/QlTopic.h>
#include <platform/foundation/ProcessMemory.h>
#include <platform/foundation/QtPoolThreads.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsPathItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>

using namespace mindmap;

namespace {

// makeNotebook stores the notes under this topic id and loadMap fetches by it, so both must use
// the same value.
const QString kTopic = QStringLiteral("BENCHMAP-0000-4000-8000-000000000002");
// In screen pixels. The map area it covers is the size divided by the zoom: at 0.25 it is 7680 x
// 4320 map units.
const QSize kViewport(1920, 1080);

// Pads the number to twelve decimal digits, so 42 ends in 000000000042. An id follows from the
// index alone, which lets a parent name its children before they are inserted.
QString nid(int n)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// Loading, tile drawing and the scene baseline share this environment, so the frames measured at
// load fit the text drawn on both sides.
MapEnvironment env()
{
    return MapEnvironment::pinned(QStringLiteral("DejaVu Sans"));
}

// Returns the MD5 of the PNG bytes in hex, the key under which the picture is stored. Notes refer
// to a picture by this key, and SceneBaseline fetches the bytes back with it. Hue and drawn number
// depend on k, so different k give different pictures.
QString storePicture(QlModelTool *tool, int k)
{
    QImage image(600, 400, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((k * 37) % 360, 90, 230));
    QPainter p(&image);
    p.setPen(QPen(Qt::black, 8));
    p.drawEllipse(QRect(40, 40, 520, 320));
    p.drawText(QRect(0, 0, 600, 400), Qt::AlignCenter, QString::number(k));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    tool->setMediaForHash(bytes, hash);
    return hash;
}

// Three random walks of 120 points. A stroke starts at x 50 to 449 and y 50 to 349 and moves by -4
// to 4 per point in both directions. The seed is the note's index, so a note gets the same ink in
// every run.
QVariantList inkStrokes(int seed)
{
    QVariantList strokes;
    QRandomGenerator rng{quint32(seed)};
    for (int s = 0; s < 3; ++s) {
        QVariantList points, weights;
        double x = 50 + rng.bounded(400), y = 50 + rng.bounded(300);
        for (int i = 0; i < 120; ++i) {
            x += rng.bounded(9) - 4;
            y += rng.bounded(9) - 4;
            points << QPointF(x, y);
            weights << 6.0;
        }
        // Points and weights are parallel lists: one weight was appended with each point, and both
        // must keep the same length.
        strokes << QVariantMap{{"points", points}, {"weights", weights}, {"color", "0.8 0 0 1"}};
    }
    return strokes;
}

// Trees of fan-out 5 under 200 roots.
void makeNotebook(QlModelTool *tool, int count)
{
    store::Context *ctx = tool->managedObjectContext();
    auto *t = dynamic_cast<QlTopic *>(ctx->insertNewObject(QStringLiteral("Topic")));
    t->setTopicid(kTopic);
    t->setTitle(QStringLiteral("Render bench"));
    QStringList pictures;
    for (int k = 0; k < 40; ++k)
        pictures << storePicture(tool, k);
    const int roots = 200;
    // Filled before any note is inserted, because a note stores the ids of its children and needs
    // them complete when its turn comes.
    QList<QStringList> children(count);
    // Notes 200 to 204 go under note 0, 205 to 209 under note 1. With 20,000 notes the last one,
    // 19999, goes under (19999 - 200) / 5 = 3959, so the notes from 3960 on are leaves. A parent's
    // index is lower than its child's, which rules out cycles.
    for (int k = roots; k < count; ++k)
        children[(k - roots) / 5] << nid(k);
    // A fixed start with one second added per note gives distinct, rising dates that are the same
    // in every run.
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    const QString text = QStringLiteral("An excerpt long enough to wrap over two or three lines "
                                        "of a node, with a few words of emphasis in it.");
    for (int i = 0; i < count; ++i) {
        auto *note = dynamic_cast<QlBookNote *>(ctx->insertNewObject(QStringLiteral("BookNote")));
        note->setPrimitiveValue(QStringLiteral("noteid"), nid(i));
        note->setPrimitiveValue(QStringLiteral("topicid"), kTopic);
        note->setPrimitiveValue(QStringLiteral("notetitle"), QStringLiteral("Note %1").arg(i));
        if (i % 10 == 3) {
            QVariantMap pic{{"paint", pictures[i % pictures.size()]}, {"size", QSizeF(600, 400)}};
            // These indexes are a subset of the picture notes: 3 and 53 get ink, 13 to 43 do not.
            // Of 20,000 notes 2,000 have a picture and 400 of those have strokes.
            if (i % 50 == 3)
                pic.insert(QStringLiteral("strokes"), inkStrokes(i));
            note->setPrimitiveValue(QStringLiteral("highlight_pic"), pic);
        } else {
            note->setPrimitiveValue(QStringLiteral("highlight_text"), text);
        }
        note->setPrimitiveValue(QStringLiteral("note_date"), base.addSecs(i));
        note->setPrimitiveValue(QStringLiteral("highlight_date"), base.addSecs(i));
        // The tree is stated here alone, as the child ids joined with a bar; no child names its
        // parent. Leaves get no value at all.
        if (!children[i].isEmpty())
            note->setPrimitiveValue(QStringLiteral("mindlinks"), children[i].join(QLatin1Char('|')));
        if (i % 7 == 0)
            note->setNotesAndUpdateMediaList(
                {QVariantMap{{"type", "TextNote"}, {"text", QStringLiteral("comment %1").arg(i)}}});
    }
    ctx->save();
}

// The links take plain pointers to the notes of the map, so the map must stay loaded as long as
// the links are drawn.
std::vector<LinkPtr> makeLinks(const MapLoadResult &map, int count)
{
    std::vector<LinkPtr> links;
    // The fixed seed gives the same links in every run for the same number of notes.
    QRandomGenerator rng(7);
    const int n = int(map.notes.size());
    for (int i = 0; i < count; ++i) {
        auto link = std::make_shared<LinkRecord>();
        // Mostly between near neighbours (as notes are linked in practice), some far.
        const int a = int(rng.bounded(n));
        // A near link ends 1 to 12 places further on in the note list, held at the last note: from
        // 19995 a step of 12 would give 20007 and becomes 19999. Starting at the last note, the
        // link ends where it began.
        const int b = (i % 10 == 0) ? int(rng.bounded(n)) : std::min(n - 1, a + 1 + int(rng.bounded(12)));
        link->srcNote = map.notes[std::size_t(a)].get();
        link->dstNote = map.notes[std::size_t(b)].get();
        if (i % 4 == 0) {
            link->hasLinkText = true;
            link->linkText = QStringLiteral("link %1").arg(i);
        }
        // Indexes 1, 11, 21 and so on. They are odd and those of the labels are multiples of 4, so
        // no link has both a label and a path. None of them is a far link either, as those have
        // indexes ending in 0.
        if (i % 10 == 1)
            link->path = {QPointF(0, 0), QPointF(100, -60), QPointF(300, -40), QPointF(400, 0)};
        links.push_back(link);
    }
    return links;
}

// The viewport as the tiled layer's owner sees it.
class Viewport final : public TiledLayerOwner
{
public:
    // In map units, not pixels. Renderer::show sets this and the zoom, and the layer reads both
    // back through the two overrides.
    QRectF visible;
    double zoom = 1;
    QRectF tiledLayerVisibleRect() const override { return visible; }
    QPointF tiledLayerDeviceScale() const override { return {zoom, zoom}; }
};

// The layer keeps the address of view. It is declared after view, so it is destroyed first, and a
// Renderer must stay where it was built.
struct Renderer
{
    Viewport view;
    std::unique_ptr<MindMapTiledLayerCV> layer;

    // Every Renderer makes its own layer, so building a new one is how a run starts without tiles.
    Renderer(const MapLoadResult &map, const std::vector<LinkPtr> &links,
             const std::shared_ptr<QlModelTool> &tool, int workers)
    {
        layer = std::make_unique<MindMapTiledLayerCV>(&view);
        layer->setEnvironment(env());
        layer->setPalette(MapPalette::forTheme(QStringLiteral("Default")));
        layer->setTool(tool);
        layer->setNotes(map.notes);
        layer->setLinks(links);
        // A fixed square of 10,000,000 map units to each side of the origin, in place of an extent
        // worked out from the notes.
        layer->layer().setBounds(QRectF(-1e7, -1e7, 2e7, 2e7));
        layer->layer().setMaxConcurrentCount(workers);
    }
    // Shows the viewport at a map point and zoom; answers the milliseconds until the drawn
    // tiles cover it.
    double show(QPointF at, double zoom)
    {
        // Must be worked out before view.zoom is overwritten. The test for no tiles is needed for
        // a first show at zoom 1, which equals the initial zoom and would otherwise not count as a
        // change.
        const bool zoomed = zoom != view.zoom || layer->layer().tiles().empty();
        view.zoom = zoom;
        view.visible = QRectF(at, QSizeF(kViewport.width() / zoom, kViewport.height() / zoom));
        QElapsedTimer t;
        t.start();
        // The owner's rectangle and zoom are set by now, as the layer asks for them. A pan at
        // unchanged zoom passes no flag and so keeps the zoom level.
        layer->layer().layoutTilesWithFlags(zoomed ? quint32(TiledLayer::DetermineZoom) : 0u);
        // Events must keep running while the tiles are awaited, in turns of up to 5 ms. The loop
        // has no time limit and ends when the viewport is covered.
        while (!layer->layer().coversWithCurrentTiles(view.visible))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return t.nsecsElapsed() / 1e6;
    }
};

// The same items in a graphics scene.
struct SceneBaseline
{
    QGraphicsScene scene;

    // All items are built here, outside any timing, so render measures drawing alone. Items added
    // later lie on top: the links over the nodes.
    explicit SceneBaseline(const MapLoadResult &map, const std::vector<LinkPtr> &links)
    {
        scene.setItemIndexMethod(QGraphicsScene::BspTreeIndex);
        const MapEnvironment e = env();
        // One pixmap per picture hash, scaled once. Later notes with the same picture reuse the
        // width taken from the first note's frame.
        QHash<QString, QPixmap> pixmaps;
        for (const NodePtr &n : map.notes) {
            const QRectF f = n->frame();
            QPainterPath box;
            box.addRoundedRect(f.adjusted(2, 2, -2, -2), 30, 30);
            auto *boxItem = scene.addPath(box, QPen(QColor(180, 180, 180), 6), QBrush(Qt::white));
            Q_UNUSED(boxItem)
            const NodeContent &c = n->content();
            auto *title = scene.addText(c.noteString, MapEnvironment::font(e.titleFontName,
                                                                          n->noteFontSize()));
            // Leaves 48 units free at each side: a frame 600 wide gives text 504 wide.
            title->setTextWidth(f.width() - 96);
            title->setPos(f.x() + 48, f.y() + 40);
            if (!c.highlightPic().isEmpty()) {
                const QString hash = c.highlightPic().value(QStringLiteral("paint")).toString();
                const double w = f.width() - 96;
                if (!pixmaps.contains(hash)) {
                    const QImage image = QImage::fromData(n->dbTool()->getMediaFromHash(hash));
                    pixmaps.insert(hash, QPixmap::fromImage(image.scaledToWidth(int(w), Qt::SmoothTransformation)));
                }
                auto *pic = scene.addPixmap(pixmaps.value(hash));
                // The picture goes below the title: 40 units above the title, the title's height,
                // and 40 more. The excerpt text further down uses the same offset.
                pic->setPos(f.x() + 48, f.y() + c.noteTextHeight + 80);
            } else if (c.highlightString.length() > 0) {
                auto *text = scene.addText(c.highlightString.string(),
                                           MapEnvironment::font(e.highlightFontName,
                                                                c.highlightFontSize0));
                text->setTextWidth(f.width() - 96);
                text->setPos(f.x() + 48, f.y() + c.noteTextHeight + 80);
            }
            // Drawn from the parent's side, so a child gets one connector. The curve starts 54
            // units right of the parent's frame and ends at the child's left edge, at mid-height
            // of both.
            for (const NodePtr &k : n->childNotes()) {
                const QRectF kf = k->frame();
                QPainterPath p(QPointF(f.right() + 54, f.center().y()));
                p.cubicTo(QPointF(f.right() + 150, f.center().y()),
                          QPointF(kf.left() - 100, kf.center().y()), QPointF(kf.left(), kf.center().y()));
                scene.addPath(p, QPen(QColor(150, 150, 150), 12));
            }
        }
        // Qt counts dash lengths in pen widths: 30 / 8 = 3.75 widths of 8 give dashes and gaps of
        // 30 units.
        QPen dashed(QColor(100, 100, 200, 128), 8);
        dashed.setDashPattern({30.0 / 8, 30.0 / 8});
        for (const LinkPtr &l : links) {
            QPainterPath p(l->srcNote->innerFrame().center());
            p.lineTo(l->dstNote->innerFrame().center());
            scene.addPath(p, dashed);
            if (l->hasLinkText) {
                auto *label = scene.addText(l->linkText, MapEnvironment::font(QStringLiteral("Helvetica"), 60));
                label->setTextWidth(400);
                // The label is 400 wide, so moving it 200 to the left centres it on the middle of
                // the line.
                label->setPos((p.pointAtPercent(0.5)) - QPointF(200, 80));
            }
        }
    }
    // Draws the same map rectangle that Renderer::show covers for these arguments. The image is
    // allocated before the clock starts; filling it is part of the time.
    double render(QPointF at, double zoom)
    {
        QImage image(kViewport, QImage::Format_ARGB32_Premultiplied);
        QElapsedTimer t;
        t.start();
        image.fill(Qt::white);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        scene.render(&p, QRectF(QPointF(), kViewport),
                     QRectF(at, QSizeF(kViewport.width() / zoom, kViewport.height() / zoom)));
        p.end();
        return t.nsecsElapsed() / 1e6;
    }
};

// The second field of statm is the number of resident pages: 25,600 pages of 4,096 bytes give 100
// MiB. Answers 0 where the file can't be read.
double residentMb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1 << 20) : 0;
}

struct PanResult
{
    double growthMb = 0;
    double tilesPerSecond = 0;
};

// Pans at zoom 1 screen by screen along the rows of the roots' area.
PanResult panOver(const MapLoadResult &map, const std::vector<LinkPtr> &links,
                  const std::shared_ptr<QlModelTool> &tool, int workers, int screens)
{
    Renderer r(map, links, tool, workers);
    QRectF area;
    // The area is the union of the bounds of the notes without a parent.
    for (const NodePtr &n : map.notes)
        if (!n->parentNote())
            area |= n->allBounds();
    // Taken after the Renderer is built, so its set-up does not count as growth. The peak is reset
    // right after, which limits it to the pan itself.
    const double before = residentMb();
    benchmem::resetPeak();
    // The counter belongs to the class, not to this layer, so the pan's share is the difference
    // between two readings.
    const long drawn0 = TiledLayer::drawnTileCount();
    QElapsedTimer t;
    t.start();
    int shown = 0;
    // Row by row in steps of one viewport, which at zoom 1 is 1920 x 1080 map units. Stops at the
    // wanted number of screens, or earlier when the area ends.
    for (double y = area.top(); y < area.bottom() && shown < screens; y += kViewport.height()) {
        for (double x = area.left(); x < area.right() && shown < screens; x += kViewport.width()) {
            r.show(QPointF(x, y), 1);
            ++shown;
        }
    }
    PanResult out;
    out.tilesPerSecond = double(TiledLayer::drawnTileCount() - drawn0) / (t.nsecsElapsed() / 1e9);
    // The highest level during the pan counts, not the level at its end, so memory freed on the
    // way is included.
    out.growthMb = benchmem::peakResidentMb() - before;
    return out;
}

MapLoadResult loadMap(const std::shared_ptr<QlModelTool> &tool)
{
    MapFetchOptions o;
    return getMindMapNotesEx(tool, kTopic, o, env());
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin when the application object is built, so this must be set
    // before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Pictures load through the application's note-media loader, whose file cache goes into a
    // private home for the run.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    // The heaps the program allows itself (two): with one per drawing thread, each would keep
    // the tiles freed in it.
    ProcessMemory::limitHeaps();
    QApplication app(argc, argv);
    // Qt's pool for its image work and the tile draws, as the application starts it.
    QtPoolThreads::start();
    QlModelTool::registerWithModel();
    installMediaImageLoader();
    // BENCH_MINDMAP_NOTES=5000 runs one size, the tile figures included (for profiling); with
    // BENCH_MINDMAP_PAN_ONLY=1 it only pans and prints the growth, for the parent's turns.
    const int onlyNotes = qEnvironmentVariableIntValue("BENCH_MINDMAP_NOTES");
    // The pan-only switch has no effect unless a note count is given too.
    const bool panOnly = onlyNotes > 0 && qEnvironmentVariableIntValue("BENCH_MINDMAP_PAN_ONLY") > 0;
    for (int count : {5000, 20000}) {
        // The variable selects one of the two sizes; any other positive number matches neither,
        // and the run ends without figures.
        if (onlyNotes > 0 && count != onlyNotes)
            continue;
        QTemporaryDir dir;
        benchdb::openMainStore(dir.filePath(QStringLiteral("Corvanelles.sqlite")));
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        makeNotebook(tool.get(), count);
        MapLoadResult map = loadMap(tool);
        const std::vector<LinkPtr> links = makeLinks(map, count / 10);
        if (panOnly) {
            // BENCH_MINDMAP_PAN_SCREENS=<n> pans further than the 60 screens of the figure.
            const int panScreens = std::max(60, qEnvironmentVariableIntValue("BENCH_MINDMAP_PAN_SCREENS"));
            // The parent process finds this line by its leading word, so the text must match what
            // childGrowth looks for.
            std::printf("pan_growth_mib %.2f\n", panOver(map, links, tool, 3, panScreens).growthMb);
            // The notes are released before the main store they were loaded from is taken away.
            // The normal path at the end of the loop keeps the same order.
            map = {};
            QlModelTool::setMainStore(nullptr);
            continue;
        }
        std::printf("Map of %d notes, %zu links\n", count, links.size());

        if (count == 20000 || onlyNotes > 0) {
            // The scene lives in this block alone and is gone before the pans below measure
            // memory.
            SceneBaseline baseline(map, links);
            MindMapNote *first = nullptr;
            for (const NodePtr &n : map.notes)
                if (!n->parentNote()) {
                    first = n.get();
                    break;
                }
            const QPointF centre = first->frame().center();
            struct Zoom
            {
                double zoom;
                double goal;
            };
            for (const Zoom z : {Zoom{0.02, 1.0}, Zoom{0.25, 1.5}, Zoom{1, 1.5}}) {
                // Puts the centre of the first root 200 pixels from the left edge and at
                // mid-height, whatever the zoom. At 0.25 that is 800 map units to the left and 540
                // / 0.25 = 2160 up.
                const QPointF at = centre - QPointF(200 / z.zoom, kViewport.height() / 2 / z.zoom);
                double tiles = 1e18, raw = 1e18;
                for (int run = 0; run < 3; ++run) {
                    // Cold: no text laid out by an earlier run either.
                    clearLaidOutText();
                    // The layer is new in every run, while the scene is kept. The best of three
                    // runs counts on both sides.
                    Renderer r(map, links, tool, 3);
                    tiles = std::min(tiles, r.show(at, z.zoom));
                    raw = std::min(raw, baseline.render(at, z.zoom));
                }
                std::printf("Tiles at zoom %.2f, cold: %.1f ms, Tiles_raw %.1f ms, ratio %.2f "
                            "(at most %.1f)\n",
                            z.zoom, tiles, raw, tiles / raw, z.goal);
                if (z.zoom == 1) {
                    Renderer r(map, links, tool, 3);
                    // This first screen is not timed: it fills the caches, so the steps below
                    // measure a warm pan.
                    r.show(at, 1);
                    // Each step shows the next screen to the right; the scene redraws the
                    // same screen.
                    double pan = 0, redraw = 0;
                    QPointF p = at;
                    for (int run = 0; run < 3; ++run) {
                        p += QPointF(kViewport.width(), 0);
                        pan += r.show(p, 1);
                        redraw += baseline.render(p, 1);
                    }
                    // The times are averages of three steps. The ratio can use the sums, since the
                    // divisor cancels out.
                    std::printf("Pan one screen width, warm: %.1f ms, scene redraw %.1f ms, "
                                "ratio %.2f (at most 0.5)\n",
                                pan / 3, redraw / 3, pan / redraw);
                }
            }
        }
        const int screens = 60;
        const PanResult one = panOver(map, links, tool, 1, screens);
        const PanResult three = panOver(map, links, tool, 3, screens);
        // The growth comes from the pan with three threads, which runs after the one with a single
        // thread in the same process.
        std::printf("Pan over %d screens at zoom 1 (%d notes): resident growth %.1f MiB; %.0f "
                    "tiles/s with 1 thread, %.0f with 3\n",
                    screens, count, three.growthMb, one.tilesPerSecond, three.tilesPerSecond);
        map = {};
        QlModelTool::setMainStore(nullptr);
    }
    // Also what ends a child process: without this return, children would start children of their
    // own.
    if (onlyNotes > 0)
        return 0;
    // The growth of each size in fresh processes, in turns, three turns each: the same history
    // before each pan.
    const auto childGrowth = [&](int notes) {
        QProcess child;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        // With both variables set, the child loads one size, pans and prints its growth.
        e.insert(QStringLiteral("BENCH_MINDMAP_NOTES"), QString::number(notes));
        e.insert(QStringLiteral("BENCH_MINDMAP_PAN_ONLY"), QStringLiteral("1"));
        child.setProcessEnvironment(e);
        child.start(QCoreApplication::applicationFilePath(), {});
        // No time limit, because a child builds its whole notebook first and may take longer than
        // the default 30 seconds.
        child.waitForFinished(-1);
        for (const QByteArray &line : child.readAllStandardOutput().split('\n'))
            if (line.startsWith("pan_growth_mib "))
                return line.mid(15).toDouble();
        // A child that printed no figure counts as zero growth.
        return 0.0;
    };
    std::vector<double> small, large;
    for (int turn = 0; turn < 3; ++turn) {
        small.push_back(childGrowth(5000));
        large.push_back(childGrowth(20000));
    }
    // Sorted so that index 1 is the median: 12, 30 and 14 give 14.
    std::sort(small.begin(), small.end());
    std::sort(large.begin(), large.end());
    // Both growths are raised to at least 1 MiB before dividing, which avoids a division by zero
    // and ratios made of noise: 0.2 against 0.8 gives 1.00, not 4.
    std::printf("Resident growth while panning 60 screens, each size in a fresh process (median of 3): "
                "5,000 notes %.1f MiB, 20,000 notes %.1f MiB, ratio %.2f (at most 1.5)\n",
                small[1], large[1], std::max(1.0, large[1]) / std::max(1.0, small[1]));
    return 0;
}
