// SPDX-License-Identifier: AGPL-3.0-or-later
// Lasso tests over the polygon clipping service: containment of the centre, any overlap, and
// the shared area the mind map measures.

#include <engine/fitz/PolygonClip.h>

#include <gtest/gtest.h>

namespace {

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
