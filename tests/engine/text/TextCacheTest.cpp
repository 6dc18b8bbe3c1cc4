// SPDX-License-Identifier: AGPL-3.0-or-later
// The page text cache: glyph rectangle normalisation, the usable-text test, read-out as lines
// and for hot words, supplied text, and the length test of pages not loaded.

#include "FakeTextEngine.h"

#include <engine/fitz/TextSelection.h>

#include <gtest/gtest.h>

#include <array>
#include <iterator>

namespace {

struct NormCase
{
    const char *name;
    QlRect<int> in;
    QlRect<int> out;
};
class GlyphNormalisation : public testing::TestWithParam<NormCase>
{
};

TEST_P(GlyphNormalisation, ExtractedGlyphsGetReadableSizes)
{
    const NormCase &c = GetParam();
    FakePage page;
    page.glyph(u'A', c.in).glyph(u'B', {200, 0, 10, 10}); // two glyphs: not blank
    FakeTextEngine engine({page});
    TextSelection sel(&engine);
    ASSERT_TRUE(sel.VerifyText(1));
    const QlRect<int> r = sel.pageCoords(1)[0];
    EXPECT_EQ(r.x, c.out.x);
    EXPECT_EQ(r.y, c.out.y);
    EXPECT_EQ(r.dx, c.out.dx);
    EXPECT_EQ(r.dy, c.out.dy);
}

INSTANTIATE_TEST_SUITE_P(TextCache, GlyphNormalisation,
                         testing::Values(NormCase{"narrowTall", {5, 5, 3, 20}, {5, 5, 15, 20}},
                                         NormCase{"wideTall", {5, 5, 12, 40}, {5, 17, 12, 16}},
                                         NormCase{"tiny", {5, 5, 5, 4}, {5, 5, 7, 9}},
                                         NormCase{"narrowShort", {5, 5, 1, 8}, {5, 5, 7, 9}},
                                         NormCase{"regular", {5, 5, 10, 12}, {5, 5, 10, 12}}),
                         [](const auto &info) { return std::string(info.param.name); });

// A line's glyphs are made readable as its letters stand, however the line is turned on the
// page: a tall letter keeps the middle of its box, a narrow one widens along the line, a tiny
// one grows towards the letter's top. A line of one glyph is taken to stand as the page's
// rotation turns it upright on screen.
struct TurnCase
{
    const char *name;
    int turns;        // quarter turns counter-clockwise of the line on the page
    int rotation;     // the page's rotation
    bool lone;        // the line holds its first glyph only
};

class TurnedLines : public testing::TestWithParam<TurnCase>
{
};

QlRect<int> turned(QlRect<int> r, int turns)
{
    for (int k = 0; k < turns; ++k)
        r = QlRect<int>{-(r.y + r.dy), r.x, r.dy, r.dx};
    return r;
}

TEST_P(TurnedLines, GlyphsAreMadeReadableAsTheirLettersStand)
{
    const TurnCase &c = GetParam();
    // Upright: the glyphs as extracted, and as they are made readable.
    const struct
    {
        char16_t unit;
        QlRect<int> in, out;
    } glyphs[] = {
        {u'd', {100, 200, 12, 40}, {100, 212, 12, 16}},
        {u'i', {112, 200, 3, 20}, {112, 200, 15, 20}},
        {u'.', {115, 200, 5, 4}, {115, 200, 7, 9}},
        {u'o', {120, 200, 10, 12}, {120, 200, 10, 12}},
        {u'n', {130, 200, 10, 12}, {130, 200, 10, 12}},
    };
    FakePage page;
    page.rotation = c.rotation;
    const size_t count = c.lone ? 1 : std::size(glyphs);
    for (size_t i = 0; i < count; ++i)
        page.glyph(glyphs[i].unit, turned(glyphs[i].in, c.turns));
    page.glyph(u'\n', {});
    page.line(u"ab", 300, 0); // the page is not blank
    FakeTextEngine engine({page});
    TextSelection sel(&engine);
    ASSERT_TRUE(sel.VerifyText(1));
    for (size_t i = 0; i < count; ++i) {
        const QlRect<int> want = turned(glyphs[i].out, c.turns);
        const QlRect<int> got = sel.pageCoords(1)[i];
        EXPECT_EQ((std::array<int, 4>{got.x, got.y, got.dx, got.dy}),
                  (std::array<int, 4>{want.x, want.y, want.dx, want.dy}))
            << char(glyphs[i].unit);
    }
}

INSTANTIATE_TEST_SUITE_P(
    TextCache, TurnedLines,
    testing::Values(TurnCase{"upright", 0, 0, false}, TurnCase{"quarterTurn", 1, 0, false},
                    TurnCase{"upsideDown", 2, 0, false}, TurnCase{"threeQuarters", 3, 0, false},
                    TurnCase{"uprightOnATurnedPage", 0, 180, false},
                    TurnCase{"loneOnAnUprightPage", 0, 0, true},
                    TurnCase{"loneOnAPageTurnedAQuarter", 1, 90, true},
                    TurnCase{"loneOnAnUpsideDownPage", 2, 180, true},
                    TurnCase{"loneOnAPageTurnedThreeQuarters", 3, 270, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TextCache, BlankShortPagesHaveNoTextButStayCached)
{
    FakePage shortBlank;
    shortBlank.line(u"   \t ", 0, 0);
    FakePage longBlank;
    longBlank.line(std::u16string(70, u' '), 0, 0, 1);
    FakeTextEngine engine({shortBlank, longBlank});
    TextSelection sel(&engine);
    EXPECT_FALSE(sel.VerifyText(1));
    EXPECT_TRUE(sel.HasTextCache(1));
    EXPECT_FALSE(sel.VerifyText(1));
    EXPECT_EQ(engine.extractions, 1); // loaded once, even without text
    EXPECT_TRUE(sel.VerifyText(2));
    sel.ClearCache();
    EXPECT_FALSE(sel.HasTextCache(2));
}

TEST(TextCache, PageTextCallbackSeesEachExtraction)
{
    FakePage page;
    page.line(u"abc", 0, 0);
    FakeTextEngine engine({page});
    TextSelection sel(&engine);
    std::vector<std::pair<int, int>> calls;
    sel.callbackData = &calls;
    sel.pageTextCallback = [](void *data, int pageNo, int length) {
        static_cast<std::vector<std::pair<int, int>> *>(data)->emplace_back(pageNo, length);
        return 0;
    };
    sel.VerifyText(1);
    sel.VerifyText(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::make_pair(1, 4));
}

TEST(TextCache, TextContentHasNoSeparatorsOrEmptyLines)
{
    FakePage page;
    page.line(u"ab", 0, 100).line(u"", 0, 0).glyph(u'\r', {30, 50, 10, 10}).line(u"c", 0, 50);
    FakeTextEngine engine({page});
    TextSelection sel(&engine);
    const auto lines = sel.GetTextContent(1);
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(lines[0].size(), 2u);
    EXPECT_EQ(lines[0][1].unit, u'b');
    EXPECT_EQ(lines[0][1].rect.x, 10);
    ASSERT_EQ(lines[1].size(), 2u);
    EXPECT_EQ(lines[1][0].unit, u'\r');

    FakeTextEngine empty({FakePage{}});
    TextSelection none(&empty);
    EXPECT_TRUE(none.GetTextContent(1).empty());
}

TEST(TextCache, HotWordTextJoinsCjkLinesAndSpacesLatinOnes)
{
    FakePage page;
    page.line(u"\u4e2d", 0, 100).line(u"\u6587ab", 0, 80).line(u"cd", 0, 60);
    FakeTextEngine engine({page});
    TextSelection sel(&engine);
    const HotWordText t = sel.GetTextContentForHotWord(1);
    EXPECT_EQ(t.string, u"\u4e2d\u6587ab cd ");
    ASSERT_EQ(t.rectList.size(), t.string.size());
    EXPECT_EQ(t.rectList[4].dx, 0); // the separator's zero rectangle stays with its space
    EXPECT_EQ(t.rectList[1].y, 80);
}

TEST(TextCache, HotWordTextDecomposesFullWidthLetters)
{
    FakePage page;
    page.line(u"\uff21\ufb01", 0, 0); // full-width A; the fi ligature decomposes to two units
    FakeTextEngine engine({page});
    TextSelection sel(&engine);
    EXPECT_EQ(sel.GetTextContentForHotWord(1).string, u"A\ufb01 ");
}

TEST(TextCache, SuppliedTextReplacesPageAndKeepsRectangles)
{
    FakePage page;
    page.line(u"engine text", 0, 0);
    FakeTextEngine engine({page});
    TextSelection sel(&engine);
    ASSERT_TRUE(sel.VerifyText(1));

    TextContentLine line{{u'O', true, {1.5, 2.2, 3.0, 4.0}}, {u'K', true, {5, 2, 3, 4}}};
    sel.SetTextContent(1, {line});
    EXPECT_EQ(std::u16string(sel.pageText(1)), u"OK\n");
    EXPECT_EQ(sel.pageLength(1), 3); // the separator counts
    const QlRect<int> r = sel.pageCoords(1)[0];
    EXPECT_EQ(r.x, 1);
    EXPECT_EQ(r.y, 2);
    EXPECT_EQ(r.dx, 4); // ceil(4.5) − 1: no normalisation for supplied text
    EXPECT_EQ(r.dy, 5);

    sel.SetTextContent(1, {});
    EXPECT_TRUE(sel.HasTextCache(1));
    EXPECT_EQ(sel.pageLength(1), 0);
    EXPECT_FALSE(sel.VerifyText(1));
    EXPECT_EQ(engine.extractions, 1);
}

TEST(TextCache, MaxTextLenLooksAtLengthOrUnreadableText)
{
    FakePage shortPage;
    shortPage.line(u"abc", 0, 0);
    FakePage garbled;
    garbled.line(u"x?????" + std::u16string(50, u'y'), 0, 0, 1);
    FakeTextEngine engine({shortPage, garbled});
    TextSelection sel(&engine);
    EXPECT_TRUE(sel.MaxTextLen(10, 1));
    EXPECT_FALSE(sel.MaxTextLen(2, 1));
    EXPECT_FALSE(sel.HasTextCache(1)); // nothing cached by the test
    EXPECT_TRUE(sel.MaxTextLen(5, 2));
    sel.VerifyText(1);
    EXPECT_TRUE(sel.MaxTextLen(4, 1)); // loaded: only the length counts
    EXPECT_FALSE(sel.MaxTextLen(3, 1));
}

} // namespace
