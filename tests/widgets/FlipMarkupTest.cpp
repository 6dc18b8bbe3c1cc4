// SPDX-License-Identifier: AGPL-3.0-or-later
// Flip pages drawn from note text: the highlight markup becomes styles (the markers never
// show), and cloze-masked emphasis vanishes into the notebook colour.
#include <widgets/FlipView.h>
#include <widgets/QlWidgetHost.h>

#include <platform/text/TextAttributes.h>

#include <QFont>

#include <gtest/gtest.h>

namespace {

struct MarkupCase
{
    const char *name;
    const char *text;
    const char *shown;
    // Positions in the shown text, after the markers are gone: in "a **key** word" the bold part
    // is {2, 3}, although it starts at 4 in the source.
    QList<TextRange> emphasis;
};
class HighlightMarkup : public testing::TestWithParam<MarkupCase>
{
};

TEST_P(HighlightMarkup, MarkersBecomeEmphasis)
{
    const MarkupCase &c = GetParam();
    const AttributedString out = QlWidgetHost::shared()->highlightTextAttribute(
        QString::fromUtf8(c.text), QFont(QStringLiteral("Sans"), 14), false);
    EXPECT_EQ(out.string(), QString::fromUtf8(c.shown));
    // Runs without bold are skipped, and neighbouring bold runs are not joined, so a highlight
    // split into two runs would fail the comparison.
    QList<TextRange> bold;
    for (const AttributeRun &run : out.runs())
        if (run.attributes.value(TextAttribute::Bold).toBool())
            bold << run.range;
    EXPECT_EQ(bold, c.emphasis);
}

// Blanks and line ends around the text are trimmed. A marker without a partner stays as typed,
// while a pair with nothing between vanishes and leaves no range.
INSTANTIATE_TEST_SUITE_P(
    FlipPages, HighlightMarkup,
    testing::Values(MarkupCase{"plain", "  just text \n", "just text", {}},
                    MarkupCase{"one", "a **key** word", "a key word", {{2, 3}}},
                    MarkupCase{"two", "**x** and **yz**", "x and yz", {{0, 1}, {6, 2}}},
                    MarkupCase{"unpaired", "a **b", "a **b", {}},
                    MarkupCase{"empty", "a ****b", "a b", {}}),
    [](const auto &info) { return std::string(info.param.name); });

// How many pixels differ from the page colour.
int marked(const QImage &img, QColor page)
{
    // The comparison is exact, so a faintly smoothed glyph edge counts as well; a result of 0
    // means that nothing at all can be seen.
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixelColor(x, y).rgb() != page.rgb();
    return n;
}

TEST(FlipPages, MaskedEmphasisLeavesThePageBlankAndPlainTextMarksIt)
{
    // Masked emphasis is painted in this colour, so the page must have the same one for the text
    // to disappear.
    const QColor paper = QlWidgetHost::shared()->defaultNotebookColor();
    FlipView view(0, QRectF(0, 0, 160, 60));
    ASSERT_TRUE(view.printText(QStringLiteral("**WWWW**"), QImage(), paper, QColor()));
    EXPECT_EQ(marked(view.templateImage(), paper), 0);
    // Counterpart to the masked case: the same letters without markers do leave pixels, so the 0
    // above comes from the masking and not from text that was never drawn. The bound of 20 is low
    // to allow for different fonts.
    ASSERT_TRUE(view.printText(QStringLiteral("WWWW"), QImage(), paper, QColor()));
    EXPECT_GT(marked(view.templateImage(), paper), 20);
}

} // namespace
