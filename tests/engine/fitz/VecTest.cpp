// SPDX-License-Identifier: AGPL-3.0-or-later
// The engine's growable array: in-place room, doubling, zeroed spare elements past the end,
// owning elements kept intact across growth, assignment, and the stop at 32-bit sizes.

#include <engine/fitz/Vec.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Vec, GrowsFromSixteenInPlaceByDoubling)
{
    Vec<int> v;
    EXPECT_EQ(v.Capacity(), 16);
    for (int i = 0; i < 16; ++i)
        v.Append(i);
    EXPECT_EQ(v.Capacity(), 16);
    v.Append(16);
    EXPECT_EQ(v.Capacity(), 32);
    v.EnsureCap(100);
    EXPECT_EQ(v.Capacity(), 100);   // more than twice: exactly what was asked
    for (int i = 0; i < v.Count(); ++i)
        ASSERT_EQ(v.At(i), i);
}

TEST(Vec, SpareElementsStayZeroPastTheEnd)
{
    for (int spare : {1, 8}) {
        Vec<char16_t> text(spare);
        for (int i = 0; i < 40; ++i) {
            text.Append(u'a');
            ASSERT_EQ(text.LendData()[text.Count()], 0) << spare << " " << i;
        }
    }
}

TEST(Vec, OwningElementsSurviveGrowthAndAssignment)
{
    Vec<std::string> v;
    for (int i = 0; i < 50; ++i)
        v.Append(std::string(40, char('a' + i % 26)));
    EXPECT_EQ(v.At(49), std::string(40, char('a' + 49 % 26)));
    Vec<std::string> w;
    w.Append("old");
    w = v;
    ASSERT_EQ(w.Count(), 50);
    EXPECT_EQ(w.At(0), std::string(40, 'a'));
    w.Reset();
    EXPECT_EQ(w.Count(), 0);
    EXPECT_EQ(w.Capacity(), 16);
}

TEST(VecDeathTest, StopsBeyondThirtyTwoBitSizes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Vec<void *> v;
    EXPECT_DEATH(v.EnsureCap(268435455), "exceed");
}

} // namespace
