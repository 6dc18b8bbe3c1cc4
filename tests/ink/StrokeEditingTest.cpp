// SPDX-License-Identifier: AGPL-3.0-or-later
// Erasing stroke records with eraser actions, placing captured actions on a page, and the
// stored action list as outside input.
#include "StrokeEntries.h"
#include "ink/DrawAction.h"
#include "ink/StrokeEditing.h"
#include "model/QlStrokeRecord.h"

#include <QColor>

#include <gtest/gtest.h>

namespace {

using inktest::entry;

// Builds a straight swipe with no moved points, the same width at both ends. In these tests mode 0
// is a drawing action, 1 erases whole strokes and 2 erases only the part that is crossed.
QVariantMap eraser(int mode, QPointF from, QPointF to, double width)
{
    return {{"startPoint", entry(from, width)},
            {"endPoint", entry(to, width)},
            {"eraserMode", mode},
            {"brushColor", "0 0 0 1"}};
}

// A horizontal stroke from (0, 50) to (100, 50), width 2, with a point every 10 units.
QVariantMap line(double y = 50, const QString &color = "1 0 0 1")
{
    QVector<QPointF> points;
    QVector<double> weights;
    // Both ends are included, which gives eleven points with one weight each.
    for (int x = 0; x <= 100; x += 10) {
        points.append(QPointF(x, y));
        weights.append(2);
    }
    return QlStrokeRecord::make(points, weights, color);
}

// An entry that is not a stroke. Erasing has to carry it over unchanged and in its place.
const QVariantMap kText{{"type", "TextNote"}, {"text", "keep me"}};

} // namespace

TEST(StrokeErase, WholeAndPartialErasers)
{
    // The eraser runs from y 0 to 100 with width 4, so it crosses the line at 50 and stays well
    // clear of the one at 200.
    const QVariantList comments{kText, line(50), line(200, "0 0 1 1")};
    // Whole-stroke eraser across the first line removes it only.
    const QVariantList whole = *StrokeEditing::erase(comments, eraser(1, {45, 0}, {45, 100}, 4));
    // This has to stop the test on a wrong size, because at() below needs the index to exist.
    ASSERT_EQ(whole.size(), 2);
    EXPECT_EQ(whole.at(0), kText);
    EXPECT_EQ(whole.at(1), comments.at(2));

    // Partial eraser across the middle leaves two pieces of the same colour, after the others.
    const QVariantList partial =
        *StrokeEditing::erase(comments, eraser(2, {45, 0}, {45, 100}, 4));
    // The four entries are the text, the untouched line and the two pieces of the cut one.
    ASSERT_EQ(partial.size(), 4);
    EXPECT_EQ(partial.at(0), kText);
    EXPECT_EQ(partial.at(1), comments.at(2));
    const QVariantMap left = partial.at(2).toMap();
    const QVariantMap right = partial.at(3).toMap();
    EXPECT_EQ(left.value("color"), "1 0 0 1");
    EXPECT_EQ(QlStrokeRecord::points(left).first(), QPointF(0, 50));
    // The eraser covers x from 43 to 47, between the stroke's points at 40 and 50. The strict
    // comparisons check that a gap was cut around 45 without fixing where each piece ends.
    EXPECT_LT(QlStrokeRecord::points(left).last().x(), 45);
    EXPECT_GT(QlStrokeRecord::points(right).first().x(), 45);
    EXPECT_EQ(QlStrokeRecord::points(right).last(), QPointF(100, 50));
    EXPECT_EQ(left.value("max_weight").toDouble(), 2.0);
    // A piece carries a rectangle computed from its own points and weights, not the one of the
    // stroke it was cut from.
    EXPECT_EQ(QlStrokeRecord::rect(left),
              QlStrokeRecord::bounds(QlStrokeRecord::points(left), QlStrokeRecord::weights(left)));
}

// A miss gives an empty optional rather than an equal list, so a caller can tell that nothing
// changed.
TEST(StrokeErase, MissesLeaveTheListAlone)
{
    const QVariantList comments{line(50), kText};
    struct Case
    {
        const char *name;
        QVariantMap action;
    };
    // In the touching case the eraser at y 53 with width 4 covers 51 to 55, and the stroke at y 50
    // with width 2 covers 49 to 51, so they share only the edge at 51. The last action has no end
    // point and counts as a miss too.
    const Case cases[] = {
        {"whole, far away", eraser(1, {0, 400}, {100, 400}, 4)},
        {"partial, far away", eraser(2, {0, 400}, {100, 400}, 4)},
        // The rectangles touch, the strokes' edges only meet: not a hit.
        {"partial, edges touching", eraser(2, {0, 53}, {100, 53}, 4)},
        {"drawing action", eraser(0, {45, 0}, {45, 100}, 4)},
        {"no end point", QVariantMap{{"startPoint", entry({45, 0}, 4)}, {"eraserMode", 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(StrokeEditing::erase(comments, c.action).has_value());
    }
    // An unreadable stroke is never hit.
    QVariantMap broken = line(50);
    // Only the encoded points are spoiled. The same eraser removes the intact line in the first
    // test, so the unreadable list alone makes this a miss.
    broken.insert("points_zipped", QByteArray("not json"));
    EXPECT_FALSE(StrokeEditing::erase({broken}, eraser(1, {45, 0}, {45, 100}, 4)).has_value());
}

TEST(StrokeErase, LongEraserPathsAreSimplified)
{
    QVariantMap action = eraser(1, {45, 0}, {45, 100}, 4);
    QVariantList moves;
    // Adds 199 moves from y 0.5 to 99.5, which with the two ends makes 201 samples. The hit on the
    // line at y 50 has to survive the simplification.
    for (int i = 1; i < 200; ++i)
        moves.append(entry(QPointF(45, i * 0.5), 4));
    action.insert("movedPoints", moves);
    const QVariantList out = *StrokeEditing::erase({line(50)}, action);
    // Erasing the only stroke gives a present but empty list, which differs from the empty
    // optional of a miss.
    EXPECT_TRUE(out.isEmpty());
}

TEST(DrawActions, PlacedOnAPage)
{
    const QVariantMap capture{
        {"startPoint",
         QVariantMap{{"touchPoint", QPointF(10, 10)},
                     {"timestamp", 1.5},
                     {"bounds", QRectF(0, 0, 100, 100)},
                     {"penSize", 2.0}}},
        {"movedPoints", QVariantList{}},
        {"predictedPoints", QVariantList{}},
        {"endPoint", QVariantMap{{"touchPoint", QPointF(20, 10)}, {"force", 0.5}, {"penSize", 4.0}}},
        {"lineWidth", 3.0},
        {"eraserWidth", 10.0},
        {"invarWidth", true},
        {"eraserMode", 0},
        {"brushColor", QColor::fromRgbF(1, 0, 0, 0.5f)}};
    DrawAction::Placement page;
    // Halves the coordinates and flips y, so (10, 10) becomes (5, 100 - 5) = (5, 95).
    page.map = [](QPointF p) { return QPointF(p.x() / 2, 100 - p.y() / 2); };
    // Widths are scaled by this factor and not through the map: pen size 2 becomes 1 and line
    // width 3 becomes 1.5.
    page.scale = 0.5;
    page.where = {{"bookmd5", "abc"}, {"pageNo", 3}};
    const QVariantMap placed = DrawAction::placed(capture, page);
    const QVariantMap start = placed.value("startPoint").toMap();
    // QVariantMap keeps its keys sorted, so the lists can be compared directly. The captured
    // bounds are dropped, and the force that the capture lacks is added as 0.
    EXPECT_EQ(start.keys(), (QStringList{"force", "penSize", "timestamp", "touchPoint"}));
    EXPECT_EQ(start.value("touchPoint").toPointF(), QPointF(5, 95));
    EXPECT_EQ(start.value("penSize").toDouble(), 1.0);
    EXPECT_EQ(start.value("force").toDouble(), 0.0);
    EXPECT_EQ(placed.value("endPoint").toMap().value("timestamp").toDouble(), 0.0);
    // An empty list of moves is left out instead of being stored empty.
    EXPECT_FALSE(placed.contains("movedPoints"));
    EXPECT_EQ(placed.value("lineWidth").toDouble(), 1.5);
    EXPECT_EQ(placed.value("invarWidth"), QVariant(true));
    EXPECT_FALSE(placed.contains("predictedPoints"));
    // The colour is written with its components multiplied by alpha: red 1 at alpha 0.5 gives 0.5.
    EXPECT_EQ(placed.value("brushColor").toString(), "0.5 0 0 0.5");
    EXPECT_EQ(placed.value("pageNo").toInt(), 3);
    EXPECT_EQ(placed.value("bookmd5").toString(), "abc");
}

TEST(DrawActions, StoredListsSkipIncompleteEntries)
{
    const QVariantMap good = eraser(0, {1, 2}, {3, 4}, 1);
    QVariantMap withMoves = good;
    withMoves.insert("movedPoints", QVariantList{entry({2, 3}, 1)});
    const QVariantList written{good, withMoves};
    const QByteArray data = DrawAction::storedData(written);
    // Points are stored with a type tag, which lets the reader turn them back into QPointF values.
    EXPECT_TRUE(data.contains(R"("_jsonvalueType":"CGPoint")"));
    const QVariantList read = DrawAction::actionsFromStoredData(data);
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read.at(1).toMap().value("movedPoints").toList().first().toMap().value("touchPoint"),
              QVariant(QPointF(2, 3)));
    EXPECT_EQ(read.at(0).toMap().value("brushColor"), "0 0 0 1");

    // Only the first entry is complete. The second has no end, the third has text where points
    // belong, and the fourth has a move without a point, which drops the whole action. The last
    // three are not objects at all.
    const QByteArray outside = R"([
        {"startPoint":{"touchPoint":{"_jsonvalueType":"CGPoint","x":1,"y":2}},
         "endPoint":{"touchPoint":{"_jsonvalueType":"CGPoint","x":3,"y":4}}},
        {"startPoint":{"touchPoint":{"_jsonvalueType":"CGPoint","x":1,"y":2}}},
        {"startPoint":{"touchPoint":"1,2"},"endPoint":{"touchPoint":"3,4"}},
        {"startPoint":{"touchPoint":{"_jsonvalueType":"CGPoint","x":1,"y":2}},
         "endPoint":{"touchPoint":{"_jsonvalueType":"CGPoint","x":3,"y":4}},
         "movedPoints":[{"penSize":2}]},
        7, "text", null
    ])";
    EXPECT_EQ(DrawAction::actionsFromStoredData(outside).size(), 1);
    // Valid JSON that is not a list also reads as no actions.
    EXPECT_TRUE(DrawAction::actionsFromStoredData("{}").isEmpty());
    EXPECT_TRUE(DrawAction::actionsFromStoredData("not json").isEmpty());
}
