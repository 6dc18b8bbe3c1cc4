// SPDX-License-Identifier: AGPL-3.0-or-later
// The rounded-corner mask a widget keeps as its size and radius change.
#include <platform/ui/CornerMask.h>

#include <gtest/gtest.h>

#include <QRegion>
#include <QWidget>

namespace {

// Whether the mask leaves out each corner pixel and keeps the pixel `radius` in from each.
void expectRounded(const QWidget &w, int radius)
{
    const QRegion mask = w.mask();
    ASSERT_FALSE(mask.isEmpty());
    EXPECT_EQ(mask.boundingRect(), w.rect());
    const QRect r = w.rect();
    for (const QPoint &corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
        EXPECT_FALSE(mask.contains(corner)) << corner.x() << "," << corner.y();
    const QRect inner = r.adjusted(radius, radius, -radius, -radius);
    for (const QPoint &p :
         {inner.topLeft(), inner.topRight(), inner.bottomLeft(), inner.bottomRight()})
        EXPECT_TRUE(mask.contains(p)) << p.x() << "," << p.y();
}

} // namespace

TEST(CornerMask, FollowsTheWidgetsSizeAndRadiusUntilTakenAway)
{
    // A hidden widget hears of its size only as it shows: these show, inside a window.
    QWidget window;
    window.resize(500, 400);
    window.show();
    QWidget w(&window);
    w.resize(200, 100);
    w.show();
    roundCorners(&w, 10);
    expectRounded(w, 10);

    struct Step
    {
        const char *what;
        QSize size;
        double radius; // 0: keep the last one
    } steps[] = {
        {"grown", {400, 300}, 0},
        {"shrunk", {60, 40}, 0},
        {"a new radius", {60, 40}, 20},
        {"grown with the new radius", {300, 200}, 0},
    };
    int radius = 10;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        if (s.radius > 0) {
            radius = int(s.radius);
            roundCorners(&w, s.radius);
        }
        w.resize(s.size);
        expectRounded(w, radius);
        // The point just inside the arc's square tells one radius from another.
        EXPECT_FALSE(w.mask().contains(QPoint(radius / 4, radius / 4)));
    }
    // Asked again, the widget is watched once: one follower, not one per call.
    roundCorners(&w, radius);
    EXPECT_EQ(w.children().size(), 1);

    // A radius of 0 takes the mask away, and a later resize does not bring it back.
    roundCorners(&w, 0);
    EXPECT_TRUE(w.mask().isEmpty());
    w.resize(120, 80);
    EXPECT_TRUE(w.mask().isEmpty());
    EXPECT_TRUE(w.children().isEmpty());

    // A widget with no size yet takes its mask once it has one.
    QWidget later(&window);
    later.resize(0, 0);
    later.show();
    roundCorners(&later, 8);
    EXPECT_TRUE(later.mask().isEmpty());
    later.resize(50, 50);
    expectRounded(later, 8);
}

TEST(CornerMask, ARegionOfARectangleWithRoundedCorners)
{
    const QRegion square = roundedRegion(QRectF(10, 20, 100, 50), 0);
    EXPECT_EQ(square, QRegion(10, 20, 100, 50)) << "no radius: the rectangle itself";
    const QRegion round = roundedRegion(QRectF(10, 20, 100, 50), 15);
    EXPECT_EQ(round.boundingRect(), QRect(10, 20, 100, 50));
    EXPECT_FALSE(round.contains(QPoint(11, 21)));
    EXPECT_FALSE(round.contains(QPoint(108, 68)));
    EXPECT_TRUE(round.contains(QPoint(60, 21)));
    EXPECT_TRUE(round.contains(QPoint(25, 35)));
}
