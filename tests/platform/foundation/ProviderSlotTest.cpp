// SPDX-License-Identifier: AGPL-3.0-or-later
#include <platform/foundation/ProviderSlot.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

std::optional<ProviderSlot::State> stateOf(const QString &name)
{
    for (const ProviderSlot::State &s : ProviderSlot::all())
        if (s.name == name)
            return s;
    return std::nullopt;
}

// A slot answers for itself each time the registry is read, and leaves it when it goes; one
// left open on purpose is reported with its reason and never counted as left.
TEST(ProviderSlot, AnswersWhenReadAndLeavesWhenGone)
{
    bool filled = false;
    auto plain = std::make_unique<ProviderSlot>("test.Plain", [&filled] { return !filled; });
    const ProviderSlot open("test.Open", [] { return true; }, "outside callers fill it");

    EXPECT_TRUE(ProviderSlot::standInsLeft().contains(QStringLiteral("test.Plain")));
    EXPECT_FALSE(ProviderSlot::standInsLeft().contains(QStringLiteral("test.Open")));
    ASSERT_TRUE(stateOf(QStringLiteral("test.Open")));
    EXPECT_TRUE(stateOf(QStringLiteral("test.Open"))->standIn);
    EXPECT_EQ(stateOf(QStringLiteral("test.Open"))->leftOpen, QStringLiteral("outside callers fill it"));

    filled = true;
    EXPECT_FALSE(ProviderSlot::standInsLeft().contains(QStringLiteral("test.Plain")));
    filled = false;
    plain.reset();
    EXPECT_FALSE(stateOf(QStringLiteral("test.Plain")));
}

} // namespace
