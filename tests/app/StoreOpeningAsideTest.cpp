// SPDX-License-Identifier: AGPL-3.0-or-later
// The store opened on a thread of its own: what it hands over, and an owner that goes before
// taking it. The notice before an upgrade is held in the launch tests, over real files.
#include <app/StoreOpeningAside.h>

#include <platform/store/Store.h>

#include <atomic>

#include <gtest/gtest.h>

namespace {

TEST(StoreOpeningAside, HandsOverWhatTheOpeningAnswered)
{
    StoreOpeningAside aside([](const std::function<void()> &) -> StoreOpeningAside::Opened {
        return Error(QStringLiteral("cannot open store x: damaged"), 7);
    });
    ASSERT_TRUE(aside.started());
    bool noticed = false;
    const StoreOpeningAside::Opened opened = aside.take([&] { noticed = true; });
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().code, 7);
    EXPECT_EQ(opened.error().message, QStringLiteral("cannot open store x: damaged"));
    EXPECT_FALSE(noticed); // an opening that never asked shows nothing
    EXPECT_FALSE(aside.take({})); // once only, and no hang the second time
}

TEST(StoreOpeningAside, AnOwnerThatNeverTakesEndsWithoutTheNotice)
{
    std::atomic<bool> wentOn = false;
    {
        StoreOpeningAside aside([&](const std::function<void()> &beforeUpgrade) {
            beforeUpgrade(); // waits for a notice nobody shows
            wentOn = true;
            return StoreOpeningAside::Opened(Error(QStringLiteral("not opened")));
        });
        ASSERT_TRUE(aside.started());
    }
    EXPECT_TRUE(wentOn);
}

} // namespace
