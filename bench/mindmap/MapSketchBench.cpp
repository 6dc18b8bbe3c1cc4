// SPDX-License-Identifier: AGPL-3.0-or-later
// Map handwriting of 20,000 strokes over 500 cells, each figure beside a baseline measured in
// the same run:
//   SaveMoved  the save after moving one stroke: the cut into cells (unchanged cells keep their
//              bytes and hash) and the plan of what to write, against SaveMoved_raw:
//              serialising and hashing the whole drawing once (at most 0.3x)
//   LoadSame   a load whose every cell is already shown, against LoadCold: the same cells
//              read from their bytes and put on screen (at most 0.2x)
//   DrawTiles  the whole sketch drawn for a picture at zoom 0.1 through the 1024-unit tiles,
//              against DrawTiles_raw: the same strokes drawn straight with the ink painter
//              (at most 1.5x)
#include <mindmap/MapSketchCells.h>

#include "BenchTiming.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <random>

using namespace mindmap;

namespace {

// 500 cells (25 x 20) of 40 strokes, each stroke 24 points inside its cell.
ink::InkDrawing makeSketch(const SketchFrame &frame)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> in(200, 3800);
    QVector<ink::InkStroke> strokes;
    strokes.reserve(20000);
    qint64 ms = 1700000000000;
    for (int cx = 0; cx < 25; ++cx)
        for (int cy = 0; cy < 20; ++cy)
            for (int k = 0; k < 40; ++k) {
                ink::InkStroke s;
                s.creationDate = QDateTime::fromMSecsSinceEpoch(ms++, Qt::UTC);
                s.color = QColor::fromHsv((cx * 20 + cy) % 360, 200, 120);
                const QPointF stored(cx * 4096 + in(rng), cy * 4096 + in(rng));
                const QPointF c = frame.toCanvas().map(stored);
                for (int i = 0; i < 24; ++i) {
                    ink::InkPoint p;
                    p.location = c + QPointF(i * 6.0, (i % 5) * 4.0);
                    p.size = {3, 3};
                    p.timeOffset = i * 0.01;
                    s.points.append(p);
                }
                strokes.append(s);
            }
    return ink::InkDrawing(strokes);
}

using benchtime::bestMs;

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const SketchFrame frame{QSizeF(400000, 400000), QPointF(0, 0)};
    const ink::InkDrawing sketch = makeSketch(frame);
    long sink = 0;

    // ---- SaveMoved ----
    const SketchCellCut before = SketchCellCut::cut(sketch, frame);
    std::printf("sketch of %d strokes in %zu cells\n", int(sketch.strokes().size()),
                before.cells().size());
    QVariantList stored;
    QHash<QString, QByteArray> media;
    for (const SketchCell &c : before.cells()) {
        stored.append(sketchCellEntry(c.hash, c.stored.bounds()));
        media.insert(c.hash, c.bytes);
    }
    const SketchMediaReader reader = [&media](const QString &h) -> std::optional<QByteArray> {
        auto it = media.constFind(h);
        if (it == media.cend())
            return std::nullopt;
        return *it;
    };
    QVector<ink::InkStroke> strokes = sketch.strokes();
    strokes[1234].transform = QTransform::fromTranslate(4096, 0);
    const ink::InkDrawing moved(strokes);
    int written = 0;
    const double saveMs = bestMs(3, [&] {
        const SketchCellCut cut = SketchCellCut::cut(moved, frame, &before);
        const SketchSavePlan plan = planSketchSave(stored, cut, reader);
        written = int(plan.writes.size());
        sink += plan.removed.size() + cut.serialised();
    });
    const double saveRawMs = bestMs(3, [&] {
        const QByteArray bytes = moved.toBytes();
        sink += sketchHash(bytes).size();
    });
    std::printf("SaveMoved: %.2f ms (%d cells written), SaveMoved_raw %.2f ms, ratio %.3f "
                "(at most 0.3)\n",
                saveMs, written, saveRawMs, saveMs / saveRawMs);

    // ---- LoadSame / LoadCold ----
    QHash<QString, SketchCell> shown;
    for (const SketchCell &c : before.cells())
        shown.insert(c.hash, c);
    const double loadSameMs = bestMs(3, [&] {
        const SketchLoadPlan plan = planSketchLoad(stored, shown, reader);
        sink += plan.cells.size() + (plan.changed || plan.shownMissing ? 1 : 0);
    });
    const double loadColdMs = bestMs(3, [&] {
        SketchLoadPlan plan = planSketchLoad(stored, {}, reader);
        const SketchCellCut cut = SketchCellCut::fromCells(std::move(plan.cells), frame);
        sink += cut.canvasDrawing().strokes().size();
    });
    std::printf("LoadSame: %.2f ms, LoadCold %.2f ms, ratio %.3f (at most 0.2)\n", loadSameMs,
                loadColdMs, loadSameMs / loadColdMs);

    // ---- DrawTiles at zoom 0.1 ----
    const QRectF box = sketch.bounds();
    const double zoom = 0.1;
    QImage target(int(box.width() * zoom) + 2, int(box.height() * zoom) + 2,
                  QImage::Format_ARGB32_Premultiplied);
    auto painterAtZoom = [&](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(zoom, zoom);
        p.translate(-box.topLeft());
    };
    const double tilesMs = bestMs(3, [&] {
        target.fill(Qt::white);
        QPainter p(&target);
        painterAtZoom(p);
        drawSketchTiles(&p, sketch, box, false);
    });
    sink += qGray(target.pixel(target.width() / 2, target.height() / 2));
    const double tilesRawMs = bestMs(3, [&] {
        target.fill(Qt::white);
        QPainter p(&target);
        painterAtZoom(p);
        sketch.draw(&p, box, false);
    });
    std::printf("DrawTiles: %.2f ms, DrawTiles_raw %.2f ms, ratio %.3f (at most 1.5)\n", tilesMs,
                tilesRawMs, tilesMs / tilesRawMs);
    std::printf("(%ld)\n", sink % 10);
    return 0;
}
