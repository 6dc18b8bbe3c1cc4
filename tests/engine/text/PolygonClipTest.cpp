// SPDX-License-Identifier: AGPL-3.0-or-later
// Lasso tests over the polygon clipping service: containment of the centre, any overlap, and
// the shared area the mind map measures.

#include <engine/fitz/PolygonClip.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The outline is closed implicitly: the first point is not repeated at the end.
const PolygonPoints kSquare{{0, 0}, {10, 0}, {10, 10}, {0, 10}};

struct ClipCase
{
    const char *name;
    QlRect<double> rect;
    bool centreOnly;
    bool taken;
};
class LassoClip : public testing::TestWithParam<ClipCase>
{
};

// The rectangle {8, 2, 6, 4} spans x from 8 to 14. Its centre (11, 4) lies outside the square, so
// it is not taken by centre, but the strip from 8 to 10 overlaps and is enough when any overlap
// counts.
TEST_P(LassoClip, DecidesByCentreOrOverlap)
{
    const ClipCase &c = GetParam();
    EXPECT_EQ(LPPolygonClip(c.rect, kSquare.data(), int(kSquare.size()), c.centreOnly), c.taken);
}

INSTANTIATE_TEST_SUITE_P(PolygonClip, LassoClip,
                         testing::Values(ClipCase{"centreInside", {2, 2, 4, 4}, true, true},
                                         ClipCase{
                                             "edgeOverlapCentreOnly", {8, 2, 6, 4}, true, false},
                                         ClipCase{"edgeOverlapAny", {8, 2, 6, 4}, false, true},
                                         ClipCase{"farAway", {50, 50, 4, 4}, false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The triangle is half of the 10 x 10 box, hence 50, and the second rectangle shares the corner
// from (5, 5) to (10, 10) with the square, hence 25. Two points enclose no area, so such an
// outline gives exactly 0. The last check passes a count of 2 for a four-point array and must find
// no overlap.
TEST(PolygonClip, OverlapAreaOfTriangleAndRectangle)
{
    const PolygonPoints triangle{{0, 0}, {10, 0}, {0, 10}};
    EXPECT_NEAR(LPPolygonClipCG(triangle, {0, 0, 10, 10}), 50.0, 0.01);
    EXPECT_NEAR(LPPolygonClipCG(kSquare, {5, 5, 10, 10}), 25.0, 0.01);
    EXPECT_EQ(LPPolygonClipCG({{0, 0}, {10, 10}}, {0, 0, 10, 10}), 0.0);
    EXPECT_EQ(LPPolygonClipCG(triangle, {40, 40, 5, 5}), 0.0);
    EXPECT_FALSE(LPPolygonClip({0, 0, 5, 5}, kSquare.data(), 2, false));
}

} // namespace

namespace {

// Adds up the triangle areas by the cross product formula. Taking each absolute value makes the
// direction of the points irrelevant, and overlapping triangles would push the sum above the true
// area. Each entry must hold at least three points.
double tableArea(const std::vector<PolygonPoints> &triangles)
{
    double sum = 0;
    for (const PolygonPoints &t : triangles)
        sum += std::fabs((t[1].y - t[2].y) * t[0].x + (t[2].y - t[0].y) * t[1].x +
                         (t[0].y - t[1].y) * t[2].x) /
               2;
    return sum;
}

} // namespace

TEST(PolygonSets, OutlinesHoleFlagsAndVertices)
{
    const PolygonPoints ccw{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // The same corners in reverse order. Only the direction differs, and it alone decides between
    // outline and hole.
    const PolygonPoints cw(ccw.rbegin(), ccw.rend());
    EXPECT_FALSE(GPCPolygon(ccw).isHole());
    EXPECT_TRUE(GPCPolygon(cw).isHole());
    EXPECT_TRUE(GPCPolygon(PolygonPoints{}).isHole());
    EXPECT_EQ(GPCPolygon(PolygonPoints{}).count(), 0);
    // An empty list still counts as an outline, whereas the default-constructed polygon below has
    // none until points are added.
    EXPECT_TRUE(GPCPolygon(PolygonPoints{}).hasOutline());

    GPCPolygon built;
    EXPECT_FALSE(built.hasOutline());
    built.addPoint({0, 0});
    built.addPoint({10, 10});
    // Inserting at 1 pushes (10, 10) to index 2, which makes a counter-clockwise triangle of area
    // 50.
    built.insertPoint({10, 0}, 1);
    built.insertPoint({99, 99}, 9); // out of range: ignored
    EXPECT_EQ(built.count(), 3);
    EXPECT_FALSE(built.isHole());
    EXPECT_EQ(built.pointAtIndex(1).x, 10);
    // Indexes outside the three points give 0 here. Index 3 is not clamped to the last point,
    // whose y is 10.
    EXPECT_EQ(built.pointAtIndex(-1).x, 0);
    EXPECT_EQ(built.pointAtIndex(3).y, 0);
    EXPECT_EQ(built.lastPoint().y, 10);
    EXPECT_NEAR(built.area(), 50, 1e-3);

    // The empty outline counts towards count() and keeps its index, so the clockwise one is still
    // at 2, but toArray() leaves it out.
    GPCPolygonSet set(std::vector<PolygonPoints>{ccw, {}, cw});
    EXPECT_EQ(set.count(), 3);
    EXPECT_EQ(set.toArray().size(), 2u);
    EXPECT_TRUE(set.polygonAtIndex(2)->isHole());
    EXPECT_FALSE(set.polygonAtIndex(3).has_value());
}

TEST(PolygonSets, BooleanOperationsAndArea)
{
    const GPCPolygon a(PolygonPoints{{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    const GPCPolygon b(PolygonPoints{{5, 0}, {15, 0}, {15, 10}, {5, 10}});
    const GPCPolygonSet sa(a);
    struct Case
    {
        const char *name;
        GPCPolygonSet result;
        float area;
    };
    // Each square has area 100 and they share 5 x 10 = 50. That makes 200 - 50 = 150 for the
    // union, 100 - 50 = 50 for the difference and 150 - 50 = 100 for the exclusive or.
    const Case cases[] = {
        {"union", sa.unionWithPolygon(b), 150},
        {"intersection", sa.intersectWithPolygon(b), 50},
        {"difference", sa.differenceWithPolygon(b), 50},
        {"exclusive or", sa.xorWithPolygon(b), 100},
        {"apart", sa.intersectWithPolygon(PolygonPoints{{50, 50}, {60, 50}, {60, 60}}), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.result.area(), c.area, 1e-3);
    }
    // Polygons that lie apart give a set with no outlines, not one holding an empty outline.
    EXPECT_EQ(cases[4].result.count(), 0);

    // A hole subtracts from its outline: 20 x 20 with a 10 x 10 hole.
    GPCPolygonSet framed(std::vector<PolygonPoints>{
        {{0, 0}, {20, 0}, {20, 20}, {0, 20}}, {{5, 5}, {5, 15}, {15, 15}, {15, 5}}});
    EXPECT_NEAR(framed.area(), 300, 1e-3);
    // Masked with itself the region should stay whole, so the triangles must cover 400 - 100 = 300
    // and leave the hole open.
    const std::vector<PolygonPoints> triangles = framed.triangulateWithMask(framed);
    EXPECT_NEAR(tableArea(triangles), 300, 1e-3);
    for (const PolygonPoints &t : triangles)
        EXPECT_EQ(t.size(), 3u);

    // Small triangles keep their area: two of doubled area 0.9 give 0.9, not 0.
    const GPCPolygonSet slivers(std::vector<PolygonPoints>{{{0, 0}, {0.9, 0}, {0, 1}},
                                                           {{5, 5}, {5.9, 5}, {5, 6}}});
    EXPECT_NEAR(slivers.area(), 0.9, 1e-3);
}
