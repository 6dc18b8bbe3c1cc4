// SPDX-License-Identifier: AGPL-3.0-or-later
// Drawing maps: the tree walk's culling, tiles against the whole map, the tile loop's root
// culling, drawing on several threads while the map thread edits, and screenshots of the
// node kinds (written only when CORVANELLE_SCREENSHOTS names a folder).
#include "MapFixture.h"

#include <db/NoteMediaImageLoader.h>
#include <db/QlModelTool.h>
#include <mindmap/LinkLines.h>
#include <mindmap/MediaImageLoader.h>
#include <mindmap/MapEventPass.h>
#include <mindmap/MindMapBuilder.h>
#include <mindmap/MindMapThumbnail.h>
#include <mindmap/MindMapTiledLayer.h>
#include <mindmap/NodePainter_p.h>
#include <mindmap/TreeDrawer.h>
#include <pageview/PageEditHosts.h>
#include <model/QlBookNote.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

using namespace mindmap;

namespace maptest {
namespace {

class NullOwner final : public TiledLayerOwner
{
public:
    QRectF tiledLayerVisibleRect() const override { return {}; }
    QPointF tiledLayerDeviceScale() const override { return {1, 1}; }
};

QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void saveShot(const QImage &image, const QString &name)
{
    const QString folder = qEnvironmentVariable("CORVANELLE_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

class RenderTest : public MapFixture
{
protected:
    // Pictures come through the note-media loader the application installs.
    void SetUp() override
    {
        MapFixture::SetUp();
        installMediaImageLoader();
    }
    void TearDown() override
    {
        NoteMediaImageLoader::install(nullptr);
        MapFixture::TearDown();
    }

    // A picture in the store, by its MD5.
    QString addPicture(const QColor &color, QSize size = QSize(300, 200))
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(color);
        QPainter p(&image);
        p.setPen(QPen(Qt::black, 6));
        p.drawEllipse(QRect(QPoint(20, 20), size - QSize(40, 40)));
        p.end();
        const QByteArray bytes = pngOf(image);
        const QString hash =
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
        tool()->setMediaForHash(bytes, hash);
        return hash;
    }

    // Nodes of every kind in one tree: a titled root, excerpt text, a picture excerpt, text
    // comments, a link comment, a draft, a collapsed node, a question node and a group.
    MapLoadResult buildKinds()
    {
        const QString pic = addPicture(QColor(120, 180, 230));
        QStringList kids;
        for (int i = 2; i <= 9; ++i)
            kids << nid(i);
        addNote(1, {{"notetitle", "Mind map"}, {"mindlinks", kids.join('|')}});
        addNote(2, {{"notetitle", "Excerpt"},
                    {"highlight_text", "An excerpt long enough to wrap over two lines of a node "
                                       "with **emphasis** in it."},
                    {"startpage", 12},
                    {"startpos", "10.0,20.0"}});
        addNote(3, {{"highlight_pic", QVariantMap{{"paint", pic}, {"size", QSizeF(300, 200)}}}});
        QlBookNote *c = addNote(4, {{"notetitle", "Comments"}});
        c->setNotesAndUpdateMediaList(
            {QVariantMap{{"type", "TextNote"}, {"text", "A first comment"}},
             QVariantMap{{"type", "TextNote"}, {"text", "A second, longer comment that wraps "
                                                        "onto a second line of the node."}}});
        addNote(5, {{"notetitle", "Draft"}, {"zindex", 134217728}});
        addNote(6, {{"notetitle", "Folded"}, {"mindclose", true}, {"mindlinks", nid(10)}});
        addNote(7, {{"highlight_text", "No title here"}});
        QlBookNote *g = addNote(8, {{"notetitle", "Group"}, {"mindlinks", nid(11) + "|" + nid(12)}});
        g->setGroupMode(true);
        addNote(9, {{"notetitle", "Coloured"}, {"highlight_style", "quills-annotation23"}});
        addNote(10, {{"notetitle", "Hidden child"}});
        addNote(11, {{"notetitle", "Member one"}});
        addNote(12, {{"notetitle", "Member two"}});
        for (int i = 1; i <= 12; ++i)
            note(i)->setValueForKey(QStringLiteral("mindpos"), QVariant());
        save();
        QList<QlBookNote *> notes;
        for (int i = 1; i <= 12; ++i)
            notes << note(i);
        MapBuildOptions options;
        options.editable = true;
        options.parallel = false;
        return getMindMapNotesFromBookNotesEx2(tool(), notes, options, env());
    }

    static MindMapNote *rootOf(const MapLoadResult &r)
    {
        for (const NodePtr &n : r.notes)
            if (!n->parentNote())
                return n.get();
        return nullptr;
    }

    // The map drawn into an image at a zoom, whole or tile by tile.
    QImage render(MindMapTiledLayerCV &layer, const QRectF &area, double zoom, double tile)
    {
        QImage image(QSize(int(area.width() * zoom), int(area.height() * zoom)),
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        if (tile <= 0) {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(zoom, zoom);
            p.translate(-area.topLeft());
            layer.drawInContext(p, area, 0, false);
            return image;
        }
        for (double y = area.top(); y < area.bottom(); y += tile)
            for (double x = area.left(); x < area.right(); x += tile) {
                QImage piece(int(tile * zoom), int(tile * zoom), QImage::Format_ARGB32_Premultiplied);
                piece.fill(Qt::transparent);
                {
                    QPainter p(&piece);
                    p.setRenderHint(QPainter::Antialiasing);
                    p.scale(zoom, zoom);
                    p.translate(-x, -y);
                    layer.drawInContext(p, QRectF(x, y, tile, tile), 0, false);
                }
                QPainter out(&image);
                out.drawImage(QPointF((x - area.left()) * zoom, (y - area.top()) * zoom), piece);
            }
        return image;
    }

    static std::shared_ptr<LinkRecord> linkBetween(MindMapNote *a, MindMapNote *b,
                                                   const QString &text, QVariantList path = {})
    {
        auto link = std::make_shared<LinkRecord>();
        link->srcNote = a;
        link->dstNote = b;
        link->hasLinkText = !text.isEmpty();
        link->linkText = text;
        link->path = std::move(path);
        return link;
    }

    NullOwner m_owner;
};

TEST_F(RenderTest, TreeWalkCullsToTheClipBox)
{
    MapLoadResult r = buildKinds();
    MindMapNote *root = rootOf(r);
    ASSERT_NE(root, nullptr);
    const MapPalette palette = MapPalette::forTheme(QStringLiteral("Default"));
    const MapEnvironment e = env();
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    DrawParams p;
    p.painter = &painter;
    p.palette = &palette;
    p.env = &e;
    p.tool = tool().get();

    struct Case
    {
        const char *name;
        QRectF clip;
        int minDrawn, maxDrawn;
        bool connectors;
    };
    const QRectF all = root->allBounds();
    const QRectF f = root->frame();
    const Case cases[] = {
        {"far away", all.translated(all.width() * 3, 0), 0, 0, false},
        {"root only", QRectF(f.x() + 10, f.y() + 10, 20, 20), 1, 1, true},
        // Twelve notes; the folded node's child is not drawn.
        {"everything", all.adjusted(-100, -100, 100, 100), 11, 11, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        p.clip = c.clip;
        TreeDrawStats stats;
        drawTree(root->drawState(), p, &stats);
        EXPECT_GE(stats.nodesDrawn, c.minDrawn);
        EXPECT_LE(stats.nodesDrawn, c.maxDrawn);
        EXPECT_EQ(stats.connectorSetsBuilt > 0, c.connectors);
    }
}

// A whole map drawn on the main thread serves pending work between its nodes once its time
// is up, and the pass leaves the picture as it would be without it. A map dropped in the
// middle of the drawing (its nodes freed by a timer) does not pull the states being drawn
// from under the walk.
TEST_F(RenderTest, ALongDrawingServesPendingWorkBetweenNodes)
{
    MapLoadResult r = buildKinds();
    MindMapNote *root = rootOf(r);
    ASSERT_NE(root, nullptr);
    const MapPalette palette = MapPalette::forTheme(QStringLiteral("Default"));
    const MapEnvironment e = env();
    const QRectF all = root->allBounds();
    auto draw = [&](const std::shared_ptr<const NodeDrawState> &state, MapEventPass *pass) {
        QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.scale(256 / all.width(), 256 / all.height());
        painter.translate(-all.topLeft());
        DrawParams p;
        p.painter = &painter;
        p.palette = &palette;
        p.env = &e;
        p.tool = tool().get();
        p.sync = true;
        p.eventPass = pass;
        drawTree(state, p);
        return image;
    };
    const QImage plain = draw(root->drawState(), nullptr);
    int served = 0;
    QTimer::singleShot(0, [&] { ++served; });
    MapEventPass pass(-1);
    EXPECT_EQ(draw(root->drawState(), &pass), plain);
    EXPECT_EQ(served, 1);
    EXPECT_GE(pass.passes(), 11);

    std::shared_ptr<const NodeDrawState> rootState = root->drawState();
    QTimer::singleShot(0, [&] { r.notes.clear(); });
    MapEventPass dropping(-1);
    draw(rootState, &dropping);
    EXPECT_TRUE(r.notes.empty());
}

TEST_F(RenderTest, CollapsedAndHiddenChildrenAreNotWalked)
{
    NodePtr root = box(300, 100), a = box(300, 100), b = box(300, 100), c = box(300, 100);
    root->setFrame(QRectF(0, 0, 300, 100));
    a->setChildNotes({c});
    root->setChildNotes({a, b});
    NodeFlags hidden = b->flags();
    hidden.hidden = true;
    b->setFlags(hidden);
    root->publishPending();
    const MapPalette palette = MapPalette::forTheme(QStringLiteral("Default"));
    const MapEnvironment e = env();
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    DrawParams p;
    p.painter = &painter;
    p.palette = &palette;
    p.env = &e;
    TreeDrawStats stats;
    drawTree(root->drawState(), p, &stats);
    EXPECT_EQ(stats.nodesDrawn, 3); // root, a and c; b is hidden
    a->setExpandSwitch(false);
    stats = {};
    drawTree(root->drawState(), p, &stats);
    EXPECT_EQ(stats.nodesDrawn, 2); // the folded node draws itself only
    // The tile being drawn was cancelled: the walk stops before the next node.
    Tile cancelled;
    cancelled.cancelDraw();
    p.tile = &cancelled;
    stats = {};
    drawTree(root->drawState(), p, &stats);
    EXPECT_EQ(stats.nodesDrawn, 0);
}

// A root whose subtree box lies 25 outside a tile is drawn into it, one 26 outside is not.
TEST_F(RenderTest, TileLoopCullsRootsBy25)
{
    NodePtr root = box(300, 100);
    root->setFrame(QRectF(1000, 1000, 300, 100));
    NodePtr parented = box(300, 100), child = box(200, 80);
    parented->setFrame(QRectF(5000, 5000, 300, 100));
    parented->setChildNotes({child});
    MindMapTiledLayerCV layer(&m_owner);
    layer.setPalette(MapPalette::forTheme(QStringLiteral("Default")));
    layer.setEnvironment(env());
    layer.setNotes({root, parented, child});
    const QRectF b = root->allBounds();
    ASSERT_EQ(b, QRectF(1000, 1000, 350, 100));
    struct Case
    {
        const char *name;
        QRectF tile;
        long drawn;
    };
    const Case cases[] = {
        {"25 to the left", QRectF(b.left() - 25 - 512, 1000, 512, 512), 1},
        {"24 above", QRectF(1000, b.top() - 24 - 512, 512, 512), 1},
        {"26 to the left", QRectF(b.left() - 26 - 512, 1000, 512, 512), 0},
        {"25 below", QRectF(1000, b.bottom() + 25, 512, 512), 1},
        {"26 below", QRectF(1000, b.bottom() + 26, 512, 512), 0},
        {"child's own place: only its root draws it", child->frame(), 1},
    };
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QPainter p(&image);
        const long before = layer.treesDrawn();
        layer.drawInContext(p, c.tile, kInHouseTile, false);
        EXPECT_EQ(layer.treesDrawn() - before, c.drawn);
    }
    // A hidden root draws nothing.
    NodeFlags f = root->flags();
    f.hidden = true;
    root->setFlags(f);
    layer.publishScene();
    QPainter p(&image);
    const long before = layer.treesDrawn();
    layer.drawInContext(p, b, kInHouseTile, false);
    EXPECT_EQ(layer.treesDrawn(), before);
    // Shown again, it is not drawn into a tile whose draw was cancelled.
    f.hidden = false;
    root->setFlags(f);
    layer.publishScene();
    Tile cancelled;
    cancelled.cancelDraw();
    layer.drawInContext(p, b, kInHouseTile, false, &cancelled);
    EXPECT_EQ(layer.treesDrawn(), before);
    layer.drawInContext(p, b, kInHouseTile, false);
    EXPECT_EQ(layer.treesDrawn(), before + 1);
}

// The map's handwriting is drawn once per tile: right after the background when it lies under
// the nodes (a node then covers it), after the trees otherwise (it shows over the node).
TEST_F(RenderTest, SketchUnderOrOverTheNodes)
{
    NodePtr root = box(400, 200);
    root->setFrame(QRectF(0, 0, 400, 200));
    ink::InkStroke stroke;
    stroke.color = QColor(255, 0, 0);
    for (int x = -100; x <= 500; x += 10) {
        ink::InkPoint pt;
        pt.location = QPointF(x, 100);
        pt.size = QSizeF(40, 40);
        stroke.points << pt;
    }
    auto drawing = std::make_shared<ink::InkDrawing>(QVector<ink::InkStroke>{stroke});
    MindMapTiledLayerCV layer(&m_owner);
    layer.setPalette(MapPalette::forTheme(QStringLiteral("Default")));
    layer.setEnvironment(env());
    layer.setNotes({root});
    layer.setDrawing(drawing);
    for (bool bottom : {true, false}) {
        SCOPED_TRACE(bottom ? "under" : "over");
        layer.setMindmapBottom(bottom);
        QImage image(512, 512, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        const long before = layer.sketchesDrawn();
        {
            QPainter p(&image);
            p.translate(150, 150);
            layer.drawInContext(p, QRectF(-150, -150, 512, 512), kInHouseTile, false);
        }
        EXPECT_EQ(layer.sketchesDrawn() - before, 1);
        const QColor inside = image.pixelColor(150 + 200, 150 + 100);  // on the node
        const QColor outside = image.pixelColor(150 - 80, 150 + 100); // beside it
        EXPECT_GT(outside.red(), 200);
        EXPECT_LT(outside.green(), 80);
        if (bottom)
            EXPECT_GT(inside.green(), 150) << "the node covers the sketch";
        else
            EXPECT_LT(inside.green(), 80) << "the sketch covers the node";
    }
}

// The layer keeps the list of nodes with handwriting across tiles; handwriting given to a node
// afterwards, or moved with it, shows in the next tile all the same.
TEST_F(RenderTest, NodeSketchFollowsPublishedSnapshots)
{
    NodePtr root = box(400, 200);
    root->setFrame(QRectF(0, 0, 400, 200));
    ink::InkStroke stroke;
    stroke.color = QColor(255, 0, 0);
    for (int x = 290; x <= 350; x += 10) {
        ink::InkPoint pt;
        pt.location = QPointF(x, 100);
        pt.size = QSizeF(40, 40);
        stroke.points << pt;
    }
    MindMapTiledLayerCV layer(&m_owner);
    layer.setPalette(MapPalette::forTheme(QStringLiteral("Default")));
    layer.setEnvironment(env());
    layer.setNotes({root});
    auto redAt = [&](QPointF at) {
        QImage image(512, 512, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            QPainter p(&image);
            p.translate(150, 150);
            layer.drawInContext(p, QRectF(-150, -150, 512, 512), kInHouseTile, false);
        }
        const QColor c = image.pixelColor((at + QPointF(150, 150)).toPoint());
        return c.red() > 200 && c.green() < 80;
    };
    EXPECT_FALSE(redAt(QPointF(320, 100)));
    root->setDrawingObj(std::make_shared<ink::InkDrawing>(QVector<ink::InkStroke>{stroke}));
    EXPECT_TRUE(redAt(QPointF(320, 100))) << "the new handwriting";
    root->setFrame(QRectF(-200, 0, 400, 200));
    EXPECT_TRUE(redAt(QPointF(120, 100))) << "moved with its node";
    EXPECT_FALSE(redAt(QPointF(320, 100)));
}

// The same map drawn in 256-unit tiles and drawn whole agree but for antialiasing at seams:
// a connector, a label or a shadow cut at a tile edge would leave a visible gap.
TEST_F(RenderTest, TilesMatchTheWholeMap)
{
    MapLoadResult r = buildKinds();
    MindMapNote *root = rootOf(r);
    ASSERT_NE(root, nullptr);
    auto link = linkBetween(r.notes[1].get(), r.notes[3].get(), QStringLiteral("see also"));
    auto curved = linkBetween(r.notes[2].get(), r.notes[6].get(), QStringLiteral("curved"),
                              {QPointF(0, 0), QPointF(100, -80), QPointF(250, -60), QPointF(400, 0)});
    MindMapTiledLayerCV layer(&m_owner);
    layer.setPalette(MapPalette::forTheme(QStringLiteral("Default")));
    layer.setEnvironment(env());
    layer.setTool(tool());
    layer.setNotes(r.notes);
    layer.setLinks({link, curved});
    const QRectF area = root->allBounds().adjusted(-200, -200, 200, 200);
    const double zoom = 0.25;
    const QImage whole = render(layer, area, zoom, 0);
    const QImage tiled = render(layer, area, zoom, 256);
    saveShot(whole, QStringLiteral("kinds-whole"));
    saveShot(tiled, QStringLiteral("kinds-tiled"));
    ASSERT_EQ(whole.size(), tiled.size());
    long off = 0;
    double total = 0;
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x) {
            const QRgb a = whole.pixel(x, y), b = tiled.pixel(x, y);
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            total += d;
            if (d > 48)
                ++off;
        }
    const double pixels = double(whole.width()) * whole.height();
    EXPECT_LT(off, pixels * 0.002) << "pixels that differ clearly";
    EXPECT_LT(total / pixels, 1.0) << "mean difference per pixel";
}

// Laid-out text is kept per drawing thread: a map drawn again from kept layouts matches the
// freshly laid-out drawing pixel for pixel and lays nothing out again; a changed excerpt is
// laid out anew and draws like a fresh drawing of the new text.
TEST_F(RenderTest, KeptTextLayoutsDrawLikeFreshOnes)
{
    MapLoadResult r = buildKinds();
    MindMapNote *root = rootOf(r);
    ASSERT_NE(root, nullptr);
    MindMapTiledLayerCV layer(&m_owner);
    layer.setPalette(MapPalette::forTheme(QStringLiteral("Default")));
    layer.setEnvironment(env());
    layer.setTool(tool());
    layer.setNotes(r.notes);
    const QRectF area = root->allBounds().adjusted(-50, -50, 50, 50);

    clearLaidOutText();
    const qint64 made0 = laidOutTextMadeOnThisThread();
    const QImage fresh = render(layer, area, 0.5, 0);
    const qint64 made1 = laidOutTextMadeOnThisThread();
    EXPECT_GT(made1, made0);
    const QImage kept = render(layer, area, 0.5, 0);
    EXPECT_EQ(laidOutTextMadeOnThisThread(), made1) << "every text came from the kept layouts";
    EXPECT_TRUE(kept == fresh);
    // Tiles at a seam through the nodes reuse the layouts of the whole drawing.
    render(layer, area, 0.5, 300);
    EXPECT_EQ(laidOutTextMadeOnThisThread(), made1);

    note(7)->setValueForKey(QStringLiteral("highlight_text"),
                            QStringLiteral("Quite another excerpt"));
    for (const NodePtr &n : r.notes)
        if (n->noteid() == nid(7))
            n->refresh();
    root->layoutChildren();
    layer.setNotes(r.notes);
    const QImage changed = render(layer, area, 0.5, 0);
    EXPECT_GT(laidOutTextMadeOnThisThread(), made1) << "the new text was laid out";
    clearLaidOutText();
    const QImage changedFresh = render(layer, area, 0.5, 0);
    EXPECT_TRUE(changed == changedFresh);
    EXPECT_FALSE(changed == fresh);
}

// A plain text comment keeps no measured entry: the node draws it, and the comments after it,
// as it draws them with the entry its measuring makes (its text, its area's height, the
// comment font), and its part is found at its area. Wrapped texts, a hidden comment before,
// a rich comment of the same text, a drawing between.
TEST_F(RenderTest, PlainTextCommentsDrawAndHitAsWithTheirEntries)
{
    const QVariantMap longText{{"type", "TextNote"},
                               {"text", "A longer comment that wraps over several lines of the "
                                        "node, so that what follows it moves down."}};
    struct Case
    {
        const char *name;
        QVariantList comments;
    };
    const Case cases[] = {
        {"one", {QVariantMap{{"type", "TextNote"}, {"text", "A first comment"}}}},
        {"wrapped, then another", {longText, QVariantMap{{"type", "TextNote"}, {"text", "after"}}}},
        {"hidden before",
         {QVariantMap{{"type", "TextNote"}, {"text", "summed up"}, {"summary", true}}, longText,
          QVariantMap{{"type", "TextNote"}, {"text", "last"}}}},
        {"rich of the same text",
         {QVariantMap{{"type", "TextNote"}, {"text", "same"}},
          QVariantMap{{"type", "HtmlNote"}, {"text", "same"}, {"htmlSize", QSizeF(400, 100)}},
          longText}},
        {"drawing between",
         {longText, QVariantMap{{"type", "PaintNote"}, {"size", QSizeF(200, 80)}},
          QVariantMap{{"type", "TextNote"}, {"text", "below the drawing"}}}},
    };
    int n = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QlBookNote *note = addNote(n++, {{"notetitle", "Comments"}});
        note->setNotes(c.comments);
        NodePtr node = MindMapNote::create(tool(), env());
        node->setFrame(QRectF(0, 0, 496, 100));
        node->setNote(note);
        const NodeContent &content = node->content();
        const double fontSize = node->subnoteFontSize() * node->fontScale();

        // The content as measured with every text comment's entry kept.
        auto withEntries = std::make_shared<NodeContent>(content);
        for (qsizetype k = 0; k < c.comments.size(); ++k) {
            const QVariantMap e = c.comments.at(k).toMap();
            const QString text = e.value("text").toString();
            if (e.value("type") != QLatin1String("TextNote") || e.value("summary").toBool() ||
                withEntries->heightMap.contains(text))
                continue;
            CommentEntry entry;
            entry.height = content.subRectArr.at(size_t(k)).height();
            entry.fontSize = fontSize;
            entry.attrString = AttributedString(text);
            entry.hasAttrString = true;
            withEntries->heightMap.insert(text, entry);
        }
        auto state = std::make_shared<NodeDrawState>(*node->drawState());
        state->content = withEntries;
        auto cell = std::make_shared<DrawCell>();
        cell->store(state);

        const QRectF area = node->frame().adjusted(-20, -20, 20, 20);
        auto draw = [&](const std::shared_ptr<const DrawCell> &root) {
            QImage image(area.size().toSize(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter p(&image);
            p.translate(-area.topLeft());
            drawTreeStill(&p, root, area, env(), tool().get(), nullptr);
            return image;
        };
        // A first drawing of a text may differ from the next ones in what the painter keeps of
        // it; both are drawn once first.
        draw(node->drawCell());
        draw(cell);
        EXPECT_TRUE(draw(node->drawCell()) == draw(cell));

        for (qsizetype k = 0; k < c.comments.size(); ++k) {
            const QVariantMap e = c.comments.at(k).toMap();
            if (e.value("type") != QLatin1String("TextNote") || e.value("summary").toBool())
                continue;
            const NodeLabel label = node->labelOfSubIndex(3 + int(k));
            EXPECT_TRUE(label.valid) << k;
            EXPECT_EQ(label.text, e.value("text").toString());
            EXPECT_EQ(label.rect, content.subRectArr.at(size_t(k)).translated(node->frame().topLeft()));
            EXPECT_DOUBLE_EQ(label.font.pointSizeF(),
                             MapEnvironment::font(env().commentFontName, fontSize).pointSizeF());
        }
    }
}

// Every thread of the pool may draw a tile, and each keeps the texts and link labels it laid
// out: together they stay within one budget however many threads draw, while a thread still
// draws its latest ones from what it kept.
TEST_F(RenderTest, KeptTextLayoutsShareOneBudgetAcrossThreads)
{
    const MapPalette palette = MapPalette::forTheme(QStringLiteral("Default"));
    using Draw = std::function<void(QPainter &, const QString &)>;
    const struct
    {
        const char *what;
        int count; // far more than the budget in all: each text some 60 characters
        Draw draw;
    } cases[] = {
        {"node texts", 2000,
         [](QPainter &g, const QString &text) {
             drawPlainText(g, text, QFont(QStringLiteral("DejaVu Sans"), 12), Qt::black,
                           QRectF(0, 0, 200, 200));
         }},
        {"link labels", 4000,
         [&palette](QPainter &g, const QString &text) {
             LinkSnapshot links;
             links.items.push_back(straightLinkGeometry(QPointF(0, 100), QPointF(400, 100),
                                                        QRectF(350, 80, 100, 40), text, 80));
             links.items.back().color = Qt::black;
             drawLinks(g, links, QRectF(), palette);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // What threads of earlier cases still keep stays until they draw again: counted apart.
        const qint64 before = laidOutTextBytes();
        constexpr int kThreads = 8;
        std::atomic<int> drawn{0};
        std::atomic<bool> release{false};
        std::atomic<int> keptLatest{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                QImage image(500, 200, QImage::Format_ARGB32_Premultiplied);
                QPainter g(&image);
                const auto text = [t](int i) {
                    return QStringLiteral("Thread %1 draws text %2 of a sentence long enough to wrap")
                        .arg(t)
                        .arg(i);
                };
                for (int i = 0; i < c.count; ++i)
                    c.draw(g, text(i));
                const qint64 made = laidOutTextMadeOnThisThread();
                for (int i = c.count - 3; i < c.count; ++i)
                    c.draw(g, text(i));
                if (laidOutTextMadeOnThisThread() == made)
                    ++keptLatest;
                ++drawn;
                // Held until the figure is read: a thread's kept layouts go when it ends.
                while (!release)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            });
        }
        while (drawn < kThreads)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const qint64 held = laidOutTextBytes() - before;
        release = true;
        for (std::thread &t : threads)
            t.join();
        // A thread that drew while fewer held some kept a larger share until it drew again:
        // the shares of 1, 1/2, ... 1/8 of the budget at the most.
        EXPECT_LE(held, kLaidOutTextBudget * 272 / 100) << "all threads' kept layouts together";
        EXPECT_GT(held, 0);
        EXPECT_EQ(keptLatest.load(), kThreads) << "each thread drew its latest from what it kept";
        EXPECT_EQ(laidOutTextBytes(), before) << "the threads' kept layouts went with them";
    }
}

// Lines between nodes cross tile seams: a level labelled link (its centre-to-centre box has no
// height) and a hand-drawn labelled one; arrowheads, dashes and labels come out whole.
TEST_F(RenderTest, LinksAcrossTileSeams)
{
    const QString text = QStringLiteral("Level link with a label");
    addNote(1, {{"notetitle", "Source"}});
    addNote(2, {{"notetitle", "Destination"}});
    addNote(3, {{"notetitle", "Curve from"}});
    addNote(4, {{"notetitle", "Curve to"}});
    save();
    MapBuildOptions options;
    options.parallel = false;
    MapLoadResult r = getMindMapNotesFromBookNotesEx2(tool(), {note(1), note(2), note(3), note(4)},
                                                      options, env());
    ASSERT_EQ(r.notes.size(), 4u);
    const QPointF at[] = {{0, 0}, {1700, 0}, {0, 1000}, {1700, 1100}};
    for (int i = 0; i < 4; ++i) {
        QRectF f = r.notes[std::size_t(i)]->frame();
        f.moveTopLeft(at[i]);
        r.notes[std::size_t(i)]->setFrame(f);
    }
    auto level = linkBetween(r.notes[0].get(), r.notes[1].get(), text);
    auto curved =
        linkBetween(r.notes[2].get(), r.notes[3].get(), QStringLiteral("curved label"),
                    {QPointF(0, 0), QPointF(300, -250), QPointF(900, -250), QPointF(1400, 0)});
    // A slanted unlabelled line crosses many tiles: each tile strokes only its own part, and
    // the dashes must run on where the tile before left them.
    auto slanted = linkBetween(r.notes[0].get(), r.notes[3].get(), QString());
    MindMapTiledLayerCV layer(&m_owner);
    layer.setPalette(MapPalette::forTheme(QStringLiteral("Default")));
    layer.setEnvironment(env());
    layer.setNotes(r.notes);
    layer.setLinks({level, curved, slanted});
    const QRectF area(-100, -300, 2600, 1700);
    const QImage whole = render(layer, area, 0.25, 0);
    const QImage tiled = render(layer, area, 0.25, 256);
    saveShot(tiled, QStringLiteral("links-across-seams"));
    long off = 0;
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x) {
            const QRgb a = whole.pixel(x, y), b = tiled.pixel(x, y);
            if (std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                          std::abs(qBlue(a) - qBlue(b))}) > 48)
                ++off;
        }
    // Glyph and dash edges antialias a little differently at a seam; a cut-off label or
    // arrowhead would differ in thousands of pixels.
    EXPECT_LT(off, long(whole.width()) * whole.height() / 1000) << "pixels cut off at seams";
}

// Three drawing threads draw tiles while the map thread refreshes, folds, edits and swaps the
// scene: nothing they read is written under them.
TEST_F(RenderTest, ThreeDrawingThreadsWhileTheMapThreadEdits)
{
    MapLoadResult r = buildKinds();
    MindMapNote *root = rootOf(r);
    ASSERT_NE(root, nullptr);
    MindMapTiledLayerCV layer(&m_owner);
    layer.setPalette(MapPalette::forTheme(QStringLiteral("Default")));
    layer.setEnvironment(env());
    layer.setNotes(r.notes);
    const QRectF area = root->allBounds();
    std::atomic<bool> stop{false};
    std::atomic<long> tiles{0};
    auto drawer = [&](int seed) {
        QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
        int i = seed;
        while (!stop.load()) {
            const double x = area.left() + (i * 397) % int(std::max(1.0, area.width()));
            const double y = area.top() + (i * 211) % int(std::max(1.0, area.height()));
            QPainter p(&image);
            p.scale(0.25, 0.25);
            p.translate(-x, -y);
            layer.drawInContext(p, QRectF(x, y, 512, 512), kInHouseTile, false);
            ++tiles;
            ++i;
        }
    };
    std::thread t1(drawer, 1), t2(drawer, 2), t3(drawer, 3);
    for (int round = 0; round < 30; ++round) {
        MindMapNote *n = r.notes[std::size_t(1 + round % 8)].get();
        n->refresh();
        n->setExpandSwitch(round % 2 == 0);
        if (round % 5 == 0) {
            NodePtr extra = box(200, 80);
            n->addChild(extra);
            r.notes.push_back(extra);
        }
        root->layoutChildren();
        layer.setNotes(r.notes);
    }
    while (tiles.load() < 30)
        std::this_thread::yield();
    stop = true;
    t1.join();
    t2.join();
    t3.join();
    EXPECT_GE(tiles.load(), 30);
}

// Screenshots of what must be seen: every layout mode, both themes, level-of-detail boxes and
// dimmed nodes.
TEST_F(RenderTest, Screenshots)
{
    MapLoadResult r = buildKinds();
    MindMapNote *root = rootOf(r);
    ASSERT_NE(root, nullptr);
    for (int mode : {0, 1, 2}) {
        for (const NodePtr &n : r.notes)
            n->setLayoutMode(mode);
        relayoutTrees(r.notes);
        for (const char *theme : {"Default", "Gray"}) {
            MindMapTiledLayerCV layer(&m_owner);
            layer.setPalette(MapPalette::forTheme(QString::fromLatin1(theme)));
            layer.setEnvironment(env());
            layer.setTool(tool());
            layer.setNotes(r.notes);
            const QRectF area = root->allBounds().adjusted(-150, -150, 150, 150);
            const QImage shot = render(layer, area, 0.25, 512);
            EXPECT_FALSE(shot.isNull());
            saveShot(shot, QStringLiteral("mode%1-%2").arg(mode).arg(QLatin1String(theme)));
            if (mode == 0 && QLatin1String(theme) == QLatin1String("Default")) {
                // Far out every node is its plain box.
                QImage lod(QSize(int(area.width() / 64) + 1, int(area.height() / 64) + 1),
                           QImage::Format_ARGB32_Premultiplied);
                lod.fill(Qt::transparent);
                QPainter p(&lod);
                p.scale(1.0 / 64, 1.0 / 64);
                p.translate(-area.topLeft());
                layer.drawInContext(p, QRectF(area.topLeft(), QSizeF(32768, 32768)), kInHouseTile,
                                    false);
                p.end();
                saveShot(lod.scaled(lod.size() * 4), QStringLiteral("lod-boxes"));
                for (const NodePtr &n : r.notes) {
                    NodeFlags f = n->flags();
                    f.deactive = n->noteid() != r.notes[1]->noteid();
                    n->setFlags(f);
                }
                layer.publishScene();
                saveShot(render(layer, area, 0.25, 512), QStringLiteral("dimmed"));
                for (const NodePtr &n : r.notes) {
                    NodeFlags f = n->flags();
                    f.deactive = false;
                    n->setFlags(f);
                }
            }
        }
    }
}

// A summary over two siblings draws its dashed curve in the gap between them and the summary
// node; a group box holds its members inside its frame.
TEST_F(RenderTest, SummaryCurveAndGroupBox)
{
    addNote(1, {{"notetitle", "Root"}, {"mindlinks", nid(2) + "|" + nid(3) + "|" + nid(4) + "|" + nid(5)}});
    addNote(2, {{"notetitle", "First sibling"}});
    addNote(3, {{"notetitle", "Second sibling"}});
    QlBookNote *s = addNote(4, {{"notetitle", "Summary of both"}});
    s->setNotes(QVariantList{
        QVariantMap{{"type", "TextNote"}, {"text", "corvanelle3app://note/" + nid(2) + "/summary/0"}},
        QVariantMap{{"type", "TextNote"}, {"text", "corvanelle3app://note/" + nid(3) + "/summary/0"}}});
    QlBookNote *g = addNote(5, {{"notetitle", "Group"}, {"mindlinks", nid(6) + "|" + nid(7)}});
    g->setGroupMode(true);
    addNote(6, {{"notetitle", "Member one"}});
    addNote(7, {{"notetitle", "Member two"}});
    for (int i = 1; i <= 7; ++i)
        note(i)->setValueForKey(QStringLiteral("mindpos"), QVariant());
    save();
    QList<QlBookNote *> notes;
    for (int i = 1; i <= 7; ++i)
        notes << note(i);
    MapBuildOptions options;
    options.editable = true;
    options.parallel = false;
    MapLoadResult r = getMindMapNotesFromBookNotesEx2(tool(), notes, options, env());
    auto find = [&](int i) {
        for (const NodePtr &n : r.notes)
            if (n->noteid() == nid(i))
                return n.get();
        return static_cast<MindMapNote *>(nullptr);
    };
    MindMapNote *root = find(1), *first = find(2), *second = find(3), *summary = find(4);
    ASSERT_TRUE(root && first && second && summary && find(5));
    ASSERT_TRUE(summary->hasSummaryLinks());
    const QRectF groupFrame = find(5)->frame();
    for (int i : {6, 7})
        EXPECT_TRUE(groupFrame.contains(find(i)->frame())) << i;

    MindMapTiledLayerCV layer(&m_owner);
    layer.setPalette(MapPalette::forTheme(QStringLiteral("Default")));
    layer.setEnvironment(env());
    layer.setTool(tool());
    layer.setNotes(r.notes);
    layer.setLinks(r.links);
    const QRectF area = root->allBounds().adjusted(-150, -150, 150, 150);
    const double zoom = 0.25;
    const QImage shot = render(layer, area, zoom, 512);
    saveShot(shot, QStringLiteral("summary-and-group"));
    // The curve lies between the siblings' right edges and the summary node's left edge, over
    // the siblings' vertical span.
    const double gapLeft = std::max(first->frame().right(), second->frame().right());
    const QRectF gap(gapLeft, first->frame().top(), summary->frame().left() - gapLeft,
                     second->frame().bottom() - first->frame().top());
    ASSERT_GT(gap.width(), 0);
    const QRect px = QRectF((gap.topLeft() - area.topLeft()) * zoom, gap.size() * zoom)
                         .toAlignedRect()
                         .intersected(shot.rect());
    int inked = 0;
    for (int y = px.top(); y <= px.bottom(); ++y)
        for (int x = px.left(); x <= px.right(); ++x)
            inked += qGray(shot.pixel(x, y)) < 230; // the map's background is near white
    EXPECT_GT(inked, 20) << "no summary curve in the gap";
}

// A thumbnail draws its trees with the node drawing: titles and boxes show, not bare boxes.
TEST_F(RenderTest, ThumbnailDrawsNodes)
{
    buildKinds();
    QTemporaryDir cache;
    MindMapThumbnailRender r(kTopic, QString(), QString(), QSizeF(600, 400), 0.3, tool(), env());
    r.setCacheFolder(cache.path());
    const QImage image = r.drawToImage();
    ASSERT_FALSE(image.isNull());
    saveShot(image, QStringLiteral("thumbnail"));
    // Title text is dark on the white boxes.
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 90 && qAlpha(image.pixel(x, y)) > 200;
    EXPECT_GT(dark, 50);
}

// A node whose picture, cloze mask, stroke list, ink drawing or picture comment has no bytes
// here asks the cloud sync for them, naming its note, from the main thread once the drawing is
// done; media that are here are asked for by nobody.
TEST_F(RenderTest, APictureWithoutBytesIsAskedOfTheCloudSync)
{
    QStringList asked;
    PageEditHosts::shared().checkMedia = [&asked](const QString &noteid, const QString &hash) {
        asked << noteid + QLatin1Char('/') + hash;
    };
    const QString here = addPicture(QColor(20, 160, 90));
    const QSizeF size(120, 80);
    const struct
    {
        const char *what;
        QVariantMap picture; // the excerpt picture; empty: none
        QVariantList comments;
        QString missing; // the hash asked for; empty: nothing
    } cases[] = {
        {"picture here", {{"paint", here}, {"size", size}}, {}, {}},
        {"picture", {{"paint", QString(32, 'e')}, {"size", size}}, {}, QString(32, 'e')},
        {"cloze mask",
         {{"paint", here}, {"mask", QString(32, 'a')}, {"size", size}},
         {},
         QString(32, 'a')},
        {"stroke list", {{"paint", here}, {"strokes", QString(32, 'b')}, {"size", size}}, {},
         QString(32, 'b')},
        {"ink drawing", {{"paint", here}, {"drawing", QString(32, 'c')}, {"size", size}}, {},
         QString(32, 'c')},
        {"picture comment",
         {},
         {QVariantMap{{"type", "PaintNote"}, {"paint", QString(32, 'd')}, {"size", size}}},
         QString(32, 'd')},
    };
    QStringList kids;
    QStringList expected;
    QList<QlBookNote *> notes;
    int n = 2;
    for (const auto &c : cases) {
        QVariantMap values{{"notetitle", c.what}};
        if (!c.picture.isEmpty())
            values.insert("highlight_pic", c.picture);
        QlBookNote *added = addNote(n, values);
        if (!c.comments.isEmpty())
            added->setNotesAndUpdateMediaList(c.comments);
        if (!c.missing.isEmpty())
            expected << nid(n) + QLatin1Char('/') + c.missing;
        kids << nid(n);
        ++n;
    }
    addNote(1, {{"notetitle", "Pictures"}, {"mindlinks", kids.join('|')}});
    save();
    for (int i = 1; i < n; ++i)
        notes << note(i);
    // Masks are drawn, and so fetched, only while excerpts show as cloze tests.
    mindmap::MapEnvironment cloze = env();
    cloze.emphasisAsCloze = true;
    MapBuildOptions options;
    options.parallel = false;
    MapLoadResult r = getMindMapNotesFromBookNotesEx2(tool(), notes, options, cloze);
    MindMapNote *root = rootOf(r);
    ASSERT_NE(root, nullptr);
    MindMapTiledLayerCV layer(&m_owner);
    layer.setPalette(MapPalette::forTheme(QStringLiteral("Default")));
    layer.setEnvironment(cloze);
    layer.setTool(tool());
    layer.setNotes(r.notes);
    render(layer, root->allBounds().adjusted(-50, -50, 50, 50), 1, 0);
    QCoreApplication::processEvents();
    PageEditHosts::shared().checkMedia = nullptr;
    asked.removeDuplicates();
    asked.sort();
    expected.sort();
    EXPECT_EQ(asked, expected);
}

} // namespace
} // namespace maptest
