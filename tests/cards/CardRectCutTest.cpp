// SPDX-License-Identifier: AGPL-3.0-or-later
// Rectangle cuts on card pictures: the dragged rectangle, the strokes it selects, moving and
// resizing the frame, the delete button's reach, and image comments that shrink or grow.
#include <cards/CardRectCut.h>
#include <model/QlStrokeRecord.h>

#include <gtest/gtest.h>

namespace {

using namespace CardRectCut;

QVariantMap stroke(QVector<QPointF> points)
{
    return QlStrokeRecord::make(points, QVector<double>(points.size(), 2.0), "0 0 0 1");
}

TEST(RectCut, TheMovingCornerStaysOnThePicture)
{
    const QRectF picture(40, 100, 400, 200);
    EXPECT_EQ(dragRect({100, 150}, {300, 250}, picture), QRectF(100, 150, 200, 100));
    EXPECT_EQ(dragRect({100, 150}, {900, 400}, picture), QRectF(100, 150, 340, 150));
    // The start stays where the finger went down, outside the picture too.
    EXPECT_EQ(dragRect({20, 90}, {60, 120}, picture), QRectF(20, 90, 40, 30));
    EXPECT_EQ(dragRect({300, 250}, {0, 0}, picture), QRectF(40, 100, 260, 150));
}

TEST(RectCut, StrokesCrossingTheCutAreSelectedInPictureUnits)
{
    // The picture is 300 wide in a 150-wide image: the cut doubles.
    const QVariantMap inside = stroke({{110, 110}, {130, 120}});
    const QVariantMap outside = stroke({{250, 250}, {260, 260}});
    const QVariantMap dot = stroke({{120, 115}});
    const QVariantList all{outside, inside, dot};
    const QVariantList picked = selectStrokes(all, {50, 50, 20, 20}, 150, {300, 300});
    EXPECT_EQ(picked, QVariantList{inside});
    EXPECT_TRUE(selectStrokes(all, {50, 50, 20, 20}, 150, {300, 0}).isEmpty());
}

TEST(RectCut, PansMoveOrResizeTheFrameKeepingItsProportions)
{
    const QRectF frame(10, 20, 100, 50);
    struct Case
    {
        const char *name;
        QPointF p;
        Drag drag;
    } cases[] = {{"handle", {115, 75}, Drag::Resize},
                 {"inside", {30, 30}, Drag::Move},
                 {"outside", {5, 5}, Drag::None},
                 {"beyond the corner, on the handle", {121, 81}, Drag::Resize}};
    for (const Case &c : cases)
        EXPECT_EQ(dragAt(c.p, frame), c.drag) << c.name;
    EXPECT_EQ(resizeOffset({110, 70}, frame), QPointF(3, 3));

    EXPECT_EQ(resized({0, 0, 100, 50}, {150, 60}), QRectF(0, 0, 150, 75));
    EXPECT_EQ(resized({0, 0, 100, 50}, {130, 90}), QRectF(0, 0, 180, 90));
    EXPECT_EQ(resized({0, 0, 100, 50}, {30, 60}), std::nullopt);  // below 40 wide
    EXPECT_EQ(resized({0, 0, 100, 50}, {60, 10}), std::nullopt);  // below 12 high
}

TEST(RectCut, TheDeleteButtonReachesFivePointsAround)
{
    const QSizeF frame(200, 100);
    EXPECT_EQ(deleteButtonRect(frame), QRectF(170, -30, 30, 30));
    EXPECT_EQ(handleRect(frame), QRectF(178, 78, 28, 28));
    EXPECT_TRUE(tapDeletes({185, -15}, frame));
    EXPECT_TRUE(tapDeletes({166, 4}, frame));
    EXPECT_FALSE(tapDeletes({164, 4}, frame));
    EXPECT_FALSE(tapDeletes({100, 50}, frame));
}

TEST(RectCut, MovedStrokesReplaceTheirOriginalsAndCommentsFollowTheirBottom)
{
    const QVariantMap a = stroke({{10, 10}, {20, 20}});
    const QVariantMap b = stroke({{50, 50}, {60, 60}});
    const QVariantList moved = movedStrokes({a}, {0, 0, 40, 40}, {100, 100, 80, 80});
    ASSERT_EQ(moved.size(), 1);
    EXPECT_EQ(QlStrokeRecord::points(moved.first().toMap()),
              (QVector<QPointF>{{120, 120}, {140, 140}}));
    const QVariantList all = replaced({b, a}, {a}, moved);
    EXPECT_EQ(all, (QVariantList{b, moved.first()}));
    EXPECT_EQ(without({a, b, a}, {a}), (QVariantList{b, a}));

    // A 300-high comment shrinks only when more than 80 lies below its last stroke.
    const QVariantMap to219 = stroke({{10, 200}, {20, 218}}); // rect bottom 219 with width 2
    const QVariantMap to220 = stroke({{10, 200}, {20, 219}});
    EXPECT_EQ(shrunkAfterDelete({300, 300}, {to219}), QSizeF(300, 229));
    EXPECT_EQ(shrunkAfterDelete({300, 300}, {to220}), std::nullopt);
    EXPECT_EQ(grownAfterMove({300, 100}, {to219}), QSizeF(300, 229));
    EXPECT_EQ(grownAfterMove({300, 300}, {to219}), std::nullopt);
}

} // namespace
