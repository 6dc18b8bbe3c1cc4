// SPDX-License-Identifier: AGPL-3.0-or-later
// Search: term matching (whole words by trailing space, white space runs, case, full-width
// letters and ligatures), hits widened to words, paging through a document, unloading pages
// without hits, the page filter and the tracker.

#include "FakeTextEngine.h"

#include <engine/core/EngineCallbacks.h>
#include <engine/fitz/TextSearch.h>

#include <gtest/gtest.h>

namespace {

// Runs TextSearch over fake pages whose text and glyph positions are set by hand, so hits can be
// worked out on paper. FindFirst starts from a page with a term and FindNext goes on; both answer
// null when no hit is left. The current hit is read from the search object itself, so the checks
// stand between the calls. Two tables feed parameterized tests, and the remaining tests share a
// three-page document or build a single page.
struct MatchCase
{
    const char *name;
    std::u16string page;
    const char16_t *term;
    const char16_t *hit; // the hit's text widened to words; null: no hit
};
class SearchMatching : public testing::TestWithParam<MatchCase>
{
};

TEST_P(SearchMatching, FindsTermAsTheReaderExpects)
{
    const MatchCase &c = GetParam();
    FakePage page;
    page.line(c.page, 0, 700);
    FakeTextEngine engine({page});
    TextSearch search(&engine, nullptr);
    TextSearch *found = search.FindFirst(1, c.term);
    // Success below means that FindFirst answers the search object itself, not a separate result.
    if (!c.hit) {
        EXPECT_EQ(found, nullptr);
        return;
    }
    ASSERT_EQ(found, &search);
    EXPECT_EQ(search.findPage, 1);
    EXPECT_EQ(glyphTextString(search.ExtractText(nullptr)), std::u16string(c.hit));
}

// One trailing space asks for a whole word and is not part of the hit, so "cat " passes over
// "concatenate" and "cats" and takes the last word. A second space is searched as text: "cat  "
// gives "cat " out of "cat s". Row names become test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    TextSearch, SearchMatching,
    testing::Values(MatchCase{"wholeWordByTrailingSpace", u"concatenate cats cat", u"cat ", u"cat"},
                    MatchCase{"wholeWordMissesInsideWords", u"concatenate cats", u"cat ", nullptr},
                    MatchCase{"twoSpacesSearchASpace", u"concatenate cat s", u"cat  ", u"cat "},
                    MatchCase{"leadingSpacesIgnored", u"find me", u"   me", u"me"},
                    MatchCase{"hitWidenedToWord", u"concatenate", u"cat", u"concatenate"},
                    MatchCase{"caseIgnored", u"Hello there", u"hELLO", u"Hello"},
                    MatchCase{"punctuationBeforeSpaceRun", u"x a.  b", u"a. b", u"a.  b"},
                    MatchCase{"punctuationWithoutSpace", u"x a.b", u"a. b", u"a.b"},
                    MatchCase{"spaceRunsInTerm", u"one two", u"one   two", u"one two"},
                    MatchCase{"fullWidthLetters", u"\uff21\uff22\uff23", u"abc", u"ABC"},
                    MatchCase{"ligatureNotSplit", u"\ufb01ne", u"fine", nullptr},
                    MatchCase{"ideographsAcrossSpaces", u"\u4e2d \u6587", u"\u4e2d\u6587",
                              u"\u4e2d \u6587"},
                    MatchCase{"missing", u"nothing here", u"absent", nullptr},
                    // Whole words end at punctuation of any script and continue through
                    // letters, marks and digits of any script.
                    MatchCase{"wholeWordInCurlyQuotes", u"the \u2018language\u2019 of", u"language ",
                              u"language"},
                    MatchCase{"wholeWordBeforeEmDash", u"a well\u2014known", u"well ", u"well"},
                    MatchCase{"wholeWordInGuillemets", u"\u00abcat\u00bb", u"cat ", u"cat"},
                    MatchCase{"wholeWordAfterIdeographicComma", u"\u4e2d\u3001cat", u"cat ", u"cat"},
                    MatchCase{"wholeWordMissesBeforeCombiningMark", u"cafe\u0301s", u"cafe ", nullptr},
                    MatchCase{"wholeWordMissesInsideGreek", u"\u03bb\u03cc\u03b3\u03bf\u03c2",
                              u"\u03bb\u03cc\u03b3 ", nullptr},
                    MatchCase{"wholeWordMissesBeforeDigit", u"cat9", u"cat ", nullptr},
                    MatchCase{"wholeWordMissesBeforeSupplementaryLetter", u"cat\U00020000", u"cat ",
                              nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

// Answers false, which ends a search, for pages after m_last: with 2 it is true for pages 1 and 2
// and false from 3 on.
class StopAfter final : public TextSearchTracker
{
public:
    explicit StopAfter(int last)
        : m_last(last)
    {}
    bool FindUpdateStatus(int pageNo, int) override { return pageNo <= m_last; }

private:
    int m_last;
};

// Glyphs stand 10 units apart, so the second "cat" of page 2, at glyph 8, starts at x = 80. The
// word "last" is on page 3 alone. The numbers in four tests depend on these lines.
std::vector<FakePage> threePages()
{
    FakePage p1, p2, p3;
    p1.line(u"nothing", 0, 700);
    p2.line(u"cat and cat", 0, 700);
    p3.line(u"last cat", 0, 700);
    return {p1, p2, p3};
}

TEST(TextSearch, PagesThroughHitsAndUnloadsPagesWithout)
{
    FakeTextEngine engine(threePages());
    TextSearch search(&engine, nullptr);
    ASSERT_TRUE(search.FindFirst(1, u"cat"));
    EXPECT_EQ(search.findPage, 2);
    EXPECT_FALSE(search.HasTextCache(1));
    EXPECT_EQ(search.resultRects[0].x, 0);
    ASSERT_TRUE(search.FindNext());
    EXPECT_EQ(search.findPage, 2);
    EXPECT_EQ(search.resultRects[0].x, 80);
    ASSERT_TRUE(search.FindNext());
    EXPECT_EQ(search.findPage, 3);
    EXPECT_EQ(search.resultPages[0], 3);
    // Past the last hit findPage is 4, one more than the page count, and another FindNext must
    // still answer null rather than start over.
    EXPECT_EQ(search.FindNext(), nullptr);
    EXPECT_EQ(search.findPage, 4);
    EXPECT_EQ(search.FindNext(), nullptr);
}

TEST(TextSearch, SameTermSkipsPagesKnownWithoutHits)
{
    FakeTextEngine engine(threePages());
    TextSearch search(&engine, nullptr);
    ASSERT_TRUE(search.FindFirst(1, u"cat"));
    const int extractions = engine.extractions;
    ASSERT_TRUE(search.FindFirst(1, u"cat"));
    EXPECT_EQ(engine.extractions, extractions); // page 1 not read again, page 2 still cached
    // What is known of pages without hits holds for one term only: page 1 was skipped for "cat"
    // but has to be searched for "nothing".
    ASSERT_TRUE(search.FindFirst(1, u"nothing"));
    EXPECT_EQ(search.findPage, 1);
}

TEST(TextSearch, FilterAndTrackerLimitThePages)
{
    FakeTextEngine engine(threePages());
    TextSearch filtered(&engine, nullptr);
    // Page 2 has hits too, but the filter refuses it.
    ASSERT_TRUE(filtered.FindFirst(1, u"cat", [](int p) { return p == 3; }));
    EXPECT_EQ(filtered.findPage, 3);

    StopAfter tracker(2);
    TextSearch tracked(&engine, &tracker);
    ASSERT_TRUE(tracked.FindFirst(1, u"last") == nullptr);
    EXPECT_EQ(tracked.findPage, 4); // ended as if no later page had a hit
}

TEST(TextSearch, HitsOutsideTheMediaBoxAreSkipped)
{
    FakePage page;
    // The first "x" begins at 500, far beyond the 100-unit box, and the second at 20 lies inside.
    // The line breaks keep them separate words, so one can be dropped without the other.
    page.media = {0, 0, 100, 100};
    page.glyph(u'x', {500, 50, 10, 10}).glyph(u'\n', {});
    page.glyph(u'x', {20, 50, 10, 10}).glyph(u'\n', {});
    FakeTextEngine engine({page});
    TextSearch search(&engine, nullptr);
    ASSERT_TRUE(search.FindFirst(1, u"x"));
    ASSERT_EQ(search.resultCount, 1);
    EXPECT_EQ(search.resultRects[0].x, 20);
}

// What a result says aloud: the hit among the words of its own line, cut at word edges.
struct ContextCase
{
    const char *name;
    std::vector<std::u16string> lines;
    const char16_t *term;
    // How many characters on each side of the hit are looked at; a word only partly within that
    // reach is left out.
    int around;
    const char16_t *context;
};
class HitContext : public testing::TestWithParam<ContextCase>
{
};

TEST_P(HitContext, SaysTheHitAmongItsLinesWords)
{
    const ContextCase &c = GetParam();
    FakePage page;
    int y = 700;
    for (const std::u16string &line : c.lines) {
        page.line(line, 0, y);
        y -= 20;
    }
    FakeTextEngine engine({page});
    TextSearch search(&engine, nullptr);
    ASSERT_TRUE(search.FindFirst(1, c.term));
    EXPECT_EQ(search.HitContext(c.around), std::u16string(c.context));
}

// With a reach of 4, "gamma" has "eta " before it and " del" after it; both words are cut, so only
// the hit remains. With 7 the reach is "a beta " and " delta ": the two whole words stay and the
// stray "a" of "alpha" goes.
INSTANTIATE_TEST_SUITE_P(
    TextSearch, HitContext,
    testing::Values(
        ContextCase{"wholeShortLine", {u"the quick fox"}, u"quick", 40, u"the quick fox"},
        ContextCase{"onlyItsOwnLine", {u"above", u"a cat here", u"below"}, u"cat", 40,
                    u"a cat here"},
        ContextCase{"cutAtWordEdges", {u"alpha beta gamma delta"}, u"gamma", 4, u"gamma"},
        ContextCase{"cutKeepsWholeNeighbours", {u"alpha beta gamma delta epsilon"}, u"gamma", 7,
                    u"beta gamma delta"},
        ContextCase{"spaceRunsMadeOne", {u"one    two   three"}, u"two", 40, u"one two three"},
        ContextCase{"hitAtLineStart", {u"cat sat"}, u"cat", 40, u"cat sat"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TextSearch, HitContextFollowsEachHit)
{
    FakeTextEngine engine(threePages());
    TextSearch search(&engine, nullptr);
    ASSERT_TRUE(search.FindFirst(1, u"cat"));
    EXPECT_EQ(search.HitContext(), u"cat and cat");
    // The first step goes to the second hit on page 2, the next one to page 3, where the context
    // must come from the new page.
    ASSERT_TRUE(search.FindNext());
    ASSERT_TRUE(search.FindNext());
    EXPECT_EQ(search.findPage, 3);
    EXPECT_EQ(search.HitContext(), u"last cat");
}

} // namespace
