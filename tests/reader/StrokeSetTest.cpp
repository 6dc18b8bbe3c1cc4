// SPDX-License-Identifier: AGPL-3.0-or-later
// The rule that tells whether a stroke is already in a stroke set.
#include <reader/StrokeSet.h>

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Checks when a stroke counts as already stored, using three-point strokes that differ only in
// offset and creation time. The creation time is the set's key, so one millisecond apart is
// another stroke. A shift of (2, 2) still matches although it is about 2.83 long, so the tolerance
// applies to each axis.
ink::InkStroke strokeAt(QPointF offset, const QDateTime &made)
{
    ink::InkStroke s;
    s.creationDate = made;
    for (const QPointF &p : {QPointF(10, 10), QPointF(60, 40), QPointF(90, 20)}) {
        ink::InkPoint point;
        point.location = p + offset;
        s.points << point;
    }
    return s;
}

} // namespace

TEST(StrokeSets, SameMomentAndBoundsWithinTwoPoints)
{
    const QDateTime made = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    StrokeSet set;
    StrokeSets::writeStrokeToStrokeSet(strokeAt({}, made), set);
    StrokeSets::writeStrokeToStrokeSet(strokeAt({}, made), set); // the same stroke again
    ASSERT_EQ(set.value(made).size(), 1);
    struct Case
    {
        QPointF shift;
        QDateTime made;
        bool same;
    } cases[] = {
        {{2, 2}, made, true},
        {{-2, 2}, made, true},
        {{2.5, 0}, made, false},
        {{0, -2.5}, made, false},
        {{0, 0}, made.addMSecs(1), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(StrokeSets::checkStrokeInStrokeSet(strokeAt(c.shift, c.made), set) != nullptr, c.same)
            << c.shift.x() << "," << c.shift.y();
    }
    // Same moment but 2.5 to the right, so it joins the first stroke under that key instead of
    // being dropped.
    StrokeSets::writeStrokeToStrokeSet(strokeAt({2.5, 0}, made), set);
    EXPECT_EQ(set.value(made).size(), 2);
}
