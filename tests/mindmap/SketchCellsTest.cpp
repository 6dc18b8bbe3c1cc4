// SPDX-License-Identifier: AGPL-3.0-or-later
// The stored form of map handwriting: cell keys at their boundaries, stable bytes and hashes,
// what a save writes and keeps, stroke identity and which strokes a selection takes.
#include <ink/PolylineHelpers.h>
#include <mindmap/MapSketchCells.h>

#include <gtest/gtest.h>

using namespace mindmap;

namespace sketchcells {
namespace {

// A canvas whose stored origin sits at canvas (0, 0): canvas = stored.
const SketchFrame kFrame{QSizeF(40000, 40000), QPointF(0, 0)};

// A straight stroke from a to b (canvas units), nib 4, drawn at `ms` after the epoch.
ink::InkStroke line(QPointF a, QPointF b, qint64 ms = 1000, int steps = 8)
{
    ink::InkStroke s;
    s.creationDate = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    for (int i = 0; i <= steps; ++i) {
        ink::InkPoint p;
        p.location = a + (b - a) * (double(i) / steps);
        p.size = {4, 4};
        s.points.append(p);
    }
    return s;
}

// A stroke whose render bounds are centred on `c`.
ink::InkStroke dotAt(QPointF c, qint64 ms = 1000)
{
    return line(c - QPointF(3, 0), c + QPointF(3, 0), ms, 2);
}

struct CellCase
{
    const char *name;
    QPointF centre; // stored coordinates
    const char *key;
};
class SketchCellKeys : public testing::TestWithParam<CellCase> {};
TEST_P(SketchCellKeys, CellOfTheRenderBoundsCentre)
{
    const CellCase &c = GetParam();
    const QRectF bounds(c.centre - QPointF(1, 1), QSizeF(2, 2));
    const QPoint cell = sketchCellOf(bounds, kFrame);
    EXPECT_EQ(sketchCellKey(cell.x(), cell.y()), QString::fromLatin1(c.key));
}
INSTANTIATE_TEST_SUITE_P(
    Cells, SketchCellKeys,
    testing::Values(CellCase{"leftOfOrigin", {-1, 4095}, "-1:0"},
                    CellCase{"origin", {0, 0}, "0:0"},
                    CellCase{"lastOfFirst", {4095.5, 4095.9}, "0:0"},
                    CellCase{"firstOfSecond", {4096, 4096}, "1:1"},
                    CellCase{"negativeBoundary", {-4096, -4096.5}, "-1:-2"},
                    CellCase{"columnTwoRowMinusOne", {8200, -3}, "2:-1"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SketchCells, OffsetFrameMovesStoredCoordinates)
{
    // With the canvas refitted, a stroke keeps its stored place and so its cell.
    const SketchFrame shifted{QSizeF(10000, 10000), QPointF(-30000, 5000)};
    const QPointF canvas =
        QPointF(5000, 5000) + shifted.offset + QPointF(5000, 5000) - QPointF(20000, 20000);
    const ink::InkDrawing d({dotAt(canvas)});
    const QMap<QString, ink::InkDrawing> cells = sketchCells(d, shifted);
    ASSERT_EQ(cells.size(), 1);
    EXPECT_EQ(cells.firstKey(), QStringLiteral("1:1"));
    EXPECT_NEAR(cells.first().bounds().center().x(), 5000, 1e-6);
}

TEST(SketchCells, EqualStrokesGiveEqualBytesAndHashes)
{
    const ink::InkDrawing a({line({10, 10}, {200, 50}, 5), line({5000, 10}, {5100, 90}, 6)});
    const ink::InkDrawing b({line({10, 10}, {200, 50}, 5), line({5000, 10}, {5100, 90}, 6)});
    const SketchCellCut ca = SketchCellCut::cut(a, kFrame);
    const SketchCellCut cb = SketchCellCut::cut(b, kFrame);
    ASSERT_EQ(ca.cells().size(), 2u);
    for (size_t i = 0; i < ca.cells().size(); ++i) {
        EXPECT_EQ(ca.cells()[i].bytes, cb.cells()[i].bytes);
        EXPECT_EQ(ca.cells()[i].hash, cb.cells()[i].hash);
        EXPECT_EQ(ca.cells()[i].hash, sketchHash(ca.cells()[i].bytes));
        EXPECT_EQ(ca.cells()[i].hash.size(), 32);
    }
    // A later cut of the same drawing reuses every cell instead of serialising it.
    const SketchCellCut again = SketchCellCut::cut(a, kFrame, &ca);
    EXPECT_EQ(again.serialised(), 0);
    EXPECT_EQ(again.hashes(), ca.hashes());
}

QVariantList listOf(const SketchCellCut &cut, QVariantList head = {})
{
    for (const SketchCell &c : cut.cells())
        head.append(sketchCellEntry(c.hash, c.stored.bounds()));
    return head;
}

SketchMediaReader readerOf(const SketchCellCut &cut,
                           QHash<QString, QByteArray> extra = {})
{
    for (const SketchCell &c : cut.cells())
        extra.insert(c.hash, c.bytes);
    return [extra](const QString &h) -> std::optional<QByteArray> {
        if (!extra.contains(h))
            return std::nullopt;
        return extra.value(h);
    };
}

TEST(SketchSavePlan, UnchangedDrawingWritesNothing)
{
    const ink::InkDrawing d({line({10, 10}, {200, 50}), line({9000, 10}, {9100, 90})});
    const SketchCellCut cut = SketchCellCut::cut(d, kFrame);
    const QVariantMap text{{"type", "TextNote"}, {"text", "kept"}};
    const SketchSavePlan plan = planSketchSave(listOf(cut, {text}), cut, readerOf(cut));
    EXPECT_FALSE(plan.changed);
    EXPECT_TRUE(plan.writes.empty());
    EXPECT_TRUE(plan.removed.isEmpty());
}

TEST(SketchSavePlan, MovingOneStrokeRewritesTwoCells)
{
    QVector<ink::InkStroke> strokes;
    for (int i = 0; i < 5; ++i)
        strokes.append(dotAt(QPointF(100 + 4096 * i, 100), 1000 + i));
    const ink::InkDrawing before(strokes);
    const SketchCellCut c0 = SketchCellCut::cut(before, kFrame);
    const QVariantMap text{{"type", "TextNote"}, {"text", "first"}};
    const QVariantList stored = listOf(c0, {text});

    strokes[1].transform = QTransform::fromTranslate(4096 * 2, 0); // cell 1 -> cell 3
    const SketchCellCut c1 = SketchCellCut::cut(ink::InkDrawing(strokes), kFrame, &c0);
    EXPECT_EQ(c1.serialised(), 1); // only the receiving cell; the emptied one is gone
    const SketchSavePlan plan = planSketchSave(stored, c1, readerOf(c0));
    EXPECT_TRUE(plan.changed);
    EXPECT_FALSE(plan.firstSketch);
    ASSERT_EQ(plan.writes.size(), 1u);
    ASSERT_EQ(plan.removed.size(), 2); // the emptied cell and the old version of cell 3
    // Other entries stay first and in order; the other cells keep their hashes.
    EXPECT_EQ(plan.newList.first().toMap(), text);
    const QStringList after = sketchCellHashes(plan.newList);
    int kept = 0;
    for (const SketchCell &c : c0.cells())
        kept += after.contains(c.hash);
    EXPECT_EQ(kept, 3);
    EXPECT_EQ(after.size(), 4);
}

TEST(SketchSavePlan, CellsNeverShownAreKept)
{
    const ink::InkDrawing d({dotAt({100, 100})});
    const SketchCellCut cut = SketchCellCut::cut(d, kFrame);
    const QString foreign = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QString notHere = QStringLiteral("fedcba9876543210fedcba9876543210");
    QVariantList stored = listOf(cut);
    stored.append(sketchCellEntry(foreign, QRectF(0, 0, 10, 10)));
    stored.append(sketchCellEntry(notHere, QRectF(0, 0, 10, 10)));
    stored.append(QVariantMap{{"type", "SketchNote"}, {"subType", "PKDrawing"}});

    // The map was erased; the foreign cell (bytes of another program) and the one whose media
    // has not arrived were never on screen and must survive.
    const SketchCellCut empty = SketchCellCut::cut({}, kFrame);
    const SketchSavePlan plan =
        planSketchSave(stored, empty, readerOf(cut, {{foreign, QByteArray("bplist00...")}}));
    EXPECT_TRUE(plan.changed);
    EXPECT_EQ(plan.removed, QStringList{cut.cells().front().hash});
    EXPECT_EQ(sketchCellHashes(plan.newList), (QStringList{foreign, notHere}));
    EXPECT_EQ(plan.byteCounter, -qint64(cut.cells().front().bytes.size()));
}

TEST(SketchSavePlan, LargeEraseWantsArchive)
{
    // Enough long strokes to pass 256 KiB of cell bytes.
    QVector<ink::InkStroke> strokes;
    for (int i = 0; i < 40; ++i)
        strokes.append(line({10.0 + i, 10}, {4000, 10.0 + 90 * i}, 2000 + i, 200));
    const SketchCellCut full = SketchCellCut::cut(ink::InkDrawing(strokes), kFrame);
    qint64 bytes = 0;
    for (const SketchCell &c : full.cells())
        bytes += c.bytes.size();
    ASSERT_GT(bytes, kSketchArchiveBytes);
    const SketchCellCut none = SketchCellCut::cut({}, kFrame);
    EXPECT_TRUE(planSketchSave(listOf(full), none, readerOf(full)).wantsArchive());
    // Keeping a little ink is no full erase.
    const SketchCellCut some = SketchCellCut::cut(ink::InkDrawing({dotAt({9000, 9000})}), kFrame);
    EXPECT_FALSE(planSketchSave(listOf(full), some, readerOf(full)).wantsArchive());
}

TEST(SketchLoadPlan, ShownCellsAreReusedAndStrangersSkipped)
{
    const SketchCellCut cut =
        SketchCellCut::cut(ink::InkDrawing({dotAt({100, 100}), dotAt({5000, 100})}), kFrame);
    QVariantList stored = listOf(cut);
    stored.append(sketchCellEntry(QStringLiteral("0123456789abcdef0123456789abcdef"), {}));
    QHash<QString, SketchCell> shown;
    shown.insert(cut.cells()[0].hash, cut.cells()[0]);
    const SketchLoadPlan plan = planSketchLoad(
        stored, shown,
        readerOf(cut, {{QStringLiteral("0123456789abcdef0123456789abcdef"), QByteArray(64, 'x')}}));
    EXPECT_TRUE(plan.changed); // the second cell came from the store
    EXPECT_FALSE(plan.shownMissing);
    EXPECT_EQ(plan.cells.size(), 2u);
    EXPECT_EQ(plan.undecodable.size(), 1);

    // All shown, nothing new: nothing to install.
    QHash<QString, SketchCell> all;
    for (const SketchCell &c : cut.cells())
        all.insert(c.hash, c);
    const SketchLoadPlan same = planSketchLoad(listOf(cut), all, readerOf(cut));
    EXPECT_FALSE(same.changed);
    EXPECT_FALSE(same.shownMissing);
}

struct IdentityCase
{
    const char *name;
    double grow; // moved right edge
    qint64 dateShift;
    bool same;
};
class StrokeIdentity : public testing::TestWithParam<IdentityCase> {};
TEST_P(StrokeIdentity, SameDateAndBoundsWithinTwoPoints)
{
    const IdentityCase &c = GetParam();
    const ink::InkStroke a = line({0, 0}, {100, 0}, 1000);
    const ink::InkStroke b = line({0, 0}, {100 + c.grow, 0}, 1000 + c.dateShift);
    EXPECT_EQ(sameStroke(a, b), c.same);
    const QVector<ink::InkStroke> set{line({500, 500}, {600, 500}, 1000), a};
    EXPECT_EQ(StrokeSet(set).find(b), c.same ? 1 : -1);
}
INSTANTIATE_TEST_SUITE_P(Identity, StrokeIdentity,
                         testing::Values(IdentityCase{"equal", 0, 0, true},
                                         IdentityCase{"twoPoints", 2, 0, true},
                                         IdentityCase{"threePoints", 3, 0, false},
                                         IdentityCase{"otherMoment", 0, 1, false}),
                         [](const auto &info) { return std::string(info.param.name); });

struct LassoCase
{
    const char *name;
    double coveredWidth; // of a 100 x 100 render box, full height
    bool taken;
};
class LassoCover : public testing::TestWithParam<LassoCase> {};
TEST_P(LassoCover, TakesStrokesCoveredOverFortyPercent)
{
    const LassoCase &c = GetParam();
    // A diagonal stroke whose render bounds are exactly (0, 0) - (100, 100).
    ink::InkStroke s = line({2, 2}, {98, 98}, 1000, 40);
    const QRectF b = s.renderBounds();
    ASSERT_NEAR(b.width(), 100, 1e-9);
    const QVector<QPointF> lasso{b.topLeft(), {b.left() + c.coveredWidth, b.top()},
                                 {b.left() + c.coveredWidth, b.bottom()}, b.bottomLeft()};
    EXPECT_NEAR(polyline::LPPolygonClipCG(lasso, b), c.coveredWidth * 100, 1e-6);
    const QVector<int> taken =
        strokesUnderSelection(ink::InkDrawing({s}), b, QPolygonF(lasso), false);
    EXPECT_EQ(!taken.isEmpty(), c.taken);
}
INSTANTIATE_TEST_SUITE_P(Lasso, LassoCover,
                         testing::Values(LassoCase{"forty", 40, false},
                                         LassoCase{"fortyOne", 41, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SketchSelection, RectangleMustMeetAPointOfThePath)
{
    // A diagonal: its render box's free corner touches no point of the path.
    const ink::InkDrawing d({line({0, 0}, {200, 200}, 1000, 40)});
    EXPECT_TRUE(strokesUnderSelection(d, QRectF(180, 0, 30, 30), {}, false).isEmpty());
    EXPECT_EQ(strokesUnderSelection(d, QRectF(95, 95, 10, 10), {}, false), QVector<int>{0});
    // The newest stroke (the lasso's own) stays out when asked.
    EXPECT_TRUE(strokesUnderSelection(d, QRectF(95, 95, 10, 10), {}, true).isEmpty());
}

TEST(SketchEditing, MoveAndRemoveFindStrokesByIdentity)
{
    const ink::InkDrawing map({line({0, 0}, {10, 0}, 1), line({0, 50}, {10, 50}, 2),
                               line({0, 90}, {10, 90}, 3)});
    // A copy from a pasteboard: equal in time and place, another object.
    const ink::InkDrawing copy({line({0, 50}, {10, 50}, 2)});
    QVector<ink::InkStroke> moved;
    const ink::InkDrawing next =
        transformStrokes(map, copy.strokes(), QTransform::fromTranslate(5, 7), &moved);
    ASSERT_EQ(moved.size(), 1);
    EXPECT_EQ(next.strokes()[1].renderBounds(), map.strokes()[1].renderBounds().translated(5, 7));
    EXPECT_EQ(next.strokes()[0], map.strokes()[0]);

    int removed = 0;
    const ink::InkDrawing fewer = removeStrokes(map, copy.strokes() + copy.strokes(), &removed);
    EXPECT_EQ(removed, 1); // each map stroke goes at most once
    ASSERT_EQ(fewer.strokes().size(), 2);
    EXPECT_EQ(fewer.strokes()[1], map.strokes()[2]);
    removeStrokes(map, ink::InkDrawing({line({0, 300}, {10, 300}, 9)}).strokes(), &removed);
    EXPECT_EQ(removed, 0);
}

} // namespace
} // namespace sketchcells
