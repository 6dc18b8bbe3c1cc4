// SPDX-License-Identifier: AGPL-3.0-or-later
// Display modes round-trip through their stored names and describe their layout; the
// re-entrant lock nests per thread and excludes other threads until fully released.
#include <engine/core/DisplayMode.h>
#include <engine/core/QlGeometry.h>
#include <engine/core/SafeLock.h>

#include <gtest/gtest.h>

#include <future>
#include <string>

namespace {

// Takes seven display modes through name, value and layout, then checks refused lookups, a
// rectangle made from two corners, and a lock shared between threads. Each table row starts at an
// integer, gets the stored name from it and looks that name up again, so the two directions have
// to agree. The lock test probes from a second thread, because the owning thread would simply be
// let in again.
struct ModeCase {
    const char *name;
    int value;
    const char *stored;
    bool facing;
    bool cover;
    bool continuous;
    int columns;
};

class DisplayModes : public testing::TestWithParam<ModeCase> {};

TEST_P(DisplayModes, NameAndLayout)
{
    const ModeCase &c = GetParam();
    const auto mode = DisplayMode(c.value);
    ASSERT_NE(DisplayModeNameFromEnum(mode), nullptr);
    EXPECT_STREQ(DisplayModeNameFromEnum(mode), c.stored);
    // The result starts at a mode other than the expected one, so a lookup that returns true
    // without writing still fails: value 0 starts from DM_SINGLE_PAGE, the others from
    // DM_AUTOMATIC.
    DisplayMode back = DM_AUTOMATIC;
    if (c.value == 0)
        back = DM_SINGLE_PAGE;
    ASSERT_TRUE(DisplayModeEnumFromName(c.stored, &back));
    EXPECT_EQ(int(back), c.value);
    EXPECT_EQ(displayModeFacing(mode), c.facing);
    EXPECT_EQ(displayModeShowCover(mode), c.cover);
    EXPECT_EQ(displayModeContinuous(mode), c.continuous);
    EXPECT_EQ(columnsFromDisplayMode(mode), c.columns);
}

INSTANTIATE_TEST_SUITE_P(Engine, DisplayModes, testing::Values(
    ModeCase{"automatic", 0, "automatic", false, false, false, 1},
    ModeCase{"singlePage", 1, "single page", false, false, false, 1},
    ModeCase{"facing", 2, "facing", true, false, false, 2},
    ModeCase{"bookView", 3, "book view", true, true, false, 2},
    ModeCase{"continuous", 4, "continuous", false, false, true, 1},
    ModeCase{"continuousFacing", 5, "continuous facing", true, false, true, 2},
    ModeCase{"continuousBookView", 6, "continuous book view", true, true, true, 2}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DisplayModeNames, UnknownNamesAndValuesAreRefused)
{
    DisplayMode mode = DM_FACING;
    EXPECT_FALSE(DisplayModeEnumFromName("Continuous Facing", &mode));   // exact comparison
    EXPECT_FALSE(DisplayModeEnumFromName("", &mode));
    EXPECT_FALSE(DisplayModeEnumFromName(nullptr, &mode));
    // A refused lookup leaves the caller's variable as it was, after all three calls above.
    EXPECT_EQ(mode, DM_FACING);
    // 7 and -1 lie just outside the values 0 to 6 of the table.
    EXPECT_EQ(DisplayModeNameFromEnum(DisplayMode(7)), nullptr);
    EXPECT_EQ(DisplayModeNameFromEnum(DisplayMode(-1)), nullptr);
}

TEST(QlGeometry, CornersBecomeCornerAndExtent)
{
    // The extents are differences: 110 - 10 = 100 across and 70 - 20 = 50 down.
    const QlRect<double> r = qlRectFromCorners(10.0, 20.0, 110.0, 70.0);
    EXPECT_DOUBLE_EQ(r.x, 10.0);
    EXPECT_DOUBLE_EQ(r.y, 20.0);
    EXPECT_DOUBLE_EQ(r.dx, 100.0);
    EXPECT_DOUBLE_EQ(r.dy, 50.0);
}

bool tryFromOtherThread(SafeLock &lock)
{
    // The async policy forces a new thread. A deferred task would run inside get() on the calling
    // thread, where the re-entrant lock lets its owner in. get() also waits for the task, so the
    // captured reference outlives its use.
    return std::async(std::launch::async, [&lock] {
        const bool got = lock.TryLock();
        // Ownership belongs to the thread, so the lock is given back here, before the thread that
        // took it ends.
        if (got)
            lock.Unlock();
        return got;
    }).get();
}

TEST(SafeLock, NestsPerThreadAndExcludesOthersUntilFullyReleased)
{
    SafeLock lock;
    lock.Lock();
    lock.Lock();   // the same thread takes it again without blocking
    EXPECT_FALSE(tryFromOtherThread(lock));
    lock.Unlock();
    EXPECT_FALSE(tryFromOtherThread(lock));   // still held once
    lock.Unlock();
    EXPECT_TRUE(tryFromOtherThread(lock));
}

} // namespace
