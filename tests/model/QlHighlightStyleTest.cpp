// SPDX-License-Identifier: AGPL-3.0-or-later
// Highlight style strings both ways, colour variants by theme, and the style sheets.
#include <model/QlHighlightStyle.h>

#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>

namespace {

using S = QlHighlightStyle;

// A row for reading a style string. After the stem "quills-annotation" comes an optional decimal
// fill digit and then one hex colour digit, and -1 in either number means that part is not given.
// A lone character after the stem counts as the colour, so a fill has no written form of its own.
struct ReadCase
{
    // Becomes the last part of the test name, so it must be unique within its suite and made of
    // letters and digits.
    const char *name;
    const char *style; // nullptr: no style
    int colour;
    int fill;
};

// Rows print by name in test listings.
void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << c.name;
}

// Empty, as the rows carry all the data. Tests are listed as
// HighlightStyle/StyleRead.GivesColourAndFill/newNoteStyle, which is the form to use in a test
// filter.
class StyleRead : public testing::TestWithParam<ReadCase>
{
};

TEST_P(StyleRead, GivesColourAndFill)
{
    const ReadCase &c = GetParam();
    // Passing "" gives an empty string that is not null, while nullptr becomes a null QString
    // here, so the rows "empty" and "absent" test two different inputs.
    const QString style = c.style ? QString::fromLatin1(c.style) : QString();
    EXPECT_EQ(S::highStyleColorTypeForStyle(style), c.colour);
    EXPECT_EQ(S::highStyleFillTypeForStyle(style), c.fill);
}

// In "1c" the 1 is the fill and c is 12. With one character, "0" is colour 0 without a fill, not
// fill 0. Upper case hex is read too. Two characters that are not digits read as 0 and 0, not as
// -1, so -1 means that the character is absent rather than unreadable.
INSTANTIATE_TEST_SUITE_P(HighlightStyle, StyleRead,
                         testing::Values(ReadCase{"newNoteStyle", "quills-annotation1c", 12, 1},
                                         ReadCase{"noFillDigit", "quills-annotation0", 0, -1},
                                         ReadCase{"bareColourA", "quills-annotationa", 10, -1},
                                         ReadCase{"fillTwo", "quills-annotation2a", 10, 2},
                                         ReadCase{"fillZeroColourF", "quills-annotation0f", 15, 0},
                                         ReadCase{"upperCaseHex", "quills-annotation1F", 15, 1},
                                         ReadCase{"prefixOnly", "quills-annotation", -1, -1},
                                         ReadCase{"empty", "", -1, -1},
                                         ReadCase{"absent", nullptr, -1, -1},
                                         ReadCase{"notHexNotDigit", "quills-annotationxz", 0, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// The reverse of ReadCase: two numbers in, one string out, with values outside the ranges 0 to 15
// and 0 to 9 among the rows.
struct BuildCase
{
    const char *name;
    int colour;
    int fill;
    const char *style;
};

// Rows print by name in test listings.
void PrintTo(const BuildCase &c, std::ostream *os)
{
    *os << c.name;
}

class StyleBuild : public testing::TestWithParam<BuildCase>
{
};

TEST_P(StyleBuild, WritesTheStyleString)
{
    const BuildCase &c = GetParam();
    EXPECT_EQ(S::getHighlightStyleFromColorTypeFillType(c.colour, c.fill),
              QString::fromLatin1(c.style));
}

// Colour 10 with fill 2 gives "2a", fill first. A colour that cannot be written takes the fill
// with it: 16 with fill 1 leaves the bare stem, because a remaining "1" would read back as colour
// 1. A fill that cannot be written is dropped alone, so 5 with fill 10 gives "5".
INSTANTIATE_TEST_SUITE_P(HighlightStyle, StyleBuild,
                         testing::Values(BuildCase{"negativeFill", 10, -1, "quills-annotationa"},
                                         BuildCase{"fillTwo", 10, 2, "quills-annotation2a"},
                                         BuildCase{"newNote", 12, 1, "quills-annotation1c"},
                                         BuildCase{"zeros", 0, 0, "quills-annotation00"},
                                         // No one-digit form: written as "no colour" / "no fill",
                                         // never as a string that reads back as another colour.
                                         BuildCase{"colourTooLarge", 16, 1, "quills-annotation"},
                                         BuildCase{"noColourWithFill", -1, 1, "quills-annotation"},
                                         BuildCase{"fillTooLarge", 5, 10, "quills-annotation5"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Ties the writer to both readers over all 16 colours and 11 fills, 176 strings, so changing the
// format on one side alone fails here.
TEST(HighlightStyle, EveryColourAndFillReadsBackAsWritten)
{
    for (int colour = 0; colour < 16; ++colour) {
        // Starts at -1 to include the form without a fill digit and ends at 9, the largest fill
        // that fits in one decimal digit.
        for (int fill = -1; fill <= 9; ++fill) {
            const QString style = S::getHighlightStyleFromColorTypeFillType(colour, fill);
            // The style is added to the message because the loop would otherwise not tell which
            // pair failed.
            EXPECT_EQ(S::highStyleColorTypeForStyle(style), colour) << qPrintable(style);
            EXPECT_EQ(S::highStyleFillTypeForStyle(style), fill) << qPrintable(style);
        }
    }
}

// Each setter has to read the part it is not given from the old string and carry it over. Here
// "2a" with colour 3 becomes "23", and removing its fill leaves "a".
TEST(HighlightStyle, ChangingOnePartKeepsTheOther)
{
    EXPECT_EQ(S::styleWithColorType(QStringLiteral("quills-annotation2a"), 3),
              QStringLiteral("quills-annotation23"));
    EXPECT_EQ(S::styleWithFillType(QStringLiteral("quills-annotation2a"), -1),
              QStringLiteral("quills-annotationa"));
    // Fill 0 is a real fill and has to be written out, giving "0a". Treating 0 like -1 would lose
    // it.
    EXPECT_EQ(S::styleWithFillType(QStringLiteral("quills-annotationa"), 0),
              QStringLiteral("quills-annotation0a"));
    // An equal value leaves the string exactly as it was, even in a form we would not write.
    EXPECT_EQ(S::styleWithColorType(QStringLiteral("quills-annotation1C"), 12),
              QStringLiteral("quills-annotation1C"));
    EXPECT_EQ(S::styleWithFillType(QStringLiteral("quills-annotation1C"), 1),
              QStringLiteral("quills-annotation1C"));
    // A note without a style that gets a fill type only stays without colour.
    EXPECT_EQ(S::highStyleColorTypeForStyle(S::styleWithFillType(QString(), 1)), -1);
}

// Compares the three colour channels but not alpha. A failure is reported at the lines in here,
// not at the caller, so look at the test name and the values to find the call.
void expectRgb(const QColor &c, int r, int g, int b)
{
    EXPECT_EQ(c.red(), r);
    EXPECT_EQ(c.green(), g);
    EXPECT_EQ(c.blue(), b);
}

TEST(HighlightColours, DisplayColourIsMultipliedByThePaper)
{
    // Index 12 is white, as the export test below shows, so multiplying by it gives the paper
    // colour itself: 210, 210, 210 for Gray here, and 233, 251, 199 for Green further down.
    expectRgb(S::colorFromIndex(12, QStringLiteral("Gray")), 210, 210, 210);
    expectRgb(S::colorFromIndex(4, QStringLiteral("Sepia")), 245, 239, 0);
    expectRgb(S::colorFromIndex(2, QStringLiteral("Default")), 173, 210, 255);
    expectRgb(S::colorFromIndex(12, QStringLiteral("Green")), 233, 251, 199);
    // The nearest indices outside 0 to 15 on both sides. They give a fully transparent colour, and
    // multiplying by the paper must not make it visible: rgba() is 0 only if alpha is 0 as well.
    for (int bad : {-1, 16}) {
        EXPECT_EQ(S::colorFromIndexInternal(bad).alpha(), 0);
        EXPECT_EQ(S::colorFromIndex(bad, QStringLiteral("Sepia")).rgba(), 0u);
    }
}

TEST(HighlightColours, NoteColoursFallBackToTheDefault)
{
    // A colour unlike any result expected in this test, so a returned fallback cannot be mistaken
    // for a palette entry.
    const QColor fallback(1, 2, 3);
    // The fallback comes back unchanged although the theme is Gray: it is not multiplied by the
    // paper.
    EXPECT_EQ(S::highlightColor(QString(), fallback, QStringLiteral("Gray")), fallback);
    EXPECT_EQ(S::highlightColorForExport(QStringLiteral("quills-annotation"), fallback), fallback);
    // Export colours are never blended with the paper.
    expectRgb(S::highlightColorForExport(QStringLiteral("quills-annotation1c"), fallback), 255, 255,
              255);
    expectRgb(
        S::highlightColor(QStringLiteral("quills-annotation1c"), fallback, QStringLiteral("Gray")),
        210, 210, 210);
}

TEST(HighlightColours, DarkColourTakesTheSquareRootOfTheBrightness)
{
    const QColor fallback(Qt::black);
    const QColor light = S::highlightColor(QStringLiteral("quills-annotation19"), fallback, {});
    const QColor dark =
        S::highlightColorForDark(QStringLiteral("quills-annotation19"), fallback, {});
    // Works on the HSV value between 0 and 1, where the root brightens: 0.25 would become 0.5. Hue
    // and saturation must stay. The tolerance allows for QColor rounding its channels.
    EXPECT_NEAR(dark.valueF(), std::sqrt(light.valueF()), 1e-3);
    EXPECT_NEAR(dark.hsvHueF(), light.hsvHueF(), 1e-3);
    EXPECT_NEAR(dark.hsvSaturationF(), light.hsvSaturationF(), 1e-3);
    // Full brightness and black stay as they are.
    expectRgb(S::highlightColorForDark(QStringLiteral("quills-annotation10"), fallback, {}), 255,
              255, 170);
    expectRgb(S::highlightColorForDark(QString(), fallback, {}), 0, 0, 0);
}

TEST(HighlightColours, HtmlColourIsHalfWayToWhite)
{
    // Each channel is averaged with 255 and the fraction is cut off: 0 becomes 127, not 128, while
    // 255 stays.
    EXPECT_EQ(S::highlightColorOfNote(QStringLiteral("quills-annotation17"), {}),
              QStringLiteral("rgb(255,127,127)"));
    EXPECT_EQ(S::highlightColorOfNote(QString(), {}), QStringLiteral("rgb(255,255,255)"));
    // The paper comes first, then the step towards white: index 12 on Gray is 210, and 465 / 2 is
    // cut to 232.
    EXPECT_EQ(
        S::highlightColorOfNote(QStringLiteral("quills-annotation1c"), QStringLiteral("Gray")),
        QStringLiteral("rgb(232,232,232)"));
}

// A row for one style sheet function and theme. It gives the number of rules to expect and one
// rule to compare character by character, spacing included.
struct SheetCase
{
    const char *name;
    QString (*sheet)(const QString &);
    const char *theme;
    int passes; // rules per index
    // Counted from 0 over the whole sheet, so it depends on the order of the rules as well as on
    // the colour index.
    int line;   // a line to check exactly
    const char *expected;
};

// Rows print by name in test listings.
void PrintTo(const SheetCase &c, std::ostream *os)
{
    *os << c.name;
}

class StyleSheet : public testing::TestWithParam<SheetCase>
{
};

TEST_P(StyleSheet, HasSixteenRulesPerPassInIndexOrder)
{
    const SheetCase &c = GetParam();
    const QString css = c.sheet(QString::fromLatin1(c.theme));
    ASSERT_TRUE(css.endsWith(QLatin1Char('\n')));
    // The final line break is cut off first, as split() would otherwise return an extra empty line
    // and the count would be one too high.
    const QStringList lines = css.chopped(1).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 16 * c.passes);
    EXPECT_EQ(lines.at(c.line), QString::fromLatin1(c.expected));
    // Walk the passes: each rule names its index as the first hex digit after the class stem.
    const bool twoPerIndex = c.sheet == &S::cssStylePrint3;
    for (int i = 0; i < lines.size(); ++i) {
        const int index = twoPerIndex ? i / 2 : i % 16;
        const QString &l = lines.at(i);
        const qsizetype brace = l.indexOf(QLatin1String(" {"));
        // Stops at a malformed rule, since left() with -1 would return the whole line and the
        // check below would look at the wrong text.
        ASSERT_GT(brace, 0) << qPrintable(l);
        const QString selector =
            l.left(brace).section(QLatin1Char(','), 0, 0).remove(QLatin1String("_focus"));
        // Looks at the last character of the first selector, where the colour digit stands with or
        // without a fill digit before it: "annotation7" and "annotation1a" both work.
        EXPECT_EQ(selector.back(), QString::number(index, 16).at(0)) << qPrintable(l);
    }
}

// The hex values can be worked out from the colours above. Sepia index 4 is 245, 239, 0, or
// F5EF00. Red at 60 percent over white leaves 0.4 * 255 = 102 in green and blue, giving FF6666.
// Gray index 12 at 60 percent over black is 0.6 * 210 = 126, or 7E. The dark underline halves 255
// to 127, or 7F.
INSTANTIATE_TEST_SUITE_P(
    HighlightStyle, StyleSheet,
    testing::Values(
        SheetCase{
            "print1First", &S::cssStylePrint1, "Default", 1, 0,
            "div.quills-annotation0 {     border-width:2px;     border-color: #FFFFAA;        }"},
        SheetCase{
            "print1SepiaYellow", &S::cssStylePrint1, "Sepia", 1, 4,
            "div.quills-annotation4 {     border-width:2px;     border-color: #F5EF00;        }"},
        SheetCase{"print3RedBorder", &S::cssStylePrint3, "Default", 2, 14,
                  "div.quills-annotation-border7 {     border-color: #ED0000;        }"},
        SheetCase{"print3RedBackground", &S::cssStylePrint3, "Default", 2, 15,
                  "div.quills-annotation-background7 {     background: #ED0000;        }"},
        SheetCase{"print2BackgroundOverWhite", &S::cssStylePrint2, "Default", 4, 7,
                  "span.quills-annotation7,span.quills-annotation7_focus,"
                  "span.quills-annotation07,span.quills-annotation17,"
                  "span.quills-annotation07_focus,span.quills-annotation17_focus "
                  "{     background: #FF6666;      }"},
        SheetCase{"print2BackgroundGrayOverBlack", &S::cssStylePrint2, "Gray", 4, 12,
                  "span.quills-annotationc,span.quills-annotationc_focus,"
                  "span.quills-annotation0c,span.quills-annotation1c,"
                  "span.quills-annotation0c_focus,span.quills-annotation1c_focus "
                  "{     background: #7E7E7E;      }"},
        SheetCase{"print2Underline", &S::cssStylePrint2, "Default", 4, 16 + 10,
                  "span.quills-annotation1a {     border-bottom-color: #003EB3;      }"},
        SheetCase{"print2DarkUnderline", &S::cssStylePrint2, "Default", 4, 32 + 7,
                  "span.quills-annotation7,span.quills-annotation7_focus,"
                  "span.quills-annotation07,span.quills-annotation07_focus "
                  "{         border-bottom-color:#7F0000;     }"},
        SheetCase{"print2FillTwo", &S::cssStylePrint2, "Default", 4, 48 + 15,
                  "span.quills-annotation2f,span.quills-annotation2f_focus "
                  "{     border-bottom-color:#C39DE0;     }"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
