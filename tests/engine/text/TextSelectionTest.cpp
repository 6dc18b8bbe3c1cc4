// SPDX-License-Identifier: AGPL-3.0-or-later
// Glyph selection (closest glyph, drags in both directions and over pages, whole words, result
// rectangles merged, cut and clipped, words read right to left) and the text of selections and
// regions.

#include "FakeTextEngine.h"

#include <engine/fitz/TextSelection.h>

#include <gtest/gtest.h>

namespace {

// Checks TextSelection against fake pages whose glyph boxes are known to the unit. StartAt sets
// one end of a selection, SelectUpTo sets the other and fills the result rectangles, and
// ExtractText turns the same range into text. Positions are glyph indexes within a page, the later
// end is exclusive, and the separator after a line takes up an index too. The region tests make no
// selection: they pass a page and a shape and get the text through an out parameter.
std::u16string text(const GlyphText &t)
{
    return glyphTextString(t);
}

// A copy of a selection's result as plain values, so that it outlives the next SelectUpTo and can
// be compared whole.
struct Rects
{
    std::vector<int> pages;
    std::vector<std::array<int, 4>> rects;
};

Rects result(const TextSelection &s)
{
    Rects r;
    // The two arrays run in parallel, and their first resultCount entries make up the result.
    for (int i = 0; i < s.resultCount; ++i) {
        r.pages.push_back(s.resultPages[size_t(i)]);
        const QlRect<int> &q = s.resultRects[size_t(i)];
        r.rects.push_back({q.x, q.y, q.dx, q.dy});
    }
    return r;
}

TEST(GlyphSelection, ClosestGlyphPrefersEarlierOnTiesAndSkipsSeparators)
{
    FakePage page;
    page.line(u"ab", 0, 0); // centres at (5, 5) and (15, 5)
    FakeTextEngine engine({page});
    TextSelection sel(&engine);
    // x = 10 is 5 units from both centres, so the earlier glyph wins; at 14 the distances are 9
    // and 1.
    EXPECT_EQ(sel.FindClosestGlyph(1, 10, 5), 0);
    EXPECT_EQ(sel.FindClosestGlyph(1, 14, 5), 1);
    EXPECT_EQ(sel.FindClosestGlyph(1, 500, 500), 1); // never the separator
    EXPECT_TRUE(sel.IsOverGlyph(1, 11, 5));
    // Outside the closest glyph ("b") the point is measured against the glyph before it.
    EXPECT_TRUE(sel.IsOverGlyph(1, 12, 11));
    EXPECT_FALSE(sel.IsOverGlyph(1, 23, 5));

    // Without glyphs the closest index is still 0, so the index alone does not tell that a glyph
    // exists; IsOverGlyph does.
    FakeTextEngine empty({FakePage{}});
    TextSelection none(&empty);
    EXPECT_EQ(none.FindClosestGlyph(1, 5, 5), 0);
    EXPECT_FALSE(none.IsOverGlyph(1, 5, 5));
}

TEST(GlyphSelection, SameGlyphTwiceSelectsThatGlyph)
{
    FakePage page;
    page.line(u"hello", 100, 700);
    FakeTextEngine engine({page});
    TextSelection sel(&engine);
    // x = 125 is the centre of glyph 2, the first "l", which spans 120 to 130.
    const int g = sel.FindClosestGlyph(1, 125, 705);
    sel.StartAt(1, g);
    sel.SelectUpTo(1, g + 1);
    const Rects r = result(sel);
    ASSERT_EQ(r.rects.size(), 1u);
    EXPECT_EQ(r.rects[0], (std::array<int, 4>{120, 700, 10, 10}));
    EXPECT_EQ(text(sel.ExtractText(u"\r\n")), u"l");
}

TEST(GlyphSelection, BackwardDragsMatchForwardOnesAndSnapAnchors)
{
    FakePage p1;
    p1.line(u"alpha beta", 0, 700).line(u"gamma", 0, 680);
    FakePage p2;
    p2.line(u"delta epsilon", 0, 700);
    FakeTextEngine engine({p1, p2});
    TextSelection fwd(&engine), back(&engine);
    // "beta" is glyphs 6 to 9 of page 1 and "epsilon" 6 to 12 of page 2, so both ends of the drag
    // fall inside words.
    fwd.StartAt(1, 7);    // inside "beta"
    fwd.SelectUpTo(2, 8); // inside "epsilon"
    back.StartAt(2, 8);
    back.SelectUpTo(1, 7);
    // Copied before back is changed below. The three rectangles are the rest of the first line,
    // "gamma" and the beginning of page 2.
    const Rects f = result(fwd), b = result(back);
    EXPECT_EQ(f.pages, (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(f.pages, b.pages);
    EXPECT_EQ(f.rects, b.rects);

    // With true as the last argument both ends move outward to word edges. After a backward drag
    // startGlyph is the later end in the document, so it has to move forward to 13 and endGlyph
    // back to 6.
    back.SelectUpTo(1, 7, true);
    EXPECT_EQ(back.endGlyph, 6);    // start of "beta": the first anchor in the document
    EXPECT_EQ(back.startGlyph, 13); // end of "epsilon"
    EXPECT_EQ(text(back.ExtractText(u"\r\n")), u"beta gamma delta epsilon");

    TextSelection same(&engine); // one page, from > to
    // Glyph 9 is the last letter of "beta" and 2 lies inside "alpha", so the ends move to 10 and
    // 0.
    same.StartAt(1, 9);
    same.SelectUpTo(1, 2, true);
    EXPECT_EQ(same.endGlyph, 0);
    EXPECT_EQ(same.startGlyph, 10);
}

TEST(GlyphSelection, LongTokensAreNotWidenedAndWordsAreFoundUnderPoints)
{
    FakePage page;
    page.line(std::u16string(40, u'x') + u" word", 0, 700, 5);
    FakeTextEngine engine({page});
    TextSelection sel(&engine);
    // Both ends lie in the 40-letter token, which is too long to be widened: they stay at 10 and
    // 12 although whole words are asked for.
    sel.StartAt(1, 10);
    sel.SelectUpTo(1, 12, true);
    EXPECT_EQ(sel.startGlyph, 10);
    EXPECT_EQ(sel.endGlyph, 12);

    // "word" is glyphs 41 to 44; x = 217 falls in glyph 43, which spans 215 to 220.
    sel.SelectWordAt(1, 5 * 43 + 2, 705);
    EXPECT_EQ(text(sel.ExtractText(nullptr)), u"word");
}

TEST(GlyphSelection, NegativeGlyphsCountFromTheEnd)
{
    FakePage page;
    page.line(u"abc", 0, 0);
    FakeTextEngine engine({page});
    TextSelection sel(&engine);
    sel.StartAt(1, 1);
    // Three letters and the separator make four glyphs, so -1 becomes 4, the end of the page.
    sel.SelectUpTo(1, -1);
    EXPECT_EQ(sel.endGlyph, 4);
    EXPECT_EQ(text(sel.ExtractText(nullptr)), u"bc");
}

struct MergeCase
{
    const char *name;
    int gap;
    int rotation;
    size_t rects;
};
class ResultMerging : public testing::TestWithParam<MergeCase>
{
};

TEST_P(ResultMerging, RunsOnOneLineMergeWithinTwentyUnits)
{
    const MergeCase &c = GetParam();
    FakePage page;
    page.rotation = c.rotation;
    // The separator splits the text into two runs at the same height. "a" ends at 110, so "b"
    // starts exactly gap units after it.
    page.glyph(u'a', {100, 500, 10, 10}).glyph(u'\n', {}).glyph(u'b', {110 + c.gap, 500, 10, 10});
    FakeTextEngine engine({page});
    TextSelection sel(&engine);
    sel.StartAt(1, 0);
    sel.SelectUpTo(1, 3);
    EXPECT_EQ(size_t(sel.resultCount), c.rects);
    // A merged rectangle bridges the gap: with 20 it runs from 100 to 140, a width of 40.
    if (c.rects == 1) {
        EXPECT_EQ(sel.resultRects[0].x, 100);
        EXPECT_EQ(sel.resultRects[0].dx, 20 + c.gap);
    }
}

// 20 and 21 pin the limit from both sides. The rotated row has a gap of only 5, so it is the
// rotation that keeps its runs apart.
INSTANTIATE_TEST_SUITE_P(GlyphSelection, ResultMerging,
                         testing::Values(MergeCase{"gap20", 20, 0, 1}, MergeCase{"gap21", 21, 0, 2},
                                         MergeCase{"rotatedNeverMerges", 5, 90, 2}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(GlyphSelection, RunsAreClippedToTheMediaBoxAndCutAtTheNextGlyph)
{
    FakePage page;
    page.media = {0, 0, 100, 100};
    page.glyph(u'a', {90, 50, 10, 10})
        .glyph(u'b', {100, 50, 10, 10})
        .glyph(u'\n', {})
        .glyph(u'c', {200, 50, 10, 10})
        .glyph(u'\n', {})
        .glyph(u'd', {10, 20, 10, 10})
        .glyph(u'e', {15, 20, 10, 10});
    FakeTextEngine engine({page});
    TextSelection sel(&engine);
    sel.StartAt(1, 0);
    // The run "ab" spans 90 to 110 and is clipped at the box's edge, 100.
    sel.SelectUpTo(1, 5);
    Rects r = result(sel);
    ASSERT_EQ(r.rects.size(), 1u); // "c" lies wholly outside
    EXPECT_EQ(r.rects[0], (std::array<int, 4>{90, 50, 10, 10}));

    sel.StartAt(1, 5);
    // "e" starts at 15, so "d" keeps 5 of its 10 units and the highlight does not run into a glyph
    // that is not selected.
    sel.SelectUpTo(1, 6); // "d", overlapped by the following "e"
    r = result(sel);
    ASSERT_EQ(r.rects.size(), 1u);
    EXPECT_EQ(r.rects[0], (std::array<int, 4>{10, 20, 5, 10}));
}

// Recognised on a page scanned upside down, a line's glyphs run right to left, and the space
// after a word stands at its last glyph's right edge. Selected, the word is highlighted whole,
// as its text reads it, and not cut down to its last glyph.
TEST(GlyphSelection, AWordReadRightToLeftIsHighlightedWhole)
{
    FakePage page;
    page.glyph(u'a', {100, 50, 10, 10})
        .glyph(u'b', {90, 50, 10, 10})
        .glyph(u'c', {80, 50, 10, 10})
        .glyph(u' ', {90, 50, 0, 10})
        .glyph(u'd', {60, 50, 10, 10});
    FakeTextEngine engine({page});
    TextSelection sel(&engine);
    sel.StartAt(1, 0);
    // The first glyph not selected is the space at x = 90. Cutting the run there would leave 80 to
    // 90, which is "c" alone; the word spans 80 to 110.
    sel.SelectUpTo(1, 3);
    const Rects r = result(sel);
    ASSERT_EQ(r.rects.size(), 1u);
    EXPECT_EQ(r.rects[0], (std::array<int, 4>{80, 50, 30, 10}));
    EXPECT_EQ(text(sel.ExtractText(u"\n")), u"abc");
}

struct JoinCase
{
    const char *name;
    std::vector<std::u16string> lines;
    // Put between lines after the end of a sentence; null puts nothing there.
    const char16_t *sep;
    std::u16string expected;
};
class ExtractTextJoining : public testing::TestWithParam<JoinCase>
{
};

TEST_P(ExtractTextJoining, RebuildsReadingOrder)
{
    const JoinCase &c = GetParam();
    FakePage page;
    int y = 700;
    for (const std::u16string &l : c.lines) {
        page.line(l, 0, y);
        y -= 20;
    }
    FakeTextEngine engine({page});
    TextSelection sel(&engine);
    sel.StartAt(1, 0);
    sel.SelectUpTo(1, -1);
    EXPECT_EQ(text(sel.ExtractText(c.sep)), c.expected);
}

// A line break becomes a space where the sentence goes on, and nothing between ideographs or after
// a hyphen, which is itself dropped. Very short lines are joined bare even after a full stop:
// "a.", "b" and "c" give "a.bc".
INSTANTIATE_TEST_SUITE_P(
    GlyphSelection, ExtractTextJoining,
    testing::Values(
        JoinCase{"sentenceContinues",
                 {u"The end of a", u"sentence."},
                 u"\r\n",
                 u"The end of a sentence."},
        JoinCase{
            "sentenceEnds", {u"One ends.", u"Two starts"}, u"\r\n", u"One ends.\r\nTwo starts"},
        JoinCase{"sentenceEndsNoSeparator", {u"One ends.", u"Two"}, nullptr, u"One ends.Two"},
        JoinCase{"hyphenJoins", {u"an exam-", u"ple here"}, u"\r\n", u"an example here"},
        JoinCase{"hyphenThenSpace", {u"an exam- ", u"ple here"}, u"\r\n", u"an example here"},
        JoinCase{"ideographJoins",
                 {u"\u4e2d\u6587\u4e2d\u6587", u"\u6587\u5b57\u6587\u5b57"},
                 u"\r\n",
                 u"\u4e2d\u6587\u4e2d\u6587\u6587\u5b57\u6587\u5b57"},
        JoinCase{"shortLinesJoinBare", {u"a.", u"b", u"c"}, u"\r\n", u"a.bc"},
        JoinCase{
            "fullWidthDecomposes", {u"\uff21\uff22C line", u"next"}, u"\r\n", u"ABC line next"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(GlyphSelection, ExtractTextCarriesGlyphRectanglesAndPages)
{
    FakePage p1;
    p1.line(u"ab xy", 0, 700);
    FakePage p2;
    p2.line(u"cd ef", 50, 600);
    FakeTextEngine engine({p1, p2});
    TextSelection sel(&engine);
    EXPECT_TRUE(sel.ExtractText(u"\r\n").empty()); // no selection: empty, not a failure
    sel.StartAt(1, 0);
    sel.SelectUpTo(2, -1);
    // Characters 0 to 4 come from page 1, 5 is the space added at the page change and 6 is the "c"
    // of page 2. The text is asserted first, so the indexes used below exist.
    const GlyphText t = sel.ExtractText(u"\r\n");
    ASSERT_EQ(text(t), u"ab xy cd ef");
    EXPECT_TRUE(t[2].attributed);  // the page's own space is a glyph
    EXPECT_FALSE(t[5].attributed); // the joining space is not
    EXPECT_EQ(t[6].page, 2);
    EXPECT_EQ(t[6].rect.x, 50);
    EXPECT_EQ(t[6].rect.y, 600);
}

struct CoverCase
{
    const char *name;
    QlRect<double> region;
    bool taken;
};
class RectRegionCoverage : public testing::TestWithParam<CoverCase>
{
};

TEST_P(RectRegionCoverage, TakesGlyphsCoveredForThirtyPercent)
{
    FakePage page;
    page.glyph(u'A', {0, 0, 100, 10}).glyph(u'B', {300, 300, 10, 10});
    FakeTextEngine engine({page});
    TextSelection sel(&engine);
    GlyphText out;
    // The call answers true even when no glyph is covered enough; the text is then empty.
    ASSERT_TRUE(sel.getTextInRectRegion(1, {GetParam().region}, &out));
    EXPECT_EQ(text(out), GetParam().taken ? u"A" : u"");
}

// "A" is 100 units wide, so units covered equal percent. The region from 70.5 to 99.7 becomes 70
// to 100 when rounded outward and reaches 30, which its raw width of 29.2 would not.
INSTANTIATE_TEST_SUITE_P(RegionText, RectRegionCoverage,
                         testing::Values(CoverCase{"quarter", {0, 0, 25, 10}, false},
                                         CoverCase{"percent29", {71, 0, 29, 10}, false},
                                         CoverCase{"percent30", {70, 0, 30, 10}, true},
                                         CoverCase{"roundedOutward", {70.5, 0, 29.2, 10}, true},
                                         CoverCase{"third", {0, 0, 34, 10}, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RegionText, LineBreaksSurviveOnlyAfterSentencesAndGapsBecomeSpaces)
{
    FakePage page;
    page.line(u"Done.", 0, 700).line(u"Next to", 0, 680).line(u"it", 0, 660);
    FakeTextEngine engine({page});
    TextSelection sel(&engine);
    GlyphText out;
    ASSERT_TRUE(sel.getTextInRectRegion(1, {{0, 600, 200, 200}}, &out));
    EXPECT_EQ(text(out), u"Done.\nNext to it");

    FakeTextEngine blank({FakePage{}});
    TextSelection none(&blank);
    // A page without glyphs answers false, unlike a region that merely catches none.
    EXPECT_FALSE(none.getTextInRectRegion(1, {{0, 0, 100, 100}}, &out));
    EXPECT_FALSE(none.getTextInPolygonRegion(1, {{0, 0}, {100, 0}, {0, 100}}, &out));
}

TEST(RegionText, RegionsReachGlyphsBeyondTheFirstBlock)
{
    FakePage page;
    page.line(std::u16string(100, u'a'), 0, 100, 10);
    FakeTextEngine engine({page});
    TextSelection sel(&engine);
    GlyphText out;
    ASSERT_TRUE(sel.getTextInRectRegion(1, {{700, 100, 30, 10}}, &out)); // glyphs 70..72
    EXPECT_EQ(text(out), u"aaa");
    // The letters are all alike, so only the rectangle proves that the text starts at glyph 70.
    EXPECT_EQ(out[0].rect.x, 700);
}

TEST(RegionText, LassoTakesGlyphsWhoseCentreItContains)
{
    FakePage page;
    // The centres are at x = 5, 15, 25 and 35, y = 5. At that height the triangle reaches from 8
    // to about 19.4, so it holds only the second.
    page.line(u"abcd", 0, 0);
    FakeTextEngine engine({page});
    TextSelection sel(&engine);
    GlyphText out;
    // A triangle over "b" and "c" whose edge passes left of "c"'s centre at (25, 5).
    ASSERT_TRUE(sel.getTextInPolygonRegion(1, {{8, -5}, {24, -5}, {8, 30}}, &out));
    EXPECT_EQ(text(out), u"b");
    // out still holds "b" from the call above, so this also shows that old content is replaced.
    ASSERT_TRUE(sel.getTextInPolygonRegion(1, {{0, 0}, {40, 10}}, &out));
    EXPECT_EQ(text(out), u""); // two points are no lasso
}

} // namespace
