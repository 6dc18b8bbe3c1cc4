// SPDX-License-Identifier: AGPL-3.0-or-later
// Emoji found per user-perceived character: the keycap and set rules, presentation selectors,
// flags and joined sequences as one range, ranges in UTF-16 units.
#include <platform/text/EmojiDetection.h>

#include <gtest/gtest.h>

namespace {

// Puts each text through detection, removal and location and expects the three to agree: where
// nothing is found, the text comes back unchanged and the list of ranges is empty. A separate test
// checks the set of single code points that counts as emoji.
struct EmojiCase
{
    const char *name;
    const char16_t *text;
    bool contains;
    const char16_t *removed;
    // Location and length. In the flag row x takes unit 0 and the two following symbols take two
    // units each, which gives {1, 4}.
    QList<Emoji::Range> ranges;
};

class EmojiTable : public testing::TestWithParam<EmojiCase>
{
};

TEST_P(EmojiTable, FindsRemovesAndLocates)
{
    const EmojiCase &c = GetParam();
    const QString text = QString::fromUtf16(c.text);
    EXPECT_EQ(Emoji::containsEmoji(text), c.contains);
    EXPECT_EQ(Emoji::removingEmoji(text), QString::fromUtf16(c.removed));
    EXPECT_EQ(Emoji::emojiRanges(text), c.ranges);
}

// Joined sequences count their joiners: the family is 2 + 1 + 2 + 1 + 2 = 8 units. In twoApart the
// first sign takes unit 0 and " and " units 1 to 5, so the second is at 6.
INSTANTIATE_TEST_SUITE_P(
    Clusters, EmojiTable,
    testing::Values(
        EmojiCase{"empty", u"", false, u"", {}},
        EmojiCase{"plainText", u"Pear 42 #*", false, u"Pear 42 #*", {}},
        EmojiCase{"keycapWithSelector", u"1\uFE0F\u20E3", true, u"", {{0, 3}}},
        EmojiCase{"keycapWithoutSelector", u"1\u20E3", false, u"1\u20E3", {}},
        EmojiCase{"copyrightAlone", u"\u00A9", true, u"", {{0, 1}}},
        EmojiCase{"copyrightAsText", u"\u00A9\uFE0E", false, u"\u00A9\uFE0E", {}},
        EmojiCase{"flag", u"x\U0001F1E9\U0001F1EA", true, u"x", {{1, 4}}},
        EmojiCase{"joinedFamily", u"\U0001F468\u200D\U0001F469\u200D\U0001F467!", true, u"!",
                  {{0, 8}}},
        EmojiCase{"supplementary", u"ab\U0001F600c", true, u"abc", {{2, 2}}},
        EmojiCase{"skinTone", u"\U0001F44D\U0001F3FD ok", true, u" ok", {{0, 4}}},
        EmojiCase{"twoApart", u"\u2600 and \u2601", true, u" and ", {{0, 1}, {6, 1}}},
        EmojiCase{"outsideTheSet", u"\U0001FA90 ring", false, u"\U0001FA90 ring", {}}),
    [](const testing::TestParamInfo<EmojiCase> &info) { return std::string(info.param.name); });

TEST(EmojiSet, HoldsExactlyTheListedValues)
{
    int count = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c)
        count += Emoji::isEmojiCodePoint(c) ? 1 : 0;
    // The total notices a value added or lost anywhere in the code space, but not one swapped for
    // another; the single values below pin a few members and non-members.
    EXPECT_EQ(count, 1268);
    EXPECT_TRUE(Emoji::isEmojiCodePoint(0x1F9FF));
    EXPECT_TRUE(Emoji::isEmojiCodePoint(0xE007F));
    EXPECT_FALSE(Emoji::isEmojiCodePoint(0xFE0E));
    EXPECT_FALSE(Emoji::isEmojiCodePoint(U'#'));
}

} // namespace
