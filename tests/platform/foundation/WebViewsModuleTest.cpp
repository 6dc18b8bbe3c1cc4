// SPDX-License-Identifier: AGPL-3.0-or-later
// The web views' makers are installed on first use: the loader runs once, on the main thread; a
// load that failed is not tried again at every maker asked for; a maker asked for while the
// loader runs (by its own installers) gets the stand-in instead of loading again.
#include <platform/foundation/Modules.h>

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace {

struct LoaderCase
{
    const char *name;
    bool loads;       // what the loader answers
    bool asksInside;  // the loader asks for a maker itself
};

class WebViewsModuleTest : public ::testing::TestWithParam<LoaderCase>
{
protected:
    void TearDown() override { WebViewsModule::setLoader(nullptr); }
};

TEST_P(WebViewsModuleTest, RunsTheLoaderOnceWhateverItAnswers)
{
    const LoaderCase c = GetParam();
    int runs = 0;
    std::optional<bool> askedInside;
    WebViewsModule::setLoader([&] {
        ++runs;
        if (c.asksInside)
            askedInside = WebViewsModule::ensureLoaded();
        return c.loads;
    });
    EXPECT_TRUE(WebViewsModule::hasLoader());
    EXPECT_FALSE(WebViewsModule::loaded()) << "nothing loads before the first maker is asked for";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(WebViewsModule::ensureLoaded(), c.loads) << c.name << " call " << i;
    EXPECT_EQ(runs, 1) << c.name;
    EXPECT_EQ(WebViewsModule::loaded(), c.loads) << c.name;
    if (c.asksInside) {
        EXPECT_EQ(askedInside, std::optional<bool>(false)) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Loaders, WebViewsModuleTest,
                         ::testing::Values(LoaderCase{"loads", true, false},
                                           LoaderCase{"fails", false, false},
                                           LoaderCase{"asks inside", true, true}),
                         [](const auto &info) {
                             std::string n = info.param.name;
                             for (char &ch : n)
                                 if (ch == ' ')
                                     ch = '_';
                             return n;
                         });

TEST(WebViewsModule, WithoutALoaderNothingLoads)
{
    WebViewsModule::setLoader(nullptr);
    EXPECT_FALSE(WebViewsModule::hasLoader());
    EXPECT_FALSE(WebViewsModule::ensureLoaded());
    EXPECT_FALSE(WebViewsModule::loaded());
}

// A renderer asking from its thread gets the stand-in; the load runs on the main thread.
TEST(WebViewsModule, AskedFromAnotherThreadLoadsOnTheMainThread)
{
    std::thread::id loadedOn;
    int runs = 0;
    WebViewsModule::setLoader([&] {
        ++runs;
        loadedOn = std::this_thread::get_id();
        return true;
    });
    bool answer = true;
    std::thread worker([&] { answer = WebViewsModule::ensureLoaded(); });
    worker.join();
    EXPECT_FALSE(answer);
    EXPECT_EQ(runs, 0) << "a thread does not load the module itself";
    EXPECT_TRUE(QTest::qWaitFor([] { return WebViewsModule::loaded(); }, 2000));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(loadedOn, std::this_thread::get_id());
    WebViewsModule::setLoader(nullptr);
}

} // namespace
