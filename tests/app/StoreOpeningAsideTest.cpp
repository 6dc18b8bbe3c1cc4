// SPDX-License-Identifier: AGPL-3.0-or-later
// The store opened on a thread of its own: what it hands over, and an owner that goes before
// taking it. The notice the launch shows before an upgrade is held in the launch tests.
#include <app/StoreOpeningAside.h>

#include <platform/store/Model.h>
#include <platform/store/Store.h>

#include <QTemporaryDir>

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
    std::atomic<bool> mayUpgrade = true;
    {
        StoreOpeningAside aside([&](const std::function<bool()> &beforeUpgrade) {
            mayUpgrade = beforeUpgrade(); // waits for a notice nobody shows
            wentOn = true;
            return StoreOpeningAside::Opened(Error(QStringLiteral("not opened")));
        });
        ASSERT_TRUE(aside.started());
    }
    EXPECT_TRUE(wentOn);
    EXPECT_FALSE(mayUpgrade) << "an upgrade would run without its notice";
}

// An older store file opened aside is upgraded only after its notice: taken, the notice is
// shown and the file upgraded; left untaken, the file stays as it was for the next start.
TEST(StoreOpeningAside, AnOlderFileIsUpgradedOnlyAfterItsNotice)
{
    const auto model = [](int version) {
        auto m = std::make_shared<store::Model>(version);
        store::EntityDescription note(QStringLiteral("Note"));
        note.addAttribute(QStringLiteral("noteid"), store::AttributeType::String);
        if (version > 1)
            note.addAttribute(QStringLiteral("color"), store::AttributeType::Integer32);
        m->addEntity(note);
        return m;
    };
    const auto newer = model(2);
    for (const bool taken : {true, false}) {
        SCOPED_TRACE(taken ? "taken" : "never taken");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("older.sqlite"));
        ASSERT_TRUE(store::Store::open(file, model(1), {store::JournalMode::Delete}));
        ASSERT_FALSE(store::Store::isCompatible(file, *newer));
        std::atomic<bool> upgradedBeforeNotice = false;
        bool noticed = false;
        {
            StoreOpeningAside aside([&](const std::function<bool()> &beforeUpgrade) {
                store::StoreOptions options{store::JournalMode::Delete};
                options.beforeUpgrade = beforeUpgrade;
                return store::Store::open(file, newer, options);
            });
            ASSERT_TRUE(aside.started());
            if (taken) {
                const StoreOpeningAside::Opened opened = aside.take([&] {
                    noticed = true;
                    upgradedBeforeNotice = store::Store::isCompatible(file, *newer);
                });
                EXPECT_TRUE(opened);
            }
        }
        EXPECT_EQ(noticed, taken);
        EXPECT_FALSE(upgradedBeforeNotice);
        EXPECT_EQ(store::Store::isCompatible(file, *newer), taken);
    }
}

} // namespace
